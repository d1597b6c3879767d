import uuid

import pytest

import _ryn_python_framework_converter_probe as probe
import _ryn_python_framework_core as core
import _ryn_python_framework_synapse_traits as st

DELTA = st.DeltaSynapseParameters
RESOURCE = st.SynapticResourceSTDPDeltaSynapseParameters


class PythonClass:
    pass


class RaisingSequence:
    """A sequence whose item access fails."""

    def __len__(self):
        return 3

    def __getitem__(self, index):
        raise ValueError("item access failed")


def delta_synapse(item):
    """The synapse a one-call generator returning `item` adds to a delta projection."""
    projection = core.DeltaSynapseProjection(core.UID(), core.UID(), lambda i: item, 1)
    assert len(projection) == 1
    return projection[0]


# Python forms of a synapse that convert, with the neuron indexes they give.
ACCEPTED = [
    ((DELTA(0.5, 2, st.OutputType.DOPAMINE), 3, 4), (3, 4)),
    ([DELTA(0.5, 2, st.OutputType.DOPAMINE), 3, 4], (3, 4)),
    ((DELTA(), True, 0), (1, 0)),
    ((DELTA(), 2**64 - 1, 0), (2**64 - 1, 0)),
    ((RESOURCE(), 0, 7), (0, 7)),
]

# Python forms that do not pass the conversion's check: TypeError, nothing converted.
REFUSED = [
    (DELTA(), 3),
    (DELTA(), 3, 4, 5),
    {DELTA(): 3, 1: 4, 2: 5},
    {1, 2, 3},
    "abc",
    (x for x in (DELTA(), 3, 4)),
    (DELTA(), 1.0, 0),
    (DELTA(), 0, "1"),
    (DELTA(), None, 0),
    (st.SynapticResourceSTDPDeltaSynapseRule(), 0, 0),
    (3, DELTA(), 4),
    5,
]


@pytest.mark.parametrize("item, indexes", ACCEPTED)
def test_sequences_that_convert_to_a_synapse(item, indexes):
    record, pre, post = delta_synapse(item)
    assert type(record) is DELTA
    assert (pre, post) == indexes
    assert (record.weight, record.delay) == (item[0].weight, item[0].delay)


@pytest.mark.parametrize("item", REFUSED)
def test_sequences_that_do_not_convert(item):
    with pytest.raises(TypeError):
        core.DeltaSynapseProjection(core.UID(), core.UID(), lambda i: item, 1)


@pytest.mark.parametrize("item, error", [
    ((DELTA(), -1, 0), OverflowError),
    ((DELTA(), 0, -1), OverflowError),
    ((DELTA(), 2**64, 0), OverflowError),
    (RaisingSequence(), ValueError),
])
def test_errors_while_reading_a_sequence_propagate(item, error):
    with pytest.raises(error):
        core.DeltaSynapseProjection(core.UID(), core.UID(), lambda i: item, 1)


def test_resource_record_does_not_convert_for_another_model():
    with pytest.raises(TypeError):
        core.SynapticResourceSTDPDeltaSynapseProjection(core.UID(), core.UID(),
                                                        lambda i: (DELTA(), 0, 0), 1)


def test_synapse_tuples_round_trip():
    delta = core.DeltaSynapseProjection(
        core.UID(), core.UID(), lambda i: (DELTA(0.25, i + 1, st.OutputType.BLOCKING), i, 2 * i), 3)
    again = core.DeltaSynapseProjection(core.UID(), core.UID(), lambda i: delta[i], 3)
    for first, second in zip(delta, again):
        assert type(first) is tuple and len(first) == 3
        assert first[1:] == second[1:]
        assert ((first[0].weight, first[0].delay, first[0].output_type) ==
                (second[0].weight, second[0].delay, second[0].output_type))
    resource = core.SynapticResourceSTDPDeltaSynapseProjection(
        core.UID(), core.UID(), lambda i: (RESOURCE(), 5, 6), 1)
    copy = core.SynapticResourceSTDPDeltaSynapseProjection(
        core.UID(), core.UID(), lambda i: resource[0], 1)
    assert copy[0][1:] == (5, 6) and copy[0][0].rule.max_weight == 1.0


def test_class_name_of_exported_classes():
    for cls in (core.UID, core.DeltaSynapseProjection, DELTA):
        assert probe.class_name(cls) == cls.__name__


