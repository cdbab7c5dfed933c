// Element records of the current device: lookup, value data, pending marks, selection, extras,
// and the tagged field lists and variable-length numbers of the assignment and transfer records.
#include <cstring>

#include "app/platform/alert.h"
#include "hardware/surface/device_undo.h"
#include "state.h"

namespace mizar::hardware::surface {
using namespace detail;

namespace {
const char* const kAlertIllegalIndex = "[3][Illegal IINDEX.][No more messages|OK]";
const char* const kAlertUnsupported = "[3][Device \"^0\" is not supported by Module \"^1\". Please make sure "
                                      "that the Module is up to date.][OK]";
constexpr uint32_t kExtraBytes = 24;

Handle cur() {
    return L().current;
}
uint16_t flags_of(const uint8_t* e) {
    return platform::le16(e);
}
void set_flags(uint8_t* e, uint16_t f) {
    platform::put_le16(e, f);
}
// A device can carry an element count while it holds only a header, so the count alone proves
// nothing: HasElements must agree before a record is touched. Functions below that begin with this
// test do nothing, or answer their failure value, for a bad index or when no device is current.
bool valid(int32_t k) {
    return cur() && k >= 0 && k < ElementCount(cur()) && HasElements(cur());
}
// Byte 2 of a record is a mask of bank mode bits that must be set together. With mask 0x03 a mode
// of 0x01 hides the element, while 0x07 shows it. A zero mask hides in no mode.
bool mode_hides(const uint8_t* e) {
    uint8_t mask = e[2];
    return mask && (cur()->data[devhdr::kBankMode] & mask) != mask;
}
// Null has two meanings here: the index is not valid, or the element exists but has no data yet.
// Callers that must tell them apart test valid() first.
Handle data_of(int32_t k) {
    return valid(k) ? ElementDataHandle(cur(), k) : nullptr;
}
} // namespace

// The size test asks for the header plus all records up to and including k, so k = 0 needs one
// complete record behind the header.
Handle ElementDataHandle(Handle device, int k) {
    // A device read from a file keeps its stored count before it is bound and has its records.
    if (!device || k < 0 || k >= ElementCount(device) ||
        app::HandleGetSize(device) < kDeviceHeaderBytes + kElementBytes * uint32_t(k + 1))
        return nullptr;
    // Bytes 4 to 7 of a record hold an object id, not a pointer. It is turned back into a handle
    // on each lookup.
    return static_cast<Handle>(SurfaceObjectOf(platform::le32(ElementAt(device, k) + 4)));
}

uint32_t& SurfaceEngineState() {
    return L().engine_state;
}

// A bad index still gets an answer the caller can read: a negative one gives the first record, one
// past the end the last. Writing through the result then changes that real record, so callers with
// a doubtful index should check it beforehand.
uint8_t* GetSurfaceElement(int32_t k) {
    Handle d = cur();
    int count = d && HasElements(d) ? ElementCount(d) : 0;
    if (count > 0 && k >= 0 && k < count) return ElementAt(d, k);
    if (!L().illegal_index_suppressed) {
        // The flag goes up before the alert is shown, so a second bad index met while the alert is
        // open does not raise another. Answer 2 takes it down again; with any other answer later
        // bad indexes stay silent.
        L().illegal_index_suppressed = true;
        uint8_t state = d ? app::HandleGetState(d) : 0;
        if (d) app::HandleLock(d);
        if (app::ShowAlert(2, kAlertIllegalIndex) == 2) L().illegal_index_suppressed = false;
        // The earlier lock state is put back instead of plainly unlocking, so a device that was
        // locked before the alert is still locked after it.
        if (d) app::HandleSetState(d, state);
    }
    // A device without element records has no valid record: answer a zeroed spare rather than
    // bytes of the header.
    if (count == 0) {
        // The spare is shared by all callers and zeroed at each such call, so nothing written to
        // it lasts.
        static uint8_t spare[kElementBytes];
        std::memset(spare, 0, sizeof spare);
        return spare;
    }
    return ElementAt(d, k < 0 ? 0 : count - 1);
}

// The offset counts from the start of the device block, header included. Unlike a pointer it still
// fits after the block has moved.
int32_t SurfaceElementOffset(const uint8_t* p) {
    return cur() ? int32_t(p - cur()->data) : -1;
}

const SurfaceModelRecord* SurfaceDeviceDescriptionAt(const SurfaceModInfo* mi, int index) {
    if (!mi || !mi->models || index < 0 || index >= mi->model_count) return nullptr;
    return &mi->models[index];
}

// Unlike SurfaceDeviceDescriptionAt this lookup can put up an alert, namely when the device's
// model number is at or beyond the module's model count. The model is a single unsigned byte, so
// no test for negative values is needed.
const SurfaceModelRecord* SurfaceDeviceDescriptionOf(Handle d) {
    SurfaceModInfo* mi = DeviceModInfo(d);
    if (!mi) return nullptr;
    int index = d->data[devhdr::kModelLow];
    if (index < mi->model_count) return &mi->models[index];
    // Both names stay in local strings because the alert parameters are passed as bare character
    // pointers, which have to last until the alert has been shown.
    std::string n = SurfaceDeviceName(d);
    SurfaceModule* m = SurfaceModuleForType(d->data[devhdr::kType]);
    std::string mn = m ? m->Name() : std::string();
    app::SetAlertParams(n.c_str(), mn.c_str());
    ShowSurfaceAlert(kAlertUnsupported);
    return nullptr;
}

const SurfaceElementType* SurfaceElementTypeAt(const SurfaceModInfo* mi, int type) {
    static const SurfaceElementType kDefault = {"-", 0, 0, 0, 0, nullptr};
    if (!mi || !mi->types) return &kDefault;
    // The step through the table is the module's own record size, not sizeof(SurfaceElementType),
    // so plain array indexing would land between records whenever the two differ.
    return reinterpret_cast<const SurfaceElementType*>(reinterpret_cast<const uint8_t*>(mi->types) +
                                                       size_t(type) * mi->type_stride);
}

const SurfaceElementRun* SurfaceElementRunOf(int32_t k) {
    SurfaceModInfo* mi = DeviceModInfo(cur());
    const SurfaceModelRecord* desc =
        mi ? SurfaceDeviceDescriptionAt(mi, cur()->data[devhdr::kModelLow]) : nullptr;
    if (!desc || !desc->runs) return nullptr;
    // A stride of 0 marks a module that supplies a function in place of a table; the same field
    // then holds its address and is called with the index.
    if (mi->run_stride == 0)
        return reinterpret_cast<const SurfaceElementRun* (*)(int32_t)>(const_cast<void*>(desc->runs))(k);
    const uint8_t* run = static_cast<const uint8_t*>(desc->runs);
    const uint8_t* found = nullptr;
    // The table ends with a run at or beyond the element count; an index outside the model, or
    // runs out of order, stop the walk before it could pass that end.
    if (k < 0 || k >= desc->element_count) return nullptr;
    // The walk keeps the last run that starts at or before k. With runs starting at 0, 8 and 24, k
    // = 10 passes 0 and 8, stops at 24 and answers the run at 8. If the first run already starts
    // beyond k, the answer is null.
    for (int i = 0; i <= desc->element_count; ++i) {
        const auto* r = reinterpret_cast<const SurfaceElementRun*>(run);
        if (r->first > k || (found && r->first <= reinterpret_cast<const SurfaceElementRun*>(found)->first))
            break;
        found = run;
        run += mi->run_stride;
    }
    return reinterpret_cast<const SurfaceElementRun*>(found);
}

// Two devices match when their type byte and their model's compat_class agree; flag 1 also asks
// for the same device id, connection and output port. A model without a description matches
// nothing, and the first match in list order wins.
Handle FindSameSurfaceModel(int flag) {
    Handle self = cur();
    if (!self) return nullptr;
    const SurfaceModelRecord* mine = SurfaceDeviceDescriptionOf(self);
    for (Handle d = L().list_head; d; d = NextSurfaceDevice(d)) {
        if (d == self || d->data[devhdr::kType] != self->data[devhdr::kType]) continue;
        if (flag == 1 && (d->data[devhdr::kDeviceId] != self->data[devhdr::kDeviceId] ||
                          Get16(d, devhdr::kConnection) != Get16(self, devhdr::kConnection) ||
                          d->data[devhdr::kOutPort] != self->data[devhdr::kOutPort]))
            continue;
        const SurfaceModelRecord* other = SurfaceDeviceDescriptionOf(d);
        if (mine && other && mine->compat_class == other->compat_class) return d;
    }
    return nullptr;
}

// -1 means that there is no data block, which differs from a block of size 0.
int32_t GetSurfaceElementDataSize(int32_t k) {
    Handle h = data_of(k);
    return h ? int32_t(app::HandleGetSize(h)) : -1;
}

int32_t SurfaceElementTypeSize(int32_t k) {
    if (!valid(k)) return 0;
    const SurfaceElementType* t = SurfaceElementTypeAt(DeviceModInfo(cur()), ElementAt(cur(), k)[3]);
    int32_t size = t->data_size;
    // A negative size in the type table is handed on unchanged, since adding the name or the extra
    // bytes would spoil it.
    if (size < 0) return size;
    // The name may reach past the plain data: with data_size 10, a name at offset 8 and a length
    // of 16 the size becomes 24. The extra bytes come on top of that for edit buffer elements.
    if (t->name_offset >= 0) size = std::max(size, t->name_offset + int32_t(t->name_length));
    if (flags_of(ElementAt(cur(), k)) & kElemEditBuffer) size += int32_t(t->extra_size);
    return size;
}

// This swaps the stored id and nothing more. The block it replaces is not freed, so the caller
// must hold its handle or lose it.
void SetSurfaceElementData(int32_t k, Handle data) {
    if (!valid(k)) return;
    platform::put_le32(ElementAt(cur(), k) + 4, SurfaceIdOf(data));
}

// Answers the data pointer, or null on failure. An unchanged size returns early without reporting
// a setup change, and an element without data gets a new zeroed block.
uint8_t* SetSurfaceElementDataSize(int32_t k, int32_t size) {
    if (!valid(k) || size < 0) return nullptr;
    // Data arriving from a file being played into the devices can be put back as one step.
    if (L().import_flag && SurfaceUndoStepOpen()) RecordSurfaceElementUndo(k);
    Handle h = data_of(k);
    if (h) {
        if (app::HandleGetSize(h) == uint32_t(size)) return h->data;
        uint8_t* p = SurfaceSetHandleSize(h, uint32_t(size));
        SurfaceSetupChanged(4);
        return p;
    }
    Handle d = cur();
    h = SurfaceNewHandleClear(uint32_t(size));
    if (!h) return nullptr;
    L().current = d; // the allocation may have run the memory-full path
    SetSurfaceElementData(k, h);
    SurfaceSetupChanged(4);
    return h->data;
}

// Stops at the first failure and leaves the elements before it at their new size.
int32_t SetSurfaceElementRangeSize(int32_t first, int32_t size, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        if (!SetSurfaceElementDataSize(first + i, size)) return 0;
    return 1;
}

void DeleteSurfaceElementData(int32_t k) {
    Handle h = data_of(k);
    if (!h) return;
    // The record lets go of the block before it is freed, so that no step in between can reach it
    // through the element. The handle is kept in h for the two calls that forget and free it.
    SetSurfaceElementData(k, nullptr);
    uint8_t* e = ElementAt(cur(), k);
    // Despite its name MarkSurfaceElementRange takes pending marks away. An element without data
    // may not be pending, as MarkSurfaceElementDirty refuses it, so the mark has to go with the
    // data.
    if (flags_of(e) & kElemPending) MarkSurfaceElementRange(k, k);
    SurfaceForgetObject(h);
    app::HandleFree(h);
    // With the data gone the size is -1, so this call queues a refresh but does not set the edited
    // flag.
    SendSurfaceElementWhole(k);
    SurfaceSetupChanged(4);
}

void DeleteSurfaceElementDataRange(int32_t first, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        DeleteSurfaceElementData(first + i);
}

int32_t HaveSurfaceElementsData(int32_t first, int32_t last) {
    for (int32_t k = first; k <= last; ++k)
        if (!data_of(k)) return 0;
    return 1;
}

// Answers 1 if the element is pending afterwards, including when it already was. That case returns
// before the counter, which keeps kSendCount equal to the number of marked records.
int32_t MarkSurfaceElementDirty(int32_t k) {
    if (!valid(k)) return 0;
    uint8_t* e = ElementAt(cur(), k);
    if (mode_hides(e) || !data_of(k) || (flags_of(e) & kElemReadOnly)) return 0;
    if (flags_of(e) & kElemPending) return 1;
    Handle d = cur();
    SetDeviceState(d, DeviceState(d) | kDevElementsPending);
    Put16(d, devhdr::kSendCount, uint16_t(Get16(d, devhdr::kSendCount) + 1));
    set_flags(e, flags_of(e) | kElemPending);
    return 1;
}

int32_t MarkSurfaceElementsDirty(int32_t first, int32_t last) {
    int32_t all = 1;
    for (int32_t k = first; k <= last; ++k)
        if (!MarkSurfaceElementDirty(k)) all = 0;
    return all;
}

// Removes pending marks and lowers the device's count with each one. Starting from a count of 2,
// two marked elements lead to 1 and then 0, at which point the device's pending state is dropped
// too.
void MarkSurfaceElementRange(int32_t first, int32_t last) {
    Handle d = cur();
    for (int32_t k = first; k <= last; ++k) {
        if (!valid(k)) continue;
        uint8_t* e = ElementAt(d, k);
        if (!(flags_of(e) & kElemPending)) continue;
        int32_t n = int16_t(Get16(d, devhdr::kSendCount)) - 1;
        // More marks than the count allows for means the two have drifted apart. The count is held
        // at 0 and the device is flagged for a recount.
        if (n < 0) {
            SetDeviceState(d, DeviceState(d) | kDevRecount);
            n = 0;
        }
        Put16(d, devhdr::kSendCount, uint16_t(n));
        if (n == 0) SetDeviceState(d, DeviceState(d) & ~kDevElementsPending);
        set_flags(e, flags_of(e) & ~kElemPending);
    }
}

int32_t AreSurfaceElementsLocal(int32_t first, int32_t last) {
    for (int32_t k = first; k <= last; ++k)
        if (!valid(k) || !(flags_of(ElementAt(cur(), k)) & kElemPending)) return 0;
    return 1;
}
int32_t AreSurfaceElementsFlagged(int32_t first, int32_t last) {
    for (int32_t k = first; k <= last; ++k)
        if (!valid(k) || !(flags_of(ElementAt(cur(), k)) & kElemModuleFlag)) return 0;
    return 1;
}

// The marks in the records decide; count and pending state are rebuilt from them. HasElements is
// part of the loop condition so that a device with just a header ends up with 0.
void RecountPendingSurfaceElements() {
    Handle d = cur();
    if (!d) return;
    SetDeviceState(d, DeviceState(d) & ~(0x01 | 0x40 | 0x80 | kDevRecount));
    uint16_t n = 0;
    for (int k = 0; HasElements(d) && k < ElementCount(d); ++k)
        if (flags_of(ElementAt(d, k)) & kElemPending) ++n;
    Put16(d, devhdr::kSendCount, n);
    if (n) SetDeviceState(d, DeviceState(d) | kDevElementsPending);
}

// An offset inside the data sets the edited flag; an element with no data, or an offset outside
// it, gets the refresh alone. Bit 0x100 of the engine state holds back the refresh but not the
// flag.
void SendSurfaceElementValue(int32_t k, int32_t offset, int32_t /*count*/) {
    if (!valid(k)) return;
    uint8_t* e = ElementAt(cur(), k);
    int32_t size = GetSurfaceElementDataSize(k);
    if (size >= 0 && offset >= 0 && offset < size) set_flags(e, flags_of(e) | kElemEdited);
    if (SurfaceEngineState() & 0x100) return;
    QueueSurfaceRefresh(cur(), int32_t(kDeviceHeaderBytes + kElementBytes * uint32_t(k)),
                        int32_t(kElementBytes));
}

void SendSurfaceElementWhole(int32_t k) {
    SendSurfaceElementValue(k, 0, GetSurfaceElementDataSize(k));
}

void ClearSurfaceElementChange(int32_t k) {
    if (!valid(k)) return;
    uint8_t* e = ElementAt(cur(), k);
    set_flags(e, flags_of(e) & ~kElemEdited);
    if (data_of(k)) SendSurfaceElementWhole(k);
}

void ClearSelectedSurfaceElement() {
    if (cur()) Put16(cur(), devhdr::kSelected, 0xFFFF);
}

// Answers the new selection, -1 for none, or -2 when the module refuses. The old selection is
// cleared before the module is asked, so after a refusal nothing is selected. Bit 2 of the
// module's answer keeps the element from being marked as pending.
int32_t SelectSurfaceElement(int32_t k) {
    Handle d = cur();
    if (!d) return -1;
    if (k >= ElementCount(d)) k = -1;
    int32_t old = int16_t(Get16(d, devhdr::kSelected));
    if (uint16_t(k) == Get16(d, devhdr::kSelected)) return k;
    ClearSelectedSurfaceElement();
    int32_t r = 0;
    SurfaceModInfo* mi = DeviceModInfo(d);
    if (mi && mi->select_entry) {
        r = mi->select_entry(k, old);
        if (r < 0) return -2;
        if (r == 42) r = 2;
    }
    Put16(d, devhdr::kSelected, uint16_t(k));
    if (k < 0) return k;
    if (!(r & 2) && !(flags_of(ElementAt(d, k)) & kElemNoSelectMark)) MarkSurfaceElementDirty(k);
    return k;
}

// A negative mode flips each element, 0 deselects and any other value selects.
void SetSurfaceElementSelection(int32_t first, int32_t count, int mode) {
    for (int32_t k = first; k < first + count; ++k) {
        if (!valid(k)) continue;
        uint8_t* e = ElementAt(cur(), k);
        bool sel = flags_of(e) & kElemSelected;
        bool want = mode < 0 ? !sel : mode != 0;
        if (want != sel) set_flags(e, uint16_t(flags_of(e) ^ kElemSelected));
    }
}

void SelectAllSurfaceElements(int mode) {
    // The default device has a header only: its element count must not be walked.
    if (!HasElements(cur())) return;
    SetSurfaceElementSelection(0, ElementCount(cur()), mode);
}

int32_t FirstSelectedSurfaceElement() {
    if (!HasElements(cur())) return -1;
    for (int k = 0; k < ElementCount(cur()); ++k)
        if (flags_of(ElementAt(cur(), k)) & kElemSelected) return k;
    return -1;
}
int32_t LastSelectedSurfaceElement() {
    if (!HasElements(cur())) return -1;
    for (int k = ElementCount(cur()) - 1; k >= 0; --k)
        if (flags_of(ElementAt(cur(), k)) & kElemSelected) return k;
    return -1;
}

// The binary search relies on the extras being sorted by the 16-bit index in their first two
// bytes, an order that GetSurfaceElementExtra keeps.
uint8_t* FindSurfaceElementExtra(int32_t k) {
    Handle x = cur() ? static_cast<Handle>(SurfaceObjectOf(Get32(cur(), devhdr::kExtras))) : nullptr;
    if (!x) return nullptr;
    int lo = 0, hi = int(app::HandleGetSize(x) / kExtraBytes) - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int16_t idx = platform::le16s(x->data + mid * kExtraBytes);
        if (idx == k) return x->data + mid * kExtraBytes;
        if (idx < k)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

uint8_t* GetSurfaceElementExtra(int32_t k) {
    if (uint8_t* e = FindSurfaceElementExtra(k)) return e;
    Handle d = cur();
    if (!d) return nullptr;
    Handle x = static_cast<Handle>(SurfaceObjectOf(Get32(d, devhdr::kExtras)));
    uint32_t at = 0;
    if (!x) {
        x = SurfaceNewHandleClear(kExtraBytes);
        if (!x) return nullptr;
        Put32(d, devhdr::kExtras, SurfaceIdOf(x));
    } else {
        uint32_t n = app::HandleGetSize(x) / kExtraBytes;
        // Finds the place that keeps the order: with extras for 2, 5 and 9, a new one for 7 goes
        // in at position 2.
        while (at < n && platform::le16s(x->data + at * kExtraBytes) < k)
            ++at;
        if (!SurfaceInsertBytes(x, int32_t(at * kExtraBytes), int32_t(kExtraBytes))) return nullptr;
    }
    uint8_t* r = x->data + at * kExtraBytes;
    platform::put_le16(r, uint16_t(k));
    // A new extra names its own element as source, so SurfaceElementSource gives the same answer
    // as it did without the extra.
    platform::put_le32(r + 2, uint32_t(k));
    platform::put_le32(r + 10, 0xFFFFFFFFu);
    r[14] &= 0xFE;
    return r;
}

// A negative k sets the source before reading it: k = -5 with value 3 stores 3 for element 5 and
// answers 3. Stored values from 0x1000000 up, which include negative ones, read back as -2.
int32_t SurfaceElementSource(int32_t k, int32_t value) {
    if (k < 0) {
        k = -k;
        if (uint8_t* r = GetSurfaceElementExtra(k)) platform::put_le32(r + 2, uint32_t(value));
    }
    uint8_t* r = FindSurfaceElementExtra(k);
    if (!r) return k;
    uint32_t s = platform::le32(r + 2);
    return s >= 0x1000000 ? -2 : int32_t(s);
}

// Each entry is a tag byte, a length and that many data bytes; tag 0 ends the list. The answer
// points at the length, not at the data behind it.
const uint8_t* FindTaggedField(const uint8_t* list, uint8_t tag) {
    if (!list) return nullptr;
    while (*list) {
        const uint8_t* len = list + 1;
        if (*list == tag) return len;
        uint32_t n = ReadVarLength(len);
        // The width of the length is worked out again from its value, so lists must hold lengths
        // in their shortest form, as WriteVarLength writes them.
        list = len + VarLengthSize(n) + n;
    }
    return nullptr;
}

uint32_t ReadVarLength(const uint8_t* p) {
    uint32_t v = 0;
    // Five groups hold 32 bits; a longer run is bad data and stops there.
    for (int i = 0; i < 5; ++i) {
        // Seven bits per byte, highest group first, with the top bit set on all but the last: 0x81
        // 0x48 gives 1 * 128 + 72 = 200.
        v = (v << 7) | (p[i] & 0x7F);
        if (!(p[i] & 0x80)) break;
    }
    return v;
}

int VarLengthSize(uint32_t v) {
    int n = 1;
    while (v >= 128) {
        v >>= 7;
        ++n;
    }
    return n;
}

// Needs room for up to five bytes and answers the position behind the last one written. 200
// becomes 0x81 0x48.
uint8_t* WriteVarLength(uint8_t* p, uint32_t v) {
    int n = VarLengthSize(v);
    for (int i = n - 1; i >= 0; --i)
        *p++ = uint8_t(((v >> (7 * i)) & 0x7F) | (i ? 0x80 : 0));
    return p;
}

} // namespace mizar::hardware::surface
