// cfit register: the transform that maps source points onto target points
// (rigid, similarity, two axis scales or affine), or that brings points onto
// paired lines (affine).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <set>
#include <string>
#include <tuple>

#include "family.hpp"
#include "refusals.hpp"
#include "uncertainty.hpp"

namespace cfit_cli {
namespace {

using Dof = cfit::PointToPointOptions::Dof;

constexpr double kDegreesPerRadian = 180.0 / 3.14159265358979323846;
// Besides the number of required columns, each count is the index of the optional weight column
// after them: a pair row carries its weight in row[4], a line row in row[5].
constexpr std::size_t kPairColumns = 4;  // sx sy tx ty
constexpr std::size_t kLineColumns = 5;  // px py nx ny d

struct DofName {
    const char* name;
    Dof dof;
};
// dof() looks names up here, and the names must match the list that --dof accepts in addOptions. A
// name accepted there but absent here would be fitted as affine without a message.
constexpr DofName kDofNames[] = {
    {"rigid", Dof::rigid},
    {"similarity", Dof::similarity},
    {"two-scales", Dof::twoScales},
    {"affine", Dof::affine},
};

// The pairs of the input, in the library's terms, as the reader hands
// them over: nothing else of the rows is kept.
struct Pairs {
    Column<cmath_vect> sources;        // the points the transform moves
    Column<cmath_vect> targets;        // point to point
    Column<cmath_shapeFLine> lines;    // point to line
    Column<double> weights;            // with --weights only
};

cfit::Line lineOf(const cmath_shapeFLine& shape) { return cfit::Line{shape.cosine, shape.sine, shape.distance}; }

class RegisterFamily final : public Family {
public:
    void addOptions(CLI::App& command) override {
        dofOption_ = command.add_option("--dof", dofName_, "transform family (point to point)")
                         ->check(CLI::IsMember({"rigid", "similarity", "two-scales", "affine"}))
                         ->capture_default_str();
        command.add_flag("--to-lines", toLines_, "fit points to lines: rows px py nx ny d [w], the line n.p = d");
        command.add_flag("--weights", weighted_, "weigh each pair by a last column w, which every row must then have");
        command.add_option("--rms-limit", rmsLimit_, "the fit is accepted only below this error")
            ->capture_default_str();
        command.footer("Rows are sx sy tx ty [w] (w with --weights only): a source point and the target point it should map onto.\n"
                       "The transform T(s) = M s + t maps the source points onto the targets (or onto the\n"
                       "lines with --to-lines, always affine).");
        command.callback([this, &command] { refuseOptions(command); });
    }

    // The weight column is there with --weights and only then, as for the
    // families of points.
    ColumnLayout columns() override {
        ColumnLayout layout;
        const std::size_t columns = toLines_ ? kLineColumns : kPairColumns;
        const std::string names = toLines_ ? "px py nx ny d" : "sx sy tx ty";
        layout.required = weighted_ ? columns + 1 : columns;
        layout.names = weighted_ ? names + " w" : names;
        if (weighted_)
            layout.missingNote = kWeightsMissingNote;
        else
            layout.extraNote = kWeightsExtraNote;
        layout.consume = [this](std::span<const double> row, int line) { return takeRow(row, line); };
        return layout;
    }

    cfit::Status validate() const override {
        if (toLines_) return cfit::validate(cfit::PointToLineOptions{rmsLimit_});
        return cfit::validate(pointOptions());
    }

