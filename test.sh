#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test in two configurations:
# Release, and Debug with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
./deps.sh
jobs="$(nproc)"
testroms="${QUORVEX_TESTROMS_DIR:-$(cd .. && pwd)/shared/testroms}"
for config in release asan; do
  case $config in
    release) flags=(-DCMAKE_BUILD_TYPE=Release) ;;
    asan) flags=(-DCMAKE_BUILD_TYPE=Debug -DQUORVEX_SANITIZE=ON) ;;
  esac
  echo "=== $config ==="
  cmake -S . -B "build/$config" "${flags[@]}" -DQUORVEX_WERROR=ON \
        -DQUORVEX_TESTROMS_DIR="$testroms" >/dev/null
  cmake --build "build/$config" -j"$jobs"
  ctest --test-dir "build/$config" -j"$jobs" --output-on-failure
done
