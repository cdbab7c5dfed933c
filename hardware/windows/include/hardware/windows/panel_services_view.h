#pragma once
// The panel services modules reach through the host table that work on the view engine's panel:
// setting a value as the user would, the current value object and its offset, hiding entries,
// finding the value object under the mouse, the sizing cursor and clamping to a minimum.
// GUI thread only.
#include <cstdint>

namespace mizar::view {
struct SpecEntry;
}

namespace mizar::hardware::surface {

// A module's reference to one value object of its panel.
struct SurfaceValueReference {
    uint16_t unused;
    view::SpecEntry* entry;
    int32_t offset; // of the value inside the panel data
    int16_t x, y, width, height;
};
// Slot 143: the value set through the tracked-value setter as a user edit (flags non-zero); bit 1
// of flags leaves the after-edit action out. The drawing state is restored afterwards.
int32_t SetPanelValueAsUser(const SurfaceValueReference* reference, int32_t flags, int32_t value);
// Slot 248: visible 0 hides the entry, else shows it again.
view::SpecEntry* SetSpecEntryHidden(view::SpecEntry* entry, int32_t visible);
int32_t ClearCurrentValueObject();            // slot 312
int32_t CurrentPanelValueWord();              // slot 291
int32_t CurrentValueOffset(int32_t* bit_out); // slot 144
// Slot 223: the value object under the mouse that `accepts` takes becomes current; 1 when found.
int32_t FindValueObjectAt(int32_t (*accepts)(view::SpecEntry* entry));
void SetSizeCursor(); // slot 230
// Slot 192: while the button is held an inverted line follows the mouse from (x, y) with the
// cursor of its direction; clip 0 no limit, 1 across windows, else a {x, y, width, height}
// rectangle the mouse is kept in. The callback hears 1 before, 2 after each redraw, 3 at the end.
void TrackConnectionDrag(int32_t x, int32_t y, intptr_t clip, void (*callback)(int32_t phase));
// value below minimum: the current value object takes the minimum (1); else 0.
int32_t ClampToMinimum(int32_t value, int32_t minimum);
// Where the panel's data starts (the device window's panel data), for offsets.
void SetSurfacePanelDataStart(uint8_t* start);
void InstallSurfacePanelServices();

} // namespace mizar::hardware::surface
