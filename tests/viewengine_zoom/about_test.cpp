// Help > About shows the one-button About box.
#include "viewengine/about.h"

#include "app/menus.h"
#include "app/platform/alert.h"

#include <gtest/gtest.h>

namespace {

TEST(AboutTest, HelpAboutShowsTheBuilds) {
    mizar::app::AlertTestReset();
    mizar::view::InstallAboutCommand();
    mizar::app::MenuItem* item = mizar::app::FindMenuItemByTitle(nullptr, "&About ^0...");
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->handler, nullptr);
    // With kMenuAsksEnabled set, the handler only answers whether the item is enabled. The single
    // log entry checked below shows that this call opened no box.
    EXPECT_EQ(item->handler(int16_t(item->parameter | mizar::app::kMenuAsksEnabled)), 1);
    item->handler(int16_t(item->parameter));
    const auto& log = mizar::app::AlertTestLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].buttons.size(), 1u);
    std::string all;
    // The lines are joined so that the check doesn't depend on which line holds which part.
    for (const auto& line : log[0].lines)
        all += line + "\n";
    for (const char* part : {"Mizar Obsidian", "1002", "683", "772", "Graphics engine", "Effects library"})
        EXPECT_NE(all.find(part), std::string::npos) << part;
    // Clears the hook so that it doesn't outlast the test.
    mizar::app::SetAboutHook(nullptr);
    mizar::app::AlertTestReset();
}

} // namespace
