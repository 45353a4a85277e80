"""Client against a real native corvane-host with the real library, and against other programs."""

import logging
import multiprocessing
import os
import socket
import threading
import time
import unittest
from concurrent.futures import ProcessPoolExecutor
from datetime import datetime, timedelta, timezone

import support
import ports
from corvane_link import (Arrival, Client, CommandError, NoReply, NoServer, NotArrived, NotExact, ProtocolError,
                          Status, Superseded, TargetDropped, UnknownCommand)

PORTS = ports.Block(ports.PYTHON_CLIENT)

harness = support.harness

# (target, where the chart shows it) on 60-second bars, each from where the one before left it.
MOVES = [
    ("2024-01-05T10:30:20", datetime(2024, 1, 5, 10, 30)),        # inside a bar, from no replay
    ("2024-01-05T10:30:00", datetime(2024, 1, 5, 10, 30)),        # the bar already shown
    (datetime(2024, 1, 5, 10, 30, 45), datetime(2024, 1, 5, 10, 30)),  # inside the bar already shown
    ("2024-01-05 10:31:00", datetime(2024, 1, 5, 10, 31)),        # a new bar
    ("2024-01-08T09:00:59", datetime(2024, 1, 8, 9, 0)),          # inside a new bar
]


def arrivals():
    """(target, its Arrival) on 60-second bars, for a client whose chart_tz is UTC."""
    cases = []
    for target, position in MOVES:
        sent = datetime.fromisoformat(target.replace("T", " ")) if isinstance(target, str) else target
        cases.append((target, Arrival(sent, position, sent == position)))
    # Converted first: the target is the chart time sent, aware in the chart's zone as it had a zone.
    converted = datetime(2024, 1, 5, 9, 32, tzinfo=timezone.utc)
    cases.append(("2024-01-05T10:32:00+01:00", Arrival(converted, converted, True)))
    assert [case[1].exact for case in cases] == [False, True, False, True, False, True]
    return cases


# A chart of weekday sessions whose data run from Tuesday 2024-01-02 09:30 to Friday 2024-01-12 16:00:
# (target, where the chart shows it, what a landing elsewhere says of it), each landing elsewhere
# but the exact ones.
CALENDAR = ("--sessions", "mon-fri/09:30-16:00", "--data-start", "2024-01-02T09:30:00",
            "--data-end", "2024-01-12T15:59:00")
LANDINGS = [
    ("2024-01-06T12:00:00", datetime(2024, 1, 8, 9, 30), "no bar there"),      # a Saturday
    ("2024-01-08T09:31:00", datetime(2024, 1, 8, 9, 31), None),
    ("2024-01-08T09:31:20", datetime(2024, 1, 8, 9, 31), "inside the bar"),
    ("2024-01-08T20:00:00", datetime(2024, 1, 9, 9, 30), "no bar there"),      # a night
    ("2024-01-01T10:00:00", datetime(2024, 1, 2, 9, 30), "before its first bar"),
    ("2024-01-20T10:00:00", datetime(2024, 1, 12, 15, 59), "past the chart's last bar"),
    ("2024-01-10T10:00:00", datetime(2024, 1, 10, 10, 0), None),
]


def said(logs, level):
    return [record.getMessage() for record in logs.records if record.levelname == level]


def shown(position):
    return Status(position, True, position.strftime("time=%Y-%m-%dT%H:%M:%S replay=on"))


