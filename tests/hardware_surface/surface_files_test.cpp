// The surface file layer and the import of MIDI files into devices: chunk files in the four byte
// orders, damaged and refused files, writes that fail, and SysEx dumps from files written by mido,
// csvmidi and by hand.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "hardware/surface/files.h"
#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "surface_fixture.h"
#include "testsupport/checkout_paths.h"

namespace hs = mizar::hardware::surface;
using mizar::app::Handle;
using surfacetest::AlertsWith;

namespace {

// A file that cannot be opened reads as an empty string, so a comparison with expected bytes fails
// without a crash.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
// The temporary stream closes at the end of the statement, so the whole file is on disk when this
// returns. Earlier contents of the same name are replaced.
void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
// Appends v byte by byte through shifts, so the result does not depend on the host's own order.
// 0x01020304 becomes 01 02 03 04 with big set and 04 03 02 01 without.
void Put32(std::string& s, uint32_t v, bool big) {
    for (int i = 0; i < 4; ++i)
        s += char(big ? v >> (24 - 8 * i) : v >> (8 * i));
}

// The code is kept as a number; its byte order is chosen when the chunk is laid out.
struct Chunk {
    uint32_t code;
    std::string data;
};
// A chunk file as another writer would lay it out: the header code's bytes as given, then the
// form type, the chunk codes and the sizes each in their own byte order.
std::string MakeChunkFile(const char* head, bool type_big, bool codes_big, bool sizes_big, uint32_t type,
                          const std::vector<Chunk>& chunks, uint32_t form_extra = 0) {
    std::string body;
    for (const Chunk& c : chunks) {
        // The size counts the data alone, without the eight bytes of code and size. No pad byte
        // follows an odd length: after the five bytes of "abcde" the next chunk's code starts at
        // once.
        Put32(body, c.code, codes_big);
        Put32(body, uint32_t(c.data.size()), sizes_big);
        body += c.data;
    }
    std::string f(head, 4);
    // The form's size covers the type and the chunks but not the eight bytes before the type.
    // Chunks of 5 and 3 bytes give a body of 13 + 11 = 24, a size of 28 and a file of 36 bytes.
    Put32(f, uint32_t(4 + body.size()) + form_extra, sizes_big);
    Put32(f, type, type_big);
    return f + body;
}

// One call of the chunk callback as it arrived: the code and size the reader passed, the read mode
// during the call, and at most the first two data bytes.
struct Seen {
    uint32_t code, size;
    int32_t mode;
    std::string first;
};
// A global because the callback is a plain function that ignores its argument. The fixture empties
// it before a test, and a test that reads several files clears it in between.
std::vector<Seen> g_seen;
std::vector<int16_t> g_swap_list;
// Reads two bytes of each chunk only: the reader must still find the next chunk.
int32_t RecordChunk(hs::SurfaceFile* f, uint32_t code, uint32_t size, intptr_t) {
    char two[2] = {};
    hs::ReadSurfaceFile(f, size < 2 ? int32_t(size) : 2, two);
    // The mode has to be noted here, during the call: the reader puts it back once the file is
    // done.
    g_seen.push_back({code, size, hs::SurfaceChunkReadMode(), std::string(two, size < 2 ? size : 2)});
    return hs::kChunkGoOn;
}

// Gives a test its own temporary folder and an empty chunk record on top of the surface fixture.
// The folder is made after the base set-up has run.
class SurfaceFilesTest : public surfacetest::SurfaceTest {
protected:
    std::string Root() override { return std::string(SURFACE_TEST_ROOT) + "/files"; }
    void SetUp() override {
        SurfaceTest::SetUp();
        g_seen.clear();
        dir_ = std::make_unique<mizar::test::TempDir>();
    }
    // Fills in the folder and name; nothing is opened yet, so the file need not exist.
    hs::SurfaceFile FileNamed(const std::string& name) {
        hs::SurfaceFile f;
        f.spec.folder = dir_->path();
        f.spec.name = name;
        return f;
    }
    std::unique_ptr<mizar::test::TempDir> dir_;
};

const uint32_t kSscf = hs::FourCC("SSCF");

// Shows the three ways to pass data. A negative size means a plain pointer with that many bytes,
// code 0 continues the chunk before it, and a positive number with a handle is the offset to start
// from: "wxyz" from 1 gives "xyz". The handle travels through the integer argument.
int32_t WriteThreeChunks(hs::SurfaceFile* f, intptr_t argument) {
    auto h = reinterpret_cast<Handle>(argument);
    hs::WriteSurfaceChunk(f, "abc", hs::FourCC("AAAA"), -3);
    hs::WriteSurfaceChunk(f, "de", 0, -2); // appended to AAAA
    hs::WriteSurfaceChunk(f, h, hs::FourCC("BBBB"), 1);
    return hs::SurfaceFileError(f) ? 0 : 1;
}

TEST_F(SurfaceFilesTest, ChunkFileWrittenLittleEndianWithAppendedPiecesAndReadBack) {
    Handle h = mizar::app::HandleAlloc(4);
    std::memcpy(h->data, "wxyz", 4);
    hs::SurfaceFile f = FileNamed("a.PRF");
    ASSERT_EQ(hs::WriteSurfaceChunkFile(&f, kSscf, &WriteThreeChunks, "Test", reinterpret_cast<intptr_t>(h)),
              1);
    // The callback reads the handle during the write, so it can be released no earlier than here.
    mizar::app::HandleFree(h);
    // "abc" and "de" must come out as one chunk with size 5, which means the size is settled after
    // the appended piece.
    std::string expect = MakeChunkFile("MROF", false, false, false, kSscf,
                                       {{hs::FourCC("AAAA"), "abcde"}, {hs::FourCC("BBBB"), "xyz"}});
    EXPECT_EQ(ReadAll(f.spec.path()), expect);
    // Offset 8 is the form type, behind the header code and the size. Stored low byte first,
    // "SSCF" reads backwards in the file.
    EXPECT_EQ(ReadAll(f.spec.path()).substr(8, 4), "FCSS");
    EXPECT_FALSE(access((dir_->path() + ".a.PRF.new").c_str(), F_OK) == 0); // no temporary left

    hs::SurfaceFile r = FileNamed("a.PRF");
    EXPECT_EQ(hs::ReadSurfaceChunkFile(&r, kSscf, &RecordChunk, "Test", 0), 1);
    // The callback took two of AAAA's five bytes. Finding BBBB proves that the reader skips the
    // other three itself.
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].code, hs::FourCC("AAAA"));
    EXPECT_EQ(g_seen[0].size, 5u);
    EXPECT_EQ(g_seen[0].mode, 0);
    EXPECT_EQ(g_seen[1].first, "xy");
    EXPECT_EQ(hs::SurfaceChunkReadMode(), 0); // restored after the read
}

