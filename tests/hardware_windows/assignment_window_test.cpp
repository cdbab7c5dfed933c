// The controller assignment window on screen: the tree of a unit's default assignments, the
// parameter box beside it, clicks on the rows, and its picture under a virtual X server.
#include "hardware/windows/assignment_window_view.h"
#include "testsupport/checkout_paths.h"

#include "app/platform/alert.h"
#include "editors/track_mixer_window.h"
#include "environment/env_objects.h"
#include "environment/track_mixer.h"
#include "hardware/windows/assignment_drag_view.h"
#include "platform/gui/application.h"
#include "platform/gui/frame_overlay.h"
#include "song/arena.h"
#include "song/layout.h"
#include "song/sequence.h"

#include "app/menu_items.h"
#include "app/window_record.h"
#include "hardware/surface/assignment_list.h"
#include "hardware/surface/surface_windows.h"
#include "hardware/windows/device_window_view.h"
#include "platform/gui/window.h"
#include "viewengine/typed_entry.h"
#include "windows_fixture.h"

#include <filesystem>
#include <unistd.h>

using namespace mizar;
using namespace mizar::hardware::surface;

namespace {

std::string AssignmentShotPath() {
    return test::TestBinaryDir() + "/test-output/surface-assignment-window.png";
}
constexpr int kControlType = 0x48;

class AssignmentWindowTest : public WindowsTest {
protected:
    void TearDown() override {
        CloseAllSurfaceWindows();
        ResetSurfaceLayerForTest();
        SurfaceWindowHostSet() = SurfaceWindowHost{};
        WindowsTest::TearDown();
    }
    // The program's own surface with its default assignments, and the window over them.
    SurfaceWindow* Open() {
        OpenFrameAndSong();
        ResetSurfaceLayerForTest();
        SetSurfaceProgramFolder(SURFACE_STAGE_ROOT);
        EXPECT_EQ(InitSurfaceSubsystem(), 1);
        InstallSurfaceWindowViews();
        Handle d = AddSurfaceDeviceOfModel(kControlType, 0);
        if (!d) return nullptr;
        if (AssignmentListCount() == 0) InstallModuleDefaultAssignments(d, -1);
        DeselectAllAssignments();
        OpenAllAssignmentHeaders();
        RebuildAssignmentWindow();
        SetSurfaceWindowOpenPosition(10, 10, 960, 560);
        OpenSurfaceWindowKind(kAssignmentWindow);
        SurfaceWindow* w = FindSurfaceWindow(
            nullptr, (uint32_t(kAssignmentWindow) << 16) | kAnyData | kAnyDevice, nullptr, nullptr);
        if (w) Paint(*w);
        return w;
    }
    void Paint(SurfaceWindow& w) {
        app::WindowRecord* r = SurfaceWindowRecord(w);
        gui::InvalidateRect(r->window, nullptr, false);
        gui::UpdateWindow(r->window);
        Pump();
    }
    void Pump() {
        for (int i = 0; i < 10; ++i) {
            gui::Msg m;
            for (int k = 0; k < 50 && gui::PeekMessage(&m); ++k)
                gui::DispatchMessage(&m);
            gui::ProcessPendingEvents();
            usleep(10000);
        }
    }
    bool RowAt(int32_t row, int32_t* x, int32_t* y) {
        for (const AssignmentWindowHit& h : AssignmentWindowHits())
            if (h.what == kAssignmentRowHit && h.index == row) {
                *x = h.x + h.w / 2, *y = h.y + h.h / 2;
                return true;
            }
        return false;
    }
    // The unit's panel is the whole device: its window is opened as a plain device window, whose
    // one element row stands in for the panel the module would draw.
    SurfaceWindow* OpenDeviceWindow(Handle d, int32_t x, int32_t width) {
        SetSurfaceWindowOpenPosition(x, 0, width, 900);
        SurfaceWindow* w = OpenSurfaceWindow((uint32_t(kDeviceWindow) << 16) | kAnyData, d, d);
        if (w) Paint(*w);
        return w;
    }
    // A press on element 0's row of a device window, dragged to `at` (the device window's
    // coordinates: the mouse is captured there) and released.
    void DragElement(SurfaceWindow& dw, gui::Point at) {
        int32_t rx = 0, ry = 0;
        ASSERT_TRUE(SurfaceWindowPartAt(dw, -2, 0, &rx, &ry));
        gui::HWND h = SurfaceWindowRecord(dw)->window;
        gui::SetKeyStateForTest(gui::VK_LBUTTON, true);
        gui::PostMessage(h, gui::WM_MOUSEMOVE, gui::MK_LBUTTON, gui::MakeLParam(rx + 4, ry));
        gui::PostMessage(h, gui::WM_MOUSEMOVE, gui::MK_LBUTTON, gui::MakeLParam(at.x, at.y));
        gui::PostMessage(h, gui::WM_MOUSEMOVE, gui::MK_LBUTTON, gui::MakeLParam(at.x + 1, at.y));
        gui::PostMessage(h, gui::WM_LBUTTONUP, 0, gui::MakeLParam(at.x + 1, at.y));
        gui::SendMessage(h, gui::WM_LBUTTONDOWN, gui::MK_LBUTTON, gui::MakeLParam(rx, ry));
        gui::SetKeyStateForTest(gui::VK_LBUTTON, false);
        Pump();
    }
    // A point of one window in another's coordinates.
    static gui::Point Between(gui::HWND from, gui::HWND to, gui::Point p) {
        gui::ClientToScreen(from, &p);
        gui::ScreenToClient(to, &p);
        return p;
    }
    void Click(SurfaceWindow& w, int32_t row, uint32_t keys = 0) {
        int32_t x = 0, y = 0;
        ASSERT_TRUE(RowAt(row, &x, &y)) << row;
        app::WindowRecord* r = SurfaceWindowRecord(w);
        gui::SendMessage(r->window, gui::WM_LBUTTONDOWN, gui::MK_LBUTTON | keys, gui::MakeLParam(x, y));
        gui::SendMessage(r->window, gui::WM_LBUTTONUP, keys, gui::MakeLParam(x, y));
        Paint(w);
    }
};

TEST_F(AssignmentWindowTest, TheTreeOfTheDefaultsAndClicksOnItsRows) {
    SurfaceWindow* w = Open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->title, "Controller Assignments");
    ASSERT_GT(AssignmentListCount(), 8);
    EXPECT_EQ(DrawAssignmentRow(0).name.rfind("Zone: Control Surface: ", 0), 0u);
    int32_t x, y;
    EXPECT_TRUE(RowAt(0, &x, &y));
    EXPECT_TRUE(RowAt(5, &x, &y));
    Click(*w, 5);
    Click(*w, 2, gui::MK_SHIFT);
    std::vector<int32_t> sel;
    for (int32_t k = 0; k < AssignmentListCount(); ++k)
        if (AssignmentSelected(k)) sel.push_back(k);
    EXPECT_EQ(sel, (std::vector<int32_t>{2, 3, 4, 5}));
    Click(*w, 7);
    EXPECT_EQ(SelectedAssignmentCount(), 1);
    EXPECT_TRUE(AssignmentSelected(7));
    // The zone header: the box shows only Class and Controller name.
    Click(*w, 0);
    EXPECT_EQ(VisibleAssignmentBoxRows(), (std::vector<int>{0, 12}));
    // Its triangle closes the zone: only the header stays in the list.
    for (const AssignmentWindowHit& h : AssignmentWindowHits())
        if (h.what == kAssignmentTriangleHit && h.index == 0) {
            app::WindowRecord* r = SurfaceWindowRecord(*w);
            gui::SendMessage(r->window, gui::WM_LBUTTONDOWN, gui::MK_LBUTTON,
                             gui::MakeLParam(h.x + 4, h.y + 4));
            gui::SendMessage(r->window, gui::WM_LBUTTONUP, 0, gui::MakeLParam(h.x + 4, h.y + 4));
            break;
        }
    Paint(*w);
    EXPECT_FALSE(AssignmentHeaderOpen(0));
    EXPECT_FALSE(RowAt(2, &x, &y));
}

