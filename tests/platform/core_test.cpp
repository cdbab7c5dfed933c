/*
 * Checks the low-level helpers that the rest of the platform code rests on: byte order, arena
 * addresses, clock ticks, the 15-bit random generator and atomic files. Arena reservations and the
 * seeded generator are reached through free functions, so their state outlives a call, and the
 * arena tests give their windows back. The file tests each work in a temporary folder of their own
 * and judge a write by reading the file again, in one case after a forked child was killed in the
 * middle of writing.
 */
#include "platform/core/arena_address.h"
#include "platform/core/atomic_file.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "platform/core/random.h"
#include "testsupport/testsupport.h"

#include <csignal>
#include <filesystem>
#include <thread>
#include <vector>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mizar::platform;

TEST(ByteOrder, ReadsAndWritesBothOrders) {
    uint8_t b[8] = {};
    // Little-endian storage leaves the bytes 44 33 22 11, so the same four bytes read as
    // big-endian give 0x44332211.
    put_le32(b, 0x11223344);
    EXPECT_EQ(b[0], 0x44);
    EXPECT_EQ(b[3], 0x11);
    EXPECT_EQ(le32(b), 0x11223344u);
    EXPECT_EQ(be32(b), 0x44332211u);
    put_be16(b + 4, 0xABCD);
    EXPECT_EQ(b[4], 0xAB);
    EXPECT_EQ(le16(b + 4), 0xCDABu);
    // The signed reader keeps the bit pattern: 0xABCD comes back as -21555, not 43981.
    EXPECT_EQ(be16s(b + 4), int16_t(0xABCD));
    put_be64(b, 0x0102030405060708ull);
    EXPECT_EQ(le64(b), 0x0807060504030201ull);
    swap32_at(b);
    EXPECT_EQ(le32(b), 0x01020304u); // the big-endian word now reads little-endian
    // The first character goes into the highest byte: 'W' is 0x57 and leads the result.
    EXPECT_EQ(fourcc("WAVE"), 0x57415645u);
    EXPECT_EQ(swap16(0x1234), 0x3412);
}

TEST(ByteOrder, BoundsCheckDoesNotOverflow) {
    EXPECT_TRUE(in_bounds(10, 6, 4));
    EXPECT_FALSE(in_bounds(10, 7, 4));
    EXPECT_FALSE(in_bounds(10, 11, 0));
    // 2 + SIZE_MAX wraps round to 1, so a check that simply added offset and length would accept
    // this range.
    EXPECT_FALSE(in_bounds(10, 2, SIZE_MAX));
    // An empty range may start exactly at the end, but not one past it, as the offset 11 above
    // shows.
    EXPECT_TRUE(in_bounds(10, 10, 0));
}

TEST(ArenaAddress, WindowsDoNotOverlapAndAreReused) {
    auto a = ArenaReserve(3 * kArenaGranule + 5);
    auto b = ArenaReserve(1);
    ASSERT_TRUE(a && b);
    EXPECT_GE(*a, kArenaSpaceStart);
    // Sizes are rounded up to whole granules: three granules and five bytes take four.
    EXPECT_EQ(ArenaWindowSize(*a), 4 * kArenaGranule);
    EXPECT_TRUE(*b >= *a + ArenaWindowSize(*a) || *b + ArenaWindowSize(*b) <= *a);
    ArenaRelease(*a);
    auto c = ArenaReserve(2 * kArenaGranule);
    ASSERT_TRUE(c);
    EXPECT_EQ(*c, *a); // first fit takes the freed gap
    ArenaRelease(*b);
    ArenaRelease(*c);
    // The window at this base was reserved twice, as a and then as c; once released it has no
    // size.
    EXPECT_EQ(ArenaWindowSize(*c), 0u);
}

TEST(ArenaAddress, SpaceRunsOutInsteadOfOverlapping) {
    // Sixteen windows of 0x10000000 bytes would fill 4 GiB exactly. The arena starts above address
    // zero, so fewer must fit, and the loop ends when a reservation comes back empty.
    std::vector<ArenaAddr> taken;
    while (auto base = ArenaReserve(0x10000000u)) taken.push_back(*base);
    EXPECT_FALSE(taken.empty());
    EXPECT_LT(taken.size(), 16u);
    for (ArenaAddr t : taken) ArenaRelease(t);
}

TEST(ArenaAddress, ViewConvertsBothWays) {
    std::vector<uint8_t> block(256);
    ArenaView v{block.data(), 0x05000000u, 256};
    EXPECT_EQ(v.addr(block.data() + 10), 0x0500000Au);
    EXPECT_EQ(v.ptr(0x0500000Au), block.data() + 10);
    // The address just past the block, 0x05000000 + 256, still counts as contained, so an end
    // pointer can be converted; one byte further does not.
    EXPECT_TRUE(v.contains(0x05000100u));
    EXPECT_FALSE(v.contains(0x05000101u));
    EXPECT_FALSE(v.contains(0x04FFFFFFu));
    // Moving the block keeps every address: only the native pointer changes.
    std::vector<uint8_t> moved(256);
    v.native = moved.data();
    EXPECT_EQ(v.ptr(0x0500000Au), moved.data() + 10);
}

