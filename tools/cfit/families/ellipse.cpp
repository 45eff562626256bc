// cfit ellipse: the direct least-squares ellipse, optionally excluding
// outlying points by trying every set of them, or the fixed-point fit of
// the points rounded to 1/256.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <string>

#include "family.hpp"
#include "refusals.hpp"
#include "robust.hpp"
#include "uncertainty.hpp"

namespace cfit_cli {
namespace {

// Fits an ellipse to a table of points and turns the result into JSON fields, text rows and, when
// the report asks for a drawing, a figure. Options are parsed into members and checked in the
// parse callback; fit() then takes the direct, the fixed-point or the robust route. The direct and
// fixed-point routes fill the same kind of record and meet in describe(), while the robust route
// ends in describeRobust(). Two members carry results from fitting to describing, fixedPoints_ and
// robustSummary_, so a description must follow the fit of the same input. A search stopped early
// still fills the report where it can, and its status is returned beside it.
constexpr double kPi = 3.14159265358979323846;
constexpr double kDegreesPerRadian = 180.0 / kPi;
constexpr int kCurvePoints = 720;

// Few digits, for legend entries that must stay short.
std::string shortNumber(double value) {
    // Five significant digits with sign, point and exponent take at most a dozen characters, as in
    // -1.2346e-308, so the text is never cut short.
    char text[48];
    std::snprintf(text, sizeof text, "%.5g", value);
    return text;
}

// The distance is a true length only if direction is a unit vector; a negative distance goes the
// opposite way. From (1, 0) along (1, 0) by -3 gives (-2, 0).
cmath_vect along(cmath_vect from, cmath_vect direction, double distance) {
    return {from.x + distance * direction.x, from.y + distance * direction.y};
}

// The fitted ellipse, its two axes and its centre, labelled; the radii as
// in the title: the half-lengths of the axes drawn.
void drawEllipse(const cfit::Ellipse& e, const std::string& label, Figure& figure) {
    figure.curves.push_back(FigureCurve{ellipsePoints(e.center, e.radiusX, e.radiusY, e.angle, kCurvePoints),
                                        true, Stroke::fit});
    // Each axis is a segment through the centre reaching one radius to either side, so its drawn
    // length is twice the radius: radius 3 along (1, 0) about (1, 0) runs from (-2, 0) to (4, 0).
    for (const auto& [direction, radius] : {std::pair{e.axisX(), e.radiusX}, std::pair{e.axisY(), e.radiusY}})
        figure.curves.push_back(FigureCurve{{along(e.center, direction, -radius), along(e.center, direction, radius)},
                                            false, Stroke::axis});
    figure.marks.push_back(FigureMark{e.center, "centre", MarkShape::plus});
    figure.marksInView = true;
    figure.fitLabel = label;
    figure.axisLabel = "axes, radii " + shortNumber(e.radiusX) + " and " + shortNumber(e.radiusY);
}

// Fitting changes the object: fit() overwrites fixedPoints_ or robustSummary_, and the const
// methods that describe and draw read them back. One object therefore serves one fit at a time.
class EllipseFamily final : public Family {
public:
    void addOptions(CLI::App& command) override {
        command.add_option("--ignore", options_.numIgnore, "number of outlying points to exclude")
            ->capture_default_str();
        command.add_option("--rms-limit", options_.rmsLimit, "the fit is accepted only below this error")
            ->capture_default_str();
        command.add_flag("--fixed-point", fixedPoint_,
                         "round the points to 1/256 and fit them in exact integer arithmetic");
        robust_.add(command);
        command.footer(
            "rmsError is the RMS radial distance: from each point to where the ray from the centre\n"
            "through it meets the ellipse. --ignore N tries every set of N points (C(n, N) fits).\n"
            "--fixed-point gives the same bits on every machine; it suits small sets of points a few\n"
            "units from their centroid (the range is stated in cfit.h) and excludes no points.\n"
            "--robust weights every point by its shortest distance from the ellipse (an M-estimate,\n"
            "see cfit.h); its rmsError is the RMS shortest distance of the inliers.");
        // The callback runs after parsing, when the bound members hold the values given. It
        // captures this object and the command by reference, so both must outlive the parse.
        command.callback([this, &command] {
            // The names listed are the options that belong to the direct and fixed-point fits and
            // have no part in the robust one. A new option for those fits needs its name here too.
            robust_.refuse(command, {"--ignore", "--rms-limit", "--fixed-point"});
            refuseOptions(command);
        });
    }

