"""Shared helpers: where the built programs are, and small writers of their input files."""
import os
import re
import subprocess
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