// The mode is made of two bits: 1 for swapped codes and 2 for swapped sizes, so a file with both
// gives 3. The four headers cover the four combinations, and the callback must see the same codes
// and sizes for each.
TEST_F(SurfaceFilesTest, ByteOrderFoundFromTheHeader) {
    struct Case {
        const char* head;
        bool type_big, codes_big, sizes_big;
        int mode;
    } cases[] = {
        {"MROF", false, false, false, 0}, // this layer's own order
        {"FFIR", false, false, true, 2},  // sizes swapped
        {"FORM", true, true, true, 3},    // a big-endian writer
        {"RIFF", true, true, false, 1},   // codes swapped, sizes not
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        g_seen.clear();
        WriteAll(dir_->file("m.PRF"),
                 MakeChunkFile(c.head, c.type_big, c.codes_big, c.sizes_big, kSscf,
                               {{hs::FourCC("GS  "), "0123456789"}, {hs::FourCC("PORT"), "pq"}}));
        hs::SurfaceFile r = FileNamed("m.PRF");
        EXPECT_EQ(hs::ReadSurfaceChunkFile(&r, kSscf, &RecordChunk, nullptr, 0), 1);
        ASSERT_EQ(g_seen.size(), 2u);
        EXPECT_EQ(g_seen[0].code, hs::FourCC("GS  "));
        // A size taken in the wrong order would be 0x0A000000 instead of 10, and the second chunk
        // would never be found.
        EXPECT_EQ(g_seen[0].size, 10u);
        EXPECT_EQ(g_seen[0].mode, c.mode);
        EXPECT_EQ(g_seen[1].code, hs::FourCC("PORT"));
        EXPECT_EQ(g_seen[1].first, "pq");
    }
    EXPECT_EQ(AlertsWith("Error"), 0);
}

