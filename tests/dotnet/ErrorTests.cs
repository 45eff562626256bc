using System;
using System.Linq;
using Cfit.Native;
using NUnit.Framework;

namespace Cfit.Tests
{
    // Negative result codes become CfitException with the header's name;
    // the options' defaults are the library's.
    [TestFixture]
    public class ErrorTests
    {
        private static Point[] Ring(int n, double r = 5)
        {
            return Enumerable.Range(0, n).Select(i => new Point(r * Math.Cos(2 * Math.PI * i / n), r * Math.Sin(2 * Math.PI * i / n)))
                             .ToArray();
        }

        private static readonly Point[] Collinear = Enumerable.Range(0, 8).Select(i => new Point(i, 2 * i)).ToArray();

        public static readonly object[] Failures =
        {
            new object[] { "line numIgnore -1", (Action)(() => Fit.Line(Ring(8), new LineFitOptions { NumIgnore = -1 })), "cmath_err_badNumIgnore" },
            new object[] { "line bad limit", (Action)(() => Fit.Line(Ring(8), new LineFitOptions { RmsLimit = -1 })), "cmath_err_badRmsLimit" },
            new object[] { "line one point", (Action)(() => Fit.Line(Ring(1))), "cmath_err_degenerate" },
            new object[] { "circle two points", (Action)(() => Fit.Circle(Ring(2))), "cmath_err_tooFewPoints" },
            new object[] { "circle collinear", (Action)(() => Fit.Circle(Collinear)), "cmath_err_degenerate" },
            new object[] { "circle method 9", (Action)(() => Fit.Circle(Ring(8), new CircleFitOptions { Method = (CircleFitMethod)9 })), "cmath_err_badMethod" },
            new object[] { "circle Pratt with exclusion", (Action)(() => Fit.Circle(Ring(8), new CircleFitOptions { Method = CircleFitMethod.Pratt, NumIgnore = 1 })), "cmath_err_paramConflict" },
            new object[] { "weighted circle negative weight", (Action)(() => Fit.WeightedCircle(Ring(4), new[] { 1.0, -1, 1, 1 })), "cmath_err_negativeWeight" },
            new object[] { "weighted circle count", (Action)(() => Fit.WeightedCircle(Ring(4), new[] { 1.0, 1, 1 })), "cmath_err_weightCountMismatch" },
            new object[] { "zone NaN", (Action)(() => Fit.MinimumZoneCircle(Ring(8).Concat(new[] { new Point(double.NaN, 0) }).ToArray())), "csys_err_badArgument" },
            new object[] { "circumscribed numIgnore 9", (Action)(() => Fit.MinimumCircumscribedCircle(Ring(20), new RoundnessOptions { NumIgnore = 9 })), "cmath_err_badNumIgnore" },
            new object[] { "inscribed collinear", (Action)(() => Fit.MaximumInscribedCircle(Collinear)), "cmath_err_degenerate" },
            new object[] { "ellipse four points", (Action)(() => Fit.Ellipse(Ring(4))), "cmath_err_degenerate" },
            new object[] { "parabola maxIterations 0", (Action)(() => Fit.Parabola(Ring(8), new ParabolaFitOptions { MaxIterations = 0 })), "cmath_err_badMaxIterations" },
            new object[] { "parabola weights count", (Action)(() => Fit.WeightedParabola(Ring(8), new double[3])), "cmath_err_sizeMismatch" },
            new object[] { "p2p dof 7", (Action)(() => Fit.PointToPoint(Ring(4), Ring(4), new PointToPointFitOptions { Dof = (TransformDof)7 })), "cmath_err_badMode" },
            new object[] { "p2p two pairs", (Action)(() => Fit.PointToPoint(Ring(2), Ring(2))), "cmath_err_underdetermined" },
            new object[] { "p2p lengths", (Action)(() => Fit.PointToPoint(Ring(4), Ring(5))), "cmath_err_sizeMismatch" },
            new object[] { "p2l rigid", (Action)(() => Fit.PointToLine(Ring(6), new LineShape[6], new PointToLineFitOptions { Dof = TransformDof.Rigid })), "cmath_err_badMode" },
            new object[] { "p2l too few", (Action)(() => Fit.PointToLine(Ring(3), Ring(3).Select(p => LineShape.FromAngle(0, p.Y)).ToArray())), "csys_err_singular" },
            new object[] { "negative timeout", (Action)(() => Fit.Line(Ring(8), new LineFitOptions { Timeout = TimeSpan.FromSeconds(-1) })), "csys_err_badArgument" },
        };

