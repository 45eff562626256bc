// The robust fits of the line, circle and ellipse subcommands: the options
// (--robust LOSS, --tuning, --scale, --sample, --seed), the calls of the
// library's robust fits, and what a family reports and draws of them
// besides its shape (the scale, the inliers, each point's weight).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cfit.hpp"
#include "figure.hpp"
#include "report.hpp"

namespace cfit_cli {

class RobustOptions {
public:
    // Adds the options to a family's subcommand.
    void add(CLI::App& command);
    // Whether --robust was given.
    bool active() const { return !loss_.empty(); }
    // Usage refusals: the other options without --robust, a scale not above
    // 0; with --robust, each of `conflicting` (options of the family that
    // the robust fits do not take) that was given.
    void refuse(const CLI::App& command, const std::vector<std::string>& conflicting) const;
    // The fit's options, for cfit.hpp's robust fits.
    cfit::RobustOptions options() const;
    // "robust tukey" or "robust tukey, sampled start".
    std::string fitName() const;
    const std::string& loss() const { return loss_; }
    // The tuning constant in use: the given one, or the loss's default.
    double tuning() const;
    bool fixedScale() const;
    bool sampled() const { return sample_; }
    std::uint64_t seed() const;

private:
    std::string loss_;
    double tuning_ = 0.0;
    double scale_ = 1.0;
    bool sample_ = false;
    // As typed: read as a whole number from 0 to 2^64 - 1 (CLI11 would take
    // -1 as 2^64 - 1).
    std::string seedText_ = "0";
    CLI::Option* scaleOption_ = nullptr;
};

// What a robust fit reports besides its shape, each point's weight with it.
using RobustSummary = cfit::RobustSummary;

// A robust fit's outcome: the status, and the shape with its summary when
// the library wrote one (on success, and after a stop with an iterate).
template <class Shape>
struct RobustOutcome {
    cfit::Status status;
    bool hasResult = false;
    Shape shape;
    RobustSummary summary;
};

RobustOutcome<cfit::Line> robustLineFit(cfit::PointSpan points, const cfit::RobustOptions& options);
RobustOutcome<cfit::Circle> robustCircleFit(cfit::PointSpan points, const cfit::RobustOptions& options);
RobustOutcome<cfit::Ellipse> robustEllipseFit(cfit::PointSpan points, const cfit::RobustOptions& options);

// The classes the picture colours points by: inliers as the library counts
// them (weight 0.5 or more), down-weighted (above 0, below 0.5), rejected (0).
enum class WeightClass { inlier, downWeighted, rejected };
WeightClass weightClassOf(double weight);

// The JSON record's "robust" object and "weights" array, after the shape.
// The weights are written element by element from summary, which must
// outlive the report's writing.
void describeRobustJson(const RobustOptions& options, const RobustSummary& summary, Report& report);
// The text rows: loss, scale, inliers of n, iterations, converged.
void describeRobustText(const RobustOptions& options, const RobustSummary& summary,
                        std::vector<std::pair<std::string, std::string>>& rows);
// The points of the picture by class: inliers kept (with their residuals,
// from foot(p)), down-weighted and rejected marked, each class labelled
// with its count; the legend names the classes.
void drawRobustPoints(std::span<const cmath_vect> points, const RobustSummary& summary,
                      const std::function<cmath_vect(cmath_vect)>& foot, Figure& figure);
// Marks the strip's entries (one per point, in order) by class.
void markRobustStrip(const RobustSummary& summary, ResidualStrip& strip);
// A value to 5 significant digits, for titles and legends that must stay short.
std::string fewDigits(double value);
// "rmsError 0.0099, scale 0.0157, 840 of 1200 inliers": the title's part.
std::string robustTitle(const RobustOptions& options, const RobustSummary& summary, std::size_t points);

}  // namespace cfit_cli
