// The refresh queue of the surface windows, the layer's utility services, and element names,
// numbers and labels.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "hardware/surface/refresh.h"
#include "platform/core/byteorder.h"
#include "surface_fixture.h"
#include "testsupport/checkout_paths.h"

namespace hs = mizar::hardware::surface;
using mizar::app::Handle;

namespace {

// Checks the surface refresh queue by registering a target that records the redraw requests it is
// given. The queue tests put ranges into the queue, usually under a hold, look at the pending
// list, then start a run and compare the recorded addresses. The recorder lives in globals because
// the callbacks are plain functions, so the fixture resets it before a test. Further down, the
// utility tests call small functions without a device, and the name tests select a device first
// because labels are read from the current one.
struct Drawn {
    std::vector<std::pair<const uint8_t*, const uint8_t*>> bytes;
    std::vector<intptr_t> objects;
    int all = 0;
};
Drawn g_drawn;
bool g_waiting = false;
// Answers -1, which is no byte value, so the interrupt test depends on the waiting answer alone.
int NoByte() {
    return -1;
}
bool Waiting() {
    return g_waiting;
}

// Keeps the order of the queue's own list, so the expected values below also state where a new
// range is put. The second number is the end of the range, not its length.
std::vector<std::pair<intptr_t, intptr_t>> Pending(const void* base) {
    std::vector<std::pair<intptr_t, intptr_t>> v;
    for (const hs::RefreshRange* r = hs::PendingSurfaceRefreshes(); r; r = r->next)
        if (r->base == base) v.push_back({r->start, r->end});
    return v;
}

class SurfaceRefreshTest : public surfacetest::SurfaceTest {
protected:
    std::string Root() override { return std::string(SURFACE_TEST_ROOT) + "/files"; }
    void SetUp() override {
        SurfaceTest::SetUp();
        g_drawn = Drawn{};
        g_waiting = false;
        hs::SurfaceRefreshTarget t;
        // The address of the fixture serves as the key under which TearDown takes the target out
        // again.
        t.window = this;
        t.redraw_bytes = [](void*, const uint8_t* a, const uint8_t* b) { g_drawn.bytes.push_back({a, b}); };
        t.redraw_object = [](void*, intptr_t o) { g_drawn.objects.push_back(o); };
        t.redraw_all = [](void*) { ++g_drawn.all; };
        hs::RegisterSurfaceRefreshTarget(t);
        // Many ranges in these tests reach far past 64 bytes. That works because the recorder
        // stores the addresses and does not read through them.
        a_ = mizar::app::HandleAllocClear(64);
        b_ = mizar::app::HandleAllocClear(64);
    }
    void TearDown() override {
        hs::UnregisterSurfaceRefreshTarget(this);
        hs::SetSurfaceInputSource(nullptr, nullptr);
        for (Handle h : {a_, b_}) {
            // The queue holds bare pointers to its handles, so their ranges must go before the
            // memory does.
            hs::SurfaceForgetObject(h);
            mizar::app::HandleFree(h);
        }
        SurfaceTest::TearDown();
    }
    Handle a_ = nullptr, b_ = nullptr;
};

TEST_F(SurfaceRefreshTest, TouchingRangesOfOneHandleMerge) {
    hs::HoldSurfaceRefresh();
    hs::QueueSurfaceRefresh(a_, 0, 10);
    // The range 0 to 10 ends where 10 to 20 starts; touching is enough to make one range 0 to 20.
    hs::QueueSurfaceRefresh(a_, 10, 10);
    EXPECT_EQ(Pending(a_), (std::vector<std::pair<intptr_t, intptr_t>>{{0, 20}}));
    // Starts at 30, past the end at 20, so the gap keeps it a range of its own.
    hs::QueueSurfaceRefresh(a_, 30, 10);
    hs::QueueSurfaceRefresh(b_, 0, 10);
    // Covers 5 to 35 and overlaps 0 to 10, which gives 0 to 35.
    hs::QueueSurfaceRefresh(b_, 5, 30);
    hs::QueueSurfaceRefresh(a_, 0, 0); // one view object, twice
    hs::QueueSurfaceRefresh(a_, 0, 0);
    // The newest range comes first. The two empty ranges became one entry, and it was not
    // swallowed by 0 to 20 although its start lies there.
    EXPECT_EQ(Pending(a_), (std::vector<std::pair<intptr_t, intptr_t>>{{0, 0}, {30, 40}, {0, 20}}));
    EXPECT_EQ(Pending(b_), (std::vector<std::pair<intptr_t, intptr_t>>{{0, 35}}));
    EXPECT_TRUE(g_drawn.bytes.empty());

    hs::RunSurfaceRefresh();
    EXPECT_EQ(hs::PendingSurfaceRefreshCount(), 0);
    // Two ranges of a_ and one of b_; the empty range does not reach the byte callback. The range
    // of b_ is drawn first because it was queued after both byte ranges of a_.
    ASSERT_EQ(g_drawn.bytes.size(), 3u);
    EXPECT_EQ(g_drawn.bytes[0].first, b_->data);
    EXPECT_EQ(g_drawn.bytes[0].second, b_->data + 35);
    // A freed handle's ranges go with it.
    hs::HoldSurfaceRefresh();
    hs::QueueSurfaceRefresh(a_, 4, 4);
    hs::SurfaceForgetObject(a_);
    EXPECT_EQ(hs::PendingSurfaceRefreshCount(), 0);
}

TEST_F(SurfaceRefreshTest, ADelayHoldsOnlyTheNextRange) {
    hs::SurfaceRefreshDelay() = 500;
    hs::QueueSurfaceRefresh(a_, 0, 4);
    // Queueing takes the delay over into the range and clears it, so a caller sets it again for
    // another delayed range.
    EXPECT_EQ(hs::SurfaceRefreshDelay(), 0);
    hs::RunSurfaceRefresh();
    // One tick short of the 500: the range has to stay queued, not be dropped. The next tick makes
    // it due, so the limit itself counts as reached.
    surfacetest::Now() += 499;
    hs::RunSurfaceRefresh();
    EXPECT_TRUE(g_drawn.bytes.empty());
    EXPECT_EQ(hs::PendingSurfaceRefreshCount(), 1);
    surfacetest::Now() += 1;
    hs::RunSurfaceRefresh();
    EXPECT_EQ(g_drawn.bytes.size(), 1u);
    hs::QueueSurfaceRefresh(a_, 20, 4); // no delay now: drawn by the next run
    hs::RunSurfaceRefresh();
    EXPECT_EQ(g_drawn.bytes.size(), 2u);
    EXPECT_EQ(hs::PendingSurfaceRefreshCount(), 0);
    // Absolute ranges: address 0 is everything.
    hs::QueueSurfaceRefresh(nullptr, 0, -1);
    hs::RunSurfaceRefresh();
    EXPECT_EQ(g_drawn.all, 1);
}

TEST_F(SurfaceRefreshTest, AFullPoolForcesARunThenQueues) {
    hs::HoldSurfaceRefresh();
    // Ranges of one byte at 0, 2000, 4000 and so on. Merging would leave entries of the pool free
    // and the next request would not find it full.
    for (int i = 0; i < hs::kRefreshRanges; ++i)
        hs::QueueSurfaceRefresh(a_, 2 * i * 1000, 1); // never touching
    EXPECT_EQ(hs::PendingSurfaceRefreshCount(), 256);
    EXPECT_TRUE(g_drawn.bytes.empty());
    // The 257th range finds no free entry. The queue then draws the 256 held ones in spite of the
    // hold, and the new range becomes the sole entry.
    hs::QueueSurfaceRefresh(b_, 0, 8);
    EXPECT_EQ(g_drawn.bytes.size(), 256u);
    EXPECT_EQ(Pending(b_), (std::vector<std::pair<intptr_t, intptr_t>>{{0, 8}}));
    EXPECT_EQ(hs::PendingSurfaceRefreshCount(), 1);
}

TEST_F(SurfaceRefreshTest, WaitingSurfaceInputInterruptsARunAndKeepsItsRanges) {
    hs::HoldSurfaceRefresh();
    hs::QueueSurfaceRefresh(a_, 0, 4);
    hs::QueueSurfaceRefresh(b_, 0, 4);
    hs::SetSurfaceInputSource(&NoByte, &Waiting);
    g_waiting = true;
    // The run asks for waiting input before it draws its first range and leaves both in the queue
    // for a later run.
    hs::RunSurfaceRefresh();
    EXPECT_TRUE(g_drawn.bytes.empty());
    EXPECT_EQ(hs::PendingSurfaceRefreshCount(), 2);
    g_waiting = false;
    hs::RunSurfaceRefresh();
    EXPECT_EQ(g_drawn.bytes.size(), 2u);
    EXPECT_EQ(hs::PendingSurfaceRefreshCount(), 0);
}

TEST(SurfaceUtilities, SineCosineRectanglesAndTheDate) {
    // Results are hundredths, rounded to the nearest: the cosine of 30 degrees is 0.866 and gives
    // 87, the sine of 359 is -0.017 and gives -2. Angles outside 0 to 359 wrap, so 450 counts as
    // 90.
    struct {
        int angle, sin, cos;
    } table[] = {{30, 50, 87},   {-30, -50, 87}, {-90, -100, 0}, {135, 71, -71},
                 {180, 0, -100}, {450, 100, 0},  {60, 87, 50},   {359, -2, 100}};
    for (const auto& t : table) {
        EXPECT_EQ(hs::SinDegrees(t.angle), t.sin) << t.angle;
        EXPECT_EQ(hs::CosDegrees(t.angle), t.cos) << t.angle;
    }
    hs::SurfaceRect a{0, 0, 10, 10}, b{5, 5, 10, 10};
    // The second rectangle is both input and result, hence a copy for each call.
    hs::SurfaceRect u = b;
    EXPECT_TRUE(hs::UniteSurfaceRects(&a, &u));
    EXPECT_EQ(std::vector<int>({u.left, u.top, u.width, u.height}), std::vector<int>({0, 0, 15, 15}));
    hs::SurfaceRect i = b;
    EXPECT_TRUE(hs::IntersectSurfaceRects(&a, &i));
    EXPECT_EQ(std::vector<int>({i.left, i.top, i.width, i.height}), std::vector<int>({5, 5, 5, 5}));
    hs::SurfaceRect far{20, 20, 5, 5};
    EXPECT_FALSE(hs::IntersectSurfaceRects(&a, &far));
    // The result is written even when the rectangles do not meet: the first ends at 10 and the
    // second starts at 20, which leaves a negative width.
    EXPECT_LT(far.width, 0);

    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so this is 5 March 2024.
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 14;
    t.tm_min = 30;
    t.tm_sec = 58;
    // The MS-DOS layout, date in the upper half. The date is 44 years after 1980, month 3, day 5,
    // or 0x5865; the time is 14 hours, 30 minutes and 58 / 2 = 29 double seconds, or 0x73DD.
    EXPECT_EQ(hs::PackSurfaceDateTime(t), 0x586573DDu);

    char field[8];
    // The result points behind the field and the text is compared by length, since no closing zero
    // is promised here.
    EXPECT_EQ(hs::FillSurfaceField(field, "ab", 5, '.'), field + 5);
    EXPECT_EQ(std::string(field, 5), "ab...");
    EXPECT_EQ(hs::BlankSurfaceField(field, "abcdef", 4, 6), field + 4);
    EXPECT_EQ(std::string(field, 4), "abcd");
    char text[] = "name   ";
    hs::StripTrailingByte(text, ' ');
    EXPECT_STREQ(text, "name");
}

TEST(SurfaceUtilities, CompactTextsExpandWithinTheirCapacity) {
    // The capacity includes the closing zero: with 6, a run of 48 equal signs is cut to five.
    struct Case {
        std::string compact;
        int capacity;
        std::string want;
    } cases[] = {
        {"\xEA-\x05", 40, "----- "},
        {"\xE0\x01", 40, "Volume "},           // a built-in word
        {"\xE1\x03\x04:", 40, "Mute Solo : "}, // two words, then text
        {"\xE4\x02x\xE8", 40, "two x"},        // a word of the caller's, no closing blank
        {"ab\xE9"
         "c",
         40, "ac "},          // the last character taken back
        {"\xE4\x01", 40, ""}, // a word that refers to itself ends it
        {"\xE4\x07"
         "z",
         40, ""}, // past the caller's list
        {"\xE0\x7F"
         "z",
         40, ""},                  // past the built-in list
        {"\xEA=\x30", 6, "====="}, // the capacity holds at every level
        {"\xE0\x07"
         "ABCDEFGH",
         10, "Channel A"},
    };
    // The caller's words, closed by zeros and counted from 1. Word 1 is the code for word 1
    // itself, which tests that expansion ends; word 2 is "two".
    const uint8_t words[] = "\xE4\x01\0two\0";
    for (const Case& c : cases) {
        char out[64];
        std::memset(out, '#', sizeof out);
        // The last argument of the call counts texts from 0, so 1 has to step over "skipped" to
        // reach the case.
        const std::string texts = "skipped" + std::string(1, '\0') + c.compact + std::string(1, '\0');
        char* end =
            hs::ExpandCompactText(out, reinterpret_cast<const uint8_t*>(texts.data()), words, c.capacity, 1);
        EXPECT_EQ(std::string(out, size_t(end - out)), c.want) << c.compact;
        EXPECT_EQ(*end, 0);
        EXPECT_EQ(out[c.capacity], '#'); // nothing past the capacity
    }
}

class SurfaceNamesTest : public SurfaceRefreshTest {
protected:
    void SetUp() override {
        SurfaceRefreshTest::SetUp();
        device_ = AddDevice(0x23, 3);
        ASSERT_NE(device_, nullptr);
        hs::SelectSurfaceDevice(device_);
    }
    std::string Label(int k) { return hs::SurfaceElementLabelText(k); }
    Handle device_ = nullptr;
};

TEST_F(SurfaceNamesTest, RunsAreNumberedByTheirPatterns) {
    char b[81];
    std::vector<std::string> numbers;
    // Eight elements share a letter: 8 starts the B row, and 63 = 7 * 8 + 7 is the eighth of row
    // H.
    for (int k : {0, 1, 7, 8, 63}) {
        hs::SurfaceElementNumberLabel(b, k);
        numbers.push_back(b);
    }
    EXPECT_EQ(numbers, (std::vector<std::string>{"A1", "A2", "A8", "B1", "H8"}));
    // A digit '0' of radix 100 is two wide; the suppress bit blanks its leading zero.
    const char wide[] = {'0', 100, 0};
    const char suppressed[] = {char('0' | 0x80), 100, 0};
    const char blank[] = {'B', 2, ' ', 3, 0};
    // Patterns are pairs of a first character and a radix. Radix 0 copies its character as it is,
    // so 4 becomes "#4".
    const char literal[] = {'#', 0, '0', 10, 0};
    struct {
        const char* pattern;
        int n;
        std::string want;
    } cases[] = {{wide, 7, "07"},    {suppressed, 7, " 7"}, {suppressed, 42, "42"}, {wide, 99, "99"},
                 {literal, 4, "#4"}, {blank, 1, "B"},       {blank, 2, "C"}};
    for (const auto& c : cases) {
        char* end = hs::FormatSurfaceElementNumber(nullptr, b, c.pattern, c.n);
        EXPECT_EQ(std::string(b, size_t(end - b)), c.want) << c.n;
    }
    // A pattern longer than the buffer is cut at the buffer.
    std::string longer;
    for (int i = 0; i < 12; ++i)
        longer += std::string("A") + char(2);
    // One byte more than the size passed below. Size 4 leaves room for three letters and the
    // closing zero.
    char small[5];
    std::memset(small, '#', sizeof small);
    char* end = hs::FormatSurfaceElementNumber(nullptr, small, longer.c_str(), 0, 4);
    EXPECT_EQ(end, small + 3);
    EXPECT_STREQ(small, "AAA");
}

TEST_F(SurfaceNamesTest, LabelsNamesAndRenaming) {
    std::strcpy(reinterpret_cast<char*>(hs::SetSurfaceElementDataSize(0, 16)), "Strings ");
    // The trailing blank of the stored name is dropped before the quotes go on.
    EXPECT_EQ(Label(0), "Patch A1 \"Strings\"");
    EXPECT_EQ(Label(9), "Patch B2"); // no data: no name
    EXPECT_EQ(Label(64), "Fader");
    // The name field lies past short data: only what is inside is read.
    uint8_t* p = hs::SetSurfaceElementDataSize(1, 3);
    std::memcpy(p, "abc", 3);
    EXPECT_EQ(Label(1), "Patch A2 \"abc\"");
    // A fader holds no name: its saved name shows once its data went.
    hs::SetSurfaceElementDataSize(64, 2);
    uint8_t* x = hs::GetSurfaceElementExtra(64);
    ASSERT_NE(x, nullptr);
    Handle saved = mizar::app::HandleAlloc(5);
    std::memcpy(saved->data, "Kick!", 5);
    // Bytes 20 to 23 of the extra record hold a side-table id of the saved name. The name has no
    // closing zero, so its length comes from the handle.
    mizar::platform::put_le32(x + 20, hs::SurfaceIdOf(saved));
    hs::DeleteSurfaceElementData(64);
    EXPECT_EQ(Label(64), "Fader \"Kick!\"");

    EXPECT_EQ(hs::CanRenameSurfaceElement(0), 1);
    EXPECT_EQ(hs::CanRenameSurfaceElement(9), 0); // no data
    uint8_t* e = hs::GetSurfaceElement(0);
    mizar::platform::put_le16(e, mizar::platform::le16(e) | hs::kElemReadOnly);
    EXPECT_EQ(hs::CanRenameSurfaceElement(0), 0);
    EXPECT_EQ(Label(0), "Patch A1 \"Strings\"");
    // An index outside the device is answered quietly: 0 here, an empty label below.
    EXPECT_EQ(hs::CanRenameSurfaceElement(-1), 0);
    EXPECT_EQ(Label(500), "");
}

} // namespace
