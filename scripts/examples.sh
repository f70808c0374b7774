#!/usr/bin/env bash
# The engine as a library, used from outside: installs a built tree into a temporary
# prefix and checks what is installed; builds examples/ against it with find_package and
# with pkg-config and plain cc, and from the source tree with add_subdirectory; compiles
# the example of docs/api.md; and compares their renders with xmrender's and with each
# other's, byte for byte. Then play_position plays a second: its PCM and the rows it
# shows. The installed library makes only the public calls (bw_*) global: a program that
# defines every other name of the engine links with it and renders the same bytes. The
# examples built from the source tree see the public header alone.
#
#     scripts/examples.sh BUILD_DIR
#
# BUILD_DIR is a finished build of this tree (its player, xmrender and brindlewick.xm).
# XMRENDER=path names another xmrender to compare with. Reads no standard input.
set -euo pipefail
if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: scripts/examples.sh BUILD_DIR" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
song=$build/brindlewick.xm
xmrender=${XMRENDER:-$build/tools/xmrender}
seconds=5
jobs=$(nproc)
for need in "$song" "$xmrender"; do
  if [ ! -f "$need" ]; then
    echo "examples: $need is missing: build the whole tree first (cmake --build $1)" >&2
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/brindlewick-examples.XXXXXX")
finish() {
  if [ $? -eq 0 ]; then rm -rf "$work"; else echo "examples: failed; its files are in $work" >&2; fi
}
trap finish EXIT
prefix=$work/prefix
exec < /dev/null

# run LOG COMMAND...: runs a command with its output in $work/LOG.log, shown if it fails.
run() {
  local log=$work/$1.log
  shift
  if ! "$@" > "$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "examples: failed: $*" >&2
    return 1
  fi
}
fail() {
  echo "examples: $*" >&2
  exit 1
}
# same FILE1 FILE2 WHAT: the two files hold the same bytes.
same() {
  cmp -s "$1" "$2" || fail "$3: $1 and $2 differ ($(cmp "$1" "$2" 2>&1 | head -n 1))"
  echo "ok: $3"
}

