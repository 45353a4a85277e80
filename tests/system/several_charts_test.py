"""corvane-host with the study on four charts, steered by corvane over 127.0.0.1: each goto is
carried out by one chart, and the wait reports the position that chart reached.

The same test runs the native programs and, through Wine, the Windows ones.
"""

import unittest

import harness
import ports

HOST, CLIENT, LAUNCHER = harness.arguments_from_environment()
PORT = ports.port(ports.SEVERAL_CHARTS)


def corvane(*arguments):
    return harness.run_client(CLIENT, ["--port", str(PORT), *arguments], LAUNCHER)


class SeveralCharts(unittest.TestCase):
    def test_goto_wait_reports_the_position_of_the_chart_that_moved(self):
        host = harness.HostProcess(HOST, PORT, ["--charts", "4", "--launch-delay", "3"], LAUNCHER)
        self.addCleanup(host.stop)
        self.assertTrue(host.wait_serving(), "the study never answered:\n" + host.output())
        # The first chart without a replay launches each one; the charts before it stop theirs.
        for target in ["2024-01-05T10:30:00", "2024-01-08T09:00:00", "2023-12-29T16:59:00", "2024-02-01T12:00:00"]:
            with self.subTest(target=target):
                self.assertEqual(corvane("goto", target, "--wait", "10"),
                                 (0, f"ok\nthe chart's replay is at {target}\n", ""))
        self.assertEqual(host.interrupt(), 0, host.output())


if __name__ == "__main__":
    unittest.main()
