"""The shell against a bare WebKitGTK program (bench/bare_webview.c), measured in
the same run on the same Xvfb display with openbox:

1. Bridge round trip: "getreg" from the page to the shell and back into the page
   (the answer script sets ProceduresetResultValue), the mean over 1,000 calls
   after 100 warm-ups, timing the whole run (the page clock has 1 ms steps);
   anchor: the bare program's postMessage-then-evaluate round trip.  Target <= 1.2x.
2. Start-up: from exec to the program's answer to the page's "load" call (its
   first localStorage.setItem script, noted by the preloaded load_stamp.so), the
   median of 10 starts; anchor: the bare program showing the same page (the built
   web files) from a loopback server.  Target <= 1.15x.
3. Resident memory of the program's own process (VmRSS; the engine's web and
   network processes are alike in both) 2 s after "load", the median of the same
   starts; anchor: the bare program.  Target <= +3 MiB.

Usage: cmake --build build --target bench_shell   (or QUORIN_BUILD_DIR=... python3 shell_bench.py)
"""

import functools
import http.server
import os
import statistics
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "e2e"))

from harness import BUILD_DIR, PROGRAM, Display, Program, WebDriver, wait_until  # noqa: E402

BARE = os.path.join(BUILD_DIR, "bench", "bare_webview")
STAMP_LIBRARY = os.path.join(BUILD_DIR, "bench", "load_stamp.so")
WEB_ROOT = os.path.join(BUILD_DIR, "web-root")
STARTS = 10
WARM_UPS = 100
CALLS = 1000

ROUND_TRIPS = """
const done = arguments[arguments.length - 1];
const warmUps = arguments[0], calls = arguments[1];
const original = Object.getOwnPropertyDescriptor(window, 'ProceduresetResultValue');
let next = null;
Object.defineProperty(window, 'ProceduresetResultValue', {
  configurable: true, get() { return ''; }, set(value) { const r = next; next = null; if (r) r(value); } });
const call = () => new Promise(resolve => {
  next = resolve;
  corvaneCallbackProcedurePointer(JSON.stringify(['getreg', 'WindowZoom', '']));
});
(async () => {
  for (let i = 0; i < warmUps; i++) await call();
  const started = performance.now();
  for (let i = 0; i < calls; i++) await call();
  const mean = (performance.now() - started) / calls;
  if (original) Object.defineProperty(window, 'ProceduresetResultValue', original);
  else delete window.ProceduresetResultValue;
  done(mean);
})();
"""


class WebRootServer:
    """The built web files on a loopback port, for the bare program."""

    def __init__(self):
        handler = functools.partial(QuietHandler, directory=WEB_ROOT)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.address = (f"http://127.0.0.1:{self.server.server_address[1]}/index.html"
                        "?ver=2.0.0.0%20%C2%A9&exe=bare_webview&token=0123456789ABCDEF0123456789ABCDEF")
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as file:
        for line in file:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def start_once(display, binary, args, home):
    """(milliseconds from exec to "load", resident KiB 2 s later) of one start."""
    stamp = os.path.join(home, "load.stamp")
    if os.path.exists(stamp):
        os.unlink(stamp)
    program = Program(display, args, binary=binary, home=home,
                      extra_env={"LD_PRELOAD": STAMP_LIBRARY, "QUORIN_LOAD_STAMP": stamp})
    started = time.monotonic_ns()
    program.start(automation=False)
    try:
        wait_until(lambda: os.path.exists(stamp) and open(stamp).read().endswith("\n"), interval=0.005,
                   message=f"{os.path.basename(binary)} answering load")
        loaded = int(open(stamp).read())
        time.sleep(2)
        memory = resident_kib(program.pid)
    finally:
        program.stop()
    return (loaded - started) / 1e6, memory


def bench_round_trip(display, binary, args, home):
    program = Program(display, args, binary=binary, home=home)
    program.start()
    driver = WebDriver(program)
    try:
        driver._session_request("POST", "/timeouts", {"script": 600000})
        wait_until(lambda: driver.execute(
            "return typeof corvaneCallbackProcedurePointer === 'function' && document.readyState === 'complete'"
            " && performance.getEntriesByName('quorin-loaded').length > 0"), message="page loaded")
        return driver.execute_async(ROUND_TRIPS, WARM_UPS, CALLS)
    finally:
        driver.stop()
        program.stop()


def main():
    for path in (PROGRAM, BARE, STAMP_LIBRARY, os.path.join(WEB_ROOT, "index.html")):
        if not os.path.exists(path):
            sys.exit(f"missing {path}: build the targets quorin, bare_webview, load_stamp and quorin_web first")
    display = Display()
    server = WebRootServer()
    import tempfile
    shell_home = tempfile.mkdtemp(prefix="quorin-bench-shell-")
    bare_home = tempfile.mkdtemp(prefix="quorin-bench-bare-")
    shell_args = ["concurrency"]
    bare_args = [server.address]
    try:
        print(f"Bridge round trip: mean of {CALLS} calls after {WARM_UPS} warm-ups")
        shell_trip = bench_round_trip(display, PROGRAM, shell_args, shell_home)
        bare_trip = bench_round_trip(display, BARE, bare_args, bare_home)
        print(f"  shell {shell_trip:.3f} ms, bare {bare_trip:.3f} ms, ratio {shell_trip / bare_trip:.2f}x"
              f" (target <= 1.2x)")

        # One start of each first, so both begin with their settings and caches made.
        start_once(display, PROGRAM, shell_args, shell_home)
        start_once(display, BARE, bare_args, bare_home)
        shell_runs, bare_runs = [], []
        for _ in range(STARTS):  # alternated, so drifts of the machine touch both
            shell_runs.append(start_once(display, PROGRAM, shell_args, shell_home))
            bare_runs.append(start_once(display, BARE, bare_args, bare_home))
        shell_start = statistics.median(run[0] for run in shell_runs)
        bare_start = statistics.median(run[0] for run in bare_runs)
        print(f"Start-up, exec to \"load\": median of {STARTS}")
        print(f"  shell {shell_start:.0f} ms, bare {bare_start:.0f} ms, ratio {shell_start / bare_start:.2f}x"
              f" (target <= 1.15x)")
        shell_memory = statistics.median(run[1] for run in shell_runs) / 1024
        bare_memory = statistics.median(run[1] for run in bare_runs) / 1024
        print("Resident memory of the program's process 2 s after \"load\": median")
        print(f"  shell {shell_memory:.1f} MiB, bare {bare_memory:.1f} MiB, difference"
              f" {shell_memory - bare_memory:+.1f} MiB, ratio {shell_memory / bare_memory:.2f}x (target <= +3 MiB)")
    finally:
        server.stop()
        display.stop()
        import shutil
        shutil.rmtree(shell_home, ignore_errors=True)
        shutil.rmtree(bare_home, ignore_errors=True)


if __name__ == "__main__":
    main()
