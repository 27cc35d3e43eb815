#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time, seeded from the
# test fixtures and the example reports. Prints each target's executions and coverage and
# exits non-zero when any target found a crash (its input is kept under artifacts/).
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET [TARGET...]]   (default 60 s, all targets)
# Extra libFuzzer flags: FUZZ_ARGS="-fork=1 -ignore_crashes=1" scripts/fuzz.sh
# The grown corpora stay in build-fuzz/fuzz-work/<target>/corpus for the next run.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(fuzz_rowfields fuzz_numbers fuzz_decode fuzz_result fuzz_search)
build=${FUZZ_BUILD:-"$root/build-fuzz"}
work="$build/fuzz-work"

# The set-up installs clang with the other packages.
if ! command -v clang++ >/dev/null; then
  "$root/scripts/setup.sh" "$root/build" >/dev/null || exit 1
fi
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DQUORVANE_FUZZ=ON \
    -DQUORVANE_BUILD_TESTS=OFF -DQUORVANE_BUILD_BENCH=OFF >/dev/null || exit 1
fi
ninja -C "$build" -j2 "${targets[@]}" | grep -v '^\['
test "${PIPESTATUS[0]}" -eq 0 || exit 1

# Seeds are made afresh on every run from the files in the repository.
seed() { # target, then files or folders to copy
  local dir="$work/$1/seeds"
  shift
  rm -rf "$dir" && mkdir -p "$dir"
  cp "$@" "$dir"/
}
fixtures=("$root"/tests/fixtures/*.htm "$root"/tests/fixtures/*.txt)
examples=("$root"/examples/*.htm)
mkdir -p "$work"

for t in "${targets[@]}"; do
  case $t in
  fuzz_rowfields)
    seed "$t" "${fixtures[@]}"
    # Single rows of every kind, one per seed.
    i=0
    while IFS= read -r line; do
      printf '%s' "$line" >"$work/$t/seeds/row_$i"
      i=$((i + 1))
    done < <(grep -h 'class=msdate' "${fixtures[@]}" "${examples[@]}" 2>/dev/null | tr -d '\r' | awk '!seen[$0]++' | head -40)
    cat >"$work/$t.dict" <<'DICT'
date="</td><td class=msdate>"
volume="</td><td class=mspt>"
profit="class=mspt>"
cell="</td><td>"
lt="<"
at="@"
t="t"
blank=" "
point="."
DICT
    ;;
  fuzz_numbers)
    seed "$t" "$root"/tests/fixtures/notes.txt
    i=0
    # shellcheck disable=SC2016 # "$" is a hexadecimal prefix here
    for v in 5 1000,00 1000.00 '$7FFFFFFF' 0x10 x1F -0 1e40 2147483648 -2147483648 ' 12,5 ' \
      1,23457E6 1,5E-5 '' '  ' 0,0001 999999,5 1e5000 1e-5000 -,5e+3; do
      printf '%s' "$v" >"$work/$t/seeds/value_$i"
      i=$((i + 1))
    done
    grep -ohE '[-]?[0-9]+\.[0-9]+' "${fixtures[@]}" | sort -u | head -30 | while IFS= read -r v; do
      printf '%s' "$v" >"$work/$t/seeds/report_$v"
    done
    cat >"$work/$t.dict" <<'DICT'
"$"
"0x"
"x"
"E"
"e-"
"e+"
","
"."
"-"
" "
"2147483647"
"2147483648"
"4932"
"4951"
"999999"
DICT
    ;;
  fuzz_decode)
    seed "$t" "${fixtures[@]}" "${examples[@]}"
    cat >"$work/$t.dict" <<'DICT'
utf8="\xEF\xBB\xBF"
utf16le="\xFF\xFE"
utf16be="\xFE\xFF"
crlf="\x0D\x0A"
cr="\x0D"
lf="\x0A"
nul="\x00"
wnul="\x00\x00"
DICT
    ;;
  fuzz_result)
    seed "$t" "${fixtures[@]}" "${examples[@]}"
    f=$root/tests/fixtures
    # Several reports with their edit texts: parts joined by the byte 0x1E.
    { cat "$f/report_cp1251.htm"; printf '\x1E'; cat "$f/report_utf8_bom.htm"; printf '\x1E1\x1E1000,00'; } >"$work/$t/seeds/two_limit1"
    # shellcheck disable=SC2016
    { printf '!'; cat "$f/report_utf16le.htm"; printf '\x1E'; cat "$f/report_cp1251.htm"; printf '\x1E'; cat "$f/report_utf16be.htm"; printf '\x1E$7FFFFFFF\x1E0'; } >"$work/$t/seeds/three_unticked_first"
    { cat "$f/report_no_deposit.htm"; printf '\x1E'; cat "$f/report_cp1251.htm"; printf '\x1E5\x1E1000,00'; } >"$work/$t/seeds/no_deposit_first"
    { cat "$f/report_cp1251.htm"; printf '\x1E-0\x1E1e40'; } >"$work/$t/seeds/limit_zero"
    { cat "$f/report_cp1251.htm"; printf '\x1E2\x1E-200'; } >"$work/$t/seeds/negative_deposit"
    cat >"$work/$t.dict" <<'DICT'
sep="\x1E"
date="</td><td class=msdate>"
volume="</td><td class=mspt>"
profit="class=mspt>"
cell="</td><td>"
buy="buy"
sell="sell"
close="close"
tp="t/p"
sl="s/l"
stop="close at stop"
modify="modify"
deposit="\xCD\xE0\xF7\xE0\xEB\xFC\xED\xFB\xE9 \xE4\xE5\xEF\xEE\xE7\xE8\xF2</td><td align=right>"
DICT
    ;;
  fuzz_search)
    # Structured input: tests, limit, deposit, sizes, ranking, then three bytes per deal row.
    rm -rf "$work/$t/seeds" && mkdir -p "$work/$t/seeds"
    printf '\x02\x01\x00\x05\x00\x00\x00\x00\x08\x08\x00\x01\x04\x00\x09\x0C\x01\x06\x05\x00\x12\x15\x04' >"$work/$t/seeds/three_tests_limit1"
    printf '\x83\x00\x01\x0D\x01\x00\x00\x00\x08\x08\x02\x01\x00\x00\x09\x04\x05\x02\x00\x00\x0B\x04\x07\x03\x01\x00\x13\x09\x0B' >"$work/$t/seeds/four_tests_no_deposit_zero_deposit"
    ;;
  *)
    echo "unknown target: $t" >&2
    exit 2
    ;;
  esac
done

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
crashed=()
summary=()
for t in "${targets[@]}"; do
  dir="$work/$t"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  log="$dir/last.log"
  # Rows are short: small inputs keep the row target fast.
  extra=()
  [ "$t" = fuzz_rowfields ] && extra=(-max_len=2048)
  echo "== $t: $seconds s"
  # shellcheck disable=SC2086
  "$build/fuzz/$t" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
    -dict="$work/$t.dict" -artifact_prefix="$dir/artifacts/" "${extra[@]}" ${FUZZ_ARGS:-} \
    "$dir/corpus" "$dir/seeds" >"$log" 2>&1
  rc=$?
  status=$(grep -E '^#[0-9]+' "$log" | grep -E 'cov: ' | tail -1)
  cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$status")
  ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$status")
  corp=$(sed -nE 's/.* corp: ([0-9]+\/[0-9A-Za-z]+).*/\1/p' <<<"$status")
  execs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+)/\1/p' "$log" | tail -1)
  [ -n "$execs" ] || execs=$(sed -nE 's/^#([0-9]+).*/\1/p' <<<"$status")
  rate=$(sed -nE 's/^stat::average_exec_per_sec: *([0-9]+)/\1/p' "$log" | tail -1)
  [ -n "$rate" ] || rate=$(sed -nE 's/.* exec\/s: ([0-9]+).*/\1/p' <<<"$status")
  found=$(find "$dir/artifacts" -type f -newer "$work/$t.dict" | sort)
  verdict=ok
  if [ "$rc" -ne 0 ] || [ -n "$found" ]; then
    verdict=CRASH
    crashed+=("$t")
    grep -m1 -B8 -E 'ERROR: (libFuzzer|AddressSanitizer|LeakSanitizer)|runtime error:' "$log" | head -12
    echo "   artifacts: ${found//$'\n'/ }   log: $log"
  fi
  line=$(printf '%-15s %-6s execs %-10s exec/s %-7s cov %-6s ft %-7s corpus %s' \
    "$t" "$verdict" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}")
  echo "$line"
  summary+=("$line")
done

echo
echo "== summary ($seconds s per target)"
printf '%s\n' "${summary[@]}"
if ((${#crashed[@]})); then
  echo "crashes in: ${crashed[*]}"
  exit 1
fi
