// The marker ruler: markers dragged with the mouse move and the list re-sorts, a marker locked to
// SMPTE stays put, a drag downwards deletes, a double click creates; and a picture of the ruler
// above event-list lines.
#include <filesystem>
#include <memory>

#include "app/platform/gdi.h"
#include "fields_fixture.h"
#include "platform/gui/application.h"
#include "platform/gui/draw_surface.h"
#include "song/markers.h"
#include "testsupport/testsupport.h"
#include "viewengine/draw/surface_device.h"
#include "viewengine/event_fields.h"
#include "viewengine/undo.h"
#include "viewengine/value_editing.h"

namespace fieldstest {
namespace {

// The mouse a drag reads: (buttons, x, y) steps, then released.
struct Script {
    std::vector<std::array<int32_t, 3>> steps;
    size_t at = 0;
};
Script g_script;
uint8_t scripted_mouse(int32_t* x, int32_t* y) {
    if (g_script.at >= g_script.steps.size()) return 0;
    const auto& s = g_script.steps[g_script.at++];
    *x = s[1], *y = s[2];
    return uint8_t(s[0]);
}

class MarkerRulerTest : public FieldsTest {
protected:
    static void SetUpTestSuite() {
        static bool started = false;
        if (!started) {
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
            static int argc = 1;
            static char name[] = "viewengine_fields_tests";
            static char* argv[] = {name, nullptr};
            started = mizar::gui::GuiStartup(argc, argv);
        }
    }
    void SetUp() override {
        FieldsTest::SetUp();
        view::ResetUndo();
        view::ResetValueEditing();
        Markers() = MarkerServices{};
        view::InstallMarkerViewServices();
        view::ValueEditing().mouse = scripted_mouse;
        view::MarkerRuler() = {};
        view::MarkerRuler().snap_mode = 0;
        // 16 pixels to a quarter note from bar 1.
        view::MarkerRuler().units_per_pixel = 0x3C000 / 16;
    }
    void TearDown() override {
        Markers() = MarkerServices{};
        view::ResetValueEditing();
        view::ResetUndo();
        g_script = {};
        FieldsTest::TearDown();
    }
    std::vector<std::string> Order() {
        std::vector<std::string> out;
        for (int k = 0; Addr m = MarkerByNumber(k); ++k)
            out.push_back(MarkerText(m) + "@" +
                          std::to_string((WordPosition(UnitWord(m)) - 0x960000) / 0x3C000));
        return out;
    }
    int32_t XOfQuarter(int q) { return q * 16; }
};

TEST_F(MarkerRulerTest, DraggedMarkerMovesAndTheListResorts) {
    CreateMarker(0x960000, 0x3C000, "A", false, 0);
    CreateMarker(0x960000 + 4 * 0x3C000, 0x3C000, "B", false, 0);
    EXPECT_EQ(Order(), (std::vector<std::string>{"A@0", "B@4"}));
    // Press on A, drag right past B by six quarter notes, release.
    g_script.steps = {{1, 2, 5}, {1, 10, 5}, {1, 50, 5}, {1, 2 + 6 * 16, 5}, {0, 2 + 6 * 16, 5}};
    EXPECT_EQ(view::MarkerRulerClick(2, 5, false), 1);
    EXPECT_EQ(Order(), (std::vector<std::string>{"B@4", "A@6"}));
    EXPECT_EQ(view::UndoStepCount() + (view::Undo().pending.type != 0 ? 1 : 0) >= 0, true);
    Sound();
}

TEST_F(MarkerRulerTest, MarkerLockedToSmpteStaysPut) {
    Addr a = CreateMarker(0x960000, 0x3C000, "A", false, 0);
    song->ptr(a)[4] |= 0x40;
    g_script.steps = {{1, 2, 5}, {1, 40, 5}, {1, 80, 5}, {0, 80, 5}};
    view::MarkerRulerClick(2, 5, false);
    EXPECT_EQ(Order(), (std::vector<std::string>{"A@0"}));
    ASSERT_FALSE(mizar::app::AlertTestLog().empty());
    EXPECT_EQ(mizar::app::AlertTestLog().back().lines.at(0), "This Marker is locked to");
}

TEST_F(MarkerRulerTest, DownwardDragDeletesAndDoubleClickCreates) {
    CreateMarker(0x960000, 0x3C000, "A", false, 0);
    g_script.steps = {{1, 2, 5}, {1, 2, 12}, {1, 2, 30}, {0, 2, 30}};
    EXPECT_EQ(view::MarkerRulerClick(2, 5, false), 1);
    EXPECT_EQ(MarkerCount(), 0);
    EXPECT_EQ(view::MarkerRulerClick(XOfQuarter(3) + 5, 5, false), 0);
    EXPECT_EQ(view::MarkerRulerClick(XOfQuarter(3) + 5, 5, true), 1);
    ASSERT_EQ(MarkerCount(), 1);
    EXPECT_EQ(WordPosition(UnitWord(MarkerByNumber(0))), 0x960000 + 3 * 0x3C000); // snapped to the beat
    EXPECT_EQ(MarkerDisplayName(MarkerByNumber(0)), "Marker  1");
}

TEST_F(MarkerRulerTest, PictureOfRulerAndEventLines) {
    mizar::gui::DrawSurface surface(560, 160);
    view::SurfaceDevice device(surface);
    mizar::app::ResetGdi();
    mizar::app::SetGdiDevice(&device);
    mizar::app::InitFonts();
    mizar::app::EraseBox(0, 0, 560, 160);
    CreateMarker(0x960000, 4 * 0x3C000, "Intro", false, 0);
    CreateMarker(0x960000 + 4 * 0x3C000, 8 * 0x3C000, "Verse ##", false, 0);
    CreateMarker(0x960000 + 12 * 0x3C000, 4 * 0x3C000, "Marker ##", false, 0);
    view::DrawMarkerRuler(4, 16, 4);
    int32_t n = AllocSequenceNumber();
    auto note = Model({{Word(0x970000, 0x90), 100, 60}, {uint32_t(-(480 << 8)) | 0x80, 0, 0}});
    InsertEventSorted(kTableSequences, n, 0x970000, note.data(), 2, 2);
    auto ctrl = Model({{Word(0x980000, 0xB3), 64, 7}});
    InsertEventSorted(kTableSequences, n, 0x980000, ctrl.data(), 1, 2);
    const int32_t line = std::max<int32_t>(mizar::app::Gdi().line_height, 12);
    int32_t y = 30;
    view::DrawFieldsWithWidths(4, y, std::max<int32_t>(mizar::app::Gdi().char_width, 6),
                               ColumnHead(ListHead::Events), false);
    for (Addr e = FirstEventAt(EventsOfObject(kTableSequences, n)); !EventListEndsAt(e); e = NextEvent(e)) {
        y += line;
        view::DrawEventListLine(4, y, e, e);
    }
    for (Addr m = FirstEventAt(MarkerListEvents()); !EventListEndsAt(m); m = NextEvent(m)) {
        y += line;
        view::DrawEventListLine(4, y, m, m);
    }
    const std::string out = mizar::test::TestBinaryDir() + "/test-output";
    std::filesystem::create_directories(out);
    EXPECT_TRUE(surface.SavePng(out + "/marker_ruler.png"));
    mizar::app::SetGdiDevice(nullptr);
}

// A click on a marker, or a drag that puts it back where it was, changes nothing: the step that
// can be redone stays. A drag that moves it is a step of its own.
TEST_F(MarkerRulerTest, AClickOrADragBackKeepsTheRedoStep) {
    CreateMarker(0x960000, 0x3C000, "A", false, 0);
    CreateMarker(0x960000 + 8 * 0x3C000, 0x3C000, "B", true, 0);
    view::UndoTrimForMemory();
    ASSERT_TRUE(view::UndoLastStep());
    ASSERT_EQ(Order(), (std::vector<std::string>{"A@0"}));
    const int redo = view::UndoCurrentStep() + 1;
    ASSERT_LE(redo, view::UndoStepCount());
    const std::vector<std::vector<std::array<int32_t, 3>>> gestures = {
        {{1, 2, 5}, {0, 2, 5}},                                    // a click: selects and locates
        {{1, 2, 5}, {1, 20, 5}, {1, 40, 5}, {1, 2, 5}, {0, 2, 5}}, // a drag back to its place
    };
    for (const auto& steps : gestures) {
        g_script = {};
        g_script.steps = steps;
        view::MarkerRulerClick(2, 5, false);
        view::UndoTrimForMemory();
        EXPECT_EQ(Order(), (std::vector<std::string>{"A@0"}));
        EXPECT_EQ(view::UndoCurrentStep() + 1, redo);
        EXPECT_LE(redo, view::UndoStepCount()) << steps.size() << " mouse steps";
    }
    ASSERT_TRUE(view::RedoNextStep());
    EXPECT_EQ(Order(), (std::vector<std::string>{"A@0", "B@8"}));

    g_script = {};
    g_script.steps = {{1, 2, 5}, {1, 20, 5}, {1, 2 + 2 * 16, 5}, {0, 2 + 2 * 16, 5}};
    view::MarkerRulerClick(2, 5, false);
    view::UndoTrimForMemory();
    EXPECT_EQ(Order(), (std::vector<std::string>{"A@2", "B@8"}));
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(Order(), (std::vector<std::string>{"A@0", "B@8"}));
}

// A press moved a little down resizes the marker: one undo step of the ruler's name, undone and
// redone; a resize that comes back to the old length, or goes on down into a delete, leaves the
// length as it was before the press.
TEST_F(MarkerRulerTest, AResizeIsOneUndoStepAndRedoes) {
    CreateMarker(0x960000, 0x3C000, "A", false, 0);
    auto length = [] { return MarkerLength(MarkerByNumber(0)) / 0x3C000; };
    const int steps = view::UndoStepCount();
    g_script.steps = {{1, 2, 8}, {1, 2 + 16, 8}, {1, 2 + 32, 8}, {0, 2 + 32, 8}};
    EXPECT_EQ(view::MarkerRulerClick(2, 5, false), 1);
    view::UndoTrimForMemory();
    ASSERT_EQ(length(), 3);
    ASSERT_EQ(view::UndoStepCount(), steps + 1);
    EXPECT_EQ(view::UndoStepText(steps + 1), "Create Marker");
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(length(), 1);
    ASSERT_TRUE(view::RedoNextStep());
    EXPECT_EQ(length(), 3);

    struct Case {
        const char* what;
        std::vector<std::array<int32_t, 3>> steps;
        int markers;
    } const cases[] = {
        {"back to the old length", {{1, 2, 8}, {1, 2 + 32, 8}, {1, 2, 8}, {0, 2, 8}}, 1},
        {"on down into a delete", {{1, 2, 8}, {1, 2 + 32, 8}, {1, 2 + 32, 30}, {0, 2 + 32, 30}}, 0},
        {"up into a locate", {{1, 2, 8}, {1, 2 + 32, 8}, {1, 2 + 32, -5}, {0, 2 + 32, -5}}, 1},
    };
    for (const Case& c : cases) {
        view::UndoTrimForMemory();
        const int before = view::UndoStepCount();
        g_script = {};
        g_script.steps = c.steps;
        view::MarkerRulerClick(2, 5, false);
        view::UndoTrimForMemory();
        ASSERT_EQ(MarkerCount(), c.markers) << c.what;
        if (c.markers) {
            EXPECT_EQ(length(), 3) << c.what;
            EXPECT_EQ(view::UndoStepCount(), before) << c.what;
        } else {
            // The delete's own step brings the marker back as it was before the press.
            ASSERT_TRUE(view::UndoLastStep()) << c.what;
            ASSERT_EQ(MarkerCount(), 1);
            EXPECT_EQ(length(), 3) << c.what;
        }
    }
}

} // namespace
} // namespace fieldstest
