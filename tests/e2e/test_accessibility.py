"""The program's own windows as a screen reader reads them: the accessibility tree
through AT-SPI on a session bus of the test's own, under Xvfb. Controls carry their
labels' names, the switch list's separator lines say nothing, boxes are named by
their titles."""

import json
import os
import subprocess
import unittest

from harness import HANG, DisplayTestCase, wait_until
from shell_helpers import REFUSAL_TITLE, ProgramCopies, prepare, window_titled

HERE = os.path.dirname(os.path.abspath(__file__))
# Debian's own Python, which has the AT-SPI bindings (python3-gi, gir1.2-atspi-2.0).
SYSTEM_PYTHON = "/usr/bin/python3"


class AccessibilityTest(DisplayTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                   stdout=subprocess.PIPE, text=True)
        cls.bus_address = cls.bus.stdout.readline().strip()

    @classmethod
    def tearDownClass(cls):
        cls.bus.terminate()
        cls.bus.wait()
        cls.bus.stdout.close()
        super().tearDownClass()

    def setUp(self):
        self.copies = ProgramCopies("qaccess")
        self.addCleanup(self.copies.remove)

    def start(self, args):
        program = prepare(self, self.display, self.copies.binary, args)
        program.extra_env.update({"DBUS_SESSION_BUS_ADDRESS": self.bus_address, "NO_AT_BRIDGE": None,
                                  "GTK_A11Y": None})
        return program.start(automation=False)

    def tree(self):
        """[{depth, role, name, states}] of the program's accessible objects."""
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.bus_address)
        result = subprocess.run([SYSTEM_PYTHON, os.path.join(HERE, "atspi_tree.py"), self.copies.name], env=env,
                                capture_output=True, text=True, timeout=HANG)
        if result.returncode != 0:
            return None
        return [json.loads(line) for line in result.stdout.splitlines()]

    def wait_for(self, role, name):
        """The tree once it holds an object of this role and name."""
        def found():
            tree = self.tree()
            return tree if tree and any(o["role"] == role and o["name"] == name for o in tree) else None
        return wait_until(found, message=f"a {role} named {name!r}")

    def named(self, tree, role):
        return [o["name"] for o in tree if o["role"] == role]

    def test_settings_window_controls_carry_their_labels(self):
        self.start(["settings"])
        tree = self.wait_for("check box", "Full Screen")
        # The list is named by its label, never by the entry it shows ("LTR").
        self.assertEqual(self.named(tree, "combo box"), ["Window Layout"])

    def test_switch_window_fields_are_named_and_separators_silent(self):
        program = self.start(["/?"])
        window_titled(program, self.copies.name + " Switches")
        tree = self.wait_for("combo box", "Switches:")
        fields = [o["name"] for o in tree if o["role"] == "text" and "single-line" in o["states"]]
        self.assertEqual(fields, ["Parameter 1:", "Parameter 2:"])
        # The list's entries (selectable, unlike the header bar's own separator).
        entries = [o for o in tree if o["role"] in ("menu item", "separator") and "selectable" in o["states"]]
        self.assertIn("setreg", [o["name"] for o in entries])
        for entry in entries:
            self.assertNotIn("_", entry["name"])
        self.assertEqual([o["name"] for o in entries if o["role"] == "separator"], ["", ""])

    def test_message_boxes_are_named_by_their_titles(self):
        self.start(["port"])  # a plain notice, titled with the program's name
        self.wait_for("alert", self.copies.name)
        # A second copy is refused with a warning box.
        program = prepare(self, self.display, self.copies.binary, [])
        program.extra_env.update({"DBUS_SESSION_BUS_ADDRESS": self.bus_address, "NO_AT_BRIDGE": None})
        program.start(automation=False)
        tree = self.wait_for("alert", REFUSAL_TITLE)
        self.assertNotIn("Warning", self.named(tree, "alert"))


if __name__ == "__main__":
    unittest.main()
