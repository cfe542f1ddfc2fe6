#!/usr/bin/env bash
# Builds if needed and starts DUEKEEP! in its data directory (made from
# build/dist on first use; existing data is never overwritten).
# Usage: tools/run.sh [OPTION...] [RUN-MODE-WORD]   (DUEKEEP_DATA=DIR: another data directory)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# A relative DUEKEEP_DATA is taken from where the user stands.
data="${DUEKEEP_DATA:-$root/data}"
case "$data" in /*) ;; *) data="$PWD/$data" ;; esac
cd "$root"
if [ ! -f build/CMakeCache.txt ]; then
  . tools/packages.sh
  ensure_packages g++ cmake make pkg-config libncurses-dev libsodium-dev
  echo "run.sh: first build of DUEKEEP! (a few minutes; later starts are immediate)"
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
# The build's progress shows while something is built; with nothing to do
# it passes in silence and the program starts at once.
cmake --build build -j"$(nproc)" --target dist | { grep -v -e '^\[ *[0-9]*%\] Built target' || true; }
mkdir -p "$data"
for f in build/dist/*; do
  name="$(basename "$f")"
  case "$name" in
    duekeep) cp -f "$f" "$data/duekeep" ;;                 # the program is always the new one
    *) [ -e "$data/$name" ] || cp "$f" "$data/$name" ;;    # data is never overwritten
  esac
done
cd "$data"
export DUEKEEP_DATA="$data"
exec ./duekeep "$@"
