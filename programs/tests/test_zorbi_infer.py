"""The batch detector: command line, model and image checks, and exact counts and heat maps."""
import os
import re

import numpy as np
import pytest

from conftest import CPU_PLUGIN, SCRIPTED_PLUGIN, read_int32, run, run_scripted, write_int32
from oracle import detector_counts, detector_geometry

USAGE = ("usage: zorbi_infer <images.bin> <first> <count> <model_dir> <backend.so> "
         "<out_prefix>\n")


def make_model(directory, kernels, biases, stride, threshold, classes=2):
    directory.mkdir(parents=True, exist_ok=True)
    (directory / "meta.txt").write_text(f"{len(biases)} {stride} {threshold} {classes} 7\n")
    write_int32(directory / "det_w.bin", np.asarray(kernels).reshape(-1))
    write_int32(directory / "det_b.bin", biases)


def random_images(rng, count):
    return [rng.integers(0, 256, 3072, dtype=np.uint8).tobytes() for _ in range(count)]


@pytest.fixture
def setup(tmp_path):
    """A valid model of two detectors at stride 9 and a file of three images. An empty readout
    weight file is as good as none, and the readout bias file is only checked for its length."""
    rng = np.random.default_rng(5)
    kernels = rng.integers(-20, 40, (2, 108))
    make_model(tmp_path / "model", kernels, [5, -3], stride=9, threshold=400)
    (tmp_path / "model" / "readout_w.bin").write_bytes(b"")
    write_int32(tmp_path / "model" / "readout_b.bin", [1 << 30, -7])
    (tmp_path / "images.bin").write_bytes(b"".join(random_images(rng, 3)))
    (tmp_path / "out").mkdir()
    return tmp_path


def detector_args(root, first=0, count=1, prefix="out/r"):
    return [root / "images.bin", first, count, root / "model", CPU_PLUGIN, root / prefix]


def test_usage_for_any_other_argument_count(setup):
    for args in ([], detector_args(setup)[:5], detector_args(setup) + ["extra"]):
        result = run("zorbi_infer", *args)
        assert (result.returncode, result.stderr) == (1, USAGE)


def replace(name, content):
    def mutate(root):
        path = root / name
        if content is None:
            path.unlink()
        elif isinstance(content, str):
            path.write_text(content)
        else:
            path.write_bytes(content)
    return mutate


def int32s(*values):
    return np.asarray(values, dtype="<i4").tobytes()


def kernels_with(value):
    values = np.zeros(2 * 108, dtype="<i4")
    values[-1] = value
    return values.tobytes()


FAILURES = [
    # (case, change to the valid setup, argument changes, message)
    ("first not a number", None, {1: "x1"}, "stoul"),
    ("count beyond 64 bits", None, {2: "99999999999999999999"}, "stoul"),
    ("meta missing", replace("model/meta.txt", None), {}, "Invalid model metadata"),
    ("meta short", replace("model/meta.txt", "2 9 400 2"), {}, "Invalid model metadata"),
    ("meta malformed", replace("model/meta.txt", "2 9 x 2 7"), {}, "Invalid model metadata"),
    ("meta beyond 32 bits", replace("model/meta.txt", "2 9 4000000000 2 7"), {},
     "Invalid model metadata"),
    ("no detectors", replace("model/meta.txt", "0 9 400 2 7"), {},
     "Invalid model dimensions, threshold or image count"),
    ("too many detectors", replace("model/meta.txt", "10001 9 400 2 7"), {},
     "Invalid model dimensions, threshold or image count"),
    ("stride 28", replace("model/meta.txt", "2 28 400 2 7"), {},
     "Invalid model dimensions, threshold or image count"),
    ("threshold 65536", replace("model/meta.txt", "2 9 65536 2 7"), {},
     "Invalid model dimensions, threshold or image count"),
    ("1001 classes", replace("model/meta.txt", "2 9 400 1001 7"), {},
     "Invalid model dimensions, threshold or image count"),
    ("count 0", None, {2: "0"}, "Invalid model dimensions, threshold or image count"),
    ("count 100001", None, {2: "100001"}, "Invalid model dimensions, threshold or image count"),
    ("kernel file odd length", replace("model/det_w.bin", b"\0" * 5), {},
     "Invalid weight file byte length"),
    ("unused readout bias odd length", replace("model/readout_b.bin", b"\0" * 3), {},
     "Invalid weight file byte length"),
    ("kernel file missing", replace("model/det_w.bin", None), {},
     "Missing or invalid detector weights/bias"),
    ("bias file one value short", replace("model/det_b.bin", int32s(1)), {},
     "Missing or invalid detector weights/bias"),
    ("readout weights present", replace("model/readout_w.bin", int32s(1)), {},
     "Detector executable requires detector-only model"),
    ("image file not whole images", replace("images.bin", b"\0" * (3 * 3072 - 1)), {},
     "Invalid or out-of-range image file request"),
    ("range one image beyond", None, {1: "1", 2: "3"}, "Invalid or out-of-range image file request"),
    ("first beyond the file", None, {1: "4"}, "Invalid or out-of-range image file request"),
    ("negative first", None, {1: "-1"},
     'stoul: first must be a whole decimal number in 0..18446744073709551615, not "-1"'),
    ("output directory missing", None, {5: "nowhere/r"}, "Output directory does not exist"),
    ("output parent is a file", None, {5: "images.bin/r"}, "Output directory does not exist"),
    ("kernel value 128", replace("model/det_w.bin", kernels_with(128)), {},
     "Detector weight outside reset proof"),
    ("kernel value -128 before a bad bias",
     lambda root: (replace("model/det_w.bin", kernels_with(-128))(root),
                   replace("model/det_b.bin", int32s(0, 1025))(root)), {},
     "Detector weight outside reset proof"),
    ("bias -1025", replace("model/det_b.bin", int32s(-1025, 0)), {},
     "Detector bias outside reset proof"),
    ("result file cannot be written", lambda root: (root / "out/r_counts.bin").mkdir(), {},
     "Cannot write result file"),
]


