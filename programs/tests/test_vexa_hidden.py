"""The hidden layer: command line, file and bound checks, and exact counts per row."""
import math

import numpy as np
import pytest

from conftest import read_int32, run, run_scripted, stdout_lines, write_int32
from oracle import hidden_counts

FEATURES, HIDDEN = 800, 256
USAGE = "features.bin modeldir cpu|cuda hidden_counts.bin\n"


def make_model(directory, weights, biases, thresholds):
    write_int32(directory / "hidden_w.bin", np.asarray(weights).reshape(-1))
    write_int32(directory / "hidden_b.bin", biases)
    write_int32(directory / "hidden_thresholds.bin", thresholds)


def norm_limit_row():
    """A row whose sum of squares is exactly 2063^2, with one feature of 640."""
    row = np.zeros(FEATURES, dtype=np.int64)
    row[:10] = 640
    row[10:14] = [399, 16, 16, 16]
    assert (row * row).sum() == 2063**2
    return row


@pytest.fixture
def setup(tmp_path):
    rng = np.random.default_rng(3)
    weights = rng.integers(-5, 6, (FEATURES, HIDDEN))
    weights[:, [1, 3]] = 0
    biases = rng.integers(-200, 400, HIDDEN)
    thresholds = rng.integers(20, 200, HIDDEN)
    # Neuron 0 fires at every step of its window; 1 and 2 need two bias lines; 3 none at all.
    biases[:4] = [100000, 70000, -70000, 0]
    thresholds[:4] = [1, 65535, 1, 1]
    make_model(tmp_path / "model", weights, biases, thresholds)
    features = np.stack([rng.integers(0, 40, FEATURES), np.zeros(FEATURES, dtype=np.int64),
                         norm_limit_row()])
    write_int32(tmp_path / "features.bin", features)
    return tmp_path, features, weights, biases, thresholds


def hidden(root, backend="cpu", features="features.bin"):
    return run("vexa_hidden", root / features, root / "model", backend, root / "counts.bin")


def reset_lines(weights, biases):
    bounds = [math.ceil(2063 * math.sqrt(float((weights[:, i].astype(np.float64) ** 2).sum())))
              + abs(int(biases[i])) + 1 for i in range(HIDDEN)]
    return max(math.ceil(b / 65535) for b in bounds)


def test_counts_match_the_reference(setup):
    root, features, weights, biases, thresholds = setup
    result = hidden(root)
    assert result.returncode == 0, result.stderr
    assert stdout_lines(result) == [f"HIDDEN 3 reset_lines {reset_lines(weights, biases)}"]
    counts = read_int32(root / "counts.bin").reshape(3, HIDDEN)
    np.testing.assert_array_equal(counts, hidden_counts(features, weights, biases, thresholds))
    assert counts[:, :4].tolist() == [[64, 1, 0, 0]] * 3
    assert 0 < counts[0].sum() and counts.max() <= 64


def test_one_reset_line_unless_a_bound_needs_more(tmp_path):
    zeros = np.zeros((FEATURES, HIDDEN), dtype=np.int64)
    write_int32(tmp_path / "features.bin", np.ones(FEATURES))
    for bias, lines in [(65534, 1), (65535, 2), (8388606, 129)]:
        make_model(tmp_path / "model", zeros, [bias] + [0] * 255, np.ones(HIDDEN))
        result = hidden(tmp_path)
        assert result.returncode == 0, result.stderr
        assert stdout_lines(result) == [f"HIDDEN 1 reset_lines {lines}"]
        assert read_int32(tmp_path / "counts.bin").tolist() == [64] + [0] * 255


def test_usage_for_any_other_argument_count(setup):
    root = setup[0]
    for args in ([], [root / "features.bin", root / "model", "cpu"]):
        result = run("vexa_hidden", *args)
        assert (result.returncode, result.stderr) == (1, USAGE)


def set_file(name, values):
    def change(root, *_):
        path = root / name
        if values is None:
            path.unlink()
        elif isinstance(values, bytes):
            path.write_bytes(values)
        else:
            write_int32(path, values)
    return change


def set_value(name, shape, index, value):
    def change(root, features, weights, biases, thresholds):
        arrays = {"features.bin": features, "model/hidden_w.bin": weights,
                  "model/hidden_b.bin": biases, "model/hidden_thresholds.bin": thresholds}
        values = np.array(arrays[name]).reshape(shape)
        values[index] = value
        write_int32(root / name, values)
    return change


