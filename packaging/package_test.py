"""Makes the Windows zip with CPack from the build under test, checks what it holds, and uses it
from a clean folder as a user would: the commands of its INSTALL.txt, with the zip's own
programs under Wine and the wheel installed offline into a fresh virtual environment."""

import base64
import csv
import hashlib
import io
import os
import re
import shlex
import subprocess
import sys
import tempfile
import unittest
import zipfile

import zip_contents
import harness
import ports

CPACK = os.environ["CORVANE_CPACK"]
CONFIG = os.environ["CORVANE_CPACK_CONFIG"]
LAUNCHER = os.environ["CORVANE_LAUNCHER"]
with open(os.environ["CORVANE_VERSION_FILE"], encoding="ascii") as version_file:
    VERSION = version_file.readline().strip()
TOP = f"CorvaneLink-{VERSION}-win64/"
WHEEL = f"corvane_link-{VERSION}-py3-none-any.whl"
TZDATA_WHEEL = os.environ["CORVANE_TZDATA_WHEEL"]
TZDATA_VERSION = TZDATA_WHEEL.split("-")[1]
PACKAGE_SECONDS = 120
# Words of the repository's world, which the zip's reader has no use for.
DEVELOPER_WORDS = ["scripts/", "build/", "cmake", "ctest", "apt-get", "clients/", "wine-run"]
# A pip install of a folder: of the repository's, which the zip does not hold.
FOLDER_INSTALL = re.compile(r"pip install[^\n`]*(?:\./|clients/)")
# A summer and a winter noon in New York, and a zone of a folder within a folder.
ZONE_CASES = [("America/New_York", (2024, 7, 1, 12), -4), ("America/New_York", (2024, 1, 5, 12), -5),
              ("America/Argentina/Buenos_Aires", (2024, 7, 1, 12), -3)]


WINDOWS_PROGRAMS = ("py", "corvane.exe", "corvane-host.exe")
# Under Wine on Linux or macOS: the zip's programs through wine, the wheel into the machine's Python.
WINE_PROGRAMS = ("wine", "python3")


def install_commands(install_text, programs=WINDOWS_PROGRAMS):
    """The commands INSTALL.txt tells the user to type: its lines indented as commands, which
    start with one of `programs`."""
    lines = [line.strip() for line in install_text.splitlines() if line.startswith(" " * 7)]
    return [line for line in lines if line.split(" ", 1)[0] in programs]


