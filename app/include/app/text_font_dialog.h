#pragma once
// Choosing the font of the selected score text through the font dialog. GUI thread.
#include "app/platform/text_fonts.h"

#include <cstdint>

namespace mizar::app {

// The dialog is preset to the selected text's font when there is one. 1 with the chosen font
// applied to the selection (and in `chosen`), 0 when cancelled.
int32_t ChooseTextFont(FontDescriptor* chosen = nullptr);

} // namespace mizar::app
