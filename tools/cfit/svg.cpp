// Lays a Figure out as an SVG document: the points, the fitted lines across
// the visible data, curves, marks and magnified residuals in the main plot,
// the residuals against the position along the shape in a strip below it,
// axes with ticks, a title and a legend.
#include <algorithm>
#include <cctype>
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

// A rectangle in pixels, with y growing downwards as in SVG, so top is the smaller number.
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
// Share of the strip's residual extent left free above and below it, so
// that a dashed level at the largest residual stays clear of the frame.
constexpr double kStripPadding = 0.14;
// Excluded residuals more than this many times the kept residuals' extent
// beyond them are drawn at the strip's edge, this many pixels inside it.
constexpr double kStripExcludedReach = 1.0;
constexpr double kStripEdgeInset = 6.0;
// A radial profile too fine to see is magnified so that its deviations
// span about this many pixels, but never more than this share of the
// radius (the profile must not reach the centre); excluded points beyond
// kProfileExcludedReach times the kept points' reach are drawn at it.
constexpr double kProfileBandPixels = 90.0;
constexpr double kProfileRadiusShare = 0.5;
constexpr double kProfileExcludedReach = 1.5;
// Links drawn at most (every k-th of more).
constexpr std::size_t kMaxLinks = 120;
// Points of a series are labelled with their index up to this many.
constexpr std::size_t kMaxNumberedPoints = 30;
// Tick values that would need this many steps' worth of digits are written
// from a round origin; what is left is written in a power of ten when it
// is this large or this small.
constexpr double kTickOriginRatio = 1e4;
constexpr double kLargeTickValue = 1e5;
constexpr double kSmallTickValue = 1e-3;
// An excluded point farther than this many extents of the kept points from
// them is left out of the view (and listed as such): one outlier at 1e9
// would otherwise shrink every kept point into a single dot.
constexpr double kFarExcludedExtents = 4.0;

constexpr std::string_view kKeptColour = "#1f77b4";
constexpr std::string_view kExcludedColour = "#d62728";
constexpr std::string_view kDownWeightedColour = "#ff7f0e";
constexpr std::string_view kLineColour = "#222222";
constexpr std::string_view kZoneColour = "#ff7f0e";
constexpr std::string_view kResidualColour = "#9467bd";
constexpr std::string_view kAxisColour = "#7f7f7f";
constexpr std::string_view kReferenceColour = "#17becf";
constexpr std::string_view kMarkColour = "#111111";
constexpr std::string_view kGridColour = "#e4e4e4";
constexpr std::string_view kLinkColour = "#b0b0b0";
constexpr std::string_view kNoteColour = "#666";
constexpr std::string_view kDashes = " stroke-dasharray=\"8 5\"";
constexpr std::string_view kDashDots = " stroke-dasharray=\"10 4 2 4\"";
constexpr std::string_view kDots = " stroke-dasharray=\"2 4\" stroke-linecap=\"round\"";
// Colours of the point series by their part: sources brown, targets in the
// colour of target lines (the reference stroke), mapped points green.
constexpr std::string_view kSourceColour = "#8c564b";
constexpr std::string_view kTargetColour = "#17becf";
constexpr std::string_view kMappedColour = "#2ca02c";
// Curves are clipped to the view grown by this share on every side, so
// that a huge circle behind a short arc stays within sane coordinates.
constexpr double kCurveClipMargin = 0.25;

// extra is attribute text written straight after a closing quote, so it has to be empty or begin
// with a space, as the dash constants do.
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
    // Reached only by a value that is none of the enumerators; it then looks like a fitted line.
    return {kLineColour, 1.6, {}};
}

std::string_view seriesColour(SeriesStyle style) {
    switch (style) {
        case SeriesStyle::hollow: return kSourceColour;
        case SeriesStyle::square: return kTargetColour;
        case SeriesStyle::triangle: return kMappedColour;
    }
    return kSourceColour;
}

// Bounding box in data coordinates. It starts inside out, so the first point added sets all four
// sides, and a box without points is recognised by x0 > x1.
struct Box {
    double x0 = std::numeric_limits<double>::infinity();
    double y0 = std::numeric_limits<double>::infinity();
    double x1 = -std::numeric_limits<double>::infinity();
    double y1 = -std::numeric_limits<double>::infinity();

    // The running bound comes first in each min and max, so a NaN coordinate compares false and
    // leaves it as it was. An infinity would get through, which is why layOut filters its points.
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
    // The size takes in the coordinates themselves and not just the extent, so "vanishing" is
    // relative to where the data lies: at x = 1e6 a width below 1e-3 counts as none.
    const double size = std::max({box.width(), box.height(), std::abs(box.x0), std::abs(box.x1),
                                  std::abs(box.y0), std::abs(box.y1)});
    const double tiny = size * 1e-9;
    // A single point at (3, 4) has size 4 and grows by 0.2 each way, to 2.8..3.2 by 3.8..4.2. At
    // the origin the size is 0, and the fixed 1.0 gives -1..1.
    const double fallback = size > 0 ? size * 0.05 : 1.0;
    if (box.width() <= tiny) { box.x0 -= fallback; box.x1 += fallback; }
    if (box.height() <= tiny) { box.y0 -= fallback; box.y1 += fallback; }
    return box;
}

// The share is added on both sides, so a width of 10 becomes 11.2.
Box padded(Box box) {
    const double dx = box.width() * kPadding, dy = box.height() * kPadding;
    return Box{box.x0 - dx, box.y0 - dy, box.x1 + dx, box.y1 + dy};
}

// Maps data coordinates into a plot area (y grows upwards in the data).
struct Transform {
    Rect area;
    Box view;  // the visible data rectangle
    double sx = 1, sy = 1;
    bool flipX = false;  // x grows leftwards

    double px(double x) const { return flipX ? area.right - (x - view.x0) * sx : area.left + (x - view.x0) * sx; }
    double py(double y) const { return area.bottom - (y - view.y0) * sy; }
    bool equalScales() const { return std::abs(sx / sy - 1.0) < 1e-9; }
    bool contains(cmath_vect p) const { return p.x >= view.x0 && p.x <= view.x1 && p.y >= view.y0 && p.y <= view.y1; }
};

// Scales each axis on its own so that the padded data fills the area. withExtent has to come
// first: without it a single point would have zero width and height, and the scales would divide
// by zero.
Transform stretchedToArea(const Rect& area, const Box& data) {
    const Box box = padded(withExtent(data));
    return Transform{area, box, area.width() / box.width(), area.height() / box.height()};
}

