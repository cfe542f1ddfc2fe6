#!/usr/bin/env bash
# Fuzzing: bash tools/fuzz.sh [seconds-per-target] [target...]
# Builds the fuzz targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/ and runs each (default: all seven,
# 60 seconds) from the seed corpus in fuzz/corpus/<target>, four at a time.
# New inputs are kept in build-fuzz/corpus/<target>, logs in build-fuzz/logs,
# a failing input in build-fuzz/artifacts. Exits 1 when any target failed.
set -euo pipefail
cd "$(dirname "$0")/.."

secs=${1:-60}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(table index savedvars keyparser fieldinput editor intent)

. tools/packages.sh
ensure_packages clang libclang-rt-dev cmake make pkg-config libncurses-dev libsodium-dev libgtest-dev

out=build-fuzz
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
CC=clang CXX=clang++ cmake -S . -B "$out" -DDUEKEEP_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out" -j"$jobs" --target fuzz >/dev/null

mkdir -p "$out/logs" "$out/artifacts"
run() {
  local t=$1
  mkdir -p "$out/corpus/$t"
  # Each input gets 10 s: an index or a table that makes the engine loop
  # shows as a timeout.
  local rc=0
  "$out/fuzz/fuzz_$t" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/$t-" "$out/corpus/$t" "fuzz/corpus/$t" >"$out/logs/$t.log" 2>&1 || rc=$?
  echo $rc >"$out/logs/$t.rc"
}

for t in "${targets[@]}"; do
  rm -f "$out/logs/$t.rc"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run "$t" &
done
wait

failed=0
for t in "${targets[@]}"; do
  if [ "$(cat "$out/logs/$t.rc" 2>/dev/null)" = 0 ]; then
    done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$out/logs/$t.log" | tail -1 || true)
    printf '%-10s clean  %s\n' "$t" "${done_line:-}"
  else
    failed=1
    printf '%-10s FAILED (log: %s)\n' "$t" "$out/logs/$t.log"
    grep -E 'broken|ERROR|SUMMARY|Test unit written|^    #[0-9]' "$out/logs/$t.log" | head -30 | sed 's/^/    /'
  fi
done
exit $failed
