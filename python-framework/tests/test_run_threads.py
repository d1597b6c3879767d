"""Other Python threads that use a backend's bus, its endpoints or the backend itself while a run
goes on: what they do works (each call holds its bus's guard for its C++ work, which the run lets
go between two steps and around its Python callbacks) or is refused with a clear error. Each case runs in a fresh interpreter, so a crash fails the test, not the test runner."""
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


# Unguarded, 20,000 rounds on the CPU plug-in's fast steps ended most runs in a crash or a
# corrupted bus; a Zorbi step takes long enough for fewer rounds.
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


# Three threads whose calls overlap keep asking for the bus while a run without Python callbacks
# goes on: the guard goes first come, first served, so the run still steps and returns after
# stop().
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
    # Threads poll both buses while a run's observer uses the other run's bus: the observer runs
    # without its own run's guard, so nobody waits in a circle.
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


# A call from another thread or nested in another call, while a backend runs; each waits on events
# with a bound, and a call that does not return within it ends the interpreter with code 3.
BOUNDED = """
import os
os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
BOUND = 30

def finishes(call, what):
    result = []
    def body():
        try:
            result.append(("returned", call()))
        except BaseException as error:
            result.append(("raised", error))
    worker = threading.Thread(target=body, daemon=True)
    worker.start()
    worker.join(BOUND)
    if worker.is_alive():
        print(what + " hung", file=sys.stderr, flush=True)
        os._exit(3)
    return result[0]

def received(endpoint, receiver, count):
    got = []
    deadline = time.monotonic() + BOUND
    while len(got) < count and time.monotonic() < deadline:
        endpoint.receive_all_messages()
        got.extend(endpoint.unload_messages(core.SpikeMessage, receiver))
        time.sleep(0.001)
    return got

def stop_run(thread, failures):
    backend.stop()
    thread.join(BOUND)
    assert not thread.is_alive() and not failures, failures
"""

SEEN = {
    # An observer added by another thread to a run that has no Python callbacks of its own: the
    # run calls it with the interpreter lock.
    "observer added to a run without callbacks": """
thread, failures = run_in_thread(executor.start)
sender, called = core.UID(), threading.Event()
executor.add_spike_observer(lambda messages: called.set(), [sender])
# Kept: the bus takes what an endpoint sent only while the endpoint lives.
source = backend.message_bus.create_endpoint()
source.send_message(core.SpikeMessage((sender, 0), [1]))
assert called.wait(BOUND), "the observer was not called"
stop_run(thread, failures)
""",
    # A run that starts while another thread's call reads its senders: the call reads them first
    # and then waits for the run, whose steps go on meanwhile.
    "run started while a call reads its senders": """
endpoint, receiver = backend.message_bus.create_endpoint(), core.UID()
senders, started = [core.UID() for _ in range(3)], []

def senders_while_the_run_starts():
    yield senders[0]
    started.append(run_in_thread(backend.start))
    step = backend.get_step()
    wait_for(lambda: backend.get_step() > step + 100, "the run to step")
    yield from senders[1:]

endpoint.subscribe(core.SpikeMessage, receiver, senders_while_the_run_starts())
source = backend.message_bus.create_endpoint()
for sender in senders:
    source.send_message(core.SpikeMessage((sender, 0), [1]))
got = received(endpoint, receiver, 3)
assert sorted(str(m.header.sender_uid) for m in got) == sorted(map(str, senders)), got
stop_run(*started[0])
""",
    # Runs that start while a call on the backend's own endpoint reads its senders, again and
    # again, while another thread keeps sending to that endpoint: each run waits for the call's
    # work, which grows the subscription that the run's steps file the messages into.
    "runs that start while calls read their senders": """
hot = core.UID()
backend.subscribe(core.SpikeMessage, core.UID(), [hot])
sending = threading.Event()
sending.set()

def send_again_and_again():
    source = backend.message_bus.create_endpoint()
    while sending.is_set():
        source.send_message(core.SpikeMessage((hot, 0), [1]))

def senders_while_a_run_starts(started):
    yield hot
    yield from (core.UID() for _ in range(1000))
    started.append(run_in_thread(backend.start))
    yield from (core.UID() for _ in range(5000))

sender = threading.Thread(target=send_again_and_again, daemon=True)
sender.start()
deadline = time.monotonic() + 3
while time.monotonic() < deadline:
    started = []
    backend.subscribe(core.SpikeMessage, core.UID(), senders_while_a_run_starts(started))
    stop_run(*started[0])
sending.clear()
sender.join(BOUND)
assert not sender.is_alive()
""",
    # Calls nested in calls on one thread, while the backend runs on another.
    "input generator that polls the running bus": """
thread, failures = run_in_thread(backend.start)
probe = backend.message_bus.create_endpoint()
channel = bf.InputChannel(core.UID(), backend.message_bus.create_endpoint(),
                          lambda step: [probe.receive_all_messages() * 0])
assert finishes(lambda: channel.send(0), "send") == ("returned", True)
stop_run(thread, failures)
""",
    "input generator that updates an output channel of the running bus": """
thread, failures = run_in_thread(backend.start)
output = executor.get_output_channel(out)
channel = bf.InputChannel(core.UID(), backend.message_bus.create_endpoint(),
                          lambda step: [len(output.update()) * 0])
assert finishes(lambda: channel.send(0), "send") == ("returned", True)
stop_run(thread, failures)
""",
    "sender list that polls the running bus": """
thread, failures = run_in_thread(backend.start)
probe = backend.message_bus.create_endpoint()

def senders():
    probe.receive_all_messages()
    yield core.UID()

endpoint = backend.message_bus.create_endpoint()
assert finishes(lambda: endpoint.subscribe(core.SpikeMessage, core.UID(), senders()),
                "subscribe")[0] == "returned"
stop_run(thread, failures)
""",
    # Run A's predicate feeds a channel whose generator reads run B's output channel, while threads
    # poll both buses.
    "closed loop of two runs": """
other = core.BackendLoader().load(backend_path)
other_out = core.UID()
other_model, _ = model_of_four(other_out)
other_executor = bf.ModelExecutor(other_model, other, {})
other_output = other_executor.get_output_channel(other_out)
other_thread = threading.Thread(target=other_executor.start, daemon=True)
other_thread.start()
wait_for(lambda: other.get_step() > 2, "the other run to step")
feeder = bf.InputChannel(core.UID(), backend.message_bus.create_endpoint(),
                         lambda step: [len(other_output.update()) * 0])
polling = threading.Event()
polling.set()

def poll(bus):
    endpoint = bus.create_endpoint()
    while polling.is_set():
        endpoint.receive_all_messages()

pollers = [threading.Thread(target=poll, args=(bus,), daemon=True)
           for bus in (backend.message_bus, other.message_bus)]
for poller in pollers:
    poller.start()
assert finishes(lambda: executor.start(lambda step: feeder.send(step) and step < 200),
                "the run of the closed loop")[0] == "returned"
polling.clear()
other.stop()
other_thread.join(BOUND)
assert not other_thread.is_alive()
""",
    # An endpoint moved into a channel while a call on it reads its senders: the call is refused.
    "endpoint moved by the sender list of a call on it": """
endpoint = backend.message_bus.create_endpoint()

def senders():
    bf.OutputChannel(core.UID(), endpoint)
    yield core.UID()

outcome = finishes(lambda: endpoint.subscribe(core.SpikeMessage, core.UID(), senders()),
                   "subscribe")
assert outcome[0] == "raised" and isinstance(outcome[1], RuntimeError), outcome
assert "moved into a channel" in str(outcome[1]), outcome
""",
    "endpoint moved by another thread during a call on it": """
thread, failures = run_in_thread(backend.start)
endpoint = backend.message_bus.create_endpoint()
reading, taken = threading.Event(), threading.Event()

def senders():
    reading.set()
    assert taken.wait(BOUND)
    yield core.UID()

def take():
    assert reading.wait(BOUND)
    bf.OutputChannel(core.UID(), endpoint)
    taken.set()

taker = threading.Thread(target=take, daemon=True)
taker.start()
outcome = finishes(lambda: endpoint.subscribe(core.SpikeMessage, core.UID(), senders()),
                   "subscribe")
taker.join(BOUND)
assert outcome[0] == "raised" and isinstance(outcome[1], RuntimeError), outcome
stop_run(thread, failures)
""",
}


