/*
 * Hosts a plug-in's panel in a window for tests, drives it with made-up mouse events and compares
 * what it draws with reference images. Constructing a host starts the graphics engine if needed,
 * creates the window and opens the plug-in through a wrapper. Send, Idle and Drag then feed that
 * wrapper. ExpectPanelPicture checks the panel twice, once rendered off screen and once grabbed
 * from the window, and both go through the same pixel comparison.
 */
#include "panel_host.h"

#include "graphics/builtin_items.h"
#include "graphics/engine.h"
#include "platform/gui/application.h"
#include "platform/gui/cursor.h"
#include "plugins/framework/library.h"
#include "plugins/framework/panel/panel_plugin.h"
#include "testsupport/testsupport.h"
#include "widgets/core/panel_window.h"
#include "widgets/core/toolkit_state.h"

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

namespace mizar::plugins::effects::test {

namespace {
void StartEngine() {
    // The static initializer runs once per process, so later hosts reuse the running engine and
    // merely assert its stored result again.
    static bool started = [] {
        // The built-in fonts make the value texts the same on every machine.
        graphics::GfxSetBuiltinItems(graphics::BuiltinResourceItems(), graphics::kBuiltinItemCount);
        graphics::EngineSettings s;
        graphics::EngineSettings::SetText(s.libraryFolder, PanelGraphicDir());
        // Static because the folder must outlive this lambda: the engine started here serves later
        // hosts too.
        static mizar::test::TempDir cache;
        graphics::EngineSettings::SetText(s.cacheBase, (cache.path() + "Cache").c_str());
        return graphics::GfxEngineStart(s);
    }();
    ASSERT_TRUE(started);
}

int32_t LibraryIndexOf(int32_t id) {
    for (int32_t i = 0; i < PluginLibraryCount(); ++i)
        if (PluginLibraryIdAt(i) == id) return i;
    return 0;
}
} // namespace

PanelHost::PanelHost(BuiltinPlugin* p, int32_t inputs, int32_t outputs) : plugin(p) {
    StartEngine();
    widgets::WidgetsStateReset();
    // Static, so the argument array and its string stay valid after the constructor returns.
    static char arg0[] = "plugins_effects_panel_tests";
    static char* argv[] = {arg0, nullptr};
    EXPECT_TRUE(gui::GuiStartup(1, argv));
    if (!gui::IsWindowClassRegistered("EffectHost"))
        gui::RegisterWindowClass({"EffectHost", 0, gui::DefWindowProc, 0, nullptr});
    int32_t rect[4] = {};
    p->PanelRect(rect);
    // The rectangle holds left, top, right and bottom, so {10, 20, 410, 320} gives a window of 400
    // by 300.
    window = gui::CreateWindowEx(0, "EffectHost", "plug-in", gui::WS_POPUP | gui::WS_VISIBLE, 60, 60,
                                 rect[2] - rect[0], rect[3] - rect[1], nullptr, 0, nullptr);
    wrapper = std::make_unique<audio::hosting::BuiltinPluginWrapper>(LibraryIndexOf(p->id), p);
    wrapper->SetChannelCounts(int16_t(inputs), int16_t(outputs));
    EXPECT_EQ(wrapper->OpenPlugin(512, 44100, 512), 0);
    idleTimer.setInterval(16);
    // The timer is set up but not started here. Its lambda holds a bare this pointer, which is why
    // the destructor stops it first.
    QObject::connect(&idleTimer, &QTimer::timeout, [this] { Idle(); });
}

// The editor closes and the wrapper goes while the window still exists; the last call handles
// events left over from destroying it.
PanelHost::~PanelHost() {
    idleTimer.stop();
    wrapper->CloseEditor();
    wrapper.reset();
    gui::DestroyWindow(window);
    gui::ProcessPendingEvents();
}

void PanelHost::Send(uint32_t kind, int32_t x, int32_t y) {
    widgets::PanelInputEvent e;
    e.kind = kind;
    // Time is a counter, not a clock, so event times rise by one per event and don't depend on the
    // machine's speed.
    e.time = ++ticks;
    e.x = x;
    e.y = y;
    wrapper->EditorMessage(&e);
}

// Takes client coordinates. The real cursor moves to the matching screen point before the event is
// sent, so both agree on the position.
void PanelHost::Idle(int32_t x, int32_t y) {
    gui::Point at{x, y};
    gui::ClientToScreen(window, &at);
    gui::SetCursorPos(at.x, at.y);
    Send(widgets::PanelEventMove, x, y);
}

void PanelHost::Drag(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    Idle(x0, y0);
    Send(widgets::PanelEventPress, x0, y0);
    // Further presses stand for movement with the button held. The midpoint uses integer division:
    // 10 to 31 passes through 20.
    Send(widgets::PanelEventPress, (x0 + x1) / 2, (y0 + y1) / 2);
    Send(widgets::PanelEventPress, x1, y1);
    Send(widgets::PanelEventRelease, x1, y1);
}

graphics::RefPtr<graphics::GImage> PanelHost::Picture() const {
    graphics::RefPtr<graphics::GImage> out;
    auto* panel = dynamic_cast<PanelPlugin*>(plugin);
    if (!panel || !panel->PanelRoot()) return out;
    panel->PanelRoot()->ViewRenderToImage(out, graphics::ImageFormat::Bgra32);
    return out;
}

bool PanelHost::SavePicture(const std::string& path) const {
    graphics::RefPtr<graphics::GImage> image = Picture();
    if (!image || image->bytesPerPixel != 4) return false;
    // QImage only wraps these pixels, so the image reference must live until the save is done.
    QImage q(image->pixels, image->width, image->height, image->rowBytes, QImage::Format_ARGB32);
    return q.save(QString::fromStdString(path));
}

std::string PanelPictureDir() {
    const char* dir = std::getenv("MIZAR_WRITE_PNG");
    static mizar::test::TempDir temp;
    return dir ? std::string(dir) + "/" : temp.path();
}

namespace {

// Counts pixels whose largest red, green or blue difference exceeds slack; alpha is ignored. With
// slack 2, differences of 1, 3 and 0 count as one pixel, while 2, 2 and 2 count as none. Both
// images must have the same size, which the caller asserts.
int PictureDifferences(const QImage& ref, const QImage& ours, int slack) {
    int differ = 0;
    for (int y = 0; y < ref.height(); ++y)
        for (int x = 0; x < ref.width(); ++x) {
            const QRgb a = ref.pixel(x, y), b = ours.pixel(x, y);
            const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b))});
            differ += d > slack;
        }
    return differ;
}

} // namespace

