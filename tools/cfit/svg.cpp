// Lays a Figure out as an SVG document: the points, the fitted lines across
// the visible data, curves, marks and magnified residuals in the main plot,
// the residuals against the position along the shape in a strip below it,
// axes with ticks, a title and a legend.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "figure.hpp"

namespace cfit_cli {
namespace {

struct Rect {
    double left, top, right, bottom;
    double width() const { return right - left; }
    double height() const { return bottom - top; }
};

// Canvas layout, in pixels.
constexpr double kWidth = 1000;
constexpr double kHeight = 760;
constexpr double kPlotLeft = 90;
constexpr double kPlotRight = 720;
constexpr Rect kMainArea{kPlotLeft, 84, kPlotRight, 486};
constexpr Rect kStripArea{kPlotLeft, 560, kPlotRight, 700};
constexpr double kLegendLeft = 745;
constexpr double kLegendFontSize = 13;
// Text kept this far from the canvas's right edge.
constexpr double kCanvasMargin = 6;
constexpr double kTitleFontSize = 20;
constexpr double kSubtitleFontSize = 14;

// Share of the data extent left free around the points.
constexpr double kPadding = 0.06;
// Axes keep equal scales unless that would squash the data more than this.
constexpr double kMaxEqualAspectDistortion = 8.0;
// Residuals whose longest is shorter than this many pixels are magnified
// so that the longest is drawn about kResidualTargetPixels long.
constexpr double kVisibleResidualPixels = 8.0;
constexpr double kResidualTargetPixels = 26.0;
constexpr int kXTicks = 7;
constexpr int kYTicks = 6;
constexpr int kStripYTicks = 5;
constexpr std::size_t kMaxListedExcluded = 14;
// An excluded point farther than this many extents of the kept points from
// them is left out of the view (and listed as such): one outlier at 1e9
// would otherwise shrink every kept point into a single dot.
constexpr double kFarExcludedExtents = 4.0;

constexpr std::string_view kKeptColour = "#1f77b4";
constexpr std::string_view kExcludedColour = "#d62728";
constexpr std::string_view kLineColour = "#222222";
constexpr std::string_view kZoneColour = "#ff7f0e";
constexpr std::string_view kResidualColour = "#9467bd";
constexpr std::string_view kAxisColour = "#7f7f7f";
constexpr std::string_view kReferenceColour = "#17becf";
constexpr std::string_view kMarkColour = "#111111";
constexpr std::string_view kGridColour = "#e4e4e4";
constexpr std::string_view kDashes = " stroke-dasharray=\"8 5\"";
constexpr std::string_view kDashDots = " stroke-dasharray=\"10 4 2 4\"";
constexpr std::string_view kDots = " stroke-dasharray=\"2 4\" stroke-linecap=\"round\"";
// Colours of the extra point series, in turn.
constexpr std::string_view kSeriesColours[] = {"#8c564b", "#2ca02c", "#e377c2", "#bcbd22"};
// Curves are clipped to the view grown by this share on every side, so
// that a huge circle behind a short arc stays within sane coordinates.
constexpr double kCurveClipMargin = 0.25;

struct StrokeStyle {
    std::string_view colour;
    double width;
    std::string_view extra;
};

StrokeStyle styleOf(Stroke stroke) {
    switch (stroke) {
        case Stroke::fit: return {kLineColour, 1.6, {}};
        case Stroke::zoneEdge: return {kZoneColour, 1.4, kDashes};
        case Stroke::axis: return {kAxisColour, 1.0, kDashDots};
        case Stroke::reference: return {kReferenceColour, 1.6, kDots};
    }
    return {kLineColour, 1.6, {}};
}

std::string_view seriesColour(std::size_t i) {
    return kSeriesColours[i % (sizeof kSeriesColours / sizeof kSeriesColours[0])];
}

struct Box {
    double x0 = std::numeric_limits<double>::infinity();
    double y0 = std::numeric_limits<double>::infinity();
    double x1 = -std::numeric_limits<double>::infinity();
    double y1 = -std::numeric_limits<double>::infinity();

    void add(cmath_vect p) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    bool empty() const { return !(x0 <= x1); }
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
};

// Gives a vanishing extent a size, so one point or a straight row of
// points can still be shown.
Box withExtent(Box box) {
    const double size = std::max({box.width(), box.height(), std::abs(box.x0), std::abs(box.x1),
                                  std::abs(box.y0), std::abs(box.y1)});
    const double tiny = size * 1e-9;
    const double fallback = size > 0 ? size * 0.05 : 1.0;
    if (box.width() <= tiny) { box.x0 -= fallback; box.x1 += fallback; }
    if (box.height() <= tiny) { box.y0 -= fallback; box.y1 += fallback; }
    return box;
}

Box padded(Box box) {
    const double dx = box.width() * kPadding, dy = box.height() * kPadding;
    return Box{box.x0 - dx, box.y0 - dy, box.x1 + dx, box.y1 + dy};
}

// Maps data coordinates into a plot area (y grows upwards in the data).
struct Transform {
    Rect area;
    Box view;  // the visible data rectangle
    double sx = 1, sy = 1;

