// The instrument panel link over the open "VJ2" panel: attach (slots, readouts and the three
// failures), binding with and without the listener, the slot lookup, and the creation operations'
// sizes, menu offsets, value links and image rows.
#include "fixture.h"

#include "graphics/exceptions.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "plugins/instruments/host/instrument_host.h"
#include "plugins/instruments/panel_link.h"
#include "plugins/instruments/poly_synth_panel.h"
#include "widgets/controls/buttons.h"
#include "widgets/controls/range_control.h"
#include "widgets/controls/value_links.h"
#include "widgets/core/toolkit_state.h"
#include "widgets/instruments/organ_controls.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace mizar::plugins {
namespace {

namespace gui = mizar::gui;
using graphics::FloatPoint;

struct OpenPanel {
    OpenPanel()
        : host(instruments::kPolySynthId, 44100, 128, 2, new instruments::PolySynthPlugin),
          panel(static_cast<instruments::PolySynthPlugin&>(host.Plugin())), link(&panel) {
        widgets::test::StartEngineWithFixtures();
        widgets::WidgetsStateReset();
        static char arg0[] = "plugins_instruments_panel_tests";
        static char* argv[] = {arg0, nullptr};
        EXPECT_TRUE(gui::GuiStartup(1, argv));
        if (!gui::IsWindowClassRegistered("LinkHost"))
            gui::RegisterWindowClass({"LinkHost", 0, gui::DefWindowProc, 0, nullptr});
        window = gui::CreateWindowEx(0, "LinkHost", "link", gui::WS_POPUP | gui::WS_VISIBLE, 0, 0,
                                     kPolySynthPanelWidth, kPolySynthPanelHeight, nullptr, 0, nullptr);
        EXPECT_EQ(panel.PanelPluginOpenEditor(window, 0), kPanelOpened);
        link.InstrumentPanelSetParent(panel.FindView(kPanelBackgroundId));
    }
    ~OpenPanel() {
        panel.PanelPluginCloseEditor();
        gui::DestroyWindow(window);
        gui::ProcessPendingEvents();
    }
    bool Listens(widgets::Control& c) {
        const auto& peers = c.linkPort.peers;
        return std::find(peers.begin(), peers.end(), panel.PanelLink()) != peers.end();
    }
    instruments::host::InstrumentHost host;
    PolySynthPanel panel;
    InstrumentPanelLink link;
    gui::HWND window = nullptr;
};

// Slots the "VJ2" panel leaves empty.
constexpr int32_t kFreeA = 52, kFreeB = 171, kFreeC = 60;

} // namespace

TEST(InstrumentPanelLinkTest, AttachStoresUnderTheIdAndFailsPastTheSlots) {
    OpenPanel o;
    const int32_t count = kPolySynthPanelSlots;
    auto* extra = new widgets::PushButton(o.link.InstrumentPanelGetParent(),
                                          widgets::test::Place(0, 0, 0, 10, 10), 0, 1);
    const std::vector<widgets::Control*> before = o.panel.Slots();
    try {
        o.link.InstrumentPanelAttachControl(extra, count);
        ADD_FAILURE() << "no failure";
    } catch (const graphics::GSystemException& e) {
        EXPECT_EQ(e.code(), graphics::kGfxErrorFail);
    }
    EXPECT_EQ(o.panel.Slots(), before); // nothing stored
    o.link.InstrumentPanelAttachControl(extra, count - 1);
    EXPECT_EQ(o.panel.PanelControlAt(uint32_t(count - 1)), extra);
    EXPECT_EQ(o.link.InstrumentPanelGetControl(uint32_t(count)), nullptr);
    EXPECT_EQ(o.link.InstrumentPanelGetControl(100000u), nullptr);

    // Two controls under one id: the second holds the slot, the first stays in its parent.
    widgets::PushButton* first = o.link.InstrumentPanelAddHotArea(kFreeA, 0, 5, 5, 10, 10, 1);
    widgets::PushButton* second = o.link.InstrumentPanelAddHotArea(kFreeA, 0, 20, 5, 10, 10, 1);
    EXPECT_EQ(o.link.InstrumentPanelGetControl(kFreeA), second);
    const auto& kids = o.link.InstrumentPanelGetParent()->children;
    EXPECT_NE(std::find(kids.begin(), kids.end(), first), kids.end());

    // Without a plug-in attach raises the out-of-memory error.
    InstrumentPanelLink orphan(nullptr);
    EXPECT_THROW(orphan.InstrumentPanelAttachControl(extra, 1), graphics::GSysMemoryException);
    EXPECT_EQ(orphan.InstrumentPanelGetControl(1), nullptr);
}

