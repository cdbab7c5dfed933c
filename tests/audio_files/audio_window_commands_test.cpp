// The audio window's file commands with their questions answered: deleting half of a pair, Clear
// of a recorded file, copies (the proposed name, the reference question), reconnecting pairs
// with unequal regions, the sample rate items and the pool's counts.
#include "audio/files/audio_window_commands.h"

#include <filesystem>

#include "audio/files/audio_window_model.h"
#include "audio/files/file_moves.h"
#include "audio/files/file_read_cache.h"
#include "audio/files/overview.h"
#include "audio/files/pool_locate.h"
#include "audio/files/pool_services.h"
#include "sample_editor_fixture.h"

namespace pooltest {
namespace {

namespace fs = std::filesystem;
using mizar::platform::le32;

// Several of these tests install hooks that are lambdas capturing the test's own locals by
// reference. The hook table is shared by the whole process, so the fixture clears it on both sides
// of each test.
class AudioWindowCommandsTest : public SampleEditorTest {
protected:
    void SetUp() override {
        SampleEditorTest::SetUp();
        mizar::audio::InstallFileLayerNameHook();
        AudioWindowCommands() = AudioWindowCommandHooks{};
        CopyDestinationReset();
    }
    void TearDown() override {
        // The test body has returned by now and the locals its hooks point to are gone. Dropping
        // the hooks before the base teardown keeps anything run there from calling into them.
        AudioWindowCommands() = AudioWindowCommandHooks{};
        SampleEditorTest::TearDown();
    }
    // Writes two mono files that differ in the extension alone, .wal for the left side and .war
    // for the right, and adds them in one call as a linked pair. The result is the left entry's
    // id; PartnerOf gives the right one.
    int32_t Pair(const std::string& stem) {
        Sox(stem + ".wal", 16, 1);
        Sox(stem + ".war", 16, 1);
        const int32_t left =
            AudioFileAddSplitPair({0, dir.path(), stem + ".wal"}, {0, dir.path(), stem + ".war"});
        AudioPoolResort();
        return left;
    }
    // Ids have to survive the resort: tests take the id of a first file, add a second, which sorts
    // the pool again, and go on using the first id.
    int32_t Mono(const std::string& name) {
        const int32_t id = AudioPoolAddFile({0, dir.path(), name}, kTypeWave, -1, false);
        AudioPoolResort();
        return id;
    }
    // The partner field holds the other entry's id plus 4, so a stored 7 means entry 3. A negative
    // field means no partner; check the raw field for that, as this function would just return
    // another negative number.
    static int32_t PartnerOf(int32_t id) { return int32_t(le32(AudioFileById(id) + afe::kPartner)) - 4; }
    // Sets the file's own selection byte and nothing else. Other files stay selected, so two calls
    // make a selection of two, and the regions keep their states.
    static void Select(int32_t id) { AudioFileById(id)[afe::kSelection] = 1; }
};

TEST_F(AudioWindowCommandsTest, DeletingHalfAPairAsksForTheLinkedFiles) {
    const int32_t left = Pair("Bass");
    ASSERT_GE(left, 0);
    // One half is enough: the command has to notice by itself that the partner is missing from the
    // selection.
    Select(left);
    mizar::app::AlertTestAnswers({1}); // Cancel
    EXPECT_EQ(AudioDeleteFiles(true), 0);
    // Exactly one alert shows that Cancel at the linked files question ends the command before it
    // comes to the delete question.
    ASSERT_EQ(mizar::app::AlertTestLog().size(), 1u);
    EXPECT_TRUE(Alerted("can not be deleted as"));
    EXPECT_TRUE(fs::exists(dir.file("Bass.wal")));
    EXPECT_TRUE(fs::exists(dir.file("Bass.war")));
    EXPECT_NE(AudioFileById(left), nullptr);

    mizar::app::AlertTestReset();
    mizar::app::AlertTestAnswers({2, 2}); // OK, Delete
    // The left file is still selected from the first round, so no new Select is needed. OK takes
    // the partner in, which is why the next question speaks of 2 files. The result is 1 although
    // two files go: it tells that the command was carried out, not how many files it deleted.
    EXPECT_EQ(AudioDeleteFiles(true), 1);
    EXPECT_TRUE(Alerted("2 selected audio file(s)"));
    EXPECT_FALSE(fs::exists(dir.file("Bass.wal")));
    EXPECT_FALSE(fs::exists(dir.file("Bass.war")));
}

TEST_F(AudioWindowCommandsTest, ClearOfARecordedFileAnsweredKeepLeavesItOnDisk) {
    Sox("Take.wav", 16, 1);
    const int32_t id = Mono("Take.wav");
    ASSERT_GE(id, 0);
    AudioFileById(id)[afe::kFlags] |= 0x08; // recorded into this song
    Select(id);
    mizar::app::AlertTestAnswers({3}); // Keep
    // The result is 1 for Keep as well as for All further down, so it can't tell the two answers
    // apart; the checks on the disk do that.
    EXPECT_EQ(AudioClearCommand(), 1);
    EXPECT_TRUE(Alerted("newly recorded audio file(s)"));
    EXPECT_TRUE(fs::exists(dir.file("Take.wav")));
    EXPECT_LT(AudioFileFindSame({0, dir.path(), "Take.wav"}), 0) << "gone from the song";

    // All deletes it from disk too.
    const int32_t again = Mono("Take.wav");
    // Clear removed the old entry, so the file added again is a new one and needs both the
    // recorded bit and the selection set once more.
    AudioFileById(again)[afe::kFlags] |= 0x08;
    Select(again);
    mizar::app::AlertTestReset();
    mizar::app::AlertTestAnswers({1});
    EXPECT_EQ(AudioClearCommand(), 1);
    EXPECT_FALSE(fs::exists(dir.file("Take.wav")));
}

TEST_F(AudioWindowCommandsTest, CopiesProposeTheirNameAndAskAboutReferencesOnlyForPlayableTypes) {
    Sox("One.wav", 16, 1);
    Sox("Two.wav", 16, 1);
    const int32_t one = Mono("One.wav"), two = Mono("Two.wav");
    fs::create_directory(dir.file("copies"));
    std::string offered;
    int32_t format = 0;
    // Takes the place of the destination dialog. The command passes its proposed name in spec; the
    // hook notes it, fills in folder and format, and returns true to go ahead. Because format is
    // captured by reference, the value assigned after the hook is installed is the one the command
    // gets.
    AudioWindowCommands().ask_destination = [&](mizar::app::FileSpec& spec, int32_t& f, int32_t& b,
                                                bool move) {
        EXPECT_FALSE(move);
        offered = spec.name;
        spec.folder = dir.file("copies/");
        f = format;
        b = 0;
        return true;
    };
    Select(one);
    Select(two);
    format = 2; // AIFF
    mizar::app::AlertTestAnswers({2, 1});
    EXPECT_EQ(AudioCopyFilesCommand(false), 2);
    // With more than one file selected there is no single name to propose, so the fixed word is
    // offered. The copies still carry their own names, with the extension of the new format.
    EXPECT_EQ(offered, "SELECTED");
    EXPECT_TRUE(fs::exists(dir.file("copies/One.aif")));
    EXPECT_TRUE(fs::exists(dir.file("copies/Two.aif")));
    EXPECT_FALSE(Alerted("Change file reference(s)")) << "the song keeps its WAVE files";
    EXPECT_TRUE(Alerted("2 file(s) copied."));

    // One file in its own type: its name is offered, and the references may follow.
    AudioDeselectAll();
    Select(one);
    format = 0;
    fs::create_directory(dir.file("copies2"));
    AudioWindowCommands().ask_destination = [&](mizar::app::FileSpec& spec, int32_t& f, int32_t& b, bool) {
        offered = spec.name;
        spec.folder = dir.file("copies2/");
        f = 0;
        b = 0;
        return true;
    };
    mizar::app::AlertTestReset();
    mizar::app::AlertTestAnswers({2, 1});
    EXPECT_EQ(AudioCopyFilesCommand(false), 1);
    // The proposed name comes without its extension: One.wav is offered as One.
    EXPECT_EQ(offered, "One");
    EXPECT_TRUE(Alerted("Change file reference(s)"));
    mizar::app::FileSpec now;
    // The reference changes inside the existing entry. The id taken at the start is still good and
    // now leads to the copy, so whatever refers to the file by id follows along.
    AudioFileGetSpec(now, AudioFileById(one));
    EXPECT_EQ(now.path(), dir.file("copies2/One.wav"));
    EXPECT_TRUE(Alerted("1 file reference(s) changed."));
}

TEST_F(AudioWindowCommandsTest, ReconnectKeepsPairsWithUnequalRegionsApart) {
    const int32_t left = Pair("Keys");
    // Has to be read before the pair is disconnected, since the link field turns negative then and
    // the right half could no longer be found through the left.
    const int32_t right = PartnerOf(left);
    AudioDeselectAll();
    Select(left);
    Select(right);
    mizar::app::AlertTestAnswers({1});
    // Argument 0 disconnects the selected pair, argument 1 further down connects it again.
    ASSERT_EQ(AudioSplitLinkCommand(0), 1);
    EXPECT_TRUE(Alerted("is disconnected now."));
    EXPECT_LT(int32_t(le32(AudioFileById(left) + afe::kPartner)), 0);
    // 3 regions against 4.
    AudioRegionDuplicate(left, 0, false);
    AudioRegionDuplicate(left, 0, false);
    // Each file starts with one region, so two duplicates give the left file 3 and three give the
    // right file 4.
    for (int i = 0; i < 3; ++i)
        AudioRegionDuplicate(right, 0, false);
    mizar::app::AlertTestReset();
    mizar::app::AlertTestAnswers({1, 1});
    // The result is 1 even though the pair is refused, so the proof lies in the alerts and in both
    // partner fields staying negative. Both files are still selected from the disconnecting step.
    EXPECT_EQ(AudioSplitLinkCommand(1), 1);
    EXPECT_TRUE(Alerted("1 disconnected stereo pair(s)"));
    EXPECT_TRUE(Alerted("numbers of regions."));
    EXPECT_TRUE(Alerted("(\"Keys(L)\")"));
    EXPECT_LT(int32_t(le32(AudioFileById(left) + afe::kPartner)), 0) << "still apart";
    EXPECT_LT(int32_t(le32(AudioFileById(right) + afe::kPartner)), 0);
}

TEST_F(AudioWindowCommandsTest, SampleRateItemsAndPoolCounts) {
    EXPECT_EQ(AudioSampleRateOfItem(5), 88200);
    // Item 7 has no rate and gives 0. The menu command below relies on that: for such an item it
    // returns 0 and leaves the set_rate hook uncalled, so set keeps its 0.
    EXPECT_EQ(AudioSampleRateOfItem(7), 0);
    EXPECT_EQ(AudioSampleRateOfItem(12), 192000);
    int32_t set = 0;
    AudioWindowCommands().engine_rate = [] { return 44100; };
    AudioWindowCommands().set_rate = [&](int32_t r) { set = r; };
    EXPECT_EQ(AudioSampleRateMenu(7), 0);
    EXPECT_EQ(set, 0);
    EXPECT_EQ(AudioSampleRateMenu(5), 1);
    EXPECT_EQ(set, 88200);
    // A question about the check mark goes by what the engine reports. The engine_rate hook goes
    // on answering 44100 after item 5 has asked for 88200, so item 1 is still the checked one.
    EXPECT_EQ(AudioSampleRateMenu(1 | kAskChecked), 1);

    Sox("A.wav", 16, 1);
    Sox("B.wav", 16, 1);
    const int32_t a = Mono("A.wav");
    Mono("B.wav");
    AudioRegionDuplicate(a, 0, false);
    // Marks the second region of A as used and leaves the first at its count. A file counts as
    // used through any of its regions, so the totals come to 1 of 2 files and 1 of 3 regions.
    mizar::platform::put_le16(RegionAt(AudioFileById(a), 1) + arg::kUseCount, 1);
    mizar::app::AlertTestAnswers({1});
    AudioPoolInfoCommand();
    EXPECT_TRUE(Alerted("2 audio files (1 used)."));
    EXPECT_TRUE(Alerted("3 regions (1 used)."));
    EXPECT_TRUE(Alerted("0 fade files"));
}

} // namespace
} // namespace pooltest

