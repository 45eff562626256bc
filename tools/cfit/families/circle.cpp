// cfit circle: the Kasa circle with outlier exclusion or a fixed radius,
// four algebraic fits with point weights, the geometric refinement, and the
// roundness criteria (minimum zone, circumscribed, inscribed circle).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "family.hpp"
#include "robust.hpp"
#include "refusals.hpp"
#include "uncertainty.hpp"

namespace cfit_cli {
namespace {

// Turns the angles of the strips from radians into degrees: pi / 2 becomes 90.
constexpr double kDegreesPerRadian = 180.0 / 3.14159265358979323846;
// The most points the circumscribed circle excludes (cfit.h: its search
// grows as 3^numIgnore).
constexpr int kMaxCircumscribedIgnore = 8;

// The fits of --method, by name, in the order --help lists them.
constexpr std::array<std::pair<std::string_view, cfit::CircleFitMethod>, 5> kMethods{{
    {"kasa", cfit::CircleFitMethod::kasa},
    {"pratt", cfit::CircleFitMethod::pratt},
    {"taubin", cfit::CircleFitMethod::taubin},
    {"augmented-taubin", cfit::CircleFitMethod::augmentedTaubin},
    {"corrected", cfit::CircleFitMethod::correctedAugmentedTaubin},
}};

// Taken from the table that methodNamed() searches, so a name accepted while parsing is always
// found there. A new method needs only a new row.
std::vector<std::string> methodNames() {
    std::vector<std::string> names;
    for (const auto& [name, method] : kMethods) names.emplace_back(name);
    return names;
}

cfit::CircleFitMethod methodNamed(std::string_view name) {
    for (const auto& [known, method] : kMethods)
        if (known == name) return method;
    // Not reached from the command line, where --method admits only the table's names and its
    // default, "kasa", is one of them.
    throw std::out_of_range("no circle fit method " + std::string(name));
}

// The least and largest radial deviation |p - c| - r of the kept points:
// their span is the roundness of the fitted profile.
struct DeviationRange {
    // Both stay 0 when no point is kept, which gives a span of 0.
    double least = 0.0;
    double largest = 0.0;
    double span() const { return largest - least; }
};

// Holds three kinds of fit behind one subcommand: robust, roundness criterion and least squares.
// validate() and fit() choose between them by the same tests in the same order, robust first, so a
// change to one must be made in the other. The option callback refuses bad combinations before
// either runs, and the fits rely on that: a roundness fit, for instance, ignores a fixed radius
// without a word. Each kind fills the report's JSON and text rows, and its figure only when a
// drawing is asked for.
class CircleFamily final : public Family {
public:
    void addOptions(CLI::App& command) override {
        command.add_option("--ignore", options_.numIgnore, "number of outlying points to exclude (kasa only)")
            ->capture_default_str();
        command.add_option("--method", methodName_, "how the circle is fitted")
            ->check(CLI::IsMember(methodNames()))
            ->capture_default_str();
        // The option itself is kept because giving it, whatever its value, is what switches the
        // fit to a fixed radius. No default is shown in the help, since without the option the
        // radius is fitted.
        radiusOption_ = command.add_option("--radius", options_.radius,
                                           "fix the radius at R and fit only the centre");
        command.add_flag("--refine", refine_, "refine the circle by the geometric (distance) fit");
        command.add_flag("--weights", weighted_, "a third column holds point weights (>= 0)");
        // Kept so that the roundness criteria can refuse the option when it is given, even with
        // its default value.
        rmsLimitOption_ = command.add_option("--rms-limit", options_.rmsLimit, "the fit is accepted only below this error")
                              ->capture_default_str();
        command.add_option("--criterion", criterion_, "least-squares fits, or a roundness criterion")
            ->check(CLI::IsMember({"least-squares", "minimum-zone", "circumscribed", "inscribed"}))
            ->capture_default_str();
        robust_.add(command);
        command.footer(
            "kasa fits the algebraic (Kasa) circle and can exclude outliers (--ignore) by trying\n"
            "every triple of points as a centre candidate; pratt, taubin, augmented-taubin and corrected\n"
            "are algebraic fits with other constraints, less biased on short arcs. --refine finishes\n"
            "with the geometric fit of the distances. rmsError is the RMS distance from the circle.\n"
            "--criterion minimum-zone finds the two concentric circles of least radial separation\n"
            "holding the points (roundness: their difference); circumscribed the smallest circle\n"
            "holding them (shafts); inscribed the largest empty circle centred inside them (bores).\n"
            "--ignore excludes outliers from these too.\n"
            "--robust weights every point by its distance |p - c| - r (an M-estimate, see cfit.h).");
        // Combinations the library refuses, named by the option to drop, and
        // values out of range, by their limits.
        command.callback([this, &command] {
            // Runs after this subcommand has been parsed, when the bound members hold their final
            // values. The captured references need the family and the command to live until then.
            refuseRobust(command);
            refuseOptions(command);
        });
    }

