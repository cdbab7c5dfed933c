/*
 * Holds the fixed data of the supported recorders and converts between numbers and the seven-bit
 * bytes a SysEx message may carry. Packing puts the most significant group first, and sizes,
 * positions and address steps build on it. Addresses also have a form with eight bits per byte,
 * used for comparing and storing, which is a different number from the seven-bit one.
 */
#include "hardware/vs/vs_protocol.h"

namespace mizar::hardware::vs {
namespace {

// Row i must describe the model whose enum value is i + 1, because VsModelInfoOf indexes by that.
const VsModelInfo kModels[kVsModelCount] = {
    {VsModel::Vs880, "VS-880", 0x7C, 0x00, false, 8, 110, 11, 'B', {{'D', 'G'}, {'E', 'H'}},
     "[1][Roland VS-880 recognized!][Ok]",
     "[1][No Roland VS-880 recognized!|If it is just switched OFF, please wait until the unit is ready after "
     "switching ON and then press Retry.|Enable both, SysEx Receive and Transmit within the VS "
     "unit.][Retry|Preferences]"},
    {VsModel::Vs880Ex, "VS-880EX", 0x14, 0x01, true, 9, 112, 12, 'B', {{'D', 'G'}, {'E', 'H'}},
     "[1][Roland VS-880EX recognized!][Ok]",
     "[1][No Roland VS-880EX recognized!|If it is just switched OFF, please wait until the unit is ready after "
     "switching ON and then press Retry.|Enable both, SysEx Receive and Transmit within the VS "
     "unit.][Retry|Preferences]"},
    {VsModel::Vs1680, "VS-1680", 0x0E, 0x01, true, 9, 112, 12, 'C', {{'F', 'I'}, {'E', 'H'}},
     "[1][Roland VS-1680 recognized!][Ok]",
     "[1][No Roland VS-1680 recognized!|If it is just switched OFF, please wait until the unit is ready after "
     "switching ON and then press Retry.|Enable both, SysEx Receive and Transmit within the VS "
     "unit.][Retry|Preferences]"},
};

} // namespace

const VsModelInfo& VsModelInfoOf(VsModel model) {
    int i = int(model) - 1;
    if (i < 0 || i >= kVsModelCount) i = 0;
    return kModels[i];
}

// Bytes and checksum together add up to a multiple of 128: 0x40 + 0x10 + 0x05 is 0x55, which gives
// 0x2B.
uint8_t RolandChecksum(const uint8_t* bytes, size_t count) {
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += bytes[i];
    return uint8_t((0u - sum) & 0x7F);
}

// Filled from the last byte backwards; 1000 in two groups becomes 07 68, and bits beyond the
// groups are dropped.
void VsPack7(uint8_t* out, uint32_t value, int groups) {
    for (int i = groups - 1; i >= 0; --i) {
        out[i] = uint8_t(value & 0x7F);
        value >>= 7;
    }
}

uint32_t VsUnpack7(const uint8_t* in, int groups) {
    uint32_t v = 0;
    for (int i = 0; i < groups; ++i)
        v = (v << 7) | (in[i] & 0x7Fu);
    return v;
}

int32_t VsUnpackSigned14(const uint8_t* in) {
    uint32_t v = VsUnpack7(in, 2);
    // Bit 13 is the sign: 7F 7F reads as 0x3FFF and becomes -1, 40 00 becomes -8192.
    if (v & 0x2000) v |= 0xFFFFC000u;
    return int32_t(v);
}

// The carry has to pass at seven bits: 00 00 7F plus 1 is 00 01 00.
void VsAdvanceAddress(uint8_t* address, uint32_t count) {
    uint32_t a = VsUnpack7(address, 3) + count;
    VsPack7(address, a, 3);
}

uint32_t VsAddressOf(const uint8_t* address) {
    return (uint32_t(address[0]) << 16) | (uint32_t(address[1]) << 8) | address[2];
}

void VsPutAddress(uint8_t* out, uint32_t address) {
    out[0] = uint8_t((address >> 16) & 0x7F);
    out[1] = uint8_t((address >> 8) & 0x7F);
    out[2] = uint8_t(address & 0x7F);
}

// Positions travel in units of 16 samples, rounded down: 100 samples are sent as 6 and read back
// as 96. Four groups hold 28 bits, enough for any 32-bit sample count.
void VsPackPosition(uint8_t* out, uint32_t samples) {
    VsPack7(out, samples / 16, 4);
}

uint32_t VsUnpackPosition(const uint8_t* in) {
    return VsUnpack7(in, 4) * 16;
}

const char* VsErrorText(uint8_t code) {
    switch (code) {
    case 1: return "Busy";
    case 2: return "Command Aborted";
    case 3: return "Illegal Command";
    case 4: return "Command Error";
    case 5: return "Command Rejected (song protected)";
    default: return "Unknown";
    }
}

} // namespace mizar::hardware::vs
