/*
 * Tests the audio file helpers: companion overview files, name limits, dialog filters, deletion,
 * creation, resizing, and splitting a stereo file into two mono files and joining them again. The
 * fixture installs process-wide hooks, scripted alert answers and an alert log, and takes its
 * hooks out again afterwards. Conversions are compared byte for byte with what sox makes of the
 * same file. Full disks are produced by a failing writer callback or by a tiny file system mounted
 * in a child process.
 */
#include "app/platform/audio_files.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "app/platform/alert.h"
#include "app/platform/file_layer_hooks.h"
#include "audio/files/file_formats.h"
#include "audio/files/file_read_cache.h"
#include "testsupport/testsupport.h"

using namespace mizar::app;
using mizar::test::RunChild;
using mizar::test::TempDir;

namespace {

// A file that cannot be opened reads as an empty string, so absence is checked with Exists
// instead.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the next line runs. Existing contents are replaced.
    std::ofstream(path, std::ios::binary) << bytes;
}

bool Exists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so even a link to nothing counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

FileSpec Spec(const TempDir& dir, const std::string& name) {
    FileSpec s;
    s.folder = dir.path();
    s.name = name;
    return s;
}

uint32_t Le32(const std::string& s, size_t at) {
    uint32_t v = 0;
    // Copied rather than read through a cast pointer, because chunk fields need not lie on a
    // four-byte boundary. The caller ensures that four bytes are there.
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

// The offset and length of a WAVE file's sample data, walking its chunks.
std::pair<uint32_t, uint32_t> WaveData(const std::string& file) {
    // The first chunk follows the 12 bytes of "RIFF", size and "WAVE". A chunk takes 8 header
    // bytes plus its size, padded to an even length: a size of 5 advances by 8 + 5 + 1 = 14.
    // Without a data chunk the answer is {0, 0}.
    for (size_t at = 12; at + 8 <= file.size();) {
        const uint32_t size = Le32(file, at + 4);
        if (file.compare(at, 4, "data") == 0) return {uint32_t(at + 8), size};
        at += 8 + size + (size & 1);
    }
    return {0, 0};
}

bool HaveSox() { return RunChild({"sox", "--version"}).status == 0; }

class AudioFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Once per run: the manager keeps its record blocks for the program's life.
        static const bool handles_ready = (HandleManagerInit(), true);
        (void)handles_ready;
        mizar::audio::InstallFileLayerNameHook();
        // The present hooks are fetched, changed and set back as a whole, so the ones not
        // mentioned here keep their values.
        AudioFileHooks hooks = GetAudioFileHooks();
        hooks.write_header = [](uint8_t* buffer, uint32_t type, int32_t frames, uint32_t rate, int32_t channels,
                                int32_t bits) {
            return mizar::audio::files::AudioFileWriteHeader(buffer, type, frames, rate, channels, bits);
        };
        // The file named by in_use_ counts as used by a song. The empty default matches none of
        // the files that the tests create.
        hooks.file_in_use = [this](const FileSpec& spec) { return spec == in_use_; };
        SetAudioFileHooks(hooks);
        AlertTestReset();
        AlertTestAnswers({});
    }
    void TearDown() override {
        SetConversionWriter(nullptr);
        SetAudioSaveDialog(nullptr);
        AudioFileHooks hooks = GetAudioFileHooks();
        hooks.write_header = nullptr;
        // This hook holds a pointer to the fixture, which is destroyed after TearDown, so it must
        // not stay installed.
        hooks.file_in_use = nullptr;
        SetAudioFileHooks(hooks);
        AlertTestEnd();
    }
    std::string LastAlert() const {
        const auto& log = AlertTestLog();
        if (log.empty()) return {};
        std::string all;
        // The bar keeps a searched phrase from matching across two lines of the alert.
        for (const auto& line : log.back().lines) all += line + "|";
        return all;
    }
    TempDir dir_;
    FileSpec in_use_;
};

