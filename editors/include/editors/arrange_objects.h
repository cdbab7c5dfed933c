#pragma once
// Drawing the objects of the arrange window row by row: the box of each launch with its colour,
// frame, name, loop repeats and mute marks; the miniature of a sequence's events inside its box;
// the labels of aliases; and the live preview of the sequences being recorded. Everything draws
// through the view engine's port and the drawing layer in window coordinates. GUI thread only.
#include "song/arena.h"
#include "viewengine/draw/port.h"

#include <array>
#include <cstdint>
#include <string>

namespace mizar::editors {

using view::ColorRecord;

constexpr int32_t kQuarterNoteLength = 0x3C000; // position units
constexpr int32_t kTallRowHeight = 24;          // rows from here on show contents below the name
constexpr int32_t kObjectColourCount = 128;
constexpr const char* kOrphanAliasLabel = " *Orphan Alias!";
constexpr const char* kReservedLabel = "(reserved)";

// The grey ramp of the object drawing.
constexpr ColorRecord kGrey30{0x3000, 0x3000, 0x3200}, kGrey48{0x4800, 0x4800, 0x4C00},
    kGrey60{0x6000, 0x6000, 0x6200}, kGrey80{0x8000, 0x8000, 0x8200}, kGreyA0{0xA000, 0xA000, 0xA200},
    kGreyC0{0xC000, 0xC000, 0xC200}, kGreyD8{0xD800, 0xD800, 0xDC00}, kGreyWhite{0xFFFF, 0xFFFF, 0xFFFF};
constexpr ColorRecord kGrey18{0x1800, 0x1800, 0x1A00}, kSoloYellow{0xFFFF, 0xFFFF, 0};

// The preferences and view options the drawing reads.
struct ArrangeObjectOptions {
    bool textured_mutes = false;       // "Muted Objects are textured"
    bool more_colorful = true;         // "More colorful Arrange Objects"
    bool contents_in_low_rows = false; // the window's "Object Content" for rows below 24 pixels
    bool hide_tall_contents = false;   // no contents below the name in rows of 24 pixels or more
    // The automation lane of a track row, when lanes are shown: draws the lane header at the
    // row's bottom and answers its height (0: no lane).
    int32_t (*automation_lane)(int32_t folder, int track, int32_t y, int32_t height) = nullptr;
};
// Object colour n (0 to 127) of the preferences' colour table, which the colour palette edits.
ColorRecord ObjectPaletteColour(int index);

struct ArrangeObjectGlobals {
    ArrangeObjectOptions options;
    ColorRecord default_text{0, 0, 0};
    // Counts for checks and measurements.
    int32_t objects_drawn = 0, contents_drawn = 0;
};
ArrangeObjectGlobals& ArrangeObjects();
void ResetArrangeObjects();

// Where the objects go: the window's content record (zoom and scroll) and the visible object area
// in window x. Positions are folder positions (the song start offset is taken off).
struct ArrangeView {
    const uint8_t* content = nullptr;
    int32_t visible_left = 0, visible_right = 0;
    // Bit 2 all objects, bit 3 the selected only, bit 4 the unselected only, bit 7 all with the
    // selected in a second pass; bit 1 erases the row right of the last object.
    uint16_t draw_mode = 4;
};
int32_t ArrangeXOfPosition(const ArrangeView& view, int32_t position);

// One row of a folder: track t (from 1) from y, `height` pixels high.
struct ArrangeRowPlace {
    int32_t folder = 0;
    int track = 1;
    int32_t y = 0, height = 18;
};

// What the drawing of one launch needs to know of its row.
struct ObjectDrawContext {
    ArrangeView view;
    bool track_muted = false;
    int32_t next_start = 0x7F000000; // the position of the next launch on the track
    int32_t row_height = 18;
    bool repeats_only = false; // only the loop repeats (an unselected loop among selected objects)
};

// Colours of one object.
struct ObjectColours {
    ColorRecord back, fore;
    bool dark = false;
    bool invert = false; // the selection shows by inversion
};
// `contents` asks for the contents-area variant (the object taken as unselected).
ObjectColours ObjectColoursFor(int index, bool muted, bool selected, bool contents);
bool ObjectColourIsDark(const ColorRecord& c);
// Bits 8 to 14 of the launched sequence's (or region's) colour word; 0 without one.
int ObjectColourIndexOf(song::Addr launch);

// Draws a row's launches; answers the right edge of the last object drawn.
int32_t DrawArrangeRow(const ArrangeView& view, const ArrangeRowPlace& row);
// Draws one launch with its corner at (x, y), the port's cell width and height as its size.
void DrawArrangeObjects(song::Addr launch, int32_t x, int32_t y, const ObjectDrawContext& ctx);

// The box of a launch in the row: its x and width (at least a quarter note).
struct ObjectSpan {
    int32_t x = 0, width = 0;
    int32_t start = 0, end = 0; // folder positions; the end is the real one
};
ObjectSpan ArrangeObjectSpan(const ArrangeView& view, song::Addr launch);

// The text a launch's box shows: the name with its marker ('*' when the launch is muted, else a
// blank) or, for an alias named by a marker and a non-breaking space, the original's name.
std::string ObjectLabel(song::Addr launch);
// "->" the original's name, its track and bar (and folder, outside the root); the orphan text
// when the original is gone; empty for a sequence that is no alias.
std::string AliasDescription(int32_t sequence);

// The miniature of an event list at (x, y) in the port's cell size. `position_offset` turns the
// events' positions into folder positions. Option bit 0 keeps the box, bit 1 draws program
// changes without erasing behind them.
void DrawObjectContents(int32_t x, int32_t y, song::Addr events, int32_t position_offset, uint32_t options,
                        const ArrangeView& view);

// One sequence being recorded: its number, its track (from 1) and its row.
struct RecordingPreview {
    int32_t sequence = -1;
    int32_t y = 0, height = 0;
    int32_t position = 0; // the folder position it starts at
};
void DrawRecordingPreview(const ArrangeView& view, const RecordingPreview& r);

} // namespace mizar::editors
