import gc
import uuid
import weakref

import pytest

import _ryn_python_framework_core as core
import _ryn_python_framework_synapse_traits as st

DELTA = st.DeltaSynapseParameters
PROJECTIONS = [
    (core.DeltaSynapseProjection, DELTA),
    (core.SynapticResourceSTDPDeltaSynapseProjection, st.SynapticResourceSTDPDeltaSynapseParameters),
]
ALL_CLASSES = [core.DeltaSynapseProjection, core.AdditiveSTDPDeltaSynapseProjection,
               core.SynapticResourceSTDPDeltaSynapseProjection]

METHOD_DOCS = [
    ("__init__", "Construct a projection by running a synapse generator a given number of times."),
    ("add_synapses", "Append connections to the existing projection."),
    ("__iter__", "Get an iterator of the projection."),
    ("__len__", "Count number of synapses in the projection."),
    ("__getitem__", "Get parameter values of a synapse with the given index."),
]


class Recorder:
    """A generator that records its calls and answers (record, i, i), or None at `skip`."""

    def __init__(self, record_class, skip=(), fail_at=None):
        self.record_class, self.skip, self.fail_at, self.calls = record_class, skip, fail_at, []

    def __call__(self, index):
        self.calls.append(index)
        if index == self.fail_at:
            raise RuntimeError("generator failed")
        return None if index in self.skip else (self.record_class(), index, index)


def delta_projection(count):
    return core.DeltaSynapseProjection(core.UID(), core.UID(), Recorder(DELTA), count)


@pytest.mark.parametrize("projection_class", ALL_CLASSES)
def test_docstrings(projection_class):
    assert projection_class.__doc__ == ("The Projection class is a definition of similar "
                                        "connections between the neurons of two populations.")
    for name, doc in METHOD_DOCS:
        assert doc in getattr(projection_class, name).__doc__, name
    assert vars(projection_class)["uid"].__doc__ == "Get projection UID."


@pytest.mark.parametrize("projection_class", ALL_CLASSES)
def test_plain_constructors(projection_class):
    pre, post, uid = core.UID(), uuid.uuid4(), core.UID()
    assert len(projection_class(pre, post)) == 0
    assert projection_class(pre, post).uid not in (pre, post)
    assert projection_class(uid, pre, post).uid == uid
    assert projection_class(core.UID(False), post).uid


@pytest.mark.parametrize("projection_class, record_class", PROJECTIONS)
def test_generator_constructors(projection_class, record_class):
    generator = Recorder(record_class, skip=(1, 3))
    projection = projection_class(core.UID(), core.UID(), generator, 5)
    assert generator.calls == [0, 1, 2, 3, 4]
    assert [synapse[1:] for synapse in projection] == [(0, 0), (2, 2), (4, 4)]
    assert all(type(synapse[0]) is record_class for synapse in projection)
    uid = core.UID()
    assert projection_class(uid, core.UID(), core.UID(), generator, 1).uid == uid


def test_zero_iterations_never_call_the_generator():
    generator = Recorder(DELTA)
    assert len(core.DeltaSynapseProjection(core.UID(), core.UID(), generator, 0)) == 0
    assert generator.calls == []


def test_add_synapses_restarts_indexes_at_zero():
    projection = delta_projection(4)
    generator = Recorder(DELTA)
    assert projection.add_synapses(generator, 3) is None
    assert generator.calls == [0, 1, 2] and len(projection) == 7


def test_a_failing_generator_keeps_the_earlier_synapses_in_add_synapses():
    projection = delta_projection(4)
    with pytest.raises(RuntimeError, match="generator failed"):
        projection.add_synapses(Recorder(DELTA, fail_at=1), 3)
    assert len(projection) == 5


@pytest.mark.parametrize("generator", [5, [1, 2], None])
def test_generator_must_be_callable(generator):
    with pytest.raises(TypeError, match="^Passed generator is not callable.$"):
        core.DeltaSynapseProjection(core.UID(), core.UID(), generator, 1)
    projection = delta_projection(2)
    with pytest.raises(TypeError, match="^Passed generator is not callable.$"):
        projection.add_synapses(generator, 1)
    assert len(projection) == 2


def test_element_access_is_a_copy():
    projection = core.SynapticResourceSTDPDeltaSynapseProjection(
        core.UID(), core.UID(), Recorder(st.SynapticResourceSTDPDeltaSynapseParameters), 2)
    first = projection[0]
    assert type(first) is tuple and first[1:] == next(iter(projection))[1:] == (0, 0)
    assert first[0] is not projection[0][0]


def test_element_access_out_of_range():
    projection = delta_projection(2)
    with pytest.raises(IndexError):
        projection[2]
    with pytest.raises(OverflowError):
        projection[-1]


def test_iterator_stays_safe_when_synapses_are_added():
    projection = delta_projection(2)
    seen = []
    for synapse in projection:
        seen.append(synapse[1])
        if len(seen) == 1:
            projection.add_synapses(Recorder(DELTA), 1000)
    assert seen == list(range(2)) + list(range(1000))


def test_iterator_keeps_the_projection_alive():
    projection = delta_projection(3)
    owner = weakref.ref(projection)
    iterator = iter(projection)
    del projection
    gc.collect()
    assert [synapse[1] for synapse in iterator] == [0, 1, 2]
    del iterator
    gc.collect()
    assert owner() is None


def test_additive_projections_stay_empty_from_python():
    projection = core.AdditiveSTDPDeltaSynapseProjection(core.UID(), core.UID(), lambda i: None, 3)
    assert len(projection) == 0
    with pytest.raises(TypeError):
        core.AdditiveSTDPDeltaSynapseProjection(core.UID(), core.UID(),
                                                lambda i: (DELTA(), 0, 0), 1)


def test_argument_mismatches():
    with pytest.raises(TypeError):
        core.DeltaSynapseProjection()
    with pytest.raises(TypeError):
        core.DeltaSynapseProjection(core.UID())
    with pytest.raises(TypeError):
        core.DeltaSynapseProjection(core.UID(), "not a uid")
    with pytest.raises(OverflowError):
        core.DeltaSynapseProjection(core.UID(), core.UID(), Recorder(DELTA), -1)
    with pytest.raises(AttributeError):
        delta_projection(0).uid = core.UID()
    with pytest.raises(TypeError):
        core.DeltaSynapseProjection.__iter__(None)
