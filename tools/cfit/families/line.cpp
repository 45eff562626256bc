// cfit line: the total-least-squares or minimum-zone line, optionally
// excluding outlying points.
#include <cmath>
#include <cstdio>
#include <string>

#include "family.hpp"
#include "robust.hpp"
#include "refusals.hpp"
#include "uncertainty.hpp"

namespace cfit_cli {
namespace {

// Fits a straight line to a table of points and reports it as JSON fields, text rows and, on
// request, a figure. The parse callback checks the options, and fit() then runs either the robust
// fit or the library's line fit in one of two modes. The mode is not stored with the other options
// but added by options(), through which the methods that depend on it must go. Both routes also
// choose one point on the line, nearest the centroid of the points that count, as the reported
// point and as the origin of the residual strip. The robust route passes its weights and error to
// its description through robustSummary_, which must be set first.
constexpr double kDegreesPerRadian = 180.0 / 3.14159265358979323846;

class LineFamily final : public Family {
public:
    void addOptions(CLI::App& command) override {
        command.add_option("--ignore", options_.numIgnore, "number of outlying points to exclude")
            ->capture_default_str();
        command.add_option("--rms-limit", options_.rmsLimit, "the fit is accepted only below this error")
            ->capture_default_str();
        command.add_flag("--min-zone", minimumZone_,
                         "minimum-zone line (error: largest distance) instead of least squares");
        robust_.add(command);
        command.footer("Least squares excludes up to 3 points by trying every subset, more by band exclusion.\n"
                       "The minimum zone is the centre line of the narrowest band holding the kept points.\n"
                       "--robust weights every point by its orthogonal distance (an M-estimate, see cfit.h).");
        // Runs after parsing, when the members hold the values given, and holds references to this
        // object and the command, which must still exist then. The names listed belong to the
        // other fits and have no part in the robust one.
        command.callback([this, &command] {
            robust_.refuse(command, {"--ignore", "--min-zone", "--rms-limit"});
            refuseNegativeIgnore(command, options_.numIgnore);
            refuseNegativeRmsLimit(command, options_.rmsLimit);
        });
    }

    // The options are checked as options() returns them, with the chosen mode, because options_
    // alone does not show --min-zone.
    cfit::Status validate() const override {
        if (robust_.active()) return robustValidate();
        return cfit::validate(options());
    }

    // Two points are the fewest that determine a line: with 5 points, excluding 4 would leave only
    // one. The count is known only once the table has been read, hence a check apart from the
    // callback.
    void refuseInput(const PointTable& input) const override {
        refuseIgnoreBeyondPoints(options_.numIgnore, input.points.size(), "a line", 2);
    }

    // The stopped case is handled ahead of the general failure return, so that the best line so
    // far can still reach the report; its status is returned all the same. A line that misses the
    // error limit is still a success here and is reported as not accepted.
    cfit::Status fit(const PointTable& input, Report& report) override {
        if (robust_.active()) return fitRobust(input, report);
        const cfit::LineFitOptions o = options();
        cfit::LineFitRecord record;
        const cfit::Status status = cfit::fitLine(cfit::PointSpan(input.points), o, record);
        if (stoppedSearch(status)) {
            describeBestSoFar(input, record.value(), report);
            return status;
        }
        if (!status.ok()) return status;
        describe(input, record.value(), report);
        return cfit::Status();
    }

private:
    // Works on a copy, so options_ keeps what was parsed and the mode is derived afresh on each
    // call. Code that reads options_.mode directly would miss --min-zone.
    cfit::LineFitOptions options() const {
        cfit::LineFitOptions o = options_;
        if (minimumZone_) o.mode = cfit::LineFitMode::minimumZone;
        return o;
    }

    bool minimumZone() const { return options().mode == cfit::LineFitMode::minimumZone; }

