// The editors' bar ruler: layout, strips, markers, limits and the SMPTE time ruler.
#include "editors/editor_ruler.h"

#include "app/platform/gdi.h"
#include "editors/time_grid.h"
#include "platform/core/byteorder.h"
#include "score/layout/xmap.h"
#include "song/events.h"
#include "song/file/tempo.h"
#include "song/layout.h"
#include "song/markers.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/draw/port.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>

namespace mizar::editors {

namespace {

using song::Addr;

// Paints the bar ruler from a RulerPass and supplies the geometry and song-start arithmetic that
// go with it. DrawRuler has RulerChangeRange turn a message into a range of positions, narrows the
// clip to it and lets RulerDraw paint the layers in a fixed order. Positions reach the screen by
// subtracting the pass's offset before the conversion to x. The redraw range and the limit drag
// live in function statics, so they are shared by all rulers rather than kept per window.
// ShiftSongEvents stands apart from the drawing: it checks a move of the song's events in full
// before it changes one.
constexpr int32_t kTick = 256;
constexpr int32_t kBitsPerFrame = 80;
// Each entry is the frame rate at the same index times 80 bits: 24 * 80 = 1920, 25 * 80 = 2000, 30
// * 80 = 2400. The two tables must be kept in step.
constexpr int32_t kBitsPerSecond[7] = {1920, 2000, 2400, 2400, 2400, 2400, 2400};
constexpr int kFramesPerSecond[7] = {24, 25, 30, 30, 30, 30, 30};
constexpr int kLabelSeconds[31] = {1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  2,  2,  5,  5, 5,
                                   10, 10, 20, 20, 30, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60};
constexpr uint32_t kRulerBack = 0xD0CCC8, kFrameLine = 0x606060, kMarkerBack = 0xE8E4C8;
constexpr int32_t kLimitBox = 22;
constexpr uint32_t kPendingCycleSwitch = 624, kPendingDropSwitch = 625;
// Song header fields of the transport.
constexpr uint32_t kCycleOn = 242, kDropOn = 243, kCycleLeft = 258, kCycleRight = 262, kDropLeft = 266,
                   kDropRight = 270, kCurrentTempo = 138;

song::SongArena* S() {
    return song::CurrentSong();
}

uint32_t rgb(uint32_t c) {
    return 0x02000000u | c;
}

// Without a song the value reads as 0, so the drawing code needs no check of its own before it
// asks for a header field.
int32_t header_i32(uint32_t at) {
    return S() ? int32_t(song::HeaderU32(S(), at)) : 0;
}

int setting_of(uint32_t at) {
    return S() ? S()->data()[at] : 0;
}

// A range of song positions inverted in a strip, reversed ranges as 3 pixels from their right end.
bool invert_range(const RulerPass& p, int32_t left, int32_t right, int32_t x, int32_t width, int32_t top,
                  int32_t height) {
    if (height <= 0) return false;
    const int32_t a = score::EditorClockToX(p.content, left - p.offset);
    const int32_t b = score::EditorClockToX(p.content, right - p.offset);
    const bool reversed = right < left;
    // For a reversed range b lies left of a on the screen, so a box from a to b would be empty.
    // With a at 300 and b at 200 the box runs from 200 to 203. The clip to the strip follows, and
    // the returned flag is the same whether or not anything was visible.
    int32_t from = reversed ? b : a, to = reversed ? b + 3 : b;
    from = std::max(from, x);
    to = std::min(to, x + width);
    if (to > from) app::InvertBox(from, top, to - from, height);
    return reversed;
}

// Hours wrap at 100 to keep two digits, and negative times show as zero. 3725 seconds gives
// 01:02:05.
std::string smpte_label(int64_t seconds) {
    char text[24];
    const int64_t s = std::max<int64_t>(0, seconds);
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", int(s / 3600 % 100), int(s / 60 % 60), int(s % 60));
    return text;
}

void draw_smpte(RulerPass& p, int32_t x, int32_t y, int32_t width, int32_t height) {
    const uint8_t* c = p.content;
    const int setting = setting_of(kSongFrameRateSetting);
    const int32_t bps = SmpteBitsPerSecond(setting);
    const int index = SmpteZoomIndex(c[score::xmap::kHorizontalZoom], header_i32(kCurrentTempo), false);
    const int64_t label_bits = int64_t(SmpteLabelSeconds(index)) * bps;
    const int64_t sub_bits = SmpteSubTickBits(index, setting);
    // The strip's edges go from pixels to song positions and then to time, because the labels are
    // spaced evenly in time and not in bars.
    const int32_t left = score::EditorXToClock(c, x) + p.offset,
                  right = score::EditorXToClock(c, x + width) + p.offset;
    const int64_t t0 = song::TimeFromPosition(std::max(left, song::ev::kMinPosition), S());
    const int64_t t1 = song::TimeFromPosition(std::max(right, song::ev::kMinPosition), S());
    app::SetFontSize(RulerFontSize(height));
    const int32_t line_height = std::max<int32_t>(app::Gdi().line_height, 8);
    // Ticks fill what the label text leaves free, within bounds. With a line height of 8, a strip
    // of 20 leaves 10 but is held to 20 / 2 - 3 = 7, and a strip of 12 leaves 2 and is raised to
    // 3. The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires.
    const int32_t tick = std::clamp<int32_t>(height - line_height - 2, 3, std::max(3, height / 2 - 3));
    app::SetForeColorRef(rgb(0));
    // Half of the minimum is far enough left that the first label is never crowded, and lx minus
    // it still fits in 32 bits.
    int32_t last_label = INT32_MIN / 2;
    // Starting at the multiple of label_bits at or before the left edge keeps labels on round
    // times while scrolling, and lets the ticks after a label that is itself off screen still be
    // drawn. The cap of 4000 counts drawn labels.
    for (int64_t t = t0 - t0 % label_bits; t <= t1 && p.smpte_labels < 4000; t += label_bits) {
        const int32_t lx = score::EditorClockToX(c, song::PositionFromTimeCurrent(uint32_t(t)) - p.offset);
        // A label less than 27 pixels after the last drawn one loses the ticks that follow it, but
        // is still drawn itself.
        const bool crowded = lx - last_label < 27;
        if (!crowded && sub_bits > 0)
            for (int64_t s = t + sub_bits; s < t + label_bits; s += sub_bits) {
                const int32_t sx =
                    score::EditorClockToX(c, song::PositionFromTimeCurrent(uint32_t(s)) - p.offset);
                if (sx >= x && sx < x + width) app::DrawVLine(sx, y + height - tick, tick);
            }
        // Labels up to 60 pixels left of the strip are still drawn, since the text to the right of
        // their line can reach into view.
        if (lx < x - 60 || lx >= x + width) continue;
        app::DrawVLine(lx, y, height);
        const std::string label = smpte_label(t / bps);
        app::DrawStringRight(lx - 2, y + 1, label);
        app::DrawString(lx + 2, y + 1, std::to_string(int(t / bps % 60)));
        ++p.smpte_labels;
        last_label = lx;
    }
}

void draw_markers(RulerPass& p, int32_t x, int32_t y, int32_t width, int32_t height) {
    const Addr list = song::MarkerListEvents();
    if (!list || height < 4) return;
    const int32_t cw = std::max<int32_t>(app::Gdi().char_width, 6);
    for (Addr e = song::FirstEventAt(list); e && !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        // The first event that is not a marker ends the walk, even if the list goes on.
        if (song::UnitStatus(e) != song::kMarkerStatus) break;
        const int32_t at = song::WordPosition(song::UnitWord(e));
        const int32_t mx = score::EditorClockToX(p.content, at - p.offset);
        const int32_t end = score::EditorClockToX(p.content, at + song::MarkerLength(e) - p.offset);
        const std::string name = song::MarkerDisplayName(e);
        // A box is at least wide enough for its name: five characters at 6 pixels need 5 * 6 + 4 =
        // 34, even for a marker of one tick. The visibility test below uses this widened box, so a
        // short marker whose name reaches into view is not dropped.
        const int32_t w = std::max<int32_t>(end - mx, int32_t(name.size()) * cw + 4);
        if (mx >= x + width || mx + w <= x) continue;
        app::SetForeColorRef(rgb(kMarkerBack));
        app::FillBox(mx, y, w, height);
        app::SetForeColorRef(rgb(0));
        app::FrameBox(mx, y, w, height);
        app::DrawString(mx + 4, y + std::max(0, (height - app::Gdi().line_height) / 2), name);
        ++p.markers;
    }
}

} // namespace

// Settings outside 0 to 6 take the nearest entry, so a stray header byte cannot read past the
// table.
int32_t SmpteBitsPerSecond(int setting) {
    return kBitsPerSecond[std::clamp(setting, 0, 6)];
}

int SmpteFramesPerSecond(int setting) {
    return kFramesPerSecond[std::clamp(setting, 0, 6)];
}

// The tempo comes in ten-thousandths of a beat per minute. At a slow tempo a second covers fewer
// beats and so fewer pixels, which is why the index rises towards wider label spacing. Zoom 12 at
// 1200000 (120 bpm) gives 13, a label every 5 seconds. The sum is not limited here;
// SmpteLabelSeconds clamps it.
int SmpteZoomIndex(int horizontal_zoom, int64_t tempo, bool score_window) {
    int index = horizontal_zoom + (score_window ? 6 : 0);
    const int64_t bpm = tempo / 10000;
    if (bpm < 13)
        index += 5;
    else if (bpm < 26)
        index += 4;
    else if (bpm < 52)
        index += 3;
    else if (bpm < 80)
        index += 2;
    else if (bpm < 160)
        index += 1;
    return index;
}

int SmpteLabelSeconds(int zoom_index) {
    return kLabelSeconds[std::clamp(zoom_index, 0, 30)];
}

// Gives the distance of the small ticks in bits. One-second labels get a tick per frame up to
// index 6 and four per second from 7 to 10, for example 500 bits at 2000 per second. Wider labels
// get a tick every second, every 2 seconds at indexes 19 and 20, and every 4 from 21. The result
// is always positive, so the tick loop in draw_smpte advances.
int32_t SmpteSubTickBits(int zoom_index, int setting) {
    const int32_t bps = SmpteBitsPerSecond(setting);
    if (SmpteLabelSeconds(zoom_index) == 1) return zoom_index < 7 ? kBitsPerFrame : bps / 4;
    if (zoom_index >= 21) return 4 * bps;
    if (zoom_index >= 19) return 2 * bps;
    return bps;
}

// Drawing and mouse hits both use this layout, so a change here moves the strips and their click
// areas together. Height 65 gives area 60, strips of 18 and the marker line at 37, with 20 for the
// time ruler if it is on. Height 35 gives area 30, under 37, so the time ruler takes all of it and
// the bars are left out.
RulerLayout RulerLayoutOf(int32_t height, bool smpte) {
    RulerLayout l;
    l.area = std::max(0, height - 5);
    l.strip = l.area * 3 / 10;
    l.marker_line = 2 * l.strip + 1;
    if (smpte) {
        if (l.area < 37) {
            l.smpte_height = l.area;
            l.bars = false;
        } else {
            l.smpte_height = l.area < 57 ? 12 : 20;
        }
    }
    return l;
}

RulerRange& RulerRedrawRange() {
    static RulerRange r;
    return r;
}

// Narrows the redraw to what differs between two ranges, a to b and c to d. If one end is
// unchanged, only the stretch between the two positions of the other end counts: 100 to 200
// becoming 100 to 260 redraws 200 to 260. If both ends moved, the range spans the outermost ends.
void RulerUnionRange(int32_t a, int32_t b, int32_t c, int32_t d) {
    RulerRange& r = RulerRedrawRange();
    if (a == c) {
        r.from = std::min(b, d);
        r.to = std::max(b, d);
    } else if (b == d) {
        r.from = std::min(a, c);
        r.to = std::max(a, c);
    } else {
        r.from = std::min(a, c);
        r.to = std::max(b, d);
    }
}

// Links the mouse gesture to the drawing: a drag writes its deltas here and RulerDraw adds them to
// the real limits, so the preview moves while the sequence itself is untouched.
SequenceLimitDragState& SequenceLimitDrag() {
    static SequenceLimitDragState s;
    return s;
}

// The order of the layers matters. The background fills everything first, the locator ranges
// invert what is already painted, and the limit boxes come last so that they cover the rest. The
// counts, the reversed flag and the limit x positions are handed back in the pass.
void RulerDraw(RulerPass& p, int32_t x, int32_t y, int32_t width, int32_t height) {
    p.smpte_labels = p.markers = 0;
    p.reversed_cycle = false;
    if (!p.content || width <= 0 || height <= 0) return;
    const RulerLayout l = RulerLayoutOf(height, p.smpte);
    app::SetForeColorRef(rgb(kRulerBack));
    app::FillBox(x, y, width, height);
    app::SetForeColorRef(rgb(kFrameLine));
    app::DrawHLine(x, y, width);
    app::DrawHLine(x, y + height - 1, width);
    int32_t bars_top = y + 1, bars_height = l.area;
    if (l.smpte_height > 0) {
        draw_smpte(p, x, y + 1, width, l.smpte_height);
        if (l.bars) {
            app::SetForeColorRef(rgb(kFrameLine));
            app::DrawPatternHLine(x, y + 1 + l.smpte_height, width);
            // The dividing line costs a pixel as well. With area 60 and a time ruler of 20, the
            // bars start 21 pixels lower and keep 39.
            bars_top += l.smpte_height + 1;
            bars_height -= l.smpte_height + 1;
        }
    }
    if (l.bars && bars_height > 2) {
        TimeGridPass grid;
        grid.content = p.content;
        grid.offset = p.offset;
        grid.ruler_height = bars_height;
        DrawTimeGrid(grid, x, bars_top, width, bars_height);
    }
    // The markers below the marker line.
    const int32_t marker_top = y + 1 + l.marker_line;
    if (l.area > 14) {
        app::SetForeColorRef(rgb(kFrameLine));
        app::DrawPatternHLine(x, marker_top, width);
    }
    draw_markers(p, x, marker_top + 1, width, y + 1 + l.area - marker_top - 1);
    // Cycle and autodrop.
    if (S()) {
        const bool cycle = S()->data()[kCycleOn] != 0, drop = S()->data()[kDropOn] != 0;
        const int32_t top = y + 1;
        // With both ranges on, the cycle has the upper strip and autodrop the lower. A cycle alone
        // takes both: for strips of 18 it is 2 * 18 + 1 = 37 high instead of 17. Autodrop alone
        // stays in the lower strip.
        if (cycle && drop) {
            p.reversed_cycle =
                invert_range(p, header_i32(kCycleLeft), header_i32(kCycleRight), x, width, top, l.strip - 1);
            invert_range(p, header_i32(kDropLeft), header_i32(kDropRight), x, width, top + l.strip, l.strip);
        } else if (cycle) {
            p.reversed_cycle = invert_range(p, header_i32(kCycleLeft), header_i32(kCycleRight), x, width, top,
                                            2 * l.strip + 1);
        } else if (drop) {
            invert_range(p, header_i32(kDropLeft), header_i32(kDropRight), x, width, top + l.strip, l.strip);
        }
    }
    // The window's sequence: grey outside its start and end, a box beyond each.
    p.start_x = p.end_x = 0;
    if (p.sequence > 0 && S() && song::SequenceByNumber(p.sequence)) {
        const SequenceLimitDragState& d = SequenceLimitDrag();
        const int32_t length = song::GetSequenceLength(p.sequence);
        p.end_x = score::EditorClockToX(p.content, song::ev::kBar1 + length + d.end_delta);
        p.start_x = score::EditorClockToX(p.content, song::ev::kBar1 + d.start_delta);
        app::SetForeColorRef(rgb(0x808080));
        if (p.end_x < x + width) {
            // The grey area starts at the ruler's edge when the end has scrolled off to the left,
            // while the box keeps its true place beside the limit.
            const int32_t from = std::max(p.end_x, x);
            app::OverlayPatternBox(from, y + 1, x + width - from, height - 2);
            app::SetForeColorRef(rgb(0xB0ACA8));
            app::FillBox(p.end_x, y + 1, kLimitBox, height - 2);
            app::SetForeColorRef(rgb(0));
            app::FrameBox(p.end_x, y + 1, kLimitBox, height - 2);
        }
        if (p.start_x > x) {
            app::SetForeColorRef(rgb(0x808080));
            app::OverlayPatternBox(x, y + 1, p.start_x - x, height - 2);
            app::SetForeColorRef(rgb(0xB0ACA8));
            app::FillBox(p.start_x - kLimitBox, y + 1, kLimitBox, height - 2);
            app::SetForeColorRef(rgb(0));
            app::FrameBox(p.start_x - kLimitBox, y + 1, kLimitBox, height - 2);
        }
    }
    app::SetForeColorRef(rgb(0));
}

// Returns false if the message calls for no redraw; otherwise the range is left in
// RulerRedrawRange. Code 0 asks for everything.
bool RulerChangeRange(int code, int32_t p1, int32_t p2) {
    if (!S()) return false;
    RulerRange& r = RulerRedrawRange();
    if (code == 0) {
        r = {INT32_MIN, INT32_MAX};
        return true;
    }
    const int32_t cl = header_i32(kCycleLeft), cr = header_i32(kCycleRight);
    const int32_t dl = header_i32(kDropLeft), dr = header_i32(kDropRight);
    if (code == kCycleChangeMessage) {
        const bool both = S()->data()[kCycleOn] && S()->data()[kDropOn];
        if (both || (p1 == 1 && p2 == 1))
            r = {std::min(cl, dl), std::max(cr, dr)};
        else
            r = {std::min(cl, cr), std::max(cl, cr)};
        return true;
    }
    if (!S()->data()[kPendingCycleSwitch] && !S()->data()[kPendingDropSwitch]) return false;
    const bool drop = code == kDropChangeMessage;
    // The current range is joined with p1 and p2, so both the old and the new place are repainted.
    // A p2 of 0 stands for the highest position.
    RulerUnionRange(drop ? dl : cl, drop ? dr : cr, p1, p2 ? p2 : song::ev::kMaxPosition);
    return true;
}

bool DrawRuler(RulerPass& pass, int32_t x, int32_t y, int32_t width, int32_t height, int code, int32_t p1,
               int32_t p2) {
    if (!RulerChangeRange(code, p1, p2)) return false;
    // The port is copied whole before the clip is narrowed. Putting it back is not enough by
    // itself: PortApplyClip has to follow so that the restored clip takes effect for later
    // drawing.
    const view::PortState saved = view::Port();
    // A reversed cycle redraws whole: its strip stands apart from the range.
    if (code != 0 && header_i32(kCycleRight) >= header_i32(kCycleLeft)) {
        const RulerRange& r = RulerRedrawRange();
        auto x_of = [&](int32_t position) {
            // The subtraction runs in 64 bits and is clamped, because the range ends can be as
            // extreme as INT32_MIN and taking the offset from that would overflow.
            return score::EditorClockToX(pass.content, std::clamp<int64_t>(int64_t(position) - pass.offset,
                                                                           INT32_MIN / 2, INT32_MAX / 2));
        };
        view::PortClipLeftRight(std::max(x, x_of(r.from) - 1), std::min(x + width, x_of(r.to) + 2));
    }
    RulerDraw(pass, x, y, width, height);
    view::Port() = saved;
    view::PortApplyClip();
    return true;
}

// Rounds down to a whole tick before limiting: 300 becomes 256 and -1 becomes -256. The upper
// limit leaves room for bar 1, which MoveSongStart adds back.
int32_t ClampSongStartOffset(int64_t offset) {
    return int32_t(std::clamp<int64_t>(offset & ~int64_t(kTick - 1), kEarliestSongStart,
                                       int64_t(song::ev::kMaxPosition) - song::ev::kBar1));
}

namespace {

// Walks a folder's events at their song positions (a launch at P plays its sequence's bar 1 at
// P), counting those that `offset` would take out of the song's range.
int count_outside(int32_t n, int64_t base, int32_t offset, int64_t earliest, int depth) {
    // The depth limit ends the walk if folders contain each other in a circle; such a branch
    // counts as having nothing outside.
    if (depth > 16 || n <= 0 || !song::SequenceByNumber(n)) return 0;
    int outside = 0;
    for (Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        const int64_t at = base + song::WordPosition(song::UnitWord(e));
        const int64_t moved = (at + offset) & ~int64_t(kTick - 1);
        if (moved < earliest || moved > song::ev::kMaxPosition) ++outside;
        // The launched sequence's number is a signed 16-bit value in bytes 12 and 13, so byte 13
        // must lie inside the arena before both are read. Taking bar 1 off the base makes a child
        // event at bar 1 land exactly on its launch.
        if (song::UnitStatus(e) == song::ev::kStatusLaunch && S()->contains(e + 13))
            outside += count_outside(int16_t(platform::le16(S()->ptr(e + 12))), at - song::ev::kBar1, offset,
                                     earliest, depth + 1);
    }
    return outside;
}

void move_events(int32_t n, int32_t offset) {
    if (n <= 0 || !song::SequenceByNumber(n)) return;
    for (Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        uint8_t* u = S()->ptr(e);
        const uint32_t w = platform::le32(u);
        // Only this sequence's own events move. Launched sequences follow through their launch and
        // must not be shifted again. The low byte of the word is the status and is put back
        // unchanged.
        const int64_t p = std::clamp<int64_t>(int64_t(w & 0x7fffff00u) + (offset & ~(kTick - 1)),
                                              song::ev::kMinPosition, song::ev::kMaxPosition);
        platform::put_le32(u, uint32_t(p) | (w & 0xFF));
    }
    song::ValidateSequence(n);
}

} // namespace

// Returns 0 when the shift was done, or the number of events that would leave the range, in which
// case nothing has moved. Without a song the result is 0 as well.
int ShiftSongEvents(int32_t offset) {
    if (!S()) return 0;
    const int32_t root = header_i32(song::hdr::kRootFolder);
    const int32_t undo = header_i32(song::hdr::kUndoSequence);
    // The undo sequence is shifted along with the root so that its events match the new positions.
    // It must differ from the root, or the same events would move twice.
    const bool undo_ok = undo > 0 && undo != root && song::SequenceSlotState(undo) <= 1;
    // Nothing may come before the song's start.
    const int64_t earliest = std::max<int64_t>(song::ev::kMinPosition, header_i32(song::hdr::kSongStart));
    const int outside = count_outside(root, 0, offset, earliest, 0) +
                        (undo_ok ? count_outside(undo, 0, offset, earliest, 0) : 0);
    if (outside) return outside;
    move_events(root, offset);
    if (undo_ok) move_events(undo, offset);
    return 0;
}

} // namespace mizar::editors
