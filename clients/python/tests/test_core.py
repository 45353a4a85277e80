"""The protocol core without a server: replies are fed to its sequences by hand, on a made-up clock."""

import ast
import inspect
import unittest
from datetime import datetime

from corvane_link import (NoReply, NoServer, NotArrived, ProtocolError, Superseded, TargetDropped, _core,
                          parse_progress, parse_status)
from corvane_link._arrival import SerialWatch, StatusWatch
from corvane_link._core import (IDLE_RELEASE, Answer, Broken, Close, Connect, Done, Exchange, Link, Lost, Pause,
                                Receive, Send, Session, advance, start)
from corvane_link._lines import MAX_LINE_BYTES, LineBuffer
from corvane_link._state import Study
from corvane_link.replies import OUTCOMES
from corvane_link.times import target_fields
from test_texts import table_lines

START = 100.0
T = "2024-01-05T10:30:00"


def progress(queued, settled, outcome="arrived", time="2024-01-05T10:30:00"):
    shown = "time=? replay=on" if time is None else f"time={time} replay=on"
    return f"ok queued={queued} settled={settled} outcome={outcome} {shown}"


def drive(sequence, script):
    """Runs `sequence` against `script`, a list of (lines expected, replies or the reason it
    broke, seconds the exchange takes) or a Lost reason. Returns (result or the exception raised, steps seen)."""
    clock, steps, result = START, [], None
    script = list(script)
    while True:
        try:
            step = sequence.send(result)
        except StopIteration as done:
            return done.value, steps
        except Exception as error:  # the sequence's own error is the result
            return error, steps
        if isinstance(step, Pause):
            steps.append(("pause", round(step.seconds, 6)))
            clock += step.seconds
            result = clock
            continue
        assert isinstance(step, Exchange)
        steps.append(step.lines)
        entry = script.pop(0)
        if isinstance(entry, str):
            result = Lost(_core.refused(8767) if entry == "refused" else entry, entry == "refused", clock)
            continue
        lines, replies, seconds = entry
        assert step.lines == lines, (step.lines, lines)
        sent, clock = clock, clock + seconds
        # Replies as a text: the connection broke after those seconds, for that reason.
        result = Lost(replies, False, clock) if isinstance(replies, str) else Answer(tuple(replies), sent, clock)


def session(restart_grace=_core.RESTART_GRACE):
    return Session(8767, 3.0, 0.001, True, restart_grace)


def talk(link, exchange, connected, now, script):
    """Runs one exchange of `link` from the clock `now`, answering its actions in turn from
    `script`, (outcome, clock) pairs. Returns (result or the exception raised, actions seen)."""
    steps, script, actions = link.talk(exchange, connected, list, now), list(script), []
    try:
        action = start(steps)
        while not isinstance(action, Done):
            actions.append(action)
            action = advance(steps, script.pop(0))
    except Exception as error:  # the exchange's own error is the result
        return error, actions
    assert not script, script
    return action.value, actions


def lines_read(chunks):
    """The lines a LineBuffer gives for `chunks`, fed in turn; None once it refuses them."""
    buffer, got = LineBuffer(), []
    try:
        for chunk in chunks:
            buffer.feed(chunk)
            while True:
                line = buffer.next_line()
                if line is None:
                    break
                got.append(line)
    except ProtocolError:
        return None
    return got


class Lines(unittest.TestCase):
    def test_lines_and_the_bound(self):
        cases = [
            ([b"ok pong\n"], ["ok pong"]),
            ([b"ok", b" po", b"ng\nok\n"], ["ok pong", "ok"]),
            ([b"ok\r\n"], ["ok\r"]),
            ([b"x" * MAX_LINE_BYTES, b"\n"], ["x" * MAX_LINE_BYTES]),
            ([b"\xff\n"], ["\xff"]),
            ([b"x" * (MAX_LINE_BYTES + 1)], None),
            ([b"ok\n" + b"x" * MAX_LINE_BYTES, b"x"], None),
            ([b"x" * 65536] * 1024, None),
        ]
        for chunks, lines in cases:
            with self.subTest(chunks=[chunk[:20] for chunk in chunks[:3]], length=sum(map(len, chunks))):
                self.assertEqual(lines_read(chunks), lines)

    def test_the_bound_is_on_a_line_however_it_is_split(self):
        # The longest reply the study sends: its error for a request line at the server's bound.
        legal = b"err unknown command: " + b"x" * (1024 * 1024) + b"\n"
        self.assertEqual(len(legal) - 1, 1048597)
        too_long = b"ok\n" + b"x" * (MAX_LINE_BYTES + 1) + b"\nok\n"
        for data, lines in ((legal, [legal[:-1].decode()]), (too_long, None)):
            for split in (1, 3, 4, 65536, 1024 * 1024, len(data) - 2, len(data) - 1, len(data)):
                with self.subTest(length=len(data), split=split):
                    self.assertEqual(lines_read([data[:split], data[split:]]), lines)


