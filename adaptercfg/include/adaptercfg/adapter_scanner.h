#pragma once
// Builds the device list from the wave devices and the registry, and the configuration list.
#include "adaptercfg/adapter_store.h"

#include <deque>
#include <vector>

namespace mizar::adaptercfg {

// One open test: whether the device opens with the format at its channel count; sets the
// device's extensible flag from the attempt that worked.
bool TestMmeFormat(AdapterDevice& d, int rate, int bits);
// Reads a new device's matrix, by open tests or, for the own interface, from what it is known to take.
void TestNewDevice(AdapterDevice& d);

class AdapterScanner {
public:
    // Device records never move, so configurations can point at them.
    std::deque<AdapterDevice> devices;
    std::vector<AdapterConfiguration> configurations;

    void ScanMmeDevices();
    // Forgets the device keys and scans again; the saved configurations stay.
    void Rescan();
};

} // namespace mizar::adaptercfg
