// The digital mixdown command over a song: regions on two audio tracks, organised onto the ASIO
// family's track channels and taken from the segment builder, mixed into a file equal to sox -m
// of the same spans that replaces their launches; consecutive pieces of one file become one
// region of it; an abort and silent tracks leave the song as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "audio/engine/asio_driver.h"
#include "audio/engine/driver_startup.h"
#include "audio/engine/driver_transport.h"
#include "audio/engine/engine_workers.h"
#include "audio/engine/play_segments.h"
#include "audio/engine/playback/mixdown.h"
#include "audio/engine/playback/organize.h"
#include "audio/files/fades.h"
#include "audio/files/file_formats.h"
#include "audio/files/file_info.h"
#include "audio/files/file_read_cache.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_undo.h"
#include "environment/env_objects.h"
#include "midifunctions/crossfade.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/file/services.h"
#include "song/file/song_file.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/testsupport.h"

namespace mizar::audio {
namespace {

using platform::le16;
using platform::put_le16;
using platform::put_le32;
namespace afe = files::afe;
namespace arg = files::arg;

constexpr int32_t kRate = 44100;
constexpr int32_t kBeat = 960 * 256; // 22,050 samples at 120 BPM

std::vector<int32_t> Read(const std::string& path) {
    SF_INFO info{};
    SNDFILE* s = sf_open(path.c_str(), SFM_READ, &info);
    if (s == nullptr) return {};
    std::vector<int32_t> v(size_t(info.frames * info.channels));
    sf_readf_int(s, v.data(), info.frames);
    sf_close(s);
    return v;
}

// Every line of the alerts shown so far, joined.
std::string AlertsShown() {
    std::string all;
    for (const app::ParsedAlert& a : app::AlertTestLog())
        for (const std::string& l : a.lines)
            all += l + "\n";
    return all;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

class MixdownCommand : public ::testing::Test {
protected:
    void SetUp() override {
        AsioRememberedRate() = 0;
        song::ResetSongModel();
        song::file::ResetFileState();
        song::file::FileServices() = song::file::SongFileServices{};
        environment::InstallEnvironmentSongServices();
        app::AlertTestReset();
        app::AlertTestAnswers({});
        files::ResetAudioPool();
        files::AudioPoolInstall();
        AudioFileRoutinesInstall();
        InstallFileLayerNameHook();
        EngineFilesAllowDirectIo(false);
        MixdownHooksOf() = MixdownHooks{};
        DigitalMixdownHooksOf() = DigitalMixdownHooks{};
        midifunctions::Crossfade() = {};
        files::AudioMixdownListClear();
        s = song::CreateNewSong(1024 * 1024);
        ASSERT_NE(s, nullptr);
        song::SetEngineSongPointers(s);
        root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
        AudioOrganize() = OrganizeState{};
        AudioOrganizeServices() = OrganizeServices{};
        AudioOrganizeServices().object_channel = [](const uint8_t* o, int* track, int* family) {
            *track = int16_t(platform::le16(o + 142)) - 1;
            *family = o[147];
            return *track >= 0;
        };
        AudioPlaybackSongLinkInstall();
        ASSERT_TRUE(SegmentPoolsInit(1024));
        AudioDriverSlotsReset();
        d.asio.driver_name = "Null";
        d.asio.outputs_to_use = 2;
        ASSERT_EQ(d.OpenDevice(), 0);
        AudioDriverSlotSetDriver(kFamilyAsio, &d);
        slot = AudioDriverSlotByFamily(kFamilyAsio);
        slot->slot_flags |= kSlot16BitFiles | kSlot24BitFiles;
        slot->counts[kListTrack] = 2;
        AudioChannelStateListAlloc(slot, kListTrack, 2, kRecordSizeTrack, kTypeTrack);
        for (int i = 0; i < 2; ++i) {
            AudioChannelState* c = AudioDriverChannelState(slot, kTypeTrack, i);
            c->volume = 90;
            c->pan = 64;
        }
        o1 = Object(1);
        o2 = Object(2);
        folder = dir.path();
        if (folder.back() != '/') folder += '/';
    }
    void TearDown() override {
        MixdownHooksOf() = MixdownHooks{};
        DigitalMixdownHooksOf() = DigitalMixdownHooks{};
        for (int i = 0; i < 2; ++i)
            ChannelPlaylistRelease(AudioDriverChannelState(slot, kTypeTrack, i));
        AudioDriverSlotSetDriver(kFamilyAsio, nullptr);
        d.CloseDevice();
        SegmentPoolsRelease();
        AudioDriverSlotsReset();
        TempoMapSourceInstall(nullptr);
        PlaySegmentHooksOf() = PlaySegmentHooks{};
        song::ResetSongModel();
        app::AlertTestEnd();
        EngineWorkersStop();
    }
    // A sox-made 24-bit mono file in the pool with its regions (start, length) named `name`.
    int32_t File(const std::string& file, const std::vector<std::string>& synth, const std::string& name,
                 std::vector<std::pair<int32_t, int32_t>> regions = {}) {
        std::vector<std::string> argv = {"sox", "-R", "-n", "-r",           "44100", "-c",
                                         "1",   "-b", "24", dir.file(file), "synth"};
        argv.insert(argv.end(), synth.begin(), synth.end());
        if (test::RunChild(argv).status != 0) return -1;
        const int32_t frames = int32_t(Read(dir.file(file)).size());
        if (regions.empty()) regions.push_back({0, frames});
        app::FileSpec spec{0, folder, file};
        std::vector<uint8_t> rec(afe::kHeadSize + arg::kSize * regions.size(), 0);
        files::AudioFileEntryInit(rec.data(), spec, files::kTypeWave);
        put_le16(rec.data() + afe::kChannels, 1);
        put_le16(rec.data() + afe::kBits, 24);
        put_le32(rec.data() + afe::kRate, kRate);
        put_le32(rec.data() + afe::kFrames, uint32_t(frames));
        files::AudioFileInfo info;
        if (files::AudioFileGetInfo(spec, &info) != 0) return -1;
        put_le32(rec.data() + afe::kDataOffset, info.data_offset);
        put_le32(rec.data() + afe::kRegionCount, uint32_t(regions.size()));
        for (size_t k = 0; k < regions.size(); ++k) {
            uint8_t* r = files::RegionAt(rec.data(), int32_t(k));
            put_le32(r + arg::kStart, uint32_t(regions[k].first));
            put_le32(r + arg::kLength, uint32_t(regions[k].second));
            std::memcpy(r + arg::kName, name.data(), name.size());
        }
        return files::AudioFileEntryAdd(rec.data(), int32_t(rec.size()), true);
    }
    int32_t Object(int number) {
        song::Addr a = environment::EnvCreateObject(17, -1, -1, 0);
        uint8_t* o = s->ptr(song::ReadU32(s, a));
        o[147] = kFamilyAsio;
        put_le16(o + 142, uint16_t(number));
        return int32_t(a - song::TableStart(s, song::kTableEnvironment));
    }
    void Region(int32_t position, int track, int32_t object, int32_t file, int32_t region = 0) {
        const int32_t word = position + int32_t(song::HeaderU32(s, song::hdr::kSongStart)) - kBar1Position;
        song::Addr e = song::CreateLaunch(root, word, -96, track, true);
        ASSERT_NE(e, 0u);
        uint8_t* p = s->ptr(e);
        put_le16(p + 12, uint16_t(file));
        put_le16(p + 16, uint16_t(object));
        put_le16(p + 18, 0);
        put_le16(p + 22, uint16_t(region));
        p[4] = 0;
    }
    struct Launch {
        int track;
        int32_t file, region;
    };
    std::vector<Launch> Launches() {
        std::vector<Launch> out;
        const song::Addr list = song::EventsOfObject(song::kTableSequences, root);
        for (song::Addr e = song::FirstEventAt(list); e && !song::EventListEndsAt(e); e = song::NextEvent(e))
            if (song::UnitStatus(e) == song::ev::kStatusRegionLaunch)
                out.push_back(
                    {-int16_t(le16(s->ptr(e + 14))), le16(s->ptr(e + 12)), int16_t(le16(s->ptr(e + 22)))});
        return out;
    }
    test::ScopedHome home;
    test::TempDir dir;
    std::string folder;
    song::SongArena* s = nullptr;
    int32_t root = 0, o1 = 0, o2 = 0;
    AsioDriver d;
    AudioDriverSlot* slot = nullptr;
};

TEST_F(MixdownCommand, TwoTracksMixedMonoEqualSoxAndReplaceTheirLaunches) {
    const int32_t a = File("a.wav", {"0.5", "sine", "440", "vol", "0.4"}, "Take 3");
    const int32_t b = File("b.wav", {"0.3", "square", "220", "vol", "0.3"}, "Bass");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // b starts a beat later: the mix spans both, b's samples from 22,050 on.
    Region(kBar1Position, 1, o1, a);
    Region(kBar1Position + kBeat, 2, o2, b);
    app::AlertTestAnswers({2}); // "Mono"
    ASSERT_EQ(DigitalMixdown(root, 2, false), 1);
    EXPECT_NE(AlertsShown().find("Mixdown of audio regions?"), std::string::npos);

    const std::string out = folder + "Take 3 mixed.wav";
    ASSERT_TRUE(Exists(out));
    const std::string padded = dir.file("b_pad.wav"), ref = dir.file("ref.wav");
    ASSERT_EQ(test::RunChild({"sox", dir.file("b.wav"), padded, "pad", "22050s"}).status, 0);
    ASSERT_EQ(
        test::RunChild({"sox", "-D", "-m", "-v", "1", dir.file("a.wav"), "-v", "1", padded, "-b", "24", ref})
            .status,
        0);
    const std::vector<int32_t> got = Read(out), want = Read(ref);
    ASSERT_EQ(got.size(), size_t(22050 + 13230));
    ASSERT_EQ(want.size(), got.size());
    int bad = 0;
    for (size_t i = 0; i < got.size() && bad < 5; ++i)
        if (got[i] != want[i]) {
            ADD_FAILURE() << "frame " << i << ": " << (got[i] >> 8) << " vs sox " << (want[i] >> 8);
            ++bad;
        }

    // One launch of the new file's region 0 on the first track; the file is in the mixdown list.
    const std::vector<Launch> left = Launches();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].track, 1);
    EXPECT_EQ(left[0].region, 0);
    uint8_t* e = files::AudioFileById(left[0].file);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(files::AudioEntryName(e), "Take 3 mixed.wav");
    EXPECT_EQ(e[afe::kFlags], 9);
    EXPECT_EQ(files::AudioMixdownList(), std::vector<int32_t>{left[0].file});
    EXPECT_EQ(AudioOrganizeRequest().load(), 1);
}

// A region's fade-in and fade-out play from the fade file: the merge takes their frames from
// there too, the source under the linear ramps, not silence.
TEST_F(MixdownCommand, AFadedRegionIsMixedWithItsRenderedFades) {
    files::FadeFilesReset();
    files::FadeFiles().rate = kRate;
    const int32_t a = File("a.wav", {"0.5", "sine", "440", "vol", "0.5"}, "Take 1");
    ASSERT_GE(a, 0);
    files::AudioFileById(a)[afe::kOnline] = 1;
    Region(kBar1Position, 1, o1, a);
    song::Addr e = song::FindEventByStatus(song::EventsOfObject(song::kTableSequences, root), 0x24);
    ASSERT_NE(e, 0u);
    uint8_t* p = s->ptr(e);
    std::memset(p + 24, 0, 12);
    p[27] = p[33] = 0xBC;
    put_le16(p + 28, 100); // 4410 frames in
    put_le16(p + 34, 50);  // 2205 frames out
    // One track is merged: its pieces (the fade file's among them) copied into a new file.
    app::AlertTestAnswers({2});
    ASSERT_EQ(DigitalMixdown(root, 2, false), 1);
    const std::vector<int32_t> source = Read(dir.file("a.wav")), got = Read(folder + "Take 1 merged.wav");
    const int64_t n = int64_t(source.size());
    ASSERT_EQ(int64_t(got.size()), n);
    const double step = double(1 << 16); // one unit of a 16-bit fade file, in 32-bit samples
    int bad = 0;
    for (int64_t i = 0; i < n && bad < 5; ++i) {
        double ramp = 1.0;
        if (i < 4410) ramp = double(i) / 4410.0;
        if (i >= n - 2205) ramp = double(n - i) / 2205.0;
        const double want = double(source[size_t(i)]) * ramp;
        if (std::abs(double(got[size_t(i)]) - want) > 2 * step) {
            ADD_FAILURE() << "frame " << i << ": " << got[size_t(i)] << ", want " << want;
            ++bad;
        }
    }
    files::FadeFilesReset();
}

// A 44.1 kHz sine in a 48 kHz song, faded in over 200 ms and out over 155 ms (a fade-out starting
// between two of the file's frames): the fades are rendered at the song's rate from the converted
// file, so the tone keeps its pitch under them and the mix is sox's `rate 48000` times the ramps.
TEST_F(MixdownCommand, AFadeOnAFileOfAnotherRateKeepsItsPitch) {
    SongSampleRateSet(48000);
    files::FadeFilesReset();
    files::FadeFiles().rate = 48000;
    const int32_t a = File("a.wav", {"1", "sine", "1000", "vol", "0.5"}, "Take 1");
    ASSERT_GE(a, 0);
    files::AudioFileById(a)[afe::kOnline] = 1;
    ASSERT_EQ(
        test::RunChild({"sox", "-R", dir.file("a.wav"), "-b", "32", dir.file("ref.wav"), "rate", "48000"})
            .status,
        0);
    const std::vector<int32_t> ref = Read(dir.file("ref.wav"));
    ASSERT_EQ(ref.size(), 48000u);
    Region(kBar1Position, 1, o1, a);
    song::Addr e = song::FindEventByStatus(song::EventsOfObject(song::kTableSequences, root), 0x24);
    ASSERT_NE(e, 0u);
    uint8_t* p = s->ptr(e);
    std::memset(p + 24, 0, 12);
    p[27] = p[33] = 0xBC;
    put_le16(p + 28, 200); // 9,600 frames in
    put_le16(p + 34, 155); // 7,440 frames out
    app::AlertTestAnswers({2});
    ASSERT_EQ(DigitalMixdown(root, 2, false), 1);
    const std::vector<int32_t> got = Read(folder + "Take 1 merged.wav");
    SongSampleRateSet(kDefaultSampleRate);
    files::FadeFilesReset();
    const int64_t n = 48000, in = 9600, out = 7440;
    ASSERT_EQ(int64_t(got.size()), n);
    // The tone's frequency from its sign changes under each fade and between them: 1 kHz
    // throughout (a fade rendered from the file's frames one for one would hold 1,088 Hz).
    auto hertz = [&](int64_t from, int64_t to) {
        int c = 0;
        for (int64_t i = from + 1; i < to; ++i)
            c += (got[size_t(i - 1)] < 0) != (got[size_t(i)] < 0);
        return double(c) / 2.0 * 48000.0 / double(to - from - 1);
    };
    EXPECT_NEAR(hertz(100, in), 1000.0, 8.0);
    EXPECT_NEAR(hertz(in, n - out), 1000.0, 8.0);
    EXPECT_NEAR(hertz(n - out, n - 100), 1000.0, 8.0);
    double worst = 0;
    for (int64_t i = 64; i + 64 < n; ++i) {
        double ramp = 1.0;
        if (i < in) ramp = double(i) / double(in);
        if (i >= n - out) ramp = double(n - i) / double(out);
        worst =
            std::max(worst, std::fabs(double(got[size_t(i)]) - double(ref[size_t(i)]) * ramp) / 2147483648.0);
    }
    EXPECT_LT(worst, 0.002);
}

TEST_F(MixdownCommand, StereoPutsEachTrackOnItsSide) {
    const int32_t a = File("a.wav", {"0.2", "sine", "440", "vol", "0.5"}, "Gtr merged4");
    const int32_t b = File("b.wav", {"0.2", "sine", "660", "vol", "0.5"}, "Keys");
    // Apart in time: not the two sides of one recording, which would be kept as they are.
    Region(kBar1Position, 1, o1, a);
    Region(kBar1Position + kBeat / 2, 2, o2, b);
    AudioDriverChannelState(slot, kTypeTrack, 0)->pan = 0;
    AudioDriverChannelState(slot, kTypeTrack, 1)->pan = 127;
    app::AlertTestAnswers({3}); // "Stereo"
    ASSERT_EQ(DigitalMixdown(root, 2, false), 1);
    // Not a merge name: " mixed" follows the whole base name.
    const std::string l = folder + "Gtr merged4 mixed.wal", r = folder + "Gtr merged4 mixed.war";
    const std::vector<int32_t> sa = Read(dir.file("a.wav")), sb = Read(dir.file("b.wav")), wl = Read(l),
                               wr = Read(r);
    ASSERT_EQ(wl.size(), size_t(11025 + 8820));
    ASSERT_EQ(wr.size(), wl.size());
    for (size_t i = 0; i < wl.size(); ++i) {
        ASSERT_EQ(wl[i], i < sa.size() ? sa[i] : 0) << i;
        ASSERT_EQ(wr[i], i >= 11025 ? sb[i - 11025] : 0) << i;
    }
    // A pair of channels without stereo input: a launch for each side, on their two tracks.
    const std::vector<Launch> left = Launches();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].track, 1);
    EXPECT_EQ(left[1].track, 2);
    EXPECT_EQ(files::AudioMixdownList().size(), 2u);
}

