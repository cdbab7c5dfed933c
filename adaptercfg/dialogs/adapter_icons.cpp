// The sixteen device icons: a device box with an arrow out (outputs, 110..117) or in (inputs,
// 118..125), and inside it one bar per channel for the channel counts the list tells apart.
#include "adaptercfg/adapter_dialogs.h"

#include <algorithm>

namespace mizar::adaptercfg {
namespace {

constexpr int kSize = 16;
constexpr uint32_t kOutputBody = 0xFF2F6FC8;
constexpr uint32_t kInputBody = 0xFFC0483C;
constexpr uint32_t kOwnBody = 0xFFD8A428;
constexpr uint32_t kSpareBody = 0xFF8C8C8C;
constexpr uint32_t kEdge = 0xFF202020;
constexpr uint32_t kMark = 0xFFFFFFFF;

struct Canvas {
    std::vector<uint32_t> px = std::vector<uint32_t>(kSize * kSize, 0);
    void Set(int x, int y, uint32_t c) {
        if (x >= 0 && x < kSize && y >= 0 && y < kSize) px[size_t(y * kSize + x)] = c;
    }
    void Fill(int x0, int y0, int x1, int y1, uint32_t c) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                Set(x, y, c);
    }
};

// Channels shown by the image offsets 0..7: offset 3 is the own interface, 6 and 7 are spare.
int ChannelsOfOffset(int offset) {
    static const int channels[8] = {1, 2, 4, 0, 8, 16, 0, 0};
    return channels[offset];
}

void DrawBars(Canvas& c, int channels) {
    // Inside the box: x 2..9, y 4..11. Up to 4 channels as tall bars, 8 as two rows of four,
    // 16 as four rows of four dots.
    if (channels <= 4) {
        const int step = channels <= 2 ? 3 : 2;
        const int first = 2 + (8 - ((channels - 1) * step + 1)) / 2;
        for (int i = 0; i < channels; ++i)
            c.Fill(first + i * step, 5, first + i * step, 10, kMark);
        return;
    }
    const int rows = channels / 4;
    for (int r = 0; r < rows; ++r)
        for (int i = 0; i < 4; ++i) {
            const int x = 2 + i * 2, y = rows == 2 ? 5 + r * 4 : 4 + r * 2;
            c.Fill(x, y, x, rows == 2 ? y + 1 : y, kMark);
        }
}

void DrawStar(Canvas& c) {
    c.Fill(5, 5, 6, 10, kMark);
    c.Fill(3, 7, 8, 8, kMark);
    c.Set(4, 6, kMark), c.Set(7, 6, kMark), c.Set(4, 9, kMark), c.Set(7, 9, kMark);
}

} // namespace

std::vector<uint32_t> AdapterIconPixels(int resource_id) {
    const int index = resource_id - kFirstIconId;
    if (index < 0 || index >= 16) return {};
    const bool input = index >= 8;
    const int offset = index % 8;
    const uint32_t body = offset == 3   ? kOwnBody
                          : offset >= 6 ? kSpareBody
                          : input       ? kInputBody
                                        : kOutputBody;
    Canvas c;
    c.Fill(1, 3, 10, 12, kEdge);
    c.Fill(2, 4, 9, 11, body);
    if (offset == 3)
        DrawStar(c);
    else if (ChannelsOfOffset(offset) > 0)
        DrawBars(c, ChannelsOfOffset(offset));
    // The arrow: out of the box to the right for outputs, into it from the right for inputs.
    for (int x = 11; x <= 15; ++x) {
        const int h = input ? x - 11 : 15 - x;
        c.Fill(x, 7 - std::min(h, 3), x, 8 + std::min(h, 3), kEdge);
    }
    return c.px;
}

} // namespace mizar::adaptercfg
