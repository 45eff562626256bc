// Fuzz target of the residuals and uncertainty functions of every family
// (line, circle, parabola, point-to-point of each dof, point-to-line), on
// decoded points, weights (sometimes none) and shapes (mostly consistent
// ones, sometimes raw numbers), with counts that may be a lie. What is
// checked:
//   - the code is one of the documented ones; a non-finite coordinate or
//     weight gives csys_err_badArgument, a negative weight
//     cmath_err_negativeWeight, and for finite input of a sound shape the
//     code is 0, cmath_err_tooFewPoints exactly when the degrees of freedom
//     would be below 1, or csys_err_overflow;
//   - on failure nothing is written (record and residual array keep their
//     bytes);
//   - on success count, freeParameters and degreesOfFreedom are the
//     family's, the unused entries 0, conditionRatio in [0, 1] and the flag
//     its comparison with the threshold, sigma finite and not negative, the
//     covariance exactly symmetric with no NaN, a diagonal not negative,
//     every entry +infinity exactly when conditionRatio is 0, an infinite
//     entry only beside an infinite variance, and each standard uncertainty
//     the square root of its variance (where that is a normal number);
//   - line and circle residuals are no NaN, and match a long-double
//     evaluation for coordinates of ordinary size.
#include <algorithm>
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

constexpr int32_t kMostPoints = 24;
constexpr uint8_t kFill = 0xA5;  // the bytes of an output before a call
constexpr double kPi = 3.14159265358979323846;

bool finite(double x) { return std::isfinite(x); }

template <class T>
void fill(T& value) {
    std::memset(&value, kFill, sizeof(T));
}

template <class T>
bool untouched(const T* values, std::size_t count) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(values);
    return std::all_of(bytes, bytes + count * sizeof(T), [](uint8_t b) { return b == kFill; });
}

bool documented(int32_t code) {
    switch (code) {
        case 0:
        case csys_err_nullPointer:
        case csys_err_badArgument:
        case cmath_err_negativeWeight:
        case cmath_err_badMode:
        case cmath_err_tooFewPoints:
        case csys_err_overflow: return true;
        default: return false;
    }
}

// What a family promises for a call on given input.
struct Expectation {
    bool finitePoints;    // every coordinate (and line) finite
    bool weightsFinite;   // no weight NaN or infinite
    bool weightsNonNegative;
    bool soundShape;      // a shape the function must accept
    std::size_t equations;  // of weight above 0
    int32_t count;        // reported parameters
    int32_t free;         // free parameters
};

void checkUncertaintyCode(int32_t code, const Expectation& e) {
    require(documented(code));
    if (!e.finitePoints || !e.weightsFinite) {
        require(code == csys_err_badArgument || (!e.soundShape && code == cmath_err_badMode));
        return;
    }
    if (!e.weightsNonNegative) {
        require(code == cmath_err_negativeWeight || (!e.soundShape && (code == csys_err_badArgument || code == cmath_err_badMode)));
        return;
    }
    if (!e.soundShape) {
        require(code != cmath_err_negativeWeight);
        return;
    }
    const bool tooFew = e.equations < static_cast<std::size_t>(e.free) + 1;
    if (tooFew) require(code == cmath_err_tooFewPoints);
    else require(code == 0 || code == csys_err_overflow);
}

