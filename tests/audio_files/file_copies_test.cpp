// New files from audio data: copies into another byte order or depth read back alike by sox, the
// region names as file names (numbered, dots and unsafe characters replaced, kept in the folder),
// extensions clipped at the file's end, and the sample editor's Save A Copy As and Save Selection
// As through their save dialog.
#include "audio/files/file_copies.h"

#include <filesystem>

#include "audio/files/backups.h"
#include "audio/files/file_read_cache.h"
#include "audio/files/sample_editor_commands.h"
#include "sample_editor_fixture.h"

namespace pooltest {
namespace {

namespace fs = std::filesystem;
using mizar::platform::le32;

class FileCopiesTest : public SampleEditorTest {
protected:
    void SetUp() override {
        SampleEditorTest::SetUp();
        mizar::audio::InstallFileLayerNameHook();
    }
    // The samples sox reads from a file, as 32-bit little-endian raw bytes.
    Bytes SoxRaw(const std::string& path) {
        // 32 bits hold 16-bit and 24-bit samples alike, so files of different depth or byte order
        // give the same bytes when their audio is the same.
        const std::string out = path + ".raw";
        EXPECT_EQ(
            mizar::test::RunChild({"sox", path, "-t", "raw", "-e", "signed", "-b", "32", "-L", out}).status,
            0);
        return Slurp(out);
    }
    // All 31 bytes are cleared first, so a shorter name leaves no tail of the one before. A longer
    // name is cut at 31, without a terminating zero.
    static void NameRegion(uint8_t* region, const std::string& name) {
        std::memset(region + arg::kName, 0, 31);
        std::memcpy(region + arg::kName, name.data(), std::min<size_t>(name.size(), 31));
    }
    // -1 stands for a file that can't be opened, which matches no expected length. The count was
    // filled in by sf_open and stays valid after the close.
    static int32_t Frames(const std::string& path) {
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        if (!f) return -1;
        sf_close(f);
        return int32_t(info.frames);
    }
};

TEST_F(FileCopiesTest, WaveToAiffSwapsEverySampleAndSoxReadsBothAlike) {
    for (int bits : {16, 24}) {
        const std::string src = Sox("Swap" + std::to_string(bits) + ".wav", bits, 2);
        uint8_t* e = Show(src);
        ASSERT_NE(e, nullptr);
        mizar::app::FileSpec dest{0, dir.path(), "Swapped" + std::to_string(bits) + ".aif"};
        // No region means the whole file, and the destination is named in full. The calls that
        // pass false at the end start with an empty FileSpec and get the folder and name back in
        // it.
        ASSERT_EQ(AudioCopyData(e, kTypeAiff, nullptr, nullptr, nullptr, &dest, nullptr, true), 0);
        EXPECT_EQ(SoxRaw(dest.path()), SoxRaw(src)) << bits;
        // Byte for byte the data are the source's with every sample reversed.
        const Bytes w = Slurp(src), a = Slurp(dest.path());
        const size_t width = size_t(bits / 8), data = le32(e + afe::kDataOffset), n = 4800 * 2;
        ASSERT_GE(w.size(), data + n * width);
        ASSERT_GE(a.size(), n * width);
        // The AIFF header's length is not known here, so the data are taken to be the last n *
        // width bytes of the file.
        const size_t aiff_data = a.size() - n * width;
        size_t reversed = 0;
        // Each source sample is read forwards and its copy backwards: the reverse iterator starts
        // on the last byte of sample i, at aiff_data + (i + 1) * width - 1. At 24 bits, 01 02 03
        // has to appear as 03 02 01.
        for (size_t i = 0; i < n; ++i)
            reversed +=
                std::equal(w.begin() + long(data + i * width), w.begin() + long(data + (i + 1) * width),
                           a.rbegin() + long(a.size() - aiff_data - (i + 1) * width));
        EXPECT_EQ(reversed, n) << bits;
        // WAVE to WAVE keeps the order: the same data behind a header of its own.
        mizar::app::FileSpec same{0, dir.path(), "Same" + std::to_string(bits) + ".wav"};
        ASSERT_EQ(AudioCopyData(e, kTypeWave, nullptr, nullptr, nullptr, &same, nullptr, true), 0);
        const Bytes c = Slurp(same.path());
        ASSERT_GE(c.size(), n * width);
        EXPECT_TRUE(std::equal(w.begin() + long(data), w.begin() + long(data + n * width),
                               c.end() - long(n * width)));
    }
}

TEST_F(FileCopiesTest, RegionNamesBecomeNumberedFileNamesInTheFilesFolder) {
    const std::string src = Sox("Take.wav", 16, 1, "0.2");
    uint8_t* e = Show(src);
    ASSERT_NE(e, nullptr);
    uint8_t* region = RegionAt(e, 0);
    mizar::platform::put_le32(region + arg::kStart, 1000);
    mizar::platform::put_le32(region + arg::kLength, 2000);
    struct Case {
        const char* region;
        const char* file;
    };
    // The order matters, because each pass leaves its file in the folder: the second "Piano" meets
    // Piano.wav and becomes Piano_1.wav. Every dot, slash and colon turns into one underscore
    // before the extension is added, so "../up/Out:x" can't name another folder.
    for (const Case& c :
         {Case{"Piano", "Piano.wav"}, Case{"Piano", "Piano_1.wav"}, Case{"Piano", "Piano_2.wav"},
          Case{"Verse.A", "Verse_A.wav"}, Case{"Take.2", "Take_2.wav"}, Case{"Take.2", "Take_2_1.wav"},
          Case{"../up/Out:x", "___up_Out_x.wav"}}) {
        NameRegion(RegionAt(e, 0), c.region);
        mizar::app::FileSpec dest;
        ASSERT_EQ(AudioCopyData(e, kTypeWave, RegionAt(e, 0), nullptr, nullptr, &dest, nullptr, false), 0)
            << c.region;
        EXPECT_EQ(dest.name, c.file);
        EXPECT_EQ(dest.folder, dir.path());
        EXPECT_TRUE(fs::exists(dir.file(c.file))) << c.file;
        EXPECT_EQ(Frames(dir.file(c.file)), 2000);
    }
    // The region's frames, as sox cuts them.
    const std::string cut = SoxEffect(src, "cut.wav", {"trim", "1000s", "2000s"});
    EXPECT_EQ(SoxRaw(dir.file("Piano.wav")), SoxRaw(cut));
}

TEST_F(FileCopiesTest, ExtensionsAreClippedToTheFile) {
    const std::string src = Sox("Ends.wav", 16, 1, "0.1"); // 4800 frames
    uint8_t* e = Show(src);
    uint8_t* region = RegionAt(e, 0);
    mizar::platform::put_le32(region + arg::kStart, 300);
    mizar::platform::put_le32(region + arg::kLength, 4000);
    NameRegion(region, "End");
    // Both extensions are passed by pointer and come back clipped. The region covers 300 to 4300
    // of 4800 frames, so 300 are left ahead of it and 500 behind, and the copy has 300 + 4000 +
    // 500 = 4800.
    int32_t before = 500, after = 1000;
    mizar::app::FileSpec dest;
    ASSERT_EQ(AudioCopyData(e, kTypeWave, region, &before, &after, &dest, nullptr, false), 0);
    EXPECT_EQ(before, 300) << "the start extension stops at the file's start";
    EXPECT_EQ(after, 500) << "the length extension stops at the file's end";
    EXPECT_EQ(Frames(dest.path()), 4800);
    // A range outside the file is refused and leaves no file.
    mizar::platform::put_le32(region + arg::kStart, 5000);
    mizar::app::FileSpec bad{0, dir.path(), "Bad.wav"};
    EXPECT_EQ(AudioCopyData(e, kTypeWave, region, nullptr, nullptr, &bad, nullptr, true), -50);
    EXPECT_FALSE(fs::exists(bad.path()));
    mizar::app::FileSpec empty{0, dir.path(), ""};
    EXPECT_EQ(AudioCopyData(e, kTypeWave, nullptr, nullptr, nullptr, &empty, nullptr, true), -50);
}

TEST_F(FileCopiesTest, SaveACopyAsConvertsAndRefusesTheFileItself) {
    const std::string src = Sox("Lead.wav", 16, 2);
    uint8_t* e = Show(src);
    ASSERT_NE(e, nullptr);
    const Bytes before = Slurp(src);
    mizar::app::FileSpec answer{0, dir.path(), "Lead.wav"};
    int32_t format = 0, bytes = 0;
    SampleEditorSessionOf().ask_save = [&](mizar::app::FileSpec& spec, int32_t& f, int32_t& b,
                                           const std::string&) {
        spec = answer;
        f = format;
        b = bytes;
        return true;
    };
    // The answer names the source itself. Writing there would overwrite the file being read, so
    // the command returns 0 and the bytes stay as they were.
    EXPECT_EQ(SampleEditorCommand(sec::kSaveCopy), 0) << "its own folder and name";
    EXPECT_EQ(Slurp(src), before);

    // An AIFF copy at 24 bits: the AIFF name, the same samples widened.
    answer.name = "Lead24.wav";
    format = 1;
    bytes = 3;
    EXPECT_EQ(SampleEditorCommand(sec::kSaveCopy), 1);
    // The chosen format decides the extension: the typed .wav is replaced by .aif.
    const std::string copy = dir.file("Lead24.aif");
    ASSERT_TRUE(fs::exists(copy));
    int channels = 0;
    // ReadInts scales samples of either depth to 32 bits, so a 16-bit sample widened with zeros
    // compares equal.
    EXPECT_EQ(ReadInts(copy, &channels), ReadInts(src));
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(SoxRaw(copy), SoxRaw(src));
}

TEST_F(FileCopiesTest, SaveSelectionAsWritesTheSelectionAndOffersToAddIt) {
    const std::string src = Sox("Pad.wav", 24, 2, "0.2");
    uint8_t* e = Show(src);
    ASSERT_NE(e, nullptr);
    SampleEditorSessionOf().ask_save = [&](mizar::app::FileSpec& spec, int32_t& f, int32_t& b,
                                           const std::string& t) {
        EXPECT_EQ(t, "Save Selection As:");
        spec = {0, dir.path(), "Part.wav"};
        f = 0;
        b = 0;
        return true;
    };
    // Select takes a start and an end, so equal values select nothing. 1200 to 5200 below are the
    // 4000 frames that sox trims for comparison.
    Select(100, 100);
    // Builds the menu anew on each call, since an item's state follows the current selection; an
    // item that isn't found counts as disabled.
    auto enabled = [] {
        for (const SampleMenuItem& i : SampleEditorMenu(0))
            if (i.command == sec::kSaveSelection) return i.enabled;
        return false;
    };
    EXPECT_FALSE(enabled()) << "an empty selection";
    Select(1200, 5200);
    EXPECT_TRUE(enabled());
    const int32_t files = int32_t(AudioFileTableSize());
    // The answer is queued before the command, because the question about adding the file is asked
    // while the command runs.
    mizar::app::AlertTestAnswers({2});
    EXPECT_EQ(SampleEditorCommand(sec::kSaveSelection), 1);
    EXPECT_TRUE(Alerted("to list of Audio Window?"));
    const std::string cut = SoxEffect(src, "cut.wav", {"trim", "1200s", "4000s"});
    EXPECT_EQ(SoxRaw(dir.file("Part.wav")), SoxRaw(cut));
    EXPECT_GT(int32_t(AudioFileTableSize()), files) << "Add puts it into the pool";
    const mizar::app::FileSpec part{0, dir.path(), "Part.wav"};
    const int32_t id = AudioFileFindSame(part);
    ASSERT_GE(id, 0);
    EXPECT_EQ(AudioFileById(id)[afe::kSelection], 1);
}

} // namespace
} // namespace pooltest
