// The OMF import against the test host: stand-in OMF files built here with the toolkit's calls, the
// tracks and regions the host is given, the WAVE files made for stored media (read with
// libsndfile), the questions and the error log.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>

#include <csignal>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fake_host.h"
#include "interchange/interchange.h"
#include "testsupport/testsupport.h"

// These entry points are declared here by hand with C linkage. A C symbol carries no parameter
// types, so a declaration that drifts from the definition still links and then passes its
// arguments wrongly.
extern "C" int32_t OI_OMFInit(const char*);
extern "C" int32_t OI_DOOMFImport(const char*, const char*);
extern "C" int32_t OI_DOOMFExport(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);

namespace mizar::interchange {
namespace {

namespace fs = std::filesystem;
using namespace omf;
using test::Fake;

// The data kind looked up once for each builder and also named when a composition track is made,
// so media and tracks carry the same kind.
constexpr char kSound[] = "omfi:data:Sound";
constexpr char kDissolve[] = "omfi:effect:MonoAudioDissolve";
// The host's answers count the buttons from 1, so in these tests 1 picks Convert and 2 picks Don't
// convert. The text contains 44100, so it matches only when the song runs at that rate.
constexpr char kRateQuestion[] =
    "[1][Convert imported audio file sample rates to Mizar's sample rate (44100 Hz)?][Convert|Don't convert]";
// Shown after an import that wrote at least one line to the log. Such an import still returns 1,
// so tests tell it from a clean run by this alert.
constexpr char kLogAlert[] =
    "[1][There have been errors during OMF Import. Please check the file "
    "\"omfErrLog.txt\" that has been created in the OMF file's folder for details.][OK]";

// A stand-in OMF file under construction.
class OmfBuilder {
public:
    // The session has to exist before the file is created in it, and the file before the data kind
    // can be looked up. EXPECT is used because a failing ASSERT returns from its function, which
    // gtest does not support in a constructor.
    explicit OmfBuilder(const std::string& path) {
        omfProductIdentification_t ident;
        FillOmfProductIdentification(&ident);
        EXPECT_EQ(omfsBeginSession(&ident, &session_), 0);
        EXPECT_EQ(omfsCreateFile(path.c_str(), session_, 2, &file_), 0);
        omfErr_t error = 0;
        EXPECT_EQ(omfiDatakindLookup(file_, kSound, &sound_, &error), 0);
    }
    // Tests hold the builder in an inner block, so that this destructor finishes the OMF file
    // before Import opens it.
    ~OmfBuilder() { Close(); }
    void Close() {
        // A null file handle marks the builder as closed, so an explicit Close followed by the
        // destructor ends the session once.
        if (!file_) return;
        // The file belongs to the session and so is closed before the session ends.
        EXPECT_EQ(omfsCloseFile(file_), 0);
        omfsEndSession(session_);
        file_ = nullptr;
    }
    // Media stored in the file: `channels` interleaved 16-bit lanes of a ramp.
    omfMobID_t Media(const std::string& name, int32_t frames, int32_t rate = 44100, int16_t channels = 1) {
        // Two mobs are made: the file mob describes the stored data, and the master mob is what
        // clips refer to. The ID handed back is the master's, and clips name its track 1.
        omfMobObj_t file_mob = nullptr, master = nullptr;
        EXPECT_EQ(omfmFileMobNew(file_, name.c_str(), {rate, 1}, "AIFC", &file_mob), 0);
        EXPECT_EQ(omfmMasterMobNew(file_, name.c_str(), 1, &master), 0);
        omfMediaHdl_t media = nullptr;
        EXPECT_EQ(omfmAudioMediaCreate(file_, master, 1, file_mob, {rate, 1}, 0, 16, channels, &media), 0);
        std::vector<std::vector<int16_t>> data(static_cast<size_t>(channels),
                                               std::vector<int16_t>(static_cast<size_t>(frames)));
        // Each channel gets a buffer of its own, filled from Sample, so a reader can work out the
        // expected value of any frame and channel without keeping the data.
        for (int32_t c = 0; c < channels; ++c)
            for (int32_t i = 0; i < frames; ++i)
                data[size_t(c)][size_t(i)] = int16_t(Sample(i, c));
        // One channel goes out as a plain run of samples. Several go out in one call with a
        // transfer record per channel, and byte counts are frames times 2 because samples are 16
        // bits wide.
        if (channels == 1) {
            EXPECT_EQ(omfmWriteDataSamples(media, uint32_t(frames), data[0].data(), uint32_t(frames * 2)), 0);
        } else {
            std::vector<omfmMultiXfer_t> xfer(static_cast<size_t>(channels));
            // Channel numbers in the transfer records start at 1 while the buffers are indexed
            // from 0, hence c + 1.
            for (int32_t c = 0; c < channels; ++c)
                xfer[size_t(c)] = {sound_, c + 1, frames, uint32_t(frames * 2), data[size_t(c)].data()};
            EXPECT_EQ(omfmWriteMultiSamples(media, channels, xfer.data()), 0);
        }
        EXPECT_EQ(omfmMediaClose(media), 0);
        omfMobID_t id;
        EXPECT_EQ(omfiMobGetMobID(file_, master, &id), 0);
        return id;
    }
    // Media stored in the file from mono 16-bit samples (another program's file read back).
    // With `right`, a second channel of that many samples of that value.
    omfMobID_t MediaOf(const std::string& name, const std::vector<int16_t>& samples, int32_t rate,
                       int16_t right = 0) {
        omfMobObj_t file_mob = nullptr, master = nullptr;
        EXPECT_EQ(omfmFileMobNew(file_, name.c_str(), {rate, 1}, "AIFC", &file_mob), 0);
        EXPECT_EQ(omfmMasterMobNew(file_, name.c_str(), 1, &master), 0);
        omfMediaHdl_t media = nullptr;
        // A value of 0 for the second channel means there is none, so a silent second channel
        // can't be asked for here.
        const int16_t channels = right ? 2 : 1;
        EXPECT_EQ(omfmAudioMediaCreate(file_, master, 1, file_mob, {rate, 1}, 0, 16, channels, &media), 0);
        const int32_t n = int32_t(samples.size());
        if (right) {
            // The second lane is as long as the first and holds one constant. Any leak from the
            // first lane during conversion would therefore show as a changed value.
            std::vector<int16_t> lane(samples.size(), right);
            omfmMultiXfer_t xfer[2] = {{sound_, 1, n, uint32_t(n * 2), const_cast<int16_t*>(samples.data())},
                                       {sound_, 2, n, uint32_t(n * 2), lane.data()}};
            EXPECT_EQ(omfmWriteMultiSamples(media, 2, xfer), 0);
        } else {
            EXPECT_EQ(omfmWriteDataSamples(media, uint32_t(n), const_cast<int16_t*>(samples.data()),
                                           uint32_t(n * 2)),
                      0);
        }
        EXPECT_EQ(omfmMediaClose(media), 0);
        omfMobID_t id;
        EXPECT_EQ(omfiMobGetMobID(file_, master, &id), 0);
        return id;
    }
    // Media in a file of its own that a locator names: a DOS path, a Macintosh name in a volume
    // and directory ("MAC"), or a network path ("NET").
    omfMobID_t Referenced(const std::string& name, const std::string& path, int32_t frames,
                          const std::string& kind = "DOS", int16_t volume = 0, int32_t directory = 0) {
        // No samples go into the OMF file here. The file mob carries a locator and a source clip
        // that gives its length, and the importer has to find the audio through the locator.
        omfMobObj_t file_mob = nullptr, master = nullptr;
        EXPECT_EQ(omfmFileMobNew(file_, name.c_str(), {44100, 1}, "WAVE", &file_mob), 0);
        EXPECT_EQ(omfmMasterMobNew(file_, name.c_str(), 1, &master), 0);
        // Any kind other than "MAC" or "NET" is written as a DOS locator. The volume and directory
        // numbers are used for "MAC" alone.
        if (kind == "MAC")
            EXPECT_EQ(omfTestAddMacLocator(file_, file_mob, path.c_str(), volume, directory), 0);
        else if (kind == "NET")
            EXPECT_EQ(omfTestAddNetLocator(file_, file_mob, path.c_str()), 0);
        else
            EXPECT_EQ(omfmMobAddDOSLocator(file_, file_mob, 1, path.c_str()), 0);
        omfCpntObj_t clip = nullptr;
        omfTrackObj_t track = nullptr;
        // The source reference is left empty because this mob is the end of the chain: it
        // describes the file itself and comes from no other mob.
        EXPECT_EQ(omfiSourceClipNew(file_, sound_, frames, {}, &clip), 0);
        // The track's edit rate is 44,100 even when the named file runs at 48 kHz. The rate tests
        // expect 0.1 s of such a file to be 4,800 samples, so the importer must go by the file and
        // not by this figure.
        EXPECT_EQ(omfiMobAppendNewTrack(file_, file_mob, {44100, 1}, clip, 0, 1, nullptr, &track), 0);
        // Ties track 1 of the master mob to track 1 of the file mob; this is the link followed
        // from a clip to its media.
        EXPECT_EQ(omfmMobAddMasterTrack(file_, master, sound_, 1, 1, nullptr, file_mob), 0);
        omfMobID_t id;
        EXPECT_EQ(omfiMobGetMobID(file_, master, &id), 0);
        return id;
    }
    // A composition track at 44,100 edit units a second.
    omfSegObj_t Track(const std::string& name, omfTrackID_t id = 1) {
        // The composition is made on the first call and shared by later ones, so a file that only
        // needs media gets none.
        if (!composition_) {
            EXPECT_EQ(omfiCompMobNew(file_, "Song", 0, &composition_), 0);
        }
        omfSegObj_t sequence = nullptr;
        EXPECT_EQ(
            omfTestSequenceTrackNew(file_, composition_, id, name.c_str(), {44100, 1}, kSound, &sequence), 0);
        return sequence;
    }
    // A ramp between -10,000 and 9,999, so each value fits 16 bits. Samples 0 and 1 of channel 0
    // are -10,000 and -9,987, and channel 1 starts at -5,000, so swapped lanes show up. Since 13
    // and 20,000 share no factor, a channel repeats only after 20,000 samples, and a small shift
    // is noticed too.
    static int32_t Sample(int32_t i, int32_t channel) { return (i * 13 + channel * 5000) % 20000 - 10000; }

private:
    // These handles are valid only while the file is open. Close resets the file handle alone, so
    // nothing may be added to the builder after it.
    omfSessionHdl_t session_ = nullptr;
    omfHdl_t file_ = nullptr;
    omfDDefObj_t sound_ = nullptr;
    omfMobObj_t composition_ = nullptr;
};

// What ReadWave found in a file. Samples are interleaved, so there are frames times channels of
// them.
struct WaveInfo {
    int64_t frames = 0;
    int32_t rate = 0, channels = 0;
    std::vector<int16_t> samples;
};
WaveInfo ReadWave(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    WaveInfo w;
    // A file that can't be opened gives zero frames and no samples. Tests that index the samples
    // check a count first, so such a file fails the test instead of causing a read past the end.
    if (!f) return w;
    w.frames = info.frames;
    w.rate = info.samplerate;
    w.channels = info.channels;
    // Read as floats (integer samples exactly, float ones unscaled by their peak), then in 16-bit units.
    std::vector<float> all(size_t(info.frames * info.channels));
    // This call counts frames, not single values, which is why the buffer is sized by frames times
    // channels.
    sf_readf_float(f, all.data(), info.frames);
    w.samples.resize(all.size());
    // libsndfile scales a 16-bit sample s to s / 32768, so multiplying by 32768 gives s back
    // exactly. A float file may hold 1.0, which becomes 32768 and is clamped to 32767 so that it
    // does not wrap to a negative value.
    for (size_t i = 0; i < all.size(); ++i)
        w.samples[i] = int16_t(std::clamp(std::lround(all[i] * 32768.0f), -32768l, 32767l));
    sf_close(f);
    return w;
}

// Asks soxi for one property: -r the rate, -s the samples per channel, -c the channels, -b the
// bits. The first output line is returned without its line end. A failed run gives a text that
// matches no expected number and so shows in the test's message.
std::string Soxi(const std::string& option, const std::string& path) {
    const mizar::test::ChildResult r = mizar::test::RunChild({"soxi", option, path});
    return r.status == 0 ? r.out.substr(0, r.out.find('\n')) : "soxi failed";
}

// Each test gets its own temporary folder with the OMF file and the error log at its top and new
// audio in a subfolder, so tests can tell written media from everything else.
class OmfImport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(OI_OMFInit("mizar-obsidian"), 1);
        test::FakeReset();
        // Set after the reset so that the reset can't overwrite it. Tests that reset the host
        // again in mid-test set the rate again as well.
        Fake().rate = 44100;
        // The folders remembered for missing files live in the library and not in the fixture.
        // Left over from another test, they could answer for a file that this test expects to be
        // asked about.
        Library().relinkCache = RelinkCache{};
        fs::create_directories(media());
    }
    // A planted failure that no call used up would otherwise strike in the next test.
    void TearDown() override { omfTestClearFailures(); }
    std::string omf() const { return dir.file("In.omf"); }
    // The trailing slash matters: the expected paths are built by appending a file name directly
    // to this string.
    std::string media() const { return dir.file("Media/"); }
    // Returns 1 when the import ran to its end, even if some media were logged and skipped, and 0
    // when a toolkit error ended it.
    int32_t Import() { return OI_DOOMFImport(omf().c_str(), media().c_str()); }
    // This is the host's own list. A test that imports twice and counts regions the second time
    // has to reset the host in between.
    const std::vector<test::FakeImportedRegion>& regions() const { return Fake().imported_regions; }
    mizar::test::TempDir dir;
};

