// The plug-in window header's figures and the channel, slot and side-chain choices it offers.
#include "audio/mixer/config_inserts.h"
#include "audio/mixer/plugin_header.h"
#include "insert_fixture.h"

namespace mizar::audio::inserttest {
namespace {

TEST(PluginHeader, WidthsEditorPlaceAndLevelStrip) {
    EXPECT_EQ(PluginHeaderMinWidth(false, 5), 270);
    EXPECT_EQ(PluginHeaderMinWidth(true, 0), 270);
    EXPECT_EQ(PluginHeaderMinWidth(true, 1), 360);
    // A 200-pixel editor under a 270-pixel header is centred with 35 pixels each side.
    PluginEditorPlace p = PluginEditorPlaceUnderHeader(200, 100, 270, 0);
    EXPECT_EQ(p.inset, 35);
    EXPECT_EQ(p.left, 35);
    EXPECT_EQ(p.right, 235);
    EXPECT_EQ(p.top, 42);
    EXPECT_EQ(p.bottom, 142);
    EXPECT_EQ(p.window_width, 270);
    EXPECT_EQ(p.window_height, 142);
    p = PluginEditorPlaceUnderHeader(400, 300, 360, LevelStripHeight(400, 7));
    EXPECT_EQ(p.inset, 0);
    EXPECT_EQ(p.left, 0);
    EXPECT_EQ(p.right, 400);
    EXPECT_EQ(p.window_height, 300 + 42 + 124);
    p = PluginEditorPlaceUnderHeader(0, 300, 270, 0);
    EXPECT_EQ(p.window_width, 230);
    EXPECT_EQ(p.window_height, 40);
    EXPECT_EQ(LevelStripHeight(539, 7), 124);
    EXPECT_EQ(LevelStripHeight(540, 7), 76);
    EXPECT_EQ(LevelStripHeight(540, 0), 0);
    EXPECT_EQ(PluginProgramNumberText(6), "PROG 07");
    EXPECT_EQ(PluginProgramNumberText(8), "PROG 09");
    EXPECT_EQ(PluginProgramNumberText(9), "PROG 10");
    EXPECT_EQ(PluginProgramNumberText(99), "PROG 100");
}

TEST(PluginHeader, SideChainSourcesByChannel) {
    constexpr uint32_t kTrack = 1, kInput = 2, kBus = 32, kStereoOut = 1u << 12;
    struct Case {
        int type;
        bool aux;
        uint32_t mask;
    } cases[] = {
        {config::kTypeInput, true, kTrack | kInput | kBus},
        {config::kTypeOutput | config::kStereo, true, kTrack | kInput | kBus | kStereoOut},
        {config::kTypeInput, false, 0},
        {config::kTypeOutput, false, kTrack | kBus | kStereoOut},
        {config::kTypeBus | config::kStereo, false, kTrack | kBus},
        {config::kTypeTrack, false, kTrack},
        {config::kTypeInstrument, false, kTrack},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SideChainSourceKinds(c.type, c.aux), c.mask) << c.type << " " << c.aux;
}

// The plug-in sits in slot 2 behind two empty slots: the configuration passes and the store find it.
class PluginHeaderChoices : public InsertFixture {};

TEST_F(PluginHeaderChoices, ChannelMenuListsChannelsWithPluginsAndASlotChoiceFollowsThem) {
    OpenDriver("unused.wav");
    NewSong();
    const int gainer = MonoNumber("Gainer");
    ASSERT_GE(gainer, 0);
    EXPECT_EQ(ChannelListMap(Block(), 0, 0, 0), 0);
    EXPECT_EQ(PluginWindowChannelSlot(Input(), 1), 0);
    ASSERT_NE(InsertSetPlugin(Input(), gainer, 2, nullptr, true), nullptr);
    const int32_t index = AudioConfigSlotOf(Block(), Input());
    EXPECT_TRUE(ChannelHasPlugin(Input()));
    EXPECT_EQ(ChannelListMap(Block(), 0, 0, 0), 1);
    EXPECT_EQ(ChannelListMap(Block(), 0, 1, 0), index);
    EXPECT_EQ(ChannelListMap(Block(), 1, 1, 0), -1);
    EXPECT_EQ(ChannelListMap(Block(), index, 2, 0), 0);
    EXPECT_EQ(ChannelListMap(Block(), index + 1, 2, 0), -1);
    EXPECT_EQ(ChannelListMap(Block(), 0, 3, 0), -1);
    EXPECT_GE(ChannelListMap(Block(), 0, 0, 1u << config::kTypeInput % 16), 1);
    // The window showed slot 1: it moves to the channel's plug-in in slot 2.
    EXPECT_EQ(PluginWindowChannelSlot(Input(), 1), 2);
    EXPECT_EQ(PluginWindowChannelSlot(Input(), 2), 2);

    InsertRecord* before = ChannelInsert(InputState(), 2, false);
    ASSERT_NE(before, nullptr);
    EXPECT_TRUE(SideChainChosen(Input(), 2, 0, 1));
    const uint8_t* s = AudioConfigFind(Block(), Input(), kTypeInsert, 2);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s[pdesc::kSideKind], 0);
    EXPECT_EQ(s[pdesc::kSideIndex], 1);
    EXPECT_EQ(ChannelInsert(InputState(), 2, false), before); // the plug-in kept running
    EXPECT_FALSE(SideChainChosen(Input(), 3, 0, 0));          // an empty slot has no record
    // The menus: the channel menu lists the one channel with a plug-in, the slot menu names
    // empty slots by number, the side-chain menu offers the inputs (the family has Aux channels).
    const ChoiceMenuNode channels = PluginWindowChannelMenu(Block(), index);
    ASSERT_EQ(channels.children.size(), 1u);
    EXPECT_EQ(channels.children[0].value, index);
    EXPECT_EQ(channels.children[0].text, PluginWindowChannelName(Input()));
    EXPECT_TRUE(channels.children[0].checked);
    EXPECT_EQ(PluginWindowChannelName(nullptr), "Unknown");
    const ChoiceMenuNode slots = PluginWindowSlotMenu(Input(), 2);
    // Behind the filled slot the channel keeps a spare one, as the family allows four.
    ASSERT_EQ(slots.children.size(), 4u);
    EXPECT_EQ(slots.children[0].text, "Insert 1");
    EXPECT_EQ(slots.children[1].text, "Insert 2");
    EXPECT_EQ(slots.children[2].text, "Gainer");
    EXPECT_TRUE(slots.children[2].checked);
    EXPECT_EQ(slots.children[3].text, "Insert 4");
    ChoiceMenuNode side = SideChainMenu(Input(), 2);
    ASSERT_GE(side.children.size(), 2u);
    EXPECT_EQ(side.children[0].text, "None");
    const ChoiceMenuNode* input1 = ChoiceMenuFind(side, 1 << 8 | 0);
    ASSERT_NE(input1, nullptr);
    EXPECT_TRUE(input1->checked); // it has insert slots
    EXPECT_FALSE(input1->disabled);
    EXPECT_TRUE(SideChainChosenValue(Input(), 2, 1 << 8 | 1));
    side = SideChainMenu(Input(), 2);
    EXPECT_FALSE(side.children[0].checked);
    ASSERT_NE(ChoiceMenuFind(side, 1 << 8 | 1), nullptr);
    EXPECT_TRUE(ChoiceMenuFind(side, 1 << 8 | 1)->current);
    EXPECT_TRUE(SideChainChosenValue(Input(), 2, -1));
    EXPECT_TRUE(SideChainMenu(Input(), 2).children[0].checked);

    // A plug-in behind empty slots is stored with the song too.
    song::SetCurrentSong(song);
    EXPECT_EQ(AudioConfigStoreInserts(), 1);
}

} // namespace
} // namespace mizar::audio::inserttest
