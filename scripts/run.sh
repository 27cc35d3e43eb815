#!/usr/bin/env bash
# Builds what is needed and starts Quorvane.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" "$root/build"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
  echo "No display available (DISPLAY is not set): cannot open the Quorvane window; combining the example reports headless instead."
  if [ -x "$root/build/src/batch/quorvane-batch" ]; then
    exec "$root/build/src/batch/quorvane-batch" "$root"/examples/*.htm
  fi
  exit 1
fi
exec "$root/build/src/app/quorvane" "$@"
