// Element values in transit: serialized records and their checked reading, data templates, the
// surface clipboard beside the system one, and the device window's edit commands.
#include "hardware/surface/transfer.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "app/platform/alert.h"
#include "app/platform/file_layer.h"
#include "app/platform/progress_scope.h"
#include "hardware/surface/files.h"
#include "hardware/surface/refresh.h"
#include "hardware/surface/surface_windows.h"
#include "platform/gui/plain_window.h"
#include "state.h"

namespace mizar::hardware::surface {
using namespace detail;

namespace {
// The second of the two buttons, Clear, is the answer ClearSurfaceElements tests for with == 2.
const char* const kAlertClearInDevice =
    "[1][Clear Entries:|Clear Entries in Device as well?][No|Clear]"; // ID
const char* const kCopyingEntries = "Copying Entries...";             // IM, LM
// Byte offset, inside an element's extra record, of the 32-bit object reference that
// free_saved_name releases and zeroes.
constexpr uint32_t kExtraNameField = 20;
// An element is left out only when all four of these bits are set together. Flags of 0x0340 still
// pass, 0x0360 does not.
constexpr uint16_t kExcluded = 0x0360;
constexpr uint32_t kTextType = 0x54455854; // 'TEXT'

Handle cur_device() {
    return L().current;
}
// Zero for no device and for a device without elements, so loops bounded by this count never touch
// a null device.
int32_t element_count() {
    Handle d = cur_device();
    return d && HasElements(d) ? ElementCount(d) : 0;
}
// The flags are the first two bytes of the element record, low byte first. There is no range check
// here, so k must already lie below element_count().
uint16_t flags_at(int32_t k) {
    return platform::le16(ElementAt(cur_device(), k));
}
void put_flags_at(int32_t k, uint16_t f) {
    platform::put_le16(ElementAt(cur_device(), k), f);
}
bool has_data(int32_t k) {
    return ElementDataHandle(cur_device(), k) != nullptr;
}
int32_t size_of(Handle h) {
    return h ? int32_t(app::HandleGetSize(h)) : 0;
}
// The object is forgotten while its handle still exists, and only then freed. Null is accepted and
// ignored.
void free_handle(Handle h) {
    if (!h) return;
    SurfaceForgetObject(h);
    app::HandleFree(h);
}
void refresh_element(int32_t k) {
    QueueSurfaceRefresh(cur_device(), intptr_t(kDeviceHeaderBytes + kElementBytes * uint32_t(k)),
                        int32_t(kElementBytes));
}

// A variable-length number of at most four groups (28 bits) inside [p, end); 0 bytes when bad.
int read_length(const uint8_t* p, const uint8_t* end, uint32_t* value) {
    // Seven bits per byte, highest group first, with the top bit meaning that another byte
    // follows. Bytes 0x81 0x00 give (1 << 7) | 0 = 128 and a return of 2.
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        if (p + i >= end) return 0;
        v = (v << 7) | (p[i] & 0x7F);
        if (!(p[i] & 0x80)) {
            *value = v;
            return i + 1;
        }
    }
    // The fourth byte still announced another one, so the number is too long. *value has not been
    // written.
    return 0;
}

// Null until a caller installs one, in which case LoadAndTransmitFile sees an empty path and does
// nothing.
std::string (*g_file_asker)() = nullptr;
SurfaceClipboardRecord g_clip;
SurfaceUndoHooks g_undo;
} // namespace

SurfaceUndoHooks& SurfaceUndoHookSet() {
    return g_undo;
}
void SetSurfaceFileAsker(std::string (*ask)()) {
    g_file_asker = ask;
}

// ---- Records.

