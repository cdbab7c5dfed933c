/*
 * Checks that quitting asks the open documents to save first, and that a cancelled or failed save
 * stops it. Make builds documents with stub callbacks: the save stub's return value decides how
 * the quit goes on, and the close stub counts in g_closed. The tests then quit through OnQuit,
 * QuitAfterClosingAll, a WM_CLOSE to the frame or a pending termination, and read the quit flag
 * and the document list. Shell state and counters are global, so they are reset before use.
 */
#include "app/documents.h"
#include "app/main_loop.h"
#include "app/platform/error_reports.h"
#include "sampler/instrument.h"
#include "sampler/instrument_folder.h"
#include "shell_fixture.h"

using namespace mizar::app;

namespace {
// Gives 0 only in the mode used before quitting, so the result also depends on the mode the quit
// passes in.
int32_t SaveOk(DocumentRecord*, int mode) {
    return mode == kSaveBeforeQuit ? 0 : 1;
}
int32_t SaveCancelled(DocumentRecord*, int) {
    return kUserCancelled;
}
int32_t SaveFails(DocumentRecord*, int) {
    return -36;
}

int g_closed = 0;
void CountClose(DocumentRecord*) {
    ++g_closed;
}

DocumentRecord* Make(const char* name, int32_t (*save)(DocumentRecord*, int)) {
    DocumentRecord* d = CreateDocument(name);
    d->save = save;
    d->close = CountClose;
    return d;
}
} // namespace

class Quit : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        g_closed = 0;
    }
};

TEST_F(Quit, ClosesEveryDocumentAskingBeforeQuittingThenQuits) {
    Make("a", SaveOk);
    Make("b", SaveOk);
    OnQuit();
    EXPECT_EQ(DocumentCount(), 0);
    EXPECT_EQ(g_closed, 2);
    EXPECT_TRUE(MainLoop().quitFlag);
}

TEST_F(Quit, ACancelOrAFailedSaveKeepsTheProgramAndTheRemainingDocuments) {
    for (auto save : {SaveCancelled, SaveFails}) {
        // The first round leaves two documents open and one current; without this reset the second
        // round would start with them.
        ResetShellState();
        g_closed = 0;
        Make("first", SaveOk);
        DocumentRecord* kept = Make("cancelled", save);
        DocumentRecord* after = Make("after", SaveOk);
        OnQuit();
        EXPECT_FALSE(MainLoop().quitFlag);
        // Documents are taken in the order they were made: "first" is closed, "cancelled" stops
        // the walk, and "after" is never reached.
        EXPECT_EQ(g_closed, 1);
        EXPECT_EQ(FirstDocument(), kept);
        EXPECT_EQ(kept->next, after);
        EXPECT_EQ(CurrentDocument(), kept);
    }
}

TEST_F(Quit, QuitAfterClosingAllStopsAtACancelledSave) {
    Make("kept", SaveCancelled);
    QuitAfterClosingAll();
    EXPECT_FALSE(MainLoop().quitFlag);
    EXPECT_EQ(DocumentCount(), 1);
    // The same document now agrees, so the second attempt shows that a refused quit can be
    // repeated.
    FirstDocument()->save = SaveOk;
    QuitAfterClosingAll();
    EXPECT_TRUE(MainLoop().quitFlag);
    EXPECT_EQ(DocumentCount(), 0);
}

TEST_F(Quit, ClosingTheFrameAsksTheSameQuestion) {
    RegisterWindowClasses();
    CreateMainWindow();
    ASSERT_NE(Shell().frameWindow, nullptr);
    Make("kept", SaveCancelled);
    // SendMessage returns only after the window has handled the message, so the flag can be read
    // at once.
    mizar::gui::SendMessage(Shell().frameWindow, mizar::gui::WM_CLOSE, 0, 0);
    EXPECT_FALSE(MainLoop().quitFlag);
    EXPECT_TRUE(mizar::gui::IsWindow(Shell().frameWindow)) << "a refused quit keeps the frame";
    FirstDocument()->save = SaveOk;
    mizar::gui::SendMessage(Shell().frameWindow, mizar::gui::WM_CLOSE, 0, 0);
    EXPECT_TRUE(MainLoop().quitFlag);
    mizar::gui::DestroyWindow(Shell().frameWindow);
    EXPECT_EQ(Shell().frameWindow, nullptr);
    mizar::gui::Msg m;
    int taken = 0;
    // GetMessage gives 0 for WM_QUIT. The limit of 100 keeps a missing quit message from looping
    // on without end.
    while (mizar::gui::GetMessage(&m) != 0 && taken < 100)
        ++taken; // earlier posts come first
    EXPECT_EQ(m.message, mizar::gui::WM_QUIT) << "the frame's end posts the quit message";
}

namespace {
int g_asked = 0;
int32_t SaveAsks(DocumentRecord*, int) {
    ++g_asked;
    return kUserCancelled;
}
} // namespace

TEST_F(Quit, ATerminationRequestQuitsWithoutQuestionsOnceNoModalLoopRuns) {
    RegisterWindowClasses();
    CreateMainWindow();
    ASSERT_NE(Shell().frameWindow, nullptr);
    g_asked = 0;
    Make("changed", SaveAsks);
    Make("other", SaveAsks);
    TerminationPending() = true;
    // While the counter is above 0, IdleTask leaves the request pending; the second call, with the
    // counter back down, carries it out.
    ++MainLoop().modalCounter; // an alert or dialog is open: it is left alone
    IdleTask();
    EXPECT_EQ(DocumentCount(), 2);
    EXPECT_FALSE(MainLoop().quitFlag);
    --MainLoop().modalCounter;
    IdleTask();
    EXPECT_EQ(g_asked, 0) << "no save question";
    EXPECT_EQ(g_closed, 2);
    EXPECT_EQ(DocumentCount(), 0);
    EXPECT_TRUE(MainLoop().quitFlag);
    EXPECT_FALSE(TerminationPending());
    // The program's end lets a changed sampler instrument go without its question too.
    mizar::sampler::SamplerInstrument* in = mizar::sampler::SamplerInstrumentConstruct(true);
    mizar::sampler::SamplerInstrumentAddObject(in, mizar::sampler::SamplerZoneConstruct(0, nullptr), false);
    AlertTestReset();
    // An answer is ready in case a question does come up, so the test would fail on the log below.
    AlertTestAnswers({2});
    ShutdownHook();
    EXPECT_TRUE(AlertTestLog().empty()) << AlertTestLog()[0].lines[0];
    EXPECT_EQ(nullptr, mizar::sampler::SamplerInstrumentListFirst());
    mizar::gui::DestroyWindow(Shell().frameWindow);
}
