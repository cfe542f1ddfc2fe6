#!/usr/bin/env bash
# Installs what the build and the tests need (Debian), builds, runs every test,
# then each fuzz target for 20 seconds when clang is installed.
set -euo pipefail
cd "$(dirname "$0")/.."

. tools/packages.sh
ensure_packages g++ cmake make pkg-config libncurses-dev libsodium-dev libgtest-dev libbenchmark-dev \
  python3 python3-dbf python3-icalendar tmux libfaketime locales man-db

# A Latin-1 locale for the test of a terminal that is not UTF-8.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.iso88591'; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO localedef -i de_DE -f ISO-8859-1 de_DE.ISO-8859-1
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDUEKEEP_TESTS=ON >/dev/null
cmake --build build -j"$(nproc)"
(cd build && ctest -j"$(nproc)" --output-on-failure)

# Stations on two machines: a short soak and crash campaign with the stations
# split across two FUSE mounts of a GlusterFS volume served in a private
# network namespace (root and /dev/fuse needed; proof.py installs the packages).
net_proof() {
  local rc=0
  python3 tools/proof/proof.py net "$@" || rc=$?
  if [ "$rc" = 77 ]; then
    echo "network share proof (proof.py net $1) not run: the GlusterFS bed cannot be brought up here"
  elif [ "$rc" != 0 ]; then
    return "$rc"
  fi
}
if [ "$(id -u)" = 0 ] && [ -e /dev/fuse ]; then
  net_proof soak --stations 4 --ops 300
  net_proof crash --kills 50 --companions 2
else
  echo "network share proof (proof.py net) not run: it needs root and /dev/fuse"
fi

# The fuzz targets, 20 seconds each, where clang is installed.
if command -v clang++ >/dev/null 2>&1; then
  bash tools/fuzz.sh 20
else
  echo "clang++ is not installed: fuzz targets not run (bash tools/fuzz.sh installs it)"
fi