Handle BuildSurfaceRecord(const SurfaceMessageDescriptor* d) {
    // The record is measured first, allocated once at exactly that size, then filled front to back
    // through w. Any change to what is written must be matched in the total. The caller owns the
    // returned handle; null means a bad descriptor or no memory.
    if (!d) return nullptr;
    Handle h = static_cast<Handle>(d->handle);
    const int32_t have = size_of(h);
    // Name and message come from the module's descriptor: they must lie inside its handle.
    const bool named = d->name_offset >= 0 && d->name_length > 0 && d->name_offset + d->name_length <= have;
    // A name outside the handle is dropped and the record is still built, whereas a bad data range
    // below fails the whole call.
    const int32_t name_length = named ? d->name_length : 0;
    // The sum is taken in 64 bits so that a large offset plus size cannot wrap and pass the test.
    // A size of 0 is allowed even without a handle.
    if (d->size < 0 || d->offset < 0 || (d->size > 0 && (!h || d->offset + int64_t(d->size) > have)))
        return nullptr;
    const uint32_t comment_length = d->comment ? uint32_t(std::strlen(d->comment)) : 0;
    char label[kSurfaceLabelChars + 1] = {};
    uint32_t label_length = 0;
    // An element number outside the device simply gives a record without a label.
    if (d->element >= 0 && d->element < element_count()) {
        SurfaceElementNumberLabel(label, d->element);
        label_length = uint32_t(strnlen(label, kSurfaceLabelChars));
    }
    // Cost of one tagged field: the tag byte, the length bytes and the content. It is 0 for an
    // empty field because put_field writes nothing at all in that case.
    const auto field = [](uint32_t n) { return n ? 1u + uint32_t(VarLengthSize(n)) + n : 0u; };
    // The name has no tag, so its length is counted even when it is 0. The final 1 is the closing
    // zero byte.
    const uint32_t total = srec::kName + uint32_t(VarLengthSize(uint32_t(name_length))) +
                           uint32_t(name_length) + field(comment_length) + field(uint32_t(d->size)) +
                           field(label_length) + 1;
    // The cleared memory matters: the flags stay 0, and a record without data keeps checksum 0,
    // which is what ReadSurfaceRecord computes for no bytes.
    Handle r = SurfaceNewHandleClear(total);
    if (!r) return nullptr;
    uint8_t* p = r->data;
    p[srec::kModuleType] = d->module_type;
    p[srec::kModel] = d->model;
    p[srec::kType] = d->type;
    platform::put_le32(p + srec::kTime, SurfaceDateTime());
    p[srec::kDeviceId] = d->device_id;
    p[srec::kVersion] = 1;
    uint8_t* w = WriteVarLength(p + srec::kName, uint32_t(name_length));
    if (name_length) std::memcpy(w, h->data + d->name_offset, size_t(name_length));
    w += name_length;
    auto put_field = [&](uint8_t tag, const void* bytes, uint32_t n) {
        if (!n) return;
        *w++ = tag;
        w = WriteVarLength(w, n);
        std::memcpy(w, bytes, n);
        w += n;
    };
    // Comment, data, label is the order the reader insists on, since it rejects a tag that does
    // not rise above the one before.
    put_field(srec::kTagComment, d->comment, comment_length);
    if (d->size > 0) {
        const uint8_t* m = h->data + d->offset;
        // Plain sum of the data bytes, kept to 16 bits. 300 bytes of 0xFF add up to 76500, stored
        // as 76500 - 65536 = 10964. Name, comment and label are not covered.
        uint32_t sum = 0;
        for (int32_t i = 0; i < d->size; ++i)
            sum += m[i];
        platform::put_le16(p + srec::kChecksum, uint16_t(sum));
        put_field(srec::kTagData, m, uint32_t(d->size));
    }
    put_field(srec::kTagLabel, label, label_length);
    *w = 0;
    return r;
}

Handle SerializeSurfaceElement(int32_t k) {
    SurfaceMessageDescriptor d{};
    if (!PrepareSurfaceMessage(&d, k)) return nullptr;
    Handle r = BuildSurfaceRecord(&d);
    // The builder copies out of the descriptor's handle, so the release has to follow it. It also
    // runs when the build returned null.
    ReleaseSurfaceMessage(&d);
    return r;
}

