/*
 * Checks the buffered file object against real files in a temporary folder, and with it progress
 * scopes and shortcut resolving. Reads go through a window of file bytes held in memory, and small
 * appends wait in a write-behind buffer until a read, a larger append or the close needs them.
 * CountingEngine puts itself in the audio engine's place, so a test can see which reads pass the
 * window. Engine and audio file hooks are shared by the process and have to be taken out before
 * the objects they capture are gone.
 */
#include "app/platform/buffered_file.h"

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/platform/alert.h"
#include "app/platform/progress_scope.h"
#include "app/platform/shortcuts.h"
#include "platform/core/atomic_file.h"
#include "testsupport/testsupport.h"

using namespace mizar::app;
using mizar::test::TempDir;

namespace {

// Since 7 and 26 have no common factor, each run of 26 bytes holds all the letters, and the next
// run is shifted by one. The text repeats after 676 bytes, which does not divide 4096, so data
// from the wrong window does not match by chance.
std::string Pattern(size_t n) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; ++i) s[i] = char('a' + (i * 7 + i / 26) % 26);
    return s;
}

FileSpec MakeFile(const TempDir& dir, const std::string& name, const std::string& bytes) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a test opens it.
    std::ofstream(dir.file(name), std::ios::binary) << bytes;
    FileSpec s;
    s.folder = dir.path();
    s.name = name;
    return s;
}

std::string Contents(const FileSpec& s) {
    std::string out;
    mizar::platform::ReadWholeFile(s.path(), out);
    return out;
}

// Counts the reads that reach the file, through the engine's read hook.
struct CountingEngine {
    int reads = 0;
    std::vector<std::pair<int64_t, uint32_t>> ranges;
    // The read hook captures this object, so it must stay alive as long as the hooks are
    // installed; the destructor removes them.
    CountingEngine() {
        AudioEngineFileHooks h;
        h.file_open = [](const FileSpec& spec, int& fd, bool write, EngineWriteRecord* record) {
            fd = ::open(spec.path().c_str(), write ? O_RDWR : O_RDONLY);
            // The block size given here is what makes the size of an open engine file come out as
            // a multiple of 512.
            if (record) record->block_size = 512;
            // A FileRef of 0 means no file, so a descriptor must be positive to count as open.
            return fd > 0 ? 0 : 2;
        };
        h.file_close = [](int fd, EngineWriteRecord* record, const FileSpec&) {
            // With a record, the file is cut to its final size before the descriptor is closed,
            // which removes the padding of the last block.
            if (record && ::ftruncate(fd, record->final_size) != 0) return 29;
            return ::close(fd) == 0 ? 0 : 6;
        };
        h.read_sync = [this](const DiskRequest& r) {
            ++reads;
            ranges.push_back({r.offset, r.count});
            return FileReadAt(FileRef(r.fd), r.buffer, r.offset, r.count);
        };
        h.write_sync = [](const DiskRequest& r, EngineWriteRecord*) {
            return FileWriteAt(FileRef(r.fd), r.buffer, r.offset, r.count);
        };
        SetAudioEngineFileHooks(h);
    }
    ~CountingEngine() { SetAudioEngineFileHooks({}); }
};

