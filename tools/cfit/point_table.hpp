// Reading points from text: CSV or whitespace-separated columns x y (and a
// weight where the family takes one), # comments, an optional header row.
#pragma once

#include <istream>
#include <string>
#include <variant>
#include <vector>

#include "cfit.h"

namespace cfit_cli {

enum class WeightColumn { rejected, optional };

struct PointTable {
    std::vector<cmath_vect> points;
    std::vector<double> weights;  // empty, or one per point
    std::vector<int> lineNumbers; // source line of each point, from 1
    std::vector<std::string> columnNames;  // from the header row, if any
};

struct InputError {
    int line = 0;  // the offending line, from 1
    std::string message;
};

// Reads every line of in; the first problem ends the reading.
std::variant<PointTable, InputError> readPointTable(std::istream& in, WeightColumn weights);

}  // namespace cfit_cli
