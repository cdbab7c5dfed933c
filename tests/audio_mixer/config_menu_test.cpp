// The audio configuration window's menus over a family's block: the removal commands (plug-ins
// and instruments told apart, Clear of every sub-item), undo back to the same bytes, and the
// enabled states and check marks.
#include "audio/mixer/windows/config_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/platform/alert.h"
#include "audio/mixer/config/config_block.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/file/services.h"
#include "song/file/song_file.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"

using namespace mizar::audio::config;
using namespace mizar::audio::mixer;
using mizar::platform::le16;
using mizar::platform::le32;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr int kFamily = 1;
// Collects what the post_message hook receives. It sits at namespace scope so that the hook's
// lambda can reach it without a capture, and it outlives a single test, which is why SetUp empties
// it.
std::vector<int32_t> g_posted;

class ConfigMenu : public ::testing::Test {
protected:
    // A failed ASSERT here, or in a Put called from here, keeps the test body from running, so the
    // tests may count on the complete set of records.
    void SetUp() override {
        mizar::song::ResetSongModel();
        mizar::song::file::ResetFileState();
        mizar::song::file::FileServices() = mizar::song::file::SongFileServices{};
        mizar::environment::InstallEnvironmentSongServices();
        mizar::app::AlertTestReset();
        mizar::app::AlertTestAnswers({});
        mizar::view::ResetMessageQueue();
        mizar::view::ResetUndo();
        ResetAudioConfig();
        AudioConfigInstall();
        ASSERT_NE(mizar::song::CreateNewSong(512 * 1024), nullptr);
        AudioConfigWindow() = {};
        // The removal command takes no family, while Block() and Records() read family 1, so the
        // window has to show family 1 for the tests to see what the command did.
        AudioConfigWindow().family_shown = kFamily;
        g_posted.clear();
        AudioConfigMenuHooksOf() = {};
        AudioConfigMenuHooksOf().post_message = [](int32_t v) { g_posted.push_back(v); };
        // An Instrument channel with its instrument, a plug-in, a send and an EQ; a Track channel
        // with a plug-in in slot 0, a send, a record path and a kind-4 item; an Output without any.
        ASSERT_NE(AudioConfigBlockGetOrCreate(kFamily), nullptr);
        // Owners go in before their sub-items, because Put looks the owner up by type and index
        // and fails when it isn't there yet.
        Put(kTypeInstrument, 0);
        Put(kTypeInsert, 0, kTypeInstrument, 0);
        Put(kTypeInsert, 1, kTypeInstrument, 0);
        Put(kTypeSend, 0, kTypeInstrument, 0);
        Put(kTypeEq, 0, kTypeInstrument, 0);
        Put(kTypeTrack, 0);
        Put(kTypeInsert, 0, kTypeTrack, 0);
        Put(kTypeSend, 0, kTypeTrack, 0);
        Put(kTypeKind3, 0, kTypeTrack, 0);
        Put(kTypeKind4, 0, kTypeTrack, 0);
        Put(kTypeOutput, 0);
    }
    void TearDown() override {
        // The hooks go first: a test's redraw lambda can count through a pointer to a local
        // variable of the test body, which no longer exists when TearDown runs.
        AudioConfigMenuHooksOf() = {};
        AudioConfigWindow() = {};
        mizar::view::ResetUndo();
        mizar::view::ResetMessageQueue();
        mizar::song::ResetSongModel();
        mizar::app::AlertTestReset();
    }
    static uint8_t* Block() { return AudioConfigBlockOfFamily(kFamily); }
    // Without an owner type the block header itself is the owner, which makes the record a
    // channel. The record is built zero-filled in a local buffer of its type's size and then
    // handed to the block.
    static void Put(int type, int index, int owner_type = -1, int owner_index = 0) {
        uint8_t* h = Block();
        uint8_t* owner = owner_type < 0 ? h : AudioConfigFind(h, nullptr, owner_type, owner_index);
        ASSERT_NE(owner, nullptr);
        Bytes r(size_t(AudioConfigRecordSizeOfType(type)), 0);
        AudioConfigRecordInit(h, r.data(), type, index);
        ASSERT_NE(AudioConfigPutRecord(h, owner, r.data()), nullptr);
    }
    // The records in order as (type, index).
    static std::vector<std::pair<int, int>> Records() {
        std::vector<std::pair<int, int>> out;
        uint8_t* h = Block();
        // The header serves as the starting cursor. The walk ends at a null result or at a type
        // that is negative as a signed 16-bit number, so the cast matters: 0xffff has to read as
        // -1, not 65535.
        for (uint8_t* r = AudioConfigNextRecord(h, h); r && int16_t(le16(r + rec::kType)) >= 0;
             r = AudioConfigNextRecord(h, r))
            out.emplace_back(int16_t(le16(r + rec::kType)), int16_t(le16(r + rec::kIndex)));
        return out;
    }
    static Bytes BlockBytes() {
        uint8_t* b = Block();
        // Takes a copy that later edits can't change. The length comes from the block itself, the
        // stored total plus 14 bytes, so snapshots of different length compare as unequal too.
        return Bytes(b, b + le32(b + hdr::kTotal) + 14);
    }
};

