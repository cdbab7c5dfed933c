// Arming track channels of the ASIO family on the "Wave File" device and recording its input
// into pre-allocated record files: the takes are the input's frames of the range.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/preferences_block.h"
#include "audio/engine/asio_driver.h"
#include "audio/engine/driver_startup.h"
#include "audio/engine/driver_transport.h"
#include "audio/engine/engine_files.h"
#include "audio/engine/engine_workers.h"
#include "audio/engine/play_segments.h"
#include "audio/engine/playback/organize.h"
#include "audio/engine/playback/record_path_dialog.h"
#include "audio/engine/playback/recording.h"
#include "audio/engine/song_transport.h"
#include "audio/engine/tempo_map.h"
#include "audio/engine/transport_link.h"
#include "audio/files/file_info.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_services.h"
#include "environment/env_objects.h"
#include "platform/audio/audio_device.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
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

using namespace prefs;

// The sample figures in the tests rest on this rate: at 120 BPM a beat is 24000 samples and a bar
// 96000, so the 7 seconds of input hold 336000 frames.
constexpr int32_t kRate = 48000;

// 20 MB free on the record drive: each file gets its share of that.
bool SmallDisk(const std::string&, uint64_t* clusters, uint64_t* bytes) {
    *clusters = 20 * 1024 * 1024 / 4096;
    *bytes = 4096;
    // That is 5120 clusters of 4096 bytes, 20971520 bytes in all. The fixed answer keeps the size
    // of pre-allocated files independent of the disk the test runs on.
    return true;
}

// A path that cannot be read gives -1 and an empty file 0, so a test can tell a deleted record
// file from one that holds nothing.
int64_t SizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Base of the recording tests: a started ASIO family whose device plays noise from a file as its
// input, with record files going to a folder of the test's own. Most of what it sets up is global
// engine state, so whatever SetUp changes has to be put back in TearDown or it reaches the next
// test.
class Recording_ : public ::testing::Test {
protected:
    void SetUp() override {
        folder = dir.path();
        // Names such as "in.wav" and "Audio-01.wav" are appended straight to this string, so it
        // has to end in a slash.
        if (folder.back() != '/') folder += '/';
        uint8_t* p = app::Preferences().bytes;
        std::memset(p, 0, app::PreferencesBlock::kSize);
        // With this option arming a track already makes its file at full size. The first test
        // compares the size on disk with total_bytes right after arming and depends on it.
        p[kRecordOptions] = kPreAllocate;
        p[kRecordPathMode] = 0;
        RecordPath global;
        // The record path reaches the engine through its bytes in the preferences block. The
        // dialog test zeroes the same bytes and then gets "No Record path".
        global.kind = kRecordPathKindHere;
        global.flags = kPathComplete;
        global.name = "Audio";
        global.folder = folder;
        RecordPathWrite(global, p + kRecordPathGlobalOffset);
        RecordingReset();
        RecordingHooksOf() = {};
        RecordDiskHooksOf() = {};
        RecordDiskHooksOf().disk_free = SmallDisk;
        app::AlertTestReset();
        app::AlertTestAnswers({1, 1, 1, 1, 1, 1});
        in = folder + "in.wav";
        // Noise makes a run of 64 samples a reliable fingerprint of its place in the input, which
        // the comparisons use to find where a take begins; a tone would match at many places. The
        // -R option makes sox produce the same noise on each run.
        ASSERT_EQ(test::RunChild({"sox", "-R", "-n", "-r", "48000", "-c", "2", "-b", "16", in, "synth", "7",
                                  "whitenoise", "vol", "0.5"})
                      .status,
                  0);
        setenv("MIZAR_WAVE_INPUT", in.c_str(), 1);
        platform::WaveFileDeviceSetPath(folder + "out.wav");
        AudioFileRoutinesInstall();
        EngineFilesAllowDirectIo(false);
        AsioFamilySettings() = AsioSettings{};
        AsioFamilySettings().driver_name = "Wave File";
        AsioFamilySettings().outputs_to_use = 2;
        AsioRememberedRate() = kRate;
        AsioFamilyInstall();
        ASSERT_EQ(AudioFamilyStart(kFamilyAsio), 0);
        // The family owns the driver. Ending the family makes this pointer stale, so a test that
        // restarts the family has to fetch it again before using it.
        driver = dynamic_cast<AsioDriver*>(AudioDriverOfFamily(kFamilyAsio));
        ASSERT_NE(driver, nullptr);
        ASSERT_EQ(driver->SampleRate(), kRate);
        AudioDrivers().sample_rate = kRate;
        // Song positions are converted to samples by this scale. It has to agree with the driver's
        // rate, or a beat would not come out as the 24000 samples the tests expect.
        SampleTickScaleSetRate(kRate);
    }
    void TearDown() override {
        // The files are closed while their folder still exists: the TempDir member is destroyed
        // only after TearDown has returned. TearDown also runs when an ASSERT in SetUp has failed,
        // so it cannot count on a started driver.
        RecordFilesCloseAll();
        AudioFamilyEnd(kFamilyAsio);
        EngineWorkersStop();
        unsetenv("MIZAR_WAVE_INPUT");
        platform::WaveFileDeviceSetPath("");
        AsioFamilySettings() = AsioSettings{};
        AsioRememberedRate() = 0;
        RecordDiskHooksOf() = {};
        RecordingHooksOf() = {};
        AudioOrganizeServices() = OrganizeServices{};
        TransportLinkHooksOf() = {};
        TransportLinkReset();
        song::ResetSongModel();
        SampleTickScaleSetRate(kDefaultSampleRate);
        AudioDrivers().sample_rate = kDefaultSampleRate;
        app::AlertTestEnd();
    }
    // Here n counts from 0, while the channel number stored in an audio object and the track
    // numbers of a folder count from 1.
    AudioChannelState* Track(int n) { return AudioDriverChannelStateOfFamily(kFamilyAsio, kTypeTrack, n); }
    // A song whose first tracks play audio objects on the ASIO family's channels 1 to 3.
    void SongWithAudioTracks() {
        song::ResetSongModel();
        song::file::ResetFileState();
        song::file::FileServices() = song::file::SongFileServices{};
        environment::InstallEnvironmentSongServices();
        files::ResetAudioPool();
        files::AudioPoolInstall();
        song::SongArena* s = song::CreateNewSong(1024 * 1024);
        ASSERT_NE(s, nullptr);
        root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
        // The object stores its channel from 1 as a 16-bit little-endian value at byte 142 and its
        // family at byte 147. A stored 2 gives track 1; a stored 0 gives -1 and the function
        // reports that the object has no channel.
        AudioOrganizeServices().object_channel = [](const uint8_t* o, int* track, int* family) {
            *track = int16_t(platform::le16(o + 142)) - 1;
            *family = o[147];
            return *track >= 0;
        };
        for (int n = 1; n <= 3; ++n) {
            const song::Addr slot = environment::EnvCreateObject(17, -1, -1, 0);
            uint8_t* o = s->ptr(song::ReadU32(s, slot));
            o[147] = kFamilyAsio;
            platform::put_le16(o + 142, uint16_t(n));
            // An object is referred to by the offset of its slot in the environment table, not by
            // its address. That offset is what a track record keeps in its 16-bit object field.
            const int32_t object = int32_t(slot - song::TableStart(s, song::kTableEnvironment));
            // A new song may already have a track. The first object is then put on that track
            // instead of a new one, so that folder tracks 1 to 3 play channels 1 to 3 either way.
            if (n == 1 && song::GetFolderTrackCount(root) >= 1) {
                platform::put_le16(s->ptr(song::FolderTrackRecordOf(root, 1) + song::trk::kObject),
                                   uint16_t(object));
                continue;
            }
            ASSERT_GE(song::AppendFolderTracks(root, 1, object), 1);
        }
        song::SetHeaderU16(s, song::hdr::kCurrentFolder, uint16_t(root));
        song::SetHeaderU16(s, song::hdr::kCurrentTrack, 1);
    }
    int32_t root = 0;
    test::ScopedHome home;
    test::TempDir dir;
    std::string folder, in;
    AsioDriver* driver = nullptr;
};

