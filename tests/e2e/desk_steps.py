"""The SMS desk as a user uses it, shared by the desk's end-to-end tests on Linux
(test_web_app.py, through WebDriver) and on Windows (tests/windows/e2e, through the
real engine's driver). A test class that mixes DeskSteps in gives `run_script(script,
*args)` (a function body run in the page, with `arguments`) and `click(selector)` (a
real click, tried again while a notice still covers the element)."""

import csv
import datetime
import json
import xml.etree.ElementTree as ElementTree
import zipfile

from harness import wait_until

SPREADSHEET = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"


def backup_name():
    """The name the desk gives its backup archive (the date in UTC)."""
    return "quorin-backup-" + datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d") + ".zip"


class DeskSteps:
    def type_text(self, selector, text):
        """Puts text into a field the way typing does: value, then input and change events."""
        self.run_script(
            "const field = document.querySelector(arguments[0]); field.focus(); field.value = arguments[1];"
            "field.dispatchEvent(new Event('input', {bubbles: true}));"
            "field.dispatchEvent(new Event('change', {bubbles: true}));", selector, text)

    def open_screen(self, name):
        """Opens a screen from the menu and waits for it to be built anew (the view
        holds the old one until then, even for the screen already open)."""
        self.run_script("const old = document.querySelector('#view > *'); if (old) old.dataset.old = '1';")
        self.click(f".nav-item[data-screen='{name}']")
        wait_until(lambda: self.run_script(
            "const screen = document.querySelector('#view > *');"
            "return screen !== null && screen.classList.contains(arguments[0]) && screen.dataset.old === undefined;",
            name), message=f"the {name} screen")

    def history_rows(self):
        """{text: status} of the history table's rows."""
        return self.run_script(
            "return Object.fromEntries([...document.querySelectorAll('#history-table tbody tr')].map(row =>"
            "  [row.querySelector('td.text').firstChild.textContent, row.dataset.status]));")

    def save_settings(self, values):
        self.open_screen("settings")
        for selector, text in values.items():
            self.type_text(selector, text)
        self.run_script("document.querySelector('.settings').dataset.before = 'save';")
        self.click("#settings-save")
        # Saving builds the screen anew.
        wait_until(lambda: self.run_script("const screen = document.querySelector('.settings');"
                                           "return screen !== null && screen.dataset.before === undefined;"),
                   message="the settings saved")

    def send_message(self, text):
        """Sends `text` from the compose screen; {summary, error} of the send, or
        {invalid} when the form refused it."""
        self.open_screen("compose")
        self.type_text("#compose-to", "۰۹۱۲۳۴۵۶۷۸۹")
        self.type_text("#compose-text", text)
        self.click("#compose-send")
        self.click("#ask-yes")
        return wait_until(lambda: self.run_script(
            "const invalid = document.getElementById('compose-errors').textContent;"
            "if (invalid) return {invalid};"
            "const done = document.getElementById('send-summary'); if (!done) return null;"
            "const error = document.getElementById('send-error');"
            "return {summary: done.className, error: error ? error.dataset.error : ''};"),
            message="the send finished")

    def export_readers(self):
        """(kind, reader) of the history's exports: each reader opens the file with a
        real reader of its kind and gives the number of messages in it."""
        def read_json(path):
            with open(path, encoding="utf-8") as file:
                return len(json.load(file)["messages"])

        def read_csv(path):
            with open(path, encoding="utf-8-sig", newline="") as file:
                rows = list(csv.DictReader(file))
            self.assertIn("وضعیت", rows[0])  # headers in the interface language (Persian here)
            self.assertIn("زمان (UTC)", rows[0])
            return len(rows)

        def read_xlsx(path):
            with zipfile.ZipFile(path) as book:
                sheet = ElementTree.fromstring(book.read("xl/worksheets/sheet1.xml"))
            return len(sheet.findall(f".//{SPREADSHEET}row")) - 1  # the header row

        def read_zip(path):
            with zipfile.ZipFile(path) as archive:
                self.assertIsNone(archive.testzip())
                self.assertEqual(json.loads(archive.read("manifest.json"))["app"], "quorin-sms")
                return len(json.loads(archive.read("messages.json")))

        return (("json", read_json), ("csv", read_csv), ("xlsx", read_xlsx), ("zip", read_zip))
