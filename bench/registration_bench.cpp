// Point-set registration from 100 to 1 000 000 pairs: each point-to-point
// family (one pass for the moments, one for the RMS, which measures both of
// the rigid family's candidates at once) and the point-to-line fit (one
// accumulation pass, one 6x6 solve, one RMS pass), on fiducial-like sets in
// stage coordinates far from the origin, against a plain pass over the
// pairs and the peers that do the same job.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "cfit.h"

#ifdef CFIT_BENCH_EIGEN
// GCC 12 takes Eigen's aligned stores of the 2-vector means in umeyama for
// overreads.
#pragma GCC diagnostic ignored "-Wstringop-overread"
#include <Eigen/Geometry>
#endif
#ifdef CFIT_BENCH_OPENCV
#include <opencv2/calib3d.hpp>
#endif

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

// The floor of the pair fits: one running sum each of the source and the
// target coordinates, their squares and the cross products of a
// point-to-point fit, over the two arrays the fits are handed (32 bytes a
// pair). The point-to-line fit reads a point and a line a pair (16 + 48
// bytes), twice as much.
void BM_PlainPairSums(benchmark::State& state) {
    const Pairs p = makePairs(static_cast<int>(state.range(0)));
    const std::size_t n = p.source.size();
    for (auto _ : state) {
        double sax = 0, say = 0, sbx = 0, sby = 0;
        double saxx = 0, sayy = 0, sbxx = 0, sbyy = 0, sbxy = 0;
        double saxbx = 0, saxby = 0, saybx = 0, sayby = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const cmath_vect& a = p.target[i];
            const cmath_vect& b = p.source[i];
            sax += a.x;
            say += a.y;
            sbx += b.x;
            sby += b.y;
            saxx += a.x * a.x;
            sayy += a.y * a.y;
            sbxx += b.x * b.x;
            sbyy += b.y * b.y;
            sbxy += b.x * b.y;
            saxbx += a.x * b.x;
            saxby += a.x * b.y;
            saybx += a.y * b.x;
            sayby += a.y * b.y;
        }
        benchmark::DoNotOptimize(sax + say + sbx + sby + saxx + sayy + sbxx + sbyy + sbxy + saxbx + saxby +
                                 saybx + sayby);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_PlainPairSums)->RangeMultiplier(10)->Range(100, 1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PointToPointRigid)->RangeMultiplier(10)->Range(100, 1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PointToPointSimilarity)->RangeMultiplier(10)->Range(100, 1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PointToPointTwoScales)->RangeMultiplier(10)->Range(100, 1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PointToPointAffine)->RangeMultiplier(10)->Range(100, 1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PointToLine)->RangeMultiplier(10)->Range(100, 1000000)->Unit(benchmark::kMicrosecond);

#ifdef CFIT_BENCH_EIGEN
// Eigen's umeyama on the same pairs (mapped in place, no copy), without and
// with scaling: the rigid and the similarity fit.
void runUmeyama(benchmark::State& state, bool withScaling) {
    const Pairs p = makePairs(static_cast<int>(state.range(0)));
    const auto n = static_cast<Eigen::Index>(p.source.size());
    const Eigen::Map<const Eigen::Matrix2Xd> src(&p.source.front().x, 2, n);
    const Eigen::Map<const Eigen::Matrix2Xd> dst(&p.target.front().x, 2, n);
    for (auto _ : state) {
        const Eigen::Matrix3d t = Eigen::umeyama(src, dst, withScaling);
        benchmark::DoNotOptimize(t.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
void BM_EigenUmeyamaRigid(benchmark::State& state) { runUmeyama(state, false); }
void BM_EigenUmeyamaSimilarity(benchmark::State& state) { runUmeyama(state, true); }
BENCHMARK(BM_EigenUmeyamaRigid)->RangeMultiplier(10)->Range(100, 1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EigenUmeyamaSimilarity)->RangeMultiplier(10)->Range(100, 1000000)->Unit(benchmark::kMicrosecond);
#endif

#ifdef CFIT_BENCH_OPENCV
// OpenCV's affine and partial affine (similarity) estimates as plain least
// squares: a reprojection threshold no pair exceeds makes every pair an
// inlier of the first sample, so one RANSAC iteration runs, and the
// Levenberg-Marquardt refinement over all pairs gives the least-squares fit.
void runOpenCvAffine(benchmark::State& state, bool partial) {
    const Pairs p = makePairs(static_cast<int>(state.range(0)));
    const int n = static_cast<int>(p.source.size());
    const cv::Mat src(n, 1, CV_64FC2, const_cast<cmath_vect*>(p.source.data()));
    const cv::Mat dst(n, 1, CV_64FC2, const_cast<cmath_vect*>(p.target.data()));
    constexpr double kAllInliers = 1e12;
    constexpr size_t kOneIteration = 1;
    constexpr size_t kRefineIterations = 10;
    for (auto _ : state) {
        const cv::Mat t =
            partial ? cv::estimateAffinePartial2D(src, dst, cv::noArray(), cv::RANSAC, kAllInliers,
                                                  kOneIteration, 0.99, kRefineIterations)
                    : cv::estimateAffine2D(src, dst, cv::noArray(), cv::RANSAC, kAllInliers,
                                           kOneIteration, 0.99, kRefineIterations);
        benchmark::DoNotOptimize(t.data);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
void BM_OpenCvEstimateAffine2D(benchmark::State& state) { runOpenCvAffine(state, false); }
void BM_OpenCvEstimateAffinePartial2D(benchmark::State& state) { runOpenCvAffine(state, true); }
BENCHMARK(BM_OpenCvEstimateAffine2D)->RangeMultiplier(10)->Range(100, 1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenCvEstimateAffinePartial2D)->RangeMultiplier(10)->Range(100, 1000000)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