TEST_F(Recording_, ArmingPreAllocatesAndTheSameInputDisarmsTheOther) {
    ASSERT_NE(Track(2), nullptr);
    Track(2)->input = Track(0)->input; // the user gives it the same input
    // The second channel is -1 for a mono track. The result counts the channels switched, so a
    // call with two channels returns 2, and disarming returns the same counts as arming.
    EXPECT_EQ(AudioTrackArm(kFamilyAsio, 0, -1, true, false), 1);
    EXPECT_GT(Track(0)->recording, 0);
    // The result is a mask with one bit for each family that has an armed channel; it falls back
    // to 0 once the last channel is disarmed.
    EXPECT_EQ(AudioArmedFamilies(), 1u << kFamilyAsio);
    ASSERT_NE(RecordFileOf(kFamilyAsio, 0), nullptr);
    EXPECT_EQ(RecordFileOf(kFamilyAsio, 0)->file.spec.name, "Audio-01.wav");
    const int64_t size = SizeOf(folder + "Audio-01.wav");
    EXPECT_EQ(size, RecordFileOf(kFamilyAsio, 0)->file.total_bytes) << "made at full size on arming";
    EXPECT_GT(size, 882000);
    EXPECT_EQ(AudioTrackArm(kFamilyAsio, 2, -1, true, false), 1);
    EXPECT_EQ(Track(0)->recording, 0) << "the same input";
    EXPECT_GT(Track(2)->recording, 0);
    EXPECT_EQ(AudioTrackArm(kFamilyAsio, 2, -1, false, false), 1);
    EXPECT_EQ(AudioArmedFamilies(), 0u);
    // A track without input arms nothing.
    Track(1)->input = -1;
    EXPECT_EQ(AudioTrackArm(kFamilyAsio, 1, -1, true, false), 0);
    ASSERT_FALSE(app::AlertTestLog().empty());
    EXPECT_EQ(app::AlertTestLog().back().lines.at(0), "No input source selected!");
    // The menu items check, toggle and are disabled while recording.
    EXPECT_EQ(TogglePunchOnTheFly(0x200), 0);
    // The argument selects what the menu item does: 0x200 asks whether it is checked, 0x100
    // whether it is enabled, and 0 toggles it. It starts unchecked because SetUp cleared the
    // preferences.
    EXPECT_EQ(TogglePunchOnTheFly(0x100), 1);
    TogglePunchOnTheFly(0);
    EXPECT_EQ(TogglePunchOnTheFly(0x200), 1);
    // The state is set by hand to stand for a running recording. It has to go back to 0, as the
    // record state is global.
    Recording().record_state = 1;
    EXPECT_EQ(ToggleAutoInputMonitoring(0x100), 0);
    Recording().record_state = 0;
}

TEST_F(Recording_, TwoArmedTracksRecordTheInputsFramesOfTheRange) {
    constexpr int32_t kFirst = 96000, kLength = 192000; // bar 2 to bar 4 at 120 BPM
    // The two channels are not a stereo pair here, so each gets a mono file of its own, numbered
    // in channel order.
    ASSERT_EQ(AudioTrackArm(kFamilyAsio, 0, 1, true, false), 2);
    ASSERT_NE(RecordFileOf(kFamilyAsio, 1), nullptr);
    EXPECT_EQ(RecordFileOf(kFamilyAsio, 0)->file.spec.name, "Audio-01.wav");
    EXPECT_EQ(RecordFileOf(kFamilyAsio, 1)->file.spec.name, "Audio-02.wav");
    std::vector<RecordTake> done;
    // The hook's lambda captures nothing and reaches the local vector through this static pointer.
    // The pointer has to be set before the recording can finish.
    static std::vector<RecordTake>* out;
    out = &done;
    RecordingHooksOf().takes_done = [](const std::vector<RecordTake>& t) { *out = t; };
    AudioDriversStop();
    AudioTransportStateOf().start_position = kBar1Position;
    ASSERT_EQ(AudioRecordPrepare(kFirst, kFirst + kLength), 2);
    EXPECT_EQ(Recording().record_state, 1);
    // No song plays here: the driver is started as the transport would.
    ASSERT_EQ(driver->Start(), 0);
    driver->Prepare();
    ASSERT_EQ(driver->Resume(1), 0);
    const uint32_t start = platform::TickCount();
    // The driver runs four disk buffers beyond the range's end, so the last samples of the range
    // are well behind it when it is stopped. The 60 second limit keeps a stalled driver from
    // hanging the test; the check after the loop then fails.
    while (driver->Position() < kFirst + kLength + 4 * driver->disk_buffer_length &&
           !platform::TicksElapsed(start, platform::TickCount(), 60000))
        platform::SleepMilliseconds(2);
    ASSERT_GE(driver->Position(), kFirst + kLength);
    AudioDriversStop();
    // The takes are handed to takes_done before this returns, so the vector can be read on the
    // next line.
    EXPECT_EQ(AudioRecordFinish(false, kLength, 0, kLength, false), 2);
    ASSERT_EQ(done.size(), 2u);

    SF_INFO info{};
    SNDFILE* src = sf_open(in.c_str(), SFM_READ, &info);
    ASSERT_NE(src, nullptr);
    std::vector<short> input(size_t(info.frames) * 2);
    sf_readf_short(src, input.data(), info.frames);
    sf_close(src);
    for (const RecordTake& t : done) {
        const std::string path = t.file.spec.path();
        SF_INFO ti{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &ti);
        ASSERT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
        // The file was pre-allocated much larger; finishing has to cut it to the 192000 frames of
        // the range.
        EXPECT_EQ(ti.frames, kLength) << path;
        std::vector<short> take(size_t(ti.frames));
        sf_readf_short(f, take.data(), ti.frames);
        sf_close(f);
        // The device's input runs on from the blocks the family's start-up played: the engine's
        // position 0 lies that many whole blocks into the input.
        int64_t played = -1;
        // Tries the first 64 whole-block offsets and compares 64 samples at each. The input is
        // interleaved stereo and the take mono, so take sample j is matched with input value (at +
        // 96000 + j) * 2 + channel.
        for (int64_t k = 0; k < 64 && played < 0; ++k) {
            const int64_t at = k * driver->block_size;
            bool same = true;
            for (int j = 0; j < 64 && same; ++j)
                same = take[size_t(j)] == input[size_t(at + kFirst + j) * 2 + size_t(t.channel)];
            if (same) played = at;
        }
        ASSERT_GE(played, 0) << path << ": not the input's frames";
        int bad = 0;
        // Here each frame of the take is compared, so a single lost or doubled block shows up. The
        // count stops the loop after three mismatches, since a shifted take would otherwise report
        // nearly all of its 192000 frames.
        for (int32_t k = 0; k < int32_t(take.size()) && bad < 3; ++k)
            if (take[size_t(k)] != input[size_t(played + kFirst + k) * 2 + size_t(t.channel)]) {
                ADD_FAILURE() << path << " frame " << k;
                ++bad;
            }
        // A second program reads the length from the file's header, so the check does not rest on
        // the sound library alone. For a mono file the sample count equals the frame count.
        const test::ChildResult soxi = test::RunChild({"soxi", "-s", path});
        EXPECT_EQ(std::atoi(soxi.out.c_str()), kLength);
    }
    // The next recording's files are made at once again.
    EXPECT_NE(RecordFileOf(kFamilyAsio, 0), nullptr);
    EXPECT_EQ(RecordFileOf(kFamilyAsio, 0)->file.spec.name, "Audio-03.wav");

    // The takes become region launches at bar 2 on the armed tracks, under one undo step.
    SongWithAudioTracks();
    static int undo_steps;
    // A static keeps its value when the test is repeated in one process, so the count is set to 0
    // here rather than in its declaration.
    undo_steps = 0;
    RecordingHooksOf().undo_step = [](int32_t) { return ++undo_steps > 0; };
    // A beat is 960 << 8 = 245760 position units, so a bar of four beats adds 983040. The low 8
    // bits of a position lie below the tick.
    constexpr int32_t kBar2 = kBar1Position + 4 * (960 << 8);
    ASSERT_EQ(RecordTakesPlace(done, kBar2), 2);
    EXPECT_EQ(undo_steps, 1);
    const int32_t song_start = int32_t(song::HeaderU32(song::CurrentSong(), song::hdr::kSongStart));
    int found = 0;
    // The walk ends at a zero address or at the end word. Events of other kinds may lie between
    // the launches and are skipped by their status byte.
    for (song::Addr e = song::FirstEventOfSequence(root);
         e && !song::IsEndWord(song::ReadU32(song::CurrentSong(), e)); e = song::NextEvent(e)) {
        const uint8_t* p = song::CurrentSong()->ptr(e);
        if ((platform::le32(p) & 0xff) != song::ev::kStatusRegionLaunch) continue;
        // The event's first word holds the status in its low byte and the position in bits 8 to
        // 30, hence the mask. The stored position counts from the song's start, so bar 1 has to be
        // subtracted before the two can be compared.
        EXPECT_EQ(int32_t(platform::le32(p) & 0x7fffff00u), kBar2 - kBar1Position + song_start);
        const int track = -int16_t(platform::le16(p + 14)); // stored negated
        const RecordTake& t = done.at(size_t(track - 1));
        EXPECT_EQ(t.channel, track - 1) << "the take of the track's channel";
        EXPECT_EQ(int32_t(platform::le16(p + 12)), t.file_id);
        uint8_t* entry = files::AudioFileById(t.file_id);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry[files::afe::kFlags] & 0x08, 0x08) << "recorded into this song";
        const uint8_t* r = files::RegionAt(entry, int16_t(platform::le16(p + 22)));
        // The file holds just the recorded range, so the region starts at frame 0 although the
        // range began at sample 96000.
        EXPECT_EQ(int32_t(platform::le32(r + files::arg::kStart)), 0);
        EXPECT_EQ(int32_t(platform::le32(r + files::arg::kLength)), kLength);
        ++found;
    }
    EXPECT_EQ(found, 2);
}

