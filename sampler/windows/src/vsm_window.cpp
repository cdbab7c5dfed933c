// The streaming settings window: the switch, the block-size and buffer-count choices with the
// memory they take, the statistics and the two buttons; every label comes from the manager.
#include <cstdio>
#include <string>

#include "app/editor_window.h"
#include "audio/files/file_info.h"
#include "sampler/sample_memory.h"
#include "sampler/sampler_state.h"
#include "sampler/vsm_manager.h"
#include "vsm/vsm_manager.h"

namespace mizar::sampler {

namespace {

constexpr int32_t kWidth = 254, kHeight = 207;
constexpr uint32_t kBackground = gui::Rgb(212, 208, 200), kInk = gui::Rgb(0, 0, 0),
                   kFrame = gui::Rgb(128, 128, 128), kField = gui::Rgb(255, 255, 255);

// Clickable parts of the window, in client coordinates.
constexpr gui::Rect kSwitch{12, 22, 24, 34};
// Drawing and hit testing use the same rectangles, so moving a part here moves its clickable area
// too.
constexpr gui::Rect kBlockChoice{120, 44, 200, 60};
constexpr gui::Rect kCountChoice{120, 64, 200, 80};
constexpr gui::Rect kApply{10, 176, 120, 200};
constexpr gui::Rect kOk{134, 176, 244, 200};

// The right and bottom edges lie outside: for kSwitch, x = 23 hits and x = 24 misses.
bool inside(const gui::Rect& r, int32_t x, int32_t y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Gives an empty string when there is no manager or no such text, so callers can build a
// std::string from the result without a null check.
const char* text(int32_t number) {
    vsm::VsmManager* m = Sampler().vsm;
    const char* t = m ? m->Text(number) : nullptr;
    return t ? t : "";
}

// Draws a text over the panel background without erasing what lies under it.
void PanelDrawLabel(gui::HDC dc, int32_t x, int32_t y, const std::string& label) {
    gui::TextStyle style;
    style.colour = kInk;
    gui::DrawText(dc, x, y, label, style);
}

// A group box's title, on the background over the box's frame line.
void draw_group_title(gui::HDC dc, int32_t x, int32_t y, const std::string& title) {
    // The filled strip, two units wider than the text on both sides, interrupts the frame line:
    // the first title covers y 0 to 14 and its frame runs at y 6. The frame therefore has to be
    // drawn first.
    gui::FillRect(dc, {x - 2, y, x + gui::MeasureText(title, gui::TextStyle{}) + 2, y + 14}, kBackground);
    PanelDrawLabel(dc, x, y, title);
}

void draw_box(gui::HDC dc, const gui::Rect& r, const std::string& label) {
    gui::FillRect(dc, r, kField);
    gui::FrameRect(dc, r, kFrame);
    PanelDrawLabel(dc, r.left + 4, r.top + 2, label);
}

// Paints the whole window from the working settings, so a clicked choice shows before it is
// applied.
void draw(gui::HDC dc, const gui::Rect& client) {
    const VsmSettings& w = Sampler().vsm_working;
    gui::FillRect(dc, client, kBackground);
    gui::FrameRect(dc, {4, 6, kWidth - 4, 118}, kFrame);
    draw_group_title(dc, 10, 0, text(1002));
    gui::FillRect(dc, kSwitch, kField);
    gui::FrameRect(dc, kSwitch, kInk);
    if (w.streaming_on & 1)
        gui::FillRect(dc, {kSwitch.left + 3, kSwitch.top + 3, kSwitch.right - 3, kSwitch.bottom - 3}, kInk);
    PanelDrawLabel(dc, 30, 21, text(1003));
    PanelDrawLabel(dc, 12, 45, text(1004));
    // Settings start at 2 and label numbers at 1010, hence the subtraction: a setting of 3 shows
    // label 1011. The buffer counts work the same way from 1016.
    draw_box(dc, kBlockChoice, text(1010 + ValidStreamSetting(w.block_size) - 2));
    PanelDrawLabel(dc, 12, 65, text(1005));
    draw_box(dc, kCountChoice, text(1016 + ValidStreamSetting(w.buffer_count) - 2));
    // The block size is widened before the multiplication, so a large product does not overflow 32
    // bits.
    const int64_t memory = int64_t(StreamBlockSize(w.block_size)) * StreamBufferCount(w.buffer_count);
    PanelDrawLabel(dc, 12, 88, text(1006));
    PanelDrawLabel(dc, 120, 88, audio::FormatMemorySize(memory));
    PanelDrawLabel(dc, 12, 100, text(1013));

    gui::FrameRect(dc, {4, 128, kWidth - 4, 170}, kFrame);
    draw_group_title(dc, 10, 122, text(1007));
    // The stored figures are drawn, not the live counters, so refresh_statistics compares against
    // what the window really shows.
    const SamplerState& st = Sampler();
    PanelDrawLabel(dc, 12, 136, text(1008));
    PanelDrawLabel(dc, 120, 136, std::to_string(st.vsm_shown_requests));
    PanelDrawLabel(dc, 12, 152, text(1009));
    PanelDrawLabel(dc, 120, 152, std::to_string(st.vsm_shown_misses));

    for (auto [r, label] : {std::pair{kApply, text(1014)}, std::pair{kOk, text(1015)}}) {
        gui::FillRect(dc, r, kBackground);
        gui::FrameRect(dc, r, kInk);
        // Centres the label: in the 110 wide kApply, a text 50 wide starts 30 in, at x = 40.
        const int32_t tw = gui::MeasureText(label, gui::TextStyle{});
        PanelDrawLabel(dc, r.left + (r.width() - tw) / 2, r.top + 5, label);
    }
}

gui::HWND window() {
    return static_cast<gui::HWND>(Sampler().vsm_window);
}

// No erasing is asked for, since draw fills the whole client area itself. Without a window this
// does nothing.
void redraw() {
    if (gui::HWND w = window()) {
        gui::InvalidateRect(w, nullptr, false);
        gui::UpdateWindow(w);
    }
}

// Answers whether the shown statistics changed.
bool refresh_statistics() {
    SamplerState& st = Sampler();
    // Without a stream cache both figures count as 0.
    StreamCache* c = st.cache.load();
    const int32_t requests = c ? c->requests.load() : 0;
    // Pending hits are shown as misses: 3 misses and 2 pending hits give 5.
    const int32_t misses = c ? c->misses.load() + c->pending_hits.load() : 0;
    if (requests == st.vsm_shown_requests && misses == st.vsm_shown_misses) return false;
    st.vsm_shown_requests = requests;
    st.vsm_shown_misses = misses;
    return true;
}

void click(int32_t x, int32_t y) {
    VsmSettings& w = Sampler().vsm_working;
    // Steps through 2, 3, 4 and back to 2, starting from the validated setting, so an invalid
    // stored value is put right by the first click.
    auto cycle = [](uint8_t& v) { v = uint8_t(ValidStreamSetting(v) == 4 ? 2 : ValidStreamSetting(v) + 1); };
    if (inside(kSwitch, x, y)) {
        // Flips bit 0 alone, the bit that draw tests; the other bits are kept.
        w.streaming_on ^= 1;
    } else if (inside(kBlockChoice, x, y)) {
        cycle(w.block_size);
    } else if (inside(kCountChoice, x, y)) {
        cycle(w.buffer_count);
    } else if (inside(kApply, x, y)) {
        VsmApplySettings(true);
        refresh_statistics();
    } else if (inside(kOk, x, y)) {
        VsmApplySettings(false);
        // Returns straight after this instead of reaching redraw, as the window has been
        // destroyed.
        gui::DestroyWindow(window());
        return;
    } else {
        return;
    }
    redraw();
}

void idle() {
    // The manager goes first, so any change it makes to the counters shows in the same pass. The
    // window is repainted just when a figure changed, not on every idle call.
    if (vsm::VsmManager* m = Sampler().vsm) m->Idle();
    if (refresh_statistics()) redraw();
}

} // namespace

// Needs the manager, which supplies the title and labels, and answers false without it. If the
// window is already open, it is repainted and no second one is made.
bool VsmOpenSettingsWindow() {
    SamplerState& st = Sampler();
    vsm::VsmManager* m = st.vsm;
    if (!m) return false;
    if (gui::HWND w = window(); w && gui::IsWindow(w)) {
        redraw();
        return true;
    }
    // Taken before the window exists, so the first paint shows current figures.
    refresh_statistics();
    app::EditorWindowContent content;
    content.draw = draw;
    content.click = click;
    content.idle = idle;
    // Clearing the handle makes window() return null, so a later redraw does nothing and the next
    // open builds a new window.
    content.closed = [] { Sampler().vsm_window = nullptr; };
    st.vsm_window =
        app::OpenEditorWindow(m->Title() ? m->Title() : "", std::move(content), 120, 120, kWidth, kHeight, 0);
    return st.vsm_window != nullptr;
}

} // namespace mizar::sampler
