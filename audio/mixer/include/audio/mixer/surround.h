#pragma once
// Surround panning of an audio channel: the gain law that turns a record's format, angle,
// diversity and LFE level into nine speaker gains, the speakers and outputs each format uses,
// and the polar helpers of the panners. GUI thread.
#include <cstdint>
#include <string>

namespace mizar::audio::config {

// Speaker slots of the nine gains.
enum SpeakerSlot {
    kSpeakerFrontLeft = 0,
    kSpeakerFrontRight = 1,
    kSpeakerSecondLeft = 2,
    kSpeakerSecondRight = 3,
    kSpeakerSurroundLeft = 4,
    kSpeakerSurroundRight = 5,
    kSpeakerSurroundCentre = 6,
    kSpeakerCentre = 7,
    kSpeakerLfe = 8,
};
constexpr int kSurroundFormats = 12, kSpeakerSlots = 9;

// Surround bytes of a channel record.
namespace srd {
constexpr uint32_t kFormat = 120, kLfe = 121, kDiversity = 124, kAngle = 126;
}
// Where the preferences keep the output number of each speaker slot (negative: not routed).
constexpr uint32_t kSpeakerOutputAssignment = 12836;
extern const int8_t kSpeakerOutputDefaults[kSpeakerSlots];

// Writes all nine gains: diversity 0..1 (0 taken as 0.000001), angle in degrees clockwise from the
// front, lfe 0..1. A format outside 0..11 sets only the LFE slot.
void SurroundGainLaw(float gains[kSpeakerSlots], int32_t format, float diversity, float angle_degrees,
                     float lfe);

// The record's surround values, each brought into its range.
struct SurroundValues {
    int format = 0;                        // as stored; outside 0..11 is unknown
    int angle = 0, diversity = 0, lfe = 0; // 0..127
};
SurroundValues SurroundValuesOf(const uint8_t* record);
bool SurroundFormatKnown(int format);
// The law's arguments from a record's values: whole degrees, diversity / 127, lfe / 127.
void SurroundGainsOfRecord(float gains[kSpeakerSlots], const uint8_t* record);
// Computes the record's gains into its driver channel states and hands them to the running
// engine channel; -1 when the family's driver has no state for the record.
int32_t SurroundUpdateGains(const uint8_t* record);

// Where the format's speakers stand (degrees clockwise from the front), for drawing the layout:
// fills up to eight slots and angles, answers how many (0 for unknown formats).
int SurroundSpeakerPlaces(int32_t format, int slots[8], int angles[8]);

// Bit n: slot n is used by the format (0 for unknown formats).
uint32_t SurroundFormatSpeakerMask(int32_t format);
const char* SurroundFormatName(int32_t format);
// "Off" for format 0, else its name.
std::string SurroundFormatValueText(int32_t value);
// The output channels a format feeds through `assignment` (nine signed output numbers); the LFE
// output is always included when it is routed.
uint32_t SurroundOutputMaskOf(int32_t format, const int8_t assignment[kSpeakerSlots]);
// The same over the preferences' assignment.
uint32_t SurroundOutputMask(int32_t format);

// Screen offsets (y grows downwards) and polar positions: up 0, right 90, down 180, left 270.
struct Polar {
    int radius = 0, degrees = 0;
};
Polar OffsetToPolar(int dx, int dy);
void PolarToOffset(int radius, int degrees, int* dx, int* dy);

} // namespace mizar::audio::config
