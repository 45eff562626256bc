using System;
using System.Runtime.InteropServices;
using System.Threading;
using Cfit.Native;

namespace Cfit
{
    /// <summary>The fits of the library. Each call fills the library's
    /// parameter record from the options (null: the defaults), constructs a
    /// result record, fits the caller's array in place (pinned, not copied),
    /// copies the result into an immutable object and destructs the record.
    /// Every negative result code throws <see cref="CfitException"/>; a
    /// search stopped through <paramref name="cancellationToken"/> throws
    /// <see cref="OperationCanceledException"/> (its InnerException the
    /// CfitException of <see cref="ResultCode.Stopped"/>), and one past the
    /// options' Timeout a CfitException of <see cref="ResultCode.DeadlinePassed"/>.
    /// Calls on different threads run independently.</summary>
    public static unsafe class Fit
    {
        /// <summary>"MAJOR.MINOR.PATCH" of the native library loaded.</summary>
        public static string NativeVersion
        {
            get { return Marshal.PtrToStringAnsi(NativeMethods.cfit_version()); }
        }

        /// <summary>Fits an infinite line: total least squares or minimum
        /// zone, with <see cref="LineFitOptions.NumIgnore"/> points excluded.</summary>
        /// <param name="points">The points.</param>
        /// <param name="options">The options; null for the defaults.</param>
        /// <param name="cancellationToken">Stops the search when cancelled.</param>
        /// <returns>The line.</returns>
        /// <exception cref="ArgumentNullException"><paramref name="points"/> is null.</exception>
        /// <exception cref="CfitException">The fit failed (bad options, degenerate points, timeout, ...).</exception>
        /// <exception cref="OperationCanceledException">The search was cancelled.</exception>
        public static Line Line(Point[] points, LineFitOptions options = null,
                                CancellationToken cancellationToken = default(CancellationToken))
        {
            Require(points, "points");
            options = options ?? new LineFitOptions();
            cmath_lineFitParams p;
            Errors.ThrowOnFailure(NativeMethods.cmath_lineFitParams_init(out p));
            p.numIgnore = options.NumIgnore;
            p.rmsLimit = options.RmsLimit;
            p.fitMode = (int)options.Mode;
            cmath_lineFitResult r;
            Errors.ThrowOnFailure(NativeMethods.cmath_lineFitResult_construct(out r));
            try
            {
                fixed (Point* pts = points)
                {
                    var view = View(pts, points.Length);
                    using (var stop = StopScope.Begin(options.Timeout, cancellationToken))
                        stop.ThrowOnFailure(NativeMethods.cmath_lineFitVector(ref view, ref p, ref r));
                }
                return new Line(ref r);
            }
            finally
            {
                NativeMethods.cmath_lineFitResult_destruct(ref r);
            }
        }

        /// <summary>Fits a circle: the Kasa fit (with the robust search when
        /// <see cref="CircleFitOptions.NumIgnore"/> is above 0), another
        /// algebraic method, a fixed radius, and the geometric refinement.</summary>
        /// <param name="points">The points.</param>
        /// <param name="options">The options; null for the defaults.</param>
        /// <param name="cancellationToken">Stops the search when cancelled.</param>
        /// <returns>The circle.</returns>
        /// <exception cref="ArgumentNullException"><paramref name="points"/> is null.</exception>
        /// <exception cref="CfitException">The fit failed.</exception>
        /// <exception cref="OperationCanceledException">The search was cancelled.</exception>
        public static Circle Circle(Point[] points, CircleFitOptions options = null,
                                    CancellationToken cancellationToken = default(CancellationToken))
        {
            Require(points, "points");
            return FitCircle(points, null, options, cancellationToken);
        }

        /// <summary>Fits a circle to all points with one weight (&gt;= 0) each:
        /// the weighted Kasa fit or another algebraic method, refined by the
        /// weighted geometric fit when <see cref="CircleFitOptions.Refine"/> is
        /// set or the radius is fixed.</summary>
        /// <param name="points">The points.</param>
        /// <param name="weights">One weight per point.</param>
        /// <param name="options">The options; null for the defaults (NumIgnore must be 0).</param>
        /// <param name="cancellationToken">Stops the refinement when cancelled.</param>
        /// <returns>The circle.</returns>
        /// <exception cref="ArgumentNullException">An array is null.</exception>
        /// <exception cref="CfitException">The fit failed; <see cref="ResultCode.WeightCountMismatch"/>
        /// when the arrays differ in length.</exception>
        /// <exception cref="OperationCanceledException">The fit was cancelled.</exception>
        public static Circle WeightedCircle(Point[] points, double[] weights, CircleFitOptions options = null,
                                            CancellationToken cancellationToken = default(CancellationToken))
        {
            Require(points, "points");
            Require(weights, "weights");
            if (weights.Length != points.Length) throw new CfitException((int)ResultCode.WeightCountMismatch);
            return FitCircle(points, weights, options, cancellationToken);
        }

