"""Command-line switches on the real program: the switch window, "setreg",
"logodelay", "autobackup end", "developer", "runtime" and "port"."""

import os
import subprocess
import unittest

from harness import BUILD_DIR, HANG, WebDriver, wait_until
from shell_helpers import (PROMPT_TITLE, SHARED_KEY, CopiesTestCase, ProgramCopies, click_client, command_line,
                           prepare, press, start, titles, window_class, window_titled)

DEFAULTS = {"SystemNumber": "0", "thermalWidth": "70", "thermalPaddingTop": "3", "thermalPaddingRight": "2",
            "DarkMode": "0"}


class SwitchesTest(CopiesTestCase):
    copy_stem = "qswitch"

    def run_to_end(self, args, home=None):
        program = start(self, self.display, self.copies.binary, args, home=home)
        self.assertEqual(program.wait_exit(), 0)
        return program

    def test_switch_window_opens_before_any_default_and_its_close_ends(self):
        program = start(self, self.display, self.copies.binary, ["/?"])
        window = window_titled(program, self.copies.name + " Switches")
        self.assertEqual(program.settings(), {})
        # Whatever its file's name, the program's windows carry the desktop entry's class.
        self.assertEqual(window_class(program, window), [self.copies.name, "quorin"])
        program.close_window(window)
        self.assertEqual(program.wait_exit(), 0)
        self.assertEqual(program.settings(), {})

    def test_switch_window_runs_the_chosen_switch(self):
        program = start(self, self.display, self.copies.binary, ["/?"])
        window = window_titled(program, self.copies.name + " Switches")
        size = (370, 235)
        # The list opens on its first entry, "setting"; "logodelay" is seven further down.
        click_client(program, window, size, 200, 32)
        press(program, window, *["Down"] * 7, "Return")
        click_client(program, window, size, 200, 117)
        press(program, window, "7", "7")
        click_client(program, window, size, 310, 207)
        self.assertEqual(program.wait_exit(), 0)
        copies = wait_until(program.other_copies, message="the new copy")
        self.assertEqual(command_line(copies[0])[1:], ["logodelay", "77"])

    def test_switch_window_run_after_a_separator_does_nothing(self):
        program = start(self, self.display, self.copies.binary, ["/?"])
        window = window_titled(program, self.copies.name + " Switches")
        size = (370, 235)
        # "setting", "settings", then the first separator, which clears the choice.
        click_client(program, window, size, 200, 32)
        press(program, window, "Down", "Down", "Return")
        click_client(program, window, size, 310, 207)
        program.close_window(window)
        self.assertEqual(program.wait_exit(), 0)
        self.assertEqual(program.other_copies(), [])

    def test_port_notice_leaves_the_users_text_on_the_clipboard(self):
        # No clipboard manager runs: the text must outlive the program that restored it.
        tool = os.path.join(BUILD_DIR, "tests", "clipboard_tool")
        env = self.display.env()

        def take_clipboard(text):
            owner = subprocess.Popen([tool, "set", text], env=env, stdout=subprocess.PIPE, text=True)
            self.addCleanup(owner.wait)
            self.addCleanup(owner.kill)
            self.assertEqual(owner.stdout.readline().strip(), "ready")

        take_clipboard("the user's text")
        program = start(self, self.display, self.copies.binary, ["port"])
        program.key(window_titled(program, self.copies.name), "Return")
        wait_until(lambda: not program.windows(), message="the notice closed")
        pasted = subprocess.run([tool, "get"], env=env, capture_output=True, text=True, timeout=HANG)
        self.assertEqual(pasted.stdout, "the user's text")
        # Once another program takes the clipboard, the program has nothing left to do:
        # it ends then, well before the minute it would go on serving the text.
        take_clipboard("copied later")
        self.assertEqual(program.wait_exit(HANG / 4), 0)

    def test_setreg_writes_the_value_and_ends(self):
        program = self.run_to_end(["SETREG", "Color", "Red"])
        self.assertEqual(program.settings().get("Color"), "Red")

    def test_setreg_clear_alone_changes_nothing(self):
        first = self.run_to_end(["setreg", "Kept", "1"])
        program = start(self, self.display, self.copies.binary, ["setreg", "clear"], home=first.home)
        program.main_window()  # the start went on
        self.assertEqual(program.settings().get("Kept"), "1")

    def test_setreg_clear_now_deletes_what_was_listed_at_start(self):
        program = prepare(self, self.display, self.copies.binary, ["setreg", "clear", "now"])
        # The unnamed default value and a value literally named "(Default)" go too.
        program.write_settings({"Listed": "1", "AlsoListed": "2", "": "unnamed", "(Default)": "named"})
        program.start(automation=False)
        self.assertEqual(program.wait_exit(), 0)
        # What start-up wrote after listing (the defaults, the port) stays.
        self.assertEqual(set(program.settings()), set(DEFAULTS) | {"/>"})

    def test_logodelay_values_reach_the_start_address(self):
        program = start(self, self.display, self.copies.binary, ["logodelay", "1500", "logodelay", "x"],
                        automation=True)
        driver = WebDriver(program)
        self.addCleanup(driver.stop)
        address = wait_until(lambda: driver.url(), message="the start address")
        self.assertTrue(address.endswith("&logodelay=1500&logodelay=0"), address)

    def test_autobackup_end_writes_then_ends_every_copy(self):
        first = start(self, self.display, self.copies.binary)
        first.main_window()
        # A second copy needs "concurrency" to get as far as the switches.
        program = self.run_to_end(["autobackup", "end", "concurrency"], home=first.home)
        self.assertEqual(program.settings().get("autobackup"), "end")
        self.assertEqual(first.wait_exit(), 1)

    def test_developer_as_last_argument_writes_an_empty_value(self):
        first = self.run_to_end(["developer", "passphrase"])
        digest = first.settings(SHARED_KEY).get("developer")
        self.assertRegex(digest, "^[0-9a-f]{64}$")
        program = self.run_to_end(["logodelay", "1", "developer"], home=first.home)
        self.assertEqual(program.settings(SHARED_KEY), {"developer": ""})

    def test_runtime_shows_the_prompt_then_the_start_goes_on(self):
        program = start(self, self.display, self.copies.binary, ["runtime"])
        prompt = window_titled(program, PROMPT_TITLE)
        click_client(program, prompt, (475, 415), 375, 320)  # "Close"
        window = program.main_window()
        self.assertEqual(program.window_title(window), self.copies.name)
        self.assertNotIn(PROMPT_TITLE, titles(program))

    def test_runtime_prompt_box_silences_the_check(self):
        program = start(self, self.display, self.copies.binary, ["runtime"])
        prompt = window_titled(program, PROMPT_TITLE)
        click_client(program, prompt, (475, 415), 375, 350)  # the check box
        wait_until(lambda: program.settings().get("CheckingWebView2") == "1", message="the box stored")
        click_client(program, prompt, (475, 415), 375, 350)
        wait_until(lambda: program.settings().get("CheckingWebView2") == "0", message="the box cleared")
        program.close_window(prompt)
        program.main_window()


