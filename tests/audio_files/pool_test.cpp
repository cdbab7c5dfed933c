// The pool's entries and regions in the song: lookup, sizes, names, duplication, walks, the
// older layout, regions after an edit, and the records through a save and a byte-swapped song.
#include "pool_fixture.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/core/byteorder.h"
#include "song/file/byte_swap.h"

using namespace pooltest;
using mizar::platform::le16;
using mizar::platform::le32;
using mizar::platform::put_le16;
using mizar::platform::put_le32;

namespace {

// The copy is detached from the song, so it can be compared after the record has been changed,
// moved or reloaded. An id without an entry gives an empty vector.
std::vector<uint8_t> entry_bytes(int32_t id) {
    uint8_t* e = AudioFileById(id);
    if (!e) return {};
    return std::vector<uint8_t>(e, e + AudioFileEntrySize(e, id));
}

// The callback trusts `user` to point to a vector of strings, so a walk that uses it must set that
// pointer first. One region gives one string, such as "0:Take" for a region named Take in the file
// with id 0.
void region_names(AudioIterState* s) {
    auto* out = static_cast<std::vector<std::string>*>(s->user);
    out->push_back(std::to_string(s->id) + ":" + AudioRegionName(s->region));
}

// The inner walk over one file's regions gets a state of its own, so it cannot disturb the
// position of the outer walk; only `user` is handed on. Counting in `result` is what lets the
// tests read the number of files from the outer walk's return value.
void visit_file(AudioIterState* s) {
    AudioIterState inner;
    inner.user = s->user;
    AudioRegionsOfFileForEach(&inner, s->id, region_names);
    ++s->result;
}

} // namespace

