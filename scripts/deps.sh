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
