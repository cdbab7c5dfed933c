#pragma once
// Objects of another song (the clipboard's, an imported song's) merged into the current song
// under new numbers, with the cables among them renumbered to match. GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "song/arena.h"

namespace mizar::environment {

// Flags of the merge.
constexpr int kMergeAll = 1;      // every visible object, not only the selected
constexpr int kMergeRenumber = 4; // cables and alias references follow the new numbers
constexpr int kMergeQuiet = 16;   // no message to the windows
// A cable or alias reference to an object that did not come along stays only when this song's
// object of that number is the other song's (same type and name); else the cable goes and the
// reference is cleared.
constexpr int kMergeOnlySame = 32;

// Copies the visible (selected, unless kMergeAll) objects of `other` into the current song, each
// at a free number (the fixed objects 12 to 24 keep theirs when it is free), on `layer` unless it
// is -1; a Multi Instr. brings its subchannel objects. Answers the number of objects merged (the
// subchannel objects not counted); the merge stops at the first that does not fit.
int EnvMergeObjectsFromSong(song::SongArena* other, int flags, int layer);
// The same, answering each merged object's number there and here (subchannel objects left out).
struct EnvMerged {
    int32_t from, to;
};
std::vector<EnvMerged> EnvMergeObjectsNumbered(song::SongArena* other, int flags, int layer);
// After the song's environment was copied to the clipboard song: only the selected objects of
// `layer` and of layer 1 (any layer for 0) stay selected there, the ones a paste brings. The
// others stay as the references that decide which outside cables a paste keeps. Answers the
// number of objects that stay selected.
int EnvClipboardKeepShown(song::SongArena* clipboard, int layer);
// The Paste of the environment: the clipboard's selected objects come in selected under new
// numbers, on `layer` when it is above 1 (else on their own layers, which the layer table gets),
// and the song's own objects and cables are deselected. Cables among them follow them; a cable to
// an object left behind stays only where this song has that same object. Where the copies would
// meet the objects already shown (their originals, pasted into the same song), they move 12
// pixels down and right at a time, up to 8 times, until they stand clear; failing that, they go
// together to the first free place of the New menu's search from the shown area's top left
// (`left`, `top`). Answers the number pasted.
int EnvPasteObjectsOnLayer(song::SongArena* clipboard, int layer, int32_t left = 0, int32_t top = 0);
int EnvPasteObjects(song::SongArena* clipboard);
// Objects dragged over another song's environment window and let go there: the clipboard's
// selected objects come in as Paste brings them (selected, on `layer` when above 1, the cables
// among them), each moved by (dx, dy) from its place, kept within 0 to 32,000, even onto objects
// already there. Answers each copy's number on the clipboard and here.
std::vector<EnvMerged> EnvPasteObjectsMoved(song::SongArena* clipboard, int layer, int32_t dx, int32_t dy);
// The clipboard's objects (those a paste brings) as templates for the selected objects of `layer`
// (and of layer 1; every layer for 0), taken top left first. By mode: 0 and 2 each object takes
// the size of the template of its type nearest in size; 1 each object takes the place of the
// template nearest to it, the templates shifted so that the first (top left) lies on the first
// object; 3 a fader takes the output and input definitions of its nearest template, 4 and 5 the
// same with the running index added to both channels (while they stay below 16 and the status
// below 0xF0) or to both first data bytes (while below 128); 6 each object takes its template's
// cables, to the objects this song has as the clipboard's song had them. Answers the number of
// objects changed; -1 with "No Prototype Objects..." when the clipboard holds none.
int EnvApplyPrototypes(song::SongArena* clipboard, int mode, int layer);

// The layers of another song: their count and layer n's name within its 16 bytes.
int EnvLayerCountOfSong(song::SongArena* other);
std::string EnvLayerNameOfSong(song::SongArena* other, int n);
// The Import Layer dialog's import: the objects of layer `source` of `other` (exactly that layer)
// come into layer `target` of the current song (a target past the table, or below 2, makes a new
// layer at the end), cables among them renumbered, and the target takes the source's name. A
// source layer already in `mask` (bit = layer mod 32) alerts and imports nothing. Answers the
// target layer, -1 when nothing was imported.
int EnvImportLayer(song::SongArena* other, int source, int target, uint32_t& mask);
} // namespace mizar::environment
