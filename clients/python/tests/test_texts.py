"""Reading status and progress texts, the study's reader of targets, the calendar, and the time
values goto takes.

The tables of cases are those the C++ tests read: ctest names their folder in CORVANE_CASES_DIR
and puts the package on PYTHONPATH.
"""

import logging
import os
import unittest
from datetime import date, datetime, timedelta, timezone

from corvane_link import (BadArgument, BadArgumentType, BadTarget, Client, Info, NoServer, Progress, ProtocolError,
                          Status, parse_info, parse_progress, parse_status, read_target, target_text)
from corvane_link import _checks
from corvane_link._aware import moment_of
from corvane_link._core import wait_question
from corvane_link.replies import OUTCOMES
from corvane_link.times import chart_target

import ports

_ESCAPES = {"t": "\t", "n": "\n", "r": "\r", "v": "\v", "f": "\f", "0": "\0", "\\": "\\"}
# A datetime's years: the package refuses a time outside them even where the calendar has it.
FIRST_YEAR, LAST_YEAR = 1, 9999

try:
    from zoneinfo import ZoneInfo
    NEW_YORK = ZoneInfo("America/New_York")
except Exception:  # no zoneinfo (before 3.9) or no time zone data
    NEW_YORK = None
PLUS_5 = timezone(timedelta(hours=5))


def unescape(text):
    out, at = [], 0
    while at < len(text):
        if text[at] == "\\":
            out.append(_ESCAPES[text[at + 1]])
            at += 2
        else:
            out.append(text[at])
            at += 1
    return "".join(out)


def table_lines(name):
    """The case lines of the table `name`, comments left out."""
    try:
        folder = os.environ["CORVANE_CASES_DIR"]
    except KeyError:
        raise unittest.SkipTest("set CORVANE_CASES_DIR to the case tables' folder, tests/cases") from None
    with open(os.path.join(folder, name), "rb") as table:
        lines = table.read().decode("utf-8").split("\n")
    return [line for line in lines if line != "" and not line.startswith("#")]


def target_rows():
    for line in table_lines("goto_targets.tsv"):
        text, count, numbers = line.split("\t")
        yield unescape(text), int(count), tuple(int(n) for n in numbers.split(",") if n != "")


def client_rows():
    """(text, sent or None, words of the refusal) from the table both clients' tests read."""
    for line in table_lines("client_targets.tsv"):
        cells = line.split("\t")
        if cells[1] == "refused":
            yield unescape(cells[0]), None, cells[2]
        else:
            yield unescape(cells[0]), cells[1], None


def progress_rows():
    """(text, queued, settled, outcome word, status text) for each text the study sends."""
    for line in table_lines("progress_texts.tsv"):
        text, queued, settled, outcome, status = line.split("\t")
        yield text, int(queued), int(settled), outcome, status


def info_rows():
    """(text, Info or None where the text is refused), from the table the protocol's reader reads."""
    for line in table_lines("info_texts.tsv"):
        cells = line.split("\t")
        if cells[1] == "refused":
            yield unescape(cells[0]), None
            continue
        version, process, pid, charts, commands, additions = cells[1:]
        yield unescape(cells[0]), Info(version, process, int(pid), int(charts), tuple(filter(None, commands.split(","))),
                                       tuple(filter(None, additions.split(","))))


def calendar_rows():
    """(fields, whether the calendar has them), from the table the study's own check reads."""
    for line in table_lines("calendar_dates.tsv"):
        fields, exists = line.split("\t")
        yield tuple(int(n) for n in fields.split(",")), exists == "exists"


class ClientTargets(unittest.TestCase):
    def test_the_table_shared_with_the_command(self):
        rows = list(client_rows())
        self.assertGreater(len(rows), 30)
        for text, sent, words in rows:
            with self.subTest(text=text):
                if sent is not None:
                    self.assertEqual(target_text(text), sent)
                else:
                    with self.assertRaises(ValueError) as raised:
                        target_text(text)
                    self.assertIn(words, str(raised.exception))


