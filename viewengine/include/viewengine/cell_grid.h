#pragma once
// Windows laid out as a grid of cells, each cell a handler object under one procedure root: the
// Preferences, Song Settings and Metronome windows share this frame and differ only in their cells.

#include "viewengine/draw/port.h"
#include "viewengine/spec.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace mizar::view {

template <size_t N> struct CellGrid {
    std::array<SpecEntry, N> entries{};
    SpecEntry root;

    CellGrid(SpecValueHandler handler, SpecRoutine proc) {
        for (SpecEntry& e : entries) {
            e.kind = kSpecHandlerObject;
            e.handler = handler;
        }
        root.kind = kSpecProcedure;
        root.op2 = SpecOperand::Of(proc);
    }

    // The cell an entry stands for, or -1 for an entry of another window.
    int index_of(const SpecEntry* e) const {
        for (size_t i = 0; i < N; ++i)
            if (&entries[i] == e) return int(i);
        return -1;
    }

    // Walks the cells that show, each at its own width and the grid's row height; the port's
    // cell size is put back afterwards, as the walk of the enclosing window expects it.
    template <class Cell, class Shown>
    void walk(const Cell (&cells)[N], int32_t x, int32_t y, int16_t height, Shown shown) {
        PortState& p = Port();
        const int16_t cw = p.cell_width, ch = p.cell_height;
        for (size_t i = 0; i < N; ++i) {
            const Cell& c = cells[i];
            if (!shown(c)) continue;
            p.cell_width = c.width;
            p.cell_height = height;
            if (Walk().no_culling || SpecRectVisible(x + c.x, y + c.y, c.width, height))
                Walk().leaf(&entries[i], x + c.x, y + c.y, nullptr);
        }
        p.cell_width = cw;
        p.cell_height = ch;
    }
};

// The window text and window colours of the desktop become the port's fore and back colours, as
// each drawing of the settings windows begins (the desktop's theme may have changed).
void UpdateSystemColors();

// A content procedure's delivery: the whole window is drawn anew when one of `codes` arrives for
// the current song. Answers 0, as a delivery does.
int32_t RedrawCellWindowOn(uint8_t* content, int32_t mode, std::initializer_list<uint16_t> codes);

} // namespace mizar::view
