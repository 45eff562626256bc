// Fuzz target of point-set registration: every point-to-point and
// point-to-line entry point, the accumulator functions and the record
// functions, on decoded parameters, point pairs, lines and weights (NULL
// weights included), with counts that are sometimes a lie the contract
// answers (negative, 0). What is checked is that each call answers with a
// code, stays in bounds, sets accepted only on success, and never reports a
// success with a transform or an RMS that is not finite, whatever the pairs
// and weights.
#include <cmath>
#include <cstdint>
#include <vector>

#include "cfit.h"
#include "fuzz_input.hpp"

namespace {

using cfit_fuzz::FuzzInput;
using cfit_fuzz::require;

// Builds matching lists of points, lines and weights from the input, then runs the point-to-point
// fits and the point-to-line fits on them. Both halves share the same pairs and the same count
// argument, while each decodes its own parameters. One result record is reused through a half, so
// its accepted flag is saved before each fit and handed to the shared check, which compares it
// after a failure. The second half also feeds raw numbers to the accumulator behind the line fit
// and checks the solve and RMS steps separately.
constexpr int32_t kMostPairs = 24;

// Entries with the same index belong together, and all four lists have the same length. finite
// covers the points and lines but not the weights.
struct Pairs {
    std::vector<cmath_vect> target, source;
    std::vector<cmath_shapeFLine> lines;
    std::vector<double> weights;
    bool finite = true;
};

cmath_shapeFLine lineFrom(FuzzInput& in) {
    cmath_shapeFLine line;
    cmath_shapeFLine_init(&line);
    const double angle = in.number();
    const double distance = in.number();
    // An infinite or NaN angle has a NaN cosine and sine; if the call refuses the values, the line
    // goes back to its initial state.
    if (cmath_shapeFLine_initCosSinDistance(&line, std::cos(angle), std::sin(angle), distance) < 0)
        cmath_shapeFLine_init(&line);
    return line;
}

Pairs pairsFrom(FuzzInput& in) {
    Pairs p;
    p.target = in.points(kMostPairs);
    const std::size_t n = p.target.size();
    // The source is mostly a small change of the target, so that fits succeed.
    const double angle = in.number(), scale = 1.0 + in.byte() % 3;
    // Unless the byte is a multiple of 5, the source is the target turned by angle and scaled by
    // 1, 2 or 3: with angle 0 and scale 2, (3, 4) becomes (6, 8). Otherwise it is an unrelated
    // point.
    for (std::size_t i = 0; i < n; ++i) {
        const cmath_vect a = p.target[i];
        if (in.byte() % 5 == 0)
            p.source.push_back(in.point());
        else
            p.source.push_back({scale * (std::cos(angle) * a.x - std::sin(angle) * a.y),
                                scale * (std::sin(angle) * a.x + std::cos(angle) * a.y)});
        p.lines.push_back(lineFrom(in));
        p.weights.push_back(in.byte() % 4 == 0 ? in.number() : 1.0);
    }
    // The source is tested as well as the target, because a non-finite angle or an overflow in the
    // scaling can spoil it while the target is finite.
    p.finite = cfit_fuzz::allFinite(p.target) && cfit_fuzz::allFinite(p.source);
    for (const auto& line : p.lines) p.finite = p.finite && std::isfinite(line.distance) && std::isfinite(line.angle);
    return p;
}

bool positiveFinite(const std::vector<double>& weights) {
    // Written as !(w > 0.0) so that NaN is turned down together with zero and negative weights. An
    // empty list passes.
    for (double w : weights)
        if (!(w > 0.0) || !std::isfinite(w)) return false;
    return true;
}

bool finiteXform(const cmath_xformLinear& x) {
    return cfit_fuzz::finite(x.t) && std::isfinite(x.m.m00) && std::isfinite(x.m.m01) && std::isfinite(x.m.m10) &&
           std::isfinite(x.m.m11);
}

// Shared by both fits: their results have the same layout. A success has
// a finite transform and a finite, non-negative RMS, whatever the input.
template <class Result>
void checkFit(int32_t code, uint32_t acceptedBefore, const Result& r, double rmsLimit, bool finiteInput) {
    if (code < 0) {
        // A failed fit must leave accepted as it was, so callers have to read the flag right
        // before the call.
        require(r.accepted == acceptedBefore);
        return;
    }
    // An error equal to the limit is not accepted: 0.5 against 0.5 gives 0. A NaN limit makes the
    // comparison false, so every success is then accepted.
    require(r.accepted == (r.rmsError >= rmsLimit ? 0u : 1u));
    require(finiteXform(r.xform));
    require(std::isfinite(r.rmsError) && r.rmsError >= 0.0);
    (void)finiteInput;
}

void fuzzPointToPoint(FuzzInput& in, const Pairs& p, int32_t count) {
    cmath_pointToPointFitParams params;
    cmath_pointToPointFitParams_init(&params);
    params.dof = static_cast<uint32_t>(in.integer(2, 7));
    if (in.byte() % 4 == 0) params.rmsLimit = in.number();
    // Parameters that fail validation are still passed to the fits, which have to answer them with
    // a code or a sound result.
    const bool valid = cmath_pointToPointFitParams_validate(&params) == 0;
    const bool trueCount = count == static_cast<int32_t>(p.target.size());
    const bool finite = p.finite && trueCount;
    const double* weights = in.byte() % 2 ? p.weights.data() : nullptr;

    cmath_pointToPointFitResult r;
    cmath_pointToPointFitResult_construct(&r);
    uint32_t before = r.accepted;
    int32_t code = cmath_pointToPointFit(&params, p.target.data(), p.source.data(), count, &r);
    // With valid parameters a negative count must give the bad-argument code. If the parameters
    // are invalid too, any error will do, so the order of the two checks stays open.
    if (count < 0) require(code == csys_err_badArgument || (!valid && code < 0));
    checkFit(code, before, r, params.rmsLimit, finite);
    // The first fit may have left accepted at 1, which lets the next check notice a failure that
    // resets it.
    before = r.accepted;
    code = cmath_pointToPointFitWeighted(&params, p.target.data(), p.source.data(), weights, count, &r);
    checkFit(code, before, r, params.rmsLimit, finite && (weights == nullptr || positiveFinite(p.weights)));

    cfit_fuzz::PointVector target(p.target), source(p.source);
    std::vector<double> someWeights = p.weights;
    if (in.byte() % 6 == 0) someWeights.push_back(1.0);  // a size mismatch
    cfit_fuzz::DoubleVector weightVector(someWeights);
    before = r.accepted;
    code = cmath_pointToPointFitVector(&params, &target.v, &source.v, &r);
    // The vector calls take their length from the vectors, so the possibly false count plays no
    // part and p.finite is enough.
    checkFit(code, before, r, params.rmsLimit, p.finite);
    before = r.accepted;
    code = cmath_pointToPointFitWeightedVector(&params, &target.v, &source.v, &weightVector.v, &r);
    // The mismatch code is required even when the parameters are invalid as well, so the size
    // check has to win over theirs.
    if (someWeights.size() != p.target.size()) require(code == cmath_err_sizeMismatch);
    checkFit(code, before, r, params.rmsLimit, p.finite && positiveFinite(someWeights));

    cmath_pointToPointFitResult copy;
    if (cmath_pointToPointFitResult_constructCopy(&copy, &r) >= 0) {
        cmath_pointToPointFitResult_assign(&copy, &r);
        cmath_pointToPointFitResult_assign(&copy, &copy);
        cmath_pointToPointFitResult_destruct(&copy);
    }
    require(cmath_pointToPointFit(nullptr, p.target.data(), p.source.data(), count, &r) < 0);
    require(cmath_pointToPointFit(&params, p.target.data(), p.source.data(), count, nullptr) < 0);
    require(cmath_pointToPointFitVector(&params, nullptr, &source.v, &r) < 0);
    cmath_pointToPointFitResult_destruct(&r);
}

void fuzzPointToLine(FuzzInput& in, const Pairs& p, int32_t count) {
    cmath_pointToLineFitParams params;
    cmath_pointToLineFitParams_init(&params);
    // Only one byte value in eight replaces the initial dof, so the other runs exercise the fit
    // with the value init sets.
    if (in.byte() % 8 == 0) params.dof = static_cast<uint32_t>(in.integer(2, 7));
    if (in.byte() % 4 == 0) params.rmsLimit = in.number();
    const bool finite = p.finite && count == static_cast<int32_t>(p.target.size());
    const double* weights = in.byte() % 2 ? p.weights.data() : nullptr;

    cmath_pointToLineFitResult r;
    cmath_pointToLineFitResult_construct(&r);
    uint32_t before = r.accepted;
    // The target points are fitted to the lines here; the source points are not used.
    int32_t code = cmath_pointToLineFit(&params, p.target.data(), p.lines.data(), count, &r);
    checkFit(code, before, r, params.rmsLimit, finite);
    before = r.accepted;
    code = cmath_pointToLineFitWeighted(&params, p.target.data(), p.lines.data(), weights, count, &r);
    checkFit(code, before, r, params.rmsLimit, finite && (weights == nullptr || positiveFinite(p.weights)));

    cfit_fuzz::PointVector points(p.target);
    cfit_fuzz::LineVector lines(p.lines);
    cfit_fuzz::DoubleVector weightVector(p.weights);
    before = r.accepted;
    code = cmath_pointToLineFitVector(&params, &points.v, &lines.v, &r);
    checkFit(code, before, r, params.rmsLimit, p.finite);
    before = r.accepted;
    code = cmath_pointToLineFitWeightedVector(&params, &points.v, &lines.v, &weightVector.v, &r);
    checkFit(code, before, r, params.rmsLimit, p.finite && positiveFinite(p.weights));
    require(cmath_pointToLineFitVector(&params, &points.v, nullptr, &r) < 0);

    // The accumulator on raw values: solve and RMS answer with a code, and a
    // success is finite (the RMS never negative).
    cfit_pointLineVals vals;
    require(cfit_pointLineVals_init_(&vals) == 0);
    // With 0 additions the solve and RMS calls below work on a freshly initialised accumulator.
    const int32_t adds = in.integer(0, 12);
    for (int32_t i = 0; i < adds; ++i) {
        // Each number gets its own declarator, which fixes the reading order. As call arguments
        // they could be evaluated in any order, and the same bytes might decode differently
        // between compilers.
        const double a = in.number(), b = in.number(), c = in.number();
        const double px = in.number(), py = in.number(), w = in.number();
        require(cmath_pointToLineFitUpdateValsWeighted_(a, b, c, px, py, w, &vals) == 0);
    }
    cmath_xformLinear xform;
    // Gives the RMS call an initialised transform even when the solve fails without writing one.
    cmath_xformLinear_initIdentity(&xform);
    if (cmath_pointToLineFit6Dof_(&vals, &xform) >= 0) require(finiteXform(xform));
    // No RMS is negative, so finding -1.0 again after a failure shows that the output was not
    // written.
    double rms = -1.0;
    if (cmath_pointToLineFitRmsError_(&vals, &xform, &rms) >= 0)
        require(std::isfinite(rms) && rms >= 0.0);
    else
        require(rms == -1.0);
    require(cmath_pointToLineFit6Dof_(nullptr, &xform) < 0 && cmath_pointToLineFit6Dof_(&vals, nullptr) < 0);
    require(cmath_pointToLineFitRmsError_(&vals, &xform, nullptr) < 0);

    cmath_pointToLineFitResult copy;
    if (cmath_pointToLineFitResult_constructCopy(&copy, &r) >= 0) {
        cmath_pointToLineFitResult_assign(&copy, &r);
        cmath_pointToLineFitResult_destruct(&copy);
    }
    require(cmath_pointToLineFit(&params, p.target.data(), p.lines.data(), count, nullptr) < 0);
    cmath_pointToLineFitResult_destruct(&r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const Pairs pairs = pairsFrom(in);
    // The count is the true one, 0 or negative, but never larger than the lists, so the array
    // calls are not told to read past their ends.
    const int32_t count = in.count(pairs.target.size());
    // Both calls draw from the same input, so swapping them would change what a stored input
    // decodes to.
    fuzzPointToPoint(in, pairs, count);
    fuzzPointToLine(in, pairs, count);
    return 0;
}
