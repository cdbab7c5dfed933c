#pragma once
// The channel strip of an environment audio object: its layout (insert fields, the channel's
// name, pan, the volume fader beside the level meter, solo and mute), drawing through the
// drawing layer, and the clicks on its controls. Strip values live in the channel's record of
// the family's configuration block; a change is handed to the running driver at once. GUI thread.
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace mizar::audio {
struct AudioChannelState;
}

namespace mizar::audio::config {

enum class StripPart {
    kNone,
    kInsert,
    kName,
    kPan,
    kFader,
    kMeter,
    kSolo,
    kMute,
    kVolumeText,
    kInput,
    kOutput,
    kSendDestination,
    kSendLevel,
    kMeterPeak,
    kEqType,      // index: the band
    kEqBypass,    // index: the band
    kEqKnob,      // index: band x 4 + field (0 frequency, 1 Q, 2 gain), as the band's controllers
    kSurroundPan, // the small panner of a channel whose output is surround
    kRecord,      // a track's record button
    kFormat,      // the mono / stereo button
    // The object's track automation mode, first of the level part.
    kAutomationMode
};

// One control of a strip, in pixels from the strip's top left.
struct StripBox {
    StripPart part = StripPart::kNone;
    int index = 0; // the insert or send slot of a field
    int x = 0, y = 0, width = 0, height = 0;
};

struct StripLayout {
    int width = 0, height = 0;
    int row = 16, meter_unit = 5; // row height and meter unit of the strip's width
    bool compact = false;         // 61 to 72 pixels: buttons as small icons side by side
    bool used = false;            // the level part is shown (the channel's use count is positive)
    std::vector<StripBox> boxes;
};

// Objects narrower than this show no EQ, insert, send or I/O sections.
constexpr int kStripSectionsMinWidth = 61;
// The track mixer lays every audio strip out at this width, whatever the object's own width.
constexpr int kTrackMixerStripWidth = 61;

// The layout of an audio object's strip from its width (or `width` when above 0) and its
// channel's capability flags; an object without a channel record gets its name row only.
StripLayout StripComputeLayout(const uint8_t* object, int width = 0);
// Draws the strip at (x, y) and answers its height. `object_number` keys the fader's drawn value;
// `width` as for the layout.
int32_t StripDraw(int32_t x, int32_t y, const uint8_t* object, int32_t object_number, int width = 0);
// The control at a point of the strip (strip coordinates), kNone outside every control.
StripBox StripHitTest(const StripLayout& layout, int32_t x, int32_t y);
// The control at a point of the strip that a control surface's element can be dropped on: the
// fader (its value text too), the pan, a send's level or destination, an insert field; kNone else.
StripBox StripDropTargetAt(const uint8_t* object, int32_t x, int32_t y, int width = 0);
// Draws insert slot `slot` of the channel as a field of the given rectangle: its fill by state
// (empty, active, bypassed), frame, name with format suffix, and the strike-through of a refused one.
void InsertFieldDrawAt(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* channel, int slot);
// The text of an insert field as the strip draws it.
std::string StripInsertText(const uint8_t* channel, int slot);
// The text of the input or output field (short names), empty for another part.
std::string StripIoText(const uint8_t* header, const uint8_t* channel, StripPart part);
// Sets the channel's input or output number and has the driver follow; false when the driver
// refused it or the value is not offered.
bool StripIoChanged(int32_t object_number, StripPart part, int32_t value);
// The same for the channel of that type and index of a family, as the configuration window sets
// it: every object on the channel but `object_number` (-1: none) is told.
bool ChannelIoChanged(int family, int type, int index, StripPart part, int32_t value,
                      int32_t object_number = -1);
// What a value menu answers when nothing (or the current value) was chosen.
constexpr int32_t kNoChoice = INT32_MIN;
// The input or output menu of a channel at a screen point: the chosen value or kNoChoice.
int32_t StripIoMenuPopup(const uint8_t* header, const uint8_t* channel, StripPart part, int32_t screen_x,
                         int32_t screen_y, void* owner);
// A selected strip's new output (or input) for every other selected audio object of its family
// whose channel has the field and another value (inputs only between channels of the same width
// and, for mono pairs, the same mode): answers how many took it.
int StripPropagateToSelected(int32_t object_number, StripPart part, int32_t value);

// One meter refresh of the object's strip from its driver's levels (zeros while the engine does not
// play): whether the meters, the peak value or the clip indicator changed.
bool StripIdleRefresh(int32_t object_number, bool playing);
// The peak value's text: decibels of the highest level since the last reset, empty for none.
std::string StripPeakText(uint32_t peak_level);

// The controller of an EQ band's field (0 frequency, 1 Q, 2 gain, 3 bypass).
int StripEqController(int band, int field);
// The text of an EQ band's type field: the type's name, "Thru" without a band.
std::string StripEqTypeText(const uint8_t* header, const uint8_t* channel, int band, bool short_name);
// An EQ band's type set to `type`: -1 ("Thru") deletes the band, a type makes a band with its
// defaults when there is none; a driver's refusal deletes a new band again. False when nothing
// changed.
bool EqTypeChanged(int32_t object_number, int band, int32_t type);

// The text of a send slot's destination field, empty without a send.
std::string StripSendText(const uint8_t* header, const uint8_t* channel, int slot);
// Send destination values below -1 are positions: pre fader, post fader, post pan.
constexpr int32_t kSendPre = -2, kSendPost = -3, kSendPostPan = -4, kSendNone = -1;
// What the send menu offers for a slot, top to bottom: the positions (when the channel has them),
// "No Send", then the destinations; `enabled` false for those the channel cannot reach.
struct SendMenuEntry {
    int32_t value = 0;
    std::string text;
    bool enabled = true, checked = false;
};
std::vector<SendMenuEntry> StripSendMenu(const uint8_t* header, const uint8_t* channel, int slot);
// A send slot's destination or position set to `value` (a new send is made for a destination, -1
// deletes it) and handed to the driver; a refused new send is deleted again. False when nothing
// changed.
bool SendDestinationChanged(int32_t object_number, int slot, int32_t value);
bool ChannelSendDestinationChanged(int family, int type, int index, int slot, int32_t value,
                                   int32_t object_number = -1);
// A send's mute toggled (the Ctrl-click on its destination); false without a send in the slot.
bool ChannelSendMuteToggle(int family, int type, int index, int slot, int32_t object_number = -1);
// A send slot's destination menu at a screen point: the chosen value or kNoChoice.
int32_t StripSendMenuPopup(const uint8_t* header, const uint8_t* channel, int slot, int32_t screen_x,
                           int32_t screen_y, void* owner);

// Input of a click on a strip, at strip coordinates; `screen_x`, `screen_y` is where the
// control's bottom left lies on the screen (menus open there).
// Where a drag is now, in strip coordinates, with the modifiers held.
struct StripPointer {
    int32_t x = 0, y = 0;
    bool ctrl = false, alt = false;
};
struct StripClickInput {
    int32_t x = 0, y = 0;
    // Above 0: the strip is laid out at this width (the track mixer's), and does not collapse.
    int width = 0;
    bool double_click = false, ctrl = false, alt = false;
    int32_t screen_x = 0, screen_y = 0;
    void* owner = nullptr; // the window the menus belong to
    // Follows a drag of the fader or pan (strip coordinates); null takes the click alone.
    bool (*track)(void* context, int32_t* y) = nullptr;
    void* track_context = nullptr;
    // Follows a drag in both directions (the surround panner); false once the button is up.
    bool (*track_pointer)(void* context, StripPointer* pointer) = nullptr;
    void (*redraw)(void* context) = nullptr;
};
// What the click did.
enum class StripClickResult { kNothing, kInsert, kValueChanged, kButtonToggled };
// `object_number` is the object's place in the environment; the object is looked up again by it
// after anything that can move the song's records.
StripClickResult StripClick(int32_t object_number, const StripClickInput& input);

// A strip collapsed to its 25 x 17 icon (its width kept), or an icon expanded to the kept width,
// at least 61 (49 for a family without I/O, sends, inserts and EQ); whether the object changed.
// A double click in a strip's top-left 10 x 10 pixels collapses it, one on the icon expands it.
bool StripCollapseToggle(int32_t object_number);

// The format button of a channel without a mode byte: the object moves to the channel of the other
// width (mono n to stereo n / 2, stereo n to mono 2n) when the family has it, with every other object
// of the family on the left side of the same pair; whether anything moved. A track's pair is
// disarmed first: a take of the old width would go on recording into the other channel's file.
bool StripFormatToggle(int32_t object_number);
// The format button of a channel with a mode byte: the mode becomes `mode` (0 mono, 1 stereo,
// 2 left, 3 right), the stereo flag follows it, the input moves between the mono and stereo
// numbering (mono input 2n, 2n + 1 is stereo input n) and the family is applied; a track and
// the next are disarmed first. False when the channel has no mode byte or the mode stays.
bool StripFormatModeSet(int32_t object_number, int mode);

// One strip value of the object sent out as its event (`MixerSetParameterNow`): status 176 for
// controllers 7, 8 and 10, the fader status 80 for the others, on the object's MIDI channel.
void StripValueOut(int32_t object_number, int controller, int value);
// A strip control taken (or let go) by the mouse: the touch of its parameter goes out through the
// object as StripValueOut's values do; a taken control's `value` (0..127, -1 unknown) goes with it
// as the value before the move.
void StripValueTouch(int32_t object_number, int controller, bool touched, int value = -1);

// The record button reaches the recording side through these (the mixer links no engine
// playback): a track channel's armed state (positive armed) and the toggle of a channel with its
// partner (-1 for a mono track): both are armed unless both already were. On other channels the
// button bounces the channel: its state (with the partner for a stereo channel) and its name;
// whether punch-in recording is possible changes a track's label. `disarm` takes a track channel
// and its partner off recording whatever their state.
struct StripRecordHooks {
    int (*arm_state)(int family, int channel) = nullptr;
    int (*arm_toggle)(int family, int channel, int partner) = nullptr;
    int (*disarm)(int family, int channel, int partner) = nullptr;
    int (*bounce)(AudioChannelState* left, AudioChannelState* right, const std::string& name) = nullptr;
    bool (*punch_possible)() = nullptr;
};
StripRecordHooks& StripRecordHooksOf();
// The record button's label: "REC" (or "Punch") on a track channel, "Bnce" on others.
std::string StripRecordLabel(const uint8_t* channel);
// The arrange's root folder holds a track of the object (or of another object on its channel).
bool StripObjectHasArrangeTrack(int32_t object_number);

// The 7-bit fader value of a y inside the fader box (the cap's top follows it).
int StripFaderValueAt(const StripBox& fader, int32_t y);

} // namespace mizar::audio::config
