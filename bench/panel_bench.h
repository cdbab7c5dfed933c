#pragma once
// What the instrument panel benchmarks share: the image keys of the program's key lists, stand-in
// images of those sizes in the engine's cache (where the panels find them by key), a window for an
// open panel, the build and repaint loops with their share of a 60 Hz frame, and QPainter drawing
// as many images of the same keys into a QImage.
#include "graphics/image_registry.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace benchsupport {

struct ImageKey {
    std::string name;
    int32_t w, h;
};

// The keys of the lists `lists` in the folder `dir` (lines "name width height", "#" comments).
inline std::vector<ImageKey> ReadImageKeys(const std::string& dir, std::initializer_list<const char*> lists) {
    std::vector<ImageKey> out;
    for (const char* list : lists) {
        std::ifstream in(dir + list);
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream words(line);
            ImageKey k;
            if (words >> k.name >> k.w >> k.h) out.push_back(k);
        }
    }
    return out;
}

// A shaded image of each key's size under its name in the engine's cache; the caller keeps them.
inline std::vector<mizar::graphics::RefPtr<mizar::graphics::GImage>>
CacheImagesByKey(const std::vector<ImageKey>& keys) {
    using namespace mizar::graphics;
    GfxBuildGammaTable();
    std::vector<RefPtr<GImage>> images;
    uint8_t shade = 40;
    for (const ImageKey& k : keys) {
        RefPtr<GImage> im = GImageCreateSized(k.w, k.h, ImageFormat::Bgra32);
        GImageFill(*im, ColorRgba(shade, uint8_t(shade / 2 + 30), 90, 255), ChannelMask::All);
        shade = uint8_t(shade + 37);
        im->SetName(k.name.c_str());
        GImageCacheInsert(im.get());
        images.push_back(im);
    }
    return images;
}

// A visible popup window of class `window_class` (registered on first use) for an open panel.
inline mizar::gui::HWND PanelBenchWindow(const char* window_class, const char* name, int32_t w, int32_t h) {
    namespace gui = mizar::gui;
    if (!gui::IsWindowClassRegistered(window_class))
        gui::RegisterWindowClass({window_class, 0, gui::DefWindowProc, 0, nullptr});
    return gui::CreateWindowEx(0, window_class, name, gui::WS_POPUP | gui::WS_VISIBLE, 0, 0, w, h, nullptr, 0,
                               nullptr);
}

// The share of a 60 Hz frame one iteration takes.
inline void FrameShare(benchmark::State& state) {
    state.counters["frame_share"] = benchmark::Counter(
        double(state.iterations()) / 60.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Whole builds of the panel's root; the panel is opened in `window` again afterwards.
template <typename Panel>
void PanelBuildLoop(benchmark::State& state, Panel& panel, mizar::gui::HWND window) {
    for (auto _ : state) {
        panel.PanelPluginBuildRoot();
        benchmark::DoNotOptimize(panel.PanelRoot());
    }
    panel.PanelPluginOpenEditor(window, 0);
    FrameShare(state);
}

// Full repaints of the open panel's window.
inline void PanelRepaintLoop(benchmark::State& state, mizar::gui::HWND window) {
    for (auto _ : state) {
        mizar::gui::InvalidateRect(window, nullptr, false);
        mizar::gui::UpdateWindow(window);
    }
    FrameShare(state);
}

// QPainter: the background and `draws` images into a w x h QImage, from the keys named
// `background` and those starting with `prefix` (all with an empty prefix).
inline void QtPanelRepaint(benchmark::State& state, const std::vector<ImageKey>& keys, const char* background,
                           const char* prefix, int32_t w, int32_t h, int32_t draws) {
    std::vector<QImage> images;
    QImage back;
    for (const ImageKey& k : keys) {
        if (k.name != background && k.name.rfind(prefix, 0) != 0) continue;
        QImage im(k.w, k.h, QImage::Format_ARGB32_Premultiplied);
        im.fill(QColor(90, 70, 60, 230));
        (k.name == background ? back : images.emplace_back()) = im;
    }
    QImage panel(w, h, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&panel);
        p.drawImage(0, 0, back);
        for (int32_t i = 0; i < draws; ++i)
            p.drawImage((i * 37) % (w - 40), (i * 23) % (h - 40), images[size_t(i) % images.size()]);
        p.end();
        benchmark::DoNotOptimize(panel.constBits());
    }
    FrameShare(state);
}

} // namespace benchsupport
