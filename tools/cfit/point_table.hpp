// Reading points from text: CSV or whitespace-separated columns x y (and a
// weight where the family takes one), or the columns a family names for
// itself, # comments, an optional header row.
#pragma once

#include <istream>
#include <string>
#include <variant>
#include <vector>

#include "cfit.h"

namespace cfit_cli {

enum class WeightColumn { rejected, optional };

// The numbers of a row: `required` columns, then up to `optional` more;
// `names` lists them for messages ("x y [weight]").
struct ColumnLayout {
    std::size_t required = 2;
    std::size_t optional = 0;
    std::string names = "x y";
};

// x y, with an optional weight column where the family takes one.
ColumnLayout pointColumns(WeightColumn weights);

struct PointTable {
    std::vector<cmath_vect> points;  // the first two columns of each row
    std::vector<double> weights;  // empty, or one per point: the column after the required ones
    std::size_t columns = 0;      // numbers per row
    std::vector<double> values;   // every number of every row, row by row
    std::vector<int> lineNumbers; // source line of each point, from 1
    std::vector<std::string> columnNames;  // from the header row, if any
};

struct InputError {
    int line = 0;  // the offending line, from 1
    std::string message;
};

// Reads every line of in; the first problem ends the reading. Every row has
// the same number of columns.
std::variant<PointTable, InputError> readPointTable(std::istream& in, const ColumnLayout& layout);
std::variant<PointTable, InputError> readPointTable(std::istream& in, WeightColumn weights);

}  // namespace cfit_cli
