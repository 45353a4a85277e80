"""What the tests of corvane_link share: the repository's folders, the harness, corvane-host.

ctest puts the package and the system tests' harness (tests/system) on PYTHONPATH."""

import os
import shutil
import tempfile
import unittest

import harness

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE_ROOT = os.path.dirname(HERE)
REPO = os.path.dirname(os.path.dirname(PACKAGE_ROOT))


def repository_version():
    """The one version, in the repository's file VERSION."""
    with open(os.path.join(REPO, "VERSION"), encoding="ascii") as source:
        return source.read().strip()


def host_program():
    """corvane-host, as ctest passes it; the tests that need it are skipped without it."""
    try:
        return os.environ["CORVANE_HOST"]
    except KeyError:
        raise unittest.SkipTest("set CORVANE_HOST to the corvane-host program") from None


def host_process(test, port, *arguments):
    """corvane-host with the real library on `port`, started (not yet serving) and stopped when
    `test` ends."""
    host = harness.HostProcess(host_program(), port, arguments, os.environ.get("CORVANE_LAUNCHER") or None)
    test.addCleanup(host.stop)
    return host


def start_host(test, port, *arguments):
    """host_process, once it serves."""
    host = host_process(test, port, *arguments)
    test.assertTrue(host.wait_serving(), host.output())
    return host


def without_zone_data(test, environment):
    """`environment` for a Python that finds no time zone database, as on Windows: an empty
    folder as its zone path, and a tzdata package that cannot be imported ahead of any other."""
    folder = tempfile.mkdtemp(prefix="corvane-no-tzdata-")
    test.addCleanup(shutil.rmtree, folder)
    os.mkdir(os.path.join(folder, "zones"))
    os.mkdir(os.path.join(folder, "tzdata"))
    with open(os.path.join(folder, "tzdata", "__init__.py"), "w", encoding="ascii") as shadow:
        shadow.write('raise ImportError("tzdata hidden by the test")\n')
    paths = [folder] + [path for path in environment.get("PYTHONPATH", "").split(os.pathsep) if path]
    return dict(environment, PYTHONTZPATH=os.path.join(folder, "zones"), PYTHONPATH=os.pathsep.join(paths))
