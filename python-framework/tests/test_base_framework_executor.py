import gc
import uuid

import pytest

import _ryn_python_framework_base_framework as bf
import _ryn_python_framework_core as core
import _ryn_python_framework_neuron_traits as nt
import _ryn_python_framework_synapse_traits as st

from conftest import SANITIZER_ALLOCATOR

CLASS_DOCS = [
    (bf.ModelExecutor, "The ModelExecutor class is a definition of an executor that runs the "
                       "uploaded model on the specified backend."),
    (bf.ModelLoader, "The ModelLoader class is a definition of a loader that uploads the model to "
                     "the specified backend."),
    (bf.InputChannel, "The InputChannel class is a definition of an input channel."),
    (bf.OutputChannel, "The OutputChannel class is a definition of an output channel."),
    (bf.SpikeMessageObserver, "The SpikeMessageObserver class is a definition of an observer that "
                              "receives spike messages and processes them."),
    (bf.ImpactMessageObserver, "The ImpactMessageObserver class is a definition of an observer "
                               "that receives synaptic impact messages and processes them."),
]
METHOD_DOCS = [
    (bf.ModelExecutor, "__init__", "Construct model executor."),
    (bf.ModelExecutor, "start", "Start model execution."),
    (bf.ModelExecutor, "start", "Start model execution with a predicate."),
    (bf.ModelExecutor, "stop", "Stop model execution."),
    (bf.ModelExecutor, "add_spike_observer", "Add spike observer to model executor."),
    (bf.ModelExecutor, "add_impact_observer", "Add impact message observer to model executor."),
    (bf.ModelExecutor, "start_learning", "Unlock synapse weights."),
    (bf.ModelExecutor, "stop_learning", "Lock synapse weights."),
    (bf.ModelExecutor, "get_backend", "Get reference of backend object."),
    (bf.ModelExecutor, "get_output_channel", "Get output channel reference."),
    (bf.ModelLoader, "load", "Write model to backend."),
    (bf.ModelLoader, "get_inputs", "Get input channels."),
    (bf.ModelLoader, "get_outputs", "Get output channels."),
    (bf.ModelLoader, "get_input_channel", "Get input channel reference."),
    (bf.ModelLoader, "get_output_channel", "Get output channel reference."),
    (bf.InputChannel, "__init__", "Initialize the input channel attributes."),
    (bf.InputChannel, "get_uid", "Get input channel UID."),
    (bf.InputChannel, "send", "Read data from input stream, form a spike message and send it to "
                              "an endpoint."),
    (bf.OutputChannel, "get_uid", "Get output channel UID."),
    (bf.OutputChannel, "update", "Unload spike messages from the endpoint into the message "
                                 "buffer."),
    (bf.OutputChannel, "read_some_from_buffer", "Read a specified interval of messages from "
                                                "sorted internal message buffer."),
    (bf.OutputChannel, "__init__", "Initialize output channel attributes."),
    (bf.OutputChannel, "drop_messages_before", "Release the buffered messages sent before the "
                                               "given step. Messages still in the endpoint are "
                                               "not released: call update() first."),
    (bf.SpikeMessageObserver, "__init__", "Create an observer to process spike messages."),
    (bf.SpikeMessageObserver, "get_uid", "Get observer UID."),
    (bf.SpikeMessageObserver, "subscribe", "Subscribe to spike messages from a list of entities."),
    (bf.ImpactMessageObserver, "__init__", "Create an observer to process synaptic impact "
                                           "messages."),
    (bf.ImpactMessageObserver, "get_uid", "Get observer UID."),
    (bf.ImpactMessageObserver, "subscribe", "Subscribe to synaptic impact messages from a list of "
                                            "entities."),
]


class Relay:
    """A one-population network whose neurons fire at the step after each input spike: input
    channel -> delta projection -> ZorbiLIF population -> output channel."""

    def __init__(self, size=3):
        self.population = core.ZorbiLIFPopulation(lambda i: nt.ZorbiLIFNeuronParameters(), size)
        self.projection = core.DeltaSynapseProjection(
            core.UID(False), self.population.uid,
            lambda i: (st.DeltaSynapseParameters(1.0, 1, st.OutputType.EXCITATORY), i, i), size)
        network = bf.Network()
        network.add_population(self.population)
        network.add_projection(self.projection)
        self.model = bf.Model(network)
        self.input, self.output = core.UID(), core.UID()
        self.model.add_input_channel(self.input, self.projection.uid)
        self.model.add_output_channel(self.output, self.population.uid)


class Steps:
    """A callable that records its arguments and answers from a function of them."""

    def __init__(self, answer):
        self.answer, self.calls = answer, []

    def __call__(self, argument):
        self.calls.append(argument)
        return self.answer(argument)


def spikes(messages):
    return [(m.header.send_time, list(m.neuron_indexes)) for m in messages]


@pytest.mark.parametrize("cls, doc", CLASS_DOCS)
def test_class_docstrings(cls, doc):
    assert cls.__doc__ == doc


