#pragma once
// The GM Mixer object's record: sixteen channel columns (volume, four knob rows, program, bank,
// activity) and the global fields of a GM, GS or XG sound source. The object carries it from
// byte 170; the song keeps a shorter one (entry 28 of its environment globals) for the track
// mixer's global column. Also the extended parameters (RPN, NRPN and XG part parameters) that
// controller numbers 121 to 134 stand for, and the bytes of the messages both mixers send.
#include <cstdint>
#include <string>
#include <vector>

namespace mizar::environment {

namespace gm {
constexpr uint32_t kRecordInObject = 170;  // the record's byte 0 within the object
constexpr uint32_t kObjectBytes = 594;     // the object's fixed part
constexpr uint32_t kRecordBytes = 424;     // the object's record
constexpr uint32_t kSongRecordBytes = 192; // the song's record
constexpr int32_t kSongRecordEntry = 28;   // in the song's environment globals
constexpr int kChannels = 16, kRows = 4;
// Offsets within the record.
constexpr uint32_t kVolume = 2, kRowValues = 18, kRowStride = 16, kProgram = 82, kMode = 114,
                   kReverbType = 116, kReverbTime = 117, kChorusType = 118, kRowNumbers = 122,
                   kSongFlag127 = 127, kChannelsUsed = 136, kRedraw = 138, kGlobalRedraw = 140, kBank = 142,
                   kActivity = 174, kXgByte161 = 161, kVariation = 190;
// The header fields the initialiser sets.
constexpr uint32_t kHeader145 = 145, kPanelStyle = 150;
constexpr uint16_t kIcon = 304;
enum Mode : uint8_t { kGm = 0, kGs = 1, kXg = 2 };
// A controller number from 121 up names an extended parameter.
constexpr int kFirstExtended = 121, kLastExtended = 134;
// The controller number of knob row r (0..3): row 1 at byte 125, row 4 at byte 122.
constexpr uint32_t RowNumberByte(int r) {
    return kRowNumbers + 3 - uint32_t(r);
}
} // namespace gm

// Defaults of a record: volumes 100, row controllers 10, 91, 93, 74 with rows 1 and 4 at 64,
// mode GS. `bytes` is the record's length (the song's record is shorter than an object's).
void GmMixerRecordDefaults(uint8_t* record, uint32_t bytes);
// The initialiser of a new GM Mixer object (the whole object, its header included).
void GmMixerInit(uint8_t* object);
// The current song's global settings record, created with the defaults when missing and rebuilt
// when stored shorter than its layout; its row controllers and byte 127 are filled when 0. Null
// without a song or when the record cannot be made.
uint8_t* GmMixerSongRecord();
// The record of GM Mixer object n in the current song (null when n is none or too short).
uint8_t* GmMixerObjectRecord(int32_t n);

struct ExtendedParameter {
    const char* name; // 14 characters
    uint8_t msb;      // bit 7 set: RPN, clear: NRPN
    int8_t lsb;       // negative: an XG part parameter (-1 0x72, -2 0x76, -3 0x73, -4 0x77)
    int16_t minimum, maximum;
};
// The record of controller number 121..134, null below or above.
const ExtendedParameter* ExtendedParameterOf(int number);
// The messages of an extended parameter at a 14-bit value on a channel: four control changes
// (RPN or NRPN number LSB, MSB, data entry LSB and MSB), or one XG part-parameter SysEx. None when
// the record's range is not positive.
std::vector<std::vector<uint8_t>> ExtendedParameterMessages(const ExtendedParameter& p, int channel,
                                                            int value14);
// The 14-bit value a knob's 0..127 sends as an extended parameter (127 is the top).
int ExtendedValueOfKnob(int value);

// Global fields of a record as the messages they send (empty in GM mode or for a field that
// sends nothing): `field` is the record offset of the mode, reverb type, reverb time, chorus
// type or variation type.
std::vector<uint8_t> GmMixerGlobalSysEx(int mode, uint32_t field, int value);
// Choosing a mode (or resetting in it) sets the mode's defaults in the record; answers the
// message that goes with it (the GS reset or XG System On), empty for GM.
std::vector<uint8_t> GmMixerEnterMode(uint8_t* record, uint32_t bytes, int mode);

// Texts of the global fields and cells.
const char* GmMixerModeName(int mode); // " GM", " GS", " XG"
int GmMixerTypeCount(int mode, uint32_t field);
const char* GmMixerTypeName(int mode, uint32_t field, int value);
// The label of an XG EQ frequency value (value - 4 clamped to the 55 labels " 32 Hz" .. "16.0 k").
std::string GmMixerEqFrequencyLabel(int value);

} // namespace mizar::environment