void checkRecord(const cfit_uncertainty& u, const Expectation& e) {
    require(u.count == e.count && u.freeParameters == e.free);
    require(u.degreesOfFreedom == static_cast<int32_t>(e.equations) - e.free && u.degreesOfFreedom >= 1);
    require(u.conditionRatio >= 0.0 && u.conditionRatio <= 1.0);
    require(u.undetermined == (u.conditionRatio < CFIT_UNCERTAINTY_UNDETERMINED_RATIO ? 1u : 0u));
    // sigma may exceed the range of double (a line 1e308 off its points),
    // as a variance may: +infinity then, never NaN.
    require(!std::isnan(u.sigma) && u.sigma >= 0.0);
    const int n = u.count;
    const bool singular = u.conditionRatio == 0.0;
    for (int i = 0; i < CFIT_UNCERTAINTY_MAX_PARAMETERS; ++i) {
        for (int j = 0; j < CFIT_UNCERTAINTY_MAX_PARAMETERS; ++j) {
            const double c = u.covariance[i][j];
            if (i >= n || j >= n) {
                require(c == 0.0);
                continue;
            }
            require(!std::isnan(c));
            require(std::bit_cast<uint64_t>(c) == std::bit_cast<uint64_t>(u.covariance[j][i]));
            if (singular) require(c == INFINITY);
            if (std::isinf(c)) require(u.covariance[i][i] == INFINITY || u.covariance[j][j] == INFINITY);
        }
        const double s = u.standardUncertainty[i];
        if (i >= n) {
            require(s == 0.0);
            continue;
        }
        const double variance = u.covariance[i][i];
        require(!std::isnan(s) && s >= 0.0 && variance >= 0.0);
        if (singular) require(s == INFINITY);
        if (std::isnormal(variance) && finite(variance)) {
            require(std::fabs(s - std::sqrt(variance)) <= 4e-16 * s);
        } else if (variance == INFINITY) {
            require(s > 0.0);
        }
    }
}

// A line: mostly a unit direction from an angle, sometimes raw fields.
cmath_shapeFLine decodeLine(FuzzInput& in, bool& sound) {
    cmath_shapeFLine l{};
    if (in.byte() % 6 == 0) {
        l.distance = in.number(), l.cosine = in.number(), l.sine = in.number(), l.angle = in.number();
        sound = finite(l.distance) && finite(l.angle) && finite(l.cosine) && finite(l.sine) &&
                std::hypot(l.cosine, l.sine) > 1e-150 && std::hypot(l.cosine, l.sine) < 1e150;
        return l;
    }
    const double angle = static_cast<double>(in.integer(-3600, 3600)) * kPi / 3600.0;
    l.angle = angle, l.cosine = std::cos(angle), l.sine = std::sin(angle);
    l.normalX = -l.sine, l.normalY = l.cosine;
    l.distance = in.number();
    sound = finite(l.distance);
    return l;
}

cmath_circle decodeCircle(FuzzInput& in, bool& sound) {
    cmath_circle c{in.point(), in.number()};
    sound = cfit_fuzz::finite(c.center) && finite(c.radius);
    return c;
}

cmath_shapeParabola decodeParabola(FuzzInput& in, bool& sound) {
    cmath_shapeParabola p{};
    const bool raw = in.byte() % 6 == 0;
    p.pose.angle = raw ? in.number() : static_cast<double>(in.integer(-3600, 3600)) * kPi / 3600.0;
    p.pose.cosine = raw ? in.number() : std::cos(p.pose.angle);
    p.pose.sine = raw ? in.number() : std::sin(p.pose.angle);
    p.pose.t = in.point();
    p.coefficient = in.number();
    const double length = std::hypot(p.pose.cosine, p.pose.sine);
    sound = finite(p.pose.angle) && cfit_fuzz::finite(p.pose.t) && finite(p.coefficient) && length > 1e-150 &&
            length < 1e150;
    return p;
}

cmath_xformLinear decodeXform(FuzzInput& in, bool& sound) {
    cmath_xformLinear x{};
    if (in.byte() % 3 == 0) {
        x.m = {in.number(), in.number(), in.number(), in.number()};
    } else {  // a rotation, sometimes scaled
        const double angle = static_cast<double>(in.integer(-3600, 3600)) * kPi / 3600.0;
        const double scale = in.byte() % 2 == 0 ? 1.0 : static_cast<double>(in.integer(1, 400)) / 100.0;
        x.m = {scale * std::cos(angle), -scale * std::sin(angle), scale * std::sin(angle), scale * std::cos(angle)};
    }
    x.t = in.point();
    sound = cfit_fuzz::finite(x.t) && finite(x.m.m00) && finite(x.m.m01) && finite(x.m.m10) && finite(x.m.m11);
    return x;
}

