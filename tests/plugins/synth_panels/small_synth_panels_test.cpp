// The "VJ E", "VJ P" and "VJ M" panels on the instrument test host: each control tree against a
// fixture, each picture against a reference, the "Keytrack" and "Modulation" rows, the octave
// groups, the centre buttons, the wave knob's widened hit area, a build that runs out of memory at
// any point leaving no half panel, and a control moved on each panel heard from the next block.
// The audio headers come before Qt's, whose `slots` keyword is a macro.
#include "audio/engine/insert_slots.h"
#include "audio/mixer/windows/plugin_window.h"
#include "testsupport/checkout_paths.h"

#include "fixture.h"
#include "panel_reference.h"

#include "platform/core/last_error.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "plugins/instruments/host/instrument_host.h"
#include "plugins/instruments/small_synths.h"
#include "testsupport/testsupport.h"
#include "widgets/core/panel_window.h"
#include "widgets/core/toolkit_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace mizar::plugins {
namespace {

using namespace instruments;
using instruments::host::InstrumentHost;
namespace gui = mizar::gui;

constexpr int32_t kVpzBlock = 128;

template <class Synth> struct VpzRig {
    VpzRig(int32_t id, int32_t outputs, int32_t width, int32_t height)
        : synth(new Synth), host(id, 44100, kVpzBlock, outputs, synth) {
        widgets::test::StartEngineWithFixtures();
        widgets::WidgetsStateReset();
        static char arg0[] = "plugins_synth_panels_tests";
        static char* argv[] = {arg0, nullptr};
        EXPECT_TRUE(gui::GuiStartup(1, argv));
        if (!gui::IsWindowClassRegistered("VpzHost"))
            gui::RegisterWindowClass({"VpzHost", 0, gui::DefWindowProc, 0, nullptr});
        window = gui::CreateWindowEx(0, "VpzHost", "VPZ", gui::WS_POPUP | gui::WS_VISIBLE, 40, 20, width,
                                     height, nullptr, 0, nullptr);
        host.RunBlock(kVpzBlock); // the first flush pushes every value
    }
    ~VpzRig() {
        synth->PanelPluginCloseEditor();
        gui::DestroyWindow(window);
        gui::ProcessPendingEvents();
    }
    int32_t Open() {
        const int32_t r = synth->PanelPluginOpenEditor(window, 0);
        gui::ProcessPendingEvents();
        return r;
    }
    gui::HWND Panel() const { return synth->PanelRoot()->Window(); }
    int32_t Step(int32_t parameter) const { return synth->GetParameter(parameter)->GetStep(); }
    std::string Text(int32_t parameter) const {
        char text[64] = {};
        synth->GetParameter(parameter)->ValueText(text, sizeof text, Step(parameter));
        return text;
    }
    // A change the host makes (automation), then the panel's next idle event.
    void HostStep(int32_t parameter, int32_t step) {
        host.SetStep(parameter, step, kSourceNormal);
        Idle();
    }
    void Idle() {
        widgets::PanelInputEvent idle;
        synth->PanelPluginEditorEvent(idle);
        gui::ProcessPendingEvents();
    }
    int32_t Value(int32_t slot) const { return synth->PanelControlAt(uint32_t(slot))->ControlGetValue(0); }
    // A button is lit at the top of its range (1 for a row button, its member number in a group).
    int32_t On(int32_t slot) const {
        const widgets::Control* c = synth->PanelControlAt(uint32_t(slot));
        return c->ControlGetValue(0) == c->ControlGetValueMax(0) ? 1 : 0;
    }
    // Which of the row buttons 23 .. 25 are lit, as "0", "1" .. for none, slot 23 ..
    std::string Lit() const {
        std::string lit;
        for (int32_t s = 23; s <= 25; ++s)
            if (On(s)) lit += char('1' + s - 23);
        return lit.empty() ? "0" : lit;
    }
    // Presses the middle of the slot's frame.
    void Press(int32_t slot) {
        const auto& f = synth->PanelControlAt(uint32_t(slot))->frame;
        test::PanelClick(Panel(), int(f.left + f.right) / 2, int(f.top + f.bottom) / 2);
    }

    Synth* synth;
    InstrumentHost host;
    gui::HWND window = nullptr;
};

struct Vje : VpzRig<SmallSynthPadPlugin> {
    Vje() : VpzRig(kSmallSynthPadId, 2, kSmallSynthPadPanelWidth, kSmallSynthPadPanelHeight) {}
};
struct Vjp : VpzRig<SmallSynthPolyPlugin> {
    Vjp() : VpzRig(kSmallSynthPolyId, 2, kSmallSynthPolyPanelWidth, kSmallSynthPolyPanelHeight) {}
};
struct Vjm : VpzRig<SmallSynthMonoPlugin> {
    Vjm() : VpzRig(kSmallSynthMonoId, 1, kSmallSynthMonoPanelWidth, kSmallSynthMonoPanelHeight) {}
};

std::string VpzFixture(const std::string& name) {
    std::ifstream fixture(mizar::test::Cat({MIZAR_SYNTH_PANELS_REFERENCE_DIR, name}));
    std::stringstream text;
    text << fixture.rdbuf();
    return text.str();
}

// The dump against its fixture, the empty slots, every other slot filled; then the picture.
template <class Rig> void VpzExpectTreeAndPicture(const char* name, std::initializer_list<int32_t> empty) {
    Rig r;
    ASSERT_TRUE(r.host.Ready());
    ASSERT_EQ(r.Open(), kPanelOpened) << name;
    const std::string dump = r.synth->SmallSynthDumpControls();
    const std::string file = std::string(name) + "_controls.txt";
    std::ofstream(test::PanelOutputDir() + file) << dump;
    EXPECT_EQ(dump, VpzFixture(file)) << "compare " << test::PanelOutputDir() << file;
    for (uint32_t id = 0; id < r.synth->slotArray.size(); ++id) {
        const bool none = std::find(empty.begin(), empty.end(), int32_t(id)) != empty.end();
        if (id < uint32_t(kPanelFirstBoundId) && id == uint32_t(kPanelHotAreaId)) continue;
        EXPECT_EQ(r.synth->PanelControlAt(id) == nullptr, id < 8 || none) << name << " slot " << id;
    }
    test::ExpectPanelReference(r.Panel(), MIZAR_SYNTH_PANELS_REFERENCE_DIR, name);
}

} // namespace

