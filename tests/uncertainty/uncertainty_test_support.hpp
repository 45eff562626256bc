// Shared pieces of the uncertainty tests: seeded noise, point sets on known
// shapes, the library's fits of them, and the Monte Carlo tally that sets
// the reported standard uncertainties against the spread of the fitted
// parameters over many noisy trials.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cfit.h"
#include "test_support.hpp"

namespace uncertainty_test {

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

// Monte Carlo trials per case, and what a case must meet: the spread of
// the fitted parameters within 10 % of the median reported standard
// uncertainty, and 95 % intervals (1.96 u) holding the truth in 93-97 %
// of the trials.
inline constexpr int kTrials = 2000;
inline constexpr double kSpreadTolerance = 0.10;
// With 2000 trials and a true coverage of 0.95, chance alone scatters the observed fraction by
// sqrt(0.95 * 0.05 / 2000), about 0.005, so these bounds sit roughly four standard errors either
// side. Cutting kTrials widens that scatter and calls for wider bounds.
inline constexpr double kCoverageLow = 0.93;
inline constexpr double kCoverageHigh = 0.97;
inline constexpr double kInterval95 = 1.959963984540054;

inline double wrapAngle(double a) { return std::remainder(a, 2.0 * kPi); }

// The fitted value and reported standard uncertainty of every parameter
// over the trials; angles are compared modulo 2 pi.
class MonteCarlo {
public:
    // names and truth must be equally long and in the order in which add receives its values,
    // since index k ties them together. The per-parameter lists are sized from the member names_,
    // which is declared first and so already filled; the moved-from argument would not do.
    MonteCarlo(std::vector<std::string> names, std::vector<double> truth, std::vector<bool> isAngle = {})
        : names_(std::move(names)), truth_(std::move(truth)), isAngle_(std::move(isAngle)),
          values_(names_.size()), stds_(names_.size()) {
        // Parameters without a flag count as plain numbers, so a case without angles can leave the
        // list out.
        isAngle_.resize(names_.size(), false);
    }

    // Records one trial. A size mismatch fails the test and returns before anything is stored, so
    // the lists of all parameters stay equally long; the lost trial then also shows in the count
    // that expectConsistent checks.
    void add(const std::vector<double>& values, const cfit_uncertainty& u) {
        ASSERT_EQ(values.size(), names_.size());
        ASSERT_EQ(static_cast<std::size_t>(u.count), names_.size());
        for (std::size_t k = 0; k < names_.size(); ++k) {
            values_[k].push_back(values[k]);
            stds_[k].push_back(u.standardUncertainty[k]);
        }
    }

    struct Figures {
        double spread, medianStd, coverage;
    };

    // Works on deviations from the truth rather than raw values, so an angle fitted at -3.14 for a
    // truth of 3.14 counts as 0.003 off, not 6.28. Needs at least two trials, because of the
    // division by n - 1.
    Figures figures(std::size_t k) const {
        const std::size_t n = values_[k].size();
        double mean = 0.0;
        for (double v : values_[k]) mean += deviation(k, v);
        mean /= static_cast<double>(n);
        double squares = 0.0;
        std::size_t inside = 0;
        for (std::size_t t = 0; t < n; ++t) {
            const double e = deviation(k, values_[k][t]);
            // The spread is taken about the mean deviation, so a constant bias of the fit leaves
            // it unchanged; the bias shows in the coverage instead, which measures from the truth.
            squares += (e - mean) * (e - mean);
            // Each trial is judged by the uncertainty it reported itself, not by the median. A NaN
            // on either side makes the comparison false and counts as a miss.
            if (std::abs(e) <= kInterval95 * stds_[k][t]) ++inside;
        }
        // Sorted in a copy, because nth_element reorders its range and stds_[k][t] must stay
        // paired with values_[k][t].
        std::vector<double> sorted = stds_[k];
        // A partial sort is enough to put the median in place; for an even n it is the upper of
        // the two middle values, element 1000 of 2000.
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(n / 2), sorted.end());
        return {std::sqrt(squares / static_cast<double>(n - 1)), sorted[n / 2],
                static_cast<double>(inside) / static_cast<double>(n)};
    }

