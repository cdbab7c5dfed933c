#pragma once
// Starts the window layer once per process and gives each test a fresh back buffer that the
// drawing layer draws into.
#include "app/platform/gdi.h"
#include "platform/gui/application.h"
#include "platform/gui/draw_surface.h"
#include "testsupport/testsupport.h"
#include "viewengine/draw/port.h"
#include "viewengine/draw/surface_device.h"
#include "viewengine/hit_test.h"
#include "viewengine/spec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

inline constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000;

// A group of one child in a cell, the child's data `data_offset` bytes further on.
inline mizar::view::SpecEntry Single(int16_t x, int16_t y, int16_t w, int16_t h, mizar::view::SpecEntry* child,
                                     int32_t data_offset = 0) {
    mizar::view::SpecEntry e;
    e.kind = mizar::view::kSpecSingle;
    e.op1 = mizar::view::SpecOperand::Of(child);
    e.op2 = data_offset;
    e.x = x, e.y = y, e.width = w, e.height = h;
    return e;
}

class DrawTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static bool started = false;
        if (!started) {
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
            static int argc = 1;
            static char name[] = "viewengine_tests";
            static char* argv[] = {name, nullptr};
            started = mizar::gui::GuiStartup(argc, argv);
        }
    }
    void SetUp() override {
        surface = std::make_unique<mizar::gui::DrawSurface>(320, 240);
        device = std::make_unique<mizar::view::SurfaceDevice>(*surface);
        mizar::app::ResetGdi();
        mizar::app::SetGdiDevice(device.get());
        mizar::app::InitFonts();
    }
    void TearDown() override { mizar::app::SetGdiDevice(nullptr); }
    uint32_t px(int x, int y) const { return surface->Pixel(x, y); }
    // Pixels of the rectangle that are not white.
    int ink_count(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += px(x, y) != kWhite;
        return n;
    }
    bool ink_in(int x0, int y0, int x1, int y1) const { return ink_count(x0, y0, x1, y1) > 0; }
    // A fresh walk over a current 320 x 240 panel with its whole clip.
    void ResetPanel() {
        mizar::view::ResetPortLayer();
        mizar::view::ResetWalk();
        mizar::view::ResetHits();
        mizar::view::PortLayer().window_current = true;
        mizar::view::PortSetPanelRect(mizar::view::RectRecord{0, 0, 320, 240});
        mizar::view::PortResetClip();
    }

    mizar::test::ScopedHome home;
    std::unique_ptr<mizar::gui::DrawSurface> surface;
    std::unique_ptr<mizar::view::SurfaceDevice> device;
};
