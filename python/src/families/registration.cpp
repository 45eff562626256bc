// cfit._cfit.fit_point_to_point, fit_point_to_line, their fit_many_ forms,
// PointToPointParams and PointToLineParams.
#include <cmath>
#include <string>
#include <vector>

#include "../binding.hpp"

namespace cfit_python {
namespace {

// The items of an input given as (first, second) or (first, second, weights).
struct PairItems {
    // These are owning references, so the items stay alive independently of the sequence they came
    // from. weights holds None when the input had two items.
    py::object first, second, weights;
};

// Splits an input into its items without looking inside them; the callers convert each one and
// compare the counts. A string is refused by name because it is a sequence too: "ab" would
// otherwise pass the length check as the two items "a" and "b".
PairItems pairItems(py::handle object, const char* first, const char* second) {
    const std::string shape = std::string("(") + first + ", " + second + ")";
    if (!py::isinstance<py::sequence>(object) || py::isinstance<py::str>(object))
        throw py::type_error("an input must be " + shape + " or (" + first + ", " + second + ", weights), not " +
                             std::string(py::str(py::type::of(object).attr("__name__"))));
    const py::sequence items = py::reinterpret_borrow<py::sequence>(object);
    const std::size_t size = py::len(items);
    if (size != 2 && size != 3)
        throw py::value_error("an input must be " + shape + " or (" + first + ", " + second +
                              ", weights), not a sequence of " + std::to_string(size));
    // A two-item input and one whose third item is None look the same from here on, so callers
    // hand weights to optionalWeights without a case of their own.
    return PairItems{items[0], items[1], size == 3 ? py::object(items[2]) : py::object(py::none())};
}

cfit::Transform toTransform(const cmath_xformLinear& xf) {
    return cfit::Transform{xf.m.m00, xf.m.m01, xf.m.m10, xf.m.m11, xf.t};
}

// A fitted transform with its residual per pair (two values a pair for
// point to point, one for point to line).
struct TransformValue {
    cfit::Transform transform;
    double rmsError = 0.0;
    bool accepted = false;
    // Flat, pair after pair: two pairs of a point-to-point fit are stored as x0, y0, x1, y1.
    std::vector<double> residuals;
    std::size_t count = 0;
    bool weighted = false;
};

// Width 1 gives a one-dimensional array of count values, and a larger width gives count rows of
// that width. Three pairs at width 2 become a (3, 2) array filled row by row from six values.
py::array_t<double> residualArray(const TransformValue& value, py::ssize_t width) {
    const auto rows = static_cast<py::ssize_t>(value.count);
    py::array_t<double> array = width == 1 ? py::array_t<double>(rows) : py::array_t<double>({rows, width});
    // The copy runs to the end of residuals whatever the array's size, so residuals must hold
    // exactly count times width values.
    std::copy(value.residuals.begin(), value.residuals.end(), array.mutable_data());
    return array;
}

// ((m00, m01, m10, m11), (tx, ty), angle, scale x, scale y, shear, mirrored,
//  rms_error, accepted, residuals, count, weighted)
py::tuple transformTuple(const TransformValue& value, py::ssize_t residualWidth) {
    const cfit::Transform& t = value.transform;
    return py::make_tuple(py::make_tuple(t.m00, t.m01, t.m10, t.m11),
                          py::make_tuple(t.translation.x, t.translation.y), t.angle(), t.scaleX(), t.scaleY(),
                          t.shear(), t.mirrored(), value.rmsError, value.accepted,
                          residualArray(value, residualWidth), value.count, value.weighted);
}

struct PointToPointFamily {
    static constexpr const char* kind = "point_to_point";
    using Params = cfit::PointToPointOptions;
    struct Input {
        PointArray sources, targets;
        std::optional<WeightArray> weights;
    };
    using Value = TransformValue;

    static Input input(py::handle object) {
        const PairItems items = pairItems(object, "sources", "targets");
        PointArray sources = pointArray(items.first, "sources");
        PointArray targets = pointArray(items.second, "targets");
        requireSameCount(sources.points.size(), targets.points.size(), "targets", "sources");
        std::optional<WeightArray> weights = optionalWeights(items.weights, sources.points.size(), "weights");
        return Input{std::move(sources), std::move(targets), std::move(weights)};
    }

