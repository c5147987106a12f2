// Days as the desk counts them: local days of the machine's clock.

export const DAY = 24 * 60 * 60 * 1000;
export const WEEK = 7 * DAY;

// The start (local midnight) of the day that holds `time`.
export function dayStart(time) {
  const d = new Date(time);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

// The date inputs give local days; the range runs from the first one's start to the
// end of the second.
export function dateRange(fromText, toText) {
  const day = (text) => {
    const [y, m, d] = String(text).split('-').map(Number);
    return y ? new Date(y, m - 1, d).getTime() : NaN;
  };
  const from = day(fromText);
  const to = day(toText);
  return { from: Number.isFinite(from) ? from : 0, to: Number.isFinite(to) ? to + DAY : Infinity };
}
