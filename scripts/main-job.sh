#!/usr/bin/env bash
# The main job: the cat-versus-dog pipeline (detector, worker, hidden layer, readout) on the
# bundled sample data, with the CPU backend plug-in; prints the predictions CSV.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"
"$root/programs/run-sample-pipeline.sh" "$build"
