/*
 * Exercises an instrument editor without a window: which rows it shows, how an edited field is
 * corrected, and what its commands do to zones and groups. A test builds an instrument through the
 * fixture's helpers, shows it in an editor content and then calls the command or field function
 * directly. Commands act on the objects flagged as selected, so the flags set up beforehand decide
 * the outcome. Objects hang in one linked list per kind, and a cleared one stays linked, marked as
 * deleted, until a purge.
 */
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "sampler/instrument.h"
#include "sampler/instrument_editor_commands.h"
#include "sampler/instrument_folder.h"
#include "sampler/keymap.h"
#include "sampler/sampler_prefs.h"
#include "sampler_test_support.h"

using namespace mizar::sampler;
using namespace sampler_test;
using mizar::app::FileSpec;

namespace {

std::vector<std::string> labels(const std::vector<SamplerEditorRow>& rows) {
    std::vector<std::string> out;
    for (const SamplerEditorRow& r : rows)
        out.push_back(r.label);
    return out;
}

} // namespace

class EditorCommandsTest : public SamplerTest {
protected:
    // The base set-up has to come first, as the instrument is built on the sampler state. Showing
    // the instrument ties the commands given ed_ to in_.
    void SetUp() override {
        SamplerTest::SetUp();
        in_ = SamplerInstrumentConstruct(true);
        SamplerEditorShow(ed_, in_);
    }
    // Keys are stored in single bytes, so callers pass 0 to 127. The key note is set to the low
    // key, and the selected flag is set before the zone joins the instrument.
    SamplerZone* AddZone(int low, int high, bool selected = false) {
        SamplerZone* z = SamplerZoneConstruct(SamplerInstrumentNextIndex(in_, kKindZone), nullptr);
        z->set_u8(zone::kKeyLow, uint8_t(low));
        z->set_u8(zone::kKeyHigh, uint8_t(high));
        z->set_u8(zone::kKeyNote, uint8_t(low));
        if (selected) z->add_flags(kFlagSelected);
        SamplerInstrumentAddObject(in_, z, false);
        return z;
    }
    SamplerGroup* AddGroup(bool selected = false) {
        SamplerGroup* g = SamplerGroupConstruct(SamplerInstrumentNextIndex(in_, kKindGroup), nullptr);
        if (selected) g->add_flags(kFlagSelected);
        SamplerInstrumentAddObject(in_, g, false);
        return g;
    }
    // A zone that plays a sox-made WAVE, its region and loop taken from the file.
    SamplerZone* AddFileZone(const FileSpec& spec) {
        SamplerSample* s = SamplerSampleConstruct(&spec, nullptr);
        SamplerInstrumentAddObject(in_, s, true);
        // The zone is created selected, so the commands under test pick it up without further
        // set-up.
        SamplerZone* z = AddZone(0, 127, true);
        z->sample = s;
        SamplerAutoMapInfo info = {};
        // Two steps: the file's values go into a separate info block, and the compare call, told
        // to apply, then writes the differences into the zone.
        EXPECT_TRUE(SamplerAutoMapInfoFromFile(s, info, false));
        SamplerZoneCompareFileInfo(z, info, true);
        return z;
    }
    // Walks the whole list and leaves out objects marked as deleted. Counting the bare nodes
    // instead would include what Clear has removed but Undo can still bring back.
    int32_t live(int kind) {
        int32_t n = 0;
        for (SamplerObject* o = in_->heads[kind]; o; o = o->next)
            n += !o->deleted();
        return n;
    }
    SamplerInstrument* in_ = nullptr;
    SamplerEditorContent ed_;
};

