// Finding the pool's files after they moved: the folder a first missing file turned up in serves
// the rest of the batch, the song's folder serves files beside it, the drive search scores its
// matches; stereo files are split when the drivers need it; split pairs are added linked; a
// shorter replacement cuts the regions; the folder search ends on a link loop.
#include "audio/files/pool_locate.h"

#include <sndfile.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "app/platform/audio_files.h"
#include "app/platform/drive_list.h"
#include "app/platform/preferences_block.h"
#include "audio/engine/file_drivers.h"
#include "audio/engine/prefs_check.h"
#include "audio/files/overview.h"
#include "audio/files/pool_add.h"
#include "audio/files/pool_services.h"
#include "pool_fixture.h"
#include "testsupport/testsupport.h"

namespace pooltest {
namespace {

namespace fs = std::filesystem;
using mizar::app::FileSpec;
using mizar::platform::le16;
using mizar::platform::le32;

int Sox(const std::vector<std::string>& args) {
    std::vector<std::string> a{"sox"};
    a.insert(a.end(), args.begin(), args.end());
    return mizar::test::RunChild(a).status;
}

// A file of `seconds` of a sine made by sox: 16 bits at 44.1 kHz.
void MakeSine(const std::string& path, double seconds, int channels = 1, int frequency = 440) {
    // The type is given with -t because names such as "Song.wal" carry no extension sox could take
    // it from. Frames follow from the 44.1 kHz: 0.05 s make 2205.
    ASSERT_EQ(Sox({"-r", "44100", "-n", "-b", "16", "-c", std::to_string(channels), "-t", "wav", path,
                   "synth", std::to_string(seconds), "sine", std::to_string(frequency)}),
              0);
}

// Returns the samples interleaved. A file that does not open gives an empty vector and leaves
// `channels` as it was.
std::vector<short> ReadShorts(const std::string& path, int* channels = nullptr) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    // sf_readf_short counts in frames but writes one value per channel, so the buffer holds frames
    // times channels.
    std::vector<short> s(size_t(info.frames * info.channels));
    sf_readf_short(f, s.data(), info.frames);
    sf_close(f);
    if (channels) *channels = info.channels;
    return s;
}

class LocateTest : public PoolTest {
protected:
    void SetUp() override {
        PoolTest::SetUp();
        // The locate hooks, the file drivers and the overviews are global. They are reset before a
        // test and again in TearDown, so a hook that captured a test's local variables does not
        // outlive it.
        AudioLocateReset();
        mizar::audio::FileDriversReset();
        OverviewTableClear();
        // One drive: the test's folder, so a search never walks the machine.
        mizar::app::SetMountTableForTest("/dev/sdz1 " + dir.path() + " ext4 rw 0 0\n");
    }
    void TearDown() override {
        mizar::app::SetMountTableForTest("");
        mizar::audio::FileDriversReset();
        AudioLocateReset();
        OverviewTableClear();
        PoolTest::TearDown();
    }
    // An entry for a file as the song names it (folder and name), not yet located.
    int32_t Entry(const std::string& folder, const std::string& name) {
        // The record is built apart and then added to the pool. What comes back is the id, which
        // the tests keep instead of a pointer, since adding further entries may move the pool.
        std::vector<uint8_t> rec(afe::kInitSize, 0);
        AudioFileEntryInit(rec.data(), FileSpec{0, folder, name}, kTypeWave);
        return AudioFileEntryAdd(rec.data(), int32_t(rec.size()), true);
    }
    std::string Folder(const uint8_t* e) {
        FileSpec s;
        AudioFileGetSpec(s, const_cast<uint8_t*>(e));
        return s.folder;
    }
    // The name is joined on directly, since the temporary folder's path ends in a slash. The
    // result ends in one too, as the folder of a FileSpec does here.
    std::string Sub(const std::string& name) {
        const std::string p = dir.path() + name + "/";
        fs::create_directories(p);
        return p;
    }
    mizar::test::TempDir dir;
};

TEST_F(LocateTest, FilesMovedTogetherAreFoundInTheFolderTheFirstOneTurnedUpIn) {
    const std::string old_folder = Sub("old"), new_folder = Sub("new");
    std::vector<int32_t> ids;
    for (const char* n : {"Kick.wav", "Snare.wav", "Hat.wav"}) {
        MakeSine(old_folder + n, 0.05);
        ids.push_back(Entry(old_folder, n));
    }
    // The files move away together.
    for (const char* n : {"Kick.wav", "Snare.wav", "Hat.wav"})
        fs::rename(old_folder + n, new_folder + n);
    int chosen = 0;
    // Stands in for the file dialog: it keeps the name asked for and changes the folder only. The
    // counter shows how often the user would have had to choose.
    AudioLocate().choose_file = [&](FileSpec& spec) {
        ++chosen;
        spec = FileSpec{0, new_folder, spec.name};
        return kTypeWave;
    };
    mizar::app::AlertTestAnswers({3}); // Manually
    AudioSearchState state;
    // One state goes through the whole batch. The first file asks and is chosen by hand, and the
    // folder remembered in the state serves the other two.
    for (int32_t id : ids)
        EXPECT_EQ(AudioFileLocate(AudioFileById(id), &state, false), 1);
    EXPECT_EQ(mizar::app::AlertTestLog().size(), 1u) << "one question for the batch";
    EXPECT_EQ(chosen, 1);
    for (int32_t id : ids) {
        const uint8_t* e = AudioFileById(id);
        EXPECT_EQ(Folder(e), new_folder);
        EXPECT_EQ(e[afe::kOnline], 1);
        EXPECT_EQ(int16_t(le16(e + afe::kFileRef)), 0) << "closed again";
        EXPECT_NE(OverviewOfEntry(e), nullptr) << "its overview is built as it enters";
        EXPECT_EQ(le32(e + afe::kFrames), 2205u);
    }
}

TEST_F(LocateTest, AFileBesideTheSongIsFoundThroughTheSongsFolderEvenUnderAForeignPath) {
    const std::string songs = Sub("songs");
    MakeSine(songs + "Take.wav", 0.02);
    const int32_t id = Entry("D:\\Audio\\", "Take.wav");
    AudioSearchState state;
    // No answer is queued and no chooser is set, so the song's folder is the only help the search
    // has. The Windows path with its backslashes must not keep the plain file name from being
    // tried there.
    state.song_folder = songs;
    ASSERT_EQ(AudioFileLocate(AudioFileById(id), &state, false), 1);
    EXPECT_TRUE(mizar::app::AlertTestLog().empty());
    EXPECT_EQ(Folder(AudioFileById(id)), songs);
    EXPECT_EQ(state.found_elsewhere, 1);
}

// A song's batch says when it found a file somewhere else than the song named (the song is then
// worth saving); files where the song names them say nothing.
TEST_F(LocateTest, ASongsBatchTellsWhenItFoundAFileElsewhere) {
    const std::string songs = Sub("songs"), old_folder = Sub("old");
    MakeSine(old_folder + "Here.wav", 0.02);
    Entry(old_folder, "Here.wav");
    // Takes whatever an earlier batch may have left, as reading the flag also clears it.
    AudioPoolTakeFilesFoundElsewhere();
    EXPECT_EQ(AudioPoolLocateAll(songs + "Song.MZG"), 1);
    EXPECT_FALSE(AudioPoolTakeFilesFoundElsewhere());

    MakeSine(songs + "Moved.wav", 0.02);
    Entry(old_folder, "Moved.wav");
    // The batch goes over the whole pool again, so the count is 2: the file already found and the
    // one that moved. Only the second is elsewhere, and that is enough to set the flag.
    EXPECT_EQ(AudioPoolLocateAll(songs + "Song.MZG"), 2);
    EXPECT_TRUE(mizar::app::AlertTestLog().empty());
    EXPECT_TRUE(AudioPoolTakeFilesFoundElsewhere());
    EXPECT_FALSE(AudioPoolTakeFilesFoundElsewhere()) << "taken once";
}

TEST_F(LocateTest, AMissingFileOfASongLeavesTheEntryAsItWasAndNotOnline) {
    const int32_t id = Entry("/nowhere/at/all/", "Gone.wav");
    mizar::app::AlertTestAnswers({2}); // Skip All
    AudioSearchState state;
    EXPECT_LT(AudioFileLocate(AudioFileById(id), &state, false), 0);
    // -1 in the state is the remembered Skip All. The next file is refused on it before any alert,
    // which is why the log stays at one entry.
    EXPECT_EQ(state.answer, -1);
    EXPECT_EQ(Folder(AudioFileById(id)), "/nowhere/at/all/");
    EXPECT_EQ(AudioFileById(id)[afe::kOnline], 0);
    // Skip All: the rest of the batch fails without a question.
    const int32_t other = Entry("/nowhere/at/all/", "Gone2.wav");
    EXPECT_LT(AudioFileLocate(AudioFileById(other), &state, false), 0);
    EXPECT_EQ(mizar::app::AlertTestLog().size(), 1u);
    // Without a batch the open error is reported with the name.
    EXPECT_LT(AudioFileLocate(AudioFileById(other), nullptr, false), 0);
    EXPECT_EQ(mizar::app::AlertTestLog().size(), 2u);
}

// A drive no family may use for audio refuses the file, naming it and the drive.
TEST_F(LocateTest, AFileOnADriveNotAllowedForAudioIsRefused) {
    const std::string f = Sub("refused");
    MakeSine(f + "Take.wav", 0.01);
    const int32_t id = Entry(f, "Take.wav");
    // The mask has one bit for each family that may use the drive. 0 leaves none, although the
    // file itself exists and could be read.
    mizar::audio::FileDrivers().drive_family_mask = [](const std::string&) { return int32_t(0); };
    AudioSearchState state;
    EXPECT_EQ(AudioFileLocate(AudioFileById(id), &state, false), -1);
    ASSERT_EQ(mizar::app::AlertTestLog().size(), 1u);
    const auto& lines = mizar::app::AlertTestLog()[0].lines;
    EXPECT_EQ(lines.at(0), "\"Take.wav\"");
    EXPECT_EQ(lines.at(2), "\"" + mizar::app::DriveNameOf(f) + "\"");
    EXPECT_EQ(lines.at(4), "Drive/partition not allowed!");
    EXPECT_EQ(AudioFileById(id)[afe::kOnline], 0);
    // The refusal comes without changing the entry: it still names its folder and stays offline.
    EXPECT_EQ(Folder(AudioFileById(id)), f);
}

TEST_F(LocateTest, SearchOnceSearchesLaterFilesWithoutAskingUntilASearchFindsNothing) {
    const std::string a = Sub("deep/a"), b = Sub("deep/er/b");
    MakeSine(a + "One.wav", 0.02);
    MakeSine(b + "Two.wav", 0.02);
    // The recorded folders do not exist, and the two files lie in different ones. Finding
    // "One.wav" in deep/a therefore does not help with "Two.wav", which needs a search of its own.
    const int32_t one = Entry("/moved/away/", "One.wav"), two = Entry("/moved/elsewhere/", "Two.wav");
    const int32_t three = Entry("/moved/away/", "Three.wav"), four = Entry("/moved/away/", "Four.wav");
    // A single answer is queued for two files. The second search has to come from the answer kept
    // in the state.
    mizar::app::AlertTestAnswers({1}); // Search
    AudioSearchState state;
    EXPECT_EQ(AudioFileLocate(AudioFileById(one), &state, false), 1);
    EXPECT_EQ(Folder(AudioFileById(one)), a);
    EXPECT_EQ(AudioFileLocate(AudioFileById(two), &state, false), 1) << "searched without a question";
    EXPECT_EQ(Folder(AudioFileById(two)), b);
    EXPECT_EQ(mizar::app::AlertTestLog().size(), 1u);
    // A search that finds nothing shows "Continue" and asks again for the next file.
    EXPECT_LT(AudioFileLocate(AudioFileById(three), &state, false), 0);
    // The fruitless search sets the answer back to 0, so "Four.wav" brings up the full question
    // again instead of another silent search.
    EXPECT_EQ(state.answer, 0);
    ASSERT_EQ(mizar::app::AlertTestLog().size(), 2u);
    EXPECT_EQ(mizar::app::AlertTestLog()[1].buttons, (std::vector<std::string>{"Continue"}));
    mizar::app::AlertTestAnswers({2}); // Skip
    EXPECT_LT(AudioFileLocate(AudioFileById(four), &state, false), 0);
    ASSERT_EQ(mizar::app::AlertTestLog().size(), 3u);
    EXPECT_EQ(mizar::app::AlertTestLog()[2].buttons,
              (std::vector<std::string>{"Search", "Skip", "Manually"}));
}

TEST_F(LocateTest, SearchScoresSortTheBestFirstAndALongFolderLast) {
    const uint32_t wave = kTypeWave, recorded = 1000;
    struct Case {
        AudioSearchMatch m;
        int32_t score;
    };
    // The slash and 127 letters make a folder of 128 characters. Its match agrees in everything,
    // as the first one does, but the length alone turns the score into -1.
    const std::string long_folder = "/" + std::string(127, 'x');
    // Read across the rows, the right type adds 1 and the first flag 2, while a number below the
    // recorded 1000 adds 8 and one above adds 16. That makes 39, 9, 18 and -1, so the order after
    // sorting is /a/, /c/, /b/ and the long folder.
    const std::vector<Case> cases = {
        {{true, 1000, wave, true, {0, "/a/", "T.wav"}}, 1 + 2 + 4 + 32},
        {{false, 999, wave, false, {0, "/b/", "T.wav"}}, 1 + 8},
        {{true, 1001, 0, false, {0, "/c/", "T.wav"}}, 2 + 16},
        {{true, 1000, wave, true, {0, long_folder, "T.wav"}}, -1},
    };
    std::vector<AudioSearchMatch> matches;
    for (const Case& c : cases) {
        EXPECT_EQ(AudioSearchScore(c.m, wave, recorded), c.score) << c.m.spec.folder.substr(0, 8);
        // Inserting at the front turns the order round: the long folder starts first and /a/ last,
        // so a sort that did nothing would fail.
        matches.insert(matches.begin(), c.m);
    }
    AudioSearchSort(matches, wave, recorded);
    EXPECT_EQ(matches.front().spec.folder, "/a/");
    EXPECT_EQ(matches[1].spec.folder, "/c/");
    EXPECT_EQ(matches.back().spec.folder, long_folder);
}

TEST_F(LocateTest, ThreeMatchesOfferTheBestThreeWithCancel) {
    for (const char* f : {"x", "y", "z"})
        MakeSine(Sub(f) + "Same.wav", 0.01);
    const int32_t id = Entry("/moved/", "Same.wav");
    mizar::app::AlertTestAnswers({1, 4}); // Search, then Cancel
    AudioSearchState state;
    EXPECT_LT(AudioFileLocate(AudioFileById(id), &state, false), 0);
    ASSERT_GE(mizar::app::AlertTestLog().size(), 2u);
    // Entry 0 of the log is the question whether to search, entry 1 the list of matches. Cancel
    // comes after the three numbers and is therefore answer 4.
    const auto& offer = mizar::app::AlertTestLog()[1];
    EXPECT_EQ(offer.buttons, (std::vector<std::string>{"1", "2", "3", "Cancel"}));
    mizar::app::AlertTestAnswers({2}); // the second of them
    state = AudioSearchState{};
    // A state that starts with answer 1 behaves as if Search had been chosen already. The one
    // queued answer then goes to the list of matches and not to the first question.
    state.answer = 1;
    ASSERT_EQ(AudioFileLocate(AudioFileById(id), &state, false), 1);
    // The three files are alike, so their order is not fixed by the test. It asks only that the
    // entry left its old folder.
    EXPECT_NE(Folder(AudioFileById(id)), "/moved/");
}

TEST_F(LocateTest, StereoFilesLoadAsTheyAreUnlessADriverNeedsThemSplit) {
    const std::string f = Sub("st");
    MakeSine(f + "Wide.wav", 0.05, 2);
    const int32_t id = Entry(f, "Wide.wav");
    EXPECT_EQ(AudioFileLocate(AudioFileById(id), nullptr, true), 1) << "every family plays interleaved files";
    EXPECT_TRUE(mizar::app::AlertTestLog().empty());
    // The split preference asks even then; Load keeps the stereo file.
    uint8_t& audio_options = mizar::app::Preferences().bytes[mizar::audio::prefs::kAudio8820];
    audio_options |= 0x10;
    mizar::app::AlertTestAnswers({2}); // Load
    EXPECT_EQ(AudioFileLocate(AudioFileById(id), nullptr, true), 1);
    audio_options &= uint8_t(~0x10);
    ASSERT_EQ(mizar::app::AlertTestLog().size(), 1u);
    EXPECT_EQ(mizar::app::AlertTestLog()[0].lines.at(1), "is a stereo audio file.");
    EXPECT_FALSE(fs::exists(f + "Wide.wal"));
    mizar::app::AlertTestReset();
    mizar::app::AlertTestAnswers({});
    // A family without interleaved stereo: the user is asked, Convert splits the file.
    mizar::audio::FileDrivers().interleaved_mask = [](int32_t* others) {
        *others = 2;
        return 1;
    };
    mizar::app::AlertTestAnswers({3}); // Convert
    // 0 means the stereo file was replaced by its two halves, whose specs are then in split_left
    // and split_right. 1 would mean that the entry's own file is used.
    EXPECT_EQ(AudioFileLocate(AudioFileById(id), nullptr, true), 0);
    ASSERT_EQ(mizar::app::AlertTestLog().size(), 1u);
    EXPECT_EQ(mizar::app::AlertTestLog()[0].buttons, (std::vector<std::string>{"Abort", "Load", "Convert"}));
    EXPECT_EQ(AudioLocate().split_left.name, "Wide.wal");
    EXPECT_EQ(AudioLocate().split_right.name, "Wide.war");
    int channels = 0;
    const std::vector<short> original = ReadShorts(f + "Wide.wav", &channels);
    ASSERT_EQ(channels, 2);
    const std::vector<short> left = ReadShorts(f + "Wide.wal"), right = ReadShorts(f + "Wide.war");
    // The sizes are asserted first because the loop indexes the stereo samples by 2 * i and 2 * i
    // + 1.
    ASSERT_EQ(left.size() * 2, original.size());
    ASSERT_EQ(right.size(), left.size());
    for (size_t i = 0; i < left.size(); ++i) {
        ASSERT_EQ(left[i], original[2 * i]);
        ASSERT_EQ(right[i], original[2 * i + 1]);
    }
    // The halves exist now: no question, result 0 again.
    EXPECT_EQ(AudioFileLocate(AudioFileById(id), nullptr, true), 0);
    EXPECT_EQ(mizar::app::AlertTestLog().size(), 1u);
    // A file of exactly 256 frames is never offered for splitting.
    ASSERT_EQ(
        Sox({"-r", "44100", "-n", "-b", "16", "-c", "2", f + "Short.wav", "synth", "256s", "sine", "300"}),
        0);
    const int32_t s = Entry(f, "Short.wav");
    EXPECT_EQ(AudioFileLocate(AudioFileById(s), nullptr, true), 1);
    ASSERT_EQ(mizar::app::AlertTestLog().size(), 1u) << mizar::app::AlertTestLog().back().lines.at(0);
}

// A batch asks once with the "All" buttons; its answer serves every later stereo file.
TEST_F(LocateTest, ABatchsStereoAnswerServesTheRestOfTheBatch) {
    mizar::audio::FileDrivers().interleaved_mask = [](int32_t* others) {
        *others = 2;
        return 1;
    };
    struct Case {
        const char* folder;
        int button;
        int32_t result; // of each file
    };
    // The buttons differ from the single question, so the numbers do too: 2 is "Load (All)" and 4
    // is "Convert All", where a single file has Convert at 3.
    for (const Case c : {Case{"load", 2, 1}, Case{"convert", 4, 0}}) {
        SCOPED_TRACE(c.folder);
        const std::string f = Sub(c.folder);
        mizar::app::AlertTestReset();
        mizar::app::AlertTestAnswers({c.button});
        AudioLocateReset();
        // Set after the reset, which would take it away. The value asks for the batch form of the
        // question, and the user's answer then has to hold for the two files that follow.
        AudioLocate().stereo_answer = kStereoBatch;
        for (const char* name : {"One.wav", "Two.wav", "Three.wav"}) {
            MakeSine(f + name, 0.02, 2);
            EXPECT_EQ(AudioFileLocate(AudioFileById(Entry(f, name)), nullptr, true), c.result) << name;
        }
        ASSERT_EQ(mizar::app::AlertTestLog().size(), 1u) << "one question for the batch";
        EXPECT_EQ(mizar::app::AlertTestLog()[0].buttons,
                  (std::vector<std::string>{"Abort", "Load (All)", "Convert", "Convert All"}));
        // The third file is the one to look at: it can have been split only by the remembered
        // answer.
        EXPECT_EQ(fs::exists(f + "Three.wal"), c.result == 0);
    }
}

TEST_F(LocateTest, AddingALeftHalfFindsItsRightHalfAndLinksThePair) {
    const std::string f = Sub("pair");
    MakeSine(f + "Song.wal", 0.05);
    MakeSine(f + "Song.war", 0.05, 1, 880);
    const FileSpec left{0, f, "Song.wal"};
    // A null entry adds a new one; a later test passes an existing entry to replace its file. Only
    // the left half is named in the call, so the right one must come in through its name.
    const int32_t id = AudioFileAddFromSpec(nullptr, 0, &left, kTypeWave, true);
    ASSERT_GE(id, 0);
    const int32_t rid = AudioFileFindSame(FileSpec{0, f, "Song.war"});
    ASSERT_GE(rid, 0);
    const uint8_t* l = AudioFileById(id);
    const uint8_t* r = AudioFileById(rid);
    // Each half names the other by id plus 4, and both directions must be set for the link to
    // hold.
    EXPECT_EQ(le32(l + afe::kPartner), uint32_t(rid + 4));
    EXPECT_EQ(le32(r + afe::kPartner), uint32_t(id + 4));
    EXPECT_EQ(l[afe::kSide], 0);
    EXPECT_EQ(r[afe::kSide], 1);
    // The creation numbers give the order in which the entries came in. The left half needs the
    // lower one, so that the pair sorts left before right.
    EXPECT_LT(le16(l + afe::kCreation), le16(r + afe::kCreation)) << "left first";
    EXPECT_EQ(AudioRegionName(RegionAt(const_cast<uint8_t*>(l), 0)), "Song");
    EXPECT_EQ(AudioRegionName(RegionAt(const_cast<uint8_t*>(r), 0)), "Song");
    EXPECT_NE(OverviewOfEntry(l), nullptr);
    EXPECT_NE(OverviewOfEntry(r), nullptr);
    // A right half of another length stays single.
    MakeSine(f + "Other.wal", 0.05);
    // 0.07 s are 3087 frames against 2205, too different for one recording. The left half goes in
    // alone, with a partner field of 0.
    MakeSine(f + "Other.war", 0.07);
    const FileSpec other{0, f, "Other.wal"};
    const int32_t oid = AudioFileAddFromSpec(nullptr, 0, &other, kTypeWave, true);
    ASSERT_GE(oid, 0);
    EXPECT_EQ(AudioFileFindSame(FileSpec{0, f, "Other.war"}), -1);
    EXPECT_EQ(le32(AudioFileById(oid) + afe::kPartner), 0u);
}

TEST(SplitPartnerName, SwapsTheSideMarkAtTheEndOrBeforeTheTypesExtension) {
    struct Case {
        const char* name;
        const char* partner;
        int side;
    };
    // The mark is .L or .R, (L) or (R), or the last letter of the extension, and the partner keeps
    // the case of the given name. "Lead.wav.L.x" has no partner because .x is no audio extension,
    // and ".L.wav" because nothing stands before the mark.
    for (const Case& c : std::vector<Case>{{"Bass.L.wav", "Bass.R.wav", 0},
                                           {"bass.r.wav", "bass.l.wav", 1},
                                           {"Song.wal", "Song.war", 0},
                                           {"Song.AIR", "Song.AIL", 1},
                                           {"Take(R)", "Take(L)", 1},
                                           {"Keys(L).aif", "Keys(R).aif", 0},
                                           {"Vox.L", "Vox.R", 0},
                                           {"Mix.wav", "", -1},
                                           {"Lead.wav.L.x", "", -1},
                                           {".L.wav", "", -1}}) {
        int side = -1;
        EXPECT_EQ(SplitPartnerName(c.name, &side), c.partner) << c.name;
        EXPECT_EQ(side, c.side) << c.name;
    }
}

// Importing one half of a split pair (the arrange's import and drop) brings the other along,
// linked, whichever half is given and whatever the name form; a partner that is missing, of
// another length, not mono or in the pool already leaves the file single.
TEST_F(LocateTest, ImportingOneHalfOfASplitPairAddsBothLinked) {
    const std::string f = Sub("import");
    struct Case {
        const char* given;
        const char* other;
        bool linked;
        int other_channels;
        double other_seconds;
    };
    // The first four rows run through the name forms, with the right half given once. The last
    // three each break one condition: another length, two channels, and no second file at all.
    const std::vector<Case> cases = {
        {"Gtr.L.wav", "Gtr.R.wav", true, 1, 0.05},    {"bass.r.wav", "bass.l.wav", true, 1, 0.05},
        {"Pad.wal", "Pad.war", true, 1, 0.05},        {"Keys(L).wav", "Keys(R).wav", true, 1, 0.05},
        {"Solo.L.wav", "Solo.R.wav", false, 1, 0.07}, {"Duo.L.wav", "Duo.R.wav", false, 2, 0.05},
        {"Lone.L.wav", nullptr, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        MakeSine(f + c.given, 0.05);
        if (c.other) MakeSine(f + c.other, c.other_seconds, c.other_channels, 880);
        const int32_t id = AudioPoolAddFile(FileSpec{0, f, c.given}, kTypeWave, -1, true);
        ASSERT_GE(id, 0);
        EXPECT_EQ(AudioFileFindSame(FileSpec{0, f, c.given}), id);
        const int32_t other = c.other ? AudioFileFindSame(FileSpec{0, f, c.other}) : -1;
        const uint8_t* e = AudioFileById(id);
        if (!c.linked) {
            EXPECT_EQ(other, -1) << "the other file stays out of the pool";
            EXPECT_EQ(le32(e + afe::kPartner), 0u);
            continue;
        }
        ASSERT_GE(other, 0);
        int side = -1;
        EXPECT_EQ(SplitPartnerName(c.given, &side), c.other);
        // The file given may be either half, so left and right are worked out from its name before
        // the links are checked. For "bass.r.wav" the given file is the right one.
        const bool given_left = side == 0;
        const uint8_t* l = AudioFileById(given_left ? id : other);
        const uint8_t* r = AudioFileById(given_left ? other : id);
        EXPECT_EQ(le32(l + afe::kPartner), uint32_t((given_left ? other : id) + 4));
        EXPECT_EQ(le32(r + afe::kPartner), uint32_t((given_left ? id : other) + 4));
        EXPECT_EQ(l[afe::kSide], 0);
        EXPECT_EQ(r[afe::kSide], 1);
        EXPECT_LT(le16(l + afe::kCreation), le16(r + afe::kCreation)) << "left first";
        EXPECT_EQ(AudioRegionName(RegionAt(const_cast<uint8_t*>(l), 0)),
                  AudioRegionName(RegionAt(const_cast<uint8_t*>(r), 0)))
            << "one name for the pair";
        EXPECT_EQ(r[afe::kOnline], 1);
        EXPECT_NE(OverviewOfEntry(r), nullptr);
        EXPECT_NE(AudioFilePartner(const_cast<uint8_t*>(l)), nullptr);
        // Importing the other half now answers it, still linked, without a third entry.
        EXPECT_EQ(AudioPoolAddFile(FileSpec{0, f, c.other}, kTypeWave, -1, false), other);
    }
    // A half whose partner entered the pool before it, on its own, is not linked to it.
    MakeSine(f + "Late.L.wav", 0.05);
    // "Late.R.wav" does not exist yet, so the left half enters alone. When the right one is
    // imported its partner is in the pool already, perhaps with regions in use, and both stay
    // single.
    const int32_t left = AudioPoolAddFile(FileSpec{0, f, "Late.L.wav"}, kTypeWave, -1, false);
    MakeSine(f + "Late.R.wav", 0.05);
    const int32_t right = AudioPoolAddFile(FileSpec{0, f, "Late.R.wav"}, kTypeWave, -1, false);
    ASSERT_GE(left, 0);
    ASSERT_GE(right, 0);
    EXPECT_EQ(le32(AudioFileById(left) + afe::kPartner), 0u);
    EXPECT_EQ(le32(AudioFileById(right) + afe::kPartner), 0u);
}

TEST_F(LocateTest, AShorterReplacementAsksAndCutsTheRegionsPastItsEnd) {
    const std::string f = Sub("rep");
    MakeSine(f + "Long.wav", 0.1);   // 4410 frames
    MakeSine(f + "Short.wav", 0.05); // 2205 frames
    const FileSpec long_spec{0, f, "Long.wav"};
    const int32_t id = AudioFileAddFromSpec(nullptr, 0, &long_spec, kTypeWave, true);
    ASSERT_GE(id, 0);
    ASSERT_GE(AudioRegionDuplicate(id, 0, false), 0);
    // Fetched after the duplication, which may have moved the entry. The same is done after the
    // replacement further down.
    uint8_t* e = AudioFileById(id);
    // The region runs from 3000 to 4000, inside the 4410 frames of the long file but wholly past
    // the 2205 of the short one.
    mizar::platform::put_le32(RegionAt(e, 1) + arg::kStart, 3000);
    mizar::platform::put_le32(RegionAt(e, 1) + arg::kLength, 1000);
    const FileSpec short_spec{0, f, "Short.wav"};
    mizar::app::AlertTestAnswers({1}); // Cancel
    // Cancel returns 0 just as Use does, so the result cannot tell them apart. The entry's name
    // shows whether the file was replaced.
    EXPECT_EQ(AudioFileAddFromSpec(AudioFileById(id), 0, &short_spec, kTypeWave, true), 0);
    EXPECT_EQ(AudioEntryName(AudioFileById(id)), "Long.wav") << "cancelled: nothing changed";
    mizar::app::AlertTestAnswers({2}); // Use
    EXPECT_EQ(AudioFileAddFromSpec(AudioFileById(id), 0, &short_spec, kTypeWave, true), 0);
    e = AudioFileById(id);
    EXPECT_EQ(AudioEntryName(e), "Short.wav");
    EXPECT_EQ(le32(e + afe::kFrames), 2205u);
    EXPECT_EQ(le32(RegionAt(e, 0) + arg::kLength), 2205u);
    // Region 0 starts inside the new file and is merely shortened. Region 1 has nothing left of
    // it, so it becomes the whole file, 0 to 2205, instead of an empty region.
    EXPECT_EQ(le32(RegionAt(e, 1) + arg::kStart), 0u);
    EXPECT_EQ(le32(RegionAt(e, 1) + arg::kLength), 2205u);
    const auto& log = mizar::app::AlertTestLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].lines.at(1), "has smaller size!");
    EXPECT_EQ(log[2].lines.at(0), "2 invalid region(s)");
}

