// The "ZORV 14 PolySynth" panel on the instrument test host: the control tree against a fixture,
// the pictures in "Dual" and "FM", the band display against an outside script of its formula, the
// preset click areas and waveform groups clicked, and a knob turned through to the engine.
// The audio headers come before Qt's, whose `slots` keyword is a macro.
#include "audio/engine/insert_slots.h"
#include "audio/mixer/windows/plugin_window.h"
#include "testsupport/checkout_paths.h"

#include "fixture.h"
#include "panel_reference.h"

#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "plugins/instruments/host/instrument_host.h"
#include "plugins/instruments/panel_dump.h"
#include "plugins/instruments/vocoder_synth_plugin.h"
#include "testsupport/testsupport.h"
#include "widgets/controls/selection_groups.h"
#include "widgets/controls/sliders.h"
#include "widgets/core/toolkit_state.h"
#include "widgets/instruments/band_controls.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace mizar::plugins {
namespace {

using instruments::VocoderSynthPlugin;
using instruments::host::InstrumentHost;
using instruments::host::RecordingEngine;
namespace gui = mizar::gui;

// Replaces the engine through MakeEngine, so the real plug-in and panel code runs while the calls
// that reach the engine are recorded.
class RecordedPolySynth : public VocoderSynthPlugin {
public:
    RecordingEngine<VocoderSynthEngine>* Recorder() const {
        // The cast is unchecked and relies on MakeEngine below having created the engine.
        return static_cast<RecordingEngine<VocoderSynthEngine>*>(engine);
    }

protected:
    VocoderSynthEngine* MakeEngine() override { return new RecordingEngine<VocoderSynthEngine>(512); }
};

// synth must stay declared before host, because members are initialised in that order and host
// receives the pointer. The destructor body closes the editor and the window while host still
// exists, since members are destroyed after it.
struct Zorv14 {
    Zorv14() : synth(new RecordedPolySynth), host(instruments::kVocoderSynthId, 44100, 128, 2, synth) {
        widgets::test::StartEngineWithFixtures();
        widgets::WidgetsStateReset();
        static char arg0[] = "plugins_synth_panels_tests";
        static char* argv[] = {arg0, nullptr};
        EXPECT_TRUE(gui::GuiStartup(1, argv));
        if (!gui::IsWindowClassRegistered("Zorv14Host"))
            gui::RegisterWindowClass({"Zorv14Host", 0, gui::DefWindowProc, 0, nullptr});
        window = gui::CreateWindowEx(0, "Zorv14Host", "ZORV 14", gui::WS_POPUP | gui::WS_VISIBLE, 40, 20,
                                     instruments::kVocSynthPanelWidth, instruments::kVocSynthPanelHeight,
                                     nullptr, 0, nullptr);
    }
    ~Zorv14() {
        synth->PanelPluginCloseEditor();
        gui::DestroyWindow(window);
        gui::ProcessPendingEvents();
    }
    // Kept apart from the constructor because the mixer window test has the editor opened by the
    // mixer instead.
    int32_t Open() {
        const int32_t r = synth->PanelPluginOpenEditor(window, 0);
        gui::ProcessPendingEvents();
        return r;
    }
    gui::HWND Panel() const { return synth->PanelRoot()->Window(); }
    PluginParameter* P(int32_t index) const { return synth->GetParameter(index); }
    // As a host sets it, then the panel's idle pass that shows the change.
    void Set(int32_t index, int32_t step) {
        host.SetStep(index, step, kSourceNormal);
        // A host change may be counted more than once; the panel shows it until none is left.
        for (int pass = 0; pass < 8 && Pending(); ++pass)
            synth->PanelRefreshControls();
    }
    // Parameters are numbered from 1, and numbers without a parameter are skipped.
    bool Pending() const {
        for (int32_t i = 1; i < synth->ParameterCount(); ++i)
            if (P(i) && P(i)->PendingChanges() > 0) return true;
        return false;
    }
    // Searches the view tree by id, whereas PanelControlAt reads the plug-in's slots. The band
    // display and section images can be reached only this way. The panel must be open, and an
    // unknown id gives null.
    widgets::View* Find(int32_t id) const {
        widgets::View* v = nullptr;
        return synth->PanelRoot()->ViewFindChildById(id, v) ? v : nullptr;
    }
    widgets::PanelLabelView* Bands() const {
        return dynamic_cast<widgets::PanelLabelView*>(Find(instruments::kVocSynthBandDisplayId));
    }
    // The positions of a layer as fractions of the display's width.
    std::vector<float> Layer(int32_t layer) const {
        // Layer 0 holds the first line of the script's positions and layer 1 the second, which
        // follows the stretch. Dividing by the content width makes them comparable with the
        // script, which knows nothing of pixels. The display must exist, as the pointer is not
        // checked.
        widgets::PanelLabelView* d = Bands();
        const float width = d->content.right - d->content.left;
        std::vector<float> out;
        for (int32_t i = 0; i < d->counts[layer]; ++i)
            out.push_back(d->positions[layer][size_t(i)] / width);
        return out;
    }

