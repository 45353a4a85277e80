"""corvane's replies, messages and exit status: against the real study in corvane-host, against
other programs on the port, and with nothing there."""

import contextlib
import json
import signal
import socket
import os
import re
import time
import unittest

import harness
import ports

HOST, CLIENT, LAUNCHER = harness.arguments_from_environment()
CONSOLE_EVENTS = harness.console_event_tool()
STUDY_PORT = ports.port(ports.CLIENT_EXIT)
STAND_IN_PORT = STUDY_PORT + 1
EMPTY_PORT = STUDY_PORT + 2
STUCK_PORT = STUDY_PORT + 3
SIGNAL_PORT = ports.port(ports.CLIENT_SIGNALS)
RESTART_PORT = ports.port(ports.CLIENT_RESTARTS)
GONE_PORT = RESTART_PORT + 1
# How long every connect must be refused before a wait takes the study for gone (goto_wait.h).
RESTART_GRACE = 5

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "VERSION"), encoding="ascii") as _file:
    VERSION = _file.readline().strip()


def corvane(port, *arguments):
    return harness.run_client(CLIENT, ["--port", str(port), *arguments], LAUNCHER)


@contextlib.contextmanager
def port_variable(value):
    """CORVANE_PORT for the programs started meanwhile (Wine passes it on to Windows programs)."""
    old = os.environ.get("CORVANE_PORT")
    os.environ["CORVANE_PORT"] = value
    try:
        yield
    finally:
        if old is None:
            del os.environ["CORVANE_PORT"]
        else:
            os.environ["CORVANE_PORT"] = old


def json_object(printed):
    """What --json printed: exactly one object, on one line."""
    lines = printed.splitlines()
    if len(lines) != 1:
        raise AssertionError(f"not one JSON line: {printed!r}")
    return json.loads(lines[0])


def client_targets():
    """The rows of the TIME table that both clients follow: (TEXT, sent or None, words)."""
    escapes = {"t": "\t", "n": "\n", "r": "\r", "\\": "\\"}
    rows = []
    for text, *rest in harness.case_lines("client_targets.tsv"):
        text = re.sub(r"\\(.)", lambda m: escapes.get(m.group(1), m.group(1)), text)
        rows.append((text, None, rest[1]) if rest[0] == "refused" else (text, rest[0], None))
    return rows


def goto_study(request):
    """A library older than "progress" that takes gotos."""
    word = request.split(" ", 1)[0]
    if word == "status":
        return "ok time=? replay=off"
    return "ok" if word == "goto" else "err unknown command: " + word


class ScriptedStudy:
    """A stand-in study whose texts change once a goto has come. After it, each "progress" takes
    the next of `progress_after` (the last one stays). `progress_before` None: a library older
    than "progress"."""

    def __init__(self, status_before, status_after, progress_before=None, progress_after=()):
        self.status = [status_before, status_after]
        self.progress_before = progress_before
        self.progress_after = list(progress_after)
        self.gotos = 0

    def __call__(self, request):
        word = request.split(" ", 1)[0]
        if word == "goto":
            self.gotos += 1
            return "ok"
        if word == "status":
            return "ok " + self.status[min(self.gotos, 1)]
        if word == "progress" and self.progress_before is not None:
            if self.gotos == 0:
                return "ok " + self.progress_before
            return "ok " + (self.progress_after.pop(0) if len(self.progress_after) > 1 else self.progress_after[0])
        return "err unknown command: " + word


class StudyForTheClass(unittest.TestCase):
    """One corvane-host for all of a class's tests, on `port` with `arguments`."""

    port = STUDY_PORT
    arguments = ()

    @classmethod
    def setUpClass(cls):
        cls.host = harness.HostProcess(HOST, cls.port, cls.arguments, LAUNCHER)
        if not cls.host.wait_serving():
            cls.host.stop()
            raise RuntimeError("the study never answered:\n" + cls.host.output())

    @classmethod
    def tearDownClass(cls):
        cls.host.interrupt()
        cls.host.stop()