TEST_F(AudioFiles, OverviewCompanionNamesFollowTheChannel) {
    // The last letter of the extension carries the channel over: .wal gives .ovl and .war gives
    // .ovr, while .wav or no extension gives .ovm.
    const struct {
        const char* name;
        const char* companion;
    } cases[] = {{"Take.wav", "Take.ovm"}, {"Take.wal", "Take.ovl"}, {"Take.war", "Take.ovr"}, {"Take", "Take.ovm"}};
    for (const auto& c : cases) {
        std::string name = c.name;
        OverviewFileName(name);
        EXPECT_EQ(name, c.companion) << c.name;
    }
}

TEST_F(AudioFiles, OverviewFileOfAnotherSampleCountIsDeleted) {
    const FileSpec audio = Spec(dir_, "Take.wav");
    Handle h = HandleAllocClear(64);
    HandleData(h)[20] = 0x7E;
    // The sample count 1234 is stored with the overview and is what OpenOverviewFile later
    // compares. The byte set at position 20 shows that the rest of the contents survives the trip.
    ASSERT_EQ(WriteOverviewFile(audio, h, 1234, 64), 0);
    HandleFree(h);
    const std::string companion = dir_.file("Take.ovm");
    ASSERT_EQ(ReadAll(companion).size(), 64u);

    Handle read = OpenOverviewFile(audio, 1234);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(HandleGetSize(read), 64u);
    EXPECT_EQ(HandleData(read)[20], 0x7E);
    HandleFree(read);

    // One sample of difference is enough: the stale overview is refused and its file removed, so
    // that it can be built anew.
    EXPECT_EQ(OpenOverviewFile(audio, 1235), nullptr);
    EXPECT_FALSE(Exists(companion));
}

TEST_F(AudioFiles, NameLengthRules) {
    // Both checks answer true when the name is too long. The longest accepted lengths are 31 for a
    // name and 127 for a path.
    EXPECT_FALSE(CheckFileNameLength(std::string(31, 'a')));
    EXPECT_TRUE(AlertTestLog().empty());
    EXPECT_TRUE(CheckFileNameLength(std::string(32, 'a')));
    EXPECT_NE(LastAlert().find("31 characters is allowed."), std::string::npos);
    EXPECT_FALSE(CheckPathLength(std::string(127, 'p')));
    EXPECT_TRUE(CheckPathLength(std::string(128, 'p')));
    EXPECT_TRUE(NameHasExtension("take.WAV", ".wav"));
    // An extension with nothing in front of it does not count as one. The comparison above also
    // ignores case.
    EXPECT_FALSE(NameHasExtension(".wav", ".wav"));
}

TEST_F(AudioFiles, LongAudioNameIsCutOnOkAndRefusedOnCancel) {
    int shown = 0;
    SetAudioSaveDialog([&](FileSpec& spec, const std::string& filter, const std::string&) {
        EXPECT_EQ(filter, "*.wav?");
        // The first dialog supplies 24 characters and the second leaves the name alone. Answer 1
        // to the alert cuts the name to 23 and shows the dialog again, hence two showings; answer
        // 2 gives up.
        if (shown++ == 0) spec.name = std::string(24, 'n');
        return true;
    });
    FileSpec spec = Spec(dir_, "");
    AlertTestAnswers({1});
    EXPECT_TRUE(CheckAudioFileNameLength(spec, 0, "Save", ".wav"));
    EXPECT_EQ(spec.name, std::string(23, 'n'));
    EXPECT_EQ(shown, 2);

    shown = 0;
    AlertTestAnswers({2});
    EXPECT_FALSE(CheckAudioFileNameLength(spec, 0, "Save", ".wav"));
}