    // Only the options of the fit that will run are checked: the robust set with --robust,
    // otherwise the set shared by the direct and fixed-point fits.
    cfit::Status validate() const override {
        if (robust_.active()) return robustValidate();
        return cfit::validate(options_);
    }

    // This check needs the number of points, so it cannot be made in the option callback. With 7
    // points, excluding 3 would leave 4, one fewer than the five the direct fit takes.
    void refuseInput(const PointTable& input) const override {
        refuseIgnoreBeyondPoints(options_.numIgnore, input.points.size(), "an ellipse", kLeastPoints);
    }

    // Returns the status of the fit and fills the report only when there is something to describe.
    // The robust route branches off first, because it uses neither options_ nor the record below.
    cfit::Status fit(const PointTable& input, Report& report) override {
        if (robust_.active()) return fitRobust(input, report);
        cfit::EllipseFitRecord record;
        // Both fits write into the same record, so everything after this point is shared. The
        // fixed-point fit also leaves its rounded points in fixedPoints_, which describe() needs
        // later.
        const cfit::Status status = fixedPoint_ ? fitFixedPoint(input, record)
                                                : cfit::fitEllipse(cfit::PointSpan(input.points), options_, record);
        // Tested ahead of the general failure return, so that a stopped search can still put its
        // best result in the report. The caller gets the stop status whether or not anything could
        // be described.
        if (stoppedSearch(status)) {
            describeBestSoFar(input, record.value(), report);
            return status;
        }
        if (!status.ok()) return status;
        const cfit::EllipseFit fit = record.value();
        if (fixedPoint_ && foundNoEllipse(fit)) {
            // The fixed-point fit reports this as success without acceptance;
            // here it fails as the double fit does.
            return cfit::Status(cmath_err_degenerate);
        }
        describe(input, fit, report);
        // Success means that an ellipse was found, not that it met the error limit: a fit with
        // accepted false also ends here, and the report carries the verdict.
        return cfit::Status();
    }

private:
    // The least number of points the direct fit takes.
    static constexpr std::size_t kLeastPoints = 5;

    void refuseOptions(const CLI::App& command) const {
        refuseNegativeIgnore(command, options_.numIgnore);
        refuseNegativeRmsLimit(command, options_.rmsLimit);
        // The test is whether --ignore was given, not its value, so --ignore 0 together with
        // --fixed-point is refused as well.
        if (fixedPoint_ && wasGiven(command, "--ignore"))
            refuse("--fixed-point excludes no points: drop --ignore or --fixed-point");
    }

    // A stopped search leaves its best excluded set so far, not its
    // ellipse: the ellipse is fitted again to the points that set keeps.
    void describeBestSoFar(const PointTable& input, const cfit::EllipseFit& best, Report& report) const {
        // Without a complete excluded set there is nothing to refit, and the report stays as it
        // was. The sign is tested first, because a negative numIgnore cast to size_t would become
        // a huge count.
        if (options_.numIgnore <= 0 || best.ignoredIndices.size() != static_cast<std::size_t>(options_.numIgnore)) return;
        stopWatching();
        const std::vector<bool> excluded = excludedMask(input.points.size(), best.ignoredIndices);
        const std::vector<cmath_vect> kept = keptPoints(input.points.span(), excluded);
        // Only the exclusion is switched off. The other options stay, so the refitted ellipse is
        // accepted or not by the same error limit as the search.
        cfit::EllipseFitOptions plain = options_;
        plain.numIgnore = 0;
        cfit::EllipseFitRecord record;
        // If the refit fails, the report is left undescribed; fit() still returns the status of
        // the stopped search.
        if (!cfit::fitEllipse(cfit::PointSpan(kept), plain, record).ok()) return;
        cfit::EllipseFit fit = record.value();
        // The refit saw only the kept points and knows nothing of the exclusion. The indices of
        // the search refer to the whole input table, which is what the report, the masks and the
        // figure expect.
        fit.ignoredIndices = best.ignoredIndices;
        describe(input, fit, report);
    }

