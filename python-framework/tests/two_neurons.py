"""The smallest model whose run the Zorbi plug-in must place: two neurons joined by one synapse.
A long delay becomes a chain of relay neurons, whose placement takes about a second for every
400,000 steps."""
import _ryn_python_framework_neuron_traits as nt
import _ryn_python_framework_synapse_traits as st
import _ryn_python_framework_core as core
import _ryn_python_framework_base_framework as bf


def model_with_delay(delay):
    """Returns the model, its population, its projection and the UID of its output channel."""
    population = core.ZorbiLIFPopulation(lambda i: nt.ZorbiLIFNeuronParameters(), 2)
    projection = core.DeltaSynapseProjection(
        population.uid, population.uid,
        lambda i: (st.DeltaSynapseParameters(1.0, delay, st.OutputType.EXCITATORY), 0, 1), 1)
    network = bf.Network()
    network.add_population(population)
    network.add_projection(projection)
    model = bf.Model(network)
    out = core.UID()
    model.add_output_channel(out, population.uid)
    return model, population, projection, out
