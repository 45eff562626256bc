// Point-set registration at 1 000 and 1 000 000 pairs: each point-to-point
// family (one pass for the moments, one for the RMS; three RMS passes for
// the rigid family's two candidates and the final one) and the point-to-line
// fit (one accumulation pass, one 6x6 solve, one RMS pass), on fiducial-like
// sets in stage coordinates far from the origin.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "cfit.h"

namespace {

constexpr double kNoise = 0.5;
constexpr double kCentreX = 1.25e6, kCentreY = -2.08e6;

struct Pairs {
    std::vector<cmath_vect> source, target;
    std::vector<cmath_shapeFLine> lines;
};

// Sources over a 150 mm square (in µm), targets under a small rotation,
// scale and offset with noise; each target also gives a line through it
// in one of two directions.
Pairs makePairs(int count) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> spread(0.0, 150000.0);
    std::normal_distribution<double> jitter(0.0, kNoise);
    const double angle = 0.0024, scale = 1.00018;
    const double c = scale * std::cos(angle), s = scale * std::sin(angle);
    Pairs p;
    p.source.reserve(static_cast<std::size_t>(count));
    p.target.reserve(static_cast<std::size_t>(count));
    p.lines.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const cmath_vect b{spread(rng), spread(rng)};
        const cmath_vect a{c * b.x - s * b.y + kCentreX + jitter(rng), s * b.x + c * b.y + kCentreY + jitter(rng)};
        p.source.push_back(b);
        p.target.push_back(a);
        const double theta = (i % 2) ? 0.3 : 1.9;
        cmath_shapeFLine line;
        cmath_shapeFLine_initCosSinDistance(&line, std::cos(theta), std::sin(theta),
                                            std::cos(theta) * a.y - std::sin(theta) * a.x);
        p.lines.push_back(line);
    }
    return p;
}

void runPointToPoint(benchmark::State& state, uint32_t dof) {
    const Pairs p = makePairs(static_cast<int>(state.range(0)));
    cmath_pointToPointFitParams params;
    cmath_pointToPointFitParams_init(&params);
    params.dof = dof;
    cmath_pointToPointFitResult result;
    cmath_pointToPointFitResult_construct(&result);
    for (auto _ : state) {
        if (cmath_pointToPointFit(&params, p.target.data(), p.source.data(), static_cast<int32_t>(p.source.size()),
                                  &result) < 0) {
            state.SkipWithError("fit failed");
            break;
        }
        benchmark::DoNotOptimize(result.rmsError);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    cmath_pointToPointFitResult_destruct(&result);
}

void BM_PointToPointRigid(benchmark::State& state) { runPointToPoint(state, 3); }
void BM_PointToPointSimilarity(benchmark::State& state) { runPointToPoint(state, 4); }
void BM_PointToPointTwoScales(benchmark::State& state) { runPointToPoint(state, 5); }
void BM_PointToPointAffine(benchmark::State& state) { runPointToPoint(state, 6); }

void BM_PointToLine(benchmark::State& state) {
    const Pairs p = makePairs(static_cast<int>(state.range(0)));
    cmath_pointToLineFitParams params;
    cmath_pointToLineFitParams_init(&params);
    cmath_pointToLineFitResult result;
    cmath_pointToLineFitResult_construct(&result);
    for (auto _ : state) {
        if (cmath_pointToLineFit(&params, p.source.data(), p.lines.data(), static_cast<int32_t>(p.source.size()),
                                 &result) < 0) {
            state.SkipWithError("fit failed");
            break;
        }
        benchmark::DoNotOptimize(result.rmsError);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    cmath_pointToLineFitResult_destruct(&result);
}

BENCHMARK(BM_PointToPointRigid)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PointToPointSimilarity)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PointToPointTwoScales)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PointToPointAffine)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PointToLine)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace
