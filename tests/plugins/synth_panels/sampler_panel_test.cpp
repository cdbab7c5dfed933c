// The "KVQ36 2" panel over the sampler's panel module, the sampler stood in for by a recording fake
// of its interface: the control tree against a fixture (every parameter the panel names bound),
// the picture against a reference, the factories, the matrix rows' enable and colour rules, the
// presets and centre buttons, the three host actions and the voice count.
#include "fixture.h"
#include "panel_reference.h"
#include "testsupport/checkout_paths.h"

#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "plugins/instrumentdsp/sampler_module.h"
#include "plugins/instruments/sampler_panel.h"
#include "testsupport/testsupport.h"
#include "widgets/controls/buttons.h"
#include "widgets/controls/knobs.h"
#include "widgets/core/toolkit_state.h"
#include "widgets/instruments/range_slider.h"
#include "widgets/instruments/sampler_slider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace mizar::plugins {
namespace {

namespace gui = mizar::gui;

int32_t RowP(int32_t i, int32_t k) {
    return 64 + 9 * i + k;
}

// The sampler's side: ranges, defaults and values by index, menus where the panel shows menus,
// and a record of what the panel asked.
class FakeSampler final : public SamplerModuleLink {
public:
    FakeSampler() : values(kSamplerModuleParameters, 0) {
        for (int32_t i = 0; i < kSamplerMatrixRows; ++i)
            for (int32_t k : {0, 1, 2})
                menus.insert(RowP(i, k));
        for (int32_t p : {62, 6, 7, 61, 58})
            menus.insert(p);
    }
    int32_t Range(int32_t i) const override {
        if (i == RowP(0, 4)) return 128;
        if (i == RowP(1, 4)) return 201;
        if (i == 38) return 500;
        if (menus.count(i)) return 4;
        if (i == RowP(3, 6) || i == RowP(3, 5) || i == RowP(3, 7)) return 1;
        return 127;
    }
    int32_t Default(int32_t) const override { return 0; }
    int32_t Get(int32_t i) const override { return values[size_t(i)]; }
    int32_t Set(int32_t i, int32_t v) override {
        sets.push_back({i, v});
        if (i > 0 && i < kSamplerModuleParameters) values[size_t(i)] = v;
        return 0;
    }
    int32_t ValueText(int32_t i, char* text, int32_t n, int32_t v) const override {
        std::snprintf(text, size_t(n), menus.count(i) ? "m%d" : "%d", v);
        return 0;
    }
    int32_t Unit(int32_t, char* text, int32_t) const override {
        text[0] = 0;
        return 0;
    }
    int32_t Name(int32_t i, char* text, int32_t n) const override {
        std::snprintf(text, size_t(n), "P%d", i);
        return 0;
    }
    int32_t Flags(int32_t i) const override { return menus.count(i) ? 1 : 0; }
    int32_t ShowMenu(int32_t x, int32_t y, int32_t mode) override {
        shown.push_back({x, y, mode});
        return 0;
    }
    int32_t VoicesInUse() const override { return voices; }
    void NotifyHost(int32_t, int32_t) const override {}

