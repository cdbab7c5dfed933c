// The audio configuration window's table: which channels are rows in each view, its extents, the
// texts of an empty view, and the window itself.
#include "audio/mixer/insert_slots.h"
#include "audio/mixer/io_labels.h"
#include "audio/mixer/strip_choices.h"
#include "audio/mixer/windows/channel_strip.h"
#include "audio/mixer/windows/config_menu.h"
#include "audio/mixer/windows/config_song_copy.h"
#include "audio/mixer/windows/config_window.h"
#include "insert_fixture.h"
#include "platform/gui/application.h"
#include "platform/gui/menu.h"
#include "song/sequence.h"
#include "viewengine/song_images.h"
#include "viewengine/undo.h"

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

// The removal and its undo reach the running driver: the plug-in goes from the channel and the
// undo puts it back there, with the configuration the song holds again.
TEST_F(ConfigWindow, AnUndoneRemovalPutsThePluginBackIntoTheDriver) {
    song::SetCurrentSong(song);
    view::ResetUndo();
    mixer::AudioConfigMenuInstall();
    mixer::AudioConfigWindow().family_shown = kFamily;
    const int gainer = MonoNumber("Gainer");
    ASSERT_GE(gainer, 0);
    ASSERT_NE(config::InsertSetPlugin(Input(), gainer, 0, nullptr, true), nullptr);
    ASSERT_NE(ChannelInsert(InputState(), 0, false), nullptr);
    EXPECT_EQ(mixer::AudioConfigRemove(mixer::kRemovePlugins), 1);
    EXPECT_EQ(ChannelInsert(InputState(), 0, false), nullptr);
    EXPECT_EQ(AudioConfigFind(Header(), Input(), config::kTypeInsert, 0), nullptr);
    view::UndoTrimForMemory(); // the idle keeps the step
    EXPECT_EQ(mixer::AudioConfigUndo(0), 1);
    ASSERT_NE(AudioConfigFind(Header(), Input(), config::kTypeInsert, 0), nullptr);
    InsertRecord* back = ChannelInsert(InputState(), 0, false);
    ASSERT_NE(back, nullptr) << "the driver runs the plug-in the configuration names again";
    EXPECT_NE(back->instance, nullptr);
    view::ResetUndo();
    view::UndoAudio().config_restored = nullptr;
}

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

