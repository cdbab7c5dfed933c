#pragma once
// Sending the arrange's changes to the recorder tracks' regions back as move, copy and erase
// commands, so that the recorder's song follows the arrangement.
#include <cstdint>

#include "hardware/vs/vs_device.h"

namespace mizar::hardware::vs {

// Work item flags of a transmission.
constexpr uint32_t kVsItemMoveEarlier = 0x01, kVsItemMoveLater = 0x02, kVsItemCopyEarlier = 0x04,
                   kVsItemCopyLater = 0x08, kVsItemSourceAbove = 0x10, kVsItemSourceBelow = 0x20,
                   kVsItemResolved = 0x200;

// A region's value `a` stands for an event's value `b` when a rounded down to 16 samples is b or
// one step of 16 beside it.
bool VsNear(uint32_t a, uint32_t b);

// The regions of a track (channel operation 13): kept for the next transmission, which writes
// the regions' new offsets and files back into `regions` (the caller keeps it until then).
void VsTakeTrackRegions(VsRecorderDevice& d, int track, VsRegion* regions, int32_t count);

// Compares the handed regions with the events read and queues what changed: moves, copies and
// erases, opened by an MMC stop and command 0 and closed by command 0. Only once the playlist is
// complete. The number of edit commands queued.
int32_t VsTransmitEdits(VsRecorderDevice& d);

// The transmit-playlist hook: the transmission of the model's device, when there is one.
void VsTransmitPlaylistOf(VsRecorderDevice* d);
// Whether the family's driver is a recognised recorder that no song read keeps busy.
int32_t VsTransferReady();

} // namespace mizar::hardware::vs