TEST_F(MixdownCommand, ConsecutivePiecesOfOneFileBecomeOneRegion) {
    // Regions 0 and 1 are the file's two halves, played back to back on one track.
    const int32_t a = File("a.wav", {"1", "sine", "440", "vol", "0.5"}, "Vox", {{0, 22050}, {22050, 22050}});
    ASSERT_GE(a, 0);
    Region(kBar1Position, 1, o1, a, 0);
    Region(kBar1Position + kBeat, 1, o1, a, 1);
    ASSERT_EQ(DigitalMixdown(root, 2, false), 1);
    EXPECT_TRUE(app::AlertTestLog().empty()) << "no question: no file is written";
    EXPECT_FALSE(Exists(folder + "Vox merged.wav"));
    const std::vector<Launch> left = Launches();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].file, a);
    uint8_t* e = files::AudioFileById(a);
    ASSERT_EQ(files::AudioEntryRegionCount(e), 3);
    const uint8_t* region = files::RegionAt(e, left[0].region);
    EXPECT_EQ(platform::le32(region + arg::kStart), 0u);
    EXPECT_EQ(platform::le32(region + arg::kLength), 44100u);
    EXPECT_TRUE(files::AudioMixdownList().empty());

    // Once more over the spanning region and a copy of it: the identical region is reused.
    Region(kBar1Position + 4 * kBeat, 1, o1, a, 0);
    Region(kBar1Position + 5 * kBeat, 1, o1, a, 1);
    const song::Addr list = song::EventsOfObject(song::kTableSequences, root);
    for (song::Addr x = song::FirstEventAt(list); x && !song::EventListEndsAt(x); x = song::NextEvent(x))
        if (song::UnitStatus(x) == song::ev::kStatusRegionLaunch &&
            song::WordPosition(song::UnitWord(x)) <
                int32_t(song::HeaderU32(s, song::hdr::kSongStart)) + 2 * kBeat)
            s->ptr(x)[5] &= uint8_t(~song::ev::kSelected);
    ASSERT_EQ(DigitalMixdown(root, 2, false), 1);
    EXPECT_EQ(files::AudioEntryRegionCount(files::AudioFileById(a)), 3);
    const std::vector<Launch> now = Launches();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[1].region, left[0].region);
}

