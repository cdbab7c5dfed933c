/*
 * Exercises the MMC control object in both directions: switches packed into an outgoing
 * track-ready message, and an incoming bitmap unpacked into the objects it addresses. A switch
 * takes a whole byte in the object but a single bit in the message, seven to a byte.
 */
#include <gtest/gtest.h>

#include <vector>

#include "environment/env_mmc.h"
#include "environment/env_objects.h"
#include "song/model_state.h"
#include "song/sequence.h"

using namespace mizar;
using namespace mizar::environment;

namespace {

class MmcTest : public ::testing::Test {
protected:
    void SetUp() override {
        song::ResetSongModel();
        InstallEnvironmentSongServices();
        s = song::CreateNewSong(512 * 1024);
        ASSERT_NE(s, nullptr);
    }
    void TearDown() override { song::ResetSongModel(); }
    int32_t Make() {
        song::Addr slot = EnvCreateObject(kEnvTypeMmcControl, -1, -1, 0);
        EXPECT_NE(slot, 0u);
        return int32_t(slot - song::TableStart(s, song::kTableEnvironment));
    }
    uint8_t* Obj(int32_t n) { return s->ptr(EnvObjectOfSong(s, n)); }
    song::SongArena* s = nullptr;
};

} // namespace

TEST_F(MmcTest, TheSwitchesGoOutSevenABitmapByte) {
    const int32_t n = Make();
    EXPECT_EQ(Obj(n)[mmc::kDevice], 127);
    EXPECT_EQ(EnvMmcToggleSwitch(n, 3), 1);
    EXPECT_EQ(EnvMmcToggleSwitch(n, 7 * 9 + 6), 1);
    uint8_t m[mmc::kMessageBytes];
    ASSERT_EQ(EnvMmcTrackReadyMessage(Obj(n), m), 19u);
    // Switch 3 is bit 3 of bitmap byte 0, giving 0x08, and switch 7 * 9 + 6 = 69 is bit 6 of byte
    // 9, giving 0x40. The length 0x0A announces the ten bitmap bytes.
    const std::vector<uint8_t> want = {0xF0, 0x7F, 0x7F, 0x06, 0x40, 0x0C, 0x4F, 0x0A, 0x08, 0,
                                       0,    0,    0,    0,    0,    0,    0,    0x40, 0xF7};
    EXPECT_EQ(std::vector<uint8_t>(m, m + 19), want);
    EXPECT_EQ(EnvMmcToggleSwitch(n, 3), 0);
    EXPECT_EQ(EnvMmcToggleSwitch(n, 257), -1);
    EXPECT_STREQ(EnvMmcSwitchLabel(2), "TC");
    EXPECT_STREQ(EnvMmcSwitchLabel(9), "5");
}

TEST_F(MmcTest, AnIncomingFieldIsReadNoFurtherThanItsBytesAndOnlyForItsDevice) {
    const int32_t all = Make(), five = Make(), six = Make();
    Obj(five)[mmc::kDevice] = 5;
    Obj(six)[mmc::kDevice] = 6;
    for (int32_t n : {all, five, six})
        Obj(n)[mmc::kFlags] = 0;
    // Two bytes came in; the ones after them in memory are not part of the message.
    const uint8_t bitmap[12] = {0x05, 0x01, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F};
    // Device 5 matches object five and also the one left at 127, hence 2. Byte 0x05 sets switches
    // 0 and 2, and 0x01 in the second byte sets switch 7.
    EXPECT_EQ(EnvMmcReceiveTrackReady(5, bitmap, 2), 2);
    for (int32_t n : {all, five}) {
        EXPECT_EQ(Obj(n)[mmc::kSwitches + 0], 1);
        EXPECT_EQ(Obj(n)[mmc::kSwitches + 1], 0);
        EXPECT_EQ(Obj(n)[mmc::kSwitches + 2], 1);
        EXPECT_EQ(Obj(n)[mmc::kSwitches + 7], 1);
        EXPECT_EQ(Obj(n)[mmc::kSwitches + 14], 0) << "beyond the bytes received";
        // The flags were cleared above, so this bit must come from the receive call.
        EXPECT_EQ(Obj(n)[mmc::kFlags] & mmc::kRedraw, mmc::kRedraw);
    }
    EXPECT_EQ(Obj(six)[mmc::kSwitches + 0], 0);
    // Device 127 reaches every object; at most ten bytes are read.
    EXPECT_EQ(EnvMmcReceiveTrackReady(127, bitmap, 12), 3);
    // Ten bytes of seven switches cover 0 to 69, so 70 stays clear although the buffer holds
    // twelve bytes.
    EXPECT_EQ(Obj(six)[mmc::kSwitches + 69], 1);
    EXPECT_EQ(Obj(six)[mmc::kSwitches + 70], 0);
}