class Waits(unittest.TestCase):
    """Each wait returns the position of its own goto, at both call rates, however soon the
    chart gets there and whenever the wait begins."""

    def test_each_goto_returns_the_position_it_reached(self):
        for rate in ("100", "1000"):
            port = PORTS.take()
            support.start_host(self, port, "--rate", rate, "--launch-delay", "0")
            with Client(port) as client:
                for pause in (None, 0.05):
                    for target, position in MOVES:
                        with self.subTest(rate=rate, pause=pause, target=target):
                            if pause is None:
                                self.assertEqual(client.goto(target, wait=5), position)
                            else:
                                self.assertIsNone(client.goto(target))
                                time.sleep(pause)
                                self.assertEqual(client.wait_for_position(5), position)
                            self.assertEqual(client.status(), shown(position))

    def test_arrive_says_whether_the_chart_is_on_the_target(self):
        port = PORTS.take()
        support.start_host(self, port, "--launch-delay", "0")
        cases = arrivals()
        with Client(port, chart_tz="UTC") as client:
            for target, expected in cases:
                with self.subTest(target=target):
                    self.assertEqual(client.arrive(target, wait=5), expected)
                    self.assertEqual(client.goto(target, wait=5), expected.position)

    def test_a_target_the_study_drops(self):
        port = PORTS.take()
        support.start_host(self, port, "--launch-delay", "0")
        with Client(port) as client:
            client.goto("2024-01-05T10:30:00", wait=5)
            # Sent as it is, past the client's own check: the study's reader refuses it.
            client._run(client._session.goto("2024-01-05 10:31:00", None, time.monotonic()))
            with self.assertRaises(TargetDropped) as raised:
                client.wait_for_position(5)
            self.assertIn("'2024-01-05 10:31:00'", str(raised.exception))
            self.assertEqual(raised.exception.last_status.text, "time=? replay=on")
            self.assertEqual(client.goto("2024-01-05T10:32:00", wait=5), datetime(2024, 1, 5, 10, 32))

    def test_two_gotos_back_to_back(self):
        for rate in ("100", "1000"):
            port = PORTS.take()
            support.start_host(self, port, "--rate", rate, "--launch-delay", "0")
            with Client(port) as client, self.subTest(rate=rate):
                client.goto("2024-01-05T10:30:00", wait=5)
                client.goto("2024-01-05T11:00:00")
                first = client._session.watch
                client.goto("2024-01-05T12:00:00")
                self.assertEqual(client.wait_for_position(5), datetime(2024, 1, 5, 12))
                client._session.watch = first
                with self.assertRaises(Superseded) as raised:
                    client.wait_for_position(5)
                self.assertIn("'2024-01-05T11:00:00'", str(raised.exception))

    def test_a_chart_that_does_not_arrive(self):
        port = PORTS.take()
        support.start_host(self, port, "--launch-delay", "1000000")
        for use_progress in (True, False):
            with Client(port, use_progress=use_progress) as client, self.subTest(use_progress=use_progress):
                with self.assertRaises(NotArrived) as raised:
                    client.goto("2024-01-05T10:30:00", wait=0.3)
                self.assertIs(type(raised.exception), NotArrived)
                self.assertEqual(raised.exception.last_status, Status(None, True, "time=? replay=on"))
                self.assertIn("time=? replay=on", str(raised.exception))
                # A time-out leaves the goto to wait for.
                with self.assertRaises(NotArrived):
                    client.wait_for_position(0.1)

    def test_status_alone_when_told_not_to_ask_progress(self):
        port = PORTS.take()
        # A launch over a few calls leaves the gap between two positions long enough to see.
        support.start_host(self, port, "--launch-delay", "10")
        with Client(port, use_progress=False) as client:
            for target, position in MOVES:
                with self.subTest(target=target):
                    client.goto(target)
                    self.assertEqual(client.wait_for_position(5), position)


def wait_in_a_worker(port):
    with Client(port) as client:
        return client.goto("2024-01-05T10:30:00", wait=0.3)


