// Many threads fitting at once, each on its own records with its own
// attention handler, must get the results a single thread gets, bit for
// bit. Built with ThreadSanitizer in its own stage of scripts/test.sh, this
// is also the race check of the whole library.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cfit.h"

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 3;

// What a fit returned, as raw bits, so that equal means identical.
struct Outcome {
    int32_t code = 0;
    std::vector<uint64_t> bits;
    std::vector<int32_t> indices;
    int64_t polls = 0;

    void add(double value) {
        uint64_t b;
        std::memcpy(&b, &value, sizeof b);
        bits.push_back(b);
    }
    bool operator==(const Outcome&) const = default;
};

// The attention handler of one thread: counts its polls.
int32_t countPoll(void* context) {
    ++*static_cast<int64_t*>(context);
    return 0;
}

struct Job {
    std::string name;
    std::function<Outcome()> run;
};

std::vector<cmath_vect> noisyLine(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.01);
    std::vector<cmath_vect> points;
    for (int i = 0; i < n; ++i) {
        const double t = i * 0.1;
        points.push_back({1000.0 + t, -2000.0 + 0.3 * t + noise(rng) + (i % 17 == 5 ? 0.5 : 0.0)});
    }
    return points;
}

Outcome fitLine(const std::vector<cmath_vect>& points, int32_t numIgnore, int32_t mode) {
    Outcome out;
    csys_attention_setHandler(&countPoll, &out.polls);
    cmath_lineFitParams params;
    cmath_lineFitParams_init(&params);
    params.numIgnore = numIgnore;
    params.fitMode = mode;
    cmath_lineFitResult result;
    cmath_lineFitResult_construct(&result);
    out.code = cmath_lineFit(points.data(), static_cast<int32_t>(points.size()), &params, &result);
    out.add(result.line.cosine);
    out.add(result.line.sine);
    out.add(result.line.distance);
    out.add(result.rmsError);
    out.add(result.accepted);
    out.indices.assign(result.ignoredIndices.data, result.ignoredIndices.data + result.ignoredIndices.size);
    cmath_lineFitResult_destruct(&result);
    csys_attention_setHandler(nullptr, nullptr);
    return out;
}

// One job per family and search kind; each family adds its own.
std::vector<Job> jobs() {
    static const std::vector<cmath_vect> line = noisyLine(60, 1);
    return {
        {"line least squares, 2 excluded", [] { return fitLine(line, 2, 0); }},
        {"line band exclusion, 5 excluded", [] { return fitLine(line, 5, 0); }},
        {"line minimum zone, 3 excluded", [] { return fitLine(line, 3, 1); }},
    };
}

TEST(Threads, EveryFamilyGivesTheSingleThreadedResultsBitForBit) {
    const std::vector<Job> all = jobs();
    std::vector<Outcome> expected;
    for (const Job& job : all) expected.push_back(job.run());

    std::vector<std::vector<Outcome>> seen(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();  // start together
            for (int round = 0; round < kRounds; ++round)
                for (std::size_t j = 0; j < all.size(); ++j)
                    seen[static_cast<std::size_t>(t)].push_back(all[(j + static_cast<std::size_t>(t)) % all.size()].run());
        });
    }
    for (auto& thread : threads) thread.join();

    for (int t = 0; t < kThreads; ++t) {
        const auto& outcomes = seen[static_cast<std::size_t>(t)];
        ASSERT_EQ(outcomes.size(), all.size() * kRounds);
        for (std::size_t k = 0; k < outcomes.size(); ++k) {
            const std::size_t j = (k % all.size() + static_cast<std::size_t>(t)) % all.size();
            EXPECT_EQ(outcomes[k], expected[j]) << "thread " << t << ": " << all[j].name;
        }
    }
}

}  // namespace
