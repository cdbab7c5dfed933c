// Score data of older-format songs: note attributes and symbols, meta events, texts through the
// old character set, global marks, and the old layout of the settings record, from fixture old
// events.
#include "score/settings/old_score_data.h"

#include <gtest/gtest.h>

#include <array>

#include "platform/core/byteorder.h"
#include "score/settings/score_settings.h"

namespace {

using namespace mizar::score;

using Old = std::array<uint8_t, 12>;

Old Note(uint8_t b6 = 0, uint8_t b7 = 0, uint8_t b8 = 0, uint8_t b9 = 0, uint8_t b10 = 0) {
    return Old{64, 0x90, 0, 0, 100 << 1, 0, b6, b7, b8, b9, b10, 0};
}

// The kinds (byte 3) and first words of the units from unit 2 on.
std::vector<std::pair<uint8_t, uint16_t>> Units(const std::vector<uint8_t>& out, int from, int to) {
    std::vector<std::pair<uint8_t, uint16_t>> v;
    for (int k = from; k < to; ++k)
        v.emplace_back(out[size_t(k) * 6 + 3], mizar::platform::le16(out.data() + size_t(k) * 6));
    return v;
}

TEST(OldScoreData, NoteAttributesBecomeUnits) {
    using U = std::vector<std::pair<uint8_t, uint16_t>>;
    struct Case {
        const char* what;
        Old old;
        U units;
    } cases[] = {
        {"nothing set", Note(), U{}},
        {"byte 8 bits 4-5 of value 3: symbol 9", Note(0, 0, 0x30), U{{0x85, 9}}},
        {"byte 8 bits 4-5 of value 1: symbol 3", Note(0, 0, 0x10), U{{0x85, 3}}},
        {"byte 8 bits 0-3: symbol v + 4", Note(0, 0, 0x02), U{{0x85, 6}}},
        {"byte 8 bits 6-7: symbol 0", Note(0, 0, 0x40), U{{0x85, 0}}},
        {"byte 9 bits 6-7: symbol v + 13", Note(0, 0, 0, 0x80), U{{0x85, 15}}},
        {"byte 9 bits 2-3: an attribute", Note(0, 0, 0, 0x08), U{{0x81, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> out(12, 0);
        const int n = ConvertOldScoreEvent(0x960000, 100, 2, c.old.data(), c.old.size(), out);
        EXPECT_EQ(n, 2 + int(c.units.size()));
        EXPECT_EQ(Units(out, 2, n), c.units);
    }
    // The attribute unit's bytes: stem bits and the accidental (13 becomes 3, others add 3).
    std::vector<uint8_t> out(12, 0);
    const Old a = Note(0x09, 0x0D);
    ASSERT_EQ(ConvertOldScoreEvent(0, 0, 2, a.data(), a.size(), out), 3);
    EXPECT_EQ(out[15], 0x82);
    EXPECT_EQ(out[12], 2 + 2); // bit 3 x 2, plus 2 for 1 in 1..2
    EXPECT_EQ(out[14], 3);
    const Old b = Note(0x05, 0x02);
    ASSERT_EQ(ConvertOldScoreEvent(0, 0, 2, b.data(), b.size(), out), 3);
    EXPECT_EQ(out[12], 4);
    EXPECT_EQ(out[14], 5);
    // A note of value 0 or 127 gets nothing.
    Old zero = Note(0, 0, 0x30);
    zero[0] = 127;
    EXPECT_EQ(ConvertOldScoreEvent(0, 0, 2, zero.data(), zero.size(), out), 0);
}

TEST(OldScoreData, MetaEventsByOldCode) {
    struct Case {
        int code, units;
        uint8_t kind;
    } cases[] = {{62, 2, '>'}, {64, 5, 0x40}, {65, 4, 'A'}, {80, 2, 'P'}, {81, 2, 'P'},
                 {63, 0, 0},   {66, 0, 0},    {70, 0, 0},   {79, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Old old{uint8_t(c.code), 0x70, 0, 0, 3 << 1, 0, 70, 60, 0, 0x10, 64, 9};
        std::vector<uint8_t> out;
        const int n = ConvertOldScoreEvent(0x960000, 3, 0, old.data(), old.size(), out);
        EXPECT_EQ(n, c.units);
        if (n) {
            EXPECT_EQ(out[5], c.kind);
        }
    }
    Old sym{62, 0x70, 0, 0, 3 << 1, 0, 70, 60, 0, 0, 0, 0};
    std::vector<uint8_t> out;
    ASSERT_EQ(ConvertOldScoreEvent(0x960000, 3, 0, sym.data(), sym.size(), out), 2);
    EXPECT_EQ(out[4], 2); // the old value less one
    EXPECT_EQ(int16_t(mizar::platform::le16(out.data() + 6)), 70 * 2 - 128);
    EXPECT_EQ(out[9], 0x80);
    EXPECT_EQ(int16_t(mizar::platform::le16(out.data() + 10)), (64 - 60) * 8);
    Old pedal{81, 0x70, 0, 0, 4 << 1, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(ConvertOldScoreEvent(0x960000, 4, 0, pedal.data(), pedal.size(), out), 2);
    EXPECT_EQ(out[0], 0x71);
    EXPECT_EQ(out[4], 8);
    EXPECT_EQ(mizar::platform::le32(out.data() + 6), 0x80000000u);
    // A line's type lands in byte 11.
    Old line{65, 0x70, 0, 0, 0, 0, 64, 64, 0, 0x10, 64, 15};
    ASSERT_EQ(ConvertOldScoreEvent(0, 0, 0, line.data(), line.size(), out), 4);
    EXPECT_EQ(out[11], 15);
}

TEST(OldScoreData, TextsFillUnitsThroughTheOldCharacterSet) {
    // "Allegr" in six characters: five continuing bytes and a last one.
    std::vector<uint8_t> old = {60, 0x70, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const char* word = "Allegr";
    for (int i = 0; i < 6; ++i)
        old.push_back(uint8_t(word[i] | (i < 5 ? 0x80 : 0)));
    std::vector<uint8_t> out;
    ASSERT_EQ(OldTextLength(old.data() + 12, 6), 6);
    ASSERT_EQ(ConvertOldScoreEvent(0, 0, 0, old.data(), old.size(), out), 2); // one text unit
    EXPECT_EQ(out[6 + 3], 'A' | 0x80);
    EXPECT_EQ(out[6 + 2], 'l');
    EXPECT_EQ(out[6 + 0], 'e');
    EXPECT_EQ(out[6 + 5], 'g');
    EXPECT_EQ(out[6 + 4], 'r');
    // Seven characters take a second unit.
    old.back() |= 0x80;
    old.push_back(5);
    ASSERT_EQ(ConvertOldScoreEvent(0, 0, 0, old.data(), old.size(), out), 3);
    EXPECT_EQ(out[12 + 3], 0xFC | 0x80); // old code 5 through the table
    // A text that does not end inside the chunk is refused.
    old.back() = 0x85;
    EXPECT_EQ(ConvertOldScoreEvent(0, 0, 0, old.data(), old.size(), out), -1);
    // The table, and every code from 32 on kept.
    EXPECT_EQ(ConvertOldTextChar(0), 0x00);
    EXPECT_EQ(ConvertOldTextChar(1), 0x20);
    EXPECT_EQ(ConvertOldTextChar(16), '0');
    EXPECT_EQ(ConvertOldTextChar(25), '9');
    EXPECT_EQ(ConvertOldTextChar(31), 0x81);
    EXPECT_EQ(ConvertOldTextChar('x' | 0x80), 'x');
    // Short old events are refused.
    EXPECT_EQ(ConvertOldScoreEvent(0, 0, 0, old.data(), 11, out), -1);
}

TEST(OldScoreData, PositionsAndGlobalMarks) {
    EXPECT_EQ(ConvertOldPosition(1000, false), 1000 * 5 * 256);
    EXPECT_EQ(ConvertOldPosition(1000, true), (1000 + 7680) * 5 * 128);
    struct Seen {
        std::vector<std::array<int32_t, 3>> times, marks;
    } seen;
    OldGlobalSink sink;
    sink.user = &seen;
    sink.time_signature = [](void* u, int32_t p, int n, int d) {
        static_cast<Seen*>(u)->times.push_back({p, n, d});
    };
    sink.global_mark = [](void* u, int32_t p, int v) { static_cast<Seen*>(u)->marks.push_back({p, v, 0}); };
    const uint8_t chunk[] =
        {'7',  0x01, 0x00,   0x10, 3 << 1, 2 << 1, 0, 0, 0,   0,    0,   0,    '8',  0x00,
         0x02, 0x00, 9 << 1, 0,    0,      0,      0, 0, 0,   0,    'X', 0x00, 0x00, 0x00,
         0,    0,    0,      0,    0,      0,      0, 0, '7', 0x00, 0x00}; // a cut event at the end is left
    EXPECT_EQ(ConvertOldGlobalMarks(chunk, sizeof chunk, false, sink), 2);
    ASSERT_EQ(seen.times.size(), 1u);
    EXPECT_EQ(seen.times[0], (std::array<int32_t, 3>{ConvertOldPosition(0x10010, false), 3, 4}));
    ASSERT_EQ(seen.marks.size(), 1u);
    EXPECT_EQ(seen.marks[0][1], 9);
}

TEST(OldScoreData, SettingsRecordLayouts) {
    std::vector<uint8_t> old(kOldScoreSettingsSize, 0);
    mizar::platform::put_le16(old.data(), 1864);
    old[2] = 0x11, old[37] = 0x22;
    old[38] = 'G', old[38 + 12] = 40, old[38 + 20] = 3, old[38 + 21] = 6; // the first preset
    old[302] = 0x33, old[1863] = 0x44;
    EXPECT_EQ(old[0], 72);
    EXPECT_EQ(old[1], 7);
    std::vector<uint8_t> now;
    ASSERT_EQ(ConvertScoreSettingsLayout(old.data(), old.size(), 2, &now), 0);
    ASSERT_EQ(now.size(), kScoreSettingsSize);
    EXPECT_EQ(now[0], 164);
    EXPECT_EQ(now[1], 9);
    EXPECT_EQ(now[2], 0x11);
    EXPECT_EQ(now[37], 0x22);
    EXPECT_EQ(now[38], 'G');
    EXPECT_EQ(now[38 + 24], 40);
    EXPECT_EQ(now[38 + 40], 3);
    EXPECT_EQ(now[38 + 41], 6);
    EXPECT_EQ(now[902], 0x33);
    EXPECT_EQ(now[2463], 0x44);
    // And back.
    std::vector<uint8_t> back;
    ASSERT_EQ(ConvertScoreSettingsLayout(now.data(), now.size(), 3, &back), 0);
    EXPECT_EQ(back, old);
    // A short old record reads only its own bytes.
    ASSERT_EQ(ConvertScoreSettingsLayout(old.data(), 40, 2, &now), 0);
    EXPECT_EQ(now[38], 'G');
    EXPECT_EQ(now[902], 0);
    EXPECT_EQ(ConvertScoreSettingsLayout(old.data(), old.size(), 4, &now), 1);
}

} // namespace
