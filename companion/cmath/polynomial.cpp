// Polynomial roots: the closed-form cubic and the real roots of a
// polynomial of any degree from the eigenvalues of its companion matrix.
#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <span>
#include <vector>

#include "cfit_cmath.h"
#include "companion/cmath/angles.hpp"
#include "companion/cstd/status.hpp"
#include "companion/cstd/typed_vector.hpp"

namespace {

using cfit::cmath::kTwoPi;

// Newton steps that polish a root; more never help in double precision.
constexpr int kPolishSteps = 12;
// An eigenvalue of the companion matrix is a candidate real root when its
// imaginary part is below this fraction of its magnitude: a root of
// multiplicity m splits into a cluster of radius about eps^(1/m), 1e-4 for
// m = 4, most of it off the real axis.
constexpr double kImaginaryTolerance = 1e-2;
// A candidate off the real axis is kept only when its polished real part
// leaves a residual below this fraction of the magnitudes of the
// polynomial's terms; a genuine complex pair u +- iv leaves about (v/|u|)^2.
constexpr double kPairResidualTolerance = 1e-10;

// Coefficients in ascending powers.
using Coefficients = std::span<const double>;

struct Evaluation {
    double value;
    double slope;
    double magnitude;  // sum |c_k x^k|, the scale of the rounding in value
};

Evaluation evaluate(Coefficients c, double x) {
    Evaluation e{0.0, 0.0, 0.0};
    const double ax = std::fabs(x);
    for (std::size_t k = c.size(); k-- > 0;) {
        e.slope = e.slope * x + e.value;
        e.value = e.value * x + c[k];
        e.magnitude = e.magnitude * ax + std::fabs(c[k]);
    }
    return e;
}

// Newton steps from x, keeping the iterate with the smallest residual.
double polish(Coefficients c, double x) {
    Evaluation e = evaluate(c, x);
    for (int step = 0; step < kPolishSteps && e.value != 0.0 && e.slope != 0.0; ++step) {
        const double next = x - e.value / e.slope;
        const Evaluation en = evaluate(c, next);
        if (!(std::fabs(en.value) < std::fabs(e.value))) break;
        x = next;
        e = en;
    }
    return x;
}

// The root of x^3 + p x + q (a monic depressed cubic with one real root)
// by Cardano's formula. With p > 0 the two cube roots have the same sign and
// their difference cancels, so the root is then formed as -q / (A^2 + AB + B^2).
double cardanoRoot(double p, double q, double discriminant) {
    const double a = std::cbrt(-0.5 * q - std::copysign(std::sqrt(discriminant), q));
    if (a == 0.0) return 0.0;
    const double b = -p / (3.0 * a);
    if (p > 0.0) return -q / (a * a - a * b + b * b);
    return a + b;
}

// Real roots of y^3 + c2 y^2 + c1 y + c0 with |c2|, |c1|, |c0| of order one
// at most: real roots ascending, or the real root followed by the real part
// of the complex pair twice.
std::vector<double> scaledCubicRoots(double c2, double c1, double c0) {
    const double coefficients[] = {c0, c1, c2, 1.0};
    const double shift = c2 / 3.0;
    // Depressed cubic t^3 + p t + q with y = t - shift.
    const double p = c1 - c2 * shift;
    const double q = (2.0 * shift * shift - c1) * shift + c0;
    const double thirdP = p / 3.0;
    const double discriminant = 0.25 * q * q + thirdP * thirdP * thirdP;
    // One real root, computed without cancellation: the Cardano root, or of
    // three real roots (trigonometric form) the one of largest magnitude.
    double r = -shift;
    if (discriminant > 0.0) {
        r = cardanoRoot(p, q, discriminant) - shift;
    } else if (thirdP < 0.0) {
        const double m = 2.0 * std::sqrt(-thirdP);
        const double cosArg = std::clamp(0.5 * q / (thirdP * std::sqrt(-thirdP)), -1.0, 1.0);
        const double theta = std::acos(cosArg) / 3.0;
        double best = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double candidate = m * std::cos(theta - kTwoPi * k / 3.0) - shift;
            if (std::fabs(candidate) >= std::fabs(best)) best = candidate;
        }
        r = best;
    }
    r = polish(coefficients, r);
    // The other two roots solve y^2 - sum y + product = 0. Their product is
    // -c0 / r; their sum is either -c2 - r or (c1 - product) / r, whichever
    // carries the smaller rounding error.
    double product = 0.0;
    double sum = -c2 - r;
    if (r != 0.0) {
        product = -c0 / r;
        const double viaLinear = (c1 - product) / r;
        const double errorViaLinear = (std::fabs(c1) + std::fabs(product)) / std::fabs(r);
        const double errorViaSum = std::fabs(c2) + std::fabs(r);
        if (errorViaLinear < errorViaSum) sum = viaLinear;
    } else {
        product = c1;  // y (y^2 + c2 y + c1)
    }
    const double quadraticDisc = sum * sum - 4.0 * product;
    // A negative discriminant within rounding of zero is a double root.
    const double discTolerance =
        16.0 * std::numeric_limits<double>::epsilon() * (sum * sum + 4.0 * std::fabs(product));
    if (quadraticDisc < -discTolerance) {
        const double pairReal = 0.5 * sum;
        return {r, pairReal, pairReal};
    }
    // The larger root without cancellation, the smaller from the product.
    const double root = std::sqrt(std::max(quadraticDisc, 0.0));
    const double large = 0.5 * (sum + std::copysign(root, sum));
    const double small = large != 0.0 ? product / large : 0.0;
    std::vector<double> roots{r, polish(coefficients, large), polish(coefficients, small)};
    std::sort(roots.begin(), roots.end());
    return roots;
}

