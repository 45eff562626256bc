/*
 * cfit.hpp - a thin, header-only C++17 layer over the C interface of cfit.h.
 *
 * What it adds for C++ callers:
 *   - Status: a result code with its name and message, tested with ok();
 *   - Expected<T>: a value or the Status of the failure (no exceptions
 *     needed; valueOrThrow() offers the throwing form);
 *   - PointSpan: points as a span of cmath_vect; the fit functions also take
 *     any range of pair-like elements (std::pair, std::array<double, 2>,
 *     std::tuple) or of structs with x and y members, copying them once;
 *   - per family, an options struct whose defaults are those of the
 *     family's _init, a RAII result record (the destructor calls _destruct)
 *     and a plain value result;
 *   - per family, residuals(points, shape) and uncertainty(points, shape
 *     [, weights]): the library's signed residuals and the covariance and
 *     standard uncertainties of a fitted shape (section "Residuals and
 *     uncertainty", at the end).
 *
 * Every family follows the shape of the line family:
 *   LineFitOptions options;                      // defaults of _init
 *   cfit::Expected<cfit::LineFit> fit = cfit::fitLine(points, options);
 *   if (!fit) report(fit.status().name(), fit.status().message());
 *   else use(fit->line, fit->rmsError, fit->accepted, fit->ignoredIndices);
 * and, to fit repeatedly into one record:
 *   cfit::LineFitRecord record;
 *   cfit::Status s = cfit::fitLine(points, options, record);
 *   cfit::LineFit value = record.value();
 */
#ifndef CFIT_HPP
#define CFIT_HPP

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>
#if defined(__cpp_exceptions)
#include <stdexcept>
#endif

#include "cfit.h"

namespace cfit {

/* ======================================================================== */
/* Status and Expected                                                      */
/* ======================================================================== */

// A result code of the library: negative is failure.
class Status {
public:
    constexpr Status() noexcept = default;
    constexpr explicit Status(int32_t code) noexcept : code_(code) {}

    constexpr int32_t code() const noexcept { return code_; }
    constexpr bool ok() const noexcept { return code_ >= 0; }
    constexpr explicit operator bool() const noexcept { return ok(); }
    // The code's name, such as "cmath_err_degenerate" (static storage).
    const char* name() const noexcept { return cfit_resultName(code_); }
    // The code's one-line meaning (static storage).
    const char* message() const noexcept { return cfit_resultMessage(code_); }

    friend constexpr bool operator==(Status a, Status b) noexcept { return a.code_ == b.code_; }
    friend constexpr bool operator!=(Status a, Status b) noexcept { return a.code_ != b.code_; }

private:
    int32_t code_ = cmath_ok;
};

#if defined(__cpp_exceptions)
// The throwing form of a failed Status.
class Error : public std::runtime_error {
public:
    explicit Error(Status status)
        : std::runtime_error(std::string(status.name()) + ": " + status.message()),
          status_(status) {}
    Status status() const noexcept { return status_; }

private:
    Status status_;
};
#endif

// A value, or the failing Status that prevented it.
template <class T>
class Expected {
public:
    Expected(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
    Expected(Status failure) : status_(failure) {}   // NOLINT: implicit by design

    bool ok() const noexcept { return value_.has_value(); }
    explicit operator bool() const noexcept { return ok(); }
    // cmath_ok for a value; the failure's code otherwise.
    Status status() const noexcept { return status_; }

    // Precondition for these four: ok().
    const T& value() const& { return *value_; }
    T& value() & { return *value_; }
    const T& operator*() const& { return *value_; }
    const T* operator->() const { return &*value_; }

#if defined(__cpp_exceptions)
    // The value, or cfit::Error carrying the failure.
    const T& valueOrThrow() const& {
        if (!ok()) throw Error(status_);
        return *value_;
    }
    T valueOrThrow() && {
        if (!ok()) throw Error(status_);
        return std::move(*value_);
    }
#endif

private:
    Status status_;
    std::optional<T> value_;
};

/* ======================================================================== */
/* Point input                                                              */
/* ======================================================================== */

// A non-owning view of contiguous points.
struct PointSpan {
    const cmath_vect* data = nullptr;
    std::size_t size = 0;

    constexpr PointSpan() noexcept = default;
    constexpr PointSpan(const cmath_vect* first, std::size_t count) noexcept
        : data(first), size(count) {}
    // Any contiguous container of cmath_vect (std::vector, std::array,
    // std::span, a C array).
    template <class Range,
              class = std::enable_if_t<std::is_same_v<
                  std::remove_cv_t<std::remove_pointer_t<decltype(std::data(std::declval<const Range&>()))>>,
                  cmath_vect>>>
    constexpr PointSpan(const Range& points) noexcept  // NOLINT: implicit by design
        : data(std::data(points)), size(std::size(points)) {}

    constexpr const cmath_vect* begin() const noexcept { return data; }
    constexpr const cmath_vect* end() const noexcept { return data + size; }
};

// A non-owning view of contiguous weights, one per point.
struct WeightSpan {
    const double* data = nullptr;
    std::size_t size = 0;

    constexpr WeightSpan() noexcept = default;
    constexpr WeightSpan(const double* first, std::size_t count) noexcept
        : data(first), size(count) {}
    // Any contiguous container of double (std::vector, std::array, a C array).
    template <class Range,
              class = std::enable_if_t<std::is_same_v<
                  std::remove_cv_t<std::remove_pointer_t<decltype(std::data(std::declval<const Range&>()))>>,
                  double>>>
    constexpr WeightSpan(const Range& weights) noexcept  // NOLINT: implicit by design
        : data(std::data(weights)), size(std::size(weights)) {}
};

namespace detail {

template <class P, class = void>
struct HasXY : std::false_type {};
template <class P>
struct HasXY<P, std::void_t<decltype(double(std::declval<const P&>().x)),
                            decltype(double(std::declval<const P&>().y))>> : std::true_type {};

template <class P, class = void>
struct IsPairLike : std::false_type {};
template <class P>
struct IsPairLike<P, std::void_t<decltype(double(std::get<0>(std::declval<const P&>()))),
                                 decltype(double(std::get<1>(std::declval<const P&>())))>>
    : std::bool_constant<std::tuple_size<P>::value == 2> {};

template <class P>
cmath_vect toVect(const P& p) {
    if constexpr (HasXY<P>::value) {
        return cmath_vect{double(p.x), double(p.y)};
    } else {
        static_assert(IsPairLike<P>::value,
                      "points must be cmath_vect, pairs of doubles or have x and y members");
        return cmath_vect{double(std::get<0>(p)), double(std::get<1>(p))};
    }
}

template <class Range>
using ElementOf = std::remove_cv_t<std::remove_reference_t<decltype(*std::begin(std::declval<const Range&>()))>>;

template <class Range>
constexpr bool isPointSpanSource = std::is_convertible_v<const Range&, PointSpan>;

// Points of a range as a PointSpan: a view when the range already holds
// contiguous cmath_vect, else a copy kept in `storage`.
template <class Range>
PointSpan spanOf(const Range& points, std::vector<cmath_vect>& storage) {
    if constexpr (isPointSpanSource<Range>) {
        return PointSpan(points);
    } else {
        storage.clear();
        for (const auto& p : points) storage.push_back(toVect(p));
        return PointSpan(storage.data(), storage.size());
    }
}

// The C interface counts points in int32_t.
inline bool fitsInCount(std::size_t size) noexcept {
    return size <= static_cast<std::size_t>(std::numeric_limits<int32_t>::max());
}

inline std::vector<int> toIndices(const cstd_vector32& v) {
    return std::vector<int>(v.data, v.data + v.size);
}

}  // namespace detail

/* ======================================================================== */
/* RAII result records                                                      */
/* ======================================================================== */

// Owns one C result record: constructs it, copies it deeply, destructs it.
// Traits names the record type and its _construct, _constructCopy, _assign
// and _destruct functions. A record whose construction failed (see
// constructStatus) holds raw storage and is constructed again on next use.
// A moved-from record is left in that raw state; the library keeps no
// pointer to a record after a call, so moving the storage is safe.
template <class Traits>
class ResultRecord {
public:
    using Raw = typename Traits::Raw;

    ResultRecord() noexcept { construct(); }
    ~ResultRecord() { release(); }

    ResultRecord(const ResultRecord& other) noexcept {
        if (!other.constructed_) {
            construct();
            return;
        }
        constructStatus_ = Status(Traits::constructCopy(&raw_, &other.raw_));
        constructed_ = constructStatus_.ok();
    }
    ResultRecord& operator=(const ResultRecord& other) noexcept {
        if (this == &other) return *this;
        if (!other.constructed_) {
            release();
            construct();
        } else if (!ensureConstructed() || Traits::assign(&raw_, &other.raw_) < 0) {
            // The in-place copy failed: fall back to a fresh copy. If that
            // fails too, this record is left unconstructed (constructStatus()
            // says why).
            ResultRecord copy(other);
            swap(copy);
        }
        return *this;
    }
    ResultRecord(ResultRecord&& other) noexcept
        : raw_(other.raw_), constructed_(other.constructed_),
          constructStatus_(other.constructStatus_) {
        other.constructed_ = false;
    }
    ResultRecord& operator=(ResultRecord&& other) noexcept {
        if (this != &other) {
            ResultRecord moved(std::move(other));
            swap(moved);
        }
        return *this;
    }
    void swap(ResultRecord& other) noexcept {
        std::swap(raw_, other.raw_);
        std::swap(constructed_, other.constructed_);
        std::swap(constructStatus_, other.constructStatus_);
    }

    // cmath_ok, or the code of the failed _construct or _constructCopy.
    Status constructStatus() const noexcept { return constructStatus_; }
    bool constructed() const noexcept { return constructed_; }

    // Constructs the record if it is raw; false when that fails.
    bool ensureConstructed() noexcept {
        if (!constructed_) construct();
        return constructed_;
    }

    Raw* raw() noexcept { return &raw_; }
    const Raw* raw() const noexcept { return &raw_; }

    // The plain value of the record (the family's value type).
    auto value() const { return Traits::toValue(raw_); }

private:
    void construct() noexcept {
        constructStatus_ = Status(Traits::construct(&raw_));
        constructed_ = constructStatus_.ok();
    }
    void release() noexcept {
        if (constructed_) Traits::destruct(&raw_);
        constructed_ = false;
    }