TEST_F(OmfImport, AMonoClipBecomesATrackWithARegionAtItsPosition) {
    {
        OmfBuilder b(omf());
        const omfMobID_t kick = b.Media("Kick.wav", 1000);
        omfSegObj_t s = b.Track("Drums");
        // Half a second of silence at 44,100 edit units a second, which puts the following clip at
        // 22050.
        ASSERT_EQ(omfTestAppendFiller(s, 22050), 0);
        // The braces hold the master mob, its track and the first sample used. The clip thus plays
        // samples 100 to 599 of the 1,000 stored.
        ASSERT_EQ(omfTestAppendClip(s, 500, {kick, 1, 100}), 0);
    }
    ASSERT_EQ(Import(), 1);
    ASSERT_EQ(Fake().imported_tracks.size(), 1u);
    EXPECT_EQ(Fake().imported_tracks[0].place, 1);
    EXPECT_EQ(Fake().imported_tracks[0].name, "Drums");
    ASSERT_EQ(regions().size(), 1u);
    const test::FakeImportedRegion& r = regions()[0];
    EXPECT_EQ(r.track, 1);
    EXPECT_EQ(r.path, media() + "Kick.wav");
    EXPECT_EQ(r.at, 22050);
    EXPECT_EQ(r.start, 100);
    EXPECT_EQ(r.length, 500);
    EXPECT_EQ(r.fade_out_kind, 0);
    // The stored samples, whole, in a WAVE file of the media's format.
    const WaveInfo w = ReadWave(r.path);
    // The file holds all 1,000 samples although the clip uses 500. The region's start of 100
    // counts from the start of the media, so a trimmed file would play the wrong part.
    EXPECT_EQ(w.frames, 1000);
    EXPECT_EQ(w.rate, 44100);
    EXPECT_EQ(w.channels, 1);
    ASSERT_EQ(w.samples.size(), 1000u);
    for (int32_t i : {0, 1, 499, 999})
        EXPECT_EQ(w.samples[size_t(i)], OmfBuilder::Sample(i, 0)) << i;
    EXPECT_EQ(Fake().alerts, std::vector<std::string>{});
    // An import without errors must not create a log.
    EXPECT_FALSE(fs::exists(dir.file("omfErrLog.txt")));
}

