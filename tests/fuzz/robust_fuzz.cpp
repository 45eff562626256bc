// Fuzz target of the robust fits: line, circle and ellipse in array and
// vector form, on decoded points (their count may be a lie) and any
// parameters (loss, tuning, scale mode and fixed scale, start, seed,
// confidence, sample cap, iteration limit, tolerance; the counts kept small
// so one input stays fast), sometimes with a stop token already asked to
// stop installed. What is checked:
//   - the code is one the fits document, and exactly the validation's code
//     when the parameters are bad, cmath_err_tooFewPoints below a minimal
//     sample, csys_err_badArgument for a non-finite coordinate;
//   - a failure other than a stop leaves the record and the weights as
//     they were;
//   - a success has a finite shape, a scale above 0 and finite (the fixed
//     one when fixed), weights in [0, 1], the ignored indices ascending, in
//     range and exactly the points of weight below 0.5, inlierCount the
//     rest, iterations and samples within their limits;
//   - the vector form gives the array form's code and record to the bit;
//   - every record is still valid to copy, assign, reset and destruct.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cfit.h"
#include "fuzz_input.hpp"

namespace {

using cfit_fuzz::FuzzInput;
// Aborts (a finding) when a promise does not hold, naming the check's line.
void require(bool condition, int line = __builtin_LINE()) {
    if (condition) return;
    std::fprintf(stderr, "broken promise: %s line %d\n", __FILE__, line);
    __builtin_trap();
}

constexpr int32_t kMostPoints = 40;
constexpr double kSentinel = -7.0;  // a weight the fits never write

bool finite(double x) { return std::isfinite(x); }
bool finite(const cmath_vect& p) { return cfit_fuzz::finite(p); }

bool same(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }
template <class T>
bool sameBytes(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Parameters: mostly valid and small, sometimes anything.
cfit_robustParams decodeParams(FuzzInput& in) {
    cfit_robustParams p;
    cfit_robustParams_init(&p);
    const bool wild = in.byte() % 8 == 0;
    p.loss = wild ? static_cast<uint32_t>(in.integer(0, 6)) : static_cast<uint32_t>(in.integer(0, 3));
    if (in.byte() % 2 == 0) p.tuning = wild ? in.number() : static_cast<double>(in.integer(0, 80)) / 10.0;
    p.scaleMode = wild ? static_cast<uint32_t>(in.integer(0, 2)) : static_cast<uint32_t>(in.integer(0, 1));
    if (p.scaleMode != 0 || wild) p.scale = in.byte() % 2 == 0 ? in.number() : static_cast<double>(in.integer(1, 1000)) / 100.0;
    p.start = wild ? static_cast<uint32_t>(in.integer(0, 2)) : static_cast<uint32_t>(in.integer(0, 1));
    p.seed = static_cast<uint64_t>(static_cast<uint32_t>(in.integer(INT32_MIN, INT32_MAX))) * 0x9E3779B97F4A7C15ull;
    if (in.byte() % 4 == 0) p.confidence = wild ? in.number() : static_cast<double>(in.integer(1, 999)) / 1000.0;
    p.maxSamples = wild ? in.integer(-1, 16) : in.integer(1, 16);
    p.maxIterations = wild ? in.integer(-1, 8) : in.integer(1, 8);
    if (in.byte() % 3 == 0) p.tolerance = wild ? in.number() : static_cast<double>(in.integer(0, 1000)) * 1e-9;
    return p;
}

// The fields every robust result shares, read from any of the three.
struct Summary {
    uint32_t converged;
    double scale;
    int32_t inlierCount;
    double rmsError;
    int32_t iterations;
    int32_t samples;
    std::vector<int32_t> ignored;
};

template <class Result>
Summary summaryOf(const Result& r) {
    Summary s{r.converged, r.scale, r.inlierCount, r.rmsError, r.iterations, r.samples, {}};
    if (r.ignoredIndices.size > 0)
        s.ignored.assign(r.ignoredIndices.data, r.ignoredIndices.data + r.ignoredIndices.size);
    return s;
}

bool sameSummary(const Summary& a, const Summary& b) {
    return a.converged == b.converged && same(a.scale, b.scale) && a.inlierCount == b.inlierCount &&
           same(a.rmsError, b.rmsError) && a.iterations == b.iterations && a.samples == b.samples &&
           a.ignored == b.ignored;
}

// Each family: its records, entry points, minimal sample and what a
// finite shape is.
struct LineFamily {
    using Result = cfit_robustLineFitResult;
    static constexpr int32_t kSample = 2;
    static constexpr auto construct = cfit_robustLineFitResult_construct;
    static constexpr auto constructCopy = cfit_robustLineFitResult_constructCopy;
    static constexpr auto assign = cfit_robustLineFitResult_assign;
    static constexpr auto reset = cfit_robustLineFitResult_reset;
    static constexpr auto destruct = cfit_robustLineFitResult_destruct;
    static constexpr auto fit = cfit_robustLineFit;
    static constexpr auto fitVector = cfit_robustLineFitVector;
    static const cmath_shapeFLine& shape(const Result& r) { return r.line; }
    static bool soundShape(const Result& r) {
        const cmath_shapeFLine& l = r.line;
        return finite(l.distance) && finite(l.cosine) && finite(l.sine) && finite(l.angle) && l.distance >= 0.0 &&
               std::fabs(std::hypot(l.cosine, l.sine) - 1.0) <= 1e-12;
    }
};

struct CircleFamily {
    using Result = cfit_robustCircleFitResult;
    static constexpr int32_t kSample = 3;
    static constexpr auto construct = cfit_robustCircleFitResult_construct;
    static constexpr auto constructCopy = cfit_robustCircleFitResult_constructCopy;
    static constexpr auto assign = cfit_robustCircleFitResult_assign;
    static constexpr auto reset = cfit_robustCircleFitResult_reset;
    static constexpr auto destruct = cfit_robustCircleFitResult_destruct;
    static constexpr auto fit = cfit_robustCircleFit;
    static constexpr auto fitVector = cfit_robustCircleFitVector;
    static const cmath_circle& shape(const Result& r) { return r.circle; }
    static bool soundShape(const Result& r) {
        return finite(r.circle.center) && finite(r.circle.radius) && r.circle.radius > 0.0;
    }
};

struct EllipseFamily {
    using Result = cfit_robustEllipseFitResult;
    static constexpr int32_t kSample = 5;
    static constexpr auto construct = cfit_robustEllipseFitResult_construct;
    static constexpr auto constructCopy = cfit_robustEllipseFitResult_constructCopy;
    static constexpr auto assign = cfit_robustEllipseFitResult_assign;
    static constexpr auto reset = cfit_robustEllipseFitResult_reset;
    static constexpr auto destruct = cfit_robustEllipseFitResult_destruct;
    static constexpr auto fit = cfit_robustEllipseFit;
    static constexpr auto fitVector = cfit_robustEllipseFitVector;
    static const cmath_shapeEllipse& shape(const Result& r) { return r.ellipse; }
    static bool soundShape(const Result& r) {
        const cmath_shapeEllipse& e = r.ellipse;
        return finite(e.xform.t) && finite(e.xform.m.m00) && finite(e.xform.m.m01) && finite(e.xform.m.m10) &&
               finite(e.xform.m.m11) && finite(e.radiusX) && finite(e.radiusY) && e.radiusX > 0.0 &&
               e.radiusY > 0.0 && finite(e.angle) && finite(e.cosine) && finite(e.sine);
    }
};

bool documented(int32_t code) {
    switch (code) {
        case 0:
        case csys_err_nullPointer:
        case csys_err_badArgument:
        case cmath_err_badMode:
        case cmath_err_tooFewPoints:
        case csys_err_indexOutOfRange:
        case csys_err_outOfMemory:
        case cmath_err_degenerate:
        case csys_err_stopped:
        case cfit_err_deadlinePassed: return true;
        default: return false;
    }
}

// The code the checks before the fit must give, or 1 when the fit runs.
int32_t expectedCheckCode(int32_t validation, int32_t count, int32_t sample, bool finitePoints) {
    if (count < 0) return csys_err_badArgument;
    if (validation != 0) return validation;
    if (count < sample) return cmath_err_tooFewPoints;
    if (!finitePoints) return csys_err_badArgument;
    return 1;
}

template <class Family>
void checkRun(int32_t code, int32_t expected, bool stopping, const cfit_robustParams& params,
              const typename Family::Result& before, const std::vector<double>& weightsBefore,
              const typename Family::Result& after, const std::vector<double>& weights) {
    require(documented(code));
    if (expected != 1) {
        require(code == expected);
    } else {
        require(code == 0 || code == cmath_err_degenerate || code == csys_err_outOfMemory ||
                (stopping && (code == csys_err_stopped || code == cfit_err_deadlinePassed)));
    }
    const bool stopped = code == csys_err_stopped || code == cfit_err_deadlinePassed;
    if (code < 0 && !stopped) {
        require(sameBytes(Family::shape(before), Family::shape(after)));
        require(sameSummary(summaryOf(before), summaryOf(after)));
        for (std::size_t i = 0; i < weights.size(); ++i) require(same(weights[i], weightsBefore[i]));
        return;
    }
    if (stopped && sameSummary(summaryOf(before), summaryOf(after)) &&
        sameBytes(Family::shape(before), Family::shape(after)))
        return;  // stopped before the first iterate: untouched
    // A success, or a stop with the last complete iterate.
    const Summary s = summaryOf(after);
    require(Family::soundShape(after));
    require(s.converged <= 1u && (code == 0 || s.converged == 0u));
    require(finite(s.scale) && s.scale > 0.0);
    if (params.scaleMode == cfit_robustScale_fixed && code == 0) {
        // The fixed scale, up to the rounding of the frame's unit.
        require(std::fabs(s.scale - params.scale) <= 1e-12 * params.scale);
    }
    require(finite(s.rmsError) && s.rmsError >= 0.0);
    require(s.iterations >= 0 && s.iterations <= params.maxIterations);
    require(s.samples >= 0 && (params.start == cfit_robustStart_plain ? s.samples == 0 : s.samples <= params.maxSamples));
    const int32_t n = static_cast<int32_t>(weights.size());
    require(s.inlierCount >= 0 && s.inlierCount == n - static_cast<int32_t>(s.ignored.size()));
    std::size_t next = 0;
    for (int32_t i = 0; i < n; ++i) {
        const double w = weights[static_cast<std::size_t>(i)];
        require(w >= 0.0 && w <= 1.0);
        const bool ignored = next < s.ignored.size() && s.ignored[next] == i;
        require(ignored == (w < 0.5));
        if (ignored) ++next;
        if (params.loss == cfit_robustLoss_none) require(w == 1.0);
    }
    require(next == s.ignored.size());
}

template <class Family>
void fuzzFamily(const std::vector<cmath_vect>& points, int32_t count, const cfit_robustParams& params,
                bool stopping, bool passNullWeights) {
    using Result = typename Family::Result;
    Result result, vectorResult;
    if (Family::construct(&result) < 0) return;
    if (Family::construct(&vectorResult) < 0) {
        Family::destruct(&result);
        return;
    }
    const int32_t validation = cfit_robustParams_validate(&params);
    const bool finitePoints = cfit_fuzz::allFinite(points);
    const int32_t n = static_cast<int32_t>(points.size());

    // Twice on the same record: the second run starts from the first's
    // record, so "untouched" is checked against a written one too.
    for (int run = 0; run < 2; ++run) {
        Result before;
        require(Family::constructCopy(&before, &result) == 0);
        const std::size_t weightSlots = count > 0 ? static_cast<std::size_t>(count) : 0;
        std::vector<double> weights(weightSlots, kSentinel);
        const std::vector<double> weightsBefore = weights;
        const int32_t code = Family::fit(points.data(), count, &params, &result,
                                         passNullWeights || weights.empty() ? nullptr : weights.data());
        const bool lie = count != n;
        if (!lie && !passNullWeights) {
            checkRun<Family>(code, expectedCheckCode(validation, count, Family::kSample, finitePoints), stopping,
                             params, before, weightsBefore, result, weights);
        } else {
            require(documented(code));
            if (code == 0) require(Family::soundShape(result));
        }
        Family::destruct(&before);
    }

    // The vector form on the same points: the array form's code and
    // record, to the bit.
    cfit_fuzz::PointVector vector(points);
    cfit_fuzz::DoubleVector weightVector(std::vector<double>(3, kSentinel));
    Result arrayResult;
    require(Family::construct(&arrayResult) == 0);
    std::vector<double> arrayWeights(points.size(), kSentinel);
    const int32_t arrayCode = Family::fit(points.data(), n, &params, &arrayResult,
                                          arrayWeights.empty() ? nullptr : arrayWeights.data());
    const int32_t vectorCode = Family::fitVector(&vector.v, &params, &vectorResult, &weightVector.v);
    require(documented(vectorCode));
    if (!stopping) {
        require(vectorCode == arrayCode);
        if (arrayCode == 0) {
            require(sameBytes(Family::shape(arrayResult), Family::shape(vectorResult)));
            require(sameSummary(summaryOf(arrayResult), summaryOf(vectorResult)));
            require(weightVector.v.size == n);
            for (int32_t i = 0; i < n; ++i) require(same(weightVector.v.data[i], arrayWeights[static_cast<std::size_t>(i)]));
        } else {
            require(weightVector.v.size == 3);  // untouched on failure
        }
    }
    Family::destruct(&arrayResult);

    // The record functions on whatever the runs left.
    Result copy;
    if (Family::constructCopy(&copy, &result) == 0) {
        require(Family::assign(&copy, &vectorResult) == 0);
        require(Family::reset(&copy) == 0);
        Family::destruct(&copy);
    }
    require(Family::assign(&result, &result) == 0);
    Family::destruct(&vectorResult);
    Family::destruct(&result);
}

// Installs a token already asked to stop, for the inputs that choose it.
class StoppedToken {
public:
    explicit StoppedToken(bool on) {
        if (on && cfit_stopToken_create(&token_) == 0) {
            cfit_stopToken_requestStop(token_);
            cfit_stopToken_install(token_);
        }
    }
    ~StoppedToken() {
        if (token_ != nullptr) {
            cfit_stopToken_install(nullptr);
            cfit_stopToken_destroy(token_);
        }
    }
    StoppedToken(const StoppedToken&) = delete;
    StoppedToken& operator=(const StoppedToken&) = delete;
    bool on() const { return token_ != nullptr; }

private:
    cfit_stopToken* token_ = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const cfit_robustParams params = decodeParams(in);
    const uint8_t options = in.byte();
    const std::vector<cmath_vect> points = in.points(kMostPoints);
    const int32_t count = in.count(points.size());
    StoppedToken token(options % 8 == 0);
    const bool nullWeights = options % 4 == 1;
    switch ((options >> 3) % 4) {
        case 0: fuzzFamily<LineFamily>(points, count, params, token.on(), nullWeights); break;
        case 1: fuzzFamily<CircleFamily>(points, count, params, token.on(), nullWeights); break;
        case 2: fuzzFamily<EllipseFamily>(points, count, params, token.on(), nullWeights); break;
        default:
            fuzzFamily<LineFamily>(points, count, params, token.on(), nullWeights);
            fuzzFamily<CircleFamily>(points, count, params, token.on(), nullWeights);
            fuzzFamily<EllipseFamily>(points, count, params, token.on(), nullWeights);
            break;
    }
    return 0;
}
