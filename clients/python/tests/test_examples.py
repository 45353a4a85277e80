"""Each example in examples/ runs to its end against a real corvane-host."""

import csv
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from datetime import datetime, timedelta

import support
import ports

EXAMPLES = os.path.join(support.REPO, "examples")

try:
    from zoneinfo import ZoneInfo
    ZoneInfo("America/New_York")
    CHART_TZ, FIRST_ENTRY = "America/New_York", "2024-01-05 09:31:00"
except Exception:  # no zoneinfo or no time zone data
    CHART_TZ, FIRST_ENTRY = "UTC", "2024-01-05 14:31:00"


def has_pandas():
    return subprocess.run([sys.executable, "-c", "import pandas"], capture_output=True).returncode == 0


class ExampleRun(unittest.TestCase):
    """Runs an example as a user would, pointed at this test's port."""

    port = 0  # no host to talk to

    def folder(self):
        made = tempfile.mkdtemp(prefix="corvane-examples-")
        self.addCleanup(shutil.rmtree, made)
        return made

    def run_example(self, *arguments, hide_zone_data=False):
        # Without PYTHONPATH: the examples find the package themselves.
        environment = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
        if hide_zone_data:
            environment = support.without_zone_data(self, environment)
        done = subprocess.run([sys.executable, *arguments, "--port", str(self.port)], cwd=support.REPO,
                              env=environment, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=120)
        return done.returncode, done.stdout, done.stderr


class WithHost(ExampleRun):
    """A corvane-host of its own for each test, on a port of its class's block."""

    block: ports.Block

    def setUp(self):
        self.port = self.block.take()
        support.start_host(self, self.port, "--rate", "1000", "--launch-delay", "0")


# Each class is an entry of the test run of its own, so that they run side by side: each host
# has a block of ports of its own.
class Examples(WithHost):
    block = ports.Block(ports.PYTHON_EXAMPLES)

    def test_each_example(self):
        stepping = [("examples/step_backtest.py", "--auto", "--no-pandas"),
                    ("examples/step_backtest_async.py", "--auto", "--no-pandas")]
        if has_pandas():
            stepping.append(("examples/step_backtest.py", "--auto"))
        for arguments in stepping:
            with self.subTest(arguments=arguments):
                status, out, err = self.run_example(*arguments)
                self.assertEqual(status, 0, err)
                shown = [line.split("  ")[0] for line in out.splitlines() if line.startswith("chart at")]
                self.assertEqual(len(shown), 20, out)
                self.assertEqual(shown[0], "chart at 2024-01-05 09:30:00")
                self.assertEqual(shown[-1], "chart at 2024-01-05 09:49:00")
        with self.subTest(example="review_trades"):
            status, out, err = self.run_example("examples/review_trades.py", "--auto", "--chart-tz", CHART_TZ)
            self.assertEqual(status, 0, err)
            lines = out.splitlines()
            self.assertEqual(len(lines), 3, out)
            self.assertTrue(lines[0].endswith("chart at " + FIRST_ENTRY), lines[0])
        with self.subTest(example="review_trades where Python has no zone data"):
            status, out, err = self.run_example("examples/review_trades.py", "--auto", "--chart-tz",
                                                "America/New_York", hide_zone_data=True)
            self.assertEqual((status, out), (3, ""), err)
            self.assertEqual(err, "review_trades: chart_tz 'America/New_York': this Python has no time zone database "
                                  "(Windows has none); install the tzdata package: pip install tzdata, or the tzdata "
                                  "wheel in the kit's python folder\n")
        with self.subTest(example="review_trades without --chart-tz"):
            status, out, err = self.run_example("examples/review_trades.py", "--auto")
            self.assertEqual(status, 3, out + err)
            self.assertIn("chart_tz", err)