    // Rounds every point to 1/256; a coordinate outside the range of the
    // fixed-point format, or an intermediate value the fit cannot hold, is
    // reported with the reason before the code.
    cfit::Status fitFixedPoint(const PointTable& input, cfit::EllipseFitRecord& record) {
        // The vector is a member and outlives the call, so points from an earlier fit would
        // otherwise stay in front of the new ones and shift every index.
        fixedPoints_.clear();
        for (std::size_t i = 0; i < input.points.size(); ++i) {
            // A coordinate of 1.3 is 332.8 steps of 1/256 and is held as 333, which reads back as
            // 1.30078125. The limit in the message is that of a signed 32-bit number with 8
            // fractional bits: 2^31 / 256 = 8388608.
            const auto q = cfit::toFixedPoint(input.points[i]);
            if (!q) {
                // The message gives the line of the input rather than the index i, so that the
                // user can find the point. The first point out of range ends the fit, leaving
                // fixedPoints_ partly filled and the record untouched.
                std::cerr << "cfit ellipse: --fixed-point: the point on line " << input.lineNumbers.of(i) << " "
                          << vect(input.points[i]) << " is outside the fixed-point range (|coordinate| < 8388608)\n";
                return cfit::Status(csys_err_overflow);
            }
            fixedPoints_.push_back(*q);
        }
        const cfit::Status status =
            cfit::fitEllipseFixedPoint(fixedPoints_.data(), fixedPoints_.size(), options_, record);
        // The points each fitted the format, but a value computed from them did not. The message
        // only adds the reason; the status goes back unchanged.
        if (status.code() == csys_err_overflow)
            std::cerr << "cfit ellipse: --fixed-point: the points are outside the range the integer fit supports "
                         "(too many points, too far from the origin or spread too wide; see cfit.h)\n";
        return status;
    }

    // What the fixed-point fit leaves for points that determine no ellipse:
    // the record as reset.
    static bool foundNoEllipse(const cfit::EllipseFit& fit) {
        // Exact comparison is meant here, since the values looked for are stored by a reset and
        // not computed. An accepted unit circle about the origin with zero error does not match,
        // because accepted must be false too.
        const cfit::Ellipse& e = fit.ellipse;
        return !fit.accepted && fit.rmsError == 0.0 && e.center.x == 0.0 && e.center.y == 0.0 &&
               e.radiusX == 1.0 && e.radiusY == 1.0;
    }

    std::string fitName() const {
        return fixedPoint_ ? "fixed point, points rounded to 1/256" : "direct least squares";
    }

    // The points as fitted: rounded to 1/256 by the fixed-point fit.
    std::vector<cmath_vect> fittedPoints(const PointTable& input) const {
        // The direct fit used the input as it is. For the fixed-point fit the result comes from
        // fixedPoints_, so fitFixedPoint must have run on the same input. The order is that of the
        // input, so excluded indices hold for either. Dividing a 32-bit integer by 256 is exact in
        // a double.
        if (!fixedPoint_) return std::vector<cmath_vect>(input.points.begin(), input.points.end());
        std::vector<cmath_vect> out;
        for (const cmath_vect32_8& q : fixedPoints_) out.push_back({q.x / 256.0, q.y / 256.0});
        return out;
    }

    // The uncertainty is worked out once and handed to the JSON, the rows and the figure, so that
    // all three show the same values. The note about a failed uncertainty comes after the rows of
    // the fit.
    void describe(const PointTable& input, const cfit::EllipseFit& fit, Report& report) const {
        const ShapeUncertainty u = uncertaintyOf(input, fit);
        describeJson(fit, u, report.json);
        describeText(fit, u, report.rows);
        noteFailure("ellipse", u, report.rows);
        if (report.drawing) drawFigure(input, fit, u, report.figure);
    }

    // At the reported ellipse, from the points it kept as fitted (rounded to
    // 1/256 by the fixed-point fit).
    ShapeUncertainty uncertaintyOf(const PointTable& input, const cfit::EllipseFit& fit) const {
        // The mask is built from the size of the same vector it filters, so points and mask
        // entries correspond one to one.
        const std::vector<cmath_vect> points = fittedPoints(input);
        const std::vector<cmath_vect> kept = keptPoints(points, excludedMask(points.size(), fit.ignoredIndices));
        const cmath_shapeEllipse shape = cfit::detail::toShapeEllipse(fit.ellipse);
        cfit_uncertainty value{};
        int32_t n = 0;
        // The library takes a 32-bit count. If the number of kept points does not fit, the call is
        // skipped and an error code takes its place, so that shapeUncertainty handles both
        // failures in the same way.
        const int32_t rc = countFits(kept.size(), n) ? cfit_ellipseUncertainty(kept.data(), nullptr, n, &shape, &value)
                                                     : csys_err_indexOutOfRange;
        return shapeUncertainty(rc, value, {"centerX", "centerY", "radiusX", "radiusY", "angle"});
    }

