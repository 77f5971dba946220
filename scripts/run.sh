#!/usr/bin/env bash
# Sets everything up, builds the program and starts it: the window where there is a display,
# otherwise the browser host, which prints the address to open in a web browser on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# The Node.js the setup brought, where it had to, for the web build.
. scripts/node_env.sh
cmake --preset release >/dev/null
cmake --build --preset release
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec build/release/dorvane "$@"
fi
echo "No display: serving Dorvane to a web browser on this machine. Open the address below (it works once):" >&2
exec build/release/dorvane --browser "$@"
