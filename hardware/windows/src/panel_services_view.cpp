// Panel services over the view engine for modules' editor pages.
#include "hardware/windows/panel_services_view.h"

#include <algorithm>

#include "app/mouse_input.h"
#include "app/platform/gdi.h"
#include "app/window_record.h"
#include "hardware/surface/panel_services.h"
#include "hardware/surface/surface.h"
#include "platform/gui/cursor.h"
#include "viewengine/draw/port.h"
#include "viewengine/editor_windows.h"
#include "viewengine/hit_test.h"
#include "viewengine/spec.h"
#include "viewengine/typed_entry.h"
#include "viewengine/value_editing.h"

namespace mizar::hardware::surface {

namespace {
// Start of the data that value offsets are counted from; while it is null, the root data of the
// current walk is used.
uint8_t* g_panel_data = nullptr;
// Stands in for the engine's edit hook when the caller wants none to run; it returns 0 for every
// phase.
int32_t no_after_edit(int phase) {
    (void)phase;
    return 0;
}
uint8_t* panel_data_start() {
    return g_panel_data ? g_panel_data : view::Walk().root_data;
}
} // namespace

// Keeps the pointer itself, so the data must stay in place until another start is set. Null goes
// back to the walk's root data.
void SetSurfacePanelDataStart(uint8_t* start) {
    g_panel_data = start;
}

// Points the port at the referenced object, sets the value through the engine and puts everything
// back. Returns 0 without a reference, an entry or a data start, otherwise the engine's result.
int32_t SetPanelValueAsUser(const SurfaceValueReference* r, int32_t flags, int32_t value) {
    if (!r || !r->entry) return 0;
    uint8_t* data = panel_data_start();
    if (!data) return 0;
    view::PortState& p = view::Port();
    view::ValueEditState& e = view::ValueEditing();
    // The port is shared state, so a whole copy is kept: a caller in the middle of drawing or
    // editing finds its own object again afterwards.
    const view::PortState saved = p;
    const view::EditHook saved_hook = e.edit_hook;
    const int saved_reason = e.event_reason;
    const view::PanelRect origin = view::PortLayer().panel;
    p.tracked = r->entry;
    p.value_data = data + r->offset;
    // The reference's position is relative to the panel: an origin of 100 and an x of 20 give 120.
    p.object_x = int16_t(origin.x + r->x);
    p.object_y = int16_t(origin.y + r->y);
    p.cell_width = r->width;
    p.cell_height = r->height;
    // Bit 0x02 silences the edit hook, while any flag at all marks the edit as the user's; 0x02
    // alone therefore does both.
    if (flags & 0x02) e.edit_hook = &no_after_edit;
    if (flags) e.event_reason = 1; // a user edit
    const int32_t result = view::SpecSetTrackedValue(0, value);
    e.edit_hook = saved_hook;
    e.event_reason = saved_reason;
    p = saved;
    return result;
}

// The second argument works the opposite way to the name: nonzero shows the entry, zero hides it.
// The other kind bits are kept, and the entry is returned, null included.
view::SpecEntry* SetSpecEntryHidden(view::SpecEntry* entry, int32_t visible) {
    if (!entry) return entry;
    if (visible)
        entry->kind = uint16_t(entry->kind & ~view::kSpecHidden);
    else
        entry->kind = uint16_t(entry->kind | view::kSpecHidden);
    return entry;
}

// Drops just the tracked entry; the port's data pointer and value stay as they were.
int32_t ClearCurrentValueObject() {
    view::Port().tracked = nullptr;
    return 0;
}

int32_t CurrentPanelValueWord() {
    return view::Port().value;
}

// Gives the byte offset of the tracked value from the data start, and the bit within that byte
// through bit_out, which may be null. Without value data or a start, the offset counts from 0.
int32_t CurrentValueOffset(int32_t* bit_out) {
    view::PortState& p = view::Port();
    uint8_t* start = panel_data_start();
    int32_t offset = p.value_data && start ? int32_t(p.value_data - start) : 0;
    int32_t bit = 0;
    view::SpecEntry* e = p.tracked;
    if (e && e->is_value()) {
        // For this kind the lowest set bit of the mask counts: 0x28 gives 3. A mask with none of
        // the low eight bits set gives 0.
        if (e->kind_byte() == 'Q') {
            for (int b = 0; b < 8; ++b)
                if (e->mask & (1 << b)) {
                    bit = b;
                    break;
                }
        } else {
            // The value's last byte, and its bit field's first bit.
            const int32_t span = e->maximum > 0xFFFFFF || e->minimum < -0x800000 ? 4
                                 : e->maximum > 0xFFFF || e->minimum < -0x8000   ? 3
                                 : e->maximum > 0xFF || e->minimum < -0x80       ? 2
                                                                                 : 1;
            // The size follows from the entry's range: a maximum of 1000 needs two bytes, so
            // offset 10 becomes 11. A range within one byte leaves the offset alone.
            offset += span - 1;
            // A stored count of zero gives bit 0, whatever bit_position holds.
            bit = e->bit_count_minus_one ? int32_t(e->bit_position) : 0;
        }
    }
    if (bit_out) *bit_out = bit;
    return offset;
}

// Returns 1 after activating the value object under the mouse, otherwise 0. The accepts routine
// may be null; then each value entry without the 0x6000 kind bits is taken.
int32_t FindValueObjectAt(int32_t (*accepts)(view::SpecEntry*)) {
    const view::PortState saved = view::Port();
    // While a text entry is open, or with an extend modifier, nothing is taken.
    const bool blocked = view::EntryField().open || (SurfaceModifierWord() & 0x03);
    if (!blocked && view::SpecHitTestAtMouse()) {
        view::PortState found = view::Hits().hit;
        if (found.tracked && found.tracked->is_value() && !(found.tracked->kind & 0x6000) &&
            (!accepts || accepts(found.tracked))) {
            // On this path the saved port is not put back, unlike on failure, where anything the
            // hit test changed in it is undone.
            view::SpecActivateHit(&found);
            return 1;
        }
    }
    view::Port() = saved;
    return 0;
}

void SetSizeCursor() {
    gui::SetCursor(gui::LoadSystemCursor(gui::IDC_SIZEWE));
}

// The result tells whether the value was too low, not the corrected value: 3 against a minimum of
// 5 returns 1 and sets the tracked object to 5. With nothing tracked it still returns 1.
int32_t ClampToMinimum(int32_t value, int32_t minimum) {
    if (value >= minimum) return 0;
    view::PortState& p = view::Port();
    if (p.tracked && p.value_data) view::SpecSetValue(p.tracked, p.value_data, minimum);
    return 1;
}

namespace {
// State of one drag, living on the stack of TrackConnectionDrag and reached by the steps through
// the context pointer. While shown is true, ex and ey are the end of the line now on screen.
struct ConnectionDrag {
    app::WindowRecord* record = nullptr;
    int32_t x = 0, y = 0;
    const int16_t* clip = nullptr; // {x, y, width, height}, or null
    void (*callback)(int32_t phase) = nullptr;
    bool shown = false;
    int32_t ex = 0, ey = 0;
    uint16_t modifiers = 0;
};
void xor_connection(void* context) {
    auto* d = static_cast<ConnectionDrag*>(context);
    app::DrawLineByMode(d->x, d->y, d->ex - d->x, d->ey - d->y, 3); // drawn twice, it is gone
}
bool connection_step(gui::Point p, void* context) {
    auto* d = static_cast<ConnectionDrag*>(context);
    int32_t px = p.x, py = p.y;
    if (d->clip) {
        // Both edges are included: x 10 with width 50 allows 10 to 60. A negative width counts as
        // 0, because std::clamp requires the lower bound not to exceed the upper.
        px = std::clamp<int32_t>(px, d->clip[0], d->clip[0] + std::max<int16_t>(d->clip[2], 0));
        py = std::clamp<int32_t>(py, d->clip[1], d->clip[1] + std::max<int16_t>(d->clip[3], 0));
    }
    const uint16_t modifiers = uint16_t(SurfaceModifierWord());
    // Without a change nothing is redrawn or reported. Pressing a modifier key counts as a change
    // even if the mouse rests, so the callback can react to it.
    if (d->shown && px == d->ex && py == d->ey && modifiers == d->modifiers) return true;
    // The old line has to be drawn over before ex and ey move on, since it disappears just when
    // both ends match exactly.
    if (d->shown) view::DrawIntoWindowNow(d->record, &xor_connection, d);
    d->ex = px, d->ey = py, d->modifiers = modifiers;
    view::DrawIntoWindowNow(d->record, &xor_connection, d);
    d->shown = true;
    // The toolkit has no arrow for each direction: opposite directions share a sizing cursor.
    static const int kCursors[8] = {gui::IDC_SIZENS, gui::IDC_SIZENESW, gui::IDC_SIZEWE, gui::IDC_SIZENWSE,
                                    gui::IDC_SIZENS, gui::IDC_SIZENESW, gui::IDC_SIZEWE, gui::IDC_SIZENWSE};
    // The direction is used directly as an index, so it must lie between 0 and 7; directions 0 and
    // 4, for example, share the vertical cursor.
    gui::SetCursor(gui::LoadSystemCursor(kCursors[ConnectionDragDirection(px - d->x, py - d->y)]));
    if (d->callback) d->callback(2);
    return true;
}
} // namespace

// The callback gets 1 before tracking, 2 after each redrawn step and 3 at the end. Without a
// current window it is not called at all.
void TrackConnectionDrag(int32_t x, int32_t y, intptr_t clip, void (*callback)(int32_t phase)) {
    ConnectionDrag d;
    d.record = app::CurrentWindowRecord();
    if (!d.record) return;
    d.x = x, d.y = y;
    // 0: no limit; 1: the line may cross windows (drawn here in the window it starts in).
    if (clip != 0 && clip != 1) d.clip = reinterpret_cast<const int16_t*>(clip);
    d.callback = callback;
    if (callback) callback(1);
    app::TrackMouseWhileDown(d.record, &connection_step, &d);
    // Removes the last line before phase 3, so the callback finds the window without it.
    if (d.shown) view::DrawIntoWindowNow(d.record, &xor_connection, &d);
    if (callback) callback(3);
}

// The table stores untyped pointers, so the compiler no longer checks the signatures: changing one
// of these functions' parameters also means changing whoever calls through its slot.
void InstallSurfacePanelServices() {
    void** t = SurfaceHostTable;
    t[HostSlot(143)] = reinterpret_cast<void*>(&SetPanelValueAsUser);
    t[HostSlot(192)] = reinterpret_cast<void*>(&TrackConnectionDrag);
    t[HostSlot(144)] = reinterpret_cast<void*>(&CurrentValueOffset);
    t[HostSlot(223)] = reinterpret_cast<void*>(&FindValueObjectAt);
    t[HostSlot(230)] = reinterpret_cast<void*>(&SetSizeCursor);
    t[HostSlot(248)] = reinterpret_cast<void*>(&SetSpecEntryHidden);
    t[HostSlot(291)] = reinterpret_cast<void*>(&CurrentPanelValueWord);
    t[HostSlot(312)] = reinterpret_cast<void*>(&ClearCurrentValueObject);
}

} // namespace mizar::hardware::surface
