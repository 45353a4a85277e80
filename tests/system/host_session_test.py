"""corvane-host with the real library, steered by corvane over 127.0.0.1 and stopped with SIGINT.

The same test runs the native programs and, through Wine, the Windows ones.
"""

import json
import signal
import socket
import subprocess
import sys
import threading
import time
import unittest

import harness
import ports

HOST, CLIENT, LAUNCHER = harness.arguments_from_environment()
PORT = ports.port(ports.HOST_SESSION)
CHARTS_PORT = PORT + 1
DURATION_PORT = PORT + 2
EXACT_PORT = PORT + 3
FALLBACK_PORT = PORT + 4
OLDER_LIBRARY_PORT = PORT + 5
HELD_PORT = PORT + 6
FOUR_CHARTS_PORT = PORT + 7
SLOW_MOVE_PORT = PORT + 8
KILLED_CLIENT_PORT = PORT + 9
HALF_CLOSED_PORT = PORT + 10
CONSOLE_EVENT_PORT = PORT + 11
# The study holds a client's wait for a move that never ends within it.
NEVER_RUNS = ["--launch-delay", "1000000"]
# The bound the study is to serve the next client in, once a client in its wait is gone: a
# generous one, far short of the wait it held.
NEXT_CLIENT_SECONDS = 0.5


def corvane(*arguments, port=PORT):
    return harness.run_client(CLIENT, ["--port", str(port), *arguments], LAUNCHER)


class Connection:
    """One connection to the study, kept: it serves one connection at a time."""

    def __init__(self, port):
        self._socket = socket.create_connection(("127.0.0.1", port), timeout=5)
        self._received = b""
        self._lock = threading.Lock()

    def ask(self, request):
        with self._lock:
            self._socket.sendall(request.encode("ascii") + b"\n")
            while b"\n" not in self._received:
                chunk = self._socket.recv(4096)
                if not chunk:
                    raise ConnectionError("the study closed the connection")
                self._received += chunk
            line, self._received = self._received.split(b"\n", 1)
            return line.decode("ascii")

    def close(self):
        self._socket.close()


def ask(port, request):
    """One request on a connection of its own, for the study's state right after corvane ends."""
    connection = Connection(port)
    try:
        return connection.ask(request)
    finally:
        connection.close()


def connected_to(port):
    """True while a client's connection to the port is established (Wine's sockets are Linux's)."""
    with open("/proc/net/tcp", encoding="ascii") as table:
        rows = [line.split() for line in table.readlines()[1:]]
    return any(row[2].endswith(f":{port:04X}") and row[3] == "01" for row in rows)


def ping_seconds(port):
    """How long a new client waits for the study's "ok pong"; None when it never comes."""
    started = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=5) as connection:
            connection.sendall(b"ping\n")
            if connection.recv(64) != b"ok pong\n":
                return None
    except OSError:
        return None
    return time.monotonic() - started


def read_to_the_end(connection):
    received = b""
    while chunk := connection.recv(4096):
        received += chunk
    return received.decode("ascii")


