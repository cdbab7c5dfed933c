// The editors' clipboard commands and the arrange's Edit menu.
#include "editors/editor_edit_menu.h"

#include "app/menu_items.h"
#include "app/menu_list_macros.h"
#include "app/platform/alert.h"
#include "app/window_record.h"
#include "editors/arrange_window.h"
#include "editors/editor_clear.h"
#include "editors/editor_select_steps.h"
#include "editors/editor_shared_commands.h"
#include "editors/environment_window.h"
#include "editors/midi_clipboard.h"
#include "editors/track_protection.h"
#include "midiengine/transport.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/clipboard.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/default_setup.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/key_commands.h"
#include "viewengine/messages.h"
#include "viewengine/position_fields.h"
#include "viewengine/undo.h"

#include <algorithm>
#include <cstring>

namespace mizar::editors {

// Carries out cut, copy, paste and selection commands for the sequence editors, from the arrange's
// Edit menu and from keys. Menu items and the key handler receive one number: its low byte picks
// the variant, and two query bits ask whether the item is enabled or checked, in which case
// nothing is changed. Commands find the editor content first and then its sequence, and an edit
// here makes its undo step before it touches the clipboard or the events. The song, the clipboard
// and the selection are shared state: paste relies on new events arriving selected, to place them
// and to find where they end. The install functions at the end connect the handlers and the menu
// table.
app::MenuItem* ArrangeMenuBar();

namespace {

using song::Addr;

constexpr int32_t kTick = 256;
constexpr int kGridBeat = 2, kGridFormat = 3, kGridUp = 0x800;
constexpr int kMessageRedraw = 564;

song::SongArena* S() {
    return song::CurrentSong();
}

// Gives 0 for every unusable case (no content, no song, a slot state above 1, no such sequence),
// so callers need only test for zero before they read the song.
int32_t subject_of(const uint8_t* c) {
    const int32_t n = c ? view::ContentSubject(c) : 0;
    return S() && n > 0 && song::SequenceSlotState(n) <= 1 && song::SequenceByNumber(n) ? n : 0;
}

// The test on the last of the four bytes keeps the read inside the arena. Clearing the low eight
// bits leaves a multiple of kTick: 1000 becomes 768.
int32_t offset_of(int32_t n) {
    const Addr h = song::SequenceByNumber(n);
    return h && S()->contains(h + song::seq::kOffset + 3)
               ? int32_t(song::ReadU32(S(), h + song::seq::kOffset)) & ~255
               : 0;
}

// The view engine's current content comes first; without one, the active window decides. The
// result may still be null, which subject_of accepts.
uint8_t* command_content() {
    if (uint8_t* c = view::CurrentContent()) return c;
    view::EditorWindow* w = view::EditorWindowOfRecord(app::ActiveWindowRecord());
    return w ? w->content() : nullptr;
}

int undo_type(const uint8_t* c) {
    return IsArrangeContent(c) ? view::kUndoAudioSequence : view::kUndoSequence;
}

constexpr int kFieldTrack = 26;

// In the arrange's current folder the pasted objects (selected as they arrive) move down so that
// the topmost lands on the current track, keeping their rows relative to each other.
void paste_onto_current_track(int32_t folder) {
    // Both the current track and the folder are read from the song header's idea of what is
    // current, so the caller checks that the pasted folder is that one.
    const int current = int16_t(song::HeaderU16(S(), song::hdr::kCurrentTrack));
    const int count = song::GetFolderTrackCount(folder);
    int top = 0, bottom = 0;
    for (Addr e = song::FirstEventOfSequence(folder); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e)) {
        // Only selected launch events count, and the whole 16-byte unit must lie in the arena
        // because the track is read from its last two bytes.
        if (!song::UnitSelected(e) || (song::UnitStatus(e) & 0xF0) != song::ev::kStatusLaunch ||
            !S()->contains(e + 15))
            continue;
        // The track number is stored negated, so row 3 is held as -3. Zero in top means that no
        // row has been found yet.
        const int t = -int16_t(platform::le16(S()->ptr(e + 14)));
        top = top ? std::min(top, t) : t;
        bottom = std::max(bottom, t);
    }
    // Nothing moves without a valid current track or without a pasted object on a positive row.
    if (current < 1 || top < 1) return;
    // Never past the folder's last track.
    const int delta = std::min(current - top, count - bottom);
    // With pasted rows 3 and 5, current track 7 and 8 tracks, delta is min(7 - 3, 8 - 5) = 3, and
    // the objects land on rows 6 and 8. A current track above the topmost object gives a negative
    // delta and moves them up.
    if (delta == 0) return;
    song::CacheFolderTrackCount(song::kTableSequences, folder);
    song::ChangeEventValues(song::kTableSequences, folder, delta, kFieldTrack);
    CheckFolderLaunches(folder);
}

// ---- The arrange's Edit menu ----------------------------------------------------------------

int16_t undo_item(int16_t a) {
    return int16_t(view::EditMenuCommand(a));
}

// Variants are 0 cut, 1 copy, 2 paste, 3 paste at original position and 4 paste replace. Cut and
// copy are enabled by a selection, the pastes by clipboard contents.
int16_t clipboard_item(int16_t a) {
    uint8_t* c = command_content();
    const int what = a & 0xFF;
    if (a & app::kMenuAsksChecked) return 0;
    if (a & app::kMenuAsksEnabled) {
        const int32_t n = subject_of(c);
        if (!n) return 0;
        // Plain paste in the arrange also accepts a MIDI file or environment objects, matching the
        // extra branches of EditorPaste. The other pastes need sequence data.
        if (what >= 2)
            return view::ClipboardSongOfKind(view::kClipSequence) != nullptr ||
                   (what == 2 && IsArrangeContent(c) &&
                    (SystemClipboardHoldsMidi() || view::ClipboardSongOfKind(view::kClipEnvironment)));
        return song::FindFirstSelectedLaunch(song::FirstEventOfSequence(n)) != 0 ||
               song::CountSelectedEvents(song::kTableSequences, n) > 0;
    }
    if (!c) {
        app::ShowAlert(1, "[1][No Window found][ABORT]");
        return 0;
    }
    switch (what) {
    case 0:
        return int16_t(EditorCopy(c, true));
    case 1:
        return int16_t(EditorCopy(c, false));
    case 4:
        return int16_t(EditorPasteReplace(c));
    default:
        return int16_t(EditorPaste(c, what == 3));
    }
}

int16_t clear_item(int16_t a) {
    if (a & app::kMenuAsksChecked) return 0;
    if (a & app::kMenuAsksEnabled) return subject_of(command_content()) != 0;
    // EditClearSelection takes no argument, so the content found here has to be made current
    // first.
    view::SetCurrentContent(command_content());
    view::EditClearSelection();
    return 0;
}

// Variant 1 selects what follows; any other value goes to the view engine's edit command 5.
int16_t select_item(int16_t a) {
    if (a & app::kMenuAsksChecked) return 0;
    if (a & app::kMenuAsksEnabled) return subject_of(command_content()) != 0;
    if ((a & 0xFF) == 1) return int16_t(SelectAllFollowing(command_content()));
    view::EditMenuCommand(5);
    return 0;
}

int16_t paste_replace_item(int16_t a) {
    if (a & app::kMenuAsksChecked) return 0;
    if (a & app::kMenuAsksEnabled)
        return subject_of(command_content()) && view::ClipboardSongOfKind(view::kClipSequence);
    return int16_t(EditorPasteReplace(command_content()));
}

// The low byte is a SelectionCommand value. A result of zero or more is reported as 1, a negative
// one as 0.
int16_t selection_command_item(int16_t a) {
    if (a & app::kMenuAsksChecked) return 0;
    if (a & app::kMenuAsksEnabled) return subject_of(command_content()) != 0;
    return int16_t(RunSelectionCommand(command_content(), SelectionCommand(a & 0xFF)) >= 0);
}

int16_t similar_item(int16_t a) {
    if (a & app::kMenuAsksChecked) return 0;
    if (a & app::kMenuAsksEnabled) return subject_of(command_content()) != 0 && (a & 0xFF) <= 3;
    return int16_t(SelectSimilarCommand(command_content(), a & 0xFF) >= 0);
}

// Packs a command with the enable query bit for the menu table; selection_command_item takes the
// low byte out again.
constexpr int sel(SelectionCommand c) {
    return int(c) | app::kMenuAsksEnabled;
}

} // namespace