    WeightColumn weightColumn() const override {
        // Required, not merely allowed: fit() passes the weights along with the points and counts
        // on one for each point.
        return weighted_ ? WeightColumn::required : WeightColumn::unasked;
    }

    // Each candidate circle of the exclusion search, and every criterion
    // but the circumscribed one, stands on 3 kept points at least.
    void refuseInput(const PointTable& input) const override {
        const bool circumscribed = criterion_ == "circumscribed";
        // With 10 points, --ignore 7 leaves 3, enough for a circle through three points. --ignore
        // 8 leaves 2, enough only for the circumscribed circle, which two points can fix as the
        // ends of a diameter.
        refuseIgnoreBeyondPoints(options_.numIgnore, input.points.size(),
                                 circumscribed ? "the circumscribed circle" : "a circle", circumscribed ? 2 : 3);
    }

    cfit::Status validate() const override {
        if (robust_.active()) return robustValidate();
        // A criterion has only the number of excluded points to check here. The upper limit for
        // the circumscribed circle is applied by refuseOptions() while parsing.
        if (roundnessCriterion()) return cfit::Status(options_.numIgnore < 0 ? cmath_err_badNumIgnore : 0);
        return cfit::validate(options());
    }

    // Returns the status of the fit even when the report has been filled, because run() needs
    // both: the status tells it that a search was stopped, and the report whether there is a best
    // so far to print.
    cfit::Status fit(const PointTable& input, Report& report) override {
        if (robust_.active()) return fitRobust(input, report);
        if (roundnessCriterion()) return fitRoundness(input, report);
        const cfit::CircleFitOptions o = options();
        cfit::CircleFitRecord record;
        cfit::Status status;
        if (weighted_) {
            // The reader has a weight for every point: --weights requires the column.
            status = cfit::fitCircle(cfit::PointSpan(input.points), cfit::WeightSpan(input.weights), o, record);
        } else {
            status = cfit::fitCircle(cfit::PointSpan(input.points), o, record);
        }
        // Tested before the general failure below, which would return without describing the best
        // so far.
        if (stoppedSearch(status)) {
            describeBestSoFar(input, record.value(), report);
            return status;
        }
        if (!status.ok()) return status;
        describe(input, record.value(), report);
        // Comes after describe(), so the dotted circle follows the fitted one in the list of
        // curves. A stopped search returns above and gets no comparison.
        if (report.drawing) drawKasaForComparison(input, o, report.figure);
        return status;
    }

private:
    bool roundnessCriterion() const { return criterion_ != "least-squares"; }

    // A stopped search leaves the error and the excluded set of its best
    // run so far, not its circle: the circle is fitted again (radius fixed
    // as asked) to the points that set keeps.
    void describeBestSoFar(const PointTable& input, const cfit::CircleFit& best, Report& report) const {
        const cfit::CircleFitOptions o = options();
        // Three conditions must hold before the best so far can be used: the search excludes
        // points at all, the set is complete, and its error is finite. With --ignore 3, a set of
        // two indices is incomplete, so the report stays empty and run() prints no result.
        if (o.numIgnore <= 0 || best.ignoredIndices.size() != static_cast<std::size_t>(o.numIgnore) ||
            !std::isfinite(best.rmsError))
            return;
        // The token is still in its stopped state, so the short fit below must not watch it, or it
        // could be stopped as well.
        stopWatching();
        const std::vector<bool> excluded = excludedMask(input.points.size(), best.ignoredIndices);
        const std::vector<cmath_vect> kept = keptPoints(input.points.span(), excluded);
        cfit::CircleFitOptions plain = o;
        // The outliers are already gone from the kept points, so nothing more is excluded. The
        // method, the refinement and the radius stay as asked.
        plain.numIgnore = 0;
        cfit::CircleFitRecord record;
        // A failure here leaves the report untouched, and run() then reports the stop without a
        // result.
        if (!cfit::fitCircle(cfit::PointSpan(kept), plain, record).ok()) return;
        cfit::CircleFit fit = record.value();
        // The fit of the kept points knows nothing of the excluded ones. describe() needs their
        // indices in the whole input to build its mask and its lists, so the set of the search is
        // put back. The error stays the one of this new fit.
        fit.ignoredIndices = best.ignoredIndices;
        describe(input, fit, report);
    }

