// The Import Layer dialog: a layer of another open song comes into a layer of the current song,
// each source layer once while the dialog is open.
#include "editors/environment_window.h"

#include "app/documents.h"
#include "app/platform/alert.h"
#include "environment/env_layers.h"
#include "environment/env_merge.h"
#include "platform/gui/application.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/window.h"
#include "song/arena.h"
#include "song/model_state.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"

#include <string>
#include <vector>

namespace mizar::editors {

namespace {

using namespace gui;
namespace env = environment;

constexpr uint32_t kChild = WS_CHILD | WS_VISIBLE;
constexpr int kFrom = 101, kLayer = 102, kTo = 103, kImport = 104;

// State of one run of the dialog. It lives on the stack of EnvOpenImportLayerDialog and
// dialog_proc reaches it through the window's user pointer. The songs are borrowed from the
// document list and stand in the order of the "Import from" items, so a list index is also an
// index into songs. The mask starts at 0 with each opening and goes into every import made during
// it.
struct ImportDialog {
    uint8_t* content = nullptr;
    std::vector<song::SongArena*> songs;
    uint32_t mask = 0;
    int imported = 0;
};

std::vector<uint8_t> dialog_template() {
    DialogTemplateWriter t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 60, 40, 200, 74,
                           "Import Layer", "MS Sans Serif", 8);
    t.AddControl(kStaticAtom, "Import from", 0xFFFF, kChild | SS_LEFT, 6, 7, 44, 8);
    // The height of 120 is that of the dropped-down list, not of the closed field. The style has
    // no CBS_SORT, so items keep the order in which they were added and an item's index can stand
    // for a song or a layer.
    t.AddControl(kComboBoxAtom, "", kFrom, kChild | WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL, 52, 5, 90,
                 120);
    t.AddControl(kStaticAtom, "Layer", 0xFFFF, kChild | SS_LEFT, 6, 25, 44, 8);
    t.AddControl(kComboBoxAtom, "", kLayer, kChild | WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL, 52, 23, 90,
                 120);
    t.AddControl(kStaticAtom, "to", 0xFFFF, kChild | SS_LEFT, 6, 43, 44, 8);
    t.AddControl(kComboBoxAtom, "", kTo, kChild | WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL, 52, 41, 90,
                 120);
    t.AddControl(kButtonAtom, "Import", kImport, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 150, 5, 44, 13);
    t.AddControl(kButtonAtom, "Exit", IDCANCEL, kChild | WS_TABSTOP, 150, 56, 44, 13);
    return t.Bytes();
}

// An empty layer name becomes one blank, so that its item still has some text.
std::string shown(const std::string& name) {
    return name.empty() ? std::string(" ") : name;
}

// Gives CB_ERR, which is -1, when the list has no selection; callers test for a negative result.
int chosen(HWND dialog, int id) {
    return int(SendDlgItemMessage(dialog, id, CB_GETCURSEL, 0, 0));
}

// Item n of this list is layer n of the chosen song, so the selected index goes to the import
// unchanged. With more than two layers, layer 2 is preselected, otherwise the first.
void fill_layers(HWND dialog, ImportDialog& d) {
    SendDlgItemMessage(dialog, kLayer, CB_RESETCONTENT, 0, 0);
    const int from = chosen(dialog, kFrom);
    song::SongArena* other = from >= 0 && size_t(from) < d.songs.size() ? d.songs[size_t(from)] : nullptr;
    for (int n = 0, count = env::EnvLayerCountOfSong(other); n < count; ++n)
        SendDlgItemMessage(dialog, kLayer, CB_ADDSTRING, 0,
                           LPARAM(shown(env::EnvLayerNameOfSong(other, n)).c_str()));
    SendDlgItemMessage(dialog, kLayer, CB_SETCURSEL, env::EnvLayerCountOfSong(other) > 2 ? 2 : 0, 0);
}

// The current song's own layers from 2, then the item that makes a new one.
void fill_targets(HWND dialog, int select) {
    SendDlgItemMessage(dialog, kTo, CB_RESETCONTENT, 0, 0);
    const int count = env::EnvLayerCount();
    for (int n = env::layer::kFirstFree; n < count; ++n)
        SendDlgItemMessage(dialog, kTo, CB_ADDSTRING, 0, LPARAM(shown(env::EnvLayerName(n)).c_str()));
    SendDlgItemMessage(dialog, kTo, CB_ADDSTRING, 0, LPARAM(" ** Create! **"));
    // Items are shifted against layer numbers by kFirstFree. With 5 layers and a kFirstFree of 2,
    // items 0 to 2 are layers 2 to 4 and item 3 is the one that creates a layer; that one is
    // selected when `select` names no own layer, as with the -1 at the start.
    const int items = std::max(0, count - env::layer::kFirstFree);
    SendDlgItemMessage(dialog, kTo, CB_SETCURSEL,
                       WPARAM(select >= env::layer::kFirstFree ? select - env::layer::kFirstFree : items), 0);
}

// Messages that arrive before WM_INITDIALOG find a null pointer here, which is why WM_COMMAND
// tests it first.
intptr_t dialog_proc(HWND dialog, uint32_t message, WPARAM wparam, LPARAM lparam) {
    auto* d = reinterpret_cast<ImportDialog*>(GetWindowLongPtr(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        d = reinterpret_cast<ImportDialog*>(lparam);
        SetWindowLongPtr(dialog, DWLP_USER, lparam);
        for (app::DocumentRecord* r = app::FirstDocument(); r; r = r->next)
            if (r->song && r->song != song::CurrentSong()) {
                d->songs.push_back(static_cast<song::SongArena*>(r->song));
                SendDlgItemMessage(dialog, kFrom, CB_ADDSTRING, 0, LPARAM(r->name.c_str()));
            }
        SendDlgItemMessage(dialog, kFrom, CB_SETCURSEL, 0, 0);
        // Setting a selection from code sends no CBN_SELCHANGE, so the layers of the first song
        // have to be filled in by hand.
        fill_layers(dialog, *d);
        fill_targets(dialog, -1);
        return 1;
    case WM_COMMAND: {
        if (!d) return 0;
        const int id = LowWord(wparam), code = HighWord(wparam);
        if (id == kFrom && code == int(CBN_SELCHANGE)) {
            fill_layers(dialog, *d);
        } else if (id == kImport) {
            const int from = chosen(dialog, kFrom), source = chosen(dialog, kLayer);
            if (from < 0 || size_t(from) >= d->songs.size() || source < 0) return 1;
            const int to = chosen(dialog, kTo);
            // Turns the item back into a layer number. The creating item comes out as the layer
            // count, one past the last layer: item 3 of the example with 5 layers gives 5.
            const int target = to < 0 ? -1 : to + env::layer::kFirstFree;
            view::SetPendingUndoText("Import Layer");
            // The step is made before the import changes the song, and a result of 1 leaves the
            // dialog open with nothing imported.
            if (view::MakeUndoStep(view::kUndoEnvironmentObjects, 0) == 1) return 1;
            const int made = env::EnvImportLayer(d->songs[size_t(from)], source, target, d->mask);
            view::UndoTrimForMemory();
            if (made >= 0) {
                ++d->imported;
                if (d->content) EnvShowLayer(d->content, made);
                view::PostMsg(66);
                // The target list is rebuilt because a layer may have been added. Selecting the
                // layer just filled means that a second Import goes into the same one unless the
                // user picks another.
                fill_targets(dialog, made);
            }
        } else if (id == IDCANCEL) {
            // The Exit button, the Esc key and the close box all arrive as IDCANCEL. What was
            // imported is read from the struct, not from this result.
            EndDialog(dialog, IDCANCEL);
        }
        return 1;
    }
    default:
        return 0;
    }
}

} // namespace

// Returns how many imports succeeded, or 0 after the alert when no song other than the current one
// is open.
int EnvOpenImportLayerDialog(uint8_t* content) {
    bool other = false;
    for (app::DocumentRecord* r = app::FirstDocument(); r; r = r->next)
        other = other || (r->song && r->song != song::CurrentSong());
    if (!other) {
        app::ShowAlert(1, "[1][Please open a second song|first.][Cancel]");
        return 0;
    }
    ImportDialog d;
    d.content = content;
    const std::vector<uint8_t> t = dialog_template();
    DialogBoxIndirectParam(t.data(), t.size(), nullptr, dialog_proc, LPARAM(&d));
    return d.imported;
}

} // namespace mizar::editors
