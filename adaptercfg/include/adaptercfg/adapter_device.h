#pragma once
// One usable wave device as the adapter will offer it.
#include "adaptercfg/capability_matrix.h"

#include <cstdint>
#include <string>

namespace mizar::adaptercfg {

constexpr int kOutput = 0;
constexpr int kInput = 1;

struct AdapterDevice {
    CapabilityMatrix matrix;
    std::string name; // at most 31 characters
    uint32_t mid = 0;
    uint32_t pid = 0;
    uint32_t device_id = 0;
    int direction = kOutput;
    int channels = 0;
    bool valid = false;
    bool selected = false;
    bool extensible = false;
    bool own_interface = false;

    // Stores the name (cut to 31 characters) and sets the own-interface flag from it.
    void SetName(const std::string& n);
};

} // namespace mizar::adaptercfg
