// The registration layer of cfit.hpp: options and their defaults, the
// decomposition of a Transform, and the point-to-point and point-to-line
// fits over several input forms, weighted or not, with their failures.
#include <cmath>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cfit.hpp"

namespace {

// Builds known transforms, moves six fixed source points with them and lets the registration fits
// find the transform again. composed() makes a matrix from angle, scales, shear and mirroring,
// pairsUnder() derives slightly misfitting targets from it, and linePairsUnder() lays lines
// through those targets. The agreement tests feed the same data to the C functions, whose result
// is the reference there, not the transform that went in. Defaults, decomposition and status codes
// are checked separately.
constexpr double kExact = 1e-12;
constexpr double kPi = 3.14159265358979323846;
using Dof = cfit::PointToPointOptions::Dof;

// M = R(angle) [[sx, shear], [0, +-sy]], and t.
cfit::Transform composed(double angle, double sx, double sy, double shear, bool mirror, cmath_vect t) {
    // Mirroring negates the second scale, so the determinant sx * y turns negative while the sy
    // passed in stays positive. The first column is (c * sx, s * sx); with sx above 0 it points
    // along the angle, which leaves the decomposition one answer.
    const double c = std::cos(angle), s = std::sin(angle), y = mirror ? -sy : sy;
    return cfit::Transform{c * sx, c * shear - s * y, s * sx, s * shear + c * y, t};
}

TEST(CfitHppRegistration, OptionsDefaultsAndValidation) {
    cmath_pointToPointFitParams c;
    ASSERT_EQ(cmath_pointToPointFitParams_init(&c), 0);
    const cmath_pointToPointFitParams fromOptions = cfit::toParams(cfit::PointToPointOptions{});
    EXPECT_EQ(fromOptions.rmsLimit, c.rmsLimit);
    EXPECT_EQ(fromOptions.dof, c.dof);
    EXPECT_EQ(cfit::toParams(cfit::PointToPointOptions{1.0, Dof::rigid}).dof, 3u);
    EXPECT_EQ(cfit::toParams(cfit::PointToPointOptions{1.0, Dof::twoScales}).dof, 5u);
    EXPECT_EQ(cfit::toParams(cfit::PointToLineOptions{}).dof, 6u);
    EXPECT_EQ(cfit::validate(cfit::PointToPointOptions{-1.0, Dof::rigid}).code(), cmath_err_badRmsLimit);
    EXPECT_EQ(cfit::validate(cfit::PointToPointOptions{1.0, static_cast<Dof>(7)}).code(), cmath_err_badMode);
    EXPECT_EQ(cfit::validate(cfit::PointToLineOptions{-1.0}).code(), cmath_err_badRmsLimit);
    EXPECT_TRUE(cfit::validate(cfit::PointToLineOptions{}).ok());
}

TEST(CfitHppRegistration, TransformDecomposition) {
    struct Case {
        const char* name;
        double angle, sx, sy, shear;
        bool mirror;
    };
    const Case cases[] = {
        {"identity", 0.0, 1, 1, 0, false},    {"rotation", 2.5, 1, 1, 0, false},
        {"negative angle", -0.7, 1, 1, 0, false}, {"similarity", 1.0, 3, 3, 0, false},
        {"two scales", -2.0, 0.5, 4, 0, false},   {"mirror", 0.3, 1, 1, 0, true},
        {"mirror, two scales", 3.0, 2, 0.25, 0, true}, {"shear", 0.4, 1.5, 0.8, 0.3, false},
    };
    // Angles 2.5, -2.0 and 3.0 have a negative cosine, so an angle taken from the bare ratio of
    // m10 to m00 would be off by pi. In the mirrored cases scaleY() must stay positive and
    // mirrored() carries the sign.
    for (const Case& c : cases) {
        const cfit::Transform t = composed(c.angle, c.sx, c.sy, c.shear, c.mirror, {4, -5});
        EXPECT_NEAR(t.angle(), c.angle, kExact) << c.name;
        EXPECT_NEAR(t.angleDegrees(), c.angle * 180 / kPi, 1e-10) << c.name;
        EXPECT_NEAR(t.scaleX(), c.sx, kExact) << c.name;
        EXPECT_NEAR(t.scaleY(), c.sy, kExact) << c.name;
        EXPECT_NEAR(t.shear(), c.shear, kExact) << c.name;
        EXPECT_EQ(t.mirrored(), c.mirror) << c.name;
        // The unequal coordinates tell the matrix columns apart: the identity case takes (1, 2) to
        // (1 + 4, 2 - 5) = (5, -3).
        const cmath_vect q = t.map({1, 2});
        EXPECT_NEAR(q.x, t.m00 + 2 * t.m01 + 4, kExact);
        EXPECT_NEAR(q.y, t.m10 + 2 * t.m11 - 5, kExact);
    }
}

// One index names one correspondence in the three vectors, so they must stay equally long.
struct Pairs {
    std::vector<cmath_vect> targets, sources;
    std::vector<double> weights;
};

// The sources are the same six points whatever t is. The misfit follows the index: target 0 is off
// by (-0.01, 0.01), target 1 by (0, -0.01), target 2 by (0.01, 0.01).
Pairs pairsUnder(const cfit::Transform& t) {
    Pairs p;
    const double xs[] = {0, 10, 3, -7, 5, 8};
    const double ys[] = {0, 1, 9, 4, -6, 7};
    for (int i = 0; i < 6; ++i) {
        const cmath_vect b{xs[i], ys[i]};
        const cmath_vect a = t.map(b);
        p.sources.push_back(b);
        // A little misfit, so weights matter.
        p.targets.push_back({a.x + 0.01 * ((i % 3) - 1), a.y - 0.01 * ((i % 2) ? 1 : -1)});
        // Equal weights would reproduce the unweighted fit and hide a dropped weight argument;
        // these run from 1 to 6.
        p.weights.push_back(1.0 + i);
    }
    return p;
}

void expectSameFit(const cfit::RegistrationFit& fit, const cmath_pointToPointFitResult& c) {
    EXPECT_NEAR(fit.transform.m00, c.xform.m.m00, kExact);
    EXPECT_NEAR(fit.transform.m01, c.xform.m.m01, kExact);
    EXPECT_NEAR(fit.transform.m10, c.xform.m.m10, kExact);
    EXPECT_NEAR(fit.transform.m11, c.xform.m.m11, kExact);
    EXPECT_NEAR(fit.transform.translation.x, c.xform.t.x, kExact);
    EXPECT_NEAR(fit.transform.translation.y, c.xform.t.y, kExact);
    EXPECT_NEAR(fit.rmsError, c.rmsError, kExact);
    EXPECT_EQ(fit.accepted, c.accepted != 0);
}

// Every family and input form gives the C interface's fit.
TEST(CfitHppRegistration, PointToPointAgreesWithTheCInterface) {
    // With scales of 1.1 and 0.9 a rigid or similarity fit cannot reach the targets, while an
    // affine one follows them up to the misfit. The families give different numbers, so a dof
    // passed on wrongly would show.
    const Pairs p = pairsUnder(composed(0.4, 1.1, 0.9, 0.0, false, {3, 2}));
    std::vector<std::pair<double, double>> sourcePairs;
    for (const auto& s : p.sources) sourcePairs.emplace_back(s.x, s.y);
    for (const Dof dof : {Dof::rigid, Dof::similarity, Dof::twoScales, Dof::affine}) {
        for (const bool weighted : {false, true}) {
            const cfit::PointToPointOptions options{0.5, dof};
            const cmath_pointToPointFitParams params = cfit::toParams(options);
            cmath_pointToPointFitResult c;
            ASSERT_EQ(cmath_pointToPointFitResult_construct(&c), 0);
            // A null weight pointer asks for the unweighted fit, the counterpart of the overload
            // without weights.
            ASSERT_EQ(cmath_pointToPointFitWeighted(&params, p.targets.data(), p.sources.data(),
                                                    weighted ? p.weights.data() : nullptr, 6, &c),
                      0);
            const auto fromVectors = weighted ? cfit::fitPointToPoint(p.targets, p.sources, p.weights, options)
                                              : cfit::fitPointToPoint(p.targets, p.sources, options);
            const auto fromPairs = weighted ? cfit::fitPointToPoint(p.targets, sourcePairs, p.weights, options)
                                            : cfit::fitPointToPoint(p.targets, sourcePairs, options);
            ASSERT_TRUE(fromVectors.ok());
            ASSERT_TRUE(fromPairs.ok());
            expectSameFit(*fromVectors, c);
            expectSameFit(*fromPairs, c);
        }
    }
    // The sources of p belong to these targets too, since pairsUnder() does not let the transform
    // change them. The rigid family has to return a reflection here, and the misfit of 0.01 turns
    // the angle slightly, hence the tolerance of 1e-3.
    const auto mirrored = cfit::fitPointToPoint(pairsUnder(composed(1.0, 1, 1, 0, true, {0, 0})).targets,
                                                p.sources, cfit::PointToPointOptions{1.0, Dof::rigid});
    ASSERT_TRUE(mirrored.ok());
    EXPECT_TRUE(mirrored->transform.mirrored());
    EXPECT_NEAR(mirrored->transform.angle(), 1.0, 1e-3);
}

TEST(CfitHppRegistration, PointToPointFailures) {
    const Pairs p = pairsUnder(cfit::Transform{});
    std::vector<cmath_vect> shorter(p.sources.begin(), p.sources.end() - 1);
    EXPECT_EQ(cfit::fitPointToPoint(p.targets, shorter).status().code(), cmath_err_sizeMismatch);
    EXPECT_EQ(cfit::fitPointToPoint(p.targets, p.sources, std::vector<double>{1, 2}).status().code(),
              cmath_err_sizeMismatch);
    // Coinciding sources have no direction and no extent, so nothing fixes a rotation or a scale.
    const std::vector<cmath_vect> same(6, cmath_vect{2, 2});
    EXPECT_EQ(cfit::fitPointToPoint(p.targets, same).status().code(), cmath_err_underdetermined);
    EXPECT_EQ(cfit::fitPointToPoint(p.targets, p.sources, cfit::PointToPointOptions{-1.0, Dof::affine})
                  .status()
                  .code(),
              cmath_err_badRmsLimit);
}

// Points on lines through the images of the sources, in two directions.
struct LinePairs {
    std::vector<cmath_vect> points;
    std::vector<cfit::Line> lines;
    std::vector<double> weights;
};

LinePairs linePairsUnder(const cfit::Transform& t) {
    LinePairs s;
    const Pairs p = pairsUnder(t);
    for (std::size_t i = 0; i < p.sources.size(); ++i) {
        for (const double angle : {0.2, 1.7}) {
            const cmath_vect q = p.targets[i];
            const double c = std::cos(angle + 0.1 * double(i)), sn = std::sin(angle + 0.1 * double(i));
            s.points.push_back(p.sources[i]);
            // Distance is measured along the normal (-sn, c), so this value puts q on the line.
            // With c = 1, sn = 0 and q = (2, 3) it is 3, the line y = 3.
            s.lines.push_back(cfit::Line{c, sn, c * q.y - sn * q.x});
            s.weights.push_back(p.weights[i]);
        }
    }
    return s;
}

TEST(CfitHppRegistration, PointToLineAgreesWithTheCInterface) {
    const LinePairs s = linePairsUnder(composed(0.2, 1.05, 0.95, 0.02, false, {-4, 6}));
    std::vector<cmath_shapeFLine> shapes;
    for (const cfit::Line& l : s.lines) {
        cmath_shapeFLine shape;
        // Made from the same three numbers as the cfit::Line, so one C result can be the reference
        // for both element types.
        ASSERT_EQ(cmath_shapeFLine_initCosSinDistance(&shape, l.cosine, l.sine, l.distance), 0);
        shapes.push_back(shape);
    }
    const auto n = static_cast<int32_t>(s.points.size());
    for (const bool weighted : {false, true}) {
        const cmath_pointToLineFitParams params = cfit::toParams(cfit::PointToLineOptions{});
        cmath_pointToLineFitResult c;
        ASSERT_EQ(cmath_pointToLineFitResult_construct(&c), 0);
        ASSERT_EQ(cmath_pointToLineFitWeighted(&params, s.points.data(), shapes.data(),
                                               weighted ? s.weights.data() : nullptr, n, &c),
                  0);
        const auto fromLines = weighted ? cfit::fitPointToLine(s.points, s.lines, s.weights)
                                        : cfit::fitPointToLine(s.points, s.lines);
        const auto fromShapes = weighted ? cfit::fitPointToLine(s.points, shapes, s.weights)
                                         : cfit::fitPointToLine(s.points, shapes);
        ASSERT_TRUE(fromLines.ok());
        ASSERT_TRUE(fromShapes.ok());
        for (const auto* fit : {&*fromLines, &*fromShapes}) {
            EXPECT_NEAR(fit->transform.m00, c.xform.m.m00, kExact);
            EXPECT_NEAR(fit->transform.m11, c.xform.m.m11, kExact);
            EXPECT_NEAR(fit->transform.translation.x, c.xform.t.x, 1e-10);
            EXPECT_NEAR(fit->rmsError, c.rmsError, kExact);
            EXPECT_TRUE(fit->accepted);
        }
    }
    EXPECT_EQ(cfit::fitPointToLine(s.points, std::vector<cfit::Line>(s.lines.begin(), s.lines.end() - 1))
                  .status()
                  .code(),
              cmath_err_sizeMismatch);
    // Lines of one direction leave the system singular.
    EXPECT_LT(cfit::fitPointToLine(s.points, std::vector<cfit::Line>(s.lines.size(), cfit::Line{}))
                  .status()
                  .code(),
              0);
    // Cosine and sine both 0 give the line no direction at all.
    EXPECT_EQ(cfit::fitPointToLine(s.points, std::vector<cfit::Line>(s.lines.size(), cfit::Line{0, 0, 1}))
                  .status()
                  .code(),
              csys_err_badArgument);
}

}  // namespace
