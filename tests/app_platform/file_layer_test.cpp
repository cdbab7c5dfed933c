/*
 * Runs the file layer against a real file system and checks its result codes, which are 0 or one
 * of the named errors. A FileSpec holds folder and name, an open turns it into a FileRef, and
 * reads, writes and size changes work on that reference until it is closed. A FileRef of 0 means
 * no file throughout. The read cache, the audio hooks, the engine hooks and the document folder
 * are shared by the process, so a test that installs one removes it before its own locals go away.
 */
#include "app/platform/file_layer.h"

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/platform/file_layer_hooks.h"
#include "platform/core/atomic_file.h"
#include "testsupport/testsupport.h"

using namespace mizar::app;
using mizar::test::TempDir;

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    // A failed ASSERT returns from this helper but not from the calling test, which runs on with
    // the failure recorded.
    ASSERT_TRUE(out.good()) << path;
}

std::string ReadFile(const std::string& path) {
    std::string s;
    mizar::platform::ReadWholeFile(path, s);
    return s;
}

bool Exists(const std::string& path) {
    struct stat st;
    // With lstat a link counts as existing even when its target is gone.
    return ::lstat(path.c_str(), &st) == 0;
}

FileSpec Spec(const TempDir& dir, const std::string& name) {
    FileSpec s;
    s.folder = dir.path();
    s.name = name;
    return s;
}

TEST(FileLayer, SpecsAndPaths) {
    TempDir dir;
    WriteFile(dir.file("a.mzg"), "x");
    FileSpec s;
    std::string folder = dir.path();
    // TempDir's path ends in '/', which is taken off here to see it put back.
    folder.pop_back();
    EXPECT_EQ(FileSpecMake(0, 0, folder, "a.mzg", s), 0);
    EXPECT_EQ(s.folder, dir.path()); // the '/' is appended
    // Not found is an answer and not a refusal: the spec is complete and can be used to create the
    // file.
    EXPECT_EQ(FileSpecMake(0, 0, dir.path(), "b.mzg", s), kFileNotFoundErr);
    EXPECT_EQ(s.name, "b.mzg"); // filled in any case
    // A name must stay inside its folder, so one that contains a path is refused even though the
    // file it leads to may exist.
    EXPECT_EQ(FileSpecMake(0, 0, dir.path(), "../a.mzg", s), kBadNameErr);

    FileSpec p;
    PathToFileSpec("/home/u/Songs/Demo.mzg", p);
    EXPECT_EQ(p.volume, 0u);
    EXPECT_EQ(p.folder, "/home/u/Songs/");
    EXPECT_EQ(p.name, "Demo.mzg");
    EXPECT_EQ(FileSpecToPath(p), "/home/u/Songs/Demo.mzg");
    PathToFileSpec("Lonely", p); // no '/': becomes the folder, the name stays
    EXPECT_EQ(p.folder, "Lonely");
    EXPECT_EQ(p.name, "Demo.mzg");
}

TEST(FileLayer, RelativePaths) {
    struct Case {
        const char* path;
        const char* expected;
    };
    // Folders are compared without regard to case, so /a/b/ counts as /A/B/. Each folder of the
    // base that is not shared becomes one "../": /A/C/ shares /A/ and needs one, /D/E/ shares
    // nothing and needs two.
    const Case cases[] = {
        {"/A/C/x.wav", "../C/x.wav"}, {"/A/B/y.wav", "y.wav"},   {"/A/B/sub/z.wav", "sub/z.wav"},
        {"/a/b/w.wav", "w.wav"},      {"/D/E/v.wav", "../../D/E/v.wav"},
    };
    for (const Case& c : cases) {
        std::string path = c.path;
        EXPECT_TRUE(MakePathRelativeToFolder(path, "/A/B/")) << c.path;
        EXPECT_EQ(path, c.expected) << c.path;
    }
    // A path that is already relative cannot be placed against the base, and the call answers
    // false.
    std::string relative = "x.wav";
    EXPECT_FALSE(MakePathRelativeToFolder(relative, "/A/B/"));
    SetCurrentDocumentFolderSource([] { return std::optional<std::string>("/A/B/"); });
    std::string doc = "/A/C/x.wav";
    EXPECT_TRUE(MakePathRelativeToDocument(doc));
    EXPECT_EQ(doc, "../C/x.wav");
    SetCurrentDocumentFolderSource(nullptr);
}

