// The environment window's Cut, Copy and Paste: the selected objects of the shown layer travel
// through the program's clipboard song, with the cables among them, into this or another song.
#include "editors/environment_window.h"

#include "app/documents.h"
#include "app/platform/alert.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "editors/arrange_window.h"
#include "editors/folder_tracks.h"
#include "environment/env_cables.h"
#include "environment/env_merge.h"
#include "environment/env_objects.h"
#include "environment/env_subchannels.h"
#include "midiengine/engine_notices.h"
#include "platform/core/byteorder.h"
#include "platform/gui/window.h"
#include "song/arena.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/clipboard.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace mizar::editors {

namespace {

namespace env = mizar::environment;
namespace obj = mizar::environment::envobj;

constexpr uint16_t kEnvClipboardWindowType = 0x1010;
constexpr uint16_t kEnvClipboardRedraw = 521;

// Whether the window shows a selected object it can copy: one on its layer or on layer 1.
bool env_clipboard_has_selection(const uint8_t* c) {
    song::SongArena* s = song::CurrentSong();
    if (!s) return false;
    const int layer = EnvWindowLayer(c);
    for (int32_t n = 4; env::EnvObjectSlotState(n) != 3; n += 4) {
        const song::Addr a = env::EnvObjectOfSong(s, n);
        if (!a || !s->contains(a + obj::kMinCableOffset)) continue;
        const uint8_t* o = s->ptr(a);
        const int on = int16_t(platform::le16(o + obj::kLayer));
        if (o[obj::kState] == 1 && o[obj::kType] != env::kEnvTypeNoOutput &&
            (layer == 0 || on == layer || on == 1))
            return true;
    }
    return false;
}

int env_clipboard_copy(const uint8_t* c) {
    if (!env_clipboard_has_selection(c)) return -1;
    if (view::ClipboardCopy(view::kClipEnvironment, 0) != 0) return -1;
    song::SongArena* clip = view::ClipboardSongOfKind(view::kClipEnvironment);
    if (clip && env::EnvClipboardKeepShown(clip, EnvWindowLayer(c)) > 0) return 0;
    view::ClipboardClear();
    return -1;
}

void env_clipboard_changed(uint8_t* c) {
    app::MarkCurrentSongChanged();
    env::EnvRefreshAfterChange();
    if (view::EditorWindow* w = view::EditorWindowOfContent(c); w && w->record && w->record->window)
        gui::InvalidateRect(w->record->window, nullptr, false);
    view::PostMsg(66);
    view::PostMsg(kEnvClipboardRedraw);
}

int env_clipboard_cut(uint8_t* c) {
    if (env_clipboard_copy(c) != 0) return -1;
    // The window's Clear takes the objects, asking first in a protected window.
    if (!env::EnvMayClearObjects()) return -1;
    view::SetPendingUndoText("Cut");
    if (view::MakeUndoStep(view::kUndoEnvironmentObjects, 0) == 1) return -1;
    if (env::EnvClearCables(false) <= 0) return -1;
    env_clipboard_changed(c);
    return 0;
}

int env_clipboard_paste(uint8_t* c) {
    song::SongArena* clip = view::ClipboardSongOfKind(view::kClipEnvironment);
    if (!clip) return view::ClipboardPasteEnvironment() > 0 ? 0 : -1; // says why nothing came
    view::SetPendingUndoText("Paste");
    if (view::MakeUndoStep(view::kUndoEnvironmentObjects, 0) == 1) return -1;
    const int32_t left = int32_t(view::ContentU32(c, view::content::kHPosition)),
                  top = int32_t(view::ContentU32(c, view::content::kVPosition));
    if (env::EnvPasteObjectsOnLayer(clip, EnvWindowLayer(c), left, top) <= 0) return -1;
    // The first copy (in number order) is scrolled into view when it lies outside.
    for (int32_t n = 4; env::EnvObjectSlotState(n) != 3; n += 4)
        if (const song::Addr a = env::EnvObjectOfSong(song::CurrentSong(), n);
            a && song::CurrentSong()->ptr(a)[obj::kState] == 1) {
            EnvScrollObjectIntoView(c, n);
            break;
        }
    env_clipboard_changed(c);
    return 0;
}

// The grid a drag puts objects on.
constexpr int kEnvDragGrid = 6;

constexpr const char* kAlertNewTracks = "[2][Create new tracks for|Environment objects?][Abort|Create]";
constexpr const char* kAlertCopyObjects =
    "[2][Do you want to copy|non-matching Environment|objects?][Abort|No|Copy]";
constexpr int kEnvClipboardTracksChanged = 69, kEnvClipboardObjectsCopied = 65;

uint8_t* env_clipboard_object(song::SongArena* s, int32_t n) {
    const song::Addr a = s ? env::EnvObjectOfSong(s, n) : 0;
    return a && song::ObjectByteSize(s, a) >= int32_t(obj::kMinCableOffset) ? s->ptr(a) : nullptr;
}

int32_t env_clipboard_table_end(song::SongArena* s) {
    const song::Addr a = song::TableStart(s, song::kTableEnvironment),
                     b = song::TableEnd(s, song::kTableEnvironment);
    return b > a ? int32_t(b - a) : 0;
}

// An object of this song equal to the clipboard's: the same type, name and parameters (the bytes
// from its type fields to its cables).
int32_t env_clipboard_equal_here(song::SongArena* clip, int32_t n) {
    const uint8_t* theirs = env_clipboard_object(clip, n);
    song::SongArena* s = song::CurrentSong();
    if (!theirs) return -1;
    const uint16_t cables = platform::le16(theirs + obj::kCableOffset);
    for (int32_t k = 4; k < env_clipboard_table_end(s); k += 4) {
        const uint8_t* mine = env_clipboard_object(s, k);
        if (!mine || int8_t(mine[obj::kState]) < 0 || mine[obj::kType] != theirs[obj::kType] ||
            platform::le16(mine + obj::kCableOffset) != cables || cables > platform::le16(mine) ||
            cables > platform::le16(theirs) ||
            std::memcmp(mine + obj::kName, theirs + obj::kName, obj::kIcon - obj::kName) != 0 ||
            std::memcmp(mine + obj::kChannel, theirs + obj::kChannel, cables - obj::kChannel) != 0)
            continue;
        return k;
    }
    return -1;
}

// Copies the clipboard's object n (a Multi Instr. with its subchannels) into this song: its number
// here, or -1.
int32_t env_clipboard_copy_one(song::SongArena* clip, int32_t n) {
    std::vector<std::pair<int32_t, uint8_t>> states;
    for (int32_t k = 4; k < env_clipboard_table_end(clip); k += 4)
        if (uint8_t* o = env_clipboard_object(clip, k); o && int8_t(o[obj::kState]) > 0 && k != n) {
            states.push_back({k, o[obj::kState]});
            o[obj::kState] = 0;
        }
    const std::vector<env::EnvMerged> merged =
        env::EnvMergeObjectsNumbered(clip, env::kMergeRenumber | env::kMergeOnlySame, -1);
    for (const auto& [k, state] : states)
        if (uint8_t* o = env_clipboard_object(clip, k)) o[obj::kState] = state;
    for (const env::EnvMerged& m : merged)
        if (uint8_t* o = env_clipboard_object(song::CurrentSong(), m.to)) o[obj::kState] = 0;
    return merged.empty() ? -1 : merged.front().to;
}

// The objects a track takes for object n of this song: a Multi Instr.'s subchannel objects in
// channel order, else the object itself.
std::vector<int32_t> env_clipboard_track_objects(int32_t n) {
    song::SongArena* s = song::CurrentSong();
    const uint8_t* o = env_clipboard_object(s, n);
    if (!o || o[obj::kType] != env::kEnvTypeMultiInstrument) return {n};
    std::vector<int32_t> out;
    for (int channel = 0; channel < 16; ++channel)
        for (int32_t k = 4; k < env_clipboard_table_end(s); k += 4)
            if (const uint8_t* p = env_clipboard_object(s, k);
                p && env::IsSubchannelObject(p, n) && p[obj::kChannel] == channel) {
                out.push_back(k);
                break;
            }
    return out.empty() ? std::vector<int32_t>{n} : out;
}

} // namespace

