"""The script bridge through the real page: the start address with its token and
cookie, "load", "getreg"/"setreg", "end", "restart", and calls from other origins."""

import base64
import os
import re
import shutil
import time
import unittest
import urllib.error
import urllib.request

from harness import (PROGRAM, DisplayTestCase, PageServer, Program, WebDriver, WebDriverError, answer_save_dialog,
                     bridge_call, other_window, wait_until)
from shell_helpers import ProgramCopies, window_titled

START_ADDRESS = re.compile(
    r"^http://127\.0\.0\.1:(\d+)/index\.html\?ver=2\.0\.0\.0%20%C2%A9&exe=quorin&token=([0-9A-F]{32})$")
# A value that only arrives intact when it is escaped for the answer script.
AWKWARD = "it's a \\ back'slash\\'\nsecond line\r\tend ۱۲۳ \"quoted\" `tick`"
MARKER = "\u2400unanswered"


def last_call(driver, *words):
    """A call that ends the program: the driver may lose the page while it runs."""
    try:
        bridge_call(driver, *words)
    except (WebDriverError, OSError):
        pass


def read_getreg(driver, name):
    """The answer of "getreg": the page's ProceduresetResultValue after the call."""
    driver.execute("window.ProceduresetResultValue = arguments[0];", MARKER)
    bridge_call(driver, "getreg", name)
    wait_until(lambda: driver.execute("return window.ProceduresetResultValue !== arguments[0];", MARKER),
               message=f"getreg {name} answered")
    return driver.execute("return window.ProceduresetResultValue;")


def check_files_need_the_cookie(test, page, port, token):
    """The page's own files come with the cookie that the page answer set; another
    client gets them only with that cookie."""
    status = page.execute_async(
        "const done = arguments[0]; fetch('css/style.css').then(r => done(r.status), () => done(0));")
    test.assertEqual(status, 200)
    address = f"http://127.0.0.1:{port}/css/style.css"
    with test.assertRaises(urllib.error.HTTPError):
        urllib.request.urlopen(address, timeout=30)
    request = urllib.request.Request(address, headers={"Cookie": f"session_token={token}"})
    with urllib.request.urlopen(request, timeout=30) as response:
        test.assertEqual(response.status, 200)


