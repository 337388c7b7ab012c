#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
set -euo pipefail
packages=(
  cmake g++ make pkg-config googletest libgtest-dev libbenchmark-dev libpng-dev
  binutils-arm-none-eabi  # our own test programs, workloads and the built-in BIOS image
  clang-format            # the formatting check of ./test.sh
  clang libclang-rt-14-dev  # the fuzz targets (libFuzzer, sanitizers) of ./test.sh fuzz
  libgtk-3-dev libsdl2-dev  # the desktop build (QUORVEX_BUILD_DESKTOP)
  xvfb xauth xdotool imagemagick  # the window test of ./test.sh gui
)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
