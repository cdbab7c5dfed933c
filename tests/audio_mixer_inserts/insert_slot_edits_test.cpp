// Insert slots edited in the configuration: set, replaced, cleared, moved and copied between
// channels, with the refusals of a drop and the card family's order of host and card plug-ins.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "app/platform/alert.h"
#include "audio/engine/insert_slots.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/insert_slots.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/file/services.h"
#include "song/file/song_file.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::audio::config {
namespace {

using platform::le16;
using platform::le32;
using platform::put_le16;
using platform::put_le32;

// A list entry of the driver's layout: (name, source, id, inputs, outputs, registry).
std::vector<uint8_t> Entry(const char* name, uint32_t source, uint32_t id, int in, int out, int registry) {
    // The zero fill matters: the name is copied without its terminator, and fields not set here
    // read as 0.
    std::vector<uint8_t> e(pdesc::kDescriptorSize, 0);
    put_le32(e.data(), pdesc::kRecordSize);
    put_le16(e.data() + rec::kType, kTypeInsert);
    std::memcpy(e.data() + ins::kName, name, std::strlen(name));
    put_le32(e.data() + ins::kSource, source);
    put_le32(e.data() + ins::kId2, id);
    e[ins::kInFormat] = uint8_t(in);
    e[ins::kOutFormat] = uint8_t(out);
    put_le16(e.data() + 146, uint16_t(registry));
    return e;
}

// Plug-in lists laid out as the configuration reads them, as descriptors of equal size back to
// back in one byte vector.
struct Lists {
    std::vector<uint8_t> mono, stereo;
    void add(std::vector<uint8_t>& list, std::vector<uint8_t> e) {
        // The number is taken before the entry is appended, so it equals the entry's index: with
        // three descriptors in the list, the next one gets 3.
        put_le16(e.data() + ins::kPlugin, uint16_t(list.size() / pdesc::kDescriptorSize));
        list.insert(list.end(), e.begin(), e.end());
    }
};
Lists g_lists;

// Answers the same driver for whatever family is asked, with four insert places per channel. The
// views point into g_lists rather than copying it, so adding to a list can leave an earlier view
// dangling.
bool FakeSlot(int, AudioConfigSlotInfo* info) {
    info->present = info->has_driver = true;
    info->max_inserts = 4;
    info->mono = {g_lists.mono.data(), int32_t(g_lists.mono.size() / pdesc::kDescriptorSize),
                  int32_t(pdesc::kDescriptorSize)};
    info->stereo = {g_lists.stereo.data(), int32_t(g_lists.stereo.size() / pdesc::kDescriptorSize),
                    int32_t(pdesc::kDescriptorSize)};
    return true;
}

// Each automation call as (action, object, slot), in the order the calls arrived.
std::vector<std::tuple<int, int32_t, int>> g_automation;

class InsertEdits : public ::testing::Test {
protected:
    // Indexes into the mono list, which hold only as long as SetUp adds the entries in this order.
    enum { kComp = 0, kWiden = 1, kCompWide = 2, kCard = 3 };
    void SetUp() override {
        song::ResetSongModel();
        song::file::ResetFileState();
        song::file::FileServices() = song::file::SongFileServices{};
        environment::InstallEnvironmentSongServices();
        app::AlertTestReset();
        app::AlertTestAnswers({});
        ResetAudioConfig();
        AudioConfigInstall();
        InsertMenus() = InsertMenuState{};
        InsertMenus().automation_change = [](int action, int32_t object, int slot) {
            g_automation.emplace_back(action, object, slot);
        };
        g_automation.clear();
        g_lists = Lists{};
        // The two Comp entries share name, source, id and registry number and differ only in their
        // channel counts, which makes them one plug-in in two widths. Widen differs in its id as
        // well.
        g_lists.add(g_lists.mono, Entry("Comp", kVendorBuiltin, 10, 0, 0, 7));
        g_lists.add(g_lists.mono, Entry("Widen", kVendorBuiltin, 11, 1, 2, 8));
        g_lists.add(g_lists.mono, Entry("Comp", kVendorBuiltin, 10, 1, 2, 7));
        g_lists.add(g_lists.mono, Entry("CardFx", kVendorCard, 12, 0, 0, 9));
        g_lists.add(g_lists.stereo, Entry("Verb", kVendorBuiltin, 13, 2, 2, 10));
        AudioConfig().driver.slot = FakeSlot;
        song = song::CreateNewSong(512 * 1024);
        ASSERT_NE(song, nullptr);
    }
    void TearDown() override {
        app::AlertTestEnd();
        song::ResetSongModel();
    }
    // Builds a family's block with one track and one bus, both at index 0. Only the track gets an
    // audio object, which the automation calls need to name an object.
    void MakeBlock(int family) {
        this->family = family;
        ASSERT_NE(AudioConfigBlockGetOrCreate(family), nullptr);
        Put(kTypeTrack, 0);
        Put(kTypeBus, 0);
        Object(Channel(kTypeTrack));
    }
    uint8_t* Block() const { return AudioConfigBlockOfFamily(family); }
    uint8_t* Channel(int type) const { return AudioConfigFind(Block(), nullptr, type, 0); }
    // Null when the slot is empty. The block and channel are looked up on every call, so tests
    // hold no record pointer across an edit.
    uint8_t* Slot(int type, int slot) const {
        return AudioConfigFind(Block(), Channel(type), kTypeInsert, slot);
    }
    // The number is read as signed 16 bits, so a stored 0xFFFF and a slot without a record both
    // answer -1.
    int PluginAt(int type, int slot) const {
        const uint8_t* s = Slot(type, slot);
        return s ? int16_t(le16(s + ins::kPlugin)) : -1;
    }
    // The record is prepared in a temporary buffer of its type's size and then put into the block.
    void Put(int type, int index) {
        std::vector<uint8_t> r(size_t(AudioConfigRecordSizeOfType(type)), 0);
        AudioConfigRecordInit(Block(), r.data(), type, index);
        ASSERT_NE(AudioConfigPutRecord(Block(), Block(), r.data()), nullptr);
    }
    void Object(const uint8_t* channel) {
        const int number = AudioConfigSlotOf(Block(), channel) + 1;
        song::Addr s = environment::EnvCreateObject(17, -1, -1, 0);
        uint8_t* o = song->ptr(song::ReadU32(song, s));
        o[147] = uint8_t(family);
        put_le16(o + 142, uint16_t(number));
    }
    song::SongArena* song = nullptr;
    int family = 9;
};

TEST_F(InsertEdits, NoEffectOnAFilledSlotDeletesItAndTheAutomationHearsOfIt) {
    MakeBlock(9);
    ASSERT_NE(InsertSetPlugin(Channel(kTypeTrack), kComp, 0, nullptr, false), nullptr);
    EXPECT_EQ(PluginAt(kTypeTrack, 0), kComp);
    // Clearing answers null just as a refusal does, so the test also looks for the slot's record
    // to see that it is gone.
    EXPECT_EQ(InsertSetPlugin(Channel(kTypeTrack), -1, 0, nullptr, false), nullptr);
    EXPECT_EQ(Slot(kTypeTrack, 0), nullptr);
    ASSERT_EQ(g_automation.size(), 2u);
    EXPECT_EQ(std::get<0>(g_automation[0]), kActionAdded);
    EXPECT_EQ(std::get<0>(g_automation[1]), kActionRemoved);
    EXPECT_EQ(std::get<2>(g_automation[1]), 0);
    // The track has an audio object, so the automation gets a positive object number.
    EXPECT_GT(std::get<1>(g_automation[1]), 0);
    // An empty slot cleared again changes nothing and tells nobody.
    EXPECT_EQ(InsertSetPlugin(Channel(kTypeTrack), -1, 0, nullptr, false), nullptr);
    EXPECT_EQ(g_automation.size(), 2u);
}

TEST_F(InsertEdits, TheSamePluginWithAnotherOutputCountKeepsTheSlotAndItsStoredSettings) {
    MakeBlock(9);
    uint8_t* s = InsertSetPlugin(Channel(kTypeTrack), kComp, 0, nullptr, false);
    ASSERT_NE(s, nullptr);
    // Written straight into the record, as if the plug-in had stored its settings there, to see
    // whether they outlive the next call.
    std::memcpy(s + ins::kPluginArea, "Warm", 4); // the stored setting's name
    put_le16(s + ins::kBypass, 1);
    s = InsertSetPlugin(Channel(kTypeTrack), kCompWide, 0, nullptr, false);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s[ins::kOutFormat], 2);
    EXPECT_EQ(std::memcmp(s + ins::kPluginArea, "Warm", 4), 0);
    EXPECT_EQ(le16(s + ins::kBypass), 1);
    // The slot's two outputs carry over to the channel, both in its computed width and in its
    // stereo flag.
    EXPECT_EQ(ChannelOutputWidth(Channel(kTypeTrack)), 2);
    EXPECT_TRUE(le32(Channel(kTypeTrack) + chn::kFlags) & kChannelStereoOut);
    // Another plug-in replaces the slot whole.
    s = InsertSetPlugin(Channel(kTypeTrack), kWiden, 0, nullptr, false);
    ASSERT_NE(s, nullptr);
    EXPECT_NE(std::memcmp(s + ins::kPluginArea, "Warm", 4), 0);
}

