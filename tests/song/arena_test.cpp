// The song arena: a new song's header, table and object operations under the structure walk,
// relocation, growth, the recording reserve and the record sequence.
#include <cstring>
#include <functional>
#include <string>

#include "app/platform/handles.h"
#include "song_fixture.h"

namespace songtest {
namespace {

using mizar::platform::le32;

// Adds nothing to SongTest but a suite name. The tests work on the fixture's new song, held in
// song and also the current song, which is what calls without a song argument use.
class ArenaTest : public SongTest {};

TEST_F(ArenaTest, NewSongHeaderHoldsTheDefaults) {
    struct Field {
        uint32_t offset;
        int width;
        uint32_t value;
    };
    const Field fields[] = {
        {hdr::kMagic, 4, 0xABC04713u},
        {hdr::kVersion, 2, 1303},
        {hdr::kScoreLevel, 2, 21},
        {hdr::kAudioLevel, 2, 0},
        {hdr::kSlotCount, 2, 36},
        {hdr::kRootFolder, 4, 4},
        {hdr::kSongEnd, 4, 0xC4E0000},
        {hdr::kTempo, 4, 1200000},
        {hdr::kSongPosition, 4, 0x960000},
        {254, 4, 0x960000},
        {hdr::kLeftLocator, 4, 0x960000},
        {hdr::kRightLocator, 4, 0xD20000},
        {hdr::kPunchIn, 4, 0xA50000},
        {hdr::kPunchOut, 4, 0xC30000},
        {hdr::kSongStart, 4, 0x870000},
        {300, 2, 382},
        {682, 2, 382},
        {372, 2, 0xFFFF},
        {hdr::kCurrentFolder, 2, 4},
        {hdr::kCurrentTrack, 2, 1},
        {342, 2, 640},
        {238, 1, 4},
        {239, 1, 2},
        {240, 1, 7},
        {241, 1, 1},
        {245, 1, 8},
        {87, 1, 3},
        {309, 1, 5},
        {322, 1, 1},
        {364, 1, 1},
    };
    // A width other than 4 or 2 reads a single byte. The offset goes into the message, as several
    // fields are given by number alone.
    for (const Field& f : fields) {
        uint32_t v = f.width == 4   ? HeaderU32(song, f.offset)
                     : f.width == 2 ? HeaderU16(song, f.offset)
                                    : song->data()[f.offset];
        EXPECT_EQ(v, f.value) << "offset " << f.offset;
    }
    // Only one bit of each of these two bytes is checked; the others are left open.
    EXPECT_TRUE(song->data()[hdr::kExportFlags] & 0x08);
    EXPECT_TRUE(song->data()[306] & 0x10);
    EXPECT_EQ(HeaderU32(song, hdr::kRelocationBase), song->base);
    EXPECT_EQ(SongLockByte(song), 0);
    // The header keeps copies of two table starts. They must equal the boundary slots, or code
    // that uses the copies would look in the wrong place.
    EXPECT_EQ(HeaderU32(song, hdr::kCachedSeqTable), TableStart(song, kTableSequences));
    EXPECT_EQ(HeaderU32(song, hdr::kCachedEnvTable), TableStart(song, kTableEnvironment));

    // The null object, the trash, the root folder, the placeholder object and the first tempo.
    EXPECT_STREQ(SequenceNameOf(NullObject(song)), " *recording");
    EXPECT_STREQ(SequenceNameOf(SequenceByNumber(0)), " TRASH");
    EXPECT_TRUE(IsSequenceFolder(0));
    EXPECT_EQ(GetSequenceLength(0), 0x7d3e0000);
    EXPECT_STREQ(SequenceNameOf(SequenceByNumber(4)), " Root");
    EXPECT_TRUE(IsSequenceFolder(4));
    // The root folder lasts from position 0x960000 to the song end: 0xC4E0000 - 0x960000 =
    // 0xBB80000.
    EXPECT_EQ(GetSequenceLength(4), 0xC4E0000 - 0x960000);
    Addr placeholder = EnvObjectByNumber(0);
    EXPECT_EQ(song->ptr(placeholder)[81], 3);
    EXPECT_EQ(ReadI16(song, placeholder + 132), 307);
    EXPECT_EQ(song->ptr(placeholder)[80], 0x80);
    // The first tempo is one event of three units. The last one carries the header's 1200000 with
    // the top bit set, which marks a unit as the continuation of an event and not a new one.
    std::vector<Unit> tempo = Units(kTableTempo, 0);
    ASSERT_EQ(tempo.size(), 3u);
    EXPECT_EQ(tempo[0].word, Word(0x960000, 0x60));
    EXPECT_EQ(tempo[0].d1 & 0x7F, 127);
    EXPECT_EQ(tempo[2].word, 1200000u | 0x80000000u);
}

TEST_F(ArenaTest, NewBlocksAreClearedBehindTheUsedData) {
    // A recycled block full of old bytes: a new song leaves none of them behind its used data.
    SongArena* s = NewSongArena(64 * 1024);
    std::memset(s->data(), 0xA5, s->block_size());
    // The fill overwrote the header too. The end of the block is put back by hand, since
    // InitEmptySong is given no size and works on whatever song is current.
    SetHeaderU32(s, hdr::kEndOfBlock, s->end());
    SetCurrentSong(s);
    InitEmptySong();
    EXPECT_EQ(VerifySongArena(s), "");
    // Makes the fixture's song current again in place of the second arena.
    SetCurrentSong(song);
}

// Writes a recognisable pattern into object n of a table and checks it later, wherever it moved.
struct Probe {
    uint32_t table;
    int32_t n;
    // Leaves the first four bytes alone, because an object's head holds its size, and writes bytes
    // 4 to 63, so the object must have at least 64. The values wrap at 256: byte 40 gets 280 - 256
    // = 24.
    void fill() const {
        SongArena* s = CurrentSong();
        Addr o = SongTableLookup(table, n);
        for (int i = 4; i < 64; ++i)
            s->ptr(o)[i] = uint8_t(i * 7);
    }
    // The object is looked up afresh, since the steps in between move it. A failed lookup gives
    // the null object and not 0, so that is what is compared.
    bool intact() const {
        SongArena* s = CurrentSong();
        Addr o = SongTableLookup(table, n);
        if (o == NullObject(s)) return false;
        for (int i = 4; i < 64; ++i)
            if (s->ptr(o)[i] != uint8_t(i * 7)) return false;
        return true;
    }
};

TEST_F(ArenaTest, OperationsKeepEveryInvariant) {
    Addr slot = AllocMasterPointer(kTableTextBlocks, 64);
    ASSERT_NE(slot, 0u);
    // Keeps the slot's offset in its table, not its address: the offset stays the same when the
    // table is moved.
    Probe probe{kTableTextBlocks, int32_t(slot - TableStart(song, kTableTextBlocks))};
    probe.fill();

    int32_t seq_a = -1, seq_b = -1;
    struct Step {
        std::string name;
        std::function<void()> run;
    };
    // The steps run in this order on one song and build on each other: the object in transforms
    // slot 0 is created, grown and later deleted, seq_a receives the events and seq_b is deleted.
    std::vector<Step> steps = {
        {"create sequences",
         [&] {
             seq_a = AllocSequenceNumber();
             seq_b = AllocSequenceNumber();
             ASSERT_GT(seq_b, seq_a);
         }},
        {"create a small object", [&] { ASSERT_NE(AllocMasterPointer(kTableTransforms, 100), 0u); }},
        {"grow an object",
         [&] {
             Addr s = SlotAddressInSong(song, kTableTransforms, 0);
             // The result 0 means that the slot already held an object, which was resized. A slot
             // without one gives 1, as other tests here check.
             EXPECT_EQ(CreateObjectAtSlot(s, 300), 0);
             EXPECT_EQ(ReadI16(song, SongTableLookup(kTableTransforms, 0)), 300);
         }},
        {"create a large object",
         [&] {
             Addr s = AllocMasterPointer(kTableUndo, 40000);
             ASSERT_NE(s, 0u);
             // 40000 does not fit the signed 16-bit size word, whose limit is 32767. Such an
             // object has a mark there and its size as 32 bits at offset 4.
             EXPECT_EQ(ReadI16(song, ReadU32(song, s)), kLargeObjectMark);
             EXPECT_EQ(ReadU32(song, ReadU32(song, s) + 4), 40000u);
         }},
        {"insert and remove a slot at every table boundary",
         [&] {
             // Goes through the boundary slots of the header, four bytes apart. At each boundary
             // one 4-byte master pointer goes in and out again, with a structure walk after both,
             // so a boundary that failed to follow is reported with its table.
             for (uint32_t t = hdr::kSlots; t <= hdr::kLastTableSlot; t += 4) {
                 uint32_t before = TableByteSize(t);
                 Addr s = GrowTableByOne(t, 0);
                 ASSERT_NE(s, 0u) << t;
                 ASSERT_EQ(TableByteSize(t), before + 4) << t;
                 ASSERT_EQ(VerifySongArena(song), "") << "table " << t;
                 // A negative count removes bytes from the address onwards, so this takes out
                 // exactly the slot just inserted.
                 ASSERT_EQ(ArenaShiftData(s, -4), 0u);
                 ASSERT_EQ(TableByteSize(t), before) << t;
                 ASSERT_EQ(VerifySongArena(song), "") << "table " << t;
             }
         }},
        {"insert events",
         [&] {
             // Since 37 and 50 have no common factor, i * 37 % 50 meets each of 0 to 49 once, out
             // of order: 0, 37, 24, 11 and so on. The insertions therefore land before, between
             // and behind the earlier events.
             for (int i = 0; i < 50; ++i) {
                 auto m =
                     Model({{Word(0x960000 + i * 0x1000, 0x90), 100, 60}, {uint32_t(-0x3c00) | 0x80, 0, 0}});
                 ASSERT_NE(InsertEventSorted(kTableSequences, seq_a, 0x960000 + (i * 37 % 50) * 0x1000,
                                             m.data(), 2, 0),
                           0u);
             }
         }},
        {"delete a sequence", [&] { EXPECT_EQ(DeleteSequence(seq_b), 0); }},
        {"delete an object and free its slot", [&] { EXPECT_EQ(seqdelete(kTableTransforms, 0), 0); }},
        {"move an object to the top",
         [&] { EXPECT_EQ(MoveObjectToRecordPosition(kTableTextBlocks, probe.n, false), 0); }},
        {"move an object to the bottom",
         [&] { EXPECT_EQ(MoveObjectToRecordPosition(kTableTextBlocks, probe.n, true), 0); }},
        {"relocate to another window", [&] { ASSERT_TRUE(MoveSongWindow(song, 8u << 20)); }},
        {"grow the block", [&] { ASSERT_TRUE(ResizeSongArena(song, song->block_size() * 2)); }},
        {"rebuild the recording reserve",
         [&] {
             // The reserve is rebuilt for a song the engine holds. The engine pointer is cleared
             // again afterwards, so the last step runs without it.
             SetEngineSongPointers(song);
             CompactMasterPointers();
             SetEngineSongPointers(nullptr);
         }},
        {"clear the record sequence", [&] { ClearRecordSequence(); }},
    };
    for (const Step& step : steps) {
        // The walk, the probe and the lock count are checked after each step, so a failure names
        // the step that caused it. An ASSERT inside a step leaves only that step's lambda; the
        // checks below still run.
        SCOPED_TRACE(step.name);
        step.run();
        ASSERT_EQ(VerifySongArena(song), "");
        ASSERT_TRUE(probe.intact());
        ASSERT_EQ(SongLockCount(), 0);
    }
    // Counts events, not units: each note has a length unit behind it. All fifty must outlast the
    // moves, the relocation, the growth and the compaction that came after them.
    EXPECT_EQ(CountEvents(EventsOfObject(kTableSequences, seq_a)), 50);
}

TEST_F(ArenaTest, GrowingAnEmptyTableBetweenEmptyTablesMovesNoOtherStart) {
    ASSERT_EQ(TableByteSize(1904), 0u);
    ASSERT_EQ(TableByteSize(1908), 0u);
    ASSERT_EQ(TableByteSize(1912), 0u);
    // All three tables are empty, so their starts are one and the same address, and that address
    // alone cannot tell which table is to grow.
    Addr at = TableStart(song, 1908);
    ASSERT_EQ(GrowTableByOne(1908, 0), at);
    EXPECT_EQ(TableStart(song, 1904), at);
    EXPECT_EQ(TableByteSize(1904), 0u);
    EXPECT_EQ(TableByteSize(1908), 4u);
    // Only the tables behind the grown one move, here by one 4-byte slot. Moving 1904 as well
    // would leave the new slot outside table 1908.
    EXPECT_EQ(TableStart(song, 1912), at + 4);
    EXPECT_EQ(TableByteSize(1912), 0u);
    // A new slot points at the null object and is not zero, so a lookup through it still reaches
    // something readable.
    EXPECT_EQ(ReadU32(song, at), NullObject(song));
    Sound();
}

TEST_F(ArenaTest, FailedLookupsGiveTheNullObject) {
    int32_t n = AllocSequenceNumber();
    DeleteSequence(n);
    uint32_t size = TableByteSize(kTableSequences);
    // A negative number, one that is no multiple of 4, the first number past the table, one far
    // past it, and a slot that exists but was freed.
    for (int32_t bad : {-4, 6, int32_t(size), int32_t(size) + 400, n}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(SequenceByNumber(bad), NullObject(song));
        Addr list = EventsOfObject(kTableSequences, bad);
        // The null object's list starts with the end word, so code that walks the events of a
        // failed lookup stops at once without a check of its own.
        EXPECT_TRUE(IsEndWord(ReadU32(song, FirstEventAt(list))));
    }
    // These two variants report the same failures as 0, for callers that must tell a failed lookup
    // from an object.
    EXPECT_EQ(SequencePointerOrNull(-4), 0u);
    EXPECT_EQ(SongTablePointerOrNull(song, kTableSequences, n), 0u);
}

TEST_F(ArenaTest, ASequencesSizeMakesASequenceOnlyInTablesOfLists) {
    // A 184-byte object made new, or grown from two bytes, outside the tables of lists is plain
    // zeroed data of that size.
    for (uint32_t table : {uint32_t(kTableScoreObjects), uint32_t(kTableWindows)}) {
        SCOPED_TRACE(table);
        ASSERT_NE(SongObjectGetOrCreate(table, 12, int32_t(seq::kEmptySize)), 0u);
        EXPECT_EQ(ReadI16(song, SongTableLookup(table, 12)), int16_t(seq::kEmptySize));
        EXPECT_EQ(ObjectSizeInSong(song, table, 12), int32_t(seq::kEmptySize));
        Sound();
    }
    // First a two-byte object, then the same number asked for with the size of an empty sequence:
    // growing must not turn it into a sequence either.
    ASSERT_NE(SongObjectGetOrCreate(kTableWindows, 20, 2), 0u);
    ASSERT_NE(SongObjectGetOrCreate(kTableWindows, 20, int32_t(seq::kEmptySize)), 0u);
    EXPECT_EQ(ObjectSizeInSong(song, kTableWindows, 20), int32_t(seq::kEmptySize));
    Sound();
    // The table's byte size is the number just past its last slot, so the table itself has to grow
    // for this object.
    const int32_t n = int32_t(TableByteSize(kTableTempo));
    ASSERT_NE(SongObjectGetOrCreate(kTableTempo, n, int32_t(seq::kEmptySize)), 0u);
    // In a table of lists the first word is seq::kSize, where the events begin, and not the size
    // of the object as in the tables above.
    EXPECT_EQ(ReadI16(song, SongTableLookup(kTableTempo, n)), int16_t(seq::kSize)) << "an empty list";
    Sound();
}

TEST_F(ArenaTest, SlotStates) {
    int32_t empty = AllocSequenceNumber();
    int32_t full = AllocSequenceNumber();
    auto m = Model({{Word(0x960000, 0xB0), 64, 7}});
    InsertEventSorted(kTableSequences, full, 0x960000, m.data(), 1, 0);
    int32_t freed = AllocSequenceNumber();
    DeleteSequence(freed);
    // The states seen here: 0 for a sequence with events, 1 for one without, 2 for a freed slot,
    // and 3 for a number that has no slot, past the end or negative.
    EXPECT_EQ(SequenceSlotState(empty), 1);
    EXPECT_EQ(SequenceSlotState(full), 0);
    EXPECT_EQ(SequenceSlotState(freed), 2);
    EXPECT_EQ(SequenceSlotState(int32_t(TableByteSize(kTableSequences))), 3);
    EXPECT_EQ(SequenceSlotState(-4), 3);
}

TEST_F(ArenaTest, InsertBeyondTheSpaceIsRefusedAndChangesNothing) {
    // Asks for 16 bytes more than the block can give and compares the whole block with a copy
    // taken before. The alert log and the memory flag are reset first, so each attempt has to set
    // them itself.
    auto attempt = [&](const char* why) {
        SCOPED_TRACE(why);
        std::vector<uint8_t> before(song->data(), song->data() + song->block_size());
        mizar::app::AlertTestReset();
        SongModel().out_of_memory = false;
        // Free space is what lies between the used data and the end of the block, less the
        // recording reserve, which ordinary insertions may not use up.
        uint32_t free_bytes = HeaderU32(song, hdr::kEndOfBlock) - Recvec(song) - kRecordingReserve;
        EXPECT_EQ(ArenaShiftData(RecordSequence(song), int32_t(free_bytes) + 16) & 0xFFFF, 0xFFFFu);
        EXPECT_TRUE(SongModel().out_of_memory);
        ASSERT_EQ(AlertCount(), 1u);
        EXPECT_EQ(mizar::app::AlertTestLog()[0].lines[0], "Not enough memory for");
        EXPECT_TRUE(std::equal(before.begin(), before.end(), song->data()));
    };
    song->growable = false;
    attempt("a block that may not grow");
    song->growable = true;
    // One failed allocation is enough for the refusal; the block must stay as it was.
    mizar::app::HandleFailNextAllocations(1);
    attempt("a block whose growth fails");
    // With memory to spare the same request grows the block.
    uint32_t free_bytes = HeaderU32(song, hdr::kEndOfBlock) - Recvec(song) - kRecordingReserve;
    EXPECT_EQ(ArenaInsertZeroed(RecordSequence(song), int32_t(free_bytes) + 16), 0u);
    // The insertion pushed the record sequence up by the inserted bytes, so the gap starts that
    // far below its present address. With 1000 bytes free, 1016 go in and the gap starts 1016
    // below.
    EXPECT_EQ(ArenaShiftData(RecordSequence(song) - (free_bytes + 16), -int32_t(free_bytes + 16)), 0u);
    Sound();
}

TEST_F(ArenaTest, IllegalAddressesAreRefused) {
    // One address lies in the song header, the other behind the used data. Data may be shifted at
    // neither, and both give one alert.
    for (Addr bad : {song->base + 100, Recvec(song) + 8}) {
        mizar::app::AlertTestReset();
        EXPECT_EQ(ArenaShiftData(bad, 8), kRefused);
        ASSERT_EQ(AlertCount(), 1u);
        EXPECT_EQ(mizar::app::AlertTestLog()[0].lines[0], "Damaged song!");
    }
    // A removal that would reach past the used data.
    EXPECT_EQ(ArenaShiftData(Recvec(song) - 6, -4096), kRefused);
    Sound();
}

TEST_F(ArenaTest, RelocationMovesEveryPointerByOneDelta) {
    // Unchanged when the base is the block's own address.
    std::vector<uint8_t> before(song->data(), song->data() + song->block_size());
    SongRelocate(song);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), song->data()));

    // The image of this song in another block, as a song file is read: every boundary slot and
    // non-zero master pointer moves by the same delta.
    SongArena* copy = NewSongArena(song->block_size());
    std::memcpy(copy->data(), song->data(), song->block_size());
    // The subtraction is unsigned and wraps, so the delta also works when the copy lies at a lower
    // base.
    uint32_t delta = copy->base - song->base;
    SongRelocate(copy);
    for (uint32_t slot = hdr::kSlots; slot <= hdr::kPseqSlot; slot += 4)
        EXPECT_EQ(HeaderU32(copy, slot), HeaderU32(song, slot) + delta);
    // Master pointers fill the space between the header and the null object, four bytes each. A
    // zero one points nowhere and must stay zero: adding the delta would turn it into an address.
    for (uint32_t off = hdr::kSize; song->base + off < NullObject(song); off += 4) {
        uint32_t v = le32(song->data() + off);
        EXPECT_EQ(le32(copy->data() + off), v ? v + delta : 0);
    }
    // The new base is noted in the header, so relocating the copy once more would find nothing to
    // do.
    EXPECT_EQ(HeaderU32(copy, hdr::kRelocationBase), copy->base);
    EXPECT_EQ(VerifySongArena(copy), "");

    // A song of another slot count is not relocated.
    std::memcpy(copy->data(), song->data(), song->block_size());
    SetHeaderU16(copy, hdr::kSlotCount, 35);
    mizar::app::AlertTestReset();
    SongRelocate(copy);
    EXPECT_EQ(HeaderU32(copy, hdr::kSlots), HeaderU32(song, hdr::kSlots));
    ASSERT_EQ(AlertCount(), 1u);
    EXPECT_EQ(mizar::app::AlertTestLog()[0].lines[0], "Wrong Version!");
}