class PackageZip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="corvane-package-")
        done = subprocess.run([CPACK, "-G", "ZIP", "--config", CONFIG, "-B", cls.folder.name],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=PACKAGE_SECONDS)
        if done.returncode != 0:
            cls.folder.cleanup()
            raise RuntimeError("cpack failed:\n" + done.stdout + done.stderr)
        cls.zip_path = os.path.join(cls.folder.name, f"CorvaneLink-{VERSION}-win64.zip")
        with zipfile.ZipFile(cls.zip_path) as archive:
            cls.names = [info.filename for info in archive.infolist() if not info.is_dir()]
            cls.install_text = archive.read(TOP + "INSTALL.txt").decode("utf-8")
            cls.readme = archive.read(TOP + "README.md").decode("utf-8")
            cls.texts = {name[len(TOP):]: archive.read(name).decode("utf-8") for name in cls.names
                         if name.endswith((".md", ".txt"))}
            cls.licence = archive.read(TOP + "LICENSE").decode("utf-8")

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_the_zip_holds_what_ships_and_nothing_of_the_working_tree(self):
        self.assertEqual(zip_contents.problems(self.zip_path, self.names), [])
        self.assertEqual(zip_contents.main(self.zip_path), 0)
        self.assertIn(f"Corvane Link {VERSION}", self.install_text)
        for step in ["corvane.exe ping", f"py -m pip install --no-index python\\{WHEEL}", "custom studies"]:
            self.assertIn(step, self.install_text)
        with zipfile.ZipFile(self.zip_path) as archive:
            self.assertEqual(archive.read(TOP + "CorvaneLink_64.dll")[:2], b"MZ")
        # The checker itself must catch what is missing or out of place.
        self.assertEqual(zip_contents.problems(self.zip_path, [TOP + "corvane.exe", TOP + "python/tests/x.py"]),
                         [f"missing: {TOP}{name}" for name in zip_contents.required(VERSION) if name != "corvane.exe"]
                         + [f"should not ship: {TOP}python/tests/x.py"])
        self.assertEqual(zip_contents.broken_links({"python/README.md": "[a](../docs/a.md#x) [b](b.md) "
                                                                         "[w](https://x.org/y.md) [s](#here)",
                                                    "docs/a.md": ""}),
                         ["python/README.md links to b.md, which the zip lacks"])
        self.assertEqual(zip_contents.missing_named_files({
            "docs/a.md": "`tests/x.py`, `examples\\b.py`, `python\\w-<version>-any.whl`, `scripts/`, examples/ and docs/a.md.",
            "INSTALL.txt": "py examples\\c.py", "CHANGELOG.md": "`src/old.cpp`", "examples/b.py": "",
            "python/w-1.0-any.whl": ""}),
            ["INSTALL.txt names examples\\c.py, which the zip lacks", "docs/a.md names tests/x.py, which the zip lacks",
             "docs/a.md names scripts/, which the zip lacks"])

    def test_the_readme_is_the_zip_readers_and_points_at_the_install_steps(self):
        self.assertTrue(self.readme.startswith(f"# Corvane Link {VERSION} for 64-bit Windows\n"), self.readme[:80])
        for told in ["custom studies", "corvane.exe ping", f"py -m pip install --no-index python\\{WHEEL}",
                     f"python\\{TZDATA_WHEEL}", "(INSTALL.txt)", "(docs/windows.md)", "(docs/python.md)"]:
            self.assertIn(told, self.readme)
        self.assertEqual([word for word in DEVELOPER_WORDS if word in self.readme.lower()], [])
        # One points at the other: no line of the one is a line of the other.
        lines = {line.strip() for line in self.install_text.splitlines() if len(line.strip()) > 40}
        self.assertEqual([line for line in self.readme.splitlines() if line.strip() in lines], [])

    def test_the_licence_is_mit_in_the_zip_and_the_wheel(self):
        with open(os.path.join(os.path.dirname(os.environ["CORVANE_VERSION_FILE"]), "LICENSE"), encoding="utf-8") as file:
            self.assertEqual(self.licence, file.read())
        self.assertTrue(self.licence.startswith("MIT License\n\nCopyright (c) 2026-2027 the Corvane Link developers\n"))
        with zipfile.ZipFile(self.zip_path) as archive, archive.open(TOP + "python/" + WHEEL) as wheel_file:
            with zipfile.ZipFile(wheel_file) as wheel:
                info = f"corvane_link-{VERSION}.dist-info/"
                metadata = wheel.read(info + "METADATA").decode("utf-8").splitlines()
                self.assertEqual(wheel.read(info + "LICENSE").decode("utf-8"), self.licence)
        self.assertIn("License: MIT", metadata)
        self.assertIn("Classifier: License :: OSI Approved :: MIT License", metadata)

    def test_the_guides_install_from_the_zips_files_not_from_the_repositorys_folders(self):
        # The changelog tells of the repository's changes too; the guides and install texts tell what to do.
        self.assertEqual({name: FOLDER_INSTALL.findall(text) for name, text in self.texts.items()
                          if name != "CHANGELOG.md" and FOLDER_INSTALL.search(text)}, {})
        install = self.texts["docs/python.md"].split("## Install\n", 1)[1].split("\n## ", 1)[0]
        for told in [f"py -m pip install --no-index python\\{WHEEL}",
                     f"python3 -m pip install --no-index python/{WHEEL}", "(../INSTALL.txt)"]:
            self.assertIn(told, install)
        self.assertEqual([word for word in DEVELOPER_WORDS if word in install.lower()], [])
        self.assertNotIn("<!-- zip:", "".join(self.texts.values()))
        # The installs the README shows are among the commands of INSTALL.txt, which the tests below run.
        shown = re.findall(r"`((?:py|python3) -m pip install [^`]*)`", self.readme)
        self.assertEqual(len(shown), 2, shown)
        typed = install_commands(self.install_text) + install_commands(self.install_text, WINE_PROGRAMS)
        self.assertEqual([command for command in shown if command not in typed], [])

    def test_the_wheel_is_pure_and_holds_the_typed_package(self):
        with zipfile.ZipFile(self.zip_path) as archive, archive.open(TOP + "python/" + WHEEL) as wheel_file:
            with zipfile.ZipFile(wheel_file) as wheel:
                names = wheel.namelist()
                info = f"corvane_link-{VERSION}.dist-info/"
                tags = wheel.read(info + "WHEEL").decode("utf-8")
                metadata = wheel.read(info + "METADATA").decode("utf-8")
        self.assertIn("Tag: py3-none-any", tags.splitlines())
        self.assertIn("Root-Is-Purelib: true", tags.splitlines())
        self.assertIn("Requires-Python: >=3.9", metadata.splitlines())
        self.assertIn("corvane_link/__init__.py", names)
        self.assertIn("corvane_link/py.typed", names)
        self.assertEqual([name for name in names if "tests" in name or name.endswith(".pyc")], [])

    def test_the_tzdata_wheel_serves_zoneinfo_where_the_system_has_no_zones(self):
        with tempfile.TemporaryDirectory(prefix="corvane-tzdata-") as work:
            with zipfile.ZipFile(self.zip_path) as archive:
                archive.extract(TOP + "python/" + TZDATA_WHEEL, work)
            wheel_path = os.path.join(work, TOP, "python", TZDATA_WHEEL)
            self.assert_record_holds(wheel_path)
            with zipfile.ZipFile(wheel_path) as wheel:
                info = f"tzdata-{TZDATA_VERSION}.dist-info/"
                metadata = wheel.read(info + "METADATA").decode("utf-8")
                self.assertIn("License: Public domain", metadata.splitlines())
                self.assertIn("public domain", wheel.read(info + "copyright").decode("utf-8"))
                # Python 3.9's importlib.resources reads only from regular packages.
                names = set(wheel.namelist())
                folders = {name.rsplit("/", 1)[0] for name in names if name.startswith("tzdata/")}
                self.assertEqual(sorted(folder for folder in folders if folder + "/__init__.py" not in names), [])
            target, no_zones = os.path.join(work, "target"), os.path.join(work, "no-zones")
            os.mkdir(no_zones)
            done = subprocess.run([sys.executable, "-m", "pip", "install", "--quiet", "--no-index", "--find-links",
                                   os.path.dirname(wheel_path), "--target", target, "tzdata"],
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=PACKAGE_SECONDS)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            # As on Windows: no zone folder, and no tzdata but the one installed (-S: no site-packages).
            environment = {key: value for key, value in os.environ.items() if not key.startswith("PYTHON")}
            environment.update(PYTHONTZPATH=no_zones, PYTHONDONTWRITEBYTECODE="1")
            offsets = ("import datetime, zoneinfo\n"
                       f"for key, moment, hours in {ZONE_CASES!r}:\n"
                       "    at = datetime.datetime(*moment, tzinfo=zoneinfo.ZoneInfo(key))\n"
                       "    assert at.utcoffset() == datetime.timedelta(hours=hours), (key, moment, at.utcoffset())\n"
                       "assert 'America/New_York' in zoneinfo.available_timezones()\n"
                       "import tzdata; print(tzdata.__file__)\n")
            for path, loads in [(None, False), (target, True)]:
                with self.subTest(path=path):
                    done = subprocess.run([sys.executable, "-S", "-c", offsets], stdin=subprocess.DEVNULL,
                                          env=dict(environment, **({"PYTHONPATH": path} if path else {})),
                                          capture_output=True, text=True, timeout=PACKAGE_SECONDS)
                    if loads:
                        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                        self.assertEqual(done.stdout.strip(), os.path.join(target, "tzdata", "__init__.py"))
                    else:
                        self.assertIn("ZoneInfoNotFoundError", done.stderr)

    def assert_record_holds(self, wheel_path):
        """Every file of the wheel is in its RECORD with its sha256 and size, and nothing else is."""
        with zipfile.ZipFile(wheel_path) as wheel:
            names = wheel.namelist()
            record_name = next(name for name in names if name.endswith(".dist-info/RECORD"))
            rows = list(csv.reader(io.StringIO(wheel.read(record_name).decode("utf-8"))))
            self.assertEqual(sorted(row[0] for row in rows), sorted(names))
            for path, digest, size in rows:
                if path == record_name:
                    continue
                data = wheel.read(path)
                expected = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")
                self.assertEqual((digest, size), (f"sha256={expected}", str(len(data))), path)

    def test_a_clean_folder_of_the_zip_installs_offline_and_runs_an_example(self):
        commands = install_commands(self.install_text)
        self.assertEqual([command.split(" ", 1)[0] for command in commands],
                         ["corvane.exe", "py", "py", "py", "corvane-host.exe", "py"], commands)
        with tempfile.TemporaryDirectory(prefix="corvane-clean-") as work:
            unzipped = os.path.join(work, "unzipped")
            with zipfile.ZipFile(self.zip_path) as archive:
                archive.extractall(unzipped)
            folder = os.path.join(unzipped, TOP)
            python = self.fresh_environment(os.path.join(work, "venv"))
            port = ports.port(ports.PACKAGE_ZIP)
            host = None
            try:
                # corvane-host first: INSTALL.txt's first command talks to a study already on a chart.
                host = harness.HostProcess(os.path.join(folder, "corvane-host.exe"), port, (), LAUNCHER)
                self.assertTrue(host.wait_serving(), host.output())
                for command in commands:
                    if command.startswith("corvane-host.exe"):
                        continue  # running since the start, on the test's port
                    with self.subTest(command=command):
                        self.run_install_command(command, folder, python, port)
            finally:
                if host is not None:
                    host.stop()

    def test_under_wine_the_zips_programs_and_the_machines_python_reach_the_study(self):
        commands = install_commands(self.install_text, WINE_PROGRAMS)
        self.assertEqual(commands, ["wine corvane.exe ping", f"python3 -m pip install --no-index python/{WHEEL}",
                                    "wine corvane-host.exe --port 8777",
                                    "python3 examples/step_backtest.py --auto --port 8777"])
        with tempfile.TemporaryDirectory(prefix="corvane-wine-") as work:
            with zipfile.ZipFile(self.zip_path) as archive:
                archive.extractall(os.path.join(work, "unzipped"))
            folder = os.path.join(work, "unzipped", TOP)
            python = self.fresh_environment(os.path.join(work, "venv"))
            port = ports.port(ports.PACKAGE_ZIP) + 1
            host = harness.HostProcess(os.path.join(folder, "corvane-host.exe"), port, (), LAUNCHER)
            try:
                self.assertTrue(host.wait_serving(), host.output())
                for command in commands:
                    if not command.startswith("wine corvane-host.exe"):
                        with self.subTest(command=command):
                            self.run_install_command(command, folder, python, port)
            finally:
                host.stop()

    def fresh_environment(self, where):
        """A virtual environment with pip and nothing else, as Windows' Python from 3.12 on makes
        one: its python."""
        done = subprocess.run([sys.executable, "-m", "venv", where], stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=PACKAGE_SECONDS)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        python = os.path.join(where, "bin", "python")
        subprocess.run([python, "-m", "pip", "uninstall", "--quiet", "--yes", "setuptools"],
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=PACKAGE_SECONDS)
        done = subprocess.run([python, "-c", "import setuptools"], capture_output=True, timeout=PACKAGE_SECONDS)
        self.assertNotEqual(done.returncode, 0, "setuptools is still in the environment")
        return python

    def run_install_command(self, command, folder, python, port):
        """One command of INSTALL.txt, typed in `folder`: py is the environment's python, the
        programs run under Wine, and what talks to the study is pointed at the test's port."""
        words = shlex.split(command.replace("\\", "/"))
        if words[0] == "wine":
            words = words[1:]  # the launcher is wine, in the build's own prefix
        elif words[0] == "python3":
            words[0] = "py"  # the environment's python either way
        environment = {key: value for key, value in os.environ.items() if not key.startswith("PYTHON")}
        environment.update(CORVANE_PORT=str(port), PIP_NO_INDEX="1", PIP_CONFIG_FILE=os.devnull)
        if words[0] == "py":
            # -I: only what the environment has installed, not the folder or PYTHONPATH.
            argv = [python, "-I"] + words[1:]
            if words[1].startswith("examples/"):
                argv += ["--port", str(port)]
        else:
            argv = [LAUNCHER, os.path.join(folder, words[0])] + words[1:]
        done = subprocess.run(argv, cwd=folder, env=environment, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=PACKAGE_SECONDS)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        if words[0] == "corvane.exe":
            self.assertEqual(done.stdout.splitlines()[0], "ok pong")
        elif words[1:3] == ["-m", "pip"]:
            installed = f"tzdata-{TZDATA_VERSION}" if words[-1] == "tzdata" else f"corvane-link-{VERSION}"
            self.assertIn("Successfully installed " + installed, done.stdout)
        elif words[1] == "-c":
            self.assertEqual(done.stdout.strip(), VERSION)
        else:
            shown = [line.split("  ")[0] for line in done.stdout.splitlines() if line.startswith("chart at")]
            self.assertEqual(len(shown), 20, done.stdout)
            self.assertEqual(shown[-1], "chart at 2024-01-05 09:49:00")


if __name__ == "__main__":
    unittest.main()
