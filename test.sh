#!/usr/bin/env bash
# Installs what is missing, then runs every check: the formatting of the C++ sources, every
# test built in two configurations, Release (build/release) and Debug with AddressSanitizer
# and UndefinedBehaviorSanitizer (build/asan), and the host's tests with ThreadSanitizer
# (build/tsan).
#   ./test.sh             all steps, in the order of `steps` below
#   ./test.sh asan        only the steps named
# A new step is a function of its own, named in `steps`.
set -euo pipefail
cd "$(dirname "$0")"
./deps.sh
# Builds share the machine: at most 8 jobs unless QUORVEX_JOBS says otherwise.
jobs="${QUORVEX_JOBS:-$(($(nproc) < 8 ? $(nproc) : 8))}"
testroms="${QUORVEX_TESTROMS_DIR:-$(cd .. && pwd)/shared/testroms}"

# build_and_test NAME [CMAKE OPTION...]: configures build/NAME with the tests and benchmarks
# on and warnings as errors, builds everything and runs ctest there. An empty test list fails.
build_and_test() {
  local name=$1
  shift
  echo "=== $name ==="
  cmake -S . -B "build/$name" -DQUORVEX_BUILD_TESTS=ON -DQUORVEX_BUILD_BENCH=ON \
        -DQUORVEX_WERROR=ON -DQUORVEX_TESTROMS_DIR="$testroms" "$@" >/dev/null
  cmake --build "build/$name" -j"$jobs"
  ctest --test-dir "build/$name" -j"$jobs" --output-on-failure --no-tests=error
}

format() {
  echo "=== format ==="
  tools/check-format.sh
}
release() { build_and_test release -DCMAKE_BUILD_TYPE=Release; }
asan() { build_and_test asan -DCMAKE_BUILD_TYPE=Debug -DQUORVEX_SANITIZE=ON; }
# ThreadSanitizer over the host's test programs only (the emulation thread against the UI
# thread, the runner on its thread): build/tsan, the tests labelled "host".
tsan() {
  echo "=== tsan ==="
  cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEX_TSAN=ON \
        -DQUORVEX_BUILD_TESTS=ON -DQUORVEX_BUILD_BENCH=OFF -DQUORVEX_BUILD_DESKTOP=OFF \
        -DQUORVEX_WERROR=ON -DQUORVEX_TESTROMS_DIR="$testroms" >/dev/null
  cmake --build build/tsan -j"$jobs" --target quorvex_host_tests
  TSAN_OPTIONS="halt_on_error=1" \
    ctest --test-dir build/tsan -j"$jobs" -L host --output-on-failure --no-tests=error
}

steps=(format release asan tsan)
if [ $# -gt 0 ]; then steps=("$@"); fi
for step in "${steps[@]}"; do
  if ! declare -F "$step" >/dev/null; then
    echo "test.sh: no step '$step' (steps: format release asan tsan)" >&2
    exit 2
  fi
  "$step"
done
