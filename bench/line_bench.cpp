// Line fits at the sizes users fit and at ten times less, beside a sort of
// 100 000 random doubles (the yardstick the targets are stated in), a plain
// one-pass sum (the floor for least squares), OpenCV's fitLine when it is
// installed, and the literal searches as the baseline.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "cfit.h"
#include "reference/literal_line_fits.hpp"

#ifdef CFIT_BENCH_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int32_t kLeastSquares = 0;
constexpr int32_t kMinimumZone = 1;
constexpr double kNoise = 0.05;
constexpr double kOutlierOffset = 5.0;

// A straightness profile: points along y = 0.4 x + 3 with uniform noise,
// and outliers points (spread evenly over the profile) moved well off it.
std::vector<cmath_vect> profile(int count, int outliers) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> along(-50.0, 50.0), off(-kNoise, kNoise);
    std::vector<cmath_vect> pts;
    pts.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double x = along(rng);
        pts.push_back({x, 0.4 * x + 3.0 + off(rng)});
    }
    for (int o = 0; o < outliers; ++o) {
        const auto at = static_cast<std::size_t>((2 * o + 1) * count / (2 * outliers));
        pts[at].y += (o % 2 ? kOutlierOffset : -kOutlierOffset) * (1.0 + 0.1 * o);
    }
    return pts;
}

// The yardstick S: std::sort of 100 000 uniform random doubles.
void BM_SortYardstick(benchmark::State& state) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> values(100000);
    for (double& v : values) v = u(rng);
    std::vector<double> work;
    for (auto _ : state) {
        work = values;
        std::sort(work.begin(), work.end());
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_SortYardstick)->Unit(benchmark::kMillisecond);

// The floor of least squares: one running sum each of x, y, x^2, y^2, x*y.
void BM_PlainSums(benchmark::State& state) {
    const auto pts = profile(static_cast<int>(state.range(0)), 0);
    for (auto _ : state) {
        double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
        for (const cmath_vect& p : pts) {
            sx += p.x;
            sy += p.y;
            sxx += p.x * p.x;
            syy += p.y * p.y;
            sxy += p.x * p.y;
        }
        benchmark::DoNotOptimize(sx + sy + sxx + syy + sxy);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainSums)->RangeMultiplier(10)->Range(100, 1000000)->Unit(benchmark::kMillisecond);

#ifdef CFIT_BENCH_OPENCV
// OpenCV's least-squares line on the same doubles.
void BM_OpenCvFitLine(benchmark::State& state) {
    auto pts = profile(static_cast<int>(state.range(0)), 0);
    const cv::Mat points(static_cast<int>(pts.size()), 1, CV_64FC2, pts.data());
    cv::Vec4f line;
    for (auto _ : state) {
        cv::fitLine(points, line, cv::DIST_L2, 0, 0.01, 0.01);
        benchmark::DoNotOptimize(line);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenCvFitLine)->RangeMultiplier(10)->Range(100, 1000000)->Unit(benchmark::kMillisecond);
#endif

// cmath_lineFit on a profile of range(0) points with range(1) outliers;
// watched: with a stop token installed, so the searches check it (and
// sort in checked blocks) as they go.
void runLineFit(benchmark::State& state, int32_t numIgnore, int32_t fitMode, bool watched = false) {
    const auto pts = profile(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    cfit_stopToken* token = nullptr;
    if (watched) {
        cfit_stopToken_create(&token);
        cfit_stopToken_install(token);
    }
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
    state.SetItemsProcessed(state.iterations() * state.range(0));
    cmath_lineFitResult_destruct(&result);
    if (watched) {
        cfit_stopToken_install(nullptr);
        cfit_stopToken_destroy(token);
    }
}

void BM_LineLeastSquares(benchmark::State& state) {
    runLineFit(state, 0, kLeastSquares);
}
void BM_LineExhaustive2(benchmark::State& state) {
    runLineFit(state, 2, kLeastSquares);
}
void BM_LineExhaustive3(benchmark::State& state) {
    runLineFit(state, 3, kLeastSquares);
}
void BM_LineBandExclusion10(benchmark::State& state) {
    runLineFit(state, 10, kLeastSquares);
}
void BM_LineMinimumZone0(benchmark::State& state) {
    runLineFit(state, 0, kMinimumZone);
}
void BM_LineMinimumZone2(benchmark::State& state) {
    runLineFit(state, 2, kMinimumZone);
}

// The same searches watched by a stop token: the cost of the checks.
void BM_LineWatchedMinimumZone0(benchmark::State& state) {
    runLineFit(state, 0, kMinimumZone, true);
}
void BM_LineWatchedMinimumZone2(benchmark::State& state) {
    runLineFit(state, 2, kMinimumZone, true);
}
void BM_LineWatchedExhaustive2(benchmark::State& state) {
    runLineFit(state, 2, kLeastSquares, true);
}
void BM_LineWatchedBandExclusion10(benchmark::State& state) {
    runLineFit(state, 10, kLeastSquares, true);
}
BENCHMARK(BM_LineWatchedMinimumZone0)->Args({100000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineWatchedMinimumZone2)->Args({2000, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineWatchedExhaustive2)->Args({10000, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineWatchedBandExclusion10)->Args({1000, 10})->Unit(benchmark::kMillisecond);

BENCHMARK(BM_LineLeastSquares)->ArgsProduct({{100, 1000, 10000, 100000, 1000000}, {0}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineMinimumZone0)->Args({10000, 0})->Args({100000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineMinimumZone2)->Args({200, 2})->Args({2000, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineExhaustive2)->Args({1000, 2})->Args({10000, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineExhaustive3)->Args({100, 3})->Args({1000, 3})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineBandExclusion10)->Args({100, 10})->Args({1000, 10})->Unit(benchmark::kMillisecond);

// The literal searches, at the smaller sizes only: at the larger ones they
// run for seconds to hours.
template <class Search>
void runLiteral(benchmark::State& state, Search&& search) {
    const auto pts = profile(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        const literal::Fit f = search(pts);
        benchmark::DoNotOptimize(f.error);
    }
}

void BM_LiteralExhaustive2(benchmark::State& state) {
    runLiteral(state, [](const auto& pts) { return literal::exhaustive(pts, 2); });
}
void BM_LiteralExhaustive3(benchmark::State& state) {
    runLiteral(state, [](const auto& pts) { return literal::exhaustive(pts, 3); });
}
void BM_LiteralBandExclusion10(benchmark::State& state) {
    runLiteral(state, [](const auto& pts) { return literal::bandExclusion(pts, 10); });
}
void BM_LiteralMinimumZone0(benchmark::State& state) {
    runLiteral(state, [](const auto& pts) { return literal::minimumZone(pts, 0); });
}
void BM_LiteralMinimumZone2(benchmark::State& state) {
    runLiteral(state, [](const auto& pts) { return literal::minimumZone(pts, 2); });
}

BENCHMARK(BM_LiteralExhaustive2)->Args({1000, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiteralExhaustive3)->Args({100, 3})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiteralBandExclusion10)->Args({100, 10})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiteralMinimumZone0)->Args({300, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiteralMinimumZone2)->Args({200, 2})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
