#!/usr/bin/env bash
# Builds if needed and starts DUEKEEP! in its data directory (made from
# build/dist on first use; existing data is never overwritten).
# Usage: tools/run.sh [RUN-MODE-WORD]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
if [ ! -x build/dist/duekeep ]; then
  . tools/packages.sh
  ensure_packages g++ cmake make pkg-config libncurses-dev libsodium-dev libgtest-dev
  cmake -S . -B build >/dev/null
fi
cmake --build build -j"$(nproc)" --target dist >/dev/null
data="${DUEKEEP_DATA:-$root/data}"
mkdir -p "$data"
for f in build/dist/*; do
  name="$(basename "$f")"
  case "$name" in
    duekeep) cp -f "$f" "$data/duekeep" ;;                 # the program is always the new one
    *) [ -e "$data/$name" ] || cp "$f" "$data/$name" ;;    # data is never overwritten
  esac
done
cd "$data"
exec ./duekeep "$@"
