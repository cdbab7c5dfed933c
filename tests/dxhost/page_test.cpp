// Editor pages drawn inside a host window of the window layer, and their picture on the screen.
#include "dxhost/catalog.h"
#include "dxhost/factory.h"
#include "test_filters.h"
#include "testsupport/checkout_paths.h"

#include "platform/gui/application.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/native_window.h"
#include "platform/gui/paint.h"
#include "platform/store/registry.h"
#include "testsupport/gui_screen.h"
#include "testsupport/testsupport.h"

#include <QImage>
#include <QLabel>
#include <QSlider>
#include <QWidget>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace mizar;
using namespace mizar::dxhost;
using namespace mizar::gui;
using platform::Hive;
using platform::Registry;

namespace {

// Returning 1 for WM_INITDIALOG lets the dialog set the default focus; 0 leaves the other messages
// to the default handling.
intptr_t HostProc(HWND, uint32_t message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? 1 : 0; }

} // namespace

// Uses no fixture, so the test registers the servers itself and takes everything down by hand at
// the end: editor, window, instance, factory, lists.
TEST(EditorPage, DrawsInsideTheHostWindow) {
    test::ScopedHome home;
    // Static, because Qt needs the argument strings to stay valid for as long as its application
    // object lives.
    static char arg0[] = "dxhost_tests";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(GuiStartup(1, argv));
    FreeDxLists();
    ds::RegisterInprocServer(ds::CLSID_DsVelmorSrc, DXTEST_MIZ_DS);
    ds::RegisterInprocServer(ds::CLSID_DsVelmorRender, DXTEST_MIZ_DS);
    for (int i = 0; i < dxtest::kCount; ++i) ds::RegisterInprocServer(dxtest::Clsid(i), DXTEST_FILTERS);
    Registry::SetString(Hive::LocalMachine, "SOFTWARE\\Classes\\Filter\\" + ds::GuidToText(dxtest::Clsid(dxtest::kPaged)),
                        "", "Paged");
    DxPluginFactory* f = CreateDxFactory(nullptr);
    ASSERT_TRUE(f);
    DxPluginInstance* in = f->ops->create(f, 0);
    ASSERT_TRUE(in);
    in->ops->set_layout(in, 1, 1);
    ASSERT_EQ(in->ops->open(in, 0, 44100, 0), 0);

    DialogTemplateWriter t(WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_CENTER, 0, 0, 240, 170, "Plug-in editor",
                           "MS Sans Serif", 8);
    // Held in a local so that the template bytes are still alive while the dialog is created from
    // them.
    const std::vector<uint8_t> bytes = t.Bytes();
    HWND host = CreateDialogIndirectParam(bytes.data(), bytes.size(), nullptr, HostProc, 0);
    ASSERT_TRUE(host);
    auto* host_widget = static_cast<QWidget*>(NativeWidgetOf(host));
    ASSERT_TRUE(host_widget);
    EXPECT_EQ(NativeWidgetOf(nullptr), nullptr);

    int32_t origin[2] = {10, 20};
    // Set before the editor opens, since it decides where the page is placed: 10,20 with the
    // page's own 300 by 200.
    in->ops->editor_origin(in, origin);
    ASSERT_EQ(in->ops->open_editor(in, host_widget, 0), 0);
    // The slider is found by its object name, which works only because the page joins the host
    // widget's own tree.
    auto* level = host_widget->findChild<QSlider*>("level");
    ASSERT_TRUE(level);
    QWidget* page = level->parentWidget();
    EXPECT_EQ(page->geometry(), QRect(10, 20, 300, 200));
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(host_widget->findChild<QLabel*>("heading")->text(), "Pass-through settings");

    // Opening page 1 takes page 0 away.
    ASSERT_EQ(in->ops->open_editor(in, host_widget, 1), 0);
    // Each page has one slider of this name, so a count of 1 shows that page 0 was removed and not
    // just hidden.
    EXPECT_EQ(host_widget->findChildren<QSlider*>("level").size(), 1);
    EXPECT_EQ(host_widget->findChild<QLabel*>("heading")->text(), "More");
    // Back to page 0, the page that the pictures below show.
    ASSERT_EQ(in->ops->open_editor(in, host_widget, 0), 0);

    const std::string out = test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    ASSERT_TRUE(GrabWindowToPng(host, out + "dx_editor_page_window.png"));
    if (std::getenv("MIZAR_SCREEN_CHECK")) {
        const std::string shot = out + "dx_editor_page_screen.png";
        // Starts above the limit so that at least one picture is taken.
        double differ = 1;
        // The screen may lag behind the window, so up to 40 pictures are taken, stopping at the
        // first that differs by less than 0.02.
        for (int i = 0; i < 40 && differ >= 0.02; ++i) {
            mizar::test::SettleScreen();
            ASSERT_TRUE(GrabScreenToPng(shot));
            differ = mizar::test::ScreenDifference(host, shot);
        }
        EXPECT_LT(differ, 0.02);
    }
    EXPECT_EQ(in->ops->close_editor(in), 0);
    // Checked while the host window still exists, so it is closing the editor that removed the
    // page.
    EXPECT_FALSE(host_widget->findChild<QSlider*>("level"));
    DestroyWindow(host);
    in->ops->close(in);
    in->ops->destroy(in, 1);
    f->ops->destroy(f, 1);
    FreeDxLists();
}

TEST(EditorPageScreen, VirtualXServerShowsThePage) {
    // The same variable turns on the screen comparison above; skipping here keeps a child run from
    // starting another one.
    if (std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "inside the child";
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run";
    // Selects the other test by its full name, so renaming that test means changing this string
    // too.
    EXPECT_EQ(test::RunSelfUnderXvfb("EditorPage.DrawsInsideTheHostWindow"), 0) << "the screen differs; run it by hand";
}
