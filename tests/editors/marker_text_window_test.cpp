// The marker text window: plain texts shown in CR LF lines, typing saved once a quarter second
// after the last key, paste saved at once, a placeholder selected whole, following the song
// position from marker to marker, and the list view.
#include "arrange_fixture.h"

#include "editors/event_list_window.h"
#include "editors/goto_marker_dialog.h"
#include "editors/marker_text_window.h"
#include "platform/gui/paint.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/markers.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/command_run.h"
#include "viewengine/messages.h"
#include "viewengine/rich_text.h"
#include "viewengine/text_fields.h"

#include <filesystem>

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;

namespace {

// Clock handed to the save schedule, moved forward by hand so the quarter-second wait costs no
// real time. It runs on from test to test, so just differences between readings mean anything.
uint32_t g_now = 100000;

class MarkerTextWindowTest : public ArrangeTest {
protected:
    void SetUp() override {
        ArrangeTest::SetUp();
        InstallMarkerTextWindow();
        // The schedule and the view are globals that outlive a test. Clearing them makes saves
        // count from 0, and the clock must be set after the clearing, which would otherwise wipe
        // it.
        TextSaves() = TextSaveSchedule{};
        TextSaves().now_ms = [] { return g_now; };
        MarkerTextWindowView() = MarkerTextView{};
        start = int32_t(song::HeaderU32(song, song::hdr::kSongStart));
        // The text ends in a line end and two control characters on purpose: the field has to show
        // "Verse\r\nline two" without them.
        first = song::CreateMarker(start, 4 * song::kQuarterNote, "Verse\nline two\n\x01\x02", false, 0);
        ASSERT_NE(first, 0u);
        first_block = song::MarkerTextBlockNumber(first);
        const song::Addr second =
            song::CreateMarker(start + 8 * song::kQuarterNote, 4 * song::kQuarterNote, "*new", false, 0);
        ASSERT_NE(second, 0u);
        // The address is looked up again by number, because the one returned before the second
        // insertion is not relied on afterwards. The text block number taken earlier is kept.
        first = song::MarkerByNumber(0);
        second_block = song::MarkerTextBlockNumber(song::MarkerByNumber(1));
        ASSERT_GE(first_block, 0);
        ASSERT_GE(second_block, 0);
    }
    void TearDown() override {
        // The field is put away while the test clock is still installed; the clock goes next and
        // the song fixture last.
        DeactivateTextField();
        TextSaves().now_ms = nullptr;
        ArrangeTest::TearDown();
    }
    std::string FieldText() { return view::RichTextGetText(MarkerTextWindowField()); }
    int32_t start = 0, first_block = -1, second_block = -1;
    song::Addr first = 0;
};

// A lone LF, a lone CR and both pairings each give one CR LF, so "\n\r" is one line end, not two.
// In "end\n\x01" the control character goes and the line end left last goes with it, while a tab
// stays.
TEST_F(MarkerTextWindowTest, LineEndsBecomeCrLfAndControlCharactersGo) {
    const struct {
        const char *in, *out;
    } cases[] = {{"a\nb", "a\r\nb"}, {"a\r\nb", "a\r\nb"},      {"a\n\rb", "a\r\nb"},
                 {"a\rb", "a\r\nb"}, {"a\x01\x02z", "az"},      {"end\n\x01", "end"},
                 {"", ""},           {"tab\there", "tab\there"}};
    for (const auto& c : cases)
        EXPECT_EQ(ConvertLineEnds(c.in), c.out) << c.in;
}

// Command 3 reports a changed text and command 1 gives the schedule a chance to save what is due.
// Each change restarts the wait, so three keys end in one save holding the last text.
TEST_F(MarkerTextWindowTest, APlainTextShowsItsLinesAndTypingSavesOnceAfterAQuarterSecond) {
    ASSERT_NE(OpenMarkerTextWindow(first_block), nullptr);
    ASSERT_NE(MarkerTextWindowField(), nullptr);
    EXPECT_EQ(FieldText(), "Verse\r\nline two");
    EXPECT_EQ(ActiveTextField().block, first_block);
    // Three keys 50 ms apart: nothing is saved until 250 ms after the last.
    for (int k = 0; k < 3; ++k) {
        view::RichTextSetPlainText(MarkerTextWindowField(), "Verse " + std::to_string(k));
        TextFieldCommand(3);
        g_now += 50;
        TextFieldCommand(1);
    }
    EXPECT_EQ(TextSaves().saves, 0);
    // The loop left the clock 50 ms past the last key. Adding 150 makes 200, still too early, and
    // the later 60 makes 260, past the 250 ms limit.
    g_now += 150;
    TextFieldCommand(1);
    EXPECT_EQ(TextSaves().saves, 0) << "200 ms after the last key";
    g_now += 60;
    TextFieldCommand(1);
    EXPECT_EQ(TextSaves().saves, 1);
    TextFieldCommand(1);
    EXPECT_EQ(TextSaves().saves, 1) << "saved once";
    EXPECT_EQ(song::TextBlockText(first_block), "Verse 2");
    EXPECT_EQ(song::MarkerDisplayName(song::MarkerByNumber(0)), "Verse 2");
    // A paste is saved at once.
    view::RichTextSetSelection(MarkerTextWindowField(), 0, -1);
    // The whole text is copied first so that command 5 has something to paste. Its save raises the
    // count from 1 to 2 without the clock moving.
    view::RichTextCopy(MarkerTextWindowField());
    TextFieldCommand(5);
    EXPECT_EQ(TextSaves().saves, 2);
}

TEST_F(MarkerTextWindowTest, APlaceholderIsSelectedWholeAndFollowingShowsTheMarkerAtThePosition) {
    ASSERT_NE(OpenMarkerTextWindow(second_block), nullptr);
    EXPECT_EQ(FieldText(), "*new");
    // The selection packs its start in the low 16 bits and its end in the high 16, so 4 << 16
    // means from 0 to 4, all of "*new".
    EXPECT_EQ(app::TextFieldGetSelection(MarkerTextWindowField()), 4u << 16) << "selected whole";
    MarkerTextWindowView().follow = true;
    // One quarter after the start lies in the first marker, which covers four quarters. Nine
    // quarters lies in the second, which begins at eight.
    MarkerTextFollow(start + song::kQuarterNote);
    EXPECT_EQ(MarkerTextWindowBlock(), first_block);
    EXPECT_EQ(FieldText(), "Verse\r\nline two");
    MarkerTextFollow(start + 9 * song::kQuarterNote);
    EXPECT_EQ(MarkerTextWindowBlock(), second_block);
    MarkerTextWindowView().follow = false;
    MarkerTextFollow(start + song::kQuarterNote);
    EXPECT_EQ(MarkerTextWindowBlock(), second_block) << "follow off";
    // Read-only: typing changes nothing and schedules no save.
    TextFieldReadOnly(0);
    // A refused key returns 0 and leaves the due time at 0, which means that no save is waiting.
    EXPECT_EQ(TextFieldCommand(3), 0);
    EXPECT_EQ(TextSaves().at, 0u);
    TextFieldReadOnly(1);
    // The list view, then back.
    ToggleMarkerListView(1);
    EXPECT_TRUE(MarkerTextWindowView().list);
    app::WindowRecord* r = app::ActiveWindowRecord();
    ASSERT_NE(r, nullptr);
    // The switch of view is followed by a forced paint before the rows are counted. The count is
    // two more than the number of markers.
    gui::InvalidateRect(r->window, nullptr, true);
    gui::UpdateWindow(r->window);
    EXPECT_EQ(EventListMarkerRowCount(), 2 + 2) << "the two markers as event rows";
    ToggleMarkerListView(0);
    gui::InvalidateRect(r->window, nullptr, true);
    gui::UpdateWindow(r->window);
    Pump();
    gui::BitmapObject* shot = gui::GrabWindowToBitmap(r->window);
    ASSERT_NE(shot, nullptr);
    const std::string out = test::TestBinaryDir() + "/test-output";
    std::filesystem::create_directories(out);
    gui::SaveBitmapToPng(shot, out + "/marker-text-window.png");
    gui::DeleteBitmap(shot);
}

} // namespace

