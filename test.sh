#!/usr/bin/env bash
# Installs what is missing, then runs every check: the formatting of the C++ sources, every
# test built in two configurations, Release (build/release) and Debug with AddressSanitizer
# and UndefinedBehaviorSanitizer (build/asan), the host's tests with ThreadSanitizer
# (build/tsan), and the desktop program's real window on a virtual X display (gui).
#   ./test.sh             all steps, in the order of `steps` below
#   ./test.sh asan        only the steps named
# A new step is a function of its own, named in `steps`.
set -euo pipefail
cd "$(dirname "$0")"
./deps.sh
# Builds share the machine: at most 8 jobs unless QUORVEX_JOBS says otherwise.
jobs="${QUORVEX_JOBS:-$(($(nproc) < 8 ? $(nproc) : 8))}"
testroms="${QUORVEX_TESTROMS_DIR:-$(cd .. && pwd)/shared/testroms}"

# configure NAME [CMAKE OPTION...]: build/NAME with the tests and benchmarks on and warnings
# as errors.
configure() {
  local name=$1
  shift
  cmake -S . -B "build/$name" -DQUORVEX_BUILD_TESTS=ON -DQUORVEX_BUILD_BENCH=ON \
        -DQUORVEX_WERROR=ON -DQUORVEX_TESTROMS_DIR="$testroms" "$@" >/dev/null
}
# build_and_test NAME [CMAKE OPTION...]: configures build/NAME, builds everything and runs
# ctest there, all but the window tests (the gui step). An empty test list fails.
build_and_test() {
  local name=$1
  echo "=== $name ==="
  configure "$@"
  cmake --build "build/$name" -j"$jobs"
  ctest --test-dir "build/$name" -j"$jobs" -LE gui --output-on-failure --no-tests=error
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

# The desktop program's window under a virtual X server (xvfb-run), built in build/release;
# the tests labelled "gui".
gui() {
  echo "=== gui ==="
  configure release -DCMAKE_BUILD_TYPE=Release
  cmake --build build/release -j"$jobs" --target quorvex
  xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    ctest --test-dir build/release -L gui --output-on-failure --no-tests=error
}

all_steps=(format release asan tsan gui)
steps=("${all_steps[@]}")
if [ $# -gt 0 ]; then steps=("$@"); fi
for step in "${steps[@]}"; do
  if ! declare -F "$step" >/dev/null || [ "$step" = configure ] || [ "$step" = build_and_test ]; then
    echo "test.sh: no step '$step' (steps: ${all_steps[*]})" >&2
    exit 2
  fi
  "$step"
done
