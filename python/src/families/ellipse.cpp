// cfit._cfit.fit_ellipse, fit_ellipse_fixed_point, their fit_many_ forms and
// EllipseParams.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../binding.hpp"

namespace cfit_python {
namespace {

// Shared by both ellipse families, so Python receives tuples of the same layout from either fit.
struct EllipseValue {
    cfit::EllipseFit fit;
    std::size_t count = 0;
};

// (centre x, centre y, radius x, radius y, angle, (a, b, c, d, e, f),
//  rms_error, accepted, ignored, count)
py::tuple ellipseTuple(const EllipseValue& value) {
    const cfit::Ellipse& e = value.fit.ellipse;
    // The six coefficients are derived from the ellipse here rather than stored, so they describe
    // the same curve as the centre, radii and angle beside them.
    const cfit::Conic k = e.conic();
    return py::make_tuple(e.center.x, e.center.y, e.radiusX, e.radiusY, e.angle,
                          py::make_tuple(k.a, k.b, k.c, k.d, k.e, k.f), value.fit.rmsError, value.fit.accepted,
                          indexArray(value.fit.ignoredIndices), value.count);
}

void bindEllipseParams(py::module_& module) {
    // pybind11 refuses to register one C++ type twice, which would make the import fail. Whichever
    // family is bound first defines the class and the other finds it.
    if (py::hasattr(module, "EllipseParams")) return;  // both ellipse families take them
    using Params = cfit::EllipseFitOptions;
    py::class_<Params>(module, "EllipseParams", "Options of the ellipse fits, as the library takes them.")
        .def(py::init([](int32_t numIgnore, double rmsLimit) { return Params{numIgnore, rmsLimit}; }),
             py::arg("num_ignore"), py::arg("rms_limit"))
        .def_readonly("num_ignore", &Params::numIgnore)
        .def_readonly("rms_limit", &Params::rmsLimit);
}

struct EllipseFamily {
    static constexpr const char* kind = "ellipse";
    using Params = cfit::EllipseFitOptions;
    using Input = PointArray;
    using Value = EllipseValue;

    static Input input(py::handle object) { return pointArray(object, "points"); }

    static int32_t fit(const Input& input, const Params& params, Value& value) {
        cfit::EllipseFitRecord record;
        const cfit::Status status =
            cfit::fitEllipse(cfit::PointSpan(input.points.data(), input.points.size()), params, record);
        // A failed fit leaves value untouched, count included.
        if (!status.ok()) return status.code();
        value.fit = record.value();
        value.count = input.points.size();
        return status.code();
    }