TEST_F(AssignmentWindowTest, TypingIntoTheMessageFieldStoresItsBytes) {
    SurfaceWindow* w = Open();
    ASSERT_NE(w, nullptr);
    Click(*w, 3);
    Click(*w, 4, gui::MK_SHIFT);
    ASSERT_EQ(SelectedAssignmentCount(), 2);
    // The Message row of the box opens the entry; Return (the entry's end) stores the text.
    const AssignmentWindowHit* field = nullptr;
    for (const AssignmentWindowHit& h : AssignmentWindowHits())
        if (h.what == kAssignmentBoxHit && h.index == 2) field = &h;
    ASSERT_NE(field, nullptr);
    app::WindowRecord* r = SurfaceWindowRecord(*w);
    const int32_t fx = field->x + 10, fy = field->y + 4;
    gui::SendMessage(r->window, gui::WM_LBUTTONDOWN, gui::MK_LBUTTON, gui::MakeLParam(fx, fy));
    gui::SendMessage(r->window, gui::WM_LBUTTONUP, 0, gui::MakeLParam(fx, fy));
    ASSERT_TRUE(view::EntryField().open);
    view::SpecEntrySetText("E0 L H");
    view::SpecEndTextEntry();
    Paint(*w);
    for (int32_t k : {3, 4}) {
        EXPECT_EQ(MessageText(AssignmentAt(k), kItemMessage), "E0 Lo7 Hi7 ") << k;
        EXPECT_EQ(DrawAssignmentRow(k).message, "E0 Lo7 Hi7 ");
    }
    EXPECT_EQ(NewestSurfaceUndoStep()->name, "Parameter Change");
}

