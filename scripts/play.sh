#!/usr/bin/env bash
# Sets up what is missing, builds the player and plays the song (Escape ends it).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh play
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBRINDLEWICK_TESTS=OFF > /dev/null
cmake --build build --target brindlewick -j "$(nproc)"
exec build/src/brindlewick
