"""A seeded random mix of runs and calls from other threads on four backends of both plug-ins.

Usage: run_threads_stress.py <plug-in folder> <seed> <seconds>

Each backend has a runner thread that starts it again and again, in every way a program can
(backend.start() with and without predicates, executor.start() with and without one), with
predicates, input generators and observers that use other buses and sometimes raise; three
pollers use every bus, endpoint, channel and observer list at random; the main thread stops runs
at random. The random choices follow the seed; the threads' interleaving does not. Exits with 0
when every thread ended within its bound and every error was one that the mix provokes, with 1
and the errors otherwise, and with 3 when a thread hung."""
import os
import random
import sys
import threading
import time
import traceback

import _ryn_python_framework_neuron_traits as nt
import _ryn_python_framework_synapse_traits as st
import _ryn_python_framework_core as core
import _ryn_python_framework_base_framework as bf

PLUGINS = ["libryn-cpu-single-threaded-backend.so", "libryn-zorbi-backend.so"] * 2
BOUND = 60


class Raised(Exception):
    """What a callback of the mix raises on purpose."""


# Errors that the mix provokes: its own, a change of a backend that runs elsewhere, an endpoint
# that another thread moved into a channel.
EXPECTED = (Raised, "refused: the backend is running on another thread",
            "moved into a channel or an observer")


def expected(error):
    return isinstance(error, Raised) or any(
        isinstance(text, str) and text in str(error) for text in EXPECTED)


class Node:
    """One backend with its executor, its output channel and the UIDs that the mix uses."""

    def __init__(self, path, index):
        self.index = index
        self.backend = core.BackendLoader().load(path)
        delta = st.DeltaSynapseParameters(1, 1, st.OutputType.EXCITATORY)
        self.neurons = core.ZorbiLIFPopulation(lambda i: nt.ZorbiLIFNeuronParameters(), 4)
        feed = core.DeltaSynapseProjection(core.UID(False), self.neurons.uid,
                                           lambda i: (delta, i, i), 2)
        chain = core.DeltaSynapseProjection(self.neurons.uid, self.neurons.uid,
                                            lambda i: (delta, i, i + 2), 2)
        network = bf.Network()
        network.add_population(self.neurons)
        network.add_projection(feed)
        network.add_projection(chain)
        model = bf.Model(network)
        self.line, out = core.UID(), core.UID()
        model.add_input_channel(self.line, feed.uid)
        model.add_output_channel(out, self.neurons.uid)
        self.executor = bf.ModelExecutor(model, self.backend, {self.line: self.generate})
        self.channel = self.executor.get_output_channel(out)
        self.mix = None  # set once every node exists

    def generate(self, step):
        # Called by the executor's run, on its runner's thread.
        self.mix.maybe_nested(_thread_random.value)
        return [0, 1] if step % 50 == 0 else []


