// Record paths and record files on this platform, the drive table, and a take recorded from the
// "Wave File" device's input through the ASIO family, read back with sox and libsndfile.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "audio/engine/asio_driver.h"
#include "audio/engine/engine_files.h"
#include "audio/engine/engine_workers.h"
#include "audio/engine/playback/record_files.h"
#include "audio/engine/record_writer.h"
#include "audio/engine/tempo_map.h"
#include "audio/files/file_info.h"
#include "platform/audio/audio_device.h"
#include "platform/core/clock.h"
#include "testsupport/testsupport.h"

namespace mizar::audio {
namespace {

// A bar follows each line, so a search for "|text|" matches a whole line after the first and not
// part of one. An index without an alert throws and fails the test.
std::string AlertText(size_t i) {
    std::string text;
    for (const std::string& l : app::AlertTestLog().at(i).lines)
        text += l + "|";
    return text;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A temporary folder for the files a test makes, with the alert log and the disk hooks reset
// around it. The hooks are global, so a test's fake disk would otherwise stay in place for the
// next test.
class RecordFiles : public ::testing::Test {
protected:
    void SetUp() override {
        app::AlertTestReset();
        app::AlertTestAnswers({});
        RecordDiskHooksOf() = {};
        folder = dir.path();
        // The tests append file names directly to the folder, so it has to end in a slash.
        if (folder.back() != '/') folder += '/';
    }
    void TearDown() override {
        RecordDiskHooksOf() = {};
        app::AlertTestEnd();
    }
    // Builds a complete record of this platform's kind. An empty name also changes the flags to
    // the unnamed form, so flags and name agree.
    RecordPath Path(const std::string& f, const std::string& name = "Take") {
        RecordPath p;
        p.kind = kRecordPathKindHere;
        p.flags = name.empty() ? kPathCompleteUnnamed : kPathComplete;
        p.name = name;
        p.folder = f;
        return p;
    }
    test::TempDir dir;
    std::string folder;
};

TEST_F(RecordFiles, StoredRecordsAreReadWithinTheirFields) {
    uint8_t bytes[kRecordPathBytes];
    // With no zero byte in either text field, only the field sizes can end the strings; the two
    // size checks below show that the reader stops there.
    std::memset(bytes, 'x', sizeof bytes); // nothing terminated
    bytes[0] = 2;
    bytes[1] = 15;
    RecordPath p;
    // One byte short of a record is refused.
    EXPECT_FALSE(RecordPathRead(bytes, kRecordPathBytes - 1, &p));
    ASSERT_TRUE(RecordPathRead(bytes, kRecordPathBytes, &p));
    EXPECT_EQ(p.name.size(), kRecordPathNameBytes);
    EXPECT_EQ(p.folder.size(), kRecordPathFolderBytes);
    RecordPath q = Path("/tmp/", "Vocals");
    q.counter = 7;
    // The buffer still holds the old filling, so reading back just "Vocals" shows that the writer
    // ends the text itself.
    RecordPathWrite(q, bytes);
    ASSERT_TRUE(RecordPathRead(bytes, kRecordPathBytes, &p));
    EXPECT_EQ(p.name, "Vocals");
    EXPECT_EQ(p.folder, "/tmp/");
    EXPECT_EQ(p.counter, 7);
}

TEST_F(RecordFiles, FoldersOfTheOriginalPlatformAreMappedBelowTheBase) {
    // The drive letter goes, backslashes become slashes, and the rest is hung below the base.
    EXPECT_EQ(RecordPathFolder(Path("D:\\Audio\\Takes\\"), "/home/u/"), "/home/u/Audio/Takes/");
    // The ".." elements are dropped, not resolved, so the result stays below /home/u/.
    EXPECT_EQ(RecordPathFolder(Path("C:\\..\\..\\etc\\"), "/home/u/"), "/home/u/etc/") << "no way up";
    // A path that starts with a slash ignores the base and only gains its closing slash. An empty
    // folder, next, stays empty and does not turn into the base.
    EXPECT_EQ(RecordPathFolder(Path("/srv/rec"), "/home/u/"), "/srv/rec/");
    EXPECT_EQ(RecordPathFolder(Path(""), "/home/u/"), "");
}

TEST_F(RecordFiles, TheCheckTellsDriveFolderAndName) {
    // A root folder counts as present at once.
    RecordPath root = Path("/");
    EXPECT_EQ(RecordPathCheck(&root, true), kCheckDrive | kCheckFolder | kCheckName);
    RecordPath here = Path(folder, "");
    // A record without a name loses only the name bit; drive and folder are still reported.
    EXPECT_EQ(RecordPathCheck(&here, true), kCheckDrive | kCheckFolder);
    EXPECT_EQ(RecordPathCheck(nullptr, true), 0u);
    RecordPath invalid = here;
    invalid.flags = 0;
    EXPECT_EQ(RecordPathCheck(&invalid, true), 0u);
    // So far no check has raised an alert: a null record and one with no flags give 0 silently.
    EXPECT_TRUE(app::AlertTestLog().empty());
    // Another platform's record: its alert with the folder.
    RecordPath mac = Path("Macintosh HD:Audio:");
    mac.kind = 1;
    EXPECT_EQ(RecordPathCheck(&mac, true), 0u);
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_NE(AlertText(0).find("(Macintosh HD:Audio:)"), std::string::npos) << AlertText(0);
    // A missing folder names its last element.
    RecordPath missing = Path(folder + "Gone/Deeper/");
    // The drive and name bits stand on their own: only the folder bit is missing here.
    EXPECT_EQ(RecordPathCheck(&missing, true), kCheckDrive | kCheckName);
    ASSERT_EQ(app::AlertTestLog().size(), 2u);
    EXPECT_NE(AlertText(1).find("|\"Deeper\"|"), std::string::npos) << AlertText(1);
    // Longer than this platform's paths allow: refused.
    RecordPath endless = Path("/" + std::string(5000, 'a') + "/");
    // Not even the drive bit survives for a path of this length.
    EXPECT_EQ(RecordPathCheck(&endless, false), 0u);
    app::FileSpec spec;
    EXPECT_TRUE(RecordPathSpec(Path(folder), &spec));
    EXPECT_EQ(spec.path(), folder + "Take");
    // Without a name there is no file to point at, so no spec is made.
    EXPECT_FALSE(RecordPathSpec(Path(folder, ""), &spec));
}

TEST_F(RecordFiles, DriveFreeSpacePerFile) {
    // 1/256 of the free space, 2 MB and two clusters stay free.
    EXPECT_EQ(RecordDriveFreePerFile(10000, 4096, 1), 4096 * ((10000 - 10000 / 256 - 512 - 2) / 1));
    // The division comes before the multiplication, so a share is whole clusters: 9447 / 4 = 2361,
    // which is 9670656 bytes.
    EXPECT_EQ(RecordDriveFreePerFile(10000, 4096, 4), 4096 * ((10000 - 39 - 512 - 2) / 4));
    EXPECT_EQ(RecordDriveFreePerFile(10000, 0, 1), -1) << "no cluster size";
    EXPECT_EQ(RecordDriveFreePerFile(10000, 4096, 0), -1) << "no file to make";
    // The reserve of 514 clusters is larger than the 100 free ones. The result is 0 and does not
    // wrap below zero; -1 is kept for input that cannot be worked with.
    EXPECT_EQ(RecordDriveFreePerFile(100, 4096, 1), 0);
    // A huge drive: 64-bit sums, at most 0x7FF80000 bytes a file.
    EXPECT_EQ(RecordDriveFreePerFile(uint64_t(1) << 40, 512, 1), kRecordFileCap);
    EXPECT_EQ(DriveFreeText(int64_t(5.5 * 1024 * 1024 * 1024)), "5,5 GB");
    EXPECT_EQ(DriveFreeText(3 * 1024 * 1024), "3 MB");
}

// A test file system whose free clusters the test sets: one cluster per byte.
uint64_t g_free_clusters = 0;
// The folder is ignored, so any drive reports the same count.
bool TestDisk(const std::string&, uint64_t* clusters, uint64_t* bytes) {
    *clusters = g_free_clusters;
    *bytes = 1;
    return true;
}
// The free clusters that leave exactly `per_file` bytes for each of `files` files.
uint64_t ClustersFor(int64_t per_file, int files) {
    // The start value leaves out the reserve and so lies below the answer. The usable space grows
    // by at most one byte per step, so the first hit is the smallest count that fits and gives
    // exactly per_file. For 882000 bytes this takes about 2.1 million steps, mostly for the 2 MB
    // reserve.
    for (uint64_t f = uint64_t(per_file) * uint64_t(files);; ++f)
        if (RecordDriveFreePerFile(f, 1, files) >= per_file) return f;
}

TEST_F(RecordFiles, TheDriveTableNeeds882000BytesPerFile) {
    RecordDiskHooksOf().disk_free = TestDisk;
    g_free_clusters = ClustersFor(882000, 1);
    ASSERT_EQ(RecordDriveFreePerFile(g_free_clusters, 1, 1), 882000);
    EXPECT_EQ(RecordDrivesCheck({{folder, 1}}), 882000);
    EXPECT_TRUE(app::AlertTestLog().empty());
    // The count was the smallest that fits, so one cluster less drops the result to 881999, just
    // under the limit. The check then answers 0 with an alert.
    g_free_clusters -= 1;
    ASSERT_EQ(RecordDriveFreePerFile(g_free_clusters, 1, 1), 881999);
    EXPECT_EQ(RecordDrivesCheck({{folder, 1}}), 0);
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_NE(AlertText(0).find("is full."), std::string::npos);
    // Four files share the usable space in quarters.
    g_free_clusters = 100000000;
    // 100000000 - 390625 - 2097152 - 2 = 97512221 usable bytes for one file, so 24378055 for each
    // of four.
    const int64_t one = RecordDriveFreePerFile(g_free_clusters, 1, 1);
    EXPECT_EQ(RecordDrivesCheck({{folder, 4}}), one / 4);
}

TEST_F(RecordFiles, RecordFilesAreMadeExclusivelyAtFullSize) {
    // The number in the name is the counter plus one, with at least two digits. The last argument
    // picks the ending: 0 gives .wav, 1 .wal and 2 .war. An ending already in the name is
    // replaced, not doubled.
    EXPECT_EQ(RecordFileName("Audio", 0, 0), "Audio-01.wav");
    EXPECT_EQ(RecordFileName("Audio", 8, 1), "Audio-09.wal");
    EXPECT_EQ(RecordFileName("Audio.wav", 9, 2), "Audio-10.war");
    // An Audio-01.wav that exists stays byte for byte.
    const std::string existing = folder + "Audio-01.wav";
    {
        std::ofstream out(existing, std::ios::binary);
        out << "not to be touched";
    }
    int counter = 0;
    RecordFile f;
    // Counter 0 stands for Audio-01, which is taken, so the next number is tried. Afterwards the
    // counter is 1, the index of the file made and not of the next free one.
    ASSERT_EQ(RecordFileCreate(folder, "Audio", &counter, 48000, 1, 16, 0, 48000, &f), 0);
    EXPECT_EQ(FileBytes(existing), "not to be touched");
    EXPECT_EQ(f.spec.name, "Audio-02.wav");
    EXPECT_EQ(counter, 1);
    struct stat st {};
    ASSERT_EQ(::stat((folder + "Audio-02.wav").c_str(), &st), 0);
    // A header of 44 bytes and 48000 mono frames of 2 bytes: 96044 bytes.
    EXPECT_EQ(st.st_size, 44 + 48000 * 2) << "made at its full size";
    EXPECT_EQ(f.total_bytes, st.st_size);
    // A folder of that name (a crafted path) is never replaced either.
    ASSERT_EQ(::mkdir((folder + "Audio-03.wav").c_str(), 0700), 0);
    // Starting again from counter 1, the call passes Audio-02, made above, and the folder
    // Audio-03.wav before it settles on 04.
    ASSERT_EQ(RecordFileCreate(folder, "Audio", &counter, 100, 2, 24, 0, 48000, &f), 0);
    EXPECT_EQ(f.spec.name, "Audio-04.wav");
    // Split stereo files of one pair carry one number.
    int pair = 10;
    RecordFile left, right;
    ASSERT_EQ(RecordFileCreate(folder, "Pair", &pair, 100, 1, 16, 1, 48000, &left), 0);
    // The right side starts from the number the left side ended on. The different ending keeps the
    // two names apart, so the right file does not move on to 12.
    int right_counter = pair;
    ASSERT_EQ(RecordFileCreate(folder, "Pair", &right_counter, 100, 1, 16, 2, 48000, &right), 0);
    EXPECT_EQ(left.spec.name, "Pair-11.wal");
    EXPECT_EQ(right.spec.name, "Pair-11.war");
    // No name, no file; the last number ends the loop with the alert.
    EXPECT_EQ(RecordFileCreate(folder, "", &counter, 100, 1, 16, 0, 48000, &f), kErrRecordName);
    int last = kRecordCounterLast;
    // Audio with the last number leaves nothing further to try. The single alert in the log
    // belongs to this call; the empty name above was refused without one.
    EXPECT_EQ(RecordFileCreate(folder, "Audio", &last, 100, 1, 16, 0, 48000, &f), app::kDuplicateFileErr);
    EXPECT_EQ(app::AlertTestLog().size(), 1u);
}

TEST_F(RecordFiles, TheTakeSearchAndTheSameInputRule) {
    // The fields of an entry are family, input channel and hidden. The search takes the selected
    // track, the channel and the family wanted, and answers with a track index or -1.
    std::vector<TakeTrack> t = {{9, 0, false}, {8, 5, false}, {9, 0, false},
                                {8, 0, false}, {9, 2, true},  {9, 2, false}};
    EXPECT_EQ(RecordTrackFind(t, 1, 0, 9, false), 2) << "the first match at or after the selected track";
    EXPECT_EQ(RecordTrackFind(t, 5, 0, 9, false), 2) << "else the last earlier one";
    EXPECT_EQ(RecordTrackFind(t, 5, 2, 9, false), 5) << "hidden tracks are skipped";
    // The selected track now has family 9 and channel 3, above the wanted 0, so the earlier track
    // 0 wins over track 2. In the first search its channel 5 was above 0 too, but its family was
    // 8, and the later match won.
    t[1] = {9, 3, false};
    EXPECT_EQ(RecordTrackFind(t, 1, 0, 9, false), 0) << "the selected track's channel is above: the earlier";
    EXPECT_EQ(RecordTrackFind(t, 0, 7, 9, false), -1);
    // Family -1 stands for that of the selected track, here 8, and track 3 itself matches.
    EXPECT_EQ(RecordTrackFind(t, 3, 0, -1, false), 3) << "the selected track's family";
    std::vector<TakeTrack> pairs = {{9, 4, false}, {9, 5, false}, {9, 2, false}, {9, 3, false}};
    EXPECT_EQ(RecordTrackFind(pairs, 0, 3, 9, true), 3) << "the odd track for an odd channel";
    EXPECT_EQ(RecordTrackFind(pairs, 0, 2, 9, true), 2);
    EXPECT_EQ(RecordTrackFind(pairs, 0, 5, 9, true), 1);
    EXPECT_TRUE(SameRecordInput({2, 0, false}, {2, 0, false}));
    // The second field counts once the third is set: {2, 1, true} shares input 3, while {2, 2,
    // true} does not.
    EXPECT_TRUE(SameRecordInput({2, 1, true}, {3, 0, false}));
    EXPECT_FALSE(SameRecordInput({2, 2, true}, {3, 0, false}));
}

TEST_F(RecordFiles, APunchChannelIsFreeWhenNothingPlaysInTheRange) {
    // The positions are turned into samples at this global rate, so it has to be set before the
    // range is converted.
    SampleTickScaleSetRate(48000);
    constexpr int32_t kBar = 3840 * 256;
    // The range runs from the start of bar 2 up to, but not including, the start of bar 4.
    const int32_t range = kBar1Position + kBar, end = kBar1Position + 3 * kBar;
    EXPECT_TRUE(PunchChannelFree({}, range, end));
    // The samples from bar 1 to the start of the range: a region of exactly this length placed at
    // bar 1 ends where the range begins.
    const int32_t upto = SongSamplesBetween(kBar1Position, range);
    // A region ending exactly at the range start leaves the channel free; a sample more does not.
    EXPECT_TRUE(PunchChannelFree({{kBar1Position, upto, 0}}, range, end));
    EXPECT_FALSE(PunchChannelFree({{kBar1Position, upto + 1, 0}}, range, end));
    // The region is 100 samples longer, but its lead-in of 100 moves it earlier by as much, so it
    // still ends at the start of the range.
    EXPECT_TRUE(PunchChannelFree({{kBar1Position, upto + 100, 100}}, range, end)) << "net of its lead-in";
    EXPECT_FALSE(PunchChannelFree({{range + kBar, 1000, 0}}, range, end));
    // A region that starts exactly at the end does not touch the range.
    EXPECT_TRUE(PunchChannelFree({{end, 1000, 0}}, range, end));
    // Puts the global rate back for later tests. Only EXPECT checks stand above, so a failed one
    // does not skip this line.
    SampleTickScaleSetRate(kDefaultSampleRate);
}

// Two armed mono tracks on the device's two inputs record bar 2 to bar 4 (120 BPM, 48 kHz).
TEST_F(RecordFiles, TakesFromTheWaveFileInputAreTheInputsFramesOfTheRange) {
    // A bar of four beats at 120 BPM lasts 2 seconds, or 96000 frames: recording starts at frame
    // 96000 and runs for 192000. The margin is one more second in the file, which the trim cuts
    // off again.
    constexpr int32_t kRate = 48000, kFirst = 96000, kLength = 192000, kMargin = 48000;
    const std::string in = folder + "in.wav", out = folder + "out.wav";
    // Noise makes a shift by a single frame, or swapped channels, show up as mismatches; a steady
    // tone could hide them. Seven seconds are 336000 frames, enough for the range that ends at
    // 288000.
    ASSERT_EQ(test::RunChild({"sox", "-R", "-n", "-r", "48000", "-c", "2", "-b", "16", in, "synth", "7",
                              "whitenoise", "vol", "0.5"})
                  .status,
              0);
    // The input and output files are named before the device is opened.
    setenv("MIZAR_WAVE_INPUT", in.c_str(), 1);
    platform::WaveFileDeviceSetPath(out);
    test::ScopedHome home;
    AsioRememberedRate() = 0;
    AudioFileRoutinesInstall(); // the engine's files find their data behind the header
    EngineFilesAllowDirectIo(false);
    ASSERT_TRUE(EngineWorkersStart());
    RecordFile takes[2];
    EngineAudioFile* files[2] = {};
    {
        // The driver lives only in this block, so it is gone before the files it wrote to are
        // ended and closed.
        AsioDriver d;
        d.asio.driver_name = "Wave File";
        d.asio.outputs_to_use = 2;
        d.SetSampleRate(kRate);
        ASSERT_EQ(d.OpenDevice(), 0);
        ASSERT_EQ(d.SampleRate(), kRate);
        int counter = 0;
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(
                RecordFileCreate(folder, "Audio", &counter, kLength + kMargin, 1, 16, 0, kRate, &takes[i]),
                0);
            // The file has to exist at its full size before it is opened, and is set to recording
            // before an input gets it as its target.
            ASSERT_EQ(EngineAudioFileOpen(takes[i].spec, &files[i]), 0);
            ASSERT_EQ(EngineAudioFileStartRecording(files[i]), 0);
            // The target names the range in the song, first frame and length, and the file that
            // receives it.
            PlaySegment target{nullptr, kFirst, kLength, files[i], 0};
            ASSERT_EQ(d.ChannelInfo(kKindInput, int16_t(i), &target), 0);
            // RecordFileCreate leaves the counter on the number it used, so it is stepped on for
            // the second track.
            ++counter;
        }
        EXPECT_EQ(takes[1].spec.name, "Audio-02.wav");
        d.BeginStandby();
        ASSERT_EQ(d.Start(), 0);
        d.Prepare();
        ASSERT_EQ(d.Resume(1), 0);
        const uint32_t start = platform::TickCount();
        // Waits until the position is four disk buffers past the end of the range, which leaves
        // time for the last input to reach the files. The 60 second limit keeps a stalled device
        // from hanging the test.
        while (d.Position() < kFirst + kLength + 4 * d.disk_buffer_length &&
               !platform::TicksElapsed(start, platform::TickCount(), 60000))
            platform::SleepMilliseconds(2);
        ASSERT_GE(d.Position(), kFirst + kLength);
        // A null target takes the file away from the input while the driver still runs, so no
        // input refers to a file that is closed later.
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(d.ChannelInfo(kKindInput, int16_t(i), nullptr), 0);
        d.EndStandby();
        d.Stop();
        d.CloseDevice();
    }
    for (int i = 0; i < 2; ++i) {
        // Recording is ended and the file closed before the trim, which works on the record file
        // itself and cuts 240000 frames down to 192000.
        EXPECT_EQ(EngineAudioFileEndRecording(files[i]), 0);
        EngineAudioFileClose(files[i]);
        ASSERT_EQ(RecordFileTrim(takes[i], kLength), 0);
    }
    // The workers are stopped only after the engine's files are closed.
    EngineWorkersStop();
    // The variable and the device path outlive the test in the process, so both are cleared.
    unsetenv("MIZAR_WAVE_INPUT");
    platform::WaveFileDeviceSetPath("");

    SF_INFO info{};
    SNDFILE* src = sf_open(in.c_str(), SFM_READ, &info);
    ASSERT_NE(src, nullptr);
    // The input is interleaved stereo, two samples a frame.
    std::vector<short> input(size_t(info.frames) * 2);
    sf_readf_short(src, input.data(), info.frames);
    sf_close(src);
    for (int i = 0; i < 2; ++i) {
        const std::string path = takes[i].spec.path();
        SF_INFO ti{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &ti);
        ASSERT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
        EXPECT_EQ(ti.frames, kLength) << "the header names the kept length";
        std::vector<short> take(size_t(ti.frames));
        EXPECT_EQ(sf_readf_short(f, take.data(), ti.frames), kLength);
        sf_close(f);
        int mismatches = 0;
        // Frame k of take i must equal the input sample at (96000 + k) * 2 + i; for the second
        // take, frame 0 is sample 192001. The loop stops after five mismatches so that a shifted
        // take does not flood the log.
        for (int32_t k = 0; k < kLength && mismatches < 5; ++k)
            if (take[size_t(k)] != input[size_t(kFirst + k) * 2 + size_t(i)]) {
                ADD_FAILURE() << path << " frame " << k << ": " << take[size_t(k)] << " against "
                              << input[size_t(kFirst + k) * 2 + size_t(i)];
                ++mismatches;
            }
        // sox reads the header's length and the same samples.
        const test::ChildResult soxi = test::RunChild({"soxi", "-s", path});
        EXPECT_EQ(soxi.status, 0);
        EXPECT_EQ(std::atoi(soxi.out.c_str()), kLength);
        const std::string raw = path + ".raw";
        // The raw output has no header, so its size must be 192000 * 2 = 384000 bytes, and it can
        // be compared directly with the samples libsndfile gave.
        ASSERT_EQ(test::RunChild({"sox", path, "-t", "s16", raw}).status, 0);
        const std::string bytes = FileBytes(raw);
        ASSERT_EQ(bytes.size(), size_t(kLength) * 2);
        EXPECT_EQ(std::memcmp(bytes.data(), take.data(), bytes.size()), 0);
    }
}

} // namespace
} // namespace mizar::audio
