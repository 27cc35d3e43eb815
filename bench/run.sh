#!/usr/bin/env bash
# Whole-process benchmark: quorvane-batch against the scan floor (grep -c over the same
# files) on generated workloads, with peak memory against the input size.
#   W0: 10 reports x 10,000 deal rows    W1: 100 x 10,000    W2: 1,000 x 1,000
#   W3: 1,001 x 10,000 (about 3 GB; only with --w3)
#   M5: 100 MetaTrader 5 reports x 2,000 deals (UTF-16)
# Columns: text/fl the text run against the scan (goal <= 4), text/wc against `wc -l` over
# the same files (goal <= 6 for M5), cpu_s its processor time (user + system), json/txt the
# JSON run against the text run (goal <= 1.5), mem/in peak memory of the text run against the
# input (goal <= 0.5), faults the text run's page faults (minor, in thousands; goal <= 20 on
# W1). Growth W1 -> W3 goal <= 10.5. Wall times are the best of the runs, processor times the
# least, peak memory and faults those of the last run.
# Usage: bench/run.sh [--w3] [--runs N] [--only W1,W2] [--before BATCH]
#   Workloads are kept in bench/work/. --before measures another build's quorvane-batch in the
#   same run: its text run's wall time (before_s, and before/text against this one's), its
#   processor time, peak memory and page faults.
#        bench/run.sh --search [--runs N]     the portfolio search instead (bench/search.sh)
#        bench/run.sh --montecarlo [--runs N] Monte Carlo instead (bench/montecarlo.sh)
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
with_w3=0
runs=3
only=""
before=""
while (($#)); do
  case $1 in
    --w3) with_w3=1 ;;
    --search) shift; exec "$root/bench/search.sh" "$@" ;;
    --montecarlo) shift; exec "$root/bench/montecarlo.sh" "$@" ;;
    --runs) runs=$2; shift ;;
    --only) only=$2; shift ;;
    --before) before=$2; shift ;;
    *) echo "usage: bench/run.sh [--w3] [--runs N] [--only W1,M5] [--before BATCH]" >&2; exit 2 ;;
  esac
  shift
done

"$root/scripts/setup.sh" "$build" >/dev/null
command -v /usr/bin/time >/dev/null || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }

# Of $runs runs of a command: the best wall time and the least processor time, in seconds,
# and the last run's peak memory (KB) and minor page faults: "wall cpu peak faults".
measured() {
  local best="" cpu="" t s e usage user sys peak faults c
  for ((i = 0; i < runs; i++)); do
    s=$(date +%s.%N)
    usage=$(/usr/bin/time -f '%U %S %M %R' "$@" 2>&1 >/dev/null | tail -1)
    e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc -l)
    read -r user sys peak faults <<<"$usage"
    c=$(echo "$user + $sys" | bc -l)
    if [ -z "$best" ] || (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
    if [ -z "$cpu" ] || (( $(echo "$c < $cpu" | bc -l) )); then cpu=$c; fi
  done
  printf '%.3f %.2f %s %s' "$best" "$cpu" "$peak" "$faults"
}

# Best wall time of $runs runs of a command, in seconds.
best_of() {
  local best="" t s e
  for ((i = 0; i < runs; i++)); do
    s=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc -l)
    if [ -z "$best" ] || (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
  done
  printf '%.3f' "$best"
}

floor() { grep -c 'class=mspt' "$@" | cat >/dev/null; }   # a pipe: grep quits early on /dev/null
lines() { wc -l "$@" | cat >/dev/null; }
batch_json() { "$batch" --format json --limit 1000000 "$@"; }

declare -A text_time
printf '%-4s %9s %10s %9s %9s %9s %7s %7s %7s %9s %9s %9s %7s %7s' work rows MB floor_s wc_s text_s text/fl text/wc cpu_s json_s json/txt peak_MB mem/in faults
[ -z "$before" ] || printf ' %9s %11s %10s %11s %13s' before_s before/text before_cpu before_peak before_faults
echo
measure() {
  local files=("$work/$1"/*.htm)
  local bytes rows f w t j peak faults cpu
  bytes=$(cat "${files[@]}" | wc -c)
  rows=$({ grep -h -c 'class=msdate' "${files[@]}" || true; } | paste -sd+ | bc)
  ((rows)) || rows=$(($2))
  f=$(best_of floor "${files[@]}")
  w=$(best_of lines "${files[@]}")
  read -r t cpu peak faults <<<"$(measured "$batch" --format text --limit 1000000 "${files[@]}")"
  j=$(best_of batch_json "${files[@]}")
  text_time[$1]=$t
  printf '%-4s %9d %10.1f %9s %9s %9s %7.2f %7.2f %7s %9s %9.2f %9.1f %7.2f %7.1f' "$1" "$rows" "$(echo "$bytes/1048576" | bc -l)" \
    "$f" "$w" "$t" "$(echo "$t / $f" | bc -l)" "$(echo "$t / $w" | bc -l)" "$cpu" "$j" "$(echo "$j / $t" | bc -l)" "$(echo "$peak/1024" | bc -l)" \
    "$(echo "$peak*1024/$bytes" | bc -l)" "$(echo "$faults/1000" | bc -l)"
  if [ -n "$before" ]; then
    local b bcpu bpeak bfaults
    read -r b bcpu bpeak bfaults <<<"$(measured "$before" --format text --limit 1000000 "${files[@]}")"
    printf ' %9s %11.2f %10s %11.1f %13.1f' "$b" "$(echo "$b / $t" | bc -l)" "$bcpu" "$(echo "$bpeak/1024" | bc -l)" \
      "$(echo "$bfaults/1000" | bc -l)"
  fi
  echo
}

wanted() { [ -z "$only" ] || [[ ",$only," == *",$1,"* ]]; }
if wanted W0; then make_workload "$work/W0" 10 10000 1;   measure W0 100000; fi
if wanted W1; then make_workload "$work/W1" 100 10000 2;  measure W1 1000000; fi
if wanted W2; then make_workload "$work/W2" 1000 1000 3;  measure W2 1000000; fi
if ((with_w3)) && wanted W3; then make_workload "$work/W3" 1001 10000 4; measure W3 10010000; fi
# MetaTrader 5 rows hold no class=msdate: the row count is the deals asked for.
if wanted M5; then make_workload "$work/M5" 100 2000 5 --format mt5 --encoding utf16le; measure M5 200000; fi

if [ -n "${text_time[W0]:-}" ] && [ -n "${text_time[W1]:-}" ]; then
  printf 'growth W0 -> W1 (10x rows): %.2fx time\n' "$(echo "${text_time[W1]} / ${text_time[W0]}" | bc -l)"
fi
if [ -n "${text_time[W3]:-}" ] && [ -n "${text_time[W1]:-}" ]; then
  printf 'growth W1 -> W3 (10x rows): %.2fx time\n' "$(echo "${text_time[W3]} / ${text_time[W1]}" | bc -l)"
fi
