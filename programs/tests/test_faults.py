"""The programs under faults: result files under failing renames, interrupts, kills, runs at the
same time and file-size limits; inputs that are not regular files or never end; lax numbers."""
import os
import re
import resource
import signal
import subprocess
import threading

import numpy as np
import pytest

from conftest import (CPU_PLUGIN, Traced, program, read_int32, run, stdout_lines,
                      without_log_lines, write_int32)
from oracle import detector_counts
import test_vexa_hidden as hidden_tests
import test_vexa_readout as readout_tests
import test_zorbi_infer as detector_tests

KERNELS_AND_IMAGES_SEED = 5
BIASES = [5, -3]
PREVIOUS = ([-1] * 8, [-2] * 9)  # the previous result pair: 4 * 2 counts, 9 heat values
SANITIZED = "ASAN_OPTIONS" in os.environ or "TSAN_OPTIONS" in os.environ


@pytest.fixture
def root(tmp_path):
    """A detector model of two detectors at stride 9, three images, and a previous result pair
    at out/r."""
    rng = np.random.default_rng(KERNELS_AND_IMAGES_SEED)
    kernels = rng.integers(-20, 40, (2, 108))
    detector_tests.make_model(tmp_path / "model", kernels, BIASES, stride=9, threshold=400)
    images = detector_tests.random_images(rng, 3)
    (tmp_path / "images.bin").write_bytes(b"".join(images))
    (tmp_path / "img0.bin").write_bytes(images[0])
    write_int32(tmp_path / "out" / "r_counts.bin", PREVIOUS[0])
    write_int32(tmp_path / "out" / "r_heat.bin", PREVIOUS[1])
    return tmp_path


def expected_pair(root, image):
    rng = np.random.default_rng(KERNELS_AND_IMAGES_SEED)
    kernels = rng.integers(-20, 40, (2, 108))
    images = detector_tests.random_images(rng, 3)
    counts, heat = detector_counts([images[image]], kernels, BIASES, stride=9, threshold=400)
    return counts.reshape(-1).tolist(), heat.reshape(-1).tolist()


def args(root, first=0, prefix="out/r"):
    return detector_tests.detector_args(root, first=first, count=1, prefix=prefix)


def pair(root):
    return (read_int32(root / "out/r_counts.bin").tolist(),
            read_int32(root / "out/r_heat.bin").tolist())


def names(root):
    return sorted(os.listdir(root / "out"))


# Whether the file system exchanges two names in one step, or the previous file is moved aside
# before its successor takes its name.
EXCHANGE = {"exchange": {}, "no exchange": {"RYN_TEST_NO_EXCHANGE": "1"}}


def test_a_run_on_a_file_system_without_exchange_replaces_the_pair(root):
    result = Traced("zorbi_infer", *args(root), folder=root,
                    env=EXCHANGE["no exchange"]).finish()
    assert result.returncode == 0, result.stderr
    assert pair(root) == expected_pair(root, 0)
    assert names(root) == ["r_counts.bin", "r_heat.bin"]


# 1. A failed commit puts back what it replaced.
@pytest.mark.parametrize("file_system", EXCHANGE)
@pytest.mark.parametrize("how, reason", [("immutable", "Operation not permitted"),
                                         ("directory", "Is a directory")])
def test_a_failed_commit_leaves_the_previous_pair(root, how, reason, file_system):
    heat = root / "out/r_heat.bin"
    if how == "immutable":
        if subprocess.run(["chattr", "+i", heat], capture_output=True).returncode != 0:
            pytest.skip("no immutable files here")
    else:
        heat.unlink()
        (heat / "kept").mkdir(parents=True)
    try:
        result = Traced("zorbi_infer", *args(root), folder=root,
                        env=EXCHANGE[file_system]).finish()
    finally:
        if how == "immutable":
            subprocess.run(["chattr", "-i", heat], check=True)
    assert names(root) == ["r_counts.bin", "r_heat.bin"]
    assert read_int32(root / "out/r_counts.bin").tolist() == PREVIOUS[0]
    if how == "immutable":
        assert read_int32(heat).tolist() == PREVIOUS[1]
    else:
        assert os.listdir(heat) == ["kept"]
    assert (result.returncode, result.stderr) == (
        1, f"zorbi_infer: Cannot write result file {heat}: {reason}\n")


