#!/usr/bin/env bash
# Each generated MetaTrader 5 report, replayed alone by the batch tool without a limit and
# with its own deposit, gives its header's net profit and trade count; mixed with generated
# MetaTrader 4 reports the run ends without an error.
# Usage: scripts/check-mt5-generated.sh BATCH_BINARY REPORTGEN_BINARY
set -euo pipefail
batch=$1 gen=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$gen" --out "$work/mt5" --reports 3 --deals 800 --seed 11 --format mt5 --prefix utf16_ >/dev/null
"$gen" --out "$work/mt5" --reports 2 --deals 500 --seed 12 --format mt5 --encoding cp1251 --prefix utf8_ >/dev/null
"$gen" --out "$work/mt4" --reports 2 --deals 800 --seed 13 >/dev/null
for f in "$work"/mt5/*.htm; do
  python3 - "$f" "$batch" <<'PY'
import json, re, subprocess, sys
path, batch = sys.argv[1], sys.argv[2]
raw = open(path, 'rb').read()
text = raw[2:].decode('utf-16-le') if raw.startswith(b'\xff\xfe') else raw.decode('utf-8')
def header(label):
    return re.search(re.escape(label) + r'</td><td[^>]*><b>([^<]*)</b>', text).group(1).replace(' ', '')
net, trades, deposit = float(header('Total Net Profit:')), int(header('Total Trades:')), header('Initial Deposit:')
out = subprocess.run([batch, '--format', 'json', '--limit', '1000000', '--deposit', deposit.replace('.', ','), path],
                     capture_output=True, check=True)
test = json.loads(out.stdout)['perTest'][0]
# The per-test figures are added in double precision from the money as written.
if abs(test['netProfit'] - net) > 1e-6 * max(1.0, abs(net)) or test['closingDeals'] != trades:
    sys.exit('%s: header %s in %d trades, replay %s in %s closes' % (path, net, trades, test['netProfit'], test['closingDeals']))
PY
done
"$batch" --format text --limit 3 "$work"/mt4/*.htm "$work"/mt5/*.htm >"$work/mixed.txt"
echo "generated MetaTrader 5 reports add up to their headers"