int32_t ReadSurfaceRecord(const uint8_t* bytes, uint32_t size, SurfaceRecordView* out) {
    // Everything is parsed into a local view, and *out is written only on kRecordOk. The view's
    // pointers lead into the caller's bytes, which must outlive it. A null out makes this a pure
    // check.
    SurfaceRecordView v;
    // The smallest record is the fixed header, one byte of name length 0 and the closing zero,
    // hence the + 2.
    if (!bytes || size < uint32_t(srec::kName) + 2) return kRecordTooShort;
    if (bytes[srec::kVersion] != 1) return kRecordBadVersion;
    const uint8_t* end = bytes + size;
    v.flags = bytes[srec::kFlags];
    v.module_type = bytes[srec::kModuleType];
    v.model = bytes[srec::kModel];
    v.type = bytes[srec::kType];
    v.time = platform::le32(bytes + srec::kTime);
    v.checksum = platform::le16(bytes + srec::kChecksum);
    v.device_id = bytes[srec::kDeviceId];
    v.version = bytes[srec::kVersion];
    const uint8_t* p = bytes + srec::kName;
    uint32_t n = 0;
    int used = read_length(p, end, &n);
    if (!used) return kRecordBadLength;
    p += used;
    // The length is compared with the bytes that remain, not added to p first, so a huge n cannot
    // form a pointer beyond the buffer.
    if (n > uint32_t(end - p)) return kRecordTooShort;
    v.name = p;
    v.name_length = n;
    p += n;
    int last_tag = 0;
    for (;;) {
        if (p >= end) return kRecordTooShort; // the closing 0 is missing
        const uint8_t tag = *p++;
        // The closing zero ends the record. Bytes after it are ignored, so the buffer may be
        // larger than the record.
        if (tag == 0) break;
        // Tags come once each, in their order.
        if ((tag != srec::kTagComment && tag != srec::kTagData && tag != srec::kTagLabel) || tag <= last_tag)
            return kRecordBadTag;
        last_tag = tag;
        used = read_length(p, end, &n);
        if (!used) return kRecordBadLength;
        p += used;
        if (n > uint32_t(end - p)) return kRecordTooShort;
        if (tag == srec::kTagComment) {
            v.comment = p;
            v.comment_length = n;
        } else if (tag == srec::kTagData) {
            v.data = p;
            v.data_length = n;
        } else {
            v.label = p;
            v.label_length = n;
        }
        p += n;
    }
    // Without a data field the sum is 0, so such a record passes only if its stored checksum is 0
    // too.
    uint32_t sum = 0;
    for (uint32_t i = 0; i < v.data_length; ++i)
        sum += v.data[i];
    if (uint16_t(sum) != v.checksum) return kRecordBadChecksum;
    if (out) *out = v;
    return kRecordOk;
}

// ---- Templates.

