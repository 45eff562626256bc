// The robust circle searches written out literally: for every triple, all n
// points sorted by their squared distance from the candidate centre (stable,
// so equal distances keep input order), every window summed by sliding and
// every window's RMS taken over all its points. The tests hold the library's
// search against it, and the benchmarks time it as the baseline. The window
// arithmetic (moment sums, candidate centres, the final RMS and polish) is
// the library's own, so that any difference comes from the search alone.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "cfit.h"
#include "src/circle/candidate_centres.hpp"
#include "src/circle/circle_moments.hpp"
#include "src/circle/fixed_radius_moments.hpp"

namespace literal_circle {

inline constexpr double kInf = std::numeric_limits<double>::infinity();

struct Record {
    cmath_vect point;
    double squared;
    int32_t index;
};

struct Fit {
    int32_t rc = 0;
    cmath_circle circle{};
    double rmsError = kInf;
    std::vector<int32_t> ignored;
    std::vector<cmath_vect> bestWindow;
    double bestRms = kInf;  // the winning window's RMS, as the search compared it
    // With a tie bound set: the excluded lists of every window whose RMS is
    // at most that bound, the results a search may give that breaks ties
    // of equal point sets by rounding alone.
    std::vector<std::vector<int32_t>> nearBest;
};

// The excluded indices of window t: records before it, then after it.
inline std::vector<int32_t> excludedOf(const std::vector<Record>& records, std::size_t t,
                                       std::size_t m) {
    std::vector<int32_t> out;
    for (std::size_t r = 0; r < t; ++r) out.push_back(records[r].index);
    for (std::size_t r = t + m; r < records.size(); ++r) out.push_back(records[r].index);
    return out;
}

// The candidate centres and vector helpers are the library's.
using cfit::circle::Bisector;
using cfit::circle::bisector;
using cfit::circle::bisectorCrossing;
using cfit::dot;
using cfit::minus;
using cfit::samePoint;
using cfit::circumcentreBySine;

// The windows of one candidate centre, each compared with the best so far.
// The sums are taken about the nearest point unless their reference is set
// already (keepReference).
template <class Sums>
int32_t evaluate(std::span<const cmath_vect> pts, std::size_t m, const cmath_vect& c,
                 Sums sums, bool keepReference, Fit& fit, double tieBound) {
    const std::size_t n = pts.size();
    std::vector<Record> records(n);
    for (std::size_t p = 0; p < n; ++p) {
        const cmath_vect d = minus(pts[p], c);
        records[p] = {pts[p], dot(d, d), static_cast<int32_t>(p)};
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.squared < b.squared; });
    if (!keepReference) sums.reference = records.front().point;
    std::vector<cmath_vect> window(m);
    for (std::size_t r = 0; r < m; ++r) {
        sums.add(records[r].point);
        window[r] = records[r].point;
    }
    for (std::size_t t = 0; t + m <= n; ++t) {
        if (t > 0) {
            sums.remove(records[t - 1].point);
            sums.add(records[t + m - 1].point);
            window[(t - 1) % m] = records[t + m - 1].point;
        }
        cmath_circle circle;
        const int32_t rc = sums.solve(circle);
        if (rc == cmath_err_degenerate) continue;
        if (rc < 0) return rc;
        double sum = 0.0;
        for (const cmath_vect& q : window) {
            const double dx = q.x - circle.center.x, dy = q.y - circle.center.y;
            const double d = std::sqrt(dx * dx + dy * dy) - circle.radius;
            sum += d * d;
        }
        const double rms = std::sqrt(sum / static_cast<double>(m));
        if (rms <= tieBound) fit.nearBest.push_back(excludedOf(records, t, m));
        if (rms >= fit.rmsError) continue;
        fit.rmsError = rms;
        fit.circle = circle;
        fit.bestWindow = window;
        fit.ignored = excludedOf(records, t, m);
    }
    return 0;
}

// The free-radius search (numIgnore > 0) or, with radius set, the
// fixed-radius one, with its final polish; windows with an RMS of at most
// tieBound are listed in nearBest.
inline Fit search(std::span<const cmath_vect> pts, int32_t numIgnore,
                  std::optional<double> radius = std::nullopt, double tieBound = -1.0) {
    Fit fit;
    const std::size_t n = pts.size();
    if (numIgnore < 0 || n < static_cast<std::size_t>(numIgnore) + 3) {
        fit.rc = cmath_err_tooFewPoints;
        return fit;
    }
    const std::size_t m = n - static_cast<std::size_t>(numIgnore);
    const bool stopAtFirst = radius.has_value() && numIgnore == 0;
    bool done = false;
    for (std::size_t i = 0; i + 2 < n && !done; ++i) {
        for (std::size_t j = i + 1; j + 1 < n && !done; ++j) {
            if (samePoint(pts[j], pts[i])) continue;
            std::optional<Bisector> ij;
            if (radius) {
                ij = bisector(pts[i], pts[j]);
                if (!ij) continue;
            }
            for (std::size_t k = j + 1; k < n && !done; ++k) {
                int32_t rc = 0;
                if (radius) {
                    const auto c = bisectorCrossing(*ij, pts[i], pts[k]);
                    if (!c) continue;
                    cfit::circle::FixedRadiusMoments sums;
                    sums.init();
                    sums.reference = pts.front();
                    sums.radius = *radius;
                    rc = evaluate(pts, m, *c, sums, numIgnore == 0, fit, tieBound);
                } else {
                    const auto c = circumcentreBySine(pts[i], pts[j], pts[k]);
                    if (!c) continue;
                    cfit::circle::CircleMoments sums;
                    sums.init();
                    rc = evaluate(pts, m, *c, sums, false, fit, tieBound);
                }
                if (rc < 0) {
                    fit.rc = rc;
                    return fit;
                }
                done = stopAtFirst;
            }
            done = done || stopAtFirst;
        }
    }
    if (fit.rmsError == kInf) {
        fit.rc = cmath_err_degenerate;
        return fit;
    }
    fit.bestRms = fit.rmsError;
    fit.rmsError = cfit::circle::weightedCircleRms(fit.circle, fit.bestWindow, nullptr);
    if (radius) {
        cmath_vect refined;
        fit.rc = cmath_refineCircleFixedRadiusCenterPosition(
            fit.bestWindow.data(), static_cast<int32_t>(fit.bestWindow.size()), &fit.circle.center,
            *radius, &refined);
        if (fit.rc < 0) return fit;
        const cmath_circle polished{refined, *radius};
        const double rms = cfit::circle::weightedCircleRms(polished, fit.bestWindow, nullptr);
        if (!(rms >= fit.rmsError)) {
            fit.circle = polished;
            fit.rmsError = rms;
        }
    }
    return fit;
}

}  // namespace literal_circle