class AgainstTheStudy(StudyForTheClass):

    def test_each_command_prints_the_reply_and_exits_0(self):
        cases = [
            (["ping"], "ok pong\n"),
            (["hello"], "ok name=SierraChart v=1 caps=goto,power\n"),
            (["power"], "ok\n"),
            (["status"], "ok time=? replay=off\nno replay on the chart\n"),
            (["progress"], "ok queued=0 settled=0 outcome=none time=? replay=off\n"
                           "no goto since the study was loaded; no replay on the chart\n"),
        ]
        for arguments, printed in cases:
            with self.subTest(arguments=arguments):
                self.assertEqual(corvane(STUDY_PORT, *arguments), (0, printed, ""))

    def test_json_gives_one_object_per_reply_with_what_it_says(self):
        cases = [
            ("ping", {"reply": "ok pong"}),
            ("hello", {"reply": "ok name=SierraChart v=1 caps=goto,power"}),
            ("power", {"reply": "ok"}),
            ("status", {"reply": "ok time=? replay=off", "position": None, "replay": False,
                        "words": "no replay on the chart"}),
            ("progress", {"reply": "ok queued=0 settled=0 outcome=none time=? replay=off", "queued": 0, "settled": 0,
                          "outcome": "none", "position": None, "replay": False,
                          "words": "no goto since the study was loaded; no replay on the chart"}),
        ]
        for command, members in cases:
            with self.subTest(command=command):
                status, printed, error = corvane(STUDY_PORT, "--json", command)
                self.assertEqual((status, error), (0, ""))
                self.assertEqual(json_object(printed),
                                 {"request": command, "ok": True, **members, "error": None, "exit": 0})

    def test_info_names_the_process_the_version_and_progress_ms(self):
        program = "corvane-host.exe" if LAUNCHER else "corvane-host"
        status, printed, error = corvane(STUDY_PORT, "info")
        self.assertEqual((status, error), (0, ""))
        reply, words = printed.splitlines()
        self.assertTrue(reply.startswith(f"ok version={VERSION} process={program} pid="), reply)
        self.assertIn(" additions=progress,progress-ms,info", reply)
        self.assertRegex(words, rf"^Corvane Link {re.escape(VERSION)} in {program} \(process [0-9]+\), on 1 chart; "
                                "additions beyond the basic protocol: progress, progress MS, info$")
        status, printed, error = corvane(STUDY_PORT, "--json", "info")
        info = json_object(printed)
        self.assertEqual((status, error, info["exit"], info["reply"]), (0, "", 0, reply))
        self.assertEqual((info["version"], info["process"], info["charts"]), (VERSION, program, 1))
        self.assertIn("progress-ms", info["additions"])
        self.assertIn("info", info["commands"])
        if not LAUNCHER:  # under Wine the process id is Windows', not the one Linux shows
            self.assertEqual(info["pid"], self.host.program_pid())

    def test_corvane_port_is_the_port_unless_port_is_given(self):
        with port_variable(str(STUDY_PORT)):
            self.assertEqual(harness.run_client(CLIENT, ["ping"], LAUNCHER), (0, "ok pong\n", ""))
            self.assertEqual(corvane(EMPTY_PORT, "ping")[0], 2)
            self.assertEqual(harness.run_client(CLIENT, [f"--port={STUDY_PORT}", "ping"], LAUNCHER),
                             (0, "ok pong\n", ""))
        with port_variable("8767x"):
            status, printed, error = harness.run_client(CLIENT, ["ping"], LAUNCHER)
            self.assertEqual((status, printed), (3, ""))
            self.assertIn("bad value for CORVANE_PORT: '8767x'", error)


class WithoutAServer(unittest.TestCase):
    def test_version_prints_the_one_version(self):
        for arguments in (["--version"], ["--version", "--port", "1"], ["-V"]):
            with self.subTest(arguments=arguments):
                self.assertEqual(harness.run_client(CLIENT, arguments, LAUNCHER), (0, f"corvane {VERSION}\n", ""))
        status, printed, error = harness.run_client(CLIENT, ["-V", "--json"], LAUNCHER)
        self.assertEqual((status, json_object(printed), error), (0, {"version": VERSION, "error": None, "exit": 0}, ""))

    def test_no_arguments_print_the_usage_and_every_option_is_listed(self):
        status, printed, error = harness.run_client(CLIENT, [], LAUNCHER)
        self.assertEqual((status, printed), (3, ""))
        self.assertTrue(error.startswith("usage: corvane "), error)
        status, printed, error = harness.run_client(CLIENT, ["-h"], LAUNCHER)
        self.assertEqual((status, error), (0, ""))
        for listed in ("--port N", "--timeout S", "--json", "--version, -V", "--help, -h", "--wait S"):
            self.assertIn(listed, printed)

    def test_json_prints_one_object_also_when_nothing_is_sent(self):
        cases = [
            (["--json", "pong"], 3, "unknown command pong"),
            (["goto", "2024-01-05T10:30:00Z", "--json"], 3, "time zone"),
            (["--port", str(EMPTY_PORT), "--json", "ping"], 2, f"nothing listens on 127.0.0.1:{EMPTY_PORT}"),
            (["--json", "-p", "8768", "ping"], 3, "unknown option -p"),
            (["--json", "--port", "70000", "ping"], 3, "bad value for --port: '70000' (a port is 1 to 65535)"),
        ]
        for arguments, exit_status, words in cases:
            with self.subTest(arguments=arguments):
                status, printed, error = harness.run_client(CLIENT, arguments, LAUNCHER)
                self.assertEqual(status, exit_status)
                printed = json_object(printed)
                self.assertIn(words, printed["error"])
                self.assertIn(words, error)
                self.assertEqual((printed["reply"], printed["ok"], printed["exit"]), (None, False, exit_status))