    // A stopped search leaves its best excluded set so far (not always its
    // line): the line is fitted again to the points that set keeps.
    void describeBestSoFar(const PointTable& input, const cfit::LineFit& best, Report& report) const {
        const cfit::LineFitOptions o = options();
        // Without an exclusion there was no search to report on, and an error that is not finite
        // means that no line had been found before the stop. In both cases the report stays as it
        // was.
        if (o.numIgnore <= 0 || !std::isfinite(best.rmsError)) return;
        stopWatching();
        // Three outcomes follow. With --ignore 2, a set of two indices leads to the refit below;
        // an empty set in least squares means that the line is known but not its points; any other
        // size, or an incomplete set in minimum-zone mode, is not reported.
        if (best.ignoredIndices.size() != static_cast<std::size_t>(o.numIgnore)) {
            // The subset search leaves the best line and its error, not the set.
            if (minimumZone() || best.ignoredIndices.size() != 0) return;
            describe(input, best, report, /*keptKnown=*/false);
            // Must come after describe(), which has just written an empty list. An empty list
            // would say that no point was left out, while null says that the set is unknown.
            report.json["ignoredIndices"] = nullptr;
            return;
        }
        const std::vector<bool> excluded = excludedMask(input.points.size(), best.ignoredIndices);
        const std::vector<cmath_vect> kept = keptPoints(input.points.span(), excluded);
        // Only the exclusion is switched off; the mode and the error limit stay, so the refit is
        // the same kind of line judged by the same limit.
        cfit::LineFitOptions plain = o;
        plain.numIgnore = 0;
        cfit::LineFitRecord record;
        // A failed refit leaves the report undescribed, and fit() still returns the status of the
        // stopped search.
        if (!cfit::fitLine(cfit::PointSpan(kept), plain, record).ok()) return;
        cfit::LineFit fit = record.value();
        // The refit was given only the kept points, so the indices into the whole input have to be
        // put back from the search before the masks and lists are made.
        fit.ignoredIndices = best.ignoredIndices;
        describe(input, fit, report);
    }

    // keptKnown: whether fit.ignoredIndices are the points the line left
    // out (a stopped subset search leaves its line without them).
    void describe(const PointTable& input, const cfit::LineFit& fit, Report& report, bool keptKnown = true) const {
        // Mask, reported point and uncertainty are worked out once and passed on, so that the
        // JSON, the rows and the figure agree.
        const std::vector<bool> excluded = excludedMask(input.points.size(), fit.ignoredIndices);
        // Of all the points on the line, the one nearest the centroid of the kept points is
        // reported, which places it among the data. When the kept points are unknown the mask is
        // empty, and the centroid is that of the whole input.
        const cmath_vect onLine = fit.line.project(centroidOfKept(input.points, excluded));
        ShapeUncertainty u;
        if (keptKnown) {
            u = uncertaintyOf(keptPoints(input.points.span(), excluded), fit.line);
        } else {
            // An uncertainty taken from all the points would not belong to this line, so only the
            // reason for its absence is recorded.
            u.reason = "the stopped search left its line without the points it kept";
        }
        describeJson(fit, onLine, u, report.json);
        describeText(fit, onLine, u, report.rows);
        noteFailure("line", u, report.rows);
        if (report.drawing) drawFigure(input, fit, excluded, onLine, u, report.figure);
    }

    // At the reported line, from the points it kept.
    static ShapeUncertainty uncertaintyOf(const std::vector<cmath_vect>& kept, const cfit::Line& line) {
        cfit_uncertainty value{};
        cmath_shapeFLine shape;
        int32_t n = 0;
        // Each step runs only if the one before did not return a negative code, and the first
        // failure is the one passed on. The shape is thus never handed to the uncertainty call
        // before it has been set, and a count too large for 32 bits stops the chain at the start.
        int32_t rc = countFits(kept.size(), n) ? 0 : csys_err_indexOutOfRange;
        if (rc >= 0) rc = cmath_shapeFLine_initCosSinDistance(&shape, line.cosine, line.sine, line.distance);
        if (rc >= 0) rc = cfit_lineUncertainty(kept.data(), nullptr, n, &shape, &value);
        return shapeUncertainty(rc, value, {"angle", "distance", "pointX", "pointY"});
    }

    static cmath_vect centroidOfKept(cfit::PointSpan points, const std::vector<bool>& excluded) {
        // The mask must have an entry for every point. Of (0, 0), (2, 2) and (10, 0) with the last
        // excluded, the sums are 2 and 2 and n is 2, giving (1, 1).
        double x = 0, y = 0, n = 0;
        for (std::size_t i = 0; i < points.size; ++i) {
            if (excluded[i]) continue;
            x += points.data[i].x;
            y += points.data[i].y;
            ++n;
        }
        // With no point kept the origin is returned, which avoids dividing zero by zero.
        return n > 0 ? cmath_vect{x / n, y / n} : cmath_vect{0, 0};
    }

