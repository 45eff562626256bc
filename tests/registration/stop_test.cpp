// The registration fits and the stop token: a token with no request changes
// no bit of any fit; a stop request or a passed deadline ends a fit with its
// code and the result as it was, in every family and in the point-to-line
// fit; a finished fit leaves the progress at 1.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "cfit.h"
#include "registration_test_support.hpp"
#include "stop_support.hpp"

namespace {

using namespace registration_test;

using cfit_test::InstalledStopToken;

// Enough pairs that each pass checks the token many times.
constexpr int kPairs = 1'000'000;

struct PointSet {
    std::vector<cmath_vect> target, source;
    std::vector<double> weights;
};

const PointSet& points() {
    static const PointSet set = [] {
        PointSet s;
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> u(-100.0, 100.0), w(0.5, 2.0);
        std::normal_distribution<double> noise(0.0, 0.01);
        const double c = std::cos(0.3), sn = std::sin(0.3);
        for (int i = 0; i < kPairs; ++i) {
            const cmath_vect b{u(rng), u(rng)};
            s.source.push_back(b);
            s.target.push_back({1.1 * (c * b.x - sn * b.y) + 4 + noise(rng), 1.1 * (sn * b.x + c * b.y) - 2 + noise(rng)});
            s.weights.push_back(w(rng));
        }
        return s;
    }();
    return set;
}

const LinePairs& lines() {
    static const LinePairs set = noisyLinePairs(
        Affine{(Eigen::Matrix2d() << 1.02, 0.03, -0.05, 0.97).finished(), Eigen::Vector2d(1.5, -2.5)}, kPairs, 0.01,
        6);
    return set;
}

// Every fit of the families, weighted, into a result of the common layout.
struct Fit {
    const char* name;
    uint32_t dof;  // 0: point-to-line
};
const Fit kFits[] = {{"rigid", 3}, {"similarity", 4}, {"two scales", 5}, {"affine", 6}, {"point-to-line", 0}};

int32_t run(const Fit& f, cmath_pointToPointFitResult& r) {
    if (f.dof == 0) {
        cmath_pointToLineFitParams p;
        cmath_pointToLineFitParams_init(&p);
        return cmath_pointToLineFitWeighted(&p, lines().points.data(), lines().lines.data(), lines().weights.data(),
                                            kPairs, reinterpret_cast<cmath_pointToLineFitResult*>(&r));
    }
    cmath_pointToPointFitParams p;
    cmath_pointToPointFitParams_init(&p);
    p.dof = f.dof;
    return cmath_pointToPointFitWeighted(&p, points().target.data(), points().source.data(), points().weights.data(),
                                         kPairs, &r);
}

// Field by field, to the bit (the record has padding after accepted).
bool sameBits(const cmath_pointToPointFitResult& a, const cmath_pointToPointFitResult& b) {
    return a.accepted == b.accepted && std::memcmp(&a.xform, &b.xform, sizeof a.xform) == 0 &&
           std::memcmp(&a.rmsError, &b.rmsError, sizeof a.rmsError) == 0;
}

cmath_pointToPointFitResult stale() {
    return cmath_pointToPointFitResult{7u, {{-7, 8}, {2, 3, 4, 5}}, -42.0};
}

TEST(RegistrationStop, AnInstalledTokenChangesNoBitAndEndsAtFullProgress) {
    for (const Fit& f : kFits) {
        SCOPED_TRACE(f.name);
        cmath_pointToPointFitResult plain = stale(), withToken = stale();
        ASSERT_EQ(run(f, plain), 0);
        InstalledStopToken token;
        ASSERT_EQ(run(f, withToken), 0);
        EXPECT_TRUE(sameBits(plain, withToken));
        double progress = -1.0;
        ASSERT_EQ(cfit_stopToken_getProgress(token.get(), &progress), 0);
        EXPECT_EQ(progress, 1.0);
    }
}

TEST(RegistrationStop, ARequestOrAPassedDeadlineEndsTheFitWithTheRecordAsItWas) {
    for (const Fit& f : kFits) {
        for (bool deadline : {false, true}) {
            SCOPED_TRACE(std::string(f.name) + (deadline ? ", deadline" : ", request"));
            InstalledStopToken token;
            if (deadline)
                ASSERT_EQ(cfit_stopToken_setTimeout(token.get(), 0.0), 0);
            else
                ASSERT_EQ(cfit_stopToken_requestStop(token.get()), 0);
            cmath_pointToPointFitResult r = stale();
            const cmath_pointToPointFitResult before = r;
            EXPECT_EQ(run(f, r), deadline ? cfit_err_deadlinePassed : csys_err_stopped);
            EXPECT_TRUE(sameBits(r, before));
        }
    }
}

}  // namespace
