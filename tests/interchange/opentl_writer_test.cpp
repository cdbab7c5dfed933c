// The OpenTL writer's pieces and its checked writes; unique names of its files.
#include <gtest/gtest.h>

#include <set>

#include "interchange/interchange.h"

namespace mizar::interchange {
namespace {

// Collects what an OpenTlWriter sends out, so that tests can compare whole files and the size of
// each write. A test hands fn() to a writer, appends items, calls Close and then looks at the
// collected text. The unique-name test needs no writer and passes a predicate that says which
// names are taken.
struct Pieces {
    std::string file;
    std::vector<size_t> sizes;
    int fail_at = -1;
    // The returned function points back to this object, which therefore has to outlive the writer
    // using it.
    OpenTlWriter::WriteFn fn() {
        return [this](int64_t position, const char* bytes, size_t count) {
            // Only accepted writes are counted, so once the count reaches fail_at every later call
            // is refused too; -1 never matches.
            if (int(sizes.size()) == fail_at) return false;
            // Writes have to follow each other without gaps: each position equals the bytes
            // accepted so far.
            EXPECT_EQ(position, int64_t(file.size()));
            file.append(bytes, count);
            sizes.push_back(count);
            return true;
        };
    }
};

TEST(OpenTlWriter, LongFilesGoOutInPiecesOfTheBufferAndEndInHash) {
    Pieces out;
    OpenTlWriter w(out.fn());
    std::string expected;
    for (int i = 0; i < 400; ++i) {
        w.Append("EDPT(");
        w.AppendNumber(int64_t(i) * 44100);
        w.Append(")");
        expected += "EDPT(" + std::to_string(int64_t(i) * 44100) + ")";
    }
    const std::string big(5000, 'x'); // a single piece longer than the buffer
    w.Append(big);
    expected += big;
    EXPECT_TRUE(w.Close());
    EXPECT_EQ(out.file, expected + "#");
    // The loop makes 5343 bytes, big adds 5000 and Close one more, 10344 in all, which have to
    // leave in at least four writes.
    ASSERT_GT(out.sizes.size(), 3u);
    for (size_t n : out.sizes)
        EXPECT_LE(n, OpenTlWriter::kBufferSize);
}

TEST(OpenTlWriter, AFailedWriteStopsTheFileAndCloseSaysSo) {
    Pieces out;
    out.fail_at = 1;
    OpenTlWriter w(out.fn());
    w.Append(std::string(3000, 'a'));
    w.Append(std::string(3000, 'b'));
    // The refusal already shows before Close, so the second write was tried while appending.
    EXPECT_FALSE(w.ok());
    EXPECT_FALSE(w.Close());
    EXPECT_EQ(out.sizes.size(), 1u); // nothing after the failure
    Pieces small;
    small.fail_at = 0;
    OpenTlWriter only_close(small.fn());
    only_close.Append("TKLS{}");
    EXPECT_FALSE(only_close.Close()); // the final flush is checked too
}

TEST(OpenTlWriter, UniqueNames) {
    struct Case {
        const char* name;
        std::set<std::string> taken;
        const char* unique;
    };
    // The number goes before the last dot, and a name that already ends in one counts on from it,
    // as #9 becomes #10. The long name's stem is cut to 24 characters, which makes 30 with
    // "#1.wav".
    const Case cases[] = {
        {"MyTrack1", {}, "MyTrack1"},
        {"MyTrack1", {"MyTrack1"}, "MyTrack1#1"},
        {"MyTrack1", {"MyTrack1", "MyTrack1#1", "MyTrack1#2"}, "MyTrack1#3"},
        {"Song.tl", {"Song.tl"}, "Song#1.tl"},
        {"Take#3.wav", {"Take#3.wav"}, "Take#4.wav"},
        {"Take#9.wav", {"Take#9.wav"}, "Take#10.wav"},
        {"A Very Long Audio File Name Indeed.wav",
         {"A Very Long Audio File Name Indeed.wav"},
         "A Very Long Audio File N#1.wav"},
        {"Gtr.2.wav", {"Gtr.2.wav"}, "Gtr.2#1.wav"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeFileNameUnique(c.name, [&](const std::string& n) { return c.taken.count(n) > 0; }),
                  c.unique)
            << c.name;
    // A folder where every name is taken still ends.
    EXPECT_FALSE(MakeFileNameUnique("X", [](const std::string&) { return true; }).empty());
}

TEST(OpenTlWriter, MainAndTrackFilesItemByItem) {
    const OpenTlFileRef track_file{"FAT-32", 0xbeef, "\\Song\\Track Files\\MyTrack1"};
    const OpenTlFileRef audio{"ext4", 0x1234, "\\Audio\\Gtr.wav"};
    Pieces main_file, track;
    OpenTlWriter m(main_file.fn()), t(track.fn());
    OpenTlAppendMainHeader(m, "Song.tl", 88200);
    // The third argument is the number in the track name and TKIN is one less. The second picks
    // the side letter: 0 gives "Audio L 1", while -1 below gives "Audio 2" without a letter.
    OpenTlAppendTrack(m, 0, 1, track_file);
    OpenTlAppendTrack(m, -1, 2, track_file);
    // The header leaves TKLS open for the tracks, so the caller closes it after the last one.
    m.Append("}");
    ASSERT_TRUE(m.Close());
    EXPECT_EQ(main_file.file, "PJNM(\"Song.tl\")SMRT(33)FRRT(2)SASI(2)SNTY(\"WAV\")PUSQ(0)TKSQ(0)TKLS{"
                              "TRAK{TKNM(\"Audio L 1\")TKIN(0)TKDS{FILE{VLTY(\"FAT-32\")VLNM(\"beef\")"
                              "DSNM(\"\\\\Song\\\\Track Files\\\\MyTrack1\")}}}"
                              "TRAK{TKNM(\"Audio 2\")TKIN(1)TKDS{FILE{VLTY(\"FAT-32\")VLNM(\"beef\")"
                              "DSNM(\"\\\\Song\\\\Track Files\\\\MyTrack1\")}}}}#");
    OpenTlAppendTrackFileHeader(t, 1);
    // The three numbers end up in EDPT, EDLN and DSOF, in that order.
    OpenTlAppendEvent(t, "Gtr.wav", 44100, 22050, 441, audio);
    // Closes the EDLS block that the track file header opened.
    t.Append("}");
    ASSERT_TRUE(t.Close());
    EXPECT_EQ(track.file,
              "TKNM(\"Track 1\")STTM(0)EDLS{EVNT{EDNM(\"Gtr.wav\")EDPT(44100)EDLN(22050)"
              "RULN(0)RUOF(0)RUSH(0)RDLN(0)RDOF(0)RDSH(0)INGN(1.000)FNGN(1.000)EVMU(0)DSOF(441)"
              "SNTY(\"WAV\")EVDS{FILE{VLTY(\"ext4\")VLNM(\"1234\")DSNM(\"\\\\Audio\\\\Gtr.wav\")}}}}#");
    // No tracks: an empty TKLS block.
    Pieces empty;
    OpenTlWriter e(empty.fn());
    OpenTlAppendMainHeader(e, "E.tl", 44100);
    e.Append("}");
    ASSERT_TRUE(e.Close());
    EXPECT_EQ(empty.file, "PJNM(\"E.tl\")SMRT(1)FRRT(2)SASI(2)SNTY(\"WAV\")PUSQ(0)TKSQ(0)TKLS{}#");
}

} // namespace
} // namespace mizar::interchange
