#!/usr/bin/env bash
# Builds the library and runs the whole test suite: a plain build, a build
# with AddressSanitizer and UndefinedBehaviorSanitizer, a ThreadSanitizer
# build of the threads test, a few seconds of each fuzz target, and a
# cross-build of cfit.dll and its tests for 64-bit Windows run under Wine.
# CFIT_SKIP_SANITIZE=1, CFIT_SKIP_THREADS=1, CFIT_SKIP_FUZZ=1 and
# CFIT_SKIP_WINDOWS=1 skip those stages for quick local runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib/packages.sh
source "$root/scripts/lib/packages.sh"
cfit_ensure_packages

jobs=$(nproc)
# Each stage's wall time, printed at the end: the whole suite has to stay
# within its time on a two-core machine.
stage_times=()
stage_started=$SECONDS
stage_done() {
    stage_times+=("$1 $((SECONDS - stage_started)) s")
    stage_started=$SECONDS
}
run_suite() {
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" -DCFIT_WERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

echo "== plain build"
run_suite "$root/out/release" -DCMAKE_BUILD_TYPE=Release
stage_done plain

if [ "${CFIT_SKIP_SANITIZE:-0}" != 1 ]; then
    echo "== sanitizer build (ASan + UBSan)"
    ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0} \
    UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
        run_suite "$root/out/sanitize" -DCMAKE_BUILD_TYPE=Debug -DCFIT_SANITIZE=ON \
        -DCFIT_BUILD_BENCH=OFF
    stage_done sanitizer
fi
if [ "${CFIT_SKIP_THREADS:-0}" != 1 ]; then
    echo "== thread-sanitizer build (threads test)"
    # Warnings are not errors here: under -fsanitize=thread GCC's array-bounds
    # analysis misreads std::sort on part of a std::array (the other builds
    # hold the warnings to account).
    cmake -S "$root" -B "$root/out/tsan" -DCFIT_WERROR=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCFIT_TSAN=ON \
        -DCFIT_BUILD_TOOLS=OFF -DCFIT_BUILD_BENCH=OFF >/dev/null
    cmake --build "$root/out/tsan" -j "$jobs" --target cfit_test_threads
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} \
        ctest --test-dir "$root/out/tsan" --output-on-failure -L threads
    stage_done thread-sanitizer
fi

if [ "${CFIT_SKIP_FUZZ:-0}" != 1 ]; then
    echo "== fuzz smoke (clang, libFuzzer, ASan + UBSan)"
    cfit_ensure_packages_from CFIT_FUZZ_PACKAGES
    CC=clang CXX=clang++ cmake -S "$root" -B "$root/out/fuzz-smoke" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCFIT_FUZZ=ON -DCFIT_BUILD_TOOLS=OFF -DCFIT_BUILD_BENCH=OFF >/dev/null
    cmake --build "$root/out/fuzz-smoke" -j "$jobs"
    ctest --test-dir "$root/out/fuzz-smoke" --output-on-failure -j "$jobs" -L fuzz
    stage_done fuzz
fi

if [ "${CFIT_SKIP_WINDOWS:-0}" != 1 ]; then
    echo "== Windows build (MinGW-w64 cross-build, tests under Wine)"
    # shellcheck source=lib/windows.sh
    source "$root/scripts/lib/windows.sh"
    cfit_windows_suite "$root/out/windows"
    stage_done windows
fi
summary=$(printf '%s, ' "${stage_times[@]}")
echo "stage times on $jobs cores: ${summary%, }; total $SECONDS s"
echo "all test suites passed"
