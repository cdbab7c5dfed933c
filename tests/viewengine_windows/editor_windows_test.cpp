// Editor windows: opened by the menus from their templates, found again, titled, kept on a monitor,
// and redrawn by the messages of other windows.
#include "app/main_loop.h"
#include "app/menus.h"
#include "app/platform/deferred_calls.h"
#include "app/platform/handles.h"
#include "app/window_record.h"
#include "platform/gui/paint.h"
#include "song/sequence.h"
#include "viewengine/spec_window.h"
#include "windows_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

using namespace mizar;
using namespace mizar::view;

namespace {

// The item text must equal the menu title exactly, with its ampersand and shortcut tail, because
// MenuCommandOfTitle looks the command up by it. The id is compared with the content type after
// masking with kTypeIdMask.
struct MenuWindow {
    const char* item;
    int id;
};

// Every item that opens an editor window, with the window type it opens.
constexpr MenuWindow kMenuWindows[] = {
    {"Open &Arrange|^1", 9},       {"Open Track &Mixer", 33},
    {"Open Event &List|^2", 1},    {"Open &Score|^3", 8},
    {"Open &Transform|^4", 6},     {"Open &Hyper Edit|^5", 9}, // asked, and answered "Open"
    {"Open &Matrix Edit|^6", 2},   {"Open Transport|^7", 10},
    {"Open &Environment|^8", 16},  {" Open Keyboard Window", 36},
    {"Audio Window...|^9", 21},    {"Signature/Key Change List Editor...", 34},
    {" Tempo List Editor...", 11},
};

// Passes a null record on as null content. The accessors below read straight through the result,
// so tests assert the record or the content first.
uint8_t* ContentOf(app::WindowRecord* r) {
    return r ? static_cast<uint8_t*>(r->content) : nullptr;
}

// Stops after 50 messages, so a window that keeps posting to itself cannot hang the test. Pending
// toolkit events are processed afterwards.
void Pump() {
    gui::Msg m;
    for (int i = 0; i < 50 && gui::PeekMessage(&m); ++i)
        gui::DispatchMessage(&m);
    gui::ProcessPendingEvents();
}

class EditorWindowsTest : public WindowsTest {
protected:
    // Opening the song also opens its arrange window, so a test starts with one window record, and
    // counts are therefore taken relative to an earlier value.
    void SetUp() override {
        WindowsTest::SetUp();
        document = OpenFrameAndSong();
        ASSERT_NE(document, nullptr);
    }
    // Runs each window item of the menus and checks the window it opened; answers the hyper
    // editor's question with "Open".
    void OpenEveryMenuWindow() {
        // A failed ASSERT in this loop leaves the helper but not the test that called it, which
        // goes on with its own checks.
        for (const MenuWindow& w : kMenuWindows) {
            SCOPED_TRACE(w.item);
            // Set anew for every item, although just the hyper editor item needs it: answer 2 is
            // "Open", which shows the folder in an arrange. That is why its row in the table
            // expects 9 and not 3.
            app::AlertTestAnswers({2});
            const int before = app::WindowRecordCount();
            uint32_t command = app::MenuCommandOfTitle(w.item);
            ASSERT_NE(command, 0u);
            gui::SendMessage(app::Shell().frameWindow, gui::WM_COMMAND, command, 0);
            Pump();
            ASSERT_EQ(app::WindowRecordCount(), before + 1);
            // A new record is appended at the end, so the last index is the window just opened.
            // The count check before it makes sure that exactly one was added.
            app::WindowRecord* r = app::WindowRecordAt(app::WindowRecordCount() - 1);
            ASSERT_NE(r, nullptr);
            ASSERT_NE(ContentOf(r), nullptr);
            EXPECT_EQ(ContentType(ContentOf(r)) & content::kTypeIdMask, w.id);
            const std::string title = gui::GetWindowText(r->window);
            const std::string expected = WindowTitleOfContent(ContentOf(r));
            EXPECT_FALSE(expected.empty());
            // Just the beginning is compared, because a window with the same title as an earlier
            // one has a number such as ":1" behind it.
            EXPECT_EQ(title.substr(0, expected.size()), expected) << "titled from its subject";
        }
    }
    app::DocumentRecord* document = nullptr;
};

TEST_F(EditorWindowsTest, EveryWindowItemOpensAnEditorOfItsType) {
    OpenEveryMenuWindow();
    ASSERT_FALSE(app::AlertTestLog().empty());
    // The log may hold alerts without lines, so each entry is tested for being empty before its
    // first line is read.
    bool asked = false;
    for (const auto& a : app::AlertTestLog())
        asked |= !a.lines.empty() && a.lines[0] == "Open Hyper Editor...";
    EXPECT_TRUE(asked) << "a folder in the hyper editor is asked about";
    // Equal titles are numbered: two arranges of the root folder.
    EXPECT_NE(app::FindWindowByTitleEnd(":1"), nullptr);
}

// A folder without sequences in the hyper editor, answered "Create": the hyper editor opens on a
// new sequence of the folder, and no arrange opens beside it; while a screenset is restored the
// folder opens in an arrange without the question.
TEST_F(EditorWindowsTest, CreateGivesTheHyperEditorANewSequence) {
    // A screenset being restored asks nothing: the folder shows in an arrange.
    EditorWindows().restoring = true;
    // Record 0 is the arrange that came with the song, and its subject is a folder. Type 3 is
    // requested for that folder, yet the window comes up as type 9.
    app::WindowRecord* restored = OpenWindowOfType(3, ContentSubject(ContentOf(app::WindowRecordAt(0))));
    // Reset before the menu command below, which has to ask its question this time.
    EditorWindows().restoring = false;
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(ContentType(ContentOf(restored)) & content::kTypeIdMask, 9);
    EXPECT_TRUE(app::AlertTestLog().empty());
    // Answer 3 is "Create", where the other tests' answer 2 is "Open".
    app::AlertTestAnswers({3});
    const int before = app::WindowRecordCount();
    gui::SendMessage(app::Shell().frameWindow, gui::WM_COMMAND,
                     app::MenuCommandOfTitle("Open &Hyper Edit|^5"), 0);
    Pump();
    ASSERT_EQ(app::WindowRecordCount(), before + 1);
    uint8_t* c = ContentOf(app::WindowRecordAt(app::WindowRecordCount() - 1));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ContentType(c) & content::kTypeIdMask, 3);
    const int32_t subject = ContentSubject(c);
    EXPECT_GT(subject, 0);
    EXPECT_FALSE(song::IsSequenceFolder(subject)) << "a sequence of its own";
}