TEST(InstrumentPanelLinkTest, BindingWithAndWithoutTheListener) {
    OpenPanel o;
    // Parameter 0, listening: connected to the plug-in, no range or text of a parameter.
    widgets::PushButton* bare = o.link.InstrumentPanelAddHotArea(kFreeA, 0, 5, 5, 10, 10, 1);
    EXPECT_TRUE(o.Listens(*bare));
    EXPECT_EQ(bare->ControlGetValueParam(0), 0);
    EXPECT_EQ(bare->ControlGetValueMax(0), 1);
    // Not listening: the display follows "Tune", its changes do not reach the plug-in.
    o.link.InstrumentPanelSetBindListener(false);
    widgets::BitmapValueControl* tune = o.link.InstrumentPanelAddValueDisplay(kFreeB, 2, 40, 40, 30, 12);
    EXPECT_FALSE(o.Listens(*tune));
    PluginParameter* p = o.panel.GetParameter(2);
    EXPECT_EQ(tune->ControlGetValueMax(0), p->StepCount());
    EXPECT_EQ(tune->ControlGetValue(0), p->GetStep());
    const int32_t step = p->GetStep();
    tune->ControlSetValueFromUser(step + 3, false, true, true, 0, 1);
    EXPECT_EQ(p->GetStep(), step);
    // Readout switches: attach gives or takes the value tip.
    o.link.InstrumentPanelSetReadout(false, false);
    widgets::PushButton* quiet = o.link.InstrumentPanelAddHotArea(kFreeC, 0, 60, 5, 10, 10, 1);
    EXPECT_EQ(quiet->valueTip, nullptr);
    o.link.InstrumentPanelSetReadout(true, true);
    widgets::PushButton* shown = o.link.InstrumentPanelAddHotArea(kFreeC, 0, 80, 5, 10, 10, 1);
    EXPECT_NE(shown->valueTip, nullptr);
}

TEST(InstrumentPanelLinkTest, CreationSizesOffsetsLinksAndRows) {
    OpenPanel o;
    // A sheet takes one tile's size; a plain image its whole size.
    widgets::PushButton* sheet = o.link.InstrumentPanelAddButton(kFreeA, 0, 5, 5, "vj2_button_02", 0, 1);
    EXPECT_EQ(sheet->Width(), 12);
    EXPECT_EQ(sheet->Height(), 12);
    widgets::PushButton* plain = o.link.InstrumentPanelAddButton(kFreeB, 0, 5, 25, "vj2_thumb_04", 0, 1);
    EXPECT_EQ(plain->Width(), 12);
    EXPECT_EQ(plain->Height(), 8);
    widgets::TimerView* lamp = o.link.InstrumentPanelAddTimerView(0, 40, 40, 250, false, "vj2_button_02");
    EXPECT_EQ(lamp->Width(), 5 * 13 + 1); // a lamp takes the whole sheet, grid lines and all
    // A menu display of width 48 opens its menu 48 points right of its left edge.
    widgets::RangeControl* menu = o.link.InstrumentPanelAddMenuDisplay(kFreeC, 8, 100, 5, 48, 12);
    FloatPoint offset;
    menu->RangeControlGetMenuOffset(offset);
    EXPECT_EQ(offset.x, 48);
    EXPECT_EQ(offset.y, 0);
    EXPECT_GT(menu->LinkListCount(), 0);
    // Without a key the menu display has no background, but its image row is set.
    widgets::RangeControl* bare =
        o.link.InstrumentPanelAddMenuDisplayEx(kFreeC, 8, 100, 20, 48, 12, 1, 0, 46, 12, 48, 0, nullptr, 2);
    EXPECT_EQ(bare->AppearanceGetStateImage(0), nullptr);
    EXPECT_EQ(bare->tileRow, 2);
    // A value link from a button to a two-value control, part 1: only the second value changes.
    widgets::Control* dual = o.panel.PanelControlAt(11);
    ASSERT_NE(dual, nullptr);
    dual->ControlSetValueFromUser(100, false, false, false, 0, 0);
    dual->ControlSetValueFromUser(50, false, false, false, 1, 0);
    const int32_t wanted = 40;
    ASSERT_NE(o.link.InstrumentPanelAddValueLink(kFreeA, 11, wanted, 1), nullptr);
    EXPECT_EQ(o.link.InstrumentPanelAddValueLink(1, 11, wanted, 1), nullptr); // no source
    sheet->ControlSetValueFromUser(1, false, true, true, 0, 1);
    EXPECT_EQ(dual->ControlGetValue(1), wanted);
    EXPECT_EQ(dual->ControlGetValue(0), 100);
    // A key no library holds raises the resource error.
    EXPECT_THROW(o.link.InstrumentPanelAddButton(kFreeA, 0, 5, 5, "vj2_not_there", 0, 1),
                 graphics::GResException);
}

} // namespace mizar::plugins
