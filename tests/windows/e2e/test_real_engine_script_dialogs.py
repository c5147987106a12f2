"""The page's alert, confirm and prompt in the Windows program with a real engine
behind its web view (real_engine_harness): each is the program's own box, titled
like the main window (never with the page's address or the session token), answered
with Enter and Escape as a user would, in both layouts; prompt's Escape gives null."""

import unittest

from real_engine_harness import RealEngineTestCase
from wine_harness import wait_until


class RealEngineScriptDialogTest(RealEngineTestCase):
    def open_dialog(self, call):
        """Calls `call` (a script expression) later, so that the driver's own request
        returns before the page waits for the box; gives back the box's window."""
        before = set(self.program.windows())
        self.page.execute("window.__answer = undefined; window.__done = false;"
                          f"setTimeout(() => {{ window.__answer = {call}; window.__done = true; }}, 0);")
        return wait_until(lambda: next(iter(set(self.program.windows()) - before), None), message="the script's box")

    def answer(self):
        wait_until(lambda: self.page.execute("return window.__done === true;"), message="the script went on")
        return self.page.execute("return window.__answer === undefined ? 'undefined' : window.__answer;")

    def test_the_boxes_are_the_programs_own(self):
        cases = [
            ("alert('Saved.')", None, "Return", "undefined"),
            ("confirm('Delete Sara?')", None, "Return", True),
            ("confirm('Delete Sara?')", None, "Escape", False),
            ("prompt('Name?', 'old')", "Reza", "Return", "Reza"),
            ("prompt('Name?', 'old')", "Reza", "Escape", None),
        ]
        for layout in ("LTR", "RTL"):
            with self.subTest(layout=layout):
                self.start_program({"APPLICATIONTITLE": "Corner Shop", "Layout": layout})
                token = self.page.url().split("token=", 1)[1].split("&", 1)[0]
                for call, typed, key, expected in cases:
                    box = self.open_dialog(call)
                    for title in self.program.windows().values():
                        self.assertNotIn("127.0.0.1", title)
                        self.assertNotIn(token, title)
                        self.assertEqual(title, "Corner Shop")
                    if typed:
                        self.program.xdotool("windowactivate", "--sync", box, check=False)
                        self.program.xdotool("key", "ctrl+a")
                        self.program.xdotool("type", "--delay", "20", typed)
                    self.program.key(box, key)
                    self.assertEqual(self.answer(), expected, (layout, call, key))
                    wait_until(lambda: box not in self.program.windows(), message="the box closed")


if __name__ == "__main__":
    unittest.main()
