// Circle fits of the moment sums on noisy points with outliers: the robust
// free-radius and fixed-radius searches over point triples, and the Kasa
// fit of all points on large sets.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "cfit.h"
#include "reference/literal_circle_search.hpp"

namespace {

// Times circle fits on synthetic points. noisyCircle builds its set from a count alone, so the
// library runs and the literal baseline work on equal input. runCircleFit copies the points into
// the library's vector, sets the parameters once and times only the fit call; runLiteral times the
// reference search in the same way. The BM_ functions just choose the ignore count and radius
// mode, and the registrations supply the sizes through state.range.
constexpr double kRadius = 20.0;
constexpr double kNoise = 0.02;
constexpr double kOutlierOffset = 3.0;
constexpr int kOutlierEvery = 13;

// Points around the circle (5, -3), 20 with radial noise; every
// kOutlierEvery-th point is moved well off it, in or out.
std::vector<cmath_vect> noisyCircle(int count) {
    // The fixed seed makes equal counts give equal points, which the comparison between the
    // benchmarks rests on.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> angle(0.0, 2.0 * 3.14159265358979323846), off(-kNoise, kNoise);
    std::vector<cmath_vect> pts;
    pts.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double a = angle(rng);
        double r = kRadius + off(rng);
        // Multiples of 13 alternate between even and odd, so the shifts alternate too: i = 0 goes
        // in to a radius of about 17, i = 13 out to about 23. A set of 50 has four such points, at
        // 0, 13, 26 and 39.
        if (i % kOutlierEvery == 0) r += (i % 2 ? kOutlierOffset : -kOutlierOffset);
        pts.push_back({5.0 + r * std::cos(a), -3.0 + r * std::sin(a)});
    }
    return pts;
}

void runCircleFit(benchmark::State& state, int32_t numIgnore, uint32_t radiusMode) {
    const auto pts = noisyCircle(static_cast<int>(state.range(0)));
    cstd_vector_cmath_vect points;
    if (cstd_vector_cmath_vect_construct(&points, static_cast<int64_t>(pts.size())) < 0) {
        state.SkipWithError("vector failed");
        return;
    }
    for (std::size_t i = 0; i < pts.size(); ++i) points.data[i] = pts[i];
    cmath_circleFitParams params;
    cmath_circleFitParams_init(&params);
    params.numIgnore = numIgnore;
    params.radiusMode = radiusMode;
    params.radius = kRadius;
    cmath_circleFitResult result;
    // The vector is already built here, so this exit has to destruct it before returning.
    if (cmath_circleFitResult_construct(&result) < 0) {
        cstd_vector_cmath_vect_destruct(&points);
        state.SkipWithError("construct failed");
        return;
    }
    for (auto _ : state) {
        if (cmath_circleFitVector(&points, &params, &result) < 0) {
            // SkipWithError does not leave the loop by itself, hence the break; control then still
            // reaches both destruct calls.
            state.SkipWithError("fit failed");
            break;
        }
        benchmark::DoNotOptimize(result.rmsError);
    }
    state.counters["points"] = static_cast<double>(pts.size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
    cmath_circleFitResult_destruct(&result);
    cstd_vector_cmath_vect_destruct(&points);
}

void BM_CircleRobustFree(benchmark::State& state) {
    runCircleFit(state, static_cast<int32_t>(state.range(1)), 0);
}
void BM_CircleRobustFixed(benchmark::State& state) {
    runCircleFit(state, static_cast<int32_t>(state.range(1)), 1);
}
void BM_CircleKasa(benchmark::State& state) {
    runCircleFit(state, 0, 0);
}

// The literal searches on the same points, the baseline of the searches'
// speed-ups.
void runLiteral(benchmark::State& state, bool fixedRadius) {
    const auto pts = noisyCircle(static_cast<int>(state.range(0)));
    const auto numIgnore = static_cast<int32_t>(state.range(1));
    for (auto _ : state) {
        const literal_circle::Fit f =
            fixedRadius ? literal_circle::search(pts, numIgnore, kRadius)
                        : literal_circle::search(pts, numIgnore);
        benchmark::DoNotOptimize(f.rmsError);
    }
    state.counters["points"] = static_cast<double>(pts.size());
}
void BM_CircleRobustFreeLiteral(benchmark::State& state) { runLiteral(state, false); }
void BM_CircleRobustFixedLiteral(benchmark::State& state) { runLiteral(state, true); }

// Args gives the point count, then the ignore count. The pairs match those of the library runs
// below so that the times can be compared; 50 points hold 19 600 triples, 100 hold 161 700.
BENCHMARK(BM_CircleRobustFreeLiteral)->Args({50, 5})->Args({100, 3})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CircleRobustFixedLiteral)->Args({50, 5})->Args({100, 3})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CircleRobustFree)->Args({50, 5})->Args({100, 3})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CircleRobustFixed)->Args({50, 5})->Args({100, 3})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CircleKasa)->RangeMultiplier(10)->Range(100, 1000000)->Unit(benchmark::kMillisecond);

}  // namespace
