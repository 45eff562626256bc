// The robust line, circle and ellipse fits against the plain least-squares
// fit of the same points: n = 1e3 to 1e6 with 30 % gross outliers, for each
// start (plain, consensus sampling) with Tukey's loss.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "cfit.h"

namespace {

// Times robust and plain fits of a line, a circle and an ellipse on equally contaminated points.
// contaminated draws the set for a shape and count, and both kinds of benchmark call it with the
// same arguments, so their times can be set side by side. runRobust is the shared body of the
// robust runs, with the result type and library functions filled in by template arguments; the
// plain runs are written out one by one. Point generation and parameter setup stay outside the
// timed loops.
constexpr double kNoise = 0.05;
constexpr double kOutlierShare = 0.3;

enum class Shape { line, circle, ellipse };

// Points of the shape with normal noise, kOutlierShare of them replaced by
// points uniform over a box about twice its size.
std::vector<cmath_vect> contaminated(Shape shape, int count) {
    // A fixed seed gives the same sequence in each run, so a shape and count determine the whole
    // set.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, kNoise);
    std::vector<cmath_vect> pts;
    pts.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // The share is a chance per point, not an exact count: 1000 points get about 300 outliers,
        // at random positions in the array.
        if (unit(rng) < kOutlierShare) {
            // Braced initialisers are evaluated left to right, so x takes its draw before y and
            // the set does not depend on the compiler's choice of order.
            pts.push_back({-40.0 + 80.0 * unit(rng), -40.0 + 80.0 * unit(rng)});
            continue;
        }
        // Both draws happen for the line as well, although it uses only e and takes a further draw
        // for its x.
        const double t = 2.0 * std::numbers::pi * unit(rng), e = noise(rng);
        switch (shape) {
            case Shape::line: pts.push_back({-30.0 + 60.0 * unit(rng), 0.3 + e}); break;
            case Shape::circle: pts.push_back({(20.0 + e) * std::cos(t), (20.0 + e) * std::sin(t)}); break;
            // The noise is added to both semi-axes, so a point moves by |e| in the direction of
            // angle t. That is the ellipse's normal only at the ends of the axes, unlike the
            // circle, where it is purely radial.
            case Shape::ellipse: pts.push_back({(30.0 + e) * std::cos(t), (12.0 + e) * std::sin(t)}); break;
        }
    }
    return pts;
}

// The library functions are template arguments, so their signatures must match these pointer types
// exactly. Construct and Destruct must belong to the same Result, since runRobust calls them as a
// pair around the loop.
template <class Result, int32_t (*Construct)(Result*), int32_t (*Destruct)(Result*),
          int32_t (*Fit)(const cmath_vect*, int32_t, const cfit_robustParams*, Result*, double*)>
void runRobust(benchmark::State& state, Shape shape, uint32_t start) {
    const auto pts = contaminated(shape, static_cast<int>(state.range(0)));
    cfit_robustParams params;
    cfit_robustParams_init(&params);
    params.loss = cfit_robustLoss_tukey;
    params.start = start;
    Result result;
    if (Construct(&result) < 0) {
        state.SkipWithError("construct failed");
        return;
    }
    for (auto _ : state) {
        if (Fit(pts.data(), static_cast<int32_t>(pts.size()), &params, &result, nullptr) < 0) {
            state.SkipWithError("fit failed");
            break;
        }
        benchmark::DoNotOptimize(result.scale);
    }
    // The counter shows the iteration count left by the last fit, not a sum over the timed loop,
    // and it has to be read before Destruct.
    state.counters["iterations"] = result.iterations;
    state.SetItemsProcessed(state.iterations() * state.range(0));
    Destruct(&result);
}

void BM_RobustLine(benchmark::State& state) {
    runRobust<cfit_robustLineFitResult, cfit_robustLineFitResult_construct, cfit_robustLineFitResult_destruct,
              cfit_robustLineFit>(state, Shape::line, static_cast<uint32_t>(state.range(1)));
}
void BM_RobustCircle(benchmark::State& state) {
    runRobust<cfit_robustCircleFitResult, cfit_robustCircleFitResult_construct, cfit_robustCircleFitResult_destruct,
              cfit_robustCircleFit>(state, Shape::circle, static_cast<uint32_t>(state.range(1)));
}
void BM_RobustEllipse(benchmark::State& state) {
    runRobust<cfit_robustEllipseFitResult, cfit_robustEllipseFitResult_construct,
              cfit_robustEllipseFitResult_destruct, cfit_robustEllipseFit>(state, Shape::ellipse,
                                                                            static_cast<uint32_t>(state.range(1)));
}

// The plain least-squares fits of the same points: total least squares,
// the Kasa circle, the direct ellipse.
void BM_PlainLine(benchmark::State& state) {
    // The outliers stay in the input here, so the plain fit handles as many points as the robust
    // one of the same size.
    const auto pts = contaminated(Shape::line, static_cast<int>(state.range(0)));
    cmath_lineFitParams params;
    cmath_lineFitParams_init(&params);
    cmath_lineFitResult result;
    cmath_lineFitResult_construct(&result);
    for (auto _ : state) {
        cmath_lineFit(pts.data(), static_cast<int32_t>(pts.size()), &params, &result);
        benchmark::DoNotOptimize(result.rmsError);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    cmath_lineFitResult_destruct(&result);
}
void BM_PlainCircle(benchmark::State& state) {
    const auto pts = contaminated(Shape::circle, static_cast<int>(state.range(0)));
    cmath_circleFitParams params;
    cmath_circleFitParams_init(&params);
    cmath_circleFitResult result;
    cmath_circleFitResult_construct(&result);
    for (auto _ : state) {
        cmath_circleFit(pts.data(), static_cast<int32_t>(pts.size()), &params, &result);
        benchmark::DoNotOptimize(result.rmsError);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    cmath_circleFitResult_destruct(&result);
}
void BM_PlainEllipse(benchmark::State& state) {
    const auto pts = contaminated(Shape::ellipse, static_cast<int>(state.range(0)));
    cmath_ellipseFitParams params;
    cmath_ellipseFitParams_init(&params);
    cmath_ellipseFitResult result;
    cmath_ellipseFitResult_construct(&result);
    for (auto _ : state) {
        cmath_ellipseFit(pts.data(), static_cast<int32_t>(pts.size()), &params, &result);
        benchmark::DoNotOptimize(result.rmsError);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    cmath_ellipseFitResult_destruct(&result);
}

// Registers eight runs, four sizes with two starts each. The order in Args matters: n is read as
// range(0) and start as range(1), which goes into params.start.
void robustSizes(benchmark::internal::Benchmark* b) {
    for (int64_t n : {1000, 10000, 100000, 1000000})
        for (int64_t start : {0, 1}) b->Args({n, start});
    b->Unit(benchmark::kMillisecond);
}
// Only one argument is given, because the plain benchmarks read nothing beyond range(0).
void plainSizes(benchmark::internal::Benchmark* b) {
    for (int64_t n : {1000, 10000, 100000, 1000000}) b->Arg(n);
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_RobustLine)->Apply(robustSizes);
BENCHMARK(BM_RobustCircle)->Apply(robustSizes);
BENCHMARK(BM_RobustEllipse)->Apply(robustSizes);
BENCHMARK(BM_PlainLine)->Apply(plainSizes);
BENCHMARK(BM_PlainCircle)->Apply(plainSizes);
BENCHMARK(BM_PlainEllipse)->Apply(plainSizes);
