// The native base's meter update: the peaks of each engine object, scaled by its level words,
// while the stream runs.
#include "audio/engine/native_driver.h"
#include "driver_fixture.h"

namespace mizar::audio {
namespace {

using test_driver::DriverTest;
using NativeMeters = DriverTest;

TEST_F(NativeMeters, PeaksAreScaledByTheLevelsAndTakenOncePerUpdate) {
    NativeAudioDriver d;
    ASSERT_EQ(d.OpenDevice(), 0);
    EngineChannel* out = d.DriverFindEngineObject(kKindOutput, 1);
    EngineChannel* master = d.DriverFindEngineObject(kKindMaster, 0);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(master, nullptr);
    out->gains[0] = 90;
    out->gains[1] = 45; // a quarter of unity
    out->peak[0] = 0.5f;
    out->peak[1] = 0.8f;
    master->peak[0] = 0.25f;
    EXPECT_EQ(d.UpdateMeters(0), 0);
    EXPECT_EQ(out->meter[0].load(), 0.0f); // not streaming: nothing taken
    EXPECT_EQ(out->peak[0].load(), 0.5f);

    d.streaming = 1;
    EXPECT_EQ(d.UpdateMeters(0), 0);
    EXPECT_FLOAT_EQ(out->meter[0].load(), 0.5f);
    EXPECT_FLOAT_EQ(out->meter[1].load(), 0.2f);
    EXPECT_FLOAT_EQ(master->meter[0].load(), 0.25f); // the master starts at unity
    EXPECT_EQ(d.MeterLevel(kKindOutput, 1, 0), 0x40000000);
    EXPECT_EQ(d.MeterLevel(kKindInput, 7, 0), 0); // no such channel
    // The next update shows what came since: nothing.
    d.UpdateMeters(0);
    EXPECT_EQ(out->meter[0].load(), 0.0f);
    d.streaming = 0;
    d.CloseDevice();
}

} // namespace
} // namespace mizar::audio
