/*
 * Stores devices and configurations in the registry and keeps a configuration's combined state up
 * to date as devices come and go. Device keys lie under the local machine, configurations under
 * the current user, where devices are listed by name. Reading a configuration looks those names up
 * in the scanned devices and passes each match to AddDevice, so formats and channel totals come
 * from the present devices and not from stored copies. A configuration points to its devices
 * without owning them, so the device list must outlive it.
 */
#include "adaptercfg/adapter_store.h"

#include "platform/store/registry.h"

#include <algorithm>
#include <optional>

namespace mizar::adaptercfg {

using platform::Hive;
using platform::Registry;

const char* const kDriversRoot = "SOFTWARE\\Velmor\\KAPIMME\\Drivers";
const char* const kConfigurationsRoot = "SOFTWARE\\Velmor\\KAPIMME\\Configurations";

namespace {

// Stored channel counts are taken with the same rule as the device's own: above 16 means stereo.
int SaneChannels(uint32_t n) {
    return n > 16 ? 2 : int(n);
}

// Limits the value while it is still 64 bits wide, so a huge input cannot wrap when narrowed. Both
// limits must fit an int.
int Clamp(int64_t v, int64_t lo, int64_t hi) {
    return int(std::clamp(v, lo, hi));
}

// The registry keeps unsigned 32-bit values, while delays can be negative: 0xFFFFFFF6 is read as
// -10. A missing value gives nullopt.
std::optional<int32_t> GetSigned(const std::string& key, const std::string& name) {
    auto v = Registry::GetDword(Hive::CurrentUser, key, name);
    if (!v) return std::nullopt;
    return int32_t(*v);
}

} // namespace

// The cut comes first, so own_interface is judged on the 31 characters kept. The cut name is also
// what the registry key and the configurations use to identify the device.
void AdapterDevice::SetName(const std::string& n) {
    name = n.substr(0, 31);
    own_interface = name.find("Velmor") != std::string::npos && name.find("ZEB") != std::string::npos;
}

// The prefix keeps an output and an input of the same name apart. A backslash would start a new
// key level, so it becomes a slash: output "A\B" gives "O-A/B".
std::string DriverKeyName(const std::string& name, int direction) {
    std::string key = std::string(direction == kOutput ? "O" : "I") + "-" + name;
    std::replace(key.begin(), key.end(), '\\', '/');
    return key;
}

std::string DriverKeyPath(const std::string& name, int direction) {
    return std::string(kDriversRoot) + "\\" + DriverKeyName(name, direction);
}

// Known needs both stored ids to be present and equal to the given ones. Otherwise the ids are
// written at once and New is returned, so the same device is Known on the next call even if
// nothing else was stored.
DriverKeyState OpenAdapterDriverKey(const std::string& name, int direction, uint32_t mid, uint32_t pid) {
    const std::string key = DriverKeyPath(name, direction);
    if (Registry::KeyExists(Hive::LocalMachine, key)) {
        auto m = Registry::GetDword(Hive::LocalMachine, key, "MID");
        auto p = Registry::GetDword(Hive::LocalMachine, key, "PID");
        if (m && p && *m == mid && *p == pid) return DriverKeyState::Known;
    } else {
        Registry::CreateKey(Hive::LocalMachine, key);
    }
    Registry::SetDword(Hive::LocalMachine, key, "MID", mid);
    Registry::SetDword(Hive::LocalMachine, key, "PID", pid);
    return DriverKeyState::New;
}

// Needs d.name and d.direction, which form the key. Everything is read and checked before d is
// changed, so d stays as it was unless the result is Loaded.
LoadResult LoadAdapterDevice(AdapterDevice& d) {
    const std::string key = DriverKeyPath(d.name, d.direction);
    auto enabled = Registry::GetDword(Hive::LocalMachine, key, "Enabled");
    // A missing "Enabled" counts as switched off.
    if (!enabled || *enabled == 0) return LoadResult::Skipped;
    auto mid = Registry::GetDword(Hive::LocalMachine, key, "MID");
    auto pid = Registry::GetDword(Hive::LocalMachine, key, "PID");
    auto mode = Registry::GetDword(Hive::LocalMachine, key, "Mode");
    auto cha = Registry::GetDword(Hive::LocalMachine, key, "Cha");
    auto caps = Registry::GetValue(Hive::LocalMachine, key, "Caps");
    // "Mode" only has to be present; the direction stays the one d came with.
    if (!mid || !pid || !mode || !cha || !caps) return LoadResult::Invalid;
    const std::string text = caps->data.substr(0, 256);
    CapabilityMatrix m;
    // A short "Caps" cannot say what the device takes: the device is not offered.
    if (!ParseCapabilityString(text, m)) return LoadResult::Invalid;
    auto ext = Registry::GetDword(Hive::LocalMachine, key, "Ext");
    d.mid = *mid;
    d.pid = *pid;
    d.channels = SaneChannels(*cha);
    // "Ext" is optional: without it the device is opened with the plain format.
    d.extensible = ext && *ext != 0;
    d.matrix = m;
    d.valid = true;
    return LoadResult::Loaded;
}

// Leaves "Enabled" alone, which WriteAdapterEnabled handles. "Caps" is the text of ones and zeros
// that LoadAdapterDevice parses again.
void WriteAdapterDevice(const AdapterDevice& d) {
    const std::string key = DriverKeyPath(d.name, d.direction);
    Registry::SetDword(Hive::LocalMachine, key, "MID", d.mid);
    Registry::SetDword(Hive::LocalMachine, key, "PID", d.pid);
    Registry::SetDword(Hive::LocalMachine, key, "Mode", uint32_t(d.direction));
    Registry::SetDword(Hive::LocalMachine, key, "Cha", uint32_t(d.channels));
    Registry::SetDword(Hive::LocalMachine, key, "Ext", d.extensible ? 1 : 0);
    Registry::SetBinary(Hive::LocalMachine, key, "Caps", FormatCapabilityString(d.matrix));
}

void WriteAdapterEnabled(const std::string& name, int direction, bool enabled) {
    Registry::SetDword(Hive::LocalMachine, DriverKeyPath(name, direction), "Enabled", enabled ? 1 : 0);
}

void DeleteAdapterRegistry(bool with_configurations) {
    Registry::DeleteKey(Hive::LocalMachine, kDriversRoot);
    if (with_configurations) Registry::DeleteKey(Hive::CurrentUser, kConfigurationsRoot);
}

// Keeps matrix as the formats that all devices of the configuration share, and the channel totals
// as the sums over its lists. Null is ignored, so a caller may pass a device that was not found.
void AdapterConfiguration::AddDevice(AdapterDevice* d) {
    if (d == nullptr) return;
    auto& list = d->direction == kOutput ? outputs : inputs;
    if (std::find(list.begin(), list.end(), d) != list.end()) return; // listed twice would count twice
    // Must be tested before the insertion below: the first device's formats are copied, since
    // intersecting with the still empty matrix would leave nothing.
    if (outputs.empty() && inputs.empty())
        matrix = d->matrix;
    else
        matrix.Intersect(d->matrix);
    // The chosen resolution stays while some rate still supports it. Otherwise the widest
    // remaining one is taken: with 24 bits chosen, adding a device that takes only 16 bits moves
    // resolution from column 3 to 2, or to 0 if no format is shared.
    if (!matrix.Summary(resolution)) {
        resolution = 0;
        for (int c = kColumns; c >= 1; --c)
            if (matrix.Summary(c)) {
                resolution = c;
                break;
            }
    }
    // Keeps the list in ascending device_id order; with no larger id the device goes to the end.
    auto at = std::find_if(list.begin(), list.end(), [&](AdapterDevice* o) { return o->device_id > d->device_id; });
    list.insert(at, d);
    d->selected = true;
    (d->direction == kOutput ? output_channels : input_channels) += d->channels;
}

// A device that is not in the configuration changes nothing, so the channel totals cannot be
// reduced twice.
void AdapterConfiguration::RemoveDevice(AdapterDevice* d) {
    if (d == nullptr) return;
    auto& list = d->direction == kOutput ? outputs : inputs;
    auto it = std::find(list.begin(), list.end(), d);
    if (it == list.end()) return;
    list.erase(it);
    (d->direction == kOutput ? output_channels : input_channels) -= d->channels;
    d->selected = false;
    // An intersection cannot be undone, so the matrix is built again from the devices that remain.
    RebuildMatrix();
}

// Copies the first device's formats and intersects the others; with no devices the matrix stays
// empty.
void AdapterConfiguration::RebuildMatrix() {
    matrix.Clear();
    bool first = true;
    for (auto* l : {&outputs, &inputs})
        for (AdapterDevice* d : *l) {
            if (first)
                matrix = d->matrix;
            else
                matrix.Intersect(d->matrix);
            first = false;
        }
}

// Refuses a column that no shared format uses, including 0, and then changes nothing. Column 3 is
// 24 bits, so shown_width becomes 3 bytes.
bool AdapterConfiguration::ChooseResolution(int column) {
    if (!matrix.Summary(column)) return false;
    resolution = column;
    shown_width = BitsOfColumn(column) / 8;
    return true;
}

void AdapterConfiguration::SetLatency(int64_t samples) {
    latency = Clamp(samples, 1, kMaxLatency);
}

void AdapterConfiguration::SetOutputDelay(int64_t samples) {
    output_delay = Clamp(samples, -kMaxDelay, kMaxDelay);
}

void AdapterConfiguration::SetInputDelay(int64_t samples) {
    input_delay = Clamp(samples, -kMaxDelay, kMaxDelay);
}

// Reads the n-th stored configuration. End means n is past the last one, Dropped that this one
// cannot be used; out is written only for Read.
ReadResult ReadAdapterConfiguration(int n, std::deque<AdapterDevice>& devices, AdapterConfiguration& out) {
    const auto names = Registry::EnumSubkeys(Hive::CurrentUser, kConfigurationsRoot);
    if (n < 0 || size_t(n) >= names.size()) return ReadResult::End;
    const std::string key = std::string(kConfigurationsRoot) + "\\" + names[size_t(n)];
    AdapterConfiguration c;
    c.name = names[size_t(n)];
    for (int dir : {kOutput, kInput}) {
        const std::string base = dir == kOutput ? "Out" : "In";
        // "Out" and "In" hold the counts, and "Out0", "Out1" and so on hold the names.
        auto count = Registry::GetDword(Hive::CurrentUser, key, base);
        if (!count) return ReadResult::Dropped;
        for (uint32_t i = 0; i < *count; ++i) {
            auto device_name = Registry::GetString(Hive::CurrentUser, key, base + std::to_string(i));
            if (!device_name) return ReadResult::Dropped;
            const std::string wanted = device_name->substr(0, 255);
            // A name with no matching device is passed over, so the configuration lives on with
            // the devices that are present.
            for (AdapterDevice& d : devices)
                if (d.direction == dir && d.name == wanted) {
                    c.AddDevice(&d);
                    break;
                }
        }
    }
    auto fmt = Registry::GetDword(Hive::CurrentUser, key, "Fmt");
    auto duplex = Registry::GetDword(Hive::CurrentUser, key, "Duplex");
    auto open = Registry::GetDword(Hive::CurrentUser, key, "Open");
    auto pos = Registry::GetDword(Hive::CurrentUser, key, "PosMode");
    auto dto = Registry::GetDword(Hive::CurrentUser, key, "DTO");
    auto latency = GetSigned(key, "Latency");
    auto out_delay = GetSigned(key, "OutDelay");
    auto in_delay = GetSigned(key, "InDelay");
    if (!fmt || !duplex || !open || !dto || !latency || !out_delay || !in_delay) return ReadResult::Dropped;
    // Has to follow the devices, as it checks the shared matrix. If the stored width is unknown or
    // no longer shared, the resolution AddDevice settled on stays.
    c.ChooseResolution(ColumnOfBits(int(*fmt)));
    c.full_duplex = *duplex != 0;
    c.open_recording_first = *open == 1;
    // "PosMode" may be missing and then counts as 1.
    c.playback_master = (pos ? *pos : 1) == 1;
    c.position_smoothing = *dto == 1;
    c.SetLatency(*latency);
    c.SetOutputDelay(*out_delay);
    c.SetInputDelay(*in_delay);
    // Without an output channel, for instance when its outputs are gone, the configuration is not
    // offered.
    if (c.output_channels <= 0) return ReadResult::Dropped;
    out = std::move(c);
    return ReadResult::Read;
}

void WriteAdapterConfiguration(const AdapterConfiguration& c, const std::string& name) {
    const std::string key = std::string(kConfigurationsRoot) + "\\" + name;
    Registry::CreateKey(Hive::CurrentUser, key);
    auto dword = [&](const char* n, uint32_t v) { Registry::SetDword(Hive::CurrentUser, key, n, v); };
    dword("Out", uint32_t(c.outputs.size()));
    // The reader stops at the count, so names with higher numbers are ignored.
    for (size_t i = 0; i < c.outputs.size(); ++i)
        Registry::SetString(Hive::CurrentUser, key, "Out" + std::to_string(i), c.outputs[i]->name);
    dword("In", uint32_t(c.inputs.size()));
    for (size_t i = 0; i < c.inputs.size(); ++i)
        Registry::SetString(Hive::CurrentUser, key, "In" + std::to_string(i), c.inputs[i]->name);
    // Stored in bits, not as a column: column 2 is written as 16.
    dword("Fmt", uint32_t(BitsOfColumn(c.resolution)));
    dword("Duplex", c.full_duplex ? 1 : 0);
    dword("Open", c.open_recording_first ? 1 : 0);
    dword("PosMode", c.playback_master ? 1 : 0);
    dword("DTO", c.position_smoothing ? 1 : 0);
    dword("Latency", uint32_t(c.latency));
    // A negative delay is stored as its 32-bit pattern, which GetSigned turns back.
    dword("OutDelay", uint32_t(int32_t(c.output_delay)));
    dword("InDelay", uint32_t(int32_t(c.input_delay)));
}

// All marks are cleared first, so a device that is only in another configuration does not stay
// marked. The configuration's pointers must lead into this same list.
void MarkSelection(std::deque<AdapterDevice>& devices, const AdapterConfiguration& c) {
    for (AdapterDevice& d : devices) d.selected = false;
    for (auto* l : {&c.outputs, &c.inputs})
        for (AdapterDevice* d : *l) d->selected = true;
}

} // namespace mizar::adaptercfg
