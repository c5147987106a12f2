"""The Windows program with a real engine behind its web view: quorin.exe (a test
copy, from the build's real-engine folder) under Wine loads the stand-in
WebView2Loader.dll beside it, whose web view is the host's Chromium, run by
tests/windows/real_engine/driver.mjs and reached over loopback. Every call of the
program still goes through its own web view layer (platform/win32).

The test drives the page through the driver's control connection (PageControl, with
the calls of the Linux tests' WebDriver: execute, execute_async, click, url), and the
program's windows and boxes with xdotool (wine_harness).
"""

import json
import os
import shutil
import socket
import subprocess
import tempfile
import unittest

from wine_harness import BUILD_DIR, HANG, SOURCE_DIR, Display, WinePrefix, WineProgram, wait_until

DRIVER = os.path.join(SOURCE_DIR, "tests", "windows", "real_engine", "driver.mjs")
ENGINE_DIR = os.path.join(BUILD_DIR, "real-engine")
PROGRAM = os.path.join(ENGINE_DIR, "quorin.exe")
ROUTED_PROGRAM = os.path.join(ENGINE_DIR, "quorin_gateway_routed.exe")
LOADER = os.path.join(ENGINE_DIR, "WebView2Loader.dll")


class EngineError(RuntimeError):
    """What the driver answered instead of a value."""


class PageControl:
    """The page of the newest web view, through the driver's control connection."""

    def __init__(self, port):
        self.connection = socket.create_connection(("127.0.0.1", port), timeout=HANG)
        self.reader = self.connection.makefile("r", encoding="utf-8")
        self.next_id = 0
        self._send({"role": "control"})

    def _send(self, message):
        self.connection.sendall((json.dumps(message) + "\n").encode("utf-8"))

    def request(self, op, **fields):
        self.next_id += 1
        self._send({"id": self.next_id, "op": op, **fields})
        # A request given up on (a time-out) may still be answered: its answer is passed over.
        while True:
            answer = json.loads(self.reader.readline())
            if answer.get("reply") == self.next_id:
                break
        if "error" in answer:
            raise EngineError(answer["error"])
        return answer.get("value")

    def execute(self, script, *args):
        return self.request("evaluate", script=script, args=list(args))

    def execute_async(self, script, *args):
        return self.request("evaluateAsync", script=script, args=list(args))

    def click(self, selector):
        return self.request("click", selector=selector)

    def url(self):
        return self.request("url")

    def events(self):
        """Every event the engine reported to the program, oldest first."""
        return self.request("events")

    def engines(self):
        return self.request("engines")

    def close(self):
        self.reader.close()
        self.connection.close()


class EngineDriver:
    """driver.mjs on a free port of 127.0.0.1, with its log in a temporary folder."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="quorin-driver-")
        port_file = os.path.join(self.folder, "port")
        self.log = open(os.path.join(self.folder, "driver.log"), "wb")
        self.process = subprocess.Popen(["node", DRIVER, "--port-file", port_file], stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=subprocess.STDOUT)

        def port():
            if self.process.poll() is not None:
                raise RuntimeError(f"the driver ended: {self.log_text()[-400:]}")
            try:
                with open(port_file) as file:
                    return int(file.read().strip() or 0) or None
            except FileNotFoundError:
                return None
        self.port = wait_until(port, message="the driver listening")
        self.control = PageControl(self.port)

    def env(self):
        return {"QUORIN_REAL_ENGINE_PORT": str(self.port)}

    def log_text(self):
        with open(os.path.join(self.folder, "driver.log"), "rb") as file:
            return file.read().decode("utf-8", "replace")

    def stop(self):
        self.control.close()
        if self.process.poll() is not None:
            print(f"the driver ended early ({self.process.returncode}):\n{self.log_text()[-3000:]}")
        self.process.terminate()
        try:
            self.process.wait(timeout=HANG)
        except subprocess.TimeoutExpired:
            self.process.kill()
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def user_folder(prefix, *levels):
    """A folder of the prefix's user profile (drive C:), by its Windows levels."""
    users = os.path.join(prefix.path, "drive_c", "users")
    for name in os.listdir(users):
        if name not in ("Public",) and os.path.isdir(os.path.join(users, name, "AppData")):
            return os.path.join(users, name, *levels)
    raise AssertionError("the prefix has no user profile")


