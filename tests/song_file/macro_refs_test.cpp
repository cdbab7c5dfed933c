// Macro cable references across a layout conversion, the table walk of the object conversion,
// and the current and engine song.
#include "environment/macro_inner.h"
#include "song/file/macro_refs.h"
#include "song_file_fixture.h"

namespace songfiletest {
namespace {

using mizar::platform::le16;
using mizar::platform::put_le16;
using mizar::platform::put_le32;

// The three numbers belong together: the 78 bytes go in at +2, ahead of the cable list field, so
// the field moves from 20 to 20 + 78 = 98.
constexpr uint32_t kOldCables = 20, kNewCables = 98, kGrowth = 78;

// An inner object's bytes: `size` bytes, the cable list at `cables` with the given cables.
struct Inner {
    // Place lays objects out by the length of this vector, while the object itself carries its
    // size in the word at +0, so the two must agree.
    std::vector<uint8_t> bytes;
};
// The cable list takes the tail of the object, four bytes per cable: a signed word, the flag byte
// at +2 and a zero byte. Size 88 with three cables puts the list at 88 - 12 = 76; without cables
// the list offset equals the size.
Inner OldObject(uint16_t size, std::vector<std::pair<int16_t, uint8_t>> cables) {
    Inner o;
    uint16_t list = uint16_t(size - 4 * cables.size());
    o.bytes.assign(size, 0);
    put_le16(o.bytes.data(), size);
    put_le16(o.bytes.data() + kOldCables, list);
    for (size_t i = 0; i < cables.size(); ++i) {
        put_le16(o.bytes.data() + list + 4 * i, uint16_t(cables[i].first));
        o.bytes[list + 4 * i + 2] = cables[i].second;
    }
    return o;
}
// The same object in the version-5 layout: 78 bytes inserted at +2.
Inner Grown(const Inner& old) {
    Inner o;
    o.bytes = old.bytes;
    // The insertion comes after the size word, which therefore stays at +0. The list offset has
    // already moved to +98 when it is corrected below, but still holds its old value. The cable
    // words themselves are copied unchanged.
    o.bytes.insert(o.bytes.begin() + 2, kGrowth, 0);
    put_le16(o.bytes.data(), uint16_t(le16(o.bytes.data()) + kGrowth));
    put_le16(o.bytes.data() + kNewCables, uint16_t(le16(o.bytes.data() + kNewCables) + kGrowth));
    return o;
}

class MacroTest : public SongFileTest {
protected:
    void SetUp() override {
        SongFileTest::SetUp();
        // The real version-5 lookups go into the service table before a test builds a macro.
        FileServices().macro_inner_at = mizar::environment::MacroInnerAt;
        FileServices().macro_inner_ordinal = mizar::environment::MacroInnerOrdinal;
    }
    // A macro (version-5 layout) holding `inner` back to back; answers its address.
    Addr Macro(const std::vector<Inner>& inner, int32_t number = 200) {
        // The 400 bytes beyond the inner area are room for Place to put grown objects later. Two
        // objects of 80 and 76 bytes grow from 156 to 312 bytes, which still fits in 156 + 400.
        uint32_t area = 0;
        for (const Inner& i : inner)
            area += uint32_t(i.bytes.size());
        BeginSongChange();
        Addr m = SongObjectGetOrCreate(kTableEnvironment, number, int32_t(190 + area + 400));
        EndSongChange();
        // The address is taken from the table again once the change is closed, and the writes
        // below use that one.
        m = SongTableLookup(kTableEnvironment, number);
        SongArena* s = CurrentSong();
        s->ptr(m)[macro::kTypeByte] = macro::kMacroType;
        put_le32(s->ptr(m + macro::kInnerCount), 0);
        put_le32(s->ptr(m + macro::kInnerEnd), area);
        Place(m, inner);
        return m;
    }
    // Overwrites the inner area from its start and sets its end to the new total. Nothing here
    // checks the room, so the objects must fit in what Macro allocated.
    void Place(Addr m, const std::vector<Inner>& inner) {
        SongArena* s = CurrentSong();
        uint32_t area = 0;
        Addr a = m + macro::kInnerBase;
        for (const Inner& i : inner) {
            std::memcpy(s->ptr(a), i.bytes.data(), i.bytes.size());
            a += uint32_t(i.bytes.size());
            area += uint32_t(i.bytes.size());
        }
        put_le32(s->ptr(m + macro::kInnerEnd), area);
    }
    // Walks the old layout from address 0, which yields the first object, so n counts from 1 and n
    // = 0 answers 0.
    Addr InnerOld(Addr m, int n) {
        Addr a = 0;
        for (int i = 0; i < n; ++i)
            a = MacroNextInnerOld(m, a);
        return a;
    }
    // The list field holds an offset from the object's own start, and entry k lies 4 * k bytes
    // further. The word is read as signed because distances back to the macro and the -1 mark are
    // negative.
    int16_t CableField(Addr object, uint32_t list_field, int k = 0) {
        return ReadI16(CurrentSong(),
                       object + uint32_t(ReadI16(CurrentSong(), object + list_field)) + 4 * uint32_t(k));
    }
    uint8_t CableFlags(Addr object, uint32_t list_field, int k = 0) {
        return CurrentSong()->ptr(object + uint32_t(ReadI16(CurrentSong(), object + list_field)) +
                                  4 * uint32_t(k))[2];
    }
};

TEST_F(MacroTest, CableBetweenNeighboursGrowsBy39UnitsFromTheOldLayoutUp) {
    // Cable distances count two-byte units: 40 units are the 80 bytes from the start of the first
    // object to the start of the second.
    Inner a = OldObject(80, {{40, macro::kInternalCable}}), b = OldObject(76, {});
    Addr m = Macro({a, b});
    Addr A = InnerOld(m, 1), B = InnerOld(m, 2);
    ASSERT_EQ(B, A + 80);
    EXPECT_EQ(MacroInnerOrdinalOld(m, B), 2);
    // Address 0 asks for the number of inner objects. The macro's count field was set to 0, so the
    // answer 2 cannot simply be that field.
    EXPECT_EQ(MacroInnerOrdinalOld(m, 0), 2);
    // Both objects are turned to ordinals while the old layout is still in place, because a
    // distance only finds its target there.
    MacroCablesToOrdinals(m, A, true);
    MacroCablesToOrdinals(m, B, true);
    EXPECT_EQ(CableField(A, kOldCables), 2);
    // The conversion itself: both objects grow by 78 bytes at +2; the ordinals travel along.
    Inner ga, gb;
    // The bytes are copied out before Place writes: the first object grown to 158 bytes would
    // otherwise cover the start of the second, at +80.
    ga.bytes.assign(CurrentSong()->ptr(A), CurrentSong()->ptr(A) + 80);
    gb.bytes.assign(CurrentSong()->ptr(B), CurrentSong()->ptr(B) + 76);
    Place(m, {Grown(ga), Grown(gb)});
    Addr A5 = mizar::environment::MacroInnerAt(m, 1), B5 = mizar::environment::MacroInnerAt(m, 2);
    ASSERT_EQ(A5, m + macro::kInnerBase);
    ASSERT_EQ(B5, A5 + 158);
    // Offsets are worked out only after both objects stand in their new places. The distance is
    // now 158 bytes, or 79 units, which is 40 + 39.
    MacroCablesToOffsets(m, A5, false);
    MacroCablesToOffsets(m, B5, false);
    EXPECT_EQ(CableField(A5, kNewCables), 40 + 39);
    EXPECT_EQ(A5 + 2 * uint32_t(CableField(A5, kNewCables)), B5);
    EXPECT_EQ(CableFlags(A5, kNewCables) & macro::kInternalCable, macro::kInternalCable);
}

TEST_F(MacroTest, CablesToTheMacroStrayDistancesAndOrdinaryCables) {
    // The first inner object starts 190 bytes behind the macro: a distance of -95 units.
    Inner a = OldObject(88, {{-95, macro::kInternalCable}, {7, macro::kInternalCable}, {1234, 0}});
    Inner b = OldObject(76, {});
    Addr m = Macro({a, b});
    Addr A = InnerOld(m, 1);
    MacroCablesToOrdinals(m, A, true);
    EXPECT_EQ(CableField(A, kOldCables, 0), 0);    // the macro itself
    EXPECT_EQ(CableField(A, kOldCables, 1), -1);   // no inner object starts there
    EXPECT_EQ(CableField(A, kOldCables, 2), 1234); // an ordinary cable is not touched
    MacroCablesToOffsets(m, A, true);
    EXPECT_EQ(CableField(A, kOldCables, 0), -95);
    EXPECT_EQ(CableFlags(A, kOldCables, 0) & macro::kInternalCable, macro::kInternalCable);
    EXPECT_EQ(CableField(A, kOldCables, 1), -1);
    // A cable whose target was lost keeps -1 but loses the internal flag, so its word no longer
    // counts as a distance.
    EXPECT_EQ(CableFlags(A, kOldCables, 1) & macro::kInternalCable, 0);
    EXPECT_EQ(CableField(A, kOldCables, 2), 1234);
}

TEST_F(MacroTest, ANestedMacroCountsAsOneInnerObject) {
    // Version-5 layout inner objects: A, a nested macro holding one object, B.
    std::vector<uint8_t> a(150, 0), inner(150, 0), b(150, 0);
    put_le16(a.data(), 150);
    put_le16(inner.data(), 150);
    put_le16(b.data(), 150);
    // The nested macro's size word covers its 190-byte head and its inner object, 340 bytes
    // together, so one step over it lands on the last object.
    std::vector<uint8_t> nested(190 + 150, 0);
    put_le16(nested.data(), uint16_t(nested.size()));
    nested[macro::kTypeByte] = macro::kMacroType;
    put_le32(nested.data() + macro::kInnerEnd, 150);
    std::memcpy(nested.data() + 190, inner.data(), inner.size());
    Addr m = Macro({Inner{a}, Inner{nested}, Inner{b}});
    EXPECT_EQ(mizar::environment::MacroInnerOrdinal(m, 0), 3);
    Addr n = mizar::environment::MacroInnerAt(m, 2);
    EXPECT_EQ(mizar::environment::MacroInnerOrdinal(m, mizar::environment::MacroInnerAt(m, 3)), 3);
    // An object does start at this address, but it belongs to the nested macro and has no ordinal
    // in the outer one.
    EXPECT_EQ(mizar::environment::MacroInnerOrdinal(m, n + 190), -1); // inside the nested macro
    EXPECT_EQ(mizar::environment::MacroInnerOrdinal(m, m), 0);
    EXPECT_EQ(mizar::environment::MacroInnerOrdinal(n + 190, 0), -1); // no macro
    // An ordinal past the last object answers address 0.
    EXPECT_EQ(mizar::environment::MacroInnerAt(m, 4), 0u);
}

// The callbacks capture nothing, so they leave their results in these globals, which must be
// cleared before each walk that is checked.
int32_t g_calls = 0;
std::vector<int32_t> g_numbers;

TEST_F(MacroTest, TableWalkSkipsFreeSlotsAndStopsAtTheFirstAnswer) {
    g_calls = 0;
    g_numbers.clear();
    auto count = [](Addr, int, int32_t n) -> int32_t {
        g_numbers.push_back(n);
        return ++g_calls == 3 ? 1 : 0;
    };
    // The third call answers 1, which ends the walk and becomes its result. Slots 1 to 3 are free
    // and are passed over.
    EXPECT_EQ(SongTableForEachObject(count, kTableSequences, 1), 1);
    EXPECT_EQ(g_calls, 3);
    EXPECT_EQ(g_numbers, (std::vector<int32_t>{0, 4, first}));
    // An empty table calls nothing; the environment placeholder (object 0) is never passed.
    g_calls = 0;
    EXPECT_EQ(SongTableForEachObject(count, kTableMarkers, 1), 0);
    EXPECT_EQ(g_calls, 0);
    g_numbers.clear();
    Macro({}, 200);
    // The callback always answers 0, so the walk runs through the whole table.
    SongTableForEachObject([](Addr, int, int32_t n) -> int32_t { return g_numbers.push_back(n), 0; },
                           kTableEnvironment, 1);
    EXPECT_EQ(g_numbers, std::vector<int32_t>{200});
}

// ---- Current and engine song ------------------------------------------------------------------

int g_hook_calls = 0;

class EngineSongTest : public SongFileTest {};

TEST_F(EngineSongTest, AttachDetachAndTheSameSongAgain) {
    // Counts the waits and reports success at once, so the test can tell whether attaching a song
    // waited.
    FileServices().wait_tick_idle = [](uint32_t) { return ++g_hook_calls, true; };
    g_hook_calls = 0;
    // Starting from no engine song makes the next call a real attach, not the same-song case
    // tested at the end.
    SetEngineSong(nullptr);
    ASSERT_EQ(SongModel().engine.load(), nullptr);
    SetEngineSong(song);
    EXPECT_EQ(SongModel().engine.load(), song);
    EXPECT_EQ(SongModel().engine_copy.load(), song);
    EXPECT_EQ(EngineSongs().last_engine, song);
    EXPECT_EQ(SongLockByte(song), 0); // the engine may feed it
    EXPECT_EQ(SongLockCount(), 0);
    int calls = g_hook_calls, attaches = EngineSongs().attaches;
    SetEngineSong(song); // nothing at all, not even the waits
    EXPECT_EQ(g_hook_calls, calls);
    EXPECT_EQ(EngineSongs().attaches, attaches);
}

TEST_F(EngineSongTest, AnIllegalSongIsNeverAttached) {
    SongArena* other = CreateNewSong(kSize);
    // The magic word alone makes the song illegal here; it is the same value that a teardown
    // leaves in the header.
    SetHeaderU32(other, hdr::kMagic, kDeadMagic);
    mizar::app::AlertTestReset();
    SetEngineSong(other);
    EXPECT_EQ(SongModel().engine.load(), nullptr);
    EXPECT_EQ(AlertLines(), std::vector<std::string>{"Can't top this illegal song"});
}

TEST_F(EngineSongTest, TearingDownAnotherSongKeepsTheEngineSong) {
    SongArena* other = CreateNewSong(kSize);
    SetEngineSong(song);
    // Code 0 ends the queue. Messages for the torn-down song ahead of it get the dropped code,
    // those for another song keep theirs, and entries behind it are not looked at.
    std::vector<QueuedMessage> queue = {{65, other}, {66, song}, {67, other}, {0, nullptr}, {68, other}};
    SongMessageQueues().queues[0] = &queue;
    SetCurrentSong(other);
    unbuild_memory();
    // The model points at a local vector, so the pointer is taken back before the vector goes
    // away.
    SongMessageQueues().queues[0] = nullptr;
    EXPECT_EQ(SongModel().engine.load(), song);
    EXPECT_EQ(CurrentSong(), nullptr);
    EXPECT_EQ(HeaderU32(other, hdr::kMagic), kDeadMagic);
    EXPECT_EQ(queue[0].code, kDroppedMessageCode);
    EXPECT_EQ(queue[1].code, 66);
    EXPECT_EQ(queue[2].code, kDroppedMessageCode);
    EXPECT_EQ(queue[4].code, 68); // behind the end of the queue
    // The engine song's own teardown detaches it.
    SetCurrentSong(song);
    unbuild_memory();
    EXPECT_EQ(SongModel().engine.load(), nullptr);
    // A dead block is not torn down twice.
    SetCurrentSong(song);
    mizar::app::AlertTestReset();
    unbuild_memory();
    EXPECT_EQ(AlertLines(), std::vector<std::string>{"Didn't unbuild_memory"});
    // The current song is cleared even when the teardown is turned down.
    EXPECT_EQ(CurrentSong(), nullptr);
}

TEST_F(EngineSongTest, MakeNewSongIsTheEngineSong) {
    SongArena* fresh = MakeNewSong();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->block_size(), kNewSongBlock);
    // MakeNewSong attaches the song itself; the test makes no SetEngineSong call.
    EXPECT_EQ(SongModel().engine.load(), fresh);
    EXPECT_EQ(VerifySongArena(fresh), "");
}

TEST_F(EngineSongTest, StartLoadedSongAttachesTheReadSong) {
    SongArena* loaded = Open(SavedImage());
    EXPECT_EQ(SongModel().engine.load(), nullptr); // reading detached the engine
    EXPECT_EQ(StartLoadedSong(), 0);
    EXPECT_EQ(SongModel().engine.load(), loaded);
    SetCurrentSong(nullptr);
    mizar::app::AlertTestReset();
    // Without a current song there is nothing to attach: the answer is 1, with an alert, where
    // success gives 0.
    EXPECT_EQ(StartLoadedSong(), 1);
    EXPECT_EQ(AlertLines(), std::vector<std::string>{"Error when loading song"});
}

} // namespace
} // namespace songfiletest