TEST_F(SurfaceFilesTest, DamagedAndForeignFilesAreRefusedWithTheirAlerts) {
    // A chunk whose size runs past the FORM's end: the chunks before it are handled.
    std::string f1 = MakeChunkFile("MROF", false, false, false, kSscf, {{hs::FourCC("AAAA"), "ok"}});
    // The second chunk is put on by hand because MakeChunkFile writes true sizes: this one claims
    // 1000 bytes and has five.
    Put32(f1, hs::FourCC("BBBB"), false);
    Put32(f1, 1000, false);
    f1 += "short";
    std::string patched = f1.substr(0, 4);
    // The form's size is set to match the longer file, 35 - 8 = 27, so the header is right and the
    // chunk's own size is the one thing that does not fit.
    Put32(patched, uint32_t(f1.size() - 8), false);
    WriteAll(dir_->file("d.PRF"), patched + f1.substr(8));
    hs::SurfaceFile r = FileNamed("d.PRF");
    EXPECT_EQ(hs::ReadSurfaceChunkFile(&r, kSscf, &RecordChunk, nullptr, 0), -1);
    EXPECT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(AlertsWith("Error reading file"), 1);

    // A FORM longer than the file: the chunk that passes the file's end stops the read.
    g_seen.clear();
    std::string f2 = MakeChunkFile("MROF", false, false, false, kSscf, {{hs::FourCC("AAAA"), "0123456789"}});
    // The file is 30 bytes and its form says 22 + 8 = 30, but 27 are written. The single chunk
    // claims ten bytes and has seven, so it must not reach the callback at all.
    WriteAll(dir_->file("t.PRF"), f2.substr(0, f2.size() - 3));
    hs::SurfaceFile t = FileNamed("t.PRF");
    EXPECT_EQ(hs::ReadSurfaceChunkFile(&t, kSscf, &RecordChunk, nullptr, 0), -1);
    EXPECT_TRUE(g_seen.empty());
    // The alert log grows through the test: one from the file before and one from this.
    EXPECT_EQ(AlertsWith("Error reading file"), 2);

    // Another type, or no chunk file at all.
    for (const std::string& bytes : {MakeChunkFile("MROF", false, false, false, hs::FourCC("XXXX"), {}),
                                     std::string("MThd\0\0\0\6", 8), std::string("MRO")}) {
        WriteAll(dir_->file("x.PRF"), bytes);
        hs::SurfaceFile x = FileNamed("x.PRF");
        // A file of another kind gives -128, apart from the -1 of a damaged one. The three inputs
        // are a right header with another type, another format's header, and three bytes that are
        // too short for any header.
        EXPECT_EQ(hs::ReadSurfaceChunkFile(&x, kSscf, &RecordChunk, "Preferences", 0), -128);
    }
    EXPECT_EQ(AlertsWith("is not a PatchHaven 3.0.1b1 Preferences File!"), 3);

    // A missing file asks whether to retry; Retry tries once more.
    mizar::app::AlertTestAnswers({2, 1});
    // The first alert is answered with 2, Retry, and the second with 1, which gives up. Two
    // attempts therefore leave two alerts.
    hs::SurfaceFile m = FileNamed("missing.PRF");
    EXPECT_NE(hs::OpenSurfaceFileRead(&m), 0);
    EXPECT_EQ(AlertsWith("Error reading/writing file"), 2);
    EXPECT_EQ(AlertsWith("No such file or directory."), 2);
}

