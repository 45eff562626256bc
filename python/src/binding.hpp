// Shared machinery of the Python module cfit._cfit: point conversion, the
// stop that lets Ctrl-C and timeouts end a search, and the fit and batch
// functions every family binding instantiates.
//
// A family binding (families/<kind>.cpp) supplies a traits type:
//   struct FooFamily {
//       static constexpr const char* kind = "foo";      // fit_foo, fit_many_foo
//       using Params = ...;   // options, bound to Python by bindParams
//       using Input = ...;    // one input converted with the GIL held
//       using Value = ...;    // the plain result, filled with the GIL released
//       static Input input(py::handle object);
//       static int32_t fit(const Input&, const Params&, Value&);  // no Python calls
//       static py::object toPython(const Value&);
//       static void bindParams(py::module_&);
//   };
// and registers it with CFIT_PYTHON_FAMILY(FooFamily).
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cfit.hpp"
#include "interrupt_relay.hpp"

namespace cfit_python {

namespace py = pybind11;
using Clock = std::chrono::steady_clock;

// The points of one Python object, viewed as cmath_vect, and the array that
// holds them (the object itself when no conversion was needed).
struct PointArray {
    py::array owner;
    std::span<const cmath_vect> points;
};

// Converts an (N, 2) array-like of real numbers. A C-contiguous, aligned
// float64 array is taken as it is; anything else is converted to one.
// Raises TypeError for values that are not real numbers, ValueError for a
// wrong shape, too many points or a coordinate that is not finite. `what`
// names the argument in the messages.
PointArray pointArray(py::handle object, const char* what);

// Rows of `columns` finite real numbers, viewed as doubles, and the array
// that holds them; converted as pointArray converts points.
struct RowArray {
    py::array owner;
    const double* values = nullptr;
    std::size_t rows = 0;
};
RowArray rowArray(py::handle object, py::ssize_t columns, const char* what);

// One weight per point: a 1-D array-like of `count` finite real numbers, none
// negative (a zero weight drops its point). Raises TypeError or ValueError as
// pointArray does, naming the first bad element.
struct WeightArray {
    py::array owner;
    std::span<const double> weights;
};
WeightArray weightArray(py::handle object, std::size_t count, const char* what);
// The same for an object that may be None: no weights.
std::optional<WeightArray> optionalWeights(py::handle object, std::size_t count, const char* what);

// Points with one weight each, or without weights: converted from points, or
// from a tuple (points, weights or None). A tuple of two is taken as
// (points, weights) when its second item is None or its first item is a
// table of rows itself (a row of points is one-dimensional).
struct WeightedPoints {
    PointArray points;
    std::optional<WeightArray> weights;
};
WeightedPoints weightedPoints(py::handle object);

// Raises ValueError unless `given` rows of `what` match the `expected`
// rows of `other`.
void requireSameCount(std::size_t expected, std::size_t given, const char* what, const char* other);

// Lines given as rows (nx, ny, d), the line n.p = d, one per point of
// `count`; the normal need not be a unit vector but must have a direction.
std::vector<cmath_shapeFLine> shapeLines(py::handle object, std::size_t count);

// Point indices (the points a fit excluded) as a numpy int array.
py::array_t<py::ssize_t> indexArray(const std::vector<int>& indices);

// A steady-clock time as seconds, for the interval reported with each fit.
double clockSeconds(Clock::time_point time);

// How the fits of one call stop: a stop token of the call's own with the
// call's timeout as its deadline, installed on the fitting thread for each
// run with the GIL released. The searches read the token between their
// attention polls. On
// the main thread Ctrl-C reaches the token through an InterruptRelay, and
// Python's SIGINT handler runs when the run has returned; other threads
// leave signals alone. Construct, settle and destroy it with the GIL held.
class FitStop {
public:
    explicit FitStop(std::optional<double> timeoutSeconds);
    ~FitStop();
    FitStop(const FitStop&) = delete;
    FitStop& operator=(const FitStop&) = delete;

    // The token, installed on the calling thread for the length of one run
    // (with the GIL released).
    class Running {
    public:
        explicit Running(FitStop& stop) noexcept;
        ~Running();
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
    };

