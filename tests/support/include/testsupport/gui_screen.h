#pragma once
// For tests that compare a window of the program with what a virtual X server shows of it.
// Header-only: only tests that already link the window layer and Qt include it.
#include <QImage>
#include <QString>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/gui/application.h"
#include "platform/gui/paint.h"
#include "platform/gui/window.h"

namespace mizar::test {

// The share of the window's pixels that differ between its own image and the screen under it.
inline double ScreenDifference(gui::HWND window, const std::string& screen_png) {
    gui::BitmapObject* grab = gui::GrabWindowToBitmap(window);
    if (!grab) return 1;
    gui::Point at{0, 0};
    gui::ClientToScreen(window, &at);
    const QImage shot = QImage(QString::fromStdString(screen_png)).convertToFormat(QImage::Format_RGB32);
    const int32_t w = gui::BitmapWidth(grab), h = gui::BitmapHeight(grab);
    int64_t differ = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (!shot.valid(at.x + x, at.y + y)) {
                ++differ;
                continue;
            }
            const QRgb q = shot.pixel(at.x + x, at.y + y);
            const uint32_t s = uint32_t(qRed(q)) | uint32_t(qGreen(q)) << 8 | uint32_t(qBlue(q)) << 16;
            differ += gui::BitmapPixel(grab, x, y) != s;
        }
    gui::DeleteBitmap(grab);
    return w > 0 && h > 0 ? double(differ) / double(int64_t(w) * h) : 1;
}

// Lets the X server map and expose what was just shown.
inline void SettleScreen() {
    for (int i = 0; i < 10; ++i) {
        gui::ProcessPendingEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace mizar::test