void ExpectImageMatches(const QImage& ours, const std::string& reference_dir, const std::string& name,
                        const std::string& written, int tolerance, int slack) {
    const QImage ref =
        QImage(QString::fromStdString(reference_dir + name)).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(ref.isNull()) << "no reference " << name << ", see " << written;
    ASSERT_EQ(ref.size(), ours.size()) << name;
    EXPECT_LE(PictureDifferences(ref, ours, slack), tolerance) << "see " << written;
}

void ExpectPanelPicture(PanelHost& host, gui::HWND window, const std::string& reference_dir,
                        const std::string& name, PictureCheck check) {
    graphics::RefPtr<graphics::GImage> picture = host.Picture();
    ASSERT_TRUE(picture);
    const std::string written = PanelPictureDir() + name;
    // Saved before comparing, so a mismatch or an absent reference still leaves a picture to look
    // at.
    host.SavePicture(written);
    const QImage ours =
        QImage(picture->pixels, picture->width, picture->height, picture->rowBytes, QImage::Format_ARGB32)
            .convertToFormat(QImage::Format_RGB32);
    ExpectImageMatches(ours, reference_dir, name, written, check.offscreen, check.channelSlack);
    // Forces a repaint and handles pending events, so the grab shows the panel's current state.
    gui::InvalidateRect(window, nullptr, false);
    gui::UpdateWindow(window);
    gui::ProcessPendingEvents();
    gui::BitmapObject* grab = gui::GrabWindowToBitmap(window);
    ASSERT_NE(grab, nullptr);
    const std::string shown = PanelPictureDir() + "window_" + name;
    gui::SaveBitmapToPng(grab, shown);
    QImage grabbed(picture->width, picture->height, QImage::Format_RGB32);
    for (int y = 0; y < grabbed.height(); ++y)
        for (int x = 0; x < grabbed.width(); ++x) {
            // Red sits in the lowest byte: 0x332211 becomes red 0x11, green 0x22, blue 0x33.
            const uint32_t bgr = gui::BitmapPixel(grab, x, y);
            grabbed.setPixel(x, y, qRgb(int(bgr & 0xFF), int(bgr >> 8 & 0xFF), int(bgr >> 16 & 0xFF)));
        }
    gui::DeleteBitmap(grab);
    ExpectImageMatches(grabbed, reference_dir, name, "the window as shown, " + shown, check.window,
                       check.channelSlack);
}

} // namespace mizar::plugins::effects::test