@pytest.mark.parametrize("cls, name, doc", METHOD_DOCS)
def test_method_docstrings(cls, name, doc):
    assert doc in getattr(cls, name).__doc__


def test_executor_runs_generators_predicate_and_observers(cpu_backend):
    relay = Relay()
    generator = Steps(lambda step: [step % 3, step % 3] if step != 1 else [])
    executor = bf.ModelExecutor(relay.model, cpu_backend, {relay.input: generator})
    observed = []
    executor.add_spike_observer(lambda messages: observed.extend(spikes(messages)),
                                [relay.population.uid])
    predicate = Steps(lambda step: step < 4)
    executor.start(predicate)
    assert predicate.calls == [0, 1, 2, 3, 4] and generator.calls == [0, 1, 2, 3]
    assert executor.get_backend() is cpu_backend and cpu_backend.get_step() == 4
    assert observed == [(1, [0]), (3, [2]), (4, [0])]
    output = executor.get_output_channel(relay.output)
    output.update()
    assert spikes(output.read_some_from_buffer(0, 10)) == observed
    assert spikes(output.read_some_from_buffer(3, 3)) == [(3, [2])]
    assert output.read_some_from_buffer(2, 2) == []
    assert output.get_uid() == relay.output


def test_first_of_two_equal_keys_wins(cpu_backend):
    relay = Relay()
    used = []
    executor = bf.ModelExecutor(relay.model, cpu_backend, {
        uuid.UUID(str(relay.input)): lambda step: used.append("first") or [],
        relay.input: lambda step: used.append("second") or [],
    })
    executor.start(lambda step: step < 1)
    assert used == ["first"]


@pytest.mark.parametrize("answer, steps", [
    (lambda step: None, [0]),
    (lambda step: int(step < 2), [0, 1, 2]),
])
def test_predicate_results_count_by_their_truth(cpu_backend, answer, steps):
    relay = Relay()
    executor = bf.ModelExecutor(relay.model, cpu_backend, {relay.input: lambda step: []})
    predicate = Steps(answer)
    executor.start(predicate)
    assert predicate.calls == steps


def test_stop_from_an_observer_ends_an_unbounded_start(cpu_backend):
    relay = Relay()
    executor = bf.ModelExecutor(relay.model, cpu_backend, {relay.input: lambda step: [0]})
    executor.add_spike_observer(lambda messages: executor.stop(), [relay.population.uid])
    executor.start()
    assert 1 <= cpu_backend.get_step() <= 3


@pytest.mark.parametrize("generator, predicate, error", [
    (lambda step: (0,), lambda step: step < 3, TypeError),
    (lambda step: [-1], lambda step: step < 3, (TypeError, OverflowError)),
    (lambda step: [0], lambda step: 1 / 0, ZeroDivisionError),
    (lambda step: {}["missing"], lambda step: step < 3, KeyError),
    (lambda step: [0], "not callable", AttributeError),
])
def test_callback_failures_end_the_run(cpu_backend, generator, predicate, error):
    relay = Relay()
    executor = bf.ModelExecutor(relay.model, cpu_backend, {relay.input: generator})
    with pytest.raises(error):
        executor.start(predicate)
    assert not cpu_backend.running


@pytest.mark.parametrize("index", [2**40, 2**32, -1])
def test_input_indexes_out_of_range_are_named_with_the_step(cpu_backend, index):
    relay = Relay()
    executor = bf.ModelExecutor(relay.model, cpu_backend,
                                {relay.input: lambda step: [0] if step < 2 else [index]})
    with pytest.raises(OverflowError,
                       match=f"input generator gave neuron index {index} for step 2, outside "
                             f"0..4294967295"):
        executor.start(lambda step: step < 3)


@pytest.mark.parametrize("input_map, error", [
    ({"not a uid": lambda step: []}, TypeError),
    (None, TypeError),
])
def test_executor_construction_refuses(cpu_backend, input_map, error):
    with pytest.raises(error):
        bf.ModelExecutor(Relay().model, cpu_backend, input_map)


def test_generator_without_call_is_refused(cpu_backend):
    relay = Relay()
    with pytest.raises(AttributeError):
        bf.ModelExecutor(relay.model, cpu_backend, {relay.input: 5})
    with pytest.raises(TypeError):
        bf.ModelExecutor(relay.model, None, {})


def test_output_channel_outlives_the_executor_name(cpu_backend):
    relay = Relay()
    executor = bf.ModelExecutor(relay.model, cpu_backend, {relay.input: lambda step: [1]})
    executor.start(lambda step: step < 2)
    output = executor.get_output_channel(relay.output)
    with pytest.raises(IndexError):
        executor.get_output_channel(core.UID())
    del executor
    gc.collect()
    output.update()
    assert spikes(output.read_some_from_buffer(0, 10)) == [(1, [1]), (2, [1])]


def test_learning_switches_reach_the_backend(cpu_backend):
    relay = Relay()
    executor = bf.ModelExecutor(relay.model, cpu_backend, {relay.input: lambda step: []})
    executor.start_learning()
    executor.stop_learning()
    assert executor.get_backend() is cpu_backend


