#!/usr/bin/env bash
# Installs what is missing, builds Quorvex (Release) and runs it. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")"
./deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQUORVEX_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)" --target quorvex-headless
exec build/release/tools/quorvex-headless "$@"