// The table's cells are the strips' values: an insert chosen in the table fills the channel's slot
// (Ctrl bypasses it) and tells every object on the channel to redraw.
TEST_F(ConfigWindow, AnInsertChosenInTheTableIsTheChannelsOnEveryStripAndCtrlBypassesIt) {
    static char arg0[] = "audio_mixer_insert_tests";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(gui::GuiStartup(1, argv));
    AudioDrivers().first_family = kFamily;
    InsertMenus().no_window_for_new_plugins = true;
    const int32_t second = AudioObjectOn(Input());
    platform::put_le32(Header() + config::hdr::kFlags, le32(Header() + config::hdr::kFlags) | (1u << 26));
    platform::put_le32(Input() + chn::kFlags, le32(Input() + chn::kFlags) | (1u << 27));
    ASSERT_GE(Header()[config::hdr::kSlotsPerKind + 1], 1) << "the family has insert slots";
    config::AudioConfigWindowOpen();
    config::AudioConfigSetView(config::kViewAll);
    const int gainer = MonoNumber("Gainer");
    ASSERT_GE(gainer, 0);
    auto change_flags = [&](int32_t n) { return le16(song->ptr(song::EnvObjectByNumber(n)) + 148); };
    put_le16(song->ptr(song::EnvObjectByNumber(second)) + 148, 0);

    // Nothing chosen changes nothing.
    gui::ChoosePopupCommandForTest(0);
    EXPECT_FALSE(config::AudioConfigWindowCellClick(config::kTypeInput, 0, 1, 0, 0, false));
    gui::ChoosePopupCommandForTest(uint32_t(gainer + 2));
    EXPECT_TRUE(config::AudioConfigWindowCellClick(config::kTypeInput, 0, 1, 0, 0, false));
    EXPECT_EQ(config::StripInsertText(Input(), 0), "Gainer");
    EXPECT_NE(change_flags(second), 0) << "the other strip on the channel redraws";
    EXPECT_EQ(config::AudioConfigWindowCells(config::kViewAll, Header(), Input())[1], "Gainer");

    const uint8_t* s = AudioConfigFind(Header(), Input(), config::kTypeInsert, 0);
    ASSERT_NE(s, nullptr);
    const uint8_t bypass = s[config::ins::kBypass];
    EXPECT_TRUE(config::AudioConfigWindowCellClick(config::kTypeInput, 0, 1, 0, 0, true));
    s = AudioConfigFind(Header(), Input(), config::kTypeInsert, 0);
    EXPECT_NE(s[config::ins::kBypass], bypass);
    // A column past the table, or a channel the family does not have, is no cell.
    EXPECT_FALSE(config::AudioConfigWindowCellClick(config::kTypeInput, 0, 99, 0, 0, false));
    EXPECT_FALSE(config::AudioConfigWindowCellClick(config::kTypeInput, 900, 1, 0, 0, false));

    // The move tool: a click opens no menu; the plug-in is carried to an empty slot, copied with
    // Ctrl; an empty source, the slot itself or an occupied target change nothing. A plug-in in
    // the last slot opens a spare one, and the table's columns follow.
    ASSERT_EQ(Header()[config::hdr::kSlotsPerKind + 1], 2);
    config::AudioConfigWindowSetTool(config::kConfigToolMove);
    gui::ChoosePopupCommandForTest(uint32_t(gainer + 2));
    EXPECT_FALSE(config::AudioConfigWindowCellClick(config::kTypeInput, 0, 2, 0, 0, false));
    EXPECT_EQ(config::StripInsertText(Input(), 1), "") << "no menu with the move tool";
    gui::ChoosePopupCommandForTest(0);
    const int in = config::kTypeInput;
    EXPECT_TRUE(config::AudioConfigWindowDropInsert(in, 0, 1, in, 0, 2, false));
    EXPECT_EQ(config::StripInsertText(Input(), 0), "");
    EXPECT_EQ(config::StripInsertText(Input(), 1), "Gainer");
    EXPECT_EQ(config::AudioConfigWindowTitles(config::kViewAll, Header()).size(),
              config::AudioConfigWindowCells(config::kViewAll, Header(), Input()).size());
    EXPECT_FALSE(config::AudioConfigWindowDropInsert(in, 0, 1, in, 0, 2, false)) << "an empty source";
    EXPECT_FALSE(config::AudioConfigWindowDropInsert(in, 0, 2, in, 0, 2, false)) << "itself";
    EXPECT_TRUE(config::AudioConfigWindowDropInsert(in, 0, 2, in, 0, 1, true));
    EXPECT_EQ(config::StripInsertText(Input(), 0), "Gainer");
    EXPECT_EQ(config::StripInsertText(Input(), 1), "Gainer") << "a copy leaves the source";
    EXPECT_FALSE(config::AudioConfigWindowDropInsert(in, 0, 2, in, 0, 1, false)) << "occupied";
    EXPECT_EQ(config::StripInsertText(Input(), 1), "Gainer");
    config::AudioConfigWindowSetTool(config::kConfigToolArrow);
}

// The label view: a label edited to blanks stays as it was, a new one shows the user labels; Ctrl
// gives a check box's flags to every entry of the same kind.
TEST_F(ConfigWindow, LabelsEditedInPlaceKeepTheirFieldAndBlanksChangeNothing) {
    config::ResetIOLabels();
    config::IOLabels().tables[kFamily] = config::IOLabelTableCreate(kFamily);
    uint8_t* e = config::IOLabelEntry(kFamily, config::kTypeInput, 0);
    ASSERT_NE(e, nullptr);
    const std::vector<uint8_t> before(e, e + config::kLabelEntrySize);
    EXPECT_FALSE(config::AudioConfigLabelEdited(kFamily, config::kTypeInput, 0, false, "    "));
    EXPECT_EQ(std::vector<uint8_t>(e, e + config::kLabelEntrySize), before);

    EXPECT_TRUE(config::AudioConfigLabelEdited(kFamily, config::kTypeInput, 0, false, "  Vocal Mic  "));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e + config::lbl::kLong)), "Vocal Mic");
    EXPECT_EQ(e[config::lbl::kFlags], config::kLabelShowUser);
    // A label longer than its field is cut to the field, keeping its terminator.
    EXPECT_TRUE(config::AudioConfigLabelEdited(kFamily, config::kTypeInput, 0, true, "Overheads"));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e + config::lbl::kShort)), "Overhea");
    EXPECT_TRUE(config::AudioConfigLabelEdited(kFamily, config::kTypeInput, 0, false, std::string(40, 'x')));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e + config::lbl::kLong)), std::string(15, 'x'));
    EXPECT_EQ(e[config::lbl::kShort], 'O') << "the long label stays in its field";
    const std::vector<std::string> cells =
        config::AudioConfigWindowCells(config::kViewLabels, Header(), Input());
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells[2], std::string(15, 'x'));
    EXPECT_EQ(cells[3], "Overhea");
    EXPECT_EQ(config::AudioChannelDisplayName(Header(), Input(), false), std::string(15, 'x'));

    uint8_t* other = config::IOLabelEntry(kFamily, config::kTypeInput, 1);
    uint8_t* output = config::IOLabelEntry(kFamily, config::kTypeOutput, 0);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(output, nullptr);
    const uint8_t output_flags = output[config::lbl::kFlags];
    EXPECT_TRUE(
        config::AudioConfigLabelCheck(kFamily, config::kTypeInput, 0, config::kLabelShowDriver, true, false));
    EXPECT_EQ(e[config::lbl::kFlags], config::kLabelShowUser | config::kLabelShowDriver);
    EXPECT_NE(other[config::lbl::kFlags], e[config::lbl::kFlags]);
    EXPECT_TRUE(
        config::AudioConfigLabelCheck(kFamily, config::kTypeInput, 0, config::kLabelShowUser, false, true));
    EXPECT_EQ(e[config::lbl::kFlags], config::kLabelShowDriver);
    EXPECT_EQ(other[config::lbl::kFlags], config::kLabelShowDriver) << "Ctrl: every input takes the flags";
    EXPECT_EQ(output[config::lbl::kFlags], output_flags) << "other kinds keep theirs";
    config::ResetIOLabels();
}

