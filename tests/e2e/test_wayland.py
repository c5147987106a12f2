"""The real program under Wayland: weston of its own, GDK_BACKEND=wayland, no DISPLAY.

What the program asks of the compositor is read from its own protocol log
(WAYLAND_DEBUG=client on its standard error): which toplevel window names which one
as its parent, which asks for full screen, which window size it gives. What the user
sees is read from weston's screenshots. Headless weston has no seat; the tests that
need a keyboard or the clipboard run weston nested on Xvfb, whose seat xdotool drives.
"""

import base64
import os
import re
import subprocess
import unittest

from harness import BUILD_DIR, HANG, DisplayTestCase, Program, WaylandDisplay, bridge_call, pixel, wait_until
from shell_helpers import SETTINGS_TITLE, ProgramCopies, choose_second_size_preset

CLIPBOARD_TOOL = os.path.join(BUILD_DIR, "tests", "clipboard_tool")
PROTOCOL_LOG = {"WAYLAND_DEBUG": "client"}
REQUEST = re.compile(r"-> (xdg_toplevel|xdg_surface)@(\d+)\.(\w+)\((.*)\)\s*$")
NEW_TOPLEVEL = re.compile(r"-> xdg_surface@(\d+)\.get_toplevel\(new id xdg_toplevel@(\d+)\)")


def toplevels(program):
    """The toplevel windows the program made, in order, from its protocol log: each a
    dict with its last "title", its "parent" (the index of the parent's entry, or
    None), the toplevel "requests" it sent and its last "geometry" (x, y, w, h)."""
    made, by_toplevel, by_surface = [], {}, {}
    for line in program.stderr_text().splitlines():
        new = NEW_TOPLEVEL.search(line)
        if new:
            entry = {"title": None, "parent": None, "requests": [], "geometry": None}
            made.append(entry)
            by_toplevel[new.group(2)] = len(made) - 1
            by_surface[new.group(1)] = len(made) - 1
            continue
        request = REQUEST.search(line)
        if not request:
            continue
        kind, number, name, arguments = request.groups()
        index = (by_toplevel if kind == "xdg_toplevel" else by_surface).get(number)
        if index is None:
            continue
        entry = made[index]
        if kind == "xdg_surface":
            if name == "set_window_geometry":
                entry["geometry"] = tuple(int(value) for value in arguments.split(","))
            continue
        entry["requests"].append(name)
        if name == "set_title":
            entry["title"] = arguments.strip('"')
        elif name == "set_parent":
            parent = re.match(r"xdg_toplevel@(\d+)", arguments)
            entry["parent"] = by_toplevel.get(parent.group(1)) if parent else None
    return made


def toplevel_titled(program, title):
    """(index, entry) of the program's last toplevel with this title (waits for it)."""
    def find():
        found = [(index, entry) for index, entry in enumerate(toplevels(program)) if entry["title"] == title]
        return found[-1] if found else None
    return wait_until(find, message=f"a toplevel titled {title!r}")


