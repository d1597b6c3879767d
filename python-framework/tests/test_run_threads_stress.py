"""A seeded random mix of runs, stops, raising callbacks, nested calls and pollers on four backends
of both plug-ins (run_threads_stress.py), in a fresh interpreter: nothing may crash, hang or raise
an error that the mix does not provoke. RYN_STRESS_SEED repeats a seed; RYN_STRESS_SECONDS sets
the length of the mix."""
import os
import random
import subprocess
import sys

SCRIPT = os.path.join(os.path.dirname(__file__), "run_threads_stress.py")


def test_a_random_mix_of_runs_and_calls_on_four_backends(plugin_path):
    plugin_dir = os.path.dirname(plugin_path("zorbi"))
    plugin_path("cpu")
    seed = int(os.environ.get("RYN_STRESS_SEED", random.randrange(1 << 31)))
    seconds = float(os.environ.get("RYN_STRESS_SECONDS", "3"))
    rerun = f"seed {seed}; repeat it with RYN_STRESS_SEED={seed}"
    try:
        result = subprocess.run([sys.executable, SCRIPT, plugin_dir, str(seed), str(seconds)],
                                capture_output=True, text=True, timeout=seconds + 240)
    except subprocess.TimeoutExpired as timeout:
        raise AssertionError(f"the mix hung ({rerun})\n{timeout.stderr}") from None
    assert result.returncode == 0, f"{rerun}\n{result.stderr[-20000:]}"
