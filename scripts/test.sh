#!/usr/bin/env bash
# Sets everything up and runs every test: the whole native suite under AddressSanitizer and UBSan
# (the real window among them, under a virtual display), the web application's unit tests and its
# browser journeys against the browser host, then a short fuzzing run of the command decoding.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --preset asan -j "$jobs" | tee "$summary"
[ "${PIPESTATUS[0]}" -eq 0 ] || exit 1

# The web application: unit tests, then the journeys in Debian's Chromium through the browser
# host of the build above (no display needed).
(cd ui && npm test)
(cd ui && DORVANE_BIN="$PWD/../build/asan/dorvane" DORVANE_TEST_RELAY="$PWD/../build/asan/tools/test-relay" \
  ASAN_OPTIONS=detect_leaks=0 PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm run e2e)

if [ -f tests/fuzz/CMakeLists.txt ]; then
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs"
  tests/fuzz/run.sh build/fuzz
fi

# One closing line for the whole run: ctest's counts (the fuzzing run above either passed or
# already stopped the script).
total=$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\2/p' "$summary" | tail -n 1)
failed=$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\1/p' "$summary" | tail -n 1)
echo "tests: $((total - failed)) passed, ${failed} failed"
