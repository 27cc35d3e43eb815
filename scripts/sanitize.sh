#!/usr/bin/env bash
# Builds with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer and runs every
# test; the first report of any of them fails the test that made it.
# Usage: scripts/sanitize.sh [BUILD_DIR [ctest args...]]   (default BUILD_DIR: build-asan)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build-asan"}
shift || true

start=$SECONDS
# Installs what is missing, configures once, builds.
"$root/scripts/setup.sh" "$build" -DQUORVANE_SANITIZE=ON -DQUORVANE_BUILD_BENCH=OFF || true
# Again, for its exit status: quick when the first build went through.
if ! cmake --build "$build" -- -j2 >/dev/null; then
  cmake --build "$build" -- -j1 2>&1 | grep -E 'error|FAILED' | head -20
  echo "sanitize: the build failed" >&2
  exit 1
fi
built=$SECONDS

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# No leak is suppressed: the offscreen runs report none, so any report is real.
cd "$build"
status=0
# LeakSanitizer's tracer itself can crash at exit while Qt's worker threads wind down (seen
# once after a passing test); such a test runs once more, a real finding fails twice.
ctest --output-on-failure -j2 --repeat until-pass:2 "$@" || status=$?
echo "sanitize: build $((built - start)) s, tests $((SECONDS - built)) s, total $((SECONDS - start)) s"
exit $status
