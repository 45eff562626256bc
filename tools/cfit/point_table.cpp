/*
 * Turns a text stream into a table of finite numbers, or into the first problem found together
 * with its line number. Each line loses its comment and outer blanks, is split into fields,
 * checked against the column layout, and then taken as the header or parsed as data. The first
 * line with content fixes the column count for the rest.
 */
#include "point_table.hpp"

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

namespace cfit_cli {
namespace {

constexpr std::size_t kCoordinateColumns = 2;
constexpr std::string_view kBlank = " \t\r\f\v";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The result is a view into the argument, as are the fields made from it, so they last only as
// long as the line they came from.
std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(kBlank);
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(kBlank);
    return s.substr(first, last - first + 1);
}

std::string_view withoutComment(std::string_view line) {
    return line.substr(0, line.find('#'));
}

// A line with a comma is CSV (fields may be padded with blanks); any other
// line is split at runs of blanks.
std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    if (line.find(',') != std::string_view::npos) {
        std::size_t start = 0;
        while (true) {
            const auto comma = line.find(',', start);
            // Empty fields are kept, so that a gap is reported and not closed up: "1,,2," gives
            // "1", "", "2" and "". At the last field the count passed to substr is huge and is cut
            // at the end of the line.
            fields.push_back(trimmed(line.substr(start, comma - start)));
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
        return fields;
    }
    std::size_t pos = 0;
    while ((pos = line.find_first_not_of(kBlank, pos)) != std::string_view::npos) {
        const auto end = line.find_first_of(kBlank, pos);
        // For the last field end is npos; substr stops at the end of the line, and the next search
        // from npos ends the loop.
        fields.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return fields;
}

std::optional<double> parseNumber(std::string_view field) {
    // from_chars takes no '+'; one is allowed, but not before a '-'.
    if (!field.empty() && field.front() == '+') {
        field.remove_prefix(1);
        if (!field.empty() && field.front() == '-') return std::nullopt;
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    // The whole field must be consumed, so "1.5x" is refused. A value out of range, such as 1e999,
    // also counts as not a number.
    if (error != std::errc() || end != field.data() + field.size() || field.empty()) return std::nullopt;
    return value;
}

// A header has no empty and no numeric field. A first row "a 1" is therefore data, and its first
// field is reported as not a number.
bool isHeader(const std::vector<std::string_view>& fields) {
    for (auto field : fields)
        if (field.empty() || parseNumber(field)) return false;
    return true;
}

// The problem with a row's column count, or nothing.
std::optional<std::string> columnCountProblem(std::size_t count, const ColumnLayout& layout,
                                              std::size_t earlierCount, int earlierLine) {
    if (count < layout.required)
        return "missing column: " + std::to_string(count) + " field(s), expected " + layout.names;
    if (count > layout.required + layout.optional)
        return "too many columns: " + std::to_string(count) + " fields, expected " + layout.names;
    // An earlier count of 0 means that no row has fixed the count yet. This matters with an
    // optional column, where two widths fit the layout but may not be mixed.
    if (earlierCount != 0 && count != earlierCount)
        return std::to_string(count) + " fields, but line " + std::to_string(earlierLine) + " has " +
               std::to_string(earlierCount);
    return std::nullopt;
}

std::optional<std::string> fieldProblem(std::string_view field, std::size_t column, double& value) {
    const std::string where = "field " + std::to_string(column + 1);
    if (field.empty()) return where + " is empty";
    const auto number = parseNumber(field);
    if (!number) return where + " \"" + std::string(field) + "\" is not a number";
    // from_chars accepts "inf" and "nan", so they parse as numbers and must be refused here.
    if (!std::isfinite(*number)) return where + " \"" + std::string(field) + "\" is not finite";
    value = *number;
    return std::nullopt;
}

}  // namespace

ColumnLayout pointColumns(WeightColumn weights) {
    if (weights == WeightColumn::optional) return ColumnLayout{kCoordinateColumns, 1, "x y [weight]"};
    return ColumnLayout{kCoordinateColumns, 0, "x y"};
}

std::variant<PointTable, InputError> readPointTable(std::istream& in, WeightColumn weights) {
    return readPointTable(in, pointColumns(weights));
}

std::variant<PointTable, InputError> readPointTable(std::istream& in, const ColumnLayout& layout) {
    PointTable table;
    std::string raw;
    int lineNumber = 0;
    bool seenContent = false;
    std::size_t columns = 0;  // fixed by the header or the first data row
    int columnsLine = 0;
    while (std::getline(in, raw)) {
        ++lineNumber;
        std::string_view text = raw;
        // Editors on Windows start UTF-8 files with a byte order mark.
        if (lineNumber == 1 && text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
            text.remove_prefix(kByteOrderMark.size());
        const std::string_view content = trimmed(withoutComment(text));
        if (content.empty()) continue;
        const auto fields = splitFields(content);
        const bool firstContent = !seenContent;
        seenContent = true;
        // Runs before the header test, so a header must fit the layout too, and its width binds
        // the data rows.
        if (auto problem = columnCountProblem(fields.size(), layout, columns, columnsLine))
            return InputError{lineNumber, *problem};
        if (columns == 0) {
            columns = fields.size();
            columnsLine = lineNumber;
        }
        // Only the first line with content can be a header; words further down are reported as bad
        // fields.
        if (firstContent && isHeader(fields)) {
            table.columnNames.assign(fields.begin(), fields.end());
            continue;
        }

        const std::size_t rowStart = table.values.size();
        for (std::size_t c = 0; c < fields.size(); ++c) {
            double value = 0.0;
            if (auto problem = fieldProblem(fields[c], c, value)) return InputError{lineNumber, *problem};
            table.values.push_back(value);
        }
        // Taken after the loop, because push_back may move the storage. The first two values
        // become the point, so a layout needs at least two required columns.
        const double* row = table.values.data() + rowStart;
        table.points.push_back(cmath_vect{row[0], row[1]});
        // Only an optional column lands in weights: with "x y [weight]" it is row[2]. A weight
        // that the layout requires stays among the values for the family to read.
        if (fields.size() > layout.required) table.weights.push_back(row[layout.required]);
        table.lineNumbers.push_back(lineNumber);
    }
    if (table.points.empty())
        return InputError{lineNumber == 0 ? 1 : lineNumber, "no data points in the input"};
    table.columns = columns;
    return table;
}

}  // namespace cfit_cli
