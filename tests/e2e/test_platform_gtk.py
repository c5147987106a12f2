"""The GTK window layer on its own, through the small probe program: bound function,
home origin, zoom keys, window menu, sizes and states, close box and session end."""

import json
import os
import time
import unittest

from harness import PROBE, Display, PageServer, Program, WebDriver, wait_until

PAGE = """<!doctype html><html><head><title>Probe page</title></head>
<body style="margin:0;background:#fff">
<a id="away" href="{away}">away</a> <a id="home" href="/second.html">second</a>
<iframe id="frame" style="width:200px;height:80px"></iframe>
</body></html>"""

# A document that posts to the script message handler itself, past the bound function.
POSTER = ("<script>window.webkit.messageHandlers.quorinBridge.postMessage("
          "JSON.stringify(['posted by ' + (window.frameKind || document.title)]))</script>")


class ProbeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.away = PageServer({"/other.html": "<title>Other origin</title><p>other</p>"})
        cls.home = PageServer({"/page.html": PAGE.format(away=cls.away.origin + "/other.html"),
                               "/second.html": "<title>Second</title><p>second</p>",
                               "/poster.html": "<title>same-origin frame</title>" + POSTER})

    @classmethod
    def tearDownClass(cls):
        cls.home.stop()
        cls.away.stop()

    def setUp(self):
        self.display = Display()
        self.addCleanup(self.display.stop)
        self.program = Program(self.display, [self.home.origin + "/page.html", self.home.origin], binary=PROBE)
        self.addCleanup(self.program.stop)
        self._install_fake_browser()
        self.program.start()
        self.driver = WebDriver(self.program)
        self.addCleanup(self.driver.stop)
        wait_until(lambda: self.driver.execute("return document.readyState") == "complete"
                   and self.driver.title() == "Probe page", message="probe page loaded")

    def _install_fake_browser(self):
        """The user's browser: a handler for http addresses that notes what it was given."""
        self.opened = os.path.join(self.program.home, "opened.txt")
        applications = os.path.join(self.program.home, "data", "applications")
        os.makedirs(applications)
        with open(os.path.join(applications, "fake-browser.desktop"), "w") as file:
            file.write("[Desktop Entry]\nType=Application\nName=Fake browser\n"
                       f"Exec=sh -c 'echo \"$1\" >> {self.opened}' sh %u\n"
                       "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
        os.makedirs(self.program.config_home, exist_ok=True)
        with open(os.path.join(self.program.config_home, "mimeapps.list"), "w") as file:
            file.write("[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\n"
                       "x-scheme-handler/https=fake-browser.desktop\n")

    def call(self, *arguments):
        """Calls the bound function; returns (what the promise gave, the answer record)."""
        result = self.driver.execute_async(
            "const done = arguments[arguments.length - 1];"
            "const before = (window.probeAnswers || []).length;"
            "probeCall(...arguments[0]).then(value => done({"
            "  undefinedResult: value === undefined, answer: (window.probeAnswers || [])[before] || null}));",
            list(arguments))
        return result["undefinedResult"], result["answer"]

    def answer(self):
        return self.call("state")[1]

    def test_bound_function(self):
        cases = [
            ["getreg", "WindowZoom"],
            ["it's \\ \"quoted\"\nnext line", "۱۲۳ ©"],
            [],
            [1, None, {"a": [True]}],
        ]
        for arguments in cases:
            with self.subTest(arguments=arguments):
                resolved_undefined, answer = self.call(*arguments)
                self.assertTrue(resolved_undefined)
                # The answer script ran before the promise resolved.
                self.assertIsNotNone(answer)
                self.assertEqual(json.loads(answer["arguments"]), arguments)
                self.assertEqual(answer["origin"], self.home.origin)

    def test_each_document_has_its_own_number(self):
        first = self.answer()["document"]
        self.assertNotEqual(first, 0)
        self.assertEqual(self.answer()["document"], first)  # the same document
        numbers = [first]
        # Back may bring the earlier document itself out of the page cache: it is
        # shown again after another was, so it gets a new number too. The driver's own
        # Back answers once that document is shown; a script request that reaches the
        # engine while it brings a document out of the page cache is never answered
        # (the page is shown, the request waits for ever), so none is sent meanwhile.
        steps = (("location.reload()", "Probe page"), ("location.href = '/second.html'", "Second"),
                 (None, "Probe page"))
        for step, (leave, title) in enumerate(steps):
            if leave:
                # The page leaves after the script has answered: a script that navigates
                # while the driver waits for its answer can keep the driver waiting.
                self.driver.execute(f"window.leftAtStep = {step}; setTimeout(() => {{ {leave}; }}, 0);")
            else:
                self.driver.execute(f"window.leftAtStep = {step};")
                self.driver.back()
            wait_until(lambda: self.driver.execute("return document.readyState === 'complete'"
                                                   " && document.title === arguments[0]"
                                                   " && window.leftAtStep !== arguments[1]", title, step),
                       message=f"{leave or 'back'} loaded")
            numbers.append(self.answer()["document"])
        self.assertEqual(len(set(numbers)), len(numbers), numbers)

    def test_calls_go_on_while_a_message_box_is_up(self):
        self.driver.execute(
            "window.outer = probeCall('messagebox', 'Probe box', 'Text').then(() => window.outerDone = true);"
            "setTimeout(() => probeCall('inner').then(() => window.innerDone = true), 300);")
        wait_until(lambda: self.driver.execute("return window.innerDone === true"), message="inner call answered")
        self.assertFalse(self.driver.execute("return window.outerDone === true"))
        box = wait_until(lambda: [w for w in self.program.windows() if self.program.window_title(w) == "Probe box"],
                         message="message box shown")[0]
        self.program.key(box, "Return")
        wait_until(lambda: self.driver.execute("return window.outerDone === true"), message="outer call answered")
        calls = [line for line in self.program.stdout_text().splitlines() if line.startswith("call ")]
        self.assertIn('"messagebox"', calls[0])
        self.assertIn('"inner"', calls[1])

    def test_other_origins_stay_out_of_the_view(self):
        self.driver.click("#away")
        wait_until(lambda: os.path.exists(self.opened), message="address handed to the browser")
        with open(self.opened) as file:
            self.assertEqual(file.read().strip(), self.away.origin + "/other.html")
        self.driver.execute("document.getElementById('frame').src = arguments[0]", self.away.origin + "/other.html")
        time.sleep(1)
        self.assertEqual(self.driver.title(), "Probe page")
        frame_url = self.driver.execute(
            "try { return document.getElementById('frame').contentWindow.location.href } catch (e) { return 'foreign' }")
        self.assertNotEqual(frame_url, "foreign")
        # A link of the application itself stays in the view, and the function is there.
        self.driver.click("#home")
        wait_until(lambda: self.driver.title() == "Second", message="second page")
        self.assertEqual(self.answer()["origin"], self.home.origin)

    def test_only_the_bound_function_of_the_top_document_reaches_the_program(self):
        # Frames of every kind post to the handler directly: one of the home origin,
        # a sandboxed srcdoc one, a data: one and a blob: one. The page has no
        # content policy here, so the frames' scripts run wherever they load.
        self.driver.execute_async(
            "const done = arguments[arguments.length - 1];"
            "const poster = arguments[0];"
            "const sources = [['src', '/poster.html'],"
            "  ['srcdoc', '<title>srcdoc frame</title>' + poster],"
            "  ['src', 'data:text/html,' + encodeURIComponent('<title>data frame</title>' + poster)],"
            "  ['src', URL.createObjectURL(new Blob(['<title>blob frame</title>' + poster], {type: 'text/html'}))]];"
            "const loads = sources.map(([attribute, value], index) => new Promise(loaded => {"
            "  const frame = document.createElement('iframe');"
            "  if (index == 1) frame.sandbox = 'allow-scripts';"
            "  frame.onload = loaded; frame[attribute] = value; document.body.append(frame);"
            "  setTimeout(loaded, 3000); }));"  # a refused frame may never report its load
            "window.webkit.messageHandlers.quorinBridge.postMessage(JSON.stringify(['posted by the top document']));"
            "Promise.all(loads).then(() => done(true));",
            POSTER)
        # The bound function's call goes out after every frame's post.
        self.call("barrier")
        calls = [line for line in self.program.stdout_text().splitlines() if line.startswith("call ")]
        self.assertEqual([line for line in calls if "posted by" in line], [])
        self.assertIn('"barrier"', calls[-1])

    def test_zoom_keys_and_wheel(self):
        window = self.program.main_window()
        self.assertEqual(self.call("zoom", 1.5)[1]["zoom"], 1.5)
        steps = [("ctrl+plus", 1.75), ("ctrl+minus", 1.5), ("ctrl+minus", 1.25), ("ctrl+0", 1.0),
                 ("ctrl+minus", 0.9), ("ctrl+equal", 1.0)]
        for keys, expected in steps:
            with self.subTest(keys=keys):
                self.program.key(window, keys)
                wait_until(lambda: abs(self.answer()["zoom"] - expected) < 1e-9, message=f"zoom {expected}")
        x, y, width, height = self.program.window_geometry(window)
        self.program._x("xdotool", "mousemove", "--sync", str(x + width // 2), str(y + height // 2),
                        "keydown", "ctrl", "click", "4", "keyup", "ctrl")
        wait_until(lambda: abs(self.answer()["zoom"] - 1.1) < 1e-9, message="zoom 1.1 after Ctrl+wheel")

    def test_sizes_states_and_window_menu(self):
        window = self.program.main_window()
        answer = self.answer()
        self.assertEqual(answer["client"], [640, 480])
        self.assertEqual(self.program.window_title(window), "Probe window")
        x, y, width, height = self.program.window_geometry(window)
        self.assertEqual([width, height], answer["outer"])
        self.assertEqual([x, y], [(1920 - width) // 2, (1080 - height) // 2])
        self.assertEqual(self.driver.execute("return [innerWidth, innerHeight]"), [640, 480])

        self.call("size", 1024, 700)
        wait_until(lambda: self.answer()["client"] == [1024, 700], message="client 1024 x 700")
        wait_until(lambda: self.driver.execute("return [innerWidth, innerHeight]") == [1024, 700])

        self.call("maximize")
        wait_until(lambda: "maximized" in self.program.window_state(window), message="maximised")
        self.assertEqual(self.answer()["state"], "maximized")
        wait_until(lambda: self.program.window_geometry(window)[2] == 1920, message="screen wide")

        # The window menu: Alt+Space, the last entry's submenu, its first entry.
        self.program.open_window_menu(window)
        self.program.key(window, "Up")
        self.program.key(window, "Right")
        self.program.key(window, "Return")
        wait_until(lambda: "hook 1 274 2000" in self.program.stdout_text(), message="size command in the hook")
        # The probe restores, sizes and centres the window as the size presets do.
        wait_until(lambda: self.answer()["client"] == [800, 600], message="client 800 x 600")
        wait_until(lambda: "maximized" not in self.program.window_state(window), message="restored")
        self.assertEqual(self.answer()["state"], "normal")
        x, y, width, height = wait_until(
            lambda: [g for g in [self.program.window_geometry(window)] if g[2] < 1920][0], message="restored size")
        self.assertEqual([width, height], self.answer()["outer"])
        wait_until(lambda: self.program.window_geometry(window)[:2] == ((1920 - width) // 2, (1080 - height) // 2),
                   message="centred")
        self.program.open_window_menu(window)
        for keys in ("Up", "Up", "Return"):
            self.program.key(window, keys)
        wait_until(lambda: "hook 1 274 1000" in self.program.stdout_text(), message="settings command in the hook")

    def test_window_maximised_before_it_was_shown_knows_its_frame(self):
        # As the shell's main window: maximised at once, then restored and centred
        # by a size preset before GTK ever laid it out in the normal state.
        program = Program(self.display, [self.home.origin + "/page.html", self.home.origin, "maximized"],
                          binary=PROBE)
        self.addCleanup(program.stop)
        program.start()
        driver = WebDriver(program)
        self.addCleanup(driver.stop)
        wait_until(lambda: driver.title() == "Probe page", message="probe page loaded")
        window = max(program.windows(), key=lambda w: program.window_geometry(w)[2])
        wait_until(lambda: "maximized" in program.window_state(window), message="maximised")
        program.open_window_menu(window)
        for keys in ("Up", "Right", "Return"):
            program.key(window, keys)
        wait_until(lambda: "hook 1 274 2000" in program.stdout_text(), message="size command in the hook")

        def restored():
            answer = driver.execute_async("const done = arguments[0];"
                                          "probeCall('state').then(() => done(window.probeAnswers.at(-1)));")
            geometry = program.window_geometry(window)
            return answer["client"] == [800, 600] and list(geometry[2:]) == answer["outer"] and geometry

        x, y, width, height = wait_until(restored, message="restored to 800 x 600")
        # Centred on the frame it really has, not on an estimate of it.
        wait_until(lambda: program.window_geometry(window)[:2] == ((1920 - width) // 2, (1080 - height) // 2),
                   message="centred")

    def test_controls_keep_their_size_and_show_their_texts(self):
        self.call("form")
        # Each control of the form: the size it was given, and whether its text must
        # show whole on one line (the separator line is longer than any list).
        expected = [([70, 20], True), ([100, 20], True), ([285, 25], False), ([50, 25], True), ([180, 20], True)]
        form = wait_until(lambda: [r for r in [self.answer()["form"]]
                                   if len(r) == len(expected) and all(c["size"] != [1, 1] for c in r)],
                          message="form laid out")[0]
        for control, (size, whole) in zip(form, expected):
            with self.subTest(text=control["text"][:30]):
                self.assertEqual(control["size"], size)
                if whole:
                    self.assertEqual(control["lines"], 1)
                    self.assertLessEqual(control["needs"], control["room"])

    def test_message_boxes_show_the_icon_of_their_kind(self):
        cases = [(1, [("dialog-warning", "left")]), (2, [("dialog-error", "left")]),
                 (1 | 4, [("dialog-warning", "right")]), (2 | 4, [("dialog-error", "right")]), (0, [])]
        for flags, icons in cases:
            with self.subTest(flags=flags):
                title = f"Box {flags}"
                self.driver.execute("probeCall('messagebox', arguments[0], 'Some text', arguments[1])", title, flags)
                box = wait_until(lambda: [w for w in self.program.windows() if self.program.window_title(w) == title],
                                 message="message box shown")[0]
                report = wait_until(lambda: [b for b in self.answer()["boxes"] if b["title"] == title],
                                    message="message box reported")[0]
                self.assertEqual([(icon["name"], icon["side"]) for icon in report["icons"]], icons)
                self.assertTrue(all(icon["inTheme"] for icon in report["icons"]), report)
                self.program.key(box, "Return")
                wait_until(lambda: box not in self.program.windows(), message="message box closed")

    def test_close_box_is_an_event_and_the_program_decides(self):
        window = self.program.main_window()
        self.program.close_window(window)
        self.assertEqual(self.program.wait_exit(), 0)
        self.assertIn("event 13116", self.program.stdout_text())

    def test_session_end_ends_a_program_the_driver_started(self):
        program = Program(self.display, [self.home.origin + "/page.html", self.home.origin], binary=PROBE)
        self.addCleanup(program.stop)
        driver = WebDriver(program, launch=True)
        self.addCleanup(driver.stop)
        wait_until(lambda: driver.title() == "Probe page", message="probe page loaded")
        self.assertTrue(program.running())
        driver.stop()
        program.wait_exit()


if __name__ == "__main__":
    unittest.main()
