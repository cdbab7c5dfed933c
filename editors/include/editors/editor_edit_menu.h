#pragma once
// The clipboard commands the editors share (Cut, Copy, Paste, Paste at original Position) and
// the arrange's Edit menu. GUI thread only.
#include <cstdint>

namespace mizar::editors {

// Copies (or cuts, under one undo step) the selection of the window's sequence or folder.
// Answers 0, or -1 when nothing was copied.
int EditorCopy(uint8_t* content, bool cut);
// Pastes at the song position snapped to the window's grid (beats in the arrange, the format
// in the other editors), or at the original position. While the song stands still, the song
// position then moves to the end of what was pasted. Answers 0, or -1.
int EditorPaste(uint8_t* content, bool original_position);
// The end (song position) of the selected events of sequence n, 0 when none is selected.
int32_t SelectionEnd(int32_t n);

// The clipboard items of the editors' Edit menus on the active editor (low byte: 0 Cut, 1 Copy,
// 2 Paste, 3 Paste at original Position, 4 Paste Replace); with the menu's ask bits it answers
// whether the item is enabled. Cut without a window alerts.
int16_t EditorClipboardMenuItem(int16_t a);

// Cut, Copy and Paste by key (commands 762 to 764) on the editor in front.
void InstallEditorClipboardKeys();

// Fills the arrange's Edit menu.
void InstallArrangeEditMenu();

} // namespace mizar::editors
