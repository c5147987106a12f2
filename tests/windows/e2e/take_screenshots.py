"""Pictures of the Windows program's own windows under Wine, for docs/:
windows-switch-window.png, windows-settings-window.png, windows-runtime-prompt.png and
windows-duplicate-refusal.png.

    python3 tests/windows/e2e/take_screenshots.py [build-windows]
"""

import os
import sys
import time

if len(sys.argv) > 1:
    os.environ["QUORIN_WINDOWS_BUILD_DIR"] = os.path.abspath(sys.argv[1])

from wine_harness import SOURCE_DIR, Display, WinePrefix, WineProgram  # noqa: E402

DOCS = os.path.join(SOURCE_DIR, "docs")


def picture(program, title, size, name):
    window = program.window(title)
    program.client_size(window, size)
    time.sleep(1.0)  # let the window finish painting
    program.screenshot(window, os.path.join(DOCS, name))
    return window


def main():
    prefix = WinePrefix()
    display = Display(width=1366, height=768)
    try:
        switches = WineProgram(prefix, display, args=["/?"]).start()
        window = switches.window("Switches$")
        switches.click(window, 215, 32)
        switches.key(window, "Down", "Return")  # the first switch, with its description
        picture(switches, "Switches$", (370, 235), "windows-switch-window.png")
        prefix.end_all()

        first = WineProgram(prefix, display).start()
        picture(first, "Checking Edge WebView Runtime", (475, 415), "windows-runtime-prompt.png")
        prefix.end_all()

        prefix.reg(["add", r"HKCU\SOFTWARE\Quorin\quorin", "/v", "CheckingWebView2", "/t", "REG_SZ", "/d", "1",
                    "/f"])
        first = WineProgram(prefix, display).start()
        first.window("^Error$")
        second = WineProgram(prefix, display).start()
        second.window("Duplicate execution error")
        time.sleep(1.0)
        second.screenshot(second.window("Duplicate execution error"), os.path.join(DOCS, "windows-duplicate-refusal.png"))
        prefix.end_all()

        settings = WineProgram(prefix, display, args=["settings"]).start()
        picture(settings, "Settings$", (425, 255), "windows-settings-window.png")
    finally:
        prefix.remove()
        display.stop()


if __name__ == "__main__":
    main()
