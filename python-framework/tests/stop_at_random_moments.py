"""Stops runs of one plug-in at seeded random moments around their start.

Usage: stop_at_random_moments.py <plug-in path> <seed> <rounds>

Each round makes a new backend with a two-neuron model and starts it on a thread in one of the
ways a program can (backend.start() with or without a predicate, executor.start() with or without
one). In half the rounds another thread uses the backend's bus meanwhile (on the Zorbi plug-in a
direct _init, that is a placement; on the CPU plug-in a stream of bus calls), so that the start
waits for it. After a random pause the main thread stops the run: before start() was called (that
stop does nothing, and another follows once the run steps), while the start waits for the bus,
while it places, or after its first steps. A stop after start() was called must end the run
within BOUND seconds, with at most the step under way made after it. Exits with 0, or with 1 and
the failures."""
import faulthandler
import os
import random
import sys
import threading
import time

import _ryn_python_framework_core as core
import _ryn_python_framework_base_framework as bf
from two_neurons import model_with_delay

BOUND = 20
# On the Zorbi plug-in this delay makes a placement of about a tenth of a second.
ZORBI_DELAY = 30_000


def new_executor(path, delay):
    backend = core.BackendLoader().load(path)
    model, _, _, _ = model_with_delay(delay)
    return backend, bf.ModelExecutor(model, backend, {})


def start_thread(body):
    thread = threading.Thread(target=body, daemon=True)
    thread.start()
    return thread


def one_round(path, zorbi, rng):
    """Plays one round; returns what went wrong, or None."""
    backend, executor = new_executor(path, ZORBI_DELAY if zorbi else 1)
    way = rng.randrange(4)
    run_call = [backend.start, executor.start, lambda: backend.start(lambda step: True),
                lambda: executor.start(lambda step: True)][way]
    stop = backend.stop if rng.random() < 0.5 else executor.stop
    hold = rng.random() < 0.5
    pause = rng.uniform(0, 0.25 if zorbi else 0.005)
    case = f"way {way}, bus held {hold}, pause {pause * 1000:.2f} ms"

    start_called, returned, errors = threading.Event(), threading.Event(), []

    def run():
        start_called.set()
        try:
            run_call()
        except BaseException as error:  # noqa: B902 - every error is reported
            errors.append(error)
        returned.set()

    def use_the_bus():
        try:
            if zorbi:
                backend._init()
            else:
                for _ in range(2000):
                    backend.message_bus.route_messages()
        except RuntimeError as error:
            # A direct _init once the run has begun on the other thread.
            if "running on another thread" not in str(error):
                errors.append(error)

    holder = start_thread(use_the_bus) if hold else None
    runner = start_thread(run)
    time.sleep(pause)
    began = start_called.is_set()
    stop()
    step_at_stop = backend.get_step()
    if not began:
        # The run may have started after that stop, which then did nothing: stop again once it
        # steps.
        while not returned.wait(0.001):
            if backend.get_step() > step_at_stop:
                stop()
    if not returned.wait(BOUND):
        while not returned.wait(0.01):
            backend.stop()
        return f"{case}: the stop after start() was called did not end the run"
    runner.join()
    if holder is not None:
        holder.join(BOUND)
    if errors:
        return f"{case}: {errors[0]!r}"
    if began and backend.get_step() > step_at_stop + 1:
        return f"{case}: stepped from {step_at_stop} to {backend.get_step()} after the stop"
    # The backend starts again normally.
    before = backend.get_step()
    backend.start(lambda step: step < before + 2)
    if backend.get_step() != before + 2:
        return f"{case}: a later run made {backend.get_step() - before} steps, not 2"
    return None


def main():
    path, seed, rounds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    faulthandler.dump_traceback_later(240, exit=True)
    # The runner's thread keeps the interpreter lock from the moment it marks that it calls start
    # until the start has begun and lets the lock go, so that a stop after that mark comes after
    # the start was called.
    sys.setswitchinterval(60)
    os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
    zorbi = "zorbi" in os.path.basename(path)
    rng = random.Random(seed)
    failures = [f"round {index}: {failure}" for index in range(rounds)
                if (failure := one_round(path, zorbi, rng)) is not None]
    if failures:
        print(f"seed {seed}:", *failures, sep="\n", file=sys.stderr, flush=True)
        sys.exit(1)


if __name__ == "__main__":
    main()
