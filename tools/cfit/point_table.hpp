// Reading points from text: CSV or whitespace-separated columns x y (and a
// weight where the family takes one), or the columns a family names for
// itself, # comments, an optional header row.
#pragma once

#include <cstdlib>
#include <functional>
#include <istream>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "cfit.h"

namespace cfit_cli {

// rejected: the family reads no weights; unasked: it reads them with
// --weights, which was not given; required: --weights was given.
enum class WeightColumn { rejected, unasked, required };

// A growable array of plain values that grows with realloc: on large
// inputs the system can move the pages instead of copying them, so reading
// n points never holds two copies of them at once.
template <class T>
class Column {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    Column() = default;
    Column(const Column&) = delete;
    Column& operator=(const Column&) = delete;
    Column(Column&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    Column& operator=(Column&& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        return *this;
    }
    ~Column() { std::free(data_); }

    void push_back(const T& value) {
        if (size_ == capacity_) grow();
        data_[size_++] = value;
    }

    const T* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    std::span<const T> span() const { return {data_, size_}; }

private:
    void grow() {
        const std::size_t capacity = capacity_ < 1024 ? 1024 : capacity_ * 2;
        void* grown = std::realloc(data_, capacity * sizeof(T));
        if (grown == nullptr) throw std::bad_alloc();
        data_ = static_cast<T*>(grown);
        capacity_ = capacity;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// The source line of each data row, stored only where it does not follow
// from the row before (after comments, blank lines and the header), so a
// plain file costs a few entries in all.
class LineNumbers {
public:
    void add(std::size_t row, int line) {
        if (starts_.empty() || line - starts_.back().second != static_cast<long long>(row - starts_.back().first))
            starts_.emplace_back(row, line);
    }
    int of(std::size_t row) const;

private:
    std::vector<std::pair<std::size_t, int>> starts_;  // (first row of a run, its line)
};

// A family that reads rows of its own takes each row here: the numbers of
// the row and its line; a message refuses the row (the reading stops there).
using RowConsumer = std::function<std::optional<std::string>(std::span<const double> row, int line)>;

// The numbers of a row: `required` columns, then up to `optional` more;
// `names` lists them for messages ("x y weight"). With `consume` set, the
// rows go there and the table keeps none. The notes end the message of a
// row that lacks just the last required column, or has just one too many
// (what --weights asks for, or would take).
struct ColumnLayout {
    std::size_t required = 2;
    std::size_t optional = 0;
    std::string names = "x y";
    RowConsumer consume;
    std::string missingNote;
    std::string extraNote;
};

// The notes of a family that reads a weight column with --weights.
inline constexpr const char* kWeightsMissingNote = "--weights reads a weight from every row";
inline constexpr const char* kWeightsExtraNote = "a weight column needs --weights";

// x y, with the weight column when --weights asks for it.
ColumnLayout pointColumns(WeightColumn weights);

struct PointTable {
    Column<cmath_vect> points;  // the first two columns of each row
    Column<double> weights;     // empty, or one per point: the column after x y
    std::size_t rows = 0;       // data rows read (also when a consumer took them)
    std::size_t columns = 0;    // numbers per row
    LineNumbers lineNumbers;    // source line of each row, from 1
    std::vector<std::string> columnNames;  // from the header row, if any
};

struct InputError {
    int line = 0;  // the offending line, from 1
    std::string message;
};

// Longest line content (before a comment) the reader takes: far beyond any
// row of numbers, and a bound on the memory a line can take.
inline constexpr std::size_t kMaxLineContent = 64 * 1024;

// Reads every line of in; the first problem ends the reading. Every row has
// the same number of columns.
std::variant<PointTable, InputError> readPointTable(std::istream& in, const ColumnLayout& layout);
std::variant<PointTable, InputError> readPointTable(std::istream& in, WeightColumn weights);

}  // namespace cfit_cli
