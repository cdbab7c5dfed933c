#pragma once
// The pop-up selector: shows its value's text over a tile of its image and, when pressed, opens
// a pop-up menu of its own items; the chosen item's number becomes the value and its label the
// value's text. A Ctrl-press resets the values instead; the pointer entering can brighten the text.
#include "graphics/attributes.h"
#include "widgets/core/appearance.h"
#include "widgets/core/control.h"
#include "widgets/core/link_list.h"

namespace mizar::widgets {

class RangeControl : public Control, public Appearance, public LinkList, public graphics::TextAttr {
public:
    RangeControl(View* parent, const ViewPlacement& placement, int32_t tag, const FloatRect& textRect,
                 const FloatPoint& menuOffset, bool checkCurrent, bool menuAtPointer);

    void ViewOnDrawContent(DrawPort* port) override;
    void ViewOnMouseButton(const PanelInputEvent& event, bool down, intptr_t data) override;
    void ViewOnHoverChanged(const FloatPoint* point, int32_t request) override;
    LinkList* ControlGetLinkList() override { return this; }

    virtual void RangeControlSetMenuOffset(FloatPoint p) { menuOffset = p; }
    virtual void RangeControlSetCheckCurrent(bool on) { checkCurrent = on; }
    virtual FloatPoint& RangeControlGetMenuOffset(FloatPoint& out) const { return out = menuOffset; }
    virtual void RangeControlSetTileRow(int32_t row) { tileRow = row; }
    virtual void RangeControlSetHoverHighlight(bool on) { hoverHighlight = on; }
    // Numbers the items from 0; value 0 ranges from 0 to the last number.
    virtual void RangeControlSyncRange(intptr_t unused);
    virtual void RangeControlSyncRange2(intptr_t unused) { RangeControlSyncRange(unused); }

    // The tile of the current look: column and row.
    void RangeControlLook(int32_t& column, int32_t& row) const;

    FloatRect textRect;
    FloatPoint menuOffset;
    int32_t lookColumn = 0; // 0 normal, 2 while the menu is open
    int32_t tileRow = 0;
    bool checkCurrent = false;
    bool menuAtPointer = false;
    bool hoverHighlight = false;
};

} // namespace mizar::widgets
