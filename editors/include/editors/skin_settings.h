#pragma once
// The arrange's look: start-up step "Init Skin Settings".

namespace mizar::editors {

// Applies the skin choice: the panel look selector (0 standard system colours, 1 textured,
// 3 plain) and the look's colour records.
void InitSkinSettings();
int PanelLookSelector();

} // namespace mizar::editors