    cfit::Status fitRoundness(const PointTable& input, Report& report) const {
        cfit::RoundnessOptions o;
        o.numIgnore = options_.numIgnore;
        // The last branch stands for "inscribed": the parser admits no other names, and
        // "least-squares" does not reach this method. A criterion added to the option needs its
        // own branch here, or it would silently get the inscribed circle.
        const cfit::Expected<cfit::Roundness> result =
            criterion_ == "minimum-zone"    ? cfit::roundness(input.points, o)
            : criterion_ == "circumscribed" ? cfit::minimumCircumscribedCircle(input.points, o)
                                            : cfit::maximumInscribedCircle(input.points, o);
        // Returns before the report is touched, so a failed search leaves nothing half written.
        if (!result.ok()) return result.status();
        const cfit::Roundness& r = *result;
        report.json["options"] = {{"numIgnore", o.numIgnore}, {"criterion", criterion_}};
        report.json["criterion"] = criterion_;
        report.json["center"] = pair(r.center);
        report.json["innerRadius"] = r.innerRadius;
        report.json["outerRadius"] = r.outerRadius;
        report.json["roundness"] = r.roundness;
        report.json["ignoredIndices"] = r.ignoredIndices;
        report.rows.emplace_back("criterion", criterion_ + ", " + std::to_string(r.ignoredIndices.size()) + " excluded");
        report.rows.emplace_back("center", vect(r.center));
        report.rows.emplace_back("innerRadius", number(r.innerRadius));
        report.rows.emplace_back("outerRadius", number(r.outerRadius));
        report.rows.emplace_back("roundness", number(r.roundness));
        report.rows.emplace_back("excluded", listedIndices(r.ignoredIndices));
        if (report.drawing) drawRoundness(input, r, report.figure);
        // The status that came with the value is passed on instead of a plain success, so run()
        // can still see what it says.
        return result.status();
    }

    // The zone's two circles, or the one circle of the criterion, drawn as
    // a roundness plot about the reference circle (the zone's mean radius,
    // or the criterion's circle): the radial deviations magnified, in the
    // plot as in the least-squares picture, and against the angle in the
    // strip, with the zone's edges as its levels.
    void drawRoundness(const PointTable& input, const cfit::Roundness& r, Figure& figure) const {
        const std::vector<bool> excluded = excludedMask(input.points.size(), r.ignoredIndices);
        const bool zone = criterion_ == "minimum-zone";
        // The radius from which all deviations in the picture are measured. With radii 9.8 and
        // 10.2 it is 10.0 for the minimum zone, 10.2 for the circumscribed circle and 9.8 for the
        // inscribed one.
        const double reference = zone ? 0.5 * (r.innerRadius + r.outerRadius)
                                 : criterion_ == "circumscribed" ? r.outerRadius
                                                                 : r.innerRadius;
        // The feet of the residuals and the deviations in the strip are both taken from this
        // circle, so plot and strip agree.
        const cfit::Circle circle{r.center, reference};
        const std::string referenceName = zone ? "mean circle" : criterion_ + " circle";
        figure.title = "circle, " + criterion_ + ": roundness " + number(r.roundness);
        figure.subtitle = std::to_string(input.points.size()) + " points, " +
                          std::to_string(r.ignoredIndices.size()) + " excluded; centre " + vect(r.center) +
                          ", radii " + number(r.innerRadius) + " to " + number(r.outerRadius);
        labelAxes(input.columnNames, figure);
        for (std::size_t i = 0; i < input.points.size(); ++i) {
            // An excluded point gets no residual line. It is added to the figure's excluded points
            // below, and it still appears in the strip, marked as excluded.
            if (excluded[i]) continue;
            figure.kept.push_back(input.points[i]);
            figure.residuals.push_back(Residual{footOnCircle(circle, input.points[i]), input.points[i]});
        }
        figure.residualLabel = "deviations from the " + referenceName;
        figure.excluded = excludedPoints(input.points.span(), r.ignoredIndices);
        figure.profile = RadialProfile{r.center, reference};
        if (zone) {
            figure.curves.push_back(FigureCurve{circlePoints(r.center, r.outerRadius), true, Stroke::zoneEdge});
            figure.curves.push_back(FigureCurve{circlePoints(r.center, r.innerRadius), true, Stroke::zoneEdge});
            figure.zoneEdgeLabel = "zone circles, r " + number(r.innerRadius) + " and " + number(r.outerRadius);
        } else {
            // The criterion's circle is one edge of the zone; the other edge,
            // concentric, closes it.
            const bool outer = criterion_ == "circumscribed";
            // The radius that is not the reference: the inner one for the circumscribed circle,
            // which is itself the outer edge, and the outer one for the inscribed circle.
            const double other = outer ? r.innerRadius : r.outerRadius;
            figure.curves.push_back(FigureCurve{circlePoints(r.center, reference), true, Stroke::fit});
            figure.curves.push_back(FigureCurve{circlePoints(r.center, other), true, Stroke::zoneEdge});
            figure.fitLabel = criterion_ + " circle, r " + number(reference);
            figure.zoneEdgeLabel = std::string("zone's ") + (outer ? "inner" : "outer") + " circle, r " + number(other);
        }
        figure.marks.push_back(FigureMark{r.center, "centre", MarkShape::plus});
        ResidualStrip& strip = figure.strip;
        strip.title = std::string("radial deviation from the ") + (zone ? "mean radius" : referenceName) +
                      " against the angle around the centre";
        strip.positionLabel = "angle (deg)";
        strip.residualLabel = "deviation";
        // Covers all points, unlike the loop above, so the strip shows how far the excluded ones
        // lie from the rest.
        for (std::size_t i = 0; i < input.points.size(); ++i) {
            const cmath_vect p = input.points[i];
            strip.entries.push_back(
                ResidualStrip::Entry{circle.angleOf(p) * kDegreesPerRadian, circle.radialDeviation(p), excluded[i]});
        }
        // The zone's edges as deviations, the inner one first. Radii 9.8 and 10.2 give -0.2 and
        // 0.2 about the mean circle, -0.4 and 0 about the circumscribed circle, and 0 and 0.4
        // about the inscribed one. The labels below rely on this order.
        strip.levels = {r.innerRadius - reference, r.outerRadius - reference};
        if (zone) {
            strip.zeroLabel = referenceName + ", r " + number(reference);
            strip.levelsLabel = "zone edges, " + number(strip.levels[0]) + " and " + number(strip.levels[1]);
        } else {
            // One of the two levels is 0 here, the criterion's own circle, and is named by the
            // zero label. The levels label therefore gives only the other: the first for the
            // circumscribed circle, the second for the inscribed one.
            const bool outer = criterion_ == "circumscribed";
            strip.zeroLabel = referenceName + " (the zone's " + (outer ? "outer" : "inner") + " edge)";
            strip.levelsLabel = std::string("zone's ") + (outer ? "inner" : "outer") + " edge, " +
                                number(outer ? strip.levels[0] : strip.levels[1]);
        }
        alignStripWithPlot(strip, input.points.span());
    }

