/*
 * Turns the entry trees that describe panels into native dialogs and property sheets. A tree is
 * walked with drawing off, its leaves become controls, and the slot under a control's id keeps the
 * entry and data address behind it. PanelItemHandler then answers the dialog's requests through
 * those slots, and after a change the controls are brought in line with the data, which holds the
 * real values. The walk runs on process-wide state (emission, walk callbacks and port), so that
 * state is saved and put back around it. A record lives until its dialog reports that it is
 * closing.
 */
#include "viewengine/panel_hosts.h"

#include "viewengine/check_cells.h"

#include <cstring>
#include <memory>

#include "app/documents.h"
#include "app/platform/gdi.h"
#include "platform/gui/application.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/draw_surface.h"
#include "platform/gui/window.h"
#include "viewengine/draw/port.h"
#include "viewengine/draw/surface_device.h"
#include "viewengine/editor_windows.h"
#include "viewengine/property_sheets.h"
#include "viewengine/value_editing.h"
#include "viewengine/value_formats.h"
#include "viewengine/value_list_window.h"
#include "viewengine/widgets.h"

namespace mizar::view {
namespace {

// The state of one emission walk.
struct Emission {
    // Both pointers are set only while build_controls runs; when either is null, PanelEmitControl
    // ignores the leaf.
    BuiltDialog* dialog = nullptr;
    PanelRecord* record = nullptr;
    bool skip_selector = false;
    // Height taken off the y of the controls once the page selector has been left out; 0 when
    // nothing was skipped.
    int32_t offset = 0;
    SpecEntry* clipped = nullptr; // the last clipped list met, whose frame a data text may become
    int32_t clipped_x = 0, clipped_y = 0;
    // These are depths, not flags, so nested hidden or dimmed groups add up and any value above 0
    // applies.
    int hidden = 0, dimmed = 0;
};

Emission& emission() {
    static Emission e;
    return e;
}

// Records whose dialogs were built but not yet handed to a sheet or shown.
struct PanelHosts {
    std::string list_texts; // the answer of code 0, kept until the next one
    SpecEntry* selector = nullptr;
    uint8_t* selector_data = nullptr;
    // Radio rows are the view engine's own; the text entry fields belong to the score side.
    SpecRoutine text_entry_paint = nullptr, radio_rows_paint = RadioRowsPaint;
};

PanelHosts& hosts() {
    static PanelHosts h;
    return h;
}

// A list given by operand 1 takes precedence over the inline one.
SpecEntry* sub_list(SpecEntry* e) {
    return e->op1.entry() ? e->op1.entry() : e->inline_list;
}

int32_t line_height() {
    const int16_t h = app::Gdi().line_height;
    // Falls back to 13 while no positive line height is set, so rows never collapse onto each
    // other.
    return h > 0 ? h : 13;
}

bool is_name_list_format(uint16_t format) {
    return format >= 256 && format <= 1023;
}

// An adapter with no drawing routine of its own stands for the value object behind it.
bool is_plain_adapter(const SpecEntry* e) {
    // The value object is the next element of the same array, which is why callers step to it with
    // e + 1.
    return e && e->leaf_kind() == kSpecAdapter && const_cast<SpecEntry*>(e)->op1.empty();
}

const char* resolved_text(SpecOperand& op) {
    const char* t = op.text();
    return t ? t : "";
}

uint32_t style_word(const Emission& em) {
    uint32_t style = em.hidden ? 0 : kPanelVisible;
    if (em.dimmed) style |= kPanelDisabled;
    return style;
}

// Ties a control to its entry and data. An id of 0 means no control was made, and that is only
// counted in the record. An id past the slot table gets no slot, so the item handler ignores its
// control.
void remember(Emission& em, uint16_t id, SpecEntry* entry, uint8_t* data, const char* text, int32_t x,
              int32_t y) {
    if (!id) {
        ++em.record->refused;
        return;
    }
    PanelSlot* s = em.record->Slot(id);
    if (!s) return;
    s->entry = entry;
    s->data = data;
    s->text = text;
    s->x = int16_t(x);
    s->y = int16_t(y);
    // Hidden either through an enclosing group or through the entry's own bit; SyncPanelControl
    // later turns this into showing or hiding the window.
    s->hidden = em.hidden > 0 || (entry && (entry->kind & kSpecHidden));
    s->disabled = em.dimmed > 0;
}

void emit_leaf(Emission& em, SpecEntry* e, int32_t x, int32_t y, uint8_t* data, SpecEntry* value_entry);

// The kinds every value object shares when no native control fits: painted texts become edit
// fields, radio rows radio buttons, everything else the owner-drawn value button.
void emit_other(Emission& em, SpecEntry* e, int32_t x, int32_t y, uint8_t* data, const PixelRect& r) {
    const uint32_t style = style_word(em);
    const PanelHosts& h = hosts();
    SpecRoutine paint = e->op2.tag() == SpecOperand::Tag::Routine ? e->op2.routine() : nullptr;
    if (paint && paint == h.text_entry_paint) {
        remember(em, em.dialog->AddEdit(r), e, data, nullptr, x, y);
        return;
    }
    // One radio button per row. All rows share the entry and the data byte, and the row number in
    // the slot tells them apart. With r.y 40 and a line height of 13, row 2 sits at y 66.
    if (paint && paint == h.radio_rows_paint) {
        const char* list = e->names.text();
        for (int16_t row = 0; row < e->count; ++row) {
            int32_t width = e->name_width ? e->name_width : 99;
            const char* cell = list ? NameListCell(row, width, list) : nullptr;
            // A cell is cut at its column width, or at a terminator that comes sooner, and then
            // loses its trailing blanks.
            std::string text =
                cell ? std::string(cell, strnlen(cell, size_t(std::max(width, 0)))) : std::string();
            while (!text.empty() && text.back() == ' ')
                text.pop_back();
            const PixelRect box{r.x, r.y + row * line_height(), r.width, line_height()};
            const uint16_t id = em.dialog->AddButton(box, style | gui::BS_AUTORADIOBUTTON, text);
            remember(em, id, e, data, nullptr, x, y);
            // Set after the slot is filled. A row of 0 or more is what marks the slot as a radio
            // row for reading, syncing and changing.
            if (PanelSlot* s = em.record->Slot(id)) s->row = row;
        }
        return;
    }
    if (e->leaf_kind() == kSpecPainted && !paint) return; // draws nothing, takes no clicks
    remember(em, em.dialog->AddListBox(r), e, data, nullptr, x, y);
}

// The entry e decides which control is made, while value_entry is what the slot keeps for controls
// that hold a value. They differ when an adapter led here, so that reads and writes pass through
// the adapter.
void emit_leaf(Emission& em, SpecEntry* e, int32_t x, int32_t y, uint8_t* data, SpecEntry* value_entry) {
    // Controls are placed at the shifted ys, but slots remember the unshifted y, the position that
    // button routines are called with.
    const int32_t ys = y - em.offset;
    const PortState& p = Port();
    const PixelRect cell{x, ys, p.cell_width + 5, p.cell_height};
    const uint32_t style = style_word(em);
    switch (e->leaf_kind()) {
    case kSpecLabel:
    case kSpecBoxedText: {
        const char* text = resolved_text(e->op1);
        uint32_t ss = 0;
        if (e->kind & 0x1000) ss = 6;
        // Tested last, so bit 0x0800 wins when both bits are set.
        if (e->kind & 0x0800) ss = 7;
        remember(em, em.dialog->AddStatic(PixelRect{x, ys, 0, line_height()}, style | ss, text), e, data,
                 text, x, y);
        return;
    }
    case kSpecDataText: {
        const char* text = data ? reinterpret_cast<const char*>(data) : "";
        SpecEntry* g = em.clipped;
        // The text has to start within the list's width, and the list's top edge has to run
        // through the text line. With the list at y 50 and a line height of 13, a text at y 38 to
        // 49 qualifies.
        if (g && (g->frame_style & 0x8000) && x > em.clipped_x && x < em.clipped_x + g->width &&
            ys + line_height() > em.clipped_y && ys < em.clipped_y) {
            // The text names the list's frame: a group box around the list.
            const PixelRect frame{em.clipped_x, ys, g->width + 5, g->height - ys + em.clipped_y + 3};
            remember(em, em.dialog->AddStatic(frame, style | 7, text), e, data, text, x, y);
            // A list gets one frame only; a later text near it becomes an ordinary static text.
            em.clipped = nullptr;
            return;
        }
        const uint32_t ss = (e->kind & 0x0800) ? 7 : 0;
        remember(em, em.dialog->AddStatic(PixelRect{x, ys, 200, line_height()}, style | ss, text), e, data,
                 text, x, y);
        return;
    }
    case kSpecButton: {
        const char* text = resolved_text(e->op1);
        if (!*text && e->op2.empty()) return; // the shared empty button
        // The cast makes a style of 0xFFFF compare equal to -1 whether the field is signed or not.
        const uint32_t bs = int16_t(e->style) == -1 ? gui::BS_DEFPUSHBUTTON : gui::BS_PUSHBUTTON;
        remember(em, em.dialog->AddButton(cell, style | bs, text), e, data, text, x, y);
        return;
    }
    case kSpecNumber:
        if (IsListFieldEntry(value_entry)) {
            const PixelRect r{x, ys, p.cell_width + 5 + line_height() - 2, p.cell_height};
            remember(em, em.dialog->AddComboBox(r), value_entry, data, nullptr, x, y);
            return;
        }
        break;
    case kSpecPopup:
        // Only the first popup met is left out, because the flag is cleared at once; later popups
        // on the page become controls.
        if (em.skip_selector) {
            // The sheet's tabs stand for the page selector; the page starts below it.
            em.skip_selector = false;
            // The bottom of the selector becomes the new top. With the selector at y 10 and a cell
            // height of 20 the offset is 30, and a leaf at y 35 lands at 5.
            em.offset = y + p.cell_height;
            return;
        }
        if (IsValueOrTextEntry(value_entry)) {
            const PixelRect r{x, ys, p.cell_width + 5 + line_height() - 2, p.cell_height};
            remember(em, em.dialog->AddComboBox(r), value_entry, data, nullptr, x, y);
            return;
        }
        break;
    case kSpecBitSwitch: {
        const char* text = resolved_text(e->op1);
        // A caption containing '{' gets an owner-drawn button, which draw_item paints; any other
        // caption goes into a native check box.
        const uint16_t id =
            std::strchr(text, '{') ? em.dialog->AddOwnerDrawButton(cell) : em.dialog->AddCheckBox(cell, text);
        remember(em, id, value_entry, data, text, x, y);
        return;
    }
    case kSpecAdapter:
        if (is_plain_adapter(e)) {
            // The value object behind the adapter makes the control; its value goes through the
            // adapter.
            emit_leaf(em, e + 1, x, y, data, e);
            return;
        }
        break;
    default:
        break;
    }
    emit_other(em, value_entry, x, ys, data, cell);
    // The slot keeps the unshifted position.
    if (PanelSlot* s = em.record->Slot(uint16_t(kFirstControlId + em.dialog->ControlCount() - 1)))
        if (s->entry == value_entry) s->y = int16_t(y);
}

// Walks every list of a choice: the chosen list shows, the others are built hidden.
void walk_choice_lists(Emission& em, SpecEntry* e, int32_t x, int32_t y, uint8_t* data) {
    SpecEntry* value = sub_list(e);
    if (!value || !e->choice_lists || !e->choice_counts) return;
    const int32_t v = SpecGetValue(value, e->op2.data());
    // A bit switch chooses between lists 0 and 1; other values count from their minimum. With
    // minimum 1, maximum 3 and value 2 there are 3 lists and list 1 shows. A value outside the
    // range matches no list, so all of them are built hidden.
    const int32_t chosen = value->leaf_kind() == kSpecBitSwitch ? (v != 0) : v - value->minimum;
    const int32_t lists = value->leaf_kind() == kSpecBitSwitch ? 2 : value->maximum - value->minimum + 1;
    for (int32_t i = 0; i < lists; ++i) {
        SpecEntry* list = e->choice_lists[i];
        if (i != chosen) ++em.hidden;
        // Goes through the walk's current group callback, so groups nested in the list are handled
        // with the raised hidden depth.
        for (int k = 0; list && k < e->choice_counts[i]; ++k)
            Walk().group(list + k, x, y, data);
        if (i != chosen) --em.hidden;
    }
}

// A walk over the panel with drawing off and nothing culled.
void walk_panel(PanelRecord* record, SpecCallback group, SpecCallback leaf) {
    // The port is copied whole and put back as the last step, so the walk leaves no trace in it,
    // the drawing switch included.
    PortState saved = Port();
    WalkGlobals& w = Walk();
    const bool show_hidden = w.show_hidden;
    // A panel may open from inside another walk, whose callbacks go on afterwards.
    const SpecCallback outer_group = w.group, outer_leaf = w.leaf;
    // A counter and not a flag, so an inner walk that ends does not switch culling back on for the
    // outer one.
    ++w.no_culling;
    w.show_hidden = true;
    Port().drawing = 0;
    SpecWalk(3, &record->root, group, leaf, record->data);
    --Walk().no_culling;
    Walk().show_hidden = show_hidden;
    Walk().group = outer_group;
    Walk().leaf = outer_leaf;
    Port() = saved;
}

void find_selector_leaf(SpecEntry* e, int32_t, int32_t, uint8_t* data) {
    PanelHosts& h = hosts();
    // The first popup in walk order is taken as the page selector. The test relies on the search
    // having cleared the selector beforehand.
    if (!h.selector && e->leaf_kind() == kSpecPopup) {
        h.selector = e;
        h.selector_data = data;
    }
}

// Fills the record's root group, which the walks start from. With the wrap flag the root points to
// the wrap entry inside the same record, so a record must stay at its address and outlive any copy
// of its root.
void build_root(PanelRecord* r, SpecEntry* spec, uint8_t* data, int32_t width, int32_t height,
                uint32_t flags) {
    r->spec = spec;
    r->data = data;
    SpecEntry* list = spec;
    if (flags & kPanelWrapInProcedure) {
        // A fixed procedure entry around the list keeps its data relative to the panel's record.
        r->wrap = SpecEntry{};
        r->wrap.kind = kSpecWrapper;
        r->wrap.op1 = SpecOperand::Of(spec);
        list = &r->wrap;
    }
    r->root = SpecEntry{};
    r->root.kind = 224; // a list group with absolute position and data
    r->root.op1 = SpecOperand::Of(list);
    r->root.op2 = SpecOperand::Of(data);
    r->root.width = int16_t(width);
    r->root.height = int16_t(height);
    r->root.count = 1;
}

void move_to(gui::HWND w, int32_t x, int32_t y) {
    if (!w) return;
    const gui::Rect r = gui::GetWindowRect(w);
    gui::MoveWindow(w, x, y, r.width(), r.height(), true);
}

// A panel is identified by the addresses of its entry list and its data: the same list opened on
// other data counts as a different panel.
struct PanelKey {
    SpecEntry* spec;
    uint8_t* data;
};

bool same_panel(void* callback_data, const PanelKey& key) {
    auto* r = static_cast<PanelRecord*>(callback_data);
    return r && r->spec == key.spec && r->data == key.data;
}

// With kPanelAtMouse the given x and y act as an offset from the pointer. Centring is applied
// afterwards and overrides both: on a work area from 0 to 1000, a width of 400 gives x 300.
void place(const std::string&, int32_t& x, int32_t& y, int32_t width, int32_t height, uint32_t flags) {
    if (flags & kPanelAtMouse) {
        const gui::Point m = gui::GetCursorPos();
        x += m.x;
        y += m.y;
    }
    if (flags & kPanelCentred) {
        const gui::Rect work = gui::GetWorkArea();
        x = work.left + (work.width() - width) / 2;
        y = work.top + (work.height() - height) / 2;
    }
}

// Ties the record and the dialog together: the record is the dialog's callback data, and every
// value request comes back through PanelItemHandler. The record must be on the heap, because that
// handler deletes it on closing.
BuiltDialog* make_page(PanelRecord* record, const std::string& title, int32_t x, int32_t y, int32_t width,
                       int32_t height, bool page_mode) {
    (void)x;
    (void)y;
    auto* dialog = new BuiltDialog(title, width, height);
    record->dialog = dialog;
    dialog->SetCallbackData(record);
    dialog->SetValueCallback([](void* data, int op, ValueAccessor& value) -> intptr_t {
        return PanelItemHandler(op, static_cast<PanelRecord*>(data), value.id, value.data, &value.text);
    });
    if (page_mode)
        PanelBuildPageControls(dialog, record);
    else
        PanelBuildControls(dialog, record);
    return dialog;
}

// Draws the item's object into a buffer of the item's size and puts it into the context of the
// item's draw request, or else onto the item.
void draw_item(PanelRecord* record, uint16_t id, PanelSlot& slot,
               const gui::DRAWITEMSTRUCT* request = nullptr) {
    // Before activation the record has no window, so there is no item and nothing is drawn.
    gui::HWND item = record->window ? gui::GetDlgItem(record->window, id) : nullptr;
    if (!item || !slot.entry) return;
    const gui::Rect client = request ? request->rcItem : gui::GetClientRect(item);
    if (client.width() <= 0 || client.height() <= 0) return;
    // The object is drawn off screen at 0, 0 and copied over in one go, so a half-drawn state is
    // never seen in the control.
    gui::DrawSurface surface(client.width(), client.height());
    SurfaceDevice device(surface);
    // The new device lives in this function's frame, so the previous one has to be back before the
    // return. The port context is saved inside the device switch and restored before the device is
    // switched back.
    app::GdiDevice* previous = app::Gdi().device;
    app::SetGdiDevice(&device);
    DrawContextSave saved = PortSaveContext();
    PortSetPanelRect(RectRecord{0, 0, int16_t(client.width() - 3), int16_t(client.height() - 3)});
    PortResetClip();
    PortState& p = Port();
    p.drawing = 1;
    p.root = &record->root;
    p.cell_width = int16_t(client.width() - 3);
    p.cell_height = int16_t(client.height() - 3);
    app::ForceFontSize(1);
    SpecDrawObject(slot.entry, 0, 0, slot.data);
    PortRestoreContext(saved);
    app::SetGdiDevice(previous);
    // A draw request brings its own context and rectangle, whose left and top must be respected.
    // Without one, the item's context is fetched and has to be released again.
    if (request && request->hDC) {
        surface.CopyTo(request->hDC, client.left, client.top,
                       gui::Rect{0, 0, client.width(), client.height()});
    } else if (gui::HDC dc = gui::GetDC(item)) {
        surface.CopyTo(dc, 0, 0, gui::Rect{0, 0, client.width(), client.height()});
        gui::ReleaseDC(item, dc);
    }
}

bool is_edit(PanelRecord* r, uint16_t id) {
    return r->dialog && r->dialog->KindOf(id) == BuiltDialog::Kind::Edit;
}

// The limit includes the terminating zero, which is why callers subtract 1 for the number of
// characters. A length of 0 stands for 32.
size_t text_limit(const PanelSlot& s) {
    return s.entry->data_length ? s.entry->data_length : 32;
}

// Gives the value as the control shows it. A radio row is 1 when the first data byte equals its
// row. A bit switch is reduced to 0 or 1 and then flipped if inverted: a stored 4 reads as 1, or
// as 0 when inverted.
int32_t value_of(PanelSlot& s) {
    if (s.row >= 0) return s.data && s.data[0] == uint8_t(s.row);
    int32_t v = SpecGetValue(s.entry, s.data);
    if (s.entry->leaf_kind() == kSpecBitSwitch) {
        v = v != 0;
        if (s.entry->switch_style & kSwitchInverted) v = !v;
    }
    return v;
}

// The value entry's range start (combo boxes answer 0-based indices).
int32_t minimum_of(SpecEntry* e) {
    // Steps past leading adapters to the value object, over at most 8 entries, and answers 0 if
    // all of them are adapters.
    for (int i = 0; e && i < 8; ++i, ++e)
        if (e->leaf_kind() != kSpecAdapter) return e->minimum;
    return 0;
}

SpecEntry* value_object(SpecEntry* e) {
    for (int i = 0; e && i < 8 && e->leaf_kind() == kSpecAdapter; ++i)
        ++e;
    return e;
}

// SpecSetTrackedValue takes its target from the port, so the entry and data are placed there for
// the call and the earlier ones put back. Drawing is off meanwhile; the controls are refreshed by
// the sync that follows.
void set_value(PanelRecord* record, PanelSlot& s, int32_t value) {
    PortState& p = Port();
    SpecEntry* const tracked = p.tracked;
    uint8_t* const value_data = p.value_data;
    const uint8_t drawing = p.drawing;
    p.tracked = s.entry;
    p.value_data = s.data;
    p.drawing = 0;
    p.root = &record->root;
    SpecSetTrackedValue(0, value);
    PortState& q = Port();
    q.tracked = tracked;
    q.value_data = value_data;
    q.drawing = drawing;
}

// Writes one line per value from minimum to maximum, at most 1024. A value without a name still
// gets an empty line, so that a line's index stays equal to value minus minimum, which the combo
// box handling depends on.
std::string list_texts(PanelSlot& s) {
    SpecEntry* v = value_object(s.entry);
    std::string out;
    if (!v) return out;
    for (int32_t value = v->minimum; value <= v->maximum && value - v->minimum < 1024; ++value) {
        if (v->leaf_kind() == kSpecPopup) {
            int32_t width = v->name_width ? v->name_width : 99;
            const char* list = v->names.text();
            const char* cell = list ? NameListCell(value - v->minimum, width, list) : nullptr;
            out += cell ? std::string(cell, strnlen(cell, size_t(std::max(width, 0)))) : std::string();
        } else {
            out += FormattedText(value, v->format);
        }
        out += '\n';
    }
    // Drops the newline after the last entry, which would otherwise count as one more empty line.
    if (!out.empty()) out.pop_back();
    return out;
}

} // namespace

// Replaces both routines at once, the built-in radio routine included. Passing null switches off
// that kind of match, and such entries then become value buttons.
void SetPanelPaintRoutines(SpecRoutine text_entry_paint, SpecRoutine radio_rows_paint) {
    hosts().text_entry_paint = text_entry_paint;
    hosts().radio_rows_paint = radio_rows_paint;
}

// Ids outside the slot range give null, so callers must test the result before using it.
PanelSlot* PanelRecord::Slot(uint16_t id) {
    if (id < kFirstControlId || id >= kFirstControlId + kPanelControlSlots) return nullptr;
    return &slots[id - kFirstControlId];
}

// A plain adapter is judged by the value object that follows it. The entry must then be a value
// with flag 0x10 and a format from 256 to 1023.
bool IsListFieldEntry(const SpecEntry* e) {
    if (!e) return false;
    if (is_plain_adapter(e)) return IsListFieldEntry(e + 1);
    return e->is_value() && (e->flags & 0x10) && is_name_list_format(e->format);
}

bool IsValueOrTextEntry(const SpecEntry* e) {
    if (!e) return false;
    if (is_plain_adapter(e)) return IsValueOrTextEntry(e + 1);
    // Either the format bit is enough, or the entry is a popup whose names are not given as a
    // number.
    return e->is_value() && ((e->format & 0x10) ||
                             (e->leaf_kind() == kSpecPopup && e->names.tag() != SpecOperand::Tag::Number));
}

// The group callback of the building walk. It adjusts the hidden and dimmed depths for the group,
// descends, and then restores both, so a group affects its own contents and not its neighbours.
void PanelGroupCallback(SpecEntry* e, int32_t x, int32_t y, uint8_t* data) {
    if (!e) return;
    if (!e->is_group()) {
        SpecInterpretGroup(e, x, y, data);
        return;
    }
    Emission& em = emission();
    const int hidden = em.hidden, dimmed = em.dimmed;
    if (e->kind & 0x4000) ++em.dimmed;
    // A choice is walked here and not by SpecInterpretGroup, so that the lists not chosen get
    // their hidden controls too.
    if (e->group_kind() == kSpecChoice) {
        walk_choice_lists(em, e, x, y, data);
    } else {
        if (e->group_kind() == kSpecSingle && (e->kind & kSpecHidden)) ++em.hidden;
        if (e->group_kind() == kSpecClippedList) {
            em.clipped = e;
            // An absolute list uses its own position, another one is relative to its parent. The
            // offset is taken off the top, as the data text test compares it with shifted
            // positions.
            em.clipped_x = (e->kind & kSpecAbsolutePos) ? e->x : x + e->x;
            em.clipped_y = ((e->kind & kSpecAbsolutePos) ? e->y : y + e->y) - em.offset;
        }
        SpecInterpretGroup(e, x, y, data);
    }
    em.hidden = hidden;
    em.dimmed = dimmed;
}

void PanelEmitControl(SpecEntry* e, int32_t x, int32_t y, uint8_t* data) {
    Emission& em = emission();
    // With neither entry nor data the call is a reset before a walk; a nonzero x then asks for the
    // first popup to be left out.
    if (!e && !data) {
        em.skip_selector = x != 0;
        em.offset = 0;
        em.clipped = nullptr;
        em.hidden = em.dimmed = 0;
        return;
    }
    if (!e || !em.dialog || !em.record) return;
    emit_leaf(em, e, x, y, data, e);
}

namespace {
// The emission state is copied, cleared and put back, so a panel built in the middle of another
// panel's walk does not disturb the outer one.
void build_controls(BuiltDialog* dialog, PanelRecord* record, bool skip_selector) {
    Emission& em = emission();
    const Emission outer = em;
    em = Emission{};
    em.dialog = dialog;
    em.record = record;
    PanelEmitControl(nullptr, skip_selector ? 1 : 0, 0, nullptr);
    walk_panel(record, PanelGroupCallback, PanelEmitControl);
    em = outer;
}
} // namespace

void PanelBuildControls(BuiltDialog* dialog, PanelRecord* record) {
    build_controls(dialog, record, false);
}
void PanelBuildPageControls(BuiltDialog* dialog, PanelRecord* record) {
    build_controls(dialog, record, true);
}

// Walks a temporary record that holds a copy of the root, leaving the caller's root untouched. The
// entry returned belongs to the caller's own list, so it remains usable after the temporary record
// is gone. Null means the panel has no popup and thus no pages.
SpecEntry* PanelFindPageSelector(SpecEntry* root, uint8_t* data, uint8_t** data_out) {
    PanelHosts& h = hosts();
    h.selector = nullptr;
    h.selector_data = nullptr;
    PanelRecord probe;
    probe.root = *root;
    probe.data = data;
    walk_panel(&probe, SpecInterpretGroup, find_selector_leaf);
    if (data_out) *data_out = h.selector_data;
    return h.selector;
}

int32_t PanelPageValue(SpecEntry* root, uint8_t* data) {
    uint8_t* at = nullptr;
    SpecEntry* s = PanelFindPageSelector(root, data, &at);
    // -1 tells the caller that there is no page selector.
    return s ? SpecGetValue(s, at) : -1;
}

void PanelSetPageValue(SpecEntry* root, uint8_t* data, int32_t page) {
    uint8_t* at = nullptr;
    if (SpecEntry* s = PanelFindPageSelector(root, data, &at)) SpecSetValue(s, at, page);
}

// Brings one control in line with its slot and data. Visibility and enabling apply to every
// control; the value part depends on the kind. Empty slots and records without a window are passed
// over.
void SyncPanelControl(PanelRecord* record, uint16_t id) {
    PanelSlot* s = record->Slot(id);
    if (!s || !s->entry || !record->window) return;
    gui::HWND item = gui::GetDlgItem(record->window, id);
    if (!item) return;
    gui::ShowWindow(item, s->hidden || (s->entry->kind & kSpecHidden) ? gui::SW_HIDE : gui::SW_SHOW);
    gui::EnableWindow(item, !s->disabled);
    BuiltDialog* d = record->dialog;
    const BuiltDialog::Kind kind = d->KindOf(id);
    if (kind == BuiltDialog::Kind::Edit) {
        const std::string text =
            s->data ? std::string(reinterpret_cast<const char*>(s->data),
                                  strnlen(reinterpret_cast<const char*>(s->data), text_limit(*s)))
                    : std::string();
        // Text that already matches is not written again, so a sync leaves an up-to-date edit
        // field alone.
        if (d->GetControlText(id) != text) d->SetControlValue(id, 0, text);
        return;
    }
    // Controls without a value behind them, such as texts and push buttons, are finished once
    // their visibility is set.
    if (s->row < 0 && (!value_object(s->entry) || !value_object(s->entry)->is_value())) return;
    if (kind == BuiltDialog::Kind::ListBox || kind == BuiltDialog::Kind::OwnerDraw) {
        draw_item(record, id, *s);
        return;
    }
    intptr_t want = value_of(*s);
    // A combo box counts from 0: with minimum 5, a value of 7 selects index 2.
    if (kind == BuiltDialog::Kind::ComboBox) want -= minimum_of(s->entry);
    if (d->GetControlValue(id) != want) d->SetControlValue(id, want);
}

void SyncPanelControls(PanelRecord* record) {
    if (!record || record->syncing) return;
    // Setting a control may report a change, and the change handler syncs again; this flag makes
    // that inner call return at once.
    record->syncing = true;
    for (size_t i = 0; i < kPanelControlSlots; ++i)
        SyncPanelControl(record, uint16_t(kFirstControlId + i));
    record->syncing = false;
}

// Answers the dialog's value requests for one panel. Closing and activation concern the whole
// record; the other codes need a filled slot and answer 0 without one. For edit fields the text
// travels through the string, for other controls the value is a number.
intptr_t PanelItemHandler(int code, PanelRecord* record, uint16_t id, intptr_t value, std::string* text) {
    if (!record) return 0;
    if (code == kDialogValueClosing) {
        // The record ends here, so nothing after this may touch it.
        delete record;
        return 0;
    }
    if (code == kDialogValueActivated) {
        record->window = record->dialog ? record->dialog->Window() : nullptr;
        // All the pages share one selector value in the data, so the page coming to the front
        // writes its own number before the controls are read.
        if (record->page >= 0) PanelSetPageValue(&record->root, record->data, record->page);
        SyncPanelControls(record);
        return 0;
    }
    PanelSlot* s = record->Slot(id);
    if (!s || !s->entry) return 0;
    // The panel works on the document it was opened for, even if another is current now. The
    // earlier one is put back at the end, so the cases leave by break and not by return.
    app::DocumentRecord* const document = app::CurrentDocument();
    if (record->document) app::SetCurrentDocument(record->document);
    intptr_t answer = 0;
    switch (code) {
    case kDialogValueItems:
        if (is_edit(record, id)) {
            // For an edit field the answer is the number of characters that fit: a data length of
            // 16 allows 15 and the terminating zero.
            answer = intptr_t(text_limit(*s) - 1);
            break;
        }
        if (text) *text = list_texts(*s);
        hosts().list_texts = text ? *text : std::string();
        answer = 0;
        break;
    case kDialogValueGet:
        if (is_edit(record, id)) {
            if (text && s->data)
                *text = std::string(reinterpret_cast<const char*>(s->data),
                                    strnlen(reinterpret_cast<const char*>(s->data), text_limit(*s)));
            break;
        }
        answer = value_of(*s);
        if (record->dialog && record->dialog->KindOf(id) == BuiltDialog::Kind::ComboBox)
            answer -= minimum_of(s->entry);
        break;
    case kDialogValueChanged: {
        if (is_edit(record, id)) {
            if (text && s->data) {
                // Longer text is cut to leave room for the terminator: 20 characters with a limit
                // of 16 store 15 and a zero.
                const size_t n = std::min(text->size(), text_limit(*s) - 1);
                std::memcpy(s->data, text->data(), n);
                s->data[n] = 0;
            }
            SyncPanelControls(record);
            break;
        }
        if (s->row >= 0) {
            // Only the button being switched on writes its row. The one switched off reports 0 and
            // must not overwrite the new choice.
            if (value && s->data) s->data[0] = uint8_t(s->row);
            SyncPanelControls(record);
            break;
        }
        int32_t v = int32_t(value);
        if (record->dialog && record->dialog->KindOf(id) == BuiltDialog::Kind::ComboBox)
            v += minimum_of(s->entry);
        // The reverse of value_of: a checked box stores the entry's mask and an unchecked one 0,
        // or the other way round when inverted. With mask 4, an inverted switch that is checked
        // stores 0.
        if (s->entry->leaf_kind() == kSpecBitSwitch) {
            if (s->entry->switch_style & kSwitchInverted) v = !v;
            v = v ? s->entry->mask : 0;
        }
        set_value(record, *s, v);
        // Other controls may show the same data or depend on it, so the whole panel is synced and
        // not just this control.
        SyncPanelControls(record);
        break;
    }
    case kDialogValueRefresh:
        // For this code the value carries a pointer to the draw request.
        draw_item(record, id, *s, reinterpret_cast<const gui::DRAWITEMSTRUCT*>(value));
        break;
    case kDialogValuePressed:
        if (s->entry->leaf_kind() == kSpecButton) {
            if (SpecRoutine r = s->entry->op2.routine()) r(s->entry, s->x, s->y, s->data);
        } else if (record->dialog && record->dialog->KindOf(id) == BuiltDialog::Kind::ListBox) {
            // The value button opens the object's list below itself; the dialog's stored handler
            // brings the choice back as a change of this control.
            gui::HWND item = record->window ? gui::GetDlgItem(record->window, id) : nullptr;
            const int32_t below = item ? gui::GetClientRect(item).height() + 2 : 0;
            RunValueListWindow(s->entry, 2, below, s->data, item);
        } else {
            PortState& p = Port();
            // The click works on the entry tracked in the port, so the port is saved whole and
            // restored afterwards.
            const PortState saved = p;
            p.tracked = s->entry;
            p.value_data = s->data;
            p.root = &record->root;
            SpecClickValue();
            Port() = saved;
        }
        SyncPanelControls(record);
        break;
    default:
        break;
    }
    if (record->document) app::SetCurrentDocument(document);
    return answer;
}

// Finds the record of a panel that is already open. Sheets are searched first and answer with the
// page at the given index, then the modeless dialogs; null means neither search gave one.
PanelRecord* OpenPanelRecord(SpecEntry* spec, uint8_t* data, int page_index) {
    const PanelKey key{spec, data};
    auto accepts = [key](void* d) { return same_panel(d, key); };
    if (gui::HWND w = PropertySheet::Find(accepts))
        if (PropertySheet* sheet = PropertySheet::FromWindow(w))
            if (BuiltDialog* page = sheet->Page(page_index))
                return static_cast<PanelRecord*>(page->CallbackData());
    if (gui::HWND w = BuiltDialog::FindModelessDialog(accepts)) {
        (void)w;
        PanelRecord* found = nullptr;
        // The first search yields only the window, so a second one runs to pick the record out of
        // the callback data.
        BuiltDialog::FindModelessDialog([&](void* d) {
            if (same_panel(d, key)) found = static_cast<PanelRecord*>(d);
            return found != nullptr;
        });
        return found;
    }
    return nullptr;
}

// Opens the panel as a modeless property sheet with one page for each value of its selector.
// Returns 1 when the request was met and 0 when no sheet could be made or shown. A request to
// close answers 1 even if nothing was open.
int32_t OpenPanelWindow(const std::string& title, SpecEntry* spec, uint8_t* data, int32_t x, int32_t y,
                        int32_t width, int32_t height, uint32_t flags) {
    const PanelKey key{spec, data};
    auto accepts = [key](void* d) { return same_panel(d, key); };
    if (flags & kPanelCloseOpen) {
        if (gui::HWND w = PropertySheet::Find(accepts)) gui::PostMessage(w, gui::WM_CLOSE, 0, 0);
        return 1;
    }
    // A temporary record is enough to look for the selector, whose range must be known before any
    // page can be made. It owns the wrap entry that the root may point to, so it has to live
    // through the search.
    auto root_probe = std::make_unique<PanelRecord>();
    build_root(root_probe.get(), spec, data, width, height, flags);
    uint8_t* selector_data = nullptr;
    SpecEntry* selector = PanelFindPageSelector(&root_probe->root, data, &selector_data);
    const int32_t current = selector ? SpecGetValue(selector, selector_data) : -1;
    // Without a selector both ends are -1, so the loop below runs exactly once. That page gets
    // number -1, and activation then writes no page value.
    const int32_t first = selector ? selector->minimum : -1, last = selector ? selector->maximum : -1;
    if (flags & kPanelActivate) {
        // A sheet already open for this panel is brought to the current page and nothing new is
        // made; failing that, all open sheets are closed first.
        if (ActivatePropertySheetAtPage(accepts, selector ? current - first : 0)) return 1;
        CloseAllPropertySheets();
    }
    place(title, x, y, width, height, flags);
    PropertySheet* sheet = PropertySheetNew(title.substr(0, kMaxSheetCaption));
    if (!sheet) return 0;
    for (int32_t page = first; page <= last && page - first < kMaxSheetPages; ++page) {
        std::string caption = title;
        if (selector) {
            int32_t w = selector->name_width ? selector->name_width : 99;
            const char* list = selector->names.text();
            const char* cell = list ? NameListCell(page - first, w, list) : nullptr;
            // A page without a name in the list is captioned with its number.
            caption = cell ? std::string(cell, strnlen(cell, size_t(std::max(w, 0)))) : std::to_string(page);
            while (!caption.empty() && caption.back() == ' ')
                caption.pop_back();
        }
        auto* record = new PanelRecord;
        build_root(record, spec, data, width, height, flags);
        record->page = int16_t(page);
        record->document = app::CurrentDocument();
        // The data has to hold this page's number while its controls are built, since choice
        // groups read it to decide which list shows.
        if (selector) SpecSetValue(selector, selector_data, page);
        BuiltDialog* dialog =
            make_page(record, caption.substr(0, kMaxSheetCaption), x, y, width, height, selector != nullptr);
        if (!sheet->AddPage(dialog)) {
            delete dialog;
            break;
        }
    }
    // The loop left the last page's number in the data, so the value from before is restored; the
    // sheet then opens on that page.
    if (selector) SpecSetValue(selector, selector_data, current);
    if (!sheet->ShowModeless(selector ? current - first : 0)) return 0;
    move_to(sheet->Window(), x, y);
    return 1;
}

// The single-dialog form of a panel: a page selector, if there is one, stays an ordinary control.
// Without kPanelActivate, a panel that is already open gets a second dialog.
int32_t OpenPanelDialog(const std::string& title, SpecEntry* spec, uint8_t* data, int32_t x, int32_t y,
                        int32_t width, int32_t height, uint32_t flags) {
    const PanelKey key{spec, data};
    auto accepts = [key](void* d) { return same_panel(d, key); };
    gui::HWND open = BuiltDialog::FindModelessDialog(accepts);
    if (flags & kPanelCloseOpen) {
        if (open) gui::PostMessage(open, gui::WM_CLOSE, 0, 0);
        return 1;
    }
    if (open && (flags & kPanelActivate)) {
        gui::ShowWindow(open, gui::SW_SHOW);
        gui::SetFocus(open);
        return 1;
    }
    place(title, x, y, width, height, flags);
    auto* record = new PanelRecord;
    build_root(record, spec, data, width, height, flags);
    record->document = app::CurrentDocument();
    BuiltDialog* dialog = make_page(record, title, x, y, width, height, false);
    // A dialog that cannot be shown is deleted here and the call answers 0.
    if (!dialog->Show()) {
        delete dialog;
        return 0;
    }
    move_to(dialog->Window(), x, y);
    return 1;
}

} // namespace mizar::view
