#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan, UBSan) and runs each one
# for the given number of seconds (default 60), starting from its committed
# seed corpus. New interesting inputs go to out/fuzz/corpus/<target>/;
# a crashing input is written to out/fuzz/findings/ and named in the output,
# and the script exits non-zero.
#   scripts/fuzz.sh [seconds] [target...]   (CFIT_JOBS=n limits the build to n jobs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib/packages.sh
source "$root/scripts/lib/packages.sh"
cfit_ensure_packages
cfit_ensure_packages_from CFIT_FUZZ_PACKAGES

seconds=${1:-60}
shift || true
build=$root/out/fuzz
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCFIT_FUZZ=ON \
    -DCFIT_BUILD_TOOLS=OFF -DCFIT_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "${CFIT_JOBS:-$(nproc)}" >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for source in "$root"/tests/fuzz/*_fuzz.cpp; do
        name=$(basename "$source" _fuzz.cpp)
        targets+=("$name")
    done
fi

mkdir -p "$build/findings"
status=0
for name in "${targets[@]}"; do
    corpus=$build/corpus/$name
    mkdir -p "$corpus"
    echo "== $name: ${seconds} s"
    if ! ASAN_OPTIONS=detect_leaks=1 "$build/tests/fuzz/cfit_fuzz_$name" -max_total_time="$seconds" \
        -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/findings/$name-" \
        "$corpus" "$root/tests/fuzz/corpus/$name" 2>"$build/$name.log"; then
        echo "   FINDING: see $build/$name.log; input in $build/findings/ (ls $build/findings/$name-*)"
        status=1
    fi
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)|cov: ' "$build/$name.log" | tail -3 | sed 's/^/   /'
done
exit $status
