"""Processes and stand-in servers for the tests that drive corvane-host and the clients.

Programs of the Windows build run through a launcher (cmake/wine-run). Every wait is bounded,
and every process started here is stopped by the test that started it.
"""

import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

# Wine programs take about a second to start.
START_SECONDS = 30
STOP_SECONDS = 20
CLIENT_SECONDS = 30


def command(program, arguments, launcher=None):
    return ([launcher] if launcher else []) + [program] + list(arguments)


def case_lines(name):
    """The case lines of the table `name` under tests/cases/, which the C++ tests read too:
    comments left out, cells apart."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cases", name)
    with open(path, encoding="utf-8", newline="\n") as table:
        lines = table.read().split("\n")
    return [line.split("\t") for line in lines if line and not line.startswith("#")]


def port_accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def wait_until(condition, seconds, step=0.05):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(step)
    return condition()


class _Output:
    """Where a program writes. A file, not a pipe: a wineserver that the program starts keeps its
    standard handles open for seconds after the program has ended, and a pipe would wait for it.
    The program's handle appends, so reading never moves where it writes."""

    def __init__(self):
        handle, self.path = tempfile.mkstemp(prefix="corvane-test-")
        os.close(handle)
        self.sink = open(self.path, "ab")

    def text(self):
        with open(self.path, encoding="utf-8", errors="replace") as source:
            return source.read()

    def close(self):
        self.sink.close()
        os.unlink(self.path)


def console_event_tool():
    """The Windows build's console_event (tests/tools/console_event.cpp), which runs a program and
    raises in it the console events that headless Wine cannot; None in the native build."""
    return os.environ.get("CORVANE_CONSOLE_EVENT") or None


def _start(program, arguments, launcher, console_events, stdout, stderr):
    """The program's process; through `console_events` (console_event_tool()) when given, which then
    reads the events to raise from the process's stdin. Else stdin from /dev/null: under Wine a
    terminal there would give the program a console."""
    if console_events:
        return subprocess.Popen(command(console_events, [program, *arguments], launcher), stdin=subprocess.PIPE,
                                stdout=stdout, stderr=stderr)
    return subprocess.Popen(command(program, arguments, launcher), stdin=subprocess.DEVNULL, stdout=stdout,
                            stderr=stderr)


def _raise_console_event(process, name):
    """Has console_event raise "ctrl-c", "ctrl-break" or "close" in the program it runs."""
    process.stdin.write(name.encode("ascii") + b"\n")
    process.stdin.flush()


class HostProcess:
    """corvane-host, started on a port, with what it prints; `console_events` as _start takes it."""

    def __init__(self, host, port, arguments=(), launcher=None, console_events=None):
        self.port = port
        self._program = host
        self._output = _Output()
        self.process = _start(host, ["--port", str(port), *arguments], launcher, console_events, self._output.sink,
                              subprocess.STDOUT)

    @property
    def lines(self):
        return self._output.text().splitlines()

    def output(self):
        return "\n".join(self.lines)

    def wait_serving(self):
        """True once the study's server answers a ping."""
        def answers():
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1) as connection:
                    connection.sendall(b"ping\n")
                    connection.settimeout(2)
                    return connection.recv(64).startswith(b"ok pong")
            except OSError:
                return False
        return wait_until(lambda: self.process.poll() is None and answers(), START_SECONDS, 0.1)

    def program_pid(self):
        """The process that runs the program: the one started, or under Wine whichever process
        the launcher became or started that names the program (the Wine loader runs it)."""
        name = os.path.basename(self._program).encode()
        pids, seen = [self.process.pid], set()
        while pids:
            pid = pids.pop()
            if pid in seen:
                continue
            seen.add(pid)
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                    if name in cmdline.read():
                        return pid
                with open(f"/proc/{pid}/task/{pid}/children", encoding="ascii") as children:
                    pids.extend(int(child) for child in children.read().split())
            except OSError:
                continue
        return None

    def interrupt(self):
        """Sends SIGINT, as Ctrl-C does, and returns the exit status (None if it did not end)."""
        self.process.send_signal(signal.SIGINT)
        return self.wait_end()

    def raise_console_event(self, name):
        """Raises a console event in corvane-host, when started with console_events."""
        _raise_console_event(self.process, name)

    def wait_end(self):
        """The exit status, or None if the process does not end in time."""
        try:
            return self.process.wait(STOP_SECONDS)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        """Makes sure the process is gone, whatever the test did."""
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(STOP_SECONDS)
        if self.process.stdin:
            self.process.stdin.close()
        self._output.close()


