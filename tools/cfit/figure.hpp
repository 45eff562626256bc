// What a family draws for --svg, in data coordinates; svg.cpp lays it out.
// A family fills a Figure with what it fitted (infinite lines, curves given
// as point lists, marked points), the points it used and excluded, their
// residuals and a strip of residuals against a position along the shape.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "cfit.hpp"

namespace cfit_cli {

// A value as reports and pictures write it: the shortest text that reads
// back as the same double (std::to_chars), so no digit it carries is lost.
inline std::string number(double value) {
    char text[32];  // the longest shortest form, "-2.2250738585072014e-308", fits
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end.ptr);
}

// How a fitted line or curve is drawn; each stroke has one legend entry.
enum class Stroke {
    fit,        // the fitted shape: solid, dark
    zoneEdge,   // edges of a zone or tolerance band: dashed, orange
    axis,       // axes and construction lines of a shape: thin, dash-dotted, grey
    reference,  // a second shape to compare with (a true or nominal shape): dotted, green
};

struct FigureLine {
    cfit::Line line;  // infinite; drawn across the visible data
    Stroke stroke = Stroke::fit;
};

// A curve as a polyline through points in data coordinates (a sampled
// circle, ellipse or parabola, a finite segment); closed joins the last
// point to the first. Parts outside the plot are clipped.
struct FigureCurve {
    std::vector<cmath_vect> points;
    bool closed = false;
    Stroke stroke = Stroke::fit;
};

// A single marked location: a centre, a vertex, a focus. The label is
// written beside it; marks also get a legend entry each.
enum class MarkShape { plus, diamond, ring };

struct FigureMark {
    cmath_vect at;
    std::string label;
    MarkShape shape = MarkShape::plus;
};

// The residual of a point: from its foot on the fitted shape (or the mapped
// point of a registration) to it. Drawn magnified when they are too short
// to see; the factor is written in the legend.
struct Residual {
    cmath_vect foot;
    cmath_vect point;
};

struct ExcludedPoint {
    int index;  // position in the input
    cmath_vect point;
};

// A further set of points with its own legend entry, beside the kept and
// excluded points. The style names the points' part in a registration and
// fixes their marker and colour, the same in every picture.
enum class SeriesStyle {
    hollow,    // the points the transform moves (sources)
    square,    // the points they should land on (targets)
    triangle,  // the sources as the transform maps them
};

struct PointSeries {
    std::string label;
    std::vector<cmath_vect> points;
    SeriesStyle style = SeriesStyle::hollow;
    // Each point labelled with its index (the input row) when there are
    // few enough to read: what ties a point to its entry in the strip.
    bool numbered = false;
};

// A thin line joining two points that belong together (a source and its
// target); all links share one legend entry.
struct Link {
    cmath_vect from;
    cmath_vect to;
};

// A profile about a circle drawn as a roundness plot: when its deviations
// from the circle are too small to see, every point, residual tip and curve
// is moved radially so that its deviation is magnified (the factor is in the
// legend); the circle itself and the marks stay where they are.
struct RadialProfile {
    cmath_vect center;
    double radius;
};

// Residuals against the position along the fitted shape, drawn in a strip
// under the main plot; kept and excluded points alike.
struct ResidualStrip {
    struct Entry {
        double position;
        double residual;
        bool excluded;
    };
    std::string title;
    std::string positionLabel = "position";
    std::string residualLabel = "residual";
    std::vector<Entry> entries;
    std::vector<double> levels;  // dashed reference levels (zone edges)
    // Empty, or one flag per entry: the entries a robust fit down-weighted
    // (drawn as rings, scaled and sampled as the excluded ones).
    std::vector<bool> downWeighted;
    // Legend entries of the strip's zero line and of its dashed levels.
    std::string zeroLabel = "fitted shape";
    std::string levelsLabel = "zone edges";
    // Legend entry of the excluded (and down-weighted) entries drawn at the
    // strip's edge.
    std::string beyondLabel = "excluded beyond the scale, drawn at its edge";
    // The position axis grows leftwards, so that the strip runs the way
    // the shape runs in the plot above it.
    bool reversed = false;
};