def test_model_loader(cpu_backend):
    relay = Relay()
    loader = bf.make_model_loader(cpu_backend, {relay.input: lambda step: [0]})
    loader.load(relay.model)
    assert relay.model.network.populations_count == 0
    channel = loader.get_input_channel(relay.input)
    del loader
    gc.collect()
    assert channel.get_uid() == relay.input and channel.send(0) is True
    with pytest.raises(TypeError):
        bf.make_model_loader(cpu_backend, {relay.input: lambda step: []}).get_inputs()


def test_channels_and_observers_from_python(cpu_backend):
    bus = cpu_backend.message_bus
    channel_uid, observer_uid = core.UID(), core.UID()
    sent = Steps(lambda step: [step, 7] if step else [])
    input_channel = bf.InputChannel(channel_uid, bus.create_endpoint(), sent)
    output_endpoint = bus.create_endpoint()
    output_endpoint.subscribe(core.SpikeMessage, core.UID(), [channel_uid])
    output_channel = bf.OutputChannel(core.UID(), output_endpoint)
    observed = []
    observer = bf.SpikeMessageObserver(bus.create_endpoint(),
                                       lambda messages: observed.append(messages), observer_uid)
    observer.subscribe([channel_uid])
    assert observer.get_uid() == observer_uid and input_channel.get_uid() == channel_uid
    assert [input_channel.send(step) for step in (0, 5)] == [False, True]
    assert sent.calls == [0, 5]
    bus.route_messages()
    assert output_channel.update() is not None
    impact_observer = bf.ImpactMessageObserver(bus.create_endpoint(), print, core.UID())
    impact_observer.subscribe((channel_uid,))
    with pytest.raises(TypeError):
        observer.subscribe([channel_uid, 1])


def test_endpoints_move_into_channels_once(cpu_backend):
    bus = cpu_backend.message_bus
    endpoint = bus.create_endpoint()
    with pytest.raises(AttributeError):
        bf.InputChannel(core.UID(), endpoint, 5)
    assert endpoint.receive_all_messages() == 0
    bf.OutputChannel(core.UID(), endpoint)
    # The Python object refuses every use of the endpoint that a channel owns now.
    with pytest.raises(RuntimeError, match="moved into a channel or an observer"):
        bf.SpikeMessageObserver(endpoint, print, core.UID())
    with pytest.raises(RuntimeError, match="moved into a channel or an observer"):
        endpoint.receive_all_messages()
    with pytest.raises(TypeError, match="backend"):
        bf.OutputChannel(core.UID(), cpu_backend.message_endpoint)
    assert cpu_backend.message_endpoint.receive_all_messages() == 0


@pytest.mark.skipif(SANITIZER_ALLOCATOR,
                    reason="a sanitizer's allocator holds freed memory back")
@pytest.mark.parametrize("plugin", ["cpu", "zorbi"])
def test_a_long_observed_run_that_drops_what_its_channel_read_stays_flat(fresh_python,
                                                                         plugin_path, plugin):
    # An observed population needs an output channel, which keeps every message until the run
    # drops it: four neurons fire at every step after the first.
    fresh_python(f"""
import os
import _ryn_python_framework_neuron_traits as nt
import _ryn_python_framework_synapse_traits as st
import _ryn_python_framework_core as core
import _ryn_python_framework_base_framework as bf

os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
STEPS, EVERY = 100_000, 1_000
neurons = core.ZorbiLIFPopulation(lambda i: nt.ZorbiLIFNeuronParameters(), 4)
feed = core.DeltaSynapseProjection(core.UID(False), neurons.uid, lambda i: (
    st.DeltaSynapseParameters(1, 1, st.OutputType.EXCITATORY), i, i), 4)
network = bf.Network()
network.add_population(neurons)
network.add_projection(feed)
model = bf.Model(network)
line, out = core.UID(), core.UID()
model.add_input_channel(line, feed.uid)
model.add_output_channel(out, neurons.uid)
backend = core.BackendLoader().load({plugin_path(plugin)!r})
executor = bf.ModelExecutor(model, backend, {{line: lambda step: [0, 1, 2, 3]}})
channel = executor.get_output_channel(out)
next_spike = [1]

def observe(messages):
    for message in messages:
        assert (message.header.send_time, len(message.neuron_indexes)) == (next_spike[0], 4)
        next_spike[0] += 1

executor.add_spike_observer(observe, [neurons.uid])

def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")

resident, buffered = [], []

def predicate(step):
    if step and step % EVERY == 0:
        channel.update()
        buffered.append(len(channel.read_some_from_buffer(0, step - 1)))
        channel.drop_messages_before(step)
        if step == STEPS // 10:
            resident.append(resident_bytes())
    return step < STEPS

executor.start(predicate)
resident.append(resident_bytes())
# Every step from 1 on fired once: the first window holds steps 1..999, each later one 1,000.
assert buffered == [EVERY - 1] + [EVERY] * (STEPS // EVERY - 1), buffered
assert next_spike[0] == STEPS + 1, next_spike
assert resident[1] - resident[0] < 2_000_000, resident
""")
