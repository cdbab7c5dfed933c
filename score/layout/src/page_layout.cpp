// The page layout pass: columns of the staves' display lists measured and broken into systems,
// systems justified and stacked onto pages, everything written into the page buffer.
#include "score/layout/page_layout.h"

#include <algorithm>

#include "platform/core/byteorder.h"
#include "score/layout/linear_view.h"
#include "score/layout/staff_layout.h"
#include "score/layout/line_starts.h"

namespace mizar::score {

namespace pb = pagebuf;

namespace {

// Bits of a record's flags byte. A record without kColumnFlag opens no column; advance only adds
// up the widths of the signs among such records.
constexpr uint8_t kColumnFlag = dobj::kOwnPosition, kOverlaid = 0x20, kBarBit = 0x01;
constexpr int32_t kBracketSpace = 200;
// An extension reaches this far past the current position, so a long score needs few calls to a
// staff's extend function.
constexpr int32_t kPageExtendDistance = 32 * kExtendDistance;
constexpr int32_t kNoBarLimit = 1024;
// Byte allowances passed to Pass::room before a page, a system and its columns are written.
constexpr size_t kPageNeed = 500, kSystemNeed = (5 * 80 + 135) * 4, kColumnNeed = 10;
// A system's slots and x map must keep its links within 16 bits: a line holds at most this many
// columns, and is broken earlier when it would hold more.
constexpr int kMaxLineColumns =
    int((pb::kMaxLink - 2 * pb::kPageSize - pb::kSystemSize - kMaxSlots * pb::kSlotSize) / pb::kPointSize) -
    4;

// Reads a signed little-endian field. A field that would reach past the list's end reads as 0, so
// a short record adds no width.
int16_t field16(const ScoreDisplayList& l, size_t at) {
    return at + 2 <= l.end ? int16_t(platform::le16(l.bytes.data() + at)) : 0;
}

// Takes a percentage in 64 bits, dropping the fraction: 255 at 50 gives 127. The clamp to half the
// int32 range leaves room for adding two results.
int32_t scale_pct(int64_t v, int32_t pct) {
    return int32_t(std::clamp<int64_t>(v * pct / 100, INT32_MIN / 2, INT32_MAX / 2));
}

// One staff's walk over its list.
struct Cursor {
    const PageStaff* staff = nullptr;
    ScoreDisplayList* list = nullptr;
    // An offset, not a pointer, so it still holds when an extension moves the list's bytes.
    size_t at = 0;
    int32_t behind = 0;  // space owed after its last object
    int32_t pending = 0; // sign widths in front of its next object
    bool done = false;
    // Its start objects' widths (clef, key, time) and which of them the staff shows first.
    int32_t clef_w = 0, key_w = 0, time_w = 0;
    // linestart bits, set by read_start.
    uint8_t own_start = 0;
    // The key and time changes passed on the way to the current object, with their position: at
    // a line's start they are the signs shown there.
    int32_t passed_key_w = 0, passed_time_w = 0, passed_at = -1;
};

// Walks to the next column object from `from`, adding the signs on the way; lays the staff out
// further where its list stops short.
void advance(Cursor& c, size_t from, int32_t position) {
    // On return c.at is a column record, or c.done is set because the list is damaged or can't
    // grow. Pending widths add to what the cursor already holds; the passed key and time start
    // afresh.
    ScoreDisplayList& l = *c.list;
    c.passed_key_w = c.passed_time_w = 0, c.passed_at = -1;
    // Each round scans once and then extends once. The bound ends the walk if extensions keep
    // growing the list without bringing a column.
    for (int guard = 0; guard < 64; ++guard) {
        size_t state_at = SIZE_MAX;
        size_t r = from;
        bool found = false;
        while (r < l.end) {
            const uint16_t size = RecordSize(l, r);
            // A record shorter than its header or running past the list's end finishes the staff;
            // stepping by such a size could loop forever or read outside the list.
            if (size < dobj::kHeader || r + size > l.end) {
                c.done = true;
                return;
            }
            const uint8_t type = RecordType(l, r);
            // A state record whose distance is still 0 stops the scan here, and the staff is
            // extended before anything behind it is read.
            if (type == dobj::kState && r + dobj::kStateDistance + 4 <= l.end &&
                platform::le32(l.bytes.data() + r + dobj::kStateDistance) == 0) {
                state_at = r;
                break;
            }
            if (RecordFlags(l, r) & kColumnFlag) {
                found = true;
                break;
            }
            if (type == dobj::kClef || type == dobj::kTime)
                c.pending += std::max<int16_t>(field16(l, r + 10), 0);
            if (type == dobj::kKey || type == dobj::kSpecialBar)
                c.pending += std::max<int16_t>(field16(l, r + 12), 0);
            if (type == dobj::kKey || type == dobj::kTime) {
                // Only signs sharing the latest position are kept. A key at 480 is dropped when a
                // time follows at 960, while a key and a time both at 960 stay together.
                if (RecordPosition(l, r) != c.passed_at) c.passed_key_w = c.passed_time_w = 0;
                c.passed_at = RecordPosition(l, r);
                (type == dobj::kKey ? c.passed_key_w : c.passed_time_w) =
                    std::max<int16_t>(field16(l, r + 10), 0);
            }
            r += size;
        }
        if (found) {
            c.at = r;
            return;
        }
        if (!c.staff->extend) {
            c.done = true;
            return;
        }
        const size_t before = l.end;
        // Far ahead: each extension lays the staff out again from its last resume point.
        c.staff->extend(c.staff->user, position + kPageExtendDistance);
        // The extension may have rewritten the list's tail, so the offset is checked again before
        // it is trusted as a state record.
        if (state_at != SIZE_MAX) {
            if (state_at >= l.end || RecordType(l, state_at) != dobj::kState) {
                c.done = true;
                return;
            }
            const bool still_open = platform::le32(l.bytes.data() + state_at + dobj::kStateDistance) == 0;
            // Whichever way the state record came out, the scan goes on behind it, so the signs in
            // front of it are not added to pending twice.
            if (still_open && l.end == before) {
                from = NextRecord(l, state_at);
                if (from == state_at) {
                    c.done = true;
                    return;
                }
                continue;
            }
            from = state_at + RecordSize(l, state_at);
        } else {
            // With no open state record, growth is the sole sign of progress. The next round
            // starts at the old end, where the new records begin.
            if (l.end <= before) {
                c.done = true;
                return;
            }
            from = before;
        }
    }
    c.done = true;
}

// A finished staff reports kNoClock, so it drops out of a minimum over the cursors. If the minimum
// itself is kNoClock, all of them are finished.
int32_t position_of(const Cursor& c) {
    return c.done ? kNoClock : RecordPosition(*c.list, c.at);
}

// The start objects at the head of a staff's list (before its first column object).
void read_start(Cursor& c) {
    // Reads without extending the list, so the caller must have laid out the staff's beginning. If
    // a kind of sign comes twice, the later width wins.
    const ScoreDisplayList& l = *c.list;
    for (size_t r = 0; r < l.end && RecordSize(l, r); r = NextRecord(l, r)) {
        if (RecordFlags(l, r) & kColumnFlag) break;
        switch (RecordType(l, r)) {
        case dobj::kClef:
            c.clef_w = std::max<int16_t>(field16(l, r + 10), 0), c.own_start |= linestart::kClef;
            break;
        case dobj::kKey:
            c.key_w = std::max<int16_t>(field16(l, r + 12), 0), c.own_start |= linestart::kKey;
            break;
        case dobj::kTime:
            c.time_w = std::max<int16_t>(field16(l, r + 10), 0), c.own_start |= linestart::kTime;
            break;
        default:
            break;
        }
        if (NextRecord(l, r) == r) break;
    }
}

// Measured at natural size. x includes the column's own front space, so x - space is its left
// edge.
struct Column {
    int32_t space = 0, position = 0, x = 0;
};

// The cursors as they stood in front of a bar-line column, with that column's index. Restoring
// them starts the next line at that bar line.
struct Saved {
    std::vector<Cursor> cursors;
    size_t column = 0;
};

// above and below are already scaled. first_staff indexes the input's staves, and up and down are
// filled in by connect.
struct Slot {
    int32_t number = 0, above = 0, below = 0, first_staff = 0;
    bool fresh = false;
    uint8_t up = 0, down = 0;
};

// The state of one layout run. Records are addressed by offset because growing the buffer may move
// its bytes.
struct Pass {
    PageBuffer& buf;
    const PageLayoutInput& in;
    const PageLayoutLimits& lim;
    const ScoreSettings& st;
    PageLayoutResult res;
    std::vector<Cursor> cursors;
    int32_t H = 0, W = 0;
    int32_t pct = 100;
    size_t w = 0; // write offset
    // Offsets of the latest page and system records, -1 until one exists. Their forward links are
    // patched once the next record's place is known.
    int64_t page_at = -1, system_at = -1;
    // index counts the systems on the current page from 0, and top is where the next one starts,
    // measured from the page's top.
    int32_t pages = 0, index = 0, top = 0;
    int64_t cont = 0;                    // continuous height
    std::vector<int32_t> previous_slots; // slot numbers of the system before

