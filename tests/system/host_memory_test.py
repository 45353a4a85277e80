"""corvane-host's resident memory stays flat while it calls the study fast and a client steers it,
whatever one local client sends, and while the study is removed from its chart and added back.

The host runs for hours beside a backtest, so whatever it keeps per call must not pile up. The
same test runs the native program and, through Wine, the Windows one (whose resident set is the
Wine process's).
"""

import socket
import time
import unittest

import harness
import ports

HOST, _, LAUNCHER = harness.arguments_from_environment()
PORT = ports.port(ports.HOST_MEMORY)
RUN_SECONDS = 20
# The study's server, the host's charts and (under Wine) the loader settle in the first seconds.
WARM_UP_SECONDS = 5
ALLOWED_GROWTH_BYTES = 1 << 20
SAMPLE_SECONDS = 0.5
# Empty lines behind a held "progress": each is answered with an error line, some twenty times
# its size, once the move has ended; a client that never reads must not make them pile up.
FLOOD_BYTES = 1 << 20
FLOOD_SECONDS = 3
ALLOWED_FLOOD_GROWTH_BYTES = 8 << 20
# One request every few milliseconds: the traffic of an eager backtest, bounded in count.
REQUEST_SPACING_SECONDS = 0.005
REQUESTS = [b"goto 2024-01-05T10:30:00", b"status", b"progress", b"ping",
            b"goto 2024-01-08T09:00:45", b"status", b"progress", b"ping"]
# Each removal stops the study's server and each addition starts a new one, which starts the
# system's sockets again: whatever a start takes, its stop gives back. The first cycles fill the
# allocator's and the loader's caches.
ADD_AGAIN_CYCLES = 900
ADD_AGAIN_WARM_UP_CYCLES = 100
ADD_AGAIN_EVERY_SECONDS = 0.01
ADD_AGAIN_RATE_HZ = 400
ALLOWED_ADD_AGAIN_GROWTH_BYTES = 512 << 10
ADD_AGAIN_SECONDS = 60  # the most either count may take to be reached
# The resident set swings by a server's worth (its thread's stack and buffers, about 1 MB under
# Wine) with whether a server runs at that instant: the peak of a burst of readings, spread over
# several cycles, is the one to compare.
PEAK_READINGS = 20
PEAK_READING_SPACING_SECONDS = 0.005


def resident_bytes(pid):
    """VmRSS of the process, or None once it has gone."""
    try:
        with open(f"/proc/{pid}/status", encoding="ascii") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return None


def peak_resident_bytes(pid):
    readings = []
    for _ in range(PEAK_READINGS):
        readings.append(resident_bytes(pid))
        time.sleep(PEAK_READING_SPACING_SECONDS)
    return None if None in readings else max(readings)


class Traffic:
    """One client connection that sends the requests in turn and reads each reply."""

    def __init__(self, port):
        self.connection = socket.create_connection(("127.0.0.1", port), timeout=harness.START_SECONDS)
        self.reader = self.connection.makefile("rb")
        self.sent = 0

    def send_next(self):
        self.connection.sendall(REQUESTS[self.sent % len(REQUESTS)] + b"\n")
        reply = self.reader.readline()
        self.sent += 1
        return reply

    def close(self):
        self.reader.close()
        self.connection.close()


