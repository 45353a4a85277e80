"""corvane's replies, messages and exit status: against the real study in corvane-host, against
other programs on the port, and with nothing there."""

import unittest

import harness

HOST, CLIENT, LAUNCHER = harness.arguments_from_environment()
STUDY_PORT = 27120
STAND_IN_PORT = 27121
EMPTY_PORT = 27122
STUCK_PORT = 27123


def corvane(port, *arguments):
    return harness.run_client(CLIENT, ["--port", str(port), *arguments], LAUNCHER)


class AgainstTheStudy(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.host = harness.HostProcess(HOST, STUDY_PORT, (), LAUNCHER)
        if not cls.host.wait_serving():
            cls.host.stop()
            raise RuntimeError("the study never answered:\n" + cls.host.output())

    @classmethod
    def tearDownClass(cls):
        cls.host.interrupt()
        cls.host.stop()

    def test_each_command_prints_the_reply_and_exits_0(self):
        cases = [
            (["ping"], "ok pong\n"),
            (["hello"], "ok name=SierraChart v=1 caps=goto,power\n"),
            (["power"], "ok\n"),
            (["status"], "ok time=? replay=off\nno replay on the chart\n"),
        ]
        for arguments, printed in cases:
            with self.subTest(arguments=arguments):
                self.assertEqual(corvane(STUDY_PORT, *arguments), (0, printed, ""))


class AgainstOtherPrograms(unittest.TestCase):
    def test_an_err_reply_is_printed_and_exits_1(self):
        with harness.StandInServer(STAND_IN_PORT, harness.older_study):
            self.assertEqual(corvane(STAND_IN_PORT, "power"), (1, "err unknown command: power\n", ""))

    def test_nothing_that_answers_exits_2_and_says_why(self):
        cases = [
            (harness.silent, "no reply from 127.0.0.1:27121 within 0.5 s"),
            (harness.web_server, "unexpected reply from 127.0.0.1:27121: 'HTTP/1.1 400 Bad Request'"),
        ]
        for replies, message in cases:
            with self.subTest(message=message), harness.StandInServer(STAND_IN_PORT, replies):
                status, printed, error = corvane(STAND_IN_PORT, "--timeout", "0.5", "ping")
                self.assertEqual((status, printed), (2, ""))
                self.assertIn(message, error)

    def test_no_server_exits_2_and_names_the_port_to_check(self):
        self.assertEqual(corvane(EMPTY_PORT, "ping"),
                         (2, "", "corvane: no server on 127.0.0.1:27122 (is the study on a chart, "
                                 "and is its Port 27122?)\n"))

    def test_a_time_the_study_would_drop_is_refused_before_sending(self):
        times = ["2024-01-05 10:30:00", "2024-01-05T10:30", "05/01/2024 10:30", "2024-01-05T10:30:99999999999",
                 "2024-01-05T10:30:00\nping"]
        with harness.StandInServer(STAND_IN_PORT, harness.older_study) as server:
            for time in times:
                with self.subTest(time=time):
                    status, printed, error = corvane(STAND_IN_PORT, "goto", time)
                    self.assertEqual((status, printed), (3, ""))
                    self.assertIn("corvane: ", error)
                    self.assertIn("YYYY-MM-DDTHH:MM:SS" if "\n" not in time else "line end", error)
            self.assertEqual(server.received, [])


class GotoWait(unittest.TestCase):
    def test_a_replay_that_never_runs_exits_4_with_what_was_last_seen(self):
        host = harness.HostProcess(HOST, STUCK_PORT, ["--launch-delay", "1000000"], LAUNCHER)
        self.addCleanup(host.stop)
        self.assertTrue(host.wait_serving(), host.output())
        status, printed, error = corvane(STUCK_PORT, "goto", "2024-01-05T10:30:00", "--wait", "1")
        self.assertEqual((status, printed), (4, "ok\n"))
        self.assertEqual(error, "corvane: the chart showed no new position within 1 s; last status: "
                                "time=? replay=on (no position yet: the study is moving the chart's replay)\n")
        self.assertEqual(host.interrupt(), 0, host.output())


if __name__ == "__main__":
    unittest.main()
