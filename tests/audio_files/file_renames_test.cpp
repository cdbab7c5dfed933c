// Renaming pool files on disk: a split pair with its overviews and numbered regions, a mono file
// with its backup, a taken name refused, and the name rules.
#include "audio/files/file_renames.h"

#include <filesystem>

#include "audio/files/file_read_cache.h"
#include "audio/files/pool_locate.h"
#include "audio/files/pool_services.h"
#include "sample_editor_fixture.h"

namespace pooltest {
namespace {

namespace fs = std::filesystem;

// WithRegions writes region names straight into the entry's bytes and RegionNames reads them back
// through AudioRegionName, so a test can compare the whole list before and after a rename.
class FileRenamesTest : public SampleEditorTest {
protected:
    void SetUp() override {
        SampleEditorTest::SetUp();
        mizar::audio::InstallFileLayerNameHook(); // the overview names of split halves
    }
    // All 31 bytes are cleared first, so a short name leaves no tail of the longer one it
    // replaces. The copy takes the name at its full length, so callers keep names within those 31
    // bytes.
    static void NameRegion(uint8_t* region, const std::string& name) {
        std::memset(region + arg::kName, 0, 31);
        std::memcpy(region + arg::kName, name.data(), name.size());
    }
    // Gives the entry regions named by `names` (the first is region 0).
    static uint8_t* WithRegions(int32_t id, const std::vector<std::string>& names) {
        // The loop starts at 1 because region 0 already exists: three names need two duplicates.
        // The entry pointer is fetched after them, so none is held while regions are added.
        for (size_t i = 1; i < names.size(); ++i)
            AudioRegionDuplicate(id, 0, false);
        uint8_t* e = AudioFileById(id);
        for (size_t i = 0; i < names.size(); ++i)
            NameRegion(RegionAt(e, int32_t(i)), names[i]);
        return e;
    }
    std::vector<std::string> RegionNames(int32_t id) {
        std::vector<std::string> out;
        uint8_t* e = AudioFileById(id);
        for (int32_t i = 0; i < AudioEntryRegionCount(e); ++i)
            out.push_back(AudioRegionName(RegionAt(e, i)));
        return out;
    }
};

TEST(RenameNames, ExtensionsAndRegionNumbers) {
    EXPECT_EQ(NameExtension("Bass.wal"), ".wal");
    EXPECT_EQ(NameExtension("x.y.wav"), ".wav");
    EXPECT_EQ(NameExtension("Loop"), "");
    // A number is cut off together with its dot, so Bass2, which has no dot, stays whole.
    EXPECT_EQ(RegionNameStripNumber("Bass.1"), "Bass");
    EXPECT_EQ(RegionNameStripNumber("Bass.12"), "Bass");
    EXPECT_EQ(RegionNameStripNumber("Bass"), "Bass");
    EXPECT_EQ(RegionNameStripNumber("Bass2"), "Bass2");
}

TEST_F(FileRenamesTest, APairRenamesBothFilesTheirOverviewsAndRegions) {
    Sox("Bass.wal", 16, 1);
    Sox("Bass.war", 16, 1);
    const int32_t left = AudioFileAddSplitPair({0, dir.path(), "Bass.wal"}, {0, dir.path(), "Bass.war"});
    ASSERT_GE(left, 0);
    std::ofstream(dir.file("Bass.ovl")) << "l";
    std::ofstream(dir.file("Bass.ovr")) << "r";
    // The partner field holds the other half's id plus 4, so 4 is taken off to get an id
    // AudioFileById accepts.
    const int32_t right = int32_t(mizar::platform::le32(AudioFileById(left) + afe::kPartner)) - 4;
    WithRegions(left, {"Bass.1", "Bass.2", "Kick"});
    WithRegions(right, {"Bass.1", "Bass.2", "Kick"});
    EXPECT_EQ(AudioFileRename(left, "Low"), 1);
    for (const char* f : {"Low.wal", "Low.war", "Low.ovl", "Low.ovr"})
        EXPECT_TRUE(fs::exists(dir.file(f))) << f;
    for (const char* f : {"Bass.wal", "Bass.war", "Bass.ovl", "Bass.ovr"})
        EXPECT_FALSE(fs::exists(dir.file(f))) << f;
    EXPECT_EQ(AudioEntryName(AudioFileById(left)), "Low.wal");
    EXPECT_EQ(AudioEntryName(AudioFileById(right)), "Low.war");
    // Region names follow where they are the old base name plus a number; Kick is not built on
    // Bass and stays.
    const std::vector<std::string> renamed = {"Low.1", "Low.2", "Kick"};
    EXPECT_EQ(RegionNames(left), renamed);
    EXPECT_EQ(RegionNames(right), renamed);
    // The buffers are swapped, so the same call undoes it.
    EXPECT_EQ(AudioRename().new_name, "Bass");
    EXPECT_EQ(AudioFileRenameFinish(), 1);
    EXPECT_TRUE(fs::exists(dir.file("Bass.wal")));
    EXPECT_EQ(RegionNames(left)[0], "Bass.1");
}

TEST_F(FileRenamesTest, AMonoFileTakesItsBackupAlongAndATakenNameIsRefused) {
    const std::string path = Sox("Take.wav", 16, 1);
    Sox("Take.dav", 16, 1);
    const std::string other = Sox("Used.wav", 16, 2);
    uint8_t* e = Show(path);
    const int32_t id = AudioFileIdOfEntry(e);
    const Bytes theirs = Slurp(other);
    // Used with the extension of Take.wav gives Used.wav, which exists, so the answer is negative
    // and neither file nor entry changes.
    EXPECT_LT(AudioFileRename(id, "Used"), 0);
    EXPECT_EQ(Slurp(other), theirs) << "never renamed over another file";
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(AudioEntryName(AudioFileById(id)), "Take.wav");

    std::vector<std::pair<uint16_t, int32_t>> posts;
    // The post is a lambda without captures, which can reach a static but not a local, hence the
    // static pointer to posts.
    static std::vector<std::pair<uint16_t, int32_t>>* sink;
    sink = &posts;
    SetAudioPoolPost([](uint16_t code, int32_t subject) { sink->push_back({code, subject}); });
    EXPECT_EQ(AudioFileRename(id, "Solo/../x"), 1);
    // The post is taken out before posts goes out of scope, since the static pointer would then
    // dangle.
    SetAudioPoolPost(nullptr);
    EXPECT_TRUE(fs::exists(dir.file("Solo_.._x.wav"))) << "the name stays in the folder";
    EXPECT_TRUE(fs::exists(dir.file("Solo_.._x.dav")));
    EXPECT_FALSE(fs::exists(dir.file("Take.dav")));
    ASSERT_FALSE(posts.empty());
    EXPECT_EQ(posts.back().first, 557) << "the backup followed";
    // An unchanged name gives 0, a finished rename 1 and a refused one a negative number.
    EXPECT_EQ(AudioFileRename(id, "Solo_.._x"), 0) << "the same name";
}

} // namespace
} // namespace pooltest
