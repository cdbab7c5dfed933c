// Signature lists: the canonical form (signatures on bar lines, bar indices counted, repeats
// removed), what is in effect at a position or bar, inserting and removing time with the offered
// signature change, the beat grouping, and signatures that give no bar length.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "score/layout/signatures.h"
#include "score/layout/signs.h"
#include "song_fixture.h"

namespace {

using namespace mizar::score;
using namespace songtest;

constexpr int32_t kTick = 256;
constexpr int32_t kQuarter = 960 * kTick, kWhole = 3840 * kTick;

// A signature as the list holds it.
struct Sig {
    uint8_t kind;
    int32_t position;
    int a, b;          // numerator and denominator code, or key value
    int bar_index = 0; // time signatures only
    bool operator==(const Sig&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Sig& s) {
    return os << "{" << int(s.kind) << " @" << std::hex << s.position << std::dec << " " << s.a << "/" << s.b
              << " bar " << s.bar_index << "}";
}

class SignaturesTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        ResetSignatureGlobals();
        ResetSignatureList();
    }
    std::vector<Sig> List() {
        std::vector<Sig> out;
        SongArena* s = CurrentSong();
        Addr list = EventsOfObject(kTableSignatures, 0);
        for (Addr e = FirstEventAt(list); !EventListEndsAt(e); e = NextEvent(e)) {
            const uint8_t* p = s->ptr(e);
            const uint8_t kind = p[0] & 0xF0;
            if (kind == kTimeSignatureStatus)
                out.push_back(
                    {kind, WordPosition(UnitWord(e)), p[5] & 0x7F, p[4] & 7, int16_t(p[10] | p[11] << 8)});
            else if (kind == kKeySignatureStatus)
                out.push_back({kind, WordPosition(UnitWord(e)), p[5] & 0x7F, 0, 0});
        }
        // Events of one tick in any order.
        std::stable_sort(out.begin(), out.end(), [](const Sig& x, const Sig& y) {
            return x.position != y.position ? x.position < y.position : x.kind < y.kind;
        });
        return out;
    }
    static int32_t Bar(int n) { return kBar1 + (n - 1) * kWhole; } // in 4/4
    static Sig T(int32_t at, int n, int code, int bar) { return {kTimeSignatureStatus, at, n, code, bar}; }
    static Sig K(int32_t at, int key) { return {kKeySignatureStatus, at, key, 0, 0}; }
    // The bar number a position text shows.
    static int BarNumber(int32_t position) { return BarPositionAt(position, 240).bar + 1; }
};

TEST_F(SignaturesTest, ResetListIsFourFourFromBarOneAndCMajor) {
    EXPECT_EQ(List(), (std::vector<Sig>{T(0, 4, 2, -10), K(0, 7)}));
    EXPECT_EQ(BarNumber(kBar1), 1);
    EXPECT_EQ(BarNumber(0), -9);
    SignatureInfo i;
    EXPECT_EQ(ComputeBarPositionAt(0, -1, &i), kAtTimeSignature | kAtKeySignature);
    EXPECT_EQ(i.bar_length, kWhole);
    EXPECT_EQ(i.next_time, kLastSignaturePosition);
    // A bar request: bar index 5 lies in the first signature.
    ComputeBarPositionAt(-5, -1, &i);
    EXPECT_NE(i.time_event, 0u);
    EXPECT_EQ(i.bar_index, -10);
    Sound();
}