TEST(FileLayer, CreateOpenReadWriteClose) {
    TempDir dir;
    const FileSpec s = Spec(dir, "data.bin");
    // Starting from 1 shows that a failed open sets the reference to 0 and does not leave an old
    // value behind.
    FileRef ref = 1;
    EXPECT_EQ(FileOpenRead(s, ref), kFileNotFoundErr);
    EXPECT_EQ(ref, 0);
    ASSERT_EQ(FileCreate(s), 0);
    EXPECT_EQ(ReadFile(s.path()), "");
    ASSERT_EQ(FileOpenReadWrite(s, ref), 0);
    EXPECT_GT(ref, 0);
    EXPECT_EQ(FileWriteAt(ref, "0123456789", 0, 10), 0);
    uint32_t size = 0;
    EXPECT_EQ(FileGetSize(ref, &size), 0);
    EXPECT_EQ(size, 10u);
    // Reading past the end: the bytes that are there, zeros after them, and -39.
    uint8_t buf[100];
    // The buffer is filled with a non-zero byte first, so the zeros after byte 10 must come from
    // the read itself.
    std::memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(FileReadAt(ref, buf, 0, 100), kEofErr);
    EXPECT_EQ(std::memcmp(buf, "0123456789", 10), 0);
    for (int i = 10; i < 100; ++i) ASSERT_EQ(buf[i], 0) << i;
    EXPECT_EQ(FileReadAt(ref, buf, 4, 3), 0);
    EXPECT_EQ(std::memcmp(buf, "456", 3), 0);
    EXPECT_EQ(FileSetEnd(ref, 4), 0);
    // A negative end is refused and changes nothing: the file still has the 4 bytes of the call
    // before.
    EXPECT_EQ(FileSetEnd(ref, -1), kFileNotOpenErr);
    EXPECT_EQ(FileClose(ref), 0);
    EXPECT_EQ(ReadFile(s.path()), "0123");
    // An existing file is never replaced by a create.
    EXPECT_EQ(FileCreate(s), kDuplicateFileErr);
    EXPECT_EQ(ReadFile(s.path()), "0123");
}

TEST(FileLayer, NoFileReferenceAndBadReferences) {
    uint8_t buf[4] = {1, 2, 3, 4};
    // Even without a file the read clears the buffer, so a caller that ignores the error sees
    // zeros and not old memory.
    EXPECT_EQ(FileReadAt(0, buf, 0, 4), kFileNotFoundErr);
    EXPECT_EQ(buf[0] | buf[1] | buf[2] | buf[3], 0);
    EXPECT_EQ(FileWriteAt(0, buf, 0, 4), kFileNotFoundErr);
    uint32_t size = 7;
    // The size of no file is 0 and counts as success, unlike the other calls on reference 0.
    EXPECT_EQ(FileGetSize(0, &size), 0);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(FileClose(0), kFileNotFoundErr);
    EXPECT_EQ(FileSetEnd(0, 10), kFileNotOpenErr);
}

TEST(FileLayer, WritersShareOnlyWithReaders) {
    TempDir dir;
    const FileSpec s = Spec(dir, "song.mzg");
    ASSERT_EQ(FileCreate(s), 0);
    FileRef w = 0, w2 = 0, r = 0;
    ASSERT_EQ(FileOpenReadWrite(s, w), 0);
    // Both opens come from one process. Classic POSIX record locks do not conflict there, so the
    // lock has to belong to the open file.
    EXPECT_EQ(FileOpenReadWrite(s, w2), kSharingViolationErr);
    EXPECT_EQ(w2, 0);
    EXPECT_EQ(FileOpenRead(s, r), 0);
    FileClose(r);
    FileClose(w);
    // Closing the first writer releases the file for the next one.
    EXPECT_EQ(FileOpenReadWrite(s, w2), 0);
    FileClose(w2);
}

TEST(FileLayer, FoldersAndPipesAreNoFiles) {
    TempDir dir;
    FileRef ref = 0;
    FileSpec folder;
    PathToFileSpec(dir.path() + "sub", folder);
    ASSERT_EQ(::mkdir((dir.path() + "sub").c_str(), 0700), 0);
    EXPECT_EQ(FileOpenRead(folder, ref), kAccessDeniedErr);
    // An ordinary open of a pipe for reading blocks until a writer appears, and there is none
    // here.
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    EXPECT_EQ(FileOpenRead(Spec(dir, "pipe"), ref), kAccessDeniedErr); // and does not hang
    EXPECT_EQ(ref, 0);
}

