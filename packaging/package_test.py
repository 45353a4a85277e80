"""Makes the Windows zip with CPack from the build under test, checks its file list, and installs
its Python client with pip from the unzipped folder, as a user would."""

import os
import subprocess
import sys
import tempfile
import unittest
import zipfile

import zip_contents

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "clients", "tests"))
import harness  # noqa: E402

CPACK = os.environ["CORVANE_CPACK"]
CONFIG = os.environ["CORVANE_CPACK_CONFIG"]
with open(os.environ["CORVANE_VERSION_FILE"], encoding="ascii") as version_file:
    VERSION = version_file.readline().strip()
PACKAGE_SECONDS = 120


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

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_the_zip_holds_what_ships_and_nothing_of_the_working_tree(self):
        with zipfile.ZipFile(self.zip_path) as archive:
            names = [info.filename for info in archive.infolist() if not info.is_dir()]
        self.assertEqual(zip_contents.problems(self.zip_path, names), [])
        top = f"CorvaneLink-{VERSION}-win64/"
        with zipfile.ZipFile(self.zip_path) as archive:
            install_text = archive.read(top + "INSTALL.txt").decode("utf-8")
            dll = archive.read(top + "CorvaneLink_64.dll")
        self.assertIn(f"Corvane Link {VERSION}", install_text)
        for step in ["corvane.exe ping", "pip install", "Corvane Link", "custom studies"]:
            self.assertIn(step, install_text)
        self.assertEqual(dll[:2], b"MZ")
        # The checker itself must catch what is missing or out of place.
        self.assertEqual(zip_contents.problems(self.zip_path, [top + "corvane.exe", top + "python/tests/x.py"]),
                         [f"missing: {top}{name}" for name in zip_contents.REQUIRED if name != "corvane.exe"]
                         + [f"should not ship: {top}python/tests/x.py"])

    def test_pip_installs_the_python_client_from_the_unzipped_folder(self):
        python = harness.python_that_builds()
        if python is None:
            self.skipTest("no Python here has setuptools, wheel and pip (apt-get install python3-setuptools "
                          "python3-wheel python3-pip)")
        with tempfile.TemporaryDirectory(prefix="corvane-unzipped-") as unzipped:
            with zipfile.ZipFile(self.zip_path) as archive:
                archive.extractall(unzipped)
            source = os.path.join(unzipped, f"CorvaneLink-{VERSION}-win64", "python")
            target = os.path.join(unzipped, "site")
            # No network: the build backend is the one installed here.
            done = subprocess.run([python, "-m", "pip", "install", "--quiet", "--no-index", "--no-build-isolation",
                                   "--no-deps", "--target", target, source],
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=PACKAGE_SECONDS)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            imported = subprocess.run([python, "-c", "import corvane_link; print(corvane_link.__version__); "
                                       "print(corvane_link.__file__)"],
                                      cwd=unzipped, env=dict(os.environ, PYTHONPATH=target), stdin=subprocess.DEVNULL,
                                      capture_output=True, text=True, timeout=PACKAGE_SECONDS)
            self.assertEqual(imported.returncode, 0, imported.stderr)
            version, where = imported.stdout.splitlines()
            self.assertEqual(version, VERSION)
            self.assertTrue(where.startswith(os.path.join(target, "corvane_link")), where)

if __name__ == "__main__":
    unittest.main()
