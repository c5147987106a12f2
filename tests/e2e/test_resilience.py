"""The real program on a machine where things go wrong: two copies started at the
same moment, settings that cannot be written or read, a damaged settings file, and
a settings file that another program holds locked."""

import os
import sqlite3
import stat
import unittest

from harness import HANG, wait_until
from shell_helpers import REFUSAL_TITLE, CopiesTestCase, prepare, start, titles, window_titled

# Holds the start of a program until the release fifo is opened for writing, so that
# several starts are let go at one moment.
RELEASE_SCRIPT = """#!/bin/sh
read released < "$QUORIN_RELEASE"
exec "$QUORIN_REAL" "$@"
"""

# Starts the program (in this process) with its settings folder read-only, in a
# mount namespace of its own.
READ_ONLY_SETTINGS_SCRIPT = """#!/bin/sh
exec unshare -m --propagation private sh -c '
  mount --bind "$XDG_CONFIG_HOME" "$XDG_CONFIG_HOME" &&
  mount -o remount,bind,ro "$XDG_CONFIG_HOME" &&
  exec "$QUORIN_REAL" "$@"' "$0" "$@"
"""


def waiting_for_a_writer(pid):
    """The process is blocked opening a fifo that nobody writes yet."""
    with open(f"/proc/{pid}/wchan") as file:
        return file.read().strip() in ("wait_for_partner", "fifo_open")


