import gc
import uuid
import weakref

import pytest

import _ryn_python_framework_core as core
import _ryn_python_framework_neuron_traits as nt
import _ryn_python_framework_synapse_traits as st

BACKEND_DOCS = [
    ("load_all_populations", "Add populations to backend."),
    ("load_all_projections", "Add projections to backend."),
    ("remove_projections", "Remove projections with given UIDs from the backend."),
    ("remove_populations", "Remove populations with given UIDs from the backend."),
    ("select_devices", "Select devices on which to run the backend."),
    ("start", "Start network execution on the backend."),
    ("stop", "Stop network execution on the backend."),
    ("get_step", "Get current step."),
    ("stop_learning", "Stop learning."),
    ("start_learning", "Restart learning."),
    ("subscribe", "Subscribe internal endpoint to messages."),
    ("_init", "Initialize backend before starting network execution."),
    ("_step", "Make one network execution step."),
    ("_uninit", "Set backend to the uninitialized state."),
]
BACKEND_PROPERTY_DOCS = [
    ("message_bus", "Get message bus used by backend."),
    ("message_endpoint", "Get message endpoint."),
    ("uid", "Get backend UID."),
    ("running", "Get network execution status."),
]
LOADER_DOCS = [
    ("__enter__", "Make loader."),
    ("__exit__", "Exit loader."),
    ("load", "Load backend."),
    ("is_backend", "Check if the specified path points to a backend."),
]


def spiking_network():
    """A ZorbiLIF population of two neurons fed by a delta projection from an input channel."""
    population = core.ZorbiLIFPopulation(lambda i: nt.ZorbiLIFNeuronParameters(), 2)
    projection = core.DeltaSynapseProjection(
        core.UID(False), population.uid,
        lambda i: (st.DeltaSynapseParameters(1.0, 1, st.OutputType.EXCITATORY), i, i), 2)
    return population, projection


class Recorder:
    def __init__(self, answer):
        self.answer, self.steps = answer, []

    def __call__(self, step):
        self.steps.append(step)
        return self.answer(step)


def test_docstrings():
    assert core.Backend.__doc__ == "The Backend class is the base class for backends."
    assert core.BackendLoader.__doc__ == ("The BackendLoader class is a definition of a backend "
                                          "loader.")
    for cls, docs in ((core.Backend, BACKEND_DOCS), (core.BackendLoader, LOADER_DOCS)):
        for name, doc in docs:
            assert doc in getattr(cls, name).__doc__, name
    for name, doc in BACKEND_PROPERTY_DOCS:
        assert vars(core.Backend)[name].__doc__ == doc
    assert core.DeviceType.__doc__ is None


def test_device_type_members_stay_in_the_enumeration():
    assert [(m.name, int(m)) for m in (core.DeviceType.CPU, core.DeviceType.GPU,
                                       core.DeviceType.NPU)] == [("CPU", 0), ("GPU", 1), ("NPU", 2)]
    assert not hasattr(core, "CPU")


def test_backend_has_no_python_constructor():
    with pytest.raises(RuntimeError):
        core.Backend()


def test_loader_as_context_manager(plugin_path):
    loader = core.BackendLoader()
    with loader as entered:
        assert entered is loader
        backend = entered.load(plugin_path("cpu"))
    assert isinstance(backend, core.Backend)
    with pytest.raises(KeyError):
        with core.BackendLoader():
            raise KeyError("inside")


def test_is_backend_without_an_instance(plugin_path, tmp_path):
    text_file = tmp_path / "plain.txt"
    text_file.write_text("not a library")
    assert core.BackendLoader.is_backend(plugin_path("cpu")) is True
    assert core.BackendLoader.is_backend(str(text_file)) is False
    assert core.BackendLoader.is_backend(str(tmp_path / "missing.so")) is False


@pytest.mark.parametrize("path, error", [("/nonexistent/plugin.so", RuntimeError), (5, TypeError)])
def test_load_failures(path, error):
    with pytest.raises(error):
        core.BackendLoader().load(path)


@pytest.mark.parametrize("plugin", ["cpu", "zorbi"])
def test_backend_state_and_references(plugin_path, plugin):
    backend = core.BackendLoader().load(plugin_path(plugin))
    assert backend.uid and backend.uid == backend.uid
    assert backend.running is False and backend.get_step() == 0
    bus, endpoint = backend.message_bus, backend.message_endpoint
    assert isinstance(bus, core.MessageBus) and isinstance(endpoint, core.MessageEndpoint)
    watcher = weakref.ref(backend)
    del backend
    gc.collect()
    assert watcher() is not None
    assert bus.route_messages() == 0 and endpoint.receive_all_messages() == 0
    del bus, endpoint
    gc.collect()
    assert watcher() is None


def test_run_with_one_predicate(cpu_backend):
    population, projection = spiking_network()
    cpu_backend.load_all_populations([population])
    cpu_backend.load_all_projections([projection])
    predicate = Recorder(lambda step: step < 3)
    cpu_backend.start(predicate)
    assert predicate.steps == [0, 1, 2, 3]
    assert cpu_backend.get_step() == 3


@pytest.mark.parametrize("answer, steps", [
    (lambda step: None, [0]),
    (lambda step: int(step < 2), [0, 1, 2]),
])
def test_predicate_results_count_by_their_truth(cpu_backend, answer, steps):
    predicate = Recorder(answer)
    cpu_backend.start(predicate)
    assert predicate.steps == steps


