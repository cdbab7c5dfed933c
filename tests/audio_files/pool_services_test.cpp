// Pool services: purging deleted regions renumbers the arrange's region events, the display
// orders by size and bit depth, clamping, rescaling at a new rate, equalising split pairs.
#include "audio/files/pool_services.h"

#include "audio/files/audio_window_model.h"
#include "audio/files/pool_add.h"
#include "pool_fixture.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/lock.h"

namespace pooltest {
namespace {

namespace song = mizar::song;
using mizar::platform::le16;
using mizar::platform::le32;
using mizar::platform::put_le16;
using mizar::platform::put_le32;

// The helpers take file ids and look the entry up at each use, so no pointer is held across a call
// that adds, shrinks or removes entries.
class PoolServicesTest : public PoolTest {
protected:
    uint8_t* E(int32_t id) { return AudioFileById(id); }
    // Writes the values unchecked, so a test can place a region beyond its file's end.
    void Span(int32_t id, int32_t region, int32_t start, int32_t length, int32_t anchor = 0) {
        uint8_t* r = RegionAt(E(id), region);
        put_le32(r + arg::kStart, uint32_t(start));
        put_le32(r + arg::kLength, uint32_t(length));
        put_le32(r + arg::kAnchor, uint32_t(anchor));
    }
    int32_t I(int32_t id, int32_t region, uint32_t field) {
        return int32_t(le32(RegionAt(E(id), region) + field));
    }
    int32_t Root() { return int32_t(song::HeaderU32(song, song::hdr::kRootFolder)); }
    // A region launch of (file, region) in the root folder.
    void Launch(int32_t file, int32_t region, int32_t position) {
        song::Addr e = song::CreateLaunch(Root(), position, -96, 1, false);
        // A failure here ends only this helper, not the calling test. The test then fails on its
        // event list as well.
        ASSERT_NE(e, 0u);
        uint8_t* p = song->ptr(e);
        // Bytes 12 and 22 of the event hold the file id and the region index. Launches reads the
        // same two places.
        put_le16(p + 12, uint16_t(file));
        put_le16(p + 22, uint16_t(region));
    }
    // The (file, region) of every region launch in the root folder, in order.
    std::vector<std::pair<int32_t, int32_t>> Launches() {
        std::vector<std::pair<int32_t, int32_t>> out;
        song::Addr list = song::EventsOfObject(song::kTableSequences, Root());
        // Follows the event list itself, so the result is in list order. Events of another status
        // are passed over.
        for (song::Addr e = song::FirstEventAt(list); !song::EventListEndsAt(e); e = song::NextEvent(e))
            if (song::UnitStatus(e) == song::ev::kStatusRegionLaunch) {
                const uint8_t* p = song->ptr(e);
                out.emplace_back(int16_t(le16(p + 12)), int16_t(le16(p + 22)));
            }
        return out;
    }
    std::vector<std::string> Order() {
        std::vector<std::string> names;
        AudioIterState st;
        // The callback captures nothing, so the vector travels through the state's user pointer.
        st.user = &names;
        AudioRegionsForEach(&st, [](AudioIterState* s) {
            // One name is added per visit, not per region: a folded file is visited once, as
            // Take.wav shows at the end of the deletion test, where it still has two regions.
            static_cast<std::vector<std::string>*>(s->user)->push_back(AudioEntryName(s->entry));
        });
        return names;
    }
};

TEST_F(PoolServicesTest, PurgingADeletedRegionRenumbersTheLaterRegionsEventsAndDropsItsOwn) {
    const int32_t id = AddEntry("Take.wav", 3, {"A", "B", "C"});
    const int32_t other = AddEntry("Other.wav", 3, {"X", "Y", "Z"});
    Launch(id, 0, 1000);
    Launch(id, 1, 2000);
    Launch(id, 2, 3000);
    Launch(other, 2, 4000);
    // Taken before the purge, because the entry must shrink by exactly one region record.
    const int32_t size_before = AudioFileEntrySize(E(id), id);
    // Marking only sets the state byte. The region and its events stay until AudioPoolPurgeMarked
    // runs.
    RegionAt(E(id), 1)[arg::kState] = uint8_t(arg::kDeleted);
    AudioPoolResort();

    EXPECT_EQ(AudioPoolPurgeMarked(), 1);
    ASSERT_EQ(AudioEntryRegionCount(E(id)), 2);
    EXPECT_EQ(AudioFileEntrySize(E(id), id), size_before - int32_t(arg::kSize));
    EXPECT_EQ(AudioRegionName(RegionAt(E(id), 0)), "A");
    EXPECT_EQ(AudioRegionName(RegionAt(E(id), 1)), "C");
    EXPECT_EQ(le16(RegionAt(E(id), 0) + arg::kSavedNumber), 0);
    // C moves from index 1 + 1 to index 1 but keeps saved number 2, so the saved number is not the
    // current index after a purge.
    EXPECT_EQ(le16(RegionAt(E(id), 1) + arg::kSavedNumber), 2);
    // Old region 2's event plays region 1; the deleted region's event went; the other file's stay.
    using L = std::vector<std::pair<int32_t, int32_t>>;
    EXPECT_EQ(Launches(), (L{{id, 0}, {id, 1}, {other, 2}}));
    EXPECT_EQ(AudioEntryRegionCount(E(other)), 3);
    EXPECT_EQ(song::SongLockCount(), 0) << "the lock is released";

    // A removed entry goes, and its partner is single again.
    const int32_t left = AddEntry("Pair.wal"), right = AddEntry("Pair.war");
    // A partner is stored as its id plus 4, because 0 is a valid id and a stored 0 has to mean no
    // partner. Id 8, for example, is stored as 12.
    put_le32(E(left) + afe::kPartner, uint32_t(right + 4));
    put_le32(E(right) + afe::kPartner, uint32_t(left + 4));
    E(right)[afe::kSide] = 1;
    // The same mark in the entry's own selection byte condemns the whole file instead of one
    // region.
    E(left)[afe::kSelection] = uint8_t(arg::kDeleted);
    AudioPoolResort();
    EXPECT_EQ(AudioPoolPurgeMarked(), 1);
    EXPECT_EQ(E(left), nullptr);
    EXPECT_EQ(le32(E(right) + afe::kPartner), 0u);
    EXPECT_EQ(E(right)[afe::kSide], 0);
    EXPECT_EQ(AudioPoolPurgeMarked(), 0) << "nothing marked";
}

TEST_F(PoolServicesTest, SortModesOrderBySizeWithTheLeftHalfFirstByBitDepthWithFloatFirstAndByName) {
    struct File {
        const char* name;
        int32_t frames;
        int16_t bits;
        uint8_t side;
    };
    // Negative bits mean float samples, and side 1 is the right half. The right half of Gtr is
    // added before the left, so a sort that merely kept the order of adding would fail the size
    // check.
    const File files[] = {{"short.wav", 5 * 44100, 16, 0},
                          {"Gtr.war", 7 * 44100, 24, 1},
                          {"Gtr.wal", 7 * 44100, 24, 0},
                          {"long.wav", 10 * 44100, -32, 0}};
    for (const File& f : files) {
        const int32_t id = AddEntry(f.name);
        put_le32(E(id) + afe::kFrames, uint32_t(f.frames));
        put_le16(E(id) + afe::kBits, uint16_t(f.bits));
        E(id)[afe::kSide] = f.side;
    }
    // Largest first: 441000, 308700 and 220500 frames. The two Gtr halves tie on size, and the
    // side puts the left one ahead.
    AudioPoolResort(2);
    EXPECT_EQ(Order(), (std::vector<std::string>{"long.wav", "Gtr.wal", "Gtr.war", "short.wav"}));
    EXPECT_EQ(AudioWindowSongByte(awin::kSortMode), 2) << "the mode is the song's";
    // The expected ends fit an ascending order of the signed bit values: -32, then 16, then 24. So
    // a 24-bit Gtr half comes last, not the 16-bit file.
    AudioPoolResort(4);
    EXPECT_EQ(Order().front(), "long.wav") << "32-bit float first";
    EXPECT_EQ(Order().back().substr(0, 3), "Gtr");
    AudioPoolResort(1);
    EXPECT_EQ(Order(), (std::vector<std::string>{"Gtr.wal", "Gtr.war", "long.wav", "short.wav"}));
    // Mode 0 gives the order of adding again, so the earlier sorts have not lost it.
    AudioPoolResort(0);
    EXPECT_EQ(Order(), (std::vector<std::string>{"short.wav", "Gtr.war", "Gtr.wal", "long.wav"}));
}

TEST_F(PoolServicesTest, ClampingRescalingAndEqualisingCorrectTheRegions) {
    const int32_t id = AddEntry("Take.wav", 2);
    put_le32(E(id) + afe::kFrames, 1500);
    // Region 0 would end at 900 + 1000 = 1900 in a file of 1500 frames, so its length becomes 1500
    // - 900 = 600. The anchor counts from the region's start and is cut from 800 to 600 with it.
    Span(id, 0, 900, 1000, 800);
    // This region starts past the end, where no length could save it, so it is reset to the whole
    // file.
    Span(id, 1, 1600, 10);
    mizar::app::AlertTestAnswers({1});
    EXPECT_EQ(AudioFileClampRegions(E(id)), 2);
    EXPECT_EQ(I(id, 0, arg::kLength), 600);
    EXPECT_EQ(I(id, 0, arg::kAnchor), 600);
    EXPECT_EQ(I(id, 1, arg::kStart), 0);
    EXPECT_EQ(I(id, 1, arg::kLength), 1500);

    // 44100 to 48000 Hz, for the file and its partner; values past 2^31 / 48000 stay exact.
    const int32_t right = AddEntry("Take.war", 2);
    put_le32(E(id) + afe::kPartner, uint32_t(right + 4));
    put_le32(E(right) + afe::kPartner, uint32_t(id + 4));
    // Both halves must be online for the rate change to reach the partner, since AudioFilePartner
    // gives null for an offline one.
    E(id)[afe::kOnline] = E(right)[afe::kOnline] = 1;
    for (int32_t f : {id, right})
        put_le32(E(f) + afe::kRate, 44100);
    // The length is 4410000 frames. Multiplied by 48000 it is far beyond 32 bits, and divided by
    // 44100 it must come out as exactly 4800000.
    Span(id, 0, 44100, 441000 * 10, 4410);
    Span(right, 0, 44100, 100);
    AudioFileSetRate(E(id), 48000);
    EXPECT_EQ(I(id, 0, arg::kStart), 48000);
    EXPECT_EQ(I(id, 0, arg::kLength), 4800000);
    EXPECT_EQ(I(id, 0, arg::kAnchor), 4800);
    EXPECT_EQ(I(right, 0, arg::kStart), 48000);
    EXPECT_EQ(int32_t(le32(E(right) + afe::kRate)), 48000);
    // Rate 0 takes the last change's rate back.
    AudioFileSetRate(E(id), 0);
    EXPECT_EQ(I(id, 0, arg::kStart), 44100);
    // A file without a rate gets the marker value.
    const int32_t zero = AddEntry("Zero.wav");
    // With an old rate of 0 there is no ratio to scale by, so start and anchor take the fixed
    // marker instead of a division by zero.
    put_le32(E(zero) + afe::kRate, 0);
    Span(zero, 0, 10, 20, 5);
    AudioRegionsRescale(E(zero), 48000);
    EXPECT_EQ(I(zero, 0, arg::kStart), 0x7FFF0000);
    EXPECT_EQ(I(zero, 0, arg::kAnchor), 0x7FFF0000);

    // Split pair regions take the smaller start, length and anchor; region 1 differs in none.
    Span(id, 0, 10, 500, 7);
    Span(right, 0, 12, 400, 9);
    Span(id, 1, 0, 100);
    Span(right, 1, 0, 100);
    // The result counts the region pairs that were changed, here only region 0. The smaller value
    // may come from either half: start and anchor from the left, length from the right.
    EXPECT_EQ(AudioStereoRegionsEqualise(E(id)), 1);
    EXPECT_EQ(I(right, 0, arg::kStart), 10);
    EXPECT_EQ(I(id, 0, arg::kLength), 400);
    EXPECT_EQ(I(right, 0, arg::kAnchor), 7);
    EXPECT_EQ(AudioPartnerRegion(E(id), 1), RegionAt(E(right), 1));
    // Both files have two regions, so index 2 is past the end and gives null.
    EXPECT_EQ(AudioPartnerRegion(E(id), 2), nullptr);
    EXPECT_EQ(AudioFileStereoSource(E(right)), E(id));
    E(id)[afe::kOnline] = 0;
    EXPECT_EQ(AudioFilePartner(E(right)), nullptr) << "an offline partner";
}

TEST_F(PoolServicesTest, ColoursGoToTheSelectedRegionsOfUnfoldedFilesAndTheirPartners) {
    const int32_t id = AddEntry("Take.wal", 2), right = AddEntry("Take.war", 2);
    put_le32(E(id) + afe::kPartner, uint32_t(right + 4));
    put_le32(E(right) + afe::kPartner, uint32_t(id + 4));
    // Without this flag the file counts as folded, and its selected region would not be coloured.
    E(id)[afe::kFlags] |= afe::kFlagUnfolded;
    RegionAt(E(id), 1)[arg::kState] = 1;
    put_le16(RegionAt(E(id), 1) + arg::kColour, 0x8012);
    AudioPoolResort();
    // The count of 2 is region 1 and the partner's region of the same index, which is not selected
    // itself.
    EXPECT_EQ(AudioRegionsSetColour(0x0500), 2);
    // Only bits 8 to 14 are replaced: 0x8012 keeps 0x8000 and 0x12 and gains 0x0500, giving
    // 0x8512.
    EXPECT_EQ(le16(RegionAt(E(id), 1) + arg::kColour), 0x8512) << "low byte and bit 15 kept";
    EXPECT_EQ(le16(RegionAt(E(right), 1) + arg::kColour) & 0x7F00, 0x0500);
    EXPECT_EQ(le16(RegionAt(E(id), 0) + arg::kColour) & 0x7F00, 0) << "not selected";
    // The colour is already set, and regions that do not change are not counted.
    EXPECT_EQ(AudioRegionsSetColour(0x0500), 0);
}

} // namespace
} // namespace pooltest

