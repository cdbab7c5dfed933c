/*
 * Each pixel override appends a Plot that copies the colour and the mode and alpha of the paint or
 * stroke transfer at that moment, so a later change of transfer leaves earlier records alone.
 * Image calls do nothing, ReadPixel leaves its colour argument as it was, and text keeps only its
 * position.
 */
#pragma once
// A port that records every pixel call instead of drawing, with the transfer in force, so tests can
// check exactly which pixels a drawing operation plots and how.
#include "graphics/draw_port.h"
#include "graphics/image.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace mizar::graphics::test {

struct Plot {
    int32_t x, y;
    Color colour;
    uint32_t mode;
    uint8_t alpha;
    bool stroke;
};

struct RecordingPort : DrawPort {
    // Bounds and clip start as the same region, 100 by 100 pixels from the origin unless a test
    // passes another.
    explicit RecordingPort(IntRect clip = IntRect{0, 0, 100, 100}) {
        GfxPortTablesBuild();
        SetBoundsRegion(GdiRegion(clip));
        SetClipRegion(GdiRegion(clip));
    }
    void PlotPaintPixel(int32_t x, int32_t y, const Color* c) override {
        plots.push_back({x, y, *c, paintTransfer.mode, paintTransfer.alpha, false});
    }
    void PlotStrokePixel(int32_t x, int32_t y, const Color* c) override {
        plots.push_back({x, y, *c, strokeTransfer.mode, strokeTransfer.alpha, true});
    }
    void DrawImageRect(GImage*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
    void DrawImage(GImage*) override {}
    RefPtr<GImage> ReadImage(const FloatRect&, int32_t) override { return nullptr; }
    void ReadPixel(int32_t, int32_t, Color&) override {}
    void DrawTextAt(int32_t x, int32_t y, const char*) override { texts.push_back({x, y}); }

    std::vector<std::pair<int32_t, int32_t>> Points() const {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const Plot& p : plots)
            out.emplace_back(p.x, p.y);
        return out;
    }
    // Pairs sort by x, then y. Duplicates stay, so a pixel plotted twice still shows up twice.
    std::vector<std::pair<int32_t, int32_t>> SortedPoints() const {
        auto out = Points();
        std::sort(out.begin(), out.end());
        return out;
    }

    std::vector<Plot> plots;
    std::vector<std::pair<int32_t, int32_t>> texts;
};

} // namespace mizar::graphics::test
