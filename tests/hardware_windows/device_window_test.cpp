// The device window on screen: an MDI child of the frame with the device's fields, the type strip
// and one row per element, and its picture under a virtual X server.
#include "hardware/windows/device_window_view.h"
#include "testsupport/checkout_paths.h"

#include "app/menu_items.h"
#include "app/shell_globals.h"
#include "app/status_bar.h"
#include "app/window_record.h"
#include "hardware/surface/assignment_list.h"
#include "hardware/surface/refresh.h"
#include "hardware/surface/setup.h"
#include "hardware/surface/surface_windows.h"
#include "platform/core/byteorder.h"
#include "platform/gui/draw_surface.h"
#include "platform/gui/window.h"
#include "viewengine/draw/port.h"
#include "viewengine/draw/surface_device.h"
#include "viewengine/typed_entry.h"
#include "windows_fixture.h"

#include <cstring>
#include <filesystem>
#include <png.h>
#include <unistd.h>
#include <vector>

using namespace mizar;
using namespace mizar::hardware::surface;

namespace {

std::string DeviceShotPath() {
    return test::TestBinaryDir() + "/test-output/surface-device-window.png";
}

std::string EditorShotPath() {
    return test::TestBinaryDir() + "/test-output/surface-element-editor.png";
}

class DeviceWindowTest : public WindowsTest {
protected:
    void TearDown() override {
        CloseAllSurfaceWindows();
        ResetSurfaceLayerForTest();
        SurfaceWindowHostSet() = SurfaceWindowHost{};
        WindowsTest::TearDown();
    }
    // The numbered model: patches A1 to H8 with names, then 12 faders.
    Handle OpenDevice() {
        OpenFrameAndSong();
        ResetSurfaceLayerForTest();
        SetSurfaceProgramFolder(SURFACE_FILES_ROOT);
        EXPECT_EQ(InitSurfaceSubsystem(), 1);
        InstallSurfaceWindowViews();
        Handle d = AddSurfaceDeviceOfModel(0x23, 3);
        if (!d) return nullptr;
        SelectSurfaceDevice(d);
        const char* names[] = {"Strings", "Brass", "Pad\x01\x02", "Choir"};
        for (int k = 0; k < 4; ++k)
            std::strcpy(reinterpret_cast<char*>(SetSurfaceElementDataSize(k, 16)), names[k]);
        SetSurfaceElementSelection(1, 1, 1);
        d->data[devhdr::kVersion] = 5;
        d->data[devhdr::kVersion + 2] = 1;
        return d;
    }
    void Pump() {
        for (int i = 0; i < 15; ++i) {
            gui::Msg m;
            for (int k = 0; k < 50 && gui::PeekMessage(&m); ++k)
                gui::DispatchMessage(&m);
            gui::ProcessPendingEvents();
            usleep(20000);
        }
    }
};

TEST_F(DeviceWindowTest, OpensAsAnMdiChildAndClosesWithItsRecord) {
    Handle d = OpenDevice();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(OpenSurfaceDeviceWindow(d), 1);
    SurfaceWindow* w = SurfaceWindows().front().get();
    app::WindowRecord* r = SurfaceWindowRecord(*w);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(gui::GetParent(r->window), app::Shell().mdiClient);
    EXPECT_EQ(r->type, kSurfaceWindowFlag + kDeviceWindow);
    // Clicks on the panel: a row selects its element, a tab shows its type alone, the toggle
    // switches the link flag.
    gui::InvalidateRect(r->window, nullptr, false);
    gui::UpdateWindow(r->window);
    int32_t x = 0, y = 0;
    ASSERT_TRUE(SurfaceWindowPartAt(*w, -2, 5, &x, &y));
    gui::SendMessage(r->window, gui::WM_LBUTTONDOWN, gui::MK_LBUTTON, gui::MakeLParam(x, y));
    gui::SendMessage(r->window, gui::WM_LBUTTONUP, 0, gui::MakeLParam(x, y));
    EXPECT_TRUE(platform::le16(d->data + kDeviceHeaderBytes + 8 * 5) & kElemSelected);
    EXPECT_FALSE(platform::le16(d->data + kDeviceHeaderBytes + 8 * 1) & kElemSelected);
    ASSERT_TRUE(SurfaceWindowPartAt(*w, 1, -1, &x, &y));
    gui::SendMessage(r->window, gui::WM_LBUTTONDOWN, gui::MK_LBUTTON, gui::MakeLParam(x, y));
    gui::SendMessage(r->window, gui::WM_LBUTTONUP, 0, gui::MakeLParam(x, y));
    EXPECT_EQ(VisibleElementRows(*w).size(), 12u);
    const bool linked = w->link;
    ASSERT_TRUE(SurfaceWindowPartAt(*w, -3, -1, &x, &y));
    gui::SendMessage(r->window, gui::WM_LBUTTONDOWN, gui::MK_LBUTTON, gui::MakeLParam(x, y));
    gui::SendMessage(r->window, gui::WM_LBUTTONUP, 0, gui::MakeLParam(x, y));
    EXPECT_NE(w->link, linked);
    // One notch down scrolls the list by one row.
    ASSERT_TRUE(SurfaceWindowPartAt(*w, -2, 0, &x, &y));
    EXPECT_EQ(app::CallWindowHandler(r, app::kScrollWheel, -120, 0, 0), 1);
    EXPECT_EQ(w->scroll, kDeviceRowHeight);
    gui::InvalidateRect(r->window, nullptr, false);
    Pump();
    int32_t x1 = 0, y1 = 0;
    EXPECT_FALSE(SurfaceWindowPartAt(*w, -2, 0, &x1, &y1)) << "the faders were shown alone";
    EXPECT_FALSE(SurfaceWindowPartAt(*w, -2, 64, &x1, &y1)) << "the first fader scrolled out";
    EXPECT_TRUE(SurfaceWindowPartAt(*w, -2, 65, &x1, &y1));
    ClickDataTypeTab(*w, -1, false); // all types again
    gui::InvalidateRect(r->window, nullptr, false);
    Pump();
    EXPECT_FALSE(SurfaceWindowPartAt(*w, -2, 0, &x1, &y1));
    ASSERT_TRUE(SurfaceWindowPartAt(*w, -2, 1, &x1, &y1));
    EXPECT_EQ(y1, y);
    EXPECT_EQ(app::CallWindowHandler(r, app::kScrollWheel, 360, 0, 0), 1);
    EXPECT_EQ(w->scroll, 0) << "not above the first row";
    // The same device again: the window comes to the front, no second one.
    ASSERT_EQ(OpenSurfaceDeviceWindow(d), 1);
    EXPECT_EQ(SurfaceWindows().size(), 2u) << "the front window shows it: a further window opens";
    // The user closes one: the layer forgets it.
    gui::SendMessage(r->window, gui::WM_CLOSE, 0, 0);
    Pump();
    EXPECT_EQ(SurfaceWindows().size(), 1u);
    // Deleting the device closes the other.
    DeleteSurfaceDevice(d);
    Pump();
    EXPECT_TRUE(SurfaceWindows().empty());
}

TEST_F(DeviceWindowTest, SpecialParametersValueObjectsAndTheModulesSlots) {
    Handle d = OpenDevice();
    ASSERT_NE(d, nullptr);
    SetSurfaceWindowOpenPosition(10, 10, 460, 300);
    ASSERT_EQ(OpenSurfaceDeviceWindow(d), 1);
    SurfaceWindow* w = SurfaceWindows().front().get();
    app::WindowRecord* r = SurfaceWindowRecord(*w);
    ASSERT_NE(r, nullptr);
    gui::InvalidateRect(r->window, nullptr, false);
    gui::UpdateWindow(r->window);
    int32_t x = 0, y = 0;
    ASSERT_TRUE(SurfaceWindowPartAt(*w, -5, -1, &x, &y)) << "the module has a settings panel";
    EXPECT_TRUE(SpecialParametersOpen(*w));
    int32_t row_x = 0, row_y = 0;
    ASSERT_TRUE(SurfaceWindowPartAt(*w, -2, 0, &row_x, &row_y));
    gui::SendMessage(r->window, gui::WM_LBUTTONDOWN, gui::MK_LBUTTON, gui::MakeLParam(x, y));
    gui::SendMessage(r->window, gui::WM_LBUTTONUP, 0, gui::MakeLParam(x, y));
    EXPECT_FALSE(SpecialParametersOpen(*w));
    gui::InvalidateRect(r->window, nullptr, false);
    Pump();
    int32_t closed_x = 0, closed_y = 0;
    ASSERT_TRUE(SurfaceWindowPartAt(*w, -2, 0, &closed_x, &closed_y));
    EXPECT_LT(closed_y, row_y) << "the closed box gives its room to the list";

    // The model's picture stands above the fields in the image look; the plain look has none.
    const uint32_t look = view::PanelLook();
    view::PanelLook() = uint32_t(view::PanelLookKind::Plain);
    gui::InvalidateRect(r->window, nullptr, false);
    Pump();
    int32_t plain_x = 0, plain_y = 0;
    ASSERT_TRUE(SurfaceWindowPartAt(*w, -2, 0, &plain_x, &plain_y));
    EXPECT_EQ(closed_y - plain_y, 16 * 3 / 2 + 4) << "the 16-pixel picture at one and a half times";
    view::PanelLook() = look;

    // An element's value object: found in the front window and scrolled into view.
    SelectSurfaceDevice(d);
    EXPECT_EQ(SurfaceElementValueObject(70), 1);
    EXPECT_GT(w->scroll, 0);
    EXPECT_EQ(SurfaceElementValueObject(2), 1);
    EXPECT_EQ(w->scroll, 2 * kDeviceRowHeight); // scrolled back up to the row
    EXPECT_EQ(SurfaceElementValueObject(500), 0);
    // The slots a module's page draws with are the window layer's.
    EXPECT_NE(SurfaceHostTable[HostSlot(160)], nullptr);
    EXPECT_NE(SurfaceHostTable[HostSlot(255)], nullptr);
    // The status line reaches the frame's status bar.
    UpdateSurfaceWindowStatus(3);
    EXPECT_EQ(app::GetStatusBarText(), SurfaceElementLabelText(3));

    // The window's menus: Select All selects every element, Cut and Copy follow the selection,
    // Paste stays grey.
    auto* bar = static_cast<app::MenuItem*>(r->menus);
    ASSERT_NE(bar, nullptr);
    EXPECT_STREQ(bar[1].title, " &Entry ||Commands for Entries");
    SelectAllSurfaceElements(0);
    EXPECT_EQ(bar[0].list[0].handler(app::kMenuAsksEnabled), 0);
    EXPECT_EQ(bar[0].list[1].handler(app::kMenuAsksEnabled), 0);
    EXPECT_EQ(bar[0].list[2].handler(app::kMenuAsksEnabled), 0);
    app::MenuItem& select_all = bar[0].list[5];
    EXPECT_EQ(select_all.handler(app::kMenuAsksEnabled), 1);
    select_all.handler(0);
    EXPECT_EQ(CountSelectedSurfaceElements(d).all, 76);
    EXPECT_EQ(bar[0].list[0].handler(app::kMenuAsksEnabled), 1);
    EXPECT_EQ(bar[0].list[2].handler(app::kMenuAsksEnabled), 0);
    EXPECT_EQ(bar[1].list[2].handler(app::kMenuAsksEnabled), 0) << "Rename wants one element";

    // Rename: the in-place entry opens over the selected row with its name; closing it stores
    // the typed name through the module.
    SelectAllSurfaceElements(0);
    SetSurfaceElementSelection(1, 1, 1);
    ASSERT_EQ(bar[1].list[2].handler(app::kMenuAsksEnabled), 1);
    ASSERT_EQ(bar[1].list[2].handler(0), 1);
    ASSERT_TRUE(view::EntryField().open);
    EXPECT_EQ(view::EntryField().text, "Brass");
    EXPECT_EQ(PassKeyToSurfacePanel(), -1) << "the open entry has the key";
    view::SpecEntrySetText("Tubas");
    EXPECT_TRUE(view::SpecEndTextEntry());
    EXPECT_EQ(DeviceElementRowName(d, 1), "Tubas   "); // the field keeps its width
    SetSurfacePanelKey('x');
    EXPECT_EQ(PassKeyToSurfacePanel(), 1) << "a key the panel does not use";
    EXPECT_FALSE(d->flags & app::kHandleLocked) << "the device is unlocked again";
    EXPECT_EQ(NewestSurfaceUndoStep()->name, "Rename") << "the element's data before the rename";
}

// A click on the device's name opens the entry over it; the new name stands in the header and
// the undo step puts the old one back.
TEST_F(DeviceWindowTest, TheDeviceNameIsRenamedInPlaceAndUndone) {
    Handle d = OpenDevice();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(OpenSurfaceDeviceWindow(d), 1);
    SurfaceWindow* w = SurfaceWindows().front().get();
    app::WindowRecord* r = SurfaceWindowRecord(*w);
    gui::InvalidateRect(r->window, nullptr, false);
    gui::UpdateWindow(r->window);
    const std::string old_name = SurfaceDeviceName(d);
    int32_t x = 0, y = 0;
    ASSERT_TRUE(SurfaceWindowPartAt(*w, -6, -1, &x, &y));
    gui::SendMessage(r->window, gui::WM_LBUTTONDOWN, gui::MK_LBUTTON, gui::MakeLParam(x, y));
    gui::SendMessage(r->window, gui::WM_LBUTTONUP, 0, gui::MakeLParam(x, y));
    ASSERT_TRUE(view::EntryField().open);
    EXPECT_EQ(view::EntryField().text, old_name);
    view::SpecEntrySetText("Desk Left");
    EXPECT_TRUE(view::SpecEndTextEntry());
    EXPECT_EQ(SurfaceDeviceName(d), "Desk Left");
    ASSERT_TRUE(UndoSurfaceStep());
    EXPECT_EQ(SurfaceDeviceName(d), old_name);
}

// Return in the device window opens the selected patch's editor: its tabs and rows are drawn, a
// click on a tab shows that page and a click on a value box steps the patch's byte (the box's
// right half up, its left half down).
TEST_F(DeviceWindowTest, ReturnOpensTheElementEditorWhosePagesTakeClicks) {
    Handle d = OpenDevice();
    ASSERT_NE(d, nullptr);
    SetSurfaceWindowOpenPosition(10, 10, 460, 400);
    ASSERT_EQ(OpenSurfaceDeviceWindow(d), 1);
    app::WindowRecord* list = SurfaceWindowRecord(*SurfaceWindows().front());
    ASSERT_NE(list, nullptr);
    gui::SendMessage(list->window, gui::WM_KEYDOWN, gui::WPARAM(0x0D), 0);
    Pump();
    SurfaceWindow* w = SurfaceWindows().front().get();
    ASSERT_EQ(w->kind, kDeviceEditorWindow) << "element 1 (Brass) is selected";
    EXPECT_EQ(w->element, 1);
    app::WindowRecord* r = SurfaceWindowRecord(*w);
    ASSERT_NE(r, nullptr);
    gui::InvalidateRect(r->window, nullptr, false);
    gui::UpdateWindow(r->window);
    constexpr int kTab = -62, kRow = -63;
    int32_t x = 0, y = 0;
    ASSERT_TRUE(SurfaceWindowPartAt(*w, kRow, 0, &x, &y)) << "the Level row's box";
    auto click = [&](int32_t cx, int32_t cy) {
        gui::SendMessage(r->window, gui::WM_LBUTTONDOWN, gui::MK_LBUTTON, gui::MakeLParam(cx, cy));
        gui::SendMessage(r->window, gui::WM_LBUTTONUP, 0, gui::MakeLParam(cx, cy));
        gui::InvalidateRect(r->window, nullptr, false);
        gui::UpdateWindow(r->window);
    };
    Handle data = ElementDataHandle(d, 1);
    ASSERT_NE(data, nullptr);
    data->data[12] = 40;
    click(x + 20, y);
    EXPECT_EQ(ElementDataHandle(d, 1)->data[12], 41);
    click(x - 20, y);
    click(x - 20, y);
    EXPECT_EQ(ElementDataHandle(d, 1)->data[12], 39);
    EXPECT_EQ(EditorPageRowText(*w, 0), "39");
    ASSERT_TRUE(SurfaceWindowPartAt(*w, kTab, 1, &x, &y)) << "the Tone tab";
    click(x, y);
    EXPECT_EQ(ShownEditorPageNumber(*w), 1);
    EXPECT_FALSE(SurfaceWindowPartAt(*w, kRow, 0, &x, &y)) << "the text line has no box";
    EXPECT_TRUE(SurfaceWindowPartAt(*w, kRow, 1, &x, &y));
}

// The program's own unit is one panel: a double click on it in the Setup window opens the editor
// of that element, whose first page shows what the unit's displays show; under the virtual X
// server its pages are shot.
TEST_F(DeviceWindowTest, TheControlUnitsEditorShowsItsDisplays) {
    OpenFrameAndSong();
    ResetSurfaceLayerForTest();
    SetSurfaceProgramFolder(SURFACE_STAGE_ROOT);
    ASSERT_EQ(InitSurfaceSubsystem(), 1);
    InstallSurfaceWindowViews();
    Handle d = AddSurfaceDeviceOfModel(0x48, 0);
    ASSERT_NE(d, nullptr);
    SelectSurfaceDevice(d);
    const std::string line = "Piano   Bass    Drums";
    SurfaceDispatch(d, 7, 165, reinterpret_cast<intptr_t>(line.c_str()), intptr_t(line.size()));
    const std::string time = "1.1.1.1";
    SurfaceDispatch(d, 7, 164, reinterpret_cast<intptr_t>(time.c_str()), intptr_t(time.size()));
    SurfaceDispatch(d, 2, 24, 1, 0, 1, 1);
    SetSurfaceWindowOpenPosition(10, 10, 560, 700);
    EXPECT_EQ(OpenSurfaceDeviceWindow(d), 0) << "one panel: no element list";
    ClickSetupItem(d, 0, true, true);
    Pump();
    ASSERT_FALSE(SurfaceWindows().empty());
    SurfaceWindow* w = SurfaceWindows().front().get();
    ASSERT_EQ(w->kind, kDeviceEditorWindow);
    EXPECT_EQ(EditorPageRowText(*w, 0).substr(0, line.size()), line);
    if (!std::getenv("MIZAR_SCREEN_CHECK")) return;
    app::WindowRecord* r = SurfaceWindowRecord(*w);
    ASSERT_NE(r, nullptr);
    for (int page : {0, 2}) {
        SelectEditorPage(*w, page, -1, -1);
        gui::InvalidateRect(r->window, nullptr, false);
        Pump();
        EXPECT_TRUE(gui::GrabWindowToPng(r->window, test::TestBinaryDir() +
                                                        "/test-output/control-editor-page-" +
                                                        std::to_string(page) + ".png"));
    }
}

TEST_F(DeviceWindowTest, PictureUnderXvfb) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    Handle d = OpenDevice();
    ASSERT_NE(d, nullptr);
    SetSurfaceWindowOpenPosition(10, 10, 460, 700);
    ASSERT_EQ(OpenSurfaceDeviceWindow(d), 1);
    app::WindowRecord* r = SurfaceWindowRecord(*SurfaceWindows().front());
    ASSERT_NE(r, nullptr);
    gui::InvalidateRect(r->window, nullptr, false);
    Pump();
    EXPECT_TRUE(gui::GrabWindowToPng(r->window, DeviceShotPath()));
    // The editor of patch B2 (Brass) at its first page.
    SetSurfaceWindowOpenPosition(480, 10, 460, 600);
    SurfaceWindow* editor = OpenSurfaceElementEditor(d, 1);
    ASSERT_NE(editor, nullptr);
    app::WindowRecord* e = SurfaceWindowRecord(*editor);
    ASSERT_NE(e, nullptr);
    gui::InvalidateRect(e->window, nullptr, false);
    Pump();
    EXPECT_TRUE(gui::GrabWindowToPng(e->window, EditorShotPath()));
}

