// Region events turned into files of their own: the written frames against sox's trim of the
// source, the events pointing at region 0 of the new files with their anchors, a split pair made
// into a new pair, names that never replace a file, and the questions that stop it.
#include "audio/files/region_files.h"

#include <filesystem>

#include "audio/files/audio_window_model.h"
#include "audio/files/file_read_cache.h"
#include "audio/files/pool_add.h"
#include "audio/files/pool_locate.h"
#include "audio/files/region_events.h"
#include "sample_editor_fixture.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/sequence.h"

namespace pooltest {
namespace {

namespace fs = std::filesystem;
using mizar::platform::le16;
using mizar::platform::le32;
using mizar::platform::put_le16;
using mizar::song::Addr;

// Adds to the sample editor's fixture a root folder in which launches are created and then read
// back. RegionFiles() is cleared before and after each test, because the tests put lambdas there
// that capture their own locals by reference, and those must not be called once the test body has
// returned.
class RegionFilesTest : public SampleEditorTest {
protected:
    void SetUp() override {
        SampleEditorTest::SetUp();
        mizar::audio::InstallFileLayerNameHook();
        RegionFiles() = {};
        root = int32_t(mizar::song::HeaderU32(song, mizar::song::hdr::kRootFolder));
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs with a
        // root that is 0 or negative.
        ASSERT_GT(root, 0);
        start = int32_t(mizar::song::HeaderU32(song, mizar::song::hdr::kSongStart));
    }
    void TearDown() override {
        RegionFiles() = {};
        SampleEditorTest::TearDown();
    }
    // The 31 bytes are zeroed first so that a shorter name leaves no tail of the old one. Nothing
    // checks the length: a name must have at most 30 characters to keep a zero behind it.
    static void NameRegion(int32_t id, int32_t region, const std::string& name) {
        uint8_t* r = RegionAt(AudioFileById(id), region);
        std::memset(r + arg::kName, 0, 31);
        std::memcpy(r + arg::kName, name.data(), name.size());
    }
    // Creates a launch and then overwrites its file id and region, both stored as 16-bit values.
    // The event is held as an address, and song->ptr turns it into a pointer anew for each write.
    Addr Event(int32_t id, int32_t region, int32_t position, int track, bool selected) {
        const Addr e = mizar::song::CreateLaunch(root, position, -96, track, selected);
        EXPECT_NE(e, 0u);
        put_le16(song->ptr(e) + rev::kFileId, uint16_t(id));
        put_le16(song->ptr(e) + rev::kRegion, uint16_t(region));
        return e;
    }
    struct Seen {
        int32_t file, region;
    };
    // Walks the root folder's list in its own order and keeps just the region launches, so a test
    // can index the result by the order of its events. Both fields are read as signed 16-bit
    // numbers before they widen to int32_t, which keeps a negative value negative.
    std::vector<Seen> Events() {
        std::vector<Seen> out;
        const Addr list = mizar::song::EventsOfObject(mizar::song::kTableSequences, root);
        for (Addr e = mizar::song::FirstEventAt(list); e && !mizar::song::EventListEndsAt(e);
             e = mizar::song::NextEvent(e))
            if (mizar::song::UnitStatus(e) == mizar::song::ev::kStatusRegionLaunch)
                out.push_back(
                    {int16_t(le16(song->ptr(e) + rev::kFileId)), int16_t(le16(song->ptr(e) + rev::kRegion))});
        return out;
    }
    // The expected samples come from sox and not from the code under test. The "s" suffix makes
    // sox count in samples instead of seconds, so the cut falls on exact frames. The result is
    // interleaved and holds length times channels values.
    std::vector<int32_t> Trimmed(const std::string& in, const std::string& name, int32_t from,
                                 int32_t length) {
        return ReadInts(
            SoxEffect(in, name, {"trim", std::to_string(from) + "s", std::to_string(length) + "s"}));
    }
    int32_t root = 0, start = 0;
};

// The source has 24,000 frames (0.5 s at 48 kHz), so the region's frames 4800 to 14,399 lie well
// inside it and a wrong start or length shows in the samples.
TEST_F(RegionFilesTest, ARegionBecomesAFileAndTheEventsPointAtIt) {
    const std::string path = Sox("Keys.wav", 16, 2, "0.5");
    const int32_t id = AudioFileIdOfEntry(Show(path));
    AudioRegionSetSpan(id, 0, {4800, 9600, 120});
    NameRegion(id, 0, "Verse");
    // Two events of one region: the second file is numbered, never replacing the first.
    Event(id, 0, start, 1, true);
    // Positions carry ticks above their low eight bits, so this event starts 96 ticks after the
    // first.
    Event(id, 0, start + 96 * 256, 1, true);
    // The answers are button numbers, used up in the order in which the questions appear: first
    // whether to create the files, then where to put them.
    mizar::app::AlertTestAnswers({1, 2}); // Create, Original
    bool prepared = false;
    // The assignment inside the return both records that the callback ran and gives true as its
    // answer. The result counts the files made, one for each selected event here.
    EXPECT_EQ(ConvertRegionsToFiles(root, [&] { return prepared = true; }), 2);
    EXPECT_TRUE(prepared);
    EXPECT_TRUE(Alerted("2 audio file(s) to be"));
    const std::vector<int32_t> want = Trimmed(path, "oracle.wav", 4800, 9600);
    // 9600 frames of two channels are 19,200 values. The check matters because ReadInts returns an
    // empty vector for a file it can't open, and two empty vectors would compare equal below.
    ASSERT_EQ(want.size(), 9600u * 2);
    EXPECT_EQ(ReadInts(dir.file("Verse.wav")), want);
    EXPECT_EQ(ReadInts(dir.file("Verse_1.wav")), want);
    // An id of 0 or more shows that the new file was also added to the pool and not just written
    // to disk.
    const int32_t first = AudioFileFindSame({0, dir.path(), "Verse.wav"}),
                  second = AudioFileFindSame({0, dir.path(), "Verse_1.wav"});
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    const std::vector<Seen> events = Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].file, first);
    EXPECT_EQ(events[1].file, second);
    EXPECT_EQ(events[0].region, 0);
    // The anchor counts from the region's start: 4800 + 120 is frame 4920 of the source, which is
    // frame 120 of the new file. The number therefore stays the same while the start drops to 0.
    EXPECT_EQ(AudioRegionSpan(first, 0), (RegionSpan{0, 9600, 120})) << "the anchor stays on its frame";
    EXPECT_EQ(AudioRegionSpan(id, 0), (RegionSpan{4800, 9600, 120})) << "the source is left alone";
}

