#pragma once
// The texts the parameter box prints for the special parameters of the MIDI-processing objects
// (Arpeggiator, Voice Limiter, Keyboard, Chord Memorizer), and the "Octaves" change hook.
// Texts are as wide as their fields show them.
#include <cstdint>
#include <string>

namespace mizar::environment {

// Arpeggiator fields and the grid its "Res", "Snap to" and "Length" indexes name.
namespace arp {
constexpr uint32_t kVel = 142, kRes = 146, kSnap = 147, kLength = 148, kDirection = 150, kRunning = 152,
                   kOctaves = 154, kCtrlBase = 159;
constexpr int kGridEntries = 28;
} // namespace arp
// Position units of grid entry `index` (0 none, 1 a whole note ... 27); 0 outside the table.
int32_t ArpeggioGridEntry(int index);

// "Res" and "Snap to": "1/" and the note value, padded to five characters; " None" for 0,
// " Rand" below 0.
std::string ArpeggioGridText(int8_t value);
std::string ArpeggioLengthText(int8_t value);     // as above, " Orig" for 0
std::string ArpeggioVelocityText(int8_t value);   // " Rand", " Orig", or the number
std::string ArpeggioDirectionText(uint8_t value); // four letters
std::string ArpeggioCtrlBaseText(int8_t value);   // "Off", or the first remote controller's number
// Raising "Octaves" of a running arpeggio needs the engine's reset first.
bool ArpeggioOctavesNeedsReset(const uint8_t* object, int new_value);

std::string VoiceLimiterPriorityText(uint8_t value); // "Last", " Top", " Bot"
// Keyboard "Lowest": the name of key 12 x octave.
std::string KeyboardLowestText(uint8_t octave);
// Chord Memorizer "Key": the key signature's name, two characters.
std::string ChordMemorizerKeyText(uint8_t value);

} // namespace mizar::environment