class NoDisplay:
    """No display at all, as over ssh or in a script: neither DISPLAY nor WAYLAND_DISPLAY."""

    def env(self):
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        return env


class NoDisplaySwitchesTest(unittest.TestCase):
    """Switches that open no window do their work without a display; one that shows a
    box writes its text to standard error instead; one whose window cannot open ends."""

    def setUp(self):
        self.copies = ProgramCopies("qnodisplay")
        self.addCleanup(self.copies.remove)

    def test_switches_without_a_display(self):
        missing = "cannot open the display"
        cases = [
            # (arguments, what standard error shows or None for nothing of the display, setting)
            (["setreg", "Color", "Red"], None, ("Color", "Red")),
            (["developer", "x"], None, None),
            (["port"], self.copies.name + ": Error:", None),
            (["settings"], missing, None),
            (["/?"], missing, None),
        ]
        for args, shown, setting in cases:
            with self.subTest(args=args):
                program = prepare(self, NoDisplay(), self.copies.binary, args)
                program.start(automation=False)
                self.assertEqual(program.wait_exit(), 0, program.stderr_text())
                if shown is None:
                    self.assertNotIn(missing, program.stderr_text())
                else:
                    self.assertIn(shown, program.stderr_text())
                if setting:
                    self.assertEqual(program.setting(setting[0]), setting[1])


if __name__ == "__main__":
    unittest.main()
