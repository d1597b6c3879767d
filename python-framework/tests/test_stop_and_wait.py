"""Stopping a run that has begun but not yet stepped, a signal handler's bus call while its own
thread waits for that bus, and a model that an executor is loading. Each case runs in a fresh
interpreter under a time limit, so that a hang fails the case with every thread's stack."""
import os
import random
import subprocess
import sys

import pytest

from conftest import SANITIZER_ALLOCATOR

SETUP = """
import faulthandler, os, signal, sys, threading, time
faulthandler.dump_traceback_later({limit}, exit=True)
os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
sys.path.insert(0, {tests!r})
import _ryn_python_framework_core as core
import _ryn_python_framework_base_framework as bf
from two_neurons import model_with_delay

backend = core.BackendLoader().load({path!r})

def load_into_backend(delay):
    model, population, projection, out = model_with_delay(delay)
    backend.load_all_populations([population])
    backend.load_all_projections([projection])

def hold_the_bus():
    # Starts a thread whose direct _init holds the bus for seconds, placing a long delay, and
    # returns it once the call has the bus. (No call of the CPU plug-in holds its bus long enough
    # for these cases.)
    load_into_backend({hold_delay})
    holder = in_thread(backend._init)
    time.sleep(0.3)
    return holder

def in_thread(call):
    # Runs `call` on a thread; what it raised is kept in thread.failures.
    def body():
        try:
            call()
        except BaseException as error:
            thread.failures.append(error)
    thread = threading.Thread(target=body, daemon=True)
    thread.failures = []
    thread.start()
    return thread

def ends_within(thread, seconds, what):
    thread.join(seconds)
    if thread.is_alive():
        raise SystemExit(f"{{what}} still goes on {{seconds}} s later (step {{backend.get_step()}})")
    if thread.failures:
        raise thread.failures[0]
"""

TESTS = os.path.dirname(os.path.abspath(__file__))

# The placement of a delay of four million steps takes tens of seconds: a stop must end it within
# moments. One of a million steps holds the bus for seconds, as a fifth of that does with a
# sanitizer's runtime.
LONG_PLACEMENT = 4_000_000
HOLD_DELAY = 200_000 if SANITIZER_ALLOCATOR else 1_000_000

# The cases, each code that runs after SETUP on the Zorbi plug-in, whose placement keeps a run from
# its first step, or another thread's call on its bus, for seconds.
RUNS = [("backend.start", "backend.stop"), ("executor.start", "executor.stop")]

CASES = {}
for run, stop in RUNS:
    CASES[f"a stop during the placement of {run}() ends it"] = f"""
model, population, projection, out = model_with_delay({LONG_PLACEMENT})
executor = bf.ModelExecutor(model, backend, {{}})
run = in_thread({run})
time.sleep(0.5)
{stop}()
ends_within(run, 5, "the run")
assert backend.get_step() == 0 and not backend.running
"""
    CASES[f"a stop while {run}() waits for the bus ends the run at once"] = f"""
model, population, projection, out = model_with_delay(1)
executor = bf.ModelExecutor(model, backend, {{}})
holder = hold_the_bus()
run = in_thread({run})
time.sleep(0.3)
{stop}()
# The run returns at once; the call that holds the bus goes on.
ends_within(run, 2, "the run")
ends_within(holder, 30, "the call that holds the bus")
assert backend.get_step() == 0 and not backend.running
# Nothing was left half done: the next run initialises and steps.
backend.start(lambda step: step < 2)
assert backend.get_step() == 2
"""

CASES.update({
    "a signal handler's call on the bus its thread waits for is served": """
handled = []
signal.signal(signal.SIGUSR1, lambda *_: handled.append(backend.message_bus.route_messages()))
holder = hold_the_bus()
threading.Timer(0.3, lambda: os.kill(os.getpid(), signal.SIGUSR1)).start()
backend.message_bus.route_messages()
ends_within(holder, 30, "the call that holds the bus")
assert len(handled) == 1, handled
""",
    "a model that an executor loads is refused to other calls, and nothing is lost": """
holder = hold_the_bus()
model, population, projection, out = model_with_delay(1)
network = model.network
loading = in_thread(lambda: bf.ModelExecutor(model, backend, {}))
time.sleep(0.3)
calls = [lambda: model.output_channels, lambda: model.input_channels,
         lambda: model.add_output_channel(core.UID(), population.uid), lambda: model.network,
         lambda: model.get_uid(), lambda: network.populations_count,
         lambda: network.add_population(population), lambda: list(network.populations_range()),
         lambda: bf.Model(network), lambda: bf.ModelExecutor(model, backend, {})]
for index, call in enumerate(calls):
    try:
        call()
    except RuntimeError as error:
        assert "The model is being loaded" in str(error), (index, error)
    else:
        raise SystemExit(f"call {index} was not refused")
ends_within(holder, 30, "the call that holds the bus")
ends_within(loading, 10, "the load")
assert model.output_channels == [(out, population.uid)], model.output_channels
assert network.populations_count == 0
""",
    "a model that a loader loads is refused to other calls": """
holder = hold_the_bus()
model, population, projection, out = model_with_delay(1)
loader = bf.make_model_loader(backend, {})
loading = in_thread(lambda: loader.load(model))
time.sleep(0.3)
try:
    model.output_channels
except RuntimeError as error:
    assert "The model is being loaded" in str(error), error
else:
    raise SystemExit("the call was not refused")
ends_within(holder, 30, "the call that holds the bus")
ends_within(loading, 10, "the load")
assert model.output_channels == [(out, population.uid)], model.output_channels
""",
})

@pytest.mark.parametrize("code", CASES.values(), ids=CASES.keys())
def test_stopping_and_waiting(fresh_python, plugin_path, code):
    fresh_python(SETUP.format(path=plugin_path("zorbi"), tests=TESTS, hold_delay=HOLD_DELAY,
                              limit=90) + code)


SCRIPT = os.path.join(TESTS, "stop_at_random_moments.py")


@pytest.mark.parametrize("plugin, rounds", [("cpu", 150), ("zorbi", 25)])
def test_a_stop_at_a_random_moment_after_start_always_ends_the_run(plugin_path, plugin, rounds):
    seed = int(os.environ.get("RYN_STOP_SEED", random.randrange(1 << 31)))
    rerun = f"seed {seed}; repeat it with RYN_STOP_SEED={seed}"
    try:
        result = subprocess.run([sys.executable, SCRIPT, plugin_path(plugin), str(seed),
                                 str(rounds)], capture_output=True, text=True, timeout=300)
    except subprocess.TimeoutExpired as timeout:
        raise AssertionError(f"a run hung ({rerun})\n{timeout.stderr}") from None
    assert result.returncode == 0, f"{rerun}\n{result.stderr[-20000:]}"
