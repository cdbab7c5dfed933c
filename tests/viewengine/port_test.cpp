/*
 * Checks which colours the port layer selects for a look or a state, and how it saves and restores
 * them. The look, the port and the colour stacks are shared state, so ResetPortLayer runs before a
 * test selects colours. The port holds pointers to colour records, which is why some checks
 * compare addresses and others values.
 */
#include "viewengine/draw/port.h"

#include <gtest/gtest.h>

using namespace mizar::view;

namespace {
bool same(const ColorRecord* a, ColorRecord b) {
    return a && a->red == b.red && a->green == b.green && a->blue == b.blue;
}
} // namespace

TEST(PortColours, InvertedFieldsAndStatesFollowTheLook) {
    struct Case {
        uint32_t look;
        ColorRecord fore, back;
    };
    ResetPortLayer();
    const LookColours& c = PortLayer().look;
    const Case cases[] = {
        {0, {0xFFFF, 0xFFFF, 0xFFFF}, {0x3000, 0x3000, 0x3200}},
        {1, {0xFFFF, 0xFFFF, 0xFFFF}, c.selection},
        {3, {0xFF00, 0xDE00, 0x3200}, c.default_text},
    };
    for (const Case& k : cases) {
        PanelLook() = k.look;
        PortSelectFieldColorsMode(1);
        EXPECT_TRUE(same(Port().fore, k.fore)) << k.look;
        EXPECT_TRUE(same(Port().back, k.back)) << k.look;
    }
    PanelLook() = 0;
    PortSelectStateColor(2);
    EXPECT_TRUE(same(Port().back, ColorRecord{0xFFFF, 0xFFFF, 0xE400}));
    PortSelectStateColor(1); // only the textured look shows a selection colour
    EXPECT_EQ(Port().fore, &c.field_fore);
    PanelLook() = 1;
    PortSelectStateColor(1);
    EXPECT_EQ(Port().fore, &c.selection);
}

TEST(PortColours, StacksRestoreAndGreyTextNests) {
    ResetPortLayer();
    const ColorRecord red{0xFF00, 0, 0}, blue{0, 0, 0xFF00};
    // The port keeps this address, so the record must live as long as it is selected.
    PortSetForeColor(&red);
    PortPushForeColor();
    PortSetForeColor(&blue);
    PortPopForeColor();
    EXPECT_EQ(Port().fore, &red);
    PortPopForeColor(); // an empty stack stays at depth 0
    EXPECT_EQ(PortLayer().fore_stack.depth, 0);

    // Grey text is a flag, not a count: the second begin returns false, and a single end restores
    // red.
    EXPECT_TRUE(PortBeginGrayText());
    EXPECT_FALSE(PortBeginGrayText());
    EXPECT_NE(Port().fore, &red);
    EXPECT_TRUE(PortEndGrayText());
    EXPECT_EQ(Port().fore, &red);
    EXPECT_FALSE(PortEndGrayText());
}
