// The audio configuration window's table: which channels are rows in each view, its extents, the
// texts of an empty view, and the window itself.
#include "audio/mixer/io_labels.h"
#include "audio/mixer/windows/config_menu.h"
#include "audio/mixer/windows/config_window.h"
#include "insert_fixture.h"
#include "platform/gui/application.h"

namespace mizar::audio::inserttest {
namespace {

class ConfigWindow : public InsertFixture {
protected:
    void SetUp() override {
        InsertFixture::SetUp();
        OpenDriver("config.wav");
        NewSong();
    }
    static uint8_t* Header() { return Block(); }
    static int Count() { return int16_t(le16(Header() + config::hdr::kCount)); }
    // Every channel unused.
    static void UseNone() {
        for (int k = 0; k < Count(); ++k)
            if (uint8_t* r = AudioConfigRecordAtSlot(Header(), k);
                r && config::IsChannelType(int16_t(le16(r + config::rec::kType))))
                r[chn::kUse] = 0;
    }
};

TEST_F(ConfigWindow, TheTableIsAsWideAsItsInsertAndSendColumns) {
    Header()[config::hdr::kSlotsPerKind + 1] = 4; // insert slots
    Header()[config::hdr::kSlotsPerKind + 0] = 3; // send slots
    const config::ConfigWindowLayout l =
        config::AudioConfigWindowLayout(config::kViewAll, Header(), 0, 0, 12);
    EXPECT_EQ(l.content_width, 118 + 384 + 246);
    EXPECT_EQ(l.content_width, 748);
    EXPECT_EQ(config::AudioConfigWindowLayout(config::kViewAll, Header(), 900, 0, 12).content_width, 900);
    ASSERT_FALSE(l.rows.empty());
    EXPECT_EQ(l.content_height, int(l.rows.size()) * 17 + l.groups * 12 + 24);
    EXPECT_GT(l.groups, 0) << "the kinds of the family form groups";
    EXPECT_EQ(config::AudioConfigWindowLayout(config::kViewLabels, Header(), 0, 0, 12).first_column, 100);
}

TEST_F(ConfigWindow, TheUsedViewListsOnlyUsedChannelsAndSaysWhenNothingIsInUse) {
    UseNone();
    config::ConfigWindowLayout l = config::AudioConfigWindowLayout(config::kViewUsed, Header(), 0, 0, 12);
    EXPECT_TRUE(l.rows.empty());
    EXPECT_EQ(config::AudioConfigWindowEmptyText(config::kViewUsed, Header(), l), "Nothing in use");
    // Only the channels objects use are rows.
    Input()[chn::kUse] = 1;
    AudioConfigFind(Header(), nullptr, config::kTypeAux, 1)[chn::kUse] = 2;
    l = config::AudioConfigWindowLayout(config::kViewUsed, Header(), 0, 0, 12);
    ASSERT_EQ(l.rows.size(), 2u);
    EXPECT_EQ(l.rows[0], Input());
    EXPECT_EQ(l.groups, 1);
    EXPECT_EQ(config::AudioConfigWindowEmptyText(config::kViewUsed, Header(), l), "");
}

TEST_F(ConfigWindow, TheLabelViewWithoutLabelsNamesTheFamily) {
    config::ResetIOLabels();
    const config::ConfigWindowLayout l =
        config::AudioConfigWindowLayout(config::kViewLabels, Header(), 0, 0, 12);
    EXPECT_TRUE(l.rows.empty());
    EXPECT_EQ(config::AudioConfigWindowEmptyText(config::kViewLabels, Header(), l),
              std::string(AudioDriverFamilyName(kFamily)) + " not in use");
}

TEST_F(ConfigWindow, OpensOnTheFamilyWithItsTitlesAndRows) {
    static char arg0[] = "audio_mixer_insert_tests";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(gui::GuiStartup(1, argv));
    AudioDrivers().first_family = kFamily;
    const std::vector<std::string> titles = config::AudioConfigWindowTitles(config::kViewAll, Header());
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles[0], "Input  " + std::string(AudioDriverFamilyName(kFamily)));
    const std::vector<std::string> cells =
        config::AudioConfigWindowCells(config::kViewAll, Header(), Input());
    EXPECT_EQ(cells.size(), titles.size());
    config::AudioConfigWindowOpen();
    EXPECT_TRUE(config::AudioConfigWindowIsOpen());
    if (const char* shots = getenv("MIZAR_SHOTS"))
        config::AudioConfigWindowSavePicture(std::string(shots) + "/config-window.png");
    // The Edit menu's commands follow the family and page shown.
    EXPECT_EQ(mixer::AudioConfigWindow().family_shown, kFamily);
    EXPECT_EQ(mixer::AudioConfigRemove(mixer::kAskEnabled | mixer::kRemovePlugins), 1);
    config::AudioConfigSetView(config::kViewLabels);
    EXPECT_TRUE(config::AudioConfigWindowIsOpen());
    EXPECT_EQ(mixer::AudioConfigWindow().page, mixer::kAudioConfigLabelsPage);
    EXPECT_EQ(mixer::AudioConfigRemove(mixer::kAskEnabled | mixer::kRemovePlugins), 0);
    EXPECT_EQ(mixer::AudioConfigResetLabels(mixer::kAskEnabled), 1);
}

} // namespace
} // namespace mizar::audio::inserttest
