"""The real program for the web benchmark (bench/web_bench.mjs): starts it under an
Xvfb display of its own, attaches WebKitWebDriver to it with the end-to-end harness,
and prints one JSON line with the driver's port and session. The benchmark then talks
WebDriver itself and sends this host one JSON command a line on stdin:
  {"cmd": "answer_save_dialog", "path": ...}  types the path into the save dialog
  {"cmd": "rss"}                               the web process's resident memory
  {"cmd": "jsheap"}                            with --heap-log: the script heap's size
                                               after its latest full collection, and
                                               the largest such size since the last ask
  {"cmd": "stop"} or the end of stdin          ends the program and the display
Each command is answered with one JSON line.

Usage: web_shell_host.py [--home FOLDER] [--settings JSON] [--heap-log]

--heap-log has the script engine write a line for each collection to the program's
error output (JSC_logGC); the live size after a full collection tells the page's
live objects from garbage that the resident figure cannot.
"""

import argparse
import json
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "e2e"))

from harness import Display, Program, WebDriver, answer_save_dialog, _children  # noqa: E402


def web_process_rss(program):
    """Resident memory in KiB of the program's web content process (0 when not found)."""
    pending = [program.pid]
    while pending:
        pid = pending.pop()
        try:
            with open(f"/proc/{pid}/comm") as file:
                name = file.read().strip()
            if name.startswith("WebKitWebProces"):
                with open(f"/proc/{pid}/status") as file:
                    for line in file:
                        if line.startswith("VmRSS:"):
                            return int(line.split()[1])
        except OSError:
            pass
        pending.extend(_children(pid))
    return 0


class HeapLog:
    """Reads the collection lines the script engine wrote since the last read. Each
    heap (the web process has one per script context, the program one per message)
    is told apart by its address; the largest heap's figures are given."""

    END = re.compile(r"^\[GC<(0x[0-9a-f]+)>: .*=> (\d+)kb, p=.*END\]")
    START = re.compile(r"^\[GC<(0x[0-9a-f]+)>: START .*=> (\w+)Collection")

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.kind = {}
        self.last = {}

    def read(self):
        highest = {}
        try:
            with open(self.path, "rb") as file:
                file.seek(self.offset)
                data = file.read()
        except OSError:
            return {"last_full_kib": 0, "highest_full_kib": 0}
        end = data.rfind(b"\n") + 1
        self.offset += end
        for line in data[:end].decode("utf-8", "replace").splitlines():
            started = self.START.match(line)
            if started:
                self.kind[started.group(1)] = started.group(2)
                continue
            ended = self.END.match(line)
            if ended and self.kind.get(ended.group(1)) == "Full":
                heap, kib = ended.group(1), int(ended.group(2))
                self.last[heap] = kib
                highest[heap] = max(highest.get(heap, 0), kib)
        if not self.last:
            return {"last_full_kib": 0, "highest_full_kib": 0}
        heap = max(self.last, key=lambda name: max(self.last[name], highest.get(name, 0)))
        return {"last_full_kib": self.last[heap], "highest_full_kib": max(highest.get(heap, 0), self.last[heap])}


def answer(value):
    sys.stdout.write(json.dumps(value) + "\n")
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--home", default=None)
    parser.add_argument("--settings", default="{}")
    parser.add_argument("--heap-log", action="store_true")
    options = parser.parse_args()
    display = Display()
    extra_env = {"JSC_logGC": "1"} if options.heap_log else None
    program = Program(display, args=["logodelay", "500"], home=options.home, extra_env=extra_env)
    driver = None
    try:
        program.write_settings(json.loads(options.settings))
        program.start()
        driver = WebDriver(program)
        driver._session_request("POST", "/timeouts", {"script": 1800000, "pageLoad": 300000})
        main_window = program.main_window()
        heap_log = HeapLog(program.stderr_path)
        answer({"port": driver.port, "session": driver.session, "home": program.home})
        for line in sys.stdin:
            command = json.loads(line)
            if command["cmd"] == "answer_save_dialog":
                answer_save_dialog(program, main_window, command["path"])
                answer({"ok": True})
            elif command["cmd"] == "rss":
                answer({"kib": web_process_rss(program)})
            elif command["cmd"] == "jsheap":
                answer(heap_log.read())
            elif command["cmd"] == "stop":
                break
    finally:
        if driver:
            driver.stop()
        program.end() if options.home else program.stop()
        display.stop()
        answer({"stopped": True})


if __name__ == "__main__":
    main()
