#pragma once
// Settings panels shown as ordinary dialogs: a panel's object specification becomes a built dialog
// (one per page of its page selector, as a tabbed sheet, or one modeless dialog), each text a
// static text and each value object a control bound to the panel's data. Owner-drawn items are
// drawn and clicked through the ordinary value code; after every change all controls of the page
// are brought in step with their objects. GUI thread only.
#include <array>
#include <cstdint>
#include <string>

#include "viewengine/built_dialog.h"
#include "viewengine/spec.h"

namespace mizar::app {
struct DocumentRecord;
}

namespace mizar::view {

constexpr uint32_t kPanelWrapInProcedure = 0x1, kPanelAtMouse = 0x4, kPanelCentred = 0x8,
                   kPanelActivate = 0x400, kPanelCloseOpen = 0x800;
constexpr size_t kPanelControlSlots = 256; // item ids 100 to 355

// Visible and disabled bits of the style word the adders get.
constexpr uint32_t kPanelVisible = 0x10000000, kPanelDisabled = 0x08000000;

struct PanelSlot {
    SpecEntry* entry = nullptr;
    uint8_t* data = nullptr;
    const char* text = nullptr; // labels and data texts
    int16_t x = 0, y = 0;
    bool hidden = false;   // inside a hidden part when built
    bool disabled = false; // inside a dimmed group when built
    int16_t row = -1;      // a radio button's row of its row table
};

// One page: what each item stands for, the page's root entry and its dialog.
struct PanelRecord {
    std::array<PanelSlot, kPanelControlSlots> slots{};
    SpecEntry root;
    SpecEntry wrap; // the fixed procedure entry of open flag 1
    SpecEntry* spec = nullptr;
    uint8_t* data = nullptr;
    int16_t page = -1; // -1: the panel has no page selector
    gui::HWND window = nullptr;
    BuiltDialog* dialog = nullptr;
    app::DocumentRecord* document = nullptr;
    bool syncing = false;
    int refused = 0; // controls beyond the 256 slots

    PanelSlot* Slot(uint16_t id);
};

// Opens the panel as a tabbed sheet (one page per page-selector value) or, with OpenPanelDialog,
// as one modeless dialog. 1 when shown (or, with flag 0x800, whether or not one was open).
int32_t OpenPanelWindow(const std::string& title, SpecEntry* spec, uint8_t* data, int32_t x, int32_t y,
                        int32_t width, int32_t height, uint32_t flags);
int32_t OpenPanelDialog(const std::string& title, SpecEntry* spec, uint8_t* data, int32_t x, int32_t y,
                        int32_t width, int32_t height, uint32_t flags);
// The value callback of every page (codes as ValueOp).
intptr_t PanelItemHandler(int code, PanelRecord* record, uint16_t id, intptr_t value, std::string* text);

// Emits the controls of the panel into `dialog` / `record`; the page variant makes no control
// for the page selector and starts the page's controls at the top.
void PanelBuildControls(BuiltDialog* dialog, PanelRecord* record);
void PanelBuildPageControls(BuiltDialog* dialog, PanelRecord* record);
// The leaf and group callbacks of the emission walk (a reset is a call with no entry and data).
void PanelEmitControl(SpecEntry* entry, int32_t x, int32_t y, uint8_t* data);
void PanelGroupCallback(SpecEntry* entry, int32_t x, int32_t y, uint8_t* data);

// The page selector: the first popup value object of the panel; null when there is none.
SpecEntry* PanelFindPageSelector(SpecEntry* root, uint8_t* data, uint8_t** data_out = nullptr);
int32_t PanelPageValue(SpecEntry* root, uint8_t* data);
void PanelSetPageValue(SpecEntry* root, uint8_t* data, int32_t page);

// The paint routines of other subsystems that become native controls: text entry fields become
// edit fields, radio rows (row texts in `names` as a name list of `name_width` cells, `count`
// rows, the row number in the data byte) one radio button per row.
void SetPanelPaintRoutines(SpecRoutine text_entry_paint, SpecRoutine radio_rows_paint);

bool IsListFieldEntry(const SpecEntry* entry);
bool IsValueOrTextEntry(const SpecEntry* entry);
// Shows, enables and sets every control of the page from its object.
void SyncPanelControls(PanelRecord* record);
void SyncPanelControl(PanelRecord* record, uint16_t id);

// The page records of the open window of a panel (null when none is open).
PanelRecord* OpenPanelRecord(SpecEntry* spec, uint8_t* data, int page_index = 0);

} // namespace mizar::view