class StatusTexts(unittest.TestCase):
    def test_every_form_the_study_writes(self):
        cases = [
            ("time=? replay=off", None, False, None),
            ("time=? replay=on", None, True, None),
            ("time=2024-01-05T10:30:00 replay=on", datetime(2024, 1, 5, 10, 30), True, (2024, 1, 5, 10, 30, 0)),
            ("time=0999-01-01T00:00:00 replay=on", datetime(999, 1, 1), True, (999, 1, 1, 0, 0, 0)),
            # "%04d" before year 1: no datetime holds these; the fields are kept.
            ("time=0000-01-01T00:00:00 replay=on", None, True, (0, 1, 1, 0, 0, 0)),
            ("time=-001-01-02T00:00:00 replay=on", None, True, (-1, 1, 2, 0, 0, 0)),
            ("time=-4713-11-24T12:00:00 replay=on", None, True, (-4713, 11, 24, 12, 0, 0)),
            ("time=10000-01-01T00:00:00 replay=on", None, True, (10000, 1, 1, 0, 0, 0)),
        ]
        for text, position, replay, fields in cases:
            with self.subTest(text=text):
                status = parse_status(text)
                self.assertEqual(status, Status(position, replay, text))
                self.assertEqual(status.fields, fields)

    def test_texts_the_study_never_sends(self):
        for text in ["time=1899-12-30T00:00:00 replay=off", "time=2024-01-05T10:30 replay=on",
                     "time=2024-01-05T10:30:00 replay=on ", "pong", ""]:
            with self.subTest(text=text), self.assertRaises(ProtocolError):
                parse_status(text)

    def test_progress_texts(self):
        rows = list(progress_rows())
        self.assertEqual(len(rows), 3)
        for text, queued, settled, outcome, status in rows:
            with self.subTest(text=text):
                self.assertEqual(parse_progress(text), Progress(queued, settled, outcome, parse_status(status)))
        self.assertEqual(parse_progress("queued=7 settled=5 outcome=arrived time=2024-01-05T10:30:00 replay=on"),
                         Progress(7, 5, "arrived", parse_status("time=2024-01-05T10:30:00 replay=on")))
        for text in ["queued=1 settled=2 outcome=arrived time=? replay=on", "queued=1 settled=1 outcome=none time=? replay=on",
                     "queued=1 settled=0 outcome=gone time=? replay=on", "queued=1 settled=0 outcome=none", "pong",
                     "queued=1 settled=1 outcome= time=? replay=on", "queued=1 settled=1 outcome=a\tb time=? replay=on",
                     "queued=1 settled=1 settled=1 outcome=arrived time=? replay=on",
                     "queued=1 settled=1 outcome=arrived time=? replay=on ", "queued=x settled=0 outcome=none time=? replay=on",
                     "queued=1 settled=1 outcome=arrived time=2024-01-05T10:30 replay=on"]:
            with self.subTest(text=text), self.assertRaises(ProtocolError):
                parse_progress(text)

    def test_progress_from_a_later_release(self):
        # Fields not known here are left out wherever they stand; an outcome word not known is kept.
        shown = parse_status("time=2024-01-05T10:30:00 replay=on")
        cases = [
            ("queued=3 settled=3 outcome=parked time=2024-01-05T10:30:00 replay=on", Progress(3, 3, "parked", shown)),
            ("queued=3 lane=2 settled=2 outcome=arrived time=2024-01-05T10:30:00 replay=on held-ms=0",
             Progress(3, 2, "arrived", shown)),
            ("later=a=b queued=3 settled=3 outcome=ended-otherwise time=2024-01-05T10:30:00 x= replay=on",
             Progress(3, 3, "ended-otherwise", shown)),
        ]
        for text, progress in cases:
            with self.subTest(text=text):
                read = parse_progress(text)
                self.assertEqual(read, progress)
                self.assertEqual(read.status.text, shown.text)

    def test_the_outcome_words_are_the_studys(self):
        rows = [line.split("\t") for line in table_lines("progress_outcomes.tsv")]
        self.assertEqual(OUTCOMES, tuple(word for word, _ in rows))
        # Each word the study sends is read as that word, in a move that ended or before any.
        for word, end in rows:
            with self.subTest(word=word):
                settled = 0 if end == "none" else 1
                self.assertEqual(parse_progress(f"queued=1 settled={settled} outcome={word} time=? replay=on").outcome,
                                 word)


    def test_info_texts(self):
        rows = list(info_rows())
        self.assertGreater(len(rows), 10)
        for text, info in rows:
            with self.subTest(text=text):
                if info is None:
                    with self.assertRaises(ProtocolError):
                        parse_info(text)
                else:
                    self.assertEqual(parse_info(text), info)
        read = parse_info("version=0.5.0 later=a%20b odd=%zz process=a.exe pid=1 charts=1 commands=ping additions=")
        self.assertEqual((read.fields["later"], "odd" in read.fields), ("a b", False))


