// Lays a Figure out as an SVG document: the points, the fitted lines across
// the visible data, magnified residuals, axes with ticks, title and legend.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "figure.hpp"

namespace cfit_cli {
namespace {

// Canvas layout, in pixels.
constexpr double kWidth = 1000;
constexpr double kHeight = 640;
constexpr double kPlotLeft = 90;
constexpr double kPlotTop = 84;
constexpr double kPlotRight = 720;
constexpr double kPlotBottom = 570;
constexpr double kLegendLeft = 745;
constexpr double kPlotWidth = kPlotRight - kPlotLeft;
constexpr double kPlotHeight = kPlotBottom - kPlotTop;

// Share of the data extent left free around the points.
constexpr double kPadding = 0.06;
// Axes keep equal scales unless that would squash the data more than this.
constexpr double kMaxEqualAspectDistortion = 8.0;
// The largest residual is drawn about this long, in pixels.
constexpr double kResidualTargetPixels = 28.0;
constexpr int kXTicks = 7;
constexpr int kYTicks = 6;
constexpr std::size_t kMaxListedExcluded = 14;

constexpr std::string_view kKeptColour = "#1f77b4";
constexpr std::string_view kExcludedColour = "#d62728";
constexpr std::string_view kLineColour = "#222222";
constexpr std::string_view kZoneColour = "#ff7f0e";
constexpr std::string_view kResidualColour = "#9467bd";
constexpr std::string_view kGridColour = "#e4e4e4";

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
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
};

// Gives a zero extent a size, so one point or a vertical row can be shown.
Box withExtent(Box box) {
    const double fallback = std::max({box.width(), box.height(), std::abs(box.x0), std::abs(box.y0), 1.0});
    const double minimum = fallback * 0.05;
    if (box.width() < minimum) { box.x0 -= minimum / 2; box.x1 += minimum / 2; }
    if (box.height() < minimum) { box.y0 -= minimum / 2; box.y1 += minimum / 2; }
    return box;
}

Box padded(Box box) {
    const double dx = box.width() * kPadding, dy = box.height() * kPadding;
    return Box{box.x0 - dx, box.y0 - dy, box.x1 + dx, box.y1 + dy};
}

// Maps data coordinates into the plot area (y grows upwards in the data).
struct Transform {
    Box view;  // the visible data rectangle
    double sx = 1, sy = 1;

    double px(double x) const { return kPlotLeft + (x - view.x0) * sx; }
    double py(double y) const { return kPlotBottom - (y - view.y0) * sy; }
    bool equalScales() const { return std::abs(sx / sy - 1.0) < 1e-9; }
};

Transform fitToPlot(const Box& data) {
    const Box box = padded(withExtent(data));
    const double sx = kPlotWidth / box.width(), sy = kPlotHeight / box.height();
    if (std::max(sx, sy) / std::min(sx, sy) > kMaxEqualAspectDistortion) return Transform{box, sx, sy};
    // Equal scales: widen the tighter axis around the data's centre.
    const double s = std::min(sx, sy);
    const double cx = (box.x0 + box.x1) / 2, cy = (box.y0 + box.y1) / 2;
    const double hw = kPlotWidth / s / 2, hh = kPlotHeight / s / 2;
    return Transform{Box{cx - hw, cy - hh, cx + hw, cy + hh}, s, s};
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
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw) return m * power;
    return 10 * power;
}

// Residual magnification: draws the largest residual about
// kResidualTargetPixels long, never shrinking.
double residualGain(const std::vector<Residual>& residuals, const Transform& t) {
    double longest = 0;
    for (const auto& r : residuals)
        longest = std::max(longest, std::hypot((r.point.x - r.foot.x) * t.sx, (r.point.y - r.foot.y) * t.sy));
    if (!(longest > 0) || longest >= kResidualTargetPixels) return 1.0;
    return std::max(1.0, niceAtMost(kResidualTargetPixels / longest));
}

cmath_vect magnified(const Residual& r, double gain) {
    return {r.foot.x + gain * (r.point.x - r.foot.x), r.foot.y + gain * (r.point.y - r.foot.y)};
}

// The part of an infinite line inside the view (Liang-Barsky clipping).
std::optional<std::pair<cmath_vect, cmath_vect>> clipToView(const cfit::Line& line, const Box& view) {
    const cmath_vect p = line.pointNearestOrigin(), d = line.direction();
    double lo = -std::numeric_limits<double>::infinity(), hi = std::numeric_limits<double>::infinity();
    const auto clip = [&](double q, double origin, double low, double high) {
        if (q == 0) return origin >= low && origin <= high;
        double a = (low - origin) / q, b = (high - origin) / q;
        if (a > b) std::swap(a, b);
        lo = std::max(lo, a);
        hi = std::min(hi, b);
        return lo <= hi;
    };
    if (!clip(d.x, p.x, view.x0, view.x1) || !clip(d.y, p.y, view.y0, view.y1)) return std::nullopt;
    return std::pair{cmath_vect{p.x + lo * d.x, p.y + lo * d.y}, cmath_vect{p.x + hi * d.x, p.y + hi * d.y}};
}

