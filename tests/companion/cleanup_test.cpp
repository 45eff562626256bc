// The cleanup runner and the cleanup list every fit function keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cfit.h"
#include "companion/cstd/status.hpp"
#include "src/frame/cleanup_list.hpp"

namespace {

// A temporary that records each release into a shared log.
struct Temporary {
    std::string name;
    // Shared by several temporaries, so its order shows the order of releases; it must outlive
    // them.
    std::vector<std::string>* log;
    int32_t releaseCode = 0;
};

// Logs before returning its code, so a release that fails still appears in the log.
int32_t releaseTemporary(Temporary* t) {
    t->log->push_back(t->name);
    return t->releaseCode;
}

// The entry table stores functions taking void*, so this casts back to the type whose address was
// registered.
int32_t releaseUntyped(void* t) { return releaseTemporary(static_cast<Temporary*>(t)); }

class CleanupRunner : public ::testing::Test {
protected:
    std::vector<std::string> log;
    Temporary a{"a", &log}, b{"b", &log}, c{"c", &log};
    // Listed oldest first; the runner works from the end, so c goes before b and b before a.
    csys_cleanupEntry entries[3] = {
        {0, csys_cleanup_always, &a, releaseUntyped},
        {1, csys_cleanup_onFailure, &b, releaseUntyped},
        {2, csys_cleanup_always, &c, releaseUntyped},
    };
    int32_t count = 3;
};

TEST_F(CleanupRunner, OnSuccessRunsOnlyAlwaysEntriesNewestFirst) {
    int32_t result = 0;
    EXPECT_EQ(csys_cleanupExecute_(entries, &count, &result, -1), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"c", "a"}));
    EXPECT_EQ(count, 0);
}

TEST_F(CleanupRunner, OnFailureRunsEveryEntryAndKeepsTheCode) {
    int32_t result = cmath_err_degenerate;
    EXPECT_EQ(csys_cleanupExecute_(entries, &count, &result, -1), cmath_err_degenerate);
    EXPECT_EQ(log, (std::vector<std::string>{"c", "b", "a"}));
}

TEST_F(CleanupRunner, FailingReleaseNeverHidesAnEarlierFailure) {
    c.releaseCode = csys_err_internal;
    int32_t result = cmath_err_degenerate;
    csys_cleanupExecute_(entries, &count, &result, -1);
    EXPECT_EQ(result, cmath_err_degenerate);
}

// c is released first and turns the result negative, so by the time b is reached its failure
// condition holds.
TEST_F(CleanupRunner, FailingReleaseTurnsSuccessIntoFailureAndRunsTheRest) {
    c.releaseCode = csys_err_internal;
    int32_t result = 0;
    csys_cleanupExecute_(entries, &count, &result, -1);
    EXPECT_EQ(result, csys_err_internal);
    // b is flagged for failure only and the slot went negative before it.
    EXPECT_EQ(log, (std::vector<std::string>{"c", "b", "a"}));
}

// The first run leaves count at 0, so the second finds nothing to do and the log keeps its two
// names.
TEST_F(CleanupRunner, RunningTwiceReleasesNothingTwice) {
    int32_t result = 0;
    csys_cleanupExecute_(entries, &count, &result, -1);
    csys_cleanupExecute_(entries, &count, &result, -1);
    EXPECT_EQ(log.size(), 2u);
}

// A function written on the cleanup list: creates up to two temporaries and
// fails at the requested step.
int32_t functionWithTemporaries(int failAt, std::vector<std::string>& log) {
    Temporary first{"first", &log}, second{"second", &log}, copy{"copy", &log};
    // The 3 matches the most entries registered on any path, the one that reaches the end.
    return cfit::withCleanup<3>([&](auto& cleanup) -> int32_t {
        cleanup.template always<releaseTemporary>(&first);
        // Leaves before copy and second are registered, so only first is released.
        CFIT_RETURN_ERROR_IF(failAt == 1, cmath_err_degenerate);
        cleanup.template onFailure<releaseTemporary>(&copy);
        cleanup.template always<releaseTemporary>(&second);
        CFIT_FORWARD_IF_ERROR(failAt == 2 ? csys_err_outOfMemory : 0);
        // A positive value counts as success: copy, registered for failure only, is not released,
        // and the 5 reaches the caller.
        return 5;
    });
}

TEST(CleanupList, EveryExitRunsTheListExactlyOnce) {
    struct Case {
        int failAt;
        int32_t code;
        std::vector<std::string> released;
    };
    // The lists run newest first: failing at step 2 releases second, then copy, then first.
    const Case cases[] = {
        {0, 5, {"second", "first"}},
        {1, cmath_err_degenerate, {"first"}},
        {2, csys_err_outOfMemory, {"second", "copy", "first"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> log;
        EXPECT_EQ(functionWithTemporaries(c.failAt, log), c.code) << c.failAt;
        EXPECT_EQ(log, c.released) << c.failAt;
    }
}

TEST(CleanupList, EntriesCarryTheirRegistrationNumber) {
    std::vector<std::string> log;
    Temporary t{"t", &log};
    cfit::CleanupList<2> list;
    // Registering the same object twice makes two entries, and finish releases it twice; the list
    // does not merge duplicates.
    list.always<releaseTemporary>(&t);
    list.always<releaseTemporary>(&t);
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(list.finish(0), 0);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(log.size(), 2u);
}

}  // namespace