// Host slot 324 composes a picture with what the panel shows under it: a pixel's own alpha and the
// opacity in the low byte of the alpha argument weigh it, a non-zero flags word multiplies instead
// of laying over, and a picture drawn at its own size keeps every pixel.
TEST(SurfacePictureSlot, OpacityAndMultiplyComposeWithWhatIsUnder) {
    InstallSurfaceWindowViews();
    // A 2 x 1 picture: opaque mid grey (128), then a fully transparent pixel.
    const uint8_t rgba[8] = {128, 128, 128, 255, 0, 0, 0, 0};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 2, image.height = 1, image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> png(256);
    png_alloc_size_t size = png.size();
    ASSERT_TRUE(png_image_write_to_memory(&image, png.data(), &size, 0, rgba, 0, nullptr));
    png.resize(size);
    uint8_t record[kPictureRecordBytes] = {};
    platform::put_le32(record, SurfaceIdOf(png.data()));
    platform::put_le32(record + 4, uint32_t(png.size()));
    platform::put_le32(record + 8, 0x7A0001);

    gui::DrawSurface surface(8, 4, 0x00C8C8C8); // a light grey panel (200)
    view::SurfaceDevice device(surface);
    app::GdiDevice* before = app::Gdi().device;
    app::SetGdiDevice(&device);
    const uint8_t drawing = view::Port().drawing;
    view::Port().drawing = 1;
    auto grey = [&](int32_t x, int32_t y) { return int(surface.Pixel(x, y) & 0xFF); };
    const struct {
        int32_t flags, alpha, want_opaque, want_clear;
    } cases[] = {
        {0, 255, 128, 200},   // laid over: the transparent pixel leaves the panel
        {0, 0x180, 164, 200}, // half opacity from the low byte (0x80): between the two
        {1, 255, 64, 200},    // the squared multiply: 128 * 128 / 256
        {0, 0x100, 200, 200}, // a low byte of 0 draws nothing
    };
    for (const auto& c : cases) {
        surface.Fill(gui::Rect{0, 0, 8, 4}, 0x00C8C8C8);
        EXPECT_EQ(DrawSurfacePicture(record, 2, 1, 0, 0, c.flags, c.alpha), 1);
        EXPECT_NEAR(grey(2, 1), c.want_opaque, 1) << c.flags << "/" << c.alpha;
        EXPECT_EQ(grey(3, 1), c.want_clear) << c.flags << "/" << c.alpha;
        EXPECT_EQ(grey(1, 1), 200) << "nothing beside the picture";
        EXPECT_EQ(grey(4, 1), 200);
    }
    // Scaled to 4 x 2: each source pixel covers two columns of both rows.
    surface.Fill(gui::Rect{0, 0, 8, 4}, 0x00C8C8C8);
    EXPECT_EQ(DrawSurfacePicture(record, 2, 1, 4, 2, 0, 255), 1);
    for (int32_t y : {1, 2}) {
        EXPECT_EQ(grey(2, y), 128);
        EXPECT_EQ(grey(3, y), 128);
        EXPECT_EQ(grey(4, y), 200);
        EXPECT_EQ(grey(5, y), 200);
    }
    EXPECT_EQ(grey(2, 3), 200);
    view::Port().drawing = drawing;
    app::SetGdiDevice(before);
    SurfaceForgetObject(png.data());
    SurfacePictureDrawerSet() = nullptr;
}

TEST(DeviceWindowScreenshot, UnderXvfb) {
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "xvfb-run is not installed";
    std::filesystem::create_directories(std::filesystem::path(DeviceShotPath()).parent_path());
    std::filesystem::remove(DeviceShotPath());
    std::filesystem::remove(EditorShotPath());
    EXPECT_EQ(test::RunSelfUnderXvfb("DeviceWindowTest.PictureUnderXvfb"), 0);
    EXPECT_TRUE(std::filesystem::exists(DeviceShotPath()));
    EXPECT_TRUE(std::filesystem::exists(EditorShotPath()));
}

} // namespace