    // What a search would be told now: 0, csys_err_stopped or
    // cfit_err_deadlinePassed. Callable with the GIL released.
    int32_t check() const noexcept { return cfit_stopToken_check(token_.get()); }
    static bool isStopCode(int32_t code) noexcept {
        return code == csys_err_stopped || code == cfit_err_deadlinePassed;
    }

    enum class Verdict {
        keep,     // the run's results stand
        again,    // a Ctrl-C whose handler raised nothing stopped the run: run the stopped fit again
        timeout,  // the deadline stopped the run
        raised,   // a signal handler raised: takeRaised() gives its exception
    };
    // After a run that ended with stopCode (0 when nothing stopped it):
    // runs the pending signal handlers on the main thread, and tells what
    // to do. For `again` the token is cleared and its deadline kept.
    Verdict settle(int32_t stopCode);
    py::object takeRaised();
    double timeoutSeconds() const noexcept { return timeoutSeconds_; }

private:
    struct TokenDeleter {
        void operator()(cfit_stopToken* token) const noexcept { cfit_stopToken_destroy(token); }
    };
    void arm();

    std::unique_ptr<cfit_stopToken, TokenDeleter> token_;
    std::optional<Clock::time_point> deadline_;
    double timeoutSeconds_ = 0.0;
    bool mainThread_ = false;
    std::optional<InterruptRelay> relay_;
    py::object raised_;
};

// The text of the TimeoutError of a call stopped by its timeout.
std::string timeoutText(const char* kind, double seconds);

// Called once at module import: remembers which thread runs signal handlers.
void recordMainThread();

// Defines the residuals and uncertainty functions of every family
// (_cfit.<kind>_residuals, _cfit.<kind>_uncertainty).
void bindResidualsAndUncertainty(py::module_& module);

// One fit with its result code and the steady-clock interval it ran in.
template <class Family>
struct Outcome {
    int32_t code = 0;
    typename Family::Value value{};
    double started = 0.0;
    double finished = 0.0;
};

template <class Family>
Outcome<Family> fitTimed(const typename Family::Input& input, const typename Family::Params& params) {
    Outcome<Family> outcome;
    const Clock::time_point start = Clock::now();
    outcome.code = Family::fit(input, params, outcome.value);
    outcome.started = clockSeconds(start);
    outcome.finished = clockSeconds(Clock::now());
    return outcome;
}

// (code, value or None on failure, started, finished)
template <class Family>
py::tuple toPython(const Outcome<Family>& outcome) {
    py::object value = outcome.code < 0 ? py::object(py::none()) : Family::toPython(outcome.value);
    return py::make_tuple(outcome.code, std::move(value), outcome.started, outcome.finished);
}

// Runs convert, prefixing the text of a TypeError or ValueError with the
// position of the input in a batch.
template <class Convert>
auto convertItem(std::size_t index, Convert&& convert) {
    const std::string where = "input " + std::to_string(index) + ": ";
    try {
        return convert();
    } catch (const py::type_error& error) {
        throw py::type_error(where + error.what());
    } catch (const py::value_error& error) {
        throw py::value_error(where + error.what());
    } catch (py::error_already_set& error) {
        const std::string text = where + py::str(error.value()).cast<std::string>();
        if (error.matches(PyExc_TypeError)) throw py::type_error(text);
        if (error.matches(PyExc_ValueError)) throw py::value_error(text);
        throw;
    }
}

// Raises an exception object from C++.
[[noreturn]] void raisePython(const py::object& exception);

// Fits the inputs after those in outcomes, appending an outcome per fit,
// until all are fitted, a stop or, with stopOnError, the first failure.
// Returns the stop's code (the fit it stopped is not appended), else 0.
template <class Family>
int32_t fitInOrder(const std::vector<typename Family::Input>& inputs, const typename Family::Params& params,
                   bool stopOnError, const FitStop& stop, std::vector<Outcome<Family>>& outcomes) {
    for (std::size_t i = outcomes.size(); i < inputs.size(); ++i) {
        if (const int32_t code = stop.check(); code < 0) return code;
        Outcome<Family> outcome = fitTimed<Family>(inputs[i], params);
        if (FitStop::isStopCode(outcome.code) && stop.check() < 0) return outcome.code;
        const bool failed = outcome.code < 0;
        outcomes.push_back(std::move(outcome));
        if (failed && stopOnError) break;
    }
    return 0;
}

// Defines _cfit.fit_<kind>(input, params, timeout) and
// _cfit.fit_many_<kind>(inputs, params, timeout, stop_on_error).
template <class Family>
void bindFits(py::module_& module) {
    using Input = typename Family::Input;
    using Params = typename Family::Params;
    const std::string kind = Family::kind;

    module.def(
        ("fit_" + kind).c_str(),
        [](py::handle object, const Params& params, std::optional<double> timeout) {
            const Input input = Family::input(object);
            FitStop stop(timeout);
            for (;;) {
                Outcome<Family> outcome;
                {
                    py::gil_scoped_release release;
                    const FitStop::Running running(stop);
                    outcome = fitTimed<Family>(input, params);
                }
                switch (stop.settle(FitStop::isStopCode(outcome.code) ? outcome.code : 0)) {
                    case FitStop::Verdict::keep:
                        return toPython(outcome);
                    case FitStop::Verdict::again:
                        continue;
                    case FitStop::Verdict::timeout:
                        raisePython(py::reinterpret_borrow<py::object>(PyExc_TimeoutError)(
                            timeoutText(Family::kind, stop.timeoutSeconds())));
                    case FitStop::Verdict::raised:
                        raisePython(stop.takeRaised());
                }
            }
        },
        py::arg("input"), py::arg("params"), py::arg("timeout") = py::none(),
        "One fit with the GIL released: (code, value or None, started, finished).");

    module.def(
        ("fit_many_" + kind).c_str(),
        [](py::iterable objects, const Params& params, std::optional<double> timeout, bool stopOnError) {
            std::vector<Input> inputs;
            for (py::handle object : objects)
                inputs.push_back(convertItem(inputs.size(), [&] { return Family::input(object); }));
            FitStop stop(timeout);
            std::vector<Outcome<Family>> outcomes;
            outcomes.reserve(inputs.size());
            py::object stopped = py::none();
            for (bool done = false; !done;) {
                int32_t stopCode = 0;
                {
                    py::gil_scoped_release release;
                    const FitStop::Running running(stop);
                    stopCode = fitInOrder<Family>(inputs, params, stopOnError, stop, outcomes);
                }
                done = true;
                switch (stop.settle(stopCode)) {
                    case FitStop::Verdict::keep:
                        break;
                    case FitStop::Verdict::again:
                        done = false;
                        break;
                    case FitStop::Verdict::timeout:
                        stopped = py::reinterpret_borrow<py::object>(PyExc_TimeoutError)(
                            timeoutText(Family::kind, stop.timeoutSeconds()) + " after " +
                            std::to_string(outcomes.size()) + " of " + std::to_string(inputs.size()) + " inputs");
                        break;
                    case FitStop::Verdict::raised:
                        stopped = stop.takeRaised();
                        break;
                }
            }
            py::list results;
            for (std::size_t i = 0; i < inputs.size(); ++i)
                results.append(i < outcomes.size() ? py::object(toPython(outcomes[i])) : py::object(py::none()));
            return py::make_tuple(std::move(results), std::move(stopped));
        },
        py::arg("inputs"), py::arg("params"), py::arg("timeout") = py::none(), py::arg("stop_on_error") = false,
        "Fits the inputs in order with the GIL released: (results, exception or None). The results hold a\n"
        "fit_<kind> tuple per input fitted and None for the rest: a stop (timeout, Ctrl-C) leaves the\n"
        "inputs after it unfitted and returns the exception to raise; stop_on_error ends after a failure.");
}

// The registry of family bindings, filled by CFIT_PYTHON_FAMILY before the
// module is imported.
using FamilyBinder = void (*)(py::module_&);
struct FamilyEntry {
    const char* kind;
    FamilyBinder bind;
};
std::vector<FamilyEntry>& registeredFamilies();

struct FamilyRegistration {
    FamilyRegistration(const char* kind, FamilyBinder bind) { registeredFamilies().push_back({kind, bind}); }
};

template <class Family>
void bindFamily(py::module_& module) {
    Family::bindParams(module);
    bindFits<Family>(module);
}

}  // namespace cfit_python

#define CFIT_PYTHON_FAMILY(Family)                                                     \
    static const ::cfit_python::FamilyRegistration cfitPythonRegistration_##Family{     \
        Family::kind, &::cfit_python::bindFamily<Family>}
