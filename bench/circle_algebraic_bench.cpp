// The algebraic circle fit of every method on large weighted point sets,
// the geometric refinement (through the circle fit's refine flag) and the
// fixed-radius centre refinement.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "cfit.h"

namespace {

// Each benchmark builds its points once before timing, then calls one circle-fitting entry of the
// library repeatedly on the same unchanged input. The points come from a fixed-seed generator, so
// runs of equal size see identical data and their times can be compared. Result objects are
// constructed before the timed loop, reused by each iteration and destructed after it. A negative
// return code marks the run as skipped and leaves the loop, so cleanup still happens.
constexpr double kRadius = 40.0;
constexpr double kNoise = 0.2;

// Points around most of a circle far from the origin, with radial noise.
std::vector<cmath_vect> noisyCircle(int64_t count) {
    std::mt19937 rng(11);
    // Angles stop at 5.5 of about 6.283 rad, leaving a gap of roughly 0.78 rad (45 degrees)
    // without points.
    std::uniform_real_distribution<double> angle(0.0, 5.5);
    std::normal_distribution<double> radial(0.0, kNoise);
    std::vector<cmath_vect> pts;
    pts.reserve(static_cast<std::size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        // The angle is drawn before the radial noise for each point; swapping the two draws would
        // change the whole data set for the same seed.
        const double t = angle(rng), r = kRadius + radial(rng);
        pts.push_back({1e4 + r * std::cos(t), -3e3 + r * std::sin(t)});
    }
    return pts;
}

// One weight per point, between 0.5 and 2.0, so no point is dropped by a zero weight. The separate
// generator leaves the point sequence untouched.
std::vector<double> weights(std::size_t count) {
    std::mt19937 rng(12);
    std::uniform_real_distribution<double> w(0.5, 2.0);
    std::vector<double> out(count);
    for (double& x : out) x = w(rng);
    return out;
}

void BM_AlgebraicCircle(benchmark::State& state) {
    const auto method = static_cast<uint32_t>(state.range(0));
    const auto pts = noisyCircle(state.range(1));
    const auto w = weights(pts.size());
    cmath_circleFitResult result;
    if (cmath_circleFitResult_construct(&result) < 0) {
        state.SkipWithError("construct failed");
        return;
    }
    for (auto _ : state) {
        if (cf_algebraicCircleFitWeighted(pts.data(), static_cast<int32_t>(pts.size()), w.data(),
                                          method, &result) < 0) {
            state.SkipWithError("fit failed");
            break;
        }
        benchmark::DoNotOptimize(result.circle);
    }
    // Items are points, not fits, so the throughput at 100000 and 1000000 points is directly
    // comparable.
    state.SetItemsProcessed(state.iterations() * state.range(1));
    cmath_circleFitResult_destruct(&result);
}

// The Taubin fit alone (refine 0) and followed by the geometric refinement
// (refine 1): the difference is the refinement's cost.
void BM_CircleFitRefine(benchmark::State& state) {
    const auto pts = noisyCircle(state.range(1));
    cstd_vector_cmath_vect points;
    if (cstd_vector_cmath_vect_construct(&points, static_cast<int64_t>(pts.size())) < 0) {
        state.SkipWithError("construct failed");
        return;
    }
    std::copy(pts.begin(), pts.end(), points.data);
    cmath_circleFitParams params;
    cmath_circleFitParams_init(&params);
    params.method = 2;
    params.refine = static_cast<uint32_t>(state.range(0));
    cmath_circleFitResult result;
    cmath_circleFitResult_construct(&result);
    for (auto _ : state) {
        if (cmath_circleFitVector(&points, &params, &result) < 0) {
            state.SkipWithError("fit failed");
            break;
        }
        benchmark::DoNotOptimize(result.circle);
    }
    cmath_circleFitResult_destruct(&result);
    cstd_vector_cmath_vect_destruct(&points);
}

void BM_FixedRadiusCentre(benchmark::State& state) {
    const auto pts = noisyCircle(state.range(0));
    // The start lies (1.0, -0.5) from the generating centre, about 1.12 units away. It is const
    // and the answer goes to centre, so each iteration begins from the same place instead of from
    // the previous answer.
    const cmath_vect start{1e4 + 1.0, -3e3 - 0.5};
    cmath_vect centre{};
    for (auto _ : state) {
        if (cmath_refineCircleFixedRadiusCenterPosition(pts.data(), static_cast<int32_t>(pts.size()),
                                                        &start, kRadius, &centre) < 0) {
            state.SkipWithError("refinement failed");
            break;
        }
        benchmark::DoNotOptimize(centre);
    }
}

// The product gives 5 x 2 = 10 runs; the argument order must match range(0) as method and range(1)
// as point count.
BENCHMARK(BM_AlgebraicCircle)
    ->ArgNames({"method", "n"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {100000, 1000000}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CircleFitRefine)->ArgNames({"refine", "n"})->ArgsProduct({{0, 1}, {10000}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FixedRadiusCentre)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
