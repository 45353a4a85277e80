"""A pandas backtest's times against a real corvane-host with a New York session calendar: the
zone-less values of an index with a zone are refused, follow steps both clients through an
index, a Series or any iterable of times onto every candle, and the positions of an index with a
zone are its own candles, the hours New York repeats and skips included.

Needs real pandas and numpy (Debian's python3-pandas); ctest runs it with a Python that has them.
"""

import asyncio
import unittest
import warnings
from datetime import datetime

import pandas

import ports
import support
from corvane_link import AsyncClient, BadTarget, Client, NotArrived

PORTS = ports.Block(ports.PYTHON_ARRAYS)

CHART_TZ = "America/New_York"
SESSIONS = "mon-fri/09:30-12:00,mon-fri/13:00-16:00"


def two_sessions(day):
    """The five-minute candles of `day`'s two sessions, with New York's zone."""
    candles = pandas.date_range(f"{day} 09:30", f"{day} 16:00", freq="5min", tz=CHART_TZ, inclusive="left")
    clock = candles.strftime("%H:%M")
    return candles[(clock < "12:00") | (clock >= "13:00")]


def start_host(test, *arguments):
    port = PORTS.take()
    support.start_host(test, port, "--rate", "1000", "--bar-seconds", "300", "--sessions", SESSIONS, *arguments)
    return port


def length(following):
    """len(following), None when it says it has none."""
    try:
        return len(following)
    except TypeError as error:
        if "has no len()" not in str(error):
            raise
        return None


def follow_all(kind, port, times, wait=10):
    """Every Arrival of follow(times) on a new client of `kind`, and the len() it gave."""
    if kind is Client:
        with Client(port, chart_tz=CHART_TZ) as chart:
            following = chart.follow(times, wait=wait)
            assert following, "a follow is true, whether its times have a len() or not"
            return list(following), length(following)

    async def steps():
        async with AsyncClient(port, chart_tz=CHART_TZ) as chart:
            following = chart.follow(times, wait=wait)
            assert following, "a follow is true, whether its times have a len() or not"
            return [arrival async for arrival in following], length(following)
    return asyncio.run(steps())


def arrive_all(kind, port, times, wait=10):
    """The Arrival of arrive(t) of each of `times`, one after another, on a new client of `kind`."""
    if kind is Client:
        with Client(port, chart_tz=CHART_TZ) as chart:
            return [chart.arrive(time, wait=wait) for time in times]

    async def steps():
        async with AsyncClient(port, chart_tz=CHART_TZ) as chart:
            return [await chart.arrive(time, wait=wait) for time in times]
    return asyncio.run(steps())


STEPPINGS = [("follow", lambda kind, port, times: follow_all(kind, port, times)[0]), ("arrive", arrive_all)]


class ZonelessValues(unittest.TestCase):
    def test_the_values_of_an_index_with_a_zone_are_refused_and_nothing_moves(self):
        port = start_host(self)
        candles = two_sessions("2024-07-02")
        with Client(port, chart_tz=CHART_TZ) as chart:
            self.assertEqual(chart.arrive(candles[1], wait=10).position, candles[1])
            for target in [candles.values[0], candles.to_numpy("datetime64[ns]")[0], candles.to_series().values[0]]:
                with self.subTest(target=target), self.assertRaises(BadTarget) as raised:
                    chart.arrive(target, wait=10)
                self.assertIn("not idx.values[i]", str(raised.exception))
            self.assertEqual(chart.status().position, datetime(2024, 7, 2, 9, 35))

    def test_without_chart_tz_a_datetime64_is_chart_time(self):
        port = start_host(self)
        naive = pandas.date_range("2024-07-02 09:30", periods=3, freq="5min")
        with Client(port) as chart:
            self.assertEqual(chart.arrive(naive.values[2], wait=10).position, datetime(2024, 7, 2, 9, 40))


