// The entry field drawn from its model while no child window stands for it: a white field with
// a frame, its text, the selection inverted or the caret.
#include "app/platform/gdi.h"
#include "viewengine/draw/port.h"
#include "viewengine/draw/widget_draw.h"
#include "viewengine/typed_entry.h"

#include <algorithm>

namespace mizar::view {

void SpecDrawEntryField() {
    const EntryFieldState& f = EntryField();
    if (!f.open || f.host.create || !app::Gdi().device || f.width <= 0 || f.height <= 0) return;
    app::PushBackColor();
    app::PushTextColor();
    app::SetBackColorRGB(ColorRecord{0xFFFF, 0xFFFF, 0xFFFF});
    app::SetForeColorRGB(ColorRecord{0, 0, 0});
    app::EraseBox(f.x, f.y, f.width, f.height);
    app::FrameBox(f.x - 1, f.y - 1, f.width + 2, f.height + 2);
    const PortState saved = PortSave();
    PortClipToRect(f.x, f.y, f.width, f.height);
    const int32_t ty = f.y + std::max(0, (f.height - app::Gdi().line_height) / 2);
    app::DrawString(f.x + 2, ty, f.text);
    const auto at = [&](int32_t n) {
        n = std::clamp<int32_t>(n, 0, int32_t(f.text.size()));
        return f.x + 2 + app::TextWidth(std::string_view(f.text).substr(0, size_t(n)));
    };
    if (f.select_end > f.select_start)
        app::InvertBox(at(f.select_start), f.y + 1, at(f.select_end) - at(f.select_start), f.height - 2);
    else
        app::FillBox(at(f.select_end), f.y + 1, 1, f.height - 2);
    PortRestore(saved);
    app::PopTextColor();
    app::PopBackColor();
}

void SpecDrawEntryFieldOf(const uint8_t* content) {
    if (EntryField().open && EntryField().window_content == content) SpecDrawEntryField();
}

} // namespace mizar::view