class AgainstOtherPrograms(unittest.TestCase):
    def test_an_err_reply_is_printed_and_exits_1(self):
        with harness.StandInServer(STAND_IN_PORT, harness.older_study):
            self.assertEqual(corvane(STAND_IN_PORT, "power"), (1, "err unknown command: power\n", ""))

    def test_nothing_that_answers_exits_2_and_says_why(self):
        cases = [
            (harness.silent, f"no reply from 127.0.0.1:{STAND_IN_PORT} within 0.5 s", None),
            (harness.web_server, f"unexpected reply from 127.0.0.1:{STAND_IN_PORT}: 'HTTP/1.1 400 Bad Request'",
             "HTTP/1.1 400 Bad Request"),
            (lambda request: "HTTP/1.1 400 Bad\r\x1b[2J", f"unexpected reply from 127.0.0.1:{STAND_IN_PORT}: "
             "'HTTP/1.1 400 Bad\\r\\x1b[2J'", "HTTP/1.1 400 Bad\r\x1b[2J"),
            (lambda request: harness.CLOSE, "closed the connection after 'ping' without a reply (the study does so to "
             "a line that looks like an HTTP request", None),
            # More than the longest line the study can send: the client stops there instead of holding it all.
            (lambda request: "x" * (2 << 20), f"127.0.0.1:{STAND_IN_PORT} sent more than 1049600 bytes without a line "
             "end", None),
        ]
        for replies, message, reply in cases:
            with self.subTest(message=message), harness.StandInServer(STAND_IN_PORT, replies):
                status, printed, error = corvane(STAND_IN_PORT, "--timeout", "0.5", "ping")
                self.assertEqual((status, printed), (2, ""))
                self.assertIn(message, error)
                self.assertNotIn("\r", error)
                if replies is harness.silent:
                    # The limit that ran out, then the likeliest cause, then the longer limit.
                    self.assertTrue(error.startswith(f"corvane: timed out: no reply from 127.0.0.1:{STAND_IN_PORT} "
                                                     "within 0.5 s: another client is probably connected (the study "
                                                     "serves one at a time); otherwise"), error)
                    self.assertIn("a longer --timeout than 0.5 s helps", error)
                status, printed, _ = corvane(STAND_IN_PORT, "--timeout", "0.5", "--json", "ping")
                self.assertEqual((status, json_object(printed)["reply"], json_object(printed)["exit"]), (2, reply, 2))

    def test_the_connect_is_bounded_by_the_timeout_when_the_queue_is_full(self):
        # A listener that accepts nobody: once its queue is full, the system drops the next SYNs.
        with socket.socket() as listener:
            listener.bind(("127.0.0.1", STUCK_PORT))
            listener.listen(0)
            queued = []
            try:
                while len(queued) < 8:
                    waiting = socket.socket()
                    queued.append(waiting)
                    waiting.settimeout(0.5)
                    waiting.connect(("127.0.0.1", STUCK_PORT))
            except OSError:
                pass
            started = time.monotonic()
            status, printed, error = corvane(STUCK_PORT, "--timeout", "1", "ping")
            took = time.monotonic() - started
            for waiting in queued:
                waiting.close()
        self.assertEqual((status, printed), (2, ""))
        self.assertIn(f"timed out: no connection to 127.0.0.1:{STUCK_PORT} within 1 s: the study's queue of waiting "
                      "clients is probably full", error)
        self.assertIn("a longer --timeout than 1 s helps", error)
        self.assertLess(took, 15)

    def test_a_refused_connection_exits_2_and_says_what_it_can_mean_there(self):
        # On Windows a study whose queue of waiting clients is full refuses at once, as no listener
        # does; on Linux a full queue holds the connect back instead (the test above).
        if LAUNCHER:
            words = f"nothing listens on 127.0.0.1:{EMPTY_PORT}, or the study is busy and its queue is full (it serves " \
                    "one client at a time)"
        else:
            words = f"nothing listens on 127.0.0.1:{EMPTY_PORT} (is the study on a chart, with its Port input at " \
                    f"{EMPTY_PORT}?)"
        self.assertEqual(corvane(EMPTY_PORT, "ping"), (2, "", f"corvane: {words}\n"))

    def test_each_time_of_the_targets_table_is_sent_as_it_says_or_refused_before_sending(self):
        for index, (text, sent, words) in enumerate(client_targets()):
            if LAUNCHER and not text.isascii():
                # Windows hands a program its arguments in the ANSI code page, mapping full-width
                # digits to ASCII ones ("best fit") before corvane sees them.
                continue
            wait = ["--wait", "1"] if index % 2 else []
            with self.subTest(text=text, wait=wait), harness.StandInServer(STAND_IN_PORT, goto_study) as server:
                status, printed, error = corvane(STAND_IN_PORT, "goto", text, *wait)
                if sent is None:
                    self.assertEqual((status, printed, server.received), (3, "", []))
                    self.assertIn(words, error)
                else:
                    self.assertIn("goto " + sent, server.received)
                    self.assertEqual([line for line in server.received if line.startswith("goto")], ["goto " + sent])

    def test_a_time_the_study_would_drop_or_that_names_no_date_is_refused_before_sending(self):
        cases = [
            ("05/01/2024 10:30", "YYYY-MM-DDTHH:MM:SS"),
            # Taken as 2024-1-5T9:30:0, with all six numbers; refused with five, saying how each form read it.
            ("2024-01-05T9:30", "it has 5 of its six numbers: it ends after the minute. Read as ISO text"),
            ("2024-01-05T10:30:99999999999", "YYYY-MM-DDTHH:MM:SS"),
            ("2024-01-05T10:30:00\nping", "line end"),
            ("2024-13-05T10:30:00", "month 13"),
            ("2023-02-29T00:00:00", "day 29 is not in February 2023"),
            ("2024-01-00T10:30:00", "day 0"),
            ("2024-01-05T24:00:00", "hour 24"),
            ("2024-01-05T10:60:00", "minute 60"),
            ("2024-01-05T10:30:60", "second 60"),
            ("0000-12-31T00:00:00", "year 0 is before year 1: no chart has data there"),
            ("20245-01-05T10:30:00", "year 20245 is past 9999"),
            ("2024-01-05T10:30:00\r", "'2024-01-05T10:30:00\\r' has '\\r' after the time"),
        ]
        with harness.StandInServer(STAND_IN_PORT, harness.older_study) as server:
            for time, message in cases:
                for wait in ([], ["--wait", "1"]):
                    with self.subTest(time=time, wait=wait):
                        status, printed, error = corvane(STAND_IN_PORT, "goto", time, *wait)
                        self.assertEqual((status, printed), (3, ""))
                        self.assertTrue(error.startswith("corvane: "), error)
                        self.assertIn(message, error)
            self.assertEqual(server.received, [])