TEST_F(ArenaTest, InsertingPastTheWindowMovesItAndKeepsAddressesValid) {
    // A small window makes the song outgrow it soon. Each note takes two units of 6 bytes, so
    // 100000 notes need 1200000 bytes against the 262144 of the window.
    SongModel().min_window = 256u << 10;
    SongArena* small = CreateNewSong(64 * 1024);
    ASSERT_NE(small, nullptr);
    int32_t n = AllocSequenceNumber();
    Addr first_base = small->base;
    for (int i = 0; i < 100000; ++i) {
        auto m = Model(
            {{Word(0x960000 + i * 256, 0x90), 100, uint8_t(i % 128)}, {uint32_t(-0x3c00) | 0x80, 0, 0}});
        // The sequence is passed by number, never by address, so the loop goes on across each move
        // of the window. The key is taken modulo 128 to stay in the range of a data byte.
        ASSERT_NE(InsertEventSorted(kTableSequences, n, 0x960000 + i * 256, m.data(), 2, 0), 0u) << i;
    }
    EXPECT_NE(small->base, first_base);
    EXPECT_GT(SongModel().window_moves, 0u);
    EXPECT_EQ(VerifySongArena(small), "");
    EXPECT_EQ(CountEvents(EventsOfObject(kTableSequences, n)), 100000);
    EXPECT_EQ(HeaderU32(small, hdr::kRelocationBase), small->base);
}