TEST_F(EditorCommandsTest, DefaultMaskShowsTheListedRows) {
    SamplerZone* z = AddZone(0, 127);
    SamplerGroup* g = AddGroup();
    EXPECT_EQ((std::vector<std::string>{"Audio File", "Group", "Key Note", "Zone Range", "One Shot", "Volume",
                                        "KVQ Output", "Start Frame", "Loop"}),
              labels(SamplerZoneRows(*z, kSamplerViewMaskDefault, 13)));
    EXPECT_EQ((std::vector<std::string>{"Volume", "KVQ Output", "Voices", "Select by", "Key Range"}),
              labels(SamplerGroupRows(*g, kSamplerViewMaskDefault)));
    // Heights: the Audio File row's two lines replace the header count.
    EXPECT_EQ(kSamplerClosedHeight, SamplerZoneBlockHeight(*z, kSamplerViewMaskDefault, 13));
    z->add_flags(kFlagOpen);
    // The 13 is the value passed in as the last argument; the sum is 201.
    EXPECT_EQ(13 + 41 + 21 + 7 * 18, SamplerZoneBlockHeight(*z, kSamplerViewMaskDefault, 13));
    g->add_flags(kFlagOpen);
    g->set_u8(group::kSelectBy1, group::kSelectNote_);
    EXPECT_EQ(21 + 18 * 4 + 36, SamplerGroupBlockHeight(*g, kSamplerViewMaskDefault));
}

TEST_F(EditorCommandsTest, ViewMaskRules) {
    // Bits 4, 5 and 6 are three zone rows; 0x40000 is bit 18, a group row. Every mask in the table
    // has a row of both sorts because neither part may end up empty.
    const uint32_t three_zone_rows = 0x10u | 0x20u | 0x40u | 0x40000u;
    struct Case {
        const char* what;
        uint32_t mask;
        int bit;
        uint32_t zone_rows, group_rows;
    } cases[] = {
        {"toggle mode on keeps Audio File only", three_zone_rows, 1, 0x10u, 0x40000u},
        {"hiding the last zone row shows Audio File", 0x80u | 0x40000u, 7, 0x10u, 0x40000u},
        {"hiding the last group row shows Volume", 0x10u | 0x80000u, 19, 0x10u, 0x40000u},
        {"a zone row in toggle mode replaces the zone row", 0x2u | 0x10u | 0x80000u, 11, 0x800u, 0x80000u},
        {"a group row in toggle mode replaces the group row", 0x2u | 0x10u | 0x80000u, 25, 0x10u, 0x2000000u},
        {"view all", 0x10u | 0x40000u, 0, kSamplerZoneSections, kSamplerGroupSections},
    };
    for (const Case& c : cases) {
        // The second value is a bit number, not a mask. In the fourth case bit 11 turns zone part
        // 0x10 into 0x800 and leaves the group row alone; in the second, removing bit 7 would
        // leave no zone row, so 0x10 comes back.
        const uint32_t m = SamplerViewMaskToggle(c.mask, c.bit);
        EXPECT_EQ(c.zone_rows, m & kSamplerZoneSections) << c.what;
        EXPECT_EQ(c.group_rows, m & kSamplerGroupSections) << c.what;
    }
    // The step key command moves one row on and wraps to the first.
    EXPECT_EQ(0x20u, SamplerViewMaskStep(0x2u | 0x10u | 0x40000u, 4) & kSamplerZoneSections);
    EXPECT_EQ(0x10u, SamplerViewMaskStep(0x2u | 0x4000u | 0x40000u, 4) & kSamplerZoneSections);
    EXPECT_EQ(0u, SamplerViewMaskStep(0x2u | 0x10u | 0x40000u, 0) & kSamplerViewToggleMode);
}

TEST_F(EditorCommandsTest, RowsFollowTheObject) {
    SamplerZone* z = AddZone(0, 127);
    SamplerGroup* g = AddGroup();
    struct Case {
        const char* what;
        uint8_t output;
        bool pan;
    } outputs[] = {{"\"11\" has no pan", 5, false}, {"\"9-10\" has", 4, true}};
    for (const Case& c : outputs) {
        z->set_u8(zone::kFlags, zone::kOwnOutput);
        z->set_u8(zone::kOutput, c.output);
        EXPECT_EQ(c.pan, SamplerZoneShowsPan(*z)) << c.what;
    }
    const uint32_t mask = kSamplerViewSections;
    g->set_u8(group::kTrigger, 1);
    // The rows are kept in a variable because the search result and end() must come from the same
    // vector.
    std::vector<std::string> rows = labels(SamplerGroupRows(*g, mask));
    EXPECT_EQ(rows.end(), std::find(rows.begin(), rows.end(), "ADSR Offset"));
    g->set_u8(group::kTrigger, 0);
    rows = labels(SamplerGroupRows(*g, mask));
    EXPECT_NE(rows.end(), std::find(rows.begin(), rows.end(), "ADSR Offset"));
    // A one-shot zone shows the loop row only as the notice, when it is the only zone row.
    z->set_u8(zone::kFlags, zone::kOneShot);
    // 0x1010 asks for both the Audio File row (0x10) and the loop row (0x1000), and 0x1000 for the
    // loop row alone.
    EXPECT_EQ((std::vector<std::string>{"Audio File"}), labels(SamplerZoneRows(*z, 0x1010u, 13)));
    EXPECT_EQ((std::vector<std::string>{"Loop"}), labels(SamplerZoneRows(*z, 0x1000u, 13)));
}

