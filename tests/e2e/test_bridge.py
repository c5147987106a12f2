"""The script bridge through the real page: the start address with its token and
cookie, "load", "getreg"/"setreg", "end", "restart", and calls from other origins."""

import re
import time
import unittest
import urllib.error
import urllib.request

from harness import DisplayTestCase, PageServer, Program, WebDriver, WebDriverError, bridge_call, wait_until

START_ADDRESS = re.compile(
    r"^http://127\.0\.0\.1:(\d+)/index\.html\?ver=2\.0\.0\.0%20%C2%A9&exe=quorin&token=([0-9A-F]{32})$")
# A value that only arrives intact when it is escaped for the answer script.
AWKWARD = "it's a \\ back'slash\\'\nsecond line\r\tend ۱۲۳ \"quoted\" `tick`"
MARKER = "\u2400unanswered"


def last_call(driver, *words):
    """A call that ends the program: the driver may lose the page while it runs."""
    try:
        bridge_call(driver, *words)
    except (WebDriverError, OSError):
        pass


def read_getreg(driver, name):
    """The answer of "getreg": the page's ProceduresetResultValue after the call."""
    driver.execute("window.ProceduresetResultValue = arguments[0];", MARKER)
    bridge_call(driver, "getreg", name)
    wait_until(lambda: driver.execute("return window.ProceduresetResultValue !== arguments[0];", MARKER),
               message=f"getreg {name} answered")
    return driver.execute("return window.ProceduresetResultValue;")