def run_client(client, arguments, launcher=None):
    """Runs corvane to its end; returns (exit status, stdout, stderr)."""
    stdout, stderr = _Output(), _Output()
    try:
        done = subprocess.run(command(client, arguments, launcher), stdin=subprocess.DEVNULL,
                              stdout=stdout.sink, stderr=stderr.sink, timeout=CLIENT_SECONDS)
        return done.returncode, stdout.text(), stderr.text()
    finally:
        stdout.close()
        stderr.close()


class ClientProcess:
    """corvane started and left running, for a test that signals it: its exit status and output."""

    def __init__(self, client, arguments, launcher=None, console_events=None):
        self._stdout, self._stderr = _Output(), _Output()
        self.process = _start(client, arguments, launcher, console_events, self._stdout.sink, self._stderr.sink)

    def raise_console_event(self, name):
        """Raises a console event in corvane, when started with console_events."""
        _raise_console_event(self.process, name)

    def end(self):
        """(exit status, stdout, stderr) once it has ended; a negative status for a signal that ended it."""
        try:
            status = self.process.wait(CLIENT_SECONDS)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = self.process.wait(STOP_SECONDS)
        if self.process.stdin:
            self.process.stdin.close()
        try:
            return status, self._stdout.text(), self._stderr.text()
        finally:
            self._stdout.close()
            self._stderr.close()


def client_connected(port):
    """Whether a connection to 127.0.0.1:`port` is established, seen from its client's end, in
    Linux's table of TCP sockets (which holds those of programs under Wine too)."""
    with open("/proc/net/tcp", encoding="ascii") as table:
        for row in table.read().splitlines()[1:]:
            fields = row.split()
            if int(fields[2].rsplit(":", 1)[1], 16) == port and fields[3] == "01":
                return True
    return False


# A reply that closes the connection instead, as the study's guard against HTTP requests does.
CLOSE = object()


class StandInServer:
    """Another program on a port: answers each line from `replies` (None: stays silent; CLOSE:
    closes the connection), and records the lines it gets. One client at a time, like the study."""

    def __init__(self, port, replies):
        self.port = port
        self.replies = replies
        self.received = []
        self._listener = socket.socket()
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind(("127.0.0.1", port))
        self._listener.listen(2)
        self._listener.settimeout(0.1)
        self._stopping = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self._stopping.set()
        self._thread.join(STOP_SECONDS)
        self._listener.close()

    def _serve(self):
        while not self._stopping.is_set():
            try:
                connection, _ = self._listener.accept()
            except socket.timeout:
                continue
            with connection:
                self._serve_connection(connection)

    def _serve_connection(self, connection):
        connection.settimeout(0.1)
        pending = b""
        while not self._stopping.is_set():
            try:
                chunk = connection.recv(4096)
            except socket.timeout:
                continue
            except OSError:
                return
            if not chunk:
                return
            pending += chunk
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                request = line.decode("latin-1")
                self.received.append(request)
                reply = self.replies(request)
                if reply is CLOSE:
                    return
                if reply is not None:
                    try:
                        connection.sendall(reply.encode("latin-1") + b"\n")
                    except OSError:  # the client has gone, as at its bound on a line
                        return


def older_study(request):
    """A study that knows only ping and status."""
    word = request.split(" ", 1)[0]
    if word == "ping":
        return "ok pong"
    if word == "status":
        return "ok time=? replay=off"
    return "err unknown command: " + word


# What a 0.3.0 library answers, one that has "progress" but not "info": its fixed "hello" is all it
# says of itself.
LIBRARY_0_3_REPLIES = {
    "ping": "ok pong",
    "hello": "ok name=SierraChart v=1 caps=goto,power",
    "status": "ok time=? replay=off",
    "goto": "ok",
    "power": "ok",
    "progress": "ok queued=0 settled=0 outcome=none time=? replay=off",
}


def library_0_3(request):
    word = request.split(" ", 1)[0]
    return LIBRARY_0_3_REPLIES.get(word, "err unknown command: " + word)


def silent(request):
    return None


def web_server(request):
    return "HTTP/1.1 400 Bad Request"


def python_that_builds():
    """An interpreter with pip and the build backend (setuptools with wheel), this one first."""
    for python in dict.fromkeys([sys.executable, "/usr/bin/python3"]):
        if os.path.exists(python) and subprocess.run(
                [python, "-c", "import setuptools, wheel, pip"], capture_output=True, timeout=60).returncode == 0:
            return python
    return None


def arguments_from_environment():
    """The programs under test, as ctest passes them."""
    return os.environ["CORVANE_HOST"], os.environ.get("CORVANE_CLIENT"), os.environ.get("CORVANE_LAUNCHER") or None
