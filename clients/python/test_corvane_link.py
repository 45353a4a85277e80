"""corvane_link against a real native corvane-host with the real library, and against other
programs on the port."""

import os
import sys
import unittest
from datetime import datetime, timedelta, timezone

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))

import harness  # noqa: E402
from corvane_link import (Client, CommandError, NoReply, NoServer, NotArrived, ProtocolError,  # noqa: E402
                          Status, parse_status, target_text)

HOST = os.environ["CORVANE_HOST"]


def start_host(test, port, *arguments):
    host = harness.HostProcess(HOST, port, arguments)
    test.addCleanup(host.stop)
    test.assertTrue(host.wait_serving(), host.output())
    return host


class Texts(unittest.TestCase):
    def test_status_texts(self):
        cases = [
            ("time=? replay=off", Status(None, False, "time=? replay=off")),
            ("time=? replay=on", Status(None, True, "time=? replay=on")),
            ("time=2024-01-05T10:30:00 replay=on",
             Status(datetime(2024, 1, 5, 10, 30), True, "time=2024-01-05T10:30:00 replay=on")),
            ("time=0999-01-01T00:00:00 replay=on",
             Status(datetime(999, 1, 1), True, "time=0999-01-01T00:00:00 replay=on")),
        ]
        for text, status in cases:
            with self.subTest(text=text):
                self.assertEqual(parse_status(text), status)
        for text in ["time=1899-12-30T00:00:00 replay=off", "time=0000-01-01T00:00:00 replay=on",
                     "time=2024-01-05T10:30 replay=on", "pong", ""]:
            with self.subTest(text=text), self.assertRaises(ProtocolError):
                parse_status(text)

    def test_targets(self):
        cases = [
            (datetime(2024, 1, 5, 10, 30, 0, 999999), "2024-01-05T10:30:00"),
            (datetime(999, 2, 3, 4, 5, 6), "0999-02-03T04:05:06"),
            ("2024-01-05T10:30:00", "2024-01-05T10:30:00"),
            (" 2024-1-5T9:30:00Z", " 2024-1-5T9:30:00Z"),
        ]
        for target, text in cases:
            with self.subTest(target=target):
                self.assertEqual(target_text(target), text)
        for target in ["2024-01-05 10:30:00", "2024-01-05T10:30", "2024-01-05T10:30:2147483648",
                       "2024-01-05T10:30:00\nping", datetime(2024, 1, 5, tzinfo=timezone.utc)]:
            with self.subTest(target=target), self.assertRaises(ValueError):
                target_text(target)


class AgainstTheStudy(unittest.TestCase):
    def setUp(self):
        self.port = harness.free_port()
        # A launch that takes a few calls leaves the gap between two positions long enough to see.
        self.host = start_host(self, self.port, "--launch-delay", "10")
        self.client = Client(self.port, timeout=3)
        self.addCleanup(self.client.close)

    def test_commands(self):
        self.assertEqual(self.client.ping(), "pong")
        self.assertEqual(self.client.hello(), {"name": "SierraChart", "v": "1", "caps": "goto,power"})
        self.assertEqual(self.client.status(), Status(None, False, "time=? replay=off"))

    def test_goto_then_wait_gives_each_new_position(self):
        moves = [
            (datetime(2024, 1, 5, 10, 30), datetime(2024, 1, 5, 10, 30)),
            ("2024-01-08T09:00:00", datetime(2024, 1, 8, 9, 0)),
            (datetime(2024, 1, 8, 9, 0, 45), datetime(2024, 1, 8, 9, 0)),  # inside a 60-second bar
            (datetime(2024, 1, 8, 9, 0), datetime(2024, 1, 8, 9, 0)),       # where it already is
        ]
        for target, shown in moves:
            with self.subTest(target=target):
                self.client.goto(target)
                self.assertEqual(self.client.wait_for_position(10), shown)
                self.assertEqual(self.client.status(), Status(shown, True, shown.strftime("time=%Y-%m-%dT%H:%M:%S replay=on")))

    def test_a_refused_target_sends_nothing(self):
        with self.assertRaises(ValueError):
            self.client.goto("2024-01-05 10:30:00")
        self.assertEqual(self.client.status().text, "time=? replay=off")

    def test_the_connection_is_kept_and_made_again_once_when_it_breaks(self):
        self.assertEqual(self.client.ping(), "pong")
        # The study serves one client at a time: while this one is connected, another waits.
        with Client(self.port, timeout=0.3) as other, self.assertRaises(NoReply):
            other.ping()
        # The chart's study restarts; the client's old connection is dead.
        self.assertEqual(self.host.interrupt(), 0, self.host.output())
        self.host = start_host(self, self.port)
        self.assertEqual(self.client.ping(), "pong")
        self.assertEqual(self.host.interrupt(), 0, self.host.output())
        with self.assertRaises(NoServer):
            self.client.ping()


class WhenTheChartDoesNotArrive(unittest.TestCase):
    def test_wait_for_position_says_what_it_last_saw(self):
        port = harness.free_port()
        start_host(self, port, "--launch-delay", "1000000")
        with Client(port) as client:
            client.goto(datetime(2024, 1, 5, 10, 30))
            with self.assertRaises(NotArrived) as raised:
                client.wait_for_position(0.5)
            self.assertEqual(raised.exception.last_status, Status(None, True, "time=? replay=on"))
            self.assertIn("time=? replay=on", str(raised.exception))


class AgainstOtherPrograms(unittest.TestCase):
    def test_errors(self):
        cases = [
            (harness.older_study, lambda client: client.goto("2024-01-05T10:30:00"), CommandError,
             "err unknown command: goto"),
            (harness.silent, Client.ping, NoReply, "no reply from 127.0.0.1"),
            (harness.web_server, Client.ping, ProtocolError, "'HTTP/1.1 400 Bad Request'"),
            (None, Client.ping, NoServer, "no server on 127.0.0.1"),
        ]
        for replies, call, error, message in cases:
            with self.subTest(error=error.__name__):
                port = harness.free_port()
                with Client(port, timeout=0.3) as client, self.assertRaises(error) as raised:
                    if replies is None:
                        call(client)
                    else:
                        with harness.StandInServer(port, replies):
                            call(client)
                self.assertIn(message, str(raised.exception))


if __name__ == "__main__":
    unittest.main()
