// Quantize onto the built-in grids and groove templates, note originals and their tags, event
// extensions, SMPTE lock through a tempo change, and redundant events, on small songs.
#include <fstream>

#include "child_process.h"
#include "midifunctions/event_extensions.h"
#include "midifunctions/event_tags.h"
#include "midifunctions/grooves.h"
#include "midifunctions/quantize.h"
#include "midifunctions/smf_export.h"
#include "platform/core/byteorder.h"
#include "smf_fixture.h"
#include "song/file/tempo.h"
#include "testsupport/testsupport.h"

namespace mf = mizar::midifunctions;
namespace sg = mizar::song;
using namespace smftest;

namespace {

// 38400 is ten whole notes of 3840 ticks and so lies on a beat. The tests can give positions as
// offsets from it: an offset that is a multiple of 240 is a sixteenth point without further
// arithmetic.
constexpr int32_t kBar1 = 38400;  // ticks
constexpr int32_t kQuarter = 960; // ticks

// One note to insert, with its position in ticks. Tests brace-initialise it in member order and
// leave off the tail, so {kBar1 + 10, 60, 30} sets position, pitch and velocity and keeps the
// length of 240.
struct Note {
    int32_t ticks;
    uint8_t pitch = 60, velocity = 100;
    int32_t length = 240;
};

class QuantizeTest : public SmfSongTest {
protected:
    // Some tests call this again inside their loops to start each case on a new song. The quantize
    // state, event tags and grooves live outside the song, so they are cleared here as well;
    // otherwise one case could see what the last one left.
    void SetUp() override {
        SmfSongTest::SetUp();
        mf::ResetQuantize();
        mf::EventTags() = {};
        mf::Grooves() = {};
        song = sg::CreateNewSong(512 * 1024);
        ASSERT_NE(song, nullptr);
        root = int32_t(sg::HeaderU32(song, sg::hdr::kRootFolder));
        seq = Sequence();
    }
    // Launches a new sequence in the root folder at the song start and returns its number, which
    // is the 16-bit little-endian value 12 bytes into the launch event. The other helpers take
    // this number, not the launch address.
    int32_t Sequence() {
        sg::Addr e = sg::CreateLaunch(root, int32_t(sg::HeaderU32(song, sg::hdr::kSongStart)), -1, 1, false);
        EXPECT_NE(e, 0u);
        return int32_t(mizar::platform::le16(song->ptr(e + 12)));
    }
    // Builds the raw event in 6-byte units, one for a plain event and two when a length is given.
    // The first word holds the position in its upper 24 bits and the status in the low byte, and
    // the second data byte is stored before the first.
    void AddEvent(int32_t n, int32_t ticks, uint8_t status, uint8_t d1, uint8_t d2, int32_t length = 0) {
        Bytes model(length ? 12 : 6, 0);
        mizar::platform::put_le32(model.data(), uint32_t(ticks) << 8 | status);
        model[4] = d2;
        model[5] = d1;
        // The length goes in negated, shifted like a position, with 64 in the low byte. For 240
        // ticks: 240 << 8 is 0xF000, its negative is 0xFFFF1000, and the stored word is
        // 0xFFFF1040.
        if (length) mizar::platform::put_le32(model.data() + 6, uint32_t(-(length << 8)) | 64);
        ASSERT_NE(sg::InsertEventSorted(sg::kTableSequences, n, int32_t(uint32_t(ticks) << 8 | status),
                                        model.data(), length ? 2 : 1, 0),
                  0u);
    }
    void Add(int32_t n, const Note& note) {
        AddEvent(n, note.ticks, 0x90, note.pitch, note.velocity, note.length);
    }
    sg::Addr Header(int32_t n) { return sg::SequenceByNumber(n); }
    void SetI16(int32_t n, uint32_t field, int16_t v) { sg::WriteU16(song, Header(n) + field, uint16_t(v)); }
    void SetI8(int32_t n, uint32_t field, int8_t v) { song->ptr(Header(n))[field] = uint8_t(v); }
    // Collects the event addresses as a snapshot. An edit that adds units or reorders the list can
    // leave them stale, so tests call this again after such a change instead of keeping an old
    // address.
    std::vector<sg::Addr> Events(int32_t n) {
        std::vector<sg::Addr> out;
        for (sg::Addr e = sg::FirstEventAt(sg::EventsOfObject(sg::kTableSequences, n));
             !sg::EventListEndsAt(e); e = sg::NextEvent(e))
            out.push_back(e);
        return out;
    }
    // Drops the low eight bits, so positions compare as whole ticks.
    static int32_t Ticks(sg::Addr e) { return sg::WordPosition(sg::UnitWord(e)) >> 8; }
    // Positions of the notes, in list order.
    std::vector<int32_t> Positions(int32_t n) {
        std::vector<int32_t> out;
        for (sg::Addr e : Events(n))
            if ((sg::UnitStatus(e) & 0xF0) == 0x90) out.push_back(Ticks(e));
        return out;
    }
    // Copies the raw list with an explicit length, because the event bytes may contain zeros.
    // Comparing two copies also catches added units or changed flags that a comparison of
    // positions would miss.
    std::string ListBytes(int32_t n) {
        sg::Addr list = sg::EventsOfObject(sg::kTableSequences, n);
        return std::string(reinterpret_cast<const char*>(song->ptr(list)), size_t(sg::EventListBytes(list)));
    }
    // Stores the quantize value in the sequence, runs the pass for notes and returns the position
    // of the first note in list order, or -1 when there is none. With several notes, use Positions
    // afterwards for the rest.
    int32_t Quantize(int32_t n, int32_t code) {
        EXPECT_EQ(mf::SetSequenceQuantize(n, code, mf::kQuantizeNotes, 0), 0);
        return Positions(n).empty() ? -1 : Positions(n)[0];
    }
    sg::SongArena* song = nullptr;
    int32_t root = 0, seq = 0;
};

TEST_F(QuantizeTest, BuiltInGridsMoveANoteOntoTheirPoints) {
    // The offset and the expected position both count from kBar1, and the text is printed when a
    // case fails.
    struct Case {
        const char* what;
        int32_t code, offset, expected;
    };
    // Negative codes choose built-in grids. On 1/16 the points are 240 apart, so 360 is exactly
    // halfway between 240 and 480 and goes back, while 361 goes on. A fifth of a whole note is
    // 3840 / 5 = 768, and a 1/192 step is 3840 / 192 = 20.
    const Case cases[] = {
        {"1/4: 400 after a beat goes back", -10, 2 * kQuarter + 400, 2 * kQuarter},
        {"1/4: 500 after a beat goes on", -10, 2 * kQuarter + 500, 3 * kQuarter},
        {"1/16: 100 after a point goes back", -6, 240 + 100, 240},
        {"1/16: the midpoint goes back", -6, 240 + 120, 240},
        {"1/16: 121 after goes on", -6, 240 + 121, 480},
        {"16C Swing: the second sixteenth is 280", -17, 300, 280},
        {"16C Swing: the fourth sixteenth is 760", -17, 770, 760},
        {"8D Swing: the off-beat is at 600", -24, 610, 600},
        {"8D Swing: the beat is not swung", -24, kQuarter + 30, kQuarter},
        {"1/192: a point every 20 ticks", -34, 27, 20},
        {"5-Tuplet/4", -27, 780, 768},
        {"a code below -34 acts as -34", -80, 27, 20},
    };
    for (const Case& c : cases) {
        // A new song for each case, so the only note in the sequence is the one added next.
        SetUp();
        Add(seq, {kBar1 + c.offset});
        EXPECT_EQ(Quantize(seq, c.code) - kBar1, c.expected) << c.what;
    }
}

// The first note is played at 300. The 1/16 pass moves it to 240, and the 1/8 pass must then
// measure from 300 again, which lies past the midpoint of 240 and so gives 480.
TEST_F(QuantizeTest, QuantizeWorksFromTheOriginalsAndZeroRestoresTheListByteForByte) {
    Add(seq, {kBar1 + 300, 60});
    Add(seq, {kBar1 + kQuarter + 10, 62});
    AddEvent(seq, kBar1 + 500, 0xB0, 7, 90); // a controller: notes only are quantized
    const std::string before = ListBytes(seq);
    EXPECT_EQ(Quantize(seq, -6), kBar1 + 240);
    // From its 1/16 position (240) a 1/8 grid would take it back to the beat; from 300 it goes on.
    EXPECT_EQ(Quantize(seq, -8), kBar1 + 480);
    EXPECT_EQ(Positions(seq), (std::vector<int32_t>{kBar1 + 480, kBar1 + kQuarter}));
    // Value 0 must undo the position changes and also take away whatever the passes attached to
    // the notes, since the byte comparison covers the size of the list too.
    Quantize(seq, 0);
    EXPECT_EQ(ListBytes(seq), before);
    // The "off" records leave the sequence as it is.
    Quantize(seq, -14);
    EXPECT_EQ(ListBytes(seq), before);
}

// Asks for the grid points around a position without any sequence. At 25 the 20-tick grid offers
// 20 and 40, and 20 is nearer. On the quarter grid the midpoint is 480, so 100 goes back and 700
// goes on.
TEST_F(QuantizeTest, SinglePositionsGiveTheirGridPoints) {
    const mf::GrooveResult off = mf::QuantizeEventsByGroove(kBar1 + 25, 0);
    EXPECT_EQ(off.quantized, kBar1 + 20) << "off snaps to the 1/192 grid";
    EXPECT_EQ(mf::QuantizeEventsByGroove(kBar1 + 25, -14).quantized, kBar1 + 20);
    const mf::GrooveResult back = mf::QuantizeEventsByGroove(kBar1 + 2 * kQuarter + 100, -10);
    EXPECT_EQ(back.previous, kBar1 + 2 * kQuarter);
    EXPECT_EQ(back.next, kBar1 + 3 * kQuarter);
    EXPECT_EQ(back.quantized, back.previous);
    EXPECT_EQ(back.previous2, back.previous);
    const mf::GrooveResult on = mf::QuantizeEventsByGroove(kBar1 + 2 * kQuarter + 700, -10);
    EXPECT_EQ(on.quantized, kBar1 + 3 * kQuarter);
    // When the next point wins, the second pair of results lies one above the first pair; when the
    // previous point wins, as in the case before, previous2 equals previous.
    EXPECT_EQ(on.previous2, on.previous + 1);
    EXPECT_EQ(on.next2, on.next + 1);
}

TEST_F(QuantizeTest, ExtendedParametersShapeThePass) {
    struct Case {
        const char* what;
        uint32_t field;
        int16_t value;
        // Chooses between a 16-bit and an 8-bit write. The strength field is a single byte, and a
        // 16-bit write there would also change the byte after it.
        bool wide;
        int32_t code, offset, expected;
    };
    // Swing is stored in tenths, so 500 is 50 and shifts the 1/8 off-beat from 480 to 528. A
    // strength of -75 leaves 75 percent of the deviation: 200 becomes 150. A range of +60 moves
    // only notes close to a point, while -30 leaves both very close and very distant notes alone.
    const Case cases[] = {
        {"Q-Swing 50 on 1/8: 500 after a beat goes to 528", mf::qfield::kSwing, 500, true, -8, 500, 528},
        {"Q-Swing 50 leaves the beats", mf::qfield::kSwing, 500, true, -8, 3 * kQuarter + 20, 3 * kQuarter},
        {"Q-Strength -75: 200 late ends 150 late", mf::qfield::kStrength, -75, false, -10, kQuarter + 200,
         kQuarter + 150},
        {"Q-Strength -50: 100 late ends 50 late", mf::qfield::kStrength, -50, false, -10, kQuarter + 100,
         kQuarter + 50},
        {"Q-Range +60: 50 off is quantized", mf::qfield::kRange, 60, true, -10, kQuarter + 50, kQuarter},
        {"Q-Range +60: 100 off stays", mf::qfield::kRange, 60, true, -10, kQuarter + 100, kQuarter + 100},
        {"Q-Range -30: 20 off stays", mf::qfield::kRange, -30, true, -10, kQuarter + 20, kQuarter + 20},
        {"Q-Range -30: 100 off is quantized", mf::qfield::kRange, -30, true, -10, kQuarter + 100, kQuarter},
        {"Q-Range -30: 300 off stays", mf::qfield::kRange, -30, true, -10, kQuarter + 300, kQuarter + 300},
    };
    for (const Case& c : cases) {
        SetUp();
        if (c.wide)
            SetI16(seq, c.field, c.value);
        else
            SetI8(seq, c.field, int8_t(c.value));
        Add(seq, {kBar1 + c.offset});
        EXPECT_EQ(Quantize(seq, c.code) - kBar1, c.expected) << c.what;
    }
}

// The three notes are played 3, 5 and 8 ticks after the beat and would all land on it. Flam then
// spaces them 10 ticks apart, from the lowest pitch up when positive and from the highest down
// when negative. Both directions start on the beat and run later.
TEST_F(QuantizeTest, FlamSpreadsAChordUpOrDownByPitch) {
    for (int16_t flam : {10, -10}) {
        SetUp();
        SetI16(seq, mf::qfield::kFlam, flam);
        Add(seq, {kBar1 + kQuarter + 5, 64});
        Add(seq, {kBar1 + kQuarter + 3, 67});
        Add(seq, {kBar1 + kQuarter + 8, 60});
        Quantize(seq, -10);
        std::vector<std::pair<int32_t, int>> got;
        // Reads in list order, so this also checks that the events were put in the new time order:
        // by playing time they came as 67, 64, 60.
        for (sg::Addr e : Events(seq))
            got.push_back({Ticks(e) - kBar1 - kQuarter, sg::UnitData1(e)});
        const std::vector<std::pair<int32_t, int>> up{{0, 60}, {10, 64}, {20, 67}},
            down{{0, 67}, {10, 64}, {20, 60}};
        EXPECT_EQ(got, flam > 0 ? up : down) << "Q-Flam " << flam;
    }
}

// At 100 the grid's velocity replaces the played one completely: the notes on the beats become 96
// and the one on the off-beat 64, whether they were played softer or louder.
TEST_F(QuantizeTest, QVelocPullsTowardTheGridAndZeroBringsThePlayedVelocitiesBack) {
    SetI8(seq, mf::qfield::kVelocity, 100);
    Add(seq, {kBar1 + 10, 60, 30});
    Add(seq, {kBar1 + 470, 62, 120});
    Add(seq, {kBar1 + kQuarter + 5, 64, 50});
    Quantize(seq, -8);
    std::vector<int> velocities;
    for (sg::Addr e : Events(seq)) {
        velocities.push_back(sg::UnitData2(e));
        EXPECT_NE(mf::FindEventExtension(e, mf::kTagNoteOriginals), 0u) << "the played values are kept";
    }
    EXPECT_EQ(velocities, (std::vector<int>{96, 64, 96}));
    // The second pass still uses the 1/8 grid, but with the field at 0 the velocities must come
    // from the stored originals, after which no note carries that extension any more.
    SetI8(seq, mf::qfield::kVelocity, 0);
    Quantize(seq, -8);
    velocities.clear();
    for (sg::Addr e : Events(seq)) {
        velocities.push_back(sg::UnitData2(e));
        EXPECT_EQ(mf::FindEventExtension(e, mf::kTagNoteOriginals), 0u);
    }
    EXPECT_EQ(velocities, (std::vector<int>{30, 120, 50}));
}

// At 50 the length becomes 80 + (480 - 80) / 2 = 280. With the field back at 0 the next pass must
// return to 80, which it can do only if the played length was kept.
TEST_F(QuantizeTest, QLengthMovesLengthsTowardTheGridNotes) {
    SetI8(seq, mf::qfield::kLength, 50);
    Add(seq, {kBar1 + 10, 60, 100, 80});
    Quantize(seq, -8);
    // The first grid note is 480 long: half the way from 80.
    EXPECT_EQ(sg::GetEventLength(Events(seq)[0]) >> 8, 280);
    SetI8(seq, mf::qfield::kLength, 0);
    Quantize(seq, -8);
    EXPECT_EQ(sg::GetEventLength(Events(seq)[0]) >> 8, 80);
}

// The template is one quarter long, so its notes at 100 and 600 repeat every 960 ticks. The second
// cycle has its points at 1060 and 1560, and the note at 960 + 550 = 1510 goes to 1560.
TEST_F(QuantizeTest, ATemplateSequenceIsAGridAndAVanishedOneLeavesTheOriginals) {
    const int32_t groove = Sequence();
    sg::SetSequenceName(Header(groove), " Groove");
    sg::SetSequenceLengthDefault(groove, kQuarter << 8);
    Add(groove, {kBar1 + 100});
    Add(groove, {kBar1 + 600});
    EXPECT_EQ(mf::QuantizeFieldText(groove), "Groove");
    const mf::QuantizeRecord* r = mf::QuantizeValueRecord(groove);
    EXPECT_EQ(r->type, 1);
    EXPECT_EQ(r->Name(), "Groove");

    Add(seq, {kBar1 + 20});             // before the first note: snaps to it
    Add(seq, {kBar1 + kQuarter + 550}); // the second cycle's second note
    mf::SetSequenceQuantize(seq, groove, mf::kQuantizeNotes, 0);
    EXPECT_EQ(Positions(seq), (std::vector<int32_t>{kBar1 + 100, kBar1 + kQuarter + 600}));

    // The sequence still holds the number of the deleted template. Running the pass with the
    // sequence's own value then finds no grid and puts the notes back where they were played.
    sg::DeleteSequence(groove);
    EXPECT_EQ(mf::QuantizeFieldText(groove), "empty");
    EXPECT_EQ(mf::QuantizeValueRecord(groove)->Name(), "(empty)");
    mf::QuantizeSequenceEvents(seq, mf::kQuantizeOwnValue, mf::kQuantizeNotes);
    EXPECT_EQ(Positions(seq), (std::vector<int32_t>{kBar1 + 20, kBar1 + kQuarter + 550}));
}

// Each note is itself a point of the grid made from the sequence, so neither may move. Reading the
// grid from the same list that is being rewritten could give shifting points.
TEST_F(QuantizeTest, ASequenceThatIsItsOwnGrooveIsQuantizedFromACopy) {
    sg::SetSequenceLengthDefault(seq, kQuarter << 8);
    Add(seq, {kBar1 + 100});
    Add(seq, {kBar1 + 500});
    mf::SetSequenceQuantize(seq, seq, mf::kQuantizeNotes, 0);
    EXPECT_EQ(Positions(seq), (std::vector<int32_t>{kBar1 + 100, kBar1 + 500}));
}

// The number of positions follows from the record size, 18 bytes plus 2 for each one, so 68 bytes
// mean 25. One too many raises an alert but still yields a usable grid of 24; an unsupported type
// yields no grid at all.
TEST_F(QuantizeTest, RecordsOfTooManyPositionsUseTheFirst24AndUnknownTypesNone) {
    mf::QuantizeRecord r;
    r.cycle = 3840;
    for (int i = 0; i < 25; ++i)
        r.positions[size_t(i)] = int16_t(i * 150);
    r.size = uint16_t(18 + 2 * 25);
    mf::GrooveGrid grid;
    ASSERT_TRUE(mf::GrooveToPositionList(r, grid));
    EXPECT_EQ(grid.notes.size(), 24u);
    EXPECT_EQ(AlertLines(), (std::vector<std::string>{"Too many Positions|in Groove"}));
    r.type = 7;
    EXPECT_FALSE(mf::GrooveToPositionList(r, grid));
    EXPECT_EQ(AlertLines().back(), "Groove type not supported");
}

// The value is set on the folder and not on the sequences. Both launched sequences are quantized,
// 300 going back to 0 and 700 on to 960, and the value is also written into their own headers.
TEST_F(QuantizeTest, AFolderHandsItsValueToEachLaunchedSequenceOnce) {
    const int32_t other = Sequence();
    Add(seq, {kBar1 + 300});
    Add(other, {kBar1 + 700});
    ASSERT_EQ(mf::SetSequenceQuantize(root, -10, mf::kQuantizeNotes, 0), 0);
    EXPECT_EQ(Positions(seq), std::vector<int32_t>{kBar1});
    EXPECT_EQ(Positions(other), std::vector<int32_t>{kBar1 + kQuarter});
    EXPECT_EQ(sg::ReadI16(song, Header(other) + mf::qfield::kValue), -10);
}

TEST_F(QuantizeTest, TheMenuListsTheBuiltInValuesThenSequencesByName) {
    // The sequence named bass is created before Arp, so the order checked below cannot come from
    // the order of creation.
    const int32_t b = Sequence(), a = Sequence();
    sg::SetSequenceName(Header(b), " bass");
    sg::SetSequenceName(Header(a), " Arp");
    sg::SetSequenceName(Header(seq), "");
    const auto menu = mf::QuantizeValueMenu();
    // The built-in values fill entries 0 to 34, and the index is the code without its sign: entry
    // 10 is the quarter note used as -10 above. The three sequences follow, which makes at least
    // 38.
    ASSERT_GE(menu.size(), 38u);
    EXPECT_EQ(menu[0].second, "off (3840)");
    EXPECT_EQ(menu[10].second, "1/ 4-Note");
    EXPECT_EQ(menu[21].second, "8A Swing");
    EXPECT_EQ(menu[34].second, "1/192-Note");
    std::vector<std::string> names;
    for (size_t i = 35; i < menu.size(); ++i)
        names.push_back(menu[i].second);
    const auto arp = std::find(names.begin(), names.end(), "Arp"),
               bass = std::find(names.begin(), names.end(), "bass");
    ASSERT_NE(arp, names.end());
    EXPECT_LT(arp, bass);
    EXPECT_EQ(names.back(), "") << "unnamed sequences come last";
    int32_t code = 0;
    // A typed value may have up to six digits; a seventh digit or a letter makes the parse fail.
    EXPECT_TRUE(mf::ParseQuantizeField("123456", &code));
    EXPECT_EQ(code, 123456);
    EXPECT_FALSE(mf::ParseQuantizeField("1234567", &code));
    EXPECT_FALSE(mf::ParseQuantizeField("12a", &code));
}

TEST_F(QuantizeTest, AQuantizedSequenceExportsWithEveryNoteOnTheGridForMido) {
    if (RunChild({SystemPython(), "-c", "import mido"}).status != 0)
        GTEST_SKIP() << "python3-mido is missing";
    // Steps of 233 ticks drift slowly against the 240-tick grid, so the notes need different
    // corrections. The first goes from 17 to 0 and the last from 3512 to 3600, and all sixteen end
    // on different points.
    for (int i = 0; i < 16; ++i)
        Add(seq, {kBar1 + i * 233 + 17, uint8_t(48 + i)});
    Quantize(seq, -6);
    Bytes file;
    ASSERT_EQ(mf::SmfBuildFile(-1, file, {}), 0);
    mizar::test::TempDir dir;
    const std::string path = dir.file("q.mid");
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before the child process opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    // Adds up the delta times of each track and counts the note starts that are not on a sixteenth
    // of the file's own resolution. A note_on with velocity 0 means a note end in MIDI, so it is
    // left out.
    const std::string script = "import mido,sys\n"
                               "f=mido.MidiFile(sys.argv[1]); q=f.ticks_per_beat//4; bad=0; n=0\n"
                               "for t in f.tracks:\n"
                               "  at=0\n"
                               "  for m in t:\n"
                               "    at+=m.time\n"
                               "    if m.type=='note_on' and m.velocity>0:\n"
                               "      n+=1; bad+= at%q!=0\n"
                               "print(n,bad)\n";
    const ChildResult r = RunChild({SystemPython(), "-c", script, path});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "16 0\n");
}

