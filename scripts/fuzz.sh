#!/bin/bash
# Runs every fuzz target of a build for a bounded time, several at once, each
# from its seed corpus in fuzz/corpus (new inputs go to a scratch copy, so
# the tree stays as it is). Fails when any target finds a crash, a leak or a
# sanitizer report; its input and log are kept in the scratch directory.
#
#   scripts/fuzz.sh BUILD_DIR [SECONDS_PER_TARGET] [JOBS]
#
# `make test` runs it with a minute per target; `make fuzz FUZZ_SECONDS=3600`
# is the longer local run.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:?build directory}
seconds=${2:-60}
jobs=${3:-$(nproc)}
bin="$build/fuzz"
work=$(mktemp -d "${TMPDIR:-/tmp}/zqfuzz.XXXXXX")
targets=$(cd "$bin" && ls fuzz_* 2>/dev/null | grep -v '\.' | sort)
[ -n "$targets" ] || { echo "no fuzz targets in $bin"; exit 1; }

run_one() {
    local t=$1 name=${1#fuzz_}
    local dir="$work/$name"
    mkdir -p "$dir/corpus"
    cp fuzz/corpus/"$name"/* "$dir/corpus/" 2>/dev/null
    # Leaks and every sanitizer report end the run; the lines the readers
    # print go nowhere (-close_fd_mask=1).
    ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$bin/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -close_fd_mask=1 \
        -dict=fuzz/replies.dict \
        -print_final_stats=1 -artifact_prefix="$dir/" "$dir/corpus" >"$dir/log" 2>&1
    local rc=$?
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
    printf '%-22s %s executions, %s inputs in its corpus%s\n' "$name" "${runs:-?}" \
        "$(ls "$dir/corpus" | wc -l)" "$([ $rc -eq 0 ] || echo ", FAILED (see $dir)")"
    return $rc
}
export -f run_one
export bin work seconds

echo "fuzzing $(echo "$targets" | wc -w) targets for ${seconds}s each, $jobs at a time"
start=$(date +%s)
echo "$targets" | xargs -P "$jobs" -I{} bash -c 'run_one {}'
rc=$?
total=$(cat "$work"/*/log | sed -n 's/^stat::number_of_executed_units: *//p' | awk '{s+=$1} END {print s+0}')
echo "fuzzing done in $(( $(date +%s) - start ))s: $total executions"
if [ $rc -ne 0 ]; then
    echo "a fuzz target failed; inputs and logs in $work"
    for f in "$work"/*/log; do
        grep -q -E 'ERROR|SUMMARY|property broken|deadly signal' "$f" && { echo "== $f"; tail -40 "$f"; }
    done
    exit 1
fi
rm -rf "$work"