namespace pooltest {
namespace {

TEST_F(PoolServicesTest, PastingFromAnotherSongLinksThePairThroughItsPartnerIdsAndSkipsFilesItHas) {
    // The pool belongs to the current song, so AddEntry and E work on whichever song is current.
    // An id from the source must not be used once the target is current again.
    mizar::song::SongArena* target = song;
    const int32_t held = AddEntry("Dup.wav");
    mizar::song::SongArena* source = mizar::song::CreateNewSong(kSize);
    ASSERT_NE(source, nullptr);
    mizar::song::SetCurrentSong(source);
    // The halves of a pair with another file between them in the display order.
    const int32_t left = AddEntry("Gtr.wal"), other = AddEntry("Other.wav"), right = AddEntry("Gtr.war");
    const int32_t dup = AddEntry("Dup.wav"), unselected = AddEntry("Stay.wav");
    put_le32(E(left) + afe::kPartner, uint32_t(right + 4));
    put_le32(E(right) + afe::kPartner, uint32_t(left + 4));
    E(right)[afe::kSide] = 1;
    for (int32_t id : {left, other, right, dup})
        E(id)[afe::kSelection] = 1;
    E(unselected)[afe::kSelection] = 0;
    AudioPoolResort();
    // The target has to be current before pasting, because it is the song that receives the files.
    mizar::song::SetCurrentSong(target);
    mizar::app::AlertTestAnswers({1});

    EXPECT_EQ(AudioPoolPasteFromSong(source, false), 1);
    EXPECT_EQ(Order(), (std::vector<std::string>{"Dup.wav", "Gtr.wal", "Other.wav", "Gtr.war"}));
    ASSERT_EQ(mizar::app::AlertTestLog().size(), 1u);
    EXPECT_EQ(mizar::app::AlertTestLog()[0].lines.at(0), "\"Dup.wav\"");
    EXPECT_EQ(E(held)[afe::kSelection], 0);
    // Pasted entries get new ids, so they are found again by the folder and name AddEntry gave
    // them.
    const int32_t l = AudioFileFindSame(mizar::app::FileSpec{0, "/tmp/audio/", "Gtr.wal"});
    const int32_t r = AudioFileFindSame(mizar::app::FileSpec{0, "/tmp/audio/", "Gtr.war"});
    const int32_t o = AudioFileFindSame(mizar::app::FileSpec{0, "/tmp/audio/", "Other.wav"});
    ASSERT_GE(l, 0);
    ASSERT_GE(r, 0);
    // The links must name the ids in this song, not the ones copied from the source.
    EXPECT_EQ(le32(E(l) + afe::kPartner), uint32_t(r + 4));
    EXPECT_EQ(le32(E(r) + afe::kPartner), uint32_t(l + 4));
    EXPECT_EQ(le32(E(o) + afe::kPartner), 0u);
    EXPECT_EQ(E(r)[afe::kSide], 1);
    EXPECT_GT(le16(E(r) + afe::kCreation), le16(E(held) + afe::kCreation)) << "numbered after the song's";
    EXPECT_EQ(E(l)[afe::kOnline], 0) << "run-time fields reset";
}

} // namespace
} // namespace pooltest

