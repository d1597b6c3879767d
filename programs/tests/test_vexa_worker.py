"""The worker: request protocol on standard input, "RESULT " lines, per-image result files."""
import os
import re
import sys
from pathlib import Path

import numpy as np
import pytest

from conftest import (BINARY_DIR, CPU_PLUGIN, SCRIPTED_PLUGIN, program, read_int32, run,
                      run_scripted, stdout_lines)
from oracle import detector_counts
from test_zorbi_infer import huge_model, make_model, needs_more_than_the_machine, random_images

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "benchmarks"))
import worker_memory  # noqa: E402

KERNEL_SEED = 11


@pytest.fixture
def setup(tmp_path):
    """A model of three detectors at stride 9 and three single-image files."""
    rng = np.random.default_rng(KERNEL_SEED)
    kernels = rng.integers(-20, 40, (3, 108))
    make_model(tmp_path / "model", kernels, [4, 0, -6], stride=9, threshold=350)
    images = random_images(rng, 3)
    for k, image in enumerate(images):
        (tmp_path / f"img{k}.bin").write_bytes(image)
    return tmp_path, kernels, images


def worker(root, stdin):
    return run("vexa_worker", root / "model", CPU_PLUGIN, stdin=stdin)


def expected_results(kernels, image):
    counts, heat = detector_counts([image], kernels, [4, 0, -6], stride=9, threshold=350)
    return counts.reshape(-1), heat.reshape(-1)


def assert_results(prefix, kernels, image):
    counts, heat = expected_results(kernels, image)
    np.testing.assert_array_equal(read_int32(f"{prefix}_counts.bin"), counts)
    np.testing.assert_array_equal(read_int32(f"{prefix}_heat.bin"), heat)


def test_usage_for_any_other_argument_count(setup):
    root, _, _ = setup
    for args in ([], [root / "model"], [root / "model", CPU_PLUGIN, "extra"]):
        result = run("vexa_worker", *args)
        assert result.returncode == 1 and "usage" in result.stderr and result.stdout == ""


def test_empty_input_serves_nothing(setup):
    result = worker(setup[0], "")
    assert (result.returncode, stdout_lines(result), result.stderr) == (0, [], "")


def test_requests_in_any_white_space_and_a_trailing_word(setup):
    root, kernels, images = setup
    stdin = f"{root}/img0.bin {root}/a\n\n  {root}/img1.bin\t{root}/b\n{root}/img2.bin {root}/c {root}/img0.bin"
    result = worker(root, stdin)
    assert result.returncode == 0, result.stderr
    assert stdout_lines(result) == [f"RESULT {root}/{p}" for p in "abc"]
    for prefix, image in zip("abc", images):
        assert_results(root / prefix, kernels, image)
    assert sum(expected_results(kernels, images[0])[0]) > 0


def test_same_prefix_twice_keeps_the_second_image(setup):
    root, kernels, images = setup
    result = worker(root, f"{root}/img0.bin {root}/p\n{root}/img1.bin {root}/p\n")
    assert result.returncode == 0, result.stderr
    assert stdout_lines(result) == [f"RESULT {root}/p"] * 2
    assert_results(root / "p", kernels, images[1])


@pytest.mark.parametrize("size", [3071, 3073])
def test_wrong_image_size_fails_after_earlier_images(setup, size):
    root, kernels, images = setup
    (root / "bad.bin").write_bytes(bytes(size))
    result = worker(root, f"{root}/img0.bin {root}/a\n{root}/bad.bin {root}/b\n")
    assert result.returncode == 1
    assert stdout_lines(result) == [f"RESULT {root}/a"]
    assert result.stderr == "VEXA_WORKER_ERROR Worker image size\n"
    assert_results(root / "a", kernels, images[0])
    assert not (root / "b_counts.bin").exists()


@pytest.mark.parametrize("image", ["missing.bin", "."])
def test_unreadable_image_reports_the_file_system_error(setup, image):
    root = setup[0]
    result = worker(root, f"{root}/{image} {root}/a\n")
    assert result.returncode == 1 and stdout_lines(result) == []
    assert result.stderr.startswith("VEXA_WORKER_ERROR filesystem error")


def test_unwritable_result_is_an_error_not_a_result(setup):
    root = setup[0]
    (root / "a_counts.bin").mkdir()
    result = worker(root, f"{root}/img0.bin {root}/a\n")
    assert result.returncode == 1 and stdout_lines(result) == []
    assert result.stderr.startswith("VEXA_WORKER_ERROR Cannot write result file")


