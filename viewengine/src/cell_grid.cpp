/*
 * Sets the port's text and background colours, and invalidates a cell window when a delivered
 * message of the current song carries a listed code. The scan ends at the first match, as one
 * invalidation covers the whole window.
 */
#include "viewengine/cell_grid.h"

#include "app/window_record.h"
#include "platform/gui/window.h"
#include "song/model_state.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"

#include <algorithm>

namespace mizar::view {

void UpdateSystemColors() {
    constexpr int kWindowText = 8, kWindow = 5;
    PortSetForeColorIndexed(kWindowText);
    PortSetBackColorIndexed(kWindow);
}

int32_t RedrawCellWindowOn(uint8_t* content, int32_t mode, std::initializer_list<uint16_t> codes) {
    if (mode != kProcDelivery || !content) return 0;
    for (const InternalMessage* m = DeliveredMessages(); m->code; ++m) {
        if (m->song != song::CurrentSong() || (m->code & kMsgFinal)) continue;
        // The held bit is stripped before the lookup, so a held message matches the same listed
        // code.
        const uint16_t code = m->code & ~kMsgHeld;
        if (std::find(codes.begin(), codes.end(), code) == codes.end()) continue;
        if (EditorWindow* w = EditorWindowOfContent(content); w && w->record && w->record->window)
            gui::InvalidateRect(w->record->window, nullptr, false);
        return 0;
    }
    return 0;
}

} // namespace mizar::view
