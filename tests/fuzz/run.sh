#!/usr/bin/env bash
# A short fuzzing run of the command decoding (about 30 seconds; FUZZ_SECONDS changes it).
# Usage: tests/fuzz/run.sh <build-dir>     (the build of the fuzz preset)
# A failing input is kept as <build-dir>/fuzz-failures/crash-… (or leak-…, timeout-…); run the
# fuzzer on that one file to see the failure again.
set -euo pipefail
build=${1:?build folder of the fuzz preset}
here="$(cd "$(dirname "$0")" && pwd)"
fuzzer="$build/tests/fuzz/command_fuzzer"
[ -x "$fuzzer" ] || { echo "no fuzzer at $fuzzer (build the fuzz preset first)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$build/fuzz-failures"
cp "$here"/corpus/* "$work/corpus/"
"$here/make_corpus.sh" "$work/corpus" "$work/command.dict"
# Seeds that the committed corpus already holds need not run twice.
(cd "$work/corpus" && sha1sum -- * | awk 'seen[$1]++ { print $2 }' | xargs -r rm --)

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
"$fuzzer" -max_total_time="${FUZZ_SECONDS:-30}" -max_len=4096 -timeout=20 -rss_limit_mb=2048 \
  -dict="$work/command.dict" -artifact_prefix="$build/fuzz-failures/" -print_final_stats=1 \
  "$work/corpus" > "$work/fuzz.log" 2>&1 || {
  status=$?
  tail -n 60 "$work/fuzz.log" >&2
  echo "fuzzing failed (exit $status); inputs kept in $build/fuzz-failures/" >&2
  exit "$status"
}
grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$work/fuzz.log" || true
