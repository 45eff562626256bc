/*
 * Turns the --robust options of a subcommand into a library fit, and the fit's result into JSON,
 * text rows, a picture and a title. add() binds the options to members, refuse() checks what was
 * parsed, options() builds the library's settings, and the three fit functions run through
 * runRobust(). The describing and drawing functions then read the resulting RobustSummary, with
 * weightClassOf() classing points alike for the plot and the strip. refuse() has to come before
 * options(), because seed() and tuning() can replace an unusable value by a default.
 */
#include "robust.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "refusals.hpp"

namespace cfit_cli {
namespace {

struct LossEntry {
    std::string_view name;
    cfit::RobustLoss loss;
    double tuning;  // the customary constant (cfit.h, "Robust fit parameters")
};

// Both the names --robust accepts and the default tunings come from this table. Its first entry is
// also what lossNamed() falls back on. The help text of --tuning and the message in refuse()
// repeat names and constants by hand, so a new loss has to be added there too.
constexpr std::array<LossEntry, 3> kLosses{{
    {"huber", cfit::RobustLoss::huber, 1.345},
    {"tukey", cfit::RobustLoss::tukey, 4.685},
    {"cauchy", cfit::RobustLoss::cauchy, 2.3849},
}};

const LossEntry& lossNamed(std::string_view name) {
    for (const LossEntry& entry : kLosses)
        if (entry.name == name) return entry;
    return kLosses[0];  // CLI11 lets only the names above through
}

// The options that mean nothing without --robust.
constexpr std::array<std::string_view, 4> kRobustOnly{"--tuning", "--scale", "--sample", "--seed"};

// A seed as typed: digits only, within 64 bits.
std::optional<std::uint64_t> seedOf(const std::string& text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, value);
    // The end check rejects trailing text: "12x" stops at the x, so last is not end.
    // "18446744073709551616" is one past the largest value and comes back as an out-of-range
    // error, and from_chars accepts no minus sign for an unsigned type, so "-1" fails as well.
    if (text.empty() || error != std::errc() || last != end) return std::nullopt;
    return value;
}

// The weight from which the library counts a point an inlier.
constexpr double kInlierWeight = 0.5;

// Runs one of cfit.hpp's robust fits into a record; the weights are filled
// with NaN first, so that a stopped fit that wrote no iterate is told from
// one that did.
template <class Record, class Fit, class ShapeOf>
auto runRobust(cfit::PointSpan points, const cfit::RobustOptions& options, Fit fit, ShapeOf shapeOf) {
    using Shape = decltype(shapeOf(std::declval<Record&>().value()));
    RobustOutcome<Shape> out;
    Record record;
    // The fit gets only a bare pointer to this buffer, so it must hold one element per point.
    std::vector<double> weights(points.size, std::numeric_limits<double>::quiet_NaN());
    out.status = fit(points, options, record, weights.data());
    // A successful status is enough on its own. Otherwise the first weight tells: still NaN means
    // that nothing was written. Without points there is no first weight to read, hence the empty
    // check before it.
    out.hasResult = out.status.ok() || (!weights.empty() && !std::isnan(weights[0]));
    if (!out.hasResult) return out;
    auto value = record.value();
    // The shape is read before value is moved from, and the weights are set after the summary is
    // assigned, since that assignment replaces the summary's own weights.
    out.shape = shapeOf(value);
    out.summary = std::move(value);
    out.summary.weights = std::move(weights);
    return out;
}

}  // namespace

// CLI11 keeps references to the bound members and writes them during the parse, so this object
// must not be moved or destroyed between add() and the end of parsing. The option pointer kept for
// --scale belongs to command, which must outlive later calls of fixedScale().
void RobustOptions::add(CLI::App& command) {
    std::vector<std::string> names;
    for (const LossEntry& entry : kLosses) names.emplace_back(entry.name);
    command.add_option("--robust", loss_, "robust fit with this loss (weights every point by its distance)")
        ->check(CLI::IsMember(names));
    command.add_option("--tuning", tuning_, "the loss's tuning constant, in scales (default: huber 1.345, "
                                            "tukey 4.685, cauchy 2.3849)");
    scaleOption_ = command.add_option("--scale", scale_, "fix the scale of the distances (default: estimated, MAD)");
    command.add_flag("--sample", sample_, "start from the best of seeded minimal samples (heavy contamination)");
    command.add_option("--seed", seedText_, "seed of the sampled start, 0 to 18446744073709551615")
        ->type_name("UINT64")
        ->capture_default_str();
}