TEST(FileLayer, DescriptorZeroIsNeverAFileRef) {
    TempDir dir;
    const FileSpec s = Spec(dir, "f");
    ASSERT_EQ(FileCreate(s), 0);
    // With descriptor 0 closed, the next open would get number 0, the lowest free one, and the
    // file would look like no file. Standard input is put back before the checks, so a failure
    // does not leave it closed.
    const int saved = ::dup(0);
    ::close(0);
    FileRef ref = 0;
    const int32_t err = FileOpenRead(s, ref);
    ::dup2(saved, 0);
    ::close(saved);
    EXPECT_EQ(err, 0);
    EXPECT_GT(ref, 0);
    FileClose(ref);
}

TEST(FileLayer, FullDiskAnswersMinus34) {
    if (!Exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    FileSpec full;
    // Writes to this device fail with "no space left", whatever room the disk has.
    PathToFileSpec("/dev/full", full);
    FileRef ref = 0;
    ASSERT_EQ(FileOpenReadWrite(full, ref), 0);
    EXPECT_EQ(FileWriteAt(ref, "abc", 0, 3), kDiskFullErr);
    FileClose(ref);
}

// Fills a 64 KiB file system of its own, mounted in a private mount namespace of a child process
// so that nothing outside the test sees it. Answers the write's code, or 77 when the system
// allows no such mount.
int FillSmallFileSystem(const std::string& dir) {
    const pid_t pid = ::fork();
    // The child leaves through _exit, so it neither returns into the test runner nor flushes
    // buffers copied from the parent. Its codes are 0 for the expected error, 77 for no mount, 78
    // when the file cannot be made or opened and 79 for any other write result.
    if (pid == 0) {
        // The ids are read before unshare, because in a new user namespace without a map they
        // would no longer be the real ones.
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        // Root may make a mount namespace directly. Other users need a user namespace as well,
        // which gives them the right to mount inside it.
        if (uid == 0 ? ::unshare(CLONE_NEWNS) != 0 : ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(77);
        if (uid != 0) {
            // The kernel lets an unprivileged process write gid_map only after setgroups has been
            // denied. Each stream closes at the end of its statement, which keeps the writes in
            // this order.
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
            std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
        }
        // Making all mounts private first keeps the new tmpfs from spreading to the parent's
        // namespace.
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0)
            ::_exit(77);
        FileSpec spec;
        spec.folder = dir;
        spec.name = "big.wav";
        FileRef ref = 0;
        if (FileCreate(spec) != 0 || FileOpenReadWrite(spec, ref) != 0) ::_exit(78);
        std::vector<uint8_t> block(16384, 0x55);
        int32_t err = 0;
        // The loop offers 64 blocks of 16 KiB, 1 MiB in all, to a file system of 64 KiB. Four
        // blocks fill it, so the fifth write must fail at the latest, and the first error ends the
        // loop.
        for (int i = 0; i < 64 && err == 0; ++i) err = FileWriteAt(ref, block.data(), int64_t(i) * 16384, 16384);
        ::_exit(err == kDiskFullErr ? 0 : 79);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code and answers -1, which the test counts as a
    // failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FileLayer, FullSmallFileSystemAnswersMinus34) {
    TempDir dir;
    const int result = FillSmallFileSystem(dir.path());
    if (result == 77) GTEST_SKIP() << "no private mount possible here";
    EXPECT_EQ(result, 0);
}

TEST(FileLayer, RenameAndDelete) {
    TempDir dir;
    WriteFile(dir.file("a"), "A");
    WriteFile(dir.file("b"), "B");
    // The system's plain rename would replace the target silently; here an existing target is an
    // error and both files stay.
    EXPECT_EQ(FileRenamePath(0, dir.file("a"), dir.file("b")), kDuplicateFileErr);
    EXPECT_EQ(ReadFile(dir.file("b")), "B");
    EXPECT_EQ(FileRenamePath(0, dir.file("a"), dir.file("c")), 0);
    EXPECT_EQ(ReadFile(dir.file("c")), "A");
    EXPECT_EQ(FileDeletePath(dir.file("c")), 0);
    EXPECT_EQ(FileDeletePath(dir.file("c")), kFileNotFoundErr);
    EXPECT_EQ(FileDeleteSpec(Spec(dir, "b")), 0);
    EXPECT_FALSE(Exists(dir.file("b")));
}

TEST(FileLayer, MoveToAnotherFileSystem) {
    TempDir dir;
    struct stat a, b;
    // A rename does not work across devices, so the move has to copy the bytes and then delete the
    // source. The test needs two different device numbers to reach that path.
    if (::stat(dir.path().c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev ||
        ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second file system to move to";
    WriteFile(dir.file("take.wav"), std::string(100000, 'w'));
    // The process id keeps test runs at the same time from using one name in the shared folder.
    const std::string to = "/dev/shm/mizar-move-" + std::to_string(::getpid()) + ".wav";
    EXPECT_EQ(FileRenamePath(0, dir.file("take.wav"), to), 0);
    EXPECT_FALSE(Exists(dir.file("take.wav")));
    EXPECT_EQ(ReadFile(to), std::string(100000, 'w'));
    WriteFile(dir.file("again.wav"), "x");
    EXPECT_EQ(FileRenamePath(0, dir.file("again.wav"), to), kDuplicateFileErr); // never replaces
    EXPECT_TRUE(Exists(dir.file("again.wav")));
    ::unlink(to.c_str());
}

TEST(FileLayer, DeleteWithOverviewCompanion) {
    TempDir dir;
    WriteFile(dir.file("Take.wav"), "RIFF");
    WriteFile(dir.file("Take.ovm"), "ov");
    // The companion has the same name with the extension replaced, here Take.ovm, and goes
    // together with the audio file.
    EXPECT_EQ(FileDeleteWithOverview(Spec(dir, "Take.wav")), 0);
    EXPECT_FALSE(Exists(dir.file("Take.wav")));
    EXPECT_FALSE(Exists(dir.file("Take.ovm")));
    EXPECT_EQ(FileDeleteWithOverview(Spec(dir, "Take.wav")), 0); // gone already: no error
    // The halves of a split pair have their own companions.
    AudioFileHooks hooks;
    // The hook answers 0 for the left half, 1 for the right half and -1 for neither, which selects
    // .ovl, .ovr or .ovm.
    hooks.split_channel_of_name = [](const std::string& n) { return n.ends_with(".wal") ? 0 : n.ends_with(".war") ? 1 : -1; };
    SetAudioFileHooks(hooks);
    std::string left = "Pair.wal", right = "Pair.war", mono = "NoExtension";
    // The name is changed in place. One without an extension gets .ovm added.
    OverviewFileName(left);
    OverviewFileName(right);
    OverviewFileName(mono);
    EXPECT_EQ(left, "Pair.ovl");
    EXPECT_EQ(right, "Pair.ovr");
    EXPECT_EQ(mono, "NoExtension.ovm");
    WriteFile(dir.file("Pair.war"), "R");
    WriteFile(dir.file("Pair.ovr"), "o");
    EXPECT_EQ(FileDeleteWithOverview(Spec(dir, "Pair.war")), 0);
    EXPECT_FALSE(Exists(dir.file("Pair.ovr")));
    SetAudioFileHooks({});
}

TEST(FileLayer, ReadCacheServesOnlyItsOwnFile) {
    TempDir dir;
    WriteFile(dir.file("a"), "aaaaaaaa");
    WriteFile(dir.file("b"), "bbbbbbbb");
    FileRef a = 0, b = 0;
    ASSERT_EQ(FileOpenReadWrite(Spec(dir, "a"), a), 0);
    ASSERT_EQ(FileOpenRead(Spec(dir, "b"), b), 0);
    ReadCache cache;
    cache.ref = a;
    cache.file_size = 8;
    cache.valid = 8;
    int served = 0;
    // The cache and the counter are locals used by reference, so the cache is uninstalled before
    // the test ends. It delivers 'c', which is in neither file, so each read shows where its bytes
    // came from.
    InstallFileReadCache(&cache, [&](FileRef, void* dest, int64_t, uint32_t count, ReadCache&) {
        ++served;
        std::memset(dest, 'c', count);
        return 0;
    });
    char buf[4];
    EXPECT_EQ(FileReadAt(a, buf, 0, 4), 0);
    EXPECT_EQ(std::string(buf, 4), "cccc");
    EXPECT_EQ(FileReadAt(b, buf, 0, 4), 0); // another file reads the disk
    EXPECT_EQ(std::string(buf, 4), "bbbb");
    // Offset 6 plus 4 bytes is 10, more than the cached size of 8. The cache is left out, and the
    // served count stays at 1.
    EXPECT_EQ(FileReadAt(a, buf, 6, 4), kEofErr); // passes the cached size: the disk
    EXPECT_EQ(served, 1);
    EXPECT_EQ(FileWriteAt(a, "x", 0, 1), 0);
    EXPECT_EQ(cache.valid, 0u); // nothing stale is served after a write
    InstallFileReadCache(nullptr, nullptr);
    FileClose(a);
    FileClose(b);
}

TEST(FileLayer, GivesWayToARunningAudioEngine) {
    TempDir dir;
    WriteFile(dir.file("a"), "abcd");
    std::vector<uint32_t> notices;
    AudioEngineFileHooks hooks;
    // A mask that is not zero means the engine is running. Each disk access then announces its
    // byte count, 4 for the read and 2 for the write.
    hooks.running_mask = [] { return 1u; };
    hooks.notify_disk_access = [&](uint32_t bytes) { notices.push_back(bytes); };
    SetAudioEngineFileHooks(hooks);
    FileRef ref = 0;
    ASSERT_EQ(FileOpenReadWrite(Spec(dir, "a"), ref), 0);
    char buf[4];
    EXPECT_EQ(FileReadAt(ref, buf, 0, 4), 0);
    EXPECT_EQ(FileWriteAt(ref, "zz", 0, 2), 0);
    // The notice hook writes to a local vector, so the hooks go before it does.
    SetAudioEngineFileHooks({});
    FileClose(ref);
    EXPECT_EQ(notices, (std::vector<uint32_t>{4, 2}));
}

TEST(FileLayer, FreeSpaceAndHelpers) {
    TempDir dir;
    // The last value starts at 9 to show that the call really sets it to 0.
    uint32_t unit = 0, free_units = 0, total = 0, extra = 9;
    const uint32_t free_bytes = DiskFreeSpace(dir.path(), &unit, &free_units, &total, &extra);
    EXPECT_EQ(unit, 512u);
    EXPECT_GT(total, 0u);
    EXPECT_LE(free_bytes, 2147483647u);
    // The byte count stops at 2147483647, the largest signed 32-bit number. From 4194304 free
    // units of 512 bytes on, the answer is exactly that limit. The product is taken in 64 bits
    // because it could overflow 32.
    if (uint64_t(free_units) * 512 >= 2147483647u) {
        EXPECT_EQ(free_bytes, 2147483647u);
    }
    EXPECT_EQ(extra, 0u);
    EXPECT_EQ(IntToDecimal(0), "0");
    EXPECT_EQ(IntToDecimal(-42), "-42");
    EXPECT_STREQ(FileErrorText(kEofErr), "End-of-file reached|during read operation");
    EXPECT_STREQ(FileErrorText(5), "File access denied");
    EXPECT_STREQ(FileErrorText(12345), "Unknown");
}

TEST(FileLayer, FolderSearch) {
    TempDir dir;
    EXPECT_FALSE(FindFolderOnDisk(dir.file("missing")));
    ASSERT_EQ(::mkdir(dir.file("GROOVES").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(dir.file("GROOVES/sub").c_str(), 0700), 0);
    // Four-digit numbers keep the order by name equal to the order by number, so g1000 comes
    // first.
    for (int i = 0; i < 250; ++i) WriteFile(dir.file("GROOVES/sub/g" + std::to_string(1000 + i)), "groove data");
    WriteFile(dir.file("GROOVES/top"), "top");
    // A link back up must not trap the walk.
    ASSERT_EQ(::symlink(dir.file("GROOVES").c_str(), dir.file("GROOVES/sub/loop").c_str()), 0);
    ASSERT_TRUE(FindFolderOnDisk(dir.file("GROOVES")));
    // The 250 files in sub and the one in GROOVES are counted; folders and the link are not.
    EXPECT_EQ(FolderSearchCollect(), 251);
    const auto& records = FolderSearchRecords();
    // Files of a subfolder come before those of the folder itself, so sub has records 0 to 249 and
    // top is record 250.
    EXPECT_EQ(records[0].spec.folder, dir.file("GROOVES/sub/"));
    EXPECT_EQ(records[0].spec.name, "g1000");
    EXPECT_EQ(records[0].size, 11u);
    char buf[64] = {};
    // The answer is the number of bytes read, the smaller of file size and buffer size: 3 of 64
    // here, and 6 of the 11 in the first file below.
    EXPECT_EQ(FolderSearchReadFile(250, buf, 64), 3);
    EXPECT_EQ(std::string(buf), "top");
    EXPECT_EQ(FolderSearchLastReadName(), "top");
    EXPECT_EQ(FolderSearchReadFile(0, buf, 6), 6);
    // Valid indexes end at 250. A bad index, a null buffer and a size of 0 answer -1, which cannot
    // be mistaken for a byte count.
    EXPECT_EQ(FolderSearchReadFile(251, buf, 6), -1);
    EXPECT_EQ(FolderSearchReadFile(0, nullptr, 6), -1);
    EXPECT_EQ(FolderSearchReadFile(0, buf, 0), -1);
    FolderSearchFree();
    EXPECT_TRUE(FolderSearchRecords().empty());
}

} // namespace