TEST(SmallSynthPanelTest, EachPanelsControlsAndPictureAsTheFixturesShow) {
    VpzExpectTreeAndPicture<Vjp>("vjp", {});
    VpzExpectTreeAndPicture<Vje>("vje", {27});
    VpzExpectTreeAndPicture<Vjm>("vjm", {});
}

TEST(SmallSynthPanelTest, VjpKeytrackButtonsFollowAndSetKeytrack) {
    Vjp v;
    ASSERT_EQ(v.Open(), kPanelOpened);
    // The factory value 100 % (step 3) lights only the third button.
    EXPECT_EQ(v.Step(kVjpKeytrack), 3);
    EXPECT_EQ(v.Lit(), "3");
    v.HostStep(kVjpKeytrack, 0);
    EXPECT_EQ(v.Lit(), "0");
    v.HostStep(kVjpKeytrack, 2);
    EXPECT_EQ(v.Lit(), "2");

    struct Case {
        int32_t from, press, step;
        const char* lit;
    };
    const Case cases[] = {
        {2, 24, 0, "0"},                                   // the lit button goes out: 0 %
        {3, 25, 0, "0"}, {1, 23, 0, "0"}, {2, 23, 1, "1"}, // another moves the light
        {1, 25, 3, "3"}, {3, 24, 2, "2"}, {0, 24, 2, "2"}, // from none
    };
    for (const Case& c : cases) {
        v.HostStep(kVjpKeytrack, c.from);
        v.Press(c.press);
        v.Idle();
        EXPECT_EQ(v.Step(kVjpKeytrack), c.step) << c.from << " press " << c.press;
        EXPECT_EQ(v.Lit(), c.lit) << c.from << " press " << c.press;
    }
    const char* percent[4] = {"0", "33", "67", "100"};
    for (int32_t s = 0; s <= 3; ++s) {
        v.HostStep(kVjpKeytrack, s);
        EXPECT_EQ(std::lround(v.synth->GetParameter(kVjpKeytrack)->GetValue()), std::atol(percent[s]));
    }

    // (10, 0) while the matching button is lit changes nothing: no button, no parameter change.
    v.HostStep(kVjpKeytrack, 1);
    const size_t notices = v.host.Notices().size();
    const int32_t changes = v.synth->GetParameter(kVjpKeytrack)->PendingChanges();
    v.synth->PanelParameterChanged(kVjpKeytrack, 0);
    EXPECT_EQ(v.Lit(), "1");
    EXPECT_EQ(v.host.Notices().size(), notices);
    EXPECT_EQ(v.synth->GetParameter(kVjpKeytrack)->PendingChanges(), changes);
    // Other parameters and controls are none of the row's business.
    v.synth->PanelParameterChanged(kVjpCutoff, 0);
    v.synth->PanelParameterChanged(0, 27);
    EXPECT_EQ(v.Lit(), "1");
    EXPECT_EQ(v.Step(kVjpKeytrack), 1);

    // A row with a slot left empty: the missing button is skipped, the others still follow.
    v.synth->slotArray[24] = nullptr;
    v.HostStep(kVjpKeytrack, 2);
    EXPECT_EQ(v.On(23) + v.On(25), 0); // nothing to light for step 2, the others out
    v.HostStep(kVjpKeytrack, 3);
    EXPECT_EQ(v.On(23), 0);
    EXPECT_EQ(v.On(25), 1);
    v.synth->PanelParameterChanged(0, 24);
    EXPECT_EQ(v.Step(kVjpKeytrack), 3);
}