TEST_F(PoolTest, IdsLookupAndSizes) {
    int32_t id = AddEntry("Take.wav");
    ASSERT_GE(id, 0);
    // An id is a byte offset into a table of 4-byte slots, not a running index, so it is a
    // multiple of 4.
    EXPECT_EQ(id % 4, 0);
    uint8_t* e = AudioFileById(id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(AudioFileIdOfEntry(e), id);
    EXPECT_EQ(le32(e + afe::kTag), kEntryTag);
    EXPECT_EQ(AudioEntryName(e), "Take.wav");
    EXPECT_EQ(AudioRegionName(RegionAt(e, 0)), "Take"); // the mono extension is cut
    EXPECT_EQ(le16(e + afe::kCreation), 1);
    EXPECT_EQ(le16(e + afe::kRowState), 0x8000);
    // These ids fail for different reasons: 0x8000 lies above the highest id, 2 falls between
    // slots, the table size is the first offset past the end, the next one is a slot further, and
    // -4 is negative.
    for (int32_t bad : {0x8000, 2, int32_t(AudioFileTableSize()), int32_t(AudioFileTableSize()) + 4, -4})
        EXPECT_EQ(AudioFileById(bad), nullptr) << bad;
    // A region lookup also records the file it found. The checks alternate for that reason: region
    // 0 leaves the file behind, and the failed lookup of region 1 clears it again.
    EXPECT_NE(AudioRegionById(id, 0), nullptr);
    EXPECT_EQ(AudioLastRegionFile(), AudioFileById(id));
    EXPECT_EQ(AudioRegionById(id, 1), nullptr);
    EXPECT_EQ(AudioLastRegionFile(), nullptr);

    // A record of 32768 bytes or more stores -32768 and is sized by its regions.
    int32_t regions = 300;
    int32_t big = AddEntry("Long.wav", regions);
    ASSERT_GE(big, 0);
    uint8_t* b = AudioFileById(big);
    // With 300 regions the record takes 570 + 116 * 300 = 35370 bytes, more than a signed 16-bit
    // size can hold, so the field carries the marker and the real size comes from the region
    // count.
    EXPECT_EQ(int16_t(le16(b + afe::kShortSize)), -32768);
    EXPECT_EQ(AudioFileEntrySize(b, big), 570 + 116 * regions);
    EXPECT_EQ(le16(b + afe::kCreation), 2);
    // A count larger than the record is bounded by the record's bytes.
    put_le32(b + afe::kRegionCount, 100000);
    // The bytes behind the 570-byte head leave room for (35370 - 570) / 116 = 300 regions, and
    // that is the count returned instead of 100000. The true count goes back in before the entry
    // is removed.
    EXPECT_EQ(AudioEntryRegionCount(b), regions);
    put_le32(b + afe::kRegionCount, uint32_t(regions));
    EXPECT_EQ(AudioFileEntryRemove(b, big), 1);
    EXPECT_EQ(AudioFileById(big), nullptr);
    EXPECT_NE(AudioFileById(id), nullptr);
    EXPECT_TRUE(mizar::app::AlertTestLog().empty());
}

TEST_F(PoolTest, TheLastIdOfAFullTable) {
    using namespace mizar::song;
    // The loop ends once the slot at offset 0x7FFC exists, which makes 8192 slots of 4 bytes. A
    // failed growth leaves the test through the assertion, as the size would otherwise stay put
    // and the loop would not end.
    while (TableByteSize(kTableAudioFiles) <= 0x7FFC)
        ASSERT_NE(GrowTableByOne(kTableAudioFiles, 0), 0u);
    Addr slot = SlotAddressInSong(song, kTableAudioFiles, 0x7FFC);
    // The object is created directly at the last slot, which fixes the id the entry gets. It has
    // to exist before AudioFileEntryInit can fill it in.
    ASSERT_GE(CreateObjectAtSlot(slot, int32_t(afe::kInitSize)), 0);
    uint8_t* e = AudioFileById(0x7FFC);
    ASSERT_NE(e, nullptr);
    AudioFileEntryInit(e, mizar::app::FileSpec{0, "/", "Last.wav"}, kTypeWave);
    EXPECT_EQ(AudioFileIdOfEntry(e), 0x7FFC);
    // 0x7FFC is the largest multiple of 4 that fits a signed 16-bit id. 0x8000 is one slot too
    // far, and 0x7FFE is within the range but not on a slot.
    EXPECT_EQ(AudioFileById(0x8000), nullptr);
    EXPECT_EQ(AudioFileById(0x7FFE), nullptr);
}

TEST_F(PoolTest, RegionOfEventNeedsARegionEvent) {
    int32_t id = AddEntry("Take.wav");
    uint8_t event[36] = {};
    // The first byte decides whether the event refers to a region; the file id is read at offset
    // 12 and the region index at offset 22. Changing only that byte to 0x90 below makes the lookup
    // fail although id and index are still valid, and it clears the last file too.
    event[0] = '$';
    put_le16(event + 12, uint16_t(id));
    put_le16(event + 22, 0);
    EXPECT_NE(AudioRegionOfEvent(event), nullptr);
    EXPECT_NE(AudioLastRegionFile(), nullptr);
    event[0] = 0x90;
    EXPECT_EQ(AudioRegionOfEvent(event), nullptr);
    EXPECT_EQ(AudioLastRegionFile(), nullptr);
}

TEST_F(PoolTest, ExtensionsAndNames) {
    struct Case {
        const char* name;
        int flags;
        int32_t result;
        const char* after;
    } cases[] = {
        {"Guitar.wav", 1, -1, "Guitar.wav"},
        {"Guitar.wav", 5, -2, "Guitar"},
        {"Guitar.WAL", 1, 0, "Guitar"},
        {"Vox.air", 1, 3, "Vox"},
        {"Vox(R)", 1, 7, "Vox"},
        {"Vox.L", 3, 3, "Vox"},
        {"ab", 5, -1, "ab"},
    };
    // The name is changed in place, so each case works on a copy. Guitar.wav shows what the bit of
    // value 4 does: with flags 1 the plain extension stays and the result is -1, with flags 5 it
    // is cut and the result is -2. Matching ignores case, as .WAL shows, and a name without a
    // suffix comes back unchanged with -1.
    for (const Case& c : cases) {
        std::string n = c.name;
        EXPECT_EQ(AudioFileTypeMatchExtension(n, c.flags), c.result) << c.name;
        EXPECT_EQ(n, c.after) << c.name;
    }
    struct Make {
        const char* name;
        uint32_t type;
        int32_t number;
        const char* out;
        int result;
    } makes[] = {
        {"a:b.wav", kTypeAiff, 0, "a_b.aif", 0},
        {"a:b.wav", kTypeAiff, -12, "a_b12.aif", 0},
        {"Take.wal", kTypeAiff, 3, "Take3.ail", 1},
        {"x*y", 0, 0, "x_y", 0},
    };
    // Characters such as ':' and '*' become underscores, and the old extension gives way to that
    // of the type. A number goes before the extension without its sign, so -12 adds "12", while 0
    // adds nothing. Take.wal stays a left half as .ail, which is the case that returns 1. Type 0
    // adds no extension.
    for (const Make& m : makes) {
        std::string n = m.name;
        EXPECT_EQ(AudioFileMakeName(n, m.type, m.number), m.result) << m.name;
        EXPECT_EQ(n, m.out) << m.name;
    }
    mizar::app::FileSpec l{0, "/", "Take.wav"}, r{0, "/", "Take.WAV"};
    // Only the last letter of each extension changes, to l on the left and r on the right, and it
    // keeps the case of the letter it replaces.
    SplitStereoNamesMark(l, r);
    EXPECT_EQ(l.name, "Take.wal");
    EXPECT_EQ(r.name, "Take.WAR");
    std::string n = "Name";
    NumberedNameAppend(n, 32, 7);
    EXPECT_EQ(n, "Name.07");
    // An unknown type still yields a record that can be read, with type 0, so callers test the
    // type and not the pointer.
    EXPECT_EQ(AudioFileTypeRecord(FourCC("XXXX"))->type, 0u);
    EXPECT_STREQ(AudioFileTypeRecord(kTypeRaw)->mono, ".aud");
    // Index 3 is the same number that matching "Vox.air" returned above, so the two functions
    // agree on the numbering.
    EXPECT_EQ(AudioFileTypeExtension(3, nullptr), ".air");
}

TEST_F(PoolTest, DuplicatedRegionsAreNumbered) {
    int32_t id = AddEntry("Take.wav", 2, {"Take.1", "Take.3"});
    // The copy is appended, so its index is the old region count. Its number goes past the highest
    // one in use: with Take.1 and Take.3 present it becomes Take.4, and the gap at 2 stays open.
    EXPECT_EQ(AudioRegionDuplicate(id, 1, false), 2);
    EXPECT_EQ(AudioRegionName(AudioRegionById(id, 2)), "Take.4");
    EXPECT_EQ(le32(AudioFileById(id) + afe::kRegionCount), 3u);
    // Without an entry pointer the size is found through the id: 570 + 3 * 116 = 918 bytes.
    EXPECT_EQ(AudioFileEntrySize(nullptr, id), 570 + 3 * 116);
    int32_t plain = AddEntry("Solo.wav", 1, {"Solo"});
    EXPECT_EQ(AudioRegionDuplicate(plain, 0, false), 1);
    EXPECT_EQ(AudioRegionName(AudioRegionById(plain, 1)), "Solo.1");
    // An index past the last region is refused with -1.
    EXPECT_EQ(AudioRegionDuplicate(plain, 5, false), -1);

    // Halves of a pair keep equal region counts and names.
    int32_t left = AddEntry("Pair.wal", 1, {"Pair"}),
            right = AddEntry("Pair.war", 3, {"Pair", "Pair.1", "Pair.2"});
    // The partner field holds the other entry's id plus 4, not the bare id, and a pair needs the
    // link in both directions.
    put_le32(AudioFileById(left) + afe::kPartner, uint32_t(right + 4));
    put_le32(AudioFileById(right) + afe::kPartner, uint32_t(left + 4));
    // The halves start with 1 and 3 regions. The copy must have the same index in both, so the
    // left half is filled up to 3 first and the new region then lands at index 3 on each side. Its
    // name has to be free in the right half as well, which rules out Pair.1 and Pair.2.
    int32_t index = AudioRegionDuplicate(left, 0, true);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(AudioEntryRegionCount(AudioFileById(left)), 4);
    EXPECT_EQ(AudioEntryRegionCount(AudioFileById(right)), 4);
    EXPECT_EQ(AudioRegionName(AudioRegionById(left, 3)), AudioRegionName(AudioRegionById(right, 3)));
    EXPECT_EQ(AudioRegionName(AudioRegionById(right, 3)), "Pair.3");
}

TEST_F(PoolTest, WalksFollowTheDisplayOrderOnce) {
    int32_t a = AddEntry("A.wav", 2, {"A", "A.1"}), b = AddEntry("B.wav"), fade = AddEntry("Fade.wav");
    AudioFileById(fade)[afe::kFadeFile] = 1;
    RegionAt(AudioFileById(a), 1)[arg::kState] = uint8_t(arg::kDeleted);
    // The order is rebuilt after the fade flag and the deleted state are set and before the first
    // walk.
    AudioPoolResort();
    std::vector<std::string> seen;
    AudioIterState state;
    state.user = &seen;
    // The walk passes over the fade file, and the inner walk passes over the deleted A.1, leaving
    // two files with one name each.
    EXPECT_EQ(AudioRegionsForEach(&state, visit_file), 2);
    EXPECT_EQ(seen, (std::vector<std::string>{std::to_string(a) + ":A", std::to_string(b) + ":B"}));
    seen.clear();
    // Each walk starts with a fresh state, because `result` is counted up by the callback and
    // would carry over from the walk before.
    AudioIterState all;
    all.user = &seen;
    // This variant includes the fade file, hence 3 instead of 2.
    EXPECT_EQ(AudioRegionsForEachAll(&all, visit_file), 3);

    // A chain that loops back visits each entry once; one that points nowhere alerts once a budget.
    put_le16(AudioFileById(b) + afe::kNext, uint16_t(a));
    AudioIterState loop;
    seen.clear();
    loop.user = &seen;
    EXPECT_EQ(AudioRegionsForEach(&loop, visit_file), 2);
    // 0x7FF0 is a well-formed id, but the table is far too short to have it. The two entries ahead
    // of the broken link are still visited.
    put_le16(AudioFileById(b) + afe::kNext, 0x7FF0);
    AudioIterState broken;
    seen.clear();
    broken.user = &seen;
    EXPECT_EQ(AudioRegionsForEach(&broken, visit_file), 2);
    ASSERT_EQ(mizar::app::AlertTestLog().size(), 1u);
    EXPECT_EQ(mizar::app::AlertTestLog()[0].lines[0], "Index Error in Audio Window!");
}

TEST_F(PoolTest, OlderLayoutConvertsThereAndBack) {
    int32_t id = AddEntry("Strings.wav", 2, {"Strings", "Strings.1"});
    uint8_t* e = AudioFileById(id);
    // Values other than zero go into the head, the tail and the second region, so that a part lost
    // or misplaced by the conversion shows up in the byte comparison.
    e[afe::kSelection] = 1;
    put_le32(e + afe::kFrames, 12345);
    put_le32(RegionAt(e, 1) + arg::kStart, 77);
    std::vector<uint8_t> before = entry_bytes(id);
    EXPECT_EQ(AudioFileEntryConvertLayout(e, 2, false), 0); // already current
    EXPECT_EQ(entry_bytes(id), before);
    // The second argument names the layout wanted, 3 for the older and 2 for the current one. The
    // head shrinks from 570 to 268 bytes while regions keep their 116, so this record goes from
    // 802 to 500 bytes. The entry is looked up again after the call instead of relying on the
    // earlier pointer.
    ASSERT_EQ(AudioFileEntryConvertLayout(AudioFileById(id), 3, false), 0);
    uint8_t* o = AudioFileById(id);
    EXPECT_EQ(le16(o), 268 + 2 * 116);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(o + old::kName)), "Strings.wav");
    // The tail moves as one block, so a field keeps its distance from the start of the tail in
    // both layouts.
    EXPECT_EQ(le32(o + old::kTail + (afe::kFrames - old::kCurrentTail)), 12345u);
    std::vector<uint8_t> older(o, o + 268 + 2 * 116);
    EXPECT_EQ(AudioFileEntryConvertLayout(o, 3, false), 0); // already older
    EXPECT_EQ(std::vector<uint8_t>(o, o + older.size()), older);
    ASSERT_EQ(AudioFileEntryConvertLayout(o, 2, false), 0);
    EXPECT_EQ(entry_bytes(id), before);

    // A record in a buffer of its own: the tail and one region move.
    std::vector<uint8_t> buf(before.begin(), before.begin() + afe::kInitSize);
    ASSERT_EQ(AudioFileEntryConvertLayout(buf.data(), 3, true), 0);
    ASSERT_EQ(AudioFileEntryConvertLayout(buf.data(), 2, true), 0);
    std::vector<uint8_t> expect(before.begin(), before.begin() + afe::kInitSize);
    // The region count still says 2, so the size field reads 802 although the buffer has only one
    // region in it.
    put_le16(expect.data(), uint16_t(570 + 2 * 116)); // sized by its region count
    EXPECT_EQ(buf, expect);
}

