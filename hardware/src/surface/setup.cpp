// The Setup window's items: positions and selection of the computer and the devices, the order
// they are shown in, snapping dropped icons and deleting the selected devices.
#include "hardware/surface/setup.h"

#include <algorithm>
#include <cstring>

#include "app/platform/alert.h"
#include "hardware/surface/files.h"
#include "hardware/surface/surface_windows.h"
#include "platform/core/byteorder.h"
#include "state.h"

namespace mizar::hardware::surface {
namespace {

const char* const kAlertDeleteDevices =
    "[3][Do you really want to delete all selected Devices (undo not possible)?][Cancel|OK]"; // D6
bool g_list_view = false;

uint8_t* state_bytes(Handle item) {
    if (!item) return SurfaceGlobalPrefs();
    return app::HandleGetSize(item) >= kDeviceHeaderBytes ? item->data + kDeviceItemState : nullptr;
}

void redraw_setup() {
    if (SurfaceWindow* w = FindSurfaceWindow(
            nullptr, (uint32_t(kDeviceListWindow) << 16) | kAnyData | kAnyDevice, nullptr, nullptr))
        RedrawSurfaceWindow(w);
}

void set_selected(Handle item, bool on) {
    SetupItemState s = GetSetupItemState(item);
    s.flags = on ? (s.flags | 1) : (s.flags & ~1);
    PutSetupItemState(item, s);
}

} // namespace

SetupItemState GetSetupItemState(Handle item) {
    SetupItemState s;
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

int NaturalCompare(const char* a, const char* b) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // Blanks and punctuation below '0' do not count.
    auto skip = [](const char*& p) {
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
    return *a ? 1 : *b ? -1 : 0;
}

bool SetupListView() {
    return g_list_view;
}
void SetSetupListView(bool list) {
    if (list == g_list_view) return;
    g_list_view = list;
    SurfaceSetupChanged(6);
    redraw_setup();
}

std::vector<Handle> SortedDevices(bool list_view) {
    std::vector<Handle> v;
    for (Handle d = SurfaceDeviceListHead(); d; d = NextSurfaceDevice(d))
        v.push_back(d);
    if (list_view) {
        std::stable_sort(v.begin(), v.end(), [](Handle a, Handle b) {
            return NaturalCompare(SurfaceDeviceName(a).c_str(), SurfaceDeviceName(b).c_str()) < 0;
        });
    } else {
        std::stable_sort(v.begin(), v.end(), [](Handle a, Handle b) {
            const SetupItemState sa = GetSetupItemState(a), sb = GetSetupItemState(b);
            return sa.y != sb.y ? sa.y < sb.y : sa.x < sb.x;
        });
    }
    return v;
}

std::vector<Handle> SetupItems() {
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
    for (Handle d = SurfaceDeviceListHead(); d; d = NextSurfaceDevice(d))
        n += IsSetupItemSelected(d) ? 1 : 0;
    return n;
}

void ClickSetupItem(Handle item, bool extend) {
    if (extend)
        set_selected(item, !IsSetupItemSelected(item));
    else if (!IsSetupItemSelected(item))
        SelectOnlySetupItem(item);
    if (item) SelectSurfaceDevice(item);
    redraw_setup();
}

void SnapSetupPosition(int32_t x, int32_t y, int32_t dx, int32_t dy, int16_t* out_x, int16_t* out_y) {
    const int32_t nx = std::max<int32_t>(0, (x + dx + kSetupColumn / 2) / kSetupColumn * kSetupColumn);
    const int32_t ny = std::max<int32_t>(0, (y + dy + 4) / kSetupRow * kSetupRow);
    *out_x = int16_t(std::min<int32_t>(nx, 32000));
    *out_y = int16_t(std::min<int32_t>(ny, 32000));
}

void MoveSelectedSetupItems(int32_t dx, int32_t dy) {
    bool moved = false;
    for (Handle item : SetupItems()) {
        SetupItemState s = GetSetupItemState(item);
        if (!(s.flags & 1)) continue;
        SnapSetupPosition(s.x, s.y, dx, dy, &s.x, &s.y);
        PutSetupItemState(item, s);
        moved = true;
    }
    if (moved) SurfaceSetupChanged(6);
    redraw_setup();
}

int32_t DeleteSelectedDevices(int32_t command) {
    if (command & 0x100) return CountSelectedDevices() > 0 ? 1 : 0;
    if (!SurfaceDeviceListHead()) {
        SurfaceSetupChanged(7);
        return 0;
    }
    if (CountSelectedDevices() == 0) return 0;
    if (app::ShowAlert(2, kAlertDeleteDevices) != 2) return 0;
    std::vector<Handle> gone;
    for (Handle d = SurfaceDeviceListHead(); d; d = NextSurfaceDevice(d))
        if (IsSetupItemSelected(d)) gone.push_back(d);
    for (Handle d : gone)
        DeleteSurfaceDevice(d);
    SurfaceSetupChanged(7);
    redraw_setup();
    return 1;
}

void PlaceNewDeviceIcon(Handle device) {
    if (!device) return;
    const uint8_t mode = device->data[devhdr::kMode];
    const bool wide = (mode & 0x02) || device->data[devhdr::kType] == 0x27;
    const SetupItemState computer = GetSetupItemState(nullptr);
    SetupItemState s = GetSetupItemState(device);
    s.x = int16_t(computer.x + (wide ? 2 * kSetupColumn : kSetupColumn));
    s.y = int16_t(std::max<int32_t>(0, computer.y + (wide ? 0 : 48)));
    auto overlaps = [&](Handle other) {
        const SetupItemState o = GetSetupItemState(other);
        // An icon's box: its picture with the label below it.
        constexpr int32_t kBox = 64;
        return std::abs(o.x - s.x) < kSetupColumn && s.y < o.y + kBox && o.y < s.y + kBox;
    };
    for (int guard = 0; guard < 4000; ++guard) {
        bool clash = false;
        for (Handle d = SurfaceDeviceListHead(); d && !clash; d = NextSurfaceDevice(d))
            clash = d != device && overlaps(d);
        if (!clash) break;
        if (wide)
            s.x = int16_t(s.x + 2 * kSetupColumn);
        else
            s.y = int16_t(s.y + ((mode & 0x80) ? 48 : kSetupRow));
    }
    s.flags &= ~1;
    PutSetupItemState(device, s);
}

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