// The transport as the record passes read it: cycle and autopunch as a test sets them.
struct LinkScene {
    bool cycle = false, replace = false;
    // An in point of 0 together with kNoRecordStop as out point stands for no autopunch, so a
    // default scene records plainly.
    int32_t left = 0, right = 0, in = 0, out = kNoRecordStop;
    std::vector<int> messages;
};
// The hooks read the scene from here each time they are called, since their lambdas capture
// nothing.
LinkScene g_scene;

void InstallScene(const LinkScene& scene) {
    // Copying the scene also replaces the message list, so message counts start afresh with each
    // installed scene.
    g_scene = scene;
    TransportLinkHooks& h = TransportLinkHooksOf();
    h.cycle_on = [] { return g_scene.cycle; };
    h.replace_cycle = [] { return g_scene.replace; };
    h.left_locator = [] { return g_scene.left; };
    h.right_locator = [] { return g_scene.right; };
    h.autopunch_in = [] { return g_scene.in; };
    h.autopunch_out = [] { return g_scene.out; };
    RecordingHooksOf().post_message = [](int m) { g_scene.messages.push_back(m); };
    // Cycle passes after the first need tracks to lie on. This hook adds them to the song
    // directly, so the number of folder tracks shows how many were asked for.
    RecordingHooksOf().insert_track = [](int32_t folder, int index) {
        return song::AddFolderTrack(folder, index, -1);
    };
}

constexpr int32_t kBeat = 960 << 8; // half a second at 120 BPM
constexpr int32_t kBeatSamples = kRate / 2;

// A region launch of the folder as the test reads it back.
struct PlacedLaunch {
    // The track counts from 1 and the region is the index within the file's regions.
    int track, file_id, region;
    int32_t position;
    bool muted;
};
// Launches come back in event order. At equal positions that order says nothing about tracks, so
// tests with several launches sort them by track first.
std::vector<PlacedLaunch> RegionLaunches(int32_t folder) {
    std::vector<PlacedLaunch> out;
    song::SongArena* s = song::CurrentSong();
    const int32_t song_start = int32_t(song::HeaderU32(s, song::hdr::kSongStart));
    for (song::Addr e = song::FirstEventOfSequence(folder); e && !song::IsEndWord(song::ReadU32(s, e));
         e = song::NextEvent(e)) {
        const uint8_t* p = s->ptr(e);
        if ((platform::le32(p) & 0xff) != song::ev::kStatusRegionLaunch) continue;
        // The track is stored negated at byte 14, the file id at 12 and the region index at 22;
        // bit 0 of byte 4 is the mute flag. The position is moved from the song's start to bar 1,
        // so it compares directly with kBar1Position + n * kBeat.
        out.push_back({-int16_t(platform::le16(p + 14)), int16_t(platform::le16(p + 12)),
                       int16_t(platform::le16(p + 22)),
                       int32_t(platform::le32(p) & 0x7fffff00u) - song_start + kBar1Position,
                       (p[4] & 1) != 0});
    }
    return out;
}

// Reads the whole file and picks one channel out of the interleaved frames. If the file cannot be
// opened the result is empty and *frames keeps its old value, so callers set it to 0 beforehand.
std::vector<short> ReadChannel(const std::string& path, int channel, int64_t* frames) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    std::vector<short> all(size_t(info.frames) * size_t(info.channels));
    sf_readf_short(f, all.data(), info.frames);
    sf_close(f);
    *frames = info.frames;
    std::vector<short> one(size_t(info.frames));
    for (size_t k = 0; k < one.size(); ++k)
        one[k] = all[k * size_t(info.channels) + size_t(channel)];
    return one;
}

// Where in the input `take` starts: the device's input runs on from the blocks the family's
// start-up played, a whole number of blocks; -1 when it is not the input's audio.
int64_t InputOffset(const std::vector<short>& input, const std::vector<short>& take, int64_t expected,
                    int block) {
    // Tries expected, expected + block and so on for 64 blocks. The result includes expected: if
    // it is at, take[k] belongs to input[at + k]. A take shorter than 64 samples has too little to
    // compare and gives -1.
    for (int64_t k = 0; k < 64; ++k) {
        const int64_t at = expected + k * block;
        if (at + 64 > int64_t(input.size()) || take.size() < 64) break;
        bool same = true;
        for (size_t j = 0; j < 64 && same; ++j)
            same = take[j] == input[size_t(at) + j];
        if (same) return at;
    }
    return -1;
}

// The drivers run as the transport starts them, the idle's pass check on each turn, until `until`.
void RunRecording(AsioDriver* driver, int32_t until) {
    // A failed ASSERT leaves just this helper, not the test that called it; the caller notices
    // through its own checks of passes and launches.
    ASSERT_EQ(driver->Start(), 0);
    driver->Prepare();
    ASSERT_EQ(driver->Resume(1), 0);
    const uint32_t start = platform::TickCount();
    // The loop also ends when the pass check has finished the recording itself. A standby has
    // record_state -1 and would end it at once, which is why the punch-on-the-fly test has a loop
    // of its own.
    while (Recording().record_state > 0 && driver->Position() < until &&
           !platform::TicksElapsed(start, platform::TickCount(), 60000)) {
        AudioRecordPassCheck();
        platform::SleepMilliseconds(2);
    }
}

