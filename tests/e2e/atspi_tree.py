"""Prints the accessibility tree of a running program (every copy of that name) as
screen readers see it
(AT-SPI), as JSON lines: {"depth", "role", "name", "states"} per object, in order.

Run with Debian's own python3 (python3-gi and gir1.2-atspi-2.0), on the session bus
of the program: atspi_tree.py APPLICATION-NAME. Exit status 3 when no application of
that name is on the bus."""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def walk(node, depth, out):
    try:
        role = node.get_role_name()
        name = node.get_name()
        states = [Atspi.StateType(value).value_nick for value in node.get_state_set().get_states()]
    except Exception:  # noqa: BLE001 - an object that went away while read
        return
    out.append({"depth": depth, "role": role, "name": name, "states": states})
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is not None:
            walk(child, depth + 1, out)


def main():
    wanted = sys.argv[1]
    desktop = Atspi.get_desktop(0)
    out = []
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        if application is not None and application.get_name() == wanted:
            walk(application, 0, out)
    for entry in out:
        print(json.dumps(entry, ensure_ascii=False))
    return 0 if out else 3


if __name__ == "__main__":
    sys.exit(main())
