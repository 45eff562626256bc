#include "point_table.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace cfit_cli {
namespace {

constexpr std::size_t kCoordinateColumns = 2;
constexpr std::string_view kBlank = " \t\r\f\v";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Bytes read from the stream at a time.
constexpr std::size_t kReadChunk = 64 * 1024;
// A bad field is quoted up to this many bytes, so a huge one does not
// make a huge message.
constexpr std::size_t kQuotedFieldBytes = 32;

// The result is a view into the argument, as are the fields made from it, so they last only as
// long as the line they came from.
std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(kBlank);
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(kBlank);
    return s.substr(first, last - first + 1);
}

// A line with a comma is CSV (fields may be padded with blanks); any other
// line is split at runs of blanks.
void splitFields(std::string_view line, std::vector<std::string_view>& fields) {
    fields.clear();
    if (line.find(',') != std::string_view::npos) {
        std::size_t start = 0;
        while (true) {
            const auto comma = line.find(',', start);
            fields.push_back(trimmed(line.substr(start, comma - start)));
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
        return;
    }
    std::size_t pos = 0;
    while ((pos = line.find_first_not_of(kBlank, pos)) != std::string_view::npos) {
        const auto end = line.find_first_of(kBlank, pos);
        fields.push_back(line.substr(pos, end - pos));
        pos = end;
    }
}

// A decimal number as C's strtod reads it: a value too small for a double
// becomes a subnormal or zero, one too large an infinity (refused later
// as not finite). Nothing else than from_chars' syntax is taken.
std::optional<double> parseNumber(std::string_view field) {
    // from_chars takes no '+'; one is allowed, but not before a '-'.
    if (!field.empty() && field.front() == '+') {
        field.remove_prefix(1);
        if (!field.empty() && field.front() == '-') return std::nullopt;
    }
    if (field.empty()) return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (end != field.data() + field.size()) return std::nullopt;
    if (error == std::errc()) return value;
    if (error != std::errc::result_out_of_range) return std::nullopt;
    // The syntax is right and the value under- or overflows: strtod rounds
    // it as C does (the field is bounded by the line's length).
    const std::string text(field);
    return std::strtod(text.c_str(), nullptr);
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
    const auto noted = [](std::string message, const std::string& note) {
        return note.empty() ? message : message + " (" + note + ")";
    };
    if (count < layout.required) {
        const std::string message =
            "missing column: " + std::to_string(count) + " field(s), expected " + layout.names;
        return count + 1 == layout.required ? noted(message, layout.missingNote) : message;
    }
    if (count > layout.required + layout.optional) {
        const std::string message = "too many columns: " + std::to_string(count) + " fields, expected " + layout.names;
        return count == layout.required + layout.optional + 1 ? noted(message, layout.extraNote) : message;
    }
    if (earlierCount != 0 && count != earlierCount)
        return std::to_string(count) + " fields, but line " + std::to_string(earlierLine) + " has " +
               std::to_string(earlierCount);
    return std::nullopt;
}

// The field in quotes, cut to its first bytes (at a character boundary)
// when long, with its length.
std::string quoted(std::string_view field) {
    std::string out(1, '"');
    if (field.size() <= kQuotedFieldBytes) {
        out.append(field);
        out.push_back('"');
        return out;
    }
    std::size_t cut = kQuotedFieldBytes;
    while (cut > 0 && (static_cast<unsigned char>(field[cut]) & 0xC0) == 0x80) --cut;  // inside a UTF-8 character
    out.append(field.substr(0, cut));
    out.append("...\" (");
    out.append(std::to_string(field.size()));
    out.append(" characters)");
    return out;
}

std::optional<std::string> fieldProblem(std::string_view field, std::size_t column, double& value) {
    const std::string where = "field " + std::to_string(column + 1);
    if (field.empty()) return where + " is empty";
    const auto number = parseNumber(field);
    if (!number) return where + " " + quoted(field) + " is not a number";
    if (!std::isfinite(*number)) return where + " " + quoted(field) + " is not finite";
    value = *number;
    return std::nullopt;
}

// Splits the stream into lines and keeps of each only what comes before a
// comment, at most kMaxLineContent bytes of it: a line's memory is bounded
// whatever the input, and comments of any length are skipped unread.
class LineReader {
public:
    explicit LineReader(std::istream& in) : in_(in), buffer_(kReadChunk) {}

    // The next line's content; false at the end of the input. tooLong()
    // tells a line whose content passed the bound.
    bool next(std::string& content) {
        content.clear();
        tooLong_ = false;
        bool inComment = false;
        bool any = false;
        while (true) {
            if (position_ == filled_ && !refill()) return any;
            any = true;
            const char* start = buffer_.data() + position_;
            const std::size_t available = filled_ - position_;
            const void* newline = std::memchr(start, '\n', available);
            const std::size_t length =
                newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - start) : available;
            if (!inComment) {
                const void* hash = std::memchr(start, '#', length);
                const std::size_t kept = hash ? static_cast<std::size_t>(static_cast<const char*>(hash) - start) : length;
                if (content.size() + kept > kMaxLineContent) {
                    tooLong_ = true;
                    return true;
                }
                content.append(start, kept);
                inComment = hash != nullptr;
            }
            position_ += newline ? length + 1 : length;
            if (newline) return true;
        }
    }

    bool tooLong() const { return tooLong_; }

private:
    bool refill() {
        if (!in_) return false;
        in_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        filled_ = static_cast<std::size_t>(in_.gcount());
        position_ = 0;
        return filled_ > 0;
    }

    std::istream& in_;
    std::vector<char> buffer_;
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
    bool tooLong_ = false;
};

}  // namespace