class Exchanges(unittest.TestCase):
    """One exchange's I/O, on the clock the driver gives with each thing done."""

    def test_the_times_come_from_the_driver(self):
        greeting = [(None, 10.0), (None, 10.001), (b"ok pong\n", 10.002)]
        cases = [
            ("a new connection: the greeting, then the lines", False, greeting + [(None, 10.003), (b"ok\n", 10.2)],
             Answer(("ok",), 10.002, 10.2),
             [Connect(), Send(b"ping\n"), Receive(13.001), Send(b"goto x\n"), Receive(13.503)]),
            ("the replies in pieces", True, [(None, 5.0), (b"o", 5.1), (b"k\n", 5.2)], Answer(("ok",), 4.9, 5.2),
             [Send(b"goto x\n"), Receive(8.5), Receive(8.5)]),
            ("a connect refused", False, [("refused", 10.4)], Lost("refused", True, 10.4), [Connect()]),
            ("broken in the wait for the reply", True, [(None, 5.0), (Broken("reset"), 5.3), (None, 5.3)],
             Lost("reset", False, 5.3), [Send(b"goto x\n"), Receive(8.5), Close(reset=True)]),
            ("closed by the study", True, [(None, 5.0), (b"", 5.3), (None, 5.3)],
             Lost("the study closed the connection before its reply", False, 5.3),
             [Send(b"goto x\n"), Receive(8.5), Close(reset=True)]),
            ("no reply by the deadline", True, [(None, 5.0), (None, 8.5)], NoReply, [Send(b"goto x\n"), Receive(8.5)]),
        ]
        for name, connected, script, expected, actions in cases:
            with self.subTest(name):
                result, seen = talk(Link(8767, 3.0), Exchange(("goto x",), 0.5), connected, 4.9, script)
                if isinstance(expected, type):
                    self.assertIsInstance(result, expected)
                else:
                    self.assertEqual(result, expected)
                self.assertEqual(seen, actions)

    def test_an_idle_connection_goes_by_the_clock_given(self):
        link = Link(8767, 3.0)
        talk(link, Exchange(("ping",), 0.0), False, 1.0, [(None, 1.0), (None, 1.0), (b"ok pong\n", 1.0),
                                                          (None, 1.0), (b"ok pong\n", 2.0)])
        self.assertAlmostEqual(link.idle(False, True, 2.1), IDLE_RELEASE - 0.1)
        self.assertLessEqual(link.idle(False, True, 2.0 + IDLE_RELEASE), 0)
        self.assertEqual(link.idle(True, True, 99.0), IDLE_RELEASE)
        self.assertIsNone(link.idle(False, False, 2.1))

    def test_the_core_reads_no_clock(self):
        tree = ast.parse(inspect.getsource(_core))
        imported = {alias.name for node in ast.walk(tree) if isinstance(node, (ast.Import, ast.ImportFrom))
                    for alias in node.names} | {node.module for node in ast.walk(tree)
                                                if isinstance(node, ast.ImportFrom)}
        self.assertFalse(imported & {"time", "asyncio", "selectors", "socket", "threading"}, imported)
        clocks = {"now", "utcnow", "today", "monotonic", "perf_counter", "time", "time_ns", "monotonic_ns"}
        called = {node.func.attr for node in ast.walk(tree)
                  if isinstance(node, ast.Call) and isinstance(node.func, ast.Attribute)}
        self.assertFalse(called & clocks, called & clocks)