        private static Circle FitCircle(Point[] points, double[] weights, CircleFitOptions options, CancellationToken ct)
        {
            options = options ?? new CircleFitOptions();
            cmath_circleFitParams p;
            Errors.ThrowOnFailure(NativeMethods.cmath_circleFitParams_init(out p));
            p.numIgnore = options.NumIgnore;
            p.rmsLimit = options.RmsLimit;
            if (options.FixedRadius.HasValue)
            {
                p.radiusMode = 1;
                p.radius = options.FixedRadius.Value;
            }
            p.method = (uint)options.Method;
            p.refine = options.Refine ? 1u : 0u;
            cmath_circleFitResult r;
            Errors.ThrowOnFailure(NativeMethods.cmath_circleFitResult_construct(out r));
            try
            {
                fixed (Point* pts = points)
                fixed (double* w = weights)
                {
                    using (var stop = StopScope.Begin(options.Timeout, ct))
                        stop.ThrowOnFailure(weights == null
                                                ? NativeMethods.cmath_circleFit(pts, points.Length, ref p, ref r)
                                                : NativeMethods.cmath_circleFitWeighted(pts, points.Length, w, ref p, ref r));
                }
                return new Circle(ref r);
            }
            finally
            {
                NativeMethods.cmath_circleFitResult_destruct(ref r);
            }
        }

        /// <summary>The minimum-zone circle pair: the two concentric circles of
        /// smallest radial separation holding the kept points.</summary>
        /// <param name="points">The points.</param>
        /// <param name="options">The options; null for the defaults.</param>
        /// <param name="cancellationToken">Stops the search when cancelled.</param>
        /// <returns>The centre and the two radii.</returns>
        /// <exception cref="ArgumentNullException"><paramref name="points"/> is null.</exception>
        /// <exception cref="CfitException">The fit failed.</exception>
        /// <exception cref="OperationCanceledException">The search was cancelled.</exception>
        public static Roundness MinimumZoneCircle(Point[] points, RoundnessOptions options = null,
                                                  CancellationToken cancellationToken = default(CancellationToken))
        {
            return FitRoundness(RoundnessCriterion.MinimumZone, points, options, cancellationToken);
        }

        /// <summary>The minimum circumscribed circle: the smallest circle holding
        /// the kept points (<see cref="Roundness.OuterRadius"/> is its radius).</summary>
        /// <param name="points">The points.</param>
        /// <param name="options">The options; null for the defaults (NumIgnore at most 8).</param>
        /// <param name="cancellationToken">Stops the search when cancelled.</param>
        /// <returns>The centre and the two radii.</returns>
        /// <exception cref="ArgumentNullException"><paramref name="points"/> is null.</exception>
        /// <exception cref="CfitException">The fit failed.</exception>
        /// <exception cref="OperationCanceledException">The search was cancelled.</exception>
        public static Roundness MinimumCircumscribedCircle(Point[] points, RoundnessOptions options = null,
                                                           CancellationToken cancellationToken = default(CancellationToken))
        {
            return FitRoundness(RoundnessCriterion.MinimumCircumscribed, points, options, cancellationToken);
        }

        /// <summary>The maximum inscribed circle: the largest circle centred in
        /// the points' convex hull with no kept point inside
        /// (<see cref="Roundness.InnerRadius"/> is its radius).</summary>
        /// <param name="points">The points.</param>
        /// <param name="options">The options; null for the defaults.</param>
        /// <param name="cancellationToken">Stops the search when cancelled.</param>
        /// <returns>The centre and the two radii.</returns>
        /// <exception cref="ArgumentNullException"><paramref name="points"/> is null.</exception>
        /// <exception cref="CfitException">The fit failed.</exception>
        /// <exception cref="OperationCanceledException">The search was cancelled.</exception>
        public static Roundness MaximumInscribedCircle(Point[] points, RoundnessOptions options = null,
                                                       CancellationToken cancellationToken = default(CancellationToken))
        {
            return FitRoundness(RoundnessCriterion.MaximumInscribed, points, options, cancellationToken);
        }

