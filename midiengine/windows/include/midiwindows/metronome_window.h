#pragma once
// The Metronome Settings window: the song's click object (its port and its bar, beat and
// division rows), the software click's sounds and level, the song's click flags and the
// count-in or record pre-roll. One cell per field; a click on a cell toggles a box or steps
// a value (right button: one step back). GUI thread.
#include <cstdint>
#include <string>

namespace mizar::midiwin {

constexpr int kMetronomeWidth = 400, kMetronomeHeight = 450;

// Song header bytes the window edits.
namespace clickbytes {
constexpr uint32_t kClickFlags = 306, kClickFlagsCopy = 688, kCountIn = 322, kPreRoll = 158,
                   kPreRollFlags = 366;
constexpr uint8_t kWhilePlaying = 0x01, kNotWhileRecording = 0x02, kCountInOnly = 0x04, kMidiClick = 0x10,
                  kSoftwareClick = 0x40, kNotPolyphonic = 0x80;
constexpr uint8_t kPreRollInSeconds = 0x01;
} // namespace clickbytes

// Preferences block bytes of the software click instrument.
namespace clickprefs {
constexpr uint32_t kVolume = 43740, kOutput = 43741, kSwitch = 43742, kTonality = 43743;
constexpr uint32_t kBarEvent = 43746, kBeatEvent = 43758, kDivisionEvent = 43770; // 12-byte event units
constexpr uint32_t kEventVelocity = 4, kEventNote = 5;
} // namespace clickprefs

// The software click instrument as the audio side offers it; a null member is a feature the
// running instrument lacks (the window then keeps the stored preference).
struct ClickInstrument {
    int (*volume)() = nullptr;
    void (*set_volume)(int volume) = nullptr;
    void (*set_tonality)(int tonality) = nullptr;
    void (*set_output)(int pair) = nullptr;
    int (*output_pairs)() = nullptr; // stereo output pairs of the click's driver
};
ClickInstrument& ClickInstrumentHooks();

// Opens the window for the current song, making the click object when the song has none.
// Null without a song, when it was only redrawn, or when it could not open.
void* OpenMetronomeSettings();
// The click flags changed: their copy follows and the windows showing them are told (1045).
void ClickSettingsChanged();
// The software click was switched: on, it is the song's click sound too; off, it no longer is.
void ClickInstrumentSwitched(int value);
// Hands the stored tonality, volume and output pair to the click instrument.
void ApplyClickInstrumentSettings();
// The "Output" cell's text for a stored pair (" 1-2 " .. "31-32", "?????" outside 0-15) and
// the highest pair the click's driver offers.
std::string ClickOutputText(int value);
int ClickOutputMaximum();

// The window's cells, named "MIDI Output", "Pochkobold", "Bar", "Bar Cha", "Bar Note",
// "Bar Vel", "Bar Click Note", "Bar Click Vel" (and so for "Beat" and "Division"), "Tonality",
// "Volume", "Output", the five click boxes and "Record Pre-roll in Seconds", "Count-in",
// "Record Pre-roll [sec]" by their labels. -1 for a name the window has not.
int MetronomeCellOf(const std::string& name);
// Whether the cell is shown now (the count-in and the pre-roll seconds take turns).
bool MetronomeCellShown(int cell);
std::string MetronomeCellText(int cell);
int32_t MetronomeCellValue(int cell);
void MetronomeCellClick(int cell, bool back);
int MetronomeCellCount();

} // namespace mizar::midiwin