TEST_F(InsertEdits, DropsOntoABusCheckTheWidthsAndMoveOrCopyTheSlot) {
    MakeBlock(9);
    // Counts over the whole alert log, so the later check for 1 shows that the successful move
    // raised no second alert.
    const auto conflicts = [] {
        int n = 0;
        for (const app::ParsedAlert& a : app::AlertTestLog())
            if (!a.lines.empty() && a.lines[0] == "Mono<->Stereo conflict.") ++n;
        return n;
    };
    // A mono-to-stereo effect does not fit a Bus: the alert, and nothing moves.
    ASSERT_NE(InsertSetPlugin(Channel(kTypeTrack), kWiden, 1, nullptr, false), nullptr);
    // Widen has one input and two outputs, and the widening is what the bus refuses. The source
    // slot must survive the refusal.
    EXPECT_EQ(InsertDropPlugin(Channel(kTypeTrack), 1, Channel(kTypeBus), 0, false), nullptr);
    EXPECT_EQ(conflicts(), 1);
    EXPECT_EQ(PluginAt(kTypeTrack, 1), kWiden);
    EXPECT_EQ(Slot(kTypeBus, 0), nullptr);
    // Empties slot 1 again, so the moves below start from a track with no widening effect.
    InsertSetPlugin(Channel(kTypeTrack), -1, 1, nullptr, false);

    // A mono effect from a mono track onto a mono bus moves, its stored bytes with it.
    uint8_t* s = InsertSetPlugin(Channel(kTypeTrack), kComp, 0, nullptr, false);
    ASSERT_NE(s, nullptr);
    std::memcpy(s + ins::kPluginArea, "Tape", 4);
    // The stored bytes show that the record itself travelled and was not built anew from the list
    // entry.
    ASSERT_NE(InsertDropPlugin(Channel(kTypeTrack), 0, Channel(kTypeBus), 0, false), nullptr);
    EXPECT_EQ(Slot(kTypeTrack, 0), nullptr);
    ASSERT_NE(Slot(kTypeBus, 0), nullptr);
    EXPECT_EQ(std::memcmp(Slot(kTypeBus, 0) + ins::kPluginArea, "Tape", 4), 0);
    EXPECT_EQ(conflicts(), 1);

    // Onto a filled slot or back onto itself: nothing changes.
    ASSERT_NE(InsertSetPlugin(Channel(kTypeTrack), kComp, 0, nullptr, false), nullptr);
    // Bus slot 0 still holds the effect moved there above, so this drop has a filled target.
    EXPECT_EQ(InsertDropPlugin(Channel(kTypeTrack), 0, Channel(kTypeBus), 0, false), nullptr);
    EXPECT_EQ(InsertDropPlugin(Channel(kTypeTrack), 0, Channel(kTypeTrack), 0, false), nullptr);
    EXPECT_EQ(PluginAt(kTypeTrack, 0), kComp);

    // A copy keeps the source.
    ASSERT_NE(InsertDropPlugin(Channel(kTypeTrack), 0, Channel(kTypeBus), 1, true), nullptr);
    EXPECT_EQ(PluginAt(kTypeTrack, 0), kComp);
    EXPECT_EQ(PluginAt(kTypeBus, 1), kComp);
}

