"""The Windows installer and its signatures under Wine, as a user and an administrator
who deploys it meet them: a silent install, a start through the Start menu shortcut,
an upgrade over a running copy that keeps the settings and the pages' data, the quiet
uninstall that keeps them, the uninstall that removes them when asked; the runtime
download offered where the web view runtime is missing; and every file it ships
signed with a certificate made for the test, checked with osslsigncode.
"""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

from wine_harness import BUILD_DIR, HANG, Display, WinePrefix, WineProgram, wait_until

PREFIX = None
INSTALLER = os.path.join(BUILD_DIR, "quorin-2.0.0.0-setup.exe")
MAKE_INSTALLER = os.path.join(BUILD_DIR, "make-installer.sh")
STAGE = os.path.join(BUILD_DIR, "package-windows")
SIGN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "packaging", "windows", "sign.sh")
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorin"
SHIPPED = ["quorin.exe", "WebView2Loader.dll", "LICENSE.txt", "NOTICES.txt", "FIRST-STEPS.txt", "uninstall.exe"]


def setUpModule():
    global PREFIX
    PREFIX = WinePrefix()


def tearDownModule():
    if PREFIX:
        PREFIX.remove()


def user_folder(*parts):
    return os.path.join(PREFIX.path, "drive_c", "users", os.environ.get("USER", "root"), *parts)


INSTALL_FOLDER = lambda: user_folder("AppData", "Local", "Programs", "Quorin")  # noqa: E731
DATA_MARKER = lambda: user_folder("AppData", "Local", "Quorin", "WebView2", "kept.txt")  # noqa: E731
SHORTCUT = lambda: user_folder("AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs",  # noqa: E731
                               "Quorin.lnk")


def run_setup(path, *arguments, display=None):
    """Runs an installer or uninstaller under Wine and waits for every program it
    started (the uninstaller goes on in a copy of its own)."""
    env = PREFIX.env(display)
    env["WINEDLLOVERRIDES"] += ";winemenubuilder.exe=d"
    result = subprocess.run(["/usr/lib/wine/wine64", path, *arguments], env=env, capture_output=True, timeout=HANG)
    PREFIX.server(["-w"])
    return result.returncode


def forget_installation():
    """What an earlier test installed or left in the program's folder."""
    PREFIX.end_all()
    shutil.rmtree(INSTALL_FOLDER(), ignore_errors=True)
    for path in (SHORTCUT(), DATA_MARKER()):
        if os.path.exists(path):
            os.remove(path)
    PREFIX.reg(["delete", UNINSTALL_KEY, "/f"], check=False)
    PREFIX.forget_settings()


def newer_installer(folder, version, stage=STAGE, sign_env=None):
    target = os.path.join(folder, f"quorin-{version}-setup.exe")
    env = dict(os.environ, QUORIN_INSTALLER_STAGE=stage, **(sign_env or {}))
    subprocess.run(["bash", MAKE_INSTALLER, version, target], env=env, check=True, capture_output=True, timeout=HANG)
    return target


