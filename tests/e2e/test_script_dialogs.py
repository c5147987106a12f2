"""The page's alert, confirm and prompt in the real program: each is the program's own
box, titled like the main window (never with the page's address or the session
token), answered with Enter and Escape as a user would, in both layouts."""

import unittest

from harness import DisplayTestCase, wait_until


class ScriptDialogTest(DisplayTestCase):
    def open_dialog(self, program, driver, call):
        """Calls `call` (a script expression) later, so that WebDriver's own command
        returns; waits for the box and gives back its window."""
        before = set(program.windows())
        driver.execute("window.__answer = undefined; window.__done = false;"
                       f"setTimeout(() => {{ window.__answer = {call}; window.__done = true; }}, 0);")
        return wait_until(lambda: next(iter(set(program.windows()) - before), None), message="the script's box")

    def answer(self, driver):
        wait_until(lambda: driver.execute("return window.__done === true;"), message="the script went on")
        return driver.execute("return window.__answer === undefined ? 'undefined' : window.__answer;")

    def check_titles(self, program, token, expected):
        for window in program.windows():
            title = program.window_title(window)
            self.assertNotIn("127.0.0.1", title)
            self.assertNotIn(token, title)
            self.assertEqual(title, expected)

    def test_the_boxes_are_the_programs_own(self):
        for layout in ("ltr", "rtl"):
            with self.subTest(layout=layout):
                program, driver = self.start_page(settings={"APPLICATIONTITLE": "Corner Shop", "Layout": layout})
                token = driver.url().split("token=", 1)[1].split("&", 1)[0]
                cases = [
                    ("alert('Saved.')", None, "Return", "undefined"),
                    ("confirm('Delete Sara?')", None, "Return", True),
                    ("confirm('Delete Sara?')", None, "Escape", False),
                    ("prompt('Name?', 'old')", "Reza", "Return", "Reza"),
                    ("prompt('Name?', 'old')", "Reza", "Escape", None),
                ]
                for call, typed, key, expected in cases:
                    box = self.open_dialog(program, driver, call)
                    self.check_titles(program, token, "Corner Shop")
                    if typed:
                        program._x("xdotool", "windowactivate", "--sync", str(box), check=False)
                        program._x("xdotool", "type", "--delay", "20", typed)
                    program.key(box, key)
                    self.assertEqual(self.answer(driver), expected, (layout, call, key))
                    wait_until(lambda: box not in program.windows(), message="the box closed")


if __name__ == "__main__":
    unittest.main()