TEST_F(QuantizeTest, ExtensionUnitsAreAddedFoundAndRemoved) {
    Add(seq, {kBar1, 60});
    AddEvent(seq, kBar1 + 10, 0xB0, 7, 100);
    // A note with a length has two fixed units, and an extension is added as a third. Adding one
    // can move events, so the address is fetched again after each change.
    sg::Addr note = Events(seq)[0];
    EXPECT_EQ(mf::FixedEventUnits(note), 2);
    EXPECT_EQ(mf::FindEventExtension(note, mf::kTagValue), 0u);
    ASSERT_TRUE(mf::SetExtensionValue185(note, 0x12345678u));
    note = Events(seq)[0];
    EXPECT_EQ(sg::EventUnitCount(note), 3);
    uint32_t v = 0;
    ASSERT_TRUE(mf::GetExtensionValue185(note, &v));
    EXPECT_EQ(v, 0x12345678u);
    EXPECT_EQ(sg::GetEventLength(note) >> 8, 240) << "the length unit stays where it was";
    EXPECT_NE(mf::AddEventExtension(Events(seq)[1], mf::kTagSmpteLock), 0u);
    // Only the note carries this tag, since the controller has a different one. The call therefore
    // reports 1, and the note is back to its two fixed units.
    EXPECT_EQ(mf::RemoveExtensionFromEvents(sg::kTableSequences, seq, mf::kTagValue, mf::kExtensionAllEvents),
              1);
    EXPECT_EQ(sg::EventUnitCount(Events(seq)[0]), 2);
    EXPECT_TRUE(mf::DeleteEventExtension(Events(seq)[1], mf::kTagSmpteLock));
    EXPECT_FALSE(mf::DeleteEventExtension(Events(seq)[1], mf::kTagSmpteLock));
}

