"""The SMS desk in the Windows program, with the host's Chromium behind its web view
(real_engine_harness): a message sent through the program's HTTPS relay (WinHTTP) to
the local TLS test gateway and shown as delivered; exports written through the save
dialog and opened by real readers; leaving the desk, which saves its ZIP and has the
program back it up.

The program is the Windows build's quorin_gateway_routed.exe: both gateway host
names reach the test gateway of the Linux build (build*/tests/quorin_tls_gateway),
whose certificate that build's test authority signs; certificate and name checks
stay on. The save dialog, Wine's own, is answered with keys through xdotool.
"""

import json
import os
import shutil
import tempfile
import unittest
import zipfile

from real_engine_harness import ROUTED_PROGRAM, EngineError, RealEngineTestCase, user_folder
from wine_harness import free_port, wait_until

# The Linux tests' harness, on the path once wine_harness is in.
from desk_steps import DeskSteps, backup_name  # noqa: E402
from harness import BUILD_DIR as LINUX_BUILD_DIR  # noqa: E402
from harness import GATEWAY_PROGRAM, TlsGateway, bridge_call  # noqa: E402

API_KEY = "shop-key-7f3a9c"


def windows_path(path):
    """A host path as the program sees it (Wine's Z: drive is the host's root)."""
    return "Z:" + path.replace("/", "\\")


