// The parabola of best fit for one fixed axis angle: rotate the centred
// points so that the axis is vertical, solve the least-squares quadratic
// y = a*x^2 + b*x + c, and place the vertex form y = a*x^2 back by a pose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "cfit.h"

namespace cfit::parabola {

// One evaluated angle: the parabola's pose in the centred frame, its
// coefficient and the (weighted) RMS of the residuals along its axis.
struct Candidate {
    cmath_xformRigid pose{0.0, 1.0, 0.0, cmath_vect{0.0, 0.0}};
    double coefficient = 0.0;
    double error = 0.0;
};

// The fit's looks at the thread's stop token: every pass over the points
// calls block() after each block of kPointsPerBlock points, and the search
// says where in its work each pass lies, so that the published fraction
// done grows pass by pass and block by block.
class PassWatch {
public:
    // A watch that looks only when a stop token is installed on the thread.
    PassWatch();

    // The pass about to run covers [start, start + span) of the fraction done.
    void beginPass(double start, double span) {
        start_ = start;
        span_ = span;
    }

    // After done of total points of the current pass: 0, or the stop code.
    int32_t block(std::size_t work, std::size_t done, std::size_t total) const;

private:
    bool active_;
    double start_ = 0.0;
    double span_ = 0.0;
};

// Points per block of a pass between two looks at the stop token: some ten
// microseconds of work.
inline constexpr std::size_t kPointsPerBlock = 8192;

// The RMS distance of the centred points from their centroid, summed in
// input order block by block; 0, or the stop code.
int32_t rmsSpread(std::span<const cmath_vect> centred, const PassWatch& watch, double& spread);

// 2^k near spread, as the evaluator scales the rotated x values; 0 when
// spread is not a positive finite number.
int spreadExponent(double spread);

// Evaluates parabolas of the centred points at any axis angle. The three
// matrices of the solve are the caller's (constructed, released by it) and
// are reused by every evaluation.
class AngleEvaluator {
public:
    struct Matrices {
        cmath_nmmatrix* normal;  // 3 x 3 moment matrix
        cmath_nmmatrix* rhs;     // 3 x 1
        cmath_nmmatrix* solution;
    };

    // scaleExponent: spreadExponent() of the centred points.
    AngleEvaluator(std::span<const cmath_vect> centred,
                   std::optional<std::span<const double>> weights, Matrices matrices,
                   PassWatch& watch, int scaleExponent);

    // The parabola whose frame's x axis has direction theta. Fails with the
    // solve's code (csys_err_singular when the rotated x values do not
    // determine a quadratic, for example when they are all equal), or with
    // the stop code of the watch. Its two passes over the points take
    // [start, start + span) of the fraction done.
    int32_t evaluate(double theta, Candidate& out, double start = 0.0, double span = 0.0) const;

private:
    struct Quadratic {
        double a;
        double b;
        double c;
    };

    int32_t solveQuadratic(const cmath_xformRigid& rotation, Quadratic& q) const;
    int32_t axialError(const cmath_xformRigid& rotation, double a, cmath_vect vertex, double& error) const;

    std::span<const cmath_vect> centred_;
    std::optional<std::span<const double>> weights_;
    Matrices matrices_;
    PassWatch& watch_;
    // The rotated x values enter the moment matrix divided by 2^scaleExponent_,
    // near the spread of the points, so that its conditioning does not depend
    // on the units of the input.
    int scaleExponent_;
};

}  // namespace cfit::parabola
