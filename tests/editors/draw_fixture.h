/*
 * Draws into a 400 by 300 off-screen surface, so editor drawing code can run without a real window
 * and its pixels can be checked. Qt is started once per process, while the surface, its device and
 * the global port state are set up anew before each test. Tests draw, then read back through px
 * and count.
 */
#pragma once
// A fresh drawing layer, port and cell state over an off-screen back buffer, as a window being
// drawn has them.
#include "app/platform/gdi.h"
#include "editors/cell_drawing.h"
#include "platform/gui/application.h"
#include "platform/gui/draw_surface.h"
#include "testsupport/testsupport.h"
#include "viewengine/draw/port.h"
#include "viewengine/draw/surface_device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

class DrawTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 400, kHeight = 300;
    static constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000;

    static void SetUpTestSuite() {
        static bool started = false;
        if (!started) {
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
            // Static, because Qt needs argc and argv to outlive the application object.
            static int argc = 1;
            static char name[] = "editors_tests";
            static char* argv[] = {name, nullptr};
            started = mizar::gui::GuiStartup(argc, argv);
        }
    }
    void SetUp() override {
        surface = std::make_unique<mizar::gui::DrawSurface>(kWidth, kHeight);
        device = std::make_unique<mizar::view::SurfaceDevice>(*surface);
        mizar::app::ResetGdi();
        mizar::view::ResetPortLayer();
        mizar::editors::ResetCells();
        mizar::app::SetGdiDevice(device.get());
        mizar::app::InitFonts();
        mizar::view::PortLayer().window_current = true;
        mizar::view::PortSetPanelRect(mizar::view::RectRecord{0, 0, kWidth, kHeight});
        mizar::view::PortResetClip();
        mizar::view::Port().drawing = 1;
        mizar::view::RedrawParts() = 0x1001;
    }
    void TearDown() override {
        // Detached here because the global GDI layer would otherwise keep a pointer to a device
        // that is freed with the fixture.
        mizar::app::SetGdiDevice(nullptr);
        mizar::editors::ResetCells();
    }
    uint32_t px(int x, int y) const { return surface->Pixel(x, y); }
    // Keeps the high byte of each component and puts red lowest: red 0xFFFF, green 0x8000, blue 0
    // gives 0x0080FF.
    static uint32_t rgb(const mizar::app::ColorRecord& c) {
        return uint32_t(c.red >> 8) | uint32_t(c.green >> 8) << 8 | uint32_t(c.blue >> 8) << 16;
    }
    int count(int x, int y, int w, int h, uint32_t colour) const {
        int n = 0;
        for (int yy = y; yy < y + h; ++yy)
            for (int xx = x; xx < x + w; ++xx)
                n += px(xx, yy) == colour;
        return n;
    }

    mizar::test::ScopedHome home;
    std::unique_ptr<mizar::gui::DrawSurface> surface;
    std::unique_ptr<mizar::view::SurfaceDevice> device;
};