TEST_F(AudioFiles, DialogFiltersListEveryTypeAndAllOfThemFirst) {
    // The extensions are deliberately written in different forms, with a dot, bare, or as a
    // pattern. The filters bring them all to the form "*.ext", and "aiff" also brings in "*.aif".
    const std::vector<AudioFileType> types = {
        {kAudioTypeWave, "Wave File", {".wav"}},
        {kAudioTypeAiff, "AIFF File", {"aiff"}},
        {TypeCode("REX "), "ReCycle File", {"*.rex", "rcy"}},
    };
    // 0 asks for the list used when opening: three types plus the entry for all of them in front.
    const auto open = AudioFileDialogFilters(types, 0);
    ASSERT_EQ(open.size(), 4u);
    EXPECT_EQ(open[0].name, "All Files");
    EXPECT_EQ(open[0].patterns, "*.wav;*.aiff;*.aif;*.rex;*.rcy");
    EXPECT_EQ(open[2].patterns, "*.aiff;*.aif");
    // Saving, or a single type, lists no entry of all.
    EXPECT_EQ(AudioFileDialogFilters(types, 1).size(), 3u);
    EXPECT_EQ(AudioFileDialogFilters({types[0]}, 0).size(), 1u);
    // An entry for any file is listed but adds nothing to the suitable ones.
    const auto any = AudioFileDialogFilters({types[0], {0, "All Files", {"*.*"}}}, 0);
    ASSERT_EQ(any.size(), 3u);
    EXPECT_EQ(any[0].patterns, "*.wav");
    EXPECT_EQ(any[2].patterns, "*.*");
    // The name is kept beyond this call, so it is put back two lines below for the tests that
    // follow.
    SetAllFilesFilterName("All suitable files");
    EXPECT_EQ(AudioFileDialogFilters(types, 0)[0].name, "All suitable files");
    SetAllFilesFilterName("All Files");

    // The last argument is the index of the type to use when the extension decides nothing:
    // "notes.txt" with 1 gives the AIFF entry, and ".wav" with 2 gives the third one.
    EXPECT_EQ(FileTypeOfName("Drums.AIFF", types, 0), kAudioTypeAiff);
    EXPECT_EQ(FileTypeOfName("loop.rcy", types, 0), TypeCode("REX "));
    EXPECT_EQ(FileTypeOfName("notes.txt", types, 1), kAudioTypeAiff);
    EXPECT_EQ(FileTypeOfName(".wav", types, 2), TypeCode("REX ")); // nothing before the extension
}

TEST_F(AudioFiles, FileInUseIsNotDeleted) {
    const FileSpec spec = Spec(dir_, "Used.wav");
    WriteAll(spec.path(), "RIFF");
    in_use_ = spec;
    EXPECT_EQ(DeleteAudioFileIfUnused(spec), -47);
    EXPECT_TRUE(Exists(spec.path()));
    EXPECT_NE(LastAlert().find("It is used in opened Song."), std::string::npos);

    in_use_ = {};
    // Once the file is free, deleting it also has to take its overview companion along.
    WriteAll(dir_.file("Used.ovm"), "ov");
    EXPECT_EQ(DeleteAudioFileIfUnused(spec), 0);
    EXPECT_FALSE(Exists(spec.path()));
    EXPECT_FALSE(Exists(dir_.file("Used.ovm")));
}

TEST_F(AudioFiles, CreateAudioReservesHeaderAndFrames) {
    const FileSpec spec = Spec(dir_, "New.wav");
    WriteAll(spec.path(), "old contents");
    FileRef ref = 0;
    int32_t header = 0;
    AlertTestAnswers({1}); // Cancel keeps the old file
    EXPECT_EQ(FileCreateAudio(spec, ref, 1000, 44100, kAudioTypeWave, false, 16, 2, &header), kUserCancelled);
    EXPECT_EQ(ReadAll(spec.path()), "old contents");

    AlertTestReset();
    // With no_ask the old file is replaced without a question. The whole size is reserved at
    // creation, before any samples are written: 1000 frames x 2 channels x 2 bytes = 4000, plus
    // the header of 44.
    ASSERT_EQ(FileCreateAudio(spec, ref, 1000, 44100, kAudioTypeWave, true, 16, 2, &header), 0);
    EXPECT_TRUE(AlertTestLog().empty()); // no question with no_ask
    EXPECT_EQ(header, 44);
    FileClose(ref);
    const std::string file = ReadAll(spec.path());
    EXPECT_EQ(file.size(), 44u + 4000u);
    EXPECT_EQ(file.compare(0, 4, "RIFF"), 0);
    EXPECT_EQ(WaveData(file).second, 4000u);

    // An existing file that a song uses is neither asked about nor replaced.
    in_use_ = spec;
    EXPECT_EQ(FileCreateAudio(spec, ref, 10, 44100, kAudioTypeWave, true, 16, 2), -47);
    EXPECT_EQ(ReadAll(spec.path()).size(), 4044u);
}

