// Levenberg-Marquardt minimisation of 1/2 |r(x)|^2 driven by residual and
// Jacobian callbacks, with the damping update of Nielsen.
#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>

#include "cfit_cmath.h"
#include "companion/cmath/nmmatrix.hpp"
#include "companion/cstd/status.hpp"

namespace {

using cfit::cmath::RowMatrix;
using cfit::cmath::view;

// Damping growth after a rejected step starts at this factor and doubles.
constexpr double kInitialGrowth = 2.0;
// The smallest factor by which an accepted step shrinks the damping.
constexpr double kMinShrink = 1.0 / 3.0;
// Marquardt's scaling uses diag(JtJ), floored at this fraction of its
// largest entry so that a parameter the residuals ignore still gets damped.
constexpr double kDiagonalFloor = 1e-12;
// Damping beyond this means no step can decrease the cost.
constexpr double kMaxDamping = 1e300;

// Lists the solver's matrices as one indexable set, so that construct and destruct treat them
// alike. index must lie in [0, kWorkingMatrixCount); a matrix added to the table needs the count
// raised with it, or it would be neither cleared nor released.
cmath_nmmatrix* workingMatrices(cmath_levmarqsolve& s, int index) {
    cmath_nmmatrix* all[] = {&s.x, &s.r, &s.J, &s.Jtr, &s.JtJ, &s.trialX, &s.trialR};
    return all[index];
}
constexpr int kWorkingMatrixCount = 7;

// Resets the settings and the system but not the matrices. The null callbacks mark a solver
// without a system: minimize returns csys_err_badArgument until setSys has supplied them.
void setDefaults(cmath_levmarqsolve& s) {
    s.gradientTolerance = CMATH_LEVMARQ_DEFAULT_GRADIENT_TOLERANCE;
    s.stepTolerance = CMATH_LEVMARQ_DEFAULT_STEP_TOLERANCE;
    s.maxIterations = CMATH_LEVMARQ_DEFAULT_MAX_ITERATIONS;
    s.dampingMode = CMATH_LEVMARQ_MARQUARDT;
    s.initialDamping = CMATH_LEVMARQ_DEFAULT_INITIAL_DAMPING;
    s.iterations = 0;
    s.numParams = 0;
    s.numEquations = 0;
    s.reserved = 0;
    s.residual = nullptr;
    s.jacobian = nullptr;
    s.context = nullptr;
}

double halfSquaredNorm(const cmath_nmmatrix& r) { return 0.5 * view(r).squaredNorm(); }

// Residuals at x into r.
int32_t evaluateResidual(cmath_levmarqsolve& s, const cmath_nmmatrix& x, cmath_nmmatrix& r) {
    // The callback gets r as a matrix it can resize, so the shape is tested after the call: the
    // norm and the swap in minimize rely on a 1 x numEquations row.
    CFIT_FORWARD_IF_ERROR(s.residual(&s, &x, &r, s.context));
    CFIT_RETURN_ERROR_IF(r.numRows != 1 || r.numCols != s.numEquations, csys_err_dimensionMismatch);
    return cmath_ok;
}

bool hasSize(const cmath_nmmatrix& m, int32_t rows, int32_t cols) {
    return m.numRows == rows && m.numCols == cols;
}

// J, Jtr and JtJ at the current x and r; all must come back finite.
int32_t evaluateJacobian(cmath_levmarqsolve& s) {
    // The callback is handed both s.x and s.r, so they must belong to the same point; minimize
    // swaps in the accepted pair before it calls this.
    CFIT_FORWARD_IF_ERROR(s.jacobian(&s, &s.x, &s.r, &s.J, &s.Jtr, &s.JtJ, s.context));
    const int32_t n = s.numParams;
    CFIT_RETURN_ERROR_IF(!hasSize(s.J, s.numEquations, n) || !hasSize(s.Jtr, 1, n) ||
                             !hasSize(s.JtJ, n, n),
                         csys_err_dimensionMismatch);
    // The step is computed from Jtr and JtJ alone, so these two are tested for infinities and NaN;
    // J is tested for its size only.
    CFIT_RETURN_ERROR_IF(!view(s.Jtr).allFinite() || !view(s.JtJ).allFinite(), csys_err_singular);
    return cmath_ok;
}

// The damping matrix D of (JtJ + mu D) dx = -Jtr.
Eigen::VectorXd dampingScale(const cmath_levmarqsolve& s) {
    // Levenberg damps all parameters equally, Marquardt by their diagonal entries of JtJ. A
    // diagonal of (4, 0) has the floor 4e-12 and gives D = (4, 4e-12); for an all-zero diagonal
    // the smallest normal double keeps D positive.
    const auto n = static_cast<Eigen::Index>(s.numParams);
    if (s.dampingMode == CMATH_LEVMARQ_LEVENBERG) return Eigen::VectorXd::Ones(n);
    Eigen::VectorXd d = view(s.JtJ).diagonal().cwiseAbs();
    const double floor = std::max(d.maxCoeff() * kDiagonalFloor, std::numeric_limits<double>::min());
    return d.cwiseMax(floor);
}

// dx = -(JtJ + mu D)^-1 Jtr; false when the damped system cannot be solved.
bool dampedStep(const cmath_levmarqsolve& s, const Eigen::VectorXd& d, double mu,
                Eigen::VectorXd& dx) {
    // A is a copy: JtJ stays undamped, so a rejected step can be retried with a larger mu without
    // a new Jacobian.
    Eigen::MatrixXd A = view(s.JtJ);
    A.diagonal() += mu * d;
    const Eigen::LDLT<Eigen::MatrixXd> ldlt(A);
    if (ldlt.info() != Eigen::Success) return false;
    const Eigen::VectorXd g = view(s.Jtr).transpose();
    dx = ldlt.solve(-g);
    // An indefinite A could yield a finite dx that leads uphill, so the sign of the factorisation
    // is tested as well as the numbers.
    return dx.allFinite() && ldlt.isPositive();
}

// Each pass tries one step: an accepted one moves x and renews the Jacobian, a rejected one only
// raises mu. Returns a CMATH_LEVMARQ_ outcome or an error; on an error residualNorm is not
// written.
int32_t minimize(cmath_levmarqsolve& s, double* residualNorm) {
    CFIT_RETURN_ERROR_IF(s.residual == nullptr || s.jacobian == nullptr, csys_err_badArgument);
    CFIT_RETURN_ERROR_IF(!(s.gradientTolerance >= 0.0) || !(s.stepTolerance >= 0.0) ||
                             s.maxIterations < 0 || !(s.initialDamping > 0.0),
                         csys_err_badArgument);
    s.iterations = 0;
    CFIT_FORWARD_IF_ERROR(evaluateResidual(s, s.x, s.r));
    CFIT_RETURN_ERROR_IF(!view(s.r).allFinite(), csys_err_singular);
    CFIT_FORWARD_IF_ERROR(evaluateJacobian(s));
    double cost = halfSquaredNorm(s.r);
    Eigen::VectorXd d = dampingScale(s);
    // Scales the first damping with the problem: initialDamping 1e-3 and a largest diagonal entry
    // of 50 give mu = 0.05. From mu = 0 no multiplication by growth could ever raise the damping,
    // hence the fallback.
    double mu = s.initialDamping * view(s.JtJ).diagonal().cwiseAbs().maxCoeff();
    if (!(mu > 0.0)) mu = s.initialDamping;
    double growth = kInitialGrowth;
    int32_t outcome = CMATH_LEVMARQ_ITERATION_LIMIT;
    Eigen::VectorXd dx;
    while (s.iterations < s.maxIterations) {
        if (view(s.Jtr).cwiseAbs().maxCoeff() <= s.gradientTolerance) {
            outcome = CMATH_LEVMARQ_CONVERGED;
            break;
        }
        // Failed factorisations and rejected steps count too, so maxIterations bounds the loop
        // whatever the callbacks return.
        ++s.iterations;
        if (!dampedStep(s, d, mu, dx)) {
            mu *= growth;
            growth *= 2.0;
            CFIT_RETURN_ERROR_IF(!(mu < kMaxDamping), csys_err_singular);
            continue;
        }
        const double xNorm = view(s.x).norm();
        // The bound is relative to x: a tolerance of 1e-6 at |x| = 100 stops at steps of about
        // 1e-4. The tolerance added to xNorm lets the test still work at x = 0. The last dx is not
        // applied.
        if (dx.norm() <= s.stepTolerance * (xNorm + s.stepTolerance)) {
            outcome = CMATH_LEVMARQ_CONVERGED;
            break;
        }
        view(s.trialX) = view(s.x) + dx.transpose();
        CFIT_FORWARD_IF_ERROR(evaluateResidual(s, s.trialX, s.trialR));
        // A non-finite trial residual counts as infinite cost, so the step is rejected and retried
        // shorter instead of ending the run.
        const double trialCost =
            view(s.trialR).allFinite() ? halfSquaredNorm(s.trialR) : std::numeric_limits<double>::infinity();
        // Gain ratio: actual decrease over the decrease the linear model predicts.
        const Eigen::VectorXd g = view(s.Jtr).transpose();
        // The model's decrease is -dx.g - 1/2 dx.JtJ dx; putting in JtJ dx = -g - mu D dx leaves
        // 1/2 dx.(mu D dx - g), which needs no product with JtJ.
        const double predicted = 0.5 * dx.dot(mu * d.cwiseProduct(dx) - g);
        const double rho = predicted > 0.0 ? (cost - trialCost) / predicted : -1.0;
        if (rho > 0.0) {
            // Swapping the structs exchanges their storage without copying elements; the old point
            // becomes scratch space for the next trial.
            std::swap(s.x, s.trialX);
            std::swap(s.r, s.trialR);
            cost = trialCost;
            CFIT_FORWARD_IF_ERROR(evaluateJacobian(s));
            d = dampingScale(s);
            const double t = 2.0 * rho - 1.0;
            // A perfect prediction, rho = 1, cuts mu to a third; rho = 0.5 leaves it unchanged;
            // rho = 0.1 gives t = -0.8 and raises it by 1.512, although the step was accepted.
            mu *= std::max(kMinShrink, 1.0 - t * t * t);
            growth = kInitialGrowth;
        } else {
            // Consecutive rejections multiply mu by 2, 4, 8, so three of them raise it 64-fold.
            // JtJ, Jtr and D still belong to the unchanged x.
            mu *= growth;
            growth *= 2.0;
            CFIT_RETURN_ERROR_IF(!(mu < kMaxDamping), csys_err_singular);
        }
    }
    if (residualNorm != nullptr) *residualNorm = std::sqrt(2.0 * cost);
    return outcome;
}

}  // namespace