TEST_F(SignaturesTest, FirstSignatureSitsOnTheGridThroughBarOne) {
    struct Case {
        int numerator, code;
        int32_t ticks;
        int bar_index;
    };
    for (const Case c :
         {Case{5, 2, 0, -8}, Case{7, 3, 1440, -11}, Case{3, 2, 960, -13}, Case{4, 2, 0, -10}}) {
        ResetSignatureList();
        // The list without any time signature: the new one becomes the first.
        SongArena* s = CurrentSong();
        Addr list = EventsOfObject(kTableSignatures, 0);
        for (Addr e = FirstEventAt(list); !EventListEndsAt(e); e = NextEvent(e))
            if ((s->ptr(e)[0] & 0xF0) == kTimeSignatureStatus) MarkEventDeleted(e);
        CompactEventList(kTableSignatures, 0, false);
        ASSERT_NE(InsertSignatureEvent(0, Bar(3), c.numerator, c.code, 0, 0, false), 0u);
        std::vector<Sig> l = List();
        ASSERT_EQ(l.size(), 2u);
        EXPECT_EQ(l[c.ticks ? 1 : 0], T(c.ticks * kTick, c.numerator, c.code, c.bar_index))
            << c.numerator << "/" << c.code;
        EXPECT_EQ(BarNumber(kBar1), 1);
    }
}

TEST_F(SignaturesTest, SignaturesSnapToBarLinesAndRepeatsGo) {
    const int32_t half = 2 * kQuarter;
    struct Case {
        const char* what;
        int32_t at;
        int numerator, code;
        std::vector<Sig> expected;
    };
    const Case cases[] = {
        {"half a bar past bar 3 goes to bar 4",
         Bar(3) + half,
         3,
         2,
         {T(0, 4, 2, -10), K(0, 7), T(Bar(4), 3, 2, 3)}},
        {"less than half a bar stays at bar 3",
         Bar(3) + half - kTick,
         3,
         2,
         {T(0, 4, 2, -10), K(0, 7), T(Bar(3), 3, 2, 2)}},
        {"at bar 1 it replaces the first signature", kBar1 + 2, 3, 2, {K(0, 7), T(960 * kTick, 3, 2, -13)}},
        {"an equal repeat goes", Bar(5), 4, 2, {T(0, 4, 2, -10), K(0, 7)}},
    };
    for (const Case& c : cases) {
        ResetSignatureList();
        InsertSignatureEvent(0, c.at, c.numerator, c.code, 0, 0, false);
        EXPECT_EQ(List(), c.expected) << c.what;
    }
    // Behind 3/4 at bar 5: a 2/4 less than half a 3/4 bar later snaps onto it and goes.
    ResetSignatureList();
    InsertSignatureEvent(0, Bar(5), 3, 2, 0, 0, false);
    InsertSignatureEvent(0, Bar(5) + 1000 * kTick, 2, 2, 0, 0, false);
    EXPECT_EQ(List(), (std::vector<Sig>{T(0, 4, 2, -10), K(0, 7), T(Bar(5), 3, 2, 4)}));
    // 3/4 again two bars later goes; one differing only by an unprinted grouping stays.
    InsertSignatureEvent(0, Bar(5) + 2 * 3 * kQuarter, 3, 2, 0, 0, false);
    EXPECT_EQ(List().size(), 3u);
    const uint8_t groups[6] = {1, 2};
    InsertSignatureEventEx(0, Bar(5) + 2 * 3 * kQuarter, 3, 2, 0, kSigGrouping, false, groups);
    EXPECT_EQ(List().size(), 4u);
    EXPECT_EQ(List().back(), T(Bar(5) + 6 * kQuarter, 3, 2, 6));
    EXPECT_EQ(BarNumber(Bar(5) + 6 * kQuarter), 7);
    Sound();
}

