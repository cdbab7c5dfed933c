// Song information: the table counts and their lines, the refresh rule, and the window keeping
// itself current without a message.
#include "arrange_fixture.h"

#include "editors/song_information.h"
#include "environment/env_objects.h"
#include "song/events.h"
#include "platform/core/clock.h"

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;

namespace {

// Reads the song information as lines of label and value and checks them against the table counts,
// the redraw rule and the open window. Value looks a line up by its exact label and answers
// "(missing)" when none matches, so a test can tell an absent line from a zero. The rule test
// passes its times by hand, while the window test runs on the real clock. TearDown closes the
// window before the base fixture is torn down.
class SongInformationTest : public ArrangeTest {
protected:
    void TearDown() override {
        CloseSongInformation();
        ArrangeTest::TearDown();
    }
    std::string Value(const std::string& label) {
        for (const SongInformationLine& l : SongInformationLines(song))
            if (l.label == label) return l.value;
        return "(missing)";
    }
};

TEST_F(SongInformationTest, TheLinesCountEachTable) {
    EXPECT_EQ(Value("Number of used Audio Regions"), "0");
    EXPECT_EQ(Value("Memory used by Audio Regions"), "0");
    EXPECT_NE(Value("Number Of Signature Change Events"), "(missing)") << "events without a used line";
    const TableStatistics seq = CountTableStatistics(song, song::kTableSequences, true);
    EXPECT_GT(seq.used, 0u);
    // The same as "at least one kSize record per used sequence": with 3 used, exactly 3 * kSize
    // still passes.
    EXPECT_GT(seq.memory, seq.used * song::seq::kSize - 1);
    EXPECT_EQ(Value("Number of used Sequence Objects"), std::to_string(seq.used));
    // A note more in a sequence is an event more.
    const song::Addr l = song::CreateLaunch(folder, 0x960000, -1, 1, false);
    const int32_t n = song::ReadI16(song, l + 12);
    // Low byte first, the first four bytes read 0x00960090: status 0x90 at position 0x960000, the
    // position also given to InsertEventSorted.
    const uint8_t note[12] = {0x90, 0, 0x96, 0, 100, 60, 0x80, 0xF6, 0xFF, 0xFF, 0, 0};
    ASSERT_NE(song::InsertEventSorted(song::kTableSequences, n, 0x960000, note, 2, 2), 0u);
    const TableStatistics after = CountTableStatistics(song, song::kTableSequences, true);
    // The launch brings a sequence of its own, while its event lies in the folder, which this
    // table counts too.
    EXPECT_EQ(after.used, seq.used + 1);
    EXPECT_EQ(after.events, seq.events + 2) << "the launch and the note";
    // Empty places show as empty lines, and each table ends with a gap.
    int gaps = 0;
    for (const SongInformationLine& line : SongInformationLines(song))
        gaps += line.gap;
    EXPECT_EQ(gaps, 9);
}

TEST_F(SongInformationTest, RedrawsOnItsMessageOrEveryHalfSecondWhenNothingIsTracked) {
    // The calls share the remembered time of the last redraw, so their order matters. The
    // arguments are the time in milliseconds, whether the message came and whether something is
    // being tracked.
    ASSERT_TRUE(SongInformationDue(1000, true, false));
    EXPECT_FALSE(SongInformationDue(1100, false, false));
    EXPECT_TRUE(SongInformationDue(1200, true, true)) << "the message redraws at once";
    // 600 ms have passed since the redraw at 1200, yet tracking holds it back. The refusal does
    // not restart the wait, so the same time without tracking is due.
    EXPECT_FALSE(SongInformationDue(1800, false, true)) << "not while tracking";
    EXPECT_TRUE(SongInformationDue(1800, false, false));
    // Counted from 1800, this is 499 ms and too early; 2300 makes the full 500.
    EXPECT_FALSE(SongInformationDue(2299, false, false));
    EXPECT_TRUE(SongInformationDue(2300, false, false));
}

TEST_F(SongInformationTest, ANewObjectShowsWithinHalfASecondWithoutAMessage) {
    ASSERT_EQ(SongInformationCommand(0), 1);
    const std::string label = "Number of used Environment Objects";
    // Returns what follows the label and one separating character in the shown text; an empty
    // string means that no such line is shown.
    auto shown = [&] {
        for (const std::string& t : SongInformationShownTexts())
            if (t.rfind(label, 0) == 0) return t.substr(label.size() + 1);
        return std::string();
    };
    const std::string before = shown();
    ASSERT_FALSE(before.empty());
    ASSERT_NE(environment::EnvCreateObject(environment::kEnvTypeInterface, -1, -1, 0), 0u);
    // Drops the messages waiting after the object was created, so the new count has to come from
    // the window's own timed redraw.
    view::ResetMessageQueue();
    const uint64_t start = platform::MicrosecondsNow();
    // The 3 second limit ends the loop if the count never changes; the check below then asks for
    // less than 1 second.
    while (shown() == before && platform::MicrosecondsNow() - start < 3'000'000)
        Pump();
    EXPECT_EQ(shown(), std::to_string(std::stoi(before) + 1));
    EXPECT_LT(platform::MicrosecondsNow() - start, 1'000'000u);
    if (const char* keep = std::getenv("MIZAR_KEEP_PICTURES"))
        SaveSongInformationPicture(std::string(keep) + "/song_information.png");
}

} // namespace