namespace pooltest {
namespace {

TEST_F(AudioWindowCommandsTest, PlayRegionPreListensTheSelectionAndStopsAgain) {
    Sox("Keys.wav", 16, 1, "0.2");
    const int32_t id = Mono("Keys.wav");
    ASSERT_GE(id, 0);
    struct Call {
        int32_t id, start, end;
        bool loop;
    };
    std::vector<Call> calls;
    bool sounding = false;
    int stops = 0;
    // Records the arguments instead of making sound. The assignment in the return both marks
    // playback as running and reports success to the command.
    AudioWindowCommands().prelisten = [&](int32_t f, int32_t s, int32_t e, bool loop) {
        calls.push_back({f, s, e, loop});
        return sounding = true;
    };
    AudioWindowCommands().prelisten_stop = [&] {
        ++stops;
        sounding = false;
    };
    // This answer is what turns the same command from start into stop: while it is true, the next
    // call ends the playback instead of starting another.
    AudioWindowCommands().prelistening = [&] { return sounding; };
    // Play and cycle are bits of one byte in the song. The value found here is kept, so the test
    // can set cycle without disturbing the other bits and put the byte back at the end.
    const uint8_t before = AudioWindowSongByte(awin::kPrelisten);
    EXPECT_EQ(AudioWindowPlayRegion(), 0) << "nothing selected";
    EXPECT_TRUE(calls.empty());

    // A file alone plays whole; the play switch shows it until it stops.
    Select(id);
    EXPECT_EQ(AudioWindowPlayRegion(), 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].start, 0);
    // The 0.2 seconds written above make 9600 frames, that is 48000 per second. The end is the
    // frame after the last one, so a whole file runs from 0 to its length.
    EXPECT_EQ(calls[0].end, 9600);
    EXPECT_NE(AudioWindowSongByte(awin::kPrelisten) & awin::kPlay, 0);
    // Stopping returns 0, just like the call with nothing selected: 1 is kept for a playback that
    // was started. The stop count tells the two cases apart.
    EXPECT_EQ(AudioWindowPlayRegion(), 0);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(AudioWindowSongByte(awin::kPrelisten) & awin::kPlay, 0);