TEST_F(PoolTest, RegionsFollowAnEditOfTheFile) {
    // Regions over 0..1000: one inside the removed range 100..300, one across its start, one
    // across its end, one behind it, one at the whole file.
    int32_t id = AddEntry("Edit.wav", 5);
    uint8_t* e = AudioFileById(id);
    struct R {
        int32_t start, length, anchor;
    } regions[] = {{0, 1000, 0}, {150, 100, 0}, {50, 100, 90}, {250, 100, 10}, {500, 100, 5}};
    for (int i = 0; i < 5; ++i) {
        put_le32(RegionAt(e, i) + arg::kStart, uint32_t(regions[i].start));
        put_le32(RegionAt(e, i) + arg::kLength, uint32_t(regions[i].length));
        put_le32(RegionAt(e, i) + arg::kAnchor, uint32_t(regions[i].anchor));
    }
    put_le16(RegionAt(e, 1) + arg::kUseCount, 2);
    // The file length must already be the new one, 1000 - 200, when the regions are adjusted.
    put_le32(e + afe::kFrames, 800);
    AudioEditRecord edit;
    edit.range_start = 100;
    edit.range_end = 300;
    edit.shift = -200;
    EXPECT_EQ(AudioRegionsAdjustAfterEdit(e, &edit), 1);
    // Region 1 had a use count of 2, yet the result is 1, so this field does not add up the uses.
    EXPECT_EQ(edit.lost_events, 1);
    // The adjustment hands back the entry's address, and reads go through that one from here on.
    // The lambda below captures `e` by reference and so follows it.
    e = edit.entry;
    auto at = [&](int i) {
        uint8_t* r = RegionAt(e, i);
        return std::vector<int32_t>{int32_t(le32(r + arg::kStart)), int32_t(le32(r + arg::kLength)),
                                    int32_t(le32(r + arg::kAnchor)), int8_t(r[arg::kState])};
    };
    // Region 0 shrinks with the file. Region 1 lay wholly inside the cut and gets state -2 and no
    // uses. Region 2 ran from 50 to 150 and keeps 50 to 100, with its anchor pulled from 90 to the
    // new length of 50. Region 3 ran from 250 to 350, so the part from 300 survives and moves to
    // 100. Region 4 only moves, from 500 to 300.
    EXPECT_EQ(at(0), (std::vector<int32_t>{0, 800, 0, 0}));
    EXPECT_EQ(at(1)[3], -2);
    EXPECT_EQ(le16(RegionAt(e, 1) + arg::kUseCount), 0);
    EXPECT_EQ(at(2), (std::vector<int32_t>{50, 50, 50, 0}));
    EXPECT_EQ(at(3), (std::vector<int32_t>{100, 50, 10, 0}));
    EXPECT_EQ(at(4), (std::vector<int32_t>{300, 100, 5, 0}));

    // A file whose only region is removed keeps region 0, spanning the whole file.
    int32_t solo = AddEntry("Solo.wav");
    uint8_t* s = AudioFileById(solo);
    // Frames 10 to 30 lie wholly inside the cut of 0 to 100, which would remove the region if it
    // were not the only one.
    put_le32(RegionAt(s, 0) + arg::kStart, 10);
    put_le32(RegionAt(s, 0) + arg::kLength, 20);
    put_le32(s + afe::kFrames, 400);
    AudioEditRecord cut;
    cut.range_start = 0;
    cut.range_end = 100;
    cut.shift = -100;
    AudioRegionsAdjustAfterEdit(s, &cut);
    s = AudioFileById(solo);
    EXPECT_EQ(int8_t(RegionAt(s, 0)[arg::kState]), 0);
    EXPECT_EQ(le32(RegionAt(s, 0) + arg::kLength), 400u);
}

