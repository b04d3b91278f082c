#!/usr/bin/env bash
# Runs the benchmarks of a built tree and a whole headless pass, and prints every figure beside
# its ratio to the floor (clearing a page's scene area and the depth buffer) measured in the
# same run; with Xvfb, also a whole pass in the window and its rate beside the headless one.
# With SITE_DIR (the page, `make web`), also the page in headless Chromium: its unpaced pass
# beside the native one, its pass with sound, its compressed size and its pacing over 60 s.
# Usage: bench/run.sh BUILD_DIR [SITE_DIR]. Builds nothing: `make bench` has built them.
set -euo pipefail

build=${1:?usage: bench/run.sh BUILD_DIR [SITE_DIR]}
site=${2:-}
for program in bench/bench_render bench/bench_mixer bench/bench_seek starwake; do
    if [ ! -x "$build/$program" ]; then
        echo "bench/run.sh: $build/$program is missing; build the tree first (make bench)" >&2
        exit 1
    fi
done
if ! command -v python3 >/dev/null; then
    echo "bench/run.sh: python3 is needed to print the table (apt-get install python3)" >&2
    exit 1
fi

# One core: the figures are for one core, and a pinned process is not moved mid-measurement.
pin=()
pair=()
if command -v taskset >/dev/null; then
    pin=(taskset -c 0)
    pair=(taskset -c 0,1)
fi

work=$(mktemp -d)
xvfb=""
cleanUp() {
    if [ -n "$xvfb" ]; then
        kill "$xvfb" 2>/dev/null || true
        wait "$xvfb" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanUp EXIT

# Repetitions interleaved at random, so that a burst of load on the machine spreads over all
# the figures instead of spoiling one; medians are reported.
common=(--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
        --benchmark_report_aggregates_only=true --benchmark_format=json)
"${pin[@]}" "$build/bench/bench_render" "${common[@]}" --benchmark_min_time=0.05 \
    >"$work/render.json" 2>"$work/render.log"
"${pin[@]}" "$build/bench/bench_mixer" "${common[@]}" --benchmark_min_time=0.2 \
    >"$work/mixer.json" 2>"$work/mixer.log"
# Seeks all over a pass once it has been played, each from a standing run to standing still
# on its frame, beside the straight run's time to the same frame.
"${pin[@]}" "$build/bench/bench_seek" --benchmark_format=json >"$work/seek.json" \
    2>"$work/seek.log"

# The whole program, as a user runs it for speed: its summary line gives the frame rate, and
# time -v the peak resident memory. Then the same pass in the window, which shows the page at
# each display refresh, on an X server without a screen; the server is a process of its own,
# like a display server, and is not pinned. A pass lasts a fraction of a second after about
# 11 s of title pictures, so one run is noisy: five of each, interleaved, and their medians.
# The window's share is the median of each window run over the headless run just before it,
# which shares its moment of the machine's load.
timer=()
if [ -x /usr/bin/time ]; then
    timer=(/usr/bin/time -v)
fi
runs=5
window=""
# A video driver that does not exist tells a build without a window from one with, and opens
# nothing.
probe=$(SDL_VIDEODRIVER=nosuch "$build/starwake" --stop-after 0 -once --no-sound 2>&1 </dev/null ||
        true)
if [[ "$probe" == *"built without a window"* ]]; then
    window="skipped: $build/starwake is built without a window"
elif ! command -v Xvfb >/dev/null; then
    window="skipped: no Xvfb to run it on (apt-get install xvfb)"
else
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" \
        >"$work/xvfb.log" 2>&1 &
    xvfb=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    if [ ! -s "$work/display" ]; then
        window="skipped: Xvfb did not start: $(tail -n 1 "$work/xvfb.log")"
    fi
fi
for run in $(seq "$runs"); do
    if [ "$run" = 1 ]; then
        "${timer[@]}" "${pin[@]}" "$build/starwake" --headless --no-sound --fps 0 -once \
            >"$work/pass.out" 2>"$work/pass.err"
        cp "$work/pass.err" "$work/headless-1.err"
    else
        "${pin[@]}" "$build/starwake" --headless --no-sound --fps 0 -once \
            >/dev/null 2>"$work/headless-$run.err"
    fi
    if [ -z "$window" ]; then
        env -u WAYLAND_DISPLAY DISPLAY=":$(head -n 1 "$work/display")" SDL_VIDEODRIVER=x11 \
            SDL_AUDIODRIVER=dummy "${pin[@]}" "$build/starwake" --fps 0 -once --no-sound \
            >/dev/null 2>"$work/window-$run.err" </dev/null || true
    fi
done
echo "$window" >"$work/window-skipped"

# The video recorder, as a user runs it: `--record-video demo.mp4 -once` with the real ffmpeg,
# beside the same ffmpeg alone encoding the same frames with the same arguments (from a file the
# page cache holds), and the recorder's own cost: the same run with a stand-in encoder that
# reads and discards its input. The encoders use every core, so none of this is pinned; five
# of each, interleaved, and their medians. The ratio is the median of each recording over the
# ffmpeg run just before it, which shares its moment of the machine's load; the processor time
# of both (every process of the run) does not depend on that load.
record_runs=5
record=""
if ! command -v ffmpeg >/dev/null; then
    record="skipped: no ffmpeg (apt-get install ffmpeg)"
else
    # A stand-in for ffmpeg: the picture encoder's input is discarded, or with KEEP_FRAMES kept
    # with its arguments; the sound is discarded; the muxer makes an empty output.
    mkdir -p "$work/stand-in"
    cat >"$work/stand-in/ffmpeg" <<'STANDIN'
#!/bin/bash
for argument; do last="$argument"; done
case " $* " in
  *" pal8 "*)
    if [ -n "${KEEP_FRAMES:-}" ]; then
        printf '%s\n' "$@" >"$KEEP_FRAMES.arguments"
        exec cat >"$KEEP_FRAMES"
    fi
    exec cat >/dev/null ;;
  *" s16le "*) exec cat >/dev/null ;;
  *) : >"$last" ;;
