// Event definitions against events of a sequence (matching, values, keys) and the hyper sets of
// the song (the default sets, the drum set, definitions made and removed, damaged size words).
#include "arrange_fixture.h"

#include "app/platform/alert.h"
#include "editors/event_definitions.h"
#include "song/event_texts.h"
#include "song/events.h"

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;

namespace {

// The factor from ticks to song positions. A multiple of 256 leaves the low byte clear, and Insert
// relies on that byte being free for the status.
constexpr int32_t kTick = 256;

// Gives each test a new empty sequence and helpers that build raw event images. An image is a row
// of 6-byte units, the first holding the status, position, value and number.
class EventDefinitionTest : public ArrangeTest {
protected:
    // The base set-up runs first because the sequence is created in the song. A failed assertion
    // here keeps the test body from running, so no helper inserts into a sequence that doesn't
    // exist.
    void SetUp() override {
        ArrangeTest::SetUp();
        app::AlertTestAnswers({});
        seq = song::CreateNamedSequence(" Data");
        ASSERT_GT(seq, 0);
    }
    // Takes the image by value because it patches the first word. The image's length must be a
    // multiple of 6, as the unit count comes from an integer division: 12 bytes give 2 units.
    song::Addr Insert(std::vector<uint8_t> image, int32_t ticks = 0) {
        const int32_t p = song::ev::kBar1 + ticks * kTick;
        // The word is little-endian, so the status stays in byte 0 and the position fills bytes 1
        // to 3. The status is read while the argument is built, before the write covers it.
        platform::put_le32(image.data(), uint32_t(p) | image[0]);
        const song::Addr e =
            song::InsertEventSorted(song::kTableSequences, seq, p, image.data(), int(image.size() / 6), 2);
        EXPECT_NE(e, 0u);
        return e;
    }
    // Units: status in byte 0 (the word's position is filled in), value, number.
    song::Addr Event(uint8_t status, int number, int value, int32_t ticks = 0) {
        return Insert({status, 0, 0, 0, uint8_t(value), uint8_t(number)}, ticks);
    }
    // A note takes two units, and only the velocity (byte 4) and key (byte 5) of the first vary.
    // Velocity 0 is allowed, which the matching test uses.
    song::Addr NoteOn(int key, int velocity, int32_t ticks = 0) {
        return Insert({0x90, 0, 0, 0, uint8_t(velocity), uint8_t(key), 0, 0xfc, 0xff, 0x80, 0, 0}, ticks);
    }
    // Builds three units. The tempo goes into the last one with the top bit of its word set, so it
    // must stay below 0x80000000 to be read back unchanged.
    song::Addr Tempo(uint32_t tempo) {
        std::vector<uint8_t> image(18, 0);
        image[0] = 0x60;
        image[5] = 127;
        platform::put_le32(image.data() + 6, 0x80000000u);
        platform::put_le32(image.data() + 12, tempo | 0x80000000u);
        return Insert(image);
    }
    int32_t seq = 0;
};

TEST_F(EventDefinitionTest, ValuesAreClampedByKindAndKeysCarryTheFineUnit) {
    const song::Addr note = NoteOn(60, 100);
    // Zero is raised to 1 here, while the controller below accepts 0: a note-on with velocity 0
    // would count as a note-off.
    SetEventValue(note, 0);
    EXPECT_EQ(GetEventValue(note), 1) << "a note keeps a velocity";
    const song::Addr cc = Event(0xB0, 7, 50);
    SetEventValue(cc, 0);
    EXPECT_EQ(GetEventValue(cc), 0);
    SetEventValue(cc, 300);
    EXPECT_EQ(GetEventValue(cc), 127);

    const song::Addr tempo = Tempo(1200000);
    ASSERT_TRUE(IsTempoEvent(tempo));
    // One value below the range, one above and one inside: 5000 rises to 10000, 3000000 drops to
    // 2500000 and 1200000 stays. The key of a tempo event is the clamped tempo itself, not a value
    // shifted into the top byte.
    for (auto [set, stored] : {std::pair{5000, 10000}, {3000000, 2500000}, {1200000, 1200000}}) {
        SetEventValue(tempo, set);
        EXPECT_EQ(GetEventValue(tempo), stored) << set;
        EXPECT_EQ(GetEventDefinitionKey(tempo), uint32_t(stored));
    }
    // Y runs downwards, so the top of a lane gives the highest value and the bottom gives 0. For a
    // tempo lane the top is the upper clamp limit, whatever the lane's height.
    EXPECT_EQ(LaneValueAtY(false, 0, 127), 127);
    EXPECT_EQ(LaneValueAtY(false, 127, 127), 0);
    EXPECT_EQ(LaneValueAtY(true, 0, 50), 2500000);

    // A fine unit (tag 187) gives the key its low 24 bits.
    const song::Addr fine = Insert({0xB0, 0, 0, 0, 64, 7, 0x12, 0, 0, 187, 0x34, 0x56}, 10);
    // The value 64 is the key's top byte. Byte 6 (0x12) gives bits 16 to 23, byte 11 (0x56) bits 8
    // to 15 and byte 10 (0x34) the lowest bits, making 0x40125634.
    EXPECT_EQ(GetEventDefinitionKey(fine), (64u << 24) + (0x12u << 16) + 0x5634u);
    // Setting a key writes both units: the top byte 0x21 becomes the event's plain value, and the
    // other three bytes must survive the round trip through the fine unit.
    SetEventDefinitionKey(fine, 0x21AB0102u);
    EXPECT_EQ(GetEventDefinitionKey(fine), 0x21AB0102u);
    EXPECT_EQ(GetEventValue(fine), 0x21);
}

TEST_F(EventDefinitionTest, DefinitionsMatchByStatusChannelAndNumber) {
    // A channel of -1 matches all sixteen channels. Channels count from 0, so channel 1 in the
    // next definition gives status 0xB1.
    const EventDefinition any = MakeEventDefinition(0xB0, 7, -1, 0x80, " Volume");
    const EventDefinition second = MakeEventDefinition(0xB0, 7, 1, 0x80, " Volume");
    EXPECT_EQ(second.status(), 0xB1);
    for (int channel = 0; channel < 16; ++channel) {
        // The channel doubles as the tick offset, so the volume event at tick n has status 0xB0 +
        // n. The search below identifies its result by that status.
        const song::Addr e = Event(uint8_t(0xB0 | channel), 7, 64, channel);
        EXPECT_TRUE(EventMatchesDefinition(e, any)) << channel;
        EXPECT_EQ(EventMatchesDefinition(e, second), channel == 1) << channel;
        EXPECT_FALSE(EventMatchesDefinition(Event(uint8_t(0xB0 | channel), 10, 64, channel), any));
    }
    const EventDefinition notes = MakeEventDefinition(0x90, -1, -1, 0x80, nullptr);
    EXPECT_FALSE(EventMatchesDefinition(NoteOn(60, 0, 100), notes)) << "a zero velocity is a note-off";
    const song::Addr sounding = NoteOn(62, 90, 200);
    EXPECT_TRUE(EventMatchesDefinition(sounding, notes));

    // Searches between positions: the last volume event before 8 ticks, none from 2000 on.
    const song::Addr list = song::FirstEventOfSequence(seq);
    // The limit is exclusive: the event at tick 8 would have status 0xB8, but the one at tick 7 is
    // found. The number 10 event at tick 7 is passed over.
    const song::Addr last = FindLastMatchingEvent(list, any, song::ev::kBar1 + 8 * kTick);
    ASSERT_NE(last, 0u);
    EXPECT_EQ(song::UnitStatus(last), 0xB7);
    // The note at tick 100 has velocity 0 and doesn't match, and the one at tick 200 lies past the
    // limit, so the result is 0. The next call lifts the limit and finds it.
    EXPECT_EQ(FindNextMatchingEvent(list, notes, song::ev::kBar1 + 150 * kTick), 0u);
    EXPECT_EQ(FindNextMatchingEvent(list, notes, 0x7FFFFFFF), sounding);

    const EventDefinition& temp = MakeEventDefinitionFromEvent(sounding);
    EXPECT_EQ(temp.status(), 0x90);
    EXPECT_EQ(temp.number(), 62);
    // Address 0 stands for no event and yields a definition with status 0.
    EXPECT_EQ(MakeEventDefinitionFromEvent(0).status(), 0);
}

TEST_F(EventDefinitionTest, NewSongsHoldTheControllerAndDrumSets) {
    EnsureDefaultHyperSets();
    const std::vector<int32_t> sets = HyperSetNumbers();
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(HyperSetName(sets[0]), " MIDI Controls");
    std::vector<std::string> names;
    for (int i = 0; i < HyperSetDefinitionCount(sets[0]); ++i)
        names.push_back(HyperSetDefinitionCopy(sets[0], i).name());
    EXPECT_EQ(names,
              (std::vector<std::string>{" Volume", " Pan", " Modulation", " Pitch Bend", " Ch. Pressure",
                                        " Poly Pressure", " Program", " All Velocities"}));
    EXPECT_EQ(HyperSetLaneSize(sets[0]), kDefaultLaneSize);
    EXPECT_EQ(HyperLaneHeight(kDefaultLaneSize), 19);
    EXPECT_EQ(HyperLaneHeight(99), 106) << "an index past the table takes its last entry";

    const int32_t drums = sets[1];
    EXPECT_EQ(HyperSetName(drums), " GM Drum Kit");
    ASSERT_EQ(HyperSetDefinitionCount(drums), 60);
    EXPECT_EQ(HyperSetLaneSize(drums), 19);
    std::vector<int> keys, hihat;
    // Rows 13 to 22 show that the drum set isn't in key order: 42, 44 and 46 come before 41. Key
    // 49, in row 16, is the only one of these ten without the hi-hat flag.
    for (int i = 13; i < 23; ++i) {
        const EventDefinition d = HyperSetDefinitionCopy(drums, i);
        keys.push_back(d.number());
        if (d.b[evdef::kHihat]) hihat.push_back(d.number());
    }
    EXPECT_EQ(keys, (std::vector<int>{42, 44, 46, 49, 41, 43, 45, 47, 48, 50}));
    EXPECT_EQ(hihat, (std::vector<int>{42, 44, 46, 41, 43, 45, 47, 48, 50}));
    EXPECT_EQ(HyperSetDefinitionCopy(drums, 0).name(), " SLAP") << "key 28 first";
    EnsureDefaultHyperSets();
    EXPECT_EQ(HyperSetNumbers().size(), 2u) << "a song with sets gets no more";
}

TEST_F(EventDefinitionTest, DefinitionsAreCreatedAfterTheSelectionAndDeleted) {
    const int32_t set = CreateHyperSet(" Test", {}, 3);
    ASSERT_GE(set, 0);
    EXPECT_EQ(CreateEventDefinition(set), 0) << "with none selected the new one starts the set";
    EXPECT_EQ(HyperSetDefinitionCopy(set, 0).name(), " Volume");
    // Changes the stored definition in place, so that the number 10 in the next row can only come
    // from copying the selected one.
    HyperSetDefinition(set, 0)[evdef::kNumber] = 10;
    EXPECT_EQ(CreateEventDefinition(set), 1) << "after the selected one, a copy of it";
    EXPECT_EQ(HyperSetDefinitionCopy(set, 1).number(), 10);
    EXPECT_FALSE(HyperSetDefinitionCopy(set, 0).selected());
    EXPECT_TRUE(HyperSetDefinitionCopy(set, 1).selected());
    // The selection travels with the moved row, so the deletion below removes that row and leaves
    // the unselected one.
    EXPECT_TRUE(MoveEventDefinition(set, 1, 0, false));
    EXPECT_TRUE(HyperSetDefinitionCopy(set, 0).selected());
    EXPECT_EQ(DeleteSelectedEventDefinitions(set), 1);
    EXPECT_EQ(HyperSetDefinitionCount(set), 1);
    // The remaining row isn't selected, so it has to be marked by hand before it can be deleted.
    // The set itself outlives its last definition and keeps its address.
    HyperSetDefinition(set, 0)[evdef::kSelected] = 1;
    EXPECT_EQ(DeleteSelectedEventDefinitions(set), 1);
    EXPECT_EQ(HyperSetDefinitionCount(set), 0) << "only the row for a new definition is left";
    EXPECT_NE(HyperSetAddr(set), 0u);

    SetSequenceHyperSet(seq, set);
    EXPECT_EQ(SequenceHyperSet(seq), set);
    SetHyperSetName(set, " A very long set name");
    // The stored name is cut to 15 characters, counting the leading space.
    EXPECT_EQ(HyperSetName(set), " A very long se");
}

TEST_F(EventDefinitionTest, ADamagedSizeWordIsAnIllegalSet) {
    const int32_t set = CreateDefaultHyperSet();
    ASSERT_GE(set, 0);
    const song::Addr a = HyperSetAddr(set);
    ASSERT_NE(a, 0u);
    uint8_t* size = song->ptr(a);
    const uint16_t good = platform::le16(size);
    // A size slightly too large, a fixed one and one far too large must all be refused.
    for (uint16_t bad : {uint16_t(good + 2), uint16_t(64), uint16_t(good + 6400)}) {
        platform::put_le16(size, bad);
        // The log is emptied on each pass so that exactly one entry can be expected. The count
        // call below returns 0 for the bad set without raising a second alert.
        app::AlertTestReset();
        EXPECT_EQ(HyperSetAddrOrAlert(set), 0u) << bad;
        EXPECT_EQ(HyperSetDefinitionCount(set), 0);
        ASSERT_EQ(app::AlertTestLog().size(), 1u);
        EXPECT_EQ(app::AlertTestLog()[0].lines, std::vector<std::string>{"Illegal Hyperset"});
    }
    // With the old size back the set is readable again, so the refused calls left its contents
    // alone.
    platform::put_le16(song->ptr(a), good);
    EXPECT_EQ(HyperSetDefinitionCount(set), 1);
}

TEST_F(EventDefinitionTest, AutomaticNamesFollowTheKind) {
    const std::pair<EventDefinition, std::string> cases[] = {
        {MakeEventDefinition(0xB0, 1, -1, 0, nullptr), " Modulation"},
        {MakeEventDefinition(0xC0, -1, -1, 0, nullptr), " Program"},
        {MakeEventDefinition(0xD0, -1, -1, 0, nullptr), " Pressure"},
        {MakeEventDefinition(0xE0, -1, -1, 0, nullptr), " PitchBend"},
        {MakeEventDefinition(0x90, 60, -1, 0, nullptr), " " + song::NoteName(60)},
        {MakeEventDefinition(0xF0, -1, -1, 0, nullptr), " New Definition"},
    };
    for (const auto& [d, name] : cases) {
        // Trailing spaces are stripped before comparing, but the leading space is part of the
        // expected name.
        std::string got = AutomaticDefinitionName(d, -1);
        while (!got.empty() && got.back() == ' ')
            got.pop_back();
        EXPECT_EQ(got, name);
    }
    // Both data bytes of a pitch bend message belong to the bend amount, so the 5 isn't taken as a
    // number and the definition accepts any. The channel does come from the event: 0xE3 gives 3.
    const EventDefinition bend = DefinitionForEvent(Event(0xE3, 5, 64), -1);
    EXPECT_EQ(bend.status(), 0xE3);
    EXPECT_TRUE(bend.any_number());
    EXPECT_EQ(bend.channel(), 3);
    EXPECT_EQ(bend.b[evdef::kDefaultValue], 0xC0);
}

} // namespace
