#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time; any crash, leak or
# sanitizer report fails the run.
set -euo pipefail
build=$1
seconds=${2:-20}
root=$(cd "$(dirname "$0")/.." && pwd)
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen
status=0
for fuzzer in "$build"/fuzz/fuzz_*; do
    [ -f "$fuzzer" ] && [ -x "$fuzzer" ] || continue
    name=$(basename "$fuzzer")
    corpus=$(mktemp -d)
    seeds="$root/fuzz/seeds/${name#fuzz_}"
    dirs=("$corpus")
    [ -d "$seeds" ] && dirs+=("$seeds")
    echo "-- $name for ${seconds}s"
    if ! "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=4096 -print_final_stats=1 \
            -artifact_prefix="$build/$name-" "${dirs[@]}" 2>"$build/$name.log"; then
        tail -n 60 "$build/$name.log"
        status=1
    fi
    grep -E '^stat::number_of_executed_units|^Done [0-9]+ runs' "$build/$name.log" || true
    rm -rf "$corpus"
done
exit $status