TEST_F(SurfaceFilesTest, ReadsSeeksAndSwapsOnTheOpenFile) {
    // Up to offset 255 a byte's value equals its offset, so the byte that was read tells where the
    // file stood.
    std::string bytes(300, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i);
    WriteAll(dir_->file("s.bin"), bytes);
    hs::SurfaceFile f = FileNamed("s.bin");
    ASSERT_EQ(hs::OpenSurfaceFileRead(&f), 0);
    EXPECT_EQ(hs::SurfaceFileSize(&f), 300);
    EXPECT_EQ(hs::SeekSurfaceFile(&f, 100, SEEK_SET), 0); // read and dropped
    EXPECT_EQ(hs::SeekSurfaceFile(&f, 20, SEEK_SET), 0);  // sought back
    uint8_t b[4];
    EXPECT_EQ(hs::ReadSurfaceFile(&f, 4, b), 0);
    EXPECT_EQ(b[0], 20);
    // Position 20 plus the four bytes just read.
    EXPECT_EQ(hs::SurfaceFilePosition(&f), 24);
    // Past the end: one alert, then nothing more is read.
    EXPECT_EQ(hs::SeekSurfaceFile(&f, 298, SEEK_SET), 0);
    // 298 + 4 passes the 300 bytes of the file. The error then stays with the file: the next read,
    // though a byte long, and the close return the same code without a second alert.
    EXPECT_EQ(hs::ReadSurfaceFile(&f, 4, b), hs::kSurfaceFileReported);
    EXPECT_EQ(hs::ReadSurfaceFile(&f, 1, b), hs::kSurfaceFileReported);
    EXPECT_EQ(AlertsWith("Error reading file"), 1);
    EXPECT_EQ(hs::CloseSurfaceFile(&f), hs::kSurfaceFileReported);

    // Swap lists act only while a file with swapped numbers is read, and inside the record.
    uint8_t rec[8] = {1, 2, 3, 4, 5, 6, 7, 8}, cut[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // As the results below show, 0 swaps the two bytes at offset 0, -5 swaps the four bytes at
    // offset 4 (the offset plus one, negated), and the closing 1 swaps nothing.
    const int16_t list[] = {0, -5, 1};
    // The mode is still 0 here, so the record must stay as it is.
    hs::SwapSurfaceRecord(rec, list, 8);
    EXPECT_EQ(rec[0], 1);
    hs::SurfaceChunkReadMode() = 3;
    hs::SwapSurfaceRecord(rec, list, 8);
    hs::SwapSurfaceRecord(cut, list, 6); // the u32 at 4 does not lie inside 6 bytes
    // The mode is shared by the whole process; left at 3, it would make later record swaps act.
    hs::SurfaceChunkReadMode() = 0;
    const uint8_t swapped[8] = {2, 1, 3, 4, 8, 7, 6, 5}, half[8] = {2, 1, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(std::memcmp(rec, swapped, 8), 0);
    EXPECT_EQ(std::memcmp(cut, half, 8), 0);
}

// Ignores the result of the chunk write and reports success, so a failure the caller returns comes
// from the file layer's own error state.
int32_t WriteBig(hs::SurfaceFile* f, intptr_t) {
    std::string big(200000, 'z');
    hs::WriteSurfaceChunk(f, big.data(), hs::FourCC("BIG "), -int32_t(big.size()));
    return 1;
}

// Both halves make a write fail, first while the data goes out and then when the file is created,
// and check that the old bytes are still there.
TEST_F(SurfaceFilesTest, AFailedWriteKeepsThePreviousFile) {
    const std::string old = MakeChunkFile("MROF", false, false, false, kSscf, {{hs::FourCC("OLD "), "kept"}});
    WriteAll(dir_->file("p.PRF"), old);
    {
        // A disk that takes no more than 64 KiB.
        struct rlimit saved;
        getrlimit(RLIMIT_FSIZE, &saved);
        struct rlimit small = saved;
        // The soft limit alone is lowered, so the process may raise it again afterwards. The
        // 200000 bytes of WriteBig are well past it.
        small.rlim_cur = 65536;
        // A write past the limit raises SIGXFSZ, which ends the process by default. Ignored, the
        // write returns an error that the file layer can handle.
        auto previous = signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &small);
        hs::SurfaceFile f = FileNamed("p.PRF");
        const int32_t r = hs::WriteSurfaceChunkFile(&f, kSscf, &WriteBig, nullptr, 0);
        // The limit holds for all files of the process, so it is lifted before the checks, which
        // may write output of their own.
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, previous);
        EXPECT_EQ(r, 0);
        EXPECT_EQ(AlertsWith("(Disk full?)"), 1);
        EXPECT_EQ(ReadAll(dir_->file("p.PRF")), old);
        EXPECT_NE(access(dir_->file(".p.PRF.new").c_str(), F_OK), 0);
    }
    // A folder nobody may write into, not even the superuser.
    if (mizar::test::RunChild({"chattr", "+i", dir_->path()}).status != 0) GTEST_SKIP() << "no chattr here";
    // Answer 1 gives up at once; Retry would meet the same folder again.
    mizar::app::AlertTestAnswers({1});
    hs::SurfaceFile f = FileNamed("p.PRF");
    const int32_t r = hs::WriteSurfaceChunkFile(&f, kSscf, &WriteBig, nullptr, 0);
    // The flag comes off before the checks, since nothing in the folder can be removed while it is
    // set.
    mizar::test::RunChild({"chattr", "-i", dir_->path()});
    EXPECT_EQ(r, 0);
    EXPECT_EQ(AlertsWith("Error reading/writing file"), 1);
    EXPECT_EQ(ReadAll(dir_->file("p.PRF")), old);
}

