#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the benchmarks need, or only the
# packages named as arguments (scripts/fuzz.sh names its compiler).
# Only what is missing is installed; nothing is upgraded or removed.
set -euo pipefail

packages=(
  build-essential cmake ccache pkg-config
  libboost-dev libboost-python1.74-dev libboost-filesystem1.74-dev libboost-graph1.74-dev
  libspdlog-dev libfmt-dev
  libflatbuffers-dev flatbuffers-compiler
  libzmq3-dev cppzmq-dev
  libhdf5-dev
  python3.11 python3.11-dev python3-pytest python3-flatbuffers python3-zmq python3-h5py python3-numpy
  libgtest-dev libgmock-dev libbenchmark-dev
)
[ $# -gt 0 ] && packages=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
