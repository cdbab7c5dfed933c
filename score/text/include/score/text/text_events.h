#pragma once
// Score text events: texts, lyrics, chord symbols, tempo marks and repeat endings stored as event
// lists of the symbol family. Their characters follow the head in continuation units, six 7-bit
// characters to a unit (bytes 3, 2, 1, 0, 5, 4), bytes outside 3..127 escaped. The reader stops at
// the event's end, at an incomplete head and after 42 units; the writer never stores more than
// the reader takes. GUI thread only, current song.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "song/arena.h"

namespace mizar::score {

namespace textkind {
constexpr uint8_t kChord = 58, kChordText = 59, kText = 60, kLyric = 61, kTempo = 74, kEnding = 76;
}
constexpr uint8_t kSymbolStatus = 0x70;
constexpr int kMaxTextUnits = 42;
constexpr int kMaxStoredChars = kMaxTextUnits * 6; // 252: what the reader takes back
constexpr size_t kMaxTypedText = 255;
constexpr int kTextNotAnEvent = -1;

// Head fields (byte offsets from the event's first unit).
namespace texthead {
constexpr size_t kLine = 4, kKind = 5, kXOffset = 6, kStyle = 8, kYOffset = 10, kFaceMask = 12, kSpecial = 13;
constexpr size_t kFaceBits = 14, kAnchors = 15, kFontStyle = 16, kWidth = 18, kPages = 20, kSizeChange = 22;
constexpr size_t kEndingLength = 6, kEndingOpen = 11;
} // namespace texthead

// Units of the head, 0 for a kind that is no text event.
int TextHeadUnits(uint8_t kind);
// Where the characters start (0: the kind keeps none).
size_t TextStartByte(uint8_t kind);

// Packing. `PackText7` answers the continuation units of a text (at most kMaxTextUnits, whole
// escapes only); `UnpackText7` reads units back.
std::vector<uint8_t> PackText7(const std::string& text);
std::string UnpackText7(const uint8_t* units, size_t count);
// The escape form as a byte string of at most `size` bytes: the count written, and in `pending`
// an escape byte that did not fit with its value (0 when none).
size_t EncodeText7(const std::string& text, uint8_t* out, size_t size, uint8_t* pending);

// The font a text event draws with, as its head names it (resolved by the text styles).
struct TextFontRef {
    int32_t style = 0, font_style = 0; // the second style's font when not 0
    int size_change = 0;
    uint8_t face_mask = 0, face_bits = 0;
};

// What the texts ask outside: the special texts' sources, the width measure and the messages.
struct TextEventHooks {
    std::string (*document_name)() = nullptr;                   // without extension
    std::string (*date_text)() = nullptr;                       // the standard date string
    std::string (*position_time)(int32_t position) = nullptr;   // the time of a position
    std::string (*instrument_name)(int32_t sequence) = nullptr; // in the score window
    int32_t (*measure)(const std::string& text, const TextFontRef& font) = nullptr;
    void (*post)(int code, uint8_t* window, int32_t sequence, song::Addr event) = nullptr;
    // The instrument sets' name widths measured again (-1: every set), after style 12 changed.
    int (*measure_instrument_names)(int32_t set) = nullptr;
};
TextEventHooks& TextEvents();

// The event's text (the computed one for a special text) into `out`: its length, or -1 for an
// event that is no text event of kinds 59..76 or whose head is incomplete.
int ReadTextEvent(song::Addr event, std::string* out, TextFontRef* font);
// Stores `text` into the event (kinds 59, 60, 61, 76): a new event with the head's units when
// `create`; an empty text deletes a text or lyric (message 72). A chord's part index (>= 0)
// replaces only that '|'- or '_'-separated part. Answers the event's address after it, or 0.
song::Addr WriteTextEvent(uint8_t* window, uint32_t table, int32_t n, song::Addr event,
                          const std::string& text, bool create, bool notify, int chord_part = -1);
// The n-th '|'- or '_'-separated part of a chord text replaced, missing parts filled with '|'.
std::string MergeChordPart(const std::string& text, int part, const std::string& replacement);

// 1 text (kind 60) or lyric (61) events of `style` (-1 any), 2 added for lyrics; widths measured.
int TextPresence(int32_t sequence, int32_t style);
int UpdateTextWidths(int32_t style, bool post);
int ResetGlobalTextOffsets();

// Layout helpers: whether a global text of page selection `selection` shows on page `page` (from
// 1); the text of a tempo mark of `kind` at `tempo` (beats per minute of a quarter).
bool TextShownOnPage(int selection, int page);
std::string TempoMarkText(int kind, double tempo);
// The swing marks have no text; the width of a tempo mark is measured on this.
constexpr const char* kTempoMarkMeasure = "WW= 888";
constexpr int32_t kStyleInstrumentNames = 12;

constexpr const char* kAlertConvertSpecial = "[1][This special text object type is|not editable directly. "
                                             "Convert|to a standard text object?][OK|Cancel]";
constexpr int kMsgEventDeleted = 72, kMsgLengthChanged = 73, kMsgGlobalText = 533, kMsgRedrawStaff = 564;

} // namespace mizar::score