class LandingsElsewhere(unittest.TestCase):
    """A wait that ends on another bar than its target's own is said, or refused with NotExact."""

    def test_the_first_of_a_client_is_said_at_warning_and_later_ones_at_debug(self):
        port = PORTS.take()
        support.start_host(self, port, "--rate", "1000", *CALENDAR)
        with Client(port) as chart, self.assertLogs("corvane_link", "DEBUG") as logs:
            for target, position, _ in LANDINGS:
                self.assertEqual(chart.goto(target, wait=10), position)
            # A wait for a goto sent before is judged by that goto's target.
            self.assertIsNone(chart.goto(LANDINGS[0][0]))
            self.assertEqual(chart.wait_for_position(10), LANDINGS[0][1])
        elsewhere = [(target, position, why) for target, position, why in LANDINGS + LANDINGS[:1] if why is not None]
        warned = said(logs, "WARNING")
        self.assertEqual(len(warned), 1, warned)
        self.assertTrue(warned[0].startswith("the chart shows 2024-01-08 09:30:00, not 2024-01-06 12:00:00: the "
                                             "chart has no bar there"), warned[0])
        later = [text for text in said(logs, "DEBUG") if text.startswith("the chart shows")]
        self.assertEqual(len(later), len(elsewhere) - 1, later)
        for text, (target, position, why) in zip(later, elsewhere[1:]):
            self.assertIn(f"the chart shows {position}, not {datetime.fromisoformat(target)}", text)
            self.assertIn(why, text)

    def test_exact_raises_not_exact_at_the_first_landing_elsewhere(self):
        port = PORTS.take()
        support.start_host(self, port, "--rate", "1000", *CALENDAR)
        times = ["2024-01-08T09:31:00", "2024-01-10T10:00:00", "2024-01-06T12:00:00", "2024-01-08T09:32:00"]
        with Client(port) as chart, self.assertLogs("corvane_link", "DEBUG") as logs:
            following = chart.follow(times, wait=10, exact=True)
            self.assertEqual([next(following).position for _ in range(2)],
                             [datetime(2024, 1, 8, 9, 31), datetime(2024, 1, 10, 10)])
            with self.assertRaises(NotExact) as raised:
                next(following)
            self.assertEqual(list(following), [])
            self.assertEqual(raised.exception.arrival,
                             Arrival(datetime(2024, 1, 6, 12), datetime(2024, 1, 8, 9, 30), False))
            self.assertTrue(str(raised.exception).startswith(
                "follow, at item 2 ('2024-01-06T12:00:00'): the chart shows 2024-01-08 09:30:00, not "
                "2024-01-06 12:00:00"), str(raised.exception))
            # The chart is there all the same.
            self.assertEqual(chart.status().position, datetime(2024, 1, 8, 9, 30))
            with self.assertRaises(NotExact):
                chart.arrive("2024-01-08T09:31:20", wait=10, exact=True)
            self.assertEqual(chart.arrive("2024-01-08T09:31:00", wait=10, exact=True).exact, True)
            # Without exact, a follow that has gone through its times sums its landings elsewhere up.
            self.assertEqual(len(list(chart.follow(times, wait=10))), 4)
        self.assertEqual(said(logs, "INFO")[-1], "follow ended: 1 of its 4 times landed on another bar than their "
                                                 "own, the first at item 2")
        # Raised, not said: the first that is said is the follow's.
        self.assertEqual(len(said(logs, "WARNING")), 1)

    def test_a_goto_without_wait_that_replaces_the_clients_own_is_said_once(self):
        port = PORTS.take()
        # Moves of 0.3 s: a goto sent at once comes while the one before is under way.
        support.start_host(self, port, "--rate", "1000", "--launch-delay", "300")
        with Client(port) as chart, self.assertLogs("corvane_link", "DEBUG") as logs:
            chart.goto("2024-01-05T10:30:00")
            self.assertEqual(chart.wait_for_position(10), datetime(2024, 1, 5, 10, 30))
            chart.goto("2024-01-05T10:31:00")
            self.assertEqual(said(logs, "WARNING"), [])
            for minute in (32, 33):
                chart.goto(f"2024-01-05T10:{minute}:00")
            self.assertEqual(chart.goto("2024-01-05T10:34:00", wait=10), datetime(2024, 1, 5, 10, 34))
        warned = said(logs, "WARNING")
        self.assertEqual(len(warned), 1, warned)
        self.assertTrue(warned[0].startswith("the goto to '2024-01-05T10:32:00' replaced this client's goto to "
                                             "'2024-01-05T10:31:00' before the chart got there"), warned[0])


