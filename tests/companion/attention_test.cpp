// The per-thread attention handler.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "cfit.h"

namespace {

// Counts its calls through the context pointer; the first two return 7 and the third and later
// ones the stop code.
int32_t countingHandler(void* context) {
    auto* calls = static_cast<int*>(context);
    ++*calls;
    return *calls >= 3 ? csys_err_stopped : 7;
}

class Attention : public ::testing::Test {
protected:
    // The handlers point at counters local to a test, so one left set would write to a dead
    // variable in a later test.
    void TearDown() override { csys_attention_setHandler(nullptr, nullptr); }
};

TEST_F(Attention, NoHandlerNeverStops) { EXPECT_EQ(csys_attention_check(), 0); }

TEST_F(Attention, ReturnsTheHandlersValue) {
    int calls = 0;
    ASSERT_EQ(csys_attention_setHandler(countingHandler, &calls), 0);
    EXPECT_EQ(csys_attention_check(), 7);
    EXPECT_EQ(csys_attention_check(), 7);
    EXPECT_EQ(csys_attention_check(), csys_err_stopped);
    EXPECT_EQ(calls, 3);
    csys_attention_setHandler(nullptr, &calls);
    EXPECT_EQ(csys_attention_check(), 0);
}

TEST_F(Attention, HandlerBelongsToTheThreadThatSetIt) {
    int calls = 0;
    csys_attention_setHandler(countingHandler, &calls);
    // Starts at -1, so the 0 read after the join must come from the other thread.
    std::atomic<int32_t> otherThread{-1};
    std::thread([&] { otherThread = csys_attention_check(); }).join();
    EXPECT_EQ(otherThread.load(), 0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(csys_attention_check(), 7);
}

}  // namespace