class GotoWait(unittest.TestCase):
    def wait_against(self, study, *arguments, time="2024-01-05T10:30:00"):
        with harness.StandInServer(STAND_IN_PORT, study) as server:
            result = corvane(STAND_IN_PORT, *arguments, "goto", time, "--wait", "0.5")
        return result, server.received

    def test_progress_says_how_the_move_ended(self):
        at_target = "time=2024-01-05T10:30:00 replay=on"
        moving = "queued=1 settled=0 outcome=none time=? replay=on"
        moving_words = ("no position: the study has asked the platform to stop or launch the chart's replay and has "
                        "not seen a replay run since")
        cases = [
            ("arrived", f"queued=1 settled=1 outcome=arrived {at_target}", 0, "arrived",
             "ok\nthe chart's replay is at 2024-01-05T10:30:00\n", ""),
            # A chart with no bar at the target (a weekend, a gap) shows the next one: not exact.
            # Said on stderr, as a note: stdout is what scripts read.
            ("arrived elsewhere", "queued=1 settled=1 outcome=arrived time=2024-01-08T09:30:00 replay=on", 0,
             "arrived", "ok\nthe chart's replay is at 2024-01-08T09:30:00\n",
             "corvane: the chart has no bar at TIME '2024-01-05T10:30:00' and shows the next one, "
             "2024-01-08T09:30:00 (a weekend, a gap between sessions, or before the start of its data)\n"),
            ("dropped", "queued=1 settled=1 outcome=dropped time=? replay=on", 5, "dropped", "ok\n",
             "corvane: the study dropped TIME '2024-01-05T10:30:00' (goto #1): it could not read it\n"),
            ("another goto came later", "queued=2 settled=2 outcome=arrived time=2023-01-02T00:00:00 replay=on", 6,
             "superseded", "ok\n", "corvane: another client's goto (#2) replaced this one (#1) before its move "
                                   "ended; the chart's replay is at 2023-01-02T00:00:00\n"),
            ("still moving", moving, 4, "timed_out", "ok\n",
             "corvane: the chart showed no new position within 0.5 s; last status: time=? replay=on "
             f"({moving_words})\n"),
            # A newer study's outcome word, with a field of its own: the move has ended, not as arrived.
            ("a word of a newer study's", f"queued=1 settled=1 outcome=paused eta=0 {at_target}", 8,
             "ended_otherwise", "ok\n",
             "corvane: goto #1 ended as \"paused\", not as arrived: a word of a newer study's, which this corvane does "
             "not know; the chart's replay is at 2024-01-05T10:30:00\n"),
            # The study on several charts: another chart's instance published the status last.
            ("arrived, position not known", "queued=1 settled=1 outcome=arrived time=? replay=off", 7,
             "arrived_unseen", "ok\n",
             "corvane: goto #1 arrived, but the reply shows no position (time=? replay=off): the study is probably on "
             "more than one chart, and another chart's instance spoke last; a wait needs the study on one chart only\n"),
        ]
        for name, last, status, outcome, printed, error in cases:
            def study():
                return ScriptedStudy(at_target, at_target, "queued=0 settled=0 outcome=none " + at_target,
                                     [moving, moving, last])
            with self.subTest(name):
                result, received = self.wait_against(study())
                self.assertEqual(result, (status, printed, error))
                # The study answered "progress 500" at once: it is asked again, after a sleep.
                self.assertEqual(received[:3], ["progress", "goto 2024-01-05T10:30:00", "progress 500"])
                self.assertEqual(set(received[3:]), {"progress"})
                (json_status, json_printed, _), _ = self.wait_against(study(), "--json")
                printed = json_object(json_printed)
                self.assertEqual((json_status, printed["exit"], printed["reply"], printed["last"]["reply"]),
                                 (status, status, "ok", "ok " + last))
                self.assertEqual(printed["arrival"]["outcome"], outcome)
                self.assertEqual(printed["arrival"]["outcome_word"], "paused" if outcome == "ended_otherwise" else None)
                self.assertEqual(printed["arrival"]["goto"], 1)
                # Exact only where the study said the move ended on the target itself.
                self.assertIs(printed["arrival"]["exact"], name == "arrived")

    def test_a_newer_study_s_outcome_word_and_fields_are_read_and_the_word_said(self):
        newer = "queued=2 settled=2 outcome=paused eta=0 time=2024-01-05T10:30:00 replay=on chart=1"
        info = (f"ok version=9.0.0 process=a.exe pid=7 charts=1 later=x commands=ping,info,pause additions=info,pause "
                "more=%20")

        def newer_study(request):
            return {"progress": "ok " + newer, "info": info}.get(request, "err unknown command: " + request)

        with harness.StandInServer(STAND_IN_PORT, newer_study):
            self.assertEqual(corvane(STAND_IN_PORT, "progress"),
                             (0, f"ok {newer}\ngoto #2, the latest, has ended: it ended as \"paused\", not as arrived "
                                 "(a word of a newer study's, which this corvane does not know); the chart's replay is "
                                 "at 2024-01-05T10:30:00\n", ""))
            status, printed, _ = corvane(STAND_IN_PORT, "--json", "progress")
            self.assertEqual((status, json_object(printed)["outcome"], json_object(printed)["position"]),
                             (0, "paused", "2024-01-05T10:30:00"))
            self.assertEqual(corvane(STAND_IN_PORT, "info"),
                             (0, info + "\nCorvane Link 9.0.0 in a.exe (process 7), on 1 chart; additions beyond the "
                                        "basic protocol: info, pause\n", ""))

    def test_a_wait_of_0_looks_once(self):
        moving = "queued=1 settled=0 outcome=none time=? replay=on"
        study = ScriptedStudy("time=? replay=off", "time=? replay=on", "queued=0 settled=0 outcome=none time=? replay=off",
                              [moving])
        with harness.StandInServer(STAND_IN_PORT, study) as server:
            status, printed, error = corvane(STAND_IN_PORT, "goto", "2024-01-05T10:30:00", "--wait", "0")
        self.assertEqual((status, printed), (4, "ok\n"))
        self.assertIn("no new position within 0 s", error)
        self.assertEqual(server.received, ["progress", "goto 2024-01-05T10:30:00", "progress"])

    def test_a_study_that_waits_is_asked_once_with_the_goto(self):
        moving = "ok queued=1 settled=0 outcome=none time=? replay=on"
        arrived = "ok queued=1 settled=1 outcome=arrived time=2024-01-05T10:30:00 replay=on"

        def waiting_study(settles_after):
            def replies(request):
                word, _, wait_ms = request.partition(" ")
                if word == "goto":
                    return "ok"
                if wait_ms:
                    time.sleep(min(settles_after, int(wait_ms) / 1000))
                    return arrived if settles_after * 1000 <= int(wait_ms) else moving
                return "ok queued=0 settled=0 outcome=none time=? replay=off"
            return replies

        cases = [
            ("the move ends first", 0.1, 0, ["progress 500"]),
            ("the wait ends first", 5, 4, ["progress 500"]),
        ]
        for name, settles_after, status, asked in cases:
            with self.subTest(name):
                (result, _, _), received = self.wait_against(waiting_study(settles_after))
                self.assertEqual(result, status)
                self.assertEqual(received, ["progress", "goto 2024-01-05T10:30:00", *asked])

    def test_a_study_that_answers_at_once_is_asked_again_no_sooner_than_a_millisecond(self):
        moving = ScriptedStudy("time=? replay=on", "time=? replay=on", "queued=0 settled=0 outcome=none time=? replay=off",
                               ["queued=1 settled=0 outcome=none time=? replay=on"])
        (status, _, _), received = self.wait_against(moving)
        self.assertEqual(status, 4)
        # Half a second at one question a millisecond at most, and room for the requests before.
        self.assertLessEqual(len(received), 3 + 500)

    def test_without_progress_a_position_before_year_1_is_no_arrival(self):
        # A library older than "progress": the fallback compares status texts.
        cases = [
            ("from no position", "time=? replay=off"),
            ("from the same position", "time=-001-01-02T00:00:00 replay=on"),
        ]
        for name, before in cases:
            with self.subTest(name):
                study = ScriptedStudy(before, "time=-001-01-02T00:00:00 replay=on")
                (status, printed, error), received = self.wait_against(study)
                self.assertEqual((status, printed), (4, "ok\n"))
                self.assertIn("last status: time=-001-01-02T00:00:00 replay=on (the chart's replay is at "
                              "-001-01-02T00:00:00)", error)
                self.assertEqual(received[:3], ["progress", "status", "goto 2024-01-05T10:30:00"])
        before_year_1 = "time=-001-01-02T00:00:00 replay=on"
        with harness.StandInServer(STAND_IN_PORT, ScriptedStudy(before_year_1, before_year_1,
                                                                "queued=0 settled=0 outcome=none " + before_year_1)):
            self.assertEqual(corvane(STAND_IN_PORT, "status"),
                             (0, "ok time=-001-01-02T00:00:00 replay=on\nthe chart's replay is at -001-01-02T00:00:00\n",
                              ""))
            status, printed, _ = corvane(STAND_IN_PORT, "--json", "progress")
            self.assertEqual(status, 0)
            self.assertEqual(json_object(printed)["position"], "-001-01-02T00:00:00")

    def test_progress_against_an_older_library_is_its_err_reply(self):
        with harness.StandInServer(STAND_IN_PORT, harness.older_study):
            self.assertEqual(corvane(STAND_IN_PORT, "progress"),
                             (1, "err unknown command: progress\n",
                              "corvane: this study's library is older than the progress command\n"))
            status, printed, _ = corvane(STAND_IN_PORT, "--json", "progress")
            self.assertEqual((status, json_object(printed)),
                             (1, {"request": "progress", "reply": "err unknown command: progress", "ok": False,
                                  "error": "this study's library is older than the progress command", "exit": 1}))

    def test_info_against_a_library_without_it_is_its_err_reply(self):
        older = "corvane: this study's library is older than the info command (before 0.4.0): corvane hello is all it tells"
        with harness.StandInServer(STAND_IN_PORT, harness.library_0_3):
            self.assertEqual(corvane(STAND_IN_PORT, "info"), (1, "err unknown command: info\n", older + "\n"))
            status, printed, _ = corvane(STAND_IN_PORT, "--json", "info")
            self.assertEqual((status, json_object(printed)),
                             (1, {"request": "info", "reply": "err unknown command: info", "ok": False,
                                  "error": older[len("corvane: "):], "exit": 1}))

    def test_a_replay_that_never_runs_exits_4_with_what_was_last_seen(self):
        host = harness.HostProcess(HOST, STUCK_PORT, ["--launch-delay", "1000000"], LAUNCHER)
        self.addCleanup(host.stop)
        self.assertTrue(host.wait_serving(), host.output())
        status, printed, error = corvane(STUCK_PORT, "goto", "2024-01-05T10:30:00", "--wait", "1")
        self.assertEqual((status, printed), (4, "ok\n"))
        self.assertEqual(error, "corvane: the chart showed no new position within 1 s; last status: "
                                "time=? replay=on (no position: the study has asked the platform to stop or launch "
                                "the chart's replay and has not seen a replay run since)\n")
        self.assertEqual(host.interrupt(), 0, host.output())