namespace {

// Gives the folder's tracks from `track` on the objects a track takes for object `here` (a
// Multi Instr. one track per subchannel), asking once before making tracks past the last. False
// when the user stopped or no track could be made.
bool env_put_on_tracks(int32_t folder, int& track, int32_t here, bool& asked_tracks, int& assigned) {
    for (int32_t object : env_clipboard_track_objects(here)) {
        if (track > song::GetFolderTrackCount(folder)) {
            if (!asked_tracks && app::ShowAlert(2, kAlertNewTracks) != 2) return false;
            asked_tracks = true;
            if (InsertFolderTrack(folder, -1) == kNoTrack) return false;
        }
        midi::SetTrackObject(track++, folder, object, 0);
        ++assigned;
    }
    return true;
}

// The track a drop at y of the arrange starts from: the row under it, the last row below the
// rows, the first above them or in an empty track list.
int env_drop_track(uint8_t* arrange, int32_t y) {
    const int row = TrackRowAtY(arrange, y, nullptr, nullptr);
    if (row > 0) return row;
    const int count = song::GetFolderTrackCount(ArrangeFolder(arrange));
    return y < RowsTop(arrange) || count < 1 ? 1 : count;
}

// The current song's selected objects of the window's layer (and of layer 1) that tracks take.
std::vector<int32_t> env_own_selection(const uint8_t* source) {
    song::SongArena* s = song::CurrentSong();
    const int layer = EnvWindowLayer(source);
    std::vector<int32_t> from;
    for (int32_t n = 4; n < env_clipboard_table_end(s); n += 4)
        if (const uint8_t* o = env_clipboard_object(s, n)) {
            const int on = int16_t(platform::le16(o + obj::kLayer));
            if (o[obj::kState] == 1 && o[obj::kType] != env::kEnvTypeNoOutput &&
                (layer == 0 || on == layer || on == 1))
                from.push_back(n);
        }
    return from;
}

// The same song's selected objects of the window's layer (and of layer 1) on the folder's tracks.
int env_assign_own_objects(const uint8_t* source, int32_t folder, int first_track) {
    const std::vector<int32_t> from = env_own_selection(source);
    if (from.empty()) return -1;
    view::SetPendingUndoText("Change Track Instrument");
    if (view::MakeUndoStep(2, folder) == 1) return -1;
    int track = first_track, assigned = 0;
    bool asked_tracks = false;
    for (int32_t n : from)
        if (!env_put_on_tracks(folder, track, n, asked_tracks, assigned)) break;
    if (assigned == 0) {
        view::DiscardPendingUndo();
        return -1;
    }
    app::MarkCurrentSongChanged();
    // The arrange redraws its track list for a message about its own folder.
    view::PostMsgToWindow(kEnvClipboardTracksChanged, nullptr, folder);
    return assigned;
}

} // namespace