TEST_F(EditorWindowsTest, AnEmptyTypeIsNotAvailable) {
    EXPECT_EQ(OpenWindowOfType(17, -1), nullptr);
    // The exact count is checked before the second request, so the test says nothing about whether
    // that one raises an alert as well.
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_EQ(app::AlertTestLog()[0].lines[0], "Sorry");
    EXPECT_EQ(app::AlertTestLog()[0].lines[1], "Window not available");
    EXPECT_EQ(OpenWindowOfType(0x100 | 1, -1), nullptr) << "the second table holds no windows yet";
}

TEST_F(EditorWindowsTest, ASecondKeyboardWindowBringsTheFirstToTheFront) {
    app::WindowRecord* first = OpenWindowOfType(36, -1);
    ASSERT_NE(first, nullptr);
    app::WindowRecord* other = OpenWindowOfType(1, -1);
    ASSERT_NE(other, nullptr);
    // The keyboard window floats, and floating windows are tracked apart from the active one. The
    // event list can therefore be the active record while the palette is the active floating
    // record, as the last check expects.
    EXPECT_EQ(app::ActiveWindowRecord(), other);
    const int count = app::WindowRecordCount();
    EXPECT_EQ(OpenWindowOfType(36, -1), first);
    EXPECT_EQ(app::WindowRecordCount(), count);
    EXPECT_EQ(app::ActiveFloatingRecord(), first) << "the palette is in front";
}