TEST_F(InsertEdits, OnTheCardFamilyAHostPluginBelowACardEffectEndsAboveIt) {
    MakeBlock(7);
    ASSERT_NE(InsertSetPlugin(Channel(kTypeTrack), kCard, 0, nullptr, false), nullptr);
    // The result is not checked, since the effect does not stay in the slot it was asked for:
    // Comp, requested for slot 1, ends in slot 0, and the card effect moves from 0 to 1.
    InsertSetPlugin(Channel(kTypeTrack), kComp, 1, nullptr, false);
    EXPECT_EQ(PluginAt(kTypeTrack, 0), kComp);
    EXPECT_EQ(PluginAt(kTypeTrack, 1), kCard);
}

TEST_F(InsertEdits, AFieldShowsItsNameItsFormatAndStrikesWhatItsListLacks) {
    MakeBlock(9);
    InsertSetPlugin(Channel(kTypeTrack), kWiden, 0, nullptr, false);
    InsertFieldLook look = InsertFieldDescribe(Channel(kTypeTrack), 0);
    EXPECT_EQ(look.name, "Widen");
    // The suffix comes from the entry's formats, one input and two outputs.
    EXPECT_EQ(look.suffix, "(m/s)");
    EXPECT_TRUE(look.active);
    EXPECT_FALSE(look.struck);
    // A number the list no longer has: the slot's own name, struck through.
    put_le16(Slot(kTypeTrack, 0) + ins::kPlugin, 40);
    look = InsertFieldDescribe(Channel(kTypeTrack), 0);
    EXPECT_EQ(look.name, "Widen");
    EXPECT_TRUE(look.struck);
    EXPECT_TRUE(InsertFieldDescribe(Channel(kTypeTrack), 1).empty);
    // An empty slot shows the "No effect" text while a menu is being built.
    InsertMenus().building_menu = true;
    EXPECT_EQ(InsertFieldDescribe(Channel(kTypeTrack), 1).name, kNoEffectText);
}

} // namespace
} // namespace mizar::audio::config

