// The ellipse fits behind the entry points: the direct least-squares fit,
// the RMS by radial distance, the exclusion search and the fixed-point fit.
// Each writes only the result fields it is handed.
#pragma once

#include <cstdint>
#include <span>

#include "cfit.h"
#include "src/ellipse/conic.hpp"

namespace cfit::ellipse {

// Moment sums of centred points: the count and the 14 sums of the monomials
// of degree 1 to 4 that fill the scatter blocks of the conic fit.
struct MomentSums {
    int32_t count = 0;
    double Sx4 = 0, Sx3 = 0, Sx2 = 0, Sx = 0;
    double Sy4 = 0, Sy3 = 0, Sy2 = 0, Sy = 0;
    double Sx2y2 = 0, Sx2y = 0, Sxy2 = 0, Sxy = 0;
    double Sx3y = 0, Sxy3 = 0;

    void clear() { *this = MomentSums{}; }

    void add(cmath_vect p) {
        const double x = p.x, y = p.y;
        const double x2 = x * x, y2 = y * y;
        ++count;
        Sx4 += x2 * x2;
        Sx3 += x2 * x;
        Sx2 += x2;
        Sx += x;
        Sy4 += y2 * y2;
        Sy3 += y2 * y;
        Sy2 += y2;
        Sy += y;
        Sx2y2 += y2 * x2;
        Sx2y += x2 * y;
        Sxy2 += y2 * x;
        Sxy += y * x;
        Sx3y += x2 * x * y;
        Sxy3 += y2 * x * y;
    }
};

// The conic of least algebraic distance to the summed points among those
// that are ellipses (4ac - b^2 >= 0), scaled so that a^2 + b^2/2 + c^2 = 4.
// cmath_err_degenerate when the sums determine no such conic.
int32_t solveDirectConic(const MomentSums& sums, Conic& conic);

// The direct fit of all points: centred on their centroid, summed, solved
// and moved back. points.size() >= 1.
int32_t fitDirect(std::span<const cmath_vect> points, cmath_shapeEllipse* ellipse);

// Where the exclusion search writes: fields of the caller's result record.
struct SearchOutputs {
    double* rmsError;
    cmath_shapeEllipse* ellipse;
    cstd_vector32* ignoredIndices;
};

// Tries every set of numIgnore excluded points (1 <= numIgnore, at least
// numIgnore + 5 points) and keeps the set whose kept points fit with the
// smallest RMS; ties keep the earlier set in lexicographic order.
int32_t fitExcluding(const cstd_vector_cmath_vect* points, int32_t numIgnore, SearchOutputs out);

// The fixed-point fit of count points of 8 fraction bits into ellipse:
// cmath_err_degenerate when the points determine no ellipse,
// csys_err_overflow when an integer step would leave its range.
int32_t fitFixedPoint(std::span<const cmath_vect32_8> points, cmath_shapeEllipse* ellipse);

}  // namespace cfit::ellipse
