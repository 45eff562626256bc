// Parabola fits of a tilted, lopsided noisy arc: the default single
// iteration (one line fit and six evaluations) and 50 iterations of each
// axis-angle search.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "cfit.h"

namespace {

constexpr double kNoise = 0.02;

// y' = 0.01 x'^2 for x' in [-15, 45] in a frame turned by 0.25 rad with its
// vertex at (40, 20), each point moved along the axis by uniform noise.
std::vector<cmath_vect> tiltedArc(int count) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> along(-15.0, 45.0), off(-kNoise, kNoise);
    const double c = std::cos(0.25), s = std::sin(0.25);
    std::vector<cmath_vect> pts;
    pts.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double x = along(rng);
        const double y = 0.01 * x * x + off(rng);
        pts.push_back({40.0 + c * x - s * y, 20.0 + s * x + c * y});
    }
    return pts;
}

void BM_ParabolaFit(benchmark::State& state) {
    const auto pts = tiltedArc(static_cast<int>(state.range(0)));
    cstd_vector_cmath_vect points;
    if (cstd_vector_cmath_vect_construct(&points, static_cast<int64_t>(pts.size())) < 0) {
        state.SkipWithError("vector failed");
        return;
    }
    for (std::size_t i = 0; i < pts.size(); ++i) points.data[i] = pts[i];
    cmath_parabolaFitParams params;
    cmath_parabolaFitParams_init(&params);
    params.maxIterations = static_cast<int32_t>(state.range(1));
    cmath_parabolaFitResult result;
    cmath_parabolaFitResult_construct(&result);
    for (auto _ : state) {
        if (cmath_parabolaFitVector(&points, &params, &result) < 0) {
            state.SkipWithError("fit failed");
            break;
        }
        benchmark::DoNotOptimize(result.rmsError);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    cmath_parabolaFitResult_destruct(&result);
    cstd_vector_cmath_vect_destruct(&points);
}

BENCHMARK(BM_ParabolaFit)
    ->ArgNames({"n", "iterations"})
    ->ArgsProduct({{1000, 100000}, {1, 50}})
    ->Unit(benchmark::kMillisecond);

// The same fit with a stop token installed that asks nothing: the cost of
// its looks after each block of every pass.
void BM_ParabolaFitWatched(benchmark::State& state) {
    cfit_stopToken* token = nullptr;
    if (cfit_stopToken_create(&token) < 0) {
        state.SkipWithError("token failed");
        return;
    }
    cfit_stopToken_install(token);
    BM_ParabolaFit(state);
    cfit_stopToken_install(nullptr);
    cfit_stopToken_destroy(token);
}

BENCHMARK(BM_ParabolaFitWatched)
    ->ArgNames({"n", "iterations"})
    ->ArgsProduct({{100000}, {50}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
