// Stop tokens across threads: each fitting thread watches its own token,
// a request on one stops that thread's search only, and the request made
// from another thread is seen (built with ThreadSanitizer, also the race
// check of the token's flag and progress figure).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "cfit.h"

namespace {

constexpr int kThreads = 4;

// 64 points of an ellipse with five excluded: millions of sets, so the
// search is still running when it is asked to stop.
std::vector<cmath_vect> ellipsePoints() {
    std::vector<cmath_vect> pts;
    for (int i = 0; i < 64; ++i) {
        const double t = 2.0 * 3.141592653589793 * i / 64;
        pts.push_back({3.0 + 12.0 * std::cos(t) + 0.001 * (i % 7), -2.0 + 5.0 * std::sin(t)});
    }
    return pts;
}

int32_t fitWithToken(cfit_stopToken* token, const std::vector<cmath_vect>& pts, int32_t numIgnore) {
    cfit_stopToken_install(token);
    cmath_ellipseFitParams params;
    cmath_ellipseFitParams_init(&params);
    params.numIgnore = numIgnore;
    cmath_ellipseFitResult result;
    cmath_ellipseFitResult_construct(&result);
    const int32_t code = cmath_ellipseFit(pts.data(), static_cast<int32_t>(pts.size()), &params, &result);
    cmath_ellipseFitResult_destruct(&result);
    cfit_stopToken_install(nullptr);
    return code;
}

TEST(StopTokenThreads, EachThreadStopsOnItsOwnTokenOnly) {
    const auto pts = ellipsePoints();
    std::vector<cfit_stopToken*> tokens(kThreads, nullptr);
    for (auto& token : tokens) ASSERT_EQ(cfit_stopToken_create(&token), 0);
    std::vector<int32_t> codes(kThreads, 0);
    std::atomic<int> started{0};
    std::vector<std::thread> workers;
    // Thread 0 fits a small problem that ends by itself; the others run
    // long searches until their own token is asked to stop.
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            ++started;
            codes[static_cast<std::size_t>(t)] =
                fitWithToken(tokens[static_cast<std::size_t>(t)], pts, t == 0 ? 1 : 5);
        });
    }
    while (started < kThreads) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int t = 1; t < kThreads; ++t) {
        double progress = -1;
        EXPECT_EQ(cfit_stopToken_getProgress(tokens[static_cast<std::size_t>(t)], &progress), 0);
        EXPECT_GE(progress, 0.0);
        EXPECT_LE(progress, 1.0);
        EXPECT_EQ(cfit_stopToken_requestStop(tokens[static_cast<std::size_t>(t)]), 0);
    }
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(codes[0], 0) << "a request on other tokens must not stop this thread";
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(codes[static_cast<std::size_t>(t)], csys_err_stopped) << t;
    for (auto* token : tokens) cfit_stopToken_destroy(token);
}

TEST(StopTokenThreads, UninstalledTokenStopsNothing) {
    cfit_stopToken* token = nullptr;
    ASSERT_EQ(cfit_stopToken_create(&token), 0);
    cfit_stopToken_requestStop(token);
    // Installed on another thread, then removed there: this thread's fit
    // sees no token.
    std::thread([token] {
        cfit_stopToken_install(token);
        cfit_stopToken_install(nullptr);
    }).join();
    const auto pts = ellipsePoints();
    EXPECT_EQ(fitWithToken(nullptr, pts, 1), 0);
    cfit_stopToken_destroy(token);
}

}  // namespace