        [TestCaseSource("Failures")]
        public void FailureThrowsTheLibrarysCode(string what, Action fit, string name)
        {
            var e = Assert.Throws<CfitException>(() => fit(), what);
            Assert.AreEqual(name, e.Name, what);
            Assert.That(e.RawCode, Is.LessThan(0));
            Assert.AreEqual(e.RawCode, (int)e.Code);
            Assert.That(e.Message, Is.Not.Empty.And.Not.EqualTo(name), "the library's message");
        }

        [Test]
        public void EveryEnumeratedCodeHasTheNameOfItsHeaderMacro()
        {
            foreach (ResultCode code in Enum.GetValues(typeof(ResultCode)).Cast<ResultCode>().Where(c => c != ResultCode.Ok))
            {
                var e = new CfitException((int)code);
                string expected = char.ToLowerInvariant(code.ToString()[0]) + code.ToString().Substring(1);
                StringAssert.EndsWith("_err_" + expected, e.Name, code.ToString());
            }
        }

        [Test]
        public void NullArraysThrowArgumentNull()
        {
            Assert.Throws<ArgumentNullException>(() => Fit.Line(null));
            Assert.Throws<ArgumentNullException>(() => Fit.WeightedCircle(Ring(4), null));
            Assert.Throws<ArgumentNullException>(() => Fit.PointToLine(Ring(6), null));
        }

        [Test]
        public void OptionDefaultsAreTheLibrarys()
        {
            cmath_lineFitParams line;
            NativeMethods.cmath_lineFitParams_init(out line);
            var lo = new LineFitOptions();
            Assert.AreEqual(line.numIgnore, lo.NumIgnore);
            Assert.AreEqual(line.rmsLimit, lo.RmsLimit);
            Assert.AreEqual(line.fitMode, (int)lo.Mode);

            cmath_circleFitParams circle;
            NativeMethods.cmath_circleFitParams_init(out circle);
            var co = new CircleFitOptions();
            Assert.AreEqual(circle.numIgnore, co.NumIgnore);
            Assert.AreEqual(circle.rmsLimit, co.RmsLimit);
            Assert.AreEqual(circle.radiusMode, co.FixedRadius.HasValue ? 1u : 0u);
            Assert.AreEqual(circle.method, (uint)co.Method);
            Assert.AreEqual(circle.refine, co.Refine ? 1u : 0u);

            cfit_roundnessParams roundness;
            NativeMethods.cfit_roundnessParams_init(out roundness);
            Assert.AreEqual(roundness.numIgnore, new RoundnessOptions().NumIgnore);

            cmath_ellipseFitParams ellipse;
            NativeMethods.cmath_ellipseFitParams_init(out ellipse);
            Assert.AreEqual(ellipse.numIgnore, new EllipseFitOptions().NumIgnore);
            Assert.AreEqual(ellipse.rmsLimit, new EllipseFitOptions().RmsLimit);

            cmath_parabolaFitParams parabola;
            NativeMethods.cmath_parabolaFitParams_init(out parabola);
            Assert.AreEqual(parabola.maxIterations, new ParabolaFitOptions().MaxIterations);

            cmath_pointToPointFitParams p2p;
            NativeMethods.cmath_pointToPointFitParams_init(out p2p);
            Assert.AreEqual(p2p.rmsLimit, new PointToPointFitOptions().RmsLimit);
            Assert.AreEqual(p2p.dof, (uint)new PointToPointFitOptions().Dof);

            cmath_pointToLineFitParams p2l;
            NativeMethods.cmath_pointToLineFitParams_init(out p2l);
            Assert.AreEqual(p2l.rmsLimit, new PointToLineFitOptions().RmsLimit);
            Assert.AreEqual(p2l.dof, (uint)new PointToLineFitOptions().Dof);
        }

        [Test]
        public void NativeVersionIsTheLibrarys()
        {
            StringAssert.IsMatch(@"^\d+\.\d+\.\d+$", Fit.NativeVersion);
        }
    }
}
