#pragma once
// The toolkit's font dialog for the score's text fonts. Tests answer it instead (FontDialogTest-
// Answers): each answer is "Face,size[,b][,i][,u]" or "Cancel". GUI thread.
#include <cstdint>
#include <string>
#include <vector>

namespace mizar::gui {

struct FontChoice {
    std::string face; // empty: nothing preset
    int32_t size = 0; // points; 0: nothing preset
    bool bold = false, italic = false, underline = false;
};

void FontDialogTestAnswers(std::vector<std::string> answers);
// True with the chosen font; the sizes offered run from 4 to 40 points.
bool ChooseFontDialog(FontChoice& choice);

} // namespace mizar::gui
