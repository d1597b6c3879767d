"""Literal reference of what the image pipeline computes on a backend that runs the ZorbiLIF rule
exactly in integers: the expected counts, heat maps and predictions of the tests."""
import numpy as np

IMAGE_BYTES = 3072


def encode(image):
    """The ten spike lists of one image, accumulated in single precision."""
    accumulators = np.zeros(IMAGE_BYTES, dtype=np.float32)
    values = np.frombuffer(image, dtype=np.uint8).astype(np.float32) / np.float32(255.0)
    lists = []
    for _ in range(10):
        a = values + accumulators
        spikes = a >= np.float32(1.0)
        accumulators = np.where(spikes, a - np.float32(1.0), a).astype(np.float32)
        lists.append(np.nonzero(spikes)[0])
    return lists


def detector_geometry(stride):
    side = 26 // stride + 1
    return side, side // 2


def detector_lines(stride, y, x):
    """Input line of every kernel tap k = c*36 + ky*6 + kx at grid position (y, x)."""
    return [(c * 32 + y * stride + ky) * 32 + x * stride + kx
            for c in range(3) for ky in range(6) for kx in range(6)]


def detector_counts(images, kernels, biases, stride, threshold):
    """Counts (image, quadrant, detector) and heat (image, position) of a run over the images."""
    side, half = detector_geometry(stride)
    detectors = len(biases)
    counts = np.zeros((len(images), 4, detectors), dtype=np.int64)
    heat = np.zeros((len(images), side * side), dtype=np.int64)
    for j, image in enumerate(images):
        lists = encode(image)
        for y in range(side):
            for x in range(side):
                lines = detector_lines(stride, y, x)
                quadrant = (1 if x >= half else 0) + (2 if y >= half else 0)
                for d in range(detectors):
                    potential = 0
                    for spikes in lists:
                        spiking = set(spikes.tolist())
                        potential += biases[d] + sum(
                            int(kernels[d][k]) for k, line in enumerate(lines) if line in spiking)
                        if potential >= threshold:
                            potential = 0
                            counts[j, quadrant, d] += 1
                            heat[j, y * side + x] += 1
                        elif potential < 0:
                            potential = 0
    return counts, heat


def hidden_counts(features, weights, biases, thresholds):
    """features: rows x 800; weights: 800 x 256 (feature-major). At most 64 spikes a row."""
    potentials = features.astype(np.int64) @ weights.astype(np.int64) + biases.astype(np.int64)
    return np.minimum(64, np.maximum(potentials, 0) // thresholds.astype(np.int64))


def readout(counts, weights, bias):
    """(cat, dog) spike counts of every row: dog fires on a positive sum, cat on a negative."""
    sums = counts.astype(np.int64) @ weights.astype(np.int64) + bias
    return np.stack([(sums <= -1).astype(np.int64), (sums >= 1).astype(np.int64)], axis=1)
