using System;
using System.Linq;
using NUnit.Framework;

namespace Cfit.Tests
{
    // Each family through the binding against numpy/scipy (references.py).
    [TestFixture]
    public class FamilyTests
    {
        [Test]
        public void LeastSquaresLineIsTheTotalLeastSquaresLine()
        {
            var r = Reference.Case("line_tls");
            var line = Fit.Line(r.Points());
            double[] d = r["direction"];
            Near.Equal(1.0, Math.Abs(line.Cosine * d[0] + line.Sine * d[1]), 1e-12, "direction");
            Near.Equal(0.0, line.Shape.DistanceFrom(r.PointOf("through")), 1e-9, "centroid on the line");
            Assert.That(line.Distance, Is.GreaterThanOrEqualTo(0.0));
            Near.Equal(r.Scalar("rms"), line.RmsError, 1e-12, "rms");
            Assert.IsTrue(line.Accepted);
            Assert.IsEmpty(line.IgnoredIndices);
        }

        [Test]
        public void MinimumZoneLineIsTheNarrowestBand()
        {
            var r = Reference.Case("line_zone");
            var line = Fit.Line(r.Points(), new LineFitOptions { Mode = LineFitMode.MinimumZone });
            Near.Equal(r.Scalar("halfwidth"), line.RmsError, 1e-12, "half width");
        }

        [Test]
        public void LineExclusionFindsTheBestSet()
        {
            var r = Reference.Case("line_ignore2");
            var line = Fit.Line(r.Points(), new LineFitOptions { NumIgnore = 2, RmsLimit = 0.01 });
            Near.Equal(r.Scalar("rms"), line.RmsError, 1e-12, "rms");
            CollectionAssert.AreEqual(r.Ints("ignored"), line.IgnoredIndices);
            Assert.IsFalse(line.Accepted, "rms above the limit");
        }

        // Unweighted circle fits: the method, the refinement and the fixed radius.
        [TestCase("circle_kasa", CircleFitMethod.Kasa, false, null, 1e-9)]
        [TestCase("circle_pratt", CircleFitMethod.Pratt, false, null, 1e-8)]
        [TestCase("circle_taubin", CircleFitMethod.Taubin, false, null, 1e-8)]
        [TestCase("circle_refine", CircleFitMethod.Kasa, true, null, 1e-7)]
        [TestCase("circle_fixed", CircleFitMethod.Kasa, true, 7.2, 1e-7)]
        public void CircleMatchesTheReference(string name, CircleFitMethod method, bool refine, double? radius, double tol)
        {
            var r = Reference.Case(name);
            var c = Fit.Circle(r.Points(), new CircleFitOptions { Method = method, Refine = refine, FixedRadius = radius });
            Near.Equal(r.PointOf("center"), c.Center, tol, "centre");
            Near.Equal(r.Scalar("radius"), c.Radius, tol, "radius");
            Near.Equal(r.Scalar("rms"), c.RmsError, tol, "rms");
        }

        [Test]
        public void WeightedCircleIsTheWeightedKasaFit()
        {
            var r = Reference.Case("circle_weighted");
            var c = Fit.WeightedCircle(r.Points(), r["weights"]);
            Near.Equal(r.PointOf("center"), c.Center, 1e-9, "centre");
            Near.Equal(r.Scalar("radius"), c.Radius, 1e-9, "radius");
            Near.Equal(r.Scalar("rms"), c.RmsError, 1e-9, "rms");
        }

        [Test]
        public void CircleSearchExcludesThePlantedOutliers()
        {
            var r = Reference.Case("circle_ignore3");
            var c = Fit.Circle(r.Points(), new CircleFitOptions { NumIgnore = 3 });
            CollectionAssert.AreEquivalent(r.Ints("ignored"), c.IgnoredIndices);
            Near.Equal(r.PointOf("center"), c.Center, 1e-9, "centre");
            Near.Equal(r.Scalar("radius"), c.Radius, 1e-9, "radius");
            Near.Equal(r.Scalar("rms"), c.RmsError, 1e-9, "rms");
        }

        // The roundness criteria against the brute force over their candidate centres.
        [TestCase("roundness_zone", RoundnessCriterion.MinimumZone, 0)]
        [TestCase("roundness_circumscribed", RoundnessCriterion.MinimumCircumscribed, 0)]
        [TestCase("roundness_inscribed", RoundnessCriterion.MaximumInscribed, 0)]
        [TestCase("roundness_circumscribed_ignore1", RoundnessCriterion.MinimumCircumscribed, 1)]
        public void RoundnessMatchesTheBruteForce(string name, RoundnessCriterion criterion, int numIgnore)
        {
            var r = Reference.Case(name);
            var options = new RoundnessOptions { NumIgnore = numIgnore };
            Point[] p = r.Points();
            Roundness got = criterion == RoundnessCriterion.MinimumZone ? Fit.MinimumZoneCircle(p, options)
                            : criterion == RoundnessCriterion.MinimumCircumscribed ? Fit.MinimumCircumscribedCircle(p, options)
                            : Fit.MaximumInscribedCircle(p, options);
            Assert.AreEqual(criterion, got.Criterion);
            Near.Equal(r.PointOf("center"), got.Center, 1e-8, "centre");
            Near.Equal(r.Scalar("inner"), got.InnerRadius, 1e-9, "inner");
            Near.Equal(r.Scalar("outer"), got.OuterRadius, 1e-9, "outer");
            Near.Equal(got.OuterRadius - got.InnerRadius, got.Value, 1e-12, "roundness");
            CollectionAssert.AreEqual(numIgnore > 0 ? r.Ints("ignored") : new int[0], got.IgnoredIndices);
        }

