"""corvane-host with the real library, steered by corvane over 127.0.0.1 and stopped with SIGINT.

The same test runs the native programs and, through Wine, the Windows ones.
"""

import unittest

import harness

HOST, CLIENT, LAUNCHER = harness.arguments_from_environment()
PORT = 27110
CHARTS_PORT = 27111
DURATION_PORT = 27112


def corvane(*arguments, port=PORT):
    return harness.run_client(CLIENT, ["--port", str(port), *arguments], LAUNCHER)


class HostSession(unittest.TestCase):
    def start_host(self, port, *arguments):
        host = harness.HostProcess(HOST, port, arguments, LAUNCHER)
        self.addCleanup(host.stop)
        self.assertTrue(host.wait_serving(), "the study never answered:\n" + host.output())
        return host

    def stop_host(self, host, charts, by_interrupt=True):
        status = host.interrupt() if by_interrupt else host.wait_end()
        output = host.output()
        self.assertEqual(status, 0, output)
        for chart in range(1, charts + 1):
            self.assertIn(f"corvane-host: chart {chart}: final call", host.lines, output)
        self.assertEqual(host.lines[-1], "corvane-host: unloaded the library", output)
        self.assertFalse(harness.port_accepts(host.port), "the port is still open after the stop")

    def test_goto_wait_and_status_follow_the_chart_until_ctrl_c(self):
        # A launch that takes a few calls leaves the gap between two positions long enough to see.
        host = self.start_host(PORT, "--launch-delay", "10")
        self.assertEqual(corvane("status"), (0, "ok time=? replay=off\nno replay on the chart\n", ""))
        # From no replay, to a present one, to a time inside a bar (60-second bars by default).
        moves = [
            ("2024-01-05T10:30:00", "2024-01-05T10:30:00"),
            ("2024-01-08T09:00:00", "2024-01-08T09:00:00"),
            ("2024-01-08T09:00:45", "2024-01-08T09:00:00"),
            ("2023-12-29T16:59:00", "2023-12-29T16:59:00"),
        ]
        for target, shown in moves:
            with self.subTest(target=target):
                self.assertEqual(corvane("goto", target, "--wait", "10"),
                                 (0, f"ok\nthe chart's replay is at {shown}\n", ""))
                self.assertEqual(corvane("status"),
                                 (0, f"ok time={shown} replay=on\nthe chart's replay is at {shown}\n", ""))
        self.assertTrue(harness.wait_until(lambda: "chart 1: paused 2023-12-29T16:59:00" in host.lines, 5),
                        host.output())
        self.stop_host(host, charts=1)

    def test_ctrl_c_makes_the_final_call_on_every_chart(self):
        host = self.start_host(CHARTS_PORT, "--charts", "3", "--rate", "50")
        self.assertEqual(corvane("ping", port=CHARTS_PORT), (0, "ok pong\n", ""))
        self.assertIn('corvane-host: chart 3: study "Corvane Link", input "Port" = 27111 (default 8767)',
                      host.lines)
        self.stop_host(host, charts=3)

    def test_the_end_of_the_duration_makes_the_final_call_on_every_chart(self):
        host = self.start_host(DURATION_PORT, "--charts", "2", "--duration", "2")
        self.stop_host(host, charts=2, by_interrupt=False)


if __name__ == "__main__":
    unittest.main()
