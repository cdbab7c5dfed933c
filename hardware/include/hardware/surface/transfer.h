#pragma once
// Element values in transit: serialized element records (one self-contained block per element:
// identity, name, comment, data with checksum, label), the surface clipboard that keeps them for
// Cut, Copy and the file export, the transfer filter the edit commands walk the elements with,
// initial value data from a module's data template, and the device window's edit commands.
// Everything acts on the current device. GUI thread only.
#include <cstdint>
#include <string>

#include "hardware/surface/surface.h"

namespace mizar::hardware::surface {

// ---- Serialized element records (little-endian; lengths as MIDI variable-length numbers).
namespace srec {
constexpr int kFlags = 0, kModuleType = 1, kModel = 2, kType = 3, kTime = 4, kChecksum = 8, kDeviceId = 10,
              kZero = 11, kVersion = 12, kName = 13;
constexpr uint8_t kTagComment = 2, kTagData = 3, kTagLabel = 6;
constexpr uint8_t kCopied = 0x80; // flags: copied by the device window's Copy
} // namespace srec

Handle BuildSurfaceRecord(const SurfaceMessageDescriptor* d);
Handle SerializeSurfaceElement(int32_t k);

// A record read back: every length lies inside the block and the checksum matches its data.
struct SurfaceRecordView {
    uint8_t flags = 0, module_type = 0, model = 0, type = 0, device_id = 0, version = 0;
    uint32_t time = 0;
    uint16_t checksum = 0;
    const uint8_t* name = nullptr;
    uint32_t name_length = 0;
    const uint8_t* comment = nullptr;
    uint32_t comment_length = 0;
    const uint8_t* data = nullptr;
    uint32_t data_length = 0;
    const uint8_t* label = nullptr;
    uint32_t label_length = 0;
};
enum : int32_t {
    kRecordOk = 0,
    kRecordTooShort = -1,   // shorter than its header, or a field runs past the block
    kRecordBadVersion = -2, // not a version-1 record
    kRecordBadLength = -3,  // a length that is not a variable-length number of at most 4 groups
    kRecordBadChecksum = -4,
    kRecordBadTag = -5, // a field of another tag, a tag twice, or fields out of order
};
int32_t ReadSurfaceRecord(const uint8_t* bytes, uint32_t size, SurfaceRecordView* out);

// ---- Data templates of a module's initial element values.
// The module's initial-data entry answers 0 (nothing), 1 (it made the data), -1 .. -16,777,215
// (that many zero bytes) or the address of a template item.
constexpr intptr_t kSurfaceZeroDataLimit = 16777215;
// Sizes of templates that nest deeper than this, or overflow, are refused.
constexpr int kSurfaceTemplateDepth = 16;
// -1 when the template cannot be produced (too deep, a bad numbered block, too large).
int64_t SurfaceTemplateSize(const SurfaceTemplateItem* item);
// Fills at dest (at most `room` bytes); answers the position behind the bytes made, or null when
// the template does not fit or cannot be produced (slot 23).
uint8_t* FillSurfaceTemplate(const SurfaceTemplateItem* item, uint8_t* dest, int64_t room);
int32_t InitSurfaceElementData(int32_t k);

// ---- The surface clipboard (slots 298 to 305).
enum : int32_t { kClipKindNone = -1, kClipKindElements = 0, kClipKindAssignments = 10 };
struct SurfaceClipboardRecord {
    int32_t kind = kClipKindNone; // first: modules read it through data slot 298
    intptr_t source = 0;          // the device for element records
    Handle slots = nullptr;       // an array of record handles (side-table ids)
    uint32_t last_put = 0;        // tick count of the last put
    int32_t stash_kind = kClipKindNone;
    intptr_t stash_source = 0;
    Handle stash_slots = nullptr;
    uint32_t seen_sequence = 0; // the system clipboard's change count seen last
    uint32_t changed_at = 0;    // and when it was seen to change
};
SurfaceClipboardRecord& SurfaceClipboard();
int32_t ResetSurfaceClipboard(int32_t kind, intptr_t source, int32_t count);
void ClearSurfaceClipboard();
Handle PutSurfaceClipboard(int32_t slot, Handle handle, int32_t offset, int32_t length);
// The handle in a slot (null beyond the slots), or the slot count for a negative slot.
intptr_t GetSurfaceClipboard(int32_t slot);
int32_t IsSurfaceClipboardStale();
void StashSurfaceClipboard();
void RestoreSurfaceClipboard();

// ---- Walks and commands.
enum : int32_t {
    kFilterPending = -7,
    kFilterWithData = -6,
    kFilterEditBuffers = -4,
    kFilterFlag80 = -3,
    kFilterAll = -2,
    kFilterSelected = -1,
};
uint8_t* SurfaceTransferFilter(int32_t k, int32_t filter);
// The copy walk: the count of records put into the clipboard, or -1 (the clipboard is then empty).
int32_t CopySurfaceElementsToClipboard(int32_t filter);
// The display names of the selected elements as text on the system clipboard; 0, or -1.
int32_t CopySurfaceElementNames();
void ClearSurfaceElements(int32_t filter);
// Undo of a detached element's data (the undo records' hook; without it the data is freed).
void RemoveSurfaceElementData(int32_t k);
// Command word: bit 0x100 asks only whether the command is enabled.
int32_t CutSurfaceElements(int32_t command);
int32_t CopySurfaceElements(int32_t command);
int32_t ClearSurfaceElementsCommand(int32_t command);
int32_t InitializeSurfaceElements(int32_t command);
// Asks for a ".MID" or ".SYX" file and plays it into the devices (option 1: SysEx the current
// device does not take is not offered to the others). Answers the import's result, 0 when nothing
// was chosen, or -1 for another type of file.
int32_t LoadAndTransmitFile(int32_t option);
// Where the file comes from (tests answer the question): a path, or empty for a cancel.
void SetSurfaceFileAsker(std::string (*ask)());

// The hooks of the device editor's undo records (filled where the undo records are built).
struct SurfaceUndoHooks {
    void (*begin)(const char* name) = nullptr;
    void (*record_element)(int32_t k) = nullptr;
    // Takes over the detached data of element k as an undo action; false: the caller frees it.
    bool (*keep_removed)(int32_t k, Handle data) = nullptr;
};
SurfaceUndoHooks& SurfaceUndoHookSet();

} // namespace mizar::hardware::surface