# 2, 3. SIGTERM, SIGINT and SIGHUP: before the commit they remove the temporaries; during it they
# wait until the pair is whole.
INTERRUPTS = [signal.SIGTERM, signal.SIGINT, signal.SIGHUP]


@pytest.mark.parametrize("interrupt", INTERRUPTS, ids=lambda interrupt: interrupt.name)
@pytest.mark.parametrize("pause, replaced", [
    ("flock:1", False),   # temporaries written, waiting for the folder's lock
    ("rename:1", True),   # before the first result is put in place
    ("rename:2", True),   # between the two
])
def test_an_interrupt_leaves_a_whole_pair_and_no_temporaries(root, interrupt, pause, replaced):
    traced = Traced("zorbi_infer", *args(root), pause=pause, folder=root)
    assert traced.wait_for(pause.replace(":", " ")), "the run ended before that call"
    traced.process.send_signal(interrupt)
    traced.resume()
    result = traced.finish()
    assert (result.returncode, result.stderr) == (
        -interrupt, f"zorbi_infer: Interrupted by {signal.Signals(interrupt).name}\n")
    assert pair(root) == (expected_pair(root, 0) if replaced else PREVIOUS)
    assert names(root) == ["r_counts.bin", "r_heat.bin"]


@pytest.mark.parametrize("interrupt", [signal.SIGTERM, signal.SIGHUP],
                         ids=lambda interrupt: interrupt.name)
@pytest.mark.parametrize("name", ["vexa_worker", "vexa_hidden", "vexa_readout"])
def test_every_program_ends_an_interrupted_commit_whole_and_with_its_message(root, layers, name,
                                                                             interrupt):
    command, results, prefix = {
        "vexa_worker": ([root / "model", CPU_PLUGIN], ["out/a_counts.bin", "out/a_heat.bin"],
                        "VEXA_WORKER_ERROR "),
        "vexa_hidden": ([layers / "features.bin", layers / "hidden", "cpu", root / "out/a.bin"],
                        ["out/a.bin"], ""),
        "vexa_readout": ([layers / "counts.bin", layers / "readout", "cpu", root / "out/a.csv"],
                         ["out/a.csv"], ""),
    }[name]
    traced = Traced(name, *command, pause="rename:1", folder=root,
                    stdin=f"{root}/img0.bin {root}/out/a\n{root}/img0.bin {root}/out/b\n")
    assert traced.wait_for("rename 1")
    traced.process.send_signal(interrupt)
    traced.resume()
    result = traced.finish()
    assert (result.returncode, result.stderr) == (-interrupt,
                                                  f"{prefix}Interrupted by {interrupt.name}\n")
    # The files are whole; the worker ends before it announces them.
    assert names(root) == sorted(["r_counts.bin", "r_heat.bin",
                                  *(path.split("/")[1] for path in results)])
    if name == "vexa_worker":
        assert stdout_lines(result) == []
        assert (read_int32(root / "out/a_counts.bin").tolist(),
                read_int32(root / "out/a_heat.bin").tolist()) == expected_pair(root, 0)
    elif name == "vexa_hidden":
        assert read_int32(root / "out/a.bin").tolist() == [0] * 256
    else:
        assert (root / "out/a.csv").read_text() == "row,cat,dog,prediction\n0,0,0,0\n"


@pytest.mark.parametrize("interrupt", INTERRUPTS, ids=lambda interrupt: interrupt.name)
def test_an_interrupt_while_the_worker_writes_an_image_leaves_no_temporaries(root, interrupt):
    # Held while the second image's heat map is flushed, both of its temporaries written.
    traced = Traced("vexa_worker", root / "model", CPU_PLUGIN, pause="fsync:5", folder=root,
                    stdin=f"{root}/img0.bin {root}/out/a\n{root}/img0.bin {root}/out/b\n")
    assert traced.wait_for("fsync 5")
    traced.process.send_signal(interrupt)
    traced.resume()
    result = traced.finish()
    assert (result.returncode, result.stderr) == (
        -interrupt, f"VEXA_WORKER_ERROR Interrupted by {interrupt.name}\n")
    assert stdout_lines(result) == [f"RESULT {root}/out/a"]
    assert names(root) == ["a_counts.bin", "a_heat.bin", "r_counts.bin", "r_heat.bin"]