TEST_F(EditorCommandsTest, ValueFieldRules) {
    SamplerZone* z = AddZone(40, 60);
    SamplerGroup* g = AddGroup();
    z->set_u8(zone::kVelHigh, 90);
    z->set_u8(zone::kVelLow, 100);
    // The field already holds the new value when the function is called; its job is to restore the
    // rules around it. Velocity gives way at the other end: a low of 100 lifts the high from 90 to
    // 100.
    SamplerEditorFieldChanged(ed_, z, zone::kVelLow, 0, 0);
    EXPECT_EQ(100, z->u8(zone::kVelHigh));
    z->set_u8(zone::kKeyLow, 70);
    // Keys work the other way round: the edited end stops at the other one, so a low of 70 falls
    // back to the high key 60. The 40 passed in is the value before the edit.
    SamplerEditorFieldChanged(ed_, z, zone::kKeyLow, 40, 0);
    EXPECT_EQ(60, z->u8(zone::kKeyLow));
    EXPECT_NE(0u, in_->flags() & SamplerFlagModified);
    z->set_u8(zone::kVolume, 6);
    // With Ctrl the entered 6 is dropped and the volume goes to 0. It is read back as a signed
    // byte.
    SamplerEditorFieldChanged(ed_, z, zone::kVolume, 0, kEditCtrl);
    EXPECT_EQ(0, z->s8(zone::kVolume));
    // Select by "Note", "Note": the second kind goes.
    g->set_u8(group::kSelectBy1, group::kSelectNote_);
    g->set_u8(group::kSelectBy2, group::kSelectNote_);
    EXPECT_EQ(kEditRefresh, SamplerEditorFieldChanged(ed_, g, group::kSelectBy2, 0, 0));
    EXPECT_EQ(0, g->u8(group::kSelectBy2));
    // Ctrl on a selected zone's switch sets the bit of every selected zone.
    z->add_flags(kFlagSelected);
    SamplerZone* other = AddZone(0, 10, true);
    z->set_u8(zone::kFlags, zone::kOneShot);
    EXPECT_NE(0, SamplerEditorFieldChanged(ed_, z, zone::kFlags, 0, kEditCtrl) & kEditRefresh);
    EXPECT_EQ(zone::kOneShot, other->u8(zone::kFlags));
}