TEST_F(Recording_, ACycleRecordingOfThreePassesMakesThreeRegionsOfOneFileOnThreeTracks) {
    SongWithAudioTracks();
    const int tracks_before = song::GetFolderTrackCount(root);
    LinkScene scene;
    scene.cycle = true;
    // The cycle runs from beat 2 to beat 4, which is samples 24000 to 72000, so each pass is 48000
    // samples long.
    scene.left = kBar1Position + kBeat;
    scene.right = kBar1Position + 3 * kBeat;
    InstallScene(scene);
    ASSERT_EQ(AudioTrackArm(kFamilyAsio, 0, -1, true, false), 1);
    // The colour is the low 7 bits of this byte: 0x85 is colour 5 with the top bit set. The
    // regions must carry 5 << 8 = 1280, so the extra bit proves that it is masked off.
    song::CurrentSong()->ptr(song::EnvObjectByNumber(platform::le16(song::CurrentSong()->ptr(
        song::FolderTrackRecordOf(root, 1) + song::trk::kObject))))[environment::envobj::kColor] = 0x85;
    AudioTransportStateOf().start_position = kBar1Position;
    ASSERT_EQ(AudioRecordStart(scene.left, false), 1);
    EXPECT_EQ(TransportLink().cycle_record, 1);
    // The tail is a hundredth of a second, 480 samples at this rate.
    EXPECT_EQ(RecordPassesOf().record_tail, kRate / 100);
    constexpr int32_t kFirst = kBeatSamples, kPass = 2 * kBeatSamples;
    EXPECT_EQ(Recording().first_sample, kFirst);
    EXPECT_GT(Recording().record_end_sample, kFirst + 4 * kPass)
        << "cycle passes record on through the jumps";
    // Three passes and half a beat of a fourth: the stop drops that short last pass.
    RunRecording(driver, kFirst + 3 * kPass + kBeatSamples / 2);
    // The run ends at 24000 + 3 * 48000 + 12000 = 180000 samples. The passes end at 72000, 120000
    // and 168000, so the fourth has 12000 of its 48000 samples and is not counted.
    EXPECT_EQ(RecordPassesOf().passes, 3);
    RecordTakesPlaceMode(0);
    EXPECT_EQ(Recording().record_state, 0);
    EXPECT_EQ(std::count(g_scene.messages.begin(), g_scene.messages.end(), 73), 1) << "the short pass";
    EXPECT_EQ(std::count(g_scene.messages.begin(), g_scene.messages.end(), 69), 2) << "two tracks inserted";

    const std::vector<PlacedLaunch> launches = RegionLaunches(root);
    ASSERT_EQ(launches.size(), 3u);
    EXPECT_EQ(song::GetFolderTrackCount(root), tracks_before + 2) << "a track for each further pass";
    std::vector<PlacedLaunch> by_track = launches;
    std::sort(by_track.begin(), by_track.end(), [](auto& a, auto& b) { return a.track < b.track; });
    const int32_t id = by_track[0].file_id;
    uint8_t* entry = files::AudioFileById(id);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(files::AudioEntryRegionCount(entry), 3);
    int64_t in_frames = 0, take_frames = 0;
    const std::vector<short> input = ReadChannel(in, 0, &in_frames);
    std::string file_path;
    // The takes stay readable after they have been placed, now with their file ids, and that leads
    // from a launch back to its file on disk.
    for (const RecordTake& t : Recording().takes)
        if (t.file_id == id) file_path = t.file.spec.path();
    ASSERT_FALSE(file_path.empty());
    const std::vector<short> take = ReadChannel(file_path, 0, &take_frames);
    EXPECT_EQ(take_frames, 3 * kPass) << "cut to the end of the last pass kept";
    EXPECT_EQ(int32_t(platform::le32(entry + files::afe::kFrames)), 3 * kPass);
    const int64_t at = InputOffset(input, take, kFirst, driver->block_size);
    ASSERT_GE(at, 0) << "not the input's audio";
    const uint8_t* object = song::CurrentSong()->ptr(song::EnvObjectByNumber(
        platform::le16(song::CurrentSong()->ptr(song::FolderTrackRecordOf(root, 1) + song::trk::kObject))));
    const int colour = object[environment::envobj::kColor] & 0x7f;
    EXPECT_EQ(colour, 5);
    for (int k = 0; k < 3; ++k) {
        const PlacedLaunch& l = by_track[size_t(k)];
        SCOPED_TRACE(k);
        EXPECT_EQ(l.track, k + 1) << "each pass on its own track below the one before";
        EXPECT_EQ(l.file_id, id) << "one file";
        EXPECT_EQ(l.region, k);
        EXPECT_EQ(l.position, scene.left) << "every pass starts at the left locator";
        EXPECT_EQ(l.muted, k < 2) << "the newest pass sounds";
        const uint8_t* r = files::RegionAt(entry, k);
        // The jump back to the left locator does not interrupt the file, so the passes lie end to
        // end and the regions start at 0, 48000 and 96000.
        EXPECT_EQ(int32_t(platform::le32(r + files::arg::kStart)), k * kPass);
        EXPECT_EQ(int32_t(platform::le32(r + files::arg::kLength)), kPass);
        EXPECT_EQ(platform::le16(r + files::arg::kColour), colour << 8) << "the track's colour";
    }
    EXPECT_EQ(int32_t(platform::le32(entry + files::afe::kRecordPosition)), scene.left)
        << "where it was recorded";
    // Each region holds the input of its pass: the file runs on through the cycle jumps.
    int bad = 0;
    // A prime step of 997 checks about 145 of the 144000 frames, at changing places within the
    // driver's blocks, which is enough to catch a slip at a cycle jump.
    for (int64_t k = 0; k < int64_t(take.size()) && bad < 3; k += 997)
        if (take[size_t(k)] != input[size_t(at + k)]) {
            ADD_FAILURE() << "frame " << k;
            ++bad;
        }
    // The tracks inserted for the passes play the armed track's channel.
    const song::Addr r3 = song::FolderTrackRecordOf(root, 3);
    ASSERT_NE(r3, 0u);
    EXPECT_EQ(
        platform::le16(song::CurrentSong()->ptr(r3 + song::trk::kObject)),
        platform::le16(song::CurrentSong()->ptr(song::FolderTrackRecordOf(root, 1) + song::trk::kObject)));
}