    struct Menu {
        int32_t x, y, mode;
    };
    struct Request {
        int32_t index, value;
    };
    std::vector<int32_t> values;
    std::set<int32_t> menus;
    std::vector<Menu> shown;
    std::vector<Request> sets;
    int32_t voices = 0;
};

struct Kvq36 {
    Kvq36() : module(SamplerModulePluginConstruct(&sampler)) {
        widgets::test::StartEngineWithFixtures();
        widgets::WidgetsStateReset();
        static char arg0[] = "plugins_synth_panels_tests";
        static char* argv[] = {arg0, nullptr};
        EXPECT_TRUE(gui::GuiStartup(1, argv));
        EXPECT_EQ(PluginInitialize(*module), 0);
        RegisterSamplerModulePanel();
        if (!gui::IsWindowClassRegistered("Kvq36Host"))
            gui::RegisterWindowClass({"Kvq36Host", 0, gui::DefWindowProc, 0, nullptr});
        window = gui::CreateWindowEx(0, "Kvq36Host", "KVQ36 2", gui::WS_POPUP | gui::WS_VISIBLE, 20, 20,
                                     kSamplerPanelWidth, kSamplerPanelHeight, nullptr, 0, nullptr);
        opened = module->OpenPanel(window, 0);
        gui::ProcessPendingEvents();
        panel = module->panel() ? &static_cast<SamplerModulePanelPlugin*>(module->panel())->panel : nullptr;
    }
    ~Kvq36() {
        module->ClosePanel();
        gui::DestroyWindow(window);
        gui::ProcessPendingEvents();
        module.reset();
    }
    gui::HWND Panel() const { return panel->PanelRoot()->Window(); }
    // A change from the sampler's side, then the panel's refresh of changed parameters.
    void HostStep(int32_t p, int32_t step) {
        PluginSetParameterStep(*module, p, step, kSourceNormal);
        panel->PanelRefreshControls();
    }
    int32_t Step(int32_t p) const { return PluginGetParameterStep(*module, p); }
    widgets::Control* At(int32_t id) const { return panel->PanelControlAt(uint32_t(id)); }
    bool Enabled(int32_t id) const { return At(id) && At(id)->enableState == 2; }
    void Click(int32_t id) {
        const graphics::FloatRect& f = At(id)->frame;
        test::PanelClick(Panel(), int(f.left) + 3, int(f.top) + 3);
    }

    FakeSampler sampler;
    std::unique_ptr<SamplerModulePlugin> module;
    SamplerModulePanel* panel = nullptr;
    gui::HWND window = nullptr;
    int32_t opened = 0;
};

graphics::Color ThumbColour(const Kvq36& k, int32_t id, int32_t value) {
    return dynamic_cast<widgets::SamplerPanelSlider*>(k.At(id))->thumbColour[value];
}

} // namespace

TEST(SamplerPanelTest, EveryParameterThePanelNamesIsBoundAsTheFixtureLists) {
    Kvq36 k;
    ASSERT_EQ(k.opened, kPanelOpened);
    ASSERT_NE(k.panel, nullptr);
    const std::string dump = k.panel->SamplerPanelDumpControls();
    std::ofstream(test::PanelOutputDir() + "kvq36_controls.txt") << dump;
    std::ifstream fixture(mizar::test::Cat({MIZAR_SYNTH_PANELS_REFERENCE_DIR, "kvq36_controls.txt"}));
    ASSERT_TRUE(fixture.good()) << "fixture missing; compare " << test::PanelOutputDir()
                                << "kvq36_controls.txt";
    std::stringstream expected;
    expected << fixture.rdbuf();
    EXPECT_EQ(dump, expected.str());

    std::set<int32_t> bound;
    for (uint32_t id = 0; id < kSamplerPanelSlots; ++id)
        if (const widgets::Control* c = k.panel->PanelControlAt(id)) {
            EXPECT_EQ(c->id, int32_t(id));
            for (const auto& value : c->values)
                bound.insert(c->ControlGetValueParam(value.first));
        }
    std::vector<int32_t> named = {38, 39, 42, 60, 26, 28, 27, 29, 56, 13, 14, 4,  44, 43, 51,  50,  45,
                                  46, 47, 52, 53, 54, 48, 49, 15, 17, 16, 34, 33, 40, 41, 154, 155, 21,
                                  22, 8,  59, 23, 55, 62, 6,  7,  12, 61, 5,  9,  1,  57, 58};
    for (int32_t i = 0; i < kSamplerMatrixRows; ++i)
        for (int32_t kk = 0; kk < 8; ++kk)
            named.push_back(RowP(i, kk));
    for (int32_t p : named)
        EXPECT_TRUE(bound.count(p)) << p;
    EXPECT_FALSE(bound.count(RowP(0, 8)));
}

