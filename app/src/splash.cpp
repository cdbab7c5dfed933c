/*
 * Shows the start-up picture with the version and a status line that the start-up code updates
 * through a sink. One static state holds the window record, the picture, the current line and a
 * log of the lines shown. CreateSplashWindow draws the picture and sets the sink, SplashShowStatus
 * repaints the strip at once, and CloseSplashWindow releases the picture and the sink. A click may
 * close the window earlier, after which status calls do nothing.
 */
#include "app/splash.h"

#include "app/platform/alert.h"
#include "app/platform/startup_status.h"
#include "app/shell_globals.h"
#include "app/startup.h"
#include "app/window_record.h"
#include "platform/gui/application.h"
#include "platform/gui/paint.h"
#include "platform/gui/window.h"

#include <cmath>

namespace mizar::app {
namespace {

// Where the picture's parts go (pixels of the 400 x 417 display).
constexpr gui::Point kVersionDigitsAt{60, 125};
constexpr int kDigitAdvance = 9;
constexpr int kPointAdvance = 5;
constexpr gui::Point kVersionTextAt{5, 35};
constexpr gui::Rect kProgressStrip{8, 403, 400, 417};
constexpr uint32_t kSplashFlags = 3 | kFlagFixedSize | kFlagFloating | kFlagNoDocument | kFlagOwnCursor;

constexpr uint32_t kSkyTop = gui::Rgb(12, 14, 28);
constexpr uint32_t kSkyBottom = gui::Rgb(38, 32, 64);
constexpr uint32_t kStrip = gui::Rgb(24, 22, 44);
constexpr uint32_t kStarColour = gui::Rgb(236, 236, 255);
constexpr uint32_t kLineColour = gui::Rgb(110, 118, 170);
constexpr uint32_t kTextColour = gui::Rgb(226, 228, 240);
constexpr uint32_t kDimText = gui::Rgb(150, 154, 190);

// A null record means no splash window is open; the other functions test it before they draw.
struct SplashState {
    WindowRecord* record = nullptr;
    gui::HBITMAP picture = nullptr;
    std::string status;
    std::vector<std::string> log;
    void (*observer)(const char*) = nullptr;
};

SplashState& splash() {
    static SplashState s;
    return s;
}

// The right and bottom edges lie outside the shape, hence the extra 1: radius 3 at x = 92 spans 89
// to 96, seven pixels centred on 92. The wider, dimmer disc goes first and stays visible as a
// halo.
void draw_star(gui::HDC dc, int x, int y, int radius) {
    gui::FillEllipse(dc, gui::Rect{x - radius - 2, y - radius - 2, x + radius + 3, y + radius + 3},
                     gui::Rgb(70, 72, 120));
    gui::FillEllipse(dc, gui::Rect{x - radius, y - radius, x + radius + 1, y + radius + 1}, kStarColour);
}

// The picture: a night sky with seven stars joined as a dipper, the double star at the bend of
// its handle marked, and the product name under it.
gui::HBITMAP draw_picture() {
    gui::HBITMAP bmp = gui::CreateBitmap(kSplashWidth, kSplashHeight);
    gui::HDC dc = gui::CreateBitmapDC(bmp);
    gui::FillGradient(dc, gui::Rect{0, 0, kSplashWidth, kSplashHeight}, kSkyTop, kSkyBottom);
    // Fixed multipliers scatter the dots, so the sky is the same at each start: i = 3 gives x =
    // 484 % 400 = 84, y = 260 and brightness 90 + 111 = 201.
    for (int i = 0; i < 90; ++i) {
        int x = (i * 149 + 37) % kSplashWidth;
        int y = (i * 83 + 11) % 380;
        uint8_t v = uint8_t(90 + (i * 37) % 120);
        gui::FillRect(dc, gui::Rect{x, y, x + 1, y + 1},
                      gui::Rgb(v, v, uint8_t(v + 20 > 255 ? 255 : v + 20)));
    }
    const gui::Point stars[7] = {{92, 250},  {150, 232}, {204, 236}, {250, 256},
                                 {262, 318}, {338, 326}, {352, 262}};
    for (int i = 0; i + 1 < 7; ++i)
        gui::DrawLine(dc, stars[i], stars[i + 1], kLineColour, 1);
    // Closes the bowl between stars 3 and 6; stars 0 to 3 remain the handle.
    gui::DrawLine(dc, stars[3], stars[6], kLineColour, 1);
    for (int i = 0; i < 7; ++i)
        draw_star(dc, stars[i].x, stars[i].y, i == 1 ? 4 : 3);
    draw_star(dc, stars[1].x + 9, stars[1].y - 7, 1); // the faint companion

    gui::TextStyle title;
    title.pixel_height = 38;
    title.bold = true;
    title.colour = kTextColour;
    int w = gui::MeasureText(kProductName, title);
    gui::DrawText(dc, (kSplashWidth - w) / 2, 160, kProductName, title);
    gui::TextStyle sub;
    sub.pixel_height = 13;
    sub.colour = kDimText;
    const char* line = "MIDI and audio sequencer";
    w = gui::MeasureText(line, sub);
    gui::DrawText(dc, (kSplashWidth - w) / 2, 204, line, sub);
    gui::FillRect(dc, gui::Rect{0, kProgressStrip.top - 6, kSplashWidth, kSplashHeight}, kStrip);
    gui::FrameRect(dc, gui::Rect{0, 0, kSplashWidth, kSplashHeight}, gui::Rgb(80, 84, 130), 1);
    // Only the drawing context ends here; the bitmap passes to the caller and lives until
    // CloseSplashWindow deletes it.
    gui::DeleteDC(dc);
    return bmp;
}

// The version number from digit images: each digit advances 9 pixels, a point 5.
void draw_version_digits(gui::HDC dc) {
    gui::TextStyle digit;
    digit.pixel_height = 15;
    digit.bold = true;
    digit.colour = kTextColour;
    int x = kVersionDigitsAt.x;
    // With the text "4.7" the characters start at x = 60, 69 and 74.
    for (const char* p = kVersionShort; *p; ++p) {
        gui::DrawText(dc, x, kVersionDigitsAt.y, std::string(1, *p), digit);
        x += *p == '.' ? kPointAdvance : kDigitAdvance;
    }
}

void draw_progress(gui::HDC dc) {
    // The whole strip is filled first, so a short line leaves no remains of a longer one and an
    // empty status clears it.
    gui::FillRect(dc, kProgressStrip, kStrip);
    gui::TextStyle text;
    text.pixel_height = 11;
    text.colour = kTextColour;
    gui::DrawText(dc, kProgressStrip.left, kProgressStrip.top, splash().status, text);
}

// The version and status are drawn over the stored picture at each paint, so an uncovered window
// shows the latest line again.
int32_t splash_paint(intptr_t, intptr_t, intptr_t) {
    SplashState& s = splash();
    gui::HDC dc = CurrentDC();
    if (!dc || !s.picture) return 0;
    gui::HDC src = gui::CreateBitmapDC(s.picture);
    gui::BitBlt(dc, 0, 0, kSplashWidth, kSplashHeight, src, 0, 0);
    gui::DeleteDC(src);
    draw_version_digits(dc);
    gui::TextStyle small;
    small.pixel_height = 11;
    small.colour = kDimText;
    gui::DrawText(dc, kVersionTextAt.x, kVersionTextAt.y, kVersionFull, small);
    draw_progress(dc);
    return 0;
}

// Clearing the record turns later status calls into no-ops and lets CreateSplashWindow open a new
// window. The log and the picture are kept.
int32_t splash_destroyed(intptr_t, intptr_t, intptr_t) {
    SplashState& s = splash();
    s.record = nullptr;
    s.status.clear();
    return 0;
}

int32_t splash_click(intptr_t, intptr_t, intptr_t) {
    PostCloseCurrentWindow();
    return 0;
}

} // namespace

gui::Rect SplashRect(const gui::Rect& work) {
    // Centred, then raised by 3 pixels: a work area of 1920 x 1080 at 0, 0 gives left 760 and top
    // (1080 - 417) / 2 - 3 = 328.
    int left = work.left + (work.width() - kSplashWidth) / 2;
    int top = work.top + (work.height() - kSplashHeight) / 2 - 3;
    return gui::Rect{left, top, left + kSplashWidth, top + kSplashHeight};
}

void CreateSplashWindow() {
    SplashState& s = splash();
    if (s.record) return;
    s.log.clear();
    s.status.clear();
    if (!s.picture) s.picture = draw_picture();
    WindowRecord* r = NewWindowRecord(kSplashFlags, 0);
    r->handlers[kPaint] = splash_paint;
    r->handlers[kDestroy] = splash_destroyed;
    r->handlers[kClick] = splash_click;
    // Set before the window is made, so a handler called during creation already finds the record;
    // a failed creation takes it back.
    s.record = r;
    gui::HWND w = CreateWindowRecord(r, SplashRect(gui::GetWorkArea()), kProductName);
    if (!w) {
        s.record = nullptr;
        return;
    }
    // Keys typed on the picture wait for the frame: the program acts on them once its song is open.
    gui::HoldKeyMessages(w, true);
    gui::ShowWindow(w, gui::SW_SHOW);
    SetStartupStatusSink(SplashShowStatus);
    SplashShowStatus("Initializing Event Memory...");
}

// Null clears the line without adding to the log, yet the observer still hears of it. With no
// window open, neither the log nor the observer gets the text.
void SplashShowStatus(const char* text) {
    SplashState& s = splash();
    if (!s.record || !s.record->window) return;
    s.status = text ? text : "";
    if (text) s.log.push_back(s.status);
    gui::HDC dc = gui::GetDC(s.record->window);
    draw_progress(dc);
    gui::ReleaseDC(s.record->window, dc);
    gui::UpdateWindow(s.record->window);
    gui::ProcessPendingEvents(); // the display shows the line now, not when the loop runs
    // Nothing after the event processing uses the record, as a click handled there may already
    // have closed the window.
    if (s.observer) s.observer(text);
}

void SetSplashStatusObserver(void (*observer)(const char* text)) {
    splash().observer = observer;
}

void SplashClearStatus() {
    SplashShowStatus(nullptr);
}

void CloseSplashWindow() {
    SplashState& s = splash();
    if (s.record && s.record->window) {
        // Keys held since the splash opened are handed to the frame before their window goes; if
        // start-up ended before a frame existed, there is nowhere to send them.
        if (gui::IsWindow(Shell().frameWindow))
            gui::RedirectKeyMessages(s.record->window, Shell().frameWindow);
        gui::DestroyWindow(s.record->window);
    }
    // This part runs even when a click has already closed the window, since the picture and the
    // sink outlast it. AppMain calls the function before the main loop and again after it.
    s.record = nullptr;
    gui::DeleteBitmap(s.picture);
    s.picture = nullptr;
    SetStartupStatusSink(nullptr);
}

gui::HWND SplashWindow() {
    return splash().record ? splash().record->window : nullptr;
}
std::string SplashStatusText() {
    return splash().status;
}
// The lines stay readable after the window has closed, until CreateSplashWindow next starts a new
// log.
const std::vector<std::string>& SplashStatusLog() {
    return splash().log;
}

} // namespace mizar::app
