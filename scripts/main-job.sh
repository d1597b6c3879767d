#!/usr/bin/env bash
# The main job: runs the benchmarks that exist on their built-in sample data.
set -euo pipefail
build="$1"
shopt -s nullglob
for bench in "$build"/benchmarks/*; do
  echo "== $(basename "$bench")"
  "$bench" --benchmark_min_time=0.05
done
