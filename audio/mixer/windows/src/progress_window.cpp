/*
 * Runs two small popup windows, a progress box for audio file work and a status box for background
 * jobs. The Install functions put them behind hooks, so the file and job code can drive them
 * without knowing the window code. The progress box keeps its own record, which an update changes
 * and repaints at once. The status box stores no job data and asks the job list again at each
 * paint. Both share one WindowsState, where a non-null handle means the window is open: opening
 * again then does nothing, and updates without a window are dropped.
 */
#include "audio/mixer/windows/progress_window.h"

#include <algorithm>

#include "app/platform/file_layer_hooks.h"
#include "audio/files/background_jobs.h"
#include "platform/core/clock.h"
#include "platform/gui/application.h"
#include "platform/gui/messages.h"
#include "platform/gui/window.h"

namespace mizar::audio::windows {
namespace {

constexpr const char* kProgressClass = "AudioProgressWindow";
constexpr const char* kStatusClass = "BackgroundStatusWindow";
const uint32_t kBack = gui::Rgb(212, 208, 200), kText = gui::Rgb(0, 0, 0), kBarFill = gui::Rgb(0, 0, 128),
               kBarFrame = gui::Rgb(64, 64, 64), kBarRest = gui::Rgb(255, 255, 255),
               kRemainingBack = gui::Rgb(0xA0, 0xA0, 0xA0);

// Single state for both windows, reached through S(). The window procedures clear the handles on
// WM_DESTROY, so a window destroyed from elsewhere also counts as closed.
struct WindowsState {
    gui::HWND progress = nullptr;
    AudioProgressRecord record;
    gui::HWND status = nullptr;
    gui::Point status_place{20, 40}; // kept while the program runs
    // Seconds last drawn in the status window; -1 means that nothing drawn there can be relied on.
    int32_t remaining_shown = -1;
};
WindowsState& S() {
    static WindowsState s;
    return s;
}

void centred(gui::HDC dc, int32_t y, int32_t width, const std::string& text, const gui::TextStyle& style) {
    // Both sides are erased, so a shorter text leaves nothing of a longer one.
    gui::FillRect(dc, {0, y, width, y + style.pixel_height + 4}, kBack);
    gui::DrawText(dc, (width - gui::MeasureText(text, style)) / 2, y, text, style);
}

// The frame lies one pixel outside the given box, so callers must leave that margin free. Fill and
// rest together cover the whole box, which is why no erase is needed before a redraw.
void bar(gui::HDC dc, int32_t x, int32_t y, int32_t width, int32_t fill) {
    fill = std::clamp(fill, 0, width);
    gui::FillRect(dc, {x, y, x + fill, y + kProgressBarHeight}, kBarFill);
    gui::FillRect(dc, {x + fill, y, x + width, y + kProgressBarHeight}, kBarRest);
    gui::FrameRect(dc, {x - 1, y - 1, x + width + 1, y + kProgressBarHeight + 1}, kBarFrame);
}

void ensure_class(const char* name, gui::WindowProc proc, uint32_t style) {
    if (gui::IsWindowClassRegistered(name)) return;
    gui::WindowClass c;
    c.name = name;
    c.proc = proc;
    c.style = style;
    gui::RegisterWindowClass(c);
}

gui::LRESULT progress_proc(gui::HWND w, uint32_t message, gui::WPARAM wparam, gui::LPARAM lparam) {
    switch (message) {
    case gui::WM_PAINT: {
        gui::PaintInfo info;
        if (gui::HDC dc = gui::BeginPaint(w, &info)) {
            AudioProgressPaint(dc, S().record);
            gui::DeleteDC(dc); // its painter ends with it, before the window can go
            gui::EndPaint(w, &info);
        }
        return 0;
    }
    case gui::WM_DESTROY:
        // The comparison keeps the late end of an older window from clearing the handle of a newer
        // one.
        if (S().progress == w) S().progress = nullptr;
        return 0;
    default:
        return gui::DefWindowProc(w, message, wparam, lparam);
    }
}

gui::LRESULT status_proc(gui::HWND w, uint32_t message, gui::WPARAM wparam, gui::LPARAM lparam) {
    switch (message) {
    case gui::WM_PAINT: {
        gui::PaintInfo info;
        if (gui::HDC dc = gui::BeginPaint(w, &info)) {
            // Has to come before the paint call, which skips the remaining time when it equals the
            // value last shown.
            S().remaining_shown = -1; // a new paint draws the remaining time again
            BackgroundStatusPaint(dc, platform::TickCount());
            gui::DeleteDC(dc);
            gui::EndPaint(w, &info);
        }
        return 0;
    }
    case gui::WM_LBUTTONDBLCLK:
        // Double clicks arrive here because the class is registered with CS_DBLCLKS.
        files::BackgroundJobsAskAll(2);
        return 0;
    case gui::WM_CLOSE:
        // Closing by hand takes the same route as closing by code, so the window's place is
        // remembered. The default handling would destroy the window without saving it.
        BackgroundStatusWindowClose();
        return 0;
    case gui::WM_DESTROY:
        if (S().status == w) S().status = nullptr;
        return 0;
    default:
        return gui::DefWindowProc(w, message, wparam, lparam);
    }
}

} // namespace

// Scales current/total to pixels: 3 of 4 fills three quarters of the bar. A total of 0 gives a
// full bar and avoids the division. The product is taken in 64 bits because current times the
// width could overflow 32, and the clamp holds values below 0 or beyond the total inside the bar.
int32_t AudioProgressFill(int32_t current, int32_t total) {
    if (total == 0) return kProgressBarWidth;
    const int64_t fill = int64_t(current) * kProgressBarWidth / total;
    return int32_t(std::clamp<int64_t>(fill, 0, kProgressBarWidth));
}

void AudioProgressPaint(gui::HDC dc, const AudioProgressRecord& r) {
    gui::TextStyle style;
    style.pixel_height = 13;
    style.colour = kText;
    // Erases down to just above the bar's frame; the bar covers its own area, so it doesn't flash
    // on each update.
    gui::FillRect(dc, {0, 0, kProgressWidth, kProgressBarY - 2}, kBack);
    const bool has_title = !r.title.empty();
    if (has_title) centred(dc, 42, kProgressWidth, r.quote ? "\"" + r.title + "\"" : r.title, style);
    // The line sits above the title, at 16 against 42. Without a title it moves down to 26, nearer
    // the middle of the free space.
    if (!r.line.empty()) centred(dc, has_title ? 16 : 26, kProgressWidth, r.line, style);
    bar(dc, kProgressBarX, kProgressBarY, kProgressBarWidth, AudioProgressFill(r.current, r.total));
}

// Does nothing when the window is already open, so the texts and numbers of a running operation
// survive a second call.
void AudioProgressWindowOpen() {
    WindowsState& s = S();
    if (s.progress) return;
    ensure_class(kProgressClass, &progress_proc, 0);
    const gui::Rect area = gui::GetWorkArea();
    const int32_t x = area.left + (area.right - area.left - kProgressWidth) / 2;
    const int32_t y = area.top + (area.bottom - area.top - kProgressHeight) / 2;
    // Cleared before the window exists, since a paint reads this record and would otherwise show
    // the previous operation.
    s.record = AudioProgressRecord{};
    s.progress = gui::CreateWindowEx(0, kProgressClass, "", gui::WS_POPUP | gui::WS_BORDER, x, y,
                                     kProgressWidth, kProgressHeight, nullptr, 0, nullptr);
    if (!s.progress) return;
    gui::ShowWindow(s.progress, gui::SW_SHOW);
    gui::InvalidateRect(s.progress, nullptr, true);
    // Paints now instead of waiting for the message loop, which may not run while the caller is
    // busy with its work.
    gui::UpdateWindow(s.progress);
}

// A null title or line keeps the text shown before, while an empty string removes it. The numbers
// and the quote flag are replaced on each call. The window repaints before this returns.
void AudioProgressWindowUpdate(int32_t current, int32_t total, const char* title, const char* line,
                               bool quote) {
    WindowsState& s = S();
    if (!s.progress) return;
    s.record.current = current;
    s.record.total = total;
    if (title) s.record.title = title;
    if (line) s.record.line = line;
    s.record.quote = quote;
    gui::InvalidateRect(s.progress, nullptr, false);
    gui::UpdateWindow(s.progress);
}

void AudioProgressWindowClose(int32_t) {
    if (S().progress) gui::DestroyWindow(S().progress);
    // WM_DESTROY normally has cleared the handle already; this makes the closed state certain.
    S().progress = nullptr;
}

bool AudioProgressWindowIsOpen() {
    return S().progress != nullptr;
}

bool AudioProgressWindowToPng(const std::string& path) {
    return S().progress && gui::GrabWindowToPng(S().progress, path);
}

void AudioProgressWindowInstall() {
    // Starts from the hooks now in place and replaces three of them, so the others stay as they
    // were set.
    app::AudioFileHooks hooks = app::GetAudioFileHooks();
    hooks.progress_show = [] { AudioProgressWindowOpen(); };
    hooks.progress_update = [](int32_t current, int32_t total, const std::string& title,
                               const std::string& line, int32_t flag) {
        // Both texts are non-null here, so an update through the hook replaces title and line each
        // time, even with empty ones.
        AudioProgressWindowUpdate(current, total, title.c_str(), line.c_str(), flag != 0);
    };
    hooks.progress_close = [] { AudioProgressWindowClose(0); };
    app::SetAudioFileHooks(hooks);
}

// --- Status window ---

void BackgroundStatusPaint(gui::HDC dc, uint32_t now) {
    files::BackgroundJob* job = files::BackgroundJobHead();
    gui::TextStyle style;
    style.pixel_height = 11;
    style.colour = kText;
    gui::FillRect(dc, {0, 0, kStatusWidth, kStatusBarY - 1}, kBack);
    const std::string text = files::BackgroundStatusText(job);
    gui::DrawText(dc, (kStatusWidth - gui::MeasureText(text, style)) / 2, 3, text, style);
    const files::BackgroundStatusBar b = files::BackgroundStatusBarOf(job, now);
    bar(dc, kStatusBarX, kStatusBarY, files::kStatusBarWidth, job ? b.fill : 0);
    if (b.remaining_seconds != S().remaining_shown) {
        gui::FillRect(dc, {0, kStatusBarY + 12, kStatusWidth, kStatusHeight}, kBack);
        if (b.remaining_seconds > 0) {
            const std::string remaining = files::BackgroundRemainingText(b.remaining_seconds);
            const int32_t w = gui::MeasureText(remaining, style);
            // The grey box reaches 3 pixels past the text on both sides: a text 40 wide gets a box
            // 46 wide.
            gui::FillRect(dc,
                          {(kStatusWidth - w) / 2 - 3, kStatusBarY + 13, (kStatusWidth + w) / 2 + 3,
                           kStatusBarY + 13 + style.pixel_height + 3},
                          kRemainingBack);
            gui::DrawText(dc, (kStatusWidth - w) / 2, kStatusBarY + 14, remaining, style);
        }
        S().remaining_shown = b.remaining_seconds;
    }
}

// Opens at the place where the window was last closed, or at 20, 40 the first time. Unlike the
// progress window it doesn't force a paint, so it appears drawn once messages are handled.
void BackgroundStatusWindowOpen() {
    WindowsState& s = S();
    if (s.status) return;
    ensure_class(kStatusClass, &status_proc, gui::CS_DBLCLKS);
    s.status = gui::CreateWindowEx(0, kStatusClass, "Background",
                                   gui::WS_POPUP | gui::WS_CAPTION | gui::WS_SYSMENU, s.status_place.x,
                                   s.status_place.y, kStatusWidth, kStatusHeight, nullptr, 0, nullptr);
    if (!s.status) return;
    gui::ShowWindow(s.status, gui::SW_SHOW);
    gui::InvalidateRect(s.status, nullptr, true);
}

// Just marks the window for painting; several changes in a row can end in one paint.
void BackgroundStatusWindowRefresh() {
    if (!S().status) return;
    gui::InvalidateRect(S().status, nullptr, false);
}

void BackgroundStatusWindowClose() {
    WindowsState& s = S();
    if (!s.status) return;
    // The place must be read while the window still exists.
    const gui::Rect r = gui::GetWindowRect(s.status);
    s.status_place = {r.left, r.top};
    gui::DestroyWindow(s.status);
    s.status = nullptr;
}

bool BackgroundStatusWindowIsOpen() {
    return S().status != nullptr;
}

bool BackgroundStatusWindowToPng(const std::string& path) {
    if (!S().status) return false;
    // Draws pending changes first, so that the picture shows the current state of the jobs.
    gui::UpdateWindow(S().status);
    return gui::GrabWindowToPng(S().status, path);
}

void BackgroundStatusWindowInstall() {
    files::BackgroundJobHooks hooks = files::BackgroundJobHooksOf();
    hooks.open_status_window = [] { BackgroundStatusWindowOpen(); };
    // The number of jobs decides: at 0 the window closes, otherwise it is repainted. A refresh
    // never opens it, so a window closed by the user stays closed until open_status_window is
    // called.
    hooks.status_changed = [] {
        if (files::BackgroundJobCount() == 0)
            BackgroundStatusWindowClose();
        else
            BackgroundStatusWindowRefresh();
    };
    files::SetBackgroundJobHooks(hooks);
}

} // namespace mizar::audio::windows
