#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the simulated device need.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  build-essential cmake pkg-config git
  googletest libgtest-dev libgmock-dev
  libglib2.0-dev libunwind-dev libasound2-dev libjpeg-dev zlib1g-dev
  libx264-dev libavcodec-dev libavutil-dev libswscale-dev ffmpeg
  libsigc++-2.0-dev libxml2-dev libfreetype-dev libpng-dev libsdl2-dev fonts-dejavu-core
  linux-headers-amd64 kmod
  xvfb xauth libx11-dev
  cppcheck clang-format
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# LLVM's libunwind headers clash with the libunwind-dev we link; the LLVM one goes.
if dpkg-query -W -f='${Status}' libunwind-14-dev 2>/dev/null | grep -q "install ok installed"; then
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get remove -y libunwind-14-dev
fi

if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get update
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