    RecordedPolySynth* synth;
    InstrumentHost host;
    gui::HWND window = nullptr;
};

// Reading stops at the first text that is not a number. An empty line gives an empty vector, which
// the size checks in the band test then catch.
std::vector<float> ParseFloats(const std::string& line) {
    std::istringstream in(line);
    std::vector<float> out;
    for (float v; in >> v;)
        out.push_back(v);
    return out;
}

} // namespace

TEST(VocoderSynthPanelTest, TheControlTreeIsTheFixturesAndTheUnusedSlotsStayEmpty) {
    Zorv14 z;
    ASSERT_TRUE(z.host.Ready());
    ASSERT_EQ(z.Open(), kPanelOpened);
    const std::string dump = InstrumentPanelDumpControls(*z.synth);
    // Written before the fixture is opened, so a missing or differing fixture still leaves the
    // current dump to compare with. The temporary stream closes at the end of the statement.
    std::ofstream(test::PanelOutputDir() + "zorv14_controls.txt") << dump;
    std::ifstream fixture(mizar::test::Cat({MIZAR_SYNTH_PANELS_REFERENCE_DIR, "zorv14_controls.txt"}));
    ASSERT_TRUE(fixture.good()) << "fixture missing; compare " << test::PanelOutputDir()
                                << "zorv14_controls.txt";
    std::stringstream expected;
    expected << fixture.rdbuf();
    EXPECT_EQ(dump, expected.str());
    for (int32_t id : {0, 1, 2, 4, 5, 6, 7, 25, 39, 54, 62, 71, 83, 84, 85, 86})
        EXPECT_EQ(z.synth->PanelControlAt(uint32_t(id)), nullptr) << id;
    // Slot 3 holds at most the framework's hot area.
    if (const widgets::Control* hot = z.synth->PanelControlAt(3)) {
        EXPECT_EQ(hot->id, kPanelHotAreaId);
    }
    // Of the 75 ids in this range five are gaps, which leaves 70 stored controls.
    for (int32_t id = 8; id <= 82; ++id) {
        if (id == 25 || id == 39 || id == 54 || id == 62 || id == 71) continue;
        EXPECT_NE(z.synth->PanelControlAt(uint32_t(id)), nullptr) << id;
    }
    // The band display and the three section images are found by id, not stored.
    for (int32_t id : {83, 84, 85, 86})
        EXPECT_NE(z.Find(id), nullptr) << id;
}

