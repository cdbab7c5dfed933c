/*
 * Exercises file access from the raw stream up to codecs that read through a stream, using real
 * files in temporary folders. The lower stream reports a missing file by returning false but
 * throws when most operations are tried on a closed stream, while the path-based stream adds
 * access checks and throws on unbalanced opening or closing. Output values are often preset to a
 * nonzero number, so a zero afterwards proves that the call wrote it. The last tests use streams
 * without files: a running checksum, and an accessor that measures offsets from wherever an open
 * stream stands.
 */
#include "graphics/exceptions.h"
#include "graphics/file_stream.h"
#include "graphics/files.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace mizar::graphics {
namespace {

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so the bytes can be read back as soon as this returns.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream-buffer iterators copy every byte, whitespace included, which formatted reading would
    // skip.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(GfxFileStream, OpenCreateAndMissingFiles) {
    mizar::test::TempDir dir;
    const std::string path = dir.file("a.bin");
    LocalFileStream f(path.c_str());
    EXPECT_FALSE(f.Open(FileOpenMode::Read)); // missing: 0, nothing raised
    // The failed attempt above leaves the stream usable, and adding Create lets the same object
    // make the file and open it.
    EXPECT_TRUE(FileStreamOpen(f, FileOpenMode::Create | FileOpenMode::Read | FileOpenMode::Write));
    uint64_t size = 9;
    EXPECT_TRUE(f.GetSize(size));
    EXPECT_EQ(size, 0u);
    uint64_t done = 0;
    EXPECT_TRUE(f.Write("hello", 5, done));
    EXPECT_EQ(done, 5u);
    EXPECT_TRUE(f.Flush());
    f.Close();
    EXPECT_FALSE(f.IsOpen());

    // Create empties an existing file and leaves the stream closed.
    EXPECT_TRUE(f.Open(FileOpenMode::Read | FileOpenMode::Write));
    EXPECT_TRUE(f.GetSize(size));
    EXPECT_EQ(size, 5u);
    f.Close();
    EXPECT_TRUE(f.Create());
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(ReadFile(path), "");
    // The parent folder does not exist and Create does not make it, so the call fails.
    LocalFileStream none(dir.file("no/such/folder.bin").c_str());
    EXPECT_FALSE(none.Create());
}

TEST(GfxFileStream, SeekTellSizeAndRead) {
    mizar::test::TempDir dir;
    const std::string path = dir.file("b.bin");
    WriteFile(path, "0123456789abcdef");
    LocalFileStream f(path.c_str());
    ASSERT_TRUE(f.Open(FileOpenMode::Read));
    uint64_t pos = 0;
    EXPECT_TRUE(f.Seek(0, FileOrigin::End));
    EXPECT_TRUE(f.Tell(pos));
    EXPECT_EQ(pos, 16u);
    EXPECT_TRUE(f.Seek(10, FileOrigin::Begin));
    EXPECT_TRUE(f.Tell(pos));
    EXPECT_EQ(pos, 10u);
    char buf[8] = {};
    uint64_t done = 9;
    // The huge count is turned down as a whole: the preset 9 becomes 0 and the position stays at
    // 10.
    EXPECT_FALSE(f.Read(buf, 0xFFFFFFFEu, done)); // refused, the file untouched
    EXPECT_EQ(done, 0u);
    EXPECT_TRUE(f.Tell(pos));
    EXPECT_EQ(pos, 10u);
    EXPECT_TRUE(f.Read(buf, 4, done));
    // The ten digits fill offsets 0 to 9, so reading from 10 starts at the letter a.
    EXPECT_EQ(std::string(buf, 4), "abcd");
    EXPECT_TRUE(f.Seek(0, FileOrigin::End));
    EXPECT_TRUE(f.Read(buf, 4, done)); // the end of the file is success with nothing read
    EXPECT_EQ(done, 0u);
    f.Close();

    // The stream was open for reading only until now, so it is reopened with write access before
    // its size is changed.
    ASSERT_TRUE(f.Open(FileOpenMode::Read | FileOpenMode::Write));
    // Shrinking keeps the front of the file: of 16 bytes the first five, 01234, remain.
    EXPECT_TRUE(f.SetSize(5));
    uint64_t size = 0;
    EXPECT_TRUE(f.GetSize(size));
    EXPECT_EQ(size, 5u);
    f.Close();
    EXPECT_EQ(ReadFile(path), "01234");
}