    // Completes the options bound by the parser with those kept in separate members. Code that
    // passes the command's options to the library must start from here, because options_ alone
    // lacks the chosen method, the refinement and the radius mode.
    cfit::CircleFitOptions options() const {
        cfit::CircleFitOptions o = options_;
        o.method = methodNamed(methodName_);
        o.refine = refine_;
        o.radiusMode = fixedRadius() ? cfit::CircleRadiusMode::fixed : cfit::CircleRadiusMode::fitted;
        return o;
    }

    // Asks whether --radius was given, not what it holds, so a value equal to the default still
    // fixes the radius. The null test covers a call before addOptions() has run.
    bool fixedRadius() const { return radiusOption_ != nullptr && radiusOption_->count() > 0; }

    // Throws a usage refusal (exit 2) for combinations the fit would refuse
    // or ignore, saying which option to drop, and for values out of range.
    void refuseOptions(const CLI::App& command) const {
        if (roundnessCriterion()) {
            const std::string drop = "--criterion " + criterion_ + " takes only --ignore: drop ";
            // Compares the value, so an explicit --method kasa passes, being the same as the
            // default. --radius and --rms-limit are refused whenever they are given. The first
            // conflict found ends the check, so a user with several is told of one at a time.
            if (methodName_ != "kasa") refuse(drop + "--method");
            if (fixedRadius()) refuse(drop + "--radius");
            if (refine_) refuse(drop + "--refine");
            if (weighted_) refuse(drop + "--weights");
            if (rmsLimitOption_->count() > 0) refuse(drop + "--rms-limit");
            refuseNegativeIgnore(command, options_.numIgnore);
            // The search grows threefold with each excluded point: 3^8 is 6561 and 3^9 already
            // 19683.
            if (criterion_ == "circumscribed" && options_.numIgnore > kMaxCircumscribedIgnore)
                refuse(given(command, "--ignore") + ": the circumscribed criterion excludes at most " +
                       std::to_string(kMaxCircumscribedIgnore) + " points");
            // The checks below concern the least-squares fits, whose options have all been refused
            // above.
            return;
        }
        refuseNegativeIgnore(command, options_.numIgnore);
        refuseNegativeRmsLimit(command, options_.rmsLimit);
        // The negated form also refuses NaN, for which every comparison is false. Infinity is
        // above 0, so it needs the separate test.
        if (fixedRadius() && !(options_.radius > 0.0 && std::isfinite(options_.radius)))
            refuse(given(command, "--radius") + ": the fixed radius must be a finite number above 0");
        const bool algebraic = methodName_ != "kasa";
        // Comes before the test of the method, so --weights --ignore 2 --method pratt is answered
        // with the conflict of the weights.
        if (weighted_ && options_.numIgnore != 0) refuse("weighted fits exclude no points: drop --ignore or --weights");
        if (algebraic && options_.numIgnore != 0)
            refuse("--method " + methodName_ + " excludes no points: drop --ignore or use --method kasa");
        // With --refine the combination is allowed: --method pratt --radius 5 is refused, and
        // adding --refine makes it valid.
        if (algebraic && fixedRadius() && !refine_)
            refuse("--method " + methodName_ + " cannot fix the radius by itself: drop --radius or add --refine");
    }

