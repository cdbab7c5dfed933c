#pragma once
// The device scan: every model the modules offer is asked for on the MIDI ports and device IDs,
// a binary search narrowing the IDs, and each device that answers is created with its module's
// default assignments. One step runs per idle pass while the "Scanning..." window is open. Also
// the MIDI universal identity request modules use, and the automatic detection of surfaces that
// announce themselves. GUI thread only.
#include <cstdint>
#include <string>

#include "hardware/surface/surface.h"

namespace mizar::hardware::surface {

// Reads F0 7E|7F (device_id|7F) 06 02 and the reply behind it from `next` (a byte, or -1 at the
// time-out); anything else starts over at the next F0. The manufacturer, or -1 at the time-out.
int32_t ReadIdentityReply(int (*next)(void* context), void* context, uint8_t device_id, SurfaceIdentity* out);

// Scan state and phases: 0 start, 1 running, 2 done, 3 aborted.
enum : int { kScanStart = 0, kScanRunning = 1, kScanDone = 2, kScanAborted = 3 };
// The Setup window's " &Scan all models" command (bit 0x100: whether it can run).
int32_t ScanAllModels(int32_t command);
void StartSurfaceScan(bool all_models);
// Scans only the models selected in the Install window.
void ScanSelectedModels();
// One step; false once the scan has ended (its end alerts shown).
bool ScanStep();
bool SurfaceScanRunning();
int SurfaceScanPhase();
// Return: on to the next module; Escape: the scan ends (with the end alerts).
void SkipSurfaceScanModule();
void CancelSurfaceScan();
// Runs the steps until the scan ends (tests and benchmarks; the program steps from its idle pass).
void RunSurfaceScanToEnd();
// Module queries made since the counter was reset (how many times the host asked a module).
uint32_t& SurfaceScanQueries();
// The model filter: (module, model or -1 for "any of its models") -> non-zero to scan it.
void SetSurfaceScanFilter(int (*filter)(SurfaceModule* module, int model));
// What the scanning window shows: model, through, input, output and ID texts.
struct SurfaceScanFields {
    std::string model, through, input, output, id;
};
SurfaceScanFields SurfaceScanWindowFields();

// The answer of the current model's device query: mode 0 the IDs from the current one up to
// 127, 1 the IDs between the bounds, 2 the current ID alone. Above 0 an answer.
int32_t QueryModelAtIds(int32_t mode);
// 1 when input other than identity replies of manufacturer 00 00 33 (or an echo of an identity
// request) arrived within the time-out, 0 after it; 32,767 answers 1 at once.
int32_t SkipOwnIdentityReplies(int32_t timeout_ms);
// Slot 271: in a normal query sends the identity request (200, or 0 when requests are switched
// off); while a device is confirmed reads the reply into `out` (its manufacturer, -1 at the
// time-out).
int32_t SurfaceIdentityRequest(SurfaceIdentity* out);
void DrainSurfaceInput(int32_t wait_ms);

// Automatic detection.
void DetectAnnouncedSurface(bool port_given);
void PollSurfaceAnnouncements();
int32_t IsKnownDeviceHeader(const uint8_t* header);
int32_t PendingSurfaceAnnouncements();
// Any scan dropped without its end and the pending announcements freed (the layer's reset).
void ResetSurfaceScan();

} // namespace mizar::hardware::surface