TEST_F(EditorWindowsTest, EqualTitlesAreNumbered) {
    // The song's own windows are closed first, so the first event list gets the plain title and
    // the numbering of the next two is known: none, ":1", ":2".
    app::CloseWindowsOfDocument(document);
    app::WindowRecord* a = OpenWindowOfType(1, -1);
    app::WindowRecord* b = OpenWindowOfType(1, -1);
    app::WindowRecord* c = OpenWindowOfType(1, -1);
    ASSERT_TRUE(a && b && c);
    const std::string base = gui::GetWindowText(a->window);
    EXPECT_EQ(gui::GetWindowText(b->window), base + ":1");
    EXPECT_EQ(gui::GetWindowText(c->window), base + ":2");
    // With the blanks trimmed, the text equals the title of a, and ":1" belongs to b, so c ends up
    // with ":2" again.
    SetWindowTitleText(c, base + "  ");
    EXPECT_EQ(gui::GetWindowText(c->window), base + ":2") << "trailing blanks go and the number stays unique";
}

// Saved under a new name, the song's editor windows keep titles built from what they show (the
// shell names a plain document window by its file).
TEST_F(EditorWindowsTest, ASongSavedUnderANewNameKeepsItsWindowsTitles) {
    app::WindowRecord* r = OpenWindowOfType(1, -1);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->document, document);
    const std::string own = gui::GetWindowText(r->window);
    // Assigning the name changes no title by itself; the broadcast is what tells the windows.
    document->name = "Renamed.MZG";
    app::BroadcastDocumentRenamed(document);
    // A second window on the same object is told apart by a number behind its title.
    const std::string now = gui::GetWindowText(r->window);
    // A result of 0 from rfind with start position 0 means that the text begins with the given
    // title, so a number behind it is allowed.
    EXPECT_EQ(now.rfind(WindowTitleOfContent(ContentOf(r)), 0), 0u) << now;
    // A window on the song's root folder carries the song's new name, as it will when the song
    // is opened again; a window on another object keeps its title.
    const int32_t root = int32_t(song::HeaderU32(song::CurrentSong(), song::hdr::kRootFolder));
    // Which object the event list shows depends on what the song has selected when it is opened
    // with subject -1, so both outcomes are covered.
    if (ContentSubject(ContentOf(r)) == root)
        EXPECT_EQ(now.rfind("Renamed.MZG", 0), 0u) << now;
    else
        EXPECT_EQ(gui::GetWindowText(r->window), own);
}

TEST_F(EditorWindowsTest, AFloatingEventListLeavesItsTemplateUnchanged) {
    // The template is shared by every later window of the type. If the floating options were
    // written into it instead of into the window's copy, ordinary event lists would open as
    // floating ones from then on.
    uint8_t before[kContentSize];
    std::memcpy(before, TemplateOfId(1), kContentSize);
    EditorWindows().restore_mode = 2;
    app::WindowRecord* r = OpenWindowOfType(1, -1);
    // Put back before the first assertion, so a failure cannot leave the mode set for what
    // follows.
    EditorWindows().restore_mode = 0;
    ASSERT_NE(r, nullptr);
    const uint8_t* c = ContentOf(r);
    EXPECT_TRUE(c[content::kOptions] & content::kOptFloatingVariant);
    EXPECT_EQ(ContentU16(c, content::kLeftMargin), 10);
    // Everything but the hand-out stamps and the subject is as it was.
    uint8_t after[kContentSize];
    std::memcpy(after, TemplateOfId(1), kContentSize);
    // Serial and subject take four bytes each and the generation one byte. They change with every
    // window handed out, so the old values are copied over the new ones and the comparison covers
    // all remaining bytes.
    for (size_t at : {content::kSerial, content::kSubject})
        std::memcpy(after + at, before + at, 4);
    after[content::kGeneration] = before[content::kGeneration];
    EXPECT_EQ(std::memcmp(before, after, kContentSize), 0);
    EXPECT_EQ(Count(PendingMessages(), 563), 1) << "its first selected event is posted";
}

