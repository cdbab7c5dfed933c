#include "widgets/core/link_list.h"

#include "graphics/port_state.h"
#include "widgets/core/view.h"

namespace mizar::widgets {

using graphics::Color;
using graphics::FloatPoint;
using graphics::FloatRect;

LinkItem::LinkItem(const char* t, int32_t n, const char* alt) : number(n) {
    if (t) text = t;
    if (alt) altText = alt;
}

void LinkItem::LinkItemSetTexts(const char* t, const char* alt) {
    if (t) text = t;
    if (alt) altText = alt;
    LinkItemSetOwner(owner);
}

FloatPoint LinkItem::LinkItemGetSize() const {
    const FloatPoint c = LinkItemGetContentSize(), m = LinkItemGetMargins();
    return FloatPoint{c.x + 2 * m.x, c.y + 2 * m.y};
}

void LinkItem::LinkItemSetOwner(LinkList* list) {
    owner = list;
    contentSize = FloatPoint{0, 0};
}

void LinkTextItem::LinkItemDraw(graphics::DrawPort* port) {
    if (!owner || !port) return;
    graphics::GfxPortStateSaver keep(port);
    const FloatRect textRect{rect.left + margins.x, rect.top + margins.y, rect.right, rect.bottom};
    const bool enabled = LinkItemIsEnabled();
    if (LinkItemIsHighlighted() && enabled) {
        graphics::PixelTransfer add;
        graphics::PixelTransferInit(add, graphics::TransferMode::Add, graphics::ChannelMask::All, 255);
        port->SetPaintColor(graphics::ColorRgba(128, 128, 128, 200));
        port->SetPaintTransfer(add);
        port->FillRect(rect);
        if (LinkItemIsFramed()) port->StrokeRect(rect);
        port->SetTextColor(graphics::ColorBlack);
    } else {
        port->SetTextColor(enabled ? graphics::ColorBlack : graphics::ColorRgb(128, 128, 128));
        if (enabled && LinkItemIsFramed()) port->StrokeRect(rect);
    }
    port->DrawTextInRect(textRect, contentSize, text.c_str());
}

void LinkSeparator::LinkItemDraw(graphics::DrawPort* port) {
    if (!port) return;
    const float y = float(SaturatingInt((rect.top + rect.bottom) * 0.5f));
    port->StrokeLineXY(float(SaturatingInt(rect.left + 2)), y, float(SaturatingInt(rect.right - 2)), y, false);
}

bool LinkList::LinkListSetItem(LinkItem* item, int32_t index) {
    if (!item || index < 0 || index > LinkListCount()) return false;
    if (index < LinkListCount())
        items[size_t(index)].reset(item);
    else
        items.emplace_back(item);
    item->LinkItemSetOwner(this);
    LinkListOnItemStored(item);
    return true;
}

LinkItem* LinkList::LinkListGet(int32_t index) const {
    return index >= 0 && index < LinkListCount() ? items[size_t(index)].get() : nullptr;
}

int32_t LinkList::LinkListNumber(int32_t n) {
    for (auto& item : items) {
        if (item->subList) {
            item->number = -1;
            const int32_t m = item->subList->LinkListNumber(n);
            if (m >= n) n = m + 1;
        } else if (!item->text.empty()) {
            item->number = n++;
        }
    }
    return n - 1;
}

LinkItem* LinkList::LinkListFindByNumber(int32_t n) const {
    for (const auto& item : items) {
        if (item->subList) {
            if (LinkItem* found = item->subList->LinkListFindByNumber(n)) return found;
        } else if (item->number == n) {
            return item.get();
        }
    }
    return nullptr;
}

LinkItem* LinkList::Append(int32_t number, std::string text, LinkList* subList) {
    auto* item = new LinkTextItem(text.c_str(), number);
    item->subList = subList;
    LinkListAppend(item);
    return item;
}

} // namespace mizar::widgets
