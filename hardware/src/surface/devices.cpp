// Device records: the 248-byte header, the list, creation with unique names, deletion and the
// switching of the current device.
#include <cstring>

#include "app/platform/alert.h"
#include "hardware/surface/setup.h"
#include "hardware/surface/surface_windows.h"
#include "midiengine/port_layer.h"
#include "platform/midi/midi_ports.h"
#include "state.h"

namespace mizar::hardware::surface {
using namespace detail;

namespace {
// Built on the first call and then kept, so a name set by SetSurfaceTemplateName stays in it for
// devices added later.
uint8_t* device_template() {
    static uint8_t t[kDeviceHeaderBytes] = {};
    static bool made = false;
    if (!made) {
        made = true;
        std::memcpy(t, "VEDP", 4);
        std::strcpy(reinterpret_cast<char*>(t + devhdr::kName), "NO DEVICE");
        t[64] = 127;
        platform::put_le32(t + devhdr::kWord88, 128);
        t[devhdr::kByte96] = 50;
        platform::put_le32(t + devhdr::kConnection, 0xFFFFFFFFu);
    }
    return t;
}
// ^0 is filled with the name of the device already there and ^1 with the name of the new one.
const char* const kAlertAlready = "[1][There is already a ^0.|Do you want to add a ^1?][Cancel|OK]";
const char* const kAlertNoIds = "[3][No more Device ID's.][Cancel]";
} // namespace

const uint8_t* SurfaceDeviceTemplate() {
    return device_template();
}
void SetSurfaceTemplateName(const char* name) {
    char* n = reinterpret_cast<char*>(device_template() + devhdr::kName);
    std::memset(n, 0, 32);
    std::strncpy(n, name, 31);
}

Handle& CurrentSurfaceDevice() {
    return L().current;
}
Handle& SurfaceDeviceListHead() {
    return L().list_head;
}
Handle DefaultSurfaceDevice() {
    return L().default_device;
}
Handle NextSurfaceDevice(Handle d) {
    // Records link to each other by 32-bit ids, not by pointers; SurfaceObjectOf turns an id back
    // into the object.
    return d ? static_cast<Handle>(SurfaceObjectOf(Get32(d, devhdr::kNext))) : nullptr;
}
uint16_t DeviceState(Handle d) {
    return d ? Get16(d, devhdr::kState) : 0;
}
void SetDeviceState(Handle d, uint16_t s) {
    if (d) Put16(d, devhdr::kState, s);
}
std::string SurfaceDeviceName(Handle d) {
    if (!d) return {};
    const char* n = reinterpret_cast<const char*>(d->data + devhdr::kName);
    // The length is bounded by the field, so a name that fills all 32 bytes without a zero is
    // still read correctly.
    return std::string(n, strnlen(n, 32));
}
SurfaceModInfo* DeviceModInfo(Handle d) {
    return d ? static_cast<SurfaceModInfo*>(SurfaceObjectOf(Get32(d, devhdr::kModule))) : nullptr;
}

Handle SurfaceDeviceAt(int index) {
    Handle d = L().list_head;
    for (int i = 0; d && i < index; ++i)
        d = NextSurfaceDevice(d);
    // An index past the end gives null as well, because the walk stops when the list runs out.
    return index < 0 ? nullptr : d;
}
uint16_t SurfaceDeviceIndex(Handle device) {
    uint16_t i = 0;
    for (Handle d = L().list_head; d; d = NextSurfaceDevice(d), ++i)
        if (d == device) return i;
    // 0xFFFF means that the device is not in the list.
    return 0xFFFF;
}
Handle FindSurfaceDeviceByName(const char* name) {
    // The first match in list order wins. The name must not be null.
    for (Handle d = L().list_head; d; d = NextSurfaceDevice(d))
        if (SurfaceDeviceName(d) == name) return d;
    return nullptr;
}

void SurfaceSetupChanged(uint16_t bits) {
    // The device list window's redraw runs from the idle pass; until that window exists the
    // pending bits are only collected.
    L().setup_pending |= bits;
    if (SurfaceWindow* w = FindSurfaceWindow(
            nullptr, (uint32_t(kDeviceListWindow) << 16) | kAnyData | kAnyDevice, nullptr, nullptr))
        RedrawSurfaceWindow(w);
}
uint16_t SurfaceSetupPending() {
    return L().setup_pending;
}

void TakeOverSurfacePorts();

Handle SelectSurfaceDevice(Handle device) {
    LayerState& s = L();
    // The calls below may come back here. A nested call returns its argument and changes nothing.
    if (s.selecting) return device;
    s.selecting = true;
    // Null and -1 both stand for the default device.
    if (!device || device == reinterpret_cast<Handle>(intptr_t(-1))) device = s.default_device;
    s.current = device;
    // The ports are taken over when the owner changes, and also for the same owner when its
    // pending-output bits differ from those remembered.
    if (device != s.port_owner ||
        (device && (DeviceState(device) & kDevOutputPending) != s.owner_pending_bits))
        TakeOverSurfacePorts();
    // Selecting the device the windows already show skips the retargeting and the redraw.
    if (device != s.window_device) {
        SurfaceSetupChanged(1);
        RetargetDeviceWindows();
        s.window_device = device;
    }
    s.selecting = false;
    return device;
}

namespace {
bool name_taken(const char* name, Handle self) {
    for (Handle d = L().list_head; d; d = NextSurfaceDevice(d))
        if (d != self && std::strncmp(reinterpret_cast<const char*>(d->data + devhdr::kName), name, 32) == 0)
            return true;
    return false;
}
} // namespace

// The header must hold all 248 bytes. It supplies the settings, while the name, the links and the
// running state are set anew here.
Handle CreateSurfaceDevice(const uint8_t* header) {
    LayerState& s = L();
    int type = header[devhdr::kType];
    // High byte 1 and low byte 4 give model 260.
    int model = header[devhdr::kModelHigh] * 256 + header[devhdr::kModelLow];
    SurfaceModule* m = SurfaceModuleForType(type);
    // The module has to be loaded before its modinfo can be asked for the model's description.
    if (!m || LoadSurfaceModule(m) != 0) return nullptr;
    const SurfaceModelRecord* desc = SurfaceDeviceDescriptionAt(m->modinfo, model);
    if (!desc) return nullptr;
    Handle d = SurfaceNewHandleClear(kDeviceHeaderBytes);
    if (!d) return nullptr;
    Handle previous = s.current;
    s.current = d;
    std::memcpy(d->data, header, kDeviceHeaderBytes);
    char* name = reinterpret_cast<char*>(d->data + devhdr::kName);
    std::memset(name, 0, 32);
    if (desc->name) std::strncpy(name, desc->name, 31);
    size_t len = std::strlen(name);
    // Room for " #n" behind a name that ends no later than byte 42 of the header.
    if (len <= 28) {
        // The bare name is tried first, then " #2" up to " #9", each digit overwriting the one
        // before: with "Alpha" taken, the device becomes "Alpha #2". After " #9" the search ends
        // and that name stays, taken or not. With 28 characters the suffix fills bytes 28 to 30
        // and the zero byte 31.
        for (char digit = '2'; name_taken(name, d) && digit <= '9'; ++digit) {
            name[len] = ' ';
            name[len + 1] = '#';
            name[len + 2] = digit;
            name[len + 3] = 0;
        }
    }
    uint8_t* h = d->data;
    if (h[devhdr::kHighestId] == 0) h[devhdr::kHighestId] = 127;
    if (platform::le16(h + devhdr::kMinTimeout) == 0) platform::put_le16(h + devhdr::kMinTimeout, 500);
    uint16_t min_t = platform::le16(h + devhdr::kMinTimeout);
    // The stored time is read as signed, so a negative one is raised to the minimum too. With a
    // minimum of 500, a time of 200 becomes 500.
    if (int32_t(platform::le16s(h + devhdr::kTimeout)) < int32_t(min_t))
        platform::put_le16(h + devhdr::kTimeout, min_t);
    uint16_t min2 = platform::le16(h + devhdr::kSecondMin);
    if (int32_t(platform::le16s(h + devhdr::kSecondTime)) < int32_t(min2))
        platform::put_le16(h + devhdr::kSecondTime, min2);
    h[devhdr::kMode] = uint8_t(((m->flags & 0x02) ? 0x02 : 0) | (desc->flags & 0x04));
    platform::put_le16(h + devhdr::kElementCount, uint16_t(desc->element_count));
    h[devhdr::kIgnoreMask] = 127;
    platform::put_le32(h + devhdr::kLastSent, 0xFFFFFFFFu);
    platform::put_le16(h + devhdr::kState, 0);
    platform::put_le32(h + devhdr::kModule, SurfaceIdOf(m->modinfo));
    h[devhdr::kByte108] = 0xFF;
    h[devhdr::kByte109] = 0xFF;
    // DeleteSurfaceDevice frees whatever the block and extras ids name. Ids carried over in a
    // header copied from another device would make it free that device's objects.
    platform::put_le32(h + devhdr::kBlock, 0);
    platform::put_le32(h + devhdr::kExtras, 0);
    std::memset(h + devhdr::kSendCount, 0, 6);
    platform::put_le32(h + devhdr::kNext, 0);
    // Append at the end of the list.
    if (!s.list_head) {
        s.list_head = d;
    } else {
        Handle last = s.list_head;
        while (NextSurfaceDevice(last))
            last = NextSurfaceDevice(last);
        Put32(last, devhdr::kNext, SurfaceIdOf(d));
    }
    SurfaceIdOf(d);
    s.creating = true;
    // Binding works on the current device, which is still the new one here; the previous one
    // returns just after.
    SurfaceModInfo* bound = BindSurfaceDevice(false);
    s.creating = false;
    s.current = previous;
    if (!bound) {
        // The device is already in the list at this point, so it has to be unlinked as well as
        // freed.
        DeleteSurfaceDevice(d);
        return nullptr;
    }
    return d;
}

// The first output is the virtual "Loopback" here, whose output comes back as input: a new
// device talks to the default output instead.
namespace {
uint8_t new_device_out_port() {
    const auto& outs = midi::Ports().outputs;
    if (outs.empty() || std::strcmp(outs[0].caps.name, platform::kLoopbackPortName) != 0) return 0;
    const int port = midi::DefaultMidiOutputPort();
    // The default port counts from 1 and the header's port from 0: port 3 is stored as 2, and no
    // default port gives 0.
    return port > 0 ? uint8_t(port - 1) : 0;
}
} // namespace

Handle AddSurfaceDeviceOfModel(int type, int model) {
    uint8_t header[kDeviceHeaderBytes];
    std::memcpy(header, device_template(), kDeviceHeaderBytes);
    header[devhdr::kOutPort] = new_device_out_port();
    header[devhdr::kType] = uint8_t(type);
    header[devhdr::kModelLow] = uint8_t(model);
    // The model is split the way CreateSurfaceDevice joins it: 260 becomes high byte 1 and low
    // byte 4.
    header[devhdr::kModelHigh] = uint8_t(model >> 8);
    Handle d = CreateSurfaceDevice(header);
    if (!d) {
        BindSurfaceDevice(false);
        return nullptr;
    }
    Handle previous = L().current;
    // The search compares against the current device. Setting it directly avoids moving the ports
    // and windows to a device the user may still turn down.
    L().current = d;
    Handle same = FindSameSurfaceModel(0);
    L().current = previous;
    if (same) {
        std::string a = SurfaceDeviceName(same), b = SurfaceDeviceName(d);
        app::SetAlertParams(a.c_str(), b.c_str());
        // Button 1 is Cancel: the device already exists by then and has to be deleted again.
        if (app::ShowAlert(2, kAlertAlready) == 1) {
            DeleteSurfaceDevice(d);
            SurfaceSetupChanged(7);
            return nullptr;
        }
    }
    SelectSurfaceDevice(d);
    d->data[devhdr::kDeviceId] = d->data[devhdr::kLowestId];
    // Ids are tried upwards from the lowest. With a range of 16 to 18 and 16 and 17 in use, the
    // device gets 18; if 18 is in use too, the alert comes up and the device is deleted. The limit
    // is tested before the increment, so the id doesn't pass the highest.
    for (;;) {
        if (!FindSameSurfaceModel(1)) break;
        if (d->data[devhdr::kDeviceId] >= d->data[devhdr::kHighestId]) {
            ShowSurfaceAlert(kAlertNoIds);
            DeleteSurfaceDevice(d);
            SurfaceSetupChanged(7);
            return nullptr;
        }
        ++d->data[devhdr::kDeviceId];
    }
    PlaceNewDeviceIcon(d);
    BindSurfaceDevice(false);
    return d;
}

void DeleteSurfaceDevice(Handle device) {
    LayerState& s = L();
    if (!device || device == s.default_device) return;
    SurfaceModInfo* mi = DeviceModInfo(device);
    Handle previous = s.current;
    if (mi && mi->device_removed_entry) {
        // The module is told first, while the device is current and still has its data, windows
        // and place in the list.
        s.current = device;
        mi->device_removed_entry();
        s.current = previous;
    }
    // Its device windows close with it.
    for (SurfaceWindow* w; (w = FindSurfaceWindow(nullptr, kAnyKind | kAnyData, nullptr, device));)
        CloseSurfaceWindow(w);
    // The element data is deleted through the current device, so the doomed one is made current
    // for this call.
    s.current = device;
    DeleteSurfaceElementDataRange(0, ElementCount(device));
    s.current = previous == device ? nullptr : previous;
    Handle extras = static_cast<Handle>(SurfaceObjectOf(Get32(device, devhdr::kExtras)));
    if (extras) {
        // Each extra record may own the element's saved name.
        constexpr uint32_t kExtraBytes = 24, kExtraName = 20;
        // A record is visited when all its 24 bytes fit: a 60-byte handle gives records at 0 and
        // 24, and the last 12 bytes are passed over.
        for (uint32_t at = 0; at + kExtraBytes <= app::HandleGetSize(extras); at += kExtraBytes) {
            Handle name =
                static_cast<Handle>(SurfaceObjectOf(platform::le32(extras->data + at + kExtraName)));
            if (name) {
                // The id is dropped before the memory goes, so that it can't lead to a freed
                // handle. The extras, the block and the device follow the same order.
                SurfaceForgetObject(name);
                app::HandleFree(name);
            }
        }
        SurfaceForgetObject(extras);
        app::HandleFree(extras);
    }
    void* block = SurfaceObjectOf(Get32(device, devhdr::kBlock));
    if (block) {
        // A stored icon block names its own data behind its 16-byte head.
        if (app::MemBlockSize(block) >= 16) SurfaceForgetObject(static_cast<uint8_t*>(block) + 16);
        SurfaceForgetObject(block);
        app::MemBlockFree(block);
    }
    // Unlink.
    Handle next = NextSurfaceDevice(device);
    if (s.list_head == device) {
        s.list_head = next;
    } else {
        for (Handle d = s.list_head; d; d = NextSurfaceDevice(d))
            if (NextSurfaceDevice(d) == device) {
                Put32(d, devhdr::kNext, SurfaceIdOf(next));
                break;
            }
    }
    // No remembered handle may outlive the device. With these cleared, the next selection also
    // sees a change and sets up ports and windows again.
    if (s.port_owner == device) s.port_owner = nullptr;
    if (s.window_device == device) s.window_device = nullptr;
    SurfaceForgetObject(device);
    app::HandleFree(device);
    // If the deleted device was current, or none is current now, the default device takes over;
    // otherwise the selection stays as it was.
    if (previous == device || !s.current) SelectSurfaceDevice(nullptr);
}

} // namespace mizar::hardware::surface