def test_an_ignored_hangup_stays_ignored(root):
    # As under nohup; sent before the commit, where a handled SIGHUP would end the run at once.
    traced = Traced("zorbi_infer", *args(root), pause="flock:1", folder=root,
                    ignored=[signal.SIGHUP])
    assert traced.wait_for("flock 1")
    traced.process.send_signal(signal.SIGHUP)
    traced.resume()
    result = traced.finish()
    assert (result.returncode, result.stderr) == (0, "")
    assert pair(root) == expected_pair(root, 0)
    assert names(root) == ["r_counts.bin", "r_heat.bin"]


def test_runs_writing_one_prefix_take_turns(root):
    first = Traced("zorbi_infer", *args(root, first=0), pause="rename:2", folder=root)
    assert first.wait_for("rename 2")
    # The second run comes to the lock (or, without one, ends) while the first is held between
    # its two renames.
    second = Traced("zorbi_infer", *args(root, first=1), folder=root)
    second.wait_for("flock 1")
    first.resume()
    assert first.finish().returncode == 0
    assert second.finish().returncode == 0
    assert pair(root) == expected_pair(root, 1)
    assert names(root) == ["r_counts.bin", "r_heat.bin"]


@pytest.mark.parametrize("pause", ["rename:1", "rename:2"])
def test_the_next_run_removes_what_a_killed_run_left(root, pause):
    killed = Traced("zorbi_infer", *args(root), pause=pause, folder=root)
    assert killed.wait_for(pause.replace(":", " "))
    killed.process.kill()
    assert killed.finish().returncode == -signal.SIGKILL
    assert len(names(root)) == 4  # the pair and two temporaries, whatever they now hold
    # A temporary of a process that still runs is not touched.
    alive = f"r_counts.bin.partial-{os.getpid()}-0"
    (root / "out" / alive).write_bytes(b"\0" * 4)
    result = run("zorbi_infer", *args(root, first=2))
    assert result.returncode == 0, result.stderr
    assert pair(root) == expected_pair(root, 2)
    assert names(root) == sorted(["r_counts.bin", "r_heat.bin", alive])


# 4. A file-size limit fails the write instead of killing the program.
def test_a_file_size_limit_fails_the_write_with_its_error(root):
    def limit_file_size():
        resource.setrlimit(resource.RLIMIT_FSIZE, (20, 20))  # the counts take 32 bytes

    result = without_log_lines(subprocess.run(
        [program("zorbi_infer"), *map(str, args(root))], capture_output=True, text=True,
        timeout=120, preexec_fn=limit_file_size))
    assert (result.returncode, result.stderr) == (
        1, f"zorbi_infer: Cannot write result file {root}/out/r_counts.bin: File too large\n")
    assert pair(root) == PREVIOUS
    assert names(root) == ["r_counts.bin", "r_heat.bin"]


def test_results_reach_the_disk_before_their_names_and_the_folder_after(root):
    traced = Traced("zorbi_infer", *args(root), folder=root)
    assert traced.finish().returncode == 0
    calls = [call.split()[0] for call in traced.calls if call.split()[0] in ("fsync", "rename")]
    assert calls == ["fsync", "fsync", "rename", "rename", "fsync"]


# A result name that fits while its temporary name does not.
LONG = "p" * (255 - len("_counts.bin"))


@pytest.fixture
def layers(tmp_path):
    """Valid inputs of the hidden layer and the readout: one row of zeros each."""
    hidden_tests.make_model(tmp_path / "hidden", np.zeros((800, 256), dtype=np.int64),
                            np.zeros(256, dtype=np.int64), np.ones(256, dtype=np.int64))
    write_int32(tmp_path / "features.bin", np.zeros(800, dtype=np.int64))
    readout_tests.make_model(tmp_path / "readout", np.zeros(256, dtype=np.int64), 0)
    write_int32(tmp_path / "counts.bin", np.zeros(256, dtype=np.int64))
    return tmp_path