int16_t EditorClipboardMenuItem(int16_t a) {
    return clipboard_item(a);
}

namespace {

// The low byte of each number must agree with the cases in its handler, since the handlers are
// shared: clipboard_item takes 0 to 3 here, similar_item 0 to 3 in a different order from the
// menu.
app::MenuItem g_edit[] = {
    ITEM(" Undo|^Z|Undoes the last action", undo_item, 0x0100),
    ITEM("&Redo|^Y", undo_item, 0x0106),
    ITEM("Undo History...", undo_item, 0x0107),
    ITEM("Delete Undo History", undo_item, 0x0108),
    SEP,
    ITEM(" Cut|^X|Cuts the selection and moves it on the Clipboard", clipboard_item,
         0 | app::kMenuAsksEnabled),
    ITEM(" Copy|^C|Copies the selection to the Clipboard", clipboard_item, 1 | app::kMenuAsksEnabled),
    ITEM(" Paste|^V|Inserts the Clipboard contents at the insertion point", clipboard_item,
         2 | app::kMenuAsksEnabled),
    ITEM(" Paste at original Position", clipboard_item, 3 | app::kMenuAsksEnabled),
    ITEM(" Paste Replace", paste_replace_item, app::kMenuAsksEnabled),
    ITEM(" Clear|BS|Deletes the selection", clear_item, app::kMenuAsksEnabled),
    SEP,
    ITEM(" Select &All|^A|Selects all Objects or text", select_item, 0 | app::kMenuAsksEnabled),
    ITEM(" Select All Following", select_item, 1 | app::kMenuAsksEnabled),
    ITEM(" Select Inside Locators", selection_command_item, sel(SelectionCommand::InsideLocators)),
    ITEM(" Deselect Outside Locators", selection_command_item,
         sel(SelectionCommand::DeselectOutsideLocators)),
    ITEM(" Toggle Selection", selection_command_item, sel(SelectionCommand::Toggle)),
    SEP,
    ITEM(" Select Empty Objects", selection_command_item, sel(SelectionCommand::EmptyObjects)),
    ITEM(" Select Overlapped Objects", selection_command_item, sel(SelectionCommand::OverlappedObjects)),
    ITEM(" Select Muted Objects", selection_command_item, sel(SelectionCommand::Muted)),
    ITEM(" Select Equal Colored Objects", selection_command_item, sel(SelectionCommand::EqualColoured)),
    SEP,
    ITEM(" Select Similar Objects", similar_item, 1 | app::kMenuAsksEnabled),
    ITEM(" Select Equal Objects", similar_item, 0 | app::kMenuAsksEnabled),
    ITEM(" Select Equal Channels", similar_item, 2 | app::kMenuAsksEnabled),
    ITEM(" Select Equal Subpositions", similar_item, 3 | app::kMenuAsksEnabled),
    END};

} // namespace