class Mix:
    def __init__(self, plugin_dir, seed):
        self.random = random.Random(seed)
        self.nodes = [Node(os.path.join(plugin_dir, name), i) for i, name in enumerate(PLUGINS)]
        for node in self.nodes:
            node.mix = self
            # Initialised (and placed) before the mix, so that a step of a backend that does not
            # run finds it ready.
            node.backend.start(lambda step: False)
        self.errors = []
        self.errors_lock = threading.Lock()
        self.done = threading.Event()
        self.steps_at_start = [node.backend.get_step() for node in self.nodes]
        # Endpoints that pollers use and that one of them now and then moves into a channel.
        self.loose = [node.backend.message_bus.create_endpoint() for node in self.nodes]

    def random_for_thread(self):
        return random.Random(self.random.random())

    def record(self, error):
        with self.errors_lock:
            self.errors.append(error)

    # -- the calls of the mix ------------------------------------------------------------------

    def action(self, rng, endpoint_of):
        """One random call on a random node's bus, endpoint, channel, observers or backend."""
        node = rng.choice(self.nodes)
        endpoint = endpoint_of(node)
        source, receiver = node.neurons.uid, core.UID()
        kind = rng.randrange(14)
        if kind == 0:
            endpoint.receive_all_messages()
        elif kind == 1:
            endpoint.send_message(core.SpikeMessage((core.UID(), rng.randrange(100)), [1]))
        elif kind == 2:
            # A lazy sender list that uses another bus while it is read.
            def senders():
                yield source
                self.maybe_nested(rng, always=True)
                yield core.UID()
            endpoint.subscribe(core.SpikeMessage, receiver, senders())
            endpoint.receive_all_messages()
            endpoint.unload_messages(core.SpikeMessage, receiver)
            endpoint.unsubscribe(core.SpikeMessage, receiver)
        elif kind == 3:
            node.backend.message_bus.route_messages()
            node.backend.message_bus.step()
        elif kind == 4:
            node.channel.update()
            node.channel.read_some_from_buffer(0, node.backend.get_step())
            node.channel.drop_messages_before(node.backend.get_step())
        elif kind == 5 and rng.random() < 0.05:
            node.executor.add_spike_observer(self.observer(rng), [node.neurons.uid])
        elif kind == 6:
            node.backend.subscribe(core.SpikeMessage, core.UID(), [core.UID()])
            node.backend.message_endpoint.receive_all_messages()
        elif kind == 7:
            node.backend.stop_learning()
            node.executor.start_learning()
        elif kind == 8:
            bf.InputChannel(core.UID(), node.backend.message_bus.create_endpoint(),
                            lambda step: [len(self.nested_call(rng)) * 0]).send(1)
        elif kind == 9:
            observer = bf.SpikeMessageObserver(node.backend.message_bus.create_endpoint(),
                                               self.observer(rng), core.UID())
            observer.subscribe([source])
        elif kind == 10 and rng.random() < 0.2:
            # Moves a shared endpoint into a channel: the others' calls on it are refused now.
            taken = self.loose[node.index]
            self.loose[node.index] = node.backend.message_bus.create_endpoint()
            bf.OutputChannel(core.UID(), taken).update()
        elif kind == 11:
            self.loose[node.index].receive_all_messages()
        elif kind == 12:
            # Stepping a backend that runs elsewhere is refused; one that does not run steps.
            node.backend._step()
        elif kind == 13:
            node.executor.get_output_channel(node.channel.get_uid()).update()

    def nested_call(self, rng):
        node = rng.choice(self.nodes)
        return node.channel.update()

    def maybe_nested(self, rng, always=False):
        if always or rng.random() < 0.05:
            self.action(rng, lambda node: node.backend.message_bus.create_endpoint())

    def observer(self, rng):
        def process(messages):
            self.maybe_nested(rng)
            if rng.random() < 0.001:
                raise Raised("an observer raised")
        return process

    # -- the threads ---------------------------------------------------------------------------

    def guarded(self, body):
        def run():
            try:
                body()
            except BaseException as error:  # noqa: B902 - every error is judged below
                if not expected(error):
                    self.record("".join(traceback.format_exception(error)))
        return run

    def runner(self, node, rng):
        _thread_random.value = rng
        while not self.done.is_set():
            limit = node.backend.get_step() + rng.randrange(1, 400)
            raise_at = limit - 1 if rng.random() < 0.2 else None

            def predicate(step):
                self.maybe_nested(rng)
                if step == raise_at:
                    raise Raised("a predicate raised")
                return step < limit and not self.done.is_set()

            kind = rng.randrange(4)
            try:
                if kind == 0:
                    node.backend.start()
                elif kind == 1:
                    node.executor.start()
                elif kind == 2:
                    node.backend.start(predicate)
                else:
                    node.executor.start(predicate)
            except BaseException as error:  # noqa: B902
                if not expected(error):
                    self.record("".join(traceback.format_exception(error)))

    def poller(self, rng):
        endpoints = {}
        while not self.done.is_set():
            try:
                self.action(rng, lambda node: endpoints.setdefault(
                    node.index, node.backend.message_bus.create_endpoint())
                    if rng.random() < 0.7 else self.loose[node.index])
            except BaseException as error:  # noqa: B902
                if not expected(error):
                    self.record("".join(traceback.format_exception(error)))

    def run(self, seconds):
        threads = [threading.Thread(target=self.runner, args=(node, self.random_for_thread()),
                                    daemon=True) for node in self.nodes]
        threads += [threading.Thread(target=self.poller, args=(self.random_for_thread(),),
                                     daemon=True) for _ in range(3)]
        for thread in threads:
            thread.start()
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            time.sleep(self.random.random() * 0.02)
            node = self.random.choice(self.nodes)
            (node.backend.stop if self.random.random() < 0.5 else node.executor.stop)()
        self.done.set()
        ends = time.monotonic() + BOUND
        for thread in threads:
            while thread.is_alive() and time.monotonic() < ends:
                for node in self.nodes:
                    node.backend.stop()
                thread.join(0.01)
        return [thread.name for thread in threads if thread.is_alive()]


_thread_random = threading.local()


def main():
    plugin_dir, seed, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
    os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
    mix = Mix(plugin_dir, seed)
    hung = mix.run(seconds)
    if hung:
        print(f"seed {seed}: threads hung: {hung}", file=sys.stderr, flush=True)
        os._exit(3)
    stepped = [node.backend.get_step() - before
               for node, before in zip(mix.nodes, mix.steps_at_start)]
    if mix.errors or min(stepped) == 0:
        print(f"seed {seed}: steps per backend {stepped}; errors:", *mix.errors, sep="\n",
              file=sys.stderr, flush=True)
        sys.exit(1)
    # Every backend still runs as it should.
    for node in mix.nodes:
        before = node.backend.get_step()
        node.backend.start(lambda step: step < before + 3)
        assert node.backend.get_step() == before + 3, (seed, node.index)
    print(f"seed {seed}: steps per backend {stepped}", file=sys.stderr, flush=True)


if __name__ == "__main__":
    main()
