// cfit._cfit.fit_circle, fit_many_circle and CircleParams.
#include <algorithm>
#include <span>
#include <vector>

#include "../binding.hpp"

namespace cfit_python {
namespace {

struct CircleFamily {
    // Besides forming the function names, this heads the timeout message: "circle fit stopped by
    // its timeout of 2 s".
    static constexpr const char* kind = "circle";
    using Params = cfit::CircleFitOptions;
    using Input = WeightedPoints;  // points, or (points, weights)
    // Holds plain C++ data, so it can be filled without the GIL and turned into Python objects
    // later. Both deviations stay 0 when every point is ignored.
    struct Value {
        cfit::CircleFit fit;
        double leastDeviation = 0.0;    // of the kept points: |p - c| - r
        double largestDeviation = 0.0;
        std::size_t count = 0;
        bool weighted = false;
    };

    static Input input(py::handle object) { return weightedPoints(object); }

    static int32_t fit(const Input& input, const Params& params, Value& value) {
        cfit::CircleFitRecord record;
        // Views the converted array without copying; the caller's Input keeps the buffer alive for
        // the whole fit.
        const std::span<const cmath_vect> points = input.points.points;
        const cfit::PointSpan span(points.data(), points.size());
        const cfit::Status status =
            input.weights
                ? cfit::fitCircle(span, cfit::WeightSpan(input.weights->weights.data(), input.weights->weights.size()),
                                  params, record)
                : cfit::fitCircle(span, params, record);
        // Leaves value at its defaults. The shared toPython reports None in place of the value
        // when the code is negative.
        if (!status.ok()) return status.code();
        value.fit = record.value();
        value.count = points.size();
        value.weighted = input.weights.has_value();
        // A mask makes the loop below linear in the number of points, instead of searching the
        // ignored list for each one. An index listed twice is simply marked twice.
        std::vector<bool> excluded(points.size(), false);
        for (int i : value.fit.ignoredIndices)
            if (i >= 0 && static_cast<std::size_t>(i) < points.size()) excluded[static_cast<std::size_t>(i)] = true;
        // The first kept point seeds both extremes. Starting from 0 would be wrong when all
        // deviations share a sign: for 0.2 and 0.5 the least must be 0.2, not 0.
        bool first = true;
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (excluded[i]) continue;
            // Signed: for radius 5 about the origin, the point (6, 0) gives 1 and (0, 4) gives -1.
            const double d = value.fit.circle.radialDeviation(points[i]);
            value.leastDeviation = first ? d : std::min(value.leastDeviation, d);
            value.largestDeviation = first ? d : std::max(value.largestDeviation, d);
            first = false;
        }
        return status.code();
    }

    // (centre x, centre y, radius, rms_error, accepted, ignored, least
    //  deviation, largest deviation, count, weighted)
    static py::object toPython(const Value& value) {
        const cfit::CircleFit& fit = value.fit;
        return py::make_tuple(fit.circle.center.x, fit.circle.center.y, fit.circle.radius, fit.rmsError,
                              fit.accepted, indexArray(fit.ignoredIndices), value.leastDeviation,
                              value.largestDeviation, value.count, value.weighted);
    }

    // The options can be set through the constructor alone and are read-only afterwards, so Python
    // code on another thread cannot assign to their attributes while a fit reads them with the GIL
    // released.
    static void bindParams(py::module_& module) {
        py::class_<Params>(module, "CircleParams", "Options of the circle fit, as the library takes them.")
            .def(py::init([](int32_t numIgnore, double rmsLimit, bool fixedRadius, double radius, uint32_t method,
                             bool refine) {
                     Params params;
                     params.numIgnore = numIgnore;
                     params.rmsLimit = rmsLimit;
                     // radius is stored in both modes, so it reads back as given even when the
                     // radius is fitted.
                     params.radiusMode = fixedRadius ? cfit::CircleRadiusMode::fixed : cfit::CircleRadiusMode::fitted;
                     params.radius = radius;
                     params.method = static_cast<cfit::CircleFitMethod>(method);
                     params.refine = refine;
                     return params;
                 }),
                 py::arg("num_ignore"), py::arg("rms_limit"), py::arg("fixed_radius"), py::arg("radius"),
                 py::arg("method"), py::arg("refine"))
            .def_readonly("num_ignore", &Params::numIgnore)
            .def_readonly("rms_limit", &Params::rmsLimit)
            .def_property_readonly("radius_mode", [](const Params& p) { return static_cast<uint32_t>(p.radiusMode); })
            .def_readonly("radius", &Params::radius)
            .def_property_readonly("method", [](const Params& p) { return static_cast<uint32_t>(p.method); })
            .def_readonly("refine", &Params::refine);
    }
};

// Defines a static object whose constructor adds the family to the registry when the module's
// binary is loaded, before the import code can walk the registry.
CFIT_PYTHON_FAMILY(CircleFamily);

}  // namespace
}  // namespace cfit_python
