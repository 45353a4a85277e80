"""corvane-host as a user runs it, natively and (through Wine) the Windows program: it says which
build of the library it loaded, and it keeps the call rate it was asked for."""

import os
import unittest

import harness
import ports

PORTS = ports.Block(ports.HOST_PROGRAM)

HOST, _, LAUNCHER = harness.arguments_from_environment()
with open(os.environ["CORVANE_VERSION_FILE"], encoding="ascii") as version_file:
    VERSION = version_file.readline().strip()


def run_host(*arguments):
    """Runs corvane-host for a bounded time to its end; its output lines."""
    host = harness.HostProcess(HOST, PORTS.take(), arguments, LAUNCHER)
    try:
        status = host.wait_end()
        lines = host.lines
    finally:
        host.stop()
    if status != 0:
        raise AssertionError(f"corvane-host ended with {status}:\n" + "\n".join(lines))
    return lines


class HostProgram(unittest.TestCase):
    def test_names_the_build_of_the_library_it_loaded(self):
        loaded = [line for line in run_host("--duration", "0.2") if line.startswith("corvane-host: loaded")]
        self.assertEqual(len(loaded), 1, loaded)
        if LAUNCHER:
            # The Windows library's version resource, as its file's Properties show it.
            self.assertIn(f', file version {VERSION}.0, from ', loaded[0])
        else:
            self.assertIn(f", no version resource (a native library; this corvane-host is {VERSION}), from ", loaded[0])

    def test_keeps_the_asked_call_rate(self):
        # Two whole windows of the rate meter and the run's own figure: none may say the rate is off.
        for rate in ("100", "1000"):
            with self.subTest(rate=rate):
                lines = run_host("--rate", rate, "--duration", "4.5")
                self.assertEqual([line for line in lines if " calls/s over " in line], [], "\n".join(lines))


if __name__ == "__main__":
    unittest.main()
