"""The package: it installs without network access, carries the repository's version, and its
public names are documented and typed."""

import inspect
import logging
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import support
import corvane_link

harness = support.harness

_PUBLIC_CLASSES = (corvane_link.Client, corvane_link.AsyncClient)


def repository_version():
    with open(os.path.join(support.REPO, "VERSION"), encoding="ascii") as source:
        return source.read().strip()


class Install(unittest.TestCase):
    def test_installs_and_imports_from_a_clean_folder(self):
        python = harness.python_that_builds()
        if python is None:
            self.skipTest("no Python here has setuptools, wheel and pip (apt-get install python3-setuptools "
                          "python3-wheel python3-pip)")
        work = tempfile.mkdtemp(prefix="corvane-install-")
        self.addCleanup(shutil.rmtree, work)
        # pip builds in the folder it is given: a copy keeps build leftovers out of the tree and
        # shows that nothing outside clients/python is needed.
        source = os.path.join(work, "source")
        shutil.copytree(support.PACKAGE_ROOT, source,
                        ignore=shutil.ignore_patterns("tests", "build", "*.egg-info", "__pycache__"))
        site = os.path.join(work, "site")
        done = subprocess.run([python, "-m", "pip", "install", "--no-index", "--no-build-isolation", "--no-deps",
                               "--quiet", "--target", site, source], capture_output=True, text=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        code = ("import sys; sys.path.insert(0, sys.argv[1]); import corvane_link, importlib.metadata; "
                "print(corvane_link.__version__, importlib.metadata.version('corvane-link'), "
                "corvane_link.__file__.startswith(sys.argv[1]), corvane_link.Client.__name__)")
        # -I: no current folder, no PYTHONPATH, no user site; only what was installed.
        done = subprocess.run([python, "-I", "-c", code, site], cwd=work, capture_output=True, text=True,
                              timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        version = repository_version()
        self.assertEqual(done.stdout.split(), [version, version, "True", "Client"])
        self.assertTrue(os.path.exists(os.path.join(site, "corvane_link", "py.typed")))

    def test_the_version_is_the_repositorys(self):
        self.assertEqual(corvane_link.__version__, repository_version())


class PublicNames(unittest.TestCase):
    def test_documented_and_typed(self):
        functions = []
        for name in corvane_link.__all__:
            value = getattr(corvane_link, name)
            if inspect.isclass(value) or inspect.isfunction(value):
                with self.subTest(name=name):
                    self.assertTrue(inspect.getdoc(value), name)
                if inspect.isfunction(value):
                    functions.append((name, value))
        for cls in _PUBLIC_CLASSES:
            for name, member in vars(cls).items():
                if inspect.isfunction(member) and (not name.startswith("_") or name in ("__init__",)):
                    functions.append((f"{cls.__name__}.{name}", member))
                    if name != "__init__":
                        with self.subTest(name=f"{cls.__name__}.{name}"):
                            self.assertTrue(inspect.getdoc(member))
        for name, function in functions:
            with self.subTest(name=name):
                signature = inspect.signature(function)
                self.assertIsNot(signature.return_annotation, inspect.Signature.empty)
                for parameter in signature.parameters.values():
                    if parameter.name != "self":
                        self.assertIsNot(parameter.annotation, inspect.Parameter.empty, parameter.name)


class Logging(unittest.TestCase):
    def test_requests_and_replies_at_debug_only(self):
        logger = logging.getLogger("corvane_link")
        self.assertTrue(any(isinstance(handler, logging.NullHandler) for handler in logger.handlers))
        port = harness.free_port()
        with harness.StandInServer(port, harness.older_study):
            for level, expected in ((logging.INFO, []), (logging.DEBUG, ["ping", "ok pong"])):
                with self.subTest(level=level), self.assertLogs(logger, logging.DEBUG) as logs:
                    logger.setLevel(level)
                    logger.warning("marker")
                    with corvane_link.Client(port) as client:
                        client.ping()
                logger.setLevel(logging.NOTSET)
                said = [record.getMessage().split(": ", 1)[-1] for record in logs.records[1:]]
                self.assertEqual(said, expected)


if __name__ == "__main__":
    unittest.main()