    // The centre, radii and angle with their uncertainties, as the text
    // rows and the subtitle write them.
    static std::string centreText(const cfit::Ellipse& e, const ShapeUncertainty& u) {
        return measuredPoint(e.center, u, cfit_ellipseParameter_centerX, cfit_ellipseParameter_centerY);
    }
    // The library gives the uncertainty of the angle in radians, so it needs the factor, while
    // angleDegrees() is already converted. An uncertainty of 0.01 rad is written as about 0.573
    // deg.
    static std::string angleDegreesText(const cfit::Ellipse& e, const ShapeUncertainty& u) {
        return measured(e.angleDegrees(), u, cfit_ellipseParameter_angle, kDegreesPerRadian);
    }

    // An ordered_json keeps its keys in the order of assignment, so moving a statement here
    // changes the layout of the written report.
    void describeJson(const cfit::EllipseFit& fit, const ShapeUncertainty& u, nlohmann::ordered_json& json) const {
        // JSON has no infinity or NaN, so a limit or an error that is not finite is written as
        // null.
        json["options"] = {{"numIgnore", options_.numIgnore},
                           {"rmsLimit", finiteOrNull(options_.rmsLimit)},
                           {"fixedPoint", fixedPoint_},
                           {"fit", fitName()}};
        const cfit::Ellipse& e = fit.ellipse;
        const cfit::Conic k = e.conic();
        json["ellipse"] = {{"center", pair(e.center)},
                           {"radiusX", e.radiusX},
                           {"radiusY", e.radiusY},
                           {"angleDegrees", e.angleDegrees()},
                           {"angleRadians", e.angle},
                           {"conic", {{"a", k.a}, {"b", k.b}, {"c", k.c}, {"d", k.d}, {"e", k.e}, {"f", k.f}}}};
        json["uncertainty"] = uncertaintyJson(u);
        json["rmsError"] = finiteOrNull(fit.rmsError);
        json["accepted"] = fit.accepted;
        json["ignoredIndices"] = fit.ignoredIndices;
    }

    // Centre, radii and angle are written with their uncertainties, the angle in both units from
    // the same parameter.
    void describeText(const cfit::EllipseFit& fit, const ShapeUncertainty& u,
                      std::vector<std::pair<std::string, std::string>>& rows) const {
        const cfit::Ellipse& e = fit.ellipse;
        rows.emplace_back("fit", fitName() + ", " + std::to_string(fit.ignoredIndices.size()) + " excluded");
        rows.emplace_back("center", centreText(e, u));
        rows.emplace_back("radii", measured(e.radiusX, u, cfit_ellipseParameter_radiusX) + ", " +
                                       measured(e.radiusY, u, cfit_ellipseParameter_radiusY));
        rows.emplace_back("angle", angleDegreesText(e, u) + " deg (" +
                                       measured(e.angle, u, cfit_ellipseParameter_angle) + " rad)");
        rows.emplace_back("rmsError", number(fit.rmsError));
        rows.emplace_back("accepted", fit.accepted ? "yes" : "no");
        rows.emplace_back("excluded", listedIndices(fit.ignoredIndices));
    }

