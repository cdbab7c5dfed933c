// The Setup window's items: positions and selection of the computer and the devices, the order
// they are shown in, snapping dropped icons and deleting the selected devices.
#include "hardware/surface/setup.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/platform/alert.h"
#include "hardware/surface/assignments.h"
#include "hardware/surface/files.h"
#include "hardware/surface/modinfo.h"
#include "hardware/surface/refresh.h"
#include "hardware/surface/surface_windows.h"
#include "platform/core/byteorder.h"
#include "state.h"

namespace mizar::hardware::surface {
namespace {

// Keeps the position and selection of the Setup window's items and answers its clicks, keys, drags
// and deletions. A null handle stands for the computer, whose state lies in the global
// preferences; a device keeps its own state in its header. Selection and moves go through
// GetSetupItemState and PutSetupItemState, usually for the handles SetupItems collects, followed
// by a redraw. Pictures are fetched once per device into a block the device refers to, and their
// sizes feed both the placing beside a host and the collision test for new icons.
const char* const kAlertDeleteDevices =
    "[3][Do you really want to delete all selected Devices (undo not possible)?][Cancel|OK]"; // D6
constexpr uint8_t kSetupListBit = 0x04;

// Returns null for a device whose handle is shorter than the header. Callers must test for that:
// reading then yields a default state and writing does nothing.
uint8_t* state_bytes(Handle item) {
    if (!item) return SurfaceGlobalPrefs();
    return app::HandleGetSize(item) >= kDeviceHeaderBytes ? item->data + kDeviceItemState : nullptr;
}

void redraw_setup() {
    if (SurfaceWindow* w = FindSurfaceWindow(
            nullptr, (uint32_t(kDeviceListWindow) << 16) | kAnyData | kAnyDevice, nullptr, nullptr))
        RedrawSurfaceWindow(w);
}

// A device connected through another device sits right of it, on its row.
void place_beside_host(Handle d) {
    // The connection field is an index resolved through SurfaceDeviceAt. With no host, or a device
    // that names itself, the stored position stays as it is.
    Handle host = SurfaceDeviceAt(platform::le16s(d->data + devhdr::kConnection));
    if (!host || host == d) return;
    const SetupItemState h = GetSetupItemState(host);
    SetupItemState s = GetSetupItemState(d);
    // Positions are picture centres, so half of each width plus a gap of 4 separates them. A host
    // at x 100 that is 64 wide and a device 40 wide give 100 + 32 + 20 + 4 = 156.
    const int32_t x = h.x + SetupItemPictureSize(host).width / 2 + SetupItemPictureSize(d).width / 2 + 4;
    s.x = int16_t(std::min<int32_t>(x, 32000));
    s.y = h.y;
    PutSetupItemState(d, s);
}

void set_selected(Handle item, bool on) {
    SetupItemState s = GetSetupItemState(item);
    // Bit 0 is the selection; the other flag bits pass through unchanged.
    s.flags = on ? (s.flags | 1) : (s.flags & ~1);
    PutSetupItemState(item, s);
}

// The idle callback captures nothing, so the handle travels through this variable. It may be stale
// by then and must be looked up in the device list before use.
Handle g_open_later = nullptr; // the device a double click opens from the idle pass

} // namespace

SetupItemState GetSetupItemState(Handle item) {
    SetupItemState s;
    // Three little-endian 16-bit words: x, y, flags. PutSetupItemState writes the same layout, so
    // the two must change together.
    if (const uint8_t* p = state_bytes(item)) {
        s.x = platform::le16s(p);
        s.y = platform::le16s(p + 2);
        s.flags = platform::le16(p + 4);
    }
    return s;
}
void PutSetupItemState(Handle item, const SetupItemState& s) {
    if (uint8_t* p = state_bytes(item)) {
        platform::put_le16(p, uint16_t(s.x));
        platform::put_le16(p + 2, uint16_t(s.y));
        platform::put_le16(p + 4, s.flags);
    }
}
bool IsSetupItemSelected(Handle item) {
    return GetSetupItemState(item).flags & 1;
}

// Orders names so that "Pad 2" comes before "Pad 10": both runs of digits are found, and the
// shorter one is the smaller number. Letters compare by byte value, so case counts. Zero does not
// mean identical text: "A 1" and "A-01" compare equal.
int NaturalCompare(const char* a, const char* b) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // Blanks and punctuation below '0' do not count.
    auto skip = [](const char*& p) {
        // The cast keeps bytes above 127 from turning negative where char is signed; they would
        // otherwise be skipped as if they were blanks.
        while (*p && static_cast<unsigned char>(*p) < '0')
            ++p;
    };
    for (;;) {
        skip(a);
        skip(b);
        if (!*a || !*b) break;
        if (digit(*a) && digit(*b)) {
            // Runs of digits compare by value: leading zeros skipped, then length, then digits.
            while (*a == '0' && digit(a[1]))
                ++a;
            // The last zero of a run stays, so "00" becomes "0" and still counts as a number of
            // one digit.
            while (*b == '0' && digit(b[1]))
                ++b;
            size_t na = 0, nb = 0;
            while (digit(a[na]))
                ++na;
            while (digit(b[nb]))
                ++nb;
            if (na != nb) return na < nb ? -1 : 1;
            if (int c = std::strncmp(a, b, na)) return c < 0 ? -1 : 1;
            a += na, b += nb;
            continue;
        }
        const unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        if (ca != cb) return ca < cb ? -1 : 1;
        ++a, ++b;
    }
    // At least one name is used up here. The one with characters left sorts later, so "Pad" comes
    // before "Pad 1".
    return *a ? 1 : *b ? -1 : 0;
}

