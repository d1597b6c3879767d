"""Other Python threads that use a backend's bus, its endpoints or the backend itself while a run
goes on: what they do works (the run waits for them between two steps) or is refused with a clear
error. Each case runs in a fresh interpreter, so a crash fails the test, not the test runner."""
import pytest

# A model without input channels or observers, so that executor.start() runs without Python
# callbacks; its output channel reads the population.
SETUP = """
import threading, time
import _ryn_python_framework_neuron_traits as nt
import _ryn_python_framework_synapse_traits as st
import _ryn_python_framework_core as core
import _ryn_python_framework_base_framework as bf

def model_of_four(out):
    delta = st.DeltaSynapseParameters(1, 1, st.OutputType.EXCITATORY)
    neurons = core.ZorbiLIFPopulation(lambda i: nt.ZorbiLIFNeuronParameters(), 4)
    chain = core.DeltaSynapseProjection(neurons.uid, neurons.uid, lambda i: (delta, i, i + 2), 2)
    network = bf.Network()
    network.add_population(neurons)
    network.add_projection(chain)
    model = bf.Model(network)
    model.add_output_channel(out, neurons.uid)
    return model, neurons

backend = core.BackendLoader().load({path!r})
out = core.UID()
model, neurons = model_of_four(out)
executor = bf.ModelExecutor(model, backend, {{}})

def wait_for(condition, what):
    deadline = time.monotonic() + 60
    while not condition():
        if time.monotonic() > deadline:
            raise SystemExit("timed out waiting for " + what)
        time.sleep(0.001)

def run_in_thread(run):
    failures = []
    def body():
        try:
            run()
        except BaseException as error:
            failures.append(error)
    thread = threading.Thread(target=body, daemon=True)
    thread.start()
    wait_for(lambda: backend.running and backend.get_step() > 2, "the run to step")
    return thread, failures
"""

# Runs without Python callbacks (the interpreter lock is released) and with a run predicate.
RUNS = ["backend.start()", "executor.start()", "backend.start(lambda step: True)",
        "executor.start(lambda step: True)"]

# Three threads loop over the calls of a new user's program while the run goes on.
HAMMER = """
# The lines that the libraries log for every call go nowhere, so that the calls come fast.
import os
os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
ROUNDS = {rounds}
done = []

def hammer():
    bus = backend.message_bus
    source = core.UID()
    for round in range(ROUNDS):
        endpoint = bus.create_endpoint()
        endpoint.send_message(core.SpikeMessage((source, round), [1, 2]))
        receiver = core.UID()
        endpoint.subscribe(core.SpikeMessage, receiver, [source])
        endpoint.receive_all_messages()
        assert endpoint.unsubscribe(core.SpikeMessage, receiver)
    # A message sent now reaches a new endpoint, through the running backend's routing or this
    # thread's.
    endpoint = bus.create_endpoint()
    endpoint.subscribe(core.SpikeMessage, receiver, [source])
    endpoint.send_message(core.SpikeMessage((source, ROUNDS), [3]))
    bus.route_messages()
    bus.step()
    endpoint.receive_all_messages()
    got = endpoint.unload_messages(core.SpikeMessage, receiver)
    assert [list(m.neuron_indexes) for m in got] == [[3]], [str(m) for m in got]
    endpoint.remove_receiver(receiver)
    backend.subscribe(core.SpikeMessage, core.UID(), [source])
    backend.message_endpoint.receive_all_messages()
    done.append(True)

def hammer_and_stop():
    workers = [threading.Thread(target=hammer) for _ in range(3)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    backend.stop()

stopper = threading.Thread(target=hammer_and_stop)
"""


# Before runs paused for other threads, 20,000 rounds on the CPU plug-in's fast steps ended most
# runs in a crash or a corrupted bus; a Zorbi step takes long enough for fewer rounds.
@pytest.mark.parametrize("plugin, rounds", [("cpu", 20000), ("zorbi", 300)])
@pytest.mark.parametrize("run", RUNS)
def test_threads_use_the_bus_of_a_running_backend(fresh_python, plugin_path, plugin, rounds, run):
    fresh_python(SETUP.format(path=plugin_path(plugin)) + HAMMER.format(rounds=rounds) + f"""
def start_when_stepping():
    wait_for(lambda: backend.get_step() > 2, "the run to step")
    stopper.start()
threading.Thread(target=start_when_stepping).start()
{run}
stopper.join()
assert len(done) == 3, done
assert not backend.running
""")


