// Frames, sliders, faders, knobs, bars and scales, check boxes and buttons.
#include "viewengine/widgets.h"

#include "viewengine/draw/widget_draw.h"

#include <algorithm>
#include <cstring>

namespace mizar::view {

namespace {

constexpr app::ColorRecord kLight{0xFFFF, 0xFFFF, 0xFFFF}, kShadow{0x8000, 0x8000, 0x8000}, kDark{0, 0, 0};
constexpr uint16_t kFrameAtBox = 0x8000, kTrackFill = 3, kRaisedBox = 0x8001;
constexpr int32_t kCheckBoxSize = 13;

// A rectangle in one colour, whatever the current colours are.
void fill_colour(int32_t x, int32_t y, int32_t w, int32_t h, const app::ColorRecord& colour) {
    if (w <= 0 || h <= 0) return;
    app::PushTextColor();
    app::SetForeColorRGB(colour);
    app::FillBox(x, y, w, h);
    app::PopTextColor();
}

// Drops empty and negative sizes, so painters can pass computed pieces without checking them, such
// as the track before a knob at position 0, whose length comes out as -1.
void styled(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t style) {
    if (w > 0 && h > 0) app::DrawStyledBox(x, y, w, h, style);
}

// Light top and left edges, dark bottom and right edges, one pixel inside the box.
void edges(int32_t x, int32_t y, int32_t w, int32_t h, const app::ColorRecord& top_left,
           const app::ColorRecord& bottom_right) {
    fill_colour(x, y, w, 1, top_left);
    fill_colour(x, y, 1, h, top_left);
    // Drawn after the light edges, so the bottom-left and top-right corner pixels take the bottom
    // and right colour.
    fill_colour(x, y + h - 1, w, 1, bottom_right);
    fill_colour(x + w - 1, y, 1, h, bottom_right);
}

// The size that fits a text into a height: 1 when size 1's line fits, 0 when size 0's does, the
// small field size from 6 pixels, else the height itself.
int32_t size_for_height(int32_t height) {
    // Line heights are known only for the font size in force, so both sizes are selected in turn
    // and the caller's size is put back before the choice is made.
    const int32_t previous = app::SetFontSize(1);
    const int32_t line1 = app::Gdi().line_height;
    app::SetFontSize(0);
    const int32_t line0 = app::Gdi().line_height;
    app::SetFontSize(previous);
    // The larger line is tried first. With line heights of 12 and 9, a height of 10 gives 0 and a
    // height of 8 gives 100.
    if (height >= line1) return 1;
    if (height >= line0) return 0;
    return height >= 6 ? 100 : std::max<int32_t>(height, 0);
}

} // namespace

WidgetState& Widgets() {
    static WidgetState w;
    return w;
}
void ResetWidgets() {
    Widgets() = WidgetState{};
}

// Measured at font size 2 whatever size is current, then the old size is restored. The vertical
// sliders use it as their shortest knob.
int32_t BaseLineHeight() {
    const int32_t previous = app::SetFontSize(2);
    const int32_t line = app::Gdi().line_height;
    app::SetFontSize(previous);
    return line;
}

void PortDrawInsetButton(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return;
    fill_colour(x, y, w, h, PortLayer().look.button_face);
    PortDrawSunkenEdges(x, y, w, h);
}

// State 0 erases the box and draws no frame, 1 and 4 draw a raised face, and other states draw the
// pressed look. SpecDrawControl passes its style straight through as the state and also greys the
// text for 4.
void PortDrawButtonFrame(int32_t x, int32_t y, int32_t w, int32_t h, int state) {
    if (w <= 0 || h <= 0) return;
    if (state == 0) {
        app::EraseBox(x, y, w, h);
        return;
    }
    styled(x, y, w, h, kFrameAtBox);
    // A box this small is all frame, with no room for a face.
    if (w <= 2 || h <= 2) return;
    if (state == 1 || state == 4) {
        PortDrawButtonFace(x + 1, y + 1, w - 2, h - 2);
    } else {
        fill_colour(x + 1, y + 1, w - 2, h - 2, kShadow); // pressed
        PortDrawSunkenEdges(x + 1, y + 1, w - 2, h - 2);
    }
}

// An installed hook takes over the drawing completely; box style 8 is used only without one. The
// track pieces of faders and knobs get their background from here.
void EnvDrawWidgetFrame(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return;
    if (Widgets().widget_frame)
        Widgets().widget_frame(x, y, w, h);
    else
        app::DrawStyledBox(x, y, w, h, 8);
}

namespace {

// The slider painters share one form; `vertical` swaps the axes.
void draw_slider(int32_t x, int32_t y, int32_t w, int32_t h, int32_t position, int32_t knob, bool vertical) {
    if (w <= 0 || h <= 0) return;
    const int32_t track = vertical ? h : w;
    // The minimum is applied before the limit to the track, so a short slider becomes all knob.
    // This also keeps track - knob from going negative, which std::clamp needs for a valid range.
    // On a track of 100, a horizontal knob of 10 becomes 16 and a position of 200 becomes 84.
    knob = std::min(std::max(knob, vertical ? BaseLineHeight() : 16), track);
    position = std::clamp(position, 0, track - knob);
    styled(x, y, w, h, kFrameAtBox);
    if (vertical) {
        styled(x + 1, y + 1, w - 2, position - 1, kTrackFill);
        app::EraseBox(x + 1, y + position + 1, w - 2, knob - 2);
        styled(x, y + position, w, knob, kFrameAtBox);
        styled(x + 1, y + position + knob, w - 2, track - position - knob - 1, kTrackFill);
    } else {
        // The pieces tile the inside of the frame. With w 100, position 30 and knob 16, the left
        // track covers x + 1 to x + 29, the knob x + 30 to x + 45 and the right track x + 46 to x
        // + 98.
        styled(x + 1, y + 1, position - 1, h - 2, kTrackFill);
        app::EraseBox(x + position + 1, y + 1, knob - 2, h - 2);
        styled(x + position, y, knob, h, kFrameAtBox);
        styled(x + position + knob, y + 1, track - position - knob - 1, h - 2, kTrackFill);
    }
}

} // namespace

void PortDrawHSlider(int32_t x, int32_t y, int32_t w, int32_t h, int32_t position, int32_t knob) {
    draw_slider(x, y, w, h, position, knob, false);
}
void PortDrawVSlider(int32_t x, int32_t y, int32_t w, int32_t h, int32_t position, int32_t knob) {
    draw_slider(x, y, w, h, position, knob, true);
}

namespace {

// In the textured look the track and the knob are skin boxes; other looks draw the plain form.
void skin_slider(int32_t x, int32_t y, int32_t w, int32_t h, int32_t position, int32_t knob, bool vertical) {
    if (PanelLookKind(PanelLook()) != PanelLookKind::Textured) {
        draw_slider(x, y, w, h, position, knob, vertical);
        return;
    }
    if (w <= 0 || h <= 0) return;
    const int32_t track = vertical ? h : w;
    // The same limits as in draw_slider, so a change of look does not move the knob. Keep both in
    // step.
    knob = std::min(std::max(knob, vertical ? BaseLineHeight() : 16), track);
    position = std::clamp(position, 0, track - knob);
    PortDrawSkinnedBoxB(x, y, w, h);
    if (vertical)
        PortDrawSkinnedBoxSel(x, y + position, w, knob, false);
    else
        PortDrawSkinnedBoxSel(x + position, y, knob, h, false);
}

} // namespace

// Skinned sliders too short for their knob and both arrows show as a plain inset button.
void PortDrawSkinSlider(int32_t x, int32_t y, int32_t w, int32_t h, int32_t position, int32_t knob) {
    // The test takes the caller's knob length, before skin_slider raises it to its minimum. A
    // width equal to the sum already counts as too short.
    if (w <= knob + 2 * kSmCxHScroll)
        PortDrawInsetButton(x + 1, y + 1, w - 2, h - 2);
    else
        skin_slider(x, y, w, h, position, knob, false);
}
void PortDrawSkinSliderV(int32_t x, int32_t y, int32_t w, int32_t h, int32_t position, int32_t knob) {
    if (h <= knob + 2 * kSmCyVScroll)
        PortDrawInsetButton(x + 1, y + 1, w - 2, h - 2);
    else
        skin_slider(x, y, w, h, position, knob, true);
}

// Short faders get a cap that grows with the length: 79 gives 10, while 80 and above give 16. The
// added 1 keeps the cap visible at lengths under 8.
int32_t FaderCapSize(int32_t usable_length) {
    return usable_length < 80 ? usable_length / 8 + 1 : 16;
}

int32_t KnobCapSize(int32_t w, int32_t h) {
    return h - 4 >= 80 ? 16 : (w - 4) / 8 + 1;
}

namespace {

// Track beside a cap: the widget background with a centre line along it.
void track_part(int32_t x, int32_t y, int32_t w, int32_t h, bool vertical) {
    // At either end of the travel one of the two track pieces is empty and is skipped here.
    if (w <= 0 || h <= 0) return;
    EnvDrawWidgetFrame(x, y, w, h);
    const int32_t length = vertical ? h : w;
    // A piece longer than 5 pixels gets a line two pixels thick, set one pixel back to straddle
    // the centre: a vertical piece 10 wide fills x + 4 and x + 5. Shorter pieces get a single
    // pixel at the centre.
    const bool doubled = length > 5;
    if (vertical) {
        fill_colour(x + w / 2 - (doubled ? 1 : 0), y, doubled ? 2 : 1, h, kDark);
    } else {
        fill_colour(x, y + h / 2 - (doubled ? 1 : 0), w, doubled ? 2 : 1, kDark);
    }
}

} // namespace

// A one-pixel frame surrounds track, cap and track, whose lengths add up to ul. With h 102, ul is
// 100 and the cap 16, so the position stops at 84. A field under 5 pixels long draws nothing, not
// even the frame.
void PortDrawFaderTrack(int32_t x, int32_t y, int32_t w, int32_t h, int32_t position) {
    const int32_t uw = w - 2, ul = h - 2;
    if (uw <= 0 || ul < 5) return;
    styled(x, y, w, h, kFrameAtBox);
    const int32_t cap = FaderCapSize(ul);
    position = std::clamp(position, 0, ul - cap);
    track_part(x + 1, y + 1, uw, position, true);
    styled(x + 1, y + 1 + position, uw, cap, kRaisedBox);
    // The grip line is drawn only where the cap is wide enough and the fader long enough to show
    // it.
    if (uw >= 16 && ul >= 61) fill_colour(x + 3, y + 1 + position + cap / 2, uw - 4, 1, kDark); // grip
    track_part(x + 1, y + 1 + position + cap, uw, ul - position - cap, true);
}

// The horizontal counterpart of the fader. Its border is two pixels thick, an outer frame and the
// shaded edges, which is why 4 is taken off both sizes.
void PortDrawKnob(int32_t x, int32_t y, int32_t w, int32_t h, int32_t position) {
    const int32_t ul = w - 4, uh = h - 4;
    if (ul < 5 || uh <= 0) return;
    styled(x, y, w, h, kFrameAtBox);
    edges(x + 1, y + 1, w - 2, h - 2, kShadow, kLight); // the field frame
    // A cap of 16 can exceed a short field; limiting it to ul keeps the range of the clamp below
    // valid.
    const int32_t cap = std::min(KnobCapSize(w, h), ul);
    position = std::clamp(position, 0, ul - cap);
    track_part(x + 2, y + 2, position, uh, false);
    styled(x + 2 + position, y + 2, cap, uh, kRaisedBox);
    track_part(x + 2 + position + cap, y + 2, ul - position - cap, uh, false);
}

void PortDrawValueMarks(int32_t x, int32_t y, int32_t length, int32_t position, int32_t height,
                        uint16_t style) {
    if (length <= 0 || height <= 0) return;
    styled(x, y, length, height, kFrameAtBox);
    position = std::clamp(position, 0, length - 2);
    styled(x + 1, y + 1, position, height - 2, style);
    // Erasing the rest lets a smaller value be painted over a larger one. With length 50 and
    // position 30, the bar covers x + 1 to x + 30 and the 18 pixels after it are cleared.
    app::EraseBox(x + 1 + position, y + 1, length - 2 - position, height - 2);
}

void PortDrawBarSegment(int32_t x, int32_t y, int32_t w, int32_t h, int32_t level, uint16_t style_above,
                        uint16_t style_level) {
    if (w <= 0 || h <= 0) return;
    // The level counts up from the bottom: with h 40 and level 10, the upper 30 pixels take
    // style_above and the lower 10 style_level. At 0 or h one part is empty and is not drawn.
    level = std::clamp(level, 0, h);
    styled(x, y, w, h - level, style_above);
    styled(x, y + h - level, w, level, style_level);
}

void PortDrawGradientBar(int32_t x, int32_t y, int32_t w, int32_t h, int32_t level, uint16_t style_above,
                         uint16_t style_level) {
    if (w <= 0 || h <= 0) return;
    styled(x, y, w, h, kFrameAtBox);
    // Bars narrower than 3 pixels have no inside, so the segment covers the frame itself.
    // Otherwise the level is limited to the reduced height: at h 40 a level of 40 fills 38 pixels.
    if (w >= 3) {
        ++x, ++y;
        w -= 2, h -= 2;
    }
    PortDrawBarSegment(x, y, w, h, level, style_above, style_level);
}

int32_t PortDrawSystemCheckBox(int32_t x, int32_t y, int32_t w, int32_t h, bool checked) {
    (void)w;
    // Centres the box in the height, so h 21 puts it 4 pixels down. In a height under 13 it starts
    // at y and reaches past the bottom instead of rising above the row.
    const int32_t by = y + std::max(0, (h - kCheckBoxSize) / 2);
    fill_colour(x, by, kCheckBoxSize, kCheckBoxSize, kLight);
    edges(x, by, kCheckBoxSize, kCheckBoxSize, kShadow, kLight);
    styled(x + 1, by + 1, kCheckBoxSize - 2, kCheckBoxSize - 2, kFrameAtBox);
    if (checked) {
        // A tick two pixels thick through the box's middle.
        for (int32_t t = 0; t < 2; ++t) {
            app::DrawLine(x + 3, by + 5 + t, x + 6, by + 8 + t);
            app::DrawLine(x + 5, by + 8 + t, x + 10, by + 3 + t);
        }
    }
    return kCheckBoxSize;
}

// Same place, size and return value as PortDrawSystemCheckBox, so the two can be exchanged without
// moving what stands beside them; this one marks with a cross.
int32_t PortDrawCheckBox(int32_t x, int32_t y, int32_t w, int32_t h, bool checked) {
    (void)w;
    const int32_t by = y + std::max(0, (h - kCheckBoxSize) / 2);
    app::EraseBox(x, by, kCheckBoxSize, kCheckBoxSize);
    styled(x, by, kCheckBoxSize, kCheckBoxSize, kFrameAtBox);
    if (checked) {
        app::DrawLine(x + 3, by + 3, x + 10, by + 10);
        app::DrawLine(x + 9, by + 3, x + 2, by + 10);
    }
    return kCheckBoxSize;
}

// Icon labels are handed over whole, without a button frame; an empty label leaves just the frame.
// Text is centred and clipped to the box.
void SpecDrawControl(const char* label, int32_t x, int32_t y, int32_t w, int32_t h, int style) {
    if (w <= 0 || h <= 0) return;
    if (!IsIconLabel(label)) PortDrawButtonFrame(x, y, w, h, style);
    if (!label || !*label) return;
    if (IsIconLabel(label)) {
        PortDrawSkinIcon(label, x, y, w, h, style);
        return;
    }
    // The font size must be settled before the text is measured, since the centring below uses its
    // width and line height.
    const int32_t previous = app::SetFontSize(size_for_height(h - 3));
    const bool bold = PortBeginBold();
    const bool grey = style == 4 && PortBeginGrayText();
    const std::string_view text(label, strnlen(label, 255));
    const int32_t tw = app::TextWidth(text);
    // The port is copied before clipping. Assigning it back restores only the record, so
    // PortApplyClip must follow to put the old clip in force again.
    PortState saved = Port();
    PortClipToRect(x, y, w, h);
    // Text wider than the box starts at its left edge and loses its end: a width of 60 with text
    // of 40 starts at x + 10, with text of 80 at x.
    app::DrawStringTransparent(x + std::max(0, (w - tw) / 2), y + (h - app::Gdi().line_height) / 2, text);
    Port() = saved;
    PortApplyClip();
    if (grey) PortEndGrayText();
    if (bold) PortEndBold();
    app::SetFontSize(previous);
}

} // namespace mizar::view
