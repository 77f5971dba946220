#!/usr/bin/env bash
# Sets everything up, builds the program and starts it. Without a display the program serves
# commands as JSON lines on standard input and output (dorvane --headless).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
exec build/release/dorvane --headless "$@"
