"""The Debian package, end to end, on this machine (root, as on CI).

Builds the .deb from the build folder with CPack, checks it with lintian, installs
it with apt-get, validates the desktop entry and the AppStream metadata, reads the
manual page, shows the installed program's switch window under Xvfb, then removes
and purges the package and checks that a user's settings and backups are left.

The package is system-wide: runs from several build folders take one lock, and
the package is purged at the end whatever happened.
"""

import fcntl
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import BUILD_DIR, HANG, SOURCE_DIR, Display, Program  # noqa: E402
from shell_helpers import window_class, window_titled  # noqa: E402

LOCK_FILE = "/run/lock/quorin-package-test.lock"
PROGRAM_KEY = "SOFTWARE\\Quorin\\quorin"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)


def run(command, timeout=600, env=None, check=True):
    result = subprocess.run(command, capture_output=True, text=True, timeout=timeout, env=env)
    if check and result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} failed ({result.returncode}):\n{result.stdout}\n{result.stderr}")
    return result


def apt_env():
    env = dict(os.environ)
    env["DEBIAN_FRONTEND"] = "noninteractive"
    return env


def apt_get(*arguments):
    return run(["apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=600", *arguments], env=apt_env())


def installed(package):
    result = run(["dpkg-query", "-W", "-f=${Status}", package], check=False)
    return result.returncode == 0 and "ok installed" in result.stdout


def switch_words():
    """Every switch the program knows: the names of each row of its switch table."""
    with open(os.path.join(SOURCE_DIR, "shell", "switches.cpp")) as file:
        source = file.read()
    table = re.search(r"Switches\s*=\s*\{(.*?)\n\};", source, re.S).group(1)
    rows = re.findall(r"^\s*\{\{([^}]*)\}", table, re.M)
    return [word for row in rows for word in re.findall(r'"([^"]*)"', row) if word not in ("-", "--")]


