// Point-to-line fit: parameter and result records, the four entry points,
// and the exported accumulator (initialise, add a pair, solve, RMS).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "cfit.h"
#include "companion/cstd/status.hpp"
#include "src/frame/cleanup_list.hpp"
#include "src/frame/fit_frame.hpp"
#include "src/frame/lane_sums.hpp"
#include "src/registration/registration_common.hpp"

namespace {

using namespace cfit;
using namespace cfit::registration;

// The unknowns theta = (m00, m01, m10, m11, tx, ty), and phi+ with the
// line's offset c as its seventh element.
constexpr int kUnknowns = 6;
constexpr int kExtended = kUnknowns + 1;
constexpr int kWeightIndex = 28;
constexpr double kConditionLimit = 1e12;

// Position of element (j, k), j <= k, of the upper triangle of the 7x7 form
// stored row by row.
constexpr int triangleIndex(int j, int k) { return j * kExtended - j * (j - 1) / 2 + (k - j); }
static_assert(triangleIndex(kUnknowns, kUnknowns) == 27);

int32_t checkParams(const cmath_pointToLineFitParams& p) {
    return cfit::registration::checkParams(p.rmsLimit, p.dof == kAffineDof);
}

void addPair(double a, double b, double c, double px, double py, double w, cfit_pointLineVals& vals) {
    const double phi[kExtended] = {a * px, a * py, b * px, b * py, a, b, c};
    for (int j = 0; j < kExtended; ++j) {
        const double wj = w * phi[j];
        vals.values[triangleIndex(j, j)] += wj * phi[j];
        for (int k = j + 1; k < kExtended; ++k) vals.values[triangleIndex(j, k)] += 2.0 * wj * phi[k];
    }
    vals.values[kWeightIndex] += w;
}

std::array<double, kUnknowns> thetaOf(const cmath_xformLinear& xf) {
    return {xf.m.m00, xf.m.m01, xf.m.m10, xf.m.m11, xf.t.x, xf.t.y};
}

// The normal equations A x = B of sum w r^2, each unknown scaled by the
// root of its diagonal: the unknowns of the translation and of the matrix
// differ in size by the coordinates' magnitude, which alone would make the
// system look singular to the condition estimate.
int32_t solveNormalEquations(const cfit_pointLineVals& vals, cmath_xformLinear& xform) {
    cmath_nmmatrix A, B, X;
    return cfit::withCleanup<3>([&](auto& cleanup) -> int32_t {
        CFIT_FORWARD_IF_ERROR(cmath_nmmatrix_constructRowsCols(&A, kUnknowns, kUnknowns));
        cleanup.template always<cmath_nmmatrix_destruct>(&A);
        CFIT_FORWARD_IF_ERROR(cmath_nmmatrix_constructRowsCols(&B, kUnknowns, 1));
        cleanup.template always<cmath_nmmatrix_destruct>(&B);
        CFIT_FORWARD_IF_ERROR(cmath_nmmatrix_construct(&X));
        cleanup.template always<cmath_nmmatrix_destruct>(&X);
        double scale[kUnknowns];
        for (int j = 0; j < kUnknowns; ++j) {
            const double diagonal = 2.0 * vals.values[triangleIndex(j, j)];
            scale[j] = diagonal > 0.0 ? 1.0 / std::sqrt(diagonal) : 1.0;
        }
        for (int j = 0; j < kUnknowns; ++j) {
            A.rows[j][j] = 2.0 * vals.values[triangleIndex(j, j)] * scale[j] * scale[j];
            for (int k = j + 1; k < kUnknowns; ++k)
                A.rows[j][k] = A.rows[k][j] = vals.values[triangleIndex(j, k)] * scale[j] * scale[k];
            B.rows[j][0] = -vals.values[triangleIndex(j, kUnknowns)] * scale[j];
        }
        double condition = 0.0;
        const int32_t rc = cmath_nmmatrix_solve(&A, &B, &X, CMATH_SOLVE_LU, &condition, kConditionLimit);
        CFIT_FORWARD_IF_ERROR(rc);
        double x[kUnknowns];
        for (int j = 0; j < kUnknowns; ++j) {
            x[j] = X.rows[j][0] * scale[j];
            // Undoing the equilibration may leave the range of double.
            CFIT_RETURN_ERROR_IF(!std::isfinite(x[j]), csys_err_singular);
        }
        xform.m = cmath_matrix{x[0], x[1], x[2], x[3]};
        xform.t = cmath_vect{x[4], x[5]};
        return rc;
    });
}

double quadraticForm(const cfit_pointLineVals& vals, const cmath_xformLinear& xform) {
    const auto theta = thetaOf(xform);
    double form = vals.values[triangleIndex(kUnknowns, kUnknowns)];
    for (int j = 0; j < kUnknowns; ++j) {
        for (int k = j; k < kUnknowns; ++k) form += vals.values[triangleIndex(j, k)] * theta[j] * theta[k];
        form += vals.values[triangleIndex(j, kUnknowns)] * theta[j];
    }
    return form;
}

struct PointLinePairs {
    std::span<const cmath_vect> points;
    std::span<const cmath_shapeFLine> lines;
    const double* weights = nullptr;
};

// The unit normal (a, b) = (-sine, cosine) of a line.
int32_t normalOf(const cmath_shapeFLine& line, double& a, double& b) {
    double sine = 0.0, cosine = 0.0;
    CFIT_FORWARD_IF_ERROR(cmath_shapeFLine_getSine(&line, &sine));
    CFIT_FORWARD_IF_ERROR(cmath_shapeFLine_getCosine(&line, &cosine));
    a = -sine;
    b = cosine;
    return cmath_ok;
}

// The reference points: the first point, and its foot on its own line.
// The sums are taken relative to them, so that the moments of points and
// lines far from the origin do not cancel. The points are seen scaled by
// 2^pointExponent, the lines (and so the foot) by 2^lineExponent and the
// weights by 2^weightExponent: all 0 for ordinary data.
struct References {
    cmath_vect point{0.0, 0.0};
    cmath_vect onLines{0.0, 0.0};
    int pointExponent = 0;
    int lineExponent = 0;
    int weightExponent = 0;

