// The OMF export against the test host: what the stand-in lists of the written file for the
// segment, channel and option cases, the alerts, and the samples against sox and libsndfile.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "audio/mixer/dither.h"
#include "fake_host.h"
#include "interchange/interchange.h"
#include "testsupport/testsupport.h"

extern "C" int32_t OI_OMFInit(const char*);
extern "C" int32_t OI_DOOMFExport(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);

namespace mizar::interchange {
namespace {

using test::AddChannel;
using test::AddEntry;
using test::AddSegment;
using test::Fake;

constexpr int32_t kFamily = 1;

// Splits at newlines; a last line without one still counts, and a closing newline adds no empty
// line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}
// The lines that begin (after their indent) with `word`.
std::vector<std::string> Only(const std::string& listing, const std::string& word) {
    std::vector<std::string> out;
    for (const std::string& l : Lines(listing)) {
        // Blank lines have no such position and are skipped. The match is a plain prefix, so
        // `word` may hold several words, such as "clip length 48000 ref".
        const size_t at = l.find_first_not_of(' ');
        if (at != std::string::npos && l.compare(at, word.size(), word) == 0) out.push_back(l.substr(at));
    }
    return out;
}
// The composition mob's part of a listing (it is written after the media's mobs).
std::string Composition(const std::string& listing) {
    const size_t at = listing.find("mob composition");
    return at == std::string::npos ? std::string() : listing.substr(at);
}
// Gives the word after " key ", so "clip length 500 ref 7" with "ref" answers "7". The key needs a
// space on both sides and is not found as the first word of a line. At the end of the line the
// length runs past the text, and substr cuts it.
std::string Field(const std::string& line, const std::string& key) {
    const size_t at = line.find(" " + key + " ");
    if (at == std::string::npos) return "";
    const size_t from = at + key.size() + 2;
    return line.substr(from, line.find(' ', from) - from);
}

class OmfExport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(OI_OMFInit("mizar-obsidian"), 1);
        // Must come before the save path is set, because a reset clears the path and an empty path
        // cancels the dialog.
        test::FakeReset();
        // The "No more warnings" answer stays in the library's state, so without this line one
        // test could silence the alert another one waits for.
        Library().bitDepthWarningsOff = false;
        Fake().save_path = dir.file("out.OMF");
    }
    // A failure that was armed but not used up would otherwise hit the next test's export.
    void TearDown() override { omf::omfTestClearFailures(); }
    int32_t Export(int32_t version, int32_t audio, int32_t split, int32_t pan = 0, int32_t dither = 0,
                   int32_t to16 = 0) {
        return OI_DOOMFExport(version, audio, split, pan, dither, to16);
    }
    // Reads the path at the time of the call, and a later export to the same path replaces what is
    // listed.
    std::string Listing() const { return omf::omfTestListFile(Fake().save_path.c_str()); }
    mizar::test::TempDir dir;
};

// An empty song is reported with one alert, yet the result is 1, the same as for a written file.
TEST_F(OmfExport, NothingToExportIsSaidAndCountsAsDone) {
    EXPECT_EQ(Export(1, 1, 1), 1);
    EXPECT_EQ(Fake().alerts,
              std::vector<std::string>{"[1][There's nothing to export. Either the song contains no "
                                       "audio regions, or no audio driver is active!][Cancel]"});
    // A stereo channel's right side alone does not count.
    const int32_t f = AddEntry("A.wav", 1, 16, 48000, 100);
    AddChannel(kFamily, 0, true);
    // The last argument is the side: 0 left, 1 right, -1 for a mono channel.
    AddSegment(0, 100, f, 0, kFamily, 0, 1);
    EXPECT_EQ(CountExportableRegions(), 0);
}

TEST_F(OmfExport, TheDialogProposesTheDocumentsNameAndACancelWritesNothing) {
    const int32_t f = AddEntry("A.wav", 1, 16, 48000, 100);
    AddChannel(kFamily, 0, false);
    AddSegment(0, 100, f, 0, kFamily, 0, -1);
    // An empty path makes the fake dialog answer cancel. The export still returns 1 and raises no
    // alert, so the result alone does not tell that a file was written.
    Fake().save_path.clear();
    EXPECT_EQ(Export(1, 0, 0), 1);
    EXPECT_EQ(Fake().proposed_name, "Song 3.OMF");
    Fake().document.name = "Demo";
    EXPECT_EQ(Export(1, 0, 0), 1);
    EXPECT_EQ(Fake().proposed_name, "Demo.OMF");
    EXPECT_TRUE(Fake().alerts.empty());
}