TEST(GfxFileStream, OperationsOnAClosedStreamRaiseTheSystemError) {
    LocalFileStream f("");
    uint64_t v = 7;
    EXPECT_THROW(f.Seek(0, FileOrigin::Begin), GSystemException);
    EXPECT_THROW(f.Tell(v), GSystemException);
    EXPECT_THROW(f.GetSize(v), GSystemException);
    // The starting 7 has become 0, so the output is cleared even though the call ends in an
    // exception.
    EXPECT_EQ(v, 0u);
    char b;
    EXPECT_THROW(f.Read(&b, 1, v), GSystemException);
    EXPECT_THROW(f.Write(&b, 1, v), GSystemException);
    f.Close(); // closing a closed stream is allowed
    // Flushing a closed stream counts as success, in contrast to the calls above that throw.
    EXPECT_TRUE(f.Flush());
    EXPECT_FALSE(f.Open(0)); // neither access bit
}

TEST(GfxPaths, SplitTitleExtensionAndBuffers) {
    std::string drive = "x", folder, name, ext;
    // The folder keeps its trailing slash and the extension keeps its dot, so the parts can be
    // joined again without adding anything. The preset drive must be emptied when the path has
    // none.
    SplitPath("/Fonts/abc.pfb", &drive, &folder, &name, &ext);
    EXPECT_EQ(drive, "");
    EXPECT_EQ(folder, "/Fonts/");
    EXPECT_EQ(name, "abc");
    EXPECT_EQ(ext, ".pfb");
    // A dot inside a folder name does not start an extension; only the last component is searched.
    // A part that is not wanted may be passed as null.
    SplitPath("/a.b/noext", nullptr, &folder, &name, &ext);
    EXPECT_EQ(folder, "/a.b/");
    EXPECT_EQ(name, "noext");
    EXPECT_EQ(ext, "");
    PathFileTitle("/x/Graphic/Panel_Res.dll", name);
    EXPECT_EQ(name, "Panel_Res");

    char buffer[kPathCapacity];
    PathBufferSet(buffer, "/Fonts/abc.pfb");
    EXPECT_TRUE(ChangeExtension(buffer, ".AFM"));
    EXPECT_STREQ(buffer, "/Fonts/abc.AFM");
    PathBufferSet(buffer, "/Fonts/abc");
    // With no extension to replace, the new one is appended.
    ChangeExtension(buffer, ".AFM");
    EXPECT_STREQ(buffer, "/Fonts/abc.AFM");
    const std::string longPath(400, 'p');
    PathBufferSet(buffer, longPath.c_str());
    // A path of 400 characters is cut to 260 and still ends in a terminator, since its length can
    // be measured.
    EXPECT_EQ(std::string(buffer).size(), 260u);
    PathBufferClear(buffer);
    EXPECT_STREQ(buffer, "");
}

TEST(GfxPaths, ExistsSizeAndDelete) {
    mizar::test::TempDir dir;
    const std::string path = dir.file("c.bin");
    uint64_t size = 5;
    EXPECT_FALSE(FileSizeOf(path.c_str(), size));
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(FileExists(path.c_str()));
    WriteFile(path, "12345");
    EXPECT_TRUE(FileExists(path.c_str()));
    EXPECT_TRUE(FileSizeOf(path.c_str(), size));
    EXPECT_EQ(size, 5u);
    EXPECT_FALSE(FileExists(dir.path().c_str())); // a folder is not a file
    EXPECT_TRUE(FileDelete(path.c_str()));
    // The file is already gone, so a second delete reports failure.
    EXPECT_FALSE(FileDelete(path.c_str()));
    std::string folder;
    ModuleFolder(folder);
    // The trailing slash lets a file name be appended directly.
    EXPECT_EQ(folder.back(), '/');
}

