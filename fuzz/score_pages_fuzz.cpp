// Score formats and page settings come from song files: the page layout runs over any settings,
// page rectangle and layout events (bars, shifts with their flag bits), and everything it wrote
// is walked through the page buffer's lookups without leaving the buffer.
#include <cstdint>
#include <vector>

#include "platform/core/byteorder.h"
#include "score/layout/page_buffer.h"
#include "score/layout/page_layout.h"
#include "score/layout/staff_layout.h"
#include "score/window/score_formats.h"

using namespace mizar;
using namespace mizar::score;

namespace {

// Reading past the end yields zeros instead of failing, so an input of any length fills in the
// whole setup, and a short one simply gives zero settings, margins and counts for the rest.
struct Reader {
    const uint8_t* p;
    size_t n, at = 0;
    uint8_t u8() { return at < n ? p[at++] : 0; }
    int16_t i16() { return int16_t(u8() | (u8() << 8)); }
};

// The two vectors run in parallel: lines[k] is the layout stored for positions[k], so both must
// grow together.
struct Events {
    std::vector<int32_t> positions;
    std::vector<LineLayout> lines;
};

// The layout pass calls this back with the Events passed as user. Only an exact position matches,
// the earliest entry wins when two share a bar, and *out stays untouched on false.
bool line_layout(void* user, int32_t, int32_t position, LineLayout* out) {
    const Events* e = static_cast<const Events*>(user);
    for (size_t k = 0; k < e->positions.size(); ++k)
        if (e->positions[k] == position) {
            *out = e->lines[k];
            return true;
        }
    return false;
}

constexpr int32_t kStart = 0x960000, kBar = 4 * kQuarterNote;

// Builds a minimal display list: clef and key at the start, one to six evenly spaced chords per
// bar, then an end object on the bar line after the last bar. With zero bars the end object shares
// its position with the clef and key.
ScoreDisplayList staff(Reader& r, int bars) {
    ScoreDisplayList l;
    // The append gives a negative offset when it adds nothing, and the write is then skipped. The
    // data pointer is fetched anew on every call because an append may have moved the bytes.
    auto put16 = [&](int32_t at, size_t off, int16_t v) {
        if (at >= 0) platform::put_le16(l.bytes.data() + at + off, uint16_t(v));
    };
    put16(AppendDisplayObject(l, dobj::kClefSize, dobj::kClef, 0x18, kStart), 10, r.i16());
    put16(AppendDisplayObject(l, dobj::kKeySize, dobj::kKey, 0x18, kStart), 12, r.i16());
    for (int b = 0; b < bars; ++b) {
        const int chords = 1 + r.u8() % 6;
        for (int k = 0; k < chords; ++k) {
            const int32_t pos = kStart + b * kBar + k * (kBar / chords);
            const int32_t c = AppendDisplayObject(l, dobj::kChordSize, dobj::kChord, k ? 0x40 : 0x69, pos);
            put16(c, 8, r.i16());
            put16(c, 10, r.i16());
        }
    }
    AppendDisplayObject(l, dobj::kEndSize, dobj::kEnd, dobj::kRestartStep, kStart + bars * kBar);
    return l;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r{data, size};
    ScoreSettings st{};
    st[ss::kMinBarsPerLine] = r.u8();
    st[ss::kMaxBarsPerLine] = r.u8();
    // Raw 16-bit values go in unchecked, so margins and distances can be far larger than the page.
    for (size_t off : {ss::kLeftMargin, ss::kRightMargin, ss::kTopMargin, ss::kBottomMargin,
                       ss::kLineDistance, ss::kHeaderSpace})
        SetSettingsU16(st, off, uint16_t(r.i16()));
    st[ss::kBarFlags] = r.u8();
    st[ss::kLayoutFlags] = r.u8();
    st[ss::kNameFlags] = r.u8();
    st[ss::kClefsAt] = r.u8(), st[ss::kKeySigsAt] = r.u8(), st[ss::kTimeSigsAt] = r.u8();
    PageLayoutInput in;
    in.settings = &st;
    in.rect.right = r.i16();
    in.rect.bottom = r.i16();
    in.size_percent = r.u8();
    in.widest_name = r.i16();
    in.proportional = int8_t(r.u8()), in.constant = int8_t(r.u8());
    const int staves = 1 + r.u8() % 4, bars = r.u8() % 48;
    std::vector<ScoreDisplayList> lists;
    // Each PageStaff keeps a pointer into this vector. Without the reserve a later push_back could
    // move the lists and leave the earlier pointers dangling.
    lists.reserve(size_t(staves));
    for (int k = 0; k < staves; ++k) {
        lists.push_back(staff(r, bars));
        PageStaff s;
        s.list = &lists.back();
        s.space_above = r.i16(), s.space_below = r.i16();
        s.slot = r.u8() % 4;
        // Only the byte 0xFF hides a staff, so most staves remain visible, including those read
        // after the input has run out.
        s.hidden = r.u8() == 0xFF;
        s.sequence = 4;
        s.first = kStart, s.end = kStart + bars * kBar;
        in.staves.push_back(s);
    }
    // Layout events with raw stored shifts, decoded as the format reader does.
    Events events;
    // Up to seven events fall on bars 0 to 47 whatever the staves hold, so some may lie past the
    // last bar or repeat a bar.
    for (int k = 0, n = r.u8() % 8; k < n; ++k) {
        events.positions.push_back(kStart + (r.u8() % 48) * kBar);
        LineLayout l;
        l.bars = int8_t(r.u8());
        l.left_shift = r.i16();
        l.right_shift = DecodeRightShift(uint16_t(r.i16()));
        events.lines.push_back(l);
    }
    in.line_layout = line_layout;
    in.user = &events;
    PageBuffer buf;
    // The budget ranges from 2000 to 104000 bytes, which lets the same staves be laid out with
    // little room or plenty.
    buf.budget = 2000 + size_t(r.u8()) * 400;
    PageLayoutLimits lim;
    lim.pages = 1 + r.u8() % 20;
    const PageLayoutResult res = LayoutPages(buf, in, lim);
    // Walk everything that was written.
    int32_t pages = 0;
    for (int64_t p = FirstPageRecord(buf); p >= 0; p = NextPage(buf, size_t(p))) {
        ++pages;
        for (int64_t s = FirstSystemOfPage(buf, size_t(p)); s >= 0; s = NextSystemOnPage(buf, size_t(s))) {
            SystemView v;
            if (!ReadSystem(buf, size_t(s), &v)) break;
            const int32_t first = PageI32(buf, size_t(s) + pagebuf::kSystemFirst);
            FindSystemRecordAt(buf, -1, first);
            FindSystemAtY(buf, PageI32(buf, size_t(s) + pagebuf::kSystemTop), true);
        }
        // A chain of page links that loops back on itself would never end; this limit turns it
        // into a trap.
        if (pages > 100000) __builtin_trap();
    }
    // Number 0 and the two numbers past the last page are asked for as well, so failed lookups are
    // exercised too.
    for (int32_t n = 0; n <= pages + 2; ++n)
        FindPageByNumber(buf, n);
    FindPageRecordAt(buf, -1, 0x7F000000);
    FindPageAtY(buf, 0x7FFFFFFF, false);
    // The count has to agree with the walk only when the layout reports success.
    if (res.ok && PageCount(buf) != pages) __builtin_trap();
    return 0;
}
