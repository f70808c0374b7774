#!/usr/bin/env bash
# Sets up what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
# Each stage's heading says how long the run has taken so far (minutes:seconds).
SECONDS=0
stage() { printf '== %s [%d:%02d]\n' "$*" $((SECONDS / 60)) $((SECONDS % 60)); }
stage "what the first stages need, installed where missing (the rest installs meanwhile, its log in deps-late.log)"
scripts/deps.sh test-early
# The fuzzing, the web and the Windows stages need the rest (clang, lld, Chromium, Node.js,
# mingw-w64, Wine): it installs while the first stages build and run.
scripts/deps.sh test-late > deps-late.log 2>&1 &
late_deps=$!
jobs=$(nproc)

# The tests that read the shared test songs (../shared/corpus) fail rather than skip
# when the songs are missing from a checkout that has the shared folder beside it.
if [ -d ../shared ]; then
  export BRINDLEWICK_REQUIRE_CORPUS=1
else
  echo "note: ../shared is not beside this checkout: the tests on its corpus songs are skipped"
fi

stage "build and unit tests"
# ON: every test and benchmark, or a configure error naming the package that is missing.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBRINDLEWICK_TESTS=ON -DBRINDLEWICK_BENCH=ON > /dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --no-tests=error --output-on-failure -j "$jobs"

stage "the library installed, and the examples built against it as an outside project would"
scripts/examples.sh build

stage "the README's tool commands, as written, after play.sh on a machine without the test packages"
tests/readme_commands.sh

stage "the benchmarks start and finish (a short run; scripts/bench.sh gives the figures)"
build/bench/render_throughput --seconds 1 --reps 1 build/brindlewick.xm > /dev/null
build/bench/whole_process --xmrender build/tools/xmrender --seconds 1 --reps 1 build/brindlewick.xm > /dev/null
build/bench/mixer_bench --benchmark_min_time=0.01 > /dev/null

stage "unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLEWICK_SANITIZE=ON -DBRINDLEWICK_TESTS=ON \
  -DBRINDLEWICK_BENCH=OFF > /dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --no-tests=error --output-on-failure -j "$jobs"

stage "the playback threads under ThreadSanitizer"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLEWICK_TSAN=ON -DBRINDLEWICK_TESTS=ON \
  -DBRINDLEWICK_BENCH=OFF > /dev/null
cmake --build build-tsan -j "$jobs" --target playback_test hardening_test library_test brindlewick stall_mixer
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/e2e/tsan.supp"
build-tsan/tests/playback_test --gtest_brief=1
build-tsan/tests/hardening_test --gtest_brief=1 --gtest_filter='HardeningLifecycle.*'
build-tsan/tests/library_test --gtest_brief=1
# The real player into the end-to-end test's private null sink: its mixer, device and
# sound-server threads for a few seconds, then with the mixer thread stopped for longer
# than the ring lasts (the device waits for it, and the song goes on where it stopped).
python3 tests/e2e/player_e2e.py --player build-tsan/src/brindlewick --only plays,stalled --play-seconds 5 \
  --xmrender build/tools/xmrender --song build-tsan/brindlewick.xm --stall-preload build-tsan/tests/libstall_mixer.so

# Three quarters of the time go to the loader and the renderer (a few seconds of sound
# per input), shared equally by compact rules (xm_fuzz) and tracker rules
# (xm_fuzz_tracker); a quarter to the sequencer alone (up to hours of song time per
# input, no mixing).
: "${FUZZ_SECONDS:=120}"
sequencer_seconds=$((FUZZ_SECONDS / 4))
tracker_seconds=$(((FUZZ_SECONDS - sequencer_seconds) / 2))
render_seconds=$((FUZZ_SECONDS - sequencer_seconds - tracker_seconds))
stage "the rest of what the tests need, installed"
if ! wait "$late_deps"; then
  cat deps-late.log
  echo "installing the rest of what the tests need failed"
  exit 1
fi
stage "fuzzing the loader and the renderer for ${render_seconds} s (compact rules) and ${tracker_seconds} s" \
  "(tracker rules), the long sequencer run for ${sequencer_seconds} s"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DBRINDLEWICK_FUZZ=ON > /dev/null
cmake --build build-fuzz -j "$jobs" --target xm_fuzz xm_fuzz_tracker xm_fuzz_sequencer fuzz_seeds
seed_dirs=(build-fuzz/tests/fuzz/seeds)
for d in ../shared/corpus/malformed ../shared/corpus/tracker-cases; do
  if [ -d "$d" ]; then seed_dirs+=("$d"); fi
done
mkdir -p build-fuzz/crashes
# fuzz <target> <seconds>: its own corpus and log in build-fuzz, faults in build-fuzz/crashes.
fuzz() {
  mkdir -p "build-fuzz/corpus-$1"
  if ! "build-fuzz/tests/fuzz/$1" -max_total_time="$2" -timeout=25 -rss_limit_mb=2048 \
      -dict=tests/fuzz/xm.dict -artifact_prefix=build-fuzz/crashes/ -print_final_stats=1 \
      "build-fuzz/corpus-$1" "${seed_dirs[@]}" > "build-fuzz/$1.log" 2>&1; then
    tail -n 60 "build-fuzz/$1.log"
    echo "fuzzing ($1) found a fault; the input is in build-fuzz/crashes/"
    exit 1
  fi
  grep -E "^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::peak_rss_mb)" "build-fuzz/$1.log" ||
    tail -n 3 "build-fuzz/$1.log"
}
# The fuzzing keeps one core busy for its time: the web stage (which waits mostly on the
# browser playing in real time) and the Windows stage run beside it, each with its log.
stage "the web build (in the background, its log in build-web/stage.log): the module against xmrender, the page in Chromium"
mkdir -p build-web
tests/web/web_stage.sh build > build-web/stage.log 2>&1 &
web_stage=$!
windows_stage=""
if command -v i686-w64-mingw32-g++ > /dev/null; then
  stage "the 32-bit Windows build (mingw-w64 i686), its make-up and size, and its checks under Wine" \
    "(in the background, its log in build-windows/stage.log)"
  mkdir -p build-windows
  tests/wine/windows_stage.sh build build-windows > build-windows/stage.log 2>&1 &
  windows_stage=$!
fi
fuzz xm_fuzz "$render_seconds"
fuzz xm_fuzz_tracker "$tracker_seconds"
# The long run's corpus starts afresh each time: libFuzzer replays a whole corpus before
# its time limit counts, and here an input costs up to a tenth of a second.
rm -rf build-fuzz/corpus-xm_fuzz_sequencer
fuzz xm_fuzz_sequencer "$sequencer_seconds"

stage "the web stage"
if ! wait "$web_stage"; then
  cat build-web/stage.log
  echo "the web stage failed"
  exit 1
fi
tail -n 3 build-web/stage.log
if [ -n "$windows_stage" ]; then
  stage "the Windows stage"
  status=0
  wait "$windows_stage" || status=$?
  cat build-windows/stage.log
  if [ "$status" != 0 ]; then
    echo "the Windows stage failed"
    exit 1
  fi
fi

stage "all tests passed"