namespace {
int64_t template_size(const SurfaceTemplateItem* item, int depth) {
    if (!item) return 0;
    // Groups nest through pointers, so the depth limit also ends a template that refers back to
    // itself.
    if (depth > kSurfaceTemplateDepth) return -1;
    // One value packs both parts: the low six bits are a repeat count of 0 to 63, the bits above
    // select the kind. 0x43 is kind 1 repeated 3 times.
    const int64_t count = item->count_kind & 0x3F;
    const int kind = item->count_kind >> 6;
    // Bounding the sum at each level keeps the later multiplication by at most 63 well inside 64
    // bits.
    constexpr int64_t kLimit = int64_t(1) << 40;
    switch (kind) {
    case 0:
        // Here size is a byte length. In kind 1 it is the number of sub-items, and in kind 2 the
        // number of block copies per repeat.
        return count * item->size;
    case 1: {
        // A missing list is accepted only when it is declared to hold no items.
        if (!item->pointer && item->size) return -1;
        const auto* sub = static_cast<const SurfaceTemplateItem*>(item->pointer);
        int64_t sum = 0;
        for (int i = 0; i < item->size; ++i) {
            const int64_t s = template_size(sub + i, depth + 1);
            if (s < 0) return -1;
            sum += s;
            if (sum > kLimit) return -1;
        }
        return count * sum;
    }
    case 2: {
        const auto* b = static_cast<const SurfaceNumberedBlock*>(item->pointer);
        if (!b || b->n < 0 || b->w < 0 || b->w > b->n) return -1;
        // Counts a full n bytes for each copy. The filler may advance by less when n is not a
        // multiple of w, so this is an upper bound on where it ends.
        return count * item->size * b->n;
    }
    default:
        // The remaining kind takes no room, and fill_template writes nothing for it either.
        return 0;
    }
}

uint8_t* fill_template(const SurfaceTemplateItem* item, uint8_t* at, uint8_t* end, int depth) {
    // Returns the position after the last byte written, or null on failure. A null item leaves the
    // position unchanged.
    if (!item || !at) return at;
    if (depth > kSurfaceTemplateDepth) return nullptr;
    const int count = item->count_kind & 0x3F;
    const int kind = item->count_kind >> 6;
    if (kind == 0) {
        // Room for all repeats is checked before the first one is written.
        if (int64_t(count) * item->size > end - at) return nullptr;
        for (int c = 0; c < count; ++c) {
            if (item->pointer)
                std::memcpy(at, item->pointer, item->size);
            else
                std::memset(at, 0, item->size);
            at += item->size;
        }
    } else if (kind == 1) {
        const auto* sub = static_cast<const SurfaceTemplateItem*>(item->pointer);
        // A null from a nested item ends both loops, and the failure passes up through each level.
        for (int c = 0; c < count && at; ++c)
            for (int i = 0; i < item->size && at; ++i)
                at = fill_template(sub + i, at, end, depth + 1);
    } else if (kind == 2) {
        const auto* b = static_cast<const SurfaceNumberedBlock*>(item->pointer);
        if (!b || b->n < 0 || b->w < 0 || b->w > b->n) return nullptr;
        const int n = b->n, w = b->w;
        // Only whole groups carry the counter. With n = 10 and w = 4 there are 2 groups and the
        // advance is 8, so the next copy overwrites the last 2 bytes of this one.
        const int groups = w ? n / w : 0;
        // Without a counter width the copies follow each other whole.
        const int advance = w ? groups * w : n;
        for (int c = 0; c < count; ++c) {
            // The counter starts again at 0 for each repeat and grows by step from copy to copy
            // within it.
            uint32_t counter = 0;
            for (int s = 0; s < item->size; ++s) {
                // The whole block has to fit, even where the position then moves on by less than
                // n.
                if (n > end - at) return nullptr;
                if (b->source)
                    std::memcpy(at, b->source, size_t(n));
                else
                    std::memset(at, 0, size_t(n));
                for (int g = 0; g < groups; ++g)
                    for (int i = 0; i < w; ++i) {
                        // The counter is added highest byte first, each byte wrapping by itself
                        // with no carry to its neighbour. With w = 2 and counter 0x0102, the first
                        // byte gains 1 and the second 2. Groups wider than four bytes add 0 in
                        // front, which also avoids an undefined shift.
                        const int shift = 8 * (w - 1 - i);
                        const uint8_t add = shift < 32 ? uint8_t(counter >> shift) : 0;
                        at[g * w + i] = uint8_t(at[g * w + i] + add);
                    }
                at += advance;
                counter += uint32_t(b->step);
            }
        }
    }
    return at;
}
} // namespace

int64_t SurfaceTemplateSize(const SurfaceTemplateItem* item) {
    return template_size(item, 0);
}

uint8_t* FillSurfaceTemplate(const SurfaceTemplateItem* item, uint8_t* dest, int64_t room) {
    // Measuring first validates the whole template, so a bad one is refused before dest is
    // touched. The end passed on is dest + need, not dest + room.
    const int64_t need = SurfaceTemplateSize(item);
    if (need < 0 || need > room || !dest) return nullptr;
    return fill_template(item, dest, dest + need, 0);
}