TEST_F(SurfaceFilesTest, ModulesNameOnlyPlainFilesOfTheSurfaceFolders) {
    using Open = intptr_t (*)(hs::SurfaceFile*);
    // The host table holds untyped entries; slots 62 and 63 are called here through the signature
    // the modules use, with the file as the one argument.
    auto open_read = reinterpret_cast<Open>(hs::SurfaceHostTable[hs::HostSlot(62)]);
    auto open_write = reinterpret_cast<Open>(hs::SurfaceHostTable[hs::HostSlot(63)]);
    for (const char* name : {"../escape.PRF", "sub/x.PRF", "..", ""}) {
        hs::SurfaceFile f;
        f.spec.folder = dir_->path();
        f.spec.name = name;
        // A name with a folder part, a bare ".." or an empty name is refused before any stream is
        // opened. The check of the alert log at the end shows that the refusal is silent.
        EXPECT_EQ(open_write(&f), hs::kSurfaceFileReported) << name;
        EXPECT_EQ(f.stream, nullptr);
    }
    hs::SurfaceFile w;
    // The folder the caller sets is not used: the open replaces it with the surface language
    // folder.
    w.spec.folder = "/somewhere/else/";
    w.spec.name = "Module Data.PRF";
    ASSERT_EQ(open_write(&w), 0);
    EXPECT_EQ(w.spec.folder, hs::SurfaceLanguageFolder());
    EXPECT_EQ(hs::WriteSurfaceFile(&w, 3, "abc"), 0);
    EXPECT_EQ(hs::CloseSurfaceFile(&w), 0);
    hs::SurfaceFile r;
    r.spec.name = "Module Data.PRF";
    ASSERT_EQ(open_read(&r), 0);
    EXPECT_EQ(hs::SurfaceFileSize(&r), 3);
    hs::CloseSurfaceFile(&r);
    // This file lies in the language folder and not in the test's temporary one, so it is removed
    // by hand.
    std::remove(r.spec.path().c_str());
    EXPECT_TRUE(mizar::app::AlertTestLog().empty());
}

TEST_F(SurfaceFilesTest, TheBlocksExtraWaitLengthensInputReads) {
    // No input comes: a read gives up after the wait time (20 ms) plus the block's extra 60 ms
    // (the millisecond clock may round the 80 down by one).
    mizar::platform::put_le16(hs::SurfaceGlobalPrefs() + hs::gprefs::kWaitExtra, 60);
    const auto start = std::chrono::steady_clock::now();
    // 0xFFFF lies outside the range of a byte, so it cannot be mistaken for received data.
    EXPECT_EQ(hs::SurfaceMidiReadByte(), 0xFFFF);
    // 70 lies between the plain wait of 20 ms and the full 80 ms: a read that ignored the extra
    // would return too early and fail here. There is no upper bound, so a slow machine does not
    // matter.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(70));
    mizar::platform::put_le16(hs::SurfaceGlobalPrefs() + hs::gprefs::kWaitExtra, 0);
}

// ---- Import.
std::string SystemPython() {
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// mido takes SysEx data without F0 and F7 and adds them itself. The times are deltas, and some
// need two bytes in the file: 200 is 81 48 and 500 is 83 74. The text of 300 characters does the
// same for a meta event's length, 82 2C.
const char* const kMidoScript = R"(
import sys, mido
mf = mido.MidiFile(type=1, ticks_per_beat=480)
t = mido.MidiTrack(); mf.tracks.append(t)
t.append(mido.MetaMessage('track_name', name='dumps'))
t.append(mido.MetaMessage('set_tempo', tempo=500000))
t.append(mido.Message('note_on', note=60, velocity=100, time=0))
t.append(mido.Message('note_on', note=62, velocity=90, time=10))
t.append(mido.Message('sysex', data=[0, 0x20, 0x33, 1, 2, 3, 4], time=5))
t.append(mido.Message('note_on', note=62, velocity=0, time=200))
t.append(mido.Message('control_change', control=7, value=100, time=1))
t.append(mido.Message('control_change', control=10, value=64, time=1))
t.append(mido.Message('program_change', program=5, time=1))
t.append(mido.Message('sysex', data=[0, 0x20, 0x33, 5, 6, 7], time=500))
u = mido.MidiTrack(); mf.tracks.append(u)
u.append(mido.MetaMessage('text', text='x' * 300))
u.append(mido.Message('sysex', data=[0, 0x20, 0x33, 0x7F], time=0))
mf.save(sys.argv[1])
)";