def test_a_result_name_too_long_for_its_temporary_is_refused_before_the_run(root, layers):
    # Each run would fail later, at the plug-in or the image, if the name were not checked first.
    detector_args = args(root, prefix=f"out/{LONG}")
    detector_args[4] = root / "missing-plugin.so"
    runs = [
        (run("zorbi_infer", *detector_args), "zorbi_infer: ", f"{root}/out/{LONG}_counts.bin"),
        (run("vexa_worker", root / "model", CPU_PLUGIN,
             stdin=f"{root}/missing.bin {root}/out/{LONG}\n"),
         "VEXA_WORKER_ERROR ", f"{root}/out/{LONG}_counts.bin"),
        (run("vexa_hidden", layers / "features.bin", layers / "hidden", "cuda",
             layers / f"{LONG}.bin"), "", f"{layers}/{LONG}.bin"),
        (run("vexa_readout", layers / "counts.bin", layers / "readout", "cuda",
             layers / f"{LONG}.csv"), "", f"{layers}/{LONG}.csv"),
    ]
    for result, prefix, path in runs:
        assert (result.returncode, result.stderr) == (
            1, f"{prefix}Cannot write result file {path}: File name too long\n")
    assert names(root) == ["r_counts.bin", "r_heat.bin"]


# 5. The worker refuses a request for a file that is not a regular one, without waiting on it.
@pytest.mark.parametrize("kind", ["named pipe", "device"])
def test_a_request_for_a_file_that_is_not_regular_is_refused_without_waiting(root, kind):
    if kind == "named pipe":
        image = root / "pipe"
        os.mkfifo(image)
    else:
        image = "/dev/zero"
    stdin = f"{root}/img0.bin {root}/out/a\n{image} {root}/out/b\n{root}/img0.bin {root}/out/c\n"
    result = run("vexa_worker", root / "model", CPU_PLUGIN, stdin=stdin)
    assert result.returncode == 1
    assert stdout_lines(result) == [f"RESULT {root}/out/a"]
    assert result.stderr.startswith("VEXA_WORKER_ERROR filesystem error: cannot get file size")
    assert str(image) in result.stderr and result.stderr.count("\n") == 1
    assert (read_int32(root / "out/a_counts.bin").tolist(),
            read_int32(root / "out/a_heat.bin").tolist()) == expected_pair(root, 0)


# 6. Endless inputs: nothing is read beyond what the request can use.
def memory_limited():
    """Address space of 2 GiB, within which the unbounded readers ran out of memory."""
    resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))


ENDLESS = [
    # (program, input replaced by a device, device, bytes the request can use; None: by memory)
    ("zorbi_infer", "model/det_b.bin", "/dev/zero", 8),
    ("vexa_worker", "model/det_w.bin", "/dev/urandom", 2 * 108 * 4),
    ("vexa_hidden", "hidden/hidden_thresholds.bin", "/dev/urandom", 1024),
    ("vexa_hidden", "features.bin", "/dev/zero", None),
    ("vexa_readout", "readout/bias.bin", "/dev/zero", 4),
    ("vexa_readout", "counts.bin", "/dev/urandom", None),
]


@pytest.mark.parametrize("name, replaced, device, bound", ENDLESS,
                         ids=[f"{case[0]}-{case[1]}" for case in ENDLESS])
def test_an_endless_input_is_refused_at_its_bound(root, layers, name, replaced, device, bound):
    if SANITIZED and bound is None:
        pytest.skip("the sanitizers' shadow memory does not fit an address-space limit")
    folder = root if name in ("zorbi_infer", "vexa_worker") else layers
    path = folder / replaced
    path.unlink()
    path.symlink_to(device)
    command = {
        "zorbi_infer": [*args(root)],
        "vexa_worker": [root / "model", CPU_PLUGIN],
        "vexa_hidden": [layers / "features.bin", layers / "hidden", "cpu", layers / "r.bin"],
        "vexa_readout": [layers / "counts.bin", layers / "readout", "cpu", layers / "r.csv"],
    }[name]
    result = without_log_lines(subprocess.run(
        [program(name), *map(str, command)], input=f"{root}/img0.bin {root}/out/a\n",
        capture_output=True, text=True, timeout=120,
        preexec_fn=None if SANITIZED else memory_limited))
    prefix = {"zorbi_infer": "zorbi_infer: ", "vexa_worker": "VEXA_WORKER_ERROR "}.get(name, "")
    size = str(bound) if bound is not None else r"\d+"
    assert result.returncode == 1
    assert re.fullmatch(f"{re.escape(prefix)}Input {re.escape(str(path))} is a stream of more "
                        f"than {size} bytes, more than the request can use\n",
                        result.stderr), result.stderr
    assert names(root) == ["r_counts.bin", "r_heat.bin"]


