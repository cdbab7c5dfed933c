// The time grid of the editors and the bar ruler.
#include "editors/time_grid.h"

#include "app/platform/gdi.h"
#include "editors/matrix_tools.h"
#include "midifunctions/quantize.h"
#include "score/layout/xmap.h"
#include "song/model_state.h"
#include "song/signature_grid.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace mizar::editors {

namespace {

constexpr int16_t kDefaultDivision = -6; // 1/16 when the window has no quantize value
constexpr int kMostDivisionLines = 200;
constexpr uint32_t kPlainBar = 0x808080, kPlainBeat = 0xB0B0B0, kPlainDivision = 0xD0D0D0;
// The arrange's rows are light: its lines only a shade darker than they are.
constexpr uint32_t kArrangeBar = 0xC8C8C8, kArrangeBeat = 0xDEDEDE, kArrangeDivision = 0xE6E6E6;
constexpr int kDenominators[] = {1, 2, 4, 8, 16, 32, 64};

int32_t x_of(const TimeGridPass& p, int32_t position) {
    return score::EditorClockToX(p.content, position);
}

void plain_colour(GridLine kind, GridStyle style) {
    const bool arrange = style == GridStyle::Arrange;
    const uint32_t bgr = kind == GridLine::Bar    ? (arrange ? kArrangeBar : kPlainBar)
                         : kind == GridLine::Beat ? (arrange ? kArrangeBeat : kPlainBeat)
                                                  : (arrange ? kArrangeDivision : kPlainDivision);
    app::SetForeColorRef(0x02000000u | bgr);
}

void line(const TimeGridPass& p, GridLine kind, int32_t x, int32_t y, int32_t height) {
    if (p.style == GridStyle::Matrix) {
        MatrixDrawLine(p.content, kind, x, y, height);
        return;
    }
    plain_colour(kind, p.style);
    app::DrawVLine(x, y, height);
}

// A ruler text's width in the current font; without a drawing device, 7 pixels a character.
int32_t ruler_text_width(const char* text) {
    const int32_t w = app::TextWidth(text);
    return w > 0 ? w : 7 * int32_t(std::strlen(text));
}

constexpr int32_t kRulerTextGap = 4;

// The bar ruler: ticks from the bottom edge, numbers after the bar lines, signatures after the
// number. A text that would run into the one before it is left out: a signature change on a
// narrow bar takes the room of the next bar's number.
void ruler_bar(TimeGridPass& p, int bar, int32_t bx, int32_t bar_width, const song::SignatureGrid& g,
               bool signature_changed, int32_t y, int32_t height) {
    const int every = RulerNumberEvery(bar_width);
    const bool numbered = (bar - 1) % every == 0;
    const int32_t bar_tick = p.compact ? 7 : height / 2;
    app::SetForeColorRef(0x02000000u);
    app::DrawVLine(bx, y + height - (numbered ? bar_tick : 3), numbered ? bar_tick : 3);
    int32_t at = bx + 2;
    if (numbered && at >= p.text_end + kRulerTextGap) {
        char label[12];
        std::snprintf(label, sizeof label, "%d", bar);
        app::DrawStringTransparent(at, y + 1, label);
        if (!p.numbers++) p.first_number = bar;
        at += ruler_text_width(label);
        p.text_end = at;
        at += kRulerTextGap;
    }
    if (signature_changed && height >= 14) {
        char sig[16];
        const int d = kDenominators[std::clamp(g.denominator, 0, 6)];
        std::snprintf(sig, sizeof sig, "%d/%d", g.numerator, d);
        at = std::max(at, p.text_end + kRulerTextGap);
        app::DrawStringTransparent(at, y + 1, sig);
        p.text_end = at + ruler_text_width(sig);
    }
}

} // namespace

int RulerNumberEvery(int32_t bar_width) {
    if (bar_width > 32) return 1;
    if (bar_width > 8) return 4;
    if (bar_width > 4) return 8;
    return 16;
}

int RulerFontSize(int32_t ruler_height) {
    return ruler_height < 20 ? 0 : ruler_height < 30 ? 1 : 2;
}

int DivisionTicks(int16_t quantize, int32_t bar_ticks, int32_t ticks_per_pixel, int32_t* out, int most) {
    const midifunctions::QuantizeRecord* r =
        midifunctions::QuantizeValueRecord(quantize == 0 ? kDefaultDivision : quantize);
    if (!r || r->type != 0 || r->cycle == 0 || r->count() <= 0) return 0;
    const int32_t min_gap = 2 * std::max(1, ticks_per_pixel);
    int n = 0;
    int32_t last = 0; // the bar line itself
    for (int32_t base = 0; base < bar_ticks && n < most; base += r->cycle) {
        for (int k = 0; k < r->count() && n < most; ++k) {
            const int32_t t = base + r->positions[size_t(k)];
            if (t >= bar_ticks) break;
            if (t - last <= min_gap) continue;
            out[n++] = t;
            last = t;
        }
    }
    return n;
}

