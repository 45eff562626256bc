using System;
using System.Collections.Generic;
using System.Linq;
using System.Threading;
using NUnit.Framework;

namespace Cfit.Tests
{
    // Eight threads fitting every family at once, each with its own
    // cancellation token, get the results of one thread to the bit.
    [TestFixture]
    public class ThreadTests
    {
        private static string FitAll(Point[] ring, Point[] wavy, CancellationToken ct)
        {
            var parts = new List<double>();
            var line = Fit.Line(wavy, new LineFitOptions { NumIgnore = 2 }, ct);
            parts.AddRange(new[] { line.Distance, line.Angle, line.RmsError });
            var circle = Fit.Circle(ring, new CircleFitOptions { NumIgnore = 1, Refine = true }, ct);
            parts.AddRange(new[] { circle.Center.X, circle.Center.Y, circle.Radius, circle.RmsError });
            var zone = Fit.MinimumZoneCircle(ring, new RoundnessOptions { NumIgnore = 1 }, ct);
            parts.AddRange(new[] { zone.Center.X, zone.Center.Y, zone.InnerRadius, zone.OuterRadius });
            var inscribed = Fit.MaximumInscribedCircle(ring, null, ct);
            parts.AddRange(new[] { inscribed.Center.X, inscribed.InnerRadius });
            var ellipse = Fit.Ellipse(ring, new EllipseFitOptions { NumIgnore = 1 }, ct);
            parts.AddRange(new[] { ellipse.Center.X, ellipse.RadiusX, ellipse.RadiusY, ellipse.RmsError });
            var parabola = Fit.Parabola(wavy, new ParabolaFitOptions { MaxIterations = 60 }, ct);
            parts.AddRange(new[] { parabola.Vertex.X, parabola.Coefficient, parabola.RmsError });
            var xf = Fit.PointToPoint(wavy, ring.Take(wavy.Length).ToArray(), new PointToPointFitOptions { Dof = TransformDof.Similarity }, null, ct);
            parts.AddRange(new[] { xf.M00, xf.M01, xf.Translation.X, xf.RmsError });
            return string.Join(" ", parts.Select(v => BitConverter.DoubleToInt64Bits(v).ToString("x16")));
        }

        [Test]
        public void EightThreadsGetTheResultsOfOne()
        {
            var rng = new Random(8);
            Point[] ring = Enumerable.Range(0, 60).Select(i =>
            {
                double a = 2 * Math.PI * i / 60, r = 10 + 0.05 * Math.Cos(3 * a) + 0.01 * rng.NextDouble();
                return new Point(3 + r * Math.Cos(a), 4 + r * Math.Sin(a));
            }).ToArray();
            Point[] wavy = Enumerable.Range(0, 40).Select(i => new Point(0.1 * i, 0.02 * i * i + 0.01 * Math.Sin(i))).ToArray();
            string expected = FitAll(ring, wavy, CancellationToken.None);

            var results = new string[8];
            var errors = new Exception[8];
            using (var start = new ManualResetEventSlim())
            using (var cts = new CancellationTokenSource())
            {
                var threads = Enumerable.Range(0, 8).Select(k => new Thread(() =>
                {
                    try
                    {
                        start.Wait();
                        for (int round = 0; round < 5; ++round)
                        {
                            string got = FitAll(ring, wavy, k % 2 == 0 ? cts.Token : CancellationToken.None);
                            if (round == 0 || got != expected) results[k] = got;
                        }
                    }
                    catch (Exception e)
                    {
                        errors[k] = e;
                    }
                })).ToArray();
                foreach (var t in threads) t.Start();
                start.Set();
                foreach (var t in threads) t.Join();
            }
            for (int k = 0; k < 8; ++k)
            {
                Assert.IsNull(errors[k], "thread " + k + ": " + errors[k]);
                Assert.AreEqual(expected, results[k], "thread " + k);
            }
        }
    }
}
