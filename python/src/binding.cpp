/*
 * Turns Python objects into finite, contiguous (N, 2) double arrays that a search can read without
 * the GIL, and stops a running search on a timeout or a Python signal. The binding functions
 * convert first and build a Watch afterwards, so conversion time does not count towards the
 * timeout. While the Watch lives, the thread's attention handler calls poll, which records why to
 * stop; raiseIfStopped turns that record into a Python exception once the GIL is held again.
 * recordMainThread has to run before a Watch is built, because the constructor compares thread
 * idents with its result.
 */
#include "binding.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

#include <pythread.h>

namespace cfit_python {
namespace {

// Signal handlers run only on the main thread, and only when it holds the
// GIL; a search there takes the GIL this often to let them run.
constexpr std::chrono::milliseconds kSignalCheckInterval{20};
// Timeouts beyond this are no deadline at all (and stay clear of overflow).
constexpr double kLongestTimeoutSeconds = 1e9;

unsigned long mainThreadIdent = 0;
// The watch of the fit running on this thread, if any: a fit started from a
// signal handler during another fit puts the outer watch back when it ends.
thread_local Watch* currentWatch = nullptr;

std::string shapeText(const py::array& array) {
    std::string text = "(";
    for (py::ssize_t axis = 0; axis < array.ndim(); ++axis) {
        if (axis > 0) text += ", ";
        text += std::to_string(array.shape(axis));
    }
    // One axis gets Python's trailing comma, so five values read "(5,)" and a 5 by 3 array "(5,
    // 3)".
    return text + (array.ndim() == 1 ? ",)" : ")");
}

bool isRealKind(char kind) { return kind == 'b' || kind == 'i' || kind == 'u' || kind == 'f'; }

std::string coordinateText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

PointArray pointArray(py::handle object, const char* what) {
    const py::module_ numpy = py::module_::import("numpy");
    py::array array;
    try {
        array = numpy.attr("asarray")(object);
    } catch (py::error_already_set& error) {
        // Ragged or unconvertible input is reworded as a ValueError; other exceptions, such as a
        // MemoryError, pass through unchanged.
        if (!error.matches(PyExc_ValueError) && !error.matches(PyExc_TypeError)) throw;
        throw py::value_error(std::string(what) + " must be an (N, 2) array of numbers: " +
                              py::str(error.value()).cast<std::string>());
    }
    // Checked before the cast below, because forcecast would turn complex numbers or numeric
    // strings into doubles.
    if (!isRealKind(array.dtype().kind()))
        throw py::type_error(std::string(what) + " must hold real numbers, not " +
                             py::str(array.dtype()).cast<std::string>());
    if (array.ndim() != 2 || array.shape(1) != 2)
        throw py::value_error(std::string(what) + " must have shape (N, 2), not " + shapeText(array));
    if (array.shape(0) > std::numeric_limits<int32_t>::max())
        throw py::value_error(std::string(what) + " must hold fewer than 2**31 points");

    using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;
    Doubles doubles = Doubles::ensure(array);
    if (!doubles) throw py::error_already_set();
    // A view into a byte buffer at an odd offset is contiguous but not
    // aligned for doubles; such arrays are copied.
    if (reinterpret_cast<std::uintptr_t>(doubles.data()) % alignof(cmath_vect) != 0)
        doubles = Doubles(numpy.attr("array")(doubles, py::arg("copy") = true));

    const auto count = static_cast<std::size_t>(doubles.shape(0));
    const double* values = doubles.data();
    // Walks x and y as one flat run, so i / 2 is the row: i = 5 is the y of row 2.
    for (std::size_t i = 0; i < 2 * count; ++i)
        if (!std::isfinite(values[i]))
            throw py::value_error(std::string(what) + " must be finite; row " + std::to_string(i / 2) +
                                  " holds " + coordinateText(values[i]));
    // The span points into the buffer of doubles, so owner must live as long as points is read.
    return PointArray{doubles, std::span<const cmath_vect>(reinterpret_cast<const cmath_vect*>(values), count)};
}

double clockSeconds(Clock::time_point time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

void recordMainThread() {
    // Asks threading for the main thread instead of taking the current one, since the module may
    // be imported from another thread.
    mainThreadIdent = py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
}

Watch::Watch(std::optional<double> timeoutSeconds) {
    if (timeoutSeconds) {
        // Written as a negated comparison so that NaN, which compares false with everything, is
        // rejected along with negative values.
        if (!(*timeoutSeconds >= 0.0)) throw py::value_error("timeout must be a number of seconds, 0 or more");
        timeoutSeconds_ = *timeoutSeconds;
        if (timeoutSeconds_ < kLongestTimeoutSeconds)
            deadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(timeoutSeconds_));
    }
    mainThread_ = PyThread_get_thread_ident() == mainThreadIdent;
    nextSignalCheck_ = Clock::now();
    // Watches nest per thread like a stack, so they must be destroyed in reverse order of
    // construction.
    outer_ = currentWatch;
    currentWatch = this;
    csys_attention_setHandler(&Watch::handler, this);
}

Watch::~Watch() {
    currentWatch = outer_;
    if (outer_ != nullptr)
        csys_attention_setHandler(&Watch::handler, outer_);
    else
        csys_attention_setHandler(nullptr, nullptr);
}

int32_t Watch::handler(void* context) noexcept { return static_cast<Watch*>(context)->poll(); }

int32_t Watch::poll() noexcept {
    // The first reason sticks: later polls neither replace it nor run signal handlers again.
    if (stopped()) return csys_err_stopped;
    const Clock::time_point now = Clock::now();
    // A timeout of 0 already stops at the first poll, because now has reached the deadline.
    if (deadline_ && now >= *deadline_) {
        reason_ = Reason::timeout;
        return csys_err_stopped;
    }
    if (!mainThread_ || now < nextSignalCheck_) return 0;
    nextSignalCheck_ = now + kSignalCheckInterval;
    const PyGILState_STATE gil = PyGILState_Ensure();
    if (PyErr_CheckSignals() != 0) {
        reason_ = Reason::signal;
        try {
            // Takes the raised exception out of the thread's error indicator, which has to happen
            // before the GIL is released.
            pending_ = std::make_unique<py::error_already_set>();
        } catch (...) {
            PyErr_Clear();  // the stop is still reported, as a KeyboardInterrupt
        }
    }
    PyGILState_Release(gil);
    return stopped() ? csys_err_stopped : 0;
}

void Watch::raiseIfStopped(const char* what) {
    switch (reason_) {
        case Reason::none:
            return;
        case Reason::timeout: {
            const std::string text = std::string(what) + " fit stopped by its timeout of " +
                                     coordinateText(timeoutSeconds_) + " s";
            PyErr_SetString(PyExc_TimeoutError, text.c_str());
            throw py::error_already_set();
        }
        case Reason::signal:
            if (pending_) {
                py::error_already_set error = *pending_;
                // reason_ stays set, so stopped() remains true after the exception has been handed
                // over.
                pending_.reset();
                throw error;
            }
            PyErr_SetNone(PyExc_KeyboardInterrupt);
            throw py::error_already_set();
    }
}

std::vector<FamilyEntry>& registeredFamilies() {
    // Built on first use, so registrations running during static initialisation of other source
    // files find a constructed vector.
    static std::vector<FamilyEntry> families;
    return families;
}

}  // namespace cfit_python
