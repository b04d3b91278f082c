#!/usr/bin/env bash
# Runs the fuzz targets of a fuzz build.
#   fuzz/run.sh BUILD corpus      every target once over its checked-in corpus (make test)
#   fuzz/run.sh BUILD SECONDS     every target for SECONDS, growing a corpus in BUILD (make fuzz)
set -euo pipefail
build=$1
mode=$2
here="$(cd "$(dirname "$0")" && pwd)"
targets=(environment picture sample_bank command_line song model)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in "${targets[@]}"; do
    exe="$build/fuzz/fuzz_$target"
    seeds="$here/corpus/$target"
    if [ "$mode" = corpus ]; then
        "$exe" -runs=0 -artifact_prefix="$build/crash-$target-" "$seeds" 2>"$build/fuzz-$target.log" ||
            { cat "$build/fuzz-$target.log"; echo "fuzz_$target: failed on its corpus"; exit 1; }
        echo "fuzz_$target: $(ls "$seeds" | wc -l) corpus inputs passed"
    else
        grown="$build/corpus/$target"
        mkdir -p "$grown"
        # Crash reproducers land in the build folder, never in the source tree.
        "$exe" -max_total_time="$mode" -print_final_stats=1 -artifact_prefix="$build/crash-$target-" \
            "$grown" "$seeds" 2>"$build/fuzz-$target.log" ||
            { tail -40 "$build/fuzz-$target.log"; echo "fuzz_$target: found a fault"; exit 1; }
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/fuzz-$target.log")
        echo "fuzz_$target: $runs executions in ${mode}s, no fault"
    fi
done