@pytest.mark.parametrize("case, change, arguments, message", FAILURES,
                         ids=[case[0] for case in FAILURES])
def test_failures(setup, case, change, arguments, message):
    if change:
        change(setup)
    args = detector_args(setup)
    for position, value in arguments.items():
        args[position] = setup / value if position == 5 else value
    result = run("zorbi_infer", *args)
    assert result.returncode == 1
    assert result.stderr.startswith("zorbi_infer: " + message)
    assert result.stderr.endswith("\n") and result.stderr.count("\n") == 1
    if message != "Cannot write result file":
        assert not (setup / "out/r_counts.bin").exists()


@pytest.mark.parametrize("blocked", ["r_counts.bin", "r_heat.bin"])
def test_a_result_file_that_cannot_be_written_leaves_neither(setup, blocked):
    (setup / "out" / blocked).mkdir()
    result = run("zorbi_infer", *detector_args(setup))
    assert result.returncode == 1
    assert result.stderr == (f"zorbi_infer: Cannot write result file {setup}/out/{blocked}: "
                             "Is a directory\n")
    assert os.listdir(setup / "out") == [blocked]


def huge_model(directory):
    """10000 kernels at stride 1: 787 million synapses, far more than the machine holds."""
    kernels = np.ones((10000, 108), dtype=np.int64)
    make_model(directory, kernels, np.zeros(10000, dtype=np.int64), stride=1, threshold=400)
    return 10000 * 729 * 109


def needs_more_than_the_machine(synapses):
    if synapses * 200 <= os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE"):
        pytest.skip("the machine holds the huge model")


def test_a_network_beyond_the_machine_is_refused_up_front(setup):
    needs_more_than_the_machine(huge_model(setup / "model"))
    result = run("zorbi_infer", *detector_args(setup))
    assert result.returncode == 1
    assert re.fullmatch(r"zorbi_infer: Request needs about \d+ MiB of memory for 794610000 "
                        r"synapses, 7290000 neurons and 40729 result values, more than the "
                        r"machine's \d+ MiB\n", result.stderr), result.stderr
    assert os.listdir(setup / "out") == []


def test_missing_image_file_reports_the_file_system_error(setup):
    os.remove(setup / "images.bin")
    result = run("zorbi_infer", *detector_args(setup))
    assert result.returncode == 1
    assert result.stderr.startswith("zorbi_infer: ") and "No such file" in result.stderr


def test_missing_plugin_fails_with_the_loader_message(setup):
    args = detector_args(setup)
    args[4] = setup / "libryn-zorbi-cuda-backend.so"
    result = run("zorbi_infer", *args)
    assert result.returncode == 1
    assert result.stderr.startswith("zorbi_infer: ") and "libryn-zorbi-cuda-backend" in result.stderr