int EnvPasteObjectsOnTracks(int32_t folder, int first_track) {
    song::SongArena* clip = view::ClipboardSongOfKind(view::kClipEnvironment);
    song::SongArena* s = song::CurrentSong();
    if (!clip || !s || first_track < 1) return -1;
    std::vector<int32_t> from;
    for (int32_t k = 4; k < env_clipboard_table_end(clip); k += 4)
        if (const uint8_t* o = env_clipboard_object(clip, k);
            o && int8_t(o[obj::kState]) > 0 && o[obj::kType] != env::kEnvTypeNoOutput)
            from.push_back(k);
    if (from.empty()) return -1;
    view::SetPendingUndoText("Change Track Instrument");
    if (view::MakeUndoStep(2, folder) == 1) return -1;
    int track = first_track, assigned = 0, copy_answer = 0;
    bool asked_tracks = false, copied = false;
    for (int32_t n : from) {
        int32_t here = env_clipboard_equal_here(clip, n);
        if (here < 0) {
            if (!copy_answer) copy_answer = app::ShowAlert(2, kAlertCopyObjects);
            if (copy_answer == 1) break;
            // The step of the tracks takes the environment too before the first copy goes in, so
            // that Undo takes the copies out again.
            if (copy_answer == 3 && !copied) view::AddEnvironmentToUndo();
            here = copy_answer == 3 ? env_clipboard_copy_one(clip, n) : n;
            copied = copied || (copy_answer == 3 && here >= 0);
            if (here < 0) break;
        }
        if (!env_put_on_tracks(folder, track, here, asked_tracks, assigned)) break;
    }
    app::MarkCurrentSongChanged();
    if (copied) {
        env::EnvRefreshAfterChange();
        view::PostSongMsg(kEnvClipboardObjectsCopied);
    }
    // The arrange redraws its track list for a message about its own folder.
    view::PostMsgToWindow(kEnvClipboardTracksChanged, nullptr, folder);
    return assigned;
}