TEST(SmallSynthPanelTest, VjpCentreButtonsOctaveGroupAndAnOpeningInStep) {
    Vjp v;
    // Keytrack at 0 before the first opening: the opening shows no lit button.
    v.host.SetStep(kVjpKeytrack, 0, kSourceNormal);
    ASSERT_EQ(v.Open(), kPanelOpened);
    EXPECT_EQ(v.Lit(), "0");

    for (auto [button, parameter] : {std::pair{21, kVjpVibWah}, std::pair{22, kVjpAdsrInt}}) {
        v.HostStep(parameter, 90);
        ASSERT_NE(v.Text(parameter), "0");
        v.Press(button);
        v.Idle();
        EXPECT_EQ(v.Step(parameter), 50) << button;
        EXPECT_FLOAT_EQ(v.synth->GetParameter(parameter)->GetValue(), 0.0f) << button;
    }

    // The factory octave "8" lights the middle button; top "4", middle "8", bottom "16".
    EXPECT_EQ(v.Text(kVjpOctave), "8");
    EXPECT_EQ(v.On(19), 1);
    EXPECT_EQ(v.On(18) + v.On(20), 0);
    for (auto [button, text] :
         {std::pair{18, "4"}, std::pair{19, "8"}, std::pair{20, "16"}, std::pair{18, "4"}}) {
        v.Press(button);
        EXPECT_EQ(v.Text(kVjpOctave), text) << button;
        EXPECT_EQ(v.On(18) + v.On(19) + v.On(20), 1);
        EXPECT_EQ(v.On(button), 1);
    }
}

TEST(SmallSynthPanelTest, VjeModulationButtonsOctaveCentreAndWaveKnob) {
    // Opening at "OFF" lights none, at "Ens" only slot 25.
    for (auto [entry, lit] : {std::pair{0, "0"}, std::pair{3, "3"}, std::pair{1, "1"}}) {
        Vje e;
        e.host.SetStep(kVjeModulation, entry, kSourceNormal);
        ASSERT_EQ(e.Open(), kPanelOpened);
        EXPECT_EQ(e.Lit(), lit) << entry;
    }
    Vje e;
    ASSERT_EQ(e.Open(), kPanelOpened);
    e.HostStep(kVjeModulation, 2);
    ASSERT_EQ(e.Lit(), "2");
    e.Press(24); // the lit "C2"
    e.Idle();
    EXPECT_EQ(e.Text(kVjeModulation), "OFF");
    EXPECT_EQ(e.Lit(), "0");
    e.HostStep(kVjeModulation, 1);
    e.Press(25); // "Ens" while "C1" is lit
    e.Idle();
    EXPECT_EQ(e.Text(kVjeModulation), "Ens");
    EXPECT_EQ(e.Lit(), "3");

    // Octave: the lit one keeps its octave, another lights only itself.
    ASSERT_EQ(e.Text(kVjeOctave), "8");
    e.Press(20);
    EXPECT_EQ(e.Text(kVjeOctave), "8");
    EXPECT_EQ(e.On(20), 1);
    e.Press(19);
    EXPECT_EQ(e.Text(kVjeOctave), "4");
    EXPECT_EQ(e.On(19) + e.On(20) + e.On(21), 1);
    e.Press(21);
    EXPECT_EQ(e.Text(kVjeOctave), "16");
    EXPECT_EQ(e.On(21), 1);
    EXPECT_EQ(e.On(19) + e.On(20), 0);

    // "AR int" at -100 %: the centre button puts the knob at 0 %.
    e.HostStep(kVjeArInt, 0);
    ASSERT_FLOAT_EQ(e.synth->GetParameter(kVjeArInt)->GetValue(), -100.0f);
    e.Press(22);
    e.Idle();
    EXPECT_EQ(e.Value(14), 50);
    EXPECT_FLOAT_EQ(e.synth->GetParameter(kVjeArInt)->GetValue(), 0.0f);

    // The wave knob (78, 33, 48 x 48): a press 8 pixels below its frame, inside the widened area,
    // turns it; 20 below, outside, does not.
    const int32_t wave = e.Step(kVjeWave);
    test::PanelClick(e.Panel(), 78 + 24, 33 + 48 + 20);
    EXPECT_EQ(e.Step(kVjeWave), wave);
    test::PanelClick(e.Panel(), 78 + 48 + 6, 33 + 48 + 8);
    EXPECT_NE(e.Step(kVjeWave), wave);
}