TEST(VocoderSynthPanelTest, DualAndFmShowTheirImagesAndRunTheMixSliderOppositeWays) {
    Zorv14 z;
    ASSERT_EQ(z.Open(), kPanelOpened);
    auto* mix = dynamic_cast<widgets::SliderControl*>(z.synth->PanelControlAt(31));
    ASSERT_NE(mix, nullptr);
    struct Look {
        int32_t step;
        const char* reference;
        bool fm;
    };
    // The third look goes back to "Dual" to show that the switch undoes itself. Its empty
    // reference name skips the picture comparison.
    for (const Look& look : {Look{0, "zorv14_dual", false}, Look{1, "zorv14_fm", true}, Look{0, "", false}}) {
        z.Set(instruments::kVocSynthSynthesis, look.step);
        EXPECT_EQ(z.Find(84)->visibility == 2, look.fm) << look.step;
        EXPECT_EQ(z.Find(85)->visibility == 2, look.fm);
        EXPECT_EQ(z.Find(86)->visibility == 2, !look.fm);
        graphics::FloatPoint start, end;
        // y grows downwards, so a start above the end has the smaller y.
        mix->ValueControlGetPartStart(start, 0);
        mix->ValueControlGetPartEnd(end, 0);
        // "Dual" runs down from the top, "FM" up from the bottom.
        EXPECT_EQ(start.y < end.y, !look.fm) << start.y << " " << end.y;
        EXPECT_EQ(mix->AppearanceGetStateImage(2) != nullptr, look.fm);
        if (*look.reference)
            test::ExpectPanelReference(z.Panel(), MIZAR_SYNTH_PANELS_REFERENCE_DIR, look.reference);
    }
    // The mix value itself stays where it was.
    EXPECT_EQ(mix->ControlGetValue(0), z.P(37)->GetStep());
}

TEST(VocoderSynthPanelTest, TheBandDisplayFollowsTheScriptOfItsFormula) {
    Zorv14 z;
    ASSERT_EQ(z.Open(), kPanelOpened);
    // Taking the tops from the parameters keeps the cases valid if their resolution changes.
    const int32_t loTop = z.P(2)->StepCount(), hiTop = z.P(3)->StepCount(), stretchTop = z.P(8)->StepCount();
    struct Case {
        int32_t bandsStep, loStep, hiStep, shiftStep, stretchStep;
    };
    // "Bands" steps 0..15 are 5..20 bands; "Formant Shift" 50 is 0, 100 is 1; stretch top is 2.
    const Case cases[] = {
        {0, loTop, hiTop, 50, stretchTop / 2},
        {0, loTop, hiTop, 50, stretchTop},
        {3, loTop / 2, hiTop / 2, 50, stretchTop / 2},
        {8, loTop / 2, hiTop / 2, 70, stretchTop},
        {15, 0, 0, 100, stretchTop / 2},
        {8, loTop / 3, hiTop, 20, stretchTop / 4},
    };
    for (const Case& c : cases) {
        z.Set(instruments::kVocSynthBands, c.bandsStep);
        z.Set(2, c.loStep);
        z.Set(3, c.hiStep);
        z.Set(4, c.shiftStep);
        z.Set(8, c.stretchStep);
        std::vector<std::string> argv;
        argv.push_back("python3");
        argv.push_back(std::string(MIZAR_SYNTH_PANELS_FIXTURE_DIR) + "band_positions.py");
        // The order is the script's argument order: band count, low step and its top, high step
        // and its top, shift, stretch. The two limits go as steps, the others as values. Bands
        // step 3, for example, is passed as "8.000000".
        for (double v : {double(z.P(1)->GetValue()), double(c.loStep), double(loTop), double(c.hiStep),
                         double(hiTop), double(z.P(4)->GetValue()), double(z.P(8)->GetValue())})
            argv.push_back(std::to_string(v));
        const auto run = mizar::test::RunChild(argv);
        ASSERT_EQ(run.status, 0) << run.out;
        std::istringstream lines(run.out);
        std::string aLine, sLine;
        std::getline(lines, aLine);
        std::getline(lines, sLine);
        const std::vector<float> a = ParseFloats(aLine), s = ParseFloats(sLine);
        const std::vector<float> shownA = z.Layer(0), shownS = z.Layer(1);
        // The sizes are asserted first because the loop indexes both vectors by the script's
        // count.
        ASSERT_EQ(shownA.size(), a.size()) << c.bandsStep;
        ASSERT_EQ(shownS.size(), s.size());
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_NEAR(shownA[i], a[i], 2e-5) << "bands step " << c.bandsStep << " band " << i;
            EXPECT_NEAR(shownS[i], s[i], 2e-5) << "bands step " << c.bandsStep << " band " << i;
        }
    }
    // The named cases: five bands at the top steps, then stretched to twice the distance about 0.6.
    z.Set(instruments::kVocSynthBands, 0);
    z.Set(2, loTop);
    z.Set(3, hiTop);
    z.Set(4, 50);
    z.Set(8, stretchTop / 2);
    // The expected positions below hold only if the middle step of the stretch is exactly 1, so
    // this is asserted before they are used.
    ASSERT_FLOAT_EQ(z.P(8)->GetValue(), 1.0f);
    const float expected[5] = {0.5f, 0.55f, 0.6f, 0.65f, 0.7f};
    std::vector<float> a = z.Layer(0);
    ASSERT_EQ(a.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(a[size_t(i)], expected[i], 1e-5) << i;
    z.Set(8, stretchTop);
    const std::vector<float> s = z.Layer(1);
    // Doubling the distance from 0.6 moves the first band from 0.5 to 0.4 and the last from 0.7 to
    // 0.8. The middle band lies on the centre and must not move, hence the tighter check after the
    // loop.
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(s[size_t(i)], 0.6f + 2 * (expected[i] - 0.6f), 1e-5) << i;
    EXPECT_NEAR(s[2], 0.6f, 1e-6);
}

