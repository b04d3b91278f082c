#!/usr/bin/env bash
# Runs the benchmarks of a built tree and a whole headless pass, and prints every figure beside
# its ratio to the floor (clearing a page's scene area and the depth buffer) measured in the
# same run. Usage: bench/run.sh BUILD_DIR. Builds nothing: `make bench` has built BUILD_DIR.
set -euo pipefail

build=${1:?usage: bench/run.sh BUILD_DIR}
for program in bench/bench_render bench/bench_mixer starwake; do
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
if command -v taskset >/dev/null; then
    pin=(taskset -c 0)
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Repetitions interleaved at random, so that a burst of load on the machine spreads over all
# the figures instead of spoiling one; medians are reported.
common=(--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
        --benchmark_report_aggregates_only=true --benchmark_format=json)
"${pin[@]}" "$build/bench/bench_render" "${common[@]}" --benchmark_min_time=0.05 \
    >"$work/render.json" 2>"$work/render.log"
"${pin[@]}" "$build/bench/bench_mixer" "${common[@]}" --benchmark_min_time=0.2 \
    >"$work/mixer.json" 2>"$work/mixer.log"

# The whole program, as a user runs it for speed: its summary line gives the frame rate, and
# time -v the peak resident memory.
timer=()
if [ -x /usr/bin/time ]; then
    timer=(/usr/bin/time -v)
fi
"${timer[@]}" "${pin[@]}" "$build/starwake" --headless --no-sound --fps 0 -once \
    >"$work/pass.out" 2>"$work/pass.err"

python3 - "$work" <<'EOF'
import json, re, sys
work = sys.argv[1]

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

summary = open(f"{work}/pass.err").read()
match = re.search(r"frames=(\d+) ticks=(\d+) fps=([\d.]+)", summary)
if match:
    frames, ticks, fps = int(match[1]), int(match[2]), float(match[3])
    us = 1e6 / fps if fps > 0 else float("inf")
    print(f"{'starwake --headless --no-sound --fps 0 -once':44} {fps:9.0f} fps "
          f"({frames} frames in {ticks} BIOS ticks)")
    print(f"{'  its average frame':44} {us:9.2f} us {us / floor:9.2f}")
else:
    print("starwake: no summary line; stderr was:\n" + summary)
rss = re.search(r"Maximum resident set size \(kbytes\): (\d+)", summary)
if rss:
    print(f"{'  peak resident memory':44} {int(rss[1]) / 1024:9.1f} MiB   (target <= 16)")
EOF