TEST_F(OmfImport, ADissolveCrossfadesTheClipsAroundIt) {
    {
        OmfBuilder b(omf());
        const omfMobID_t a = b.Media("A.wav", 100000), c = b.Media("B.wav", 100000);
        omfSegObj_t s = b.Track("Pad");
        ASSERT_EQ(omfTestAppendClip(s, 88200, {a, 1, 0}), 0);
        // The transition overlaps the two clips by its full length, so clip B is first placed at
        // 88200 - 8820 = 79380. The cut then falls half a dissolve later, at 79380 + 4410 = 83790.
        ASSERT_EQ(omfTestAppendTransition(s, 8820, 4410, kDissolve, 0), 0);
        ASSERT_EQ(omfTestAppendClip(s, 88200, {c, 1, 1000}), 0);
    }
    ASSERT_EQ(Import(), 1);
    ASSERT_EQ(regions().size(), 2u);
    const test::FakeImportedRegion &first = regions()[0], &second = regions()[1];
    EXPECT_EQ(first.fade_out_kind, 4);
    // The fade covers the whole dissolve and not just half of it: 8820 / 44100 s is 200 ms.
    EXPECT_EQ(first.fade_out, 200);
    EXPECT_EQ(first.at + first.length, 83790);
    EXPECT_EQ(second.at, 83790);
    // Clip B gives up its first 4,410 samples, so its start in the media moves on from 1000 and
    // its length shrinks by the same amount. Its end in the song stays where it was.
    EXPECT_EQ(second.start, 1000 + 4410);
    EXPECT_EQ(second.length, 88200 - 4410);
    EXPECT_EQ(second.fade_out_kind, 0);
}

TEST_F(OmfImport, ADissolveOfMediaKeptAtItsRateCutsThatMuchOfItsTime) {
    {
        OmfBuilder b(omf());
        const omfMobID_t a = b.Media("A.wav", 100000, 48000), c = b.Media("B.wav", 100000, 48000);
        omfSegObj_t s = b.Track("Pad");
        ASSERT_EQ(omfTestAppendClip(s, 88200, {a, 1, 0}), 0);
        ASSERT_EQ(omfTestAppendTransition(s, 8820, 4410, kDissolve, 0), 0);
        ASSERT_EQ(omfTestAppendClip(s, 88200, {c, 1, 0}), 0);
    }
    // Answer 2 keeps the files at 48 kHz, so one region mixes two units: start and length in file
    // samples, position in song samples.
    Fake().answers = {2};
    ASSERT_EQ(Import(), 1);
    ASSERT_EQ(regions().size(), 2u);
    // Two seconds are 96,000 samples of each file; the half dissolve, 0.1 s, is 4,800 of them.
    EXPECT_EQ(regions()[0].length, 96000 - 4800);
    EXPECT_EQ(regions()[1].start, 4800);
    EXPECT_EQ(regions()[1].length, 96000 - 4800);
    // The position stays in song samples and is the same as for media at the song's rate.
    EXPECT_EQ(regions()[1].at, 83790);
    EXPECT_EQ(regions()[0].fade_out, 200);
}

TEST_F(OmfImport, ATransitionBeforeTheFirstClipChangesNothing) {
    {
        OmfBuilder b(omf());
        const omfMobID_t a = b.Media("A.wav", 50000);
        omfSegObj_t s = b.Track("Pad");
        ASSERT_EQ(omfTestAppendFiller(s, 10000), 0);
        // The walk moves back by the dissolve's length even without a clip before it, from 10000
        // to 1180. With no earlier region to share the cut, the clip keeps its full length and
        // start.
        ASSERT_EQ(omfTestAppendTransition(s, 8820, 0, kDissolve, 0), 0);
        ASSERT_EQ(omfTestAppendClip(s, 40000, {a, 1, 0}), 0);
    }
    ASSERT_EQ(Import(), 1);
    ASSERT_EQ(regions().size(), 1u);
    EXPECT_EQ(regions()[0].at, 10000 - 8820);
    EXPECT_EQ(regions()[0].length, 40000);
    EXPECT_EQ(regions()[0].start, 0);
    EXPECT_EQ(regions()[0].fade_out_kind, 0);
}

TEST_F(OmfImport, StoredMediaGetNamesOfTheirOwnAndTinyMediaIsCopied) {
    {
        OmfBuilder b(omf());
        omfSegObj_t s = b.Track("T");
        // The elements of a braced list are evaluated from left to right, so the media are created
        // in this order and the numbered names below can be foretold.
        for (const omfMobID_t id : {b.Media("Kick.wav", 10), b.Media("Kick.wav", 10), b.Media("Kick.wav", 10),
                                    b.Media("Take.2", 3)})
            ASSERT_EQ(omfTestAppendClip(s, 3, {id, 1, 0}), 0);
    }
    ASSERT_EQ(Import(), 1);
    ASSERT_EQ(regions().size(), 4u);
    // The progress text shows the name after the extension was added, so the final name is settled
    // before the copy is reported.
    EXPECT_NE(std::find(Fake().progress.begin(), Fake().progress.end(),
                        "Importing Audio data, file \"Take.2.WAV\" (4 of 4)"),
              Fake().progress.end());
    // A name already taken gets a number in front of its extension, counted from 1. The ".2" of
    // the last name does not count as an audio extension, so ".WAV" is added after it.
    const char* names[] = {"Kick.wav", "Kick#1.wav", "Kick#2.wav", "Take.2.WAV"};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(regions()[i].path, media() + names[i]);
    // Media of just three samples must come out whole, with the values -10000, -9987 and -9974.
    const WaveInfo tiny = ReadWave(media() + "Take.2.WAV");
    EXPECT_EQ(tiny.frames, 3);
    EXPECT_EQ(tiny.samples,
              (std::vector<int16_t>{int16_t(OmfBuilder::Sample(0, 0)), int16_t(OmfBuilder::Sample(1, 0)),
                                    int16_t(OmfBuilder::Sample(2, 0))}));
}