SurfaceWindow* setup_window() {
    return FindSurfaceWindow(nullptr, (uint32_t(kDeviceListWindow) << 16) | kAnyData | kAnyDevice, nullptr,
                             nullptr);
}

bool SetupListView() {
    // An open window decides; the template answers while none is open, and with neither the result
    // is icon view.
    if (const SurfaceWindow* w = setup_window()) return w->tmpl.options[0] & kSetupListBit;
    const SurfaceWindowTemplate* t =
        SurfaceWindowTemplateOf(uint16_t(kSurfaceWindowFlag + kDeviceListWindow));
    return t && (t->options[0] & kSetupListBit);
}
void SetSetupListView(bool list) {
    if (list == SetupListView()) return;
    auto flip = [list](uint8_t& option) {
        option = uint8_t(list ? (option | kSetupListBit) : (option & ~kSetupListBit));
    };
    // Window and template are both changed, so that SetupListView gives the same answer after the
    // window is closed.
    if (SurfaceWindow* w = setup_window()) flip(w->tmpl.options[0]);
    if (SurfaceWindowTemplate* t = SurfaceWindowTemplateOf(uint16_t(kSurfaceWindowFlag + kDeviceListWindow)))
        flip(t->options[0]);
    SurfaceSetupChanged(6);
    redraw_setup();
}
int32_t SetSetupViewMode(int32_t command) {
    const bool list = (command & 0x7F) == 1;
    // With bit 0x200 the call changes nothing and reports whether the named view is the current
    // one: 0x201 asks about list view, 0x001 switches to it. Low seven bits other than 1 mean icon
    // view.
    if (command & 0x200) return list == SetupListView() ? 1 : 0;
    SetSetupListView(list);
    return 1;
}

std::vector<Handle> SortedDevices(bool list_view) {
    std::vector<Handle> v;
    for (Handle d = SurfaceDeviceListHead(); d; d = NextSurfaceDevice(d))
        v.push_back(d);
    if (list_view) {
        // The stable sort leaves devices whose names compare equal in device list order, so rows
        // do not change places between calls.
        std::stable_sort(v.begin(), v.end(), [](Handle a, Handle b) {
            return NaturalCompare(SurfaceDeviceName(a).c_str(), SurfaceDeviceName(b).c_str()) < 0;
        });
    } else {
        std::stable_sort(v.begin(), v.end(), [](Handle a, Handle b) {
            const SetupItemState sa = GetSetupItemState(a), sb = GetSetupItemState(b);
            // Row before column: an icon at (200, 50) comes before one at (10, 60).
            return sa.y != sb.y ? sa.y < sb.y : sa.x < sb.x;
        });
    }
    return v;
}