std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string s = text;
    if (s.find_first_not_of("-0.") == std::string::npos && s.front() == '-') s.erase(0, 1);
    return s;
}

std::string coordinate(double value) { return fixed(value, 2); }

std::string shortNumber(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

class SvgWriter {
public:
    explicit SvgWriter(const Figure& figure) : figure_(figure) {}

    std::string render() {
        layOut();
        out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\"" << kHeight
             << "\" viewBox=\"0 0 " << kWidth << ' ' << kHeight
             << "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\">\n"
             << "<title>" << escaped(figure_.title) << "</title>\n"
             << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
             << "<defs><clipPath id=\"plot\"><rect x=\"" << kPlotLeft << "\" y=\"" << kPlotTop << "\" width=\""
             << kPlotWidth << "\" height=\"" << kPlotHeight << "\"/></clipPath></defs>\n";
        drawTitle();
        drawAxes();
        out_ << "<g clip-path=\"url(#plot)\">\n";
        drawLines();
        drawResiduals();
        drawKept();
        drawExcluded();
        out_ << "</g>\n";
        drawLegend();
        out_ << "</svg>\n";
        return out_.str();
    }

private:
    void layOut() {
        Box data;
        for (auto p : figure_.kept) data.add(p);
        for (const auto& e : figure_.excluded) data.add(e.point);
        if (!(data.width() >= 0)) data.add(cmath_vect{0, 0});  // nothing to show
        t_ = fitToPlot(data);
        gain_ = residualGain(figure_.residuals, t_);
        if (gain_ > 1) {
            for (const auto& r : figure_.residuals) data.add(magnified(r, gain_));
            t_ = fitToPlot(data);
        }
    }

    void drawTitle() {
        out_ << "<text x=\"" << kPlotLeft << "\" y=\"34\" font-size=\"20\" font-weight=\"bold\">"
             << escaped(figure_.title) << "</text>\n"
             << "<text x=\"" << kPlotLeft << "\" y=\"60\" font-size=\"14\" fill=\"#444\">"
             << escaped(figure_.subtitle) << "</text>\n";
    }

    void drawAxes() {
        const Box& v = t_.view;
        const double xStep = niceStep(v.width(), kXTicks), yStep = niceStep(v.height(), kYTicks);
        out_ << "<g font-size=\"12\" fill=\"#333\">\n";
        for (double x = std::ceil(v.x0 / xStep) * xStep; x <= v.x1; x += xStep) {
            const std::string px = coordinate(t_.px(x));
            out_ << "<line x1=\"" << px << "\" y1=\"" << kPlotTop << "\" x2=\"" << px << "\" y2=\"" << kPlotBottom
                 << "\" stroke=\"" << kGridColour << "\"/>\n"
                 << "<line x1=\"" << px << "\" y1=\"" << kPlotBottom << "\" x2=\"" << px << "\" y2=\""
                 << kPlotBottom + 5 << "\" stroke=\"#333\"/>\n"
                 << "<text x=\"" << px << "\" y=\"" << kPlotBottom + 20 << "\" text-anchor=\"middle\">"
                 << tickLabel(x, xStep) << "</text>\n";
        }
        for (double y = std::ceil(v.y0 / yStep) * yStep; y <= v.y1; y += yStep) {
            const std::string py = coordinate(t_.py(y));
            out_ << "<line x1=\"" << kPlotLeft << "\" y1=\"" << py << "\" x2=\"" << kPlotRight << "\" y2=\"" << py
                 << "\" stroke=\"" << kGridColour << "\"/>\n"
                 << "<line x1=\"" << kPlotLeft - 5 << "\" y1=\"" << py << "\" x2=\"" << kPlotLeft << "\" y2=\""
                 << py << "\" stroke=\"#333\"/>\n"
                 << "<text x=\"" << kPlotLeft - 8 << "\" y=\"" << coordinate(t_.py(y) + 4)
                 << "\" text-anchor=\"end\">" << tickLabel(y, yStep) << "</text>\n";
        }
        out_ << "</g>\n"
             << "<rect x=\"" << kPlotLeft << "\" y=\"" << kPlotTop << "\" width=\"" << kPlotWidth
             << "\" height=\"" << kPlotHeight << "\" fill=\"none\" stroke=\"#333\"/>\n"
             << "<text x=\"" << (kPlotLeft + kPlotRight) / 2 << "\" y=\"" << kPlotBottom + 44
             << "\" font-size=\"14\" text-anchor=\"middle\">x</text>\n"
             << "<text x=\"24\" y=\"" << (kPlotTop + kPlotBottom) / 2 << "\" font-size=\"14\" "
             << "text-anchor=\"middle\">y</text>\n";
    }

    static std::string tickLabel(double value, double step) {
        const int decimals = std::clamp(static_cast<int>(-std::floor(std::log10(step) + 1e-9)), 0, 12);
        return fixed(value, decimals);
    }

    void segment(cmath_vect a, cmath_vect b, std::string_view colour, double width,
                 std::string_view extra = {}) {
        out_ << "<line x1=\"" << coordinate(t_.px(a.x)) << "\" y1=\"" << coordinate(t_.py(a.y)) << "\" x2=\""
             << coordinate(t_.px(b.x)) << "\" y2=\"" << coordinate(t_.py(b.y)) << "\" stroke=\"" << colour
             << "\" stroke-width=\"" << width << '"' << extra << "/>\n";
    }

    void drawLines() {
        for (const auto& l : figure_.lines) {
            const auto ends = clipToView(l.line, t_.view);
            if (!ends) continue;
            if (l.stroke == Stroke::fit)
                segment(ends->first, ends->second, kLineColour, 1.6);
            else
                segment(ends->first, ends->second, kZoneColour, 1.4, " stroke-dasharray=\"8 5\"");
        }
    }

    void drawResiduals() {
        out_ << "<g>\n";
        for (const auto& r : figure_.residuals) segment(r.foot, magnified(r, gain_), kResidualColour, 1.0);
        out_ << "</g>\n";
    }

    double pointRadius() const { return figure_.kept.size() > 1000 ? 1.4 : 2.6; }

    void drawKept() {
        out_ << "<g fill=\"" << kKeptColour << "\">\n";
        for (auto p : figure_.kept)
            out_ << "<circle cx=\"" << coordinate(t_.px(p.x)) << "\" cy=\"" << coordinate(t_.py(p.y)) << "\" r=\""
                 << pointRadius() << "\"/>\n";
        out_ << "</g>\n";
    }

    void cross(double x, double y, double size) {
        out_ << "<path d=\"M" << coordinate(x - size) << ' ' << coordinate(y - size) << 'L' << coordinate(x + size)
             << ' ' << coordinate(y + size) << 'M' << coordinate(x - size) << ' ' << coordinate(y + size) << 'L'
             << coordinate(x + size) << ' ' << coordinate(y - size) << "\"/>\n";
    }

    void drawExcluded() {
        out_ << "<g stroke=\"" << kExcludedColour << "\" stroke-width=\"2\" fill=\"none\">\n";
        for (const auto& e : figure_.excluded) cross(t_.px(e.point.x), t_.py(e.point.y), 5);
        out_ << "</g>\n";
    }

    void legendText(double y, const std::string& text, std::string_view extra = {}) {
        out_ << "<text x=\"" << kLegendLeft + 34 << "\" y=\"" << y + 4 << "\"" << extra << '>' << escaped(text)
             << "</text>\n";
    }

    void drawLegend() {
        const double x = kLegendLeft;
        double y = kPlotTop + 10;
        constexpr double kRow = 22;
        out_ << "<g font-size=\"13\" fill=\"#222\">\n";
        out_ << "<circle cx=\"" << x + 12 << "\" cy=\"" << y << "\" r=\"3\" fill=\"" << kKeptColour << "\"/>\n";
        legendText(y, "kept points (" + std::to_string(figure_.kept.size()) + ")");
        y += kRow;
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
            legendText(y, label);
            y += kRow;
        };
        const auto has = [&](Stroke s) {
            return std::any_of(figure_.lines.begin(), figure_.lines.end(),
                               [s](const FigureLine& l) { return l.stroke == s; });
        };
        if (has(Stroke::fit)) sample(kLineColour, 1.6, {}, figure_.fitLabel);
        if (has(Stroke::zoneEdge)) sample(kZoneColour, 1.4, " stroke-dasharray=\"8 5\"", figure_.zoneEdgeLabel);
        if (!figure_.residuals.empty())
            sample(kResidualColour, 1.0, {},
                   gain_ > 1 ? "residuals, drawn \u00d7" + shortNumber(gain_) : "residuals");
        if (!t_.equalScales()) {
            legendText(y, "y axis stretched \u00d7" + shortNumber(t_.sy / t_.sx), " fill=\"#666\"");
            y += kRow;
        }
        if (!figure_.excluded.empty()) listExcluded(y + 10);
        out_ << "</g>\n";
    }

    void listExcluded(double y) {
        constexpr double kRow = 18;
        out_ << "<text x=\"" << kLegendLeft << "\" y=\"" << y << "\" font-weight=\"bold\">excluded (index: x, y)</text>\n";
        y += kRow;
        const std::size_t listed = std::min(figure_.excluded.size(), kMaxListedExcluded);
        for (std::size_t i = 0; i < listed; ++i) {
            const auto& e = figure_.excluded[i];
            out_ << "<text x=\"" << kLegendLeft + 8 << "\" y=\"" << y << "\" fill=\"" << kExcludedColour << "\">#"
                 << e.index << ": " << escaped(shortNumber(e.point.x)) << ", " << escaped(shortNumber(e.point.y))
                 << "</text>\n";
            y += kRow;
        }
        if (figure_.excluded.size() > listed)
            out_ << "<text x=\"" << kLegendLeft + 8 << "\" y=\"" << y << "\" fill=\"#666\">and "
                 << figure_.excluded.size() - listed << " more</text>\n";
    }

    const Figure& figure_;
    Transform t_;
    double gain_ = 1;
    std::ostringstream out_;
};

}  // namespace

std::string renderSvg(const Figure& figure) { return SvgWriter(figure).render(); }

}  // namespace cfit_cli
