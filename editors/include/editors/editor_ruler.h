#pragma once
// The bar ruler above an editor's object area: bars and beats (or SMPTE time), the cycle and
// autodrop ranges, the markers and the window's sequence limits with the area outside them
// greyed; the tables of the SMPTE ruler and the song-start shift. GUI thread only.
#include <cstdint>
#include <string>

namespace mizar::editors {

// The SMPTE ruler's tables, indexed by the song's frame-rate setting (song byte 241) and the
// zoom index; a setting or index outside a table takes its nearest end.
constexpr uint32_t kSongFrameRateSetting = 241;
int32_t SmpteBitsPerSecond(int setting);
int SmpteFramesPerSecond(int setting);
// The zoom index of a window's horizontal zoom at a tempo (BPM x 10000).
int SmpteZoomIndex(int horizontal_zoom, int64_t tempo, bool score_window);
int SmpteLabelSeconds(int zoom_index);
// The distance of the short lines between labels, in SMPTE bits.
int32_t SmpteSubTickBits(int zoom_index, int setting);

// How a ruler of `height` pixels is divided: the drawing area, the strip height, the marker line;
// with the SMPTE option the SMPTE part's height (the whole area below 37 pixels).
struct RulerLayout {
    int32_t area = 0, strip = 0, marker_line = 0;
    int32_t smpte_height = 0; // 0: no SMPTE part
    bool bars = true;         // the bar grid shows
};
RulerLayout RulerLayoutOf(int32_t height, bool smpte);

// The part of the ruler a locator change redraws: between the two ends when the starts agree,
// between the starts when the ends agree, else from the smaller start to the larger end.
struct RulerRange {
    int32_t from = 0, to = 0;
};
RulerRange& RulerRedrawRange();
void RulerUnionRange(int32_t a, int32_t b, int32_t c, int32_t d);

// While a limit marker is dragged: how far the sequence's start and end have moved.
struct SequenceLimitDragState {
    int32_t start_delta = 0, end_delta = 0;
};
SequenceLimitDragState& SequenceLimitDrag();

// One drawing of a ruler into the current port: `offset` takes the window's positions to the
// song's; `sequence` draws its limits (0: none). The counts are of the last drawing.
struct RulerPass {
    const uint8_t* content = nullptr;
    int32_t offset = 0;
    int32_t sequence = 0;
    bool smpte = false;
    int smpte_labels = 0, markers = 0;
    bool reversed_cycle = false;
    int32_t start_x = 0, end_x = 0; // where the limit boxes stand
};
void RulerDraw(RulerPass& pass, int32_t x, int32_t y, int32_t width, int32_t height);

// The part of the ruler a change redraws, into RulerRedrawRange: code 0 all of it; 1048 (the
// cycle changed) the cycle's locators, with autodrop on too (or positions 1 and 1) both ranges;
// another code, while a cycle or autodrop switch is pending, the old locators (autodrop's for
// 1032) joined with the new positions (p2 0: to the song's last position). False: nothing.
constexpr int kCycleChangeMessage = 1048, kDropChangeMessage = 1032;
bool RulerChangeRange(int code, int32_t p1, int32_t p2);
// Draws the ruler for a change with the clip narrowed to the changed range (a reversed cycle
// redraws it whole); the clip is kept. Answers whether anything was drawn.
bool DrawRuler(RulerPass& pass, int32_t x, int32_t y, int32_t width, int32_t height, int code, int32_t p1,
               int32_t p2);

// The song start a start drag may give: no earlier than 36 quarter notes before bar 1.
constexpr int32_t kEarliestSongStart = -8847360;
int32_t ClampSongStartOffset(int64_t offset);
// Counts the events of the root folder (through its sequences) and of the undo folder that would
// leave the song (before its start, or past the last position) when moved by `offset`; only when
// none would, moves them. Answers the count.
int ShiftSongEvents(int32_t offset);

} // namespace mizar::editors

namespace mizar::editors {

// One mouse gesture in a ruler: Press decides what the click grabbed, Move follows the mouse
// (window coordinates), Release ends it. The locators and the song position change at every step.
class RulerGesture {
public:
    enum class Kind : uint8_t { None, SongPosition, Cycle, Drop, LimitStart, LimitEnd };
    enum class Grab : uint8_t { NewRange, LeftEnd, RightEnd, Whole };
    // `ruler_top`/`height` the ruler's rectangle; `second` the second mouse button.
    bool Press(uint8_t* content, const RulerPass& pass, int32_t x, int32_t y, int32_t ruler_top,
               int32_t height, int modifiers, bool second = false);
    void Move(int32_t x, int32_t y);
    // `held`: the button was down past the hold time. Answers whether anything changed.
    bool Release(int32_t x, int32_t y, bool held);
    Kind kind() const { return kind_; }
    Grab grab() const { return grab_; }
    // The help tag's two lines as last shown ("Cycle" / "   at" / " Drop", "Start" ...).
    const std::string& tag_operation() const { return tag_op_; }
    const std::string& tag_value() const { return tag_value_; }

private:
    int32_t position_at(int32_t x) const;
    void set_range(int32_t left, int32_t right);
    void show_tag();
    uint8_t* content_ = nullptr;
    RulerPass pass_;
    Kind kind_ = Kind::None;
    Grab grab_ = Grab::NewRange;
    int32_t ruler_top_ = 0, height_ = 0;
    int32_t press_position_ = 0, anchor_ = 0, old_left_ = 0, old_right_ = 0;
    bool moved_ = false, second_ = false, shift_ = false, switched_on_ = false;
    std::string tag_op_, tag_value_;
};

// The whole gesture while the button is held (the click arrived at x, y of the window).
void RulerClick(uint8_t* content, const RulerPass& pass, int32_t x, int32_t y, int32_t ruler_top,
                int32_t height, int modifiers);

// The root folder's start moved by `delta`: the offset clamped, and every event of the song
// shifted the other way unless `keep_events`; refused (the old start kept) when events would
// leave the song. Answers whether the start changed.
bool MoveSongStart(int32_t delta, bool keep_events);

} // namespace mizar::editors