    std::string fitName() const { return minimumZone() ? "minimum zone" : "least squares"; }

    void describeJson(const cfit::LineFit& fit, cmath_vect onLine, const ShapeUncertainty& u,
                      nlohmann::ordered_json& json) const {
        const cfit::LineFitOptions o = options();
        // The mode is written as the library's number and again in words under "fit". It comes
        // from options(), so it shows --min-zone.
        json["options"] = {{"numIgnore", o.numIgnore},
                           {"rmsLimit", finiteOrNull(o.rmsLimit)},
                           {"fitMode", static_cast<int>(o.mode)},
                           {"fit", fitName()}};
        json["line"] = {{"direction", pair(fit.line.direction())},
                        {"normal", pair(fit.line.normal())},
                        {"angleDegrees", fit.line.angleDegrees()},
                        {"angleRadians", fit.line.angle()},
                        {"distance", fit.line.distance},
                        {"point", pair(onLine)}};
        json["uncertainty"] = uncertaintyJson(u);
        json["rmsError"] = finiteOrNull(fit.rmsError);
        // The error of a minimum zone is the largest distance from its centre line, half the width
        // of the band: an error of 0.25 means a zone 0.5 wide. Least squares has no such entry.
        if (minimumZone()) json["zoneWidth"] = finiteOrNull(2 * fit.rmsError);
        json["accepted"] = fit.accepted;
        json["ignoredIndices"] = fit.ignoredIndices;
    }

    void describeText(const cfit::LineFit& fit, cmath_vect onLine, const ShapeUncertainty& u,
                      std::vector<std::pair<std::string, std::string>>& rows) const {
        rows.emplace_back("fit", fitName() + ", " + std::to_string(fit.ignoredIndices.size()) + " excluded");
        rows.emplace_back("direction", vect(fit.line.direction()));
        // The uncertainty of the angle is in radians, so the value in degrees needs the conversion
        // factor and the value in radians does not.
        rows.emplace_back("angle", measured(fit.line.angleDegrees(), u, cfit_lineParameter_angle, kDegreesPerRadian) +
                                       " deg (" + measured(fit.line.angle(), u, cfit_lineParameter_angle) + " rad)");
        rows.emplace_back("distance", measured(fit.line.distance, u, cfit_lineParameter_distance));
        rows.emplace_back("point", measuredPoint(onLine, u, cfit_lineParameter_pointX, cfit_lineParameter_pointY));
        rows.emplace_back(minimumZone() ? "rmsError (max)" : "rmsError", number(fit.rmsError));
        if (minimumZone()) rows.emplace_back("zone width", number(2 * fit.rmsError));
        rows.emplace_back("accepted", fit.accepted ? "yes" : "no");
        rows.emplace_back("excluded", listedIndices(fit.ignoredIndices));
    }

    void drawFigure(const PointTable& input, const cfit::LineFit& fit, const std::vector<bool>& excluded,
                    cmath_vect onLine, const ShapeUncertainty& u, Figure& figure) const {
        // The minimum zone reports the width of its band (its error is the
        // largest distance, half of that), least squares its RMS error.
        figure.title = "line, " + fitName() + ": " +
                       (minimumZone() ? "zone width " + number(2 * fit.rmsError) : "rmsError " + number(fit.rmsError)) +
                       (fit.accepted ? ", accepted" : ", not accepted");
        figure.subtitle = std::to_string(input.points.size()) + " points, " +
                          std::to_string(fit.ignoredIndices.size()) + " excluded; angle " +
                          measured(fit.line.angleDegrees(), u, cfit_lineParameter_angle, kDegreesPerRadian) +
                          " deg, distance " + measured(fit.line.distance, u, cfit_lineParameter_distance);
        if (minimumZone()) figure.subtitle += "; largest distance " + number(fit.rmsError);
        labelAxes(input.columnNames, figure);
        // Residual lines run from the foot of the perpendicular to the point, for kept points
        // only; the excluded ones are added below from their indices.
        for (std::size_t i = 0; i < input.points.size(); ++i) {
            const cmath_vect p = input.points[i];
            if (excluded[i]) continue;
            figure.kept.push_back(p);
            figure.residuals.push_back(Residual{fit.line.project(p), p});
        }
        figure.excluded = excludedPoints(input.points.span(), fit.ignoredIndices);
        // The return comes after the points and titles, so the figure still shows the data.
        // Everything beyond it needs a real line, and the zone edges would otherwise be shifted by
        // a value that is not finite.
        if (!std::isfinite(fit.rmsError)) return;  // no line was fitted
        figure.lines.push_back(FigureLine{fit.line, Stroke::fit});
        drawStrip(input, fit, excluded, onLine, figure.strip);
        figure.fitLabel = minimumZone() ? "zone centre line" : "fitted line";
        if (minimumZone()) {
            // Changing only the distance moves the line along its normal and leaves its direction
            // alone, so both edges are parallel to the centre line. A distance of 4 with an error
            // of 0.25 gives edges at 3.75 and 4.25.
            for (double side : {-1.0, 1.0}) {
                cfit::Line edge = fit.line;
                edge.distance += side * fit.rmsError;
                figure.lines.push_back(FigureLine{edge, Stroke::zoneEdge});
            }
            figure.zoneEdgeLabel = "zone edges (\u00b1" + number(fit.rmsError) + ")";
        }
    }

