#!/usr/bin/env python3
"""Compares two directories written by scripts/batch-outputs.sh file by file.

--old-keys: the first directory comes from a build whose kept closing deals used the old
member names ("data", "numberOrd", ...), and which had no "summary" member; both differences are
undone before the byte comparison, so anything else that differs is reported.
--new-analysis: the second directory comes from a build that appends the portfolio analysis
(the JSON members "statistics", "perTest", "correlation" after "error", the text sections from
"Statistics:" on); they are removed from it before the comparison.
"""
import pathlib, re, sys

def main():
    args = sys.argv[1:]
    old_keys = '--old-keys' in args
    new_analysis = '--new-analysis' in args
    args = [a for a in args if a not in ('--old-keys', '--new-analysis')]
    if len(args) != 2:
        print(__doc__); return 2
    a, b = map(pathlib.Path, args)
    names = sorted({p.name for p in a.iterdir() if p.is_file()} | {p.name for p in b.iterdir() if p.is_file()})
    bad = 0
    for n in names:
        pa, pb = a / n, b / n
        if not pa.exists() or not pb.exists():
            print(f'missing on one side: {n}'); bad += 1; continue
        x, y = pa.read_bytes(), pb.read_bytes()
        if old_keys and n.endswith('.out'):
            for old, new in ((b'{"data":', b'{"time":'), (b',"numberOrd":', b',"ticket":'),
                             (b',"nameExpert":', b',"testName":'), (b',"types":', b',"type":'),
                             (b',"dataYMD":', b',"day":')):
                x = x.replace(old, new)
            y = re.sub(rb',"summary":\{[^{}]*\}', b'', y)
        if new_analysis and n.endswith('.out'):
            y = re.sub(rb',"statistics":.*\}\n$', b'}\n', y, flags=re.S)
            y = re.sub(rb'\nStatistics:\n.*$', b'', y, flags=re.S)
        if x != y:
            print(f'differs: {n}'); bad += 1
    print(f'{len(names) - bad} same, {bad} different')
    return 1 if bad else 0

sys.exit(main())