        private static double AngleOffModuloPi(double a, double b)
        {
            double d = Math.IEEERemainder(a - b, Math.PI);
            return Math.Abs(d);
        }

        [Test]
        public void EllipseIsTheDirectLeastSquaresEllipse()
        {
            var r = Reference.Case("ellipse");
            var e = Fit.Ellipse(r.Points());
            Near.Equal(r.PointOf("center"), e.Center, 1e-8, "centre");
            Near.Equal(r["radii"][0], e.RadiusX, 1e-8, "radiusX");
            Near.Equal(r["radii"][1], e.RadiusY, 1e-8, "radiusY");
            Near.Equal(0.0, AngleOffModuloPi(r.Scalar("angle"), e.Angle), 1e-8, "angle");
            Near.Equal(r.Scalar("rms"), e.RmsError, 1e-8, "rms");
            Assert.IsTrue(e.Accepted);
        }

        [Test]
        public void FixedPointEllipseRecoversTheGridEllipse()
        {
            var r = Reference.Case("ellipse_fixed");
            var points = r.Points().Select(p => FixedPoint.FromDouble(p.X, p.Y)).ToArray();
            var e = Fit.EllipseFixedPoint(points);
            Assert.IsTrue(e.Accepted);
            Near.Equal(r.PointOf("center"), e.Center, 0.05, "centre");
            Near.Equal(r["radii"][0], e.RadiusX, 0.05, "radiusX");
            Near.Equal(r["radii"][1], e.RadiusY, 0.05, "radiusY");
            Near.Equal(0.0, AngleOffModuloPi(r.Scalar("angle"), e.Angle), 0.01, "angle");
        }

        [Test]
        public void ParabolaTurnsToTheBestAxis()
        {
            var r = Reference.Case("parabola");
            var p = Fit.Parabola(r.Points(), new ParabolaFitOptions { MaxIterations = 100 });
            Near.Equal(r.PointOf("vertex"), p.Vertex, 1e-5, "vertex");
            Near.Equal(Math.Abs(r.Scalar("coefficient")), Math.Abs(p.Coefficient), 1e-6, "coefficient");
            Near.Equal(0.0, AngleOffModuloPi(r.Scalar("angle"), p.Angle), 1e-5, "axis");
            Near.Equal(r.Scalar("rms"), p.RmsError, 1e-9, "rms");
        }

        [Test]
        public void UnitWeightsGiveTheUnweightedParabola()
        {
            var r = Reference.Case("parabola");
            var points = r.Points();
            var options = new ParabolaFitOptions { MaxIterations = 100 };
            var plain = Fit.Parabola(points, options);
            var weighted = Fit.WeightedParabola(points, Enumerable.Repeat(1.0, points.Length).ToArray(), options);
            Near.Equal(plain.Vertex, weighted.Vertex, 1e-9, "vertex");
            Near.Equal(plain.RmsError, weighted.RmsError, 1e-12, "rms");
        }

        [TestCase("p2p_affine", TransformDof.Affine, true, 1e-9)]
        [TestCase("p2p_affine_weighted", TransformDof.Affine, true, 1e-9)]
        [TestCase("p2p_rigid", TransformDof.Rigid, false, 1e-9)]
        [TestCase("p2p_similarity", TransformDof.Similarity, false, 1e-9)]
        [TestCase("p2p_twoscales", TransformDof.TwoScales, false, 1e-7)]
        public void PointToPointMatchesTheReference(string name, TransformDof dof, bool weighted, double tol)
        {
            var r = Reference.Case(name);
            var t = Fit.PointToPoint(r.Points("target"), r.Points("source"), new PointToPointFitOptions { Dof = dof },
                                     weighted ? r["weights"] : null);
            ExpectTransform(r, t, tol);
        }

        [Test]
        public void PointToLineMatchesTheReference()
        {
            var r = Reference.Case("p2l_affine");
            double[] angles = r["angles"], distances = r["distances"];
            var lines = angles.Select((a, i) => LineShape.FromAngle(a, distances[i])).ToArray();
            var t = Fit.PointToLine(r.Points(), lines);
            ExpectTransform(r, t, 1e-9);
            Point mapped = t.Map(r.Points()[0]);
            Assert.That(Math.Abs(lines[0].DistanceFrom(mapped)), Is.LessThan(0.05), "the first point lands near its line");
        }

        private static void ExpectTransform(Reference r, Transform t, double tol)
        {
            double[] m = r["m"];
            Near.Equal(m[0], t.M00, tol, "m00");
            Near.Equal(m[1], t.M01, tol, "m01");
            Near.Equal(m[2], t.M10, tol, "m10");
            Near.Equal(m[3], t.M11, tol, "m11");
            Near.Equal(r.PointOf("t"), t.Translation, tol, "t");
            Near.Equal(r.Scalar("rms"), t.RmsError, tol, "rms");
            Assert.IsTrue(t.Accepted);
        }
    }
}