class BridgeTest(DisplayTestCase):
    def start(self, args=(), home=None, settings=None, extra_env=None):
        return self.start_page(["concurrency", *args], home, settings, extra_env)

    def test_page_loads_with_its_token_and_cookie(self):
        program, driver = self.start()
        match = START_ADDRESS.match(driver.url())
        self.assertIsNotNone(match, driver.url())
        port, token = match.groups()
        check_files_need_the_cookie(self, driver, port, token)
        # The token that the address carries is the run's: the shell confirms it.
        driver.execute("window.confirmed = null;"
                       "window.CorvaneSuccess_secrettoken = (t) => { window.confirmed = t; };")
        bridge_call(driver, "secrettoken", token)
        self.assertEqual(wait_until(lambda: driver.execute("return window.confirmed;")), token)

    def test_load_shows_the_view_and_copies_every_setting(self):
        program, driver = self.start()
        # The desk's own start ends with storing its address; a write that came after
        # the clear below would stand in the page's storage but not in `stored`.
        wait_until(lambda: program.setting("deskOrigin") is not None, message="the desk's start stored")
        bridge_call(driver, "setreg", "awkward", AWKWARD)
        wait_until(lambda: program.setting("awkward") == AWKWARD, message="awkward value stored")
        driver.execute("localStorage.clear();")
        bridge_call(driver, "load")
        stored = program.settings()
        self.assertIn("thermalWidth", stored)
        wait_until(lambda: driver.execute("return localStorage.getItem('awkward');") is not None,
                   message="settings copied")
        copied = driver.execute(
            "const all = {}; for (let i = 0; i < localStorage.length; i++) {"
            "  const key = localStorage.key(i); all[key] = localStorage.getItem(key); } return all;")
        self.assertEqual(copied, stored)
        self.assertEqual(copied["awkward"], AWKWARD)
        self.assertEqual(driver.execute("return document.visibilityState;"), "visible")
        self.assertTrue(driver.execute("return document.hasFocus();"))

    def test_getreg_and_setreg_round_trip(self):
        program, driver = self.start()
        bridge_call(driver, "setreg", "roundTrip", AWKWARD)
        wait_until(lambda: program.setting("roundTrip") == AWKWARD, message="value stored")
        self.assertEqual(read_getreg(driver, "roundTrip"), AWKWARD)
        self.assertEqual(read_getreg(driver, "ROUNDTRIP"), AWKWARD)  # names ignore case
        self.assertEqual(read_getreg(driver, "thermalWidth"), "70")
        self.assertEqual(read_getreg(driver, "neverStored"), "")
        # An empty name or value writes nothing; the store keeps the old value.
        bridge_call(driver, "setreg", "roundTrip", "")
        bridge_call(driver, "setreg", "", "x")
        self.assertEqual(read_getreg(driver, "roundTrip"), AWKWARD)
        self.assertEqual(program.setting("roundTrip"), AWKWARD)

    def test_showswitches_lists_the_switches_every_time(self):
        program, driver = self.start()
        for attempt in range(2):
            driver.execute("document.getElementById('corvaneResultsView').textContent = 'cleared';")
            bridge_call(driver, "showswitches")
            text = wait_until(lambda: (lambda t: t if t != "cleared" else None)(
                driver.execute("return document.getElementById('corvaneResultsView').textContent;")),
                message=f"switch list {attempt + 1}")
            self.assertEqual(text, "Switches: , setting, settings, -, supperadministrator, concurrency, end, runtime, "
                                   "logodelay, autobackup, setreg, -, developer, debuger, --, url, uri, ")

    def test_end_exits_with_zero(self):
        program, driver = self.start()
        last_call(driver, "end")
        self.assertEqual(program.wait_exit(), 0)
        self.assertEqual(program.other_copies(), [])

    def test_restart_starts_a_new_copy_with_the_logo_delay(self):
        program, driver = self.start()
        last_call(driver, "restart")
        self.assertEqual(program.wait_exit(), 0)
        copies = wait_until(program.other_copies, message="the new copy")
        with open(f"/proc/{copies[0]}/cmdline", "rb") as file:
            arguments = [argument.decode() for argument in file.read().split(b"\0")[1:-1]]
        self.assertEqual(arguments, ["logodelay", "500"])

        # A copy started that way shows the start address followed by the delay. (The
        # inspector's servers are only there with --automation, so WebDriver reads it.)
        copy = Program(self.display, arguments + ["concurrency"])
        self.addCleanup(copy.stop)
        program.stop()  # the restarted copy would refuse this one as a duplicate
        copy.start()
        copy_driver = WebDriver(copy)
        self.addCleanup(copy_driver.stop)
        address = wait_until(lambda: (lambda a: a if a and "/index.html?" in a else None)(copy_driver.url()),
                             message="the copy's page")
        self.assertTrue(address.endswith("&logodelay=500"), address)
        self.assertIsNotNone(START_ADDRESS.match(address.removesuffix("&logodelay=500")), address)

    def test_restart_after_the_program_file_was_replaced_or_removed(self):
        copies = ProgramCopies("qrestart")
        self.addCleanup(copies.remove)
        for case in ("replaced", "removed"):
            with self.subTest(case=case):
                binary = copies.copy(case, copies.name + case[:3])  # a name per case: no duplicate refusal
                program = Program(self.display, binary=binary)
                self.addCleanup(program.stop)
                program.start()
                driver = WebDriver(program)
                self.addCleanup(driver.stop)
                wait_until(lambda: driver.execute("return document.body && document.body.dataset.ready === '1'"),
                           message="the page started")
                # A package upgrade puts a new file where the running one was.
                os.remove(binary)
                if case == "replaced":
                    shutil.copy2(PROGRAM, binary)
                last_call(driver, "restart")
                if case == "replaced":
                    self.assertEqual(program.wait_exit(), 0)
                    copy = wait_until(program.other_copies, message="the new copy")[0]
                    self.assertEqual(os.readlink(f"/proc/{copy}/exe"), binary)
                else:
                    program.key(window_titled(program, "Error"), "Return")
                    # The box said so, and the end reports the failed hand-over.
                    self.assertEqual(program.wait_exit(), 1)

    def test_autobackup_on_a_fresh_account_makes_the_whole_folder_path(self):
        # No data folder yet: the backup folder and every missing level above it are
        # made, for the owner only.
        for case, variables, data_folder in (
                ("empty home", {"XDG_DATA_HOME": None}, [".local", "share"]),
                ("application data not yet made", {"APPDATA": "{home}/fresh/AppData/Roaming"},
                 ["fresh", "AppData", "Roaming"])):
            with self.subTest(case=case):
                program = Program(self.display, ["concurrency"])
                self.addCleanup(program.stop)
                program.extra_env = {name: value and value.format(home=program.home)
                                     for name, value in variables.items()}
                program.start()
                driver = WebDriver(program)
                self.addCleanup(driver.stop)
                wait_until(lambda: driver.execute("return document.body && document.body.dataset.ready === '1'"),
                           message="the page started")
                content = b"PK\x05\x06" + bytes(18)
                with open(os.path.join(program.home, "backup.zip"), "wb") as file:
                    file.write(content)
                bridge_call(driver, "autobackup", "%USERPROFILE%\\backup.zip", str(len(content)))
                folder = os.path.join(program.home, *data_folder, "quorin")
                target = os.path.join(folder, "backup.zip")
                wait_until(lambda: os.path.isfile(target), message="the backup copied")
                with open(target, "rb") as file:
                    self.assertEqual(file.read(), content)
                # In the home's data folder the web engine keeps its own files under
                # the program's name too, so only the other folder's levels are all ours.
                if "APPDATA" in variables:
                    made = program.home
                    for level in [*data_folder, "quorin"]:
                        made = os.path.join(made, level)
                        self.assertEqual(os.stat(made).st_mode & 0o777, 0o700, made)

    LARGE = 512 << 20

    def large_backup(self, program, driver):
        """Asks for the backup of a large archive (sparse, so that only the copy
        writes); returns a function that tells whether its copy still runs, and the
        copy's path."""
        source = os.path.join(program.home, "large.zip")
        with open(source, "wb") as file:
            file.write(b"PK\x05\x06" + bytes(18))
            file.truncate(self.LARGE)
        self.addCleanup(os.remove, source)
        folder = os.path.join(program.home, "data", "quorin")
        self.addCleanup(lambda: shutil.rmtree(folder, ignore_errors=True))
        target = os.path.join(folder, "large.zip")

        def copying():
            return not os.path.exists(target) and any(name.startswith("large.zip.part-")
                                                      for name in (os.listdir(folder) if os.path.isdir(folder) else []))

        bridge_call(driver, "autobackup", "%USERPROFILE%\\large.zip", str(self.LARGE))
        return copying, target

    def assert_whole_copy(self, target):
        self.assertEqual(os.path.getsize(target), self.LARGE)
        folder = os.path.dirname(target)
        self.assertEqual([name for name in os.listdir(folder) if ".part-" in name], [])

    def test_a_large_backup_copies_while_the_window_stays_alive(self):
        # The copy runs off the main thread: WebDriver, which goes through the
        # program's main thread, keeps getting answers while the copy's temporary file
        # grows; then the page hears of the copy. Latencies are printed, never asserted.
        program, driver = self.start()
        driver.execute("window.backupAnswers = []; window.cvBackup = (ok, text) => backupAnswers.push([ok, text]);")
        called = time.monotonic()
        copying, target = self.large_backup(program, driver)
        call_seconds = time.monotonic() - called
        answered_while_copying = []
        while True:
            self.assertLess(time.monotonic() - called, 120, "the page heard nothing of the backup")
            was_copying = copying()
            started = time.monotonic()
            answers = driver.execute("return window.backupAnswers;")
            latency = time.monotonic() - started
            if answers:
                break
            if was_copying and copying():
                answered_while_copying.append(latency)
        print(f"\nWebDriver answered {len(answered_while_copying)} times while {self.LARGE >> 20} MiB were copied "
              f"(the call took {call_seconds * 1000:.0f} ms, {time.monotonic() - called:.2f} s to the page's answer"
              + (f", each after at most {max(answered_while_copying) * 1000:.0f} ms)" if answered_while_copying else ")"),
              flush=True)
        self.assertEqual(answers, [[1, "large.zip"]])
        self.assertGreater(len(answered_while_copying), 0)
        self.assert_whole_copy(target)

    def test_an_end_during_a_large_backup_waits_for_the_copy(self):
        # The page's "end" or the close box while the copy runs: the program waits for
        # the copy, then ends as usual (no box: the copy was made).
        for case in ("end", "close box"):
            with self.subTest(case=case):
                program, driver = self.start()
                copying, target = self.large_backup(program, driver)
                wait_until(copying, interval=0.005, message="the copy began")
                started = time.monotonic()
                if case == "end":
                    last_call(driver, "end")
                else:
                    program.close_window(program.main_window())
                self.assertEqual(program.wait_exit(), 0)
                print(f"\n{case}: ended {time.monotonic() - started:.2f} s later, with the copy made", flush=True)
                self.assert_whole_copy(target)

    def test_runprogram_opens_the_date_and_time_panel_of_the_desktop(self):
        panels = {"gnome-control-center": "datetime", "cinnamon-settings": "calendar", "mate-time-admin": "",
                  "time-admin": "", "lxqt-admin-time": ""}
        for desktop, installed, expected in (
                ("X-Cinnamon", panels, "cinnamon-settings calendar"),
                ("MATE", panels, "mate-time-admin"),
                ("XFCE", panels, "time-admin"),
                ("LXQt", panels, "lxqt-admin-time"),
                ("Sway", {}, None)):
            with self.subTest(desktop=desktop):
                program = Program(self.display, ["concurrency"])
                self.addCleanup(program.stop)
                programs = os.path.join(program.home, "bin")
                os.makedirs(programs)
                marker = os.path.join(program.home, "started")
                for name in installed:  # stand-ins that note how they were started
                    path = os.path.join(programs, name)
                    with open(path, "w") as file:
                        file.write(f'#!/bin/sh\necho "$(basename "$0") $*" > {marker}\n')
                    os.chmod(path, 0o755)
                program.extra_env = {"XDG_CURRENT_DESKTOP": desktop,
                                     "PATH": programs + ":/usr/bin:/bin"}
                program.start()
                driver = WebDriver(program)
                self.addCleanup(driver.stop)
                wait_until(lambda: driver.execute("return document.body && document.body.dataset.ready === '1'"),
                           message="the page started")
                bridge_call(driver, "runprogram", "timedate.cpl")
                if expected:
                    wait_until(lambda: os.path.exists(marker), message="a panel started")
                    with open(marker) as file:
                        self.assertEqual(file.read().strip(), expected)
                else:
                    # No panel anywhere: a box says where to set the time.
                    windows = wait_until(lambda: (lambda found: found if len(found) > 1 else None)(program.windows()),
                                         message="the box beside the main window")
                    box = min(windows, key=lambda w: program.window_geometry(w)[2] * program.window_geometry(w)[3])
                    self.assertEqual(program.window_title(box), "quorin")
                driver.stop()
                program.stop()

    def test_save_dialog_replaces_an_existing_file_without_a_second_question(self):
        program, driver = self.start()
        main = program.main_window()
        path = os.path.join(program.home, "report.json")
        for content in (b'{"first": 1}', b'{"second": 2}'):
            driver.execute("window.saved = null; window.cvSaved = (ok, name) => { window.saved = [ok, name]; };")
            bridge_call(driver, "savefile", "report.json", base64.b64encode(content).decode())
            answer_save_dialog(program, main, path)
            self.assertEqual(wait_until(lambda: driver.execute("return window.saved;"), message="the answer"),
                             [1, "report.json"])
            with open(path, "rb") as file:
                self.assertEqual(file.read(), content)
            self.assertEqual(program.windows(), [main])

    def test_calls_are_served_while_a_box_or_the_save_dialog_is_up(self):
        program, driver = self.start()
        main = program.main_window()
        for case, opening_call, closing_key in (
                ("message box", ["runprogram", "calc.exe"], "Return"),
                ("save dialog", ["savefile", "report.json", "e30="], "Escape")):
            with self.subTest(case=case):
                bridge_call(driver, *opening_call)
                modal = other_window(program, main)
                bridge_call(driver, "setreg", "during", case)
                wait_until(lambda: program.setting("during") == case, message="the call served")
                self.assertEqual(read_getreg(driver, "during"), case)
                self.assertIn(modal, program.windows())
                program.key(modal, closing_key)
                wait_until(lambda: program.windows() == [main], message="the modal window closed")

    def test_calls_from_other_origins_change_nothing(self):
        program, driver = self.start()
        # Each attacking document reports to the application's page once its call was made.
        attack = ("<script>try { (window.corvaneCallbackProcedurePointer || parent.corvaneCallbackProcedurePointer)"
                  "(JSON.stringify(['setreg', 'thermalWidth', 'stolen'])); } catch (e) {}"
                  "parent.postMessage('tried', '*');</script>")
        page = "<title>Other</title>" + attack
        other = PageServer({"/page.html": page, "/frame.html": page})
        self.addCleanup(other.stop)
        home = driver.url()
        # Navigating the view to another origin leaves it on the application's page.
        driver.execute("location.href = arguments[0];", other.origin + "/page.html")
        # Frames of another origin, and documents written by script (data:, srcdoc),
        # never load in the view: each frame ends on its empty page without running.
        driver.execute(
            "window.attacksTried = 0; window.framesLoaded = 0;"
            "window.addEventListener('message', (event) => { if (event.data === 'tried') ++window.attacksTried; });"
            "const add = (frame) => { frame.onload = () => ++window.framesLoaded; document.body.append(frame); };"
            "for (const source of arguments[0]) {"
            "  const frame = document.createElement('iframe'); frame.src = source; add(frame); }"
            "const sandboxed = document.createElement('iframe');"
            "sandboxed.sandbox = 'allow-scripts'; sandboxed.srcdoc = arguments[1]; add(sandboxed);",
            [other.origin + "/frame.html", "data:text/html," + attack], attack)
        # The two frames with an address settle on their empty page; the srcdoc one,
        # refused as well, gives no load event to wait for.
        wait_until(lambda: driver.execute("return window.framesLoaded;") == 2, message="the frames settled")
        # The same call from the application's own page is served (the barrier).
        bridge_call(driver, "setreg", "barrier", "1")
        wait_until(lambda: program.setting("barrier") == "1", message="own call served")
        self.assertEqual(driver.url(), home)
        self.assertEqual(driver.execute("return [...document.querySelectorAll('iframe')].slice(0, 2)"
                                        ".map((frame) => frame.contentWindow.location.href);"),
                         ["about:blank", "about:blank"])
        self.assertEqual(driver.execute("return window.attacksTried;"), 0)
        self.assertEqual(program.setting("thermalWidth"), "70")
        self.assertEqual(read_getreg(driver, "thermalWidth"), "70")

    def test_frames_posting_to_the_handler_store_nothing(self):
        program, driver = self.start()
        post = ("<script>window.webkit.messageHandlers.quorinBridge.postMessage(JSON.stringify("
                "[JSON.stringify(['setreg', 'thermalWidth', 'stolen by ' + document.title])]))</script>")
        driver.execute_async(
            "const done = arguments[arguments.length - 1];"
            "const post = arguments[0];"
            "const sources = [['srcdoc', '<title>srcdoc</title>' + post, 'allow-scripts'],"
            "  ['srcdoc', '<title>plain srcdoc</title>' + post, null],"
            "  ['src', 'data:text/html,' + encodeURIComponent('<title>data</title>' + post), null],"
            "  ['src', URL.createObjectURL(new Blob(['<title>blob</title>' + post], {type: 'text/html'})), null]];"
            "Promise.all(sources.map(([attribute, value, sandbox]) => new Promise(loaded => {"
            "  const frame = document.createElement('iframe');"
            "  if (sandbox) frame.sandbox = sandbox;"
            "  frame.onload = loaded; frame[attribute] = value; document.body.append(frame);"
            "  setTimeout(loaded, 3000); }))).then(() => done(true));",  # a refused frame may never load
            post)
        # The page's own call goes out after the frames' posts (the barrier).
        bridge_call(driver, "setreg", "barrier", "1")
        wait_until(lambda: program.setting("barrier") == "1", message="own call served")
        self.assertEqual(program.setting("thermalWidth"), "70")


if __name__ == "__main__":
    unittest.main()
