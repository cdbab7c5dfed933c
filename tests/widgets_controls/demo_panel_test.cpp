// A demo panel of the generic controls in a panel window: a scripted session of drags, clicks and
// a choice in the selector's real pop-up menu reports to a logging link, and the painted panel
// matches its reference picture; the same runs again on a virtual X server's screen.
#include "fixture.h"
#include "testsupport/checkout_paths.h"

#include "platform/gui/application.h"
#include "platform/gui/gdi.h"
#include "platform/gui/menu.h"
#include "platform/gui/paint.h"
#include "testsupport/testsupport.h"
#include "widgets/controls/buttons.h"
#include "widgets/controls/knobs.h"
#include "widgets/controls/picture_view.h"
#include "widgets/controls/range_control.h"
#include "widgets/controls/sliders.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QWidget>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace mizar::graphics;
using namespace mizar::widgets;
using namespace mizar::widgets::test;
namespace gui = mizar::gui;

namespace {

// The reference picture must have this same size; the scripted test asserts it before comparing
// pixels.
constexpr int32_t kW = 320;
constexpr int32_t kH = 200;

std::string OutputDir() {
    const std::string out = mizar::test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    return out;
}

// Handles events in ten rounds with a pause of 10 ms after each, about 100 ms in all. One round
// would miss events that arrive only after earlier ones have been handled.
void Settle() {
    for (int i = 0; i < 10; ++i) {
        gui::ProcessPendingEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Builds the whole panel and opens it, so a test can send input right away. The pointers are for
// reaching the controls and are not deleted here. `panel` is initialised first, because the
// constructor body hangs every view under its root.
struct Demo {
    Demo() : panel(kW, kH, ColorRgb(0, 0, 0)) {
        View* root = panel.root.get();
        // The backdrop is made before the controls, so they paint over it.
        new PictureView(root, Place(2, 0, 0, kW, kH), "fx_backdrop_01");
        // The two end points are 200 pixels apart for a range of 200, so one pixel is one unit.
        // Value 50 puts the thumb at x = 10 + 50 = 60 within the control, which is where the
        // script catches it.
        slider = panel.Add(
            new SliderControl(root, Place(10, 20, 20, 220, 24), 1, FloatPoint{10, 12}, FloatPoint{210, 12}));
        slider->ControlDefineValue(50, 0, 200, 0);
        // 11.5 is half of the thumb image's 23 pixels.
        slider->ValueControlSetPartSize(FloatPoint{11.5f, 11.5f}, 0);
        slider->AppearanceSetStateImage(0, "fx_thumb_01");
        slider->AppearanceSetStateImage(2, "fx_track_01");
        slider->AppearanceSetStateImage(3, "fx_track_02");

        button = panel.Add(new PushButton(root, Place(11, 20, 70, 40, 20), 2, TwoStateControl::kToggle));
        button->AppearanceSetStateImage(0, "fx_button_01");
        button->PushButtonSetTileRow(0);

        knob = panel.Add(
            new ToggleControl(root, Place(12, 100, 60, 48, 48), 3, FloatPoint{24, 24}, 12, 225, 315, 0));
        knob->ControlDefineValue(0, 0, 127, 0);
        knob->MultiControlSetElementPoint(FloatPoint{11.5f, 11.5f}, 0);
        knob->AppearanceSetStateImage(0, "fx_pointer_01");
        knob->AppearanceSetStateImage(2, "fx_arc_01");

        // Made without Add, so it has no link and never shows up in the log.
        picture = new PictureView(root, Place(13, 180, 60, 23, 23), "fx_thumb_02");

        selector = panel.Add(new RangeControl(root, Place(14, 20, 130, 60, 16), 4, FloatRect{6, 0, 56, 16},
                                              FloatPoint{0, 16}, true, false));
        selector->AppearanceSetStateImage(0, "fx_selector_01");
        selector->SetTextColor(ColorRgb(255, 255, 255));
        selector->SetTextSize(10);
        for (const char* name : {"Sine", "Saw", "Square"})
            selector->LinkListAppend(new LinkTextItem(name, 0));
        // The range follows the list, so it is synced after the last name is appended. The three
        // names then stand for the values 0 to 2.
        selector->RangeControlSyncRange(0);
        panel.Open();
        Settle();
    }
    TestPanel panel;
    SliderControl* slider;
    PushButton* button;
    ToggleControl* knob;
    PictureView* picture;
    RangeControl* selector;
};

// Takes the picture of the first menu that shows.
class MenuPicture : public QObject {
public:
    // Installed on the application, it sees the events of all its objects. The picture is taken at
    // the Show event because the scripted choice has closed the menu by the time the click
    // returns. A null image means none was taken yet, so later menus do not replace it. Returning
    // false lets the event go on to its receiver.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && image.isNull())
            if (auto* menu = qobject_cast<QMenu*>(watched)) image = menu->grab().toImage();
        return false;
    }
    QImage image;
};

// Pixels where a grab (0x00BBGGRR through `at`) differs from the reference (0xAARRGGBB).
template <typename At> int Differences(const QImage& reference, At at) {
    // The reference pixel is rebuilt in the grab's byte order before comparing: 0xFFFF8000 becomes
    // 0x000080FF. Its alpha is left out. The loops run over the reference's size, so the grab must
    // cover at least that area.
    int n = 0;
    for (int32_t y = 0; y < reference.height(); ++y)
        for (int32_t x = 0; x < reference.width(); ++x) {
            const QRgb r = reference.pixel(x, y);
            n += at(x, y) != (uint32_t(qBlue(r)) << 16 | uint32_t(qGreen(r)) << 8 | uint32_t(qRed(r)));
        }
    return n;
}

} // namespace

TEST(DemoPanel, ScriptedSessionReportsValuesAndPaintsTheReference) {
    Demo demo;
    TestPanel& panel = demo.panel;
    // The slider: caught on its thumb at 60 and dragged 80 pixels right.
    panel.Down(20 + 60, 32);
    // The press alone reports nothing. Each move of 40 pixels adds 40: 50 becomes 90, then 130.
    panel.Move(20 + 100, 32);
    panel.Move(20 + 140, 32);
    panel.Up(20 + 140, 32);
    // The button toggles on; the knob's body is dragged 75 pixels up.
    panel.Click(40, 80);
    panel.Down(100 + 24, 60 + 24);
    // 75 pixels up take the knob from 0 to 64, about half of its range.
    panel.Move(100 + 24, 60 + 24 - 75);
    panel.Up(100 + 24, 60 + 24 - 75);

    // The selector's pop-up is a real menu: its picture is taken as it shows, then "Square".
    MenuPicture picture;
    qApp->installEventFilter(&picture);
    // Menu commands count from 1 and values from 0, so "Square", value 2, is command 3. The choice
    // is set before the click because the menu runs within it.
    gui::ChoosePopupCommandForTest(2 + 1);
    panel.Click(30, 138);
    // The filter comes off before the first assertion that can leave the test, as `picture` is a
    // local object.
    qApp->removeEventFilter(&picture);
    const QImage& popup = picture.image;
    ASSERT_FALSE(popup.isNull()) << "no pop-up menu was open";
    // Three entries of 10 pixel text have to be taller than 30 pixels.
    EXPECT_GT(popup.height(), 3 * 10);
    popup.save(QString::fromStdString(OutputDir() + "demo_popup.png"));
    EXPECT_EQ(demo.selector->ControlGetValue(0), 2);
    EXPECT_EQ(demo.selector->ControlGetValueText(0), "Square");

    // The reports come in the order of the script, coded by each control's tag. The selector's is
    // the one with its flag set.
    EXPECT_EQ(
        panel.link.Values(),
        (std::vector<Report>{
            {1, 0, 90, false}, {1, 0, 130, false}, {2, 0, 1, false}, {3, 0, 64, false}, {4, 0, 2, true}}));

    panel.Paint();
    Settle();
    gui::BitmapObject* grab = gui::GrabWindowToBitmap(panel.root->Window());
    ASSERT_NE(grab, nullptr);
    const std::string written = OutputDir() + "demo_panel_grab.png";
    // Written before the comparison, so the file named in the failure message is there to look at.
    gui::SaveBitmapToPng(grab, written);
    const QImage reference =
        QImage(QString(MIZAR_CONTROLS_REFERENCE_DIR) + "demo_panel.png").convertToFormat(QImage::Format_RGB32);
    // A file that cannot be loaded leaves a null image, and converting it keeps it null, so this
    // check covers the load.
    ASSERT_FALSE(reference.isNull()) << "reference missing; compare " << written;
    ASSERT_EQ(reference.width(), kW);
    ASSERT_EQ(reference.height(), kH);
    // There is no tolerance: one differing pixel fails the test. The mask clears the top byte,
    // which holds no colour.
    EXPECT_EQ(
        Differences(reference, [&](int32_t x, int32_t y) { return gui::BitmapPixel(grab, x, y) & 0xFFFFFF; }),
        0)
        << "see " << written;
    gui::DeleteBitmap(grab);

    if (std::getenv("MIZAR_SCREEN_CHECK")) {
        const std::string shot = OutputDir() + "demo_panel_screen.png";
        ASSERT_TRUE(gui::GrabScreenToPng(shot));
        const QImage screen = QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_RGB32);
        // The screen shot covers the whole screen, so the panel's origin is converted to screen
        // coordinates and added to each pixel position.
        gui::Point at{0, 0};
        gui::ClientToScreen(panel.root->Window(), &at);
        EXPECT_EQ(Differences(reference,
                              [&](int32_t x, int32_t y) {
                                  const QRgb q = screen.pixel(at.x + x, at.y + y);
                                  // QRgb has red in the high byte, so the channels are swapped
                                  // into the order that Differences expects.
                                  return uint32_t(qRed(q)) | uint32_t(qGreen(q)) << 8 |
                                         uint32_t(qBlue(q)) << 16;
                              }),
                  0);
    }
}

TEST(DemoPanel, VirtualXServerRunsTheSession) {
    // With the variable set this process is already the child, and it must not start another one.
    // The filter below also names just the scripted test.
    if (std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "inside the child";
    if (!mizar::test::HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run";
    EXPECT_EQ(mizar::test::RunSelfUnderXvfb("DemoPanel.Scripted*"), 0) << "run it by hand under xvfb-run";
}