extern "C" {

// Overwrites the matrix fields without releasing anything, so it is meant for raw storage; on a
// solver that owns matrices their blocks would be lost.
int32_t cmath_levmarqsolve_construct(cmath_levmarqsolve* solver) {
    CFIT_RETURN_ERROR_IF(solver == nullptr, csys_err_nullPointer);
    for (int k = 0; k < kWorkingMatrixCount; ++k) cfit::cmath::clear(*workingMatrices(*solver, k));
    setDefaults(*solver);
    return cmath_ok;
}

int32_t cmath_levmarqsolve_destruct(cmath_levmarqsolve* solver) {
    CFIT_RETURN_ERROR_IF(solver == nullptr, csys_err_nullPointer);
    for (int k = 0; k < kWorkingMatrixCount; ++k)
        CFIT_FORWARD_IF_ERROR(cmath_nmmatrix_destruct(workingMatrices(*solver, k)));
    solver->numParams = 0;
    solver->numEquations = 0;
    solver->residual = nullptr;
    solver->jacobian = nullptr;
    return cmath_ok;
}

int32_t cmath_levmarqsolve_setSys(cmath_levmarqsolve* solver, cmath_levmarqsolve_residualFn residual,
                                  cmath_levmarqsolve_jacobianFn jacobian, int32_t numParams,
                                  int32_t numEquations, const cmath_nmmatrix* start,
                                  int32_t dampingMode, void* context) {
    CFIT_RETURN_ERROR_IF(solver == nullptr || residual == nullptr || jacobian == nullptr ||
                             start == nullptr,
                         csys_err_nullPointer);
    CFIT_RETURN_ERROR_IF(numParams < 1 || numEquations < numParams, csys_err_badArgument);
    CFIT_RETURN_ERROR_IF(dampingMode != CMATH_LEVMARQ_LEVENBERG && dampingMode != CMATH_LEVMARQ_MARQUARDT,
                         csys_err_badArgument);
    CFIT_RETURN_ERROR_IF(start->numRows != 1 || start->numCols != numParams,
                         csys_err_dimensionMismatch);
    const int32_t n = numParams;
    const int32_t m = numEquations;
    const struct { cmath_nmmatrix* matrix; int32_t rows, cols; } sizes[] = {
        {&solver->x, 1, n},       {&solver->r, 1, m},      {&solver->J, m, n},
        {&solver->Jtr, 1, n},     {&solver->JtJ, n, n},    {&solver->trialX, 1, n},
        {&solver->trialR, 1, m}};
    for (const auto& s : sizes) {
        if (const int32_t rc = cfit::cmath::resize(*s.matrix, s.rows, s.cols); rc < 0) {
            // Some matrices may already have the new sizes: drop the old
            // system so that minimize cannot run it on them.
            solver->residual = nullptr;
            solver->jacobian = nullptr;
            solver->numParams = 0;
            solver->numEquations = 0;
            return rc;
        }
    }
    // A start that is the solver's own x (a restart from the last solution)
    // is already in place.
    if (start != &solver->x) std::copy_n(start->data, n, solver->x.data);
    solver->residual = residual;
    solver->jacobian = jacobian;
    solver->numParams = n;
    solver->numEquations = m;
    solver->dampingMode = dampingMode;
    solver->context = context;
    solver->iterations = 0;
    return cmath_ok;
}

// residualNorm may be null. Eigen's temporaries can throw when memory runs out, so the work runs
// inside guarded rather than directly in this C function.
int32_t cmath_levmarqsolve_minimize(cmath_levmarqsolve* solver, double* residualNorm) {
    CFIT_RETURN_ERROR_IF(solver == nullptr, csys_err_nullPointer);
    return cfit::guarded([&] { return minimize(*solver, residualNorm); });
}

}  // extern "C"