class TheStudysReader(unittest.TestCase):
    def test_the_shared_table(self):
        rows = list(target_rows())
        self.assertGreater(len(rows), 10)
        for text, count, numbers in rows:
            with self.subTest(text=text):
                self.assertEqual(read_target(text), (count, numbers))


class ProgressRequests(unittest.TestCase):
    def test_the_table_shared_with_the_study(self):
        rows = [line.split("\t") for line in table_lines("progress_requests.tsv")]
        self.assertGreater(len(rows), 10)
        held = {unescape(text): int(ms) for text, verdict, ms in rows if verdict == "accepted"}
        for text, verdict, ms in rows:
            text = unescape(text)
            number = text[len("progress "):]
            if verdict == "refused" or not text.startswith("progress ") or number.startswith("0"):
                continue
            with self.subTest(text=text):
                # A wait of MS is asked as a line the study holds for as long, capped as it caps.
                asked, asked_ms = wait_question(int(number) / 1000)
                self.assertEqual(asked_ms, int(ms))
                self.assertEqual(held.get(asked), asked_ms)
        # A wait with nothing left looks once: a line the study answers at once.
        self.assertEqual(wait_question(0), ("progress", 0))
        self.assertIn(["progress", "refused", "-"], rows)


class Calendar(unittest.TestCase):
    def test_the_table_shared_with_the_study(self):
        rows = list(calendar_rows())
        self.assertGreater(len(rows), 20)
        for fields, exists in rows:
            # The study's own form, signs and all, reaches the calendar check as these numbers.
            text = "{}-{}-{}T{}:{}:{}".format(*fields)
            with self.subTest(text=text):
                if exists and FIRST_YEAR <= fields[0] <= LAST_YEAR:
                    self.assertEqual(target_text(text), text)
                else:
                    with self.assertRaises(ValueError):
                        target_text(text)


