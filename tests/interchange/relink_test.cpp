// The OMF import's relink cache: names and folders of the three locator kinds, the OMF file's
// own folder first, then the folders earlier files of the same folder were found in.
#include <gtest/gtest.h>

#include <set>

#include "interchange/interchange.h"

namespace mizar::interchange {
namespace {

LocatorCandidate Path(const std::string& path, int32_t kind = 0) {
    LocatorCandidate c;
    c.path = path;
    c.kind = kind;
    return c;
}

TEST(OmfRelink, NamesAndFoldersOfTheLocatorKinds) {
    EXPECT_EQ(LocatorFileName(Path("D:\\Audio\\Kick.wav")), "Kick.wav");
    EXPECT_EQ(LocatorFolderPart(Path("D:\\Audio\\Kick.wav")), "D:\\Audio");
    EXPECT_EQ(LocatorFileName(Path("/audio/Kick.wav")), "Kick.wav");
    EXPECT_EQ(LocatorFileName(Path("//server/share/Kick.wav", 2)), "Kick.wav");
    EXPECT_EQ(LocatorFileName(Path("Kick:1.wav", 1)), "Kick:1.wav");
    EXPECT_EQ(LocatorFolderPart(Path("Kick.wav", 1)), "");
}

TEST(OmfRelink, TheOwnFolderFirstThenWhereTheFolderWasFound) {
    Library().relinkCache = RelinkCache{};
    std::set<std::string> files = {"/omf/Snare.wav", "/moved/Audio/Hat.wav", "/moved/Audio/Kick.wav"};
    const auto opens = [&](const app::FileSpec& s) { return files.count(s.path()) > 0; };
    EXPECT_EQ(RelinkCacheFind(Path("D:\\Audio\\Snare.wav"), "/omf/", opens).path(), "/omf/Snare.wav");
    // Not found before the cache knows the folder.
    EXPECT_EQ(RelinkCacheFind(Path("D:\\Audio\\Hat.wav"), "/omf/", opens).name, "");
    LocatorCandidate kick = Path("D:\\Audio\\Kick.wav");
    kick.found = {0, "/moved/Audio/", "Kick.wav"};
    RelinkCacheAdd(kick);
    EXPECT_EQ(RelinkCacheFind(Path("D:\\Audio\\Hat.wav"), "/omf/", opens).path(), "/moved/Audio/Hat.wav");
    // Another kind or folder does not use the record.
    EXPECT_EQ(RelinkCacheFind(Path("D:\\Other\\Hat.wav"), "/omf/", opens).name, "");
    EXPECT_EQ(RelinkCacheFind(Path("D:\\Audio\\Hat.wav", 2), "/omf/", opens).name, "");
    // Macintosh records match by volume and directory.
    LocatorCandidate mac = Path("Kick.wav", 1);
    mac.volume = -1;
    mac.directory = 77;
    mac.found = {0, "/moved/Audio/", "Kick.wav"};
    RelinkCacheAdd(mac);
    LocatorCandidate hat = Path("Hat.wav", 1);
    hat.volume = -1;
    hat.directory = 77;
    EXPECT_EQ(RelinkCacheFind(hat, "/omf/", opens).path(), "/moved/Audio/Hat.wav");
    hat.directory = 78;
    EXPECT_EQ(RelinkCacheFind(hat, "/omf/", opens).name, "");
}

TEST(OmfRelink, TheOldestRecordGoesFirst) {
    Library().relinkCache = RelinkCache{};
    for (int i = 0; i < 7; ++i) {
        LocatorCandidate c = Path("D:\\F" + std::to_string(i) + "\\x.wav");
        c.found = {0, "/f" + std::to_string(i) + "/", "x.wav"};
        RelinkCacheAdd(c);
    }
    EXPECT_EQ(Library().relinkCache.next, 2);
    EXPECT_EQ(Library().relinkCache.records[0].found.folder, "/f5/");
    EXPECT_EQ(Library().relinkCache.records[1].found.folder, "/f6/");
    EXPECT_EQ(Library().relinkCache.records[2].found.folder, "/f2/");
    // A long locator text is kept at 511 characters.
    RelinkCacheAdd(Path(std::string(600, 'p')));
    EXPECT_EQ(Library().relinkCache.records[2].path.size(), 511u);
}

} // namespace
} // namespace mizar::interchange