std::vector<Handle> SetupItems() {
    // The computer comes first as the null entry, so the result is never empty and callers must
    // check an item before reading its data.
    std::vector<Handle> v{nullptr};
    for (Handle d = SurfaceDeviceListHead(); d; d = NextSurfaceDevice(d))
        v.push_back(d);
    return v;
}

void SelectAllSetupItems() {
    for (Handle item : SetupItems())
        set_selected(item, true);
    redraw_setup();
}
void ToggleSetupSelection() {
    for (Handle item : SetupItems())
        set_selected(item, !IsSetupItemSelected(item));
    redraw_setup();
}
void SelectOnlySetupItem(Handle only) {
    // Passing null selects the computer alone, since it matches the null entry of SetupItems.
    for (Handle item : SetupItems())
        set_selected(item, item == only);
    redraw_setup();
}
void DeselectAllSetupItems() {
    for (Handle item : SetupItems())
        set_selected(item, false);
    redraw_setup();
}
int32_t CountSelectedDevices() {
    int32_t n = 0;
    // Walks the device list itself, so a selected computer is not counted and cannot enable
    // deletion.
    for (Handle d = SurfaceDeviceListHead(); d; d = NextSurfaceDevice(d))
        n += IsSetupItemSelected(d) ? 1 : 0;
    return n;
}

int32_t ForEachSetupItem(bool selected_only, const std::function<int32_t(Handle)>& action) {
    int32_t visited = 0;
    // The handles are collected before the first action runs, while the selection is tested just
    // before each item. An action that changes the selection therefore affects the items still to
    // come.
    for (Handle item : SetupItems()) {
        if (selected_only && !IsSetupItemSelected(item)) continue;
        ++visited;
        // A nonzero result ends the walk; the item that stopped it is included in the returned
        // count.
        if (action(item)) break;
    }
    return visited;
}

void ShowSetupItem(Handle item, bool extend) {
    // Extending toggles this item alone. A plain click on an item already selected leaves the
    // whole group selected, so MoveSelectedSetupItems can still move it together.
    if (extend)
        set_selected(item, !IsSetupItemSelected(item));
    else if (!IsSetupItemSelected(item))
        SelectOnlySetupItem(item);
    if (item) SelectSurfaceDevice(item);
    RunSurfaceRefresh();
    redraw_setup();
}

void ClickSetupItem(Handle item, uint16_t modifiers, bool mouse_down, bool double_click) {
    // The modifier bits that extend the selection differ: 0x04 with the mouse button down, 0x03
    // otherwise.
    const bool extend = mouse_down ? (modifiers & 0x04) != 0 : (modifiers & 0x03) != 0;
    ShowSetupItem(item, extend);
    if (!double_click || !item) return;
    // The click is still being handled: the device window opens when it is over.
    g_open_later = item;
    RunWhenIdle([] {
        Handle d = g_open_later;
        g_open_later = nullptr;
        // The device may have been deleted since the click, so the handle is only compared until
        // it turns up in the list. After two quick double clicks the first callback opens the
        // later device; the second finds null, which matches no entry.
        for (Handle at = SurfaceDeviceListHead(); at; at = NextSurfaceDevice(at))
            if (at == d) {
                // A unit that is one panel has no element list: its panel's editor opens instead.
                if (!OpenSurfaceDeviceWindow(d) && IsFullPanelDevice(d)) OpenSurfaceElementEditor(d, 0);
                return;
            }
    });
}