int32_t InitSurfaceElementData(int32_t k) {
    SurfaceModInfo* mi = BindSurfaceDevice(false);
    if (!mi || k < 0 || k >= element_count() || !mi->element_data_entry) return 0;
    // The module's answer has four meanings: 0 is failure, 1 means there is nothing to store here,
    // a small negative number asks for that many zero bytes, and anything else is the address of a
    // template. -16 gives 16 zero bytes.
    const intptr_t r = mi->element_data_entry(k);
    if (r == 0) return 0;
    if (r != 1) {
        // The limit is what separates a byte count from an address, as an address may also be
        // negative when read as a signed number.
        if (r < 0 && r >= -kSurfaceZeroDataLimit) {
            uint8_t* p = SetSurfaceElementDataSize(k, int32_t(-r));
            if (!p) return 0;
            std::memset(p, 0, size_t(-r));
        } else {
            const auto* item = reinterpret_cast<const SurfaceTemplateItem*>(r);
            const int64_t size = SurfaceTemplateSize(item);
            // A template the data cannot hold is refused before anything is written.
            const int32_t fixed = SurfaceElementTypeSize(k);
            if (size < 0 || size > kSurfaceZeroDataLimit || (fixed >= 0 && size > fixed)) return 0;
            uint8_t* p = SetSurfaceElementDataSize(k, int32_t(size));
            if (!p) return 0;
            // The size is read back because the fill must stay within what the element really
            // holds, not what was asked for.
            const int32_t room = GetSurfaceElementDataSize(k);
            if (room < size || !FillSurfaceTemplate(item, p, room)) return 0;
        }
    }
    SendSurfaceElementWhole(k);
    RetargetDeviceWindows();
    // Engine state bit 0x10 suppresses the dirty mark; sending and retargeting happen regardless.
    if (!(SurfaceEngineState() & 0x10)) MarkSurfaceElementDirty(k);
    return 1;
}

// ---- The surface clipboard.

SurfaceClipboardRecord& SurfaceClipboard() {
    return g_clip;
}

namespace {
void free_slots(Handle* slots) {
    HandleArrayTrim(slots, 0);
}
void note_system_clipboard() {
    // The tick saved is the moment a change is noticed here, not when it happened. An unchanged
    // count leaves changed_at alone.
    const uint32_t seq = gui::ClipboardChangeCount();
    if (seq != g_clip.seen_sequence) {
        g_clip.seen_sequence = seq;
        g_clip.changed_at = SurfaceTicks();
    }
}
} // namespace

int32_t ResetSurfaceClipboard(int32_t kind, intptr_t source, int32_t count) {
    free_slots(&g_clip.slots);
    if (kind != kClipKindNone) {
        // Four bytes per slot, all zero, so each slot starts empty. A negative count is treated as
        // 0.
        g_clip.slots = SurfaceNewHandleClear(uint32_t(std::max(count, 0)) * 4);
        // Without memory the clipboard falls back to the empty kind, so kind and slots never
        // disagree.
        if (!g_clip.slots) kind = kClipKindNone;
    }
    g_clip.kind = kind;
    g_clip.source = kind == kClipKindNone ? 0 : source;
    // What the system clipboard holds now is older than anything put from here on.
    note_system_clipboard();
    // One tick back places the system's content before whatever is put next. A reset at tick 500
    // stores 499; a put at 500 gives 499 - 500 = -1, which is not stale.
    g_clip.changed_at = SurfaceTicks() - 1;
    return g_clip.slots ? 1 : 0;
}

void ClearSurfaceClipboard() {
    ResetSurfaceClipboard(kClipKindNone, 0, 0);
}

Handle PutSurfaceClipboard(int32_t slot, Handle handle, int32_t offset, int32_t length) {
    // A negative offset hands the handle itself over to the clipboard. Otherwise the range is
    // copied and the caller keeps its handle.
    const bool take_over = offset < 0;
    // A negative slot appends after the last entry.
    if (slot < 0) slot = HandleArrayCount(g_clip.slots);
    Handle stored = handle;
    if (!take_over) {
        const int32_t have = size_of(handle);
        if (!handle || offset > have) return nullptr;
        // A negative length means up to the end, and a longer one is cut to what is there. From 10
        // bytes at offset 6, a length of 9 copies 4.
        const int32_t n = length < 0 ? have - offset : std::min(length, have - offset);
        stored = SurfaceNewHandle(uint32_t(n));
        if (!stored) return nullptr;
        std::memcpy(stored->data, handle->data + offset, size_t(n));
    }
    if (!HandleArraySet(&g_clip.slots, slot, stored)) {
        // In take-over mode this frees the caller's own handle, so the caller must not free it
        // again after a null return here.
        free_handle(stored);
        return nullptr;
    }
    g_clip.last_put = SurfaceTicks();
    return stored;
}