// The halves differ in depth, 16 and 24 bits, and each new half is compared with the trim of its
// own source, so writing both at one depth or from one source would show.
TEST_F(RegionFilesTest, ASplitPairMakesANewPairForBothEvents) {
    const std::string l = Sox("Bass.wal", 16, 1, "0.3"), r = Sox("Bass.war", 24, 1, "0.3");
    const int32_t left = AudioFileAddSplitPair({0, dir.path(), "Bass.wal"}, {0, dir.path(), "Bass.war"});
    ASSERT_GE(left, 0);
    // The partner field holds the other entry's id plus 4, hence the subtraction here and in the
    // later checks.
    const int32_t right = int32_t(le32(AudioFileById(left) + afe::kPartner)) - 4;
    AudioRegionSetSpan(left, 0, {1000, 4000, 0});
    AudioRegionSetSpan(right, 0, {1000, 4000, 0});
    NameRegion(left, 0, "Low");
    NameRegion(right, 0, "Low");
    // Only the right half's event is selected; its partner event follows.
    Event(left, 0, start, 1, false);
    Event(right, 0, start, 2, true);
    mizar::app::AlertTestAnswers({1, 2});
    // Each half counts as a file, so one selected event gives 2.
    EXPECT_EQ(ConvertRegionsToFiles(root), 2);
    EXPECT_EQ(ReadInts(dir.file("Low.wal")), Trimmed(l, "l.wav", 1000, 4000));
    EXPECT_EQ(ReadInts(dir.file("Low.war")), Trimmed(r, "r.wav", 1000, 4000));
    const int32_t new_left = AudioFileFindSame({0, dir.path(), "Low.wal"}),
                  new_right = AudioFileFindSame({0, dir.path(), "Low.war"});
    ASSERT_GE(new_left, 0);
    ASSERT_GE(new_right, 0);
    EXPECT_EQ(int32_t(le32(AudioFileById(new_left) + afe::kPartner)) - 4, new_right) << "linked as a pair";
    const std::vector<Seen> events = Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].file, new_left);
    EXPECT_EQ(events[1].file, new_right);
}