int32_t SetupWindowKey(int step) {
    const bool list = SetupListView();
    std::vector<Handle> order;
    // List view leaves the computer out, so there a selected computer alone counts as nothing
    // selected.
    if (!list) order.push_back(nullptr);
    for (Handle d : SortedDevices(list))
        order.push_back(d);
    Handle found = nullptr;
    bool any = false;
    for (Handle item : order)
        if (IsSetupItemSelected(item)) {
            // A positive step ends on the last selected item in display order, a negative or zero
            // step on the first. A null result with `any` set means the computer was found, so
            // `found` alone cannot tell whether there is a selection.
            if (!any || step > 0) found = item;
            any = true;
            if (step < 0) break;
        }
    if (!any) {
        // Nothing selected: the computer in icon view, the first device of the list in list view.
        Handle first = list ? SurfaceDeviceListHead() : nullptr;
        if (!list || first) ClickSetupItem(first, 0, false);
        return 0;
    }
    if (found) SelectSurfaceDevice(found);
    return 1;
}

SetupPictureSize SetupItemPictureSize(Handle item) {
    if (!item) return {32, kSetupPictureHeight};
    const SurfacePictureRecord r = SurfaceDevicePicture(item);
    if (!r.data) return {kSetupDefaultPictureWidth, kSetupPictureHeight};
    const SurfacePicture pic{r.data, r.size, r.id};
    return SetupPictureSizeOf(&pic);
}
bool SurfacePngSize(const uint8_t* data, uint32_t size, uint16_t* width, uint16_t* height) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // A PNG begins with 8 signature bytes, then a chunk length and the type "IHDR" at offset 12,
    // then width and height as big-endian words at 16 and 20; hence the minimum of 24 bytes.
    if (!data || size < 24 || std::memcmp(data, kSignature, 8) != 0 || std::memcmp(data + 12, "IHDR", 4) != 0)
        return false;
    const uint32_t w = platform::be32(data + 16), h = platform::be32(data + 20);
    // The sizes are returned in 16 bits, so larger ones are refused rather than cut off. On
    // failure the outputs keep their old values.
    if (w == 0 || h == 0 || w > 0xFFFF || h > 0xFFFF) return false;
    *width = uint16_t(w), *height = uint16_t(h);
    return true;
}

// The first call copies the model's picture into a new block and stores its identifier in the
// device header; later calls reuse that block. It holds the data identifier at 0, the length at 4,
// the picture identifier at 8, width and height at 12 and 14, and the image after the record.
// Failures return the default size.
SurfacePictureRecord SurfaceDevicePicture(Handle d) {
    SurfacePictureRecord none;
    none.width = uint16_t(kSetupDefaultPictureWidth), none.height = uint16_t(kSetupPictureHeight);
    if (!d || app::HandleGetSize(d) < kDeviceHeaderBytes) return none;
    auto* block = static_cast<uint8_t*>(SurfaceObjectOf(platform::le32(d->data + devhdr::kBlock)));
    if (!block) {
        const SurfaceModelRecord* model = SurfaceDeviceDescriptionOf(d);
        const SurfacePicture* pic = model ? model->picture : nullptr;
        if (!pic || !pic->png || pic->length == 0) return none;
        block = static_cast<uint8_t*>(SurfaceNewPtrQuiet(kPictureRecordBytes + pic->length));
        if (!block) return none;
        std::memset(block, 0, kPictureRecordBytes);
        std::memcpy(block + kPictureRecordBytes, pic->png, pic->length);
        platform::put_le32(block, SurfaceIdOf(block + kPictureRecordBytes));
        platform::put_le32(block + 4, pic->length);
        // A picture without an identifier of its own gets one from its type and the device's place.
        int32_t index = 0;
        for (Handle at = SurfaceDeviceListHead(); at && at != d; at = NextSurfaceDevice(at))
            ++index;
        // The third device in the list, with type 0x27 and no cache key, gets 0x27 << 16 | 2 =
        // 0x270002.
        const uint32_t id =
            pic->cache_key ? pic->cache_key : uint32_t(d->data[devhdr::kType]) << 16 | uint32_t(index);
        platform::put_le32(block + 8, id);
        platform::put_le32(d->data + devhdr::kBlock, SurfaceIdOf(block));
    }
    // The block is checked before use: it may come from a file.
    const uint32_t room = app::MemBlockSize(block);
    if (room < kPictureRecordBytes) return none;
    SurfacePictureRecord r;
    r.size = platform::le32(block + 4);
    r.id = platform::le32(block + 8);
    r.data = static_cast<const uint8_t*>(SurfaceObjectOf(platform::le32(block)));
    // The image must start right behind the record and fit in the block. The subtraction cannot
    // wrap, because a block smaller than the record was refused above.
    if (r.data != block + kPictureRecordBytes || r.size > room - kPictureRecordBytes) return none;
    r.width = platform::le16(block + 12), r.height = platform::le16(block + 14);
    // Zero width marks a picture not yet measured, as in a freshly built block. The size is
    // written back, so the PNG header is parsed once.
    if (r.width == 0) {
        if (!SurfacePngSize(r.data, r.size, &r.width, &r.height)) return none;
        platform::put_le16(block + 12, r.width);
        platform::put_le16(block + 14, r.height);
    }
    return r;
}

