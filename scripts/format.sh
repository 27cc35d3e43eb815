#!/usr/bin/env bash
# Formats the C++ sources with the house style of .clang-format.
# Usage: scripts/format.sh           rewrites the files in place
#        scripts/format.sh --check   lists the files that differ and fails if there are any
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/packages.sh"
install_packages format "clang-format-14|the formatter of .clang-format" || exit 1
cd "$root"
mapfile -t files < <(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'fuzz/*.cpp')
if [ "${1:-}" = --check ]; then
  differ=0
  for f in "${files[@]}"; do
    clang-format-14 --style=file "$f" | cmp -s - "$f" || { echo "$f"; differ=1; }
  done
  exit $differ
fi
clang-format-14 --style=file -i "${files[@]}"