    void drawFigure(const PointTable& input, const cfit::EllipseFit& fit, const ShapeUncertainty& u,
                    Figure& figure) const {
        const cfit::Ellipse& e = fit.ellipse;
        // The figure shows the points the fit worked on, rounded ones included, so each residual
        // starts from the position that entered the fit.
        const std::vector<cmath_vect> points = fittedPoints(input);
        const std::vector<bool> excluded = excludedMask(points.size(), fit.ignoredIndices);

        figure.title = "ellipse, " + fitName() + ": rmsError " + number(fit.rmsError) +
                       (fit.accepted ? ", accepted" : ", not accepted");
        figure.subtitle = std::to_string(points.size()) + " points, " + std::to_string(fit.ignoredIndices.size()) +
                          " excluded; centre " + centreText(e, u) + ", radii " +
                          measured(e.radiusX, u, cfit_ellipseParameter_radiusX) + " and " +
                          measured(e.radiusY, u, cfit_ellipseParameter_radiusY) + ", angle " +
                          angleDegreesText(e, u) + " deg";
        labelAxes(input.columnNames, figure);
        for (std::size_t i = 0; i < points.size(); ++i) {
            const cmath_vect p = points[i];
            // An excluded point keeps its index in the input and gets no residual line, since it
            // had no influence on the ellipse. It still appears in the strip below.
            if (excluded[i]) {
                figure.excluded.push_back(ExcludedPoint{static_cast<int>(i), p});
                continue;
            }
            figure.kept.push_back(p);
            figure.residuals.push_back(Residual{footOnRay(e, p), p});
        }
        drawEllipse(e, "fitted ellipse", figure);
        figure.residualLabel = "radial residuals";
        drawStrip(points, e, excluded, figure.strip);
    }

    // Where the ray from the centre through p meets the ellipse.
    static cmath_vect footOnRay(const cfit::Ellipse& e, cmath_vect p) {
        const double dx = p.x - e.center.x, dy = p.y - e.center.y;
        const double length = std::hypot(dx, dy);
        // A point at the centre has no direction, and dividing by its length would give NaN. The
        // ellipse point at parameter 0 stands in for the foot.
        if (length == 0.0) return e.pointAt(0.0);
        // The deviation is signed, positive outside the ellipse, so subtracting it from the
        // distance to the centre leaves the distance to the curve. With radii 2 and 1 about the
        // origin, (3, 0) has length 3 and deviation 1, and (1, 0) has length 1 and deviation -1;
        // both reach 2 and have their foot at (2, 0).
        const double reach = length - e.radialDeviation(p);
        return {e.center.x + dx / length * reach, e.center.y + dy / length * reach};
    }

    // Radial deviations against the direction of each point seen from the
    // centre, measured from the major axis.
    static void drawStrip(const std::vector<cmath_vect>& points, const cfit::Ellipse& e,
                          const std::vector<bool>& excluded, ResidualStrip& strip) {
        strip.title = "radial deviation against the angle around the centre";
        strip.positionLabel = "angle from the major axis (deg)";
        strip.residualLabel = "radial deviation";
        strip.zeroLabel = "fitted ellipse";
        for (std::size_t i = 0; i < points.size(); ++i) {
            const cmath_vect p = points[i];
            const double direction = std::atan2(p.y - e.center.y, p.x - e.center.x) - e.angle;
            // Subtracting the angle of the ellipse can leave the range of atan2, so the difference
            // is wrapped to between -180 and 180 degrees. A point seen at 170 degrees on an
            // ellipse turned by -30 gives 200, which becomes -160.
            const double degrees = std::remainder(direction, 2 * kPi) * 180.0 / kPi;
            strip.entries.push_back(ResidualStrip::Entry{degrees, e.radialDeviation(p), excluded[i]});
        }
        alignStripWithPlot(strip, points);
    }

    // Robust fits (--robust): the library's robust ellipse, described and
    // drawn here, apart from the direct and fixed-point fits.

    cfit::Status robustValidate() const {
        return cfit::validate(robust_.options());
    }

    // A stopped fit leaves its last complete iterate, described as a result.
    cfit::Status fitRobust(const PointTable& input, Report& report) {
        // hasResult decides whether there is an ellipse to describe, and the status is returned
        // either way. A fit can therefore fill the report and still return a status other than
        // success.
        RobustOutcome<cfit::Ellipse> outcome = robustEllipseFit(cfit::PointSpan(input.points), robust_.options());
        if (!outcome.hasResult) return outcome.status;
        // Must come before describeRobust, which reads the summary from the member and not from
        // its arguments. The shape is a separate part of the outcome and is unaffected by the
        // move.
        robustSummary_ = std::move(outcome.summary);
        describeRobust(input, outcome.shape, report);
        return outcome.status;
    }