TEST_F(EditorWindowsTest, FindingWindowsByMode) {
    app::WindowRecord* list = OpenWindowOfType(1, -1);
    ASSERT_NE(list, nullptr);
    // Mode 0 matches by type alone and opens nothing: the missing type 2 gives null.
    EXPECT_EQ(FindOpenWindowOfType(1, -1, 0), list);
    EXPECT_EQ(FindOpenWindowOfType(2, -1, 0), nullptr);
    // Link tests: an unlinked window passes only by its subject.
    ContentOf(list)[content::kLinks] = 0x80;
    const int32_t subject = ContentSubject(ContentOf(list));
    EXPECT_EQ(FindOpenWindowOfType(1, subject + 1, kFindLinkA), nullptr);
    EXPECT_EQ(FindOpenWindowOfType(1, subject, kFindLinkA | kFindSubject), list);
    ContentOf(list)[content::kLinks] = 0x02;
    EXPECT_EQ(FindOpenWindowOfType(1, subject + 1, kFindLinkA), list);
    // Mode 4 opens one when none is found; mode 16 closes the one found.
    app::WindowRecord* matrix = FindOpenWindowOfType(2, -1, kFindOpen);
    ASSERT_NE(matrix, nullptr);
    // The second call finds the window the first one opened and returns the same record, so the
    // mode does not pile up windows.
    EXPECT_EQ(FindOpenWindowOfType(2, -1, kFindOpen), matrix);
    const int count = app::WindowRecordCount();
    FindOpenWindowOfType(2, ContentSubject(ContentOf(matrix)), kFindClose | kFindSubject);
    EXPECT_EQ(app::WindowRecordCount(), count - 1);
}

TEST_F(EditorWindowsTest, WindowsAreKeptOnAMonitor) {
    // With this mode off, rectangles are fitted to the monitors set below.
    EditorWindows().mdi_client_mode = false;
    gui::MonitorInfo left, right;
    left.screen = left.work = gui::Rect{0, 0, 1000, 800};
    right.screen = right.work = gui::Rect{1000, 0, 2000, 800};
    SetMonitorsForTest({left, right});
    const gui::Rect across{900, 100, 1300, 400};
    EXPECT_EQ(FitRectOnScreen(across), across) << "a window across two monitors stays";

    // The work area is now 40 shorter than the screen, so the checks can tell which of the two is
    // used for fitting.
    left.work = gui::Rect{0, 0, 1000, 760}; // a panel at the bottom
    SetMonitorsForTest({left});
    // The rectangle is 400 by 300 and fits the work area, so it is moved without being resized:
    // 800..1200 becomes 600..1000 and 600..900 becomes 460..760.
    const gui::Rect off{800, 600, 1200, 900};
    const gui::Rect fitted = FitRectOnScreen(off);
    EXPECT_EQ(fitted.right, 1000);
    EXPECT_EQ(fitted.bottom, 760);
    EXPECT_EQ(fitted.width(), 400);
    EXPECT_EQ(fitted.height(), 300);
    // At 1250 by 950 this exceeds the work area of 1000 by 760 in both directions, so moving
    // cannot help and all four edges end on the area's borders.
    const gui::Rect big{-50, -50, 1200, 900};
    const gui::Rect cut = FitRectOnScreen(big);
    EXPECT_EQ(cut.left, 0);
    EXPECT_EQ(cut.top, 0);
    EXPECT_EQ(cut.right, 1000) << "a rectangle larger than the work area is cut";
    EXPECT_EQ(cut.bottom, 760);
    // The list is static state of the window code, so the made-up monitor is taken out again at
    // the end.
    SetMonitorsForTest({});
}

TEST_F(EditorWindowsTest, AChangeInOneWindowRedrawsAnotherOfItsSequenceOncePerCycle) {
    app::WindowRecord* a = OpenWindowOfType(1, -1);
    app::WindowRecord* b = OpenWindowOfType(1, -1);
    app::WindowRecord* matrix = OpenWindowOfType(2, -1);
    ASSERT_TRUE(a && b && matrix);
    const int32_t sequence = ContentSubject(ContentOf(a));
    MessageQueue().skip_counter = 0;
    // Opening the windows posts notices too. They are used up here, so the count read next changes
    // through the messages below alone.
    RunUpdateCycle(); // the opening's own notices
    const int before_b = editors::ContentRedrawCount(ContentOf(b));
    // Makes a the sender. The redraw is then counted on b, which shows the same sequence.
    SetCurrentContent(ContentOf(a));
    // Three messages with the values 0, 1 and 2 must add up to a single redraw of b in the next
    // cycle.
    for (int i = 0; i < 3; ++i)
        PostMsgToCurrentWindowValue(73, sequence, i);
    PostMsgToCurrentWindowValue(73, sequence + 1000, 0); // another sequence
    RunUpdateCycle();
    EXPECT_EQ(editors::ContentRedrawCount(ContentOf(b)), before_b + 1);
    RunUpdateCycle();
    EXPECT_EQ(editors::ContentRedrawCount(ContentOf(b)), before_b + 1) << "nothing new, no redraw";
}

