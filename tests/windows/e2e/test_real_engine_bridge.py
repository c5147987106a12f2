"""The script bridge of the Windows program through a real page: quorin.exe under Wine
with the host's Chromium behind its web view (real_engine_harness). The start address
with its token and cookie, "load" copying every setting, "getreg"/"setreg" with a
value that only survives when escaped, and the end."""

import unittest

from real_engine_harness import RealEngineTestCase
from wine_harness import wait_until

# The Linux bridge test's helpers, on the path once wine_harness is in; they drive
# any page that answers `execute`.
from harness import bridge_call  # noqa: E402
from test_bridge import AWKWARD, START_ADDRESS, check_files_need_the_cookie, read_getreg  # noqa: E402


class RealEngineBridgeTest(RealEngineTestCase):
    def test_page_loads_with_its_token_and_cookie(self):
        match = START_ADDRESS.match(self.page.url())
        self.assertIsNotNone(match, self.page.url())
        port, token = match.groups()
        check_files_need_the_cookie(self, self.page, port, token)
        self.page.execute("window.confirmed = null;"
                          "window.CorvaneSuccess_secrettoken = (t) => { window.confirmed = t; };")
        bridge_call(self.page, "secrettoken", token)
        self.assertEqual(wait_until(lambda: self.page.execute("return window.confirmed;")), token)

    def test_load_copies_every_setting_and_getreg_answers_escaped(self):
        wait_until(lambda: self.setting("deskOrigin") is not None, message="the desk's start stored")
        bridge_call(self.page, "setreg", "awkward", AWKWARD)
        self.assertEqual(read_getreg(self.page, "awkward"), AWKWARD)
        self.assertEqual(read_getreg(self.page, "AWKWARD"), AWKWARD)  # names ignore case
        self.page.execute("localStorage.clear();")
        bridge_call(self.page, "load")
        wait_until(lambda: self.page.execute("return localStorage.getItem('awkward');") is not None,
                   message="settings copied")
        copied = self.page.execute(
            "const all = {}; for (let i = 0; i < localStorage.length; i++) {"
            "  const key = localStorage.key(i); all[key] = localStorage.getItem(key); } return all;")
        self.assertEqual(copied.pop("awkward"), AWKWARD)
        stored = self.settings()
        stored.pop("awkward", None)  # reg shows its line breaks as they are
        self.assertIn("thermalWidth", stored)
        self.assertEqual({key.lower(): value for key, value in copied.items()},
                         {key.lower(): value for key, value in stored.items()})
        self.assertEqual(self.page.execute("return document.visibilityState;"), "visible")

    def test_end_exits_with_zero(self):
        try:
            bridge_call(self.page, "end")
        except Exception:  # the page may go while the call runs
            pass
        self.assertEqual(self.program.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
