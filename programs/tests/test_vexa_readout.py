"""The readout: command line, file and bound checks, exact spike counts and the CSV."""
import numpy as np
import pytest

from conftest import run, run_scripted, stdout_lines, write_int32
from oracle import readout

USAGE = "counts.bin modeldir cpu|cuda results.csv\n"


def make_model(directory, weights, bias):
    write_int32(directory / "weights.bin", weights)
    write_int32(directory / "bias.bin", [bias])


def csv_of(results):
    lines = ["row,cat,dog,prediction"]
    lines += [f"{r},{cat},{dog},{1 if cat < dog else 0}" for r, (cat, dog) in enumerate(results)]
    return "\n".join(lines) + "\n"


def readout_run(root, backend="cpu"):
    return run("vexa_readout", root / "counts.bin", root / "model", backend, root / "results.csv")


@pytest.fixture
def setup(tmp_path):
    """Hidden-count rows: 256 weights, counts up to 64."""
    rng = np.random.default_rng(17)
    weights = rng.integers(-127, 128, 256)
    weights[::5] = 0
    counts = rng.integers(0, 65, (6, 256))
    counts[1] = np.where(weights > 0, counts[1], 0)
    counts[2] = np.where(weights < 0, counts[2], 0)
    counts[5] = 0
    make_model(tmp_path / "model", weights, -300)
    write_int32(tmp_path / "counts.bin", counts)
    return tmp_path, weights, counts


def test_predictions_match_the_reference(setup):
    root, weights, counts = setup
    result = readout_run(root)
    assert result.returncode == 0, result.stderr
    bound = 300 + 64 * np.abs(weights).sum()
    assert stdout_lines(result) == [f"READOUT 6 bound {bound}"]
    expected = readout(counts, weights, -300)
    assert (root / "results.csv").read_text() == csv_of(expected)
    # Both classes occur, and the empty last row falls to the bias.
    assert set(expected[:5, 1]) == {0, 1} and expected[5].tolist() == [1, 0]


@pytest.mark.parametrize("width, weight, count, bias, expected", [
    # No input at all: a tie predicts 0.
    (800, 0, 0, 0, [0, 0]),
    # 65536 needs two bias lines, 65535 and 1.
    (800, 0, 0, 65536, [0, 1]),
    (256, 0, 0, -65536, [1, 0]),
    # The largest bound accepted: 64 * 256 * 127 + 14696447 = 2^24 - 1.
    (256, 127, 0, 14696447, [0, 1]),
    (256, -127, 0, -14696447, [1, 0]),
    (256, 127, 64, -2080768, [0, 0]),
    (256, 127, 64, -2080767, [0, 1]),
    (800, 31, 1, -24801, [1, 0]),
])
def test_uniform_rows(tmp_path, width, weight, count, bias, expected):
    make_model(tmp_path / "model", [weight] * width, bias)
    write_int32(tmp_path / "counts.bin", [count] * (2 * width))
    result = readout_run(tmp_path)
    assert result.returncode == 0, result.stderr
    assert (tmp_path / "results.csv").read_text() == csv_of([expected] * 2)


def test_usage_for_any_other_argument_count(setup):
    root = setup[0]
    for args in ([], [root / "counts.bin", root / "model", "cpu", "r.csv", "x"]):
        result = run("vexa_readout", *args)
        assert (result.returncode, result.stderr) == (1, USAGE)


def change_file(name, values):
    def change(root):
        path = root / name
        if values is None:
            path.unlink()
        elif isinstance(values, bytes):
            path.write_bytes(values)
        else:
            write_int32(path, values)
    return change


def several(*changes):
    def change(root):
        for c in changes:
            c(root)
    return change


FAILURES = [
    ("counts missing", change_file("counts.bin", None), "cpu", "Missing file {root}/counts.bin"),
    ("bias missing", change_file("model/bias.bin", None), "cpu",
     "Missing file {root}/model/bias.bin"),
    ("weights truncated", change_file("model/weights.bin", b"\0" * 1022), "cpu", "Truncated file"),
    ("257 weights before their values", change_file("model/weights.bin", [1000] * 257), "cpu",
     "Invalid dimensions"),
    ("counts empty", change_file("counts.bin", []), "cpu", "Invalid dimensions"),
    ("counts not whole rows", change_file("counts.bin", [0] * 257), "cpu", "Invalid dimensions"),
    ("two bias values", change_file("model/bias.bin", [1, 2]), "cpu", "Invalid dimensions"),
    ("weight 128 at width 256", change_file("model/weights.bin", [0] * 255 + [128]), "cpu",
     "Invalid weight"),
    ("weight 32 at width 800",
     several(change_file("model/weights.bin", [32] + [0] * 799),
             change_file("counts.bin", [0] * 800)), "cpu", "Invalid weight"),
    ("bound one above", several(change_file("model/weights.bin", [127] * 256),
                                change_file("model/bias.bin", [14696448])), "cpu",
     "Exact integer bound exceeded"),
    ("count 65 at width 256", change_file("counts.bin", [0] * 300 + [65] + [0] * 211), "cpu",
     "Invalid count"),
    ("count 641 at width 800",
     several(change_file("model/weights.bin", [0] * 800),
             change_file("counts.bin", [640] * 799 + [641])), "cpu", "Invalid count"),
    ("negative count", change_file("counts.bin", [-1] + [0] * 255), "cpu", "Invalid count"),
    ("backend name is case sensitive", None, "CPU", "Invalid backend"),
    ("backend checked after the files", change_file("counts.bin", [-1] + [0] * 255), "gpu",
     "Invalid count"),
    ("result file cannot be written", lambda root: (root / "results.csv").mkdir(), "cpu",
     "Cannot write result file"),
]


@pytest.mark.parametrize("case, change, backend, message", FAILURES,
                         ids=[case[0] for case in FAILURES])
def test_failures(setup, case, change, backend, message):
    root = setup[0]
    if change:
        change(root)
    result = readout_run(root, backend)
    assert result.returncode == 1
    assert result.stderr.startswith(message.format(root=root))
    assert result.stderr.count("\n") == 1
    assert stdout_lines(result) == []


def test_cuda_plugin_is_looked_up_in_the_binary_directory(setup):
    result = readout_run(setup[0], "cuda")
    assert result.returncode == 1 and "libryn-zorbi-cuda-backend.so" in result.stderr


@pytest.mark.parametrize("script, csv, message", [
    # Stamp t holds the spikes of row t - 1: stamp 0 and stamps after the last row are ignored.
    ("0:1;1:0;3:1,1;7:0;8:1", [[1, 0], [0, 0], [0, 2], [0, 0], [0, 0], [0, 0]], None),
    ("1:2", None, "Output neuron index 2 out of range 0..1"),
])
def test_scripted_output(setup, script, csv, message):
    root = setup[0]
    result = run_scripted("vexa_readout_scripted", root / "counts.bin", root / "model", "cpu",
                          root / "results.csv", script=script)
    if message:
        assert (result.returncode, result.stderr) == (1, message + "\n")
        return
    assert result.returncode == 0, result.stderr
    assert (root / "results.csv").read_text() == csv_of(csv)