// Weights: none, or one per point (mostly small integers, so zeros and
// ties are common; sometimes anything).
std::vector<double> decodeWeights(FuzzInput& in, std::size_t count, bool& given) {
    given = in.byte() % 3 != 0;
    std::vector<double> w;
    if (!given) return w;
    const bool wild = in.byte() % 4 == 0;
    for (std::size_t i = 0; i < count; ++i)
        w.push_back(wild ? in.number() : static_cast<double>(in.integer(0, 4)) / 2.0);
    return w;
}

struct WeightFacts {
    bool finite = true, nonNegative = true;
    std::size_t positive = 0;
};

WeightFacts factsOf(const std::vector<double>& w, bool given, std::size_t count) {
    WeightFacts f;
    if (!given) {
        f.positive = count;
        return f;
    }
    // The weights are checked in order: the first bad one decides.
    for (double x : w) {
        if (f.finite && f.nonNegative) {
            if (!finite(x)) f.finite = false;
            else if (x < 0.0) f.nonNegative = false;
        }
        if (x > 0.0 && finite(x)) ++f.positive;
    }
    return f;
}

// The point-to-line functions read a line's direction and distance, not
// its angle field.
bool allFinite(const std::vector<cmath_shapeFLine>& lines) {
    return std::all_of(lines.begin(), lines.end(), [](const cmath_shapeFLine& l) {
        return finite(l.distance) && finite(l.cosine) && finite(l.sine);
    });
}

// Calls one uncertainty function with the output filled, and checks it.
template <class Call>
void runUncertainty(const Call& call, const Expectation& e, bool checked) {
    cfit_uncertainty u;
    fill(u);
    const int32_t code = call(&u);
    require(documented(code));
    if (code < 0) require(untouched(&u, 1));
    if (!checked) return;
    checkUncertaintyCode(code, e);
    if (code == 0) checkRecord(u, e);
}

// Calls one residual function with the output filled, and checks the code.
template <class T, class Call>
std::vector<T> runResiduals(const Call& call, std::size_t slots, bool finiteInput, bool soundShape, bool checked,
                            int32_t& code) {
    std::vector<T> residuals(std::max<std::size_t>(slots, 1));
    for (auto& r : residuals) fill(r);
    code = call(residuals.data());
    require(documented(code) && code != cmath_err_negativeWeight && code != cmath_err_tooFewPoints &&
            code != csys_err_overflow);
    if (code < 0) require(untouched(residuals.data(), residuals.size()));
    if (checked) {
        if (!finiteInput) require(code == csys_err_badArgument);
        else if (soundShape) require(code == 0);
    }
    return residuals;
}

bool ordinary(double x) { return std::fabs(x) < 1e100 && (x == 0.0 || std::fabs(x) > 1e-100); }
bool ordinary(const cmath_vect& p) { return ordinary(p.x) && ordinary(p.y); }

void fuzzLine(FuzzInput& in, const std::vector<cmath_vect>& points, int32_t count, bool checked) {
    bool sound = false;
    const cmath_shapeFLine line = decodeLine(in, sound);
    bool given = false;
    const std::vector<double> weights = decodeWeights(in, points.size(), given);
    const WeightFacts w = factsOf(weights, given, points.size());
    const bool finitePoints = cfit_fuzz::allFinite(points);
    int32_t code = 0;
    const auto residuals = runResiduals<double>(
        [&](double* out) { return cfit_lineResiduals(points.data(), count, &line, out); }, points.size(),
        finitePoints, sound, checked, code);
    if (checked && code == 0) {
        const long double length = std::hypot(static_cast<long double>(line.cosine), static_cast<long double>(line.sine));
        const long double c = line.cosine / length, s = line.sine / length;
        for (std::size_t i = 0; i < points.size(); ++i) {
            require(!std::isnan(residuals[i]));
            if (!ordinary(points[i]) || !ordinary(line.distance)) continue;
            const long double expected = c * points[i].y - s * points[i].x - line.distance;
            const double size = std::max({std::fabs(points[i].x), std::fabs(points[i].y), std::fabs(line.distance)});
            require(std::fabs(static_cast<long double>(residuals[i]) - expected) <= 1e-14L * size);
        }
    }
    const Expectation e{finitePoints, w.finite, w.nonNegative, sound, w.positive, 4, 2};
    runUncertainty([&](cfit_uncertainty* u) {
        return cfit_lineUncertainty(points.data(), given ? weights.data() : nullptr, count, &line, u);
    }, e, checked);
}

