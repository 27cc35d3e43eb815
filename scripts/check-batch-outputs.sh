#!/usr/bin/env bash
# Checks that the batch tool still writes exactly the committed outputs: the fixture and
# example cases of scripts/batch-outputs.sh byte for byte (tests/batch/golden/), and the
# generated cases by their SHA-256 on reports made afresh by quorvane-reportgen; given the
# program, its exported analysis reports too (tests/batch/golden/export/).
# Usage: scripts/check-batch-outputs.sh BATCH_BINARY REPORTGEN_BINARY [PROGRAM]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
batch=$1 gen=$2 app=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$gen" --out "$work/reports" --reports 4 --deals 2500 --seed 5 >/dev/null
"$gen" --out "$work/reports/mt5" --reports 3 --deals 1500 --seed 6 --format mt5 >/dev/null
"$root/scripts/batch-outputs.sh" "$batch" "$work/out" "$work/reports" "$app"
mkdir -p "$work/fixed"
for f in "$work/out"/*; do
  case $(basename "$f") in generated*|export) ;; *) cp "$f" "$work/fixed/" ;; esac
done
"$root/scripts/compare-batch.py" "$root/tests/batch/golden" "$work/fixed"
if [ -n "$app" ]; then
  "$root/scripts/compare-batch.py" "$root/tests/batch/golden/export" "$work/out/export"
fi
(cd "$work/out" && ls generated* | LC_ALL=C sort | xargs sha256sum) | diff "$root/tests/batch/generated-outputs.sha256" -
echo "batch outputs unchanged"
