#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time from the corpus
# kept in fuzz/corpus/<target> and, for the targets that read reports, the test fixtures and
# the example reports (with fuzz/dict/<target>.dict where the target has one).
# Prints each target's executions and coverage and exits non-zero when any target crashed,
# leaked or timed out (the input is kept under the work folder's artifacts/).
# Usage: scripts/fuzz.sh [--keep] [SECONDS_PER_TARGET [TARGET...]]   (default 60 s, all)
#   --keep  merges what the run found that adds coverage into fuzz/corpus (to commit).
# Extra libFuzzer flags: FUZZ_ARGS="-fork=1 -ignore_crashes=1" scripts/fuzz.sh
# New inputs of a run go to build-fuzz/fuzz-work/<target>/corpus, never into the repository
# unless --keep is given.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
keep=0
if [ "${1:-}" = --keep ]; then
  keep=1
  shift
fi
seconds=${1:-60}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(fuzz_rowfields fuzz_numbers fuzz_decode fuzz_result fuzz_search fuzz_mt5)
build=${FUZZ_BUILD:-"$root/build-fuzz"}
work="$build/fuzz-work"

# The set-up installs clang with the other packages.
if ! command -v clang++ >/dev/null; then
  "$root/scripts/setup.sh" "$root/build" >/dev/null || exit 1
fi
if [ ! -f "$build/build.ninja" ]; then
  echo "fuzz: configuring the fuzz build in $build"
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DQUORVANE_FUZZ=ON \
    -DQUORVANE_BUILD_TESTS=OFF -DQUORVANE_BUILD_BENCH=OFF >/dev/null || exit 1
fi
start=$SECONDS
ninja -C "$build" -j2 "${targets[@]}" | grep -v '^\[' | grep -v -E "^ninja: (no work to do|Entering directory)"
test "${PIPESTATUS[0]}" -eq 0 || exit 1
built=$((SECONDS - start))

for t in "${targets[@]}"; do
  [ -d "$root/fuzz/corpus/$t" ] || { echo "fuzz: no corpus for $t in fuzz/corpus" >&2; exit 2; }
done

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
crashed=()
summary=()
for t in "${targets[@]}"; do
  dir="$work/$t"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  log="$dir/last.log"
  stamp="$dir/started"
  : >"$stamp"
  extra=()
  # Rows are short: small inputs keep the row target fast.
  [ "$t" = fuzz_rowfields ] && extra+=(-max_len=2048)
  [ -f "$root/fuzz/dict/$t.dict" ] && extra+=(-dict="$root/fuzz/dict/$t.dict")
  # The fixtures and the example reports are read in place, not kept twice.
  shared=()
  case $t in
  fuzz_rowfields | fuzz_numbers) shared=("$root/tests/fixtures") ;;
  fuzz_decode | fuzz_result | fuzz_mt5) shared=("$root/tests/fixtures" "$root/examples") ;;
  esac
  echo "== $t: $seconds s"
  # The first folder takes what the run finds; the kept corpus is only read.
  # shellcheck disable=SC2086
  "$build/fuzz/$t" -max_total_time="$seconds" -timeout=60 -print_final_stats=1 \
    -artifact_prefix="$dir/artifacts/" "${extra[@]}" ${FUZZ_ARGS:-} \
    "$dir/corpus" "$root/fuzz/corpus/$t" "${shared[@]}" >"$log" 2>&1
  rc=$?
  status=$(grep -E '^#[0-9]+' "$log" | grep -E 'cov: ' | tail -1)
  cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$status")
  ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$status")
  corp=$(sed -nE 's/.* corp: ([0-9]+\/[0-9A-Za-z]+).*/\1/p' <<<"$status")
  execs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+)/\1/p' "$log" | tail -1)
  [ -n "$execs" ] || execs=$(sed -nE 's/^#([0-9]+).*/\1/p' <<<"$status")
  rate=$(sed -nE 's/^stat::average_exec_per_sec: *([0-9]+)/\1/p' "$log" | tail -1)
  [ -n "$rate" ] || rate=$(sed -nE 's/.* exec\/s: ([0-9]+).*/\1/p' <<<"$status")
  found=$(find "$dir/artifacts" -type f -newer "$stamp" | sort)
  verdict=ok
  if [ "$rc" -ne 0 ] || [ -n "$found" ]; then
    verdict=CRASH
    crashed+=("$t")
    grep -m1 -B8 -A12 -E 'ERROR: (libFuzzer|AddressSanitizer|LeakSanitizer)|runtime error:' "$log" | head -30
    tail -5 "$log"
    echo "   artifacts: ${found//$'\n'/ }   log: $log"
  elif ((keep)); then
    "$build/fuzz/$t" -merge=1 "${extra[@]}" "$root/fuzz/corpus/$t" "$dir/corpus" >"$dir/merge.log" 2>&1 \
      || { echo "fuzz: merging the corpus of $t failed, see $dir/merge.log" >&2; exit 1; }
  fi
  line=$(printf '%-15s %-6s execs %-10s exec/s %-7s cov %-6s ft %-7s corpus %s' \
    "$t" "$verdict" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}")
  echo "$line"
  summary+=("$line")
done

echo
echo "== fuzz summary ($seconds s per target, build $built s)"
printf '%s\n' "${summary[@]}"
if ((${#crashed[@]})); then
  echo "fuzz: crashes in: ${crashed[*]}"
  exit 1
fi
