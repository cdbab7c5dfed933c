// Transform parameter sets and the presets built in set 0.
#include "midifunctions/transform_sets.h"
#include "smf_fixture.h"

#include "song/layout.h"
#include "song/sequence.h"

#include <cstring>
#include <map>

namespace {

using namespace mizar;
using namespace mizar::midifunctions;
namespace ts = transformset;

// Each test works on a fresh song and reads the raw bytes of the transform sets kept in it. A set
// is made and initialised on first request. Numbers above zero are user sets with an object each,
// while zero and below are presets written into set 0, whose tag holds the number of the preset
// last built there. The tests follow that tag: the same number leaves the bytes alone, another
// clears the fields and writes again. The last two cover a set that is too short and no song at
// all.
class TransformSetTest : public smftest::SmfSongTest {
protected:
    void SetUp() override {
        SmfSongTest::SetUp();
        ASSERT_NE(song::CreateNewSong(256 * 1024), nullptr);
    }
    uint8_t* at(song::Addr a) { return song::CurrentSong()->ptr(a); }
    uint32_t u32(song::Addr a, uint32_t off) { return song::ReadU32(song::CurrentSong(), a + off); }
    int16_t tag(song::Addr a) { return song::ReadI16(song::CurrentSong(), a + ts::kPresetTag); }
};

TEST_F(TransformSetTest, SetIsMadeAndInitialisedOnce) {
    const song::Addr a = GetTransformSet(0);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(at(a)[ts::kKind], ts::kKindValue);
    EXPECT_EQ(song::ReadI16(song::CurrentSong(), a + ts::kByteSize), ts::kSize);
    EXPECT_EQ(tag(a), ts::kUserTag);
    EXPECT_EQ(at(a)[281], 1);
    // The range is in ticks, 3840 to a 4/4 bar: 53760 - 38400 = 15360, which is four bars.
    EXPECT_EQ(u32(a, 144), 38400u);
    EXPECT_EQ(u32(a, 148), 53760u);
    EXPECT_EQ(TransformSetName(0), "Quantize Note Length");

    const song::Addr b = GetTransformSet(2);
    ASSERT_NE(b, 0u);
    EXPECT_EQ(at(b)[281], 0) << "only set 0 carries the first-set flag";
    EXPECT_EQ(u32(b, 144), 38400u) << "a user set's range is bar 1 to bar 5 too";
    EXPECT_EQ(u32(b, 148), 53760u);
    EXPECT_EQ(std::vector<int>(at(b) + 282, at(b) + 285), (std::vector<int>{2, 3, 4}));
    // The map's entry for value v is the byte at 302 + v, so the entry for 100 must hold 100.
    EXPECT_EQ(at(b)[302 + 100], 100) << "the map starts as the identity";
    EXPECT_EQ(TransformSetName(2), " Transform Parameter Set");
    // A changed set is not initialised again.
    at(b)[ts::kName] = 'X';
    EXPECT_EQ(GetTransformSet(2), b);
    // Only the first stored letter changes and the space in front stays, so that space is no part
    // of the bytes at kName.
    EXPECT_EQ(TransformSetName(2), " Xransform Parameter Set");
}

TEST_F(TransformSetTest, MissingUserSetIsNamedAndNotMade) {
    EXPECT_EQ(GetTransformSetOrPreset(3), 0u);
    EXPECT_EQ(TransformSetName(3), "** Create User Set! **");
    // Set n is object n * 4 of the table, so set 3 is object 12. A state above 1 shows that asking
    // for the set and its name created nothing.
    EXPECT_GT(song::ObjectSlotState(song::CurrentSong(), song::kTableTransforms, 12), 1);
    EXPECT_EQ(TransformSetName(-13), "Crescendo");
    EXPECT_EQ(TransformSetName(-14), "** Create User Set! **");
}

TEST_F(TransformSetTest, HalfSpeedPresetWritesItsValuesOverClearedFields) {
    // The set still has the user tag when the leftovers are planted, so asking for -10 finds
    // another tag and must rebuild.
    song::Addr a = GetTransformSet(0);
    ASSERT_NE(a, 0u);
    // Leftovers of another preset are cleared first.
    for (uint32_t off : {142u, 161u, 179u, 197u, 215u, 233u})
        at(a)[off] = 99;
    a = GetTransformSetOrPreset(-10);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(tag(a), -10);
    EXPECT_EQ(at(a)[143], 7);
    EXPECT_EQ(at(a)[251], 7);
    EXPECT_EQ(u32(a, 260), 20000u);
    EXPECT_EQ(u32(a, 152), 20000u);
    EXPECT_EQ(at(a)[178], 1);
    EXPECT_EQ(u32(a, 180), 144u);
    for (uint32_t off : {142u, 161u, 179u, 197u, 215u, 233u})
        EXPECT_EQ(at(a)[off], 0) << off;

    // The same preset asked again rewrites nothing.
    at(a)[143] = 55;
    EXPECT_EQ(GetTransformSetOrPreset(-10), a);
    // The planted 55 survives because the tag is already -10. A rebuild would have put 7 back.
    EXPECT_EQ(at(a)[143], 55);
    // Another preset clears and writes again.
    a = GetTransformSetOrPreset(-12);
    // Preset -12 leaves this byte at zero, so the 55 can only have gone through the clearing.
    EXPECT_EQ(at(a)[143], 0);
    EXPECT_EQ(u32(a, 180), 224u);
    EXPECT_EQ(at(a)[215], 9);
    EXPECT_EQ(u32(a, 224), 833u);
    EXPECT_EQ(u32(a, 228), 7510u);
}

TEST_F(TransformSetTest, PresetTableBytes) {
    struct Case {
        int n;
        std::map<uint32_t, uint32_t> bytes, words;
    };
    // The cases run in one song, each over the bytes of the one before. So -20 meets the 17 that
    // -13 left at 233, and the zero expected there proves the clearing.
    const Case cases[] = {
        {0, {{251, 15}}, {{260, 40}}},
        {-3, {{251, 1}}, {{260, 240}}},
        {-8, {{143, 13}, {142, 5}}, {}},
        {-9, {{233, 12}, {251, 12}, {143, 12}}, {{242, 10}, {260, 10}, {152, 10}}},
        {-13, {{233, 17}, {142, 5}}, {{242, 1}, {246, 127}}},
        {-20, {{233, 0}, {251, 0}}, {{180, 144}}}, // beyond the list: cleared only
    };
    for (const Case& c : cases) {
        const song::Addr a = GetTransformSetOrPreset(c.n);
        ASSERT_NE(a, 0u);
        EXPECT_EQ(tag(a), c.n);
        for (auto [off, v] : c.bytes)
            EXPECT_EQ(at(a)[off], v) << c.n << " +" << off;
        for (auto [off, v] : c.words)
            EXPECT_EQ(u32(a, off), v) << c.n << " +" << off;
    }
}

TEST_F(TransformSetTest, ShortSetOfADamagedSongIsNeverWritten) {
    // An old song's set 1 holds only 100 bytes.
    ASSERT_NE(song::SongObjectGetOrCreate(song::kTableTransforms, 4, 100), 0u);
    const song::Addr before = song::SongTableLookupInSong(song::CurrentSong(), song::kTableTransforms, 4);
    std::vector<uint8_t> bytes(at(before), at(before) + 100);
    // The 20 bytes behind the object are kept too, to catch a write at a full set's offsets, which
    // reach past 100.
    const std::vector<uint8_t> next(at(before) + 100, at(before) + 120);
    EXPECT_EQ(GetTransformSet(1), 0u);
    EXPECT_EQ(GetTransformSetOrPreset(1), 0u);
    EXPECT_EQ(TransformSetName(1), "** Create User Set! **");
    // The object is looked up again after the calls, so the comparison holds even if its address
    // has changed.
    const song::Addr after = song::SongTableLookupInSong(song::CurrentSong(), song::kTableTransforms, 4);
    EXPECT_EQ(std::vector<uint8_t>(at(after), at(after) + 100), bytes);
    EXPECT_EQ(std::vector<uint8_t>(at(after) + 100, at(after) + 120), next);
}

TEST_F(TransformSetTest, NoSongGivesNull) {
    song::ResetSongModel();
    EXPECT_EQ(GetTransformSet(0), 0u);
    EXPECT_EQ(GetTransformSetOrPreset(-10), 0u);
    EXPECT_EQ(TransformSetName(1), "** Create User Set! **");
}

} // namespace
