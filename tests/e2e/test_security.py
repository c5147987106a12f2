"""The real program against other local programs and against its own page: a
listener holding the program's port never gets the start address with its token,
the inspector servers stay off without --automation, a download the page starts
writes nothing, and the files the program and the web engine create are the
user's alone.

The module runs in a network namespace of its own (root, as CI is): the listeners
hold every port the program may try, which would otherwise meet other tests."""

import base64
import ctypes
import os
import selectors
import socket
import stat
import struct
import subprocess
import threading
import unittest

from harness import DisplayTestCase, Program, _children, wait_until
from shell_helpers import ProgramCopies, prepare, window_titled

CLONE_NEWNET = 0x40000000
FAILURE_TITLE = "Error"


def setUpModule():
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNET) != 0:
        raise unittest.SkipTest("no network namespace of our own here (needs root)")
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    # Connections inside the namespace take their own local ports below the program's
    # range (60000 to 65000), which a listener case holds whole: an open connection on
    # one of those ports would leave it unbindable.
    with open("/proc/sys/net/ipv4/ip_local_port_range", "w") as ports:
        ports.write("32768 59999")


def stored_port(port):
    """The remembered port as the program stores it: Base64 of 4 little-endian bytes, no '='."""
    return base64.b64encode(struct.pack("<i", port)).decode().rstrip("=")


class Listeners:
    """Another program's servers on loopback ports: they take every connection and
    keep what arrives."""

    def __init__(self, ports):
        self.selector = selectors.DefaultSelector()
        self.received = []
        self.lock = threading.Lock()
        self.sockets = []
        for port in ports:
            server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            # Ports of programs that ended just before may still wait out their connections.
            server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            server.bind(("127.0.0.1", port))
            server.listen(16)
            server.setblocking(False)
            self.selector.register(server, selectors.EVENT_READ, "server")
            self.sockets.append(server)
        self.running = True
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while self.running:
            self._take(0.2)

    def _take(self, timeout):
        """Handles what is ready; False when nothing was."""
        events = self.selector.select(timeout)
        for key, _ in events:
            if key.data == "server":
                client, _ = key.fileobj.accept()
                client.setblocking(False)
                self.selector.register(client, selectors.EVENT_READ, "client")
                continue
            try:
                data = key.fileobj.recv(65536)
            except OSError:
                data = b""
            if data:
                with self.lock:
                    self.received.append(data)
            else:
                self.selector.unregister(key.fileobj)
                key.fileobj.close()
        return bool(events)

    def everything_received(self):
        """Everything that arrived, once what is still waiting has been read."""
        self.stop()
        return b"".join(self.received)

    def stop(self):
        if not self.running:
            return
        self.running = False
        self.thread.join()
        while self._take(0):
            pass
        for key in list(self.selector.get_map().values()):
            key.fileobj.close()
        self.selector.close()


class PortHeldByAnotherTest(DisplayTestCase):
    def test_a_held_port_gets_no_token_and_the_program_ends_with_the_failure_box(self):
        held = 50123
        cases = [
            ("remembered port, copies side by side", {"/>": stored_port(held)}, True, [held]),
            ("fixed port", {"port": str(held), "cansetport": "1"}, True, [held]),
            ("remembered port and every try", {"/>": stored_port(held)}, False,
             [held, *range(60000, 65001)]),
        ]
        for name, settings, concurrency, ports in cases:
            with self.subTest(name):
                listeners = Listeners(ports)
                try:
                    self._start_against(listeners, settings, concurrency)
                finally:
                    listeners.stop()  # the next case holds the same port

    def _start_against(self, listeners, settings, concurrency):
        # A name of its own, so the single-instance guard meets no other test's copy.
        copies = ProgramCopies("qheld")
        self.addCleanup(copies.remove)
        program = Program(self.display, binary=copies.binary, concurrency=False)
        if concurrency:
            program.args.append("concurrency")
        self.addCleanup(program.stop)
        program.write_settings(settings)
        program.start(automation=False)
        try:
            box = window_titled(program, FAILURE_TITLE)
            self.assertEqual([program.window_title(w) for w in program.windows()], [FAILURE_TITLE])
            program.key(box, "Return")
            self.assertEqual(program.wait_exit(), 0)
            if "/>" in settings:  # no port was taken, so none is remembered
                self.assertEqual(program.setting("/>"), settings["/>"])
        finally:
            program.stop()  # on the old behaviour it would still be showing the start page
            self.assertNotIn(b"token=", listeners.everything_received())


class EngineTest(DisplayTestCase):
    def test_inspector_servers_stay_off_without_automation(self):
        ports = {name: 50200 + index for index, name in
                 enumerate(["WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER"])}
        copies = ProgramCopies("qinspect")
        self.addCleanup(copies.remove)
        program = Program(self.display, binary=copies.binary,
                          extra_env={name: f"127.0.0.1:{port}" for name, port in ports.items()})
        self.addCleanup(program.stop)
        program.start(automation=False)
        program.main_window()
        # The web engine's process is up: the servers would be listening by now.
        wait_until(lambda: any("WebKitWebProcess" in _command(pid) for pid in _descendants(program.pid)),
                   message="the web engine's process started")
        for name, port in ports.items():
            with self.subTest(name), socket.socket() as client:
                self.assertNotEqual(client.connect_ex(("127.0.0.1", port)), 0)

    def test_a_download_the_page_starts_writes_nothing(self):
        program, driver = self.start_page()
        driver.execute(
            "for (const name of ['evil-download.sh', 'evil-download.desktop']) {"
            "  const link = document.createElement('a');"
            "  link.href = URL.createObjectURL(new Blob(['#!/bin/sh\\necho owned\\n'], {type: 'text/plain'}));"
            "  link.download = name; document.body.append(link); link.click(); }")

        def downloaded():
            for folder, _, files in os.walk(program.home):
                if any(name.startswith("evil-download") for name in files):
                    return os.path.join(folder, files[0])
            return None

        # Nothing the page can wait on tells that a download was refused: give it a bound.
        with self.assertRaises(TimeoutError):
            wait_until(downloaded, timeout=5, message="a downloaded file")

    def test_files_the_program_creates_are_the_users_alone(self):
        program, driver = self.start_page()
        # "load" has put the settings into the page's stored data, and the engine has
        # written that to its file.
        wait_until(lambda: driver.execute("return localStorage.getItem('DarkMode') !== null"),
                   message="settings in the page's storage")
        wait_until(lambda: any(name.endswith(".localstorage")
                               for _, _, files in os.walk(os.path.join(program.home, "data")) for name in files),
                   message="the page's storage written")
        program.interrupt()
        program.wait_exit()
        created = []
        for name in ("config", "data", "cache"):
            for folder, folders, files in os.walk(os.path.join(program.home, name)):
                created += [os.path.join(folder, entry) for entry in folders + files]
        self.assertTrue(created)
        for path in created:
            with self.subTest(path=os.path.relpath(path, program.home)):
                try:
                    mode = os.lstat(path).st_mode
                except FileNotFoundError:
                    continue  # the engine's storage process removed it as it ended
                if not stat.S_ISLNK(mode):
                    self.assertEqual(stat.S_IMODE(mode) & 0o077, 0, oct(stat.S_IMODE(mode)))


def _descendants(pid):
    found = _children(pid)
    for child in list(found):
        found += _descendants(child)
    return found


def _command(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as file:
            return file.read().decode(errors="replace")
    except OSError:
        return ""


if __name__ == "__main__":
    unittest.main()
