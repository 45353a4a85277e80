"""Every port a Python test serves on: a base plus an offset.

The base is CORVANE_TEST_PORT_BASE from the environment, else the build's default, which the build
gives its tests as CORVANE_TEST_PORT_DEFAULT_BASE (each configure preset sets one), else 20000. A
base of its own for each build folder lets two suites run at the same moment; one from the
environment wins, for a second worktree's suites. The presets' bases keep every port under both
Linux's (32768 and up) and Windows' (49152 and up) ephemeral ranges, where a client connection of
another test could hold one, and away from 8767, the study's own default. Offsets here are 500 to
999; the C++ tests' (tests/support/test_ports.h) are below 500.
"""

import os

BASE_VARIABLE = "CORVANE_TEST_PORT_BASE"
DEFAULT_BASE_VARIABLE = "CORVANE_TEST_PORT_DEFAULT_BASE"
DEFAULT_BASE = 20000
OFFSETS = 1000

HOST_SESSION = 500   # and the next eleven
CLIENT_EXIT = 520    # and the next three
CLIENT_SIGNALS = 525
CLIENT_RESTARTS = 527  # and the next one
HOST_MEMORY = 530
SEVERAL_CHARTS = 540
PACKAGE_ZIP = 545
CALENDAR_BACKTEST = 547
WORD_TABLES = 548
HOST_PROGRAM = 550   # a block
PYTHON_CLIENT = 600  # a block
PYTHON_ASYNC = 640   # a block
PYTHON_INTERRUPTIONS = 680  # a block
PYTHON_EXAMPLES = 720  # a block
PYTHON_PACKAGE = 760  # a block
PYTHON_SAME_PROCESS = 800  # a block
PYTHON_NOTEBOOK = 840  # and the next one
PYTHON_ARRAYS = 860  # a block
STEPPING_BENCH = 900  # a block
PYTHON_LONG_EXAMPLE = 940  # a block
BLOCK_PORTS = 40


def base():
    text = os.environ.get(BASE_VARIABLE, "") or os.environ.get(DEFAULT_BASE_VARIABLE, "")
    if not text:
        return DEFAULT_BASE
    if not (text.isascii() and text.isdigit() and 1024 <= int(text) <= 65535 - OFFSETS):
        raise SystemExit(f"bad value for {BASE_VARIABLE}: {text!r} (a port base is 1024 to {65535 - OFFSETS})")
    return int(text)


def port(offset):
    return base() + offset


class Block:
    """The ports of a block, handed out in turn, so that a test never meets what the one before it
    left on its port; after the last, the first again, long since let go."""

    def __init__(self, offset):
        self._first = port(offset)
        self._taken = 0

    def take(self):
        taken = self._first + self._taken % BLOCK_PORTS
        self._taken += 1
        return taken
