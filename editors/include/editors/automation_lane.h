#pragma once
// The automation lane of a track: the lane record (which parameter it shows), the header field's
// texts, and the editing rules a drag in the lane follows (axis lock, value scaling, the pencil's
// spacing, one MIDI channel per parameter). Current song, GUI thread only.
#include <cstdint>
#include <string>

namespace mizar::editors {

// The lane record sits in the track record's last four bytes: status, display flags, channel (or
// an audio object's slot) and number (0: "Display off"; 128 stands for controller 0).
constexpr uint32_t kLaneRecordOffset = 16;
struct AutomationLane {
    uint8_t status = 0;
    uint8_t flags = 0;
    uint8_t channel = 0;
    uint8_t number = 0;
};
// Whether an event's first unit is of the lane's parameter. Pitch bend carries its low 7 bits in
// the number byte, so the status alone names it.
inline bool AutomationLaneEvent(const AutomationLane& lane, const uint8_t* e) {
    return e[0] == lane.status && ((lane.status & 0xF0) == 0xE0 || (e[5] & 0x7F) == (lane.number & 0x7F));
}
constexpr const char* kLaneDisplayOff = "Display off";
constexpr const char* kLaneRecordError = "<error>";
constexpr const char* kAlertDeleteAutomation = "[2][Do you want to delete the automation data?][No|Delete]";
constexpr const char* kAlertMixedChannels =
    "[1][Events of the same type with multiple MIDI channels found!|In this track all MIDI channels have "
    "the same destination. Do you want to make them all the same?][Cancel|Make the same]";
constexpr int kMessageAllWindows = 564;

// False when the track has no readable record.
bool ReadAutomationLane(int32_t folder, int track, AutomationLane* lane);
bool WriteAutomationLane(int32_t folder, int track, const AutomationLane& lane);

// A parameter without a name of its own: its number in three characters (128 counts as 0) and
// " unused".
std::string AutomationParameterValueText(const AutomationLane& lane);
// "Display off" for number 0; else the parameter's name for the object (the value text when the
// object has none).
std::string AutomationParameterName(int32_t object, const AutomationLane& lane);
// The text of a value of the lane's parameter for the object (an audio channel's volume in dB).
std::string AutomationParameterValueString(int32_t object, const AutomationLane& lane, int value);
// Whether a wide header names the lane's channel or slot at its left: MIDI parameters, and the
// parameters of an audio channel's insert slots (not the channel's own volume, pan or sends).
bool AutomationLaneShowsChannel(int32_t object, const AutomationLane& lane);
// What the lane header shows: empty without an automation sequence, the error text when the lane
// record cannot be read, else the parameter's name.
std::string AutomationLaneHeaderText(int32_t folder, int track);
// 1 No, 2 Delete.
int AskDeleteAutomation();

// The axis lock of a drag in a lane. Flag 2 at the start allows both axes at once; flag 4 on a
// move lets only the dominant axis through; Shift keeps the first dominant direction.
struct AutomationAxisLock {
    int32_t start_x = 0, start_y = 0;
    bool allow_x = false, allow_y = false;
    int direction = 0; // 1 horizontal, 2 vertical, under Shift
    int32_t threshold = 1;
    void Start(int32_t x, int32_t y, int flags);
    // Resets the coordinates whose axis is not allowed to their start values.
    void Move(int32_t* x, int32_t* y, int flags, bool shift);
};

// v + ((v - r) * f) / 256 clamped to [lo, hi]; bit 7 (an intermediate node) is kept.
int AutomationScaleValue(int value, int reference, int32_t factor, int lo, int hi);
// Every selected node of the lane's parameter after the first is scaled toward `reference`.
// Answers the nodes changed.
int AutomationScaleSelected(int32_t sequence, const AutomationLane& lane, int reference, int32_t factor);
// "Scale Automation": every selected node's distance from the parameter's minimum grows by dy/256.
int ScaleAutomation(int32_t sequence, const AutomationLane& lane, int32_t dy);
// The value range of the lane's parameter for the object (0 to 127 without a description).
void AutomationParameterRange(int32_t object, const AutomationLane& lane, int* lo, int* hi);

// The pencil sets a node only where it moved more than 40 ticks or the value changed.
constexpr int32_t kPencilSpacing = 10240;
struct AutomationPencil {
    bool started = false;
    int32_t last_position = 0;
    int last_value = -1;
};
bool AutomationPencilWantsNode(const AutomationPencil& pencil, int32_t position, int value);
// One pencil step: the lane's nodes swept since the last pencil node go, and a node is set when
// wanted. Answers whether a node was set.
bool AutomationPencilStep(int32_t sequence, const AutomationLane& lane, AutomationPencil* pencil,
                          int32_t position, int value);

// When channel-voice events of the lane's kind lie on different channels: with `ask` the mixed
// channels question ("Cancel" leaves them); then every channel-voice event gets `channel`.
// Answers the events changed.
int AutomationCheckChannels(int32_t sequence, const AutomationLane& lane, int channel, bool ask);

} // namespace mizar::editors