void fuzzCircle(FuzzInput& in, const std::vector<cmath_vect>& points, int32_t count, bool checked) {
    bool sound = false;
    const cmath_circle circle = decodeCircle(in, sound);
    bool given = false;
    const std::vector<double> weights = decodeWeights(in, points.size(), given);
    const WeightFacts w = factsOf(weights, given, points.size());
    const bool finitePoints = cfit_fuzz::allFinite(points);
    int32_t code = 0;
    const auto residuals = runResiduals<double>(
        [&](double* out) { return cfit_circleResiduals(points.data(), count, &circle, out); }, points.size(),
        finitePoints, sound, checked, code);
    if (checked && code == 0) {
        for (std::size_t i = 0; i < points.size(); ++i) {
            require(!std::isnan(residuals[i]));
            if (!ordinary(points[i]) || !ordinary(circle.center) || !ordinary(circle.radius)) continue;
            const long double dx = static_cast<long double>(points[i].x) - circle.center.x;
            const long double dy = static_cast<long double>(points[i].y) - circle.center.y;
            const long double expected = std::sqrt(dx * dx + dy * dy) - circle.radius;
            const double size = std::max({std::fabs(points[i].x), std::fabs(points[i].y), std::fabs(circle.center.x),
                                          std::fabs(circle.center.y), std::fabs(circle.radius)});
            require(std::fabs(static_cast<long double>(residuals[i]) - expected) <= 1e-14L * size);
        }
    }
    const Expectation e{finitePoints, w.finite, w.nonNegative, sound, w.positive, 3, 3};
    runUncertainty([&](cfit_uncertainty* u) {
        return cfit_circleUncertainty(points.data(), given ? weights.data() : nullptr, count, &circle, u);
    }, e, checked);
}

void fuzzParabola(FuzzInput& in, const std::vector<cmath_vect>& points, int32_t count, bool checked) {
    bool sound = false;
    const cmath_shapeParabola parabola = decodeParabola(in, sound);
    bool given = false;
    const std::vector<double> weights = decodeWeights(in, points.size(), given);
    const WeightFacts w = factsOf(weights, given, points.size());
    const bool finitePoints = cfit_fuzz::allFinite(points);
    int32_t code = 0;
    runResiduals<double>(
        [&](double* out) { return cfit_parabolaResiduals(points.data(), count, &parabola, out); }, points.size(),
        finitePoints, sound, checked, code);
    const Expectation e{finitePoints, w.finite, w.nonNegative, sound, w.positive, 4, 4};
    runUncertainty([&](cfit_uncertainty* u) {
        return cfit_parabolaUncertainty(points.data(), given ? weights.data() : nullptr, count, &parabola, u);
    }, e, checked);
}