// Goes through the ways to end without a file (nothing selected, Cancel at the first question,
// Cancel at the second) and then lets the same event through into another folder.
TEST_F(RegionFilesTest, TheQuestionsStopItAndANewFolderTakesTheFiles) {
    const std::string path = Sox("Take.wav", 16, 1, "0.2");
    const int32_t id = AudioFileIdOfEntry(Show(path));
    // The dot belongs to the region's name: the file must come out as "Take.2.wav", with ".2" not
    // taken for an extension and replaced.
    NameRegion(id, 0, "Take.2");
    Event(id, 0, start, 1, false);
    EXPECT_EQ(ConvertRegionsToFiles(root), 0);
    EXPECT_TRUE(Alerted("No audio region selected!"));

    Event(id, 0, start + 96 * 256, 1, true);
    bool prepared = false;
    auto prepare = [&] { return prepared = true; };
    for (std::vector<int> answers : {std::vector<int>{2}, std::vector<int>{1, 1}}) { // Cancel; Create, Cancel
        mizar::app::AlertTestReset();
        mizar::app::AlertTestAnswers(answers);
        EXPECT_EQ(ConvertRegionsToFiles(root, prepare), 0);
    }
    // The prepare callback may run only after both questions are answered with consent, so neither
    // of the two cancelled runs has called it.
    EXPECT_FALSE(prepared) << "nothing changed before the user agreed";

    const fs::path other = fs::path(dir.path()) / "Other";
    fs::create_directories(other);
    // Stands in for the folder dialog. It gets the number of files to be made, and the folder it
    // hands back ends with a slash, as the folder of a file spec does elsewhere in these tests.
    RegionFiles().ask_folder = [&](mizar::app::FileSpec* folder, int32_t count) {
        EXPECT_EQ(count, 1);
        folder->folder = other.string() + "/";
        return true;
    };
    mizar::app::AlertTestReset();
    mizar::app::AlertTestAnswers({1, 3}); // Create, New
    EXPECT_EQ(ConvertRegionsToFiles(root, prepare), 1);
    EXPECT_TRUE(fs::exists(other / "Take.2.wav"));
    // Events()[0] is the unselected launch at the start and Events()[1] the selected one 96 ticks
    // later.
    EXPECT_EQ(Events()[0].file, id) << "the unselected event keeps its file";
    EXPECT_NE(Events()[1].file, id);
}

// Works on regions selected in the pool and not on events. Both regions have the same name, so the
// clash arises within a single save and the second file must take a number.
TEST_F(RegionFilesTest, SavedRegionsAreNumberedApartAndJoinThePool) {
    const std::string path = Sox("Keys.wav", 24, 1, "0.4");
    const int32_t id = AudioFileIdOfEntry(Show(path));
    AudioRegionSetSpan(id, 0, {0, 4000, 0});
    AudioRegionDuplicate(id, 0, false);
    AudioRegionSetSpan(id, 1, {6000, 3000, 0});
    NameRegion(id, 0, "Piano");
    NameRegion(id, 1, "Piano");
    EXPECT_EQ(SaveSelectedRegions(), 0);
    EXPECT_TRUE(Alerted("No audio region selected!"));
    // A state byte of 1 marks the region as selected. Without it the call above found nothing to
    // save, although the pool held two regions.
    for (int32_t i : {0, 1})
        RegionAt(AudioFileById(id), i)[arg::kState] = 1;
    std::string title;
    // With several regions there is no single file name to ask for, so the name field arrives
    // holding a summary with the count. The type 0 left here gives the ".wav" files checked below.
    RegionFiles().ask_save = [&](mizar::app::FileSpec* spec, int32_t* type, const std::string& t) {
        title = t;
        EXPECT_EQ(spec->name, "2 regions to be saved");
        *type = 0;
        return true;
    };
    mizar::app::AlertTestReset();
    mizar::app::AlertTestAnswers({1, 2}); // Create, Add
    EXPECT_EQ(SaveSelectedRegions(), 2);
    EXPECT_EQ(title, "Save Regions");
    EXPECT_EQ(ReadInts(dir.file("Piano.wav")), Trimmed(path, "a.wav", 0, 4000));
    EXPECT_EQ(ReadInts(dir.file("Piano_1.wav")), Trimmed(path, "b.wav", 6000, 3000));
    EXPECT_GE(AudioFileFindSame({0, dir.path(), "Piano.wav"}), 0);
    EXPECT_GE(AudioFileFindSame({0, dir.path(), "Piano_1.wav"}), 0);
}