TEST_F(ArenaTest, LargeObjectFromAnExistingSmallOne) {
    Addr slot = AllocMasterPointer(kTableTransforms, 100);
    ASSERT_EQ(CreateObjectAtSlot(slot, 40000), 0);
    // The slot address is fetched again because growing the object may have moved the table.
    slot = SlotAddressInSong(song, kTableTransforms, 0);
    Addr obj = ReadU32(song, slot);
    EXPECT_EQ(ReadI16(song, obj), kLargeObjectMark);
    EXPECT_EQ(ReadU32(song, obj + 4), 40000u);
    EXPECT_EQ(ObjectSlotState(song, kTableTransforms, 0), 1);
    EXPECT_EQ(ObjectSizeInSong(song, kTableTransforms, 0), 40000);
    Sound();
}

TEST_F(ArenaTest, RecordingReserve) {
    SetEngineSongPointers(song);
    struct Case {
        int free_slots;
        bool grows;
    };
    // With 40 free slots the table is big enough and keeps its size; with 10 it grows by 128
    // bytes, that is 32 slots of four bytes.
    for (Case c : {Case{40, false}, Case{10, true}}) {
        SCOPED_TRACE(c.free_slots);
        // Each case starts from an empty model, so slots reserved in the case before do not count.
        // The environment services are installed again before the new song is made.
        ResetSongModel();
        mizar::environment::InstallEnvironmentSongServices();
        song = CreateNewSong(kSize);
        SetEngineSongPointers(song);
        // Exactly c.free_slots free slots in the sequence table.
        while (true) {
            int free_now = 0;
            // Counts the freed slots (state 2) anew on each round and adds one at a time until the
            // number is reached.
            for (uint32_t k = 0; k < TableByteSize(kTableSequences); k += 4)
                free_now += SequenceSlotState(int32_t(k)) == 2;
            if (free_now >= c.free_slots) break;
            GrowTableByOne(kTableSequences, 0);
        }
        uint32_t size = TableByteSize(kTableSequences);
        CompactMasterPointers();
        EXPECT_EQ(TableByteSize(kTableSequences), c.grows ? size + 128 : size);
        int reserved = 0;
        for (int i = 0; i < kReserveEntries; ++i)
            reserved += SongModel().reserve.entries[size_t(i)].load() < -2;
        EXPECT_EQ(reserved, 16);
        EXPECT_EQ(SongModel().reserve.entries[16].load(), -1);
        Sound();
    }
    // Reserved slots are passed over by allocation; the engine takes one, the GUI consumes it.
    int32_t first = -SongModel().reserve.entries[0].load();
    // A reserved slot goes through three states: -1 while it waits, 1 once the engine has taken
    // it, and 0 after TakeRecordedSlot has handed it on together with the track given by the
    // engine.
    EXPECT_EQ(SlotReserveState(first), -1);
    EXPECT_NE(AllocSequenceNumber(), first);
    EXPECT_EQ(EngineTakeReservedSlot(84, 3), first);
    EXPECT_EQ(SlotReserveState(first), 1);
    // One of the sixteen slots is taken, so fifteen are left, which does not count as low for a
    // limit of 10.
    EXPECT_FALSE(SlotReserveLow(10));
    uint16_t track = 0;
    EXPECT_EQ(TakeRecordedSlot(&track), first);
    EXPECT_EQ(track, 3);
    EXPECT_EQ(SlotReserveState(first), 0);
    SetEngineSongPointers(nullptr);
}

