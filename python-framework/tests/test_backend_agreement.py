"""Both plug-ins, run through the executor in fresh interpreters, refuse the same networks and send
the same populations' spikes."""
import pytest

PLUGINS = ["cpu", "zorbi"]

IMPORTS = """
import _ryn_python_framework_neuron_traits as nt
import _ryn_python_framework_synapse_traits as st
import _ryn_python_framework_core as core
import _ryn_python_framework_base_framework as bf

DELTA = st.DeltaSynapseParameters(1, 1, st.OutputType.EXCITATORY)


def cells(count):
    return core.ZorbiLIFPopulation(lambda i: nt.ZorbiLIFNeuronParameters(), count)
"""


@pytest.mark.parametrize("plugin", PLUGINS)
@pytest.mark.parametrize("role", ["postsynaptic", "presynaptic"])
@pytest.mark.parametrize("through_file", [False, True], ids=["in memory", "network file"])
def test_a_projection_naming_a_population_not_loaded_is_refused_at_start(
        fresh_python, plugin_path, tmp_path, plugin, role, through_file):
    # Through a network file: its edges name a node population that its nodes do not hold.
    fresh_python(IMPORTS + f"""
neurons = cells(2)
missing = core.UID()
feed = core.DeltaSynapseProjection(core.UID(False), neurons.uid, lambda i: (DELTA, i, i), 2)
pre, post = (neurons.uid, missing) if {role!r} == "postsynaptic" else (missing, neurons.uid)
stray = core.DeltaSynapseProjection(pre, post, lambda i: (DELTA, 0, 1), 1)
network = bf.Network()
network.add_population(neurons)
network.add_projection(feed)
network.add_projection(stray)
if {through_file!r}:
    bf.save_network(network, {str(tmp_path)!r})
    network = bf.load_network({str(tmp_path)!r})
    assert network.populations_count == 1 and network.projections_count == 2
model = bf.Model(network)
line, out = core.UID(), core.UID()
model.add_input_channel(line, feed.uid)
model.add_output_channel(out, neurons.uid)
backend = core.BackendLoader().load({plugin_path(plugin)!r})
executor = bf.ModelExecutor(model, backend, {{line: lambda step: [0, 1]}})
try:
    executor.start(lambda step: step < 3)
except ValueError as error:
    expected = f"projection {{stray.uid}} has {role} population {{missing}}, which is not loaded"
    assert str(error) == expected, str(error)
else:
    raise SystemExit("the run started, " + str(backend.get_step()) + " steps")
assert backend.get_step() == 0 and not backend.running
""")


# Input line 0 fires neuron 0 of `hidden` in every step, which fires neuron 1 of `shown` a step
# later; only `shown` is read by an output channel.
HIDDEN_AND_SHOWN = IMPORTS + """
hidden, shown = cells(1), cells(2)
feed = core.DeltaSynapseProjection(core.UID(False), hidden.uid, lambda i: (DELTA, 0, 0), 1)
chain = core.DeltaSynapseProjection(hidden.uid, shown.uid, lambda i: (DELTA, 0, 1), 1)
network = bf.Network()
network.add_population(hidden)
network.add_population(shown)
network.add_projection(feed)
network.add_projection(chain)
model = bf.Model(network)
line, out = core.UID(), core.UID()
model.add_input_channel(line, feed.uid)
model.add_output_channel(out, shown.uid)
backend = core.BackendLoader().load(PLUGIN)
executor = bf.ModelExecutor(model, backend, {line: lambda step: [0]})
"""


@pytest.mark.parametrize("plugin", PLUGINS)
def test_observing_a_population_that_no_output_channel_reads_is_refused(
        fresh_python, plugin_path, plugin):
    fresh_python(f"PLUGIN = {plugin_path(plugin)!r}\n" + HIDDEN_AND_SHOWN + """
for senders in ([hidden.uid], [shown.uid, hidden.uid]):
    try:
        executor.add_spike_observer(lambda messages: None, senders)
    except ValueError as error:
        text = str(error)
        assert str(hidden.uid) in text and "not an output population" in text, text
        assert "add_output_channel" in text, text
    else:
        raise SystemExit(f"observer of {senders} accepted")
# Output populations, input channels and other senders stay observable; so do impact messages.
seen = []
executor.add_spike_observer(lambda messages: seen.extend(
    (str(m.header.sender_uid), m.header.send_time) for m in messages),
    [shown.uid, line, core.UID()])
executor.add_impact_observer(lambda messages: None, [hidden.uid])
executor.start(lambda step: step < 4)
expected = [(str(line), s) for s in range(4)] + [(str(shown.uid), s) for s in (2, 3, 4)]
assert sorted(seen) == sorted(expected), seen
""")


@pytest.mark.parametrize("plugin", PLUGINS)
def test_a_backend_sends_the_spikes_of_output_populations_only(fresh_python, plugin_path, plugin):
    fresh_python(f"PLUGIN = {plugin_path(plugin)!r}\n" + HIDDEN_AND_SHOWN + """
listener, listener_uid = backend.message_bus.create_endpoint(), core.UID()
listener.subscribe(core.SpikeMessage, listener_uid, [hidden.uid, shown.uid])
executor.start(lambda step: step < 4)
listener.receive_all_messages()
heard = sorted((str(m.header.sender_uid), m.header.send_time, list(m.neuron_indexes))
               for m in listener.unload_messages(core.SpikeMessage, listener_uid))
assert heard == [(str(shown.uid), s, [1]) for s in (2, 3, 4)], heard
""")
