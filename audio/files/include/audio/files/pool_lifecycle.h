#pragma once
// The pool's part in a song's life: after the song was read, after an undo put entries back, and
// after an edit changed regions, playback is organised again before it next plays. GUI thread.
#include <cstdint>
#include <string>
#include <vector>

#include "song/arena.h"

namespace mizar::audio::files {

// The audio version word (song header +8) of songs this program writes; older ones are upgraded.
constexpr int16_t kAudioSongVersion = 3;
// Song header bytes of the audio side whose older meanings go on upgrading.
constexpr uint32_t kSongAudioFlags380 = 380, kSongAudioFlags381 = 381;
// A song word that takes the value of another when it is below 1 after loading.
constexpr uint32_t kSongHeader292 = 292, kSongHeader296 = 296;

struct AudioLifecycleState {
    bool save_as = false;                // the last save went under another name
    bool reopen_pending = false;         // entries wait to be handed to the drivers again (flag 0x40)
    song::SongArena* prepared = nullptr; // from AudioEngineSongPrepare until AudioEngineSongHook
};
// The song's code of the rate it was made at (header word).
constexpr uint32_t kSongEngineRateCode = 368;
AudioLifecycleState& AudioLifecycle();

// Brings the audio fields of a song written by an older version up to date (version 3).
void AudioSongFieldsUpgrade();
// Before the song is written: a plain save compacts the fade files, Save As (and Save a Copy)
// deletes them, so the song under its new name makes its own.
void AudioSaveHook(bool save_as);
void AudioPoolReleaseOverviewsOfSong(song::SongArena* song);
// Around the engine's change of songs: Prepare before (the song that goes), Hook after with the
// song the engine now plays (or none). The hook forgets the audio window's undo record and gives
// the engine its restart reason (unless one of 2 or more waits): 2 when the song names another
// rate, 6 when another song was prepared, else 1; the change counter advances.
void AudioEngineSongPrepare(song::SongArena* song);
void AudioEngineSongHook(song::SongArena* song);
// Every entry is to be handed to the drivers again at their next start.
void AudioPoolMarkReopened();
// The driver start: entries flagged by a reopen drop the drivers' handles (taken anew when the
// play lists are organised) and the organise pass is asked for. The entries handed over.
int32_t AudioPoolReopenFlagged();
// Every entry's engine fields cleared and the online files registered again. The files registered.
int32_t AudioPoolReRegisterAll();
// Closes the sample editor on every visible file, dropping its undo.
void AudioCloseEditorsOfFiles();
// Removes every file held by the external recorder ('DRFI') with its arrange events. The number.
int32_t AudioRecorderFilesRemove();
// The recorder's files took a new length: their overviews follow (only larger with `grow`, only
// smaller without). The entries changed.
int32_t AudioRecorderFilesResize(int32_t frames, bool grow);
// Before a track goes: its selected region events of files recorded into this song whose every
// use is on the track are deleted with their files, after asking once per file ("Delete All"
// stops asking). The events deleted.
int32_t AudioDeleteRecordedOfTrack(int32_t sequence);
// The user agreed to delete track `track` of `folder` with its objects (before they go): the same
// for the track's region events, selected or not, since all of them go. A file that any other
// event of the song plays is kept by both.
int32_t AudioDeleteRecordedOnTrack(int32_t folder, int track);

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