TEST_F(QuantizeTest, ASmpteLockedNoteKeepsItsTimeThroughATempoChange) {
    Add(seq, {kBar1 + 4 * kQuarter, 60, 100, kQuarter});
    sg::Addr note = Events(seq)[0];
    // The flag shares this byte with the pitch, so it is ORed in to keep the pitch bits.
    song->ptr(note)[5] |= sg::ev::kSelected;
    const int32_t offset = sg::TakeSequenceOffset(seq);
    // The sequence offset is added before converting to time. The check after the tempo change
    // uses the same sum, so the two times can be compared.
    const uint32_t start = sg::TimeFromPosition(sg::WordPosition(sg::UnitWord(note)) + offset, song);
    ASSERT_GT(mf::SmpteLockSelection(seq, 1), 0);
    note = Events(seq)[0];
    ASSERT_NE(mf::FindExtension190(note), 0u);
    // Twice the tempo: the same time is twice as many ticks in.
    sg::Addr tempo = sg::FirstEventAt(sg::EventsOfObject(sg::kTableTempo, 0));
    // The top bit of this word is not part of the tempo value. It is masked off before doubling
    // and set again when the word is written back.
    const uint32_t value = sg::UnitWord(tempo + 12) & 0x7fffffffu;
    mizar::platform::put_le32(song->ptr(tempo + 12), (value * 2) | 0x80000000u);
    // Mode 1 above stored the lock; mode 2 works out position and length again from it under the
    // new tempo. The length of 960 ticks becomes about 1920, and the tolerance of 2 allows for
    // rounding.
    mf::SmpteLockSelection(seq, 2);
    note = Events(seq)[0];
    const int32_t at = sg::WordPosition(sg::UnitWord(note));
    EXPECT_NEAR(double(sg::TimeFromPosition(at + offset, song)), double(start), 2.0);
    EXPECT_NEAR(double(sg::GetEventLength(note) >> 8), 2.0 * kQuarter, 2.0) << "the length follows the tempo";
    // Unlock: both units go, the position stays.
    mf::SmpteLockSelection(seq, -1);
    note = Events(seq)[0];
    EXPECT_EQ(mf::FindExtension190(note), 0u);
    EXPECT_EQ(sg::EventUnitCount(note), 2);
    EXPECT_EQ(sg::WordPosition(sg::UnitWord(note)), at);
}

