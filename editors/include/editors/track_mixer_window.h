#pragma once
// The track mixer window: a channel strip for each object the shown folder's tracks play through
// (or, in Global View, each track of the automation folder), the filter bar, the song's GM
// settings in the global column, the strips' controls and what they send.
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "environment/track_mixer.h"

namespace mizar::editors {

// The view settings in the window's content record.
namespace tmx {
constexpr uint32_t kWidthIndex = 128, kHeightIndex = 129, kRows = 130, kFilter = 132, kSavedFilter = 134,
                   kOptions = 136, kMode = 137, kNeedsUpdate = 138;
// u8: the width of the parameter area left of the strips (the View menu's "  Parameters"): 44 while
// it shows, below 12 hidden.
constexpr uint32_t kParameterWidth = 139;
constexpr uint8_t kParameterAreaWidth = 44;
constexpr int kTrackMixerType = 8225;
constexpr int32_t kFilterBarHeight = 16;
// Strip parts a click can hit.
// kAudioStrip: inside an audio object's channel strip, whose controls are its own.
enum Part {
    kNone,
    kBackground,
    kVolume,
    kPan,
    kAssign,
    kProgram,
    kBankMsb,
    kBankLsb,
    kAutomationMode,
    kAudioStrip
};
} // namespace tmx

// What the audio side draws in the window: an audio object's channel strip.
struct TrackMixerWindowHooks {
    // The strip's width and height as the window lays it out.
    void (*audio_strip_size)(const uint8_t* object, int32_t* width, int32_t* height) = nullptr;
    // Where the strip's fader ends, from its top (none: the strip's height).
    int32_t (*audio_strip_fader_end)(const uint8_t* object) = nullptr;
    // Draws the strip at (x, y); answers its height.
    int32_t (*draw_audio_strip)(int32_t x, int32_t y, const uint8_t* object, int32_t number) = nullptr;
    // A click at (x, y) of the window on the strip of object `number` drawn at (left, top).
    void (*audio_strip_click)(uint8_t* content, int32_t number, int32_t left, int32_t top, int32_t x,
                              int32_t y, int click_kind) = nullptr;
    // The control of an audio strip at (x, y) of the strip: a `MixerControl` kind, its slot and
    // its rectangle {x, y, width, height} in strip coordinates.
    int (*audio_strip_control)(const uint8_t* object, int32_t x, int32_t y, int* slot,
                               int32_t* rect) = nullptr;
};
TrackMixerWindowHooks& TrackMixerWindow();

environment::MixerView MixerViewOf(const uint8_t* content);
void SetMixerViewOf(uint8_t* content, const environment::MixerView& view);

// One strip as laid out: its track (1-based), the object and where it stands; an audio strip's
// own height (0 for the others, whose rows the window lays out).
struct MixerStripPlace {
    int track = 0;
    int32_t object = -1;
    int32_t x = 0, width = 0, height = 0;
    int32_t fader_end = 0; // an audio strip's: where its fader ends, from its top
};
// Where the strips' rows stand in the window (client y, after the vertical scroll); kMixerNoRow for
// a hidden row. The audio strips stand in the body with their faders ending on one line, the
// deepest on its bottom (`audio_below`: the most a strip holds below its fader); a MIDI strip's
// bank, program and knobs hang from the body's top and its mode field, pan and fader stand on its
// bottom, so that every fader of the window ends on one line. The names come below the body.
constexpr int32_t kMixerNoRow = INT32_MIN;
struct MixerRows {
    int32_t number, icon, body, body_height, bank, program, knobs, knob_height, mode, pan, lamp, fader,
        fader_height, name, instrument, bottom;
    int32_t audio_below;
};
MixerRows MixerStripRows(uint8_t* content);
// The top of an audio strip drawn in the body.
int32_t MixerAudioStripTop(const MixerRows& rows, const MixerStripPlace& strip);
// The parameter area's width in the window (0 while hidden), and the View menu's switch of it:
// shown, it is 44 pixels wide; hidden, 0. Answers whether it shows afterwards.
int32_t MixerParameterWidth(const uint8_t* content);
bool MixerToggleParameters(uint8_t* content);
// The folder the window shows its strips of: the automation folder in Global View, else its
// subject. `WindowSubjectOrCurrent`: the song's current folder in Global View.
int32_t WindowSubjectForMixer(const uint8_t* content);
int32_t WindowSubjectOrCurrent(const uint8_t* content);
// The strips in track order, left to right from x = 0 of the strip area; the column width of
// the global column comes first unless hidden.
std::vector<MixerStripPlace> MixerLayoutStrips(uint8_t* content);
// Which strip and part lie under a point of the window (the strip's index, -1 when none).
int MixerHitTest(uint8_t* content, int32_t x, int32_t y, tmx::Part* part, int* row);
// The strip controls a control surface's element can be dropped on.
enum MixerControl { kMixerNoControl = 0, kMixerVolume, kMixerPan, kMixerSend, kMixerInsert };
struct MixerControlPlace {
    int32_t object = -1;
    int track = 0;
    int kind = kMixerNoControl;
    int slot = 0;                                // the send or insert slot
    int32_t x = 0, y = 0, width = 0, height = 0; // in the window's client coordinates
};
// The control under a point of the window; false beside every control.
bool MixerControlAt(uint8_t* content, int32_t x, int32_t y, MixerControlPlace* place);

// Sending: one parameter change of an object (mode 0 plain, 1 with the full value, 2 with
// flag 0x100), a controller as an extended parameter from 121, a MIDI strip's whole state.
void MixerSetParameter(int32_t object, int status, int data1, int32_t value, int mode, int flags);
void MixerSendControl(int32_t object, int status, int data1, int value, int flags);
void MixerSendStripState(int32_t object, uint16_t skip);
// " Send All Mixer Data": every shown MIDI strip's state, hidden rows skipped.
void MixerSendAllData(uint8_t* content);
// A strip control's value: slot 0 volume, 1 pan, 2..6 the knob rows; the program and banks.
void MixerSetSlotValue(int32_t object, int slot, int value);
void MixerSetProgram(int32_t object, int program);
// A click on a control with Ctrl alone resets it; answers the value set.
int MixerResetControl(int32_t object, int slot);
// The program field's Ctrl-click: toggles "not sent" (bit 7 of the program parameter).
void MixerToggleProgramSent(int32_t object);
// The strip's track becomes the current track (the rules of record and play mode, protection,
// Global View's lookup by automation key). Answers the track made current, or -1.
int MixerStripTouched(uint8_t* content, int track, bool background, bool double_click);
// A double click on a folder track's strip (object 16) shows the folder its launch starts: the
// track's selected folder launch, else its first. Whether the window switched.
bool MixerOpenFolderStrip(uint8_t* content, int track);

// The filter bar and its commands.
void MixerToggleGlobalView(uint8_t* content, bool keep_filter);
int MixerKindButtonClick(uint8_t* content, int kind, bool ctrl, bool shift, bool right);
int MixerFirstTrackOfKind(int32_t folder, int kind);
// Goes to the first strip of a kind; without one the alert, and 1.
int MixerGotoKind(uint8_t* content, int kind);
void MixerScrollToTrack(uint8_t* content, int track_or_negated_object, bool exact);
// The names of the filter bar's buttons, left to right.
std::vector<std::string> MixerFilterBarLabels();

void* TrackMixerMenuBar();
// Redraws every open track mixer window (the lamps' and meters' update pass).
void TrackMixerUpdateAll();
int32_t TrackMixerContent(uint8_t* content, int32_t x, int32_t y, int32_t unused, int32_t mode);
void InstallTrackMixerWindow();

} // namespace mizar::editors