TEST_F(SignaturesTest, KeysReplaceTheirTickAndRepeatedKeysGo) {
    InsertKeySignatureEvent(0, Bar(3), 8, false);
    InsertKeySignatureEvent(0, Bar(5), 8, false);
    EXPECT_EQ(List(), (std::vector<Sig>{T(0, 4, 2, -10), K(0, 7), K(Bar(3), 8)}));
    InsertKeySignatureEvent(0, Bar(3), 9 + 16, false); // D minor... replaces the key at bar 3
    EXPECT_EQ(List(), (std::vector<Sig>{T(0, 4, 2, -10), K(0, 7), K(Bar(3), 25)}));
    InsertKeySignatureEvent(0, kBar1, 4, false); // at bar 1: the list's first key
    EXPECT_EQ(List().at(1), K(0, 4));
    SignatureInfo i;
    EXPECT_EQ(ComputeBarPositionAt(Bar(3), -1, &i) & kAtKeySignature, kAtKeySignature);
    EXPECT_EQ(i.key_value, 25);
    EXPECT_EQ(i.next_key, kLastSignaturePosition);
    Sound();
}

TEST_F(SignaturesTest, RemovingAndInsertingTimeKeepTheBarsAfterIt) {
    // 1.5 bars of 4/4 from one beat into bar 2: "2/4" at bar 2, 4/4 back at the next bar line.
    mizar::app::AlertTestAnswers({1});
    RemoveTimeInSignatureList(0, Bar(2) + kQuarter, Bar(2) + kQuarter + 6 * kQuarter, false);
    ASSERT_EQ(AlertCount(), 1u);
    EXPECT_NE(mizar::app::AlertTestLog()[0].lines.at(0).find("add a 2/4"), std::string::npos);
    EXPECT_EQ(List(), (std::vector<Sig>{T(0, 4, 2, -10), K(0, 7), T(Bar(2), 2, 2, 1),
                                        T(Bar(2) + 2 * kQuarter, 4, 2, 2)}));
    // Whole bars ask nothing.
    ResetSignatureList();
    mizar::app::AlertTestReset();
    RemoveTimeInSignatureList(0, Bar(2), Bar(4), false);
    EXPECT_EQ(AlertCount(), 0u);
    EXPECT_EQ(List(), (std::vector<Sig>{T(0, 4, 2, -10), K(0, 7)}));
    // Inserting 1.5 bars asks for 6/4 and puts 4/4 back behind it.
    mizar::app::AlertTestAnswers({1});
    InsertTimeInSignatureList(0, Bar(2), Bar(2) + 6 * kQuarter, false);
    ASSERT_EQ(AlertCount(), 1u);
    EXPECT_NE(mizar::app::AlertTestLog()[0].lines.at(0).find("add a 6/4"), std::string::npos);
    EXPECT_EQ(List(), (std::vector<Sig>{T(0, 4, 2, -10), K(0, 7), T(Bar(3), 6, 2, 2),
                                        T(Bar(3) + 6 * kQuarter, 4, 2, 3)}));
    Sound();
}

TEST_F(SignaturesTest, BestDenominatorLeavesTheSmallestRest) {
    struct Case {
        int32_t length;
        int start, max, expected;
    };
    for (const Case c :
         {Case{5760, 2, 16, 2}, Case{1920, 2, 16, 2}, Case{1440, 2, 16, 3},
          Case{1500, 2, 32, 3} /* a tie: the coarser */, Case{100, 4, 16, 4}, Case{1440, 2, 4, 2}})
        EXPECT_EQ(FindBestDenominator(c.length, c.start, c.max), c.expected) << c.length << " " << c.max;
}

