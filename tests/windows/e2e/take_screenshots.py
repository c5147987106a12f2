"""Pictures of the Windows program's own windows under Wine, for docs/:
windows-switch-window.png, windows-settings-window.png, windows-runtime-prompt.png and
windows-duplicate-refusal.png on a screen of 96 dots per inch, and the same names
ending in -144dpi.png on a screen of 144 (150 %).

    python3 tests/windows/e2e/take_screenshots.py [build-windows]
"""

import os
import sys
import time

if len(sys.argv) > 1:
    os.environ["QUORIN_WINDOWS_BUILD_DIR"] = os.path.abspath(sys.argv[1])

from wine_harness import SOURCE_DIR, Display, WinePrefix, WineProgram  # noqa: E402

DOCS = os.path.join(SOURCE_DIR, "docs")


def picture(program, title, name):
    window = program.window(title)
    time.sleep(1.0)  # let the window finish painting
    program.screenshot(window, os.path.join(DOCS, name))
    return window


def pictures(dpi, tail):
    prefix = WinePrefix()
    prefix.reg(["add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f"])
    prefix.end_all()
    display = Display(width=1366 * dpi // 96, height=768 * dpi // 96)
    try:
        switches = WineProgram(prefix, display, args=["/?"]).start()
        window = switches.window("Switches$")
        switches.click(window, 215 * dpi // 96, 32 * dpi // 96)
        switches.key(window, "Down", "Return")  # the first switch, with its description
        picture(switches, "Switches$", f"windows-switch-window{tail}.png")
        prefix.end_all()

        first = WineProgram(prefix, display).start()
        picture(first, "Checking Edge WebView Runtime", f"windows-runtime-prompt{tail}.png")
        prefix.end_all()

        prefix.reg(["add", r"HKCU\SOFTWARE\Quorin\quorin", "/v", "CheckingWebView2", "/t", "REG_SZ", "/d", "1",
                    "/f"])
        first = WineProgram(prefix, display).start()
        first.window("^Error$")
        second = WineProgram(prefix, display).start()
        second.window("Duplicate execution error")
        time.sleep(1.0)
        second.screenshot(second.window("Duplicate execution error"),
                          os.path.join(DOCS, f"windows-duplicate-refusal{tail}.png"))
        prefix.end_all()

        settings = WineProgram(prefix, display, args=["settings"]).start()
        picture(settings, "Settings$", f"windows-settings-window{tail}.png")
    finally:
        prefix.remove()
        display.stop()


def main():
    pictures(96, "")
    pictures(144, "-144dpi")


if __name__ == "__main__":
    main()