namespace pooltest {
namespace {

TEST_F(PoolServicesTest, DeletingARegionTakesItsEventsAndTheLastRegionTakesTheFileAndItsPartner) {
    const int32_t id = AddEntry("Take.wav", 3, {"A", "B", "C"});
    const int32_t left = AddEntry("Pair.wal", 1), right = AddEntry("Pair.war", 1);
    put_le32(E(left) + afe::kPartner, uint32_t(right + 4));
    put_le32(E(right) + afe::kPartner, uint32_t(left + 4));
    E(right)[afe::kSide] = 1;
    AudioPoolResort();
    Launch(id, 0, 1000);
    Launch(id, 1, 2000);
    Launch(left, 0, 3000);
    // The events of the two files are interleaved, so the check below also shows that renumbering
    // leaves their order alone.
    Launch(id, 2, 4000);
    using L = std::vector<std::pair<int32_t, int32_t>>;

    EXPECT_EQ(AudioRegionDelete(id, 0), 1);
    EXPECT_EQ(AudioEntryRegionCount(E(id)), 2);
    // The event of region 0 is gone, and those of regions 1 and 2 now play 0 and 1. The event of
    // Pair.wal lies between them untouched.
    EXPECT_EQ(Launches(), (L{{id, 0}, {left, 0}, {id, 1}}));
    EXPECT_EQ(AudioRegionName(RegionAt(E(id), 0)), "B");
    EXPECT_EQ(AudioRegionDelete(id, 7), 0) << "no such region";

    // The only region of a split half: both halves go, and so do their events.
    EXPECT_EQ(AudioRegionDelete(left, 0), 1);
    EXPECT_EQ(E(left), nullptr);
    EXPECT_EQ(E(right), nullptr);
    // Take.wav's events keep their file id although two other entries have left the pool.
    EXPECT_EQ(Launches(), (L{{id, 0}, {id, 1}}));
    EXPECT_EQ(Order(), (std::vector<std::string>{"Take.wav"}));
}

} // namespace
} // namespace pooltest

namespace pooltest {
namespace {

TEST_F(PoolServicesTest, DiskSpaceCheckCountsPastTwoGigabytesAndNamesNeededAndFree) {
    EXPECT_EQ(AudioDiskSpaceCheck(1, "/tmp/"), 1);
    EXPECT_TRUE(mizar::app::AlertTestLog().empty());
    mizar::app::AlertTestAnswers({1});
    // The low 32 bits of this size are all zero, so a count cut to 32 bits would ask for 0 bytes
    // and pass.
    EXPECT_EQ(AudioDiskSpaceCheck(int64_t(1) << 60, "/tmp/"), 0);
    ASSERT_EQ(mizar::app::AlertTestLog().size(), 1u);
    std::string text;
    // The bar marks the line ends, so the search below finds the needed amount only where it
    // closes a line.
    for (const std::string& line : mizar::app::AlertTestLog()[0].lines)
        text += line + "|";
    EXPECT_NE(text.find(" needed|"), std::string::npos) << text;
    EXPECT_NE(text.find(" available."), std::string::npos) << text;
}

} // namespace
} // namespace pooltest
