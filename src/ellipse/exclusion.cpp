// The ellipse fit with exhaustive exclusion: every set of m points is left
// out in turn, the rest fitted directly and measured, and the set with the
// smallest RMS wins.
#include <cstdint>
#include <limits>
#include <span>
#include <utility>

#include "companion/cstd/status.hpp"
#include "src/ellipse/conic.hpp"
#include "src/ellipse/ellipse_fits.hpp"
#include "src/frame/cleanup_list.hpp"

namespace cfit::ellipse {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Failures of one subset's fit that pass the subset over: its kept points
// determine no ellipse.
bool isPassedOver(int32_t rc) {
    return rc == cmath_err_degenerate || rc == cmath_err_notConverged || rc == cmath_err_notEllipse;
}

// The next subset in lexicographic order of the ascending sets, held
// largest index first; false after the last.
bool advance(std::span<int32_t> subset, int32_t n) {
    const int32_t m = static_cast<int32_t>(subset.size());
    for (int32_t k = 0; k < m; ++k) {
        const auto at = static_cast<std::size_t>(k);
        if (++subset[at] < n - k) {
            for (std::size_t p = at; p >= 1; --p) subset[p - 1] = subset[p] + 1;
            return true;
        }
    }
    return false;
}

}  // namespace

int32_t fitExcluding(const cstd_vector_cmath_vect* points, int32_t numIgnore, SearchOutputs out) {
    cstd_vector32 subsetVector;
    cstd_vector_cmath_vect swapped, kept;
    return withCleanup<3>([&](auto& cleanup) -> int32_t {
        double bestRms = kInfinity;
        cmath_shapeEllipse bestEllipse{};
        cmath_shapeEllipse scratch{};
        CFIT_FORWARD_IF_ERROR(cstd_vector32_construct(&subsetVector, numIgnore));
        cleanup.template always<cstd_vector32_destruct>(&subsetVector);
        CFIT_FORWARD_IF_ERROR(cstd_vector_cmath_vect_constructCopy(&swapped, points));
        cleanup.template always<cstd_vector_cmath_vect_destruct>(&swapped);
        CFIT_FORWARD_IF_ERROR(cstd_vector_cmath_vect_constructCopy(&kept, points));
        cleanup.template always<cstd_vector_cmath_vect_destruct>(&kept);

        int32_t n = 0;
        int32_t* subsetBegin = nullptr;
        int32_t m = 0;
        CFIT_FORWARD_IF_ERROR(cstd_vector_cmath_vect_getSize(points, &n));
        CFIT_FORWARD_IF_ERROR(cstd_vector32_getSize(&subsetVector, &m));
        CFIT_FORWARD_IF_ERROR(cstd_vector32_getBegin(&subsetVector, &subsetBegin));
        std::span<int32_t> subset(subsetBegin, static_cast<std::size_t>(m));
        for (int32_t k = 0; k < m; ++k) subset[static_cast<std::size_t>(k)] = m - 1 - k;

        const auto keptCount = static_cast<std::size_t>(n - m);
        int32_t rc = cmath_ok;
        do {
            CFIT_FORWARD_IF_ERROR(csys_attention_check());
            // Move the excluded points to the last m places: each kept
            // point among them takes the place of an excluded one.
            CFIT_FORWARD_IF_ERROR(cstd_vector_cmath_vect_assign(&swapped, points));
            cmath_vect* work = nullptr;
            CFIT_FORWARD_IF_ERROR(cstd_vector_cmath_vect_getBegin(&swapped, &work));
            for (int32_t j = 0; j < m; ++j)
                std::swap(work[n - 1 - j], work[subset[static_cast<std::size_t>(j)]]);
            CFIT_FORWARD_IF_ERROR(cstd_vector_cmath_vect_assign(&kept, &swapped));
            CFIT_FORWARD_IF_ERROR(cstd_vector_cmath_vect_resize(&kept, n - m));
            const cmath_vect* keptBegin = nullptr;
            CFIT_FORWARD_IF_ERROR(cstd_vector_cmath_vect_getBeginConst(&kept, &keptBegin));
            const std::span<const cmath_vect> keptPoints(keptBegin, keptCount);

            const int32_t fitted = fitDirect(keptPoints, &scratch);
            if (fitted < 0 && !isPassedOver(fitted)) return fitted;
            if (fitted >= 0) {
                CFIT_FORWARD_IF_ERROR(radialRms(
                    scratch, n - m, [&](int32_t i) { return keptPoints[static_cast<std::size_t>(i)]; },
                    out.rmsError));
                // A NaN error replaces the best too; ties keep the earlier set.
                if (!(*out.rmsError >= bestRms)) {
                    bestRms = *out.rmsError;
                    bestEllipse = scratch;
                    CFIT_FORWARD_IF_ERROR(cstd_vector32_assign(out.ignoredIndices, &subsetVector));
                }
            }
            int32_t size = 0;
            rc = cstd_vector32_getSize(&subsetVector, &size);
            CFIT_FORWARD_IF_ERROR(rc);
            rc = cstd_vector32_getBegin(&subsetVector, &subsetBegin);
            CFIT_FORWARD_IF_ERROR(rc);
            subset = std::span<int32_t>(subsetBegin, static_cast<std::size_t>(size));
        } while (advance(subset, n));

        CFIT_RETURN_ERROR_IF(!(bestRms < kInfinity), cmath_err_degenerate);
        *out.rmsError = bestRms;
        *out.ellipse = bestEllipse;
        return rc;
    });
}

}  // namespace cfit::ellipse
