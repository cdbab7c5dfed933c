/*
 * Drives the operations on a sampler instrument's object lists and files: sorting, selecting by
 * played note, copying and purging, renaming and converting foreign files. The list tests build a
 * small instrument in memory, call an operation and read flags, counts or list order back from it.
 * The file tests work in a folder on disk and replace hooks of the shared sampler object, which
 * have to be set before the call that reaches them.
 */
#include <memory>

#include "sampler/instrument.h"
#include "sampler/instrument_folder.h"
#include "sampler_test_support.h"

using namespace mizar::sampler;
using namespace sampler_test;
using mizar::app::FileSpec;

namespace {

std::unique_ptr<SamplerInstrument> make() {
    return std::unique_ptr<SamplerInstrument>(SamplerInstrumentConstruct(false));
}

// Callers keep the returned pointer to set more fields after the zone is already in the
// instrument's list.
SamplerZone* add_zone(SamplerInstrument* in, int index, int note, int low, int high) {
    SamplerZone* z = SamplerZoneConstruct(index, nullptr);
    z->set_u8(zone::kKeyNote, uint8_t(note));
    z->set_u8(zone::kKeyLow, uint8_t(low));
    z->set_u8(zone::kKeyHigh, uint8_t(high));
    SamplerInstrumentAddObject(in, z, false);
    return z;
}

std::vector<uint32_t> order(SamplerInstrument* in, int kind) {
    std::vector<uint32_t> out;
    for (SamplerObject* o = in->heads[kind]; o; o = o->next)
        out.push_back(o->index());
    return out;
}

} // namespace

class InstrumentOpsTest : public SamplerTest {};

TEST_F(InstrumentOpsTest, SortKeysOrderZones) {
    struct Case {
        int key;
        std::vector<uint32_t> expected;
    } cases[] = {
        {0, {0, 1, 2, 3}}, // header index
        {1, {0, 1, 2, 3}}, // names ("Zone #n")
        {2, {0, 1, 2, 3}}, // key note falling, then key high falling
        {3, {3, 2, 0, 1}}, // key note rising, then key low rising
        {4, {2, 0, 1, 3}}, // velocity sums falling; a zone without a range goes behind
        {5, {1, 0, 2, 3}}, // velocity sums rising
    };
    for (const Case& c : cases) {
        auto in = make();
        // Indices go in as 3, 0, 2, 1, an order no case expects, so each key has to move
        // something. The two zones with note 72 tie at first: key 2 separates them by key high, 90
        // before 70, and key 3 by key low, 30 before 40.
        SamplerZone* z[4] = {add_zone(in.get(), 3, 48, 10, 20), add_zone(in.get(), 0, 72, 30, 90),
                             add_zone(in.get(), 2, 60, 50, 60), add_zone(in.get(), 1, 72, 40, 70)};
        // Low plus high velocity gives 120, 227 and 31 for indices 0, 2 and 1. Index 3 gets no
        // range flag and ends last under both key 4 and key 5, so rising is not simply falling
        // reversed.
        z[1]->set_u8(zone::kFlags, zone::kVelocityRange);
        z[1]->set_u8(zone::kVelLow, 40), z[1]->set_u8(zone::kVelHigh, 80);
        z[2]->set_u8(zone::kFlags, zone::kVelocityRange);
        z[2]->set_u8(zone::kVelLow, 100), z[2]->set_u8(zone::kVelHigh, 127);
        z[3]->set_u8(zone::kFlags, zone::kVelocityRange);
        z[3]->set_u8(zone::kVelLow, 1), z[3]->set_u8(zone::kVelHigh, 30);
        SamplerInstrumentSort(in.get(), kKindZone, c.key);
        EXPECT_EQ(c.expected, order(in.get(), kKindZone)) << "key " << c.key;
        EXPECT_EQ(0, SamplerInstrumentSort(in.get(), kKindZone, c.key)) << "sorted stays";
    }
}

