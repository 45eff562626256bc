using System;
using System.Diagnostics;
using System.Linq;
using System.Threading;
using NUnit.Framework;

namespace Cfit.Tests
{
    // A CancellationToken cancelled from another thread, and the timeout,
    // end a search that would run for minutes; the stop-latency limit is the
    // library's promise with room for the managed runtime.
    [TestFixture]
    public class CancellationTests
    {
        private static readonly TimeSpan Limit = TimeSpan.FromMilliseconds(500);

        // 1000 points with 3 excluded: the circle's triple search runs for minutes.
        private static Point[] LongSearch()
        {
            var rng = new Random(5);
            return Enumerable.Range(0, 1000).Select(i =>
            {
                double a = 2 * Math.PI * i / 1000, r = 20 + 0.01 * (rng.NextDouble() - 0.5);
                return new Point(5 + r * Math.Cos(a), -3 + r * Math.Sin(a));
            }).ToArray();
        }

        [Test]
        public void CancellingFromAnotherThreadStopsTheSearch()
        {
            Point[] points = LongSearch();
            using (var cts = new CancellationTokenSource())
            {
                var requested = new Stopwatch();
                var canceller = new Thread(() =>
                {
                    Thread.Sleep(300);
                    requested.Start();
                    cts.Cancel();
                });
                canceller.Start();
                var e = Assert.Throws<OperationCanceledException>(
                    () => Fit.Circle(points, new CircleFitOptions { NumIgnore = 3 }, cts.Token));
                requested.Stop();
                canceller.Join();
                Assert.AreEqual(cts.Token, e.CancellationToken);
                Assert.AreEqual(ResultCode.Stopped, ((CfitException)e.InnerException).Code);
                Assert.That(requested.Elapsed, Is.LessThan(Limit), "stop latency");
            }
        }

        [Test]
        public void TimeoutEndsTheSearch()
        {
            var watch = Stopwatch.StartNew();
            var e = Assert.Throws<CfitException>(
                () => Fit.Circle(LongSearch(), new CircleFitOptions { NumIgnore = 3, Timeout = TimeSpan.FromMilliseconds(200) }));
            Assert.AreEqual(ResultCode.DeadlinePassed, e.Code);
            Assert.AreEqual("cfit_err_deadlinePassed", e.Name);
            Assert.That(watch.Elapsed, Is.LessThan(TimeSpan.FromMilliseconds(200) + Limit));
        }

        [Test]
        public void AlreadyCancelledTokenFitsNothing()
        {
            using (var cts = new CancellationTokenSource())
            {
                cts.Cancel();
                Assert.Throws<OperationCanceledException>(() => Fit.Line(LongSearch(), null, cts.Token));
            }
        }

        [Test]
        public void InfiniteTimeoutMeansNone()
        {
            Point[] small = LongSearch().Where((p, i) => i % 100 == 0).ToArray();
            var c = Fit.Circle(small, new CircleFitOptions { Timeout = Timeout.InfiniteTimeSpan });
            Assert.AreEqual(Fit.Circle(small).Radius, c.Radius);
        }

        // The token is uninstalled after each call: a later plain call on the
        // same thread, and one with a fresh token, run to completion.
        [Test]
        public void TheThreadIsCleanAfterAStop()
        {
            using (var cts = new CancellationTokenSource(TimeSpan.FromMilliseconds(100)))
                Assert.Throws<OperationCanceledException>(() => Fit.Circle(LongSearch(), new CircleFitOptions { NumIgnore = 3 }, cts.Token));
            Point[] small = LongSearch().Where((p, i) => i % 50 == 0).ToArray();
            var plain = Fit.Circle(small, new CircleFitOptions { NumIgnore = 1 });
            using (var cts = new CancellationTokenSource())
            {
                var watched = Fit.Circle(small, new CircleFitOptions { NumIgnore = 1, Timeout = TimeSpan.FromSeconds(30) }, cts.Token);
                Assert.AreEqual(plain.Center, watched.Center);
                Assert.AreEqual(plain.Radius, watched.Radius);
            }
        }
    }
}
