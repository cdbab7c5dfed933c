// Fader ranges and value texts, the names of text faders and the block they are kept in.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "environment/env_cables.h"
#include "environment/env_faders.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/model_state.h"
#include "song/sequence.h"

using namespace mizar;
using namespace mizar::environment;
namespace f = mizar::environment::fader;

namespace {

// Works on one fader whose bytes are set directly. The tests keep its number n and look the bytes
// up through O() each time, because fitting the name block changes the object's size.
class FaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        song::ResetSongModel();
        InstallEnvironmentSongServices();
        app::AlertTestReset();
        EnvCables() = {};
        s = song::CreateNewSong(512 * 1024);
        ASSERT_NE(s, nullptr);
        // Slot 0 is filled first so that the fader gets another number; the alias test reads 0 as
        // no reference.
        if (EnvObjectSlotState(0) != 0) EnvCreateObject(kEnvTypeNoOutput, -1, 0, 0);
        const song::Addr slot = EnvCreateObject(kEnvTypeFader, -1, -1, 0);
        ASSERT_NE(slot, 0u);
        n = int32_t(slot - song::TableStart(s, song::kTableEnvironment));
    }
    void TearDown() override {
        song::ResetSongModel();
        app::AlertTestReset();
    }
    uint8_t* O() { return s->ptr(EnvObjectOfSong(s, n)); }
    song::SongArena* s = nullptr;
    int32_t n = -1;
};

// The unit byte decides how a value reads: unit 6 shows 70 as 120, unit 1 shows 64 as 0 and 0 as
// -64, and unit 0 pads on the left to a fixed width.
TEST_F(FaderTest, ValueTextsByUnitAndTheRange) {
    struct Case {
        const char* what;
        int unit, lo, hi;
        int32_t v;
        std::string text;
    };
    const Case cases[] = {
        {"bpm", 6, 0, 127, 70, "120"},
        {"Pan at the middle", 1, 0, 127, 64, "0"},
        {"Pan low", 1, 0, 127, 0, "-64"},
        {"ms", 5, 0, 127, 100, "20"},
        {"Num in 3 digits", 0, 0, 127, 7, "  7"},
    };
    for (const Case& c : cases) {
        O()[f::kUnit] = uint8_t(c.unit);
        O()[f::kMinimum] = uint8_t(c.lo), O()[f::kMaximum] = uint8_t(c.hi);
        EXPECT_EQ(EnvFaderValueText(O(), c.v), c.text) << c.what;
    }
    // "14Bit" takes byte 157 as the maximum's high byte; otherwise it is cleared.
    O()[f::kHigh] = 127, O()[f::kMaximum] = 127, O()[f::kFilter] = f::kFilter14Bit;
    // The high byte counts 256 each: 127 * 256 + 127 = 32639.
    EXPECT_EQ(EnvFaderMaximum(O()), 32639);
    O()[f::kUnit] = 0;
    EXPECT_EQ(EnvFaderValueText(O(), 5), "    5") << "five digits for a high byte of 31 or more";
    O()[f::kFilter] = 0;
    // Asking for the maximum also writes to the object: without 14Bit the 127 put into kHigh above
    // is lost.
    EXPECT_EQ(EnvFaderMaximum(O()), 127);
    EXPECT_EQ(O()[f::kHigh], 0);
}