TEST_F(EditorWindowsTest, AQuitFromTheDispatchStopsWhenTheSaveQuestionIsCancelled) {
    // Without unsaved changes there would be no save question to cancel.
    app::MarkDocumentChanged(document, true);
    MessageQueue().pending_quit = 2;
    app::AlertTestAnswers({3}); // "Cancel" of the save question
    SwapAndDispatchMessages();
    EXPECT_FALSE(app::MainLoop().quitFlag);
    EXPECT_EQ(app::DocumentCount(), 1);
    // The request is used up even though the quit was cancelled; if it stayed set, the next
    // dispatch would ask again.
    EXPECT_EQ(MessageQueue().pending_quit, 0);
}

TEST_F(EditorWindowsTest, ClosingAWindowForgetsItsContent) {
    app::WindowRecord* r = OpenWindowOfType(1, -1);
    ASSERT_NE(r, nullptr);
    uint8_t* c = ContentOf(r);
    // Leaves a message waiting for this content, so that closing the window has something to
    // remove.
    PostMsgToWindow(73, c, 1);
    gui::SendMessage(r->window, gui::WM_CLOSE, 0, 0);
    // From here on c is just a value to compare with. Its window is closed, so the content behind
    // it must not be read.
    EXPECT_EQ(EditorWindowOfContent(c), nullptr);
    EXPECT_NE(CurrentContent(), c);
    EXPECT_EQ(Count(PendingMessages(), 73), 0) << "its messages go with it";
}

TEST_F(EditorWindowsTest, TheWheelScrollsByPageOrLines) {
    app::WindowRecord* r = OpenWindowOfType(1, -1);
    ASSERT_NE(r, nullptr);
    uint8_t* c = ContentOf(r);
    // The range of 5000 leaves room on both sides of position 1000, so neither step is cut off at
    // an end.
    SetContentU32(c, content::kVRange, 5000);
    SetContentU32(c, content::kHRange, 10);
    SetContentU32(c, content::kVPosition, 1000);
    const int32_t height = ContentU16(c, content::kHeight);
    // A line count of -1 stands for a whole page, so the position grows by the content height. In
    // the next call the count is 3 and the distance 48, which makes 16 per line.
    app::CallWindowHandler(r, app::kScrollWheel, -120, -1, 2);
    EXPECT_EQ(ContentU32(c, content::kVPosition), uint32_t(1000 + height)) << "one page down";
    app::CallWindowHandler(r, app::kScrollWheel, 120, 3, 2);
    EXPECT_EQ(ContentU32(c, content::kVPosition), uint32_t(1000 + height - 48)) << "three lines up";
}

