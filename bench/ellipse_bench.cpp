// Ellipse fits on noisy points of a tilted ellipse: the direct fit at 100
// and 1 000 000 points (two passes over the points, then fixed-size
// algebra), the exclusion search over every set of 2 of 20 and 3 of 12
// points beside the literal search on the same points, and the fixed-point
// fit at 100 000 points; the search over every point of 3 000 once
// excluded; the searches with an idle stop token installed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "cfit.h"
#include "reference/literal_ellipse_exclusion.hpp"

#ifdef CFIT_BENCH_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kOutlierEvery = 7;

// count points of the ellipse centred at (cx, cy) with radii rx, ry at 0.5
// rad, with Gaussian noise of sigma; every kOutlierEvery-th point is moved
// outwards by a fifth of the radius.
std::vector<cmath_vect> noisyEllipse(int count, double cx, double cy, double rx, double ry, double sigma) {
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, sigma);
    const double c = std::cos(0.5), s = std::sin(0.5);
    std::vector<cmath_vect> pts;
    pts.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double t = 2 * kPi * i / count;
        const double grow = i % kOutlierEvery == 3 ? 1.2 : 1.0;
        const double u = grow * rx * std::cos(t), v = grow * ry * std::sin(t);
        pts.push_back({cx + c * u - s * v + noise(rng), cy + s * u + c * v + noise(rng)});
    }
    return pts;
}

class Record {
public:
    Record() : ok_(cmath_ellipseFitResult_construct(&result_) >= 0) {}
    ~Record() {
        if (ok_) cmath_ellipseFitResult_destruct(&result_);
    }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    bool ok() const { return ok_; }
    cmath_ellipseFitResult* get() { return &result_; }

private:
    cmath_ellipseFitResult result_{};
    bool ok_;
};

void runFit(benchmark::State& state, int32_t numIgnore) {
    const auto pts = noisyEllipse(static_cast<int>(state.range(0)), 40, -25, 12, 5, 0.02);
    cmath_ellipseFitParams params;
    cmath_ellipseFitParams_init(&params);
    params.numIgnore = numIgnore;
    Record record;
    if (!record.ok()) {
        state.SkipWithError("construct failed");
        return;
    }
    for (auto _ : state) {
        if (cmath_ellipseFit(pts.data(), static_cast<int32_t>(pts.size()), &params, record.get()) < 0) {
            state.SkipWithError("fit failed");
            break;
        }
        benchmark::DoNotOptimize(record.get()->rmsError);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_EllipseDirect(benchmark::State& state) { runFit(state, 0); }
void BM_EllipseExclude2(benchmark::State& state) { runFit(state, 2); }
void BM_EllipseExclude3(benchmark::State& state) { runFit(state, 3); }

// The exclusion search with a stop token installed that asks nothing: the
// cost of its looks inside each set's passes, beside BM_EllipseExclude*.
void runFitWatched(benchmark::State& state, int32_t numIgnore) {
    cfit_stopToken* token = nullptr;
    if (cfit_stopToken_create(&token) < 0) {
        state.SkipWithError("token failed");
        return;
    }
    cfit_stopToken_install(token);
    runFit(state, numIgnore);
    cfit_stopToken_install(nullptr);
    cfit_stopToken_destroy(token);
}
void BM_EllipseExclude1Watched(benchmark::State& state) { runFitWatched(state, 1); }
void BM_EllipseExclude1(benchmark::State& state) { runFit(state, 1); }
void BM_EllipseExclude2Watched(benchmark::State& state) { runFitWatched(state, 2); }

// The literal exclusion search on the same points: the baseline of the
// search's speed-up.
void runLiteral(benchmark::State& state, int32_t numIgnore) {
    const auto pts = noisyEllipse(static_cast<int>(state.range(0)), 40, -25, 12, 5, 0.02);
    for (auto _ : state) {
        const literal_ellipse::Fit f = literal_ellipse::search(pts, numIgnore);
        if (f.rc < 0) {
            state.SkipWithError("fit failed");
            break;
        }
        benchmark::DoNotOptimize(f.rmsError);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
void BM_EllipseExclude2Literal(benchmark::State& state) { runLiteral(state, 2); }
void BM_EllipseExclude3Literal(benchmark::State& state) { runLiteral(state, 3); }

// Points within 0.4 units of their centroid: 100 000 of them are inside
// the fixed-point fit's supported range. At this count the inverse scatter
// block's 1/n entry is 0 in its 13 fraction bits, so the fit ends finding
// no ellipse (0, not accepted): the figure is that of the two integer
// passes over the points and the fixed-size solve.
void BM_EllipseFixedPoint(benchmark::State& state) {
    const auto pts = noisyEllipse(static_cast<int>(state.range(0)), 0.1, 0.2, 0.4, 0.25, 0.001);
    std::vector<cmath_vect32_8> raw;
    raw.reserve(pts.size());
    for (const cmath_vect& p : pts)
        raw.push_back({static_cast<int32_t>(std::lround(p.x * 256)), static_cast<int32_t>(std::lround(p.y * 256))});
    cmath_ellipseFitParams params;
    cmath_ellipseFitParams_init(&params);
    Record record;
    if (!record.ok()) {
        state.SkipWithError("construct failed");
        return;
    }
    for (auto _ : state) {
        if (cmath_ellipseFit32_8(raw.data(), static_cast<int32_t>(raw.size()), &params, record.get()) < 0) {
            state.SkipWithError("fit failed");
            break;
        }
        benchmark::DoNotOptimize(record.get()->rmsError);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_EllipseDirect)->RangeMultiplier(10)->Range(100, 1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EllipseExclude2)->Arg(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EllipseExclude3)->Arg(12)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EllipseExclude2Watched)->Arg(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EllipseExclude1)->Arg(3000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EllipseExclude1Watched)->Arg(3000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EllipseExclude2Literal)->Arg(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EllipseExclude3Literal)->Arg(12)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EllipseFixedPoint)->Arg(100000)->Unit(benchmark::kMicrosecond);

#ifdef CFIT_BENCH_OPENCV
// OpenCV's three ellipse fits on the same points, as 32-bit floats (the
// type they take; the conversion stays outside the timed loop).
template <cv::RotatedRect (*Fit)(cv::InputArray)>
void runOpenCvEllipse(benchmark::State& state) {
    const auto pts = noisyEllipse(static_cast<int>(state.range(0)), 40, -25, 12, 5, 0.02);
    std::vector<cv::Point2f> points;
    points.reserve(pts.size());
    for (const cmath_vect& p : pts) points.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
    for (auto _ : state) {
        const cv::RotatedRect e = Fit(points);
        benchmark::DoNotOptimize(e.center.x);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(runOpenCvEllipse<cv::fitEllipse>)->Name("BM_OpenCvFitEllipse")->RangeMultiplier(10)->Range(100, 1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(runOpenCvEllipse<cv::fitEllipseAMS>)->Name("BM_OpenCvFitEllipseAMS")->RangeMultiplier(10)->Range(100, 1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(runOpenCvEllipse<cv::fitEllipseDirect>)->Name("BM_OpenCvFitEllipseDirect")->RangeMultiplier(10)->Range(100, 1000000)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
