#!/usr/bin/env bash
# Builds a Release tree in build-pkg and makes the Debian package; prints the .deb path.
# Usage: scripts/package.sh [extra cmake args...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-pkg"
# Tests and benchmarks are not packaged, so they are not built either.
args=(-DCMAKE_BUILD_TYPE=Release -DQUORVANE_BUILD_TESTS=OFF -DQUORVANE_BUILD_BENCH=OFF "$@")

# dpkg-shlibdeps (dpkg-dev) works out the library dependencies of the package.
if ! command -v dpkg-shlibdeps >/dev/null; then
  echo "Installing: dpkg-dev" >&2
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends dpkg-dev >/dev/null
fi
# setup.sh configures only a new tree; an existing one is re-configured so the options hold.
if [ -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" "${args[@]}" >/dev/null
fi
"$root/scripts/setup.sh" "$build" "${args[@]}" >&2

cd "$build"
rm -f quorvane_*.deb
cpack -G DEB >&2
ls "$build"/quorvane_*.deb