class ProcessPools(unittest.TestCase):
    def test_a_workers_wait_that_runs_out_reaches_the_parent_as_not_arrived(self):
        port = PORTS.take()
        support.start_host(self, port, "--launch-delay", "1000000")
        # Spawned, as on Windows and macOS: the worker's exception comes back pickled.
        with ProcessPoolExecutor(1, mp_context=multiprocessing.get_context("spawn")) as pool:
            with self.assertRaises(NotArrived) as raised:
                pool.submit(wait_in_a_worker, port).result(timeout=60)
        self.assertIs(type(raised.exception), NotArrived)
        self.assertEqual(str(raised.exception), "no new position within 0.3 s; last status: time=? replay=on")
        self.assertEqual(raised.exception.last_status, Status(None, True, "time=? replay=on"))


def connections_made(test, client, logger="corvane_link"):
    """Counts the connections `client` makes, from its log."""
    records = []
    handler = logging.Handler()
    handler.emit = records.append
    log = logging.getLogger(logger)
    log.addHandler(handler)
    level = log.level
    # A connection made again after the idle release is said at DEBUG.
    log.setLevel(logging.DEBUG)

    def restore():
        log.removeHandler(handler)
        log.setLevel(level)
    test.addCleanup(restore)
    return lambda: sum(record.getMessage().startswith("connected") for record in records)


def time_wait_count(port):
    """Connections to or from `port` in TIME_WAIT on this machine (its network namespace)."""
    count = 0
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as rows:
                next(rows)
                for row in rows:
                    fields = row.split()
                    ports = {int(fields[1].split(":")[1], 16), int(fields[2].split(":")[1], 16)}
                    count += fields[3] == "06" and port in ports
        except OSError:
            pass
    return count


