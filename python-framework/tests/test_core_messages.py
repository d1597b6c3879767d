import uuid

import pytest

import _ryn_python_framework_core as core
import _ryn_python_framework_synapse_traits as st

CLASS_DOCS = [
    (core.MessageHeader, "Common header for messages."),
    (core.SpikeData, "List of spike indexes."),
    (core.SpikeMessage, "Structure of the spike message."),
    (core.SynapticImpact, "Structure that contains the synaptic impact value and indexes of "
                          "presynaptic and postsynaptic neurons."),
    (core.SynapticImpactMessage, "Structure of the synaptic impact message."),
]

PROPERTY_DOCS = [
    (core.MessageHeader, "sender_uid", "UID of the object that sent the message."),
    (core.MessageHeader, "send_time", "Index of the network execution step."),
    (core.SpikeMessage, "header", "Message header."),
    (core.SpikeMessage, "neuron_indexes", "Indexes of the recently spiked neurons."),
    (core.SynapticImpact, "connection_index", "Index of the population synapse."),
    (core.SynapticImpact, "impact_value", "Value used to change neuron membrane potential."),
    (core.SynapticImpact, "synapse_type",
     "Synapse type that might define the value role inside the neuron function."),
    (core.SynapticImpact, "presynaptic_neuron_index",
     "Index of the presynaptic neuron connected to the synapse."),
    (core.SynapticImpact, "postsynaptic_neuron_index",
     "Index of the postsynaptic neuron connected to the synapse."),
    (core.SynapticImpactMessage, "header", "Message header."),
    (core.SynapticImpactMessage, "presynaptic_population_uid",
     "UID of the population that sends spikes to the projection."),
    (core.SynapticImpactMessage, "postsynaptic_population_uid",
     "UID of the population that receives impacts from the projection."),
    (core.SynapticImpactMessage, "impacts", "Impact values."),
    (core.SynapticImpactMessage, "is_forcing",
     "Boolean value that defines whether the signal is from a projection without plasticity."),
]


def spike(sender, time, indexes):
    return core.SpikeMessage((sender, time), indexes)


@pytest.mark.parametrize("cls, doc", CLASS_DOCS)
def test_class_docstrings(cls, doc):
    assert cls.__doc__ == doc


@pytest.mark.parametrize("cls, name, doc", PROPERTY_DOCS)
def test_property_docstrings(cls, name, doc):
    assert vars(cls)[name].__doc__ == doc


def test_spike_message_constructor_docstring():
    assert "Constract a spike message." in core.SpikeMessage.__init__.__doc__


def test_header_defaults_and_text():
    first, second = core.MessageHeader(), core.MessageHeader()
    assert first.sender_uid and first.sender_uid != second.sender_uid
    assert first.send_time == 0
    first.send_time = 2**64 - 1
    assert str(first) == f"{first.sender_uid.__str__()} {2**64 - 1}"


@pytest.mark.parametrize("sender", [core.UID(), uuid.uuid4()])
def test_spike_message_from_header_tuple_and_index_list(sender):
    message = spike(sender, 5, [3, 1, 3])
    assert message.header.sender_uid == sender
    assert message.header.send_time == 5
    assert list(message.neuron_indexes) == [3, 1, 3]
    assert str(message) == f" {str(sender)} 5 3 3 1 3"
    empty = spike(sender, 5, [])
    assert len(empty.neuron_indexes) == 0 and str(empty).endswith(" 5 0")


def test_default_spike_message():
    message = core.SpikeMessage()
    assert message.header.sender_uid and message.header.send_time == 0
    assert len(message.neuron_indexes) == 0


@pytest.mark.parametrize("args, error", [
    (((core.UID(),), [1]), IndexError),
    (((1, 5), [1]), TypeError),
    (((core.UID(), -1), [1]), (TypeError, OverflowError)),
    (((core.UID(), 1.5), [1]), TypeError),
    (((core.UID(), 5), [2**32]), (TypeError, OverflowError)),
    (((core.UID(), 5), [-1]), (TypeError, OverflowError)),
    (((core.UID(), 5), ["1"]), TypeError),
    (([core.UID(), 5], [1]), TypeError),
    (((core.UID(), 5), (1,)), TypeError),
])
def test_spike_message_constructor_refuses(args, error):
    with pytest.raises(error):
        core.SpikeMessage(*args)


def test_class_fields_refer_into_their_message():
    message = spike(core.UID(), 5, [1])
    header, indexes = message.header, message.neuron_indexes
    del message
    header.send_time = 9
    indexes.append(7)
    assert header.send_time == 9 and list(indexes) == [1, 7]

    message = spike(core.UID(), 5, [1])
    message.header.send_time = 6
    message.neuron_indexes.append(7)
    message.neuron_indexes.extend([8, 9])
    message.header.sender_uid = core.UID(False)
    assert message.header.send_time == 6 and list(message.neuron_indexes) == [1, 7, 8, 9]
    assert not message.header.sender_uid


def test_field_writes_copy_and_refuse_other_types():
    message, header = core.SpikeMessage(), core.MessageHeader()
    message.header = header
    header.send_time = 4
    assert message.header.send_time == 0
    assert message.header.sender_uid == header.sender_uid
    for name, value in (("neuron_indexes", [1, 2]), ("header", 3)):
        with pytest.raises(TypeError):
            setattr(message, name, value)
    with pytest.raises((TypeError, OverflowError)):
        message.header.send_time = -1


def test_spike_data_is_a_list_of_plain_ints():
    data = core.SpikeData()
    data.extend([5, 6, 7])
    data.append(8)
    assert len(data) == 4 and data[-1] == 8 and type(data[0]) is int
    assert list(data[1:3]) == [6, 7] and 6 in data and 9 not in data
    data[0] = 1
    del data[1]
    assert list(data) == [1, 7, 8]


def test_synaptic_impact_defaults_and_fields():
    impact = core.SynapticImpact()
    assert impact.synapse_type == st.OutputType.EXCITATORY
    assert (impact.connection_index, impact.impact_value, impact.presynaptic_neuron_index,
            impact.postsynaptic_neuron_index) == (0, 0.0, 0, 0)
    impact.synapse_type = st.OutputType.DOPAMINE
    impact.impact_value = 0.25
    impact.connection_index = 2**64 - 1
    assert impact.synapse_type == st.OutputType.DOPAMINE
    assert impact.impact_value == 0.25 and impact.connection_index == 2**64 - 1
    with pytest.raises(TypeError):
        impact.synapse_type = 3


def test_synaptic_impact_message_defaults_and_impacts():
    message = core.SynapticImpactMessage()
    assert message.header.send_time == 0 and not message.is_forcing
    uids = {message.header.sender_uid, message.presynaptic_population_uid,
            message.postsynaptic_population_uid}
    assert len(uids) == 3 and all(uids)
    assert len(message.impacts) == 0
    impact = core.SynapticImpact()
    impact.connection_index = 4
    message.impacts.append(impact)
    impact.connection_index = 5
    assert [i.connection_index for i in message.impacts] == [4]
    message.impacts[0].impact_value = 1.5
    assert message.impacts[0].impact_value == 1.5
    message.presynaptic_population_uid = core.UID(False)
    assert not message.presynaptic_population_uid


def test_impact_messages_compare_by_identity():
    first = core.SynapticImpactMessage()
    assert first == first and first != core.SynapticImpactMessage()
