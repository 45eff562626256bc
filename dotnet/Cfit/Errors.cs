using System;
using System.Runtime.InteropServices;
using System.Threading;
using Cfit.Native;

namespace Cfit
{
    /// <summary>The library's result codes (cfit_base.h); every failure is negative.</summary>
    public enum ResultCode
    {
        /// <summary>cmath_ok: success.</summary>
        Ok = 0,
        /// <summary>cmath_err_failure: the fixed-radius centre refinement was given fewer than 3 points.</summary>
        Failure = unchecked((int)0x80000000u),
        /// <summary>cmath_err_degenerate: the points do not determine the shape.</summary>
        Degenerate = unchecked((int)0x80000582u),
        /// <summary>cmath_err_badMatrixSize: a working matrix has the wrong size.</summary>
        BadMatrixSize = unchecked((int)0x8000058Au),
        /// <summary>cmath_err_notConverged: a geometry service did not converge.</summary>
        NotConverged = unchecked((int)0x80000922u),
        /// <summary>cmath_err_notEllipse: a conic is not a real, non-degenerate ellipse.</summary>
        NotEllipse = unchecked((int)0x80000924u),
        /// <summary>cmath_err_badRmsLimit: rmsLimit is below 0.</summary>
        BadRmsLimit = unchecked((int)0x80000B21u),
        /// <summary>cmath_err_badNumIgnore: numIgnore is below 0 (or above what the fit allows).</summary>
        BadNumIgnore = unchecked((int)0x80000B22u),
        /// <summary>cmath_err_ignoreWithWeights: a weighted circle fit was given a nonzero numIgnore.</summary>
        IgnoreWithWeights = unchecked((int)0x80000B23u),
        /// <summary>cmath_err_weightCountMismatch: weights and points of a weighted circle fit differ in number.</summary>
        WeightCountMismatch = unchecked((int)0x80000B24u),
        /// <summary>cmath_err_negativeWeight: a weight of a weighted circle fit is negative.</summary>
        NegativeWeight = unchecked((int)0x80000B25u),
        /// <summary>cmath_err_badMode: an enumerated parameter is out of its range.</summary>
        BadMode = unchecked((int)0x80000B26u),
        /// <summary>cmath_err_badRadius: the circle radius parameter is unusable.</summary>
        BadRadius = unchecked((int)0x80000B27u),
        /// <summary>cmath_err_underdetermined: the point pairs do not determine the transform.</summary>
        Underdetermined = unchecked((int)0x80000B28u),
        /// <summary>cmath_err_sizeMismatch: two inputs that must have equal length do not.</summary>
        SizeMismatch = unchecked((int)0x80000B29u),
        /// <summary>cmath_err_badMaxIterations: the parabola maxIterations parameter is below 1.</summary>
        BadMaxIterations = unchecked((int)0x80000B2Au),
        /// <summary>cmath_err_tooFewPoints: fewer input points than the fit needs.</summary>
        TooFewPoints = unchecked((int)0x80000B2Du),
        /// <summary>cmath_err_badMethod: the circle method parameter is out of range.</summary>
        BadMethod = unchecked((int)0x80000B2Eu),
        /// <summary>cmath_err_paramConflict: the circle options combine what the fit does not support.</summary>
        ParamConflict = unchecked((int)0x80000B2Fu),
        /// <summary>csys_err_outOfMemory: an allocation failed.</summary>
        OutOfMemory = unchecked((int)0x8000F001u),
        /// <summary>csys_err_badArgument: an argument is out of its domain.</summary>
        BadArgument = unchecked((int)0x8000F002u),
        /// <summary>csys_err_nullPointer: a required pointer argument is NULL.</summary>
        NullPointer = unchecked((int)0x8000F003u),
        /// <summary>csys_err_indexOutOfRange: an index or size is out of range.</summary>
        IndexOutOfRange = unchecked((int)0x8000F004u),
        /// <summary>csys_err_overflow: a computation would overflow.</summary>
        Overflow = unchecked((int)0x8000F005u),
        /// <summary>csys_err_dimensionMismatch: matrix or vector sizes do not fit the operation.</summary>
        DimensionMismatch = unchecked((int)0x8000F006u),
        /// <summary>csys_err_singular: a linear system is singular or too ill-conditioned.</summary>
        Singular = unchecked((int)0x8000F007u),
        /// <summary>csys_err_noInterface: an interface nobody answers was asked for.</summary>
        NoInterface = unchecked((int)0x8000F008u),
        /// <summary>csys_err_stopped: the search was asked to stop.</summary>
        Stopped = unchecked((int)0x8000F009u),
        /// <summary>cfit_err_deadlinePassed: the search passed its deadline (the timeout).</summary>
        DeadlinePassed = unchecked((int)0x8000F00Au),
        /// <summary>csys_err_internal: an unexpected internal error.</summary>
        Internal = unchecked((int)0x8000F0FFu),
    }

