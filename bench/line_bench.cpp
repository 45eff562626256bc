// Line fits on noisy points with outliers: the exhaustive search with three
// excluded points, band exclusion with ten, and the minimum zone without
// exclusion.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "cfit.h"

namespace {

constexpr double kNoise = 0.05;
constexpr double kOutlierOffset = 5.0;
constexpr int kOutlierEvery = 17;

// Points along y = 0.4 x + 3 with uniform noise; every kOutlierEvery-th
// point is moved well off the line.
std::vector<cmath_vect> noisyLine(int count) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> along(-50.0, 50.0), off(-kNoise, kNoise);
    std::vector<cmath_vect> pts;
    pts.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double x = along(rng);
        double y = 0.4 * x + 3.0 + off(rng);
        if (i % kOutlierEvery == 0) y += (i % 2 ? kOutlierOffset : -kOutlierOffset);
        pts.push_back({x, y});
    }
    return pts;
}

void runLineFit(benchmark::State& state, int32_t numIgnore, int32_t fitMode) {
    const auto pts = noisyLine(static_cast<int>(state.range(0)));
    cmath_lineFitParams params;
    cmath_lineFitParams_init(&params);
    params.numIgnore = numIgnore;
    params.fitMode = fitMode;
    cmath_lineFitResult result;
    if (cmath_lineFitResult_construct(&result) < 0) {
        state.SkipWithError("construct failed");
        return;
    }
    for (auto _ : state) {
        const int32_t rc =
            cmath_lineFit(pts.data(), static_cast<int32_t>(pts.size()), &params, &result);
        if (rc < 0) {
            state.SkipWithError("fit failed");
            break;
        }
        benchmark::DoNotOptimize(result.rmsError);
    }
    cmath_lineFitResult_destruct(&result);
}

void BM_LineExhaustive3(benchmark::State& state) {
    runLineFit(state, 3, 0);
}
void BM_LineBandExclusion10(benchmark::State& state) {
    runLineFit(state, 10, 0);
}
void BM_LineMinimumZone0(benchmark::State& state) {
    runLineFit(state, 0, 1);
}

BENCHMARK(BM_LineExhaustive3)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineBandExclusion10)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineMinimumZone0)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