class Follow(unittest.TestCase):
    def test_every_candle_of_a_two_session_day_exactly_with_both_clients(self):
        port = start_host(self)
        # A winter day and a summer one: New York's offset differs, the candles' chart times do not.
        for day in ("2024-01-03", "2024-07-02"):
            candles = two_sessions(day)
            self.assertEqual(len(candles), 66)
            expected = list(candles)
            for kind in (Client, AsyncClient):
                with self.subTest(day=day, client=kind.__name__):
                    arrivals, count = follow_all(kind, port, candles)
                    self.assertEqual(count, 66)
                    self.assertEqual([arrival.target for arrival in arrivals], expected)
                    self.assertEqual([arrival.position for arrival in arrivals], expected)
                    self.assertTrue(all(arrival.exact for arrival in arrivals))

    def test_what_it_steps_through_and_its_len(self):
        port = start_host(self)
        candles = two_sessions("2024-07-02")[:4]
        expected = list(candles)
        # Each made anew for each client: a generator is used up by the first.
        cases = [
            ("a Series of times", lambda: pandas.Series(candles), 4),
            ("a frame's index", lambda: pandas.DataFrame({"close": range(4)}, index=candles).index, 4),
            ("a list of texts with their offset", lambda: [time.isoformat() for time in candles], 4),
            ("a generator", lambda: (time for time in candles), None),
        ]
        for kind in (Client, AsyncClient):
            for name, times, count in cases:
                with self.subTest(client=kind.__name__, times=name):
                    arrivals, given = follow_all(kind, port, times())
                    self.assertEqual(([arrival.position for arrival in arrivals], given), (expected, count))

    def test_an_error_ends_it_naming_the_time(self):
        port = start_host(self)
        candles = two_sessions("2024-07-02")
        mixed = [candles[0], candles.values[1], candles[2]]
        for kind in (Client, AsyncClient):
            with self.subTest(client=kind.__name__):
                with self.assertRaises(BadTarget) as raised:
                    follow_all(kind, port, mixed)
                self.assertTrue(str(raised.exception).startswith(
                    f"follow, at item 1 ({candles.values[1]!r}): {candles.values[1]!r} has no time zone"),
                    str(raised.exception))
        # The iteration is over after the error; the chart stayed on the time before it.
        with Client(port, chart_tz=CHART_TZ) as chart:
            following = chart.follow(mixed, wait=10)
            self.assertEqual(next(following).position, candles[0])
            with self.assertRaises(BadTarget):
                next(following)
            self.assertEqual(list(following), [])
            self.assertEqual(chart.status().position, datetime(2024, 7, 2, 9, 30))

    def test_a_wait_that_runs_out(self):
        port = start_host(self, "--launch-delay", "100000")
        candles = two_sessions("2024-07-02")
        for kind in (Client, AsyncClient):
            with self.subTest(client=kind.__name__), self.assertRaises(NotArrived) as raised:
                follow_all(kind, port, candles, wait=0.2)
            self.assertRegex(str(raised.exception), r"^follow, at item 0 \(Timestamp\('2024-07-02 09:30:00-0400', "
                                                     r"tz='America/New_York'.*\): no new position within 0.2 s")
            self.assertEqual(raised.exception.last_status.replay, True)


