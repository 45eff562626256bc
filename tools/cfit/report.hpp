// What a fit reports, in the two output formats and as a picture.
#pragma once

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "figure.hpp"

namespace cfit_cli {

// Formatting shared by the families' reports.

inline std::string number(double value) {
    char text[48];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

inline std::string vect(cmath_vect v) { return "(" + number(v.x) + ", " + number(v.y) + ")"; }

// JSON has no infinities or NaN: those become null.
inline nlohmann::ordered_json finiteOrNull(double value) {
    return std::isfinite(value) ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
}

inline nlohmann::ordered_json pair(cmath_vect v) { return nlohmann::ordered_json::array({v.x, v.y}); }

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
