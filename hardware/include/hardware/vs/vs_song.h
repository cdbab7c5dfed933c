#pragma once
// Reading the recorder's song: the requests of a read and the handling of every answer to them.
#include <cstdint>

#include "hardware/vs/vs_device.h"

namespace mizar::hardware::vs {

constexpr uint16_t kVsFrameRateMessage = 1042;
constexpr const char* kVsPleaseWaitAlert = "[1][Please wait until the VS playlist is transmitted.][Ok]";

// Opens the device as a driver: 44,100 Hz, the model's track count, third count 2.
void VsOpenDevice(VsRecorderDevice& d);
// The driver's value of a selector (track counts, effect slots, algorithms offered, ...).
int32_t VsValueBySelector(const VsRecorderDevice& d, int32_t selector);
// The sample rate of a recorder rate code.
int32_t VsRateOfCode(int32_t code);
// The effect slots of the model: 2 or 4.
int VsEffectSlotCount(const VsRecorderDevice& d);

// Queues the requests of a song read: -1 without recognition, else the OR of the queueing results.
int32_t RequestVsSong(VsRecorderDevice& d);
// Handles a request's reply buffer (header, then data), each field only as far as it arrived.
void VsHandleReply(VsRecorderDevice& d, VsRequest& request);
// 1 when a read started; 0 while one runs (after the please-wait alert) or without a device.
int32_t VsReadSongOf(VsRecorderDevice* d, void (*callback)(intptr_t), intptr_t argument);
// The progress text of the transfer with its counts.
const char* VsStatusTextOf(VsRecorderDevice* d, int32_t* total, int32_t* done);

} // namespace mizar::hardware::vs
