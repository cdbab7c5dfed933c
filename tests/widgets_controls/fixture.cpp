/*
 * Starts the graphics engine on the fixture images and runs a widget panel in a real window that
 * tests drive with window messages. A TestPanel sets up engine, GUI, host window and root;
 * controls are then added and Open creates the root's window. Down, Move, Up, Paint and Pixel use
 * that window, so they come after Open. What the controls send is kept in order by LoggingLink.
 * The drawn result can be read from the window or from an image made by either of the root's two
 * drawing passes.
 */
#include "fixture.h"
#include "testsupport/checkout_paths.h"

#include "graphics/builtin_items.h"
#include "graphics/engine.h"

#include "testsupport/testsupport.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace mizar::widgets::test {

using namespace graphics;

void StartEngineWithFixtures() {
    // The static's initialiser runs on the first call and its result is kept, so later calls just
    // check that result again.
    static bool started = [] {
        // The built-in fonts make the value texts the same on every machine.
        GfxSetBuiltinItems(BuiltinResourceItems(), kBuiltinItemCount);
        EngineSettings s;
        EngineSettings::SetText(s.libraryFolder, MIZAR_CONTROLS_GRAPHIC_DIR);
        // Static, so that the folder lasts beyond this call, for as long as the engine may use its
        // cache.
        static mizar::test::TempDir cache;
        EngineSettings::SetText(s.cacheBase, (cache.path() + "Cache").c_str());
        return GfxEngineStart(s);
    }();
    ASSERT_TRUE(started);
}

// Copies four raw bytes into a Color, so the image must have 4 bytes per pixel. With a null
// address the copy is skipped and the default Color is returned.
Color PixelOf(const GImage& image, int32_t x, int32_t y) {
    Color c;
    const uint8_t* p = GImagePixelAddress(image, x, y);
    if (p) std::memcpy(&c, p, 4);
    return c;
}

RefPtr<GImage> Canvas(int32_t width, int32_t height, Color fill) {
    RefPtr<GImage> im = GImageCreateSized(width, height, ImageFormat::Bgra32);
    GImageFill(*im, fill, ChannelMask::All);
    return im;
}

void MaybeWritePng(const GImage& image, const std::string& name) {
    // Does nothing unless the variable is set, so ordinary runs write no files.
    const char* folder = std::getenv("MIZAR_WRITE_PNG");
    if (!folder || image.bytesPerPixel != 4) return;
    // QImage uses the engine's pixel memory without copying it, so the image must live until save
    // returns.
    QImage q(image.pixels, image.width, image.height, image.rowBytes, QImage::Format_ARGB32);
    q.save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
}

} // namespace mizar::widgets::test

#include "platform/gui/application.h"
#include "platform/gui/gdi.h"
#include "platform/gui/paint.h"
#include "widgets/core/image_port.h"
#include "widgets/core/toolkit_state.h"

