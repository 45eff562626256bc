using System;
using System.Collections.ObjectModel;
using System.Runtime.InteropServices;
using Cfit.Native;

namespace Cfit
{
    /// <summary>A fitted line: the line, its error and the excluded points.</summary>
    public sealed class Line
    {
        internal Line(ref cmath_lineFitResult r)
        {
            Shape = r.line;
            RmsError = r.rmsError;
            Accepted = r.accepted != 0;
            IgnoredIndices = Indices.Read(r.ignoredIndices);
        }

        /// <summary>The line (direction, distance, normal).</summary>
        public LineShape Shape { get; private set; }

        /// <summary>Signed distance d: the line holds the points with cosine * y - sine * x = d.
        /// A least-squares line has d &gt;= 0.</summary>
        public double Distance { get { return Shape.Distance; } }

        /// <summary>x component of the unit direction.</summary>
        public double Cosine { get { return Shape.Cosine; } }

        /// <summary>y component of the unit direction.</summary>
        public double Sine { get { return Shape.Sine; } }

        /// <summary>Direction angle in (-pi, pi].</summary>
        public double Angle { get { return Shape.Angle; } }

        /// <summary>Least squares: RMS perpendicular distance of the kept points;
        /// minimum zone: the largest distance of a kept point (half the band's width).</summary>
        public double RmsError { get; private set; }

        /// <summary>True when the fit succeeded with RmsError below the options' RmsLimit.</summary>
        public bool Accepted { get; private set; }

        /// <summary>Input indices of the excluded points, in the library's order (see cfit.h).</summary>
        public ReadOnlyCollection<int> IgnoredIndices { get; private set; }
    }

    /// <summary>A fitted circle.</summary>
    public sealed class Circle
    {
        internal Circle(ref cmath_circleFitResult r)
        {
            Center = r.circle.center;
            Radius = r.circle.radius;
            RmsError = r.rmsError;
            Accepted = r.accepted != 0;
            IgnoredIndices = Indices.Read(r.ignoredIndices);
        }

        /// <summary>The centre.</summary>
        public Point Center { get; private set; }

        /// <summary>The radius.</summary>
        public double Radius { get; private set; }

        /// <summary>RMS distance sqrt(sum w (|p - c| - r)^2 / sum w) of the points used (every w 1 unweighted).</summary>
        public double RmsError { get; private set; }

        /// <summary>True when the fit succeeded with RmsError below the options' RmsLimit.</summary>
        public bool Accepted { get; private set; }

        /// <summary>Input indices of the points the robust search excluded.</summary>
        public ReadOnlyCollection<int> IgnoredIndices { get; private set; }
    }

    /// <summary>The roundness criterion a <see cref="Roundness"/> was found by.</summary>
    public enum RoundnessCriterion
    {
        /// <summary>The two concentric circles of least radial separation holding the kept points.</summary>
        MinimumZone,
        /// <summary>The smallest circle holding the kept points.</summary>
        MinimumCircumscribed,
        /// <summary>The largest circle centred in the hull with no kept point inside.</summary>
        MaximumInscribed,
    }

    /// <summary>A roundness evaluation: a centre and the smallest and largest
    /// distance of a kept point from it.</summary>
    public sealed class Roundness
    {
        internal Roundness(RoundnessCriterion criterion, ref cfit_roundnessResult r)
        {
            Criterion = criterion;
            Center = r.center;
            InnerRadius = r.innerRadius;
            OuterRadius = r.outerRadius;
            Value = r.roundness;
            IgnoredIndices = Indices.Read(r.ignoredIndices);
        }

        /// <summary>The criterion the centre was found by.</summary>
        public RoundnessCriterion Criterion { get; private set; }

        /// <summary>The common centre.</summary>
        public Point Center { get; private set; }

        /// <summary>Smallest distance of a kept point from the centre (the inscribed circle's radius).</summary>
        public double InnerRadius { get; private set; }

        /// <summary>Largest distance of a kept point from the centre (the circumscribed circle's radius).</summary>
        public double OuterRadius { get; private set; }

        /// <summary>The roundness: OuterRadius - InnerRadius.</summary>
        public double Value { get; private set; }

        /// <summary>Input indices of the excluded points, ascending.</summary>
        public ReadOnlyCollection<int> IgnoredIndices { get; private set; }
    }

    /// <summary>A fitted ellipse: the image of the unit circle under
    /// p -> R(Angle) diag(RadiusX, RadiusY) p + Center.</summary>
    public sealed class Ellipse
    {
        internal Ellipse(ref cmath_ellipseFitResult r)
        {
            Center = r.ellipse.xform.t;
            RadiusX = r.ellipse.radiusX;
            RadiusY = r.ellipse.radiusY;
            Angle = r.ellipse.angle;
            RmsError = r.rmsError;
            Accepted = r.accepted != 0;
            IgnoredIndices = Indices.Read(r.ignoredIndices);
        }