TEST_F(OmfImport, MediaOfAnotherRateAsksOnceAndKeepsItsRateInTheNewFile) {
    {
        OmfBuilder b(omf());
        omfSegObj_t s = b.Track("T");
        const omfMobID_t a = b.Media("A.wav", 4800, 48000), c = b.Media("B.wav", 4800, 48000);
        ASSERT_EQ(omfTestAppendClip(s, 2205, {a, 1, 441}), 0);
        ASSERT_EQ(omfTestAppendClip(s, 2205, {c, 1, 0}), 0);
    }
    // One answer has to serve both 48 kHz media; the alert list below must hold the question
    // exactly once.
    Fake().answers = {2};
    ASSERT_EQ(Import(), 1);
    EXPECT_EQ(Fake().alerts, std::vector<std::string>{kRateQuestion});
    EXPECT_EQ(Soxi("-r", media() + "A.wav"), "48000");
    EXPECT_EQ(Soxi("-s", media() + "A.wav"), "4800");
    // Positions in the file count at its own rate; launches at the song's.
    ASSERT_EQ(regions().size(), 2u);
    // Clip positions are scaled from the track's edit rate to the file's rate: 441 * 48000 / 44100
    // = 480, and 2205 * 48000 / 44100 = 2400.
    EXPECT_EQ(regions()[0].start, 480);
    EXPECT_EQ(regions()[0].length, 2400);
    EXPECT_EQ(regions()[1].at, 2205);
}

TEST_F(OmfImport, MoreThanTwoChannelsAreRefused) {
    {
        OmfBuilder b(omf());
        omfSegObj_t s = b.Track("T");
        ASSERT_EQ(omfTestAppendClip(s, 10, {b.Media("Surround.wav", 10, 44100, 3), 1, 0}), 0);
    }
    // Refusing the media does not end the import. It is reported by an alert of its own, and the
    // log alert does not follow.
    ASSERT_EQ(Import(), 1);
    EXPECT_EQ(Fake().alerts,
              std::vector<std::string>{"[1][Can't import interleaved audio with more than 2 channels][OK]"});
    EXPECT_TRUE(regions().empty());
}

TEST_F(OmfImport, StereoMediaIsCopiedInterleaved) {
    {
        OmfBuilder b(omf());
        omfSegObj_t s = b.Track("T");
        ASSERT_EQ(omfTestAppendClip(s, 10, {b.Media("Keys.wav", 10, 44100, 2), 1, 0}), 0);
    }
    ASSERT_EQ(Import(), 1);
    const WaveInfo w = ReadWave(media() + "Keys.wav");
    ASSERT_EQ(w.channels, 2);
    ASSERT_EQ(w.frames, 10);
    // In an interleaved file, frame i of two channels sits at 2i and 2i + 1. The lanes differ at
    // each frame, so swapped or doubled lanes fail here.
    for (int32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(w.samples[size_t(2 * i)], OmfBuilder::Sample(i, 0));
        EXPECT_EQ(w.samples[size_t(2 * i + 1)], OmfBuilder::Sample(i, 1));
    }
}

TEST_F(OmfImport, AnUnfoundFileMobIsLoggedAndAnImportWithoutErrorsLeavesAnOldLog) {
    {
        OmfBuilder b(omf());
        omfSegObj_t s = b.Track("T");
        ASSERT_EQ(omfTestAppendClip(s, 10, {b.Media("Lost.wav", 10), 1, 0}), 0);
    }
    // Put there before an import that has no errors, to show that the log is opened only once
    // there is something to write.
    std::ofstream(dir.file("omfErrLog.txt")) << "old";
    ASSERT_EQ(Import(), 1);
    std::stringstream old;
    old << std::ifstream(dir.file("omfErrLog.txt")).rdbuf();
    EXPECT_EQ(old.str(), "old");

    // Both the count and the media pass search for the file mob.
    omfTestFailCall("omfiMobGetNextSource", OM_ERR_MOB_NOT_FOUND, 2);
    Fake().alerts.clear();
    // The unfound mob costs only its own clip, so the import still reports 1.
    ASSERT_EQ(Import(), 1);
    std::stringstream log;
    log << std::ifstream(dir.file("omfErrLog.txt")).rdbuf();
    // Only the beginning is compared, because the toolkit's own error text follows. As the log now
    // starts with entry 1, the text "old" was replaced and not added to.
    EXPECT_EQ(log.str().rfind("1 : Can't import file 'Lost.wav' because of : An OMF error has occurred", 0),
              0u)
        << log.str();
    EXPECT_EQ(Fake().alerts, std::vector<std::string>{kLogAlert});
}

TEST_F(OmfImport, AMissingFileIsAskedForAndTheNextOfItsFolderFoundThroughTheCache) {
    const std::string elsewhere = dir.file("Elsewhere/");
    fs::create_directories(elsewhere);
    // Silence is enough here, since the test looks at paths and not at samples. The files run at
    // the song's rate, so no rate question gets into the alerts.
    for (const char* name : {"A.wav", "B.wav"}) {
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open((elsewhere + name).c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        std::vector<int16_t> zeros(100);
        sf_writef_short(f, zeros.data(), 100);
        sf_close(f);
    }
    {
        OmfBuilder b(omf());
        omfSegObj_t s = b.Track("T");
        ASSERT_EQ(omfTestAppendClip(s, 50, {b.Referenced("A", "C:\\Takes\\A.wav", 100), 1, 0}), 0);
        ASSERT_EQ(omfTestAppendClip(s, 50, {b.Referenced("B", "C:\\Takes\\B.wav", 100), 1, 0}), 0);
    }
    // The host gives this one path for each request. If B.wav were asked for too, a second title
    // would appear in the list checked below.
    Fake().open_path = elsewhere + "A.wav";
    ASSERT_EQ(Import(), 1);
    // The title has the bare file name, cut from the DOS path at its backslashes, while the alert
    // shows the whole path.
    EXPECT_EQ(Fake().open_titles, std::vector<std::string>{"Where is \"A.wav\"?"});
    EXPECT_EQ(Fake().alerts,
              std::vector<std::string>{"[2][File not found:|Name: C:\\Takes\\A.wav| |Please use the "
                                       "following dialog to choose the correct path.][OK]"});
    EXPECT_EQ(Fake().progress,
              (std::vector<std::string>{"Importing Audio data, file \"A.wav\" mob \"A\" (1 of 2)", "end",
                                        "Importing Audio data, file \"B.wav\" mob \"B\" (2 of 2)", "end"}));
    ASSERT_EQ(regions().size(), 2u);
    EXPECT_EQ(regions()[0].path, elsewhere + "A.wav");
    // Choosing A.wav ties the folder C:\Takes to the folder it was found in, so B.wav is looked
    // for there without asking.
    EXPECT_EQ(regions()[1].path, elsewhere + "B.wav");
    EXPECT_EQ(regions()[1].at, 50);
}

} // namespace
} // namespace mizar::interchange

