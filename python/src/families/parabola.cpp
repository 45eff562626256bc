// cfit._cfit.fit_parabola, fit_many_parabola and ParabolaParams.
#include <optional>

#include "../binding.hpp"

namespace cfit_python {
namespace {

// The options of one parabola fit: an iteration limit runs the plain fit
// with it; none runs the fit searched until stable, up to the cap the cfit
// program uses.
struct ParabolaParams {
    std::optional<int32_t> maxIterations;
};

struct ParabolaFamily {
    static constexpr const char* kind = "parabola";
    using Params = ParabolaParams;
    using Input = WeightedPoints;  // points, or (points, weights)
    struct Value {
        cfit::ParabolaFit fit;
        std::size_t count = 0;
        bool weighted = false;
        int iterations = 0;                // the limit behind the fit
        std::optional<bool> converged;     // none for an explicit limit
    };

    static Input input(py::handle object) { return weightedPoints(object); }

    static cfit::Status plainFit(const Input& input, int32_t maxIterations, cfit::ParabolaFitRecord& record) {
        const cfit::PointSpan points(input.points.points.data(), input.points.points.size());
        cfit::ParabolaFitOptions options;
        options.maxIterations = maxIterations;
        return input.weights ? cfit::fitParabola(points, weightSpan(*input.weights), options, record)
                             : cfit::fitParabola(points, options, record);
    }

    static cfit::Status stableFit(const Input& input, cfit::ParabolaFitRecord& record,
                                  cfit::ParabolaSearch& search) {
        const cfit::PointSpan points(input.points.points.data(), input.points.points.size());
        constexpr int most = cfit::kParabolaMostIterations;
        return input.weights
                   ? cfit::fitParabolaUntilStable(points, weightSpan(*input.weights), most, record, search)
                   : cfit::fitParabolaUntilStable(points, most, record, search);
    }

    static cfit::WeightSpan weightSpan(const WeightArray& weights) {
        return cfit::WeightSpan(weights.weights.data(), weights.weights.size());
    }

    static int32_t fit(const Input& input, const Params& params, Value& value) {
        cfit::ParabolaFitRecord record;
        cfit::ParabolaSearch search;
        const cfit::Status status =
            params.maxIterations ? plainFit(input, *params.maxIterations, record) : stableFit(input, record, search);
        if (!status.ok()) return status.code();
        value.fit = record.value();
        // One answer for one curve: the frame in which the coefficient is not
        // negative, as the cfit program reports it.
        value.fit.parabola = value.fit.parabola.normalized();
        value.count = input.points.points.size();
        value.weighted = input.weights.has_value();
        value.iterations = params.maxIterations ? *params.maxIterations : search.iterations;
        if (!params.maxIterations) value.converged = search.converged;
        return status.code();
    }

    // (vertex x, vertex y, axis angle, coefficient, rms_error, count, weighted,
    //  iterations, converged or None)
    static py::object toPython(const Value& value) {
        const cfit::Parabola& p = value.fit.parabola;
        const py::object converged = value.converged ? py::object(py::bool_(*value.converged)) : py::none();
        return py::make_tuple(p.vertex.x, p.vertex.y, p.axisAngle, p.coefficient, value.fit.rmsError,
                              value.count, value.weighted, value.iterations, converged);
    }

    static void bindParams(py::module_& module) {
        py::class_<Params>(module, "ParabolaParams",
                           "Options of the parabola fit: an iteration limit, or None for the fit searched "
                           "until stable.")
            .def(py::init([](std::optional<int32_t> maxIterations) { return Params{maxIterations}; }),
                 py::arg("max_iterations"))
            .def_readonly("max_iterations", &Params::maxIterations);
    }
};

CFIT_PYTHON_FAMILY(ParabolaFamily);

}  // namespace
}  // namespace cfit_python
