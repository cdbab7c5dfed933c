// The "ZORV 14" control factories on a test panel: the three knob sizes and their rings by style,
// value texts drawn in the panel colours (read back from the screen picture), the two-thumb slider
// whose second thumb moves only its second parameter, and every control under its id.
#include "fixture.h"
#include "panel_reference.h"
#include "testsupport/checkout_paths.h"

#include "platform/gui/application.h"
#include "platform/gui/paint.h"
#include "platform/gui/window.h"
#include "plugins/framework/parameter_kinds.h"
#include "plugins/instruments/vocoder_plugin_base.h"
#include "widgets/controls/buttons.h"
#include "widgets/controls/picture_view.h"
#include "widgets/controls/sliders.h"
#include "widgets/core/toolkit_state.h"
#include "widgets/instruments/covered_knob.h"

#include <gtest/gtest.h>

#include <string>

namespace mizar::plugins {
namespace {

using instruments::VocoderPluginBase;
namespace gui = mizar::gui;

constexpr int32_t kKnobs = 7;  // ids 8 .. 14
constexpr int32_t kTexts = 15; // 15 and 16
// This is the highest id in use, so the loop over ids 8 to kSlider visits every control the panel
// makes.
constexpr int32_t kSlider = 17;

// One row serves both sides of the test: PanelBuild picks the factory from its name, and the knob
// test compares the result with side and ring. A name other than "Knob" or "KnobWide" falls
// through to the small factory.
struct KnobCase {
    const char* factory;
    int32_t style;
    int32_t side;
    const char* ring; // null: none
};
// The row index decides id and place. Row 3, for example, becomes id 11 at x = 20 + 60 * 3 = 200.
// An eighth row would take id 15, which belongs to the first value text.
const KnobCase kKnobCases[kKnobs] = {
    {"Knob", 0, 42, "zorv_rad_01"},
    {"Knob", 2, 42, "zorv_rad_03"},
    {"Knob", 5, 42, nullptr},
    {"KnobWide", 0, 50, "zorv_rad_06"},
    {"KnobWide", 1, 50, "zorv_rad_04"},
    {"KnobSmall", 0, 36, "zorv_rad_05"},
    {"KnobSmall", 1, 36, "zorv_rad_05"},
};

// A member with four plain parameters whose panel is made of the factories alone.
class TestVocoder : public VocoderPluginBase {
public:
    TestVocoder() : VocoderPluginBase(220, 630, 380, 20) {}
    int BuildParametersAndKernel() override {
        // The order here fixes the numbers used below: "Knob" is 1, "Text" 2, "Low" 3 and "High"
        // 4.
        for (const char* name : {"Knob", "Text", "Low", "High"})
            AddParameter(new LinearParameter(name, name, "", 0, 100, 100, this, false, "%f", 0));
        PluginNumberParameters(*this);
        return 0;
    }
    void Process(int) override {}
    void MidiEvent(const PluginMidiEvent&) override {}
    bool Reset(int32_t) override { return true; }
    bool SupportsChannelLayout(int32_t, int32_t outputs) const override { return outputs == 2; }
    // Each control is kept under its own id as well as in the plug-in's slots, so the tests can
    // compare the two. The array is filled only when this runs, so the tests look at it after the
    // panel has opened.
    void PanelBuild() override {
        widgets::View* back = PanelCreateBackground("vj1_back", 1, 0);
        for (int32_t k = 0; k < kKnobs; ++k) {
            const KnobCase& c = kKnobCases[k];
            const std::string f = c.factory;
            const int32_t x = 20 + 60 * k, id = 8 + k;
            made[id] = f == "Knob"       ? VocoderPanelAddKnob(1, back, &Slots(), x, 20, c.style, id)
                       : f == "KnobWide" ? VocoderPanelAddKnobWide(1, back, &Slots(), x, 20, c.style, id)
                                         : VocoderPanelAddKnobSmall(1, back, &Slots(), x, 20, c.style, id);
        }
        // The two texts differ in x, id and colour index: 2 here and 0 in the next call. The
        // colour test reads these back as entries of VocoderPanelColours.
        made[15] = VocoderPanelAddValueControl(2, back, &Slots(), 20, 100, 80, 20, 14, 2, 1, 1, 15);
        made[16] = VocoderPanelAddValueControl(2, back, &Slots(), 120, 100, 80, 20, 14, 0, 1, 1, 16);
        made[kSlider] = VocoderPanelAddSlider(3, 4, back, &Slots(), 20, 160, 174, 22, kSlider);
    }
    widgets::Control* made[20] = {};
};

struct ZorvPanel {
    // The parameters are set before the editor opens, so the panel is built on known steps. A
    // fatal gtest assertion cannot be used in a constructor, so the result of opening is kept in
    // opened and each test asserts it first.
    ZorvPanel() : plugin(new TestVocoder) {
        widgets::test::StartEngineWithFixtures();
        widgets::WidgetsStateReset();
        // Static storage keeps the argument text alive after the constructor returns.
        static char arg0[] = "plugins_synth_panels_tests";
        static char* argv[] = {arg0, nullptr};
        EXPECT_TRUE(gui::GuiStartup(1, argv));
        EXPECT_EQ(PluginInitialize(*plugin), 0);
        plugin->GetParameter(1)->SetStep(70, kSourceSilent);
        plugin->GetParameter(2)->SetStep(100, kSourceSilent);
        plugin->GetParameter(3)->SetStep(20, kSourceSilent);
        plugin->GetParameter(4)->SetStep(60, kSourceSilent);
        // Several tests in one process each build a ZorvPanel, so the class may already be
        // registered.
        if (!gui::IsWindowClassRegistered("ZorvHost"))
            gui::RegisterWindowClass({"ZorvHost", 0, gui::DefWindowProc, 0, nullptr});
        window = gui::CreateWindowEx(0, "ZorvHost", "ZORV", gui::WS_POPUP | gui::WS_VISIBLE, 40, 20, 630, 380,
                                     nullptr, 0, nullptr);
        opened = plugin->PanelPluginOpenEditor(window, 0);
        gui::ProcessPendingEvents();
    }
    // The editor closes before its parent window goes, and the plug-in is deleted last, so events
    // handled in between still find it alive.
    ~ZorvPanel() {
        plugin->PanelPluginCloseEditor();
        gui::DestroyWindow(window);
        gui::ProcessPendingEvents();
        delete plugin;
    }
    gui::HWND Panel() const { return plugin->PanelRoot()->Window(); }
    int32_t Step(int32_t p) const { return plugin->GetParameter(p)->GetStep(); }