TEST_F(ArenaTest, RecordSequenceAttachesToAReservedSlot) {
    SetEngineSongPointers(song);
    // Fills the reserve. Without it there would be no slot for the record sequence to attach to.
    CompactMasterPointers();
    int32_t k = -SongModel().reserve.entries[0].load();
    ASSERT_GT(k, 0);
    AttachRecordSequence();
    Addr rec = RecordSequence(song);
    // The slot points at the record sequence itself; no copy is made.
    EXPECT_EQ(SequenceByNumber(k), rec);
    EXPECT_EQ(ReadU32(song, rec + seq::kParent), 4u); // the current folder
    EXPECT_EQ(VerifySongArena(song), "");
    FreeRecordedSlot();
    EXPECT_EQ(SequenceSlotState(k), 2);
    // Only the record sequence is freed without force.
    int32_t other = AllocSequenceNumber();
    // Without force the call leaves an ordinary sequence as it is; with force the same slot is
    // freed.
    FreeSequenceSlot(other, false);
    EXPECT_NE(SequenceSlotState(other), 2);
    FreeSequenceSlot(other, true);
    EXPECT_EQ(SequenceSlotState(other), 2);
    SetEngineSongPointers(nullptr);
}

TEST_F(ArenaTest, ClearrecRebuildsADamagedRecordSequence) {
    struct Case {
        const char* name;
        std::function<void()> damage;
        const char* line;
    };
    const Case cases[] = {
        {"short sevstart", [&] { WriteU16(song, RecordSequence(song), 100); }, "(clearrec: sevstart < MSEQ)"},
        {"odd sevstart", [&] { WriteU16(song, RecordSequence(song), 181); }, "(clearrec: odd sevstart)"},
    };
    // The cases run one after another on the same song, so the second also relies on the repair
    // made in the first. Each kind of damage has to give its own message, and only one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mizar::app::AlertTestReset();
        c.damage();
        ClearRecordSequence();
        ASSERT_EQ(AlertCount(), 1u);
        EXPECT_EQ(mizar::app::AlertTestLog()[0].lines[1], c.line);
        // The first word again says where the events of an empty sequence begin.
        EXPECT_EQ(ReadI16(song, RecordSequence(song)), int16_t(seq::kSize));
        Sound();
    }
}

