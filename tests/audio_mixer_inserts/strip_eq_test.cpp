// The EQ section of a channel strip: one type field per band plus one to add a band, "Thru"
// deleting a band and a type making one with its defaults, the knobs the type's flags give, the
// bypass button and the bands' controller numbers.
#include "audio/mixer/windows/channel_strip.h"
#include "insert_fixture.h"
#include "platform/gui/application.h"
#include "platform/gui/menu.h"

namespace mizar::audio::inserttest {
namespace {

// Both bits go into the driver slot's capabilities and into the flags of each Input's channel
// state.
constexpr uint32_t kCapEq = 1u << 28, kCapEqBands = 1u << 29;
constexpr int kParametric = 2, kHighPass = 3; // types of the five-type family 0

// Holds one strip object for the first Input and edits its EQ through clicks or EqTypeChanged.
// Results are then read back from the strip's layout and from the band's bytes in the song.
class StripEq : public InsertFixture {
protected:
    void SetUp() override {
        InsertFixture::SetUp();
        // Static storage keeps the argument strings valid after SetUp returns, in case the toolkit
        // holds on to argv.
        static char arg0[] = "audio_mixer_insert_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(gui::GuiStartup(1, argv));
        OpenDriver("eq.wav");
        // The band limit and the capabilities are set before NewSong, so the song is created with
        // them already in place.
        slot->dsp_count = 2; // two bands a channel
        slot->channel_caps |= kCapEq | kCapEqBands;
        for (AudioChannelState* c = slot->lists[kListInput]; c; c = c->next)
            c->flags |= kCapEq | kCapEqBands;
        NewSong();
        object = AudioObjectOn(Input());
        // 61 is the least width that shows the EQ section; at 60 the layout has no EQ boxes.
        put_le16(Object() + environment::envobj::kWidth, 61);
        // The type names and knob flags of family 0; the block stays the driver's.
        family = le16(Block() + hdr::kFamily);
        put_le16(Block() + hdr::kFamily, 0);
    }
    void TearDown() override {
        // Puts back the family number that SetUp overwrote with 0, before the base class tears
        // down. The check covers a SetUp that stopped before there was a block.
        if (Block()) put_le16(Block() + hdr::kFamily, family);
        InsertFixture::TearDown();
    }
    // Only the object's number is kept. The pointer is looked up on each call, so an edit that
    // moves song data cannot leave a stale one.
    uint8_t* Object() const { return song->ptr(song::EnvObjectByNumber(object)); }
    // Keeps layout order, so comparisons check the sequence as well as the set. A knob's index
    // names its field, not its place: a parametric band lists 0, 2, 1 for frequency, gain and Q.
    std::vector<std::pair<StripPart, int>> EqParts() const {
        std::vector<std::pair<StripPart, int>> v;
        for (const StripBox& b : StripComputeLayout(Object()).boxes)
            if (b.part == StripPart::kEqType || b.part == StripPart::kEqBypass || b.part == StripPart::kEqKnob)
                v.push_back({b.part, b.index});
        return v;
    }
    StripClickResult ChooseType(int band, int type) {
        for (const StripBox& b : StripComputeLayout(Object()).boxes)
            if (b.part == StripPart::kEqType && b.index == band) {
                // The command must be chosen before the click, because the menu opens inside
                // StripClick. "Thru" (-1) becomes 1, kParametric 4 and kHighPass 5.
                gui::ChoosePopupCommandForTest(uint32_t(type + 2)); // commands are the type + 2
                StripClickInput in;
                in.x = b.x + 2, in.y = b.y + 2;
                return StripClick(object, in);
            }
        ADD_FAILURE() << "no type field for band " << band;
        return StripClickResult::kNothing;
    }
    // Null while the band does not exist. Tests call it again after each edit, since choosing a
    // type can create or delete the record.
    static uint8_t* Band(int b) { return AudioConfigSubItem(Input(), kTypeEq, b); }
    int32_t object = -1;
    uint16_t family = 0;
};

using P = StripPart;

TEST_F(StripEq, AParametricBandIsMadeWithItsDefaultsAndThruDeletesIt) {
    ASSERT_EQ(Band(0), nullptr);
    EXPECT_EQ(EqParts(), (std::vector<std::pair<P, int>>{{P::kEqType, 0}})) << "one field to add a band";
    EXPECT_EQ(StripEqTypeText(Block(), Input(), 0, false), "Thru");
    EXPECT_EQ(ChooseType(0, kParametric), StripClickResult::kButtonToggled);
    ASSERT_NE(Band(0), nullptr);
    EXPECT_EQ(Band(0)[17], kParametric);
    EXPECT_EQ(Band(0)[19], 72) << "the first band's default frequency";
    EXPECT_EQ(Band(0)[23], 64) << "flat gain";
    EXPECT_EQ(StripEqTypeText(Block(), Input(), 0, false), "Parametric");
    EXPECT_EQ(StripEqTypeText(Block(), Input(), 0, true), "Param.");
    // Frequency, gain and Q (in octaves) knobs, the bypass button, and a field for the second band.
    EXPECT_EQ(EqParts(), (std::vector<std::pair<P, int>>{
                             {P::kEqType, 0}, {P::kEqBypass, 0}, {P::kEqKnob, 0}, {P::kEqKnob, 2}, {P::kEqKnob, 1},
                             {P::kEqType, 1}}));
    // Taken while the parametric band shows three knobs, to compare with the high pass that shows
    // one.
    const int height = StripComputeLayout(Object()).height;
    EXPECT_EQ(ChooseType(0, kHighPass), StripClickResult::kButtonToggled);
    EXPECT_EQ(EqParts(), (std::vector<std::pair<P, int>>{
                             {P::kEqType, 0}, {P::kEqBypass, 0}, {P::kEqKnob, 0}, {P::kEqType, 1}}))
        << "a high pass has a frequency only";
    EXPECT_EQ(StripComputeLayout(Object()).height, height) << "the missing knobs leave their rows";
    EXPECT_EQ(ChooseType(0, -1), StripClickResult::kButtonToggled);
    EXPECT_EQ(Band(0), nullptr);
    EXPECT_EQ(EqParts(), (std::vector<std::pair<P, int>>{{P::kEqType, 0}}));
    // "Thru" where there is no band changes nothing.
    EXPECT_FALSE(EqTypeChanged(object, 0, -1));
}

TEST_F(StripEq, TheBandsStopAtTheFamilysMaximumAndNarrowStripsHaveNone) {
    ASSERT_TRUE(EqTypeChanged(object, 0, kParametric));
    ASSERT_TRUE(EqTypeChanged(object, 1, kHighPass));
    int types = 0;
    for (const auto& [part, index] : EqParts())
        types += part == P::kEqType;
    // One band also gave two fields, its own and the one for adding. With both bands made, the
    // adding field is gone.
    EXPECT_EQ(types, 2) << "no third field beyond the maximum of two";
    // Band index 2 would be a third band, but dsp_count is 2.
    EXPECT_FALSE(EqTypeChanged(object, 2, kParametric));
    EXPECT_FALSE(EqTypeChanged(object, 0, 9)) << "no such type";
    put_le16(Object() + environment::envobj::kWidth, 60);
    EXPECT_TRUE(EqParts().empty());
}

TEST_F(StripEq, BypassTogglesAndTheKnobsAreTheBandsControllers) {
    ASSERT_TRUE(EqTypeChanged(object, 0, kParametric));
    for (const StripBox& b : StripComputeLayout(Object()).boxes)
        if (b.part == P::kEqBypass) {
            StripClickInput in;
            in.x = b.x + 2, in.y = b.y + 2;
            EXPECT_EQ(StripClick(object, in), StripClickResult::kButtonToggled);
            // Bit 0 of byte 25 is the bypass state; the mask leaves the other bits out of the
            // check.
            EXPECT_EQ(Band(0)[25] & 1, 1);
            // The box was computed before the first click and still serves for the second, which
            // clears the bit.
            StripClick(object, in);
            EXPECT_EQ(Band(0)[25] & 1, 0);
        }
    // Numbers run in two blocks: bands 0 and 1 use 16 + 4 * band + field, bands 2 and 3 use 48 + 4
    // * (band - 2) + field. Band 2, field 1 gives 49.
    const int expected[4][4] = {{16, 17, 18, 19}, {20, 21, 22, 23}, {48, 49, 50, 51}, {52, 53, 54, 55}};
    for (int band = 0; band < 4; ++band)
        for (int field = 0; field < 4; ++field)
            EXPECT_EQ(StripEqController(band, field), expected[band][field]);
}

} // namespace
} // namespace mizar::audio::inserttest