class AcrossARestart(unittest.TestCase):
    """goto --wait outlives a restart of the study: it connects again and sends the goto again for
    what is left of the wait. A study gone for good ends the wait once its grace is up."""

    def test_a_restart_in_the_wait_is_survived_by_sending_the_goto_again(self):
        # The launch takes 3 s of calls; half a second into it the study is removed and added
        # again, which answers the held wait at once and closes the connection.
        host = harness.HostProcess(HOST, RESTART_PORT, ["--launch-delay", "300", "--add-again-after-launch", "0.5"],
                                   LAUNCHER)
        self.addCleanup(host.stop)
        self.assertTrue(host.wait_serving(), host.output())
        status, printed, error = corvane(RESTART_PORT, "--json", "goto", "2024-01-05T10:30:00", "--wait", "20")
        self.assertEqual((status, error), (0, ""), printed)
        printed = json_object(printed)
        self.assertEqual((printed["reply"], printed["error"], printed["exit"]), ("ok", None, 0))
        self.assertEqual({key: printed["arrival"][key] for key in ("outcome", "exact", "position")},
                         {"outcome": "arrived", "exact": True, "position": "2024-01-05T10:30:00"})
        # The launch began again after the restart.
        self.assertGreater(printed["arrival"]["seconds"], 3.5)
        self.assertEqual(host.interrupt(), 0, host.output())
        # A final call at the restart and one at the end.
        self.assertEqual(sum("final call" in line for line in host.lines), 2, host.output())

    def test_a_study_gone_for_good_ends_the_wait_once_its_grace_is_up(self):
        for json_mode in (False, True):
            with self.subTest(json=json_mode):
                host = harness.HostProcess(HOST, GONE_PORT, ["--launch-delay", "1000000"], LAUNCHER)
                self.addCleanup(host.stop)
                self.assertTrue(host.wait_serving(), host.output())
                client = harness.ClientProcess(
                    CLIENT, ["--port", str(GONE_PORT)] + (["--json"] if json_mode else [])
                    + ["goto", "2024-01-05T10:30:00", "--wait", "30"], LAUNCHER)
                self.assertTrue(harness.wait_until(lambda: harness.client_connected(GONE_PORT), harness.START_SECONDS))
                time.sleep(0.5)
                self.assertEqual(host.interrupt(), 0, host.output())
                gone = time.monotonic()
                status, printed, error = client.end()
                took = time.monotonic() - gone
                message = (f"the study on 127.0.0.1:{GONE_PORT} has gone: it closed the connection during the wait, "
                           f"and every connect since was refused for {RESTART_GRACE} s, longer than a study takes to "
                           "restart. Put it back on its chart; the goto it was moving to is lost: run it again")
                self.assertEqual(status, 2, error)
                self.assertTrue(error.startswith("corvane: " + message), error)
                if json_mode:
                    self.assertTrue(json_object(printed)["error"].startswith(message), printed)
                    self.assertEqual((json_object(printed)["reply"], json_object(printed)["exit"]), ("ok", 2))
                else:
                    self.assertEqual(printed, "ok\n")
                self.assertGreater(took, RESTART_GRACE)
                self.assertLess(took, RESTART_GRACE + 1.5)