void DrawTimeGridLines(TimeGridPass& p, int32_t x, int32_t y, int32_t width, int32_t height, int flags) {
    p.bars = p.beats = p.divisions = p.numbers = p.first_number = 0;
    p.text_end = INT32_MIN;
    song::SongArena* s = song::CurrentSong();
    if (!p.content || width <= 0 || height <= 0) return;
    const int32_t tpp = score::TicksPerPixelOf(p.content);
    int32_t position = std::max(score::EditorXToClock(p.content, x), song::ev::kBar1);
    song::SignatureGrid g = s ? song::SignatureGridAt(s, position + p.offset) : song::SignatureGrid{};
    // Bars count from the song's bar 1 (a sequence launched later shows the song's bar numbers,
    // as its events' positions do); the walk starts at the bar under x.
    int bar = 1;
    // The number of the first bar: counted from bar 1, one signature's stretch at a time.
    for (int32_t at = song::ev::kBar1, guard = 0; guard < 4096 && at < g.bar_start; ++guard) {
        const song::SignatureGrid h = s ? song::SignatureGridAt(s, at) : song::SignatureGrid{};
        const int32_t stop = std::min(h.next_signature, g.bar_start);
        const int32_t bars = std::max<int32_t>(1, (stop - h.bar_start + h.bar_length - 1) / h.bar_length);
        bar += bars;
        at = h.bar_start + bars * h.bar_length;
    }
    int32_t bar_start = g.bar_start - p.offset;
    int last_numerator = -1, last_denominator = -1;
    int32_t divisions[kMostDivisionLines];
    for (int walked = 0; walked < kMostGridBars; ++walked, ++bar) {
        const int32_t bx = x_of(p, bar_start);
        if (bx >= x + width) break;
        const int32_t next = x_of(p, bar_start + g.bar_length);
        const int32_t bar_width = next - bx;
        const bool changed = g.numerator != last_numerator || g.denominator != last_denominator;
        last_numerator = g.numerator;
        last_denominator = g.denominator;
        if (next >= x) {
            ++p.bars;
            if (!p.record) {
                if (bx >= x) ruler_bar(p, bar, bx, bar_width, g, changed, y, height);
            } else {
                const bool short_lines = p.style == GridStyle::Plain && p.record->in_ruler;
                auto len = [&](int eighths, int extra) {
                    return short_lines ? height * eighths / 8 + extra : height;
                };
                auto top = [&](int32_t l) { return short_lines ? y + height - l : y; };
                if (flags & 1) {
                    // Divisions first, so beat and bar lines stand on top of them.
                    const bool divisions_shown =
                        !p.record->hide_divisions &&
                        (p.style == GridStyle::Plain ? bar_width >= 17 : bar_width > 67);
                    if (divisions_shown && (flags & 2)) {
                        const int32_t bar_ticks = g.bar_length >> 8;
                        const int n =
                            DivisionTicks(p.record->quantize, bar_ticks, tpp, divisions, kMostDivisionLines);
                        const int32_t beat_ticks = std::max<int32_t>(1, g.beat_length >> 8);
                        for (int k = 0; k < n; ++k) {
                            if (divisions[k] % beat_ticks == 0) continue; // a beat line stands there
                            const int32_t dx = x_of(p, bar_start + (divisions[k] << 8));
                            if (dx < x || dx >= x + width) continue;
                            const int32_t l = len(1, 1);
                            line(p, GridLine::Division, dx, top(l), l);
                            ++p.divisions;
                        }
                    }
                    if (bar_width > 16) {
                        for (int b = 1; b < g.numerator; ++b) {
                            // Beats past the end of the song's time have no position.
                            if (int64_t(bar_start) + p.offset + int64_t(b) * g.beat_length >=
                                int64_t(song::ev::kEndThreshold))
                                break;
                            const int32_t tx = x_of(p, bar_start + b * g.beat_length);
                            if (tx < x || tx >= x + width) continue;
                            const int32_t l = len(2, 0);
                            line(p, GridLine::Beat, tx, top(l), l);
                            ++p.beats;
                        }
                    }
                }
                if (bx >= x) {
                    const int32_t l = len(3, 0);
                    line(p, GridLine::Bar, bx, top(l), l);
                }
            }
        }
        bar_start += g.bar_length;
        if (bar_start + p.offset >= g.next_signature) {
            if (!s) break;
            g = song::SignatureGridAt(s, bar_start + p.offset);
            bar_start = g.bar_start - p.offset;
        }
        if (uint32_t(bar_start + p.offset) >= song::ev::kEndThreshold) break;
    }
    app::SetForeColorRef(0x02000000u);
}

void DrawTimeGrid(TimeGridPass& p, int32_t x, int32_t y, int32_t width, int32_t height) {
    DrawTimeGridLines(p, x, y, width, height, 3);
}

} // namespace mizar::editors
