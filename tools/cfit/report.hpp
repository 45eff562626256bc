// What a fit reports, in the two output formats and as a picture.
#pragma once

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "figure.hpp"

namespace cfit_cli {

// Formatting shared by the families' reports (number() is in figure.hpp).

inline std::string vect(cmath_vect v) { return "(" + number(v.x) + ", " + number(v.y) + ")"; }

// JSON has no infinities or NaN: those become null.
inline nlohmann::ordered_json finiteOrNull(double value) {
    return std::isfinite(value) ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
}

inline nlohmann::ordered_json pair(cmath_vect v) { return nlohmann::ordered_json::array({v.x, v.y}); }

// Excluded points, for the families that exclude outliers.

// Names the picture's axes after the input's columns first and first + 1,
// when its header row named them.
inline void labelAxes(const std::vector<std::string>& columnNames, Figure& figure, std::size_t first = 0) {
    if (columnNames.size() < first + 2) return;
    figure.xLabel = columnNames[first];
    figure.yLabel = columnNames[first + 1];
}

// Which of count points a fit excluded; indices out of range are ignored.
inline std::vector<bool> excludedMask(std::size_t count, const std::vector<int>& indices) {
    std::vector<bool> mask(count, false);
    for (int i : indices)
        if (i >= 0 && static_cast<std::size_t>(i) < count) mask[static_cast<std::size_t>(i)] = true;
    return mask;
}

// The points the mask keeps, in their order.
inline std::vector<cmath_vect> keptPoints(std::span<const cmath_vect> points, const std::vector<bool>& excluded) {
    std::vector<cmath_vect> kept;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (!excluded[i]) kept.push_back(points[i]);
    return kept;
}

// The excluded points as the picture marks them, in the fit's order.
inline std::vector<ExcludedPoint> excludedPoints(std::span<const cmath_vect> points, const std::vector<int>& indices) {
    std::vector<ExcludedPoint> marked;
    for (int i : indices)
        if (i >= 0 && static_cast<std::size_t>(i) < points.size())
            marked.push_back(ExcludedPoint{i, points[static_cast<std::size_t>(i)]});
    return marked;
}

// Indices past this many are elided from the text report.
constexpr std::size_t kMostListedIndices = 20;

// The excluded indices for --format text: the first kMostListedIndices,
// "..." when there are more, "none" for none.
inline std::string listedIndices(const std::vector<int>& indices) {
    std::string listed;
    for (std::size_t i = 0; i < indices.size() && i < kMostListedIndices; ++i)
        listed += (i ? " " : "") + std::to_string(indices[i]);
    if (indices.size() > kMostListedIndices) listed += " ...";
    return listed.empty() ? "none" : listed;
}

// A long array of the JSON record (one entry per point or pair), written
// element by element instead of held as JSON values: count elements, the
// i-th made by element(i).
struct StreamedArray {
    std::size_t count = 0;
    std::function<nlohmann::ordered_json(std::size_t)> element;
};

struct Report {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    // Keys of json whose value (a placeholder there) is written from here.
    std::map<std::string, StreamedArray> streamed;
    std::vector<std::pair<std::string, std::string>> rows;  // --format text
    // Whether a picture is asked for: the figure is filled only then.
    bool drawing = false;
    Figure figure;

    // A fit, or a stopped search's best so far, was described.
    bool hasResult() const { return !json.empty(); }
};

}  // namespace cfit_cli