int EnvDropObjectsOnArrange(uint8_t* source, uint8_t* arrange, int32_t y) {
    view::EditorWindow* from = view::EditorWindowOfContent(source);
    view::EditorWindow* into = view::EditorWindowOfContent(arrange);
    if (!IsEnvironmentContent(source) || !IsArrangeContent(arrange) || !from || !into || !from->record ||
        !into->record || !into->record->document)
        return -1;
    song::SongArena* there = view::WindowSong(into->record);
    if (!there || view::WindowSong(from->record) != song::CurrentSong()) return -1;
    if (there == song::CurrentSong()) {
        const int32_t folder = ArrangeFolder(arrange);
        return env_assign_own_objects(source, folder, env_drop_track(arrange, y));
    }
    // Another song's tracks: the objects travel through the clipboard, as Paste on tracks takes
    // them there (equal objects of that song are used, others copied when the user says so).
    if (env_clipboard_copy(source) != 0) return -1;
    app::DocumentRecord* home = app::CurrentDocument();
    app::SetCurrentDocument(into->record->document);
    const int assigned = EnvPasteObjectsOnTracks(ArrangeFolder(arrange), env_drop_track(arrange, y));
    // The step belongs to that song: it is stored while that song is the current one.
    view::UndoTrimForMemory();
    app::SetCurrentDocument(home);
    view::UpdateUndoRedoMenus();
    return assigned > 0 ? assigned : -1;
}

int EnvCopyObjectsIntoWindow(uint8_t* source, uint8_t* target, int32_t dx, int32_t dy, bool free) {
    view::EditorWindow* from = view::EditorWindowOfContent(source);
    view::EditorWindow* into = view::EditorWindowOfContent(target);
    if (!IsEnvironmentContent(source) || !IsEnvironmentContent(target) || !from || !into || !from->record ||
        !into->record || !from->record->document || !into->record->document)
        return -1;
    song::SongArena* there = view::WindowSong(into->record);
    if (!there || view::WindowSong(from->record) != song::CurrentSong() || there == song::CurrentSong())
        return -1;
    if (env_clipboard_copy(source) != 0) return -1;
    song::SongArena* clip = view::ClipboardSongOfKind(view::kClipEnvironment);
    if (!clip) return -1;
    app::DocumentRecord* home = app::CurrentDocument();
    app::SetCurrentDocument(into->record->document);
    int copied = -1;
    view::SetPendingUndoText("Copy and Move");
    if (view::MakeUndoStep(view::kUndoEnvironmentObjects, 0) != 1) {
        const std::vector<env::EnvMerged> merged =
            env::EnvPasteObjectsMoved(clip, EnvWindowLayer(target), dx, dy);
        for (const env::EnvMerged& m : merged)
            if (uint8_t* o = free ? nullptr : env_clipboard_object(there, m.to))
                for (uint32_t at : {obj::kX, obj::kY})
                    platform::put_le16(
                        o + at, uint16_t(std::clamp<int32_t>(
                                    EnvSnapToGrid(int16_t(platform::le16(o + at)), kEnvDragGrid), 0, 32000)));
        if (merged.empty()) {
            view::DiscardPendingUndo();
        } else {
            env_clipboard_changed(target);
            copied = int(merged.size());
        }
        // The step belongs to that song: it is stored while that song is the current one.
        view::UndoTrimForMemory();
    }
    app::SetCurrentDocument(home);
    // The Edit menu speaks of the window's own song again.
    view::UpdateUndoRedoMenus();
    return copied;
}

