#pragma once
// The adapter's records in the registry: one key per wave device under the machine hive, and
// named configurations under the user hive, plus the configuration object the tool edits.
#include "adaptercfg/adapter_device.h"

#include <deque>
#include <string>
#include <vector>

namespace mizar::adaptercfg {

extern const char* const kDriversRoot;        // HKEY_LOCAL_MACHINE
extern const char* const kConfigurationsRoot; // HKEY_CURRENT_USER

constexpr int kMaxLatency = 22050;
constexpr int kMaxDelay = 22050;
constexpr int kSamplesPerMs = 44;

// "O-<name>" or "I-<name>"; a '\' in the name would open a nested key, so it becomes '/'.
std::string DriverKeyName(const std::string& name, int direction);
std::string DriverKeyPath(const std::string& name, int direction);

enum class DriverKeyState { Known, New };
// Known when the key exists and holds the same MID and PID; otherwise the key gets them and the
// device counts as new.
DriverKeyState OpenAdapterDriverKey(const std::string& name, int direction, uint32_t mid, uint32_t pid);

enum class LoadResult { Loaded, Skipped, Invalid };
// Reads a known device's values into `d` (whose name and direction are set).
LoadResult LoadAdapterDevice(AdapterDevice& d);
void WriteAdapterDevice(const AdapterDevice& d);
void WriteAdapterEnabled(const std::string& name, int direction, bool enabled);

// Deletes the device keys and, only when asked, the saved configurations too.
void DeleteAdapterRegistry(bool with_configurations);

class AdapterConfiguration {
public:
    std::string name;
    CapabilityMatrix matrix;
    std::vector<AdapterDevice*> outputs; // ordered by device id
    std::vector<AdapterDevice*> inputs;
    int output_channels = 0;
    int input_channels = 0;
    int resolution = 2;   // width index 1..4, or 0
    int shown_width = 2;  // output sample width in bytes, as the dialog shows it
    int latency = 8820;   // samples
    int output_delay = 0; // samples
    int input_delay = 0;  // samples
    bool full_duplex = true;
    bool position_smoothing = true;
    bool open_recording_first = true;
    bool playback_master = true;

    void AddDevice(AdapterDevice* d);
    void RemoveDevice(AdapterDevice* d);
    // False (nothing changed) when the width is not among the matrix's summary flags.
    bool ChooseResolution(int column);
    void SetLatency(int64_t samples);
    void SetOutputDelay(int64_t samples);
    void SetInputDelay(int64_t samples);

private:
    void RebuildMatrix();
};

enum class ReadResult { Read, Dropped, End };
// Reads subkey n of the configurations root against the device list.
ReadResult ReadAdapterConfiguration(int n, std::deque<AdapterDevice>& devices, AdapterConfiguration& out);
void WriteAdapterConfiguration(const AdapterConfiguration& c, const std::string& name);

// Clears every device's selected flag, then sets it for the devices of `c`.
void MarkSelection(std::deque<AdapterDevice>& devices, const AdapterConfiguration& c);

} // namespace mizar::adaptercfg
