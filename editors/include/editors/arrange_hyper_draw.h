#pragma once
// The arrange's Hyper Draw commands: which event kind the selected objects of a folder (or the
// current track's automation) show and edit as a line, chosen from the menu or found in the
// events themselves. Current song, GUI thread only.
#include <cstdint>
#include <string>

namespace mizar::editors {

// Where the 4-byte record stands: in a SequenceHeader and in a FolderTrackRecord.
constexpr uint32_t kSequenceHyperDraw = 108, kTrackHyperDraw = 16;
// Byte 2 of a record: the channel, whether it is given, fader events instead of controllers.
constexpr uint8_t kHyperChannelMask = 0x0F, kHyperChannelGiven = 0x10, kHyperFaders = 0x40;
// Byte 3: 0 off, 1..127 controllers, then these kinds; the request is never stored.
constexpr int kHyperController0 = 128, kHyperPressure = 129, kHyperPitchBend = 130, kHyperProgram = 131,
              kHyperAutodefine = 132, kHyperVelocity = 133;
// A value with this bit sets the channel (with kHyperChannelGiven in it: "any").
constexpr int kHyperChannelValue = 0x100;

// Chooses the first kind the sequence holds (faders when the record asks for them, controllers,
// pressure, pitch bend, program change, notes), none below the record's current number. Answers
// whether one was found; the record is left as it was otherwise.
bool HyperDrawAutodefine(uint8_t* record, int32_t sequence);
// Applies a menu value to a record (the sequence answers an autodefine request).
void ApplyHyperDrawValue(uint8_t* record, int value, int32_t sequence);
// The value on each selected launch's sequence of a folder, or on a plain sequence; a folder
// without one changes the current track's automation view. Answers the records changed.
int HyperDrawSet(int32_t sequence, int value);

// The "HyperDraw" window of " Other...": the channel ("Any", 1..16) and the number (0 for
// controller 0, 1..127 controllers, 129.. the kinds) of what the active arrange's first selected
// object shows; a change applies as the menu does. Opening without an arrange alerts.
constexpr int kHyperDrawWindowWidth = 145, kHyperDrawWindowHeight = 60;
bool OpenHyperDrawWindow();
bool HyperDrawWindowSetChannel(const std::string& text);
bool HyperDrawWindowSetNumber(const std::string& text);
void RefreshHyperDrawWindow();
void CloseHyperDrawWindow();

// Gives the arrange's Hyper Draw menu its handlers.
void InstallArrangeHyperDrawMenu();

} // namespace mizar::editors
