using System;

namespace Cfit
{
    /// <summary>What every fit accepts besides its own options: a timeout,
    /// after which the search ends with <see cref="ResultCode.DeadlinePassed"/>.</summary>
    public abstract class FitOptions
    {
        /// <summary>The longest the fit may run; null (the default) or
        /// <see cref="System.Threading.Timeout.InfiniteTimeSpan"/> for no limit.
        /// The library's searches notice it within milliseconds; a negative
        /// value fails with <see cref="ResultCode.BadArgument"/>.</summary>
        public TimeSpan? Timeout { get; set; }
    }

    /// <summary>The criterion of a line fit.</summary>
    public enum LineFitMode
    {
        /// <summary>Total least squares: RmsError is the RMS perpendicular distance.</summary>
        LeastSquares = 0,
        /// <summary>Minimum zone: RmsError is half the width of the narrowest band holding the kept points.</summary>
        MinimumZone = 1,
    }

    /// <summary>Options of <see cref="Fit.Line"/>; the defaults are the library's.</summary>
    public sealed class LineFitOptions : FitOptions
    {
        /// <summary>The defaults: no exclusion, no limit, least squares.</summary>
        public LineFitOptions()
        {
            RmsLimit = double.PositiveInfinity;
        }

        /// <summary>Points to exclude as outliers; default 0.</summary>
        public int NumIgnore { get; set; }

        /// <summary>The fit is accepted only when RmsError is below this; default +infinity.</summary>
        public double RmsLimit { get; set; }

        /// <summary>Least squares (default) or minimum zone.</summary>
        public LineFitMode Mode { get; set; }
    }

    /// <summary>The algebraic method of a circle fit.</summary>
    public enum CircleFitMethod
    {
        /// <summary>The moment-sum (Kasa) fit, the only one with exclusion (default).</summary>
        Kasa = 0,
        /// <summary>Pratt's fit.</summary>
        Pratt = 1,
        /// <summary>Taubin's fit.</summary>
        Taubin = 2,
        /// <summary>The augmented Taubin fit.</summary>
        AugmentedTaubin = 3,
        /// <summary>The corrected augmented Taubin fit.</summary>
        CorrectedAugmentedTaubin = 4,
    }

    /// <summary>Options of <see cref="Fit.Circle"/> and <see cref="Fit.WeightedCircle"/>;
    /// the defaults are the library's.</summary>
    public sealed class CircleFitOptions : FitOptions
    {
        /// <summary>The defaults: no exclusion, no limit, radius fitted, Kasa, no refinement.</summary>
        public CircleFitOptions()
        {
            RmsLimit = double.PositiveInfinity;
        }

        /// <summary>Points the robust search excludes; default 0 (must be 0
        /// for the weighted fit and for the methods other than Kasa).</summary>
        public int NumIgnore { get; set; }

        /// <summary>The fit is accepted only when RmsError is below this; default +infinity.</summary>
        public double RmsLimit { get; set; }

        /// <summary>A radius to hold fixed; null (default) fits the radius.
        /// With a method other than Kasa a fixed radius needs <see cref="Refine"/>.</summary>
        public double? FixedRadius { get; set; }

        /// <summary>The algebraic method; default <see cref="CircleFitMethod.Kasa"/>.</summary>
        public CircleFitMethod Method { get; set; }

        /// <summary>Refine the circle by the geometric (least distance) fit; default false.</summary>
        public bool Refine { get; set; }
    }

    /// <summary>Options of the roundness criteria (<see cref="Fit.MinimumZoneCircle"/>,
    /// <see cref="Fit.MinimumCircumscribedCircle"/>, <see cref="Fit.MaximumInscribedCircle"/>).</summary>
    public sealed class RoundnessOptions : FitOptions
    {
        /// <summary>Points excluded; default 0 (at most 8 for the circumscribed circle).</summary>
        public int NumIgnore { get; set; }
    }

    /// <summary>Options of <see cref="Fit.Ellipse"/> and <see cref="Fit.EllipseFixedPoint"/>;
    /// the defaults are the library's.</summary>
    public sealed class EllipseFitOptions : FitOptions
    {
        /// <summary>The defaults: no exclusion, no limit.</summary>
        public EllipseFitOptions()
        {
            RmsLimit = double.PositiveInfinity;
        }

        /// <summary>Points to exclude (every set of that many is tried); default 0.
        /// The fixed-point fit checks it but excludes nothing.</summary>
        public int NumIgnore { get; set; }

        /// <summary>The fit is accepted only when RmsError is below this; default +infinity.</summary>
        public double RmsLimit { get; set; }
    }

    /// <summary>Options of <see cref="Fit.Parabola"/> and <see cref="Fit.WeightedParabola"/>.</summary>
    public sealed class ParabolaFitOptions : FitOptions
    {
        /// <summary>The defaults: one iteration of each axis search.</summary>
        public ParabolaFitOptions()
        {
            MaxIterations = 1;
        }

        /// <summary>Iterations of each axis-angle search; default 1 (the axis
        /// along or across the principal axis); 50 or more lets the axis turn
        /// to the best angle.</summary>
        public int MaxIterations { get; set; }
    }

    /// <summary>The family of a registration transform T(p) = M p + t.</summary>
    public enum TransformDof
    {
        /// <summary>Rotation (or a mirror then rotation, when that fits better) and translation.</summary>
        Rigid = 3,
        /// <summary>Rotation with one uniform scale, and translation.</summary>
        Similarity = 4,
        /// <summary>Rotation with two axis scales, M = R diag(sx, sy), and translation.</summary>
        TwoScales = 5,
        /// <summary>Any M and translation (default).</summary>
        Affine = 6,
    }

    /// <summary>Options of <see cref="Fit.PointToPoint"/>; the defaults are the library's.</summary>
    public sealed class PointToPointFitOptions : FitOptions
    {
        /// <summary>The defaults: affine, no limit.</summary>
        public PointToPointFitOptions()
        {
            RmsLimit = double.PositiveInfinity;
            Dof = TransformDof.Affine;
        }

        /// <summary>The fit is accepted only when RmsError is below this; default +infinity.</summary>
        public double RmsLimit { get; set; }

        /// <summary>The transform family; default <see cref="TransformDof.Affine"/>.</summary>
        public TransformDof Dof { get; set; }
    }

    /// <summary>Options of <see cref="Fit.PointToLine"/>; the defaults are the library's.</summary>
    public sealed class PointToLineFitOptions : FitOptions
    {
        /// <summary>The defaults: affine, no limit.</summary>
        public PointToLineFitOptions()
        {
            RmsLimit = double.PositiveInfinity;
            Dof = TransformDof.Affine;
        }

        /// <summary>The fit is accepted only when RmsError is below this; default +infinity.</summary>
        public double RmsLimit { get; set; }

        /// <summary>The transform family; only <see cref="TransformDof.Affine"/> (the default) is fitted.</summary>
        public TransformDof Dof { get; set; }
    }
}
