#pragma once
// The numbered item lists behind a panel's pop-up choices: an ordered list of owned items, each
// with a label, an alternative label, a number, state flags and an optional sub-list that shows
// as a sub-menu. Numbering gives the selectable items consecutive numbers; a chosen menu entry is
// found again by its number.
#include "graphics/draw_port.h"
#include "graphics/values.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mizar::widgets {

class LinkList;

struct LinkItemFlag {
    enum : int32_t { Framed = 1, Checked = 2, Enabled = 4, Highlighted = 8, SubMenuArrow = 16 };
};

class LinkItem {
public:
    explicit LinkItem(const char* text = nullptr, int32_t number = 0, const char* altText = nullptr);
    virtual ~LinkItem() = default;

    // Each non-null text replaces that text; the content size is measured afresh.
    virtual void LinkItemSetTexts(const char* text, const char* altText);
    virtual void LinkItemSetText(const char* text) { LinkItemSetTexts(text, nullptr); }
    virtual void LinkItemSetEnabled(bool on) { SetFlag(LinkItemFlag::Enabled, on); }
    virtual void LinkItemSetChecked(bool on) { SetFlag(LinkItemFlag::Checked, on); }
    virtual void LinkItemSetFramed(bool on) { SetFlag(LinkItemFlag::Framed, on); }
    virtual void LinkItemSetHighlighted(bool on) { SetFlag(LinkItemFlag::Highlighted, on); }
    virtual void LinkItemOnMessage(intptr_t, intptr_t) {}
    // Drawing by the toolkit itself (the window system's menu does not use it).
    virtual void LinkItemDraw(graphics::DrawPort*) {}
    virtual graphics::FloatPoint LinkItemGetSize() const;
    virtual graphics::FloatPoint LinkItemGetContentSize() const { return contentSize; }
    virtual graphics::FloatPoint LinkItemGetMargins() const { return margins; }
    virtual void LinkItemSetOwner(LinkList* list);

    bool LinkItemIsEnabled() const { return (flags & LinkItemFlag::Enabled) != 0; }
    bool LinkItemIsChecked() const { return (flags & LinkItemFlag::Checked) != 0; }
    bool LinkItemIsFramed() const { return (flags & LinkItemFlag::Framed) != 0; }
    bool LinkItemIsHighlighted() const { return (flags & LinkItemFlag::Highlighted) != 0; }
    LinkList* LinkItemGetSubList() const { return subList; }
    graphics::FloatRect LinkItemGetRect() const { return rect; }
    // Null when empty.
    const char* LinkItemGetText() const { return text.empty() ? nullptr : text.c_str(); }
    const char* LinkItemGetAltText() const { return altText.empty() ? nullptr : altText.c_str(); }

    // Older spellings kept for the panel code that builds menus by hand.
    void SetEnabled(bool on) { LinkItemSetEnabled(on); }
    bool IsEnabled() const { return LinkItemIsEnabled(); }
    bool IsChecked() const { return LinkItemIsChecked(); }

    int32_t number = 0; // -1 for separators and sub-list holders after numbering
    std::string text;   // empty: a separator
    std::string altText;
    LinkList* subList = nullptr; // not owned by the item
    LinkList* owner = nullptr;
    graphics::FloatRect rect;
    graphics::FloatPoint contentSize;
    graphics::FloatPoint margins{13.0f, 1.0f};
    int32_t flags = LinkItemFlag::Enabled | LinkItemFlag::SubMenuArrow;

protected:
    void SetFlag(int32_t bit, bool on) { flags = on ? flags | bit : flags & ~bit; }
};

// A selectable entry; it draws its label, its frame and highlight when the toolkit draws it.
class LinkTextItem : public LinkItem {
public:
    LinkTextItem(const char* text, int32_t number, const char* altText = nullptr)
        : LinkItem(text, number, altText) {}
    void LinkItemDraw(graphics::DrawPort* port) override;
};

class LinkSeparator : public LinkItem {
public:
    LinkSeparator() : LinkItem(nullptr, -1) {}
    explicit LinkSeparator(int32_t number) : LinkItem(nullptr, number) {}
    graphics::FloatPoint LinkItemGetContentSize() const override { return graphics::FloatPoint{3.0f, 3.0f}; }
    void LinkItemDraw(graphics::DrawPort* port) override;
};

class LinkList {
public:
    LinkList() = default;
    LinkList(const LinkList&) = delete;
    LinkList& operator=(const LinkList&) = delete;
    // Deletes every item.
    virtual ~LinkList() = default;

    virtual int32_t LinkListHook3(intptr_t, intptr_t, intptr_t) { return 0; }
    // Runs after an item is stored; the plain list does nothing.
    virtual void LinkListOnItemStored(LinkItem*) {}
    virtual void LinkListHook1(intptr_t) {}
    virtual int32_t LinkListHook0() { return 0; }

    // Null item or an index past the end: false and nothing changes. An index below the count
    // replaces (and deletes) the item there; the count appends. The list takes the item.
    bool LinkListSetItem(LinkItem* item, int32_t index);
    bool LinkListAppend(LinkItem* item) { return LinkListSetItem(item, LinkListCount()); }
    LinkItem* LinkListGet(int32_t index) const;
    int32_t LinkListCount() const { return int32_t(items.size()); }
    // Numbers the selectable items from `first` in order, through sub-lists; returns the last
    // number given out (first - 1 when none). Separators keep theirs; sub-list holders get -1.
    int32_t LinkListNumber(int32_t first);
    // Depth first; a sub-list holder's own number is not compared.
    LinkItem* LinkListFindByNumber(int32_t number) const;

    // A text item (or a sub-list holder) with the given number, appended; the appended item.
    LinkItem* Append(int32_t number, std::string text, LinkList* subList = nullptr);

    std::string title;
    std::vector<std::unique_ptr<LinkItem>> items;
};

} // namespace mizar::widgets
