import uuid

import pytest

import _ryn_python_framework_base_framework as bf
import _ryn_python_framework_core as core
import _ryn_python_framework_neuron_traits as nt
import _ryn_python_framework_synapse_traits as st

NETWORK_DOCS = [
    ("add_projection", "Add a projection to the network."),
    ("add_population", "Add a population to the network."),
    ("get_population", "Get a population with the given UID from the network."),
    ("get_projection", "Get a projection with the given UID from the network."),
    ("remove_population", "Remove a population with the given UID from the network."),
    ("remove_projection", "Remove a projection with the given UID from the network."),
    ("get_uid", "Get network UID."),
    ("populations_range", "Get populations range."),
    ("projections_range", "Get projections range."),
]
MODEL_DOCS = [
    ("__init__", "Initialize model attributes."),
    ("add_input_channel", "Add an input channel to the network."),
    ("add_output_channel", "Add an output channel to the network."),
    ("get_uid", "Get model UID."),
]
PROPERTY_DOCS = [
    (bf.Network, "populations_count", "Count populations in the network."),
    (bf.Network, "projections_count", "Count projections in the network."),
    (bf.Model, "network", "Network associated with model."),
    (bf.Model, "input_channels", "Return all input channels UIDs."),
    (bf.Model, "output_channels", "Return all output channels UIDs."),
]
# One population of each class with a record class, made by the generator given.
POPULATIONS = [
    (core.DUDAVENeuronPopulation, nt.DUDAVENeuronParameters),
    (core.SynapticResourceSTDPDUDAVENeuronPopulation, nt.SynapticResourceSTDPDUDAVENeuronParameters),
    (core.ZorbiLIFPopulation, nt.ZorbiLIFNeuronParameters),
]
PROJECTIONS = [
    (core.DeltaSynapseProjection, st.DeltaSynapseParameters),
    (core.SynapticResourceSTDPDeltaSynapseProjection, st.SynapticResourceSTDPDeltaSynapseParameters),
]


def population(count=2):
    return core.ZorbiLIFPopulation(lambda i: nt.ZorbiLIFNeuronParameters(), count)


def projection(pre, post, count=2):
    return core.DeltaSynapseProjection(pre, post, lambda i: (st.DeltaSynapseParameters(), i, i),
                                       count)


def test_docstrings():
    assert bf.__doc__ is None
    assert bf.Network.__doc__ == ("The Network class is a definition of a neural network that "
                                  "contains populations and projections.")
    assert bf.Model.__doc__ == "The Model class is a definition of a model."
    for cls, docs in ((bf.Network, NETWORK_DOCS), (bf.Model, MODEL_DOCS)):
        for name, doc in docs:
            assert doc in getattr(cls, name).__doc__, name
    for cls, name, doc in PROPERTY_DOCS:
        assert vars(cls)[name].__doc__ == doc
    assert "Save network to disk." in bf.save_network.__doc__
    assert "Load network from disk." in bf.load_network.__doc__


def test_network_identity():
    uid = core.UID()
    assert bf.Network().get_uid() != bf.Network().get_uid()
    assert bf.Network(uid).get_uid() == uid
    assert bf.Network(uuid.UUID(str(uid))).get_uid() == uid
    with pytest.raises(TypeError):
        bf.Network(3)


@pytest.mark.parametrize("population_class, record_class", POPULATIONS)
def test_populations_are_copied_in_and_out(population_class, record_class):
    network = bf.Network()
    added = population_class(lambda i: record_class(), 3)
    network.add_population(added)
    added.add_neurons(lambda i: record_class(), 2)
    added.remove_neuron(0)
    stored = network.get_population(added.uid)
    assert type(stored) is population_class and stored.uid == added.uid and len(stored) == 3
    stored.remove_neuron(0)
    assert len(network.get_population(added.uid)) == 3
    assert [len(p) for p in network.populations_range()] == [3]