    Raw raw_{};
    bool constructed_ = false;
    Status constructStatus_;
};

/* ======================================================================== */
/* Line fit                                                                 */
/* ======================================================================== */

// fitMode of the line fit.
enum class LineFitMode : int32_t {
    leastSquares = 0,  // rmsError: RMS distance of the kept points
    minimumZone = 1,   // rmsError: largest distance of a kept point
};

// Options of the line fit; the defaults are those of cmath_lineFitParams_init.
struct LineFitOptions {
    int numIgnore = 0;                                         // points to exclude
    double rmsLimit = std::numeric_limits<double>::infinity(); // accepted below this error
    LineFitMode mode = LineFitMode::leastSquares;
};

// An infinite line: unit direction (cosine, sine) and signed distance, the
// points p with cosine * p.y - sine * p.x == distance.
struct Line {
    double cosine = 1.0;
    double sine = 0.0;
    double distance = 0.0;

    cmath_vect direction() const noexcept { return {cosine, sine}; }
    // The unit normal (-sine, cosine), along which distance is measured.
    cmath_vect normal() const noexcept { return {-sine, cosine}; }
    // Direction angle in radians, in [-pi, pi] (atan2 of the direction).
    double angle() const noexcept { return std::atan2(sine, cosine); }
    double angleDegrees() const noexcept { return angle() * (180.0 / 3.14159265358979323846); }
    // Signed distance of p from the line, positive on the normal's side.
    double signedDistance(cmath_vect p) const noexcept {
        return cosine * p.y - sine * p.x - distance;
    }
    // The point of the line nearest to p.
    cmath_vect project(cmath_vect p) const noexcept {
        const double r = signedDistance(p);
        return {p.x + sine * r, p.y - cosine * r};
    }
    // The point of the line nearest to the origin.
    cmath_vect pointNearestOrigin() const noexcept { return {-sine * distance, cosine * distance}; }
};

// The plain value of a line fit.
struct LineFit {
    Line line;
    double rmsError = 0.0;
    bool accepted = false;
    std::vector<int> ignoredIndices;  // input indices of the excluded points
};

inline cmath_lineFitParams toParams(const LineFitOptions& options) noexcept {
    cmath_lineFitParams params;
    cmath_lineFitParams_init(&params);
    params.numIgnore = options.numIgnore;
    params.rmsLimit = options.rmsLimit;
    params.fitMode = static_cast<int32_t>(options.mode);
    return params;
}

inline Status validate(const LineFitOptions& options) noexcept {
    const cmath_lineFitParams params = toParams(options);
    return Status(cmath_lineFitParams_validate(&params));
}

namespace detail {
struct LineRecordTraits {
    using Raw = cmath_lineFitResult;
    static int32_t construct(Raw* r) { return cmath_lineFitResult_construct(r); }
    static int32_t constructCopy(Raw* d, const Raw* s) { return cmath_lineFitResult_constructCopy(d, s); }
    static int32_t assign(Raw* d, const Raw* s) { return cmath_lineFitResult_assign(d, s); }
    static int32_t destruct(Raw* r) { return cmath_lineFitResult_destruct(r); }
    static LineFit toValue(const Raw& r) {
        LineFit fit;
        fit.line = Line{r.line.cosine, r.line.sine, r.line.distance};
        fit.rmsError = r.rmsError;
        fit.accepted = r.accepted != 0;
        fit.ignoredIndices = toIndices(r.ignoredIndices);
        return fit;
    }
};
}  // namespace detail

// A cmath_lineFitResult owned for its whole life.
using LineFitRecord = ResultRecord<detail::LineRecordTraits>;

// Fits into an existing record (which keeps what the fit left on failure).
inline Status fitLine(PointSpan points, const LineFitOptions& options, LineFitRecord& record) {
    if (!record.ensureConstructed()) return record.constructStatus();
    if (!detail::fitsInCount(points.size)) return Status(csys_err_indexOutOfRange);
    const cmath_lineFitParams params = toParams(options);
    return Status(cmath_lineFit(points.data, static_cast<int32_t>(points.size), &params, record.raw()));
}

// Fits a line to any range of points.
template <class Range>
Expected<LineFit> fitLine(const Range& points, const LineFitOptions& options = {}) {
    std::vector<cmath_vect> storage;
    LineFitRecord record;
    const Status status = fitLine(detail::spanOf(points, storage), options, record);
    if (!status.ok()) return status;
    return record.value();
}

/* ======================================================================== */
/* Circle fit                                                               */
/* ======================================================================== */

// How the circle is found: method of the circle fit.
enum class CircleFitMethod : uint32_t {
    kasa = 0,                      // closed-form moment sums; the only one with numIgnore
    pratt = 1,                     // algebraic, constraint B^2 + C^2 - 4AD = 1
    taubin = 2,                    // algebraic, Taubin's constraint
    augmentedTaubin = 3,           // algebraic, Taubin's constraint augmented
    correctedAugmentedTaubin = 4,  // the augmented one with a per-point correction
};

// radiusMode of the circle fit.
enum class CircleRadiusMode : uint32_t {
    fitted = 0,  // the radius is fitted
    fixed = 1,   // the radius is CircleFitOptions::radius; only the centre is fitted
};

// Options of the circle fit; the defaults are those of cmath_circleFitParams_init.
// numIgnore needs the Kasa method and no weights; a fixed radius with another
// method needs refine.
struct CircleFitOptions {
    int numIgnore = 0;                                         // points to exclude
    double rmsLimit = std::numeric_limits<double>::infinity(); // accepted below this error
    CircleRadiusMode radiusMode = CircleRadiusMode::fitted;
    double radius = 1.0;                                       // the fixed radius
    CircleFitMethod method = CircleFitMethod::kasa;
    bool refine = false;                                       // geometric refinement afterwards
};

// A circle: centre and radius.
struct Circle {
    cmath_vect center{0.0, 0.0};
    double radius = 1.0;

    // |p - center| - radius: positive outside the circle.
    double radialDeviation(cmath_vect p) const noexcept {
        return std::hypot(p.x - center.x, p.y - center.y) - radius;
    }
    // Angle of p around the centre in radians, in [-pi, pi].
    double angleOf(cmath_vect p) const noexcept {
        return std::atan2(p.y - center.y, p.x - center.x);
    }
    // The point of the circle at angle (radians) around the centre.
    cmath_vect pointAt(double angle) const noexcept {
        return {center.x + radius * std::cos(angle), center.y + radius * std::sin(angle)};
    }
};

// The plain value of a circle fit.
struct CircleFit {
    Circle circle;
    double rmsError = 0.0;
    bool accepted = false;
    std::vector<int> ignoredIndices;  // input indices of the excluded points
};

inline cmath_circleFitParams toParams(const CircleFitOptions& options) noexcept {
    cmath_circleFitParams params;
    cmath_circleFitParams_init(&params);
    params.numIgnore = options.numIgnore;
    params.rmsLimit = options.rmsLimit;
    params.radiusMode = static_cast<uint32_t>(options.radiusMode);
    params.radius = options.radius;
    params.method = static_cast<uint32_t>(options.method);
    params.refine = options.refine ? 1u : 0u;
    return params;
}

inline Status validate(const CircleFitOptions& options) noexcept {
    const cmath_circleFitParams params = toParams(options);
    return Status(cmath_circleFitParams_validate(&params));
}

namespace detail {
struct CircleRecordTraits {
    using Raw = cmath_circleFitResult;
    static int32_t construct(Raw* r) { return cmath_circleFitResult_construct(r); }
    static int32_t constructCopy(Raw* d, const Raw* s) { return cmath_circleFitResult_constructCopy(d, s); }
    static int32_t assign(Raw* d, const Raw* s) { return cmath_circleFitResult_assign(d, s); }
    static int32_t destruct(Raw* r) { return cmath_circleFitResult_destruct(r); }
    static CircleFit toValue(const Raw& r) {
        CircleFit fit;
        fit.circle = Circle{r.circle.center, r.circle.radius};
        fit.rmsError = r.rmsError;
        fit.accepted = r.accepted != 0;
        fit.ignoredIndices = toIndices(r.ignoredIndices);
        return fit;
    }
};

// Weights of a range as a WeightSpan: a view of contiguous doubles, else a
// copy kept in `storage`.
template <class Range>
WeightSpan weightSpanOf(const Range& weights, std::vector<double>& storage) {
    if constexpr (std::is_convertible_v<const Range&, WeightSpan>) {
        return WeightSpan(weights);
    } else {
        storage.clear();
        for (const auto& w : weights) storage.push_back(double(w));
        return WeightSpan(storage.data(), storage.size());
    }
}
}  // namespace detail

// A cmath_circleFitResult owned for its whole life.
using CircleFitRecord = ResultRecord<detail::CircleRecordTraits>;

// Fits into an existing record (which keeps what the fit left on failure).
inline Status fitCircle(PointSpan points, const CircleFitOptions& options, CircleFitRecord& record) {
    if (!record.ensureConstructed()) return record.constructStatus();
    if (!detail::fitsInCount(points.size)) return Status(csys_err_indexOutOfRange);
    const cmath_circleFitParams params = toParams(options);
    return Status(cmath_circleFit(points.data, static_cast<int32_t>(points.size), &params, record.raw()));
}

// Weighted fit into an existing record: one weight (>= 0) per point, else
// cmath_err_weightCountMismatch.
inline Status fitCircle(PointSpan points, WeightSpan weights, const CircleFitOptions& options,
                        CircleFitRecord& record) {
    if (!record.ensureConstructed()) return record.constructStatus();
    if (!detail::fitsInCount(points.size)) return Status(csys_err_indexOutOfRange);
    if (weights.size != points.size) return Status(cmath_err_weightCountMismatch);
    const cmath_circleFitParams params = toParams(options);
    return Status(cmath_circleFitWeighted(points.data, static_cast<int32_t>(points.size), weights.data,
                                          &params, record.raw()));
}

// Fits a circle to any range of points.
template <class Range>
Expected<CircleFit> fitCircle(const Range& points, const CircleFitOptions& options = {}) {
    std::vector<cmath_vect> storage;
    CircleFitRecord record;
    const Status status = fitCircle(detail::spanOf(points, storage), options, record);
    if (!status.ok()) return status;
    return record.value();
}

// Fits a circle to any range of points with a range of weights, one per point.
template <class Range, class Weights>
Expected<CircleFit> fitCircle(const Range& points, const Weights& weights, const CircleFitOptions& options) {
    std::vector<cmath_vect> storage;
    std::vector<double> weightStorage;
    CircleFitRecord record;
    const Status status = fitCircle(detail::spanOf(points, storage),
                                    detail::weightSpanOf(weights, weightStorage), options, record);
    if (!status.ok()) return status;
    return record.value();
}

// Options of the roundness criteria; the defaults are those of
// cfit_roundnessParams_init.
struct RoundnessOptions {
    int numIgnore = 0;  // points excluded
};

// The plain value of a roundness criterion: the centre and the smallest and
// largest distance of a kept point from it. For the minimum zone these are
// the zone's two circles; for the circumscribed circle outerRadius is its
// radius, for the inscribed circle innerRadius.
struct Roundness {
    cmath_vect center{0.0, 0.0};
    double innerRadius = 0.0;
    double outerRadius = 0.0;
    double roundness = 0.0;           // outerRadius - innerRadius
    std::vector<int> ignoredIndices;  // excluded input indices, ascending