TEST_F(OmfExport, AGapBetweenTwoRegionsBecomesAFillerOfItsLength) {
    const int32_t f = AddEntry("Take.wav", 1, 16, 48000, 48000);
    AddChannel(kFamily, 0, false);
    AddSegment(0, 48000, f, 0, kFamily, 0, -1);
    // The first region ends at 48000 and this one starts at 60000, which leaves the gap of 12000
    // checked below.
    AddSegment(60000, 48000, f, 0, kFamily, 0, -1);
    ASSERT_EQ(Export(1, 0, 0), 1);
    const std::string list = Listing();
    const auto parts = Only(list, "clip length 48000 ref");
    const auto fillers = Only(list, "filler");
    ASSERT_EQ(fillers, std::vector<std::string>{"filler length 12000"}) << list;
    // Clip, filler, clip in that order on the composition's track.
    const size_t filler_at = list.find("filler length 12000");
    // Searches backwards from the filler. If there were no clip before it, the result would be
    // npos, which is not less than the position, and the check would fail.
    EXPECT_LT(list.rfind("clip length 48000", filler_at), filler_at);
    EXPECT_NE(list.find("clip length 48000", filler_at), std::string::npos);
    // No track record was added, so the name comes from the channel: index 0 gives "Audio 1".
    EXPECT_NE(list.find("  track 0 \"Audio 1\" rate 48000/1"), std::string::npos) << list;
    EXPECT_EQ(Fake().alerts, std::vector<std::string>{});
}

TEST_F(OmfExport, AStereoFileOnAStereoChannelSplitsIntoLeftAndRightTracks) {
    const int32_t f = AddEntry("Keys.wav", 2, 16, 48000, 1000);
    AddChannel(kFamily, 2, true, 1);
    test::AddTrack(kFamily, 2, "Audio 3", "Keys");
    // One stereo file is played by two segments that differ only in their side, and each side gets
    // a track and a mono media of its own.
    AddSegment(0, 1000, f, 0, kFamily, 2, 0);
    AddSegment(0, 1000, f, 0, kFamily, 2, 1);
    ASSERT_EQ(Export(1, 1, 1), 1);
    const std::string list = Listing();
    EXPECT_NE(list.find("  track 1 \"Keys -L\""), std::string::npos) << list;
    EXPECT_NE(list.find("  track 2 \"Keys -R\""), std::string::npos) << list;
    // One mono media per channel, named by side.
    EXPECT_EQ(Only(list, "media").size(), 2u) << list;
    EXPECT_NE(list.find("mob file \"Keys(L)\""), std::string::npos);
    EXPECT_NE(list.find("mob file \"Keys(R)\""), std::string::npos);
    // Without a track name the object's name is taken; without a track at all "Audio n".
    Fake().track_names.clear();
    ASSERT_EQ(Export(1, 1, 1), 1);
    EXPECT_NE(Listing().find("  track 1 \"Audio 3 -L\""), std::string::npos);
}

// The two halves have the same name in different folders, so a lookup by name alone could not tell
// them apart. The test follows the mob id from the right half's master mob to the clip on the
// right track.
TEST_F(OmfExport, ASplitPairsRightTrackPlaysThePartnersMedia) {
    const int32_t l = AddEntry("Gtr.wav", 1, 16, 48000, 500);
    const int32_t r = AddEntry("Gtr.wav", 1, 16, 48000, 500, "/audio/right/");
    test::SetPartner(l, r, false);
    test::SetPartner(r, l, true);
    AddChannel(kFamily, 0, true, 1);
    AddSegment(100, 500, l, 0, kFamily, 0, 0);
    AddSegment(100, 500, r, 0, kFamily, 0, 1);
    ASSERT_EQ(Export(1, 1, 1), 1);
    const std::string list = Listing();
    std::string right_id;
    // The id is the last word of the master mob's line.
    for (const std::string& line : Lines(list))
        if (line.rfind("mob master \"Gtr(R)\"", 0) == 0) right_id = line.substr(line.rfind(' ') + 1);
    ASSERT_FALSE(right_id.empty()) << list;
    EXPECT_NE(list.find("mob master \"Gtr(L)\""), std::string::npos) << list;
    const size_t right_track = list.find("  track 2 ");
    ASSERT_NE(right_track, std::string::npos) << list;
    // Cuts from the first clip after the right track's heading, so a clip of the left track cannot
    // satisfy the check.
    const std::string clip = list.substr(list.find("clip length 500", right_track));
    EXPECT_EQ(Field(clip.substr(0, clip.find('\n')), "ref"), right_id) << list;
    // Both segments start at 100, so each of the two tracks opens with a filler of that length.
    EXPECT_EQ(Only(list, "filler length 100").size(), 2u) << list;
}

