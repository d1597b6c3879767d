"""Python callables that refer to the object that calls them (an observer that holds its executor,
a generator that holds its channel): once nothing else refers to them, the garbage collector frees
the cycle, and with it the backend. Each case runs in a fresh interpreter."""
import pytest

from conftest import SANITIZER_ALLOCATOR

SETUP = """
import gc, os, sys, weakref
import _ryn_python_framework_neuron_traits as nt
import _ryn_python_framework_synapse_traits as st
import _ryn_python_framework_core as core
import _ryn_python_framework_base_framework as bf

DELTA = st.DeltaSynapseParameters(1, 1, st.OutputType.EXCITATORY)
PLUGIN = {path!r}

def model_with_a_line():
    neurons = core.ZorbiLIFPopulation(lambda i: nt.ZorbiLIFNeuronParameters(), 4)
    feed = core.DeltaSynapseProjection(core.UID(False), neurons.uid, lambda i: (DELTA, i, i), 2)
    network = bf.Network()
    network.add_population(neurons)
    network.add_projection(feed)
    model = bf.Model(network)
    line, out = core.UID(), core.UID()
    model.add_input_channel(line, feed.uid)
    model.add_output_channel(out, neurons.uid)
    return model, neurons, line, out

# The backends log "Backend <uid> unloaded." when they are destroyed; that goes to a file here.
log_path = os.path.join({tmp!r}, "stderr.log")
os.dup2(os.open(log_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC), 2)

def unloaded(uid):
    with open(log_path) as log:
        return f"Backend {{uid}} unloaded." in log.read()
"""

# How the executor's callables refer back to it; each runs a few steps.
CYCLES = {
    "observer": """
    executor = bf.ModelExecutor(model, backend, {line: lambda step: [0, 1]})
    executor.add_spike_observer(lambda messages: executor, [neurons.uid])
    executor.start(lambda step: step < 5)
""",
    "observer that collects during the run": """
    executor = bf.ModelExecutor(model, backend, {line: lambda step: [0, 1]})
    calls = []
    executor.add_spike_observer(lambda messages: (gc.collect(), calls.append(executor)),
                                [neurons.uid])
    executor.start(lambda step: step < 6)
    assert len(calls) >= 4, calls
""",
    "input generator": """
    executor = bf.ModelExecutor(model, backend,
                                {line: lambda step: [0] if executor.get_backend() else []})
    executor.start(lambda step: step < 5)
""",
    "observer that stops, run without a predicate": """
    executor = bf.ModelExecutor(model, backend, {line: lambda step: [0, 1]})
    executor.add_spike_observer(lambda messages: executor.stop(), [neurons.uid])
    executor.start()
""",
    "run predicate and impact observer": """
    executor = bf.ModelExecutor(model, backend, {line: lambda step: [0, 1]})
    executor.add_impact_observer(lambda messages: executor, [neurons.uid])
    executor.start(lambda step: executor.get_backend() is not None and step < 5)
""",
}


@pytest.mark.parametrize("plugin, models", [("cpu", 20), ("zorbi", 3)])
@pytest.mark.parametrize("cycle", list(CYCLES))
def test_an_executor_in_a_cycle_is_freed_with_its_backend(fresh_python, plugin_path, tmp_path,
                                                          plugin, models, cycle):
    fresh_python(SETUP.format(path=plugin_path(plugin), tmp=str(tmp_path)) + f"""
def once():
    model, neurons, line, out = model_with_a_line()
    backend = core.BackendLoader().load(PLUGIN)
{CYCLES[cycle]}
    return weakref.ref(executor), str(backend.uid)

for _ in range({models}):
    executor, backend = once()
    gc.collect()
    assert executor() is None, "the executor was not freed"
    assert unloaded(backend), "the backend was not destroyed"
""")


# Framework objects made from Python whose callable refers to the object itself.
SELF_CYCLES = [
    "owner = bf.InputChannel(core.UID(), bus.create_endpoint(), lambda step: [len([owner])])",
    "owner = bf.SpikeMessageObserver(bus.create_endpoint(), lambda m: owner, core.UID())",
    "owner = bf.ImpactMessageObserver(bus.create_endpoint(), lambda m: owner, core.UID())",
    "owner = bf.make_model_loader(backend, {core.UID(): lambda step: [len([owner])]})",
]


@pytest.mark.parametrize("make", SELF_CYCLES)
def test_a_python_made_object_in_a_cycle_is_freed(fresh_python, plugin_path, tmp_path, make):
    fresh_python(SETUP.format(path=plugin_path("cpu"), tmp=str(tmp_path)) + f"""
def once():
    backend = core.BackendLoader().load(PLUGIN)
    bus = backend.message_bus
    {make}
    if isinstance(owner, bf.InputChannel):
        assert owner.send(0)
    return weakref.ref(owner), str(backend.uid)

for _ in range(5):
    owner, backend = once()
    gc.collect()
    assert owner() is None, "the object was not freed"
    assert unloaded(backend), "the backend was not destroyed"
""")


def test_what_still_refers_to_an_executor_keeps_its_cycle(fresh_python, plugin_path, tmp_path):
    # An output channel taken from the executor keeps it, and the callables it calls, alive.
    fresh_python(SETUP.format(path=plugin_path("cpu"), tmp=str(tmp_path)) + """
model, neurons, line, out = model_with_a_line()
backend = core.BackendLoader().load(PLUGIN)
seen = []
executor = bf.ModelExecutor(model, backend, {line: lambda step: [0, 1]})
executor.add_spike_observer(lambda messages: seen.append(executor), [neurons.uid])
channel = executor.get_output_channel(out)
uid = str(backend.uid)
del executor, backend
gc.collect()
assert not unloaded(uid)
channel.update()
assert len(channel.read_some_from_buffer(0, 100)) == 0
del channel
gc.collect()
assert unloaded(uid)
""")


@pytest.mark.skipif(SANITIZER_ALLOCATOR,
                    reason="a sanitizer's allocator holds freed memory back")
def test_flat_memory_over_models_on_the_zorbi_plugin(fresh_python, plugin_path, tmp_path):
    # A placed network of the Zorbi plug-in holds tens of megabytes; none may stay behind.
    fresh_python(SETUP.format(path=plugin_path("zorbi"), tmp=str(tmp_path)) + """
def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")

def once():
    model, neurons, line, out = model_with_a_line()
    backend = core.BackendLoader().load(PLUGIN)
    executor = bf.ModelExecutor(model, backend, {line: lambda step: [0, 1]})
    executor.add_spike_observer(lambda messages: executor, [neurons.uid])
    executor.start(lambda step: step < 5)

once()
gc.collect()
before = resident_bytes()
for _ in range(4):
    once()
    gc.collect()
grown = resident_bytes() - before
assert grown < 20_000_000, grown
""")