    Circle innerCircle() const noexcept { return Circle{center, innerRadius}; }
    Circle outerCircle() const noexcept { return Circle{center, outerRadius}; }
};

namespace detail {
struct RoundnessRecordTraits {
    using Raw = cfit_roundnessResult;
    static int32_t construct(Raw* r) { return cfit_roundnessResult_construct(r); }
    static int32_t constructCopy(Raw* d, const Raw* s) { return cfit_roundnessResult_constructCopy(d, s); }
    static int32_t assign(Raw* d, const Raw* s) { return cfit_roundnessResult_assign(d, s); }
    static int32_t destruct(Raw* r) { return cfit_roundnessResult_destruct(r); }
    static Roundness toValue(const Raw& r) {
        Roundness value;
        value.center = r.center;
        value.innerRadius = r.innerRadius;
        value.outerRadius = r.outerRadius;
        value.roundness = r.roundness;
        value.ignoredIndices = toIndices(r.ignoredIndices);
        return value;
    }
};

using RoundnessEntry = int32_t (*)(const cmath_vect*, int32_t, const cfit_roundnessParams*,
                                   cfit_roundnessResult*);

template <class Range>
Expected<Roundness> solveRoundness(RoundnessEntry entry, const Range& points, const RoundnessOptions& options) {
    std::vector<cmath_vect> storage;
    const PointSpan span = spanOf(points, storage);
    if (!fitsInCount(span.size)) return Status(csys_err_indexOutOfRange);
    ResultRecord<RoundnessRecordTraits> record;
    if (!record.ensureConstructed()) return record.constructStatus();
    cfit_roundnessParams params;
    cfit_roundnessParams_init(&params);
    params.numIgnore = options.numIgnore;
    const Status status(entry(span.data, static_cast<int32_t>(span.size), &params, record.raw()));
    if (!status.ok()) return status;
    return record.value();
}
}  // namespace detail

// The minimum-zone circles of any range of points: the two concentric
// circles of smallest radial separation holding the kept points.
template <class Range>
Expected<Roundness> roundness(const Range& points, const RoundnessOptions& options = {}) {
    return detail::solveRoundness(cfit_minimumZoneCircle, points, options);
}

// The smallest circle holding the kept points (outerRadius is its radius).
template <class Range>
Expected<Roundness> minimumCircumscribedCircle(const Range& points, const RoundnessOptions& options = {}) {
    return detail::solveRoundness(cfit_minimumCircumscribedCircle, points, options);
}

// The largest circle centred in the points' hull with no kept point inside
// it (innerRadius is its radius).
template <class Range>
Expected<Roundness> maximumInscribedCircle(const Range& points, const RoundnessOptions& options = {}) {
    return detail::solveRoundness(cfit_maximumInscribedCircle, points, options);
}

/* ======================================================================== */
/* Ellipse fit                                                              */
/* ======================================================================== */

// Options of the ellipse fit; the defaults are those of
// cmath_ellipseFitParams_init.
struct EllipseFitOptions {
    int numIgnore = 0;                                          // points to exclude (every set is tried)
    double rmsLimit = std::numeric_limits<double>::infinity();  // accepted below this error
};

// The six coefficients of a x^2 + b xy + c y^2 + d x + e y + f = 0.
struct Conic {
    double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    double valueAt(cmath_vect p) const noexcept {
        return a * p.x * p.x + b * p.x * p.y + c * p.y * p.y + d * p.x + e * p.y + f;
    }
};

// An ellipse: its centre, the semi-axis radiusX along the direction angle
// and radiusY across it (radiusX >= radiusY > 0 for a fitted ellipse).
struct Ellipse {
    cmath_vect center{0.0, 0.0};
    double radiusX = 1.0;
    double radiusY = 1.0;
    double angle = 0.0;  // radians, in (-pi/2, pi/2]

    double angleDegrees() const noexcept { return angle * (180.0 / 3.14159265358979323846); }
    // The point at parameter t: centre + R(angle) (radiusX cos t, radiusY sin t).
    cmath_vect pointAt(double t) const noexcept {
        const double u = radiusX * std::cos(t), v = radiusY * std::sin(t);
        const double c = std::cos(angle), s = std::sin(angle);
        return {center.x + c * u - s * v, center.y + s * u + c * v};
    }
    // Unit directions of the radiusX and the radiusY axis.
    cmath_vect axisX() const noexcept { return {std::cos(angle), std::sin(angle)}; }
    cmath_vect axisY() const noexcept { return {-std::sin(angle), std::cos(angle)}; }
    // The conic of the ellipse, scaled so that its value is 0 on the
    // ellipse and -1 at the centre.
    Conic conic() const noexcept {
        const double c = std::cos(angle), s = std::sin(angle);
        const double p = 1.0 / (radiusX * radiusX), q = 1.0 / (radiusY * radiusY);
        Conic k;
        k.a = p * c * c + q * s * s;
        k.b = 2.0 * (p - q) * c * s;
        k.c = p * s * s + q * c * c;
        k.d = -2.0 * k.a * center.x - k.b * center.y;
        k.e = -k.b * center.x - 2.0 * k.c * center.y;
        k.f = k.a * center.x * center.x + k.b * center.x * center.y + k.c * center.y * center.y - 1.0;
        return k;
    }
    // The distance from p to where the ray from the centre through p meets
    // the ellipse, signed positive outside; the measure of rmsError.
    double radialDeviation(cmath_vect p) const noexcept {
        const double c = std::cos(angle), s = std::sin(angle);
        const double dx = p.x - center.x, dy = p.y - center.y;
        const double u = c * dx + s * dy, v = -s * dx + c * dy;
        const double length = std::hypot(u, v);
        if (length == 0.0) return -(radiusX < radiusY ? radiusX : radiusY);
        return length - 1.0 / std::hypot(u / (length * radiusX), v / (length * radiusY));
    }
};

// The plain value of an ellipse fit.
struct EllipseFit {
    Ellipse ellipse;
    double rmsError = 0.0;
    bool accepted = false;
    std::vector<int> ignoredIndices;  // input indices of the excluded points, largest first
};

inline cmath_ellipseFitParams toParams(const EllipseFitOptions& options) noexcept {
    cmath_ellipseFitParams params;
    cmath_ellipseFitParams_init(&params);
    params.numIgnore = options.numIgnore;
    params.rmsLimit = options.rmsLimit;
    return params;
}

inline Status validate(const EllipseFitOptions& options) noexcept {
    const cmath_ellipseFitParams params = toParams(options);
    return Status(cmath_ellipseFitParams_validate(&params));
}

namespace detail {
struct EllipseRecordTraits {
    using Raw = cmath_ellipseFitResult;
    static int32_t construct(Raw* r) { return cmath_ellipseFitResult_construct(r); }
    static int32_t constructCopy(Raw* d, const Raw* s) { return cmath_ellipseFitResult_constructCopy(d, s); }
    static int32_t assign(Raw* d, const Raw* s) { return cmath_ellipseFitResult_assign(d, s); }
    static int32_t destruct(Raw* r) { return cmath_ellipseFitResult_destruct(r); }
    static EllipseFit toValue(const Raw& r) {
        EllipseFit fit;
        fit.ellipse = Ellipse{r.ellipse.xform.t, r.ellipse.radiusX, r.ellipse.radiusY, r.ellipse.angle};
        fit.rmsError = r.rmsError;
        fit.accepted = r.accepted != 0;
        fit.ignoredIndices = toIndices(r.ignoredIndices);
        return fit;
    }
};
}  // namespace detail

// A cmath_ellipseFitResult owned for its whole life.
using EllipseFitRecord = ResultRecord<detail::EllipseRecordTraits>;

// Fits into an existing record (which the fit resets after its checks).
inline Status fitEllipse(PointSpan points, const EllipseFitOptions& options, EllipseFitRecord& record) {
    if (!record.ensureConstructed()) return record.constructStatus();
    if (!detail::fitsInCount(points.size)) return Status(csys_err_indexOutOfRange);
    const cmath_ellipseFitParams params = toParams(options);
    return Status(cmath_ellipseFit(points.data, static_cast<int32_t>(points.size), &params, record.raw()));
}

// Fits an ellipse to any range of points.
template <class Range>
Expected<EllipseFit> fitEllipse(const Range& points, const EllipseFitOptions& options = {}) {
    std::vector<cmath_vect> storage;
    EllipseFitRecord record;
    const Status status = fitEllipse(detail::spanOf(points, storage), options, record);
    if (!status.ok()) return status;
    return record.value();
}

// A point rounded to the nearest 1/256 (halves away from zero), or nothing
// when a coordinate is not finite or leaves the range of int32_t.
inline std::optional<cmath_vect32_8> toFixedPoint(cmath_vect p) noexcept {
    const auto convert = [](double v, int32_t& out) {
        const double scaled = std::round(v * 256.0);
        if (!(scaled >= -2147483648.0 && scaled <= 2147483647.0)) return false;
        out = static_cast<int32_t>(scaled);
        return true;
    };
    cmath_vect32_8 q{0, 0};
    if (!convert(p.x, q.x) || !convert(p.y, q.y)) return std::nullopt;
    return q;
}

// The fixed-point fit of count points of 8 fraction bits (numIgnore is
// checked but excludes nothing) into an existing record. Points that
// determine no ellipse give ok() with accepted false; input outside the
// range stated in cfit.h gives csys_err_overflow.
inline Status fitEllipseFixedPoint(const cmath_vect32_8* points, std::size_t count,
                                   const EllipseFitOptions& options, EllipseFitRecord& record) {
    if (!record.ensureConstructed()) return record.constructStatus();
    if (!detail::fitsInCount(count)) return Status(csys_err_indexOutOfRange);
    const cmath_ellipseFitParams params = toParams(options);
    return Status(cmath_ellipseFit32_8(points, static_cast<int32_t>(count), &params, record.raw()));
}

// The fixed-point fit of a contiguous range of cmath_vect32_8.
template <class Range>
Expected<EllipseFit> fitEllipseFixedPoint(const Range& points, const EllipseFitOptions& options = {}) {
    static_assert(std::is_same_v<std::remove_cv_t<std::remove_pointer_t<decltype(std::data(points))>>,
                                 cmath_vect32_8>,
                  "fixed-point points must be a contiguous range of cmath_vect32_8");
    EllipseFitRecord record;
    const Status status = fitEllipseFixedPoint(std::data(points), std::size(points), options, record);
    if (!status.ok()) return status;
    return record.value();
}

/* ======================================================================== */
/* Parabola fit                                                             */
/* ======================================================================== */

// Options of the parabola fit; the defaults are those of
// cmath_parabolaFitParams_init.
struct ParabolaFitOptions {
    // Iterations of each axis-angle search, at least 1. With 1 the axis lies
    // exactly along or across the points' principal axis; 50 or more let it
    // turn to the best angle.
    int maxIterations = 1;
};

// A parabola of any orientation: in its own frame, whose origin is the
// vertex and whose x axis has direction axisAngle, it is y = coefficient *
// x^2. Its axis of symmetry is the frame's y axis; the parabola opens along
// that axis for a positive coefficient and against it for a negative one.
struct Parabola {
    cmath_vect vertex{0.0, 0.0};
    double axisAngle = 0.0;    // radians, in (-pi, pi]: the frame's x axis, the tangent at the vertex
    double coefficient = 1.0;  // a of y = a * x^2

