"""quorin.exe under Wine: the switch window, the settings window, the single-instance
guard, the registry switch, the runtime prompt and the asset server, as a user (and a
browser on the same machine) meet them. Wine has no WebView2 runtime, so every start
takes the path of a machine without one.
"""

import gzip
import os
import re
import socket
import subprocess
import time
import unittest

from wine_harness import BUILD_DIR, HANG, Display, WinePrefix, WineProgram, free_port, wait_until

PREFIX = None
PROMPT = (475, 415)  # the prompt's controls and, below them, its sentence
PROMPT_WITH_REASON = (475, 465)  # and the reason the web view did not start


def setUpModule():
    global PREFIX
    PREFIX = WinePrefix()


def tearDownModule():
    if PREFIX:
        PREFIX.remove()


def quorin_processes():
    """The command lines of the running quorin.exe copies (as Wine shows them)."""
    out = subprocess.run(["ps", "-eo", "args"], capture_output=True, text=True).stdout
    return [line for line in out.splitlines() if "quorin.exe" in line.lower() and "wineserver" not in line]


class WindowsProgramTest(unittest.TestCase):
    def setUp(self):
        PREFIX.end_all()
        PREFIX.forget_settings()
        self.display = Display(width=1366, height=768)
        self.addCleanup(self.display.stop)
        self.addCleanup(PREFIX.end_all)

    def program(self, *args, **options):
        return WineProgram(PREFIX, self.display, args=list(args), **options)

    def silence_runtime_check(self):
        PREFIX.reg(["add", r"HKCU\SOFTWARE\Quorin\quorin", "/v", "CheckingWebView2", "/t", "REG_SZ", "/d", "1",
                    "/f"])

    def test_runtime_prompt_box_close_and_the_missing_web_view(self):
        opened = PREFIX.opened_addresses()
        program = self.program().start()
        prompt = program.window("Checking Edge WebView Runtime")
        self.assertEqual(program.client_size(prompt, PROMPT), PROMPT)
        program.click(prompt, 295, 350)  # "Dont show this window again."
        wait_until(lambda: PREFIX.value("CheckingWebView2") == "1", message="the box written ticked")
        program.click(prompt, 295, 350)
        wait_until(lambda: PREFIX.value("CheckingWebView2") == "0", message="the box written unticked")
        program.click(prompt, 375, 320)  # "Close": the start goes on
        error = program.window("^Error$")
        self.assertTrue(program.running())
        program.key(error, "Return")
        self.close_help_prompt(program)
        self.assertEqual(PREFIX.opened_addresses(), opened)

    def close_help_prompt(self, program):
        """The prompt that follows "WebView2 not run!", with the reason below its
        sentence; its close box ends the program."""
        prompt = program.window("Checking Edge WebView Runtime")
        self.assertEqual(program.client_size(prompt, PROMPT_WITH_REASON), PROMPT_WITH_REASON)
        program.close(prompt)
        self.assertEqual(program.wait_exit(), 0)

    def test_every_failed_web_view_ends_at_the_runtime_prompt(self):
        """A missing runtime with the check silenced, a registration whose runtime is
        not there, a copy of the program without its loader: each shows the box, then
        the prompt with the download link, which opens it."""
        stale = r"HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
        for case in ("silenced", "stale registration", "no loader"):
            with self.subTest(case=case):
                PREFIX.end_all()
                PREFIX.forget_settings()
                PREFIX.reg(["delete", stale, "/f"], check=False)
                folder = None
                if case == "silenced":
                    self.silence_runtime_check()
                elif case == "stale registration":
                    PREFIX.reg(["add", stale, "/v", "pv", "/t", "REG_SZ", "/d", "120.0.2210.91", "/f"])
                    self.addCleanup(PREFIX.reg, ["delete", stale, "/f"], check=False)
                else:
                    self.silence_runtime_check()
                    folder = os.path.join(PREFIX.folder, "copied")
                    os.makedirs(folder, exist_ok=True)
                program = self.program(folder=folder)
                if case == "no loader":
                    os.remove(os.path.join(folder, "WebView2Loader.dll"))
                program.start()
                error = program.window("^Error$")
                program.key(error, "Return")
                prompt = program.window("Checking Edge WebView Runtime")
                self.assertEqual(program.client_size(prompt, PROMPT_WITH_REASON), PROMPT_WITH_REASON)
                before = len(PREFIX.opened_addresses())
                program.click(prompt, 100, 287)  # the download link
                self.assertEqual(program.wait_exit(), 0)
                wait_until(lambda: len(PREFIX.opened_addresses()) == before + 1, message="the download page opened")

    def test_runtime_prompt_links_open_the_browser_and_end(self):
        for x, y in ((100, 287), (40, 347)):  # the main link, the Persian link
            with self.subTest(link=(x, y)):
                before = len(PREFIX.opened_addresses())
                program = self.program().start()
                prompt = program.window("Checking Edge WebView Runtime")
                program.client_size(prompt, PROMPT)
                program.click(prompt, x, y)
                program.wait_exit()
                wait_until(lambda: len(PREFIX.opened_addresses()) == before + 1, message="the address opened")
                self.assertTrue(PREFIX.opened_addresses()[-1].startswith("https://"))
        self.assertNotEqual(PREFIX.opened_addresses()[-2], PREFIX.opened_addresses()[-1])

    def test_ticked_box_skips_the_prompt_at_the_next_start(self):
        self.silence_runtime_check()
        program = self.program().start()
        error = program.window("^Error$")
        titles = program.windows().values()
        self.assertFalse(any("Checking Edge WebView Runtime" in title for title in titles))
        program.key(error, "Return")
        self.close_help_prompt(program)

    def test_sizes_follow_the_screens_dots_per_inch(self):
        PREFIX.reg(["add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d", "144", "/f"])
        self.addCleanup(PREFIX.reg, ["delete", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/f"])
        PREFIX.end_all()
        program = self.program().start()
        prompt = program.window("Checking Edge WebView Runtime")
        self.assertEqual(program.client_size(prompt, (713, 623)), (713, 623))  # 475 x 415 at 150 %

    def test_setreg_writes_the_value_and_ends(self):
        self.silence_runtime_check()
        program = self.program("SETREG", "Color", "Red").start()
        self.assertEqual(program.wait_exit(), 0)
        self.assertEqual(PREFIX.value("Color"), "Red")
        self.assertEqual(program.windows(), {})

    def test_switch_window_runs_the_chosen_switch_in_a_new_copy(self):
        self.silence_runtime_check()
        program = self.program("/?").start()
        switches = program.window("^quorin Switches$")
        # As tall as asked; wider where the screen's font needs room for a label.
        width, height = program.client_size(switches, (370, 235))
        self.assertEqual(height, 235)
        self.assertGreaterEqual(width, 370)
        program.click(switches, 215, 32)  # the list opens below its box
        time.sleep(0.5)
        program.xdotool("mousemove", "--window", switches, 120, 48 + 13 * 9)  # the tenth entry: setreg
        program.xdotool("click", "1")
        program.click(switches, 215, 117)
        program.xdotool("type", "Color")
        program.click(switches, 215, 152)
        program.xdotool("type", "Blue")
        program.click(switches, 310, 207)  # "Run"
        self.assertEqual(program.wait_exit(), 0)
        wait_until(lambda: PREFIX.value("Color") == "Blue", message="the new copy's setreg")

    def test_switch_window_close_box_ends_the_program(self):
        program = self.program("/?").start()
        switches = program.window("^quorin Switches$")
        program.close(switches)
        self.assertEqual(program.wait_exit(), 0)

    def test_settings_window_save_stores_and_restarts_with_logodelay(self):
        self.silence_runtime_check()
        PREFIX.reg(["add", r"HKCU\SOFTWARE\Quorin\quorin", "/v", "Layout", "/t", "REG_SZ", "/d", "rtl", "/f"])
        program = self.program("settings").start()
        settings = program.window("Settings$")
        self.assertEqual(program.client_size(settings, (425, 255)), (425, 255))
        program.click(settings, 125, 200)  # the full-screen box
        program.click(settings, 370, 230)  # "Save"
        program.wait_exit()
        self.assertEqual(PREFIX.value("FullScreen"), "1")
        self.assertEqual(PREFIX.value("Layout"), "RTL")
        restarted = wait_until(lambda: [line for line in quorin_processes() if "logodelay 500" in line],
                               message="the new copy with logodelay 500")
        self.assertTrue(restarted)
        # The new copy has started for good once its own box is up; only then can the
        # end of the test be sure to end it.
        program.window("^Error$")

    def test_settings_window_enter_saves_and_close_box_stores_nothing(self):
        self.silence_runtime_check()
        program = self.program("settings").start()
        settings = program.window("Settings$")
        program.close(settings)
        program.wait_exit()
        self.assertIsNone(PREFIX.value("FullScreen"))
        program = self.program("settings").start()
        settings = program.window("Settings$")
        program.key(settings, "Return")
        program.wait_exit()
        self.assertEqual(PREFIX.value("FullScreen"), "0")
        self.assertEqual(PREFIX.value("Layout"), "LTR")

    def test_a_second_copy_is_refused_and_end_ends_the_others(self):
        first = self.program(windows_exit_code=True).start()
        first.window("Checking Edge WebView Runtime")
        second = self.program().start()
        refusal = second.window("Duplicate execution error")
        second.key(refusal, "Return")
        second.wait_exit()
        self.assertTrue(first.running())
        ender = self.program("END").start()
        self.assertEqual(first.wait_exit(), 1)
        ender.wait_exit()


class AssetServerTest(unittest.TestCase):
    """The asset server over loopback while the program runs without a web view."""

    @classmethod
    def setUpClass(cls):
        PREFIX.end_all()
        PREFIX.forget_settings()
        cls.display = Display(width=1366, height=768)
        cls.port = free_port()
        for name, value in (("port", str(cls.port)), ("cansetport", "1"), ("CheckingWebView2", "1")):
            PREFIX.reg(["add", r"HKCU\SOFTWARE\Quorin\quorin", "/v", name, "/t", "REG_SZ", "/d", value, "/f"])
        cls.program = WineProgram(PREFIX, cls.display).start()
        cls.program.window("^Error$")  # the server runs; the web view could not be made
        cls.token = cls.find_token()

    @classmethod
    def tearDownClass(cls):
        PREFIX.end_all()
        cls.display.stop()

    @classmethod
    def find_token(cls):
        """The session token, read from the program's memory: every 32-digit upper-case
        hexadecimal text there is tried until the server takes one."""
        candidates = set()
        pid = cls.program.process.pid
        with open(f"/proc/{pid}/maps") as maps, open(f"/proc/{pid}/mem", "rb", 0) as memory:
            for line in maps:
                fields = line.split()
                if not fields[1].startswith("rw") or len(fields) > 5 and fields[5].startswith("/"):
                    continue
                start, end = (int(part, 16) for part in fields[0].split("-"))
                if end - start > 256 << 20:
                    continue
                try:
                    memory.seek(start)
                    data = memory.read(end - start)
                except (OSError, OverflowError, ValueError):
                    continue
                for found in re.finditer(rb"(?<![0-9A-Fa-f])[0-9A-F]{32}(?![0-9A-Fa-f])", data):
                    candidates.add(found.group().decode())
                for found in re.finditer(rb"(?<![0-9A-Fa-f\x00])((?:[0-9A-F]\x00){32})(?![0-9A-Fa-f])", data):
                    candidates.add(found.group(1).decode("utf-16-le"))
        for candidate in candidates:
            if cls.request(f"GET /index.html?token={candidate} HTTP/1.1\r\n\r\n").startswith(b"HTTP/1.1 200 OK"):
                return candidate
        raise AssertionError(f"no session token among {len(candidates)} candidates")

    @classmethod
    def request(cls, text):
        with socket.create_connection(("127.0.0.1", cls.port), timeout=HANG) as connection:
            connection.sendall(text.encode("latin-1"))
            answer = b""
            while True:
                chunk = connection.recv(65536)
                if not chunk:
                    return answer
                answer += chunk

    def split(self, answer):
        head, _, body = answer.partition(b"\r\n\r\n")
        return head.decode("latin-1"), body

    def test_requests_without_the_token_are_forbidden_byte_for_byte(self):
        forbidden = b"HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n\r\nForbidden"
        wrong = "0" * 32
        for request in ("GET /index.html HTTP/1.1\r\n\r\n",
                        f"GET /index.html?token={wrong} HTTP/1.1\r\n\r\n",
                        f"GET /index.html?token={self.token.lower()} HTTP/1.1\r\n\r\n",
                        f"GET /js/app.js?token={self.token} HTTP/1.1\r\n\r\n",
                        f"GET /js/app.js HTTP/1.1\r\nCookie: session_token={wrong}\r\n\r\n"):
            with self.subTest(request=request.split("\r\n")[0]):
                self.assertEqual(self.request(request), forbidden)

    def test_pages_and_files_are_the_built_web_files(self):
        head, body = self.split(self.request(f"GET /index.html?token={self.token} HTTP/1.1\r\n\r\n"))
        self.assertIn("Content-Type: text/html", head)
        self.assertIn("Content-Encoding: gzip", head)
        self.assertIn(f"Set-Cookie: session_token={self.token}; Path=/; HttpOnly; SameSite=Strict", head)
        self.assertIn(f"Content-Length: {len(body)}", head)
        with open(os.path.join(BUILD_DIR, "web-root", "index.html"), "rb") as file:
            self.assertEqual(gzip.decompress(body), file.read())
        head, body = self.split(self.request(f"GET /JS/app.js HTTP/1.1\r\nCookie: session_token={self.token}\r\n\r\n"))
        self.assertTrue(head.startswith("HTTP/1.1 200 OK"))
        self.assertNotIn("Set-Cookie", head)
        with open(os.path.join(BUILD_DIR, "web-root", "js", "app.js"), "rb") as file:
            self.assertEqual(gzip.decompress(body), file.read())

    def test_unknown_paths_get_the_plain_not_found(self):
        answer = self.request(f"GET /nothing.js HTTP/1.1\r\nCookie: session_token={self.token}\r\n\r\n")
        self.assertEqual(answer, b"HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 13\r\n"
                                 b"Connection: close\r\n\r\n404 Not Found")


if __name__ == "__main__":
    unittest.main()