TEST(VocoderSynthPanelTest, OtherParametersLeaveTheDisplayAndTheSectionAlone) {
    Zorv14 z;
    ASSERT_EQ(z.Open(), kPanelOpened);
    // Setting the current step again runs the idle pass on anything left pending from opening, so
    // the counters are settled before they are read.
    z.Set(1, z.P(1)->GetStep());
    const int32_t updates = z.synth->bandDisplayUpdates, switches = z.synth->oscillatorSwitches;
    const std::vector<float> before = z.Layer(1);
    for (int32_t p : {instruments::kVocSynthVoices, 5, 9, 14, 37, 26, 40, 47})
        z.Set(p, z.P(p)->StepCount() / 3);
    EXPECT_EQ(z.synth->bandDisplayUpdates, updates);
    EXPECT_EQ(z.synth->oscillatorSwitches, switches);
    EXPECT_EQ(z.Layer(1), before);
    // These are the five parameters the band formula takes; the list above holds none of them.
    for (int32_t p : {1, 2, 3, 4, 8}) {
        z.Set(p, z.P(p)->StepCount() / 4);
        EXPECT_GT(z.synth->bandDisplayUpdates, updates) << p;
        EXPECT_EQ(z.synth->oscillatorSwitches, switches);
        // Rewinding the counter makes each parameter raise it by itself; otherwise the first one
        // would satisfy the check for the rest. It also leaves the starting value for the
        // comparison after the loop.
        z.synth->bandDisplayUpdates = updates;
    }
    z.Set(instruments::kVocSynthSynthesis, 1);
    EXPECT_GT(z.synth->oscillatorSwitches, switches);
    EXPECT_EQ(z.synth->bandDisplayUpdates, updates);
}

TEST(VocoderSynthPanelTest, PresetAreasAndWaveformButtonsSetTheirParameters) {
    Zorv14 z;
    ASSERT_EQ(z.Open(), kPanelOpened);
    // Both parameters start away from the preset values, so a click that does nothing cannot pass.
    z.Set(4, 10);
    z.Set(8, 0);
    test::PanelClick(z.Panel(), 384 + 6, 143 + 6);
    EXPECT_FLOAT_EQ(z.P(4)->GetValue(), 0.5f);
    test::PanelClick(z.Panel(), 339 + 6, 175 + 6);
    EXPECT_FLOAT_EQ(z.P(4)->GetValue(), -1.0f);
    test::PanelClick(z.Panel(), 379 + 6, 175 + 6);
    EXPECT_FLOAT_EQ(z.P(4)->GetValue(), 1.0f);
    test::PanelClick(z.Panel(), 294 + 6, 128 + 6);
    EXPECT_NEAR(z.P(8)->GetValue(), 1.0f, 1e-5);

    // The left column is "LFO2 Waveform" (group 78), the right "LFO Waveform" (79).
    struct Column {
        int32_t group, first, parameter;
    };
    for (const Column& col : {Column{78, 47, 40}, Column{79, 55, 6}}) {
        // Counting down means each click after the first must replace a step one higher. Button
        // and step share an index: in the left column id 47 + 6 = 53 sets step 6.
        for (int32_t i = 6; i >= 0; --i) {
            const widgets::View* b = z.synth->PanelControlAt(uint32_t(col.first + i));
            test::PanelClick(z.Panel(), int(b->frame.left + 4), int(b->frame.top + 4));
            EXPECT_EQ(z.P(col.parameter)->GetStep(), i) << col.group;
        }
        // "SINE" has no button: none of the seven is lit.
        z.Set(col.parameter, 7);
        for (int32_t i = 0; i < 7; ++i) {
            const widgets::Control* b = z.synth->PanelControlAt(uint32_t(col.first + i));
            // A button counts as lit when its value equals its maximum. Step 7 would fall on ids
            // 54 and 62, which the control tree test expects to be empty slots.
            EXPECT_NE(b->ControlGetValue(0), b->ControlGetValueMax(0)) << col.group << " " << i;
        }
    }
}