def several(*changes):
    def change(*args):
        for c in changes:
            c(*args)
    return change


FAILURES = [
    ("features missing", set_file("features.bin", None), "cpu", "Missing file"),
    ("thresholds missing", set_file("model/hidden_thresholds.bin", None), "cpu", "Missing file"),
    ("features truncated", set_file("features.bin", b"\0" * 5), "cpu", "Truncated file"),
    ("biases truncated", set_file("model/hidden_b.bin", b"\0" * 1023), "cpu", "Truncated file"),
    ("features empty", set_file("features.bin", []), "cpu", "Invalid dimensions"),
    ("801 features", set_file("features.bin", [0] * 801), "cpu", "Invalid dimensions"),
    ("one weight short", set_file("model/hidden_w.bin", [0] * 204799), "cpu", "Invalid dimensions"),
    ("255 biases", set_file("model/hidden_b.bin", [0] * 255), "cpu", "Invalid dimensions"),
    ("257 thresholds", set_file("model/hidden_thresholds.bin", [1] * 257), "cpu",
     "Invalid dimensions"),
    ("feature 641", set_value("features.bin", (-1,), 5, 641), "cpu", "Input outside bounds"),
    ("negative feature", set_value("features.bin", (-1,), 1600 + 799, -1), "cpu",
     "Input outside bounds"),
    ("sum of squares one above", set_value("features.bin", (3, FEATURES), (2, 799), 1), "cpu",
     "Input normalization bound violated"),
    ("threshold 0", set_value("model/hidden_thresholds.bin", (-1,), 255, 0), "cpu",
     "Invalid threshold"),
    ("threshold 65536", set_value("model/hidden_thresholds.bin", (-1,), 7, 65536), "cpu",
     "Invalid threshold"),
    ("weight 128", set_value("model/hidden_w.bin", (FEATURES, HIDDEN), (799, 9), 128), "cpu",
     "Invalid weight"),
    ("weight -128", set_value("model/hidden_w.bin", (FEATURES, HIDDEN), (0, 0), -128), "cpu",
     "Invalid weight"),
    ("reset bound", several(set_file("model/hidden_w.bin", [0] * 204800),
                            set_value("model/hidden_b.bin", (-1,), 4, 8388607)), "cpu",
     "Reset exactness bound exceeded"),
    ("features before the model", several(set_value("features.bin", (-1,), 0, 641),
                                          set_value("model/hidden_thresholds.bin", (-1,), 0, 0)),
     "cpu", "Input outside bounds"),
    ("backend name is case sensitive", None, "CPU", "Invalid backend"),
    ("backend checked after the files", set_value("model/hidden_thresholds.bin", (-1,), 0, 0),
     "CPU", "Invalid threshold"),
    ("result file cannot be written", lambda root, *_: (root / "counts.bin").mkdir(), "cpu",
     "Cannot write result file"),
]


@pytest.mark.parametrize("case, change, backend, message", FAILURES,
                         ids=[case[0] for case in FAILURES])
def test_failures(setup, case, change, backend, message):
    if change:
        change(*setup)
    result = hidden(setup[0], backend)
    assert result.returncode == 1
    assert result.stderr.startswith(message) and result.stderr.count("\n") == 1
    assert stdout_lines(result) == []


def test_cuda_plugin_is_looked_up_in_the_binary_directory(setup):
    result = hidden(setup[0], "cuda")
    assert result.returncode == 1 and "libryn-zorbi-cuda-backend.so" in result.stderr


@pytest.mark.parametrize("script, message", [
    # Only spikes stamped at window steps 5..68 of a row count.
    ("0:6;4:0;5:1,1;68:2;69:3;71:4;72:5;77:7;212:8;216:9", None),
    ("5:256", "Output neuron index 256 out of range 0..255"),
])
def test_scripted_output(setup, script, message):
    root = setup[0]
    result = run_scripted("vexa_hidden_scripted", root / "features.bin", root / "model", "cpu",
                          root / "counts.bin", script=script)
    if message:
        assert (result.returncode, result.stderr) == (1, message + "\n")
        return
    assert result.returncode == 0, result.stderr
    expected = np.zeros(3 * HIDDEN, dtype=np.int64)
    expected[[1, 2]] = [2, 1]
    expected[HIDDEN + 7] = 1  # stamp 77 is step 5 of row 1
    expected[2 * HIDDEN + 8] = 1  # stamp 212 is step 68 of row 2
    np.testing.assert_array_equal(read_int32(root / "counts.bin"), expected)