TEST(SamplerPanelTest, ThePanelPaintsTheReference) {
    Kvq36 k;
    ASSERT_EQ(k.opened, kPanelOpened);
    test::ExpectPanelReference(k.Panel(), MIZAR_SYNTH_PANELS_REFERENCE_DIR, "kvq36");
}

TEST(SamplerPanelTest, FactoriesBindBothValuesAndPresetsClampAndKeepTheReadouts) {
    Kvq36 k;
    ASSERT_EQ(k.opened, kPanelOpened);
    SamplerPanelLink link(k.panel);
    EXPECT_FLOAT_EQ(link.textSize, 9.0f);
    EXPECT_EQ(link.textAlignment, 5u);
    link.InstrumentPanelSetParent(k.panel->PanelControlAt(8)->parent);

    // A two-value slider bound to 44 and 43: its first value moves 44, its second 43.
    widgets::SamplerImageControl* range = link.SamplerPanelAddShortRangeSlider(5, 44, 43, 600, 200);
    EXPECT_EQ(k.panel->PanelControlAt(5), range);
    range->ControlSetValueFromUser(90, false, true, false, 0, 0);
    EXPECT_EQ(k.Step(44), 90);
    EXPECT_EQ(k.Step(43), 0);
    range->ControlSetValueFromUser(30, false, true, false, 1, 0);
    EXPECT_EQ(k.Step(43), 30);
    EXPECT_EQ(k.Step(44), 90);

    // The large knob shows the middle of its range at the top, truncated: 63 of 0 .. 127, 64 of 0 .. 128.
    struct {
        int32_t parameter, middle;
    } const middles[] = {{39, 63}, {RowP(0, 4), 64}};
    for (const auto& m : middles) {
        widgets::RotaryKnob* large = link.SamplerPanelAddLargeKnob(4, m.parameter, 600, 100);
        const float lo = float(large->ControlGetValueMin(0)), hi = float(large->ControlGetValueMax(0));
        EXPECT_NEAR(large->MultiControlPlaceElement(float(m.middle), lo, hi, 0), 90.0f, 1e-3) << m.middle;
        EXPECT_GT(std::fabs(large->MultiControlPlaceElement(float(m.middle + 1), lo, hi, 0) - 90.0f), 1.0f);
        EXPECT_NEAR(large->MultiControlGetElementArcOrigin(0), 90.0f, 1e-3);
    }

    // A preset made while the readouts are on has none, and leaves them on; its value is held to
    // the target's range at both ends.
    link.InstrumentPanelSetReadout(true, true);
    widgets::RotaryKnob* knob = link.SamplerPanelAddLargeKnob(6, 39, 600, 300);
    EXPECT_NE(knob->valueTip, nullptr);
    struct {
        int32_t id, value, expected;
    } const presets[] = {{7, 9999, 127}, {121, -50, 0}, {129, 64, 64}};
    for (const auto& p : presets) {
        widgets::PushButton* preset = link.SamplerPanelAddPresetButton(p.id, 6, p.value, 650, 300);
        EXPECT_EQ(preset->valueTip, nullptr);
        EXPECT_TRUE(link.labelA && link.labelB);
        EXPECT_EQ(preset->ControlGetValueParam(0), 0);
        // Made after the panel opened, the button is pressed as a press would: value 1, then 0.
        preset->ControlSetValueFromUser(1, true, true, false, 0, 0);
        preset->ControlSetValueFromUser(0, true, true, false, 0, 0);
        EXPECT_EQ(knob->ControlGetValue(0), p.expected) << p.value;
        EXPECT_EQ(k.Step(39), p.expected);
    }
}