TEST(GfxPathFileStream, WritesReadsAndRespectsItsAccess) {
    mizar::test::TempDir dir;
    const std::string path = dir.file("d.bin");
    {
        PathFileStream w(path.c_str(),
                         uint32_t(FileOpenMode::Create) | StreamAccess::Read | StreamAccess::Write);
        EXPECT_EQ(w.GetLength(), 0u); // no file yet
        ASSERT_TRUE(w.Open());
        // Opening twice throws, whereas a missing file only makes Open return false.
        EXPECT_THROW(w.Open(), GSystemException);
        const uint32_t v = 0x01020304;
        EXPECT_TRUE(w.WriteValue(&v, 4));
        EXPECT_TRUE(StreamWriteBlock(w, "xyz", 3));
        // Four bytes of the value and three of the block make 7, and the position has moved along
        // with them.
        EXPECT_EQ(w.GetLength(), 7u);
        EXPECT_EQ(w.GetPosition(), 7u);
        EXPECT_TRUE(w.Seek(1, StreamWhence::Begin));
        char c = 0;
        EXPECT_TRUE(StreamReadBlock(w, &c, 1));
        // The value is stored low byte first, as 04 03 02 01, so offset 1 holds 3.
        EXPECT_EQ(c, 3);
        EXPECT_TRUE(w.Close());
        // A second Close throws here, while the lower-level stream accepts it.
        EXPECT_THROW(w.Close(), GSystemException);
    }
    EXPECT_EQ(ReadFile(path), std::string("\x04\x03\x02\x01xyz", 7));

    PathFileStream r(path.c_str(), StreamAccess::Read);
    ASSERT_TRUE(r.Open());
    uint32_t n = 9;
    EXPECT_FALSE(r.WriteBytes("q", 1, &n)); // read-only: nothing written
    EXPECT_EQ(n, 0u);
    char all[10] = {};
    // A short read returns false but still delivers what there was, so callers must look at the
    // count to learn that 7 bytes arrived.
    EXPECT_FALSE(r.ReadBytes(all, 10, &n)); // short at the end
    EXPECT_EQ(n, 7u);
    // Seeking beyond the end is refused and leaves the position at 7.
    EXPECT_FALSE(r.Seek(20, StreamWhence::Begin));
    EXPECT_EQ(r.GetPosition(), 7u);
    r.Close();
    EXPECT_EQ(ReadFile(path).size(), 7u);

    PathFileStream missing(dir.file("none.bin").c_str(), StreamAccess::Read);
    EXPECT_FALSE(missing.Open());
    EXPECT_FALSE(missing.ReadBytes(all, 1, &n));
}

TEST(GfxChecksumStream, StandardCrc32OfEverythingWritten) {
    ChecksumStream s;
    EXPECT_TRUE(StreamWriteBlock(s, "1234", 4));
    EXPECT_TRUE(StreamWriteBlock(s, "56789", 5));
    // The member holds the running value before the final inversion, so it is inverted here to
    // give the standard check value for the digits 1 to 9. Splitting the input over two writes
    // must not change it.
    EXPECT_EQ(~s.crc, 0xCBF43926u);
    EXPECT_EQ(s.GetPosition(), 9u);
    char b;
    uint32_t n = 5;
    // Nothing can be read back from this stream, and the count is cleared from 5 to 0.
    EXPECT_FALSE(s.ReadBytes(&b, 1, &n));
    EXPECT_EQ(n, 0u);
}

// A codec that reads four bytes as its header.
struct FourByteCodec : FileAccessor {
    using FileAccessor::FileAccessor;
    bool ReadHeaderHook() override { return AccessorRead(head, 4); }
    char head[4] = {};
};

TEST(GfxFileAccessor, OffsetsOfOpenAndClosedStreams) {
    // Each byte equals its own offset, so the first header byte shows where a read began.
    std::vector<uint8_t> bytes(200);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i);
    MemoryStream s(bytes.data(), 200, ByteOrder::Native);
    {
        FourByteCodec codec(&s);
        EXPECT_TRUE(codec.AccessorReadHeader()); // closed: opened, read at 0, closed again
        EXPECT_EQ(codec.head[0], 0);
        EXPECT_FALSE(s.IsOpen());
        EXPECT_FALSE(codec.AccessorReadImage(nullptr)); // the base codec reads no pixels
    }
    s.Open();
    s.Seek(100, StreamWhence::Begin);
    FourByteCodec codec(&s);
    EXPECT_TRUE(codec.BeginAccess(0));
    EXPECT_EQ(codec.baseOffset, 100u);
    // Offsets count from the base recorded by BeginAccess: 100 + 8 = 108.
    EXPECT_TRUE(codec.AccessorSeek(8));
    EXPECT_EQ(s.GetPosition(), 108u);
    codec.EndAccess();
    // The accessor closes only a stream it opened itself; this one was opened by the caller and
    // stays open.
    EXPECT_TRUE(s.IsOpen());
    // The seek above left the stream at 108, and the next access would take that as its base, so
    // it is moved back first.
    s.Seek(100, StreamWhence::Begin);
    EXPECT_TRUE(codec.AccessorReadHeader());
    EXPECT_EQ(codec.head[0], 100); // the open stream's position counts as offset 0
    // The four header bytes moved the stream to 104, and ending the access puts it back at 100.
    EXPECT_EQ(s.GetPosition(), 100u);

    FileAccessor none(nullptr);
    EXPECT_FALSE(none.BeginAccess(0));
    EXPECT_FALSE(none.AccessorReadHeader());
}

} // namespace
} // namespace mizar::graphics