    bool scaled() const { return pointExponent != 0 || lineExponent != 0 || weightExponent != 0; }
};

cmath_vect scaledBy(cmath_vect p, int e) { return cmath_vect{std::ldexp(p.x, e), std::ldexp(p.y, e)}; }

// The first point and its foot in the scaled coordinates of refs.
int32_t referencesOf(const PointLinePairs& pairs, References& refs) {
    if (pairs.points.empty()) return cmath_ok;
    const cmath_vect first = pairs.points.front();
    refs.point = scaledBy(first, refs.pointExponent);
    double a = 0.0, b = 0.0, distance = 0.0;
    CFIT_FORWARD_IF_ERROR(normalOf(pairs.lines.front(), a, b));
    CFIT_FORWARD_IF_ERROR(cmath_shapeFLine_distanceFrom(&pairs.lines.front(), &first, &distance));
    if (refs.lineExponent != 0) {
        // The same foot, formed from the scaled point and line.
        cmath_shapeFLine line = pairs.lines.front();
        line.distance = std::ldexp(line.distance, refs.lineExponent);
        const cmath_vect at = scaledBy(first, refs.lineExponent);
        CFIT_FORWARD_IF_ERROR(cmath_shapeFLine_distanceFrom(&line, &at, &distance));
        refs.onLines = cmath_vect{at.x + distance * a, at.y + distance * b};
        return cmath_ok;
    }
    // The distance falls by one per unit step along the normal.
    refs.onLines = cmath_vect{first.x + distance * a, first.y + distance * b};
    return cmath_ok;
}

// The largest magnitudes the accumulation met: of the points relative to
// the first, of the offsets c and of the weights.
struct LineMagnitudes {
    double point = 0.0;
    double offset = 0.0;
    double weight = 0.0;
};

// The distinct sums of the accumulator, each over a leaf of pairs in a
// lane of two pairs side by side. With a = -sine, b = cosine and
// c = -(signed distance of the reference foot from the line), they are
// w times the products below; the entries of the table that repeat one
// (a b px py, a b px, a b py) share it, and the factor 2 of the
// off-diagonal entries is applied to the finished sums, which doubles them
// exactly.
enum LineSum : std::size_t {
    kAaXx, kAaXy, kAaYy, kAaX, kAaY, kAa,  // a a (px^2, px py, py^2, px, py, 1)
    kAbXx, kAbXy, kAbYy, kAbX, kAbY, kAb,  // a b (...)
    kBbXx, kBbXy, kBbYy, kBbX, kBbY, kBb,  // b b (...)
    kAcX, kAcY, kAc,                       // a c (px, py, 1)
    kBcX, kBcY, kBc,                       // b c (px, py, 1)
    kCc, kW, kLineSums
};

// The pairs of one pass as the leaves read them: scaled by powers of two
// when the pass runs on the scaled sums, as they are otherwise.
template <bool Scaled>
struct ScaledPairs {
    const cmath_vect* points;
    const cmath_shapeFLine* lines;
    const double* weights;
    double pointScale = 1.0;
    double lineScale = 1.0;
    double weightScale = 1.0;

