#!/usr/bin/env bash
# Installs what is missing, configures once and builds. Says what it installs and shows the
# build's progress; a rebuild with nothing to do prints nothing.
# Usage: scripts/setup.sh [BUILD_DIR [extra cmake args...]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
shift || true

# Each package with what it is for, said before anything is installed.
packages=(
  "g++|the C++ compiler"
  "cmake|the build configuration"
  "ninja-build|the build tool"
  "qt6-base-dev|Qt 6: windows, controls, text decoding"
  "qt6-translations-l10n|Qt's own Russian texts for the file dialogs and message boxes"
  "libqcustomplot-dev|the charts"
  "libgtest-dev|the tests"
  "libbenchmark-dev|the benchmarks"
  "rapidjson-dev|the headless tool's JSON output"
  "xvfb|a virtual display for window screenshots"
  "xauth|a virtual display for window screenshots"
  "clang|the fuzz targets"
  "fonts-liberation2|the fonts the windows are laid out for"
  "fonts-dejavu-extra|the fonts the windows are laid out for"
  "time|the benchmark script's memory figures"
  "bc|the benchmark script's arithmetic"
  "poppler-utils|the tests: the hand-over report's PDF pages counted and rendered (pdfinfo, pdftoppm)"
)
source "$root/scripts/packages.sh"
install_packages setup "${packages[@]}" || exit 1

first=""
if [ ! -f "$build/build.ninja" ]; then
  first=" (the first build takes several minutes)"
  echo "setup: configuring the build in $build"
  log=$(mktemp)
  if ! cmake -S "$root" -B "$build" -G Ninja "$@" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    exit 1
  fi
  mv "$log" "$build/configure.log"
fi

# Ninja's own status line, one per step: [done/total percent] what it builds. Its re-check of
# the source folders and "no work to do" are held back, so a rebuild with nothing to do
# prints nothing.
started=$SECONDS
set +e
NINJA_STATUS='[%f/%t %p] ' cmake --build "$build" -- -j"$(nproc)" 2>&1 | tee "$build/build.log" \
  | awk -v say="setup: building in $build$first" '
      /Re-checking globbed directories/ || /^ninja: no work to do/ { next }
      !said { print say; said = 1 }
      { print; fflush() }'
status=${PIPESTATUS[0]}
set -e
if [ "$status" -ne 0 ]; then
  echo "setup: the build failed; the errors are above, the whole log is $build/build.log" >&2
  exit 1
fi
if grep -qv -e 'Re-checking globbed directories' -e '^ninja: no work to do' "$build/build.log"; then
  echo "setup: built in $((SECONDS - started)) s"
fi
