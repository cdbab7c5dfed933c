/*
 * Holds the drawing port's state and turns it into calls on the app's drawing layer. All of it
 * lives in the single PortLayer() object: the panel rectangle, the optional extra clip, the
 * current port, three colour stacks and the colours of the look. Setters record their value in the
 * port first and then pass it on when a window is current, so the recorded state can be sent again
 * later. Clips narrow from the panel rectangle until PortResetClip widens them again. Colours are
 * held as pointers to records, so a record handed in has to outlive its use by the port and the
 * stacks.
 */
#include "viewengine/draw/port.h"

#include <algorithm>

namespace mizar::view {

const ColorRecord kDefaultBack{0xFFFF, 0xFFFF, 0xFFFF};
const ColorRecord kDefaultFore{0, 0, 0};

PortGlobals& PortLayer() {
    static PortGlobals g;
    return g;
}

// Assigns into the same static object, so references to PortLayer() stay valid and simply see the
// fresh values.
void ResetPortLayer() {
    PortLayer() = PortGlobals{};
}

// Stores position and size rather than edges, so a rectangle from 10 to 50 gives a width of 40.
// The clip stays as it was; PortResetClip takes up the new panel.
void PortSetPanelRect(const RectRecord& r) {
    PortGlobals& g = PortLayer();
    g.panel =
        PanelRect{int16_t(r.left), int16_t(r.top), int16_t(r.right - r.left), int16_t(r.bottom - r.top)};
    g.last_panel = g.panel;
}

// Pushes the port's clip to the drawing layer and the device. Without a current window nothing is
// sent, yet the clip stays recorded in the port. An inverted clip is sent as an empty one, because
// right and bottom are raised to at least left and top.
void PortApplyClip() {
    PortGlobals& g = PortLayer();
    if (!g.window_current) return;
    PortState& p = g.port;
    app::GdiRect r{p.clip_left, p.clip_top, std::max(p.clip_left, p.clip_right),
                   std::max(p.clip_top, p.clip_bottom)};
    // Lines are cut at the port's own clip; the device also keeps out of what the window may
    // not draw.
    app::Gdi().clip = r;
    // Intersects with the extra clip. When the two don't meet, the outer max keeps the result
    // empty instead of inverted: a port clip of 0 to 100 and an extra clip of 120 to 200 give left
    // 120 and right max(120, 100) = 120.
    if (g.has_extra_clip) {
        const RectRecord& e = g.extra_clip;
        r.left = std::max(r.left, e.left);
        r.top = std::max(r.top, e.top);
        r.right = std::max(r.left, std::min(r.right, e.right));
        r.bottom = std::max(r.top, std::min(r.bottom, e.bottom));
    }
    if (app::Gdi().device) app::Gdi().device->SetClip(&r);
}

void PortResetClip() {
    const PanelRect& panel = PortLayer().panel;
    PortSetClipFromRect(panel.x, panel.y, panel.width, panel.height);
}

// Replaces the clip outright, so unlike the PortClip functions it can also widen it.
void PortSetClipFromRect(int16_t x, int16_t y, int16_t width, int16_t height) {
    PortState& p = Port();
    p.clip_left = x;
    p.clip_top = y;
    p.clip_right = x + width;
    p.clip_bottom = y + height;
    PortApplyClip();
}

// Narrows the clip to its overlap with the rectangle and returns false when an edge had to be
// stopped at its opposite one. With a clip of 10 to 50, x = 60 sets the left edge to 50 and
// returns false; x = 50 gives the same edge but returns true, since only going past the opposite
// edge counts.
bool PortClipToRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    PortState& p = Port();
    bool not_empty = true;
    // Each edge moves inwards only and never past its opposite edge.
    if (x > p.clip_left) {
        p.clip_left = std::min(x, p.clip_right);
        if (x > p.clip_right) not_empty = false;
    }
    if (y > p.clip_top) {
        p.clip_top = std::min(y, p.clip_bottom);
        if (y > p.clip_bottom) not_empty = false;
    }
    // Compares against the left edge as already moved above, so the two edges can't cross.
    if (x + w < p.clip_right) {
        p.clip_right = std::max(x + w, p.clip_left);
        if (x + w < p.clip_left) not_empty = false;
    }
    if (y + h < p.clip_bottom) {
        p.clip_bottom = std::max(y + h, p.clip_top);
        if (y + h < p.clip_top) not_empty = false;
    }
    PortApplyClip();
    return not_empty;
}

