import gc
import uuid
import weakref

import pytest

import _ryn_python_framework_core as core
import _ryn_python_framework_neuron_traits as nt

from conftest import SANITIZER_ALLOCATOR

# (population class, record class of its generator's results)
POPULATIONS = [
    (core.DUDAVENeuronPopulation, nt.DUDAVENeuronParameters),
    (core.SynapticResourceSTDPDUDAVENeuronPopulation, nt.SynapticResourceSTDPDUDAVENeuronParameters),
    (core.ZorbiLIFPopulation, nt.ZorbiLIFNeuronParameters),
]
RESOURCE_POPULATION = core.SynapticResourceSTDPDUDAVENeuronPopulation
RESOURCE = nt.SynapticResourceSTDPDUDAVENeuronParameters

METHOD_DOCS = [
    ("__init__", "Construct a population by running a neuron generator."),
    ("add_neurons", "Add neurons to the population."),
    ("remove_neurons", "Remove neurons with given indexes from the population."),
    ("remove_neuron", "Remove a specific neuron from the population."),
    ("__iter__", "Get an iterator of the population."),
    ("__len__", "Count number of neurons in the population."),
    ("__getitem__", "Get parameter values of a neuron with the given index."),
]


class Recorder:
    """A generator that records its calls and answers records (None at the `skip` indexes)."""

    def __init__(self, record_class, skip=(), fail_at=None):
        self.record_class, self.skip, self.fail_at, self.calls = record_class, skip, fail_at, []

    def __call__(self, index):
        self.calls.append(index)
        if index == self.fail_at:
            raise RuntimeError("generator failed")
        return None if index in self.skip else self.record_class()


def resource_population(stabilities):
    """A resource-STDP population whose neurons can be told apart by their stability."""

    def generate(index):
        record = RESOURCE()
        record.stability = stabilities[index]
        return record

    return RESOURCE_POPULATION(generate, len(stabilities))


def stabilities(population):
    return [record.stability for record in population]


@pytest.mark.parametrize("population_class, _", POPULATIONS)
def test_docstrings(population_class, _):
    assert population_class.__doc__ == ("The Population class is a container of neurons of the "
                                        "same model.")
    for name, doc in METHOD_DOCS:
        assert doc in getattr(population_class, name).__doc__, name
    assert vars(population_class)["uid"].__doc__ == "Get population UID."


@pytest.mark.parametrize("population_class, record_class", POPULATIONS)
def test_construction_calls_the_generator_once_per_index(population_class, record_class):
    generator = Recorder(record_class, skip=(1, 3))
    population = population_class(generator, 5)
    assert generator.calls == [0, 1, 2, 3, 4]
    assert len(population) == 3
    assert population.uid and population.uid != population_class(generator, 0).uid
    assert all(type(record) is record_class for record in population)


def test_constructor_with_uid_keeps_it():
    for uid in (core.UID(), uuid.uuid4()):
        population = core.ZorbiLIFPopulation(uid, Recorder(nt.ZorbiLIFNeuronParameters), 1)
        assert population.uid == uid


def test_count_zero_never_calls_the_generator():
    generator = Recorder(nt.DUDAVENeuronParameters)
    assert len(core.DUDAVENeuronPopulation(generator, 0)) == 0
    assert generator.calls == []


def test_add_neurons_restarts_indexes_at_zero():
    population = core.DUDAVENeuronPopulation(Recorder(nt.DUDAVENeuronParameters), 3)
    generator = Recorder(nt.DUDAVENeuronParameters)
    assert population.add_neurons(generator, 2) is None
    assert generator.calls == [0, 1] and len(population) == 5


def test_a_failing_generator_keeps_the_earlier_neurons_in_add_neurons():
    population = core.DUDAVENeuronPopulation(Recorder(nt.DUDAVENeuronParameters), 1)
    with pytest.raises(RuntimeError, match="generator failed"):
        population.add_neurons(Recorder(nt.DUDAVENeuronParameters, fail_at=2), 4)
    assert len(population) == 3
    with pytest.raises(RuntimeError):
        core.DUDAVENeuronPopulation(Recorder(nt.DUDAVENeuronParameters, fail_at=0), 2)


@pytest.mark.parametrize("population_class, result", [
    (core.DUDAVENeuronPopulation, 1),
    (core.DUDAVENeuronPopulation, nt.ZorbiLIFNeuronParameters()),
    (core.DUDAVENeuronPopulation, "record"),
    (core.SynapticResourceSTDPDUDAVENeuronPopulation, nt.DUDAVENeuronParameters()),
    (core.ZorbiLIFPopulation, nt.DUDAVENeuronParameters()),
])
def test_generator_results_of_another_type_are_refused(population_class, result):
    with pytest.raises(TypeError):
        population_class(lambda index: result, 1)


def test_derived_record_gives_its_base_part():
    population = core.DUDAVENeuronPopulation(lambda index: RESOURCE(), 2)
    assert [type(record) for record in population] == [nt.DUDAVENeuronParameters] * 2


