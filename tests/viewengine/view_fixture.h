#pragma once
// Starts the window layer once per process and gives each test a fresh back buffer that the
// drawing layer draws into.
#include "app/platform/gdi.h"
#include "platform/gui/application.h"
#include "platform/gui/draw_surface.h"
#include "testsupport/testsupport.h"
#include "viewengine/draw/surface_device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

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

    mizar::test::ScopedHome home;
    std::unique_ptr<mizar::gui::DrawSurface> surface;
    std::unique_ptr<mizar::view::SurfaceDevice> device;
};