echo "== install into a temporary prefix"
run install cmake --install "$build" --prefix "$prefix"
libdir=$(cd "$prefix" && dirname "$(find . -name libbrindlewick.a | head -n 1)")
libdir=${libdir#./}
[ "$libdir" != "." ] || fail "no libbrindlewick.a installed"
# What is installed, and nothing else (the tools stay in the build tree); the package's
# per-configuration file is named after the build type.
installed=$(cd "$prefix" && find . -type f | sed -e 's|^\./||' -e "s|^$libdir/|LIBDIR/|" \
  -e 's|brindlewickTargets-[a-z]*\.cmake$|brindlewickTargets-CONFIG.cmake|' | sort)
expected="bin/brindlewick
include/brindlewick.h
LIBDIR/cmake/brindlewick/brindlewickConfig.cmake
LIBDIR/cmake/brindlewick/brindlewickConfigVersion.cmake
LIBDIR/cmake/brindlewick/brindlewickTargets-CONFIG.cmake
LIBDIR/cmake/brindlewick/brindlewickTargets.cmake
LIBDIR/libbrindlewick.a
LIBDIR/pkgconfig/brindlewick.pc"
[ "$installed" = "$(sort <<< "$expected")" ] ||
  fail "installed files differ from the expected ones (< expected, > installed):
$(diff <(sort <<< "$expected") <(echo "$installed"))"
echo "ok: installed the header, the library, its package files and the player"

echo "== the examples with find_package"
cmake_build=$work/with-find-package
run configure-find-package cmake -S "$root/examples" -B "$cmake_build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="-Wall -Wextra -Werror"
found=$(sed -n 's/^brindlewick_DIR:PATH=//p' "$cmake_build/CMakeCache.txt")
[ "$found" = "$prefix/$libdir/cmake/brindlewick" ] || fail "find_package found $found, not the temporary prefix"
run build-find-package cmake --build "$cmake_build" -j "$jobs"
echo "ok: built against $found"

echo "== the examples with pkg-config and cc"
pc_build=$work/with-pkg-config
mkdir -p "$pc_build"
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
flags=$(pkg-config --cflags --libs brindlewick)
[[ "$flags" == *"-I$prefix/include"* && "$flags" == *"-L$prefix/$libdir"* ]] ||
  fail "pkg-config gives '$flags', not the temporary prefix"
for example in render_wav play_position; do
  # shellcheck disable=SC2086  # the flags are words
  run "cc-$example" cc -std=c99 -O2 -Wall -Wextra -pedantic -Werror "$root/examples/$example.c" $flags \
    -o "$pc_build/$example"
done
# The example in docs/api.md, as its text stands.
awk '/<!-- example: render_song.c -->/ { found = 1; next }
     found && /^```c$/ { inside = 1; next }
     inside && /^```$/ { exit }
     inside' "$root/docs/api.md" > "$pc_build/render_song.c"
[ -s "$pc_build/render_song.c" ] || fail "no example found in docs/api.md"
# shellcheck disable=SC2086
run cc-render_song cc -std=c99 -O2 -Wall -Wextra -pedantic -Werror "$pc_build/render_song.c" $flags \
  -o "$pc_build/render_song"
# A C++ program includes the header and links the C names.
cat > "$pc_build/from_cxx.cpp" << 'EOF'
#include <brindlewick.h>
#include <cstring>
int main() { return std::strcmp(bw_result_text(BW_OK), "no error"); }
EOF
# shellcheck disable=SC2086
run cxx-check c++ -Wall -Wextra -Werror "$pc_build/from_cxx.cpp" $flags -o "$pc_build/from_cxx"
"$pc_build/from_cxx" || fail "bw_result_text from C++ gave another text"
echo "ok: built with $flags (render_wav, play_position, docs/api.md's example, a C++ caller)"

echo "== the renders: the same bytes as xmrender's, from every build"
for mode in compact tracker; do
  run "xmrender-$mode" "$xmrender" --seconds "$seconds" --playback "$mode" "$song" "$work/xmrender-$mode.wav"
  run "render-cmake-$mode" "$cmake_build/render_wav" "$song" "$work/cmake-$mode.wav" "$seconds" "$mode"
  run "render-pc-$mode" "$pc_build/render_wav" "$song" "$work/pc-$mode.wav" "$seconds" "$mode"
  same "$work/xmrender-$mode.wav" "$work/cmake-$mode.wav" "render_wav (find_package), $mode, $seconds s = xmrender"
  same "$work/cmake-$mode.wav" "$work/pc-$mode.wav" "render_wav (pkg-config), $mode = render_wav (find_package)"
done
run render-doc "$pc_build/render_song" "$song" "$work/doc.wav" "$seconds"
same "$work/cmake-tracker.wav" "$work/doc.wav" "docs/api.md's example = render_wav, tracker"
# Another rate, where the ticks are not whole frames as at 44100 Hz.
run xmrender-48k "$xmrender" --seconds "$seconds" --playback tracker --rate 48000 "$song" "$work/xmrender-48k.wav"
run render-48k "$cmake_build/render_wav" "$song" "$work/48k.wav" "$seconds" tracker 48000
same "$work/xmrender-48k.wav" "$work/48k.wav" "render_wav, tracker, 48000 Hz = xmrender --rate 48000"

echo "== play_position for a second"
position=$work/position
"$cmake_build/play_position" "$song" --seconds 1 > "$position.pcm" 2> "$position.txt" ||
  fail "play_position exited with $? ($(tail -n 3 "$position.txt"))"
run render-1s "$cmake_build/render_wav" "$song" "$work/1s.wav" 1 tracker
tail -c +45 "$work/1s.wav" > "$work/1s.pcm"
same "$work/1s.pcm" "$position.pcm" "play_position's PCM = render_wav's second, tracker"
# One line per row: the song starts at order 0, row 0, and its first pattern runs on
# past the first second, so the rows follow one another from 0.
rows=$(sed -n 's/.* order *\([0-9]*\) *pattern *[0-9]* *row *\([0-9]*\) |.*/\1 \2/p' "$position.txt")
count=$(wc -l <<< "$rows")
awk 'BEGIN { ok = 1 } $1 != 0 || $2 != NR - 1 { ok = 0 } END { exit !(ok && NR >= 4) }' <<< "$rows" ||
  fail "play_position's rows are not order 0, rows 0, 1, 2...: $(tr '\n' ' ' <<< "$rows")"
echo "ok: play_position showed rows 0 to $((count - 1)) of order 0"

echo "== the installed library's names: the public calls alone"
archive=$prefix/$libdir/libbrindlewick.a
engine=$build/src/libengine.a  # the engine's objects as the tools and tests link them
[ -f "$engine" ] || fail "$engine is missing: build the whole tree first"
# symbols ARCHIVE: "name type" for each global symbol the archive defines.
symbols() {
  nm -g --defined-only "$1" | awk 'NF == 3 { print $3, $2 }' | sort -u
}
leaked=$(symbols "$archive" | awk '$1 !~ /^bw_/ && $2 !~ /^[wWvV]$/ { print $1 }')
[ -z "$leaked" ] || fail "libbrindlewick.a defines global names besides bw_*: $(tr '\n' ' ' <<< "$leaked")"
declared=$(sed -n 's/^[a-z].*[ *]\(bw_[a-z0-9_]*\)(.*/\1/p' "$root/include/brindlewick.h" | sort)
defined=$(symbols "$archive" | awk '{ print $1 }')
[ "$defined" = "$declared" ] || fail "libbrindlewick.a's bw_* differ from the header's (< header, > library):
$(diff <(echo "$declared") <(echo "$defined"))"
# What the engine calls outside itself (calloc, free, memset) is left to the C library.
outside() {
  comm -23 <(nm -u "$1" | awk '{ print $2 }' | sort -u) <(symbols "$1" | awk '{ print $1 }')
}
[ "$(outside "$archive")" = "$(outside "$engine")" ] ||
  fail "libbrindlewick.a's undefined names differ from the engine's: $(outside "$archive" | tr '\n' ' ')"
grep -qx calloc <<< "$(outside "$archive")" || fail "libbrindlewick.a does not leave calloc to the C library"
# A program defining every other global name of the engine's objects (C symbols of the
# same spelling, mangled or not) and rendering with the library. Its functions abort if
# the library calls them.
own=$(symbols "$engine" | awk '$1 !~ /^bw_/')
for name in _Z8SongLoad _Z4Exp2 emptySample; do
  grep -q "^$name" <<< "$own" || fail "the engine no longer defines $name: the check below lost it"
done
clash=$work/clash
{
  cat << 'END'
#include <brindlewick.h>
#include <stdio.h>
#include <stdlib.h>
static void called(const char* name) { fprintf(stderr, "the library called %s\n", name); abort(); }
END
  awk '$2 ~ /^[TtWi]$/ { printf "void own%d(void) __asm__(\"%s\");\n", NR, $1
                         printf "void own%d(void) { called(\"%s\"); }\n", NR, $1; next }
       { printf "int own%d __asm__(\"%s\") = %d;\n", NR, $1, NR }' <<< "$own"
  cat << 'END'
/* The song's first second, tracker playback at 44100 Hz, as raw PCM on standard output. */
int main(int argc, char** argv) {
  static unsigned char data[16 << 20];
  FILE* in = argc == 2 ? fopen(argv[1], "rb") : NULL;
  if (!in) return 2;
  size_t size = fread(data, 1, sizeof data, in);
  fclose(in);
  bw_song* song;
  bw_player* player;
  if (bw_song_load(data, size, &song, NULL) != BW_OK) return 1;
  if (bw_player_new(song, BW_PLAYBACK_TRACKER, 44100, &player) != BW_OK) return 1;
  int16_t frames[2 * 441];
  for (int i = 0; i < 100; i++) {
    bw_render(player, frames, 441);
    fwrite(frames, sizeof frames, 1, stdout);
  }
  bw_player_free(player);
  bw_song_free(song);
  return 0;
}
END
} > "$clash.c"
# shellcheck disable=SC2086
run cc-clash cc -std=gnu99 -O2 -Wall -Wextra -Werror "$clash.c" $flags -o "$clash"
"$clash" "$song" > "$clash.pcm" 2> "$clash.txt" ||
  fail "the program with the engine's names failed: $(head -n 3 "$clash.txt")"