@pytest.mark.parametrize("name, replaced, message", [
    ("zorbi_infer", "model/det_w.bin", "zorbi_infer: Missing or invalid detector weights/bias\n"),
    ("vexa_hidden", "features.bin", None),
])
def test_a_regular_input_is_judged_by_its_size_before_it_is_read(root, layers, name, replaced,
                                                                 message):
    """A sparse file of 1 TiB: refused at once, as nothing of it is read."""
    folder = root if name == "zorbi_infer" else layers
    os.truncate(folder / replaced, 1 << 40)
    command = [*args(root)] if name == "zorbi_infer" else [
        layers / "features.bin", layers / "hidden", "cpu", layers / "r.bin"]
    result = without_log_lines(subprocess.run(
        [program(name), *map(str, command)], capture_output=True, text=True, timeout=120,
        preexec_fn=None if SANITIZED else memory_limited))
    assert result.returncode == 1
    if message is None:
        assert re.fullmatch(f"Input {re.escape(str(folder / replaced))} holds 1099511627776 "
                            r"bytes, more than the \d+ bytes that this machine's memory can take\n",
                            result.stderr), result.stderr
    else:
        assert result.stderr == message


def test_features_stream_through_a_named_pipe(tmp_path):
    """The features may come from a pipe, read to its end as from a file."""
    rng = np.random.default_rng(3)
    features = rng.integers(0, 40, (3, 800))
    weights = rng.integers(-5, 6, (800, 256))
    hidden_tests.make_model(tmp_path / "model", weights, rng.integers(-200, 400, 256),
                            rng.integers(20, 200, 256))
    write_int32(tmp_path / "features.bin", features)
    from_file = run("vexa_hidden", tmp_path / "features.bin", tmp_path / "model", "cpu",
                    tmp_path / "file.bin")
    assert from_file.returncode == 0, from_file.stderr
    os.mkfifo(tmp_path / "pipe")

    def feed():
        with open(tmp_path / "pipe", "wb") as pipe:
            pipe.write((tmp_path / "features.bin").read_bytes())

    feeder = threading.Thread(target=feed, daemon=True)
    feeder.start()
    from_pipe = run("vexa_hidden", tmp_path / "pipe", tmp_path / "model", "cpu",
                    tmp_path / "pipe.bin")
    assert from_pipe.returncode == 0, from_pipe.stderr
    assert stdout_lines(from_pipe) == stdout_lines(from_file)
    assert (tmp_path / "pipe.bin").read_bytes() == (tmp_path / "file.bin").read_bytes()
    assert read_int32(tmp_path / "file.bin").sum() > 0


# 7. Number arguments are whole decimal numbers within their range, or refused by name.
@pytest.mark.parametrize("position, name", [(1, "first"), (2, "count")])
@pytest.mark.parametrize("text", ["1e3", "2x", "0.9", " 1", "1 ", "+1", "-1", "", "0x1", "\u0661",
                                  "18446744073709551616"])
def test_a_number_argument_that_is_not_a_whole_decimal_number_is_refused(root, position, name,
                                                                         text):
    command = args(root)
    command[position] = text
    result = run("zorbi_infer", *command)
    assert (result.returncode, result.stderr) == (
        1, f'zorbi_infer: stoul: {name} must be a whole decimal number in '
           f'0..18446744073709551615, not "{text}"\n')
    assert pair(root) == PREVIOUS


def test_number_arguments_may_have_leading_zeros(root):
    command = args(root, first=1)
    command[1:3] = ["001", "01"]
    result = run("zorbi_infer", *command)
    assert result.returncode == 0, result.stderr
    assert pair(root) == expected_pair(root, 1)