        private static Roundness FitRoundness(RoundnessCriterion criterion, Point[] points, RoundnessOptions options,
                                              CancellationToken ct)
        {
            Require(points, "points");
            options = options ?? new RoundnessOptions();
            cfit_roundnessParams p;
            Errors.ThrowOnFailure(NativeMethods.cfit_roundnessParams_init(out p));
            p.numIgnore = options.NumIgnore;
            cfit_roundnessResult r;
            Errors.ThrowOnFailure(NativeMethods.cfit_roundnessResult_construct(out r));
            try
            {
                fixed (Point* pts = points)
                {
                    using (var stop = StopScope.Begin(options.Timeout, ct))
                    {
                        int n = points.Length, code;
                        if (criterion == RoundnessCriterion.MinimumZone)
                            code = NativeMethods.cfit_minimumZoneCircle(pts, n, ref p, ref r);
                        else if (criterion == RoundnessCriterion.MinimumCircumscribed)
                            code = NativeMethods.cfit_minimumCircumscribedCircle(pts, n, ref p, ref r);
                        else
                            code = NativeMethods.cfit_maximumInscribedCircle(pts, n, ref p, ref r);
                        stop.ThrowOnFailure(code);
                    }
                }
                return new Roundness(criterion, ref r);
            }
            finally
            {
                NativeMethods.cfit_roundnessResult_destruct(ref r);
            }
        }

        /// <summary>Fits an ellipse by the direct least-squares fit, with
        /// <see cref="EllipseFitOptions.NumIgnore"/> points excluded (every set tried).</summary>
        /// <param name="points">The points (at least NumIgnore + 5).</param>
        /// <param name="options">The options; null for the defaults.</param>
        /// <param name="cancellationToken">Stops the exclusion search when cancelled.</param>
        /// <returns>The ellipse.</returns>
        /// <exception cref="ArgumentNullException"><paramref name="points"/> is null.</exception>
        /// <exception cref="CfitException">The fit failed.</exception>
        /// <exception cref="OperationCanceledException">The search was cancelled.</exception>
        public static Ellipse Ellipse(Point[] points, EllipseFitOptions options = null,
                                      CancellationToken cancellationToken = default(CancellationToken))
        {
            Require(points, "points");
            return FitEllipse(options, cancellationToken, (ref cmath_ellipseFitParams p, ref cmath_ellipseFitResult r) =>
            {
                fixed (Point* pts = points)
                {
                    var view = View(pts, points.Length);
                    return NativeMethods.cmath_ellipseFitVector(ref view, ref p, ref r);
                }
            });
        }

        /// <summary>Fits an ellipse to all of the fixed-point points in checked
        /// integer arithmetic, which gives the same ellipse on every machine
        /// (see cmath_ellipseFit32_8 in cfit.h for its range and precision).
        /// Points that determine no ellipse give a result with
        /// <see cref="Cfit.Ellipse.Accepted"/> false.</summary>
        /// <param name="points">The points, coordinates in 1/256 units.</param>
        /// <param name="options">The options; null for the defaults (NumIgnore excludes nothing).</param>
        /// <returns>The ellipse.</returns>
        /// <exception cref="ArgumentNullException"><paramref name="points"/> is null.</exception>
        /// <exception cref="CfitException">The fit failed (<see cref="ResultCode.Overflow"/> outside the range).</exception>
        public static Ellipse EllipseFixedPoint(FixedPoint[] points, EllipseFitOptions options = null)
        {
            Require(points, "points");
            return FitEllipse(options, default(CancellationToken), (ref cmath_ellipseFitParams p, ref cmath_ellipseFitResult r) =>
            {
                fixed (FixedPoint* pts = points)
                    return NativeMethods.cmath_ellipseFit32_8(pts, points.Length, ref p, ref r);
            });
        }

        private delegate int EllipseCall(ref cmath_ellipseFitParams p, ref cmath_ellipseFitResult r);