// The program's end lets the first song go whole; a later start sets it up again.
TEST_F(ArenaTest, TheFirstSongIsReleasedAtTheEndAndComesBackAtTheNextStart) {
    ResetSongModel();
    mizar::environment::InstallEnvironmentSongServices();
    SongSetupFirst();
    ASSERT_NE(SongModel().first_song, nullptr);
    SongReleaseFirst();
    // First song, current song, engine pointer and arena list are all emptied together; one left
    // behind would point at released memory.
    EXPECT_EQ(SongModel().first_song, nullptr);
    EXPECT_EQ(CurrentSong(), nullptr);
    EXPECT_EQ(SongModel().engine.load(), nullptr);
    EXPECT_TRUE(SongModel().arenas.empty());
    SongReleaseFirst(); // nothing left: harmless
    SongSetupFirst();
    ASSERT_NE(CurrentSong(), nullptr);
    EXPECT_EQ(VerifySongArena(CurrentSong()), "");
}

TEST_F(ArenaTest, FirstSongIsBlockedForTheEngine) {
    ResetSongModel();
    mizar::environment::InstallEnvironmentSongServices();
    SongSetupFirst();
    SongArena* first = CurrentSong();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->block_size(), kFirstSongSize);
    EXPECT_EQ(SongModel().engine.load(), first);
    // An ordinary new song has 0 here. The first song stays at -1, which keeps the engine from
    // playing its sequences.
    EXPECT_EQ(SongLockByte(first), -1);
    EXPECT_GE(TableByteSize(kTableEnvironment), 64u);
    EXPECT_EQ(VerifySongArena(first), "");
    // A change and its release leave the first song blocked.
    { SongChange lock; }
    EXPECT_EQ(SongLockByte(first), -1);
    // The engine still gets the song for its tick, but may not feed sequences from it. A tick that
    // has begun must be ended.
    EXPECT_EQ(EngineTickBegin(), first);
    EXPECT_FALSE(EngineMayFeedSequences(first));
    EngineTickEnd();
}

} // namespace
} // namespace songtest