// The value menus of inputs, outputs and sends: entries under their kind's folder, a labelled
// channel by its configured name with the label in parentheses.
TEST_F(ConfigWindow, AnInputMenuFoldsItsChannelsByKindAndNamesALabelledOneWithItsLabel) {
    config::ResetIOLabels();
    config::IOLabels().tables[kFamily] = config::IOLabelTableCreate(kFamily);
    uint8_t* aux = AudioConfigFind(Header(), nullptr, config::kTypeAux, 0);
    ASSERT_NE(aux, nullptr);
    const auto names = [](const config::ChoiceMenuNode& n) {
        std::vector<std::string> v;
        for (const config::ChoiceMenuNode& c : n.children)
            v.push_back(c.folder ? c.text + "\\" : c.text);
        return v;
    };
    config::ChoiceMenuNode menu = config::StripValueChoiceMenu(config::kChoiceInput, Header(), aux, 0);
    ASSERT_EQ(names(menu), (std::vector<std::string>{"No Input", "Input \\"}));
    EXPECT_EQ(names(menu.children[1]), (std::vector<std::string>{"Input 1", "Input 2"}))
        << "the single Mono folder is folded into Input";

    ASSERT_TRUE(config::AudioConfigLabelEdited(kFamily, config::kTypeInput, 1, false, "Vox"));
    menu = config::StripValueChoiceMenu(config::kChoiceInput, Header(), aux, 0);
    ASSERT_EQ(menu.children.size(), 2u);
    EXPECT_EQ(names(menu.children[1]), (std::vector<std::string>{"Input 1", "Input 2  (Vox)"}));
    // The current value is checked.
    const int16_t input = int16_t(le16(aux + chn::kInput));
    const config::ChoiceMenuNode* current = config::ChoiceMenuFind(menu, input);
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(current->checked);
    config::ResetIOLabels();
}