// The block lies between the fixed part and the cables, so a change of its size moves the cables
// and kCableOffset. EnvFaderFitExtraBlock answers 0 after fitting, 1 when the size is already
// right and -1 when it refuses.
TEST_F(FaderTest, ATextFaderKeepsANamePerValueAndItsCablesMoveWithTheBlock) {
    const song::Addr slot = EnvCreateObject(kEnvTypeInstrument, -1, -1, 0);
    const int32_t dest = int32_t(slot - song::TableStart(s, song::kTableEnvironment));
    // Goes in before there is a block, so that each fitting has a cable to carry along.
    ASSERT_NE(EnvInsertCables(n, 1, int16_t(dest)), 0u);
    O()[f::kStyle] = f::kStyleText;
    O()[f::kMinimum] = 0, O()[f::kMaximum] = 3;
    ASSERT_EQ(EnvFaderFitExtraBlock(n), 0);
    EXPECT_EQ(platform::le16(O() + envobj::kCableOffset), f::kFixedPart + 96u) << "four names of 24 bytes";
    EXPECT_EQ(platform::le16(O()), f::kFixedPart + 96u + 4u);
    // With a minimum of 0, the field of value 1 starts at 24 and that of value 2 at 48.
    std::memcpy(O() + f::kFixedPart + 24, "Second", 6);
    std::memset(O() + f::kFixedPart + 48, 'x', 24); // a name filling its field without an end
    EXPECT_EQ(EnvFormatObjectValue(O(), 1), "Second");
    // Reading has to stop after 24 bytes, or the text would run on into the field of value 3.
    EXPECT_EQ(EnvFormatObjectValue(O(), 2), std::string(24, 'x'));
    // A value with an empty name shows its number.
    EXPECT_EQ(EnvFormatObjectValue(O(), 0), "0");
    O()[f::kMaximum] = 127;
    EXPECT_EQ(EnvFormatObjectValue(O(), 200), "+++");
    EXPECT_EQ(EnvFormatObjectValue(O(), -1), "---");
    // Range 0..1: 48 bytes less, the cable with them.
    O()[f::kMaximum] = 1;
    const uint32_t size = platform::le16(O());
    ASSERT_EQ(EnvFaderFitExtraBlock(n), 0);
    // Two names take 48 bytes where four took 96. The fields are cut from the end, so "Second"
    // keeps its place.
    EXPECT_EQ(platform::le16(O()), size - 48);
    const uint32_t cables = platform::le16(O() + envobj::kCableOffset);
    EXPECT_EQ(cables, f::kFixedPart + 48u);
    EXPECT_EQ(int16_t(platform::le16(O() + cables)), dest) << "the cable moved with the block";
    EXPECT_EQ(EnvFormatObjectValue(O(), 1), "Second");
    EXPECT_EQ(EnvFaderFitExtraBlock(n), 1) << "nothing more to change";
    // A minimum above the maximum holds no names; a range past the object limit is refused.
    O()[f::kMinimum] = 5, O()[f::kMaximum] = 3;
    ASSERT_EQ(EnvFaderFitExtraBlock(n), 0);
    EXPECT_EQ(platform::le16(O() + envobj::kCableOffset), f::kFixedPart);
    O()[f::kMinimum] = 0, O()[f::kMaximum] = 255;
    O()[f::kOut] = 0xF0; // a SysEx output reads the range's high byte
    EXPECT_EQ(EnvFaderExtraBytes(O()), 256 * 24);
    EXPECT_EQ(EnvFaderFitExtraBlock(n), 0) << "6,144 bytes still fit";
    const uint32_t kept = platform::le16(O());
    O()[f::kHigh] = 127;
    // With the high byte in force the range has 32,768 values and the names would need 786,432
    // bytes.
    EXPECT_EQ(EnvFaderExtraBytes(O()), (127 * 256 + 255 + 1) * 24);
    EXPECT_EQ(EnvFaderFitExtraBlock(n), -1) << "past the 32,000-byte object limit";
    EXPECT_EQ(platform::le16(O()), kept) << "nothing changed";
    O()[f::kHigh] = 0;
    // The vector style carries 12 bytes.
    O()[f::kStyle] = f::kStyleVector;
    ASSERT_EQ(EnvFaderFitExtraBlock(n), 0);
    EXPECT_EQ(platform::le16(O() + envobj::kCableOffset), f::kFixedPart + 12u);
}

} // namespace

#include "environment/alias_switch.h"

namespace {

// Aliases stand for the object at the end of their chain, at most 20 steps away.
TEST_F(FaderTest, AnAliasOfAnAliasOfAFaderRefersToTheFader) {
    // Writes the reference directly, without AliasInit, so that links to another alias or to a
    // missing object can be set up.
    const auto make_alias = [&](int32_t of) {
        const song::Addr slot = EnvCreateObject(kEnvTypeAlias, -1, -1, 0);
        EXPECT_NE(slot, 0u);
        const int32_t a = int32_t(slot - song::TableStart(s, song::kTableEnvironment));
        uint8_t* o = s->ptr(EnvObjectOfSong(s, a));
        platform::put_le16(o + alias::kReference, uint16_t(of));
        return a;
    };
    const int32_t first = make_alias(n), second = make_alias(first);
    EXPECT_EQ(AliasReferenceOf(second), n);
    EXPECT_EQ(AliasReferenceOf(n), n) << "not an alias: itself";
    int32_t chain = n;
    // Step 1 from the newest of the 21 aliases leads to the 20th, and step 20 to the first, which
    // is still an alias. With one alias fewer, step 20 would reach the fader.
    for (int i = 0; i < 21; ++i)
        chain = make_alias(chain);
    EXPECT_EQ(AliasReferenceOf(chain), 0) << "still an alias after 20 steps";
    // 4000 is a multiple of 4 like other numbers, but no object stands there.
    const int32_t nowhere = make_alias(4000);
    EXPECT_EQ(AliasReferenceOf(nowhere), 0);
    // A new alias of the second one refers to the fader and takes its icon.
    const int32_t fresh = make_alias(0);
    uint8_t* o = s->ptr(EnvObjectOfSong(s, fresh));
    ASSERT_TRUE(AliasInit(o, second));
    o = s->ptr(EnvObjectOfSong(s, fresh));
    // Made from the second alias, yet all three words hold the fader's number: the chain is
    // followed to its end during setup.
    for (uint32_t at : {142u, 144u, 146u})
        EXPECT_EQ(int16_t(platform::le16(o + at)), n);
    EXPECT_STREQ(reinterpret_cast<const char*>(o + envobj::kName + 1), "Alias");
    EXPECT_EQ(platform::le16(o + envobj::kIcon), platform::le16(O() + envobj::kIcon));
    EXPECT_EQ(o[alias::kChannel], 0xFF);
    EXPECT_FALSE(AliasInit(o, nowhere));
}

} // namespace
