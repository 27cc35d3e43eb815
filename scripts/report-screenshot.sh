#!/usr/bin/env bash
# Renders a hand-over report (the HTML of «Сохранить отчёт…» or `quorvane --export-report`) in a
# real browser, headless Chromium, to a PNG: what a reader of the file sees. Installs Debian's
# chromium when it is missing (it is not part of the set-up: only this script needs it).
# Usage: scripts/report-screenshot.sh REPORT.html OUT.png [WIDTH [HEIGHT]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 2 ]; then
  echo "usage: $0 REPORT.html OUT.png [WIDTH [HEIGHT]]" >&2
  exit 2
fi
report=$(realpath "$1")
out=$(realpath -m "$2")
width=${3:-1040}
height=${4:-2600}
[ -f "$report" ] || { echo "report-screenshot: no file $report" >&2; exit 1; }

source "$root/scripts/packages.sh"
install_packages report-screenshot "chromium|a real browser that renders the hand-over report headless" || exit 1

# Root may not use the browser's sandbox; the profile is thrown away after the run.
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
sandbox=()
[ "$(id -u)" -ne 0 ] || sandbox=(--no-sandbox)
chromium --headless "${sandbox[@]}" --disable-gpu --hide-scrollbars --user-data-dir="$profile" \
  --window-size="$width,$height" --screenshot="$out" "file://$report" 2>"$profile/log" \
  || { cat "$profile/log" >&2; exit 1; }
[ -s "$out" ] || { echo "report-screenshot: chromium wrote no picture" >&2; cat "$profile/log" >&2; exit 1; }
echo "report-screenshot: $out"
