#pragma once
// The content procedures of the arrange, event list, matrix, hyper editor, keyboard and
// signature list windows: what they do in the update cycle's delivery pass.
#include <cstdint>

namespace mizar::editors {

// (content, x, y, 0, mode): mode 256 reads the delivered messages and redraws the window once
// when one of them concerns its sequence.
int32_t SequenceEditorContent(uint8_t* content, int32_t x, int32_t y, int32_t unused, int32_t mode);
// Puts the procedures into their window types' templates.
void InstallEditorContentProcedures();
// How many times the delivery pass asked a content's window to redraw (tests, measurements).
int ContentRedrawCount(const uint8_t* content);
void ResetContentRedrawCounts();

} // namespace mizar::editors
