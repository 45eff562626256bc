// The registration sums are taken in leaves of pairs, in lanes, and the
// leaves combined by halving. Here: the fits at the sizes around a leaf's end,
// odd sizes, the fewest pairs and weights with zeros agree to 1e-12 with
// references computed in long double from centred sums.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "registration_test_support.hpp"
#include "src/frame/lane_sums.hpp"

namespace {

using namespace registration_test;
constexpr std::size_t kLeafPairs = cfit::kLeafSize;
using LD = long double;

constexpr double kRelative = 1e-12;

// |got - want| within kRelative of the larger of |want| and scale.
void expectClose(double got, LD want, LD scale, const std::string& what) {
    const LD bound = kRelative * std::max(std::fabs(want), scale);
    EXPECT_LE(std::fabs(static_cast<LD>(got) - want), bound) << what << ": got " << got << ", want "
                                                              << static_cast<double>(want);
}

// Sizes around the ends of the first leaves and of an uneven split.
const std::vector<std::size_t> kLeafSizes = {1,
                                             2,
                                             3,
                                             kLeafPairs - 1,
                                             kLeafPairs,
                                             kLeafPairs + 1,
                                             2 * kLeafPairs + 1,
                                             3 * kLeafPairs + 5,
                                             7 * kLeafPairs - 3};

// Pairs near (10, -5) under a rotation with scale, with noise; with
// weights, every seventh pair and the last have weight 0 and an outlying
// target, so a sum that forgets a weight moves the fit far. Small sets get
// no zeros, which would leave too few pairs.
PairSet leafPairs(std::size_t n, bool weighted, bool mirrored, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> spread(-4.0, 4.0), weight(0.2, 3.0);
    std::normal_distribution<double> jitter(0.0, 0.05);
    const double c = 1.1 * std::cos(0.3), s = 1.1 * std::sin(0.3);
    PairSet set;
    for (std::size_t i = 0; i < n; ++i) {
        const cmath_vect b{10.0 + spread(rng), -5.0 + spread(rng)};
        const double by = mirrored ? -b.y : b.y;
        cmath_vect a{c * b.x - s * by + 2.0 + jitter(rng), s * b.x + c * by - 1.0 + jitter(rng)};
        double w = weight(rng);
        if (weighted && n >= 8 && (i % 7 == 3 || i + 1 == n)) {
            w = 0.0;
            a.x += 40.0;
            a.y -= 25.0;
        }
        set.source.push_back(b);
        set.target.push_back(a);
        set.weights.push_back(w);
    }
    return set;
}

struct LDAffine {
    LD m00 = 1, m01 = 0, m10 = 0, m11 = 1, tx = 0, ty = 0;
};

// Weighted centroids and centred second moments, in long double, two passes.
struct LDMoments {
    LD W = 0, ax = 0, ay = 0, bx = 0, by = 0;
    LD Cxx = 0, Cxy = 0, Cyy = 0;            // source spread
    LD Hxx = 0, Hxy = 0, Hyx = 0, Hyy = 0;  // sum w (a - abar)_i (b - bbar)_j
};

LDMoments ldMoments(const PairSet& s, bool weighted) {
    LDMoments m;
    for (std::size_t i = 0; i < s.source.size(); ++i) {
        const LD w = weighted ? s.weights[i] : 1.0;
        m.W += w;
        m.ax += w * s.target[i].x;
        m.ay += w * s.target[i].y;
        m.bx += w * s.source[i].x;
        m.by += w * s.source[i].y;
    }
    m.ax /= m.W;
    m.ay /= m.W;
    m.bx /= m.W;
    m.by /= m.W;
    for (std::size_t i = 0; i < s.source.size(); ++i) {
        const LD w = weighted ? s.weights[i] : 1.0;
        const LD ax = s.target[i].x - m.ax, ay = s.target[i].y - m.ay;
        const LD bx = s.source[i].x - m.bx, by = s.source[i].y - m.by;
        m.Cxx += w * bx * bx;
        m.Cxy += w * bx * by;
        m.Cyy += w * by * by;
        m.Hxx += w * ax * bx;
        m.Hxy += w * ax * by;
        m.Hyx += w * ay * bx;
        m.Hyy += w * ay * by;
    }
    return m;
}

LDAffine withCentroidTranslation(LDAffine t, const LDMoments& m) {
    t.tx = m.ax - (t.m00 * m.bx + t.m01 * m.by);
    t.ty = m.ay - (t.m10 * m.bx + t.m11 * m.by);
    return t;
}

// M = H C^-1.
LDAffine ldAffine(const LDMoments& m) {
    const LD det = m.Cxx * m.Cyy - m.Cxy * m.Cxy;
    LDAffine t;
    t.m00 = (m.Hxx * m.Cyy - m.Hxy * m.Cxy) / det;
    t.m01 = (m.Hxy * m.Cxx - m.Hxx * m.Cxy) / det;
    t.m10 = (m.Hyx * m.Cyy - m.Hyy * m.Cxy) / det;
    t.m11 = (m.Hyy * m.Cxx - m.Hyx * m.Cxy) / det;
    return withCentroidTranslation(t, m);
}

LDAffine ldSimilarity(const LDMoments& m) {
    const LD spread = m.Cxx + m.Cyy;
    const LD alpha = (m.Hxx + m.Hyy) / spread, beta = (m.Hyx - m.Hxy) / spread;
    LDAffine t;
    t.m00 = alpha;
    t.m01 = -beta;
    t.m10 = beta;
    t.m11 = alpha;
    return withCentroidTranslation(t, m);
}

LD ldRms(const PairSet& s, const LDAffine& t, bool weighted) {
    LD sum = 0, W = 0;
    for (std::size_t i = 0; i < s.source.size(); ++i) {
        const LD w = weighted ? s.weights[i] : 1.0;
        const LD bx = s.source[i].x, by = s.source[i].y;
        const LD dx = s.target[i].x - (t.m00 * bx + t.m01 * by + t.tx);
        const LD dy = s.target[i].y - (t.m10 * bx + t.m11 * by + t.ty);
        sum += w * (dx * dx + dy * dy);
        W += w;
    }
    return std::sqrt(sum / W);
}

// The rotation maximising sum w (a - abar) . R (b - bbar), and the one after
// mirroring b in its x axis; the lower RMS wins.
LDAffine ldRigid(const PairSet& s, const LDMoments& m, bool weighted) {
    const LD proper = std::atan2(m.Hyx - m.Hxy, m.Hxx + m.Hyy);
    const LD mirror = std::atan2(m.Hyx + m.Hxy, m.Hxx - m.Hyy);
    LDAffine p, q;
    p.m00 = std::cos(proper);
    p.m01 = -std::sin(proper);
    p.m10 = std::sin(proper);
    p.m11 = std::cos(proper);
    q.m00 = std::cos(mirror);
    q.m01 = std::sin(mirror);
    q.m10 = std::sin(mirror);
    q.m11 = -std::cos(mirror);
    p = withCentroidTranslation(p, m);
    q = withCentroidTranslation(q, m);
    return ldRms(s, q, weighted) < ldRms(s, p, weighted) ? q : p;
}

void expectTransform(const cmath_xformLinear& got, const LDAffine& want, LD rmsWant, double rmsGot,
                     const std::string& what) {
    expectClose(got.m.m00, want.m00, 1.0L, what + " m00");
    expectClose(got.m.m01, want.m01, 1.0L, what + " m01");
    expectClose(got.m.m10, want.m10, 1.0L, what + " m10");
    expectClose(got.m.m11, want.m11, 1.0L, what + " m11");
    expectClose(got.t.x, want.tx, 1.0L, what + " tx");
    expectClose(got.t.y, want.ty, 1.0L, what + " ty");
    // An exact fit has an RMS of rounding only.
    expectClose(rmsGot, rmsWant, 1e-2L, what + " rmsError");
}

TEST(PointToPointLeafSums, FamiliesMatchLongDoubleReferences) {
    struct Family {
        uint32_t dof;
        const char* name;
        std::size_t fewest;
    };
    const Family families[] = {{kRigid, "rigid", 3}, {kSimilarity, "similarity", 2}, {kAffine, "affine", 3}};
    unsigned seed = 1;
    for (const std::size_t n : kLeafSizes) {
        for (const bool weighted : {false, true}) {
            for (const bool mirrored : {false, true}) {
                const PairSet s = leafPairs(n, weighted, mirrored, seed++);
                const LDMoments m = ldMoments(s, weighted);
                for (const Family& f : families) {
                    if (mirrored && f.dof != kRigid) continue;
                    const std::string what = std::string(f.name) + " n " + std::to_string(n) +
                                             (weighted ? " weighted" : "") + (mirrored ? " mirrored" : "");
                    PointResult r;
                    const int32_t rc = fitPoints(s, f.dof, r.get(), weighted);
                    if (n < f.fewest) {
                        EXPECT_EQ(rc, cmath_err_underdetermined) << what;
                        continue;
                    }
                    ASSERT_EQ(rc, 0) << what;
                    const LDAffine want = f.dof == kRigid        ? ldRigid(s, m, weighted)
                                          : f.dof == kSimilarity ? ldSimilarity(m)
                                                                 : ldAffine(m);
                    expectTransform(r->xform, want, ldRms(s, want, weighted), r->rmsError, what);
                }
            }
        }
    }
}

// Points whose images under an affine map lie within noise of lines of
// random directions, near the origin; zero weights as for the point pairs,
// with the line moved far away.
LinePairs leafLinePairs(std::size_t n, bool weighted, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> spread(-3.0, 3.0), weight(0.2, 3.0), direction(0.0, 3.14159);
    std::normal_distribution<double> jitter(0.0, 0.05);
    LinePairs set;
    for (std::size_t i = 0; i < n; ++i) {
        const cmath_vect p{2.0 + spread(rng), -1.0 + spread(rng)};
        const cmath_vect image{1.02 * p.x + 0.03 * p.y + 1.5 + jitter(rng), -0.05 * p.x + 0.97 * p.y - 2.5 + jitter(rng)};
        double w = weight(rng);
        cmath_vect through = image;
        if (weighted && n >= 8 && (i % 7 == 3 || i + 1 == n)) {
            w = 0.0;
            through.x += 30.0;
        }
        set.points.push_back(p);
        set.lines.push_back(lineThrough(through, direction(rng)));
        set.weights.push_back(w);
    }
    return set;
}

// Least squares of r = a (m00 px + m01 py + tx) + b (m10 px + m11 py + ty) + c
// with (a, b) the line's unit normal and c = -(its signed distance of the
// origin): the 6x6 normal equations in long double, solved by elimination
// with partial pivoting.
std::array<LD, 6> ldLineFit(const LinePairs& s, bool weighted) {
    LD A[6][7] = {};
    for (std::size_t i = 0; i < s.points.size(); ++i) {
        const LD w = weighted ? s.weights[i] : 1.0;
        const LD a = -static_cast<LD>(s.lines[i].sine), b = s.lines[i].cosine, c = -static_cast<LD>(s.lines[i].distance);
        const LD px = s.points[i].x, py = s.points[i].y;
        const LD phi[6] = {a * px, a * py, b * px, b * py, a, b};
        for (int j = 0; j < 6; ++j) {
            for (int k = 0; k < 6; ++k) A[j][k] += w * phi[j] * phi[k];
            A[j][6] -= w * c * phi[j];
        }
    }
    for (int col = 0; col < 6; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 6; ++r)
            if (std::fabs(A[r][col]) > std::fabs(A[pivot][col])) pivot = r;
        for (int k = 0; k < 7; ++k) std::swap(A[col][k], A[pivot][k]);
        for (int r = col + 1; r < 6; ++r) {
            const LD f = A[r][col] / A[col][col];
            for (int k = col; k < 7; ++k) A[r][k] -= f * A[col][k];
        }
    }
    std::array<LD, 6> x{};
    for (int r = 5; r >= 0; --r) {
        LD v = A[r][6];
        for (int k = r + 1; k < 6; ++k) v -= A[r][k] * x[static_cast<std::size_t>(k)];
        x[static_cast<std::size_t>(r)] = v / A[r][r];
    }
    return x;
}

