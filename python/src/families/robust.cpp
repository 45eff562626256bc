// cfit._cfit.fit_robust_<shape>, fit_many_robust_<shape> for the line, the
// circle and the ellipse, and RobustParams.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "../binding.hpp"

namespace cfit_python {
namespace {

// The weights of a fit as a numpy array of its own.
py::array_t<double> weightArrayOf(const std::vector<double>& weights) {
    py::array_t<double> array(static_cast<py::ssize_t>(weights.size()));
    std::copy(weights.begin(), weights.end(), array.mutable_data());
    return array;
}

// (scale, inliers, rms_error, iterations, samples, converged, ignored, weights, count)
py::tuple summaryOf(const cfit::RobustSummary& fit) {
    return py::make_tuple(fit.scale, fit.inlierCount, fit.rmsError, fit.iterations, fit.samples, fit.converged,
                          indexArray(fit.ignoredIndices), weightArrayOf(fit.weights), fit.weights.size());
}

// What the three shapes share: the options, the points, the fit through
// cfit.hpp's value form (which returns the weights with the shape).
template <class Fit>
struct RobustFamilyBase {
    using Params = cfit::RobustOptions;
    using Input = PointArray;
    struct Value {
        Fit fit;
        cmath_vect point{};  // the line's point nearest the inliers' centroid
    };

    static Input input(py::handle object) { return pointArray(object, "points"); }
};

// The centroid of the points of weight 0.5 or more (the inliers); the
// origin when there are none.
cmath_vect inlierCentroid(std::span<const cmath_vect> points, const std::vector<double>& weights) {
    double x = 0.0, y = 0.0, kept = 0.0;
    for (std::size_t i = 0; i < points.size() && i < weights.size(); ++i) {
        if (!(weights[i] >= 0.5)) continue;
        x += points[i].x;
        y += points[i].y;
        kept += 1.0;
    }
    return kept > 0.0 ? cmath_vect{x / kept, y / kept} : cmath_vect{0.0, 0.0};
}

struct RobustLineFamily : RobustFamilyBase<cfit::RobustLineFit> {
    static constexpr const char* kind = "robust_line";
    static int32_t fit(const Input& input, const Params& params, Value& value) {
        auto fit = cfit::fitLineRobust(input.points, params);
        if (!fit) return fit.status().code();
        value.fit = std::move(*fit);
        value.point = value.fit.line.project(inlierCentroid(input.points, value.fit.weights));
        return 0;
    }
    // ((cosine, sine, distance, (point x, point y)), summary)
    static py::object toPython(const Value& value) {
        const cfit::Line& line = value.fit.line;
        return py::make_tuple(py::make_tuple(line.cosine, line.sine, line.distance,
                                             py::make_tuple(value.point.x, value.point.y)),
                              summaryOf(value.fit));
    }
    static void bindParams(py::module_& module);
};

struct RobustCircleFamily : RobustFamilyBase<cfit::RobustCircleFit> {
    static constexpr const char* kind = "robust_circle";
    // A batch of circles may hold (points, weights) pairs, as the plain fit
    // takes them: refused by name rather than as points of a wrong shape.
    static Input input(py::handle object) {
        WeightedPoints given = weightedPoints(object);
        if (given.weights) throw py::type_error("weights do not apply to a robust fit: it finds its own");
        return std::move(given.points);
    }
    static int32_t fit(const Input& input, const Params& params, Value& value) {
        auto fit = cfit::fitCircleRobust(input.points, params);
        if (!fit) return fit.status().code();
        value.fit = std::move(*fit);
        return 0;
    }
    // ((x, y, radius), summary)
    static py::object toPython(const Value& value) {
        const cfit::Circle& c = value.fit.circle;
        return py::make_tuple(py::make_tuple(c.center.x, c.center.y, c.radius), summaryOf(value.fit));
    }
    static void bindParams(py::module_&) {}
};

struct RobustEllipseFamily : RobustFamilyBase<cfit::RobustEllipseFit> {
    static constexpr const char* kind = "robust_ellipse";
    static int32_t fit(const Input& input, const Params& params, Value& value) {
        auto fit = cfit::fitEllipseRobust(input.points, params);
        if (!fit) return fit.status().code();
        value.fit = std::move(*fit);
        return 0;
    }
    // ((x, y, radius_x, radius_y, angle, (a, b, c, d, e, f)), summary)
    static py::object toPython(const Value& value) {
        const cfit::Ellipse& e = value.fit.ellipse;
        const cfit::Conic k = e.conic();
        return py::make_tuple(py::make_tuple(e.center.x, e.center.y, e.radiusX, e.radiusY, e.angle,
                                             py::make_tuple(k.a, k.b, k.c, k.d, k.e, k.f)),
                              summaryOf(value.fit));
    }
    static void bindParams(py::module_&) {}
};

// One class of options serves the three shapes: bound with the line.
void RobustLineFamily::bindParams(py::module_& module) {
    py::class_<Params>(module, "RobustParams", "Options of the robust fits, as the library takes them.")
        .def(py::init([](uint32_t loss, double tuning, bool fixedScale, double scale, bool sampling,
                         uint64_t seed) {
                 Params params;
                 params.loss = static_cast<cfit::RobustLoss>(loss);
                 params.tuning = tuning;
                 params.scaleMode = fixedScale ? cfit::RobustScaleMode::fixed : cfit::RobustScaleMode::estimated;
                 params.scale = scale;
                 params.start = sampling ? cfit::RobustStart::sampling : cfit::RobustStart::plain;
                 params.seed = seed;
                 return params;
             }),
             py::arg("loss"), py::arg("tuning"), py::arg("fixed_scale"), py::arg("scale"), py::arg("sampling"),
             py::arg("seed"))
        .def_property_readonly("loss", [](const Params& p) { return static_cast<uint32_t>(p.loss); })
        .def_readonly("tuning", &Params::tuning)
        .def_property_readonly("scale_mode", [](const Params& p) { return static_cast<uint32_t>(p.scaleMode); })
        .def_readonly("scale", &Params::scale)
        .def_property_readonly("start", [](const Params& p) { return static_cast<uint32_t>(p.start); })
        .def_readonly("seed", &Params::seed);
}

CFIT_PYTHON_FAMILY(RobustLineFamily);
CFIT_PYTHON_FAMILY(RobustCircleFamily);
CFIT_PYTHON_FAMILY(RobustEllipseFamily);

}  // namespace
}  // namespace cfit_python