# Three threads whose calls overlap keep asking for pauses while a run without Python callbacks
# goes on; before each pause let in only the calls that were waiting when it began, such a run
# made a step in seconds and never returned after stop().
@pytest.mark.parametrize("plugin", ["cpu", "zorbi"])
@pytest.mark.parametrize("run", ["backend.start()", "executor.start()"])
def test_a_run_beside_threads_that_keep_calling_steps_on_and_stops(fresh_python, plugin_path,
                                                                   plugin, run):
    fresh_python(SETUP.format(path=plugin_path(plugin)) + f"""
import os
os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
calling = threading.Event()
calling.set()
calls = [0, 0, 0]

def keep_calling(index):
    bus = backend.message_bus
    source, receiver = core.UID(), core.UID()
    while calling.is_set():
        endpoint = bus.create_endpoint()
        endpoint.send_message(core.SpikeMessage((source, 0), [1]))
        endpoint.subscribe(core.SpikeMessage, receiver, [source])
        endpoint.receive_all_messages()
        endpoint.unsubscribe(core.SpikeMessage, receiver)
        calls[index] += 1

def step_after(steps, seconds):
    target = backend.get_step() + steps
    deadline = time.monotonic() + seconds
    while backend.get_step() < target and time.monotonic() < deadline:
        time.sleep(0.001)
    return backend.get_step() >= target

thread, failures = run_in_thread(lambda: {run})
callers = [threading.Thread(target=keep_calling, args=(i,), daemon=True) for i in range(3)]
for caller in callers:
    caller.start()
wait_for(lambda: min(calls) > 10, "every thread to call")
calls_before = list(calls)
stepped = step_after(20, 30)
calls_while_stepping = [after - before for after, before in zip(calls, calls_before)]
stopped = time.monotonic()
backend.stop()
thread.join(10)
took = time.monotonic() - stopped
calling.clear()
for caller in callers:
    caller.join(10)
assert stepped, "the run made fewer than 20 steps in 30 s beside three calling threads"
assert not thread.is_alive(), "start() did not return within 10 s of stop()"
assert took < 5 and not failures, (took, failures)
assert not any(caller.is_alive() for caller in callers), calls
assert min(calls_while_stepping) > 0, calls_while_stepping
""")


def test_a_callback_that_uses_another_runs_bus_while_threads_wait_for_both(fresh_python,
                                                                           plugin_path):
    # Threads that poll park every run. A run whose first observer call, before its first pause,
    # waits for the other run's pause must let those threads in meanwhile: they hold the other
    # run parked until they get this one.
    fresh_python(SETUP.format(path=plugin_path("cpu")) + f"""
import os
os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
thread, failures = run_in_thread(backend.start)
polling = threading.Event()
polling.set()

def poll():
    endpoint = backend.message_bus.create_endpoint()
    while polling.is_set():
        endpoint.receive_all_messages()

pollers = [threading.Thread(target=poll, daemon=True) for _ in range(3)]
for poller in pollers:
    poller.start()
other = core.BackendLoader().load({plugin_path("cpu")!r})

def short_runs():
    for _ in range(100):
        model, population = model_of_four(core.UID())
        runner = bf.ModelExecutor(model, other, {{}})
        runner.add_spike_observer(
            lambda messages: backend.message_bus.create_endpoint().receive_all_messages(),
            [population.uid])
        # A message waiting for the observer when the run starts.
        endpoint = other.message_bus.create_endpoint()
        endpoint.send_message(core.SpikeMessage((population.uid, 0), [1]))
        other.message_bus.route_messages()
        runner.start(lambda step: False)

runs = threading.Thread(target=short_runs, daemon=True)
runs.start()
runs.join(60)
ran = not runs.is_alive()
polling.clear()
backend.stop()
thread.join(10)
assert ran, "the short runs hung"
assert not thread.is_alive() and not failures, failures
""")


@pytest.mark.parametrize("run", RUNS)
def test_observer_and_output_channel_calls_from_another_thread(fresh_python, plugin_path, run):
    # Observers and output channels own endpoints on the running backend's bus.
    fresh_python(SETUP.format(path=plugin_path("cpu")) + f"""
channel = executor.get_output_channel(out)
thread, failures = run_in_thread(lambda: {run})
for round in range(100):
    endpoint = backend.message_bus.create_endpoint()
    observer = bf.SpikeMessageObserver(endpoint, lambda messages: None, core.UID())
    observer.subscribe([neurons.uid])
    sender = bf.InputChannel(core.UID(), backend.message_bus.create_endpoint(), lambda s: [0])
    sender.send(round)
    channel.update()
    channel.read_some_from_buffer(0, round)
executor.add_spike_observer(lambda messages: None, [neurons.uid])
backend.stop_learning()
backend.start_learning()
executor.stop_learning()
executor.start_learning()
backend.stop()
thread.join(60)
assert not thread.is_alive() and not failures, failures
""")


