// The stop token's own behaviour: its codes, its deadline arithmetic and
// its argument checks. The families' tests check that searches obey it.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "cfit.h"

namespace {

// Drives a stop token through its C interface and compares each answer with an exact code. The
// fixture gives every test that uses it a fresh token, so a request or deadline set in one test
// cannot reach the next. The tests put the token in a state and read it back through check, whose
// code tells a stop request from a passed deadline. The last test needs no token, as it only looks
// up a name and a message.
class StopTokenTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(cfit_stopToken_create(&token), 0); }
    void TearDown() override { cfit_stopToken_destroy(token); }
    cfit_stopToken* token = nullptr;
};

TEST_F(StopTokenTest, StartsClearAndReportsARequestUntilCleared) {
    double progress = -1;
    EXPECT_EQ(cfit_stopToken_getProgress(token, &progress), 0);
    EXPECT_EQ(progress, 0.0);
    EXPECT_EQ(cfit_stopToken_check(token), 0);
    EXPECT_EQ(cfit_stopToken_requestStop(token), 0);
    EXPECT_EQ(cfit_stopToken_check(token), csys_err_stopped);
    EXPECT_EQ(cfit_stopToken_check(token), csys_err_stopped) << "a request stays";
    EXPECT_EQ(cfit_stopToken_clear(token), 0);
    EXPECT_EQ(cfit_stopToken_check(token), 0);
}

TEST_F(StopTokenTest, DeadlinePassesAndHugeTimeoutsMeanNone) {
    // A timeout of zero has run out by the next check, so the test needs no sleep.
    EXPECT_EQ(cfit_stopToken_setTimeout(token, 0.0), 0);
    EXPECT_EQ(cfit_stopToken_check(token), cfit_err_deadlinePassed);
    // Values whose nanoseconds would overflow a 64-bit clock are no deadline.
    for (double seconds : {1e9, 1e10, 1e300, std::numeric_limits<double>::infinity()}) {
        // 1e10 s is 1e19 ns, past the signed 64-bit limit of about 9.22e18. The first pass also
        // shows that a new timeout replaces the expired one.
        EXPECT_EQ(cfit_stopToken_setTimeout(token, seconds), 0) << seconds;
        EXPECT_EQ(cfit_stopToken_check(token), 0) << seconds;
    }
    EXPECT_EQ(cfit_stopToken_setTimeout(token, 3600.0), 0);
    EXPECT_EQ(cfit_stopToken_check(token), 0);
}

TEST_F(StopTokenTest, RefusesBadTimeoutsAndKeepsTheDeadline) {
    // Starting from an expired deadline makes a refused call that dropped it visible: check would
    // then return 0.
    ASSERT_EQ(cfit_stopToken_setTimeout(token, 0.0), 0);
    // NaN compares false with everything, so a plain test for seconds < 0 would let it through.
    for (double seconds : {-1.0, -0.0 - 1e-300, std::nan("")}) {
        EXPECT_EQ(cfit_stopToken_setTimeout(token, seconds), csys_err_badArgument) << seconds;
        EXPECT_EQ(cfit_stopToken_check(token), cfit_err_deadlinePassed) << seconds;
    }
}

TEST_F(StopTokenTest, NullArgumentsAreRefused) {
    double progress = 0;
    EXPECT_EQ(cfit_stopToken_create(nullptr), csys_err_nullPointer);
    EXPECT_EQ(cfit_stopToken_destroy(nullptr), 0);
    EXPECT_EQ(cfit_stopToken_install(nullptr), 0);
    EXPECT_EQ(cfit_stopToken_requestStop(nullptr), csys_err_nullPointer);
    EXPECT_EQ(cfit_stopToken_setTimeout(nullptr, 1.0), csys_err_nullPointer);
    EXPECT_EQ(cfit_stopToken_clear(nullptr), csys_err_nullPointer);
    EXPECT_EQ(cfit_stopToken_getProgress(nullptr, &progress), csys_err_nullPointer);
    EXPECT_EQ(cfit_stopToken_getProgress(token, nullptr), csys_err_nullPointer);
    EXPECT_EQ(cfit_stopToken_check(nullptr), csys_err_nullPointer);
}

TEST(StopTokenCodes, HaveNamesAndMessages) {
    EXPECT_STREQ(cfit_resultName(cfit_err_deadlinePassed), "cfit_err_deadlinePassed");
    EXPECT_STREQ(cfit_resultMessage(cfit_err_deadlinePassed), "the search passed its deadline");
}

}  // namespace
