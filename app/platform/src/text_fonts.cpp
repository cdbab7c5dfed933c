/*
 * Chooses, measures and draws with fonts for texts, all through one shared state. CreateTextFonts
 * builds the fixed base fonts and a line height per size index, while FontForDescriptor makes
 * other fonts on demand and caches them with their metrics. MeasureText gives a box relative to
 * the text's anchor, and DrawTextWithFont shifts that box to the drawing position. Measurements
 * use the current device, so BeginPrinterFonts and EndPrinterFonts put the cache aside for the
 * length of a print.
 */
#include "app/platform/text_fonts.h"

#include <algorithm>

namespace mizar::app {

namespace {

struct BaseFontSpec {
    const char* face;
    int32_t height;
    bool cell_height; // else the character height, without the internal leading
    bool bold;
};
constexpr BaseFontSpec kBaseFontSpecs[kBaseFonts] = {
    {"Small Fonts", 9, false, false},   {"MS Sans Serif", 11, false, true},
    {"MS Sans Serif", 13, false, true}, {"Small Fonts", 9, false, false},
    {"System", 16, true, false},        {"System", 20, true, false},
    {"System", 13, false, false},       {"Times New Roman", 16, true, false},
};
// Pixel heights of the size indices.
constexpr int16_t kSizePixels[kSizeIndices] = {6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                               18, 20, 22, 24, 26, 28, 32, 36, 40, 48, 56};
// The score's font list when the score has not installed its own.
constexpr const char* kFaces[] = {"Times New Roman", "Arial", "Courier New", "Helvetica", "Times", "Courier"};

TextFontsState& state() {
    static TextFontsState s;
    return s;
}

bool face_missing(const std::string& face) {
    const GdiDisplaySource& d = Gdi().display;
    // An empty face, or a display without a face_available callback, counts as present, so the
    // name is then kept.
    return !face.empty() && d.face_available && !d.face_available(face);
}

// Where texts are measured: the device being drawn, else the display's memory device.
GdiDevice* measuring_device() {
    if (GdiDevice* d = Gdi().device) return d;
    return MemoryDrawingContext();
}

GdiFontMetrics metrics_of(const GdiFont& font) {
    if (GdiDevice* d = measuring_device()) return d->Metrics(font);
    // Without any device the metrics are estimated from the height: 12 gives 9, 3 and 6, the first
    // two adding up to the height again.
    return GdiFontMetrics{font.height * 4 / 5, font.height - font.height * 4 / 5, font.height / 2};
}

int32_t width_of(std::string_view text, const GdiFont& font) {
    if (GdiDevice* d = measuring_device()) return d->TextWidth(text, font);
    // Estimate of half the height per byte: ten bytes at height 12 give 60.
    return int32_t(text.size()) * std::max(1, font.height / 2);
}

GdiFont font_of(const CachedFont& c) {
    return c.font;
}

} // namespace

TextFontsState& TextFonts() {
    return state();
}

GdiDevice* MemoryDrawingContext() {
    const GdiDisplaySource& d = Gdi().display;
    return d.memory_device ? d.memory_device() : nullptr;
}

void CreateTextFonts() {
    TextFontsState& s = state();
    for (int i = 0; i < kBaseFonts; ++i) {
        const BaseFontSpec& spec = kBaseFontSpecs[i];
        BaseFont& b = s.base[size_t(i)];
        b.font = GdiFont{};
        b.font.face = spec.face;
        // Character heights get about a quarter added, rounded up, for the internal leading: 9
        // becomes 12, 13 becomes 17.
        b.font.height = spec.cell_height ? spec.height : spec.height + (spec.height + 3) / 4;
        b.font.bold = spec.bold;
        // A face the system would only substitute is made with the system's default face.
        b.substituted = face_missing(b.font.face);
        if (b.substituted) b.font.face.clear();
        b.metrics = metrics_of(b.font);
        // The mean over seven X and one W; the whole width table is then filled with this one
        // value.
        b.average_width = width_of("XXXXXXXW", b.font) / 8;
        b.widths.fill(uint16_t(std::max(0, b.average_width)));
    }
    for (int i = 0; i < kSizeIndices; ++i) {
        GdiFont f;
        f.height = kSizePixels[i];
        const GdiFontMetrics m = metrics_of(f);
        // A line is never lower than its nominal size, even when the device reports a smaller
        // ascent plus descent.
        s.line_heights[size_t(i)] = int16_t(std::max<int32_t>(kSizePixels[i], m.ascent + m.descent));
    }
    s.created = true;
}

void DeleteTextFonts() {
    TextFontsState& s = state();
    s.base = {};
    s.cache.clear();
    s.saved_cache.clear();
    s.created = false;
}

std::string FontNameOfNumber(int16_t number) {
    const TextFontsState& s = state();
    if (s.face_of_number) return s.face_of_number(number);
    return number >= 0 && number < int16_t(std::size(kFaces)) ? kFaces[number] : kFaces[0];
}

int16_t FontNumberOfName(const std::string& face) {
    const TextFontsState& s = state();
    constexpr int16_t kSearched = 256;
    if (s.face_of_number) {
        for (int16_t n = 0; n < kSearched; ++n)
            if (s.face_of_number(n) == face) return n;
        return 0;
    }
    for (int16_t n = 0; n < int16_t(std::size(kFaces)); ++n)
        if (face == kFaces[n]) return n;
    // Unknown names yield 0, the same answer as for the first face.
    return 0;
}

// Looks d up in the cache and builds the font on a miss. The reference points into that cache, so
// it must not be kept past DeleteTextFonts, which empties it.
const CachedFont& FontForDescriptor(const FontDescriptor& d) {
    TextFontsState& s = state();
    for (const CachedFont& c : s.cache)
        if (c.descriptor == d) return c;
    CachedFont c;
    c.descriptor = d;
    c.font.face = FontNameOfNumber(d.font);
    c.font.height = std::clamp<int32_t>(d.size, 1, 1000);
    c.font.bold = d.style & kDescBold;
    c.font.italic = d.style & kDescItalic;
    c.font.underline = d.style & kDescUnderline;
    if (face_missing(c.font.face)) c.font.face.clear();
    c.metrics = metrics_of(c.font);
    s.cache.push_back(std::move(c));
    return s.cache.back();
}

const CachedFont& SelectDescriptorFont(const FontDescriptor& d) {
    state().alignment = d.alignment;
    return FontForDescriptor(d);
}

GdiRect MeasureText(std::string_view text, const FontDescriptor* d) {
    TextFontsState& s = state();
    GdiFont font;
    GdiFontMetrics m;
    int16_t alignment = 0;
    if (d) {
        const CachedFont& c = SelectDescriptorFont(*d);
        font = font_of(c);
        m = c.metrics;
        alignment = d->alignment;
    } else {
        // Only the branch without a descriptor needs the base fonts, so they are made on first
        // use.
        if (!s.created) CreateTextFonts();
        font = s.base[0].font;
        m = s.base[0].metrics;
    }
    const int32_t w = width_of(text, font);
    GdiRect r;
    r.top = -m.ascent;
    r.bottom = m.descent;
    switch (alignment) {
    case 1:
        // The halves are split so that they add up to w: for 7, left is -3 and right is 4.
        r.left = -w / 2;
        r.right = w - w / 2;
        break;
    case 2:
        r.left = -w;
        r.right = 0;
        break;
    default:
        r.left = 0;
        r.right = w;
        break;
    }
    return r;
}

void DrawTextWithFont(int32_t x, int32_t y, std::string_view text, const FontDescriptor& d) {
    GdiDevice* device = Gdi().device;
    if (!device) return;
    const GdiRect box = MeasureText(text, &d);
    const CachedFont& c = FontForDescriptor(d);
    // The paint mode draws texts over what is there: no background.
    device->Text(x + box.left, y + box.top, text, c.font, Gdi().text_colour & 0xFFFFFF, nullptr);
    const GdiRect placed{x + box.left, y + box.top, x + box.right, y + box.bottom};
    const TextFontsState& s = state();
    if ((d.style & kDescFrame) && s.frame) s.frame(placed);
    if ((d.style & kDescOval) && s.oval) s.oval(placed);
}

int32_t FontHeightOfSize(uint8_t& size_index) {
    TextFontsState& s = state();
    if (!s.created) CreateTextFonts();
    // The index is corrected in the caller's variable too, as it is passed by reference.
    if (size_index >= kSizeIndices) size_index = kSizeIndices - 1;
    return s.line_heights[size_index];
}

void BeginPrinterFonts() {
    TextFontsState& s = state();
    // A second call must not move the printer's cache over the saved one, which would lose the
    // fonts put aside.
    if (s.printing) return;
    s.printing = true;
    s.saved_cache = std::move(s.cache);
    s.cache.clear();
}

void EndPrinterFonts() {
    TextFontsState& s = state();
    if (!s.printing) return;
    s.printing = false;
    // Fonts made while printing are dropped here, as their metrics came from the device in use
    // then.
    s.cache = std::move(s.saved_cache);
    s.saved_cache.clear();
}

// Returns the previous value, so a caller can put it back afterwards.
bool SetGridEraseFlag(bool value) {
    const bool previous = state().grid_erase;
    state().grid_erase = value;
    return previous;
}

bool GetGridEraseFlag() {
    return state().grid_erase;
}

} // namespace mizar::app