void PortClipLeft(int32_t x) {
    PortState& p = Port();
    if (x > p.clip_left) p.clip_left = std::min(x, p.clip_right);
    PortApplyClip();
}
void PortClipTop(int32_t y) {
    PortState& p = Port();
    if (y > p.clip_top) p.clip_top = std::min(y, p.clip_bottom);
    PortApplyClip();
}
void PortClipRight(int32_t x) {
    PortState& p = Port();
    if (x < p.clip_right) p.clip_right = std::max(x, p.clip_left);
    PortApplyClip();
}
void PortClipBottom(int32_t y) {
    PortState& p = Port();
    if (y < p.clip_bottom) p.clip_bottom = std::max(y, p.clip_top);
    PortApplyClip();
}
// Moves both edges before a single PortApplyClip, so the device doesn't get the half-changed clip.
// The right edge is limited by the left one as just moved.
void PortClipLeftRight(int32_t left, int32_t right) {
    PortState& p = Port();
    if (left > p.clip_left) p.clip_left = std::min(left, p.clip_right);
    if (right < p.clip_right) p.clip_right = std::max(right, p.clip_left);
    PortApplyClip();
}
void PortClipRightBottom(int32_t right, int32_t bottom) {
    PortState& p = Port();
    if (right < p.clip_right) p.clip_right = std::max(right, p.clip_left);
    if (bottom < p.clip_bottom) p.clip_bottom = std::max(bottom, p.clip_top);
    PortApplyClip();
}
bool PortClipToRectXYWH(const XYWHRecord& r) {
    return PortClipToRect(r.x, r.y, r.width, r.height);
}
bool PortClipToRectRecord(const LTRBRecord& r) {
    return PortClipToRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

namespace {
// Colours reach the device only with a current window and no colour lock. The setters record the
// pointer in the port either way.
bool to_device() {
    return PortLayer().window_current && !PortLayer().colours_locked;
}

// Depth goes up before the store, so entries sit in slots 1 to 9 and slot 0 isn't written. Deeper
// pushes are counted but not stored, which keeps later pops matched: after 11 pushes, the pops at
// depths 11 and 10 leave the colour alone and the one at depth 9 restores slot 9.
void push(ColorStack& s, const ColorRecord* current) {
    ++s.depth;
    if (s.depth < 10) s.slots[size_t(s.depth)] = current;
}
// Falls back to the current colour when the depth has no stored record, so restoring then changes
// nothing.
const ColorRecord* top(const ColorStack& s, const ColorRecord* current) {
    return (s.depth < 10 && s.slots[size_t(s.depth)]) ? s.slots[size_t(s.depth)] : current;
}
// Stops at zero, so a surplus pop can't drive the index negative.
void pop(ColorStack& s) {
    if (s.depth > 0) --s.depth;
}
} // namespace

// A null record is stored as the port's colour but leaves the device's colour untouched.
void PortSetForeColor(const ColorRecord* record) {
    Port().fore = record;
    if (record && to_device()) app::SetForeColorRGB(*record);
}
void PortSetBackColor(const ColorRecord* record) {
    Port().back = record;
    if (record && to_device()) app::SetBackColorRGB(*record);
}
void PortSetTextColorRecord(const ColorRecord* record) {
    Port().text = record;
}
void PortSetColors(const ColorRecord* fore, const ColorRecord* back, const ColorRecord* text) {
    PortSetForeColor(fore);
    PortSetBackColor(back);
    PortSetTextColorRecord(text);
}
// Sends the recorded colours without asking for a current window or looking at the colour lock.
// The text colour isn't sent.
void PortReapplyColorsOfWindow() {
    const PortState& p = Port();
    if (p.fore) app::SetForeColorRGB(*p.fore);
    if (p.back) app::SetBackColorRGB(*p.back);
}

void PortPushForeColor() {
    push(PortLayer().fore_stack, Port().fore);
}
// Returns to the colour saved by the latest push without removing it, so it can be used repeatedly
// between a push and its pop.
void PortReapplyForeColor() {
    PortSetForeColor(top(PortLayer().fore_stack, Port().fore));
}
// The restore has to come before the depth drops, because top() reads the slot at the current
// depth.
void PortPopForeColor() {
    PortReapplyForeColor();
    pop(PortLayer().fore_stack);
}
void PortPushBackColor() {
    push(PortLayer().back_stack, Port().back);
}
void PortReapplyBackColor() {
    PortSetBackColor(top(PortLayer().back_stack, Port().back));
}
void PortPopBackColor() {
    PortReapplyBackColor();
    pop(PortLayer().back_stack);
}
void PortPushColors() {
    PortPushForeColor();
    PortPushBackColor();
}
void PortPopColors() {
    PortPopForeColor();
    PortPopBackColor();
}
void PortReapplyColors() {
    PortReapplyForeColor();
    PortReapplyBackColor();
}
void PortPushTextColor() {
    push(PortLayer().text_stack, Port().text);
}
void PortReapplyTextColor() {
    PortSetTextColorRecord(top(PortLayer().text_stack, Port().text));
}
void PortPopTextColor() {
    PortReapplyTextColor();
    pop(PortLayer().text_stack);
}
void PortPushAllColors() {
    PortPushForeColor();
    PortPushBackColor();
    PortPushTextColor();
}
void PortPopAllColors() {
    PortPopForeColor();
    PortPopBackColor();
    PortPopTextColor();
}
void PortSetForeBackColors(const ColorRecord* fore, const ColorRecord* back) {
    PortSetForeColor(fore);
    PortSetBackColor(back);
}

namespace {
// Returns true only if this call switched the style on, which tells a nested caller whether the
// matching end is its to make. The font is selected again because setting the bit alone doesn't do
// that.
bool begin_style(uint16_t bit) {
    uint16_t& style = app::Gdi().style;
    if (style & bit) return false;
    style = uint16_t(style | bit);
    app::SelectTextFont();
    return true;
}
bool end_style(uint16_t bit) {
    uint16_t& style = app::Gdi().style;
    if (!(style & bit)) return false;
    style = uint16_t(style & ~bit);
    app::SelectTextFont();
    return true;
}
} // namespace

bool PortBeginBold() {
    return begin_style(app::kStyleBold);
}
bool PortEndBold() {
    return end_style(app::kStyleBold);
}
bool PortBeginItalic() {
    return begin_style(app::kStyleItalic);
}
bool PortEndItalic() {
    return end_style(app::kStyleItalic);
}

bool PortBeginUnderline() {
    return begin_style(app::kStyleUnderline);
}
bool PortEndUnderline() {
    return end_style(app::kStyleUnderline);
}
bool PortEndCondensed() {
    return end_style(app::kStyleCondensed);
}
void PortReselectFont() {
    app::SelectTextFont();
}

// The marked flag, not the italic bit, decides the result, so a nested call returns false and
// changes nothing.
bool PortBeginMarkedText() {
    bool& marked = app::Gdi().mark_texts;
    if (marked) return false;
    marked = true;
    begin_style(app::kStyleItalic);
    return true;
}
bool PortEndMarkedText() {
    bool& marked = app::Gdi().mark_texts;
    if (!marked) return false;
    marked = false;
    end_style(app::kStyleItalic);
    return true;
}

void PortFillRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    // Zero and negative draw states both erase.
    if (DrawState() > 0)
        app::FillBox(x, y, w, h);
    else
        app::EraseBox(x, y, w, h);
}

