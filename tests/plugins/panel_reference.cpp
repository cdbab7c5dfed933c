/*
 * Repaints a panel window, grabs it into a bitmap and counts the pixels that differ from a stored
 * PNG, where a single difference fails the running test. When the environment asks for it, the
 * same reference is then compared with a picture of the screen, taken again until it matches or
 * the time runs out. Pictures are written before they are compared, so a failing run leaves
 * something to look at. The mouse helpers send Qt events straight to the window's native widget
 * and drain the queues after each one, so a test can check the panel's state as soon as they
 * return.
 */
#include "panel_reference.h"

#include "platform/gui/application.h"
#include "platform/gui/gdi.h"
#include "platform/gui/native_window.h"
#include "platform/gui/paint.h"
#include "testsupport/testsupport.h"
#include "testsupport/virtual_screen.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace mizar::plugins::test {

std::string PanelOutputDir() {
    const std::string out = mizar::test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    return out;
}

void ExpectScreenShows(gui::HWND window, const QImage& reference, const std::string& name) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) return;
    const std::string shot = PanelOutputDir() + name + "_screen.png";
    // The server maps and draws the window in its own time: on a loaded machine the first dump
    // may still show the window before it or none, so the dump is asked again until it matches.
    int n = 0, compared = 0;
    bool grabbed = false;
    // The lambda writes n, compared and grabbed by reference, so the checks after the wait judge
    // the last try.
    mizar::test::WaitUntil(15000, 50, [&] {
        gui::ProcessPendingEvents();
        grabbed = gui::GrabScreenToPng(shot);
        // Answering true on a failed grab ends the wait at once; the assertion on grabbed below
        // then reports it.
        if (!grabbed) return true;
        const QImage screen = QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_RGB32);
        gui::Point at{0, 0};
        gui::ClientToScreen(window, &at);
        // The virtual screen may be narrower than the panel: the part it shows is compared.
        n = 0;
        compared = 0;
        for (int32_t y = 0; y < reference.height() && at.y + y < screen.height(); ++y)
            for (int32_t x = 0; x < reference.width() && at.x + x < screen.width(); ++x) {
                n += screen.pixel(at.x + x, at.y + y) != reference.pixel(x, y);
                ++compared;
            }
        // With no overlap n is 0 too, so compared > 0 keeps an empty comparison from passing as a
        // match.
        return n == 0 && compared > 0;
    });
    ASSERT_TRUE(grabbed);
    EXPECT_GT(compared, reference.width() * reference.height() / 2);
    EXPECT_EQ(n, 0) << "see " << shot;
}

gui::BitmapObject* GrabPanelAndCompare(gui::HWND window, const std::string& referenceDir,
                                       const std::string& name) {
    gui::InvalidateRect(window, nullptr, false);
    gui::UpdateWindow(window);
    // Several rounds, so that events posted while handling earlier ones are also handled before
    // the grab.
    for (int i = 0; i < 5; ++i)
        gui::ProcessPendingEvents();
    gui::BitmapObject* grab = gui::GrabWindowToBitmap(window);
    EXPECT_NE(grab, nullptr);
    if (!grab) return nullptr;
    const std::string written = PanelOutputDir() + name + "_grab.png";
    gui::SaveBitmapToPng(grab, written);
    const QImage reference =
        QImage(QString::fromStdString(referenceDir + name + ".png")).convertToFormat(QImage::Format_RGB32);
    EXPECT_FALSE(reference.isNull()) << "reference missing; compare " << written;
    // The grab still goes back without a reference, because the caller has to free it either way.
    if (reference.isNull()) return grab;
    int n = 0;
    for (int32_t y = 0; y < reference.height(); ++y)
        for (int32_t x = 0; x < reference.width(); ++x) {
            // QRgb keeps red in bits 16 to 23, the bitmap in its low byte, so the reference is
            // repacked: pure red 0xFFFF0000 becomes 0x0000FF. The mask drops the grab's top byte.
            const QRgb p = reference.pixel(x, y);
            n += (gui::BitmapPixel(grab, x, y) & 0xFFFFFF) !=
                 (uint32_t(qBlue(p)) << 16 | uint32_t(qGreen(p)) << 8 | uint32_t(qRed(p)));
        }
    EXPECT_EQ(n, 0) << "see " << written;
    ExpectScreenShows(window, reference, name);
    return grab;
}

void ExpectPanelReference(gui::HWND window, const std::string& referenceDir, const std::string& name) {
    gui::DeleteBitmap(GrabPanelAndCompare(window, referenceDir, name));
}

void PanelSendMouse(gui::HWND window, PanelMouse what, int x, int y) {
    auto* widget = static_cast<QWidget*>(gui::NativeWidgetOf(window));
    ASSERT_NE(widget, nullptr);
    const QEvent::Type type = what == PanelMouse::Down ? QEvent::MouseButtonPress
                              : what == PanelMouse::Up ? QEvent::MouseButtonRelease
                                                       : QEvent::MouseMove;
    // Qt's convention: a move names no button as its cause but lists the held ones, and a release
    // lists what is still held afterwards. Move therefore always means a drag with the left button
    // down.
    const Qt::MouseButton button = what == PanelMouse::Move ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = what == PanelMouse::Up ? Qt::NoButton : Qt::LeftButton;
    const QPointF local(x, y);
    QMouseEvent e(type, local, widget->mapToGlobal(local), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &e);
    gui::ProcessPendingEvents();
    // Handling the event may post messages to the toolkit's own queue; they are dispatched here,
    // before the caller looks at the result.
    gui::Msg msg;
    while (gui::PeekMessage(&msg))
        gui::DispatchMessage(&msg);
}

void PanelClick(gui::HWND window, int x, int y) {
    PanelSendMouse(window, PanelMouse::Down, x, y);
    PanelSendMouse(window, PanelMouse::Up, x, y);
}

void PanelDrag(gui::HWND window, int x0, int y0, int x1, int y1) {
    PanelSendMouse(window, PanelMouse::Down, x0, y0);
    PanelSendMouse(window, PanelMouse::Move, (x0 + x1) / 2, (y0 + y1) / 2);
    PanelSendMouse(window, PanelMouse::Move, x1, y1);
    PanelSendMouse(window, PanelMouse::Up, x1, y1);
}

} // namespace mizar::plugins::test
