"""End-to-end harness: the real program under Xvfb, driven through WebKitWebDriver.

Python 3 standard library only. Each test gets its own X display (Xvfb started
with -displayfd, so parallel tests never collide) with openbox as the window
manager, a private XDG_CONFIG_HOME / XDG_DATA_HOME / XDG_CACHE_HOME, and the
program started with --automation and WEBKIT_INSPECTOR_SERVER; WebKitWebDriver
then attaches to it ("targetAddress"), so the program stays our own child and its
exit code can be read.

Typical use in a test module tests/e2e/test_<name>.py (ctest runs each such file
as one test, label e2e; QUORIN_BUILD_DIR names the build folder):

    import unittest
    from harness import Display, Program, WebDriver, wait_until

    class MainWindowTest(unittest.TestCase):
        def setUp(self):
            self.display = Display()                     # Xvfb + openbox
            self.addCleanup(self.display.stop)

        def test_title(self):
            program = Program(self.display, args=["logodelay", "500"])
            self.addCleanup(program.stop)
            program.write_settings({"APPLICATIONTITLE": "Shop"})   # before start
            program.start()
            driver = WebDriver(program)                  # opens the session
            self.addCleanup(driver.stop)
            wait_until(lambda: driver.execute("return document.readyState") == "complete")
            window = program.main_window()               # X window id (waits for it)
            self.assertEqual(program.window_title(window), "Shop")
            self.assertIn("maximized", program.window_state(window))
            self.assertEqual(program.setting("WindowZoom"), "100")
            driver.stop()                                # DELETE session: the program ends
            self.assertEqual(program.wait_exit(), 0)

Program(display, args, home=..., extra_env=..., concurrency=True) keeps its folders
(a variable given as None in extra_env is left unset)
in a temporary folder of its own unless `home` is passed (pass program.home to a
second Program to start again on the same settings). The switch "concurrency" is
added after `args` so parallel tests do not refuse each other; pass
concurrency=False to test the single-instance guard. program.start(automation=False)
starts it without WebDriver. Useful calls:
  program.pid, program.wait_exit(timeout), program.interrupt() (SIGINT),
  program.stdout_text(), program.stderr_text(),
  program.main_window(), program.windows(), program.window_title(w),
  program.window_geometry(w) -> (x, y, width, height) of the X window,
  program.window_state(w) -> set like {"maximized", "hidden", "above", "fullscreen"},
  program.close_window(w) (the close box, through the window manager),
  program.key(w, "alt+space"), program.click(x, y),
  program.setting(name) / program.settings() / program.write_settings({...}),
  program.other_copies() (pids of further copies started by the program).
  driver.execute(script, *args), driver.execute_async(script, *args) (the last
  argument is the callback), driver.navigate(url), driver.title(), driver.url(),
  driver.screenshot() -> PNG bytes (the whole window; crop, see design notes),
  driver.screenshot_file(path), driver.stop().
Under Wayland: WaylandDisplay() is a headless weston of the test's own (no seat),
WaylandDisplay(nested=True) a weston nested in an Xvfb of its own, whose keyboard
display.key(keys) drives (weston's Super+Tab gives the focus to a window again);
Program(display, ...) then starts
the program with WAYLAND_DISPLAY and GDK_BACKEND=wayland and no DISPLAY (the X
display of Display() strips WAYLAND_DISPLAY). display.screenshot(path) asks weston
for a picture; pixel(path, x, y) reads one of its pixels.
PageServer({"/page.html": html, ...}) serves fixed pages on a loopback port of its
own (another origin than the program's); .origin, .stop().
"""

import base64
import http.server
import json
import os
import random
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
BUILD_DIR = os.environ.get("QUORIN_BUILD_DIR") or os.path.join(SOURCE_DIR, "build")
PROGRAM = os.path.join(BUILD_DIR, "quorin")
PROBE = os.path.join(BUILD_DIR, "tests", "platform_probe")
REG_TOOL = os.path.join(BUILD_DIR, "tools", "quorin-reg")

# A generous bound that only detects a hang.
HANG = 60.0

OPENBOX_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
  <keyboard><keybind key="A-F4"><action name="Close"/></keybind></keyboard>
  <mouse></mouse>
