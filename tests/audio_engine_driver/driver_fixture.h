#pragma once
// Shared helpers of the driver tests: a driver opened on one of the platform devices, played the
// way the host plays it, and bounded waits.
#include <gtest/gtest.h>

#include <functional>

#include "app/platform/alert.h"
#include "audio/engine/asio_driver.h"
#include "audio/engine/engine_workers.h"
#include "platform/core/clock.h"
#include "platform/vendor/asio/asio_driver.h"
#include "testsupport/testsupport.h"

namespace mizar::audio::test_driver {

// Waits up to 30 s for a condition; false when it never held.
inline bool WaitFor(const std::function<bool()>& done) {
    const uint32_t start = platform::TickCount();
    while (!done())
        if (platform::TicksElapsed(start, platform::TickCount(), 30000))
            return false;
        else
            platform::SleepMilliseconds(2);
    return true;
}

inline bool WaitBlocks(const AsioDriver& d, int64_t blocks) {
    const int64_t until = d.blocks_run.load() + blocks;
    return WaitFor([&] { return d.blocks_run.load() >= until; });
}

// Start, prepare and resume: what the host does to play.
inline void Play(AsioDriver& d) {
    ASSERT_EQ(d.Start(), 0);
    d.Prepare();
    ASSERT_EQ(d.playing, 2);
    ASSERT_TRUE(d.started);
    ASSERT_EQ(d.Resume(1), 0);
    ASSERT_TRUE(d.IsStreaming());
}

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        AsioRememberedRate() = 0;
        auto& s = platform::asio::AsioStandIn();
        s.time_code = false;
        s.time_code_offset = 0;
        s.clock_sources = 1;
        s.control_panel_answer = 0;
        s.external_rate = 0;
        app::AlertTestReset();
        app::AlertTestAnswers({});
    }
    void TearDown() override {
        app::AlertTestEnd();
        EngineWorkersStop();
    }
    test::ScopedHome home;
};

} // namespace mizar::audio::test_driver
