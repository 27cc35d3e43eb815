#!/usr/bin/env bash
# Portfolio search benchmark: 20 reports x 1,000 deal rows (the report generator's), every
# combination of 5 (15,504) ranked by quorvane-batch search, against running quorvane-batch
# once per combination on a sample of 100 combinations; then 50 reports x 1,000 deal rows,
# every combination of 5 (2,118,760, --budget 2118760), once, on all cores.
# Usage: bench/search.sh [--runs N] [--no-50]   (also: bench/run.sh --search)
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
runs=3
with50=1
while (($#)); do
  case $1 in
    --runs) runs=$2; shift ;;
    --no-50) with50=0 ;;
    *) echo "usage: bench/search.sh [--runs N] [--no-50]" >&2; exit 2 ;;
  esac
  shift
done
[ -x "$gen" ] && [ -x "$batch" ] || { echo "build first: cmake --build $build" >&2; exit 1; }

dir="$work/S20"
make_workload "$dir" 20 1000 20
files=("$dir"/*.htm)
n=${#files[@]}

best=""
for ((i = 0; i < runs; i++)); do
  s=$(now); "$batch" search --size 5 --top 20 "${files[@]}" >"$work/S20.search.txt"; e=$(now)
  t=$(echo "$e - $s" | bc -l)
  if [ -z "$best" ] || (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
done
combos=$(head -1 "$work/S20.search.txt" | grep -o 'all [0-9]* combinations' | grep -o '[0-9]*')

# 100 combinations of 5 of the 20, the same every run.
mapfile -t sample < <(awk -v n="$n" 'BEGIN { srand(12); for (c = 0; c < 100; c++) {
  delete used; line = ""; k = 0
  while (k < 5) { t = int(rand() * n) + 1; if (!(t in used)) { used[t] = 1; k++ } }
  for (t = 1; t <= n; t++) if (!(t in used)) line = line " --untick " t
  print line } }')
s=$(now)
for unticks in "${sample[@]}"; do
  # shellcheck disable=SC2086
  "$batch" --format text $unticks "${files[@]}" >/dev/null || true
done
e=$(now)
plain=$(echo "$e - $s" | bc -l)

per_search=$(echo "$best / $combos" | bc -l)
per_plain=$(echo "$plain / 100" | bc -l)
printf 'reports %d x 1000 deal rows, combinations of 5: %d\n' "$n" "$combos"
printf 'search, all combinations ranked (best of %d): %.3f s  = %.1f us per combination\n' \
  "$runs" "$best" "$(echo "$per_search * 1000000" | bc -l)"
printf 'quorvane-batch once per combination, 100 sampled: %.3f s  = %.1f ms per combination\n' \
  "$plain" "$(echo "$per_plain * 1000" | bc -l)"
printf 'per combination the search is %.0fx faster\n' "$(echo "$per_plain / $per_search" | bc -l)"

if ((with50)); then
  dir50="$work/S50"
  make_workload "$dir50" 50 1000 50
  files50=("$dir50"/*.htm)
  s=$(now); "$batch" search --size 5 --top 20 --budget 2118760 "${files50[@]}" >"$work/S50.search.txt"; e=$(now)
  t50=$(echo "$e - $s" | bc -l)
  combos50=$(head -1 "$work/S50.search.txt" | grep -o 'all [0-9]* combinations' | grep -o '[0-9]*')
  printf 'reports %d x 1000 deal rows, combinations of 5: %s, on %d cores\n' "${#files50[@]}" "$combos50" "$(nproc)"
  printf 'search, all combinations ranked (one run): %.3f s  = %.1f us per combination\n' \
    "$t50" "$(echo "$t50 / $combos50 * 1000000" | bc -l)"
fi
