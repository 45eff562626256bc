// The four point-to-point families, each in closed form from the pair
// moments: affine, rotation with two axis scales, similarity and rigid
// (with its mirrored candidate).
#include <cmath>
#include <limits>

#include "companion/cstd/status.hpp"
#include "src/registration/point_pairs.hpp"
#include "src/registration/registration_common.hpp"

namespace cfit::registration {
namespace {

// A quotient e / d is taken only when |d| > kSingular * |e|.
constexpr double kSingular = 1e-15;
// The two-scale quadratic: below this |P| it is solved as linear, and a
// discriminant below minus this is no real root.
constexpr double kQuadraticTolerance = 4e-11;
// A rigid candidate whose U and V are both this close to 0 has no rotation.
constexpr double kNoRotation = 1e-15;
// The closed forms divide by the determinant of the source spread; when
// its condition (trace^2 / determinant) passes this, the matrix keeps
// fewer than about five digits (the error grows as its square root times
// the rounding unit): a spread that thin does not determine M.
constexpr double kThinSpread = 1e22;
constexpr int32_t kMinPairs = 3;
constexpr int32_t kMinSimilarityPairs = 2;

bool quotientUsable(double d, double e) { return std::abs(d) > kSingular * std::abs(e); }

bool spreadUsable(double Cxx, double Cyy, double det) {
    const double trace = Cxx + Cyy;
    return !(trace * trace > kThinSpread * std::abs(det));
}

bool enoughPairs(const PairMoments& m, int32_t least) { return m.count >= least && m.W > 0.0; }

// The centred source spread and cross moments.
struct Centred {
    double Cxx, Cyy, Cxy;
    double Kxx, Kxy, Kyx, Kyy;
};

Centred centred(const PairMoments& m) {
    return Centred{m.Sbxx - m.Sbx * m.Sbx / m.W, m.Sbyy - m.Sby * m.Sby / m.W,
                   m.Sbxy - m.Sbx * m.Sby / m.W, m.Saxbx - m.Sax * m.Sbx / m.W,
                   m.Saxby - m.Sax * m.Sby / m.W, m.Saybx - m.Say * m.Sbx / m.W,
                   m.Sayby - m.Say * m.Sby / m.W};
}

// Divides the four numerators by d, refusing the first that d cannot carry.
int32_t divideAll(const double (&e)[4], double d, cmath_matrix& out) {
    for (double value : e)
        if (!quotientUsable(d, value)) return cmath_err_underdetermined;
    out = cmath_matrix{e[0] / d, e[1] / d, e[2] / d, e[3] / d};
    return cmath_ok;
}

// The translation that carries the weighted source centroid through M onto
// the target centroid, moved back into the (scaled) coordinates of the
// pairs.
int32_t writeWithCentroidTranslation(const PointPairs& pairs, const PairMoments& m,
                                     const cmath_matrix& M, cmath_xformLinear& xform) {
    const cmath_vect shifted{(m.Sax - m.Sbx * M.m00 - m.Sby * M.m01) / m.W,
                             (m.Say - m.Sbx * M.m10 - m.Sby * M.m11) / m.W};
    return writeXform(xform, M, translationBack(M, shifted, pairs.scaledSourceRef(), pairs.scaledTargetRef()));
}

// The root k of P k^2 + Q k + Cxx Cyy P = 0 that keeps G = [[Cxx, -k],
// [-k, Cyy]] positive: the columns of K G^-1 are then orthogonal.
int32_t orthogonalityRoot(const Centred& c, double& k) {
    const double P = c.Kxx * c.Kxy + c.Kyx * c.Kyy;
    const double Q = (c.Kxy * c.Kxy + c.Kyy * c.Kyy) * c.Cxx + (c.Kxx * c.Kxx + c.Kyx * c.Kyx) * c.Cyy;
    const double product = c.Cxx * c.Cyy;
    // The linear root only where it is the quadratic's to rounding: a P
    // below the threshold also relative to the coefficients (pairs of size
    // 1e-4 have every P below 4e-11, and their quadratic root differs).
    const bool negligible = P == 0.0 || std::abs(P) * std::sqrt(std::abs(product)) < kQuadraticTolerance * std::abs(Q);
    if (std::abs(P) < kQuadraticTolerance && negligible) {
        k = -product * P / Q;
        return cmath_ok;
    }
    const double discriminant = Q * Q - 4.0 * product * P * P;
    if (discriminant < -kQuadraticTolerance) return cmath_err_underdetermined;
    const double r = discriminant >= 0.0 ? std::sqrt(discriminant) : 0.0;
    // Both forms are (-Q + r) / (2P), written to avoid cancellation.
    k = Q >= 0.0 ? -2.0 * product * P / (Q + r) : -0.5 * (Q - r) / P;
    return cmath_ok;
}

}  // namespace

int32_t solveAffine(const PointPairs& pairs, const PairMoments& m, cmath_xformLinear& xform) {
    if (!enoughPairs(m, kMinPairs)) return cmath_err_underdetermined;
    const Centred c = centred(m);
    const double det = c.Cyy * c.Cxx - c.Cxy * c.Cxy;
    const double e[4] = {c.Kxx * c.Cyy - c.Kxy * c.Cxy, c.Kxy * c.Cxx - c.Kxx * c.Cxy,
                         c.Kyx * c.Cyy - c.Kyy * c.Cxy, c.Kyy * c.Cxx - c.Kyx * c.Cxy};
    cmath_matrix M{};
    CFIT_FORWARD_IF_ERROR(divideAll(e, det, M));
    if (!spreadUsable(c.Cxx, c.Cyy, det)) return cmath_err_underdetermined;
    return writeWithCentroidTranslation(pairs, m, M, xform);
}

int32_t solveTwoScales(const PointPairs& pairs, const PairMoments& m, cmath_xformLinear& xform) {
    if (!enoughPairs(m, kMinPairs)) return cmath_err_underdetermined;
    const Centred c = centred(m);
    double k = 0.0;
    CFIT_FORWARD_IF_ERROR(orthogonalityRoot(c, k));
    const double D = c.Cxx * c.Cyy - k * k;
    const double e[4] = {c.Kxx * c.Cyy + k * c.Kxy, c.Kxy * c.Cxx + k * c.Kxx,
                         c.Kyx * c.Cyy + k * c.Kyy, c.Kyy * c.Cxx + k * c.Kyx};
    cmath_matrix M{};
    CFIT_FORWARD_IF_ERROR(divideAll(e, D, M));
    if (!spreadUsable(c.Cxx, c.Cyy, D)) return cmath_err_underdetermined;
    return writeWithCentroidTranslation(pairs, m, M, xform);
}

int32_t solveSimilarity(const PointPairs& pairs, const PairMoments& m, cmath_xformLinear& xform) {
    if (!enoughPairs(m, kMinSimilarityPairs)) return cmath_err_underdetermined;
    const double D = m.W * (m.Sbxx + m.Sbyy) - m.Sbx * m.Sbx - m.Sby * m.Sby;
    const double Pa = m.W * (m.Saxbx + m.Sayby) - m.Sax * m.Sbx - m.Say * m.Sby;
    const double Pb = m.W * (m.Saybx - m.Saxby) + m.Sax * m.Sby - m.Say * m.Sbx;
    if (!quotientUsable(D, Pa) || !quotientUsable(D, Pb)) return cmath_err_underdetermined;
    const double alpha = Pa / D, beta = Pb / D;
    return writeWithCentroidTranslation(pairs, m, cmath_matrix{alpha, -beta, beta, alpha}, xform);
}

// The proper rotation (s = +1), then the rotation after mirroring the
// source in its x axis (s = -1), both measured in one pass; a candidate
// replaces the best only when its RMS is strictly lower, so of equal fits
// the proper rotation stays.
int32_t solveRigid(const PointPairs& pairs, const PairMoments& m, cmath_xformLinear& xform, double& rms) {
    if (!enoughPairs(m, kMinPairs)) return cmath_err_underdetermined;
    cmath_xformLinear candidates[2]{};
    bool usable[2] = {false, false};
    const double signs[2] = {1.0, -1.0};
    for (int at = 0; at < 2; ++at) {
        const double s = signs[at];
        const double U = m.W * (m.Saxbx + s * m.Sayby) - m.Sax * m.Sbx - s * m.Say * m.Sby;
        const double V = m.W * (m.Saybx - s * m.Saxby) + s * m.Sax * m.Sby - m.Say * m.Sbx;
        if (cmath_double_epsilonEqual(U, 0.0, kNoRotation) && cmath_double_epsilonEqual(V, 0.0, kNoRotation))
            continue;
        const double theta = std::atan2(V, U);
        const double c = std::cos(theta), sigma = std::sin(theta);
        const cmath_matrix M = s > 0.0 ? cmath_matrix{c, -sigma, sigma, c} : cmath_matrix{c, sigma, sigma, -c};
        CFIT_FORWARD_IF_ERROR(writeWithCentroidTranslation(pairs, m, M, candidates[at]));
        usable[at] = true;
    }
    double measured[2] = {0.0, 0.0};
    if (usable[0] && usable[1]) {
        CFIT_FORWARD_IF_ERROR(transformRms(pairs, m, candidates, measured));
    } else {
        for (int at = 0; at < 2; ++at)
            if (usable[at]) CFIT_FORWARD_IF_ERROR(transformRms(pairs, m, candidates[at], measured[at]));
    }
    double best = std::numeric_limits<double>::infinity();
    for (int at = 0; at < 2; ++at) {
        if (usable[at] && measured[at] < best) {
            best = measured[at];
            xform = candidates[at];
        }
    }
    if (best == std::numeric_limits<double>::infinity()) return cmath_err_underdetermined;
    rms = best;
    return cmath_ok;
}

}  // namespace cfit::registration
