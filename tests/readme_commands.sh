#!/usr/bin/env bash
# The README's tool commands, exactly as written, on a build that play.sh made on a
# machine with only what play.sh installs: a copy of the source tree (so that its
# build/ is play.sh's own), configured first with every test and benchmark package
# hidden (the configure step must pass and say what it leaves out), then built by
# `scripts/play.sh --build-only`; then every command line of the README that starts
# with build/tools/ runs in the copy's top folder and must exit 0. The songs the
# commands name (song.xm, a.xm, b.xm) are the built-in song.
# Usage: tests/readme_commands.sh [WORK_DIR]   (default: a temporary folder, removed)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-}
if [ -z "$work" ]; then
  work=$(mktemp -d /tmp/brindlewick_readme.XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi
copy=$work/tree
rm -rf "$copy"
mkdir -p "$copy"
tar -C "$source_dir" --exclude='./build*' --exclude='./.git' -cf - . | tar -C "$copy" -xf -
cd "$copy"

hidden=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=TRUE -DCMAKE_DISABLE_FIND_PACKAGE_libopenmpt=TRUE
        -DCMAKE_DISABLE_FIND_PACKAGE_libxmp=TRUE -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=TRUE)
if ! cmake -S . -B build "${hidden[@]}" > "$work/configure.log" 2>&1; then
  cat "$work/configure.log"
  echo "readme_commands: a fresh build folder does not configure without the test packages" >&2
  exit 1
fi
grep -q -- "-- Tests not built: GoogleTest not found" "$work/configure.log" || {
  cat "$work/configure.log"
  echo "readme_commands: the configure step did not say that the tests are left out" >&2
  exit 1
}
scripts/play.sh --build-only > "$work/build.log" 2>&1 || { tail -n 30 "$work/build.log"; exit 1; }
for song in song.xm a.xm b.xm; do cp build/brindlewick.xm "$song"; done

# The command lines: indented as code, with or without a "$ " prompt; forms with
# placeholders ([OPTIONS], INPUT.xm, OUTPUT.wav) are usage, not commands.
mapfile -t commands < <(sed -n -E 's/^    (\$ )?(build\/tools\/[^#]*[^# ]).*$/\2/p' README.md | grep -v -E '\[|INPUT|OUTPUT')
if [ "${#commands[@]}" -lt 3 ]; then
  echo "readme_commands: found ${#commands[@]} tool commands in the README; its code lines have changed form" >&2
  exit 1
fi
failed=0
for command in "${commands[@]}"; do
  if bash -c "$command" > "$work/command.log" 2>&1; then
    echo "ok: $command"
  else
    status=$?
    echo "FAILED (exit $status): $command"
    tail -n 5 "$work/command.log"
    failed=1
  fi
done
exit "$failed"