same "$work/1s.pcm" "$clash.pcm" "a program defining the engine's $(wc -l <<< "$own") names = render_wav's second"
# The same program with the engine's objects as they are does not run so: the check can fail.
if cc -std=gnu99 -O2 "$clash.c" -I"$root/include" "$engine" -o "$clash-engine" > /dev/null 2>&1 &&
  ("$clash-engine" "$song") 2> /dev/null | cmp -s - "$work/1s.pcm"; then
  fail "the same program with $engine renders too: the check above proves nothing"
fi
echo "ok: libbrindlewick.a defines only the header's $(wc -l <<< "$declared") calls globally"

echo "== the examples from the source tree (add_subdirectory)"
sub_build=$work/with-add-subdirectory
run configure-add-subdirectory cmake -S "$root/examples" -B "$sub_build" -DCMAKE_BUILD_TYPE=Release \
  -DBRINDLEWICK_SOURCE_DIR="$root" -DBRINDLEWICK_TESTS=OFF -DBRINDLEWICK_BENCH=OFF \
  -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
run build-add-subdirectory cmake --build "$sub_build" -j "$jobs" --target render_wav
# The example's compile command names the public header's folder, not the engine's.
example_flags=$(grep '"command".*examples/render_wav\.c' "$sub_build/compile_commands.json")
[[ "$example_flags" == *"-I$root/include"* ]] || fail "render_wav is compiled without $root/include"
[[ "$example_flags" != *"$root/src"* ]] || fail "render_wav sees the engine's own headers: $example_flags"
run render-sub "$sub_build/render_wav" "$song" "$work/sub.wav" "$seconds" compact
same "$work/cmake-compact.wav" "$work/sub.wav" "render_wav (add_subdirectory) = render_wav (installed), compact"

echo "== the library from outside: all checks passed"
