#include "editors/transform_set_name.h"

#include "app/platform/gdi.h"
#include "midifunctions/transform_sets.h"
#include "viewengine/draw/port.h"
#include "viewengine/widgets.h"

#include <string>

namespace mizar::editors {

namespace {
constexpr int32_t kSetNameTextSize = 3;
}

bool DrawTransformSetName(int32_t x, int32_t y, int32_t width, int32_t height, int32_t n) {
    const int32_t previous = app::SetFontSize(kSetNameTextSize);
    std::string name = midifunctions::TransformSetName(n);
    // Cut from the end until the name fits the cell.
    while (!name.empty() && app::TextWidth(name) > width)
        name.pop_back();
    const int32_t text_width = app::TextWidth(name);
    app::EraseBox(x, y, width, height);
    app::DrawStringTransparent(x, y, name);
    app::SetFontSize(previous);
    const bool mark = width >= text_width + kPopupMarkRoom;
    if (mark) {
        // The mark stands at the cell's right edge, as the port's cell gives it.
        view::PortState& p = view::Port();
        const int16_t cw = p.cell_width, ch = p.cell_height;
        p.cell_width = int16_t(width);
        p.cell_height = int16_t(height);
        view::PortDrawPopupMark(x, y);
        p.cell_width = cw;
        p.cell_height = ch;
    }
    return mark;
}

} // namespace mizar::editors