    cmath_vect pointAt(std::size_t i) const {
        if constexpr (Scaled) return cmath_vect{points[i].x * pointScale, points[i].y * pointScale};
        return points[i];
    }
    double distanceOf(const cmath_shapeFLine& line) const {
        if constexpr (Scaled) return line.distance * lineScale;
        return line.distance;
    }
    double weightOf(std::size_t i) const {
        if constexpr (Scaled) return weights[i] * weightScale;
        return weights[i];
    }
};

template <bool Scaled>
ScaledPairs<Scaled> scaledPairsOf(const PointLinePairs& pairs, const References& refs) {
    return {pairs.points.data(),
            pairs.lines.data(),
            pairs.weights,
            std::ldexp(1.0, refs.pointExponent),
            std::ldexp(1.0, refs.lineExponent),
            std::ldexp(1.0, refs.weightExponent)};
}

template <bool Weighted, bool Scaled>
struct LineLeaf : ScaledPairs<Scaled> {
    using ScaledPairs<Scaled>::points;
    using ScaledPairs<Scaled>::lines;
    using ScaledPairs<Scaled>::pointAt;
    using ScaledPairs<Scaled>::distanceOf;
    using ScaledPairs<Scaled>::weightOf;
    cmath_vect pointRef;
    cmath_vect foot;
    LineMagnitudes* seen = nullptr;

    struct Largest {
        Lanes2 point = Lanes2::zero();
        Lanes2 offset = Lanes2::zero();
        double weight = 0.0;
    };

    double px(std::size_t i) const { return pointAt(i).x - pointRef.x; }
    double py(std::size_t i) const { return pointAt(i).y - pointRef.y; }

