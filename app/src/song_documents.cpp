#include "app/documents.h"

#include "app/platform/main_loop_state.h"
#include "app/song_rate_codes.h"
#include "app/startup.h"
#include "app/window_record.h"
#include "audio/files/pool_lifecycle.h"
#include "audio/files/pool_locate.h"
#include "audio/mixer/config_inserts.h"
#include "midifunctions/foreign_import.h"
#include "midifunctions/smf_import.h"
#include "platform/core/atomic_file.h"
#include "platform/gui/paint.h"
#include "score/settings/score_settings.h"
#include "song/arena.h"
#include "song/file/engine_song.h"
#include "song/file/song_file.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/screensets.h"

#include <fstream>

namespace mizar::app {
namespace {

song::SongArena* song_of(DocumentRecord* d) {
    return static_cast<song::SongArena*>(d->song);
}

// The score works on a copy of the current song's score settings.
void song_activate(DocumentRecord* d) {
    if (!d->song) return;
    song::SetCurrentSong(song_of(d));
    score::LoadScoreSettings();
}

// The engine lets go of a song before its block goes: it may be playing from it.
void release_song(DocumentRecord* d) {
    song::SongArena* s = song_of(d);
    if (!s) return;
    if (s == song::SongModel().engine.load()) {
        song::SongArena* previous = song::CurrentSong();
        song::SetCurrentSong(s);
        song::file::unbuild_memory();
        if (previous != s) song::SetCurrentSong(previous);
    }
    song::FreeSongArena(s);
    d->song = nullptr;
}

// A song read or made becomes the current song and the one the engine plays.
void take_song(DocumentRecord* d, song::SongArena* arena) {
    release_song(d);
    d->song = arena;
    song::SetCurrentSong(arena);
    song::file::StartLoadedSong();
    score::LoadScoreSettings();
}

bool is_foreign_file(const std::string& path) {
    // Only a regular file is looked at: a FIFO or a folder is refused at once by the reader.
    uint8_t head[4] = {};
    return platform::ReadFileHead(path, head, sizeof head) == long(sizeof head) &&
           midifunctions::ForeignSongKind(head, sizeof head) != midifunctions::ForeignKind::None;
}

// A Standard MIDI File or another program's song becomes a new song that belongs to no file:
// saving asks for a name, so the file is never overwritten with a song image.
int32_t import_foreign(DocumentRecord* d, const std::string& path) {
    std::string name;
    song::SongArena* arena = midifunctions::ImportForeignFileToSong(path, &name);
    if (!arena) return kErrCancelled; // the import has shown its own alert
    // The imported song is then read like an opened one, so the load's checks and its program
    // state (environment, score styles, audio configuration) follow what the import built.
    song::SetCurrentSong(arena);
    song::file::SongFileRead(arena, song::file::GetTrueSongSize(arena), false, 0);
    take_song(d, arena);
    if (!name.empty()) d->name = name;
    view::NameSongAfterDocument(d->name);
    d->defaultFolder = d->folder;
    d->folder.clear();
    d->saveNeedsName = true;
    return 0;
}

int32_t song_read(DocumentRecord* d, const std::string& path) {
    if (is_foreign_file(path)) return import_foreign(d, path);
    int32_t error = 0;
    song::SongArena* previous = song::CurrentSong();
    song::SongArena* engine = song::SongModel().engine.load();
    const int refusals = song::file::FileState().refusals;
    audio::files::AudioPoolTakeFilesFoundElsewhere();
    song::SongArena* arena = song::file::OpenSongFile(path, &error);
    if (!arena) return error ? error : kErrNoMemory;
    if (song::file::FileState().refusals != refusals) {
        // The reader has shown why and left an empty song: the open fails instead, so no document
        // stands for the damaged file (a save would write the empty song over it) and a revert
        // keeps the song it has. The engine goes back to the song it played.
        song::FreeSongArena(arena);
        if (engine) song::file::SetEngineSong(engine);
        song::SetCurrentSong(previous);
        return kErrCancelled;
    }
    // A revert replaces the song only once the file was read whole.
    take_song(d, arena);
    view::NameSongAfterDocument(d->name);
    // Audio files found in another place: the song now names it, and a save keeps it so.
    if (audio::files::AudioPoolTakeFilesFoundElsewhere()) d->changed = true;
    return 0;
}

int32_t song_new(DocumentRecord* d) {
    song::SongArena* arena = song::CreateNewSong(song::file::kNewSongBlock);
    if (!arena) return kErrNoMemory;
    // A new song is made as the song file makes one: the default environment (ports, instruments,
    // the audio objects) before the root folder, and the audio configuration of the running
    // drivers, as a read song gets them.
    song::file::SongFileRead(arena, 0, true, song::file::kReadKeepEngine);
    song::SongArena* previous = song::CurrentSong();
    take_song(d, arena);
    view::NameSongAfterDocument(d->name);
    song::SetCurrentSong(previous);
    if (previous) score::LoadScoreSettings();
    return 0;
}

int32_t song_write(DocumentRecord* d, const std::string& path) {
    if (!d->song) return 1;
    song::SongArena* previous = song::CurrentSong();
    song::SetCurrentSong(song_of(d));
    // The running plug-ins' settings go into the song's insert slots.
    audio::config::AudioConfigStoreInserts();
    // The position the song stopped at is where it opens again.
    song::file::PrepareSongForSave();
    // The song remembers the rate it was made at.
    StoreAudioRateCodes();
    // The open windows go into the song as its current screenset.
    view::SaveScreensetWindows();
    // Under another name (Save As, a copy) the song starts without fade files; a plain save
    // compacts them.
    audio::files::AudioSaveHook(path != DocumentPath(d));
    int32_t r = song::file::SongFileWrite(song_of(d), path);
    // Overviews built since they were loaded go beside their files once the song is written.
    if (r == 0) audio::files::AudioSaveOverviews();
    song::SetCurrentSong(previous);
    return r;
}

void song_close(DocumentRecord* d) {
    // Messages about a song that goes must reach no window.
    if (d->song) view::VoidMessagesOfSong(song_of(d));
    release_song(d);
}

void song_open_window(DocumentRecord* d, int type) {
    // Activating a listed document tops one of its windows.
    if (type < 0) {
        if (WindowRecord* r = FirstWindowOfDocument(d); r && !(r->flags & kFlagFloating))
            gui::SendMessage(Shell().mdiClient, gui::WM_MDIACTIVATE, reinterpret_cast<gui::WPARAM>(r->window),
                             0);
        return;
    }
    SetCurrentDocument(d);
    if (d->song) song::SetCurrentSong(song_of(d));
    // A song that keeps windows comes back with them, where they were when it was saved (its
    // current screenset, the frame's placement with it).
    if (type == 0 && d->song) {
        song::SongArena* s = song_of(d);
        const int number = view::SongScreenset(s);
        if (view::FindStoredWindow(s, -1, number, view::kStoredWindowKind, view::kAnyPlace) &&
            view::OpenScreensetWindows(number) > 0)
            return;
    }
    // Otherwise a document's first window is its arrange; opening it changes nothing in the song.
    const int opened = type ? type : 9;
    view::OpenWindowOfType(uint16_t(opened), view::WindowTypeSubject(opened));
}

void install_song_handlers(DocumentRecord* d) {
    d->activate = song_activate;
    d->readFile = song_read;
    d->newDocument = song_new;
    d->writeFile = song_write;
    d->close = song_close;
    d->openWindow = song_open_window;
}

int32_t open_song_file(const std::string& path, int, int) {
    return OpenDocumentPath(path);
}

} // namespace

void InstallSongDocuments() {
    MainLoop().hooks.new_document = install_song_handlers;
    Shell().documentOpeners = {{kTypeSong, open_song_file}, {kTypeMidiFile, open_song_file}};
}

} // namespace mizar::app