namespace mizar::interchange {
namespace {

// What the OMF export writes with its audio comes back as the tracks, names, launches and samples
// it was made from.
TEST_F(OmfImport, AnExportWithItsAudioImportsBackIntoAnEmptySong) {
    constexpr int32_t kFamily = 1;
    Fake().rate = 48000;
    const int32_t take = test::AddEntry("Take.wav", 1, 16, 48000, 48000);
    // A stereo file of half a second. Its two lanes are placed by separate segments below, as lane
    // 0 and lane 1, while the mono take uses -1.
    const int32_t keys = test::AddEntry("Keys.wav", 2, 16, 48000, 24000);
    test::AddChannel(kFamily, 0, false);
    test::AddTrack(kFamily, 0, "Audio 1", "Vox");
    test::AddChannel(kFamily, 2, true, 1);
    test::AddTrack(kFamily, 2, "Audio 3", "Keys");
    // Position, length, entry and start in the file, in that order. These are the numbers that
    // have to come back from the import.
    test::AddSegment(1000, 20000, take, 500, kFamily, 0, -1);
    test::AddSegment(30000, 10000, take, 0, kFamily, 0, -1);
    test::AddSegment(0, 24000, keys, 0, kFamily, 2, 0);
    test::AddSegment(0, 24000, keys, 0, kFamily, 2, 1);
    // The export writes to the very path that Import reads, so the round trip needs no copying.
    Fake().save_path = omf();
    ASSERT_EQ(OI_DOOMFExport(1, 1, 1, 0, 0, 0), 1);
    const std::string listing = omfTestListFile(omf().c_str());

    // Drops the exported song, so that the tracks and regions found afterwards can only come from
    // the import. The rate is set to 48,000 again, which is why no rate question is expected.
    test::FakeReset();
    Fake().rate = 48000;
    ASSERT_EQ(Import(), 1);
    EXPECT_EQ(Fake().alerts, std::vector<std::string>{});
    std::vector<std::string> names;
    for (const test::FakeImportedTrack& t : Fake().imported_tracks)
        names.push_back(t.name);
    // A stereo track comes back as two mono tracks, marked by a suffix to its name. Three tracks
    // are therefore expected from the two that were exported.
    EXPECT_EQ(names, (std::vector<std::string>{"Vox", "Keys -L", "Keys -R"})) << listing;
    ASSERT_EQ(regions().size(), 4u) << listing;
    struct Expected {
        int32_t track;
        int64_t at, length, start;
    } expected[] = {{1, 1000, 20000, 500}, {1, 30000, 10000, 0}, {2, 0, 24000, 0}, {3, 0, 24000, 0}};
    // Regions arrive track by track and in song order within a track. Track numbers count from 1,
    // in the order of the names above.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(regions()[i].track, expected[i].track) << i;
        EXPECT_EQ(regions()[i].at, expected[i].at) << i;
        EXPECT_EQ(regions()[i].length, expected[i].length) << i;
        EXPECT_EQ(regions()[i].start, expected[i].start) << i;
    }
    // The media in the chosen folder, as sox reads it.
    const std::string vox = regions()[0].path;
    EXPECT_EQ(vox.rfind(media(), 0), 0u) << vox;
    EXPECT_EQ(Soxi("-s", vox), "48000");
    EXPECT_EQ(Soxi("-r", vox), "48000");
    EXPECT_EQ(Soxi("-c", vox), "1");
    EXPECT_EQ(Soxi("-s", regions()[2].path), "24000");
    // The two lanes are stored as separate mono media, so their regions may not share a file.
    EXPECT_NE(regions()[2].path, regions()[3].path);
}

} // namespace
} // namespace mizar::interchange