    // Signed distances against the position along the line, measured from
    // the point of the line nearest the kept points' centroid.
    void drawStrip(const PointTable& input, const cfit::LineFit& fit, const std::vector<bool>& excluded,
                   cmath_vect onLine, ResidualStrip& strip) const {
        strip.title = "distance from the line against the position along it";
        strip.positionLabel = "position along the line";
        strip.residualLabel = "distance";
        const cmath_vect d = fit.line.direction();
        for (std::size_t i = 0; i < input.points.size(); ++i) {
            const cmath_vect p = input.points[i];
            // The position is the offset from onLine projected on the direction of the line. With
            // direction (0.6, 0.8) and onLine (1, 1), the point (4, 5) lies at 0.6 * 3 + 0.8 * 4 =
            // 5. Excluded points are entered too, flagged by the mask.
            strip.entries.push_back(ResidualStrip::Entry{d.x * (p.x - onLine.x) + d.y * (p.y - onLine.y),
                                                         fit.line.signedDistance(p), excluded[i]});
        }
        strip.zeroLabel = minimumZone() ? "zone centre line" : "fitted line";
        alignStripWithPlot(strip, input.points.span());
        // The strip shows signed distances, so the two zone edges become the levels at minus and
        // plus the largest distance of the kept points. Excluded points may lie beyond them.
        if (minimumZone()) {
            strip.levels = {-fit.rmsError, fit.rmsError};
            strip.levelsLabel = "zone edges (\u00b1" + number(fit.rmsError) + ")";
        }
    }

    // Robust fits (--robust): the library's robust line, described and
    // drawn here, apart from the least-squares and minimum-zone fits.

    cfit::Status robustValidate() const {
        return cfit::validate(robust_.options());
    }

    // A stopped fit leaves its last complete iterate, described as a result.
    cfit::Status fitRobust(const PointTable& input, Report& report) {
        RobustOutcome<cfit::Line> outcome = robustLineFit(cfit::PointSpan(input.points), robust_.options());
        // The status does not tell whether there is a line; hasResult does. Without one the report
        // is untouched, and with one it is filled even if the status is a failure.
        if (!outcome.hasResult) return outcome.status;
        // Set before describeRobust is called, because robustAnchor and the description read the
        // weights and inlier count from this member.
        robustSummary_ = std::move(outcome.summary);
        describeRobust(input, outcome.shape, report);
        return outcome.status;
    }

    // The point of the line nearest the inliers' centroid (of all points
    // when none is an inlier).
    cmath_vect robustAnchor(const PointTable& input, const cfit::Line& line) const {
        // Recasts the weights as an exclusion mask so that centroidOfKept can be reused. The
        // summary must hold one weight for each input point, in input order.
        std::vector<bool> outlying(input.points.size(), false);
        for (std::size_t i = 0; i < outlying.size(); ++i)
            outlying[i] = weightClassOf(robustSummary_.weights[i]) != WeightClass::inlier;
        // If every point were masked, the centroid would fall back to the origin, and the reported
        // point could lie far from the data. Clearing the mask uses all the points instead.
        if (robustSummary_.inlierCount == 0) outlying.assign(outlying.size(), false);
        return line.project(centroidOfKept(input.points, outlying));
    }