TEST_F(OmfExport, OnlyEachChannelsFirstClipIsPanned) {
    const int32_t s = AddEntry("St.wav", 2, 16, 48000, 100);
    const int32_t m = AddEntry("Mono.wav", 1, 16, 48000, 100);
    AddChannel(kFamily, 0, true, 1);
    AddChannel(kFamily, 1, false, 0, 100);
    AddSegment(0, 100, s, 0, kFamily, 0, 0);
    // Every channel here has a second, later clip, which must come out without an effect.
    AddSegment(200, 100, s, 0, kFamily, 0, 0);
    AddSegment(0, 100, m, 0, kFamily, 1, -1);
    AddSegment(300, 100, m, 0, kFamily, 1, -1);
    ASSERT_EQ(Export(1, 1, 1, 1), 1);
    const std::string list = Listing();
    // Exactly two effects: the stereo channel's with value 0 of 100, and the mono channel's with
    // its pan of 100 over 127.
    EXPECT_EQ(Only(list, "effect"),
              (std::vector<std::string>{"effect omfi:effect:MonoAudioPan length 100 value 0 range 100",
                                        "effect omfi:effect:MonoAudioPan length 100 value 100 range 127"}))
        << list;
    // 2 + 2 on the stereo channel's sides, 2 on the mono one; two of them under their effects.
    EXPECT_EQ(Only(Composition(list), "clip length 100 ref").size(), 6u) << list;
}

TEST_F(OmfExport, DeepFilesAreWrittenAs16BitsWithAWarningUntilSwitchedOff) {
    const int32_t a = AddEntry("Deep.wav", 1, 24, 48000, 100);
    const int32_t b = AddEntry("Deeper.wav", 1, 24, 48000, 100);
    const int32_t c = AddEntry("Float.wav", 1, -32, 48000, 100);
    AddChannel(kFamily, 0, false);
    AddSegment(0, 100, a, 0, kFamily, 0, -1);
    AddSegment(100, 100, b, 0, kFamily, 0, -1);
    AddSegment(200, 100, c, 0, kFamily, 0, -1);
    // Button 2 is "No more warnings": the first 24-bit file raises the alert, and the second is
    // converted without one.
    Fake().answers = {2};
    ASSERT_EQ(Export(1, 1, 1, 0, 0, 1), 1);
    EXPECT_EQ(Fake().alerts,
              std::vector<std::string>{"[1][Audio file Deep.wav will be converted from 24 to 16 bit "
                                       "resolution using the selected dithering algorithm!][OK|No "
                                       "more warnings]"});
    const auto media = Only(Listing(), "media");
    ASSERT_EQ(media.size(), 3u);
    EXPECT_EQ(Field(media[0], "bits"), "16");
    EXPECT_EQ(Field(media[1], "bits"), "16");
    // The float file keeps its depth although the option is on, and it raises no alert.
    EXPECT_EQ(Field(media[2], "bits"), "-32");
    // Without the option the depth stays.
    ASSERT_EQ(Export(1, 1, 1, 0, 0, 0), 1);
    EXPECT_EQ(Field(Only(Listing(), "media")[0], "bits"), "24");
}

