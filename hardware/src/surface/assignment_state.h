#pragma once
// State shared by the assignment files: the list, the indexes with the snapshot the real-time
// matcher reads, the matching state, the group layout and the feedback pacing.
#include <atomic>
#include <cstdint>
#include <vector>

#include "hardware/surface/assignments.h"
#include "platform/core/byteorder.h"

namespace mizar::hardware::surface::detail {

// One index entry: the record and its sort keys, worked out on the GUI thread when the index is
// built so that the real-time refill reads no program state.
struct IndexEntry {
    Handle record = nullptr;
    int32_t target = 0;
    int32_t code = 0;
    int16_t group = 0;  // of the record's device, so the real-time side walks no device list
    int16_t first = -1; // the input message's first byte, -1 without one
    bool touch = false; // has a touch message
    // The messages inside the record: valid until the record changes, and every change of a
    // record in the list rebuilds the indexes.
    const uint8_t* message = nullptr;
    uint32_t message_length = 0;
    const uint8_t* touch_message = nullptr;
    uint32_t touch_length = 0;
};

// The input index as the real-time thread sees it: an immutable copy of the list with its keys,
// and two arrays the size of that copy. A refill after a mode change writes the spare array and
// then makes it the live one, so nothing is allocated on the real-time thread.
struct InputSnapshot {
    std::vector<IndexEntry> list;
    struct Array {
        std::vector<IndexEntry> entries; // capacity = list.size()
        uint32_t count = 0;
        uint8_t ports[257] = {};
        uint8_t items[2][257] = {}; // a record on the port has an input (0) or touch (1) message
    } arrays[2];
    std::atomic<int> live{0};
    uint32_t online_ports = 0; // bit n: an online device listens on input port n
    const Array& Live() const { return arrays[live.load(std::memory_order_acquire)]; }
};

struct AssignmentState {
    std::vector<Handle> list;
    std::vector<IndexEntry> feedback, label;
    uint8_t feedback_ports[257] = {};
    std::atomic<InputSnapshot*> input{nullptr};
    // The normal set's input index while an alert has the surfaces: its mode selects and group
    // settings still answer.
    std::atomic<InputSnapshot*> modal_saved{nullptr};
    std::vector<InputSnapshot*> retired;
    std::atomic<uint32_t> rt_enter{0}, rt_exit{0};
    std::atomic<int32_t> index_busy{0};
    int32_t index_builds = 0;
    bool rebuilt = false;
    bool deleted_since = false;
    std::atomic<bool> filter_suspended{false};
    // Groups.
    int32_t groups = 0;
    int32_t strip_total[kSurfaceGroups] = {};
    int32_t bank_total[kSurfaceGroups] = {};
    bool laying_out = false;
    int32_t settings[kSurfaceGroups][kGroupSettings] = {};
    int32_t override_group = -1;
    // Feedback.
    int32_t update_depth = 0;
    uint32_t next_refresh = 0;
    uint32_t flash_end = 0;
    int32_t group_filter = -1;
    Handle device_filter = nullptr;
    std::vector<int32_t> sent_per_port;
    bool blank = false;
    bool echo_suppress = false;
};
AssignmentState& A();

inline uint8_t* R(Handle h) {
    return h->data;
}
inline uint32_t Size(Handle h) {
    return app::HandleGetSize(h);
}
int32_t EntryTarget(const uint8_t* r);
IndexEntry MakeEntry(Handle h);
// Builds one array of the input index from a list copy (real-time thread for refills).
void FillInputArray(const std::vector<IndexEntry>& list, InputSnapshot::Array& out);
void FreeRetiredSnapshots();
void ResetMatchState();
void ResetGroups();

} // namespace mizar::hardware::surface::detail
