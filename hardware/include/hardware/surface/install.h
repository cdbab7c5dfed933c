#pragma once
// The models the installed modules offer and the sorted model list of the Install window, adding
// the selected models as devices, and the text services modules and windows share: MIDI
// manufacturer names and hex-keyed list texts.
#include <cstdint>
#include <string>

#include "app/platform/texts.h"
#include "hardware/surface/surface.h"

namespace mizar::hardware::surface {

// An offered-model entry: flags (0x80 selected, 0x08 hidden, the rest the model's flags), model
// index high byte, u16 manufacturer word, model index low byte, module type, zero-terminated name.
namespace offered {
constexpr int kFlags = 0, kModelHigh = 1, kManufacturer = 2, kModelLow = 4, kType = 5, kName = 6;
constexpr uint8_t kSelected = 0x80, kHidden = 0x08, kGrey = 0x40, kItalic = 0x20;
} // namespace offered
int OfferedModelIndex(Handle entry);
int OfferedModelType(Handle entry);
uint16_t OfferedManufacturer(Handle entry);
std::string OfferedModelName(Handle entry);

// 1 when the module's entries changed (a new or renamed model, or out of memory), else 0.
int BuildOfferedModels(SurfaceModule* module);
// The same for a type's module; a change rebuilds the model list.
int BuildOfferedModelsForType(int type);

// The model list: every visible entry of every module, sorted by the current mode.
// 0 manufacturer/model/module, 1 model/manufacturer/module, 2 module/manufacturer/model,
// 3 module type and model index.
int32_t BuildModelList(bool force);
void SortModelList();
int ModelListSortMode();
void SetModelListSortMode(int mode); // sorts again
int32_t ModelListCount();
Handle ModelListEntry(int32_t row);
bool ModelListExists();
void FreeModelList();
int32_t& ModelListAnchor();
// The row of a module's entry (model -1: any), only a selected one when asked; -1 when none.
int32_t FindModelEntry(SurfaceModule* module, int model, bool selected_only);
// Select (1), deselect (0) or invert (-1) every row; answers whether any row is selected after.
bool SelectAllModels(int mode);
bool AnyModelSelected();
// A click or key on row `row` with the program's modifier word (0x01/0x02 range from the anchor,
// 0x04 toggle, else the row alone unless already selected).
void ClickModelRow(int32_t row, int16_t modifiers);
// The selected rows as text lines ending in CR LF (mode 3: a line per module, then its models).
std::string ModelListText();
// Puts ModelListText on the program's clipboard as text.
void CopyModelListText();

// Adds a device for every selected entry, in list order; a failure stops. Answers the count added.
int32_t AddSelectedModels();
// The deferred-call form the "Add" button queues.
void AddSelectedModelsLater();
// Brings up the Setup window and then the Install window.
void ShowInstallWindow();
// A device's model index; for type 255 the index of the model of that name (0xFFFF when none).
int ModelOfDevice(Handle device);

// MIDI manufacturer name of a manufacturer word: one-byte ids below 128, three-byte ids as
// (second + 1) * 128 + third.
std::string SurfaceManufacturerName(uint16_t word);
// In a keyed list (zero-terminated entries "HH text", an entry "HH:" starting the next group),
// the entry with the key, or null. `end` bounds the list.
const char* FindHexKeyedEntry(const char* list, const char* end, int key);

// Module texts by key: of the module whose device window is in front, else of the current
// device's module; "Text not found (no Module)" without one. For a type (slot 107).
const char* SurfaceModuleText(app::TextId id);
const char* SurfaceModuleTextForType(int type, app::TextId id);
// The named lists under a module's key "zz" (of the module whose init runs, else the current
// device's): a name, its lines, an empty line. Slots 293 to 297.
const char* FirstSurfaceTextList();
const char* NextSurfaceTextList(const char* list);
const char* FindSurfaceTextList(const char* name);
int32_t SurfaceTextListLineCount(const char* name); // -1 without such a list
const char* SurfaceTextListLine(const char* name, int32_t line);

} // namespace mizar::hardware::surface