TEST(SamplerPanelTest, RowRulesEnableDisableAndColourByTheRowsParameters) {
    Kvq36 k;
    ASSERT_EQ(k.opened, kPanelOpened);
    const int32_t i = 3, S = 34 + i, M0 = 44 + i, M2 = 54 + i, M1 = 64 + i, T7 = 74 + i, T6 = 84 + i,
                  T5 = 94 + i;
    const graphics::Color green = SamplerPanelColours.rowGreen, orange = SamplerPanelColours.rowOrange;
    EXPECT_EQ(green, graphics::ColorRgb(0, 255, 0));
    EXPECT_EQ(orange, graphics::ColorRgb(255, 128, 0));
    struct Case {
        int32_t p0, p1, p2, p6;
        bool m2, m1, s, t7, t5, t6, single;
        graphics::Color value0, value1;
    } const cases[] = {
        // P(i,0) at default: M2, M1 and S off.
        {0, 0, 0, 0, false, false, false, false, false, false, true, green, green},
        // ... unless P(i,1) is not: S ends enabled (the P(i,1) rule runs after). T5 sits on M1,
        // which is off, and so stays off with it.
        {0, 2, 0, 0, false, false, true, false, false, false, true, green, green},
        {1, 2, 0, 0, true, true, true, true, true, false, true, green, green},
        // P(i,2) away from default: value 0 green and value 1 orange with P(i,6) 1, swapped with 0.
        {1, 2, 3, 1, true, true, true, true, true, true, false, green, orange},
        {1, 2, 3, 0, true, true, true, true, true, true, false, orange, green},
    };
    for (const Case& c : cases) {
        k.HostStep(RowP(i, 0), c.p0);
        k.HostStep(RowP(i, 1), c.p1);
        k.HostStep(RowP(i, 2), c.p2);
        k.HostStep(RowP(i, 6), c.p6);
        k.panel->SamplerPanelRefresh();
        const std::string at = mizar::test::Cat({std::to_string(c.p0), " ", std::to_string(c.p1), " ",
                                                 std::to_string(c.p2), " ", std::to_string(c.p6)});
        EXPECT_TRUE(k.Enabled(M0)) << at;
        EXPECT_EQ(k.Enabled(M2), c.m2) << at;
        EXPECT_EQ(k.Enabled(M1), c.m1) << at;
        EXPECT_EQ(k.Enabled(S), c.s) << at;
        EXPECT_EQ(k.Enabled(T7), c.t7) << at;
        EXPECT_EQ(k.Enabled(T5), c.t5) << at;
        EXPECT_EQ(k.Enabled(T6), c.t6) << at;
        EXPECT_EQ(dynamic_cast<widgets::SamplerPanelSlider*>(k.At(S))->singleThumb != 0, c.single) << at;
        EXPECT_EQ(ThumbColour(k, S, 0), c.value0) << at;
        EXPECT_EQ(ThumbColour(k, S, 1), c.value1) << at;
    }
    test::ExpectPanelReference(k.Panel(), MIZAR_SYNTH_PANELS_REFERENCE_DIR, "kvq36_row3");
}

TEST(SamplerPanelTest, PresetsAndCentreButtonsSetTheirTargets) {
    Kvq36 k;
    ASSERT_EQ(k.opened, kPanelOpened);
    // Preset 132 asks 9999 of control 8, which holds it to its range (500 steps here).
    k.Click(132);
    EXPECT_EQ(k.At(8)->ControlGetValue(0), 500);
    EXPECT_EQ(k.Step(38), 500);
    // The centre buttons: 128 steps give 64, 201 give 101, both values.
    for (int32_t row : {0, 1})
        k.panel->SamplerPanelParameterChanged(RowP(row, 0), 0);
    k.HostStep(RowP(0, 0), 1);
    k.HostStep(RowP(1, 0), 1);
    k.HostStep(RowP(0, 1), 1);
    k.HostStep(RowP(1, 1), 1);
    struct {
        int32_t row, centre;
    } const centres[] = {{0, 64}, {1, 101}};
    for (const auto& c : centres) {
        k.Click(104 + c.row);
        EXPECT_EQ(k.At(34 + c.row)->ControlGetValue(0), c.centre) << c.row;
        EXPECT_EQ(k.At(34 + c.row)->ControlGetValue(1), c.centre) << c.row;
        EXPECT_EQ(k.Step(RowP(c.row, 4)), c.centre);
        EXPECT_EQ(k.Step(RowP(c.row, 3)), c.centre);
    }
    // 142 sets both values of the long range to 12.
    k.Click(142);
    EXPECT_EQ(k.Step(17), 12);
    EXPECT_EQ(k.Step(16), 12);
}