intptr_t GetSurfaceClipboard(int32_t slot) {
    // A negative slot asks for the number of slots; otherwise the result is the entry's handle as
    // an integer, still owned by the clipboard.
    if (slot < 0) return HandleArrayCount(g_clip.slots);
    return reinterpret_cast<intptr_t>(HandleArrayEntry(g_clip.slots, slot));
}

int32_t IsSurfaceClipboardStale() {
    if (!g_clip.slots) return 1;
    note_system_clipboard();
    // Testing the sign of the difference, instead of comparing the two ticks, keeps the order
    // right when the tick count wraps.
    return int32_t(g_clip.changed_at - g_clip.last_put) > 0 ? 1 : 0;
}

void StashSurfaceClipboard() {
    // There is one level of stash only: stashing again frees the slots stashed before.
    free_slots(&g_clip.stash_slots);
    g_clip.stash_kind = g_clip.kind;
    g_clip.stash_source = g_clip.source;
    g_clip.stash_slots = g_clip.slots;
    g_clip.kind = kClipKindNone;
    g_clip.source = 0;
    // Ownership has moved to the stash. Were this pointer kept, the next reset would free the
    // stashed slots.
    g_clip.slots = nullptr;
}

void RestoreSurfaceClipboard() {
    // The current slots are freed before the stashed ones take their place. With nothing stashed,
    // the clipboard ends up empty.
    ClearSurfaceClipboard();
    g_clip.kind = g_clip.stash_kind;
    g_clip.source = g_clip.stash_source;
    g_clip.slots = g_clip.stash_slots;
    g_clip.stash_kind = kClipKindNone;
    g_clip.stash_source = 0;
    g_clip.stash_slots = nullptr;
}

// ---- Walks.

uint8_t* SurfaceTransferFilter(int32_t k, int32_t filter) {
    if (k < 0 || k >= element_count()) return nullptr;
    const uint16_t f = flags_at(k);
    // Exclusion comes before the filter, so even kFilterAll and a direct index skip such an
    // element.
    if ((f & kExcluded) == kExcluded) return nullptr;
    bool take = false;
    switch (filter) {
    case kFilterPending:
        take = f & kElemPending;
        break;
    case kFilterWithData:
        take = has_data(k);
        break;
    case kFilterEditBuffers:
        take = f & kElemEditBuffer;
        break;
    case kFilterFlag80:
        take = f & kElemNoSelectMark;
        break;
    case kFilterAll:
        take = true;
        break;
    case kFilterSelected:
        take = f & kElemSelected;
        break;
    default:
        // A filter value that names no kind is taken as the number of a single element.
        take = filter >= 0 && filter == k;
        break;
    }
    return take ? ElementAt(cur_device(), k) : nullptr;
}

int32_t CopySurfaceElementsToClipboard(int32_t filter) {
    const int32_t n = element_count();
    // There is a slot for each element, copied or not, so a slot's index is the element's index in
    // the source device.
    if (!ResetSurfaceClipboard(kClipKindElements, reinterpret_cast<intptr_t>(cur_device()), n)) return -1;
    app::ProgressScope progress;
    int32_t copied = 0;
    for (int32_t k = 0; k < n; ++k) {
        if (!SurfaceTransferFilter(k, filter) || !has_data(k)) continue;
        app::ProgressScopeUpdate(progress, k, n, kCopyingEntries, "", 0);
        Handle r = HandleArrayEntry(g_clip.slots, k);
        if (!r) {
            Handle made = SerializeSurfaceElement(k);
            r = made ? PutSurfaceClipboard(k, made, -1, 0) : nullptr;
            if (!r) {
                // One failure discards the whole copy, so a paste cannot find half a selection. A
                // failed put has already freed the handle.
                ClearSurfaceClipboard();
                return -1;
            }
            put_flags_at(k, uint16_t(flags_at(k) & ~kElemEdited));
        }
        // The flag byte is outside the checksum, so setting a bit after the record is built leaves
        // it readable.
        r->data[srec::kFlags] |= srec::kCopied;
        ++copied;
    }
    return copied;
}

