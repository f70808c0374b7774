#!/usr/bin/env bash
# Sets up what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
jobs=$(nproc)

echo "== build and unit tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBRINDLEWICK_TESTS=ON > /dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --no-tests=error --output-on-failure -j "$jobs"

echo "== the benchmarks start and finish (a short run; scripts/bench.sh gives the figures)"
build/bench/render_throughput --seconds 1 --reps 1 build/brindlewick.xm > /dev/null
build/bench/mixer_bench --benchmark_min_time=0.01 > /dev/null

echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLEWICK_SANITIZE=ON -DBRINDLEWICK_BENCH=OFF > /dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --no-tests=error --output-on-failure -j "$jobs"

echo "== the playback threads under ThreadSanitizer"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLEWICK_TSAN=ON -DBRINDLEWICK_BENCH=OFF > /dev/null
cmake --build build-tsan -j "$jobs" --target playback_test hardening_test brindlewick stall_mixer
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/e2e/tsan.supp"
build-tsan/tests/playback_test --gtest_brief=1
build-tsan/tests/hardening_test --gtest_brief=1 --gtest_filter='HardeningLifecycle.*'
# The real player into the end-to-end test's private null sink: its mixer, device and
# sound-server threads for a few seconds, then with the mixer thread stopped for longer
# than the ring lasts (the device waits for it, and the song goes on where it stopped).
python3 tests/e2e/player_e2e.py --player build-tsan/src/brindlewick --only plays,stalled --play-seconds 5 \
  --xmrender build/tools/xmrender --song build-tsan/brindlewick.xm --stall-preload build-tsan/tests/libstall_mixer.so

echo "== fuzzing the loader and the renderer for ${FUZZ_SECONDS:=120} s"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DBRINDLEWICK_FUZZ=ON > /dev/null
cmake --build build-fuzz -j "$jobs" --target xm_fuzz fuzz_seeds
seed_dirs=(build-fuzz/tests/fuzz/seeds)
for d in ../shared/corpus/malformed ../shared/corpus/tracker-cases; do
  if [ -d "$d" ]; then seed_dirs+=("$d"); fi
done
mkdir -p build-fuzz/corpus build-fuzz/crashes
if ! build-fuzz/tests/fuzz/xm_fuzz -max_total_time="$FUZZ_SECONDS" -timeout=25 -rss_limit_mb=2048 \
    -dict=tests/fuzz/xm.dict -artifact_prefix=build-fuzz/crashes/ -print_final_stats=1 \
    build-fuzz/corpus "${seed_dirs[@]}" > build-fuzz/fuzz.log 2>&1; then
  tail -n 60 build-fuzz/fuzz.log
  echo "fuzzing found a fault; the input is in build-fuzz/crashes/"
  exit 1
fi
grep -E "^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::peak_rss_mb)" build-fuzz/fuzz.log || tail -n 3 build-fuzz/fuzz.log

if command -v i686-w64-mingw32-g++ > /dev/null; then
  echo "== the 32-bit Windows build (mingw-w64 i686), its make-up and size, and its checks under Wine"
  tests/wine/windows_stage.sh build build-windows
fi

echo "== all tests passed"
