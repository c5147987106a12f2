"""The Windows program's web view rules with a real engine behind it
(real_engine_harness): what a page may load, open and write, and what happens when
the browser process ends while the program runs."""

import os
import re
import unittest

from real_engine_harness import EngineError, RealEngineTestCase, user_folder
from wine_harness import wait_until

from harness import PageServer, bridge_call  # noqa: E402  (on the path once wine_harness is in)
from test_bridge import START_ADDRESS  # noqa: E402

# What an attacking document tries: the bound function (its own or its parent's) and
# the web message channel.
ATTACK = ("<script>try { (window.corvaneCallbackProcedurePointer || parent.corvaneCallbackProcedurePointer)"
          "(JSON.stringify(['setreg', 'thermalWidth', 'stolen'])); } catch (e) {}"
          "try { window.chrome.webview.postMessage(JSON.stringify(['setreg', 'thermalWidth', 'stolen'])); }"
          " catch (e) {}</script>")


class RealEnginePolicyTest(RealEngineTestCase):
    def events(self, kind):
        return [event for event in self.page.events() if event["event"] == kind]

    def test_other_origins_and_written_frames_never_reach_the_bridge(self):
        other = PageServer({"/page.html": "<title>Other</title>" + ATTACK, "/frame.html": ATTACK})
        self.addCleanup(other.stop)
        home = self.page.url()
        opened_before = len(self.prefix.opened_addresses())
        # The page's own script sends the view to another origin: it stays where it is,
        # and nothing opens in the user's browser either (no user asked for it).
        self.page.execute("location.href = arguments[0];", other.origin + "/page.html")
        wait_until(lambda: [event for event in self.events("navigationCompleted") if not event["success"]],
                   message="the navigation refused")
        # Frames: the page's own rules (frame-src) and the view's keep them out.
        self.page.execute(
            "const blob = URL.createObjectURL(new Blob([arguments[0]], {type: 'text/html'}));"
            "for (const [attribute, value] of [['src', 'data:text/html,' + encodeURIComponent(arguments[0])],"
            "                                  ['src', blob], ['srcdoc', arguments[0]], ['src', arguments[1]]]) {"
            "  const frame = document.createElement('iframe'); frame.sandbox = 'allow-scripts';"
            "  frame[attribute] = value; document.body.append(frame); }", ATTACK, other.origin + "/frame.html")
        # The page's own call goes out after the frames' (the barrier).
        bridge_call(self.page, "setreg", "barrier", "1")
        wait_until(lambda: self.setting("barrier") == "1", message="own call served")
        self.assertEqual(self.setting("thermalWidth"), "70")
        self.assertEqual(self.page.url(), home)
        self.assertEqual([event for event in self.events("webMessage") if "stolen" in event["json"]], [])
        self.assertEqual(len(self.prefix.opened_addresses()), opened_before)

    def test_a_download_the_page_starts_writes_nothing(self):
        self.page.execute(
            "const link = document.createElement('a');"
            "link.href = URL.createObjectURL(new Blob(['not asked for'], {type: 'application/octet-stream'}));"
            "link.download = 'unasked.txt'; document.body.append(link); link.click();")
        ended = wait_until(lambda: self.events("downloadEnded"), message="the download ended")
        self.assertEqual([event["state"] for event in ended], ["cancelled"])
        self.assertEqual(len(self.events("downloadStarting")), 1)
        for folder in (user_folder(self.prefix, "Downloads"), user_folder(self.prefix, "Documents")):
            self.assertNotIn("unasked.txt", os.listdir(folder))

    def test_a_link_to_another_site_opens_the_users_browser(self):
        opened_before = len(self.prefix.opened_addresses())
        self.page.execute(
            "const link = document.createElement('a'); link.id = 'outside'; link.textContent = 'outside';"
            "link.href = 'https://example.com/help?x=1'; link.target = '_blank';"
            "link.style = 'position: fixed; left: 0; top: 0; z-index: 100000; padding: 20px; background: white';"
            "document.body.append(link);")
        self.page.click("#outside")
        wait_until(lambda: len(self.prefix.opened_addresses()) > opened_before, message="the browser opened")
        self.assertEqual(self.prefix.opened_addresses()[-1], "https://example.com/help?x=1")
        self.assertEqual([event["uri"] for event in self.events("newWindowRequested")], ["https://example.com/help?x=1"])
        self.assertIsNotNone(START_ADDRESS.match(self.page.url()), self.page.url())

    def test_an_ended_page_process_is_reloaded(self):
        port, token = START_ADDRESS.match(self.page.url()).groups()
        self.page.execute("window.beforeTheCrash = 1;")
        self.page.request("crashRenderer")
        wait_until(lambda: self.events("processFailed"), message="the failure reported")
        wait_until(lambda: self.page_started() and self.page.execute("return window.beforeTheCrash === undefined;"),
                   message="the page loaded again")
        self.assertEqual(START_ADDRESS.match(self.page.url()).groups(), (port, token))
        self.assertEqual([event["kind"] for event in self.events("processFailed")], ["renderProcessExited"])
        self.assertEqual(self.page.engines(), 1)  # the same browser: only the page's process ended

    def test_an_ended_browser_is_started_again_on_the_start_page(self):
        port, token = START_ADDRESS.match(self.page.url()).groups()
        bridge_call(self.page, "setreg", "kept", "1")
        wait_until(lambda: self.setting("kept") == "1", message="a setting stored")
        self.page.request("endBrowser")

        def started_again():
            try:
                url = self.page.url()
            except EngineError:
                return None
            return url if self.page_started() else None
        url = wait_until(started_again, message="the page in a new browser")
        self.assertEqual(START_ADDRESS.match(url).groups(), (port, token))
        self.assertTrue(self.program.running())
        self.assertTrue(re.search(r"quorin", " ".join(self.program.windows().values())))


if __name__ == "__main__":
    unittest.main()