int LineNumbers::of(std::size_t row) const {
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), row,
                                        [](std::size_t r, const auto& start) { return r < start.first; });
    if (after == starts_.begin()) return 0;
    const auto& start = *(after - 1);
    return start.second + static_cast<int>(row - start.first);
}

ColumnLayout pointColumns(WeightColumn weights) {
    switch (weights) {
        case WeightColumn::required:
            return ColumnLayout{kCoordinateColumns + 1, 0, "x y weight", {}, kWeightsMissingNote, {}};
        case WeightColumn::unasked:
            return ColumnLayout{kCoordinateColumns, 0, "x y", {}, {}, kWeightsExtraNote};
        case WeightColumn::rejected:
            break;
    }
    return ColumnLayout{kCoordinateColumns, 0, "x y", {}, {}, {}};
}

std::variant<PointTable, InputError> readPointTable(std::istream& in, WeightColumn weights) {
    return readPointTable(in, pointColumns(weights));
}

std::variant<PointTable, InputError> readPointTable(std::istream& in, const ColumnLayout& layout) {
    PointTable table;
    LineReader reader(in);
    std::string line;
    std::vector<std::string_view> fields;
    std::vector<double> row;
    int lineNumber = 0;
    bool seenContent = false;
    std::size_t columns = 0;  // fixed by the header or the first data row
    int columnsLine = 0;
    while (reader.next(line)) {
        ++lineNumber;
        if (reader.tooLong())
            return InputError{lineNumber, "line too long: more than " + std::to_string(kMaxLineContent) +
                                              " characters before any comment"};
        std::string_view text = line;
        // Editors on Windows start UTF-8 files with a byte order mark.
        if (lineNumber == 1 && text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
            text.remove_prefix(kByteOrderMark.size());
        const std::string_view content = trimmed(text);
        if (content.empty()) continue;
        splitFields(content, fields);
        const bool firstContent = !seenContent;
        seenContent = true;
        if (auto problem = columnCountProblem(fields.size(), layout, columns, columnsLine))
            return InputError{lineNumber, *problem};
        if (columns == 0) {
            columns = fields.size();
            columnsLine = lineNumber;
        }
        if (firstContent && isHeader(fields)) {
            table.columnNames.assign(fields.begin(), fields.end());
            continue;
        }

        row.resize(fields.size());
        for (std::size_t c = 0; c < fields.size(); ++c)
            if (auto problem = fieldProblem(fields[c], c, row[c])) return InputError{lineNumber, *problem};
        if (layout.consume) {
            if (auto problem = layout.consume(row, lineNumber)) return InputError{lineNumber, *problem};
        } else {
            table.points.push_back(cmath_vect{row[0], row[1]});
            if (fields.size() > kCoordinateColumns) table.weights.push_back(row[kCoordinateColumns]);
        }
        table.lineNumbers.add(table.rows, lineNumber);
        ++table.rows;
    }
    if (table.rows == 0) return InputError{lineNumber == 0 ? 1 : lineNumber, "no data points in the input"};
    table.columns = columns;
    return table;
}

}  // namespace cfit_cli