class ResilienceTest(CopiesTestCase):
    copy_stem = "qresil"

    def hive(self, program):
        return os.path.join(program.config_home, "quorin", "HKEY_CURRENT_USER.db")

    def wrapped(self, kind, script, args=(), home=None):
        """A run of the program started through `script` (which execs $QUORIN_REAL with
        the arguments), kept under the program's file name so that it has its settings."""
        wrapper = os.path.join(self.copies.folder, kind, self.copies.name)
        if not os.path.exists(wrapper):
            os.makedirs(os.path.dirname(wrapper), exist_ok=True)
            with open(wrapper, "w") as file:
                file.write(script)
            os.chmod(wrapper, os.stat(wrapper).st_mode | stat.S_IXUSR)
        program = prepare(self, self.display, wrapper, args, home=home)
        program.extra_env["QUORIN_REAL"] = self.copies.binary
        return program

    def held_start(self, release, home=None):
        """A copy of the program that starts when `release` is opened for writing."""
        program = self.wrapped("held", RELEASE_SCRIPT, home=home)
        program.extra_env["QUORIN_RELEASE"] = release
        return program.start(automation=False)

    def test_two_copies_started_together_open_exactly_one_window(self):
        release = os.path.join(self.copies.folder, "release")
        os.mkfifo(release)
        first = self.held_start(release)
        second = self.held_start(release, home=first.home)
        programs = (first, second)
        # Both wait to open the fifo; opening it for writing lets them go at once.
        wait_until(lambda: all(waiting_for_a_writer(program.pid) for program in programs),
                   message="both starts held")
        with open(release, "w"):
            pass

        def settled():
            shown = [titles(program) for program in programs]
            refusing = [p for p, t in zip(programs, shown) if REFUSAL_TITLE in t]
            running = [p for p, t in zip(programs, shown) if self.copies.name in t]
            return (refusing, running) if len(refusing) + len(running) == 2 else None

        refusing, running = wait_until(settled, message="one window and one refusal")
        self.assertEqual(len(running), 1)
        self.assertEqual(len(refusing), 1)
        refused = refusing[0]
        refused.key(window_titled(refused, REFUSAL_TITLE), "Return")
        self.assertEqual(refused.wait_exit(), 0)
        self.assertTrue(running[0].running())
        self.assertEqual(titles(running[0]), [self.copies.name])

    def test_a_read_only_settings_folder_is_read_and_a_write_says_so(self):
        if os.geteuid() != 0:
            self.skipTest("a read-only mount of the settings folder needs root")
        first = start(self, self.display, self.copies.binary, ["setreg", "Kept", "1"])
        self.assertEqual(first.wait_exit(), 0)
        program = self.wrapped("read-only", READ_ONLY_SETTINGS_SCRIPT, ["setreg", "Color", "Red"], home=first.home)
        program.start(automation=False)
        program.key(window_titled(program, self.copies.name), "Return")
        self.assertEqual(program.wait_exit(), 1)
        self.assertIn("The setting was not saved: Access is denied.", program.stderr_text())
        self.assertIn(self.hive(program), program.stderr_text())
        self.assertEqual(first.settings().get("Kept"), "1")
        self.assertNotIn("Color", first.settings())
        # A start reads what is stored and opens its window.
        started = self.wrapped("read-only", READ_ONLY_SETTINGS_SCRIPT, home=first.home).start(automation=False)
        window_titled(started, self.copies.name)

    def test_settings_that_cannot_be_read_stop_the_start_with_the_reason(self):
        program = prepare(self, self.display, self.copies.binary)
        os.makedirs(self.hive(program))
        program.start(automation=False)
        box = window_titled(program, self.copies.name)
        self.assertEqual(titles(program), [self.copies.name])  # the box, no main window
        program.key(box, "Return")
        self.assertEqual(program.wait_exit(), 1)
        self.assertEqual(program.stderr_text().count("The saved settings cannot be read: Access is denied."), 1)

    def test_without_a_display_settings_that_cannot_be_read_are_told_once(self):
        program = prepare(self, self.display, self.copies.binary)
        program.extra_env.update({"DISPLAY": None, "WAYLAND_DISPLAY": None})
        os.makedirs(self.hive(program))
        program.start(automation=False)
        self.assertEqual(program.wait_exit(), 1)
        self.assertEqual(program.stderr_text().count("The saved settings cannot be read: Access is denied."), 1)

    def test_damaged_settings_are_kept_aside_with_a_word(self):
        program = prepare(self, self.display, self.copies.binary)
        os.makedirs(os.path.dirname(self.hive(program)))
        with open(self.hive(program), "wb") as file:
            file.write(b"the user's damaged bytes")
        program.start(automation=False)
        box = window_titled(program, self.copies.name)
        self.assertLess(program.window_geometry(box)[2], 800)  # the notice, before the main window
        program.key(box, "Return")
        wait_until(lambda: program.window_geometry(program.main_window())[2] >= 800, message="the main window")
        kept = [name for name in os.listdir(os.path.dirname(self.hive(program))) if ".damaged-" in name]
        self.assertEqual(len(kept), 1, kept)
        with open(os.path.join(os.path.dirname(self.hive(program)), kept[0]), "rb") as file:
            self.assertEqual(file.read(), b"the user's damaged bytes")
        self.assertEqual(program.setting("APPLICATIONTITLE"), self.copies.name)  # fresh settings

    def hold_settings_locked(self, program):
        """Another program's exclusive transaction on the settings file, until cleanup."""
        other = sqlite3.connect(self.hive(program), isolation_level=None, timeout=HANG)
        other.execute("BEGIN EXCLUSIVE")
        other.execute("INSERT INTO vals(key, name, folded, type, data) SELECT key, 'Other', 'OTHER', 1, x'' "
                      "FROM vals LIMIT 1")
        self.addCleanup(other.close)
        self.addCleanup(other.execute, "ROLLBACK")
        return other

    def test_a_locked_settings_file_is_waited_for_a_bounded_time(self):
        first = start(self, self.display, self.copies.binary, ["setreg", "Kept", "1"])
        self.assertEqual(first.wait_exit(), 0)
        self.hold_settings_locked(first)
        # A write fails with the system's reason once the wait is over...
        program = start(self, self.display, self.copies.binary, ["setreg", "Color", "Red"], home=first.home)
        program.key(window_titled(program, self.copies.name), "Return")
        self.assertEqual(program.wait_exit(), 1)
        self.assertIn("being used by another process", program.stderr_text())
        # ...and a start goes on to its window while the lock is held.
        started = start(self, self.display, self.copies.binary, home=first.home)
        window_titled(started, self.copies.name)
        self.assertEqual(first.setting("Kept"), "1")
        self.assertNotIn("Color", first.settings())


if __name__ == "__main__":
    unittest.main()
