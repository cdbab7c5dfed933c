#pragma once
// A plug-in window for the panel tests: a host window under the window layer, the mixer's wrapper
// owning the plug-in, and the idle, press, drag and release events the host sends to the panel
// (the idle pass on a QTimer, as the program's plug-in window runs it).
#include "audio/mixer/plugins/builtin_wrapper.h"
#include "graphics/image.h"
#include "platform/gui/window.h"

#include <QImage>
#include <QTimer>

#include <memory>
#include <string>

namespace mizar::plugins::effects::test {

// The test image library's folder; each test executable defines it for its own library.
const char* PanelGraphicDir();

class PanelHost {
public:
    // Starts the graphics engine on the test image library; owns `plugin`.
    PanelHost(BuiltinPlugin* plugin, int32_t inputs, int32_t outputs);
    ~PanelHost();
    int32_t Open(int32_t word = 0) { return wrapper->OpenEditor(window, word); }
    int32_t Close() { return wrapper->CloseEditor(); }
    void Idle(int32_t x = 0, int32_t y = 0);
    void Drag(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    // The panel root drawn offscreen (null without a root).
    graphics::RefPtr<graphics::GImage> Picture() const;
    // Writes it as PNG into `path`; false without a panel.
    bool SavePicture(const std::string& path) const;

    BuiltinPlugin* plugin;
    gui::HWND window = nullptr;
    std::unique_ptr<audio::hosting::BuiltinPluginWrapper> wrapper;
    QTimer idleTimer;
    uint32_t ticks = 0;

private:
    void Send(uint32_t kind, int32_t x, int32_t y);
};

// How closely a panel's pictures must match their reference: pixels allowed to differ offscreen
// and in the window as shown, and the colour-channel distance that still counts as the same.
struct PictureCheck {
    int offscreen = 0;
    int window = 0;
    int channelSlack = 0;
};
// The panel drawn offscreen and the window as shown (repainted and grabbed), each beside the
// reference PNG `reference_dir` + `name`; ours are written as `name` and "window_" + `name` in
// the output folder ($MIZAR_WRITE_PNG, else a temporary one).
void ExpectPanelPicture(PanelHost& host, gui::HWND window, const std::string& reference_dir,
                        const std::string& name, PictureCheck check = {});
// One image beside the reference PNG `reference_dir` + `name` (`written` names ours in a failure):
// at most `tolerance` pixels further apart than `slack` in a colour channel.
void ExpectImageMatches(const QImage& ours, const std::string& reference_dir, const std::string& name,
                        const std::string& written, int tolerance = 0, int slack = 0);
std::string PanelPictureDir();

} // namespace mizar::plugins::effects::test