// A stereo track records both sides of its input: on a stereo input (pair value 1) into one
// interleaved file, on two mono inputs into a split pair of one number; either way its take is one
// launch on the stereo track that plays both sides.
TEST_F(Recording_, AStereoTrackRecordsAnInterleavedFileOrASplitPair) {
    // From the second second: the engine's first blocks after a start hold no input yet.
    constexpr int32_t kFirst = kRate, kLength = 2 * kBeatSamples;
    struct Case {
        const char* what;
        // Pair 0 leaves the two channels on separate mono inputs, pair 1 makes them one stereo
        // input. It decides between a split pair of files and one interleaved file.
        int8_t pair;
        int16_t right_input;
        std::vector<std::string> names; // the files made, left first
        bool mode_byte = true;          // false: the pair comes from a stereo track's record
    } cases[] = {
        {"two mono inputs", 0, 1, {"Audio-01.wal", "Audio-01.war"}},
        {"a stereo input", 1, 0, {"Audio-02.wav"}},
        {"a stereo track's record on channels without a mode", 1, 1, {"Audio-03.wav"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Comparing addresses tells the first case from the later ones. The family is not
        // restarted for the first, since SetUp has just started it. File numbers run on across the
        // cases, hence Audio-01 to Audio-03.
        if (&c != &cases[0]) {
            // The device's input from its start again.
            AudioFamilyEnd(kFamilyAsio);
            ASSERT_EQ(AudioFamilyStart(kFamilyAsio), 0);
            driver = dynamic_cast<AsioDriver*>(AudioDriverOfFamily(kFamilyAsio));
            ASSERT_NE(driver, nullptr);
        }
        for (int n : {0, 1}) {
            // Bit 0x80 marks a channel that carries its own stereo mode. The last case clears it
            // on both channels and must still get one interleaved file.
            Track(n)->flags = c.mode_byte ? Track(n)->flags | 0x80 : Track(n)->flags & ~0x80u;
            Track(n)->pair = c.pair;
        }
        Track(0)->input = 0;
        Track(1)->input = c.right_input;
        ASSERT_EQ(AudioTrackArm(kFamilyAsio, 0, 1, true, false), 2);
        std::vector<std::string> made;
        for (int n : {0, 1})
            if (const ChannelRecordFile* f = RecordFileOf(kFamilyAsio, n)) made.push_back(f->file.spec.name);
        EXPECT_EQ(made, c.names);
        std::vector<RecordTake> done;
        static std::vector<RecordTake>* out;
        out = &done;
        RecordingHooksOf().takes_done = [](const std::vector<RecordTake>& t) { *out = t; };
        AudioDriversStop();
        AudioTransportStateOf().start_position = kBar1Position;
        ASSERT_EQ(AudioRecordPrepare(kFirst, kFirst + kLength), int(c.names.size()));
        ASSERT_EQ(driver->Start(), 0);
        driver->Prepare();
        ASSERT_EQ(driver->Resume(1), 0);
        const uint32_t start = platform::TickCount();
        while (driver->Position() < kFirst + kLength + 4 * driver->disk_buffer_length &&
               !platform::TicksElapsed(start, platform::TickCount(), 60000))
            platform::SleepMilliseconds(2);
        AudioDriversStop();
        ASSERT_EQ(AudioRecordFinish(false, kLength, 0, kLength, false), int(c.names.size()));
        // The vector lives for one round of the loop, so the hook that writes to it is removed
        // before anything else can call it.
        RecordingHooksOf().takes_done = nullptr;
        ASSERT_EQ(done.size(), c.names.size());
        // Side by side, the takes hold the input's two channels from one frame.
        int64_t in_frames = 0;
        const std::vector<short> input[2] = {ReadChannel(in, 0, &in_frames), ReadChannel(in, 1, &in_frames)};
        std::vector<short> side[2];
        int64_t frames = 0;
        if (c.names.size() == 1) {
            side[0] = ReadChannel(done[0].file.spec.path(), 0, &frames);
            side[1] = ReadChannel(done[0].file.spec.path(), 1, &frames);
            EXPECT_EQ(test::RunChild({"soxi", "-c", done[0].file.spec.path()}).out, "2\n") << "interleaved";
        } else {
            // In a split pair, split is 1 for the left file and 2 for the right. Indexing by it
            // makes the check independent of the order in which the takes were reported.
            for (const RecordTake& t : done)
                side[t.file.split - 1] = ReadChannel(t.file.spec.path(), 0, &frames);
        }
        EXPECT_EQ(frames, kLength);
        // The offset is found from the left side alone and then used for the right. A right side
        // that started even one frame apart would fail the comparison below.
        const int64_t at = InputOffset(input[0], side[0], kFirst, driver->block_size);
        ASSERT_GE(at, 0) << "the left side is the input's first channel";
        int bad = 0;
        for (size_t k = 0; k < side[1].size() && bad < 3; k += 331)
            if (side[1][k] != input[1][size_t(at) + k]) {
                ADD_FAILURE() << "right side, frame " << k;
                ++bad;
            }
        // One launch on the stereo track; a split pair joins the pool as a linked pair.
        SongWithAudioTracks();
        ASSERT_EQ(RecordTakesPlace(done, kBar1Position), 1);
        const std::vector<PlacedLaunch> launches = RegionLaunches(root);
        ASSERT_EQ(launches.size(), 1u);
        EXPECT_EQ(launches[0].track, 1);
        uint8_t* entry = files::AudioFileById(launches[0].file_id);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(int16_t(platform::le16(entry + files::afe::kChannels)), c.names.size() == 1 ? 2 : 1);
        EXPECT_EQ(files::AudioFileOnlinePartner(entry) != nullptr, c.names.size() == 2) << "the right file";
        ASSERT_EQ(AudioTrackArm(kFamilyAsio, 0, 1, false, false), 2);
        // The channels go back to mono after they were disarmed, so the next case sets its own
        // mode from a known state.
        for (int n : {0, 1}) {
            Track(n)->flags &= ~0x80u;
            Track(n)->pair = 0;
        }
    }
}

// Cycle passes with the autopunch range inside the cycle: every pass keeps its punch-in to
// punch-out, each a region of the same file on a track of its own, launched at the punch-in.
TEST_F(Recording_, EachCyclePassKeepsItsPunchRange) {
    SongWithAudioTracks();
    LinkScene scene;
    scene.cycle = true;
    // In samples the cycle is 24000 to 72000 and the punch range within it 36000 to 60000.
    scene.left = kBar1Position + kBeat;
    scene.right = scene.left + 2 * kBeat;
    scene.in = scene.left + kBeat / 2;
    scene.out = scene.left + 3 * kBeat / 2;
    InstallScene(scene);
    ASSERT_EQ(AudioTrackArm(kFamilyAsio, 0, -1, true, false), 1);
    AudioTransportStateOf().start_position = kBar1Position;
    ASSERT_EQ(AudioRecordStart(scene.left, false), 1);
    constexpr int32_t kFirst = kBeatSamples + kBeatSamples / 2, kPass = 2 * kBeatSamples;
    EXPECT_EQ(Recording().first_sample, kFirst) << "the first pass from its punch-in";
    EXPECT_GT(Recording().record_end_sample, kFirst + 4 * kPass) << "not ended at the first punch-out";
    // Three passes and a fourth stopped before its punch-out: that one is dropped.
    RunRecording(driver, kFirst + 3 * kPass + kBeatSamples / 4);
    // The run ends at 36000 + 3 * 48000 + 6000 = 186000. The fourth pass punched in at 180000 and
    // would punch out at 204000, so it is incomplete and does not count.
    EXPECT_EQ(RecordPassesOf().passes, 3);
    RecordTakesPlaceMode(0);
    std::vector<PlacedLaunch> launches = RegionLaunches(root);
    ASSERT_EQ(launches.size(), 3u);
    std::sort(launches.begin(), launches.end(), [](auto& a, auto& b) { return a.track < b.track; });
    uint8_t* entry = files::AudioFileById(launches[0].file_id);
    ASSERT_NE(entry, nullptr);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const PlacedLaunch& l = launches[size_t(k)];
        EXPECT_EQ(l.file_id, launches[0].file_id);
        EXPECT_EQ(l.position, scene.in) << "launched at the punch-in";
        EXPECT_EQ(l.muted, k < 2);
        const uint8_t* r = files::RegionAt(entry, l.region);
        // Recording runs on between the punch ranges, so the regions start a whole cycle apart, at
        // 0, 48000 and 96000, while each is just 24000 samples long. The gaps stay in the file
        // without a region.
        EXPECT_EQ(int32_t(platform::le32(r + files::arg::kStart)), k * kPass) << "the pass's punch-in";
        EXPECT_EQ(int32_t(platform::le32(r + files::arg::kLength)), kBeatSamples) << "punch-in to punch-out";
    }
    // The regions hold the input of their passes' punch ranges.
    int64_t in_frames = 0, frames = 0;
    std::string path;
    for (const RecordTake& t : Recording().takes)
        if (t.file_id == launches[0].file_id) path = t.file.spec.path();
    const std::vector<short> input = ReadChannel(in, 0, &in_frames), take = ReadChannel(path, 0, &frames);
    // That is 2 * 48000 + 24000 = 120000 frames: the unused half cycle after the third punch-out
    // is cut away.
    EXPECT_EQ(frames, 2 * kPass + kBeatSamples) << "cut after the last punch-out kept";
    const int64_t at = InputOffset(input, take, kFirst, driver->block_size);
    ASSERT_GE(at, 0) << "not the input's audio";
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(std::equal(take.begin() + k * kPass, take.begin() + k * kPass + 256,
                               input.begin() + at + k * kPass))
            << "pass " << k;
}

// The song position of a play that follows the drivers from bar 1.
AsioDriver* g_playing_driver = nullptr;
// Converts the driver's sample count into song units from bar 1. It is a plain function so that it
// can serve as a hook, and g_playing_driver has to be set to the current driver before it is
// called.
int32_t PlayPosition() {
    return kBar1Position + SongTicksForSamples(kBar1Position, g_playing_driver->Position());
}

// Punch on the fly: the play records the armed track from its start in the background; each
// press of Record only marks where the take begins, each stop of it where it ends, and the
// standby's files run on. Without the cycle every punch is a further region of the same file on
// the armed track; with it every pass from the punch-in is a take on a track of its own.
TEST_F(Recording_, PunchOnTheFlyTakesEachPunchOrEachPassFromTheStandby) {
    struct Case {
        const char* what;
        bool cycle;
        int punches;
    } cases[] = {{"two punches", false, 2}, {"a punch into cycle passes", true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (&c != &cases[0]) {
            AudioFamilyEnd(kFamilyAsio);
            ASSERT_EQ(AudioFamilyStart(kFamilyAsio), 0);
            driver = dynamic_cast<AsioDriver*>(AudioDriverOfFamily(kFamilyAsio));
            ASSERT_NE(driver, nullptr);
        }
        SongWithAudioTracks();
        LinkScene scene;
        scene.cycle = c.cycle;
        scene.left = kBar1Position;
        scene.right = kBar1Position + 2 * kBeat;
        InstallScene(scene);
        g_playing_driver = driver;
        TransportLinkHooksOf().song_position = PlayPosition;
        TransportLinkHooksOf().song_playing = [] { return true; };
        // The option is turned on before the track is armed and off again at the end of the round,
        // so each case starts from the same preferences.
        app::Preferences().bytes[kRecordOptions] |= kPunchOnTheFly;
        ASSERT_EQ(AudioTrackArm(kFamilyAsio, 0, -1, true, false), 1);
        AudioRecordingInstall();
        AudioDriversStop();
        AudioTransportStateOf().start_position = kBar1Position;
        // The play's start: the standby, then the drivers.
        SongTransport().standby_start(kBar1Position);
        ASSERT_EQ(Punch().state, 1u);
        EXPECT_EQ(Recording().record_state, -1) << "the standby records in the background";
        ASSERT_EQ(driver->Start(), 0);
        driver->Prepare();
        ASSERT_EQ(driver->Resume(1), 0);
        // Keeps the pass check running as the idle would, but watches the position alone, because
        // between punches record_state is -1 and not positive.
        auto run_to = [&](int32_t sample) {
            const uint32_t start = platform::TickCount();
            while (driver->Position() < sample &&
                   !platform::TicksElapsed(start, platform::TickCount(), 60000)) {
                AudioRecordPassCheck();
                platform::SleepMilliseconds(2);
            }
        };
        std::vector<int32_t> ins, positions;
        for (int k = 0; k < c.punches; ++k) {
            // The punches come at about samples 24000 and 96000. Each lasts a beat, so two beats
            // of standby recording lie between the first punch-out and the second punch-in.
            run_to((3 * k + 1) * kBeatSamples);
            ASSERT_EQ(AudioRecordStart(PlayPosition(), true), 1) << "punch in";
            // The exact sample depends on when the polling loop noticed the position, so the real
            // punch-in is read back and later checks are made against it instead of the nominal
            // beat.
            ins.push_back(Punch().punch_in_sample);
            positions.push_back(RecordPassesOf().start_position);
            // With the cycle on, a punch-in at sample 24100 gives 24100 + 23900 + 72000 = 120000
            // as the target. The passes end at 48000 and 96000, so two are kept and the beat of
            // the third is dropped.
            if (c.cycle) {
                // The rest of the first pass, a whole second one, and a beat of a third.
                run_to(ins[0] + (kBeatSamples - ins[0] % kBeatSamples) + 3 * kBeatSamples);
            } else {
                run_to(ins[k] + kBeatSamples);
            }
            RecordTakesPlaceMode(0); // punch out; the play goes on
            EXPECT_EQ(Recording().record_state, -1) << "the standby records on";
        }
        // The play's stop ends the standby.
        AudioDriversStop();
        // The standby is ended after the drivers have stopped. Until then a punch-out has merely
        // returned the state to -1, with the files still open for the next punch.
        SongTransport().standby_end();
        EXPECT_EQ(Punch().state, 0u);
        EXPECT_EQ(Recording().record_state, 0);
        std::vector<PlacedLaunch> launches = RegionLaunches(root);
        std::sort(launches.begin(), launches.end(), [](auto& a, auto& b) { return a.track < b.track; });
        ASSERT_EQ(launches.size(), 2u);
        uint8_t* entry = files::AudioFileById(launches[0].file_id);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(files::AudioEntryRegionCount(entry), 2) << "one file";
        for (size_t k = 0; k < launches.size(); ++k) {
            SCOPED_TRACE(k);
            const PlacedLaunch& l = launches[k];
            const uint8_t* r = files::RegionAt(entry, l.region);
            const int32_t start = int32_t(platform::le32(r + files::arg::kStart));
            const int32_t length = int32_t(platform::le32(r + files::arg::kLength));
            EXPECT_EQ(l.file_id, launches[0].file_id);
            if (c.cycle) {
                EXPECT_EQ(l.track, int(k) + 1) << "each pass on a track of its own";
                EXPECT_EQ(l.muted, k == 0) << "the newest pass sounds";
                if (k == 0) {
                    // File frame 0 is the play's start at bar 1, so a punch-in sample is directly
                    // the region's start in the file. The first pass runs from there to the
                    // cycle's end at 48000.
                    EXPECT_EQ(start, ins[0]) << "from the punch-in";
                    EXPECT_EQ(length, 2 * kBeatSamples - ins[0]) << "to the cycle's end";
                    EXPECT_EQ(l.position, positions[0]);
                } else {
                    EXPECT_EQ(start, 2 * kBeatSamples);
                    EXPECT_EQ(length, 2 * kBeatSamples) << "a whole pass";
                    EXPECT_EQ(l.position, scene.left);
                }
            } else {
                EXPECT_EQ(l.track, 1) << "every punch on the armed track";
                EXPECT_FALSE(l.muted);
                // Both launches lie on track 1, and the sort does not keep the order of equal
                // tracks. The region index follows the order of the punches, so it selects the
                // matching entry.
                EXPECT_EQ(start, ins[size_t(l.region)]) << "the punch-in's sample";
                EXPECT_GE(length, kBeatSamples);
                // The punch-out comes when the polling loop sees that the beat has passed, so the
                // region may be longer than 24000 samples by a few blocks but never shorter.
                EXPECT_LT(length, kBeatSamples + 4 * driver->block_size);
                EXPECT_EQ(l.position, positions[size_t(l.region)]);
            }
        }
        // The file holds the play from its start: cut after the last region kept.
        int64_t frames = 0, in_frames = 0;
        std::string path;
        for (const RecordTake& t : Recording().takes)
            if (t.file_id == launches[0].file_id) path = t.file.spec.path();
        const std::vector<short> take = ReadChannel(path, 0, &frames);
        // There are two regions and region 1 is the later one in both cases, so its end is where
        // the file has to end. With the cycle on that is 48000 + 48000 = 96000 frames.
        const uint8_t* last = files::RegionAt(entry, 1);
        EXPECT_EQ(frames, int64_t(platform::le32(last + files::arg::kStart) +
                                  platform::le32(last + files::arg::kLength)));
        const std::vector<short> input = ReadChannel(in, 0, &in_frames);
        // The first quarter second is left out on both sides, since the first blocks after a start
        // hold no input yet. Skipping the same 12000 samples in take and input leaves the offset
        // between them unchanged.
        EXPECT_GE(InputOffset(input, std::vector<short>(take.begin() + kRate / 4, take.end()), kRate / 4,
                              driver->block_size),
                  0)
            << "the input's audio";
        ASSERT_EQ(AudioTrackArm(kFamilyAsio, 0, -1, false, false), 1);
        app::Preferences().bytes[kRecordOptions] &= uint8_t(~kPunchOnTheFly);
    }
}

TEST_F(Recording_, AnAutopunchRangeRecordsFromPunchInToPunchOut) {
    SongWithAudioTracks();
    LinkScene scene;
    // The punch range covers samples 24000 to 72000, while the recording is started from bar 1, a
    // beat earlier.
    scene.in = kBar1Position + kBeat;
    scene.out = kBar1Position + 3 * kBeat;
    InstallScene(scene);
    ASSERT_EQ(AudioTrackArm(kFamilyAsio, 0, -1, true, false), 1);
    AudioTransportStateOf().start_position = kBar1Position;
    ASSERT_EQ(AudioRecordStart(kBar1Position, false), 1);
    EXPECT_EQ(Recording().first_sample, kBeatSamples);
    EXPECT_EQ(Recording().record_end_sample, 3 * kBeatSamples);
    // Nothing stops it: past the punch-out and the tail the pass check ends the recording itself.
    RunRecording(driver, 8 * kBeatSamples);
    // The run's own limit of 192000 samples is well beyond the punch-out at 72000, so a state of 0
    // shows that the pass check finished the recording and not the loop.
    EXPECT_EQ(Recording().record_state, 0) << "ended past the punch-out";
    EXPECT_GE(RecordPassesOf().stop_sample, 3 * kBeatSamples + kRate / 100) << "the drivers ran the tail";
    // No call places the takes in this test: the launch is already there because ending the
    // recording from the pass check also places it.
    const std::vector<PlacedLaunch> launches = RegionLaunches(root);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].position, scene.in);
    EXPECT_FALSE(launches[0].muted);
    uint8_t* entry = files::AudioFileById(launches[0].file_id);
    ASSERT_NE(entry, nullptr);
    const uint8_t* r = files::RegionAt(entry, launches[0].region);
    EXPECT_EQ(int32_t(platform::le32(r + files::arg::kStart)), 0);
    EXPECT_EQ(int32_t(platform::le32(r + files::arg::kLength)), 2 * kBeatSamples) << "punch-in to punch-out";
    int64_t frames = 0, in_frames = 0;
    const std::vector<short> take = ReadChannel(Recording().takes.at(0).file.spec.path(), 0, &frames);
    EXPECT_EQ(frames, 2 * kBeatSamples);
    EXPECT_GE(InputOffset(ReadChannel(in, 0, &in_frames), take, kBeatSamples, driver->block_size), 0);
}