TEST_F(MixdownCommand, AbortAndSilenceLeaveTheSongAsItWas) {
    const int32_t a = File("a.wav", {"0.5", "sine", "440"}, "Take");
    const int32_t b = File("b.wav", {"0.5", "sine", "330"}, "Take");
    Region(kBar1Position, 1, o1, a);
    Region(kBar1Position, 2, o2, b);
    const std::vector<Launch> before = Launches();

    MixdownHooksOf().escape_down = [] { return true; };
    MixdownHooksOf().ask = [](const char* alert) { return std::strstr(alert, "Abort Digital") ? 2 : 1; };
    app::AlertTestAnswers({2});
    EXPECT_EQ(DigitalMixdown(root, 2, false), 0);
    EXPECT_FALSE(Exists(folder + "Take mixed.wav"));
    struct stat st {};
    int files_left = 0;
    for (const char* n : {"a.wav", "b.wav"})
        files_left += ::stat((folder + n).c_str(), &st) == 0;
    EXPECT_EQ(files_left, 2);
    EXPECT_EQ(Launches().size(), before.size());

    MixdownHooksOf() = MixdownHooks{};
    app::AlertTestAnswers({1}); // "Cancel"
    EXPECT_EQ(DigitalMixdown(root, 2, false), 0);
    EXPECT_EQ(Launches().size(), 2u);

    for (int i = 0; i < 2; ++i)
        AudioDriverChannelState(slot, kTypeTrack, i)->volume = 0;
    app::AlertTestAnswers({1});
    EXPECT_EQ(DigitalMixdown(root, 2, false), 0);
    EXPECT_NE(AlertsShown().find("No Volume for Mixdown"), std::string::npos);
    EXPECT_NE(AlertsShown().find("on 2 track(s)."), std::string::npos);
    EXPECT_EQ(Launches().size(), 2u);
}

