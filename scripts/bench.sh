#!/usr/bin/env bash
# Builds the benchmarks and runs them all, then prints the table: render throughput of our
# engine in both playback modes beside libxmp and libopenmpt, xmrender timed as a whole
# process beside the peers' in-process renders, the voice mixer alone against
# its bound, and the player's start-up time, CPU use and wake-ups beside xmp and openmpt123.
# Usage: scripts/bench.sh [--quick] [SONG.xm ...]
#   --quick: shorter runs, for a first look; each SONG is measured too, after the built-in one.
set -euo pipefail
quick=
songs=()
for arg in "$@"; do
  case $arg in
    --quick) quick=1 ;;
    -*) echo "usage: scripts/bench.sh [--quick] [SONG.xm ...]" >&2; exit 2 ;;
    *) [ -r "$arg" ] || { echo "scripts/bench.sh: cannot read $arg" >&2; exit 1; }
       songs+=("$(realpath "$arg")") ;;
  esac
done
cd "$(dirname "$0")/.."
scripts/deps.sh test
seconds=60 reps=5 play=30 rounds=3 starts=7 mintime=1 whole=120 whole_reps=9
if [ -n "$quick" ]; then seconds=20 reps=2 play=10 rounds=1 starts=3 mintime=0.2 whole=30 whole_reps=3; fi

build=${BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" -j "$(nproc)" --target render_throughput whole_process peer_corpus mixer_bench first_write_probe \
  brindlewick xmrender generated_song > /dev/null

echo "== render throughput (engine in-process, render to memory; both playback modes and the peers take turns)"
"$build/bench/render_throughput" --seconds "$seconds" --reps "$reps" "$build/brindlewick.xm" ${songs[@]+"${songs[@]}"}

echo
echo "== whole process (xmrender rendering ${whole} s to /dev/null, timed from its start to its end, beside the peers'"
echo "   renders of the same ${whole} s inside this process with their load left out)"
# A process's time swings more from run to run here than a render inside one (its pages are
# new each time): the best of more rounds.
"$build/bench/whole_process" --xmrender "$build/tools/xmrender" --seconds "$whole" --reps "$whole_reps" "$build/brindlewick.xm" \
  ${songs[@]+"${songs[@]}"}

cases=../shared/corpus/tracker-cases
if [ -d "$cases" ]; then
  echo
  echo "== tracker playback against libopenmpt on the tracker's playback cases ($cases)"
  "$build/bench/peer_corpus" "$cases"/*.xm
fi

echo
echo "== voice mixer alone (32 voices, 882-frame spans; ramping: 128-frame spans, all in a ramp)"
json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$build/bench/mixer_bench" --benchmark_min_time="$mintime" --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_format=json > "$json"
python3 - "$json" <<'PY'
import json, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    runs[b["run_name"]] = 1e9 / b["items_per_second"]
# The cases run with the widest kernel this machine has (the one whose bound ran last) and,
# as the ...Avx2 and ...Sse2 cases, with the narrower kernels: each is set against the bound
# of its kernel (BM_Bound for SSE2, BM_BoundAvx2, BM_BoundAvx512).
suffixes = {"Sse2": "SSE2", "Avx2": "AVX2", "Avx512": "AVX-512"}
bounds = {"SSE2": runs["BM_Bound"]}
widest = "SSE2"
for suffix in ("Avx2", "Avx512"):
    if "BM_Bound" + suffix in runs:
        bounds[suffixes[suffix]] = runs["BM_Bound" + suffix]
        widest = suffixes[suffix]
# A ramping case can go no faster than the running sum of its levels (BM_BoundRamp, one
# dependent addition per frame), nor than its kernel's bound.
print("%-24s %14s %10s" % ("case", "ns/voice-frame", "x bound"))
for name, ns in runs.items():
    kind = "SSE2" if name == "BM_Bound" else next(
        (k for s, k in suffixes.items() if name.endswith(s)), widest)
    bound, label = bounds[kind], kind
    if "Ramping" in name and "BM_BoundRamp" in runs and runs["BM_BoundRamp"] > bound:
        bound, label = runs["BM_BoundRamp"], kind + ", ramp"
    if name == "BM_BoundRamp":
        bound, label = ns, "ramp"
    print("%-24s %14.3f %9.2fx  (%s)" % (name[3:], ns, ns / bound, label))
print("bound: the least work per voice-frame in the mixer's precision, as a plain loop of each kernel's width;")
print("ramp: that work plus the levels' running sum, one dependent addition per frame (see bench/mixer_bench.cpp)")
PY

echo
echo "== player beside xmp and openmpt123 (the built-in song, one private PulseAudio server with a null sink)"
python3 bench/player_bench.py --player "$build/src/brindlewick" --probe "$build/bench/libfirst_write_probe.so" \
  --song "$build/brindlewick.xm" --seconds "$play" --rounds "$rounds" --starts "$starts"