TEST(VocoderSynthPanelTest, TurningAKnobReachesTheEngineAtTheNextBlock) {
    Zorv14 z;
    ASSERT_EQ(z.Open(), kPanelOpened);
    // One block runs first so that settings still waiting from the start reach the engine now, and
    // clearing the record leaves only what the knob causes.
    z.host.RunBlock(128);
    z.synth->Recorder()->ClearCalls();
    const int32_t before = z.P(14)->GetStep();
    // "Attack" (knob 8 at 94, 13): a drag upwards turns it up.
    test::PanelDrag(z.Panel(), 94 + 21, 13 + 21, 94 + 21, 13 + 21 - 40);
    ASSERT_NE(z.P(14)->GetStep(), before);
    // The turn must not call the engine from the panel; the new value waits for the next block.
    EXPECT_TRUE(z.synth->Recorder()->Calls().empty());
    z.host.RunBlock(128);
    bool reached = false;
    // Other calls in the block are ignored. One call with the parameter's number and exactly its
    // current value is enough.
    for (const auto& call : z.synth->Recorder()->Calls())
        reached |= call.id == 14 && call.value == z.P(14)->GetValue();
    EXPECT_TRUE(reached);
}

// A plug-in of two inputs and two outputs, so the program lists it among the stereo inserts: its
// window there shows the panel below the 42-pixel header.
TEST(VocoderSynthPanelTest, ThePanelOpensInTheMixersPluginWindow) {
    Zorv14 z;
    // The window keeps a pointer to this local record, so the windows are closed at the end of the
    // test, before it goes out of scope.
    audio::InsertRecord record;
    record.instance = &z.host.Wrapper();
    record.vendor = audio::kVendorBuiltin;
    record.flags = audio::kPluginOwnEditor;
    audio::config::PluginWindow* w = audio::config::OpenPluginWindow(9, 0, 0, 0);
    ASSERT_NE(w, nullptr);
    w->attached = &record;
    ASSERT_TRUE(audio::config::PluginSlotAttachEditor(*w, &record));
    ASSERT_NE(z.synth->PanelRoot(), nullptr);
    // The panel hangs on the inner view and not on the outer window, whose client area is 42
    // pixels taller than the panel.
    EXPECT_EQ(gui::GetParent(z.synth->PanelRoot()->Window()), w->view);
    EXPECT_NE(z.Bands(), nullptr);
    const gui::Rect client = gui::GetClientRect(w->window);
    EXPECT_EQ(client.right, instruments::kVocSynthPanelWidth);
    EXPECT_EQ(client.bottom, instruments::kVocSynthPanelHeight + 42);
    // Forces a repaint so that the grab shows the finished window. The picture is only written
    // out, not compared with a reference.
    gui::InvalidateRect(w->window, nullptr, false);
    gui::UpdateWindow(w->window);
    gui::ProcessPendingEvents();
    EXPECT_TRUE(gui::GrabWindowToPng(w->window, test::PanelOutputDir() + "zorv14_plugin_window.png"));
    audio::config::PluginWindowsCloseAll();
}

} // namespace mizar::plugins
