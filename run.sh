#!/usr/bin/env bash
# Installs what is missing, builds the headless runner (Release, in build/run) and runs it.
# Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")"
./deps.sh
cmake -S . -B build/run -DCMAKE_BUILD_TYPE=Release -DQUORVEX_BUILD_TESTS=OFF \
      -DQUORVEX_BUILD_BENCH=OFF >/dev/null
cmake --build build/run -j"$(nproc)" --target quorvex-headless
exec build/run/tools/quorvex-headless "$@"