namespace mizar::audio::config {
namespace {

// Each question put to the recorder check, as (bus, plug-in number).
std::vector<std::pair<int, int>> g_recorder_asked;

TEST_F(InsertEdits, TheRecordersBusesTakeOnlyWhatItsCheckAllows) {
    MakeBlock(3);
    // The hook is process-wide and SetUp does not touch it, so the test sets it here and takes it
    // away at its end. It refuses Widen alone, which lets the same bus show both answers.
    RecorderPluginCheck() = [](int bus, int number) {
        g_recorder_asked.emplace_back(bus, number);
        return number != kWiden;
    };
    g_recorder_asked.clear();
    uint8_t* bus = Channel(kTypeBus);
    EXPECT_EQ(InsertSetPlugin(bus, kWiden, 0, nullptr, false), nullptr);
    EXPECT_EQ(PluginAt(kTypeBus, 0), -1);
    // Guards the back() below, which has no meaning on an empty vector.
    ASSERT_FALSE(g_recorder_asked.empty());
    EXPECT_EQ(g_recorder_asked.back(), (std::pair<int, int>(0, kWiden)));
    // Reaches the bus by its index instead of its record and passes the same check.
    ASSERT_NE(RecorderBusSetPlugin(0, kComp), nullptr);
    EXPECT_EQ(PluginAt(kTypeBus, 0), kComp);
    EXPECT_FALSE(InsertFieldDescribe(Channel(kTypeBus), 0).struck);
    // A refused replacement empties the slot; the menu shows the refused entry disabled.
    EXPECT_EQ(InsertSetPlugin(Channel(kTypeBus), kWiden, 0, nullptr, false), nullptr);
    EXPECT_EQ(PluginAt(kTypeBus, 0), -1);
    const uint8_t* header = Block();
    // The menu asks the same question before anything is chosen: Widen is not allowed, Comp is.
    EXPECT_FALSE(AudioStripChoiceAllows(kChoicePlugin, header, Channel(kTypeBus), 0, kWiden));
    EXPECT_TRUE(AudioStripChoiceAllows(kChoicePlugin, header, Channel(kTypeBus), 0, kComp));
    // Only the recorder's buses ask it.
    g_recorder_asked.clear();
    // A track in the same family takes the plug-in the bus was refused, and the emptied log shows
    // that the check was not called.
    EXPECT_NE(InsertSetPlugin(Channel(kTypeTrack), kWiden, 0, nullptr, false), nullptr);
    EXPECT_TRUE(g_recorder_asked.empty());
    // MakeBlock puts only bus 0 into the block, so index 5 finds nothing and the answer is null.
    EXPECT_EQ(RecorderBusSetPlugin(5, kComp), nullptr); // no such bus
    RecorderPluginCheck() = nullptr;
}

TEST_F(InsertEdits, WithoutARecorderCheckEveryPluginCountsAsSupported) {
    MakeBlock(3);
    RecorderPluginCheck() = nullptr;
    // The same plug-in and bus that the check refuses in the test above; with no hook set, it goes
    // in.
    EXPECT_NE(RecorderBusSetPlugin(0, kWiden), nullptr);
    EXPECT_EQ(PluginAt(kTypeBus, 0), kWiden);
}

} // namespace
} // namespace mizar::audio::config