TEST_F(OmfExport, ReferencedFilesGetADosLocatorAndForRevision2AWindowsOne) {
    const int32_t f = AddEntry("Loop.wav", 2, 16, 44100, 100, "/samples/");
    AddChannel(kFamily, 0, false);
    AddSegment(0, 100, f, 0, kFamily, 0, -1);
    ASSERT_EQ(Export(0, 0, 0), 1);
    // Version 0 with audio not embedded gives the single DOS locator.
    EXPECT_EQ(Only(Listing(), "locator"), std::vector<std::string>{"locator DOSL \"/samples/Loop.wav\""});
    // Only the low byte of an option counts.
    ASSERT_EQ(Export(256, 0, 0), 1);
    EXPECT_EQ(Only(Listing(), "locator").size(), 1u);
    ASSERT_EQ(Export(1, 0, 0), 1);
    std::string block;
    // The expected block counts up from 00 to 7f, two hex digits for each of its 128 bytes; the
    // third character of `hex` is the closing zero.
    for (int i = 0; i < 128; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", i);
        block += hex;
    }
    EXPECT_EQ(Only(Listing(), "locator"),
              (std::vector<std::string>{"locator WINL \"/samples/Loop.wav\" block 128 " + block,
                                        "locator DOSL \"/samples/Loop.wav\""}));
    // The audio is only referenced, so the file holds no media of its own.
    EXPECT_EQ(Only(Listing(), "media").size(), 0u);
    // The file mob's track plays the file's frames.
    EXPECT_NE(Listing().find("clip length 100 ref"), std::string::npos);
}

TEST_F(OmfExport, RepeatedToolkitErrorsShowOneAlertAndAThrowingSlotIsCaught) {
    const int32_t f = AddEntry("A.wav", 1, 16, 48000, 10);
    AddChannel(kFamily, 0, false);
    // Regions of 10 frames at 0, 100 and 200, so there are gaps to fill between the clips.
    for (int i = 0; i < 3; ++i)
        AddSegment(i * 100, 10, f, 0, kFamily, 0, -1);
    // Arms two failures with the same code. The export goes on past them and still returns 1, but
    // the repeated code is shown once.
    omf::omfTestFailCall("omfcSimpleAppendSourceClip", 77, 2);
    ASSERT_EQ(Export(1, 1, 0), 1);
    ASSERT_EQ(Fake().alerts.size(), 1u);
    // Only the beginning is compared, because the description after it is the toolkit's own text.
    EXPECT_EQ(Fake().alerts[0].rfind("[1][An OMF error has occurred:| |Error code: 77| |Description: ", 0),
              0u);
    // A different code between makes the second show again.
    Fake().alerts.clear();
    omf::omfTestFailCall("omfcSimpleAppendSourceClip", 77, 1);
    omf::omfTestFailCall("omfcSimpleAppendFiller", 78, 1);
    // Copying the vector's own last element is allowed in push_back; the copy is then moved to
    // 1000 to make one more gap and clip.
    Fake().segments.push_back(Fake().segments.back());
    Fake().segments.back().start = 1000;
    ASSERT_EQ(Export(1, 1, 0), 1);
    EXPECT_EQ(Fake().alerts.size(), 2u);
    // A failed file creation ends the export with 0.
    Fake().alerts.clear();
    omf::omfTestFailCall("omfsCreateFile", 2, 1);
    // Unlike a failed clip or filler, a file that cannot be created leaves nothing to go on with,
    // so the result is 0.
    EXPECT_EQ(Export(1, 1, 0), 0);
    EXPECT_EQ(Fake().alerts.size(), 1u);

    Fake().alerts.clear();
    // Walk throws before its first callback. The export has to catch this itself and turn it into
    // an alert and a 0, as the test would otherwise end on the exception.
    Fake().throw_in_walk = true;
    EXPECT_EQ(Export(1, 1, 0), 0);
    EXPECT_EQ(Fake().alerts,
              std::vector<std::string>{"[1][Unknown exception caught while exporting OMF file. "
                                       "Please report how this happened.][Cancel]"});
}

// Of three segments only the first has both a channel and a file. The other two are dropped
// without an alert, and the export still succeeds.
TEST_F(OmfExport, NullChannelsAndMissingEntriesSkipTheirSegments) {
    const int32_t f = AddEntry("A.wav", 1, 16, 48000, 10);
    AddChannel(kFamily, 0, false);
    AddSegment(0, 10, f, 0, kFamily, 0, -1);
    AddSegment(0, 10, f, 0, kFamily, 5, -1);  // no such channel
    AddSegment(0, 10, 99, 0, kFamily, 0, -1); // no such file
    // A sequence claiming far more track records than the song holds.
    uint8_t* seq = Fake().song_block.data() + 1024;
    // The two bytes together read 65535, while only 7168 bytes of the 8192-byte block lie behind
    // the sequence's start. The export must limit its search for tracks to the block.
    seq[34] = 0xff;
    seq[35] = 0xff;
    ASSERT_EQ(Export(1, 1, 0), 1);
    EXPECT_EQ(Only(Composition(Listing()), "clip length 10 ref").size(), 1u) << Listing();
    EXPECT_TRUE(Fake().alerts.empty());
    // Files opened for reading must be closed again even when segments are skipped.
    EXPECT_EQ(Fake().open_files, 0);
}

