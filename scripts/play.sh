#!/usr/bin/env bash
# Sets up what is missing, builds the player and the tools (xmrender, xmcheck) in build/,
# and plays the song (Escape ends it).
# Usage: scripts/play.sh [--build-only]   (--build-only: set up and build, do not play)
set -euo pipefail
cd "$(dirname "$0")/.."
play=1
case "${1:-}" in
  "") ;;
  --build-only) play=0 ;;
  *) echo "usage: scripts/play.sh [--build-only]" >&2; exit 2 ;;
esac
scripts/deps.sh play
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBRINDLEWICK_TESTS=OFF -DBRINDLEWICK_BENCH=OFF > /dev/null
cmake --build build --target brindlewick xmrender xmcheck -j "$(nproc)"
if [ "$play" = 1 ]; then
  exec build/src/brindlewick
fi
