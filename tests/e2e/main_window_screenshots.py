"""Takes the README's pictures of the main window, left to right and right to left.

Not a test: run it by hand after a build (python3 tests/e2e/main_window_screenshots.py);
it writes docs/main-window-ltr.png and docs/main-window-rtl.png."""

import os
import subprocess
import time

from harness import SOURCE_DIR, Display, Program, WebDriver, wait_until

SCREEN = (1280, 800)


def shoot(layout, language, target):
    display = Display(*SCREEN)
    program = Program(display)
    driver = None
    try:
        program.write_settings({"Layout": layout, "uiLang": language})
        program.start()
        driver = WebDriver(program)
        wait_until(lambda: driver.execute("return document.body.dataset.ready === '1' && "
                                          "document.body.dataset.splash === 'done'"), message="page ready")
        window = program.main_window()
        wait_until(lambda: "maximized" in program.window_state(window), message="maximised")
        time.sleep(1.0)  # let the last frame settle before the pictures
        # The X picture has the window's frame; the web view's pixels come from WebDriver
        # and go into the client area, below the header bar.
        frame = target + ".frame.png"
        page = target + ".page.png"
        display.screenshot(frame)
        driver.screenshot_file(page)
        header = SCREEN[1] - driver.execute("return innerHeight;")
        subprocess.run(["convert", frame, page, "-geometry", f"+0+{header}", "-composite", target], check=True,
                       timeout=60)
        os.remove(frame)
        os.remove(page)
    finally:
        if driver:
            driver.stop()
        program.stop()
        display.stop()


if __name__ == "__main__":
    docs = os.path.join(SOURCE_DIR, "docs")
    shoot("LTR", "en", os.path.join(docs, "main-window-ltr.png"))
    shoot("RTL", "fa", os.path.join(docs, "main-window-rtl.png"))
