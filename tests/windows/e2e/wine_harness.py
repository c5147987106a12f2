"""End-to-end harness for the Windows program: the real quorin.exe under Wine, on an
Xvfb display of its own with openbox, looked at and driven with xdotool, its
registry read with Wine's own `reg`.

Each test module gets a fresh Wine prefix (WinePrefix, made once per module); each
test a display of its own (tests/e2e/harness.Display). Wine has no WebView2 runtime,
so the program takes the real path of a machine without one: the runtime prompt,
then "WebView2 not run!". The prefix's browser is a recorder, so links that the
program opens are written to a file instead of starting a browser.

QUORIN_WINDOWS_BUILD_DIR names the Windows build folder (default: build-windows).
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))

from harness import HANG, Display, free_port, wait_until  # noqa: E402

BUILD_DIR = os.environ.get("QUORIN_WINDOWS_BUILD_DIR") or os.path.join(SOURCE_DIR, "build-windows")
PROGRAM = os.path.join(BUILD_DIR, "quorin.exe")
WINE = shutil.which("wine64", path="/usr/lib/wine:" + os.environ.get("PATH", "")) or "wine64"
WINESERVER = os.path.join(os.path.dirname(WINE), "wineserver")
PROGRAM_KEY = r"HKCU\SOFTWARE\Quorin\quorin"
SHARED_KEY = r"HKCU\SOFTWARE\Quorin"

__all__ = ["HANG", "Display", "WinePrefix", "WineProgram", "free_port", "wait_until"]


class WinePrefix:
    """A fresh Wine prefix in a temporary folder, with a browser that only records."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="quorin-wine-")
        self.path = os.path.join(self.folder, "prefix")
        self.opened = os.path.join(self.folder, "opened-addresses.txt")
        recorder = os.path.join(self.folder, "browser.sh")
        with open(recorder, "w") as file:
            file.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.opened}"\n')
        os.chmod(recorder, 0o755)
        self.run(["wineboot", "-i"], timeout=180)
        self.server(["-w"])
        self.reg(["add", r"HKCU\Software\Wine\WineBrowser", "/v", "Browsers", "/t", "REG_SZ", "/d", recorder, "/f"])

    def env(self, display=None):
        env = dict(os.environ)
        env.update(WINEPREFIX=self.path, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        if display is not None:
            env["DISPLAY"] = display.name
        else:
            env.pop("DISPLAY", None)
        return env

    def run(self, arguments, timeout=HANG, check=True):
        result = subprocess.run([WINE] + arguments, env=self.env(), capture_output=True, timeout=timeout)
        if check and result.returncode != 0:
            raise RuntimeError(f"wine {arguments[0]} failed ({result.returncode}): {result.stderr[-400:]!r}")
        return result.stdout.decode("utf-8", "replace").replace("\r\n", "\n")

    def server(self, arguments):
        subprocess.run([WINESERVER] + arguments, env=self.env(), capture_output=True, timeout=HANG)

    def reg(self, arguments, check=True):
        return self.run(["reg"] + arguments, check=check)

    def value(self, name, key=PROGRAM_KEY):
        """The text of a registry value, or None when it is missing."""
        out = self.run(["reg", "query", key, "/v", name], check=False)
        for line in out.splitlines():
            fields = line.strip().split(None, 2)
            if len(fields) >= 2 and fields[0].lower() == name.lower() and fields[1].startswith("REG_"):
                return fields[2] if len(fields) == 3 else ""
        return None

    def forget_settings(self):
        self.reg(["delete", SHARED_KEY, "/f"], check=False)

    def opened_addresses(self):
        try:
            with open(self.opened) as file:
                return file.read().split()
        except FileNotFoundError:
            return []

    def processes(self):
        """The ids of this prefix's running processes, its server among them, known by
        the prefix in their environment."""
        marker = f"WINEPREFIX={self.path}".encode() + b"\0"
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/environ", "rb") as file:
                    if marker in b"\0" + file.read():
                        found.append(int(entry))
            except OSError:
                pass  # ended meanwhile, or not ours to read
        return found

    def end_all(self):
        """Ends every program of the prefix (what a test left behind), also one that
        was only starting when asked: such a one reaches the server after it was told
        to end, or starts a new one, and would otherwise live on into the next test
        (where the single-instance guard refuses the program the test starts)."""
        deadline = time.monotonic() + HANG
        while True:
            self.server(["-k"])
            try:
                wait_until(lambda: not self.processes(), timeout=5, message="the prefix's processes ended")
                return
            except TimeoutError:
                if time.monotonic() > deadline:
                    raise

    def remove(self):
        self.end_all()
        shutil.rmtree(self.folder, ignore_errors=True)


class WineProgram:
    """quorin.exe (or a copy of it under another name) started under Wine.

    With `windows_exit_code`, the program is started through Wine's `start /wait`,
    which waits for it and exits with its Windows exit code: the code that a copy
    ended from outside (TerminateProcess) was given. Started directly, such a copy
    that ever had a second thread reports status 0 to its Linux parent, whatever its
    code. The process is then start.exe's, not the program's."""

    def __init__(self, prefix, display, args=(), name="quorin.exe", folder=None, program=PROGRAM,
                 loader=os.path.join(BUILD_DIR, "WebView2Loader.dll"), extra_env=None, windows_exit_code=False):
        self.prefix = prefix
        self.display = display
        self.folder = folder or os.path.join(prefix.folder, "program")
        os.makedirs(self.folder, exist_ok=True)
        self.path = os.path.join(self.folder, name)
        for source, target in ((program, self.path), (loader, os.path.join(self.folder, "WebView2Loader.dll"))):
            if not os.path.exists(target):
                shutil.copy2(source, target)
        self.args = list(args)
        self.extra_env = dict(extra_env or {})
        self.windows_exit_code = windows_exit_code
        self.process = None
        self.frames = {}  # window: (left, top) of its client area in its X window

    def start(self):
        env = self.prefix.env(self.display)
        env.update(self.extra_env)
        starter = ["start", "/wait", "/unix"] if self.windows_exit_code else []
        self.process = subprocess.Popen([WINE] + starter + [self.path] + self.args, env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=self.folder)
        return self

    def wait_exit(self, timeout=HANG):
        self.process.wait(timeout=timeout)
        return self.process.returncode

    def running(self):
        return self.process is not None and self.process.poll() is None

    # Windows of the display, found by their title.
    def xdotool(self, *arguments, check=True):
        result = subprocess.run(["xdotool"] + [str(a) for a in arguments], env=self.display.env(),
                                capture_output=True, text=True, timeout=HANG)
        if check and result.returncode != 0:
            raise RuntimeError(f"xdotool {arguments[0]} failed: {result.stderr.strip()}")
        return result.stdout

    def windows(self):
        """{window id: title} of the visible windows."""
        out = self.xdotool("search", "--onlyvisible", "--name", ".", check=False)
        found = {}
        for line in out.split():
            title = self.xdotool("getwindowname", line, check=False).strip()
            if title and title != "Default IME":
                found[int(line)] = title
        return found

    def window(self, title, timeout=HANG):
        """The id of the visible window whose title matches the pattern `title`."""
        def find():
            for window, text in self.windows().items():
                if re.search(title, text):
                    return window
            return None
        return wait_until(find, timeout=timeout, message=f"a window titled {title!r}")

    def geometry(self, window):
        """(x, y, width, height) of a window's X window: its client area under Wine."""
        out = self.xdotool("getwindowgeometry", "--shell", window)
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def client_size(self, window, expected):
        """The client size of a window that should have the client size `expected`:
        Wine draws the frame of some windows itself (then the X window holds it: equal
        borders left, right and below, the caption above) and lets the window manager
        draw the others (then the X window is the client area)."""
        width, height = self.geometry(window)[2:]
        border = (width - expected[0]) // 2
        caption = height - expected[1] - border
        if 0 <= border <= 8 and width - 2 * border == expected[0] and 0 <= caption <= 40:
            self.frames[window] = (border, caption)
            return expected
        return width, height

    def activate(self, window, timeout=10):
        """Makes `window` the active window; whether it became so in `timeout` s. Keys
        and clicks sent before then would reach whichever window had the focus (another
        copy's box). A window under a modal box of its own never becomes active."""
        def active():
            self.xdotool("windowactivate", "--sync", window, check=False)
            return self.xdotool("getactivewindow", check=False).strip() == str(window)
        try:
            return wait_until(active, timeout=timeout, interval=0.1, message=f"window {window} active")
        except TimeoutError:
            return False

    def click(self, window, x, y):
        """A left click at client coordinates of a window (client_size tells the frame)."""
        left, top = self.frames.get(window, (0, 0))
        self.require_active(window)
        self.xdotool("mousemove", "--window", window, x + left, y + top)
        time.sleep(0.2)
        self.xdotool("click", "1")

    def require_active(self, window):
        if not self.activate(window):
            raise RuntimeError(f"window {window} ({self.windows().get(window)!r}) did not become active")

    def key(self, window, *keys):
        self.require_active(window)
        self.xdotool("key", "--clearmodifiers", *keys)

    def close(self, window):
        """The close box, through the window manager. A window that has only just
        appeared may not take keys yet; the keys go again while it is still up."""
        for _ in range(3):
            self.key(window, "alt+F4")
            try:
                wait_until(lambda: window not in self.windows(), timeout=5, message="the window closed")
                return
            except TimeoutError:
                pass

    def screenshot(self, window, path):
        """A picture of a window with the frame the window manager drew around it."""
        env = self.display.env()
        info = subprocess.run(["xwininfo", "-id", str(window)], env=env, capture_output=True, text=True).stdout
        x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
        y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
        width = int(re.search(r"Width:\s+(\d+)", info).group(1))
        height = int(re.search(r"Height:\s+(\d+)", info).group(1))
        extents = subprocess.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"], env=env, capture_output=True,
                                 text=True).stdout
        left, right, top, bottom = (int(n) for n in re.findall(r"\d+", extents.partition("=")[2])[:4] or (0, 0, 0, 0))
        self.display.screenshot(path, region=(max(0, x - left), max(0, y - top), width + left + right,
                                              height + top + bottom))
