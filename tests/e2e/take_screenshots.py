"""Renders the shell's own windows under Xvfb and saves them in docs/: the switch
window, the settings window, the runtime prompt and the duplicate refusal.

    python3 tests/e2e/take_screenshots.py [build folder]
"""

import os
import sys
import unittest

if len(sys.argv) > 1:
    os.environ["QUORIN_BUILD_DIR"] = os.path.abspath(sys.argv[1])

from harness import PROGRAM, SOURCE_DIR, Display, Program  # noqa: E402
from shell_helpers import (PROMPT_TITLE, REFUSAL_TITLE, SETTINGS_TITLE, ProgramCopies, click_client,  # noqa: E402
                           press, window_titled)

DOCS = os.path.join(SOURCE_DIR, "docs")


class Screenshots(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = Display(1280, 800)
        os.makedirs(DOCS, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.display.stop()

    def start(self, args, binary=PROGRAM):
        program = Program(self.display, args, binary=binary)
        self.addCleanup(program.stop)
        return program.start(automation=False)

    def test_switch_window(self):
        program = self.start(["/?"])
        window = window_titled(program, "quorin Switches")
        size = (370, 235)
        click_client(program, window, size, 200, 32)
        press(program, window, *["Down"] * 9, "Return")  # "setreg"
        click_client(program, window, size, 200, 117)
        press(program, window, "C", "o", "l", "o", "r")
        click_client(program, window, size, 200, 152)
        press(program, window, "R", "e", "d")
        program.screenshot_window(window, os.path.join(DOCS, "switch-window.png"))

    def test_settings_window(self):
        program = self.start(["settings", "concurrency"])
        window = window_titled(program, SETTINGS_TITLE)
        program.screenshot_window(window, os.path.join(DOCS, "settings-window.png"))

    def test_runtime_prompt(self):
        program = self.start(["runtime", "concurrency"])
        window = window_titled(program, PROMPT_TITLE)
        program.screenshot_window(window, os.path.join(DOCS, "runtime-prompt.png"))

    def test_duplicate_refusal(self):
        copies = ProgramCopies("quorin")
        self.addCleanup(copies.remove)
        first = self.start([], copies.binary)
        first.main_window()
        second = self.start([], copies.copy("b"))
        box = window_titled(second, REFUSAL_TITLE)
        second.screenshot_window(box, os.path.join(DOCS, "duplicate-refusal.png"))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