TEST_F(OmfExport, WalksThatDisagreeGiveTheInternalErrorNeverAWritePastTheTable) {
    const int32_t a = AddEntry("A.wav", 1, 16, 48000, 10);
    const int32_t b = AddEntry("B.wav", 1, 16, 48000, 10);
    AddChannel(kFamily, 0, false);
    AddSegment(0, 10, a, 0, kFamily, 0, -1);
    // B's segment comes only after the media were counted: its media finds the table full and
    // its clip finds no media.
    Fake().late = {100, 10, b, 0, kFamily, 0, -1};
    // The first two walks see one segment and later ones see two, so a table sized from an early
    // count is too small for the later walks.
    Fake().late_from = 3;
    ASSERT_EQ(Export(1, 1, 1), 1);
    const std::string internal = "[1][OMF export failed due to internal error.][Cancel]";
    // The same text appears twice: this alert does not go through the rule that hides a repeated
    // toolkit code.
    EXPECT_EQ(Fake().alerts, (std::vector<std::string>{internal, internal}));
    const std::string list = Listing();
    // A's media and clip are still written in full, so the disagreement costs only B.
    EXPECT_EQ(Only(list, "media").size(), 1u) << list;
    EXPECT_EQ(Only(Composition(list), "clip length 10 ref").size(), 1u) << list;
    EXPECT_EQ(Fake().open_files, 0);
}

// ---- Samples against the peers ----

bool Sox(const std::vector<std::string>& args) {
    // The option -R makes sox seed its random numbers the same way on each run, so the generated
    // files are repeatable.
    std::vector<std::string> argv{"sox", "-R"};
    argv.insert(argv.end(), args.begin(), args.end());
    return mizar::test::RunChild(argv).status == 0;
}

// The file's frames of channel 1 as libsndfile reads them, right-justified at `bits`.
std::vector<int32_t> ReadFrames(const std::string& path, int32_t bits, int32_t* frames) {
    // libsndfile wants the format field to be zero before it opens a file for reading.
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    // On failure `frames` keeps its old value and the result is empty, so callers must check the
    // size.
    if (!f) return {};
    std::vector<int32_t> all(size_t(info.frames * info.channels));
    sf_readf_int(f, all.data(), info.frames);
    sf_close(f);
    std::vector<int32_t> out(size_t(info.frames));
    // libsndfile scales samples to the full 32 bits. Shifting by 32 - bits brings them back down,
    // by 16 for 16-bit files and by 8 for 24-bit ones, and keeps the sign. Only the first of the
    // interleaved channels is taken.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = all[i * size_t(info.channels)] >> (32 - bits);
    *frames = int32_t(info.frames);
    return out;
}

// Reads the written file back through the toolkit, from the first master mob only. If any step
// fails the result stays empty, and the caller's size check reports it.
std::vector<int16_t> ReadMedia(const std::string& path) {
    omf::omfSessionHdl_t s = nullptr;
    omf::omfsBeginSession(nullptr, &s);
    omf::omfHdl_t f = nullptr;
    std::vector<int16_t> out;
    if (omf::omfsOpenFile(path.c_str(), s, &f) == 0) {
        omf::omfIterHdl_t it = nullptr;
        omf::omfiIteratorAlloc(f, &it);
        omf::omfSearchCrit_t crit;
        crit.searchTag = omf::kByMobKind;
        crit.mobKind = omf::kMasterMob;
        omf::omfMobObj_t master = nullptr;
        omf::omfMediaHdl_t media = nullptr;
        omf::omfLength_t n = 0;
        // The order matters: the media is opened from the mob just found, and the count is asked
        // of the opened media.
        if (omf::omfiGetNextMob(it, &crit, &master) == 0 &&
            omf::omfmMediaOpen(f, master, 1, nullptr, 0, 0, &media) == 0 &&
            omf::omfmGetSampleCount(media, &n) == 0) {
            out.resize(size_t(n));
            uint32_t bytes = 0;
            // The buffer size assumes 16-bit mono samples, two bytes each, so this helper does not
            // suit media kept at 24 bits.
            omf::omfmReadDataSamples(media, uint32_t(n), uint32_t(n * 2), out.data(), &bytes);
        }
        omf::omfsCloseFile(f);
    }
    omf::omfsEndSession(s);
    return out;
}