TEST_F(PoolTest, EntriesSurviveASaveAndLoadByteForByte) {
    // With 290 regions the second entry takes 570 + 116 * 290 = 34210 bytes, so the save must also
    // cope with a record whose size field holds only the marker. The value set in its last region
    // shows that the end of it arrives.
    int32_t a = AddEntry("Keys.wav", 3, {"Keys", "Keys.1", "Keys.2"}), b = AddEntry("Long.aif", 290);
    put_le32(AudioFileById(a) + afe::kFrames, 44100);
    put_le32(RegionAt(AudioFileById(b), 289) + arg::kLoopStart, 99);
    // The link to the next entry is part of the record, so sorting has to come before the
    // snapshots.
    AudioPoolResort();
    std::vector<uint8_t> ea = entry_bytes(a), eb = entry_bytes(b);
    // Run-time words of this run (file reference, overview, driver handles) are not kept.
    uint8_t* live = AudioFileById(a);
    put_le16(live + afe::kFileRef, 7);
    put_le32(live + afe::kOverview, 3);
    put_le32(live + afe::kDriverHandleNative, 5);
    live[afe::kOnline] = 1;
    live[afe::kFlags] = afe::kFlagUnfolded | afe::kFlagOverviewDirty;
    // The snapshot was taken before the run-time words were set, so it already shows what a load
    // should give. Only the flags need adjusting: the unfolded bit is kept, the overview-dirty bit
    // is dropped.
    ea[afe::kFlags] = afe::kFlagUnfolded;
    std::string image = mizar::song::file::SongFileImage(song);
    mizar::app::AlertTestAnswers({});
    mizar::song::SongArena* loaded = mizar::song::file::OpenSongImage(
        reinterpret_cast<const uint8_t*>(image.data()), uint32_t(image.size()));
    ASSERT_NE(loaded, nullptr);
    // The lookups take no song argument and work on the current song, so the loaded one must be
    // made current before they are compared.
    mizar::song::SetCurrentSong(loaded);
    EXPECT_EQ(entry_bytes(a), ea);
    EXPECT_EQ(entry_bytes(b), eb);
    std::vector<std::string> seen;
    AudioIterState st;
    st.user = &seen;
    EXPECT_EQ(AudioRegionsForEach(&st, visit_file), 2);
}

