// The plug-in window's drawing: the header alone and the header over a Controls view of 140
// parameters (four columns), each beside QPainter drawing the same rectangles, lines and texts into
// an image of the same size, the bound for our window layer's drawing; and the redraw of one
// moved slider's row.
#include "audio/engine/insert_slots.h"
#include "audio/engine/plugin_interface.h"
#include "audio/mixer/windows/plugin_window.h"
#include "platform/gui/application.h"
#include "platform/gui/paint.h"
#include "platform/gui/window.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

namespace {

using namespace mizar;
using namespace mizar::audio::config;

// 140 parameters of 100 steps with short names, texts and units.
class Params : public audio::PluginInterface {
public:
    // Returns snprintf's count, the length of the full text without its terminator, even where n
    // cuts the text short. QtDraw prints the same "Param" text with the row's index, so both sides
    // draw names of equal length.
    int32_t ParameterName(int16_t i, int16_t n, char* t) override {
        return std::snprintf(t, size_t(n), "Param %d", i);
    }
    // The value is shown in tenths: 57 gives "5.7" and 100 gives "10.0". QtDraw builds its value
    // texts by the same division.
    int32_t ParameterText(int16_t, int32_t v, int16_t n, char* t) override {
        return std::snprintf(t, size_t(n), "%d.%d", v / 10, v % 10);
    }
    int32_t ParameterUnit(int16_t, int16_t n, char* t) override { return std::snprintf(t, size_t(n), "dB"); }
    int32_t ParameterSteps(int16_t) override { return 100; }
    // Empty because only drawing is measured and no audio runs through the plug-in.
    void Process(float* const*, float* const*, int32_t, int32_t, void*, int32_t) noexcept override {}
};

// Opens a real plug-in window on a made-up insert, with a bitmap of the window's size to draw
// into. If a step fails, the constructor returns early and leaves the later handles null, so a
// benchmark must test window (and dc, if it draws through it) before use. The insert points at the
// fixture's own plugin member, so a fixture must not be copied or moved.
struct Fixture {
    Params plugin;
    audio::InsertRecord insert;
    PluginWindow* window = nullptr;
    gui::HBITMAP bitmap = nullptr;
    gui::HDC dc = nullptr;
    explicit Fixture(int params) {
        // Static, so the argument strings stay valid after the constructor returns. Each fixture
        // runs the startup again with the same array.
        static char arg0[] = "bench";
        static char* argv[] = {arg0, nullptr};
        if (!gui::GuiStartup(1, argv)) return;
        insert.instance = &plugin;
        insert.param_count = params;
        insert.params.resize(size_t(params));
        // The values run from 0 to 100 and then start over: parameter 100 holds 100, parameter 101
        // holds 0 and the last of 140 holds 38. The knobs and value texts thus differ from row to
        // row.
        for (int i = 0; i < params; ++i)
            insert.params[size_t(i)].value = uint32_t(i % 101);
        window = OpenPluginWindow(9, 0, 0, 0);
        if (!window) return;
        // With no parameters nothing is attached, which leaves the header alone to draw.
        if (params > 0) {
            window->attached = &insert;
            PluginSlotAttachEditor(*window, &insert);
        }
        // Made after the attach, so that the bitmap takes the size the window has with its view in
        // place.
        bitmap = gui::CreateBitmap(window->width, window->height);
        dc = gui::CreateBitmapDC(bitmap);
    }
    ~Fixture() {
        // The DC was made on the bitmap, so it is released before it. The window is closed here in
        // the destructor's body, while insert and plugin, which it points to, still exist; members
        // are destroyed only afterwards.
        if (dc) gui::DeleteDC(dc);
        if (bitmap) gui::DeleteBitmap(bitmap);
        PluginWindowsCloseAll();
    }
};

// What the window draws, through QPainter: the header's boxes and texts, and per row a name, a
// framed value box with its text, the unit and the slider's track and knob.
void QtDraw(QPainter& p, const PluginWindow& w, const audio::InsertRecord* r) {
    p.fillRect(0, 0, w.width, 42, QColor(0xC4, 0xC4, 0xC8));
    p.setPen(QColor(0x50, 0x50, 0x58));
    // The header is 42 pixels high, so these two lines fill its bottom rows, 40 and 41.
    p.drawLine(0, 40, w.width, 40);
    p.drawLine(0, 41, w.width, 41);
    const QRect boxes[] = {
        {3, 9, 21, 21}, {27, 10, 44, 21}, {74, 11, 17, 18}, {94, 3, 84, 18}, {94, 22, 84, 18}};
    for (const QRect& b : boxes) {
        p.fillRect(b, QColor(0xE8, 0xE8, 0xEC));
        // QPainter strokes a rectangle one pixel wider and higher than its size with a one-pixel
        // pen. Taking one off keeps the frame inside the fill: the first box, 21 wide at x 3, is
        // framed from 3 to 23.
        p.drawRect(b.adjusted(0, 0, -1, -1));
    }
    p.drawText(QRect{27, 10, 44, 21}, Qt::AlignCenter, "Bypass");
    // The text area is 74 wide in a box of 84, so the text is centred left of the box's middle,
    // leaving the right 10 pixels out.
    p.drawText(QRect{94, 3, 74, 18}, Qt::AlignCenter, "Unknown");
    p.drawText(QRect{94, 22, 74, 18}, Qt::AlignCenter, "Insert 1");
    // A null record means the header alone; the rows below read their values through r.
    if (!r) return;
    const QColor back(0xB4, 0xB8, 0xC0), field(0xE8, 0xE8, 0xEC), light(0xF0, 0xF0, 0xF4),
        dark(0x50, 0x50, 0x58), panel(0xC4, 0xC4, 0xC8);
    p.fillRect(0, 42, w.width, w.height - 42, back);
    // The panel frames: a raised and a sunken outline per 274 pixels.
    for (int x = 0; x < w.view_width; x += kControlsFrameWidth) {
        // Each frame is inset by 2 pixels on every side of its strip. With strips of 274 the first
        // covers x 2 to 271 and the next starts at 276.
        const QRect outer{x + 2, 44, kControlsFrameWidth - 4, w.view_height - 4};
        p.setPen(light);
        p.drawLine(outer.topLeft(), outer.topRight());
        p.drawLine(outer.topLeft(), outer.bottomLeft());
        p.setPen(dark);
        p.drawLine(outer.bottomLeft(), outer.bottomRight());
        p.drawLine(outer.topRight(), outer.bottomRight());
        // The pen is still dark here, so the inner outline gets its dark edges at the top and
        // left, the reverse of the outer one, and looks sunken.
        const QRect inner = outer.adjusted(3, 3, -3, -3);
        p.drawLine(inner.topLeft(), inner.topRight());
        p.drawLine(inner.topLeft(), inner.bottomLeft());
        p.setPen(light);
        p.drawLine(inner.bottomLeft(), inner.bottomRight());
        p.drawLine(inner.topRight(), inner.bottomRight());
    }
    char text[32];
    for (const ControlsRow& row : w.layout.rows) {
        p.setPen(dark);
        std::snprintf(text, sizeof text, "Param %d", row.index);
        // This overload takes y as the text's baseline, not its top, hence the 11 pixels added to
        // the row's top.
        p.drawText(row.x, row.y + 11, text);
        // The raised field around the value box, the box with its sunken edge and the text.
        const QRect box{row.x + kControlsValueLeft, row.y - 1, row.value_width, kControlsRowHeight - 1};
        // The field reaches 8 pixels past the box on both sides and one below; for the row with
        // index 1 it also rises 6 above. It is filled before the box, which lies inside it and
        // would otherwise be painted over.
        const QRect raised = box.adjusted(-8, row.index == 1 ? -6 : 0, 8, 1);
        p.fillRect(raised, panel);
        p.setPen(light);
        p.drawLine(raised.topLeft(), raised.topRight());
        p.drawLine(raised.topLeft(), raised.bottomLeft());
        p.setPen(dark);
        p.drawLine(raised.bottomLeft(), raised.bottomRight());
        p.drawLine(raised.topRight(), raised.bottomRight());
        p.fillRect(box, field);
        p.drawLine(box.topLeft(), box.topRight());
        p.drawLine(box.topLeft(), box.bottomLeft());
        // Row indices start at 1 and the values at 0, so row 1 reads params[0]. The record needs
        // an entry for every row of the layout; there is no check here.
        const uint32_t v = r->params[size_t(row.index - 1)].value;
        std::snprintf(text, sizeof text, "%u.%u", v / 10, v % 10);
        p.drawText(box, Qt::AlignCenter, text);
        p.drawText(row.x + kControlsUnitLeft, row.y + 11, "dB");
        // The standard fader: its background, the track and the knob.
        const int sx = row.x + kControlsSliderLeft;
        p.fillRect(sx, row.y - 2, kControlsSliderWidth, kControlsRowHeight + 1, back);
        p.fillRect(sx, row.y + 4, kControlsSliderWidth, 4, QColor(0x70, 0x74, 0x80));
        // The position is an offset from the slider's left end. The knob is 7 pixels wide and
        // centred on it, from at - 3 to at + 3, so at offset 0 it starts 3 pixels left of the
        // track.
        const int at = sx + ControlsSliderPosition(v, row.steps, kControlsSliderWidth);
        p.fillRect(at - 3, row.y, 7, kControlsRowHeight - 3, QColor(0x30, 0x40, 0x60));
    }
}

void Ours(benchmark::State& state, int params) {
    Fixture f(params);
    // SkipWithError only marks the run as failed and does not leave the function, so the return is
    // needed.
    if (!f.window || !f.dc) {
        state.SkipWithError("no window");
        return;
    }
    for (auto _ : state)
        PluginWindowDraw(*f.window, f.dc);
    state.counters["width"] = f.window->width;
    state.counters["height"] = f.window->height;
}

void Qt(benchmark::State& state, int params) {
    Fixture f(params);
    // Only the window is tested, since this side uses its size and layout but draws into its own
    // QImage, not through the DC.
    if (!f.window) {
        state.SkipWithError("no window");
        return;
    }
    QImage image(f.window->width, f.window->height, QImage::Format_RGB32);
    QFont font("Liberation Sans");
    // Set in pixels, not points, so the text size does not depend on the image's resolution.
    font.setPixelSize(11);
    for (auto _ : state) {
        // A new painter for each pass, so its setup and its end are part of the measured time. It
        // starts with the default font, which is why the font is set again each time.
        QPainter p(&image);
        p.setFont(font);
        QtDraw(p, *f.window, params > 0 ? &f.insert : nullptr);
    }
}

void BM_HeaderOurs(benchmark::State& s) {
    Ours(s, 0);
}
void BM_HeaderQPainter(benchmark::State& s) {
    Qt(s, 0);
}
void BM_ControlsView140Ours(benchmark::State& s) {
    Ours(s, 140);
}
void BM_ControlsView140QPainter(benchmark::State& s) {
    Qt(s, 140);
}
// One slider moved: only its row's band is drawn again.
void BM_ControlsViewOneRowOurs(benchmark::State& state) {
    Fixture f(140);
    // The row taken below is the 70th, so a layout with fewer rows must stop here.
    if (!f.window || !f.dc || f.window->layout.rows.size() < 70) {
        state.SkipWithError("no window");
        return;
    }
    const ControlsRow& row = f.window->layout.rows[69];
    // The edges are left, top, right and bottom. The band starts 4 pixels left of the row and 7
    // above it, which makes it 2 wider than a column and 7 higher than a row.
    const gui::Rect band{row.x - 4, row.y - 7, row.x + kControlsColumnWidth - 2, row.y + kControlsRowHeight};
    for (auto _ : state)
        PluginWindowDraw(*f.window, f.dc, &band);
}
BENCHMARK(BM_ControlsViewOneRowOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeaderOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeaderQPainter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ControlsView140Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ControlsView140QPainter)->Unit(benchmark::kMicrosecond);

} // namespace