TEST_F(LocateTest, FolderSearchByExtensionStopsAtItsMaximumAndEndsOnALinkLoop) {
    const std::string root = Sub("plugs");
    for (const char* n : {"a.dll", "B.DLL", "c.Dll", "d.dll", "e.txt"}) {
        // Each file lies in a folder named after its first letter, so the search has to go down a
        // level to find any of them.
        const std::string sub = Sub(std::string("plugs/") + n[0]);
        std::ofstream(sub + n) << "x";
    }
    // The link inside the folder points back at the folder itself. A search that followed it would
    // go round without end or count files twice.
    ASSERT_EQ(::symlink(root.c_str(), (root + "loop").c_str()), 0);
    std::vector<FileSpec> found;
    int32_t count = 0;
    // Four files match, so the result of 3 comes from the maximum and not from running out of
    // files.
    EXPECT_EQ(FolderFindByExtension(FileSpec{0, root, ""}, "*.DLL", 3, &count, &found), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(found.size(), 3u);
    found.clear();
    // Count and list belong to the caller and are emptied before the second search, whose maximum
    // of 100 is out of reach.
    count = 0;
    FolderFindByExtension(FileSpec{0, root, ""}, "*.DLL", 100, &count, &found);
    EXPECT_EQ(count, 4) << "each file once, whatever its case; the link is not followed";
}

// By spec: the exact name first (two names alike but for case are two files), then without case;
// hidden entries are not found.
TEST_F(LocateTest, AnIdIsFoundByItsSpecExactlyFirstThenWithoutCase) {
    const int32_t upper = Entry("/a/Audio/", "Take.wav"), lower = Entry("/a/Audio/", "take.wav");
    struct Case {
        const char* folder;
        const char* name;
        int32_t id;
    };
    // "TAKE.WAV" fits both entries when case is ignored, and the one added first is answered. The
    // exact rows show that this looser match is not used while an exact one exists.
    for (const Case& c : {Case{"/a/Audio/", "take.wav", lower}, Case{"/a/Audio/", "Take.wav", upper},
                          Case{"/A/audio/", "TAKE.WAV", upper}, Case{"/a/Audio/", "Take.aif", -1}}) {
        SCOPED_TRACE(std::string(c.folder) + c.name);
        EXPECT_EQ(AudioFileIdOfSpec(FileSpec{0, c.folder, c.name}), c.id);
    }
    // 0xFF in the selection byte hides the entry. With the exact match out of the way, "Take.wav"
    // falls through to the search without case and finds "take.wav".
    AudioFileById(upper)[afe::kSelection] = uint8_t(-1);
    EXPECT_EQ(AudioFileIdOfSpec(FileSpec{0, "/a/Audio/", "Take.wav"}), lower)
        << "the hidden one is passed over";
}

TEST_F(LocateTest, AHandleIsNeverWrittenPastItsSize) {
    mizar::app::Handle h = mizar::app::HandleAllocClear(100);
    ASSERT_NE(h, nullptr);
    std::vector<uint8_t> e(afe::kInitSize, 0);
    // The entry asks for 5000 bytes, but the handle has 100. The smaller number is written, and
    // for 40 below it is the entry's number that counts.
    mizar::platform::put_le32(e.data() + afe::kFrames, 5000);
    const FileSpec out{0, dir.path(), "handle.bin"};
    EXPECT_EQ(HandleWriteToFile(h, out, e.data()), 0);
    EXPECT_EQ(fs::file_size(dir.path() + "handle.bin"), 100u);
    mizar::platform::put_le32(e.data() + afe::kFrames, 40);
    EXPECT_EQ(HandleWriteToFile(h, out, e.data()), 0);
    EXPECT_EQ(fs::file_size(dir.path() + "handle.bin"), 40u);
    // A write that fails (as on a full disk) leaves the file that was there, and nothing beside it.
    auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit is lowered, so the process may raise it again afterwards. 50 lies below
    // the 100 bytes of the handle, which are due in full as no entry is passed.
    small.rlim_cur = 50;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int32_t failed = HandleWriteToFile(h, out, nullptr);
    // Limit and signal handler are put back before anything is checked, since the limit holds for
    // the whole process and would hit any other file written by it.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_NE(failed, 0);
    // The 40 bytes of the last good write are still there, neither cut short nor overwritten in
    // part. The count of one file below shows that no half-written copy stays in the folder.
    EXPECT_EQ(fs::file_size(dir.path() + "handle.bin"), 40u);
    int files = 0;
    for (const auto& f : fs::directory_iterator(dir.path()))
        files += f.is_regular_file();
    EXPECT_EQ(files, 1);
    mizar::app::HandleFree(h);
}

} // namespace
} // namespace pooltest