    // Pairs i and j in the two lanes; an odd leaf's last pair is set beside
    // a pair of zeros, whose every product is 0.
    void add(std::size_t i, std::size_t j, bool pad, Lanes2 (&s)[kLineSums], Largest& largest) const {
        const cmath_shapeFLine& li = lines[i];
        const cmath_shapeFLine& lj = lines[j];
        const double zero = 0.0;
        const Lanes2 px = Lanes2::set(this->px(i), pad ? zero : this->px(j));
        const Lanes2 py = Lanes2::set(this->py(i), pad ? zero : this->py(j));
        const Lanes2 sine = Lanes2::set(li.sine, pad ? zero : lj.sine);
        const Lanes2 cosine = Lanes2::set(li.cosine, pad ? zero : lj.cosine);
        const Lanes2 distance = Lanes2::set(distanceOf(li), pad ? zero : distanceOf(lj));
        // The foot's signed distance as cmath_shapeFLine_distanceFrom forms it.
        const Lanes2 c = (sine * Lanes2::splat(foot.x) - cosine * Lanes2::splat(foot.y) + distance).negated();
        if constexpr (!Scaled) {
            largest.point = maxAbs(maxAbs(largest.point, px), py);
            largest.offset = maxAbs(largest.offset, c);
        }
        const Lanes2 a = sine.negated(), b = cosine;
        Lanes2 wa = a, wb = b, wc = c;
        if constexpr (Weighted) {
            const double wi = weightOf(i), wj = pad ? zero : weightOf(j);
            if constexpr (!Scaled)
                largest.weight = std::max({largest.weight, std::fabs(wi), std::fabs(wj)}, [](double x, double y) {
                    return x < y;  // a NaN weight is passed over
                });
            const Lanes2 w = Lanes2::set(wi, wj);
            wa = w * a;
            wb = w * b;
            wc = w * c;
            s[kW] += w;
        }
        const Lanes2 xx = px * px, xy = px * py, yy = py * py;
        const Lanes2 aa = wa * a, ab = wa * b, bb = wb * b, ac = wa * c, bc = wb * c;
        s[kAaXx] += aa * xx;
        s[kAaXy] += aa * xy;
        s[kAaYy] += aa * yy;
        s[kAaX] += aa * px;
        s[kAaY] += aa * py;
        s[kAa] += aa;
        s[kAbXx] += ab * xx;
        s[kAbXy] += ab * xy;
        s[kAbYy] += ab * yy;
        s[kAbX] += ab * px;
        s[kAbY] += ab * py;
        s[kAb] += ab;
        s[kBbXx] += bb * xx;
        s[kBbXy] += bb * xy;
        s[kBbYy] += bb * yy;
        s[kBbX] += bb * px;
        s[kBbY] += bb * py;
        s[kBb] += bb;
        s[kAcX] += ac * px;
        s[kAcY] += ac * py;
        s[kAc] += ac;
        s[kBcX] += bc * px;
        s[kBcY] += bc * py;
        s[kBc] += bc;
        s[kCc] += wc * c;
    }