class InstallerTest(unittest.TestCase):
    def setUp(self):
        forget_installation()
        self.folder = tempfile.mkdtemp(prefix="quorin-installer-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.display = Display(width=1366, height=768)
        self.addCleanup(self.display.stop)
        self.addCleanup(PREFIX.end_all)

    def installed_files(self):
        folder = INSTALL_FOLDER()
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    def test_install_start_upgrade_and_uninstall(self):
        self.assertEqual(run_setup(INSTALLER, "/S"), 0)
        self.assertEqual(self.installed_files(), sorted(SHIPPED))
        self.assertTrue(os.path.isfile(SHORTCUT()))
        for name, expected in (("DisplayName", "Quorin"), ("DisplayVersion", "2.0.0.0"),
                               ("Publisher", "The Quorin developers"),
                               ("QuietUninstallString", r'"C:\users\%s\AppData\Local\Programs\Quorin\uninstall.exe" /S'
                                % os.environ.get("USER", "root"))):
            with self.subTest(value=name):
                self.assertEqual(PREFIX.value(name, key=UNINSTALL_KEY), expected)
        self.assertTrue(PREFIX.value("DisplayIcon", key=UNINSTALL_KEY).endswith(r"\quorin.exe,0"))
        self.assertTrue(PREFIX.value("InstallLocation", key=UNINSTALL_KEY).endswith(r"\Programs\Quorin"))
        self.assertGreater(int(PREFIX.value("EstimatedSize", key=UNINSTALL_KEY), 16), 1000)  # KiB

        # The shortcut starts the installed program: its runtime prompt comes up.
        env = PREFIX.env(self.display)
        starter = subprocess.Popen(["/usr/lib/wine/wine64", "start", "/unix", SHORTCUT()], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        probe = WineProgram(PREFIX, self.display, folder=self.folder)
        probe.window("Checking Edge WebView Runtime")
        starter.wait(timeout=HANG)
        command_lines = subprocess.run(["ps", "-eo", "args"], capture_output=True, text=True).stdout
        self.assertIn(r"\Programs\Quorin\quorin.exe", command_lines)
        PREFIX.end_all()

        # A setting and the pages' data, then a newer installer over a running copy.
        PREFIX.reg(["add", r"HKCU\SOFTWARE\Quorin\quorin", "/v", "Color", "/t", "REG_SZ", "/d", "Green", "/f"])
        os.makedirs(os.path.dirname(DATA_MARKER()), exist_ok=True)
        with open(DATA_MARKER(), "w") as file:
            file.write("the desk's data")
        running = WineProgram(PREFIX, self.display, args=["/?"], folder=INSTALL_FOLDER()).start()
        running.window("Switches$")
        self.assertEqual(run_setup(newer_installer(self.folder, "2.0.0.1"), "/S"), 0)
        running.wait_exit()  # asked to end, and it did
        self.assertEqual(PREFIX.value("DisplayVersion", key=UNINSTALL_KEY), "2.0.0.1")
        self.assertEqual(self.installed_files(), sorted(SHIPPED))
        self.assertEqual(PREFIX.value("Color"), "Green")
        self.assertTrue(os.path.isfile(DATA_MARKER()))

        # The quiet uninstall, as the entry in Apps & features gives it.
        quiet = PREFIX.value("QuietUninstallString", key=UNINSTALL_KEY)
        program, _, switch = quiet.rpartition(" ")
        self.assertEqual(switch, "/S")
        self.assertEqual(run_setup(program.strip('"'), "/S"), 0)
        wait_until(lambda: not os.path.isdir(INSTALL_FOLDER()), message="the program's folder removed")
        self.assertFalse(os.path.exists(SHORTCUT()))
        self.assertIsNone(PREFIX.value("DisplayName", key=UNINSTALL_KEY))
        self.assertEqual(PREFIX.value("Color"), "Green")
        self.assertTrue(os.path.isfile(DATA_MARKER()))

        # Asked to, the uninstaller removes the settings and the data as well.
        self.assertEqual(run_setup(INSTALLER, "/S"), 0)
        uninstaller = os.path.join(INSTALL_FOLDER(), "uninstall.exe")
        self.assertEqual(run_setup(uninstaller, "/S", "/REMOVEDATA"), 0)
        wait_until(lambda: not os.path.isdir(INSTALL_FOLDER()), message="the program's folder removed")
        self.assertIsNone(PREFIX.value("Color"))
        self.assertFalse(os.path.exists(DATA_MARKER()))

    def test_a_folder_with_more_than_it_installed_keeps_the_rest(self):
        self.assertEqual(run_setup(INSTALLER, "/S"), 0)
        log = os.path.join(INSTALL_FOLDER(), "Log.txt")
        with open(log, "w") as file:
            file.write("developer log")
        self.assertEqual(run_setup(os.path.join(INSTALL_FOLDER(), "uninstall.exe"), "/S"), 0)
        wait_until(lambda: self.installed_files() == ["Log.txt"], message="only the installed files removed")

    def test_the_installer_offers_the_runtime_download(self):
        before = len(PREFIX.opened_addresses())
        env = PREFIX.env(self.display)
        env["WINEDLLOVERRIDES"] += ";winemenubuilder.exe=d"
        setup = subprocess.Popen(["/usr/lib/wine/wine64", INSTALLER], env=env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (setup.kill(), setup.wait()))
        probe = WineProgram(PREFIX, self.display, folder=self.folder)
        # Welcome, licence, folder: their default buttons (Next, I Agree, Install).
        for _ in range(3):
            window = probe.window("Quorin Setup")
            probe.key(window, "Return")
            wait_until(lambda: len(probe.windows()) > 0, message="the next page")
            time.sleep(1.0)
        # The runtime is missing under Wine: the box's default answer opens the page.
        window = probe.window("Quorin Setup")
        wait_until(lambda: self.press_until_opened(probe, before), message="the download page opened")
        self.assertTrue(PREFIX.opened_addresses()[-1].startswith("https://"))

    def press_until_opened(self, probe, before):
        if len(PREFIX.opened_addresses()) > before:
            return True
        for window, title in probe.windows().items():
            # The box and the window under it have the same title: the box is the one
            # that can be made active.
            if "Quorin Setup" in title and probe.activate(window, timeout=1):
                probe.key(window, "Return")
                break
        time.sleep(0.5)
        return len(PREFIX.opened_addresses()) > before


class SignatureTest(unittest.TestCase):
    """Every shipped exe and DLL, the installer and the uninstaller it writes carry a
    SHA-256 Authenticode signature that a test authority's certificate verifies."""

    @classmethod
    def setUpClass(cls):
        forget_installation()
        cls.folder = tempfile.mkdtemp(prefix="quorin-signing-")
        cls.ca = os.path.join(cls.folder, "ca.crt")
        ca_key = os.path.join(cls.folder, "ca.key")
        cls.cert = os.path.join(cls.folder, "signer.crt")
        cls.key = os.path.join(cls.folder, "signer.key")
        extensions = os.path.join(cls.folder, "signer.ext")
        with open(extensions, "w") as file:
            file.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n")
        openssl = lambda *a: subprocess.run(["openssl", *a], check=True, capture_output=True)  # noqa: E731
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", cls.ca, "-days", "2",
                "-subj", "/CN=Quorin test signing authority", "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        request = os.path.join(cls.folder, "signer.csr")
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", cls.key, "-out", request,
                "-subj", "/CN=Quorin test publisher")
        openssl("x509", "-req", "-in", request, "-CA", cls.ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cls.cert,
                "-days", "2", "-extfile", extensions)
        cls.sign_env = {"QUORIN_SIGN_CERT": cls.cert, "QUORIN_SIGN_KEY": cls.key}
        # A release staged and signed as the build signs it with a certificate given.
        cls.stage = os.path.join(cls.folder, "stage")
        shutil.copytree(STAGE, cls.stage)
        subprocess.run(["bash", SIGN, os.path.join(cls.stage, "quorin.exe"), os.path.join(cls.stage, "WebView2Loader.dll")],
                       env=dict(os.environ, **cls.sign_env), check=True, capture_output=True)
        cls.installer = newer_installer(cls.folder, "2.0.0.0", stage=cls.stage, sign_env=cls.sign_env)

    @classmethod
    def tearDownClass(cls):
        PREFIX.end_all()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def verify(self, path):
        return subprocess.run(["osslsigncode", "verify", "-CAfile", self.ca, "-in", path], capture_output=True,
                              text=True)

    def test_shipped_files_installer_and_uninstaller_are_signed(self):
        self.assertEqual(run_setup(self.installer, "/S"), 0)
        for path in (self.installer, *(os.path.join(INSTALL_FOLDER(), name)
                                       for name in ("quorin.exe", "WebView2Loader.dll", "uninstall.exe"))):
            with self.subTest(file=os.path.basename(path)):
                result = self.verify(path)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertIn("Signature verification: ok", result.stdout)
                self.assertIn("sha256", result.stdout.lower())
        run_setup(os.path.join(INSTALL_FOLDER(), "uninstall.exe"), "/S")

    def test_a_changed_byte_breaks_the_signature(self):
        for name in ("quorin.exe", "WebView2Loader.dll"):
            with self.subTest(file=name):
                changed = os.path.join(self.folder, "changed-" + name)
                shutil.copy(os.path.join(self.stage, name), changed)
                with open(changed, "r+b") as file:
                    file.seek(0x400)  # inside the first section, well past the PE checksum
                    byte = file.read(1)
                    file.seek(0x400)
                    file.write(bytes([byte[0] ^ 0x01]))
                self.assertNotEqual(self.verify(changed).returncode, 0)

    def test_another_authority_does_not_verify(self):
        other = os.path.join(self.folder, "other-ca.crt")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                        os.path.join(self.folder, "other.key"), "-out", other, "-days", "2", "-subj", "/CN=Other"],
                       check=True, capture_output=True)
        result = subprocess.run(["osslsigncode", "verify", "-CAfile", other, "-in", self.installer], capture_output=True)
        self.assertNotEqual(result.returncode, 0)

    def test_without_a_certificate_the_build_says_unsigned(self):
        copy = os.path.join(self.folder, "plain.dll")
        shutil.copy(os.path.join(STAGE, "WebView2Loader.dll"), copy)
        env = {k: v for k, v in os.environ.items() if not k.startswith("QUORIN_SIGN_")}
        result = subprocess.run(["bash", SIGN, copy], env=env, capture_output=True, text=True, check=True)
        self.assertIn("UNSIGNED", result.stdout)
        self.assertNotEqual(self.verify(copy).returncode, 0)


if __name__ == "__main__":
    unittest.main()
