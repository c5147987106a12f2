"""The main window of the real program: title, maximised start, the stored zoom, the
size presets of the window menu and the page's "maximize"."""

import os
import signal
import subprocess
import unittest

from harness import (STOCK_OPENBOX_CONFIG, Display, DisplayTestCase, Program, _alive, _children, bridge_call,
                     free_port, wait_until)
from shell_helpers import choose_second_size_preset, window_titled


def web_processes(program):
    """The live web processes that the program started."""
    found = []
    for pid in _children(program.pid):
        try:
            with open(f"/proc/{pid}/comm") as file:
                name = file.read().strip()
        except OSError:
            continue
        if name.startswith("WebKitWebProc") and _alive(pid):
            found.append(pid)
    return found


def thread_count(pid):
    try:
        with open(f"/proc/{pid}/status") as file:
            return next(int(line.split()[1]) for line in file if line.startswith("Threads:"))
    except (OSError, StopIteration):
        return 0


def running_web_processes(program):
    """The web processes that are past their launch. The engine ends the whole
    program ("readPIDFromPeer") when a web process dies before it has reported
    itself to the program, which no real crash of a page does; a process that has
    started its worker threads has reported itself."""
    return [pid for pid in web_processes(program) if thread_count(pid) >= 5]


class MainWindowTest(DisplayTestCase):
    def start(self, settings=None, home=None):
        program, driver = self.start_page(home=home, settings=settings)
        return program, driver, program.main_window()

    def inner_size(self, driver):
        return driver.execute("return [innerWidth, innerHeight];")

    def test_title_shows_the_port_when_asked_and_the_window_opens_maximised(self):
        port = str(free_port())  # the server takes this port too
        program, driver, window = self.start({"APPLICATIONTITLE": "Shop", "cansetport": "1", "port": port})
        self.assertEqual(program.window_title(window), "Shop port: " + port)
        self.assertTrue(driver.url().startswith(f"http://127.0.0.1:{port}/index.html?"), driver.url())
        wait_until(lambda: "maximized" in program.window_state(window), message="maximised")

        other, other_driver, other_window = self.start({"APPLICATIONTITLE": "Shop", "cansetport": "1 "})
        self.assertEqual(other.window_title(other_window), "Shop")

    def test_charts_fill_their_boxes_right_to_left(self):
        program, driver, window = self.start({"Layout": "RTL", "uiLang": "fa"})
        wait_until(lambda: "maximized" in program.window_state(window), message="maximised")
        # Drawn in the window's first size; they must grow with the maximised window.
        wait_until(lambda: driver.execute(
            "const boxes = [...document.querySelectorAll('.dashboard[data-charts=\"drawn\"] .canvas-box')];"
            "return boxes.length === 2 && boxes.every(box => Math.abs(box.querySelector('canvas').getBoundingClientRect().width"
            " - box.clientWidth) <= 1);"), message="the charts as wide as their boxes")

    def test_zoom_is_stored_and_applied_at_the_next_start(self):
        program, driver, window = self.start({"WindowZoom": "150"})
        zoomed = self.inner_size(driver)[0]
        program.key(window, "ctrl+0")
        wait_until(lambda: program.setting("WindowZoom") == "100", message="zoom 100 stored")
        plain = wait_until(lambda: (lambda width: width if width != zoomed else None)(self.inner_size(driver)[0]))
        self.assertAlmostEqual(plain / zoomed, 1.5, delta=0.02)
        program.key(window, "ctrl+minus")
        wait_until(lambda: program.setting("WindowZoom") == "90", message="zoom 90 stored")
        program.close_window(window)
        self.assertEqual(program.wait_exit(), 0)

        again, again_driver, _ = self.start(home=program.home)
        self.assertAlmostEqual(plain / self.inner_size(again_driver)[0], 0.9, delta=0.02)
        self.assertEqual(again.setting("WindowZoom"), "90")

    def test_zoom_reset_with_a_persian_keyboard(self):
        program, driver, window = self.start({"WindowZoom": "150"})
        # The digit row of a Persian layout sends Farsi digits: Ctrl and its 0 key.
        env = self.display.env()
        subprocess.run(["setxkbmap", "-layout", "ir"], env=env, check=True, timeout=60)
        self.addCleanup(subprocess.run, ["setxkbmap", "-layout", "us"], env=env, timeout=60)
        program.key(window, "ctrl+Farsi_0")
        wait_until(lambda: program.setting("WindowZoom") == "100", message="zoom 100 stored")

    def test_size_preset_restores_sizes_centres_and_stores(self):
        program, driver, window = self.start()
        wait_until(lambda: "maximized" in program.window_state(window), message="maximised")
        # The window menu: Alt+Space, its last entry "Set Window Size", the second preset.
        program.open_window_menu(window)
        for keys in ("Up", "Right", "Down", "Return"):
            program.key(window, keys)
        wait_until(lambda: "maximized" not in program.window_state(window), message="restored")
        wait_until(lambda: (program.setting("WindowWidth"), program.setting("WindowHeight")) == ("1024", "768"),
                   message="size stored")

        # The window was maximised before it was ever laid out in the normal state:
        # its client area and its place still come out exact.
        def sized_and_centred():
            x, y, width, height = program.window_geometry(window)
            return (self.inner_size(driver) == [1024, 768]
                    and (x, y) == ((1920 - width) // 2, (1080 - height) // 2))

        wait_until(sized_and_centred, message="1024 x 768, centred")

        # The page's "maximize" maximises it again.
        bridge_call(driver, "maximize")
        wait_until(lambda: "maximized" in program.window_state(window), message="maximised by the page")
        wait_until(lambda: program.window_geometry(window)[2] == 1920, message="screen wide")

        # The next start opens maximised again, with the preset as the stored size.
        program.close_window(window)
        self.assertEqual(program.wait_exit(), 0)
        again, _, again_window = self.start(home=program.home)
        wait_until(lambda: "maximized" in again.window_state(again_window), message="maximised again")
        self.assertEqual((again.setting("WindowWidth"), again.setting("WindowHeight")), ("1024", "768"))

    def test_an_ended_web_process_is_replaced_once_then_reported(self):
        program = Program(self.display)
        self.addCleanup(program.stop)
        program.start(automation=False)
        program.main_window()
        first = wait_until(lambda: running_web_processes(program), message="the first web process")
        os.kill(first[0], signal.SIGKILL)
        # The start page loads again in a web process of its own.
        second = wait_until(lambda: [pid for pid in running_web_processes(program) if pid not in first]
                            or not program.running(), message="the page loaded again")
        self.assertTrue(program.running(), program.stderr_text())
        os.kill(second[0], signal.SIGKILL)
        box = window_titled(program, "Error")
        program.key(box, "Return")
        self.assertEqual(program.wait_exit(), 0)


def environment_of(pid):
    with open(f"/proc/{pid}/environ", "rb") as file:
        return dict(entry.decode(errors="replace").split("=", 1) for entry in file.read().split(b"\0") if b"=" in entry)


class RendererFallbackTest(DisplayTestCase):
    """A run that never showed its first page leaves a note; the next start then has
    the engine draw without DMA-BUF buffers, unless the user chose for it."""

    def test_the_next_start_after_a_missing_first_frame_draws_without_dmabuf(self):
        cases = [
            # (a note of a missing first frame, the user's own value, the engine's value)
            (False, None, "1" if os.path.isdir("/sys/module/nvidia") else None),
            (True, None, "1"),
            (True, "0", "0"),
        ]
        for noted, users, expected in cases:
            with self.subTest(noted=noted, users=users):
                program = Program(self.display, extra_env={"WEBKIT_DISABLE_DMABUF_RENDERER": users})
                self.addCleanup(program.stop)
                note = os.path.join(program.home, "cache", "quorin-first-frame-quorin")
                if noted:
                    os.makedirs(os.path.dirname(note), exist_ok=True)
                    open(note, "w").close()
                program.start(automation=False)
                web = wait_until(lambda: running_web_processes(program), message="the web process")[0]
                self.assertEqual(environment_of(web).get("WEBKIT_DISABLE_DMABUF_RENDERER"), expected)
                # The page shows: the note goes, and the start after it draws as usual.
                wait_until(lambda: not os.path.exists(note) and program.main_window(), message="the note gone")
                program.stop()


class FullScreenWindowMenuTest(unittest.TestCase):
    """The window menu of the full-screen main window (no caption) under a window
    manager that keeps Alt+Space for itself."""

    def setUp(self):
        self.display = Display(openbox_config=STOCK_OPENBOX_CONFIG)
        self.addCleanup(self.display.stop)

    def open_menu_from_the_top_edge(self, program):
        """The pointer to the top edge, then a click on the button it shows. The
        button shows once the program has seen the pointer at the edge, so the
        click is tried again until the menu (a window of its own) is up."""
        def click_button():
            program._x("xdotool", "mousemove", "--sync", "400", "0")
            program.click(20, 20)
            try:
                return wait_until(lambda: len(program.windows()) > 1, timeout=10)
            except TimeoutError:
                return False
        wait_until(click_button, message="the window menu from the top edge")

    def test_window_menu_opens_by_key_and_from_the_top_edge(self):
        for way in ("F10", "shift+F10", "top edge"):
            with self.subTest(way=way):
                program = Program(self.display)
                self.addCleanup(program.stop)
                program.write_settings({"FullScreen": "1"})
                program.start(automation=False)
                window = program.main_window()
                wait_until(lambda: program.window_geometry(window)[2:] == (1920, 1080), message="full screen")
                # The desktop's own full screen, above its panels; not a maximised window.
                self.assertIn("fullscreen", program.window_state(window))
                def open_menu():
                    if way == "top edge":
                        self.open_menu_from_the_top_edge(program)
                    else:
                        program.key(window, way)
                        wait_until(lambda: len(program.windows()) > 1, message="the window menu on screen")
                choose_second_size_preset(program, open_menu)
                program.stop()

    def test_window_menu_of_a_captioned_window_opens_by_F10_and_its_button(self):
        # The window manager keeps Alt+Space for its own menu; F10 and the header
        # bar's menu button still reach the program's.
        for way in ("F10", "menu button"):
            with self.subTest(way=way):
                program = Program(self.display)
                self.addCleanup(program.stop)
                program.start(automation=False)
                window = program.main_window()
                wait_until(lambda: "maximized" in program.window_state(window), message="maximised")
                def menu_shown():
                    # A menu window, not the button's tooltip.
                    return any("MENU" in program._x("xprop", "-id", str(w), "_NET_WM_WINDOW_TYPE", check=False)
                               for w in program.windows() if w != window)
                def open_menu():
                    if way == "F10":
                        program.key(window, "F10")
                        wait_until(menu_shown, message="the window menu on screen")
                    else:
                        def click_button():
                            program._x("xdotool", "windowactivate", "--sync", str(window))
                            left, top, _, _ = program.window_geometry(window)
                            program.click(left + 20, top + 20)  # the button at the header bar's start
                            try:
                                return wait_until(menu_shown, timeout=10)
                            except TimeoutError:
                                return False
                        wait_until(click_button, message="the window menu from its button")
                choose_second_size_preset(program, open_menu)
                program.stop()


if __name__ == "__main__":
    unittest.main()
