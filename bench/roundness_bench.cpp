// The roundness criteria on measured profiles: a lobed circle with probing
// noise, at growing sizes without exclusion and with two points excluded.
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

// All criteria share the Entry signature, so this one runner serves them; only the function
// pointer and the number of ignored points differ.
void runCriterion(benchmark::State& state, Entry entry, int32_t numIgnore) {
    const std::vector<cmath_vect> pts = lobedProfile(state.range(0));
    cfit_roundnessResult result;
    cfit_roundnessResult_construct(&result);
    const cfit_roundnessParams params{numIgnore};
    for (auto _ : state) {
        const int32_t rc = entry(pts.data(), static_cast<int32_t>(pts.size()), &params, &result);
        if (rc != 0) state.SkipWithError("roundness failed");
        benchmark::DoNotOptimize(result.roundness);
    }
    // This hands the point count to the library as N, which the registrations ending in
    // Complexity() need to fit a growth curve over their sizes.
    state.SetComplexityN(state.range(0));
    cfit_roundnessResult_destruct(&result);
}

// Registration takes a function of the state alone, so each wrapper binds one criterion and one
// exclusion count.
void BM_MinimumZone(benchmark::State& s) { runCriterion(s, cfit_minimumZoneCircle, 0); }
void BM_MinimumCircumscribed(benchmark::State& s) { runCriterion(s, cfit_minimumCircumscribedCircle, 0); }
void BM_MaximumInscribed(benchmark::State& s) { runCriterion(s, cfit_maximumInscribedCircle, 0); }
void BM_MinimumZoneIgnore2(benchmark::State& s) { runCriterion(s, cfit_minimumZoneCircle, 2); }
void BM_MinimumCircumscribedIgnore2(benchmark::State& s) { runCriterion(s, cfit_minimumCircumscribedCircle, 2); }
void BM_MaximumInscribedIgnore2(benchmark::State& s) { runCriterion(s, cfit_maximumInscribedCircle, 2); }

// The sizes are 1000, 10000 and 100000, giving the complexity fit three measurements.
BENCHMARK(BM_MinimumZone)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_MinimumCircumscribed)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_MaximumInscribed)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond)->Complexity();
// The exclusion runs use one size and therefore request no complexity fit. Two points out of 1000
// can be chosen in 499500 ways.
BENCHMARK(BM_MinimumZoneIgnore2)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinimumCircumscribedIgnore2)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaximumInscribedIgnore2)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
