#!/usr/bin/env bash
# Runs one phase of `make test` (a tree's configure or build, a suite, a whole run) and says
# how long it took: its wall time and the CPU time (user + system) of everything it ran.
#   make/phase.sh NAME [--log FILE] COMMAND...   with --log, the output goes to FILE and is
#                                                shown only when the phase fails
#   make/phase.sh --table                        the phases timed so far, slowest first
# Each phase adds a line to $PHASE_TIMES (build/phase-times.txt unless set).
set -uo pipefail
times_file=${PHASE_TIMES:-build/phase-times.txt}

# awk does the sums: 1m2.345s is 62.345 s.
sum() {
    awk -v list="$*" 'BEGIN {
        n = split(list, terms, " "); total = 0
        for (i = 1; i <= n; ++i) {
            t = terms[i]; sign = 1
            if (substr(t, 1, 1) == "-") { sign = -1; t = substr(t, 2) }
            if (index(t, "m")) { split(t, ms, "m"); t = ms[1] * 60 + ms[2] }
            total += sign * t
        }
        printf "%.1f", total }'
}

if [ "${1:-}" = --table ]; then
    [ -f "$times_file" ] || exit 0
    echo "phase                     wall s   CPU s"
    sort -k2 -rn "$times_file" | while read -r name wall cpu status; do
        printf '%-24s %7.1f %7.1f %s\n' "$name" "$wall" "$cpu" "$status"
    done
    exit 0
fi

name=${1:?usage: make/phase.sh NAME [--log FILE] COMMAND...}
shift
log=""
if [ "${1:-}" = --log ]; then
    log=$2
    shift 2
fi
start=$(date +%s.%N)
if [ -n "$log" ]; then
    mkdir -p "$(dirname "$log")"
    "$@" >"$log" 2>&1
else
    "$@"
fi
status=$?
end=$(date +%s.%N)
# `times` prints the shell's own times, then those of the commands it waited for; in a pipe or
# a command substitution it would run in a fresh subshell, which has waited for nothing.
times_now=$(mktemp)
times >"$times_now"
read -r user sys < <(tail -1 "$times_now")
rm -f "$times_now"
wall=$(sum "$end" "-$start")
cpu=$(sum "$user" "$sys")
mkdir -p "$(dirname "$times_file")"
verdict=$([ "$status" = 0 ] && echo ok || echo "failed ($status)")
echo "$name $wall $cpu $verdict" >>"$times_file"
if [ "$status" != 0 ]; then
    [ -n "$log" ] && cat "$log" >&2
    printf '%s: FAILED (status %s) after %.0f s\n' "$name" "$status" "$wall" >&2
    exit "$status"
fi
printf '%s: %.0f s, %.0f CPU s%s\n' "$name" "$wall" "$cpu" "${log:+ (log in $log)}"
