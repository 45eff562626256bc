// Turns a fuzzer's bytes into the arguments of a fit: small integers,
// doubles (mostly awkward ones: NaN, infinities, huge, tiny, duplicates),
// points, weights and index lists. Running out of bytes gives zeros, so
// every input decodes to something.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "cfit.h"
#include "scoped_vector.hpp"

namespace cfit_fuzz {

// The companion vectors of the unit tests: a failed construction throws,
// which ends the run with a finding.
using cfit_test::DoubleVector;
using cfit_test::LineVector;
using cfit_test::PointVector;

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return offset_ >= size_; }

    uint8_t byte() { return offset_ < size_ ? data_[offset_++] : 0; }

    // An integer in [lo, hi].
    int32_t integer(int32_t lo, int32_t hi) {
        const uint32_t span = static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo) + 1u;
        uint32_t raw = 0;
        for (int i = 0; i < 4; ++i) raw = (raw << 8) | byte();
        const uint32_t offset = span == 0 ? raw : raw % span;  // span 0: the whole int32 range
        return static_cast<int32_t>(static_cast<uint32_t>(lo) + offset);
    }

    // A double: one of the values that break numerics, a small integer (so
    // that ties, duplicates and collinear points are common), a scaled
    // value or raw bits.
    double number() {
        static constexpr double kSpecial[] = {
            0.0, -0.0, 1.0, -1.0, 0.5, 1e-300, -1e-300, 1e300, -1e300, 1e-7, 1e7, 1e15,
            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::denorm_min(),
            std::numeric_limits<double>::max(), std::numeric_limits<double>::epsilon()};
        const uint8_t kind = byte();
        switch (kind % 8) {
            case 0: return kSpecial[byte() % (sizeof kSpecial / sizeof kSpecial[0])];
            case 1:
            case 2:
            case 3: return static_cast<double>(static_cast<int8_t>(byte()) % 16);
            case 4:
            case 5: return static_cast<double>(integer(-100000, 100000)) / 1000.0;
            case 6: return static_cast<double>(integer(-1000, 1000)) * 1e6 + static_cast<double>(byte()) / 7.0;
            default: {
                uint64_t bits = 0;
                for (int i = 0; i < 8; ++i) bits = (bits << 8) | byte();
                double value;
                std::memcpy(&value, &bits, sizeof value);
                return value;
            }
        }
    }

    cmath_vect point() {
        const double x = number();
        return cmath_vect{x, byte() % 5 == 0 ? x : number()};
    }

    // Up to maxCount points; a few repeat earlier ones.
    std::vector<cmath_vect> points(int32_t maxCount) {
        const int32_t n = integer(0, maxCount);
        std::vector<cmath_vect> out;
        out.reserve(static_cast<std::size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            if (!out.empty() && byte() % 7 == 0)
                out.push_back(out[static_cast<std::size_t>(byte()) % out.size()]);
            else
                out.push_back(point());
        }
        return out;
    }

    std::vector<double> numbers(int32_t count) {
        std::vector<double> out;
        out.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
        for (int32_t i = 0; i < count; ++i) out.push_back(number());
        return out;
    }

    // A count argument: mostly the true count, sometimes a lie.
    int32_t count(std::size_t trueCount) {
        switch (byte() % 10) {
            case 0: return -1;
            case 1: return 0;
            case 2: return std::numeric_limits<int32_t>::min();
            default: return static_cast<int32_t>(trueCount);
        }
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

// Stops long searches after a number of polls, so no input runs for long.
class PollBudget {
public:
    explicit PollBudget(int32_t polls) : left_(polls) { csys_attention_setHandler(&PollBudget::poll, this); }
    ~PollBudget() { csys_attention_setHandler(nullptr, nullptr); }
    PollBudget(const PollBudget&) = delete;
    PollBudget& operator=(const PollBudget&) = delete;

private:
    static int32_t poll(void* context) {
        auto* self = static_cast<PollBudget*>(context);
        return --self->left_ < 0 ? csys_err_stopped : 0;
    }
    int32_t left_;
};

// Aborts (a finding) when a promise of the library does not hold.
inline void require(bool condition) {
    if (!condition) __builtin_trap();
}

inline bool finite(cmath_vect p) { return std::isfinite(p.x) && std::isfinite(p.y); }

inline bool allFinite(const std::vector<cmath_vect>& points) {
    for (auto p : points)
        if (!finite(p)) return false;
    return true;
}

}  // namespace cfit_fuzz
