#pragma once
// The wire form of the Roland VS recorders' SysEx: framing by model, the Roland checksum and the
// 7-bit number groups. Messages are F0 41 dev [00] model command address(3) data... checksum F7;
// the VS-880EX and VS-1680 put a 00 after the device id, so their bytes sit one place later.
#include <cstddef>
#include <cstdint>

namespace mizar::hardware::vs {

enum class VsModel : uint8_t { Vs880 = 1, Vs880Ex = 2, Vs1680 = 3 };
constexpr int kVsModelCount = 3;

constexpr uint8_t kRolandId = 0x41;
constexpr uint8_t kVsDataSet = 0x12, kVsDataRequest = 0x11;
constexpr uint32_t kVsCommandAddress = 0x050000;
constexpr int kVsMaxMessage = 112;

struct VsModelInfo {
    VsModel model;
    const char* name;          // "VS-880"
    uint8_t model_id;          // 7C, 14, 0E
    uint8_t identity_byte7;    // 00 on the VS-880, 01 on the others
    bool zero_after_device;    // the 00 byte after the device id
    int header_length;         // F0 to the last address byte: 8 or 9
    int capacity;              // bytes of a queued message: 110 or 112
    int data_request_length;   // before the checksum: 11 or 12
    uint8_t overview_letter;   // 'B' or 'C'
    uint8_t partners[2][2];    // packet letters a request accepts beside its own
    const char* recognised_alert;
    const char* not_recognised_alert;
};
const VsModelInfo& VsModelInfoOf(VsModel model);

// The sum of the address and data bytes, negated, AND 7F.
uint8_t RolandChecksum(const uint8_t* bytes, size_t count);
// A number in `groups` 7-bit groups, the high group first (bits above 7 * groups are lost).
void VsPack7(uint8_t* out, uint32_t value, int groups);
uint32_t VsUnpack7(const uint8_t* in, int groups);
// Two groups; bit 13 set makes the value negative.
int32_t VsUnpackSigned14(const uint8_t* in);
// Adds `count` to a three-byte address of 7-bit bytes, carrying from the low byte up.
void VsAdvanceAddress(uint8_t* address, uint32_t count);
uint32_t VsAddressOf(const uint8_t* address);
void VsPutAddress(uint8_t* out, uint32_t address);

// Sample positions travel divided by 16 in four groups.
void VsPackPosition(uint8_t* out, uint32_t samples);
uint32_t VsUnpackPosition(const uint8_t* in);

// The recorder's error codes and the one the program adds for repeated checksum errors.
constexpr uint8_t kVsErrorBusy = 1, kVsErrorChecksum = 123;
const char* VsErrorText(uint8_t code);

} // namespace mizar::hardware::vs