TEST(Clock, TickArithmeticSurvivesTheWrap) {
    // Unsigned subtraction carries across the wrap: 0x10 - 0xFFFFFFF0 is 0x20 modulo 2^32. An
    // interval counts as elapsed once the difference reaches it, so 0x20 passes and 0x21 does not.
    EXPECT_EQ(TicksSince(0xFFFFFFF0u, 0x10u), 0x20u);
    EXPECT_TRUE(TicksElapsed(0xFFFFFFF0u, 0x10u, 0x20u));
    EXPECT_FALSE(TicksElapsed(0xFFFFFFF0u, 0x10u, 0x21u));
    uint64_t a = MicrosecondsNow();
    SleepMilliseconds(2);
    uint64_t b = MicrosecondsNow();
    // Only the lower bound is checked, because the scheduler may make a sleep longer.
    EXPECT_GE(b - a, 2000u);
    EXPECT_EQ(kPerformanceFrequency, 1000000);
}

TEST(Random15, MatchesTheClassicSequence) {
    // The first values of the classic generator seeded with 1.
    Random15 r(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
    for (int e : expected) EXPECT_EQ(r.next(), e);
    // The free functions must give the same sequence as an object with the same seed.
    SeedRand15(1);
    EXPECT_EQ(Rand15(), 41);
    Random15 big(12345);
    for (int i = 0; i < 1000; ++i) {
        int v = big.next();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, kRand15Max);
    }
}

// A seeded sequence is not disturbed by what another thread draws, and a new thread starts from
// the unseeded state.
TEST(Random15, EachThreadDrawsFromItsOwnGenerator) {
    SeedRand15(77);
    Random15 expected(77);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Rand15(), expected.next());
    // The generator yields no negative number, so -1 would show that the thread did not draw.
    int first_in_thread = -1;
    std::thread other([&] {
        first_in_thread = Rand15();
        for (int i = 0; i < 1000; ++i)
            Rand15();
    });
    // The join comes before first_in_thread is read, since it is a plain int written by the other
    // thread.
    other.join();
    // 41 is the first value for seed 1, so an unseeded thread behaves as if seeded with 1.
    EXPECT_EQ(first_in_thread, 41);
    EXPECT_EQ(Rand15(), expected.next());
}

TEST(AtomicFile, CommitReplacesTheFileWhole) {
    mizar::test::TempDir dir;
    std::string path = dir.file("song.bin");
    ASSERT_TRUE(WriteFileAtomically(path, "old contents", 12));
    // The second text is shorter on purpose: overwriting in place without truncation would leave
    // "new contents".
    ASSERT_TRUE(WriteFileAtomically(path, "new", 3));
    std::string text;
    ASSERT_TRUE(ReadWholeFile(path, text));
    EXPECT_EQ(text, "new");
}

// Reading is for regular files: a FIFO without a writer and a folder are refused at once, and a
// file above the caller's limit is not read at all.
TEST(AtomicFile, ReadingRefusesFifosFoldersAndFilesAboveTheLimit) {
    mizar::test::TempDir dir;
    std::string fifo = dir.file("pipe");
    // A plain blocking open of a FIFO for reading waits until a writer appears, so a reader that
    // did not guard against this would hang the test here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string text = "kept";
    uint8_t head[4];
    for (const std::string& path : {fifo, dir.path()}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(ReadWholeFile(path, text));
        EXPECT_EQ(ReadFileHead(path, head, sizeof head), -1);
    }
    std::string file = dir.file("big.bin");
    ASSERT_TRUE(WriteFileAtomically(file, "0123456789", 10));
    // Cleared so that the EFBIG below can only come from this read.
    errno = 0;
    EXPECT_FALSE(ReadWholeFile(file, text, 9));
    EXPECT_EQ(errno, EFBIG);
    // The limit is inclusive: ten bytes pass a limit of 10 and fail one of 9.
    ASSERT_TRUE(ReadWholeFile(file, text, 10));
    EXPECT_EQ(text, "0123456789");
    EXPECT_EQ(ReadFileHead(file, head, sizeof head), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(head), 4), "0123");
}

TEST(AtomicFile, AbandonedWriteLeavesTheOldFileAndNoTemporary) {
    mizar::test::TempDir dir;
    std::string path = dir.file("prefs.bin");
    ASSERT_TRUE(WriteFileAtomically(path, "keep me", 7));
    {
        AtomicFile f(path);
        ASSERT_TRUE(f.open());
        ASSERT_TRUE(f.write("half", 4));
    } // destroyed without commit
    std::string text;
    ASSERT_TRUE(ReadWholeFile(path, text));
    EXPECT_EQ(text, "keep me");
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    // Only prefs.bin may remain; a leftover temporary in the same folder would make this 2.
    EXPECT_EQ(entries, 1);
}

TEST(AtomicFile, ProcessKilledHalfwayLeavesTheOldFile) {
    mizar::test::TempDir dir;
    std::string path = dir.file("arena.mzg");
    ASSERT_TRUE(WriteFileAtomically(path, "first version", 13));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        AtomicFile f(path);
        if (f.open()) {
            std::string half(100000, 'x');
            f.write(half);
        }
        raise(SIGKILL); // dies with the write half done, no clean-up runs
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Shows that the child died from the signal and did not get as far as _exit.
    ASSERT_TRUE(WIFSIGNALED(status));
    std::string text;
    ASSERT_TRUE(ReadWholeFile(path, text));
    EXPECT_EQ(text, "first version");
    // The orphaned temporary file does not take the target's name, and a later write still works.
    ASSERT_TRUE(WriteFileAtomically(path, "second", 6));
    ASSERT_TRUE(ReadWholeFile(path, text));
    EXPECT_EQ(text, "second");
}

TEST(AtomicFile, FailsCleanlyWhereTheFolderIsMissing) {
    mizar::test::TempDir dir;
    // Missing parent folders are not created on the way; the write just answers false.
    EXPECT_FALSE(WriteFileAtomically(dir.file("no/such/folder/file"), "x", 1));
}
