// Minimum circumscribed circle: randomised incremental construction with a
// fixed seed (expected O(n)), and exclusion by branching over the circle's
// support points (O(3^numIgnore n) expected).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "companion/cstd/status.hpp"
#include "src/frame/vector.hpp"
#include "src/roundness/roundness.hpp"
#include "src/frame/geometry.hpp"
#include "src/frame/stop_check.hpp"

namespace cfit::roundness {
namespace {

constexpr uint64_t kShuffleSeed = 0x5EEDC1C1Eu;
// Containment slack relative to the radius: rounding of the circle through
// two or three points must not make a support point look outside.
constexpr double kContainSlack = 1e-14;

struct Disc {
    cmath_vect c{0.0, 0.0};
    double r = -1.0;  // empty
    int32_t support[3] = {-1, -1, -1};
};

Disc discOf2(const cfit::Vector<cmath_vect>& q, int32_t i, int32_t j) {
    Disc d;
    d.c = {(q[i].x + q[j].x) * 0.5, (q[i].y + q[j].y) * 0.5};
    d.r = std::max(distance(d.c, q[i]), distance(d.c, q[j]));
    d.support[0] = i;
    d.support[1] = j;
    return d;
}

// The circle through three points, or the diameter circle of their
// farthest pair when they are collinear up to rounding.
Disc discOf3(const cfit::Vector<cmath_vect>& q, int32_t i, int32_t j, int32_t k) {
    Disc d;
    // The roundness criteria keep the determinant test, not the circle fit's sine test:
    // their circles (cfit.h, roundness) are pinned to the bit by tests/roundness.
    if (circumcentreByDeterminant(q[i], q[j], q[k], d.c)) {
        d.r = std::max({distance(d.c, q[i]), distance(d.c, q[j]), distance(d.c, q[k])});
        d.support[0] = i, d.support[1] = j, d.support[2] = k;
        return d;
    }
    Disc best = discOf2(q, i, j);
    for (const Disc& other : {discOf2(q, i, k), discOf2(q, j, k)})
        if (other.r > best.r) best = other;
    return best;
}

bool contains(const Disc& d, const cmath_vect& p, double slack) {
    return distance(d.c, p) <= d.r * (1.0 + kContainSlack) + slack;
}

// splitmix64: a small generator whose sequence is the same everywhere.
uint64_t nextRandom(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

// Reproducible on every platform: our own Fisher-Yates with a fixed seed
// (std::shuffle's steps are not specified).
void shuffle(cfit::Vector<int32_t>& order) {
    uint64_t state = kShuffleSeed;
    for (std::size_t i = order.size(); i > 1; --i) {
        const std::size_t j = static_cast<std::size_t>(nextRandom(state) % i);
        std::swap(order[i - 1], order[j]);
    }
}

// Checks the caller's stop token once per pass of the two outer loops, with
// the work of the pass; rc takes its code and the construction ends.
// fractionDone maps the share of the points passed to the search's figure.
template <class FractionDone>
Disc welzl(const cfit::Vector<cmath_vect>& q, const cfit::Vector<int32_t>& order, double slack,
           FractionDone&& fractionDone, int32_t& rc) {
    Disc d;
    rc = cmath_ok;
    if (order.empty()) return d;
    d.c = q[order[0]];
    d.r = 0.0;
    d.support[0] = order[0];
    for (std::size_t a = 1; a < order.size(); ++a) {
        const int32_t i = order[a];
        const double share = static_cast<double>(a) / static_cast<double>(order.size());
        rc = frame::stopCheck(1, [&] { return fractionDone(share); });
        if (rc < 0) return d;
        if (contains(d, q[i], slack)) continue;
        d = Disc{};
        d.c = q[i], d.r = 0.0, d.support[0] = i;
        for (std::size_t b = 0; b < a; ++b) {
            const int32_t j = order[b];
            if (contains(d, q[j], slack)) continue;
            d = discOf2(q, i, j);
            for (std::size_t c = 0; c < b; ++c) {
                const int32_t k = order[c];
                if (!contains(d, q[k], slack)) d = discOf3(q, i, j, k);
            }
            rc = frame::stopCheck(b + 1, [&] { return fractionDone(share); });
            if (rc < 0) return d;
        }
    }
    return d;
}

class Circumscribed {
public:
    Circumscribed(const NormalizedPoints& local, int32_t numIgnore, const SearchControl& control)
        : local_(local),
          numIgnore_(numIgnore),
          control_(control),
          leaves_(std::pow(3.0, numIgnore)),
          slack_(local.span * 1e-15),
          excluded_(local.q.size(), 0),
          orders_(static_cast<std::size_t>(numIgnore) + 1) {
        for (auto& order : orders_) order.reserve(local.q.size());
    }

    // On a stop of the caller's token the best circle of the branches done
    // is written.
    int32_t run(RoundnessOutputs& out) {
        const int32_t rc = branch(0);
        if (rc < 0 && !(stoppedByToken_ && best_.r > 0.0)) return rc;
        // With exclusion, kept points that look coincident here may be told
        // apart in their own frame, where the caller solves them again.
        if (best_.r < 0.0 || (best_.r == 0.0 && numIgnore_ == 0)) return cmath_err_degenerate;
        writeBest(out);
        if (rc == cmath_ok) frame::reportProgress(control_.fraction(1.0));
        return rc;
    }

private:
    void writeBest(RoundnessOutputs& out) const {
        out.found = true;
        out.center = best_.c;
        out.outerRadius = best_.r;
        out.ignored = bestIgnored_;
        std::sort(out.ignored.begin(), out.ignored.end());
        double inner = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < local_.q.size(); ++i)
            if (!isIgnored(out.ignored, static_cast<int32_t>(i)))
                inner = std::min(inner, distance(best_.c, local_.q[i]));
        out.innerRadius = inner;
    }

    static bool isIgnored(const cfit::Vector<int32_t>& sorted, int32_t i) {
        return std::binary_search(sorted.begin(), sorted.end(), i);
    }

    // The circle of the points not yet excluded; then, while exclusions are
    // left, each of its support points excluded in turn. Some optimal
    // exclusion drops a support point: a kept set holding all of them has
    // the radius of the circle already found.
    int32_t branch(int32_t depth) {
        if (control_.pollAttention) CFIT_FORWARD_IF_ERROR(csys_attention_check());
        cfit::Vector<int32_t>& order = orders_[static_cast<std::size_t>(depth)];
        order.clear();
        for (std::size_t i = 0; i < local_.q.size(); ++i)
            if (excluded_[i] == 0) order.push_back(static_cast<int32_t>(i));
        shuffle(order);
        // Progress: the share of the 3^numIgnore leaves done, a leaf's own
        // construction counted by the share of its points passed.
        const double leafShare = depth == numIgnore_ ? 1.0 : 0.0;
        auto fractionDone = [&](double inBranch) {
            return control_.fraction(std::min(1.0, (leavesDone_ + leafShare * inBranch) / leaves_));
        };
        int32_t rc = cmath_ok;
        const Disc d = welzl(local_.q, order, slack_, fractionDone, rc);
        if (rc < 0) {
            stoppedByToken_ = true;
            return rc;
        }
        if (depth == numIgnore_) {
            leavesDone_ += 1.0;
            if (best_.r < 0.0 || d.r < best_.r) {
                best_ = d;
                bestIgnored_ = path_;
            }
            return cmath_ok;
        }
        const double leavesBefore = leavesDone_;
        for (const int32_t s : d.support) {
            if (s < 0) continue;
            excluded_[static_cast<std::size_t>(s)] = 1;
            path_.push_back(s);
            rc = branch(depth + 1);
            path_.pop_back();
            excluded_[static_cast<std::size_t>(s)] = 0;
            CFIT_FORWARD_IF_ERROR(rc);
        }
        // A branch with fewer than three support points has fewer leaves.
        leavesDone_ = leavesBefore + std::pow(3.0, numIgnore_ - depth);
        return cmath_ok;
    }

    const NormalizedPoints& local_;
    int32_t numIgnore_;
    SearchControl control_;
    double leaves_;
    double leavesDone_ = 0.0;
    bool stoppedByToken_ = false;
    double slack_;
    cfit::Vector<uint8_t> excluded_;
    cfit::Vector<cfit::Vector<int32_t>> orders_;  // one per depth, reserved once
    cfit::Vector<int32_t> path_;
    Disc best_;
    cfit::Vector<int32_t> bestIgnored_;
};

}  // namespace

int32_t minimumCircumscribed(const NormalizedPoints& local, int32_t numIgnore, const SearchControl& control,
                             RoundnessOutputs& out) {
    Circumscribed search(local, numIgnore, control);
    return search.run(out);
}

}  // namespace cfit::roundness