</openbox_config>
"""

# openbox's configuration as the package installs it: it takes Alt+Space for its own
# window menu, as most desktops do.
STOCK_OPENBOX_CONFIG = "/etc/xdg/openbox/rc.xml"


def wait_until(condition, timeout=HANG, interval=0.05, message="condition"):
    """Calls `condition` until it returns something true; returns that value."""
    deadline = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < deadline:
        try:
            value = condition()
            if value:
                return value
        except Exception as error:  # noqa: BLE001 - retried until the deadline
            last_error = error
        time.sleep(interval)
    raise TimeoutError(f"{message} not met in {timeout} s (last error: {last_error!r})")


def _ephemeral_ports():
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as file:
            low, high = (int(field) for field in file.read().split())
            return low, high
    except (OSError, ValueError):
        return 32768, 60999


def free_port():
    """A loopback port for another program to listen on: free now, and below the range
    that the system hands out for outgoing connections, so that only a listener that
    chose the same port by chance can take it before the program does (callers that
    can see the program fail to listen try another one)."""
    low, _ = _ephemeral_ports()
    for _ in range(200):
        port = random.randint(10000, max(10001, low - 1))
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
            try:
                probe.bind(("127.0.0.1", port))
            except OSError:
                continue
            return port
    raise RuntimeError("no free loopback port")


def _run(command, env, timeout=HANG, check=True):
    result = subprocess.run(command, env=env, capture_output=True, text=True, timeout=timeout)
    if check and result.returncode != 0:
        raise RuntimeError(f"{command[0]} failed ({result.returncode}): {result.stderr.strip()}")
    return result.stdout


class PageServer:
    """A loopback HTTP server of a few fixed pages."""

    def __init__(self, pages):
        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = pages.get(self.path.split("?")[0])
                if body is None:
                    self.send_error(404)
                    return
                data = body.encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.origin = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class Display:
    """An Xvfb display of its own with openbox managing its windows."""

    def __init__(self, width=1920, height=1080, window_manager=True, openbox_config=None):
        """openbox_config: the path of an openbox configuration to use instead of the
        harness's own (STOCK_OPENBOX_CONFIG: as installed, with its Alt+Space menu)."""
        self.openbox_config = openbox_config
        self.folder = tempfile.mkdtemp(prefix="quorin-display-")
        reader, writer = os.pipe()
        with open(os.path.join(self.folder, "xvfb.log"), "w") as log:
            self.xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(writer), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp",
                 "-noreset"],
                pass_fds=(writer,), stdout=subprocess.DEVNULL, stderr=log)
        os.close(writer)
        number = b""
        deadline = time.monotonic() + HANG
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline or self.xvfb.poll() is not None:
                self.stop()
                raise RuntimeError("Xvfb did not start")
            ready, _, _ = select.select([reader], [], [], 1.0)
            if ready:
                chunk = os.read(reader, 16)
                if not chunk:
                    break
                number += chunk
        os.close(reader)
        self.name = ":" + number.decode().strip()
        self.openbox = None
        if window_manager:
            self._start_openbox()

    def env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.name
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def _start_openbox(self):
        config = self.openbox_config or os.path.join(self.folder, "openbox.xml")
        if not self.openbox_config:
            with open(config, "w") as file:
                file.write(OPENBOX_CONFIG)
        env = self.env()
        env["XDG_CONFIG_HOME"] = os.path.join(self.folder, "config")
        with open(os.path.join(self.folder, "openbox.log"), "w") as log:
            self.openbox = subprocess.Popen(["openbox", "--config-file", config], env=env,
                                            stdout=subprocess.DEVNULL, stderr=log)
        wait_until(lambda: "window id" in _run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], self.env(),
                                               check=False), message="openbox running")

    def screenshot(self, path, region=None):
        """The screen as it shows now, as a PNG file; region (x, y, width, height)
        crops it. The one way the tests take a picture of the screen."""
        time.sleep(0.3)  # let the last frame reach the screen
        command = ["import", "-window", "root"]
        if region:
            x, y, width, height = region
            command += ["-crop", f"{width}x{height}+{x}+{y}", "+repage"]
        subprocess.run(command + [path], env=self.env(), check=True, timeout=HANG)

    def stop(self):
        for process in (self.openbox, self.xvfb):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