// Returns a reference so that the caller can install a drawer by assignment. Until then it is
// null, and DrawSurfacePicture draws nothing yet still returns 1.
SurfacePictureDrawer& SurfacePictureDrawerSet() {
    static SurfacePictureDrawer drawer = nullptr;
    return drawer;
}

int32_t DrawSurfacePicture(uint8_t* record, int32_t x, int32_t y, int32_t width, int32_t height,
                           int32_t flags, int32_t alpha) {
    SurfacePictureRecord r;
    if (record) {
        r.size = platform::le32(record + 4);
        r.id = platform::le32(record + 8);
        r.data = static_cast<const uint8_t*>(SurfaceObjectOf(platform::le32(record)));
        r.width = platform::le16(record + 12), r.height = platform::le16(record + 14);
        if (r.width == 0 || r.height == 0) {
            if (SurfacePngSize(r.data, r.size, &r.width, &r.height)) {
                platform::put_le16(record + 12, r.width);
                platform::put_le16(record + 14, r.height);
            } else {
                // Clearing the record also drops the data pointer, so an unreadable image takes
                // the default size below and reaches the drawer without data.
                r = SurfacePictureRecord{};
            }
        }
    }
    if (!r.data) r.width = uint16_t(kSetupDefaultPictureWidth), r.height = uint16_t(kSetupPictureHeight);
    // One side given: the other in proportion; none: the image's own size.
    if (width <= 0 && height <= 0) {
        width = r.width, height = r.height;
    } else if (width <= 0) {
        // A 200 by 100 image with height 50 gets width 50 * 200 / 100 = 100. The 64-bit product
        // avoids overflow, and r.height is not zero here since unmeasured images were dealt with
        // above.
        width = int32_t(int64_t(height) * r.width / r.height);
    } else if (height <= 0) {
        height = int32_t(int64_t(width) * r.height / r.width);
    }
    // A very flat or narrow image can round down to zero on the derived side; nothing is drawn
    // then.
    if (width <= 0 || height <= 0) return 0;
    if (SurfacePictureDrawer draw = SurfacePictureDrawerSet()) draw(r, x, y, width, height, flags, alpha);
    return 1;
}