class BridgeTest(DisplayTestCase):
    def start(self, args=(), home=None, settings=None, extra_env=None):
        return self.start_page(["concurrency", *args], home, settings, extra_env)

    def test_page_loads_with_its_token_and_cookie(self):
        program, driver = self.start()
        match = START_ADDRESS.match(driver.url())
        self.assertIsNotNone(match, driver.url())
        port, token = match.groups()
        # The page's own files come with the cookie that the page answer set.
        status = driver.execute_async(
            "const done = arguments[0]; fetch('css/style.css').then(r => done(r.status), () => done(0));")
        self.assertEqual(status, 200)
        address = f"http://127.0.0.1:{port}/css/style.css"
        with self.assertRaises(urllib.error.HTTPError):
            urllib.request.urlopen(address, timeout=30)
        request = urllib.request.Request(address, headers={"Cookie": f"session_token={token}"})
        with urllib.request.urlopen(request, timeout=30) as response:
            self.assertEqual(response.status, 200)
        # The token that the address carries is the run's: the shell confirms it.
        driver.execute("window.confirmed = null;"
                       "window.CorvaneSuccess_secrettoken = (t) => { window.confirmed = t; };")
        bridge_call(driver, "secrettoken", token)
        self.assertEqual(wait_until(lambda: driver.execute("return window.confirmed;")), token)

    def test_load_shows_the_view_and_copies_every_setting(self):
        program, driver = self.start()
        bridge_call(driver, "setreg", "awkward", AWKWARD)
        wait_until(lambda: program.setting("awkward") == AWKWARD, message="awkward value stored")
        driver.execute("localStorage.clear();")
        bridge_call(driver, "load")
        stored = program.settings()
        self.assertIn("thermalWidth", stored)
        wait_until(lambda: driver.execute("return localStorage.getItem('awkward');") is not None,
                   message="settings copied")
        copied = driver.execute(
            "const all = {}; for (let i = 0; i < localStorage.length; i++) {"
            "  const key = localStorage.key(i); all[key] = localStorage.getItem(key); } return all;")
        self.assertEqual(copied, stored)
        self.assertEqual(copied["awkward"], AWKWARD)
        self.assertEqual(driver.execute("return document.visibilityState;"), "visible")
        self.assertTrue(driver.execute("return document.hasFocus();"))

    def test_getreg_and_setreg_round_trip(self):
        program, driver = self.start()
        bridge_call(driver, "setreg", "roundTrip", AWKWARD)
        wait_until(lambda: program.setting("roundTrip") == AWKWARD, message="value stored")
        self.assertEqual(read_getreg(driver, "roundTrip"), AWKWARD)
        self.assertEqual(read_getreg(driver, "ROUNDTRIP"), AWKWARD)  # names ignore case
        self.assertEqual(read_getreg(driver, "thermalWidth"), "70")
        self.assertEqual(read_getreg(driver, "neverStored"), "")
        # An empty name or value writes nothing; the store keeps the old value.
        bridge_call(driver, "setreg", "roundTrip", "")
        bridge_call(driver, "setreg", "", "x")
        self.assertEqual(read_getreg(driver, "roundTrip"), AWKWARD)
        self.assertEqual(program.setting("roundTrip"), AWKWARD)

    def test_showswitches_lists_the_switches_every_time(self):
        program, driver = self.start()
        for attempt in range(2):
            driver.execute("document.getElementById('corvaneResultsView').textContent = 'cleared';")
            bridge_call(driver, "showswitches")
            text = wait_until(lambda: (lambda t: t if t != "cleared" else None)(
                driver.execute("return document.getElementById('corvaneResultsView').textContent;")),
                message=f"switch list {attempt + 1}")
            self.assertTrue(text.startswith("Switches: , setting, "), text)
            self.assertTrue(text.endswith(", "), text)

    def test_end_exits_with_zero(self):
        program, driver = self.start()
        last_call(driver, "end")
        self.assertEqual(program.wait_exit(), 0)
        self.assertEqual(program.other_copies(), [])

    def test_restart_starts_a_new_copy_with_the_logo_delay(self):
        program, driver = self.start()
        last_call(driver, "restart")
        self.assertEqual(program.wait_exit(), 0)
        copies = wait_until(program.other_copies, message="the new copy")
        with open(f"/proc/{copies[0]}/cmdline", "rb") as file:
            arguments = [argument.decode() for argument in file.read().split(b"\0")[1:-1]]
        self.assertEqual(arguments, ["logodelay", "500"])

        # A copy started that way shows the start address followed by the delay. (The
        # inspector's servers are only there with --automation, so WebDriver reads it.)
        copy = Program(self.display, arguments + ["concurrency"])
        self.addCleanup(copy.stop)
        program.stop()  # the restarted copy would refuse this one as a duplicate
        copy.start()
        copy_driver = WebDriver(copy)
        self.addCleanup(copy_driver.stop)
        address = wait_until(lambda: (lambda a: a if a and "/index.html?" in a else None)(copy_driver.url()),
                             message="the copy's page")
        self.assertTrue(address.endswith("&logodelay=500"), address)
        self.assertIsNotNone(START_ADDRESS.match(address.removesuffix("&logodelay=500")), address)

    def test_calls_from_other_origins_change_nothing(self):
        program, driver = self.start()
        attack = ("<script>try { (window.corvaneCallbackProcedurePointer || parent.corvaneCallbackProcedurePointer)"
                  "(JSON.stringify(['setreg', 'thermalWidth', 'stolen'])); } catch (e) {}</script>")
        page = "<title>Other</title>" + attack
        other = PageServer({"/page.html": page, "/frame.html": page})
        self.addCleanup(other.stop)
        home = driver.url()
        # Navigating the view to another origin leaves it on the application's page.
        driver.execute("location.href = arguments[0];", other.origin + "/page.html")
        # Frames of another origin, and opaque-origin frames, reach nothing.
        driver.execute(
            "for (const source of arguments[0]) {"
            "  const frame = document.createElement('iframe'); frame.src = source; document.body.append(frame); }"
            "const sandboxed = document.createElement('iframe');"
            "sandboxed.sandbox = 'allow-scripts'; sandboxed.srcdoc = arguments[1]; document.body.append(sandboxed);",
            [other.origin + "/frame.html", "data:text/html," + attack], attack)
        time.sleep(2)  # room for the frames' scripts to run, if they could
        # The same call from the application's own page is served (the barrier).
        bridge_call(driver, "setreg", "barrier", "1")
        wait_until(lambda: program.setting("barrier") == "1", message="own call served")
        self.assertEqual(driver.url(), home)
        self.assertEqual(program.setting("thermalWidth"), "70")
        self.assertEqual(read_getreg(driver, "thermalWidth"), "70")

    def test_frames_posting_to_the_handler_store_nothing(self):
        program, driver = self.start()
        post = ("<script>window.webkit.messageHandlers.quorinBridge.postMessage(JSON.stringify("
                "[JSON.stringify(['setreg', 'thermalWidth', 'stolen by ' + document.title])]))</script>")
        driver.execute_async(
            "const done = arguments[arguments.length - 1];"
            "const post = arguments[0];"
            "const sources = [['srcdoc', '<title>srcdoc</title>' + post, 'allow-scripts'],"
            "  ['srcdoc', '<title>plain srcdoc</title>' + post, null],"
            "  ['src', 'data:text/html,' + encodeURIComponent('<title>data</title>' + post), null],"
            "  ['src', URL.createObjectURL(new Blob(['<title>blob</title>' + post], {type: 'text/html'})), null]];"
            "Promise.all(sources.map(([attribute, value, sandbox]) => new Promise(loaded => {"
            "  const frame = document.createElement('iframe');"
            "  if (sandbox) frame.sandbox = sandbox;"
            "  frame.onload = loaded; frame[attribute] = value; document.body.append(frame);"
            "  setTimeout(loaded, 3000); }))).then(() => done(true));",  # a refused frame may never load
            post)
        # The page's own call goes out after the frames' posts (the barrier).
        bridge_call(driver, "setreg", "barrier", "1")
        wait_until(lambda: program.setting("barrier") == "1", message="own call served")
        self.assertEqual(program.setting("thermalWidth"), "70")


if __name__ == "__main__":
    unittest.main()