    TestVocoder* plugin;
    gui::HWND window = nullptr;
    int32_t opened = 0;
};

// How many pixels of the grab inside the control's frame have exactly the colour.
int32_t PixelsOf(gui::BitmapObject* grab, const widgets::View& v, graphics::Color c) {
    // Red sits in the lowest byte: (211, 255, 0) becomes 0x00FFD3 and (0, 255, 252) becomes
    // 0xFCFF00. The top byte of the pixel is masked off before comparing.
    const uint32_t want = uint32_t(c.blue) << 16 | uint32_t(c.green) << 8 | c.red;
    int32_t n = 0;
    // Right and bottom are exclusive. The frame is used directly as picture coordinates, so the
    // text at (20, 100) covers x 20 to 99 and y 100 to 119.
    for (int32_t y = int32_t(v.frame.top); y < int32_t(v.frame.bottom); ++y)
        for (int32_t x = int32_t(v.frame.left); x < int32_t(v.frame.right); ++x)
            n += (gui::BitmapPixel(grab, x, y) & 0xFFFFFF) == want;
    return n;
}

} // namespace

TEST(VocoderPanelControlsTest, KnobSizesAndRingsFollowFactoryAndStyle) {
    ZorvPanel z;
    ASSERT_EQ(z.opened, kPanelOpened);
    for (int32_t k = 0; k < kKnobs; ++k) {
        const KnobCase& c = kKnobCases[k];
        // A missing control and one of another class both give null here.
        auto* knob = dynamic_cast<widgets::CoveredKnob*>(z.plugin->made[8 + k]);
        ASSERT_NE(knob, nullptr) << k;
        EXPECT_EQ(knob->Width(), c.side) << c.factory << " " << c.style;
        EXPECT_EQ(knob->Height(), c.side);
        const widgets::AppearanceRecord* ring = knob->AppearanceFindRecord(1);
        if (c.ring) {
            ASSERT_NE(ring, nullptr) << c.factory << " " << c.style;
            EXPECT_EQ(ring->name, c.ring) << c.factory << " " << c.style;
        } else {
            // A style without a ring may have no record at all or a record without an image.
            EXPECT_TRUE(!ring || !ring->image) << c.factory << " " << c.style;
        }
        EXPECT_EQ(knob->ControlGetValueParam(0), 1);
    }
    // Every factory leaves its control in the slot of its id, under that view id.
    for (int32_t id = 8; id <= kSlider; ++id) {
        EXPECT_EQ(z.plugin->PanelControlAt(uint32_t(id)), z.plugin->made[id]) << id;
        EXPECT_EQ(z.plugin->made[id]->id, id);
    }
}

TEST(VocoderPanelControlsTest, ValueTextsDrawInThePanelColoursOnTheScreen) {
    ZorvPanel z;
    ASSERT_EQ(z.opened, kPanelOpened);
    gui::BitmapObject* grab =
        test::GrabPanelAndCompare(z.Panel(), MIZAR_SYNTH_PANELS_REFERENCE_DIR, "zorv_controls");
    ASSERT_NE(grab, nullptr);
    const graphics::Color yellowGreen = graphics::ColorRgb(211, 255, 0),
                          cyan = graphics::ColorRgb(0, 255, 252);
    EXPECT_EQ(instruments::VocoderPanelColours[2], yellowGreen);
    EXPECT_EQ(instruments::VocoderPanelColours[0], cyan);
    // Blended edge pixels do not match exactly, so the text's own colour is asked for at least
    // once and the other text's colour not at all. Swapped colour indices would fail both checks.
    EXPECT_GT(PixelsOf(grab, *z.plugin->made[15], yellowGreen), 0);
    EXPECT_EQ(PixelsOf(grab, *z.plugin->made[15], cyan), 0);
    EXPECT_GT(PixelsOf(grab, *z.plugin->made[16], cyan), 0);
    EXPECT_EQ(PixelsOf(grab, *z.plugin->made[16], yellowGreen), 0);
    gui::DeleteBitmap(grab);
}

TEST(VocoderPanelControlsTest, TheSlidersSecondThumbMovesOnlyTheSecondParameter) {
    ZorvPanel z;
    ASSERT_EQ(z.opened, kPanelOpened);
    auto* slider = dynamic_cast<widgets::SliderKind2*>(z.plugin->made[kSlider]);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->ControlGetValueParam(0), 3);
    EXPECT_EQ(slider->ControlGetValueParam(1), 4);
    graphics::FloatPoint p1;
    slider->ValueControlGetPartPosition(p1, 1);
    // The thumb position is relative to the slider, so its corner (20, 160) is added. The 11 is
    // half the slider's height of 22.
    const int x = 20 + int(p1.x) + 8, y = 160 + 11;
    test::PanelDrag(z.Panel(), x, y, x + 40, y);
    // The first thumb's parameter must keep its exact starting step, while the second's need only
    // rise, as the distance per step is not tested here.
    EXPECT_EQ(z.Step(3), 20);
    EXPECT_GT(z.Step(4), 60);
}

} // namespace mizar::plugins