// Two identical notes at the same tick become one, while notes one tick apart both stay. Of the
// close run of controller 7 only the last, at 1059, remains, and the event 61 ticks later stays
// too. Controller 64 keeps both events although they are 10 ticks apart and equal in value.
TEST_F(QuantizeTest, RedundantEventsGoAndTheSustainPedalStays) {
    Add(seq, {kBar1 + 100, 60});
    Add(seq, {kBar1 + 100, 60});
    Add(seq, {kBar1 + 200, 62});
    Add(seq, {kBar1 + 201, 62});
    for (int t : {0, 30, 59, 120})
        AddEvent(seq, kBar1 + 1000 + t, 0xB0, 7, uint8_t(t));
    for (int t : {0, 10})
        AddEvent(seq, kBar1 + 2000 + t, 0xB0, 64, 127);
    ASSERT_TRUE(mf::RemoveRedundantEvents(seq));
    std::vector<std::pair<int32_t, int>> got;
    for (sg::Addr e : Events(seq))
        got.push_back({Ticks(e) - kBar1, sg::UnitData1(e)});
    const std::vector<std::pair<int32_t, int>> expected{{100, 60}, {200, 62},  {201, 62}, {1059, 7},
                                                        {1120, 7}, {2000, 64}, {2010, 64}};
    EXPECT_EQ(got, expected);
    // A second run finds nothing to remove and reports that by returning false.
    EXPECT_FALSE(mf::RemoveRedundantEvents(seq));
}

} // namespace