TEST(SamplerPanelTest, HostActionsAndTheVoiceCountReachTheSampler) {
    Kvq36 k;
    ASSERT_EQ(k.opened, kPanelOpened);
    // The hot area over display 180: the menu 20 points right of the display's left edge, mode 1,
    // on the press only.
    test::PanelSendMouse(k.Panel(), test::PanelMouse::Down, 381 + 40, 9 + 8);
    ASSERT_EQ(k.sampler.shown.size(), 1u);
    EXPECT_EQ(k.sampler.shown[0].x, 381 + 20);
    EXPECT_EQ(k.sampler.shown[0].y, 9);
    EXPECT_EQ(k.sampler.shown[0].mode, 1);
    test::PanelSendMouse(k.Panel(), test::PanelMouse::Up, 381 + 40, 9 + 8);
    EXPECT_EQ(k.sampler.shown.size(), 1u);
    // Button 146: mode 3 below itself.
    k.Click(146);
    ASSERT_EQ(k.sampler.shown.size(), 2u);
    EXPECT_EQ(k.sampler.shown[1].x, 636);
    EXPECT_EQ(k.sampler.shown[1].y, 12 + 20);
    EXPECT_EQ(k.sampler.shown[1].mode, 3);
    // Button 147 asks for parameter 2 at its press and at its release.
    k.sampler.sets.clear();
    k.Click(147);
    int32_t asks = 0;
    for (const auto& s : k.sampler.sets)
        asks += s.index == 2 && s.value == 1;
    EXPECT_EQ(asks, 2);

    // The voice count: shown at the first tick, redrawn once for a change, never without one.
    struct {
        int32_t voices;
        const char* text;
        int32_t redraws;
    } const ticks[] = {{0, "0", 1}, {0, "0", 1}, {5, "5", 2}, {5, "5", 2}, {64, "64", 3}, {64, "64", 3}};
    for (const auto& t : ticks) {
        k.sampler.voices = t.voices;
        k.panel->PanelPluginIdle();
        EXPECT_EQ(k.At(179)->ControlGetValueText(0), t.text);
        EXPECT_EQ(k.panel->voiceRedraws, t.redraws) << t.voices;
    }
}

} // namespace mizar::plugins

namespace mizar::plugins {

// Values the sampler sets (an instrument chosen, a song's settings) reach the open panel at its
// next tick, as the host's idle delivers it: the instrument's name into display 180, a knob's
// readout to its new value.
TEST(SamplerPanelTest, ValuesTheSamplerSetsShowAtTheNextTick) {
    Kvq36 k;
    ASSERT_EQ(k.opened, kPanelOpened);
    PluginSetParameterStep(*k.module, 1, 3, kSourceNormal);
    PluginSetParameterStep(*k.module, 38, 7, kSourceNormal);
    widgets::PanelInputEvent move;
    move.kind = widgets::PanelEventMove;
    move.x = 5, move.y = 5;
    k.panel->PanelPluginEditorEvent(move);
    EXPECT_EQ(k.At(180)->ControlGetValueText(0), "3");
    EXPECT_EQ(k.At(165)->ControlGetValueText(0), "7");
    // Nothing new: the next tick leaves the texts alone.
    k.panel->PanelPluginEditorEvent(move);
    EXPECT_EQ(k.At(180)->ControlGetValueText(0), "3");
}

} // namespace mizar::plugins