    std::array<double, kLineSums> operator()(std::size_t begin, std::size_t end) const {
        Lanes2 s[kLineSums];
        for (Lanes2& lane : s) lane = Lanes2::zero();
        Largest largest;
        std::size_t i = begin;
        for (; i + 2 <= end; i += 2) {
            prefetch(points, i, kPrefetchPairs);
            prefetch(lines, i, kPrefetchPairs);
            prefetch(lines, i + 1, kPrefetchPairs);
            add(i, i + 1, false, s, largest);
        }
        if (i < end) add(i, i, true, s, largest);
        if constexpr (!Scaled) {
            seen->point = std::max(seen->point, laneMax(largest.point));
            seen->offset = std::max(seen->offset, laneMax(largest.offset));
            seen->weight = std::max(seen->weight, largest.weight);
        }
        std::array<double, kLineSums> sums;
        for (std::size_t k = 0; k < kLineSums; ++k) sums[k] = s[k].lo() + s[k].hi();
        return sums;
    }
};

// Pairs of one pass, in point operations for the stop check.
constexpr std::uint64_t kAccumulateWork = 4;
constexpr std::uint64_t kResidualWork = 2;

// The accumulator table from the distinct sums.
void storeSums(const std::array<double, kLineSums>& s, double weight, cfit_pointLineVals& vals) {
    auto twice = [&](LineSum k) { return 2.0 * s[k]; };
    double* v = vals.values;
    v[0] = s[kAaXx];
    v[1] = twice(kAaXy);
    v[2] = twice(kAbXx);
    v[3] = twice(kAbXy);
    v[4] = twice(kAaX);
    v[5] = twice(kAbX);
    v[6] = twice(kAcX);
    v[7] = s[kAaYy];
    v[8] = twice(kAbXy);
    v[9] = twice(kAbYy);
    v[10] = twice(kAaY);
    v[11] = twice(kAbY);
    v[12] = twice(kAcY);
    v[13] = s[kBbXx];
    v[14] = twice(kBbXy);
    v[15] = twice(kAbX);
    v[16] = twice(kBbX);
    v[17] = twice(kBcX);
    v[18] = s[kBbYy];
    v[19] = twice(kAbY);
    v[20] = twice(kBbY);
    v[21] = twice(kBcY);
    v[22] = s[kAa];
    v[23] = twice(kAb);
    v[24] = twice(kAc);
    v[25] = s[kBb];
    v[26] = twice(kBc);
    v[27] = s[kCc];
    v[kWeightIndex] = weight;
}

template <bool Weighted, bool Scaled>
std::array<double, kLineSums> lineSums(const PointLinePairs& pairs, const References& refs, LineMagnitudes& seen,
                                       PassProgress& progress) {
    const LineLeaf<Weighted, Scaled> leaf{scaledPairsOf<Scaled>(pairs, refs), refs.point, refs.onLines, &seen};
    return stoppableSum<kLineSums>(pairs.points.size(), leaf, false, progress, kAccumulateWork);
}

int32_t accumulate(const PointLinePairs& pairs, const References& refs, cfit_pointLineVals& vals,
                   LineMagnitudes& seen, PassProgress& progress) {
    CFIT_FORWARD_IF_ERROR(cfit_pointLineVals_init_(&vals));
    const std::size_t n = pairs.points.size();
    const bool weighted = pairs.weights != nullptr;
    const bool scaled = refs.scaled();
    const auto sums = weighted ? (scaled ? lineSums<true, true>(pairs, refs, seen, progress)
                                         : lineSums<true, false>(pairs, refs, seen, progress))
                               : (scaled ? lineSums<false, true>(pairs, refs, seen, progress)
                                         : lineSums<false, false>(pairs, refs, seen, progress));
    CFIT_FORWARD_IF_ERROR(progress.code);
    storeSums(sums, weighted ? sums[kW] : static_cast<double>(n), vals);
    return cmath_ok;
}

// Sums of w d^2 over a leaf from its last pair down, two pairs to a lane
// (the first pair of an odd leaf on its own): T(p) as
// cmath_xformLinear_mapPoint forms it, (m00 px + m01 py) + tx, and its
// signed distance as cmath_shapeFLine_distanceFrom forms it.
template <bool Weighted, bool Scaled>
struct LineResidualLeaf : ScaledPairs<Scaled> {
    using ScaledPairs<Scaled>::points;
    using ScaledPairs<Scaled>::lines;
    using ScaledPairs<Scaled>::pointScale;
    using ScaledPairs<Scaled>::pointAt;
    using ScaledPairs<Scaled>::distanceOf;
    using ScaledPairs<Scaled>::weightOf;
    cmath_xformLinear xf;

    Lanes2 pointLanes(std::size_t i) const {
        if constexpr (Scaled) return Lanes2::of(points[i]) * Lanes2::splat(pointScale);
        return Lanes2::of(points[i]);
    }

    double squared(std::size_t i) const {
        const cmath_vect p = pointAt(i);
        const cmath_shapeFLine& line = lines[i];
        const double qx = xf.m.m00 * p.x + xf.m.m01 * p.y + xf.t.x;
        const double qy = xf.m.m10 * p.x + xf.m.m11 * p.y + xf.t.y;
        const double d = line.sine * qx - line.cosine * qy + distanceOf(line);
        if constexpr (Weighted) return weightOf(i) * (d * d);
        return d * d;
    }

