// Colour roles of the port beyond the field and list pairs: system colours, label, plain, song
// and skin colours, and the fixed records given straight to the device.
#include "viewengine/draw/port.h"
#include "viewengine/draw/port_fills.h"

#include "platform/gui/screens.h"

namespace mizar::view {

namespace {

// Takes red from the lowest byte, then green and blue, and moves each into the high byte of its
// channel. 0xC08040 becomes red 0x4000, green 0x8000 and blue 0xC000; a full 0xFF becomes 0xFF00,
// not 0xFFFF.
ColorRecord record_of(uint32_t colour) {
    return ColorRecord{uint16_t((colour & 0xFF) << 8), uint16_t((colour >> 8 & 0xFF) << 8),
                       uint16_t((colour >> 16 & 0xFF) << 8)};
}

constexpr ColorRecord kDarkGrey{0x3000, 0x3000, 0x3200};
constexpr ColorRecord kSongScheme[3] = {
    {0xE800, 0x6C00, 0x7600}, {0xFF00, 0xE700, 0x8C00}, {0x6300, 0x9D00, 0xFF00}};
// Byte offsets into the song header, in the same order as kSongScheme; both arrays must be kept in
// step.
constexpr size_t kSongSchemeFlags[3] = {234, 236, 244};

// The textured field background: the mean colour of the textured panel, five steps (of 1 %)
// darker.
ColorRecord skin_field_back() {
    const app::GdiImage* im = PortImage(kImageTexturedPanel);
    if (!im || im->pixels.empty()) return ColorRecord{0xA000, 0xA000, 0xA000};
    uint64_t sum[3] = {};
    for (uint32_t p : im->pixels) {
        sum[0] += p & 0xFF;
        sum[1] += p >> 8 & 0xFF;
        sum[2] += p >> 16 & 0xFF;
    }
    const uint64_t n = im->pixels.size();
    // Works in whole numbers on the 8-bit mean before shifting it up: a mean of 160 gives 152,
    // stored as 0x9800.
    auto darker = [&](uint64_t s) { return uint16_t(((s / n) * 95 / 100) << 8); };
    return ColorRecord{darker(sum[0]), darker(sum[1]), darker(sum[2])};
}

} // namespace

// Reads the system colour afresh on each call into a slot kept per index. The pointer therefore
// stays usable by the port and the colour stacks, but a later call with the same index may change
// the colour behind it. Indexes outside 0 to 31 give null.
const ColorRecord* PortColorOfIndex(int index) {
    if (index < 0 || index >= 32) return nullptr;
    ColorRecord& r = PortLayer().system_colours[size_t(index)];
    r = record_of(gui::SystemColour(index));
    return &r;
}

// An index out of range leaves the current colour in place.
void PortSetForeColorIndexed(int index) {
    if (const ColorRecord* r = PortColorOfIndex(index)) PortSetForeColor(r);
}

void PortSetBackColorIndexed(int index) {
    if (const ColorRecord* r = PortColorOfIndex(index)) PortSetBackColor(r);
}

// Goes straight to the device, past the port's record and the colour lock.
// PortReapplyColorsOfWindow can therefore bring the recorded background back.
void PortSelectDefaultBackColor() {
    app::SetBackColorRGB(kDefaultBack);
}

void PortSelectDefaultForeColor() {
    app::SetForeColorRGB(kDefaultFore);
}

void PortSelectDefaultPanelBack() {
    constexpr int kButtonFace = 15;
    if (const ColorRecord* r = PortColorOfIndex(kButtonFace)) app::SetBackColorRGB(*r);
}

void PortSelectLabelColors() {
    LookColours& c = PortLayer().look;
    PortSetForeBackColors(&c.label_fore, &c.label_back);
}

void PortSelectFieldColors() {
    PortSelectFieldColorsMode(0);
}

void PortSelectPlainColors() {
    LookColours& c = PortLayer().look;
    PortSetForeBackColors(&c.default_text, &c.plain_back);
}

void PortSelectSongColors() {
    PortGlobals& g = PortLayer();
    size_t size = 0;
    const uint8_t* header = g.song_header ? g.song_header(&size) : nullptr;
    for (int i = 0; header && i < 3; ++i) {
        // The size test comes first so that a short header isn't read past its end. The first
        // non-zero flag wins: with the bytes at 234 and 244 both set, the first scheme is used.
        if (kSongSchemeFlags[i] >= size || header[kSongSchemeFlags[i]] == 0) continue;
        PortSetForeBackColors(&kDarkGrey, &kSongScheme[i]);
        return;
    }
    PortSelectFieldColorsMode(0);
}

// Does nothing outside the textured look, so the colours in force remain. The mean over the
// panel's pixels is computed once and kept until PortApplyLook replaces the look's colours.
void PortSelectSkinColors() {
    LookColours& c = PortLayer().look;
    if (PanelLookKind(PanelLook()) != PanelLookKind::Textured) return;
    if (!c.skin_field_made) {
        c.skin_field_back = skin_field_back();
        c.skin_field_made = true;
    }
    PortSetForeBackColors(&c.field_fore, &c.skin_field_back);
}

void PortApplyLook(uint32_t look) {
    PanelLook() = look;
    LookColours& c = PortLayer().look;
    // Starting from a fresh record keeps colours of the previous look out of members a branch
    // doesn't set. The object stays in place, so pointers already held by the port see the new
    // colours, but the device gets them only when they are next sent.
    c = LookColours{};
    auto sys = [](int index) { return record_of(gui::SystemColour(index)); };
    switch (PanelLookKind(look)) {
    case PanelLookKind::Textured:
        // Light labels and fields over the brushed metal, a blue selection.
        c.label_fore = ColorRecord{0xF000, 0xF000, 0xF000};
        c.label_back = ColorRecord{0x9000, 0x9000, 0x9400};
        c.field_fore = ColorRecord{0, 0, 0};
        c.field_back = ColorRecord{0xE800, 0xE800, 0xE000};
        c.selection = ColorRecord{0x1000, 0x4800, 0xB000};
        c.light_edge = ColorRecord{0xD000, 0xD000, 0xD400};
        c.dark_edge = ColorRecord{0x4000, 0x4000, 0x4400};
        c.button_face = ColorRecord{0xA800, 0xA800, 0xAC00};
        c.shadow = ColorRecord{0x2000, 0x2000, 0x2000};
        break;
    case PanelLookKind::Plain:
        // Reads plain_back after the reset above, so labels and buttons share the default plain
        // background.
        c.label_back = c.plain_back;
        c.button_face = c.plain_back;
        c.field_frame = ColorRecord{0x6000, 0x6000, 0x6000};
        break;
    default: // the desktop's own colours
        // These are copies taken now; a later change of the desktop's colours shows only after
        // another call.
        c.field_fore = sys(8);
        c.field_back = sys(5);
        c.label_fore = sys(18);
        c.label_back = sys(15);
        c.button_face = sys(15);
        c.dark_edge = sys(16);
        c.light_edge = sys(20);
        c.shadow = sys(21);
        c.selection = sys(13);
        c.default_text = sys(8);
        break;
    }
}

// Saves both colours first, so PortEndFieldColors can restore the pair even though the standard
// look changes only the background and keeps the caller's foreground.
void PortBeginFieldColors() {
    PortPushColors();
    if (PanelLookKind(PanelLook()) == PanelLookKind::Standard)
        PortSetBackColor(&PortLayer().look.field_back);
    else
        PortSelectFieldColorsMode(0);
}

void PortEndFieldColors() {
    PortPopColors();
}

bool PaletteColorIsDark(uint32_t colour_code) {
    // Bits 8 to 14 hold the palette index, so a code of 0x0500 means entry 5. Index 0 is reported
    // as not dark without a palette lookup.
    const uint32_t index = colour_code >> 8 & 0x7F;
    if (index == 0) return false;
    return ColorIsDark(record_of(app::ProgramPalette()[index]));
}

} // namespace mizar::view