namespace mizar::interchange {
namespace {

// Writes mono silence at the tests' song rate. A failing ASSERT leaves only this helper and not
// the test that called it.
void WriteWave(const std::string& path, int32_t frames = 100) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << path;
    std::vector<int16_t> zeros(size_t(frames), 0);
    sf_writef_short(f, zeros.data(), frames);
    sf_close(f);
}

TEST_F(OmfImport, LocatorsResolveByPathBesideTheOmfFileAndByMacintoshFolder) {
    const std::string elsewhere = dir.file("Elsewhere/");
    fs::create_directories(elsewhere);
    WriteWave(elsewhere + "Net.wav");
    WriteWave(dir.file("Beside.wav"));
    WriteWave(elsewhere + "M1.wav");
    WriteWave(elsewhere + "M2.wav");
    {
        OmfBuilder b(omf());
        omfSegObj_t s = b.Track("T");
        // A network locator holds a usable path, so the file is opened where it says.
        ASSERT_EQ(omfTestAppendClip(s, 10, {b.Referenced("Net", elsewhere + "Net.wav", 100, "NET"), 1, 0}),
                  0);
        // This path doesn't exist here. The file is found by its name alone in the folder of the
        // OMF file.
        ASSERT_EQ(omfTestAppendClip(s, 10, {b.Referenced("Beside", "D:\\Gone\\Beside.wav", 100), 1, 0}), 0);
        // A Macintosh locator gives numbers for volume and directory instead of a path. Both clips
        // share 3 and 42, so one answer can serve them both.
        ASSERT_EQ(omfTestAppendClip(s, 10, {b.Referenced("M1", "M1.wav", 100, "MAC", 3, 42), 1, 0}), 0);
        ASSERT_EQ(omfTestAppendClip(s, 10, {b.Referenced("M2", "M2.wav", 100, "MAC", 3, 42), 1, 0}), 0);
    }
    Fake().open_path = elsewhere + "M1.wav";
    ASSERT_EQ(Import(), 1);
    // Only the first Macintosh file is asked for: the second is in the same volume and directory.
    EXPECT_EQ(Fake().alerts,
              std::vector<std::string>{"[2][File not found:| |Volume: 3|Dir: 42|Name: M1.wav| "
                                       "|Please use the following dialog to choose the correct "
                                       "path.][OK]"});
    ASSERT_EQ(regions().size(), 4u);
    EXPECT_EQ(regions()[0].path, elsewhere + "Net.wav");
    EXPECT_EQ(regions()[1].path, dir.file("Beside.wav"));
    EXPECT_EQ(regions()[2].path, elsewhere + "M1.wav");
    EXPECT_EQ(regions()[3].path, elsewhere + "M2.wav");
    // A file not chosen imports nothing of its clips and is logged.
    test::FakeReset();
    Fake().rate = 44100;
    // Without this the folder chosen in the first import would be remembered, and the Macintosh
    // files would be found again with no question.
    Library().relinkCache = RelinkCache{};
    ASSERT_EQ(Import(), 1);
    // The network file and the one beside the OMF file are still found; the two Macintosh files
    // are not.
    EXPECT_EQ(regions().size(), 2u);
    EXPECT_EQ(Fake().alerts.back(), kLogAlert);
}

TEST_F(OmfImport, PannedClipsAndClipsInNestedScopesAreImportedAtTheirPlace) {
    {
        OmfBuilder b(omf());
        const omfMobID_t a = b.Media("A.wav", 1000);
        omfSegObj_t s = b.Track("T");
        ASSERT_EQ(omfTestAppendFiller(s, 100), 0);
        // The clip inside the pan effect is imported like a plain one: 200 long, from sample 10 of
        // the media.
        ASSERT_EQ(omfTestAppendPan(s, 200, {a, 1, 10}, 0, 1), 0);
        omfSegObj_t scope = nullptr;
        ASSERT_EQ(omfTestAppendNestedScope(s, 300, &scope), 0);
        // The position inside a scope counts from where the scope starts: 100 of filler and 200 of
        // pan put this clip at 300. The scope's full 300 then put the next clip at 600.
        ASSERT_EQ(omfTestScopeAppendClip(scope, 300, {a, 1, 20}), 0);
        ASSERT_EQ(omfTestAppendClip(s, 50, {a, 1, 30}), 0);
    }
    ASSERT_EQ(Import(), 1);
    ASSERT_EQ(regions().size(), 3u);
    EXPECT_EQ(regions()[0].at, 100);
    EXPECT_EQ(regions()[0].start, 10);
    EXPECT_EQ(regions()[0].length, 200);
    EXPECT_EQ(regions()[1].at, 300);
    EXPECT_EQ(regions()[1].start, 20);
    EXPECT_EQ(regions()[2].at, 600);
    EXPECT_EQ(regions()[2].length, 50);
}

TEST_F(OmfImport, DamagedOrForeignFilesEndTheImportWithTheToolkitsError) {
    std::ofstream(omf(), std::ios::binary) << "RIFF....WAVEfmt ";
    // A file the toolkit can't open ends the import with 0 and one alert, unlike media errors,
    // which are logged and skipped.
    EXPECT_EQ(Import(), 0);
    ASSERT_EQ(Fake().alerts.size(), 1u);
    EXPECT_EQ(Fake().alerts[0].rfind("[1][An OMF error has occurred:| |Error code: 3|", 0), 0u)
        << Fake().alerts[0];
    EXPECT_TRUE(Fake().imported_tracks.empty());
    // A failure in the middle of the media pass ends it the same way, the file closed.
    {
        OmfBuilder b(omf());
        omfSegObj_t s = b.Track("T");
        ASSERT_EQ(omfTestAppendClip(s, 10, {b.Media("A.wav", 10), 1, 0}), 0);
    }
    // The host still holds the alert of the first import, and the count below expects one alert
    // from the second alone.
    Fake().alerts.clear();
    omfTestFailCall("omfiMobGetNextTrack", OM_ERR_BAD_RECORD);
    EXPECT_EQ(Import(), 0);
    ASSERT_EQ(Fake().alerts.size(), 1u);
    EXPECT_EQ(Fake().alerts[0].rfind("[1][An OMF error has occurred:| |Error code: 5|", 0), 0u)
        << Fake().alerts[0];
    // The failure comes before any track was given to the host, so the song is left as it was.
    EXPECT_TRUE(Fake().imported_tracks.empty());
}

TEST_F(OmfImport, NewFilesStayInTheChosenFolderWhateverTheMobIsNamed) {
    {
        OmfBuilder b(omf());
        omfSegObj_t s = b.Track("T");
        for (const char* name : {"", "..", "../../Escape.wav", "a/b:c*.wav"})
            ASSERT_EQ(omfTestAppendClip(s, 3, {b.Media(name, 3), 1, 0}), 0);
    }
    ASSERT_EQ(Import(), 1);
    ASSERT_EQ(regions().size(), 4u);
    for (const test::FakeImportedRegion& r : regions()) {
        // The media path ends in a slash, and parent_path of such a path just drops it. Both sides
        // therefore name the same folder, and a file in a subfolder or outside would differ.
        EXPECT_EQ(fs::path(r.path).parent_path(), fs::path(media()).parent_path()) << r.path;
        EXPECT_TRUE(fs::is_regular_file(r.path)) << r.path;
    }
    // An empty name is replaced by a fixed one, which then gets the usual extension.
    EXPECT_EQ(regions()[0].path, media() + "No Name.WAV");
    EXPECT_FALSE(fs::exists(dir.file("Escape.wav")));
}

TEST_F(OmfImport, AFolderThatTakesNoFileIsLoggedAndImportsNothing) {
    {
        OmfBuilder b(omf());
        omfSegObj_t s = b.Track("T");
        ASSERT_EQ(omfTestAppendClip(s, 3, {b.Media("A.wav", 3), 1, 0}), 0);
    }
    // The folder "Missing" is never created, so creating the copy fails. The log still gets
    // written because it goes beside the OMF file and not into the media folder.
    EXPECT_EQ(OI_DOOMFImport(omf().c_str(), dir.file("Missing/").c_str()), 1);
    EXPECT_TRUE(regions().empty());
    EXPECT_EQ(Fake().alerts, std::vector<std::string>{kLogAlert});
    std::stringstream log;
    log << std::ifstream(dir.file("omfErrLog.txt")).rdbuf();
    EXPECT_EQ(log.str(),
              "1 : Can't import file '" + dir.file("Missing/A.wav") + "' because it could not be created\n");
}

TEST_F(OmfImport, AClipBeyondWhatASongHoldsIsSkippedAndSaidSo) {
    {
        OmfBuilder b(omf());
        const omfMobID_t a = b.Media("A.wav", 10);
        omfSegObj_t s = b.Track("T");
        ASSERT_EQ(omfTestAppendClip(s, 10, {a, 1, 0}), 0);
        // With the ten units of the first clip this puts the second at 10 + 2130706432 =
        // 2130706442, the number shown in the alert.
        ASSERT_EQ(omfTestAppendFiller(s, 0x7f000000), 0);
        ASSERT_EQ(omfTestAppendClip(s, 10, {a, 1, 0}), 0);
    }
    ASSERT_EQ(Import(), 1);
    // Only the clip that lies too far out is dropped; the one before it stays. This is no logged
    // error, so the log alert is absent.
    EXPECT_EQ(regions().size(), 1u);
    EXPECT_EQ(Fake().alerts,
              std::vector<std::string>{"[1][Skipping Audio Part - edit point 2130706442 too big][OK]"});
}

} // namespace
} // namespace mizar::interchange