using List = std::vector<std::pair<int, int>>;

TEST_F(ConfigMenu, RemovalsTakeTheirKindFromEveryChannel) {
    const List all = Records();
    // 3 channels, 4 sub-items on the Instrument channel and 4 on the Track channel. Every case
    // below starts from these 11, because the undo at the end of the case before restores them.
    ASSERT_EQ(all.size(), 11u);
    struct Case {
        int parameter;
        List left;
    } cases[] = {
        // Plug-ins go, the Instrument channel's instrument stays.
        {kRemovePlugins, {{67, 0}, {1, 0}, {0, 0}, {2, 0}, {64, 0}, {0, 0}, {3, 0}, {4, 0}, {68, 0}}},
        // Only the instrument goes; a Track's slot-0 plug-in is no instrument.
        {kRemoveInstruments,
         {{67, 0}, {1, 1}, {0, 0}, {2, 0}, {64, 0}, {1, 0}, {0, 0}, {3, 0}, {4, 0}, {68, 0}}},
        {kRemoveSends, {{67, 0}, {1, 0}, {1, 1}, {2, 0}, {64, 0}, {1, 0}, {3, 0}, {4, 0}, {68, 0}}},
        {kRemoveEqs, {{67, 0}, {1, 0}, {1, 1}, {0, 0}, {64, 0}, {1, 0}, {0, 0}, {3, 0}, {4, 0}, {68, 0}}},
        {kRemoveRecordPath,
         {{67, 0}, {1, 0}, {1, 1}, {0, 0}, {2, 0}, {64, 0}, {1, 0}, {0, 0}, {4, 0}, {68, 0}}},
        // Clear: every sub-item, instruments and kind 4 included, but no channel.
        {kRemoveClear, {{67, 0}, {64, 0}, {68, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameter);
        // Leaves the removal below as the only step that can be undone.
        mizar::view::ResetUndo();
        const Bytes before = BlockBytes();
        g_posted.clear();
        // The return value counts the removed records: 11 - 9 = 2 for the plug-ins, 11 - 3 = 8 for
        // Clear.
        EXPECT_EQ(AudioConfigRemove(c.parameter), int(all.size() - c.left.size()));
        EXPECT_EQ(Records(), c.left);
        // One message per command, however many records it removes.
        EXPECT_EQ(g_posted, std::vector<int32_t>{33});
        mizar::view::UndoTrimForMemory();
        // The step has to survive the trim just before. ASSERT ends the test on failure, since the
        // next case needs the restored block.
        ASSERT_TRUE(mizar::view::UndoLastStep());
        EXPECT_EQ(BlockBytes(), before) << "undo gives the block back byte for byte";
    }
}

TEST_F(ConfigMenu, TheLabelsPageSwapsWhichItemsAreEnabled) {
    int (*const edits[])(int) = {AudioConfigUndo, AudioConfigCut, AudioConfigCopy, AudioConfigPaste,
                                 AudioConfigRemove};
    for (int page : {0, kAudioConfigLabelsPage}) {
        AudioConfigWindow().page = page;
        const int on = page == kAudioConfigLabelsPage ? 0 : 1;
        // With kAskEnabled in the parameter a command only answers 1 or 0, so the same removal
        // value can be passed to all five.
        for (auto* f : edits)
            EXPECT_EQ(f(kAskEnabled | kRemovePlugins), on) << "page " << page;
        EXPECT_EQ(AudioConfigResetLabels(kAskEnabled | kTypeInput), 1 - on) << "page " << page;
    }
    // Asking changes nothing.
    EXPECT_EQ(Records().size(), 11u);
}

TEST_F(ConfigMenu, FamilyAndViewCarryCheckMarksAndClearTheLayout) {
    int redraws = 0;
    // The hook's lambda has no capture and so can't use the local counter directly; a static
    // pointer is reachable from it and leads there.
    static int* counter = nullptr;
    counter = &redraws;
    AudioConfigMenuHooksOf().redraw = [] { ++*counter; };
    // A non-zero mark, so that the 0 expected after the family change proves the layout was
    // cleared.
    AudioConfigWindow().layout = 77;
    EXPECT_EQ(AudioConfigShowFamily(kAskChecked | kFamily), 1);
    EXPECT_EQ(AudioConfigShowFamily(kAskChecked | 9), 0);
    EXPECT_EQ(AudioConfigShowFamily(9), 1);
    EXPECT_EQ(AudioConfigWindow().family_shown, 9);
    EXPECT_EQ(AudioConfigWindow().layout, 0u);
    EXPECT_EQ(AudioConfigShowFamily(kAskChecked | 9), 1);
    EXPECT_EQ(AudioConfigShowFamily(20), 0) << "no family 20";
    EXPECT_EQ(AudioConfigWindow().family_shown, 9);
    AudioConfigWindow().layout = 5;
    EXPECT_EQ(AudioConfigSetView(2), 1);
    EXPECT_EQ(AudioConfigSetView(kAskChecked | 2), 1);
    EXPECT_EQ(AudioConfigSetView(kAskChecked | 0), 0);
    EXPECT_EQ(AudioConfigWindow().layout, 0u);
    // One redraw for family 9 and one for view 2. The kAskChecked queries and the refused family
    // 20 cause none.
    EXPECT_EQ(redraws, 2);

    // The menus: the family list names all 13, separators where the window shows them.
    const AudioConfigMenuItem* families = AudioConfigMenu(1);
    int n = 0;
    // A menu array has no stored length; an item with a null text ends it.
    while (families[n].text)
        ++n;
    EXPECT_EQ(n, 13);
    std::vector<std::string> edit;
    for (const AudioConfigMenuItem* i = AudioConfigMenu(0); i->text; ++i)
        edit.push_back(i->text);
    ASSERT_EQ(edit.size(), 20u);
    EXPECT_EQ(edit[4], "-");
    EXPECT_EQ(edit[9], "-");
    EXPECT_EQ(edit[15], "-");
    EXPECT_EQ(std::string(AudioConfigMenu(2)[2].text), "-");
}

TEST_F(ConfigMenu, OpeningRemembersTheDriverFamilyOnce) {
    static int opened_type = -1, family = 9;
    AudioConfigMenuHooksOf().open_window = [](int type) {
        opened_type = type;
        return 1;
    };
    AudioConfigMenuHooksOf().driver_family = [] { return family; };
    // SetUp left family 1 here. With 0 shown the opening takes over the driver's 9; with 3 shown,
    // further down, it keeps the 3.
    AudioConfigWindow().family_shown = 0;
    EXPECT_EQ(AudioConfigWindowOpen(0), 1);
    EXPECT_EQ(opened_type, kAudioConfigWindowType);
    EXPECT_EQ(AudioConfigWindow().family_shown, 9);
    AudioConfigShowFamily(3);
    // 5 differs from both the first driver family and the chosen 3, so a second takeover would be
    // noticed.
    family = 5;
    AudioConfigWindowOpen(0);
    EXPECT_EQ(AudioConfigWindow().family_shown, 3) << "only the first opening takes the driver's family";
}

} // namespace