class HeadlessWaylandTest(DisplayTestCase):
    """The program on headless weston (no seat)."""

    @classmethod
    def make_display(cls):
        return WaylandDisplay()

    def start_page(self, settings=None):
        return super().start_page(settings=settings, extra_env=PROTOCOL_LOG)

    def screenshot(self, name):
        path = os.path.join(self.display.folder, name)
        self.display.screenshot(path)
        return path

    def test_start_page_shows_and_the_bridge_answers(self):
        desktop = self.screenshot("desktop.png")
        program, driver = self.start_page()
        with open(f"/proc/{program.pid}/environ", "rb") as file:
            names = [entry.split(b"=", 1)[0] for entry in file.read().split(b"\0")]
        self.assertNotIn(b"DISPLAY", names)
        self.assertIn(b"WAYLAND_DISPLAY", names)
        driver.execute("window.ProceduresetResultValue = 'unanswered';")
        bridge_call(driver, "getreg", "thermalWidth")
        wait_until(lambda: driver.execute("return window.ProceduresetResultValue;") == "70",
                   message="the bridge answered")
        shown = self.screenshot("page.png")
        centre = (self.display.width // 2, self.display.height // 2)
        self.assertNotEqual(pixel(shown, *centre), pixel(desktop, *centre))
        self.assertIn("set_maximized", toplevels(program)[0]["requests"])

    def test_full_screen_covers_the_panel(self):
        # The desktop's panel runs along the top edge; a maximised window leaves it.
        top = (self.display.width // 2, 8)
        program, driver = self.start_page()
        panel = pixel(self.screenshot("maximised.png"), *top)
        driver.stop()
        program.stop()
        program, driver = self.start_page({"FullScreen": "1"})
        main = toplevels(program)[0]
        self.assertIn("set_fullscreen", main["requests"])
        self.assertNotIn("set_maximized", main["requests"])
        wait_until(lambda: pixel(self.screenshot("full.png"), *top) != panel, message="the panel covered")

    def test_settings_window_belongs_to_the_main_window(self):
        program, driver = self.start_page()
        bridge_call(driver, "settings")
        _, settings = toplevel_titled(program, SETTINGS_TITLE)
        self.assertEqual(settings["parent"], 0)

    def test_message_box_belongs_to_the_main_window(self):
        program, driver = self.start_page()
        bridge_call(driver, "runprogram", "calc.exe")  # refused, with a box
        _, box = toplevel_titled(program, "quorin: Risk of hacking!")
        self.assertEqual(box["parent"], 0)


class SeatWaylandTest(unittest.TestCase):
    """The program on weston nested in Xvfb: a seat with a keyboard and the clipboard."""

    def setUp(self):
        self.display = WaylandDisplay(nested=True)
        self.addCleanup(self.display.stop)
        self.copies = ProgramCopies("qwayland")
        self.addCleanup(self.copies.remove)

    def clipboard(self):
        """The clipboard's text as another program sees it (None: no text)."""
        result = subprocess.run([CLIPBOARD_TOOL, "get"], env=self.display.client_env(), capture_output=True,
                                text=True, timeout=HANG)
        return result.stdout if result.returncode == 0 else None

    def take_clipboard(self, text):
        owner = subprocess.Popen([CLIPBOARD_TOOL, "set", text], env=self.display.client_env(),
                                 stdout=subprocess.PIPE, text=True)
        self.addCleanup(owner.wait)
        self.addCleanup(owner.kill)
        self.assertEqual(owner.stdout.readline().strip(), "ready")
        wait_until(lambda: self.clipboard() == text, message="the user's text on the clipboard")

    def start(self, args, home=None):
        program = Program(self.display, args, binary=self.copies.binary, home=home, extra_env=PROTOCOL_LOG)
        self.addCleanup(program.stop)
        return program.start(automation=False)

    def answer_the_port_notice(self):
        """Runs "port" over the user's text: the port is on the clipboard while the
        notice is up, and the user's text again once it is answered."""
        self.take_clipboard("the user's text")
        program = self.start(["port"])
        self.wait_for_the_port_on_the_clipboard(program)
        self.display.key("Return")
        wait_until(lambda: self.clipboard() == "the user's text", message="the user's text back")
        return program

    def test_port_notice_holds_the_clipboard_and_gives_the_users_text_back(self):
        self.answer_the_port_notice()

    def wait_for_the_port_on_the_clipboard(self, program):
        """Waits for the notice and the port on the clipboard, then gives the notice the
        focus again (reading the clipboard took it): weston's window switcher, with
        the notice the only window shown."""
        port = wait_until(lambda: self.stored_port(program), message="the port stored")
        toplevel_titled(program, self.copies.name)  # the notice
        wait_until(lambda: self.clipboard() == str(port), message="the port on the clipboard")
        self.display.key("super+Tab")

    def stored_port(self, program):
        """The port start-up took, as the settings keep it (four bytes in Base64
        without its padding, under the name "/>")."""
        stored = program.setting("/>")
        if not stored:
            return None
        return int.from_bytes(base64.b64decode(stored + "=" * (-len(stored) % 4))[:4], "little", signed=True)

    def test_a_new_start_is_not_refused_while_the_users_text_is_kept(self):
        program = self.answer_the_port_notice()
        # No clipboard manager runs: the copy keeps serving the text, yet a new start
        # goes on (here it stores a value and ends).
        again = self.start(["setreg", "Color", "Red"], home=program.home)
        self.assertEqual(again.wait_exit(), 0)
        self.assertEqual(again.setting("Color"), "Red")
        self.assertEqual(program.wait_exit(), 0)  # the copy that kept the text made way

    def test_window_menu_by_F10_and_a_size_preset_keeps_its_size(self):
        program = self.start([])
        # The window is a header bar taller than the preset's client area.
        self.choose_a_preset(program, caption=range(1, 80))

    def choose_a_preset(self, program, caption):
        toplevel_titled(program, self.copies.name)
        wait_until(lambda: toplevels(program)[0]["geometry"], message="the window laid out")
        def open_menu():
            shown = program.stderr_text().count(".get_popup(")
            self.display.key("F10")
            wait_until(lambda: program.stderr_text().count(".get_popup(") > shown, message="the window menu")
        choose_second_size_preset(program, open_menu, key=self.display.key)
        # The window is as wide as the preset and its caption taller (never the preset
        # plus the shadow the window draws around it).
        def preset_size():
            geometry = toplevels(program)[0]["geometry"]
            return geometry and geometry[2] == 1024 and geometry[3] - 768 in caption
        wait_until(preset_size, message="the preset's size")


if __name__ == "__main__":
    unittest.main()