TEST(BufferedFile, ReadsAcrossTheWindow) {
    TempDir dir;
    const std::string data = Pattern(10000);
    const FileSpec spec = MakeFile(dir, "big", data);
    CountingEngine engine;
    BufferedFile f;
    ASSERT_EQ(BufferedFileOpen(f, spec), 0);
    EXPECT_TRUE(f.engine_read);
    BufferedFileAllocBuffer(f, 4096);
    char buf[5000];
    ASSERT_EQ(BufferedFileRead(f, buf, 0, 16), 0);
    EXPECT_EQ(std::string(buf, 16), data.substr(0, 16));
    // 10 bytes at 4090: 6 from the window, the window refilled at 4096 for the other 4.
    ASSERT_EQ(BufferedFileRead(f, buf, 4090, 10), 0);
    EXPECT_EQ(std::string(buf, 10), data.substr(4090, 10));
    // The refill starts at the first byte the window lacked and asks for a full buffer, not just
    // for the 4 bytes still needed.
    EXPECT_EQ(engine.ranges.back(), (std::pair<int64_t, uint32_t>{4096, 4096}));
    EXPECT_EQ(f.window_offset, 4096);
    const int reads = engine.reads;
    // The window now covers 4096 to 8191, and this read ends at 5099.
    ASSERT_EQ(BufferedFileRead(f, buf, 5000, 100), 0); // inside the window: no read
    EXPECT_EQ(engine.reads, reads);
    EXPECT_EQ(std::string(buf, 100), data.substr(5000, 100));
    // Larger than the buffer: read directly.
    ASSERT_EQ(BufferedFileRead(f, buf, 100, 4097), 0);
    EXPECT_EQ(engine.ranges.back(), (std::pair<int64_t, uint32_t>{100, 4097}));
    EXPECT_EQ(std::string(buf, 4097), data.substr(100, 4097));
    // Near the end the window holds what the file has; past the end reads answer -39.
    ASSERT_EQ(BufferedFileRead(f, buf, 9000, 500), 0);
    EXPECT_EQ(std::string(buf, 500), data.substr(9000, 500));
    // A full window from 9000 would end at 13096, but the file ends at 10000, so 1000 bytes are
    // valid.
    EXPECT_EQ(f.window_length, 1000u);
    // 100 of the 200 bytes exist. They are delivered in spite of the error, and the rest of the
    // request is filled with zeros.
    EXPECT_EQ(BufferedFileRead(f, buf, 9900, 200), kEofErr);
    EXPECT_EQ(std::string(buf, 100), data.substr(9900, 100));
    EXPECT_EQ(buf[100], 0);
    EXPECT_EQ(BufferedFileClose(f), 0);
}

TEST(BufferedFile, WritesAppendsAndEnd) {
    TempDir dir;
    const FileSpec spec = MakeFile(dir, "out", "");
    BufferedFile f;
    ASSERT_EQ(BufferedFileInitOpen(f, spec, true), 0);
    EXPECT_TRUE(f.write_mode);
    BufferedFileAllocBuffer(f, 64);
    // Eight bytes hold the first two appends, 3 + 4 = 7, but not the ten that follow.
    BufferedFileAllocWriteBehind(f, 8);
    ASSERT_EQ(BufferedFileAppend(f, "abc", 3), 0); // waits in the write-behind buffer
    ASSERT_EQ(BufferedFileAppend(f, "defg", 4), 0);
    char buf[16] = {};
    ASSERT_EQ(BufferedFileRead(f, buf, 0, 7), 0); // read back as appended
    EXPECT_EQ(std::string(buf, 7), "abcdefg");
    ASSERT_EQ(BufferedFileAppend(f, "0123456789", 10), 0); // does not fit: written at once
    // The size is 3 + 4 + 10, so the waiting bytes went out ahead of the large append and the
    // order was kept.
    EXPECT_EQ(BufferedFileGetSize(f), 17u);
    // Write takes the offset before the count: two bytes at offset 1 replace "bc".
    ASSERT_EQ(BufferedFileWrite(f, "XY", 1, 2), 0);
    ASSERT_EQ(BufferedFileRead(f, buf, 0, 4), 0);
    EXPECT_EQ(std::string(buf, 4), "aXYd"); // the window does not serve stale bytes
    // These two bytes belong at offset 17 and are dropped by the cut to 5; they must not turn up
    // in the file later.
    ASSERT_EQ(BufferedFileAppend(f, "hi", 2), 0);
    ASSERT_EQ(BufferedFileSetEnd(f, 5), 0); // below the append position: it moves back
    EXPECT_EQ(f.append_position, 5);
    // The append lands at offset 5, right after "aXYde", and may still be waiting when the close
    // has to write it out.
    ASSERT_EQ(BufferedFileAppend(f, "Z", 1), 0);
    ASSERT_EQ(BufferedFileClose(f), 0);
    EXPECT_EQ(Contents(spec), "aXYdeZ");
    EXPECT_FALSE(f.is_open());
}