TEST_F(InstrumentOpsTest, SelectByNoteMarksHitZonesAndTheirGroups) {
    auto in = make();
    SamplerGroup* soft = SamplerGroupConstruct(0, nullptr);
    soft->set_u8(group::kVelHigh, 64);
    SamplerInstrumentAddObject(in.get(), soft, false);
    SamplerZone* a = add_zone(in.get(), 0, 60, 50, 70);
    // Zone a covers key 60 just as b does, so the group's upper velocity limit of 64 is what sets
    // them apart.
    a->group = soft;
    SamplerZone* b = add_zone(in.get(), 1, 60, 50, 70);
    SamplerZone* c = add_zone(in.get(), 2, 60, 80, 90);
    in->played_key = 60;
    in->played_velocity = 100;
    EXPECT_EQ(2, SamplerInstrumentSelectByNote(in.get(), true)); // b gains both bits
    EXPECT_FALSE(a->flags() & kFlagSelected) << "the group's velocity range refuses 100";
    EXPECT_TRUE(b->flags() & kFlagSelected);
    EXPECT_TRUE(b->flags() & kFlagOpen);
    EXPECT_FALSE(c->flags() & kFlagSelected);
    EXPECT_EQ(0, SamplerInstrumentSelectByNote(in.get(), true)) << "same key and velocity";
    in->played_velocity = 0; // clamped to 1
    EXPECT_GT(SamplerInstrumentSelectByNote(in.get(), true), 0);
    EXPECT_TRUE(a->flags() & kFlagSelected);
    EXPECT_TRUE(soft->flags() & kFlagSelected);
    soft->enabled = false;
    // Key 61 still lies in a's range of 50 to 70, so only the disabled group can take a out. The
    // key has to differ from the last call, because a repeated key and velocity changes nothing.
    in->played_key = 61;
    SamplerInstrumentSelectByNote(in.get(), true);
    EXPECT_FALSE(a->flags() & kFlagSelected) << "a disabled group's zones take no part";
}

TEST_F(InstrumentOpsTest, CopiesFlagsReferencesAndPurge) {
    auto in = make();
    SamplerSample* s = SamplerSampleConstruct(nullptr, nullptr);
    SamplerInstrumentAddObject(in.get(), s, false);
    SamplerGroup* g = SamplerGroupConstruct(0, nullptr);
    SamplerInstrumentAddObject(in.get(), g, false);
    SamplerZone* z = add_zone(in.get(), 0, 60, 0, 127);
    z->sample = s;
    z->group = g;
    z->SetName("Kick");
    // The copy is never added to the instrument, so the test owns it and the reference count below
    // does not include it.
    std::unique_ptr<SamplerZone> copy(SamplerZoneConstruct(5, z));
    EXPECT_EQ("Kick", copy->name());
    // The source joins the instrument with index 7 and a default name. The copy is named after its
    // own index 5, and names count from one, hence "Zone #6".
    std::unique_ptr<SamplerZone> plain(
        SamplerZoneConstruct(5, static_cast<SamplerZone*>(add_zone(in.get(), 7, 1, 2, 3))));
    EXPECT_EQ("Zone #6", plain->name()) << "a default name is not copied";
    EXPECT_EQ(-1, plain->s32(zone::kSampleIndex));

    EXPECT_EQ(1, SamplerInstrumentCountRefs(in.get(), s, false));
    SamplerInstrumentSetFlags(in.get(), kKindZone, kFlagCopyMark, 0);
    EXPECT_EQ(2, SamplerInstrumentCountFlagged(in.get(), kKindZone, kFlagCopyMark, false));
    // No purge has run yet, but counting and index lookup must already skip the flagged zone.
    z->add_flags(SamplerFlagDeleted);
    EXPECT_EQ(1, SamplerInstrumentCountFlagged(in.get(), kKindZone, kFlagCopyMark, false));
    EXPECT_EQ(-1, SamplerInstrumentIndexOf(in.get(), kKindZone, z));
    SamplerInstrumentPurgeDeleted(in.get());
    EXPECT_EQ(nullptr, in->heads[kKindSample]) << "the sample no zone uses goes with it";
    EXPECT_EQ(1u, in->u32(inst::kZoneCount));
    // The group stays although no zone left in the instrument uses it, unlike the sample.
    EXPECT_EQ(1u, in->u32(inst::kGroupCount));
    // The remaining zone has index 7, so the next is 7 + 1 = 8; the zone count of 1 plays no part.
    EXPECT_EQ(8, SamplerInstrumentNextIndex(in.get(), kKindZone));
}