def move_verdict(serial, text):
    """What a wait makes of one progress text for its goto `serial`, in the words of
    tests/cases/move_judgements.tsv."""
    try:
        progress = parse_progress(text)
    except ProtocolError:
        return "refused"
    try:
        position = SerialWatch(serial, T, 0).check(progress)
    except (Superseded, TargetDropped) as ended:
        return "superseded" if isinstance(ended, Superseded) else "dropped"
    except NotArrived:
        return "lost" if progress.outcome in OUTCOMES else "ended-otherwise"
    if position is not None:
        return "arrived"
    # The wait asks again, as it does while the move goes on.
    return "arrived-unseen" if progress.settled >= serial else "moving"


def status_verdicts(before, time, seen):
    watch = StatusWatch(target_fields(time), parse_status(before).fields is not None)
    verdicts = []
    for text in seen:
        try:
            status = parse_status(text)
        except ProtocolError:
            return verdicts + ["refused"]
        verdicts.append("waiting" if watch.check(status) is None else "arrived")
    return verdicts


def for_this_client(cells):
    return cells[-1] in ("both", "python")


class SharedJudgements(unittest.TestCase):
    """The judgements the corvane command makes too, from the tables both languages' tests read."""

    def test_each_move(self):
        rows = [line.split("\t") for line in table_lines("move_judgements.tsv")]
        self.assertGreater(len(rows), 10)
        for serial, text, verdict, who in filter(for_this_client, rows):
            with self.subTest(serial=serial, text=text):
                self.assertEqual(move_verdict(int(serial), text), verdict)

    def test_each_status(self):
        rows = [line.split("\t") for line in table_lines("status_judgements.tsv")]
        self.assertGreater(len(rows), 5)
        for before, time, seen, verdicts, who in filter(for_this_client, rows):
            with self.subTest(before=before, time=time, seen=seen):
                self.assertEqual(status_verdicts(before, time, seen.split(",")), verdicts.split(","))


