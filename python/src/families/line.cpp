// cfit._cfit.fit_line, fit_many_line and LineParams.
#include "../binding.hpp"

namespace cfit_python {
namespace {

// The centroid of the points a fit kept; the origin when it kept none.
cmath_vect keptCentroid(std::span<const cmath_vect> points, const std::vector<int>& ignored) {
    // Marks the ignored points so that one pass over the points is enough; a repeated index still
    // removes its point once.
    std::vector<bool> excluded(points.size(), false);
    for (int i : ignored)
        if (i >= 0 && static_cast<std::size_t>(i) < points.size()) excluded[static_cast<std::size_t>(i)] = true;
    double x = 0.0, y = 0.0, kept = 0.0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (excluded[i]) continue;
        x += points[i].x;
        y += points[i].y;
        kept += 1.0;
    }
    // For (0, 0), (2, 2) and (10, 0) with index 2 ignored, the sums are 2 and 2 over 2 kept
    // points, giving (1, 1). The test avoids dividing by zero.
    return kept > 0.0 ? cmath_vect{x / kept, y / kept} : cmath_vect{0.0, 0.0};
}

// Uses numpy's own index type, so Python code can index the points with the result directly. It
// allocates a Python object and therefore needs the GIL, which is why toPython calls it and fit
// does not.
py::array_t<py::ssize_t> indexArray(const std::vector<int>& indices) {
    py::array_t<py::ssize_t> array(static_cast<py::ssize_t>(indices.size()));
    // Skips the bounds check on each write; the loop stays within the size allocated above.
    auto out = array.mutable_unchecked<1>();
    for (std::size_t i = 0; i < indices.size(); ++i) out(static_cast<py::ssize_t>(i)) = indices[i];
    return array;
}

struct LineFamily {
    static constexpr const char* kind = "line";
    using Params = cfit::LineFitOptions;
    using Input = PointArray;
    struct Value {
        cfit::LineFit fit;
        cmath_vect point{};  // the point of the line nearest the kept points' centroid
        std::size_t count = 0;  // points given
    };

    static Input input(py::handle object) { return pointArray(object, "points"); }

    static int32_t fit(const Input& input, const Params& params, Value& value) {
        cfit::LineFitRecord record;
        const cfit::Status status =
            cfit::fitLine(cfit::PointSpan(input.points.data(), input.points.size()), params, record);
        if (!status.ok()) return status.code();
        value.fit = record.value();
        value.count = input.points.size();
        // Needs the ignored indices, so it follows the copy of the record. A minimum-zone line
        // need not pass through the centroid, hence the projection: for the line y = 0 and
        // centroid (1, 0.5) the point is (1, 0).
        value.point = value.fit.line.project(keptCentroid(input.points, value.fit.ignoredIndices));
        return status.code();
    }

    // (cosine, sine, distance, rms_error, accepted, ignored, (point x, point y), count)
    static py::object toPython(const Value& value) {
        const cfit::LineFit& fit = value.fit;
        return py::make_tuple(fit.line.cosine, fit.line.sine, fit.line.distance, fit.rmsError, fit.accepted,
                              indexArray(fit.ignoredIndices), py::make_tuple(value.point.x, value.point.y), value.count);
    }

    // Python passes the mode as a flag but reads it back through fit_mode as the enum's number.
    static void bindParams(py::module_& module) {
        py::class_<Params>(module, "LineParams", "Options of the line fit, as the library takes them.")
            .def(py::init([](int32_t numIgnore, double rmsLimit, bool minimumZone) {
                     Params params;
                     params.numIgnore = numIgnore;
                     params.rmsLimit = rmsLimit;
                     params.mode = minimumZone ? cfit::LineFitMode::minimumZone : cfit::LineFitMode::leastSquares;
                     return params;
                 }),
                 py::arg("num_ignore"), py::arg("rms_limit"), py::arg("minimum_zone"))
            .def_readonly("num_ignore", &Params::numIgnore)
            .def_readonly("rms_limit", &Params::rmsLimit)
            .def_property_readonly("fit_mode", [](const Params& p) { return static_cast<int>(p.mode); });
    }
};

// Registers the family at load time; fit_line and fit_many_line come into being when bindFamily is
// later called with the module.
CFIT_PYTHON_FAMILY(LineFamily);

}  // namespace
}  // namespace cfit_python