class WaylandDisplay:
    """A weston compositor of its own, the program's display under Wayland: the
    program gets WAYLAND_DISPLAY (the socket's full path) and GDK_BACKEND=wayland, and
    no DISPLAY. Headless weston (nested=False) has no seat: no keyboard, pointer or
    clipboard. nested=True runs weston's X11 backend in an Xvfb of its own instead,
    which gives it a seat whose keyboard key() drives through that X window (xdotool's
    pointer moves did not reach weston's pointer here: a click landed on the panel's
    terminal launcher, so the tests use keys only); the program still sees only Wayland. Weston runs with --debug so that screenshot()
    can ask it for a picture."""

    def __init__(self, width=1600, height=900, nested=False):
        self.width, self.height = width, height
        self.folder = tempfile.mkdtemp(prefix="quorin-wayland-")
        self.runtime = os.path.join(self.folder, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.socket_name = f"wl-{os.getpid()}-{time.monotonic_ns() % 1000000}"
        self.socket = os.path.join(self.runtime, self.socket_name)
        self.x = Display(width, height, window_manager=False) if nested else None
        env = dict(os.environ)
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("DISPLAY", None)
        env["XDG_RUNTIME_DIR"] = self.runtime
        backend = ["--backend=headless-backend.so"]
        if nested:
            env["DISPLAY"] = self.x.name
            backend = ["--backend=x11-backend.so"]
        command = ["weston", *backend, "--use-pixman", f"--width={width}", f"--height={height}",
                   f"--socket={self.socket_name}", "--idle-time=0", "--debug"]
        with open(os.path.join(self.folder, "weston.log"), "w") as log:
            self.weston = subprocess.Popen(command, env=env, stdout=log, stderr=subprocess.STDOUT)
        try:
            wait_until(lambda: os.path.exists(self.socket) or self.weston.poll() is not None, message="weston started")
            if self.weston.poll() is not None:
                raise RuntimeError(f"weston did not start: {self.log_text()[-2000:]}")
            if nested:
                self.x_window = wait_until(lambda: _run(["xdotool", "search", "--classname", "weston"], self.x.env(),
                                                        check=False).split(), message="weston's X window")[0]
        except Exception:
            self.stop()
            raise

    def log_text(self):
        with open(os.path.join(self.folder, "weston.log"), errors="replace") as file:
            return file.read()

    def env(self):
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env["WAYLAND_DISPLAY"] = self.socket
        env["GDK_BACKEND"] = "wayland"
        return env

    def client_env(self):
        """The environment of a Wayland client of ours (weston-screenshooter, tools)."""
        env = self.env()
        env["XDG_RUNTIME_DIR"] = self.runtime
        return env

    def screenshot(self, path):
        """The whole output as weston shows it now, as a PNG file."""
        time.sleep(0.3)  # let the last frame reach the output
        folder = tempfile.mkdtemp(dir=self.folder)
        subprocess.run(["weston-screenshooter"], env=self.client_env(), cwd=folder, check=True, timeout=HANG,
                       capture_output=True)
        shot = wait_until(lambda: [name for name in os.listdir(folder) if name.endswith(".png")],
                          message="the screenshot written")[0]
        shutil.move(os.path.join(folder, shot), path)
        shutil.rmtree(folder, ignore_errors=True)

    def key(self, keys):
        """Keys typed on the seat's keyboard (nested only), to the surface weston focused."""
        self._x("windowfocus", "--sync", str(self.x_window))
        self._x("key", "--clearmodifiers", keys)

    def _x(self, *arguments):
        return _run(["xdotool", *arguments], self.x.env())

    def stop(self):
        if self.weston.poll() is None:
            self.weston.terminate()
            try:
                self.weston.wait(10)
            except subprocess.TimeoutExpired:
                self.weston.kill()
                self.weston.wait()
        if self.x:
            self.x.stop()
        shutil.rmtree(self.folder, ignore_errors=True)


def pixel(png_path, x, y):
    """(red, green, blue) of one pixel of a PNG file."""
    output = subprocess.run(["convert", png_path, "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"],
                            capture_output=True, text=True, check=True, timeout=HANG).stdout
    values = output.splitlines()[-1].split("(", 1)[1].split(")", 1)[0].split(",")
    return tuple(int(float(value)) for value in values[:3])


class Program:
    """One run of the program (or of another binary) on a display."""

    def __init__(self, display, args=(), binary=PROGRAM, home=None, extra_env=None, concurrency=True):
        self.display = display
        # Tests run in parallel, and every copy of the program sees the others: the
        # switch "concurrency" (last, so "/?" and "end" stay first) lets them be.
        self.args = list(args) + (["concurrency"] if concurrency and binary == PROGRAM else [])
        self.binary = binary
        self.own_home = home is None
        self.home = home or tempfile.mkdtemp(prefix="quorin-home-")
        self.extra_env = dict(extra_env or {})
        self.process = None
        self.launched_pid = None  # set when WebKitWebDriver started the program
        self.inspector_port = None
        self.log_prefix = os.path.join(self.home, f"run-{time.monotonic_ns()}")

    # Folders and environment -------------------------------------------------
    @property
    def config_home(self):
        return os.path.join(self.home, "config")

    def env(self):
        env = self.display.env()
        env["HOME"] = self.home
        env["XDG_CONFIG_HOME"] = self.config_home
        env["XDG_DATA_HOME"] = os.path.join(self.home, "data")
        env["XDG_CACHE_HOME"] = os.path.join(self.home, "cache")
        env["XDG_RUNTIME_DIR"] = os.path.join(self.home, "runtime")
        env.pop("WEBKIT_INSPECTOR_SERVER", None)
        for name, value in self.extra_env.items():  # None leaves the variable unset
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        return env

    def start(self, automation=True):
        for name in ("config", "data", "cache", "runtime"):
            os.makedirs(os.path.join(self.home, name), mode=0o700, exist_ok=True)
        env = self.env()
        command = [self.binary]
        if automation:
            self.inspector_port = free_port()
            env["WEBKIT_INSPECTOR_SERVER"] = f"127.0.0.1:{self.inspector_port}"
            command.append("--automation")
        command += self.args
        self.stdout_path = self.log_prefix + ".out"
        self.stderr_path = self.log_prefix + ".err"
        with open(self.stdout_path, "w") as stdout, open(self.stderr_path, "w") as stderr:
            self.process = subprocess.Popen(command, env=env, stdout=stdout, stderr=stderr, cwd=self.home)
        return self

    @property
    def pid(self):
        return self.process.pid if self.process else self.launched_pid

    def running(self):
        if self.process is not None:
            return self.process.poll() is None
        return self.launched_pid is not None and _alive(self.launched_pid)

    def wait_exit(self, timeout=HANG):
        """The exit code (negative: the signal that ended it); None for a program
        that WebKitWebDriver started (it is not our child), once it has gone."""
        if self.process is None:
            wait_until(lambda: not self.running(), timeout, message="the program ended")
            return None
        return self.process.wait(timeout)

    def interrupt(self):
        os.kill(self.pid, signal.SIGINT)

    def stdout_text(self):
        with open(self.stdout_path, errors="replace") as file:
            return file.read()

    def stderr_text(self):
        with open(self.stderr_path, errors="replace") as file:
            return file.read()

    def other_copies(self):
        """Processes of the same binary started from this run's home (a restart's copy)."""
        found = []
        target = os.path.realpath(self.binary)
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == self.pid:
                continue
            try:
                if os.path.realpath(f"/proc/{entry}/exe") != target:
                    continue
                with open(f"/proc/{entry}/environ", "rb") as file:
                    environment = file.read().split(b"\0")
            except OSError:
                continue
            if f"XDG_CONFIG_HOME={self.config_home}".encode() in environment:
                found.append(int(entry))
        return found

    def stop(self):
        """Ends the program and any copy it started; removes its home unless given."""
        self.end()
        if self.own_home:
            shutil.rmtree(self.home, ignore_errors=True)

    def end(self):
        """Ends the program and any copy it started; the home stays for a next start."""
        if self.launched_pid and self.running():
            os.kill(self.launched_pid, signal.SIGKILL)
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        for pid in self.other_copies():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    # Windows, through X tools ------------------------------------------------
    def _x(self, *command, check=True):
        return _run(list(command), self.display.env(), check=check)

    def windows(self, visible_only=True):
        command = ["xdotool", "search", "--pid", str(self.pid)]
        if visible_only:
            command.insert(2, "--onlyvisible")
        # A window that goes away during the search (another program's box, say)
        # makes xdotool fail with an X error and a partial list: search again.
        for _ in range(20):
            result = subprocess.run(command, env=self.display.env(), capture_output=True, text=True, timeout=HANG)
            if "error" not in result.stderr.lower():
                break
            time.sleep(0.05)
        return [int(line) for line in result.stdout.split()]

    def main_window(self, timeout=HANG):
        """The program's largest visible top-level window."""
        def largest():
            found = self.windows()
            if not found:
                return None
            return max(found, key=lambda w: self.window_geometry(w)[2] * self.window_geometry(w)[3])
        return wait_until(largest, timeout, message="a window of the program")

    def window_title(self, window):
        output = self._x("xprop", "-id", str(window), "_NET_WM_NAME")
        if "=" not in output:
            return ""
        return json.loads(output.split("=", 1)[1].strip())

    def window_geometry(self, window):
        """(x, y, width, height) of the X window (the frame included when it is drawn by the program)."""
        output = self._x("xwininfo", "-id", str(window))
        values = {}
        for line in output.splitlines():
            if ":" in line:
                key, _, value = line.strip().partition(":")
                values[key.strip()] = value.strip()
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))

    def window_state(self, window):
        output = self._x("xprop", "-id", str(window), "_NET_WM_STATE", check=False)
        states = set()
        for atom in output.split("=", 1)[-1].replace(",", " ").split():
            if atom.startswith("_NET_WM_STATE_"):
                name = atom[len("_NET_WM_STATE_"):].lower()
                states.add("maximized" if name.startswith("maximized") else name)
        return states

    def screenshot_window(self, window, path):
        """The window as the screen shows it, its frame included."""
        left, top, width, height = self.window_geometry(window)
        extents = self._x("xprop", "-id", str(window), "_NET_FRAME_EXTENTS", check=False)
        frame = [0, 0, 0, 0]
        if "=" in extents:
            frame = [int(part) for part in extents.split("=", 1)[1].split(",")]
        self.display.screenshot(path, (left - frame[0], top - frame[2], width + frame[0] + frame[1],
                                       height + frame[2] + frame[3]))

    def close_window(self, window):
        """The close box: openbox sends the window its close request (WM_DELETE_WINDOW)."""
        self.key(window, "alt+F4")

    def key(self, window, keys):
        self._x("xdotool", "windowactivate", "--sync", str(window), check=False)
        self._x("xdotool", "key", "--clearmodifiers", keys)

    def open_window_menu(self, window):
        """Alt+Space in the window; returns once the window menu is on the screen."""
        before = set(self.windows())
        self.key(window, "alt+space")
        return wait_until(lambda: [w for w in self.windows() if w not in before], message="the window menu shown")[0]

    def click(self, x, y):
        self._x("xdotool", "mousemove", "--sync", str(x), str(y), "click", "1")

    # Settings, read and written only through the store's own tool, quorin-reg ----
    def settings(self, key_path=None):
        """{name: text} of the values under the program's key (or `key_path`), in the
        order they were made; {} when the key does not exist."""
        key = "HKEY_CURRENT_USER\\" + (key_path or program_key_path(self.binary))
        return json.loads(_run([REG_TOOL, "query", key, "/json"], self.env()))

    def setting(self, name, key_path=None):
        values = self.settings(key_path)
        for stored, value in values.items():
            if stored.lower() == name.lower():
                return value
        return None

    def write_settings(self, values, key_path=None):
        """Stores text values (REG_SZ) under the program's key (or `key_path`) with
        the store's own tool, quorin-reg, before or while the program runs."""
        key = "HKEY_CURRENT_USER\\" + (key_path or program_key_path(self.binary))
        os.makedirs(self.config_home, mode=0o700, exist_ok=True)
        for name, value in values.items():
            naming = ["/v", name] if name else ["/ve"]  # "": the key's unnamed default value
            _run([REG_TOOL, "add", key, *naming, "/t", "REG_SZ", "/d", value], self.env())