class OlderLibrary:
    """A stand-in for a library older than "progress" in front of the real study: every other
    request goes on to the study over one connection, which the test can use too."""

    def __init__(self, study):
        self.study = study

    def __call__(self, request):
        if request.split(" ", 1)[0] == "progress":
            return "err unknown command: progress"
        return self.study.ask(request)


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

    @unittest.skipUnless(harness.console_event_tool(), "console events are Windows'")
    def test_ctrl_break_and_the_consoles_closing_end_it_with_the_final_calls(self):
        # Headless Wine raises neither: console_event does, through the handler corvane-host
        # registered. On a closing console the system ends the process 5 s after the event.
        for event in ("ctrl-break", "close"):
            with self.subTest(event=event):
                host = harness.HostProcess(HOST, CONSOLE_EVENT_PORT, ["--charts", "2"], LAUNCHER,
                                           console_events=harness.console_event_tool())
                self.addCleanup(host.stop)
                self.assertTrue(host.wait_serving(), "the study never answered:\n" + host.output())
                raised = time.monotonic()
                host.raise_console_event(event)
                self.stop_host(host, 2, by_interrupt=False)
                self.assertLess(time.monotonic() - raised, 5, host.output())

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
                # A position other than the target is said on stderr; stdout stays the same.
                note = "" if shown == target else (f"corvane: the chart shows {shown}, before TIME '{target}': the start "
                                                   "of the bar that TIME falls in, or the last bar of its data when "
                                                   "TIME is past their end\n")
                self.assertEqual(corvane("goto", target, "--wait", "10"),
                                 (0, f"ok\nthe chart's replay is at {shown}\n", note))
                self.assertEqual(corvane("status"),
                                 (0, f"ok time={shown} replay=on\nthe chart's replay is at {shown}\n", ""))
        self.assertTrue(harness.wait_until(lambda: "chart 1: paused 2023-12-29T16:59:00" in host.lines, 5),
                        host.output())
        self.stop_host(host, charts=1)

    # The moves of the two tests below: from no replay to a new bar, a target inside the bar
    # shown (60-second bars: 10:30:20 shows 10:30:00), the bar already shown, then a new bar.
    MOVES = [
        ("2024-01-05T10:30:00", "2024-01-05T10:30:00"),
        ("2024-01-05T10:30:20", "2024-01-05T10:30:00"),
        ("2024-01-05T10:30:00", "2024-01-05T10:30:00"),
        ("2024-01-08T09:00:00", "2024-01-08T09:00:00"),
    ]

    def test_goto_wait_returns_once_the_move_has_ended_and_not_before(self):
        # No launch delay: the gap without a position lasts one call, too short to count on.
        host = self.start_host(EXACT_PORT, "--launch-delay", "0")
        for serial, (target, shown) in enumerate(self.MOVES, 1):
            with self.subTest(target=target, serial=serial):
                if serial % 2:
                    status, printed, error = corvane("goto", target, "--wait", "10", port=EXACT_PORT)
                    self.assertEqual((status, printed, error), (0, f"ok\nthe chart's replay is at {shown}\n", ""))
                else:
                    status, printed, error = corvane("--json", "goto", target, "--wait=10", port=EXACT_PORT)
                    self.assertEqual((status, error), (0, ""))
                    [printed] = [json.loads(line) for line in printed.splitlines()]
                    self.assertEqual({key: printed[key] for key in ("request", "reply", "ok", "error", "exit")},
                                     {"request": f"goto {target}", "reply": "ok", "ok": True, "error": None, "exit": 0})
                    last = printed["last"]
                    self.assertEqual((last["request"].split(" ")[0], last["queued"], last["settled"], last["outcome"]),
                                     ("progress", serial, serial, "arrived"))
                    self.assertEqual({key: printed["arrival"][key] for key in ("outcome", "target", "goto", "exact",
                                                                               "position")},
                                     {"outcome": "arrived", "target": target, "goto": serial,
                                      "exact": shown == target, "position": shown})
                # When corvane ends, the study has ended this very move.
                self.assertEqual(ask(EXACT_PORT, "progress"),
                                 f"ok queued={serial} settled={serial} outcome=arrived time={shown} replay=on")
        self.stop_host(host, charts=1)

    def test_a_move_longer_than_the_timeout_is_waited_for(self):
        # The study holds the goto's reply with the wait's until the move ends, 3 s here.
        host = self.start_host(SLOW_MOVE_PORT, "--launch-delay", "300")
        status, printed, error = corvane("--timeout", "2", "goto", "2024-01-05T10:30:00", "--wait", "10",
                                         port=SLOW_MOVE_PORT)
        self.assertEqual((status, printed, error), (0, "ok\nthe chart's replay is at 2024-01-05T10:30:00\n", ""))
        self.stop_host(host, charts=1)

    def test_goto_wait_falls_back_to_status_with_a_library_older_than_progress(self):
        # The fallback needs to see the gap without a position, so the launch takes a few calls.
        host = self.start_host(FALLBACK_PORT, "--launch-delay", "10")
        # The bar already shown, with the target itself, is what the fallback cannot tell.
        moves = [move for move in self.MOVES if move != self.MOVES[2]]
        study = Connection(FALLBACK_PORT)
        self.addCleanup(study.close)
        with harness.StandInServer(OLDER_LIBRARY_PORT, OlderLibrary(study)) as older:
            for serial, (target, shown) in enumerate(moves, 1):
                with self.subTest(target=target):
                    status, printed, error = corvane("--json", "goto", target, "--wait", "10", port=OLDER_LIBRARY_PORT)
                    self.assertEqual((status, error), (0, ""))
                    [arrived] = [json.loads(line) for line in printed.splitlines()]
                    self.assertEqual((arrived["last"]["request"], arrived["last"]["position"]), ("status", shown))
                    self.assertEqual({key: arrived["arrival"][key] for key in ("outcome", "goto", "exact", "position")},
                                     {"outcome": "arrived", "goto": None, "exact": False, "position": shown})
                    self.assertEqual(study.ask("progress"),
                                     f"ok queued={serial} settled={serial} outcome=arrived time={shown} replay=on")
            self.assertEqual(older.received[:3], ["progress", "status", f"goto {moves[0][0]}"])
        study.close()
        self.stop_host(host, charts=1)

    def test_a_goto_given_up_on_has_no_later_effect(self):
        host = self.start_host(HELD_PORT)
        holder = Connection(HELD_PORT)
        self.assertEqual(holder.ask("progress"), "ok queued=0 settled=0 outcome=none time=? replay=off")
        status, printed, error = corvane("--timeout", "1", "goto", "2024-06-03T09:00:00", "--wait", "5", port=HELD_PORT)
        self.assertEqual((status, printed), (2, ""))
        self.assertIn(f"no reply from 127.0.0.1:{HELD_PORT} within 1 s", error)
        holder.close()
        # Served at last, the study has read nothing of the client that gave up.
        self.assertTrue(harness.wait_until(lambda: corvane("ping", port=HELD_PORT)[0] == 0, 5))
        self.assertEqual(ask(HELD_PORT, "progress"), "ok queued=0 settled=0 outcome=none time=? replay=off")
        self.stop_host(host, charts=1)

    def test_a_client_ended_in_its_held_wait_frees_the_study_at_once(self):
        # Each ends its side with a FIN (the kernel closes a killed program's sockets), so the
        # study can tell it from a live client only by a next one that waits.
        host = self.start_host(KILLED_CLIENT_PORT, *NEVER_RUNS)
        corvane_wait = harness.command(CLIENT, ["--port", str(KILLED_CLIENT_PORT), "goto", "2024-01-05T10:30:00",
                                                "--wait", "20"], LAUNCHER)
        backtest = [sys.executable, "-c", "import sys; from corvane_link import Client; "
                    "Client(port=int(sys.argv[1]), timeout=30).goto('2024-01-05T10:30:00', wait=20)",
                    str(KILLED_CLIENT_PORT)]
        cases = [
            ("corvane", corvane_wait, signal.SIGTERM),
            ("corvane", corvane_wait, signal.SIGKILL),
            ("corvane", corvane_wait, signal.SIGINT),
            ("a Python backtest", backtest, signal.SIGTERM),
            ("a Python backtest", backtest, signal.SIGKILL),
        ]
        for name, client, ending in cases:
            with self.subTest(client=name, signal=ending.name):
                process = subprocess.Popen(client, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL)
                try:
                    self.assertTrue(harness.wait_until(lambda: connected_to(KILLED_CLIENT_PORT),
                                                       harness.START_SECONDS), "the client never connected")
                    time.sleep(0.5)  # its goto and wait sent, and held
                    process.send_signal(ending)
                    process.wait(harness.STOP_SECONDS)
                finally:
                    if process.poll() is None:
                        process.kill()
                        process.wait(harness.STOP_SECONDS)
                took = ping_seconds(KILLED_CLIENT_PORT)
                self.assertIsNotNone(took, "the next client was not served")
                self.assertLess(took, NEXT_CLIENT_SECONDS)
        self.assertEqual(ask(KILLED_CLIENT_PORT, "progress").split(" ")[1:4],
                         ["queued=5", "settled=0", "outcome=none"])
        self.stop_host(host, charts=1)

    def test_a_half_closed_client_alone_gets_its_held_reply_when_the_move_ends(self):
        # A launch that takes a second: the reply that comes says the move has ended.
        host = self.start_host(HALF_CLOSED_PORT, "--launch-delay", "100")
        with socket.create_connection(("127.0.0.1", HALF_CLOSED_PORT), timeout=20) as connection:
            connection.sendall(b"goto 2024-01-05T10:30:00\nprogress 20000\n")
            connection.shutdown(socket.SHUT_WR)
            self.assertEqual(read_to_the_end(connection),
                             "ok\nok queued=1 settled=1 outcome=arrived time=2024-01-05T10:30:00 replay=on\n")
        self.stop_host(host, charts=1)

    def test_with_the_study_on_several_charts_no_arrival_is_claimed_without_its_position(self):
        host = self.start_host(FOUR_CHARTS_PORT, "--charts", "4")
        for target in ("2024-01-05T10:30:00", "2024-01-08T09:00:00", "2024-01-09T11:00:00"):
            with self.subTest(target=target):
                status, printed, error = corvane("goto", target, "--wait", "10", port=FOUR_CHARTS_PORT)
                if status == 0:
                    self.assertEqual((printed, error), (f"ok\nthe chart's replay is at {target}\n", ""))
                else:
                    self.assertEqual((status, printed), (7, "ok\n"), error)
                    self.assertIn("the study is probably on more than one chart", error)
        self.stop_host(host, charts=4)

    def test_ctrl_c_makes_the_final_call_on_every_chart(self):
        host = self.start_host(CHARTS_PORT, "--charts", "3", "--rate", "50")
        self.assertEqual(corvane("ping", port=CHARTS_PORT), (0, "ok pong\n", ""))
        self.assertIn(f'corvane-host: chart 3: study "Corvane Link", input "Port" = {CHARTS_PORT} (default 8767)',
                      host.lines)
        self.stop_host(host, charts=3)

    def test_the_end_of_the_duration_makes_the_final_call_on_every_chart(self):
        host = self.start_host(DURATION_PORT, "--charts", "2", "--duration", "2")
        self.stop_host(host, charts=2, by_interrupt=False)


if __name__ == "__main__":
    unittest.main()