esac
STANDIN
    chmod +x "$work/stand-in/ffmpeg"
    standIn=("env" "PATH=$work/stand-in:$PATH")
    starwake=$(realpath "$build/starwake")
    (cd "$work" && "${standIn[@]}" KEEP_FRAMES="$work/frames.pal8" "$starwake" \
        --record-video kept.mp4 -once >/dev/null 2>"$work/kept.err")
    mapfile -t encoder <"$work/frames.pal8.arguments"
    # The same arguments, but the output goes beside the frames.
    encoder[${#encoder[@]}-1]="$work/alone.mp4"
    TIMEFORMAT="%R %U %S"
    for run in $(seq "$record_runs"); do
        { time ffmpeg "${encoder[@]}" <"$work/frames.pal8" >/dev/null 2>"$work/alone.err"; } \
            2>>"$work/alone.seconds"
        { time (cd "$work" && "$starwake" --record-video demo.mp4 -once \
            >/dev/null 2>"$work/record.err"); } 2>>"$work/record.seconds"
        { time (cd "$work" && "${standIn[@]}" "$starwake" --record-video discard.mp4 -once \
            >/dev/null 2>"$work/discard.err"); } 2>>"$work/discard.seconds"
    done
    echo "$(( $(stat -c %s "$work/frames.pal8") / 77824 ))" >"$work/record.frames"
fi
echo "$record" >"$work/record-skipped"

# A GIF clip beside the capture of the same frames as PNG files: both are written by the
# program itself, on one core, so both are pinned; five of each, interleaved, and their medians.
# The clip is the pass's first 2400 frames. Then, once each, the same clip in the other formats
# for their sizes.
clip=(--no-sound --from 1 --stop-after 2400)
TIMEFORMAT="%R %U %S"
for run in $(seq "$runs"); do
    rm -rf "$work/clip-capture"
    { time "${pin[@]}" "$build/starwake" --headless "${clip[@]}" --capture "$work/clip-capture" \
        >/dev/null 2>"$work/capture.err"; } 2>>"$work/capture.seconds"
    { time "${pin[@]}" "$build/starwake" --record-video "$work/clip.gif" "${clip[@]}" \
        >/dev/null 2>"$work/clip.err"; } 2>>"$work/clip.seconds"
done
sed -n 's/.*recording .*: frame \([0-9]*\) of.*/\1/p' "$work/clip.err" | tail -n 1 \
    >"$work/clip.frames"
du -sb "$work/clip-capture" | cut -f 1 >"$work/clip-capture.bytes"
"$build/starwake" --record-video "$work/clip.apng" "${clip[@]}" >/dev/null 2>&1
if command -v ffmpeg >/dev/null; then
    "$build/starwake" --record-video "$work/clip.mp4" "${clip[@]}" >/dev/null 2>&1
    "$build/starwake" --record-video "$work/clip.mkv" --lossless "${clip[@]}" >/dev/null 2>&1
fi

# The page, with a pass with sound on the virtual clock natively for the page's same figure.
if [ -n "$site" ]; then
    for run in $(seq "$runs"); do
        start=$(date +%s%N)
        "${pin[@]}" "$build/starwake" --headless -once >/dev/null 2>&1
        echo $(( ($(date +%s%N) - start) / 1000000 )) >>"$work/native-sound-ms"
    done
    # The page's thread on the first core, the browser's other processes on the second.
    "${pair[@]}" node bench/web.mjs "$site" "$runs" 60 "$build/starwake" 0 >"$work/web.json"
    tests/web/page-size.sh "$site" >"$work/web-size"
fi

python3 - "$work" "$runs" <<'EOF'
import json, os, re, statistics, sys
work = sys.argv[1]
runs = int(sys.argv[2])

def medians(name):
    with open(f"{work}/{name}.json") as f:
        runs = json.load(f)["benchmarks"]
    return {r["run_name"]: r for r in runs if r.get("aggregate_name") == "median"}

def microseconds(run):
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[run["time_unit"]]
    return run["real_time"] * scale

render = medians("render")
mixer = medians("mixer")
for line in open(f"{work}/render.log"):
    print(line.rstrip())

floor = microseconds(render["floor"])
print(f"\n{'figure (medians of 5, one core)':44} {'time':>12} {'x floor':>9}")
order = ["floor", "clearFrame", "renderScene/", "fillTriangles/", "drawPlanet/"]
def rank(name):
    return next((i for i, prefix in enumerate(order) if name.startswith(prefix)), len(order))
for name, run in sorted(render.items(), key=lambda item: (rank(item[0]), item[0])):
    if name.startswith("passFrames"):
        continue
    us = microseconds(run)
    # A figure for a whole pass is shown per frame, beside the frame's floor.
    if run.get("frames"):
        us /= run["frames"]
        name += ", per frame"
    print(f"{name:44} {us:9.2f} us {us / floor:9.2f}")

passes = [run for name, run in render.items() if name.startswith("passFrames")]
if passes:
    p = passes[0]
    print(f"{'pass, average frame (step+clear+render)':44} {p['average_us']:9.2f} us "
          f"{p['average_ratio']:9.2f}   (target <= 12)")
    print(f"{'pass, slowest frame, step ' + str(int(p['slowest_step'])):44} "
          f"{p['slowest_us']:9.2f} us {p['slowest_ratio']:9.2f}   (target <= 40)")
    print(f"{'  (floor timed between those passes)':44} {p['floor_us']:9.2f} us")

for name, run in sorted(mixer.items()):
    rate = run.get("audio_s_per_cpu_s")
    if rate is not None:
        print(f"{'mixer ' + name + ', x real time':44} {rate:12.0f}   (target >= 500)")

seek = json.load(open(f"{work}/seek.json"))["benchmarks"][0]
print(f"{'seek in a pass, worst of ' + str(int(seek['seeks'])):44} {seek['worst_ms']:9.2f} ms   "
      f"(target <= 20; frame {int(seek['worst_frame'])}, which a straight run reaches in "
      f"{seek['straight_to_worst_ms']:.0f} ms)")
print(f"{'  median seek':44} {seek['median_ms']:9.2f} ms   (a straight pass "
      f"{seek['straight_pass_ms']:.0f} ms)")
print(f"{'  snapshots of a pass':44} {seek['snapshots_mib']:9.1f} MiB  (target <= 32; "
      f"{int(seek['snapshots'])} of {seek['snapshot_kb']:.0f} KiB)")

def summaries(kind):
    """The (frames, fps) of each run's summary line; None, after its stderr, if one has none."""
    found = []
    for run in range(1, runs + 1):
        text = open(f"{work}/{kind}-{run}.err").read()
        match = re.search(r"frames=(\d+) ticks=(\d+) fps=([\d.]+)", text)
        if not match:
            print(f"starwake ({kind}, run {run}): no summary line; stderr was:\n" + text)
            return None
        found.append((int(match[1]), float(match[3])))
    return found

def spread(found):
    rates = [fps for _, fps in found]
    return f"{min(rates):.0f} to {max(rates):.0f}"

headless = summaries("headless")
headless_fps = None
if headless:
    headless_fps = statistics.median(fps for _, fps in headless)
    us = 1e6 / headless_fps if headless_fps > 0 else float("inf")
    print(f"{'starwake --headless --no-sound --fps 0 -once':44} {headless_fps:9.0f} fps "
          f"(median of {runs} runs of {headless[0][0]} frames, {spread(headless)})")
    print(f"{'  its average frame':44} {us:9.2f} us {us / floor:9.2f}")
rss = re.search(r"Maximum resident set size \(kbytes\): (\d+)", open(f"{work}/pass.err").read())
if rss:
    print(f"{'  peak resident memory':44} {int(rss[1]) / 1024:9.1f} MiB   (target <= 16)")

def times(name):
    """(wall, processor) seconds of each run."""
    return [(float(real), float(user) + float(system))
            for real, user, system in (line.split() for line in open(f"{work}/{name}.seconds"))]

def seconds(name):
    return statistics.median(wall for wall, _ in times(name))

skipped = open(f"{work}/record-skipped").read().strip()
if skipped:
    print(f"{'starwake --record-video demo.mp4 -once':44} {skipped}")
else:
    frames = open(f"{work}/record.frames").read().strip()
    own = seconds("discard")
    alone = seconds("alone")
    whole = seconds("record")
    ratios = [r / a for (r, _), (a, _) in zip(times("record"), times("alone"))]
    alone_cpu = statistics.median(cpu for _, cpu in times("alone"))
    whole_cpu = statistics.median(cpu for _, cpu in times("record"))
    print(f"{'recorder, stand-in encoder that discards':44} {own:9.2f} s    (target <= 3 s; "
          f"{frames} frames)")
    print(f"{'ffmpeg alone, the same frames and arguments':44} {alone:9.2f} s")
    print(f"{'starwake --record-video demo.mp4 -once':44} {whole:9.2f} s")
    print(f"{'  recording over ffmpeg alone':44} {statistics.median(ratios):9.2f} x    "
          f"(target <= 1.2; runs {min(ratios):.2f} to {max(ratios):.2f})")
    print(f"{'  processor time of the recording':44} {whole_cpu:9.1f} s    "
          f"({whole_cpu / alone_cpu:.2f} x ffmpeg alone's {alone_cpu:.1f} s)")

capture = seconds("capture")
clip = seconds("clip")
clip_ratios = [g / c for (g, _), (c, _) in zip(times("clip"), times("capture"))]
clip_frames = open(f"{work}/clip.frames").read().strip()
print(f"{'--capture of 2400 frames as PNG files':44} {capture:9.2f} s")
print(f"{'--record-video clip.gif, the same frames':44} {clip:9.2f} s    ({clip_frames} frames)")
print(f"{'  the GIF over the capture':44} {statistics.median(clip_ratios):9.2f} x    "
      f"(target <= 3; runs {min(clip_ratios):.2f} to {max(clip_ratios):.2f})")
sizes = [("clip.gif", "the GIF"), ("clip.apng", "the animated PNG"),
         ("clip.mkv", "the .mkv --lossless"), ("clip.mp4", "the .mp4, 1280x960")]
for name, what in sizes:
    if os.path.exists(f"{work}/{name}"):
        print(f"{'  ' + what:44} {os.path.getsize(f'{work}/{name}') / 1e6:9.1f} MB")
capture_bytes = int(open(f"{work}/clip-capture.bytes").read())
print(f"{'  the captured PNG files':44} {capture_bytes / 1e6:9.1f} MB")

skipped = open(f"{work}/window-skipped").read().strip()
if skipped:
    print(f"{'starwake --fps 0 -once in a window':44} {skipped}")
else:
    window = summaries("window")
    if window:
        window_fps = statistics.median(fps for _, fps in window)
        print(f"{'starwake --fps 0 -once --no-sound, Xvfb':44} {window_fps:9.0f} fps "
              f"(median of {runs} runs of {window[0][0]} frames, {spread(window)})")
        if headless:
            shares = [100 * w / h for (_, w), (_, h) in zip(window, headless) if h > 0]
            print(f"{'  window over headless':44} {statistics.median(shares):9.1f} %    "
                  f"(target >= 90%; runs {min(shares):.0f} to {max(shares):.0f} %)")

if os.path.exists(f"{work}/web.json"):
    web = json.load(open(f"{work}/web.json"))
    low, high = web["unpacedSpread"]
    print(f"{'page ?headless&no-sound&fps=0&once':44} {web['unpacedFps']:9.0f} fps "
          f"(median of {runs} runs, {low:.0f} to {high:.0f})")
    low, high = web["shareSpread"]
    print(f"{'  page over native, each after its native run':44} {100 * web['share']:9.1f} %    "
          f"(target >= 33%; native {web['nativeFps']:.0f} fps; runs {100 * low:.0f} to "
          f"{100 * high:.0f} %)")
    native_ms = statistics.median(int(line) for line in open(f"{work}/native-sound-ms"))
    print(f"{'page ?headless&once, one pass with sound':44} {web['virtualPassMs']:9.0f} ms  "
          f"(page load included; native --headless -once {native_ms} ms)")
    size = open(f"{work}/web-size").read().strip().splitlines()[-1]
    total = int(re.search(r"(\d+) gzip-compressed", size)[1])
    print(f"{'page files, gzip-compressed':44} {total / 1e6:9.2f} MB    (target <= 1.5 MB)")
    pacing = web["pacing"]
    behind = 100 * (pacing["due"] - pacing["shown"]) / max(pacing["due"], 1)
    print(f"{'page, normal run, frames over ' + str(web['pacingSeconds']) + ' s':44} "
          f"{pacing['shown']:9d} of {pacing['due']} due, {behind:.2f} % behind (target <= 1%)")
    print(f"{'  its sound: frames played, frames dry':44} {pacing['audioPlayed']:9d}, "
          f"{pacing['audioDry']} ({1000 * pacing['audioDry'] / 44100:.1f} ms of gaps; lead at "
          f"the end {pacing['audioLead']} frames)")
EOF
