#pragma once
// The arrange's Hyper Draw commands: which event kind the selected objects of a folder (or the
// current track's automation) show and edit as a line, chosen from the menu or found in the
// events themselves. Current song, GUI thread only.
#include <cstdint>
#include <string>

#include "editors/automation_lane.h"
#include "editors/automation_lane_edit.h"
#include "song/arena.h"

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
// without one changes the current track's automation view. A change is one undo step ("Hyper
// Draw"); a value already in force takes none. Answers the records the value went to.
int HyperDrawSet(int32_t sequence, int value);
// The record `HyperDrawSet` would change first: the check marks and the window show it. Null
// when there is none.
const uint8_t* HyperDrawShownRecord(int32_t sequence);
// Whether a menu value is what the record holds (never for Autodefine).
bool HyperDrawValueShown(const uint8_t* record, int value);
// A record's number as the window names it: "off", a controller's name, "Pitch Bend", ...
std::string HyperDrawNumberName(int number);

// The Hyper Draw submenu's handlers: controllers by number, the kinds (0 off, 1 pressure, 2 pitch
// bend, 3 program change, 4 Autodefine, 5 note velocity), channels (16 any, 0..15) and " Other...".
// They check what the record of the active arrange's selection (or current track) holds.
int16_t ArrangeHyperControllerItem(int16_t a);
int16_t ArrangeHyperKindItem(int16_t a);
int16_t ArrangeHyperChannelItem(int16_t a);
int16_t ArrangeHyperOtherItem(int16_t a);

// The "HyperDraw" window of " Other...": the channel ("Any", 1..16) and the number (0 for
// controller 0, 1..127 controllers, 129.. the kinds) of what the active arrange's first selected
// object shows; a change applies as the menu does. Opening without an arrange alerts.
constexpr int kHyperDrawWindowWidth = 145, kHyperDrawWindowHeight = 60;
// It opens at the mouse; `HyperDrawWindowTopLeft` answers where its frame stands (false closed).
bool OpenHyperDrawWindow();
bool HyperDrawWindowTopLeft(int* x, int* y);
bool HyperDrawWindowSetChannel(const std::string& text);
bool HyperDrawWindowSetNumber(const std::string& text);
void RefreshHyperDrawWindow();
void CloseHyperDrawWindow();

// The editors' "Hyper Draw: ..." key commands (F1 Volume, F2 Pan, F3 Autodefine, F4 off, ...) in
// the arrange, each as its menu item; a command another editor answers already keeps its handler.
void InstallArrangeHyperDrawKeys();

// Inside an arrange object of a row of 24 pixels or more whose sequence has hyper draw on, the
// line below the name bar. The box is the object's, `name_bar` the height of its name bar.
struct ArrangeView;
bool ArrangeHyperDrawShows(int32_t sequence);
// A node's label: the value text of its kind for the track's object (pan and pitch bend about
// their centre); the long form names the parameter before it.
std::string HyperDrawValueText(song::Addr object, const AutomationLane& lane, int value, bool long_form);
void DrawArrangeHyperDraw(const ArrangeView& view, song::Addr launch, int32_t x, int32_t y, int32_t w,
                          int32_t h, int32_t name_bar);
// The kind an object's record names, its channel taken from the track's instrument (else from the
// sequence's first event of the kind) when the record gives none; status 0 for velocity and off.
AutomationLane ArrangeHyperDrawLane(int32_t folder, song::Addr launch);
// Whether (x, y) lies in the object's hyper draw area (2 pixels in from its left, 3 from its right,
// below the name bar).
bool ArrangeHyperDrawZone(uint8_t* content, song::Addr launch, int32_t x, int32_t y);
// The area's mapping of positions and values in the object for the row under y.
AutomationLaneArea ArrangeHyperDrawArea(uint8_t* content, song::Addr launch, int32_t y);
// Note velocity in an object: a press on a note's handle selects the note, and the velocity
// follows the mouse's vertical movement while the button is held (one undo step).
class ArrangeVelocityDrag {
public:
    // False when no note's handle lies under the mouse (or the undo step was refused).
    bool Press(uint8_t* content, song::Addr launch, int32_t x, int32_t y);
    void Move(int32_t y);
    void Release();

private:
    int32_t sequence_ = -1, position_ = 0, press_y_ = 0;
    uint8_t pitch_ = 0;
    int velocity_ = 0;
    AutomationLaneArea area_{};
};

// Note velocity in an object, on empty space (or with the eraser or pencil whatever lies under
// them): a held press draws a line from the press to the release, and the notes between take its
// velocities (at least 1; no note is made), one undo step; a click deselects the sequence's events.
// While it runs the line shows from the press to the mouse (window coordinates).
struct ArrangeVelocityRubber {
    bool active = false;
    song::Addr launch = 0;
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
ArrangeVelocityRubber& ArrangeVelocityLineShown();
// The line from (x0, y0) to (x1, y1) of the object's area applied; answers the notes changed
// (-1 when the undo step was refused).
int ArrangeVelocityLineApply(uint8_t* content, song::Addr launch, int32_t x0, int32_t y0, int32_t x1,
                             int32_t y1);

// The mouse edits the line there while the button is held (one undo step a gesture).
void ArrangeHyperDrawClick(uint8_t* content, song::Addr launch, int32_t x, int32_t y, int modifiers,
                           int tool);

} // namespace mizar::editors
