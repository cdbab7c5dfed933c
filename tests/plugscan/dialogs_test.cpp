/*
 * Runs the scanner's main dialog for real and checks its lists, its registry records and the boxes
 * it opens. Each test offers plug-ins in the registry and fills a script of steps keyed by
 * caption, then calls Run(), which blocks until a step or the dialog itself ends it. The
 * dialog-open hook passes each new window to RunScript, which looks up the step for it; steps
 * click buttons and read the list boxes through window messages. Hooks and test answers are
 * process-wide, so SetUp installs them and TearDown takes them back.
 */
#include "plugscan/scanner_dialogs.h"
#include "test_filters.h"
#include "testsupport/checkout_paths.h"

#include "platform/gui/application.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/help.h"
#include "platform/gui/message_box.h"
#include "platform/gui/paint.h"
#include "platform/store/registry.h"
#include "testsupport/gui_screen.h"
#include "testsupport/testsupport.h"

#include <QImage>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

using namespace mizar;
using namespace mizar::plugscan;
using namespace mizar::gui;
using platform::Hive;
using platform::Registry;

namespace {

// What the test does inside each dialog once it shows, by caption; a missing step closes the
// dialog with its button 1.
using Script = std::map<std::string, std::function<void(HWND)>>;

// The context is the fixture's Script, passed as a bare pointer when the hook is set. A question
// box opened by a click inside the main dialog's step comes through here again, nested in that
// step.
void RunScript(HWND dialog, void* context) {
    auto* s = static_cast<Script*>(context);
    auto it = s->find(GetWindowText(dialog));
    if (it != s->end() && it->second) {
        it->second(dialog);
        // A step stopped by a failed assertion must not leave its dialog waiting.
        if (::testing::Test::HasFatalFailure()) EndDialog(dialog, -2);
    } else
        SendDlgItemMessage(dialog, kIdOk, BM_CLICK, 0, 0);
}

void Click(HWND dialog, int id) { SendDlgItemMessage(dialog, id, BM_CLICK, 0, 0); }

std::vector<std::string> Lines(HWND dialog, int id) {
    std::vector<std::string> lines;
    const int n = int(SendDlgItemMessage(dialog, id, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        // LB_GETTEXTLEN leaves out the terminator that LB_GETTEXT writes, so the buffer has one
        // more character, cut off again afterwards.
        std::string text(size_t(SendDlgItemMessage(dialog, id, LB_GETTEXTLEN, WPARAM(i), 0)) + 1, '\0');
        SendDlgItemMessage(dialog, id, LB_GETTEXT, WPARAM(i), LPARAM(text.data()));
        text.resize(text.size() - 1);
        lines.push_back(text);
    }
    return lines;
}

// -1 when nothing is selected.
int Selection(HWND dialog, int id) { return int(SendDlgItemMessage(dialog, id, LB_GETCURSEL, 0, 0)); }

std::vector<std::string> g_help;
// Keeps the command line the help button would run and starts no process.
bool RecordHelp(const std::vector<std::string>& argv) {
    g_help = argv;
    return true;
}

using NameList = std::vector<std::string>;

// What the dialog's own loop would do meanwhile: the toolkit's events, then the queue.
void Pump() {
    // The toolkit's events go first, so messages they post are dispatched in the same pass. The
    // loop returns once the queue is empty and does not wait.
    ProcessPendingEvents();
    Msg m;
    while (PeekMessage(&m)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

class ScannerDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // Static, so the argument strings outlive SetUp.
        static char arg0[] = "plugscan_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(GuiStartup(1, argv));
        ds::RegisterInprocServer(ds::CLSID_DsVelmorSrc, DXTEST_MIZ_DS);
        ds::RegisterInprocServer(ds::CLSID_DsVelmorRender, DXTEST_MIZ_DS);
        for (int i = 0; i < dxtest::kCount; ++i) ds::RegisterInprocServer(dxtest::Clsid(i), DXTEST_FILTERS);
        // The script is still empty here; the hook holds its address, so steps a test adds before
        // Run() are found. TearDown unhooks it before the member is destroyed.
        SetDialogOpenHookForTest(RunScript, &script);
        SetHelpOpenerForTest(RecordHelp);
        // A global, so it may still hold the command of an earlier test.
        g_help.clear();
    }
    void TearDown() override {
        SetDialogOpenHookForTest(nullptr, nullptr);
        SetHelpOpenerForTest(nullptr);
        SetMessageBoxTestAnswer(0);
        dxhost::FreeDxLists();
    }
    void Offer(int kind, const std::string& name) { Offer(dxtest::Clsid(kind), name); }
    void Offer(const ds::CLSID& clsid, const std::string& name) {
        Registry::SetString(Hive::LocalMachine, "SOFTWARE\\Classes\\Filter\\" + ds::GuidToText(clsid), "", name);
    }
    // Empty when the value was not written, which keeps "no record" apart from a stored 0.
    std::optional<uint32_t> Record(int kind, const char* name) {
        return Registry::GetDword(Hive::CurrentUser, dxhost::RecordKey(dxtest::Clsid(kind)), name);
    }
    // Lets the start timer fire and the test pass run; no timing is asserted, the limit is only
    // there so a broken start cannot hang the test.
    void WaitForStart(HWND) {
        // A step runs inside the open hook, while the dialog's own loop is held up, so the start
        // timer fires only if messages are pumped here. The limit is 2000 rounds of 5 ms, at least
        // 10 s.
        for (int i = 0; i < 2000 && !dialog.started(); ++i) {
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A failure here returns from this helper alone and the calling step goes on; RunScript
        // sees the fatal failure afterwards and ends the dialog.
        ASSERT_TRUE(dialog.started());
    }
    intptr_t Run() { return dialog.Run(); }

    // Built first and destroyed last, so it covers the dialog's whole life and the registrations
    // made in SetUp.
    test::ScopedHome home;
    Script script;
    MainDialog dialog{FXWARDEN};
};

} // namespace

TEST_F(ScannerDialogs, ListsMovesHelpAndAbout) {
    Offer(dxtest::kPass, "A Pass");
    Offer(dxtest::kMonoToStereo, "B Widen");
    Offer(dxtest::kPcmOnly, "C Pcm");
    Offer(dxtest::kSixChannels, "D Six");
    // Has a complete record saying enabled, yet must show up in neither list.
    Offer(dxhost::ExclusionClsid(5), "Excluded");
    Registry::SetDword(Hive::CurrentUser, dxhost::RecordKey(dxhost::ExclusionClsid(5)), "Enable", 1);
    Registry::SetDword(Hive::CurrentUser, dxhost::RecordKey(dxhost::ExclusionClsid(5)), "Modes", 15);
    int questions = 0, abouts = 0;
    script[kQuestionTitle] = [&](HWND q) {
        ++questions;
        Click(q, kIdCancel);
    };
    script[kAboutTitle] = [&](HWND a) {
        ++abouts;
        Click(a, kIdOk);
    };
    script[kMainTitle] = [&](HWND d) {
        WaitForStart(d);
        // After the start pass the three that passed their test are enabled and "D Six" is
        // disabled.
        EXPECT_EQ(Lines(d, kIdEnabledList), (NameList{"A Pass", "B Widen", "C Pcm"}));
        EXPECT_EQ(Lines(d, kIdDisabledList), (NameList{"D Six"}));
        EXPECT_EQ(Selection(d, kIdEnabledList), 0);

        // Without a selection nothing moves.
        SendDlgItemMessage(d, kIdEnabledList, LB_SETCURSEL, WPARAM(-1), 0);
        Click(d, kIdDisable);
        EXPECT_EQ(Lines(d, kIdEnabledList).size(), 3u);

        // Index 1 is "B Widen". Once it has left, "C Pcm" moves up to index 1 and takes the
        // selection, and "B Widen" sorts in ahead of "D Six".
        SendDlgItemMessage(d, kIdEnabledList, LB_SETCURSEL, 1, 0);
        Click(d, kIdDisable);
        EXPECT_EQ(Lines(d, kIdEnabledList), (NameList{"A Pass", "C Pcm"}));
        EXPECT_EQ(Lines(d, kIdDisabledList), (NameList{"B Widen", "D Six"}));
        EXPECT_EQ(Selection(d, kIdEnabledList), 1); // the next plug-in
        EXPECT_EQ(Selection(d, kIdDisabledList), 0); // the one just moved
        EXPECT_EQ(Record(dxtest::kMonoToStereo, "Enable"), 0u);

        // "Test" 0: re-tested without asking.
        SendDlgItemMessage(d, kIdDisabledList, LB_SETCURSEL, 0, 0);
        Click(d, kIdEnable);
        EXPECT_EQ(questions, 0);
        EXPECT_EQ(Lines(d, kIdEnabledList), (NameList{"A Pass", "B Widen", "C Pcm"}));
        EXPECT_EQ(Selection(d, kIdEnabledList), 1);
        EXPECT_EQ(Record(dxtest::kMonoToStereo, "Enable"), 1u);

        // A failed re-test leaves it where it is.
        SendDlgItemMessage(d, kIdDisabledList, LB_SETCURSEL, 0, 0);
        Click(d, kIdEnable);
        EXPECT_EQ(Lines(d, kIdDisabledList), (NameList{"D Six"}));

        Click(d, kIdHelp);
        // A fatal check, because the lines below index both elements.
        ASSERT_EQ(g_help.size(), 2u);
        EXPECT_EQ(g_help[0], "xdg-open");
        EXPECT_EQ(std::filesystem::path(g_help[1]).filename(), "Fxwarden.html");

        EXPECT_EQ(GetMenuString(dialog.menu(), 0, MF_BYPOSITION), kAboutEntry);
        // Sets the choice before the right click opens the popup menu, which would otherwise wait
        // for a user.
        ChoosePopupCommandForTest(kAboutCommand);
        SendMessage(d, WM_RBUTTONUP, 0, MakeLParam(20, 20));
        Pump();
        // The system uses the low four bits of a WM_SYSCOMMAND wParam, so a handler has to mask
        // them; with 3 added the command must still open the box. Together with the popup that
        // makes two.
        SendMessage(d, WM_SYSCOMMAND, WPARAM(kAboutCommand + 3), 0);
        EXPECT_EQ(abouts, 2);
        Click(d, kIdFinish);
    };
    EXPECT_EQ(Run(), kIdFinish);
}

TEST_F(ScannerDialogs, ACrashedPluginAsksBeforeItsRetest) {
    Offer(dxtest::kPass, "Pass");
    Offer(dxtest::kCrash, "Crash");
    int questions = 0;
    // Captured by reference, so the step below can change the reply between two clicks.
    int answer = kIdCancel;
    script[kQuestionTitle] = [&](HWND q) {
        ++questions;
        Click(q, answer);
    };
    script[kMainTitle] = [&](HWND d) {
        WaitForStart(d);
        EXPECT_EQ(Lines(d, kIdEnabledList), (NameList{"Pass"}));
        ASSERT_EQ(Lines(d, kIdDisabledList), (NameList{"Crash"}));
        EXPECT_EQ(Record(dxtest::kCrash, "Test"), 1u);
        // The focus going to the disabled list clears its selection.
        SendDlgItemMessage(d, kIdDisabledList, LB_SETCURSEL, 0, 0);
        // WM_COMMAND carries the control id in the low word and the notification in the high one;
        // the shift binds tighter than the |.
        SendMessage(d, WM_COMMAND, WPARAM(kIdDisabledList | LBN_SETFOCUS << 16), 0);
        EXPECT_EQ(Selection(d, kIdDisabledList), -1);

        SendDlgItemMessage(d, kIdDisabledList, LB_SETCURSEL, 0, 0);
        Click(d, kIdEnable);
        EXPECT_EQ(questions, 1);
        EXPECT_EQ(Lines(d, kIdDisabledList), (NameList{"Crash"}));
        answer = kIdOk;
        // The selection is not set again, so it has to survive the cancelled question. This time
        // OK lets the test run, and the plug-in stays disabled with its "Test" mark still 1.
        Click(d, kIdEnable); // crashes its child again
        EXPECT_EQ(questions, 2);
        EXPECT_EQ(Lines(d, kIdDisabledList), (NameList{"Crash"}));
        EXPECT_EQ(Record(dxtest::kCrash, "Test"), 1u);
        Click(d, kIdFinish);
    };
    EXPECT_EQ(Run(), kIdFinish);
}

TEST_F(ScannerDialogs, WithoutTheHostFiltersTheErrorShowsAndTheProgramEnds) {
    // Takes back one of the two host filters SetUp registered, so it has to run after SetUp and
    // before the dialog starts.
    Registry::DeleteKey(Hive::LocalMachine, "SOFTWARE\\Classes\\CLSID\\" + ds::GuidToText(ds::CLSID_DsVelmorSrc));
    Offer(dxtest::kPass, "Pass");
    int errors = 0;
    script[kErrorTitle] = [&](HWND e) {
        ++errors;
        EXPECT_EQ(GetWindowText(e), "Error !");
        Click(e, kIdOk);
    };
    // Clicks nothing: after the error box the dialog ends by itself, and Run() answers kIdCancel.
    script[kMainTitle] = [&](HWND d) { WaitForStart(d); };
    EXPECT_EQ(Run(), kIdCancel);
    EXPECT_EQ(errors, 1);
    // No "Test" value at all: the start stopped before this plug-in was tried.
    EXPECT_FALSE(Record(dxtest::kPass, "Test").has_value());
}

TEST_F(ScannerDialogs, WithoutComTheBoxShowsAndTheListsStayEmpty) {
    Offer(dxtest::kPass, "Pass");
    // Answers the message box without a user, and MessageBoxTestCount() below shows that it came
    // up once.
    SetMessageBoxTestAnswer(1);
    ds::SetCoInitializeFailForTest(true);
    script[kMainTitle] = [&](HWND d) {
        // WaitForStart would use up its limit and fail, since the dialog is expected not to start;
        // a few rounds give a wrong start the chance to show.
        for (int i = 0; i < 5; ++i) Pump();
        EXPECT_FALSE(dialog.started());
        EXPECT_TRUE(Lines(d, kIdEnabledList).empty());
        EXPECT_TRUE(Lines(d, kIdDisabledList).empty());
        Click(d, kIdFinish);
    };
    EXPECT_EQ(Run(), kIdFinish);
    // TearDown leaves this switch alone, so it is set back here. The checks in the step are
    // EXPECTs, which do not leave the test early.
    ds::SetCoInitializeFailForTest(false);
    EXPECT_EQ(MessageBoxTestCount(), 1);
}

// Pictures of the main dialog and the wait box: window images always, the screen as well under
// a virtual X server.
TEST_F(ScannerDialogs, MainDialogAndWaitBoxShowOnTheScreen) {
    Offer(dxtest::kPass, "Float Pass-Through");
    Offer(dxtest::kMonoToStereo, "Mono To Stereo");
    Offer(dxtest::kSixChannels, "Six Channels");
    const std::string out = test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    const bool on_screen = std::getenv("MIZAR_SCREEN_CHECK") != nullptr;
    auto picture = [&](HWND d, const std::string& name) {
        ASSERT_TRUE(GrabWindowToPng(d, out + name + "_window.png"));
        if (!on_screen) return;
        const std::string shot = out + name + "_screen.png";
        double differ = 1;
        // The screen may lag behind the window, so up to 40 shots are taken until under 2 %
        // differs. Starting at 1 makes sure that at least one is taken.
        for (int i = 0; i < 40 && differ >= 0.02; ++i) {
            mizar::test::SettleScreen();
            ASSERT_TRUE(GrabScreenToPng(shot));
            differ = mizar::test::ScreenDifference(d, shot);
        }
        EXPECT_LT(differ, 0.02) << name;
    };
    // The wait box is reached through this callback and not through the script, and it has to be
    // set before Run().
    dialog.on_wait_box = [&](HWND wait) {
        ASSERT_TRUE(wait);
        EXPECT_EQ(GetWindowText(wait), kWaitTitle);
        picture(wait, "fxwarden_wait_box");
    };
    script[kMainTitle] = [&](HWND d) {
        WaitForStart(d);
        picture(d, "fxwarden_main_dialog");
        Click(d, kIdFinish);
    };
    Run();
}

TEST(ScannerDialogScreens, VirtualXServerShowsTheDialogs) {
    // The child process has this variable set, so the check keeps it from starting a further
    // child. A machine without xvfb-run skips the test and does not fail it.
    if (std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "inside the child";
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run";
    EXPECT_EQ(test::RunSelfUnderXvfb("ScannerDialogs.MainDialogAndWaitBoxShowOnTheScreen"), 0)
        << "the screen differs; run it by hand";
}
