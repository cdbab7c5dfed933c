// The strip's meters follow what the engine plays: an Input heard through a "Wave File" device
// lights its strip's meter, which falls again once the engine stops.
#include "audio/engine/chain_services.h"
#include "audio/mixer/strip_meters.h"
#include "audio/mixer/windows/channel_strip.h"
#include "insert_fixture.h"

namespace mizar::audio::inserttest {
namespace {

class StripMetersLive : public InsertFixture {};

TEST_F(StripMetersLive, AnInputThatPlaysLightsItsStripsMeterAndItFallsAfterTheStop) {
    OpenDriver("meters.wav");
    NewSong();
    const int32_t object = AudioObjectOn(Input());
    uint8_t* ch = Input();
    platform::put_le32(ch + chn::kFlags, le32(ch + chn::kFlags) | 0x2f000u); // level part with its meter
    put_le16(song->ptr(song::EnvObjectByNumber(object)) + environment::envobj::kWidth, 61);
    mixer::StripMeters() = {};
    EXPECT_FALSE(StripIdleRefresh(object, true)) << "nothing refreshed yet: the meters read 0";
    AsioDriver& d = *driver;
    ASSERT_EQ(d.Start(), 0);
    d.Prepare();
    ASSERT_EQ(d.Resume(1), 0);
    const int64_t until = d.blocks_run.load() + 20;
    ASSERT_TRUE(WaitFor([&] { return d.blocks_run.load() >= until; }));
    ASSERT_NE(AudioDriversRefreshMeters() & slot->family_bit, 0u);
    EXPECT_TRUE(StripIdleRefresh(object, true));
    const mixer::StripMeterState& m = mixer::StripMeterOf(object);
    EXPECT_GT(m.compact[0].level, 0);
    EXPECT_GT(m.peak_level, 0u);
    EXPECT_FALSE(m.clip) << "the input stays below full scale";
    EXPECT_FALSE(StripPeakText(m.peak_level).empty());
    // Stopped: the levels read as silence and the meter falls to nothing.
    for (int i = 0; i < 400 && !m.Quiet(); ++i) {
        StripIdleRefresh(object, false);
        mixer::StripMeterOf(object).compact[0].next_fall = 0;
        mixer::StripMeterOf(object).compact[0].hold_end = 0;
    }
    EXPECT_EQ(m.compact[0].level, 0);
    // A click on the peak value resets the clip indicator.
    mixer::StripMeterOf(object).clip = true;
    for (const StripBox& b : StripComputeLayout(song->ptr(song::EnvObjectByNumber(object))).boxes)
        if (b.part == StripPart::kMeterPeak) {
            StripClickInput in;
            in.x = b.x + 1, in.y = b.y + 1;
            EXPECT_EQ(StripClick(object, in), StripClickResult::kButtonToggled);
        }
    EXPECT_FALSE(mixer::StripMeterOf(object).clip);
    mixer::StripMeters() = {};
}

} // namespace
} // namespace mizar::audio::inserttest
