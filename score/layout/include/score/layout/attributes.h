#pragma once
// What the score keeps inside the song's events: attribute units (6 bytes, kinds 0x80-0x87 in
// byte 3) behind a note's length unit, the placement fields of the score's meta events and the
// pedal units, and the score's parameter edit that every score command goes through. Units are
// made on first use and removed when their payload is all zero. GUI thread only.
#include <array>
#include <cstdint>

#include "song/arena.h"

namespace mizar::score {

using song::Addr;

namespace attr {
constexpr uint8_t kPlacement = 0x80, kInterpretation = 0x81, kAccidental = 0x82, kShift = 0x83,
                  kTupletDefinition = 0x84, kSymbol = 0x85, kColour = 0x87;
constexpr uint8_t kAddedFlag = 0x40;
constexpr uint8_t kUserRest = 254; // the length unit's low byte
} // namespace attr

// Parameter codes of the score's edits.
namespace sp {
constexpr int kPitch = 65, kShiftX = 66, kShiftY = 67, kStem = 69, kAccidentalOption = 70, kBeaming = 71,
              kHead = 72, kLength = 73, kInterpretation = 77, kTie = 79, kSymbol = 80, kSize = 82,
              kTextStyleBits = 83, kOption84 = 84, kTextId = 85, kTextKind = 86, kStaff = 87,
              kStemLength = 88, kColour = 89, kPlacement = 90, kOption94 = 94, kOption95 = 95, kClearAll = 96;
constexpr int kFirst = 64, kLast = 96;
} // namespace sp

// 1000 x 2^(-k/4), rounded.
const std::array<int32_t, 15>& LengthFactorTable();

// The attribute unit of that kind behind the note, or 0. The walk stops at the next event.
Addr FindAttributeUnit(Addr event, uint8_t kind);
// Whether the note's length unit marks it as a rest drawn by the user.
bool IsUserRest(Addr event);

struct ScoreParameterState {
    bool graphic_shift = false;    // the score's graphic shift mode (parameter 66 on notes)
    uint32_t handle_selection = 0; // which handle of a symbol the drag holds (0: the defaults)
    int16_t last_dragged_height = 0;
};
ScoreParameterState& ScoreParameters();

// Applies a score parameter (64-96) to one event in the song's edit mode (absolute or relative,
// clip or refuse): 0 applied (or nothing to do), 1 refused with the overshoot recorded.
int ApplyScoreParameter(Addr event, int32_t value, int parameter);

// Makes the song's event-parameter edit hand the score's codes here.
void InstallScoreParameterEdit();

} // namespace mizar::score
