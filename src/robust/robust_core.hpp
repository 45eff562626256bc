// The pieces every robust fit shares: the losses and their weights, the
// robust scale of residuals, the seeded generator of the consensus start and
// its sample count.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "cfit.h"
#include "src/frame/lane_sums.hpp"
#include "src/frame/vector.hpp"

namespace cfit::robust {

enum class Loss : uint32_t { none = cfit_robustLoss_none, huber, tukey, cauchy };

// The customary tuning constants, in units of the scale: 95 % efficiency at
// the normal distribution for each loss.
inline constexpr double kHuberTuning = 1.345;
inline constexpr double kTukeyTuning = 4.685;
inline constexpr double kCauchyTuning = 2.3849;

inline double defaultTuning(Loss loss) {
    switch (loss) {
        case Loss::huber: return kHuberTuning;
        case Loss::tukey: return kTukeyTuning;
        case Loss::cauchy: return kCauchyTuning;
        case Loss::none: break;
    }
    return 1.0;
}

// sqrt(x^2 + y^2), through hypot only where the squares leave the normal
// range (a point near the end of the range of doubles; hypot costs several
// times more).
inline double planeLength(double x, double y) {
    const double squares = x * x + y * y;
    if (squares >= std::numeric_limits<double>::min() && squares <= std::numeric_limits<double>::max())
        return std::sqrt(squares);
    return std::hypot(x, y);
}

// The weights psi(u) / u of a residual u in units of tuning * scale, one
// type per loss so that a pass over the points holds no branch on it (and
// none on the residual: min and max select).
struct NoWeight {
    static double of(double) { return 1.0; }
};
// a < cap ? a : cap, as one instruction where SSE2 has it: compilers turn
// the plain form into a branch, which points on either side at random
// mispredict.
inline double lesserOf(double a, double cap) {
#if CFIT_LANES_SSE2
    return _mm_cvtsd_f64(_mm_min_sd(_mm_set_sd(a), _mm_set_sd(cap)));
#else
    return a < cap ? a : cap;
#endif
}

// (t + |t|) / 2 is t or 0 exactly, without a branch a compiler may keep
// (an unpredictable branch per point costs more than the rest of a pass);
// t must be finite.
inline double positivePart(double t) { return 0.5 * (t + std::fabs(t)); }

struct HuberWeight {
    // 1 / max(1, |u|): exactly 1 for |u| <= 1.
    static double of(double u) { return 1.0 / (1.0 + positivePart(std::fabs(u) - 1.0)); }
};
struct TukeyWeight {
    // (1 - u^2)^2 as ((1 - |u|)(1 + |u|))^2, 0 beyond |u| = 1; no square of
    // a far residual is formed, so none overflows.
    static double of(double u) {
        const double v = positivePart(1.0 - lesserOf(std::fabs(u), 2.0));
        const double t = v * (2.0 - v);
        return t * t;
    }
};
struct CauchyWeight {
    // A square that overflows gives the weight 0 it tends to.
    static double of(double u) { return 1.0 / (1.0 + u * u); }
};

// Calls body with the weight type of loss.
template <class Body>
decltype(auto) withWeight(Loss loss, Body&& body) {
    switch (loss) {
        case Loss::huber: return body(HuberWeight{});
        case Loss::tukey: return body(TukeyWeight{});
        case Loss::cauchy: return body(CauchyWeight{});
        case Loss::none: break;
    }
    return body(NoWeight{});
}

inline double weightOf(Loss loss, double u) {
    return withWeight(loss, [u](auto weight) { return decltype(weight)::of(u); });
}

// A point counts as an inlier when its weight is at least this: for the
// three losses at their default tuning, residuals up to about 2.4 to 2.7
// scales (Huber 2c, Tukey 0.54c, Cauchy c).
inline constexpr double kInlierWeight = 0.5;

// Consistency factor of the median absolute residual for the standard
// deviation of normal residuals.
inline constexpr double kMadConsistency = 1.4826;

// The median of values (reordered in place): the mean of the two middle
// values for an even count. values is not empty.
inline double medianInPlace(std::span<double> values) {
    const std::size_t n = values.size();
    const std::size_t upper = n / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(upper), values.end());
    const double high = values[upper];
    if (n % 2 == 1) return high;
    const double low = *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(upper));
    return 0.5 * (low + high);
}

// 1.4826 * median |r|: the residuals are distances from the fitted shape,
// centred on 0 by the fit. work is scratch of residuals.size() doubles.
inline double madScale(std::span<const double> residuals, std::span<double> work) {
    for (std::size_t i = 0; i < residuals.size(); ++i) work[i] = std::fabs(residuals[i]);
    return kMadConsistency * medianInPlace(work.first(residuals.size()));
}

// The generator of the consensus start: xoshiro256** seeded by splitmix64,
// written here so that a seed gives the same draws on every platform.
class Generator {
public:
    explicit Generator(uint64_t seed) {
        uint64_t x = seed;
        for (uint64_t& word : state_) word = splitMix(x);
    }

    uint64_t next() {
        const uint64_t result = rotate(state_[1] * 5, 7) * 9;
        const uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = rotate(state_[3], 45);
        return result;
    }

    // Uniform in [0, n) for n >= 1, by rejection: no modulo bias.
    uint64_t below(uint64_t n) {
        const uint64_t limit = std::numeric_limits<uint64_t>::max() - std::numeric_limits<uint64_t>::max() % n;
        uint64_t x = next();
        while (x >= limit) x = next();
        return x % n;
    }

private:
    static uint64_t rotate(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    static uint64_t splitMix(uint64_t& x) {
        uint64_t z = (x += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    uint64_t state_[4];
};

// The inlier share the consensus start is sized for: the samples drawn
// find, with the caller's confidence, one sample of inliers alone among
// points of which this share are inliers.
inline constexpr double kDesignInlierShare = 0.5;

// ceil(log(1 - confidence) / log(1 - w^k)) for w = kDesignInlierShare,
// capped at maxSamples; at least 1.
inline int32_t sampleCount(double confidence, int32_t minimalPoints, int32_t maxSamples) {
    const double clean = std::pow(kDesignInlierShare, minimalPoints);
    const double needed = std::ceil(std::log1p(-confidence) / std::log1p(-clean));
    if (!(needed < static_cast<double>(maxSamples))) return maxSamples;
    return std::max<int32_t>(1, static_cast<int32_t>(needed));
}

// The settings of one robust fit, from a checked cfit_robustParams.
struct Settings {
    Loss loss = Loss::huber;
    double tuning = kHuberTuning;
    bool fixedScale = false;
    double scale = 1.0;
    bool sampling = false;
    uint64_t seed = 0;
    double confidence = 0.99;
    int32_t maxSamples = 500;
    int32_t maxIterations = 100;
    double tolerance = 1e-10;
};

// The checks of cfit_robustParams_validate; on success settings is filled.
int32_t settingsOf(const cfit_robustParams& params, Settings& settings);

}  // namespace cfit::robust