namespace {

// A groove file image: 16 records, record i named "G<i>", one beat long with the given deltas.
std::vector<uint8_t> GrooveFile(const std::vector<uint8_t>& deltas, uint8_t beats = 1) {
    // The buffer starts as zeros, so the bytes after the given deltas end each step list. Pass at
    // most 56 deltas, or they run into the next record and, in the last one, past the buffer.
    std::vector<uint8_t> f(mf::kGrooveFileBytes, 0);
    for (int i = 0; i < mf::kGroovesPerFile; ++i) {
        uint8_t* r = f.data() + size_t(i) * mf::kGrooveRecordBytes;
        r[0] = beats;
        r[1] = 4;
        // Record 0 uses all eight name bytes, 2 to 9, so its first delta follows directly and no
        // zero ends the name.
        const std::string name = i == 0 ? "EIGHTCHR" : "G" + std::to_string(i);
        std::memcpy(r + 2, name.data(), name.size());
        std::copy(deltas.begin(), deltas.end(), r + 10);
    }
    return f;
}

TEST_F(QuantizeTest, GrooveFilesGiveTheirStepsAndOtherSizesAreUnknown) {
    std::array<mf::Groove, mf::kGroovesPerFile> grooves;
    std::vector<uint8_t> f = GrooveFile({48, 48, 48, 48, 48});
    ASSERT_TRUE(mf::ParseGrooveFile(f.data(), f.size(), grooves));
    EXPECT_EQ(grooves[0].name, "EIGHTCHR") << "eight characters and no terminator";
    // File deltas count 192 to the quarter and the song 960, so 48 becomes 48 * 5 = 240 ticks. The
    // fourth delta reaches the groove's length of one beat, and that point is not a step any more.
    EXPECT_EQ(grooves[0].steps, (std::vector<int32_t>{0, 240, 480, 720}));
    const uint8_t zero[mf::kGrooveStepBytes] = {};
    EXPECT_EQ(mf::GrooveSteps(1, zero), std::vector<int32_t>{0}) << "a first delta of 0: one note";
    // A list without a 0 whose sum never reaches the length stops at its 56 bytes.
    std::vector<uint8_t> ones(mf::kGrooveStepBytes, 1);
    // The start at 0 and one step for each of the 56 deltas give 57 steps.
    EXPECT_EQ(mf::GrooveSteps(255, ones.data()).size(), size_t(mf::kGrooveStepBytes + 1));
    for (size_t size : {mf::kGrooveFileBytes - 1, mf::kGrooveFileBytes + 1}) {
        std::vector<uint8_t> other(size, 0);
        EXPECT_FALSE(mf::ParseGrooveFile(other.data(), other.size(), grooves));
    }

    mizar::test::TempDir dir;
    std::ofstream(dir.file("a.grv"), std::ios::binary).write(reinterpret_cast<const char*>(f.data()), 1056);
    std::ofstream(dir.file("b.grv"), std::ios::binary).write(reinterpret_cast<const char*>(f.data()), 1055);
    // Writes the full image plus one more byte, 1057 in all. With the 1055-byte file this covers a
    // size on either side of the accepted one.
    std::ofstream(dir.file("c.grv"), std::ios::binary).write(reinterpret_cast<const char*>(f.data()), 1056)
        << char(0);
    const auto entries = mf::GrooveFolderEntries(dir.path());
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(mf::GrooveEntryCaption(entries[0]), "a.grv  (File with 16 Grooves, 192 ppq Resolution)");
    EXPECT_EQ(mf::GrooveEntryCaption(entries[1]), "b.grv  (Unknown Format)");
    EXPECT_EQ(mf::GrooveEntryCaption(entries[2]), "c.grv  (Unknown Format)");
}

TEST_F(QuantizeTest, AnImportedGrooveIsATemplateInTheGroovesFolder) {
    // Create: the special folder, 16 quarter notes long, on the current folder's track.
    mizar::app::AlertTestAnswers({2});
    const int32_t folder = mf::FindGrooveFolder();
    ASSERT_NE(folder, root);
    EXPECT_TRUE(sg::IsSequenceFolder(folder));
    EXPECT_EQ(sg::GetSequenceLength(folder) >> 8, 15360);
    EXPECT_EQ(mf::FindGrooveFolder(), folder) << "found by its name the next time";

    std::array<mf::Groove, mf::kGroovesPerFile> grooves;
    const std::vector<uint8_t> f = GrooveFile({48, 48, 48, 48});
    ASSERT_TRUE(mf::ParseGrooveFile(f.data(), f.size(), grooves));
    // Positions and lengths carry eight extra low bits, so the returned length is shifted before
    // it is compared with one quarter.
    const int32_t length =
        mf::ImportGroove(folder, int32_t(sg::HeaderU32(song, sg::hdr::kSongStart)), grooves[1], "a.grv");
    EXPECT_EQ(length >> 8, 960);
    const int32_t groove =
        mf::GetLaunchedObjectNumber(sg::FindFirstLaunch(sg::EventsOfObject(sg::kTableSequences, folder)));
    ASSERT_GT(groove, 0);
    EXPECT_EQ(Positions(groove), (std::vector<int32_t>{kBar1, kBar1 + 240, kBar1 + 480, kBar1 + 720}));
    EXPECT_EQ(mf::QuantizeFieldText(groove), "G1/a.grv");

    // The one-beat groove repeats, and in the third beat 300 lies between its steps 240 and 480.
    // The nearer one is 240, 60 ticks away.
    Add(seq, {kBar1 + 2 * kQuarter + 300});
    mf::SetSequenceQuantize(seq, groove, mf::kQuantizeNotes, 0);
    EXPECT_EQ(Positions(seq), std::vector<int32_t>{kBar1 + 2 * kQuarter + 240});
}

// Only one answer is queued, and it declines the new folder. The second call must return the
// current folder without asking again, so a single alert is recorded.
TEST_F(QuantizeTest, WithoutCreateTheCurrentFolderTakesTheGroovesAndTheQuestionComesOncePerSong) {
    mizar::app::AlertTestAnswers({1});
    EXPECT_EQ(mf::FindGrooveFolder(), root);
    EXPECT_EQ(mf::FindGrooveFolder(), root);
    EXPECT_EQ(AlertLines().size(), 1u);
}

} // namespace
