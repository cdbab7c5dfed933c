// Time code of the ASIO family: the smoothing of the buffer switch, and the stand-in driver with
// and without time code behind SetHostCookie.
#include <atomic>
#include <vector>

#include "driver_fixture.h"

namespace mizar::audio {
namespace {

using test_driver::DriverTest;
using test_driver::WaitFor;
namespace pa = platform::asio;

struct TimeCodeCall {
    int32_t time_code, sample, state;
};
std::vector<TimeCodeCall>& Calls() {
    static std::vector<TimeCodeCall> calls;
    return calls;
}
void Record(int32_t p, int32_t s, int32_t state) {
    Calls().push_back({p, s, state});
}

std::atomic<int32_t> g_running_state{0};
std::atomic<int32_t> g_running_calls{0};
void RecordRunning(int32_t, int32_t, int32_t state) {
    g_running_state.store(state);
    g_running_calls.fetch_add(1);
}

pa::AsioTime TimeAt(int64_t sample, int64_t time_code) {
    pa::AsioTime t;
    t.time_info.flags = pa::kSystemTimeValid | pa::kSamplePositionValid;
    t.time_info.sample_position = sample;
    t.time_code.time_code_samples = time_code;
    t.time_code.flags = pa::kTcValid | pa::kTcRunning;
    return t;
}

using AsioTimeCode = DriverTest;

TEST_F(AsioTimeCode, LocksAfterOneSecondOfSteadyCodeAndAJumpUnlocks) {
    AsioDriver d; // not open: the callback runs on the record it is given
    d.time_code_routine.store(&Record);
    Calls().clear();
    const int32_t block = d.block_size, rate = d.hardware_rate;
    const int blocks_to_lock = (rate + block - 1) / block + 1; // the first call only starts the count
    int64_t tc = 1000;
    for (int i = 0; i < blocks_to_lock + 5; ++i, tc += block) {
        pa::AsioTime t = TimeAt(int64_t(i) * block, tc);
        AsioDriver::BufferSwitchTimeInfo(&d, &t, i & 1, 1);
    }
    ASSERT_EQ(int(Calls().size()), blocks_to_lock + 5);
    EXPECT_EQ(Calls()[0].time_code, 1000 + kAsioTimeCodeBias);
    for (int i = 0; i < int(Calls().size()); ++i) {
        EXPECT_EQ(Calls()[size_t(i)].state, i < blocks_to_lock - 1 ? 3 : 2) << i;
        EXPECT_EQ(Calls()[size_t(i)].sample, i * block);
    }
    // Within a quarter block the code is smoothed to exactly one block per callback.
    const int32_t smoothed = Calls().back().time_code;
    pa::AsioTime near = TimeAt(0, tc + block / 8);
    AsioDriver::BufferSwitchTimeInfo(&d, &near, 0, 1);
    EXPECT_EQ(Calls().back().time_code, smoothed + block);
    EXPECT_EQ(Calls().back().state, 2);
    // A jump resets the lock: one more second until state 2.
    pa::AsioTime jump = TimeAt(0, tc + 10 * block);
    AsioDriver::BufferSwitchTimeInfo(&d, &jump, 1, 1);
    EXPECT_EQ(Calls().back().state, 3);
    EXPECT_EQ(d.tc_lock, -rate);
    EXPECT_EQ(Calls().back().time_code, int32_t(tc + 10 * block + kAsioTimeCodeBias));
    // Code that is not running is passed on as it comes, unlocked.
    pa::AsioTime stopped = TimeAt(0, 77);
    stopped.time_code.flags = pa::kTcValid;
    AsioDriver::BufferSwitchTimeInfo(&d, &stopped, 0, 1);
    EXPECT_EQ(Calls().back().time_code, 77);
    EXPECT_EQ(Calls().back().state, 3);
    // The plain buffer switch carries no time code.
    AsioDriver::BufferSwitch(&d, 1, 1);
    EXPECT_EQ(Calls().back().time_code, 0);
    EXPECT_EQ(Calls().back().state, 3);
}

TEST_F(AsioTimeCode, HostCookieNeedsADriverThatReadsTimeCode) {
    AsioDriver without;
    EXPECT_EQ(without.SetHostCookie(&Record), pa::kAseInvalidParameter); // no driver at all
    without.asio.driver_name = "Null";
    ASSERT_EQ(without.OpenDevice(), 0);
    EXPECT_EQ(without.Query(55), 0);
    EXPECT_EQ(without.SetHostCookie(&Record), pa::kAseInvalidParameter);
    EXPECT_EQ(without.host_cookie, nullptr);
    EXPECT_FALSE(without.started);
    without.CloseDevice();

    pa::AsioStandIn().time_code = true;
    AsioDriver d;
    d.asio.driver_name = "Null";
    ASSERT_EQ(d.OpenDevice(), 0);
    EXPECT_EQ(d.Query(55), 1);
    g_running_calls = 0;
    EXPECT_EQ(d.SetHostCookie(&RecordRunning), 0);
    EXPECT_EQ(d.host_cookie, &RecordRunning);
    EXPECT_TRUE(d.started); // time code runs without playback
    // The device's code advances one block per callback: locked after about a second.
    ASSERT_TRUE(WaitFor([] { return g_running_state.load() == 2; }));
    pa::AsioStandIn().time_code_offset = 100000; // a jump
    ASSERT_TRUE(WaitFor([] { return g_running_state.load() == 3; }));
    EXPECT_EQ(d.SetHostCookie(nullptr), 0);
    EXPECT_EQ(d.host_cookie, nullptr);
    const int32_t calls = g_running_calls.load();
    platform::SleepMilliseconds(100);
    EXPECT_EQ(g_running_calls.load(), calls);
    d.CloseDevice();
}

} // namespace
} // namespace mizar::audio
