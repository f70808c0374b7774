#!/usr/bin/env bash
# Installs what the project needs on a Debian 12 machine, and only what is missing.
# Usage: scripts/deps.sh [play|test]   (play: enough to build and play; test: everything)
set -euo pipefail
want=${1:-test}

packages=(cmake g++ make libasound2-dev libasound2-plugins pkg-config)
if [ "$want" = test ]; then
  packages+=(googletest libgtest-dev python3 pulseaudio pulseaudio-utils sox clang libclang-rt-14-dev
             xz-utils libbenchmark-dev libxmp-dev libopenmpt-dev)
  # The 32-bit Windows build and its checks under Wine (wine32 needs the i386 architecture).
  packages+=(g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32)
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
    echo "This machine does not run 32-bit x86 programs: installing qemu-user-static from bookworm-backports"
    export DEBIAN_FRONTEND=noninteractive
    if ! grep -rqs '^deb .* bookworm-backports ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
      echo 'deb http://deb.debian.org/debian bookworm-backports main' |
        "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/brindlewick-backports.list > /dev/null || return 1
    fi
    "${sudo_cmd[@]}" apt-get update -qq || return 1
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends -t bookworm-backports qemu-user-static \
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
if [ "$want" = test ] && [ -e /lib/ld-linux.so.2 ] && ! /lib/ld-linux.so.2 --version > /dev/null 2>&1; then
  # Without emulation the Wine checks are skipped, with the reason, by the test script.
  setup_emulation || echo "warning: could not set up 32-bit emulation; the checks under Wine will be skipped" >&2
fi
