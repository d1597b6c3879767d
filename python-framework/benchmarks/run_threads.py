"""Steps per second of runs started from Python, alone and beside other Python threads that use
the running backend's bus.

Usage: PYTHONPATH=<build>/python /usr/bin/python3.11 run_threads.py <build>/bin [seconds]

Each case runs a four-neuron model on a thread for the given time (default 2 s) and prints its
steps per second; the polling cases also print the calls per second that each poller made, and
every case prints how long start() took to return after stop(). The libraries' log lines go to
/dev/null."""
import os
import sys
import threading
import time

import _ryn_python_framework_neuron_traits as nt
import _ryn_python_framework_synapse_traits as st
import _ryn_python_framework_core as core
import _ryn_python_framework_base_framework as bf

PLUGINS = {"cpu": "libryn-cpu-single-threaded-backend.so", "zorbi": "libryn-zorbi-backend.so"}


def executor_of_four(backend):
    delta = st.DeltaSynapseParameters(1, 1, st.OutputType.EXCITATORY)
    neurons = core.ZorbiLIFPopulation(lambda i: nt.ZorbiLIFNeuronParameters(), 4)
    chain = core.DeltaSynapseProjection(neurons.uid, neurons.uid, lambda i: (delta, i, i + 2), 2)
    network = bf.Network()
    network.add_population(neurons)
    network.add_projection(chain)
    model = bf.Model(network)
    model.add_output_channel(core.UID(), neurons.uid)
    return bf.ModelExecutor(model, backend, {})


def poll(backend, polling, calls, index):
    endpoint = backend.message_bus.create_endpoint()
    while polling.is_set():
        endpoint.receive_all_messages()
        calls[index] += 1


def measure(plugin_dir, plugin, run, pollers, seconds, runs=1):
    """Steps/s of each of `runs` runs (one backend each), the pollers' calls/s, and the longest
    time start() took to return after stop()."""
    backends = [core.BackendLoader().load(os.path.join(plugin_dir, PLUGINS[plugin]))
                for _ in range(runs)]
    starts = []
    for backend in backends:
        executor = executor_of_four(backend)
        starts.append({"backend.start()": backend.start,
                       "executor.start()": executor.start,
                       "backend.start(predicate)": lambda b=backend: b.start(lambda step: True),
                       "executor.start(predicate)": lambda e=executor: e.start(lambda step: True),
                       }[run])
    threads = [threading.Thread(target=start) for start in starts]
    for thread in threads:
        thread.start()
    while not all(backend.get_step() > 2 for backend in backends):
        time.sleep(0.001)
    polling = threading.Event()
    polling.set()
    calls = [0] * pollers
    poll_threads = [threading.Thread(target=poll, args=(backends[0], polling, calls, i))
                    for i in range(pollers)]
    for poller in poll_threads:
        poller.start()
    time.sleep(0.2)
    first = [backend.get_step() for backend in backends]
    calls_first = list(calls)
    began = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - began
    steps = [(backend.get_step() - before) / elapsed for backend, before in zip(backends, first)]
    call_rates = [(after - before) / elapsed for after, before in zip(calls, calls_first)]
    stopped = time.monotonic()
    for backend in backends:
        backend.stop()
    for thread in threads:
        thread.join()
    returned = time.monotonic() - stopped
    polling.clear()
    for poller in poll_threads:
        poller.join()
    return steps, call_rates, returned


def main():
    plugin_dir = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 2.0
    report = os.dup(1)
    os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
    os.dup2(os.open(os.devnull, os.O_WRONLY), 2)
    out = os.fdopen(report, "w", buffering=1)
    cases = [("cpu", "backend.start()", 0, 1), ("cpu", "backend.start()", 1, 1),
             ("cpu", "backend.start()", 3, 1), ("cpu", "backend.start()", 0, 2),
             ("cpu", "executor.start()", 0, 1), ("cpu", "executor.start()", 1, 1),
             ("cpu", "backend.start(predicate)", 0, 1), ("cpu", "backend.start(predicate)", 1, 1),
             ("cpu", "executor.start(predicate)", 0, 1),
             ("zorbi", "executor.start()", 0, 1), ("zorbi", "executor.start()", 1, 1)]
    for plugin, run, pollers, runs in cases:
        steps, call_rates, returned = measure(plugin_dir, plugin, run, pollers, seconds, runs)
        runs_text = f"{runs} runs" if runs > 1 else "1 run"
        print(f"{plugin:5} {run:26} {runs_text:6} {pollers} pollers: "
              f"steps/s {' + '.join(f'{s:,.0f}' for s in steps)}"
              + (f"; calls/s per poller {', '.join(f'{c:,.0f}' for c in call_rates)}"
                 if pollers else "")
              + f"; start() returned {returned * 1000:.0f} ms after stop()", file=out)


if __name__ == "__main__":
    main()
