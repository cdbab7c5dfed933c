#pragma once
// The automation lane's two pop-up menus: the parameter menu (which controller or mixer parameter
// a lane shows) and the channel menu (which MIDI channel or audio slot), built as folder-list
// nodes whose values are lane records; and the channel or slot name of a lane. GUI thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "app/platform/file_list.h"
#include "editors/automation_lane.h"

namespace mizar::editors {

constexpr const char* kMenuControls0 = "MIDI Control 0-63";
constexpr const char* kMenuControls64 = "MIDI Control 64-127";
constexpr const char* kMenuAutoChannel = "Auto";
// Byte 2 of a lane record: the channel or slot, and whether the lane names one.
constexpr uint8_t kLaneChannelMask = 0x0F, kLaneNamesChannel = 0x10, kLaneChannelFlag = 0x40;
constexpr int kMostDataItemsPerChannel = 20;

// What the audio side tells the menus: the name of the plug-in in an audio object's slot (empty
// for none). The channel's parameter names come with the event texts.
struct AutomationMenuHooks {
    std::string (*slot_plugin_name)(int32_t object, int slot) = nullptr;
};
AutomationMenuHooks& AutomationMenus();

// A lane record packed into a node's value, and back.
int32_t PackLane(const AutomationLane& lane);
AutomationLane UnpackLane(int32_t value);

// "Main" for slot 0 of an audio object, a blank and the plug-in's name (at most 50 characters)
// for a slot holding one, else "Slot n"; "Cha n" (channel + 1) for MIDI objects.
std::string AutomationChannelName(int32_t object, const AutomationLane& lane);

// The menus for the lane of `track` of `folder` (the object is the track's own, or the one of
// the track a lane row belongs to). Leaves carry packed lane records; the current one is checked.
std::unique_ptr<app::FileListNode> BuildAutomationParameterMenu(int32_t folder, int track);
std::unique_ptr<app::FileListNode> BuildAutomationChannelMenu(int32_t folder, int track);
// Stores a chosen leaf in the lane record; answers whether the record changed.
bool ChooseAutomationParameter(int32_t folder, int track, const app::FileListNode* item);
bool ChooseAutomationChannel(int32_t folder, int track, const app::FileListNode* item);
// The lane parameter of `track` given to every other track of the folder whose object is of the
// same kind (MIDI or audio); lane rows keep theirs. A parameter that does not name its channel
// takes each track's own channel. Answers the tracks changed.
int AutomationLaneToEveryTrack(int32_t folder, int track);
// Shows the menus at (x, y) of the window's client area and stores the choice; with Shift or Alt
// every track of the folder gets it, with Ctrl or the right button the old parameter's data is
// converted to it.
void AutomationParameterMenu(int32_t folder, int track, int32_t x, int32_t y, void* window);
void AutomationChannelMenu(int32_t folder, int track, int32_t x, int32_t y, void* window);

// A click into a lane row's header field `width` pixels wide at (x, y) of the window: within the
// first 30 pixels of a wide field the channel menu (MIDI objects with a parameter), else the
// parameter menu 20 pixels left of and 4 above the mouse. Answers whether it was a lane row.
bool AutomationLaneHeaderClick(uint8_t* content, int32_t folder, int track, int32_t x, int32_t y,
                               int32_t width, void* window);

constexpr const char* kAlertLaneViewsOff =
    "[2][All Track Automation views are currently disabled.|Do you want to enable the current track, or all "
    "tracks for Volume?][Cancel|All Tracks|Current Track]";
constexpr int kMessageLaneTracksChanged = 69;
constexpr int kMostLaneRowsPerPass = 1000;
// The view of automation turned on in an arrange of `folder`: when no track shows a parameter, the
// question ("All Tracks" or the current track get Volume). Turned off: lane rows holding launches
// become normal tracks, the others are deleted. Both answer whether a track changed.
bool AutomationViewTurnedOn(int32_t folder, int current_track);
bool AutomationViewTurnedOff(int32_t folder);

// The lane button of a track row: removes the lane row below when it shows the same object, else
// adds a lane row below for the next parameter holding data (Volume when none). Answers whether
// the rows changed.
bool AutomationToggleLaneRow(int32_t folder, int track);
constexpr int32_t kLaneButtonSize = 11, kLaneButtonLeast = 86;

} // namespace mizar::editors