    double px(double x) const { return area.left + (x - view.x0) * sx; }
    double py(double y) const { return area.bottom - (y - view.y0) * sy; }
    bool equalScales() const { return std::abs(sx / sy - 1.0) < 1e-9; }
};

Transform stretchedToArea(const Rect& area, const Box& data) {
    const Box box = padded(withExtent(data));
    return Transform{area, box, area.width() / box.width(), area.height() / box.height()};
}

// Equal scales on both axes (the geometry undistorted) unless the data is
// so elongated that it would shrink to a sliver.
Transform fitToArea(const Rect& area, const Box& data) {
    Transform t = stretchedToArea(area, data);
    if (std::max(t.sx, t.sy) / std::min(t.sx, t.sy) > kMaxEqualAspectDistortion) return t;
    const double s = std::min(t.sx, t.sy);
    const double cx = (t.view.x0 + t.view.x1) / 2, cy = (t.view.y0 + t.view.y1) / 2;
    const double hw = area.width() / s / 2, hh = area.height() / s / 2;
    return Transform{area, Box{cx - hw, cy - hh, cx + hw, cy + hh}, s, s};
}

// 1, 2 or 5 times a power of ten, at most value.
double niceAtMost(double value) {
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (double m : {5.0, 2.0, 1.0})
        if (m * power <= value) return m * power;
    return power;
}

double niceStep(double span, int ticks) {
    const double raw = span / ticks;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * power >= raw) return m * power;
    return 10 * power;
}

// Residual magnification: 1 when the residuals are visible as they are.
double residualGain(const std::vector<Residual>& residuals, const Transform& t) {
    double longest = 0;
    for (const auto& r : residuals)
        longest = std::max(longest, std::hypot((r.point.x - r.foot.x) * t.sx, (r.point.y - r.foot.y) * t.sy));
    if (!(longest > 0) || longest >= kVisibleResidualPixels) return 1.0;
    return std::max(1.0, niceAtMost(kResidualTargetPixels / longest));
}

cmath_vect magnified(const Residual& r, double gain) {
    return {r.foot.x + gain * (r.point.x - r.foot.x), r.foot.y + gain * (r.point.y - r.foot.y)};
}

// The part of p + t*d for t in [lo, hi] inside box (Liang-Barsky
// clipping), if any.
std::optional<std::pair<cmath_vect, cmath_vect>> clipParametric(cmath_vect p, cmath_vect d, double lo, double hi,
                                                                const Box& box) {
    const auto clip = [&](double q, double origin, double low, double high) {
        if (q == 0) return origin >= low && origin <= high;
        double a = (low - origin) / q, b = (high - origin) / q;
        if (a > b) std::swap(a, b);
        lo = std::max(lo, a);
        hi = std::min(hi, b);
        return lo <= hi;
    };
    if (!clip(d.x, p.x, box.x0, box.x1) || !clip(d.y, p.y, box.y0, box.y1)) return std::nullopt;
    return std::pair{cmath_vect{p.x + lo * d.x, p.y + lo * d.y}, cmath_vect{p.x + hi * d.x, p.y + hi * d.y}};
}

// The part of an infinite line inside the view.
std::optional<std::pair<cmath_vect, cmath_vect>> clipToView(const cfit::Line& line, const Box& view) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    return clipParametric(line.pointNearestOrigin(), line.direction(), -kInf, kInf, view);
}

// The part of the segment a-b inside box, if any.
std::optional<std::pair<cmath_vect, cmath_vect>> clipSegment(cmath_vect a, cmath_vect b, const Box& box) {
    return clipParametric(a, cmath_vect{b.x - a.x, b.y - a.y}, 0.0, 1.0, box);
}

bool finite(cmath_vect p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Length of the well-formed UTF-8 sequence at the start of text that
// encodes a character XML allows, or 0.
std::size_t xmlCharLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r' ? 1 : 0;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    // U+FFFE and U+FFFF are not characters in XML.
    if (length == 3 && lead == 0xEF && byte(1) == 0xBF && byte(2) >= 0xBE) return 0;
    return length;
}

// Text as XML character data or attribute value: markup characters become
// references, control characters XML cannot hold are dropped, and bytes
// that are not UTF-8 (file contents need not be) become U+FFFD.
std::string escaped(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        const std::size_t length = xmlCharLength(text);
        if (length == 0) {
            if (static_cast<unsigned char>(text.front()) >= 0x20) out += "\xEF\xBF\xBD";
            text.remove_prefix(1);
            continue;
        }
        switch (text.front()) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return out;
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string s = text;
    if (s.front() == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

// A position in the picture. A coordinate that is not finite would make
// an attribute such as "-nan" that no viewer reads: the picture is refused.
std::string coordinate(double value) {
    if (!std::isfinite(value)) throw SvgError("a coordinate of the picture is not finite");
    return fixed(value, 2);
}

// A reported value (a coordinate, a factor): every digit it carries.
std::string shortNumber(double value) { return number(value); }

// A display factor, not a result: two significant digits say enough.
std::string stretchFactor(double ratio) {
    if (ratio >= 10) return fixed(ratio, 0);
    char text[32];
    std::snprintf(text, sizeof text, "%.2g", ratio);
    return text;
}

// Tick labels are in fixed notation for values below 10^15 that are at
// least 1 or whose step is at least 10^-6; else, in scientific notation.
constexpr int kSmallestFixedStepExponent = -6;
constexpr int kLargestFixedValueExponent = 15;

// A tick value, a multiple of step, with the digits down to the step's
// (all of them: 1250312.00001 at a step of 1e-5), no more.
std::string tickLabel(double value, double step) {
    const int stepExponent = static_cast<int>(std::floor(std::log10(step) + 1e-9));
    if (std::fabs(value) < step / 2) return "0";
    const int valueExponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
    if (valueExponent < kLargestFixedValueExponent && (stepExponent >= kSmallestFixedStepExponent || valueExponent >= 0))
        return fixed(value, std::max(0, -stepExponent));
    const int digits = std::max(1, valueExponent - stepExponent + 1);
    char text[64];
    std::snprintf(text, sizeof text, "%.*e", std::min(digits, 17) - 1, value);
    return text;
}

// Pictures of more points than this draw a sample of them (of each
// collection: points, residuals, strip entries): a picture of 10^6 points
// would hold millions of elements that viewers refuse to open.
constexpr std::size_t kMostDrawnPoints = 20000;
// A sample always holds this many of the longest residuals and of the
// largest and smallest strip deviations: the points a result rests on
// (the zone's or a circle's contact points, the worst outliers).
constexpr std::size_t kExtremesDrawn = 100;

// A fixed pseudo-random rank of each position (the mix of splitmix64): a
// sample is the same on every run and platform, and follows no pattern of
// the input's order.
std::uint64_t sampleRank(std::uint64_t i) {
    std::uint64_t z = i + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The positions of count items to draw, in order: all of them when there
// are at most budget, else the required ones and then those of lowest rank
// up to that many.
std::vector<std::size_t> sampled(std::size_t count, const std::vector<std::size_t>& required,
                                 std::size_t budget = kMostDrawnPoints) {
    std::vector<std::size_t> drawn;
    if (count <= budget) {
        drawn.resize(count);
        std::iota(drawn.begin(), drawn.end(), std::size_t{0});
        return drawn;
    }
    std::vector<bool> chosen(count, false);
    std::size_t taken = 0;
    for (std::size_t i : required)
        if (i < count && !chosen[i]) {
            chosen[i] = true;
            ++taken;
        }
    std::vector<std::size_t> rest;
    rest.reserve(count - taken);
    for (std::size_t i = 0; i < count; ++i)
        if (!chosen[i]) rest.push_back(i);
    const std::size_t more = std::min(rest.size(), budget > taken ? budget - taken : 0);
    std::nth_element(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(more), rest.end(),
                     [](std::size_t a, std::size_t b) { return sampleRank(a) < sampleRank(b); });
    for (std::size_t k = 0; k < more; ++k) chosen[rest[k]] = true;
    drawn.reserve(taken + more);
    for (std::size_t i = 0; i < count; ++i)
        if (chosen[i]) drawn.push_back(i);
    return drawn;
}

// Adds the positions of the (up to) k items of largest key to out; a key
// that is not a number counts as the smallest, ties go to the first.
template <class Key>
void addLargest(std::size_t count, Key key, std::vector<std::size_t>& out, std::size_t k = kExtremesDrawn) {
    if (count <= kMostDrawnPoints) return;  // everything is drawn anyway
    const auto value = [&](std::size_t i) {
        const double v = key(i);
        return std::isnan(v) ? -std::numeric_limits<double>::infinity() : v;
    };
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    k = std::min(k, count);
    std::nth_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(k), order.end(),
                     [&](std::size_t a, std::size_t b) {
                         const double va = value(a), vb = value(b);
                         return va > vb || (va == vb && a < b);
                     });
    out.insert(out.end(), order.begin(), order.begin() + static_cast<std::ptrdiff_t>(k));
}

// Adds the positions of the finite points of least and greatest x and y.
template <class At>
void addBoxExtremes(std::size_t count, At at, std::vector<std::size_t>& out) {
    if (count <= kMostDrawnPoints) return;
    addLargest(count, [&](std::size_t i) { return at(i).x; }, out, 1);
    addLargest(count, [&](std::size_t i) { return -at(i).x; }, out, 1);
    addLargest(count, [&](std::size_t i) { return at(i).y; }, out, 1);
    addLargest(count, [&](std::size_t i) { return -at(i).y; }, out, 1);
}

// Reference lines (a registration's target lines, one per row at worst)
// beyond this many are sampled too; the fitted lines are always drawn.
constexpr std::size_t kMostDrawnLines = 500;

// Series markers shrink when more than this many are drawn.
constexpr std::size_t kManyMarkers = 1000;

// About how wide text is at a font size: DejaVu Sans advances, in ems, of
// digits and letters, and of the narrow punctuation and spaces.
double textWidth(std::string_view text, double fontSize) {
    double ems = 0;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) == 0x80) continue;  // inside a UTF-8 sequence
        ems += std::string_view(" .,:;'!|").find(c) != std::string_view::npos ? 0.34
               : std::string_view("()-[]").find(c) != std::string_view::npos  ? 0.40
               : c >= 'A' && c <= 'Z'                                         ? 0.72
               : c == '#' || c == 'm' || c == 'w'                              ? 0.88
                                                                              : 0.64;
    }
    return ems * fontSize * 1.04;  // a little spare for the renderer's font
}