TEST_F(Recording_, TheRecordRangeOfEachTransportSetting) {
    SongWithAudioTracks();
    ASSERT_EQ(AudioTrackArm(kFamilyAsio, 0, -1, true, false), 1);
    // The locators lie at samples 48000 and 144000, two and six beats after bar 1.
    constexpr int32_t kLeft = kBar1Position + 2 * kBeat, kRight = kBar1Position + 6 * kBeat;
    constexpr int32_t kOpen = INT32_MAX;
    // prepared is 0 where nothing may be recorded; first, end and tail are in samples. The tail is
    // normally 480, but when a replacing cycle has its punch-out at 72000 and its right locator at
    // 144000, it is the 72000 samples between them, so that the cycle plays to its end.
    struct Case {
        const char* what;
        bool cycle, replace;
        int32_t in, out, position;
        int prepared;
        int32_t first, end, tail;
    } cases[] = {
        {"plain", false, false, 0, kNoRecordStop, kBar1Position, 1, 0, kOpen, kRate / 100},
        {"from the song position", false, false, 0, kNoRecordStop, kLeft, 1, 2 * kBeatSamples, kOpen,
         kRate / 100},
        {"autopunch", false, false, kLeft, kRight, kBar1Position, 1, 2 * kBeatSamples, 6 * kBeatSamples,
         kRate / 100},
        {"after the punch-in", false, false, kLeft, kRight, kLeft + kBeat, 1, 3 * kBeatSamples,
         6 * kBeatSamples, kRate / 100},
        {"past the punch-out", false, false, kLeft, kRight, kRight, 0, 0, 0, 0},
        {"cycle passes", true, false, 0, kNoRecordStop, kLeft, 1, 2 * kBeatSamples, kOpen, kRate / 100},
        {"replacing cycle", true, true, 0, kNoRecordStop, kLeft, 1, 2 * kBeatSamples, 6 * kBeatSamples,
         kRate / 100},
        {"replacing cycle, punch-out first", true, true, 0, kLeft + kBeat, kLeft, 1, 2 * kBeatSamples,
         3 * kBeatSamples, 3 * kBeatSamples},
        {"cycle passes, punch range inside", true, false, kLeft + kBeat, kLeft + 2 * kBeat, kLeft, 1,
         3 * kBeatSamples, kOpen, kRate / 100},
        {"cycle passes, punch-out past the cycle", true, false, kLeft + kBeat, kRight + 4 * kBeat, kLeft, 1,
         3 * kBeatSamples, kOpen, kRate / 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LinkScene scene;
        scene.cycle = c.cycle;
        scene.replace = c.replace;
        scene.left = kLeft;
        scene.right = kRight;
        scene.in = c.in;
        scene.out = c.out;
        InstallScene(scene);
        // The drivers are never run here; the test looks just at what the start works out from the
        // scene and the position.
        ASSERT_EQ(AudioRecordStart(c.position, false) > 0, c.prepared > 0);
        EXPECT_EQ(TransportLink().cycle_record, c.cycle && !c.replace);
        if (c.prepared == 0) {
            EXPECT_EQ(Recording().record_state, 0);
            continue;
        }
        EXPECT_EQ(Recording().first_sample, c.first);
        // Without a stop point the end is the first sample plus the number of samples the file can
        // hold, so it moves with the start position.
        if (c.end == kOpen)
            EXPECT_EQ(Recording().record_end_sample, c.first + Recording().length_limit)
                << "the file's limit";
        else
            EXPECT_EQ(Recording().record_end_sample, c.end);
        EXPECT_EQ(RecordPassesOf().record_tail, c.tail);
        // Ends the prepared recording so the next case can start one. The track was armed once
        // before the loop and stays armed throughout.
        AudioRecordFinish(true, 0, 0, 0, false);
    }
}

TEST_F(Recording_, ATracksRecordButtonArmsAndDisarmsItsChannel) {
    EXPECT_EQ(AudioTrackArmState(kFamilyAsio, 1), 0);
    // The result is the number of channels switched, not the new state: arming and disarming both
    // return 1, a stereo track 2 and an unknown channel 0. AudioTrackArmState tells which way it
    // went.
    EXPECT_EQ(AudioTrackArmToggle(kFamilyAsio, 1), 1);
    EXPECT_GT(AudioTrackArmState(kFamilyAsio, 1), 0);
    ASSERT_NE(RecordFileOf(kFamilyAsio, 1), nullptr);
    EXPECT_EQ(AudioTrackArmToggle(kFamilyAsio, 1), 1);
    EXPECT_EQ(AudioTrackArmState(kFamilyAsio, 1), 0);
    EXPECT_EQ(RecordFileOf(kFamilyAsio, 1), nullptr);
    EXPECT_EQ(AudioTrackArmToggle(kFamilyAsio, 999), 0) << "no such channel";
    // A stereo track's button arms both of its channels.
    Track(2)->flags |= 0x80;
    Track(3)->flags |= 0x80;
    Track(2)->input = 0;
    Track(3)->input = 1;
    EXPECT_EQ(AudioTrackArmToggle(kFamilyAsio, 2), 2);
    EXPECT_GT(AudioTrackArmState(kFamilyAsio, 3), 0);
    EXPECT_EQ(AudioTrackArmToggle(kFamilyAsio, 2), 2);
    EXPECT_EQ(AudioTrackArmState(kFamilyAsio, 3), 0);
    Track(2)->flags &= ~0x80u;
    Track(3)->flags &= ~0x80u;
}

TEST_F(Recording_, RecordingWithNothingArmedPreparesNothing) {
    EXPECT_EQ(AudioRecordPrepare(0, 48000), 0);
    EXPECT_EQ(Recording().record_state, 0);
    // The log is emptied so that the single alert counted below is the one the record button
    // raises.
    app::AlertTestReset();
    EXPECT_EQ(AudioRecordStart(kBar1Position, false), 0);
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_EQ(app::AlertTestLog()[0].lines.at(0), "No Audio Track is");
    // Armed, the record button prepares the range from the song position; the stop ends it.
    ASSERT_EQ(AudioTrackArm(kFamilyAsio, 1, -1, true, false), 1);
    // The set counts channels from 1 as the audio objects do, so channel index 1 is bit 2.
    EXPECT_TRUE(SongTransport().armed_channels.test(2)) << "the audio object's channel 2";
    EXPECT_EQ(AudioRecordStart(kBar1Position, false), 1);
    EXPECT_EQ(Recording().record_state, 1);
    // The driver never ran, so there is no take to place and the stop returns 0, yet it still has
    // to leave the recording state.
    EXPECT_EQ(AudioRecordStop(0), 0) << "nothing was recorded";
    EXPECT_EQ(Recording().record_state, 0);
}

TEST_F(Recording_, AStandbyFileDeletedBehindTheProgramsBack) {
    ASSERT_EQ(AudioTrackArm(kFamilyAsio, 0, -1, true, false), 1);
    // The path is copied first, because the check below discards the record file this pointer
    // leads to.
    const std::string path = RecordFileOf(kFamilyAsio, 0)->file.spec.path();
    ASSERT_EQ(std::remove(path.c_str()), 0);
    app::AlertTestReset();
    app::AlertTestAnswers({1, 1});
    AudioStandbyFilesCheck();
    ASSERT_EQ(app::AlertTestLog().size(), 2u);
    std::string first;
    // The lines of an alert are joined with bars, so one search can match text that runs over a
    // line break, here the file name and the words after it.
    for (const std::string& l : app::AlertTestLog()[0].lines)
        first += l + "|";
    EXPECT_NE(first.find("\"Audio-01.wav\"|not found!"), std::string::npos) << first;
    EXPECT_EQ(RecordFileOf(kFamilyAsio, 0), nullptr) << "all record files are deleted";
}

// 5.5 GB free.
bool BigDisk(const std::string&, uint64_t* clusters, uint64_t* bytes) {
    *clusters = (5ull * 1024 + 512) * 1024 * 1024 / 4096;
    *bytes = 4096;
    // That is 1441792 clusters of 4096 bytes, 5632 MB, which the dialog shows as "5,5 GB" with a
    // decimal comma.
    return true;
}

// Stands in for a font's text width with 6 units a character, so the cut positions can be worked
// out by hand.
int Chars(const std::string& s) {
    return int(s.size()) * 6;
}

TEST_F(Recording_, TheRecordPathDialogsRowsAndItsOkButton) {
    uint8_t* p = app::Preferences().bytes;
    // No record path: the row says so and shows no free space.
    std::memset(p + kRecordPathGlobalOffset, 0, kRecordPathBytes);
    std::vector<RecordPathRow> rows = RecordPathDialogRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].title, "Global");
    EXPECT_EQ(rows[0].name, "No Record path");
    EXPECT_TRUE(rows[0].free_text.empty());
    EXPECT_EQ(RecordPathDialogHeight(int(rows.size())), 216 + 37);
    // With the path and 5.5 GB free.
    RecordPath global;
    global.kind = kRecordPathKindHere;
    global.flags = kPathComplete;
    global.name = "Audio";
    global.folder = folder;
    RecordPathWrite(global, p + kRecordPathGlobalOffset);
    RecordDiskHooksOf().disk_free = BigDisk;
    rows = RecordPathDialogRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "Audio");
    EXPECT_EQ(rows[0].free_text, "5,5 GB");
    ASSERT_FALSE(rows[0].popup.empty());
    EXPECT_EQ(rows[0].popup.front(), "/");
    EXPECT_EQ(rows[0].popup.back(), folder);
    // Each entry is the path up to and including one more separator, so any entry is itself a
    // complete folder path. The same rule holds for backslashes and colons.
    EXPECT_EQ(RecordPathPopupEntries("C:\\Audio\\Takes\\"),
              (std::vector<std::string>{"C:\\", "C:\\Audio\\", "C:\\Audio\\Takes\\"}));
    EXPECT_EQ(RecordPathPopupEntries("Disk:Audio:Takes:"),
              (std::vector<std::string>{"Disk:", "Disk:Audio:", "Disk:Audio:Takes:"}));
    // A long folder is cut with "..." to the popup's width.
    EXPECT_EQ(RecordPathCutText("/home/user/audio/", 200, Chars), "/home/user/audio/");
    // A width of 60 has room for 10 characters at 6 units each: seven of the path and the three
    // dots, which together fill the width exactly.
    const std::string cut = RecordPathCutText("/home/user/recordings/session/", 60, Chars);
    EXPECT_EQ(cut, "/home/u...");
    EXPECT_LE(Chars(cut), 60);
    // The song mode: one row per group of 16 track channels of the family.
    p[kRecordPathMode] = 1;
    rows = RecordPathDialogRows();
    ASSERT_FALSE(rows.empty());
    EXPECT_NE(rows[0].title.find("(Track 1 to "), std::string::npos) << rows[0].title;
    EXPECT_EQ(rows[0].family, kFamilyAsio);
    p[kRecordPathMode] = 0;
    // " OK " while recording leaves the record files; else they are made again.
    ASSERT_EQ(AudioTrackArm(kFamilyAsio, 0, -1, true, false), 1);
    ASSERT_NE(RecordFileOf(kFamilyAsio, 0), nullptr);
    // The state is set by hand again. While it is 1, opening the dialog and pressing OK must not
    // touch the open file; at 0, opening deletes it and OK makes a new one.
    Recording().record_state = 1;
    RecordPathDialogOpen();
    const std::string name = RecordFileOf(kFamilyAsio, 0)->file.spec.name;
    RecordPathDialogOk();
    ASSERT_NE(RecordFileOf(kFamilyAsio, 0), nullptr) << "kept while recording";
    EXPECT_EQ(RecordFileOf(kFamilyAsio, 0)->file.spec.name, name) << "not made again";
    Recording().record_state = 0;
    RecordPathDialogOpen();
    EXPECT_EQ(RecordFileOf(kFamilyAsio, 0), nullptr) << "closed and deleted on opening";
    // SizeOf gives -1 for a missing file, so this shows that the file is gone from the disk and
    // not just from the engine's table.
    EXPECT_EQ(SizeOf(folder + name), -1);
    RecordPathDialogOk();
    EXPECT_NE(RecordFileOf(kFamilyAsio, 0), nullptr) << "made again by OK";
    // The ReCycle folder: a long one is refused.
    RecordPathDialogHooksOf().choose_folder = [](const std::string&, const std::string&, std::string* f) {
        *f = std::string(300, 'x');
        return true;
    };
    EXPECT_EQ(ReCycleFolderChoose(), 0);
    EXPECT_EQ(app::AlertTestLog().back().lines.at(0), "Path too long!");
    // The refused folder was not stored, so the line still reads as if none had been chosen.
    EXPECT_EQ(ReCycleLineText(), "No global ReCycle path");
    // TearDown does not reset the dialog's hooks, so the test has to do it itself.
    RecordPathDialogHooksOf() = {};
}

} // namespace
} // namespace mizar::audio