namespace mizar::interchange {
namespace {

// Media at 48 and 44.1 kHz, written by sox, stored in the OMF file and referenced by it, imported
// into a 44.1 kHz song: "Convert" makes new files at the song's rate (as long as sox's own
// conversion makes them, the samples within the quadratic converter's error), "Don't convert"
// keeps the files and counts their regions in their own samples.
class OmfImportRates : public OmfImport {
protected:
    void SetUp() override {
        // The base part comes first, because it prepares the host and creates the media folder.
        OmfImport::SetUp();
        fs::create_directories(dir.file("Takes"));
        // One second of a 440 Hz sine at half volume, so the peak is near 16384. The -R option
        // makes sox repeat its dither exactly, so each run sees the same samples.
        for (const int32_t rate : {48000, 44100})
            ASSERT_EQ(mizar::test::RunChild({"sox", "-R", "-n", "-r", std::to_string(rate), "-b", "16", "-c",
                                             "1", take(rate), "synth", "1", "sine", "440", "vol", "0.5"})
                          .status,
                      0);
    }
    std::string take(int32_t rate) const { return dir.file("Takes/Tone" + std::to_string(rate) + ".wav"); }
    // One track of four clips, 0.5 s each from 0.1 s into the media: the stored 48 kHz and 44.1 kHz
    // media, then the referenced files of the same rates.
    void Build() {
        OmfBuilder b(omf());
        // The stored media are filled with samples read back from the sox files, so stored and
        // referenced audio are the same and their conversions can be held against one reference.
        const omfMobID_t ids[] = {b.MediaOf("Stored48.wav", ReadWave(take(48000)).samples, 48000),
                                  b.MediaOf("Stored44.wav", ReadWave(take(44100)).samples, 44100),
                                  b.Referenced("Ref48", take(48000), 48000),
                                  b.Referenced("Ref44", take(44100), 44100)};
        omfSegObj_t s = b.Track("Tones");
        // Track units are 1/44100 s, so each clip is 0.5 s long and starts 0.1 s into its media,
        // whatever the rate of that media. The clips follow one another at multiples of 22050.
        for (const omfMobID_t& id : ids)
            ASSERT_EQ(omfTestAppendClip(s, 22050, {id, 1, 4410}), 0);
    }
    std::vector<std::string> MediaFolder() const {
        std::vector<std::string> names;
        for (const fs::directory_entry& e : fs::directory_iterator(media()))
            names.push_back(e.path().filename().string());
        // A directory is listed in no fixed order, so the names are sorted before tests compare
        // them.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(OmfImportRates, ConvertMakesFilesAtTheSongsRateAndScalesTheRegions) {
    Build();
    Fake().answers = {1};
    ASSERT_EQ(Import(), 1);
    // Two of the four media run at 48 kHz, but the question comes once.
    EXPECT_EQ(Fake().alerts, std::vector<std::string>{kRateQuestion});
    ASSERT_EQ(regions().size(), 4u);
    // Only the 48 kHz referenced file is copied; the one at the song's rate is played where it is.
    EXPECT_EQ(regions()[0].path, media() + "Stored48.wav");
    EXPECT_EQ(regions()[1].path, media() + "Stored44.wav");
    EXPECT_EQ(regions()[2].path, media() + "Tone48000.wav");
    EXPECT_EQ(regions()[3].path, take(44100));
    EXPECT_EQ(MediaFolder(), (std::vector<std::string>{"Stored44.wav", "Stored48.wav", "Tone48000.wav"}));
    // The referenced original must not be altered: the conversion goes to a new file in the media
    // folder.
    EXPECT_EQ(Soxi("-r", take(48000)), "48000");
    // Once the files run at the song's rate, clip units and file samples are the same, so the
    // numbers come through unscaled.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(regions()[i].start, 4410) << i;
        EXPECT_EQ(regions()[i].length, 22050) << i;
        EXPECT_EQ(regions()[i].at, int64_t(i) * 22050) << i;
    }
    // sox's own conversion of the same media as the reference.
    const std::string reference = dir.file("Reference.wav");
    ASSERT_EQ(mizar::test::RunChild({"sox", take(48000), "-r", "44100", reference}).status, 0);
    const WaveInfo sox = ReadWave(reference);
    // One second stays one second: 48,000 samples become 44,100.
    ASSERT_EQ(sox.frames, 44100);
    for (const std::string& path : {media() + "Stored48.wav", media() + "Tone48000.wav"}) {
        const WaveInfo w = ReadWave(path);
        EXPECT_EQ(w.rate, 44100) << path;
        EXPECT_EQ(w.channels, 1) << path;
        EXPECT_EQ(w.frames, sox.frames) << path;
        ASSERT_GE(w.frames, 44000) << path;
        // Sample for sample on sox's output (no lag), within 0.1 % of full scale away from the ends.
        double worst = 0;
        // The first 100 samples and about the last 100 are left out, since two converters treat
        // the edges of the signal differently.
        for (size_t i = 100; i < 44000; ++i)
            worst = std::max(worst, std::abs(double(w.samples[i]) - double(sox.samples[i])));
        // 33 of 32768 is about 0.1 %. A shift by even one sample would exceed this, as the sine
        // moves by up to about 1,000 between neighbouring samples.
        EXPECT_LT(worst, 33) << path;
        // Two silent files would also agree with each other. This shows that the tone is really
        // there, near its peak of 16384.
        EXPECT_GT(*std::max_element(w.samples.begin(), w.samples.end()), 16000) << path;
    }
    EXPECT_EQ(ReadWave(media() + "Stored44.wav").frames, 44100);

