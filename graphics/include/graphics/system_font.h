#pragma once
// Fonts of the desktop: a GSystemFont owns one system font handle, measures through the
// engine's temporary context and leaves drawing to the device-context port.
#include "graphics/font.h"
#include "platform/gui/gdi.h"

#include <string>

namespace mizar::graphics {

class GdiFont {
public:
    virtual ~GdiFont();
    // Fills logFont from the description and creates the handle; true when there is one.
    virtual bool Create(const FontDescription& description);
    // Width and height of the text in pixels; false (and 0 x 0) when it cannot measure.
    virtual bool TextExtent(const std::string& text, FloatPoint& size);
    virtual void GdiFontDraw(DrawPort*, FloatPoint, const char*) {}

    gui::HFONT handle = nullptr;
    gui::LogFont logFont;
};

class GSystemFont : public GdiFont, public GFont {
public:
    void DrawText(DrawPort* port, FloatPoint origin, const char* text) override {
        GdiFontDraw(port, origin, text);
    }
    // The size argument is not used: a system font has one size.
    bool MeasureText(const char* text, FloatPoint& size, float pixelSize) override;
    uintptr_t NativeHandle() const override { return reinterpret_cast<uintptr_t>(handle); }
    bool LoadFromStream(ByteStream&) override { return false; }
    bool SnapSize() override { return false; }
    float ScaledHeight() const override { return 0.0f; }
};

// The engine's measuring surface. Nothing is shown on this platform: a memory context serves
// where a hidden window's context would.
struct TempWindow {
    gui::DeviceContext* dc = nullptr;
};

TempWindow& TempWindowGet();

} // namespace mizar::graphics
