// What a fit reports, in the two output formats and as a picture.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "figure.hpp"

namespace cfit_cli {

// Formatting shared by the families' reports.

// Number of ways to pick k of n, as a double (k is small): the size of a
// search over k-subsets, for the progress bar.
inline double choose(double n, int k) {
    if (n < k) return 0.0;
    double ways = 1.0;
    for (int i = 0; i < k; ++i) ways = ways * (n - i) / (i + 1);
    return ways;
}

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

struct Report {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    std::vector<std::pair<std::string, std::string>> rows;  // --format text
    Figure figure;
};

}  // namespace cfit_cli