SetupPictureSize SetupPictureSizeOf(const SurfacePicture* pic) {
    uint16_t pw = 0, ph = 0;
    // A placeholder of a few pixels says nothing about the device: the default picture instead.
    if (pic && SurfacePngSize(pic->png, pic->length, &pw, &ph) && pw >= 8 && ph >= 8) {
        const int32_t w = pw, h = ph;
        // Pictures are shrunk to the row's picture height but never enlarged, and keep at least
        // one pixel of width.
        int32_t dh = std::min(h, kSetupPictureHeight), dw = std::max<int32_t>(1, w * dh / h);
        if (dw > kSetupColumn - 8) {
            dw = kSetupColumn - 8;
            // Worked out from the original size, not from the already rounded one, so that the
            // proportions do not drift.
            dh = std::max<int32_t>(1, h * dw / w);
        }
        return {dw, dh};
    }
    return {kSetupDefaultPictureWidth, kSetupPictureHeight};
}

void SnapSetupPosition(int32_t x, int32_t y, int32_t dx, int32_t dy, int16_t* out_x, int16_t* out_y) {
    // Half a column is added before the division, so x goes to the nearest column. Negative
    // results become 0.
    const int32_t nx = std::max<int32_t>(0, (x + dx + kSetupColumn / 2) / kSetupColumn * kSetupColumn);
    // Unlike x, y rounds down with a tolerance of 4: a drop 4 above the next row still reaches it,
    // a drop 5 above falls back to the row before.
    const int32_t ny = std::max<int32_t>(0, (y + dy + 4) / kSetupRow * kSetupRow);
    *out_x = int16_t(std::min<int32_t>(nx, 32000));
    *out_y = int16_t(std::min<int32_t>(ny, 32000));
}

void AnnounceDraggedSetupDevices() {
    for (Handle d = SurfaceDeviceListHead(); d; d = NextSurfaceDevice(d)) {
        if (!IsSetupItemSelected(d) || !(d->data[devhdr::kMode] & 0x80)) continue;
        const std::string text = "--- " + SurfaceDeviceName(d) + " ---";
        // The pointer is valid only during this pass of the loop, because the text is destroyed at
        // its end.
        SurfaceDispatch(d, 5, 0, reinterpret_cast<intptr_t>(text.c_str()), intptr_t(text.size()));
    }
}

void MoveSelectedSetupItems(int32_t dx, int32_t dy) {
    bool moved = false;
    std::vector<Handle> hosted;
    for (Handle item : SetupItems()) {
        SetupItemState s = GetSetupItemState(item);
        if (!(s.flags & 1)) continue;
        // x and y are passed by value, so the same fields can serve as outputs.
        SnapSetupPosition(s.x, s.y, dx, dy, &s.x, &s.y);
        PutSetupItemState(item, s);
        moved = true;
        if (item && platform::le16s(item->data + devhdr::kConnection) >= 0 &&
            (item->data[devhdr::kMode] & 0x80))
            hosted.push_back(item);
    }
    // Done after every selected item has its new position. A host further down the list may move
    // in the same drag, and placing its device earlier would use the old place.
    for (Handle d : hosted)
        place_beside_host(d);
    if (moved) SurfaceSetupChanged(6);
    redraw_setup();
}

int32_t DeleteSelectedDevices(int32_t command) {
    // Bit 0x100 asks whether the command is available and deletes nothing.
    if (command & 0x100) return CountSelectedDevices() > 0 ? 1 : 0;
    if (!SurfaceDeviceListHead()) {
        SurfaceSetupChanged(7);
        return 0;
    }
    if (CountSelectedDevices() == 0) return 0;
    // Button 2 is OK; any other answer leaves the devices alone.
    if (app::ShowAlert(2, kAlertDeleteDevices) != 2) return 0;
    std::vector<Handle> gone;
    for (Handle d = SurfaceDeviceListHead(); d; d = NextSurfaceDevice(d))
        if (IsSetupItemSelected(d)) gone.push_back(d);
    // The handles were collected first because deleting during the walk would leave
    // NextSurfaceDevice starting from a device that is gone.
    for (Handle d : gone)
        DeleteSurfaceDevice(d);
    SurfaceSetupChanged(7);
    redraw_setup();
    return 1;
}

