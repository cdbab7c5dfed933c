// Key hints beside the menu items the view engine draws itself.
#include "../viewengine/view_fixture.h"
#include "viewengine/key_names.h"
#include "viewengine/widgets.h"

#include <array>
#include <vector>

namespace {

using namespace mizar::view;

// The function pointers may be null because these tests run no command; they need the number,
// which finds the key, and the name, which a menu item's text is matched with.
const CommandRecord kCommands[] = {{120, "Window B", nullptr, 0}, {121, "Window C", nullptr, 0}};
const CommandGroup kGroups[] = {{0x7F, "Windows", kCommands, 2}};

class KeyHintTest : public DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        ResetPanel();
        ResetWidgets();
        ResetKeyCommands();
        SetCommandCatalogue(kGroups, 1);
        KeyCommands().table[120] = KeyCommandEntry{'b', kModAlt | kModCtrl, 0, 0, 0, 0};
        // Starts from plain white, so that ink found later was drawn by the test.
        surface->Fill(mizar::gui::Rect{0, 0, 320, 240}, kWhite);
    }
    void TearDown() override {
        ResetKeyCommands();
        DrawTest::TearDown();
    }
};

TEST_F(KeyHintTest, SymbolsInTheirOrderThenTheKeyName) {
    const KeyCommandEntry& e = KeyCommands().table[120];
    // Two symbols of 11 pixels each, the key name and one character width of space.
    EXPECT_EQ(KeyHintWidth(e), mizar::app::TextWidth("B") + 2 * 11 + mizar::app::Gdi().char_width);
    // In a 20-pixel line the 12-pixel symbols stand in the middle: nothing in the top rows.
    DrawKeyHint(10, 10, 20, e);
    // The symbols begin (20 - 12) / 2 = 4 rows down, so they fill rows 14 to 26, in columns 10 to
    // 21 and 21 to 32.
    EXPECT_FALSE(ink_in(10, 10, 32, 14));
    EXPECT_TRUE(ink_in(10, 14, 21, 26)) << "Alt";
    EXPECT_TRUE(ink_in(21, 14, 32, 26)) << "Ctrl";
    EXPECT_TRUE(ink_in(32, 10, 32 + mizar::app::TextWidth("B"), 30)) << "the key name after the symbols";
    EXPECT_FALSE(ink_in(32 + mizar::app::TextWidth("B") + 1, 10, 120, 30));
    // No key, no hint.
    surface->Fill(mizar::gui::Rect{0, 0, 320, 240}, kWhite);
    // Command 121 was given no entry in SetUp, so its key is empty.
    DrawKeyHint(10, 10, 20, KeyCommands().table[121]);
    EXPECT_FALSE(ink_in(0, 0, 320, 240));
}

TEST_F(KeyHintTest, AMenuItemWithAKeyShowsItAtItsRightEdge) {
    std::array<SpecEntry, 3> items{};
    for (SpecEntry& i : items) i.kind = kSpecMenuItem;
    items[0].op2 = SpecOperand::Text("Window B");
    items[1].op2 = SpecOperand::Text("Window C"); // a command without a key
    // Kind 0 ends the item list. It has to come after the loop, which makes all three entries menu
    // items.
    items[2].kind = 0;
    SpecEntry list;
    list.kind = kSpecItemList;
    // The specs hold plain pointers to items, list, cells and data, so these must stay alive until
    // the redraw is done.
    list.op1 = SpecOperand::Of(items.data());
    std::vector<SpecEntry> cells = {Single(20, 40, 280, 100, &list)};
    std::array<uint8_t, 4> data{};
    SpecEntry root;
    root.kind = kSpecList | kSpecAbsoluteData;
    root.op1 = SpecOperand::Of(cells.data());
    root.op2 = SpecOperand::Of(data.data());
    root.count = 1;
    Port().root = &root;
    SpecRedrawObjectMode(0x3B05, &root);
    const int32_t row = std::max<int32_t>(13, mizar::app::Gdi().line_height + 2);
    // The item is as wide as its text, 6 pixels on either side and the hint.
    const int32_t width = mizar::app::TextWidth("Window B") + 12 + KeyHintWidth(KeyCommands().table[120]);
    const int32_t text_end = 20 + 6 + mizar::app::TextWidth("Window B");
    // The hint fills the room the item's width gained, right of its text.
    EXPECT_TRUE(ink_in(text_end + 2, 41, 20 + width - 1, 40 + row - 1));
    // The second row is as wide as the first, but right of its text it stays empty.
    EXPECT_FALSE(ink_in(20 + 6 + mizar::app::TextWidth("Window C") + 2, 40 + row + 1, 20 + width - 1, 40 + 2 * row - 1))
        << "no hint for a command without a key";
}

} // namespace