    // Builds the one description used by the JSON, the text rows and the picture's title, for
    // example "pratt, radius fixed, refined". The order of the parts is fixed, whatever the order
    // on the command line.
    std::string fitName(const cfit::CircleFitOptions& o) const {
        std::string name = methodName_;
        if (o.radiusMode == cfit::CircleRadiusMode::fixed) name += ", radius fixed";
        if (o.refine) name += ", refined";
        if (weighted_) name += ", weighted";
        return name;
    }

    // Shared by complete and stopped fits. The mask, the deviations and the uncertainties are
    // computed once and handed to every output, so the JSON, the text and the picture cannot
    // disagree. The indices in the fit must refer to the whole input, since the mask has one entry
    // for each input point.
    void describe(const PointTable& input, const cfit::CircleFit& fit, Report& report) const {
        const std::vector<bool> excluded = excludedMask(input.points.size(), fit.ignoredIndices);
        const DeviationRange deviation = deviationOfKept(input.points, excluded, fit.circle);
        // The library covers circles of all three parameters only: a fixed
        // radius reports none (the key is left out, not null).
        std::optional<ShapeUncertainty> u;
        if (!fixedRadius()) u = uncertaintyOf(input, excluded, fit.circle);
        describeJson(fit, deviation, u, report.json);
        describeText(fit, deviation, u, report.rows);
        if (u) noteFailure("circle", *u, report.rows);
        if (report.drawing) drawFigure(input, fit, excluded, deviation, u, report.figure);
    }

    // At the reported circle, from the points it kept, with their weights
    // for a weighted fit (which excludes none).
    ShapeUncertainty uncertaintyOf(const PointTable& input, const std::vector<bool>& excluded,
                                   const cfit::Circle& circle) const {
        const std::vector<cmath_vect> kept = keptPoints(input.points.span(), excluded);
        // The weights are numbered like the input, so they match the kept points only when none
        // was left out. Otherwise a null pointer is passed, rather than weights that belong to
        // other points.
        const double* weights = weighted_ && kept.size() == input.weights.size() ? input.weights.data() : nullptr;
        const cmath_circle shape{circle.center, circle.radius};
        cfit_uncertainty value{};
        int32_t n = 0;
        // The count must fit the library's 32-bit integer. If it does not, the call is skipped and
        // an error code takes the place of its result, so the circle is still reported, without
        // its uncertainty.
        const int32_t rc = countFits(kept.size(), n) ? cfit_circleUncertainty(kept.data(), weights, n, &shape, &value)
                                                     : csys_err_indexOutOfRange;
        return shapeUncertainty(rc, value, {"centerX", "centerY", "radius"});
    }

    // The centre and the radius with their uncertainties, where computed.
    static std::string centreText(const cfit::Circle& c, const std::optional<ShapeUncertainty>& u) {
        // An absent uncertainty, as with a fixed radius, gives the plain coordinates.
        return u ? measuredPoint(c.center, *u, cfit_circleParameter_centerX, cfit_circleParameter_centerY)
                 : vect(c.center);
    }
    static std::string radiusText(const cfit::Circle& c, const std::optional<ShapeUncertainty>& u) {
        return u ? measured(c.radius, *u, cfit_circleParameter_radius) : number(c.radius);
    }

    static DeviationRange deviationOfKept(cfit::PointSpan points, const std::vector<bool>& excluded,
                                          const cfit::Circle& circle) {
        DeviationRange range;
        // The first kept point sets both ends. Starting from 0 instead would stretch the range to
        // include it: deviations of 0.01 and 0.03 span 0.02, but would come out as 0.03.
        bool first = true;
        for (std::size_t i = 0; i < points.size; ++i) {
            if (excluded[i]) continue;
            const double d = circle.radialDeviation(points.data[i]);
            range.least = first ? d : std::min(range.least, d);
            range.largest = first ? d : std::max(range.largest, d);
            first = false;
        }
        return range;
    }