@pytest.mark.parametrize("generator", [5, [1, 2], None])
def test_generator_must_be_callable(generator):
    with pytest.raises(TypeError, match="^Passed generator is not callable.$"):
        core.DUDAVENeuronPopulation(generator, 1)
    population = core.DUDAVENeuronPopulation(Recorder(nt.DUDAVENeuronParameters), 2)
    with pytest.raises(TypeError, match="^Passed generator is not callable.$"):
        population.add_neurons(generator, 1)
    assert len(population) == 2


@pytest.mark.parametrize("indexes, remaining", [
    ([0, 2], [1.0, 3.0]),
    ([], [0.0, 1.0, 2.0, 3.0]),
    (range(1, 3), [0.0, 3.0]),
    ((i for i in (3,)), [0.0, 1.0, 2.0]),
    ([2, 0, 2], [1.0, 3.0]),
])
def test_remove_neurons(indexes, remaining):
    population = resource_population([0.0, 1.0, 2.0, 3.0])
    population.remove_neurons(indexes)
    assert stabilities(population) == remaining


@pytest.mark.parametrize("indexes, error", [([0, 4], IndexError), ([-1], OverflowError),
                                            ([0.0], TypeError), (5, AttributeError)])
def test_remove_neurons_refuses_bad_indexes_and_removes_nothing(indexes, error):
    population = resource_population([0.0, 1.0, 2.0, 3.0])
    with pytest.raises(error):
        population.remove_neurons(indexes)
    assert len(population) == 4


def test_remove_neuron():
    population = resource_population([0.0, 1.0, 2.0])
    population.remove_neuron(1)
    assert stabilities(population) == [0.0, 2.0]
    with pytest.raises(IndexError):
        population.remove_neuron(2)
    with pytest.raises(OverflowError):
        population.remove_neuron(-1)
    assert len(population) == 2


def test_element_access_refers_into_the_population():
    population = resource_population([0.0, 1.0])
    population[0].stability = 5.0
    assert population[0].stability == 5.0 and stabilities(population) == [5.0, 1.0]
    for record in population:
        record.stability = 9.0
    assert stabilities(population) == [5.0, 1.0]


def test_element_access_out_of_range():
    population = resource_population([0.0])
    with pytest.raises(IndexError):
        population[1]
    with pytest.raises(OverflowError):
        population[-1]


def test_element_stays_safe_when_neurons_are_added_or_removed():
    population = resource_population([0.0, 1.0])
    last = population[1]
    population.add_neurons(lambda index: RESOURCE(), 1000)
    assert last.stability == 1.0
    population.remove_neurons(range(1, 1002))
    with pytest.raises(TypeError):
        last.stability


def test_iterator_stays_safe_when_neurons_are_added_or_removed():
    population = resource_population([0.0, 1.0, 2.0])
    seen = []
    for record in population:
        seen.append(record.stability)
        if len(seen) == 1:
            population.add_neurons(lambda index: RESOURCE(), 1000)
            population.remove_neurons(range(2, 1003))
    assert seen == [0.0, 1.0]


def test_element_and_iterator_keep_the_population_alive():
    population = resource_population([4.0, 5.0])
    owner = weakref.ref(population)
    element, iterator = population[0], iter(population)
    del population
    gc.collect()
    assert element.stability == 4.0
    assert [record.stability for record in iterator] == [4.0, 5.0]
    del element, iterator
    gc.collect()
    assert owner() is None


def test_calls_through_the_class_with_none_are_refused():
    with pytest.raises(TypeError):
        core.DUDAVENeuronPopulation.__iter__(None)
    with pytest.raises(TypeError):
        core.DUDAVENeuronPopulation.__getitem__(None, 0)
    with pytest.raises(TypeError):
        core.DUDAVENeuronPopulation.__len__(None)


def test_argument_mismatches():
    with pytest.raises(TypeError):
        core.DUDAVENeuronPopulation()
    with pytest.raises(TypeError):
        core.DUDAVENeuronPopulation(lambda index: None, 1.0)
    with pytest.raises(OverflowError):
        core.DUDAVENeuronPopulation(lambda index: None, -1)
    with pytest.raises(AttributeError):
        core.DUDAVENeuronPopulation(lambda index: None, 0).uid = core.UID()


@pytest.mark.parametrize("count, error, text", [
    (2**62, ValueError, "neuron count 4611686018427387904 exceeds the largest population of"),
    pytest.param(2**50, MemoryError, "no memory for a population of 1125899906842624 neurons",
                 marks=pytest.mark.skipif(SANITIZER_ALLOCATOR,
                                          reason="a sanitizer ends the process on an allocation "
                                                 "beyond memory")),
])
def test_neuron_counts_beyond_memory_are_refused_with_their_value(count, error, text):
    with pytest.raises(error, match=text):
        core.DUDAVENeuronPopulation(lambda index: None, count)
    population = core.DUDAVENeuronPopulation(lambda index: None, 0)
    with pytest.raises(error, match=text):
        population.add_neurons(lambda index: None, count)
    assert len(population) == 0
