/*
 * Turns Python arguments into the checked arrays the fits take, and runs a fit under a timeout and
 * Python's signals. Input passes through realArray for type, a shape check, contiguousDoubles for
 * layout and requireFinite for values; the resulting view travels with the numpy array that owns
 * its memory. FitStop holds one stop token: construct it, run the fit inside a Running scope, then
 * give the code to settle, which says whether to keep the result, report a timeout, raise or run
 * again. recordMainThread has to come before the first FitStop, since the main-thread test
 * compares against the ident it stores.
 */
#include "binding.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <pythread.h>

namespace cfit_python {
namespace {

// Timeouts beyond this are no deadline at all (and stay clear of overflow).
constexpr double kLongestTimeoutSeconds = 1e9;

// The thread that runs Python's signal handlers.
unsigned long mainThreadIdent = 0;

// Follows Python's tuple notation: one axis of 5 gives "(5,)", axes 5 and 2 give "(5, 2)", and a
// zero-dimensional array gives "()".
std::string shapeText(const py::array& array) {
    std::string text = "(";
    for (py::ssize_t axis = 0; axis < array.ndim(); ++axis) {
        if (axis > 0) text += ", ";
        text += std::to_string(array.shape(axis));
    }
    return text + (array.ndim() == 1 ? ",)" : ")");
}

// Takes numpy's kind codes for bool, signed, unsigned and floating types; complex, string and
// object arrays fail.
bool isRealKind(char kind) { return kind == 'b' || kind == 'i' || kind == 'u' || kind == 'f'; }

std::string coordinateText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;

// The object as a numpy array of real numbers; `shape` names the expected
// shape in the message of a ragged or unreadable object.
py::array realArray(py::handle object, const char* what, const std::string& shape) {
    py::array array;
    try {
        array = py::module_::import("numpy").attr("asarray")(object);
    } catch (py::error_already_set& error) {
        // Only the errors that mean bad input are reworded; others, such as MemoryError or
        // KeyboardInterrupt, reach the caller unchanged.
        if (!error.matches(PyExc_ValueError) && !error.matches(PyExc_TypeError)) throw;
        throw py::value_error(std::string(what) + " must be an " + shape + " array of numbers: " +
                              py::str(error.value()).cast<std::string>());
    }
    // Has to precede contiguousDoubles, whose forcecast would silently drop the imaginary part of
    // complex values.
    if (!isRealKind(array.dtype().kind()))
        throw py::type_error(std::string(what) + " must hold real numbers, not " +
                             py::str(array.dtype()).cast<std::string>());
    // A zero-dimensional array has no axis 0 to ask for, so it passes here and the callers' ndim
    // checks reject it.
    if (array.ndim() > 0 && array.shape(0) > std::numeric_limits<int32_t>::max())
        throw py::value_error(std::string(what) + " must hold fewer than 2**31 rows");
    return array;
}

// The array as C-contiguous float64 aligned for doubles, copied only when it
// is not one already.
Doubles contiguousDoubles(const py::array& array) {
    Doubles doubles = Doubles::ensure(array);
    if (!doubles) throw py::error_already_set();
    // A view into a byte buffer at an odd offset is contiguous but not
    // aligned for doubles; such arrays are copied.
    if (reinterpret_cast<std::uintptr_t>(doubles.data()) % alignof(double) != 0)
        doubles = Doubles(py::module_::import("numpy").attr("array")(doubles, py::arg("copy") = true));
    return doubles;
}

// Raises ValueError naming the first value that is not finite (and, with
// `nonNegative`, the first negative one), counted in rows of `width`.
void requireFinite(const double* values, std::size_t count, std::size_t width, const char* what,
                   bool nonNegative = false) {
    const char* unit = width == 1 ? " element " : " row ";
    for (std::size_t i = 0; i < count; ++i) {
        // Tested before the sign because a NaN compares false with 0.0 and would slip through the
        // second check. The integer division turns a flat index into a row: with width 2, value 5
        // belongs to row 2.
        if (!std::isfinite(values[i]))
            throw py::value_error(std::string(what) + " must be finite;" + unit + std::to_string(i / width) +
                                  " holds " + coordinateText(values[i]));
        if (nonNegative && values[i] < 0.0)
            throw py::value_error(std::string(what) + " must not be negative;" + unit +
                                  std::to_string(i / width) + " holds " + coordinateText(values[i]));
    }
}

// True when the object is a (points, weights) pair rather than bare points.
bool hasWeights(py::handle object) {
    // A tuple of two is ambiguous. ((0, 0), (1, 1)) is two bare points, since its first item has
    // one dimension; (points, w) has a two-dimensional first item and is a pair. A second item of
    // None settles it without looking at the first.
    if (!py::isinstance<py::tuple>(object) || py::len(object) != 2) return false;
    const py::tuple pair = py::reinterpret_borrow<py::tuple>(object);
    if (pair[1].is_none()) return true;
    try {
        return py::module_::import("numpy").attr("ndim")(pair[0]).cast<int>() == 2;
    } catch (py::error_already_set&) {
        return false;  // not an array at all: reported as bad points
    }
}

}  // namespace

RowArray rowArray(py::handle object, py::ssize_t columns, const char* what) {
    const std::string shape = "(N, " + std::to_string(columns) + ")";
    const py::array array = realArray(object, what, shape);
    // The ndim test comes first so that shape(1) is asked only of an array that has a second axis.
    if (array.ndim() != 2 || array.shape(1) != columns)
        throw py::value_error(std::string(what) + " must have shape " + shape + ", not " + shapeText(array));
    const Doubles doubles = contiguousDoubles(array);
    const auto rows = static_cast<std::size_t>(doubles.shape(0));
    requireFinite(doubles.data(), rows * static_cast<std::size_t>(columns), static_cast<std::size_t>(columns), what);
    // The raw pointer stays valid only while the array stored beside it lives, so the two must be
    // kept together.
    return RowArray{doubles, doubles.data(), rows};
}

PointArray pointArray(py::handle object, const char* what) {
    // The cast below reads each row of two doubles as one cmath_vect in place; a change to that
    // struct's size or alignment must stop the build here.
    static_assert(sizeof(cmath_vect) == 2 * sizeof(double) && alignof(cmath_vect) == alignof(double));
    const RowArray rows = rowArray(object, 2, what);
    return PointArray{rows.owner,
                      std::span<const cmath_vect>(reinterpret_cast<const cmath_vect*>(rows.values), rows.rows)};
}

WeightArray weightArray(py::handle object, std::size_t count, const char* what) {
    const std::string shape = "(" + std::to_string(count) + ",)";
    const py::array array = realArray(object, what, shape);
    if (array.ndim() != 1 || static_cast<std::size_t>(array.shape(0)) != count)
        throw py::value_error(std::string(what) + " must have shape " + shape + ", one per point, not " +
                              shapeText(array));
    const Doubles doubles = contiguousDoubles(array);
    requireFinite(doubles.data(), count, 1, what, true);
    return WeightArray{doubles, std::span<const double>(doubles.data(), count)};
}

std::optional<WeightArray> optionalWeights(py::handle object, std::size_t count, const char* what) {
    if (object.is_none()) return std::nullopt;
    return weightArray(object, count, what);
}

WeightedPoints weightedPoints(py::handle object) {
    if (!hasWeights(object)) return WeightedPoints{pointArray(object, "points"), std::nullopt};
    const py::tuple pair = py::reinterpret_borrow<py::tuple>(object);
    // Points are converted first because their count fixes the length the weights must have.
    PointArray points = pointArray(pair[0], "points");
    std::optional<WeightArray> weights = optionalWeights(pair[1], points.points.size(), "weights");
    return WeightedPoints{std::move(points), std::move(weights)};
}

void requireSameCount(std::size_t expected, std::size_t given, const char* what, const char* other) {
    if (given != expected)
        throw py::value_error(std::string(what) + " must have one row per row of " + other + " (" +
                              std::to_string(expected) + "), not " + std::to_string(given));
}

std::vector<cmath_shapeFLine> shapeLines(py::handle object, std::size_t count) {
    const RowArray rows = rowArray(object, 3, "lines");
    requireSameCount(count, rows.rows, "lines", "points");
    std::vector<cmath_shapeFLine> lines(rows.rows);
    for (std::size_t i = 0; i < rows.rows; ++i) {
        const double* row = rows.values + 3 * i;
        const double length = std::hypot(row[0], row[1]);
        // Finite components can still give a zero length, or overflow hypot to infinity; dividing
        // by either would yield no usable normal.
        if (!(length > 0.0) || !std::isfinite(length))
            throw py::value_error("lines: the normal of row " + std::to_string(i) + " has no direction");
        // The library's line has direction (cosine, sine) and unit normal
        // (-sine, cosine) = n / |n|.
        const double a = row[0] / length, b = row[1] / length;
        // Row (3, 4, 10) has length 5, so the normal is (0.6, 0.8), the direction passed is (0.8,
        // -0.6) and the distance is 2.
        if (cmath_shapeFLine_initCosSinDistance(&lines[i], b, -a, row[2] / length) < 0)
            throw py::value_error("lines: the normal of row " + std::to_string(i) + " has no direction");
    }
    return lines;
}

py::array_t<py::ssize_t> indexArray(const std::vector<int>& indices) {
    py::array_t<py::ssize_t> array(static_cast<py::ssize_t>(indices.size()));
    std::copy(indices.begin(), indices.end(), array.mutable_data());
    return array;
}

double clockSeconds(Clock::time_point time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

// Until this has run the stored ident is 0, no thread matches it, and a FitStop neither sets up a
// relay nor checks signals.
void recordMainThread() {
    mainThreadIdent = py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
}

FitStop::FitStop(std::optional<double> timeoutSeconds) {
    if (timeoutSeconds) {
        // Written as a negated comparison so that NaN is refused along with negative values.
        if (!(*timeoutSeconds >= 0.0)) throw py::value_error("timeout must be a number of seconds, 0 or more");
        timeoutSeconds_ = *timeoutSeconds;
        // Infinity and other huge values skip the duration_cast, which could not represent them,
        // and leave deadline_ empty.
        if (timeoutSeconds_ < kLongestTimeoutSeconds)
            deadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(timeoutSeconds_));
    }
    cfit_stopToken* token = nullptr;
    if (cfit_stopToken_create(&token) < 0) throw std::bad_alloc();
    token_.reset(token);
    // Clears the token before the relay exists, so a stop requested through the relay is not
    // wiped.
    arm();
    mainThread_ = PyThread_get_thread_ident() == mainThreadIdent;
    if (mainThread_) {
        relay_.emplace(token_.get());
        // A Ctrl-C that came just before the relay was in place.
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
}

// The relay holds a bare pointer to the token, so it goes first, whatever order the members are
// declared in.
FitStop::~FitStop() { relay_.reset(); }

// The deadline is absolute, so arming again grants only what remains: with a 5 s timeout and 3 s
// spent, the token gets 2 s. A deadline already past gives 0, not a negative time.
void FitStop::arm() {
    cfit_stopToken_clear(token_.get());
    if (!deadline_) return;
    const double left = std::chrono::duration<double>(*deadline_ - Clock::now()).count();
    cfit_stopToken_setTimeout(token_.get(), std::max(left, 0.0));
}

FitStop::Running::Running(FitStop& stop) noexcept { cfit_stopToken_install(stop.token_.get()); }

// Installs no token rather than restoring an earlier one, so Running scopes must not be nested on
// one thread.
FitStop::Running::~Running() { cfit_stopToken_install(nullptr); }

// Needs the GIL. An exception from a signal handler outranks even a successful fit. After any
// verdict but again, the relay stays down on the main thread.
FitStop::Verdict FitStop::settle(int32_t stopCode) {
    if (mainThread_) {
        // Python's handlers may fit again themselves, each fit with a relay
        // of its own: this one is out of the way while they run.
        relay_.reset();
        if (PyErr_CheckSignals() != 0) {
            // Fetching the error also clears Python's indicator; the exception object waits in
            // raised_ for takeRaised.
            raised_ = py::error_already_set().value();
            return Verdict::raised;
        }
    }
    if (stopCode == 0) return Verdict::keep;
    // The clock is consulted too, so a fit stopped by a signal after the deadline counts as timed
    // out instead of being run again.
    if (stopCode == cfit_err_deadlinePassed || (deadline_ && Clock::now() >= *deadline_)) return Verdict::timeout;
    if (check() != csys_err_stopped) return Verdict::keep;  // not our stop: the fit's own result
    // The token was stopped, yet no handler raised and time remains, so the token is reset for a
    // fresh run.
    arm();
    if (mainThread_) relay_.emplace(token_.get());
    return Verdict::again;
}

// Moves the exception out, so a second call returns an empty object.
py::object FitStop::takeRaised() { return std::move(raised_); }

std::string timeoutText(const char* kind, double seconds) {
    return std::string(kind) + " fit stopped by its timeout of " + coordinateText(seconds) + " s";
}

void raisePython(const py::object& exception) {
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
    throw py::error_already_set();
}

// The local static is built on the first call, so families can be registered during static
// initialization in any order.
std::vector<FamilyEntry>& registeredFamilies() {
    static std::vector<FamilyEntry> families;
    return families;
}

}  // namespace cfit_python