// The strip: stretched to its area, its residuals kept clear of the frame.
Transform stripToArea(const Rect& area, const Box& data) {
    const Box sized = withExtent(data);
    const double dx = sized.width() * kPadding, dy = sized.height() * kStripPadding;
    const Box box{sized.x0 - dx, sized.y0 - dy, sized.x1 + dx, sized.y1 + dy};
    return Transform{area, box, area.width() / box.width(), area.height() / box.height()};
}

// Equal scales on both axes (the geometry undistorted) unless the data is
// so elongated that it would shrink to a sliver.
Transform fitToArea(const Rect& area, const Box& data) {
    // Traced for data 10 by 10 in the main area of 630 by 402 pixels: padding gives 11.2 by 11.2,
    // so sx = 56.25 and sy = 35.89. Their ratio of 1.57 is below the limit, so both scales become
    // 35.89, and the view keeps its height and widens to about 17.55 around the same centre.
    Transform t = stretchedToArea(area, data);
    if (std::max(t.sx, t.sy) / std::min(t.sx, t.sy) > kMaxEqualAspectDistortion) return t;
    // Taking the smaller scale means the view can only grow, so no padded data falls outside it.
    const double s = std::min(t.sx, t.sy);
    const double cx = (t.view.x0 + t.view.x1) / 2, cy = (t.view.y0 + t.view.y1) / 2;
    const double hw = area.width() / s / 2, hh = area.height() / s / 2;
    return Transform{area, Box{cx - hw, cy - hh, cx + hw, cy + hh}, s, s};
}

// 1, 2 or 5 times a power of ten, at most value.
double niceAtMost(double value) {
    // Needs a positive value, for the logarithm. For 13 the power is 10; 50 and 20 are too large,
    // so the answer is 10. The final return covers a logarithm rounded so that even the power
    // exceeds value.
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (double m : {5.0, 2.0, 1.0})
        if (m * power <= value) return m * power;
    return power;
}

// Rounds span / ticks up to 1, 2, 5 or 10 times a power of ten, so the span holds at most `ticks`
// steps. A span of 17.55 with 7 ticks gives 2.51 and hence a step of 5. The span must be positive,
// which withExtent sees to for the views used here.
double niceStep(double span, int ticks) {
    const double raw = span / ticks;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * power >= raw) return m * power;
    return 10 * power;
}

// A nice step that puts at least three ticks in [lo, hi]: a view just
// short of three steps would otherwise get two.
double tickStep(double lo, double hi, int ticks) {
    constexpr double kFewestTicks = 3;
    const double step = niceStep(hi - lo, ticks);
    const auto count = [&](double s) { return std::floor(hi / s) - std::ceil(lo / s) + 1; };
    return count(step) < kFewestTicks ? step / 2 : step;
}

// Residual magnification: 1 when the residuals are visible as they are.
double residualGain(const std::vector<Residual>& residuals, const Transform& t) {
    // Lengths are measured in pixels, with each axis at its own scale, since what counts is how
    // long a residual looks. If the longest is 2 pixels, 26 / 2 = 13 rounds down to a gain of 10
    // and it is drawn 20 pixels long.
    double longest = 0;
    for (const auto& r : residuals)
        longest = std::max(longest, std::hypot((r.point.x - r.foot.x) * t.sx, (r.point.y - r.foot.y) * t.sy));
    // The first test covers an empty list and residuals that are all zero, where the division
    // below would have nothing to scale.
    if (!(longest > 0) || longest >= kVisibleResidualPixels) return 1.0;
    return std::max(1.0, niceAtMost(kResidualTargetPixels / longest));
}

// The foot stays on the shape and the other end moves away from it, so with a gain above 1 the
// drawn end lies beyond the actual point.
cmath_vect magnified(const Residual& r, double gain) {
    return {r.foot.x + gain * (r.point.x - r.foot.x), r.foot.y + gain * (r.point.y - r.foot.y)};
}