void fuzzPointToPoint(FuzzInput& in, const std::vector<cmath_vect>& source, int32_t count, bool checked) {
    bool sound = false;
    const cmath_xformLinear xform = decodeXform(in, sound);
    const uint32_t dof = static_cast<uint32_t>(in.integer(2, 7));
    // Targets: the mapped sources moved a little, or anything.
    std::vector<cmath_vect> target;
    const bool wild = in.byte() % 4 == 0;
    for (const cmath_vect& s : source) {
        if (wild) {
            target.push_back(in.point());
        } else {
            const double jx = static_cast<double>(static_cast<int8_t>(in.byte())) / 64.0;
            const double jy = static_cast<double>(static_cast<int8_t>(in.byte())) / 64.0;
            target.push_back({xform.m.m00 * s.x + xform.m.m01 * s.y + xform.t.x + jx,
                              xform.m.m10 * s.x + xform.m.m11 * s.y + xform.t.y + jy});
        }
    }
    bool given = false;
    const std::vector<double> weights = decodeWeights(in, source.size(), given);
    const WeightFacts w = factsOf(weights, given, source.size());
    const bool finitePoints = cfit_fuzz::allFinite(source) && cfit_fuzz::allFinite(target);
    int32_t code = 0;
    runResiduals<cmath_vect>(
        [&](cmath_vect* out) { return cfit_pointToPointResiduals(target.data(), source.data(), count, &xform, out); },
        source.size(), finitePoints, sound, checked, code);
    // The rigid and two-scale families read their parameters from M; a
    // dof outside 3 to 6 is cmath_err_badMode.
    const bool knownDof = dof >= 3 && dof <= 6;
    const int32_t parameters = static_cast<int32_t>(dof);
    Expectation e{finitePoints, w.finite, w.nonNegative, sound && knownDof, 2 * w.positive, parameters, parameters};
    cfit_uncertainty u;
    fill(u);
    const int32_t uCode = cfit_pointToPointUncertainty(target.data(), source.data(), given ? weights.data() : nullptr,
                                                       count, dof, &xform, &u);
    require(documented(uCode));
    if (uCode < 0) require(untouched(&u, 1));
    if (!checked) return;
    if (sound && !knownDof) require(uCode == cmath_err_badMode);
    if (!sound || !knownDof) return;
    checkUncertaintyCode(uCode, e);
    if (uCode == 0) checkRecord(u, e);
}

void fuzzPointToLine(FuzzInput& in, const std::vector<cmath_vect>& points, int32_t count, bool checked) {
    bool sound = false;
    const cmath_xformLinear xform = decodeXform(in, sound);
    std::vector<cmath_shapeFLine> lines;
    bool linesSound = true;
    for (std::size_t i = 0; i < points.size(); ++i) {
        bool one = false;
        lines.push_back(decodeLine(in, one));
        linesSound = linesSound && one;
    }
    bool given = false;
    const std::vector<double> weights = decodeWeights(in, points.size(), given);
    const WeightFacts w = factsOf(weights, given, points.size());
    const bool finitePoints = cfit_fuzz::allFinite(points) && allFinite(lines);
    int32_t code = 0;
    runResiduals<double>(
        [&](double* out) { return cfit_pointToLineResiduals(points.data(), lines.data(), count, &xform, out); },
        points.size(), finitePoints, sound && linesSound, checked, code);
    const Expectation e{finitePoints, w.finite, w.nonNegative, sound && linesSound, w.positive, 6, 6};
    runUncertainty([&](cfit_uncertainty* u) {
        return cfit_pointToLineUncertainty(points.data(), lines.data(), given ? weights.data() : nullptr, count,
                                           &xform, u);
    }, e, checked);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const uint8_t family = in.byte();
    const std::vector<cmath_vect> points = in.points(kMostPoints);
    const int32_t count = in.count(points.size());
    // A count that lies is answered by the checks before any point is
    // read; only the code list is checked then.
    const bool checked = count == static_cast<int32_t>(points.size());
    switch (family % 5) {
        case 0: fuzzLine(in, points, count, checked); break;
        case 1: fuzzCircle(in, points, count, checked); break;
        case 2: fuzzParabola(in, points, count, checked); break;
        case 3: fuzzPointToPoint(in, points, count, checked); break;
        default: fuzzPointToLine(in, points, count, checked); break;
    }
    return 0;
}