    static py::object toPython(const Value& value) { return ellipseTuple(value); }
    static void bindParams(py::module_& module) { bindEllipseParams(module); }
};

std::string coordinate(double value) {
    char text[32];
    // Six significant digits, so 8388608 appears as 8.38861e+06 in a message.
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Points of 8 fraction bits: an int32 numpy array holds them already (in
// 1/256 units); anything else is taken as coordinates and rounded to the
// nearest 1/256, halves away from zero.
struct FixedPoints {
    // Keeps the integer buffer alive while data() points into it; stays a default array when the
    // points were rounded.
    py::array owner;                      // an int32 array read in place
    std::vector<cmath_vect32_8> rounded;  // or the points rounded here
    std::size_t count = 0;

    const cmath_vect32_8* data() const {
        // Emptiness of rounded selects the source. Zero rounded points therefore fall back to
        // owner's pointer, which goes with a count of 0.
        return rounded.empty() ? static_cast<const cmath_vect32_8*>(owner.data()) : rounded.data();
    }
};

// Tells raw units from coordinates by type alone. The value 256 in an int32 array means 1.0, but
// in a Python list, an int64 or a uint32 array it means 256.0.
bool isInt32Array(py::handle object) {
    if (!py::isinstance<py::array>(object)) return false;
    const py::dtype dtype = py::reinterpret_borrow<py::array>(object).dtype();
    return dtype.kind() == 'i' && dtype.itemsize() == 4;
}

FixedPoints fixedPoints(py::handle object) {
    // Lets one row of two int32 values be read in place as one vector.
    static_assert(sizeof(cmath_vect32_8) == 2 * sizeof(int32_t) && alignof(cmath_vect32_8) == alignof(int32_t));
    FixedPoints fixed;
    if (isInt32Array(object)) {
        using Ints = py::array_t<int32_t, py::array::c_style | py::array::forcecast>;
        // A strided or byte-swapped array is copied into native C order here; one already in that
        // form is used as it is.
        Ints ints = Ints::ensure(object);
        if (!ints) throw py::error_already_set();
        if (ints.ndim() != 2 || ints.shape(1) != 2) {
            std::string shape;
            for (py::ssize_t axis = 0; axis < ints.ndim(); ++axis)
                shape += (axis > 0 ? ", " : "") + std::to_string(ints.shape(axis));
            throw py::value_error("points must have shape (N, 2), not (" + shape + (ints.ndim() == 1 ? ",)" : ")"));
        }
        // Contiguous data may still start at an odd address, as a view into a byte buffer can, so
        // such an array is copied to aligned memory.
        if (reinterpret_cast<std::uintptr_t>(ints.data()) % alignof(int32_t) != 0)
            ints = Ints(py::module_::import("numpy").attr("array")(ints, py::arg("copy") = true));
        fixed.count = static_cast<std::size_t>(ints.shape(0));
        fixed.owner = std::move(ints);
        return fixed;
    }
    // Shape, kind and finiteness are checked here, before rounding. The converted doubles can go
    // at the end of this function because the result keeps its own rounded copy.
    const PointArray points = pointArray(object, "points");
    fixed.rounded.reserve(points.points.size());
    for (std::size_t i = 0; i < points.points.size(); ++i) {
        // 0.3 is 76.8 units and becomes 77. The bound in the message is the int32 range divided by
        // 256: 2^31 / 256 = 8388608.
        const std::optional<cmath_vect32_8> q = cfit::toFixedPoint(points.points[i]);
        if (!q)
            throw py::value_error("points: row " + std::to_string(i) + " (" + coordinate(points.points[i].x) + ", " +
                                  coordinate(points.points[i].y) +
                                  ") is outside the fixed-point range (|coordinate| < 8388608)");
        fixed.rounded.push_back(*q);
    }
    fixed.count = fixed.rounded.size();
    return fixed;
}

// What the fixed-point fit leaves for points that determine no ellipse: the
// record as reset (it reports that as success without acceptance).
bool foundNoEllipse(const cfit::EllipseFit& fit) {
    // Exact comparison works because these are the constants of a reset record, not computed
    // results. An accepted fit of a unit circle at the origin is not mistaken for one, since
    // accepted is tested first.
    const cfit::Ellipse& e = fit.ellipse;
    return !fit.accepted && fit.rmsError == 0.0 && e.center.x == 0.0 && e.center.y == 0.0 && e.radiusX == 1.0 &&
           e.radiusY == 1.0;
}

struct EllipseFixedPointFamily {
    static constexpr const char* kind = "ellipse_fixed_point";
    using Params = cfit::EllipseFitOptions;
    using Input = FixedPoints;
    using Value = EllipseValue;

    static Input input(py::handle object) { return fixedPoints(object); }

    static int32_t fit(const Input& input, const Params& params, Value& value) {
        cfit::EllipseFitRecord record;
        // Takes a bare pointer and count, so input must outlive the call; no Python object is
        // created or changed here.
        const cfit::Status status = cfit::fitEllipseFixedPoint(input.data(), input.count, params, record);
        if (!status.ok()) return status.code();
        // Copied before the test, so value.fit is filled even when the degenerate code is
        // returned; the result code decides whether it is used.
        value.fit = record.value();
        // Fails as the fit of doubles does.
        if (foundNoEllipse(value.fit)) return cmath_err_degenerate;
        value.count = input.count;
        return status.code();
    }

    static py::object toPython(const Value& value) { return ellipseTuple(value); }
    static void bindParams(py::module_& module) { bindEllipseParams(module); }
};

// The entries are appended in this order, the fit of doubles before the fixed-point one.
CFIT_PYTHON_FAMILY(EllipseFamily);
CFIT_PYTHON_FAMILY(EllipseFixedPointFamily);

}  // namespace
}  // namespace cfit_python
