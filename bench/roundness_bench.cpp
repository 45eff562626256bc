// The roundness criteria on measured profiles: a lobed circle with probing
// noise, at growing sizes without exclusion and with two points excluded;
// the inscribed circle on a regular ellipse up to 10^5 points; and the cases
// that once ran for a minute or without bound in memory: a lobed profile
// with one point out and one in under exclusion, and a far point among
// near-collinear points or beside a circle. The searches keep at most 4096
// squares and 8 list entries per point (with a floor of 2^20) per level,
// whatever the spread of the data.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "cfit.h"

namespace {

// A three-lobed bore of radius 10 at machine coordinates, sampled at
// evenly spaced angles with radial noise.
std::vector<cmath_vect> lobedProfile(int64_t count) {
    // The fixed seed gives all criteria the same profile at a given size.
    std::mt19937 rng(17);
    std::normal_distribution<double> noise(0.0, 3e-4);
    std::vector<cmath_vect> pts;
    pts.reserve(static_cast<std::size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        // Dividing by count rather than count - 1 ends one step short of a full turn, so the last
        // point does not repeat the first direction. With 1000 points the step is about 0.0063
        // rad.
        const double t = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(count);
        // The lobes swing the radius between 9.996 and 10.004, a spread of 0.008 before noise. The
        // noise deviation is about 13 times smaller than the lobe amplitude, so the three-lobed
        // form dominates.
        const double r = 10.0 + 4e-3 * std::cos(3.0 * t + 0.4) + noise(rng);
        pts.push_back({750.0 + r * std::cos(t), -400.0 + r * std::sin(t)});
    }
    return pts;
}

using Entry = int32_t (*)(const cmath_vect*, int32_t, const cfit_roundnessParams*, cfit_roundnessResult*);

void runPoints(benchmark::State& state, Entry entry, const std::vector<cmath_vect>& pts, int32_t numIgnore) {
    cfit_roundnessResult result;
    cfit_roundnessResult_construct(&result);
    const cfit_roundnessParams params{numIgnore};
    for (auto _ : state) {
        const int32_t rc = entry(pts.data(), static_cast<int32_t>(pts.size()), &params, &result);
        if (rc != 0) state.SkipWithError("roundness failed");
        benchmark::DoNotOptimize(result.roundness);
    }
    state.SetComplexityN(static_cast<int64_t>(pts.size()));
    cfit_roundnessResult_destruct(&result);
}

void runCriterion(benchmark::State& state, Entry entry, int32_t numIgnore) {
    runPoints(state, entry, lobedProfile(state.range(0)), numIgnore);
}

// Registration takes a function of the state alone, so each wrapper binds one criterion and one
// exclusion count.
void BM_MinimumZone(benchmark::State& s) { runCriterion(s, cfit_minimumZoneCircle, 0); }
void BM_MinimumCircumscribed(benchmark::State& s) { runCriterion(s, cfit_minimumCircumscribedCircle, 0); }
void BM_MaximumInscribed(benchmark::State& s) { runCriterion(s, cfit_maximumInscribedCircle, 0); }
void BM_MinimumZoneIgnore2(benchmark::State& s) { runCriterion(s, cfit_minimumZoneCircle, 2); }
void BM_MinimumCircumscribedIgnore2(benchmark::State& s) { runCriterion(s, cfit_minimumCircumscribedCircle, 2); }
void BM_MaximumInscribedIgnore2(benchmark::State& s) { runCriterion(s, cfit_maximumInscribedCircle, 2); }


// Evenly spaced points of the ellipse with half axes 3 and 2.
std::vector<cmath_vect> ellipsePoints(int64_t count) {
    std::vector<cmath_vect> pts;
    for (int64_t i = 0; i < count; ++i) {
        const double t = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(count);
        pts.push_back({3.0 * std::cos(t), 2.0 * std::sin(t)});
    }
    return pts;
}

// 500 points of a five-lobed bore of radius 20, one probed at 20.2 and one
// at 19.85.
std::vector<cmath_vect> lobedWithOutAndIn() {
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 2e-3);
    std::vector<cmath_vect> pts;
    for (int i = 0; i < 500; ++i) {
        const double t = 2.0 * std::numbers::pi * i / 500.0;
        double r = 20.0 + 0.05 * std::cos(5.0 * t) + noise(rng);
        if (i == 100) r = 20.2;
        if (i == 300) r = 19.85;
        pts.push_back({r * std::cos(t), r * std::sin(t)});
    }
    return pts;
}

std::vector<cmath_vect> circleWithFarPoint(double far) {
    std::vector<cmath_vect> pts;
    for (int i = 0; i < 63; ++i) {
        const double t = 2.0 * std::numbers::pi * i / 63.0;
        pts.push_back({std::cos(t), std::sin(t)});
    }
    pts.push_back({far, 0.0});
    return pts;
}

void BM_MaximumInscribedEllipse(benchmark::State& s) {
    runPoints(s, cfit_maximumInscribedCircle, ellipsePoints(s.range(0)), 0);
}
void BM_MinimumZoneEllipse(benchmark::State& s) { runPoints(s, cfit_minimumZoneCircle, ellipsePoints(s.range(0)), 0); }
void BM_MinimumZoneLobedIgnore1(benchmark::State& s) {
    runPoints(s, cfit_minimumZoneCircle, lobedWithOutAndIn(), static_cast<int32_t>(s.range(0)));
}
void BM_MinimumZoneFarPointNearLine(benchmark::State& s) {
    runPoints(s, cfit_minimumZoneCircle, {{0, 0}, {1, 1.1}, {2, 1.9}, {3, 3.2}, {1000, 2}, {4, 5}}, 0);
}
void BM_MinimumZoneCircleWithFarPoint(benchmark::State& s) {
    runPoints(s, cfit_minimumZoneCircle, circleWithFarPoint(1000.0), 0);
}
void BM_MaximumInscribedCircleWithFarPoint(benchmark::State& s) {
    runPoints(s, cfit_maximumInscribedCircle, circleWithFarPoint(1e10), 0);
}

BENCHMARK(BM_MinimumZone)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_MinimumCircumscribed)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_MaximumInscribed)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_MinimumZoneIgnore2)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinimumCircumscribedIgnore2)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaximumInscribedIgnore2)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaximumInscribedEllipse)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);
BENCHMARK(BM_MinimumZoneEllipse)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinimumZoneLobedIgnore1)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinimumZoneFarPointNearLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinimumZoneCircleWithFarPoint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaximumInscribedCircleWithFarPoint)->Unit(benchmark::kMillisecond);

}  // namespace