// A result name that exists asks Abort, Replace or New Name: Abort leaves everything, New Name
// writes where the dialog says, Replace writes over the file.
TEST_F(MixdownCommand, AnExistingResultNameIsReplacedOnlyWhenTheUserSaysSo) {
    const int32_t a = File("a.wav", {"0.5", "sine", "440"}, "Take");
    const int32_t b = File("b.wav", {"0.5", "sine", "330"}, "Take");
    Region(kBar1Position, 1, o1, a);
    Region(kBar1Position, 2, o2, b);
    const std::string taken = folder + "Take mixed.wav";
    ASSERT_EQ(test::RunChild({"sox", "-n", "-r", "44100", "-b", "16", taken, "trim", "0", "0.1"}).status, 0);
    struct stat st {};
    ASSERT_EQ(::stat(taken.c_str(), &st), 0);
    const off_t small = st.st_size;

    app::AlertTestAnswers({2, 1}); // Mono, Abort
    EXPECT_EQ(DigitalMixdown(root, 2, false), 0);
    EXPECT_NE(AlertsShown().find("\"Take mixed.wav\" exists."), std::string::npos);
    EXPECT_EQ(Launches().size(), 2u);

    static std::string elsewhere;
    elsewhere = dir.file("other");
    std::filesystem::create_directories(elsewhere);
    DigitalMixdownHooksOf().file_dialog = [](std::string* f, std::string* n) {
        *f = elsewhere;
        *n = "Other.wav";
        return true;
    };
    app::AlertTestAnswers({2, 3}); // Mono, New Name
    EXPECT_EQ(DigitalMixdown(root, 2, false), 1);
    EXPECT_TRUE(Exists(elsewhere + "/Other.wav"));
    ASSERT_EQ(::stat(taken.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, small) << "the existing file is left alone";
    DigitalMixdownHooksOf().file_dialog = nullptr;

    // Two more launches of the same takes: their result name exists again, and Replace writes
    // the mix over it.
    Region(kBar1Position, 1, o1, a);
    Region(kBar1Position, 2, o2, b);
    app::AlertTestAnswers({2, 2}); // Mono, Replace
    EXPECT_EQ(DigitalMixdown(root, 2, false), 1);
    ASSERT_EQ(::stat(taken.c_str(), &st), 0);
    EXPECT_GT(st.st_size, small) << "replaced by the mix";
}

} // namespace
} // namespace mizar::audio