void RobustOptions::refuse(const CLI::App& command, const std::vector<std::string>& conflicting) const {
    if (!active()) {
        // --sample is a flag without a value, so its message uses the bare name instead of
        // given().
        for (std::string_view name : kRobustOnly)
            if (wasGiven(command, std::string(name)))
                cfit_cli::refuse((name == "--sample" ? std::string(name) : given(command, std::string(name))) +
                                 " applies to the robust fits: add --robust huber, tukey or cauchy, or drop " +
                                 std::string(name));
        return;
    }
    for (const std::string& name : conflicting)
        if (wasGiven(command, name))
            cfit_cli::refuse("--robust " + loss_ + " takes no " + name + ": drop " + name + " or --robust");
    // Checked only when typed, because the untouched default 0.0 stands for the loss's own
    // constant and would fail here. The negated comparison also catches NaN, which a plain "<= 0"
    // would let through.
    if (wasGiven(command, "--tuning") && !(tuning_ > 0.0 && std::isfinite(tuning_)))
        cfit_cli::refuse(given(command, "--tuning") + ": the tuning constant must be a finite number above 0");
    if (fixedScale() && !(scale_ > 0.0 && std::isfinite(scale_)))
        cfit_cli::refuse(given(command, "--scale") + ": the fixed scale must be a finite number above 0");
    // Needs no wasGiven() test: the default text "0" parses.
    if (!seedOf(seedText_))
        cfit_cli::refuse(given(command, "--seed") + ": needs a whole number from 0 to 18446744073709551615");
    if (wasGiven(command, "--seed") && !sample_)
        cfit_cli::refuse(given(command, "--seed") + " seeds the sampled start: add --sample or drop --seed");
}

cfit::RobustOptions RobustOptions::options() const {
    cfit::RobustOptions o;
    o.loss = lossNamed(loss_).loss;
    o.tuning = tuning();
    // Without --scale the record keeps the library's default scale and mode; the member's 1.0 is
    // never passed on as if it had been chosen.
    if (fixedScale()) {
        o.scaleMode = cfit::RobustScaleMode::fixed;
        o.scale = scale_;
    }
    o.start = sample_ ? cfit::RobustStart::sampling : cfit::RobustStart::plain;
    o.seed = seed();
    return o;
}

std::uint64_t RobustOptions::seed() const { return seedOf(seedText_).value_or(0); }

// With tukey and no --tuning this gives 4.685; with --tuning 6 it gives 6. Zero, negative and NaN
// values all lead to the default.
double RobustOptions::tuning() const { return tuning_ > 0.0 ? tuning_ : lossNamed(loss_).tuning; }

// Asks the option itself rather than the value, so that an explicit "--scale 1" is told from the
// default 1.0. Before add() there is no option, and the answer is no.
bool RobustOptions::fixedScale() const { return scaleOption_ != nullptr && scaleOption_->count() > 0; }

std::string RobustOptions::fitName() const { return "robust " + loss_ + (sample_ ? ", sampled start" : ""); }

RobustOutcome<cfit::Line> robustLineFit(cfit::PointSpan points, const cfit::RobustOptions& options) {
    // The generic lambda makes the library function an object that a template can take. Its
    // arguments are passed on as lvalues, so the library sees the very record that runRobust()
    // reads afterwards.
    return runRobust<cfit::RobustLineFitRecord>(
        points, options, [](auto&&... a) { return cfit::fitLineRobust(a...); },
        [](const cfit::RobustLineFit& v) { return v.line; });
}

RobustOutcome<cfit::Circle> robustCircleFit(cfit::PointSpan points, const cfit::RobustOptions& options) {
    return runRobust<cfit::RobustCircleFitRecord>(
        points, options, [](auto&&... a) { return cfit::fitCircleRobust(a...); },
        [](const cfit::RobustCircleFit& v) { return v.circle; });
}

RobustOutcome<cfit::Ellipse> robustEllipseFit(cfit::PointSpan points, const cfit::RobustOptions& options) {
    return runRobust<cfit::RobustEllipseFitRecord>(
        points, options, [](auto&&... a) { return cfit::fitEllipseRobust(a...); },
        [](const cfit::RobustEllipseFit& v) { return v.ellipse; });
}

// 1234567 becomes "1.2346e+06" and 0.5 stays "0.5".
std::string fewDigits(double value) {
    char text[48];
    std::snprintf(text, sizeof text, "%.5g", value);
    return text;
}

