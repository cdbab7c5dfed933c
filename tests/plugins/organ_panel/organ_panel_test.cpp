// The "TOK9" panel over the organ on the instrument test host: the factories' geometry, the build
// (which parameters have controls, which slots have readouts), the lid laid out and slid on a test
// clock, the preset previews following the registrations the organ publishes, the rotor switches
// and the morph lamp on the idle pass, and both lid states painted against reference pictures.
#include "fixture.h"
#include "panel_reference.h"
#include "testsupport/checkout_paths.h"

#include "graphics/timers.h"
#include "platform/gui/application.h"
#include "platform/gui/gdi.h"
#include "platform/gui/native_window.h"
#include "platform/gui/window.h"
#include "plugins/instruments/host/instrument_host.h"
#include "plugins/instruments/organ_panel.h"
#include "plugins/instruments/panel_link.h"
#include "testsupport/testsupport.h"
#include "widgets/controls/knobs.h"
#include "widgets/controls/picture_view.h"
#include "widgets/controls/range_control.h"
#include "widgets/controls/sliders.h"
#include "widgets/core/toolkit_state.h"
#include "widgets/instruments/organ_controls.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace mizar::plugins {
namespace {

using instruments::TonewheelOrganPlugin;
using instruments::host::InstrumentHost;
namespace gui = mizar::gui;

// The test clock, in milliseconds.
int64_t gClockMs = 0;
// The graphics timers read time through this function, so it stands still between calls to At()
// and slide positions come out as exact fractions.
int64_t TestClock() {
    return gClockMs;
}

// Samples per host block. The drag test also counts its energy windows in this unit.
constexpr int32_t kBlock = 128;

// Members are built in declaration order, and the host and the panel both take the organ in the
// initialiser list, so organ has to stay declared before them.
struct Tok9 {
    // Builds everything a test needs in one go. "cover" is the starting step of the "Cover"
    // parameter, 0 for a closed lid and 1 for an open one.
    explicit Tok9(int32_t cover = 0)
        : organ(new TonewheelOrganPlugin), host(instruments::kTonewheelOrganId, 44100, kBlock, 2, organ),
          panel(*organ) {
        widgets::test::StartEngineWithFixtures();
        widgets::WidgetsStateReset();
        gClockMs = 0;
        // A rate of 1000 counts per second makes one count of gClockMs one millisecond.
        graphics::GfxSetClockCounter(&TestClock, 1000);
        // Static storage keeps these strings alive after the constructor returns, because a
        // QApplication needs its argv for as long as it exists.
        static char arg0[] = "plugins_organ_panel_tests";
        static char* argv[] = {arg0, nullptr};
        EXPECT_TRUE(gui::GuiStartup(1, argv));
        // The class stays registered in the process, so a second fixture in the same run has to
        // skip this step.
        if (!gui::IsWindowClassRegistered("Tok9Host"))
            gui::RegisterWindowClass({"Tok9Host", 0, gui::DefWindowProc, 0, nullptr});
        window = gui::CreateWindowEx(0, "Tok9Host", "TOK9", gui::WS_POPUP | gui::WS_VISIBLE, 0, 0,
                                     instruments::kOrganPanelWidth, instruments::kOrganPanelHeight, nullptr,
                                     0, nullptr);
        // "Cover" is set and run through one block before the editor opens, so the panel is built
        // with the lid already at rest there and no slide is started.
        host.SetStep(kOrganCoverParameter, cover, kSourceNormal);
        Block();
        // The result is only stored, because a fatal gtest assertion can't be used in a
        // constructor. Each test asserts it first, before touching the panel's controls.
        opened = panel.PanelPluginOpenEditor(window, 0);
        gui::ProcessPendingEvents();
    }
    // Takes things down in reverse: the editor goes before the window that holds it, pending
    // events are drained, and the test clock is removed last.
    ~Tok9() {
        panel.PanelPluginCloseEditor();
        gui::DestroyWindow(window);
        gui::ProcessPendingEvents();
        graphics::GfxSetClockCounter(nullptr, 0);
    }
    void Block() { host.RunBlock(kBlock); }
    // A host change, the organ's next block, then the panel's idle pass.
    void HostStep(int32_t parameter, int32_t step) {
        host.SetStep(parameter, step, kSourceNormal);
        Block();
        panel.OrganPanelIdle();
    }
    // Sets an absolute time, not a step forward, and runs the timers once. A jump over several
    // frames therefore gives a single tick at the new time.
    void At(int64_t ms) {
        gClockMs = ms;
        graphics::GfxTimersTickAll();
    }
    // A control counts as shown at visibility 2. An empty slot answers false.
    bool Shown(int32_t slot) const {
        widgets::Control* c = panel.PanelControlAt(uint32_t(slot));
        return c && c->visibility == 2;
    }
    gui::HWND Panel() const { return panel.PanelRoot()->Window(); }
    // Scripted Qt mouse events on the panel window, delivered as the program's loop would.
    void Send(QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons buttons) {
        // Coordinates are local to the panel window. The global position is worked out from them
        // so that both agree in the event.
        auto* widget = static_cast<QWidget*>(gui::NativeWidgetOf(Panel()));
        ASSERT_NE(widget, nullptr);
        const QPointF local(x, y);
        QMouseEvent e(type, local, widget->mapToGlobal(local), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(widget, &e);
        gui::ProcessPendingEvents();
        gui::Msg msg;
        // Handling the Qt event may post window messages, so the queue is emptied here and the
        // caller sees the finished result.
        while (gui::PeekMessage(&msg))
            gui::DispatchMessage(&msg);
    }
    // Press, two moves, release. The moves name no button of their own but report the left one as
    // held, which is how Qt describes a drag; the release reports none held.
    void Drag(int x0, int y0, int x1, int y1) {
        Send(QEvent::MouseButtonPress, x0, y0, Qt::LeftButton, Qt::LeftButton);
        Send(QEvent::MouseMove, x0, (y0 + y1) / 2, Qt::NoButton, Qt::LeftButton);
        Send(QEvent::MouseMove, x1, y1, Qt::NoButton, Qt::LeftButton);
        Send(QEvent::MouseButtonRelease, x1, y1, Qt::LeftButton, Qt::NoButton);
    }
    // Copies the redraw counters so that a test can subtract two snapshots. The 22 previews are
    // two manuals of 11 presets, at index manual * 11 + preset - 1.
    std::array<int32_t, 22> Redraws() const {
        std::array<int32_t, 22> r{};
        for (size_t i = 0; i < 22; ++i)
            r[i] = panel.previews[i].redraws;
        return r;
    }

    TonewheelOrganPlugin* organ;
    InstrumentHost host;
    TonewheelOrganPanel panel;
    gui::HWND window = nullptr;
    int32_t opened = 0;
};

std::string OutputDir() {
    return test::PanelOutputDir();
}

void ExpectReference(Tok9& t, const char* name) {
    test::ExpectPanelReference(t.Panel(), MIZAR_TOK9_REFERENCE_DIR, name);
}

} // namespace

TEST(OrganPanelLinkTest, FactoriesPlaceBarsSizeSwitchesAndBindOnlyRealParameters) {
    Tok9 t;
    ASSERT_EQ(t.opened, kPanelOpened);
    OrganPanelLink link(&t.panel);
    // The factory calls below name no parent, so it has to be set on the link first.
    link.InstrumentPanelSetParent(t.panel.Background());
    EXPECT_FLOAT_EQ(link.textSize, 9.0f);
    EXPECT_EQ(link.textAlignment, 5);

    // "Morph" at 0 puts the bar's end at the right: x 52 of the control.
    t.HostStep(10, 0);
    // The arguments are slot, parameter, x and y: slot 7, parameter 10, at 5, 5.
    widgets::OrganLinearControl* bar = link.OrganPanelAddHorizontalBar(7, 10, 5, 5);
    graphics::FloatPoint p;
    bar->ValueControlGetPartPosition(p, 0);
    EXPECT_FLOAT_EQ(p.x, 52.0f);
    EXPECT_EQ(bar->Width(), 53);
    EXPECT_EQ(bar->ControlGetValueParam(0), 10);

    // Vertical bars grow upwards from y 65; the inset one runs at x 3.
    struct Case {
        widgets::OrganLinearControl* bar;
        float x;
    };
    t.HostStep(40, 0);
    // Both bars use slot 6 and parameter 40 at step 0, so the x of the moving part is the only
    // position that differs between them.
    for (Case c : {Case{link.OrganPanelAddVerticalBar(6, 40, 5, 30), 0.0f},
                   Case{link.OrganPanelAddVerticalBarInset(6, 40, 25, 30), 3.0f}}) {
        c.bar->ValueControlGetPartPosition(p, 0);
        EXPECT_FLOAT_EQ(p.x, c.x);
        EXPECT_FLOAT_EQ(p.y, 65.0f);
        EXPECT_EQ(c.bar->Height(), 65);
    }

    // A switch on a sprite sheet takes one tile's size; parameter 0 attaches and binds nothing.
    widgets::OrganButton* sw = link.OrganPanelAddSwitch(1, 0, 40, 40, "tok9_button_11", 2, 1);
    EXPECT_EQ(sw->Width(), 60);
    EXPECT_EQ(sw->Height(), 14);
    EXPECT_EQ(sw->tileRow, 2);
    EXPECT_EQ(t.panel.PanelControlAt(1), sw);
    EXPECT_EQ(sw->ControlGetValueParam(0), 0);

    // The centred slider fills from x 44; the wide knob is 36 x 30.
    widgets::SliderControl* centred = link.OrganPanelAddCentredSlider(6, 88, 5, 80);
    centred->ValueControlGetPartOrigin(p, 0);
    EXPECT_FLOAT_EQ(p.x, 44.0f);
    widgets::RotaryKnob* wide = link.OrganPanelAddKnobWide(6, 0, 5, 100);
    EXPECT_EQ(wide->Width(), 36);
    EXPECT_EQ(wide->Height(), 30);
    // Displays: the text 9 points in, row 2 for the value field, row 3 for the second menu look.
    widgets::BitmapValueControl* field = link.OrganPanelAddValueField(6, 63, 5, 140, 42, 12);
    EXPECT_FLOAT_EQ(field->textRect.left, 9.0f);
    // The right edge is measured from the control itself: it equals the width of 42, not 5 + 42.
    EXPECT_FLOAT_EQ(field->textRect.right, 42.0f);
    EXPECT_EQ(link.OrganPanelAddButtonRow3(6, 73, 5, 160, 45, 12)->tileRow, 3);
}

TEST(OrganPanelTest, EveryParameterButTheListedOnesHasAControlAndReadoutsAreWhereListed) {
    Tok9 t;
    ASSERT_EQ(t.opened, kPanelOpened);
    std::set<int32_t> bound;
    for (widgets::Control* c : t.panel.Slots())
        if (c)
            for (const auto& v : c->values)
                bound.insert(c->ControlGetValueParam(v.first));
    // Parameters expected to have no control on the panel.
    const std::set<int32_t> none = {64, 102, 129, 1, 11, 21, 31, 35, 41, 46, 54, 59, 65, 69, 74, 84, 101};
    // Starts at 1, since a control given parameter 0 binds nothing.
    for (int32_t id = 1; id < t.organ->ParameterCount(); ++id) {
        if (!t.organ->GetParameter(id)) continue;
        // Checks both directions: it fails when an unlisted parameter has no control and also when
        // a listed one has gained a control.
        EXPECT_EQ(bound.count(id) == 0, none.count(id) == 1) << "parameter " << id;
    }
    for (int32_t slot : {12, 18, 56, 71, 75, 83, 85, 93, 99, 100, 102, 107})
        EXPECT_NE(t.panel.PanelControlAt(uint32_t(slot))->valueTip, nullptr) << slot;
    for (int32_t slot : {84, 87, 90, 101, 8, 19})
        EXPECT_EQ(t.panel.PanelControlAt(uint32_t(slot))->valueTip, nullptr) << slot;
    // Every slot's class, frame (lid closed) and parameters against the fixture.
    const std::string dump = t.panel.OrganDumpControls();
    // Written before the comparison, so the actual dump is on disk when the fixture is missing or
    // differs. The temporary stream closes at the end of the statement.
    std::ofstream(OutputDir() + "tok9_controls.txt") << dump;
    std::ifstream fixture(mizar::test::Cat({MIZAR_TOK9_REFERENCE_DIR, "tok9_controls.txt"}));
    ASSERT_TRUE(fixture.good()) << "fixture missing; compare " << OutputDir() << "tok9_controls.txt";
    std::stringstream expected;
    expected << fixture.rdbuf();
    EXPECT_EQ(dump, expected.str());
}

TEST(OrganPanelTest, TheLidRestsWhereCoverSaysAndBothStatesPaintTheReferences) {
    {
        // The inner scope destroys this fixture before the second is built. Both use the same
        // global clock, and the destructor would otherwise remove it from under the other.
        Tok9 t(0);
        ASSERT_EQ(t.opened, kPanelOpened);
        EXPECT_FLOAT_EQ(t.panel.panelLid->frame.top, 188.0f);
        EXPECT_EQ(t.panel.panelRotorBox->parent, t.panel.panelLid);
        // Frames are in panel coordinates even for a child of the lid: with the lid's top at 188,
        // the box lies at 420, 223.
        EXPECT_FLOAT_EQ(t.panel.panelRotorBox->frame.left, 24.0f + 396.0f);
        EXPECT_FLOAT_EQ(t.panel.panelRotorBox->frame.top, 188.0f + 35.0f);
        for (int32_t slot : {67, 90, 116})
            EXPECT_FALSE(t.Shown(slot)) << slot;
        EXPECT_TRUE(t.Shown(60));
        ExpectReference(t, "tok9_closed");
    }
    Tok9 t(1);
    ASSERT_EQ(t.opened, kPanelOpened);
    EXPECT_FLOAT_EQ(t.panel.panelLid->frame.top, 445.0f);
    // With the lid open, the rotor box hangs from the background instead, so it no longer moves
    // with the lid.
    EXPECT_EQ(t.panel.panelRotorBox->parent, t.panel.panelBackground);
    EXPECT_FLOAT_EQ(t.panel.panelRotorBox->frame.top, 384.0f);
    for (int32_t slot : {67, 90, 116})
        EXPECT_TRUE(t.Shown(slot)) << slot;
    ExpectReference(t, "tok9_open");
}

TEST(OrganPanelTest, CoverSlidesTheLidLinearlyAndASecondRequestMidSlideStartsNothing) {
    Tok9 t(0);
    ASSERT_EQ(t.opened, kPanelOpened);
    // The idle pass inside HostStep starts the slide at clock 0. It covers 257 points, from 188 to
    // 445, in 500 ms.
    t.HostStep(kOrganCoverParameter, 1);
    ASSERT_TRUE(t.panel.lidAnimation.PanelAnimationRunning());
    EXPECT_TRUE(t.panel.lidSliding);
    t.At(125);
    // 125 of 500 ms is a quarter of the way: 188 + 64.25 = 252.25.
    EXPECT_NEAR(t.panel.lidPosition.y, 188 + 257 * 0.25, 0.01);
    t.At(250);
    EXPECT_NEAR(t.panel.lidPosition.y, 188 + 257 * 0.5, 0.01);
    // The rotor box has its own path over the same time, from 223 to 384, so it is at 303.5
    // halfway.
    EXPECT_NEAR(t.panel.rotorPoint.y, 223 + 161 * 0.5, 0.01);
    // Halfway the composite holds the lid over y 316 on and the uncovered detail
    // controls' background above it.
    {
        ASSERT_TRUE(t.panel.lidImages[3]);
        // The lid's edge is at 316.5 now, so the sample rows 336 and 310 lie clearly on either
        // side of it.
        const graphics::Color lid = widgets::test::PixelOf(*t.panel.lidImages[3], 300, 336);
        const graphics::Color above = widgets::test::PixelOf(*t.panel.lidImages[3], 300, 310);
        EXPECT_NE(lid, widgets::test::PixelOf(*t.panel.lidImages[0], 300, 336));
        EXPECT_EQ(above, widgets::test::PixelOf(*t.panel.lidImages[0], 300, 310));
        EXPECT_NE(above, lid);
    }
    // Automation asks twice more during the slide: it goes on in its direction.
    const uint32_t started = t.panel.lidAnimation.startTime;
    // The two requests cancel out and "Cover" is 1 again, so no closing slide follows when this
    // one ends. userWord holds the direction, 1 for opening and 0 for closing.
    t.HostStep(kOrganCoverParameter, 0);
    t.HostStep(kOrganCoverParameter, 1);
    EXPECT_EQ(t.panel.lidAnimation.startTime, started);
    EXPECT_EQ(t.panel.lidAnimation.userWord, 1u);
    t.At(375);
    EXPECT_NEAR(t.panel.lidPosition.y, 188 + 257 * 0.75, 0.01);
    t.At(501);
    EXPECT_FALSE(t.panel.lidAnimation.PanelAnimationRunning());
    EXPECT_FALSE(t.panel.lidSliding);
    EXPECT_FLOAT_EQ(t.panel.lidPosition.y, 445.0f);
    EXPECT_FLOAT_EQ(t.panel.panelLid->frame.top, 445.0f);
    EXPECT_TRUE(t.Shown(100));
    // One frame at least for each of the four ticks at 125, 250, 375 and 501.
    EXPECT_GE(t.panel.lidFrames, 4);
    // And back.
    t.HostStep(kOrganCoverParameter, 0);
    EXPECT_EQ(t.panel.lidAnimation.userWord, 0u);
    // The closing slide began at 501, so 751 is its halfway point: 445 - 128.5 = 316.5.
    t.At(751);
    EXPECT_NEAR(t.panel.lidPosition.y, 445 - 257 * 0.5, 0.01);
    t.At(1100);
    EXPECT_FLOAT_EQ(t.panel.panelLid->frame.top, 188.0f);
    EXPECT_FALSE(t.Shown(100));
    EXPECT_EQ(t.panel.panelRotorBox->parent, t.panel.panelLid);
    // "Cover" switched back while the lid opens: the opening ends, then the lid closes again, so
    // the panel ends where "Cover" says.
    t.HostStep(kOrganCoverParameter, 1);
    t.At(1300);
    t.HostStep(kOrganCoverParameter, 0);
    EXPECT_EQ(t.panel.lidAnimation.userWord, 1u);
    // The opening began at 1100 and is due to end at 1600. This tick finishes it and starts the
    // closing, which has run out by 2300.
    t.At(1700);
    EXPECT_TRUE(t.panel.lidAnimation.PanelAnimationRunning());
    EXPECT_EQ(t.panel.lidAnimation.userWord, 0u);
    t.At(2300);
    EXPECT_FALSE(t.panel.lidAnimation.PanelAnimationRunning());
    EXPECT_FLOAT_EQ(t.panel.panelLid->frame.top, 188.0f);
}

TEST(OrganPanelTest, ADrawbarRedrawsOnlyThePreviewOfTheSelectedPreset) {
    Tok9 t;
    ASSERT_EQ(t.opened, kPanelOpened);
    struct Case {
        int32_t preset;
        int32_t redrawn; // preview index, -1 none
    };
    int32_t level = 0;
    // An upper preset k has preview k - 1. Preset 0 and the Morph preset have none, so a drawbar
    // move there must redraw nothing.
    for (Case c : {Case{2, 1}, Case{0, -1}, Case{instruments::kOrganMorphPreset, -1}, Case{7, 6}}) {
        t.HostStep(instruments::kOrganUpperPreset, c.preset);
        // An extra block and idle pass let any redraw caused by choosing the preset happen before
        // the counters are read.
        t.Block();
        t.panel.OrganPanelIdle();
        const auto before = t.Redraws();
        // Alternates 8, 3, 8, 3, so that each case really changes the drawbar's step.
        level = level == 8 ? 3 : 8;
        t.HostStep(14, level); // "UM 8'"
        const auto after = t.Redraws();
        for (int32_t i = 0; i < 22; ++i)
            EXPECT_EQ(after[size_t(i)] - before[size_t(i)], i == c.redrawn ? 1 : 0)
                << "preset " << c.preset << " preview " << i;
        if (c.redrawn >= 0) {
            // Parameters 12 to 20 are the upper drawbars in order, so parameter 14 is drawbar
            // index 2.
            EXPECT_EQ(t.panel.previews[size_t(c.redrawn)].shown[2],
                      t.organ->PublishedRegistration(0, c.preset, 2));
        }
    }
}

TEST(OrganPanelTest, ASettingsChunkRedrawsTheTwentyTwoPreviewsWithItsRegistrations) {
    Tok9 t;
    ASSERT_EQ(t.opened, kPanelOpened);
    std::vector<uint8_t> chunk = t.host.GetChunk();
    ASSERT_EQ(chunk.size(), instruments::kOrganChunkSize);
    // Registration words follow the head: (manual * 13 + key) * 9 + drawbar; one out of range.
    auto put = [&](int32_t manual, int32_t key, int32_t d, int32_t v) {
        // Each word has 4 bytes. For manual 1, key 11, drawbar 8 the index is (13 + 11) * 9 + 8 =
        // 224, which is 896 bytes after the head.
        const size_t at = instruments::kChunkHeadSize + 4 * size_t((manual * 13 + key) * 9 + d);
        // Lowest byte first.
        for (int b = 0; b < 4; ++b)
            chunk[at + size_t(b)] = uint8_t(uint32_t(v) >> (8 * b));
    };
    for (int32_t m = 0; m < 2; ++m)
        for (int32_t k = 1; k <= 11; ++k)
            for (int32_t d = 0; d < 9; ++d)
                put(m, k, d, (k + d + m) % 9);
    // Replaces the 2 that the pattern gives here. The preview is expected to show 8, the highest
    // drawbar step, so the value is limited and not wrapped.
    put(1, 11, 8, 40);
    const auto before = t.Redraws();
    ASSERT_EQ(t.host.SetChunk(chunk), 0);
    // No block or idle pass has run since SetChunk, so the redraws counted here happened inside
    // that call.
    const auto after = t.Redraws();
    for (size_t i = 0; i < 22; ++i)
        EXPECT_EQ(after[i] - before[i], 1) << i;
    for (int32_t m = 0; m < 2; ++m)
        for (int32_t k = 1; k <= 11; ++k)
            for (int32_t d = 0; d < 9; ++d)
                EXPECT_EQ(t.panel.previews[size_t(m * 11 + k - 1)].shown[d],
                          m == 1 && k == 11 && d == 8 ? 8 : (k + d + m) % 9);
    // The idle pass after the organ's block finds nothing new to draw.
    t.Block();
    t.panel.OrganPanelIdle();
    EXPECT_EQ(t.Redraws(), after);
}

TEST(OrganPanelTest, TheIdlePassMarksOneRotorSwitchAndGivesTheMorphLampItsPairOnlyOnChange) {
    Tok9 t;
    ASSERT_EQ(t.opened, kPanelOpened);
    t.panel.OrganPanelIdle();
    EXPECT_EQ(t.panel.lampCalls, 1); // (0, 0) after the build
    EXPECT_FALSE(t.panel.morphLampLit);
    t.panel.OrganPanelIdle();
    EXPECT_EQ(t.panel.lampCalls, 1);

    auto marked = [&](int32_t i) {
        // The rotor switches occupy consecutive slots from kOrganRotorSwitchId. Casting to a
        // reference throws if the control is of another class.
        return dynamic_cast<widgets::OrganButton&>(*t.panel.PanelControlAt(uint32_t(kOrganRotorSwitchId + i)))
            .marked;
    };
    // "SpeedControl" on the modulation wheel: the wheel at the top is the fast speed.
    t.HostStep(instruments::kOrganSpeedControl, 1);
    // A control change on the first MIDI channel: controller 1, the modulation wheel, at 127. It
    // is stamped with the host's current position, so the next block receives it.
    t.host.Send({t.host.Position(), 0xB0, 1, 127});
    t.Block();
    t.panel.OrganPanelIdle();
    // The published state is also the index of the switch to be marked.
    EXPECT_EQ(t.organ->PublishedRotorState(), 2);
    EXPECT_FALSE(marked(0));
    EXPECT_FALSE(marked(1));
    EXPECT_TRUE(marked(2));
    t.host.Send({t.host.Position(), 0xB0, 1, 0});
    t.Block();
    t.panel.OrganPanelIdle();
    EXPECT_TRUE(marked(0));
    EXPECT_FALSE(marked(2));

    // The lamp: Morph chosen, then an upper drawbar moved by hand, then another preset.
    t.HostStep(instruments::kOrganUpperPreset, instruments::kOrganMorphPreset);
    EXPECT_TRUE(t.panel.morphLampLit);
    EXPECT_FALSE(t.panel.morphLampBlinking);
    // The count was 1 before the rotor steps, so the idle passes they ran made no lamp call. From
    // here each change of the lit and blinking pair adds exactly one.
    EXPECT_EQ(t.panel.lampCalls, 2);
    t.HostStep(15, 6);
    EXPECT_TRUE(t.panel.morphLampLit);
    EXPECT_TRUE(t.panel.morphLampBlinking);
    EXPECT_EQ(t.panel.lampCalls, 3);
    t.HostStep(instruments::kOrganUpperPreset, 4);
    EXPECT_FALSE(t.panel.morphLampLit);
    EXPECT_FALSE(t.panel.morphLampBlinking);
    EXPECT_EQ(t.panel.lampCalls, 4);
}

TEST(OrganPanelTest, ADrawbarDraggedOnThePanelIsHeardFromTheNextBlock) {
    Tok9 t;
    ASSERT_EQ(t.opened, kPanelOpened);
    // Upper preset D# with every drawbar in, no percussion, leakage or crosstalk: a held key is
    // silent.
    t.HostStep(instruments::kOrganUpperPreset, 3);
    for (int32_t id : {12, 13, 14, 15, 16, 17, 18, 19, 20, 47, 85, 86, 87})
        t.host.SetValue(id, 0.0f, kSourceNormal);
    t.Block();
    t.panel.OrganPanelIdle();
    auto* bank = dynamic_cast<widgets::DrawbarBank*>(t.panel.PanelControlAt(21));
    ASSERT_NE(bank, nullptr);
    // The step is read from the parameter, and the bank must already agree with it. Otherwise the
    // change checked after the drag would prove nothing.
    const int32_t in = t.organ->GetParameter(14)->GetStep();
    ASSERT_EQ(bank->ControlGetValue(2), in);
    // Key 60 is pressed and no release is ever sent, so it is still held when the later render
    // runs.
    const instruments::host::Signal before =
        t.host.Render({{t.host.Position(), 0x90, 60, 100, 0, 0}}, 32 * kBlock);
    // Sum of squares over samples from "from" up to but not including "to", cut short if the
    // signal ends earlier.
    auto energy = [](const std::vector<float>& x, size_t from, size_t to) {
        double e = 0;
        for (size_t i = from; i < to && i < x.size(); ++i)
            e += double(x[i]) * x[i];
        return e;
    };
    // Only the second half of the render is measured, which leaves out the moment the key goes
    // down.
    const double quiet = energy(before[0], 16 * kBlock, 32 * kBlock);

    // The 8' bar (x 43..60 of the bank at 171, 24) pulled all the way out.
    t.Drag(171 + 51, 24 + 10, 171 + 51, 24 + 10 + 70);
    EXPECT_NE(bank->ControlGetValue(2), in);
    EXPECT_FLOAT_EQ(t.organ->GetParameter(14)->GetValue(), 8.0f);
    // No idle pass or host change comes between the drag and this render, so the mouse events
    // alone must have reached the organ.
    const instruments::host::Signal after = t.host.Render({}, 16 * kBlock);
    // The two renders are joined only for the wave file; the checks below use them separately.
    instruments::host::Signal both = before;
    for (size_t c = 0; c < both.size(); ++c)
        both[c].insert(both[c].end(), after[c].begin(), after[c].end());
    ASSERT_TRUE(InstrumentHost::WriteWave(OutputDir() + "tok9_drawbar.wav", both, t.host.Rate()));
    EXPECT_EQ(t.organ->PublishedRegistration(0, 3, 2), 8);
    // Sound from the first block after the drag on, and steady after.
    EXPECT_GT(energy(after[0], 0, kBlock), 1000.0 * quiet + 1e-9);
    EXPECT_GT(energy(after[0], 8 * kBlock, 16 * kBlock), 1000.0 * quiet + 1e-6);
}

// Runs this same test program again under a virtual X server, limited to the panel picture tests.
// The environment variable marks that child run, where this test skips itself and so can't start
// another.
TEST(KeyboardPanelScreen, VirtualXServerShowsThePanels) {
    if (std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "inside the child";
    if (!mizar::test::HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run";
    EXPECT_EQ(mizar::test::RunSelfUnderXvfb("OrganPanelTest.TheLid*:PluckedKeyboardPanelTest.*"), 0)
        << "run it by hand under xvfb-run";
}

} // namespace mizar::plugins
