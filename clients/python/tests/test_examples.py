"""Each example in examples/ runs to its end against a real corvane-host."""

import os
import subprocess
import sys
import unittest

import support
import ports

PORTS = ports.Block(ports.PYTHON_EXAMPLES)

EXAMPLES = os.path.join(support.REPO, "examples")

try:
    from zoneinfo import ZoneInfo
    ZoneInfo("America/New_York")
    CHART_TZ, FIRST_ENTRY = "America/New_York", "2024-01-05 09:31:00"
except Exception:  # no zoneinfo or no time zone data
    CHART_TZ, FIRST_ENTRY = "UTC", "2024-01-05 14:31:00"


def has_pandas():
    return subprocess.run([sys.executable, "-c", "import pandas"], capture_output=True).returncode == 0


class Examples(unittest.TestCase):
    def setUp(self):
        self.port = PORTS.take()
        support.start_host(self, self.port, "--rate", "1000", "--launch-delay", "0")

    def run_example(self, *arguments, hide_zone_data=False):
        # Without PYTHONPATH: the examples find the package themselves.
        environment = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
        if hide_zone_data:
            environment = support.without_zone_data(self, environment)
        done = subprocess.run([sys.executable, *arguments, "--port", str(self.port)], cwd=support.REPO,
                              env=environment, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=120)
        return done.returncode, done.stdout, done.stderr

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


if __name__ == "__main__":
    unittest.main()