TEST(SmallSynthPanelTest, VjmOctaveLightFollowsOctave) {
    Vjm m;
    m.host.SetStep(kVjmOctave, 2, kSourceNormal);
    ASSERT_EQ(m.Open(), kPanelOpened);
    EXPECT_EQ(m.On(21), 1);
    EXPECT_EQ(m.On(19) + m.On(20), 0);
    // An automation change moves the light at the next idle event.
    m.host.SetStepOnThread(kVjmOctave, 0, kSourceNormal);
    EXPECT_EQ(m.On(21), 1);
    m.Idle();
    EXPECT_EQ(m.On(19), 1);
    EXPECT_EQ(m.On(20) + m.On(21), 0);
    // Top "8", middle "16", bottom "32".
    for (auto [button, text] : {std::pair{21, "8"}, std::pair{20, "16"}, std::pair{19, "32"}}) {
        m.Press(button);
        EXPECT_EQ(m.Text(kVjmOctave), text) << button;
    }
}

// Refused memory at any allocation of the build: the framework answers that the panel could not
// open and keeps no half panel (the "VJ M" builder raises too); the next opening builds it whole.
template <class Rig> void VpzRefuseEach(const char* name, int32_t lastSlot) {
    Rig probe;
    ASSERT_EQ(probe.Open(), kPanelOpened);
    const int32_t made = probe.synth->panelAllocations;
    ASSERT_GT(made, 10) << name;
    for (int32_t refuse : {0, 1, made / 2, made - 1}) {
        Rig r;
        r.synth->refuseAllocation = refuse;
        platform::SetLastSystemError(0);
        EXPECT_EQ(r.Open(), kPanelOutOfMemory) << name << " " << refuse;
        EXPECT_EQ(r.synth->PanelRoot(), nullptr) << name << " " << refuse;
        for (uint32_t id = 0; id < r.synth->slotArray.size(); ++id)
            EXPECT_EQ(r.synth->PanelControlAt(id), nullptr) << name << " " << refuse << " slot " << id;
        // The row body finds no buttons and leaves the parameter alone.
        const int32_t step = r.Step(10);
        r.synth->PanelParameterChanged(10, 0);
        r.synth->PanelParameterChanged(0, 24);
        EXPECT_EQ(r.Step(10), step) << name;
        r.synth->refuseAllocation = -1;
        EXPECT_EQ(r.Open(), kPanelOpened) << name;
        EXPECT_NE(r.synth->PanelControlAt(uint32_t(lastSlot)), nullptr) << name;
    }
}

TEST(SmallSynthPanelTest, RefusedMemoryAnywhereInTheBuildLeavesNoHalfPanel) {
    VpzRefuseEach<Vjp>("VJ P", 36);
    VpzRefuseEach<Vje>("VJ E", 16);
    VpzRefuseEach<Vjm>("VJ M", 18);
}

