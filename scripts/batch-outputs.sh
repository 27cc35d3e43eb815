#!/usr/bin/env bash
# Writes the batch tool's output for a fixed set of inputs and options into OUT_DIR, one file
# per case, so two builds can be compared file by file (scripts/compare-batch.py). Given the
# program too, its --export-report files go to OUT_DIR/export, the line with the date masked.
# Usage: scripts/batch-outputs.sh BATCH_BINARY OUT_DIR [GENERATED_REPORTS_DIR [PROGRAM]]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
absolute() { [ -z "$1" ] || echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
bin=$(absolute "$1") out=$2 gen=${3:-} app=$(absolute "${4:-}")
mkdir -p "$out"
fx=$root/tests/fixtures
portfolio=$fx/batch/examples.qvportfolio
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
  "examples-montecarlo-text|montecarlo --runs 200 --seed 7 --points 50 --ruin 500 --format text|$root/examples/*.htm"
  "examples-montecarlo-challenge-text|montecarlo --runs 100 --resample --challenge 10/10/5/3/60 --split 2018.02.01 --format text|$root/examples/*.htm"
  "examples-montecarlo-csv|montecarlo --runs 50 --skip 20 --points 20 --format csv|$root/examples/*.htm"
  "examples-search-text|search --sizes 1-3 --rank net-profit --top 5 --format text|$root/examples/*.htm"
  "examples-search-csv|search --size 2 --rank drawdown --split 2018.02.01 --format csv|$root/examples/*.htm"
  "portfolio|--format json --portfolio $portfolio|"
  "portfolio-text|--format text --tear-sheet --limit 2 --untick 4 --weight 1=1,5 --portfolio $portfolio|"
  "portfolio-csv|--format csv --table months --portfolio $portfolio|"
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

# Sharded runs: each shard's JSON, then merge's output of the shards.
shards=$(mktemp -d)
trap 'rm -rf "$shards"' EXIT
merged=(
  "examples-montecarlo-merge|montecarlo --runs 120 --seed 3 --points 30 --challenge 10/10/5|json"
  "examples-montecarlo-merge-text|montecarlo --runs 120 --seed 3 --points 30 --challenge 10/10/5|text"
  "examples-search-merge|search --sizes 1-3 --top 0|json"
  "examples-search-merge-text|search --sizes 1-3 --top 4|text"
)
for c in "${merged[@]}"; do
  IFS='|' read -r name opts format <<<"$c"
  : >"$out/$name.err"
  for i in 1 2 3; do
    # shellcheck disable=SC2086
    "$bin" $opts --shard "$i/3" --format json "$root"/examples/*.htm >"$shards/$name.$i.json" 2>>"$out/$name.err"
    echo "shard $i exit $?" >>"$out/$name.err"
  done
  (cd "$shards" && "$bin" merge --format "$format" "$name.1.json" "$name.2.json" "$name.3.json") \
    >"$out/$name.out" 2>>"$out/$name.err"
  echo "exit $?" >>"$out/$name.err"
done

# The analysis report the program writes; its date line ("Составлен ...") is masked.
if [ -n "$app" ]; then
  mkdir -p "$out/export"
  exports=(
    "export-reports|--limit 3 --untick 2|$root/examples/*.htm"
    "export-portfolio|--portfolio $portfolio|"
    "export-montecarlo|--montecarlo --weight 2=0,5 --portfolio $portfolio|"
  )
  for c in "${exports[@]}"; do
    IFS='|' read -r name opts files <<<"$c"
    # shellcheck disable=SC2086
    QT_QPA_PLATFORM=offscreen "$app" --export-report "$shards/$name.html" $opts $files \
      >"$out/export/$name.err" 2>&1
    echo "exit $?" >>"$out/export/$name.err"
    sed -i '/QStandardPaths: XDG_RUNTIME_DIR/d' "$out/export/$name.err"
    if [ -f "$shards/$name.html" ]; then
      sed 's/^<p class="note">Составлен [0-9.]* [0-9:]* /<p class="note">Составлен (дата) /' \
        "$shards/$name.html" >"$out/export/$name.html"
    fi
  done
fi
