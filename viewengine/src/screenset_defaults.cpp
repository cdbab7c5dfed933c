/*
 * Supplies the windows to open for a screenset that has no stored ones, and reads the type word
 * out of a stored window record.
 */
#include "viewengine/screenset_defaults.h"

#include "platform/core/byteorder.h"

namespace mizar::view {

std::vector<DefaultWindow> DefaultScreensetWindows(int32_t number) {
    constexpr uint16_t kTransport = 10;
    std::vector<DefaultWindow> windows;
    // Number 2 gives type 10 and then 0x2081, while 7 gives 0x1010 alone; zero and negative
    // numbers give just type 10.
    if (number <= 3) windows.push_back({kTransport, -1});
    switch (number) {
    case 1:
        windows.push_back({0x7049, -1});
        break;
    case 2:
        windows.push_back({0x2081, -1});
        break;
    case 3:
        windows.push_back({0x7048, -1});
        break;
    case 4:
        windows.push_back({0x1015, -1});
        break;
    case 5:
        windows.push_back({0x7043, -1});
        break;
    case 6:
        windows.push_back({0x7042, -1});
        break;
    case 7:
        windows.push_back({0x1010, 3});
        break;
    case 8:
        windows.push_back({0x2021, -1});
        break;
    case 9:
        windows.push_back({0x1010, 5});
        break;
    default:
        break;
    }
    return windows;
}

bool StoredWindowType(const uint8_t* record, size_t length, uint16_t* type_word) {
    if (!record || length < kStoredWindowSize) return false;
    uint16_t type = platform::le16(record + 2);
    // With byte 9 zero only the low five bits count, so 0x7049 is read as 9.
    if (record[9] == 0) type &= 0x1F;
    if (type_word) *type_word = type;
    return true;
}

} // namespace mizar::view