def _alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as file:
            return file.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except OSError:
        return False


def _children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as file:
                    if int(file.read().rsplit(")", 1)[1].split()[1]) == pid:
                        found.append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    return found


def program_key_path(binary):
    name = os.path.basename(binary)
    return "SOFTWARE\\Quorin\\" + (name.rsplit(".", 1)[0] if "." in name[1:] else name)


class WebDriverError(RuntimeError):
    pass


class WebDriver:
    """WebKitWebDriver attached to a program started with automation; one session."""

    def __init__(self, program, capabilities=None, launch=False):
        """Attaches to the running `program`; with launch=True, WebKitWebDriver itself
        starts it (not yet started) as the session's browser, as a user's driver
        would: ending the session then ends the program."""
        self.program = program
        self.log_path = program.log_prefix + ".webdriver.log"
        env = program.env()
        if launch:
            for name in ("config", "data", "cache", "runtime"):
                os.makedirs(os.path.join(program.home, name), mode=0o700, exist_ok=True)
        self.session = None
        # A driver that could not listen on its port ends: then another port.
        for _ in range(10):
            self.port = free_port()
            self.process = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], env=env, cwd=program.home,
                                            stdout=open(self.log_path, "w"), stderr=subprocess.STDOUT)
            state = wait_until(lambda: "ready" if self._ready() else "ended" if self.process.poll() is not None else None,
                               message="WebKitWebDriver listening")
            if state == "ready":
                break
        else:
            raise WebDriverError("WebKitWebDriver found no port to listen on")
        if launch:
            options = {"binary": program.binary, "args": ["--automation"] + program.args}
        else:
            options = {"targetAddress": f"127.0.0.1:{program.inspector_port}"}
        always = {"webkitgtk:browserOptions": options}
        always.update(capabilities or {})
        # The session opens once the program has made its web view; a wrong set-up
        # would hang here, hence the time-out on every request.
        answer = wait_until(lambda: self._open_session(always, launch), message="WebDriver session")
        self.session = answer["sessionId"]
        if launch:
            program.launched_pid = wait_until(lambda: _children(self.process.pid), message="launched program")[0]

    def _ready(self):
        try:
            return self._request("GET", "/status", timeout=2)["ready"]
        except (OSError, WebDriverError):
            return False

    def _open_session(self, always, launch):
        if not launch and not self.program.running():
            raise WebDriverError("the program ended before the session opened")
        try:
            return self._request("POST", "/session", {"capabilities": {"alwaysMatch": always}}, timeout=30)
        except WebDriverError as error:
            if "session not created" in str(error):
                return None
            raise

    def _request(self, method, path, body=None, timeout=HANG):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return json.loads(response.read() or b"{}").get("value")
        except urllib.error.HTTPError as error:
            detail = error.read().decode(errors="replace")
            raise WebDriverError(f"{method} {path}: {error.code} {detail}") from None

    def _session_request(self, method, path, body=None, timeout=HANG):
        return self._request(method, f"/session/{self.session}{path}", body, timeout)

    def execute(self, script, *args):
        return self._session_request("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        return self._session_request("POST", "/execute/async", {"script": script, "args": list(args)})

    def find(self, selector):
        """The WebDriver reference of the first element matching a CSS selector."""
        element = self._session_request("POST", "/element", {"using": "css selector", "value": selector})
        return next(iter(element.values()))

    def click(self, selector):
        """A real click (a user gesture) on the element's centre."""
        return self._session_request("POST", f"/element/{self.find(selector)}/click", {})

    def navigate(self, url):
        return self._session_request("POST", "/url", {"url": url})

    def back(self):
        """The history's step back, as the browser's Back: answers once it has loaded."""
        return self._session_request("POST", "/back", {})

    def url(self):
        return self._session_request("GET", "/url")

    def title(self):
        return self._session_request("GET", "/title")

    def screenshot(self):
        """PNG bytes of the whole view (element screenshots come back black)."""
        self.execute_async("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(done));")
        return base64.b64decode(self._session_request("GET", "/screenshot"))

    def screenshot_file(self, path):
        with open(path, "wb") as file:
            file.write(self.screenshot())

    def stop(self):
        """Ends the session (the program then ends by itself) and the driver."""
        if self.session:
            try:
                self._session_request("DELETE", "", timeout=20)
            except (OSError, WebDriverError):
                pass
            self.session = None
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class DisplayTestCase(unittest.TestCase):
    """Tests of one class that share one display and start the program on it."""

    @classmethod
    def make_display(cls):
        """The class's display; a class that runs elsewhere (WaylandDisplay) says so here."""
        return Display()

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.display = cls.make_display()

    @classmethod
    def tearDownClass(cls):
        cls.display.stop()
        super().tearDownClass()

    def start_page(self, args=(), home=None, settings=None, extra_env=None):
        """Starts the program with `settings` stored first, attaches WebDriver and waits
        until the page has started; both are stopped at the test's end. (program, driver)"""
        program = Program(self.display, args, home=home, extra_env=extra_env)
        self.addCleanup(program.stop)
        if settings:
            program.write_settings(settings)
        program.start()
        driver = WebDriver(program)
        self.addCleanup(driver.stop)
        wait_until(lambda: driver.execute("return document.body && document.body.dataset.ready === '1'"),
                   message="the page started")
        return program, driver


def bridge_call(driver, *words):
    """Calls the bound function as the page does: the JSON text of the words."""
    driver.execute("corvaneCallbackProcedurePointer(JSON.stringify(arguments[0]));", list(words))


# The shell's own windows beside the main window -------------------------------------
def other_window(program, main_window):
    """A window of the program beside its main window (a box or a dialog); waits for it."""
    return wait_until(lambda: [w for w in program.windows() if w != main_window],
                      message="a window beside the main window")[0]


def answer_save_dialog(program, main_window, path):
    """Types the full path into the save dialog's name field and presses Enter."""
    dialog = other_window(program, main_window)
    program.key(dialog, "ctrl+a")
    program._x("xdotool", "type", "--delay", "15", path)
    program.key(dialog, "Return")
    # When the file exists, the name field may offer it in a completion list, which
    # takes the first Enter as a user's would; the second one saves.
    try:
        wait_until(lambda: dialog not in program.windows(), timeout=5, message="the save dialog closed")
    except TimeoutError:
        program.key(dialog, "Return")
    wait_until(lambda: dialog not in program.windows(), message="the save dialog closed")


GATEWAY_PROGRAM = os.path.join(BUILD_DIR, "tests", "quorin_tls_gateway")
ROUTED_PROGRAM = os.path.join(BUILD_DIR, "tests", "quorin_gateway_routed")


class TlsGateway:
    """The one test gateway (tests/support/tls_gateway_program.cpp): HTTPS on a loopback port
    with the certificate the test authority signs for the gateway's names. It speaks
    the gateway's API (/v1/messages, /v1/messages/status; `api_key` is the only key it
    takes) and the test paths of tests/support/proxy_tls_server.h (/delay/<ms>, /held/<text>,
    /echo, ...). The program quorin_gateway_routed reaches it with
    extra_env=gateway.env()."""

    def __init__(self, api_key=""):
        command = [GATEWAY_PROGRAM] + (["--api-key", api_key] if api_key else [])
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        encoding="utf-8", errors="replace")
        self.lock = threading.Lock()
        first = self.process.stdout.readline().split()
        if len(first) != 2 or first[0] != "port":
            self.process.kill()
            raise RuntimeError(f"the test gateway did not start: {first}")
        self.port = int(first[1])

    def env(self):
        return {"QUORIN_TEST_GATEWAY_PORT": str(self.port)}

    def _ask(self, command):
        with self.lock:
            self.process.stdin.write(command + "\n")
            self.process.stdin.flush()
            return self.process.stdout.readline().strip()

    def use_certificate(self, name):
        """New connections get <name>.pem of the test certificates ("gateway", "wrong-name")."""
        if self._ask(f"certificate {name}") != "ok":
            raise RuntimeError(f"the test gateway has no certificate {name}")

    def seen(self):
        """The requests so far: [{method, path, headers, body}]."""
        return json.loads(self._ask("requests"))

    @property
    def connections(self):
        return int(self._ask("connections"))

    def release(self):
        """Answers the held requests (/held/<text>), now and later."""
        self._ask("release")

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