class Positions(unittest.TestCase):
    """What a backtest does with the Arrivals of its own index: compare, order, look up."""

    def assert_its_own_candles(self, candles, arrivals):
        frame = pandas.DataFrame({"row": range(len(candles))}, index=candles)
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            for row, (candle, arrival) in enumerate(zip(candles, arrivals)):
                # The docs' check: it must not fire on a candle the chart shows.
                self.assertFalse(arrival.position != candle, (candle, arrival))
                self.assertEqual((arrival.target, arrival.position, arrival.exact), (candle, candle, True))
                self.assertEqual(frame.loc[arrival.position, "row"], row)
                self.assertEqual(frame.loc[arrival.target, "row"], row)
                if row + 1 < len(candles):
                    self.assertLess(arrival.position, candles[row + 1])
                    self.assertGreater(candles[row + 1], arrival.position)
        self.assertEqual(len(arrivals), len(candles))

    def test_an_index_with_a_zone_finds_its_candles_by_the_positions(self):
        port = start_host(self)
        winter_and_summer = two_sessions("2024-01-03").append(two_sessions("2024-07-02"))
        for zone in (CHART_TZ, "UTC"):
            candles = winter_and_summer.tz_convert(zone)
            for kind in (Client, AsyncClient):
                for way, step in STEPPINGS:
                    with self.subTest(zone=zone, client=kind.__name__, way=way):
                        arrivals = step(kind, port, candles)
                        self.assert_its_own_candles(candles, arrivals)
                        # In the chart's zone, as pandas Timestamps: the chart's clock is read off them.
                        position = arrivals[0].position
                        self.assertIsInstance(position, pandas.Timestamp)
                        self.assertEqual((str(position.tz), position.hour, position.minute), (CHART_TZ, 9, 30))
            # A goto without wait, and what the chart shows: the same moments.
            with Client(port, chart_tz=CHART_TZ) as chart, warnings.catch_warnings():
                warnings.simplefilter("error")
                self.assertIsNone(chart.goto(candles[3]))
                self.assertEqual(chart.wait_for_position(10), candles[3])
                self.assertEqual(chart.status().aware_position, candles[3])
                self.assertEqual(chart.progress().status.aware_position, candles[3])
                self.assertEqual(chart.status().position, candles[3].tz_convert(CHART_TZ).tz_localize(None))

    def test_a_naive_index_gives_naive_chart_times(self):
        port = start_host(self)
        candles = two_sessions("2024-07-02")[:6].tz_localize(None)
        for kind in (Client, AsyncClient):
            for way, step in STEPPINGS:
                with self.subTest(client=kind.__name__, way=way):
                    arrivals = step(kind, port, candles)
                    self.assert_its_own_candles(candles, arrivals)
                    self.assertEqual({type(arrival.position) for arrival in arrivals}, {datetime})
                    self.assertEqual({type(arrival.target) for arrival in arrivals}, {datetime})

    def test_the_hours_new_york_repeats_and_skips(self):
        # No sessions; the data begin in the hour skipped on 2024-03-10.
        port = PORTS.take()
        support.start_host(self, port, "--rate", "1000", "--bar-seconds", "900", "--data-start", "2024-03-10T02:00:00")
        # 2024-11-03: 01:00 to 02:00 came twice, once at -04:00 and once at -05:00.
        repeated = pandas.date_range("2024-11-03 04:00", "2024-11-03 08:00", freq="15min", tz="UTC")
        for zone in (CHART_TZ, "UTC"):
            candles = repeated.tz_convert(zone)
            for kind in (Client, AsyncClient):
                for way, step in STEPPINGS:
                    with self.subTest(zone=zone, client=kind.__name__, way=way):
                        self.assert_its_own_candles(candles, step(kind, port, candles))
        # Before the data, the chart starts at its first bar, 02:00, a time New York skips: given as
        # the moment its clocks jump to 03:00, after the target and before the next bar.
        before = pandas.Timestamp("2024-03-10 01:00", tz=CHART_TZ)
        jump = pandas.Timestamp("2024-03-10 03:00", tz=CHART_TZ)
        with Client(port, chart_tz=CHART_TZ) as chart:
            arrival = chart.arrive(before, wait=10)
            self.assertEqual((arrival.target, arrival.position, arrival.exact), (before, jump, False))
            self.assertEqual(chart.status().position, datetime(2024, 3, 10, 2, 0))
            self.assertEqual(chart.status().aware_position, jump)
            self.assertLess(arrival.position, chart.arrive(pandas.Timestamp("2024-03-10 03:15", tz=CHART_TZ),
                                                           wait=10).position)


if __name__ == "__main__":
    unittest.main()