TEST_F(EditorWindowsTest, OneSpecWindowAtATimeAndTheToggleClosesIt) {
    SpecEntry first[1], second[1];
    first[0].kind = kSpecList;
    second[0].kind = kSpecList;
    app::WindowRecord* a = OpenEditorWindow("Settings", first, 1, 100, 100, 200, 120, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(gui::GetWindowText(a->window), "Settings");
    EXPECT_EQ(SpecWindow().record, a);
    const int count = app::WindowRecordCount();
    app::WindowRecord* b = OpenEditorWindow("Other", second, 2, 100, 100, 200, 120, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(app::WindowRecordCount(), count) << "the first one closed";
    // The same specs with the toggle flag close the window instead of opening it again, hence the
    // null result.
    EXPECT_EQ(OpenEditorWindow("Other", second, 2, 0, 0, 200, 120, kSpecWindowToggle), nullptr);
    // The close is carried out by deferred calls, so the record disappears after they have run.
    // The limit of 20 keeps the loop finite if a call queues another.
    for (int i = 0; i < 20 && app::CountDeferredCalls() > 0; ++i)
        app::RunDeferredCall();
    EXPECT_EQ(SpecWindow().record, nullptr);
    EXPECT_EQ(app::WindowRecordCount(), count - 1);
    // The specs stay remembered after their window has closed.
    EXPECT_EQ(SpecWindow().last_specs, second);
}

// Returns the whole type word without masking, so the checks below see 0x2081 for the event list
// and not just its id 1.
int32_t ContentKind(uint8_t* content) {
    return ContentType(content);
}

TEST_F(EditorWindowsTest, ToppedContentAndDocumentsInTitleOrder) {
    app::WindowRecord* list = OpenWindowOfType(1, -1);
    ASSERT_NE(list, nullptr);
    // A wanted type of -1 accepts whichever window is topped. Any other value must equal the full
    // type word, or the routine is skipped, the result is 0 and an alert appears.
    EXPECT_EQ(CallWithToppedContent(ContentKind, -1), 0x2081);
    EXPECT_EQ(CallWithToppedContent(ContentKind, 0x2081), 0x2081);
    EXPECT_EQ(CallWithToppedContent(ContentKind, 0x7049), 0);
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_EQ(app::AlertTestLog()[0].lines[0], "Wrong type of topped window!");

    EXPECT_EQ(ComparePascalTitles("Song", "Song B"), 0) << "a shorter equal prefix is equal";
    document->name = "B";
    app::DocumentRecord* a = nullptr;
    app::DocumentRecord* c = nullptr;
    // C is created before A, so the order of creation is B, C, A. Ranks of 0 for A and 2 for C can
    // then come from sorting by title alone.
    ASSERT_EQ(app::NewDocumentFromAutoload(false, &c), 0);
    c->name = "C";
    ASSERT_EQ(app::NewDocumentFromAutoload(false, &a), 0);
    a->name = "A";
    EXPECT_EQ(DocumentTitleRank(a), 0);
    EXPECT_EQ(DocumentTitleRank(c), 2);
    app::SetCurrentDocument(a);
    // Order 0 steps back and 1 steps forward in title order, so from A the first changes nothing
    // and the second reaches B.
    SelectDocumentByOrder(0);
    EXPECT_EQ(app::CurrentDocument(), a) << "nothing before the first";
    SelectDocumentByOrder(1);
    EXPECT_EQ(app::CurrentDocument(), document);
    // The sum 21 + 2 lands on C, the document that DocumentTitleRank puts at 2.
    SelectDocumentByOrder(21 + 2);
    EXPECT_EQ(app::CurrentDocument(), c);
}

TEST_F(EditorWindowsTest, SmallDocumentHelpers) {
    // The character before the colon takes two bytes in UTF-8, C3 A9. The search moves by whole
    // characters, so it finds the colon behind them but does not match A9, the second byte, by
    // itself.
    EXPECT_STREQ(StrFindCharMb("a\xC3\xA9:b", ':'), ":b");
    EXPECT_EQ(StrFindCharMb("\xC3\xA9", '\xA9'), nullptr) << "never inside a character";
    test::TempDir dir;
    const std::string path = dir.file("text.txt");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("twelve bytes", f);
    std::fclose(f);
    // Deliberately smaller than the text: reading has to grow the handle to 13 bytes, 12 for the
    // text and one for the closing zero that the string comparison relies on. The result counts
    // the text without that zero.
    app::Handle h = app::HandleAlloc(4);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ReadFileToHandle(h, path), 12);
    EXPECT_EQ(app::HandleGetSize(h), 13u);
    EXPECT_STREQ(reinterpret_cast<const char*>(h->data), "twelve bytes");
    EXPECT_EQ(ReadFileToHandle(h, dir.file("missing")), -1);
    app::HandleFree(h);

    app::WindowRecord* list = OpenWindowOfType(1, -1);
    ASSERT_NE(list, nullptr);
    // Nothing is resized until the deferred calls run. Afterwards both the client area and the
    // height kept in the content must show the new size.
    DeferToppedWindowResize(333, 222);
    for (int i = 0; i < 20 && app::CountDeferredCalls() > 0; ++i)
        app::RunDeferredCall();
    EXPECT_EQ(gui::GetClientRect(list->window).width(), 333);
    EXPECT_EQ(ContentU16(ContentOf(list), content::kHeight), 222);
}

// The lambdas below capture nothing, so the counter they share lives in a function static, which
// the test sets to 0 before use.
int& Redrawn() {
    static int n = 0;
    return n;
}

TEST_F(EditorWindowsTest, EveryWindowRedrawsThroughARoutineUnlessTheEngineIsAwaited) {
    OpenWindowOfType(1, -1);
    Redrawn() = 0;
    RedrawToppedWindow([](uint8_t* content) { Redrawn() += EditorWindowOfContent(content) != nullptr; });
    EXPECT_EQ(Redrawn(), 2) << "the arrange and the event list";
    // While this is set the routine must not be called for any window, so the counter stays at 2.
    // It is cleared right after the call, before the check.
    MessageQueue().engine_wait = 1;
    RedrawToppedWindow([](uint8_t*) { ++Redrawn(); });
    MessageQueue().engine_wait = 0;
    EXPECT_EQ(Redrawn(), 2);
    EXPECT_EQ(ToppedWindowSong(), document->song);
}

TEST_F(EditorWindowsTest, AClosedWindowLeavesItsGeometryInItsTemplate) {
    app::WindowRecord* list = OpenWindowOfType(1, -1);
    ASSERT_NE(list, nullptr);
    // Gives the window a size of its own first, so the comparison at the end is not met merely by
    // opening at the usual size.
    DeferToppedWindowResize(350, 250);
    for (int i = 0; i < 20 && app::CountDeferredCalls() > 0; ++i)
        app::RunDeferredCall();
    SetContentU32(ContentOf(list), content::kVPosition, 40);
    // Measured before the close, because the window handle is of no use afterwards.
    const gui::Rect frame = gui::GetWindowRect(list->window);
    gui::SendMessage(list->window, gui::WM_CLOSE, 0, 0);
    EXPECT_EQ(ContentU32(TemplateOfId(1), content::kVPosition), 40u);
    app::WindowRecord* again = OpenWindowOfType(1, -1);
    ASSERT_NE(again, nullptr);
    Pump();
    // The outer frame is compared, not the client area. If a client size were stored and used as a
    // frame size, the window would shrink by its borders each time it was reopened.
    EXPECT_EQ(gui::GetWindowRect(again->window).width(), frame.width()) << "the same size again, not smaller";
    EXPECT_EQ(gui::GetWindowRect(again->window).height(), frame.height());
}

// The picture of the tiled windows, taken under a virtual X server by a child run of this test.
TEST(EditorWindowsScreenshot, TakenUnderXvfb) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    const std::string out = test::TestBinaryDir() + "/test-output";
    std::filesystem::create_directories(out);
    const std::string png = out + "/editor-windows-tiled.png";
    // A picture from an earlier run would satisfy the check for existence, so it is removed first.
    std::filesystem::remove(png);
    // The link leads to the running test binary, which starts itself again with a filter for one
    // test. That test's name is part of the command and has to change along with it.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // QT_QPA_PLATFORM is removed so that the child does not inherit a platform chosen for the
    // parent and draws on the virtual X server. The variable set next to it lets the filtered test
    // run instead of skipping.
    const std::string command =
        "env -u QT_QPA_PLATFORM MIZAR_TAKE_SCREENSHOT=1 xvfb-run -a -s '-screen 0 1280x900x24' '" + self +
        "' --gtest_filter=EditorWindowsTest.TiledUnderXvfb >" + out + "/editor-windows-run.txt 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(std::filesystem::exists(png));
}

TEST_F(EditorWindowsTest, TiledUnderXvfb) {
    if (!std::getenv("MIZAR_TAKE_SCREENSHOT")) GTEST_SKIP() << "runs only under the virtual X server";
    gui::SetForegroundWindow(app::Shell().frameWindow);
    OpenEveryMenuWindow();
    gui::SendMessage(app::Shell().mdiClient, gui::WM_MDITILE, 0, 0);
    // Twenty rounds with pauses of 20 ms give the windows about 400 ms to be mapped and painted
    // before the screen is grabbed.
    for (int i = 0; i < 20; ++i) {
        Pump();
        usleep(20000);
    }
    // Must name the same folder and file as the parent run, which looks for the picture there.
    const std::string out = test::TestBinaryDir() + "/test-output";
    EXPECT_TRUE(gui::GrabScreenToPng(out + "/editor-windows-tiled.png"));
}

} // namespace
