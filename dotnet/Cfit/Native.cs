// The C interface of the library as declared in cfit.h, cfit_cstd.h and
// cfit_cmath.h: one struct per bound record, laid out field by field as
// the headers lay it out (checked by the binding's layout test), and one
// declaration per export the managed API calls. Nothing here is public.
using System;
using System.Runtime.InteropServices;

namespace Cfit.Native
{
    /// <summary>Names the C record a struct mirrors; the layout test compares
    /// every struct so marked with the header's layout.</summary>
    [AttributeUsage(AttributeTargets.Struct)]
    internal sealed class CRecordAttribute : Attribute
    {
        public CRecordAttribute(string name) { Name = name; }
        public string Name { get; private set; }
    }

#pragma warning disable 0649 // fields written by the library
    [CRecord("cmath_matrix"), StructLayout(LayoutKind.Sequential)]
    internal struct cmath_matrix { public double m00, m01, m10, m11; }

    [CRecord("cmath_xformLinear"), StructLayout(LayoutKind.Sequential)]
    internal struct cmath_xformLinear { public Point t; public cmath_matrix m; }

    [CRecord("cmath_xformRigid"), StructLayout(LayoutKind.Sequential)]
    internal struct cmath_xformRigid { public double angle, cosine, sine; public Point t; }

    [CRecord("cmath_shapeEllipse"), StructLayout(LayoutKind.Sequential)]
    internal struct cmath_shapeEllipse
    {
        public cmath_xformLinear xform;
        public double radiusX, radiusY, angle, cosine, sine, inverseRadiusX, inverseRadiusY;
    }

    [CRecord("cmath_shapeParabola"), StructLayout(LayoutKind.Sequential)]
    internal struct cmath_shapeParabola { public cmath_xformRigid pose; public double coefficient; }

    [CRecord("cmath_circle"), StructLayout(LayoutKind.Sequential)]
    internal struct cmath_circle { public Point center; public double radius; }

    // The three typed vectors share one layout. The binding passes points
    // and weights as views over the caller's pinned arrays (data, size and
    // capacity set to the array): the fits only read a const vector, and a
    // view is never constructed or destructed.
    [CRecord("cstd_vector32"), StructLayout(LayoutKind.Sequential)]
    internal struct cstd_vector32 { public IntPtr data; public long size, capacity; }

    [CRecord("cstd_vectord"), StructLayout(LayoutKind.Sequential)]
    internal struct cstd_vectord { public IntPtr data; public long size, capacity; }

    [CRecord("cstd_vector_cmath_vect"), StructLayout(LayoutKind.Sequential)]
    internal struct cstd_vector_cmath_vect { public IntPtr data; public long size, capacity; }

    [CRecord("cmath_lineFitParams"), StructLayout(LayoutKind.Sequential)]
    internal struct cmath_lineFitParams { public int numIgnore; public double rmsLimit; public int fitMode; }

    [CRecord("cmath_lineFitResult"), StructLayout(LayoutKind.Sequential)]
    internal struct cmath_lineFitResult
    {
        public uint accepted;
        public LineShape line;
        public double rmsError;
        public cstd_vector32 ignoredIndices;
    }

    [CRecord("cmath_circleFitParams"), StructLayout(LayoutKind.Sequential)]
    internal struct cmath_circleFitParams
    {
        public int numIgnore;
        public double rmsLimit;
        public uint radiusMode;
        public double radius;
        public uint method;
        public uint refine;
    }

    [CRecord("cmath_circleFitResult"), StructLayout(LayoutKind.Sequential)]
    internal struct cmath_circleFitResult
    {
        public uint accepted;
        public cmath_circle circle;
        public double rmsError;
        public cstd_vector32 ignoredIndices;
    }

    [CRecord("cfit_roundnessParams"), StructLayout(LayoutKind.Sequential)]
    internal struct cfit_roundnessParams { public int numIgnore; }

    [CRecord("cfit_roundnessResult"), StructLayout(LayoutKind.Sequential)]
    internal struct cfit_roundnessResult
    {
        public Point center;
        public double innerRadius, outerRadius, roundness;
        public cstd_vector32 ignoredIndices;
    }

    [CRecord("cmath_ellipseFitParams"), StructLayout(LayoutKind.Sequential)]
    internal struct cmath_ellipseFitParams { public int numIgnore; public double rmsLimit; }

    [CRecord("cmath_ellipseFitResult"), StructLayout(LayoutKind.Sequential)]
    internal struct cmath_ellipseFitResult
    {
        public uint accepted;
        public cmath_shapeEllipse ellipse;
        public double rmsError;
        public cstd_vector32 ignoredIndices;
    }

