#!/usr/bin/env bash
# One very large report through the whole load path: generates a report of about SIZE_MB
# (default 200) with quorvane-reportgen and combines it with quorvane-batch under
# /usr/bin/time, printing the peak memory against the file size. Too slow for a unit test.
# Usage: bench/hostile_large.sh [SIZE_MB]   (BUILD=build-dir, default build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
size_mb=${1:-200}
build=${BUILD:-"$root/build"}
gen="$build/bench/quorvane-reportgen"
batch="$build/src/batch/quorvane-batch"
work="$root/bench/work/hostile_large"

if [ ! -x "$gen" ]; then
  echo "missing $gen: ninja -C $build quorvane-reportgen" >&2
  exit 1
fi
mkdir -p "$work"

# Bytes per deal row measured on a small report of the same kind, then scaled.
"$gen" --out "$work" --reports 1 --deals 2000 --seed 11 --name sample.htm >/dev/null
sample=$(stat -c %s "$work/sample.htm")
deals=$((size_mb * 1024 * 1024 * 2000 / sample))
rm -f "$work/sample.htm"

report="$work/large.htm"
start=$(date +%s.%N)
"$gen" --out "$work" --reports 1 --deals "$deals" --seed 11 --name large.htm >/dev/null
gen_s=$(echo "$(date +%s.%N) - $start" | bc)
bytes=$(stat -c %s "$report")
rows=$(grep -c 'class=mspt' "$report" || true)
printf 'report: %s, %d bytes (%.1f MiB), %d deal rows, generated in %.1f s\n' \
  "$report" "$bytes" "$(echo "$bytes / 1048576" | bc -l)" "$rows" "$gen_s"

if [ ! -x "$batch" ]; then
  echo "quorvane-batch not built in $build: only the report was made"
  exit 0
fi

for format in text json; do
  out="$work/out.$format"
  # Status 1 is an error the computation itself reports; the figures still hold.
  status=0
  /usr/bin/time -v -o "$work/time.$format" "$batch" --format "$format" "$report" >"$out" || status=$?
  if [ "$status" -gt 1 ]; then
    echo "quorvane-batch failed with status $status (format $format); see $work/time.$format" >&2
    exit 1
  fi
  peak_kb=$(sed -nE 's/^\s*Maximum resident set size \(kbytes\): ([0-9]+)/\1/p' "$work/time.$format")
  wall=$(sed -nE 's/^\s*Elapsed \(wall clock\) time.*: (.*)/\1/p' "$work/time.$format")
  out_bytes=$(stat -c %s "$out")
  printf 'batch --format %-4s: status %d, wall %s, peak RSS %.1f MiB = %.2f x the file size, output %.1f MiB\n' \
    "$format" "$status" "$wall" "$(echo "$peak_kb / 1024" | bc -l)" "$(echo "$peak_kb * 1024 / $bytes" | bc -l)" \
    "$(echo "$out_bytes / 1048576" | bc -l)"
  rm -f "$out"
done
rm -f "$report"
