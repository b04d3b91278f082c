#!/bin/sh
# The Windows program under wine against the native program of the same sources: a headless
# pass writes the same frames, sound, card trace and clips byte for byte (a file opened in
# text mode would cut a bank at its first 0x1A byte or put a CR before every LF it writes), the
# end screen and the messages read the same, the statuses are the same, Ctrl+C ends a run as a
# key does, and a window under Xvfb shows the frame the program saves. Run by
# `make test-windows` with wine's environment set.
# Usage: tests/windows/run.sh NATIVE_BUILD WINDOWS_BUILD
set -u
native=$(realpath "$1")/starwake
exe=$(realpath "$2")/starwake.exe
scratch=$(realpath "$2")/test-windows
rm -rf "$scratch" && mkdir -p "$scratch"
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# run NAME PROGRAM ARGUMENTS...: in the folder NAME, output in out.txt, err.txt and status.
run() {
    dir=$scratch/$1
    shift
    mkdir -p "$dir"
    (cd "$dir" && env -u ULTRASND "$@" >out.txt 2>err.txt </dev/null; echo $? >status)
}

# same WHAT A B: files A and B are equal, CR LF in B read as LF when WHAT is "text".
same() {
    if [ "$1" = text ]; then
        tr -d '\r' <"$3" | cmp -s "$2" - || { fail "$3 differs from $2"; diff "$2" "$3" | head -5; }
    else
        cmp -s "$2" "$3" || fail "$3 differs from $2"
    fi
}

echo "== a pass headless: frames, sound, card trace and end screen"
frames=$(seq -s, 1 50 3900)
for side in native windows; do
    program=$native
    [ $side = windows ] && program="wine $exe"
    run pass-$side $program --headless --capture frames --capture-frames "$frames" \
        --record-audio sound.wav --trace-card trace.txt -once
