"""Runs started from Python: Ctrl-C, stop from another thread, and daemon threads still running
at interpreter exit. Each case runs in a fresh interpreter, so a hang or a crash fails the test."""
import pytest

SETUP = """
import os, signal, threading, time
import _ryn_python_framework_base_framework as bf
import _ryn_python_framework_core as core
backend = core.BackendLoader().load({path!r})
executor = bf.ModelExecutor(bf.Model(bf.Network()), backend, {{}})

def when_stepping(action):
    def wait_then_act():
        while backend.get_step() < 3:
            time.sleep(0.001)
        action()
    threading.Thread(target=wait_then_act, daemon=True).start()
"""

# Runs without Python callbacks, and one with a run predicate.
RUNS = ["backend.start()", "executor.start()", "backend.start(lambda step: True)",
        "executor.start(lambda step: True)"]


@pytest.mark.parametrize("run", RUNS)
def test_ctrl_c_stops_the_run_and_propagates(fresh_python, plugin_path, run):
    fresh_python(SETUP.format(path=plugin_path("cpu")) + f"""
when_stepping(lambda: os.kill(os.getpid(), signal.SIGINT))
try:
    {run}
except KeyboardInterrupt:
    assert not backend.running
else:
    raise SystemExit("the run ended without KeyboardInterrupt")
""")


@pytest.mark.parametrize("stop", ["backend.stop()", "executor.stop()"])
@pytest.mark.parametrize("run", RUNS)
def test_another_thread_stops_the_run(fresh_python, plugin_path, run, stop):
    fresh_python(SETUP.format(path=plugin_path("cpu")) + f"""
when_stepping(lambda: {stop})
{run}
assert not backend.running
""")


@pytest.mark.parametrize("run", RUNS)
def test_interpreter_exit_with_a_daemon_thread_inside_start_is_quiet(fresh_python, plugin_path,
                                                                     run):
    result = fresh_python(SETUP.format(path=plugin_path("cpu")) + f"""
threading.Thread(target=lambda: {run}, daemon=True).start()
while backend.get_step() < 3:
    time.sleep(0.001)
""")
    assert "FATAL" not in result.stderr


def test_a_run_after_an_interrupted_one_runs_normally(fresh_python, plugin_path):
    fresh_python(SETUP.format(path=plugin_path("cpu")) + """
when_stepping(lambda: os.kill(os.getpid(), signal.SIGINT))
try:
    backend.start()
except KeyboardInterrupt:
    pass
before = backend.get_step()
backend.start(lambda step: step < before + 2)
assert backend.get_step() == before + 2
""")


def test_ctrl_c_ends_a_long_placement(fresh_python, plugin_path):
    # A delay of four million steps becomes a chain of relay neurons that takes the Zorbi
    # plug-in's placement tens of seconds; Ctrl-C must end it within moments.
    fresh_python(f"""
import os, signal, threading, time
import _ryn_python_framework_neuron_traits as nt
import _ryn_python_framework_synapse_traits as st
import _ryn_python_framework_core as core
backend = core.BackendLoader().load({plugin_path("zorbi")!r})
population = core.ZorbiLIFPopulation(lambda i: nt.ZorbiLIFNeuronParameters(), 2)
projection = core.DeltaSynapseProjection(
    population.uid, population.uid,
    lambda i: (st.DeltaSynapseParameters(1.0, 4_000_000, st.OutputType.EXCITATORY), 0, 1), 1)
backend.load_all_populations([population])
backend.load_all_projections([projection])
threading.Timer(1.0, lambda: os.kill(os.getpid(), signal.SIGINT)).start()
began = time.monotonic()
try:
    backend.start()
except KeyboardInterrupt:
    pass
else:
    raise SystemExit("the placement ended without KeyboardInterrupt")
assert time.monotonic() - began < 5, time.monotonic() - began
assert backend.get_step() == 0 and not backend.running
""")
