#!/usr/bin/env bash
# Runs the image pipeline on the bundled sample data with the CPU plug-in: the detector over four
# images, one worker request, the hidden layer and the readout, then prints the results CSV.
# Usage: run-sample-pipeline.sh <build dir> [work dir]   (default work dir: a fresh temporary one)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="$(cd "${1:?usage: run-sample-pipeline.sh <build dir> [work dir]}" && pwd)/bin"
plugin="$bin/libryn-cpu-single-threaded-backend.so"
if [ $# -ge 2 ]; then
  work="$2"
  mkdir -p "$work"
else
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
fi

# The backends' life-cycle log lines share standard output with the programs' own lines.
without_logs() { grep -v '^\[' || true; }

/usr/bin/python3 "$here/sample-data/make_sample_data.py" "$work"

"$bin/zorbi_infer" "$work/images.bin" 0 4 "$work/detector" "$plugin" "$work/detector" | without_logs

# The worker serves the first image again and must count exactly what the batch run counted.
head -c 3072 "$work/images.bin" > "$work/image0.bin"
echo "$work/image0.bin $work/worker" | "$bin/vexa_worker" "$work/detector" "$plugin" | without_logs
cmp <(head -c 3200 "$work/detector_counts.bin") "$work/worker_counts.bin"
cmp <(head -c 36 "$work/detector_heat.bin") "$work/worker_heat.bin"

"$bin/vexa_hidden" "$work/detector_counts.bin" "$work/hidden" cpu "$work/hidden_counts.bin" \
  | without_logs
"$bin/vexa_readout" "$work/hidden_counts.bin" "$work/readout" cpu "$work/results.csv" | without_logs
cat "$work/results.csv"
