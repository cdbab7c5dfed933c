#pragma once
// What the parts of the "Mizar Control" module share: the current unit's header fields, its
// display image, the output buffer and the host services they reach through the host table.
#include <cstdint>
#include <cstring>

#include "output_buffer.h"

namespace mizar::control {

// Fields of the device header the module owns.
namespace hdr {
constexpr int kModel = 46, kVersion = 68, kDeadline = 82, kModelHigh = 120, kConnected = 126, kFirmware = 127,
              kSerial = 130, kLcdHold = 138, kPendingFirst = 142, kPendingEnd = 144, kSettings = 146,
              kSensitivity = 147, kChallenge = 148, kFirmwareSent = 152, kFirmwareTimer = 156,
              kBacklight = 160, kOwner0 = 162, kTempWidth = 178, kDisplayFlags = 232;
}
// The display image: two halves of the same layout, the current one first.
namespace img {
constexpr int kHalf = 523, kLcd = 0, kLcdEnd = 112, kTimecode = 112, kAssign = 122, kLed = 124,
              kFaderHigh = 252, kRing = 262, kJog = 270, kMeterMode = 271, kFaderLow = 290, kSaved = 299,
              kCover = 411;
}
constexpr int32_t kStateBytes = 2 * img::kHalf;
constexpr int kLineChars = 56;

OutputBuffer& Out();
uint8_t* Device(); // the current unit's header, or null
uint8_t* Image();  // its display image, made when missing; null without a unit
bool HasImage();   // the image exists already
void InitImage(uint8_t* p);
uint32_t Ticks();
void MarkImageDirty(); // asks the host for a call of the output entry
void ReportImage(int32_t offset, int32_t count);
uint8_t* ElementRecord(int32_t k);
void ClearElementMark();

inline bool MainUnit() {
    uint8_t* d = Device();
    return d && d[hdr::kModel] == 0;
}
inline int16_t Get16(const uint8_t* d, int at) {
    int16_t v;
    std::memcpy(&v, d + at, 2);
    return v;
}
inline void Put16(uint8_t* d, int at, int16_t v) {
    std::memcpy(d + at, &v, 2);
}
inline uint32_t Get32(const uint8_t* d, int at) {
    uint32_t v;
    std::memcpy(&v, d + at, 4);
    return v;
}
inline void Put32(uint8_t* d, int at, uint32_t v) {
    std::memcpy(d + at, &v, 4);
}

void* DeviceHandle(); // the current unit's host handle, or null
inline uint8_t* HeaderOf(void* handle) {
    return handle ? *static_cast<uint8_t**>(handle) : nullptr;
}
void* HostService(int k); // a host table slot, or null

void SysExHeader(uint8_t command);
void SendSysEx(uint8_t command, const uint8_t* data, int count);
// Asks the host to run the periodic entry at `when` at the latest.
void WakeAt(uint32_t when);

// Displays.
bool HasLed(int note);            // the button of that note has a lamp the module drives
const char* ButtonName(int note); // null for notes without a control
// The editor pages of the unit's one element: its displays, faders and rings, and its lamps, as
// rows over the display image (the host's page list of the element type).
const void* ControlPageList();
uint8_t SevenSegmentCode(uint8_t c);
void Snapshot();
void SurfaceWriteDisplay(int first, int end);
void SurfaceWriteLcdText(int line, int column, const char* text, int length, int width, int owner);
void WriteTimecode(const char* text, int length);
void WriteAssignmentDisplay(const char* text, int length);
void WriteMeterMode(int channel, uint8_t mode);
void ShowTemporaryText(int line, int32_t element, const char* text, int length);
void RestoreTemporaryTexts();
void FullRefresh();
void SendPendingLcd(bool force);
void DisplayPeriodic();
void StartVersionQuery();
void ResetDisplayFields();
// The LCD's two lines sent as they stand in the image again, or given texts that bypass it.
void RestoreLcdLines();
void SendLcdLines(const char* line0, const char* line1);

// The dispatcher and the fader law.
intptr_t Dispatch(int32_t request, intptr_t element, intptr_t a3, intptr_t a4, intptr_t a5, intptr_t a6,
                  intptr_t a7, intptr_t a8);
int32_t FaderToGain(int32_t position);
int32_t GainToFader(int32_t gain);

// Connection.
using ResponseFunction = void (*)(const uint8_t challenge[4], uint8_t response[4]);
void SetResponseFunction(ResponseFunction f); // null restores the module's own
int16_t ReadUnitBytes(uint8_t* into, int32_t n, int32_t timeout_ms);
int32_t InputEntry();
// The firmware update: per-unit states 0-13 driven by the periodic entry and the boot loader's
// replies; the counters of units per state are shared by all units of the module.
namespace fw {
constexpr int kStates = 14;
constexpr int32_t kImageBytes = 18750;
constexpr uint16_t kCurrentVersion = 0x2100, kAutomaticBootVersion = 0x2000;
} // namespace fw
const uint8_t* FirmwareImage();               // kImageBytes: complete boot-loader messages
uint16_t VersionNumber(const uint8_t* chars); // "2100" -> 0x2100
void SetFirmwareState(int state, int32_t delay_ms);
uint32_t ScheduleModuleService(int32_t delay_ms);
void FirmwarePeriodic();
// A boot-loader reply (F0 00 00 66 7F 12 code status ... F7) after the 6 header bytes; false when
// the unit's state does not wait for it, so another unit may take it.
bool TakeBootLoaderReply();
void VersionReplied(uint16_t version);
void UnitConfirmed(); // the handshake's confirmation: the version query again, others wait
void WriteFirmwareButton();
int FirmwareUnitCount(int state);
void ResetFirmwareShared();
void ForgetFirmwareUnit();
const char* FirmwareStatusText(int state);
int32_t QueryEntry(intptr_t a, intptr_t b);
void DeviceRemoved();
void ResetEntry();
void SendSetting(int offset, int flag);

} // namespace mizar::control