    // Unit direction of the frame's x axis (the tangent at the vertex).
    cmath_vect tangent() const noexcept { return {std::cos(axisAngle), std::sin(axisAngle)}; }
    // Unit direction of the axis of symmetry (the frame's y axis).
    cmath_vect axisDirection() const noexcept { return {-std::sin(axisAngle), std::cos(axisAngle)}; }
    // The point of the curve at frame coordinate x.
    cmath_vect pointAt(double x) const noexcept { return fromLocal({x, coefficient * x * x}); }
    // p in the parabola's frame.
    cmath_vect toLocal(cmath_vect p) const noexcept {
        const cmath_vect t = tangent();
        const double dx = p.x - vertex.x;
        const double dy = p.y - vertex.y;
        return {t.x * dx + t.y * dy, -t.y * dx + t.x * dy};
    }
    // A point of the parabola's frame in the input frame.
    cmath_vect fromLocal(cmath_vect q) const noexcept {
        const cmath_vect t = tangent();
        return {vertex.x + t.x * q.x - t.y * q.y, vertex.y + t.y * q.x + t.x * q.y};
    }
    // The residual the fit minimises: y - coefficient * x^2 of p in the
    // parabola's frame, measured along the axis.
    double axialResidual(cmath_vect p) const noexcept {
        const cmath_vect q = toLocal(p);
        return q.y - coefficient * q.x * q.x;
    }
    // The same curve with its frame turned by pi where needed, so that the
    // coefficient is not negative and the parabola opens along
    // axisDirection(). A fit reports either frame.
    Parabola normalized() const noexcept {
        if (!(coefficient < 0.0)) return *this;
        const double pi = 3.14159265358979323846;
        const double turned = axisAngle > 0.0 ? axisAngle - pi : axisAngle + pi;
        return Parabola{vertex, turned, -coefficient};
    }
};

// The plain value of a parabola fit.
struct ParabolaFit {
    Parabola parabola;
    double rmsError = 0.0;  // RMS axial residual (weighted for the weighted fit)
    bool valid = false;     // the last fit into the record succeeded
};

inline cmath_parabolaFitParams toParams(const ParabolaFitOptions& options) noexcept {
    cmath_parabolaFitParams params;
    cmath_parabolaFitParams_init(&params);
    params.maxIterations = options.maxIterations;
    return params;
}

inline Status validate(const ParabolaFitOptions& options) noexcept {
    const cmath_parabolaFitParams params = toParams(options);
    return Status(cmath_parabolaFitParams_validate(&params));
}

namespace detail {
struct ParabolaRecordTraits {
    using Raw = cmath_parabolaFitResult;
    static int32_t construct(Raw* r) { return cmath_parabolaFitResult_construct(r); }
    static int32_t constructCopy(Raw* d, const Raw* s) { return cmath_parabolaFitResult_constructCopy(d, s); }
    static int32_t assign(Raw* d, const Raw* s) { return cmath_parabolaFitResult_assign(d, s); }
    static int32_t destruct(Raw* r) { return cmath_parabolaFitResult_destruct(r); }
    static ParabolaFit toValue(const Raw& r) {
        ParabolaFit fit;
        fit.parabola = Parabola{r.parabola.pose.t, r.parabola.pose.angle, r.parabola.coefficient};
        fit.rmsError = r.rmsError;
        fit.valid = r.valid != 0;
        return fit;
    }
};

// A C vector holding a copy of count elements, released on scope exit. The
// parabola entry points take vectors only.
template <class Vector, class T, int32_t (*Construct)(Vector*, int64_t),
          int32_t (*Destruct)(Vector*)>
class CVectorCopy {
public:
    CVectorCopy(const T* data, std::size_t count) noexcept {
        status_ = Status(Construct(&vector_, static_cast<int64_t>(count)));
        if (status_.ok()) {
            for (std::size_t i = 0; i < count; ++i) vector_.data[i] = data[i];
        }
    }
    ~CVectorCopy() { Destruct(&vector_); }
    CVectorCopy(const CVectorCopy&) = delete;
    CVectorCopy& operator=(const CVectorCopy&) = delete;

    Status status() const noexcept { return status_; }
    const Vector* get() const noexcept { return &vector_; }

private:
    Vector vector_{};
    Status status_;
};

using PointVectorCopy = CVectorCopy<cstd_vector_cmath_vect, cmath_vect, cstd_vector_cmath_vect_construct,
                                    cstd_vector_cmath_vect_destruct>;
using WeightVectorCopy = CVectorCopy<cstd_vectord, double, cstd_vectord_construct, cstd_vectord_destruct>;
}  // namespace detail

// A cmath_parabolaFitResult owned for its whole life.
using ParabolaFitRecord = ResultRecord<detail::ParabolaRecordTraits>;

// Fits into an existing record (valid is 0 after a failure; the other
// fields keep what the fit left).
inline Status fitParabola(PointSpan points, const ParabolaFitOptions& options,
                          ParabolaFitRecord& record) {
    if (!record.ensureConstructed()) return record.constructStatus();
    if (!detail::fitsInCount(points.size)) return Status(csys_err_indexOutOfRange);
    const detail::PointVectorCopy copy(points.data, points.size);
    if (!copy.status().ok()) return copy.status();
    const cmath_parabolaFitParams params = toParams(options);
    return Status(cmath_parabolaFitVector(copy.get(), &params, record.raw()));
}

// The weighted fit into an existing record: weight i belongs to point i.
// Weights of another count give cmath_err_sizeMismatch, a weight sum that is
// not positive or not finite cmath_err_underdetermined.
inline Status fitParabola(PointSpan points, WeightSpan weights, const ParabolaFitOptions& options,
                          ParabolaFitRecord& record) {
    if (!record.ensureConstructed()) return record.constructStatus();
    if (!detail::fitsInCount(points.size) || !detail::fitsInCount(weights.size))
        return Status(csys_err_indexOutOfRange);
    const detail::PointVectorCopy pointCopy(points.data, points.size);
    if (!pointCopy.status().ok()) return pointCopy.status();
    const detail::WeightVectorCopy weightCopy(weights.data, weights.size);
    if (!weightCopy.status().ok()) return weightCopy.status();
    const cmath_parabolaFitParams params = toParams(options);
    return Status(cmath_parabolaFitWeightedVector(pointCopy.get(), weightCopy.get(), &params, record.raw()));
}

// Fits a parabola to any range of points.
template <class Range>
Expected<ParabolaFit> fitParabola(const Range& points, const ParabolaFitOptions& options = {}) {
    std::vector<cmath_vect> storage;
    ParabolaFitRecord record;
    const Status status = fitParabola(detail::spanOf(points, storage), options, record);
    if (!status.ok()) return status;
    return record.value();
}

// Fits a parabola to any range of points with one weight per point.
template <class Range>
Expected<ParabolaFit> fitParabola(const Range& points, WeightSpan weights,
                                  const ParabolaFitOptions& options = {}) {
    std::vector<cmath_vect> storage;
    ParabolaFitRecord record;
    const Status status = fitParabola(detail::spanOf(points, storage), weights, options, record);
    if (!status.ok()) return status;
    return record.value();
}

// The cap on the iteration limits of the fit searched until stable that the
// cfit program and the Python package use.
constexpr int kParabolaMostIterations = 1024;

// How a fit searched until stable ended: the iteration limit of the
// reported fit, and whether twice that limit gave the same fit (false when
// mostIterations came first).
struct ParabolaSearch {
    int iterations = 0;
    bool converged = false;
};

// The plain value of a fit searched until stable.
struct StableParabolaFit : ParabolaFit {
    ParabolaSearch search;
};

namespace detail {
inline Status fitParabolaUntilStable(PointSpan points, const double* weights, int mostIterations,
                                     ParabolaFitRecord& record, ParabolaSearch& search) {
    search = ParabolaSearch{};
    if (!record.ensureConstructed()) return record.constructStatus();
    if (!detail::fitsInCount(points.size)) return Status(csys_err_indexOutOfRange);
    cfit_parabolaSearch raw{0, 0};
    const Status status(cfit_parabolaFitUntilStable(points.data, weights, static_cast<int32_t>(points.size),
                                                    mostIterations, record.raw(), &raw));
    // Written on success and, for a stop after the first limit, with the
    // best fit so far; otherwise left at iterations 0.
    search = ParabolaSearch{raw.iterations, raw.converged != 0};
    return status;
}
}  // namespace detail

// The fit searched until it stops changing (cfit_parabolaFitUntilStable)
// into an existing record: iteration limits 32, 64, ... up to
// mostIterations until two in a row agree. search is written on success,
// and with the best fit so far when a stop token ends the search after its
// first limit (the record then valid, the status the stop's); otherwise it
// is left at iterations 0.
inline Status fitParabolaUntilStable(PointSpan points, int mostIterations, ParabolaFitRecord& record,
                                     ParabolaSearch& search) {
    return detail::fitParabolaUntilStable(points, nullptr, mostIterations, record, search);
}

// The weighted fit searched until stable into an existing record: weight i
// belongs to point i. Weights of another count give cmath_err_sizeMismatch
// (after the check of mostIterations, as the weighted fit checks), a
// weight sum that is not positive or not finite cmath_err_underdetermined.
inline Status fitParabolaUntilStable(PointSpan points, WeightSpan weights, int mostIterations,
                                     ParabolaFitRecord& record, ParabolaSearch& search) {
    if (mostIterations >= 1 && weights.size != points.size) {
        search = ParabolaSearch{};
        if (!record.ensureConstructed()) return record.constructStatus();
        record.raw()->valid = 0;
        return Status(cmath_err_sizeMismatch);
    }
    // An empty span may hold no pointer, which the C function would take
    // for no weights: no points weighted is an empty weighted fit.
    static constexpr double kNoWeight = 0.0;
    const double* data = weights.data != nullptr ? weights.data : &kNoWeight;
    return detail::fitParabolaUntilStable(points, data, mostIterations, record, search);
}

// Fits a parabola to any range of points, searched until stable.
template <class Range>
Expected<StableParabolaFit> fitParabolaUntilStable(const Range& points,
                                                   int mostIterations = kParabolaMostIterations) {
    std::vector<cmath_vect> storage;
    ParabolaFitRecord record;
    ParabolaSearch search;
    const Status status = fitParabolaUntilStable(detail::spanOf(points, storage), mostIterations, record, search);
    if (!status.ok()) return status;
    return StableParabolaFit{record.value(), search};
}

// Fits a parabola to any range of points with one weight per point,
// searched until stable.
template <class Range>
Expected<StableParabolaFit> fitParabolaUntilStable(const Range& points, WeightSpan weights,
                                                   int mostIterations = kParabolaMostIterations) {
    std::vector<cmath_vect> storage;
    ParabolaFitRecord record;
    ParabolaSearch search;
    const Status status =
        fitParabolaUntilStable(detail::spanOf(points, storage), weights, mostIterations, record, search);
    if (!status.ok()) return status;
    return StableParabolaFit{record.value(), search};
}

/* ======================================================================== */
/* Point-set registration                                                   */
/* ======================================================================== */

// Options of the point-to-point fit; the defaults are those of
// cmath_pointToPointFitParams_init.
struct PointToPointOptions {
    // The transform family: the degrees of freedom of T.
    enum class Dof : uint32_t {
        rigid = 3,       // rotation (or a rotation after a mirror) and translation
        similarity = 4,  // rotation, one uniform scale and translation
        twoScales = 5,   // rotation with a scale along each source axis
        affine = 6,      // any linear map and translation
    };
    double rmsLimit = std::numeric_limits<double>::infinity();  // accepted below this error
    Dof dof = Dof::affine;
};

// Options of the point-to-line fit (always affine).
struct PointToLineOptions {
    double rmsLimit = std::numeric_limits<double>::infinity();  // accepted below this error
};

// A plane transform T(p) = M p + t, with M decomposed for reading as
// M = R(angle) * [[scaleX, shear], [0, mirrored ? -scaleY : scaleY]]:
// angle is the direction of M's first column, scaleX its length, scaleY
// = |det M| / scaleX, shear the first column's component of the second
// column (0 whenever the columns are orthogonal: rigid, similarity and
// two-scale fits), and mirrored that det M < 0.
struct Transform {
    double m00 = 1.0, m01 = 0.0, m10 = 0.0, m11 = 1.0;
    cmath_vect translation{0.0, 0.0};

