#!/usr/bin/env bash
# Installs what the build and the tests need (Debian), builds, runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
for p in g++ cmake make pkg-config libncurses-dev libsodium-dev libgtest-dev libbenchmark-dev \
         python3 python3-dbf tmux faketime libfaketime locales; do
  dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
cd build && ctest --output-on-failure
