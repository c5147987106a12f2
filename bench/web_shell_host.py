"""The real program for the web benchmark (bench/web_bench.mjs): starts it under an
Xvfb display of its own, attaches WebKitWebDriver to it with the end-to-end harness,
and prints one JSON line with the driver's port and session. The benchmark then talks
WebDriver itself and sends this host one JSON command a line on stdin:
  {"cmd": "answer_save_dialog", "path": ...}  types the path into the save dialog
  {"cmd": "rss"}                               the web process's resident memory
  {"cmd": "stop"} or the end of stdin          ends the program and the display
Each command is answered with one JSON line.

Usage: web_shell_host.py [--home FOLDER] [--settings JSON]
"""

import argparse
import json
import os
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


def answer(value):
    sys.stdout.write(json.dumps(value) + "\n")
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--home", default=None)
    parser.add_argument("--settings", default="{}")
    options = parser.parse_args()
    display = Display()
    program = Program(display, args=["logodelay", "500"], home=options.home)
    driver = None
    try:
        program.write_settings(json.loads(options.settings))
        program.start()
        driver = WebDriver(program)
        driver._session_request("POST", "/timeouts", {"script": 1800000, "pageLoad": 300000})
        main_window = program.main_window()
        answer({"port": driver.port, "session": driver.session, "home": program.home})
        for line in sys.stdin:
            command = json.loads(line)
            if command["cmd"] == "answer_save_dialog":
                answer_save_dialog(program, main_window, command["path"])
                answer({"ok": True})
            elif command["cmd"] == "rss":
                answer({"kib": web_process_rss(program)})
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
