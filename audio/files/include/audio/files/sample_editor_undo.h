#pragma once
// The sample editor's undo and clipboard: the undo state of the last edit with Undo and Redo for
// every kind, Cut, Copy, Paste (with its crossfades) and Clear through the private scratch files,
// and the file surgery under them: moving a file's tail, deleting a range, inserting the undo
// copy or the clipboard. All of it works on the sample editor session's shown file and on
// SampleEditor()'s selection. GUI thread only.
#include <cstdint>
#include <string>

#include "audio/files/sample_process.h"

namespace mizar::audio::files {

// The Edit menu's Undo and Redo texts for a function's title (its leading blank, '&' characters
// and anything from a TAB or '|' dropped); without a title "&Undo" and "&Redo".
void SampleUndoMenuTexts(const std::string& title);
// With a file id: drops the undo state and its files when they belong to that file. With -1:
// clears the state (the files stay). The item texts go back to "&Undo" and "&Redo".
void SampleEditorUndoReset(int32_t file_id);
// Edit > Undo (Ctrl+Z): undoes or redoes the last edit by its kind. 1 when something happened.
int32_t SampleEditorUndo();
// Keeps the undo state of a file that the pool closes and opens again. Closing: old_open true.
void SampleUndoFollowFile(int32_t song, int32_t file_id, bool closing);

// Moves everything from frame `from` to the file's end so that it starts at `to`, growing the
// file first (the space checked before the first block) or shrinking it after a move that
// succeeded. The header, frame count, loop and overview follow. 1, or -1 (the file unchanged in
// length after a failed move).
int32_t SampleFileMove(uint8_t* entry, int32_t from, int32_t to);
// Removes the selection from the file and its partner; the undo state records the kind.
// 1 done, 0 cancelled, -1 failed.
int32_t SampleDeleteRange(uint8_t* entry, int32_t kind, bool adjust_regions);
// Inserts the undo copy (kind 1) or the clipboard (other kinds) at the selection start.
int16_t SampleInsert(uint8_t* entry, int32_t kind, bool adjust_regions);

// The Edit commands. Each answers 1 when it changed something (Copy: when it copied).
int32_t SampleCopy();
int32_t SampleCut();
int32_t SampleClear();
int16_t SamplePaste(int32_t kind, bool keep_start, int32_t tolerance);
int32_t SampleSelectAll();

// The questions and alerts of these commands.
constexpr const char* kAlertStereoClipSizes =
    "[1][Sample Clipboards|with different sizes not|allowed for stereo file.][Cancel]";
constexpr const char* kAlertMonoClip =
    "[2][Only mono clipboard exists!|Paste these samples to|left and right audio file?][Cancel|Paste]";

// The crossfade of a replacing paste: sample rate / 100, at most half of the shorter length.
int32_t SamplePasteCrossfade(uint32_t rate, int32_t selection, int32_t clip);

} // namespace mizar::audio::files