TEST_F(SignaturesTest, GroupingTextGivesTheSignatureAndItsGroups) {
    TimeSignatureEdit edit;
    ApplyGroupingText(edit, "3+3+2/8");
    FinishTimeSignatureEdit(edit);
    EXPECT_EQ(edit.numerator, 8);
    EXPECT_EQ(edit.denominator_code, 3);
    EXPECT_EQ(edit.flags & kSigGrouping, kSigGrouping);
    EXPECT_EQ(GroupingText(edit.grouping), "3+3+2");
    Addr e = InsertSignatureEventEx(0, Bar(3), edit.numerator, edit.denominator_code, 0, edit.flags, false,
                                    edit.grouping);
    ASSERT_NE(e, 0u);
    uint8_t groups[7];
    EXPECT_EQ(GetSignatureGrouping(groups, e), 3);
    EXPECT_EQ(std::vector<int>(groups, groups + 4), (std::vector<int>{3, 3, 2, 0}));
    EXPECT_EQ(EventUnitCount(e), 4);
    // Emptying the grouping clears both grouping flags; common time only stays on 4/4 and 2/2.
    edit.flags |= kSigCompound | kSigCommonTime;
    ApplyGroupingText(edit, "");
    FinishTimeSignatureEdit(edit);
    EXPECT_EQ(edit.flags, 0);
    SignatureInfo i;
    ComputeBarPositionAt(Bar(3), -1, &i);
    EXPECT_EQ(std::vector<int>(i.grouping, i.grouping + 4), (std::vector<int>{3, 3, 2, 0}));
    EXPECT_EQ(i.pulse_length, 960 * kTick) << "eight eighths pulse in quarters";
    Sound();
}

TEST_F(SignaturesTest, SignaturesWithoutABarLengthAreRefusedAndReadAsFourFour) {
    EXPECT_EQ(InsertSignatureEvent(0, Bar(3), 0, 2, 0, 0, false), 0u);
    EXPECT_EQ(InsertSignatureEvent(0, Bar(3), 3, 7, 0, 0, false), 0u);
    ASSERT_EQ(AlertCount(), 2u);
    EXPECT_EQ(mizar::app::AlertTestLog()[0].lines.at(0), "Illegal signature(1)");
    EXPECT_EQ(List().size(), 2u);
    // A damaged song's 0/4 at bar 3: read as 4/4 with the alert, then repaired when loaded.
    Addr e = InsertSignatureEvent(0, Bar(3), 3, 2, 0, 0, false);
    CurrentSong()->ptr(e)[5] = 0;
    mizar::app::AlertTestReset();
    SignatureInfo i;
    ComputeBarPositionAt(Bar(4), -1, &i);
    EXPECT_EQ(AlertCount(), 1u);
    EXPECT_EQ(i.bar_length, kWhole);
    EXPECT_EQ(RepairLoadedSignatures(0), 1);
    EXPECT_EQ(SignatureBarTicks(e), 3840);
    // The missing list: "could not add".
    mizar::app::AlertTestReset();
    EXPECT_EQ(InsertSignatureEvent(4, Bar(3), 3, 2, 0, 0, false), 0u);
    EXPECT_EQ(mizar::app::AlertTestLog().at(0).lines.at(0), "could not add Signature");
}

TEST_F(SignaturesTest, SelectedSignaturesDeleteButTheFirstOnesReset) {
    InsertSignatureEvent(0, Bar(3), 3, 2, 0, 0, false);
    InsertKeySignatureEvent(0, Bar(4), 9, false);
    SelectAllEvents(EventsOfObject(kTableSignatures, 0));
    EXPECT_EQ(DeleteSelectedSignatures(kTableSignatures, 0, false), 1);
    EXPECT_EQ(List(), (std::vector<Sig>{T(0, 4, 2, -10), K(0, 7)}));
    SelectSignatureAt(Bar(2), 0, 0);
    EXPECT_EQ(Signatures().current.bar_ticks, 3840);
    EXPECT_EQ(Signatures().current.bar_index, -10);
    Sound();
}

