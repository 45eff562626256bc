// cfit parabola: a parabola of any orientation, found by searching the
// direction of its axis.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <optional>
#include <string>

#include "family.hpp"
#include "refusals.hpp"
#include "uncertainty.hpp"

namespace cfit_cli {
namespace {

// Fits a parabola to a table of points, weighted or not, and reports it as JSON, text rows and,
// when a drawing is wanted, a figure. The parsed options decide the path through fit: a given
// --iterations runs one search with that limit, otherwise the library repeats the search with
// growing limits. Both paths normalize the parabola and hand it to describe, which works out the
// uncertainty once and shares it among the outputs. The weighted flag has to be set by parsing
// before the column layout, the fit and the uncertainty read it.
constexpr double kDegreesPerRadian = 180.0 / 3.14159265358979323846;
// The drawn curve reaches this share of the points' extent beyond them.
constexpr double kCurveMargin = 0.05;
// Counts the steps, not the points: the loop in drawFigure runs from 0 to 400 inclusive, so the
// curve gets 401 points and reaches both ends.
constexpr int kCurveSamples = 400;

// Where a reflector of this parabola gathers light: 1 / (4 |a|) from the
// vertex, on the side the parabola opens to. Infinite for a straight line.
struct Focus {
    double length;
    cmath_vect point;
};

Focus focusOf(const cfit::Parabola& p) {
    // Returning early keeps the point infinite in both coordinates; dividing by zero and
    // multiplying by an axis component of 0 would give NaN instead. Callers test the length for
    // being finite before they use the point.
    if (p.coefficient == 0.0) {
        constexpr double inf = std::numeric_limits<double>::infinity();
        return Focus{inf, {inf, inf}};
    }
    // Signed on purpose: a coefficient of 0.25 puts the focus 1 along the axis direction, -0.25
    // puts it 1 the other way, while the reported length is 1 for both.
    const double along = 1.0 / (4.0 * p.coefficient);
    const cmath_vect axis = p.axisDirection();
    return Focus{std::fabs(along), {p.vertex.x + along * axis.x, p.vertex.y + along * axis.y}};
}

class ParabolaFamily final : public Family {
public:
    void addOptions(CLI::App& command) override {
        // The option is kept because the value alone cannot tell a default limit from the same
        // number typed by the user; untilStable asks its count instead.
        iterationsOption_ = command.add_option(
            "--iterations", options_.maxIterations,
            "iterations of each axis-angle search (1: the axis along or across the principal axis); "
            "default: until the parabola stops changing");
        command.add_flag("--weights", weighted_, "read a weight per point from a third column");
        command.footer("The fit searches the axis angle from the points' principal axis and from across it;\n"
                       "rmsError is the RMS residual measured along the parabola's axis.\n"
                       "Without --iterations the search runs 32, 64, ... (up to 1024) iterations until two\n"
                       "give the same parabola; --iterations N runs N once.");
        // Runs once the command's options are parsed, so the limit is final here. The lambda holds
        // this object and the command by reference, and both must outlive the parsing.
        command.callback([this, &command] {
            if (options_.maxIterations < 1)
                refuse(given(command, "--iterations") + ": the axis search needs at least 1 iteration");
        });
    }

    WeightColumn weightColumn() const override {
        return weighted_ ? WeightColumn::required : WeightColumn::unasked;
    }

    cfit::Status validate() const override { return cfit::validate(options_); }

    cfit::Status fit(const PointTable& input, Report& report) override {
        if (!untilStable()) {
            // With a limit from the user there is nothing to compare the result with, so
            // convergence is passed on as unknown rather than false.
            cfit::ParabolaFit value;
            const cfit::Status status = fitWith(input, options_.maxIterations, value);
            if (!status.ok()) return status;
            describe(input, value, Search{options_.maxIterations, std::nullopt}, report);
            return cfit::Status();
        }
        // Without --iterations: the library's fit searched until stable
        // (limits 32, 64, ... until two agree). A stop after the first limit
        // leaves the limit before as the best so far.
        cfit::ParabolaFitRecord record;
        cfit::ParabolaSearch search;
        const cfit::PointSpan points(input.points);
        const cfit::Status status =
            weighted_ ? cfit::fitParabolaUntilStable(points, cfit::WeightSpan(input.weights),
                                                     cfit::kParabolaMostIterations, record, search)
                      : cfit::fitParabolaUntilStable(points, cfit::kParabolaMostIterations, record, search);
        // A failure ends the fit here unless the search was stopped after at least one limit had
        // finished. In that case the record holds a usable parabola, which is described below like
        // a complete one.
        if (!status.ok() && !(stoppedSearch(status) && search.iterations > 0)) return status;
        cfit::ParabolaFit value = record.value();
        value.parabola = value.parabola.normalized();
        // Warns only when the search used up its limits without settling. A stopped search is told
        // by the returned status, so it gets no second message here.
        if (status.ok() && !search.converged)
            std::cerr << "cfit parabola: the axis search still moved after " << search.iterations
                      << " iterations; the parabola may not be the best one\n";
        describe(input, value, Search{search.iterations, search.converged}, report);
        // Returns the library's status, not a fresh success, so that a stopped search reaches the
        // caller as such even though the report has been filled.
        return status;
    }

private:
    // The iteration limit of each axis search behind the reported parabola,
    // and whether twice as many gave the same one (unknown for --iterations).
    struct Search {
        int iterations;
        // Three states matter to the outputs: when empty, the JSON has no "search" entry, the text
        // row says "(--iterations)" and the figure title is silent about convergence.
        std::optional<bool> converged;
    };