    void describeJson(const cfit::CircleFit& fit, const DeviationRange& deviation,
                      const std::optional<ShapeUncertainty>& u, nlohmann::ordered_json& json) const {
        const cfit::CircleFitOptions o = options();
        // The numbers passed through finiteOrNull() can be infinite or NaN, which JSON cannot
        // express. The radius is null unless it was fixed, so that a reader does not take an
        // unused default for a request. The null is built as a JSON value because both branches of
        // the conditional need one type.
        json["options"] = {{"numIgnore", o.numIgnore},
                           {"rmsLimit", finiteOrNull(o.rmsLimit)},
                           {"method", methodName_},
                           {"methodCode", static_cast<int>(o.method)},
                           {"radiusMode", static_cast<int>(o.radiusMode)},
                           {"radius", o.radiusMode == cfit::CircleRadiusMode::fixed ? finiteOrNull(o.radius)
                                                                                    : nlohmann::ordered_json(nullptr)},
                           {"refine", o.refine},
                           {"weights", weighted_},
                           {"fit", fitName(o)}};
        json["circle"] = {{"center", pair(fit.circle.center)}, {"radius", fit.circle.radius}};
        // Left out for a fixed radius. When the computation was tried and failed, the key is still
        // written.
        if (u) json["uncertainty"] = uncertaintyJson(*u);
        json["rmsError"] = finiteOrNull(fit.rmsError);
        json["radialDeviation"] = {{"min", deviation.least},
                                   {"max", deviation.largest},
                                   {"range", deviation.span()}};
        json["accepted"] = fit.accepted;
        json["ignoredIndices"] = fit.ignoredIndices;
    }

    void describeText(const cfit::CircleFit& fit, const DeviationRange& deviation,
                      const std::optional<ShapeUncertainty>& u,
                      std::vector<std::pair<std::string, std::string>>& rows) const {
        rows.emplace_back("fit", fitName(options()) + ", " + std::to_string(fit.ignoredIndices.size()) + " excluded");
        rows.emplace_back("center", centreText(fit.circle, u));
        rows.emplace_back("radius", radiusText(fit.circle, u));
        rows.emplace_back("rmsError", number(fit.rmsError));
        rows.emplace_back("deviation", number(deviation.least) + " to " + number(deviation.largest) +
                                           " (range " + number(deviation.span()) + ")");
        rows.emplace_back("accepted", fit.accepted ? "yes" : "no");
        rows.emplace_back("excluded", listedIndices(fit.ignoredIndices));
    }

    void drawFigure(const PointTable& input, const cfit::CircleFit& fit, const std::vector<bool>& excluded,
                    const DeviationRange& deviation, const std::optional<ShapeUncertainty>& u,
                    Figure& figure) const {
        const cfit::Circle& c = fit.circle;
        // The radius leads the title where its uncertainty is known: the
        // figure a bore or a shaft is measured for.
        const bool radiusInTitle = u && u->ok();
        figure.title = "circle, " + fitName(options()) + ": " +
                       (radiusInTitle ? "radius " + radiusText(c, u) + ", " : "") + "rmsError " +
                       number(fit.rmsError) + (fit.accepted ? ", accepted" : ", not accepted");
        figure.subtitle = std::to_string(input.points.size()) + " points, " +
                          std::to_string(fit.ignoredIndices.size()) + " excluded; centre " + centreText(c, u) +
                          (radiusInTitle ? "" : ", radius " + radiusText(c, u)) + ", deviation range " +
                          number(deviation.span());
        labelAxes(input.columnNames, figure);
        for (std::size_t i = 0; i < input.points.size(); ++i) {
            if (excluded[i]) continue;
            figure.kept.push_back(input.points[i]);
            // A residual runs from the nearest point of the circle to the measured point. One is
            // added for each kept point, in the same order.
            figure.residuals.push_back(Residual{footOnCircle(c, input.points[i]), input.points[i]});
        }
        figure.excluded = excludedPoints(input.points.span(), fit.ignoredIndices);
        figure.curves.push_back(FigureCurve{circlePoints(c.center, c.radius), true, Stroke::fit});
        figure.fitLabel = "fitted circle";
        figure.marks.push_back(FigureMark{c.center, "centre", MarkShape::plus});
        // Gets the whole input and the mask, because the strip shows the excluded points too.
        drawStrip(input, fit, excluded, figure.strip);
    }