    /// <summary>A fit failed: the library returned a negative result code.</summary>
    public class CfitException : Exception
    {
        /// <summary>The exception of the library's result code <paramref name="code"/>,
        /// with the library's name and message for it.</summary>
        public CfitException(int code)
            : base(Errors.MessageOf(code))
        {
            RawCode = code;
            Name = Errors.NameOf(code);
        }

        /// <summary>The result code, as the enumeration (a code the binding
        /// does not know keeps its value; see <see cref="RawCode"/>).</summary>
        public ResultCode Code { get { return (ResultCode)RawCode; } }

        /// <summary>The result code as the library returned it.</summary>
        public int RawCode { get; private set; }

        /// <summary>The code's name in cfit.h, such as "cmath_err_degenerate".</summary>
        public string Name { get; private set; }
    }

    internal static class Errors
    {
        internal static string NameOf(int code) { return Marshal.PtrToStringAnsi(NativeMethods.cfit_resultName(code)); }

        internal static string MessageOf(int code) { return Marshal.PtrToStringAnsi(NativeMethods.cfit_resultMessage(code)); }

        internal static void ThrowOnFailure(int code)
        {
            if (code < 0) throw new CfitException(code);
        }
    }

    /// <summary>The library's stop token for one call on the calling thread:
    /// installed only when the call can be cancelled or has a timeout, so a
    /// plain call runs exactly as without the binding. Cancellation requests
    /// a stop from whatever thread cancels.</summary>
    internal struct StopScope : IDisposable
    {
        private IntPtr token;
        private CancellationTokenRegistration registration;
        private CancellationToken cancellation;

        internal static StopScope Begin(TimeSpan? timeout, CancellationToken cancellation)
        {
            cancellation.ThrowIfCancellationRequested();
            if (timeout == System.Threading.Timeout.InfiniteTimeSpan) timeout = null;
            var scope = new StopScope { cancellation = cancellation };
            if (!cancellation.CanBeCanceled && !timeout.HasValue) return scope;
            Errors.ThrowOnFailure(NativeMethods.cfit_stopToken_create(out scope.token));
            try
            {
                if (timeout.HasValue)
                    Errors.ThrowOnFailure(NativeMethods.cfit_stopToken_setTimeout(scope.token, timeout.Value.TotalSeconds));
                NativeMethods.cfit_stopToken_install(scope.token);
                if (cancellation.CanBeCanceled)
                {
                    IntPtr t = scope.token;
                    scope.registration = cancellation.Register(() => NativeMethods.cfit_stopToken_requestStop(t));
                }
            }
            catch
            {
                NativeMethods.cfit_stopToken_install(IntPtr.Zero);
                NativeMethods.cfit_stopToken_destroy(scope.token);
                throw;
            }
            return scope;
        }

        /// <summary>Throws for a negative code: OperationCanceledException when
        /// the caller's token stopped the search, else CfitException.</summary>
        internal void ThrowOnFailure(int code)
        {
            if (code >= 0) return;
            if (code == (int)ResultCode.Stopped && cancellation.IsCancellationRequested)
                throw new OperationCanceledException(Errors.MessageOf(code), new CfitException(code), cancellation);
            throw new CfitException(code);
        }

        public void Dispose()
        {
            if (token == IntPtr.Zero) return;
            // Waits for a cancellation callback that is running, so no request
            // reaches the token after it is destroyed.
            registration.Dispose();
            NativeMethods.cfit_stopToken_install(IntPtr.Zero);
            NativeMethods.cfit_stopToken_destroy(token);
            token = IntPtr.Zero;
        }
    }
}
