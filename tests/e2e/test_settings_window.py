"""The settings window on the real program: saving stores the choices and starts
the program again; a close request, of the settings window or of the main window,
ends only the settings loop."""

import unittest

from harness import WebDriver, wait_until
from shell_helpers import (SETTINGS_TITLE, CopiesTestCase, click_client, command_line, press, start, titles,
                           window_titled)

SIZE = (425, 255)


class SettingsWindowTest(CopiesTestCase):
    copy_stem = "qsettings"

    def test_save_stores_the_choices_and_restarts(self):
        for save in ("button", "Enter"):
            with self.subTest(save=save):
                program = start(self, self.display, self.copies.binary, ["settings"])
                window = window_titled(program, SETTINGS_TITLE)
                click_client(program, window, SIZE, 125, 200)  # the full-screen box
                click_client(program, window, SIZE, 140, 227)  # the layout list, on "LTR"
                press(program, window, "Down", "Return")
                if save == "button":
                    click_client(program, window, SIZE, 370, 230)
                else:
                    press(program, window, "Return")
                self.assertEqual(program.wait_exit(), 0)
                settings = program.settings()
                self.assertEqual((settings.get("FullScreen"), settings.get("Layout")), ("1", "RTL"))
                copies = wait_until(program.other_copies, message="the new copy")
                self.assertEqual(command_line(copies[0])[1:], ["logodelay", "500"])
                program.stop()

    def open_from_the_page(self):
        program = start(self, self.display, self.copies.binary, automation=True)
        driver = WebDriver(program)
        self.addCleanup(driver.stop)
        wait_until(lambda: driver.execute("return document.readyState") == "complete")
        main = program.main_window()
        driver.execute("corvaneCallbackProcedurePointer(JSON.stringify(['settings']))")
        return program, main, window_titled(program, SETTINGS_TITLE)

    def assert_only_the_settings_loop_ended(self, program, main):
        wait_until(lambda: SETTINGS_TITLE not in titles(program), message="the settings window closed")
        self.assertTrue(program.running())
        self.assertEqual(program.windows(), [main])
        settings = program.settings()
        self.assertEqual((settings.get("FullScreen"), settings.get("Layout")), ("0", "LTR"))
        self.assertEqual(program.other_copies(), [])
        # The main loop runs again: its close box ends the program.
        program.close_window(main)
        self.assertEqual(program.wait_exit(), 0)

    def test_settings_window_belongs_to_the_main_window(self):
        # The desktop keeps it above the main window and takes it for modal there.
        program, main, window = self.open_from_the_page()
        transient = program._x("xprop", "-id", str(window), "WM_TRANSIENT_FOR")
        self.assertEqual(int(transient.split("#", 1)[1], 16), main)
        self.assertIn("modal", program.window_state(window))

    def test_close_box_stores_nothing(self):
        program, main, window = self.open_from_the_page()
        click_client(program, window, SIZE, 125, 200)  # ticked, but not saved
        program.close_window(window)
        self.assert_only_the_settings_loop_ended(program, main)

    def test_window_menu_opens_the_settings_window(self):
        program = start(self, self.display, self.copies.binary)
        main = program.main_window()
        # The main window's menu ends with "Settings ...", a separator and "Set Window Size".
        program.open_window_menu(main)
        press(program, main, "Up", "Up", "Return")
        window = window_titled(program, SETTINGS_TITLE)
        program.close_window(window)
        self.assert_only_the_settings_loop_ended(program, main)

    def test_main_window_close_box_ends_only_the_settings_loop(self):
        program, main, _ = self.open_from_the_page()
        program.close_window(main)
        self.assert_only_the_settings_loop_ended(program, main)


if __name__ == "__main__":
    unittest.main()