    cfit::Status fit(const PointTable& input, Report& report) override {
        const Pairs& pairs = pairs_;
        const std::size_t count = pairs.sources.size();
        if (count > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
            return cfit::Status(csys_err_indexOutOfRange);
        const double* weights = weighted_ ? pairs.weights.data() : nullptr;
        const auto n = static_cast<int32_t>(count);
        // The C entry points take the columns as they are: no copy of them.
        cfit::RegistrationFit fit;
        int32_t rc = 0;
        if (toLines_) {
            const cmath_pointToLineFitParams params = cfit::toParams(lineOptions());
            cmath_pointToLineFitResult result;
            if ((rc = cmath_pointToLineFitResult_construct(&result)) < 0) return cfit::Status(rc);
            rc = cmath_pointToLineFitWeighted(&params, pairs.sources.data(), pairs.lines.data(), weights, n, &result);
            fit = cfit::detail::toRegistrationFit(result);
            cmath_pointToLineFitResult_destruct(&result);
        } else {
            const cmath_pointToPointFitParams params = cfit::toParams(pointOptions());
            cmath_pointToPointFitResult result;
            if ((rc = cmath_pointToPointFitResult_construct(&result)) < 0) return cfit::Status(rc);
            rc = cmath_pointToPointFitWeighted(&params, pairs.targets.data(), pairs.sources.data(), weights, n,
                                               &result);
            fit = cfit::detail::toRegistrationFit(result);
            cmath_pointToPointFitResult_destruct(&result);
        }
        if (rc < 0) return cfit::Status(rc);
        describe(input, pairs, fit, report);
        return cfit::Status();
    }

private:
    // Linear lookup of the parsed name. The check on --dof admits only names in the table, so the
    // last return serves as a fallback.
    Dof dof() const {
        for (const DofName& d : kDofNames)
            if (dofName_ == d.name) return d.dof;
        return Dof::affine;
    }

    // The name for reports. With --to-lines it is affine whatever dofName_ holds, in keeping with
    // validate().
    std::string dofName() const { return toLines_ ? "affine" : dofName_; }

    // Point to line is affine only: another --dof is refused.
    void refuseOptions(const CLI::App& command) const {
        if (toLines_ && dofOption_->count() > 0 && dof() != Dof::affine)
            refuse("--to-lines fits an affine transform only: drop --dof " + dofName_);
        refuseNegativeRmsLimit(command, rmsLimit_);
    }

    // Both option structs are filled by position, the rms limit first.
    cfit::PointToPointOptions pointOptions() const { return {rmsLimit_, dof()}; }
    cfit::PointToLineOptions lineOptions() const { return {rmsLimit_}; }

    // A row of the input: a source and its target, or a point and the
    // line n.p = d it belongs on; a normal without a direction refuses the
    // row as bad input, as a field that is not a number does.
    std::optional<std::string> takeRow(std::span<const double> row, int /*line*/) {
        Pairs& pairs = pairs_;
        if (toLines_) {
            const double length = std::hypot(row[2], row[3]);
            if (!(length > 0.0) || !std::isfinite(length))
                return "the normal (" + number(row[2]) + ", " + number(row[3]) + ") has no direction";
            // Unit normal (a, b) = (-sine, cosine) of the library's line.
            const double a = row[2] / length, b = row[3] / length;
            cmath_shapeFLine shape;
            cmath_shapeFLine_initCosSinDistance(&shape, b, -a, row[4] / length);
            pairs.sources.push_back({row[0], row[1]});
            pairs.lines.push_back(shape);
        } else {
            pairs.sources.push_back({row[0], row[1]});
            pairs.targets.push_back({row[2], row[3]});
        }
        const std::size_t weightColumn = toLines_ ? kLineColumns : kPairColumns;
        if (weighted_) pairs.weights.push_back(row[weightColumn]);
        return std::nullopt;
    }

    // The residual of pair i: the mapped point, the target (or the foot on
    // the line) and the distance |target - mapped| (or the signed distance
    // along the line's normal). Worked out when asked, not stored.
    struct Residual {
        cmath_vect mapped;
        cmath_vect end;
        double distance;
    };

    Residual residualOf(const Pairs& pairs, const cfit::Transform& t, std::size_t i) const {
        const cmath_vect q = t.map(pairs.sources[i]);
        if (toLines_) {
            const cfit::Line line = lineOf(pairs.lines[i]);
            const cmath_vect n = line.normal();
            return {q, line.project(q), n.x * q.x + n.y * q.y - line.distance};
        }
        const cmath_vect a = pairs.targets[i];
        return {q, a, std::hypot(a.x - q.x, a.y - q.y)};
    }

    void describe(const PointTable& input, const Pairs& pairs, const cfit::RegistrationFit& fit,
                  Report& report) const {
        const ShapeUncertainty u = uncertaintyOf(pairs, fit.transform);
        describeJson(pairs, fit, u, report);
        describeText(fit, u, report.rows);
        noteFailure("register", u, report.rows);
        if (report.drawing) drawFigure(input, pairs, fit, u, report.figure);
    }

    // The parameters of the fitted family, in the library's order.
    std::vector<std::string> parameterNames() const {
        if (toLines_) return {"m00", "m01", "m10", "m11", "tx", "ty"};
        switch (dof()) {
            case Dof::rigid: return {"angle", "tx", "ty"};
            case Dof::similarity: return {"angle", "scale", "tx", "ty"};
            case Dof::twoScales: return {"angle", "scaleX", "scaleY", "tx", "ty"};
            case Dof::affine: break;
        }
        return {"m00", "m01", "m10", "m11", "tx", "ty"};
    }

    // At the reported transform, from every pair, with the weights when given.
    ShapeUncertainty uncertaintyOf(const Pairs& pairs, const cfit::Transform& t) const {
        const cmath_xformLinear xform{t.translation, {t.m00, t.m01, t.m10, t.m11}};
        const double* weights = weighted_ ? pairs.weights.data() : nullptr;
        cfit_uncertainty value{};
        int32_t n = 0;
        int32_t rc = csys_err_indexOutOfRange;
        if (countFits(pairs.sources.size(), n))
            rc = toLines_ ? cfit_pointToLineUncertainty(pairs.sources.data(), pairs.lines.data(), weights, n, &xform,
                                                        &value)
                          : cfit_pointToPointUncertainty(pairs.targets.data(), pairs.sources.data(), weights, n,
                                                         static_cast<uint32_t>(dof()), &xform, &value);
        return shapeUncertainty(rc, value, parameterNames());
    }

    // The index of a named parameter of the fitted family; -1 for one it
    // does not have (a rigid transform's scale).
    int parameterIndex(const std::string& name) const {
        const std::vector<std::string> names = parameterNames();
        const auto at = std::find(names.begin(), names.end(), name);
        return at == names.end() ? -1 : static_cast<int>(at - names.begin());
    }

    // A value beside its parameter's uncertainty, or alone where the family
    // does not have that parameter.
    std::string measuredOrPlain(double value, const ShapeUncertainty& u, const std::string& name,
                                double scale = 1.0) const {
        const int i = parameterIndex(name);
        return i < 0 ? number(value) : measured(value, u, i, scale);
    }

    std::string translationText(const cfit::Transform& t, const ShapeUncertainty& u) const {
        return measuredPoint(t.translation, u, parameterIndex("tx"), parameterIndex("ty"));
    }
    std::string angleDegreesText(const cfit::Transform& t, const ShapeUncertainty& u) const {
        return measuredOrPlain(t.angleDegrees(), u, "angle", kDegreesPerRadian);
    }
    // The two scales; a similarity's one scale stands for both.
    std::string scalesText(const cfit::Transform& t, const ShapeUncertainty& u, const std::string& between) const {
        const bool one = !toLines_ && dof() == Dof::similarity;
        return measuredOrPlain(t.scaleX(), u, one ? "scale" : "scaleX") + between +
               measuredOrPlain(t.scaleY(), u, one ? "scale" : "scaleY");
    }

    void describeJson(const Pairs& pairs, const cfit::RegistrationFit& fit, const ShapeUncertainty& u,
                      Report& report) const {
        nlohmann::ordered_json& json = report.json;
        const cfit::Transform& t = fit.transform;
        json["options"] = {{"fit", toLines_ ? "point to line" : "point to point"},
                           {"dof", dofName()},
                           {"weighted", weighted_},
                           {"rmsLimit", finiteOrNull(rmsLimit_)}};
        json["transform"] = {{"matrix", {{t.m00, t.m01}, {t.m10, t.m11}}},
                             {"translation", pair(t.translation)},
                             {"angleDegrees", t.angleDegrees()},
                             {"angleRadians", t.angle()},
                             {"scaleX", t.scaleX()},
                             {"scaleY", t.scaleY()},
                             {"shear", t.shear()},
                             {"mirrored", t.mirrored()}};
        json["uncertainty"] = uncertaintyJson(u);
        json["rmsError"] = finiteOrNull(fit.rmsError);
        json["accepted"] = fit.accepted;
        // Point to point: target - T(source); point to line: the signed
        // distance n.T(p) - d along the unit normal of the row's line.
        // Written pair by pair: held as JSON they would take far more than the pairs.
        json["residuals"] = nullptr;
        report.streamed["residuals"] = StreamedArray{
            pairs.sources.size(), [this, &pairs, t](std::size_t i) {
                const Residual r = residualOf(pairs, t, i);
                if (toLines_) return nlohmann::ordered_json(r.distance);
                return nlohmann::ordered_json::array({r.end.x - r.mapped.x, r.end.y - r.mapped.y});
            }};
    }

    void describeText(const cfit::RegistrationFit& fit, const ShapeUncertainty& u,
                      std::vector<std::pair<std::string, std::string>>& rows) const {
        const cfit::Transform& t = fit.transform;
        rows.emplace_back("fit", std::string(toLines_ ? "point to line" : "point to point") + ", " + dofName() +
                                     (weighted_ ? ", weighted" : ""));
        // The matrix's entries are the affine fits' parameters; the angle
        // and the scales those of the other families.
        rows.emplace_back("matrix", "[" + measuredOrPlain(t.m00, u, "m00") + "  " + measuredOrPlain(t.m01, u, "m01") +
                                        "; " + measuredOrPlain(t.m10, u, "m10") + "  " +
                                        measuredOrPlain(t.m11, u, "m11") + "]");
        rows.emplace_back("translation", translationText(t, u));
        rows.emplace_back("angle", angleDegreesText(t, u) + " deg (" + measuredOrPlain(t.angle(), u, "angle") + " rad)");
        rows.emplace_back("scales", scalesText(t, u, ", "));
        rows.emplace_back("shear", number(t.shear()));
        rows.emplace_back("mirrored", t.mirrored() ? "yes" : "no");
        rows.emplace_back("rmsError", number(fit.rmsError));
        rows.emplace_back("accepted", fit.accepted ? "yes" : "no");
    }

    void drawFigure(const PointTable& input, const Pairs& pairs, const cfit::RegistrationFit& fit,
                    const ShapeUncertainty& u, Figure& figure) const {
        const cfit::Transform& t = fit.transform;
        std::vector<cmath_vect> mapped, ends;
        ResidualStrip& strip = figure.strip;
        for (std::size_t i = 0; i < pairs.sources.size(); ++i) {
            const Residual r = residualOf(pairs, t, i);
            mapped.push_back(r.mapped);
            ends.push_back(r.end);
            strip.entries.push_back(ResidualStrip::Entry{static_cast<double>(i), r.distance, false});
        }
        figure.title = std::string(toLines_ ? "point to line" : "point to point") + ", " + dofName() +
                       ": rmsError " + number(fit.rmsError) + (fit.accepted ? ", accepted" : ", not accepted");
        figure.subtitle = std::to_string(pairs.sources.size()) + " pairs; angle " + angleDegreesText(t, u) +
                          " deg, scales " + scalesText(t, u, " ") + ", t " + translationText(t, u) +
                          (t.mirrored() ? ", mirrored" : "");
        // The picture is drawn in the target frame; the source points join it,
        // each linked to its target (or, onto lines, to where it is mapped),
        // only when they lie in about the same region. Otherwise the pairs
        // are told apart by their numbers, when few.
        const std::vector<cmath_vect> sources(pairs.sources.begin(), pairs.sources.end());
        const std::vector<cmath_vect> targets(pairs.targets.begin(), pairs.targets.end());
        const std::vector<cmath_vect>& linked = toLines_ ? mapped : targets;
        if (sameRegion(sources, toLines_ ? ends : targets)) {
            figure.series.push_back(PointSeries{toLines_ ? "points" : "source points", sources, SeriesStyle::hollow});
            for (std::size_t i = 0; i < sources.size(); ++i) figure.links.push_back(Link{sources[i], linked[i]});
            figure.linkLabel = toLines_ ? "point to its mapped point" : "source to its target";
        } else {
            figure.subtitle += "; sources off view";
        }
        if (!toLines_) labelAxes(input.columnNames, figure, 2);  // the target columns, after the source ones
        if (!toLines_) figure.series.push_back(PointSeries{"target points", targets, SeriesStyle::square, true});
        for (std::size_t i = 0; i < mapped.size(); ++i) figure.residuals.push_back({mapped[i], ends[i]});
        figure.series.push_back(PointSeries{"mapped points", std::move(mapped), SeriesStyle::triangle, toLines_});
        figure.residualArrows = true;
        figure.residualLabel = "residuals";
        if (toLines_) {
            std::set<std::tuple<double, double, double>> drawn;
            for (const cmath_shapeFLine& shape : pairs.lines)
                if (drawn.insert({shape.cosine, shape.sine, shape.distance}).second)
                    figure.lines.push_back(FigureLine{lineOf(shape), Stroke::reference});
            figure.referenceLabel = "target lines";
        }
        strip.title = toLines_ ? "signed distance from the line against the pair" : "residual length against the pair";
        strip.positionLabel = "pair (input row)";
        strip.residualLabel = toLines_ ? "distance" : "residual";
        strip.zeroLabel = toLines_ ? "on its line" : "on its target";
    }

    // Whether two point sets lie within a few of their extents of each other.
    static bool sameRegion(const std::vector<cmath_vect>& a, const std::vector<cmath_vect>& b) {
        struct Box {
            // The box starts inside out, so the first point added sets all four sides.
            double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
            void add(cmath_vect p) {
                x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
            }
            double extent() const { return std::max(x1 - x0, y1 - y0); }
        } boxA, boxB;
        for (auto p : a) boxA.add(p);
        for (auto p : b) boxB.add(p);
        constexpr double kExtents = 3.0;
        // Distance between the centres of the two boxes, each centre being half the sum of
        // opposite sides.
        const double gap = std::hypot((boxA.x0 + boxA.x1 - boxB.x0 - boxB.x1) / 2, (boxA.y0 + boxA.y1 - boxB.y0 - boxB.y1) / 2);
        // Two sets each 10 wide count as near while their centres are at most 30 apart. If both
        // sets are single points, only coinciding ones pass.
        return gap <= kExtents * std::max(boxA.extent(), boxB.extent());
    }

    std::string dofName_ = "affine";
    CLI::Option* dofOption_ = nullptr;
    bool toLines_ = false;
    bool weighted_ = false;
    double rmsLimit_ = std::numeric_limits<double>::infinity();
    Pairs pairs_;
};

}  // namespace
}  // namespace cfit_cli

using cfit_cli::RegisterFamily;
// The macro pastes the type into the name of a variable, so it needs the unqualified name that the
// using declaration above provides. Registration happens during static initialisation.
CFIT_REGISTER_FAMILY("register", "fit the transform mapping point pairs (or points onto lines)", RegisterFamily)