        /// <summary>The centre.</summary>
        public Point Center { get; private set; }

        /// <summary>The semi-axis along <see cref="Angle"/> (the larger one).</summary>
        public double RadiusX { get; private set; }

        /// <summary>The semi-axis across <see cref="Angle"/>.</summary>
        public double RadiusY { get; private set; }

        /// <summary>Direction of the RadiusX semi-axis, in (-pi/2, pi/2].</summary>
        public double Angle { get; private set; }

        /// <summary>RMS radial distance of the kept points from the ellipse.</summary>
        public double RmsError { get; private set; }

        /// <summary>True when an ellipse was fitted with RmsError below the options' RmsLimit
        /// (the fixed-point fit also succeeds with false when the points determine no ellipse).</summary>
        public bool Accepted { get; private set; }

        /// <summary>Input indices of the excluded points, largest first.</summary>
        public ReadOnlyCollection<int> IgnoredIndices { get; private set; }
    }

    /// <summary>A fitted parabola: the curve Pose(x, Coefficient x^2), where Pose
    /// rotates by <see cref="Angle"/> and moves the origin to <see cref="Vertex"/>.</summary>
    public sealed class Parabola
    {
        internal Parabola(ref cmath_parabolaFitResult r)
        {
            Vertex = r.parabola.pose.t;
            Angle = r.parabola.pose.angle;
            Cosine = r.parabola.pose.cosine;
            Sine = r.parabola.pose.sine;
            Coefficient = r.parabola.coefficient;
            RmsError = r.rmsError;
        }

        /// <summary>The vertex.</summary>
        public Point Vertex { get; private set; }

        /// <summary>Rotation of the parabola's own frame, in (-pi, pi]: its x axis
        /// (the tangent at the vertex) has direction (Cosine, Sine).</summary>
        public double Angle { get; private set; }

        /// <summary>Cosine of <see cref="Angle"/>.</summary>
        public double Cosine { get; private set; }

        /// <summary>Sine of <see cref="Angle"/>.</summary>
        public double Sine { get; private set; }

        /// <summary>The curvature coefficient: y = Coefficient x^2 in the parabola's own frame.</summary>
        public double Coefficient { get; private set; }

        /// <summary>RMS residual along the axis (weighted for the weighted fit).</summary>
        public double RmsError { get; private set; }

        /// <summary>The point of the parabola at abscissa <paramref name="x"/> of its own frame.</summary>
        public Point PointAt(double x)
        {
            double y = Coefficient * x * x;
            return new Point(Vertex.X + Cosine * x - Sine * y, Vertex.Y + Sine * x + Cosine * y);
        }
    }

    /// <summary>A fitted registration transform T(p) = M p + t.</summary>
    public sealed class Transform
    {
        internal Transform(cmath_xformLinear x, double rmsError, uint accepted)
        {
            M00 = x.m.m00;
            M01 = x.m.m01;
            M10 = x.m.m10;
            M11 = x.m.m11;
            Translation = x.t;
            RmsError = rmsError;
            Accepted = accepted != 0;
        }

        /// <summary>Row 0, column 0 of M.</summary>
        public double M00 { get; private set; }

        /// <summary>Row 0, column 1 of M.</summary>
        public double M01 { get; private set; }

        /// <summary>Row 1, column 0 of M.</summary>
        public double M10 { get; private set; }

        /// <summary>Row 1, column 1 of M.</summary>
        public double M11 { get; private set; }

        /// <summary>The translation t.</summary>
        public Point Translation { get; private set; }

        /// <summary>RMS residual of the pairs (weighted where weights were given): distance
        /// to the target points, or to the target lines.</summary>
        public double RmsError { get; private set; }

        /// <summary>True when the fit succeeded with RmsError below the options' RmsLimit.</summary>
        public bool Accepted { get; private set; }

        /// <summary>T(p) = M p + t.</summary>
        public Point Map(Point p)
        {
            return new Point(M00 * p.X + M01 * p.Y + Translation.X, M10 * p.X + M11 * p.Y + Translation.Y);
        }
    }

    internal static class Indices
    {
        private static readonly ReadOnlyCollection<int> None = new ReadOnlyCollection<int>(new int[0]);

        internal static ReadOnlyCollection<int> Read(cstd_vector32 v)
        {
            if (v.size <= 0 || v.data == IntPtr.Zero) return None;
            var indices = new int[checked((int)v.size)];
            Marshal.Copy(v.data, indices, 0, indices.Length);
            return new ReadOnlyCollection<int>(indices);
        }
    }
}
