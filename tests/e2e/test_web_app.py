"""The SMS desk in the real shell, used as a shop would: a message sent from the
compose screen through the shell's HTTPS relay to a local TLS gateway and shown as
delivered in the history; exports written through the save dialog and opened by real
readers; leaving the desk, which saves its ZIP and has the shell back it up.

The program under test is the shell built with its relay routed to 127.0.0.1
(tests/web_e2e.cmake): the gateway's host names reach the test gateway
(quorin_tls_gateway), whose certificate the test authority signs; certificate and
name checks stay on. The page
is driven through WebDriver with clicks and input events; the save dialog, a GTK
window, is answered with keys through xdotool.
"""

import json
import os
import unittest
import zipfile

from desk_steps import DeskSteps, backup_name
from harness import (ROUTED_PROGRAM, Display, Program, TlsGateway, WebDriver, WebDriverError, answer_save_dialog,
                     free_port, wait_until)

API_KEY = "shop-key-7f3a9c"


class WebAppTest(DeskSteps, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = Display()
        cls.gateway = TlsGateway(api_key=API_KEY)

    @classmethod
    def tearDownClass(cls):
        cls.gateway.stop()
        cls.display.stop()

    def setUp(self):
        self.program = Program(self.display, ["concurrency"], binary=ROUTED_PROGRAM,
                               extra_env=self.gateway.env())
        self.addCleanup(self.program.stop)
        self.documents = os.path.join(self.program.home, "Documents")
        os.makedirs(self.documents)
        self.program.start()
        self.driver = WebDriver(self.program)
        self.addCleanup(self.driver.stop)
        # The desk is ready once its first screen is built and the splash has gone.
        wait_until(lambda: self.run_script("return document.body.dataset.ready === '1'"
                                           " && document.body.dataset.splash === 'done'"),
                   message="the desk started")
        self.main_window = self.program.main_window()

    # The page, as a user uses it ----------------------------------------------
    def run_script(self, script, *args):
        return self.driver.execute(script, *args)

    def click(self, selector):
        """A real click; retried while a notice still covers the element."""
        def clicked():
            try:
                self.driver.click(selector)
                return True
            except WebDriverError as error:
                if "intercepted" in str(error) or "no such element" in str(error):
                    return False
                raise
        wait_until(clicked, message=f"{selector} clicked")

    # Tests -------------------------------------------------------------------------
    def test_message_sent_to_the_gateway_shows_delivered(self):
        self.save_settings({"#setting-apikey": API_KEY, "#setting-system": "30001234"})
        wait_until(lambda: self.program.setting("smsApiKey") == API_KEY, message="the key stored")
        self.assertEqual(self.program.setting("SystemNumber"), "30001234")

        # A certificate for another name: the relay connects, refuses the gateway and
        # sends nothing.
        self.gateway.use_certificate("wrong-name")
        refused = "سفارش شما آماده است (refused)"
        self.assertEqual(self.send_message(refused), {"summary": "warn", "error": "unreachable"})
        self.assertGreater(self.gateway.connections, 0)
        self.assertEqual(self.gateway.seen(), [])

        self.gateway.use_certificate("gateway")
        text = "سفارش شما آماده است: ۱۲۳"
        self.assertEqual(self.send_message(text), {"summary": "ok", "error": ""})
        request = self.gateway.seen()[0]
        self.assertEqual(request["path"], "/v1/messages")
        self.assertEqual(request["headers"]["Host"], "api.sms-gateway.example")
        self.assertEqual(request["headers"]["X-Api-Key"], API_KEY)
        self.assertEqual(request["headers"]["Content-Type"], "application/json")
        body = json.loads(request["body"])
        self.assertEqual({key: body[key] for key in ("from", "to", "text")},
                         {"from": "30001234", "to": "09123456789", "text": text})

        self.open_screen("history")
        rows = self.history_rows()
        # Without an answer the message may have arrived: unknown until the refresh asks.
        self.assertEqual(rows[refused], "unknown")
        self.assertEqual(rows[text], "queued")
        self.click("#history-refresh")
        wait_until(lambda: self.history_rows().get(text) == "delivered", message="delivered in the history")
        status_request = self.gateway.seen()[-1]
        self.assertEqual(status_request["path"], "/v1/messages/status")
        # The queued message is asked for by the gateway's id, the unknown one by the
        # client reference it was sent with.
        status = json.loads(status_request["body"])
        self.assertEqual(status["ids"], ["gw-1"])
        self.assertEqual(len(status["references"]), 1)
        self.assertRegex(status["references"][0], r"^q-[0-9a-f]{32}$")
        self.assertNotEqual(status["references"][0], body["reference"])
        badge = self.run_script("return [...document.querySelectorAll('#history-table tbody tr')]"
                                ".find(row => row.querySelector('td.text').firstChild.textContent === arguments[0])"
                                ".querySelector('.badge').className;", text)
        self.assertIn("status-delivered", badge)

    def test_exports_open_in_real_readers(self):
        self.open_screen("history")
        shown = self.run_script("return document.querySelectorAll('#history-table tbody tr').length;")
        self.assertGreater(shown, 0)  # the first run's demo messages

        for kind, reader in self.export_readers():
            with self.subTest(kind=kind):
                path = os.path.join(self.documents, f"history export.{kind}")
                self.click(f"[data-export='history:{kind}']")
                answer_save_dialog(self.program, self.main_window, path)
                wait_until(lambda: self.run_script(
                    "return [...document.querySelectorAll('.toast')].some(t => t.textContent.includes(arguments[0]));",
                    os.path.basename(path)), message="the saved notice")
                self.assertEqual(reader(path), shown)

    def test_leaving_backs_up_the_zip(self):
        self.save_settings({"#setting-backup-folder": "%USERPROFILE%/Documents"})
        wait_until(lambda: self.program.setting("backupFolder") == "%USERPROFILE%/Documents",
                   message="the backup folder stored")
        self.assertNotEqual(self.program.setting("autobackup"), "cancel")

        self.click("#exit")
        # The dialog starts in the backup folder with the desk's name for the archive.
        answer_save_dialog(self.program, self.main_window, os.path.join(self.documents, backup_name()))
        # A size that did not match would hold the program in the shell's message box.
        wait_until(lambda: not self.program.running() or len(self.program.windows()) > 1,
                   message="the program ended or showed a box")
        self.assertEqual(self.program.wait_exit(), 0)

        saved = os.path.join(self.documents, backup_name())
        backup = os.path.join(self.program.home, "data", os.path.basename(ROUTED_PROGRAM), backup_name())
        self.assertTrue(os.path.isfile(backup), os.listdir(os.path.dirname(backup)))
        self.assertEqual(self.program.setting("lastBackupPath"), "%USERPROFILE%/Documents/" + backup_name())
        size = os.path.getsize(backup)
        self.assertEqual(size, int(self.program.setting("lastBackupSize")))
        with open(saved, "rb") as original, open(backup, "rb") as copy:
            self.assertEqual(original.read(), copy.read())
        with zipfile.ZipFile(backup) as archive:
            self.assertIsNone(archive.testzip())
            self.assertIn("messages.json", archive.namelist())
            contacts = json.loads(archive.read("contacts.json"))
        self.assertTrue(contacts and all(contact["demo"] for contact in contacts))

    def desk_data(self):
        return self.driver.execute_async(
            "const done = arguments[0]; window.Quorin.db.snapshot().then(s => done({"
            " contacts: s.contacts.map(c => [c.name, c.phone, c.note]).sort(),"
            " messages: s.messages.map(m => [m.phone, m.text, m.status]).sort()}));")

    def test_restore_after_a_change_of_port(self):
        """Start on one port, add data and back it up; the settings tool moves the desk
        to another port, where the web view's store is empty: the desk offers the
        restore instead of demo data, and the backup brings the same data back."""
        self.save_settings({"#setting-backup-folder": "%USERPROFILE%/Documents"})
        self.driver.execute_async(
            "const done = arguments[0]; const db = window.Quorin.db;"
            "db.removeDemoData().then(() => db.saveContact({name: 'مشتری اول', phone: '+98 912 000 1111', note: 'بازگردانی'}))"
            ".then(() => db.addMessages([{phone: '09120001111', text: 'سفارش آماده است', status: 'delivered'}])).then(() => done(true));")
        before = self.desk_data()
        self.open_screen("settings")
        self.click("#backup-now")
        answer_save_dialog(self.program, self.main_window, os.path.join(self.documents, backup_name()))
        wait_until(lambda: self.run_script("return document.querySelector('#last-backup[data-at]') !== null"),
                   message="the backup recorded")
        first_origin = self.run_script("return location.origin")
        self.assertEqual(self.program.setting("deskOrigin"), first_origin)
        # The home (settings, the web view's data, the saved backup) stays for the
        # next start.
        self.driver.stop()
        self.program.end()

        port = free_port()
        self.program.write_settings({"cansetport": "1", "port": str(port)})
        self.program.start()
        self.driver = WebDriver(self.program)
        self.addCleanup(self.driver.stop)
        wait_until(lambda: self.run_script("return document.body.dataset.ready === '1'"), message="the desk started again")
        self.assertEqual(self.run_script("return location.origin"), f"http://127.0.0.1:{port}")
        # The web view keeps a store per address: the new one is empty, and the desk,
        # which knows from the settings where it stored before, offers the restore.
        self.assertEqual(self.run_script("return document.getElementById('view').dataset.screen"), "restore")
        self.assertTrue(self.run_script("return document.getElementById('restore-offer') !== null"))
        self.assertEqual(self.desk_data(), {"contacts": [], "messages": []})
        self.assertEqual(self.program.setting("deskOrigin"), first_origin)

        chooser = self.driver.find("#restore-file")
        self.driver._session_request("POST", f"/element/{chooser}/value",
                                     {"text": os.path.join(self.documents, backup_name())})
        wait_until(lambda: self.run_script("return document.querySelector('#restore-table') !== null"),
                   message="the restore report")
        added = self.run_script("return Object.fromEntries([...document.querySelectorAll('#restore-table tbody tr')]"
                                ".map(row => [row.dataset.kind, row.querySelector('td[data-what=added]').dataset.n]))")
        self.assertEqual(added, {"groups": "0", "contacts": "1", "messages": "1"})
        self.assertEqual(self.desk_data(), before)
        self.assertTrue(self.run_script("return document.getElementById('demo-banner').hidden"))
        wait_until(lambda: self.program.setting("deskOrigin") == f"http://127.0.0.1:{port}",
                   message="the new address recorded")

if __name__ == "__main__":
    unittest.main()
