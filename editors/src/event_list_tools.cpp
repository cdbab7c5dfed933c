// The event list's quantize selector and its solo and marker tools.
#include "editors/event_list_tools.h"

#include "app/window_record.h"
#include "editors/editor_link.h"
#include "editors/event_edit.h"
#include "editors/event_list_window.h"
#include "midiengine/mmc.h"
#include "midiengine/multitask.h"
#include "midiengine/sync_settings.h"
#include "midiengine/transport.h"
#include "midifunctions/quantize.h"
#include "platform/gui/application.h"
#include "platform/gui/menu.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/markers.h"
#include "song/model_state.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/value_editing.h"

#include <algorithm>
#include <climits>

namespace mizar::editors {

namespace {

constexpr int kModShift = 4, kModCtrl = 8;
constexpr uint8_t kSoloLocked = 3;

// The value list as a popup at the mouse, the shown value checked: the chosen code, or false.
bool choose_quantize(uint8_t* content, int16_t shown, int16_t* chosen) {
    const std::vector<std::pair<int32_t, std::string>> values = midifunctions::QuantizeValueMenu();
    gui::HMENU menu = gui::CreatePopupMenu();
    for (size_t i = 0; i < values.size(); ++i)
        gui::AppendMenu(menu, values[i].first == shown ? gui::MF_CHECKED : 0, uintptr_t(i + 1),
                        values[i].second.c_str());
    view::EditorWindow* w = view::EditorWindowOfContent(content);
    const gui::Point at = gui::GetCursorPos();
    const uint32_t pick =
        gui::TrackPopupMenuReturnCommand(menu, at.x, at.y, w && w->record ? w->record->window : nullptr);
    gui::DestroyMenu(menu);
    if (pick < 1 || pick > values.size()) return false;
    *chosen = int16_t(values[pick - 1].first);
    return true;
}

// Waits while the left button is held, letting the windows update.
void hold() {
    int32_t x = 0, y = 0;
    while (view::ReadTrackedMouse(&x, &y) & 1)
        view::RunUpdateCycle();
}

// After a hold that played: a song that stood stops again.
void end_play(bool was_playing) {
    if (!was_playing && midi::TransportPlaying()) midi::TransportStop(0);
}

} // namespace

int32_t QuantizeSelectorClick(uint8_t* content, size_t value_offset, int32_t sequence, int modifiers) {
    if (!content) return INT32_MIN;
    int16_t value = view::ContentI16(content, value_offset);
    int mode = 0;
    if (modifiers & kModCtrl) {
        mode = 3; // the positions before quantizing, once; the shown value stays
    } else if (view::WaitMouseHold()) {
        int16_t chosen = 0;
        if (!choose_quantize(content, value, &chosen)) return INT32_MIN;
        value = chosen;
        view::SetContentU16(content, value_offset, uint16_t(value));
    }
    EditQuantize(sequence, &value, mode);
    view::SetContentU16(content, value_offset, uint16_t(value));
    return mode == 3 ? 0 : value;
}

int32_t EventListEventSongPosition(const uint8_t* content, song::Addr event) {
    song::SongArena* s = song::CurrentSong();
    if (!s || !event) return 0;
    const int32_t n = view::ContentSubject(content);
    // The list's place of the song position, and so the sequence's offset from the song.
    const int32_t position = int32_t(song::HeaderU32(s, song::hdr::kSongPosition));
    return song::WordPosition(song::UnitWord(event)) + position - EventListSongPositionInSequence(n);
}

bool EventListSoloTool(uint8_t* content, song::Addr event) {
    song::SongArena* s = song::CurrentSong();
    if (!s || !event) return false;
    const uint8_t chosen_was = s->data()[midi::synchdr::kSoloChosen];
    const uint8_t state_was = s->data()[midi::synchdr::kSoloState];
    const bool was_playing = midi::TransportPlaying();
    // A locked solo stays as the user locked it.
    const bool solo = state_was != kSoloLocked;
    if (solo) midi::SetSoloMode(1);
    midi::Transport().last_play_start = EventListEventSongPosition(content, event);
    midi::TransportStopAndLocate();
    hold();
    end_play(was_playing);
    if (solo && s->data()[midi::synchdr::kSoloState] != state_was) {
        midi::PublishSongByte(s, midi::synchdr::kSoloChosen, chosen_was);
        midi::ApplySoloMode(chosen_was == kSoloLocked ? 2 : 1);
    }
    return true;
}

bool EventListMarkerTool(uint8_t* content, song::Addr event, int modifiers) {
    song::SongArena* s = song::CurrentSong();
    if (!s || !event || (modifiers & (kModShift | kModCtrl))) return false;
    // A marker plays up to its end: the song's end mark stands there while the tool acts, and the
    // song keeps its own end afterwards.
    const int32_t song_end = int32_t(song::HeaderU32(s, song::hdr::kSongEnd));
    if (song::UnitStatus(event) == song::kMarkerStatus) {
        const int32_t at = EventListEventSongPosition(content, event);
        midi::PublishSongWord(s, song::hdr::kSongEnd, at + std::max<int32_t>(song::MarkerLength(event), 256));
        midi::LocateWithPause(at, 0);
    }
    SaveWindowCatch();
    ClearCurrentWindowCatch();
    if (view::WaitMouseHold() && !midi::IsCurrentSongSyncSlave()) {
        const bool was_playing = midi::TransportPlaying();
        if (!was_playing) midi::TransportStart();
        hold();
        end_play(was_playing);
    }
    midi::PublishSongWord(s, song::hdr::kSongEnd, song_end);
    return true;
}

} // namespace mizar::editors
