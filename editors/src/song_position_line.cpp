// The song-position line of the editors as an inverted column of the shown image.
#include "editors/song_position_line.h"

#include "app/platform/gdi.h"
#include "app/platform/preferences_block.h"
#include "viewengine/editor_windows.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace mizar::editors {

namespace {

// The line runs down the whole area; the port clips it.
constexpr int32_t kLineLength = 30000;

// Carried through an untyped pointer, because the window drawing takes a plain callback. An x
// below 0 means no line.
struct LinePass {
    PositionLineArea area;
    int32_t x, old_x;
    int columns = 0;
};

void invert_at(LinePass& p, int32_t x) {
    const LineColumns c = SongPositionLineColumns(p.area, x);
    for (int32_t i = 0; i < c.count; ++i)
        app::DrawVLineXor(c.first + i, p.area.top, std::min(p.area.height, kLineLength));
    p.columns += c.count;
}

void invert_lines(void* context) {
    auto* p = static_cast<LinePass*>(context);
    app::SetPenMode(10);
    // Inverting the same columns twice restores the image, so this erases the old line. Equal
    // positions are skipped, as the two passes would cancel out.
    if (p->old_x >= 0 && p->old_x != p->x) invert_at(*p, p->old_x);
    if (p->x >= 0 && p->old_x != p->x) invert_at(*p, p->x);
    app::SetPenMode(13);
}

std::vector<std::pair<const uint8_t*, int32_t>>& drawn_lines() {
    static std::vector<std::pair<const uint8_t*, int32_t>> d;
    return d;
}

// Adds unknown content with -1, no line drawn. The reference holds until another content is added,
// which may move the list's storage.
int32_t& drawn_of(const uint8_t* c) {
    for (auto& [content, x] : drawn_lines())
        if (content == c) return x;
    drawn_lines().emplace_back(c, -1);
    return drawn_lines().back().second;
}

} // namespace

int32_t SongPositionLineDrawnX(const uint8_t* c) {
    return drawn_of(c);
}

void PaintSongPositionLine(const uint8_t* c, const PositionLineArea& area, int32_t x) {
    // Passes no old line, so nothing is erased and x is simply drawn.
    LinePass pass{area, x, -1};
    invert_lines(&pass);
    drawn_of(c) = x;
}

bool MoveSongPositionLine(uint8_t* c, const PositionLineArea& area, int32_t x) {
    int32_t& drawn = drawn_of(c);
    if (drawn == x) return false;
    // If the drawing did not take place, the position is forgotten and the next move erases
    // nothing.
    if (ToggleSongPositionLine(c, area, x, drawn) < 0) {
        drawn = -1;
        return false;
    }
    drawn = x;
    return true;
}

bool SongPositionLineWide() {
    return !(app::Preferences().bytes[kPrefDisplayBits] & 0x01);
}

LineColumns SongPositionLineColumns(const PositionLineArea& area, int32_t x) {
    const int32_t half = SongPositionLineWide() ? 1 : 0;
    // A wide line covers x - 1 to x + 1. With the left edge at 0 and x at 0, two columns remain;
    // wholly outside the area the count is 0.
    const int32_t from = std::max(area.left, x - half), to = std::min(area.right, x + half + 1);
    return to > from ? LineColumns{from, to - from} : LineColumns{};
}

int ToggleSongPositionLine(uint8_t* content, const PositionLineArea& area, int32_t x, int32_t old_x) {
    LinePass pass{area, x, old_x};
    view::EditorWindow* w = view::EditorWindowOfContent(content);
    // Content without a window record is drawn directly into the current port instead.
    if (w && w->record) return view::DrawIntoWindowNow(w->record, invert_lines, &pass) ? pass.columns : -1;
    invert_lines(&pass);
    return pass.columns;
}

} // namespace mizar::editors
