// Edit > Clear for the arrange's current track and its automation.
#include "editors/editor_clear.h"

#include <algorithm>
#include <vector>

#include "app/platform/alert.h"
#include "app/window_management.h"
#include "editors/arrange_window.h"
#include "editors/automation_folder.h"
#include "editors/folder_tracks.h"
#include "editors/matrix_window.h"
#include "editors/place_audio.h"
#include "editors/track_list.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "song/trash_ops.h"
#include "viewengine/default_setup.h"
#include "viewengine/editor_content.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"

namespace mizar::editors {

namespace {

constexpr int kButtonCancel = 2, kButtonDeleteData = 3;
constexpr int kMessageSubjectChanged = 72;
constexpr int32_t kTrash = 0;

song::SongArena* S() {
    return song::CurrentSong();
}

int32_t track_object(int32_t folder, int track) {
    const uint32_t r = TrackRecord(folder, track);
    return r && S()->contains(r + kTrackObject + 1) ? int16_t(platform::le16(S()->ptr(r + kTrackObject)))
                                                    : -1;
}

bool has_events(int32_t n) {
    if (n <= 0 || !song::SequenceByNumber(n)) return false;
    const song::Addr e = song::FirstEventOfSequence(n);
    return e && !song::EventListEndsAt(e);
}

// The selected objects go into the trash. The undo step holds the folder and the trash together:
// restoring the folder alone would leave the objects launched from both.
bool clear_into_trash(int32_t folder) {
    if (song::SequenceSlotState(kTrash) >= 2) song::CreateTrash();
    app::MarkCurrentSongChanged();
    view::SetPendingUndoText("Clear");
    if (view::MakeUndo(view::kUndoTwoSequences, folder, kTrash) == 1) return true;
    song::DeleteSelectedToTrash(folder, true);
    view::UndoTrimForMemory();
    return true;
}

// The sequences a note editor on `folder` shows: those its launches play (the selected ones only
// when the matrix is set to show only them), each once; folders inside are not shown.
std::vector<int32_t> shown_sequences(const uint8_t* content, int32_t folder) {
    const bool selected_only = view::ContentType(content) == kMatrixWindowType &&
                               (content[mtx::kViewFlags] & kMatrixSelectedSequencesOnly);
    std::vector<int32_t> out;
    for (song::Addr e = song::FirstEventOfSequence(folder); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e)) {
        if (song::UnitStatus(e) != song::ev::kStatusLaunch || song::EventUnitCount(e) < 3) continue;
        if (selected_only && !song::UnitSelected(e)) continue;
        const int32_t n = song::ReadI16(S(), e + 12);
        if (n <= 0 || n == folder || song::SequenceSlotState(n) >= 2 || song::IsSequenceFolder(n)) continue;
        if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
    }
    return out;
}

// Edit > Clear in an editor other than the arrange opened on a folder. The event list lists the
// folder's regions: the selected ones go into the trash as the arrange clears them. Every other
// editor shows the notes of the folder's sequences: their selected events go, in one undo step
// over the folder and what it plays, and the regions stay.
bool clear_in_folder_editor(uint8_t* content) {
    const int32_t folder = view::ContentSubject(content);
    if (folder <= 0 || song::SequenceSlotState(folder) >= 2 || !song::IsSequenceFolder(folder)) return false;
    if (view::ContentType(content) == kEventListWindowType) {
        if (!song::FindFirstSelectedLaunch(song::FirstEventOfSequence(folder))) return false;
        return clear_into_trash(folder);
    }
    std::vector<int32_t> sequences = shown_sequences(content, folder);
    std::erase_if(sequences,
                  [](int32_t n) { return song::CountSelectedEvents(song::kTableSequences, n) == 0; });
    if (sequences.empty()) return true;
    app::MarkCurrentSongChanged();
    view::SetPendingUndoText("Clear");
    if (view::MakeUndoStep(view::kUndoSequenceDeep, folder) == 1) return true;
    for (int32_t n : sequences)
        song::DeleteSelectedEvents(song::kTableSequences, n, 1);
    view::UndoTrimForMemory();
    return true;
}

bool editor_clear(uint8_t* content) {
    if (!content || !S()) return false;
    if (IsArrangeContent(content)) return DeleteTrackWithAutomation(content);
    return clear_in_folder_editor(content);
}

// Edit > Select All in the matrix selects the notes it shows: on a folder the plain command would
// select the folder's regions, which a Clear would then take.
bool editor_select_all(uint8_t* content) {
    if (!content || !S() || view::ContentType(content) != kMatrixWindowType) return false;
    MatrixSelectAllNotes(content);
    return true;
}

} // namespace

bool ClearSelectionInFolderEditor(uint8_t* content) {
    return content && S() && !IsArrangeContent(content) && clear_in_folder_editor(content);
}

bool DeleteTrackWithAutomation(uint8_t* content) {
    if (!content || !S() || !IsArrangeContent(content)) return false;
    const int32_t folder = ArrangeFolder(content);
    if (folder <= 0) return false;
    if (song::FindFirstSelectedLaunch(song::FirstEventOfSequence(folder))) return clear_into_trash(folder);
    const int track = int16_t(song::HeaderU16(S(), song::hdr::kCurrentTrack));
    const int count = TrackCount(folder);
    if (track < 1 || track > count) return true;
    const int32_t object = track_object(folder, track);
    const int32_t automation = object >= 0 ? AutomationSequenceOfTrack(object) : -1;
    bool shared = false;
    for (int t = 1; t <= count && !shared; ++t)
        shared = t != track && track_object(folder, t) == object;
    if (has_events(automation) && !shared) {
        const int answer = app::ShowAlert(2, kAlertAutomationOfTrack);
        if (answer == kButtonCancel) return true;
        if (answer == kButtonDeleteData) {
            view::SetPendingUndoText("Clear");
            if (view::MakeUndoStep(view::kUndoAudioSequence, automation) == 1) return true;
            song::ClearSequenceEvents(automation);
            view::PostMsgToWindow(kMessageSubjectChanged, nullptr, -1);
            view::UndoTrimForMemory();
        }
    }
    DeleteTrackCommand(content);
    return true;
}

void InstallEditorClear() {
    view::DefaultSetupHooks().clear = editor_clear;
    view::DefaultSetupHooks().select_all = editor_select_all;
}

} // namespace mizar::editors