TEST_F(EditorCommandsTest, FrameFieldRules) {
    const FileSpec wav = Spec("a", "Tone.wav");
    ASSERT_TRUE(Sox(wav, 48000, 48000, 16, 1, "wav"));
    SamplerZone* z = AddFileZone(wav);
    ASSERT_EQ(48000u, z->sample->frames());
    z->set_u32(zone::kSampleEnd, 20000);
    Sampler().prefs.sampler_flags |= kSamplerOptionEndAsLength;
    EXPECT_EQ(20000, SamplerEditorFrameShown(*z, zone::kSampleEnd));
    // With the end shown as a length, moving the start moves the end along: start 1000 and length
    // 20000 put the end at 21000.
    SamplerEditorFrameEdited(ed_, z, zone::kSampleStart, 1000, 0);
    EXPECT_EQ(1000u, z->u32(zone::kSampleStart));
    EXPECT_EQ(20000, SamplerEditorFrameShown(*z, zone::kSampleEnd));
    // The length stops at the sample's end.
    SamplerEditorFrameEdited(ed_, z, zone::kSampleStart, 40000, 0);
    EXPECT_EQ(48000u, z->u32(zone::kSampleEnd));
    // From here on the end is a plain frame number again, so the edits below no longer move it
    // with the start.
    Sampler().prefs.sampler_flags &= ~kSamplerOptionEndAsLength;
    // A Ctrl click on the end gives the sample's frames; a start beyond the end stops at it.
    z->set_u32(zone::kSampleEnd, 5);
    z->set_u32(zone::kSampleStart, 0);
    // The 0 passed as the value is ignored because of Ctrl.
    SamplerEditorFrameEdited(ed_, z, zone::kSampleEnd, 0, kEditCtrl);
    EXPECT_EQ(48000u, z->u32(zone::kSampleEnd));
    SamplerEditorFrameEdited(ed_, z, zone::kSampleEnd, 100, 0);
    SamplerEditorFrameEdited(ed_, z, zone::kSampleStart, 200, 0);
    EXPECT_EQ(100u, z->u32(zone::kSampleStart));
    // The loop is kept inside the sample's region.
    EXPECT_LE(z->u32(zone::kLoopEnd), 100u);
}

TEST_F(EditorCommandsTest, ClearUndoCopyPaste) {
    SamplerZone* a = AddZone(0, 10, true);
    AddZone(11, 20);
    ASSERT_TRUE(SamplerCmdClear(ed_, 0));
    // The cleared zone is still first in the list, which is why the second zone is reached through
    // next. Its flag is taken off so that the second Clear concerns the other zone alone.
    a->clear_flags(kFlagSelected);
    in_->heads[kKindZone]->next->add_flags(kFlagSelected);
    ASSERT_TRUE(SamplerCmdClear(ed_, 0)); // the first Clear's zone is purged now
    // Counts the nodes with the deleted ones included, to show that the first zone is really gone.
    // From here on the pointer a must not be used.
    EXPECT_EQ(1, [&] {
        int n = 0;
        for (SamplerObject* o = in_->heads[kKindZone]; o; o = o->next)
            ++n;
        return n;
    }());
    // A query only answers whether the command is possible. The real Undo after it still has its
    // work to do.
    ASSERT_TRUE(SamplerCmdUndo(ed_, kSamplerCmdQuery));
    ASSERT_TRUE(SamplerCmdUndo(ed_, 0));
    EXPECT_EQ(1, live(kKindZone));
    EXPECT_EQ(11, static_cast<SamplerZone*>(in_->heads[kKindZone])->u8(zone::kKeyLow));
    // One level only: the second Clear has replaced the first one's undo, so nothing is left.
    EXPECT_FALSE(SamplerCmdUndo(ed_, kSamplerCmdQuery));

    // Paste into the same instrument duplicates the marked zones and groups.
    SamplerGroup* g = AddGroup(true);
    auto* z = static_cast<SamplerZone*>(in_->heads[kKindZone]);
    z->group = g;
    ASSERT_TRUE(SamplerCmdCopy(ed_, 0));
    ASSERT_TRUE(SamplerCmdPaste(ed_, kSamplerCmdQuery));
    ASSERT_TRUE(SamplerCmdPaste(ed_, 0));
    EXPECT_EQ(2, live(kKindZone));
    EXPECT_EQ(2, live(kKindGroup));
    auto* copy = static_cast<SamplerZone*>(z->next);
    // The group was selected and is duplicated too, yet the new zone stays with the original
    // group.
    EXPECT_EQ(g, copy->group);
    EXPECT_NE(0u, copy->flags() & kFlagSelected);
    // The selection passes from the originals to the copies.
    EXPECT_EQ(0u, z->flags() & kFlagSelected);
}