    double determinant() const noexcept { return m00 * m11 - m01 * m10; }
    double angle() const noexcept { return std::atan2(m10, m00); }
    double angleDegrees() const noexcept { return angle() * (180.0 / 3.14159265358979323846); }
    double scaleX() const noexcept { return std::hypot(m00, m10); }
    double scaleY() const noexcept {
        const double sx = scaleX();
        return sx > 0.0 ? std::abs(determinant()) / sx : std::hypot(m01, m11);
    }
    double shear() const noexcept {
        const double sx = scaleX();
        return sx > 0.0 ? (m00 * m01 + m10 * m11) / sx : 0.0;
    }
    bool mirrored() const noexcept { return determinant() < 0.0; }
    cmath_vect map(cmath_vect p) const noexcept {
        return {m00 * p.x + m01 * p.y + translation.x, m10 * p.x + m11 * p.y + translation.y};
    }
};

// The plain value of a point-to-point or point-to-line fit.
struct RegistrationFit {
    Transform transform;
    double rmsError = 0.0;
    bool accepted = false;
};

inline cmath_pointToPointFitParams toParams(const PointToPointOptions& options) noexcept {
    cmath_pointToPointFitParams params;
    cmath_pointToPointFitParams_init(&params);
    params.rmsLimit = options.rmsLimit;
    params.dof = static_cast<uint32_t>(options.dof);
    return params;
}

inline cmath_pointToLineFitParams toParams(const PointToLineOptions& options) noexcept {
    cmath_pointToLineFitParams params;
    cmath_pointToLineFitParams_init(&params);
    params.rmsLimit = options.rmsLimit;
    return params;
}

inline Status validate(const PointToPointOptions& options) noexcept {
    const cmath_pointToPointFitParams params = toParams(options);
    return Status(cmath_pointToPointFitParams_validate(&params));
}

inline Status validate(const PointToLineOptions& options) noexcept {
    const cmath_pointToLineFitParams params = toParams(options);
    return Status(cmath_pointToLineFitParams_validate(&params));
}

namespace detail {

inline Transform toTransform(const cmath_xformLinear& xf) noexcept {
    return Transform{xf.m.m00, xf.m.m01, xf.m.m10, xf.m.m11, xf.t};
}

template <class Raw>
RegistrationFit toRegistrationFit(const Raw& r) {
    return RegistrationFit{toTransform(r.xform), r.rmsError, r.accepted != 0};
}

// Lines as companion records, from cmath_shapeFLine or cfit::Line elements.
template <class Range>
Status toShapeLines(const Range& lines, std::vector<cmath_shapeFLine>& out) {
    out.clear();
    for (const auto& line : lines) {
        if constexpr (std::is_same_v<std::decay_t<decltype(line)>, cmath_shapeFLine>) {
            out.push_back(line);
        } else {
            const Line l = line;
            cmath_shapeFLine shape;
            const int32_t rc = cmath_shapeFLine_initCosSinDistance(&shape, l.cosine, l.sine, l.distance);
            if (rc < 0) return Status(rc);
            out.push_back(shape);
        }
    }
    return Status();
}

// Whether the pairs and the weights (if any) agree in number and fit the C
// interface's count.
inline bool sameCount(std::size_t a, std::size_t b, const std::vector<double>* weights) noexcept {
    return a == b && (weights == nullptr || weights->size() == a) && fitsInCount(a);
}

template <class TargetRange, class SourceRange>
Expected<RegistrationFit> fitPointToPoint(const TargetRange& targets, const SourceRange& sources,
                                          const std::vector<double>* weights,
                                          const PointToPointOptions& options) {
    std::vector<cmath_vect> targetStorage, sourceStorage;
    const PointSpan t = spanOf(targets, targetStorage);
    const PointSpan s = spanOf(sources, sourceStorage);
    if (!sameCount(t.size, s.size, weights)) return Status(cmath_err_sizeMismatch);
    const cmath_pointToPointFitParams params = toParams(options);
    cmath_pointToPointFitResult result;
    int32_t rc = cmath_pointToPointFitResult_construct(&result);
    if (rc < 0) return Status(rc);
    rc = cmath_pointToPointFitWeighted(&params, t.data, s.data, weights ? weights->data() : nullptr,
                                       static_cast<int32_t>(t.size), &result);
    const RegistrationFit fit = toRegistrationFit(result);
    cmath_pointToPointFitResult_destruct(&result);
    if (rc < 0) return Status(rc);
    return fit;
}

template <class PointRange, class LineRange>
Expected<RegistrationFit> fitPointToLine(const PointRange& points, const LineRange& lines,
                                         const std::vector<double>* weights,
                                         const PointToLineOptions& options) {
    std::vector<cmath_vect> pointStorage;
    std::vector<cmath_shapeFLine> shapes;
    const PointSpan p = spanOf(points, pointStorage);
    if (const Status s = toShapeLines(lines, shapes); !s.ok()) return s;
    if (!sameCount(p.size, shapes.size(), weights)) return Status(cmath_err_sizeMismatch);
    const cmath_pointToLineFitParams params = toParams(options);
    cmath_pointToLineFitResult result;
    int32_t rc = cmath_pointToLineFitResult_construct(&result);
    if (rc < 0) return Status(rc);
    rc = cmath_pointToLineFitWeighted(&params, p.data, shapes.data(), weights ? weights->data() : nullptr,
                                      static_cast<int32_t>(p.size), &result);
    const RegistrationFit fit = toRegistrationFit(result);
    cmath_pointToLineFitResult_destruct(&result);
    if (rc < 0) return Status(rc);
    return fit;
}

}  // namespace detail

// The transform that maps sources[i] onto targets[i] (any point ranges of
// equal length; cmath_err_sizeMismatch otherwise).
template <class TargetRange, class SourceRange>
Expected<RegistrationFit> fitPointToPoint(const TargetRange& targets, const SourceRange& sources,
                                          const PointToPointOptions& options = {}) {
    return detail::fitPointToPoint(targets, sources, nullptr, options);
}

// The same with one weight per pair; a zero weight drops its pair.
template <class TargetRange, class SourceRange>
Expected<RegistrationFit> fitPointToPoint(const TargetRange& targets, const SourceRange& sources,
                                          const std::vector<double>& weights,
                                          const PointToPointOptions& options = {}) {
    return detail::fitPointToPoint(targets, sources, &weights, options);
}

// The affine transform that brings points[i] onto lines[i] (cfit::Line or
// cmath_shapeFLine elements; cmath_err_sizeMismatch for unequal lengths).
template <class PointRange, class LineRange>
Expected<RegistrationFit> fitPointToLine(const PointRange& points, const LineRange& lines,
                                         const PointToLineOptions& options = {}) {
    return detail::fitPointToLine(points, lines, nullptr, options);
}

// The same with one weight per pair.
template <class PointRange, class LineRange>
Expected<RegistrationFit> fitPointToLine(const PointRange& points, const LineRange& lines,
                                         const std::vector<double>& weights,
                                         const PointToLineOptions& options = {}) {
    return detail::fitPointToLine(points, lines, &weights, options);
}

/* ======================================================================== */
/* Residuals and uncertainty                                                */
/* ======================================================================== */

// What every family's uncertainty holds: the covariance of its parameters
// at a fitted shape, their standard uncertainties (square roots of the
// variances), the residual scale sigma with its degrees of freedom, and
// whether the points determine the parameters at all. The family's
// parameters are in the order of its cfit_<family>Parameter enum in cfit.h
// (index covariance and standardUncertainty with those); the family's own
// struct also names each standard uncertainty. cfit.h, "Residuals and
// uncertainty", gives the formulas and their assumptions.
struct Uncertainty {
    int count = 0;             // parameters described
    int freeParameters = 0;    // of them, those the fit determines
    int degreesOfFreedom = 0;  // residual equations of weight above 0, less freeParameters
    bool undetermined = false; // conditionRatio < CFIT_UNCERTAINTY_UNDETERMINED_RATIO
    double sigma = 0.0;        // residual scale of unit weight
    double conditionRatio = 0.0;
    std::array<double, CFIT_UNCERTAINTY_MAX_PARAMETERS> standardUncertainty{};
    std::array<std::array<double, CFIT_UNCERTAINTY_MAX_PARAMETERS>, CFIT_UNCERTAINTY_MAX_PARAMETERS> covariance{};
};

// A line's: the angle (radians), the distance, and the point of the line
// nearest the points' (weighted) centroid.
struct LineUncertainty : Uncertainty {
    double angle = 0.0, distance = 0.0, pointX = 0.0, pointY = 0.0;  // standard uncertainties
};

// A circle's, with the radius fitted.
struct CircleUncertainty : Uncertainty {
    double centerX = 0.0, centerY = 0.0, radius = 0.0;  // standard uncertainties
};

// An ellipse's: the centre, the semi-axes radiusX (along the direction
// angle) and radiusY (across it), and the angle (radians), for noise on the
// points measured by their orthogonal distances. A circle's angle is not
// determined (+inf, and undetermined set).
struct EllipseUncertainty : Uncertainty {
    double centerX = 0.0, centerY = 0.0, radiusX = 0.0, radiusY = 0.0, angle = 0.0;  // standard uncertainties
};

// A parabola's: the vertex, the axis angle (radians) and the coefficient,
// for noise along the axis.
struct ParabolaUncertainty : Uncertainty {
    double vertexX = 0.0, vertexY = 0.0, axisAngle = 0.0, coefficient = 0.0;  // standard uncertainties
};

// A registration transform's. The parameters depend on the family (dof):
// rigid angle, tx, ty; similarity angle, scale, tx, ty; two scales angle,
// scaleX, scaleY, tx, ty; affine (and point to line) m00, m01, m10, m11,
// tx, ty. Those the family does not have are empty.
struct TransformUncertainty : Uncertainty {
    PointToPointOptions::Dof dof = PointToPointOptions::Dof::affine;
    // standard uncertainties
    std::optional<double> angle, scale, scaleX, scaleY, m00, m01, m10, m11;
    double tx = 0.0, ty = 0.0;
};

namespace detail {

inline void copyUncertainty(const cfit_uncertainty& raw, Uncertainty& out) noexcept {
    out.count = raw.count;
    out.freeParameters = raw.freeParameters;
    out.degreesOfFreedom = raw.degreesOfFreedom;
    out.undetermined = raw.undetermined != 0;
    out.sigma = raw.sigma;
    out.conditionRatio = raw.conditionRatio;
    for (int i = 0; i < CFIT_UNCERTAINTY_MAX_PARAMETERS; ++i) {
        out.standardUncertainty[i] = raw.standardUncertainty[i];
        for (int j = 0; j < CFIT_UNCERTAINTY_MAX_PARAMETERS; ++j) out.covariance[i][j] = raw.covariance[i][j];
    }
}

inline Status toShapeLine(const Line& line, cmath_shapeFLine& shape) noexcept {
    return Status(cmath_shapeFLine_initCosSinDistance(&shape, line.cosine, line.sine, line.distance));
}

inline cmath_circle toShapeCircle(const Circle& circle) noexcept { return cmath_circle{circle.center, circle.radius}; }

// The ellipse as the C functions read it: centre, radii and the direction
// (cosine, sine) of radiusX's axis; either radius may be the larger.
inline cmath_shapeEllipse toShapeEllipse(const Ellipse& ellipse) noexcept {
    const double c = std::cos(ellipse.angle), s = std::sin(ellipse.angle);
    cmath_shapeEllipse shape{};
    shape.xform = cmath_xformLinear{ellipse.center, cmath_matrix{c * ellipse.radiusX, -s * ellipse.radiusY,
                                                                 s * ellipse.radiusX, c * ellipse.radiusY}};
    shape.radiusX = ellipse.radiusX;
    shape.radiusY = ellipse.radiusY;
    shape.angle = ellipse.angle;
    shape.cosine = c;
    shape.sine = s;
    shape.inverseRadiusX = 1.0 / ellipse.radiusX;
    shape.inverseRadiusY = 1.0 / ellipse.radiusY;
    return shape;
}

inline Status toShapeParabola(const Parabola& parabola, cmath_shapeParabola& shape) noexcept {
    const int32_t rc = cmath_shapeParabola_init(&shape);
    if (rc < 0) return Status(rc);
    shape.coefficient = parabola.coefficient;
    return Status(cmath_xformRigid_initAngleTrans(&shape.pose, &parabola.axisAngle, &parabola.vertex));
}

inline cmath_xformLinear toXform(const Transform& t) noexcept {
    return cmath_xformLinear{t.translation, cmath_matrix{t.m00, t.m01, t.m10, t.m11}};
}

// Whether a range holds lines (cfit::Line or cmath_shapeFLine): the second
// range of the point-to-line forms, told apart from point-to-point sources.
template <class Range, class = void>
struct IsLineRange : std::false_type {};
template <class Range>
struct IsLineRange<Range, std::void_t<ElementOf<Range>>>
    : std::bool_constant<std::is_same_v<ElementOf<Range>, Line> ||
                         std::is_same_v<ElementOf<Range>, cmath_shapeFLine>> {};
template <class Range>
constexpr bool isLineRange = IsLineRange<Range>::value;

// Residuals of count points by a C function, into a new vector.
template <class Compute>
Expected<std::vector<double>> residualsOf(std::size_t count, Compute compute) {
    if (!fitsInCount(count)) return Status(csys_err_indexOutOfRange);
    std::vector<double> residuals(count);
    const Status status(compute(static_cast<int32_t>(count), residuals.data()));
    if (!status.ok()) return status;
    return residuals;
}

// A family's uncertainty by a C function; `name` then copies the named
// standard uncertainties.
template <class Named, class Compute, class Name>
Expected<Named> uncertaintyOf(Compute compute, Name name) {
    cfit_uncertainty raw{};
    const Status status(compute(&raw));
    if (!status.ok()) return status;
    Named named;
    copyUncertainty(raw, named);
    name(named);
    return named;
}

// The weights' data for count points: null for no weights; false when the
// counts differ.
inline bool weightsFor(std::size_t count, const WeightSpan* weights, const double*& data) noexcept {
    data = weights ? weights->data : nullptr;
    return weights == nullptr || weights->size == count;
}

template <class Range>
Expected<LineUncertainty> lineUncertainty(const Range& points, const Line& line, const WeightSpan* weights) {
    std::vector<cmath_vect> storage;
    const PointSpan span = spanOf(points, storage);
    if (!fitsInCount(span.size)) return Status(csys_err_indexOutOfRange);
    const double* w = nullptr;
    if (!weightsFor(span.size, weights, w)) return Status(cmath_err_weightCountMismatch);
    cmath_shapeFLine shape;
    if (const Status s = toShapeLine(line, shape); !s.ok()) return s;
    return uncertaintyOf<LineUncertainty>(
        [&](cfit_uncertainty* u) {
            return cfit_lineUncertainty(span.data, w, static_cast<int32_t>(span.size), &shape, u);
        },
        [](LineUncertainty& u) {
            u.angle = u.standardUncertainty[cfit_lineParameter_angle];
            u.distance = u.standardUncertainty[cfit_lineParameter_distance];
            u.pointX = u.standardUncertainty[cfit_lineParameter_pointX];
            u.pointY = u.standardUncertainty[cfit_lineParameter_pointY];
        });
}

template <class Range>
Expected<CircleUncertainty> circleUncertainty(const Range& points, const Circle& circle, const WeightSpan* weights) {
    std::vector<cmath_vect> storage;
    const PointSpan span = spanOf(points, storage);
    if (!fitsInCount(span.size)) return Status(csys_err_indexOutOfRange);
    const double* w = nullptr;
    if (!weightsFor(span.size, weights, w)) return Status(cmath_err_weightCountMismatch);
    const cmath_circle shape = toShapeCircle(circle);
    return uncertaintyOf<CircleUncertainty>(
        [&](cfit_uncertainty* u) {
            return cfit_circleUncertainty(span.data, w, static_cast<int32_t>(span.size), &shape, u);
        },
        [](CircleUncertainty& u) {
            u.centerX = u.standardUncertainty[cfit_circleParameter_centerX];
            u.centerY = u.standardUncertainty[cfit_circleParameter_centerY];
            u.radius = u.standardUncertainty[cfit_circleParameter_radius];
        });
}

template <class Range>
Expected<EllipseUncertainty> ellipseUncertainty(const Range& points, const Ellipse& ellipse,
                                                const WeightSpan* weights) {
    std::vector<cmath_vect> storage;
    const PointSpan span = spanOf(points, storage);
    if (!fitsInCount(span.size)) return Status(csys_err_indexOutOfRange);
    const double* w = nullptr;
    if (!weightsFor(span.size, weights, w)) return Status(cmath_err_weightCountMismatch);
    const cmath_shapeEllipse shape = toShapeEllipse(ellipse);
    return uncertaintyOf<EllipseUncertainty>(
        [&](cfit_uncertainty* u) {
            return cfit_ellipseUncertainty(span.data, w, static_cast<int32_t>(span.size), &shape, u);
        },
        [](EllipseUncertainty& u) {
            u.centerX = u.standardUncertainty[cfit_ellipseParameter_centerX];
            u.centerY = u.standardUncertainty[cfit_ellipseParameter_centerY];
            u.radiusX = u.standardUncertainty[cfit_ellipseParameter_radiusX];
            u.radiusY = u.standardUncertainty[cfit_ellipseParameter_radiusY];
            u.angle = u.standardUncertainty[cfit_ellipseParameter_angle];
        });
}

template <class Range>
Expected<ParabolaUncertainty> parabolaUncertainty(const Range& points, const Parabola& parabola,
                                                  const WeightSpan* weights) {
    std::vector<cmath_vect> storage;
    const PointSpan span = spanOf(points, storage);
    if (!fitsInCount(span.size)) return Status(csys_err_indexOutOfRange);
    const double* w = nullptr;
    if (!weightsFor(span.size, weights, w)) return Status(cmath_err_weightCountMismatch);
    cmath_shapeParabola shape;
    if (const Status s = toShapeParabola(parabola, shape); !s.ok()) return s;
    return uncertaintyOf<ParabolaUncertainty>(
        [&](cfit_uncertainty* u) {
            return cfit_parabolaUncertainty(span.data, w, static_cast<int32_t>(span.size), &shape, u);
        },
        [](ParabolaUncertainty& u) {
            u.vertexX = u.standardUncertainty[cfit_parabolaParameter_vertexX];
            u.vertexY = u.standardUncertainty[cfit_parabolaParameter_vertexY];
            u.axisAngle = u.standardUncertainty[cfit_parabolaParameter_angle];
            u.coefficient = u.standardUncertainty[cfit_parabolaParameter_coefficient];
        });
}

// Names the standard uncertainties of a transform of family dof.
inline void nameTransform(TransformUncertainty& u) {
    const auto& s = u.standardUncertainty;
    switch (u.dof) {
        case PointToPointOptions::Dof::rigid:
            u.angle = s[cfit_rigidParameter_angle];
            u.tx = s[cfit_rigidParameter_tx];
            u.ty = s[cfit_rigidParameter_ty];
            break;
        case PointToPointOptions::Dof::similarity:
            u.angle = s[cfit_similarityParameter_angle];
            u.scale = s[cfit_similarityParameter_scale];
            u.tx = s[cfit_similarityParameter_tx];
            u.ty = s[cfit_similarityParameter_ty];
            break;
        case PointToPointOptions::Dof::twoScales:
            u.angle = s[cfit_twoScalesParameter_angle];
            u.scaleX = s[cfit_twoScalesParameter_scaleX];
            u.scaleY = s[cfit_twoScalesParameter_scaleY];
            u.tx = s[cfit_twoScalesParameter_tx];
            u.ty = s[cfit_twoScalesParameter_ty];
            break;
        case PointToPointOptions::Dof::affine:
            u.m00 = s[cfit_affineParameter_m00];
            u.m01 = s[cfit_affineParameter_m01];
            u.m10 = s[cfit_affineParameter_m10];
            u.m11 = s[cfit_affineParameter_m11];
            u.tx = s[cfit_affineParameter_tx];
            u.ty = s[cfit_affineParameter_ty];
            break;
    }
}

template <class TargetRange, class SourceRange>
Expected<TransformUncertainty> pointToPointUncertainty(const TargetRange& targets, const SourceRange& sources,
                                                       const Transform& transform, PointToPointOptions::Dof dof,
                                                       const WeightSpan* weights) {
    std::vector<cmath_vect> targetStorage, sourceStorage;
    const PointSpan t = spanOf(targets, targetStorage);
    const PointSpan s = spanOf(sources, sourceStorage);
    const double* w = nullptr;
    if (t.size != s.size || !weightsFor(t.size, weights, w) || !fitsInCount(t.size))
        return Status(cmath_err_sizeMismatch);
    const cmath_xformLinear xform = toXform(transform);
    return uncertaintyOf<TransformUncertainty>(
        [&](cfit_uncertainty* u) {
            return cfit_pointToPointUncertainty(t.data, s.data, w, static_cast<int32_t>(t.size),
                                                static_cast<uint32_t>(dof), &xform, u);
        },
        [dof](TransformUncertainty& u) {
            u.dof = dof;
            nameTransform(u);
        });
}

template <class PointRange, class LineRange>
Expected<TransformUncertainty> pointToLineUncertainty(const PointRange& points, const LineRange& lines,
                                                      const Transform& transform, const WeightSpan* weights) {
    std::vector<cmath_vect> pointStorage;
    std::vector<cmath_shapeFLine> shapes;
    const PointSpan p = spanOf(points, pointStorage);
    if (const Status status = toShapeLines(lines, shapes); !status.ok()) return status;
    const double* w = nullptr;
    if (p.size != shapes.size() || !weightsFor(p.size, weights, w) || !fitsInCount(p.size))
        return Status(cmath_err_sizeMismatch);
    const cmath_xformLinear xform = toXform(transform);
    return uncertaintyOf<TransformUncertainty>(
        [&](cfit_uncertainty* u) {
            return cfit_pointToLineUncertainty(p.data, shapes.data(), w, static_cast<int32_t>(p.size), &xform, u);
        },
        [](TransformUncertainty& u) {
            u.dof = PointToPointOptions::Dof::affine;
            nameTransform(u);
        });
}

}  // namespace detail

// The signed distance of each point from the line, positive on the side of
// its normal (Line::signedDistance), computed by the library.
template <class Range>
Expected<std::vector<double>> residuals(const Range& points, const Line& line) {
    std::vector<cmath_vect> storage;
    const PointSpan span = detail::spanOf(points, storage);
    cmath_shapeFLine shape;
    if (const Status s = detail::toShapeLine(line, shape); !s.ok()) return s;
    return detail::residualsOf(span.size, [&](int32_t count, double* out) {
        return cfit_lineResiduals(span.data, count, &shape, out);
    });
}

// The uncertainty of a line fitted to points (pass the kept points of a fit
// that excluded some), optionally with the fit's weights, one per point
// (cmath_err_weightCountMismatch otherwise).
template <class Range>
Expected<LineUncertainty> uncertainty(const Range& points, const Line& line) {
    return detail::lineUncertainty(points, line, nullptr);
}
template <class Range>
Expected<LineUncertainty> uncertainty(const Range& points, const Line& line, WeightSpan weights) {
    return detail::lineUncertainty(points, line, &weights);
}

// |p - center| - radius for each point: positive outside the circle.
template <class Range>
Expected<std::vector<double>> residuals(const Range& points, const Circle& circle) {
    std::vector<cmath_vect> storage;
    const PointSpan span = detail::spanOf(points, storage);
    const cmath_circle shape = detail::toShapeCircle(circle);
    return detail::residualsOf(span.size, [&](int32_t count, double* out) {
        return cfit_circleResiduals(span.data, count, &shape, out);
    });
}

// The uncertainty of a circle (radius fitted) fitted to points, optionally
// with the fit's weights.
template <class Range>
Expected<CircleUncertainty> uncertainty(const Range& points, const Circle& circle) {
    return detail::circleUncertainty(points, circle, nullptr);
}
template <class Range>
Expected<CircleUncertainty> uncertainty(const Range& points, const Circle& circle, WeightSpan weights) {
    return detail::circleUncertainty(points, circle, &weights);
}

// The signed shortest (orthogonal) distance of each point from the
// ellipse, positive outside (not Ellipse::radialDeviation, the measure of
// the direct fit's rmsError, which it equals on the axes only).
template <class Range>
Expected<std::vector<double>> residuals(const Range& points, const Ellipse& ellipse) {
    std::vector<cmath_vect> storage;
    const PointSpan span = detail::spanOf(points, storage);
    const cmath_shapeEllipse shape = detail::toShapeEllipse(ellipse);
    return detail::residualsOf(span.size, [&](int32_t count, double* out) {
        return cfit_ellipseResiduals(span.data, count, &shape, out);
    });
}

// The uncertainty of an ellipse fitted to points (pass the kept points of
// a fit that excluded some), optionally with the fit's weights. It is that
// of the geometric least-squares ellipse; for the direct fit, that of the
// geometric fit near it.
template <class Range>
Expected<EllipseUncertainty> uncertainty(const Range& points, const Ellipse& ellipse) {
    return detail::ellipseUncertainty(points, ellipse, nullptr);
}
template <class Range>
Expected<EllipseUncertainty> uncertainty(const Range& points, const Ellipse& ellipse, WeightSpan weights) {
    return detail::ellipseUncertainty(points, ellipse, &weights);
}

// The residual the parabola fit minimises for each point
// (Parabola::axialResidual): along the axis.
template <class Range>
Expected<std::vector<double>> residuals(const Range& points, const Parabola& parabola) {
    std::vector<cmath_vect> storage;
    const PointSpan span = detail::spanOf(points, storage);
    cmath_shapeParabola shape;
    if (const Status s = detail::toShapeParabola(parabola, shape); !s.ok()) return s;
    return detail::residualsOf(span.size, [&](int32_t count, double* out) {
        return cfit_parabolaResiduals(span.data, count, &shape, out);
    });
}

// The uncertainty of a parabola fitted to points, optionally with the fit's
// weights.
template <class Range>
Expected<ParabolaUncertainty> uncertainty(const Range& points, const Parabola& parabola) {
    return detail::parabolaUncertainty(points, parabola, nullptr);
}
template <class Range>
Expected<ParabolaUncertainty> uncertainty(const Range& points, const Parabola& parabola, WeightSpan weights) {
    return detail::parabolaUncertainty(points, parabola, &weights);
}

// targets[i] - T(sources[i]) for each pair (cmath_err_sizeMismatch for
// ranges of unequal length).
template <class TargetRange, class SourceRange,
          class = std::enable_if_t<!detail::isLineRange<SourceRange>>>
Expected<std::vector<cmath_vect>> residuals(const TargetRange& targets, const SourceRange& sources,
                                            const Transform& transform) {
    std::vector<cmath_vect> targetStorage, sourceStorage;
    const PointSpan t = detail::spanOf(targets, targetStorage);
    const PointSpan s = detail::spanOf(sources, sourceStorage);
    if (t.size != s.size) return Status(cmath_err_sizeMismatch);
    if (!detail::fitsInCount(t.size)) return Status(csys_err_indexOutOfRange);
    const cmath_xformLinear xform = detail::toXform(transform);
    std::vector<cmath_vect> out(t.size);
    const Status status(
        cfit_pointToPointResiduals(t.data, s.data, static_cast<int32_t>(t.size), &xform, out.data()));
    if (!status.ok()) return status;
    return out;
}

// The uncertainty of a point-to-point transform of family dof fitted to
// the pairs, optionally with the fit's weights (cmath_err_sizeMismatch
// when the counts differ).
template <class TargetRange, class SourceRange,
          class = std::enable_if_t<!detail::isLineRange<SourceRange>>>
Expected<TransformUncertainty> uncertainty(const TargetRange& targets, const SourceRange& sources,
                                           const Transform& transform, PointToPointOptions::Dof dof) {
    return detail::pointToPointUncertainty(targets, sources, transform, dof, nullptr);
}
template <class TargetRange, class SourceRange,
          class = std::enable_if_t<!detail::isLineRange<SourceRange>>>
Expected<TransformUncertainty> uncertainty(const TargetRange& targets, const SourceRange& sources,
                                           const Transform& transform, PointToPointOptions::Dof dof,
                                           WeightSpan weights) {
    return detail::pointToPointUncertainty(targets, sources, transform, dof, &weights);
}

// The signed distance n . T(points[i]) - d of each mapped point from its
// line (cfit::Line or cmath_shapeFLine elements), positive on the side of
// the line's normal.
template <class PointRange, class LineRange, class = std::enable_if_t<detail::isLineRange<LineRange>>>
Expected<std::vector<double>> residuals(const PointRange& points, const LineRange& lines,
                                        const Transform& transform) {
    std::vector<cmath_vect> pointStorage;
    std::vector<cmath_shapeFLine> shapes;
    const PointSpan p = detail::spanOf(points, pointStorage);
    if (const Status s = detail::toShapeLines(lines, shapes); !s.ok()) return s;
    if (p.size != shapes.size()) return Status(cmath_err_sizeMismatch);
    const cmath_xformLinear xform = detail::toXform(transform);
    return detail::residualsOf(p.size, [&](int32_t count, double* out) {
        return cfit_pointToLineResiduals(p.data, shapes.data(), count, &xform, out);
    });
}

// The uncertainty of a point-to-line (affine) transform fitted to the
// pairs, optionally with the fit's weights.
template <class PointRange, class LineRange, class = std::enable_if_t<detail::isLineRange<LineRange>>>
Expected<TransformUncertainty> uncertainty(const PointRange& points, const LineRange& lines,
                                           const Transform& transform) {
    return detail::pointToLineUncertainty(points, lines, transform, nullptr);
}
template <class PointRange, class LineRange, class = std::enable_if_t<detail::isLineRange<LineRange>>>
Expected<TransformUncertainty> uncertainty(const PointRange& points, const LineRange& lines,
                                           const Transform& transform, WeightSpan weights) {
    return detail::pointToLineUncertainty(points, lines, transform, &weights);
}

/* ======================================================================== */
/* Robust fits                                                              */
/* ======================================================================== */

// The loss of a robust fit (cfit_robustLoss_*).
enum class RobustLoss : uint32_t {
    none = cfit_robustLoss_none,      // plain least squares through the same path
    huber = cfit_robustLoss_huber,    // default tuning 1.345
    tukey = cfit_robustLoss_tukey,    // biweight, default tuning 4.685
    cauchy = cfit_robustLoss_cauchy,  // default tuning 2.3849
};

// How the scale of the distances is found (cfit_robustScale_*).
enum class RobustScaleMode : uint32_t {
    estimated = cfit_robustScale_estimated,  // 1.4826 times the median distance
    fixed = cfit_robustScale_fixed,          // RobustOptions::scale
};

// Where the iterations start (cfit_robustStart_*).
enum class RobustStart : uint32_t {
    plain = cfit_robustStart_plain,        // the plain least-squares fit
    sampling = cfit_robustStart_sampling,  // consensus sampling, seeded by seed
};

// Options of the robust fits; the defaults are those of cfit_robustParams_init.
struct RobustOptions {
    RobustLoss loss = RobustLoss::huber;
    double tuning = 0.0;  // in units of the scale; 0: the loss's customary constant
    RobustScaleMode scaleMode = RobustScaleMode::estimated;
    double scale = 1.0;  // the fixed scale
    RobustStart start = RobustStart::plain;
    uint64_t seed = 0;          // of the consensus start's generator
    double confidence = 0.99;   // of the consensus start's sample count
    int maxSamples = 500;       // cap of that count
    int maxIterations = 100;
    double tolerance = 1e-10;   // relative convergence tolerance
};

inline cfit_robustParams toParams(const RobustOptions& options) noexcept {
    cfit_robustParams params;
    cfit_robustParams_init(&params);
    params.loss = static_cast<uint32_t>(options.loss);
    params.tuning = options.tuning;
    params.scaleMode = static_cast<uint32_t>(options.scaleMode);
    params.scale = options.scale;
    params.start = static_cast<uint32_t>(options.start);
    params.seed = options.seed;
    params.confidence = options.confidence;
    params.maxSamples = options.maxSamples;
    params.maxIterations = options.maxIterations;
    params.tolerance = options.tolerance;
    return params;
}

inline Status validate(const RobustOptions& options) noexcept {
    const cfit_robustParams params = toParams(options);
    return Status(cfit_robustParams_validate(&params));
}

// What every robust fit reports beside its shape. weights holds each
// point's final weight when the fit was asked for them (the Expected forms
// always ask); a record's value() leaves it empty.
struct RobustSummary {
    double scale = 0.0;       // the final scale of the distances
    int inlierCount = 0;      // points of final weight >= 0.5
    double rmsError = 0.0;    // RMS distance of the inliers
    int iterations = 0;       // weighted fits done
    int samples = 0;          // minimal samples scored by the consensus start
    bool converged = false;   // the tolerance was met within maxIterations
    std::vector<int> ignoredIndices;  // points of final weight < 0.5, ascending
    std::vector<double> weights;      // one per point
};

struct RobustLineFit : RobustSummary {
    Line line;
};
struct RobustCircleFit : RobustSummary {
    Circle circle;
};
struct RobustEllipseFit : RobustSummary {
    Ellipse ellipse;
};

namespace detail {
template <class Raw>
void copySummary(const Raw& r, RobustSummary& fit) {
    fit.scale = r.scale;
    fit.inlierCount = r.inlierCount;
    fit.rmsError = r.rmsError;
    fit.iterations = r.iterations;
    fit.samples = r.samples;
    fit.converged = r.converged != 0;
    fit.ignoredIndices = toIndices(r.ignoredIndices);
}

struct RobustLineRecordTraits {
    using Raw = cfit_robustLineFitResult;
    static int32_t construct(Raw* r) { return cfit_robustLineFitResult_construct(r); }
    static int32_t constructCopy(Raw* d, const Raw* s) { return cfit_robustLineFitResult_constructCopy(d, s); }
    static int32_t assign(Raw* d, const Raw* s) { return cfit_robustLineFitResult_assign(d, s); }
    static int32_t destruct(Raw* r) { return cfit_robustLineFitResult_destruct(r); }
    static RobustLineFit toValue(const Raw& r) {
        RobustLineFit fit;
        fit.line = Line{r.line.cosine, r.line.sine, r.line.distance};
        copySummary(r, fit);
        return fit;
    }
};

struct RobustCircleRecordTraits {
    using Raw = cfit_robustCircleFitResult;
    static int32_t construct(Raw* r) { return cfit_robustCircleFitResult_construct(r); }
    static int32_t constructCopy(Raw* d, const Raw* s) { return cfit_robustCircleFitResult_constructCopy(d, s); }
    static int32_t assign(Raw* d, const Raw* s) { return cfit_robustCircleFitResult_assign(d, s); }
    static int32_t destruct(Raw* r) { return cfit_robustCircleFitResult_destruct(r); }
    static RobustCircleFit toValue(const Raw& r) {
        RobustCircleFit fit;
        fit.circle = Circle{r.circle.center, r.circle.radius};
        copySummary(r, fit);
        return fit;
    }
};

struct RobustEllipseRecordTraits {
    using Raw = cfit_robustEllipseFitResult;
    static int32_t construct(Raw* r) { return cfit_robustEllipseFitResult_construct(r); }
    static int32_t constructCopy(Raw* d, const Raw* s) { return cfit_robustEllipseFitResult_constructCopy(d, s); }
    static int32_t assign(Raw* d, const Raw* s) { return cfit_robustEllipseFitResult_assign(d, s); }
    static int32_t destruct(Raw* r) { return cfit_robustEllipseFitResult_destruct(r); }
    static RobustEllipseFit toValue(const Raw& r) {
        RobustEllipseFit fit;
        fit.ellipse = Ellipse{r.ellipse.xform.t, r.ellipse.radiusX, r.ellipse.radiusY, r.ellipse.angle};
        copySummary(r, fit);
        return fit;
    }
};

// One robust fit into a record; weights is NULL or holds points.size doubles.
template <class Record, class Fit>
Status fitRobust(Fit fit, PointSpan points, const RobustOptions& options, Record& record, double* weights) {
    if (!record.ensureConstructed()) return record.constructStatus();
    if (!fitsInCount(points.size)) return Status(csys_err_indexOutOfRange);
    const cfit_robustParams params = toParams(options);
    return Status(fit(points.data, static_cast<int32_t>(points.size), &params, record.raw(), weights));
}

// One robust fit of any range, its weights returned with the value. On a
// stop the record holds the last complete iterate, but the value form
// reports only the stop's Status, as every Expected form does.
template <class Record, class Range, class Fit>
auto fitRobustValue(Fit fit, const Range& points, const RobustOptions& options)
    -> Expected<decltype(std::declval<const Record&>().value())> {
    std::vector<cmath_vect> storage;
    const PointSpan span = spanOf(points, storage);
    std::vector<double> weights;
    weights.resize(span.size);
    Record record;
    const Status status = fitRobust(fit, span, options, record, weights.data());
    if (!status.ok()) return status;
    auto value = record.value();
    value.weights = std::move(weights);
    return value;
}
}  // namespace detail

// Records owned for their whole life.
using RobustLineFitRecord = ResultRecord<detail::RobustLineRecordTraits>;
using RobustCircleFitRecord = ResultRecord<detail::RobustCircleRecordTraits>;
using RobustEllipseFitRecord = ResultRecord<detail::RobustEllipseRecordTraits>;

// The robust fits into an existing record (cfit.h, "Robust fit parameters").
// weights, when not null, receives points.size final weights; a stopped fit
// leaves its last complete iterate in the record and weights.
inline Status fitLineRobust(PointSpan points, const RobustOptions& options, RobustLineFitRecord& record,
                            double* weights = nullptr) {
    return detail::fitRobust(&cfit_robustLineFit, points, options, record, weights);
}
inline Status fitCircleRobust(PointSpan points, const RobustOptions& options, RobustCircleFitRecord& record,
                              double* weights = nullptr) {
    return detail::fitRobust(&cfit_robustCircleFit, points, options, record, weights);
}
inline Status fitEllipseRobust(PointSpan points, const RobustOptions& options, RobustEllipseFitRecord& record,
                               double* weights = nullptr) {
    return detail::fitRobust(&cfit_robustEllipseFit, points, options, record, weights);
}

// The robust fits of any range of points, with each point's weight.
template <class Range>
Expected<RobustLineFit> fitLineRobust(const Range& points, const RobustOptions& options = {}) {
    return detail::fitRobustValue<RobustLineFitRecord>(&cfit_robustLineFit, points, options);
}
template <class Range>
Expected<RobustCircleFit> fitCircleRobust(const Range& points, const RobustOptions& options = {}) {
    return detail::fitRobustValue<RobustCircleFitRecord>(&cfit_robustCircleFit, points, options);
}
template <class Range>
Expected<RobustEllipseFit> fitEllipseRobust(const Range& points, const RobustOptions& options = {}) {
    return detail::fitRobustValue<RobustEllipseFitRecord>(&cfit_robustEllipseFit, points, options);
}

/* ======================================================================== */
/* Attention handler                                                        */
/* ======================================================================== */

// Installs a callable as the calling thread's attention handler for the
// lifetime of this object; long searches call it once per outer iteration
// and stop with its value when it is negative (return csys_err_stopped to
// cancel). The destructor removes the handler (there is no way to read a
// previous one back, so scopes do not nest). Exceptions from the callable
// stop the search with csys_err_internal instead of crossing the C code.
template <class Callable>
class AttentionScope {
public:
    explicit AttentionScope(Callable callable) : callable_(std::move(callable)) {
        csys_attention_setHandler(&AttentionScope::poll, this);
    }
    ~AttentionScope() { csys_attention_setHandler(nullptr, nullptr); }
    AttentionScope(const AttentionScope&) = delete;
    AttentionScope& operator=(const AttentionScope&) = delete;

private:
    static int32_t poll(void* context) noexcept {
#if defined(__cpp_exceptions)
        try {
            return static_cast<AttentionScope*>(context)->callable_();
        } catch (...) {
            return csys_err_internal;
        }
#else
        return static_cast<AttentionScope*>(context)->callable_();
#endif
    }

    Callable callable_;
};

}  // namespace cfit

#endif /* CFIT_HPP */
