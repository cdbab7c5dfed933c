#pragma once
// The value fields of event lines and settings (positions, lengths, times, tempos, data bytes,
// velocities, key ranges) as handler objects with their accessor routines (draw, change, get,
// set, text), the event-list line and its clicks, and the marker ruler. GUI thread only.
#include <cstdint>
#include <string>

#include "song/arena.h"
#include "viewengine/spec.h"

namespace mizar::view {

// One field type: the accessor routines of the handler object and its value entry's range.
struct FieldType;
using FieldDraw = void (*)(const FieldType& type, int32_t x, int32_t y, uint8_t* record);
using FieldChange = int32_t (*)(const FieldType& type, int mode, int32_t amount, uint8_t* record);
using FieldGet = int32_t (*)(const FieldType& type, const uint8_t* record);
using FieldSet = void (*)(const FieldType& type, uint8_t* record, int32_t value);
// Mode 0 writes the value as text and answers its length; mode 1 parses `text` and answers the
// value; -5 means "use the standard text".
using FieldText = int32_t (*)(const FieldType& type, int mode, std::string* text, uint8_t* record);

struct FieldType {
    const char* name;
    FieldDraw draw;
    FieldChange change;
    FieldGet get;
    FieldSet set;
    FieldText text;
    int32_t minimum, maximum;
    uint16_t format;
    int variant;
};

// The field types (static entries editors include).
enum class Field {
    Time,
    TimeAbsolute,
    Tempo,
    Fixed2,
    Fixed4,
    Fixed3,
    Fixed3Small,
    DataByte,
    DataByteMapped,
    NoteByte,
    KeyRange,
    KeyRange14,
    Velocity,
    BankPosition,
    EventPosition,
    EventPositionKind,
    EventPositionRaw,
    EventTime,
    EventLength,
    EventLengthRaw,
    BeatLength,
    SignedLength,
    Channel,   // the low nibble of the status byte, shown 1 to 16
    BendValue, // the 14-bit pitch bend of the two data bytes, around 0
    Count
};
const FieldType& FieldTypeOf(Field f);
// A handler object for the field, `width` characters wide at character column `column`.
SpecEntry FieldEntry(Field f, int column, int width);
// The static entry of each field type (at column 0, its text's width) that editors include in
// their object lists; its place comes from the cell around it.
SpecEntry* FieldSpec(Field f);

// The routines, reachable for tests and the typed-text entry.
int32_t PositionChange(const FieldType& type, int mode, int32_t amount, uint8_t* record);
int32_t LengthChange(const FieldType& type, int mode, int32_t amount, uint8_t* record);
int32_t TimeFieldChange(const FieldType& type, int mode, int32_t amount, uint8_t* record);
int32_t TempoFieldChange(const FieldType& type, int mode, int32_t amount, uint8_t* record);
int32_t KeyRangeChange(const FieldType& type, int mode, int32_t amount, uint8_t* record);
int32_t VelocityChange(const FieldType& type, int mode, int32_t amount, uint8_t* record);
int32_t BeatLengthChange(const FieldType& type, int mode, int32_t amount, uint8_t* record);
int32_t SignedLengthChange(const FieldType& type, int mode, int32_t amount, uint8_t* record);
int32_t FixedFieldChange(const FieldType& type, int mode, int32_t amount, uint8_t* record);
int32_t EventTimeChange(const FieldType& type, int mode, int32_t amount, uint8_t* record);
// Text of a field's current value (mode 0 of its text routine, fixed blanks made plain).
std::string FieldValueText(Field f, uint8_t* record);
// Parses a typed text into the field through its text and change routines; 1 when changed.
int32_t FieldTypeText(Field f, const std::string& text, uint8_t* record);

// A click on `entry` over `data` placed at (x, y) from the port's object origin, `width` pixels
// wide (negative: characters of the current font): when the mouse lies there the object is
// tracked, clicked (with `change` as the change routine and `font` when not negative) and 1
// answered; else 0.
int32_t SpecClickValueAt(int32_t x, int32_t y, int32_t width, int32_t height, SpecEntry* entry, uint8_t* data,
                         void (*change)(int32_t, int32_t, int32_t), int font);
int32_t SpecClickValueAtDefault(int32_t x, int32_t y, int32_t width, int32_t height, SpecEntry* entry,
                                uint8_t* data);

// The click of the last change: the x offset inside the field and the buttons (+1 left, -1 right).
struct FieldClick {
    int32_t x_offset = 0;
    bool in_last_four = false; // the bank-position value's tick part
    int32_t char_width = 0;    // the list font's, while a list runs a click (0: the current font's)
};
FieldClick& CurrentFieldClick();

// Event list lines.
struct EventListView {
    bool hex = false;
    bool show_times = false;     // the window's time-display flag
    bool signature_list = false; // window kind 34
    bool lengths_as_end = false; // note-off positions
    // Where the list's positions stand in the song (a sequence's offset). Positions show in song
    // time, or with `local` in the list's own, and times then as the span from its bar 1.
    int32_t song_offset = 0;
    bool local = false;
    song::Addr object = 0; // the environment object of the shown track
    uint32_t table = 1980; // the shown list: table and object number
    int32_t list_object = -1;
    int list_kind = 0;      // 12: no preview of clicked events
    song::Addr clicked = 0; // the event of the last clicked line
    bool clicked_selected = false;
    // Plays a clicked event through its track's instrument (the event editors install it).
    void (*preview)(song::Addr event) = nullptr;
};
EventListView& EventListWindow();
// The whole line (position column first); DrawEventListLine draws it, or writes it into the
// format buffer when x is kFormatToBuffer.
std::string EventListLineText(song::Addr line, song::Addr event);
void DrawEventListLine(int32_t x, int32_t y, song::Addr line, song::Addr event);
// Draws a column head: text parts up to each '@', then advances by its width byte in characters.
void DrawFieldsWithWidths(int32_t x, int32_t y, int32_t char_width, const std::string& head, bool fill);
// The field a value may be typed into at x (from the line's left edge, in the current font's
// characters): its type, the unit whose bytes it edits and its columns. False off the fields.
struct TypedLineField {
    Field field = Field::Count;
    song::Addr unit = 0;
    int column = 0, width = 0;
};
bool EventListTypedField(song::Addr line, int32_t x_offset, TypedLineField* out);
// A click on the value fields of the line at `line` drawn at (x, y): 1 when a field took it.
int32_t EventListValueClick(song::Addr line, int32_t x, int32_t y);
// A click on a line: the line's event is remembered and selected by the modifier keys (Shift
// toggles; a click on the values of the only selected line keeps the selection) and previewed.
void EventListLineClick(song::Addr line, bool in_value_columns);
int32_t SignatureListLineClick(song::Addr event, int32_t x, int32_t y);
// SysEx data lines: the left half of the length field takes a byte away, the right half adds one.
int32_t SysExLineLengthClick(song::Addr unit, bool right_half);

// The marker ruler.
struct MarkerRulerView {
    int32_t left_position = 0x960000; // position at the ruler's left edge
    int32_t units_per_pixel = 0x3C000 / 16;
    int32_t y = 0, height = 16;
    int snap_mode = 2;
};
MarkerRulerView& MarkerRuler();
int32_t RulerXOfPosition(int32_t position);
int32_t RulerPositionOfX(int32_t x);
void DrawMarkerRuler(int32_t y, int32_t height, int32_t offset);
// The mouse is read through the value editing's mouse source; answers 1 when a marker was hit.
int32_t MarkerRulerClick(int32_t x, int32_t y, bool double_click);
int32_t DragMarker(song::Addr event, int32_t start_x);
void SwitchMarkerListView(int flags);

// The instrument of the current window's subject: its object number (-1 none) and the MIDI
// channel met on the way to it.
struct CurrentInstrumentState {
    int32_t number = -1;
    int channel = -1;
};
CurrentInstrumentState& CurrentInstrument();
void FindCurrentInstrument();

// Installs the view engine's services into the song model's markers and event texts.
void InstallMarkerViewServices();

} // namespace mizar::view
