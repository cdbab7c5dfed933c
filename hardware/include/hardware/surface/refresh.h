#pragma once
// The refresh queue of the surface windows: writers queue the bytes they changed, touching ranges
// merge, and the due ranges are redrawn in every surface window when the program has time, giving
// way to surface input that waits. Also the layer's small utility services (integer sine, compact
// texts, rectangles, the packed date) and the element names and labels. GUI thread only.
#include <cstdint>
#include <ctime>
#include <string>

#include "hardware/surface/surface.h"

namespace mizar::hardware::surface {

// ---- Refresh queue.
constexpr int kRefreshRanges = 256;
struct RefreshRange {
    RefreshRange* next = nullptr;
    const void* base = nullptr; // 0 or 1: absolute addresses; otherwise the Handle the range is in
    uint32_t due = 0;           // tick count from which it may be drawn
    intptr_t start = 0, end = 0;
};
// count > 0: count bytes at start of the handle's data; count < 0: -count bytes at the absolute
// address start (address 0: everything the windows show); 0: the one view object at start.
void QueueSurfaceRefresh(Handle base, intptr_t start, int32_t count);
int32_t& SurfaceRefreshDelay(); // ms added to the next new range's due time (host data slot 269)
void TrySurfaceRefresh();
void HoldSurfaceRefresh();
void RunSurfaceRefresh();
void InitSurfaceRefreshQueue();
// A handle being freed takes its pending ranges with it.
void DropSurfaceRefreshFor(const void* base);
int32_t PendingSurfaceRefreshCount();
const RefreshRange* PendingSurfaceRefreshes(); // newest first

// A window that shows surface data, in front-to-back order of registration.
struct SurfaceRefreshTarget {
    void* window = nullptr;
    Handle data = nullptr;      // the handle the window shows, or null
    bool own_data_only = false; // ranges of other handles are not its business
    bool no_background = false; // never refreshed from the queue
    // Redraws the value objects that show bytes [from, to) / the one view object.
    void (*redraw_bytes)(void* window, const uint8_t* from, const uint8_t* to) = nullptr;
    void (*redraw_object)(void* window, intptr_t object) = nullptr;
    void (*redraw_all)(void* window) = nullptr; // a range at absolute address 0
};
void RegisterSurfaceRefreshTarget(const SurfaceRefreshTarget& target);
void UnregisterSurfaceRefreshTarget(void* window);
// What the queue asks of its neighbours; tests replace them (null: never suspended).
void SetSurfaceRefreshSuspendTest(bool (*suspended)());
bool SurfaceRefreshSuspended();

// ---- Utilities.
int32_t SinDegrees(int32_t angle); // 100 x sine, rounded
int32_t CosDegrees(int32_t angle);
// Expands compact text number `index` of `texts` (zero-terminated one after the other) into at
// most `capacity` bytes at `destination`, terminator included. `words` is the caller's word list:
// zero-terminated words ended by an empty one. Answers the end of the text.
char* ExpandCompactText(char* destination, const uint8_t* texts, const uint8_t* words, int32_t capacity,
                        int32_t index);
const uint8_t* SurfaceBuiltInWords();
struct SurfaceRect {
    int16_t left, top, width, height;
};
bool IntersectSurfaceRects(const SurfaceRect* a, SurfaceRect* b);
bool UniteSurfaceRects(const SurfaceRect* a, SurfaceRect* b);
uint32_t PackSurfaceDateTime(const std::tm& local);
uint32_t SurfaceDateTime();
int32_t SurfaceUserAbort();
void SetSurfaceAppActiveTest(bool (*active)());
// Field copies.
char* FillSurfaceField(char* destination, const char* text, int32_t n, int32_t fill);
char* BlankSurfaceField(char* destination, const char* text, int32_t n, int32_t length);
char* CopySurfaceText(char* destination, const char* text);
void StripTrailingByte(char* text, int32_t byte);
// The clipboard slots: data travels under a four-character type (as the MIME type
// "application/x-mizar-surface-TYPE"). Put answers 0 when stored; get answers the byte count
// placed in `into` (resized), or a negative number when nothing of that type is there.
// Clear also counts the program's own clipboard changes (ClipboardChangeCount of the toolkit layer).
int32_t ClipboardClear();
int32_t ClipboardPutData(int32_t n, uint32_t type, const void* bytes);
int32_t ClipboardGetData(Handle into, uint32_t type);
std::string SurfaceClipboardMime(uint32_t type);

// ---- Element names and labels (buffers of at least `capacity` bytes; 81 unless given).
constexpr int32_t kSurfaceLabelChars = 80;
char* SurfaceElementDisplayName(char* buffer, int32_t k, int32_t capacity = kSurfaceLabelChars + 1);
char* FormatSurfaceElementNumber(const SurfaceElementRun* run, char* buffer, const char* pattern, int32_t n,
                                 int32_t capacity = kSurfaceLabelChars + 1);
char* SurfaceElementNumberLabel(char* buffer, int32_t k, int32_t capacity = kSurfaceLabelChars + 1);
char* SurfaceElementLabel(char* buffer, int32_t k);
std::string SurfaceElementLabelText(int32_t k);
int32_t CanRenameSurfaceElement(int32_t k);
// The device window's Rename command: bit 0x100 asks whether it is enabled (one selected element
// that may be renamed).
int32_t RenameSurfaceElementCommand(int32_t command);
// Element k's value as a message (a private copy, the name behind the message): 1, or 0 without
// data, module, the module's consent or memory. Release frees the copy.
int32_t PrepareSurfaceMessage(SurfaceMessageDescriptor* d, int32_t k);
void ReleaseSurfaceMessage(SurfaceMessageDescriptor* d);
// Slot 278: stores a message and its name into element k's data; 0, or -1 without room.
int32_t SetSurfaceElementText(SurfaceMessageDescriptor* d, int32_t k);
// Opens the in-place entry on element k's name; non-zero when it opened. The entry's end stores
// the new name (characters above 127 as blanks) through the module.
int32_t RenameSurfaceElement(int32_t k);
void FinishSurfaceElementRename();
char* SurfaceRenameBuffer(); // 256 bytes
// Hands a prepared message of element k to the module's store entry; k, or -1 when there is no
// module or it rejected the message.
int32_t StoreSurfaceElementMessage(int32_t k, SurfaceMessageDescriptor* d, int32_t source);
// 1 when element k's value object is in the front device window's panel (it is then current).
int32_t SurfaceElementValueObject(int32_t k);
void SetSurfaceValueObjectFinder(int32_t (*find)(int32_t k));

} // namespace mizar::hardware::surface