// The item of a menu bar whose title starts with `title`, searched through the submenus.
const app::MenuItem* FindItem(const app::MenuItem* list, const std::string& title) {
    for (; list && list->kind; ++list) {
        if (list->kind == app::kMenuSubmenu) {
            if (const app::MenuItem* i = FindItem(list->list, title)) return i;
        } else if (list->title && std::string(list->title).rfind(title, 0) == 0) {
            return list;
        }
    }
    return nullptr;
}

TEST_F(AssignmentWindowTest, MenusAnswerQuestionsAndRunCommands) {
    SurfaceWindow* w = Open();
    ASSERT_NE(w, nullptr);
    const app::MenuItem* learn = FindItem(AssignmentWindowMenus(), " &Learn Message");
    const app::MenuItem* rebuild = FindItem(AssignmentWindowMenus(), " Rebuid defaults");
    const app::MenuItem* fresh = FindItem(AssignmentWindowMenus(), " &Empty Controller Assignment");
    const app::MenuItem* paste = FindItem(AssignmentWindowMenus(), " &Paste");
    ASSERT_TRUE(learn && rebuild && fresh && paste);
    // Asking whether an item is checked or enabled runs nothing.
    EXPECT_EQ(learn->handler(int16_t(app::kMenuAsksChecked)), 0);
    EXPECT_EQ(learn->handler(int16_t(app::kMenuAsksEnabled)), 1);
    EXPECT_EQ(LearnMode(), 0);
    EXPECT_EQ(paste->handler(int16_t(app::kMenuAsksEnabled)), 0);
    const int32_t count = AssignmentListCount();
    fresh->handler(0);
    EXPECT_EQ(AssignmentListCount(), count + 1);
    EXPECT_EQ(SelectedAssignmentCount(), 1);
    EXPECT_EQ(AssignmentItemString(AssignmentAt(FirstSelectedAssignment()), kItemFlash), "Current parameter");
    learn->handler(0);
    EXPECT_EQ(LearnMode(), 1);
    EXPECT_EQ(learn->handler(int16_t(app::kMenuAsksChecked)), 1);
    learn->handler(0); // nothing learned: the new record goes again
    EXPECT_EQ(LearnMode(), 0);
    EXPECT_EQ(AssignmentListCount(), count);
}

