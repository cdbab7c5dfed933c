// The OpenTL export against the test host: the main and track files item by item, tracks by
// channel side, copies into "Audio Files", interleaved files, and the questions and alerts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/platform/drive_list.h"
#include "audio/files/pool_entry.h"
#include "fake_host.h"
#include "interchange/interchange.h"
#include "platform/core/byteorder.h"
#include "testsupport/testsupport.h"

// Each test fills the fake host with entries, channels and segments, queues the button answers,
// runs the real export and compares the files it leaves in a temporary folder with expected text,
// mostly byte for byte. The fixture resets the host before each test, and its helpers build the
// expected text from the same paths and numbers the segments were given. Answers are listed in the
// order the export asks its questions, so a new question in between shifts the ones after it.
extern "C" int32_t OI_OMFInit(const char*);
extern "C" int32_t OI_DOOpenTLExport();

namespace mizar::interchange {
namespace {

namespace fs = std::filesystem;
using test::AddChannel;
using test::AddEntry;
using test::AddSegment;
using test::Fake;

constexpr int32_t kFamily = 1;
constexpr const char* kDone = "[1][OpenTL export completed successfully][OK]";

// Binary mode keeps the bytes as written, so whole files can be compared. A file that cannot be
// opened reads as an empty string.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class OpenTlExport : public ::testing::Test {
protected:
    // The reset comes first, so that the rate and the save path are set on a fresh host.
    void SetUp() override {
        ASSERT_EQ(OI_OMFInit("mizar-obsidian"), 1);
        test::FakeReset();
        Fake().rate = 44100;
        Fake().save_path = dir.file("Song.tl");
    }
    // A WAVE entry whose file exists in the test folder.
    int32_t Wave(const std::string& name, int32_t channels) {
        const int32_t id = AddEntry(name, channels, 16, 44100, 1000, dir.path());
        // The type goes into the entry's raw bytes as a little-endian 32-bit value, and the id
        // doubles as the index into the host's entries.
        platform::put_le32(Fake().entries[size_t(id)].bytes.data() + audio::files::afe::kType,
                           audio::files::kTypeWave);
        // The name is part of the content, so a copy can be told from another file's copy.
        std::ofstream(dir.file(name), std::ios::binary) << "RIFF" << name;
        return id;
    }
    // What a FILE block says of a path on this machine.
    static std::string FileBlock(const std::string& path) {
        // The volume is looked up at run time, so the expected text fits whatever drive holds the
        // temporary folder.
        const app::VolumeInfo v = app::VolumeOfPath(path);
        bool known = true;
        char serial[16];
        // Lower-case hex without leading zeros: a serial of 0x0012AB34 gives "12ab34". Eight
        // digits and the terminator fit in the 16 bytes.
        std::snprintf(serial, sizeof serial, "%x", unsigned(v.serial));
        return "FILE{VLTY(\"" + OpenTlVolumeType(v.type, &known) + "\")VLNM(\"" + serial + "\")DSNM(\"" +
               OpenTlDoubleBackslashes(v.path) + "\")}";
    }
    // Only the name, start, length, offset and file vary. The order of items and the form of the
    // numbers, such as 1.000, must match the export exactly, because whole files are compared.
    std::string Event(const std::string& name, int start, int length, int offset, const std::string& file) {
        return "EVNT{EDNM(\"" + name + "\")EDPT(" + std::to_string(start) + ")EDLN(" +
               std::to_string(length) +
               ")RULN(0)RUOF(0)RUSH(0)RDLN(0)RDOF(0)RDSH(0)INGN(1.000)FNGN(1.000)EVMU(0)DSOF(" +
               std::to_string(offset) + ")SNTY(\"WAV\")EVDS{" + FileBlock(file) + "}}";
    }
    // Here n counts from 1. With no events the list is still written, as EDLS{}.
    std::string Track(int n, const std::string& events) {
        return "TKNM(\"Track " + std::to_string(n) + "\")STTM(0)EDLS{" + events + "}#";
    }
    mizar::test::TempDir dir;
};

// The head for a 44100 Hz song saved as Song.tl. It ends inside the open track list, so each test
// appends its tracks and then "}#".
constexpr const char* kHead = "PJNM(\"Song.tl\")SMRT(1)FRRT(2)SASI(2)SNTY(\"WAV\")PUSQ(0)TKSQ(0)TKLS{";

TEST_F(OpenTlExport, NoSegmentsGiveAnEmptyTrackListAndNoTrackFiles) {
    // The single answer refuses the dedicated folder, so the main file stays at the chosen path.
    Fake().answers = {2};
    EXPECT_EQ(OI_DOOpenTLExport(), 1);
    EXPECT_EQ(Read(dir.file("Song.tl")), std::string(kHead) + "}#");
    EXPECT_FALSE(fs::exists(dir.file("Track Files")));
    EXPECT_EQ(Fake().alerts.back(), kDone);
    // A cancelled dialog writes nothing and says nothing.
    Fake().alerts.clear();
    Fake().save_path.clear();
    EXPECT_EQ(OI_DOOpenTLExport(), 0);
    EXPECT_TRUE(Fake().alerts.empty());
}

TEST_F(OpenTlExport, AStereoChannelsSidesBecomeTwoTracksWithTheirOwnFiles) {
    const int32_t left = Wave("Gtr L.wav", 1), right = Wave("Gtr R.wav", 1);
    // The link is set in both directions. Both segments below name the left entry, so the right
    // track can only reach Gtr R.wav through its partner.
    test::SetPartner(left, right, false);
    test::SetPartner(right, left, true);
    AddChannel(kFamily, 0, true);
    // The last argument is the channel side: 0 left, 1 right, and -1 for the mono channels in the
    // other tests.
    AddSegment(100, 50, left, 10, kFamily, 0, 0);
    AddSegment(100, 50, left, 10, kFamily, 0, 1);
    // No dedicated folder, no copies, and no more warnings of this machine's volume type (unless
    // it is a FAT one, which asks nothing).
    Fake().answers = {2, 2, 2};
    ASSERT_EQ(OI_DOOpenTLExport(), 1);
    const std::string tracks = dir.file("Track Files") + "/";
    // TKIN counts from 0 while the track names and file names count from 1, so TKIN(0) belongs to
    // "Audio L 1" and MyTrack1.
    EXPECT_EQ(Read(dir.file("Song.tl")),
              std::string(kHead) + "TRAK{TKNM(\"Audio L 1\")TKIN(0)TKDS{" + FileBlock(tracks + "MyTrack1") +
                  "}}TRAK{TKNM(\"Audio R 2\")TKIN(1)TKDS{" + FileBlock(tracks + "MyTrack2") + "}}}#");
    EXPECT_EQ(Read(tracks + "MyTrack1"), Track(1, Event("Gtr L.wav", 100, 50, 10, dir.file("Gtr L.wav"))));
    EXPECT_EQ(Read(tracks + "MyTrack2"), Track(2, Event("Gtr R.wav", 100, 50, 10, dir.file("Gtr R.wav"))))
        << "the right side refers to the partner";
    // A second export beside the first numbers its track files on and replaces the main file.
    Fake().answers = {2, 2, 2};
    ASSERT_EQ(OI_DOOpenTLExport(), 1);
    EXPECT_TRUE(fs::exists(tracks + "MyTrack1#1"));
    EXPECT_TRUE(fs::exists(tracks + "MyTrack2#1"));
    EXPECT_NE(Read(dir.file("Song.tl")).find("MyTrack1#1"), std::string::npos);
}

TEST_F(OpenTlExport, CopiesGoIntoAudioFilesAndInterleavedOnesAsTheirHalves) {
    const int32_t mono = Wave("Vox.wav", 1), stereo = Wave("Pad.wav", 2);
    AddChannel(kFamily, 0, false);
    AddChannel(kFamily, 1, true);
    AddSegment(0, 20, mono, 0, kFamily, 0, -1);
    AddSegment(40, 20, mono, 5, kFamily, 0, -1);
    AddSegment(0, 30, stereo, 0, kFamily, 1, 0);
    AddSegment(0, 30, stereo, 0, kFamily, 1, 1);
    Fake().answers = {1, 1, 2}; // a dedicated folder, copies, no more volume warnings
    ASSERT_EQ(OI_DOOpenTLExport(), 1);
    // The dedicated folder takes the main file's name without its extension: Song.tl goes to
    // Song/Song.tl.
    const std::string own = dir.file("Song") + "/", audio = own + "Audio Files/";
    EXPECT_TRUE(fs::exists(own + "Song.tl"));
    EXPECT_EQ(Read(audio + "Vox.wav"), Read(dir.file("Vox.wav")));
    EXPECT_TRUE(fs::exists(audio + "Pad L.wav"));
    EXPECT_TRUE(fs::exists(audio + "Pad R.wav"));
    EXPECT_FALSE(fs::exists(audio + "Pad.wav")) << "an interleaved file is copied as its halves";
    // Two segments use the interleaved file, one for each side, yet a single split serves both.
    EXPECT_EQ(Fake().splits, 1);
    const std::string tracks = own + "Track Files/";
    EXPECT_EQ(Read(tracks + "MyTrack1"), Track(1, Event("Vox.wav", 0, 20, 0, audio + "Vox.wav") +
                                                      Event("Vox.wav", 40, 20, 5, audio + "Vox.wav")))
        << "a file is copied once";
    // The mono channel takes track 1, so the stereo channel's sides become tracks 2 and 3.
    EXPECT_EQ(Read(tracks + "MyTrack3"), Track(3, Event("Pad R.wav", 0, 30, 0, audio + "Pad R.wav")));
    EXPECT_EQ(Fake().alerts.back(), kDone);
}

TEST_F(OpenTlExport, InterleavedFilesAskToSplitAndOtherTypesAreLeftOut) {
    const int32_t stereo = Wave("Mix.wav", 2), aiff = Wave("Old.aif", 1);
    // Replaces the WAVE type that the helper has just set.
    platform::put_le32(Fake().entries[size_t(aiff)].bytes.data() + audio::files::afe::kType,
                       audio::files::kTypeAiff);
    AddChannel(kFamily, 0, true);
    AddChannel(kFamily, 2, false);
    AddSegment(0, 30, stereo, 0, kFamily, 0, 0);
    AddSegment(0, 30, stereo, 0, kFamily, 0, 1);
    AddSegment(0, 10, aiff, 0, kFamily, 2, -1);
    Fake().answers = {2, 2, 2, 3}; // no folder, no copies, no volume warnings, "Skip" the left side
    ASSERT_EQ(OI_DOOpenTLExport(), 1);
    const std::string tracks = dir.file("Track Files") + "/";
    // A skipped event leaves its track in place with an empty list, unlike the AIFF segment below,
    // which makes no track.
    EXPECT_EQ(Read(tracks + "MyTrack1"), Track(1, "")) << "the skipped event";
    EXPECT_EQ(Read(tracks + "MyTrack2"), Track(2, Event("Mix R.wav", 0, 30, 0, dir.file("Mix R.wav"))))
        << "the default answer splits";
    EXPECT_FALSE(fs::exists(tracks + "MyTrack3")) << "the AIFF file's segment makes no track";
    ASSERT_GE(Fake().alerts.size(), 5u);
    // Index 3 because the folder, copy and volume questions come before it.
    EXPECT_EQ(Fake().alerts[3],
              "[1][File Mix.wav is interleaved stereo. Only split stereo files can be exported][Split|Split "
              "All|Skip|Skip All]");
    EXPECT_EQ(
        Fake().alerts[Fake().alerts.size() - 2],
        "[3][Audio file Old.aif will not be exported because it has the wrong format. Please convert it "
        "to WAVE format first.][OK]");
}

TEST_F(OpenTlExport, TheSongsSmpteStartIsAddedToEventStartsWhenAsked) {
    const int32_t vox = Wave("Vox.wav", 1);
    AddChannel(kFamily, 0, false);
    AddSegment(100, 50, vox, 0, kFamily, 0, -1);
    constexpr const char* kAsk =
        "[1][Add the song's SMPTE start time to event start positions?][Add|Don't add]";
    // One hour in samples is 158760000, so an event at 100 is written as 158760100 when the start
    // is added.
    const int64_t hour = 3600 * 44100;
    const struct {
        int64_t smpte;
        int32_t answer; // 0: not asked
        int64_t start;
    } cases[] = {{0, 0, 100}, {hour, 1, hour + 100}, {hour, 2, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Fake().smpte_start = c.smpte;
        Fake().alerts.clear();
        // No folder, the SMPTE question when asked, no copies, no more volume warnings.
        Fake().answers = c.answer ? std::vector<int32_t>{2, c.answer, 2, 2} : std::vector<int32_t>{2, 2, 2};
        ASSERT_EQ(OI_DOOpenTLExport(), 1);
        ASSERT_GE(Fake().alerts.size(), 2u);
        // With a start of 0 the question is left out and another alert takes index 1.
        EXPECT_EQ(Fake().alerts[1] == kAsk, c.answer != 0);
        const std::string track = Read(dir.file("Track Files") + "/MyTrack1");
        // Without this the next round would write MyTrack1#1, and MyTrack1 would still hold the
        // previous round's start.
        fs::remove_all(dir.file("Track Files"));
        // The brackets are part of the search, so 100 is not found inside 158760100.
        EXPECT_NE(track.find("EDPT(" + std::to_string(c.start) + ")"), std::string::npos) << track;
    }
}

TEST_F(OpenTlExport, AFileThatCannotBeWrittenIsAnError) {
    // The parent folders do not exist, so the main file cannot be created.
    Fake().save_path = dir.file("missing/folder/Song.tl");
    Fake().answers = {2};
    EXPECT_EQ(OI_DOOpenTLExport(), 0);
    EXPECT_EQ(Fake().alerts.back(), "[1][Error while exporting OpenTL file][Abort]");
}

} // namespace
} // namespace mizar::interchange