    // A null option means addOptions has not run, which counts as no limit given.
    bool untilStable() const { return iterationsOption_ == nullptr || iterationsOption_->count() == 0; }

    // The fit with this iteration limit, the coefficient not negative: one
    // answer for one curve.
    cfit::Status fitWith(const PointTable& input, int limit, cfit::ParabolaFit& value) const {
        // Works on a copy, so the options stay as parsed for the report.
        cfit::ParabolaFitOptions options = options_;
        options.maxIterations = limit;
        cfit::ParabolaFitRecord record;
        const cfit::PointSpan points(input.points);
        const cfit::Status status =
            weighted_ ? cfit::fitParabola(points, cfit::WeightSpan(input.weights), options, record)
                      : cfit::fitParabola(points, options, record);
        if (!status.ok()) return status;
        value = record.value();
        // The same curve can be written two ways: coefficient -0.5 in one frame is 0.5 in the
        // frame turned by half a turn. Normalizing picks the second, here as in the search until
        // stable. On failure the caller's value is left untouched.
        value.parabola = value.parabola.normalized();
        return status;
    }

    static std::string searchText(const Search& search) {
        const std::string limit = std::to_string(search.iterations) + " iterations per axis search";
        if (!search.converged) return limit + " (--iterations)";
        return limit + (*search.converged ? ", converged" : ", not converged");
    }

    void describe(const PointTable& input, const cfit::ParabolaFit& fit, const Search& search,
                  Report& report) const {
        const ShapeUncertainty u = uncertaintyOf(input, fit.parabola);
        describeJson(fit, search, u, report.json);
        describeText(fit, search, u, report.rows);
        noteFailure("parabola", u, report.rows);
        if (report.drawing) drawFigure(input, fit, search, u, report.figure);
    }

    // At the reported parabola (its frame as reported, the coefficient not
    // negative), from every point, with the weights of a weighted fit.
    ShapeUncertainty uncertaintyOf(const PointTable& input, const cfit::Parabola& p) const {
        cmath_shapeParabola shape{};
        shape.coefficient = p.coefficient;
        cfit_uncertainty value{};
        int32_t n = 0;
        // A negative code skips the steps that follow and still reaches shapeUncertainty, with the
        // value zeroed. The count is checked first because the C function takes it as an int32_t.
        int32_t rc = countFits(input.points.size(), n) ? 0 : csys_err_indexOutOfRange;
        if (rc >= 0) rc = cmath_xformRigid_initAngleTrans(&shape.pose, &p.axisAngle, &p.vertex);
        if (rc >= 0)
            rc = cfit_parabolaUncertainty(input.points.data(), weighted_ ? input.weights.data() : nullptr, n, &shape,
                                          &value);
        // The names must stay in the order of the cfit_parabolaParameter indices, by which the
        // text and the figure look up each uncertainty.
        return shapeUncertainty(rc, value, {"vertexX", "vertexY", "angle", "coefficient"});
    }

    void describeJson(const cfit::ParabolaFit& fit, const Search& search, const ShapeUncertainty& u,
                      nlohmann::ordered_json& json) const {
        const cfit::Parabola& p = fit.parabola;
        const Focus focus = focusOf(p);
        // The limit is written as null when the search ran until stable, since
        // options_.maxIterations played no part in that fit.
        json["options"] = {{"maxIterations", untilStable() ? nlohmann::ordered_json(nullptr)
                                                           : nlohmann::ordered_json(options_.maxIterations)},
                           {"weighted", weighted_}};
        // With --iterations the options say it all (and the record stays as
        // the Python package's to_dict() writes it).
        if (search.converged) json["search"] = {{"iterations", search.iterations}, {"converged", *search.converged}};
        // JSON has no infinity, so a straight line's focal length and focus are written as null.
        json["parabola"] = {{"vertex", pair(p.vertex)},
                            {"axisAngleDegrees", p.axisAngle * kDegreesPerRadian},
                            {"axisAngleRadians", p.axisAngle},
                            {"coefficient", p.coefficient},
                            {"tangent", pair(p.tangent())},
                            {"axisDirection", pair(p.axisDirection())},
                            {"focalLength", finiteOrNull(focus.length)},
                            {"focus", std::isfinite(focus.length) ? pair(focus.point) : nullptr}};
        json["uncertainty"] = uncertaintyJson(u);
        json["rmsError"] = finiteOrNull(fit.rmsError);
        json["valid"] = fit.valid;
    }