TEST_F(AssignmentWindowTest, AnElementDraggedFromItsDeviceWindowOntoTheFaderBankField) {
    SurfaceWindow* a = Open();
    ASSERT_NE(a, nullptr);
    Handle d = CurrentSurfaceDevice();
    ASSERT_NE(d, nullptr);
    // The device window on the left, the assignment window behind it reaching out to its right: the
    // group panel's fields lie inside the screen the toolkit has (800 x 600 here), right of the
    // device window.
    CloseAllSurfaceWindows();
    SurfaceWindow* dw = OpenDeviceWindow(d, 0, 400);
    ASSERT_NE(dw, nullptr);
    SetSurfaceWindowOpenPosition(0, 0, 1200, 700);
    OpenSurfaceWindowKind(kAssignmentWindow);
    a = FindSurfaceWindow(nullptr, (uint32_t(kAssignmentWindow) << 16) | kAnyData | kAnyDevice, nullptr,
                          nullptr);
    ASSERT_NE(a, nullptr);
    app::WindowRecord* ar = SurfaceWindowRecord(*a);
    app::WindowRecord* dr = SurfaceWindowRecord(*dw);
    gui::MoveWindow(ar->window, -320, 0, 1200, 700, true);
    Paint(*a);
    const AssignmentWindowHit* field = nullptr;
    for (const AssignmentWindowHit& h : AssignmentWindowHits())
        if (h.what == kAssignmentGroupFieldHit && h.index == 2) field = &h;
    ASSERT_NE(field, nullptr) << "the Track View Fader Bank field of group 1";
    int32_t rect[4] = {};
    EXPECT_NE(AssignmentWindowGroupFieldAt(field->x + 2, field->y + 2, rect), nullptr);
    EXPECT_EQ(rect[2], field->w);
    const gui::Point at = Between(ar->window, dr->window, {field->x + field->w / 2, field->y + field->h / 2});
    const int32_t before = AssignmentListCount();
    DragElement(*dw, at);
    ASSERT_EQ(AssignmentListCount(), before + 1);
    EXPECT_EQ(LastSurfaceDrop().setting, 2);
    EXPECT_EQ(LastSurfaceDrop().width, field->w) << "the frame went round the field";
    int32_t made = -1;
    for (int32_t k = 0; k < AssignmentListCount(); ++k)
        if (AsgClass(AssignmentAt(k)->data) == kClassGroupSetting && AsgElement(AssignmentAt(k)->data) == 0 &&
            AsgObject(AssignmentAt(k)->data) == 2 && AsgDevice(AssignmentAt(k)->data) == SurfaceIdOf(d))
            made = k;
    ASSERT_GE(made, 0);
    EXPECT_TRUE(AssignmentSelected(made));
    EXPECT_EQ(SelectedAssignmentCount(), 1);
    // Dropped there again and replaced: still one record for the control.
    app::AlertTestAnswers({2});
    DragElement(*dw, at);
    app::AlertTestReset();
    EXPECT_EQ(AssignmentListCount(), before + 1);
    // Released beside every field: nothing is made.
    int32_t rx = 0, ry = 0;
    ASSERT_TRUE(SurfaceWindowPartAt(*dw, -2, 0, &rx, &ry));
    DragElement(*dw, {rx + 8, ry + 2});
    EXPECT_EQ(LastSurfaceDrop().cls, -1);
    EXPECT_EQ(AssignmentListCount(), before + 1);
    // A double click on the row selects the element's records, the one just made among them.
    int32_t records = 0;
    for (int32_t k = 0; k < AssignmentListCount(); ++k) {
        const uint8_t* r = AssignmentAt(k)->data;
        records += AsgClass(r) != kClassZone && AsgClass(r) != kClassModeTitle && AsgElement(r) == 0 &&
                   AsgDevice(r) == SurfaceIdOf(d);
    }
    EXPECT_GE(records, 2) << "the unit's default for the element and the new one";
    DeselectAllAssignments();
    gui::SendMessage(dr->window, gui::WM_LBUTTONDBLCLK, gui::MK_LBUTTON, gui::MakeLParam(rx, ry));
    gui::SendMessage(dr->window, gui::WM_LBUTTONUP, 0, gui::MakeLParam(rx, ry));
    Pump();
    EXPECT_EQ(SelectedAssignmentCount(), records);
    EXPECT_TRUE(AssignmentSelected(made));
}

// The drag as the windows see it: the frame over the target while the mouse is still held.
struct DragLook {
    SurfaceFieldParameter asked = nullptr;
    int calls = 0;
    bool framed = false;
    gui::Rect frame;
    std::string shot;
};
DragLook& Look() {
    static DragLook l;
    return l;
}
bool looking_field_parameter(const void* w, int32_t x, int32_t y, const uint8_t* d, SurfaceDropTarget* t) {
    // Each move sees what the one before it framed; the first frame shown is photographed.
    DragLook& l = Look();
    ++l.calls;
    gui::HWND shown = nullptr;
    l.framed = gui::FrameOverlayShown(&shown, &l.frame);
    if (l.framed && !l.shot.empty()) {
        gui::GrabWindowToPng(shown, l.shot);
        l.shot.clear();
    }
    return l.asked(w, x, y, d, t);
}

