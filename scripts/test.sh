#!/usr/bin/env bash
# Builds what is needed and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" "$root/build"
(cd "$root/build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)")
# The same tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
"$root/scripts/sanitize.sh"
