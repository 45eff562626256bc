// Passes over the points of a robust fit: sums whose grouping depends only
// on the number of points (leaves of fixed size combined by halving, within
// chunks added in order), with a look at the stop token between chunks.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "companion/cstd/status.hpp"
#include "src/frame/lane_sums.hpp"
#include "src/frame/stop_check.hpp"

namespace cfit::robust {

// Points per chunk of a pass, between two looks at the stop token; a
// multiple of the leaf size, so that chunks hold whole leaves.
inline constexpr std::size_t kChunk = std::size_t{1} << 14;
static_assert(kChunk % kLeafSize == 0);

// The fraction of the fit done, which the stop checks of a pass publish.
struct Watch {
    double fraction = 0.0;

    int32_t check(std::uint64_t work) const {
        return frame::stopCheck(work, [this] { return fraction; });
    }
};

// Sums of K terms over indices [0, n): term(i, sums) adds index i's terms.
// Each leaf sums even and odd indices apart and joins them at its end.
// workPerPoint sizes the stop checks (point operations per index); a null
// watch makes none.
template <std::size_t K, class Term>
int32_t sumTerms(std::size_t n, const Term& term, const Watch* watch, std::uint64_t workPerPoint,
                 std::array<double, K>& out) {
    const auto leaf = [&](std::size_t begin, std::size_t end) {
        std::array<double, K> even{}, odd{};
        std::size_t i = begin;
        for (; i + 2 <= end; i += 2) {
            term(i, even);
            term(i + 1, odd);
        }
        if (i < end) term(i, even);
        for (std::size_t k = 0; k < K; ++k) even[k] += odd[k];
        return even;
    };
    out.fill(0.0);
    for (std::size_t begin = 0; begin < n; begin += kChunk) {
        const std::size_t end = std::min(n, begin + kChunk);
        const std::array<double, K> part = blockedSum<K>(begin, end, leaf);
        for (std::size_t k = 0; k < K; ++k) out[k] += part[k];
        if (watch != nullptr) CFIT_FORWARD_IF_ERROR(watch->check((end - begin) * workPerPoint));
    }
    return 0;
}

// The pass of a model's residuals: term(i, residualAt(shape, i), sums) over
// every point, summed as sumTerms sums.
template <class Model, class Shape, class Term>
int32_t residualPass(const Model& model, const Shape& shape, const Term& term, const Watch& watch,
                     std::array<double, 1>& out) {
    return sumTerms<1>(
        model.size(), [&](std::size_t i, std::array<double, 1>& s) { term(i, model.residualAt(shape, i), s); }, &watch,
        Model::kResidualWork, out);
}

}  // namespace cfit::robust