def x_property(display, window, name):
    return run(["xprop", "-id", str(window), name], env=display.env(), timeout=HANG).stdout


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("apt-get"), "installs a package: root on Debian only")
class PackageTest(unittest.TestCase):
    def setUp(self):
        self.lock = open(LOCK_FILE, "w")
        fcntl.flock(self.lock, fcntl.LOCK_EX)
        self.addCleanup(self.lock.close)
        self.folder = tempfile.mkdtemp(prefix="quorin-package-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.addCleanup(self.purge_if_installed)

    def purge_if_installed(self):
        if installed("quorin"):
            apt_get("purge", "quorin")

    def build_package(self):
        out = os.path.join(self.folder, "out")
        run(["cpack", "-G", "DEB", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-B", out], timeout=900)
        debs = [name for name in os.listdir(out) if re.fullmatch(r"quorin_[^_]+_[^_]+\.deb", name)]
        self.assertEqual(len(debs), 1, os.listdir(out))
        return os.path.join(out, debs[0])

    def check_control(self, deb):
        fields = run(["dpkg-deb", "-f", deb]).stdout
        print(fields)
        field = lambda name: re.search(rf"^{name}: (.*)$", fields, re.M).group(1)  # noqa: E731
        self.assertEqual(field("Package"), "quorin")
        with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as file:
            version = re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.*)$", file.read(), re.M).group(1)
        self.assertEqual(field("Version"), version)
        depends = [entry.strip().split(" ")[0] for entry in field("Depends").split(",")]
        # The web engine comes from the linked libraries; libcurl is opened at run time.
        for package in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libsqlite3-0", "libcurl4"):
            self.assertIn(package, depends)
        for name in ("Maintainer", "Section", "Description", "Homepage"):
            self.assertTrue(field(name))
        control = os.path.join(self.folder, "control")
        run(["dpkg-deb", "--control", deb, control])
        # No maintainer scripts: nothing runs at install, removal or purge.
        self.assertEqual(sorted(os.listdir(control)), ["control", "md5sums"])

    def check_contents(self, deb):
        listing = run(["dpkg-deb", "-c", deb]).stdout
        files = {line.split()[-1].lstrip(".") for line in listing.splitlines()}
        wanted = {"/usr/bin/quorin", "/usr/bin/quorin-reg", "/usr/share/applications/quorin.desktop",
                  "/usr/share/icons/hicolor/scalable/apps/quorin.svg", "/usr/share/man/man1/quorin.1.gz",
                  "/usr/share/man/man1/quorin-reg.1.gz", "/usr/share/doc/quorin/copyright"}
        wanted |= {f"/usr/share/icons/hicolor/{size}x{size}/apps/quorin.png" for size in ICON_SIZES}
        self.assertEqual(wanted - files, set())
        self.assertTrue(any(name.startswith("/usr/share/metainfo/") and name.endswith(".metainfo.xml")
                            for name in files))
        # Nothing under /etc, /home or /root: the stores belong to the machine and the users.
        self.assertEqual([name for name in files if name.startswith(("/etc", "/home", "/root", "/var"))], [])

    def check_lintian(self, deb):
        result = run(["lintian", "--tag-display-limit", "0", "--fail-on", "error", deb], check=False, timeout=900)
        print("lintian:\n" + result.stdout + result.stderr)
        errors = [line for line in result.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [])
        self.assertEqual(result.returncode, 0, result.stderr)

    def check_installed_files(self):
        run(["desktop-file-validate", "/usr/share/applications/quorin.desktop"])
        metainfo = [name for name in os.listdir("/usr/share/metainfo") if name.endswith(".metainfo.xml")
                    and "quorin" in name.lower()]
        self.assertEqual(len(metainfo), 1, metainfo)
        run(["appstreamcli", "validate", "--no-net", os.path.join("/usr/share/metainfo", metainfo[0])])
        for size in ICON_SIZES:
            identify = run(["identify", "-format", "%w %h",
                            f"/usr/share/icons/hicolor/{size}x{size}/apps/quorin.png"]).stdout
            self.assertEqual(identify, f"{size} {size}")
        env = dict(os.environ, MANWIDTH="100", MANPAGER="cat", PAGER="cat", LC_ALL="C.UTF-8")
        page = run(["man", "quorin"], env=env).stdout
        self.assertIn("EXIT STATUS", page)
        switches = page[page.index("\nSWITCHES\n"):page.index("\nFILES\n")]
        for word in switch_words():
            # A switch is the tag of its own paragraph: "       word    text" or "       a, b".
            self.assertRegex(switches, rf"(?m)^ {{7}}(\S+, )?{re.escape(word)}(,| {{2,}}|( \S+){{0,2}}$)",
                             f"the manual page lacks {word!r}")
        self.assertIn("EXIT STATUS", run(["man", "quorin-reg"], env=env).stdout)

    def make_user_data(self, home):
        """A user's settings (written with the installed quorin-reg) and a backup."""
        program = Program(self.display, binary="/usr/bin/quorin", home=home)
        os.makedirs(program.config_home, mode=0o700, exist_ok=True)
        run(["/usr/bin/quorin-reg", "add", "HKCU\\" + PROGRAM_KEY, "/v", "Layout", "/d", "RTL"], env=program.env())
        backup_folder = os.path.join(home, "data", "quorin")
        os.makedirs(backup_folder)
        with open(os.path.join(backup_folder, "backup.zip"), "wb") as file:
            file.write(b"PK\x05\x06" + bytes(18))
        return program

    def check_user_data(self, program):
        self.assertEqual(program.settings(PROGRAM_KEY).get("Layout"), "RTL")
        self.assertTrue(os.path.isfile(os.path.join(program.home, "data", "quorin", "backup.zip")))

    def show_switch_window(self, program):
        """/? opens the switch window before the copies are counted, so other tests'
        programs named quorin cannot refuse it."""
        program.start(automation=False)
        self.addCleanup(program.stop)
        window = window_titled(program, "quorin Switches")
        with open("/usr/share/applications/quorin.desktop") as file:
            startup_class = re.search(r"^StartupWMClass=(.*)$", file.read(), re.M).group(1)
        # The desktop entry names the window's class; the instance is the file's name.
        self.assertEqual(window_class(program, window), ["quorin", startup_class])
        # The icon comes from the installed hicolor theme.
        self.assertIn("_NET_WM_ICON(CARDINAL)", x_property(self.display, window, "_NET_WM_ICON"))
        program.close_window(window)
        self.assertEqual(program.wait_exit(), 0)

    def test_install_run_remove_purge(self):
        deb = self.build_package()
        self.check_control(deb)
        self.check_contents(deb)
        self.check_lintian(deb)

        apt_get("install", deb)
        self.assertTrue(os.access("/usr/bin/quorin", os.X_OK))
        self.check_installed_files()

        self.display = Display()
        self.addCleanup(self.display.stop)
        home = os.path.join(self.folder, "home")
        program = self.make_user_data(home)
        self.show_switch_window(Program(self.display, args=["/?"], binary="/usr/bin/quorin", home=home))
        self.check_user_data(program)

        apt_get("remove", "quorin")
        self.assertFalse(os.path.exists("/usr/bin/quorin"))
        self.check_user_data(program)
        # Purging an installed package (the package has no conffiles, so after a
        # removal dpkg forgets it and there would be nothing left to purge).
        apt_get("install", deb)
        apt_get("purge", "quorin")
        self.assertFalse(installed("quorin"))
        self.assertFalse(os.path.exists("/usr/share/doc/quorin"))
        self.check_user_data(program)


if __name__ == "__main__":
    unittest.main()
