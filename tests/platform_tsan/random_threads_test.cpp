// Built with ThreadSanitizer on its own: threads draw from the 15-bit generator side by side
// (the GUI and the audio thread both use it), which must not race.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/core/random.h"

using mizar::platform::Rand15;
using mizar::platform::Random15;
using mizar::platform::SeedRand15;

TEST(Random15Threads, TwoThreadsDrawWithoutARace) {
    // Each thread seeds its generator and must see exactly its own sequence.
    auto draw = [](uint32_t seed, std::vector<int>& out) {
        SeedRand15(seed);
        for (int i = 0; i < 20000; ++i)
            out.push_back(Rand15());
    };
    std::vector<int> a, b;
    std::thread ta(draw, 5u, std::ref(a));
    std::thread tb(draw, 9u, std::ref(b));
    ta.join();
    tb.join();
    Random15 ra(5), rb(9);
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i], ra.next()) << i;
        ASSERT_EQ(b[i], rb.next()) << i;
    }
}