done
n=$scratch/pass-native
w=$scratch/pass-windows
[ "$(cat "$n/status")" = 0 ] || fail "the native pass ended with status $(cat "$n/status")"
[ "$(cat "$w/status")" = 0 ] || fail "the Windows pass ended with status $(cat "$w/status")"
count=$(ls "$n/frames" | wc -l)
[ "$count" -gt 50 ] || fail "the native pass captured $count frames"
for file in $(cd "$n" && ls frames/* sound.wav trace.txt); do
    same bytes "$n/$file" "$w/$file"
done
grep -q 'main load bank2.gus' "$w/trace.txt" || fail "the Windows pass loaded no bank2.gus"
same text "$n/out.txt" "$w/out.txt"
grep -q "$(printf '\r')" "$w/out.txt" || fail "the Windows end screen has no CR LF line ends"

echo "== clips written by the program itself: GIF and animated PNG"
for clip in clip.gif clip.apng; do
    run $clip-native "$native" --record-video $clip --from 1850 --stop-after 1900
    run $clip-windows wine "$exe" --record-video $clip --from 1850 --stop-after 1900
    [ "$(cat "$scratch/$clip-windows/status")" = 0 ] ||
        fail "$clip: status $(cat "$scratch/$clip-windows/status"): $(cat "$scratch/$clip-windows/err.txt")"
    [ -s "$scratch/$clip-native/$clip" ] || fail "$clip: the native program wrote none"
    same bytes "$scratch/$clip-native/$clip" "$scratch/$clip-windows/$clip"
done

echo "== messages and statuses"
mkdir -p "$scratch/empty"
for case in "missing-bank --headless --dir $scratch/empty -once" \
    "bad-option --headless --no-such-option" \
    "bad-value --headless --stop-after many" \
    "output-is-folder --headless --record-audio $scratch/empty -once"; do
    name=${case%% *}
    arguments=${case#* }
    run $name-native "$native" $arguments
    run $name-windows wine "$exe" $arguments
    n=$scratch/$name-native
    w=$scratch/$name-windows
    [ "$(cat "$n/status")" = "$(cat "$w/status")" ] ||
        fail "$name: status $(cat "$w/status"), the native program's $(cat "$n/status")"
    # The message; the usage below it names Windows' own ways in places.
    head -n 1 "$n/err.txt" >"$n/message.txt"
    head -n 1 "$w/err.txt" >"$w/message.txt"
    same text "$n/message.txt" "$w/message.txt"
    same text "$n/out.txt" "$w/out.txt"
done
grep -q 'bank' "$scratch/missing-bank-windows/out.txt" "$scratch/missing-bank-windows/err.txt" ||
    fail "missing-bank: no word of the bank file"

echo "== Ctrl+C ends the demo as a key does"
dir=$scratch/interrupt
mkdir -p "$dir"
(cd "$dir" && exec wine "$exe" --headless --realtime --trace-card trace.txt >out.txt 2>err.txt \
    </dev/null) &
program=$!
# Interrupted once the banks are loaded and the music plays.
for i in $(seq 200); do grep -q 'main load bank2.gus' "$dir/trace.txt" 2>/dev/null && break; sleep 0.05; done
kill -INT $program
status=0
wait $program || status=$?
[ $status = 0 ] || fail "after Ctrl+C: status $status"
grep -q 'The average framerate was' "$dir/out.txt" || fail "after Ctrl+C: no end screen"

echo "== a window under Xvfb with openbox"
if ! command -v Xvfb >/dev/null || ! command -v openbox >/dev/null ||
    ! command -v xdotool >/dev/null || ! command -v import >/dev/null; then
    fail "Xvfb, openbox, xdotool or imagemagick's import is missing"
else
    dir=$scratch/window
    mkdir -p "$dir"
    exec 3>"$dir/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    exec 3>&-
    for i in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.05; done
    export DISPLAY=:$(cat "$dir/display")
    openbox >/dev/null 2>&1 &
    openbox=$!
    # wine's desktop process keeps the display it was started with: a server of its own for
    # this one, with no console of ours.
    wineserver -k
    wineserver -p </dev/null >/dev/null 2>&1
    wineboot </dev/null >/dev/null 2>&1
    (cd "$dir" && SDL_AUDIODRIVER=dummy wine "$exe" --no-sound >out.txt 2>err.txt </dev/null
        echo $? >status) &
    window=
    for i in $(seq 300); do
        window=$(xdotool search --onlyvisible --name '^Starwake' 2>/dev/null | head -n 1)
        [ -n "$window" ] && break
        sleep 0.05
    done
    if [ -z "$window" ]; then
        fail "no Starwake window: $(cat "$dir/err.txt")"
    else
        # The first title picture stands still for seconds: the screenshot and the saved frame
        # are of it. The screenshot comes first, as the window then notes the saved file over
        # the picture (and a paused one shows its read-out).
        sleep 2
        import -window "$window" "$dir/screen.png"
        xdotool key --window "$window" alt+s
        sleep 0.5
        xdotool key --window "$window" Escape
        for i in $(seq 100); do [ -s "$dir/status" ] && break; sleep 0.05; done
        [ "$(cat "$dir/status" 2>/dev/null)" = 0 ] || fail "the window's run: status $(cat "$dir/status" 2>/dev/null)"
        saved=$(sed -n 's/^starwake: saved //p' "$dir/err.txt" | tr -d '\r')
        if [ -z "$saved" ]; then
            fail "no screenshot saved: $(cat "$dir/err.txt")"
        else
            case $saved in
            *Pictures*) ;;
            *) fail "the screenshot went to $saved, not the pictures folder" ;;
            esac
            cp "$(winepath -u "$saved" 2>/dev/null)" "$dir/saved.png"
            size=$(identify -format '%wx%h' "$dir/screen.png")
            scale=$((${size%x*} / 320))
            convert "$dir/saved.png" -filter point -resize $((scale * 100))% "$dir/scaled.png"
            differ=$(compare -metric AE "$dir/scaled.png" "$dir/screen.png" null: 2>&1)
            [ "$differ" = 0 ] || fail "the window ($size) differs from the saved frame in $differ pixels"
        fi
        grep -q 'The average framerate was' "$dir/out.txt" || fail "the window's run has no end screen"
    fi
    kill $openbox $xvfb 2>/dev/null
fi

if [ $failures -gt 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "all passed"
