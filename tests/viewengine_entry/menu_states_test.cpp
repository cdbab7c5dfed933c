// Check marks of menu items set by handler and parameter, through a bar and its submenus.
#include "viewengine/menu_states.h"

#include <gtest/gtest.h>

using namespace mizar::view;

namespace {

uint16_t ToolCommand(uint16_t) {
    return 0;
}
uint16_t OtherCommand(uint16_t) {
    return 0;
}

SpecEntry Item(SpecMenuHandler handler, uint16_t parameter) {
    SpecEntry e;
    e.kind = kSpecMenuItem;
    e.op2 = SpecOperand::Text("Item");
    e.menu_handler = handler;
    e.item_param = parameter;
    return e;
}

TEST(MenuStates, CheckingOneLeavesOnlyItCheckedAcrossSubmenus) {
    // A bar with two menus; the tool items are spread over both, another command beside them.
    SpecEntry first[4] = {Item(ToolCommand, 1), Item(ToolCommand, 2 | kItemChecked),
                          Item(OtherCommand, 3 | kItemChecked), SpecEntry{}};
    SpecEntry second[3] = {Item(ToolCommand, 3), Item(ToolCommand, 4 | kItemChecked), SpecEntry{}};
    SpecEntry titles[3];
    titles[0].kind = kSpecMenuTitle, titles[0].op1 = SpecOperand::Of(first);
    titles[1].kind = kSpecMenuTitle, titles[1].op1 = SpecOperand::Of(second);
    SpecEntry bar;
    bar.kind = kSpecMenuBar;
    bar.op1 = SpecOperand::Of(titles);

    MenuSetItemState(&bar, ToolCommand, 3, 2);
    auto checked = [](const SpecEntry& e) { return (e.item_param & kItemChecked) != 0; };
    EXPECT_FALSE(checked(first[0]));
    EXPECT_FALSE(checked(first[1]));
    EXPECT_TRUE(checked(first[2])) << "another handler's item is left alone";
    EXPECT_TRUE(checked(second[0]));
    EXPECT_FALSE(checked(second[1]));

    MenuSetItemState(&bar, ToolCommand, 3, 0);
    EXPECT_FALSE(checked(second[0]));
    MenuSetItemState(&bar, nullptr, 1, 1);
    EXPECT_TRUE(checked(first[0]));
    MenuSetItemStateRec(&bar, ToolCommand, 4, 2);
    EXPECT_TRUE(second[1].item_param & kItemDisabled);
    MenuSetItemStateRec(&bar, ToolCommand, 4, 3);
    EXPECT_FALSE(second[1].item_param & kItemDisabled);
    MenuSetItemState(nullptr, ToolCommand, 1, 1); // no menu: nothing
}

} // namespace
