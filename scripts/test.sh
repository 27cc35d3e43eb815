#!/usr/bin/env bash
# Builds what is needed and runs every test: the suite, the same suite under the address,
# leak and undefined-behaviour sanitizers, and each fuzz target for 30 s from its kept corpus.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
start=$SECONDS
"$root/scripts/setup.sh" "$root/build"
(cd "$root/build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)")
"$root/scripts/sanitize.sh"
"$root/scripts/fuzz.sh" 30
echo "test: everything passed in $((SECONDS - start)) s"
