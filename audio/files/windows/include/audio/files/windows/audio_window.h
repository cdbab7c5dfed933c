#pragma once
// The audio window (editor window type 21, "Audio Window..." ^9): the song's audio file pool, one
// row per file, unfolded files with a row per region over the file's waveform; a click selects,
// folds, locks and locates; the strip's borders, body and anchor are dragged; keys select by
// initial and by row and add regions. GUI thread only.
#include <cstdint>

#include "platform/gui/window.h"

namespace mizar::view {
struct InternalMessage;
}

namespace mizar::audio::files {

constexpr int kAudioWindowTemplate = 21;
constexpr uint16_t kAudioWindowTypeWord = 0x1015;
constexpr int32_t kAudioNamesColumn = 153, kAudioNamesColumnMin = 60, kAudioListTop = 15;

// The content procedure (content, x, y, unused, mode).
int32_t AudioWindowContent(uint8_t* content, int32_t x, int32_t y, int32_t unused, int32_t mode);
// A press at (x, y) of the window's client area with the click count and modifier word (Shift 4,
// Ctrl 8); `drag` gives the mouse while the button stays down (false on release), leaving what
// it does not know as it was.
using AudioDragStep = bool (*)(void* context, int32_t* x, int32_t* y);
void AudioWindowClick(uint8_t* content, int32_t x, int32_t y, int clicks, int modifiers, AudioDragStep drag,
                      void* drag_context);
// A key (virtual key code) with the modifier word; 1 when taken.
int32_t AudioWindowKey(uint8_t* content, int32_t key, int modifiers);
// Posts a message of the current window (it is skipped there by the codes the window ignores from
// itself, so the current window is redrawn here); 0x2000 in `flags` asks for a new layout.
void AudioWindowPost(uint16_t flags, uint16_t code, int32_t subject, intptr_t value);
// Whether a delivered message redraws the window of `content`: another song's messages only for
// overviews, and the redraw, selection, switch and pre-listen codes not when it posted them.
bool AudioWindowMessageConcerns(const view::InternalMessage& m, const uint8_t* content);
// Scrolls the current audio window to the row of a file (region -1) or region, unfolding a folded
// file first with `unfold`.
void AudioScrollToRow(int32_t id, int32_t region, bool unfold);
// The field of a name being edited in place (a double click on a file or region name), or null;
// ending it applies the typed name with `apply` (Enter and a lost focus apply it).
gui::HWND AudioWindowRenameField();
void AudioWindowEndRename(bool apply);
// The names column's width: the window's own (153 until the divider is dragged, at least 60).
int32_t AudioNamesColumnWidth(const uint8_t* content);
void AudioSetNamesColumnWidth(uint8_t* content, int32_t width);
// Installs the content procedure (and the commands' hooks).
void InstallAudioWindow();
// The window's menu bar (a MenuItem list), and the hooks its file commands ask.
void* AudioWindowMenuBar();
void InstallAudioWindowCommands();

// Edit > Copy: selected files (with their partners) go to the clipboard; without a selected
// file the first selected region is remembered for Paste. 1, or 0 with nothing selected.
int32_t AudioCopyCommand();
// Edit > Cut: the selection copied to the clipboard, then taken out of the song.
int32_t AudioCutCommand();
// Edit > Paste: the remembered region duplicated while it exists, else the clipboard's files
// added to the song and looked for on disk. 1 when something was pasted.
int32_t AudioPasteCommand();

} // namespace mizar::audio::files