// Real roots of x^3 + p2 x^2 + p1 x + p0 as three values: real roots
// ascending, or the real root followed by the real part of the complex pair
// twice. The cubic is solved for y = x / s, with s a power of two near the
// size of its roots, so that no intermediate overflows or underflows.
std::vector<double> cubicRoots(double p2, double p1, double p0) {
    const double size = std::max({std::fabs(p2), std::sqrt(std::fabs(p1)), std::cbrt(std::fabs(p0))});
    if (size == 0.0) return {0.0, 0.0, 0.0};
    const int exponent = std::ilogb(size);
    const double c2 = std::ldexp(p2, -exponent);
    const double c1 = std::ldexp(p1, -2 * exponent);
    const double c0 = std::ldexp(p0, -3 * exponent);
    std::vector<double> roots = scaledCubicRoots(c2, c1, c0);
    for (double& r : roots) r = std::ldexp(r, exponent);
    return roots;
}

// Scales rows and columns of m by powers of two so that their norms are
// comparable (Parlett and Reinsch), which keeps the eigenvalues of a
// companion matrix accurate when the coefficients differ greatly in size.
void balance(Eigen::MatrixXd& m) {
    constexpr double kRadix = 2.0;
    bool done = false;
    while (!done) {
        done = true;
        for (Eigen::Index i = 0; i < m.rows(); ++i) {
            double c = m.col(i).cwiseAbs().sum() - std::fabs(m(i, i));
            double r = m.row(i).cwiseAbs().sum() - std::fabs(m(i, i));
            // A norm that overflowed (or is 0) cannot be balanced: scaling an
            // infinite one never brings it closer.
            if (!(c > 0.0 && r > 0.0 && std::isfinite(c + r))) continue;
            const double s = c + r;
            double f = 1.0;
            while (c < r / kRadix) f *= kRadix, c *= kRadix * kRadix;
            while (c > r * kRadix) f /= kRadix, c /= kRadix * kRadix;
            if (!std::isfinite(c) || !std::isnormal(f)) continue;
            if ((c + r) / f < 0.95 * s) {
                done = false;
                m.row(i) /= f;
                m.col(i) *= f;
            }
        }
    }
}

// The real roots of the polynomial whose leading coefficient c.back() is
// nonzero and whose constant term is nonzero.
int32_t realRoots(Coefficients c, std::vector<double>& roots) {
    const auto degree = static_cast<Eigen::Index>(c.size() - 1);
    if (degree == 1) {
        roots.push_back(-c[0] / c[1]);
        return cmath_ok;
    }
    Eigen::MatrixXd companion = Eigen::MatrixXd::Zero(degree, degree);
    for (Eigen::Index k = 0; k < degree; ++k) {
        if (k > 0) companion(k, k - 1) = 1.0;
        companion(k, degree - 1) = -c[static_cast<std::size_t>(k)] / c.back();
    }
    CFIT_RETURN_ERROR_IF(!companion.allFinite(), csys_err_badArgument);
    balance(companion);
    const Eigen::EigenSolver<Eigen::MatrixXd> es(companion, false);
    CFIT_RETURN_ERROR_IF(es.info() != Eigen::Success, cmath_err_notConverged);
    for (const std::complex<double>& z : es.eigenvalues()) {
        if (std::fabs(z.imag()) > kImaginaryTolerance * std::abs(z)) continue;
        const double x = polish(c, z.real());
        if (z.imag() != 0.0) {
            const Evaluation e = evaluate(c, x);
            if (std::fabs(e.value) > kPairResidualTolerance * e.magnitude) continue;
        }
        roots.push_back(x);
    }
    return cmath_ok;
}

}  // namespace

extern "C" {

int32_t cmath_solveCubic(double p2, double p1, double p0, cstd_vectord* roots) {
    CFIT_RETURN_ERROR_IF(roots == nullptr, csys_err_nullPointer);
    CFIT_RETURN_ERROR_IF(!std::isfinite(p2) || !std::isfinite(p1) || !std::isfinite(p0),
                         csys_err_badArgument);
    return cfit::guarded([&] { return cfit::assignDoubles(roots, cubicRoots(p2, p1, p0)); });
}

int32_t cmath_solvePolynomialNumerically(const cstd_vectord* coefficients, cstd_vectord* roots) {
    CFIT_RETURN_ERROR_IF(coefficients == nullptr || roots == nullptr, csys_err_nullPointer);
    const double* begin = nullptr;
    int32_t size = 0;
    CFIT_FORWARD_IF_ERROR(cstd_vectord_getBeginSizeConst(coefficients, &begin, &size));
    Coefficients c(begin, static_cast<std::size_t>(size));
    CFIT_RETURN_ERROR_IF(!std::all_of(c.begin(), c.end(), [](double v) { return std::isfinite(v); }),
                         csys_err_badArgument);
    while (!c.empty() && c.back() == 0.0) c = c.first(c.size() - 1);
    CFIT_RETURN_ERROR_IF(c.empty(), csys_err_badArgument);
    return cfit::guarded([&] {
        std::vector<double> found;
        // Zero roots factor out exactly.
        while (c.size() > 1 && c.front() == 0.0) {
            found.push_back(0.0);
            c = c.subspan(1);
        }
        if (c.size() > 1) CFIT_FORWARD_IF_ERROR(realRoots(c, found));
        // A root beyond the range of double (a leading coefficient far
        // below the others) cannot be given.
        CFIT_RETURN_ERROR_IF(!std::all_of(found.begin(), found.end(), [](double r) { return std::isfinite(r); }),
                             csys_err_overflow);
        std::sort(found.begin(), found.end());
        return cfit::assignDoubles(roots, found);
    });
}

}  // extern "C"