def program_settings(prefix, key=r"HKCU\SOFTWARE\Quorin\quorin"):
    """{name: text} of the values under the program's key."""
    out = prefix.run(["reg", "query", key], check=False)
    values = {}
    for line in out.splitlines():
        fields = line.strip().split(None, 2)
        if len(fields) >= 2 and fields[1].startswith("REG_"):
            values[fields[0]] = fields[2] if len(fields) == 3 else ""
    return values


class RealEngineTestCase(unittest.TestCase):
    """One Wine prefix and one driver per test class; a display, a clean profile and
    a fresh program per test. `program_binary` and `program_env` choose the program."""

    program_binary = PROGRAM
    program_args = ("concurrency",)

    @classmethod
    def setUpClass(cls):
        cls.prefix = WinePrefix()
        # Wine links the profile's Documents, Desktop, ... to the host's home: the
        # program's files stay in the prefix instead.
        profile = user_folder(cls.prefix)
        for name in os.listdir(profile):
            if os.path.islink(os.path.join(profile, name)):
                os.remove(os.path.join(profile, name))
                os.mkdir(os.path.join(profile, name))
        cls.driver = EngineDriver()
        cls.page = cls.driver.control

    @classmethod
    def tearDownClass(cls):
        cls.prefix.end_all()
        cls.driver.stop()
        cls.prefix.remove()

    def program_env(self):
        return {}

    def setUp(self):
        self.display = Display(width=1366, height=768)
        self.addCleanup(self.display.stop)
        self.addCleanup(self.prefix.end_all)
        self.addCleanup(self.report_driver_log_on_failure)
        self.start_program()

    def start_program(self, settings=None, fresh=True):
        """Ends what ran before, clears the settings and the web view's data (unless
        not `fresh`), stores `settings` and starts the program; returns once its page
        has started."""
        self.prefix.end_all()
        # The last program's browser closes once its connection has ended.
        wait_until(lambda: self.page.engines() == 0, message="the last web view closed")
        if fresh:
            self.prefix.forget_settings()
            for levels in (("AppData", "Local", "Quorin"), ("AppData", "Roaming", "quorin")):
                shutil.rmtree(user_folder(self.prefix, *levels), ignore_errors=True)
        key = self.program_key()
        for name, value in (settings or {}).items():
            self.prefix.reg(["add", key, "/v", name, "/t", "REG_SZ", "/d", value, "/f"])
        name = os.path.basename(self.program_binary)
        self.program = WineProgram(self.prefix, self.display, args=list(self.program_args), name=name,
                                   folder=os.path.join(self.prefix.folder, "real-engine"),
                                   program=self.program_binary, loader=LOADER,
                                   extra_env={**self.driver.env(), **self.program_env()})
        self.program.start()
        wait_until(self.page_started, message="the page started")

    def page_started(self):
        try:
            return self.page.execute("return document.body !== null && document.body.dataset.ready === '1';")
        except EngineError:
            return False

    def report_driver_log_on_failure(self):
        outcome = getattr(self, "_outcome", None)
        errors = getattr(getattr(outcome, "result", None), "errors", []) + \
            getattr(getattr(outcome, "result", None), "failures", [])
        if any(test is self for test, _ in errors):
            print("driver log:\n" + self.driver.log_text()[-2000:])

    def program_key(self):
        return "HKCU\\SOFTWARE\\Quorin\\" + os.path.splitext(os.path.basename(self.program_binary))[0]

    def settings(self):
        return program_settings(self.prefix, self.program_key())

    def setting(self, name):
        for stored, value in self.settings().items():
            if stored.lower() == name.lower():
                return value
        return None