TEST_F(RegionFilesTest, ARegionOfOneHalfSavesThePairUnderTheGivenName) {
    Sox("Bass.wal", 16, 1, "0.3");
    Sox("Bass.war", 16, 1, "0.3");
    const int32_t left = AudioFileAddSplitPair({0, dir.path(), "Bass.wal"}, {0, dir.path(), "Bass.war"});
    ASSERT_GE(left, 0);
    // Just the left half is selected, yet both halves have to be saved.
    RegionAt(AudioFileById(left), 0)[arg::kState] = 1;
    RegionFiles().ask_save = [&](mizar::app::FileSpec* spec, int32_t* type, const std::string& t) {
        EXPECT_EQ(t, "Save Region As:");
        // The typed name ends in ".wav" while the chosen type is AIFF. The type wins: the ending
        // is replaced by ".ail" and ".air", one for each half.
        spec->name = "Deep.wav";
        *type = 2; // AIFF
        return true;
    };
    mizar::app::AlertTestAnswers({1, 2});
    EXPECT_EQ(SaveSelectedRegions(), 2);
    for (const char* f : {"Deep.ail", "Deep.air"}) {
        int channels = 0;
        // 0.3 s at 48 kHz are 14,400 frames, and each half is mono, so values and frames are the
        // same count.
        EXPECT_EQ(ReadInts(dir.file(f), &channels).size(), 14400u) << f;
        EXPECT_EQ(channels, 1);
    }
    // AIFF stores its samples big-endian and WAVE little-endian. Equal values after libsndfile has
    // read both show that the bytes were swapped on the way.
    EXPECT_EQ(ReadInts(dir.file("Deep.ail")), ReadInts(dir.file("Bass.wal"))) << "AIFF data read back alike";
    const int32_t new_left = AudioFileFindSame({0, dir.path(), "Deep.ail"}),
                  new_right = AudioFileFindSame({0, dir.path(), "Deep.air"});
    ASSERT_GE(new_left, 0);
    EXPECT_EQ(int32_t(le32(AudioFileById(new_left) + afe::kPartner)) - 4, new_right) << "linked as a pair";
}

} // namespace
} // namespace pooltest

namespace pooltest {
namespace {

TEST_F(RegionFilesTest, SharedRegionsBecomeIndividualAndAPairsPartnerFollows) {
    const std::string path = Sox("Keys.wav", 16, 1, "0.2");
    const int32_t id = AudioFileIdOfEntry(Show(path));
    AudioRegionSetSpan(id, 0, {100, 5000, 40});
    // Three events of region 0, the first and the third selected: the unselected second keeps
    // region 0, and both selected events get copies.
    Event(id, 0, start, 1, true);
    Event(id, 0, start + 96 * 256, 1, false);
    Event(id, 0, start + 192 * 256, 1, true);
    // Copies are appended behind the existing region, so the first selected event moves to region
    // 1 and the third to region 2.
    EXPECT_EQ(ConvertRegionsToIndividualRegions(root), 2);
    std::vector<Seen> events = Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].region, 1);
    EXPECT_EQ(events[1].region, 0);
    EXPECT_EQ(events[2].region, 2);
    EXPECT_EQ(AudioRegionSpan(id, 2), (RegionSpan{100, 5000, 40})) << "a copy of the region";
    // Each selected event is now the sole user of its region, so a second run has nothing to
    // separate.
    EXPECT_EQ(ConvertRegionsToIndividualRegions(root), 0) << "already their own";

    Sox("Bass.wal", 16, 1, "0.2");
    Sox("Bass.war", 16, 1, "0.2");
    const int32_t left = AudioFileAddSplitPair({0, dir.path(), "Bass.wal"}, {0, dir.path(), "Bass.war"});
    ASSERT_GE(left, 0);
    const int32_t right = int32_t(le32(AudioFileById(left) + afe::kPartner)) - 4;
    // Each half has a selected and an unselected event on region 0, so the region is shared and
    // the selected pair has to move away from it.
    Event(left, 0, start + 400 * 256, 3, true);
    Event(right, 0, start + 400 * 256, 4, true);
    Event(left, 0, start + 800 * 256, 3, false);
    Event(right, 0, start + 800 * 256, 4, false);
    EXPECT_EQ(ConvertRegionsToIndividualRegions(root), 1) << "the pair counts once";
    int32_t moved = 0;
    for (const Seen& s : Events())
        if ((s.file == left || s.file == right) && s.region == 1) ++moved;
    EXPECT_EQ(moved, 2) << "both halves' events play the new copies";
    // Both halves must gain a copy. With unequal counts, the same region number would no longer
    // mean matching regions in the two files.
    EXPECT_EQ(AudioEntryRegionCount(AudioFileById(left)), AudioEntryRegionCount(AudioFileById(right)));
}

} // namespace
} // namespace pooltest
