#!/usr/bin/env bash
# Installs what is missing, builds (Release, in build/run) and opens the desktop window on
# the ROM given, or on the built-in demo (tools/demo/demo.gba) without arguments. Without a
# display (no DISPLAY or WAYLAND_DISPLAY), or with QUORVEX_HEADLESS=1, it says so and runs
# the headless runner instead. Arguments go to the program that runs:
#   ./run.sh [--config FILE] [--bios FILE] [ROM]          the window (quorvex)
#   QUORVEX_HEADLESS=1 ./run.sh [ROM] [--frames N ...]     the runner (quorvex-headless)
set -euo pipefail
cd "$(dirname "$0")"
./deps.sh
cmake -S . -B build/run -DCMAKE_BUILD_TYPE=Release -DQUORVEX_BUILD_TESTS=OFF \
      -DQUORVEX_BUILD_BENCH=OFF >/dev/null
jobs=$(($(nproc) < 8 ? $(nproc) : 8))
desktop=build/run/quorvex
if [ "${QUORVEX_HEADLESS:-0}" != 1 ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  cmake --build build/run -j"$jobs" --target quorvex
  if [ $# -eq 0 ]; then set -- tools/demo/demo.gba; fi
  exec "$desktop" "$@"
fi
if [ "${QUORVEX_HEADLESS:-0}" != 1 ]; then
  echo "run.sh: no display (DISPLAY and WAYLAND_DISPLAY are unset): running the headless runner instead" >&2
fi
cmake --build build/run -j"$jobs" --target quorvex-headless
exec build/run/tools/quorvex-headless "$@"