// The same three dumps as F7 events, where F0 (240) is part of the counted data. Times here are
// absolute: the script's deltas 0, 10, 5, 200, 1, 1, 1 and 500 add up to 718.
const char* const kCsvEscapeForm = "0, 0, Header, 1, 2, 480\n"
                                   "1, 0, Start_track\n"
                                   "1, 0, Title_t, \"dumps\"\n"
                                   "1, 0, Tempo, 500000\n"
                                   "1, 0, Note_on_c, 0, 60, 100\n"
                                   "1, 10, Note_on_c, 0, 62, 90\n"
                                   "1, 15, System_exclusive_packet, 9, 240, 0, 32, 51, 1, 2, 3, 4, 247\n"
                                   "1, 215, Note_on_c, 0, 62, 0\n"
                                   "1, 216, Control_c, 0, 7, 100\n"
                                   "1, 217, Control_c, 0, 10, 64\n"
                                   "1, 218, Program_c, 0, 5\n"
                                   "1, 718, System_exclusive_packet, 8, 240, 0, 32, 51, 5, 6, 7, 247\n"
                                   "1, 718, End_track\n"
                                   "2, 0, Start_track\n"
                                   "2, 0, System_exclusive_packet, 6, 240, 0, 32, 51, 127, 247\n"
                                   "2, 0, End_track\n"
                                   "0, 0, End_of_file\n";

// The length is given because the dumps contain zero bytes, which would end a C string: 9 + 8 + 6
// = 23.
const std::string kDumps("\xF0\x00\x20\x33\x01\x02\x03\x04\xF7"
                         "\xF0\x00\x20\x33\x05\x06\x07\xF7"
                         "\xF0\x00\x20\x33\x7F\xF7",
                         23);

// Adds access to the test module's state: its log collects the bytes a device accepted, and its
// take field decides whether it accepts dumps.
class SurfaceImportTest : public SurfaceFilesTest {
protected:
    // Without a state for the type the result is empty, the same as for a device that took
    // nothing.
    std::string Logged(int type) {
        surfacetest::TmState* s = State(type);
        return s ? std::string(reinterpret_cast<char*>(s->log), size_t(s->log_len)) : std::string();
    }
    void ClearLog(int type) {
        if (surfacetest::TmState* s = State(type)) s->log_len = 0;
    }
    mizar::app::FileSpec Spec(const std::string& name) {
        mizar::app::FileSpec s;
        s.folder = dir_->path();
        s.name = name;
        return s;
    }
};

TEST_F(SurfaceImportTest, SysExOfMidoAndCsvmidiFilesReachTheDevicesAlike) {
    ASSERT_EQ(mizar::test::RunChild({SystemPython(), "-c", kMidoScript, dir_->file("f0.mid")}).status, 0);
    WriteAll(dir_->file("f7.csv"), kCsvEscapeForm);
    ASSERT_EQ(mizar::test::RunChild({"csvmidi", dir_->file("f7.csv"), dir_->file("f7.mid")}).status, 0);
    // mido writes the second note with running status.
    EXPECT_NE(ReadAll(dir_->file("f0.mid")).find(std::string("\x0A\x3E\x5A", 3)), std::string::npos);

    ASSERT_TRUE(AddDevice(0x23, 0));
    State(0x23)->take = 1;
    for (const char* name : {"f0.mid", "f7.mid"}) {
        SCOPED_TRACE(name);
        // Without this the second file's dumps would be compared together with the first's.
        ClearLog(0x23);
        EXPECT_EQ(hs::ImportMidiFileToDevices(Spec(name), ".mid"), 1);
        EXPECT_EQ(Logged(0x23), kDumps);
        // Three for both files: the count starts again with each import.
        EXPECT_EQ(hs::SurfaceImportStatistics().taken, 3u);
    }
    EXPECT_EQ(hs::SurfaceImportFlag(), 0);
    EXPECT_TRUE(mizar::app::AlertTestLog().empty());
}

