#!/usr/bin/env bash
# Installs what is missing, then runs every check: the formatting of the C++ sources, every
# test built in two configurations, Release (build/release) and Debug with AddressSanitizer
# and UndefinedBehaviorSanitizer (build/asan), the host's tests with ThreadSanitizer
# (build/tsan), the desktop program's real window on a virtual X display (gui), and a
# bounded run of every fuzz target (build/fuzz, clang with libFuzzer).
#   ./test.sh             all steps, in the order of `all_steps` below
#   ./test.sh asan        only the steps named
#   QUORVEX_FUZZ_TIME=3600 ./test.sh fuzz    every fuzz target for an hour
# A new step is a function of its own, named in `all_steps`.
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

# fuzz: builds the libFuzzer targets of tests/fuzz with clang and runs each from its seeds
# (tests/fuzz/seeds) and past findings (tests/fuzz/regressions) for QUORVEX_FUZZ_TIME seconds
# (30 by default), all at once up to the job limit. QUORVEX_FUZZ_TARGETS="cpu lzhuf" picks
# targets. The corpus each grows stays in build/fuzz/corpus for the next run; an input that
# crashes, trips a sanitizer or runs longer than 30 s fails the step and is kept in
# build/fuzz/findings.
fuzz_targets() { echo $(cd build/fuzz/fuzzers && ls | sed 's/^fuzz_//'); }
fuzz() {
  echo "=== fuzz ==="
  cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQUORVEX_FUZZ=ON -DQUORVEX_WERROR=ON -DQUORVEX_BUILD_DESKTOP=OFF >/dev/null
  cmake --build build/fuzz -j"$jobs"
  local seconds="${QUORVEX_FUZZ_TIME:-30}" dir=build/fuzz target
  local targets
  read -r -a targets <<<"${QUORVEX_FUZZ_TARGETS:-$(fuzz_targets)}"
  mkdir -p "$dir/findings"
  for target in "${targets[@]}"; do
    if [ ! -x "$dir/fuzzers/fuzz_$target" ]; then
      echo "test.sh: no fuzz target '$target' (targets: $(fuzz_targets))" >&2
      return 2
    fi
  done
  for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    mkdir -p "$dir/corpus/$target"
    : >"$dir/$target.start"  # findings newer than this are this run's
    local inputs=("$dir/corpus/$target" "tests/fuzz/seeds/$target")
    [ -d "tests/fuzz/regressions/$target" ] && inputs+=("tests/fuzz/regressions/$target")
    (
      status=0
      "$dir/fuzzers/fuzz_$target" "${inputs[@]}" -max_total_time="$seconds" -timeout=30 \
        -print_final_stats=1 -artifact_prefix="$dir/findings/$target-" \
        >"$dir/$target.log" 2>&1 || status=$?
      echo "$status" >"$dir/$target.status"
    ) &
  done
  wait
  local failed=0
  for target in "${targets[@]}"; do
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/$target.log")
    if [ "$(cat "$dir/$target.status")" = 0 ]; then
      echo "fuzz_$target: ${runs:-?} inputs in ${seconds} s, no finding"
    else
      failed=1
      echo "fuzz_$target: FINDING (log $dir/$target.log)"
      grep -E "^(==[0-9]+== ?ERROR|SUMMARY|fuzz finding|.*runtime error)" "$dir/$target.log" |
        head -5 || true
      find "$dir/findings" -name "$target-*" -newer "$dir/$target.start" |
        sed "s|^|  reproduce: $dir/fuzzers/fuzz_$target |"
    fi
  done
  return "$failed"
}

# The desktop program's window under a virtual X server (xvfb-run), built in build/release;
# the tests labelled "gui". deps.sh installed every tool they need, so a skip (exit status
# 77, ctest's "Skipped") fails the step as a failure does.
gui() {
  echo "=== gui ==="
  configure release -DCMAKE_BUILD_TYPE=Release
  cmake --build build/release -j"$jobs" --target quorvex
  local log=build/release/gui-ctest.log
  xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    ctest --test-dir build/release -L gui --output-on-failure --no-tests=error | tee "$log"
  if grep -q "(Skipped)" "$log"; then
    echo "test.sh: the window test was skipped" >&2
    return 1
  fi
}

all_steps=(format release asan tsan gui fuzz)
steps=("${all_steps[@]}")
if [ $# -gt 0 ]; then steps=("$@"); fi
for step in "${steps[@]}"; do
  if ! declare -F "$step" >/dev/null || [ "$step" = configure ] || [ "$step" = build_and_test ]; then
    echo "test.sh: no step '$step' (steps: ${all_steps[*]})" >&2
    exit 2
  fi
  "$step"
done