// Non-finite points are kept out of the main view's bounds and out of the path data, where printf
// would write "nan" or "inf".
bool finite(cmath_vect p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Magnification of a radial profile: 1 when its kept points' deviations
// from the circle already span a visible band.
double profileGain(const Figure& figure) {
    const RadialProfile& c = *figure.profile;
    double least = 0, largest = 0;  // the circle itself is at 0
    Box box;
    for (auto p : figure.kept) {
        if (!finite(p)) continue;
        const double deviation = std::hypot(p.x - c.center.x, p.y - c.center.y) - c.radius;
        least = std::min(least, deviation);
        largest = std::max(largest, deviation);
        box.add(p);
    }
    if (box.empty() || !(c.radius > 0) || !std::isfinite(c.radius)) return 1.0;
    const Transform t = fitToArea(kMainArea, box);
    const double pixels = (largest - least) * std::min(t.sx, t.sy);
    if (!(pixels > 0) || pixels >= kVisibleResidualPixels) return 1.0;
    const double reach = std::max(-least, largest);
    return std::max(1.0, niceAtMost(std::min(kProfileBandPixels / pixels, kProfileRadiusShare * c.radius / reach)));
}

// The point moved along its ray from the profile's centre so that its
// deviation from the circle is gain times larger, at most limit.
cmath_vect radiallyMagnified(cmath_vect p, const RadialProfile& c, double gain, double limit, bool& limited) {
    const double dx = p.x - c.center.x, dy = p.y - c.center.y;
    const double distance = std::hypot(dx, dy);
    if (!finite(p) || !(distance > 0)) return p;
    double deviation = gain * (distance - c.radius);
    if (std::abs(deviation) > limit) {
        deviation = std::copysign(limit, deviation);
        limited = true;
    }
    const double k = (c.radius + deviation) / distance;
    return {c.center.x + dx * k, c.center.y + dy * k};
}

// What a radial profile's picture draws: the figure with every point,
// residual tip and curve magnified radially by gain.
struct MagnifiedProfile {
    Figure figure;
    bool excludedLimited = false;  // an excluded point was drawn at the limit
};

MagnifiedProfile magnifiedProfile(const Figure& source, double gain) {
    const RadialProfile& c = *source.profile;
    double reach = 0;
    for (auto p : source.kept)
        if (finite(p)) reach = std::max(reach, std::abs(std::hypot(p.x - c.center.x, p.y - c.center.y) - c.radius));
    const double limit = std::min(kProfileExcludedReach * gain * reach, (1 - kProfileRadiusShare / 2) * c.radius);
    MagnifiedProfile out{source};
    Figure& f = out.figure;
    bool unused = false;
    const auto move = [&](cmath_vect& p) { p = radiallyMagnified(p, c, gain, HUGE_VAL, unused); };
    for (auto& p : f.kept) move(p);
    for (auto& r : f.residuals) {
        move(r.foot);
        move(r.point);
    }
    for (auto& curve : f.curves)
        for (auto& p : curve.points) move(p);
    for (auto& series : f.series)
        for (auto& p : series.points) move(p);
    for (auto& link : f.links) {
        move(link.from);
        move(link.to);
    }
    for (auto& e : f.excluded) e.point = radiallyMagnified(e.point, c, gain, limit, out.excludedLimited);
    for (auto& e : f.downWeighted) e.point = radiallyMagnified(e.point, c, gain, limit, out.excludedLimited);
    return out;
}

// The part of p + t*d for t in [lo, hi] inside box (Liang-Barsky
// clipping), if any.
std::optional<std::pair<cmath_vect, cmath_vect>> clipParametric(cmath_vect p, cmath_vect d, double lo, double hi,
                                                                const Box& box) {
    // Narrows the shared interval [lo, hi] to the part where one coordinate lies between low and
    // high, and tells whether anything is left. With p = (0, 0), d = (1, 1) and a box of 2..6 by
    // 1..4, x leaves [2, 6] and y then leaves [2, 4], so the result runs from (2, 2) to (4, 4).
    const auto clip = [&](double q, double origin, double low, double high) {
        // No motion along this axis: the interval stays as it is, and the coordinate is either
        // inside throughout or outside throughout. It also avoids dividing by zero.
        if (q == 0) return origin >= low && origin <= high;
        double a = (low - origin) / q, b = (high - origin) / q;
        // With a negative q the high side is met first.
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
    // The infinite interval becomes finite as soon as one axis clips it, which needs a direction
    // with at least one nonzero component.
    constexpr double kInf = std::numeric_limits<double>::infinity();
    return clipParametric(line.pointNearestOrigin(), line.direction(), -kInf, kInf, view);
}

// The part of the segment a-b inside box, if any.
std::optional<std::pair<cmath_vect, cmath_vect>> clipSegment(cmath_vect a, cmath_vect b, const Box& box) {
    // The parameter is 0 at a and 1 at b. If the two coincide, d is zero and both axes only test
    // whether the point is inside.
    return clipParametric(a, cmath_vect{b.x - a.x, b.y - a.y}, 0.0, 1.0, box);
}

// Length of the well-formed UTF-8 sequence at the start of text that
// encodes a character XML allows, or 0.
std::size_t xmlCharLength(std::string_view text) {
    // Plain char may be signed, and then bytes from 0x80 up would compare as negative numbers.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Reads the first byte unchecked, so text must not be empty; escaped calls this only while
    // some text is left.
    const unsigned char lead = byte(0);
    if (lead < 0x80) return lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r' ? 1 : 0;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    // Leads 0xC0 and 0xC1 are left out because they could only encode ASCII in two bytes, an
    // overlong form that UTF-8 forbids.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // A smaller second byte would be an overlong form of a character that fits in two bytes.
        // The 0x90 for lead 0xF0 does the same for three bytes, and the 0x8F for 0xF4 stops at
        // U+10FFFF.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // A continuation byte without a lead, or a byte that cannot start any sequence.
        return 0;
    }
    // The size test comes first so that a sequence cut off at the end of the text is rejected
    // before its missing bytes are read.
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
    // Each pass removes at least one byte, so the loop ends on any input.
    std::string out;
    while (!text.empty()) {
        const std::size_t length = xmlCharLength(text);
        if (length == 0) {
            // Only the one bad byte is consumed, and reading resumes at the next, so a valid
            // character after it survives. The bytes E2 82 at the end of a text, a three-byte
            // character cut short, give two U+FFFD; a 0x01 gives nothing.
            if (static_cast<unsigned char>(text.front()) >= 0x20) out += "\xEF\xBF\xBD";
            text.remove_prefix(1);
            continue;
        }
        // Looking at the first byte is enough, since the lead of a multi-byte character is never
        // equal to an ASCII markup character.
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
    // Removes the sign of a value that rounds to zero: -0.004 with two decimals prints as "-0.00"
    // and becomes "0.00". Any other digit in the text keeps the minus.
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

// The font size, at most fontSize, at which text fits room (rounded down,
// so that the rounding never makes it overrun).
std::string sizeToFit(std::string_view text, double fontSize, double room) {
    const double width = textWidth(text, fontSize);
    return fixed(width <= room ? fontSize : std::floor(fontSize * room / width * 10) / 10, 1);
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

// 10 to the exponent, written as "×10⁶".
std::string powerOfTen(int exponent) {
    static constexpr std::string_view kSuperscripts[] = {"\u2070", "\u00b9", "\u00b2", "\u00b3", "\u2074",
                                                         "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
    std::string digits = std::to_string(std::abs(exponent)), out = "\u00d710";
    if (exponent < 0) out += "\u207b";
    for (char d : digits) out += kSuperscripts[d - '0'];
    return out;
}

// How an axis writes its tick values: as they are, or, where they would
// run to many digits, as their difference from a round origin and in a
// power of ten; the axis title says which.
struct AxisNumbering {
    double origin = 0;
    int originDecimals = 0;
    int exponent = 0;
    double step = 1;

    std::string label(double value) const {
        const double unit = std::pow(10.0, exponent);
        return tickLabel((value - origin) / unit, digitStep(step / unit));
    }

    // The step whose power of ten gives the decimals: a step of 2.5 times
    // its power needs one digit more.
    static double digitStep(double s) {
        const double power = std::pow(10.0, std::floor(std::log10(s) + 1e-9));
        const double multiple = s / power;
        return std::abs(multiple - std::round(multiple)) < 1e-6 ? s : s / 10;
    }

    std::string title(std::string_view name) const {
        std::string out(name);
        if (origin != 0) out += (origin > 0 ? " \u2212 " : " + ") + fixed(std::abs(origin), originDecimals);
        if (exponent != 0) out += " (" + powerOfTen(exponent) + ")";
        return out;
    }
};

AxisNumbering axisNumbering(double lo, double hi, double step) {
    AxisNumbering n;
    n.step = step;
    if (std::max(std::abs(lo), std::abs(hi)) / step >= kTickOriginRatio) {
        const double power = std::ceil(std::log10(hi - lo));
        const double unit = std::pow(10.0, power);
        n.origin = std::round((lo + hi) / 2 / unit) * unit;
        n.originDecimals = std::clamp(static_cast<int>(-power), 0, 12);
    }
    const double reach = std::max(std::abs(lo - n.origin), std::abs(hi - n.origin));
    if (reach >= kLargeTickValue || (reach > 0 && reach < kSmallTickValue))
        n.exponent = static_cast<int>(std::floor(std::log10(reach)));
    return n;
}

// 2nd, 3rd, 11th, 52nd.
std::string ordinal(std::size_t n) {
    const std::size_t tens = n % 100, units = n % 10;
    const char* suffix = tens >= 11 && tens <= 13 ? "th" : units == 1 ? "st" : units == 2 ? "nd" : units == 3 ? "rd" : "th";
    return std::to_string(n) + suffix;
}

// The words of text, a count in groups of thousands ("1 000 000") one word.
std::vector<std::string> wordsOf(const std::string& text) {
    const auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        const bool group = word.size() == 3 && std::all_of(word.begin(), word.end(), isDigit);
        if (group && !words.empty() && isDigit(words.back().back()))
            words.back() += ' ' + word;
        else
            words.push_back(word);
    }
    return words;
}

std::string joined(std::vector<std::string>::const_iterator first, std::vector<std::string>::const_iterator last) {
    std::string out;
    for (auto it = first; it != last; ++it) out += (out.empty() ? "" : " ") + *it;
    return out;
}

// Text cut at spaces into rows no wider than room at fontSize (a word
// wider than that keeps a row to itself, and shrinks where it is drawn).
// A row ends after a comma or semicolon rather than at its last space
// when that leaves it at least half full: a value's parts stay together.
std::vector<std::string> wrapped(const std::string& text, double fontSize, double room) {
    const std::vector<std::string> words = wordsOf(text);
    std::vector<std::string> rows, row;
    for (const std::string& word : words) {
        while (!row.empty() && textWidth(joined(row.begin(), row.end()) + ' ' + word, fontSize) > room) {
            std::size_t cut = row.size();
            for (std::size_t k = row.size(); k > 0; --k) {
                const char last = row[k - 1].back();
                if (last != ',' && last != ';') continue;
                if (textWidth(joined(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(k)), fontSize) >= room / 2)
                    cut = k;
                break;
            }
            rows.push_back(joined(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(cut)));
            row.erase(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(cut));
        }
        row.push_back(word);
    }
    if (!row.empty() || rows.empty()) rows.push_back(joined(row.begin(), row.end()));
    return rows;
}

class SvgWriter {
public:
    SvgWriter(const Figure& figure, std::ostream& out) : figure_(figure), source_(figure), out_(out) {}

    // A radial profile's picture: shown is source magnified by profileGain.
    SvgWriter(const MagnifiedProfile& shown, const Figure& source, double profileGain, std::ostream& out)
        : figure_(shown.figure),
          source_(source),
          profileGain_(profileGain),
          excludedLimited_(shown.excludedLimited),
          out_(out) {}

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
        out_ << "<g clip-path=\"url(#main)\" class=\"plot\">\n";
        // Thousands of excluded points (a robust fit of a contaminated edge)
        // would cover the kept ones and the fitted shape: they go beneath,
        // faded, and the shape over the points.
        const bool crowded = crowdedByExcluded();
        if (crowded) {
            drawExcluded();
        } else {
            drawLines();
            drawCurves();
        }
        drawResiduals();
        drawSeries();
        drawLinks();  // over the series: a dense set would hide them
        drawKept();
        drawDownWeighted();
        if (crowded) {
            drawLines();
            drawCurves();
        } else {
            drawExcluded();
        }
        drawMarks();
        drawNumbers();
        out_ << "</g>\n";
        if (hasStrip()) drawStrip();
        drawLegend();
        if (hasStrip()) drawStripLegend();
        out_ << "</svg>\n";
    }

private:
    bool hasStrip() const { return !figure_.strip.entries.empty(); }

    // Strip entries a robust fit down-weighted: drawn as rings.
    bool downWeightedInStrip(std::size_t i) const {
        const std::vector<bool>& flags = figure_.strip.downWeighted;
        return i < flags.size() && flags[i];
    }
    // Entries outside the kept ones: excluded or down-weighted. They neither
    // set the strip's scale nor share the kept points' sample.
    bool apartInStrip(std::size_t i) const { return figure_.strip.entries[i].excluded || downWeightedInStrip(i); }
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
        for (const auto& e : figure_.downWeighted) {
            const bool inView = finite(e.point) && near(keptBox, e.point.x, e.point.y);
            downWeightedInView_.push_back(inView);
            if (inView) add(e.point);
        }
        if (figure_.marksInView)
            for (const auto& m : figure_.marks) add(m.at);
        // A magnified profile's circles lie about its points: all in view.
        if (profileGain_ > 1)
            for (const auto& curve : figure_.curves)
                for (auto p : curve.points) add(p);
        if (data.empty()) data.add(cmath_vect{0, 0});
        chooseDrawn();
        main_ = fitToArea(kMainArea, data);
        gain_ = residualGain(figure_.residuals, main_);
        if (gain_ > 1) {
            for (const auto& r : figure_.residuals) add(magnified(r, gain_));
            main_ = fitToArea(kMainArea, data);
        }
        Box strip;
        for (std::size_t i = 0; i < figure_.strip.entries.size(); ++i)
            if (const auto& e = figure_.strip.entries[i]; !apartInStrip(i)) strip.add(cmath_vect{e.position, e.residual});
        const Box keptStrip = strip;
        const auto addLevels = [&] {
            for (double level : figure_.strip.levels) strip.add(cmath_vect{strip.x0, level});
            strip.add(cmath_vect{strip.x0, 0.0});  // the fitted shape itself
        };
        if (!strip.empty()) addLevels();
        // Excluded residuals far beyond the kept ones and the zone would
        // squash those into a line: the strip keeps their scale and draws
        // the excluded beyond it at its edge.
        const Box scale = strip.empty() ? strip : withExtent(strip);
        const double reach = kStripExcludedReach * scale.height();
        for (std::size_t i = 0; i < figure_.strip.entries.size(); ++i) {
            const auto& e = figure_.strip.entries[i];
            const bool inView = near(keptStrip, e.position, e.residual);
            stripInView_.push_back(inView);
            if (!apartInStrip(i) || !inView) continue;
            if (scale.empty() || (e.residual >= scale.y0 - reach && e.residual <= scale.y1 + reach)) {
                strip.add(cmath_vect{e.position, e.residual});
            } else {
                strip.add(cmath_vect{e.position, std::clamp(e.residual, scale.y0, scale.y1)});
                stripBeyond_ = true;
            }
        }
        addLevels();
        if (hasStrip()) {
            strip_ = stripToArea(kStripArea, strip);
            strip_.flipX = figure_.strip.reversed;
        }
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
            if (!apartInStrip(i)) stripKept.push_back(i);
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
        std::vector<std::size_t> downWeightedExtremes;
        addBoxExtremes(f.downWeighted.size(), [&](std::size_t i) { return f.downWeighted[i].point; },
                       downWeightedExtremes);
        downWeightedDrawn_ = sampled(f.downWeighted.size(), downWeightedExtremes);

        const std::size_t entries = f.strip.entries.size();
        if (stripFollows) {
            // The sample's kept entries, and the excluded ones as the
            // excluded points are drawn: all unless there are very many.
            std::vector<std::size_t> excludedEntries;
            for (std::size_t i = 0; i < entries; ++i)
                if (apartInStrip(i)) excludedEntries.push_back(i);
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

    // What a sample leaves out, for a legend's notes: of each collection
    // sampled, how many of how many are drawn; empty when all are.
    static std::string sampleNote(const std::vector<std::pair<std::size_t, std::size_t>>& counts,
                                  const std::vector<std::string_view>& names) {
        std::string text;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            const auto [drawn, all] = counts[i];
            if (drawn >= all) continue;
            text += (text.empty() ? "" : ", ") + grouped(drawn) + " of " + grouped(all) + " " + std::string(names[i]);
        }
        return text.empty() ? text : text + " drawn";
    }

    void clipRect(std::string_view id, const Rect& r) {
        out_ << "<clipPath id=\"" << id << "\"><rect x=\"" << r.left << "\" y=\"" << r.top << "\" width=\""
             << r.width() << "\" height=\"" << r.height() << "\"/></clipPath>";
    }

    // Rows of text as one text element, each further row a tspan rowStep
    // below (each but the last keeps its space, so that the text reads
    // whole when extracted). A row too wide for room at fontSize shrinks;
    // the element states its size when asked to or when its first row
    // shrinks, and else inherits fontSize.
    void textRows(double x, double y, const std::vector<std::string>& rows, double fontSize, double room,
                  double rowStep, std::string_view extra, bool statesSize = false) {
        const std::string size = sizeToFit(rows[0], fontSize, room);
        out_ << "<text x=\"" << x << "\" y=\"" << y << '"';
        if (statesSize || size != fixed(fontSize, 1)) out_ << " font-size=\"" << size << '"';
        out_ << extra << '>';
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::string row = escaped(rows[i]) + (i + 1 < rows.size() ? " " : "");
            if (i == 0) {
                out_ << row;
                continue;
            }
            const std::string rowSize = sizeToFit(rows[i], fontSize, room);
            out_ << "<tspan x=\"" << x << "\" dy=\"" << rowStep << '"';
            if (rowSize != size) out_ << " font-size=\"" << rowSize << '"';
            out_ << '>' << row << "</tspan>";
        }
        out_ << "</text>\n";
    }

    void drawTitle() {
        const double room = kWidth - kPlotLeft - kCanvasMargin;
        constexpr double kBoldWidening = 1.08;  // bold glyphs are a little wider
        out_ << "<text x=\"" << kPlotLeft << "\" y=\"34\" font-size=\""
             << sizeToFit(figure_.title, kTitleFontSize, room / kBoldWidening) << "\" font-weight=\"bold\">"
             << escaped(figure_.title) << "</text>\n";
        // The subtitle's values carry all their digits: it wraps onto a
        // second row, and shrinks only where two rows are not enough.
        constexpr std::size_t kMostSubtitleRows = 2;
        constexpr double kSmallestSubtitleFontSize = 10;
        double size = kSubtitleFontSize;
        std::vector<std::string> rows = wrapped(figure_.subtitle, size, room);
        while (rows.size() > kMostSubtitleRows && size > kSmallestSubtitleFontSize) {
            size -= 0.5;
            rows = wrapped(figure_.subtitle, size, room);
        }
        if (rows.size() > kMostSubtitleRows) rows = {figure_.subtitle};  // one row, shrunk to fit
        textRows(kPlotLeft, rows.size() == 1 ? 60 : 55, rows, size, room, 17, " fill=\"#444\"", true);
    }

    void drawAxes(const Transform& t, int xTicks, int yTicks, std::string_view xLabel, std::string_view yLabel) {
        const Box& v = t.view;
        const Rect& a = t.area;
        const double xStep = tickStep(v.x0, v.x1, xTicks), yStep = tickStep(v.y0, v.y1, yTicks);
        const AxisNumbering xNumbers = axisNumbering(v.x0, v.x1, xStep), yNumbers = axisNumbering(v.y0, v.y1, yStep);
        out_ << "<g font-size=\"12\" fill=\"#333\" class=\"ticks\">\n";
        for (double k = std::ceil(v.x0 / xStep); k * xStep <= v.x1; ++k) {
            const std::string px = coordinate(t.px(k * xStep));
            out_ << "<line x1=\"" << px << "\" y1=\"" << a.top << "\" x2=\"" << px << "\" y2=\"" << a.bottom
                 << "\" stroke=\"" << kGridColour << "\"/>\n"
                 << "<line x1=\"" << px << "\" y1=\"" << a.bottom << "\" x2=\"" << px << "\" y2=\"" << a.bottom + 5
                 << "\" stroke=\"#333\"/>\n"
                 << "<text x=\"" << px << "\" y=\"" << a.bottom + 19 << "\" text-anchor=\"middle\" class=\"x\">"
                 << xNumbers.label(k * xStep) << "</text>\n";
        }
        for (double k = std::ceil(v.y0 / yStep); k * yStep <= v.y1; ++k) {
            const double py = t.py(k * yStep);
            out_ << "<line x1=\"" << a.left << "\" y1=\"" << coordinate(py) << "\" x2=\"" << a.right << "\" y2=\""
                 << coordinate(py) << "\" stroke=\"" << kGridColour << "\"/>\n"
                 << "<line x1=\"" << a.left - 5 << "\" y1=\"" << coordinate(py) << "\" x2=\"" << a.left
                 << "\" y2=\"" << coordinate(py) << "\" stroke=\"#333\"/>\n"
                 << "<text x=\"" << a.left - 8 << "\" y=\"" << coordinate(py + 4)
                 << "\" text-anchor=\"end\" class=\"y\">" << yNumbers.label(k * yStep) << "</text>\n";
        }
        out_ << "</g>\n"
             << "<rect x=\"" << a.left << "\" y=\"" << a.top << "\" width=\"" << a.width() << "\" height=\""
             << a.height() << "\" fill=\"none\" stroke=\"#333\"/>\n"
             << "<text x=\"" << (a.left + a.right) / 2 << "\" y=\"" << a.bottom + 38
             << "\" font-size=\"13\" text-anchor=\"middle\" class=\"x-title\">" << escaped(xNumbers.title(xLabel))
             << "</text>\n"
             << "<text transform=\"translate(" << a.left - 64 << ' ' << (a.top + a.bottom) / 2
             << ") rotate(-90)\" font-size=\"13\" text-anchor=\"middle\" class=\"y-title\">"
             << escaped(yNumbers.title(yLabel)) << "</text>\n";
    }

    // Takes its ends in data coordinates and converts them here; callers must not pass pixels.
    // extra follows the closing quote directly, as described at StrokeStyle.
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
        // The margin puts the cut ends outside the plot area, where the clip path hides them.
        // Cutting at the view itself would leave line ends showing at the frame.
        const double mx = v.width() * kCurveClipMargin, my = v.height() * kCurveClipMargin;
        const Box grown{v.x0 - mx, v.y0 - my, v.x1 + mx, v.y1 + my};
        for (const auto& curve : figure_.curves) {
            const std::size_t n = curve.points.size();
            if (n < 2) continue;
            std::string path;
            bool inRun = false;
            cmath_vect pen{0, 0};  // where the current run ends
            // A closed curve has one segment more, from the last point back to the first; the
            // modulo below supplies its end.
            const std::size_t segments = curve.closed ? n : n - 1;
            for (std::size_t i = 0; i < segments; ++i) {
                const cmath_vect a = curve.points[i], b = curve.points[(i + 1) % n];
                const auto part = finite(a) && finite(b) ? clipSegment(a, b, grown) : std::nullopt;
                if (!part) {
                    inRun = false;
                    continue;
                }
                // Where a curve left the grown view and comes back, the entry point differs from
                // the pen. A new subpath then starts there, instead of a straight stroke joining
                // exit and entry.
                const bool continues = inRun && pen.x == part->first.x && pen.y == part->first.y;
                // Leaving out the M within a run keeps its segments in one subpath, so the round
                // line joins apply between them.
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
        // A dense magnified profile's residuals fill the band between its
        // circle and its points: light, so that the points and circles read
        // over them.
        constexpr std::size_t kDenseProfile = 100;
        const bool light = profileGain_ > 1 && residualsDrawn_.size() > kDenseProfile;
        const std::string style = std::string(figure_.residualArrows ? " marker-end=\"url(#arrow)\"" : "") +
                                  (light ? " stroke-opacity=\"0.4\"" : "");
        for (std::size_t i : residualsDrawn_) {
            const Residual& r = figure_.residuals[i];
            if (!finite(r.foot) || !finite(r.point)) continue;
            segment(main_, r.foot, magnified(r, gain_), kResidualColour, 1.0, style);
        }
        out_ << "</g>\n";
    }

    // Takes pixels, and inherits stroke and fill from the enclosing group, so the plot and the
    // legend can share it. size is half the marker's width.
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
                // 1.2 above and 0.8 below the point make the triangle as tall as the square, 2 *
                // size.
                out_ << "<path d=\"M" << coordinate(x) << ' ' << coordinate(y - 1.2 * size) << 'L'
                     << coordinate(x + size) << ' ' << coordinate(y + 0.8 * size) << 'L' << coordinate(x - size) << ' '
                     << coordinate(y + 0.8 * size) << "z\"/>\n";
                break;
        }
    }

    void drawSeries() {
        for (std::size_t i = 0; i < figure_.series.size(); ++i) {
            const PointSeries& series = figure_.series[i];
            out_ << "<g fill=\"none\" stroke=\"" << seriesColour(series.style) << "\" stroke-width=\"1.5\">\n";
            const double size = seriesDrawn_[i].size() > kManyMarkers ? 2.5 : 4.5;
            for (std::size_t k : seriesDrawn_[i])
                if (const cmath_vect p = series.points[k]; finite(p))
                    seriesMarker(series.style, main_.px(p.x), main_.py(p.y), size);
            out_ << "</g>\n";
        }
    }

    // Every linkStride()-th link: more would cover the points with lines.
    std::size_t linkStride() const { return (figure_.links.size() + kMaxLinks - 1) / kMaxLinks; }

    void drawLinks() {
        if (figure_.links.empty()) return;
        out_ << "<g stroke=\"" << kLinkColour << "\" stroke-width=\"1\" class=\"links\">\n";
        for (std::size_t i = 0; i < figure_.links.size(); i += linkStride())
            if (const Link& link = figure_.links[i]; finite(link.from) && finite(link.to))
                out_ << "<line x1=\"" << coordinate(main_.px(link.from.x)) << "\" y1=\""
                     << coordinate(main_.py(link.from.y)) << "\" x2=\"" << coordinate(main_.px(link.to.x))
                     << "\" y2=\"" << coordinate(main_.py(link.to.y)) << "\"/>\n";
        out_ << "</g>\n";
    }

    static bool numbered(const PointSeries& series) {
        return series.numbered && series.points.size() <= kMaxNumberedPoints;
    }

    // The index of each point of a numbered series, beside it.
    void drawNumbers() {
        for (const auto& series : figure_.series) {
            if (!numbered(series)) continue;
            out_ << "<g font-size=\"11\" fill=\"" << seriesColour(series.style) << "\" class=\"numbers\">\n";
            for (std::size_t i = 0; i < series.points.size(); ++i) {
                const cmath_vect p = series.points[i];
                if (!finite(p)) continue;
                out_ << "<text x=\"" << coordinate(main_.px(p.x) + 7) << "\" y=\"" << coordinate(main_.py(p.y) + 14)
                     << "\">" << i << "</text>\n";
            }
            out_ << "</g>\n";
        }
    }

    // Like seriesMarker, works in pixels and leaves the colours to the enclosing group; drawMarks
    // and drawLegend both use it.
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
            // Such a mark has no place in the plot, but if labelled it still has its legend row,
            // without coordinates.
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

    // Smaller dots above 1000 points, so that a dense cloud overlaps less.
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

    void ring(double x, double y, double r) {
        out_ << "<circle cx=\"" << coordinate(x) << "\" cy=\"" << coordinate(y) << "\" r=\"" << r << "\"/>\n";
    }

    double downWeightedSize() const { return figure_.downWeighted.size() > kManyExcluded ? 2.5 : 3.5; }

    // The points a robust fit down-weighted, as rings over the inliers.
    void drawDownWeighted() {
        if (figure_.downWeighted.empty()) return;
        out_ << "<g stroke=\"" << kDownWeightedColour << "\" stroke-width=\"1.5\" fill=\"none\" class=\"down-weighted\">\n";
        for (std::size_t i : downWeightedDrawn_) {
            const auto& e = figure_.downWeighted[i];
            if (downWeightedInView_[i]) ring(main_.px(e.point.x), main_.py(e.point.y), downWeightedSize());
        }
        out_ << "</g>\n";
    }

    // Crosses of many excluded points are drawn smaller, so that they do
    // not cover the points they lie among.
    static constexpr std::size_t kManyExcluded = 100;
    double excludedSize() const { return figure_.excluded.size() > kManyExcluded ? 3 : 5; }
    double excludedStroke() const { return figure_.excluded.size() > kManyExcluded ? 1.4 : 2; }

    static constexpr std::size_t kCrowdingExcluded = 2000;
    bool crowdedByExcluded() const { return excludedDrawn_.size() > kCrowdingExcluded; }

    void drawExcluded() {
        out_ << "<g stroke=\"" << kExcludedColour << "\" stroke-width=\"" << excludedStroke() << "\" fill=\"none\""
             << (crowdedByExcluded() ? " stroke-opacity=\"0.35\"" : "") << ">\n";
        for (std::size_t i : excludedDrawn_) {
            const auto& e = figure_.excluded[i];
            if (excludedInView_[i]) cross(main_.px(e.point.x), main_.py(e.point.y), excludedSize());
        }
        out_ << "</g>\n";
    }

    void drawStrip() {
        const ResidualStrip& s = figure_.strip;
        out_ << "<text x=\"" << kPlotLeft << "\" y=\"" << kStripArea.top - 10 << "\" font-size=\"13\" fill=\"#444\">"
             << escaped(s.title) << "</text>\n";
        drawAxes(strip_, kXTicks, kStripYTicks, s.positionLabel, s.residualLabel);
        out_ << "<g clip-path=\"url(#strip)\" class=\"strip\">\n";
        const Box& v = strip_.view;
        // A level at zero is the zero line itself: drawn once, solid.
        for (double level : s.levels)
            if (!onZeroLine(level)) segment(strip_, {v.x0, level}, {v.x1, level}, kZoneColour, 1.2,
                        std::string(kDashes) + " class=\"level\"");
        segment(strip_, {v.x0, 0.0}, {v.x1, 0.0}, kLineColour, 1.2, " class=\"zero\"");
        out_ << "<g fill=\"" << kKeptColour << "\">\n";
        for (std::size_t i : stripDrawn_)
            if (const auto& e = s.entries[i]; !apartInStrip(i)) dot(strip_.px(e.position), strip_.py(e.residual), 1.8);
        const double top = kStripArea.top + kStripEdgeInset, bottom = kStripArea.bottom - kStripEdgeInset;
        if (!s.downWeighted.empty()) {
            out_ << "</g>\n<g stroke=\"" << kDownWeightedColour << "\" stroke-width=\"1.2\" fill=\"none\" class=\"down-weighted\">\n";
            for (std::size_t i : stripDrawn_)
                if (const auto& e = s.entries[i]; downWeightedInStrip(i) && stripInView_[i])
                    ring(strip_.px(e.position), std::clamp(strip_.py(e.residual), top, bottom), 2.5);
        }
        out_ << "</g>\n<g stroke=\"" << kExcludedColour << "\" stroke-width=\"2\" fill=\"none\">\n";
        for (std::size_t i : stripDrawn_) {
            const auto& e = s.entries[i];
            if (e.excluded && stripInView_[i])
                cross(strip_.px(e.position), std::clamp(strip_.py(e.residual), top, bottom), 4);
        }
        out_ << "</g>\n</g>\n";
    }

    // Whether a strip level is indistinguishable from zero.
    bool onZeroLine(double level) const { return std::abs(strip_.py(level) - strip_.py(0.0)) < 0.5; }

    // A legend text beside its sample, wrapped onto further rows when too
    // wide for the column (a label that reports values keeps their digits);
    // y moves past it.
    void legendText(double& y, const std::string& text, std::string_view extra = {}) {
        constexpr double kRow = 22, kWrappedRow = 16;
        const double room = kWidth - kLegendLeft - 34 - kCanvasMargin;
        const std::vector<std::string> rows = wrapped(text, kLegendFontSize, room);
        textRows(kLegendLeft + 34, y + 4, rows, kLegendFontSize, room, kWrappedRow, extra);
        y += kRow + kWrappedRow * static_cast<double>(rows.size() - 1);
    }

    void lineSample(double y, std::string_view colour, double width, std::string_view extra) {
        out_ << "<line x1=\"" << kLegendLeft << "\" y1=\"" << y << "\" x2=\"" << kLegendLeft + 24 << "\" y2=\"" << y
             << "\" stroke=\"" << colour << "\" stroke-width=\"" << width << '"' << extra << "/>\n";
    }

    // What the strip draws, beside it: its zero line and its dashed levels.
    void drawStripLegend() {
        const ResidualStrip& s = figure_.strip;
        double y = std::max(kStripArea.top + 10, legendBottom_ + 12);
        out_ << "<g font-size=\"13\" fill=\"#222\" class=\"strip-legend\">\n";
        lineSample(y, kLineColour, 1.2, {});
        legendText(y, "0: " + s.zeroLabel);
        if (std::any_of(s.levels.begin(), s.levels.end(), [&](double l) { return !onZeroLine(l); })) {
            lineSample(y, kZoneColour, 1.2, kDashes);
            legendText(y, s.levelsLabel);
        }
        if (stripBeyond_) {
            out_ << "<g stroke=\"" << kExcludedColour << "\" stroke-width=\"2\">";
            cross(kLegendLeft + 12, y, 4);
            out_ << "</g>\n";
            legendText(y, s.beyondLabel);
        }
        // A sampled strip says so here, clear of its points and levels.
        if (const std::string note = sampleNote({{stripDrawn_.size(), s.entries.size()}}, {"points"}); !note.empty())
            legendText(y, note, " fill=\"" + std::string(kNoteColour) + "\"");
        out_ << "</g>\n";
    }

    void drawLegend() {
        const double x = kLegendLeft;
        double y = kMainArea.top + 10;
        out_ << "<g font-size=\"13\" fill=\"#222\" class=\"legend\">\n";
        // A figure of point series alone (a registration) has no kept points.
        if (!figure_.kept.empty() || figure_.series.empty()) {
            out_ << "<circle cx=\"" << x + 12 << "\" cy=\"" << y << "\" r=\"3\" fill=\"" << kKeptColour << "\"/>\n";
            legendText(y, figure_.keptLabel + " (" + std::to_string(figure_.kept.size()) + ")");
        }
        if (!figure_.downWeighted.empty()) {
            out_ << "<g stroke=\"" << kDownWeightedColour << "\" stroke-width=\"1.5\" fill=\"none\">";
            ring(x + 12, y, 3.5);
            out_ << "</g>\n";
            legendText(y, figure_.downWeightedLabel + " (" + std::to_string(figure_.downWeighted.size()) + ")");
        }
        if (!figure_.excluded.empty()) {
            out_ << "<g stroke=\"" << kExcludedColour << "\" stroke-width=\"2\">";
            cross(x + 12, y, 5);
            out_ << "</g>\n";
            legendText(y, figure_.excludedLabel + " (" + std::to_string(figure_.excluded.size()) + ")");
        }
        for (const PointSeries& series : figure_.series) {
            out_ << "<g fill=\"none\" stroke=\"" << seriesColour(series.style) << "\" stroke-width=\"1.5\">";
            seriesMarker(series.style, x + 12, y, 4.5);
            out_ << "</g>\n";
            legendText(y, series.label + " (" + std::to_string(series.points.size()) + ")" +
                              (numbered(series) ? ", numbered by input row" : ""));
        }
        if (!figure_.links.empty()) {
            lineSample(y, kLinkColour, 1.0, {});
            const std::size_t stride = linkStride();
            legendText(y, figure_.linkLabel + (stride > 1 ? ", every " + ordinal(stride) + " pair" : ""));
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
            lineSample(y, style.colour, style.width, style.extra);
            legendText(y, *label);
        }
        for (const auto& m : figure_.marks) {
            if (m.label.empty()) continue;
            out_ << "<g stroke=\"" << kMarkColour << "\" stroke-width=\"2\" fill=\"none\">";
            markGlyph(m.shape, x + 12, y, 6);
            out_ << "</g>\n";
            std::string text = m.label;
            if (finite(m.at)) text += " (" + shortNumber(m.at.x) + ", " + shortNumber(m.at.y) + ")";
            if (!finite(m.at) || !main_.contains(m.at)) text += ", off view";
            legendText(y, text);
        }
        const double shownGain = profileGain_ > 1 ? profileGain_ : gain_;
        if (!figure_.residuals.empty()) {
            lineSample(y, kResidualColour, 1.0, figure_.residualArrows ? " marker-end=\"url(#arrow)\"" : "");
            legendText(y, shownGain > 1 ? figure_.residualLabel + ", drawn \u00d7" + shortNumber(shownGain)
                                        : figure_.residualLabel);
        }
        if (profileGain_ > 1)
            legendText(y, "points and circles drawn with their radial deviation \u00d7" + shortNumber(profileGain_),
                       " fill=\"" + std::string(kNoteColour) + "\"");
        if (excludedLimited_)
            legendText(y, "excluded points beyond the scale drawn at its edge",
                       " fill=\"" + std::string(kNoteColour) + "\"");
        if (!main_.equalScales()) {
            const double ratio = main_.sy / main_.sx;
            legendText(y, (ratio > 1 ? figure_.yLabel + " axis stretched \u00d7" + stretchFactor(ratio)
                                     : figure_.xLabel + " axis stretched \u00d7" + stretchFactor(1 / ratio)),
                       " fill=\"" + std::string(kNoteColour) + "\"");
        }
        // A sampled plot says so among the notes, clear of its points.
        if (const std::string note = sampleNote({{pointsDrawn_, pointsInAll_},
                                                 {excludedDrawn_.size(), figure_.excluded.size()},
                                                 {downWeightedDrawn_.size(), figure_.downWeighted.size()},
                                                 {linesDrawn_.size(), figure_.lines.size()}},
                                                {"points", "excluded points", "down-weighted points", "lines"});
            !note.empty())
            legendText(y, note, " fill=\"" + std::string(kNoteColour) + "\"");
        if (!figure_.excluded.empty() && figure_.listExcluded) y = listExcluded(y + 10);
        legendBottom_ = y;
        out_ << "</g>\n";
    }

    // The excluded points by index, with their coordinates as given (not
    // as a magnified profile draws them); returns the y below the list.
    double listExcluded(double y) {
        constexpr double kRow = 18;
        std::vector<std::pair<ExcludedPoint, bool>> byIndex;
        for (std::size_t i = 0; i < source_.excluded.size(); ++i)
            byIndex.emplace_back(source_.excluded[i], excludedInView_[i]);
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
        if (byIndex.size() > listed) {
            out_ << "<text x=\"" << kLegendLeft + 8 << "\" y=\"" << y << "\" fill=\"#666\">and "
                 << byIndex.size() - listed << " more</text>\n";
            y += kRow;
        }
        return y;
    }

    const Figure& figure_;  // what is drawn
    const Figure& source_;  // what was fitted: figure_ before a profile's magnification
    double profileGain_ = 1;
    bool excludedLimited_ = false;
    double legendBottom_ = 0;
    bool stripBeyond_ = false;  // an excluded residual is drawn at the strip's edge
    std::vector<bool> excludedInView_;  // per excluded point
    std::vector<bool> downWeightedInView_;  // per down-weighted point
    std::vector<bool> stripInView_;     // per strip entry
    // The positions drawn of each collection (all of them, or a sample).
    std::vector<std::size_t> keptDrawn_;
    std::vector<std::size_t> residualsDrawn_;
    std::vector<std::vector<std::size_t>> seriesDrawn_;  // per point series
    std::vector<std::size_t> excludedDrawn_;
    std::vector<std::size_t> downWeightedDrawn_;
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

void renderSvg(const Figure& figure, std::ostream& out) {
    const double gain = figure.profile ? profileGain(figure) : 1.0;
    if (gain > 1) {
        const MagnifiedProfile shown = magnifiedProfile(figure, gain);
        SvgWriter(shown, figure, gain, out).render();
        return;
    }
    SvgWriter(figure, out).render();
}

std::string renderSvg(const Figure& figure) {
    std::ostringstream out;
    renderSvg(figure, out);
    return out.str();
}

}  // namespace cfit_cli
