/*
 * Builds a scrolling content in memory and gives the tests the means to draw it and compare the
 * result. ScrollContent fills a raw content record and links it to spec entries whose routines
 * draw rows, a column and a ruler. FullRedraw makes that area the port's root and draws all parts
 * on the current device, which calls those routines. The column and ruler routines also note where
 * they were called in shared records, and FirstDifference compares two finished surfaces.
 */
#pragma once
// An editor content of 1,000 rows drawn through a scrolling area with a title strip, a ruler, a
// list column and both scroll bars, into a back buffer.
#include "app/platform/gdi.h"
#include "platform/core/byteorder.h"
#include "view_fixture.h"
#include "viewengine/editor_content.h"
#include "viewengine/scroll_areas.h"

#include <array>
#include <cstdio>
#include <vector>

namespace scrolltest {

using namespace mizar::view;

// Spec entries hold their size in 16 bits. 1000 rows of 16 pixels make 16000, which fits; from
// 2048 rows on the height would pass 32767 and wrap.
constexpr int32_t kRowHeight = 16, kRows = 1000, kBodyWidth = 600;

// The origin of the latest call and the number of calls so far. Each accessor below keeps one
// instance for the whole test program, so fixtures have to reset it.
struct Seen {
    int32_t x = 0, y = 0;
    int calls = 0;
};
inline Seen& column_seen() {
    static Seen s;
    return s;
}
inline Seen& ruler_seen() {
    static Seen s;
    return s;
}

// Rows that draw only what meets the clip, as a real list does.
inline void draw_rows(SpecEntry*, int32_t x, int32_t y, uint8_t*) {
    const PortState& p = Port();
    if (!p.drawing) return;
    // With y at -123 (origin 37, scrolled by 160) and a clip top of 37, the first row is 160 / 16
    // = 10. The limits keep r among the existing rows when the clip reaches past either end.
    const int32_t first = std::max<int32_t>(0, (p.clip_top - y) / kRowHeight);
    const int32_t last = std::min<int32_t>(kRows - 1, (p.clip_bottom - y) / kRowHeight);
    for (int32_t r = first; r <= last; ++r) {
        const int32_t ry = y + r * kRowHeight;
        char text[32];
        std::snprintf(text, sizeof text, "Row %d", int(r));
        mizar::app::DrawString(x + 4, ry + 1, text);
        mizar::app::DrawHLine(x, ry + kRowHeight - 1, kBodyWidth);
        // A mark every 50 pixels across, so horizontal moves show.
        for (int32_t mx = 0; mx < kBodyWidth; mx += 50)
            mizar::app::FillBox(x + mx, ry + 4, 3 + r % 5, 5);
    }
}
inline void draw_column(SpecEntry*, int32_t x, int32_t y, uint8_t*) {
    Seen& s = column_seen();
    // Recorded before the drawing test below, so a call counts even when the port is not drawing.
    s.x = x, s.y = y, ++s.calls;
    if (!Port().drawing) return;
    const PortState& p = Port();
    const int32_t first = std::max<int32_t>(0, (p.clip_top - y) / kRowHeight);
    const int32_t last = std::min<int32_t>(kRows - 1, (p.clip_bottom - y) / kRowHeight);
    for (int32_t r = first; r <= last; ++r) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", int(r + 1));
        mizar::app::DrawString(x + 2, y + r * kRowHeight + 1, text);
    }
}
inline void draw_ruler(SpecEntry*, int32_t x, int32_t y, uint8_t*) {
    Seen& s = ruler_seen();
    s.x = x, s.y = y, ++s.calls;
    if (!Port().drawing) return;
    for (int32_t mx = 0; mx < kBodyWidth; mx += 25) {
        // Long marks start at 4 and run 14, short ones start at 12 and run 6, so both end at 18
        // inside the 20-pixel ruler. The long marks, every 100 pixels, carry numbers from 1.
        mizar::app::DrawVLine(x + mx, y + (mx % 100 ? 12 : 4), mx % 100 ? 6 : 14);
        if (mx % 100 == 0) {
            char text[16];
            std::snprintf(text, sizeof text, "%d", int(mx / 100 + 1));
            mizar::app::DrawString(x + mx + 2, y + 1, text);
        }
    }
}

inline SpecEntry Procedure(int16_t w, int16_t h, SpecRoutine routine) {
    SpecEntry e;
    e.kind = kSpecProcedure;
    e.op2 = SpecOperand::Of(routine);
    e.width = w, e.height = h;
    return e;
}

// The area and the content record point at this object's own members. A copy would still refer to
// the original's entries and bytes, so use the object in place and keep it alive while anything
// can draw it.
struct ScrollContent {
    std::array<uint8_t, kContentSize> c{};
    SpecEntry body = Procedure(kBodyWidth, kRows * kRowHeight, draw_rows);
    SpecEntry column = Procedure(40, kRows * kRowHeight, draw_column);
    SpecEntry ruler = Procedure(kBodyWidth, 20, draw_ruler);
    SpecEntry area;
    static constexpr const char* kTitle = "Event List: 1000 rows";

    explicit ScrollContent(uint32_t flags = area::kHBar | area::kVBar | area::kListColumn | area::kTitleStrip,
                           int16_t width = 320, int16_t height = 240) {
        SetContentU16(c.data(), content::kWidth, uint16_t(width));
        SetContentU16(c.data(), content::kHeight, uint16_t(height));
        SetContentU32(c.data(), content::kFlags, flags | area::kProcessed);
        SetContentU16(c.data(), content::kListColumnWidth, 40);
        SetContentU16(c.data(), content::kRulerHeight, 20);
        SetContentU32(c.data(), content::kRulerSpec, ContentRef(&ruler));
        SetContentU32(c.data(), content::kListSpec, ContentRef(&column));
        SetContentU32(c.data(), content::kTitle, ContentRef(kTitle));
        area.kind = kSpecScrollArea;
        area.op1 = SpecOperand::Of(&body);
        area.area_content = c.data();
    }
    uint8_t* data() { return c.data(); }
    // Positions are stored as unsigned words. The cast brings back a negative value written by
    // set_position.
    int32_t hpos() const { return int32_t(ContentU32(c.data(), content::kHPosition)); }
    int32_t vpos() const { return int32_t(ContentU32(c.data(), content::kVPosition)); }
    void set_position(int32_t h, int32_t v) {
        SetContentU32(c.data(), content::kHPosition, uint32_t(h));
        SetContentU32(c.data(), content::kVPosition, uint32_t(v));
    }
};

// Draws the whole area as a window's paint does.
inline void FullRedraw(mizar::gui::DrawSurface& surface, ScrollContent& s) {
    surface.Fill(mizar::gui::Rect{0, 0, surface.width(), surface.height()}, 0xFFFFFF);
    // The root still points into s after the return, so s must outlive any later call that works
    // from the root.
    Port().root = &s.area;
    const uint16_t parts = RedrawParts();
    // A full drawing needs every part, but the caller's selection is put back afterwards so that a
    // partial redraw being tested is not disturbed.
    RedrawParts() = kPartsFull;
    SpecRedrawAll();
    RedrawParts() = parts;
}

// The first pixel where two surfaces differ, or (-1, -1).
inline std::pair<int, int> FirstDifference(const mizar::gui::DrawSurface& a, const mizar::gui::DrawSurface& b) {
    // Bounds come from the first surface alone, so the second must be at least as large.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.Pixel(x, y) != b.Pixel(x, y)) return {x, y};
    return {-1, -1};
}

} // namespace scrolltest
