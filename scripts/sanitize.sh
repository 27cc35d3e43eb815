#!/usr/bin/env bash
# Builds with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer and runs every
# test; the first report of any of them fails the test that made it. Nothing is run twice.
# Usage: scripts/sanitize.sh [BUILD_DIR [ctest args...]]   (default BUILD_DIR: build-asan)
#        scripts/sanitize.sh thread [BUILD_DIR]           (default BUILD_DIR: build-tsan)
# "thread" builds with ThreadSanitizer and runs the core and window tests, printing each
# warning's first frames and a count; Qt's own libraries are not built for it, so this run
# is for reading, not for CI.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=address
if [ "${1:-}" = thread ]; then
  mode=thread
  shift
fi
if [ $mode = thread ]; then
  build=${1:-"$root/build-tsan"}
  flags=(-DQUORVANE_TSAN=ON -DQUORVANE_BUILD_BENCH=OFF)
  targets=(core_tests ui_tests)
else
  build=${1:-"$root/build-asan"}
  flags=(-DQUORVANE_SANITIZE=ON -DQUORVANE_BUILD_BENCH=OFF)
  targets=(all)
fi
shift || true

start=$SECONDS
# Installs what is missing, configures once, builds.
"$root/scripts/setup.sh" "$build" "${flags[@]}" || true
# Again, for its exit status: quick when the first build went through.
if ! cmake --build "$build" --target "${targets[@]}" -- -j2 >/dev/null; then
  cmake --build "$build" --target "${targets[@]}" -- -j1 2>&1 | grep -E 'error|FAILED' | head -20
  echo "sanitize: the build failed" >&2
  exit 1
fi
built=$SECONDS

export QT_QPA_PLATFORM=offscreen
status=0
if [ $mode = thread ]; then
  log="$build/tsan.log"
  : >"$log"
  # Reports are for reading: only a failing test fails the run.
  export TSAN_OPTIONS="halt_on_error=0:exitcode=0:second_deadlock_stack=1:log_path=$build/tsan-report"
  rm -f "$build"/tsan-report.*
  for t in core_tests ui_tests; do
    echo "== $t"
    "$build/tests/$t" --gtest_brief=1 2>&1 | tail -3 || status=1
  done
  cat "$build"/tsan-report.* >"$log" 2>/dev/null || true
  warnings=$(grep -c '^WARNING: ThreadSanitizer' "$log" || true)
  echo "sanitize thread: $warnings warning(s); the first frames of each kind:"
  # The first two frames of each report's first stack, counted.
  awk '/^WARNING: ThreadSanitizer/ {w=$0; n=0; next}
       w && /^ *#[0-9]/ && n < 2 {sub(/^ *#[0-9]+ /, ""); sub(/ \(.*$/, ""); f[n++]=$0;
                                  if (n == 2) {print w " | " f[0] " | " f[1]; w=""}}' "$log" \
    | sort | uniq -c | sort -rn | head -40
  echo "sanitize thread: full reports in $log"
else
  export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  # No leak is suppressed: the offscreen runs report none, so any report is real.
  (cd "$build" && ctest --output-on-failure -j2 "$@") || status=$?
fi
echo "sanitize ($mode): build $((built - start)) s, tests $((SECONDS - built)) s, total $((SECONDS - start)) s"
exit $status
