// The "MUR61" panel on the instrument test host: the control tree against a fixture, the cover's
// rest states and the "Elephant" changes it takes or leaves, the cover animation on a test clock
// against an outside script of its offsets, with pictures of its steps, without a drawing port and
// with the panel gone, the cover bar pressed, and a lower knob turned through to the engine.
#include "fixture.h"
#include "panel_reference.h"
#include "testsupport/checkout_paths.h"

#include "graphics/timers.h"
#include "platform/gui/application.h"
#include "platform/gui/paint.h"
#include "platform/gui/window.h"
#include "plugins/instruments/electric_piano_panel.h"
#include "plugins/instruments/host/instrument_host.h"
#include "plugins/instruments/panel_dump.h"
#include "testsupport/testsupport.h"
#include "widgets/core/toolkit_state.h"

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace mizar::plugins {
namespace {

using instruments::host::InstrumentHost;
using instruments::host::RecordingEngine;
namespace gui = mizar::gui;

// Slots of the controls that are hidden while the cover is closed. Those in kMurLower stay visible
// at rest whether it is open or closed.
constexpr int32_t kMurUpper[15] = {8, 9, 10, 11, 12, 13, 14, 26, 27, 28, 29, 30, 31, 32, 34};
constexpr int32_t kMurLower[11] = {15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25};
// One set-up tick, 36 drawing ticks and one finishing tick: 1 + 36 + 1 = 38.
constexpr int32_t kMurTicks = 38;

// A global because the clock hook takes a plain function pointer. It counts milliseconds, as the
// hook is given 1000 counts a second; Mur61 sets it back to 0 for each test.
int64_t g_murClock = 0;
int64_t MurClock() {
    return g_murClock;
}

class RecordedMur : public ElectricPianoPanelPlugin {
public:
    // Null until MakeEngine has run; it keeps the recording type, which the returned base pointer
    // hides, so tests can read the calls.
    RecordingEngine<ElectricPianoEngine>* recorder = nullptr;

protected:
    ElectricPianoEngine* MakeEngine() override {
        recorder = new RecordingEngine<ElectricPianoEngine>();
        return recorder;
    }
};

struct Mur61 {
    // The piano must exist before the host is given it. Members are initialised in the order they
    // are declared, so piano has to stay declared above host.
    Mur61() : piano(new RecordedMur), host(instruments::kElectricPianoId, 44100, 128, 2, piano) {
        widgets::test::StartEngineWithFixtures();
        widgets::WidgetsStateReset();
        // Static, because Qt goes on using argv for the life of its application object, which
        // outlasts this constructor.
        static char arg0[] = "plugins_synth_panels_tests";
        static char* argv[] = {arg0, nullptr};
        EXPECT_TRUE(gui::GuiStartup(1, argv));
        // The heartbeat on a test clock: 10 ms a tick.
        g_murClock = 0;
        graphics::GfxSetClockCounter(&MurClock, 1000);
        // The class registration outlives the fixture, so a later test in the same process finds
        // it and skips this.
        if (!gui::IsWindowClassRegistered("Mur61Host"))
            gui::RegisterWindowClass({"Mur61Host", 0, gui::DefWindowProc, 0, nullptr});
        window = gui::CreateWindowEx(0, "Mur61Host", "MUR61", gui::WS_POPUP | gui::WS_VISIBLE, 40, 20,
                                     instruments::kElectricPianoPanelWidth,
                                     instruments::kElectricPianoPanelHeight, nullptr, 0, nullptr);
    }
    // The editor closes before the window that holds it is destroyed, and the test clock is taken
    // out last so that later tests don't run on it. The host is still alive here, since members go
    // after this body.
    ~Mur61() {
        piano->panel.PanelPluginCloseEditor();
        gui::DestroyWindow(window);
        gui::ProcessPendingEvents();
        graphics::GfxSetClockCounter(nullptr, 0);
    }
    int32_t Open() {
        const int32_t r = piano->panel.PanelPluginOpenEditor(window, 0);
        gui::ProcessPendingEvents();
        return r;
    }
    gui::HWND Panel() const { return piano->panel.PanelRoot()->Window(); }
    // The idle call hands the new step to the panel at once, so a test can read coverState
    // straight afterwards without a tick.
    void SetElephant(int32_t step) {
        host.SetStep(kPianoElephant, step, kSourceNormal);
        piano->panel.PanelPluginIdle();
    }
    void Tick() {
        // The clock moves before the timers run, so they see the new time and find their 10 ms
        // gone by.
        g_murClock += 10;
        graphics::GfxTimersTickAll();
    }
    // Ticks until the animation ends (at most 100); answers how many.
    int32_t RunAnimation() {
        int32_t n = 0;
        // The limit keeps an animation that never ends from hanging the test; the caller's check
        // of the count fails instead.
        while (piano->coverState != kPianoCoverIdle && n < 100) {
            Tick();
            ++n;
        }
        return n;
    }
    // An empty slot answers false, just as a hidden control does.
    bool Shown(int32_t slot) const {
        const widgets::Control* c = piano->panel.PanelControlAt(uint32_t(slot));
        return c && c->visibility == 2;
    }
    bool CoverShown() const { return piano->panel.CoverShown(); }
    void ExpectRest(bool closed) const {
        EXPECT_EQ(CoverShown(), closed);
        for (int32_t s : kMurUpper)
            EXPECT_EQ(Shown(s), !closed) << s;
        for (int32_t s : kMurLower)
            EXPECT_TRUE(Shown(s)) << s;
    }
    // Runs the Python script with "close" or "open" and reads its output as whitespace-separated
    // integers, one offset for each drawing step. Reading stops at the first thing that is not a
    // number.
    std::vector<int32_t> Script(const char* direction) const {
        std::vector<std::string> argv;
        argv.push_back("python3");
        argv.push_back(std::string(MIZAR_SYNTH_PANELS_FIXTURE_DIR) + "cover_offsets.py");
        argv.push_back(direction);
        const auto run = mizar::test::RunChild(argv);
        EXPECT_EQ(run.status, 0) << run.out;
        std::istringstream in(run.out);
        std::vector<int32_t> out;
        for (int32_t v; in >> v;)
            out.push_back(v);
        return out;
    }

    RecordedMur* piano;
    InstrumentHost host;
    gui::HWND window = nullptr;
};

// The window as the animation's last step left it, beside its reference picture: grabbed before
// any other paint, which would draw the views again.
void ExpectCoverPicture(gui::HWND window, const std::string& name) {
    gui::BitmapObject* grab = gui::GrabWindowToBitmap(window);
    ASSERT_NE(grab, nullptr);
    const std::string written = test::PanelOutputDir() + name + "_grab.png";
    gui::SaveBitmapToPng(grab, written);
    const QImage reference =
        QImage(QString::fromStdString(std::string(MIZAR_SYNTH_PANELS_REFERENCE_DIR) + name + ".png"))
            .convertToFormat(QImage::Format_RGB32);
    // An EXPECT and not an ASSERT, which would return here and skip freeing the grab below.
    EXPECT_FALSE(reference.isNull()) << "reference missing; compare " << written;
    int n = 0;
    if (!reference.isNull())
        for (int32_t y = 0; y < reference.height(); ++y)
            for (int32_t x = 0; x < reference.width(); ++x) {
                const QRgb p = reference.pixel(x, y);
                n += (gui::BitmapPixel(grab, x, y) & 0xFFFFFF) !=
                     (uint32_t(qBlue(p)) << 16 | uint32_t(qGreen(p)) << 8 | uint32_t(qRed(p)));
            }
    EXPECT_EQ(n, 0) << "see " << written;
    gui::DeleteBitmap(grab);
}

} // namespace

TEST(ElectricPianoPanelTest, TheControlTreeIsTheFixtures) {
    Mur61 m;
    ASSERT_TRUE(m.host.Ready());
    ASSERT_EQ(m.Open(), kPanelOpened);
    const std::string dump = InstrumentPanelDumpControls(m.piano->panel);
    // The dump is written before the fixture is opened, so a missing or differing fixture can be
    // compared with it by hand.
    std::ofstream(test::PanelOutputDir() + "mur61_controls.txt") << dump;
    std::ifstream fixture(mizar::test::Cat({MIZAR_SYNTH_PANELS_REFERENCE_DIR, "mur61_controls.txt"}));
    ASSERT_TRUE(fixture.good()) << "fixture missing; compare " << test::PanelOutputDir()
                                << "mur61_controls.txt";
    std::stringstream expected;
    expected << fixture.rdbuf();
    EXPECT_EQ(dump, expected.str());
    for (int32_t slot : {0, 1, 2, 4, 5, 6, 7, 35})
        EXPECT_EQ(m.piano->panel.PanelControlAt(uint32_t(slot)), nullptr) << slot;
    test::ExpectPanelReference(m.Panel(), MIZAR_SYNTH_PANELS_REFERENCE_DIR, "mur61_open");
}

TEST(ElectricPianoPanelTest, OpenedClosedTheCoverHidesTheUpperControlsAndRestingChangesDoNothing) {
    Mur61 m;
    // Step 1 is "DOWN", the closed cover. Set before the panel opens, it makes the panel come up
    // closed, with no animation to wait for.
    m.host.SetStep(kPianoElephant, 1, kSourceNormal);
    ASSERT_EQ(m.Open(), kPanelOpened);
    m.ExpectRest(true);
    test::ExpectPanelReference(m.Panel(), MIZAR_SYNTH_PANELS_REFERENCE_DIR, "mur61_closed");
    // "DOWN" while closed, a change of another parameter, and the control-event handler's 0.
    m.SetElephant(1);
    m.piano->panel.ElectricPianoParameterChanged(0, 33);
    m.piano->panel.ElectricPianoParameterChanged(kPianoDecay, 0);
    EXPECT_EQ(m.piano->coverState, kPianoCoverIdle);
    // Now the step disagrees with the resting cover, so an animation starts. The same call after
    // the animation finds the cover already open and leaves it idle.
    m.SetElephant(0);
    EXPECT_EQ(m.piano->coverState, kPianoCoverOpening);
    EXPECT_EQ(m.RunAnimation(), kMurTicks);
    m.ExpectRest(false);
    m.SetElephant(0);
    EXPECT_EQ(m.piano->coverState, kPianoCoverIdle);
}

TEST(ElectricPianoPanelTest, EachAnimationTakes38TicksWithTheScriptsOffsetsAndPictures) {
    Mur61 m;
    ASSERT_EQ(m.Open(), kPanelOpened);
    m.ExpectRest(false);
    struct Run {
        int32_t elephant;
        const char* direction;
        bool closedAfter;
    };
    // The order matters: closing leaves the cover shut, which gives the second pass something to
    // open.
    for (const Run& r : {Run{1, "close", true}, Run{0, "open", false}}) {
        m.SetElephant(r.elephant);
        // This count runs on from one animation to the next, so it is reset here. coverOffsets is
        // not: the panel has to start it afresh itself, or the second comparison with the script
        // would fail.
        m.piano->coverFramesDrawn = 0;
        int32_t ticks = 0;
        while (m.piano->coverState != kPianoCoverIdle && ticks < 100) {
            m.Tick();
            ++ticks;
            // Drawing steps 1, 18 and 36 are ticks 2, 19 and 37.
            if (ticks == 2 || ticks == 19 || ticks == 37)
                ExpectCoverPicture(m.Panel(),
                                   std::string("mur61_") + r.direction + "_" + std::to_string(ticks - 1));
            // During the 36 drawing steps neither the cover control nor the upper controls show,
            // as the animation paints the pictures itself. Ticks 1 and 38, set-up and finish, are
            // left out of this check.
            if (ticks >= 2 && ticks <= 37) {
                for (int32_t s : kMurUpper)
                    EXPECT_FALSE(m.Shown(s)) << s;
                EXPECT_FALSE(m.CoverShown());
            }
        }
        EXPECT_EQ(ticks, kMurTicks) << r.direction;
        EXPECT_EQ(m.piano->coverOffsets, m.Script(r.direction)) << r.direction;
        EXPECT_EQ(m.piano->coverFramesDrawn, 36);
        m.ExpectRest(r.closedAfter);
        // The rendered pictures must be released once the animation is over, not kept until the
        // next one.
        for (const auto& image : m.piano->coverImages)
            EXPECT_EQ(image.get(), nullptr);
    }
}

TEST(ElectricPianoPanelTest, UpWhileClosingIsNotTakenAndDownWhileOpeningReverses) {
    Mur61 m;
    ASSERT_EQ(m.Open(), kPanelOpened);
    m.SetElephant(1);
    for (int i = 0; i < 10; ++i)
        m.Tick();
    m.SetElephant(0);
    EXPECT_EQ(m.piano->coverState, kPianoCoverClosing);
    // The refused "UP" neither restarts nor shortens the closing: 10 ticks are gone and 38 - 10 =
    // 28 remain. The cover ends up closed although the parameter's step is 0.
    EXPECT_EQ(m.RunAnimation(), kMurTicks - 10);
    m.ExpectRest(true);

    // Now open, and close again half way: the closing goes on from the opening's frame counter.
    m.SetElephant(0);
    ASSERT_EQ(m.piano->coverState, kPianoCoverOpening);
    for (int i = 0; i < 12; ++i)
        m.Tick();
    // Taken before the reversal, since the next tick draws from this value and then adds 7.
    const int32_t frame = m.piano->coverFrame;
    m.SetElephant(1);
    EXPECT_EQ(m.piano->coverState, kPianoCoverClosing);
    m.Tick();
    EXPECT_EQ(m.piano->coverFrame, frame + 7);
    const std::vector<int32_t> closing = m.Script("close");
    // The frame counter advances 7 a step, so (frame - 1) / 7 is the index of the step just drawn:
    // a frame of 78 gives 77 / 7 = 11, the twelfth closing offset.
    EXPECT_EQ(m.piano->coverOffsets.back(), closing[size_t((frame - 1) / 7)]);
    // Reversing costs no second set-up tick: 12 ticks of opening and one of closing leave 38 - 12
    // - 1 = 25, which are 24 drawing steps and the finish.
    EXPECT_EQ(m.RunAnimation(), kMurTicks - 12 - 1);
    m.ExpectRest(true);
}

TEST(ElectricPianoPanelTest, WithoutADrawingPortTheSameTicksPassAndTheFinalViewsShow) {
    Mur61 m;
    ASSERT_EQ(m.Open(), kPanelOpened);
    m.SetElephant(1);
    // The set-up tick renders the pictures; then the panel's window goes, and with it every port.
    m.Tick();
    widgets::PluginPanelRoot* root = m.piano->panel.PanelRoot();
    root->PluginWindowClose();
    m.piano->coverFramesDrawn = 0;
    // The tick count and the 36 recorded offsets stay the same while nothing is drawn, so the
    // animation's progress must not depend on having a port.
    EXPECT_EQ(m.RunAnimation(), kMurTicks - 1);
    EXPECT_EQ(m.piano->coverFramesDrawn, 0);
    EXPECT_EQ(m.piano->coverOffsets.size(), 36u);
    m.ExpectRest(true);
}

TEST(ElectricPianoPanelTest, APianoDestroyedMidwayLeavesTheHeartbeatAndItsImages) {
    Mur61 m;
    // A second piano with no host around it: it is initialised by hand, and the panel is told of
    // the new step directly, where SetElephant would go through the host and the idle call.
    auto* other = new ElectricPianoPanelPlugin;
    ASSERT_EQ(PluginInitialize(*other), 0);
    ASSERT_EQ(other->panel.PanelPluginOpenEditor(m.window, 0), kPanelOpened);
    other->GetParameter(kPianoElephant)->SetStep(1, kSourceNormal);
    other->panel.ElectricPianoParameterChanged(kPianoElephant, 0);
    ASSERT_EQ(other->coverState, kPianoCoverClosing);
    // Five ticks go past the set-up, so there are pictures to release when the piano is deleted.
    for (int i = 0; i < 5; ++i)
        m.Tick();
    ASSERT_NE(other->coverImages[0].get(), nullptr);
    other->panel.PanelPluginCloseEditor();
    delete other;
    // The heartbeat goes on without it.
    m.Tick();
    m.Tick();
    EXPECT_EQ(m.piano->coverState, kPianoCoverIdle);
}

TEST(ElectricPianoPanelTest, PressingAndReleasingTheCoverBarOpensTheCover) {
    Mur61 m;
    m.host.SetStep(kPianoElephant, 1, kSourceNormal);
    ASSERT_EQ(m.Open(), kPanelOpened);
    // 10 pixels below the bar's drawn bottom edge, inside its hit area.
    test::PanelSendMouse(m.Panel(), test::PanelMouse::Down, 300, 222);
    // Checked between press and release: the bar acts on the release, so the step must still be 1
    // while the button is held.
    EXPECT_EQ(m.piano->GetParameter(kPianoElephant)->GetStep(), 1);
    test::PanelSendMouse(m.Panel(), test::PanelMouse::Up, 300, 222);
    EXPECT_EQ(m.piano->GetParameter(kPianoElephant)->GetStep(), 0);
    EXPECT_EQ(m.piano->coverState, kPianoCoverOpening);
    EXPECT_EQ(m.RunAnimation(), kMurTicks);
    m.ExpectRest(false);
    // The cover button closes it again.
    test::PanelClick(m.Panel(), 19 + 10, 7 + 10);
    EXPECT_EQ(m.piano->GetParameter(kPianoElephant)->GetStep(), 1);
    EXPECT_EQ(m.piano->coverState, kPianoCoverClosing);
}

TEST(ElectricPianoPanelTest, TurningALowerKnobReachesTheEngineAtTheNextBlock) {
    Mur61 m;
    ASSERT_EQ(m.Open(), kPanelOpened);
    // One block runs before the recorder is cleared, so calls made while starting up are not
    // mistaken for the knob's.
    m.host.RunBlock(128);
    m.piano->recorder->ClearCalls();
    const int32_t before = m.piano->GetParameter(kPianoPhaserRate)->GetStep();
    // "Phaser Rate" (slot 15 at 203, 248): a drag upwards turns it up.
    test::PanelDrag(m.Panel(), 203 + 28, 248 + 28, 203 + 28, 248 + 28 - 40);
    ASSERT_NE(m.piano->GetParameter(kPianoPhaserRate)->GetStep(), before);
    // The parameter has changed, yet the engine hears of it when the next block is run, not from
    // the mouse handler.
    EXPECT_TRUE(m.piano->recorder->Calls().empty());
    m.host.RunBlock(128);
    bool reached = false;
    for (const auto& call : m.piano->recorder->Calls())
        reached |= call.id == kPianoPhaserRate;
    EXPECT_TRUE(reached);
}

} // namespace mizar::plugins
