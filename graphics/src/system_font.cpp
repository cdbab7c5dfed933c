/*
 * Creates a font from a description and measures text with it. Create must succeed first, since
 * measuring without a handle fails. Measurements share one device context, made on first use and
 * kept in the program-wide state.
 */
#include "graphics/system_font.h"

#include "state.h"

#include <algorithm>
#include <cstring>

namespace mizar::graphics {

namespace {
constexpr int32_t kFaceNameChars = 31;
constexpr int32_t kBoldWeight = 700;
constexpr int32_t kNormalWeight = 400;
} // namespace

GdiFont::~GdiFont() {
    gui::DeleteFont(handle);
}

bool GdiFont::Create(const FontDescription& d) {
    logFont = gui::LogFont{};
    // A negative height asks GDI for character height rather than cell height: size 12 becomes
    // -12.
    logFont.lfHeight = -int32_t(d.size);
    const uint8_t flags = uint8_t(d.style & 0xFF);
    logFont.lfWeight = (flags & FontStyle::Bold) ? kBoldWeight : kNormalWeight;
    logFont.lfItalic = (flags & FontStyle::Italic) ? 1 : 0;
    // The bounded scan copes with a name that fills its array without a terminator.
    const size_t n = strnlen(d.faceName, sizeof d.faceName);
    std::memcpy(logFont.lfFaceName, d.faceName, std::min<size_t>(n, kFaceNameChars));
    logFont.lfFaceName[std::min<size_t>(n, kFaceNameChars)] = 0;
    gui::DeleteFont(handle);
    handle = gui::CreateFontIndirect(logFont);
    return handle != nullptr;
}

bool GdiFont::TextExtent(const std::string& text, FloatPoint& size) {
    size = FloatPoint{0, 0};
    if (!handle) return false;
    gui::DeviceContext* dc = TempWindowGet().dc;
    if (!dc) return false;
    gui::HFONT previous = gui::SelectFont(dc, handle);
    gui::Size extent;
    const bool ok = gui::GetTextExtentPoint32(dc, text.c_str(), int32_t(text.size()), &extent);
    // The font must leave the shared context before any return, because GDI cannot properly delete
    // a font that is still selected.
    gui::SelectFont(dc, previous);
    if (!ok) return false;
    size = FloatPoint{float(extent.cx), float(extent.cy)};
    return true;
}

bool GSystemFont::MeasureText(const char* text, FloatPoint& size, float) {
    return TextExtent(std::string(text ? text : ""), size);
}

TempWindow& TempWindowGet() {
    GraphicsState& g = GfxState();
    if (!g.tempWindow) {
        g.tempWindow = new TempWindow;
        g.tempWindow->dc = gui::CreateCompatibleDC(nullptr);
    }
    return *g.tempWindow;
}

} // namespace mizar::graphics
