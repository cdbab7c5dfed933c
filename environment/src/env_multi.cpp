/*
 * Runs one job over the environment objects of the current song, such as selecting, deleting,
 * colouring or moving between layers. ginstMulti checks the code, walks the table, filters by
 * selection and layer, and hands each object that passes to apply. Parameters and results travel
 * in the shared EnvMulti() state: value, delta and layer_override must be set before the call,
 * while found, visited, bytes and deleted are read after it.
 */
#include "environment/env_multi.h"

#include <algorithm>

#include "app/platform/alert.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::environment {

using platform::le16;
using platform::le16s;
using platform::put_le16;

namespace {

constexpr const char* kAlertUnknownJob = "[1][ginstMulti|Unknown job][EXIT]";

// The whole 16-bit code is compared, option bits included, so a job combined with other options
// than its constant has is refused as unknown.
bool known(int code) {
    switch (code) {
    case job::kToggleSelection:
    case job::kDeleteMarked:
    case job::kMarkSelected:
    case job::kMarkedToSelected:
    case job::kSetLayer:
    case job::kFirstSelected:
    case job::kSetColor:
    case job::kDeselectEveryLayer:
    case job::kSelectEveryLayer:
    case job::kMoveLayers:
        return true;
    default:
        return false;
    }
}

bool hidden(const uint8_t* o) {
    return le16s(o + envobj::kWidth) <= 1 && le16s(o + envobj::kHeight) <= 1;
}

// Applies the job to object n; true when the walk stops at it.
bool apply(int code, int32_t n, uint8_t* o) {
    EnvMultiState& m = EnvMulti();
    uint8_t& state = o[envobj::kState];
    switch (code) {
    case job::kToggleSelection:
        // Only 0 and 1 are swapped; a higher state, or a negative one seen as unsigned, is left as
        // it is.
        if (state <= 1) state = state ? 0 : 1;
        return false;
    case job::kDeleteMarked:
        if (state != kStateMarked) return false;
        // A result of 0 means the object was deleted, and only then does it count. Its pointer
        // must not be used after this.
        if (song::seqdelete(song::kTableEnvironment, n) == 0) ++m.deleted;
        return false;
    case job::kMarkSelected:
        state = kStateMarked;
        return false;
    case job::kMarkedToSelected:
        if (state == kStateMarked || state == kStateSelected) state = kStateSelected;
        return false;
    case job::kSetLayer:
        put_le16(o + envobj::kLayer, uint16_t(m.value));
        return false;
    case job::kFirstSelected:
        return true;
    case job::kSetColor:
        // Bit 7 of the colour byte is kept: 0x85 with value 3 becomes 0x83.
        o[envobj::kColor] = uint8_t((o[envobj::kColor] & 0x80) | (m.value & 0x7F));
        return false;
    case job::kDeselectEveryLayer:
        if (int8_t(state) > 0) {
            state = 0;
            const uint32_t size = uint32_t(le16s(o));
            // Deselecting an object also clears bit 0 of its cable records, which run from the
            // cable offset to the object's end.
            for (uint32_t off = le16(o + envobj::kCableOffset); off + envobj::kCableRecord <= size;
                 off += envobj::kCableRecord)
                o[off + 2] &= uint8_t(~0x01);
        }
        return false;
    case job::kSelectEveryLayer:
        if (!hidden(o)) state = kStateSelected;
        return false;
    case job::kMoveLayers:
        if (const int l = le16s(o + envobj::kLayer); l >= m.value)
            put_le16(o + envobj::kLayer, uint16_t(std::max(0, l + int(m.delta))));
        return false;
    }
    return false;
}

} // namespace

EnvMultiState& EnvMulti() {
    static EnvMultiState m;
    return m;
}

EnvMultiHooks& EnvMultiWindow() {
    static EnvMultiHooks h;
    return h;
}

int EnvMultiLayerFilter() {
    if (EnvMulti().layer_override >= 0) return EnvMulti().layer_override;
    const int front = EnvMultiWindow().front_layer ? EnvMultiWindow().front_layer() : -1;
    return front >= 0 ? front : EnvObjects().default_layer;
}

int32_t ginstMulti(int code) {
    EnvMultiState& m = EnvMulti();
    // Results are reset before the code is checked, so a refused job leaves no figures from the
    // previous one.
    m.found = -1;
    m.visited = m.bytes = m.deleted = 0;
    code &= 0xFFFF;
    if (!known(code)) {
        app::ShowAlert(1, kAlertUnknownJob);
        return -1;
    }
    song::SongArena* s = song::CurrentSong();
    if (!s) return -1;
    // Only a filter above 0 limits the walk, so -1 and 0 both let objects of every layer through.
    const int filter = code & job::kEveryLayer ? -1 : EnvMultiLayerFilter();
    const bool selected_only = (code & job::kSelectedOnly) != 0;
    const int32_t end = int32_t(song::TableByteSize(song::kTableEnvironment));
    // Object 0 is the placeholder: the walk starts after it.
    for (int32_t n = 4; n < end; n += 4) {
        const int slot = EnvObjectSlotState(n);
        if (slot == 3) break;
        if (slot != 0) continue;
        const song::Addr a = EnvObjectOfSong(s, n);
        if (!a) continue;
        uint8_t* o = s->ptr(a);
        if (o[envobj::kType] == kEnvTypeNoOutput) continue;
        if (selected_only && int8_t(o[envobj::kState]) <= 0) continue;
        if (filter > 0) {
            const int layer = le16s(o + envobj::kLayer);
            // Objects on layer 1 pass whatever layer is filtered for.
            if (layer != filter && layer != 1) continue;
        }
        // The size is added before the job runs, because a deletion would leave nothing to read it
        // from.
        ++m.visited;
        m.bytes += le16s(o);
        if (apply(code, n, o)) {
            m.found = n;
            break;
        }
    }
    if ((code & job::kRedraw) && EnvMultiWindow().redraw) EnvMultiWindow().redraw();
    return m.found;
}

} // namespace mizar::environment