class Sharing(unittest.TestCase):
    """Another client is served while a Client idles; a backtest stepping keeps its one connection."""

    def test_a_second_client_while_the_first_idles(self):
        port = PORTS.take()
        support.start_host(self, port, "--launch-delay", "0")
        cli = os.environ.get("CORVANE_CLIENT")
        with Client(port) as first:
            for _ in range(3):
                first.goto("2024-01-05T10:30:00", wait=5)
                time.sleep(0.5)
                # Without the first's release the second would wait for good; how soon it is
                # served is a figure for a quiet machine, not for a test on a loaded one.
                with Client(port, timeout=2) as second:
                    self.assertIsInstance(second.status(), Status)
                if cli:
                    time.sleep(0.5)
                    code, out, err = harness.run_client(cli, ["--port", str(port), "--timeout", "2", "status"],
                                                        os.environ.get("CORVANE_LAUNCHER") or None)
                    self.assertEqual(code, 0, out + err)
                self.assertEqual(first.status().position, datetime(2024, 1, 5, 10, 30))

    def test_stepping_keeps_one_connection(self):
        port = PORTS.take()
        support.start_host(self, port, "--rate", "1000", "--launch-delay", "0")
        # The harness's own checks that the host serves leave some behind.
        before = time_wait_count(port)
        with Client(port) as chart:
            count = connections_made(self, chart)
            for step in range(600):
                target = datetime(2024, 1, 5, 9, 30) + step * timedelta(minutes=1)
                self.assertEqual(chart.goto(target, wait=5), target)
            self.assertEqual(count(), 1)
        # The goal: fewer than 100 in TIME_WAIT for 10,000 candles. A loaded machine can leave a
        # few of the harness's own checks counted after `before`.
        self.assertLess(time_wait_count(port) - before, 600 // 100)


class Connection(unittest.TestCase):
    def setUp(self):
        self.port = PORTS.take()
        self.host = support.start_host(self, self.port)
        self.client = Client(self.port, timeout=3)
        self.addCleanup(self.client.close)

    def test_commands(self):
        self.assertEqual(self.client.ping(), "pong")
        hello = self.client.hello()
        self.assertEqual(hello["name"], "SierraChart")
        self.assertIn("goto", hello["caps"].split(","))
        self.assertIsNone(self.client.power())
        self.assertEqual(self.client.status(), Status(None, False, "time=? replay=off"))
        progress = self.client.progress()
        self.assertEqual((progress.queued, progress.settled, progress.outcome), (0, 0, "none"))
        info = self.client.info()
        self.assertEqual((info.version, info.charts), (support.repository_version(), 1))
        self.assertTrue(info.process.startswith("corvane-host"), info.process)
        self.assertIn("progress-ms", info.additions)
        self.assertIn("info", info.commands)

    def test_a_refused_target_sends_nothing(self):
        for target in ["2024-13-05T10:30:00", "2024-01-05T10:30:00Z", "2024-01-05 10:30:00 EST"]:
            with self.subTest(target=target), self.assertRaises(ValueError):
                self.client.goto(target, wait=1)
        self.assertEqual(self.client.progress().queued, 0)

    def test_one_client_at_a_time(self):
        # Another program in the middle of its exchange holds the study.
        with socket.create_connection(("127.0.0.1", self.port)) as holder:
            holder.sendall(b"ping\n")
            self.assertEqual(holder.recv(64), b"ok pong\n")
            with Client(self.port, timeout=0.3) as other, self.assertRaises(NoReply) as raised:
                other.ping()
        self.assertIn("the study serves one client at a time: is another connected?", str(raised.exception))
        self.assertEqual(self.client.ping(), "pong")

    def test_a_broken_connection_is_made_again_while_the_study_restarts(self):
        self.assertEqual(self.client.ping(), "pong")
        self.assertEqual(self.host.interrupt(), 0, self.host.output())
        # Started, not yet serving: the client tries again until it is.
        again = support.host_process(self, self.port)
        self.assertEqual(self.client.ping(), "pong")
        # A wait whose goto went to the study that is gone says so, at once.
        self.client.goto("2024-01-05T10:30:00")
        self.assertEqual(again.interrupt(), 0, again.output())
        third = support.start_host(self, self.port, "--launch-delay", "1000000")
        started = time.monotonic()
        with self.assertRaises(NotArrived) as raised:
            self.client.wait_for_position(5)
        self.assertIn("send it again", str(raised.exception))
        self.assertLess(time.monotonic() - started, 2)
        self.assertEqual(third.interrupt(), 0, third.output())
        started = time.monotonic()
        with self.assertRaises(NoServer):
            self.client.ping()
        self.assertLess(time.monotonic() - started, self.client.timeout + 1)

    def test_threads_sharing_one_client(self):
        checks = {
            "ping": (Client.ping, lambda reply: reply == "pong"),
            "hello": (Client.hello, lambda reply: reply.get("name") == "SierraChart"),
            "status": (Client.status, lambda reply: isinstance(reply, Status)),
            "progress": (Client.progress, lambda reply: reply.settled <= reply.queued),
            "power": (Client.power, lambda reply: reply is None),
        }
        wrong = []

        def ask(name):
            call, good = checks[name]
            for _ in range(150):
                try:
                    reply = call(self.client)
                except Exception as error:  # any error is a wrong reply here
                    reply = error
                if not good(reply):
                    wrong.append((name, reply))

        def step():
            for minute in range(5):
                target = datetime(2024, 1, 5, 10, minute, 30)
                reached = self.client.goto(target, wait=5)
                if reached != target.replace(second=0):
                    wrong.append(("goto", target, reached))

        threads = [threading.Thread(target=ask, args=(name,)) for name in checks for _ in range(2)]
        threads.append(threading.Thread(target=step))
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(60)
        self.assertFalse(any(thread.is_alive() for thread in threads))
        self.assertEqual(wrong, [])


def study_without_progress():
    """A stand-in for a study from before "progress": it arrives at a goto's target two status
    questions later, with the brief status without a position in between."""
    state = {"position": None, "steps": []}

    def replies(request):
        word, _, argument = request.partition(" ")
        if word == "ping":
            return "ok pong"
        if word == "goto":
            state["steps"] = ["time=? replay=on", f"time={argument} replay=on"]
            return "ok"
        if word == "status":
            if state["steps"]:
                state["position"] = state["steps"].pop(0)
            return "ok " + (state["position"] or "time=? replay=off")
        return "err unknown command: " + word
    return replies


def study_that_waits(move_seconds):
    """A stand-in for a study whose "progress MS" waits until the latest goto's move has
    ended, `move_seconds` after the goto (None: never), or MS have passed."""
    state = {"queued": 0, "ends": None, "target": None}

    def replies(request):
        word, _, argument = request.partition(" ")
        if word == "ping":
            return "ok pong"
        if word == "goto":
            state["queued"] += 1
            state["target"] = argument
            state["ends"] = None if move_seconds is None else time.monotonic() + move_seconds
            return "ok"
        if word == "progress":
            if argument:
                until = time.monotonic() + int(argument) / 1000
                if state["ends"] is not None:
                    until = min(until, state["ends"])
                time.sleep(max(0.0, until - time.monotonic()))
            ended = state["ends"] is not None and time.monotonic() >= state["ends"]
            settled = state["queued"] if ended else state["queued"] - 1
            if settled == 0:
                return f"ok queued={state['queued']} settled=0 outcome=none time=? replay=on"
            shown = f"time={state['target']} replay=on" if ended else "time=? replay=on"
            return f"ok queued={state['queued']} settled={settled} outcome=arrived {shown}"
        return "err unknown command: " + word
    return replies


# How a study of a later release ends a move this client has no word for.
LATER_OUTCOME = "parked"


def a_later_release(study):
    """`study` as a newer one answers: every progress reply has fields this client does not
    know, and a move to a time at 10:30 that arrives ends with an outcome word it does not know."""
    targets = [""]

    def replies(request):
        word, _, argument = request.partition(" ")
        if word == "goto":
            targets.append(argument)
        reply = study(request)
        if word != "progress" or not reply.startswith("ok "):
            return reply
        fields = reply[len("ok "):].split(" ")
        if "T10:30" in targets[-1] and fields[2] == "outcome=arrived":
            fields[2] = "outcome=" + LATER_OUTCOME
        return "ok " + " ".join(fields[:1] + ["lane=2"] + fields[1:] + ["held-ms=0"])
    return replies


def waiting_cases():
    """(move seconds, wait, what the goto gives, the lines the study received)."""
    target = "2024-01-05T10:30:00"
    return [
        (0.05, 1, datetime(2024, 1, 5, 10, 30), ["ping", "goto " + target, "progress 1000"]),
        # Longer than the client's timeout (0.3 s): the study holds its reply back on purpose.
        (0.5, 1, datetime(2024, 1, 5, 10, 30), ["ping", "goto " + target, "progress 1000"]),
        (None, 0.4, NotArrived, ["ping", "goto " + target, "progress 400"]),
    ], target


class AgainstOtherPrograms(unittest.TestCase):
    def test_a_study_that_waits(self):
        cases, target = waiting_cases()
        for move, wait, expected, received in cases:
            with self.subTest(move=move):
                port = PORTS.take()
                with harness.StandInServer(port, study_that_waits(move)) as server, \
                        Client(port, timeout=0.3) as client:
                    started = time.monotonic()
                    if isinstance(expected, datetime):
                        self.assertEqual(client.goto(target, wait=wait), expected)
                    else:
                        with self.assertRaises(expected):
                            client.goto(target, wait=wait)
                    took = time.monotonic() - started
                self.assertEqual(server.received, received)
                self.assertLess(took, (move or wait) + 0.2)

    def test_a_study_of_a_later_release(self):
        port = PORTS.take()
        waits = [lambda chart: chart.goto("2024-01-05T10:30:00", wait=2),
                 lambda chart: chart.arrive("2024-01-05T10:30:00", wait=2),
                 lambda chart: list(chart.follow(["2024-01-05T10:29:00", "2024-01-05T10:30:00"], wait=2))]
        with harness.StandInServer(port, a_later_release(study_that_waits(0))), Client(port) as client:
            for index, wait in enumerate(waits):
                with self.subTest(index), self.assertRaises(NotArrived) as raised:
                    wait(client)
                self.assertIs(type(raised.exception), NotArrived)
                self.assertIn(repr(LATER_OUTCOME), str(raised.exception))
            self.assertEqual(client.progress().outcome, LATER_OUTCOME)
            # Nothing else is lost: the next goto arrives as ever.
            self.assertEqual(client.goto("2024-01-05T10:31:00", wait=2), datetime(2024, 1, 5, 10, 31))
            self.assertEqual(client.progress().outcome, "arrived")

    def test_a_study_without_progress(self):
        port = PORTS.take()
        with harness.StandInServer(port, study_without_progress()) as server, Client(port) as client:
            self.assertEqual(client.goto("2024-01-05T10:30:00", wait=2), datetime(2024, 1, 5, 10, 30))
            self.assertEqual(client.goto("2024-01-05T10:31:00", wait=2), datetime(2024, 1, 5, 10, 31))
            client.close()
            client.goto("2024-01-05T10:32:00")
            self.assertEqual(client.wait_for_position(2), datetime(2024, 1, 5, 10, 32))
            with self.assertRaises(CommandError):
                client.progress()
        asked = [line for line in server.received if line not in ("status", "ping")]
        # Learnt from the reply to the first goto's progress; status alone from then on.
        self.assertEqual(asked, ["goto 2024-01-05T10:30:00", "progress 2000", "goto 2024-01-05T10:31:00",
                                 "goto 2024-01-05T10:32:00", "progress"])

    def test_errors(self):
        cases = [
            (harness.older_study, lambda client: client.goto("2024-01-05T10:30:00"), CommandError,
             "err unknown command: goto"),
            (harness.library_0_3, Client.info, UnknownCommand, "older than the command 'info'"),
            (harness.silent, Client.ping, NoReply, "is another connected?"),
            (harness.web_server, Client.ping, ProtocolError, "'HTTP/1.1 400 Bad Request'"),
            (lambda request: "ok pong" if request == "ping" else
             "ok queued=1 settled=2 outcome=arrived time=? replay=on", Client.progress,
             ProtocolError, "does not add up"),
            (lambda request: "x" * (2 * 1024 * 1024), Client.ping, ProtocolError, "longer than 1049600 bytes"),
            (None, Client.ping, NoServer, refused),
        ]
        for replies, call, error, message in cases:
            with self.subTest(error=error.__name__, message=message):
                port = PORTS.take()
                with Client(port, timeout=0.3) as client, self.assertRaises(error) as raised:
                    if replies is None:
                        call(client)
                    else:
                        with harness.StandInServer(port, replies):
                            call(client)
                if callable(message):
                    self.assertEqual(str(raised.exception), message(port))
                else:
                    self.assertIn(message, str(raised.exception))


def refused(port):
    """The whole message of a connect refused: on Windows a study whose backlog is full refuses too."""
    if os.name == "nt":
        return (f"nothing listens on 127.0.0.1:{port}, or the study is busy and its queue is full (it serves one "
                "client at a time)")
    return f"nothing listens on 127.0.0.1:{port} (is the study on a chart, with its Port input at {port}?)"


if __name__ == "__main__":
    unittest.main()
