#pragma once
// MMC record switches: an MMC Control object holds 257 switch bytes (0 or 1) and sends the MMC
// Write of the Track Record Ready field for them; an incoming Track Record Ready message sets the
// switches of the objects it addresses. GUI thread only.
#include <cstddef>
#include <cstdint>

namespace mizar::environment {

namespace mmc {
constexpr uint32_t kDevice = 142;   // MMC device number ("MMC ID"), 127 all devices
constexpr uint32_t kFlags = 146;    // bit 0 redraw, bit 1 "Extras"
constexpr uint32_t kSwitches = 147; // 257 switch bytes
constexpr int kSwitchCount = 257;
constexpr int kBitmapBytes = 10;  // seven switches each
constexpr int kMessageBytes = 19; // F0 7F dev 06 40 0C 4F 0A, ten bitmap bytes, F7
constexpr uint8_t kRedraw = 0x01, kExtras = 0x02;
constexpr int kAllDevices = 127;
} // namespace mmc

// The MMC Write of the Track Record Ready field for the switches of `object` (an MMC Control
// object's bytes): bit b of bitmap byte i is switch 7 i + b. Answers the bytes written (19).
size_t EnvMmcTrackReadyMessage(const uint8_t* object, uint8_t out[mmc::kMessageBytes]);
// Toggles switch k of MMC Control object n; answers its new state, -1 when there is none.
int EnvMmcToggleSwitch(int32_t n, int k);
// An incoming Track Record Ready field for `device`: the bitmap bytes received (at most ten are
// read, never more than `received`) update every MMC Control object whose device is 127 or the
// message's (every one when the message's device is 127); a changed object gets its redraw bit.
// Answers how many objects changed.
int EnvMmcReceiveTrackReady(int device, const uint8_t* bitmap, size_t received);
// The label of switch k: "V", "TC", "A1", "A2" for 0, 2, 3, 4, else k - 4; empty for switch 1.
const char* EnvMmcSwitchLabel(int k);

} // namespace mizar::environment
