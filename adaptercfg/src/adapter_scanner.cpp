/*
 * Finds the wave devices the adapter can use, learns which formats each takes, and builds the
 * configurations made from them. A scan goes through outputs, then inputs: a device whose registry
 * key matches is loaded from there, another is probed by opening it, and each usable one is
 * written back. Configurations hold pointers into the device list, so they are read only once that
 * list is complete.
 */
#include "adaptercfg/adapter_scanner.h"

#include "platform/vendor/wavedev/wave_devices.h"

#include <cstring>

namespace mizar::adaptercfg {

namespace wave = platform::wave;

namespace {

wave::Direction Dir(int direction) {
    return direction == kOutput ? wave::Direction::Output : wave::Direction::Input;
}

bool TryOpen(const AdapterDevice& d, int rate, int bits, bool extensible) {
    wave::WaveFormat f;
    f.tag = extensible ? wave::kFormatExtensible : wave::kFormatPcm;
    // The 22 extra bytes are 2 for the valid bits, 4 for the channel mask and 16 for the subformat
    // GUID.
    f.extra_size = extensible ? 22 : 0;
    f.channels = uint16_t(d.channels);
    f.samples_per_sec = uint32_t(rate);
    f.bits_per_sample = uint16_t(bits);
    // Bytes per frame: 6 channels at 16 bits give 12, so 48000 Hz needs 576000 bytes per second.
    f.block_align = uint16_t(d.channels * bits / 8);
    f.avg_bytes_per_sec = uint32_t(rate) * f.block_align;
    if (extensible) {
        f.valid_bits_per_sample = uint16_t(bits);
        f.channel_mask = 0;
        std::memcpy(f.sub_format, wave::kSubtypePcm, sizeof f.sub_format);
    }
    wave::WaveHandle h = 0;
    if (wave::Open(Dir(d.direction), d.device_id, f, h) != wave::WaveResult::Ok) return false;
    // A device that opens but does not close cleanly counts as not taking the format.
    return wave::Close(h) == wave::WaveResult::Ok;
}

} // namespace

// The extensible form is tried first and plain PCM second. On failure d.extensible keeps its
// earlier value.
bool TestMmeFormat(AdapterDevice& d, int rate, int bits) {
    for (bool extensible : {true, false})
        if (TryOpen(d, rate, bits, extensible)) {
            d.extensible = extensible;
            return true;
        }
    return false;
}

// Needs d.direction and own_interface set, and d.channels too for a probed device, because each
// trial format is built from it. A device that takes nothing ends with valid false.
void TestNewDevice(AdapterDevice& d) {
    d.matrix.Clear();
    if (d.own_interface) {
        // The own interface takes these formats and no others; opening it to find out is not needed.
        d.channels = d.direction == kOutput ? 6 : 2;
        // Rows 6 and 7 are 44100 and 48000 Hz; columns 2 and 3 are 16 and 24 bits.
        for (int r : {6, 7})
            for (int c : {2, 3}) d.matrix.Set(r, c);
        d.extensible = d.direction == kOutput;
    } else {
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kColumns; ++c)
                if (TestMmeFormat(d, RateOfRow(r), BitsOfColumn(c))) d.matrix.Set(r, c);
    }
    d.valid = !d.matrix.IsEmpty();
}

void AdapterScanner::ScanMmeDevices() {
    devices.clear();
    configurations.clear();
    AdapterDevice* first_output = nullptr;
    AdapterDevice* first_input = nullptr;
    for (int dir : {kOutput, kInput}) {
        const uint32_t count = wave::GetNumDevs(Dir(dir));
        for (uint32_t id = 0; id < count; ++id) {
            wave::WaveCaps caps;
            if (wave::GetDevCaps(Dir(dir), id, caps) != wave::WaveResult::Ok) continue;
            // These two identify the adapter's own devices: offering them back to it would loop.
            if (caps.mid == 208 && (caps.pid == 2 || caps.pid == 3)) continue;
            AdapterDevice d;
            d.direction = dir;
            d.device_id = id;
            d.mid = caps.mid;
            d.pid = caps.pid;
            d.SetName(caps.name);
            if (OpenAdapterDriverKey(d.name, dir, d.mid, d.pid) == DriverKeyState::Known) {
                // A device stored as disabled or with incomplete values is left out and not probed
                // again; Rescan brings it back by deleting its key.
                if (LoadAdapterDevice(d) != LoadResult::Loaded) continue;
            } else {
                // Disabled is stored before the probe, so if a driver brings the program down
                // here, the next scan finds the key known and skips the device.
                WriteAdapterEnabled(d.name, dir, false);
                d.channels = caps.channels > 16 ? 2 : caps.channels;
                TestNewDevice(d);
            }
            if (!d.valid) continue;
            WriteAdapterEnabled(d.name, dir, true);
            WriteAdapterDevice(d);
            devices.push_back(d);
            AdapterDevice*& first = dir == kOutput ? first_output : first_input;
            // Adding at the end of a deque leaves pointers to its elements valid, so this one
            // survives later additions.
            if (first == nullptr) first = &devices.back();
        }
    }

    // A dropped configuration is passed over; only End stops the loop.
    for (int n = 0;; ++n) {
        AdapterConfiguration c;
        const ReadResult r = ReadAdapterConfiguration(n, devices, c);
        if (r == ReadResult::End) break;
        if (r == ReadResult::Read) configurations.push_back(std::move(c));
    }
    // With no stored configuration left, the first output and first input form one. AddDevice
    // ignores the null when there is no input.
    if (configurations.empty() && first_output != nullptr) {
        AdapterConfiguration c;
        c.name = "default";
        c.AddDevice(first_output);
        c.AddDevice(first_input);
        configurations.push_back(std::move(c));
    }
    // Guarantees at least one entry, which front() below relies on.
    if (configurations.empty()) {
        AdapterConfiguration c;
        c.name = "empty";
        configurations.push_back(std::move(c));
    }
    // Reading configurations marked the devices of every one of them, even dropped ones; this
    // leaves only the first one's marked.
    MarkSelection(devices, configurations.front());
}

// Without their keys all devices count as new, so each one is probed again, including those stored
// as disabled.
void AdapterScanner::Rescan() {
    configurations.clear();
    devices.clear();
    // Only the device keys: the user's saved configurations are theirs to keep.
    DeleteAdapterRegistry(false);
    ScanMmeDevices();
}

} // namespace mizar::adaptercfg
