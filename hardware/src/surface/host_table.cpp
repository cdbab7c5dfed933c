// SurfaceHostTable: the one table through which a module reaches the host. Positions are an
// interface between separately built files: a slot keeps its place, and a slot whose service is
// not here yet holds a routine that answers failure, so a module never calls through null.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "app/platform/alert.h"
#include "app/platform/main_loop_state.h"
#include "hardware/surface/device_undo.h"
#include "hardware/surface/files.h"
#include "hardware/surface/install.h"
#include "hardware/surface/module_progress.h"
#include "hardware/surface/panel_services.h"
#include "hardware/surface/refresh.h"
#include "hardware/surface/scan.h"
#include "hardware/surface/setup.h"
#include "hardware/surface/surface_windows.h"
#include "hardware/surface/transfer.h"
#include "platform/core/clock.h"
#include "state.h"

namespace mizar::hardware::surface {
using namespace detail;

// Gathers the host's routines and the addresses of shared variables into one array of untyped
// words. The Filler constructor at the end writes it once during static initialization: a default
// for each numbered slot first, then the slots that differ. Numbered slots go through HostSlot,
// while a few entries use fixed word positions. Most small functions before it adapt a service to
// what a module can call, by turning pointers into intptr_t, returning 0 where the service returns
// nothing, or checking arguments first.
void* SurfaceHostTable[kHostTableWords];

namespace {
// The default for each numbered slot. It takes no arguments and answers 0, which also reads as a
// null pointer where a module expects one.
intptr_t fails() {
    return 0;
}
// Gives the same 0 as fails, so a module cannot tell the two apart by the result.
intptr_t no_operation() {
    return 0;
}
intptr_t answers_one() {
    return 1;
}
uint32_t tick_count() {
    return SurfaceTicks(); // the layer's clock, which tests may move
}
// All data slots without a variable of their own point at the first element, so a value written
// through one of them would show up in the others too.
intptr_t g_unbuilt_data[16] = {}; // the variables of services not built yet read as zero
uint8_t g_drawing_port[64] = {};

// Looks up the current device at each call. Slot 196 offers the variable's address instead, for
// modules that read it directly.
Handle current_device_handle() {
    return L().current;
}
// The module must provide room for both texts and the terminator, as strcat checks nothing.
intptr_t str_append(char* a, const char* b) {
    return reinterpret_cast<intptr_t>(std::strcat(a, b));
}
intptr_t str_compare(const char* a, const char* b) {
    return std::strcmp(a, b);
}
intptr_t str_copy(char* a, const char* b) {
    return reinterpret_cast<intptr_t>(std::strcpy(a, b));
}
intptr_t str_length(const char* a) {
    return intptr_t(std::strlen(a));
}
// Follows strncpy: a shorter text is padded with zeros up to n, and a text of n or more characters
// is left without a terminator. The module must pass n as zero or more, because it is converted to
// an unsigned size.
intptr_t str_copy_n(char* a, const char* b, int32_t n) {
    return reinterpret_cast<intptr_t>(std::strncpy(a, b, size_t(n)));
}
intptr_t str_lower(char* a) {
    // Changes the text in place. The cast to uint8_t matters for characters above 127, since
    // tolower is undefined for the negative values a signed char would give.
    for (char* p = a; *p; ++p)
        *p = char(std::tolower(uint8_t(*p)));
    return reinterpret_cast<intptr_t>(a);
}
intptr_t mem_move(void* to, const void* from, int32_t n) {
    // The test comes before the cast because a negative count would become a huge size_t. Source
    // and target may overlap.
    if (n > 0) std::memmove(to, from, size_t(n));
    return 0;
}
// The count comes before the value here, the reverse of memset, so the two must not be swapped
// when this is edited.
intptr_t mem_fill(void* to, int32_t n, int32_t value) {
    if (n > 0) std::memset(to, value, size_t(n));
    return 0;
}
intptr_t mem_compare(const void* a, const void* b, int32_t n) {
    // A count of zero or less compares as equal.
    return n > 0 ? std::memcmp(a, b, size_t(n)) : 0;
}
intptr_t str_compare_n(const char* a, const char* b, int32_t n) {
    return n > 0 ? std::strncmp(a, b, size_t(n)) : 0;
}
// Gives the address of the first match, or 0 if there is none. Searching for 0 finds the
// terminator, as strchr does.
intptr_t str_find_byte(const char* a, int32_t c) {
    return reinterpret_cast<intptr_t>(std::strchr(a, c));
}
intptr_t alert(int32_t default_button, const char* text) {
    return app::ShowAlert(default_button, text);
}
intptr_t set_alert_params(const char* a, const char* b, const char* c, const char* d) {
    app::SetAlertParams(a, b, c, d);
    return 0;
}
intptr_t handle_lock(Handle h) {
    return reinterpret_cast<intptr_t>(app::HandleLock(h));
}
intptr_t handle_unlock(Handle h) {
    return reinterpret_cast<intptr_t>(app::HandleUnlock(h));
}
intptr_t handle_get_state(Handle h) {
    return app::HandleGetState(h);
}
intptr_t handle_set_state(Handle h, int32_t f) {
    app::HandleSetState(h, uint8_t(f));
    return 0;
}
intptr_t handle_free(Handle h) {
    // Must come before the free: it still needs the handle as the name of a live object, so that
    // the surface layer can let go of it.
    SurfaceForgetObject(h);
    app::HandleFree(h);
    return 0;
}
intptr_t handle_size(Handle h) {
    return h ? intptr_t(app::HandleGetSize(h)) : 0;
}
intptr_t handle_set_size(Handle h, uint32_t n) {
    app::HandleSetSize(h, n);
    // The result is the memory error, read directly after the resize so that it belongs to that
    // call.
    return app::MemGetError();
}
// The third argument is unused but stays in the signature modules call. The result is the length
// without the terminator, and the longest value, -2147483648, needs 12 bytes in the buffer.
intptr_t num_to_text(char* buffer, int32_t value, int32_t) {
    return std::sprintf(buffer, "%d", value);
}
intptr_t ptr_free(void* p) {
    app::MemBlockFree(p);
    return 0;
}
intptr_t ptr_size(void* p) {
    return p ? intptr_t(app::MemBlockSize(p)) : 0;
}
intptr_t handle_duplicate(Handle* h) {
    return app::HandleDuplicate(h);
}
intptr_t element_source(int32_t k, int32_t v) {
    return SurfaceElementSource(k, v);
}
intptr_t range_marked(int32_t first, int32_t last) {
    return MarkSurfaceElementsDirty(first, last);
}

// A module names its files by a plain name inside the surface folders; anything that could
// reach elsewhere is refused before a path is built.
bool place_module_file(SurfaceFile* f) {
    if (!f) return false;
    const std::string& n = f->spec.name;
    // The test for two dots works on the whole name, so a name such as a..b is refused as well.
    // The error is left in the file record, where the callers below pick it up.
    if (n.empty() || n.find('/') != std::string::npos || n.find("..") != std::string::npos) {
        f->error = kSurfaceFileReported;
        return false;
    }
    // Volume and folder are overwritten on every call, so whatever the module put there has no
    // effect and only its plain name counts.
    f->spec.volume = 0;
    f->spec.folder = SurfaceLanguageFolder();
    return true;
}
// A refused name returns the error that place_module_file has just set; a null record has no place
// for one and gets kSurfaceFileNotOpen.
intptr_t module_open_read(SurfaceFile* f) {
    return place_module_file(f) ? OpenSurfaceFileRead(f) : (f ? f->error : kSurfaceFileNotOpen);
}
intptr_t module_open_write(SurfaceFile* f) {
    return place_module_file(f) ? OpenSurfaceFileWrite(f) : (f ? f->error : kSurfaceFileNotOpen);
}
// Unlike the open routines, a refusal here gives 0 and the reason is found only in the file
// record's error.
intptr_t module_write_chunk_file(SurfaceFile* f, uint32_t type, SurfaceChunkWriter w, const char* text,
                                 intptr_t a) {
    return place_module_file(f) ? WriteSurfaceChunkFile(f, type, w, text, a) : 0;
}
intptr_t module_read_chunk_file(SurfaceFile* f, uint32_t type, SurfaceChunkHandler h, const char* text,
                                intptr_t a) {
    return place_module_file(f) ? ReadSurfaceChunkFile(f, type, h, text, a) : 0;
}
intptr_t module_swap_record(void* record, const int16_t* list) {
    SwapSurfaceRecord(record, list);
    return 0;
}

intptr_t queue_refresh(Handle base, intptr_t start, int32_t count) {
    QueueSurfaceRefresh(base, start, count);
    return 0;
}
intptr_t run_refresh() {
    RunSurfaceRefresh();
    return 0;
}
intptr_t rects_intersect(const SurfaceRect* a, SurfaceRect* b) {
    return IntersectSurfaceRects(a, b);
}
intptr_t rects_unite(const SurfaceRect* a, SurfaceRect* b) {
    return UniteSurfaceRects(a, b);
}
intptr_t element_label(char* buffer, int32_t k) {
    return reinterpret_cast<intptr_t>(SurfaceElementLabel(buffer, k));
}
intptr_t element_display_name(char* buffer, int32_t k) {
    return reinterpret_cast<intptr_t>(SurfaceElementDisplayName(buffer, k));
}
intptr_t element_number(const SurfaceElementRun* run, char* buffer, const char* pattern, int32_t n) {
    return reinterpret_cast<intptr_t>(FormatSurfaceElementNumber(run, buffer, pattern, n));
}

intptr_t open_window(uint32_t selector, Handle data, Handle device) {
    return reinterpret_cast<intptr_t>(OpenSurfaceWindow(selector, data, device));
}
intptr_t find_window(SurfaceWindow* after, uint32_t selector, Handle data, Handle device) {
    return reinterpret_cast<intptr_t>(FindSurfaceWindow(after, selector, data, device));
}
intptr_t redraw_window(SurfaceWindow* w) {
    RedrawSurfaceWindow(w);
    return 0;
}
intptr_t update_title(SurfaceWindow* w) {
    UpdateSurfaceWindowTitle(w);
    return 0;
}
intptr_t post_window_close() {
    PostSurfaceWindowClose();
    return 0;
}
intptr_t run_when_idle(void (*routine)()) {
    RunWhenIdle(routine);
    return 0;
}
intptr_t for_each_window(int32_t (*routine)(SurfaceWindow*), int32_t (*accepts)(SurfaceWindow*)) {
    // The routine is required, so without one no window is visited and the answer is 0.
    if (!routine) return 0;
    return ForEachSurfaceWindow(
        [&](SurfaceWindow& w) { return routine(&w); },
        [&](const SurfaceWindow& w) { return !accepts || accepts(const_cast<SurfaceWindow*>(&w)); });
}

intptr_t apply_template(SurfaceWindow* w, const SurfaceWindowTemplate* t) {
    // The service takes a reference, so a null window has to be stopped here.
    if (w) ApplySurfaceWindowTemplate(*w, t);
    return 0;
}
intptr_t reset_panel() {
    ResetCurrentSurfacePanel();
    return 0;
}
intptr_t redraw_current() {
    RedrawCurrentSurfacePanel();
    return 0;
}
intptr_t clipboard_clear() {
    return ClipboardClear();
}
intptr_t clipboard_put(int32_t n, uint32_t type, const void* bytes) {
    return ClipboardPutData(n, type, bytes);
}
intptr_t clipboard_get(Handle into, uint32_t type) {
    return ClipboardGetData(into, type);
}
intptr_t status_for_value(const uint8_t* data) {
    StatusForCurrentValue(data);
    return 0;
}
intptr_t current_window() {
    return reinterpret_cast<intptr_t>(CurrentSurfaceWindow());
}
intptr_t current_window_tracked() {
    return reinterpret_cast<intptr_t>(CurrentSurfaceWindowTracked());
}
intptr_t track_panel(SurfaceWindow* w, const uint8_t* start, const uint8_t* end,
                     int32_t (*each)(const void*, int32_t, int32_t, const uint8_t*), int32_t flags) {
    TrackSurfacePanel(w, start, end, each, flags);
    return 0;
}

// A module's own template into its own buffer: the template's size is the room.
intptr_t fill_template(const SurfaceTemplateItem* item, uint8_t* dest) {
    // The size is worked out from the same template that is then filled in, so the module's buffer
    // must be at least SurfaceTemplateSize bytes long.
    return reinterpret_cast<intptr_t>(FillSurfaceTemplate(item, dest, SurfaceTemplateSize(item)));
}
intptr_t clip_reset(int32_t kind, intptr_t source, int32_t count) {
    return ResetSurfaceClipboard(kind, source, count);
}
intptr_t clip_clear() {
    ClearSurfaceClipboard();
    return 0;
}
intptr_t clip_put(int32_t slot, Handle h, int32_t offset, int32_t length) {
    return reinterpret_cast<intptr_t>(PutSurfaceClipboard(slot, h, offset, length));
}
intptr_t clip_stash() {
    StashSurfaceClipboard();
    return 0;
}
intptr_t clip_restore() {
    RestoreSurfaceClipboard();
    return 0;
}

intptr_t module_text_for_type(int32_t type, uint32_t id) {
    return reinterpret_cast<intptr_t>(SurfaceModuleTextForType(type, id));
}

// The name stays valid until the next call.
const char* manufacturer_name(int32_t word) {
    // Static so that the characters outlive the call; a local string would leave the module with a
    // dangling pointer. Only the low 16 bits of the word are used, so 0x12345 looks up 0x2345.
    static std::string name;
    name = SurfaceManufacturerName(uint16_t(word));
    return name.c_str();
}

// A module's keyed list ends with an empty entry; the search reads no further.
const char* find_hex_keyed(const char* list, int32_t key) {
    if (!list) return nullptr;
    // Steps over each text and its terminator until an empty one. For the entries "ab" and "c" it
    // moves from 0 to 3 to 5 and stops there, and FindHexKeyedEntry gets that position as the end
    // of the list.
    const char* end = list;
    while (*end)
        end += std::strlen(end) + 1;
    return FindHexKeyedEntry(list, end, key);
}

// Erases the routine's type. The module has to call the slot with the exact signature of the
// routine stored there, because the compiler can no longer compare the two.
template <typename F> void* fn(F f) {
    return reinterpret_cast<void*>(f);
}

struct Filler {
    Filler() {
        // Order matters in this constructor: later assignments replace earlier ones, so the
        // general default has to come first and the particular entries after it.
        void** t = SurfaceHostTable;
        for (int k = 0; k < kHostTableSlots; ++k)
            t[HostSlot(k)] = fn(&fails);
        static const int kNull[] = {25,  54,  56,  103, 104, 105, 133, 138, 139, 150, 151, 152,
                                    157, 162, 171, 172, 173, 174, 175, 176, 177, 178, 179, 180,
                                    182, 187, 188, 189, 190, 195, 207, 208, 215, 219, 233, 249,
                                    254, 275, 276, 277, 279, 280, 283, 288, 342};
        // These slots hold null instead of a routine, and no later line in the constructor assigns
        // them again. A module has to test such a slot before using it.
        for (int k : kNull)
            t[HostSlot(k)] = nullptr;
        // These report 0 without doing any work. None of them is assigned again further down.
        for (int k : {0, 13, 19, 117, 125, 161, 165, 167, 168, 169})
            t[HostSlot(k)] = fn(&no_operation);
        for (int k : {9, 310})
            t[HostSlot(k)] = fn(&answers_one);
        // Data slots of services built elsewhere or later point at a zero variable.
        for (int k : {59,  60,  136, 140, 141, 197, 198, 199, 200, 201, 202, 204,
                      216, 218, 221, 225, 252, 255, 259, 260, 261, 287, 314, 317})
            t[HostSlot(k)] = &g_unbuilt_data[0];
        // The accessor runs once, here, and the table keeps the address of its variable. A module
        // therefore sees later changes without a call, and the variable must stay at that address
        // for as long as modules run.
        t[HostSlot(206)] = &SurfaceImportFlag();
        t[HostSlot(269)] = &SurfaceRefreshDelay();
        t[HostSlot(226)] = &SurfaceStatusOutputWord();
        t[HostSlot(264)] = SurfaceWindowParameters();
        // Replaces the zero variable that the loop above put in slot 201, so this line must stay
        // after that loop.
        t[HostSlot(201)] = &app::MainLoop().modifierState;

        // This entry and the MIDI ones below index the table directly by fixed word, not through
        // HostSlot.
        t[kHostDrawingPort] = g_drawing_port;
        t[kHostMidiSend] = fn(&SurfaceMidiSend);
        t[kHostMidiReadByte] = fn(&SurfaceMidiReadByte);
        t[kHostMidiReadBytes] = fn(&SurfaceMidiReadBytes);
        t[kHostMidiUngetByte] = fn(&SurfaceMidiUngetByte);
        t[kHostMidiUngetBytes] = fn(&SurfaceMidiUngetBytes);
        t[kHostMidiResetInput] = fn(&SurfaceMidiResetInput);

        // Takes an untyped pointer, so routines are passed through fn while the address of a
        // variable goes in as it is, as for slots 196, 217 and 298.
        auto s = [&](int k, void* f) { t[HostSlot(k)] = f; };
        // Routines entered without an adapter, like this one, show modules their own signature.
        // Changing their parameters would change the interface of that slot without any compile
        // error here. The order among these calls is free, because no slot number occurs twice in
        // them.
        s(1, fn(&SetSurfaceElementDataSize));
        s(6, fn(&SurfaceModuleProgressUpdate));
        s(8, fn(&SurfaceModuleProgressEnd));
        s(158, fn(&SurfaceModuleProgressBegin));
        s(2, fn(&SetSurfaceElementRangeSize));
        s(3, fn(&DeleteSurfaceElementData));
        s(4, fn(&DeleteSurfaceElementDataRange));
        s(10, fn(&AreSurfaceElementsLocal));
        s(11, fn(&AreSurfaceElementsFlagged));
        s(12, fn(&MarkSurfaceElementRange));
        s(14, fn(&ClearSurfaceElementChange));
        s(15, fn(&MarkSurfaceElementDirty));
        s(16, fn(&SendSurfaceElementValue));
        s(18, fn(&ServiceSurfaceDevice));
        s(20, fn(&tick_count));
        s(21, fn(&SurfaceWaitMs));
        s(22, fn(&current_device_handle));
        s(23, fn(&fill_template));
        s(24, fn(&element_source));
        s(27, fn(&SurfaceMemoryFull));
        s(28, fn(&SurfaceNewHandleQuiet));
        s(29, fn(&SurfaceNewHandleClearQuiet));
        s(30, fn(&SurfaceNewHandle));
        s(31, fn(&SurfaceNewHandleClear));
        // The adapter is used so that the surface layer forgets the handle before it is freed;
        // ptr_free in slot 40 has no such step.
        s(32, fn(&handle_free));
        s(33, fn(&handle_set_size));
        s(34, fn(&SurfaceSetHandleSize));
        s(35, fn(&SurfaceInsertBytes));
        s(36, fn(&SurfaceNewPtrQuiet));
        s(37, fn(&SurfaceNewPtrClearQuiet));
        s(38, fn(&SurfaceNewPtr));
        s(39, fn(&SurfaceNewPtrClear));
        s(40, fn(&ptr_free));
        s(41, fn(&SurfaceResizePtr));
        s(45, fn(&handle_size));
        s(46, fn(&ptr_size));
        s(47, fn(&handle_duplicate));
        s(48, fn(&handle_lock));
        s(49, fn(&handle_unlock));
        s(55, fn(&QueueSurfaceDeferredCall));
        // Slots 62, 63, 74 and 76 take a file by name, so they go through place_module_file. The
        // read, write, seek and close slots work on a file record that one of the open slots has
        // prepared.
        s(62, fn(&module_open_read));
        s(63, fn(&module_open_write));
        s(64, fn(&ReadSurfaceFile));
        s(65, fn(&WriteSurfaceFile));
        s(66, fn(&SeekSurfaceFile));
        s(67, fn(&SurfaceFileSize));
        s(68, fn(&CloseSurfaceFile));
        s(69, fn(&SurfaceFileError));
        s(73, fn(&WriteSurfaceChunk));
        s(74, fn(&module_write_chunk_file));
        s(75, fn(&ReadSurfaceChunkBody));
        s(76, fn(&module_read_chunk_file));
        s(77, fn(&str_append));
        s(78, fn(&str_compare));
        s(79, fn(&str_copy));
        s(80, fn(&str_length));
        s(81, fn(&str_copy_n));
        s(82, fn(&str_lower));
        s(85, fn(&FillSurfaceField));
        s(86, fn(&BlankSurfaceField));
        s(87, fn(&NumberZeroFilled));
        s(88, fn(&num_to_text));
        s(89, fn(&FixedPointText));
        s(90, fn(&ExpandCompactText));
        s(91, fn(&mem_move));
        s(92, fn(&mem_fill));
        s(93, fn(&mem_compare));
        s(96, fn(&alert));
        s(107, fn(&module_text_for_type));
        s(131, fn(&module_swap_record));
        s(145, fn(&apply_template));
        s(146, fn(&reset_panel));
        s(147, fn(&redraw_current));
        s(148, fn(&redraw_window));
        s(149, fn(&SurfaceSetupChanged));
        s(153, fn(&clipboard_clear));
        s(154, fn(&clipboard_put));
        s(155, fn(&open_window));
        s(156, fn(&for_each_window));
        s(166, fn(&SurfaceElementOffset));
        s(170, fn(&status_for_value));
        s(181, fn(&SurfaceNoteName));
        s(184, fn(&element_display_name));
        s(185, fn(&SetSurfaceStatusText));
        s(186, fn(&InterpolateLinear));
        s(191, fn(&SurfaceControllerName));
        s(193, fn(&manufacturer_name));
        s(194, fn(&element_number));
        // The variable itself, not a copy of the handle, so a module reads whichever device is
        // current at that moment.
        s(196, &CurrentSurfaceDevice());
        // The same routine the first loop already gave this slot, so the slot's behaviour stays
        // that of the default.
        s(209, fn(&fails));
        s(210, fn(&set_alert_params));
        s(211, fn(&current_window));
        s(212, fn(&current_window_tracked));
        s(213, fn(&clipboard_get));
        // The address of the list head, so a walk starts at the present first device even after
        // the list has changed.
        s(217, &SurfaceDeviceListHead());
        s(224, fn(&rects_unite));
        s(229, fn(&CopySurfaceText));
        s(231, fn(&SurfaceFilePosition));
        s(236, fn(&queue_refresh));
        s(238, fn(&run_refresh));
        s(239, fn(&rects_intersect));
        s(244, fn(&SinDegrees));
        s(245, fn(&CosDegrees));
        s(246, fn(&str_compare_n));
        s(247, fn(&str_find_byte));
        // The adapter finds the end of the list itself, since a module passes only the start and
        // the key.
        s(251, fn(&find_hex_keyed));
        s(263, fn(&ApplySurfaceModeMasks));
        s(265, fn(&HaveSurfaceElementsData));
        s(266, fn(&range_marked));
        s(267, fn(&element_label));
        s(268, fn(&post_window_close));
        s(270, fn(&GetSurfaceElementDataSize));
        s(271, fn(&SurfaceIdentityRequest));
        s(272, fn(&find_window));
        s(273, fn(&run_when_idle));
        s(274, fn(&GetSurfaceElement));
        s(281, fn(&SurfaceElementTypeSize));
        s(282, fn(&ClearSurfacePendingOutput));
        s(290, fn(&SendSurfaceElementWhole));
        s(293, fn(&FirstSurfaceTextList));
        s(294, fn(&NextSurfaceTextList));
        s(295, fn(&FindSurfaceTextList));
        s(296, fn(&SurfaceTextListLineCount));
        s(297, fn(&SurfaceTextListLine));
        s(292, fn(&SurfaceUserAbort));
        // The address of the clipboard object, for direct reading; the slots that follow act on it
        // through routines.
        s(298, &SurfaceClipboard());
        s(299, fn(&clip_reset));
        s(300, fn(&clip_clear));
        s(301, fn(&clip_put));
        s(302, fn(&GetSurfaceClipboard));
        s(303, fn(&IsSurfaceClipboardStale));
        s(304, fn(&clip_stash));
        s(305, fn(&clip_restore));
        s(306, fn(&ModuleBeginSurfaceUndo));
        s(307, fn(&ModuleClearSurfaceUndo));
        s(308, fn(&ModuleAddSurfaceUndoAction));
        s(309, fn(&ModuleFindSurfaceUndoAction));
        s(278, fn(&SetSurfaceElementText));
        s(313, fn(&update_title));
        s(318, fn(&track_panel));
        s(322, fn(&handle_set_state));
        s(323, fn(&handle_get_state));
        s(324, fn(&DrawSurfacePicture));
        s(325, fn(&AssignElementFromModule));
        s(326, fn(&ScheduleSurfaceModuleJob));
        s(327, fn(&SurfaceMidiSendRaw));
    }
};
// Creating this object is what fills the table. The order of static initialization across source
// files is not fixed, so a static object elsewhere must not count on finding the table filled
// while it is being constructed.
Filler g_filler;
} // namespace

} // namespace mizar::hardware::surface