TEST(BufferedFile, EngineWriteFileEndsAtItsRecordedSize) {
    TempDir dir;
    const FileSpec spec = MakeFile(dir, "rec", "");
    CountingEngine engine;
    BufferedFile f;
    ASSERT_EQ(BufferedFileCreate(f, spec, true), 0);
    ASSERT_TRUE(f.engine_write);
    ASSERT_EQ(BufferedFileWrite(f, "hello", 0, 5), 0);
    ASSERT_EQ(BufferedFileSetEnd(f, 5), 0);
    // The recorded end is 5, yet the open file reports one whole block. The close hook then cuts
    // it to 5.
    EXPECT_EQ(BufferedFileGetSize(f), 512u); // rounded up to the block size while open
    ASSERT_EQ(BufferedFileClose(f), 0);
    EXPECT_EQ(Contents(spec), "hello");
}

TEST(BufferedFile, CreateNeedsTheFileAndObjectsCloseThemselves) {
    TempDir dir;
    FileSpec spec;
    spec.folder = dir.path();
    spec.name = "new";
    BufferedFile f;
    // Despite its name this call opens a file that must exist already; BufferedFileCreateOnDisk is
    // the one that makes it.
    EXPECT_EQ(BufferedFileCreate(f, spec, false), kFileNotFoundErr);
    EXPECT_FALSE(f.write_mode);
    ASSERT_EQ(BufferedFileCreateOnDisk(spec), 0);
    EXPECT_TRUE(IsExistingFile(spec));
    EXPECT_FALSE(IsFolderPath(spec.path()));
    EXPECT_TRUE(IsFolderPath(dir.path()));
    {
        // The object lives until the end of this block, and its destruction closes the file.
        auto g = BufferedFileNew(spec);
        ASSERT_TRUE(g->is_open());
    }
    FileRef w = 0; // the object closed its file: a writer gets it
    EXPECT_EQ(FileOpenReadWrite(spec, w), 0);
    FileClose(w);
    EXPECT_EQ(BufferedFileDeleteOnDisk(spec), 0);
    EXPECT_FALSE(IsExistingFile(spec));
    // A missing file still gives an object, so callers have to ask is_open and not test the
    // pointer.
    auto missing = BufferedFileNew(spec);
    EXPECT_FALSE(missing->is_open());
}

TEST(BufferedFile, HostFileOperations) {
    TempDir dir;
    FileSpec spec;
    spec.folder = dir.path();
    spec.name = "x.omf";
    BufferedFile f;
    // Operations run from 0 to 13. Numbers outside that range and missing arguments answer -1.
    EXPECT_EQ(HostFileOperation(14, &f, &spec, 0, 0), -1);
    EXPECT_EQ(HostFileOperation(-1, &f, &spec, 0, 0), -1);
    EXPECT_EQ(HostFileOperation(0, nullptr, &spec, 0, 0), -1);
    EXPECT_EQ(HostFileOperation(3, &f, nullptr, 0, 0), -1);
    EXPECT_EQ(HostFileOperation(3, &f, &spec, 0, 0), 0);
    // Operations 11 and 13 are questions, does the file exist and is it open, and answer 1 for
    // yes. For the actions 0 means success. Operations 11 and 12 take the spec as first argument
    // in place of the file object.
    EXPECT_EQ(HostFileOperation(11, &spec, nullptr, 0, 0), 1);
    EXPECT_EQ(HostFileOperation(1, &f, &spec, 0, 0), 0);
    EXPECT_EQ(HostFileOperation(13, &f, nullptr, 0, 0), 1);
    char data[] = "omfdata";
    EXPECT_EQ(HostFileOperation(7, &f, data, 0, 7), 0);
    // Operation 8 answers the size itself, here the 7 bytes just written.
    EXPECT_EQ(HostFileOperation(8, &f, nullptr, 0, 0), 7);
    EXPECT_EQ(HostFileOperation(10, &f, nullptr, 256, 0), 0);
    char back[8] = {};
    // Offset comes before count: 4 bytes from offset 3 of "omfdata" are "data".
    EXPECT_EQ(HostFileOperation(5, &f, back, 3, 4), 0);
    EXPECT_EQ(std::string(back, 4), "data");
    // Operation 9 moves the end of the file to 3, which leaves "omf".
    EXPECT_EQ(HostFileOperation(9, &f, nullptr, 3, 0), 0);
    EXPECT_EQ(HostFileOperation(2, &f, nullptr, 0, 0), 0);
    EXPECT_EQ(HostFileOperation(13, &f, nullptr, 0, 0), 0);
    EXPECT_EQ(Contents(spec), "omf");
    EXPECT_EQ(HostFileOperation(12, &spec, nullptr, 0, 0), 0);
    EXPECT_EQ(HostFileOperation(11, &spec, nullptr, 0, 0), 0);
}

