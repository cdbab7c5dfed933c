#pragma once
// The environment window (template 16): the objects of the shown layer as icons with names or as
// fader widgets, their outlet strips and cables, and the pointer's clicks (select, move on the
// position grid, cables drawn from an outlet to another object, fader values dragged, the New
// menu). Audio objects are
// drawn and clicked as the mixer's channel strips, through the hooks. Current song, GUI thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/file_list.h"
#include "platform/gui/messages.h"

namespace mizar::editors {

// What the mixer's window side offers the environment window.
struct EnvironmentWindowHooks {
    // Fills the window's background and draws the audio objects of its layer.
    void (*draw_audio)(uint8_t* content) = nullptr;
    // The audio object whose strip lies at a point of the window (-1 none), and a click on it.
    int32_t (*audio_object_at)(const uint8_t* content, int32_t x, int32_t y) = nullptr;
    void (*audio_click)(uint8_t* content, int32_t x, int32_t y, int click_kind) = nullptr;
    // Lets the strips react to the window's delivered messages.
    void (*audio_delivery)(uint8_t* content) = nullptr;
    // The layer the window shows (the strips' rule for a window that has chosen none).
    int (*layer_of)(const uint8_t* content) = nullptr;
    // Gives a new audio object (by number) its family and channel.
    int32_t (*new_audio_channel)(int32_t object) = nullptr;
    // The output port that new objects carrying a MIDI channel play to (0: none).
    int (*new_object_port)() = nullptr;
};
EnvironmentWindowHooks& EnvironmentWindow();

// The content procedure of the environment window's template.
int32_t EnvWindowContent(uint8_t* content, int32_t x, int32_t y, int32_t unused, int32_t mode);
void InstallEnvironmentWindow();

// The object chooser: the objects with icons in groups by kind (a Multi Instr. heads its own
// group of its channels, audio objects go by their channel's kind), then the click, the
// placeholder and object 16; each item's value is its object number, `marked` the current's.
std::unique_ptr<app::FileListNode> EnvObjectChooserMenu(int32_t current, app::FileListNode** marked);
// Shows the chooser at (x, y) of `window`: the chosen object, or -1.
int32_t EnvChooseObject(gui::HWND window, int32_t x, int32_t y, int32_t current);

// A new object n that carries a MIDI channel plays to the port `new_object_port` names.
void EnvGiveNewObjectPort(int32_t n);

// Every fader of the song whose value lies in its range (only the selected ones, or without
// those putting out SysEx, when asked) sends it again through its cables; answers how many.
int EnvSendFaderValues(bool selected_only, bool without_sysex);

// 65, 66 and 520 to 523 once the flags 0x180 are cleared.
bool IsEnvironmentMessage(int code);
// A coordinate on the position grid g: ((v + g / 2) div g) x g + 1.
int32_t EnvSnapToGrid(int32_t v, int grid);
// Whether a click on outlet k of object n may start a cable: on a type with N numbered outlets an
// index beyond N does nothing the first time and alerts on every later such click.
bool EnvOutletClickAllowed(int32_t n, int outlet);
// The record switch of MMC Control object n under a point, -1 when none.
int EnvMmcSwitchAtPoint(const uint8_t* content, int32_t n, int32_t x, int32_t y);
// Toggles switch k and sends the object's Track Record Ready write through it; the new state,
// -1 when there is no such switch.
int EnvClickMmcSwitch(int32_t n, int k);
// The object of the selected track, -1 when none.
int32_t EnvSelectedTrackObject();
// Makes object n the only selected one and shows it: the window switches to its layer (unless it
// shows every layer or the object is on layer 1) and scrolls it into the middle when outside.
bool EnvRevealObject(uint8_t* content, int32_t n);
// Shows layer n in the window (one past the table alerts and shows layer 0); answers the layer.
int EnvShowLayer(uint8_t* content, int n);
// The layer shown before the last change.
int EnvPreviousLayer();
// The layer a window shows: 0 shows every object.
int EnvWindowLayer(const uint8_t* content);
// The object (not an audio object) under a point of the window, -1 for none; the last drawn wins.
int32_t EnvObjectAtPoint(const uint8_t* content, int32_t x, int32_t y);
// The outlet under a point of an object's outlet strip, -1 outside the strip.
int EnvOutletAtPoint(const uint8_t* content, int32_t object, int32_t x, int32_t y);

// The cable under a point (its route's segments grown by 4 pixels), the last drawn winning: its
// object and the byte offset of its record; object -1 for none.
struct EnvCableAt {
    int32_t object = -1;
    uint32_t offset = 0;
};
EnvCableAt EnvCableAtPoint(const uint8_t* content, int32_t x, int32_t y);

// Where the New menu puts an object of a type on the window's layer: from (10, 81) past the
// scroll origin, in steps of 56 pixels and rows of 36 after 896 pixels, the first place where it
// and its name meet no object or name shown there (EnvFreePlace of the environment).
struct EnvPlace {
    int32_t x, y;
};
EnvPlace EnvNewObjectPlace(const uint8_t* content, int type);
// The New menu's action: an object of the type at its free place on the window's layer, selected
// alone, in one undo step ("Create Object"); a fader with style `fader_style`. The object's
// number, -1 when none was made.
int32_t EnvCreateObjectOfType(uint8_t* content, int type, int fader_style = 1);
// "New Audio Object": in the front environment window, a new audio object at the window's free
// place; elsewhere one for the current track of the current folder, on a free place of the
// environment, which the track then plays. Answers the object, -1 when none was made.
int32_t EnvNewAudioObjectCommand();

// A fader's value, limited to its range and marked for redraw; with `send` its output definition
// goes out through it (as a drag of its widget does).
void EnvSetFaderValue(int32_t object, int value, bool send);
// A fader's widget taken (or let go) by the mouse: the parameter it sends is touched on each
// object with an automation mode that its cables lead to, as a track mixer control's is (track
// automation writes it in Touch and makes it the engine's learn target while held).
void EnvFaderTouch(int32_t object, bool touched);

// The inspector column at the window's left (header buttons, the parameter box of the selection,
// the layer selector); the objects are drawn and clicked to its right.
constexpr int32_t kEnvInspectorWidth = 112;

// The parameter box as the window shows it: the head (the object's display name, " No Selection"
// or " Multiple Sel."), the type line (the type's name, " (Sub Channel)" for a subchannel) and
// the rows of the first selected object's type with their value texts (none for mixed types).
struct EnvParameterRowText {
    std::string label, value;
    int check = -1; // a check row's cell: 0 clear, 1 set; -1 for rows that show their value
};
struct EnvParameterBoxView {
    int32_t object = -1;
    std::string head, kind;
    std::vector<EnvParameterRowText> rows;
};
EnvParameterBoxView EnvParameterBox(const uint8_t* content);
// A press at (x, y) of the window's parameter column: the header buttons, the layer menu, or a
// row of the box (a check row toggles when let go on its row, a number follows the mouse).
void EnvInspectorClick(uint8_t* content, int32_t x, int32_t y, int kind);
// Writes row `row` of the box into every selected object of the window's layer in one undo step
// ("Parameter Change"), then sends a program, volume or pan that is on through each object.
// Values as the row shows them: channels 0-15 (-1 all), -1 turns a program, volume or pan off,
// check rows 0 or 1. Refused (false, with an alert) for a hidden object or several types.
bool EnvChangeParameter(const uint8_t* content, int row, int value);

// A double click on a macro: unpacked after its question (a protected one refuses with its alert)
// onto its layer at its place, in one undo step, the macro deleted. True when unpacked.
bool EnvOpenMacro(uint8_t* content, int32_t macro);

// The Import Layer dialog over the other open songs ("Please open a second song first." without
// one); answers how many layers it imported.
int EnvOpenImportLayerDialog(uint8_t* content);

// An object's name edited in place: the field opens over (x, y) with the stored name; closing it
// writes the name (at most 30 characters, trailing blanks dropped) in one undo step ("Renaming").
bool EnvBeginNameEdit(uint8_t* content, int32_t object, int32_t x, int32_t y, int32_t width);
bool EnvSetObjectName(int32_t object, const std::string& name);
// The object whose name is being edited, -1 for none.
int32_t EnvNameEditObject();

// Edit > Cut, Copy and Paste in an environment window. Copy puts the selected objects of the
// window's layer (and of layer 1) on the clipboard; Cut then clears them (one undo step "Cut");
// Paste brings the clipboard's objects into the window's song, under new numbers, on its layer,
// selected (one undo step "Paste"). With `ask` it answers whether the item is enabled (a
// selection for Cut and Copy, objects on the clipboard for Paste); otherwise 0, or -1 when
// nothing was done.
// Scrolls object n to the middle of the window when it lies outside the shown area.
void EnvScrollObjectIntoView(uint8_t* content, int32_t n);
enum EnvClipboardItem : int { kEnvCut = 0, kEnvCopy = 1, kEnvPaste = 2 };
int EnvClipboardCommand(uint8_t* content, int what, bool ask);
bool IsEnvironmentContent(const uint8_t* content);
// Edit > Select All: every object the window shows (its layer and layer 1) becomes selected.
bool EnvSelectAll(uint8_t* content);
// Environment objects pasted in the arrange: the clipboard's objects become the instruments of
// the folder's tracks from `first_track` on (a Multi Instr. one track per subchannel), in one
// undo step ("Change Track Instrument"). An equal object of this song is taken; for others it
// asks once whether to copy them (Abort, No: the clipboard's number as it is, Copy); tracks past
// the last are made after asking once. Answers the tracks given, -1 for none.
int EnvPasteObjectsOnTracks(int32_t folder, int first_track);
// Objects dragged from environment window `source` and let go at y of arrange window `arrange`:
// the selected objects of the source's layer (and of layer 1) become the instruments of the
// arrange folder's tracks from the row under y on (the last row below the rows, the first in an
// empty list; a Multi Instr. one track per subchannel), asking once before making tracks past
// the last, in one undo step of the arrange's song ("Change Track Instrument"). Into another
// song's arrange they go as Paste on tracks takes them there: an equal object of that song is
// used, others are copied after asking. The source's song must be the current one, and stays
// so. Answers the tracks given, -1 for none.
int EnvDropObjectsOnArrange(uint8_t* source, uint8_t* arrange, int32_t y);
// The rows of that arrange such a drop at y would give the objects: answers how many of its
// existing tracks take them, from `*first` on (0 for none; tracks past the last are made only
// at the drop).
int EnvArrangeDropRows(const uint8_t* source, uint8_t* arrange, int32_t y, int* first);
// A point of the window in the objects' own coordinates (past the inspector and the scroll).
void EnvPointToObjects(const uint8_t* content, int32_t* x, int32_t* y);
// Objects dragged from environment window `source` and let go over `target`, another song's: the
// selected objects of the source's layer (and of layer 1) are copied into that song as Paste
// brings them (the cables among them, none to objects left behind; on the target's layer, or on
// their own with the layer names when it shows all), each moved by (dx, dy) in the objects'
// coordinates, on the position grid unless `free`, selected there, in one undo step of that song
// ("Copy and Move"). The source's song must be the current one, and stays so. Answers the number
// of objects copied, -1 for none.
int EnvCopyObjectsIntoWindow(uint8_t* source, uint8_t* target, int32_t dx, int32_t dy, bool free);
// The same into `target`, another environment window of the current song: the objects themselves
// move there, onto its layer (their own when it shows every layer), in one undo step ("Move").
// Answers the number of objects moved, -1 for none.
int EnvMoveObjectsIntoWindow(uint8_t* source, uint8_t* target, int32_t dx, int32_t dy, bool free);
// The "Apply Buffer Template ..." commands (183 to 189) on the window's selection, in one undo
// step: position and size, position, size, a fader's definition (as it is, with channels or with
// numbers counting up), the cables. Answers the number of objects changed, -1 for none.
constexpr int kEnvFirstTemplateCommand = 183, kEnvLastTemplateCommand = 189;
int EnvApplyTemplateCommand(uint8_t* content, int command);

} // namespace mizar::editors