// Returns the song position where the last selected event stops sounding, or 0 when nothing is
// selected. The latest end wins, not the latest start: events at 1000 with length 500 and at 1200
// with length 100 give 1500 before the conversion to song time.
int32_t SelectionEnd(int32_t n) {
    int64_t end = 0;
    for (Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        if (!song::UnitSelected(e)) continue;
        int64_t length = 0;
        // A launch event lasts as long as the sequence it plays, whose number stands at byte 12.
        // Other events use their own length if they have one, else zero.
        if (song::UnitStatus(e) == song::ev::kStatusLaunch && S()->contains(e + 13))
            length = song::GetSequenceLength(int16_t(platform::le16(S()->ptr(e + 12))));
        else if (song::HasEventLength(e))
            length = song::GetEventLength(e);
        end = std::max<int64_t>(end, int64_t(song::WordPosition(song::UnitWord(e))) + length);
    }
    return end ? int32_t(std::clamp<int64_t>(ListToSongPosition(n, end), 0, song::ev::kMaxPosition)) : 0;
}

int EditorCopy(uint8_t* c, bool cut) {
    const int32_t n = subject_of(c);
    if (!n) return -1;
    if (!cut) return view::ClipboardCopy(view::kClipSequence, n);
    view::SetPendingUndoText("Cut");
    // A result of 1 means that no step was made, and the cut is given up before the clipboard or
    // the sequence changes. A plain copy leaves the sequence alone and needs no step.
    if (view::MakeUndoStep(undo_type(c), n) == 1) return -1;
    const int r = view::ClipboardCut(view::kClipSequence, n);
    if (r == 0) view::PostMsgToWindow(kMessageRedraw, nullptr, n);
    return r;
}

