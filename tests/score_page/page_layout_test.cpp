// The page layout over staves of made-up display lists: systems broken by bars and width, stacked
// onto pages under the margins, and the lookups over the page buffer it writes.
#include "score/layout/page_layout.h"

#include <gtest/gtest.h>

#include "platform/core/byteorder.h"
#include "score/layout/staff_layout.h"
#include "score/layout/line_starts.h"
#include "score/window/score_formats.h"

using namespace mizar;
using namespace mizar::score;
namespace pb = pagebuf;

namespace {

// Positions here are clock values. A bar is four quarters, so bar n of a staff, counted from 0,
// begins at kStart + n * kBar. The tests compute expected system starts the same way.
constexpr int32_t kStart = 0x960000, kQuarter = kQuarterNote, kBar = 4 * kQuarterNote;

// A staff of `bars` bars of four chords, each `width` map units wide, behind a clef, key and
// time signature.
ScoreDisplayList MakeStaff(int bars, int16_t width = 200, int chords_per_bar = 4) {
    ScoreDisplayList l;
    // Takes an offset and fetches the data pointer at each call, so a later append that moves the
    // bytes can't leave a stale pointer behind.
    auto put16 = [&](int32_t at, size_t off, int16_t v) {
        platform::put_le16(l.bytes.data() + at + off, uint16_t(v));
    };
    int32_t c = AppendDisplayObject(l, dobj::kClefSize, dobj::kClef, 0x18, kStart);
    put16(c, 10, 120);
    c = AppendDisplayObject(l, dobj::kKeySize, dobj::kKey, 0x18, kStart);
    put16(c, 12, 60);
    c = AppendDisplayObject(l, dobj::kTimeSize, dobj::kTime, 0x18, kStart);
    put16(c, 10, 80);
    // Integer division rounds down, so the last chord of a bar stays before the next bar line even
    // when the count doesn't divide the bar evenly.
    const int32_t step = kBar / chords_per_bar;
    for (int b = 0; b < bars; ++b) {
        for (int k = 0; k < chords_per_bar; ++k) {
            const int32_t pos = kStart + b * kBar + k * step;
            // The bar line goes in before the chord at the same position. The first bar gets none,
            // since the clef, key and time signature already stand at kStart.
            if (k == 0 && b > 0) AppendDisplayObject(l, dobj::kBarSize, dobj::kBar, 0x08, pos);
            const int32_t r =
                AppendDisplayObject(l, dobj::kChordSize, dobj::kChord, k == 0 ? 0x69 : 0x40, pos);
            // The chord's width is split into two parts that add up to `width` exactly: 200 gives
            // 50 and 150, and 1 gives 0 and 1. Taking the second part by subtraction keeps the
            // rounding from losing a unit.
            put16(r, 8, int16_t(width / 4));
            put16(r, 10, int16_t(width - width / 4));
        }
    }
    AppendDisplayObject(l, dobj::kEndSize, dobj::kEnd, dobj::kRestartStep, kStart + bars * kBar);
    return l;
}

// Owns what the layout reads and writes. `in` holds pointers to this object's own `st` and
// `lists`, so a copy would still point at the original. Tests change settings in place before
// calling Run.
struct Fixture {
    ScoreSettings st{};
    std::vector<ScoreDisplayList> lists;
    PageLayoutInput in;
    PageBuffer buf;
    Fixture(int staves, int bars, int32_t above = 400, int32_t below = 400, int16_t width = 200) {
        SetSettingsU16(st, ss::kLeftMargin, 300);
        SetSettingsU16(st, ss::kRightMargin, 500);
        SetSettingsU16(st, ss::kTopMargin, 200);
        SetSettingsU16(st, ss::kBottomMargin, 200);
        SetSettingsU16(st, ss::kHeaderSpace, 1000);
        st[ss::kLayoutFlags] = pagelayout::kNoBracketSpace;
        st[ss::kNameFlags] = pagelayout::kNamesOff;
        st[ss::kTimeSigsAt] = linestart::kFirstStaffPage1;
        // The lists are all built before the next loop takes their addresses. Taking them while
        // still pushing could leave dangling pointers when the vector grows.
        for (int k = 0; k < staves; ++k)
            lists.push_back(MakeStaff(bars, width));
        for (int k = 0; k < staves; ++k) {
            PageStaff s;
            s.list = &lists[size_t(k)];
            s.sequence = 4;
            s.space_above = above, s.space_below = below;
            s.slot = k + 1;
            s.first = kStart, s.end = kStart + bars * kBar;
            in.staves.push_back(s);
        }
        in.settings = &st;
    }
    PageLayoutResult Run(PageLayoutLimits lim = {}) { return LayoutPages(buf, in, lim); }
};

struct SystemInfo {
    int page, index;
    int32_t first, next, top, bottom, left;
    std::vector<XMapPoint> map;
};

// Flattens the page buffer by following the links: pages in the outer loop, the systems of each
// page in the inner one. A negative offset ends either walk, so a page without systems adds
// nothing.
std::vector<SystemInfo> Systems(const PageBuffer& b) {
    std::vector<SystemInfo> out;
    for (int64_t p = FirstPageRecord(b); p >= 0; p = NextPage(b, size_t(p)))
        for (int64_t s = FirstSystemOfPage(b, size_t(p)); s >= 0; s = NextSystemOnPage(b, size_t(s))) {
            SystemView v;
            // This has to be EXPECT: a fatal ASSERT returns without a value, which a function
            // returning a vector can't do.
            EXPECT_TRUE(ReadSystem(b, size_t(s), &v));
            const size_t a = size_t(s);
            out.push_back(SystemInfo{PageI16(b, size_t(p) + pb::kPageNumber),
                                     PageI16(b, a + pb::kSystemIndex), PageI32(b, a + pb::kSystemFirst),
                                     PageI32(b, a + pb::kSystemNext), PageI32(b, a + pb::kSystemTop),
                                     PageI32(b, a + pb::kSystemBottom), PageI32(b, a + pb::kSystemLeft),
                                     v.map});
        }
    return out;
}

int BarsOf(const SystemInfo& s) {
    // Counts whole bars only; a system that ends inside a bar is rounded down.
    return (s.next - s.first) / kBar;
}

TEST(PageLayout, AllStavesHiddenGiveOneEmptyPage) {
    Fixture f(2, 4);
    for (PageStaff& s : f.in.staves)
        s.hidden = true;
    const PageLayoutResult r = f.Run();
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(r.pages, 1);
    EXPECT_TRUE(r.complete);
    const int64_t page = FirstPageRecord(f.buf);
    ASSERT_GE(page, 0);
    EXPECT_EQ(PageI16(f.buf, size_t(page) + pb::kPageForward), pb::kLastLink);
    EXPECT_LT(FirstSystemOfPage(f.buf, size_t(page)), 0);
    // The terminator is the last thing written, so it is looked for just below `used`.
    EXPECT_EQ(PageU16(f.buf, f.buf.used - pb::kTerminatorSize), pb::kTerminator);
}

TEST(PageLayout, SystemsBreakAtBarsAndFillTheWidth) {
    Fixture f(1, 40);
    const PageLayoutResult r = f.Run();
    ASSERT_TRUE(r.complete);
    const std::vector<SystemInfo> s = Systems(f.buf);
    // Forty bars of 800 units make 32,000, and a line offers 8000 - 300 - 500 = 7,200, so at
    // natural spacing at least five lines are needed. Stopping here also protects the front()
    // calls below.
    ASSERT_GT(s.size(), 3u);
    int bars = 0;
    for (size_t k = 0; k < s.size(); ++k) {
        // Every line starts on a bar line where the last ended; its map rises and ends at the right edge.
        EXPECT_EQ((s[k].first - kStart) % kBar, 0) << k;
        if (k) {
            EXPECT_EQ(s[k].first, s[k - 1].next) << k;
        }
        const auto& m = s[k].map;
        ASSERT_GE(m.size(), 3u);
        for (size_t i = 1; i < m.size(); ++i)
            EXPECT_GT(m[i].x, m[i - 1].x);
        // The last map entry is the closing one, so the right edge is the entry before it.
        EXPECT_EQ(m[m.size() - 2].x, 8000 - 500) << "justified to the right margin";
        EXPECT_EQ(m.back().clock, pb::kClosingClock);
        // A point's x less its width is the left edge of its column, which must not reach into the
        // left margin of 300.
        EXPECT_GE(m.front().x - m.front().width, 300);
        bars += BarsOf(s[k]);
    }
    EXPECT_EQ(s.front().first, kStart);
    // Together with each system starting where the previous one ended, this total shows that no
    // bar is dropped or laid out twice.
    EXPECT_EQ(bars, 40);
}

TEST(PageLayout, PageFormatRules) {
    // `set` changes the fixture before the layout runs, and `check` sees the systems afterwards.
    // Both are plain function pointers, so the lambdas can't capture anything.
    struct Case {
        const char* name;
        void (*set)(Fixture&);
        void (*check)(const std::vector<SystemInfo>&, const Fixture&);
    };
    const Case cases[] = {
        {"alternating margins swap on even pages",
         [](Fixture& f) { f.st[ss::kLayoutFlags] |= pagelayout::kAlternatingMargins; },
         [](const std::vector<SystemInfo>& s, const Fixture&) {
             for (const SystemInfo& i : s) {
                 if (i.page > 3) break;
                 EXPECT_EQ(i.left, i.page == 2 ? 500 : 300) << "page " << i.page;
                 EXPECT_EQ(i.map[i.map.size() - 2].x, i.page == 2 ? 8000 - 300 : 8000 - 500);
             }
         }},
        {"header space on page 1 only", [](Fixture&) {},
         [](const std::vector<SystemInfo>& s, const Fixture&) {
             EXPECT_EQ(s.front().top, 200 + 1000);
             // The system top is measured from the top of its own page: 1200 for the first system
             // on page 1, 200 where no header space is added.
             for (const SystemInfo& i : s)
                 if (i.index == 0 && i.page > 1) {
                     EXPECT_EQ(i.top, 200) << "page " << i.page;
                 }
         }},
        {"max bars 0 breaks by width only", [](Fixture& f) { f.st[ss::kMaxBarsPerLine] = 0; },
         [](const std::vector<SystemInfo>& s, const Fixture&) {
             // 200 units a chord: a line of 7,200 units takes eight bars.
             for (size_t k = 0; k + 1 < s.size(); ++k)
                 EXPECT_EQ(BarsOf(s[k]), 8) << k;
         }},
        {"max bars 3 breaks earlier", [](Fixture& f) { f.st[ss::kMaxBarsPerLine] = 3; },
         [](const std::vector<SystemInfo>& s, const Fixture&) {
             // The last system is left out because it takes whatever bars remain.
             for (size_t k = 0; k + 1 < s.size(); ++k)
                 EXPECT_EQ(BarsOf(s[k]), 3) << k;
         }},
        {"a 'T' event of four bars",
         [](Fixture& f) {
             // Returning false leaves a line to the ordinary rules. Only the line starting at
             // kStart is answered, so the second system is back to eight bars.
             f.in.line_layout = [](void*, int32_t, int32_t position, LineLayout* out) {
                 if (position != kStart) return false;
                 out->bars = 4;
                 return true;
             };
         },
         [](const std::vector<SystemInfo>& s, const Fixture&) {
             EXPECT_EQ(BarsOf(s[0]), 4);
             EXPECT_EQ(BarsOf(s[1]), 8);
         }},
        {"last system kept natural", [](Fixture& f) { f.st[ss::kBarFlags] |= pagelayout::kKeepLastNatural; },
         [](const std::vector<SystemInfo>& s, const Fixture&) {
             const auto& m = s.back().map;
             // Ninety bars in lines of eight leave two for the last line, about 1,600 units of
             // chords, far short of the 6,500 limit tested here.
             EXPECT_LT(m[m.size() - 2].x, 8000 - 500 - 1000) << "the short last line keeps its spacing";
             const auto& m0 = s.front().map;
             EXPECT_EQ(m0[m0.size() - 2].x, 8000 - 500);
         }},
        {"last system justified", [](Fixture&) {},
         [](const std::vector<SystemInfo>& s, const Fixture&) {
             const auto& m = s.back().map;
             EXPECT_EQ(m[m.size() - 2].x, 8000 - 500);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case keeps one case's settings and page buffer out of the next.
        Fixture f(2, 90);
        c.set(f);
        const PageLayoutResult r = f.Run();
        ASSERT_TRUE(r.complete);
        const std::vector<SystemInfo> s = Systems(f.buf);
        ASSERT_GT(s.size(), 2u);
        c.check(s, f);
    }
}

TEST(PageLayout, ASystemTallerThanThePageStillGoesOntoItsOwnPage) {
    // Two staves with 14,000 units of space each can't fit a sheet 12,000 high. Moving such a
    // system to a new page doesn't help, so it has to be placed there regardless.
    Fixture f(2, 12, 7000, 7000);
    const PageLayoutResult r = f.Run();
    ASSERT_TRUE(r.complete);
    const std::vector<SystemInfo> s = Systems(f.buf);
    ASSERT_GE(s.size(), 2u);
    for (const SystemInfo& i : s)
        EXPECT_EQ(i.index, 0) << "one system a page";
    EXPECT_EQ(r.pages, int32_t(s.size()));
}

TEST(PageLayout, LazyLayoutStopsAtTheRequestedPageAndLookupsFollowTheLinks) {
    Fixture f(2, 400);
    PageLayoutLimits lim;
    lim.pages = 2;
    PageLayoutResult r = f.Run(lim);
    EXPECT_EQ(r.pages, 2);
    EXPECT_FALSE(r.complete);
    EXPECT_GT(r.estimated_height, r.laid_height);
    EXPECT_GE(FindPageByNumber(f.buf, 2), 0);
    // While the layout is incomplete, a page not yet reached gives a negative result. Once it is
    // complete, the same lookup falls back to the last page, as checked below.
    EXPECT_LT(FindPageByNumber(f.buf, 3), 0) << "not laid out yet";
    // The position where page 2 ends is the first one not laid out, so looking it up must fail at
    // this stage.
    const int32_t beyond = PageI32(f.buf, size_t(FindPageByNumber(f.buf, 2)) + pb::kPageEnd);
    EXPECT_LT(FindPageRecordAt(f.buf, -1, beyond), 0);
    r = f.Run();
    ASSERT_TRUE(r.complete);
    const int64_t last = FindPageByNumber(f.buf, r.pages);
    EXPECT_EQ(FindPageByNumber(f.buf, r.pages + 5), last) << "beyond the score: its last page";
    // The score has 400 bars, so this position lies 100 bars past its end.
    EXPECT_EQ(FindPageRecordAt(f.buf, -1, kStart + 500 * kBar), last);
    // Every system is found at its own positions and heights.
    for (int64_t p = FirstPageRecord(f.buf); p >= 0; p = NextPage(f.buf, size_t(p))) {
        // Sheets are 12,000 high with a gap of 192 above each: page 1 starts at 192, page 2 at
        // 12,384.
        EXPECT_EQ(PageI32(f.buf, size_t(p) + pb::kSheetTop),
                  PageI16(f.buf, size_t(p) + pb::kPageNumber) * 192 +
                      (PageI16(f.buf, size_t(p) + 2) - 1) * 12000);
        for (int64_t s = FirstSystemOfPage(f.buf, size_t(p)); s >= 0;
             s = NextSystemOnPage(f.buf, size_t(s))) {
            const int32_t first = PageI32(f.buf, size_t(s) + pb::kSystemFirst);
            // The offset puts the position a little after the system's start, so the lookup must
            // search by range and not by an exact match.
            EXPECT_EQ(FindSystemRecordAt(f.buf, -1, first + 0x1234), s);
            EXPECT_EQ(FindPageRecordAt(f.buf, -1, first), p);
            // System tops are relative to the sheet, so the sheet top is added; the extra 1 moves
            // the point just inside the system.
            const int32_t y =
                PageI32(f.buf, size_t(p) + pb::kSheetTop) + PageI32(f.buf, size_t(s) + pb::kSystemTop) + 1;
            EXPECT_EQ(FindSystemAtY(f.buf, y, true), s);
        }
    }
}

TEST(PageLayout, ALineOfManyColumnsBreaksBeforeItsLinksOverflow) {
    // One bar of 4,000 chords: more columns than a 16-bit link can span.
    Fixture f(1, 1, 400, 400, 1);
    // Assigning to the existing element keeps the staff's pointer to it valid. At one unit a chord
    // the bar takes 4,000 of 7,200 units, so the width alone doesn't force a break.
    f.lists[0] = MakeStaff(1, 1, 4000);
    f.st[ss::kMaxBarsPerLine] = 0;
    const PageLayoutResult r = f.Run();
    ASSERT_TRUE(r.complete);
    const std::vector<SystemInfo> s = Systems(f.buf);
    ASSERT_GE(s.size(), 2u) << "broken inside the bar";
    size_t points = 0;
    // Leaves out the right edge and the closing entry, so that just the chord columns are counted.
    for (const SystemInfo& i : s)
        points += i.map.size() - 2;
    EXPECT_EQ(points, 4000u) << "every chord in some line";
    for (int64_t p = FirstPageRecord(f.buf); p >= 0; p = NextPage(f.buf, size_t(p)))
        for (int64_t sy = FirstSystemOfPage(f.buf, size_t(p)); sy >= 0;
             sy = NextSystemOnPage(f.buf, size_t(sy)))
            EXPECT_GT(PageI16(f.buf, size_t(sy) + pb::kSystemMap), 0);
}

TEST(PageLayout, ABufferThatCannotGrowEndsWithATerminator) {
    Fixture f(2, 200);
    f.buf.budget = 9000;
    const PageLayoutResult r = f.Run();
    EXPECT_TRUE(r.buffer_full);
    EXPECT_FALSE(r.complete);
    ASSERT_GE(f.buf.used, pb::kTerminatorSize);
    // Even when space runs out the terminator must fit, so that the systems already written can
    // still be walked.
    EXPECT_EQ(PageU16(f.buf, f.buf.used - pb::kTerminatorSize), pb::kTerminator);
    EXPECT_FALSE(Systems(f.buf).empty());
}

TEST(LineStarts, MarginsStartFlagsAndNameKinds) {
    ScoreSettings s{};
    SetSettingsU16(s, ss::kLeftMargin, 300);
    SetSettingsU16(s, ss::kRightMargin, 500);
    s[ss::kLayoutFlags] = pagelayout::kAlternatingMargins;
    // With alternating margins the two fields swap on even pages: page 2 reads 500 on the left and
    // 300 on the right, and page 3 is back to 300.
    EXPECT_EQ(LeftPageMargin(s, 1), 300);
    EXPECT_EQ(LeftPageMargin(s, 2), 500);
    EXPECT_EQ(RightPageMargin(s, 2), 300);
    EXPECT_EQ(LeftPageMargin(s, 3), 300);
    SetLeftPageMargin(s, 700, 2, 0);
    EXPECT_EQ(SettingsU16(s, ss::kFormatSlots + 4), 700) << "page 2's left margin is the outer field";
    // Clef choice by system: page 1's first, a later page's first, any other.
    struct Row {
        int choice;
        uint8_t p1_first, p2_first, other;
    };
    // Choice 0 shows the clef in all three places, 1 at the first system of a page, 2 just at the
    // start of page 1, and 3 nowhere.
    for (const Row& r : {Row{0, 1, 1, 1}, Row{1, 1, 1, 0}, Row{2, 1, 0, 0}, Row{3, 0, 0, 0}}) {
        s[ss::kClefsAt] = uint8_t(r.choice);
        EXPECT_EQ(SystemStartFlags(s, 1, 0) & linestart::kClef, r.p1_first) << r.choice;
        EXPECT_EQ(SystemStartFlags(s, 2, 0) & linestart::kClef, r.p2_first) << r.choice;
        EXPECT_EQ(SystemStartFlags(s, 1, 3) & linestart::kClef, r.other) << r.choice;
        EXPECT_TRUE(SystemStartFlags(s, 5, 2) & linestart::kAlways);
    }
    // Two kinds are packed into one byte, two bits each: the low pair holds 2 and the next pair
    // holds 1.
    s[ss::kNameFlags] = 2 | (1 << 2);
    EXPECT_EQ(LineNameKind(s, 0, 1), 2);
    EXPECT_EQ(LineNameKind(s, 0, 2), 1);
    s[ss::kNameFlags] |= pagelayout::kNamesAbove;
    EXPECT_EQ(LineNameKind(s, 1, 1), -1);
    // The flags add up, so kNamesOff is tested with the kinds and kNamesAbove still set, and must
    // win over them.
    s[ss::kNameFlags] |= pagelayout::kNamesOff;
    EXPECT_EQ(LineNameKind(s, 0, 1), 0);
}

TEST(LineStarts, SnapToGridNeverPassesTheNextBarLine) {
    const int32_t bar = kBar, start = kStart;
    // A grid of three quarters doesn't divide the bar: its second step would land at six quarters,
    // two past the bar line.
    for (int32_t at : {start, start + 1, start + bar - 1, start + bar - kQuarter / 3})
        EXPECT_LE(SnapToGrid(nullptr, at, 3 * kQuarter, 0, start, bar), start + bar) << at;
    EXPECT_EQ(SnapToGrid(nullptr, start + kQuarter + 10, kQuarter, 0, start, bar), start + kQuarter);
    // The bar line is just 5 units away, yet the result is the grid step at three quarters: the
    // bar line limits the result but isn't a grid point here.
    EXPECT_EQ(SnapToGrid(nullptr, start + bar - 5, 3 * kQuarter, 0, start, bar), start + 3 * kQuarter);
    // With flag 1 the nearer of two close objects.
    ScoreDisplayList l = MakeStaff(1);
    // The chords stand on the quarters, so this position is a third of a quarter past one chord
    // and two thirds before the next.
    EXPECT_EQ(SnapToGrid(&l, start + kQuarter + kQuarter / 3, kQuarter, 1, start, bar), start + kQuarter);
}

TEST(LayoutEventShift, RightShiftKeepsItsSignInBit14) {
    // Beside the mark in 0x8000, 15 bits remain for a signed value, which gives -0x4000 to 0x3FFF.
    // Both ends are in the list.
    for (int32_t v : {0, 3, -3, 100, -100, 0x3FFF, -0x4000}) {
        const uint16_t stored = EncodeRightShift(v);
        EXPECT_TRUE(stored & 0x8000);
        EXPECT_EQ(DecodeRightShift(stored), v);
    }
    // Cutting 1 << 20 down to its low bits would give 0, so a shift that is too large has to stop
    // at the limit instead.
    EXPECT_EQ(DecodeRightShift(EncodeRightShift(1 << 20)), 0x3FFF) << "clamped";
}

} // namespace
