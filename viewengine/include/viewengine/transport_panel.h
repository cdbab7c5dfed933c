#pragma once
// The transport field panel: one static table of 27 field records over the transport part of the
// current song's header (from byte 382 on), drawn by the panel window (id 4) and shared with the
// transport window (id 10). The panel keeps its fields current from the internal messages and
// redraws only the records a message concerns. GUI thread only.
#include "viewengine/spec.h"

#include <cstdint>

namespace mizar::view {

struct InternalMessage;

constexpr int kTransportFieldCount = 27;
constexpr int kTransportSubFieldCount = 8;
// The panel's data record begins at this header byte; the field offsets count from there.
constexpr uint32_t kTransportDataStart = 382;

// What a field shows of the bytes it is bound to.
enum class TransportFieldKind : uint8_t {
    BarPosition, // a SongPosition as bars
    SmpteTime,   // a time in eightieths of a frame
    Tempo,
    Number,
    Denominator, // an index 0-6 of 1, 2, 4 ... 64
    Switch,      // lit while its byte is non-zero (or zero, for an inverted switch)
    Activity,    // the engine's last event in or out, outside the song
    PositionBar, // the song position between bar 1 and the song end
    SubField,    // one part of a large position display
};

// The symbols the switches show in place of their names.
enum class TransportGlyph : uint8_t {
    None,
    Record,
    Pause,
    Play,
    Stop,
    Rewind,
    Forward,
    Cycle,
    Drop,
    Replace,
    Solo,
    Sync,
    Click,
};

// One field record: its spec entry first (a painted leaf placed by the panel), then what it
// shows. `draws` counts its paints, so a caller can see what a message redrew.
struct TransportField {
    SpecEntry entry;
    const char* label = nullptr;
    uint16_t header_offset = 0; // of the bound bytes in the song header
    TransportFieldKind kind = TransportFieldKind::Number;
    uint8_t chars = 0;  // the value's width in characters
    uint8_t part = 0;   // a switch's inverted flag; a sub-field's part (0-3)
    bool smpte = false; // a sub-field of the SMPTE display
    TransportGlyph glyph = TransportGlyph::None;
    uint32_t draws = 0;
    bool labelled = true; // its last walk drew a label above it
};

// Field indexes.
enum : int {
    kFieldBarPosition = 0,
    kFieldSmpte = 1,
    kFieldLeftLocator = 2,
    kFieldRightLocator = 3,
    kFieldTempo = 4,
    kFieldNumerator = 5,
    kFieldDenominator = 6,
    kFieldFormat = 7,
    kFieldSongEnd = 8,
    kFieldMemory = 9,
    kFieldRecord = 10,
    kFieldPause = 11,
    kFieldPlay = 12,
    kFieldStop = 13,
    kFieldRewind = 14,
    kFieldForward = 15,
    kFieldCycle = 16,
    kFieldDrop = 17,
    kFieldReplace = 18,
    kFieldSolo = 19,
    kFieldSync = 20,
    kFieldClick = 21,
    kFieldDropIn = 22,
    kFieldDropOut = 23,
    kFieldActivityIn = 24,
    kFieldActivityOut = 25,
    kFieldPositionBar = 26,
};

struct TransportPanelState {
    TransportField fields[kTransportFieldCount];
    // The sub-fields of the two large position displays (bars, then SMPTE).
    TransportField sub_fields[kTransportSubFieldCount];
    SpecEntry root; // the window's object list: a procedure over the records
    bool laid_out = false;
    int16_t width = 0, height = 0; // the panel's extent
    // The engine's last event in (0) and out (1): its first word and two data bytes; a word whose
    // status is below 0x10 shows as none. Null: none.
    bool (*activity)(int which, uint32_t* word, uint8_t* data1, uint8_t* data2) = nullptr;
    // The chord held at the inputs, which the MIDI In field shows instead of the last event while
    // it is not empty; null: none.
    const char* (*chord_text)() = nullptr;
    // Where the panel hands the transport's own codes (1025, 1032 ... 1049); null: nothing.
    void (*handle_message)(const InternalMessage* message) = nullptr;
    // A click on a switch record or the memory field (by its index); null: nothing.
    void (*switch_click)(int field) = nullptr;
    // The memory field's text when it shows something else than the free space (null: it does
    // not); false for the free space.
    bool (*memory_text)(std::string* text) = nullptr;
    // Takes what was typed into a field's entry (tempo, signature, display format); null: the
    // fields take no typing.
    void (*typed_value)(int field, const std::string& text) = nullptr;
    // The small labels above the values; windows with a legend of their own draw none.
    bool show_labels = true;
    // A giant display's text height in pixels (0: the text size in force).
    int32_t giant_height = 0;
    // The side of the square the Sync switch shows in its corner while time code arrives (the
    // reception flags' value, 1 to 3 pixels); 0: none.
    int32_t reception_square = 0;
};
TransportPanelState& TransportPanel();

// Lays the field records out once, from the current font's metrics.
void TransportFieldsInit();
// The root procedure of the panel window (a procedure entry's routine).
void TransportPanelProc(SpecEntry* entry, int32_t x, int32_t y, uint8_t* data);
// The panel's content procedure: the delivery pass walks the delivered messages.
int32_t TransportPanelContent(uint8_t* content, int32_t x, int32_t y, int32_t unused, int32_t mode);
// The records a delivered message redraws (bit n for record n), with kTransportHandOn when it goes
// to the transport's own handler; 0 for a message of another song or in final form.
constexpr uint32_t kTransportHandOn = 1u << 31;
uint32_t TransportPanelRecords(const InternalMessage& message);
// Whether a switch shows lit for the current song. While Drop and the record mode are on, Record
// blinks with the program's blink phase outside the punch range and shows its state inside it.
bool TransportSwitchLit(const TransportField& field);
// The fields a double click opens for typing, and opening one over the box (window coordinates)
// with the field's text; true when the entry field opened.
bool TransportFieldTakesEntry(int field);
bool BeginTransportEntry(int field, int32_t x, int32_t y, int32_t w, int32_t h);
// Draws a switch's symbol centred in the box; `second` is the Click switch's record-click look.
void DrawTransportGlyph(TransportGlyph glyph, int32_t x, int32_t y, int32_t w, int32_t h,
                        bool second = false);
// Draws one field in the small text size with 8-pixel lines, then restores the text size.
void DrawSmallField(SpecEntry* entry, int32_t x, int32_t y, uint8_t* data);
// Hands one record to the walk's leaf callback at (x, y) in a cell of w x h, bound to the
// current song's header (for windows that place the records themselves).
void HandTransportField(TransportField& field, int32_t x, int32_t y, int16_t w, int16_t h);
// The MIDI activity text of an event: "No In" / "No Out" for none, the first bytes of a long
// event as three-digit numbers, else its kind, channel, value and, but for program changes, the
// note name.
std::string MidiActivityText(bool output, uint32_t word, uint8_t data1, uint8_t data2);
// The text a field shows for the current song.
std::string TransportFieldText(const TransportField& field);
// Installs the panel's content procedure and object list into window template 4.
void InstallTransportPanel();
void ResetTransportPanelDraws();

} // namespace mizar::view
