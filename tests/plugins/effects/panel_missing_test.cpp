// Without the tremolo's graph face the editor open fails as a missing image: the host sees its
// error, no panel remains, and the next open builds from the start again.
#include "panel_host.h"
#include "testsupport/checkout_paths.h"

#include "plugins/effects/tremolo.h"

#include <gtest/gtest.h>

namespace mizar::plugins::effects {
const char* test::PanelGraphicDir() {
    return MIZAR_EFFECTS_GRAPHIC_DIR;
}
namespace {

TEST(TremoloPanelWithoutItsGraph, TheOpenAnswersAMissingImageAndLeavesNoPanel) {
    auto* p = new TremoloPlugin;
    test::PanelHost host(p, 2, 2);
    EXPECT_EQ(p->PanelPluginOpenEditor(host.window, 0), kPanelResourceMissing);
    EXPECT_EQ(p->PanelRoot(), nullptr);
    EXPECT_EQ(host.Open(), audio::hosting::kErrEditorOpenKind3);
    EXPECT_EQ(p->PanelRoot(), nullptr) << "the next open built again and failed again";
}

} // namespace
} // namespace mizar::plugins::effects
