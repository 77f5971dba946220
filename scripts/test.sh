#!/usr/bin/env bash
# Sets everything up and runs every test: the whole native suite under AddressSanitizer and UBSan
# (the real window among them, under a virtual display), the web application's unit tests and its
# browser journeys against the browser host, a short fuzzing run of every fuzz target, then every
# benchmark once at a small size (each pair must run and agree with its baseline; nothing is timed).
set -euo pipefail
cd "$(dirname "$0")/.."
if ! scripts/setup.sh; then
  echo "tests: no count (the setup failed); no web tests; no fuzzing; no benchmarks"
  exit 1
fi
# The Node.js the setup brought, where it had to (the web build, the unit tests, the journeys).
. scripts/node_env.sh
# CMAKE_BUILD_PARALLEL_LEVEL, where set, bounds the build and the test run alike (a shared machine).
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
# A failing step does not stop the script: every part runs, and the closing line counts them all.
status=0
if cmake --preset asan >/dev/null && cmake --build --preset asan -j "$jobs"; then
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --preset asan -j "$jobs" | tee "$summary" || status=1
else
  status=1
fi

# The web application: unit tests, then the journeys in Debian's Chromium through the browser
# host of the build above (no display needed).
web="no web tests"
if [ -f ui/package.json ]; then
  if (cd ui && npm test) &&
     (cd ui && DORVANE_BIN="$PWD/../build/asan/dorvane" DORVANE_TEST_RELAY="$PWD/../build/asan/tools/test-relay" \
        ASAN_OPTIONS=detect_leaks=0 PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm run e2e); then
    web="web tests passed"
  else
    web="web tests FAILED"
    status=1
  fi
fi

fuzz="no fuzzing"
if [ -f tests/fuzz/CMakeLists.txt ]; then
  if cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j "$jobs" && tests/fuzz/run.sh build/fuzz; then
    fuzz="fuzzing passed"
  else
    fuzz="fuzzing FAILED"
    status=1
  fi
fi

# The benchmarks, optimised as they are measured: one iteration of each at a small size, so a
# benchmark that no longer runs to its end fails here (about a minute in all).
benchmarks="no benchmarks"
if [ -f bench/CMakeLists.txt ]; then
  log=$(mktemp)
  if cmake --preset bench >/dev/null &&
     cmake --build --preset bench -j "$jobs" --target lists_bench contacts_bench deals_bench tasks_bench sync_bench \
       window_start_bench >"$log" 2>&1; then
    benchmarks="benchmarks passed"
    for run in "lists_bench --size=1000" "contacts_bench --size=1000" "deals_bench --size=1000" \
               "tasks_bench --size=500" "sync_bench --size=100"; do
      if ! build/bench/bench/$run --once >"$log" 2>&1; then
        cat "$log"
        echo "benchmark failed: $run"
        benchmarks="benchmarks FAILED"
      fi
    done
    if command -v xvfb-run >/dev/null && ! xvfb-run -a build/bench/bench/window_start_bench --once >"$log" 2>&1; then
      cat "$log"
      echo "benchmark failed: window_start_bench"
      benchmarks="benchmarks FAILED"
    fi
  else
    cat "$log"
    benchmarks="benchmarks FAILED (build)"
  fi
  rm -f "$log"
  [ "$benchmarks" = "benchmarks passed" ] || status=1
fi

# One closing line for the whole run: ctest's counts and the outcomes of the web, fuzzing and
# benchmark runs.
total=$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\2/p' "$summary" | tail -n 1)
failed=$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\1/p' "$summary" | tail -n 1)
if [ -n "$total" ]; then
  echo "tests: $((total - failed)) passed, ${failed} failed; ${web}; ${fuzz}; ${benchmarks}"
else
  echo "tests: no count (the test run did not finish); ${web}; ${fuzz}; ${benchmarks}"
fi
exit "$status"
