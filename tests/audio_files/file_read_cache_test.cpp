/*
 * Writes a file with a known byte pattern, reads it at scattered offsets through an installed
 * cache, and checks both the bytes and the window the cache ends up with. It also checks which
 * names count as split channels and what their overview files are called. The cache and the name
 * hooks are shared by the process, so each test removes what it installed.
 */
#include "audio/files/file_read_cache.h"

#include <fstream>
#include <gtest/gtest.h>

#include "testsupport/testsupport.h"

using namespace mizar;

namespace {

TEST(FileReadCache, SmallReadsComeFromTheCacheAndStopAtItsFile) {
    test::TempDir dir;
    std::string data(5000, 0);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char(i * 13);
    std::ofstream(dir.file("take.wav"), std::ios::binary) << data;
    app::FileSpec spec;
    app::PathToFileSpec(dir.file("take.wav"), spec);
    app::FileRef ref = 0;
    ASSERT_EQ(app::FileOpenRead(spec, ref), 0);
    auto cache = std::make_unique<app::ReadCache>();
    audio::ReadCacheInstall(cache.get(), ref);
    EXPECT_EQ(cache->file_size, 5000u);
    char buf[2048];
    // Reads crossing the 2048-byte fills, and the short last fill at the end of the file.
    for (int64_t offset : {0, 2040, 4990, 3000}) {
        const uint32_t n = uint32_t(std::min<int64_t>(10, 5000 - offset));
        ASSERT_EQ(app::FileReadAt(ref, buf, offset, n), 0) << offset;
        EXPECT_EQ(std::string(buf, n), data.substr(size_t(offset), n)) << offset;
    }
    // The window left by the read at 4990 doesn't hold 3000, so the cache is filled again from
    // there; only 2000 of its 2048 bytes remain before the file ends.
    EXPECT_EQ(cache->start, 3000);
    EXPECT_EQ(cache->valid, 2000u);
    // Uninstalled while the cache and the open file still exist, since only a bare pointer was
    // handed over.
    audio::ReadCacheInstall(nullptr, 0);
    EXPECT_EQ(app::InstalledFileReadCache(), nullptr);
    app::FileClose(ref);
}

TEST(FileReadCache, SplitChannelNamesAndOverviewCompanions) {
    const std::pair<const char*, int> cases[] = {
        {"Take.wal", 0}, {"Take.WAR", 1},  {"Drums.ail", 2}, {"Bass(R)", 7},
        {"Vox.L", 8},    {"Take.wav", -1}, {"Take", -1},     {".war", -1},
    };
    for (const auto& [name, channel] : cases)
        EXPECT_EQ(audio::SplitChannelOfName(name), channel) << name;
    audio::InstallFileLayerNameHook();
    std::string left = "Take.wal", right = "Take.war", mono = "Take.wav";
    app::OverviewFileName(left);
    app::OverviewFileName(right);
    app::OverviewFileName(mono);
    EXPECT_EQ(left, "Take.ovl");
    EXPECT_EQ(right, "Take.ovr");
    EXPECT_EQ(mono, "Take.ovm");
    app::SetAudioFileHooks({});
}

} // namespace