namespace {
// An icon's box for placing: its picture centred on x, from 20 above its top to 28 below its
// picture (where the label and the ID go).
struct IconBox {
    int32_t left, top, right, bottom;
};
IconBox icon_box(Handle d, const SetupItemState& s) {
    const SetupPictureSize size = SetupItemPictureSize(d);
    // The right edge is left plus the full width, which keeps odd widths whole. A 41 by 32 picture
    // at (100, 50) gives left 80, top 30, right 121, bottom 110.
    return {s.x - size.width / 2, s.y - 20, s.x - size.width / 2 + size.width, s.y + size.height + 28};
}
bool boxes_meet(const IconBox& a, const IconBox& b) {
    // Strict comparisons: boxes that merely touch do not meet.
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
} // namespace

void PlaceNewDeviceIcon(Handle device) {
    if (!device) return;
    const uint8_t mode = device->data[devhdr::kMode];
    const bool wide = (mode & 0x02) || device->data[devhdr::kType] == 0x27;
    const bool dispatches = mode & 0x80;
    SetupItemState s = GetSetupItemState(device);
    // From its stored place, 20 lower; then one step right of it (two for the wide kind), and the
    // others 48 down as well.
    int32_t x = s.x, y = s.y + 20;
    // From a stored (0, 0) a wide device starts two columns right at y 20, another one column
    // right at y 68.
    if (wide) {
        x += 2 * kSetupColumn;
    } else {
        x += kSetupColumn;
        y += 48;
    }
    constexpr int32_t kFar = 32000;
    bool beside_host = false; // once: a place beside the host that is taken moves on to the right
    // Each pass tests one place against the other devices and steps on if it is taken. The guard
    // and the limit end the search on a crowded desk, and the place may then still overlap.
    for (int guard = 0; guard < 4000 && x <= kFar && y <= kFar; ++guard) {
        s.x = int16_t(x), s.y = int16_t(y);
        const IconBox mine = icon_box(device, s);
        Handle other = nullptr;
        for (Handle d = SurfaceDeviceListHead(); d && !other; d = NextSurfaceDevice(d))
            if (d != device && boxes_meet(mine, icon_box(d, GetSetupItemState(d)))) other = d;
        if (!other) break;
        if (wide) {
            x += 2 * kSetupColumn;
        } else if (!dispatches) {
            y += kSetupRow;
        } else if (other->data[devhdr::kType] == device->data[devhdr::kType]) {
            // A unit of the same module goes right of it; one hanging on another device beside that.
            x += kSetupColumn;
            // place_beside_host works on the stored state, so the trial position is written first
            // and the result read back. Without the flag, a taken place beside the host would be
            // chosen again on each pass.
            if (!beside_host && platform::le16s(device->data + devhdr::kConnection) >= 0) {
                beside_host = true;
                s.x = int16_t(x), s.y = int16_t(y);
                PutSetupItemState(device, s);
                place_beside_host(device);
                const SetupItemState beside = GetSetupItemState(device);
                x = beside.x, y = beside.y;
            }
        } else {
            y += 48;
        }
    }
    s.x = int16_t(std::clamp<int32_t>(x, -kFar, kFar));
    s.y = int16_t(std::clamp<int32_t>(y, -kFar, kFar));
    // The new icon starts unselected, whatever its stored flags said.
    s.flags &= ~1;
    PutSetupItemState(device, s);
}

// Adds up the device's own handle, its extras and the data of each element; elements without data
// add nothing, and a null device gives 0.
uint32_t SurfaceDeviceMemory(Handle device) {
    if (!device) return 0;
    uint32_t bytes = app::HandleGetSize(device);
    if (Handle h = static_cast<Handle>(SurfaceObjectOf(platform::le32(device->data + devhdr::kExtras))))
        bytes += app::HandleGetSize(h);
    const int32_t count = platform::le16(device->data + devhdr::kElementCount);
    for (int32_t k = 0; k < count; ++k)
        if (Handle h = ElementDataHandle(device, k)) bytes += app::HandleGetSize(h);
    return bytes;
}

} // namespace mizar::hardware::surface
