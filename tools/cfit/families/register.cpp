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

namespace cfit_cli {
namespace {

using Dof = cfit::PointToPointOptions::Dof;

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

// The pairs of the input, in the library's terms.
struct Pairs {
    // Entry i of every filled vector belongs to input row i. Either targets or lines is filled,
    // depending on --to-lines, and the other stays empty.
    std::vector<cmath_vect> sources;  // the points the transform moves
    std::vector<cmath_vect> targets;  // point to point
    std::vector<cfit::Line> lines;    // point to line
    // One weight for each pair, 1.0 where the row has no weight column, so the indices stay
    // aligned with the sources.
    std::vector<double> weights;
};

// Parsing writes the options straight into the members bound in addOptions, so the other methods
// give meaningful answers only after it. toLines_ then steers every later step: the row layout,
// the library call, the sign and form of the residuals, and the picture.
class RegisterFamily final : public Family {
public:
    void addOptions(CLI::App& command) override {
        // The option is kept so that validate() can ask whether the user gave --dof. The bound
        // members must outlive the parse, since the parser writes into them by reference.
        dofOption_ = command.add_option("--dof", dofName_, "transform family (point to point)")
                         ->check(CLI::IsMember({"rigid", "similarity", "two-scales", "affine"}))
                         ->capture_default_str();
        command.add_flag("--to-lines", toLines_, "fit points to lines: rows px py nx ny d [w], the line n.p = d");
        command.add_flag("--weights", weighted_, "weigh each pair by the last column");
        command.add_option("--rms-limit", rmsLimit_, "the fit is accepted only below this error")
            ->capture_default_str();
        command.footer("Rows are sx sy tx ty [w]: a source point and the target point it should map onto.\n"
                       "The transform T(s) = M s + t maps the source points onto the targets (or onto the\n"
                       "lines with --to-lines, always affine).");
    }

    // The layout is the required count, the optional count and the text for error messages.
    // --weights turns the weight from optional into required: pairs go from 4 + 1 optional to
    // exactly 5. Without --weights a weight column is still accepted, but fit() does not use it.
    ColumnLayout columns() const override {
        if (toLines_) return weighted_ ? ColumnLayout{kLineColumns + 1, 0, "px py nx ny d w"}
                                       : ColumnLayout{kLineColumns, 1, "px py nx ny d [w]"};
        return weighted_ ? ColumnLayout{kPairColumns + 1, 0, "sx sy tx ty w"}
                         : ColumnLayout{kPairColumns, 1, "sx sy tx ty [w]"};
    }

    // Point to line is affine only: another --dof is refused.
    cfit::Status validate() const override {
        if (toLines_) {
            // Only a --dof actually given can conflict: --to-lines --dof rigid is refused, while
            // --to-lines alone or with --dof affine goes on to the check of the limit.
            if (dofOption_ != nullptr && dofOption_->count() > 0 && dof() != Dof::affine)
                return cfit::Status(cmath_err_badMode);
            return cfit::validate(cfit::PointToLineOptions{rmsLimit_});
        }
        return cfit::validate(pointOptions());
    }

    // The fit reports no search progress whatever the number of pairs, so the count is ignored and
    // the plan stays empty.
    SearchPlan plan(std::size_t) const override { return {}; }

