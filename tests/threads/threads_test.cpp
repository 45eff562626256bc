// Many threads fitting at once, each on its own records with its own
// attention handler, must get the results a single thread gets, bit for
// bit. Built with ThreadSanitizer in its own stage of scripts/test.sh, this
// is also the race check of the whole library.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cfit.h"
#include "test_support.hpp"

namespace {

// Each job builds its parameters and input, runs one fit through observe and packs everything the
// fit wrote into an Outcome. The test first runs every job on the main thread to get the expected
// Outcomes, then lets all threads run the same jobs in rotated order and compares after joining
// them. The threads share only the job list, its static input data and the start counter; result
// records, poll counters and outcome lists belong to one thread each. The input generators use
// fixed seeds, so the data is the same on every run.
constexpr int kThreads = 8;
// From the second round on, a thread repeats jobs after having run all the others, so state that
// one fit leaves behind for the next would show as a difference.
constexpr int kRounds = 3;

// What a fit returned, as raw bits, so that equal means identical.
struct Outcome {
    int32_t code = 0;
    std::vector<uint64_t> bits;
    std::vector<int32_t> indices;
    // Part of the comparison too: a fit must poll equally often in every run, not just end at the
    // same numbers.
    int64_t polls = 0;

    // Copying the bits makes the comparison stricter than == on doubles: 0.0 and -0.0 differ,
    // while a NaN equals a NaN with the same bits.
    void add(std::initializer_list<double> values) {
        for (double value : values) {
            uint64_t b;
            std::memcpy(&b, &value, sizeof b);
            bits.push_back(b);
        }
    }
    // Copies the elements, because v belongs to a result record that is destructed before the
    // Outcome is compared.
    void addIndices(const cstd_vector32& v) { indices.assign(v.data, v.data + v.size); }
    bool operator==(const Outcome&) const = default;
};

// The attention handler of one thread: counts its polls.
int32_t countPoll(void* context) {
    // A plain, unsynchronized increment: the counter lives in the Outcome of one observe call, so
    // only the thread making that call may poll with this context.
    ++*static_cast<int64_t*>(context);
    // Zero lets the fit go on; AttentionStop in the test support returns a non-zero code to stop a
    // search.
    return 0;
}

// One fit on a fresh result record of type Record (a cfit_test::Scoped),
// with this thread's poll counter installed: fit(result) gives the code,
// read(out, result) records what the fit wrote.
template <class Record, class Fit, class Read>
Outcome observe(Fit fit, Read read) {
    Outcome out;
    // The handler keeps a pointer into out, so it has to be removed again before out leaves this
    // function.
    csys_attention_setHandler(&countPoll, &out.polls);
    {
        // The inner scope destructs the record while the counter is still installed, and read must
        // copy what it needs before that happens.
        Record result;
        out.code = fit(result.get());
        read(out, result.value);
    }
    csys_attention_setHandler(nullptr, nullptr);
    return out;
}

using LineResult = cfit_test::Scoped<cmath_lineFitResult, cmath_lineFitResult_construct, cmath_lineFitResult_destruct>;
using ParabolaResult =
    cfit_test::Scoped<cmath_parabolaFitResult, cmath_parabolaFitResult_construct, cmath_parabolaFitResult_destruct>;
using CircleResult =
    cfit_test::Scoped<cmath_circleFitResult, cmath_circleFitResult_construct, cmath_circleFitResult_destruct>;
using EllipseResult =
    cfit_test::Scoped<cmath_ellipseFitResult, cmath_ellipseFitResult_construct, cmath_ellipseFitResult_destruct>;
using PointToPointResult = cfit_test::Scoped<cmath_pointToPointFitResult, cmath_pointToPointFitResult_construct,
                                             cmath_pointToPointFitResult_destruct>;
using PointToLineResult = cfit_test::Scoped<cmath_pointToLineFitResult, cmath_pointToLineFitResult_construct,
                                            cmath_pointToLineFitResult_destruct>;

// The same Job object is run by several threads at once, so run may only read what it shares with
// other calls.
struct Job {
    std::string name;
    std::function<Outcome()> run;
};

// Points along a line of slope 0.3 starting at (1000, -2000), 0.1 apart in x. Where i % 17 is 5,
// the point is lifted by 0.5, fifty times the noise deviation; with n = 60 these are the four
// points 5, 22, 39 and 56.
std::vector<cmath_vect> noisyLine(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.01);
    std::vector<cmath_vect> points;
    for (int i = 0; i < n; ++i) {
        const double t = i * 0.1;
        points.push_back({1000.0 + t, -2000.0 + 0.3 * t + noise(rng) + (i % 17 == 5 ? 0.5 : 0.0)});
    }
    return points;
}

