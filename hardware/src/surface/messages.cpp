// An element's value as a message: a private copy of its bytes with the name behind them, which
// renaming edits and hands back to the module's store entry.
#include <algorithm>
#include <cstring>

#include "hardware/surface/refresh.h"
#include "state.h"

namespace mizar::hardware::surface {
using namespace detail;

namespace {
int32_t handle_size(Handle h) {
    return h ? int32_t(app::HandleGetSize(h)) : 0;
}
// The name taken out of the message and put behind it; trailing blanks go.
void normalize_message_name(SurfaceMessageDescriptor* d) {
    Handle h = static_cast<Handle>(d->handle);
    const int32_t size = handle_size(h);
    // With offset 0, size 20 and a 6-byte name at 4, the 10 bytes behind the name move down to 4,
    // size becomes 14 and the name is written at 14. The total length stays the same, so the
    // handle need not grow.
    if (d->name_offset >= d->offset && d->name_offset < d->offset + d->size && d->name_length > 0 &&
        d->name_offset + d->name_length <= size && d->offset + d->size <= size) {
        // The name is saved first because the move overwrites its place.
        std::vector<uint8_t> name(h->data + d->name_offset, h->data + d->name_offset + d->name_length);
        const int32_t behind = d->offset + d->size - (d->name_offset + d->name_length);
        std::memmove(h->data + d->name_offset, h->data + d->name_offset + d->name_length,
                     size_t(std::max(behind, 0)));
        d->size -= d->name_length;
        d->name_offset = d->offset + d->size;
        std::memcpy(h->data + d->name_offset, name.data(), name.size());
    }
    while (d->name_length > 0 && d->name_offset >= 0 && d->name_offset + d->name_length <= size &&
           h->data[d->name_offset + d->name_length - 1] == ' ')
        --d->name_length;
}
} // namespace

// Fills the descriptor for element k of the current device and returns 1; the caller then owns the
// handle and gives it back through ReleaseSurfaceMessage. The type supplies the defaults, the
// module may change them, and what results is checked before any byte is copied.
int32_t PrepareSurfaceMessage(SurfaceMessageDescriptor* d, int32_t k) {
    if (!d) return 0;
    *d = SurfaceMessageDescriptor{};
    d->comment = "";
    d->element = -1;
    SurfaceModInfo* mi = BindSurfaceDevice(false);
    Handle cur = L().current;
    if (!mi || !cur || k < 0 || k >= ElementCount(cur) || !HasElements(cur)) return 0;
    Handle data = ElementDataHandle(cur, k);
    if (!data) return 0;
    const uint8_t type = ElementAt(cur, k)[3];
    const SurfaceElementType* t = SurfaceElementTypeAt(mi, type);
    d->type = type;
    d->device_id = cur->data[devhdr::kDeviceId];
    d->module_type = uint8_t(mi->type);
    d->model = cur->data[devhdr::kModelLow];
    d->element = int16_t(k);
    d->handle = data;
    d->size = t ? t->data_size : -1;
    d->name_offset = t ? t->name_offset : -1;
    d->name_length = t ? int16_t(t->name_length) : 0;
    // The module may put its own handle in place of the element's data, or refuse with 0.
    if (mi->prepare_entry && mi->prepare_entry(d, k) == 0) return 0;
    if (d->size < 0) d->size = GetSurfaceElementDataSize(k);
    // The module's fields must describe bytes that exist: inside its own handle, or inside a copy
    // of the element's data of a sane size.
    constexpr int64_t kMessageLimit = 16777215;
    // With the element's own data the limit is the sane maximum, since the copy below is made to
    // fit. A handle from the module must already hold all that the fields describe.
    const bool own = d->handle == data;
    const int32_t have = own ? kMessageLimit : handle_size(static_cast<Handle>(d->handle));
    const bool bad = !d->handle || d->offset < 0 || d->size < 0 || d->name_length < 0 ||
                     int64_t(d->offset) + d->size > have ||
                     (d->name_offset >= 0 && int64_t(d->name_offset) + d->name_length > have) ||
                     (d->name_offset < 0 && int64_t(d->offset) + d->size + d->name_length > kMessageLimit);
    if (bad) {
        // Only a handle from the module is released here; the element's data is merely detached
        // from the descriptor.
        if (!own) ReleaseSurfaceMessage(d);
        d->handle = nullptr;
        return 0;
    }
    if (d->handle == data) {
        // A private copy, long enough for the name behind or inside the message.
        int32_t length = d->size + d->offset;
        if (d->name_offset >= 0)
            length = std::max(length, d->name_offset + d->name_length);
        else
            length += d->name_length;
        Handle copy = SurfaceNewHandle(uint32_t(std::max(length, 0)));
        if (!copy) return 0;
        std::memcpy(copy->data, data->data, size_t(std::min(length, handle_size(data))));
        d->handle = copy;
    }
    Handle h = static_cast<Handle>(d->handle);
    // A negative name_offset means the data has no name field, so the name is fetched and appended
    // behind the message. The module's answer takes precedence over the type's name, which is
    // padded with blanks to its full length.
    if (d->name_offset < 0) {
        d->name_offset = d->size + d->offset;
        std::string name;
        if (mi->element_name_entry) {
            char b[257] = {};
            const int32_t n = mi->element_name_entry(reinterpret_cast<intptr_t>(b), k);
            // The clamp keeps a wrong count from the module within the buffer.
            name.assign(b, size_t(std::clamp(n, 0, 256)));
        } else if (t && t->name) {
            name.assign(t->name, strnlen(t->name, t->name_length));
            name.resize(t->name_length, ' ');
        }
        d->name_length = int16_t(name.size());
        if (d->name_offset + d->name_length > handle_size(h) &&
            !SurfaceSetHandleSize(h, uint32_t(d->name_offset + d->name_length))) {
            ReleaseSurfaceMessage(d);
            return 0;
        }
        std::memcpy(h->data + d->name_offset, name.data(), name.size());
    }
    normalize_message_name(d);
    return 1;
}

// The reverse of PrepareSurfaceMessage: writes the message back into element k and puts the name
// into its field. Returns 0, or -1 when the descriptor does not fit its handle or the data cannot
// be resized.
int32_t SetSurfaceElementText(SurfaceMessageDescriptor* d, int32_t k) {
    Handle cur = L().current;
    if (!d || !d->handle || !cur || k < 0 || k >= ElementCount(cur)) return -1;
    Handle h = static_cast<Handle>(d->handle);
    const int32_t have = handle_size(h);
    if (d->offset < 0 || d->size < 0 || d->offset + d->size > have) return -1;
    const SurfaceElementType* t = SurfaceElementTypeAt(DeviceModInfo(cur), ElementAt(cur, k)[3]);
    const bool field = t && t->name_offset >= 0;
    int32_t size = SurfaceElementTypeSize(k);
    // For data of variable size the name field is added again, because normalize_message_name took
    // it out of d->size.
    if (size < 0) size = d->size + (field ? t->name_length : 0);
    uint8_t* data = SetSurfaceElementDataSize(k, size);
    if (!data) return -1;
    const uint8_t* message = h->data + d->offset;
    int32_t at = 0, from = 0;
    if (field) {
        // The name field takes its place inside the data: blanks, then the name over them.
        const int32_t p = std::min(t->name_offset, size), n = std::min<int32_t>(t->name_length, size - p);
        const int32_t copy = std::min(p, d->size);
        std::memcpy(data, message, size_t(copy));
        // The blanks restore the trailing ones trimmed from the name and cover the rest of a
        // longer old name.
        std::memset(data + p, ' ', size_t(n));
        const bool named = d->name_offset >= 0 && d->name_offset + d->name_length <= have;
        if (named)
            std::memcpy(data + p, h->data + d->name_offset, size_t(std::min<int32_t>(n, d->name_length)));
        at = p + n;
        from = copy;
    }
    std::memcpy(data + at, message + from, size_t(std::clamp(std::min(size - at, d->size - from), 0, size)));
    return 0;
}

// Preparing can fail with the element's own data still in the descriptor, so the handle is
// compared with it before freeing. The comparison uses the current device, which must be the one
// the message was prepared for.
void ReleaseSurfaceMessage(SurfaceMessageDescriptor* d) {
    if (!d || !d->handle) return;
    // Only the private copy is ours: the element's own data stays.
    Handle cur = L().current;
    if (!(cur && d->element >= 0 && d->element < ElementCount(cur) &&
          ElementDataHandle(cur, d->element) == d->handle))
        app::HandleFree(static_cast<Handle>(d->handle));
    d->handle = nullptr;
}

} // namespace mizar::hardware::surface