    // The anchor point is found once and used for the JSON, the rows and the origin of the strip.
    // Values are written without uncertainties, and there is no accepted entry, since the error
    // limit does not apply.
    void describeRobust(const PointTable& input, const cfit::Line& line, Report& report) const {
        const RobustSummary& s = robustSummary_;
        const cmath_vect onLine = robustAnchor(input, line);
        nlohmann::ordered_json& json = report.json;
        json["options"] = {{"fit", robust_.fitName()}};
        json["line"] = {{"direction", pair(line.direction())},
                        {"normal", pair(line.normal())},
                        {"angleDegrees", line.angleDegrees()},
                        {"angleRadians", line.angle()},
                        {"distance", line.distance},
                        {"point", pair(onLine)}};
        describeRobustJson(robust_, s, report);
        json["rmsError"] = finiteOrNull(s.rmsError);
        json["ignoredIndices"] = s.ignoredIndices;

        auto& rows = report.rows;
        // These points took part in the fit with a low weight; they were not removed beforehand as
        // --ignore does.
        rows.emplace_back("fit", robust_.fitName() + ", " + std::to_string(s.ignoredIndices.size()) + " below weight 0.5");
        rows.emplace_back("direction", vect(line.direction()));
        rows.emplace_back("angle", number(line.angleDegrees()) + " deg (" + number(line.angle()) + " rad)");
        rows.emplace_back("distance", number(line.distance));
        rows.emplace_back("point", vect(onLine));
        rows.emplace_back("rmsError (inliers)", number(s.rmsError));
        describeRobustText(robust_, s, rows);
        rows.emplace_back("excluded", listedIndices(s.ignoredIndices));
        if (report.drawing) drawRobust(input, line, onLine, report.figure);
    }

    void drawRobust(const PointTable& input, const cfit::Line& line, cmath_vect onLine, Figure& figure) const {
        const RobustSummary& s = robustSummary_;
        figure.title = "line, " + robust_.fitName() + ": " + robustTitle(robust_, s, input.points.size());
        figure.subtitle = std::to_string(input.points.size()) + " points; angle " + number(line.angleDegrees()) +
                          " deg, distance " + number(line.distance);
        labelAxes(input.columnNames, figure);
        drawRobustPoints(input.points.span(), s, [&line](cmath_vect p) { return line.project(p); }, figure);
        figure.lines.push_back(FigureLine{line, Stroke::fit});
        figure.fitLabel = "robust line";
        // The plain fit of all points beside it: what the outliers do to it.
        cfit::LineFitRecord plain;
        // Default options give the comparison line whatever was set on the command line. If this
        // fit fails, only the reference line and its label are missing from the figure.
        if (cfit::fitLine(cfit::PointSpan(input.points), cfit::LineFitOptions(), plain).ok()) {
            figure.lines.push_back(FigureLine{plain.value().line, Stroke::reference});
            figure.referenceLabel = "least-squares line of all points";
        }
        // drawStrip expects a fit record, so one is made that carries just the line. Its error is
        // read only in minimum-zone mode, which the callback lists among the options refused with
        // --robust.
        cfit::LineFit fit;
        fit.line = line;
        drawStrip(input, fit, std::vector<bool>(input.points.size(), false), onLine, figure.strip);
        // Replaces the label that drawStrip has just set, so it must come after that call. The
        // mask passed there was all false; the points are marked by weight in the next step.
        figure.strip.zeroLabel = "robust line";
        markRobustStrip(s, figure.strip);
    }

    cfit::LineFitOptions options_;
    // Takes effect only through options(), which turns it into the fit mode.
    bool minimumZone_ = false;
    RobustOptions robust_;
    RobustSummary robustSummary_;  // the report's weights are written from here
};

}  // namespace
}  // namespace cfit_cli

using cfit_cli::LineFamily;
// The class lives in an unnamed namespace, and the using declaration above lets the macro refer to
// it here by its plain name.
CFIT_REGISTER_FAMILY("line", "fit a straight line (least squares or minimum zone), excluding outliers", LineFamily)
