// cfit._cfit.fit_roundness, fit_many_roundness and RoundnessParams: the
// minimum-zone, minimum circumscribed and maximum inscribed circles.
#include <cstdint>

#include "../binding.hpp"

namespace cfit_python {
namespace {

// The criteria by the codes the Python side passes (the order of
// cfit circle --criterion after least-squares).
enum class Criterion : uint32_t { minimumZone = 0, circumscribed = 1, inscribed = 2 };
// One past the highest criterion code. bindParams refuses codes from this value up, so a criterion
// added to the enum stays unreachable from Python until this is raised with it.
constexpr uint32_t kCriterionCount = 3;

struct RoundnessParams {
    cfit::RoundnessOptions options;
    Criterion criterion = Criterion::minimumZone;
};

struct RoundnessFamily {
    static constexpr const char* kind = "roundness";
    using Params = RoundnessParams;
    using Input = PointArray;
    // What a fit leaves for toPython, which sees neither the input nor the parameters; the point
    // count is therefore stored beside the fit.
    struct Value {
        cfit::Roundness fit;
        std::size_t count = 0;  // points given
    };

    static Input input(py::handle object) { return pointArray(object, "points"); }

    // Picks the library call by criterion and returns its status code. The last branch takes
    // whatever is neither minimumZone nor circumscribed, so a new criterion needs a branch of its
    // own or it would run as the inscribed circle.
    static int32_t fit(const Input& input, const Params& params, Value& value) {
        const cfit::PointSpan points(input.points.data(), input.points.size());
        const cfit::Expected<cfit::Roundness> result =
            params.criterion == Criterion::minimumZone     ? cfit::roundness(points, params.options)
            : params.criterion == Criterion::circumscribed ? cfit::minimumCircumscribedCircle(points, params.options)
                                                           : cfit::maximumInscribedCircle(points, params.options);
        // On failure value is left as the caller passed it, and only the code tells what happened.
        if (!result.ok()) return result.status().code();
        value.fit = *result;
        value.count = input.points.size();
        // The code of a successful result is passed on as it is, not replaced by 0.
        return result.status().code();
    }

    // (centre x, centre y, inner radius, outer radius, roundness, ignored, count)
    static py::object toPython(const Value& value) {
        // The tuple is read by position on the Python side, so its order is part of the interface.
        const cfit::Roundness& fit = value.fit;
        return py::make_tuple(fit.center.x, fit.center.y, fit.innerRadius, fit.outerRadius, fit.roundness,
                              indexArray(fit.ignoredIndices), value.count);
    }

    static void bindParams(py::module_& module) {
        py::class_<Params>(module, "RoundnessParams", "Options of the roundness criteria, as the library takes them.")
            .def(py::init([](int32_t numIgnore, uint32_t criterion) {
                     // Checked before the cast below, so that a Criterion never holds a value
                     // outside the enum: 2 passes, 3 raises ValueError. numIgnore is handed on
                     // without a check here.
                     if (criterion >= kCriterionCount)
                         throw py::value_error("criterion code must be below " + std::to_string(kCriterionCount));
                     Params params;
                     params.options.numIgnore = numIgnore;
                     params.criterion = static_cast<Criterion>(criterion);
                     return params;
                 }),
                 py::arg("num_ignore"), py::arg("criterion"))
            .def_property_readonly("num_ignore", [](const Params& p) { return p.options.numIgnore; })
            .def_property_readonly("criterion", [](const Params& p) { return static_cast<uint32_t>(p.criterion); });
    }
};

CFIT_PYTHON_FAMILY(RoundnessFamily);

}  // namespace
}  // namespace cfit_python
