#!/usr/bin/env bash
# Side-by-side figures of the table engine on generated bills tables (one
# bill in ten deleted): each reader sums AMOUNT over the bills that are not
# deleted, as a whole process, and every time is given as a ratio to cat of
# the same file in the same run. Medians of RUNS runs (default 7).
#
#   engine scan   duekeep_tablebench sum    (file order, large blocks)
#   engine walk   duekeep_tablebench walk   (record by record in index order)
#   engine open   duekeep_tablebench open   (open with the firm+account index)
#   engine index  duekeep_tablebench index  (write that index afresh)
#   ogrinfo       GDAL's SQL SUM over the same file
#   python3-dbf   a loop over the records with Debian's python3-dbf
#
# Usage: tools/bench_compare.sh [SIZE...]    (default: 1000 10000 100000 1000000)
# BEFORE=path/to/an/older/duekeep_tablebench adds its four engine rows to the
# same run, so a change is shown before and after as ratios to one cat.
# Needs gdal-bin and python3-dbf (installed here if missing; CI never runs this).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
. tools/packages.sh
ensure_packages gdal-bin python3-dbf

[ -d build ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j4 --target duekeep_tablebench >/dev/null
tb="$root/build/duekeep_tablebench"
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 10000 100000 1000000)
runs="${RUNS:-7}"
work="$(mktemp -d "${TMPDIR:-/tmp}/dk_compare_XXXXXX")"
trap 'rm -rf "$work"' EXIT

pysum='
import dbf, sys
t = dbf.Table(sys.argv[1])
t.open(dbf.READ_ONLY)
s = 0
for r in t:
    if not dbf.is_deleted(r):
        s += round(r["amount"] * 100)
print("%d.%02d" % (s // 100, s % 100))
'

# Median wall time in microseconds of RUNS runs of a command.
median_us() {
  local i t0 t1 times=()
  for ((i = 0; i < runs; i++)); do
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s%N)
    times+=($(((t1 - t0) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

row() {  # name microseconds cat-microseconds
  awk -v n="$1" -v t="$2" -v c="$3" 'BEGIN { printf "  %-14s %10.2f ms %8.2fx cat\n", n, t / 1000, t / c }'
}

for n in "${sizes[@]}"; do
  dir="$work/$n"
  "$tb" gen "$dir" "$n"
  ln -s DUEKEEP.DKT "$dir/bills.dbf"  # GDAL and python3-dbf go by the extension
  file="$dir/DUEKEEP.DKT"
  cat "$file" >/dev/null
  echo "$n bills, $(du -h "$file" | cut -f1) (sums: engine $("$tb" sum "$dir"), walk $("$tb" walk "$dir"), ogrinfo $(ogrinfo -ro -q -sql 'SELECT SUM(AMOUNT) AS S FROM bills' "$dir/bills.dbf" | sed -n 's/.*S (Real) = //p'), python3-dbf $(/usr/bin/python3 -c "$pysum" "$dir/bills.dbf"))"
  c=$(median_us cat "$file")
  row "cat" "$c" "$c"
  row "engine scan" "$(median_us "$tb" sum "$dir")" "$c"
  row "engine walk" "$(median_us "$tb" walk "$dir")" "$c"
  row "engine open" "$(median_us "$tb" open "$dir")" "$c"
  row "engine index" "$(median_us "$tb" index "$dir")" "$c"
  if [ -n "${BEFORE:-}" ]; then
    for what in scan walk open index; do
      verb=$what; [ "$what" = scan ] && verb=sum
      row "before $what" "$(median_us "$BEFORE" "$verb" "$dir")" "$c"
    done
  fi
  row "ogrinfo" "$(median_us ogrinfo -ro -q -sql 'SELECT SUM(AMOUNT) FROM bills' "$dir/bills.dbf")" "$c"
  if [ "$n" -le 100000 ] || [ -n "${SLOW:-}" ]; then
    row "python3-dbf" "$(median_us /usr/bin/python3 -c "$pysum" "$dir/bills.dbf")" "$c"
  else
    echo "  python3-dbf    (left out above 100k; SLOW=1 runs it)"
  fi
done