int32_t CopySurfaceElementNames() {
    // The system clipboard is emptied even if no element turns out to be selected.
    ClipboardClear();
    std::string text;
    const int32_t n = element_count();
    app::ProgressScope progress;
    for (int32_t k = 0; k < n; ++k) {
        if (!(flags_at(k) & kElemSelected)) continue;
        app::ProgressScopeUpdate(progress, k, n, kCopyingEntries, "", 0);
        char name[kSurfaceLabelChars + 1] = {};
        SurfaceElementDisplayName(name, k);
        text += name;
        text += "\r\n";
    }
    if (text.empty()) return 0;
    return ClipboardPutData(int32_t(text.size()), kTextType, text.data()) < 0 ? -1 : 0;
}

void RemoveSurfaceElementData(int32_t k) {
    Handle h = ElementDataHandle(cur_device(), k);
    if (!h) return;
    // The handle is detached from the element before it is freed or given away, so the element
    // never refers to released data.
    SetSurfaceElementData(k, nullptr);
    if (flags_at(k) & kElemPending) MarkSurfaceElementRange(k, k);
    SendSurfaceElementWhole(k);
    // When the undo hook returns true it has taken over the handle and must free it later. With no
    // hook, or on false, it is freed here.
    if (!(g_undo.keep_removed && g_undo.keep_removed(k, h))) free_handle(h);
    SurfaceSetupChanged(4);
}

namespace {
void free_saved_name(int32_t k) {
    uint8_t* x = FindSurfaceElementExtra(k);
    if (!x) return;
    free_handle(static_cast<Handle>(SurfaceObjectOf(platform::le32(x + kExtraNameField))));
    // Zeroing the reference keeps a later call from looking up and freeing the same object again.
    platform::put_le32(x + kExtraNameField, 0);
}
} // namespace

void ClearSurfaceElements(int32_t filter) {
    SurfaceModInfo* mi = BindSurfaceDevice(false);
    if (!mi) return;
    const int32_t n = element_count();
    // The module's flag 0x02 selects the direction. The loop condition tests both ends because k
    // may leave the range on either side.
    const bool backwards = mi->transfer_flags & 0x02;
    for (int32_t k = backwards ? n - 1 : 0; k >= 0 && k < n;) {
        if (!SurfaceTransferFilter(k, filter) || !has_data(k)) {
            k += backwards ? -1 : 1;
            continue;
        }
        RemoveSurfaceElementData(k);
        if (mi->transfer_entry) {
            uint32_t& state = SurfaceEngineState();
            const SurfaceElementRun* run = SurfaceElementRunOf(k);
            // The question is put at most once per command: 0x0400 records that it was asked,
            // 0x0800 that the answer was Clear. Both bits last until ClearSurfaceElementsCommand
            // resets them.
            if (run && (run->flags & 0x8000) && !(state & 0x0400)) {
                if (app::ShowAlert(2, kAlertClearInDevice) == 2) state |= 0x0800;
                state |= 0x0400;
            }
            int32_t r = mi->transfer_entry(k, (state & 0x0800) ? 1 : 0);
            if (r >= 0) {
                // The module's answer is bounded by the elements the device has.
                r = std::min(r, n);
                int32_t last = k;
                for (int32_t j = k + 1; j < r; ++j) {
                    uint8_t* to = ElementAt(cur_device(), j - 1);
                    const uint8_t* from = ElementAt(cur_device(), j);
                    // Only the flags and the data handle move. Bytes 2 and 3 between them stay
                    // with the position.
                    std::memcpy(to, from, 2);         // flags
                    std::memcpy(to + 4, from + 4, 4); // data handle
                    refresh_element(j - 1);
                    last = j;
                }
                // The last position's handle now also sits one place lower, so it is detached here
                // without being freed.
                SetSurfaceElementData(last, nullptr);
                free_saved_name(last);
                put_flags_at(last, uint16_t(flags_at(last) & ~kElemSelected));
                refresh_element(last);
                if (last != k && has_data(k)) continue; // the moved record at k is examined again
            } else if (r == -2) {
                // -2 ends the walk; other negative answers leave the order alone and go on to the
                // next element.
                break;
            }
        }
        k += backwards ? -1 : 1;
    }
}

// ---- Commands.

