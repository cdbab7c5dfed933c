/*
 * Drives the environment's cable and paste calls on small songs built in memory, then reads the
 * raw object bytes back to judge the result. An object's number is the byte offset of its slot in
 * the environment table, so numbers step by 4, and one number can stand for different objects in
 * two songs. The fixture's helpers read the song in s; the paste tests switch s and the current
 * song together and hand the earlier song to the paste call as its source. Selection and damage
 * are written straight into the bytes, while hooks and prepared alert answers take the place of
 * the user interface.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "environment/env_cables.h"
#include "environment/env_keys.h"
#include "environment/env_layers.h"
#include "environment/env_merge.h"
#include "environment/env_objects.h"
#include "environment/env_subchannels.h"
#include "platform/core/byteorder.h"
#include "song/arena_check.h"
#include "song/model_state.h"
#include "song/sequence.h"

using namespace mizar;
using namespace mizar::environment;
using platform::le16;
using platform::le16s;

namespace {

// The song model, the cable hooks and the alert log outlive a test, so they are cleared on both
// sides of it; otherwise a lambda or an answer left by one test would reach the next.
class CableTest : public ::testing::Test {
protected:
    void SetUp() override {
        song::ResetSongModel();
        InstallEnvironmentSongServices();
        app::AlertTestReset();
        EnvCables() = {};
        s = song::CreateNewSong(512 * 1024);
        // A fatal failure in SetUp keeps the test body from running, so the helpers can use s
        // without a check.
        ASSERT_NE(s, nullptr);
    }
    void TearDown() override {
        EnvCables() = {};
        song::ResetSongModel();
        app::AlertTestReset();
    }
    // Returns the object's number, the distance of its slot from the table start. The creation
    // reports failure with slot 0.
    int32_t Make(int type) {
        song::Addr slot = EnvCreateObject(type, -1, -1, 0);
        EXPECT_NE(slot, 0u);
        return int32_t(slot - song::TableStart(s, song::kTableEnvironment));
    }
    // Null for a number without an object, which the table scans use to skip free slots. The
    // pointer leads into the arena, so the tests fetch it again after a call that adds or resizes
    // objects.
    uint8_t* Obj(int32_t n) {
        song::Addr a = EnvObjectOfSong(s, n);
        return a ? s->ptr(a) : nullptr;
    }
    // The destinations of an object's cables, in order.
    std::vector<int> Cables(int32_t n) {
        std::vector<int> out;
        // Cables fill the tail of the object, from the offset kept at kCableOffset up to the
        // object's size, the word at offset 0. Each record has 4 bytes and begins with its
        // destination: a start of 200 and a size of 208 give records at 200 and 204.
        const uint8_t* o = Obj(n);
        for (uint32_t off = le16(o + envobj::kCableOffset); off + 4 <= uint32_t(le16s(o)); off += 4)
            out.push_back(le16s(o + off));
        return out;
    }
    // The flags are byte 2 of a record, behind the destination word, so index 2 lies 10 bytes past
    // the first record's start. Nothing is checked here; the cable must exist.
    uint8_t& Flags(int32_t n, int index) {
        return Obj(n)[le16(Obj(n) + envobj::kCableOffset) + 4 * index + 2];
    }
    song::SongArena* s = nullptr;
};

} // namespace

// Two of three cables on one object are selected, which tells the two counts apart: the finder
// reports 1 object, the clear reports 2 cables.
TEST_F(CableTest, ClearWithNoObjectSelectedRemovesExactlyTheSelectedCables) {
    int32_t a = Make(kEnvTypeInstrument), b = Make(kEnvTypeInstrument), c = Make(kEnvTypeInstrument),
            d = Make(kEnvTypeInstrument);
    for (int32_t to : {b, c, d})
        ASSERT_NE(EnvInsertCables(a, 1, int16_t(to)), 0u);
    Flags(a, 0) |= cable::kSelected;
    Flags(a, 2) |= cable::kSelected;
    EXPECT_EQ(EnvFindCableAt(-1, kCableCountObjects), 1);
    std::string undo_text;
    static std::string* text = &undo_text;
    EnvCables().set_undo_text = [](const char* t) { *text = t; };
    EXPECT_EQ(EnvClearCables(true), 2);
    EXPECT_EQ(Cables(a), (std::vector<int>{c}));
    EXPECT_EQ(undo_text, "Clear Cables");
    EXPECT_TRUE(song::VerifySongArena(s).empty());
}

// A selected object sends the clear down another path than selected cables do: b is deleted, and
// the cable from a into it goes although its own flag was never set. Both together count as 1.
TEST_F(CableTest, ClearDeletesTheSelectedObjectsAndTheCablesIntoThem) {
    int32_t a = Make(kEnvTypeInstrument), b = Make(kEnvTypeInstrument), c = Make(kEnvTypeInstrument);
    EnvInsertCables(a, 1, int16_t(b));
    EnvInsertCables(a, 1, int16_t(c));
    Obj(b)[envobj::kState] = 1;
    // Static, so that a lambda without captures can reach it; it outlives the test body and is
    // therefore emptied before use.
    static std::vector<int> posted;
    posted.clear();
    EnvCables().post_message = [](int m) { posted.push_back(m); };
    EXPECT_EQ(EnvClearCables(false), 1);
    EXPECT_EQ(EnvObjectSlotState(b), 2);
    EXPECT_EQ(Cables(a), (std::vector<int>{c}));
    EXPECT_EQ(posted, (std::vector<int>{514, 66}));
}

// The Cancel round fixes the order of things: the question comes before the undo step and before
// the first change, so steps is still 0 and the cable is still there.
TEST_F(CableTest, AskingClearMakesTheUndoStepAndAProtectedWindowAsksFirst) {
    int32_t a = Make(kEnvTypeInstrument), b = Make(kEnvTypeInstrument);
    EnvInsertCables(a, 1, int16_t(b));
    Flags(a, 0) |= cable::kSelected;
    static int steps;
    steps = 0;
    // Counts each call whatever its type, then returns 0 for type 10 and 1 for other types.
    EnvCables().undo_step = [](int type, const char*) { return ++steps, type == 10 ? 0 : 1; };
    EnvCables().window_protected = [] { return true; };
    app::AlertTestAnswers({1}); // Cancel
    EXPECT_EQ(EnvClearCables(true), 0);
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(Cables(a).size(), 1u);
    // The protected window asks again on the second clear, so it needs an answer of its own.
    app::AlertTestAnswers({2}); // Clear
    EXPECT_EQ(EnvClearCables(true), 1);
    EXPECT_EQ(steps, 1);
    EXPECT_TRUE(Cables(a).empty());
}

// An outlet's number is the position of its record, so taking a record out would renumber the
// outlets behind it. A splitter's cable is dropped by writing destination 0, while an instrument
// loses the whole record.
TEST_F(CableTest, ASplitterKeepsItsOutletNumbersWhenACableGoes) {
    int32_t sp = Make(kEnvTypeChannelSplitter), b = Make(kEnvTypeInstrument);
    const int16_t size = le16s(Obj(sp));
    uint8_t* o = Obj(sp);
    uint32_t first = le16(o + envobj::kCableOffset);
    // A new splitter already has its records, so destinations are written in place and not
    // inserted. Offset 20 is record 20 / 4 = 5, read back below.
    platform::put_le16(o + first, uint16_t(b));
    platform::put_le16(o + first + 20, uint16_t(b));
    // Outlets 0 and 5 both lead to b; the one at the given offset is dropped and the other stays.
    EXPECT_EQ(EnvValidateCable(sp, first + 20), 0);
    EXPECT_EQ(le16s(Obj(sp)), size) << "the record stays";
    EXPECT_EQ(Cables(sp)[0], b);
    EXPECT_EQ(Cables(sp)[5], 0);
    // On an instrument the record goes.
    int32_t i = Make(kEnvTypeInstrument);
    // The offset returned is that of the last record added. Once this record is gone the same
    // offset lies past the end, so the second call answers 1 with an alert.
    uint32_t last = EnvInsertCables(i, 2, int16_t(b));
    EXPECT_EQ(EnvValidateCable(i, last), 0);
    EXPECT_EQ(Cables(i), (std::vector<int>{b}));
    EXPECT_EQ(EnvValidateCable(i, last), 1) << "no cable there any more";
    EXPECT_EQ(app::AlertTestLog().back().lines, (std::vector<std::string>{"Illegal cable"}));
}

// Looking for cables also repairs them: the finder sets a damaged destination to 0 but leaves the
// record, so the list still has 3 entries.
TEST_F(CableTest, DamagedDestinationsAreClearedAndReportedOnce) {
    int32_t a = Make(kEnvTypeInstrument), b = Make(kEnvTypeInstrument);
    EnvInsertCables(a, 3, int16_t(b));
    uint8_t* o = Obj(a);
    uint32_t first = le16(o + envobj::kCableOffset);
    // 0x0013 is 19, no multiple of 4, so it falls between two slots. Offsets 0 and 8 are records 0
    // and 2, with the sound cable between them.
    platform::put_le16(o + first, 0x0013);
    platform::put_le16(o + first + 8, 0x0013);
    EXPECT_EQ(EnvFindCableAt(-1, kCableSelect), 1) << "only the sound cable is selected";
    EXPECT_EQ(Cables(a), (std::vector<int>{0, b, 0}));
    // Two damaged cables, one alert: the report is made per search, not per cable.
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_EQ(app::AlertTestLog()[0].lines, (std::vector<std::string>{"Illegal cable deleted."}));
    // The 0 returned for a refused insertion cannot be taken for a record, as offset 0 holds the
    // object's size.
    EXPECT_EQ(EnvInsertCables(a, 0, int16_t(b)), 0u);
    EXPECT_EQ(app::AlertTestLog().back().lines, (std::vector<std::string>{"Zero Cables to insert?"}));
}

// Pasting objects from another song: they take free numbers, and a cable between two of them
// follows both to their new numbers.
TEST_F(CableTest, PastedObjectsKeepTheirCablesBetweenThem) {
    int32_t x = Make(kEnvTypeInstrument), y = Make(kEnvTypeInstrument), z = Make(kEnvTypeInstrument);
    EnvInsertCables(x, 1, int16_t(y));
    EnvInsertCables(x, 1, int16_t(z));
    Obj(x)[envobj::kState] = 1;
    Obj(y)[envobj::kState] = 1;
    song::SongArena* source = s;
    song::SongArena* target = song::CreateNewSong(512 * 1024);
    ASSERT_NE(target, nullptr);
    // EnvCreateObject takes no song, while Make measures the slot from s. The current song and s
    // therefore change together, or the number would be worked out from the wrong table.
    song::SetCurrentSong(target);
    s = target;
    int32_t mine = Make(kEnvTypeInstrument), taken = Make(kEnvTypeInstrument);
    // Gives the paste an old selection to drop; if it stayed, the scan for state 1 below would
    // take this object for a copy.
    Obj(mine)[envobj::kState] = 1;
    ASSERT_EQ(mine, x) << "the numbers of the source are taken here";
    ASSERT_EQ(taken, y);
    EXPECT_EQ(EnvPasteObjects(source), 2);
    EXPECT_EQ(Obj(mine)[envobj::kState], 0) << "the song's own selection goes";
    std::vector<int32_t> pasted;
    for (int32_t n = 4; n < int32_t(song::TableByteSize(song::kTableEnvironment)); n += 4)
        if (Obj(n) && Obj(n)[envobj::kState] == 1) pasted.push_back(n);
    ASSERT_EQ(pasted.size(), 2u);
    // The scan runs in ascending numbers, so reading the first hit as the copy of x relies on
    // copies being numbered in the order of their originals.
    int32_t new_x = pasted[0], new_y = pasted[1];
    EXPECT_NE(new_x, x);
    EXPECT_EQ(Cables(new_x), (std::vector<int>{new_y, z}))
        << "a cable out of the pasted set keeps its number";
    EXPECT_EQ(le16s(Obj(new_x) + 134), -1);
    EXPECT_EQ(Obj(new_x)[envobj::kFlags138] & 0x08, 0);
    EXPECT_TRUE(song::VerifySongArena(target).empty());
}

// Typed text is compared with the start of a name without regard to case, so "dr" finds Drums. An
// empty text and a text that fits a hidden object alone are both left untaken.
TEST_F(CableTest, TabAndTypedNamesSelectObjects) {
    int32_t a = Make(kEnvTypeInstrument), b = Make(kEnvTypeInstrument), c = Make(kEnvTypeInstrument);
    auto name = [&](int32_t n, const char* text) {
        std::strcpy(reinterpret_cast<char*>(Obj(n) + 101), text);
    };
    name(a, "Piano");
    name(b, "Drums");
    name(c, "Bass");
    // As a signed byte 0x80 is -128, so the test for a value above 0 in the lambda below leaves
    // hidden objects out.
    Obj(c)[envobj::kState] = 0x80; // hidden
    auto selected = [&] {
        std::vector<int32_t> out;
        for (int32_t n = 4; n < int32_t(song::TableByteSize(song::kTableEnvironment)); n += 4)
            if (Obj(n) && int8_t(Obj(n)[envobj::kState]) > 0) out.push_back(n);
        return out;
    };
    EXPECT_EQ(EnvironmentTypeAhead("dr", false), b);
    EXPECT_EQ(selected(), (std::vector<int32_t>{b}));
    EXPECT_EQ(EnvironmentTypeAhead("bass", false), kEnvKeyNotTaken) << "a hidden object is not chosen";
    EXPECT_EQ(EnvironmentTypeAhead("", false), kEnvKeyNotTaken);
    // Tab walks on from the selection and wraps past the last visible object.
    EXPECT_EQ(EnvironmentTypeAhead(nullptr, true), a) << "the hidden last one is passed over";
    EXPECT_EQ(EnvironmentTypeAhead(nullptr, true), b);
    EXPECT_EQ(selected(), (std::vector<int32_t>{b}));
}

namespace {

// Objects pasted from a clipboard song into another song.
class PasteTest : public CableTest {
protected:
    // strncpy fills the rest of the 30 bytes with zeros, so nothing of a longer default name is
    // left behind. A text must stay under 30 characters to get its end mark from this call.
    void Name(int32_t n, const char* text) { std::strncpy(reinterpret_cast<char*>(Obj(n) + 101), text, 30); }
    void Place(int32_t n, int x, int y, int layer) {
        platform::put_le16(Obj(n) + envobj::kX, uint16_t(x));
        platform::put_le16(Obj(n) + envobj::kY, uint16_t(y));
        platform::put_le16(Obj(n) + envobj::kLayer, uint16_t(layer));
    }
    // A second song, made current.
    song::SongArena* Target() {
        // From here on the inherited helpers look into the second song, and source is the way back
        // to the first. Call this once per test, since a second call would replace source. Numbers
        // carry over, but whatever must be read from the first song's objects has to be read
        // before.
        source = s;
        s = song::CreateNewSong(512 * 1024);
        EXPECT_NE(s, nullptr);
        song::SetCurrentSong(s);
        return s;
    }
    std::vector<int32_t> Selected() {
        std::vector<int32_t> out;
        for (int32_t n = 4; n < int32_t(song::TableByteSize(song::kTableEnvironment)); n += 4)
            if (Obj(n) && int8_t(Obj(n)[envobj::kState]) > 0) out.push_back(n);
        return out;
    }
    // Read as signed, so a place beyond the left edge would show as a negative number and not as a
    // large one.
    int X(int32_t n) { return le16s(Obj(n) + envobj::kX); }
    int Y(int32_t n) { return le16s(Obj(n) + envobj::kY); }
    song::SongArena* source = nullptr;
};

} // namespace

// A cable to an object left behind stays only where the target has that same object (type and
// name) under its number; otherwise it goes, and a splitter keeps the outlet as an empty one.
TEST_F(PasteTest, CablesOutOfThePastedSetStayOnlyToTheSameObject) {
    const int32_t a = Make(kEnvTypeInstrument), b = Make(kEnvTypeInstrument), same = Make(kEnvTypeInstrument),
                  renamed = Make(kEnvTypeInstrument), sp = Make(kEnvTypeChannelSplitter);
    Name(a, "Lead");
    Name(b, "Echo");
    Name(same, "Port A");
    Name(renamed, "Port B");
    // Each destination meets another fate: b is copied along, same has its equal in the target,
    // and renamed finds an object of another name under its number.
    for (int32_t to : {b, same, renamed})
        ASSERT_NE(EnvInsertCables(a, 1, int16_t(to)), 0u);
    const uint32_t outlets = le16(Obj(sp) + envobj::kCableOffset);
    platform::put_le16(Obj(sp) + outlets, uint16_t(renamed));
    platform::put_le16(Obj(sp) + outlets + 4, uint16_t(b));
    platform::put_le16(Obj(sp) + outlets + 8, uint16_t(same));
    // Taken before the switch of songs, because Cables reads from s.
    const size_t splitter_records = Cables(sp).size();
    for (int32_t n : {a, b, sp})
        Obj(n)[envobj::kState] = 1;
    Target();
    // The same numbers in the target: an equal "Port A", a "Port B" renamed, and two fillers.
    for (int k = 0; k < 4; ++k)
        Make(kEnvTypeInstrument);
    Name(a, "Mine");
    Name(same, "Port A");
    Name(renamed, "Port C");
    Obj(a)[envobj::kState] = 1;
    ASSERT_EQ(EnvPasteObjectsOnLayer(source, -1), 3);
    const std::vector<int32_t> pasted = Selected();
    ASSERT_EQ(pasted.size(), 3u) << "the target's own selection went";
    const int32_t new_a = pasted[0], new_b = pasted[1], new_sp = pasted[2];
    EXPECT_GT(new_a, renamed);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Obj(new_a) + 101)), "Lead")
        << "a copy keeps its name";
    // Three cables went in and two come out: the one to b now leads to its copy, the one to same
    // is kept, and the one to renamed is gone with its record.
    EXPECT_EQ(Cables(new_a), (std::vector<int>{new_b, same}));
    const std::vector<int> outs = Cables(new_sp);
    ASSERT_EQ(outs.size(), splitter_records) << "a splitter's outlets keep their numbers";
    // This outlet led to renamed. Its record stays with destination 0, so outlets 1 and 2 do not
    // move up.
    EXPECT_EQ(outs[0], 0);
    EXPECT_EQ(outs[1], new_b);
    EXPECT_EQ(outs[2], same);
    EXPECT_TRUE(song::VerifySongArena(s).empty());
}

// Pasted onto a chosen layer the objects land there; a Multi Instr. brings its subchannel
// objects (hidden, their cable on the copy); an alias of an object left behind loses its
// reference where the target has no such object.
TEST_F(PasteTest, ALayerAMultiInstrumentsSubchannelsAndAnAliasReference) {
    const int32_t multi = Make(kEnvTypeMultiInstrument), fader = Make(kEnvTypeFader);
    Name(fader, "Volume");
    std::vector<int32_t> subs;
    for (int channel : {0, 9}) {
        const int32_t sub = Make(kEnvTypeInstrument);
        Obj(sub)[envobj::kChannel] = uint8_t(channel);
        ASSERT_NE(EnvInsertCables(sub, 1, int16_t(multi)), 0u);
        // These objects are not selected themselves; they come along because they belong to the
        // selected Multi Instr.
        Obj(sub)[envobj::kState] = kSubchannelState;
        subs.push_back(sub);
    }
    // One bit for each channel: 0x0201 has bits 0 and 9 set, matching the two subchannel objects
    // made above.
    platform::put_le16(Obj(multi) + kMultiChannelsUsed, 0x0201);
    const int32_t alias = Make(kEnvTypeAlias);
    // The word at 142 holds the number of the object the alias stands for, here the unselected
    // fader that stays behind.
    platform::put_le16(Obj(alias) + 142, uint16_t(fader));
    Place(multi, 100, 100, 3);
    Place(alias, 200, 100, 1);
    Obj(multi)[envobj::kState] = 1;
    Obj(alias)[envobj::kState] = 1;
    Target();
    ASSERT_EQ(EnvPasteObjectsOnLayer(source, 5), 2) << "the subchannel objects are not counted";
    const std::vector<int32_t> pasted = Selected();
    ASSERT_EQ(pasted.size(), 2u);
    const int32_t new_multi = pasted[0], new_alias = pasted[1];
    EXPECT_EQ(Obj(new_multi)[envobj::kType], kEnvTypeMultiInstrument);
    for (int32_t n : pasted)
        EXPECT_EQ(le16s(Obj(n) + envobj::kLayer), 5);
    EXPECT_EQ(X(new_multi), 100) << "a free place keeps the position";
    EXPECT_EQ(le16s(Obj(new_alias) + 142), 0) << "no such fader here";
    std::vector<int> channels;
    // The copied subchannel objects do not show in Selected, so they are found by asking which
    // objects belong to the new Multi Instr.
    for (int32_t n = 4; n < int32_t(song::TableByteSize(song::kTableEnvironment)); n += 4)
        if (Obj(n) && IsSubchannelObject(Obj(n), new_multi)) channels.push_back(Obj(n)[envobj::kChannel]);
    EXPECT_EQ(channels, (std::vector<int>{0, 9}));
    EXPECT_TRUE(song::VerifySongArena(s).empty());
}

// The copy of a song's own objects (its clipboard image) pasted back: the copies step 12 pixels
// down and right until they stand clear of the originals, and their cables to objects left
// behind stay. Only the selection of the copied layer (and of layer 1) comes.
TEST_F(PasteTest, CopiesOfTheSongsOwnObjectsStandClearAndKeepTheirCables) {
    const int32_t a = Make(kEnvTypeInstrument), out = Make(kEnvTypeInstrument),
                  other = Make(kEnvTypeInstrument);
    Name(a, "Keys");
    Name(out, "Port");
    ASSERT_NE(EnvInsertCables(a, 1, int16_t(out)), 0u);
    Place(a, 100, 100, 2);
    Place(out, 400, 100, 2);
    Place(other, 100, 300, 3);
    Obj(a)[envobj::kState] = 1;
    Obj(other)[envobj::kState] = 1;
    // The clipboard: a song of the same objects under the same numbers.
    song::SongArena* home = s;
    // Same types, names and order of creation as at home, so a number means the same object in
    // both songs. This lets the cable to out survive, as the paste finds an equal "Port" under its
    // number.
    song::SongArena* clip = song::CreateNewSong(512 * 1024);
    ASSERT_NE(clip, nullptr);
    song::SetCurrentSong(clip);
    s = clip;
    for (int k = 0; k < 3; ++k)
        Make(kEnvTypeInstrument);
    Name(a, "Keys");
    Name(out, "Port");
    ASSERT_NE(EnvInsertCables(a, 1, int16_t(out)), 0u);
    Place(a, 100, 100, 2);
    Place(out, 400, 100, 2);
    Place(other, 100, 300, 3);
    Obj(a)[envobj::kState] = 1;
    Obj(other)[envobj::kState] = 1;
    EXPECT_EQ(EnvClipboardKeepShown(clip, 2), 1) << "the selection of layer 3 stays behind";
    // Back to the first song before pasting, since the paste writes into the current one.
    song::SetCurrentSong(home);
    s = home;
    ASSERT_EQ(EnvPasteObjectsOnLayer(clip, 2), 1);
    const std::vector<int32_t> pasted = Selected();
    ASSERT_EQ(pasted.size(), 1u);
    const int32_t copy = pasted[0];
    EXPECT_NE(copy, a);
    // The original still stands at (100, 100), so at least one step is needed: (112, 112), then
    // (124, 124) and so on, until nothing overlaps.
    EXPECT_GT(X(copy), 100);
    EXPECT_EQ(X(copy) - 100, Y(copy) - 100);
    EXPECT_EQ((X(copy) - 100) % 12, 0);
    EXPECT_FALSE(EnvObjectsMeetOthers(&copy, 1));
    EXPECT_EQ(X(a), 100) << "the original stays";
    EXPECT_EQ(Cables(copy), (std::vector<int>{out}));
    EXPECT_TRUE(song::VerifySongArena(s).empty());
}

// Where a few steps do not clear them (a wide object lies over their place), the pasted objects
// go together to the first free place from the shown area's top left, as they stood to each other.
TEST_F(PasteTest, CopiesThatStepsDoNotClearGoToTheFirstFreePlaceTogether) {
    const int32_t a = Make(kEnvTypeInstrument), b = Make(kEnvTypeInstrument);
    Place(a, 100, 100, 2);
    Place(b, 160, 130, 2);
    Obj(a)[envobj::kState] = 1;
    Obj(b)[envobj::kState] = 1;
    Target();
    const int32_t wide = Make(kEnvTypeInstrument);
    // Covers 0 to 600 in both directions. From x = 100 it would take 42 steps of 12, to 604, to
    // get past it.
    Place(wide, 0, 0, 2);
    platform::put_le16(Obj(wide) + envobj::kWidth, 600);
    platform::put_le16(Obj(wide) + envobj::kHeight, 600);
    // The last two arguments are the top left of the shown area, where the search for a free place
    // begins.
    ASSERT_EQ(EnvPasteObjectsOnLayer(source, 2, 0, 0), 2);
    const std::vector<int32_t> pasted = Selected();
    ASSERT_EQ(pasted.size(), 2u);
    // There is free ground below the wide object as well, so this also fixes that the search goes
    // to the right first.
    EXPECT_GE(X(pasted[0]), 600);
    EXPECT_EQ(X(pasted[1]) - X(pasted[0]), 60) << "as they stood";
    EXPECT_EQ(Y(pasted[1]) - Y(pasted[0]), 30);
    EXPECT_FALSE(EnvObjectsMeetOthers(pasted.data(), 2));
}

// Objects let go over another song's window land where they were let go, moved by the drag
// from their places, even over an object standing there; none goes below 0.
TEST_F(PasteTest, CopiesMovedByADragLandWhereTheyWereLetGo) {
    const int32_t a = Make(kEnvTypeInstrument), b = Make(kEnvTypeInstrument);
    Place(a, 100, 100, 2);
    // Nearer to the left edge than the drag is long, 20 against 40, to reach the limit at 0.
    Place(b, 20, 130, 2);
    ASSERT_NE(EnvInsertCables(a, 1, int16_t(b)), 0u);
    Obj(a)[envobj::kState] = 1;
    Obj(b)[envobj::kState] = 1;
    Target();
    const int32_t there = Make(kEnvTypeInstrument);
    Place(there, 60, 80, 5);
    Obj(there)[envobj::kState] = 1;
    // The drag is added to each source place: a goes from (100, 100) to (60, 80), and b would go
    // to (-20, 110) but is held at x = 0. The limit works on each object alone, so the two end 60
    // apart in x instead of 80.
    const std::vector<EnvMerged> moved = EnvPasteObjectsMoved(source, 5, -40, -20);
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[0].from, a);
    EXPECT_EQ(moved[1].from, b);
    EXPECT_EQ(Selected(), (std::vector<int32_t>{moved[0].to, moved[1].to})) << "only the copies selected";
    EXPECT_EQ(X(moved[0].to), 60) << "onto the object there";
    EXPECT_EQ(Y(moved[0].to), 80);
    EXPECT_EQ(X(moved[1].to), 0);
    EXPECT_EQ(Y(moved[1].to), 110);
    EXPECT_EQ(le16s(Obj(moved[1].to) + envobj::kLayer), 5);
    EXPECT_EQ(Cables(moved[0].to), (std::vector<int>{moved[1].to}));
    EXPECT_TRUE(EnvPasteObjectsMoved(nullptr, 5, 0, 0).empty());
    EXPECT_TRUE(song::VerifySongArena(s).empty());
}

#include "environment/env_faders.h"

namespace {

// The clipboard's objects as templates: a fader's definitions counting up channels or numbers,
// sizes, places and cables of the nearest template; with none copied, the alert.
TEST_F(PasteTest, TemplatesGiveDefinitionsSizesPlacesAndCables) {
    // The clipboard song: a fader on channel 15 (nibble 14), controller 126; an instrument 50 x 40
    // at (100, 100) cabled to "Port"; a second instrument, 100 x 100, at (300, 100).
    const int32_t proto = Make(kEnvTypeFader), wide = Make(kEnvTypeInstrument),
                  port = Make(kEnvTypeInstrument), right = Make(kEnvTypeInstrument);
    // The low nibble of 0xBE is the channel, 14, and the high nibble B is the MIDI status for a
    // control change; the checks below mask with 0x0F to get the channel.
    Obj(proto)[fader::kOut] = 0xBE, Obj(proto)[fader::kIn] = 0xBE;
    Obj(proto)[fader::kOut1] = 126, Obj(proto)[fader::kIn1] = 126;
    Place(proto, 0, 0, 0);
    Place(wide, 100, 100, 0);
    Place(right, 300, 100, 0);
    platform::put_le16(Obj(right) + envobj::kWidth, 100);
    platform::put_le16(Obj(right) + envobj::kHeight, 100);
    platform::put_le16(Obj(wide) + envobj::kWidth, 50);
    platform::put_le16(Obj(wide) + envobj::kHeight, 40);
    Name(port, "Port");
    ASSERT_NE(EnvInsertCables(wide, 1, int16_t(port)), 0u);
    for (int32_t n : {proto, wide, right})
        Obj(n)[envobj::kState] = 1;
    song::SongArena* clip = s;
    Target();
    // No selected object gives 0, which differs from the -1 for having no templates at the end of
    // the test.
    ASSERT_EQ(EnvApplyPrototypes(clip, 3, 0), 0) << "nothing selected here";
    // The same numbers here: a fader and two instruments at first, "Port" where the clipboard has it.
    const int32_t f1 = Make(kEnvTypeFader);
    ASSERT_EQ(f1, proto);
    const int32_t a = Make(kEnvTypeInstrument), here_port = Make(kEnvTypeInstrument),
                  b = Make(kEnvTypeInstrument);
    ASSERT_EQ(here_port, port);
    Name(here_port, "Port");
    const int32_t f2 = Make(kEnvTypeFader), f3 = Make(kEnvTypeFader);
    // The places rise with the numbers, so f1, f2, f3 is the counting order by either measure.
    Place(f1, 0, 0, 0);
    Place(f2, 10, 0, 0);
    Place(f3, 20, 0, 0);
    Place(a, 500, 500, 0);
    Place(b, 700, 500, 0);
    for (int32_t n : {f1, f2, f3, a, b})
        Obj(n)[envobj::kState] = 1;
    struct Case {
        int mode;
        std::vector<int> channels, numbers;
    };
    // Mode 4 counts the channel up and mode 5 the number: f2 gets 15 or 127, the top value, and f3
    // starts again from the template's 14 or 126, not from 0. Mode 3 copies without counting, and
    // as it runs last it also shows that earlier results are overwritten.
    for (const Case& c : {Case{4, {14, 15, 14}, {126, 126, 126}}, Case{5, {14, 14, 14}, {126, 127, 126}},
                          Case{3, {14, 14, 14}, {126, 126, 126}}}) {
        // Instruments are selected too, so the count is held to a lower bound, the three faders.
        ASSERT_GE(EnvApplyPrototypes(clip, c.mode, 0), 3) << c.mode;
        std::vector<int> channels, numbers;
        for (int32_t f : {f1, f2, f3}) {
            EXPECT_EQ(Obj(f)[fader::kOut] & 0x0F, Obj(f)[fader::kIn] & 0x0F);
            channels.push_back(Obj(f)[fader::kOut] & 0x0F);
            numbers.push_back(Obj(f)[fader::kIn1]);
        }
        EXPECT_EQ(channels, c.channels) << "mode " << c.mode;
        EXPECT_EQ(numbers, c.numbers) << "mode " << c.mode;
    }
    ASSERT_GE(EnvApplyPrototypes(clip, 0, 0), 2);
    EXPECT_EQ(le16s(Obj(a) + envobj::kWidth), 50) << "the nearest in size of its type";
    EXPECT_EQ(le16s(Obj(a) + envobj::kHeight), 40);
    // The sizes were applied first, so a now measures exactly 50 x 40 and its nearest template is
    // the cabled one.
    ASSERT_GE(EnvApplyPrototypes(clip, 6, 0), 2);
    EXPECT_EQ(Cables(a), (std::vector<int>{here_port})) << "the same Port here";
    // Places: the first template (the fader at 0, 0 in the clipboard) lies on the first object.
    ASSERT_EQ(EnvApplyPrototypes(clip, 1, 0), 5);
    EXPECT_EQ(X(b), 300);
    EXPECT_EQ(Y(b), 100);
    EXPECT_TRUE(song::VerifySongArena(s).empty());
    app::AlertTestReset();
    EXPECT_EQ(EnvApplyPrototypes(nullptr, 0, 0), -1);
    ASSERT_FALSE(app::AlertTestLog().empty());
    EXPECT_EQ(app::AlertTestLog().back().lines.front(), "No Prototype Objects in");
}

} // namespace
