// A sampler zone's audio file handed to the pool for the sample editor: region 0 takes the zone's
// range, loop and key unless the arrange uses it.
#include "app/platform/alert.h"
#include "platform/core/byteorder.h"
#include "sample_editor_fixture.h"

using namespace pooltest;

namespace {

class PoolSamplerFileTest : public SampleEditorTest {
protected:
    static uint8_t* Region0(int32_t id) { return RegionAt(AudioFileById(id), 0); }
    static int32_t At(int32_t id, uint32_t offset) {
        return int32_t(mizar::platform::le32(Region0(id) + offset));
    }
};

TEST_F(PoolSamplerFileTest, RegionZeroTakesTheZoneUnlessTheArrangeUsesIt) {
    Sox("Tone.wav", 16, 1, "0.5"); // 24000 frames
    const mizar::app::FileSpec spec{0, dir.path(), "Tone.wav"};
    const int32_t id = AudioPoolAddSamplerFile(spec, kTypeWave, 1000, 9000, 2000, 6000, 60, false);
    ASSERT_GE(id, 0);
    EXPECT_EQ(1000, At(id, arg::kStart));
    EXPECT_EQ(8000, At(id, arg::kLength));
    EXPECT_EQ(2000, At(id, arg::kLoopStart));
    EXPECT_EQ(4000, At(id, arg::kLoopLength));
    EXPECT_EQ(60, Region0(id)[arg::kRootKey]);

    // The same file again is the same entry; values past its end stay inside it, key 0 keeps the key.
    EXPECT_EQ(id, AudioPoolAddSamplerFile(spec, kTypeWave, 0, 99999, 0, 0, 0, false));
    EXPECT_EQ(0, At(id, arg::kStart));
    EXPECT_EQ(24000, At(id, arg::kLength));
    EXPECT_EQ(0, At(id, arg::kLoopLength));
    EXPECT_EQ(60, Region0(id)[arg::kRootKey]);

    // Used in the arrange: the borders stay (with the alert), the loop is taken.
    mizar::platform::put_le16(Region0(id) + arg::kUseCount, 1);
    mizar::app::AlertTestReset();
    EXPECT_EQ(id, AudioPoolAddSamplerFile(spec, kTypeWave, 500, 700, 510, 520, 48, false));
    EXPECT_EQ(0, At(id, arg::kStart));
    EXPECT_EQ(24000, At(id, arg::kLength));
    EXPECT_EQ(510, At(id, arg::kLoopStart));
    EXPECT_EQ(10, At(id, arg::kLoopLength));
    EXPECT_EQ(48, Region0(id)[arg::kRootKey]);
    EXPECT_TRUE(Alerted("Can't change the region borders."));
    mizar::app::AlertTestReset();
    AudioPoolAddSamplerFile(spec, kTypeWave, 500, 700, 510, 520, 48, true);
    EXPECT_TRUE(mizar::app::AlertTestLog().empty()) << "quiet";

    // A missing file adds nothing.
    EXPECT_EQ(-1, AudioPoolAddSamplerFile({0, dir.path(), "Gone.wav"}, kTypeWave, 0, 10, 0, 0, 0, true));
}

} // namespace
