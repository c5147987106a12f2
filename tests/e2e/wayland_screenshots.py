"""Takes the README's pictures of the program under Wayland (weston of its own).

Not a test: run it by hand after a build (python3 tests/e2e/wayland_screenshots.py);
it writes docs/wayland-settings-window.png (the settings window above the maximised
main window) and docs/wayland-full-screen.png (full screen, the panel covered)."""

import os
import time

from harness import SOURCE_DIR, Program, WaylandDisplay, WebDriver, bridge_call, wait_until


def shoot(settings, target, settings_window=False):
    display = WaylandDisplay(1280, 800)
    program = Program(display)
    driver = None
    try:
        program.write_settings({"Layout": "LTR", "uiLang": "en", **settings})
        program.start()
        driver = WebDriver(program)
        wait_until(lambda: driver.execute("return document.body.dataset.ready === '1' && "
                                          "document.body.dataset.splash === 'done'"), message="page ready")
        if settings_window:
            bridge_call(driver, "settings")
        time.sleep(1.5)  # let the last frame settle before the picture
        display.screenshot(target)
    finally:
        if driver:
            driver.stop()
        program.stop()
        display.stop()


def main():
    docs = os.path.join(SOURCE_DIR, "docs")
    shoot({}, os.path.join(docs, "wayland-settings-window.png"), settings_window=True)
    shoot({"FullScreen": "1"}, os.path.join(docs, "wayland-full-screen.png"))


if __name__ == "__main__":
    main()
