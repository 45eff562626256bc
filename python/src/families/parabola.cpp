// cfit._cfit.fit_parabola, fit_many_parabola and ParabolaParams.
#include "../binding.hpp"

namespace cfit_python {
namespace {

// Takes one Python input through a parabola fit and back: input turns the object into points with
// optional weights, fit calls the library and fills a Value, and toPython flattens that Value into
// a tuple. The steps run in that order and share nothing but their arguments. A failing fit leaves
// the Value at its defaults, so toPython has a curve to report only after a successful code.
struct ParabolaFamily {
    static constexpr const char* kind = "parabola";
    using Params = cfit::ParabolaFitOptions;
    using Input = WeightedPoints;  // points, or (points, weights)
    struct Value {
        cfit::ParabolaFit fit;
        std::size_t count = 0;
        bool weighted = false;
    };

    static Input input(py::handle object) { return weightedPoints(object); }

    static int32_t fit(const Input& input, const Params& params, Value& value) {
        cfit::ParabolaFitRecord record;
        const cfit::PointSpan points(input.points.points.data(), input.points.points.size());
        // Absent weights select the unweighted overload, so no array of ones has to be made up.
        const cfit::Status status =
            input.weights ? cfit::fitParabola(points, cfit::WeightSpan(input.weights->weights.data(),
                                                                        input.weights->weights.size()),
                                              params, record)
                          : cfit::fitParabola(points, params, record);
        // This return must stay ahead of record.value(), which is read only once the fit has
        // succeeded.
        if (!status.ok()) return status.code();
        value.fit = record.value();
        // One answer for one curve: the frame in which the coefficient is not
        // negative, as the cfit program reports it.
        value.fit.parabola = value.fit.parabola.normalized();
        value.count = input.points.points.size();
        value.weighted = input.weights.has_value();
        return status.code();
    }

    // (vertex x, vertex y, axis angle, coefficient, rms_error, count, weighted)
    static py::object toPython(const Value& value) {
        const cfit::Parabola& p = value.fit.parabola;
        return py::make_tuple(p.vertex.x, p.vertex.y, p.axisAngle, p.coefficient, value.fit.rmsError,
                              value.count, value.weighted);
    }

    static void bindParams(py::module_& module) {
        py::class_<Params>(module, "ParabolaParams", "Options of the parabola fit, as the library takes them.")
            .def(py::init([](int32_t maxIterations) {
                     // Starting from a default Params keeps the library's defaults for any option
                     // not set here.
                     Params params;
                     params.maxIterations = maxIterations;
                     return params;
                 }),
                 py::arg("max_iterations"))
            .def_readonly("max_iterations", &Params::maxIterations);
    }
};

CFIT_PYTHON_FAMILY(ParabolaFamily);

}  // namespace
}  // namespace cfit_python