    [CRecord("cmath_parabolaFitParams"), StructLayout(LayoutKind.Sequential)]
    internal struct cmath_parabolaFitParams { public int maxIterations; }

    [CRecord("cmath_parabolaFitResult"), StructLayout(LayoutKind.Sequential)]
    internal struct cmath_parabolaFitResult
    {
        public uint valid;
        public cmath_shapeParabola parabola;
        public double rmsError;
    }

    [CRecord("cmath_pointToPointFitParams"), StructLayout(LayoutKind.Sequential)]
    internal struct cmath_pointToPointFitParams { public double rmsLimit; public uint dof; }

    [CRecord("cmath_pointToPointFitResult"), StructLayout(LayoutKind.Sequential)]
    internal struct cmath_pointToPointFitResult
    {
        public uint accepted;
        public cmath_xformLinear xform;
        public double rmsError;
    }

    [CRecord("cmath_pointToLineFitParams"), StructLayout(LayoutKind.Sequential)]
    internal struct cmath_pointToLineFitParams { public double rmsLimit; public uint dof; }

    [CRecord("cmath_pointToLineFitResult"), StructLayout(LayoutKind.Sequential)]
    internal struct cmath_pointToLineFitResult
    {
        public uint accepted;
        public cmath_xformLinear xform;
        public double rmsError;
    }
#pragma warning restore 0649

    /// <summary>The exports of the library the binding calls.</summary>
    internal static unsafe class NativeMethods
    {
        // The library's file name without prefix or suffix: libcfit.so on
        // Linux (found through the loader path or Cfit.dll.config), cfit.dll
        // on Windows (beside the program or on PATH).
        internal const string Library = "cfit";
        private const CallingConvention Cdecl = CallingConvention.Cdecl;

        // Static strings: returned as pointers so that the marshaller frees nothing.
        [DllImport(Library, CallingConvention = Cdecl)] internal static extern IntPtr cfit_version();
        [DllImport(Library, CallingConvention = Cdecl)] internal static extern IntPtr cfit_resultName(int code);
        [DllImport(Library, CallingConvention = Cdecl)] internal static extern IntPtr cfit_resultMessage(int code);

        [DllImport(Library, CallingConvention = Cdecl)] internal static extern int cfit_stopToken_create(out IntPtr token);
        [DllImport(Library, CallingConvention = Cdecl)] internal static extern int cfit_stopToken_destroy(IntPtr token);
        [DllImport(Library, CallingConvention = Cdecl)] internal static extern int cfit_stopToken_install(IntPtr token);
        [DllImport(Library, CallingConvention = Cdecl)] internal static extern int cfit_stopToken_requestStop(IntPtr token);
        [DllImport(Library, CallingConvention = Cdecl)] internal static extern int cfit_stopToken_setTimeout(IntPtr token, double seconds);
        [DllImport(Library, CallingConvention = Cdecl)] internal static extern int cfit_stopToken_getProgress(IntPtr token, out double fractionDone);

        [DllImport(Library, CallingConvention = Cdecl)]
        internal static extern int cmath_shapeFLine_initCosSinDistance(out LineShape line, double cosine, double sine, double d);

        [DllImport(Library, CallingConvention = Cdecl)] internal static extern int cmath_lineFitParams_init(out cmath_lineFitParams p);
        [DllImport(Library, CallingConvention = Cdecl)] internal static extern int cmath_lineFitResult_construct(out cmath_lineFitResult r);
        [DllImport(Library, CallingConvention = Cdecl)] internal static extern int cmath_lineFitResult_destruct(ref cmath_lineFitResult r);
        [DllImport(Library, CallingConvention = Cdecl)]
        internal static extern int cmath_lineFitVector(ref cstd_vector_cmath_vect points, ref cmath_lineFitParams p, ref cmath_lineFitResult r);

        [DllImport(Library, CallingConvention = Cdecl)] internal static extern int cmath_circleFitParams_init(out cmath_circleFitParams p);
        [DllImport(Library, CallingConvention = Cdecl)] internal static extern int cmath_circleFitResult_construct(out cmath_circleFitResult r);
        [DllImport(Library, CallingConvention = Cdecl)] internal static extern int cmath_circleFitResult_destruct(ref cmath_circleFitResult r);
        [DllImport(Library, CallingConvention = Cdecl)]
        internal static extern int cmath_circleFit(Point* points, int count, ref cmath_circleFitParams p, ref cmath_circleFitResult r);
        [DllImport(Library, CallingConvention = Cdecl)]
        internal static extern int cmath_circleFitWeighted(Point* points, int count, double* weights, ref cmath_circleFitParams p,
                                                           ref cmath_circleFitResult r);