struct Figure {
    std::string title;
    std::string subtitle;
    std::string xLabel = "x";
    std::string yLabel = "y";
    std::vector<cmath_vect> kept;
    std::string keptLabel = "kept points";
    std::vector<ExcludedPoint> excluded;
    std::string excludedLabel = "excluded points";
    // The legend lists the excluded points by index unless this is cleared
    // (a robust fit's hundreds of rejected points).
    bool listExcluded = true;
    // Points a robust fit down-weighted: drawn as rings, kept in view and
    // sampled as the excluded points are.
    std::vector<ExcludedPoint> downWeighted;
    std::string downWeightedLabel = "down-weighted points";
    std::vector<PointSeries> series;
    std::vector<Link> links;
    std::string linkLabel = "pairs";
    std::vector<FigureLine> lines;
    std::vector<FigureCurve> curves;
    std::vector<FigureMark> marks;
    // Legend text of each stroke used by a line or curve.
    std::string fitLabel = "fitted line";
    std::string zoneEdgeLabel = "zone edges";
    std::string axisLabel = "axes";
    std::string referenceLabel = "reference";
    std::vector<Residual> residuals;
    std::string residualLabel = "residuals";
    bool residualArrows = false;  // draw residuals as arrows from foot to point
    ResidualStrip strip;          // drawn when it has entries
    // The view holds the points, point series and residuals; curves, lines
    // and marks are clipped to it unless this is set, when the marks are
    // brought into view too (a centre far outside a short arc stays out).
    bool marksInView = false;
    std::optional<RadialProfile> profile;
};

// Points on a circle, counter-clockwise from angle 0, for a closed curve.
inline std::vector<cmath_vect> circlePoints(cmath_vect center, double radius, int count = 720) {
    std::vector<cmath_vect> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double t = 2.0 * 3.14159265358979323846 * i / count;
        out.push_back({center.x + radius * std::cos(t), center.y + radius * std::sin(t)});
    }
    return out;
}

// Points on an ellipse with semi-axes a (along angle) and b, for a closed
// curve.
inline std::vector<cmath_vect> ellipsePoints(cmath_vect center, double a, double b, double angle,
                                             int count = 720) {
    std::vector<cmath_vect> out;
    out.reserve(static_cast<std::size_t>(count));
    const double c = std::cos(angle), s = std::sin(angle);
    for (int i = 0; i < count; ++i) {
        const double t = 2.0 * 3.14159265358979323846 * i / count;
        const double u = a * std::cos(t), v = b * std::sin(t);
        out.push_back({center.x + c * u - s * v, center.y + s * u + c * v});
    }
    return out;
}

// Reverses the strip when its positions fall as the points' x grows (an
// arc over the top of its circle, whose angle grows leftwards), so that the
// strip reads in the plot's direction; points[i] is the point of entry i.
// Positions that do not follow x (a full circle) leave the strip as it is.
inline void alignStripWithPlot(ResidualStrip& strip, std::span<const cmath_vect> points) {
    constexpr double kClearlyAgainst = -0.5;  // correlation of position with x
    const std::size_t n = std::min(points.size(), strip.entries.size());
    if (n < 2) return;
    double mx = 0, mp = 0;
    for (std::size_t i = 0; i < n; ++i) {
        mx += points[i].x;
        mp += strip.entries[i].position;
    }
    mx /= static_cast<double>(n);
    mp /= static_cast<double>(n);
    double sxp = 0, sxx = 0, spp = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double dx = points[i].x - mx, dp = strip.entries[i].position - mp;
        sxp += dx * dp;
        sxx += dx * dx;
        spp += dp * dp;
    }
    strip.reversed = sxx > 0 && spp > 0 && sxp / std::sqrt(sxx * spp) < kClearlyAgainst;
}

// The picture cannot be drawn: a coordinate that is not finite.
class SvgError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A complete, standalone SVG document, written to out; throws SvgError
// rather than write a coordinate that is not finite.
void renderSvg(const Figure& figure, std::ostream& out);
std::string renderSvg(const Figure& figure);

}  // namespace cfit_cli