// Starts from the library's default parameters and overrides two. The lambda may capture by
// reference because observe calls it before returning.
Outcome fitLine(const std::vector<cmath_vect>& points, int32_t numIgnore, int32_t mode) {
    cmath_lineFitParams params;
    cmath_lineFitParams_init(&params);
    params.numIgnore = numIgnore;
    params.fitMode = mode;
    return observe<LineResult>(
        [&](cmath_lineFitResult* r) {
            return cmath_lineFit(points.data(), static_cast<int32_t>(points.size()), &params, r);
        },
        [](Outcome& out, const cmath_lineFitResult& r) {
            // The accepted flag is widened to double so that it travels in the same bit list as
            // the numbers.
            out.add({r.line.cosine, r.line.sine, r.line.distance, r.rmsError, static_cast<double>(r.accepted)});
            out.addIndices(r.ignoredIndices);
        });
}

// A noisy arc of y = 0.02 x^2 turned by 0.4 rad, far from the origin.
std::vector<cmath_vect> noisyArc(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.02);
    std::vector<cmath_vect> points;
    const double c = std::cos(0.4), s = std::sin(0.4);
    for (int i = 0; i < n; ++i) {
        // x runs from -20 to 20 with both ends included, so n must be at least 2 or the division
        // is by zero. At either end y is 0.02 * 400 = 8 before noise.
        const double x = -20.0 + 40.0 * i / (n - 1), y = 0.02 * x * x + noise(rng);
        points.push_back({500.0 + c * x - s * y, 300.0 + s * x + c * y});
    }
    return points;
}

// Weights 1, 2, 3, 1, 2, 3, ... for count points.
std::vector<double> cyclingWeights(std::size_t count) {
    std::vector<double> weights;
    for (std::size_t i = 0; i < count; ++i) weights.push_back(1.0 + static_cast<double>(i % 3));
    return weights;
}

// The companion vectors are built anew in each call, so no two threads share one, and before
// observe installs the counter. They must outlive the observe call, which passes their addresses
// to the fit.
Outcome fitParabola(const std::vector<cmath_vect>& points, int32_t maxIterations, bool weighted) {
    cmath_parabolaFitParams params;
    cmath_parabolaFitParams_init(&params);
    params.maxIterations = maxIterations;
    const cfit_test::PointVector v(points);
    const cfit_test::DoubleVector w(cyclingWeights(points.size()));
    return observe<ParabolaResult>(
        [&](cmath_parabolaFitResult* r) {
            return weighted ? cmath_parabolaFitWeightedVector(&v.v, &w.v, &params, r)
                            : cmath_parabolaFitVector(&v.v, &params, r);
        },
        [](Outcome& out, const cmath_parabolaFitResult& r) {
            const cmath_shapeParabola& p = r.parabola;
            out.add({p.pose.angle, p.pose.cosine, p.pose.sine, p.pose.t.x, p.pose.t.y, p.coefficient, r.rmsError,
                     static_cast<double>(r.valid)});
        });
}

// A noisy ring of radius 3 about (40, -25), every seventh point pushed out.
std::vector<cmath_vect> noisyRing(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.02);
    std::vector<cmath_vect> points;
    for (int i = 0; i < n; ++i) {
        // With n = 16 the angles reach 6.0 rad, just short of a full turn, and the points pushed
        // out are 3 and 10, as many as the circle search job excludes.
        const double a = 0.4 * i, r = 3.0 + noise(rng) + (i % 7 == 3 ? 0.8 : 0.0);
        points.push_back({40.0 + r * std::cos(a), -25.0 + r * std::sin(a)});
    }
    return points;
}

Outcome fitCircle(const std::vector<cmath_vect>& points, int32_t numIgnore, uint32_t radiusMode, uint32_t method,
                  uint32_t refine, bool weighted) {
    cmath_circleFitParams params;
    cmath_circleFitParams_init(&params);
    params.numIgnore = numIgnore;
    params.radiusMode = radiusMode;
    // Matches the radius that noisyRing generates, so the fixed radius job fits a circle that
    // suits its data.
    params.radius = 3.0;
    params.method = method;
    params.refine = refine;
    const std::vector<double> weights = cyclingWeights(points.size());
    const auto n = static_cast<int32_t>(points.size());
    return observe<CircleResult>(
        [&](cmath_circleFitResult* r) {
            return weighted ? cmath_circleFitWeighted(points.data(), n, weights.data(), &params, r)
                            : cmath_circleFit(points.data(), n, &params, r);
        },
        [](Outcome& out, const cmath_circleFitResult& r) {
            out.add({r.circle.center.x, r.circle.center.y, r.circle.radius, r.rmsError,
                     static_cast<double>(r.accepted)});
            out.addIndices(r.ignoredIndices);
        });
}

