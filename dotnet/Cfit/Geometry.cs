using System;
using System.Runtime.InteropServices;
using Cfit.Native;

namespace Cfit
{
    /// <summary>A point (or vector) of the plane, laid out as the library's
    /// <c>cmath_vect</c>, so that an array of points is passed to the library
    /// in place.</summary>
    [CRecord("cmath_vect"), StructLayout(LayoutKind.Sequential)]
    public struct Point : IEquatable<Point>
    {
        private readonly double x;
        private readonly double y;

        /// <summary>The point (<paramref name="x"/>, <paramref name="y"/>).</summary>
        public Point(double x, double y)
        {
            this.x = x;
            this.y = y;
        }

        /// <summary>The x coordinate.</summary>
        public double X { get { return x; } }

        /// <summary>The y coordinate.</summary>
        public double Y { get { return y; } }

        /// <summary>True when both coordinates are equal (as doubles).</summary>
        public bool Equals(Point other) { return x.Equals(other.x) && y.Equals(other.y); }

        /// <summary>True for a <see cref="Point"/> with equal coordinates.</summary>
        public override bool Equals(object obj) { return obj is Point && Equals((Point)obj); }

        /// <summary>A hash of the two coordinates.</summary>
        public override int GetHashCode() { return x.GetHashCode() * 31 + y.GetHashCode(); }

        /// <summary>"(x, y)" in round-trip format.</summary>
        public override string ToString() { return "(" + x.ToString("R") + ", " + y.ToString("R") + ")"; }
    }

    /// <summary>A point of 8 fraction bits (coordinate = integer / 256), laid
    /// out as the library's <c>cmath_vect32_8</c>; the input of
    /// <see cref="Fit.EllipseFixedPoint"/>.</summary>
    [CRecord("cmath_vect32_8"), StructLayout(LayoutKind.Sequential)]
    public struct FixedPoint
    {
        /// <summary>Units per coordinate unit (2^8).</summary>
        public const int Scale = 256;

        private readonly int x;
        private readonly int y;

        /// <summary>The point (<paramref name="rawX"/> / 256, <paramref name="rawY"/> / 256).</summary>
        public FixedPoint(int rawX, int rawY)
        {
            x = rawX;
            y = rawY;
        }

        /// <summary>The point nearest (<paramref name="x"/>, <paramref name="y"/>) on the 1/256 grid.</summary>
        /// <exception cref="OverflowException">A coordinate times 256 lies outside the range of <see cref="int"/>.</exception>
        public static FixedPoint FromDouble(double x, double y)
        {
            return new FixedPoint(checked((int)Math.Round(x * Scale)), checked((int)Math.Round(y * Scale)));
        }

        /// <summary>The x coordinate in 1/256 units.</summary>
        public int RawX { get { return x; } }

        /// <summary>The y coordinate in 1/256 units.</summary>
        public int RawY { get { return y; } }

        /// <summary>The x coordinate.</summary>
        public double X { get { return x / (double)Scale; } }

        /// <summary>The y coordinate.</summary>
        public double Y { get { return y / (double)Scale; } }
    }

    /// <summary>An infinite line, laid out as the library's <c>cmath_shapeFLine</c>:
    /// unit direction (<see cref="Cosine"/>, <see cref="Sine"/>) and signed
    /// distance <see cref="Distance"/>, the points p with
    /// cosine * p.Y - sine * p.X = distance. The input lines of
    /// <see cref="Fit.PointToLine"/>, and the geometry of a fitted <see cref="Line"/>.</summary>
    [CRecord("cmath_shapeFLine"), StructLayout(LayoutKind.Sequential)]
    public struct LineShape
    {
        private readonly double distance;
        private readonly double cosine;
        private readonly double sine;
        private readonly double angle;
        private readonly double normalX;
        private readonly double normalY;

        /// <summary>The line of unit direction (<paramref name="cosine"/>,
        /// <paramref name="sine"/>) at signed distance <paramref name="distance"/>,
        /// as the library builds it (the direction is stored as given).</summary>
        /// <exception cref="CfitException">The direction is (0, 0) (<see cref="ResultCode.BadArgument"/>).</exception>
        public static LineShape FromDirection(double cosine, double sine, double distance)
        {
            LineShape line;
            Errors.ThrowOnFailure(NativeMethods.cmath_shapeFLine_initCosSinDistance(out line, cosine, sine, distance));
            return line;
        }

        /// <summary>The line of direction angle <paramref name="angle"/> (radians) at signed distance <paramref name="distance"/>.</summary>
        public static LineShape FromAngle(double angle, double distance)
        {
            return FromDirection(Math.Cos(angle), Math.Sin(angle), distance);
        }

        /// <summary>The line through <paramref name="a"/> and <paramref name="b"/>, directed from a to b.</summary>
        /// <exception cref="CfitException">The points are equal (<see cref="ResultCode.BadArgument"/>).</exception>
        public static LineShape Through(Point a, Point b)
        {
            double dx = b.X - a.X, dy = b.Y - a.Y, length = Math.Sqrt(dx * dx + dy * dy);
            if (!(length > 0)) Errors.ThrowOnFailure((int)ResultCode.BadArgument);
            double c = dx / length, s = dy / length;
            return FromDirection(c, s, c * a.Y - s * a.X);
        }

        /// <summary>Signed distance d of the line.</summary>
        public double Distance { get { return distance; } }

        /// <summary>x component of the unit direction.</summary>
        public double Cosine { get { return cosine; } }

        /// <summary>y component of the unit direction.</summary>
        public double Sine { get { return sine; } }

        /// <summary>Direction angle, atan2(sine, cosine), in (-pi, pi].</summary>
        public double Angle { get { return angle; } }

        /// <summary>Unit normal (-sine, cosine).</summary>
        public Point Normal { get { return new Point(normalX, normalY); } }

        /// <summary>sine * p.X - cosine * p.Y + distance: zero on the line, the
        /// signed distance of <paramref name="p"/> from it.</summary>
        public double DistanceFrom(Point p) { return sine * p.X - cosine * p.Y + distance; }
    }
}
