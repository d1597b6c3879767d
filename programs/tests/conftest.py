"""Shared helpers: where the built programs are, and small writers of their input files."""
import os
import re
import select
import signal
import subprocess
import time
from pathlib import Path

import numpy as np
import pytest

BINARY_DIR = Path(os.environ.get("RYN_BINARY_DIR", ""))
CPU_PLUGIN = BINARY_DIR / "libryn-cpu-single-threaded-backend.so"


def program(name):
    path = BINARY_DIR / name
    if not path.is_file():
        pytest.skip(f"{name} is not built in {BINARY_DIR}")
    return str(path)


# The backends' life-cycle lines (the logging library's default pattern), which plug-ins write
# to standard error.
LOG_LINE = re.compile(r"\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] ")


def without_log_lines(result):
    """The finished process, its standard error without log lines."""
    result.stderr = "".join(line for line in result.stderr.splitlines(keepends=True)
                            if not LOG_LINE.match(line))
    return result


def run(name, *args, stdin=""):
    return without_log_lines(subprocess.run([program(name), *map(str, args)], input=stdin,
                                            capture_output=True, text=True, timeout=60))


def write_int32(path, values):
    Path(path).parent.mkdir(parents=True, exist_ok=True)
    np.asarray(values, dtype="<i4").tofile(path)


def read_int32(path):
    return np.fromfile(path, dtype="<i4")


def stdout_lines(result):
    """Standard output without the backend's life-cycle log lines."""
    return [line for line in result.stdout.splitlines() if not line.startswith("[")]


# A plug-in that sends the output spikes a script names (scripted_backend.cpp), and the copies of
# the hidden-layer and readout programs that load it as their "cpu" plug-in.
SCRIPTED_DIR = Path(os.environ.get("RYN_BUILD_DIR", "")) / "tests" / "scripted-plugin"
SCRIPTED_PLUGIN = SCRIPTED_DIR / "libryn-cpu-single-threaded-backend.so"


def run_scripted(name, *args, script, stdin=""):
    """Runs a program with the scripted plug-in (named on the command line, or built in for the
    "_scripted" copies); script is "time:index,...;time:..."."""
    path = SCRIPTED_DIR / name if name.endswith("_scripted") else Path(program(name))
    if not path.is_file() or not SCRIPTED_PLUGIN.is_file():
        pytest.skip(f"{path} or the scripted plug-in is not built")
    return without_log_lines(
        subprocess.run([str(path), *map(str, args)], input=stdin, capture_output=True, text=True,
                       timeout=60, env={**os.environ, "RYN_SCRIPTED_SPIKES": script}))


# A library that reports a program's rename, flock and fsync calls and can hold it before one
# (pause_shim.c).
PAUSE_SHIM = Path(os.environ.get("RYN_BUILD_DIR", "")) / "tests" / "pause-shim" / \
    "libryn-test-pause-shim.so"


def start_dispositions(ignored):
    """In a started program: SIGINT and SIGHUP reach it even when the tests run with them ignored
    (a background job of a shell script, nohup); the signals in `ignored` do not."""
    for interrupt in (signal.SIGINT, signal.SIGHUP):
        signal.signal(interrupt, signal.SIG_DFL)
    for interrupt in ignored:
        signal.signal(interrupt, signal.SIG_IGN)


class Traced:
    """A program started with the pause shim preloaded: its rename, flock and fsync calls are
    reported as "<call> <n>", and with pause="<call>:<n>" it waits before that call until
    resume(). It starts with the signals in `ignored` ignored, as under nohup. Standard output and
    error go to files, so a held program never blocks on them."""

    def __init__(self, name, *args, pause=None, stdin="", folder, env=None, ignored=()):
        path = program(name)
        if not PAUSE_SHIM.is_file():
            pytest.skip(f"{PAUSE_SHIM} is not built")
        notify_read, notify_write = os.pipe()
        resume_read, self._resume = os.pipe()
        environment = {**os.environ, **(env or {}), "LD_PRELOAD": str(PAUSE_SHIM),
                       "RYN_TEST_NOTIFY_FD": str(notify_write),
                       "RYN_TEST_RESUME_FD": str(resume_read)}
        if pause:
            environment["RYN_TEST_PAUSE"] = pause
        # The sanitizer runtime accepts a library preloaded before it.
        if "ASAN_OPTIONS" in environment:
            environment["ASAN_OPTIONS"] += ":verify_asan_link_order=0"
        self._out = Path(folder) / f"{name}-{id(self)}.stdout"
        self._err = Path(folder) / f"{name}-{id(self)}.stderr"
        (Path(folder) / f"{name}-{id(self)}.stdin").write_text(stdin)
        with open(Path(folder) / f"{name}-{id(self)}.stdin") as stdin_file, \
                open(self._out, "w") as out, open(self._err, "w") as err:
            self.process = subprocess.Popen(
                [path, *map(str, args)], stdin=stdin_file, stdout=out, stderr=err,
                env=environment, pass_fds=(notify_write, resume_read),
                preexec_fn=lambda: start_dispositions(ignored))
        os.close(notify_write)
        os.close(resume_read)
        self._notify = notify_read
        self._pending = b""
        self.calls = []

    def wait_for(self, call, timeout=120):
        """Collects reported calls until `call` ("rename 2") is reported: True; False when the
        program ends first."""
        deadline = time.monotonic() + timeout
        while call not in self.calls:
            left = deadline - time.monotonic()
            assert left > 0, f"no {call} within {timeout} s; calls so far: {self.calls}"
            ready, _, _ = select.select([self._notify], [], [], left)
            if not ready:
                continue
            chunk = os.read(self._notify, 4096)
            if not chunk:
                return False
            self._pending += chunk
            *lines, self._pending = self._pending.split(b"\n")
            self.calls += [line.decode() for line in lines]
        return True

    def resume(self):
        try:
            os.write(self._resume, b"x")
        except BrokenPipeError:  # it ended while held
            pass

    def finish(self, timeout=120):
        """Lets the program go on to its end; the finished process with its output."""
        try:
            os.close(self._resume)
        except OSError:
            pass
        returncode = self.process.wait(timeout=timeout)
        self._drain()
        return without_log_lines(subprocess.CompletedProcess(
            self.process.args, returncode, self._out.read_text(), self._err.read_text()))

    def _drain(self):
        """Collects the reports left, up to the program's end."""
        while self.wait_for("end of the program", timeout=120):
            pass
        os.close(self._notify)
