#!/usr/bin/env bash
# Builds what is needed and starts Quorvane; reports named after it are added at start.
# Usage: scripts/run.sh [REPORT...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" "$root/build"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
  if (($#)); then
    echo "No display available (DISPLAY is not set): cannot open the Quorvane window; combining the given reports headless instead."
    exec "$root/build/src/batch/quorvane-batch" "$@"
  fi
  echo "No display available (DISPLAY is not set): cannot open the Quorvane window; combining the example reports headless instead."
  if [ -x "$root/build/src/batch/quorvane-batch" ]; then
    exec "$root/build/src/batch/quorvane-batch" "$root"/examples/*.htm
  fi
  exit 1
fi
exec "$root/build/src/app/quorvane" "$@"
