#!/usr/bin/env bash
# Builds the library and runs the whole test suite twice: a plain build, and
# a build with AddressSanitizer and UndefinedBehaviorSanitizer.
# CFIT_SKIP_SANITIZE=1 skips the second build for quick local runs.
# A third stage cross-builds cfit.dll and its tests for 64-bit Windows and
# runs them under Wine; CFIT_SKIP_WINDOWS=1 skips it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib/packages.sh
source "$root/scripts/lib/packages.sh"
cfit_ensure_packages

jobs=$(nproc)
run_suite() {
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" -DCFIT_WERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

echo "== plain build"
run_suite "$root/out/release" -DCMAKE_BUILD_TYPE=Release

if [ "${CFIT_SKIP_SANITIZE:-0}" != 1 ]; then
    echo "== sanitizer build (ASan + UBSan)"
    ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0} \
    UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
        run_suite "$root/out/sanitize" -DCMAKE_BUILD_TYPE=Debug -DCFIT_SANITIZE=ON \
        -DCFIT_BUILD_BENCH=OFF
fi

if [ "${CFIT_SKIP_WINDOWS:-0}" != 1 ]; then
    echo "== Windows build (MinGW-w64 cross-build, tests under Wine)"
    # shellcheck source=lib/windows.sh
    source "$root/scripts/lib/windows.sh"
    cfit_windows_suite "$root/out/windows"
fi
echo "all test suites passed"
