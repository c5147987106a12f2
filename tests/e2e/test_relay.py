"""The relay off the main thread, in the real program: while the gateway takes its
time, the window stays alive (other bridge calls are answered, the page's timer keeps
running, WebDriver, which goes through the program, keeps getting answers); then the
relay's answer arrives intact. Latencies are printed, never asserted."""

import json
import time
import unittest

from harness import (ROUTED_PROGRAM, DisplayTestCase, Program, TlsGateway, WebDriver, WebDriverError, bridge_call,
                     wait_until)

GATEWAY = "https://api.sms-gateway.example"
MARKER = "\u2400unanswered"

# Records, in the page, the relay's answers and a timer's ticks, each with the tick
# count at that moment.
RECORDER = """
window.relayLog = [];
window.ticks = 0;
clearInterval(window.tickTimer);
window.tickTimer = setInterval(() => { window.ticks += 1; }, 25);
window.cvHttp = (id, status, body) => {
  window.relayLog.push({id, status, body, ticks: window.ticks, at: performance.now()});
};
"""


def relay_call(driver, request_id, path, body="payload"):
    description = json.dumps({"url": GATEWAY + path, "method": "POST", "body": body,
                              "headers": {"Content-Type": "text/plain"}})
    bridge_call(driver, "http", request_id, description)


class RelayTest(DisplayTestCase):
    def setUp(self):
        self.gateway = TlsGateway()
        self.addCleanup(self.gateway.stop)
        self.program = program = Program(self.display, ["concurrency"], binary=ROUTED_PROGRAM,
                                         extra_env=self.gateway.env())
        self.addCleanup(program.stop)
        program.start()
        self.driver = WebDriver(program)
        self.addCleanup(self.driver.stop)
        wait_until(lambda: self.driver.execute("return document.body && document.body.dataset.ready === '1'"),
                   message="the page started")
        self.driver.execute(RECORDER)

    def relay_log(self):
        return self.driver.execute("return window.relayLog;")

    def ticks(self):
        return self.driver.execute("return window.ticks;")

    def getreg_latency(self):
        """Asks for a setting; the seconds until its answer is in the page."""
        self.driver.execute("window.ProceduresetResultValue = arguments[0];", MARKER)
        started = time.monotonic()
        bridge_call(self.driver, "getreg", "WindowZoom")
        wait_until(lambda: self.driver.execute("return window.ProceduresetResultValue !== arguments[0];", MARKER),
                   message="getreg answered")
        return time.monotonic() - started

    def samples_while_waiting(self, answers_expected):
        """Tick counts read through WebDriver until the relay's answers are all in."""
        samples = []
        deadline = time.monotonic() + 120
        while len(self.relay_log()) < answers_expected:
            self.assertLess(time.monotonic(), deadline, "the relay's answers did not all arrive")
            samples.append(self.ticks())
            time.sleep(0.25)
        return samples

    def test_slow_gateway_leaves_the_window_alive_and_the_answer_arrives_intact(self):
        started = time.monotonic()
        relay_call(self.driver, "slow-1", "/delay/8000", body="it's \\ here\n")
        getreg_seconds = self.getreg_latency()
        log_at_getreg = self.relay_log()
        ticks_at_getreg = self.ticks()
        samples = self.samples_while_waiting(1)
        relay_seconds = time.monotonic() - started
        print(f"\ngetreg answered after {getreg_seconds * 1000:.0f} ms while the relay waited; "
              f"the relay answered after {relay_seconds:.1f} s", flush=True)

        # The setting came back while the exchange was still out.
        self.assertEqual(log_at_getreg, [])
        answer = self.relay_log()[0]
        self.assertGreater(answer["ticks"], ticks_at_getreg)
        # The timer ran on and WebDriver got answers all the while.
        self.assertGreaterEqual(len(samples), 3, samples)
        self.assertEqual(samples, sorted(set(samples)), samples)
        self.assertEqual({key: answer[key] for key in ("id", "status", "body")},
                         {"id": "slow-1", "status": 200, "body": "delayed 8000"})
        request = self.gateway.seen()[0]
        self.assertEqual((request["method"], request["path"], request["body"]), ("POST", "/delay/8000", "it's \\ here\n"))

    def test_bulk_send_to_a_slow_gateway_keeps_the_window_alive(self):
        ids = [f"bulk-{n}" for n in range(1, 7)]
        started = time.monotonic()
        for request_id in ids:
            relay_call(self.driver, request_id, "/held/" + request_id)
        # Every call returned at once: the page is still answered while all are out.
        latencies = [self.getreg_latency() for _ in range(3)]
        self.assertEqual(self.relay_log(), [])
        ticks_before = self.ticks()
        wait_until(lambda: self.ticks() > ticks_before + 4, message="the page's timer advanced")
        self.gateway.release()
        samples = self.samples_while_waiting(len(ids))
        print(f"\ngetreg answered after {', '.join(f'{s * 1000:.0f} ms' for s in latencies)} with "
              f"{len(ids)} exchanges out; all answered after {time.monotonic() - started:.1f} s", flush=True)

        answers = self.relay_log()
        self.assertEqual(sorted(answer["id"] for answer in answers), sorted(ids))
        for answer in answers:
            self.assertEqual((answer["status"], answer["body"]), (200, "held " + answer["id"]))
        self.assertEqual(samples, sorted(samples), samples)
        self.assertEqual(sorted(request["path"] for request in self.gateway.seen()),
                         sorted("/held/" + request_id for request_id in ids))

    def test_ending_with_exchanges_out_ends_the_program(self):
        for request_id in ("out-1", "out-2"):
            relay_call(self.driver, request_id, "/held/" + request_id)
        wait_until(lambda: len(self.gateway.seen()) == 2, message="both exchanges out")
        started = time.monotonic()
        try:
            bridge_call(self.driver, "end")
        except (WebDriverError, OSError):
            pass  # the page may be gone before the call returns
        self.assertEqual(self.program.wait_exit(), 0)
        print(f"\nended {time.monotonic() - started:.1f} s after \"end\" with two exchanges out", flush=True)


if __name__ == "__main__":
    unittest.main()