TEST_F(SignaturesTest, DamagedRequestedPositionsSnapInsideTheList) {
    // A damaged list: two 4/4 signatures whose requested positions (the second unit) lie near
    // either end of the range, a key between them.
    const uint8_t units[][6] = {{0x10, 0xff, 0x00, 0x02, 0x02, 0x04}, {0xf0, 0x00, 0x00, 0x80, 0x00, 0x00},
                                {0x00, 0x00, 0x3c, 0x80, 0x00, 0x02}, {0x04, 0xf0, 0xff, 0x69, 0xff, 0xf6},
                                {0xff, 0x00, 0x00, 0x80, 0x00, 0x00}, {0x10, 0x00, 0xc3, 0x00, 0x02, 0x03},
                                {0xfc, 0x00, 0x3d, 0xff, 0x01, 0x00}, {0x00, 0x00, 0x00, 0x80, 0x00, 0x00},
                                {0x20, 0x00, 0xd0, 0x00, 0x00, 0x09}, {0x00, 0x00, 0x00, 0x80, 0x00, 0x00}};
    Addr list = EventsOfObject(kTableSignatures, 0);
    Addr end = list;
    while (!EventListEndsAt(end))
        end += 6;
    const int32_t have = int32_t(end - list), want = int32_t(sizeof units);
    if (want > have) {
        ASSERT_FALSE(Failed(SongInsertSpace(list, want - have)));
    } else if (want < have) {
        SongDeleteSpace(list, have - want);
    }
    list = EventsOfObject(kTableSignatures, 0);
    std::memcpy(CurrentSong()->ptr(list), units, sizeof units);
    for (bool keep_all : {false, true}) {
        SCOPED_TRACE(keep_all);
        ASSERT_EQ(NormalizeSignatureList(0, keep_all), 1);
        Sound();
        const std::vector<Sig> sigs = List();
        ASSERT_EQ(sigs.size(), 3u) << "two time signatures and the key";
        for (const Sig& s : sigs)
            EXPECT_LE(s.position, mizar::song::ev::kMaxPosition) << s;
    }
}

int g_posts = 0;

TEST_F(SignaturesTest, DeletingSignatureSymbols) {
    Signatures().post = [](int code, int32_t) { g_posts += code == kSignaturesChanged; };
    g_posts = 0;
    InsertSignatureEvent(0, Bar(3), 3, 2, 0, 0, false);
    InsertKeySignatureEvent(0, Bar(5), 9, false);
    auto find = [&](uint8_t kind, int32_t at) -> Addr {
        Addr list = EventsOfObject(kTableSignatures, 0);
        for (Addr e = FirstEventAt(list); !EventListEndsAt(e); e = NextEvent(e))
            if ((CurrentSong()->ptr(e)[0] & 0xF0) == kind && WordPosition(UnitWord(e)) == at) return e;
        return 0;
    };
    // The first time signature stays, with the alert.
    mizar::app::AlertTestAnswers({1});
    EXPECT_EQ(DeleteSignatureSymbol(0, find(kTimeSignatureStatus, 0), true), 0);
    ASSERT_EQ(mizar::app::AlertTestLog().size(), 1u);
    EXPECT_EQ(mizar::app::AlertTestLog()[0].lines,
              (std::vector<std::string>{"Can't delete first", "time signature"}));
    EXPECT_EQ(g_posts, 0);
    // The first key signature goes back to C major; it had been made G major here.
    CurrentSong()->ptr(find(kKeySignatureStatus, 0))[5] = 8;
    EXPECT_EQ(DeleteSignatureSymbol(0, find(kKeySignatureStatus, 0), true), 1);
    EXPECT_EQ(g_posts, 1);
    // Later ones go away with their continuation units.
    EXPECT_EQ(DeleteSignatureSymbol(0, find(kKeySignatureStatus, Bar(5)), true), 1);
    EXPECT_EQ(DeleteSignatureSymbol(0, find(kTimeSignatureStatus, Bar(3)), false), 1);
    EXPECT_EQ(g_posts, 2);
    EXPECT_EQ(List(), (std::vector<Sig>{T(0, 4, 2, -10), K(0, 7)}));
    // An address that is no event of the list changes nothing.
    EXPECT_EQ(DeleteSignatureSymbol(0, 12345, true), 0);
    EXPECT_EQ(DeleteSignatureSymbol(8, find(kKeySignatureStatus, 0), true), 0);
    Sound();
    Signatures().post = nullptr;
}

} // namespace
