// Shared machinery of the Python module cfit._cfit: point conversion, the
// watch that lets Ctrl-C and timeouts stop a search, and the fit and batch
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

// A steady-clock time as seconds, for the interval reported with each fit.
double clockSeconds(Clock::time_point time);

// Watches a fit running with the GIL released: installed as the calling
// thread's attention handler, it stops the search when the timeout has
// passed or, on the main thread, when a signal handler raised (Ctrl-C).
// Construct and destroy it with the GIL held.
class Watch {
public:
    explicit Watch(std::optional<double> timeoutSeconds);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // The handler's verdict: 0 to go on, csys_err_stopped to stop. Callable
    // with the GIL released (it takes the GIL only to run signal handlers).
    int32_t poll() noexcept;
    bool stopped() const noexcept { return reason_ != Reason::none; }
    // With the GIL held: raises TimeoutError or the signal handler's
    // exception if the watch stopped the fit, else does nothing.
    void raiseIfStopped(const char* what);

private:
    enum class Reason { none, timeout, signal };
    static int32_t handler(void* context) noexcept;

    std::optional<Clock::time_point> deadline_;
    double timeoutSeconds_ = 0.0;
    bool mainThread_ = false;
    Clock::time_point nextSignalCheck_;
    Reason reason_ = Reason::none;
    std::unique_ptr<py::error_already_set> pending_;
    Watch* outer_ = nullptr;
};

// Called once at module import: remembers which thread runs signal handlers.
void recordMainThread();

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

// Defines _cfit.fit_<kind>(input, params, timeout) and
// _cfit.fit_many_<kind>(inputs, params, timeout).
template <class Family>
void bindFits(py::module_& module) {
    using Input = typename Family::Input;
    using Params = typename Family::Params;
    const std::string kind = Family::kind;

    module.def(
        ("fit_" + kind).c_str(),
        [](py::handle object, const Params& params, std::optional<double> timeout) {
            const Input input = Family::input(object);
            Watch watch(timeout);
            Outcome<Family> outcome;
            {
                py::gil_scoped_release release;
                outcome = fitTimed<Family>(input, params);
            }
            watch.raiseIfStopped(Family::kind);
            return toPython(outcome);
        },
        py::arg("input"), py::arg("params"), py::arg("timeout") = py::none(),
        "One fit with the GIL released: (code, value or None, started, finished).");

    module.def(
        ("fit_many_" + kind).c_str(),
        [](py::iterable objects, const Params& params, std::optional<double> timeout) {
            std::vector<Input> inputs;
            for (py::handle object : objects)
                inputs.push_back(convertItem(inputs.size(), [&] { return Family::input(object); }));
            Watch watch(timeout);
            std::vector<Outcome<Family>> outcomes;
            outcomes.reserve(inputs.size());
            {
                py::gil_scoped_release release;
                for (const Input& input : inputs) {
                    if (watch.poll() < 0) break;
                    outcomes.push_back(fitTimed<Family>(input, params));
                    if (watch.stopped()) break;
                }
            }
            watch.raiseIfStopped(Family::kind);
            py::list results;
            for (const Outcome<Family>& outcome : outcomes) results.append(toPython(outcome));
            return results;
        },
        py::arg("inputs"), py::arg("params"), py::arg("timeout") = py::none(),
        "Fits every input in order with the GIL released: a list of fit_<kind> tuples.");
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