def test_counts_and_heat_match_the_reference_for_a_range_ending_at_the_file_end(setup):
    rng = np.random.default_rng(5)
    kernels = rng.integers(-20, 40, (2, 108))
    images = random_images(rng, 3)
    result = run("zorbi_infer", *detector_args(setup, first=1, count=2, prefix="r"))
    assert result.returncode == 0, result.stderr
    summary = [line for line in result.stdout.splitlines() if line.startswith("images")]
    assert len(summary) == 1 and re.fullmatch(r"images 1\.\.2, [0-9.e+-]+ s", summary[0])

    counts, heat = detector_counts(images[1:], kernels, [5, -3], stride=9, threshold=400)
    assert counts.sum() > 0
    np.testing.assert_array_equal(read_int32(setup / "r_counts.bin"), counts.reshape(-1))
    np.testing.assert_array_equal(read_int32(setup / "r_heat.bin"), heat.reshape(-1))


def single_tap_run(tmp_path, images, stride):
    """One detector that sees only the first byte of each position's window, firing on each of
    its spikes: the counts are the spike counts of the rate encoder."""
    kernel = np.zeros((1, 108), dtype=np.int64)
    kernel[0, 0] = 1
    make_model(tmp_path / "model", kernel, [0], stride=stride, threshold=1)
    (tmp_path / "images.bin").write_bytes(b"".join(images))
    result = run("zorbi_infer", tmp_path / "images.bin", 0, len(images), tmp_path / "model",
                 CPU_PLUGIN, tmp_path / "r")
    assert result.returncode == 0, result.stderr
    return read_int32(tmp_path / "r_counts.bin"), read_int32(tmp_path / "r_heat.bin")


def test_rate_encoder_spike_counts_by_byte_value(tmp_path):
    expected = {0: 0, 25: 0, 26: 1, 51: 2, 127: 4, 128: 5, 254: 9, 255: 10}
    images = [bytes([value]) + bytes(3071) for value in expected]
    counts, heat = single_tap_run(tmp_path, images, stride=27)
    # One position at stride 27: every spike lands in quadrant 3.
    assert counts.reshape(len(images), 4).tolist() == [[0, 0, 0, n] for n in expected.values()]
    assert heat.tolist() == list(expected.values())


def test_quadrants_split_at_half_the_grid_at_stride_one(tmp_path):
    side, half = detector_geometry(1)
    assert (side, half) == (27, 13)
    image = bytearray(3072)
    for y, x in [(12, 12), (12, 13), (13, 12), (13, 13), (26, 26)]:
        image[y * 32 + x] = 255
    counts, heat = single_tap_run(tmp_path, [bytes(image)], stride=1)
    assert counts.tolist() == [10, 10, 10, 20]
    expected_heat = np.zeros(side * side, dtype=np.int64)
    for y, x in [(12, 12), (12, 13), (13, 12), (13, 13), (26, 26)]:
        expected_heat[y * side + x] = 10
    np.testing.assert_array_equal(heat, expected_heat)


# Output that no conforming backend sends. Two detectors at stride 9: neuron n = d * 9 + q.
@pytest.mark.parametrize("script, counts, heat", [
    # Empty messages in the reset steps and messages of later windows are ignored; a neuron named
    # twice counts twice.
    ("3:;5:0,0,17;14:9;19:2;25:0",
     [2, 1, 1, 0, 0, 0, 0, 1], [3, 0, 1, 0, 0, 0, 0, 0, 1]),
    ("", [0] * 8, [0] * 9),
])
def test_scripted_output_is_counted_by_window_step(setup, script, counts, heat):
    args = detector_args(setup)
    args[4] = SCRIPTED_PLUGIN
    result = run_scripted("zorbi_infer", *args, script=script)
    assert result.returncode == 0, result.stderr
    assert read_int32(setup / "out/r_counts.bin").tolist() == counts
    assert read_int32(setup / "out/r_heat.bin").tolist() == heat


@pytest.mark.parametrize("script, message", [
    ("3:1", "Unexpected reset spike"),
    ("20:;22:;40:0;45:0", None),
    ("5:18", "Output neuron index 18 out of range 0..17"),
])
def test_scripted_output_failures(setup, script, message):
    args = detector_args(setup, count=2)
    args[4] = SCRIPTED_PLUGIN
    result = run_scripted("zorbi_infer", *args, script=script)
    if message is None:
        assert result.returncode == 0, result.stderr
    else:
        assert (result.returncode, result.stderr) == (1, f"zorbi_infer: {message}\n")
        assert not (setup / "out/r_counts.bin").exists()
