#!/usr/bin/env bash
# Installs what the project needs on a Debian 12 machine, and only what is missing.
# Usage: scripts/deps.sh [play|test]   (play: enough to build and play; test: everything)
#        scripts/deps.sh test-early|test-late   (test in two parts: what the first stages of
#        the test script need, and the rest, which it installs while those stages run)
#        scripts/deps.sh backports-source  (prints the backports source it would add; changes nothing)
set -euo pipefail
want=${1:-test}
apt_dir=${BRINDLEWICK_APT_DIR:-/etc/apt}  # another folder only to try the source reading on copies
codename=$(. /etc/os-release 2> /dev/null && echo "${VERSION_CODENAME:-}" || true)
codename=${codename:-bookworm}

# The machine's active Debian sources, one line per suite of each "deb" entry:
# SUITE URI SIGNED-BY ("-" when the entry names no key file). Reads the one-line
# format (sources.list, sources.list.d/*.list) and the deb822 format (*.sources).
apt_suites() {
  local files=()
  [ -f "$apt_dir/sources.list" ] && files+=("$apt_dir/sources.list")
  for f in "$apt_dir"/sources.list.d/*.list; do [ -f "$f" ] && files+=("$f"); done
  [ ${#files[@]} -gt 0 ] && awk '
    { sub(/#.*/, "") }
    $1 != "deb" { next }
    {
      key = "-"; i = 2
      if ($2 ~ /^\[/) {  # options: [name=value ...]
        for (; i <= NF; i++) {
          field = $i; gsub(/[][]/, "", field)
          if (field ~ /^signed-by=/) { sub(/^signed-by=/, "", field); key = field }
          if ($i ~ /\]$/) { i++; break }
        }
      }
      if ($i !~ /^cdrom:/ && i + 1 <= NF) print $(i + 1), $i, key
    }' "${files[@]}"
  local stanzas=()
  for f in "$apt_dir"/sources.list.d/*.sources; do [ -f "$f" ] && stanzas+=("$f"); done
  [ ${#stanzas[@]} -gt 0 ] && awk '
    function flush(   n, s, u, k) {
      if (types ~ /(^| )deb( |$)/ && tolower(enabled) != "no" && uris != "") {
        split(uris, u, " "); n = split(suites, s, " ")
        k = (key ~ /^\//) ? key : "-"
        if (u[1] !~ /^cdrom:/) for (i = 1; i <= n; i++) print s[i], u[1], k
      }
      types = uris = suites = key = ""; enabled = "yes"
    }
    BEGIN { enabled = "yes" }
    FNR == 1 { flush() }
    /^[ \t]*#/ { next }
    /^[ \t]*$/ { flush(); next }
    /^[ \t]/ { next }  # a continued value (an inline key)
    {
      name = tolower($1); sub(/:$/, "", name); value = $0; sub(/^[^:]*:[ \t]*/, "", value)
      if (name == "types") types = value
      else if (name == "uris") uris = value
      else if (name == "suites") suites = value
      else if (name == "signed-by") key = value
      else if (name == "enabled") enabled = value
    }
    END { flush() }' "${stanzas[@]}"
  return 0
}

# Prints the one-line source for the backports suite, on the mirror the machine already
# uses for its release; nothing when a backports source is there already. Fails when no
# source of the release is configured.
backports_source() {
  local suites
  suites=$(apt_suites)
  if awk -v s="$codename-backports" '$1 == s { found = 1 } END { exit !found }' <<< "$suites"; then return 0; fi
  local mirror
  mirror=$(awk -v s="$codename" '$1 == s { print $2, $3; exit }' <<< "$suites")
  if [ -z "$mirror" ]; then
    echo "no apt source for $codename is configured, so there is no mirror to take $codename-backports from" >&2
    return 1
  fi
  local uri=${mirror% *} key=${mirror#* }
  if [ "$key" = - ]; then
    echo "deb $uri $codename-backports main"
  else
    echo "deb [signed-by=$key] $uri $codename-backports main"
  fi
}

if [ "$want" = backports-source ]; then
  backports_source
  exit
fi

packages=()
if [ "$want" != test-late ]; then
  packages+=(cmake g++ make libasound2-dev libasound2-plugins pkg-config)
fi
if [ "$want" = test ] || [ "$want" = test-early ]; then
  # The builds with the tests, the sanitizers and the benchmarks, and the player's run.
  packages+=(googletest libgtest-dev python3 pulseaudio pulseaudio-utils sox xz-utils libbenchmark-dev libxmp-dev
             libopenmpt-dev)
fi
if [ "$want" = test ] || [ "$want" = test-late ]; then
  # The fuzzing (clang), the peer players for the player benchmark.
  packages+=(clang libclang-rt-14-dev xmp openmpt123)
  # The 32-bit Windows build and its checks under Wine (wine32 needs the i386 architecture).
  packages+=(g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32)
  # The WebAssembly build (clang with wasm-ld) and its checks under Node.js and in Chromium;
  # a Node.js of the machine's own (18 or later) serves as well as Debian's.
  packages+=(lld chromium)
  command -v node > /dev/null || packages+=(nodejs)
  command -v npm > /dev/null || packages+=(npm)
fi

sudo_cmd=()
if [ "$(id -u)" != 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if [[ " ${missing[*]} " == *" wine32 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386
  fi
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" < /dev/null
fi

# Wine runs 32-bit x86 programs. Some virtual machines cannot (their kernels refuse them
# with "Exec format error"); there those programs run under qemu's user-mode emulation,
# registered with the kernel's binfmt_misc. Wine needs qemu 8 or later (for mappings at
# a fixed address that must not replace others), which Debian 12 has in its backports.
setup_emulation() {
  qemu_major=$(qemu-i386-static --version 2> /dev/null | sed -n 's/^qemu-i386 version \([0-9]*\).*/\1/p')
  if [ "${qemu_major:-0}" -lt 8 ]; then
    echo "This machine does not run 32-bit x86 programs: installing qemu-user-static from $codename-backports"
    export DEBIAN_FRONTEND=noninteractive
    local line
    line=$(backports_source) || return 1
    if [ -n "$line" ]; then
      echo "Adding the apt source: $line"
      echo "$line" | "${sudo_cmd[@]}" tee "$apt_dir/sources.list.d/brindlewick-backports.list" > /dev/null || return 1
    fi
    "${sudo_cmd[@]}" apt-get update -qq || return 1
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends -t "$codename-backports" qemu-user-static \
      < /dev/null || return 1
  fi
  binfmt=/proc/sys/fs/binfmt_misc
  if [ ! -e $binfmt/register ]; then
    "${sudo_cmd[@]}" mount -t binfmt_misc binfmt_misc $binfmt || return 1
  fi
  if [ ! -e $binfmt/qemu-i386 ]; then
    # 32-bit little-endian x86 ELF executables and shared objects.
    printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F' |
      "${sudo_cmd[@]}" tee $binfmt/register > /dev/null || return 1
  fi
}
if { [ "$want" = test ] || [ "$want" = test-late ]; } && [ -e /lib/ld-linux.so.2 ] && ! /lib/ld-linux.so.2 --version > /dev/null 2>&1; then
  # Without emulation the Wine checks are skipped, with the reason, by the test script.
  setup_emulation || echo "warning: could not set up 32-bit emulation; the checks under Wine will be skipped" >&2
fi