LD ldLineRms(const LinePairs& s, const std::array<LD, 6>& x, bool weighted) {
    LD sum = 0, W = 0;
    for (std::size_t i = 0; i < s.points.size(); ++i) {
        const LD w = weighted ? s.weights[i] : 1.0;
        const LD px = s.points[i].x, py = s.points[i].y;
        const LD qx = x[0] * px + x[1] * py + x[4], qy = x[2] * px + x[3] * py + x[5];
        const cmath_shapeFLine& l = s.lines[i];
        const LD d = l.sine * qx - l.cosine * qy + l.distance;
        sum += w * d * d;
        W += w;
    }
    return std::sqrt(sum / W);
}

TEST(PointToLineLeafSums, FitMatchesLongDoubleNormalEquations) {
    std::vector<std::size_t> sizes = {6, 7};
    for (const std::size_t n : kLeafSizes)
        if (n > 7) sizes.push_back(n);
    unsigned seed = 100;
    for (const std::size_t n : sizes) {
        for (const bool weighted : {false, true}) {
            const LinePairs s = leafLinePairs(n, weighted, seed++);
            const std::string what = "n " + std::to_string(n) + (weighted ? " weighted" : "");
            const cmath_pointToLineFitParams p = lineParams();
            LineResult r;
            ASSERT_EQ(cmath_pointToLineFitWeighted(&p, s.points.data(), s.lines.data(),
                                                   weighted ? s.weights.data() : nullptr, static_cast<int32_t>(n),
                                                   r.get()),
                      0)
                << what;
            const auto x = ldLineFit(s, weighted);
            LDAffine want;
            want.m00 = x[0];
            want.m01 = x[1];
            want.m10 = x[2];
            want.m11 = x[3];
            want.tx = x[4];
            want.ty = x[5];
            expectTransform(r->xform, want, ldLineRms(s, x, weighted), r->rmsError, what);
        }
    }
}

}  // namespace