// A slider or dial moved on the panel reaches the kernel with the next block, and the sound after
// it differs from the sound before.
template <class Rig, class Pushed>
void VpzExpectHeard(const char* name, int32_t slot, int32_t parameter, Pushed pushed, int dx, int dy) {
    Rig r;
    ASSERT_EQ(r.Open(), kPanelOpened);
    const float before = pushed(*r.synth);
    const int32_t pushes = r.synth->kernelPushes;
    const auto& f = r.synth->PanelControlAt(uint32_t(slot))->frame;
    const int x = int(f.left + f.right) / 2, y = int(f.top + f.bottom) / 2;
    const int32_t step = r.Step(parameter);
    test::PanelDrag(r.Panel(), x, y, x + dx, y + dy);
    ASSERT_NE(r.Step(parameter), step) << name;
    EXPECT_EQ(r.synth->kernelPushes, pushes) << name << ": nothing before the block";
    r.host.RunBlock(kVpzBlock);
    EXPECT_GT(r.synth->kernelPushes, pushes) << name;
    EXPECT_NE(pushed(*r.synth), before) << name;

    // The same note before and after the edit, written out to listen to.
    Rig fresh;
    const auto note = [](InstrumentHost& h) {
        return h.Render({{h.Position(), 0x90, 57, 100, 0, 0}, {h.Position() + 8000, 0x80, 57, 0, 0, 0}},
                        12000);
    };
    const host::Signal edited = note(r.host), factory = note(fresh.host);
    ASSERT_TRUE(InstrumentHost::WriteWave(test::PanelOutputDir() + name + "_edited.wav", edited, 44100));
    double differ = 0, level = 0;
    for (size_t i = 0; i < edited[0].size(); ++i) {
        differ += std::fabs(double(edited[0][i]) - factory[0][i]);
        level += std::fabs(double(factory[0][i]));
    }
    EXPECT_GT(level, 1.0) << name;
    EXPECT_GT(differ, 0.01 * level) << name;
}

TEST(SmallSynthPanelTest, AControlMovedOnEachPanelIsHeardFromTheNextBlock) {
    // VJ P: the "SAW" slider pushed down (the kernel's saw level); VJ E and VJ M: "Cutoff" (the
    // kernel's eighth setting) turned down.
    VpzExpectHeard<Vjp>(
        "vjp_saw", 9, kVjpSaw, [](SmallSynthPolyPlugin& p) { return p.lastLevels[1]; }, 0, 60);
    const auto cutoff = [](SmallSynthFrontEnd& p) { return p.lastKernelValues[7]; };
    VpzExpectHeard<Vje>("vje_cutoff", 9, kVjeCutoff, cutoff, 0, 80);
    VpzExpectHeard<Vjm>("vjm_cutoff", 9, kVjmCutoff, cutoff, 0, 80);
}

TEST(SmallSynthPanelTest, EachPanelOpensInTheMixersPluginWindow) {
    auto check = [](auto& rig, int32_t width, int32_t height, const char* name) {
        audio::InsertRecord record;
        record.instance = &rig.host.Wrapper();
        record.vendor = audio::kVendorBuiltin;
        record.flags = audio::kPluginOwnEditor;
        audio::config::PluginWindow* w = audio::config::OpenPluginWindow(9, 0, 0, 0);
        ASSERT_NE(w, nullptr);
        w->attached = &record;
        ASSERT_TRUE(audio::config::PluginSlotAttachEditor(*w, &record)) << name;
        ASSERT_NE(rig.synth->PanelRoot(), nullptr) << name;
        EXPECT_EQ(gui::GetParent(rig.synth->PanelRoot()->Window()), w->view);
        const gui::Rect client = gui::GetClientRect(w->window);
        EXPECT_EQ(client.right, width) << name;
        EXPECT_EQ(client.bottom, height + 42) << name;
        gui::InvalidateRect(w->window, nullptr, false);
        gui::UpdateWindow(w->window);
        gui::ProcessPendingEvents();
        EXPECT_TRUE(gui::GrabWindowToPng(w->window, test::PanelOutputDir() + name + "_plugin_window.png"));
        audio::config::PluginWindowsCloseAll();
    };
    {
        Vjp p;
        check(p, kSmallSynthPolyPanelWidth, kSmallSynthPolyPanelHeight, "vjp");
    }
    {
        Vje e;
        check(e, kSmallSynthPadPanelWidth, kSmallSynthPadPanelHeight, "vje");
    }
    {
        Vjm m;
        check(m, kSmallSynthMonoPanelWidth, kSmallSynthMonoPanelHeight, "vjm");
    }
}

} // namespace mizar::plugins