# Calls that would change, initialise, step or start a backend that runs on another thread.
REFUSED = [
    ("backend.load_all_populations([])", "Backend.load_all_populations"),
    ("backend.load_all_projections([])", "Backend.load_all_projections"),
    ("backend.remove_populations([])", "Backend.remove_populations"),
    ("backend.remove_projections([])", "Backend.remove_projections"),
    ("backend.select_devices(set())", "Backend.select_devices"),
    ("backend._init()", "Backend._init"),
    ("backend._step()", "Backend._step"),
    ("backend._uninit()", "Backend._uninit"),
    ("backend.start()", "Backend.start"),
    ("backend.start(lambda step: True)", "Backend.start"),
    ("executor.start()", "ModelExecutor.start"),
    ("executor.start(lambda step: True)", "ModelExecutor.start"),
    ("bf.ModelExecutor(model_of_four(core.UID())[0], backend, {})", "ModelExecutor"),
]


@pytest.mark.parametrize("run", ["backend.start()", "executor.start(lambda step: True)"])
def test_changing_a_backend_that_runs_on_another_thread_is_refused(fresh_python, plugin_path,
                                                                   run):
    fresh_python(SETUP.format(path=plugin_path("cpu")) + f"""
thread, failures = run_in_thread(lambda: {run})
for call, name in {REFUSED!r}:
    try:
        eval(call)
    except RuntimeError as error:
        assert str(error) == (name + " refused: the backend is running on another thread; "
                              "stop its run first."), str(error)
    else:
        raise SystemExit(call + " was not refused")
    assert backend.running, call
backend.stop()
thread.join(60)
assert not thread.is_alive() and not failures, failures
# Once the run has ended, the same backend takes those calls again.
backend._step()
backend.select_devices(set())
before = backend.get_step()
backend.start(lambda step: step < before + 2)
assert backend.get_step() == before + 2
""")


def test_callbacks_of_the_run_keep_using_its_bus(fresh_python, plugin_path):
    # The run's own thread is never made to wait for itself.
    fresh_python(SETUP.format(path=plugin_path("cpu")) + """
bus = backend.message_bus
source, receiver = core.UID(), core.UID()
endpoint = bus.create_endpoint()
endpoint.subscribe(core.SpikeMessage, receiver, [source])
received = []

def predicate(step):
    endpoint.send_message(core.SpikeMessage((source, step), [step]))
    bus.route_messages()
    endpoint.receive_all_messages()
    received.extend(m.header.send_time for m in endpoint.unload_messages(core.SpikeMessage,
                                                                           receiver))
    backend.select_devices(set())
    return len(received) < 5

start = backend.get_step()
executor.add_spike_observer(lambda messages: backend.message_bus.create_endpoint(),
                            [neurons.uid])
executor.start(predicate)
assert received == list(range(start, start + 5)), received
""")


@pytest.mark.parametrize("subscribe", ["backend.message_bus.create_endpoint().subscribe",
                                       "backend.subscribe"])
@pytest.mark.parametrize("run", ["backend.start()", "executor.start()"])
def test_a_run_without_callbacks_pauses_for_the_whole_call_of_another_thread(
        fresh_python, plugin_path, run, subscribe):
    # The sender list is read inside the call, so the steps it sees tell whether the run went on
    # meanwhile: without the pause it steps on in parallel.
    fresh_python(SETUP.format(path=plugin_path("cpu")) + f"""
thread, failures = run_in_thread(lambda: {run})
seen = []

def senders():
    for _ in range(200000):
        seen.append(backend.get_step())
        if seen[-1] != seen[0]:
            break
    yield core.UID()

{subscribe}(core.SpikeMessage, core.UID(), senders())
backend.stop()
thread.join(60)
assert not thread.is_alive() and not failures, failures
assert seen[-1] == seen[0], (seen[0], seen[-1], len(seen))
""")


def test_interpreter_exit_with_daemon_threads_using_a_running_bus_is_quiet(fresh_python,
                                                                          plugin_path):
    result = fresh_python(SETUP.format(path=plugin_path("cpu")) + """
calls = []

def use_the_bus():
    while True:
        backend.message_bus.create_endpoint().receive_all_messages()
        calls.append(1)

thread, failures = run_in_thread(backend.start)
for _ in range(3):
    threading.Thread(target=use_the_bus, daemon=True).start()
wait_for(lambda: len(calls) > 100, "the calls")
""")
    assert "FATAL" not in result.stderr