TEST(ProgressScopes, NestedScopesCloseTheWindowOnce) {
    std::vector<std::string> calls;
    AudioFileHooks hooks;
    hooks.progress_show = [&] { calls.push_back("show"); };
    hooks.progress_update = [&](int32_t cur, int32_t total, const std::string& title, const std::string& line,
                                int32_t) {
        calls.push_back(title + "/" + line + " " + std::to_string(cur) + "/" + std::to_string(total));
    };
    hooks.progress_close = [&] { calls.push_back("close"); };
    SetAudioFileHooks(hooks);
    {
        ProgressScope outer(true);
        {
            ProgressScope inner(false);
            ProgressScopeUpdate(inner, 1, 4, "Converting", "Take 1", 0);
            EXPECT_EQ(ProgressScopeDepth(), 2);
        }
        EXPECT_EQ(ProgressScopeDepth(), 1);
        EXPECT_EQ(calls.back(), "show"); // the outer scope's window stays up
    }
    EXPECT_EQ(ProgressScopeDepth(), 0);
    SetAudioFileHooks({});
    // Two shows come before the update and a third when the inner scope ends, because the outer
    // one still needs the window. The close comes when the depth falls to 0.
    EXPECT_EQ(calls, (std::vector<std::string>{"show", "show", "Converting/Take 1 1/4", "show", "close"}));
}

TEST(Shortcuts, LinksResolveToTheirTargets) {
    AlertTestReset();
    TempDir dir;
    MakeFile(dir, "target.mzg", "song");
    ASSERT_EQ(::mkdir(dir.file("Songs").c_str(), 0700), 0);
    // This link has a relative target and an upper-case extension, the next an absolute target and
    // a lower-case one; both must resolve.
    ASSERT_EQ(::symlink("target.mzg", dir.file("Song.LNK").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("Songs").c_str(), dir.file("folder.lnk").c_str()), 0);
    FileSpec s;
    PathToFileSpec(dir.file("Song.LNK"), s);
    const FileSpec original = s;
    ShortcutTarget t;
    // The last argument accepts folders only. A refusal must leave the spec as it was, since the
    // caller goes on using it.
    EXPECT_FALSE(ResolveShortcutSpec(s, &t, true)); // a file, folders only: unchanged
    EXPECT_EQ(s, original);
    ASSERT_TRUE(ResolveShortcutSpec(s, &t, false));
    EXPECT_EQ(s.name, "target.mzg");
    // The size is that of the target's 4 bytes, not of the link, whose own length is that of its
    // target path.
    EXPECT_EQ(t.size, 4u);
    EXPECT_FALSE(t.is_folder);
    PathToFileSpec(dir.file("folder.lnk"), s);
    ASSERT_TRUE(ResolveShortcutSpec(s, &t, true));
    EXPECT_TRUE(t.is_folder);
    EXPECT_EQ(s.name, "Songs");
    PathToFileSpec(dir.file("target.mzg"), s);
    EXPECT_FALSE(ResolveShortcutSpec(s, &t, false)); // not a shortcut name
    EXPECT_TRUE(AlertTestLog().empty());
    // A dangling shortcut shows the error with its path.
    ASSERT_EQ(::symlink("gone.mzg", dir.file("broken.lnk").c_str()), 0);
    PathToFileSpec(dir.file("broken.lnk"), s);
    EXPECT_FALSE(ResolveShortcutSpec(s, &t, false));
    ASSERT_EQ(AlertTestLog().size(), 1u);
    EXPECT_EQ(AlertTestLog()[0].lines[0], "Error -43 when trying to resolve shortcut " + dir.file("broken.lnk"));
}

} // namespace
