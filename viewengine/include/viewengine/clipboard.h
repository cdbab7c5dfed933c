#pragma once
// The program's internal clipboard: a small song of its own into which a copy puts the objects of
// one kind, and from which a paste copies them into the current song at a position. It outlives
// songs, so data moves between open songs. GUI thread only.
#include <cstdint>

#include "song/arena.h"

namespace mizar::view {

// Kinds of data the clipboard holds (0 empty). Kinds 6 and 14 are stored as sequence events.
enum ClipboardKind : int {
    kClipEmpty = 0,
    kClipSequence = 1,
    kClipTempo = 2,
    kClipEnvironment = 3,
    kClipHyperSet = 4,
    kClipAudioFiles = 5,
    kClipObjectEvents = 6,
    kClipGlobalList = 7,
    kClipScoreStyles = 8,
    kClipScoreTable = 9,
    kClipNothing10 = 10,
    kClipAudioConfig = 11,
    kClipNothing12 = 12,
    kClipSignatures = 13,
    kClipMergeEvents = 14,
    kClipScreenset = 15,
    kClipAutomation = 16, // an automation sequence, copied in the arrange window
};

struct ClipboardState {
    song::SongArena* song = nullptr;
    uint32_t song_generation = 0; // the song model's generation the clipboard song was made in
    int kind = kClipEmpty;
    int32_t append_counter = 0; // 0 off; else the last clipboard sequence appended to
    // The current window's type word and subject; the current window record's when null.
    uint16_t (*window_type)() = nullptr;
    int32_t (*window_subject)() = nullptr;
    // The environment's own paste of objects (renumbering them and their cables): the number
    // pasted. Without it objects return only to free numbers.
    int (*paste_environment)(song::SongArena* clipboard) = nullptr;
    // Pastes automation data into the current track's automation sequence.
    bool (*paste_automation)(song::SongArena* clipboard, int32_t sequence) = nullptr;
    // The score's copy of the selected score styles from `source` into the current song (kind 8,
    // both ways): the number copied. Without it the whole table's image travels.
    int (*copy_score_styles)(song::SongArena* source, uint32_t source_table, uint32_t dest_table) = nullptr;
};

ClipboardState& Clipboard();
void ClipboardClear();
// Appending: each further copy of sequence events goes into the next clipboard sequence (8, 12...).
void ClipboardSetAppend(bool on);

// Result 0, or -1 when nothing could be copied (no events, an unsupported kind, no memory).
int ClipboardCopy(int kind, int32_t n);
// Copies, then deletes the copied events from the source.
int ClipboardCut(int kind, int32_t n);
// Pastes into object n at a song position (negative: at the object's own start). Result 0, or -1
// when nothing was pasted ("No matching data on clipboard!" for a clipboard of another kind).
int ClipboardPaste(int kind, int32_t n, int32_t position, int flags);
inline int ClipboardCopySequence(int32_t n) {
    return ClipboardCopy(kClipSequence, n);
}
inline int ClipboardCutSequence(int32_t n) {
    return ClipboardCut(kClipSequence, n);
}
inline int ClipboardPasteSequences(int32_t n) {
    return ClipboardPaste(kClipSequence, n, -1, 0);
}

// Kind 3, 4 (into editor set n) and 5; each answers the number of things pasted, -1 for a
// clipboard of another kind ("No matching data on clipboard!").
int ClipboardPasteEnvironment();
int ClipboardPasteHyperSet(int32_t n);
// Deselects the song's audio files and pastes the clipboard's selected ones (a file the song
// already has is reported and skipped).
int ClipboardPasteAudio();

// The clipboard song when it holds `kind` (any kind for a negative one), else null.
song::SongArena* ClipboardSongOfKind(int kind);
// Whether a block is the clipboard's or the pending undo snapshot's.
bool IsClipboardSong(const song::SongArena* block);
// 0 when the clipboard's sequence 4 begins with a launch, 1 with another event, -1 when empty.
int ClipboardHoldsEvents(song::SongArena* clip);

} // namespace mizar::view
