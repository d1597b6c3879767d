#!/usr/bin/python3
"""Writes the bundled sample data of the image pipeline into a directory, deterministically.

Layout written:
  images.bin                  four 32x32 colour images (two "cat-like", two "dog-like")
  detector/                   200 kernels at stride 9 (red and blue finders): rows of 800 counts
  hidden/                     256 hidden neurons over those 800 features
  readout/                    a readout over the 256 hidden counts
"""
import struct
import sys
from pathlib import Path

DETECTORS = 200
STRIDE = 9
DETECTOR_THRESHOLD = 600
FEATURES = 800
HIDDEN = 256


class Lcg:
    """A small linear congruential generator, so that the data never depends on a library."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) % 2**64
        return self.state >> 33

    def uniform(self, low, high):
        return low + self.next() % (high - low + 1)


def write_int32(path, values):
    path.write_bytes(struct.pack(f"<{len(values)}i", *values))


def image(kind, variant):
    """A 'cat' is bright red in the top half, a 'dog' bright blue in the bottom half."""
    planes = bytearray(3072)
    for row in range(32):
        for col in range(32):
            texture = (row * 7 + col * 3 + variant * 11) % 40
            if kind == "cat":
                planes[0 * 1024 + row * 32 + col] = 200 + texture // 2 if row < 16 else 30
                planes[2 * 1024 + row * 32 + col] = 20 + texture
            else:
                planes[0 * 1024 + row * 32 + col] = 20 + texture
                planes[2 * 1024 + row * 32 + col] = 200 + texture // 2 if row >= 16 else 30
            planes[1 * 1024 + row * 32 + col] = 60 + texture
    return bytes(planes)


def main():
    out = Path(sys.argv[1])
    rng = Lcg(20261213)
    for sub in ("detector", "hidden", "readout"):
        (out / sub).mkdir(parents=True, exist_ok=True)

    (out / "images.bin").write_bytes(
        image("cat", 0) + image("dog", 0) + image("cat", 1) + image("dog", 1))

    # Detectors 0..99 look for red, 100..199 for blue; plane 1 carries only noise weights.
    kernels = []
    for d in range(DETECTORS):
        colour = 0 if d < DETECTORS // 2 else 2
        for c in range(3):
            kernels += [rng.uniform(6, 20) if c == colour else rng.uniform(-3, 3)
                        for _ in range(36)]
    (out / "detector" / "meta.txt").write_text(f"{DETECTORS} {STRIDE} {DETECTOR_THRESHOLD} 2 1\n")
    write_int32(out / "detector" / "det_w.bin", kernels)
    write_int32(out / "detector" / "det_b.bin", [rng.uniform(-40, 0) for _ in range(DETECTORS)])

    # Hidden neurons 0..127 gather the red detectors' counts, 128..255 the blue ones'. A feature
    # j is the count of detector j % 200 in quadrant j // 200; the weight of j to i is at j*256+i.
    weights = []
    for j in range(FEATURES):
        red_feature = j % DETECTORS < DETECTORS // 2
        for i in range(HIDDEN):
            red_neuron = i < HIDDEN // 2
            weights.append(rng.uniform(2, 6) if red_feature == red_neuron else rng.uniform(-2, 0))
    write_int32(out / "hidden" / "hidden_w.bin", weights)
    write_int32(out / "hidden" / "hidden_b.bin", [0] * HIDDEN)
    write_int32(out / "hidden" / "hidden_thresholds.bin",
                [rng.uniform(20, 60) for _ in range(HIDDEN)])

    # Red evidence speaks for "cat" (negative weights), blue for "dog".
    write_int32(out / "readout" / "weights.bin",
                [-rng.uniform(20, 60) if i < HIDDEN // 2 else rng.uniform(20, 60)
                 for i in range(HIDDEN)])
    write_int32(out / "readout" / "bias.bin", [0])

if __name__ == "__main__":
    main()
