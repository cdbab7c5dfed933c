#pragma once
// Globals shared by the files of the control-surface layer.
#include <cstring>
#include <string>

#include "hardware/surface/assignment_list.h"
#include "hardware/surface/refresh.h"
#include "hardware/surface/surface.h"
#include "hardware/surface/surface_windows.h"
#include "platform/core/byteorder.h"

namespace mizar::hardware::surface::detail {

struct LayerState {
    SurfaceModule* modules = nullptr;
    SurfaceModule* by_type[256] = {};
    SurfaceModule* loading = nullptr;
    SurfaceModule* in_init = nullptr;
    std::string program_folder;
    std::string module_folder;
    bool scan_done = false;
    Handle default_device = nullptr;
    Handle current = nullptr;
    Handle list_head = nullptr;
    Handle port_owner = nullptr;
    uint16_t owner_pending_bits = 0;
    Handle window_device = nullptr;
    bool selecting = false;
    uint16_t setup_pending = 0;
    bool creating = false;
    // Memory.
    Handle reserve = nullptr;
    bool reserve_given_up = false;
    bool low_warning_shown = false;
    bool allocating = false;
    bool reporting = false;
    // Elements.
    bool illegal_index_suppressed = false;
    uint32_t engine_state = 0;
    // Files.
    int16_t import_flag = 0; // a file is being played into the input step
};
LayerState& L();

inline uint8_t* Bytes(Handle h) {
    return h ? h->data : nullptr;
}
inline uint16_t Get16(Handle h, int off) {
    return platform::le16(h->data + off);
}
inline void Put16(Handle h, int off, uint16_t v) {
    platform::put_le16(h->data + off, v);
}
inline uint32_t Get32(Handle h, int off) {
    return platform::le32(h->data + off);
}
inline void Put32(Handle h, int off, uint32_t v) {
    platform::put_le32(h->data + off, v);
}
inline int ElementCount(Handle d) {
    return d ? Get16(d, devhdr::kElementCount) : 0;
}
inline uint8_t* ElementAt(Handle d, int k) {
    return d->data + kDeviceHeaderBytes + kElementBytes * uint32_t(k);
}
inline bool HasElements(Handle d) {
    return d && app::HandleGetSize(d) >= kDeviceHeaderBytes + 1;
}

void ShowSurfaceAlert(const std::string& text);
void ReportMemoryAfterFailure();
// The device service's learn pass: while learning, the input goes to the selected records.
inline int32_t MatchSurfaceInput() {
    return LearnMode() ? LearnFromSurfaceInput() : 0;
}
void ResetLearnMode();
void ResetDragState();
void DeliverDueAlert();
// A device took a message while a file was imported.
void CountImportedMessage(bool taken);
// The preferences file's state back to a program start (tests).
void ResetPrefsFileState();
// Back to the start-up state of the MIDI side (counters, ring, route, queues); keeps the clock.
void ResetMidiState();

} // namespace mizar::hardware::surface::detail
