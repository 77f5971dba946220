#!/usr/bin/env bash
# Runs the fuzz targets: the command call, the CSV reader, the relay replies and the apply of a
# pulled operation.
#   tests/fuzz/run.sh <build-dir>                      a short run of every target (about a minute
#                                                      in all; FUZZ_SECONDS sets the seconds each)
#   tests/fuzz/run.sh <build-dir> --long N [--jobs J] [--only TARGET]
#                                                      N minutes each, one after the other, each on
#                                                      J processes (libFuzzer's -fork; default 1)
# <build-dir> is the build of the fuzz preset. The seeds are tests/fuzz/corpus/<target> and what
# make_corpus.sh makes from the sources; a long run keeps what it finds in
# <build-dir>/fuzz-corpus/<target> and starts from it the next time. A failing input is kept as
# <build-dir>/fuzz-failures/<target>/crash-… (or leak-…, timeout-…, oom-…); run the target on that
# one file to see the failure again. Each target ends with one line: inputs run and failures.
set -euo pipefail
build=${1:?build folder of the fuzz preset}
shift
minutes=0
jobs=1
only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --long) minutes=${2:?minutes}; shift 2 ;;
    --jobs) jobs=${2:?processes}; shift 2 ;;
    --only) only=${2:?target}; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
here="$(cd "$(dirname "$0")" && pwd)"
targets=(command relay csv apply)
[ -z "$only" ] || targets=("$only")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$here/make_corpus.sh" "$work"

# A small quarantine and no fill of new blocks: the targets allocate much and briefly, and would
# otherwise spend their time on fresh pages.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1:quarantine_size_mb=16:max_malloc_fill_size=0:malloc_context_size=10"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
status=0
for target in "${targets[@]}"; do
  fuzzer="$build/tests/fuzz/${target}_fuzzer"
  [ -x "$fuzzer" ] || { echo "no fuzzer at $fuzzer (build the fuzz preset first)" >&2; exit 2; }
  failures="$build/fuzz-failures/$target"
  mkdir -p "$failures" "$work/$target"
  [ -d "$here/corpus/$target" ] && cp "$here/corpus/$target"/* "$work/$target/" 2>/dev/null || true
  # Seeds held twice need not run twice.
  (cd "$work/$target" && sha1sum -- * 2>/dev/null | awk 'seen[$1]++ { print $2 }' | xargs -r rm --)
  # (The entropic schedule of this libFuzzer spends most of the time on its own bookkeeping with
  # targets this large: plain scheduling runs three to five times as many inputs.)
  options=(-entropic=0 -max_len=4096 -timeout=20 -rss_limit_mb=2048 -dict="$work/$target.dict"
           -artifact_prefix="$failures/" -print_final_stats=1)
  if [ "$minutes" -gt 0 ]; then
    kept="$build/fuzz-corpus/$target"
    mkdir -p "$kept"
    options+=(-max_total_time=$((minutes * 60)))
    # Several forked jobs: a failure is kept and the run goes on. One process runs alone (each
    # forked job pays the start again) and stops at the first failure.
    [ "$jobs" -gt 1 ] && options+=(-fork="$jobs" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1)
    corpora=("$kept" "$work/$target")
  else
    options+=(-max_total_time="${FUZZ_SECONDS:-12}")
    corpora=("$work/$target")
  fi
  log="$work/$target.log"
  # libFuzzer also keeps inputs that merely ran slowly (slow-unit-…, often a starved process on a
  # busy machine); only crashes, leaks, time-outs and memory blow-ups are failures.
  count_failures() { find "$failures" -type f ! -name 'slow-unit-*' | wc -l; }
  before=$(count_failures)
  "$fuzzer" "${options[@]}" "${corpora[@]}" > "$log" 2>&1 || true
  found=$(( $(count_failures) - before ))
  # Inputs run: the final count of a single process, or the last progress line of a fork run.
  inputs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\)/\1/p' "$log" | tail -n 1)
  [ -n "$inputs" ] || inputs=$(sed -n 's/^#\([0-9]*\):* .*/\1/p' "$log" | tail -n 1)
  if [ "$found" -gt 0 ] || grep -qE '^(==[0-9]+==ERROR|SUMMARY: (Address|Undefined|Leak)Sanitizer)|fuzz target: ' "$log"; then
    tail -n 60 "$log" >&2
    echo "$target: ${inputs:-0} inputs, FAILED ($found failing inputs kept in $failures/)" >&2
    status=1
  else
    echo "$target: ${inputs:-0} inputs, 0 failures"
  fi
done
exit "$status"
