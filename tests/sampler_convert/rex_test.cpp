/*
 * Drives the loop import end to end against a substitute loop library whose result codes and
 * version number can be forced. A test writes a loop fixture, imports it, then judges the outcome
 * by the alert log, the rendered audio file, the instrument's zones and the song's events. RexTest
 * prepares the library and the hooks, RexSongTest adds an empty song, and RexArrangeTest adds
 * tracks with audio objects to it. Forced codes, version, hooks, quiet flag and velocity factor
 * are shared by the whole process, so the fixtures put them back around the tests that change
 * them.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../sampler/sampler_test_support.h"
#include "audio/engine/plugin_interface.h"
#include "audio/files/file_formats.h"
#include "audio/files/pool_entry.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "platform/modules/modules.h"
#include "platform/vendor/rex/rex.h"
#include "rex/rex_loop_format.h"
#include "sampler/convert/convert.h"
#include "sampler/convert/rex_import.h"
#include "sampler/instrument.h"
#include "sampler/instrument_folder.h"
#include "sampler/plugin/sampler_plugin.h"
#include "sampler/rex_check.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"

using namespace mizar::sampler;
namespace rexloop = mizar::test::rexloop;
namespace rex = mizar::rex;
namespace fs = std::filesystem;
using mizar::app::FileSpec;

namespace {

// The test library's controls, through the same module the loader binds.
struct FakeControls {
    // Takes the name of a library call and the result code it must answer with; code 0 gives the
    // call its normal behaviour back.
    void (*force)(const char*, int32_t) = nullptr;
    // Sets major, minor and revision as the library will report them. A change matters at the next
    // load, hence the RexReleaseLibrary calls near its uses.
    void (*version)(int32_t, int32_t, int32_t) = nullptr;
    // Number of loop objects created and not yet deleted. Zero at the end of a test shows that
    // neither the import nor the test left one behind.
    int32_t (*live)() = nullptr;
};

// The functions are looked up once, on the first call, and the pointers are kept for the whole
// run. Nothing here releases the module again. A pointer stays null when its function is not
// found, which SetUp checks through force before using it.
FakeControls Controls() {
    static FakeControls c = [] {
        FakeControls f;
        void* m = mizar::platform::LoadModule("REX Shared Library.dll");
        f.force = mizar::platform::FindFunction<void (*)(const char*, int32_t)>(m, "FakeRexForce");
        f.version =
            mizar::platform::FindFunction<void (*)(int32_t, int32_t, int32_t)>(m, "FakeRexSetVersion");
        f.live = mizar::platform::FindFunction<int32_t (*)()>(m, "FakeRexLiveLoops");
        return f;
    }();
    return c;
}

// Joins the lines of an alert with "|", so that one comparison covers both wording and line
// breaks: "a" and "b" give "a|b". Empty lines at the start leave no trace, because the separator
// is added once there is text.
std::string Joined(const mizar::app::ParsedAlert& a) {
    std::string s;
    for (const std::string& l : a.lines)
        s += (s.empty() ? "" : "|") + l;
    return s;
}

class RexTest : public sampler_test::SamplerTest {
protected:
    // Brings the shared state to a known start: no forced codes, version 1.6.0, library released,
    // hooks fresh. The version is set before the release, so the next load in the test body sees
    // it.
    void SetUp() override {
        SamplerTest::SetUp();
        // A fatal failure here makes GoogleTest skip the test body, so the bodies can use the
        // controls without checking them.
        ASSERT_TRUE(Controls().force) << "the test loop library is missing beside the test";
        // A forced code outlives the test that set it, as it is held in the library module; these
        // are cleared in case an earlier test ended with one in place.
        for (const char* call : {"REXCreate", "REXGetInfo", "REXGetCreatorInfo", "REXGetSliceInfo",
                                 "REXSetOutputSampleRate", "REXRenderSlice"})
            Controls().force(call, 0);
        Controls().version(1, 6, 0);
        RexReleaseLibrary();
        SamplerConvertInstall();
        RexHooks& h = RexHooksOf();
        h = RexHooks{};
        // The hooks read the members when called, not now, so a test may still assign tempo_ after
        // SetUp and have the import follow it.
        h.sample_rate = [this] { return rate_; };
        h.tempo = [this] { return tempo_; };
        h.target_folder = [this] { return Folder("audio"); };
        // The result code test leaves this flag on, which would silence the alerts that later
        // tests count.
        g_rex_quiet = false;
    }
    // The hooks hold a pointer to this fixture object, so they are dropped first, before the
    // object goes away.
    void TearDown() override {
        RexHooksOf() = RexHooks{};
        RexReleaseLibrary();
        SamplerTest::TearDown();
    }
    // Writes the loop under the given name in the loops folder. The name matters: its extension
    // decides whether the file is taken for a loop at all, and its stem names the rendered file,
    // the zones and the sequence.
    FileSpec Loop(const std::string& name, const rexloop::Loop& l) {
        const FileSpec spec = Spec("loops", name);
        Write(spec, rexloop::Write(l));
        return spec;
    }
    // Texts of the alerts logged since the last AlertTestReset. A test with several stages resets
    // the log between them, so that index 0 is the alert of the current stage.
    static std::vector<std::string> AlertTexts() {
        std::vector<std::string> t;
        for (const auto& a : mizar::app::AlertTestLog())
            t.push_back(Joined(a));
        return t;
    }
    int32_t rate_ = 48000;
    // In ten-thousandths of a BPM, so this is 120 BPM. The loop fixtures count in thousandths
    // instead: 120000 there is the same tempo.
    int32_t tempo_ = 1200000;
};

// Counts zones from 0 in the instrument's order. Check the result or the zone count before use,
// since there may be no zone n.
SamplerZone* ZoneAt(SamplerInstrument* in, int32_t n) {
    return static_cast<SamplerZone*>(SamplerInstrumentObjectAt(in, kKindZone, n));
}

TEST_F(RexTest, EveryResultCodeShowsItsAlertNamingTheLibrary) {
    // Codes 1 and 2 are successes and show no alert. For the others a typical part of the text is
    // enough, since the whole text also carries the library's name.
    const struct {
        int32_t code;
        const char* fragment; // empty: no alert
    } cases[] = {
        {1, ""},
        {2, ""},
        {100, "Couldn't load the REX Shared Library because there is too little free memory."},
        {101, "Couldn't load the REX Shared Library. The file may be corrupt."},
        {102, "Couldn't load the REX Shared Library because it is too old."},
        {103, "The REX Shared Library could not be found."},
        {104, "or install an older version of the REX Shared Library."},
        {105, "The operation could not be completed because there is too little free memory."},
        {106, "The format of this file is unknown or the file is corrupt."},
        {107, "cannot be loaded with this version of the REX Shared Library. Please update the REX Shared "
              "Library,"},
        {108, "its \"Bars\" and \"Beats\" settings have not been set."},
        {200, "The REX Shared Library has not been loaded."},
        {201, "The REX Shared Library is already loaded."},
        {202, "Invalid handle."},
        {203, "Please set the field to \"sizeof(REXInfo)\" or \"sizeof(REXSliceInfo)\""},
        {204, "Invalid argument."},
        {205, "Invalid slice."},
        {206, "The sample rate must be in the range 1000 Hz - 1000000 Hz, inclusive."},
        {207, "The buffer you have supplied is too small for this slice."},
        {208, "This REX object is being previewed."},
        {209, "This object is not currently being previewed."},
        {210, "The preview tempo must be in the range 20 BPM - 450 BPM, inclusive."},
        {666, "Undefined error. If this happens, you've found a bug in the REX Shared Library."},
    };
    FileSpec spec = Loop("a.rx2", rexloop::Even(4, 1, 4, 100));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        mizar::app::AlertTestReset();
        // The import asks for creator information even when it is not told to show it, so forcing
        // this one call is enough to bring each code out of RexImportLoop.
        Controls().force("REXGetCreatorInfo", c.code);
        rex::Handle h = 0;
        const int32_t r = RexImportLoop(&h, spec, false, nullptr, false, false);
        const auto texts = AlertTexts();
        if (*c.fragment) {
            EXPECT_EQ(r, c.code);
            // On failure the handle stays 0: the loop object created before the failing call is
            // already gone and the caller has nothing to delete.
            EXPECT_EQ(h, 0);
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_NE(texts[0].find(c.fragment), std::string::npos) << texts[0];
            // A leftover placeholder would mean that the library's name was not filled in.
            EXPECT_EQ(texts[0].find("%s"), std::string::npos);
        } else {
            EXPECT_TRUE(texts.empty());
            // After a success the caller owns the loop object and must delete it, or the live
            // count at the end of the test would not be zero.
            RexDeleteObject(&h);
        }
    }
    // Quiet: the code is answered without its alert, and no loop object stays behind.
    mizar::app::AlertTestReset();
    g_rex_quiet = true;
    // The last case left 666 forced on this call. It is cleared so that the 106 from REXCreate is
    // the code that comes back.
    Controls().force("REXGetCreatorInfo", 0);
    Controls().force("REXCreate", 106);
    rex::Handle h = 0;
    EXPECT_EQ(RexImportLoop(&h, spec, false, nullptr, false, false), 106);
    EXPECT_TRUE(AlertTexts().empty());
    // Covers the table above as well: any loop object leaked by one of its failing cases would
    // still be counted here.
    EXPECT_EQ(Controls().live(), 0);
}

// The accepted range starts at 1.1.1 and ends before 2.0.0: 1.1.0 is too old (102), 1.99.0 still
// loads, and 2.0.0 is too new (104).
TEST_F(RexTest, LibraryVersionsOutsideOneOneOneToTwoAreRefused) {
    const struct {
        int32_t major, minor, revision, result;
    } cases[] = {{1, 1, 0, 102}, {0, 9, 9, 102}, {1, 1, 1, 1}, {1, 99, 0, 1}, {2, 0, 0, 104}};
    for (const auto& c : cases) {
        // Packs the version into one number for the failure message: 1.99.0 shows as 19900.
        SCOPED_TRACE(c.major * 10000 + c.minor * 100 + c.revision);
        // Without the release the library from the previous case could still be loaded, and Load
        // would not judge the new version.
        RexReleaseLibrary();
        Controls().version(c.major, c.minor, c.revision);
        EXPECT_EQ(rex::Load(), c.result);
        // A refused version must also leave the library unloaded, so that later calls do not run
        // against it.
        EXPECT_EQ(rex::Loaded(), c.result == 1);
    }
}

TEST_F(RexTest, DescriptionAndTypeCheck) {
    rexloop::Loop l = rexloop::Even(12, 2, 8, 50);
    const FileSpec loop = Loop("Beat.RX2", l);
    std::string text;
    EXPECT_EQ(RexFileDescription(loop, &text), 1);
    // Type, channels, rate, slice count, length in quarters at the time signature, then the two
    // tempos. The length is 8 x 15360 PPQ units, hence 8Q, and the tempos are stored as 120000
    // each.
    EXPECT_EQ(text, "REX2  Stereo  48000 Hz  12 Slc.  8Q@4/4  120.0/120.0 bpm");

    uint32_t type = 0;
    int32_t error = 7;
    EXPECT_EQ(RexFileCheck(loop, &type, &error), 1);
    EXPECT_EQ(type, FourCC("REX2"));

    const FileSpec bad = Spec("loops", "bad.rex");
    // The magic is right but the header breaks off after six bytes. The type is still given, -1
    // marks the file as unusable, and the description claims the file with a text saying so
    // instead of answering 0.
    Write(bad, {'M', 'Z', 'R', 'X', 1, 0});
    EXPECT_EQ(RexFileCheck(bad, &type, &error), 0);
    EXPECT_EQ(type, FourCC("REX "));
    EXPECT_EQ(error, -1);
    EXPECT_EQ(RexFileDescription(bad, &text), 1);
    EXPECT_EQ(text, "Corrupt or unusable ReCycle file");

    // The file selector's line for audio files takes it from the loop import.
    std::string line;
    // The loop line wins although the caller passes WAVE as the type.
    EXPECT_EQ(mizar::audio::files::AudioFileDescribe(loop, FourCC("WAVE"), &line, -1), 16);
    EXPECT_EQ(line, "REX2  Stereo  48000 Hz  12 Slc.  8Q@4/4  120.0/120.0 bpm");

    const FileSpec wav = Spec("loops", "x.wav");
    // Real loop data under a .wav name: the extension rules it out, and error stays 0 because this
    // is a file of another kind, not a broken loop.
    Write(wav, rexloop::Write(l));
    EXPECT_EQ(RexFileCheck(wav, &type, &error), 0);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(RexFileDescription(wav, &text), 0);

    // A library too old is a library problem.
    RexReleaseLibrary();
    Controls().version(1, 0, 0);
    EXPECT_EQ(RexFileCheck(loop, &type, &error), 0);
    EXPECT_EQ(error, -2);
    EXPECT_EQ(RexFileDescription(loop, &text), 1);
    EXPECT_EQ(text, "REX library couldn't be loaded");
    // Checking and describing serve file lists, so even the library failure above is told through
    // return values and text, without an alert.
    EXPECT_TRUE(AlertTexts().empty());
}

TEST_F(RexTest, CreatorInformationIsShownAndItsAbsenceIsSuccess) {
    rexloop::Loop l = rexloop::Even(2, 1, 4, 10);
    // The writer stores the five texts in this order, and the alert must put each one after its
    // own label.
    l.creator = {"Ann", "(c) 2026", "http://x", "a@x", "loop"};
    FileSpec with = Loop("c.rex", l);
    rex::Handle h = 0;
    // The fifth argument asks for the creator alert; the result code test passes false there and
    // gets no such alert on success.
    EXPECT_EQ(RexImportLoop(&h, with, false, nullptr, true, false), 1);
    RexDeleteObject(&h);
    ASSERT_EQ(AlertTexts().size(), 1u);
    EXPECT_EQ(AlertTexts()[0], "ReCycle file creator info:|Creator name: Ann|Copyright: (c) 2026|URL: "
                               "http://x|E-mail: a@x|Comments: loop");
    mizar::app::AlertTestReset();
    // An empty creator list is written as a creator block of zero bytes. The import must take that
    // as success and show nothing, even though showing was requested.
    FileSpec without = Loop("d.rex", rexloop::Even(2, 1, 4, 10));
    EXPECT_EQ(RexImportLoop(&h, without, false, nullptr, true, false), 1);
    RexDeleteObject(&h);
    EXPECT_TRUE(AlertTexts().empty());
    EXPECT_EQ(Controls().live(), 0);
}

TEST_F(RexTest, UnreadableAndOversizedFilesAreRefusedWithTheReadAlert) {
    FileSpec missing = Spec("loops", "none.rex");
    rex::Handle h = 0;
    EXPECT_EQ(RexImportLoop(&h, missing, false, nullptr, false, false), kRexReadFailed);
    ASSERT_EQ(AlertTexts().size(), 1u);
    // A file that cannot be opened and one that is refused for its size share the result code, so
    // the alert text is what tells them apart.
    EXPECT_EQ(AlertTexts()[0], "Unable to open file '" + missing.path() + "'");

    mizar::app::AlertTestReset();
    FileSpec huge = Spec("loops", "huge.rex");
    // The file starts as a valid loop, so its size is the one reason left for refusing it.
    Write(huge, rexloop::Write(rexloop::Even(1, 1, 4, 10)));
    // One byte past the limit, the smallest size that must be refused.
    fs::resize_file(huge.path(), uintmax_t(kRexMaxFileBytes) + 1); // sparse: nothing is written
    EXPECT_EQ(RexImportLoop(&h, huge, false, nullptr, false, false), kRexReadFailed);
    ASSERT_EQ(AlertTexts().size(), 1u);
    EXPECT_EQ(AlertTexts()[0], "Unable to read file '" + huge.path() + "'");

    // Asking without a file selector is a cancel.
    mizar::app::AlertTestReset();
    // The third argument asks the user for a file. SetUp installs no selector hook, so the import
    // ends as cancelled before it tries the missing file, and without an alert.
    EXPECT_EQ(RexImportLoop(&h, missing, true, nullptr, false, false), kRexCancelled);
    EXPECT_TRUE(AlertTexts().empty());
}

TEST_F(RexTest, SliceFramesAtTempoIn64Bits) {
    // A quarter note is 15360 units. At 100 BPM it lasts 0.6 s, which is 28800 frames at 48000 Hz.
    EXPECT_EQ(RexSliceFrame(15360, 1000000, 48000), 28800);
    EXPECT_EQ(RexSliceFrame(0, 1000000, 48000), 0);
    // A position far into a long loop at a slow tempo and a high rate passes 32 bits.
    EXPECT_EQ(RexSliceFrame(int64_t(15360) * 100000, 200000, 192000), int64_t(100000) * 3 * 192000);
}

// Two runs of fifteen keys, 0 to 14 and 16 to 30, with C and A in their middles at 7 and 23. The
// number between them gives "xx" and the one past the end two blanks. Names are two characters
// wide, so naturals end in a blank.
TEST_F(RexTest, KeyNames) {
    const struct {
        int32_t key;
        const char* name;
    } cases[] = {{0, "Cb"},  {7, "C "},  {14, "C#"}, {16, "Ab"},
                 {23, "A "}, {30, "A#"}, {15, "xx"}, {31, "  "}};
    for (const auto& c : cases)
        EXPECT_EQ(KeyNameText(c.key), c.name) << c.key;
}

// The file the loop was rendered to, read back with libsndfile.
struct Rendered {
    SF_INFO info{};
    SF_INSTRUMENT inst{};
    // Stays false when the file has no instrument chunk, and also when it could not be opened.
    bool has_inst = false;
    // Interleaved, so a frame of a stereo file takes two entries.
    std::vector<short> frames;
};
// A file that does not open gives zero frames and an empty vector, not a test failure of its own.
// Check the header fields before indexing into the frames.
Rendered ReadRendered(const std::string& path) {
    Rendered r;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &r.info);
    if (!f) return r;
    r.has_inst = sf_command(f, SFC_GET_INSTRUMENT, &r.inst, sizeof r.inst) == SF_TRUE;
    // libsndfile counts frames while the buffer holds single samples, hence the product with the
    // channel count.
    r.frames.resize(size_t(r.info.frames * r.info.channels));
    sf_readf_short(f, r.frames.data(), r.info.frames);
    sf_close(f);
    return r;
}

// Asks the SoX command line tool for one header field, as a second opinion beside libsndfile. The
// tool must be installed: without it the result is an empty string and the comparison fails.
std::string Soxi(const std::string& option, const std::string& path) {
    std::string out;
    if (FILE* p = popen(("soxi " + option + " '" + path + "' 2>/dev/null").c_str(), "r")) {
        char buf[64];
        while (fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    // The tool ends its answer with a newline, which would spoil an exact comparison.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

TEST_F(RexTest, MonoLoopBecomesOneFileAndEightZonesOnConsecutiveKeys) {
    const FileSpec loop = Loop("Groove.rex", rexloop::Even(8, 1, 4, 1000));
    auto in = std::unique_ptr<SamplerInstrument>(SamplerInstrumentConstruct(false));
    // The last argument chooses the layout of the rendered file: 0 puts the slices end to end, 1
    // puts them where they fall at the song's tempo.
    ASSERT_EQ(RexImportToInstrument(nullptr, in.get(), &loop, false, false, 0), 1);
    const std::string wav = Folder("audio") + "Groove.wav";
    const Rendered r = ReadRendered(wav);
    // 8 slices of 1000 frames with nothing between them.
    EXPECT_EQ(r.info.frames, 8000);
    EXPECT_EQ(r.info.channels, 1);
    EXPECT_EQ(r.info.samplerate, 48000);
    ASSERT_TRUE(r.has_inst);
    EXPECT_EQ(r.inst.basenote, 60);
    ASSERT_EQ(r.inst.loop_count, 1);
    EXPECT_EQ(r.inst.loops[0].start, 0u);
    // The chunk's end is the loop's end as the program's audio files keep it; libsndfile reads it as
    // the last frame looped and adds one.
    EXPECT_EQ(r.inst.loops[0].end, 8000u + 1);
    EXPECT_EQ(Soxi("-s", wav), "8000");
    EXPECT_EQ(Soxi("-r", wav), "48000");
    // Slices end to end: slice 3's last frame is its peak, 4000.
    EXPECT_EQ(r.frames[3999], 4000);
    // First frame of the fifth slice, whose ramp climbs to 5000 over 1000 frames: 5000 x 1 / 1000
    // = 5.
    EXPECT_EQ(r.frames[4000], 5);

    ASSERT_EQ(in->u32(inst::kZoneCount), 8u);
    for (int32_t n = 0; n < 8; ++n) {
        SamplerZone* z = ZoneAt(in.get(), n);
        ASSERT_TRUE(z);
        EXPECT_EQ(z->name(), "Groove - " + std::to_string(n));
        // On an empty instrument the keys start at 36 and rise by one per slice. Low, high and
        // root key are equal, so each key plays one slice at its own pitch.
        EXPECT_EQ(z->u8(zone::kKeyLow), 36 + n);
        EXPECT_EQ(z->u8(zone::kKeyHigh), 36 + n);
        EXPECT_EQ(z->u8(zone::kKeyNote), 36 + n);
        EXPECT_EQ(z->u32(zone::kSampleStart), uint32_t(n * 1000));
        // The end is exclusive: it equals the start of the next zone.
        EXPECT_EQ(z->u32(zone::kSampleEnd), uint32_t(n * 1000 + 1000));
        // The slice's PPQ position sits above the low byte, and the low byte is 1. The slices are
        // half a quarter apart, so slice 3 has 23040 << 8 | 1 = 5898241.
        EXPECT_EQ(z->u32(zone::kSliceWord), uint32_t(n * 15360 / 2) << 8 | 1);
        // Byte 101 is 0 for a mono loop and nonzero for a stereo one, as the next test checks.
        EXPECT_EQ(z->u8(101), 0);
    }
    auto* g = static_cast<SamplerGroup*>(in->heads[kKindGroup]);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->name(), "Groove");
    // In PPQ units like the slice positions, so the two can be compared when a sequence is made
    // from the instrument later.
    EXPECT_EQ(g->u32(group::kLoopLength), uint32_t(4 * 15360));
    EXPECT_EQ(in->name(), "Groove");
    // Saved under a free name in the sampler folder.
    EXPECT_EQ(in->spec.folder, SamplerFolder());
    EXPECT_TRUE(fs::exists(in->spec.path()));
    EXPECT_EQ(Controls().live(), 0);
}

TEST_F(RexTest, StereoLoopAddedAfterTheKeysInUse) {
    auto in = std::unique_ptr<SamplerInstrument>(SamplerInstrumentConstruct(false));
    SamplerZone* used = SamplerZoneConstruct(0, nullptr);
    // Occupies keys 36 to 40, the place where an import into an empty instrument would begin.
    used->set_u8(zone::kKeyLow, 36);
    used->set_u8(zone::kKeyHigh, 40);
    SamplerInstrumentAddObject(in.get(), used, false);
    const FileSpec loop = Loop("Stereo.rx2", rexloop::Even(12, 2, 8, 200));
    ASSERT_EQ(RexImportToInstrument(nullptr, in.get(), &loop, false, false, 0), 1);
    ASSERT_EQ(in->u32(inst::kZoneCount), 13u);
    for (int32_t n = 0; n < 12; ++n) {
        // Zone 0 is the one that was there before, so the slices start at zone 1.
        SamplerZone* z = ZoneAt(in.get(), n + 1);
        EXPECT_EQ(z->u8(zone::kKeyLow), 41 + n);
        EXPECT_NE(z->u8(101), 0);
    }
    EXPECT_EQ(ReadRendered(Folder("audio") + "Stereo.wav").info.channels, 2);
}

TEST_F(RexTest, NoFreeKeyShowsTheAlertAndCreatesNothing) {
    auto in = std::unique_ptr<SamplerInstrument>(SamplerInstrumentConstruct(false));
    SamplerZone* used = SamplerZoneConstruct(0, nullptr);
    used->set_u8(zone::kKeyLow, 0);
    // Leaves keys 126 and 127 free, one fewer than the three slices need.
    used->set_u8(zone::kKeyHigh, 125);
    SamplerInstrumentAddObject(in.get(), used, false);
    const FileSpec loop = Loop("Full.rex", rexloop::Even(3, 1, 4, 100));
    EXPECT_EQ(RexImportToInstrument(nullptr, in.get(), &loop, false, false, 0), -1);
    ASSERT_EQ(AlertTexts().size(), 1u);
    EXPECT_EQ(AlertTexts()[0], "Not enough free keys found in keymap. Operation could not be completed.");
    EXPECT_EQ(in->u32(inst::kZoneCount), 1u);
    // The keys are settled before anything is rendered, so a refusal leaves no audio file, no zone
    // and no loop object behind.
    EXPECT_FALSE(fs::exists(Folder("audio") + "Full.wav"));
    EXPECT_EQ(Controls().live(), 0);

    // Two keys are left: 126 and 127, then the search wraps to 0 and finds nothing more.
    std::vector<int32_t> keys;
    // The same instrument has room for two slices, which shows that the refusal depends on the
    // number of keys asked for.
    EXPECT_EQ(RexAssignKeys(2, in.get(), keys), 1);
    EXPECT_EQ(keys, (std::vector<int32_t>{126, 127}));
}

TEST_F(RexTest, SameLoopReusesItsFileAndAnotherOfTheSameNameIsNumbered) {
    const FileSpec loop = Loop("Same.rex", rexloop::Even(4, 1, 4, 300));
    // The second import finds a file of the same name and content already there and uses it, so no
    // numbered copy appears.
    for (int i = 0; i < 2; ++i) {
        auto in = std::unique_ptr<SamplerInstrument>(SamplerInstrumentConstruct(false));
        ASSERT_EQ(RexImportToInstrument(nullptr, in.get(), &loop, false, false, 0), 1);
    }
    EXPECT_TRUE(fs::exists(Folder("audio") + "Same.wav"));
    EXPECT_FALSE(fs::exists(Folder("audio") + "Same0.wav"));
    // Overwrites the loop with slices one frame longer. The name is unchanged but the rendered
    // audio differs, so a number is added and the earlier file is kept.
    const FileSpec other = Loop("Same.rex", rexloop::Even(4, 1, 4, 301));
    auto in = std::unique_ptr<SamplerInstrument>(SamplerInstrumentConstruct(false));
    ASSERT_EQ(RexImportToInstrument(nullptr, in.get(), &other, false, false, 0), 1);
    EXPECT_TRUE(fs::exists(Folder("audio") + "Same0.wav"));
    // 4 slices of 301 frames: the sample in the instrument refers to the new file and not to the
    // older one of 1200 frames.
    EXPECT_EQ(static_cast<SamplerSample*>(in->heads[kKindSample])->frames(), 1204u);
}

TEST_F(RexTest, SliceModeStartsZonesAtTempoAndEndsThemAtTheLoopEnd) {
    tempo_ = 1000000; // 100 BPM
    // One slice per quarter, so at 100 BPM they start 28800 frames apart although each is just
    // 1000 frames long.
    const FileSpec loop = Loop("Tempo.rex", rexloop::Even(4, 1, 4, 1000));
    auto in = std::unique_ptr<SamplerInstrument>(SamplerInstrumentConstruct(false));
    ASSERT_EQ(RexImportToInstrument(nullptr, in.get(), &loop, false, false, 1), 1);
    const Rendered r = ReadRendered(Folder("audio") + "Tempo.wav");
    // The file ends with the last slice's own audio and is not filled up to the loop's length of 4
    // x 28800 frames.
    EXPECT_EQ(r.info.frames, 3 * 28800 + 1000);
    for (int32_t n = 0; n < 4; ++n) {
        SamplerZone* z = ZoneAt(in.get(), n);
        EXPECT_EQ(z->u32(zone::kSampleStart), uint32_t(n * 28800));
        // Here a zone runs on to the end of the file instead of stopping at its own slice, unlike
        // in the end to end layout.
        EXPECT_EQ(z->u32(zone::kSampleEnd), uint32_t(r.info.frames));
        EXPECT_EQ(r.frames[size_t(n * 28800 + 999)], (n + 1) * 1000);
    }
    // First frame after slice 0: the gap up to the next slice start is silence.
    EXPECT_EQ(r.frames[1000], 0);
}

TEST_F(RexTest, OverlappingSlicesAtTempoAreSummedAndScaledBelowFullScale) {
    rexloop::Loop l = rexloop::Even(2, 1, 1, 0);
    for (rexloop::Slice& s : l.slices)
        s.samples.assign(30000, 30000); // longer than a quarter apart at 120 BPM (24000 frames)
    l.slices[1].ppq = 7680;             // an eighth: 12000 frames later
    const FileSpec loop = Loop("Over.rex", l);
    FileSpec spec = loop;
    rex::Handle h = 0;
    rex::Info info;
    ASSERT_EQ(RexImportLoop(&h, spec, false, &info, false, false), 1);
    std::vector<rex::SliceInfo> slices;
    ASSERT_EQ(RexReadSlices(h, info, slices), 1);
    RexSliceAudio audio;
    ASSERT_EQ(RexRenderAllSlices(h, info, slices, audio), 1);
    // Where the slices overlap they add up to 60000. The gain brings that sum to 32768, about
    // 0.546, and a sum that fits would need no scaling.
    const float gain = RexLoopGain(audio, slices, 1, tempo_, rate_);
    EXPECT_NEAR(gain, 32768.0 / 60000.0, 1e-5);
    FileSpec target;
    // The target goes in empty and comes back naming the file that was written, which is read
    // further down.
    ASSERT_EQ(RexRenderLoopToFile(h, info, slices, kFileTypeWave, target, "Over", 1), 1);
    RexDeleteObject(&h);
    const Rendered r = ReadRendered(target.path());
    EXPECT_EQ(r.info.frames, 12000 + 30000);
    // Slice 0 sounds alone here and is still turned down to about 16384: one gain holds for the
    // whole file, so the slices keep their balance.
    EXPECT_NEAR(r.frames[5000], 30000 * 32768.0 / 60000.0, 2);
    // Both slices sound here; the scaled sum reaches full scale without wrapping around to a
    // negative value.
    EXPECT_NEAR(r.frames[20000], 32767, 2);
}

TEST_F(RexTest, VelocitiesFromTheLoudestSample) {
    rexloop::Loop l = rexloop::Even(3, 1, 4, 0);
    // The loudest sample is negative, so the peak has to be taken by magnitude.
    l.slices[0].samples = {0, -32768, 5};
    l.slices[1].samples = {0, 0, 0};
    l.slices[2].samples = {8192, 0}; // a quarter of full scale: the square root gives half
    FileSpec spec = Loop("Vel.rex", l);
    rex::Handle h = 0;
    rex::Info info;
    ASSERT_EQ(RexImportLoop(&h, spec, false, &info, false, false), 1);
    std::vector<rex::SliceInfo> slices;
    ASSERT_EQ(RexReadSlices(h, info, slices), 1);
    // One list per channel; a mono loop is judged by the first.
    std::vector<float> v[2];
    ASSERT_EQ(RexSliceVelocities(h, info, slices, v), 1);
    RexDeleteObject(&h);
    EXPECT_EQ(RexVelocity(v[0][0]), 127);
    // A silent slice gets 1 and not 0, because a MIDI note-on with velocity 0 means note off.
    EXPECT_EQ(RexVelocity(v[0][1]), 1);
    // The peak is 8192 / 32768 = 0.25, its root is 0.5, and 127 x 0.5 = 63.5 rounds to 64.
    EXPECT_EQ(RexVelocity(v[0][2]), 64);
}

TEST_F(RexTest, ALoopWithoutSlicesOrWithAFailingSliceIsRefused) {
    auto in = std::unique_ptr<SamplerInstrument>(SamplerInstrumentConstruct(false));
    const FileSpec empty = Loop("Empty.rex", rexloop::Even(0, 1, 4, 0));
    EXPECT_EQ(RexImportToInstrument(nullptr, in.get(), &empty, false, false, 0), -1);
    ASSERT_EQ(AlertTexts().size(), 1u);
    EXPECT_EQ(AlertTexts()[0], "File \"Empty.rex\" has 0 slices - not importing it.");

    mizar::app::AlertTestReset();
    const FileSpec loop = Loop("Fails.rex", rexloop::Even(2, 1, 4, 10));
    // Lets the import get as far as rendering before it fails, so the checks below show that a
    // late failure also leaves no zone and no file.
    Controls().force("REXRenderSlice", 207);
    EXPECT_EQ(RexImportToInstrument(nullptr, in.get(), &loop, false, false, 0), -1);
    ASSERT_FALSE(AlertTexts().empty());
    EXPECT_NE(AlertTexts()[0].find("too small for this slice"), std::string::npos);
    EXPECT_EQ(in->u32(inst::kZoneCount), 0u);
    EXPECT_FALSE(fs::exists(Folder("audio") + "Fails.wav"));

    mizar::app::AlertTestReset();
    // Rendering works again, so the failure that follows can come from the slice information
    // alone.
    Controls().force("REXRenderSlice", 0);
    Controls().force("REXGetSliceInfo", 205);
    EXPECT_EQ(RexImportToInstrument(nullptr, in.get(), &loop, false, false, 0), -1);
    ASSERT_EQ(AlertTexts().size(), 1u);
    // This failure has a text of its own; the general text for code 205, "Invalid slice.", is not
    // shown.
    EXPECT_EQ(AlertTexts()[0], "Error in Get Slice Info");
    EXPECT_EQ(Controls().live(), 0);
}

TEST_F(RexTest, TheInstrumentMenuConvertsALoopFile) {
    // The third loop extension beside .rex and .rx2.
    const FileSpec loop = Loop("Menu.rcy", rexloop::Even(3, 1, 4, 100));
    auto in = std::unique_ptr<SamplerInstrument>(SamplerInstrumentConstruct(false));
    EXPECT_EQ(Sampler().convert_foreign(in.get(), loop), 1);
    EXPECT_EQ(in->u32(inst::kZoneCount), 3u);
    const FileSpec none = Spec("loops", "x.txt");
    Write(none, {1, 2, 3});
    // 0 tells the menu that the file is no loop, as opposed to a conversion that was tried and
    // failed.
    EXPECT_EQ(Sampler().convert_foreign(in.get(), none), 0);
}

// A positive factor scales the distance below 127: velocity 90 at 50 gives 127 - 37 / 2 = 108.5,
// taken as 109. A negative one turns loud into soft: 90 at -50 gives 127 - 90 / 2 = 82. Factor 0
// gives 127 throughout. Results stay at 1 or above, and velocity 0 comes out as 127 at both ends.
TEST_F(RexTest, NoteVelocitiesUnderTheVelocityFactor) {
    const struct {
        int32_t velocity, factor, result;
    } cases[] = {{90, 100, 90}, {1, 100, 1},   {90, 0, 127},  {90, -100, 37}, {127, -100, 1},
                 {90, 50, 109}, {90, -50, 82}, {0, 100, 127}, {0, -100, 127}};
    for (const auto& c : cases)
        EXPECT_EQ(RexNoteVelocity(c.velocity, c.factor), c.result) << c.velocity << " " << c.factor;
}

// Gives the import a song, so that a successful import also extracts a sequence with one note per
// slice.
class RexSongTest : public RexTest {
protected:
    void SetUp() override {
        RexTest::SetUp();
        mizar::song::ResetSongModel();
        song_ = mizar::song::CreateNewSong(512 * 1024);
        ASSERT_TRUE(song_);
        // At factor 0 the extracted notes all have velocity 127, whatever the slices' loudness,
        // unless a test sets another factor.
        g_rex_velocity_factor = 0;
        RexSequences() = RexSequenceState{};
    }
    void TearDown() override {
        g_rex_velocity_factor = 0;
        RexSequences() = RexSequenceState{};
        mizar::song::ResetSongModel();
        RexTest::TearDown();
    }
    struct Event {
        // Ticks and length are whole ticks, 960 to a quarter note.
        int32_t ticks, key, velocity, length;
    };
    // Walks the sequence's event list to its end mark and returns the notes in list order. A
    // sequence without events gives an empty list.
    static std::vector<Event> Notes(int32_t n) {
        namespace sg = mizar::song;
        std::vector<Event> out;
        for (sg::Addr e = sg::FirstEventOfSequence(n); e && !sg::EventListEndsAt(e); e = sg::NextEvent(e)) {
            // Matches the whole status byte, so this takes note-ons on the first MIDI channel and
            // passes over everything else.
            if (sg::UnitStatus(e) != 0x90) continue;
            // Positions and lengths carry 8 fractional bits below the tick, which the shifts drop.
            out.push_back({sg::WordPosition(sg::UnitWord(e)) >> 8, sg::UnitData1(e), sg::UnitData2(e),
                           sg::GetEventLength(e) >> 8});
        }
        return out;
    }
    // The sequences launched in the current folder, in launch order.
    int32_t LastSequence() {
        namespace sg = mizar::song;
        // The launched sequence's number is read from each launch event in the folder. A later
        // launch replaces an earlier one, and -1 is left when there is none.
        const int32_t folder = int16_t(sg::HeaderU16(song_, sg::hdr::kCurrentFolder));
        int32_t last = -1;
        for (sg::Addr e = sg::FirstEventOfSequence(folder); e && !sg::EventListEndsAt(e);
             e = sg::NextEvent(e))
            if (sg::IsFolderLaunch(e) || (sg::UnitStatus(e) & 0xFF) == sg::ev::kStatusLaunch)
                last = int16_t(mizar::platform::le16(song_->ptr(e + 12)));
        return last;
    }
    mizar::song::SongArena* song_ = nullptr;
};

TEST_F(RexSongTest, ExtractSequenceMakesAOneBarSequenceWithANotePerSlice) {
    namespace sg = mizar::song;
    // The song position half a bar in; the snap takes it back to the bar.
    const int32_t bar = int32_t(sg::HeaderU32(song_, sg::hdr::kSongStart));
    // 1920 ticks is half of a 3840-tick bar, so without the snap the launch would not sit at the
    // bar line checked at the end.
    sg::SetHeaderU32(song_, sg::hdr::kSongPosition, uint32_t(bar + (1920 << 8)));
    RexHooksOf().snap_position = [bar](int32_t, int32_t) { return bar; };
    rexloop::Loop l = rexloop::Even(4, 2, 4, 500);
    const FileSpec loop = Loop("Bar.rex", l);
    auto in = std::unique_ptr<SamplerInstrument>(SamplerInstrumentConstruct(false));
    // At 100 the zone velocities reach the notes unchanged, so the two can be compared directly.
    g_rex_velocity_factor = 100;
    ASSERT_EQ(RexImportToInstrument(nullptr, in.get(), &loop, false, false, 0), 1);
    const int32_t n = LastSequence();
    ASSERT_GE(n, 0);
    EXPECT_EQ(sg::GetSequenceLength(n), 3840 << 8);
    EXPECT_STREQ(sg::SequenceNameOf(sg::SequenceByNumber(n)), " Bar");
    const auto notes = Notes(n);
    ASSERT_EQ(notes.size(), 4u);
    for (int32_t i = 0; i < 4; ++i) {
        // Positions inside a sequence count from tick 38400, and the four slices lie a quarter
        // apart.
        EXPECT_EQ(notes[size_t(i)].ticks, 38400 + i * 960);
        EXPECT_EQ(notes[size_t(i)].key, 36 + i);
        // A note lasts until the next slice, or to the loop's end for the last one. It does not
        // follow the slice's audio, which at 500 frames is far shorter than a quarter.
        EXPECT_EQ(notes[size_t(i)].length, 960);
        // Byte 100 of a zone holds the velocity found for its slice.
        EXPECT_EQ(notes[size_t(i)].velocity, ZoneAt(in.get(), i)->u8(100));
    }
    // The launch sits at the snapped position.
    const int32_t folder = int16_t(sg::HeaderU16(song_, sg::hdr::kCurrentFolder));
    const sg::Addr launch = sg::FindSequenceLaunch(sg::FirstEventOfSequence(folder), n);
    ASSERT_TRUE(launch);
    EXPECT_EQ(sg::WordPosition(sg::UnitWord(launch)), bar);

    // The instrument's loop group gives the same notes again; factor 0 makes them all 127.
    EXPECT_TRUE(RexExtractSequences(in.get(), true));
    // The factor is read anew at extraction, so the same instrument gives different velocities
    // without another import.
    g_rex_velocity_factor = 0;
    ASSERT_TRUE(RexExtractSequences(in.get(), false));
    const auto again = Notes(LastSequence());
    ASSERT_EQ(again.size(), 4u);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(again[size_t(i)].ticks, notes[size_t(i)].ticks);
        EXPECT_EQ(again[size_t(i)].velocity, 127);
    }
}

TEST_F(RexSongTest, TheWindowWritesTheNotesWhenItCloses) {
    bool opened = false;
    // The assignment also supplies the return value: true says that a window was opened, and that
    // puts off writing the notes until it closes.
    RexHooksOf().open_sequence_window = [&] { return opened = true; };
    const FileSpec loop = Loop("Win.rex", rexloop::Even(2, 1, 4, 100));
    auto in = std::unique_ptr<SamplerInstrument>(SamplerInstrumentConstruct(false));
    ASSERT_EQ(RexImportToInstrument(nullptr, in.get(), &loop, false, false, 0), 1);
    EXPECT_TRUE(opened);
    // The sequence already exists and is launched while the window is open; just its notes are
    // missing.
    const int32_t n = LastSequence();
    EXPECT_TRUE(Notes(n).empty());
    // A second extraction waits for the open window.
    EXPECT_FALSE(RexExtractSequences(in.get(), false));
    // Closing the window hands over the chosen factor, writes the waiting notes with it and keeps
    // it for later extractions.
    RexSequenceWindowClosed(-100);
    const auto notes = Notes(n);
    ASSERT_EQ(notes.size(), 2u);
    // -100 reverses loudness: a zone velocity of 22 would become 105.
    EXPECT_EQ(notes[0].velocity, 127 - ZoneAt(in.get(), 0)->u8(100));
    EXPECT_EQ(g_rex_velocity_factor, -100);
}

// Adds a folder with at least four tracks, three of them with audio objects, for drops on the
// arrange area.
class RexArrangeTest : public RexSongTest {
protected:
    void SetUp() override {
        RexSongTest::SetUp();
        namespace sg = mizar::song;
        mizar::environment::InstallEnvironmentSongServices();
        RexArrange() = RexArrangeState{};
        // The method chosen in one import is remembered for the next, so it would carry over from
        // test to test without this.
        RexArrangeLastOptions() = RexArrangeOptions{};
        folder_ = int32_t(sg::HeaderU32(song_, sg::hdr::kRootFolder));
        if (sg::GetFolderTrackCount(folder_) < 4)
            sg::AppendFolderTracks(folder_, 4 - sg::GetFolderTrackCount(folder_), -1);
        // Tracks 1 and 2 play channels 1 and 2 of one family, track 3 no audio, track 4 channel 5.
        AudioTrack(1, 1, 0);
        AudioTrack(2, 2, 0);
        AudioTrack(4, 5, 0);
        start_ = int32_t(sg::HeaderU32(song_, sg::hdr::kSongStart));
    }
    void TearDown() override {
        // A test may end with an import still open, which holds a loop object. It is cancelled
        // while the song, the hooks and the library are still there.
        RexArrangeImportCancel();
        RexSongTest::TearDown();
    }
    // Creates an audio object, assigns it to track t and sets its channel and family. The import
    // compares these two when it looks for further tracks to use.
    void AudioTrack(int t, int channel, int family) {
        namespace sg = mizar::song;
        const sg::Addr slot =
            mizar::environment::EnvCreateObject(mizar::environment::kEnvTypeAudio, -1, -1, 0);
        ASSERT_NE(slot, 0u);
        // The track record keeps the object's offset within the environment table, not its arena
        // address.
        mizar::platform::put_le16(song_->ptr(sg::FolderTrackRecordOf(folder_, t) + sg::trk::kObject),
                                  uint16_t(slot - sg::TableStart(song_, sg::kTableEnvironment)));
        uint8_t* o =
            song_->ptr(sg::EnvObjectByNumber(int32_t(slot - sg::TableStart(song_, sg::kTableEnvironment))));
        mizar::platform::put_le16(o + 142, uint16_t(channel));
        o[147] = uint8_t(family);
    }
    struct Placed {
        int track;
        int32_t position;
        std::string name;
        int32_t start, length;
    };
    std::vector<Placed> Regions() {
        namespace sg = mizar::song;
        namespace files = mizar::audio::files;
        std::vector<Placed> out;
        for (sg::Addr e = sg::FirstEventOfSequence(folder_); e && !sg::EventListEndsAt(e);
             e = sg::NextEvent(e)) {
            if (sg::UnitStatus(e) != sg::ev::kStatusRegionLaunch) continue;
            // A launch event whose region cannot be found is passed over and so shows up as a
            // missing entry in the tests.
            const uint8_t* r = files::AudioRegionOfEvent(song_->ptr(e));
            if (!r) continue;
            // The event stores the track number negated: -1 stands for track 1.
            out.push_back({-sg::ReadI16(song_, e + 14), sg::WordPosition(sg::UnitWord(e)),
                           files::AudioRegionName(r), int32_t(mizar::platform::le32(r + files::arg::kStart)),
                           int32_t(mizar::platform::le32(r + files::arg::kLength))});
        }
        return out;
    }
    // Two slices of 30,000 frames an eighth apart at 120 BPM (12,000 frames), then one more a bar on.
    rexloop::Loop Overlapping() {
        rexloop::Loop l = rexloop::Even(3, 1, 4, 0);
        // At 120 BPM the slices begin at frames 0, 12000 and 72000. The second starts 18000 frames
        // before the first ends; the third starts long after frame 42000, where the second ends.
        for (rexloop::Slice& sl : l.slices)
            sl.samples.assign(30000, 1000);
        l.slices[0].ppq = 0;
        l.slices[1].ppq = 7680;
        l.slices[2].ppq = 3 * 15360;
        return l;
    }
    // start_ is a song position with 8 fractional bits, so tests add ticks to it shifted left by
    // 8.
    int32_t folder_ = 0, start_ = 0;
};

TEST_F(RexArrangeTest, OverlapsAreCountedStartsBeforeEnds) {
    // Position and length of three slices. A quarter is 24000 frames here, so the first ends
    // exactly where the second starts.
    std::vector<rex::SliceInfo> s = {{0, 24000}, {15360, 100}, {30720, 10}};
    // The result is the largest number of slices sounding at once, and merely touching counts.
    EXPECT_EQ(RexCountOverlaps(s, 1200000, 48000), 2); // the second starts where the first ends
    s[0].sample_length = 23999;
    EXPECT_EQ(RexCountOverlaps(s, 1200000, 48000), 1);
    // Three slices now start together at 0. At frame 24000 the shortest has ended and the second
    // one joins, so the peak stays at 3.
    s.push_back({0, 50000});
    s.push_back({0, 30000});
    EXPECT_EQ(RexCountOverlaps(s, 1200000, 48000), 3);
}

TEST_F(RexArrangeTest, OverlappingLoopPreselectsCrossfadeWithOneMoreTrack) {
    bool opened = false;
    // Returning true keeps the import waiting with its options, until RexArrangeImportRun or
    // RexArrangeImportCancel ends it.
    RexHooksOf().open_arrange_window = [&] { return opened = true; };
    const FileSpec loop = Loop("Drop.rex", Overlapping());
    ASSERT_EQ(RexDropOnArrange(&loop, folder_, 1, start_, false), 1);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(RexArrange().active);
    // Two slices sound at once at most, so one track is needed beyond the one dropped on.
    EXPECT_EQ(RexArrange().needed, 1);
    EXPECT_EQ(RexArrange().options.method, kRexCrossfade);
    EXPECT_EQ(RexArrange().options.extra_tracks, 1);
    // A second drop while the window is open is refused and leaves the first import alone.
    const FileSpec other = Loop("Other.rex", rexloop::Even(2, 1, 4, 10));
    EXPECT_EQ(RexDropOnArrange(&other, folder_, 2, start_, false), 0);
    EXPECT_EQ(RexArrange().name, "Drop");
    EXPECT_EQ(RexArrange().track, 1);
    // Cancelling frees the loop object held for the waiting import and places nothing in the song.
    RexArrangeImportCancel();
    EXPECT_FALSE(RexArrange().active);
    EXPECT_EQ(Controls().live(), 0);
    EXPECT_TRUE(Regions().empty());

    // Without overlaps the method is " Don't fix"; after a " Render into single file" that choice
    // is offered again for an overlapping loop.
    const FileSpec plain = Loop("Plain.rex", rexloop::Even(4, 1, 4, 100));
    ASSERT_EQ(RexDropOnArrange(&plain, folder_, 1, start_, false), 1);
    EXPECT_EQ(RexArrange().options.method, kRexDontFix);
    RexArrangeOptions single = RexArrange().options;
    single.method = kRexSingleFile;
    // Running the import, not just opening the window, is what stores the method for the next
    // drop.
    ASSERT_EQ(RexArrangeImportRun(single), 1);
    ASSERT_EQ(RexDropOnArrange(&loop, folder_, 1, start_, false), 1);
    EXPECT_EQ(RexArrange().options.method, kRexSingleFile);
}

TEST_F(RexArrangeTest, RenderIntoSingleFilePlacesOneRegion) {
    RexHooksOf().open_arrange_window = [] { return true; };
    const FileSpec loop = Loop("One.rex", Overlapping());
    ASSERT_EQ(RexDropOnArrange(&loop, folder_, 1, start_, false), 1);
    RexArrangeOptions o = RexArrange().options;
    o.method = kRexSingleFile;
    ASSERT_EQ(RexArrangeImportRun(o), 1);
    const auto r = Regions();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].track, 1);
    EXPECT_EQ(r[0].position, start_);
    // The one region covers the loop laid out at tempo: the last slice starts at 72000 and brings
    // 30000 frames.
    EXPECT_EQ(r[0].length, 3 * 24000 + 30000);
    EXPECT_FALSE(RexArrange().active);
}

TEST_F(RexArrangeTest, AddTracksSpreadsTheSlicesOverTheDropTrackAndTheNextOfItsFamily) {
    RexHooksOf().open_arrange_window = [] { return true; };
    const FileSpec loop = Loop("Spread.rex", Overlapping());
    ASSERT_EQ(RexDropOnArrange(&loop, folder_, 1, start_, false), 1);
    RexArrangeOptions o = RexArrange().options;
    o.method = kRexAddTracks;
    // Two extra tracks are asked for but just track 2 qualifies, so the third slice has to return
    // to track 1, where the first has ended by then.
    o.extra_tracks = 2; // track 4 (channel 5) does not continue the channels of tracks 1 and 2
    ASSERT_EQ(RexArrangeImportRun(o), 1);
    const auto r = Regions();
    ASSERT_EQ(r.size(), 3u);
    const struct {
        int track;
        // 16 PPQ units make a tick, so 7680 and 46080 become 480 and 2880. The starts are 30000
        // apart because all regions share one file that holds the slices end to end.
        int32_t ticks, start;
    } want[] = {{1, 0, 0}, {2, 480, 30000}, {1, 2880, 60000}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r[i].name, "Spread " + std::to_string(i));
        EXPECT_EQ(r[i].track, want[i].track);
        EXPECT_EQ(r[i].position, start_ + (want[i].ticks << 8));
        EXPECT_EQ(r[i].start, want[i].start);
        EXPECT_EQ(r[i].length, 30000);
    }
}

TEST_F(RexSongTest, TheSequencePlayedThroughTheSamplerStartsEachSliceAtItsFrame) {
    // Slices of 100 + 50 n frames, each a sixteenth apart: silence between them.
    rexloop::Loop l = rexloop::Even(8, 1, 2, 0);
    // Positions are 3840 PPQ units apart, or 7200 frames at 100 BPM, while the longest slice has
    // 450 frames. The gaps let the end of each slice be measured.
    for (size_t n = 0; n < l.slices.size(); ++n)
        l.slices[n].samples.assign(100 + 50 * n, 20000);
    tempo_ = 1000000; // 100 BPM
    const FileSpec loop = Loop("Play.rex", l);
    // A plain pointer, since the plug-in takes the instrument over; it is taken off the list and
    // deleted by hand at the end.
    auto* in = SamplerInstrumentConstruct(false);
    ASSERT_EQ(RexImportToInstrument(nullptr, in, &loop, false, false, 0), 1);
    const auto notes = Notes(LastSequence());
    ASSERT_EQ(notes.size(), 8u);

    constexpr int kBlock = 1024;
    std::unique_ptr<SamplerPlugin> plugin(SamplerPluginCreate(0));
    ASSERT_EQ(plugin->OpenPlugin(kBlock, rate_, kBlock), 0);
    plugin->SetChannelCounts(0, 2);
    plugin->TakeInstrument(in);
    ASSERT_EQ(plugin->instrument(), in);
    // Ticks to frames at the song's tempo: 960 ticks a quarter of 60 / 100 s.
    const auto frame_of = [&](int32_t ticks) { return int64_t(ticks - 38400) * 60 * rate_ / (960 * 100); };
    // The last note falls at frame 50400, in block 49. Four more than that makes 53 blocks, which
    // leaves 3872 frames for a slice of 450.
    const int blocks = int(frame_of(notes.back().ticks) / kBlock) + 4;
    std::vector<float> left(size_t(blocks) * kBlock), right(left.size());
    size_t next = 0;
    for (int b = 0; b < blocks; ++b) {
        std::vector<mizar::audio::PluginMidiEvent> list;
        // Collects the notes that start within this block. next moves on through the list, so a
        // note is sent once, in the block it belongs to.
        while (next < notes.size() && frame_of(notes[next].ticks) < int64_t(b + 1) * kBlock) {
            mizar::audio::PluginMidiEvent e;
            // Event positions count from the start of the block: the second note, at frame 7200,
            // comes 32 frames into block 7.
            e.position = int32_t(frame_of(notes[next].ticks) - int64_t(b) * kBlock);
            e.status = 0x90;
            e.data1 = uint8_t(notes[next].key);
            e.data2 = uint8_t(notes[next].velocity);
            list.push_back(e);
            ++next;
        }
        // Events must be queued before the Process call that covers their block.
        if (!list.empty()) plugin->QueueEvents(list.data(), int32_t(list.size()), 0);
        float* outs[2] = {left.data() + size_t(b) * kBlock, right.data() + size_t(b) * kBlock};
        plugin->Process(nullptr, outs, b * kBlock, kBlock, nullptr, 0);
    }
    // Each slice sounds from its frame at tempo, within a millisecond, and for its own length: its
    // zone plays its part of the rendered file.
    for (int32_t n = 0; n < 8; ++n) {
        const int64_t want = RexSliceFrame(l.slices[size_t(n)].ppq, tempo_, rate_);
        int64_t onset = -1, end = -1;
        // The search starts 1000 frames early so that a slice sounding too soon is noticed. The
        // previous slice is over by then, so its tail is not mistaken for the onset.
        for (int64_t f = std::max<int64_t>(want - 1000, 0); f < int64_t(left.size()); ++f)
            if (std::fabs(left[size_t(f)]) > 1e-3f) {
                onset = f;
                break;
            }
        // Without an onset the loop is skipped, since it would begin at index -1. The slices hold
        // one constant value, so the first quiet sample is the real end and not a zero crossing.
        for (int64_t f = onset; onset >= 0 && f < int64_t(left.size()); ++f)
            if (std::fabs(left[size_t(f)]) <= 1e-3f) {
                end = f;
                break;
            }
        // A millisecond is 48 frames at this rate.
        EXPECT_NEAR(double(onset), double(want), rate_ / 1000.0) << "slice " << n;
        EXPECT_NEAR(double(end - onset), double(100 + 50 * n), rate_ / 1000.0) << "slice " << n;
    }
    // The plug-in goes first because it still refers to the instrument deleted below.
    plugin.reset();
    SamplerInstrumentListRemove(in);
    delete in;
}

} // namespace