TEST_F(EditorCommandsTest, PasteChecksTheCopySourceStillExists) {
    SamplerInstrument* other = SamplerInstrumentConstruct(true);
    SamplerEditorContent from;
    SamplerEditorShow(from, other);
    SamplerZone* z = SamplerZoneConstruct(0, nullptr);
    z->add_flags(kFlagSelected);
    SamplerInstrumentAddObject(other, z, false);
    // Copy remembers the source instrument and not its contents, so a paste depends on that
    // instrument still being alive.
    ASSERT_TRUE(SamplerCmdCopy(from, 0));
    ASSERT_TRUE(SamplerCmdPaste(ed_, kSamplerCmdQuery));
    delete other;
    EXPECT_EQ(nullptr, SamplerCopySource());
    EXPECT_FALSE(SamplerCmdPaste(ed_, kSamplerCmdQuery));
    EXPECT_FALSE(SamplerCmdPaste(ed_, 0));
    // Neither the successful query nor the refused paste has added a zone.
    EXPECT_EQ(nullptr, in_->heads[kKindZone]);
}

TEST_F(EditorCommandsTest, ShiftZones) {
    struct Case {
        const char* what;
        int low, high, param;
        bool done;
        int new_low, new_high;
    } cases[] = {
        {"a range at the top loses a key", 120, 127, 1, true, 121, 127},
        {"one key at the top stops the shift", 127, 127, 1, false, 127, 127},
        {"left", 10, 20, 0, true, 9, 19},
        {"one key at the bottom", 0, 0, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        // Each case starts from a clean state, or the zones of earlier cases would be shifted as
        // well. Both in_ and ed_ have to be set again, because the helpers work through them.
        SamplerStateReset();
        in_ = SamplerInstrumentConstruct(true);
        SamplerEditorShow(ed_, in_);
        SamplerZone* z = AddZone(c.low, c.high, true);
        SamplerZone* free_zone = AddZone(50, 60, true);
        EXPECT_EQ(c.done, SamplerCmdShiftZones(ed_, c.param)) << c.what;
        EXPECT_EQ(c.new_low, z->u8(zone::kKeyLow)) << c.what;
        EXPECT_EQ(c.new_high, z->u8(zone::kKeyHigh)) << c.what;
        // The second zone has room on both sides and shows that the shift is all or nothing: when
        // the first zone blocks it, this one stays at 50. Otherwise bit 0 of the parameter picks
        // up (51) or down (49).
        EXPECT_EQ(c.done ? (c.param & 1 ? 51 : 49) : 50, free_zone->u8(zone::kKeyLow)) << c.what;
    }
}

TEST_F(EditorCommandsTest, PreviousAndNextWrapAndOpenTheGroup) {
    SamplerGroup* g = AddGroup();
    SamplerZone* a = AddZone(0, 10);
    SamplerZone* b = AddZone(11, 20);
    b->group = g;
    // With nothing selected, a step forward starts at the first zone.
    ASSERT_TRUE(SamplerCmdStep(ed_, true, 0));
    EXPECT_NE(0u, a->flags() & kFlagSelected);
    ASSERT_TRUE(SamplerCmdStep(ed_, true, 0));
    // Stepping to a zone inside a group opens the zone and its group, so that the new selection
    // can be seen.
    EXPECT_EQ(kFlagSelected | kFlagOpen, b->flags() & (kFlagSelected | kFlagOpen));
    EXPECT_NE(0u, g->flags() & kFlagOpen);
    EXPECT_EQ(0u, a->flags() & kFlagSelected);
    ASSERT_TRUE(SamplerCmdStep(ed_, true, 0));
    EXPECT_NE(0u, a->flags() & kFlagSelected);
    // Going back from the first zone wraps to the last.
    ASSERT_TRUE(SamplerCmdStep(ed_, false, 0));
    EXPECT_NE(0u, b->flags() & kFlagSelected);
}

TEST_F(EditorCommandsTest, UpdateFromAudioFileTakesTheRewrittenLoop) {
    const FileSpec wav = Spec("a", "Loop.wav");
    ASSERT_TRUE(Sox(wav, 4000, 48000, 16, 1, "wav"));
    AddSmplChunk(wav, 60, 1000, 2999);
    SamplerZone* z = AddFileZone(wav);
    // Taken from the zone as loaded, so the later check asks only that the update leaves the end
    // alone.
    const uint32_t loop_end = z->u32(zone::kLoopEnd);
    ASSERT_EQ(1000u, z->u32(zone::kLoopStart));
    // Only the loop start differs from now on. The zone keeps 1000 until the command reads the
    // file again.
    AddSmplChunk(wav, 60, 1500, 2999);
    mizar::app::AlertTestAnswers({2}); // Cancel
    EXPECT_FALSE(SamplerCmdUpdateFromFiles(ed_, 0));
    ASSERT_EQ(1u, mizar::app::AlertTestLog().size());
    // Refers into the alert log, so it must not be used after the reset below.
    const auto& lines = mizar::app::AlertTestLog()[0].lines;
    ASSERT_EQ(7u, lines.size());
    EXPECT_EQ("Differences detected for 1 zone(s).", lines[0]);
    // These lines count the zones that differ in a value: one in its loop start, none in its loop
    // end.
    EXPECT_EQ("Loop start: 1", lines[4]);
    EXPECT_EQ("Loop end: 0", lines[5]);
    EXPECT_EQ(1000u, z->u32(zone::kLoopStart));
    // Empties the log, so the count of 2 below covers just the second run: the question and the
    // closing message.
    mizar::app::AlertTestReset();
    mizar::app::AlertTestAnswers({3, 1}); // CHANGE, Ok
    EXPECT_TRUE(SamplerCmdUpdateFromFiles(ed_, 0));
    EXPECT_EQ(1500u, z->u32(zone::kLoopStart));
    EXPECT_EQ(loop_end, z->u32(zone::kLoopEnd));
    ASSERT_EQ(2u, mizar::app::AlertTestLog().size());
    EXPECT_EQ("1 zone(s) have been changed.", mizar::app::AlertTestLog()[1].lines[0]);
    EXPECT_NE(0u, in_->flags() & SamplerFlagModified);
}

TEST_F(EditorCommandsTest, ZonesFollowTheSampleEditorsRegion) {
    const FileSpec wav = Spec("a", "Region.wav");
    ASSERT_TRUE(Sox(wav, 4000, 48000, 16, 1, "wav"));
    SamplerZone* z = AddFileZone(wav);
    SamplerZone* unselected = AddFileZone(wav);
    // Both zones now play the same sample, so only the selected flag can explain why one follows
    // and the other does not.
    unselected->sample = z->sample;
    unselected->clear_flags(kFlagSelected);
    const uint32_t before = unselected->u32(zone::kSampleEnd);
    // Building the zones may have set the flag already; cleared here, it proves that following the
    // region sets it.
    in_->clear_flags(SamplerFlagModified);
    // The region comes as start and length: 100 and 900 give an end of 1000. The last argument
    // picks the sample region (0) or the loop (1), whose 200 and 300 give 200 to 500 further down.
    SamplerZonesFollowRegion(wav, 100, 900, 0, 0, 0);
    EXPECT_EQ(100u, z->u32(zone::kSampleStart));
    EXPECT_EQ(1000u, z->u32(zone::kSampleEnd));
    EXPECT_EQ(before, unselected->u32(zone::kSampleEnd));
    EXPECT_EQ(1, SamplerTakeZoneChanges());
    // Asking for the changes also resets them.
    EXPECT_EQ(0, SamplerTakeZoneChanges());
    EXPECT_NE(0u, in_->flags() & SamplerFlagModified);
    SamplerZonesFollowRegion(wav, 0, 0, 200, 300, 1);
    EXPECT_EQ(200u, z->u32(zone::kLoopStart));
    EXPECT_EQ(500u, z->u32(zone::kLoopEnd));
}

TEST_F(EditorCommandsTest, PurgeStopsTheVoicesBeforeDestroying) {
    int stops = 0;
    Sampler().stop_voices = [&](SamplerInstrument* in) {
        EXPECT_EQ(in_, in);
        ++stops;
    };
    // With nothing marked as deleted there is nothing to destroy, and the voices play on.
    SamplerInstrumentPurgeDeleted(in_);
    EXPECT_EQ(0, stops);
    // Marks the zone directly, without going through Clear, so only the purge itself is tested.
    AddZone(0, 10)->add_flags(SamplerFlagDeleted);
    SamplerInstrumentPurgeDeleted(in_);
    EXPECT_EQ(1, stops);
    EXPECT_EQ(nullptr, in_->heads[kKindZone]);
}