// A noisy ellipse of radii 4 and 2.5 turned by 0.5 about (-30, 12), every
// ninth point pushed out.
std::vector<cmath_vect> noisyOval(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.02);
    std::vector<cmath_vect> points;
    const double c = std::cos(0.5), s = std::sin(0.5);
    for (int i = 0; i < n; ++i) {
        // k scales both radii, so noise and push-out are relative: 0.2 moves a point by 0.8 on the
        // long axis but 0.5 on the short one. With n = 14 the points pushed out are 4 and 13.
        const double t = 0.45 * i, k = 1.0 + noise(rng) + (i % 9 == 4 ? 0.2 : 0.0);
        const double x = 4.0 * k * std::cos(t), y = 2.5 * k * std::sin(t);
        points.push_back({-30.0 + c * x - s * y, 12.0 + s * x + c * y});
    }
    return points;
}

Outcome fitEllipse(const std::vector<cmath_vect>& points, int32_t numIgnore, bool fixedPoint) {
    cmath_ellipseFitParams params;
    cmath_ellipseFitParams_init(&params);
    params.numIgnore = numIgnore;
    const auto n = static_cast<int32_t>(points.size());
    std::vector<cmath_vect32_8> fixed;  // about the origin, in range of the integer fit
    // Undoes the centre (-30, 12) and scales by 256, rounding to the nearest integer: x = -26
    // becomes 4 * 256 = 1024. The fixed point fit thus sees a different centre and scale from the
    // double fit, and each is compared only with its own expected Outcome.
    for (auto p : points)
        fixed.push_back({static_cast<int32_t>(std::lround((p.x + 30.0) * 256.0)),
                         static_cast<int32_t>(std::lround((p.y - 12.0) * 256.0))});
    return observe<EllipseResult>(
        [&](cmath_ellipseFitResult* r) {
            return fixedPoint ? cmath_ellipseFit32_8(fixed.data(), n, &params, r)
                              : cmath_ellipseFit(points.data(), n, &params, r);
        },
        [](Outcome& out, const cmath_ellipseFitResult& r) {
            const cmath_shapeEllipse& e = r.ellipse;
            out.add({e.xform.t.x, e.xform.t.y, e.radiusX, e.radiusY, e.angle, r.rmsError,
                     static_cast<double>(r.accepted)});
            out.addIndices(r.ignoredIndices);
        });
}

// Source points and their noisy images under a turn, scale and shift.
struct Pairs {
    // All four vectors are matched by index: entry i of each describes the same pair.
    std::vector<cmath_vect> target, source;
    std::vector<cmath_shapeFLine> lines;  // a line through each target point
    std::vector<double> weights;
};

Pairs noisyPairs(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.01);
    std::uniform_real_distribution<double> box(-50.0, 50.0);
    Pairs p;
    for (int i = 0; i < n; ++i) {
        // Braces evaluate their elements from left to right, so x is drawn before y and the random
        // sequence is well defined; the same holds for the two noise draws below.
        const cmath_vect b{box(rng), box(rng)};
        // A turn with cosine 0.8 and sine 0.6, scale 1.1 and shift (7, -3): b = (10, 0) maps to
        // (15.8, 3.6) before noise.
        const cmath_vect a{1.1 * (0.8 * b.x - 0.6 * b.y) + 7.0 + noise(rng), 1.1 * (0.6 * b.x + 0.8 * b.y) - 3.0 + noise(rng)};
        p.source.push_back(b);
        p.target.push_back(a);
        // Two alternating directions, because parallel lines alone would leave the shift along
        // them undetermined.
        const double angle = i % 2 ? 0.3 : 1.9;
        cmath_shapeFLine line;
        // The distance is a projected on the normal (-sin, cos), which puts the line through a.
        // For a = (0, 2) and angle 0.3 it is about 1.91.
        cmath_shapeFLine_initCosSinDistance(&line, std::cos(angle), std::sin(angle),
                                            std::cos(angle) * a.y - std::sin(angle) * a.x);
        p.lines.push_back(line);
        p.weights.push_back(0.5 + static_cast<double>(i % 4));
    }
    return p;
}

// Both registration results carry a transform, its error and acceptance.
template <class Result>
void addXform(Outcome& out, const Result& r) {
    const cmath_xformLinear& x = r.xform;
    out.add({x.t.x, x.t.y, x.m.m00, x.m.m01, x.m.m10, x.m.m11, r.rmsError, static_cast<double>(r.accepted)});
}