// The font size, at most fontSize, at which text fits room.
std::string sizeToFit(std::string_view text, double fontSize, double room) {
    const double width = textWidth(text, fontSize);
    return fixed(width <= room ? fontSize : fontSize * room / width, 1);
}

// A font-size attribute that shrinks text to fit room, or nothing when it
// fits at the size it inherits.
std::string fittingFontSize(std::string_view text, double fontSize, double room) {
    if (textWidth(text, fontSize) <= room) return {};
    return " font-size=\"" + sizeToFit(text, fontSize, room) + '"';
}

// A count with its thousands apart: "1 000 000".
std::string grouped(std::size_t count) {
    std::string digits = std::to_string(count);
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ' ');
    return digits;
}

class SvgWriter {
public:
    SvgWriter(const Figure& figure, std::ostream& out) : figure_(figure), out_(out) {}

    void render() {
        layOut();
        out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\"" << height()
             << "\" viewBox=\"0 0 " << kWidth << ' ' << height()
             << "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\">\n"
             << "<title>" << escaped(figure_.title) << "</title>\n"
             << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
             << "<defs>";
        if (figure_.residualArrows)
            out_ << "<marker id=\"arrow\" viewBox=\"0 0 10 10\" refX=\"9\" refY=\"5\" markerWidth=\"6\" "
                    "markerHeight=\"6\" orient=\"auto-start-reverse\"><path d=\"M0 0L10 5L0 10z\" fill=\""
                 << kResidualColour << "\"/></marker>";
        clipRect("main", kMainArea);
        if (hasStrip()) clipRect("strip", kStripArea);
        out_ << "</defs>\n";
        drawTitle();
        drawAxes(main_, kXTicks, kYTicks, figure_.xLabel, figure_.yLabel);
        out_ << "<g clip-path=\"url(#main)\">\n";
        drawLines();
        drawCurves();
        drawResiduals();
        drawSeries();
        drawKept();
        drawExcluded();
        drawMarks();
        out_ << "</g>\n";
        drawSampleNote(kMainArea,
                       {{pointsDrawn_, pointsInAll_},
                        {excludedDrawn_.size(), figure_.excluded.size()},
                        {linesDrawn_.size(), figure_.lines.size()}},
                       {"points", "excluded points", "lines"});
        if (hasStrip()) drawStrip();
        drawLegend();
        out_ << "</svg>\n";
    }

private:
    bool hasStrip() const { return !figure_.strip.entries.empty(); }
    double height() const { return hasStrip() ? kHeight : kStripArea.top; }

    // Whether p lies within kFarExcludedExtents extents of the box.
    static bool near(const Box& box, double px, double py) {
        if (box.empty()) return true;
        const Box sized = withExtent(box);
        const double reach = kFarExcludedExtents * std::max(sized.width(), sized.height());
        return px >= sized.x0 - reach && px <= sized.x1 + reach && py >= sized.y0 - reach && py <= sized.y1 + reach;
    }

