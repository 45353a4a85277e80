"""A backtest over a week of one-minute candles against corvane-host with sessions and a data
start and end: every goto through the real corvane client reports where the chart went, which is
the next bar that exists at or after the target (the bar holding it, inside a bar), or the last
bar past the data's end, and claims "exact" only when that is the target itself.
"""

import datetime
import json
import unittest

import harness
import ports

HOST, CLIENT, LAUNCHER = harness.arguments_from_environment()
PORT = ports.port(ports.CALENDAR_BACKTEST)

MINUTE = datetime.timedelta(minutes=1)
SESSIONS = [(datetime.time(9, 30), datetime.time(12, 0)), (datetime.time(13, 0), datetime.time(16, 0))]
DATA_START = datetime.datetime(2024, 1, 2, 9, 30)  # a Tuesday: Monday's candles are before the data
DATA_END = datetime.datetime(2024, 1, 8, 12, 0)    # the next Monday's noon
WEEK_START = datetime.datetime(2024, 1, 1)
WEEK_END = datetime.datetime(2024, 1, 9)


def text(time):
    return time.strftime("%Y-%m-%dT%H:%M:%S")


def exists(bar):
    """The host's calendar, written out again: weekdays, two sessions, within the data."""
    in_session = bar.weekday() < 5 and any(open_ <= bar.time() < close for open_, close in SESSIONS)
    return in_session and DATA_START <= bar <= DATA_END


def expected_position(target):
    bar = target.replace(second=0)
    if exists(bar):
        return bar
    bar += MINUTE
    while bar <= DATA_END:
        if exists(bar):
            return bar
        bar += MINUTE
    last = DATA_END.replace(second=0)
    while not exists(last):
        last -= MINUTE
    return last


def targets():
    """Every 30th minute of the week, and the candles around each session's edges, the data's
    start and end and midnight, with a few inside a bar."""
    chosen = set()
    time = WEEK_START
    while time < WEEK_END:
        chosen.add(time)
        time += 30 * MINUTE
    day = WEEK_START
    while day < WEEK_END:
        edges = [datetime.datetime.combine(day.date(), t) for session in SESSIONS for t in session]
        for edge in edges + [DATA_START, DATA_END, day]:
            chosen.update(edge + offset * MINUTE for offset in (-1, 0, 1))
        chosen.add(day.replace(hour=10, minute=15, second=20))
        chosen.add(day.replace(hour=12, minute=30, second=20))
        day += datetime.timedelta(days=1)
    chosen.add(DATA_END - datetime.timedelta(seconds=30))  # inside the last bar
    return sorted(chosen)


class CalendarBacktest(unittest.TestCase):
    def test_every_goto_reports_the_bar_reached_and_exact_only_for_the_target_itself(self):
        host = harness.HostProcess(HOST, PORT, ["--rate", "1000", "--sessions", "mon-fri/09:30-12:00,mon-fri/13:00-16:00",
                                                "--data-start", text(DATA_START), "--data-end", text(DATA_END)],
                                   LAUNCHER)
        self.addCleanup(host.stop)
        self.assertTrue(host.wait_serving(), "the study never answered:\n" + host.output())
        sample = targets()
        # The sample holds both kinds of goto, in numbers.
        inexact = sum(expected_position(target) != target for target in sample)
        self.assertGreater(len(sample), 400)
        self.assertGreater(inexact, 200)
        self.assertGreater(len(sample) - inexact, 50)
        for target in sample:
            with self.subTest(target=text(target)):
                status, printed, error = harness.run_client(
                    CLIENT, ["--port", str(PORT), "goto", text(target), "--wait", "10", "--json"], LAUNCHER)
                self.assertEqual((status, error), (0, ""), printed)
                arrival = json.loads(printed)["arrival"]
                position = text(expected_position(target))
                self.assertEqual((arrival["outcome"], arrival["position"]), ("arrived", position), printed)
                self.assertEqual(arrival["exact"], position == text(target), printed)
        # In text mode a position elsewhere is told on stderr; stdout stays the reply and the position.
        saturday, monday = datetime.datetime(2024, 1, 6, 12, 0), datetime.datetime(2024, 1, 8, 9, 30)
        self.assertEqual(harness.run_client(CLIENT, ["--port", str(PORT), "goto", text(saturday), "--wait", "10"],
                                            LAUNCHER),
                         (0, f"ok\nthe chart's replay is at {text(monday)}\n",
                          f"corvane: the chart has no bar at TIME '{text(saturday)}' and shows the next one, "
                          f"{text(monday)} (a weekend, a gap between sessions, or before the start of its data)\n"))
        self.assertEqual(host.interrupt(), 0, host.output())


if __name__ == "__main__":
    unittest.main()