// Returns 0 on success and -1 when there is no sequence or a step is refused. The special arrange
// cases come first and return on their own, before the undo step below.
int EditorPaste(uint8_t* c, bool original_position) {
    const int32_t n = subject_of(c);
    if (!n) return -1;
    // Environment objects become the instruments of the tracks from the current one on.
    if (!original_position && IsArrangeContent(c) && view::ClipboardSongOfKind(view::kClipEnvironment) &&
        n == int16_t(song::HeaderU16(S(), song::hdr::kCurrentFolder)))
        return EnvPasteObjectsOnTracks(
                   n, std::max(1, int(int16_t(song::HeaderU16(S(), song::hdr::kCurrentTrack))))) >= 0
                   ? 0
                   : -1;
    // With nothing of its own to paste, the arrange takes a MIDI file from the system clipboard.
    if (!original_position && IsArrangeContent(c) && !view::ClipboardSongOfKind(view::kClipSequence) &&
        SystemClipboardHoldsMidi())
        return PasteSystemClipboardMidi(c);
    const int grid = IsArrangeContent(c) ? kGridBeat : kGridFormat;
    // A position of -1 stands for the original position; it also keeps the song position from
    // moving at the end.
    int32_t position = -1;
    int32_t song_position = -1;
    if (!original_position) {
        song_position =
            view::SnapPositionToGrid(int32_t(song::HeaderU32(S(), song::hdr::kSongPosition)), 0, grid);
        // The clipboard takes positions in the sequence's own time shifted by its offset only.
        position = int32_t(std::clamp<int64_t>(SongToListPosition(n, song_position) + offset_of(n), 0,
                                               song::ev::kMaxPosition));
    }
    view::SetPendingUndoText("Paste");
    if (view::MakeUndoStep(undo_type(c), n) == 1) return -1;
    if (view::ClipboardPaste(view::kClipSequence, n, position, 0) != 0) return -1;
    // Rows are adjusted only if the sequence is the song's current folder, because the current
    // track belongs to that folder.
    if (IsArrangeContent(c) && n == int16_t(song::HeaderU16(S(), song::hdr::kCurrentFolder)))
        paste_onto_current_track(n);
    view::PostMsgToWindow(kMessageRedraw, nullptr, n);
    // Standing still, the song position moves on past what was pasted.
    if (position >= 0 && !midi::TransportPlaying()) {
        // The pasted events are still selected, so the end of the selection is the end of the
        // paste.
        if (const int32_t end = SelectionEnd(n)) {
            // Outside the arrange one tick is added before rounding up, so an end exactly on a
            // grid line moves on to the next line. In the arrange the end itself is rounded.
            const int32_t at = end + (grid == kGridFormat ? kTick : 0);
            midi::SetSongPosition(view::SnapPositionToGrid(at, 0, grid | kGridUp), 769);
        }
    }
    return 0;
}

namespace {

// Cut, Copy and Paste by key act on the editor in front; in other windows they stay the global
// menu items of the same name.
constexpr int kCutCommand = 762;
constexpr uint16_t kClipboardEditorTypes[] = {28745, 8321, 28738, 28739}; // arrange, list, matrix, hyper

// Tries the listed editor types first, then the environment, and last the handler for commands
// nobody else took. That one gets the full command number, such as 763 for variant 1, and the
// query bits apart.
int clipboard_key(int p) {
    const uint8_t* c = command_content();
    const uint16_t type = c ? view::ContentType(c) : 0;
    for (uint16_t t : kClipboardEditorTypes)
        if (type == t) return EditorClipboardMenuItem(int16_t(p));
    if (IsEnvironmentContent(c)) {
        if (p & app::kMenuAsksChecked) return 0;
        const int r =
            EnvClipboardCommand(const_cast<uint8_t*>(c), p & 0xFF, (p & app::kMenuAsksEnabled) != 0);
        // A query's answer passes through unchanged, while a finished command's 0 for success
        // becomes 1, the key handler's sign for done.
        return (p & app::kMenuAsksEnabled) ? r : int(r == 0);
    }
    if (auto run = view::KeyCommands().run_without_handler) return run(kCutCommand + (p & 0xFF), p & 0x300);
    return 0;
}

} // namespace

void InstallEditorClipboardKeys() {
    // Registers 762, 763 and 764 for one handler, which tells them apart by the variant 0, 1 or 2
    // passed as its parameter.
    for (int what = 0; what < 3; ++what)
        view::SetCommandHandler(kCutCommand + what, clipboard_key, uint16_t(what));
}

// Walks the menu bar up to the entry whose kind is zero. Only an Edit submenu with a missing or
// empty list is filled, so a list already there stays and a second call changes nothing.
void InstallArrangeEditMenu() {
    for (app::MenuItem* m = ArrangeMenuBar(); m && m->kind; ++m)
        if (m->kind == app::kMenuSubmenu && m->title && std::strcmp(m->title, " &Edit ") == 0 &&
            (!m->list || !m->list->kind))
            m->list = g_edit;
}

} // namespace mizar::editors