namespace mizar::widgets::test {

ViewPlacement Place(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h) {
    ViewPlacement p;
    return MakeViewPlacement(p, id, x, y, w, h, 1, 1, 1, 1, 0, 0);
}

// gtest prints reports through this when a comparison fails, for example {9, 0, 1, 1}; the flag
// shows as 0 or 1.
std::ostream& operator<<(std::ostream& os, const Report& r) {
    return os << '{' << r.code << ", " << r.a << ", " << r.b << ", " << r.flag << '}';
}

// Copies the fields out at once, gesture messages with negative codes included.
void LoggingLink::PluginPanelLinkReceive(const ValuePort& m) {
    log.push_back(Report{m.code, m.argA, m.argB, m.Flag0()});
}

std::vector<Report> LoggingLink::Values() const {
    std::vector<Report> out;
    for (const Report& r : log)
        if (r.code > 0) out.push_back(r);
    return out;
}

namespace {
// Background for both drawing passes: each has its own override with the same colour, so the
// window and the region image can be compared against the same panel colour.
class Fill : public View {
public:
    Fill(View* parent, const ViewPlacement& p, Color c) : View(parent, p), colour(c) {}
    void ViewOnDrawContent(DrawPort* port) override {
        port->SetPaintTransfer(PixelTransfer{});
        port->SetPaintColor(colour);
        port->FillRect(FloatRect{0, 0, Width(), Height()});
    }
    void ViewOnDrawRegionContent(ImagePort* port) override {
        port->SetPaintTransfer(PixelTransfer{});
        port->SetPaintColor(colour);
        // Without a renderer on the port there is nothing to draw with, and the view draws
        // nothing.
        if (port->Renderer()) port->Renderer()->FillRect(FloatRect{0, 0, Width(), Height()});
    }
    Color colour;
};
} // namespace

TestPanel::TestPanel(int32_t w, int32_t h, Color fill) {
    StartEngineWithFixtures();
    // Clears the toolkit state that an earlier test's panel may have left in this process.
    WidgetsStateReset();
    static char arg0[] = "widgets_controls_tests";
    static char* argv[] = {arg0, nullptr};
    EXPECT_TRUE(gui::GuiStartup(1, argv));
    // The class stays registered for the process while each test makes its own panel, so it is
    // registered just once.
    if (!gui::IsWindowClassRegistered("ControlsHost"))
        gui::RegisterWindowClass({"ControlsHost", 0, gui::DefWindowProc, 0, nullptr});
    host = gui::CreateWindowEx(0, "ControlsHost", "host", gui::WS_POPUP | gui::WS_VISIBLE, 40, 40, w, h,
                               nullptr, 0, nullptr);
    ViewPlacement rp;
    root.reset(PluginPanelRoot::PluginRootCreate(MakeViewPlacement(rp, 1, 0, 0, w, h, 1, 1, 0, 0, 0, 0)));
    // Added first, so the controls a test adds later paint over it.
    new Fill(root.get(), Place(2, 0, 0, w, h), fill);
}

TestPanel::~TestPanel() {
    gui::SetKeyStateForTest(gui::VK_CONTROL, false);
    gui::SetKeyStateForTest(gui::VK_SHIFT, false);
    gui::SetKeyStateForTest(gui::VK_MENU, false);
    // Reset by hand for two reasons: the root's window goes before the host it was created in, and
    // the controls go while `link` still exists. Left to the members' own order, `link`, declared
    // last, would be destroyed first.
    root.reset();
    gui::DestroyWindow(host);
    gui::ProcessPendingEvents();
}

void TestPanel::Open() {
    root->PluginRootCreateWindow(host);
    root->ViewShow(false);
    root->ViewOpen(true, true, true);
    gui::ProcessPendingEvents();
}

void TestPanel::Down(int32_t x, int32_t y) {
    // Gestures are reported for the control under the pointer, as after a hover.
    View* under = nullptr;
    // Stands in for the hover that comes before a real press. When nothing is hit, the previous
    // hover view stays.
    if (root->ViewHitTest(FloatPoint{float(x), float(y)}, under, false, false)) root->hoverView = under;
    // SendMessage returns after the message has been handled, so tests can check values on the
    // next line.
    gui::SendMessage(root->Window(), gui::WM_LBUTTONDOWN, gui::MK_LBUTTON, gui::MakeLParam(x, y));
}
void TestPanel::Move(int32_t x, int32_t y) {
    gui::SendMessage(root->Window(), gui::WM_MOUSEMOVE, gui::MK_LBUTTON, gui::MakeLParam(x, y));
}
void TestPanel::Up(int32_t x, int32_t y) {
    gui::SendMessage(root->Window(), gui::WM_LBUTTONUP, 0, gui::MakeLParam(x, y));
}

void TestPanel::Paint() {
    // Marks the whole window, then UpdateWindow paints at once instead of waiting for the event
    // queue.
    gui::InvalidateRect(root->Window(), nullptr, false);
    gui::UpdateWindow(root->Window());
}

RefPtr<GImage> TestPanel::Render() {
    RefPtr<GImage> out;
    root->ViewRenderToImage(out, ImageFormat::Bgra32);
    return out;
}

RefPtr<GImage> TestPanel::RenderRegion() {
    // Starts transparent, so pixels that the pass leaves out stay clear.
    RefPtr<GImage> out = Canvas(int32_t(root->Width()), int32_t(root->Height()), Color{0, 0, 0, 0});
    RefPtr<ImagePort> port = ImagePortCreate(out);
    root->ViewDrawRegion(port.get());
    return out;
}

uint32_t Rgb(Color c) {
    return gui::Rgb(c.red, c.green, c.blue);
}

uint32_t TestPanel::Pixel(int32_t x, int32_t y) {
    gui::BitmapObject* grab = gui::GrabWindowToBitmap(root->Window());
    // Real pixels are masked to 24 bits, so this value cannot equal a colour and a failed grab
    // fails the comparison.
    if (!grab) return 0xFFFFFFFF;
    const uint32_t p = gui::BitmapPixel(grab, x, y) & 0xFFFFFF;
    gui::DeleteBitmap(grab);
    return p;
}

} // namespace mizar::widgets::test
