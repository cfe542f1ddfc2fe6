#!/usr/bin/env bash
# Installs what the build and the tests need (Debian), builds, runs every test,
# then each fuzz target for 20 seconds when clang is installed.
set -euo pipefail
cd "$(dirname "$0")/.."

. tools/packages.sh
ensure_packages g++ cmake make pkg-config libncurses-dev libsodium-dev libgtest-dev libbenchmark-dev \
  python3 python3-dbf tmux libfaketime locales

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDUEKEEP_TESTS=ON >/dev/null
cmake --build build -j"$(nproc)"
(cd build && ctest -j"$(nproc)" --output-on-failure)

# The fuzz targets, 20 seconds each, where clang is installed.
if command -v clang++ >/dev/null 2>&1; then
  bash tools/fuzz.sh 20
else
  echo "clang++ is not installed: fuzz targets not run (bash tools/fuzz.sh installs it)"
fi