namespace {
bool any_selected() {
    return FirstSelectedSurfaceElement() >= 0;
}
bool can_initialize(int32_t k) {
    const uint8_t* e = ElementAt(cur_device(), k);
    const uint16_t f = platform::le16(e);
    // A zero mask fits each bank mode; otherwise all of its bits must be set in the mode. Mask
    // 0x06 with mode 0x04 gives 0x04, so the element is refused.
    const uint8_t mask = e[2];
    return (f & kElemSelected) && !(f & kElemReadOnly) &&
           (!mask || (cur_device()->data[devhdr::kBankMode] & mask) == mask);
}
} // namespace

int32_t CopySurfaceElements(int32_t command) {
    // Bit 0x100 only asks whether the command is available and changes nothing. The other commands
    // with this test follow the same convention.
    if (command & 0x100) return any_selected() ? 1 : 0;
    if (!any_selected()) return 0;
    // The names must go to the system clipboard first. The surface copy then notes that change as
    // already seen; in the reverse order it would make the fresh surface clipboard look stale.
    if (CopySurfaceElementNames() < 0) return -1;
    return CopySurfaceElementsToClipboard(kFilterSelected);
}

int32_t CutSurfaceElements(int32_t command) {
    if (command & 0x100) return any_selected() ? 1 : 0;
    if (!any_selected()) return 0;
    if (CopySurfaceElementNames() < 0) return -1;
    const int32_t copied = CopySurfaceElementsToClipboard(kFilterSelected);
    // Nothing is cleared unless both copies succeeded.
    if (copied < 0) return -1;
    ClearSurfaceElementsCommand(0);
    return copied;
}

int32_t ClearSurfaceElementsCommand(int32_t command) {
    if (command & 0x100) return any_selected() ? 1 : 0;
    // Drops the asked bit and the answer bit, so each Clear command may put the device question
    // again.
    SurfaceEngineState() &= ~uint32_t(0x0C00);
    ClearSurfaceElements(kFilterSelected);
    return 0;
}

int32_t InitializeSurfaceElements(int32_t command) {
    const int32_t n = element_count();
    if (command & 0x100) {
        for (int32_t k = 0; k < n; ++k)
            if (can_initialize(k)) return 1;
        return 0;
    }
    bool opened = false;
    int32_t done = 0;
    for (int32_t k = 0; k < n; ++k) {
        if (!can_initialize(k)) continue;
        // The undo step is opened at the first element that qualifies, so a command that finds
        // none leaves no empty step.
        if (!opened && g_undo.begin) g_undo.begin("Initialize");
        opened = true;
        // The element is recorded before its data is replaced, while the old content is still
        // there.
        if (g_undo.record_element) g_undo.record_element(k);
        // The first failure stops the run. Elements done before it keep their new data and are
        // counted in the result.
        if (!InitSurfaceElementData(k)) break;
        ++done;
    }
    return done;
}

int32_t LoadAndTransmitFile(int32_t option) {
    SurfaceWindow* front = CurrentSurfaceWindow();
    // A device or device editor window in front overrides the caller's option.
    if (front && (front->kind == kDeviceWindow || front->kind == kDeviceEditorWindow)) option = 1;
    const std::string path = g_file_asker ? g_file_asker() : std::string();
    if (path.empty()) return 0;
    const size_t dot = path.find_last_of('.');
    // The type keeps its dot. A path without any dot gives an empty type and is refused with -1
    // below.
    const std::string type = dot == std::string::npos ? std::string() : path.substr(dot);
    if (strcasecmp(type.c_str(), ".MID") != 0 && strcasecmp(type.c_str(), ".SYX") != 0) return -1;
    app::FileSpec spec;
    app::PathToFileSpec(path, spec);
    // This is a reference into the live preferences, so the import sees the changed bit 0x20 at
    // once. The whole byte and the import flag are put back after it, whatever result it returned.
    uint8_t& flags = SurfaceGlobalPrefs()[gprefs::kFlags];
    const uint8_t saved_flags = flags;
    const int16_t saved_import = L().import_flag;
    flags = uint8_t(option ? (flags | 0x20) : (flags & ~0x20));
    L().import_flag = 1;
    const int32_t r = ImportMidiFileToDevices(spec, type);
    L().import_flag = saved_import;
    flags = saved_flags;
    return r;
}

} // namespace mizar::hardware::surface