TEST_F(OmfExport, WrittenSamplesMatchThePeersReading) {
    // An assertion and not a skip, so a machine without sox fails the test instead of passing
    // unchecked.
    ASSERT_TRUE(Sox({"--version"})) << "sox is missing (scripts/setup installs it)";
    const std::string wav16 = dir.file("a16.wav"), wav24 = dir.file("a24.wav"), plain16 = dir.file("p16.wav");
    // Longer than one 32,768-byte block.
    ASSERT_TRUE(
        Sox({"-n", "-b", "16", "-c", "1", "-r", "48000", wav16, "synth", "1", "sine", "440", "vol", "0.5"}));
    ASSERT_TRUE(
        Sox({"-n", "-b", "24", "-c", "1", "-r", "48000", wav24, "synth", "1", "sine", "440", "vol", "0.5"}));
    // The option -D turns off sox's own dither, which gives a plain conversion to compare with.
    ASSERT_TRUE(Sox({"-D", wav24, "-b", "16", plain16}));
    int32_t frames = 0;
    const std::vector<int32_t> expected16 = ReadFrames(wav16, 16, &frames);
    // One second at 48,000 frames is 96,000 bytes: two full blocks of 32,768 and a shorter third,
    // so block borders and the last partial block are both covered.
    ASSERT_EQ(frames, 48000);
    const int32_t a = AddEntry("a16.wav", 1, 16, 48000, frames);
    Fake().entries[size_t(a)].samples[0] = expected16;
    AddChannel(kFamily, 0, false);
    AddSegment(0, frames, a, 0, kFamily, 0, -1);
    ASSERT_EQ(Export(1, 1, 1, 0, 0, 0), 1);
    const std::vector<int16_t> got16 = ReadMedia(Fake().save_path);
    ASSERT_EQ(got16.size(), expected16.size());
    // No conversion takes place here, so the samples must match exactly. The sizes are checked
    // first, because std::equal reads as many values from the second range as the first one has.
    EXPECT_TRUE(std::equal(got16.begin(), got16.end(), expected16.begin()));

    // 24 bits written as 16 with dither: within a step of sox's plain conversion on average, not equal to it.
    test::FakeReset();
    Fake().save_path = dir.file("b.OMF");
    const std::vector<int32_t> deep = ReadFrames(wav24, 24, &frames);
    const std::vector<int32_t> plain = ReadFrames(plain16, 16, &frames);
    const int32_t b = AddEntry("a24.wav", 1, 24, 48000, frames);
    Fake().entries[size_t(b)].samples[0] = deep;
    AddChannel(kFamily, 0, false);
    AddSegment(0, frames, b, 0, kFamily, 0, -1);
    // The 24-bit file would otherwise raise the resolution warning, which another test covers.
    Library().bitDepthWarningsOff = true;
    ASSERT_EQ(Export(1, 1, 1, 0, 1, 1), 1);
    const std::vector<int16_t> got = ReadMedia(Fake().save_path);
    ASSERT_EQ(got.size(), plain.size());
    // The dither's noise averages out (no offset) while each sample moves by a few steps at most.
    double sum = 0, sum_abs = 0;
    // If the output equalled the plain conversion throughout, the dither option would have had no
    // effect, and the two averages below could not show that.
    bool equal = true;
    for (size_t i = 0; i < got.size(); ++i) {
        sum += double(got[i]) - double(plain[i]);
        sum_abs += std::abs(double(got[i]) - double(plain[i]));
        equal = equal && got[i] == plain[i];
    }
    EXPECT_LT(std::abs(sum / double(got.size())), 1.0);
    EXPECT_LT(sum_abs / double(got.size()), 4.0);
    EXPECT_FALSE(equal);
}

} // namespace
} // namespace mizar::interchange