TEST_F(AudioFiles, GrowAndShrinkNeverBelowZero) {
    const FileSpec spec = Spec(dir_, "Grow.wav");
    WriteAll(spec.path(), std::string(100, 'a'));
    FileRef ref = 0;
    ASSERT_EQ(FileOpenReadWrite(spec, ref), 0);
    int changed = 0;
    // The callback runs once per completed change. The size goes from 100 to 150, then 120; the
    // last shrink asks for 1000 and stops at 0, and passes no callback, so the count ends at 2.
    EXPECT_EQ(EnlargeAudioFile(ref, spec, 50, [&] { ++changed; }), 0);
    EXPECT_EQ(ReadAll(spec.path()).substr(0, 100), std::string(100, 'a'));
    EXPECT_EQ(ReadAll(spec.path()).size(), 150u);
    EXPECT_EQ(ShrinkAudioFile(ref, 30, [&] { ++changed; }), 0);
    EXPECT_EQ(ReadAll(spec.path()).size(), 120u);
    EXPECT_EQ(ShrinkAudioFile(ref, 1000), 0);
    EXPECT_EQ(ReadAll(spec.path()).size(), 0u);
    EXPECT_EQ(changed, 2);
    FileClose(ref);
}

TEST_F(AudioFiles, InterleaveAndDeinterleaveAreInverse) {
    for (int32_t bits : {8, 16, 24, 32}) {
        const int32_t n = bits / 8, frames = 5;
        std::vector<uint8_t> stereo(size_t(2 * n * frames)), l(size_t(n * frames)), r(size_t(n * frames)),
            back(stereo.size());
        // 7 is odd, so the values do not repeat within 256 bytes, and the largest buffer here has
        // 40. A byte that lands in the wrong place is therefore noticed.
        for (size_t i = 0; i < stereo.size(); ++i) stereo[i] = uint8_t(i * 7 + 1);
        DeinterleaveFrames(stereo.data(), l.data(), r.data(), frames, bits);
        EXPECT_EQ(l[0], stereo[0]) << bits;
        // A frame is the left sample followed by the right one, so the right channel starts n
        // bytes in, at byte 3 for 24 bits.
        EXPECT_EQ(r[0], stereo[size_t(n)]) << bits;
        InterleaveFrames(back.data(), l.data(), r.data(), frames, bits);
        EXPECT_EQ(back, stereo) << bits;
    }
    Handle h = nullptr;
    uint32_t block = 0;
    ASSERT_EQ(ConversionBuffer(h, block, 24), 0);
    EXPECT_EQ(HandleGetSize(h), 200000u);
    // The usable block is the largest multiple of 12 bytes that fits: 200000 / 12 gives 16666, and
    // 16666 x 12 = 199992. Twelve bytes are two stereo frames of 24 bits, so a block does not end
    // inside a frame.
    EXPECT_EQ(block, 4u * 16666u * 3u);
    HandleFree(h);
}

// A stereo WAVE from sox with different left and right signals; the layout of its data chunk.
AudioFileLayout MakeStereo(const std::string& path, int bits, const char* seconds) {
    // The channels carry different tones, 440 and 1234 Hz, so swapped or mixed channels cannot
    // compare equal.
    const auto made = RunChild({"sox", "-n", "-r", "44100", "-b", std::to_string(bits), "-c", "2", path, "synth",
                                seconds, "sine", "440", "sine", "1234", "gain", "-3"});
    EXPECT_EQ(made.status, 0);
    const std::string file = ReadAll(path);
    // The offset is read from the file, not assumed to be 44, because the header's length depends
    // on the format that sox writes.
    const auto [offset, bytes] = WaveData(file);
    AudioFileLayout layout;
    layout.type = kAudioTypeWave;
    layout.bits = bits;
    layout.channels = 2;
    layout.data_offset = offset;
    // A stereo frame has 2 x bits / 8 bytes, which is 4 for 16 bits and 6 for 24.
    layout.frames = bytes / uint32_t(2 * bits / 8);
    return layout;
}

