#pragma once
// The pool's part in a song's life: after the song was read, after an undo put entries back, and
// after an edit changed regions, playback is organised again before it next plays. GUI thread.
#include <cstdint>
#include <string>
#include <vector>

namespace mizar::audio::files {

// After a song was read: run-time words reset, the audio configuration checked against the drivers
// (`from_file`: opened from the file named `file_name`), playback organised before it plays.
void AudioPoolAfterLoad(bool from_file, const std::string& file_name);
// Writes every unsaved overview of the current song's files to its companion (after a save).
void AudioSaveOverviews();
// Before the current song goes: running overview passes are asked to finish, unsaved overviews
// written and every overview handle freed.
void AudioPoolReleaseOverviews();
// The current song's pool read again as after loading: open files closed, overviews dropped,
// every file found, opened and read again and handed to the drivers anew. The entries found.
int32_t AudioPoolReload();
// The song's audio goes off: every open file of the pool is closed (the number closed).
int32_t AudioPoolCloseFiles();
// And on again: the files closed are opened again; one whose size changed meanwhile takes its
// frames from its header read anew and its regions are clamped to them (reported with their
// number). The names of the files that could not be opened.
std::vector<std::string> AudioPoolReopenFiles();
// An undo or redo restored the pool's entries.
void AudioPoolUndoRestored();
// Regions were added, moved, resized or dropped: the organise pass runs before the next playback.
void AudioPoolRegionsEdited();

} // namespace mizar::audio::files
