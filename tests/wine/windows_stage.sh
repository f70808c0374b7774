#!/usr/bin/env bash
# The Windows stage of scripts/test.sh: cross-builds the player and xmrender for 32-bit
# Windows, checks the program's make-up, measures its size, and runs the checks under
# Wine (tests/wine/wine_tests.py) when Wine can run 32-bit programs on this machine.
#
# Usage: tests/wine/windows_stage.sh NATIVE_BUILD WINDOWS_BUILD
#   NATIVE_BUILD   a finished native build (tools/songgen, tools/xmcheck, tools/xmrender,
#                  tests/wine/wine_songs and the generated brindlewick.xm)
#   WINDOWS_BUILD  the folder for the cross builds (created)
# Environment: BRINDLEWICK_REQUIRE_WINE=1 turns "Wine cannot run here" into a failure.
set -euo pipefail
cd "$(dirname "$0")/../.."
native=$(realpath "$1")
windows=$(realpath -m "$2")
jobs=$(nproc)
toolchain=cmake/mingw-i686.cmake
test_limit_ms=6000
# The size target of the compact player without its song (14 KB), printed beside the figure.
compact_target_bytes=14336

mkdir -p "$windows"
songs="$windows/songs"
mkdir -p "$songs"
"$native/tests/wine/wine_songs" "$songs"

cross() {  # cross BUILD_DIR TARGET... -- CMAKE_ARGS...
  local dir=$1; shift
  local targets=()
  while [ "$1" != -- ]; do targets+=(--target "$1"); shift; done
  shift
  cmake -S . -B "$dir" --toolchain "$toolchain" -DCMAKE_BUILD_TYPE=MinSizeRel \
    -DBRINDLEWICK_HOST_TOOLS="$native/tools" "$@" > /dev/null
  cmake --build "$dir" -j "$jobs" "${targets[@]}"
}

echo "-- the shipping build: brindlewick.exe and xmrender.exe"
cross "$windows/ship" brindlewick xmrender --
echo "-- the player with only a minimal song, for its own size"
cross "$windows/nosong" brindlewick -- -DBRINDLEWICK_SONG="$songs/minimal.xm"
echo "-- the player with tracker playback fixed at build time, with its song and without"
cross "$windows/tracker" brindlewick -- -DBRINDLEWICK_PLAYBACK=tracker
cross "$windows/tracker-nosong" brindlewick -- -DBRINDLEWICK_PLAYBACK=tracker -DBRINDLEWICK_SONG="$songs/minimal.xm"
echo "-- the player with a ${test_limit_ms} ms time limit, for the run under Wine"
cross "$windows/short" brindlewick -- -DBRINDLEWICK_TIME_LIMIT_MS=$test_limit_ms
echo "-- xmrender.exe with its engine compiled as the player's, for the renders under Wine"
cross "$windows/player-codegen" xmrender -- -DBRINDLEWICK_TOOLS_AS_PLAYER=ON

python3 tests/wine/check_exe.py "$windows/ship/src/brindlewick.exe"
echo "-- sizes, compact playback (the shipping build)"
python3 tests/wine/check_exe.py --sizes "$windows/ship/src/brindlewick.exe" \
  "$windows/nosong/src/brindlewick.exe" "$songs/minimal.xm" $compact_target_bytes
echo "-- sizes, tracker playback"
python3 tests/wine/check_exe.py "$windows/tracker/src/brindlewick.exe"
python3 tests/wine/check_exe.py --sizes "$windows/tracker/src/brindlewick.exe" \
  "$windows/tracker-nosong/src/brindlewick.exe" "$songs/minimal.xm"

python3 tests/wine/wine_tests.py --native "$native" --windows "$windows" --songs "$songs" \
  --player "$windows/short/src/brindlewick.exe" --limit-ms $test_limit_ms \
  --player-xmrender "$windows/player-codegen/tools/xmrender.exe"