    // Reads the rows into pairs, runs one of four library calls chosen by --to-lines and
    // --weights, and describes the result. An early return leaves the report untouched.
    cfit::Status fit(const PointTable& input, Report& report) override {
        Pairs pairs;
        if (const cfit::Status s = readPairs(input, pairs); !s.ok()) return s;
        // Null stands for the unweighted call. pairs.weights is filled either way, so the option
        // decides here, not the presence of the column.
        const std::vector<double>* weights = weighted_ ? &pairs.weights : nullptr;
        // Mind the argument order: the point to point calls take the targets first, the point to
        // line calls take the sources first. Targets and sources have the same type, so swapping
        // them would still compile but ask for the transform in the other direction.
        cfit::Expected<cfit::RegistrationFit> fit =
            toLines_ ? (weights ? cfit::fitPointToLine(pairs.sources, pairs.lines, *weights, lineOptions())
                                : cfit::fitPointToLine(pairs.sources, pairs.lines, lineOptions()))
                     : (weights ? cfit::fitPointToPoint(pairs.targets, pairs.sources, *weights, pointOptions())
                                : cfit::fitPointToPoint(pairs.targets, pairs.sources, pointOptions()));
        if (!fit) return fit.status();
        describe(input, pairs, *fit, report);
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

    // Both option structs are filled by position, the rms limit first.
    cfit::PointToPointOptions pointOptions() const { return {rmsLimit_, dof()}; }
    cfit::PointToLineOptions lineOptions() const { return {rmsLimit_}; }

    // A line row gives the line n.p = d; its normal must be a direction.
    cfit::Status readPairs(const PointTable& input, Pairs& pairs) const {
        // The width is that of the input, not of the layout, because the optional weight column
        // may or may not be there.
        const std::size_t width = input.columns;
        for (std::size_t i = 0; i < input.points.size(); ++i) {
            // Values lie row after row: with 5 columns, row 2 starts at value 10.
            const double* row = input.values.data() + i * width;
            pairs.sources.push_back({row[0], row[1]});
            if (toLines_) {
                const double length = std::hypot(row[2], row[3]);
                // The negated comparison catches a NaN length as well as a zero one. The second
                // test catches finite components whose length overflows, such as (1.5e308,
                // 1.5e308).
                if (!(length > 0.0) || !std::isfinite(length)) {
                    // The number is the line in the input, which differs from i + 1 as soon as
                    // there is a header, a comment or a blank line.
                    std::cerr << "cfit register: line " << input.lineNumbers[i] << " of the input: the normal ("
                              << number(row[2]) << ", " << number(row[3]) << ") has no direction\n";
                    return cfit::Status(csys_err_badArgument);
                }
                // Unit normal (a, b) = (-sine, cosine) of the library's line.
                const double a = row[2] / length, b = row[3] / length;
                // The distance is divided by the same length, which leaves the line where it was.
                // The row normal 3 4 with d = 10 has length 5, so a = 0.6, b = 0.8 and the stored
                // line is cosine 0.8, sine -0.6, distance 2.
                pairs.lines.push_back(cfit::Line{b, -a, row[4] / length});
            } else {
                pairs.targets.push_back({row[2], row[3]});
            }
            const std::size_t weightColumn = toLines_ ? kLineColumns : kPairColumns;
            // A row of 4 columns in pair mode gets weight 1.0; a fifth column is read from row[4].
            pairs.weights.push_back(width > weightColumn ? row[weightColumn] : 1.0);
        }
        return cfit::Status();
    }

    // The residual of pair i: the vector from the mapped point to its target,
    // or the signed distance of the mapped point along the line's normal.
    struct Residuals {
        // The three vectors run parallel to the pairs, in input order.
        std::vector<cmath_vect> mapped;
        std::vector<cmath_vect> ends;   // the target, or the foot on the line
        std::vector<double> distances;  // |target - mapped|, or the signed distance
    };

    Residuals residualsOf(const Pairs& pairs, const cfit::Transform& t) const {
        Residuals r;
        for (std::size_t i = 0; i < pairs.sources.size(); ++i) {
            const cmath_vect q = t.map(pairs.sources[i]);
            r.mapped.push_back(q);
            if (toLines_) {
                const cfit::Line& line = pairs.lines[i];
                const cmath_vect n = line.normal();
                // Positive on the side the normal points to. With the normal (0.6, 0.8) and
                // distance 2, a mapped point (5, 0) gives 3 - 2 = 1. Negating a whole row px py nx
                // ny d keeps the line but flips this sign.
                const double d = n.x * q.x + n.y * q.y - line.distance;
                r.distances.push_back(d);
                r.ends.push_back(line.project(q));
            } else {
                const cmath_vect a = pairs.targets[i];
                // A length, so never negative, unlike the signed distance above.
                r.distances.push_back(std::hypot(a.x - q.x, a.y - q.y));
                r.ends.push_back(a);
            }
        }
        return r;
    }

    void describe(const PointTable& input, const Pairs& pairs, const cfit::RegistrationFit& fit,
                  Report& report) const {
        // Computed once and shared, so that the JSON and the figure show the same residuals.
        const Residuals residuals = residualsOf(pairs, fit.transform);
        describeJson(fit, residuals, report.json);
        describeText(fit, report.rows);
        drawFigure(input, pairs, fit, residuals, report.figure);
    }

    void describeJson(const cfit::RegistrationFit& fit, const Residuals& residuals,
                      nlohmann::ordered_json& json) const {
        const cfit::Transform& t = fit.transform;
        // rmsLimit goes through finiteOrNull because its default is infinity, which JSON cannot
        // express.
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
        json["rmsError"] = finiteOrNull(fit.rmsError);
        json["accepted"] = fit.accepted;
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        // The element type depends on the mode: a number for a line, a pair [dx, dy] for a point.
        // A target (3, 4) and a mapped point (1, 1) give [2, 3].
        for (std::size_t i = 0; i < residuals.mapped.size(); ++i) {
            if (toLines_) {
                list.push_back(residuals.distances[i]);
            } else {
                const cmath_vect a = residuals.ends[i], q = residuals.mapped[i];
                list.push_back(nlohmann::ordered_json::array({a.x - q.x, a.y - q.y}));
            }
        }
        // Point to point: target - T(source); point to line: the signed
        // distance n.T(p) - d along the unit normal of the row's line.
        json["residuals"] = std::move(list);
    }

    void describeText(const cfit::RegistrationFit& fit, std::vector<std::pair<std::string, std::string>>& rows) const {
        const cfit::Transform& t = fit.transform;
        rows.emplace_back("fit", std::string(toLines_ ? "point to line" : "point to point") + ", " + dofName() +
                                     (weighted_ ? ", weighted" : ""));
        rows.emplace_back("matrix", "[" + number(t.m00) + " " + number(t.m01) + "; " + number(t.m10) + " " +
                                        number(t.m11) + "]");
        rows.emplace_back("translation", vect(t.translation));
        rows.emplace_back("angle", number(t.angleDegrees()) + " deg (" + number(t.angle()) + " rad)");
        rows.emplace_back("scales", number(t.scaleX()) + ", " + number(t.scaleY()));
        rows.emplace_back("shear", number(t.shear()));
        rows.emplace_back("mirrored", t.mirrored() ? "yes" : "no");
        rows.emplace_back("rmsError", number(fit.rmsError));
        rows.emplace_back("accepted", fit.accepted ? "yes" : "no");
    }

    void drawFigure(const PointTable& input, const Pairs& pairs, const cfit::RegistrationFit& fit,
                    const Residuals& residuals, Figure& figure) const {
        const cfit::Transform& t = fit.transform;
        figure.title = std::string(toLines_ ? "point to line" : "point to point") + ", " + dofName() +
                       ": rmsError " + number(fit.rmsError) + (fit.accepted ? ", accepted" : ", not accepted");
        figure.subtitle = std::to_string(pairs.sources.size()) + " pairs; angle " + number(t.angleDegrees()) +
                          " deg, scales " + number(t.scaleX()) + " " + number(t.scaleY()) + ", t " +
                          vect(t.translation) + (t.mirrored() ? ", mirrored" : "");
        // The picture is drawn in the target frame; the source points join it
        // only when they lie in about the same region.
        const std::vector<cmath_vect>& frame = toLines_ ? residuals.ends : pairs.targets;
        if (sameRegion(pairs.sources, frame))
            figure.series.push_back(PointSeries{toLines_ ? "points" : "source points", pairs.sources, SeriesStyle::hollow});
        else
            figure.subtitle += "; sources off view";
        // The axes take the names of the tx and ty columns when the input has a header. In line
        // mode those columns hold the normal, so the default labels stay.
        if (!toLines_ && input.columnNames.size() >= kPairColumns) {
            figure.xLabel = input.columnNames[2];
            figure.yLabel = input.columnNames[3];
        }
        if (!toLines_) figure.series.push_back(PointSeries{"target points", pairs.targets, SeriesStyle::square});
        figure.series.push_back(PointSeries{"mapped points", residuals.mapped, SeriesStyle::triangle});
        // The mapped point goes in as the foot and the target as the point, which makes the arrows
        // run from the mapped point to its target.
        for (std::size_t i = 0; i < residuals.mapped.size(); ++i)
            figure.residuals.push_back(Residual{residuals.mapped[i], residuals.ends[i]});
        figure.residualArrows = true;
        figure.residualLabel = "residuals";
        if (toLines_) {
            // Many points may share a line, which is then drawn once. The comparison is exact but
            // made after normalising: 3 4 10 and 6 8 20 give the same key, whereas -3 -4 -10
            // describes the same line under another key and is drawn again.
            std::set<std::tuple<double, double, double>> drawn;
            for (const cfit::Line& line : pairs.lines)
                if (drawn.insert({line.cosine, line.sine, line.distance}).second)
                    figure.lines.push_back(FigureLine{line, Stroke::reference});
            figure.referenceLabel = "target lines";
        }
        drawStrip(residuals, figure.strip);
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

    void drawStrip(const Residuals& residuals, ResidualStrip& strip) const {
        strip.title = toLines_ ? "signed distance from the line against the pair" : "residual length against the pair";
        strip.positionLabel = "pair (input row)";
        strip.residualLabel = toLines_ ? "distance" : "residual";
        // Positions count pairs from 0. No pair is ever marked excluded, since this family keeps
        // them all.
        for (std::size_t i = 0; i < residuals.distances.size(); ++i)
            strip.entries.push_back(ResidualStrip::Entry{static_cast<double>(i), residuals.distances[i], false});
    }

    std::string dofName_ = "affine";
    // Owned by the CLI11 command; null until addOptions() has run.
    CLI::Option* dofOption_ = nullptr;
    bool toLines_ = false;
    bool weighted_ = false;
    double rmsLimit_ = std::numeric_limits<double>::infinity();
};

}  // namespace
}  // namespace cfit_cli

using cfit_cli::RegisterFamily;
// The macro pastes the type into the name of a variable, so it needs the unqualified name that the
// using declaration above provides. Registration happens during static initialisation.
CFIT_REGISTER_FAMILY("register", "fit the transform mapping point pairs (or points onto lines)", RegisterFamily)