namespace songtest {
namespace {

// A two-byte object (a first word below 4, as a damaged file can leave one) grows behind its two
// bytes: a sequence asked for there becomes an empty one that takes an event and gives it back,
// and a data object keeps its place.
TEST_F(ArenaTest, TwoByteObjectsGrowWithoutLosingTheirPlace) {
    for (int16_t fw : {0, 1, 2, 3}) {
        SCOPED_TRACE(fw);
        int32_t n = AllocSequenceNumber();
        DeleteSequence(n);
        Addr slot = TableStart(song, kTableSequences) + uint32_t(n);
        // The result 1 shows that a new object was made in the freed slot. Its first word is then
        // overwritten with the value under test.
        ASSERT_EQ(CreateObjectAtSlot(slot, 2), 1);
        WriteU16(song, ReadU32(song, slot), uint16_t(fw));
        Sound();
        auto m = Model({{Word(0x960000, 0xB0), 1, 2}});
        BeginSongChange();
        Addr e = InsertEventSorted(kTableSequences, n, 0x960000, m.data(), 1, 0);
        EndSongChange();
        Sound();
        ASSERT_NE(e, 0u);
        EXPECT_EQ(Units(kTableSequences, n).size(), 1u);
        BeginSongChange();
        // The address from the insertion still holds, since nothing was inserted or removed in
        // between. Marking only flags the event; the compaction takes it out.
        MarkEventDeleted(e);
        CompactEventList(kTableSequences, n, false);
        EndSongChange();
        Sound();
        EXPECT_TRUE(Units(kTableSequences, n).empty());

        // One size that fits the 16-bit size word and one that needs the large form. In both cases
        // the object must keep its address and grow behind it.
        for (int32_t size : {20, 40000}) {
            Addr wslot = AllocMasterPointer(kTableWindows, 2);
            ASSERT_NE(wslot, 0u);
            const int32_t w = int32_t(wslot - TableStart(song, kTableWindows));
            Addr obj = ReadU32(song, wslot);
            WriteU16(song, obj, uint16_t(fw));
            EXPECT_EQ(SongObjectGetOrCreate(kTableWindows, w, size), obj) << size;
            EXPECT_EQ(ObjectSizeInSong(song, kTableWindows, w), size) << size;
            Sound();
        }
    }
    // Four- and six-byte objects turned large keep the next object whole too.
    for (int32_t bytes : {4, 6}) {
        // The head of a large object needs eight bytes, a mark and a 32-bit size at offset 4.
        // Neither four nor six bytes hold it, so room must be made before it is written.
        SCOPED_TRACE(bytes);
        Addr wslot = AllocMasterPointer(kTableWindows, bytes);
        ASSERT_NE(wslot, 0u);
        const int32_t w = int32_t(wslot - TableStart(song, kTableWindows));
        EXPECT_EQ(ObjectSizeInSong(song, kTableWindows, w), bytes);
        SongObjectGetOrCreate(kTableWindows, w, 40000);
        EXPECT_EQ(ObjectSizeInSong(song, kTableWindows, w), 40000);
        Sound();
    }
}

} // namespace
} // namespace songtest