std::string SoxRaw(const std::string& path, const std::vector<std::string>& effect) {
    // Raw output has no header, so it can be compared directly with the sample data of a file.
    // Effects have to follow the output name on the sox command line.
    std::vector<std::string> argv = {"sox", path, "-t", "raw", "-"};
    argv.insert(argv.end(), effect.begin(), effect.end());
    const auto out = RunChild(argv);
    EXPECT_EQ(out.status, 0);
    return out.out;
}

TEST_F(AudioFiles, SplitEqualsSoxRemixAndJoinRestoresTheFile) {
    if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
    for (int bits : {16, 24}) {
        SCOPED_TRACE(bits);
        TempDir dir;
        const FileSpec source = Spec(dir, "Take.wav"), left = Spec(dir, "Take.wal"), right = Spec(dir, "Take.war");
        // Longer than one conversion block, and not a whole number of blocks.
        AudioFileLayout layout = MakeStereo(source.path(), bits, "1.3");
        // 1.3 seconds are 57330 frames. A buffer of 200000 bytes holds 50000 stereo frames at 16
        // bits and fewer at 24, so passing this check means that at least two blocks are needed.
        ASSERT_GT(layout.frames, 50000u);
        // The result is 1 when both halves were written, 0 when the user kept an existing file,
        // and -1 after an error.
        ASSERT_EQ(SplitStereoFile(layout, source, left, right), 1);

        const uint32_t mono_bytes = layout.frames * uint32_t(bits / 8);
        const std::string l = ReadAll(left.path()), r = ReadAll(right.path());
        // The halves keep a header of the source's length, so their samples start at the same
        // data_offset.
        ASSERT_EQ(l.size(), layout.data_offset + mono_bytes);
        // Compared inside EXPECT_TRUE so that a mismatch does not print tens of thousands of
        // binary bytes.
        EXPECT_TRUE(l.substr(layout.data_offset) == SoxRaw(source.path(), {"remix", "1"}));
        EXPECT_TRUE(r.substr(layout.data_offset) == SoxRaw(source.path(), {"remix", "2"}));
        // The halves are mono files that sox reads as such.
        EXPECT_EQ(RunChild({"soxi", "-c", left.path()}).out, "1\n");
        EXPECT_TRUE(SoxRaw(left.path(), {}) == SoxRaw(source.path(), {"remix", "1"}));
        EXPECT_TRUE(SoxRaw(right.path(), {}) == SoxRaw(source.path(), {"remix", "2"}));

        // Joining needs another name than the source's: move it aside.
        ASSERT_EQ(std::rename(source.path().c_str(), dir.file("Original.wav").c_str()), 0);
        FileSpec joined;
        // The same layout still describes the stereo format. The target's name is worked out from
        // the halves: Take.wal and Take.war give Take.wav.
        ASSERT_TRUE(JoinSplitStereoFile(layout, left, right, &joined));
        EXPECT_EQ(joined.name, "Take.wav");
        EXPECT_TRUE(SoxRaw(joined.path(), {}) == SoxRaw(dir.file("Original.wav"), {}));
    }
}

TEST_F(AudioFiles, ExistingMonoFilesAreKeptOnUse) {
    if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
    const FileSpec source = Spec(dir_, "Take.wav"), left = Spec(dir_, "Take.wal"), right = Spec(dir_, "Take.war");
    const AudioFileLayout layout = MakeStereo(source.path(), 16, "0.1");
    WriteAll(left.path(), "keep");
    // Answer 1 keeps the existing left file. The split then stops before it creates the right one.
    AlertTestAnswers({1});
    EXPECT_EQ(SplitStereoFile(layout, source, left, right), 0);
    EXPECT_EQ(ReadAll(left.path()), "keep");
    EXPECT_FALSE(Exists(right.path()));
}