TEST_F(MarkerTextWindowTest, TheInfoLineCountsTheMarkersOrNamesTheOnlyOne) {
    EXPECT_EQ(MarkerInfoLineText(), "2 Marker");
    // With a selection the line gives selected over total. Once marker 0 is deleted, the one left
    // is named by its text, even though it was the selected one.
    song::SelectMarkerEvent(song::MarkerByNumber(1), 0);
    EXPECT_EQ(MarkerInfoLineText(), "1/2 selected");
    song::DeleteMarker(song::MarkerByNumber(0));
    EXPECT_EQ(MarkerInfoLineText(), "*new");
}

TEST_F(MarkerTextWindowTest, TheMarkerNumberDialogGoesToTheTypedMarker) {
    // "Goto Marker Number..." runs the marker command that opens the dialog.
    view::InstallCommandCatalogue();
    const view::CommandRecord* entry = view::FindCommandEntry(520);
    ASSERT_TRUE(entry && entry->handler);
    entry->handler(entry->parameter);
    const std::string shot =
        std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/goto_marker.png";
    ASSERT_TRUE(SaveGotoMarkerDialogPicture(shot)) << "the dialog is open";
    // The number is checked as it is typed and again on OK, so a 3 with two markers is refused
    // twice and the dialog stays open for the next try.
    EXPECT_FALSE(GotoMarkerDialogSetText("3")) << "two markers only";
    EXPECT_FALSE(GotoMarkerDialogOk());
    EXPECT_FALSE(GotoMarkerDialogSetText("x"));
    ASSERT_TRUE(GotoMarkerDialogSetText("2"));
    ASSERT_TRUE(GotoMarkerDialogOk());
    EXPECT_EQ(int32_t(song::HeaderU32(song, song::hdr::kSongPosition)), start + 8 * song::kQuarterNote);
    EXPECT_TRUE(song::UnitSelected(song::MarkerByNumber(1)));
    // The window goes away when pending events are processed. After that no picture can be taken,
    // which is how the test sees that it closed.
    gui::ProcessPendingEvents();
    EXPECT_FALSE(SaveGotoMarkerDialogPicture(shot)) << "OK closes it";

    // "Goto Marker Number 1" goes straight there.
    const view::CommandRecord* one = view::FindCommandEntry(521);
    ASSERT_TRUE(one && one->handler);
    // Adding 0x100 to the parameter asks whether the command is enabled without running it. The
    // plain parameter in the next call runs it.
    EXPECT_EQ(one->handler(one->parameter | 0x100), 1) << "enabled while marker 1 exists";
    one->handler(one->parameter);
    EXPECT_EQ(int32_t(song::HeaderU32(song, song::hdr::kSongPosition)), start);
}
