"""Resident memory of vexa_worker over many requests in one session, on the CPU plug-in with a
detector model of 200 random kernels at stride 9.

Usage: /usr/bin/python3 worker_memory.py <build dir> [requests]   (default 10000 requests)

Prints the worker's resident memory (VmRSS) after 100 requests and at a few later points, read
while the worker waits for its next request, with the output spikes it has counted so far."""
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np

KERNELS = 200
STRIDE = 9
THRESHOLD = 350


def resident_kilobytes(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    raise RuntimeError(f"no VmRSS for process {pid}")


def make_work(work, seed=17):
    """A model of random kernels that spike often, and four random single-image files."""
    rng = np.random.default_rng(seed)
    model = work / "model"
    model.mkdir()
    (model / "meta.txt").write_text(f"{KERNELS} {STRIDE} {THRESHOLD} 2 7\n")
    rng.integers(-20, 40, KERNELS * 108).astype("<i4").tofile(model / "det_w.bin")
    rng.integers(-8, 8, KERNELS).astype("<i4").tofile(model / "det_b.bin")
    images = []
    for k in range(4):
        images.append(work / f"image{k}.bin")
        images[-1].write_bytes(rng.integers(0, 256, 3072, dtype=np.uint8).tobytes())
    return model, images


def serve(binary_dir, model, images, requests, checkpoints):
    """Serves the requests in one worker session, cycling through the images, with results beside
    the first image; yields (requests served, VmRSS in kB, output spikes counted) at each
    checkpoint."""
    work = Path(images[0]).parent
    worker = subprocess.Popen(
        [str(binary_dir / "vexa_worker"), str(model),
         str(binary_dir / "libryn-cpu-single-threaded-backend.so")],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        spikes = 0
        for n in range(1, requests + 1):
            prefix = work / f"result{n % 2}"
            worker.stdin.write(f"{images[n % len(images)]} {prefix}\n")
            worker.stdin.flush()
            line = worker.stdout.readline()
            if line != f"RESULT {prefix}\n":
                raise RuntimeError(f"request {n}: {line!r}")
            spikes += int(np.fromfile(f"{prefix}_heat.bin", dtype="<i4").sum())
            if n in checkpoints:
                # The worker now waits for the next request.
                yield n, resident_kilobytes(worker.pid), spikes
    finally:
        worker.stdin.close()
        worker.wait(timeout=60)


def main():
    binary_dir = Path(sys.argv[1]).resolve() / "bin"
    requests = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    checkpoints = {min(100, requests), requests, *(n for n in (500, 1000, 2000, 5000) if n < requests)}
    print(f"{'requests':>9} {'VmRSS kB':>10} {'spikes':>12}")
    with tempfile.TemporaryDirectory() as work:
        model, images = make_work(Path(work))
        for n, resident, spikes in serve(binary_dir, model, images, requests, checkpoints):
            print(f"{n:>9} {resident:>10} {spikes:>12}", flush=True)


if __name__ == "__main__":
    main()