def test_run_with_pre_and_post_step(cpu_backend):
    pre, post = Recorder(lambda step: True), Recorder(lambda step: step < 2)
    cpu_backend.start(pre, post)
    assert pre.steps == [0, 1] and post.steps == [1, 2]
    pre, post = Recorder(lambda step: step < 3), Recorder(lambda step: True)
    cpu_backend.start(pre, post)
    assert pre.steps == [2, 3] and post.steps == [3]


def test_stop_from_a_predicate_and_unbounded_start(cpu_backend):
    def stop_at_four(step):
        if step == 4:
            cpu_backend.stop()
        return True

    cpu_backend.start(stop_at_four)
    assert cpu_backend.get_step() == 5 and not cpu_backend.running


@pytest.mark.parametrize("predicate, error", [
    (lambda step: 1 / 0, ZeroDivisionError),
    (lambda step: 1.5, TypeError),
    ("not callable", TypeError),
])
def test_predicate_failures_end_the_run(cpu_backend, predicate, error):
    with pytest.raises(error):
        cpu_backend.start(predicate)
    assert not cpu_backend.running and cpu_backend.get_step() == 0


def test_backend_subscription_reaches_its_endpoint(cpu_backend, capfd):
    receiver, sender = core.UID(), core.UID()
    cpu_backend.subscribe(core.SpikeMessage, receiver, [sender])
    cpu_backend.subscribe(core.SpikeMessage, core.UID(), [])
    source = cpu_backend.message_bus.create_endpoint()
    source.send_message(core.SpikeMessage((sender, 0), [1]))
    cpu_backend.message_bus.route_messages()
    endpoint = cpu_backend.message_endpoint
    assert endpoint.receive_all_messages() == 1
    assert len(endpoint.unload_messages(core.SpikeMessage, receiver)) == 1
    assert "Backend subscribing to SpikeMessage..." in capfd.readouterr().out


@pytest.mark.parametrize("message_class, text", [
    (core.SpikeMessage(), "Passed object is not a class."),
    (core.BaseData, "Passed object is not a message class."),
])
def test_backend_subscribe_refuses(cpu_backend, message_class, text):
    with pytest.raises(TypeError) as error:
        cpu_backend.subscribe(message_class, core.UID(), [])
    assert str(error.value) == text


def test_loading_converts_every_element_first(cpu_backend):
    population, projection = spiking_network()
    cpu_backend.load_all_populations([])
    with pytest.raises(TypeError):
        cpu_backend.load_all_populations([population, "not a population"])
    with pytest.raises(TypeError):
        cpu_backend.load_all_projections([projection, population])
    assert len(population) == 2 and len(projection) == 2


def test_removal_and_device_selection_take_python_collections(plugin_path):
    backend = core.BackendLoader().load(plugin_path("cpu"))
    population, projection = spiking_network()
    backend.load_all_populations([population])
    backend.load_all_projections([projection])
    backend.remove_projections([projection.uid])
    backend.remove_populations((population.uid,))
    backend.select_devices(set())
    with pytest.raises(RuntimeError, match="Not all devices were selected."):
        backend.select_devices({core.UID()})
    with pytest.raises(TypeError):
        backend.remove_populations([population.uid, 3])
    assert all(isinstance(device.get_uid(), core.UID) for device in backend.get_devices())


def test_init_runs_without_marking_the_backend_initialised(cpu_backend):
    cpu_backend._init()
    cpu_backend._step()
    assert cpu_backend.get_step() == 1
    cpu_backend._uninit()
    cpu_backend.start(lambda step: step < 2)
    assert cpu_backend.get_step() == 2


@pytest.mark.parametrize("method, args", [
    ("load_all_populations", ([],)),
    ("load_all_projections", ([],)),
    ("start", ()),
])
def test_calls_through_the_class_with_none_are_refused(method, args):
    with pytest.raises(TypeError):
        getattr(core.Backend, method)(None, *args)


UID_COLLECTIONS_ACCEPTED = [
    lambda uids: list(uids),
    lambda uids: tuple(uids),
    lambda uids: set(uids),
    lambda uids: frozenset(uids),
    lambda uids: [uuid.UUID(str(uid)) for uid in uids],
]
UID_COLLECTIONS_REFUSED = [
    lambda uids: (uid for uid in uids),
    lambda uids: {uid: 0 for uid in uids},
    lambda uids: str(uids[0]),
    lambda uids: [1],
    lambda uids: uids[0],
    lambda uids: None,
]


@pytest.mark.parametrize("make", UID_COLLECTIONS_ACCEPTED)
def test_uid_collections_accepted(cpu_backend, make):
    population, _ = spiking_network()
    cpu_backend.load_all_populations([population])
    cpu_backend.remove_populations(make([population.uid]))
    cpu_backend.select_devices(make([]))
    with pytest.raises(RuntimeError, match="Not all devices were selected."):
        cpu_backend.select_devices(make([core.UID()]))


@pytest.mark.parametrize("make", UID_COLLECTIONS_REFUSED)
def test_uid_collections_refused(cpu_backend, make):
    with pytest.raises(TypeError):
        cpu_backend.remove_projections(make([core.UID()]))


def test_devices_give_uids_for_select_devices(plugin_path):
    backend = core.BackendLoader().load(plugin_path("zorbi"))
    devices = backend.get_devices()
    golden_model = [d for d in devices if d.get_name() == "Zorbiv1_GoldenModel"]
    assert len(golden_model) == 1 and isinstance(golden_model[0].get_uid(), core.UID)
    backend.select_devices([golden_model[0].get_uid()])
    # A device stays usable after its backend is gone.
    del backend, devices
    assert golden_model[0].get_name() == "Zorbiv1_GoldenModel"
