// Choosing an editor window's tool: next and previous wrap, a second choice switches back.
#include "viewengine/editor_tools.h"

#include <gtest/gtest.h>

using namespace mizar::view;

TEST(EditorTools, StepsWrapAndASecondChoiceGoesBack) {
    ResetToolSets();
    uint8_t content[590] = {};
    const std::vector<uint8_t> tools = {10, 11, 12};
    content[kContentTool] = 12;
    EXPECT_TRUE(SelectToolIn(content, tools, 1));
    EXPECT_EQ(content[kContentTool], 10) << "past the last is the first";
    EXPECT_TRUE(SelectToolIn(content, tools, 2));
    EXPECT_EQ(content[kContentTool], 12) << "before the first is the last";
    EXPECT_TRUE(SelectToolIn(content, tools, 3 + 1));
    EXPECT_EQ(content[kContentTool], 11);
    EXPECT_TRUE(SelectToolIn(content, tools, 3 + 1));
    EXPECT_EQ(content[kContentTool], 12) << "the same tool again: the one before";
    EXPECT_FALSE(SelectToolIn(content, tools, 3 + 7)) << "no such tool";
    EXPECT_FALSE(SelectToolIn(content, {}, 1));
    // A tool not in the set steps to the first.
    content[kContentTool] = 99;
    EXPECT_TRUE(SelectToolIn(content, tools, 1));
    EXPECT_EQ(content[kContentTool], 10);
    ResetToolSets();
}
