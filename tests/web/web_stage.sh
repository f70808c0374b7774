#!/usr/bin/env bash
# The web build as the README makes it, its module under Node.js against xmrender, and
# the page in headless Chromium.
# Usage: tests/web/web_stage.sh NATIVE_BUILD   (a build with tools/xmrender and tests/wine/wine_songs)
set -euo pipefail
cd "$(dirname "$0")/../.."
native=$1

cmake --preset web > /dev/null
cmake --build --preset web
page=build-web/web
songs=build-web/test-songs
mkdir -p "$songs"
"$native/tests/wine/wine_songs" "$songs"
corpus=()
if [ -d ../shared/corpus/tracker-cases ]; then corpus=(../shared/corpus/tracker-cases/*.xm); fi

node tests/web/module_check.mjs --wasm "$page/brindlewick.wasm" --xmrender "$native/tools/xmrender" \
  --header include/brindlewick.h --seconds 30 "$page/song.xm" "$songs/random.xm" "$songs/tracker.xm" \
  --seconds 6 "$songs/effects.xm" "$songs/amiga.xm" "${corpus[@]}"

npm ci --prefix tests/web --no-audit --no-fund --loglevel=error
node tests/web/page_check.mjs --page "$page" --xmrender "$native/tools/xmrender" --song "$songs/tracker.xm"