@pytest.mark.parametrize("plugin", ["cpu", "zorbi"])
@pytest.mark.parametrize("case", list(SEEN))
def test_calls_from_other_threads_and_nested_calls_work_or_are_refused(fresh_python, plugin_path,
                                                                      plugin, case):
    fresh_python(SETUP.format(path=plugin_path(plugin)) + "import sys\n"
                 + f"backend_path = {plugin_path(plugin)!r}\n" + BOUNDED + SEEN[case])


def test_ctrl_c_ends_a_wait_for_a_bus_that_another_call_holds(fresh_python, plugin_path):
    # A direct _init of the Zorbi plug-in holds its bus for the whole placement, which a delay of
    # 400,000 steps makes last more than a second; calls that wait for that bus on the main
    # thread end at Ctrl-C.
    fresh_python(f"""
import os, signal, threading, time
import _ryn_python_framework_neuron_traits as nt
import _ryn_python_framework_synapse_traits as st
import _ryn_python_framework_core as core
backend = core.BackendLoader().load({plugin_path("zorbi")!r})
population = core.ZorbiLIFPopulation(lambda i: nt.ZorbiLIFNeuronParameters(), 2)
projection = core.DeltaSynapseProjection(
    population.uid, population.uid,
    lambda i: (st.DeltaSynapseParameters(1.0, 400_000, st.OutputType.EXCITATORY), 0, 1), 1)
backend.load_all_populations([population])
backend.load_all_projections([projection])
placing, placed = threading.Event(), threading.Event()

def place():
    placing.set()
    backend._init()
    placed.set()

placer = threading.Thread(target=place)
placer.start()
assert placing.wait(60)
threading.Timer(0.5, lambda: os.kill(os.getpid(), signal.SIGINT)).start()
calls = 0
try:
    while True:
        calls += 1
        backend.message_bus.route_messages()
except KeyboardInterrupt:
    pass
# The interrupt came while the placement held the bus, in one of the first calls.
assert not placed.is_set() and calls <= 3, calls
placer.join(120)
assert placed.is_set()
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