        private static Ellipse FitEllipse(EllipseFitOptions options, CancellationToken ct, EllipseCall call)
        {
            options = options ?? new EllipseFitOptions();
            cmath_ellipseFitParams p;
            Errors.ThrowOnFailure(NativeMethods.cmath_ellipseFitParams_init(out p));
            p.numIgnore = options.NumIgnore;
            p.rmsLimit = options.RmsLimit;
            cmath_ellipseFitResult r;
            Errors.ThrowOnFailure(NativeMethods.cmath_ellipseFitResult_construct(out r));
            try
            {
                using (var stop = StopScope.Begin(options.Timeout, ct))
                    stop.ThrowOnFailure(call(ref p, ref r));
                return new Ellipse(ref r);
            }
            finally
            {
                NativeMethods.cmath_ellipseFitResult_destruct(ref r);
            }
        }

        /// <summary>Fits a parabola of any position and orientation.</summary>
        /// <param name="points">The points.</param>
        /// <param name="options">The options; null for the defaults.</param>
        /// <param name="cancellationToken">Stops the fit when cancelled.</param>
        /// <returns>The parabola.</returns>
        /// <exception cref="ArgumentNullException"><paramref name="points"/> is null.</exception>
        /// <exception cref="CfitException">The fit failed.</exception>
        /// <exception cref="OperationCanceledException">The fit was cancelled.</exception>
        public static Parabola Parabola(Point[] points, ParabolaFitOptions options = null,
                                        CancellationToken cancellationToken = default(CancellationToken))
        {
            Require(points, "points");
            return FitParabola(points, null, options, cancellationToken);
        }

        /// <summary>Fits a parabola with one weight per point (the centroid and the errors are weighted).</summary>
        /// <param name="points">The points.</param>
        /// <param name="weights">One weight per point.</param>
        /// <param name="options">The options; null for the defaults.</param>
        /// <param name="cancellationToken">Stops the fit when cancelled.</param>
        /// <returns>The parabola.</returns>
        /// <exception cref="ArgumentNullException">An array is null.</exception>
        /// <exception cref="CfitException">The fit failed; <see cref="ResultCode.SizeMismatch"/>
        /// when the arrays differ in length.</exception>
        /// <exception cref="OperationCanceledException">The fit was cancelled.</exception>
        public static Parabola WeightedParabola(Point[] points, double[] weights, ParabolaFitOptions options = null,
                                                CancellationToken cancellationToken = default(CancellationToken))
        {
            Require(points, "points");
            Require(weights, "weights");
            return FitParabola(points, weights, options, cancellationToken);
        }

        private static Parabola FitParabola(Point[] points, double[] weights, ParabolaFitOptions options, CancellationToken ct)
        {
            options = options ?? new ParabolaFitOptions();
            cmath_parabolaFitParams p;
            Errors.ThrowOnFailure(NativeMethods.cmath_parabolaFitParams_init(out p));
            p.maxIterations = options.MaxIterations;
            cmath_parabolaFitResult r;
            Errors.ThrowOnFailure(NativeMethods.cmath_parabolaFitResult_construct(out r));
            try
            {
                fixed (Point* pts = points)
                fixed (double* w = weights)
                {
                    var view = View(pts, points.Length);
                    using (var stop = StopScope.Begin(options.Timeout, ct))
                    {
                        if (weights == null)
                        {
                            stop.ThrowOnFailure(NativeMethods.cmath_parabolaFitVector(ref view, ref p, ref r));
                        }
                        else
                        {
                            var wv = new cstd_vectord { data = (IntPtr)w, size = weights.Length, capacity = weights.Length };
                            stop.ThrowOnFailure(NativeMethods.cmath_parabolaFitWeightedVector(ref view, ref wv, ref p, ref r));
                        }
                    }
                }
                return new Parabola(ref r);
            }
            finally
            {
                NativeMethods.cmath_parabolaFitResult_destruct(ref r);
            }
        }

