#!/usr/bin/env bash
# Monte Carlo benchmark, whole processes: 1,000 runs (skip 10 %, reorder) over 20 reports x
# 1,000 deal rows against one plain quorvane-batch run of the same reports (goal: at most 20x),
# then 1,000 runs over W1, 100 reports x 10,000 deal rows (goal: within 60 s on 2 cores).
# Usage: bench/montecarlo.sh [--runs N] [--no-w1]   (also: bench/run.sh --montecarlo)
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
runs=3
withW1=1
while (($#)); do
  case $1 in
    --runs) runs=$2; shift ;;
    --no-w1) withW1=0 ;;
    *) echo "usage: bench/montecarlo.sh [--runs N] [--no-w1]" >&2; exit 2 ;;
  esac
  shift
done
[ -x "$gen" ] && [ -x "$batch" ] || { echo "build first: cmake --build $build" >&2; exit 1; }

best_of() { # command...: the best wall time of $runs runs
  local best="" s e t
  for ((i = 0; i < runs; i++)); do
    s=$(now); "$@" >/dev/null; e=$(now)
    t=$(echo "$e - $s" | bc -l)
    if [ -z "$best" ] || (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
  done
  echo "$best"
}

dir="$work/S20"
make_workload "$dir" 20 1000 20
files=("$dir"/*.htm)
plain=$(best_of "$batch" --format text "${files[@]}")
mc=$(best_of "$batch" montecarlo --runs 1000 --reorder --skip 10 --challenge 10/10/5 "${files[@]}")
printf 'reports %d x 1000 deal rows, on %d cores (best of %d)\n' "${#files[@]}" "$(nproc)" "$runs"
printf 'plain run: %.3f s; 1,000 Monte Carlo runs: %.3f s = %.1fx the plain run (goal <= 20x)\n' \
  "$plain" "$mc" "$(echo "$mc / $plain" | bc -l)"

if ((withW1)); then
  w1="$work/W1"
  make_workload "$w1" 100 10000 2
  filesW1=("$w1"/*.htm)
  s=$(now); "$batch" montecarlo --runs 1000 --reorder --skip 10 "${filesW1[@]}" >/dev/null; e=$(now)
  printf 'W1, %d reports x 10000 deal rows: 1,000 Monte Carlo runs in %.1f s (goal <= 60 s)\n' \
    "${#filesW1[@]}" "$(echo "$e - $s" | bc -l)"
fi