    void layOut() {
        Box data;
        const auto add = [&data](cmath_vect p) {
            if (finite(p)) data.add(p);
        };
        for (auto p : figure_.kept) add(p);
        for (const auto& series : figure_.series)
            for (auto p : series.points) add(p);
        for (const auto& r : figure_.residuals) {
            add(r.foot);
            add(r.point);
        }
        const Box keptBox = data;
        for (const auto& e : figure_.excluded) {
            const bool inView = finite(e.point) && near(keptBox, e.point.x, e.point.y);
            excludedInView_.push_back(inView);
            if (inView) add(e.point);
        }
        if (figure_.marksInView)
            for (const auto& m : figure_.marks) add(m.at);
        if (data.empty()) data.add(cmath_vect{0, 0});
        chooseDrawn();
        main_ = fitToArea(kMainArea, data);
        gain_ = residualGain(figure_.residuals, main_);
        if (gain_ > 1) {
            for (const auto& r : figure_.residuals) add(magnified(r, gain_));
            main_ = fitToArea(kMainArea, data);
        }
        Box strip;
        for (const auto& e : figure_.strip.entries)
            if (!e.excluded) strip.add(cmath_vect{e.position, e.residual});
        const Box keptStrip = strip;
        for (const auto& e : figure_.strip.entries) {
            const bool inView = near(keptStrip, e.position, e.residual);
            stripInView_.push_back(inView);
            if (e.excluded && inView) strip.add(cmath_vect{e.position, e.residual});
        }
        for (double level : figure_.strip.levels) strip.add(cmath_vect{strip.x0, level});
        strip.add(cmath_vect{strip.x0, 0.0});  // the fitted shape itself
        if (hasStrip()) strip_ = stretchedToArea(kStripArea, strip);
    }

    // Which points of each collection are drawn. The residuals, the point
    // series of a registration and the strip's kept entries follow the kept
    // points one to one when their counts agree (each family lists them in
    // the input's order); they then share one sample, so that a drawn point
    // keeps its residual and its strip dot.
    void chooseDrawn() {
        const Figure& f = figure_;
        const std::size_t n = !f.kept.empty() ? f.kept.size() : !f.series.empty() ? f.series[0].points.size() : 0;
        std::vector<std::size_t> stripKept;  // the strip entry of each kept point, when they agree
        for (std::size_t i = 0; i < f.strip.entries.size(); ++i)
            if (!f.strip.entries[i].excluded) stripKept.push_back(i);
        const bool residualsFollow = f.residuals.size() == n;
        const bool stripFollows = stripKept.size() == n;

        const auto residualLength = [&](std::size_t i) {
            const Residual& r = f.residuals[i];
            return std::hypot(r.point.x - r.foot.x, r.point.y - r.foot.y);
        };
        const auto addStripExtremes = [&](std::size_t count, auto entryOf, std::vector<std::size_t>& out) {
            const auto entry = [&](std::size_t i) -> const ResidualStrip::Entry& { return f.strip.entries[entryOf(i)]; };
            addLargest(count, [&](std::size_t i) { return entry(i).residual; }, out);
            addLargest(count, [&](std::size_t i) { return -entry(i).residual; }, out);
            addLargest(count, [&](std::size_t i) { return entry(i).position; }, out, 1);
            addLargest(count, [&](std::size_t i) { return -entry(i).position; }, out, 1);
        };

        std::vector<std::size_t> required;
        if (!f.kept.empty()) addBoxExtremes(n, [&](std::size_t i) { return f.kept[i]; }, required);
        for (const PointSeries& series : f.series)
            if (series.points.size() == n)
                addBoxExtremes(n, [&](std::size_t i) { return series.points[i]; }, required);
        if (residualsFollow) addLargest(n, residualLength, required);
        if (stripFollows) addStripExtremes(n, [&](std::size_t i) { return stripKept[i]; }, required);
        const std::vector<std::size_t> common = sampled(n, required);
        pointsDrawn_ = common.size();
        pointsInAll_ = n;

        keptDrawn_ = f.kept.empty() ? std::vector<std::size_t>{} : common;
        if (residualsFollow) {
            residualsDrawn_ = common;
        } else {
            std::vector<std::size_t> longest;
            addLargest(f.residuals.size(), residualLength, longest);
            residualsDrawn_ = sampled(f.residuals.size(), longest);
        }
        for (const PointSeries& series : f.series) {
            if (series.points.size() == n) {
                seriesDrawn_.push_back(common);
                continue;
            }
            std::vector<std::size_t> extremes;
            addBoxExtremes(series.points.size(), [&](std::size_t i) { return series.points[i]; }, extremes);
            seriesDrawn_.push_back(sampled(series.points.size(), extremes));
        }
        std::vector<std::size_t> extremes;
        addBoxExtremes(f.excluded.size(), [&](std::size_t i) { return f.excluded[i].point; }, extremes);
        excludedDrawn_ = sampled(f.excluded.size(), extremes);

        const std::size_t entries = f.strip.entries.size();
        if (stripFollows) {
            // The sample's kept entries, and the excluded ones as the
            // excluded points are drawn: all unless there are very many.
            std::vector<std::size_t> excludedEntries;
            for (std::size_t i = 0; i < entries; ++i)
                if (f.strip.entries[i].excluded) excludedEntries.push_back(i);
            std::vector<std::size_t> excludedExtremes;
            addStripExtremes(excludedEntries.size(), [&](std::size_t i) { return excludedEntries[i]; },
                             excludedExtremes);
            for (std::size_t k : common) stripDrawn_.push_back(stripKept[k]);
            for (std::size_t k : sampled(excludedEntries.size(), excludedExtremes))
                stripDrawn_.push_back(excludedEntries[k]);
            std::sort(stripDrawn_.begin(), stripDrawn_.end());
        } else {
            std::vector<std::size_t> stripExtremes;
            addStripExtremes(entries, [](std::size_t i) { return i; }, stripExtremes);
            stripDrawn_ = sampled(entries, stripExtremes);
        }

        std::vector<std::size_t> fitted;
        for (std::size_t i = 0; i < f.lines.size(); ++i)
            if (f.lines[i].stroke != Stroke::reference) fitted.push_back(i);
        linesDrawn_ = sampled(f.lines.size(), fitted, std::max(kMostDrawnLines, fitted.size()));
    }

