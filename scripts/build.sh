#!/usr/bin/env bash
# Configures and builds the project into build/ (or $RYN_BUILD_DIR).
# Extra arguments go to cmake's configure step, e.g. -DRYN_SANITIZE=address,undefined.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${RYN_BUILD_DIR:-$root/build}"
jobs="$(nproc)"
# Compiler-cache entries name paths relative to the checkout, so another clone reuses them.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${RYN_BUILD_TYPE:-Release}" "$@" >/dev/null
cmake --build "$build" -j "$jobs"