    std::array<double, 1> operator()(std::size_t begin, std::size_t end) const {
        const Lanes2 m00 = Lanes2::splat(xf.m.m00), m01 = Lanes2::splat(xf.m.m01);
        const Lanes2 m10 = Lanes2::splat(xf.m.m10), m11 = Lanes2::splat(xf.m.m11);
        const Lanes2 tx = Lanes2::splat(xf.t.x), ty = Lanes2::splat(xf.t.y);
        Lanes2 sum = Lanes2::zero();
        std::size_t i = end;
        for (; i >= begin + 2; i -= 2) {
            prefetch(points, i, -kPrefetchPairs);
            prefetch(lines, i, -kPrefetchPairs);
            prefetch(lines, i + 1, -kPrefetchPairs);
            const Lanes2 p0 = pointLanes(i - 2), p1 = pointLanes(i - 1);
            const Lanes2 px = lows(p0, p1), py = highs(p0, p1);
            const cmath_shapeFLine& l0 = lines[i - 2];
            const cmath_shapeFLine& l1 = lines[i - 1];
            const Lanes2 sine = Lanes2::set(l0.sine, l1.sine), cosine = Lanes2::set(l0.cosine, l1.cosine);
            const Lanes2 distance = Lanes2::set(distanceOf(l0), distanceOf(l1));
            const Lanes2 qx = m00 * px + m01 * py + tx, qy = m10 * px + m11 * py + ty;
            const Lanes2 d = sine * qx - cosine * qy + distance;
            if constexpr (Weighted)
                sum += Lanes2::set(weightOf(i - 2), weightOf(i - 1)) * (d * d);
            else
                sum += d * d;
        }
        double total = sum.lo() + sum.hi();
        if (i > begin) total += squared(begin);
        return {total};
    }
};

template <bool Weighted, bool Scaled>
double residualSum(const PointLinePairs& pairs, const References& refs, const cmath_xformLinear& xform,
                   PassProgress& progress) {
    const LineResidualLeaf<Weighted, Scaled> leaf{scaledPairsOf<Scaled>(pairs, refs), xform};
    return stoppableSum<1>(pairs.points.size(), leaf, true, progress, kResidualWork)[0];
}

// The pass runs from the last pair down: it follows the forward
// accumulation, whose last pairs are still in the cache. xform and the RMS
// are in the scaled coordinates of refs.
int32_t pairRms(const PointLinePairs& pairs, const References& refs, const cmath_xformLinear& xform, double weight,
                PassProgress& progress, double& rms) {
    const std::size_t n = pairs.points.size();
    const bool weighted = pairs.weights != nullptr;
    const bool scaled = refs.scaled();
    const double sum = weighted ? (scaled ? residualSum<true, true>(pairs, refs, xform, progress)
                                          : residualSum<true, false>(pairs, refs, xform, progress))
                                : (scaled ? residualSum<false, true>(pairs, refs, xform, progress)
                                          : residualSum<false, false>(pairs, refs, xform, progress));
    CFIT_FORWARD_IF_ERROR(progress.code);
    return rmsOf(SquaredSum{sum, weight}, static_cast<int32_t>(n), weighted, rms);
}

// Accumulate, solve, move the translation back and measure the RMS, all in
// the scaled coordinates of refs; then the transform and RMS in the
// caller's. A transform or RMS that is not finite there is no fit.
int32_t fitScaled(const PointLinePairs& pairs, References& refs, cfit_pointLineVals& vals,
                  PassProgress& progress, cmath_xformLinear& xform, double& rms) {
    cmath_xformLinear shifted{};
    CFIT_FORWARD_IF_ERROR(cmath_pointToLineFit6Dof_(&vals, &shifted));
    cmath_xformLinear scaled{};
    CFIT_FORWARD_IF_ERROR(
        writeXform(scaled, shifted.m, translationBack(shifted.m, shifted.t, refs.point, refs.onLines)));
    double scaledRms = 0.0;
    CFIT_FORWARD_IF_ERROR(pairRms(pairs, refs, scaled, vals.values[kWeightIndex], progress, scaledRms));
    // T'(p') = M' p' + t' with p' = 2^ep p and T' = 2^ec T: M = 2^(ep - ec) M', t = 2^-ec t'.
    const int matrixExponent = refs.pointExponent - refs.lineExponent;
    xform.m = cmath_matrix{std::ldexp(scaled.m.m00, matrixExponent), std::ldexp(scaled.m.m01, matrixExponent),
                           std::ldexp(scaled.m.m10, matrixExponent), std::ldexp(scaled.m.m11, matrixExponent)};
    xform.t = scaledBy(scaled.t, -refs.lineExponent);
    rms = std::ldexp(scaledRms, -refs.lineExponent);
    if (!finiteXform(xform) || !std::isfinite(rms)) return csys_err_singular;
    return cmath_ok;
}

// Pairs whose magnitudes are not ordinary are accumulated a second time,
// scaled by powers of two that change no digit (the solve is equilibrated,
// so it gives the same bits whatever the powers of two, as long as nothing
// overflows or underflows).
int32_t fitPairs(const cmath_pointToLineFitParams& params, const PointLinePairs& pairs,
                 cmath_pointToLineFitResult& result) {
    CFIT_FORWARD_IF_ERROR(checkParams(params));
    References refs;
    CFIT_FORWARD_IF_ERROR(referencesOf(pairs, refs));
    PassProgress progress;
    progress.totalPairs = std::max(1.0, 2.0 * static_cast<double>(pairs.points.size()));
    cfit_pointLineVals vals;
    LineMagnitudes seen;
    CFIT_FORWARD_IF_ERROR(accumulate(pairs, refs, vals, seen, progress));
    refs.pointExponent = scaleExponent(seen.point);
    refs.lineExponent = scaleExponent(seen.offset);
    refs.weightExponent = pairs.weights != nullptr ? weightScaleExponent(seen.weight) : 0;
    if (refs.scaled()) {
        progress.totalPairs += static_cast<double>(pairs.points.size());
        CFIT_FORWARD_IF_ERROR(referencesOf(pairs, refs));
        CFIT_FORWARD_IF_ERROR(accumulate(pairs, refs, vals, seen, progress));
    }
    cmath_xformLinear xform{};
    double rms = 0.0;
    CFIT_FORWARD_IF_ERROR(fitScaled(pairs, refs, vals, progress, xform, rms));
    CFIT_FORWARD_IF_ERROR(writeXform(result.xform, xform.m, xform.t));
    result.rmsError = rms;
    result.accepted = cfit::acceptance(rms, params.rmsLimit);
    cfit::frame::reportProgress(1.0);
    return cmath_ok;
}

int32_t fitArrays(const cmath_pointToLineFitParams* params, const cmath_vect* points,
                  const cmath_shapeFLine* lines, const double* weights, int32_t count,
                  cmath_pointToLineFitResult* result) {
    if (params == nullptr || result == nullptr) return csys_err_nullPointer;
    if (count < 0) return csys_err_badArgument;
    if (count > 0 && (points == nullptr || lines == nullptr)) return csys_err_nullPointer;
    return fitPairs(*params, PointLinePairs{viewOf(points, count), viewOf(lines, count), weights}, *result);
}

// The begins, then the sizes, in the order points, lines, weights.
int32_t fitVectors(const cmath_pointToLineFitParams* params, const cstd_vector_cmath_vect* points,
                   const cstd_vector_cmath_shapeFLine* lines, const cstd_vectord* weights, bool weighted,
                   cmath_pointToLineFitResult* result) {
    if (params == nullptr || result == nullptr) return csys_err_nullPointer;
    const cmath_vect* pointBegin = nullptr;
    const cmath_shapeFLine* lineBegin = nullptr;
    const double* weightBegin = nullptr;
    CFIT_FORWARD_IF_ERROR(cstd_vector_cmath_vect_getBeginConst(points, &pointBegin));
    CFIT_FORWARD_IF_ERROR(cstd_vector_cmath_shapeFLine_getBeginConst(lines, &lineBegin));
    if (weighted) CFIT_FORWARD_IF_ERROR(cstd_vectord_getBeginConst(weights, &weightBegin));
    int32_t pointSize = 0, lineSize = 0, weightSize = 0;
    CFIT_FORWARD_IF_ERROR(cstd_vector_cmath_vect_getSize(points, &pointSize));
    CFIT_FORWARD_IF_ERROR(cstd_vector_cmath_shapeFLine_getSize(lines, &lineSize));
    if (weighted) CFIT_FORWARD_IF_ERROR(cstd_vectord_getSize(weights, &weightSize));
    if (lineSize != pointSize || (weighted && weightSize != pointSize)) return cmath_err_sizeMismatch;
    return fitPairs(*params, PointLinePairs{viewOf(pointBegin, pointSize), viewOf(lineBegin, lineSize), weightBegin},
                    *result);
}

}  // namespace

