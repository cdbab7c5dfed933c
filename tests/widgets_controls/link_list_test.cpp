// Numbered item lists: numbering through sub-lists, lookups, and storing by index.
#include "widgets/core/link_list.h"

#include "graphics/ports.h"

#include <gtest/gtest.h>

using namespace mizar::widgets;

namespace {

std::vector<int32_t> Numbers(const LinkList& list) {
    std::vector<int32_t> out;
    for (const auto& item : list.items)
        out.push_back(item->number);
    return out;
}

} // namespace

TEST(LinkList, NumberingSkipsSeparatorsAndRunsThroughSubLists) {
    LinkList plain;
    plain.LinkListAppend(new LinkTextItem("A", 7));
    plain.LinkListAppend(new LinkSeparator());
    plain.LinkListAppend(new LinkTextItem("B", 7));
    EXPECT_EQ(plain.LinkListNumber(0), 1);
    EXPECT_EQ(Numbers(plain), (std::vector<int32_t>{0, -1, 1}));

    LinkList one, two;
    one.LinkListAppend(new LinkTextItem("X", 0));
    two.LinkListAppend(new LinkTextItem("X", 0));
    two.LinkListAppend(new LinkTextItem("Y", 0));
    for (LinkList* sub : {&one, &two}) {
        LinkList list;
        list.LinkListAppend(new LinkTextItem("A", 9));
        auto* holder = new LinkTextItem("more", 9);
        holder->subList = sub;
        list.LinkListAppend(holder);
        list.LinkListAppend(new LinkTextItem("B", 9));
        const int32_t last = list.LinkListNumber(0);
        const int32_t subCount = sub->LinkListCount();
        EXPECT_EQ(last, 1 + subCount);
        EXPECT_EQ(Numbers(list), (std::vector<int32_t>{0, -1, 1 + subCount}));
        EXPECT_EQ(sub->items.back()->number, subCount);
        // A lookup finds items inside sub-lists and never the holder.
        EXPECT_EQ(list.LinkListFindByNumber(subCount), sub->items.back().get());
        EXPECT_EQ(list.LinkListFindByNumber(-1), nullptr);
    }
    LinkList empty;
    EXPECT_EQ(empty.LinkListNumber(0), -1);
    EXPECT_EQ(empty.LinkListFindByNumber(0), nullptr);
}

TEST(LinkList, StoringReplacesAppendsOrRefuses) {
    LinkList list;
    EXPECT_FALSE(list.LinkListSetItem(nullptr, 0));
    ASSERT_TRUE(list.LinkListAppend(new LinkTextItem("A", 0)));
    EXPECT_EQ(list.LinkListGet(0)->owner, &list);
    auto* late = new LinkTextItem("late", 0);
    EXPECT_FALSE(list.LinkListSetItem(late, 2)); // count + 1
    delete late;
    EXPECT_EQ(list.LinkListCount(), 1);
    EXPECT_TRUE(list.LinkListSetItem(new LinkTextItem("B", 0, "Bee"), 0));
    EXPECT_STREQ(list.LinkListGet(0)->LinkItemGetText(), "B");
    EXPECT_STREQ(list.LinkListGet(0)->LinkItemGetAltText(), "Bee");
    EXPECT_EQ(list.LinkListGet(1), nullptr);
    EXPECT_EQ(list.LinkListGet(-1), nullptr);

    LinkItem* item = list.LinkListGet(0);
    EXPECT_TRUE(item->LinkItemIsEnabled());
    item->LinkItemSetChecked(true);
    item->LinkItemSetEnabled(false);
    EXPECT_EQ(item->flags, LinkItemFlag::Checked | LinkItemFlag::SubMenuArrow);
    item->LinkItemSetTexts(nullptr, "b");
    EXPECT_STREQ(item->LinkItemGetText(), "B");
    EXPECT_STREQ(item->LinkItemGetAltText(), "b");
    EXPECT_EQ(item->LinkItemGetSize().x, 26.0f);
    LinkSeparator separator;
    EXPECT_EQ(separator.LinkItemGetSize().y, 5.0f);
    EXPECT_EQ(separator.LinkItemGetText(), nullptr);
}

TEST(LinkList, TextItemsDrawTheirCheckMarkAndSubMenuArrow) {
    using namespace mizar::graphics;
    auto draw = [](bool checked, bool holder) {
        LinkList list, sub;
        auto* item = new LinkTextItem("", 0);
        item->LinkItemSetChecked(checked);
        if (holder) item->subList = &sub;
        list.LinkListAppend(item);
        item->rect = FloatRect{0, 0, 60, 15};
        RefPtr<GImage> image = GImageCreateSized(60, 15, ImageFormat::Bgra32);
        GImageFill(*image, ColorRgb(255, 255, 255), ChannelMask::All);
        RefPtr<DrawPort> port = GfxPortOpenOffscreen(image);
        item->LinkItemDraw(port.get());
        // Pixels that are no longer white at the left end and at the right end.
        int32_t left = 0, right = 0;
        for (int32_t y = 0; y < 15; ++y)
            for (int32_t x = 0; x < 60; ++x) {
                const uint8_t* p = GImagePixelAddress(*image, x, y);
                const bool marked = p[0] != 255 || p[1] != 255 || p[2] != 255;
                (x < 15 ? left : right) += marked && (x < 15 || x >= 45);
            }
        return std::pair{left, right};
    };
    EXPECT_EQ(draw(false, false), (std::pair{0, 0}));
    EXPECT_GT(draw(true, false).first, 0);
    EXPECT_EQ(draw(true, false).second, 0);
    EXPECT_EQ(draw(false, true).first, 0);
    EXPECT_GT(draw(false, true).second, 0);
}