void PortFrameRectMode(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (DrawState() != 0) {
        // Inside the rectangle: a frame one pixel outside the box shrunk by one.
        app::FrameBox(x + 1, y + 1, w - 2, h - 2);
    } else {
        app::FrameBoxOutside(x, y, w, h);
    }
}

namespace {
constexpr ColorRecord kWhiteRecord{0xFFFF, 0xFFFF, 0xFFFF};
constexpr ColorRecord kLightYellow{0xFFFF, 0xFFFF, 0xE400};
constexpr ColorRecord kDarkGrey{0x3000, 0x3000, 0x3200};
constexpr ColorRecord kPlainInverse{0xFF00, 0xDE00, 0x3200};
constexpr ColorRecord kGrayText{0x8000, 0x8000, 0x8000};

PanelLookKind look() {
    return PanelLookKind(PanelLook());
}
} // namespace

// Mode 0 takes the field pair of the current look; any other value takes a contrasting pair chosen
// by the look. The records are constants or members of the static layer, so the pointers remain
// valid after the call.
void PortSelectFieldColorsMode(int mode) {
    LookColours& c = PortLayer().look;
    if (mode == 0) {
        PortSetForeColor(&c.field_fore);
        PortSetBackColor(&c.field_back);
        return;
    }
    switch (look()) {
    case PanelLookKind::Textured:
        PortSetForeColor(&kWhiteRecord);
        PortSetBackColor(&c.selection);
        break;
    case PanelLookKind::Plain:
        PortSetForeColor(&kPlainInverse);
        PortSetBackColor(&c.default_text);
        break;
    default:
        PortSetForeColor(&kWhiteRecord);
        PortSetBackColor(&kDarkGrey);
        break;
    }
}