    void describeText(const cfit::ParabolaFit& fit, const Search& search, const ShapeUncertainty& u,
                      std::vector<std::pair<std::string, std::string>>& rows) const {
        const cfit::Parabola& p = fit.parabola;
        rows.emplace_back("fit", std::string(weighted_ ? "weighted, " : "") + searchText(search));
        rows.emplace_back("vertex", vertexText(p, u));
        rows.emplace_back("axis angle", angleText(p, u) + " deg (" +
                                            measured(p.axisAngle, u, cfit_parabolaParameter_angle) + " rad)");
        rows.emplace_back("coefficient", measured(p.coefficient, u, cfit_parabolaParameter_coefficient));
        rows.emplace_back("focal length", number(focusOf(p).length));
        rows.emplace_back("rmsError", number(fit.rmsError));
        rows.emplace_back("valid", fit.valid ? "yes" : "no");
    }

    static std::string vertexText(const cfit::Parabola& p, const ShapeUncertainty& u) {
        return measuredPoint(p.vertex, u, cfit_parabolaParameter_vertexX, cfit_parabolaParameter_vertexY);
    }
    static std::string angleText(const cfit::Parabola& p, const ShapeUncertainty& u) {
        // The uncertainty of the angle is held in radians, so the factor is passed along to scale
        // it with the value: 0.01 rad is shown as about 0.573 degrees.
        return measured(p.axisAngle * kDegreesPerRadian, u, cfit_parabolaParameter_angle, kDegreesPerRadian);
    }

    void drawFigure(const PointTable& input, const cfit::ParabolaFit& fit, const Search& search,
                    const ShapeUncertainty& u, Figure& figure) const {
        const cfit::Parabola& p = fit.parabola;
        figure.title = "parabola: rmsError " + number(fit.rmsError) + ", " + std::to_string(search.iterations) +
                       " iterations" +
                       (search.converged ? (*search.converged ? ", converged" : ", not converged") : "") +
                       (weighted_ ? ", weighted" : "");
        figure.subtitle = std::to_string(input.points.size()) + " points; vertex " + vertexText(p, u) +
                          ", axis angle " + angleText(p, u) + " deg, coefficient " +
                          measured(p.coefficient, u, cfit_parabolaParameter_coefficient);
        labelAxes(input.columnNames, figure);
        figure.keptLabel = "points";
        figure.fitLabel = "fitted parabola";
        figure.axisLabel = "axis";

        // Frame coordinates of the points: x across the axis, y along it.
        double lowest = std::numeric_limits<double>::infinity();
        // Starting from infinity and minus infinity lets the first point set both ends of the
        // range.
        double highest = -lowest;
        for (const cmath_vect& q : input.points) {
            const cmath_vect local = p.toLocal(q);
            lowest = std::min(lowest, local.x);
            highest = std::max(highest, local.x);
            figure.kept.push_back(q);
            // The residual is measured along the axis: its foot is the curve
            // point at the same x of the parabola's frame.
            figure.residuals.push_back(Residual{p.pointAt(local.x), q});
            figure.strip.entries.push_back(ResidualStrip::Entry{local.x, p.axialResidual(q), false});
        }
        figure.strip.title = "error along the axis against the position across it";
        figure.strip.positionLabel = "position across the axis (from the vertex)";
        figure.strip.residualLabel = "error along the axis";
        figure.strip.zeroLabel = "fitted parabola";
        alignStripWithPlot(figure.strip, input.points.span());

        const double margin = kCurveMargin * (highest - lowest);
        FigureCurve curve;
        for (int i = 0; i <= kCurveSamples; ++i) {
            // For points from -10 to 10 across the axis the margin is 1, so x runs from -11 to 11
            // in steps of 22 / 400 = 0.055. If all points share one x, every sample falls on the
            // same curve point.
            const double x = lowest - margin + (highest - lowest + 2 * margin) * i / kCurveSamples;
            curve.points.push_back(p.pointAt(x));
        }
        figure.curves.push_back(std::move(curve));

        const cmath_vect axis = p.axisDirection();
        // A line is held as cosine, sine and distance, with the normal (-sine, cosine); the
        // distance is that normal times the vertex. For the axis direction (0, 1) and the vertex
        // (3, 2) it is 0 * 2 - 1 * 3 = -3, and -x = -3 is the upright line x = 3.
        figure.lines.push_back(FigureLine{
            cfit::Line{axis.x, axis.y, axis.x * p.vertex.y - axis.y * p.vertex.x}, Stroke::axis});
        figure.marks.push_back(FigureMark{p.vertex, "vertex", MarkShape::diamond});
        // A straight line has its focus at infinity, which would leave a mark with no place in the
        // figure.
        if (const Focus focus = focusOf(p); std::isfinite(focus.length))
            figure.marks.push_back(FigureMark{focus.point, "focus", MarkShape::ring});
    }

    cfit::ParabolaFitOptions options_;
    CLI::Option* iterationsOption_ = nullptr;
    // Chooses the weighted calls for the fit and the weights pointer for the uncertainty; the two
    // must agree, or the uncertainty would belong to a different fit.
    bool weighted_ = false;
};

}  // namespace
}  // namespace cfit_cli

using cfit_cli::ParabolaFamily;
CFIT_REGISTER_FAMILY("parabola", "fit a parabola of any orientation by searching its axis angle", ParabolaFamily)
