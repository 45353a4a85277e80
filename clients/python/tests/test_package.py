"""The package: it installs without network access, carries the repository's version, and its
public names are documented and typed."""

import asyncio
import datetime
import inspect
import logging
import os
import pickle
import shutil
import subprocess
import sys
import tempfile
import unittest
import zoneinfo

import support
import ports
import corvane_link

PORTS = ports.Block(ports.PYTHON_PACKAGE)

harness = support.harness

_PUBLIC_CLASSES = (corvane_link.Client, corvane_link.AsyncClient)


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
        code = ("import sys, corvane_link, importlib.metadata; "
                "print(corvane_link.__version__, importlib.metadata.version('corvane-link'), "
                "corvane_link.__file__.startswith(sys.argv[1]), corvane_link.Client.__name__)")
        # -s and a PYTHONPATH of the install folder alone: no user site, not the tree's package;
        # only what was installed.
        environment = {key: value for key, value in os.environ.items() if not key.startswith("PYTHON")}
        environment["PYTHONPATH"] = site
        done = subprocess.run([python, "-s", "-c", code, site], cwd=work, env=environment, capture_output=True,
                              text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        version = support.repository_version()
        self.assertEqual(done.stdout.split(), [version, version, "True", "Client"])
        self.assertTrue(os.path.exists(os.path.join(site, "corvane_link", "py.typed")))

    def test_a_python_that_cannot_build_is_told_what_to_install(self):
        # A fresh environment: pip, and setuptools without the package wheel (Python 3.11) or no
        # setuptools at all (3.12 and later), as pyenv's and python.org's Pythons make one.
        work = tempfile.mkdtemp(prefix="corvane-no-wheel-")
        self.addCleanup(shutil.rmtree, work)
        environment = os.path.join(work, "venv")
        done = subprocess.run([sys.executable, "-m", "venv", environment], capture_output=True, text=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        python = os.path.join(environment, "Scripts" if os.name == "nt" else "bin", "python")
        subprocess.run([python, "-m", "pip", "uninstall", "--quiet", "--yes", "wheel"], capture_output=True, timeout=300)
        source = os.path.join(work, "source")
        shutil.copytree(support.PACKAGE_ROOT, source,
                        ignore=shutil.ignore_patterns("tests", "build", "*.egg-info", "__pycache__"))
        done = subprocess.run([python, "-m", "pip", "install", "--no-index", "--no-build-isolation", "--no-deps",
                               "--target", os.path.join(work, "site"), source], capture_output=True, text=True,
                              timeout=300)
        said = done.stdout + done.stderr
        self.assertNotEqual(done.returncode, 0, said)
        self.assertNotIn("invalid command 'bdist_wheel'", said)
        self.assertRegex(said, r"Install (setuptools )?wheel \(python -m pip install (setuptools )?wheel;")

    def test_the_version_is_the_repositorys(self):
        self.assertEqual(corvane_link.__version__, support.repository_version())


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
    def test_connections_at_info_and_requests_at_debug(self):
        logger = logging.getLogger("corvane_link")
        self.assertTrue(any(isinstance(handler, logging.NullHandler) for handler in logger.handlers))
        port = PORTS.take()
        for level, expected in ((logging.INFO, ["connected to", "lost the connection", "connected again"]),
                                (logging.DEBUG, ["connected to", "to ", "from ", "to ", "from ", "to ",
                                                 "lost the connection", "connected again", "to ", "from ", "to ",
                                                 "from "])):
            with self.subTest(level=level), self.assertLogs(logger, logging.DEBUG) as logs:
                logger.setLevel(level)
                self.addCleanup(logger.setLevel, logging.NOTSET)
                with corvane_link.Client(port) as client:
                    with harness.StandInServer(port, harness.older_study):
                        client.ping()
                    # The study went away and came back while the client was connected.
                    with harness.StandInServer(port, harness.older_study):
                        client.ping()
            said = [record.getMessage() for record in logs.records]
            self.assertEqual(len(said), len(expected), said)
            for message, start in zip(said, expected):
                self.assertTrue(message.startswith(start), (message, start))
            self.assertIn(str(port), said[0])
            self.assertIn("closed the connection", said[6 if level == logging.DEBUG else 1])

    def test_a_connection_made_again_after_the_idle_release_at_debug(self):
        logger = logging.getLogger("corvane_link")
        port = PORTS.take()
        with self.assertLogs(logger, logging.DEBUG) as logs, harness.StandInServer(port, harness.older_study):
            logger.setLevel(logging.DEBUG)
            self.addCleanup(logger.setLevel, logging.NOTSET)
            with corvane_link.Client(port) as client:
                client.ping()
                self.assertTrue(harness.wait_until(lambda: not client._connected, 10, 0.01))
                client.ping()
                client.close()
                client.ping()
        said = [(record.levelname, record.getMessage()) for record in logs.records
                if record.getMessage().startswith("connected")]
        self.assertEqual(said, [("INFO", f"connected to 127.0.0.1:{port}"),
                                ("DEBUG", f"connected again to 127.0.0.1:{port}"),
                                ("DEBUG", f"connected again to 127.0.0.1:{port}")])


class Arguments(unittest.TestCase):
    """Each argument is checked where it is given, with its name and what is allowed."""

    def test_refused(self):
        Client, AsyncClient = corvane_link.Client, corvane_link.AsyncClient
        nan, inf = float("nan"), float("inf")
        cases = [
            (lambda: Client(95936), ValueError, "port 95936 is outside 1 to 65535"),
            (lambda: AsyncClient(95936), ValueError, "port 95936 is outside 1 to 65535"),
            (lambda: Client(0), ValueError, "port 0"),
            (lambda: Client("8767"), TypeError, "port is a whole number"),  # type: ignore[arg-type]
            (lambda: AsyncClient(True), TypeError, "port is a whole number"),
            (lambda: Client(timeout=0), ValueError, "timeout is more than 0 seconds"),
            (lambda: Client(timeout=-1), ValueError, "timeout"),
            (lambda: AsyncClient(timeout=nan), ValueError, "timeout is a finite number"),
            (lambda: Client(timeout=inf), ValueError, "None means no limit"),
            (lambda: Client(timeout="3"), TypeError, "timeout is a number of seconds"),
            (lambda: Client(poll_interval=0.0001), ValueError, "poll_interval is at least 0.001"),
            (lambda: Client(poll_interval=None), TypeError, "poll_interval is a number of seconds, not None"),
            (lambda: Client(chart_tz="Mars/Olympus_Mons"), ValueError, "'Mars/Olympus_Mons' is no time zone"),
            (lambda: Client(chart_tz="/etc/localtime"), ValueError, "is no IANA zone name"),
            (lambda: AsyncClient(chart_tz=5), TypeError, "chart_tz is a tzinfo or an IANA zone name"),
            (lambda: Client(use_progress="no"), TypeError, "use_progress is True or False"),
            (lambda: Client(restart_grace=-1), ValueError, "restart_grace is 0 or more seconds"),
            (lambda: AsyncClient(restart_grace=inf), ValueError, "restart_grace is a finite number"),
            (lambda: Client(restart_grace="5"), TypeError, "restart_grace is a number of seconds"),
            (lambda: Client().goto("2024-01-05", wait=-1), ValueError, "wait is 0 or more seconds, not -1"),
            (lambda: Client().goto("2024-01-05", wait=nan), ValueError, "wait is a finite number"),
            (lambda: Client().goto("2024-01-05", wait="5"), TypeError, "wait is a number of seconds"),
            (lambda: Client().wait_for_position(-0.5), ValueError, "timeout is 0 or more seconds"),
            (lambda: Client().goto(123), TypeError, "not int"),
        ]
        for make, error, words in cases:
            with self.subTest(words=words):
                with self.assertRaises(error) as raised:
                    make()
                self.assertIn(words, str(raised.exception))
                # One handler for everything the package raises, the built-in kind kept.
                kind = corvane_link.BadArgument if error is ValueError else corvane_link.BadArgumentType
                self.assertIsInstance(raised.exception, kind)
                self.assertIsInstance(raised.exception, corvane_link.CorvaneError)

    def test_the_port_from_the_environment(self):
        cases = [(None, 8767), ("", 8767), ("8768", 8768), ("65535", 65535), ("0", "CORVANE_PORT"),
                 ("70000", "CORVANE_PORT"), ("8767x", "'8767x'"), (" 8767", "CORVANE_PORT")]
        saved = os.environ.pop("CORVANE_PORT", None)
        self.addCleanup(lambda: os.environ.pop("CORVANE_PORT", None) if saved is None
                        else os.environ.__setitem__("CORVANE_PORT", saved))
        for value, expected in cases:
            with self.subTest(value=value):
                if value is None:
                    os.environ.pop("CORVANE_PORT", None)
                else:
                    os.environ["CORVANE_PORT"] = value
                for kind in (corvane_link.Client, corvane_link.AsyncClient):
                    if isinstance(expected, int):
                        self.assertEqual(kind().port, expected)
                        self.assertEqual(kind(9000).port, 9000)
                    else:
                        with self.assertRaises(ValueError) as raised:
                            kind()
                        self.assertIn(expected, str(raised.exception))
                        self.assertEqual(kind(9000).port, 9000)

    def test_repr(self):
        zone = datetime.timezone.utc
        for kind, name in ((corvane_link.Client, "Client"), (corvane_link.AsyncClient, "AsyncClient")):
            with self.subTest(kind=name):
                self.assertEqual(repr(kind(8770, 2, chart_tz=zone)),
                                 f"<{name} 127.0.0.1:8770 timeout=2.0 chart_tz=datetime.timezone.utc not connected>")


class Errors(unittest.TestCase):
    def test_built_in_bases(self):
        cases = [("BadArgument", ValueError), ("BadTarget", ValueError), ("NoTimeZoneData", ValueError),
                 ("BadArgumentType", TypeError), ("NoServer", ConnectionError), ("NoReply", ConnectionError),
                 ("NoReply", TimeoutError),
                 ("NotArrived", TimeoutError),
                 ("TargetDropped", TimeoutError), ("Superseded", TimeoutError), ("CommandError", Exception),
                 ("ProtocolError", Exception)]
        for name, base in cases:
            with self.subTest(name=name):
                kind = getattr(corvane_link, name)
                self.assertTrue(issubclass(kind, corvane_link.CorvaneError))
                self.assertTrue(issubclass(kind, base))
        error = corvane_link.NotArrived("no new position within 1 s", None)
        self.assertEqual((str(error), error.args, error.last_status), ("no new position within 1 s",
                                                                       ("no new position within 1 s",), None))

    def test_each_pickles_with_its_attributes(self):
        status = corvane_link.Status(datetime.datetime(2024, 1, 5, 10, 30), True, "time=2024-01-05T10:30:00 replay=on",
                                     (2024, 1, 5, 10, 30, 0))
        errors = [corvane_link.CorvaneError("m"), corvane_link.BadArgument("m"), corvane_link.BadArgumentType("m"),
                  corvane_link.BadTarget("m"), corvane_link.NoTimeZoneData("m"), corvane_link.NoServer("m"),
                  corvane_link.NoReply("m"), corvane_link.CommandError("err busy"),
                  corvane_link.UnknownCommand("err unknown command: info"), corvane_link.ProtocolError("m"),
                  corvane_link.NotArrived("m", status), corvane_link.NotArrived("m", None),
                  corvane_link.TargetDropped("m", status, "2024-01-05 10:31:00"),
                  corvane_link.Superseded("m", None, "2024-01-05T10:31:00"),
                  corvane_link.NotExact("m", corvane_link.Arrival(
                      datetime.datetime(2024, 1, 6, 12, tzinfo=datetime.timezone.utc),
                      datetime.datetime(2024, 1, 8, 14, 30, tzinfo=datetime.timezone.utc), False))]
        every = {getattr(corvane_link.errors, name) for name in corvane_link.errors.__all__}
        self.assertEqual({type(error) for error in errors}, every)
        for error in errors:
            with self.subTest(error=error):
                error.__cause__ = OSError("dropped by pickle, as for any exception")
                copy = pickle.loads(pickle.dumps(error))
                self.assertIs(type(copy), type(error))
                self.assertEqual((str(copy), copy.args, vars(copy)), (str(error), error.args, vars(error)))
        copy = pickle.loads(pickle.dumps(errors[12]))
        self.assertEqual((copy.last_status, copy.last_status.fields), (status, status.fields))
        self.assertEqual(pickle.loads(pickle.dumps(errors[8])).command, "info")
        self.assertEqual(pickle.loads(pickle.dumps(errors[14])).arrival, errors[14].arrival)

    def test_a_zone_named_without_zone_data(self):
        code = ("import asyncio, corvane_link\n"
                "for make in (lambda: corvane_link.Client(chart_tz='America/New_York'),\n"
                "             lambda: corvane_link.AsyncClient(chart_tz='America/New_York')):\n"
                "    try:\n"
                "        make()\n"
                "    except ValueError as error:\n"
                "        print(type(error).__name__, isinstance(error, corvane_link.CorvaneError), error)\n"
                "print(corvane_link.Client(chart_tz='UTC').chart_tz)\n")
        try:
            zoneinfo.ZoneInfo("America/New_York")
            present = [False]
        except zoneinfo.ZoneInfoNotFoundError:  # this machine has none: only the hidden case is seen
            present = []
        for hidden in [True] + present:
            with self.subTest(hidden=hidden):
                environment = support.without_zone_data(self, os.environ) if hidden else os.environ
                done = subprocess.run([sys.executable, "-c", code], env=environment, capture_output=True, text=True,
                                      timeout=60)
                self.assertEqual(done.returncode, 0, done.stderr)
                lines = done.stdout.splitlines()
                if hidden:
                    self.assertEqual(len(lines), 3, done.stdout)
                    for line in lines[:2]:
                        self.assertTrue(line.startswith("NoTimeZoneData True chart_tz 'America/New_York': "), line)
                        self.assertIn("pip install tzdata, or the tzdata wheel in the kit's python folder", line)
                else:
                    self.assertEqual(lines[:-1], [])
                # "UTC" needs no zone data.
                self.assertEqual(lines[-1], "UTC")
        if present:
            self.assertEqual(corvane_link.Client(chart_tz="America/New_York").chart_tz,
                             zoneinfo.ZoneInfo("America/New_York"))

    def test_an_async_client_on_another_loop(self):
        chart = corvane_link.AsyncClient(PORTS.take(), timeout=0.2)

        async def ping():
            try:
                await chart.ping()
            except corvane_link.NoServer:
                pass
        asyncio.run(ping())
        with self.assertRaises(RuntimeError) as raised:
            asyncio.run(ping())
        self.assertIn("belongs to another event loop", str(raised.exception))
        asyncio.run(chart.close())
        asyncio.run(ping())


class Typing(unittest.TestCase):
    def test_strict_on_the_package_and_the_examples(self):
        mypy = shutil.which("mypy")
        if mypy is None:
            self.skipTest("mypy is not installed (apt-get install mypy)")
        targets = [os.path.join(support.PACKAGE_ROOT, "corvane_link"), os.path.join(support.REPO, "examples")]
        done = subprocess.run([mypy, "--strict", "--python-version", "3.9", "--no-incremental",
                               "--cache-dir", os.devnull, *targets], capture_output=True, text=True, timeout=300,
                              env=dict(os.environ, MYPYPATH=support.PACKAGE_ROOT))
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        # What the overloads and the time types say to a user's code.
        work = tempfile.mkdtemp(prefix="corvane-typing-")
        self.addCleanup(shutil.rmtree, work)
        user = os.path.join(work, "user.py")
        with open(user, "w", encoding="utf-8") as code:
            code.write("from datetime import datetime, timedelta\n"
                       "from corvane_link import Client\n"
                       "chart = Client()\n"
                       "shown = chart.goto(datetime(2024, 1, 5), wait=10) + timedelta(minutes=1)\n"
                       "chart.goto(123)\n")
        done = subprocess.run([mypy, "--strict", "--python-version", "3.9", "--no-incremental",
                               "--cache-dir", os.devnull, user], capture_output=True, text=True, timeout=300,
                              env=dict(os.environ, MYPYPATH=support.PACKAGE_ROOT))
        self.assertEqual([line.split(": ")[0] for line in done.stdout.splitlines() if ": error:" in line],
                         [user + ":5"], done.stdout)


if __name__ == "__main__":
    unittest.main()