Outcome fitPointToPoint(const Pairs& pairs, uint32_t dof) {
    cmath_pointToPointFitParams params;
    cmath_pointToPointFitParams_init(&params);
    params.dof = dof;
    return observe<PointToPointResult>(
        [&](cmath_pointToPointFitResult* r) {
            // Target goes before source here. Both are cmath_vect arrays, so swapping them would
            // compile and fit the inverse mapping.
            return cmath_pointToPointFitWeighted(&params, pairs.target.data(), pairs.source.data(),
                                                 pairs.weights.data(), static_cast<int32_t>(pairs.target.size()), r);
        },
        addXform<cmath_pointToPointFitResult>);
}

Outcome fitPointToLine(const Pairs& pairs) {
    cmath_pointToLineFitParams params;
    cmath_pointToLineFitParams_init(&params);
    return observe<PointToLineResult>(
        [&](cmath_pointToLineFitResult* r) {
            return cmath_pointToLineFitWeighted(&params, pairs.source.data(), pairs.lines.data(), pairs.weights.data(),
                                                static_cast<int32_t>(pairs.source.size()), r);
        },
        addXform<cmath_pointToLineFitResult>);
}

// One job per family and search kind; each family adds its own.
std::vector<Job> jobs() {
    // Static, so the lambdas below can use the data without capturing it and it outlives this
    // call. It is filled when the test calls jobs(), before any thread starts, and is only read
    // afterwards.
    static const std::vector<cmath_vect> line = noisyLine(60, 1);
    static const std::vector<cmath_vect> arc = noisyArc(80, 2);
    static const Pairs pairs = noisyPairs(40, 3);
    static const std::vector<cmath_vect> ring = noisyRing(16, 4);
    static const std::vector<cmath_vect> oval = noisyOval(14, 5);
    return {
        {"line least squares, 2 excluded", [] { return fitLine(line, 2, 0); }},
        {"line band exclusion, 5 excluded", [] { return fitLine(line, 5, 0); }},
        {"line minimum zone, 3 excluded", [] { return fitLine(line, 3, 1); }},
        {"parabola, axis search", [] { return fitParabola(arc, 60, false); }},
        {"parabola, weighted axis search", [] { return fitParabola(arc, 60, true); }},
        {"point-to-point rigid", [] { return fitPointToPoint(pairs, 3); }},
        {"point-to-point affine", [] { return fitPointToPoint(pairs, 6); }},
        {"point-to-line", [] { return fitPointToLine(pairs); }},
        {"circle search, 2 excluded", [] { return fitCircle(ring, 2, 0, 0, 0, false); }},
        {"circle fixed radius, 1 excluded, refined", [] { return fitCircle(ring, 1, 1, 0, 1, false); }},
        {"circle Taubin, weighted, refined", [] { return fitCircle(ring, 0, 0, 2, 1, true); }},
        {"ellipse, 2 excluded", [] { return fitEllipse(oval, 2, false); }},
        {"ellipse, fixed point", [] { return fitEllipse(oval, 0, true); }},
    };
}

TEST(Threads, EveryFamilyGivesTheSingleThreadedResultsBitForBit) {
    const std::vector<Job> all = jobs();
    std::vector<Outcome> expected;
    for (const Job& job : all) {
        // The baseline is complete before the first thread exists, so the comparison below has
        // single-threaded results to hold against.
        expected.push_back(job.run());
        EXPECT_EQ(expected.back().code, 0) << job.name;  // every job is a fit that succeeds
    }

    // Sized up front so that the outer vector never moves while threads run; each thread appends
    // only to its own inner vector and needs no lock.
    std::vector<std::vector<Outcome>> seen(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads are running.
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();  // start together
            // Thread t begins at job t, so different fits overlap in time instead of all threads
            // running the same one in step.
            for (int round = 0; round < kRounds; ++round)
                for (std::size_t j = 0; j < all.size(); ++j)
                    seen[static_cast<std::size_t>(t)].push_back(all[(j + static_cast<std::size_t>(t)) % all.size()].run());
        });
    }
    // Joining makes the threads' writes to seen visible here, so the checks below can read it
    // without a lock.
    for (auto& thread : threads) thread.join();

    for (int t = 0; t < kThreads; ++t) {
        const auto& outcomes = seen[static_cast<std::size_t>(t)];
        // Fatal on purpose: a wrong count would make the index arithmetic below meaningless. With
        // 13 jobs and 3 rounds each thread has 39 outcomes.
        ASSERT_EQ(outcomes.size(), all.size() * kRounds);
        for (std::size_t k = 0; k < outcomes.size(); ++k) {
            // Repeats the rotation used by the threads to find which job produced entry k. For
            // thread 3 and k = 14, 14 % 13 = 1 and 1 + 3 = 4, the weighted parabola job.
            const std::size_t j = (k % all.size() + static_cast<std::size_t>(t)) % all.size();
            EXPECT_EQ(outcomes[k], expected[j]) << "thread " << t << ": " << all[j].name;
        }
    }
}

}  // namespace