    // Beside a refined or other algebraic circle of all points, the plain
    // Kasa circle of the same points, dotted: on a short arc its radius is
    // visibly short. Left out when points were excluded (a second search).
    void drawKasaForComparison(const PointTable& input, const cfit::CircleFitOptions& o, Figure& figure) const {
        // An unrefined Kasa fit is left out as well, since it would be compared with its own kind.
        // The exclusion count is tested first, so --ignore 2 --refine draws no comparison.
        if (o.numIgnore != 0 || (o.method == cfit::CircleFitMethod::kasa && !o.refine)) return;
        // Default options, not those of the command, so that --radius, --refine and --rms-limit
        // have no effect on the comparison. The weights are still used, to compare fits of the
        // same data.
        const cfit::CircleFitOptions plain;
        cfit::CircleFitRecord record;
        const cfit::Status status =
            weighted_ ? cfit::fitCircle(cfit::PointSpan(input.points), cfit::WeightSpan(input.weights), plain, record)
                      : cfit::fitCircle(cfit::PointSpan(input.points), plain, record);
        // The comparison is an extra: if it fails, the picture goes without it and the status of
        // the main fit is unchanged.
        if (!status.ok()) return;
        const cfit::Circle kasa = record.value().circle;
        figure.curves.push_back(FigureCurve{circlePoints(kasa.center, kasa.radius), true, Stroke::reference});
        figure.referenceLabel = "Kasa circle, r " + number(kasa.radius);
    }

    // The point of the circle nearest to p (the centre itself maps to angle 0).
    static cmath_vect footOnCircle(const cfit::Circle& c, cmath_vect p) {
        // Scales the vector from the centre to p to the length of the radius. About (0, 0) with
        // radius 10, the point (3, 4) has d = 5 and k = 2, so its foot is (6, 8). At the centre
        // there is no direction and k would divide by zero; the negated test catches this and a
        // NaN distance.
        const double d = std::hypot(p.x - c.center.x, p.y - c.center.y);
        if (!(d > 0.0)) return c.pointAt(0.0);
        const double k = c.radius / d;
        return {c.center.x + (p.x - c.center.x) * k, c.center.y + (p.y - c.center.y) * k};
    }

    // Radial deviations against the angle around the centre: what a
    // roundness plot shows, unrolled.
    static void drawStrip(const PointTable& input, const cfit::CircleFit& fit, const std::vector<bool>& excluded,
                          ResidualStrip& strip) {
        strip.title = "radial deviation against the angle around the centre";
        strip.positionLabel = "angle (deg)";
        strip.residualLabel = "deviation";
        // Adds one entry for each input point, in input order. A point inside the circle has a
        // negative deviation: at distance 5 from the centre of a circle of radius 10 it is -5.
        for (std::size_t i = 0; i < input.points.size(); ++i) {
            const cmath_vect p = input.points[i];
            strip.entries.push_back(ResidualStrip::Entry{fit.circle.angleOf(p) * kDegreesPerRadian,
                                                         fit.circle.radialDeviation(p), excluded[i]});
        }
        // A default that drawRobust() replaces after the call.
        strip.zeroLabel = "fitted circle";
        alignStripWithPlot(strip, input.points.span());
    }

    // Robust fits (--robust): the library's robust circle, described and
    // drawn here, apart from the least-squares fits and the criteria.

    // The options the robust fit does not take, the defaults of --method
    // and --criterion aside.
    void refuseRobust(const CLI::App& command) const {
        std::vector<std::string> conflicting{"--ignore", "--radius", "--refine", "--weights", "--rms-limit"};
        // Listed only when their values differ from the defaults, so --robust with an explicit
        // --method kasa is not refused. The five options above are always listed.
        if (methodName_ != "kasa") conflicting.emplace_back("--method");
        if (roundnessCriterion()) conflicting.emplace_back("--criterion");
        robust_.refuse(command, conflicting);
    }

    cfit::Status robustValidate() const {
        // The least-squares options need no check here, since refuseRobust() lists them as
        // conflicts while parsing.
        return cfit::validate(robust_.options());
    }

    // A stopped fit leaves its last complete iterate, described as a result.
    cfit::Status fitRobust(const PointTable& input, Report& report) {
        RobustOutcome<cfit::Circle> outcome = robustCircleFit(cfit::PointSpan(input.points), robust_.options());
        // The presence of a result decides, not the status, because a stopped fit can have both a
        // circle and a status that is not ok. Without a circle the report stays empty.
        if (!outcome.hasResult) return outcome.status;
        // Moved into the member before describeRobust() reads it. It must not be a local variable,
        // because the report's weights are written from it after fit() has returned.
        robustSummary_ = std::move(outcome.summary);
        describeRobust(input, outcome.shape, report);
        return outcome.status;
    }

