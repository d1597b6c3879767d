import uuid

import pytest

import _ryn_python_framework_core as core

BUS_DOCS = [
    ("create_endpoint", "Create a new endpoint that sends and receives messages through the "
                        "message bus."),
    ("step", "Route some messages."),
    ("route_messages", "Route messages."),
]
ENDPOINT_DOCS = [
    ("subscribe", "Add a subscription to messages of the specified type from senders with given "
                  "UIDs."),
    ("unsubscribe", "Unsubscribe from messages of a specified type."),
    ("unload_messages", "Read messages of the specified type received via subscription."),
    ("remove_receiver", "Remove all subscriptions for a receiver with given UID."),
    ("send_message", "Send a message to the message bus."),
    ("receive_all_messages", "Receive all messages that were sent to the endpoint."),
]
ENDPOINT_PROPERTY_DOCS = [
    ("receiver_uid", "Get receiver UID from a subscription variant."),
    ("subscription_key", "Get subscription key from a subscription variant."),
]
SUBSCRIPTION_DOCS = [
    ("remove_sender", "Unsubscribe from a sender."),
    ("add_sender", "Add a sender with the given UID to the subscription."),
    ("add_senders", "Add several senders to the subscription."),
    ("has_sender", "Check if a sender with the given UID exists."),
    ("add_message", "Add a message to the subscription."),
]
SUBSCRIPTIONS = [core.SpikeMessageSubscription, core.SynapticImpactMessageSubscription]
MESSAGE_CLASSES = [core.SpikeMessage, core.SynapticImpactMessage]
MESSAGE_LISTS = [core.SpikeMessages, core.SynapticImpactMessages]


@pytest.fixture
def bus(cpu_backend):
    return cpu_backend.message_bus


def impact_message(sender, time):
    message = core.SynapticImpactMessage()
    message.header.sender_uid = sender
    message.header.send_time = time
    return message


def spike(sender, time, indexes=(1,)):
    return core.SpikeMessage((sender, time), list(indexes))


def test_docstrings():
    assert core.MessageBus.__doc__ == ("The MessageBus class is a definition of an interface to a "
                                       "message bus.")
    assert core.MessageEndpoint.__doc__ == ("The MessageEndpoint class is a definition of message "
                                            "endpoints.")
    for cls, docs in ((core.MessageBus, BUS_DOCS), (core.MessageEndpoint, ENDPOINT_DOCS)):
        for name, doc in docs:
            assert doc in getattr(cls, name).__doc__, name
    for name, doc in ENDPOINT_PROPERTY_DOCS:
        assert vars(core.MessageEndpoint)[name].__doc__ == doc
    for cls in SUBSCRIPTIONS:
        assert cls.__doc__ == ("The Subscription class is used for message exchange between "
                               "network entities.")
        for name, doc in SUBSCRIPTION_DOCS:
            assert doc in getattr(cls, name).__doc__, name
    for cls in MESSAGE_LISTS:
        assert cls.__doc__ is None


@pytest.mark.parametrize("cls", [core.MessageBus, core.MessageEndpoint] + SUBSCRIPTIONS)
def test_classes_have_no_python_constructor(cls):
    with pytest.raises(RuntimeError):
        cls()


@pytest.mark.parametrize("message_class, make", [
    (core.SpikeMessage, spike),
    (core.SynapticImpactMessage, impact_message),
])
def test_message_travels_between_endpoints_of_a_bus(bus, message_class, make):
    sender, receiver = bus.create_endpoint(), bus.create_endpoint()
    source, target, stranger = core.UID(), core.UID(), core.UID()
    receiver.subscribe(message_class, target, [uuid.uuid4(), uuid.UUID(str(source))])
    sent = make(source, 3)
    sender.send_message(sent)
    sender.send_message(make(stranger, 4))
    assert bus.route_messages() >= 1
    assert receiver.receive_all_messages() == 1
    messages = receiver.unload_messages(message_class, target)
    assert type(messages) is MESSAGE_LISTS[MESSAGE_CLASSES.index(message_class)]
    assert len(messages) == 1 and messages[0].header.send_time == 3
    assert sent in messages and make(source, 4) not in messages
    assert len(receiver.unload_messages(message_class, target)) == 0


def test_idle_bus_and_endpoint_count_nothing(bus):
    endpoint = bus.create_endpoint()
    assert (bus.route_messages(), bus.step(), endpoint.receive_all_messages()) == (0, 0, 0)


def test_subscription_is_extended_and_removed(bus):
    sender, receiver = bus.create_endpoint(), bus.create_endpoint()
    target, first, second, third = core.UID(), core.UID(), core.UID(), core.UID()
    receiver.subscribe(core.SynapticImpactMessage, target, [first, second])
    receiver.subscribe(core.SynapticImpactMessage, target, (third,))
    for source in (first, third):
        sender.send_message(impact_message(source, 1))
    bus.route_messages()
    receiver.receive_all_messages()
    assert len(receiver.unload_messages(core.SynapticImpactMessage, target)) == 2
    assert len(receiver.unload_messages(core.SpikeMessage, target)) == 0
    assert receiver.unsubscribe(core.SynapticImpactMessage, target) is True
    assert receiver.unsubscribe(core.SynapticImpactMessage, target) is False
    assert receiver.unsubscribe(core.BaseData, target) is False


def test_removed_receiver_gets_nothing(bus):
    sender, receiver = bus.create_endpoint(), bus.create_endpoint()
    target, source = core.UID(), core.UID()
    receiver.subscribe(core.SpikeMessage, target, [source])
    receiver.remove_receiver(target)
    sender.send_message(spike(source, 1))
    bus.route_messages()
    receiver.receive_all_messages()
    assert len(receiver.unload_messages(core.SpikeMessage, target)) == 0


