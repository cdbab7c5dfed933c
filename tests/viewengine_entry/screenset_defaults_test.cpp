// What an empty screenset opens, and reading stored window records of old and damaged songs.
#include "viewengine/screenset_defaults.h"

#include <gtest/gtest.h>

using namespace mizar::view;

TEST(ScreensetDefaults, EmptyScreensetsOpenTheirDefaultWindows) {
    struct Case {
        int32_t number;
        std::vector<uint16_t> types;
    };
    const Case cases[] = {
        {0, {10}}, {1, {10, 0x7049}}, {2, {10, 0x2081}}, {3, {10, 0x7048}}, {4, {0x1015}},
        {7, {0x1010}}, {9, {0x1010}}, {10, {}}, {99, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> types;
        for (const DefaultWindow& w : DefaultScreensetWindows(c.number))
            types.push_back(w.type_word);
        EXPECT_EQ(types, c.types) << "screenset " << c.number;
    }
    // Screensets 7 and 9 open the same window type and differ in the layer it shows.
    EXPECT_EQ(DefaultScreensetWindows(7)[0].layer, 3);
    EXPECT_EQ(DefaultScreensetWindows(9)[0].layer, 5);
}

TEST(ScreensetDefaults, OldTypeBytesKeepTheirLowBitsAndShortRecordsAreSkipped) {
    uint8_t record[kStoredWindowSize] = {};
    record[0] = uint8_t(kStoredWindowSize);
    // The type is stored low byte first, giving 0x7049, and a nonzero byte 9 marks it as a full
    // word. With byte 9 at 0 only the low five bits count, so 42 becomes 10.
    record[2] = 0x49, record[3] = 0x70, record[9] = 1;
    uint16_t type = 0;
    ASSERT_TRUE(StoredWindowType(record, sizeof record, &type));
    EXPECT_EQ(type, 0x7049);
    record[2] = 0x2A, record[3] = 0, record[9] = 0; // an old song's 42
    ASSERT_TRUE(StoredWindowType(record, sizeof record, &type));
    EXPECT_EQ(type, 42 & 0x1F);
    // The record's own length byte still claims the full size; the number of bytes really
    // available decides.
    EXPECT_FALSE(StoredWindowType(record, kStoredWindowSize - 1, &type));
    EXPECT_FALSE(StoredWindowType(nullptr, kStoredWindowSize, &type));
}