// The song's byte-order conversion of an entry undoes the big-endian order of its fields.
TEST_F(PoolTest, ByteSwappedEntryReadsTheSame) {
    int32_t id = AddEntry("Swap.wav", 2, {"Swap", "Swap.1"});
    uint8_t* e = AudioFileById(id);
    // Distinct values in every multi-byte field the conversion turns.
    put_le32(e + afe::kFrames, 0x01020304);
    put_le32(e + afe::kRate, 48000);
    put_le16(e + afe::kChannels, 2);
    put_le16(e + afe::kBits, 24);
    put_le32(e + afe::kPartner, 0x11223344);
    put_le32(e + afe::kRecordPosition, 0x55667788);
    put_le32(RegionAt(e, 1) + arg::kStart, 0x0A0B0C0D);
    put_le32(RegionAt(e, 1) + arg::kTempoCache, 0x31323334);
    put_le16(RegionAt(e, 1) + arg::kSavedNumber, 0x4142);
    std::vector<uint8_t> native = entry_bytes(id);
    // The big-endian form by the unit lists of the record: u16 and u32 fields reversed, bytes kept.
    std::vector<uint8_t> big = native;
    // Each pair is a width and a count. Widths of 2 and 4 are reversed; a negative width is a run
    // of bytes that is stepped over untouched, so -4 skips four bytes where 4 would turn them. The
    // first list adds up to the 570 bytes of the head and the second to the 116 of a region, and
    // both must keep doing so if a field changes.
    auto units = [](uint8_t* p, std::initializer_list<std::pair<int, int>> list) {
        for (auto [width, count] : list)
            for (int i = 0; i < count; ++i, p += std::abs(width))
                if (width == 2 || width == 4) std::reverse(p, p + width);
    };
    units(big.data(), {{2, 2},
                       {4, 4},
                       {-4, 1},
                       {2, 1},
                       {-124, 1},
                       {4, 1},
                       {-318, 1},
                       {4, 3},
                       {4, 2},
                       {2, 2},
                       {4, 3},
                       {2, 3},
                       {4, 4},
                       {4, 1},
                       {-2, 1},
                       {2, 1},
                       {4, 4},
                       {4, 4}});
    for (int r = 0; r < 2; ++r)
        units(big.data() + 570 + 116 * r, {{2, 2},
                                           {-2, 1},
                                           {4, 4},
                                           {4, 1},
                                           {-2, 1},
                                           {2, 1},
                                           {-32, 1},
                                           {-42, 1},
                                           {4, 1},
                                           {2, 1},
                                           {2, 1},
                                           {4, 1}});
    // If the reversal had changed nothing, a conversion that does nothing would pass the final
    // comparison.
    ASSERT_NE(big, native);
    using namespace mizar::song::file;
    uint8_t* p = big.data();
    // The swap state is shared, so it is reset first and then given the bounds of this buffer,
    // with the end one past the last byte.
    Swapping() = SwapState{};
    Swapping().block_begin = p;
    Swapping().block_end = p + big.size();
    // The template called AudioRegion covers the head of the file's entry; the regions behind it
    // use AudioSubRecord, one pass for each.
    SwapByTemplate(p, SwapTemplateOf(SwapRecord::AudioRegion, false).data());
    for (int r = 0; r < 2; ++r)
        SwapByTemplate(p + 570 + 116 * r, SwapTemplateOf(SwapRecord::AudioSubRecord, false).data());
    EXPECT_EQ(big, native);
}
