// The environment window's Cut, Copy and Paste: the selected objects of the shown layer travel
// through the program's clipboard song, with the cables among them, into this or another song.
#include "editors/environment_window.h"

#include "app/window_management.h"
#include "environment/env_cables.h"
#include "environment/env_merge.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "platform/gui/window.h"
#include "song/arena.h"
#include "song/model_state.h"
#include "viewengine/clipboard.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"

#include <algorithm>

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

} // namespace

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

} // namespace mizar::editors