TEST_F(InstrumentOpsTest, RenameKeepsTheOldFileUntilTheNewOneIsWritten) {
    const std::string f = Folder("program/Sampler Instruments");
    auto in = make();
    in->SetName("Old");
    FileSpec old_spec{0, f, "Old.kvq"};
    // The old file must exist first, or its absence at the end would prove nothing.
    ASSERT_EQ(0, SamplerInstrumentSave(in.get(), &old_spec, nullptr));
    Write({0, f, "Taken.kvq"}, Bytes(10, 1));
    int messages = 0;
    Sampler().post_message = [&](int32_t m) { messages += m == 523; };
    // The occupied name comes first: the refused attempt must leave the instrument in a state from
    // which the second rename still works.
    for (const char* target : {"Taken.kvq", "New.kvq"}) {
        Sampler().ask_save_file_name = [&](FileSpec& spec, const std::string&, const std::string&,
                                           const std::string& prompt) {
            EXPECT_EQ("Rename Sampler Instrument:", prompt);
            spec = {0, f, target};
            return true;
        };
        SamplerInstrumentSaveAs(in.get(), 2);
    }
    EXPECT_EQ(Bytes(10, 1), Read({0, f, "Taken.kvq"})) << "an existing file is not replaced";
    EXPECT_FALSE(fs::exists(f + "Old.kvq"));
    EXPECT_TRUE(fs::exists(f + "New.kvq"));
    EXPECT_EQ("New.kvq", in->spec.name);
    EXPECT_EQ(1, messages);
}

TEST_F(InstrumentOpsTest, ForeignFilesConvertThroughTheMenu) {
    const std::string f = Folder("program/Sampler Instruments");
    Write({0, f, "Loop.rex"}, Bytes(64, 3));
    Write({0, f, "Noise.sf2"}, Bytes(64, 3));
    // Returns 0 for a file it does not handle, 1 once the converted instrument is written and -1
    // when saving fails. It goes by name alone, so the filler bytes do not matter.
    Sampler().convert_foreign = [&](SamplerInstrument* in, const FileSpec& file) -> int32_t {
        if (file.name != "Loop.rex") return 0;
        in->SetName("Loop");
        FileSpec made{0, f, "Loop.kvq"};
        return SamplerInstrumentSave(in, &made, nullptr) == 0 ? 1 : -1;
    };
    SamplerMenuBuild(false);
    FileListNode* rex = SamplerMenuFindByName("Loop.rex", nullptr);
    ASSERT_NE(nullptr, rex);
    SamplerInstrument* in = SamplerInstrumentFromMenuNode(&rex, true);
    ASSERT_NE(nullptr, in);
    EXPECT_EQ("Loop.kvq", rex->spec.name) << "the entry points at the new instrument file";
    FileListNode* sf2 = SamplerMenuFindByName("Noise.sf2", nullptr);
    // Clears the log so that the count of one covers this failing call alone.
    mizar::app::AlertTestReset();
    EXPECT_EQ(nullptr, SamplerInstrumentFromMenuNode(&sf2, true));
    ASSERT_EQ(1u, mizar::app::AlertTestLog().size());
    EXPECT_EQ("\"Noise.sf2\"", mizar::app::AlertTestLog()[0].lines[1]);
    EXPECT_TRUE(sf2->user_flags & kNodeFailed);
    SamplerMenuBuild(false);
    EXPECT_EQ(nullptr, SamplerMenuFindByName("Loop.rex", nullptr))
        << "the converted loop is listed as its instrument";
}