    // A selected region plays its range, looping with the cycle switch.
    AudioRegionSetSpan(id, 0, {1200, 3000, 0});
    AudioFileById(id)[afe::kFlags] |= afe::kFlagUnfolded;
    // The file itself is still selected from before, yet the selected region decides the range:
    // start 1200 plus length 3000 gives the end 4200.
    RegionAt(AudioFileById(id), 0)[arg::kState] = 1;
    AudioWindowSetSongByte(awin::kPrelisten, uint8_t(before | awin::kCycle));
    EXPECT_EQ(AudioWindowPlayRegion(), 1);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].start, 1200);
    EXPECT_EQ(calls[1].end, 4200);
    EXPECT_TRUE(calls[1].loop);
    // Ended by itself, the switch pops up.
    sounding = false;
    // Here the sound ended without the command, so the window has to be told. The call clears the
    // play bit, which would otherwise go on showing a playback that is over.
    AudioWindowPrelistenEnded();
    EXPECT_EQ(AudioWindowSongByte(awin::kPrelisten) & awin::kPlay, 0);
    AudioWindowSetSongByte(awin::kPrelisten, before);
}

} // namespace
} // namespace pooltest

namespace pooltest {
namespace {

TEST_F(AudioWindowCommandsTest, SelectAllUsedAndUnused) {
    Sox("A.wav", 16, 1);
    Sox("B.wav", 16, 1);
    const int32_t a = Mono("A.wav"), b = Mono("B.wav");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // A: region 0 used, region 1 not; B: its one region unused.
    AudioRegionDuplicate(a, 0, false);
    mizar::platform::put_le16(RegionAt(AudioFileById(a), 0) + arg::kUseCount, 1);
    // Lists the file's selection first and then the state of each region, so {1, 1, 0} is a
    // selected file with region 0 selected and region 1 not. The bytes are read as signed, since
    // selection values can be negative.
    auto states = [](int32_t id) {
        std::vector<int> out;
        uint8_t* e = AudioFileById(id);
        out.push_back(int8_t(e[afe::kSelection]));
        for (int32_t i = 0; i < AudioEntryRegionCount(e); ++i)
            out.push_back(int8_t(RegionAt(e, i)[arg::kState]));
        return out;
    };
    // Mode 0 selects everything, 1 what is used and 2 what is unused. The result tells whether any
    // state changed, not whether something is selected, so the same call repeated gives false.
    EXPECT_TRUE(AudioSelectFiles(0));
    EXPECT_EQ(states(a), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(states(b), (std::vector<int>{1, 1}));
    EXPECT_FALSE(AudioSelectFiles(0)) << "nothing changed";
    EXPECT_TRUE(AudioSelectFiles(1));
    EXPECT_EQ(states(a), (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(states(b), (std::vector<int>{0, 0})) << "no used region: the file goes out";
    EXPECT_TRUE(AudioSelectFiles(2));
    EXPECT_EQ(states(a), (std::vector<int>{0, 0, 1})) << "a used region keeps the file out";
    EXPECT_EQ(states(b), (std::vector<int>{1, 1}));
}

} // namespace
} // namespace pooltest

#include "audio/files/audio_window_model.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/sequence.h"

namespace pooltest {
namespace {

TEST_F(AudioWindowCommandsTest, RegionSortKeepsEveryEventOnItsRegion) {
    Sox("Take.wav", 16, 1, "0.5");
    const int32_t id = Mono("Take.wav");
    ASSERT_GE(id, 0);
    // By start, by name or from the longest to the shortest, these values give one and the same
    // order: the regions starting at 1000, 2000 and 3000. That is why the loop below expects 1000
    // first in each mode.
    const int32_t starts[3] = {3000, 1000, 2000}, lengths[3] = {500, 900, 700};
    const char* names[3] = {"Cc", "Aa", "Bb"};
    for (int i = 0; i < 3; ++i) {
        // Region 0 comes with the file. Each further one is a copy of it, added at the end and so
        // found at index i, and gets its own span and name afterwards.
        if (i > 0) AudioRegionDuplicate(id, 0, false);
        AudioRegionSetSpan(id, i, {starts[i], lengths[i], 0});
        uint8_t* r = RegionAt(AudioFileById(id), i);
        // The two letters are copied without a terminator, so the cleared bytes behind them end
        // the name and no tail of the former one is left.
        std::memset(r + arg::kName, 0, 31);
        std::memcpy(r + arg::kName, names[i], 2);
    }
    const int32_t root = int32_t(mizar::song::HeaderU32(song, mizar::song::hdr::kRootFolder));
    const int32_t at = int32_t(mizar::song::HeaderU32(song, mizar::song::hdr::kSongStart));
    for (int i = 0; i < 3; ++i) {
        const mizar::song::Addr e = mizar::song::CreateLaunch(root, at + i * 960 * 256, -96, 1, false);
        ASSERT_NE(e, 0u);
        // Offset 12 of the event holds the file's id and offset 22 the index of the region within
        // that file. Event i plays region i to begin with.
        mizar::platform::put_le16(song->ptr(e) + 12, uint16_t(id));
        mizar::platform::put_le16(song->ptr(e) + 22, uint16_t(i));
    }
    // Each event, in list order, by the start of the region it plays.
    auto played = [&] {
        std::vector<int64_t> out;
        const mizar::song::Addr list = mizar::song::EventsOfObject(mizar::song::kTableSequences, root);
        // The list can hold events of other kinds, so the status is checked before offset 22 is
        // read as a region index. The walk stops at a null address or at the end of the list.
        for (mizar::song::Addr e = mizar::song::FirstEventAt(list); e && !mizar::song::EventListEndsAt(e);
             e = mizar::song::NextEvent(e))
            if (mizar::song::UnitStatus(e) == mizar::song::ev::kStatusRegionLaunch)
                out.push_back(AudioRegionSpan(id, int16_t(mizar::platform::le16(song->ptr(e) + 22))).start);
        return out;
    };
    // Starts are compared, not indices, because the indices have to change. The first event plays
    // index 0, the region at 3000; sorting moves that region to index 2, so the event must then
    // hold 2 for the list to read 3000, 1000, 2000 as before.
    const std::vector<int64_t> before = played();
    EXPECT_EQ(before, (std::vector<int64_t>{3000, 1000, 2000}));
    EXPECT_EQ(AudioRegionSortCommand(kAskEnabled), 0) << "no file selected";
    Select(id);
    bool prepared = false;
    for (auto [mode, first] : {std::pair{0, 1000}, std::pair{1, 1000}, std::pair{2, 1000}}) {
        // The callback is run ahead of the sort and returns true to let it go on.
        EXPECT_EQ(AudioRegionSortCommand(mode, [&] { return prepared = true; }), 1);
        EXPECT_EQ(AudioRegionSpan(id, 0).start, first) << "mode " << mode;
        EXPECT_EQ(played(), before) << "mode " << mode;
    }
    EXPECT_TRUE(prepared);
    EXPECT_EQ(AudioRegionSpan(id, 1).length, 700) << "by name: Aa, Bb, Cc";
    EXPECT_EQ(AudioRegionSpan(id, 2).start, 3000);
}

// A file changed on disk behind the song's back: Update File Information reads it again, its
// length and format as they now are, and closes what it had open.
TEST_F(AudioWindowCommandsTest, UpdateFileInformationReadsChangedFilesAgain) {
    Sox("Take.wav", 16, 1, "0.1");
    const int32_t id = Mono("Take.wav");
    ASSERT_GE(id, 0);
    EXPECT_EQ(le32(AudioFileById(id) + afe::kFrames), 4800u);
    // Opened on purpose before the file is replaced, so that the update finds an open file it has
    // to close.
    ASSERT_EQ(AudioFileOpen(AudioFileById(id)), 0);
    Sox("Take.wav", 24, 2, "0.25");
    EXPECT_EQ(AudioUpdateFileInfoCommand(), 1);
    const uint8_t* e = AudioFileById(id);
    // A quarter of a second at 48000 gives 12000. These are frames, so the second channel doesn't
    // double the number.
    EXPECT_EQ(le32(e + afe::kFrames), 12000u);
    EXPECT_EQ(mizar::platform::le16(e + afe::kBits), 24);
    EXPECT_EQ(mizar::platform::le16(e + afe::kChannels), 2);
    EXPECT_NE(e[afe::kOnline], 0);
    EXPECT_LE(int16_t(mizar::platform::le16(e + afe::kFileRef)), 0) << "the open file was closed";
}

// Refresh Overview(s) leaves each selected file with its new overview, built from the samples.
TEST_F(AudioWindowCommandsTest, RefreshedOverviewsStayWithTheirFiles) {
    Sox("Take.wav", 16, 1, "0.1");
    const int32_t id = Mono("Take.wav");
    ASSERT_GE(id, 0);
    Select(id);
    EXPECT_EQ(AudioRefreshOverviewsCommand(0), 1);
    const mizar::app::Handle h = OverviewOfEntry(AudioFileById(id));
    ASSERT_NE(h, nullptr) << "the entry keeps an overview";
    // The expected size is worked out from the 4800 frames of the file, so a handle that is merely
    // there but empty or of another length would fail.
    EXPECT_EQ(int32_t(mizar::app::HandleGetSize(h)), OverviewByteSize(4800));
    // This time the entry already owns an overview, so the second pass covers replacing one, where
    // the first built it for a newly added file.
    EXPECT_EQ(AudioRefreshOverviewsCommand(0), 1);
    EXPECT_NE(OverviewOfEntry(AudioFileById(id)), nullptr) << "and again";
}

} // namespace
} // namespace pooltest