namespace mizar::audio {
namespace {

// This is 983040 position units, four beats of 960 << 8.
constexpr int32_t kBar = 3840 * 256;

// A play list of one region from `start` of `samples`.
void GiveRegion(AudioChannelState* c, int32_t start, int32_t samples) {
    // The list is built completely before it is published, and publishing takes ownership of it. A
    // test may publish a second list for the same channel, as the shadow test does.
    auto list = std::make_unique<ChannelPlayList>();
    ChannelPlayEntry e;
    e.start = start;
    e.region_length = samples;
    list->entries.push_back(e);
    // A default entry follows the region and closes the list.
    list->entries.push_back(ChannelPlayEntry{});
    ChannelPlaylistPublish(c, std::move(list));
}

// Checks how an armed track finds a channel to record on while its own still plays. The play lists
// are given to the channels directly and the driver is not run, so the assignment is tested
// without audio.
class Punching : public Recording_ {
protected:
    void SetUp() override {
        Recording_::SetUp();
        // The family has to be started first, since its channels come from the base fixture. The
        // punch state is global, so it is reset before the range is set to bars 2 to 4.
        PunchShadowsClear();
        Punch() = PunchState{};
        Punch().range_start = kBar1Position + kBar;
        Punch().range_end = kBar1Position + 3 * kBar;
        int n = 0;
        // The number of track channels is counted from the family's linked list, so TearDown can
        // release the play list of each one.
        for (AudioChannelState* c = AudioDriverSlotByFamily(kFamilyAsio)->lists[kListTrack]; c; c = c->next)
            ++n;
        tracks = n;
    }
    void TearDown() override {
        // Links and play lists hang on the family's channels, so they are released before the base
        // class ends the family.
        PunchShadowsClear();
        for (int i = 0; i < tracks; ++i)
            ChannelPlaylistRelease(Track(i));
        Recording_::TearDown();
    }
    int tracks = 0;
};

TEST_F(Punching, AnArmedTrackRecordsOnItselfOrOnAShadow) {
    // The tests of this fixture use channels 0 to 3: the shadow is channel 2, and the stereo case
    // needs channels 2 and 3 as a second pair.
    ASSERT_GE(tracks, 4);
    Track(0)->recording = 1;
    EXPECT_EQ(PunchShadowsAssign(), 1);
    EXPECT_EQ(PunchLinksOf(Track(0)), nullptr) << "no regions in the range: it records on itself";
    // A region ending exactly at the range start leaves the channel free.
    const int32_t upto = SongSamplesBetween(kBar1Position, kBar1Position + kBar);
    GiveRegion(Track(0), kBar1Position, upto);
    EXPECT_EQ(PunchShadowsAssign(), 1);
    EXPECT_EQ(PunchLinksOf(Track(0)), nullptr);
    // One more sample plays inside: a record-capable shadow, preferring the same input.
    GiveRegion(Track(0), kBar1Position, upto + 1);
    // Channel 1 has no regions either and comes first, so picking channel 2 shows that the shared
    // input decides between free channels.
    Track(2)->input = Track(0)->input;
    EXPECT_EQ(PunchShadowsAssign(), 1);
    ASSERT_NE(PunchLinksOf(Track(0)), nullptr);
    EXPECT_EQ(PunchLinksOf(Track(0))->recording_shadow, Track(2));
    // The links go both ways: the armed channel names its shadow, and the shadow names the channel
    // it records for.
    EXPECT_EQ(PunchLinksOf(Track(2))->shadowed, Track(0));
    Track(0)->recording = 0;
}

TEST_F(Punching, AStereoPairWithoutAFreePairInItsGroupIsReported) {
    Track(0)->recording = Track(1)->recording = 1;
    Track(0)->flags |= 0x80;
    Track(1)->flags |= 0x80;
    // Half a bar of audio from bar 2 on each track lies inside the range, so no channel is left to
    // record on.
    for (int i = 0; i < tracks; ++i)
        GiveRegion(Track(i), kBar1Position + kBar, 48000);
    app::AlertTestReset();
    app::AlertTestAnswers({1});
    // The result is -1 when a pair finds no place, as opposed to the count of channels assigned.
    // The alert is answered from the list set above.
    EXPECT_EQ(PunchShadowsAssign(), -1);
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    std::string text;
    for (const std::string& l : app::AlertTestLog()[0].lines)
        text += l + "|";
    EXPECT_NE(text.find("(Track 1 to 16)"), std::string::npos) << text;
    EXPECT_NE(text.find("STEREO"), std::string::npos) << text;
    EXPECT_NE(text.find("on 1 more STEREO track."), std::string::npos) << text;
    // One free adjacent pair is used.
    ChannelPlaylistRelease(Track(2));
    ChannelPlaylistRelease(Track(3));
    app::AlertTestReset();
    // Both channels of the pair are counted. The sides are kept in order: left records on channel
    // 2 and right on channel 3.
    EXPECT_EQ(PunchShadowsAssign(), 2);
    ASSERT_NE(PunchLinksOf(Track(0)), nullptr);
    EXPECT_EQ(PunchLinksOf(Track(0))->recording_shadow, Track(2));
    EXPECT_EQ(PunchLinksOf(Track(1))->recording_shadow, Track(3));
    Track(0)->recording = Track(1)->recording = 0;
}

} // namespace
} // namespace mizar::audio