    // Checks every parameter and prints its figures.
    void expectConsistent(const std::string& label) const {
        ASSERT_FALSE(values_.empty());
        // One parameter's count stands for all, since add appends to every list or to none. A
        // trial the caller skipped, say after a failed fit, fails here.
        ASSERT_EQ(values_[0].size(), static_cast<std::size_t>(kTrials));
        for (std::size_t k = 0; k < names_.size(); ++k) {
            const Figures f = figures(k);
            // Above 1 the reported uncertainties are too small, below 1 too large.
            const double ratio = f.spread / f.medianStd;
            std::printf("  %-28s %-9s spread %.4g  median u %.4g  ratio %.3f  coverage %.3f\n", label.c_str(),
                        names_[k].c_str(), f.spread, f.medianStd, ratio, f.coverage);
            EXPECT_NEAR(ratio, 1.0, kSpreadTolerance) << label << " " << names_[k];
            EXPECT_GE(f.coverage, kCoverageLow) << label << " " << names_[k];
            EXPECT_LE(f.coverage, kCoverageHigh) << label << " " << names_[k];
        }
    }

private:
    double deviation(std::size_t k, double v) const {
        return isAngle_[k] ? wrapAngle(v - truth_[k]) : v - truth_[k];
    }

    std::vector<std::string> names_;
    std::vector<double> truth_;
    std::vector<bool> isAngle_;
    // Indexed by parameter first, then by trial; the same pair of indices in both belongs to the
    // same fit.
    std::vector<std::vector<double>> values_, stds_;
};

// Points on an arc of a circle, evenly spread over arcDegrees centred on
// the direction midAngle.
inline std::vector<cmath_vect> arcPoints(const cmath_circle& c, double arcDegrees, int n, double midAngle = 0.4) {
    std::vector<cmath_vect> out;
    const double span = arcDegrees * kPi / 180.0;
    const bool closed = arcDegrees >= 360.0;
    for (int i = 0; i < n; ++i) {
        // A full circle divides by n so that the last point does not fall on the first: four
        // points get f = 0, 0.25, 0.5, 0.75. An open arc divides by n - 1 to reach both ends, and
        // so needs n of at least 2.
        const double f = closed ? static_cast<double>(i) / n : static_cast<double>(i) / (n - 1);
        // Shifting f by a half centres the arc: 90 degrees about 0.4 runs from -0.385 to 1.185
        // rad.
        const double a = midAngle + (f - 0.5) * span;
        out.push_back({c.center.x + c.radius * std::cos(a), c.center.y + c.radius * std::sin(a)});
    }
    return out;
}

inline cmath_shapeFLine lineOf(double angle, double distance) {
    cmath_shapeFLine l;
    cmath_shapeFLine_initCosSinDistance(&l, std::cos(angle), std::sin(angle), distance);
    l.angle = angle;
    return l;
}

inline cmath_shapeParabola parabolaOf(double x, double y, double angle, double coefficient) {
    cmath_shapeParabola p;
    cmath_shapeParabola_init(&p);
    cmath_xformRigid_initAngleTransElements(&p.pose, &angle, x, y);
    p.coefficient = coefficient;
    return p;
}

// The point of the parabola at own-frame abscissa x.
inline cmath_vect onParabola(const cmath_shapeParabola& p, double x) {
    const cmath_vect own{x, p.coefficient * x * x};
    cmath_vect out;
    cmath_xformRigid_mapPoint(&p.pose, &own, &out);
    return out;
}

inline cmath_xformLinear xformOf(double m00, double m01, double m10, double m11, double tx, double ty) {
    // The translation comes first in the aggregate, then the matrix row by row, unlike the
    // argument order.
    return cmath_xformLinear{{tx, ty}, {m00, m01, m10, m11}};
}

inline cmath_vect apply(const cmath_xformLinear& x, const cmath_vect& p) {
    return {x.m.m00 * p.x + x.m.m01 * p.y + x.t.x, x.m.m10 * p.x + x.m.m11 * p.y + x.t.y};
}

// The library's fits, each returning the shape or nothing on failure.
inline std::optional<cmath_circle> fitCircle(const std::vector<cmath_vect>& pts, const std::vector<double>* weights) {
    cmath_circleFitParams params;
    cmath_circleFitParams_init(&params);
    params.refine = 1;
    cfit_test::Scoped<cmath_circleFitResult, cmath_circleFitResult_construct, cmath_circleFitResult_destruct> r;
    const auto n = static_cast<int32_t>(pts.size());
    const int32_t code = weights ? cmath_circleFitWeighted(pts.data(), n, weights->data(), &params, r.get())
                                 : cmath_circleFit(pts.data(), n, &params, r.get());
    // Only negative codes count as failure; zero and positive ones pass the shape on.
    if (code < 0) return std::nullopt;
    return r->circle;
}

