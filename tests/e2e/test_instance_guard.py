"""The single-instance guard on the real program: a second copy is refused, a copy
under another name is not, "concurrency" lets a second copy start, and a first
argument "end" ends the other copies."""

import unittest

from harness import wait_until
from shell_helpers import REFUSAL_TITLE, CopiesTestCase, start, titles, window_titled


class InstanceGuardTest(CopiesTestCase):
    copy_stem = "qguard"

    def start_first(self):
        first = start(self, self.display, self.copies.binary)
        first.main_window()
        return first

    def test_second_copy_is_refused_whatever_its_folder(self):
        first = self.start_first()
        # The same file name in another folder, with its own settings.
        second = start(self, self.display, self.copies.copy("b"))
        box = window_titled(second, REFUSAL_TITLE)
        self.assertEqual(titles(second), [REFUSAL_TITLE])  # no window of its own
        second.key(box, "Return")
        self.assertEqual(second.wait_exit(), 0)
        self.assertTrue(first.running())
        self.assertEqual(titles(first), [self.copies.name])

    def test_copy_under_another_name_runs_beside(self):
        first = self.start_first()
        other = start(self, self.display, self.copies.copy("b", self.copies.name + "b"))
        window = other.main_window()
        self.assertEqual(other.window_title(window), self.copies.name + "b")
        self.assertTrue(first.running())
        self.assertTrue(other.running())

    def test_concurrency_lets_a_second_copy_start(self):
        first = self.start_first()
        second = start(self, self.display, self.copies.binary, ["logodelay", "1", "CONCURRENCY"])
        window = second.main_window()
        self.assertEqual(second.window_title(window), self.copies.name)
        self.assertTrue(first.running())

    def test_end_ends_the_other_copies(self):
        first = self.start_first()
        second = start(self, self.display, self.copies.copy("b"), ["concurrency"])
        second.main_window()
        ender = start(self, self.display, self.copies.binary, ["END"])
        seen = set()

        def ended():
            seen.update(titles(ender))
            return not ender.running()

        wait_until(ended, message="the copy with END ended")
        self.assertEqual(ender.wait_exit(), 0)
        self.assertEqual(seen, set())  # it showed nothing
        # The others were ended with exit status 1.
        self.assertEqual(first.wait_exit(), 1)
        self.assertEqual(second.wait_exit(), 1)


if __name__ == "__main__":
    unittest.main()