    // Two channels convert each in its own lane: the sine as sox has it, a constant as it is.
    {
        // Replaces the OMF file but leaves the media folder alone, so the mono conversion from the
        // first import is still there to compare with.
        OmfBuilder b(omf());
        const omfMobID_t id = b.MediaOf("Wide48.wav", ReadWave(take(48000)).samples, 48000, 1000);
        ASSERT_EQ(omfTestAppendClip(b.Track("Wide"), 22050, {id, 1, 0}), 0);
    }
    Fake().answers = {1};
    ASSERT_EQ(Import(), 1);
    const WaveInfo wide = ReadWave(media() + "Wide48.wav");
    EXPECT_EQ(wide.rate, 44100);
    ASSERT_EQ(wide.channels, 2);
    EXPECT_EQ(wide.frames, 44100);
    const WaveInfo mono = ReadWave(media() + "Stored48.wav");
    // The first lane must equal the mono conversion exactly, because the same samples went in. The
    // constant must stay exactly 1000, as nothing may leak between lanes. Two frames at each end
    // are left out.
    for (size_t i = 2; i + 2 < size_t(wide.frames); i += 101) {
        ASSERT_EQ(wide.samples[2 * i], mono.samples[i]) << i;
        ASSERT_EQ(wide.samples[2 * i + 1], 1000) << i;
    }
}

TEST_F(OmfImportRates, DontConvertKeepsTheFilesAndCountsInTheirOwnSamples) {
    Build();
    Fake().answers = {2};
    ASSERT_EQ(Import(), 1);
    EXPECT_EQ(Fake().alerts, std::vector<std::string>{kRateQuestion});
    ASSERT_EQ(regions().size(), 4u);
    EXPECT_EQ(regions()[2].path, take(48000));
    // Stored media need files of their own even when nothing is converted. Referenced files are
    // used where they are, so they add nothing here.
    EXPECT_EQ(MediaFolder(), (std::vector<std::string>{"Stored44.wav", "Stored48.wav"}));
    const WaveInfo stored = ReadWave(media() + "Stored48.wav");
    EXPECT_EQ(stored.rate, 48000);
    // Without conversion the stored samples must come out bit for bit.
    EXPECT_EQ(stored.samples, ReadWave(take(48000)).samples);
    // 0.1 s and 0.5 s are 4,800 and 24,000 samples of a 48 kHz file; launches stay at the song's.
    const int64_t starts[] = {4800, 4410, 4800, 4410}, lengths[] = {24000, 22050, 24000, 22050};
    // Start and length follow each file's own rate, while positions are the same as in the
    // converted import.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(regions()[i].start, starts[i]) << i;
        EXPECT_EQ(regions()[i].length, lengths[i]) << i;
        EXPECT_EQ(regions()[i].at, int64_t(i) * 22050) << i;
    }
}

// What cannot be read, converted or written is logged, its clips skipped, and no file of it is
// left in the media folder, finished or not.
TEST_F(OmfImportRates, MediaThatCannotBeReadConvertedOrWrittenLeavesNothing) {
    // One way of failing, with the expected log, media folder and number of regions. The counts
    // follow from what survives: damage costs the referenced 48 kHz clip, a missing converter both
    // 48 kHz clips, and a full disk each clip that needs a new file.
    struct Case {
        const char* what;
        bool damaged, no_converter, small_disk;
        std::vector<std::string> log; // the log's lines
        std::vector<std::string> left;
        size_t regions;
    } cases[] = {
        {"damaged file",
         true,
         false,
         false,
         {"1 : Can't import file '" + take(48000) + "' because it could not be read"},
         {"Stored44.wav", "Stored48.wav"},
         3},
        {"no converter",
         false,
         true,
         false,
         {"1 : Can't import file '" + media() +
              "Stored48.wav' because its sample rate could not be converted",
          "2 : Can't import file '" + take(48000) + "' because its sample rate could not be converted"},
         {"Stored44.wav"},
         2},
        {"full disk",
         false,
         false,
         true,
         {"1 : Can't import file '" + media() + "Stored48.wav' because it could not be written",
          "2 : Can't import file '" + media() + "Stored44.wav' because it could not be written",
          "3 : Can't import file '" + media() + "Tone48000.wav' because it could not be written"},
         {},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::FakeReset();
        Fake().rate = 44100;
        // Copies made in an earlier case would otherwise show up in this case's folder listing and
        // change the numbered names.
        fs::remove_all(media());
        fs::create_directories(media());
        fs::remove(dir.file("omfErrLog.txt"));
        // Has to run before the file is damaged, because Build reads that same file for the stored
        // 48 kHz media. This way only the referenced clip suffers.
        Build();
        if (c.damaged) {
            // The header promises more than a chunk holds.
            static constexpr char kDamaged[] = "RIFF\x24\0\0\0WAVEfmt \xff\0\0\0";
            // The size is taken from the array because the data holds zero bytes, at which a
            // string length would stop. One is subtracted for the closing zero that the compiler
            // adds.
            std::ofstream(take(48000), std::ios::binary | std::ios::trunc)
                .write(kDamaged, sizeof kDamaged - 1);
        }
        Fake().no_converter = c.no_converter;
        Fake().answers = {1};
        // Growing past the file size limit raises SIGXFSZ, which ends the process by default. With
        // the signal ignored, the write fails with an error that the importer can handle.
        struct sigaction ignore {
        }, old{};
        rlimit saved{};
        if (c.small_disk) {
            // Files may not grow beyond 20,000 bytes: every media copy fails, the log still writes.
            ignore.sa_handler = SIG_IGN;
            sigaction(SIGXFSZ, &ignore, &old);
            getrlimit(RLIMIT_FSIZE, &saved);
            rlimit small = saved;
            // Only the soft limit is lowered, so it can be raised again without privileges. A copy
            // at 44.1 kHz needs about 88,200 bytes and fails, while the log's few lines fit.
            small.rlim_cur = 20000;
            setrlimit(RLIMIT_FSIZE, &small);
        }
        // The result is kept and checked later, so that nothing can leave the function while the
        // lowered limit is in force.
        const int32_t result = Import();
        if (c.small_disk) {
            // The limit is lifted before the signal's old handling returns, so no write in between
            // can end the process.
            setrlimit(RLIMIT_FSIZE, &saved);
            sigaction(SIGXFSZ, &old, nullptr);
        }
        EXPECT_EQ(result, 1);
        EXPECT_EQ(Fake().alerts.back(), kLogAlert);
        std::ifstream log(dir.file("omfErrLog.txt"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(log, line);)
            lines.push_back(line);
        EXPECT_EQ(lines, c.log);
        EXPECT_EQ(MediaFolder(), c.left);
        // Clips of what was imported stay; the others are skipped.
        for (const test::FakeImportedRegion& r : regions())
            EXPECT_TRUE(fs::is_regular_file(r.path)) << r.path;
        // In the full disk case one clip remains: its file is referenced and runs at the song's
        // rate, so it needs no copy.
        EXPECT_EQ(regions().size(), c.regions);
        // The next case builds its media from this file, so the damaged one is made anew with the
        // same sox options.
        if (c.damaged) {
            ASSERT_EQ(mizar::test::RunChild({"sox", "-R", "-n", "-r", "48000", "-b", "16", "-c", "1",
                                             take(48000), "synth", "1", "sine", "440", "vol", "0.5"})
                          .status,
                      0);
        }
    }
}

// Referenced files of other depths and containers, as sox writes them, convert like the 16-bit
// WAVE file: the copies are WAVE files of the same depth at 44.1 kHz whose samples match the
// 16-bit copy within what the depth holds.
TEST_F(OmfImportRates, OtherDepthsAndAiffFilesConvertLikeTheSixteenBitWave) {
    // The tolerance follows from the depth: one step of an 8-bit sample is 256 in 16-bit units, so
    // 300 allows little more than one step.
    struct Format {
        const char* name;
        std::vector<std::string> sox; // output options
        int32_t bits;
        int tolerance; // in 16-bit units
    } formats[] = {{"Aiff16.aif", {"-b", "16"}, 16, 1},
                   {"Wave24.wav", {"-b", "24"}, 24, 2},
                   {"Wave8.wav", {"-b", "8", "--no-dither"}, 8, 300},
                   {"Float.wav", {"-e", "floating-point", "-b", "32"}, 32, 2}};
    {
        OmfBuilder b(omf());
        omfSegObj_t s = b.Track("Formats");
        // This clip comes first, so its region has index 0 and its copy is the reference. Format k
        // is therefore found at region k + 1.
        ASSERT_EQ(omfTestAppendClip(s, 22050, {b.Referenced("Ref48", take(48000), 48000), 1, 0}), 0);
        for (const Format& f : formats) {
            std::vector<std::string> argv{"sox", "-R", take(48000)};
            argv.insert(argv.end(), f.sox.begin(), f.sox.end());
            argv.push_back(dir.file(std::string("Takes/") + f.name));
            ASSERT_EQ(mizar::test::RunChild(argv).status, 0) << f.name;
            // The last argument is the output path just given to sox, so the locator names the
            // file that was written.
            ASSERT_EQ(omfTestAppendClip(s, 22050, {b.Referenced(f.name, argv.back(), 48000), 1, 0}), 0);
        }
    }
    Fake().answers = {1};
    ASSERT_EQ(Import(), 1);
    EXPECT_EQ(Fake().alerts, std::vector<std::string>{kRateQuestion});
    ASSERT_EQ(regions().size(), 5u);
    const WaveInfo reference = ReadWave(media() + "Tone48000.wav");
    ASSERT_EQ(reference.rate, 44100);
    for (size_t k = 0; k < 4; ++k) {
        const Format& f = formats[k];
        SCOPED_TRACE(f.name);
        const std::string copy = regions()[k + 1].path;
        EXPECT_EQ(fs::path(copy).parent_path(), fs::path(media()).parent_path());
        // The AIFF source is checked here too, so its copy must have changed its extension along
        // with its container.
        EXPECT_EQ(fs::path(copy).extension(), ".wav");
        EXPECT_EQ(Soxi("-r", copy), "44100");
        // Conversion changes the rate but keeps the depth of the source.
        EXPECT_EQ(Soxi("-b", copy), std::to_string(f.bits));
        const WaveInfo w = ReadWave(copy);
        // The loop below indexes both files up to this length, so a difference has to stop the
        // test here.
        ASSERT_EQ(w.frames, reference.frames);
        int worst = 0;
        for (size_t i = 0; i < size_t(w.frames); i += 7)
            worst = std::max(worst, std::abs(int(w.samples[i]) - int(reference.samples[i])));
        EXPECT_LE(worst, f.tolerance);
    }
}

} // namespace
} // namespace mizar::interchange
