/*
 * Turns the stored settings of arpeggiator, voice limiter, keyboard and chord memorizer objects
 * into short display texts. Values without a name fall back to a default entry or a placeholder,
 * so the tables are not read past their ends.
 */
#include "environment/midi_object_texts.h"

#include <cstdio>

#include "song/event_texts.h"

namespace mizar::environment {

namespace {

// The arpeggiator's grid in position units (a whole note is 983,040).
constexpr int32_t kGrid[arp::kGridEntries] = {
    0,     983040, 491520, 327680, 245760, 196608, 163840, 122880, 98304, 81920, 61440, 49152, 40960, 30720,
    24576, 20480,  15360,  12288,  10240,  7680,   6144,   5120,   3840,  3072,  2560,  1920,  1536,  1280};
constexpr int32_t kWholeNote = 983040;

// Padded to five characters: index 2 is 491520, a half of the whole note, and gives "  1/2", while
// 7680 gives "1/128". The test for 0 also prevents a division by zero.
std::string note_value(int index) {
    const int32_t g = ArpeggioGridEntry(index);
    if (g <= 0) return "  ???";
    const int n = kWholeNote / g;
    char t[16];
    std::snprintf(t, sizeof t, "%s%s1/%d", n < 100 ? " " : "", n < 10 ? " " : "", n);
    return t;
}

} // namespace

int32_t ArpeggioGridEntry(int index) {
    return index >= 0 && index < arp::kGridEntries ? kGrid[index] : 0;
}

std::string ArpeggioGridText(int8_t value) {
    if (value < 0) return " Rand";
    return value == 0 ? " None" : note_value(value);
}

std::string ArpeggioLengthText(int8_t value) {
    if (value < 0) return " Rand";
    return value == 0 ? " Orig" : note_value(value);
}

std::string ArpeggioVelocityText(int8_t value) {
    if (value < 0) return " Rand";
    return value == 0 ? " Orig" : std::to_string(value);
}

std::string ArpeggioDirectionText(uint8_t value) {
    // Four characters to a name, so value 4 starts at offset 16, "UpD2".
    static constexpr char kNames[] = " Up DownUpDnAutoUpD2Rand All";
    if (value > 6) value = 0;
    return std::string(kNames + 4 * value, 4);
}

std::string ArpeggioCtrlBaseText(int8_t value) {
    // Stored one higher than shown, leaving 0 for "Off": 1 reads "0".
    return value <= 0 ? "Off" : std::to_string(value - 1);
}

// Compares with the octaves still in the object, so it has to be asked before the new value is
// stored.
bool ArpeggioOctavesNeedsReset(const uint8_t* object, int new_value) {
    return object[arp::kRunning] != 0 && new_value > object[arp::kOctaves];
}

std::string VoiceLimiterPriorityText(uint8_t value) {
    static constexpr const char* kNames[3] = {"Last", " Top", " Bot"};
    return kNames[value < 3 ? value : 0];
}

std::string KeyboardLowestText(uint8_t octave) {
    const int key = 12 * octave;
    // Octave 10 is key 120; 11 would be 132, past the MIDI range, and shows key 120 as well.
    return song::NoteName(key <= 127 ? key : 120);
}

std::string ChordMemorizerKeyText(uint8_t value) {
    static constexpr char kNames[] = "CbGbDbAbEbBbF C G D A E B F#C#";
    // Entry 7 is "C ", the middle of the row of fifths.
    if (value > 14) value = 7;
    return std::string(kNames + 2 * value, 2);
}

} // namespace mizar::environment