int EnvApplyTemplateCommand(uint8_t* content, int command) {
    if (!IsEnvironmentContent(content) || !song::CurrentSong() || command < kEnvFirstTemplateCommand ||
        command > kEnvLastTemplateCommand)
        return -1;
    // Position and size, position, size, definition, with channels, with numbers, cables.
    static constexpr int kModes[][2] = {{1, 0}, {1, -1}, {2, -1}, {3, -1}, {4, -1}, {5, -1}, {6, -1}};
    const int* modes = kModes[command - kEnvFirstTemplateCommand];
    song::SongArena* clip = view::ClipboardSongOfKind(view::kClipEnvironment);
    if (!clip) return env::EnvApplyPrototypes(nullptr, modes[0], 0); // says why nothing changed
    view::SetPendingUndoText("Apply Buffer Template");
    if (view::MakeUndoStep(view::kUndoEnvironmentObjects, 0) == 1) return -1;
    int changed = 0;
    for (int k = 0; k < 2 && modes[k] >= 0; ++k)
        changed = std::max(changed, env::EnvApplyPrototypes(clip, modes[k], EnvWindowLayer(content)));
    if (changed <= 0) return -1;
    env_clipboard_changed(content);
    return changed;
}

bool EnvSelectAll(uint8_t* content) {
    song::SongArena* s = song::CurrentSong();
    if (!IsEnvironmentContent(content) || !s) return false;
    const int layer = EnvWindowLayer(content);
    for (int32_t n = 4; n < env_clipboard_table_end(s); n += 4)
        if (uint8_t* o = env_clipboard_object(s, n)) {
            const int on = int16_t(platform::le16(o + obj::kLayer));
            const bool shown = int8_t(o[obj::kState]) >= 0 && o[obj::kType] != env::kEnvTypeNoOutput &&
                               (platform::le16(o + obj::kWidth) > 1 || platform::le16(o + obj::kHeight) > 1);
            if (shown && (layer == 0 || on == layer || on == 1)) o[obj::kState] = 1;
        }
    if (view::EditorWindow* w = view::EditorWindowOfContent(content); w && w->record && w->record->window)
        gui::InvalidateRect(w->record->window, nullptr, false);
    view::PostMsg(520);
    return true;
}

bool IsEnvironmentContent(const uint8_t* content) {
    return content && view::ContentType(content) == kEnvClipboardWindowType;
}

int EnvClipboardCommand(uint8_t* content, int what, bool ask) {
    if (!IsEnvironmentContent(content) || !song::CurrentSong()) return ask ? 0 : -1;
    if (ask) {
        if (what == kEnvPaste) return view::ClipboardSongOfKind(view::kClipEnvironment) != nullptr;
        return env_clipboard_has_selection(content);
    }
    switch (what) {
    case kEnvCut:
        return env_clipboard_cut(content);
    case kEnvCopy:
        return env_clipboard_copy(content);
    case kEnvPaste:
        return env_clipboard_paste(content);
    default:
        return -1;
    }
}

int EnvArrangeDropRows(const uint8_t* source, uint8_t* arrange, int32_t y, int* first) {
    *first = 0;
    view::EditorWindow* into = view::EditorWindowOfContent(arrange);
    if (!IsEnvironmentContent(source) || !IsArrangeContent(arrange) || !into || !into->record ||
        !into->record->document)
        return 0;
    // Counted in the objects' song (a Multi Instr. takes a track per subchannel), placed in the
    // arrange's, whose tracks they would become.
    size_t tracks = 0;
    for (int32_t n : env_own_selection(source))
        tracks += env_clipboard_track_objects(n).size();
    if (tracks == 0) return 0;
    app::DocumentRecord* home = app::CurrentDocument();
    const bool other = view::WindowSong(into->record) != song::CurrentSong();
    if (other) app::SetCurrentDocument(into->record->document);
    const int32_t folder = ArrangeFolder(arrange);
    const int count = song::GetFolderTrackCount(folder);
    *first = env_drop_track(arrange, y);
    if (other) app::SetCurrentDocument(home);
    return count < *first ? 0 : int(std::min<size_t>(tracks, size_t(count - *first + 1)));
}

} // namespace mizar::editors