inline std::optional<cmath_shapeFLine> fitLine(const std::vector<cmath_vect>& pts) {
    cmath_lineFitParams params;
    cmath_lineFitParams_init(&params);
    cfit_test::Scoped<cmath_lineFitResult, cmath_lineFitResult_construct, cmath_lineFitResult_destruct> r;
    if (cmath_lineFit(pts.data(), static_cast<int32_t>(pts.size()), &params, r.get()) < 0) return std::nullopt;
    return r->line;
}

inline std::optional<cmath_shapeParabola> fitParabola(const std::vector<cmath_vect>& pts,
                                                      const std::vector<double>* weights) {
    cmath_parabolaFitParams params;
    cmath_parabolaFitParams_init(&params);
    params.maxIterations = 200;
    cfit_test::Scoped<cmath_parabolaFitResult, cmath_parabolaFitResult_construct, cmath_parabolaFitResult_destruct> r;
    const cfit_test::PointVector v(pts);
    int32_t code;
    if (weights) {
        const cfit_test::DoubleVector w(*weights);
        code = cmath_parabolaFitWeightedVector(&v.v, &w.v, &params, r.get());
    } else {
        code = cmath_parabolaFitVector(&v.v, &params, r.get());
    }
    if (code < 0) return std::nullopt;
    return r->parabola;
}

inline std::optional<cmath_xformLinear> fitPointToPoint(uint32_t dof, const std::vector<cmath_vect>& target,
                                                        const std::vector<cmath_vect>& source,
                                                        const std::vector<double>* weights) {
    cmath_pointToPointFitParams params;
    cmath_pointToPointFitParams_init(&params);
    params.dof = dof;
    cmath_pointToPointFitResult r;
    cmath_pointToPointFitResult_construct(&r);
    // This one count covers target, source and weights, so the other arrays must be at least as
    // long as target.
    const auto n = static_cast<int32_t>(target.size());
    const int32_t code = weights ? cmath_pointToPointFitWeighted(&params, target.data(), source.data(),
                                                                 weights->data(), n, &r)
                                 : cmath_pointToPointFit(&params, target.data(), source.data(), n, &r);
    if (code < 0) return std::nullopt;
    return r.xform;
}

inline std::optional<cmath_xformLinear> fitPointToLine(const std::vector<cmath_vect>& points,
                                                       const std::vector<cmath_shapeFLine>& lines,
                                                       const std::vector<double>* weights) {
    cmath_pointToLineFitParams params;
    cmath_pointToLineFitParams_init(&params);
    cmath_pointToLineFitResult r;
    cmath_pointToLineFitResult_construct(&r);
    const auto n = static_cast<int32_t>(points.size());
    const int32_t code = weights ? cmath_pointToLineFitWeighted(&params, points.data(), lines.data(),
                                                                weights->data(), n, &r)
                                 : cmath_pointToLineFit(&params, points.data(), lines.data(), n, &r);
    if (code < 0) return std::nullopt;
    return r.xform;
}

// The reported parameters of a point-to-point transform of family dof, as
// cfit.h reads them from the matrix.
inline std::vector<double> transformParameters(uint32_t dof, const cmath_xformLinear& x) {
    const double angle = std::atan2(x.m.m10, x.m.m00);
    const double column = std::hypot(x.m.m00, x.m.m10);
    // The order within each list matters, because MonteCarlo::add pairs it by index with the
    // reported uncertainties.
    switch (dof) {
        case 3: return {angle, x.t.x, x.t.y};
        case 4: return {angle, column, x.t.x, x.t.y};
        // The third value is the part of the second column perpendicular to the first, with its
        // sign, so a mirrored matrix gives a negative one. For columns (0, 2) and (-3, 0) the
        // angle is pi/2 and the result 0 * 0 - (-3) * 1 = 3.
        case 5: return {angle, column, x.m.m11 * std::cos(angle) - x.m.m01 * std::sin(angle), x.t.x, x.t.y};
        default: return {x.m.m00, x.m.m01, x.m.m10, x.m.m11, x.t.x, x.t.y};
    }
}

}  // namespace uncertainty_test