class LongRun(WithHost):
    block = ports.Block(ports.PYTHON_LONG_EXAMPLE)

    def test_a_long_run_shows_its_progress_and_each_candle_not_on_the_chart(self):
        candles = os.path.join(self.folder(), "candles.csv")
        start = datetime(2024, 1, 5, 9, 30)
        with open(candles, "w", newline="") as out:
            rows = csv.writer(out)
            rows.writerow(["time", "open", "high", "low", "close", "volume"])
            for minute in range(150):
                # One inside its bar: the chart shows the bar's start.
                time = start + timedelta(minutes=minute, seconds=30 if minute == 70 else 0)
                rows.writerow([f"{time:%Y-%m-%d %H:%M:%S}", 1, 1, 1, minute, 1])
        for example in ("examples/step_backtest.py", "examples/step_backtest_async.py"):
            with self.subTest(example=example):
                status, out, err = self.run_example(example, "--auto", "--no-pandas", "--csv", candles)
                self.assertEqual(status, 0, err)
                lines = out.splitlines()
                self.assertEqual(lines[0], "chart at 2024-01-05 10:40:00  close    70.00  long  "
                                           "(not the candle: it is at 2024-01-05 10:40:30)", out)
                self.assertTrue(lines[-2].startswith("150 of 150 candles (100 %), "), out)
                self.assertTrue(lines[-1].startswith("150 candles"), out)
                self.assertTrue(all(line.startswith("1") and " of 150 candles (" in line for line in lines[1:-2]), out)


class Usage(ExampleRun):
    """What the examples say of themselves, with no study to talk to."""

    def test_help_describes_every_option(self):
        for example in ("examples/step_backtest.py", "examples/step_backtest_async.py"):
            with self.subTest(example=example):
                status, out, err = self.run_example(example, "--help")
                self.assertEqual((status, err), (0, ""))
                lines = out.split("\noptions:\n", 1)[1].splitlines()
                listed = [line.split()[0] for line in lines if line.startswith("  -")]
                self.assertEqual(listed, ["-h,", "--port", "--csv", "--auto", "--wait", "--no-pandas"], out)
                for at, line in enumerate(lines):
                    if line.startswith("  -"):
                        # Words after the option's names, two blanks on, or on the line below.
                        below = lines[at + 1] if at + 1 < len(lines) else ""
                        self.assertTrue(re.match(r"  \S.*?  +\S", line) or re.match(r" {10,}\S", below), line)

    def test_without_the_package_each_says_how_to_install_it(self):
        version = support.repository_version()
        kit = self.folder()
        os.mkdir(os.path.join(kit, "python"))
        # Only its name is read.
        open(os.path.join(kit, "python", f"corvane_link-{version}-py3-none-any.whl"), "w").close()
        alone = self.folder()
        cases = [(kit, "From the kit's folder (the one holding examples and python), install its wheel, offline:\n\n"
                       f"    python3 -m pip install --no-index python/corvane_link-{version}-py3-none-any.whl\n"),
                 (alone, "From the repository's folder, install it from its source, offline:\n\n"
                         "    python3 -m pip install --no-build-isolation ./clients/python\n")]
        for where, advice in cases:
            shutil.copytree(EXAMPLES, os.path.join(where, "examples"))
            for example in ("step_backtest", "step_backtest_async", "review_trades"):
                with self.subTest(where=where, example=example):
                    # -I: no PYTHONPATH, no user site, so this Python has no corvane_link; nor the
                    # script's folder, which the examples must find themselves.
                    done = subprocess.run([sys.executable, "-I", os.path.join("examples", f"{example}.py"),
                                           "--auto"], cwd=where, stdin=subprocess.DEVNULL, capture_output=True,
                                          text=True, timeout=60)
                    self.assertEqual((done.returncode, done.stdout), (1, ""), done.stderr)
                    self.assertEqual(done.stderr, f"{example}: this Python has no corvane_link, the Corvane Link "
                                                  f"client. {advice}\nthen run the example again.\n")
        # Windows' own command, as the kit's reader types it in cmd.
        code = ("import sys; sys.platform = 'win32'; sys.argv = ['step_backtest.py']; import find_corvane_link; "
                "print(find_corvane_link.how_to_install())")
        done = subprocess.run([sys.executable, "-E", "-s", "-c", code], cwd=os.path.join(kit, "examples"),
                              capture_output=True, text=True, timeout=60)
        self.assertIn(f"\n    py -m pip install --no-index python\\corvane_link-{version}-py3-none-any.whl\n",
                      done.stdout, done.stderr)


if __name__ == "__main__":
    unittest.main()