class RealEngineWebAppTest(DeskSteps, RealEngineTestCase):
    program_binary = ROUTED_PROGRAM

    @classmethod
    def setUpClass(cls):
        if not os.path.exists(GATEWAY_PROGRAM):
            raise RuntimeError(f"{GATEWAY_PROGRAM} is missing: build the default preset first")
        super().setUpClass()
        cls.gateway = TlsGateway(api_key=API_KEY)

    @classmethod
    def tearDownClass(cls):
        cls.gateway.stop()
        super().tearDownClass()

    def program_env(self):
        return {**self.gateway.env(),
                "QUORIN_TEST_GATEWAY_CA": os.path.join(LINUX_BUILD_DIR, "proxy-test-pki", "test-ca.pem")}

    def setUp(self):
        super().setUp()
        self.documents = tempfile.mkdtemp(prefix="quorin-documents-")
        self.addCleanup(shutil.rmtree, self.documents, ignore_errors=True)
        wait_until(lambda: self.page.execute("return document.body.dataset.splash === 'done'"),
                   message="the desk started")
        self.main_window = self.program.window(".")

    # The page, as a user uses it ----------------------------------------------
    def run_script(self, script, *args):
        return self.page.execute(script, *args)

    def click(self, selector):
        """A real click; tried again while a notice still covers the element."""
        def clicked():
            try:
                return self.page.click(selector)
            except EngineError as error:
                if "intercepts pointer events" in str(error) or "Timeout" in str(error):
                    return False
                raise
        wait_until(clicked, message=f"{selector} clicked")

    def answer_save_dialog(self, path):
        """Types the full path into the save dialog's name field and presses Enter."""
        dialog = wait_until(lambda: next((window for window in self.program.windows() if window != self.main_window),
                                         None), message="the save dialog")
        self.program.key(dialog, "ctrl+a")
        self.program.xdotool("type", "--delay", "15", path)
        self.program.key(dialog, "Return")
        wait_until(lambda: dialog not in self.program.windows(), message="the save dialog closed")

    # Tests -------------------------------------------------------------------------
    def test_message_sent_to_the_gateway_shows_delivered(self):
        self.save_settings({"#setting-apikey": API_KEY, "#setting-system": "30001234"})
        wait_until(lambda: self.setting("smsApiKey") == API_KEY, message="the key stored")

        # A certificate for another name: the relay refuses the gateway. (Under Wine,
        # the test route's own name check comes after WinHTTP has sent the request, so
        # what reached the gateway is not asserted here.)
        self.gateway.use_certificate("wrong-name")
        refused = "سفارش شما آماده است (refused)"
        self.assertEqual(self.send_message(refused), {"summary": "warn", "error": "unreachable"})

        self.gateway.use_certificate("gateway")
        text = "سفارش شما آماده است: ۱۲۳"
        self.assertEqual(self.send_message(text), {"summary": "ok", "error": ""})
        request = self.gateway.seen()[-1]
        self.assertEqual(request["path"], "/v1/messages")
        self.assertEqual(request["headers"]["Host"], "api.sms-gateway.example")
        self.assertEqual(request["headers"]["X-Api-Key"], API_KEY)
        body = json.loads(request["body"])
        self.assertEqual({key: body[key] for key in ("from", "to", "text")},
                         {"from": "30001234", "to": "09123456789", "text": text})

        self.open_screen("history")
        rows = self.history_rows()
        self.assertEqual(rows[refused], "unknown")
        self.assertEqual(rows[text], "queued")
        self.click("#history-refresh")
        wait_until(lambda: self.history_rows().get(text) == "delivered", message="delivered in the history")
        self.assertEqual(self.gateway.seen()[-1]["path"], "/v1/messages/status")

    def test_exports_open_in_real_readers(self):
        self.open_screen("history")
        shown = self.run_script("return document.querySelectorAll('#history-table tbody tr').length;")
        self.assertGreater(shown, 0)  # the first run's demo messages

        for kind, reader in self.export_readers():
            with self.subTest(kind=kind):
                path = os.path.join(self.documents, f"history export.{kind}")
                self.click(f"[data-export='history:{kind}']")
                self.answer_save_dialog(windows_path(path))
                wait_until(lambda: self.run_script(
                    "return [...document.querySelectorAll('.toast')].some(t => t.textContent.includes(arguments[0]));",
                    os.path.basename(path)), message="the saved notice")
                self.assertEqual(reader(path), shown)
        # No file was written but through the dialog.
        self.assertEqual([event for event in self.page.events() if event["event"] == "downloadStarting"], [])

    def test_leaving_backs_up_the_zip(self):
        self.save_settings({"#setting-backup-folder": "%USERPROFILE%/Documents"})
        wait_until(lambda: self.setting("backupFolder") == "%USERPROFILE%/Documents",
                   message="the backup folder stored")
        saved = user_folder(self.prefix, "Documents", backup_name())
        self.addCleanup(lambda: os.path.exists(saved) and os.remove(saved))

        self.click("#exit")
        user = os.path.basename(user_folder(self.prefix))
        self.answer_save_dialog(f"C:\\users\\{user}\\Documents\\{backup_name()}")
        wait_until(lambda: not self.program.running() or len(self.program.windows()) > 1,
                   message="the program ended or showed a box")
        self.assertEqual(self.program.wait_exit(), 0)

        program_name = os.path.basename(ROUTED_PROGRAM)
        backup = user_folder(self.prefix, "AppData", "Roaming", program_name, backup_name())
        self.assertTrue(os.path.isfile(backup), os.listdir(user_folder(self.prefix, "AppData", "Roaming")))
        with open(saved, "rb") as original, open(backup, "rb") as copy:
            self.assertEqual(original.read(), copy.read())
        self.assertEqual(os.path.getsize(backup), int(self.setting("lastBackupSize")))
        with zipfile.ZipFile(backup) as archive:
            self.assertIsNone(archive.testzip())
            self.assertIn("messages.json", archive.namelist())

    def desk_data(self):
        return self.page.execute_async(
            "const done = arguments[0]; window.Quorin.db.snapshot().then(s => done({"
            " contacts: s.contacts.map(c => [c.name, c.phone, c.note]).sort(),"
            " messages: s.messages.map(m => [m.phone, m.text, m.status]).sort()}));")

    def test_restore_after_a_change_of_port(self):
        """Start on one port, add data and back it up; the settings move the desk to
        another port, where the browser's store for the new address is empty: the desk
        offers the restore instead of demo data, and the backup brings the data back.
        The program's own profile (its user data folder) is what keeps both."""
        self.save_settings({"#setting-backup-folder": "%USERPROFILE%/Documents"})
        self.page.execute_async(
            "const done = arguments[0]; const db = window.Quorin.db;"
            "db.removeDemoData().then(() => db.saveContact({name: 'مشتری اول', phone: '+98 912 000 1111',"
            " note: 'بازگردانی'})).then(() => db.addMessages([{phone: '09120001111', text: 'سفارش آماده است',"
            " status: 'delivered'}])).then(() => done(true));")
        before = self.desk_data()
        self.open_screen("settings")
        self.click("#backup-now")
        user = os.path.basename(user_folder(self.prefix))
        self.answer_save_dialog(f"C:\\users\\{user}\\Documents\\{backup_name()}")
        wait_until(lambda: self.run_script("return document.querySelector('#last-backup[data-at]') !== null"),
                   message="the backup recorded")
        first_origin = self.run_script("return location.origin")
        self.assertEqual(self.setting("deskOrigin"), first_origin)
        try:
            bridge_call(self.page, "end")
        except EngineError:  # the page may go while the call runs
            pass
        self.assertEqual(self.program.wait_exit(), 0)

        port = free_port()
        self.start_program({"cansetport": "1", "port": str(port)}, fresh=False)
        self.assertEqual(self.run_script("return location.origin"), f"http://127.0.0.1:{port}")
        self.assertEqual(self.run_script("return document.getElementById('view').dataset.screen"), "restore")
        self.assertTrue(self.run_script("return document.getElementById('restore-offer') !== null"))
        self.assertEqual(self.desk_data(), {"contacts": [], "messages": []})
        self.assertEqual(self.setting("deskOrigin"), first_origin)

        self.page.request("setInputFiles", selector="#restore-file",
                          files=[user_folder(self.prefix, "Documents", backup_name())])
        wait_until(lambda: self.run_script("return document.querySelector('#restore-table') !== null"),
                   message="the restore report")
        added = self.run_script("return Object.fromEntries([...document.querySelectorAll('#restore-table tbody tr')]"
                                ".map(row => [row.dataset.kind, row.querySelector('td[data-what=added]').dataset.n]))")
        self.assertEqual(added, {"groups": "0", "contacts": "1", "messages": "1"})
        self.assertEqual(self.desk_data(), before)
        wait_until(lambda: self.setting("deskOrigin") == f"http://127.0.0.1:{port}", message="the new address recorded")


if __name__ == "__main__":
    unittest.main()
