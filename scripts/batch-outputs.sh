#!/usr/bin/env bash
# Writes the batch tool's output for a fixed set of inputs and options into OUT_DIR, one file
# per case, so two builds can be compared file by file (scripts/compare-batch.py).
# Usage: scripts/batch-outputs.sh BATCH_BINARY OUT_DIR [GENERATED_REPORTS_DIR]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$1 out=$2 gen=${3:-}
mkdir -p "$out"
fx=$root/tests/fixtures
cases=(
  "examples-day|--format json|$root/examples/*.htm"
  "examples-month|--format json --period month --limit 3 --deposit 5000,00 --untick 2|$root/examples/*.htm"
  "examples-limit1|--format json --limit 1|$root/examples/*.htm"
  "examples-text|--format text|$root/examples/*.htm"
  "fixtures-day|--format json|$fx/report_cp1251.htm $fx/report_utf8_bom.htm $fx/report_utf16le.htm $fx/report_utf16be.htm"
  "fixtures-month|--format json --period month|$fx/report_cp1251.htm $fx/report_utf8_bom.htm $fx/report_utf16le.htm $fx/report_utf16be.htm"
  "overlap|--format json --limit 1|$fx/batch/overlap.htm $fx/report_cp1251.htm"
  "no-deposit-first|--format json|$fx/report_no_deposit.htm $fx/report_cp1251.htm"
  "bad-deposit|--format json --deposit 1000.00|$fx/report_cp1251.htm"
  "bad-limit|--format json --limit x|$fx/report_cp1251.htm"
  "zero-deposit|--format json --deposit 0|$root/examples/*.htm"
  "mt5-hedging|--format json --limit 1000|$fx/mt5_hedging_en.htm"
  "mt5-hedging-text|--format text --limit 1000|$fx/mt5_hedging_en.htm"
  "mt5-netting|--format json --limit 1000|$fx/mt5_netting_ru_utf8.htm"
  "mt5-netting-text|--format text --limit 1000|$fx/mt5_netting_ru_utf8.htm"
  "mt5-with-mt4|--format json --limit 3|$fx/report_cp1251.htm $fx/mt5_hedging_en.htm $fx/mt4_french_cp1252.htm $fx/mt5_netting_ru_utf8.htm"
  "mt5-with-mt4-text|--format text --limit 3|$fx/report_cp1251.htm $fx/mt5_hedging_en.htm $fx/mt4_french_cp1252.htm $fx/mt5_netting_ru_utf8.htm"
  "examples-split-tear-sheet|--format json --split 2018.02.01 --tear-sheet|$root/examples/*.htm"
  "examples-search|search --sizes 1-4 --top 0 --format json|$root/examples/*.htm"
  "examples-search-split|search --size 2 --split 2018.02.01 --format json --limit 2|$root/examples/*.htm"
  "examples-montecarlo|montecarlo --runs 200 --seed 7 --points 50 --format json|$root/examples/*.htm"
  "examples-montecarlo-challenge|montecarlo --runs 100 --reorder --challenge 10/10/5 --split 2018.02.01 --format json|$root/examples/*.htm"
)
if [ -n "$gen" ]; then
  cases+=("generated|--format json --limit 7|$gen/*.htm" "generated-text|--format text --limit 2|$gen/*.htm")
  if [ -d "$gen/mt5" ]; then
    cases+=("generated-mt5|--format json --limit 6|$gen/mt5/*.htm"
            "generated-mt5-mixed|--format json --limit 4 --period month|$gen/*.htm $gen/mt5/*.htm")
  fi
fi
for c in "${cases[@]}"; do
  IFS='|' read -r name opts files <<<"$c"
  # shellcheck disable=SC2086
  "$bin" $opts $files >"$out/$name.out" 2>"$out/$name.err"
  echo "exit $?" >>"$out/$name.err"
done
