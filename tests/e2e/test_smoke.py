"""The program starts under Xvfb, shows its main window and ends with exit code 0
on an interrupt and when its window is closed."""

import unittest

from harness import Display, Program, WebDriver, wait_until


class SmokeTest(unittest.TestCase):
    def setUp(self):
        self.display = Display()
        self.addCleanup(self.display.stop)

    def start(self, automation):
        program = Program(self.display)
        self.addCleanup(program.stop)
        program.start(automation=automation)
        return program

    def test_window_shows_and_an_interrupt_ends_with_zero(self):
        program = self.start(automation=True)
        driver = WebDriver(program)
        self.addCleanup(driver.stop)
        window = program.main_window()
        self.assertEqual(program.window_title(window), "quorin")
        wait_until(lambda: "maximized" in program.window_state(window), message="maximised main window")
        program.interrupt()
        self.assertEqual(program.wait_exit(), 0)

    def test_closing_the_window_ends_with_zero(self):
        program = self.start(automation=False)
        window = program.main_window()
        program.close_window(window)
        self.assertEqual(program.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