// Copies of configuration blocks between songs: a snapshot of one family put back restores its
// bytes and no other family's; a snapshot without the family offers a compatible one across
// families ("Cancel" changes nothing); a damaged or empty source block is never copied.
TEST_F(ConfigWindow, ASnapshotOfOneFamilyRestoresItsBytesAndNothingElse) {
    constexpr int kOther = 8;
    auto bytes = [](int family) {
        const uint8_t* b = AudioConfigBlockOfFamily(family);
        return b ? std::vector<uint8_t>(b, b + AudioConfigBlockBytes(b)) : std::vector<uint8_t>{};
    };
    song::SongArena* own = song;
    const std::vector<uint8_t> before = bytes(kFamily);
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(bytes(kOther).empty());
    // The snapshot: a second song holding a copy of the family.
    song::SongArena* snapshot = song::CreateNewSong(512 * 1024);
    ASSERT_NE(snapshot, nullptr);
    song::SetCurrentSong(snapshot);
    ASSERT_EQ(config::AudioConfigCopyFamilyFromSong(own, kFamily, true), 1);
    EXPECT_EQ(bytes(kFamily), before);
    // A change, then the snapshot put back.
    song::SetCurrentSong(own);
    Input()[chn::kVolume] = uint8_t(Input()[chn::kVolume] ^ 0x1f);
    ASSERT_NE(bytes(kFamily), before);
    app::AlertTestReset();
    EXPECT_EQ(config::AudioConfigCopyFamilyFromSong(snapshot, kFamily, false), 1);
    EXPECT_EQ(bytes(kFamily), before);
    EXPECT_TRUE(bytes(kOther).empty()) << "no other family came along";
    EXPECT_TRUE(app::AlertTestLog().empty());

    // A source whose header has no channels, or whose total runs past its bytes, is not copied.
    song::SetCurrentSong(snapshot);
    uint8_t* shot = AudioConfigBlockOfFamily(kFamily);
    const uint8_t count[2] = {shot[config::hdr::kCount], shot[config::hdr::kCount + 1]};
    put_le16(shot + config::hdr::kCount, 0);
    song::SetCurrentSong(own);
    Input()[chn::kVolume] = uint8_t(Input()[chn::kVolume] ^ 0x1f);
    const std::vector<uint8_t> changed = bytes(kFamily);
    EXPECT_EQ(config::AudioConfigCopyFamilyFromSong(snapshot, kFamily, false), 0);
    EXPECT_EQ(bytes(kFamily), changed);
    shot[config::hdr::kCount] = count[0], shot[config::hdr::kCount + 1] = count[1];
    const uint32_t total = le32(shot + config::hdr::kTotal);
    platform::put_le32(shot + config::hdr::kTotal, 1u << 30);
    EXPECT_EQ(config::AudioConfigCopyFamilyFromSong(snapshot, kFamily, false), 0);
    EXPECT_EQ(bytes(kFamily), changed);
    platform::put_le32(shot + config::hdr::kTotal, total);

    // A snapshot without this family but with a compatible one: asked across families.
    song::SongArena* foreign = song::CreateNewSong(512 * 1024);
    ASSERT_NE(foreign, nullptr);
    song::SetCurrentSong(foreign);
    // The foreign song holds this song's block as family kOther's: under its key, with its family.
    ASSERT_TRUE(view::CopyObjectImage(own, song::kTableScoreObjects, view::AudioConfigKey(kFamily),
                                      view::AudioConfigKey(kOther)));
    uint8_t* other = AudioConfigBlockOfFamily(kOther);
    ASSERT_NE(other, nullptr);
    put_le16(other + config::hdr::kFamily, kOther);
    AudioConfigFind(other, nullptr, config::kTypeInput, 0)[chn::kVolume] = 3;
    ASSERT_EQ(AudioConfigBlockOfFamily(kFamily), nullptr);
    song::SetCurrentSong(own);
    app::AlertTestReset();
    app::AlertTestAnswers({1});
    EXPECT_EQ(config::AudioConfigCopyFamilyFromSong(foreign, kFamily, false), 1);
    EXPECT_EQ(bytes(kFamily), changed) << "Cancel leaves the song as it was";
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_EQ(app::AlertTestLog()[0].lines[0], "You're about to copy the");
    // All-families mode never asks.
    EXPECT_EQ(config::AudioConfigCopyFamilyFromSong(foreign, kFamily, true), 0);
    EXPECT_EQ(app::AlertTestLog().size(), 1u);
    app::AlertTestAnswers({2});
    // The volume travels to channels that have a fader.
    platform::put_le32(Input() + chn::kFlags, le32(Input() + chn::kFlags) | (1u << 13));
    EXPECT_EQ(config::AudioConfigCopyFamilyFromSong(foreign, kFamily, false), 1);
    EXPECT_EQ(Input()[chn::kVolume], 3) << "the channel's settings came across families";
    song::SetCurrentSong(own);
    song::FreeSongArena(foreign);
    song::FreeSongArena(snapshot);
}

// A damaged block whose header's total runs past its bytes and whose table names a record at its
// end: the record is not found, and a strip of an object on it shows none of its controls.
TEST_F(ConfigWindow, ATableEntryPastTheBlocksBytesNamesNoRecord) {
    // The object first: making it moves the song's bytes.
    const int32_t number = AudioObjectOn(Input());
    uint8_t* h = Header();
    const uint32_t bytes = AudioConfigBlockBytes(h);
    ASSERT_GT(bytes, config::hdr::kTable + 8);
    const int slot = AudioConfigSlotOf(h, Input());
    ASSERT_GE(slot, 0);
    uint8_t* object = song->ptr(song::EnvObjectByNumber(number));
    ASSERT_EQ(AudioConfigRecordOfObject(object), Input());
    platform::put_le32(h + config::hdr::kTotal, 1u << 30);
    platform::put_le32(h + config::hdr::kTable + 4 * uint32_t(slot), bytes - 8);
    EXPECT_EQ(AudioConfigRecordAtSlot(h, slot), nullptr);
    EXPECT_EQ(AudioConfigRecordOfObject(object), nullptr);
    for (const config::StripBox& b : config::StripComputeLayout(object).boxes)
        EXPECT_TRUE(b.part != config::StripPart::kFader && b.part != config::StripPart::kInsert)
            << "a strip without its record shows no controls of it";
}

} // namespace
} // namespace mizar::audio::inserttest