#include "app/platform/gdi.h"

namespace mizar::editors {

struct TrackRowInfo;

// The track whose objects and object a row's lane shows: the track itself, or for a lane row the
// nearest track above that is none; 0 when there is none.
int AutomationLaneSourceTrack(int32_t folder, int track);
// An object's colour mixed toward the lane's by the settings' tint percentage.
app::ColorRecord AutomationLaneTint(const app::ColorRecord& object, int percent);
// The lane over the objects of a lane row in the arrange window's object area.
void DrawAutomationLaneRow(uint8_t* content, const TrackRowInfo& row, int32_t left, int32_t right);
// A track's own lane while lanes show: its curve over the objects drawn before.
void DrawAutomationLaneOverObjects(uint8_t* content, const TrackRowInfo& row, int32_t left, int32_t right);
// The header field of a lane row in the track list: the parameter's name and its value bar.
void DrawAutomationLaneHeader(uint8_t* content, const TrackRowInfo& row, int32_t left, int32_t width);

// The object's automation mode field of a track row while lanes show: left of the lane button at
// the row's right end, wide enough for the mode's name from 140 pixels of list on, else for its
// letter; empty when the row has no room (no lane button) or its object has no mode.
app::GdiRect AutomationTrackModeBox(int32_t left, int32_t width, int32_t top, int32_t height);
void DrawAutomationTrackMode(int32_t folder, int track, int32_t left, int32_t top, int32_t width,
                             int32_t height);
// A click at (x, y) of a track row `top`/`height` in a list `width` wide: in the mode field it opens
// the mode menu for the row's object (a modifier spreads the choice over the folder); whether it
// was the field's.
bool AutomationTrackModeClick(int32_t folder, int track, int32_t x, int32_t y, int32_t top, int32_t height,
                              int32_t width, void* window);

// The value at y of a lane `h` pixels high from `top`: from its bottom with a margin of 4.
int AutomationLaneValueAtY(int32_t y, int32_t top, int32_t h, int lo, int hi);
// A click into a lane row's objects area at (x, y): the arrange tools that work on objects pass
// it on (false); otherwise, unless the track is protected, the object's automation track is made,
// an object in "off" goes to "Read", and the mouse draws the parameter's nodes while held.
bool AutomationLaneClick(uint8_t* content, const TrackRowInfo& row, int32_t x, int32_t y);

constexpr const char* kAlertNoLaneParameter =
    "[1][No Automation Parameter is set.|Do you want to see Volume?][Cancel|Volume]";
// "Scale Automation" from the lane header of `track`: Begin selects the parameter's nodes, makes
// the undo step and keeps their values; each Step scales the kept values by the vertical distance
// (upwards positive); End deselects them. Begin answers false without nodes to scale. A lane
// without a parameter asks for Volume first.
bool BeginScaleAutomation(int32_t folder, int track);
void StepScaleAutomation(int32_t dy);
void EndScaleAutomation();
// The header's drag while the mouse is held: Scale Automation following the mouse from y.
void AutomationLaneHeaderDrag(int32_t folder, int track, int32_t y);

} // namespace mizar::editors