    static int32_t fit(const Input& input, const Params& params, Value& value) {
        const cmath_pointToPointFitParams raw = cfit::toParams(params);
        const std::size_t count = input.sources.points.size();
        cmath_pointToPointFitResult result;
        int32_t code = cmath_pointToPointFitResult_construct(&result);
        if (code >= 0)
            code = cmath_pointToPointFitWeighted(&raw, input.targets.points.data(), input.sources.points.data(),
                                                 input.weights ? input.weights->weights.data() : nullptr,
                                                 static_cast<int32_t>(count), &result);
        const cmath_xformLinear xform = result.xform;
        value.transform = toTransform(xform);
        value.rmsError = result.rmsError;
        value.accepted = result.accepted != 0;
        cmath_pointToPointFitResult_destruct(&result);
        if (code < 0) return code;
        // target - T(source), pair by pair, as the library computes them
        value.residuals.resize(2 * count);
        static_assert(sizeof(cmath_vect) == 2 * sizeof(double) && alignof(cmath_vect) == alignof(double));
        const int32_t residualCode = cfit_pointToPointResiduals(
            input.targets.points.data(), input.sources.points.data(), static_cast<int32_t>(count), &xform,
            reinterpret_cast<cmath_vect*>(value.residuals.data()));
        if (residualCode < 0) return residualCode;
        value.count = count;
        value.weighted = input.weights.has_value();
        return code;
    }

    // The width must match the two values that fit pushes for each pair.
    static py::object toPython(const Value& value) { return transformTuple(value, 2); }

    static void bindParams(py::module_& module) {
        py::class_<Params>(module, "PointToPointParams", "Options of the point-to-point fit, as the library takes them.")
            .def(py::init([](double rmsLimit, uint32_t dof) {
                     Params params;
                     params.rmsLimit = rmsLimit;
                     // The degrees of freedom cross the Python boundary as an integer; the dof
                     // property casts the other way.
                     params.dof = static_cast<Params::Dof>(dof);
                     return params;
                 }),
                 py::arg("rms_limit"), py::arg("dof"))
            .def_readonly("rms_limit", &Params::rmsLimit)
            .def_property_readonly("dof", [](const Params& p) { return static_cast<uint32_t>(p.dof); });
    }
};

// Fits the transform that brings each point onto the line of the same index. It follows the same
// steps as the point-to-point family, but its lines are converted to the library's form in input
// and reused by fit for the residuals.
struct PointToLineFamily {
    static constexpr const char* kind = "point_to_line";
    using Params = cfit::PointToLineOptions;
    struct Input {
        PointArray points;
        std::vector<cmath_shapeFLine> lines;
        std::optional<WeightArray> weights;
    };
    using Value = TransformValue;

    static Input input(py::handle object) {
        const PairItems items = pairItems(object, "points", "lines");
        PointArray points = pointArray(items.first, "points");
        // The point count goes along so that shapeLines can reject a mismatch itself.
        std::vector<cmath_shapeFLine> lines = shapeLines(items.second, points.points.size());
        std::optional<WeightArray> weights = optionalWeights(items.weights, points.points.size(), "weights");
        return Input{std::move(points), std::move(lines), std::move(weights)};
    }

    static int32_t fit(const Input& input, const Params& params, Value& value) {
        const cmath_pointToLineFitParams raw = cfit::toParams(params);
        const std::size_t count = input.points.points.size();
        cmath_pointToLineFitResult result;
        int32_t code = cmath_pointToLineFitResult_construct(&result);
        if (code >= 0)
            code = cmath_pointToLineFitWeighted(&raw, input.points.points.data(), input.lines.data(),
                                                input.weights ? input.weights->weights.data() : nullptr,
                                                static_cast<int32_t>(count), &result);
        value.transform = toTransform(result.xform);
        value.rmsError = result.rmsError;
        value.accepted = result.accepted != 0;
        cmath_pointToLineFitResult_destruct(&result);
        if (code < 0) return code;
        // n.T(p) - d along the unit normal of each line, by the formula of
        // the cfit program, whose JSON to_dict() matches to the bit
        // (cfit_pointToLineResiduals normalises the normal once more, which
        // can move a residual near 0 by some 1e-15).
        value.residuals.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const cmath_shapeFLine& shape = input.lines[i];
            const cfit::Line line{shape.cosine, shape.sine, shape.distance};
            // The sign tells the side: positive where the given normal points. Because the line
            // was normalised, the value is a true distance: for row (0, 2, 6), the line y = 3, a
            // point mapped to (1, 5) gives 2, not 2 * 5 - 6 = 4.
            value.residuals.push_back(line.signedDistance(value.transform.map(input.points.points[i])));
        }
        value.count = count;
        value.weighted = input.weights.has_value();
        return code;
    }

    // One residual per point, so Python receives a one-dimensional array rather than a
    // single-column one.
    static py::object toPython(const Value& value) { return transformTuple(value, 1); }

    static void bindParams(py::module_& module) {
        py::class_<Params>(module, "PointToLineParams", "Options of the point-to-line fit, as the library takes them.")
            .def(py::init([](double rmsLimit) { return Params{rmsLimit}; }), py::arg("rms_limit"))
            .def_readonly("rms_limit", &Params::rmsLimit);
    }
};

CFIT_PYTHON_FAMILY(PointToPointFamily);
CFIT_PYTHON_FAMILY(PointToLineFamily);

}  // namespace
}  // namespace cfit_python
