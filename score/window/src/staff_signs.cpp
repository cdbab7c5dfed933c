/*
 * Draws the clefs, key and time signatures, bar lines and opening line of a staff, and turns
 * clicks on them into edits. One shared pass state decides whether a call paints, only measures,
 * or also records the sign's rectangle, so its mode must be set before the drawing functions run.
 * Because widths are returned in each mode, the same code serves layout and painting. SignAreaAt
 * later finds the recorded rectangle under a point, and SignClick acts on it through song edits,
 * dialogs or the installed hooks.
 */
#include "score/window/staff_signs.h"

#include <algorithm>

#include "app/platform/gdi.h"
#include "score/key_signature_dialog.h"
#include "score/layout/score_fonts.h"
#include "score/layout/signatures.h"
#include "score/settings/score_settings.h"
#include "score/settings/score_styles.h"
#include "score/time_signature_dialog.h"
#include "score/window/instrument_sets.h"
#include "song/model_state.h"

namespace mizar::score {

namespace {

constexpr int kMessageSignsChanged = 526;
// These bits switch signs off: a set bit in the signature flags removes that sign at a line break,
// and a clear bit keeps it.
constexpr uint8_t kCourtesyClefOff = 0x10, kCourtesyKeyOff = 0x04, kCourtesyTimeOff = 0x20;
constexpr uint8_t kOpenSingleStaves = 0x10; // bar-number flags
constexpr size_t kTimeFlagsByte = 16;       // of a time signature event
constexpr const char* kPageSigns = "Score Clefs && Signatures...";
constexpr const char* kPageTablature = "Score Guitar Tablature...";

// The lower bound of 1 keeps clickable rectangles from collapsing when the metrics give a staff
// space of zero.
int32_t space() {
    return std::max<int32_t>(1, ScoreMetrics().staff_space);
}

// Runs a drawer with glyphs off unless the pass draws; the sign's rectangle is registered after.
template <class Draw> int32_t run(const SignArea& area, Draw draw) {
    SignPass& p = SignDrawingPass();
    SignsDrawState& signs = SignsDrawing();
    const bool saved = signs.measure_only;
    signs.measure_only = p.mode != SignMode::Draw;
    const int32_t width = draw();
    // The saved value is put back instead of false, so a caller that was already measuring goes on
    // measuring.
    signs.measure_only = saved;
    // A sign that took no width gets no rectangle and so cannot be clicked.
    if (p.mode == SignMode::Register && width > 0) {
        SignArea a = area;
        a.width = width;
        a.list = p.list;
        p.areas.push_back(a);
    }
    return width;
}

// Measures from the drawing origin to the right edge of the glyph's box, so the left bearing
// counts too, with one staff space as minimum. A clef without a glyph gives 0, which makes
// DrawStaffStart leave out its gap as well.
int32_t clef_width(int clef) {
    const ClefInfo& c = Clef(clef);
    const uint16_t code = clef >= stv::kTablatureClef ? kGlyphTabClef : c.glyph;
    if (!code) return 0;
    const GlyphBox b = GlyphBounds(code);
    return std::max<int32_t>(b.left + b.width, space());
}

// Without an installed post hook the message is simply dropped.
void post(int code, int32_t subject) {
    if (auto f = SignClicks().post) f(code, subject);
}

} // namespace

SignPass& SignDrawingPass() {
    static SignPass p;
    return p;
}

// Also empties the list of rectangles, so pointers obtained from SignAreaAt must not be used
// afterwards.
void ResetSignDrawingPass() {
    SignDrawingPass() = SignPass{};
}

SignClickHooks& SignClicks() {
    static SignClickHooks h;
    return h;
}

// Searches backwards, so where rectangles overlap the one registered last wins. Right and bottom
// edges are exclusive: x 10 with width 5 covers 10 to 14. The result points into the vector, and a
// later registration may invalidate it.
const SignArea* SignAreaAt(int32_t x, int32_t y) {
    const std::vector<SignArea>& areas = SignDrawingPass().areas;
    for (auto it = areas.rbegin(); it != areas.rend(); ++it)
        if (x >= it->x && x < it->x + it->width && y >= it->y && y < it->y + it->height) return &*it;
    return nullptr;
}

int32_t DrawTimeSignatureSymbol(int32_t x, int32_t staff_top, const TimeSignatureLook& look,
                                song::Addr event) {
    SignArea a;
    a.kind = SignKind::TimeSignature;
    a.x = x, a.y = staff_top, a.height = 4 * space(), a.event = event;
    // DrawTimeSignature already returns a width, unlike the key signature drawer, whose end
    // position has to be converted.
    return run(a, [&] { return DrawTimeSignature(x, staff_top, look, SignDrawingPass().printing); });
}

int32_t DrawKeySignatureSymbol(int32_t x, int32_t staff_top, int clef, uint8_t old_key, uint8_t new_key,
                               song::Addr event) {
    // Clefs outside the range that carries keys draw nothing and take no room.
    if (clef > kLastKeyClef || clef < 0) return 0;
    SignArea a;
    a.kind = SignKind::KeySignature;
    a.x = x, a.y = staff_top, a.height = 4 * space(), a.event = event, a.clef = clef;
    // The drawer returns the x where it ended; taking off the start gives the width that run()
    // needs.
    return run(a, [&] { return DrawKeySignature(x, staff_top, clef, old_key, new_key) - x; });
}

int32_t DrawClefSymbol(int32_t x, int32_t staff_top, int clef, bool line_start, song::Addr event) {
    // The clamped value is also what gets registered, so SignClick sees no clef number above
    // kTablatureClef.
    clef = std::clamp(clef, 0, int(stv::kTablatureClef));
    SignArea a;
    a.kind = SignKind::Clef;
    // The rectangle reaches one space above and one below the four spaces of the staff.
    a.x = x, a.y = staff_top - space(), a.height = 6 * space(), a.event = event, a.clef = clef;
    // Clef changes inside a line may be drawn smaller.
    const int smaller = int8_t(WorkingScoreSettings()[ss::kSmallerClefs]);
    // The step lives in shared glyph state, so it is changed only around this clef and restored
    // below; otherwise later glyphs would change size too. Zero in the setting means no change,
    // and a value such as 20 is limited to 16.
    ScoreGlyphState& g = ScoreGlyphs();
    const int saved = g.size_step;
    if (!line_start && smaller != 0) g.size_step = std::clamp(smaller, -16, 16);
    const int32_t width = run(a, [&] {
        DrawClefGlyph(x, staff_top, space(), clef);
        return clef_width(clef);
    });
    g.size_step = saved;
    return width;
}

// Registers by itself instead of through run(), because a bar line must get a rectangle even when
// its width is 0.
int32_t DrawBarLineSymbol(int32_t x, int32_t staff_top, int32_t staff_bottom, int type, barline::Place place,
                          song::Addr event) {
    SignPass& p = SignDrawingPass();
    const int32_t width =
        DrawBarLine(x, staff_top, staff_bottom, type, place, p.printing, p.mode != SignMode::Draw);
    if (p.mode == SignMode::Register) {
        SignArea a;
        a.kind = SignKind::BarLine;
        // At least 2 wide, so a thin line can still be hit. The bottom row belongs to the line:
        // 100 to 132 gives a height of 33.
        a.x = x, a.y = staff_top, a.width = std::max<int32_t>(width, 2),
        a.height = staff_bottom - staff_top + 1;
        a.event = event, a.list = p.list;
        p.areas.push_back(a);
    }
    return width;
}

// Lays the signs out from left to right as bar line, clef, key, time, and returns the x after the
// last one. With kBarLast the bar line moves to the end; that bit has no effect unless kBarLine is
// set too.
int32_t DrawStaffStart(const StaffStart& at, uint8_t mask) {
    const uint8_t flags = WorkingScoreSettings()[ss::kSignatureFlags];
    if (at.line_break) {
        if (flags & kCourtesyClefOff) mask &= uint8_t(~staffstart::kClef);
        if (flags & kCourtesyKeyOff) mask &= uint8_t(~staffstart::kKey);
        if (flags & kCourtesyTimeOff) mask &= uint8_t(~staffstart::kTime);
    }
    const int32_t gap = ScoreMetrics().symbol_gap;
    int32_t x = at.x;
    auto bar = [&] {
        x += DrawBarLineSymbol(x, at.staff_top, at.staff_bottom, at.bar_type, at.bar_place, at.bar_event);
    };
    if ((mask & staffstart::kBarLine) && !(mask & staffstart::kBarLast)) bar();
    if (mask & staffstart::kClef) {
        // The gap counts only if something was drawn: from x 0 with gap 4 and width 20 the next
        // sign starts at 24, but a clef of width 0 leaves x at 0. A clef at a line break or at x 0
        // keeps its full size.
        const int32_t w =
            DrawClefSymbol(x + gap, at.staff_top, at.clef, at.line_break || at.x == 0, at.clef_event);
        if (w) x += gap + w;
    }
    // No gap is added here, so the key signature starts directly at the x reached so far.
    if (mask & staffstart::kKey)
        x += DrawKeySignatureSymbol(x, at.staff_top, at.clef, at.old_key, at.key, at.key_event);
    if (mask & staffstart::kTime) {
        const int32_t w = DrawTimeSignatureSymbol(x + gap, at.staff_top, at.time, at.time_event);
        if (w) x += gap + w;
    }
    if ((mask & staffstart::kBarLine) && (mask & staffstart::kBarLast)) bar();
    return x;
}

void DrawStaffLineStart(int32_t x, int32_t staff_top, int32_t staff_bottom, bool lone_staff, bool line_start,
                        const SignArea& handle) {
    SignPass& p = SignDrawingPass();
    if (p.mode == SignMode::Register) {
        // The caller's area supplies the style, stave and set fields that SignClick needs; only
        // kind, place and flag are filled in here. The square is centred on the line's x.
        SignArea a = handle;
        a.kind = SignKind::StaffHandle;
        a.x = x - space() / 2, a.y = staff_top, a.width = a.height = space();
        a.handle_flag = line_start ? 0x08 : 0x10;
        p.areas.push_back(a);
        return;
    }
    if (p.mode != SignMode::Draw) return;
    // Only the painting is left out. The handle was registered before this test, so an open single
    // staff can still be clicked.
    if (lone_staff && (WorkingScoreSettings()[ss::kBarFlags] & kOpenSingleStaves)) return;
    app::DrawLine(x, staff_top, x, staff_bottom);
}

// Returns 1 when the click has been used up and 0 when it is left for other handling.
int SignClick(const SignArea& a, const SignClickInput& in) {
    const SignClickHooks& h = SignClicks();
    const bool selecting = in.tool == signtool::kPointer || in.tool == signtool::kLayout;
    song::SongArena* s = song::CurrentSong();
    switch (a.kind) {
    case SignKind::TimeSignature:
    case SignKind::KeySignature: {
        const bool time = a.kind == SignKind::TimeSignature;
        if (in.tool == signtool::kEraser) {
            // With the modifier the eraser flips the hidden bit of a time signature instead of
            // deleting it, so a second such click shows it again. The event's flags byte must lie
            // inside the arena before it is touched.
            if (time && in.modifier) {
                if (!s || !a.event || !s->contains(a.event + kTimeFlagsByte)) return 0;
                s->ptr(a.event)[kTimeFlagsByte] ^= kSigHidden;
                post(kMessageSignsChanged, a.list);
                return 1;
            }
            // The event is selected first because the clear command works on the selection;
            // without that hook the event is deleted directly.
            if (h.select_event) h.select_event(a.event);
            if (h.clear_selection_command)
                h.clear_selection_command();
            else
                DeleteSignatureSymbol(a.list, a.event, true);
            return 1;
        }
        if (!selecting) return 0;
        if (in.twice) {
            if (in.ctrl) {
                if (h.open_settings_page) h.open_settings_page(kPageSigns);
            } else if (time) {
                OpenTimeSignatureDialog(a.list, a.event, false);
            } else {
                OpenKeySignatureDialog(a.list, a.event, false);
            }
            return 1;
        }
        if (h.select_event) h.select_event(a.event);
        return 1;
    }
    case SignKind::Clef:
        if (in.tool == signtool::kEraser) {
            // The clef at the start of a staff comes from the style: only clef changes go.
            if (!a.event) return 0;
            DeleteSignatureSymbol(a.list, a.event, true);
            return 1;
        }
        if (!selecting) return 0;
        if (in.held) return 0; // drags belong to the score's dragging
        // A clef between kLastKeyClef and kTablatureClef opens nothing, yet the double click still
        // counts as used.
        if (in.twice) {
            if (in.ctrl) {
                if (h.open_settings_page) h.open_settings_page(kPageSigns);
            } else if (a.clef >= stv::kTablatureClef) {
                if (h.open_settings_page) h.open_settings_page(kPageTablature);
            } else if (a.clef <= kLastKeyClef) {
                if (h.open_clef_selector) h.open_clef_selector(in.click_x, in.click_y, a.clef, a.event);
            }
            return 1;
        }
        if (h.select_event && a.event) h.select_event(a.event);
        return 1;
    case SignKind::BarLine:
        if (in.tool != signtool::kEraser || !a.event) return 0;
        DeleteSignatureSymbol(0, a.event, true);
        return 1;
    case SignKind::StaffHandle: {
        if (in.held) return 0;
        if (in.tool != signtool::kPointer && in.tool != signtool::kEraser && in.tool != signtool::kLayout)
            return 0;
        // Later staves keep the flag in the style itself, so each window using that style is
        // affected. The index is checked against the style's stave count before the byte is
        // computed and flipped.
        if (a.stave > 0) {
            uint8_t* style = ScoreStylePtr(a.style);
            if (!style || a.stave >= StaveRecordsOf(style)) return 0;
            style[sty::kHeader + size_t(a.stave) * stv::kSize + stv::kFlags] ^= a.handle_flag;
            if (h.style_changed) h.style_changed(a.style);
            return 1;
        }
        // The first staff of a style: the instrument set's entry, in the page view of a set only.
        if (!in.page_view || a.set <= 0 || a.set_entry <= 0) return 0;
        const song::Addr rec = InstrumentSetAddr(a.set);
        if (!rec || a.set_entry >= SetEntryCount(InstrumentSetRecord(a.set))) return 0;
        s->ptr(rec + iset::kHeader + uint32_t(a.set_entry) * isetentry::kSize)[isetentry::kGroups] ^=
            a.handle_flag;
        RefreshInstrumentSet(a.set);
        return 1;
    }
    }
    return 0;
}

} // namespace mizar::score
