/*
 * Shows and edits the program-wide crossfade settings in one small window. Opening it loads the
 * settings from the preferences block and builds the window unless one is already open. An edit in
 * a text field goes through CrossfadeSetField, which updates the settings, writes them back to the
 * preferences and repaints. The picture is computed from the current settings on each call, so it
 * keeps no copy that could go stale.
 */
#include "editors/crossfade_window.h"

#include <cstdlib>
#include <memory>

#include "midifunctions/crossfade.h"
#include "platform/gui/plain_window.h"
#include "viewengine/preferences.h"

namespace mizar::editors {

namespace mf = midifunctions;

namespace {

constexpr int kPictureHeight = 52;

// The two ids belong to the window built last and are replaced with it; -1 means no window has
// been built yet.
struct CrossfadeWindowState {
    std::unique_ptr<gui::PlainWindow> window;
    int time = -1, curve = -1;
};

CrossfadeWindowState& W() {
    static CrossfadeWindowState w;
    return w;
}

// The fade's columns as one-pixel lines, alternating the outgoing and the incoming level, with
// full lines before and after and the axis with its ticks below.
std::vector<gui::PlainCell> picture(int width) {
    std::vector<gui::PlainCell> cells;
    const std::vector<mf::CrossfadeColumn> columns =
        mf::CrossfadePicture(mf::Crossfade().samples, mf::Crossfade().curve);
    // A width below the picture's own starts it at 0 instead of a negative x.
    const int left = std::max(0, (width - mf::kCrossfadePictureColumns) / 2);
    const int base = kPictureHeight - 8;
    const int full = base - 4;
    cells.push_back({-1, left, base, mf::kCrossfadePictureColumns, 1, 0, 0, 0});
    // Scaling by columns - 1 puts the fifth tick on the last column, not one past it; the middle
    // tick is longer.
    for (int t = 0; t <= 4; ++t)
        cells.push_back(
            {-1, left + t * (mf::kCrossfadePictureColumns - 1) / 4, base, 1, t == 2 ? 6 : 4, 0, 0, 0});
    for (size_t c = 0; c < columns.size(); ++c) {
        const mf::CrossfadeColumn& col = columns[c];
        const int x = left + int(c);
        // Outside the fade a column is a single pixel at full height, so neighbours join into a
        // horizontal line.
        if (!col.fading) {
            const bool out = col.out > 0;
            cells.push_back({-1, x, base - full, 1, 1, uint8_t(out ? 200 : 30), 40, uint8_t(out ? 30 : 200)});
            continue;
        }
        const bool out = c % 2 == 0;
        // Heights run from 0 to 40 pixels: half of kCrossfadeUnit gives 20, drawn from y 24 down
        // to the axis at 44. The product is widened to 64 bits so it can't overflow before the
        // division.
        const int h = int(int64_t(out ? col.out : col.in) * full / mf::kCrossfadeUnit);
        cells.push_back({-1, x, base - h, 1, h, uint8_t(out ? 200 : 30), 40, uint8_t(out ? 30 : 200)});
    }
    return cells;
}

void store() {
    mf::CrossfadeStore(view::Preferences().block);
    view::MarkPreferencesChanged();
}

void refresh() {
    CrossfadeWindowState& w = W();
    if (!w.window || !w.window->IsOpen()) return;
    w.window->SetText(w.time, std::to_string(mf::Crossfade().time_ms));
    w.window->SetText(w.curve, std::to_string(mf::Crossfade().curve));
    w.window->Repaint();
}

void build() {
    CrossfadeWindowState& w = W();
    w.window = std::make_unique<gui::PlainWindow>("Crossfades", 166, 150);
    gui::PlainWindow& win = *w.window;
    // Room for the picture above the axis labels.
    win.NewRow();
    win.AddLabel("\n\n");
    win.EndRow();
    win.NewRow();
    win.AddLabel("-100");
    win.AddStretch();
    win.AddLabel("0 [ms]");
    win.AddStretch();
    win.AddLabel("100");
    win.EndRow();
    win.NewRow();
    win.AddLabel("Time [ms]");
    win.AddStretch();
    w.time = win.AddLineEdit([](const std::string& t) { CrossfadeSetField(CrossfadeField::Time, t); });
    win.EndRow();
    win.NewRow();
    win.AddLabel("Curve");
    win.AddStretch();
    w.curve = win.AddLineEdit([](const std::string& t) { CrossfadeSetField(CrossfadeField::Curve, t); });
    win.EndRow();
    win.SetCells(picture, nullptr);
}

} // namespace

int OpenCrossfadeWindow(int parameter) {
    if (parameter & 0x100) return 1;
    mf::CrossfadeLoad(view::Preferences().block);
    // A closed window is not reused: build() replaces the object and both field ids.
    if (!W().window || !W().window->IsOpen()) build();
    refresh();
    W().window->Show();
    return 1;
}

void CrossfadeSetField(CrossfadeField field, const std::string& text) {
    // Text without a leading number, including an empty field, becomes 0, and "12abc" becomes 12.
    const int32_t v = int32_t(std::strtol(text.c_str(), nullptr, 10));
    if (field == CrossfadeField::Time)
        mf::CrossfadeSetTime(v);
    else
        mf::CrossfadeSetCurve(v);
    store();
    if (W().window && W().window->IsOpen()) W().window->Repaint();
}

bool SaveCrossfadePicture(const std::string& path) {
    return W().window && W().window->IsOpen() && W().window->SavePicture(path);
}

void CloseCrossfadeWindow() {
    if (W().window && W().window->IsOpen()) W().window->Close();
}

} // namespace mizar::editors