@pytest.mark.parametrize("method, extra", [
    ("subscribe", ([],)), ("unsubscribe", ()), ("unload_messages", ()),
])
@pytest.mark.parametrize("message_class, text", [
    (core.SpikeMessage(), "Passed object is not a class."),
    (int, "Passed object is not a class."),
    ("SpikeMessage", "Passed object is not a class."),
    (core.BaseData, "Passed object is not a message class."),
])
def test_message_class_argument_is_checked(bus, method, extra, message_class, text):
    endpoint = bus.create_endpoint()
    call = getattr(endpoint, method)
    if method == "unsubscribe" and text.endswith("message class."):
        assert call(message_class, core.UID(), *extra) is False
        return
    with pytest.raises(TypeError) as error:
        call(message_class, core.UID(), *extra)
    assert str(error.value) == text


def test_dispatch_writes_trace_lines(bus, capfd):
    endpoint = bus.create_endpoint()
    receiver = core.UID()
    endpoint.subscribe(core.SpikeMessage, receiver, [])
    endpoint.unload_messages(core.SpikeMessage, receiver)
    with pytest.raises(TypeError):
        endpoint.subscribe(core.BaseData, receiver, [])
    out = capfd.readouterr().out
    assert "Message class name: SpikeMessage." in out
    assert "Subscribing to SpikeMessage..." in out
    assert "Unloading messages of type SpikeMessage [count = 0]..." in out
    assert "Message class name: BaseData." in out


def test_bad_sender_leaves_the_endpoint_unchanged(bus):
    sender, receiver = bus.create_endpoint(), bus.create_endpoint()
    target, source = core.UID(), core.UID()
    with pytest.raises(TypeError):
        receiver.subscribe(core.SpikeMessage, target, [source, "not a uid"])
    sender.send_message(spike(source, 1))
    bus.route_messages()
    receiver.receive_all_messages()
    assert len(receiver.unload_messages(core.SpikeMessage, target)) == 0


@pytest.mark.parametrize("message", [core.BaseData(), 1, None, core.SpikeMessages()])
def test_send_message_refuses_non_messages(bus, message):
    with pytest.raises(TypeError):
        bus.create_endpoint().send_message(message)


def test_message_lists_hold_copies_and_proxies():
    messages = core.SpikeMessages()
    source = core.UID()
    first = spike(source, 1, [1, 2])
    messages.append(first)
    messages.extend([spike(source, 2)])
    first.header.send_time = 7
    assert [m.header.send_time for m in messages] == [1, 2]
    assert spike(source, 1, [1, 2]) in messages and spike(source, 1, [2, 1]) not in messages
    assert core.SynapticImpactMessage() not in messages and 1 not in messages
    element = messages[-2]
    element.header.send_time = 5
    assert messages[0].header.send_time == 5
    del messages[0]
    assert len(messages) == 1 and len(messages[0:1]) == 1


STALE_SETUP = """
import _ryn_python_framework_core as core
source = core.UID()
msgs = core.SpikeMessages()
for step in range(3):
    msgs.append(core.SpikeMessage((source, step), [step]))
kept = [m for m in msgs]
indexes, header, sender = kept[0].neuron_indexes, kept[0].header, kept[0].header.sender_uid
impact_messages = core.SynapticImpactMessages()
impact_messages.append(core.SynapticImpactMessage())
impact_message = impact_messages[0]
impacts = impact_message.impacts
impacts.append(core.SynapticImpact())
impact = impacts[0]
"""

# Each case changes the list storage under kept references, then uses them.
STALE_CASES = [
    # Growing lists move their storage: references follow the list.
    """
msgs.extend([core.SpikeMessage((source, 9), [9])] * 100)
kept[0].neuron_indexes.append(1)
indexes.append(2)
header.send_time = 7
assert list(msgs[0].neuron_indexes) == [0, 1, 2] and msgs[0].header.send_time == 7
assert sender == source and msgs[0].header.sender_uid == sender
""",
    """
for _ in range(100):
    msgs.append(core.SpikeMessage((source, 9), [9]))
    impact_messages.append(core.SynapticImpactMessage())
    impacts.append(core.SynapticImpact())
impact.connection_index = 4
assert impact_messages[0].impacts[0].connection_index == 4
assert impact_message.impacts[0].connection_index == 4 and len(impacts) == 101
assert [m.header.send_time for m in kept] == [0, 1, 2]
""",
    # A removed element: references re-resolve their position, a gone position raises.
    """
del msgs[0]
assert kept[0].header.send_time == 1 and list(indexes) == [1]
for use in (lambda: kept[2].header, lambda: kept[2].neuron_indexes, lambda: str(kept[2]),
            lambda: kept[2].header.send_time):
    try:
        use()
    except IndexError:
        pass
    else:
        raise SystemExit("a reference to a removed element was usable")
del msgs[:]
for use in (lambda: indexes.append(1), lambda: header.send_time, lambda: str(sender),
            lambda: kept[0] in msgs):
    try:
        use()
    except IndexError:
        pass
    else:
        raise SystemExit("a field of a removed element was usable")
""",
    """
del impact_messages[0]
for use in (lambda: impacts.append(core.SynapticImpact()), lambda: impact.connection_index,
            lambda: len(impacts), lambda: list(impacts)):
    try:
        use()
    except IndexError:
        pass
    else:
        raise SystemExit("an impact of a removed message was usable")
""",
]


@pytest.mark.parametrize("case", STALE_CASES)
def test_kept_elements_and_fields_survive_list_changes(fresh_python, case):
    fresh_python(STALE_SETUP + case)
