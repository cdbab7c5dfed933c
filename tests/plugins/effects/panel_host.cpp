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
#include <gtest/gtest.h>

namespace mizar::plugins::effects::test {

namespace {
void StartEngine() {
    static bool started = [] {
        // The built-in fonts make the value texts the same on every machine.
        graphics::GfxSetBuiltinItems(graphics::BuiltinResourceItems(), graphics::kBuiltinItemCount);
        graphics::EngineSettings s;
        graphics::EngineSettings::SetText(s.libraryFolder, PanelGraphicDir());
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
    static char arg0[] = "plugins_effects_panel_tests";
    static char* argv[] = {arg0, nullptr};
    EXPECT_TRUE(gui::GuiStartup(1, argv));
    if (!gui::IsWindowClassRegistered("EffectHost"))
        gui::RegisterWindowClass({"EffectHost", 0, gui::DefWindowProc, 0, nullptr});
    int32_t rect[4] = {};
    p->PanelRect(rect);
    window = gui::CreateWindowEx(0, "EffectHost", "plug-in", gui::WS_POPUP | gui::WS_VISIBLE, 60, 60,
                                 rect[2] - rect[0], rect[3] - rect[1], nullptr, 0, nullptr);
    wrapper = std::make_unique<audio::hosting::BuiltinPluginWrapper>(LibraryIndexOf(p->id), p);
    wrapper->SetChannelCounts(int16_t(inputs), int16_t(outputs));
    EXPECT_EQ(wrapper->OpenPlugin(512, 44100, 512), 0);
    idleTimer.setInterval(16);
    QObject::connect(&idleTimer, &QTimer::timeout, [this] { Idle(); });
}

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
    e.time = ++ticks;
    e.x = x;
    e.y = y;
    wrapper->EditorMessage(&e);
}

void PanelHost::Idle(int32_t x, int32_t y) {
    gui::Point at{x, y};
    gui::ClientToScreen(window, &at);
    gui::SetCursorPos(at.x, at.y);
    Send(widgets::PanelEventMove, x, y);
}

void PanelHost::Drag(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    Idle(x0, y0);
    Send(widgets::PanelEventPress, x0, y0);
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
    QImage q(image->pixels, image->width, image->height, image->rowBytes, QImage::Format_ARGB32);
    return q.save(QString::fromStdString(path));
}

} // namespace mizar::plugins::effects::test