        /// <summary>Fits the transform T(b) = M b + t that maps each source point
        /// onto its target point, in the family <see cref="PointToPointFitOptions.Dof"/>,
        /// optionally with one weight per pair.</summary>
        /// <param name="target">The target points a[i].</param>
        /// <param name="source">The source points b[i], as many as targets.</param>
        /// <param name="options">The options; null for the defaults (affine).</param>
        /// <param name="weights">One weight per pair; null for unit weights.</param>
        /// <param name="cancellationToken">Stops the fit when cancelled.</param>
        /// <returns>The transform, source onto target.</returns>
        /// <exception cref="ArgumentNullException"><paramref name="target"/> or <paramref name="source"/> is null.</exception>
        /// <exception cref="CfitException">The fit failed; <see cref="ResultCode.SizeMismatch"/>
        /// when the arrays differ in length.</exception>
        /// <exception cref="OperationCanceledException">The fit was cancelled.</exception>
        public static Transform PointToPoint(Point[] target, Point[] source, PointToPointFitOptions options = null,
                                             double[] weights = null,
                                             CancellationToken cancellationToken = default(CancellationToken))
        {
            Require(target, "target");
            Require(source, "source");
            RequireSameLength(target.Length, source.Length, weights);
            options = options ?? new PointToPointFitOptions();
            cmath_pointToPointFitParams p;
            Errors.ThrowOnFailure(NativeMethods.cmath_pointToPointFitParams_init(out p));
            p.rmsLimit = options.RmsLimit;
            p.dof = (uint)options.Dof;
            cmath_pointToPointFitResult r;
            Errors.ThrowOnFailure(NativeMethods.cmath_pointToPointFitResult_construct(out r));
            try
            {
                fixed (Point* a = target)
                fixed (Point* b = source)
                fixed (double* w = weights)
                {
                    using (var stop = StopScope.Begin(options.Timeout, cancellationToken))
                        stop.ThrowOnFailure(NativeMethods.cmath_pointToPointFitWeighted(ref p, a, b, w, target.Length, ref r));
                }
                return new Transform(r.xform, r.rmsError, r.accepted);
            }
            finally
            {
                NativeMethods.cmath_pointToPointFitResult_destruct(ref r);
            }
        }

        /// <summary>Fits the affine transform T(p) = M p + t that brings each
        /// point onto its line, optionally with one weight per pair.</summary>
        /// <param name="points">The points p[i].</param>
        /// <param name="lines">The lines L[i], as many as points.</param>
        /// <param name="options">The options; null for the defaults.</param>
        /// <param name="weights">One weight per pair; null for unit weights.</param>
        /// <param name="cancellationToken">Stops the fit when cancelled.</param>
        /// <returns>The transform.</returns>
        /// <exception cref="ArgumentNullException"><paramref name="points"/> or <paramref name="lines"/> is null.</exception>
        /// <exception cref="CfitException">The fit failed; <see cref="ResultCode.SizeMismatch"/>
        /// when the arrays differ in length.</exception>
        /// <exception cref="OperationCanceledException">The fit was cancelled.</exception>
        public static Transform PointToLine(Point[] points, LineShape[] lines, PointToLineFitOptions options = null,
                                            double[] weights = null,
                                            CancellationToken cancellationToken = default(CancellationToken))
        {
            Require(points, "points");
            Require(lines, "lines");
            RequireSameLength(points.Length, lines.Length, weights);
            options = options ?? new PointToLineFitOptions();
            cmath_pointToLineFitParams p;
            Errors.ThrowOnFailure(NativeMethods.cmath_pointToLineFitParams_init(out p));
            p.rmsLimit = options.RmsLimit;
            p.dof = (uint)options.Dof;
            cmath_pointToLineFitResult r;
            Errors.ThrowOnFailure(NativeMethods.cmath_pointToLineFitResult_construct(out r));
            try
            {
                fixed (Point* pts = points)
                fixed (LineShape* ls = lines)
                fixed (double* w = weights)
                {
                    using (var stop = StopScope.Begin(options.Timeout, cancellationToken))
                        stop.ThrowOnFailure(NativeMethods.cmath_pointToLineFitWeighted(ref p, pts, ls, w, points.Length, ref r));
                }
                return new Transform(r.xform, r.rmsError, r.accepted);
            }
            finally
            {
                NativeMethods.cmath_pointToLineFitResult_destruct(ref r);
            }
        }

        private static cstd_vector_cmath_vect View(Point* points, int count)
        {
            return new cstd_vector_cmath_vect { data = (IntPtr)points, size = count, capacity = count };
        }

        private static void Require(object argument, string name)
        {
            if (argument == null) throw new ArgumentNullException(name);
        }

        private static void RequireSameLength(int a, int b, double[] weights)
        {
            if (a != b || (weights != null && weights.Length != a))
                throw new CfitException((int)ResultCode.SizeMismatch);
        }
    }
}