class Waits(unittest.TestCase):
    """Every decision of a goto-and-wait, by the replies a study gives and when."""

    def test_goto_and_wait(self):
        arrived = datetime(2024, 1, 5, 10, 30)
        cases = [
            # A study that waits: one write, one round trip plus the move.
            ("arrives", 2, [(("goto " + T, "progress 2000"), ["ok", progress(7, 7)], 0.03)], arrived,
             [("goto " + T, "progress 2000")]),
            ("times out", 2, [(("goto " + T, "progress 2000"), ["ok", progress(7, 6)], 2.0)], NotArrived,
             [("goto " + T, "progress 2000")]),
            ("waits past the cap", 150, [
                (("goto " + T, "progress 60000"), ["ok", progress(7, 6)], 60.0),
                (("progress 60000",), [progress(7, 6)], 60.0),
                (("progress 30000",), [progress(7, 7)], 1.0)], arrived,
             [("goto " + T, "progress 60000"), ("progress 60000",), ("progress 30000",)]),
            ("wait 0 looks once", 0, [(("goto " + T, "progress"), ["ok", progress(7, 6)], 0.0001)], NotArrived,
             [("goto " + T, "progress")]),
            # A study that answers at once: asking again after pauses of at least 1 ms.
            ("answers at once", 2, [
                (("goto " + T, "progress 2000"), ["ok", progress(7, 6)], 0.0001),
                (("progress",), [progress(7, 6, time=None)], 0.0001),
                (("progress",), [progress(7, 7)], 0.0001)], arrived,
             [("goto " + T, "progress 2000"), ("pause", 0.001), ("progress",), ("pause", 0.001), ("progress",)]),
            ("answers at once, then time is up", 0.001, [
                (("goto " + T, "progress 1"), ["ok", progress(7, 6)], 0.0001),
                (("progress",), [progress(7, 6)], 0.0001)], NotArrived,
             [("goto " + T, "progress 1"), ("pause", 0.0009), ("progress",)]),
            # A study without progress: status, as before.
            ("no progress", 2, [
                (("goto " + T, "progress 2000"), ["ok", "err unknown command: progress"], 0.0001),
                (("status",), ["ok time=2024-01-03T09:00:00 replay=on"], 0.0001),
                (("status",), ["ok time=? replay=on"], 0.0001),
                (("status",), ["ok time=2024-01-05T10:30:00 replay=on"], 0.0001)], arrived,
             [("goto " + T, "progress 2000"), ("status",), ("pause", 0.001), ("status",), ("pause", 0.001),
              ("status",)]),
            ("arrived, the status showing another chart", 2, [
                (("goto " + T, "progress 2000"), ["ok", progress(7, 7, time=None)], 0.01),
                (("progress",), [progress(7, 7)], 0.0001)], arrived,
             [("goto " + T, "progress 2000"), ("pause", 0.001), ("progress",)]),
            ("superseded", 2, [
                (("goto " + T, "progress 2000"), ["ok", progress(7, 6)], 0.0001),
                (("progress",), [progress(8, 8)], 0.0001)], Superseded, None),
            ("dropped", 2, [(("goto " + T, "progress 2000"), ["ok", progress(7, 7, "dropped", None)], 0.01)],
             TargetDropped, None),
            ("study restarted", 2, [
                (("goto " + T, "progress 2000"), ["ok", progress(7, 6)], 0.0001),
                (("progress",), [progress(1, 0, "none")], 0.0001)], NotArrived, None),
            # The study that took the port again may be another: the goto goes to it again.
            ("connection broke during the wait", 2, [
                (("goto " + T, "progress 2000"), ["ok", progress(7, 6)], 0.0001),
                "reset by peer",
                (("progress",), [progress(1, 0, "none")], 0.0001),
                (("goto " + T, "progress 1994"), ["ok", progress(2, 2)], 0.1)], arrived,
             [("goto " + T, "progress 2000"), ("pause", 0.001), ("progress",), ("pause", 0.005), ("progress",),
              ("goto " + T, "progress 1994")]),
            # A wait ends by its own limit: sent again on a new connection, it asks what is left.
            ("broken in the held reply", 2, [
                (("goto " + T, "progress 2000"), "reset by peer", 1.5),
                (("goto " + T, "progress 495"), ["ok", progress(1, 0, "none", None)], 0.495)], NotArrived,
             [("goto " + T, "progress 2000"), ("pause", 0.005), ("goto " + T, "progress 495")]),
            ("broken, and nothing back before the wait's end", 1, [
                (("goto " + T, "progress 1000"), "reset by peer", 0.99), "refused", "refused"],
             "before the wait's end", [("goto " + T, "progress 1000"), ("pause", 0.005), ("goto " + T, "progress 5"),
                                       ("pause", 0.005), ("goto " + T, "progress")]),
            # Past the client's timeout of 3 s, to the wait's end.
            ("broken, and nothing back in a wait longer than the timeout", 5, [
                (("goto " + T, "progress 5000"), "reset by peer", 0.5)] + ["refused"] * 30,
             "before the wait's end", None),
            ("broken without a wait: tried again within the timeout", None, [
                (("goto " + T, "progress"), "reset by peer", 0.5), "refused",
                (("goto " + T, "progress"), ["ok", progress(1, 0, "none", None)], 0.001)], None,
             [("goto " + T, "progress"), ("pause", 0.005), ("goto " + T, "progress"), ("pause", 0.01),
              ("goto " + T, "progress")]),
            ("a goto refused", 2, [(("goto " + T, "progress 2000"), ["err bad target", progress(7, 6)], 0.0001)],
             "err bad target", None),
            ("not the study", 2, [(("goto " + T, "progress 2000"), ["HTTP/1.1 400 Bad Request", "x"], 0.0001)],
             ProtocolError, None),
            ("no server", 2, ["refused"], NoServer, None),
        ]
        for name, wait, script, expected, steps in cases:
            with self.subTest(name):
                result, seen = drive(session().goto(T, wait, START), script)
                if isinstance(expected, type):
                    self.assertIsInstance(result, expected)
                elif isinstance(expected, str) and isinstance(result, NotArrived):
                    self.assertIn(expected, str(result))
                elif isinstance(expected, str):
                    self.assertEqual(getattr(result, "reply", None), expected)
                else:
                    self.assertEqual(result, expected)
                if steps is not None:
                    self.assertEqual(seen, steps)

    def test_what_a_session_remembers(self):
        chart = session()
        # Learnt once: this study answers at once, so later waits ask plain progress.
        drive(chart.goto(T, 2, START), [(("goto " + T, "progress 2000"), ["ok", progress(1, 0, "none")], 0.0001),
                                        (("progress",), [progress(1, 1)], 0.0001)])
        self.assertIs(chart.study, Study.ANSWERS_AT_ONCE)
        result, seen = drive(chart.goto(T, None, START), [(("goto " + T, "progress"), ["ok", progress(2, 1)], 0.0001)])
        self.assertIsNone(result)
        result, seen = drive(chart.wait_for_position(1, START), [(("progress",), [progress(2, 2)], 0.0001)])
        self.assertEqual(result, datetime(2024, 1, 5, 10, 30))
        # A lost connection forgets it; a time-out keeps the goto to wait for.
        drive(chart.goto(T, None, START), ["reset by peer", (("goto " + T, "progress"), ["ok", progress(3, 2)], 0.0)])
        self.assertIs(chart.study, Study.PROGRESS)
        result, _ = drive(chart.wait_for_position(1, START), [(("progress 1000",), [progress(3, 2)], 1.0)])
        self.assertIsInstance(result, NotArrived)
        result, _ = drive(chart.wait_for_position(1, START), [(("progress 1000",), [progress(3, 3)], 0.1)])
        self.assertEqual(result, datetime(2024, 1, 5, 10, 30))
        # Without "progress": a status, then the goto, in one write.
        chart.study = Study.STATUS_ONLY
        result, seen = drive(chart.goto(T, None, START), [(("status", "goto " + T), ["ok time=? replay=off", "ok"], 0)])
        self.assertEqual(seen, [("status", "goto " + T)])

    def test_a_study_gone_for_good_ends_the_wait_at_the_grace(self):
        arrived = datetime(2024, 1, 5, 10, 30)
        broken = (("goto " + T, "progress 30000"), "reset by peer", 0.5)
        # Refused from 100.505 on, 24 times by 105.315, and the 25th try comes at 105.505, the grace's end.
        back = (("goto " + T, "progress 24495"), ["ok", progress(1, 1)], 0.01)
        cases = [
            ("back at the grace's end", _core.RESTART_GRACE, [broken] + ["refused"] * 24 + [back], arrived),
            ("still refused then", _core.RESTART_GRACE, [broken] + ["refused"] * 25, "has gone: it closed the "
             "connection during the wait, and every connect since was refused for 5 s"),
            ("refused, then a connect that something holds, then refused", _core.RESTART_GRACE,
             [broken] + ["refused"] * 20 + ["no connection within 3.0 s"] + ["refused"] * 25, "refused for 5 s"),
            ("no grace: to the wait's end", None, [broken] + ["refused"] * 130, "nothing took it again before the "
             "wait's end"),
        ]
        for name, grace, script, expected in cases:
            with self.subTest(name):
                result, seen = drive(session(grace).goto(T, 30, START), script)
                if isinstance(expected, str):
                    self.assertIsInstance(result, NoServer if "has gone" in expected or grace else NotArrived)
                    self.assertIn(expected, str(result))
                else:
                    self.assertEqual(result, expected)
                if name == "still refused then":
                    # From the first refused try (the second exchange) to the last, the grace.
                    first_refused = [index for index, step in enumerate(seen) if step[0] != "pause"][1]
                    self.assertAlmostEqual(sum(step[1] for step in seen[first_refused:] if step[0] == "pause"),
                                           _core.RESTART_GRACE)
        # Without a wait, the timeout comes first.
        result, _ = drive(session().ask("ping", str), ["reset"] + ["refused"] * 100)
        self.assertIn("within 3.0 s", str(result))

    def test_a_broken_connection_is_tried_again_within_the_timeout(self):
        result, seen = drive(session().ask("ping", str), ["reset", "refused", "refused", (("ping",), ["ok pong"], 0)])
        self.assertEqual(result, "pong")
        self.assertEqual(seen, [("ping",), ("pause", 0.005), ("ping",), ("pause", 0.01), ("ping",), ("pause", 0.02),
                                ("ping",)])
        result, seen = drive(session().ask("ping", str), ["reset"] + ["refused"] * 100)
        self.assertIsInstance(result, NoServer)
        self.assertIn("within 3.0 s", str(result))


if __name__ == "__main__":
    unittest.main()