@pytest.mark.parametrize("obj", [core.UID(), DELTA(), int, PythonClass, core, "SpikeMessage",
                                 None])
def test_class_name_refuses_everything_else(obj):
    with pytest.raises(TypeError, match="^Passed object is not a class.$"):
        probe.class_name(obj)


def uid_generator(uids):
    yield from uids


@pytest.mark.parametrize("make", [list, tuple, uid_generator, lambda uids: dict.fromkeys(uids)])
def test_iterables_to_uid_vectors(make):
    uids = [core.UID(), core.UID(False), core.UID()]
    assert probe.uid_list(make(uids)) == uids
    assert probe.uid_list(make([])) == []


def test_standard_uuid_objects_in_an_iterable_convert():
    standard = uuid.uuid4()
    assert probe.uid_list([standard]) == [core.UID(standard)]


def failing_iterator():
    yield core.UID()
    raise KeyError("iteration failed")


class IterReturnsNonIterator:
    def __iter__(self):
        return 5


@pytest.mark.parametrize("iterable, error", [
    ([core.UID(), 5], TypeError),
    (5, AttributeError),
    (failing_iterator(), KeyError),
    (IterReturnsNonIterator(), TypeError),
])
def test_iterables_that_do_not_convert_to_uid_vectors(iterable, error):
    with pytest.raises(error):
        probe.uid_list(iterable)


@pytest.mark.parametrize("iterable, expected", [
    (range(4), [0, 1, 2, 3]),
    ([True, 2**32 - 1], [1, 2**32 - 1]),
])
def test_iterables_to_unsigned_vectors(iterable, expected):
    assert probe.uint32_list(iterable) == expected


@pytest.mark.parametrize("iterable, error", [
    ([1, -1], OverflowError),
    ([2**32], OverflowError),
    ([1.0], TypeError),
    (["1"], TypeError),
])
def test_iterables_that_do_not_convert_to_unsigned_vectors(iterable, error):
    with pytest.raises(error):
        probe.uint32_list(iterable)


def test_uuid_values_are_taken_from_identifiers_and_standard_objects():
    standard = uuid.uuid4()
    for value in (standard, core.UID(standard), core.UID(standard).tag):
        assert probe.uuid_text(value) == str(standard)
    for value in (str(standard), standard.bytes, None):
        with pytest.raises(TypeError):
            probe.uuid_text(value)


def test_text_strings_are_taken_as_paths():
    assert probe.path_text("plugins/libbackend.so") == "plugins/libbackend.so"
    with pytest.raises(TypeError):
        probe.path_text(5)


def test_populations_and_projections_convert_to_their_variants():
    populations = [core.DUDAVENeuronPopulation, core.SynapticResourceSTDPDUDAVENeuronPopulation,
                   core.ZorbiLIFPopulation]
    for index, population_class in enumerate(populations):
        assert probe.population_variant_index(population_class(lambda i: None, 0)) == index
    projections = [core.DeltaSynapseProjection, core.AdditiveSTDPDeltaSynapseProjection,
                   core.SynapticResourceSTDPDeltaSynapseProjection]
    for index, projection_class in enumerate(projections):
        assert probe.projection_variant_index(projection_class(core.UID(), core.UID())) == index
    for refused in (DELTA(), core.UID(), None, [core.DeltaSynapseProjection(core.UID(), core.UID())]):
        with pytest.raises(TypeError):
            probe.population_variant_index(refused)
        with pytest.raises(TypeError):
            probe.projection_variant_index(refused)


def test_populations_and_projections_are_converted_into_aligned_variants():
    populations = [core.DUDAVENeuronPopulation, core.SynapticResourceSTDPDUDAVENeuronPopulation,
                   core.ZorbiLIFPopulation]
    projections = [core.DeltaSynapseProjection, core.AdditiveSTDPDeltaSynapseProjection,
                   core.SynapticResourceSTDPDeltaSynapseProjection]
    # Through several call paths, so that the conversion storage sits at different stack depths.
    for call in (lambda f, x: f(x), lambda f, x: list(map(f, [x]))[0],
                 lambda f, x: next(filter(None, map(lambda y: [f(y)], [x])))[0]):
        for population_class in populations:
            assert call(probe.population_variant_misalignment,
                        population_class(lambda i: None, 0)) == 0
        for projection_class in projections:
            assert call(probe.projection_variant_misalignment,
                        projection_class(core.UID(), core.UID())) == 0