def catches_sigterm(pid):
    """Whether the process has a handler for SIGTERM in place, as Linux shows it (bit 15 - 1 of
    SigCgt); None once it has gone."""
    try:
        with open(f"/proc/{pid}/status", encoding="ascii") as status:
            for line in status:
                if line.startswith("SigCgt:"):
                    return bool(int(line.split()[1], 16) & (1 << (signal.SIGTERM - 1)))
    except OSError:
        return None
    return False


@unittest.skipIf(LAUNCHER, "Wine does not pass a SIGTERM on to a Windows program")
class SignalledAtOnce(unittest.TestCase):
    """A SIGTERM from the moment corvane's handlers are in place, its first act: while it reads
    its arguments, connects, or waits for the first reply, it gives 143 and, with --json, one
    object. (Before main, while the system loads the program, no handler can exist.)"""

    def test_a_sigterm_as_soon_as_the_handler_is_in_place_gives_143_and_one_object(self):
        commands = [["ping"], ["goto", "2024-01-05T10:30:00", "--wait", "20"]]
        with harness.StandInServer(STAND_IN_PORT, harness.silent):
            for command in commands:
                for delay in (0, 0.0002, 0.001, 0.01):
                    with self.subTest(command=command, delay=delay):
                        client = harness.ClientProcess(CLIENT, ["--json", "--port", str(STAND_IN_PORT), *command])
                        while catches_sigterm(client.process.pid) is False:
                            pass
                        if delay:
                            time.sleep(delay)
                        client.process.send_signal(signal.SIGTERM)
                        status, printed, error = client.end()
                        self.assertEqual(status, 143, error)
                        printed = json_object(printed)
                        self.assertEqual(printed["exit"], 143)
                        self.assertTrue(printed["error"].startswith("interrupted by SIGTERM"), printed)
                        self.assertTrue(error.startswith("corvane: interrupted by SIGTERM"), error)