class HostMemory(unittest.TestCase):
    def test_resident_memory_stays_flat_at_a_high_call_rate(self):
        host = harness.HostProcess(HOST, PORT, ["--rate", "1000", "--charts", "4", "--speed", "60"], LAUNCHER)
        self.addCleanup(host.stop)
        self.assertTrue(host.wait_serving(), "the study never answered:\n" + host.output())
        pid = host.program_pid()
        self.assertIsNotNone(pid, "no process runs " + HOST)
        self.assertIsNotNone(resident_bytes(pid), "cannot read the resident set of " + HOST)

        traffic = Traffic(PORT)
        self.addCleanup(traffic.close)
        start = time.monotonic()
        samples = []  # (seconds since start, resident bytes)
        next_sample = start
        while time.monotonic() - start < RUN_SECONDS:
            reply = traffic.send_next()
            self.assertTrue(reply.startswith(b"ok"), reply)
            now = time.monotonic()
            if now >= next_sample:
                samples.append((now - start, resident_bytes(pid)))
                next_sample += SAMPLE_SECONDS
            time.sleep(REQUEST_SPACING_SECONDS)
        samples.append((time.monotonic() - start, resident_bytes(pid)))
        traffic.close()

        figures = ", ".join(f"{seconds:.1f} s {rss / 1e6:.2f} MB" for seconds, rss in samples[::4] + samples[-1:])
        print(f"\n{traffic.sent} requests; resident set: {figures}")
        after_warm_up = [rss for seconds, rss in samples if seconds >= WARM_UP_SECONDS]
        self.assertNotIn(None, after_warm_up, "corvane-host ended early:\n" + host.output())
        growth = after_warm_up[-1] - after_warm_up[0]
        self.assertLess(growth, ALLOWED_GROWTH_BYTES, f"grew {growth} bytes after the warm-up: {figures}")

        self.assertEqual(host.interrupt(), 0, host.output())
        self.assertEqual(host.lines[-1], "corvane-host: unloaded the library", host.output())

    def test_resident_memory_stays_flat_for_a_client_that_floods_and_never_reads(self):
        host = harness.HostProcess(HOST, PORT + 1, [], LAUNCHER)
        self.addCleanup(host.stop)
        self.assertTrue(host.wait_serving(), "the study never answered:\n" + host.output())
        pid = host.program_pid()
        time.sleep(WARM_UP_SECONDS)
        before = resident_bytes(pid)

        flood = b"goto 2024-01-05T10:30:00\nprogress 60000\n" + b"\n" * FLOOD_BYTES
        flooder = socket.create_connection(("127.0.0.1", PORT + 1), timeout=harness.START_SECONDS)
        self.addCleanup(flooder.close)
        flooder.setblocking(False)
        sent = 0
        deadline = time.monotonic() + FLOOD_SECONDS
        while time.monotonic() < deadline:
            try:
                sent += flooder.send(flood[sent:sent + 65536])
            except BlockingIOError:
                time.sleep(0.01)
            if sent == len(flood):
                time.sleep(0.01)
        after = resident_bytes(pid)

        print(f"\nsent {sent} bytes, read nothing; resident set {before / 1e6:.2f} MB, then {after / 1e6:.2f} MB")
        self.assertIsNotNone(after, "corvane-host ended early:\n" + host.output())
        self.assertLess(after - before, ALLOWED_FLOOD_GROWTH_BYTES)
        flooder.close()
        self.assertEqual(host.interrupt(), 0, host.output())

    def test_resident_memory_stays_flat_while_the_study_is_removed_and_added_again(self):
        host = harness.HostProcess(HOST, PORT + 2, ["--rate", str(ADD_AGAIN_RATE_HZ),
                                                    "--add-again-every", str(ADD_AGAIN_EVERY_SECONDS)], LAUNCHER)
        self.addCleanup(host.stop)
        self.assertTrue(host.wait_serving(), "the study never answered:\n" + host.output())
        pid = host.program_pid()

        def after_cycles(cycles):
            """The peak resident set once the study has been removed `cycles` times, and the time taken."""
            started = time.monotonic()
            reached = harness.wait_until(lambda: host.lines.count("corvane-host: chart 1: final call") >= cycles,
                                         ADD_AGAIN_SECONDS, 0.1)
            self.assertTrue(reached, f"fewer than {cycles} removals:\n" + host.output()[-2000:])
            return peak_resident_bytes(pid), time.monotonic() - started

        before, _ = after_cycles(ADD_AGAIN_WARM_UP_CYCLES)
        after, seconds = after_cycles(ADD_AGAIN_WARM_UP_CYCLES + ADD_AGAIN_CYCLES)
        self.assertIsNotNone(after, "corvane-host ended early:\n" + host.output()[-2000:])
        print(f"\n{ADD_AGAIN_CYCLES} removals and additions in {seconds:.1f} s; resident set "
              f"{before / 1e6:.2f} MB, then {after / 1e6:.2f} MB ({(after - before) / 1e3:+.0f} kB)")
        # A thousand servers on, the next one still serves.
        self.assertTrue(host.wait_serving(), host.output()[-2000:])
        self.assertLess(after - before, ALLOWED_ADD_AGAIN_GROWTH_BYTES)
        self.assertEqual(host.interrupt(), 0, host.output()[-2000:])


if __name__ == "__main__":
    unittest.main()
