"""corvane-host as a user runs it, natively and (through Wine) the Windows program: it says which
build of the library it loaded, it keeps the call rate it was asked for, and it does not start on a
port that something serves already."""

import os
import re
import socket
import unittest

import harness
import ports

PORTS = ports.Block(ports.HOST_PROGRAM)

HOST, _, LAUNCHER = harness.arguments_from_environment()
with open(os.environ["CORVANE_VERSION_FILE"], encoding="ascii") as version_file:
    VERSION = version_file.readline().strip()


def run_host_on(port, *arguments):
    """Runs corvane-host for a bounded time to its end; its exit status and output lines."""
    host = harness.HostProcess(HOST, port, arguments, LAUNCHER)
    try:
        return host.wait_end(), host.lines
    finally:
        host.stop()


def run_host(*arguments):
    """Runs corvane-host to its end, which must be a clean one; its output lines."""
    status, lines = run_host_on(PORTS.take(), *arguments)
    if status != 0:
        raise AssertionError(f"corvane-host ended with {status}:\n" + "\n".join(lines))
    return lines


def ask(port, request):
    with socket.create_connection(("127.0.0.1", port), timeout=5) as connection:
        connection.sendall(request.encode() + b"\n")
        return connection.makefile("rb").readline().decode().rstrip("\n")


class HostProgram(unittest.TestCase):
    def test_names_the_build_of_the_library_it_loaded(self):
        loaded = [line for line in run_host("--duration", "0.2") if line.startswith("corvane-host: loaded")]
        self.assertEqual(len(loaded), 1, loaded)
        if LAUNCHER:
            # The Windows library's version resource, as its file's Properties show it.
            self.assertIn(f', file version {VERSION}.0, from ', loaded[0])
        else:
            self.assertIn(f", no version resource (a native library; this corvane-host is {VERSION}), from ", loaded[0])

    def test_keeps_near_the_asked_call_rate(self):
        # Two whole windows of the rate meter and the run's own figure. A loaded machine may take
        # it some way off, which it then reports; a pacing fault (each sleep rounded up to the
        # system's 15.6 ms tick, say) takes 100 calls/s down to 64 or less. How close it keeps to
        # a fast rate on a quiet machine is a benchmark's question, not this test's.
        lines = run_host("--rate", "100", "--duration", "4.5")
        measured = [float(line.split()[1]) for line in lines if " calls/s over " in line]
        self.assertTrue(all(figure > 75 for figure in measured), "\n".join(lines))


class APortServedAlready(unittest.TestCase):
    def test_a_second_host_on_the_port_of_a_first_refuses_with_the_firsts_info(self):
        port = PORTS.take()
        first = harness.HostProcess(HOST, port, (), LAUNCHER)
        self.addCleanup(first.stop)
        self.assertTrue(first.wait_serving(), first.output())
        pid = re.search(r" pid=([0-9]+) ", ask(port, "info")).group(1)
        program = "corvane-host.exe" if LAUNCHER else "corvane-host"
        status, lines = run_host_on(port, "--duration", "5")
        self.assertEqual(status, 3, lines)
        self.assertEqual(len(lines), 1, lines)
        self.assertIn(f"corvane-host: 127.0.0.1:{port} is served already, by the Corvane Link study {VERSION} in "
                      f"{program} (process {pid}), on 1 chart.", lines[0])
        self.assertIn("give corvane-host a port of its own (--port N)", lines[0])
        self.assertEqual(ask(port, "ping"), "ok pong")
        self.assertEqual(first.interrupt(), 0, first.output())

    def test_says_what_else_answers(self):
        cases = [
            (harness.library_0_3, "a Corvane Link study older than 0.4.0, which has no info (its hello: "
                                  "ok name=SierraChart v=1 caps=goto,power)"),
            (harness.web_server, "something that is not the study"),
            (harness.silent, "something that answers nothing within 2 s (a study serving another client, or another "
                             "program)"),
        ]
        for replies, words in cases:
            port = PORTS.take()
            with self.subTest(words=words), harness.StandInServer(port, replies):
                status, lines = run_host_on(port, "--duration", "5")
                self.assertEqual(status, 3, lines)
                self.assertIn(f"127.0.0.1:{port} is served already, by {words}.", "\n".join(lines))


if __name__ == "__main__":
    unittest.main()
