/*
 * Opens the font dialog on the current text selection's font and passes the confirmed choice to
 * the apply hook and the caller.
 */
#include "app/text_font_dialog.h"

#include "platform/gui/font_dialog.h"

namespace mizar::app {

int32_t ChooseTextFont(FontDescriptor* chosen) {
    const TextFontsState& s = TextFonts();
    gui::FontChoice choice;
    FontDescriptor current;
    // Without this hook, or when it answers false, the dialog opens on FontChoice's own defaults.
    if (s.selected_text_font && s.selected_text_font(&current)) {
        choice.face = FontNameOfNumber(current.font);
        choice.size = current.size;
        choice.bold = current.style & kDescBold;
        choice.italic = current.style & kDescItalic;
        choice.underline = current.style & kDescUnderline;
    }
    // A false answer leaves here before the text is changed or chosen is written.
    if (!gui::ChooseFontDialog(choice)) return 0;
    // Copying the selection's descriptor keeps the fields that the dialog's choice does not
    // overwrite below.
    FontDescriptor d = current;
    d.font = FontNumberOfName(choice.face);
    d.size = int16_t(choice.size);
    // The decoration bits of the old style stay; the face's style bits are the chosen ones.
    d.style = int16_t((current.style & ~(kDescBold | kDescItalic | kDescUnderline)) |
                      (choice.bold ? kDescBold : 0) | (choice.italic ? kDescItalic : 0) |
                      (choice.underline ? kDescUnderline : 0));
    if (s.apply_text_font) s.apply_text_font(d);
    if (chosen) *chosen = d;
    return 1;
}

} // namespace mizar::app