class EndedBySignal(StudyForTheClass):
    """corvane ended by a signal or a console event while the study holds its goto --wait: it
    resets its connection, exits as shells expect, and the study serves its next client at once."""

    port = SIGNAL_PORT
    # A launch that never runs: the study holds the wait's reply for all of its 20 s.
    arguments = ("--launch-delay", "1000000")

    def test_signals_and_console_events_reset_the_connection_and_exit_130_and_143(self):
        # Wine passes a SIGINT on as Ctrl-C; a SIGTERM it does not pass on: the process just ends.
        # Headless Wine raises no console event of its own: console_event raises each, through
        # the handler corvane registered.
        cases = [("SIGINT", 130, "Ctrl-C" if LAUNCHER else "SIGINT")]
        if CONSOLE_EVENTS:
            cases += [("ctrl-c", 130, "Ctrl-C"), ("ctrl-break", 130, "Ctrl-Break"),
                      ("close", 143, "the console's closing")]
        elif not LAUNCHER:
            cases.append(("SIGTERM", 143, "SIGTERM"))
        gotos = 0
        for how, expected, name in cases:
            for json_mode in (False, True):
                with self.subTest(ended_by=how, json=json_mode):
                    by_signal = how.startswith("SIG")
                    client = harness.ClientProcess(
                        CLIENT, ["--port", str(SIGNAL_PORT)] + (["--json"] if json_mode else [])
                        + ["goto", "2024-01-05T10:30:00", "--wait", "20"], LAUNCHER,
                        console_events=None if by_signal else CONSOLE_EVENTS)
                    # Connected: its handler is in place, and half a second later the study holds its wait.
                    connected = harness.wait_until(lambda: harness.client_connected(SIGNAL_PORT), harness.START_SECONDS)
                    time.sleep(0.5)
                    if by_signal:
                        client.process.send_signal(getattr(signal, how))
                    else:
                        client.raise_console_event(how)
                    status, printed, error = client.end()
                    gotos += 1
                    self.assertTrue(connected)
                    started = time.monotonic()
                    with socket.create_connection(("127.0.0.1", SIGNAL_PORT), timeout=2) as next_client:
                        next_client.sendall(b"progress\n")
                        reply = next_client.makefile("rb").readline()
                    # The study took the goto and held its reply until the reset ended the connection.
                    self.assertLess(time.monotonic() - started, 0.5)
                    self.assertTrue(reply.startswith(f"ok queued={gotos} settled=0 ".encode()), reply)
                    message = (f"interrupted by {name} while waiting for the reply to 'goto 2024-01-05T10:30:00': "
                               f"the connection to 127.0.0.1:{SIGNAL_PORT} was reset")
                    self.assertEqual(status, expected)
                    self.assertTrue(error.startswith("corvane: " + message), error)
                    if json_mode:
                        self.assertEqual((json_object(printed)["exit"], json_object(printed)["reply"]), (expected, None))
                        self.assertTrue(json_object(printed)["error"].startswith(message))
                    else:
                        self.assertEqual(printed, "")


if __name__ == "__main__":
    unittest.main()