    void describeRobust(const PointTable& input, const cfit::Circle& circle, Report& report) const {
        const RobustSummary& s = robustSummary_;
        nlohmann::ordered_json& json = report.json;
        json["options"] = {{"fit", robust_.fitName()}};
        json["circle"] = {{"center", pair(circle.center)}, {"radius", circle.radius}};
        describeRobustJson(robust_, s, report);
        json["rmsError"] = finiteOrNull(s.rmsError);
        // These are the points whose weight fell below 0.5, as the text row says. The key is the
        // same as for the other fits, so a reader of the JSON finds the outliers in one place.
        json["ignoredIndices"] = s.ignoredIndices;

        auto& rows = report.rows;
        rows.emplace_back("fit", robust_.fitName() + ", " + std::to_string(s.ignoredIndices.size()) + " below weight 0.5");
        rows.emplace_back("center", vect(circle.center));
        rows.emplace_back("radius", number(circle.radius));
        // Labelled differently from the row of the least-squares fits, because this error is that
        // of the inliers alone.
        rows.emplace_back("rmsError (inliers)", number(s.rmsError));
        describeRobustText(robust_, s, rows);
        rows.emplace_back("excluded", listedIndices(s.ignoredIndices));
        if (report.drawing) drawRobust(input, circle, report.figure);
    }

    void drawRobust(const PointTable& input, const cfit::Circle& c, Figure& figure) const {
        const RobustSummary& s = robustSummary_;
        figure.title = "circle, " + robust_.fitName() + ": " + robustTitle(robust_, s, input.points.size());
        figure.subtitle = std::to_string(input.points.size()) + " points; centre " + vect(c.center) + ", radius " +
                          number(c.radius);
        labelAxes(input.columnNames, figure);
        // The function passed in gives the foot of each point on the robust circle, so that the
        // shared drawing code needs to know nothing about circles.
        drawRobustPoints(input.points.span(), s, [&c](cmath_vect p) { return footOnCircle(c, p); }, figure);
        figure.curves.push_back(FigureCurve{circlePoints(c.center, c.radius), true, Stroke::fit});
        figure.fitLabel = "robust circle";
        figure.marks.push_back(FigureMark{c.center, "centre", MarkShape::plus});
        // The plain fit of all points beside it (the robust fit's plain
        // start): what the outliers do to it.
        cfit::CircleFitOptions taubin;
        // Only the method is set, so this is an unweighted fit of all points, outliers included.
        // The distance between the two circles shows their pull.
        taubin.method = cfit::CircleFitMethod::taubin;
        cfit::CircleFitRecord plain;
        // If this fit fails, the dotted circle and its label are left out and the rest of the
        // picture is drawn as usual.
        if (cfit::fitCircle(cfit::PointSpan(input.points), taubin, plain).ok()) {
            const cfit::Circle p = plain.value().circle;
            figure.curves.push_back(FigureCurve{circlePoints(p.center, p.radius), true, Stroke::reference});
            figure.referenceLabel = "Taubin circle of all points, r " + fewDigits(p.radius);
        }
        // Only the circle is filled in, since drawStrip() reads nothing else from the fit. If it
        // comes to use another field, that field must be set here.
        cfit::CircleFit fit;
        fit.circle = c;
        // The mask is false for every point because the robust fit drops none. The low weights are
        // brought in afterwards by markRobustStrip(), which therefore has to follow this call.
        drawStrip(input, fit, std::vector<bool>(input.points.size(), false), figure.strip);
        figure.strip.zeroLabel = "robust circle";
        markRobustStrip(s, figure.strip);
    }

    RobustOptions robust_;
    RobustSummary robustSummary_;  // the report's weights are written from here

    // Filled directly by the parser for --ignore, --radius and --rms-limit only; options() adds
    // the rest.
    cfit::CircleFitOptions options_;
    // This default also serves as the sign that --method was left alone: the refusals compare
    // against "kasa". Changing it means changing those tests, and the same holds for
    // "least-squares" in criterion_.
    std::string methodName_ = "kasa";
    // Both options belong to the subcommand, not to this class, and are null until addOptions()
    // has run.
    CLI::Option* radiusOption_ = nullptr;
    CLI::Option* rmsLimitOption_ = nullptr;
    bool refine_ = false;
    bool weighted_ = false;
    std::string criterion_ = "least-squares";
};

}  // namespace
}  // namespace cfit_cli

using cfit_cli::CircleFamily;
// Makes the class available as the subcommand "circle", with the text beside it as its
// description. The macro is used at global scope, so the class is first brought there by the using
// declaration above.
CFIT_REGISTER_FAMILY("circle", "fit a circle (Kasa with outlier exclusion, algebraic, geometric), optionally weighted",
                     CircleFamily)