    // Values are written plain, without the uncertainties of the other fits, and there is no
    // accepted entry, since the error limit plays no part here.
    void describeRobust(const PointTable& input, const cfit::Ellipse& e, Report& report) const {
        const RobustSummary& s = robustSummary_;
        nlohmann::ordered_json& json = report.json;
        json["options"] = {{"fit", robust_.fitName()}};
        const cfit::Conic k = e.conic();
        json["ellipse"] = {{"center", pair(e.center)},
                           {"radiusX", e.radiusX},
                           {"radiusY", e.radiusY},
                           {"angleDegrees", e.angleDegrees()},
                           {"angleRadians", e.angle},
                           {"conic", {{"a", k.a}, {"b", k.b}, {"c", k.c}, {"d", k.d}, {"e", k.e}, {"f", k.f}}}};
        describeRobustJson(robust_, s, report);
        json["rmsError"] = finiteOrNull(s.rmsError);
        json["ignoredIndices"] = s.ignoredIndices;

        auto& rows = report.rows;
        // The points counted here were not removed before the fit as --ignore does; they are the
        // ones whose final weight came out low.
        rows.emplace_back("fit", robust_.fitName() + ", " + std::to_string(s.ignoredIndices.size()) + " below weight 0.5");
        rows.emplace_back("center", vect(e.center));
        rows.emplace_back("radii", number(e.radiusX) + ", " + number(e.radiusY));
        rows.emplace_back("angle", number(e.angleDegrees()) + " deg (" + number(e.angle) + " rad)");
        rows.emplace_back("rmsError (inliers)", number(s.rmsError));
        describeRobustText(robust_, s, rows);
        rows.emplace_back("excluded", listedIndices(s.ignoredIndices));
        if (report.drawing) drawRobust(input, e, report.figure);
    }

    void drawRobust(const PointTable& input, const cfit::Ellipse& e, Figure& figure) const {
        const RobustSummary& s = robustSummary_;
        const std::vector<cmath_vect> points(input.points.begin(), input.points.end());
        figure.title = "ellipse, " + robust_.fitName() + ": " + robustTitle(robust_, s, points.size());
        figure.subtitle = std::to_string(points.size()) + " points; centre " + vect(e.center) + ", radii " +
                          number(e.radiusX) + " and " + number(e.radiusY) + ", angle " + number(e.angleDegrees()) +
                          " deg";
        labelAxes(input.columnNames, figure);
        // The residual lines follow the ray from the centre, as for the other fits, whereas the
        // robust weights and rmsError use the shortest distance. The drawn lengths therefore need
        // not agree with the reported error.
        drawRobustPoints(points, s, [&e](cmath_vect p) { return footOnRay(e, p); }, figure);
        drawEllipse(e, "robust ellipse", figure);
        figure.residualLabel = "radial residuals of the inliers";
        // The plain fit of all points beside it (the robust fit's plain
        // start): what the outliers do to it.
        cfit::EllipseFitRecord plain;
        // The comparison uses default options and is only an extra: if it fails, the figure simply
        // lacks the reference curve, and the robust result stands.
        if (cfit::fitEllipse(cfit::PointSpan(input.points), cfit::EllipseFitOptions(), plain).ok()) {
            const cfit::Ellipse p = plain.value().ellipse;
            figure.curves.push_back(FigureCurve{ellipsePoints(p.center, p.radiusX, p.radiusY, p.angle, kCurvePoints),
                                                true, Stroke::reference});
            figure.referenceLabel = "direct fit of all points, radii " + shortNumber(p.radiusX) + " and " +
                                    shortNumber(p.radiusY);
        }
        // No point counts as excluded in a robust fit, so the mask is all false, and the marking
        // by weight follows separately. The zero label is set afterwards because drawStrip writes
        // its own.
        drawStrip(points, e, std::vector<bool>(points.size(), false), figure.strip);
        figure.strip.zeroLabel = "robust ellipse";
        markRobustStrip(s, figure.strip);
    }

    RobustOptions robust_;
    RobustSummary robustSummary_;  // the report's weights are written from here

    cfit::EllipseFitOptions options_;
    bool fixedPoint_ = false;
    // The rounded points of the last fixed-point fit, in input order and in units of 1/256. They
    // are meaningful only after fitFixedPoint has gone through the whole input.
    std::vector<cmath_vect32_8> fixedPoints_;
};

}  // namespace
}  // namespace cfit_cli

using cfit_cli::EllipseFamily;
// The using declaration above lets the macro name the class unqualified from outside its
// namespaces.
CFIT_REGISTER_FAMILY("ellipse", "fit an ellipse (direct least squares or fixed point), excluding outliers",
                     EllipseFamily)