    Pass(PageBuffer& b, const PageLayoutInput& i, const PageLayoutLimits& l)
        : buf(b), in(i), lim(l), st(*i.settings) {}

    int16_t s16(size_t at) const { return int16_t(SettingsU16(st, at)); }

    // Asks for the terminator's bytes on top of the caller's, so a run that stops early can still
    // close the buffer.
    bool room(size_t need) {
        if (buf.Grow(need + pb::kTerminatorSize)) return true;
        res.buffer_full = true;
        return false;
    }

    void terminate() {
        if (!buf.Grow(pb::kTerminatorSize)) {
            // The growth steps keep room for the terminator: only a budget below it ends here.
            buf.used = w;
            return;
        }
        PutPageU16(buf, w, pb::kTerminator);
        PutPageI32(buf, w + 2, kNoClock);
        buf.used = w + pb::kTerminatorSize;
    }

    // Writes the offsets the readers see while the pass is under way.
    void sync_used() { buf.used = std::max(buf.used, w); }

    // Closes the page before and starts a new one. Without room it returns false before changing
    // the page count or a link.
    bool open_page(int32_t first_position) {
        if (!room(kPageNeed)) return false;
        const size_t at = w;
        ++pages;
        // The old page's end becomes known only now: it is the first position of the new page. The
        // distance written forward here is also the new page's back link.
        if (page_at >= 0) {
            PutPageI32(buf, size_t(page_at) + pb::kPageEnd, first_position);
            PutPageI32(buf, size_t(page_at) + pb::kPageBottom, int32_t(std::min<int64_t>(cont, INT32_MAX)));
            PutPageU16(buf, size_t(page_at) + pb::kPageForward, uint16_t(int16_t(at - size_t(page_at))));
        }
        PutPageU16(buf, at, pb::kPageTag);
        PutPageU16(buf, at + pb::kPageNumber, uint16_t(pages));
        PutPageU16(buf, at + pb::kPageWidth, uint16_t(std::clamp(W, 0, 32767)));
        PutPageU16(buf, at + pb::kPageBack, uint16_t(page_at >= 0 ? int16_t(at - size_t(page_at)) : 0));
        PutPageU16(buf, at + pb::kPageForward, 0);
        PutPageU16(buf, at + 10, 0x8001);
        PutPageI32(buf, at + pb::kPageFirst, first_position);
        PutPageI32(buf, at + pb::kPageEnd, first_position);
        PutPageU16(buf, at + 20, 0x8002);
        // cont does not yet include the new page's margin, so this top equals the bottom just
        // written for the page before.
        PutPageI32(buf, at + pb::kPageTop, int32_t(std::min<int64_t>(cont, INT32_MAX)));
        PutPageU16(buf, at + 30, 0x8003);
        // Sheets are stacked with a gap in front of each: page 3 starts after three gaps and two
        // page heights.
        const int64_t sheet = int64_t(pages) * pb::kSheetGap + int64_t(pages - 1) * H;
        PutPageI32(buf, at + pb::kSheetTop, int32_t(std::min<int64_t>(sheet, INT32_MAX)));
        PutPageI32(buf, at + pb::kSheetBottom, int32_t(std::min<int64_t>(sheet + H, INT32_MAX)));
        page_at = int64_t(at);
        w = at + pb::kPageSize;
        index = 0;
        // The header space goes on the first page only, and the margin counts toward the
        // continuous height as well.
        top = s16(ss::kTopMargin) + (pages == 1 ? s16(ss::kHeaderSpace) : 0);
        cont += top;
        return true;
    }
};

// The slots of the staves that show in [from, to): consecutive staves of one slot number merged.
std::vector<Slot> slots_of(const PageLayoutInput& in, int32_t from, int32_t to, int32_t pct) {
    std::vector<Slot> out;
    for (size_t k = 0; k < in.staves.size(); ++k) {
        const PageStaff& s = in.staves[k];
        // Ranges are half open: a staff covering [0, 960) does not show in a system that starts at
        // 960.
        if (s.hidden || s.first >= to || s.end <= from) continue;
        const int32_t above = scale_pct(std::max(s.space_above, 0), pct),
                      below = scale_pct(std::max(s.space_below, 0), pct);
        // Only neighbours merge, taking the larger space on either side. Staves with slot numbers
        // 1, 1, 2, 1 give three slots, the last a second slot 1.
        if (!out.empty() && out.back().number == s.slot) {
            out.back().above = std::max(out.back().above, above);
            out.back().below = std::max(out.back().below, below);
            continue;
        }
        if (int(out.size()) >= kMaxSlots) {
            // A further slot shares the table's last entry.
            out.back().above = std::max(out.back().above, above);
            out.back().below = std::max(out.back().below, below);
            continue;
        }
        out.push_back(Slot{s.slot, above, below, int32_t(k), false, 0, 0});
    }
    return out;
}

// Summed in 64 bits and capped at a quarter of the int32 range, so adding the page top and line
// distance afterwards does not overflow.
int32_t slots_height(const std::vector<Slot>& slots) {
    int64_t h = 0;
    for (const Slot& s : slots)
        h += s.above + s.below;
    return int32_t(std::min<int64_t>(h, INT32_MAX / 4));
}

// Bar-line joins and brackets between a system's slots.
void connect(std::vector<Slot>& slots, const PageLayoutInput& in) {
    const bool set = in.instrument_set > 0;
    for (size_t k = 1; k < slots.size(); ++k) {
        const PageStaff& a = in.staves[size_t(slots[k - 1].first_staff)];
        const PageStaff& b = in.staves[size_t(slots[k].first_staff)];
        uint8_t flags = 0;
        // Two staves of an instrument set compare connection masks: 1 and 3 share a bit and give
        // 0x78, 1 and 2 share none and give 0x10, and a zero mask gives no join. Outside a set,
        // equal sequences give 0x58.
        if (set && a.set_index >= 0 && b.set_index >= 0) {
            if (a.set_connections && b.set_connections)
                flags = (a.set_connections & b.set_connections) ? 0x78 : 0x10;
        } else if (a.sequence == b.sequence) {
            flags = 0x58;
        }
        // Both sides of a gap carry the same flags. The first slot's up and the last slot's down
        // keep their 0.
        slots[k - 1].down = flags;
        slots[k].up = flags;
    }
}

} // namespace

// Each turn of the main loop makes one system: find its margins, measure columns until a break is
// found, decide on the page, then write the record with its slots and x map. Measuring uses
// natural size; the size percentage is applied on writing. Stopping at a limit or a full buffer
// leaves a usable part with complete unset.
PageLayoutResult LayoutPages(PageBuffer& buf, const PageLayoutInput& in, const PageLayoutLimits& lim) {
    Pass p(buf, in, lim);
    if (!in.settings) return p.res;
    const ScoreSettings& st = *in.settings;
    // The lower bound also keeps the divisions by pct below from dividing by zero.
    p.pct = std::clamp<int32_t>(in.size_percent, 10, 1000);
    p.H = std::max(in.rect.bottom - in.rect.top, 1);
    p.W = std::max(in.rect.right - in.rect.left, 1);
    buf.Clear();
    buf.used = 0;
    if (!buf.Grow(kPageNeed)) return p.res;
    p.res.ok = 1;
    p.res.page_width = p.W + 48;

    // The staves that take part, each at its first column.
    int32_t score_start = kNoClock, score_end = 0;
    for (const PageStaff& s : in.staves) {
        // The same test as in the cursor loop below, so the score's range covers staves that can
        // be walked.
        if (s.hidden || !s.list) continue;
        score_start = std::min(score_start, s.first);
        score_end = std::max(score_end, s.end);
    }
    if (score_start >= kNoClock) {
        // No staff: the one empty page.
        p.open_page(0);
        PutPageU16(buf, size_t(p.page_at) + pb::kPageForward, uint16_t(pb::kLastLink));
        PutPageI32(buf, size_t(p.page_at) + pb::kPageEnd, kNoClock);
        PutPageI32(buf, size_t(p.page_at) + pb::kPageBottom, int32_t(p.cont));
        p.terminate();
        p.res.pages = 1;
        p.res.complete = true;
        p.res.laid_height = 0x7FFFFFFF;
        p.res.estimated_height = p.H + pb::kSheetGap;
        return p.res;
    }
    for (const PageStaff& s : in.staves) {
        if (s.hidden || !s.list) continue;
        Cursor c;
        c.staff = &s;
        c.list = s.list;
        // read_start does not extend a list, so an empty one is laid out first; otherwise its
        // clef, key and time would count as zero width.
        if (c.list->end == 0 && s.extend) s.extend(s.user, s.first + kExtendDistance);
        read_start(c);
        // This passes the start objects again and adds them to pending, but each line replaces
        // pending with its own start width before measuring.
        advance(c, 0, s.first);
        p.cursors.push_back(c);
        // Staves beyond this limit have no cursor and do not influence the columns.
        if (int(p.cursors.size()) >= kMaxLayoutStaves) break;
    }
    p.res.score_start = score_start;
    p.res.score_end = score_end;

    // The settings bytes are signed. A negative minimum counts as 0, a maximum of 0 or less means
    // no practical limit, and a maximum below the minimum is raised to it: 4 and 2 give 4 and 4.
    const int min_bars = std::max<int>(int8_t(st[ss::kMinBarsPerLine]), 0);
    const int max_setting = int8_t(st[ss::kMaxBarsPerLine]);
    const int max_bars_default = std::max(max_setting <= 0 ? kNoBarLimit : max_setting, min_bars);
    const int32_t line_distance = std::max<int32_t>(p.s16(ss::kLineDistance), 0);
    const int32_t bottom_limit = p.H - p.s16(ss::kBottomMargin);

    int32_t first = score_start;
    int32_t last_break = score_start;
    bool ended = false;
    std::vector<Column> cols;
    while (!ended) {
        // Stop once the requested point, position or page count is covered.
        if (p.pages > 0 && p.cont > lim.y && int64_t(p.pages - 1) * (p.H + pb::kSheetGap) >= lim.y) break;
        // A line is started while its first position is at or before the requested one, so that
        // position ends up inside a laid-out system.
        if (first > lim.position) break;
        // The page as known before the break is found. If the system opens a new page instead,
        // shift below corrects for that page's left margin.
        const int32_t page_no = std::max(p.pages, 1);
        int32_t left = in.rect.left + LeftPageMargin(st, page_no);
        if (!(st[ss::kLayoutFlags] & pagelayout::kNoBracketSpace)) left += kBracketSpace;
        int32_t right = in.rect.right - RightPageMargin(st, page_no);
        // Kind 1 needs the short name's room, and only with an instrument set. Kind 2 needs the
        // full name's, or the widest name's without a set.
        const int kind = LineNameKind(st, page_no - 1, p.index + 1);
        if (kind == 1) left += in.instrument_set > 0 ? in.short_name_width : 0;
        if (kind == 2) left += in.instrument_set > 0 ? in.full_name_width : in.widest_name;
        int min_b = min_bars, max_b = max_bars_default;
        LineLayout ll;
        if (in.line_layout && !p.cursors.empty() &&
            in.line_layout(in.user, in.shown_sequence ? in.shown_sequence : p.cursors.front().staff->sequence,
                           first, &ll)) {
            // Line overrides move an edge by at most half the width, and the right edge stays at
            // least one unit past the left. With a width of 3000, a shift of 5000 counts as 1500.
            const int32_t half = p.W / 2;
            left = std::clamp(left + std::clamp(ll.left_shift, -half, half), in.rect.left, in.rect.right - 1);
            right = std::clamp(right + std::clamp(ll.right_shift, -half, half), left + 1, in.rect.right);
            // A fixed bar count replaces both limits, so the line's width no longer decides the
            // break.
            if (ll.bars > 0) min_b = max_b = ll.bars;
        }
        right = std::max(right, left + 1);

        // Which start objects this line shows, as for the page it most likely lands on.
        std::vector<Slot> slots = slots_of(in, first, first + 1, p.pct);
        // The line's end is not known yet, so this height comes from the staves showing at its
        // first position. It serves only the page guess; the real page decision is made again
        // after the break.
        int32_t height = slots_height(slots);
        const bool next_page_guess = p.pages == 0 || p.top + height > bottom_limit;
        const uint8_t start_flags =
            next_page_guess ? SystemStartFlags(st, p.pages + 1, 0) : SystemStartFlags(st, p.pages, p.index);

        // Measure at natural size.
        const int32_t left_n = int32_t(int64_t(left) * 100 / p.pct),
                      right_n = int32_t(int64_t(right) * 100 / p.pct);
        // Margins are divided by the percentage so they compare directly with list widths: an edge
        // at 400 with 80 percent is measured as 500.
        cols.clear();
        int32_t x = left_n;
        int bars = 0;
        bool have_candidate = false;
        Saved candidate;
        int32_t start_width = 0;
        for (Cursor& c : p.cursors) {
            c.behind = 0;
            uint8_t shown = start_flags & 7;
            // The first line can show only signs the staff's own list begins with; later lines
            // repeat what the settings ask for.
            if (first == score_start) shown &= c.own_start;
            // A key or time that changes at a later line's first position joins its start, as the
            // line is drawn: with its own room (a wider key, a two-digit time).
            const bool changed_here = first != score_start && c.passed_at == first && position_of(c) == first;
            // True if the passed key or time lies exactly at the line's first position and this
            // staff has an object there.
            if (changed_here) {
                if (c.passed_key_w) shown |= linestart::kKey;
                if (c.passed_time_w) shown |= linestart::kTime;
            }
            const int32_t key_w = std::max(c.key_w, changed_here ? c.passed_key_w : 0),
                          time_w = std::max(c.time_w, changed_here ? c.passed_time_w : 0);
            const int32_t T = ((shown & linestart::kClef) ? c.clef_w : 0) +
                              ((shown & linestart::kKey) ? key_w : 0) +
                              ((shown & linestart::kTime) ? time_w : 0);
            // Replaces whatever advance had gathered, since those signs now belong to the line
            // start and would otherwise be counted twice.
            c.pending = T;
            // The widest start among the staves is written into the system record.
            start_width = std::max(start_width, T);
        }
        int32_t P = kNoClock;
        for (const Cursor& c : p.cursors)
            P = std::min(P, position_of(c));
        int32_t break_position = kNoClock;
        bool last_line = false;
        while (true) {
            if (P >= kNoClock) {
                // The staves ran out: the line and the score end here.
                last_line = true;
                int32_t owed = 0;
                for (const Cursor& c : p.cursors)
                    owed = std::max(owed, c.behind);
                // At least one past the last column, so the closing range is not empty even if the
                // staves run beyond score_end.
                break_position = std::max(score_end, cols.empty() ? first + 1 : cols.back().position + 1);
                cols.push_back(Column{0, break_position, x + owed});
                break;
            }
            // The column's own space and advance.
            int32_t F = 0, T = 0, B = 0;
            bool bar_column = true, at_end = true;
            // Taken before pending and behind are used up, because a break here must measure this
            // column again as the start of the next line.
            const std::vector<Cursor> before = p.cursors;
            for (Cursor& c : p.cursors) {
                if (position_of(c) != P) continue;
                const ScoreDisplayList& l = *c.list;
                const uint8_t flags = RecordFlags(l, c.at);
                const int32_t front = c.pending + std::max<int16_t>(field16(l, c.at + 8), 0);
                c.pending = 0;
                // An overlaid object's front need not follow its own staff's owed space. With one
                // staff owing 30 and needing 20 in front, and an overlaid one owing 45 with front
                // 5, T is 50, B is 45 and F is 20, so the step is 65. A line's first column
                // ignores the flag.
                if (flags & kOverlaid && !cols.empty())
                    B = std::max(B, c.behind);
                else
                    T = std::max(T, front + c.behind);
                F = std::max(F, front);
                c.behind = std::max<int16_t>(field16(l, c.at + 10), 0);
                // One object without the bar bit is enough to make the column unfit for a break.
                if (!(flags & kBarBit)) bar_column = false;
                if (RecordType(l, c.at) != dobj::kEnd) at_end = false;
            }
            // A staff that still has objects later on keeps the score open, even if the others
            // have reached their end.
            for (const Cursor& c : p.cursors)
                if (!c.done && position_of(c) != P) at_end = false;
            const int32_t step = std::max(T, B + F);
            // Staves without an object here use up part of what they owe: 60 owed and a step of 25
            // leaves 35.
            for (Cursor& c : p.cursors)
                if (position_of(c) != P) c.behind = std::max(0, c.behind - step);
            // The step covers the widths of the objects; the spacing for the time since the last
            // column comes on top.
            x += step;
            if (!cols.empty()) x += DurationSpacing(P - cols.back().position, in.proportional, in.constant);
            if (at_end && !cols.empty()) {
                // The closing bar line of every staff still running: the line and the score end here.
                last_line = true;
                break_position = P;
                cols.push_back(Column{F, P, x});
                break;
            }
            const bool forced = int(cols.size()) >= kMaxLineColumns;
            if (bar_column && !cols.empty()) {
                // bars counts the bar lines passed so far. With a limit of 4, the fifth bar line
                // cuts the line back to the fourth.
                if (have_candidate && (bars >= max_b || forced)) {
                    p.cursors = candidate.cursors;
                    break_position = cols[candidate.column].position;
                    cols.resize(candidate.column + 1);
                    break;
                }
                // The bar line's left edge is what must fit. With the right edge at 1000, x at
                // 1010 and F at 20, the edge is at 990, so this bar line still becomes the
                // candidate.
                if (x - F < right_n || !have_candidate || bars <= min_b) {
                    have_candidate = true;
                    candidate.cursors = before;
                    candidate.column = cols.size();
                }
                ++bars;
            }
            cols.push_back(Column{F, P, x});
            // A column past the right edge cuts the line back to the candidate bar line, which
            // stays as the last column. Whatever was measured behind it is measured again for the
            // next line.
            if (have_candidate && ((bars > min_b && x >= right_n) || forced)) {
                p.cursors = candidate.cursors;
                break_position = cols[candidate.column].position;
                cols.resize(candidate.column + 1);
                break;
            }
            if (forced) {
                // No bar line in reach: the line breaks at this column.
                p.cursors = before;
                break_position = P;
                break;
            }
            // Advancing waits until the break tests are done, because it moves the cursors past
            // this column.
            for (Cursor& c : p.cursors)
                if (position_of(c) == P) advance(c, NextRecord(*c.list, c.at), P);
            P = kNoClock;
            for (const Cursor& c : p.cursors)
                P = std::min(P, position_of(c));
        }
        // A break on the line's first column would not move on: take the next one.
        if (!last_line && break_position <= first) {
            last_line = true;
            break_position = score_end;
        }

        // The system's slots now that its range is known.
        slots = slots_of(in, first, break_position, p.pct);
        height = slots_height(slots);
        // A system taller than the page is still placed if it is the first one there; otherwise
        // new pages would be opened without end.
        const bool new_page = p.pages == 0 || (p.index > 0 && p.top + height > bottom_limit);
        // The bytes this system needs; a page whose records would lie beyond a 16-bit link starts anew.
        const size_t need =
            pb::kSystemSize + slots.size() * pb::kSlotSize + (cols.size() + 2) * pb::kPointSize;
        const bool link_full =
            p.page_at >= 0 && (p.w + need + pb::kPageSize - size_t(p.page_at)) > size_t(pb::kMaxLink);
        if (new_page || link_full) {
            // Stopping here leaves ended unset, so the result reports an incomplete layout.
            if (p.pages >= lim.pages) break;
            if (!p.open_page(first)) break;
        }
        // The line was measured with page_no's margin. If it lands on a page whose left margin is
        // 100 larger, the whole system moves right by 100 and keeps its width.
        const int32_t shift = LeftPageMargin(st, p.pages) - LeftPageMargin(st, page_no);
        // The gap below is added after the page decision, so it does not push a system onto a new
        // page. With a distance of 120 and 80 left, it shrinks to 80.
        if (line_distance) {
            const int32_t room_left = bottom_limit - (p.top + height);
            height += room_left >= line_distance ? line_distance : std::max(room_left, 0);
        }
        // All of the system's bytes are reserved at once, so the record is not left half written.
        if (!p.room(kSystemNeed + kPageNeed + cols.size() * kColumnNeed + need)) {
            p.res.buffer_full = true;
            break;
        }
        // The system record.
        const size_t at = p.w;
        if (p.system_at >= 0) {
            const bool other_page = p.index == 0;
            // A negative distance marks a link that crosses a page: 600 bytes apart gives 600 on
            // one page and -600 across two. The first system's back link is -1.
            const int16_t d = int16_t(at - size_t(p.system_at));
            PutPageU16(buf, size_t(p.system_at) + pb::kSystemForward, uint16_t(other_page ? int16_t(-d) : d));
        }
        PutPageU16(buf, at, pb::kSystemTag);
        PutPageU16(buf, at + pb::kSystemIndex, uint16_t(p.index));
        PutPageU16(buf, at + pb::kSystemMap, uint16_t(pb::kSystemSize + slots.size() * pb::kSlotSize));
        int16_t back = -1;
        if (p.system_at >= 0) {
            const int16_t d = int16_t(at - size_t(p.system_at));
            back = p.index == 0 ? int16_t(-d) : d;
        }
        PutPageU16(buf, at + pb::kSystemBack, uint16_t(back));
        // Stays 0 until the next system patches it or the end of the score writes kLastLink.
        PutPageU16(buf, at + pb::kSystemForward, 0);
        PutPageU16(buf, at + 10, 0x8011);
        PutPageI32(buf, at + pb::kSystemFirst, first);
        PutPageI32(buf, at + pb::kSystemNext, break_position);
        PutPageU16(buf, at + 20, 0x8012);
        PutPageI32(buf, at + pb::kSystemTop, p.top);
        PutPageI32(buf, at + pb::kSystemBottom, p.top + height);
        PutPageU16(buf, at + 30, 0x8013);
        PutPageI32(buf, at + pb::kSystemLeft, left + shift);
        PutPageI32(buf, at + pb::kSystemStart, scale_pct(start_width, p.pct));
        // Slots.
        connect(slots, in);
        // Slots and points follow one another without a gap, which is what the kSystemMap offset
        // written above relies on.
        size_t k = at + pb::kSystemSize;
        int32_t y = p.top;
        std::vector<int32_t> numbers;
        // y is the slot's reference line. From a top of 100, a slot with 50 above and 70 below
        // sits at 150, and a next one with 40 above at 260.
        for (const Slot& s : slots) {
            y += s.above;
            PutPageU16(buf, k, pb::kSlotTag);
            PutPageI32(buf, k + pb::kSlotY, y);
            PutPageU16(buf, k + pb::kSlotNumber, uint16_t(int16_t(s.number)));
            // Compared with the previous system by slot number, so in the first system each slot
            // is new.
            const bool fresh = std::find(p.previous_slots.begin(), p.previous_slots.end(), s.number) ==
                               p.previous_slots.end();
            PutPageU16(buf, k + pb::kSlotNew, fresh ? 1 : 0);
            PutPageU16(buf, k + 10, 0x8021);
            PutPageU16(buf, k + pb::kSlotStaff, uint16_t(int16_t(s.first_staff)));
            buf.bytes[k + pb::kSlotUp] = s.up;
            buf.bytes[k + pb::kSlotDown] = s.down;
            PutPageU16(buf, k + pb::kSlotAbove, uint16_t(int16_t(std::min(s.above, 32767))));
            PutPageU16(buf, k + pb::kSlotBelow, uint16_t(int16_t(std::min(s.below, 32767))));
            numbers.push_back(s.number);
            y += s.below;
            k += pb::kSlotSize;
        }
        // Replaced only after the loop, so a slot is not compared with its own system.
        p.previous_slots = numbers;
        // The justified x map: columns before the break spread over the line's width by time.
        const Column brk = cols.back();
        const Column c0 = cols.front();
        const int32_t line_w = right - left;
        const int32_t start_x = scale_pct(c0.x - c0.space, p.pct);
        const int32_t offset = left + shift - start_x;
        // The space left over on the line, negative if the natural width is too large. With a
        // width of 1000 and a natural width of 800, E is 200 and a column halfway through the
        // line's time moves right by 100.
        const int64_t E = int64_t(line_w) - (scale_pct(brk.x, p.pct) - start_x);
        // At least 1, so columns sharing one position do not divide by zero.
        const int64_t ticks = std::max<int64_t>(int64_t(brk.position) - c0.position, 1);
        const bool natural = last_line && (st[ss::kBarFlags] & pagelayout::kKeepLastNatural);
        // Leaves out the last column, the break itself, which is written below at its exact edge.
        for (size_t c = 0; c + 1 < cols.size(); ++c) {
            int64_t xx = int64_t(scale_pct(cols[c].x, p.pct)) + offset;
            if (!natural) xx += (int64_t(cols[c].position) - c0.position) * E / ticks;
            PutPageU16(buf, k, uint16_t(int16_t(std::clamp(scale_pct(cols[c].space, p.pct), 0, 32767))));
            PutPageI32(buf, k + 2, cols[c].position);
            PutPageI32(buf, k + 6, int32_t(std::clamp<int64_t>(xx, INT32_MIN / 2, INT32_MAX / 2)));
            k += pb::kPointSize;
        }
        // A justified line ends exactly at its right edge, free of the rounding in the columns
        // before it.
        const int32_t break_x = natural ? scale_pct(brk.x, p.pct) + offset : left + line_w + shift;
        PutPageU16(buf, k, 0);
        PutPageI32(buf, k + 2, break_position);
        PutPageI32(buf, k + 6, break_x);
        k += pb::kPointSize;
        // A closing entry behind the break. This makes cols.size() + 1 points, within the
        // cols.size() + 2 counted in need.
        PutPageU16(buf, k, 0);
        PutPageI32(buf, k + 2, pb::kClosingClock);
        PutPageI32(buf, k + 6, left + shift + 10000);
        k += pb::kPointSize;
        p.w = k;
        p.system_at = int64_t(at);
        p.top += height;
        p.cont += height;
        ++p.index;
        last_break = break_position;
        first = break_position;
        if (last_line) ended = true;
        p.sync_used();
    }
    // Finish: the last page's end, and -1 links when the score ended.
    if (p.page_at >= 0) {
        // An unfinished pass ends the page at the last break, the position where the next line
        // would have started.
        PutPageI32(buf, size_t(p.page_at) + pb::kPageEnd, ended ? kNoClock : last_break);
        PutPageI32(buf, size_t(p.page_at) + pb::kPageBottom, int32_t(std::min<int64_t>(p.cont, INT32_MAX)));
        if (ended) {
            PutPageU16(buf, size_t(p.page_at) + pb::kPageForward, uint16_t(pb::kLastLink));
            if (p.system_at >= 0)
                PutPageU16(buf, size_t(p.system_at) + pb::kSystemForward, uint16_t(pb::kLastLink));
        }
    }
    p.terminate();
    p.res.pages = p.pages;
    p.res.complete = ended;
    // Pages can be seen as one continuous strip or as separate sheets. L is the larger of the two
    // heights, while laid_height takes the smaller, the part covered either way.
    const int64_t L = std::max<int64_t>(p.cont, int64_t(p.H + pb::kSheetGap) * p.pages);
    p.res.laid_height =
        ended ? 0x7FFFFFFF : int32_t(std::min<int64_t>(p.cont, int64_t(p.H + pb::kSheetGap) * p.pages));
    if (ended) {
        p.res.estimated_height = int32_t(std::min<int64_t>(L, INT32_MAX));
    } else if (last_break <= score_start) {
        p.res.estimated_height = 0x7FFF0000;
    } else {
        // Extends the height in proportion to time: 3000 for the first 1000 of 4000 ticks gives
        // 12000. The branch above catches a pass that laid nothing, where this would divide by
        // zero.
        const int64_t e = L * (int64_t(score_end) - score_start) / (int64_t(last_break) - score_start);
        p.res.estimated_height = int32_t(std::clamp<int64_t>(e, L, 0x7FFF0000));
    }
    return p.res;
}

} // namespace mizar::score