// A NaN weight fails both comparisons and so counts as rejected.
WeightClass weightClassOf(double weight) {
    if (weight >= kInlierWeight) return WeightClass::inlier;
    return weight > 0.0 ? WeightClass::downWeighted : WeightClass::rejected;
}

void describeRobustJson(const RobustOptions& options, const RobustSummary& summary, Report& report) {
    report.json["robust"] = {{"loss", options.loss()},
                             {"tuning", options.tuning()},
                             {"scale", finiteOrNull(summary.scale)},
                             {"scaleMode", options.fixedScale() ? "fixed" : "estimated"},
                             {"start", options.sampled() ? "sampled" : "plain"},
                             {"seed", options.seed()},
                             {"inliers", summary.inlierCount},
                             {"iterations", summary.iterations},
                             {"converged", summary.converged},
                             {"samples", summary.samples}};
    // ordered_json keeps insertion order, so this null reserves the place of "weights" right after
    // "robust".
    report.json["weights"] = nullptr;
    // The count is taken now but the elements are read later, so the weights must not shrink in
    // between.
    report.streamed["weights"] = StreamedArray{
        summary.weights.size(), [&summary](std::size_t i) { return finiteOrNull(summary.weights[i]); }};
}

void describeRobustText(const RobustOptions& options, const RobustSummary& summary,
                        std::vector<std::pair<std::string, std::string>>& rows) {
    rows.emplace_back("loss", options.loss() + ", tuning " + number(options.tuning()));
    rows.emplace_back("scale", number(summary.scale) + (options.fixedScale() ? " (fixed)" : " (estimated)"));
    rows.emplace_back("inliers", std::to_string(summary.inlierCount) + " of " + std::to_string(summary.weights.size()));
    rows.emplace_back("iterations", std::to_string(summary.iterations) +
                                        (options.sampled() ? ", " + std::to_string(summary.samples) + " samples" : ""));
    rows.emplace_back("converged", summary.converged ? "yes" : "no");
}

void drawRobustPoints(std::span<const cmath_vect> points, const RobustSummary& summary,
                      const std::function<cmath_vect(cmath_vect)>& foot, Figure& figure) {
    // Stops at the shorter of the two, so a point without a weight is not drawn.
    for (std::size_t i = 0; i < points.size() && i < summary.weights.size(); ++i) {
        const cmath_vect p = points[i];
        switch (weightClassOf(summary.weights[i])) {
            case WeightClass::inlier:
                figure.kept.push_back(p);
                // One residual per kept point, in the same order: the SVG writer lets both share
                // one sample when their counts agree, so that a drawn point keeps its residual.
                figure.residuals.push_back(Residual{foot(p), p});
                break;
            case WeightClass::downWeighted: figure.downWeighted.push_back(ExcludedPoint{static_cast<int>(i), p}); break;
            case WeightClass::rejected: figure.excluded.push_back(ExcludedPoint{static_cast<int>(i), p}); break;
        }
    }
    figure.keptLabel = "inliers, weight \u2265 0.5";
    figure.downWeightedLabel = "down-weighted, weight below 0.5";
    figure.excludedLabel = "rejected, weight 0";
    figure.residualLabel = "residuals of the inliers";
    // Leaves the per-index list of excluded points out of the legend; their label and count still
    // appear.
    figure.listExcluded = false;
}

void markRobustStrip(const RobustSummary& summary, ResidualStrip& strip) {
    // Sized for every entry before the loop, which may end earlier when there are fewer weights;
    // entries past them stay unflagged.
    strip.downWeighted.assign(strip.entries.size(), false);
    for (std::size_t i = 0; i < strip.entries.size() && i < summary.weights.size(); ++i) {
        const WeightClass c = weightClassOf(summary.weights[i]);
        strip.entries[i].excluded = c == WeightClass::rejected;
        strip.downWeighted[i] = c == WeightClass::downWeighted;
    }
    strip.beyondLabel = "rejected and down-weighted beyond the scale, drawn at its edge";
}

std::string robustTitle(const RobustOptions& options, const RobustSummary& summary, std::size_t points) {
    return "rmsError " + fewDigits(summary.rmsError) + ", scale " + fewDigits(summary.scale) +
           (options.fixedScale() ? " (fixed)" : "") + ", " + std::to_string(summary.inlierCount) + " of " +
           std::to_string(points) + " inliers";
}

}  // namespace cfit_cli