TEST_F(AssignmentWindowTest, AnElementDroppedOnATrackMixerStripsFaderAndPan) {
    ASSERT_NE(Open(), nullptr);
    Handle d = CurrentSurfaceDevice();
    CloseAllSurfaceWindows();
    // A folder of one MIDI instrument in the track mixer, right of the device window.
    song::SongArena* s = song::CurrentSong();
    ASSERT_NE(s, nullptr);
    const int32_t folder = song::HeaderU16(s, song::hdr::kCurrentFolder);
    ASSERT_GT(folder, 0);
    editors::InstallTrackMixerWindow();
    song::ClearFolderTracks(folder);
    const song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeInstrument, -1, -1, 0);
    ASSERT_NE(slot, 0u);
    const int32_t object = int32_t(slot - song::TableStart(s, song::kTableEnvironment));
    ASSERT_GE(song::AppendFolderTracks(folder, 1, object), 1);
    environment::SetMixerDefaultLayout();
    app::WindowRecord* mr = view::OpenWindowOfType(editors::tmx::kTrackMixerType, folder);
    ASSERT_NE(mr, nullptr);
    SurfaceWindow* dw = OpenDeviceWindow(d, 0, 280);
    ASSERT_NE(dw, nullptr);
    gui::MoveWindow(mr->window, 300, 0, 400, 560, true);
    Pump();
    uint8_t* c = static_cast<uint8_t*>(mr->content);
    const struct {
        int kind;
        int32_t memory;
    } cases[] = {{editors::kMixerVolume, 7}, {editors::kMixerPan, 10}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.memory);
        // The control's middle, found down the first strip.
        editors::MixerControlPlace place;
        bool found = false;
        const editors::MixerStripPlace strip = editors::MixerLayoutStrips(c).at(0);
        for (int32_t y = 0; y < 560 && !found; ++y)
            found = editors::MixerControlAt(c, strip.x + strip.width / 2, y, &place) && place.kind == k.kind;
        ASSERT_TRUE(found);
        EXPECT_EQ(place.object, object);
        // The unit's defaults may hold a record for that control already: the new one is added.
        app::AlertTestAnswers({3});
        const int32_t before = AssignmentListCount();
        Look() = DragLook{};
        Look().asked = SurfaceFieldParameterHook();
        Look().shot =
            test::TestBinaryDir() + "/test-output/surface-drop-on-mixer-" + std::to_string(k.memory) + ".png";
        SurfaceFieldParameterHook() = &looking_field_parameter;
        DragElement(*dw, Between(mr->window, SurfaceWindowRecord(*dw)->window,
                                 {place.x + place.width / 2, place.y + place.height / 2}));
        SurfaceFieldParameterHook() = Look().asked;
        EXPECT_TRUE(Look().framed);
        EXPECT_EQ(Look().frame, (gui::Rect{place.x, place.y, place.x + place.width, place.y + place.height}));
        EXPECT_FALSE(gui::FrameOverlayShown(nullptr, nullptr)) << "gone with the release";
        ASSERT_EQ(AssignmentListCount(), before + 1);
        EXPECT_EQ(LastSurfaceDrop().width, place.width) << "the frame went round the control";
        Handle made = AssignmentAt(FirstSelectedAssignment());
        EXPECT_EQ(AsgClass(made->data), kClassTrack);
        EXPECT_EQ(AsgObject(made->data), 0);
        EXPECT_EQ(AsgMemoryOffset(made->data), k.memory);
        EXPECT_EQ(made->data[asg::kFeedback], 9);
        EXPECT_EQ(AssignmentItemString(made, kItemFlash), "@tp");
    }
}

TEST_F(AssignmentWindowTest, PictureUnderXvfb) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    SurfaceWindow* w = Open();
    ASSERT_NE(w, nullptr);
    // Two records of different classes: every row, the differing fields mixed.
    int32_t first = -1, second = -1;
    for (int32_t k = 0; k < AssignmentListCount() && second < 0; ++k) {
        const uint32_t c = AsgClass(AssignmentAt(k)->data);
        if (c == kClassZone || c == kClassModeTitle) continue;
        if (first < 0)
            first = k;
        else if (c != AsgClass(AssignmentAt(first)->data))
            second = k;
    }
    ASSERT_GE(second, 0);
    ClickAssignmentRow(first, 0, true, false);
    ClickAssignmentRow(second, 0x04, true, false); // toggled into the selection
    AssignmentScrollRow() = 0;                     // the top of the tree in the picture
    Paint(*w);
    app::WindowRecord* r = SurfaceWindowRecord(*w);
    EXPECT_TRUE(gui::GrabWindowToPng(r->window, AssignmentShotPath()));
}

TEST(AssignmentWindowScreenshot, UnderXvfb) {
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "xvfb-run is not installed";
    std::filesystem::create_directories(std::filesystem::path(AssignmentShotPath()).parent_path());
    std::filesystem::remove(AssignmentShotPath());
    EXPECT_EQ(test::RunSelfUnderXvfb("AssignmentWindowTest.PictureUnderXvfb"), 0);
    EXPECT_TRUE(std::filesystem::exists(AssignmentShotPath()));
}

} // namespace