TEST_F(AudioFiles, FullDiskDuringSplitAlertsAndDeletesBothFiles) {
    if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
    const FileSpec source = Spec(dir_, "Take.wav"), left = Spec(dir_, "Take.wal"), right = Spec(dir_, "Take.war");
    const AudioFileLayout layout = MakeStereo(source.path(), 16, "1");
    uint64_t written = 0;
    SetConversionWriter([&](FileRef ref, const void* data, int64_t offset, uint32_t count) {
        written += count;
        // Each half of one second needs 44100 x 2 = 88200 bytes, 176400 together, so a limit of
        // 150000 strikes before both are complete. The split must then delete what it has already
        // written.
        return written > 150000 ? kDiskFullErr : FileWriteAt(ref, data, offset, count);
    });
    EXPECT_EQ(SplitStereoFile(layout, source, left, right), -1);
    EXPECT_FALSE(Exists(left.path()));
    EXPECT_FALSE(Exists(right.path()));
    EXPECT_NE(LastAlert().find("Not enough space on disk"), std::string::npos);
    EXPECT_NE(LastAlert().find("to create Audiofiles."), std::string::npos);
    EXPECT_TRUE(Exists(source.path()));
}

// Runs `body` in a child process with a 64 KiB file system of its own mounted on `dir` (a private
// mount namespace, so nothing outside sees it). Answers the body's exit code, 77 when the system
// allows no such mount.
template <typename Body> int WithSmallFileSystem(const std::string& dir, Body body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The IDs are read before unshare, because inside a new user namespace they are unmapped
        // until the map files are written.
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        // Root needs just a mount namespace. Other users also need a user namespace, in which they
        // may mount once their own ID is mapped to 0.
        if (uid == 0 ? ::unshare(CLONE_NEWNS) != 0 : ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(77);
        if (uid != 0) {
            // Without privileges the kernel accepts a gid_map only after setgroups has been
            // denied, so this write comes first.
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
            std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
        }
        // The mount tree is made private before the tmpfs is mounted, so that the new mount does
        // not spread to the parent's namespace. The child leaves through _exit, which skips the
        // exit handlers and static destructors inherited from the test program.
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0)
            ::_exit(77);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code and gives -1, which matches none of the codes
    // that the body returns.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(AudioFiles, SplitOntoAFullFileSystemAlertsAndLeavesNothing) {
    if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
    const FileSpec source = Spec(dir_, "Take.wav");
    const AudioFileLayout layout = MakeStereo(source.path(), 16, "1"); // 176 KB: halves beyond 64 KiB
    TempDir small;
    const FileSpec left = Spec(small, "Take.wal"), right = Spec(small, "Take.war");
    // The body runs in the child, where a failed expectation would be lost to the parent, so each
    // step has its own return value and the number tells which one failed.
    const int result = WithSmallFileSystem(small.path(), [&] {
        AlertTestReset();
        if (SplitStereoFile(layout, source, left, right) != -1) return 1;
        if (Exists(left.path()) || Exists(right.path())) return 2;
        if (LastAlert().find("Not enough space on disk") == std::string::npos) return 3;
        FileRef ref = 0;
        // Creating an audio file reserves its whole size at once, so it fails at creation.
        if (FileCreateAudio(left, ref, 100000, 44100, kAudioTypeWave, true, 16, 2) != kDiskFullErr) return 4;
        return Exists(left.path()) ? 5 : 0;
    });
    if (result == 77) GTEST_SKIP() << "no private mount possible here";
    EXPECT_EQ(result, 0);
}

TEST_F(AudioFiles, FullDiskDuringJoinAlertsAndLeavesNoTarget) {
    if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
    const FileSpec source = Spec(dir_, "Take.wav"), left = Spec(dir_, "Take.wal"), right = Spec(dir_, "Take.war");
    const AudioFileLayout layout = MakeStereo(source.path(), 16, "0.5");
    ASSERT_EQ(SplitStereoFile(layout, source, left, right), 1);
    // Frees the name that the join will use. The later check on this path therefore looks at the
    // joined file, not at the source.
    std::remove(source.path().c_str());
    // Installed after the split, which has to succeed first. From here every conversion write
    // fails, so the join breaks off at its first block.
    SetConversionWriter([](FileRef, const void*, int64_t, uint32_t) { return kDiskFullErr; });
    EXPECT_FALSE(JoinSplitStereoFile(layout, left, right, nullptr));
    EXPECT_FALSE(Exists(source.path()));
    EXPECT_NE(LastAlert().find("to create audio file."), std::string::npos);
    // A failed join removes its own target but must leave the halves, which at this point are the
    // remaining copy of the audio.
    EXPECT_TRUE(Exists(left.path()));
}

} // namespace