    // Says in the plot's corner that it shows a sample, when it does: of
    // each collection sampled, how many of how many are drawn.
    void drawSampleNote(const Rect& area, std::vector<std::pair<std::size_t, std::size_t>> counts,
                        std::vector<std::string_view> names) {
        std::string text;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            const auto [drawn, all] = counts[i];
            if (drawn >= all) continue;
            text += (text.empty() ? "" : ", ") + grouped(drawn) + " of " + grouped(all) + " " + std::string(names[i]);
        }
        if (text.empty()) return;
        text += " drawn";
        constexpr double kNoteFontSize = 12;
        out_ << "<rect x=\"" << area.left + 1 << "\" y=\"" << area.top + 1 << "\" width=\""
             << coordinate(textWidth(text, kNoteFontSize) + 12) << "\" height=\"18\" fill=\"white\" "
             << "fill-opacity=\"0.85\"/>\n<text x=\"" << area.left + 7 << "\" y=\"" << area.top + 14
             << "\" font-size=\"" << kNoteFontSize << "\" fill=\"#444\">" << escaped(text) << "</text>\n";
    }

    void clipRect(std::string_view id, const Rect& r) {
        out_ << "<clipPath id=\"" << id << "\"><rect x=\"" << r.left << "\" y=\"" << r.top << "\" width=\""
             << r.width() << "\" height=\"" << r.height() << "\"/></clipPath>";
    }

    // The subtitle's values carry all their digits: a subtitle too wide
    // for the room breaks into two lines at the last ", " or "; " that
    // leaves the first line within it (or the first one).
    std::vector<std::string> subtitleLines(double room) const {
        const std::string& text = figure_.subtitle;
        if (textWidth(text, kSubtitleFontSize) <= room) return {text};
        std::size_t cut = std::string::npos;
        for (std::size_t at = text.find_first_of(",;"); at != std::string::npos; at = text.find_first_of(",;", at + 1)) {
            if (at + 1 >= text.size() || text[at + 1] != ' ') continue;
            if (cut != std::string::npos && textWidth(std::string_view(text).substr(0, at + 1), kSubtitleFontSize) > room)
                break;
            cut = at;
        }
        if (cut == std::string::npos) return {text};
        return {text.substr(0, cut + 1), text.substr(cut + 2)};
    }

    void drawTitle() {
        const double room = kWidth - kPlotLeft - kCanvasMargin;
        constexpr double kBoldWidening = 1.08;  // bold glyphs are a little wider
        out_ << "<text x=\"" << kPlotLeft << "\" y=\"34\" font-size=\""
             << sizeToFit(figure_.title, kTitleFontSize, room / kBoldWidening) << "\" font-weight=\"bold\">"
             << escaped(figure_.title) << "</text>\n";
        const std::vector<std::string> lines = subtitleLines(room);
        double y = lines.size() == 1 ? 60 : 55;
        for (const std::string& line : lines) {
            out_ << "<text x=\"" << kPlotLeft << "\" y=\"" << y << "\" font-size=\""
                 << sizeToFit(line, kSubtitleFontSize, room) << "\" fill=\"#444\">" << escaped(line) << "</text>\n";
            y += 17;
        }
    }

    void drawAxes(const Transform& t, int xTicks, int yTicks, std::string_view xLabel, std::string_view yLabel) {
        const Box& v = t.view;
        const Rect& a = t.area;
        const double xStep = niceStep(v.width(), xTicks), yStep = niceStep(v.height(), yTicks);
        out_ << "<g font-size=\"12\" fill=\"#333\">\n";
        for (double k = std::ceil(v.x0 / xStep); k * xStep <= v.x1; ++k) {
            const std::string px = coordinate(t.px(k * xStep));
            out_ << "<line x1=\"" << px << "\" y1=\"" << a.top << "\" x2=\"" << px << "\" y2=\"" << a.bottom
                 << "\" stroke=\"" << kGridColour << "\"/>\n"
                 << "<line x1=\"" << px << "\" y1=\"" << a.bottom << "\" x2=\"" << px << "\" y2=\"" << a.bottom + 5
                 << "\" stroke=\"#333\"/>\n"
                 << "<text x=\"" << px << "\" y=\"" << a.bottom + 19 << "\" text-anchor=\"middle\">"
                 << tickLabel(k * xStep, xStep) << "</text>\n";
        }
        for (double k = std::ceil(v.y0 / yStep); k * yStep <= v.y1; ++k) {
            const double py = t.py(k * yStep);
            out_ << "<line x1=\"" << a.left << "\" y1=\"" << coordinate(py) << "\" x2=\"" << a.right << "\" y2=\""
                 << coordinate(py) << "\" stroke=\"" << kGridColour << "\"/>\n"
                 << "<line x1=\"" << a.left - 5 << "\" y1=\"" << coordinate(py) << "\" x2=\"" << a.left
                 << "\" y2=\"" << coordinate(py) << "\" stroke=\"#333\"/>\n"
                 << "<text x=\"" << a.left - 8 << "\" y=\"" << coordinate(py + 4) << "\" text-anchor=\"end\">"
                 << tickLabel(k * yStep, yStep) << "</text>\n";
        }
        out_ << "</g>\n"
             << "<rect x=\"" << a.left << "\" y=\"" << a.top << "\" width=\"" << a.width() << "\" height=\""
             << a.height() << "\" fill=\"none\" stroke=\"#333\"/>\n"
             << "<text x=\"" << (a.left + a.right) / 2 << "\" y=\"" << a.bottom + 38
             << "\" font-size=\"13\" text-anchor=\"middle\">" << escaped(xLabel) << "</text>\n"
             << "<text transform=\"translate(" << a.left - 64 << ' ' << (a.top + a.bottom) / 2
             << ") rotate(-90)\" font-size=\"13\" text-anchor=\"middle\">" << escaped(yLabel) << "</text>\n";
    }

    void segment(const Transform& t, cmath_vect a, cmath_vect b, std::string_view colour, double width,
                 std::string_view extra = {}) {
        out_ << "<line x1=\"" << coordinate(t.px(a.x)) << "\" y1=\"" << coordinate(t.py(a.y)) << "\" x2=\""
             << coordinate(t.px(b.x)) << "\" y2=\"" << coordinate(t.py(b.y)) << "\" stroke=\"" << colour
             << "\" stroke-width=\"" << width << '"' << extra << "/>\n";
    }

    void drawLines() {
        for (std::size_t i : linesDrawn_) {
            const FigureLine& l = figure_.lines[i];
            const auto ends = clipToView(l.line, main_.view);
            if (!ends) continue;
            const StrokeStyle style = styleOf(l.stroke);
            segment(main_, ends->first, ends->second, style.colour, style.width, style.extra);
        }
    }

    // Each curve as one path of the runs of its segments inside the grown
    // view; a run breaks where the curve leaves it or a point is not finite.
    void drawCurves() {
        const Box& v = main_.view;
        const double mx = v.width() * kCurveClipMargin, my = v.height() * kCurveClipMargin;
        const Box grown{v.x0 - mx, v.y0 - my, v.x1 + mx, v.y1 + my};
        for (const auto& curve : figure_.curves) {
            const std::size_t n = curve.points.size();
            if (n < 2) continue;
            std::string path;
            bool inRun = false;
            cmath_vect pen{0, 0};  // where the current run ends
            const std::size_t segments = curve.closed ? n : n - 1;
            for (std::size_t i = 0; i < segments; ++i) {
                const cmath_vect a = curve.points[i], b = curve.points[(i + 1) % n];
                const auto part = finite(a) && finite(b) ? clipSegment(a, b, grown) : std::nullopt;
                if (!part) {
                    inRun = false;
                    continue;
                }
                const bool continues = inRun && pen.x == part->first.x && pen.y == part->first.y;
                if (!continues)
                    path += 'M' + coordinate(main_.px(part->first.x)) + ' ' + coordinate(main_.py(part->first.y));
                path += 'L' + coordinate(main_.px(part->second.x)) + ' ' + coordinate(main_.py(part->second.y));
                pen = part->second;
                inRun = true;
            }
            if (path.empty()) continue;
            const StrokeStyle style = styleOf(curve.stroke);
            out_ << "<path d=\"" << path << "\" fill=\"none\" stroke=\"" << style.colour << "\" stroke-width=\""
                 << style.width << "\" stroke-linejoin=\"round\"" << style.extra << "/>\n";
        }
    }

    void drawResiduals() {
        out_ << "<g>\n";
        const std::string_view arrow = figure_.residualArrows ? " marker-end=\"url(#arrow)\"" : "";
        for (std::size_t i : residualsDrawn_) {
            const Residual& r = figure_.residuals[i];
            if (!finite(r.foot) || !finite(r.point)) continue;
            segment(main_, r.foot, magnified(r, gain_), kResidualColour, 1.0, arrow);
        }
        out_ << "</g>\n";
    }

    void seriesMarker(SeriesStyle style, double x, double y, double size) {
        switch (style) {
            case SeriesStyle::hollow:
                out_ << "<circle cx=\"" << coordinate(x) << "\" cy=\"" << coordinate(y) << "\" r=\"" << size
                     << "\"/>\n";
                break;
            case SeriesStyle::square:
                out_ << "<rect x=\"" << coordinate(x - size) << "\" y=\"" << coordinate(y - size) << "\" width=\""
                     << 2 * size << "\" height=\"" << 2 * size << "\"/>\n";
                break;
            case SeriesStyle::triangle:
                out_ << "<path d=\"M" << coordinate(x) << ' ' << coordinate(y - 1.2 * size) << 'L'
                     << coordinate(x + size) << ' ' << coordinate(y + 0.8 * size) << 'L' << coordinate(x - size) << ' '
                     << coordinate(y + 0.8 * size) << "z\"/>\n";
                break;
        }
    }

    void drawSeries() {
        for (std::size_t i = 0; i < figure_.series.size(); ++i) {
            const PointSeries& series = figure_.series[i];
            out_ << "<g fill=\"none\" stroke=\"" << seriesColour(i) << "\" stroke-width=\"1.5\">\n";
            const double size = seriesDrawn_[i].size() > kManyMarkers ? 2.5 : 4.5;
            for (std::size_t k : seriesDrawn_[i])
                if (const cmath_vect p = series.points[k]; finite(p))
                    seriesMarker(series.style, main_.px(p.x), main_.py(p.y), size);
            out_ << "</g>\n";
        }
    }

    void markGlyph(MarkShape shape, double x, double y, double size) {
        switch (shape) {
            case MarkShape::plus:
                out_ << "<path d=\"M" << coordinate(x - size) << ' ' << coordinate(y) << 'L' << coordinate(x + size)
                     << ' ' << coordinate(y) << 'M' << coordinate(x) << ' ' << coordinate(y - size) << 'L'
                     << coordinate(x) << ' ' << coordinate(y + size) << "\"/>\n";
                break;
            case MarkShape::diamond:
                out_ << "<path d=\"M" << coordinate(x) << ' ' << coordinate(y - size) << 'L' << coordinate(x + size)
                     << ' ' << coordinate(y) << 'L' << coordinate(x) << ' ' << coordinate(y + size) << 'L'
                     << coordinate(x - size) << ' ' << coordinate(y) << "z\"/>\n";
                break;
            case MarkShape::ring:
                out_ << "<circle cx=\"" << coordinate(x) << "\" cy=\"" << coordinate(y) << "\" r=\"" << size * 0.7
                     << "\"/>\n";
                break;
        }
    }

    void drawMarks() {
        for (const auto& m : figure_.marks) {
            if (!finite(m.at)) continue;
            const double x = main_.px(m.at.x), y = main_.py(m.at.y);
            out_ << "<g stroke=\"" << kMarkColour << "\" stroke-width=\"2\" fill=\"none\">";
            markGlyph(m.shape, x, y, 7);
            out_ << "</g>\n";
            if (!m.label.empty())
                out_ << "<text x=\"" << coordinate(x + 10) << "\" y=\"" << coordinate(y - 8)
                     << "\" font-size=\"12\" fill=\"" << kMarkColour << "\">" << escaped(m.label) << "</text>\n";
        }
    }

    double pointRadius() const { return figure_.kept.size() > 1000 ? 1.4 : 2.6; }

    void dot(double x, double y, double r) {
        out_ << "<circle cx=\"" << coordinate(x) << "\" cy=\"" << coordinate(y) << "\" r=\"" << r << "\"/>\n";
    }

    void cross(double x, double y, double size) {
        out_ << "<path d=\"M" << coordinate(x - size) << ' ' << coordinate(y - size) << 'L' << coordinate(x + size)
             << ' ' << coordinate(y + size) << 'M' << coordinate(x - size) << ' ' << coordinate(y + size) << 'L'
             << coordinate(x + size) << ' ' << coordinate(y - size) << "\"/>\n";
    }

    void drawKept() {
        out_ << "<g fill=\"" << kKeptColour << "\">\n";
        for (std::size_t i : keptDrawn_) dot(main_.px(figure_.kept[i].x), main_.py(figure_.kept[i].y), pointRadius());
        out_ << "</g>\n";
    }

    void drawExcluded() {
        out_ << "<g stroke=\"" << kExcludedColour << "\" stroke-width=\"2\" fill=\"none\">\n";
        for (std::size_t i : excludedDrawn_) {
            const auto& e = figure_.excluded[i];
            if (excludedInView_[i]) cross(main_.px(e.point.x), main_.py(e.point.y), 5);
        }
        out_ << "</g>\n";
    }

    void drawStrip() {
        const ResidualStrip& s = figure_.strip;
        out_ << "<text x=\"" << kPlotLeft << "\" y=\"" << kStripArea.top - 10 << "\" font-size=\"13\" fill=\"#444\">"
             << escaped(s.title) << "</text>\n";
        drawAxes(strip_, kXTicks, kStripYTicks, s.positionLabel, s.residualLabel);
        out_ << "<g clip-path=\"url(#strip)\">\n";
        const Box& v = strip_.view;
        segment(strip_, {v.x0, 0.0}, {v.x1, 0.0}, kLineColour, 1.2);
        for (double level : s.levels) segment(strip_, {v.x0, level}, {v.x1, level}, kZoneColour, 1.2, kDashes);
        out_ << "<g fill=\"" << kKeptColour << "\">\n";
        for (std::size_t i : stripDrawn_)
            if (const auto& e = s.entries[i]; !e.excluded) dot(strip_.px(e.position), strip_.py(e.residual), 1.8);
        out_ << "</g>\n<g stroke=\"" << kExcludedColour << "\" stroke-width=\"2\" fill=\"none\">\n";
        for (std::size_t i : stripDrawn_) {
            const auto& e = s.entries[i];
            if (e.excluded && stripInView_[i]) cross(strip_.px(e.position), strip_.py(e.residual), 4);
        }
        out_ << "</g>\n</g>\n";
        drawSampleNote(kStripArea, {{stripDrawn_.size(), s.entries.size()}}, {"points"});
    }

    // A mark's legend entry: its label and where it is, on one row when that
    // fits, else the place under the label on one row or, too long for one
    // row, on two (its values keep their digits). The height it takes below
    // its first row.
    double legendMark(double y, const FigureMark& m) {
        if (!finite(m.at)) {
            legendText(y, m.label);
            return 0;
        }
        const std::string x = shortNumber(m.at.x), yText = shortNumber(m.at.y);
        const std::string oneRow = m.label + " (" + x + ", " + yText + ")";
        const double room = kWidth - kLegendLeft - 34 - kCanvasMargin;
        if (textWidth(oneRow, kLegendFontSize) <= room) {
            legendText(y, oneRow);
            return 0;
        }
        legendText(y, m.label);
        constexpr double kPlaceRow = 16;
        constexpr double kPlaceFontSize = 12;
        constexpr double kSmallestPlaceFontSize = 10.5;
        const std::string place = "(" + x + ", " + yText + ")";
        const std::vector<std::string> rows = textWidth(place, kPlaceFontSize) * kSmallestPlaceFontSize / kPlaceFontSize <= room
                                                  ? std::vector<std::string>{place}
                                                  : std::vector<std::string>{"x " + x, "y " + yText};
        double below = 0;
        for (const std::string& row : rows) {
            below += kPlaceRow;
            out_ << "<text x=\"" << kLegendLeft + 34 << "\" y=\"" << y + 4 + below << "\" font-size=\""
                 << sizeToFit(row, kPlaceFontSize, room) << "\" fill=\"#555\">" << escaped(row) << "</text>\n";
        }
        return below;
    }

    // A legend entry's text from its row on; too wide for the column, it
    // breaks after a ", " or before a " (" onto further rows (a label that
    // reports values keeps their digits). The height taken below the row.
    double legendText(double y, const std::string& text, std::string_view extra = {}) {
        constexpr double kFurtherRow = 16;
        const double room = kWidth - kLegendLeft - 34 - kCanvasMargin;
        double below = 0;
        std::string_view rest = text;
        while (!rest.empty()) {
            std::size_t cut = rest.size();
            if (textWidth(rest, kLegendFontSize) > room) {
                std::size_t best = std::string_view::npos;
                for (std::size_t at = 1; at < rest.size(); ++at) {
                    const bool breakable = (rest[at] == ' ' && rest[at - 1] == ',') ||
                                           (rest[at] == ' ' && at + 1 < rest.size() && rest[at + 1] == '(');
                    if (!breakable) continue;
                    if (best != std::string_view::npos && textWidth(rest.substr(0, at), kLegendFontSize) > room) break;
                    best = at;
                }
                if (best != std::string_view::npos) cut = best;
            }
            const std::string_view row = rest.substr(0, cut);
            out_ << "<text x=\"" << kLegendLeft + 34 << "\" y=\"" << y + 4 + below << "\"" << extra
                 << fittingFontSize(row, kLegendFontSize, room) << '>' << escaped(row) << "</text>\n";
            rest.remove_prefix(cut < rest.size() ? cut + 1 : cut);
            if (!rest.empty()) below += kFurtherRow;
        }
        return below;
    }

    void drawLegend() {
        const double x = kLegendLeft;
        double y = kMainArea.top + 10;
        constexpr double kRow = 22;
        out_ << "<g font-size=\"13\" fill=\"#222\">\n";
        // A figure of point series alone (a registration) has no kept points.
        if (!figure_.kept.empty() || figure_.series.empty()) {
            out_ << "<circle cx=\"" << x + 12 << "\" cy=\"" << y << "\" r=\"3\" fill=\"" << kKeptColour << "\"/>\n";
            legendText(y, figure_.keptLabel + " (" + std::to_string(figure_.kept.size()) + ")");
            y += kRow;
        }
        if (!figure_.excluded.empty()) {
            out_ << "<g stroke=\"" << kExcludedColour << "\" stroke-width=\"2\">";
            cross(x + 12, y, 5);
            out_ << "</g>\n";
            legendText(y, "excluded points (" + std::to_string(figure_.excluded.size()) + ")");
            y += kRow;
        }
        const auto sample = [&](std::string_view colour, double width, std::string_view extra,
                                const std::string& label) {
            out_ << "<line x1=\"" << x << "\" y1=\"" << y << "\" x2=\"" << x + 24 << "\" y2=\"" << y
                 << "\" stroke=\"" << colour << "\" stroke-width=\"" << width << '"' << extra << "/>\n";
            y += legendText(y, label) + kRow;
        };
        for (std::size_t i = 0; i < figure_.series.size(); ++i) {
            out_ << "<g fill=\"none\" stroke=\"" << seriesColour(i) << "\" stroke-width=\"1.5\">";
            seriesMarker(figure_.series[i].style, x + 12, y, 4.5);
            out_ << "</g>\n";
            legendText(y, figure_.series[i].label + " (" + std::to_string(figure_.series[i].points.size()) + ")");
            y += kRow;
        }
        const auto has = [&](Stroke s) {
            return std::any_of(figure_.lines.begin(), figure_.lines.end(),
                               [s](const FigureLine& l) { return l.stroke == s; }) ||
                   std::any_of(figure_.curves.begin(), figure_.curves.end(),
                               [s](const FigureCurve& c) { return c.stroke == s; });
        };
        const std::pair<Stroke, const std::string*> strokes[] = {{Stroke::fit, &figure_.fitLabel},
                                                                {Stroke::zoneEdge, &figure_.zoneEdgeLabel},
                                                                {Stroke::axis, &figure_.axisLabel},
                                                                {Stroke::reference, &figure_.referenceLabel}};
        for (const auto& [stroke, label] : strokes) {
            if (!has(stroke)) continue;
            const StrokeStyle style = styleOf(stroke);
            sample(style.colour, style.width, style.extra, *label);
        }
        for (const auto& m : figure_.marks) {
            if (m.label.empty()) continue;
            out_ << "<g stroke=\"" << kMarkColour << "\" stroke-width=\"2\" fill=\"none\">";
            markGlyph(m.shape, x + 12, y, 6);
            out_ << "</g>\n";
            y += legendMark(y, m) + kRow;
        }
        if (!figure_.residuals.empty())
            sample(kResidualColour, 1.0, figure_.residualArrows ? " marker-end=\"url(#arrow)\"" : "",
                   gain_ > 1 ? figure_.residualLabel + ", drawn \u00d7" + shortNumber(gain_) : figure_.residualLabel);
        if (!main_.equalScales()) {
            const double ratio = main_.sy / main_.sx;
            legendText(y, (ratio > 1 ? figure_.yLabel + " axis stretched \u00d7" + stretchFactor(ratio)
                                     : figure_.xLabel + " axis stretched \u00d7" + stretchFactor(1 / ratio)),
                       " fill=\"#666\"");
            y += kRow;
        }
        if (!figure_.excluded.empty()) listExcluded(y + 10);
        out_ << "</g>\n";
    }

    void listExcluded(double y) {
        constexpr double kRow = 18;
        std::vector<std::pair<ExcludedPoint, bool>> byIndex;
        for (std::size_t i = 0; i < figure_.excluded.size(); ++i)
            byIndex.emplace_back(figure_.excluded[i], excludedInView_[i]);
        std::sort(byIndex.begin(), byIndex.end(),
                  [](const auto& a, const auto& b) { return a.first.index < b.first.index; });
        out_ << "<text x=\"" << kLegendLeft << "\" y=\"" << y << "\" font-weight=\"bold\">excluded (index: x, y)</text>\n";
        y += kRow;
        const std::size_t listed = std::min(byIndex.size(), kMaxListedExcluded);
        for (std::size_t i = 0; i < listed; ++i) {
            const auto& [e, inView] = byIndex[i];
            std::string entry = "#";
            entry += std::to_string(e.index);
            entry += ": ";
            entry += shortNumber(e.point.x);
            entry += ", ";
            entry += shortNumber(e.point.y);
            if (!inView) entry += " (far out, not drawn)";
            out_ << "<text x=\"" << kLegendLeft + 8 << "\" y=\"" << y << "\" fill=\"" << kExcludedColour << '"'
                 << fittingFontSize(entry, kLegendFontSize, kWidth - kLegendLeft - 8 - kCanvasMargin) << '>'
                 << escaped(entry) << "</text>\n";
            y += kRow;
        }
        if (byIndex.size() > listed)
            out_ << "<text x=\"" << kLegendLeft + 8 << "\" y=\"" << y << "\" fill=\"#666\">and "
                 << byIndex.size() - listed << " more</text>\n";
    }

    const Figure& figure_;
    std::vector<bool> excludedInView_;  // per excluded point
    std::vector<bool> stripInView_;     // per strip entry
    // The positions drawn of each collection (all of them, or a sample).
    std::vector<std::size_t> keptDrawn_;
    std::vector<std::size_t> residualsDrawn_;
    std::vector<std::vector<std::size_t>> seriesDrawn_;  // per point series
    std::vector<std::size_t> excludedDrawn_;
    std::vector<std::size_t> stripDrawn_;
    std::vector<std::size_t> linesDrawn_;
    std::size_t pointsDrawn_ = 0;  // of the kept points (or the first series)
    std::size_t pointsInAll_ = 0;
    Transform main_;
    Transform strip_;
    double gain_ = 1;
    std::ostream& out_;
};

}  // namespace

void renderSvg(const Figure& figure, std::ostream& out) { SvgWriter(figure, out).render(); }

std::string renderSvg(const Figure& figure) {
    std::ostringstream out;
    renderSvg(figure, out);
    return out.str();
}

}  // namespace cfit_cli
