// Waveform pictures from overviews: one hour of 48 kHz audio (675,000 pairs) gathered into 1,920
// columns, and one second (188 pairs) spread over 1,920, beside QPainter drawing the same column
// lines into a QImage.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/files/overview_render.h"

using namespace mizar::audio::files;

namespace {

// Compares the overview renderer with QPainter on the same made-up waveforms. Overview() builds a
// buffer with an 8-byte head and one signed low/high byte pair per 256 frames; Hour() and Second()
// each keep one such buffer for the whole run. Render() hands it to OverviewRenderPicture, while
// Paint() reduces it to lines with ColumnLines() and draws them. Both report columns per second,
// so the figures can be set side by side.
constexpr int32_t kColumns = 1920, kHeight = 64;

std::vector<uint8_t> Overview(int32_t frames) {
    // Rounds up so that a partly filled last pair is kept: 48,000 / 256 = 187.5 gives 188.
    const int32_t pairs = (frames + 255) / 256;
    std::vector<uint8_t> b(8 + 2 * size_t(pairs), 0);
    const uint32_t f = uint32_t(frames);
    std::memcpy(b.data(), &f, 4);
    for (int32_t i = 0; i < pairs; ++i) {
        const double level = 0.5 + 0.5 * std::sin(i * 0.01);
        // The level swings between 0 and 1, so lows reach -120 and highs 110. They are stored as
        // two's complement bytes, and readers must cast back to int8_t to get the sign.
        b[8 + 2 * size_t(i)] = uint8_t(int8_t(-int(level * 120)));
        b[9 + 2 * size_t(i)] = uint8_t(int8_t(int(level * 110)));
    }
    return b;
}

const std::vector<uint8_t>& Hour() {
    // Built on the first call, which happens before the timed loop is entered.
    static const std::vector<uint8_t> b = Overview(48000 * 3600);
    return b;
}
const std::vector<uint8_t>& Second() {
    static const std::vector<uint8_t> b = Overview(48000);
    return b;
}

void Render(benchmark::State& state, const std::vector<uint8_t>& image, bool stretch) {
    OverviewPicture p;
    int64_t columns = 0;
    for (auto _ : state) {
        columns += OverviewRenderPicture(&p, kColumns, kHeight, kColumns, 0, stretch, image.data(),
                                         int32_t(image.size()), 0, 0);
        benchmark::DoNotOptimize(p.bits.data());
    }
    state.counters["columns/s"] = benchmark::Counter(double(columns), benchmark::Counter::kIsRate);
}

void BM_OverviewRenderGatherHour(benchmark::State& state) {
    Render(state, Hour(), false);
}
BENCHMARK(BM_OverviewRenderGatherHour);

void BM_OverviewRenderSpreadSecond(benchmark::State& state) {
    Render(state, Second(), true);
}
BENCHMARK(BM_OverviewRenderSpreadSecond);

// The column extremes as the renderer takes them, then QPainter's lines of them.
std::vector<std::pair<int, int>> ColumnLines(const std::vector<uint8_t>& image) {
    const int32_t pairs = int32_t((image.size() - 8) / 2);
    std::vector<std::pair<int, int>> lines(kColumns);
    for (int32_t c = 0; c < kColumns; ++c) {
        // Each column takes its proportional run of pairs, and at least one. For the hour, column
        // 0 covers pairs 0 to 350 and column 1 starts at 351. For the second, 188 pairs serve
        // 1,920 columns, so about ten neighbours repeat the same pair.
        const int32_t from = int32_t(int64_t(c) * pairs / kColumns),
                      to = std::max(from + 1, int32_t(int64_t(c + 1) * pairs / kColumns));
        // Starting from inverted extremes lets the first pair set both values.
        int lo = 127, hi = -128;
        for (int32_t i = from; i < to && i < pairs; ++i) {
            lo = std::min<int>(lo, int8_t(image[8 + 2 * size_t(i)]));
            hi = std::max<int>(hi, int8_t(image[9 + 2 * size_t(i)]));
        }
        // Zero lies on row 32 and y grows downwards, so the high value gives the upper end. A pair
        // of -120 and 110 becomes rows 62 and 5, as 110 * 64 / 256 is cut to 27.
        lines[size_t(c)] = {kHeight / 2 - hi * kHeight / 256, kHeight / 2 - lo * kHeight / 256};
    }
    return lines;
}

void Paint(benchmark::State& state, const std::vector<uint8_t>& image, bool with_gather) {
    QImage im(kColumns, kHeight, QImage::Format_RGB32);
    const std::vector<std::pair<int, int>> fixed = ColumnLines(image);
    int64_t columns = 0;
    for (auto _ : state) {
        // With gathering, the reduction is repeated and timed in every pass; otherwise a pass just
        // copies the lines worked out before the loop.
        const std::vector<std::pair<int, int>> lines = with_gather ? ColumnLines(image) : fixed;
        im.fill(Qt::white);
        QPainter p(&im);
        p.setPen(QColor(0x20, 0x3A, 0x70));
        for (int32_t c = 0; c < kColumns; ++c)
            p.drawLine(c, lines[size_t(c)].first, c, lines[size_t(c)].second);
        // Ends painting before the image's bits are read below.
        p.end();
        columns += kColumns;
        benchmark::DoNotOptimize(im.constBits());
    }
    state.counters["columns/s"] = benchmark::Counter(double(columns), benchmark::Counter::kIsRate);
}

// QPainter with the same gathering of the hour's pairs per column.
void BM_QPainterColumnsHour(benchmark::State& state) {
    Paint(state, Hour(), true);
}
BENCHMARK(BM_QPainterColumnsHour);

// QPainter's lines alone, for the spread case (its columns are known before drawing).
void BM_QPainterColumnsSecond(benchmark::State& state) {
    Paint(state, Second(), false);
}
BENCHMARK(BM_QPainterColumnsSecond);

} // namespace