class TimeValues(unittest.TestCase):
    def test_values_taken(self):
        cases = [
            # The study's own form is sent as it is.
            ("2024-01-05T10:30:00", None, "2024-01-05T10:30:00"),
            (" 2024-1-5T9:30:00", None, " 2024-1-5T9:30:00"),
            ("2024-01-05T10:30:00.250", None, "2024-01-05T10:30:00.250"),
            # Other ISO texts are written in the study's form.
            ("2024-01-05 10:30:00", None, "2024-01-05T10:30:00"),
            ("2024-01-05 10:30:00.999", None, "2024-01-05T10:30:00"),
            ("2024-01-05T10:30", None, "2024-01-05T10:30:00"),
            ("2024-01-05", None, "2024-01-05T00:00:00"),
            (datetime(2024, 1, 5, 10, 30, 0, 999999), None, "2024-01-05T10:30:00"),
            (datetime(999, 2, 3, 4, 5, 6), None, "0999-02-03T04:05:06"),
            (date(2024, 2, 29), None, "2024-02-29T00:00:00"),
            # A naive value is the chart's time, chart_tz or not.
            (datetime(2024, 1, 5, 10, 30), PLUS_5, "2024-01-05T10:30:00"),
            # With a time zone: converted to the chart's.
            (datetime(2024, 1, 5, 10, 30, tzinfo=timezone.utc), PLUS_5, "2024-01-05T15:30:00"),
            ("2024-01-05T10:30:00Z", PLUS_5, "2024-01-05T15:30:00"),
            ("2024-01-05T10:30:00.5+05:00", timezone.utc, "2024-01-05T05:30:00"),
            ("2024-01-05 23:30:00-0100", timezone.utc, "2024-01-06T00:30:00"),
            ("2024-01-05T10:30+05", PLUS_5, "2024-01-05T10:30:00"),
        ]
        if NEW_YORK is not None:
            cases += [
                ("2024-07-05T14:30:00Z", NEW_YORK, "2024-07-05T10:30:00"),  # summer time
                ("2024-01-05T14:30:00Z", NEW_YORK, "2024-01-05T09:30:00"),
                (datetime(2024, 7, 5, 10, 30, tzinfo=NEW_YORK), PLUS_5, "2024-07-05T19:30:00"),
            ]
        for target, chart_tz, text in cases:
            with self.subTest(target=target, chart_tz=chart_tz):
                self.assertEqual(target_text(target, chart_tz), text)

    def test_chart_tz_as_the_clients_take_it(self):
        cases = [("UTC", "2024-07-05T14:30:00")]
        if NEW_YORK is not None:
            cases.append(("America/New_York", "2024-07-05T10:30:00"))
        for chart_tz, text in cases:
            with self.subTest(chart_tz=chart_tz):
                self.assertEqual(target_text("2024-07-05T14:30:00Z", chart_tz), text)
        for chart_tz, kind in [("Nowhere/Atlantis", BadArgument), ("/etc/passwd", BadArgument),
                               (5, BadArgumentType)]:
            with self.subTest(chart_tz=chart_tz), self.assertRaises(kind) as raised:
                target_text("2024-07-05T14:30:00Z", chart_tz)  # type: ignore[arg-type]
            self.assertIn("chart_tz", str(raised.exception))

    def test_a_zone_abbreviation_is_questioned(self):
        if NEW_YORK is None:
            self.skipTest("no time zone data (pip install tzdata)")
        self.addCleanup(_checks._questioned.clear)
        _checks._questioned.clear()
        # (chart_tz, as Client or target_text, what the warning names; None: none)
        cases = [("EST", "Client", "UTC-05:00 all year, which keeps no summer time", "'America/New_York'"),
                 ("EST", "target_text", None, None),  # said once a process
                 ("MST", "target_text", "UTC-07:00 all year", "'America/Phoenix' in Arizona"),
                 (ZoneInfo("HST"), "Client", "'Etc/GMT+10'", "'Pacific/Honolulu'"),
                 ("EST5EDT", "Client", None, None), ("America/New_York", "Client", None, None),
                 ("Etc/GMT+5", "Client", None, None)]
        logger = logging.getLogger("corvane_link")
        for chart_tz, made_by, offset, place in cases:
            with self.subTest(chart_tz=chart_tz, made_by=made_by), self.assertLogs(logger, "DEBUG") as logs:
                logger.debug("a line, so that none else is no failure")
                if made_by == "Client":
                    Client(chart_tz=chart_tz)
                else:
                    self.assertEqual(target_text("2024-07-05T14:30:00Z", chart_tz), "2024-07-05T09:30:00"
                                     if chart_tz == "EST" else "2024-07-05T07:30:00")
            said = [record.getMessage() for record in logs.records if record.levelname == "WARNING"]
            if offset is None:
                self.assertEqual(said, [])
                continue
            self.assertEqual(len(said), 1, said)
            self.assertIn(f"chart_tz {str(chart_tz)!r} is a fixed offset", said[0])
            self.assertIn(offset, said[0])
            self.assertIn(place, said[0])
        # Those that name no zone at all are refused, naming the zone.
        for chart_tz, place in (("PST", "'America/Los_Angeles'"), ("CDT", "'America/Chicago'")):
            with self.subTest(chart_tz=chart_tz), self.assertRaises(BadArgument) as raised:
                Client(chart_tz=chart_tz)
            self.assertIn(f"{place}, the zone of a place that keeps {chart_tz}", str(raised.exception))

    def test_values_refused(self):
        cases = [
            ("2024-13-05T10:30:00", "month 13"),
            ("2023-02-29T10:00:00", "day 29"),
            ("2024-04-31 10:00:00", "day 31"),
            ("2024-01-05T24:00:00", "hour 24"),
            ("2024-01-05T10:60:00", "minute 60"),
            ("2024-01-05T10:30:60", "second 60"),
            ("+2024-+01-05T-1:30:00", "hour -1"),
            ("0000-01-01T00:00:00", "before year 1"),
            ("-0001-12-31T00:00:00", "before year 1"),
            ("10000-01-01T00:00:00", "past 9999"),
            ("2024-01-05T10:30:00Z", "chart_tz"),
            ("2024-01-05T10:30:00+05:00", "chart_tz"),
            (datetime(2024, 1, 5, tzinfo=timezone.utc), "naive value in the chart's own time"),
            ("2024-01-05T10:30:00 EST", "after the time"),
            ("2024-01-05T10:30:00\nping", "line end"),
            ("2024-01-05T10:30:2147483648", "would drop"),
            ("05/01/2024 10:30", "would drop"),
            ("２０２４-01-05T10:30:00", "would drop"),
            ("", "would drop"),
        ]
        for target, message in cases:
            with self.subTest(target=target), self.assertRaises(ValueError) as raised:
                target_text(target)
            self.assertIn(message, str(raised.exception))
            self.assertIsInstance(raised.exception, BadTarget)
        with self.assertRaises(TypeError) as raised:
            target_text(1704450600)
        self.assertIsInstance(raised.exception, BadArgumentType)

    def test_the_hour_repeated_when_clocks_go_back(self):
        if NEW_YORK is None:
            self.skipTest("no time zone data (pip install tzdata)")
        # New York's clocks went back at 06:00 UTC on 2024-11-03: 01:00 to 02:00 came twice.
        cases = [("2024-11-03T05:30:00Z", "2024-11-03T01:30:00", True),
                 ("2024-11-03T06:30:00Z", "2024-11-03T01:30:00", True),
                 ("2024-11-03T04:59:59Z", "2024-11-03T00:59:59", False),
                 ("2024-11-03T07:00:00Z", "2024-11-03T02:00:00", False),
                 (datetime(2024, 11, 3, 1, 30), "2024-11-03T01:30:00", False)]  # naive: sent as it is
        for target, text, repeated in cases:
            with self.subTest(target=target):
                sent = chart_target(target, NEW_YORK)
                self.assertEqual((sent.text, sent.time, sent.repeated),
                                 (text, datetime.fromisoformat(text), repeated))
                # The moment named stays, which of the two included: the target given back is it.
                if isinstance(target, str):
                    self.assertEqual(sent.moment.astimezone(timezone.utc),
                                     datetime.fromisoformat(target.replace("Z", "+00:00")))
                    self.assertEqual(sent.moment.replace(tzinfo=None), sent.time)
                else:
                    self.assertIsNone(sent.moment)
        # The client says so once, whatever happens to the goto after.
        port = ports.port(ports.PYTHON_PACKAGE + ports.BLOCK_PORTS - 1)
        with Client(port, timeout=0.2, chart_tz="America/New_York") as chart, \
                self.assertLogs("corvane_link", "WARNING") as logs:
            for target, _, _ in cases:
                with self.assertRaises(NoServer):
                    chart.goto(target)
        said = [record.getMessage() for record in logs.records if record.levelname == "WARNING"]
        self.assertEqual(len(said), 1, said)
        self.assertIn("'2024-11-03T05:30:00Z' falls in the hour that America/New_York repeats", said[0])

    def test_the_moment_a_chart_time_names(self):
        if NEW_YORK is None:
            self.skipTest("no time zone data (pip install tzdata)")
        utc = timezone.utc
        # (chart time, zone, the moment it is taken near, the moment it names, in UTC)
        cases = [
            (datetime(2024, 1, 8, 9, 30), NEW_YORK, None, datetime(2024, 1, 8, 14, 30)),
            (datetime(2024, 7, 8, 9, 30), NEW_YORK, None, datetime(2024, 7, 8, 13, 30)),
            (datetime(2024, 7, 8, 9, 30), PLUS_5, None, datetime(2024, 7, 8, 4, 30)),
            (datetime(2024, 7, 8, 9, 30), utc, None, datetime(2024, 7, 8, 9, 30)),
            # The hour New York repeats: the first without a moment to be near, else the nearer.
            (datetime(2024, 11, 3, 1, 30), NEW_YORK, None, datetime(2024, 11, 3, 5, 30)),
            (datetime(2024, 11, 3, 1, 30), NEW_YORK, datetime(2024, 11, 3, 5, 34, tzinfo=utc),
             datetime(2024, 11, 3, 5, 30)),
            (datetime(2024, 11, 3, 1, 30), NEW_YORK, datetime(2024, 11, 3, 6, 34, tzinfo=utc),
             datetime(2024, 11, 3, 6, 30)),
            (datetime(2024, 11, 3, 1, 55), NEW_YORK, datetime(2024, 11, 3, 7, 0, tzinfo=utc),
             datetime(2024, 11, 3, 6, 55)),
            (datetime(2024, 11, 3, 0, 59), NEW_YORK, datetime(2024, 11, 3, 6, 34, tzinfo=utc),
             datetime(2024, 11, 3, 4, 59)),
            (datetime(2024, 11, 3, 2, 0), NEW_YORK, datetime(2024, 11, 3, 5, 34, tzinfo=utc),
             datetime(2024, 11, 3, 7, 0)),
            # The hour it skips names no moment: the one the clocks jump at, for each of its times.
            (datetime(2024, 3, 10, 2, 0), NEW_YORK, None, datetime(2024, 3, 10, 7, 0)),
            (datetime(2024, 3, 10, 2, 59, 59), NEW_YORK, None, datetime(2024, 3, 10, 7, 0)),
            (datetime(2024, 3, 10, 1, 59, 59), NEW_YORK, None, datetime(2024, 3, 10, 6, 59, 59)),
            (datetime(2024, 3, 10, 3, 0), NEW_YORK, None, datetime(2024, 3, 10, 7, 0)),
        ]
        for chart_time, zone, near, moment in cases:
            with self.subTest(chart_time=chart_time, near=near):
                named = moment_of(chart_time, zone, near)
                self.assertEqual(named, moment.replace(tzinfo=utc))
                if chart_time.hour != 2 or chart_time.month != 3:
                    self.assertEqual(named.astimezone(zone).replace(tzinfo=None), chart_time)
        # Within a day of the last year a datetime holds: the chart time as it reads, in the zone.
        self.assertEqual(moment_of(datetime(9999, 12, 31, 23), NEW_YORK).utcoffset(), timedelta(hours=-5))

    def test_pandas_and_numpy_values(self):
        try:
            import numpy
            import pandas
        except ImportError:
            self.skipTest("pandas and numpy are not installed (apt-get install python3-pandas)")
        cases = [
            (pandas.Timestamp("2024-01-05 10:30:20.123456789"), None, "2024-01-05T10:30:20"),
            (pandas.Timestamp("2024-01-05 10:30", tz="UTC"), PLUS_5, "2024-01-05T15:30:00"),
            (pandas.Timestamp("2024-07-05 10:30", tz="America/New_York"), timezone.utc, "2024-07-05T14:30:00"),
            (numpy.datetime64("2024-01-05T10:30:20.75"), None, "2024-01-05T10:30:20"),
            (numpy.datetime64("2024-01-05"), None, "2024-01-05T00:00:00"),
            (pandas.Series(pandas.to_datetime(["2024-01-05 10:31"])).values[0], None, "2024-01-05T10:31:00"),
        ]
        for target, chart_tz, text in cases:
            with self.subTest(target=target):
                self.assertEqual(target_text(target, chart_tz), text)
        for target in [pandas.NaT, numpy.datetime64("NaT"), pandas.Timestamp("2024-01-05", tz="UTC")]:
            with self.subTest(target=target), self.assertRaises(ValueError):
                target_text(target)
        # An index with a zone gives its values in UTC, without the zone: read as chart time they
        # would name another candle, so with a chart zone they are refused, whatever the zone.
        index = pandas.date_range("2024-01-05 09:30", periods=2, freq="min", tz="America/New_York")
        for target in [index.values[0], index.to_numpy("datetime64[ns]")[1], numpy.datetime64("2024-01-05T09:30")]:
            for chart_tz in [timezone.utc, PLUS_5]:
                with self.subTest(target=target, chart_tz=chart_tz):
                    with self.assertRaises(BadTarget) as raised:
                        target_text(target, chart_tz)
                    self.assertIn("pass the index's own Timestamps (idx[i], for t in idx, or chart.follow(idx))",
                                  str(raised.exception))
        self.assertEqual(target_text(index[0], timezone.utc), "2024-01-05T14:30:00")

    def test_nothing_imports_pandas_or_numpy(self):
        import subprocess
        import sys
        code = ("import sys; import corvane_link; from datetime import datetime; "
                "corvane_link.target_text(datetime(2024, 1, 5)); corvane_link.target_text('2024-01-05'); "
                "print(sorted(m for m in ('pandas', 'numpy') if m in sys.modules))")
        done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
        self.assertEqual(done.stdout.strip(), "[]", done.stderr)


if __name__ == "__main__":
    unittest.main()
