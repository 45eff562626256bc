// What a family draws for --svg, in data coordinates; svg.cpp lays it out.
#pragma once

#include <string>
#include <vector>

#include "cfit.hpp"

namespace cfit_cli {

enum class Stroke { fit, zoneEdge };

struct FigureLine {
    cfit::Line line;  // infinite; drawn across the visible data
    Stroke stroke = Stroke::fit;
};

// The residual of a kept point: from its foot on the fitted shape to it.
struct Residual {
    cmath_vect foot;
    cmath_vect point;
};

struct ExcludedPoint {
    int index;  // position in the input
    cmath_vect point;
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
};

struct Figure {
    std::string title;
    std::string subtitle;
    std::string xLabel = "x";
    std::string yLabel = "y";
    std::vector<cmath_vect> kept;
    std::vector<ExcludedPoint> excluded;
    std::vector<FigureLine> lines;
    std::string fitLabel = "fitted line";
    std::string zoneEdgeLabel = "zone edges";
    std::vector<Residual> residuals;
    ResidualStrip strip;  // drawn when it has entries
};

// A complete, standalone SVG document.
std::string renderSvg(const Figure& figure);

}  // namespace cfit_cli
