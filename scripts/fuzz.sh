#!/usr/bin/env bash
# Builds the libFuzzer harnesses of the readers of outside bytes and runs one of them, or all
# one after another, under AddressSanitizer and UndefinedBehaviorSanitizer.
#
#   scripts/fuzz.sh [HARNESS|all] [SECONDS] [-- extra libFuzzer flags]
#
# HARNESS is a harness name (fuzz-envelope, ...; default all), SECONDS the run time of each
# (default 60). The build goes to build-fuzz/ (or $RYN_FUZZ_BUILD_DIR) with clang-14, which
# this script installs with libclang-rt-14-dev when missing.
#
# Conventions, which every harness follows:
# - A harness is registered with ryn_add_fuzzer(fuzz-<reader> ...) in its folder's tests cmake;
#   every executable in <build>/fuzzers/ is a harness, named by its file name.
# - Its seed writer is registered with ryn_add_fuzz_seeds(fuzz-<reader> ...), lands in
#   <build>/fuzz-seeds/<harness>-seeds and is run as `<writer> <corpus dir>`; it writes the seed
#   corpus with the project's own writers. A harness without a writer uses whatever its corpus
#   folder holds.
# - The corpus of a harness is <build>/corpus/<harness>/; what a run adds stays there. Crashing
#   inputs go to <build>/findings/<harness>/, and each run's log to <build>/logs/<harness>.log.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${RYN_FUZZ_BUILD_DIR:-$root/build-fuzz}"
harness="${1:-all}"
seconds="${2:-60}"
shift $(($# < 2 ? $# : 2))
[ "${1:-}" = "--" ] && shift
extra=("$@")

"$root/scripts/install-deps.sh" clang-14 libclang-rt-14-dev

CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRYN_FUZZ=ON -DRYN_SANITIZE=address,undefined -DRYN_BUILD_TESTS=OFF \
  -DRYN_BUILD_BENCHMARKS=OFF >/dev/null
mapfile -t targets < <(cmake --build "$build" --target help | sed -n 's/^\.\.\. \(fuzz-[^ ]*\).*/\1/p')
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets are registered" >&2
  exit 1
fi
cmake --build "$build" -j "${RYN_FUZZ_JOBS:-4}" --target "${targets[@]}"

if [ "$harness" = "all" ]; then
  mapfile -t harnesses < <(find "$build/fuzzers" -maxdepth 1 -type f -executable -printf '%f\n' | sort)
else
  [ -x "$build/fuzzers/$harness" ] || { echo "no harness $harness in $build/fuzzers" >&2; exit 1; }
  harnesses=("$harness")
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
status=0
for name in "${harnesses[@]}"; do
  corpus="$build/corpus/$name"
  findings="$build/findings/$name"
  mkdir -p "$corpus" "$findings" "$build/logs"
  writer="$build/fuzz-seeds/$name-seeds"
  [ -x "$writer" ] && "$writer" "$corpus" >/dev/null
  echo "== $name: ${seconds}s, log in $build/logs/$name.log"
  if ! "$build/fuzzers/$name" "$corpus" -max_total_time="$seconds" -rss_limit_mb=2048 \
      -timeout=10 -print_final_stats=1 -artifact_prefix="$findings/" "${extra[@]}" \
      >"$build/logs/$name.log" 2>&1; then
    echo "   $name found something: see the log and $findings/" >&2
    status=1
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$build/logs/$name.log" || true
done
exit $status
