// Edit > Clear for the arrange's current track and its automation.
#include "editors/editor_clear.h"

#include "app/platform/alert.h"
#include "app/window_management.h"
#include "editors/arrange_window.h"
#include "editors/automation_folder.h"
#include "editors/folder_tracks.h"
#include "editors/track_list.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "song/trash_ops.h"
#include "viewengine/default_setup.h"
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

} // namespace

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
    view::DefaultSetupHooks().clear = DeleteTrackWithAutomation;
}

} // namespace mizar::editors
