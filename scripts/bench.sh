#!/usr/bin/env bash
# Builds the benchmarks in Release in their own build directory, runs them
# once with JSON output and prints one table (time per call, items per
# second, ratio to the floor and to each peer measured in the same run); the
# plot of time against n goes to docs/bench.svg.
#   scripts/bench.sh [extra cfit_bench options, e.g. --benchmark_filter=Circle]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CFIT_BENCH_BUILD:-$root/out/bench}"
jobs="${CFIT_BENCH_JOBS:-3}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCFIT_WERROR=ON >/dev/null
cmake --build "$build" -j"$jobs" --target cfit_bench >/dev/null
json="$build/bench.json"
# A short minimum time keeps the whole run to a few minutes; the searches
# that take longer than it run once.
"$build/bench/cfit_bench" --benchmark_min_time=0.05 --benchmark_format=json \
    --benchmark_out="$json" --benchmark_out_format=json "$@" >/dev/null
/usr/bin/python3 "$root/scripts/bench_report.py" "$json" --svg "$root/docs/bench.svg"