namespace {

// accepted, and xform and rmsError bit for bit (the records have padding).
template <class Result>
bool sameBits(const Result& a, const Result& b) {
    return a.accepted == b.accepted && std::memcmp(&a.xform, &b.xform, sizeof a.xform) == 0 &&
           std::memcmp(&a.rmsError, &b.rmsError, sizeof a.rmsError) == 0;
}

// The lanes follow the pairs' indices, not their addresses: the same pairs
// stored one element further into a buffer (so 8 bytes off their former
// alignment, for the doubles of the weights) give the same bits.
TEST(LeafSums, SameBitsWhereverThePairsLie) {
    const std::size_t n = 3 * kLeafPairs + 7;
    const PairSet s = leafPairs(n, true, false, 77);
    const LinePairs l = leafLinePairs(n, true, 78);
    auto shifted = [](const auto& v) {
        std::vector<typename std::decay_t<decltype(v)>::value_type> out(v.size() + 1);
        std::copy(v.begin(), v.end(), out.begin() + 1);
        return out;
    };
    const auto target = shifted(s.target), source = shifted(s.source), points = shifted(l.points);
    const auto lines = shifted(l.lines);
    const auto weights = shifted(s.weights), lineWeights = shifted(l.weights);
    const auto count = static_cast<int32_t>(n);
    for (const uint32_t dof : {kRigid, kSimilarity, kTwoScales, kAffine}) {
        for (const bool weighted : {false, true}) {
            const cmath_pointToPointFitParams p = pointParams(dof);
            PointResult here, there;
            ASSERT_EQ(fitPoints(s, dof, here.get(), weighted), 0) << dof;
            ASSERT_EQ(cmath_pointToPointFitWeighted(&p, target.data() + 1, source.data() + 1,
                                                    weighted ? weights.data() + 1 : nullptr, count, there.get()),
                      0)
                << dof;
            EXPECT_TRUE(sameBits(*here.get(), *there.get()))
                << "dof " << dof << (weighted ? " weighted" : "");
        }
    }
    for (const bool weighted : {false, true}) {
        const cmath_pointToLineFitParams p = lineParams();
        LineResult here, there;
        ASSERT_EQ(cmath_pointToLineFitWeighted(&p, l.points.data(), l.lines.data(),
                                               weighted ? l.weights.data() : nullptr, count, here.get()),
                  0);
        ASSERT_EQ(cmath_pointToLineFitWeighted(&p, points.data() + 1, lines.data() + 1,
                                               weighted ? lineWeights.data() + 1 : nullptr, count, there.get()),
                  0);
        EXPECT_TRUE(sameBits(*here.get(), *there.get()))
            << "point to line" << (weighted ? " weighted" : "");
    }
}

}  // namespace
