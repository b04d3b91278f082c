#!/usr/bin/env bash
# The soak: PASSES looping passes with music, headless in virtual time, in a build with the
# address and undefined-behaviour sanitizers. The run must end normally with its end screen,
# and its resident memory must not grow from the end of the second pass on: nothing is
# allocated per frame.
#   tests/soak/soak.sh BUILD PASSES     (PASSES at least 3)
set -euo pipefail
build=$1
passes=$2
out="$build/soak"
mkdir -p "$out"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# A page or two of slack for the host's own bookkeeping; a per-frame allocation of even a few
# bytes would grow the figure by far more over a pass.
slack_kb=64

status=0
"$build/starwake" --headless --stop-after $((3900 * passes)) --memory-log "$out/memory.txt" \
    >"$out/out.txt" 2>"$out/err.txt" || status=$?
if [ "$status" != 0 ]; then
    tail -40 "$out/err.txt"
    echo "soak: the run ended with status $status"
    exit 1
fi
if ! tail -1 "$out/out.txt" | grep -q '^└'; then
    echo "soak: no end screen"
    exit 1
fi
lines=$(wc -l <"$out/memory.txt")
if [ "$lines" -lt "$passes" ]; then
    echo "soak: $lines of $passes passes measured"
    exit 1
fi
awk -v slack="$slack_kb" '
    { sub("rss_kb=", "", $2); rss[NR] = $2 }
    END {
        printf "soak: %d passes, resident kB per pass:", NR
        for (i = 1; i <= NR; i++) printf " %d", rss[i]
        printf "\n"
        for (i = 3; i <= NR; i++) {
            if (rss[i] > rss[2] + slack) {
                printf "soak: memory grew by %d kB after pass 2\n", rss[i] - rss[2]
                exit 1
            }
        }
    }' "$out/memory.txt"
tail -1 "$out/err.txt"