extern "C" {

CFIT_API int32_t cmath_pointToLineFitParams_init(cmath_pointToLineFitParams* params) {
    return initParams(params);
}

CFIT_API int32_t cmath_pointToLineFitParams_validate(const cmath_pointToLineFitParams* params) {
    if (params == nullptr) return csys_err_nullPointer;
    return checkParams(*params);
}

CFIT_API int32_t cmath_pointToLineFitResult_construct(cmath_pointToLineFitResult* result) {
    return cfit::guarded([&] { return constructResult(result); });
}

CFIT_API int32_t cmath_pointToLineFitResult_constructCopy(cmath_pointToLineFitResult* dst,
                                                          const cmath_pointToLineFitResult* src) {
    return cfit::guarded([&] { return constructCopyResult(dst, src); });
}

CFIT_API int32_t cmath_pointToLineFitResult_assign(cmath_pointToLineFitResult* dst,
                                                   const cmath_pointToLineFitResult* src) {
    return assignResult(dst, src);
}

CFIT_API int32_t cmath_pointToLineFitResult_destruct(cmath_pointToLineFitResult*) {
    return cmath_ok;
}

CFIT_API int32_t cmath_pointToLineFit(const cmath_pointToLineFitParams* params, const cmath_vect* points,
                                      const cmath_shapeFLine* lines, int32_t count,
                                      cmath_pointToLineFitResult* result) {
    return cfit::guarded([&] { return fitArrays(params, points, lines, nullptr, count, result); });
}

CFIT_API int32_t cmath_pointToLineFitWeighted(const cmath_pointToLineFitParams* params,
                                              const cmath_vect* points, const cmath_shapeFLine* lines,
                                              const double* weights, int32_t count,
                                              cmath_pointToLineFitResult* result) {
    return cfit::guarded([&] { return fitArrays(params, points, lines, weights, count, result); });
}

CFIT_API int32_t cmath_pointToLineFitVector(const cmath_pointToLineFitParams* params,
                                            const cstd_vector_cmath_vect* points,
                                            const cstd_vector_cmath_shapeFLine* lines,
                                            cmath_pointToLineFitResult* result) {
    return cfit::guarded([&] { return fitVectors(params, points, lines, nullptr, false, result); });
}

CFIT_API int32_t cmath_pointToLineFitWeightedVector(const cmath_pointToLineFitParams* params,
                                                    const cstd_vector_cmath_vect* points,
                                                    const cstd_vector_cmath_shapeFLine* lines,
                                                    const cstd_vectord* weights,
                                                    cmath_pointToLineFitResult* result) {
    return cfit::guarded([&] { return fitVectors(params, points, lines, weights, true, result); });
}

CFIT_API int32_t cfit_pointLineVals_init_(cfit_pointLineVals* vals) {
    return csys_memory_fill(0, sizeof(cfit_pointLineVals), vals);
}

CFIT_API int32_t cmath_pointToLineFitUpdateValsWeighted_(double a, double b, double c, double px, double py,
                                                         double w, cfit_pointLineVals* vals) {
    if (vals == nullptr) return csys_err_nullPointer;
    addPair(a, b, c, px, py, w, *vals);
    return cmath_ok;
}

CFIT_API int32_t cmath_pointToLineFit6Dof_(const cfit_pointLineVals* vals, cmath_xformLinear* xform) {
    if (vals == nullptr || xform == nullptr) return csys_err_nullPointer;
    return cfit::guarded([&] { return solveNormalEquations(*vals, *xform); });
}

CFIT_API int32_t cmath_pointToLineFitRmsError_(const cfit_pointLineVals* vals, const cmath_xformLinear* xform,
                                               double* rms) {
    if (vals == nullptr || xform == nullptr || rms == nullptr) return csys_err_nullPointer;
    const double form = quadraticForm(*vals, *xform);
    const double weight = vals->values[kWeightIndex];
    // A form that is NaN comes from sums or a transform that are not
    // finite; one whose RMS is not finite overflowed: neither is an RMS.
    if (std::isnan(form)) return csys_err_badArgument;
    const double value = (weight > 0.0 && form >= 0.0) ? std::sqrt(form / weight) : 0.0;
    if (!std::isfinite(value)) return csys_err_overflow;
    *rms = value;
    return cmath_ok;
}

}  // extern "C"
