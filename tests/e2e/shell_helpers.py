"""Helpers for the end-to-end tests of the shell's own windows: the switch window,
the settings window, the runtime prompt and the duplicate refusal.

Every copy of the program sees every other copy of the same file name on the
machine, so these tests run a copy of the program under a name of their own: the
single-instance guard and the switch "end" then act on this test's copies only,
whatever else runs beside it.
"""

import os
import re
import shutil
import tempfile
import time

from harness import BUILD_DIR, HANG, PROGRAM, DisplayTestCase, Program, program_key_path, wait_until

SHARED_KEY = "Software\\Quorin"
REFUSAL_TITLE = "⚠️ اجرای تکراری Duplicate execution error"
PROMPT_TITLE = "🌍 Checking Edge WebView Runtime"
SETTINGS_TITLE = "⚙️ Settings"


class ProgramCopies:
    """Copies of the program under one unique file name, in folders of their own."""

    def __init__(self, stem="qshell"):
        self.folder = tempfile.mkdtemp(prefix="quorin-copies-")
        self.name = f"{stem}{os.getpid()}x{time.monotonic_ns() % 100000}"
        self.binary = self.copy("a")

    def copy(self, subfolder, name=None):
        """The program copied into `subfolder` under `name` (the unique name by default)."""
        target = os.path.join(self.folder, subfolder)
        os.makedirs(target, exist_ok=True)
        path = os.path.join(target, name or self.name)
        if not os.path.exists(path):
            shutil.copy2(PROGRAM, path)
        return path

    def remove(self):
        shutil.rmtree(self.folder, ignore_errors=True)



class CopiesTestCase(DisplayTestCase):
    """Tests that run copies of the program under a name of their own (copy_stem and
    a unique tail), made afresh for each test and removed after it."""

    copy_stem = "qshell"

    def setUp(self):
        super().setUp()
        self.copies = ProgramCopies(self.copy_stem)
        self.addCleanup(self.copies.remove)

def prepare(test, display, binary, args=(), home=None):
    """A run of `binary` not yet started, which the test stops at its end."""
    program = Program(display, args, binary=binary, home=home)
    test.addCleanup(program.stop)
    return program


def start(test, display, binary, args=(), home=None, automation=False):
    """Starts a run of `binary` that the test stops at its end."""
    return prepare(test, display, binary, args, home).start(automation=automation)


def window_titled(program, title, timeout=HANG):
    """The program's visible window with this title (waits for it)."""
    def find():
        for window in program.windows():
            if program.window_title(window) == title:
                return window
        return None
    return wait_until(find, timeout, message=f"a window titled {title!r}")


def window_class(program, window):
    """[instance, class] of the window's WM_CLASS."""
    return re.findall(r'"([^"]*)"', program._x("xprop", "-id", str(window), "WM_CLASS"))


def press(program, window, *keys):
    """Keys pressed one after another in the window."""
    for key in keys:
        program.key(window, key)


def titles(program):
    return [program.window_title(window) for window in program.windows()]


def client_point(program, window, client_width, client_height, x, y):
    """Screen point of (x, y) in the window's client area. The X window holds the
    client area at the bottom, centred between equal side borders."""
    left, top, width, height = program.window_geometry(window)
    border = (width - client_width) // 2
    return left + border + x, top + height - border - client_height + y


def click_client(program, window, size, x, y):
    program.click(*client_point(program, window, size[0], size[1], x, y))


def command_line(pid):
    with open(f"/proc/{pid}/cmdline", "rb") as file:
        return [part.decode() for part in file.read().split(b"\0")[:-1]]


def choose_second_size_preset(program, open_menu, key=None):
    """Opens the window menu (open_menu) and picks its last entry "Set Window Size",
    there the second preset (1024 x 768), by keys. A menu opened in the program's
    first moments was seen to stay on screen without taking the keys: it is then
    closed and opened again."""
    key = key or (lambda keys: program._x("xdotool", "key", keys))
    def chosen():
        open_menu()
        for keys in ("Up", "Right", "Down", "Return"):
            key(keys)
        try:
            return wait_until(lambda: (program.setting("WindowWidth"), program.setting("WindowHeight"))
                              == ("1024", "768"), timeout=5)
        except TimeoutError:
            key("Escape")
            return False
    wait_until(chosen, message="the preset chosen from the window menu")