def test_a_result_file_that_cannot_be_written_leaves_neither(setup):
    root = setup[0]
    (root / "a_heat.bin").mkdir()
    result = worker(root, f"{root}/img0.bin {root}/a\n")
    assert result.returncode == 1 and stdout_lines(result) == []
    assert result.stderr == (f"VEXA_WORKER_ERROR Cannot write result file {root}/a_heat.bin: "
                             "Is a directory\n")
    assert not [name for name in os.listdir(root) if name.startswith("a_") and name != "a_heat.bin"]


def test_a_network_beyond_the_machine_is_refused_up_front(setup):
    root = setup[0]
    needs_more_than_the_machine(huge_model(root / "model"))
    result = worker(root, f"{root}/img0.bin {root}/a\n")
    assert result.returncode == 1 and result.stdout == ""
    assert re.fullmatch(r"VEXA_WORKER_ERROR Request needs about \d+ MiB of memory for 794610000 "
                        r"synapses, 7290000 neurons and 40729 result values, more than the "
                        r"machine's \d+ MiB\n", result.stderr), result.stderr


def test_memory_stays_flat_over_many_requests(tmp_path):
    """Counted output spikes are released: with every one of 72900 neurons spiking at the ten bias
    steps of each image, keeping them would take about 3 MB a request."""
    program("vexa_worker")
    make_model(tmp_path / "model", np.zeros((100, 108), dtype=np.int64), [1024] * 100, stride=1,
               threshold=1)
    (tmp_path / "image.bin").write_bytes(bytes(3072))
    (_, first_resident, first_spikes), (_, last_resident, last_spikes) = worker_memory.serve(
        BINARY_DIR, tmp_path / "model", [tmp_path / "image.bin"], 60, {20, 60})
    assert last_spikes - first_spikes == 40 * 10 * 72900
    assert last_resident - first_resident < 1024


@pytest.mark.parametrize("file, content, message", [
    ("meta.txt", "3 9", "Invalid model metadata"),
    ("meta.txt", "3 0 350 2 7", "Invalid model dimensions, threshold or image count"),
    ("det_b.bin", b"\0" * 6, "Invalid weight file byte length"),
    ("det_b.bin", b"\0" * 8, "Missing or invalid detector weights/bias"),
    ("readout_w.bin", b"\0" * 4, "Detector executable requires detector-only model"),
    ("det_b.bin", np.asarray([0, 1025, 0], dtype="<i4").tobytes(),
     "Detector bias outside reset proof"),
])
def test_model_failures_before_any_request(setup, file, content, message):
    root = setup[0]
    path = root / "model" / file
    path.write_text(content) if isinstance(content, str) else path.write_bytes(content)
    result = worker(root, f"{root}/img0.bin {root}/a\n")
    assert (result.returncode, result.stdout, result.stderr) == (
        1, "", f"VEXA_WORKER_ERROR {message}\n")


# Output that no conforming backend sends. Three detectors at stride 9: neuron n = d * 9 + q.
def test_scripted_spikes_count_toward_the_image_being_served(setup):
    root = setup[0]
    stdin = f"{root}/img0.bin {root}/a\n{root}/img1.bin {root}/b\n"
    result = run_scripted("vexa_worker", root / "model", SCRIPTED_PLUGIN,
                          script="2:;5:26,26;19:9;20:;27:0", stdin=stdin)
    assert result.returncode == 0, result.stderr
    assert stdout_lines(result) == [f"RESULT {root}/a", f"RESULT {root}/b"]
    # Image a: neuron 26 (detector 2, position 8: quadrant 3) twice, 9 (detector 1, position 0).
    assert read_int32(root / "a_counts.bin").tolist() == [0, 1, 0] + [0] * 6 + [0, 0, 2]
    assert read_int32(root / "a_heat.bin").tolist() == [1] + [0] * 7 + [2]
    assert read_int32(root / "b_counts.bin").tolist() == [1, 0, 0] + [0] * 9


@pytest.mark.parametrize("script, message", [
    ("23:4", "Unexpected reset spike"),
    ("24:27", "Output neuron index 27 out of range 0..26"),
])
def test_scripted_output_failures_end_the_worker(setup, script, message):
    root = setup[0]
    stdin = f"{root}/img0.bin {root}/a\n{root}/img1.bin {root}/b\n"
    result = run_scripted("vexa_worker", root / "model", SCRIPTED_PLUGIN, script=script,
                          stdin=stdin)
    assert result.returncode == 1
    assert stdout_lines(result) == [f"RESULT {root}/a"]
    assert result.stderr == f"VEXA_WORKER_ERROR {message}\n"