        [DllImport(Library, CallingConvention = Cdecl)] internal static extern int cfit_roundnessParams_init(out cfit_roundnessParams p);
        [DllImport(Library, CallingConvention = Cdecl)] internal static extern int cfit_roundnessResult_construct(out cfit_roundnessResult r);
        [DllImport(Library, CallingConvention = Cdecl)] internal static extern int cfit_roundnessResult_destruct(ref cfit_roundnessResult r);
        [DllImport(Library, CallingConvention = Cdecl)]
        internal static extern int cfit_minimumZoneCircle(Point* points, int count, ref cfit_roundnessParams p, ref cfit_roundnessResult r);
        [DllImport(Library, CallingConvention = Cdecl)]
        internal static extern int cfit_minimumCircumscribedCircle(Point* points, int count, ref cfit_roundnessParams p, ref cfit_roundnessResult r);
        [DllImport(Library, CallingConvention = Cdecl)]
        internal static extern int cfit_maximumInscribedCircle(Point* points, int count, ref cfit_roundnessParams p, ref cfit_roundnessResult r);

        [DllImport(Library, CallingConvention = Cdecl)] internal static extern int cmath_ellipseFitParams_init(out cmath_ellipseFitParams p);
        [DllImport(Library, CallingConvention = Cdecl)] internal static extern int cmath_ellipseFitResult_construct(out cmath_ellipseFitResult r);
        [DllImport(Library, CallingConvention = Cdecl)] internal static extern int cmath_ellipseFitResult_destruct(ref cmath_ellipseFitResult r);
        [DllImport(Library, CallingConvention = Cdecl)]
        internal static extern int cmath_ellipseFitVector(ref cstd_vector_cmath_vect points, ref cmath_ellipseFitParams p, ref cmath_ellipseFitResult r);
        [DllImport(Library, CallingConvention = Cdecl)]
        internal static extern int cmath_ellipseFit32_8(FixedPoint* points, int count, ref cmath_ellipseFitParams p, ref cmath_ellipseFitResult r);

        [DllImport(Library, CallingConvention = Cdecl)] internal static extern int cmath_parabolaFitParams_init(out cmath_parabolaFitParams p);
        [DllImport(Library, CallingConvention = Cdecl)] internal static extern int cmath_parabolaFitResult_construct(out cmath_parabolaFitResult r);
        [DllImport(Library, CallingConvention = Cdecl)] internal static extern int cmath_parabolaFitResult_destruct(ref cmath_parabolaFitResult r);
        [DllImport(Library, CallingConvention = Cdecl)]
        internal static extern int cmath_parabolaFitVector(ref cstd_vector_cmath_vect points, ref cmath_parabolaFitParams p, ref cmath_parabolaFitResult r);
        [DllImport(Library, CallingConvention = Cdecl)]
        internal static extern int cmath_parabolaFitWeightedVector(ref cstd_vector_cmath_vect points, ref cstd_vectord weights,
                                                                   ref cmath_parabolaFitParams p, ref cmath_parabolaFitResult r);

        [DllImport(Library, CallingConvention = Cdecl)] internal static extern int cmath_pointToPointFitParams_init(out cmath_pointToPointFitParams p);
        [DllImport(Library, CallingConvention = Cdecl)] internal static extern int cmath_pointToPointFitResult_construct(out cmath_pointToPointFitResult r);
        [DllImport(Library, CallingConvention = Cdecl)] internal static extern int cmath_pointToPointFitResult_destruct(ref cmath_pointToPointFitResult r);
        [DllImport(Library, CallingConvention = Cdecl)]
        internal static extern int cmath_pointToPointFitWeighted(ref cmath_pointToPointFitParams p, Point* target, Point* source, double* weights,
                                                                 int count, ref cmath_pointToPointFitResult r);

        [DllImport(Library, CallingConvention = Cdecl)] internal static extern int cmath_pointToLineFitParams_init(out cmath_pointToLineFitParams p);
        [DllImport(Library, CallingConvention = Cdecl)] internal static extern int cmath_pointToLineFitResult_construct(out cmath_pointToLineFitResult r);
        [DllImport(Library, CallingConvention = Cdecl)] internal static extern int cmath_pointToLineFitResult_destruct(ref cmath_pointToLineFitResult r);
        [DllImport(Library, CallingConvention = Cdecl)]
        internal static extern int cmath_pointToLineFitWeighted(ref cmath_pointToLineFitParams p, Point* points, LineShape* lines, double* weights,
                                                                int count, ref cmath_pointToLineFitResult r);
    }
}