TEST_F(SurfaceImportTest, RawSysExSkipsRealTimeBytes) {
    std::string syx = kDumps;
    // Puts F8 inside the first dump, which then takes bytes 0 to 9. Offset 12 is therefore inside
    // the second dump, behind its F0 00.
    syx.insert(3, "\xF8");
    syx.insert(12, "\xFE\xFA");
    WriteAll(dir_->file("d.syx"), syx);
    ASSERT_TRUE(AddDevice(0x23, 0));
    State(0x23)->take = 1;
    // The extension is accepted in capitals although the file's name has it in small letters.
    EXPECT_EQ(hs::ImportMidiFileToDevices(Spec("d.syx"), ".SYX"), 1);
    EXPECT_EQ(Logged(0x23), kDumps);
}

TEST_F(SurfaceImportTest, AFileNoModuleTakesGoesToANewGenericSysExDevice) {
    WriteAll(dir_->file("d.syx"), kDumps);
    ASSERT_TRUE(AddDevice(0x23, 0)); // its module refuses the dumps
    ClearLog(0xFF);
    int installs = 0;
    static int* counter = nullptr;
    // A static can be used in the lambda without a capture. It points to a local of this test, so
    // it is set on each run and the hook must not outlive the test.
    counter = &installs;
    hs::SurfaceImportHookSet().show_install = [] { ++*counter; };

    mizar::app::AlertTestAnswers({2}); // Install
    // Install calls the hook and ends the import with 0; no generic device may appear from it.
    EXPECT_EQ(hs::ImportMidiFileToDevices(Spec("d.syx"), ".syx"), 0);
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(AlertsWith("No suitable SysEx data found.|Either there is no suitable device"), 1);
    EXPECT_EQ(hs::FindSurfaceDeviceByName("Generic SysEx"), nullptr);

    mizar::app::AlertTestAnswers({3}); // Generic SysEx
    // This answer creates the device and gives it the same file, so the import now counts as
    // successful.
    EXPECT_EQ(hs::ImportMidiFileToDevices(Spec("d.syx"), ".syx"), 1);
    Handle generic = hs::FindSurfaceDeviceByName("Generic SysEx");
    ASSERT_NE(generic, nullptr);
    EXPECT_EQ(generic->data[hs::devhdr::kType], 255);
    EXPECT_EQ(Logged(0xFF), kDumps);

    // With the generic device there and taking nothing, the import only says so.
    State(0xFF)->take = 0;
    EXPECT_EQ(hs::ImportMidiFileToDevices(Spec("d.syx"), ".syx"), 0);
    EXPECT_EQ(AlertsWith("The file does not appear to contain SysEx messages."), 1);
    // Still the two from the imports before: with the generic device present, the alert that
    // offers it is not shown again.
    EXPECT_EQ(AlertsWith("Either there is no suitable device"), 2);
    hs::SurfaceImportHookSet() = hs::SurfaceImportHooks{};
}

TEST_F(SurfaceImportTest, TrackLengthsNeverReadPastTheTrack) {
    ASSERT_TRUE(AddDevice(0x23, 0));
    State(0x23)->take = 1;
    // A SysEx whose length runs past the track, a meta event cut short, a delta time of five
    // continuation bytes: the feed stops at the track's end with what was there.
    const uint8_t track[] = {0x00, 0xF0, 0x05, 0x00, 0x20, 0x33, 0x01, 0xF7, 0x81, 0x81, 0x81, 0x81,
                             0x81, 0x00, 0xFF, 0x01, 0x7F, 0x41, 0x00, 0xF0, 0x7F, 0x00, 0x20};
    ClearLog(0x23);
    // The first event is whole: length 5 covers 00 20 33 01 F7. After the long delta time the meta
    // event claims 0x7F = 127 bytes, while six are left in the track.
    hs::FeedSurfaceTrack(track, sizeof track);
    // Compares the one complete message, F0 and its five data bytes, and leaves open what the log
    // holds after it.
    EXPECT_EQ(Logged(0x23).substr(0, 6), std::string("\xF0\x00\x20\x33\x01\xF7", 6));
    EXPECT_EQ(hs::SurfaceImportFlag(), 0);
}

} // namespace
