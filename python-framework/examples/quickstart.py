import sys

import _ryn_python_framework_neuron_traits as nt  # the two type modules and the core module
import _ryn_python_framework_synapse_traits as st  # come before the base-framework module
import _ryn_python_framework_core as core
import _ryn_python_framework_base_framework as bf

PLUGINS = sys.argv[1] if len(sys.argv) > 1 else "build/bin"
DELTA = st.DeltaSynapseParameters(1, 1, st.OutputType.EXCITATORY)  # weight, delay, type


def run(plugin):  # loading a model empties its network: build a new one for every backend
    neurons = core.ZorbiLIFPopulation(lambda i: nt.ZorbiLIFNeuronParameters(), 4)  # gen, count
    feed = core.DeltaSynapseProjection(  # nil presynaptic UID: an input projection
        core.UID(False), neurons.uid, lambda i: (DELTA, i, i), 2)  # input lines 0, 1 -> 0, 1
    chain = core.DeltaSynapseProjection(  # generator: i -> (record, pre index, post index)
        neurons.uid, neurons.uid, lambda i: (DELTA, i, i + 2), 2)  # neurons 0, 1 -> 2, 3
    network = bf.Network()
    network.add_population(neurons)
    network.add_projection(feed)
    network.add_projection(chain)
    model = bf.Model(network)
    line, out = core.UID(), core.UID()
    model.add_input_channel(line, feed.uid)
    model.add_output_channel(out, neurons.uid)
    backend = core.BackendLoader().load(f"{PLUGINS}/{plugin}")
    inputs = lambda step: [1, 0] if step % 10 == 0 else []  # step -> list of input lines
    executor = bf.ModelExecutor(model, backend, {line: inputs})  # loads the model
    spikes = []
    executor.add_spike_observer(lambda messages: spikes.extend(
        (m.header.send_time, sorted(m.neuron_indexes)) for m in messages), [neurons.uid])
    executor.start(lambda step: step < 100)  # asked before each step; False ends the run
    channel = executor.get_output_channel(out)
    channel.update()  # the output channel buffers the same spike messages
    assert len(channel.read_some_from_buffer(0, 100)) == len(spikes)
    return spikes


for plugin in ("libryn-cpu-single-threaded-backend.so", "libryn-zorbi-backend.so"):
    print(plugin, run(plugin))
