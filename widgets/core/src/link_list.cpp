/*
 * Builds menu lists out of items, numbers them, finds them again by number and draws their text,
 * check marks, arrows and separator lines. A list takes each stored item over and makes itself its
 * owner, and a text item without an owner draws nothing. Numbering and lookup both recurse into
 * sub-lists, so one run of numbers spans the whole tree. The symbol picture is shared by the text
 * items, so its transfer is reset before each use.
 */
#include "widgets/core/link_list.h"

#include "graphics/builtin_items.h"
#include "graphics/image_registry.h"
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
    // The owner stays the same; the call is made because it also zeroes contentSize, which
    // belonged to the old texts.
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

namespace {

// The check mark (row 1) and sub-menu arrow (row 0) in enabled (column 0) and disabled (column 1)
// looks, shared by every text item and kept until the program ends.
graphics::GImage* MenuSymbols() {
    // Runs once, on first use; a failed load is kept as null too and is not tried again.
    static graphics::RefPtr<graphics::GImage> symbols = [] {
        const graphics::ResourceItem* item = graphics::BuiltinResourceItem("menusymbols");
        graphics::RefPtr<graphics::GImage> image =
            item ? graphics::GImageCreateFromResource(*item, false) : nullptr;
        // The picture carries no grid markers: it is two by two tiles with one-pixel gaps.
        if (image && image->drawMode != graphics::ImageDrawMode::Tiled && image->width >= 3 &&
            image->height >= 3) {
            image->drawMode = graphics::ImageDrawMode::Tiled;
            image->tileColumns = image->tileRows = 2;
            // Three one-pixel gaps surround and part the two tiles, so a picture 35 pixels wide
            // gives (35 - 3) / 2 = 16 for each.
            image->tileWidth = (image->width - 3) / 2;
            image->tileHeight = (image->height - 3) / 2;
        }
        return image;
    }();
    return symbols.get();
}

void DrawSymbol(graphics::DrawPort* port, float x, const FloatRect& rect, int32_t column, int32_t row) {
    graphics::GImage* symbols = MenuSymbols();
    graphics::IntRect tile;
    if (!symbols || !graphics::GImageGetTileRect(*symbols, column, row, tile)) return;
    // Centred vertically: in a row from 10 to 30, a tile 16 high starts at 10 + (20 - 16) / 2 =
    // 12.
    const float y = rect.top + (rect.bottom - rect.top - float(symbols->tileHeight)) * 0.5f;
    symbols->paintTransfer = graphics::PixelTransfer{};
    port->DrawImageRect(symbols, SaturatingInt(x), SaturatingInt(y), tile.left, tile.top, tile.width(),
                        tile.height());
}

} // namespace

void LinkTextItem::LinkItemDraw(graphics::DrawPort* port) {
    if (!owner || !port) return;
    graphics::GfxPortStateSaver keep(port);
    const FloatRect textRect{rect.left + margins.x, rect.top + margins.y, rect.right, rect.bottom};
    const bool enabled = LinkItemIsEnabled();
    // A disabled item gets neither highlight nor frame, even when its flags ask for them.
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
    const int32_t look = enabled ? 0 : 1;
    if (LinkItemIsChecked()) DrawSymbol(port, rect.left + 2.0f, rect, look, 1);
    // Two pixels stay free at the right edge: with right at 200 and a tile 16 wide, the arrow
    // starts at 182.
    if (subList && (flags & LinkItemFlag::SubMenuArrow) && MenuSymbols())
        DrawSymbol(port, rect.right - float(MenuSymbols()->tileWidth + 2), rect, look, 0);
}

void LinkSeparator::LinkItemDraw(graphics::DrawPort* port) {
    if (!port) return;
    const float y = float(SaturatingInt((rect.top + rect.bottom) * 0.5f));
    port->StrokeLineXY(float(SaturatingInt(rect.left + 2)), y, float(SaturatingInt(rect.right - 2)), y,
                       false);
}

bool LinkList::LinkListSetItem(LinkItem* item, int32_t index) {
    // On false the list has not taken the item, which still belongs to the caller. An index equal
    // to the count appends.
    if (!item || index < 0 || index > LinkListCount()) return false;
    if (index < LinkListCount())
        items[size_t(index)].reset(item);
    else
        items.emplace_back(item);
    item->LinkItemSetOwner(this);
    // The hook runs last, when the item is already in the list and has its owner.
    LinkListOnItemStored(item);
    return true;
}

LinkItem* LinkList::LinkListGet(int32_t index) const {
    return index >= 0 && index < LinkListCount() ? items[size_t(index)].get() : nullptr;
}

// Returns the last number given, or n - 1 if none was. From 1, the items A, a sub-list of B and C,
// then D get 1, 2, 3 and 4, and the result is 4.
int32_t LinkList::LinkListNumber(int32_t n) {
    for (auto& item : items) {
        if (item->subList) {
            item->number = -1;
            const int32_t m = item->subList->LinkListNumber(n);
            // A sub-list that numbered nothing returns n - 1, which leaves n as it is.
            if (m >= n) n = m + 1;
        } else if (!item->text.empty()) {
            item->number = n++;
        }
    }
    return n - 1;
}

// Depth first in list order. An item with a sub-list is not matched itself, just searched through.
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
