#!/usr/bin/env bash
# A real-time run with music on the SDL back end (dummy video and audio drivers), built with
# the thread sanitizer: the main loop and the audio thread, which runs the card's mixer and
# its timer interrupt, share the card, the tick count and the fade, and the interrupt's card-trace
# lines go through a ring to the main loop. SIGINT ends the run after SECONDS, which must end it
# like a key, with the end screen.
#   tests/soak/tsan.sh TSAN_BUILD SECONDS BANK_DIR
set -euo pipefail
build=$1
seconds=$2
banks=$3
out="$build/tsan"
mkdir -p "$out"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"

status=0
timeout --preserve-status -s INT -k 10 "$seconds" "$build/starwake" --dir "$banks" \
    --trace-card "$out/trace.txt" >"$out/out.txt" 2>"$out/err.txt" || status=$?
if [ "$status" != 0 ] || grep -q ThreadSanitizer "$out/err.txt"; then
    head -60 "$out/err.txt"
    echo "tsan: the run ended with status $status"
    exit 1
fi
if ! head -1 "$out/out.txt" | grep -q '^Please wait, loading GUS DRAM banks'; then
    echo "tsan: the run had no music:"
    head -3 "$out/out.txt"
    exit 1
fi
if ! tail -1 "$out/out.txt" | grep -q '^└'; then
    echo "tsan: no end screen"
    exit 1
fi
if ! awk '/^irq / { if ($2 != ++n) exit 1 } END { if (n == 0) exit 1 }' "$out/trace.txt"; then
    echo "tsan: the card trace lacks interrupt lines"
    exit 1
fi
echo "tsan: ${seconds}s real-time run with music, no data race; $(grep -o 'The average.*fps' "$out/out.txt")"