@pytest.mark.parametrize("projection_class, record_class", PROJECTIONS)
def test_projections_are_copied_in_and_out(projection_class, record_class):
    network = bf.Network()
    added = projection_class(core.UID(), core.UID(), lambda i: (record_class(), i, 0), 2)
    network.add_projection(added)
    added.add_synapses(lambda i: (record_class(), 9, 9), 1)
    stored = network.get_projection(added.uid)
    assert type(stored) is projection_class and len(stored) == 2
    assert [len(p) for p in network.projections_range()] == [2]


def test_counts_ranges_and_removal():
    network = bf.Network()
    assert list(network.populations_range()) == [] and list(network.projections_range()) == []
    first, second = population(), population()
    for entity in (first, second):
        network.add_population(entity)
    network.add_projection(projection(first.uid, second.uid))
    assert (network.populations_count, network.projections_count) == (2, 1)
    assert [p.uid for p in network.populations_range()] == [first.uid, second.uid]
    network.remove_population(first.uid)
    assert [p.uid for p in network.populations_range()] == [second.uid]
    with pytest.raises(IndexError):
        network.remove_population(first.uid)
    with pytest.raises(IndexError):
        network.get_projection(core.UID())
    with pytest.raises(TypeError):
        network.add_population(projection(first.uid, second.uid))
    with pytest.raises(AttributeError):
        network.populations_count = 3


def test_range_survives_changes_while_it_runs():
    network = bf.Network()
    network.add_population(population())
    entities = network.populations_range()
    for _ in range(5):
        network.add_population(population())
    assert len(list(entities)) == 6
    entities = network.populations_range()
    next(entities)
    for entity in list(network.populations_range()):
        network.remove_population(entity.uid)
    assert list(entities) == []


def test_model_takes_the_network_by_move():
    network = bf.Network()
    network.add_population(population())
    network.get_uid()
    model = bf.Model(network)
    assert (network.populations_count, network.projections_count) == (0, 0)
    assert model.network.get_uid() == network.get_uid()
    assert model.network.populations_count == 1
    assert model.get_uid() not in (network.get_uid(), bf.Model(bf.Network()).get_uid())
    with pytest.raises(TypeError):
        bf.Model()


def test_model_network_is_a_view_that_keeps_the_model():
    model = bf.Model(bf.Network())
    view = model.network
    del model
    view.add_population(population())
    assert view.populations_count == 1

    model = bf.Model(bf.Network())
    model.network.add_population(population())
    assert model.network.populations_count == 1


def test_assigning_a_network_to_a_model():
    model = bf.Model(bf.Network())
    replacement = bf.Network()
    replacement.add_population(population())
    model.network = replacement
    assert replacement.populations_count == 0
    assert model.network.get_uid() == replacement.get_uid()
    assert model.network.populations_count == 1
    model.network = model.network
    assert model.network.populations_count == 1


def test_channel_bindings_are_lists_of_pairs():
    model = bf.Model(bf.Network())
    channel, first, second = core.UID(), core.UID(), core.UID()
    model.add_input_channel(channel, first)
    model.add_input_channel(channel, second)
    model.add_output_channel(uuid.UUID(str(channel)), first)
    assert sorted((str(c), str(e)) for c, e in model.input_channels) == sorted(
        [(str(channel), str(first)), (str(channel), str(second))])
    assert [(c, e) for c, e in model.output_channels] == [(channel, first)]
    with pytest.raises(AttributeError):
        model.input_channels = []


def test_network_files_round_trip(tmp_path):
    network = bf.Network()
    first, second = population(3), population(1)
    network.add_population(first)
    network.add_population(second)
    network.add_projection(projection(first.uid, second.uid))
    bf.save_network(network, str(tmp_path / "net"))
    loaded = bf.load_network(str(tmp_path / "net"))
    assert loaded.get_uid() == network.get_uid()
    assert [(p.uid, len(p)) for p in loaded.populations_range()] == [(first.uid, 3),
                                                                      (second.uid, 1)]
    assert [len(p) for p in loaded.projections_range()] == [2]
    with pytest.raises(RuntimeError):
        bf.load_network(str(tmp_path / "missing"))
