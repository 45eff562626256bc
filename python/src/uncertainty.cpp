// cfit._cfit.<kind>_residuals and <kind>_uncertainty: the library's signed
// residuals of points from a fitted shape and the uncertainty of the shape,
// for the Python results' residuals() and uncertainty() methods.
//
// Each returns (code, value or None): the residuals as a float64 array, the
// uncertainty as (count, free parameters, degrees of freedom, undetermined,
// sigma, condition ratio, standard uncertainties (count,), covariance
// (count, count)). The Python side raises FitError for a negative code.
// The library runs with the GIL released (it reads the converted arrays
// only).
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "binding.hpp"

namespace cfit_python {
namespace {

using Transform = std::array<double, 6>;  // m00, m01, m10, m11, tx, ty

// The tuple ends with the translation, while cmath_xformLinear starts with it. For example (0, -1,
// 1, 0, 5, 2) gives the translation (5, 2) and the matrix entries 0, -1, 1, 0 in their given
// order.
cmath_xformLinear toXform(const Transform& t) {
    return cmath_xformLinear{cmath_vect{t[4], t[5]}, cmath_matrix{t[0], t[1], t[2], t[3]}};
}

// Absent weights become a null pointer for the C call. The pointer is borrowed from the optional,
// which therefore has to outlive the call; the callers keep it in a local variable until
// uncertaintyOf has returned.
const double* weightData(const std::optional<WeightArray>& weights) {
    return weights ? weights->weights.data() : nullptr;
}

// Has the same two-element form as a success, so the Python side can unpack the result before it
// looks at the code.
py::tuple failure(int32_t code) { return py::make_tuple(code, py::none()); }

// (code, residuals) with the residuals of `rows` points, `width` values each,
// written by compute(double* out) with the GIL released.
template <class Compute>
py::tuple residualsOf(std::size_t rows, py::ssize_t width, Compute compute) {
    // The array shape needs pybind11's signed size type.
    const auto n = static_cast<py::ssize_t>(rows);
    // One value per point gives a flat array, more give one row per point: 4 points have shape
    // (4,) at width 1 and (4, 2) at width 2. The rows are contiguous in C order, so compute can
    // fill the array through a single pointer.
    py::array_t<double> out = width == 1 ? py::array_t<double>(n) : py::array_t<double>({n, width});
    // Fetched while the GIL is still held, since it goes through the Python array object. Inside
    // the block below only this raw pointer is used.
    double* data = out.mutable_data();
    int32_t code = 0;
    {
        // The braces limit the release: the GIL is taken back at their end, before failure or
        // make_tuple creates Python objects. For the same reason compute must not touch any Python
        // object.
        py::gil_scoped_release release;
        code = compute(data);
    }
    // Only negative codes are failures. The array is then dropped, whatever compute wrote to it; a
    // zero or positive code is returned together with the residuals.
    if (code < 0) return failure(code);
    return py::make_tuple(code, std::move(out));
}

// (code, uncertainty tuple) from compute(cfit_uncertainty*), run with the
// GIL released.
template <class Compute>
py::tuple uncertaintyOf(Compute compute) {
    // Starts zeroed, so no field is indeterminate when compute runs.
    cfit_uncertainty u{};
    int32_t code = 0;
    {
        // As in residualsOf, the result arrays are created only after this scope has ended and the
        // GIL is held again.
        py::gil_scoped_release release;
        code = compute(&u);
    }
    if (code < 0) return failure(code);
    // The number of fitted parameters sizes both arrays. Only the leading count entries and the
    // leading count by count block are copied out of the struct: a count of 3 gives shapes (3,)
    // and (3, 3).
    const py::ssize_t count = u.count;
    py::array_t<double> standard(count);
    py::array_t<double> covariance({count, count});
    for (py::ssize_t i = 0; i < count; ++i) {
        standard.mutable_at(i) = u.standardUncertainty[i];
        for (py::ssize_t j = 0; j < count; ++j) covariance.mutable_at(i, j) = u.covariance[i][j];
    }
    // The order is the one the Python side unpacks. The comparison turns the flag undetermined
    // into a Python bool, where the bare field would arrive as a number.
    return py::make_tuple(code, py::make_tuple(u.count, u.freeParameters, u.degreesOfFreedom, u.undetermined != 0,
                                               u.sigma, u.conditionRatio, std::move(standard),
                                               std::move(covariance)));
}

int32_t count32(std::size_t n) { return static_cast<int32_t>(n); }  // pointArray holds below 2^31 rows

// Builds the line from its direction cosines and distance. The library's verdict goes to code, and
// the returned line may be used only if that is not negative; both callers check it first.
cmath_shapeFLine lineShape(double cosine, double sine, double distance, int32_t& code) {
    cmath_shapeFLine line{};
    code = cmath_shapeFLine_initCosSinDistance(&line, cosine, sine, distance);
    return line;
}

// Builds the parabola in steps that depend on their order: the init call sets up the whole struct,
// so the coefficient and the pose have to be written after it. As with lineShape, the result
// counts only when code is not negative.
cmath_shapeParabola parabolaShape(double x, double y, double angle, double coefficient, int32_t& code) {
    cmath_shapeParabola parabola{};
    code = cmath_shapeParabola_init(&parabola);
    parabola.coefficient = coefficient;
    const cmath_vect vertex{x, y};
    // Skipped after a failed init, so that the first error code is the one reported and not
    // overwritten by this call's.
    if (code >= 0) code = cmath_xformRigid_initAngleTrans(&parabola.pose, &angle, &vertex);
    return parabola;
}

// Both functions follow the pattern of the other shapes: convert the arrays with the GIL held,
// build the C shape, then let residualsOf or uncertaintyOf run the library call without the GIL.
void bindLine(py::module_& module) {
    module.def(
        "line_residuals",
        [](py::handle points, double cosine, double sine, double distance) {
            // Kept in a local variable because the lambda below captures it by reference and reads
            // its data while the GIL is released; it has to live until residualsOf returns.
            const PointArray p = pointArray(points, "points");
            int32_t code = 0;
            const cmath_shapeFLine line = lineShape(cosine, sine, distance, code);
            // A line the library refuses is reported as (code, None) and not as an exception, and
            // no output array is allocated for it.
            if (code < 0) return failure(code);
            return residualsOf(p.points.size(), 1, [&](double* out) {
                return cfit_lineResiduals(p.points.data(), count32(p.points.size()), &line, out);
            });
        },
        py::arg("points"), py::arg("cosine"), py::arg("sine"), py::arg("distance"),
        "cfit_lineResiduals: (code, signed distances or None).");
    module.def(
        "line_uncertainty",
        [](py::handle points, py::handle weights, double cosine, double sine, double distance) {
            const PointArray p = pointArray(points, "points");
            // The weights are converted here, against the number of points, because this works on
            // Python objects and so has to come before uncertaintyOf releases the GIL.
            const std::optional<WeightArray> w = optionalWeights(weights, p.points.size(), "weights");
            int32_t code = 0;
            const cmath_shapeFLine line = lineShape(cosine, sine, distance, code);
            if (code < 0) return failure(code);
            return uncertaintyOf([&](cfit_uncertainty* u) {
                return cfit_lineUncertainty(p.points.data(), weightData(w), count32(p.points.size()), &line, u);
            });
        },
        py::arg("points"), py::arg("weights"), py::arg("cosine"), py::arg("sine"), py::arg("distance"),
        "cfit_lineUncertainty: (code, uncertainty tuple or None).");
}

// The circle is a plain aggregate filled from the arguments, so unlike the line and the parabola
// it has no code to check before the library call.
void bindCircle(py::module_& module) {
    module.def(
        "circle_residuals",
        [](py::handle points, double x, double y, double radius) {
            const PointArray p = pointArray(points, "points");
            // The residual is the distance from the centre less the radius, positive outside. For
            // centre (0, 0) and radius 5, the point (3, 4) gives 0 and (6, 8) gives 10 - 5 = 5.
            const cmath_circle circle{{x, y}, radius};
            return residualsOf(p.points.size(), 1, [&](double* out) {
                return cfit_circleResiduals(p.points.data(), count32(p.points.size()), &circle, out);
            });
        },
        py::arg("points"), py::arg("x"), py::arg("y"), py::arg("radius"),
        "cfit_circleResiduals: (code, |p - c| - r or None).");
    module.def(
        "circle_uncertainty",
        [](py::handle points, py::handle weights, double x, double y, double radius) {
            const PointArray p = pointArray(points, "points");
            const std::optional<WeightArray> w = optionalWeights(weights, p.points.size(), "weights");
            const cmath_circle circle{{x, y}, radius};
            return uncertaintyOf([&](cfit_uncertainty* u) {
                return cfit_circleUncertainty(p.points.data(), weightData(w), count32(p.points.size()), &circle, u);
            });
        },
        py::arg("points"), py::arg("weights"), py::arg("x"), py::arg("y"), py::arg("radius"),
        "cfit_circleUncertainty: (code, uncertainty tuple or None).");
}

// The ellipse as cfit_ellipseResiduals and cfit_ellipseUncertainty read
// it: centre, radii and the direction of radiusX's axis.
cmath_shapeEllipse ellipseShape(double x, double y, double radiusX, double radiusY, double angle) {
    // The struct holds the angle and the radii in several forms: the matrix, the plain values, the
    // sine and cosine, and the inverses. All are derived here from the same arguments and must
    // keep agreeing if one is changed.
    const double c = std::cos(angle), s = std::sin(angle);
    cmath_shapeEllipse ellipse{};
    // Maps the unit circle onto the ellipse: the matrix is the rotation with its first column
    // scaled by radiusX and its second by radiusY. With angle 0 and radii 3 and 2 it is (3, 0, 0,
    // 2), which takes (1, 0) to (x + 3, y).
    ellipse.xform =
        cmath_xformLinear{cmath_vect{x, y}, cmath_matrix{c * radiusX, -s * radiusY, s * radiusX, c * radiusY}};
    ellipse.radiusX = radiusX;
    ellipse.radiusY = radiusY;
    ellipse.angle = angle;
    ellipse.cosine = c;
    ellipse.sine = s;
    ellipse.inverseRadiusX = 1.0 / radiusX;
    ellipse.inverseRadiusY = 1.0 / radiusY;
    return ellipse;
}

// ellipseShape calls no library function and yields no code, so the code returned to Python is
// that of the residual or uncertainty call alone.
void bindEllipse(py::module_& module) {
    module.def(
        "ellipse_residuals",
        [](py::handle points, double x, double y, double radiusX, double radiusY, double angle) {
            const PointArray p = pointArray(points, "points");
            const cmath_shapeEllipse ellipse = ellipseShape(x, y, radiusX, radiusY, angle);
            return residualsOf(p.points.size(), 1, [&](double* out) {
                return cfit_ellipseResiduals(p.points.data(), count32(p.points.size()), &ellipse, out);
            });
        },
        py::arg("points"), py::arg("x"), py::arg("y"), py::arg("radius_x"), py::arg("radius_y"), py::arg("angle"),
        "cfit_ellipseResiduals: (code, signed shortest distances or None).");
    module.def(
        "ellipse_uncertainty",
        [](py::handle points, py::handle weights, double x, double y, double radiusX, double radiusY, double angle) {
            const PointArray p = pointArray(points, "points");
            const std::optional<WeightArray> w = optionalWeights(weights, p.points.size(), "weights");
            const cmath_shapeEllipse ellipse = ellipseShape(x, y, radiusX, radiusY, angle);
            return uncertaintyOf([&](cfit_uncertainty* u) {
                return cfit_ellipseUncertainty(p.points.data(), weightData(w), count32(p.points.size()), &ellipse,
                                               u);
            });
        },
        py::arg("points"), py::arg("weights"), py::arg("x"), py::arg("y"), py::arg("radius_x"), py::arg("radius_y"),
        py::arg("angle"), "cfit_ellipseUncertainty: (code, uncertainty tuple or None).");
}

// Unlike the ellipse's shortest distances, these residuals are measured along the parabola's axis,
// so the two are not comparable for the same points.
void bindParabola(py::module_& module) {
    module.def(
        "parabola_residuals",
        [](py::handle points, double x, double y, double angle, double coefficient) {
            const PointArray p = pointArray(points, "points");
            int32_t code = 0;
            const cmath_shapeParabola parabola = parabolaShape(x, y, angle, coefficient, code);
            // parabolaShape can fail in either of its library calls; this stops before a partly
            // built shape reaches the library.
            if (code < 0) return failure(code);
            return residualsOf(p.points.size(), 1, [&](double* out) {
                return cfit_parabolaResiduals(p.points.data(), count32(p.points.size()), &parabola, out);
            });
        },
        py::arg("points"), py::arg("x"), py::arg("y"), py::arg("angle"), py::arg("coefficient"),
        "cfit_parabolaResiduals: (code, residuals along the axis or None).");
    module.def(
        "parabola_uncertainty",
        [](py::handle points, py::handle weights, double x, double y, double angle, double coefficient) {
            const PointArray p = pointArray(points, "points");
            const std::optional<WeightArray> w = optionalWeights(weights, p.points.size(), "weights");
            int32_t code = 0;
            const cmath_shapeParabola parabola = parabolaShape(x, y, angle, coefficient, code);
            if (code < 0) return failure(code);
            return uncertaintyOf([&](cfit_uncertainty* u) {
                return cfit_parabolaUncertainty(p.points.data(), weightData(w), count32(p.points.size()), &parabola,
                                                u);
            });
        },
        py::arg("points"), py::arg("weights"), py::arg("x"), py::arg("y"), py::arg("angle"), py::arg("coefficient"),
        "cfit_parabolaUncertainty: (code, uncertainty tuple or None).");
}

// Sources and targets of equal length.
struct PointPairs {
    PointArray sources, targets;
};

// Converts the sources first, then the targets, so with two unusable arguments the error names the
// sources.
PointPairs pointPairs(py::handle sources, py::handle targets) {
    PointArray s = pointArray(sources, "sources");
    PointArray t = pointArray(targets, "targets");
    // Pairs are formed by index and the library gets one count for both arrays. This check is what
    // allows the callers to take that count from the sources alone.
    requireSameCount(s.points.size(), t.points.size(), "targets", "sources");
    return PointPairs{std::move(s), std::move(t)};
}

// The transform arrives as a std::array of six, so pybind11 refuses a sequence of any other length
// with a TypeError before a function body runs.
void bindRegistration(py::module_& module) {
    module.def(
        "point_to_point_residuals",
        [](py::handle sources, py::handle targets, const Transform& transform) {
            const PointPairs pairs = pointPairs(sources, targets);
            const cmath_xformLinear xform = toXform(transform);
            const std::size_t n = pairs.sources.points.size();
            // The cast below treats n rows of two doubles as n cmath_vect. That holds only while
            // the struct is exactly two doubles, without padding or stricter alignment, so a
            // change of its layout stops the build here.
            static_assert(sizeof(cmath_vect) == 2 * sizeof(double) && alignof(cmath_vect) == alignof(double));
            return residualsOf(n, 2, [&](double* out) {
                // The library takes the targets before the sources, the reverse of the Python
                // arguments. Both are arrays of the same type, so swapping them would compile and
                // quietly give wrong residuals.
                return cfit_pointToPointResiduals(pairs.targets.points.data(), pairs.sources.points.data(),
                                                  count32(n), &xform, reinterpret_cast<cmath_vect*>(out));
            });
        },
        py::arg("sources"), py::arg("targets"), py::arg("transform"),
        "cfit_pointToPointResiduals: (code, target - T(source) rows or None); transform (m00, m01, m10,\n"
        "m11, tx, ty).");
    module.def(
        "point_to_point_uncertainty",
        [](py::handle sources, py::handle targets, py::handle weights, uint32_t dof, const Transform& transform) {
            // The count n taken from the pairs serves the weights too: there is one weight per
            // pair, not one per point of each array.
            const PointPairs pairs = pointPairs(sources, targets);
            const std::size_t n = pairs.sources.points.size();
            const std::optional<WeightArray> w = optionalWeights(weights, n, "weights");
            const cmath_xformLinear xform = toXform(transform);
            return uncertaintyOf([&](cfit_uncertainty* u) {
                // Targets come first here as well. dof is handed on as given, and the library's
                // code is the only answer to a value it does not accept.
                return cfit_pointToPointUncertainty(pairs.targets.points.data(), pairs.sources.points.data(),
                                                    weightData(w), count32(n), dof, &xform, u);
            });
        },
        py::arg("sources"), py::arg("targets"), py::arg("weights"), py::arg("dof"), py::arg("transform"),
        "cfit_pointToPointUncertainty: (code, uncertainty tuple or None).");
    module.def(
        "point_to_line_residuals",
        [](py::handle points, py::handle lines, const Transform& transform) {
            const PointArray p = pointArray(points, "points");
            // The lines are converted against the number of points, since line i belongs to point
            // i. For the row (0, 1, 2) and a point that the transform takes to (7, 5), the
            // residual is 5 - 2 = 3.
            const std::vector<cmath_shapeFLine> l = shapeLines(lines, p.points.size());
            const cmath_xformLinear xform = toXform(transform);
            return residualsOf(p.points.size(), 1, [&](double* out) {
                // Here the moved points come first and the lines second, unlike the point-to-point
                // calls, which begin with the targets.
                return cfit_pointToLineResiduals(p.points.data(), l.data(), count32(p.points.size()), &xform, out);
            });
        },
        py::arg("points"), py::arg("lines"), py::arg("transform"),
        "cfit_pointToLineResiduals: (code, n.T(p) - d per pair or None); lines rows (nx, ny, d).");
    module.def(
        "point_to_line_uncertainty",
        [](py::handle points, py::handle lines, py::handle weights, const Transform& transform) {
            const PointArray p = pointArray(points, "points");
            const std::vector<cmath_shapeFLine> l = shapeLines(lines, p.points.size());
            const std::optional<WeightArray> w = optionalWeights(weights, p.points.size(), "weights");
            // The transform is the one that was fitted: the uncertainty is evaluated at it, and
            // the points are passed untransformed.
            const cmath_xformLinear xform = toXform(transform);
            return uncertaintyOf([&](cfit_uncertainty* u) {
                return cfit_pointToLineUncertainty(p.points.data(), l.data(), weightData(w), count32(p.points.size()),
                                                   &xform, u);
            });
        },
        py::arg("points"), py::arg("lines"), py::arg("weights"), py::arg("transform"),
        "cfit_pointToLineUncertainty: (code, uncertainty tuple or None).");
}

}  // namespace

// Called once from the module's init function, after the families have been bound. A new shape
// needs its own bind function added here, or its residuals and uncertainty do not appear in the
// module.
void bindResidualsAndUncertainty(py::module_& module) {
    bindLine(module);
    bindCircle(module);
    bindEllipse(module);
    bindParabola(module);
    bindRegistration(module);
}

}  // namespace cfit_python
