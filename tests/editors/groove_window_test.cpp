// "Import DNA Template": the GROOVES folder's files as rows, a double click importing a groove at
// the song position and a file's row converting the whole file, under one undo step each.
#include "arrange_fixture.h"

#include <cstring>
#include <fstream>

#include "editors/groove_window.h"
#include "midifunctions/event_extensions.h"
#include "song/events.h"

using namespace arrangetest;
using namespace mizar;
namespace mf = mizar::midifunctions;

namespace {

// Files are named below by their place in the list, which comes out in name order: 0 is "Bad
// 1055", 1 is "Bad 1057" and 2 is "Funk.grv". The two bad ones lie one byte below and one byte
// above 1056.
class GrooveWindowTest : public ArrangeTest {
protected:
    void SetUp() override {
        ArrangeTest::SetUp();
        // Grooves() hands out state that outlives a test, so it is emptied before the folder is
        // set up.
        mf::Grooves() = {};
        std::vector<uint8_t> f(mf::kGrooveFileBytes, 0);
        for (int i = 0; i < mf::kGroovesPerFile; ++i) {
            uint8_t* r = f.data() + size_t(i) * mf::kGrooveRecordBytes;
            r[0] = 1;
            r[1] = 4;
            // The name goes in from byte 2 and the steps from byte 10, which leaves eight bytes.
            // "Swing16" takes seven, so a zero still follows the longest name.
            const std::string name = "Swing" + std::to_string(i + 1);
            std::memcpy(r + 2, name.data(), name.size());
            // Four steps of 48 make 192, one quarter at the file's 192 ppq. In the song each
            // becomes 48 * 960 / 192 = 240 ticks, the spacing the import test expects.
            for (int k = 0; k < 4; ++k)
                r[10 + k] = 48;
        }
        write("Funk.grv", f, f.size());
        write("Bad 1055", f, 1055);
        write("Bad 1057", f, 1056, true);
        mf::groovesFolderFound() = 1;
        mf::groovesFolderPath() = dir_.path();
    }
    void TearDown() override {
        editors::CloseGrooveWindow();
        mf::groovesFolderFound() = 0;
        ArrangeTest::TearDown();
    }
    // Binary mode keeps the byte count exact. The extra byte of one_more is written separately, so
    // a file can be longer than the n bytes taken from f.
    void write(const std::string& name, const std::vector<uint8_t>& f, size_t n, bool one_more = false) {
        std::ofstream out(dir_.file(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(f.data()), std::streamsize(n));
        if (one_more) out << char(1);
    }
    test::TempDir dir_;
};

TEST_F(GrooveWindowTest, TheListShowsGrooveFilesWithTheirGroovesAndOthersAsUnknown) {
    ASSERT_EQ(editors::OpenGrooveWindow(0), 1);
    const auto rows = editors::GrooveWindowRows(editors::GrooveWindowFiles());
    // Three file rows and the 16 grooves of the one readable file, which follow it as rows 3 to
    // 18.
    ASSERT_EQ(rows.size(), 3u + 16u);
    EXPECT_EQ(rows[0].columns[0], "Bad 1055  (Unknown Format)");
    EXPECT_EQ(rows[1].columns[0], "Bad 1057  (Unknown Format)");
    EXPECT_EQ(rows[2].columns[0], "Funk.grv  (File with 16 Grooves, 192 ppq Resolution)");
    EXPECT_EQ(rows[3].columns, (std::vector<std::string>{"1", "Swing1", "1/4", "|.|.|.|."}));
    EXPECT_EQ(rows[18].columns[1], "Swing16");
    const std::string shot =
        std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/grooves.png";
    EXPECT_TRUE(editors::SaveGrooveWindowPicture(shot));
    // An unknown file says so and changes nothing.
    EXPECT_FALSE(editors::GrooveListActivate(0 * 100 + 1));
    EXPECT_EQ(app::AlertTestLog().back().lines, (std::vector<std::string>{"Unknown File Format!"}));
}

TEST_F(GrooveWindowTest, ADoubleClickImportsAGrooveAtTheSongPositionAndMovesItOn) {
    ASSERT_EQ(editors::OpenGrooveWindow(0), 1);
    app::AlertTestAnswers({1}); // no special folder: the current one takes it
    const int32_t start = int32_t(song::HeaderU32(song, song::hdr::kSongPosition));
    // An id is the file's place * 100 plus the groove's number from 1, so 203 is Swing3. A
    // remainder of 0 means the file's own row.
    ASSERT_TRUE(editors::GrooveListActivate(2 * 100 + 3));
    const int32_t moved = int32_t(song::HeaderU32(song, song::hdr::kSongPosition));
    EXPECT_EQ(moved - start, 960 << 8) << "one quarter note behind the start";
    // The search starts from the old position, because the import has already moved the song
    // position past the new object.
    const song::Addr launch =
        song::LastEventAtOrBefore(song::EventsOfObject(song::kTableSequences, folder), start);
    ASSERT_NE(launch, 0u);
    const int32_t n = mf::GetLaunchedObjectNumber(launch);
    std::vector<int32_t> ticks;
    for (song::Addr e = song::FirstEventOfSequence(n); !song::EventListEndsAt(e); e = song::NextEvent(e))
        ticks.push_back((song::WordPosition(song::UnitWord(e)) >> 8) - 38400);
    EXPECT_EQ(ticks, (std::vector<int32_t>{0, 240, 480, 720}));
    // The file's row: all 16, one after the other.
    ASSERT_TRUE(editors::GrooveListActivate(2 * 100));
    // Each groove moves the position on by one quarter, so 16 of them add 15360 ticks.
    EXPECT_EQ(int32_t(song::HeaderU32(song, song::hdr::kSongPosition)) - moved, 16 * (960 << 8));
}

TEST_F(GrooveWindowTest, WithoutTheFolderTheAlertAsksForIt) {
    mf::groovesFolderFound() = 0;
    EXPECT_EQ(editors::OpenGrooveWindow(0), 0);
    ASSERT_FALSE(app::AlertTestLog().empty());
    EXPECT_NE(app::AlertTestLog().back().lines[0].find("Please create a folder named 'GROOVES'"),
              std::string::npos);
}

} // namespace

namespace {

TEST_F(GrooveWindowTest, AnAuditionLeavesTheSongAsItWas) {
    ASSERT_EQ(editors::OpenGrooveWindow(0), 1);
    app::AlertTestAnswers({1});
    // The list's address is looked up on each call, since an insertion may move it, and the bytes
    // are copied so that the earlier state can still be compared later.
    auto folder_bytes = [&] {
        const song::Addr list = song::EventsOfObject(song::kTableSequences, folder);
        return std::string(reinterpret_cast<const char*>(song->ptr(list)),
                           size_t(song::EventListBytes(list)));
    };
    // The undo history's own marker sequence is no part of the song's music.
    auto sequences = [&] {
        int n = 0;
        const int32_t undo = int32_t(song::HeaderU32(song, song::hdr::kUndoSequence));
        // Slots are four bytes apart. The first two, 0 and 4, are left out, and a state of 0 or 1
        // counts as a sequence.
        for (uint32_t k = 0; k < song::TableByteSize(song::kTableSequences); k += 4)
            n += k > 4 && song::SequenceSlotState(int32_t(k)) <= 1 && int32_t(k) != undo;
        return n;
    };
    const std::string before = folder_bytes();
    const int count = sequences();
    const int32_t position = int32_t(song::HeaderU32(song, song::hdr::kSongPosition));
    ASSERT_TRUE(editors::GrooveAuditionBegin(2 * 100 + 5));
    EXPECT_NE(folder_bytes(), before) << "while held the groove is in the song";
    // Ending the audition has to take back three things, each compared below: the folder's events,
    // the new sequence and the song position.
    editors::GrooveAuditionEnd();
    EXPECT_EQ(folder_bytes(), before);
    EXPECT_EQ(sequences(), count);
    EXPECT_EQ(int32_t(song::HeaderU32(song, song::hdr::kSongPosition)), position);
}

} // namespace