void PortSelectStateColor(int state) {
    LookColours& c = PortLayer().look;
    // State 0 counts as state 1 here while the draw state is non-zero. Outside the textured look
    // both states end in the ordinary field colours, whereas state 2 gives the light yellow
    // background in every look.
    if (look() == PanelLookKind::Textured && (state == 1 || (state == 0 && DrawState() != 0))) {
        PortSetForeColor(&c.selection);
        PortSetBackColor(&kWhiteRecord);
    } else if (state == 2) {
        PortSetForeColor(&c.default_text);
        PortSetBackColor(&kLightYellow);
    } else {
        PortSelectFieldColorsMode(0);
    }
}

// Callers may pass null for results they don't want. A non-zero mode yields the alt records, which
// are not the pair PortSelectFieldColorsMode sets for such a mode.
void PortGetFieldColorRecords(int mode, const ColorRecord** fore, const ColorRecord** back,
                              const ColorRecord** frame) {
    const LookColours& c = PortLayer().look;
    if (fore) *fore = mode == 0 ? &c.field_fore : &c.alt_fore;
    if (back) *back = mode == 0 ? &c.field_back : &c.alt_back;
    if (frame) *frame = mode == 0 ? &c.field_frame : &c.alt_frame;
}

// Selection decides the background and focus the foreground, independently of each other.
void PortSelectListColors(bool selected, bool focused) {
    LookColours& c = PortLayer().look;
    PortSetBackColor(selected ? &c.selected_row : &c.normal_row);
    PortSetForeColor(focused ? &c.focused : &c.unfocused);
}

// The wide style bit serves as the marker that grey text is on. A nested call finds it set and
// returns false before pushing, so one begin means exactly one entry on the foreground stack.
bool PortBeginGrayText() {
    uint16_t& style = app::Gdi().style;
    if (style & app::kStyleWide) return false;
    style = uint16_t(style | app::kStyleWide);
    PortPushForeColor();
    constexpr int kGrayTextIndex = 17;
    const ColorRecord* grey = PortColorOfIndex(kGrayTextIndex);
    PortSetForeColor(grey ? grey : &kGrayText);
    return true;
}

// Pops the entry made by PortBeginGrayText, so foreground pushes made in between must have been
// popped by now.
bool PortEndGrayText() {
    uint16_t& style = app::Gdi().style;
    if (!(style & app::kStyleWide)) return false;
    style = uint16_t(style & ~app::kStyleWide);
    PortPopForeColor();
    return true;
}

// Weighs the channels by 325, 625 and 150 against 32,768,000. The weights add up to 1100, so a
// grey is dark below about 29,789: 0x7400 is dark and 0x7500 is not. Full red alone gives
// 21,298,875 and is dark; full green alone gives 40,959,375 and is not.
bool ColorIsDark(const ColorRecord& c) {
    return 325ll * c.red + 625ll * c.green + 150ll * c.blue < 32'768'000ll;
}

} // namespace mizar::view
