// Arrange edits of the selected launches: lengths, left corners, division, mute, renaming, the time
// shift commands and the smaller Functions commands.
#include "editors/arrange_edits.h"
#include "editors/automation_follow.h"

#include "app/platform/alert.h"
#include "audio/files/pool_entry.h"
#include "audio/files/region_events.h"
#include "audio/files/region_files.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/config_apply.h"
#include "audio/mixer/insert_slots.h"
#include "editors/arrange_window.h"
#include "editors/folder_tracks.h"
#include "editors/parameter_box.h"
#include "editors/track_list.h"
#include "editors/track_protection.h"
#include "environment/env_objects.h"
#include "launch_units.h"
#include "midiengine/engine_clock.h"
#include "midiengine/playback.h"
#include "midiengine/transport.h"
#include "midifunctions/sequence_walks.h"
#include "midifunctions/sequencer_helpers.h"
#include "platform/core/byteorder.h"
#include "song/alias_copy.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/folder_ops.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/markers.h"
#include "song/model_state.h"
#include "song/neighbours.h"
#include "song/playback_apply.h"
#include "song/sequence.h"
#include "song/signature_grid.h"
#include "viewengine/clipboard.h"
#include "viewengine/messages.h"
#include "viewengine/position_fields.h"
#include "viewengine/undo.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <vector>

namespace mizar::editors {
namespace {

// These codes go to the windows through post and PostMsgToWindow. One command may send two of
// them, because selection, names, mute state and events are announced separately.
constexpr int kMessageSelection = 563, kMessageEventsChanged = 564, kMessageFitLength = 566,
              kMessageNames = 567, kMessageMuted = 568, kMessageAudioChanged = 515, kMessageGlobal = 1047;
// These field numbers tell ChangeOneEventValue and ChangeEventValues what to edit. The amount that
// goes with them differs: position, length and start take a difference in whole ticks, track takes
// a difference in track numbers, and mute takes the new state, 1 or 0.
constexpr int kFieldPosition = 1, kFieldLength = 6, kFieldTrack = 26, kFieldMute = 41, kFieldStart = 43;
// Positions and lengths are held in 1/256 ticks, since the low byte of an event's first word
// carries its status. Amounts are divided by this before they go to the value-changing calls, so a
// remainder below one tick is dropped.
constexpr int32_t kTick = 256;
// The tempo lists are objects 0, 4, 8 and so on up to 28 of their table, hence the index 4 * i in
// the loops below.
constexpr int kTempoLists = 8;
constexpr int32_t kFolderStart = 0x924000 + 256; // one tick past a quarter note before bar 1
constexpr int32_t kListEnd = 0x7f000000;
// 61440 is 240 ticks of 256. With a quarter note of 0x3C000 units, or 960 ticks, that is a
// sixteenth note.
constexpr int32_t kMinimumLocatorRange = 61440;
constexpr int kMessageLocators = 1049;
constexpr uint8_t kLoopBit = 0x02; // launch byte 5

song::SongArena* S() {
    return song::CurrentSong();
}

using detail::is_launch;
using detail::position_of;
using detail::status_of;
using detail::track_of;

// The folder's events in list order; the walk stops at the end or at bytes outside the song.
template <class Fn> void for_each_event(int32_t folder, Fn&& fn) {
    // The callback returns false to stop early. The walk also hands over continuation units, so a
    // callback that acts on plain events has to test kContinuation itself. NextEvent runs after
    // the callback: changing flags of the event is fine, but moving or removing units in the
    // callback would pull the list from under the walk.
    song::SongArena* s = S();
    for (song::Addr e = song::FirstEventOfSequence(folder); e && s->contains(e + 6); e = song::NextEvent(e)) {
        if (song::ReadU32(s, e) >= song::ev::kEndThreshold) break;
        if (!fn(e)) break;
    }
}

// The result is a snapshot of addresses in list order. It stays good only while the list is
// neither re-sorted nor resized, so commands that divide, merge or move launches note sequence
// numbers first and look the launches up again. The check for 18 bytes covers the sequence number
// that callers read at offset 12.
std::vector<song::Addr> selected_launches(int32_t folder) {
    std::vector<song::Addr> out;
    for_each_event(folder, [&](song::Addr e) {
        if (is_launch(e) && song::UnitSelected(e) && S()->contains(e + 18)) out.push_back(e);
        return true;
    });
    return out;
}

// Only the selection bit of byte 5 changes. That byte also holds other data, such as a launch's
// loop bit or an event's first data byte, so it must not be written whole.
void select(song::Addr e, bool on) {
    uint8_t* p = S()->ptr(e) + 5;
    *p = uint8_t(on ? *p | song::ev::kSelected : *p & ~song::ev::kSelected);
}

int32_t header_i32(uint32_t offset) {
    return int32_t(song::HeaderU32(S(), offset));
}

void post(int code, int32_t folder, intptr_t value = 0) {
    view::PostMsgToWindowValue(uint16_t(code), nullptr, folder, value);
}

// The answer comes from the object assigned to the event's track, not from the event itself. A
// track without a record or with the null object counts as not audio.
bool on_audio_track(int32_t folder, song::Addr e) {
    const song::Addr r = song::FolderTrackRecordOf(folder, track_of(e));
    if (!r) return false;
    const song::Addr o = song::EnvObjectByNumber(platform::le16(S()->ptr(r + song::trk::kObject)));
    return o && o != song::NullObject(S()) && S()->contains(o + environment::envobj::kType + 1) &&
           S()->ptr(o)[environment::envobj::kType] == environment::kEnvTypeAudio;
}

int32_t folder_offset(int32_t folder) {
    return song::FolderListPosition(folder, 0) * -1;
}

// Every event of a list in [from, to) selected, the others not.
void select_from(uint32_t table, int32_t n, int32_t from) {
    // There is no upper limit here: all that stands at or after `from` is selected up to the end
    // of the list, and all before it is deselected. The mask strips the status byte and the top
    // bit to leave the bare position. Continuation units are passed over so that their byte 5 is
    // not taken for selection flags.
    song::SongArena* s = S();
    for (song::Addr e = song::EventsOfObject(table, n); e && s->contains(e + 6); e = song::NextEvent(e)) {
        const uint32_t w = song::ReadU32(s, e);
        if (w >= song::ev::kEndThreshold) break;
        if (w & song::ev::kContinuation) continue;
        select(e, int32_t(w & 0x7fffff00u) >= from);
    }
}

} // namespace

// ---- Names ----------------------------------------------------------------------------------

void NameWithCounter(char* destination, char* text, size_t size) {
    // `text` is both input and output: `destination` receives the name to use now, and `text` is
    // left holding the name for the next object. "Take 1" gives "Take 1" and leaves "Take 2";
    // "Take 19" leaves "Take 20".
    if (!destination || !text || size == 0) return;
    // Both strings are cut to size - 1 characters, which keeps room for the terminator.
    const size_t n = strnlen(text, size - 1);
    std::memcpy(destination, text, n);
    destination[n] = '\0';
    text[n] = '\0';
    // A one-character name does not count up, so "1" stays "1". The second test wants room for one
    // more digit and the terminator, even when the name would not grow.
    if (n < 2 || n + 2 >= size) return;
    const uint8_t last = uint8_t(text[n - 1]);
    if (!std::isdigit(last)) return;
    if (last != '9') {
        ++text[n - 1];
        return;
    }
    // The carry reaches one digit to the left and no further. "129" becomes "130", but "199" has a
    // 9 before its last digit and stays "199", so all later objects then get that same name.
    const uint8_t before = uint8_t(text[n - 2]);
    if (std::isdigit(before)) {
        if (before != '9') {
            ++text[n - 2];
            text[n - 1] = '0';
        }
        return;
    }
    // "...9" after a non-digit grows to "...10"; the size check above left room for it.
    text[n - 1] = '1';
    text[n] = '0';
    text[n + 1] = '\0';
}

// Returns the successor that NameWithCounter leaves in `text`, not the copy in `out`. `size`
// counts the terminator and must be at least 1, since size - 1 is taken from an unsigned value.
std::string NextCountedName(const std::string& name, size_t size) {
    std::vector<char> text(size + 2, '\0'), out(size + 2, '\0');
    std::memcpy(text.data(), name.data(), std::min(name.size(), size - 1));
    NameWithCounter(out.data(), text.data(), size);
    return text.data();
}

// The typed name goes to the first selected launch, and each later one gets the next counted name.
// Returns the number of sequences renamed, or 0 when the undo step was refused and nothing was
// touched.
int RenameSelectedObjects(int32_t folder, const std::string& typed) {
    view::SetPendingUndoText(ArrangeUndoText(ArrangeUndo::Renaming));
    if (view::MakeUndoStep(view::kUndoAudioSequence, folder) == 1) return 0;
    char text[kObjectNameField + 2] = {};
    std::memcpy(text, typed.data(), std::min(typed.size(), kObjectNameField - 1));
    int renamed = 0;
    for (song::Addr e : selected_launches(folder)) {
        char name[kObjectNameField] = {};
        // The counter advances before the status test, so a region launch uses up a number without
        // being renamed. With a sequence, a region and a sequence selected, typing "A 1" names the
        // sequences "A 1" and "A 3".
        NameWithCounter(name, text, kObjectNameField);
        if (status_of(e) != song::ev::kStatusLaunch) continue; // regions are the audio pool's to rename
        const song::Addr h = song::SequenceByNumber(song::ReadI16(S(), e + 12));
        if (!h || h == song::NullObject(S())) continue;
        // Names keep their leading marker: a blank in front of what was typed.
        char stored[kObjectNameField] = {' '};
        // Two places of the field are taken, one by the leading blank and one by the terminator,
        // which the zero-filled array already supplies.
        std::memcpy(stored + 1, name, std::min(std::strlen(name), kObjectNameField - 2));
        song::SetSequenceName(h, stored);
        ++renamed;
    }
    view::PostMsgToWindow(kMessageNames, nullptr, folder);
    return renamed;
}

// Each selected sequence takes the name of the track it lies on, or the text of the track's
// instrument when the track has no name. The selection is tested first so that an empty one leaves
// no undo step behind.
int TracknamesToObjects(int32_t folder) {
    if (selected_launches(folder).empty()) return 0;
    view::SetPendingUndoText(ArrangeUndoText(ArrangeUndo::Renaming));
    if (view::MakeUndoStep(view::kUndoAudioSequence, folder) == 1) return 0;
    int renamed = 0;
    for (song::Addr e : selected_launches(folder)) {
        if (status_of(e) != song::ev::kStatusLaunch) continue;
        std::string name = TrackNameText(folder, track_of(e));
        if (name.empty()) name = TrackInstrumentText(folder, track_of(e));
        // A track without a name or a valid object leaves its objects' names alone.
        if (name.empty()) continue;
        const song::Addr h = song::SequenceByNumber(song::ReadI16(S(), e + 12));
        if (!h || h == song::NullObject(S())) continue;
        char stored[kObjectNameField] = {' '};
        std::memcpy(stored + 1, name.data(), std::min(name.size(), kObjectNameField - 2));
        song::SetSequenceName(h, stored);
        ++renamed;
    }
    view::PostMsgToWindow(kMessageNames, nullptr, folder);
    return renamed;
}

// ---- Lengths --------------------------------------------------------------------------------

int32_t ApplyLengthStep(int32_t folder, song::Addr tracked, int32_t length, LengthMode mode) {
    // One step of a running length change: `length` is the length wanted for `tracked`, and the
    // return value is the length it really got. No undo step is made here, so the caller must have
    // made one before the first step.
    song::SongArena* s = S();
    if (!s || !tracked) return 0;
    // This must be read before the loop, because `tracked` is normally among the selected launches
    // and changes with them. In Change mode it has to be selected: otherwise `after` equals
    // `before`, and the others take the whole step back.
    const int32_t before = song::GetEventLength(tracked);
    const int32_t tracked_end = position_of(tracked) + length;
    for (song::Addr e : selected_launches(folder)) {
        int32_t want = 0;
        switch (mode) {
        case LengthMode::EqualLength:
            want = length;
            break;
        case LengthMode::EqualEnd:
            want = tracked_end - position_of(e);
            break;
        case LengthMode::Change:
            want = song::GetEventLength(e) + (length - before);
            break;
        }
        // The difference is turned into whole ticks, so a launch that is already within a tick of
        // its target is left alone.
        const int32_t ticks = (want - song::GetEventLength(e)) / kTick;
        if (ticks) song::ChangeOneEventValue(e, ticks, kFieldLength);
    }
    // A limit held the tracked launch back: the others take back what it did not move.
    const int32_t after = song::GetEventLength(tracked);
    // For example, `tracked` should grow from 1000 to 1500 ticks but is stopped at 1200. The
    // others have grown by 500, and after - length is -300, so they end up 200 longer, just like
    // `tracked`. The other two modes aim at absolute targets and need no such correction.
    if (mode == LengthMode::Change && after - before != length - before)
        for (song::Addr e : selected_launches(folder))
            if (e != tracked) song::ChangeOneEventValue(e, (after - length) / kTick, kFieldLength);
    song::UpdateLaunchLengths(folder);
    return song::GetEventLength(tracked);
}

// Called once when the length change is over, with the length that `tracked` had at its beginning.
// It offers to stretch the contents and then tells the windows. Without a `tracked` launch the
// length counts as unchanged: nothing is asked or posted, and false is returned.
bool FinishLengthChange(int32_t folder, song::Addr tracked, int32_t start_length, bool stretch) {
    bool stretched = false;
    const int32_t now = tracked ? song::GetEventLength(tracked) : start_length;
    if (stretch && tracked) {
        // Folders are not stretched: the user gets a notice in place of the question. The length
        // change itself stands either way.
        if (song::IsFolderLaunch(tracked)) {
            app::ShowAlert(1, kAlertNoFolderStretch);
        } else if (app::ShowAlert(1, kAlertStretchQuestion) == 2) {
            stretched = midifunctions::TimeStretchSequences(folder, start_length, now) > 0;
        }
    }
    if (now != start_length) {
        bool audio = false, on_audio = false;
        // The two flags differ: `audio` means that a region launch is selected, `on_audio` that
        // some selected launch lies on an audio track. Either one marks the track list as changed,
        // but only `audio` selects the audio message over the fit-length message.
        for (song::Addr e : selected_launches(folder)) {
            audio = audio || status_of(e) == song::ev::kStatusRegionLaunch;
            on_audio = on_audio || on_audio_track(folder, e);
        }
        if (audio || on_audio) FolderTracks().track_list_changed |= 1;
        if (audio)
            post(kMessageAudioChanged, folder);
        else
            post(kMessageFitLength, folder, intptr_t(tracked));
    }
    return stretched;
}

bool ApplyLeftCorner(int32_t folder, int32_t delta) {
    // Division truncates towards zero, so a drag between -255 and 255 units is no move at all and
    // makes no undo step.
    if (delta / kTick == 0) return false;
    view::SetPendingUndoText(ArrangeUndoText(ArrangeUndo::LeftCornerChange));
    if (view::MakeUndoStep(view::kUndoAudioSequence, folder) == 1) return false;
    song::CacheFolderTrackCount(song::kTableSequences, folder);
    song::ChangeEventValues(song::kTableSequences, folder, delta / kTick, kFieldStart);
    song::UpdateLaunchLengths(folder);
    post(kMessageEventsChanged, folder);
    return true;
}

// ---- Mute, divide ---------------------------------------------------------------------------

bool MuteObjectTool(song::Addr event, int32_t folder, bool alert) {
    // The event that was hit decides the new state for the whole selection. If it is muted, all
    // selected launches and notes are unmuted, and if not, all are muted, whatever state each had
    // before. The event itself changes only when it is selected too.
    song::SongArena* s = S();
    if (!s || !event) return false;
    const uint8_t st = status_of(event);
    const bool note = (st & 0xF0) == 0x90;
    if (!is_launch(event) && !note) {
        if (alert) app::ShowAlert(1, kAlertOnlySequences);
        return false;
    }
    view::SetPendingUndoText(note ? "Mute Note" : "Mute Object");
    if (view::MakeUndoStep(view::kUndoSequence, folder) == 1) return false;
    // Byte 4 holds the mute state in different bits: bit 0 for a launch, the top bit for a note.
    const uint8_t d2 = s->ptr(event)[4];
    const bool mute = note ? !(d2 & 0x80) : !(d2 & 1);
    for_each_event(folder, [&](song::Addr e) {
        if (song::UnitSelected(e) && (is_launch(e) || (status_of(e) & 0xF0) == 0x90))
            song::ChangeOneEventValue(e, mute ? 1 : 0, kFieldMute);
        return true;
    });
    post(note ? kMessageEventsChanged : kMessageMuted, folder, 41);
    return true;
}

// The position is given in song time and has to be converted, because launches are stored with
// positions of their folder. Returns the launches and audio region events cut, added together.
int DivideObjectsAt(int32_t folder, int32_t song_position) {
    view::SetPendingUndoText(ArrangeUndoText(ArrangeUndo::Divide));
    if (view::MakeUndoStep(view::kUndoAudioSequence, folder) == 1) return 0;
    const int32_t at = song::LaunchPositionInFolder(folder, song_position);
    int n = song::DivideLaunchesAt(folder, at, false);
    // Audio region events are cut with new regions of their files.
    n += audio::files::AudioEventsSplitSelected(folder, at);
    post(kMessageEventsChanged, folder);
    return n;
}

int ConvertRegionsToAudioFiles(int32_t folder) {
    // The undo step is handed over as a callback, so ConvertRegionsToFiles decides when it is
    // made. The callback returns false when the step was refused.
    const int32_t made = audio::files::ConvertRegionsToFiles(folder, [folder] {
        view::SetPendingUndoText("Convert Regions to Individual Audio Files");
        return view::MakeUndoStep(view::kUndoAudioSequence, folder) != 1;
    });
    post(kMessageEventsChanged, folder);
    // A negative result is reported as 0, so callers see only the number of files made.
    return made > 0 ? made : 0;
}

int ConvertRegionsToIndividual(int32_t folder) {
    view::SetPendingUndoText("Convert Regions to Individual Regions");
    if (view::MakeUndoStep(view::kUndoAudioSequence, folder) == 1) return 0;
    const int32_t made = audio::files::ConvertRegionsToIndividualRegions(folder);
    post(kMessageEventsChanged, folder);
    return made;
}

// Cuts each selected sequence again and again at the distance between its start and the song
// position. An object from 0 to 10 with the position at 4 is cut at 4 and 8, which leaves pieces
// of 4, 4 and 2.
int DivideObjectsMultiple(int32_t folder, int32_t song_position) {
    const int32_t split = song::LaunchPositionInFolder(folder, song_position);
    // Objects are remembered by sequence number and borders, not by address, because each division
    // inserts launches and shifts the list.
    struct Piece {
        int32_t number, start, end;
    };
    std::vector<Piece> spanning;
    std::vector<int32_t> others;
    for (song::Addr e : selected_launches(folder)) {
        const int32_t start = position_of(e), end = start + song::GetEventLength(e);
        // The position must lie strictly inside the object. At its start the step would be 0 and
        // the cutting loop below would never advance.
        if (status_of(e) == song::ev::kStatusLaunch && split > start && split < end)
            spanning.push_back({song::ReadI16(S(), e + 12), start, end});
        else
            others.push_back(song::ReadI16(S(), e + 12));
    }
    if (spanning.empty()) return 0;
    view::SetPendingUndoText(ArrangeUndoText(ArrangeUndo::Divide));
    if (view::MakeUndoStep(view::kUndoAudioSequence, folder) == 1) return 0;
    auto launch_of = [&](int32_t n) {
        return song::FindSequenceLaunch(song::EventsOfObject(song::kTableSequences, folder), n);
    };
    int divided = 0;
    // One object at a time: each is cut into pieces as long as its part before the position.
    for (const Piece& p : spanning) {
        // DivideLaunchesAt works on the selection, so the object in hand must be the only one
        // selected. Otherwise the others would be cut at its step width as well.
        song::DeselectAllEvents(song::EventsOfObject(song::kTableSequences, folder));
        if (song::Addr e = launch_of(p.number)) select(e, true);
        const int32_t step = split - p.start;
        for (int32_t at = split; at < p.end; at += step) {
            // With `true` the piece behind the cut stays selected, and the next cut falls into
            // that piece. The loop gives up as soon as a cut divides nothing.
            const int n = song::DivideLaunchesAt(folder, at, true);
            if (n <= 0) break;
            divided += n;
        }
    }
    // The objects that were not divided lost their selection in the loop above and get it back
    // here.
    for (int32_t n : others)
        if (song::Addr e = launch_of(n)) select(e, true);
    post(kMessageEventsChanged, folder);
    return divided;
}

// An object that spans both locators ends up as three pieces. The left cut has to come first,
// because its rear piece is the one that contains the right locator.
int SplitObjectsByLocators(int32_t folder) {
    view::SetPendingUndoText("Split Objects");
    if (view::MakeUndoStep(view::kUndoAudioSequence, folder) == 1) return 0;
    const int32_t left = header_i32(song::hdr::kLeftLocator), right = header_i32(song::hdr::kRightLocator);
    // The pieces behind the first cut stay selected, so that the second cut divides them too.
    int n = song::DivideLaunchesAt(folder, song::LaunchPositionInFolder(folder, left), true);
    n += song::DivideLaunchesAt(folder, song::LaunchPositionInFolder(folder, right), true);
    post(kMessageEventsChanged, folder);
    return n;
}

// ---- Time shift -------------------------------------------------------------------------------

int GlobalListsQuestion(int32_t folder) {
    // Returns 1 when tempo, markers and automation are to move along, 0 when they are not, and -1
    // when the user cancelled. With the root folder and all its events selected the answer is 1
    // without a question; a root folder with no events counts as fully selected.
    bool all = folder == midifunctions::RootFolderOffset();
    if (all)
        for_each_event(folder, [&](song::Addr e) {
            // Continuation units are left out of the test, since they belong to the event before
            // them and carry no selection of their own.
            if (!song::UnitSelected(e) && !(song::ReadU32(S(), e) & song::ev::kContinuation)) all = false;
            return all;
        });
    if (all) return 1;
    switch (app::ShowAlert(2, kAlertGlobalLists)) {
    case 3:
        return 1;
    case 2:
        return 0;
    default:
        return -1;
    }
}

// `position` is a folder position, `shift` may be negative. Makes no undo step and posts no
// message: InsertTimeCommand and SnipCommand do both around it.
void TimeShiftFrom(int32_t folder, int32_t position, int32_t shift, bool global) {
    song::SongArena* s = S();
    if (!s || shift / kTick == 0) return;
    for_each_event(folder, [&](song::Addr e) {
        if (!is_launch(e)) return true;
        // The selection is turned into the list of what moves. Launches before the position drop
        // out, region launches behind it always join, and sequence launches behind it move only if
        // they were selected already.
        if (position_of(e) < position)
            select(e, false);
        else if (status_of(e) == song::ev::kStatusRegionLaunch)
            select(e, true);
        return true;
    });
    song::ChangeEventValues(song::kTableSequences, folder, shift / kTick, kFieldPosition);
    song::UpdateLaunchLengths(folder);
    if (!global) return;
    // The tempo and marker lists count from the song's beginning, not the folder's, so the
    // position is converted before it is compared with their events.
    const int32_t song_position = song::SongPositionOfLaunch(folder, position);
    for (int i = 0; i < kTempoLists; ++i) {
        // A tempo list may not exist; the others are still shifted.
        if (!song::EventsOfObject(song::kTableTempo, 4 * i)) continue;
        select_from(song::kTableTempo, 4 * i, song_position);
        song::ChangeEventValues(song::kTableTempo, 4 * i, shift / kTick, kFieldPosition);
    }
    select_from(song::kTableMarkers, 0, song_position);
    song::ChangeEventValues(song::kTableMarkers, 0, shift / kTick, kFieldPosition);
    AutomationFollowTimeShift(song_position, shift);
}

namespace {

bool locator_range(int32_t folder, int32_t* left, int32_t* right) {
    *left = song::LaunchPositionInFolder(folder, header_i32(song::hdr::kLeftLocator));
    *right = song::LaunchPositionInFolder(folder, header_i32(song::hdr::kRightLocator));
    // The range must be at least one tick. This also rejects a right locator that stands before
    // the left one.
    return *right - *left >= kTick;
}

} // namespace

// Makes room at the left locator as long as the locator range. The question and the protection
// check come before the undo step, so cancelling leaves neither a change nor a step behind.
bool InsertTimeCommand(int32_t folder) {
    int32_t left = 0, right = 0;
    if (!locator_range(folder, &left, &right)) return false;
    const int global = GlobalListsQuestion(folder);
    if (global < 0 || IsObjectProtected(folder, true)) return false;
    view::SetPendingUndoText("Insert Time");
    if (view::MakeUndoStep(view::kUndoTempoLists, folder) == 1) return false;
    // Objects that cross the left locator are cut first, so that the part before it can stay while
    // the part behind it moves.
    song::DivideLaunchesAt(folder, left, false);
    TimeShiftFrom(folder, left, right - left, global == 1);
    if (global == 1) post(kMessageGlobal, folder);
    post(kMessageEventsChanged, folder);
    return true;
}

// Removes the stretch between the locators and closes the gap. With locators at bars 5 and 9, a
// selected object at bar 10 ends up at bar 6.
bool SnipCommand(int32_t folder) {
    int32_t left = 0, right = 0;
    if (!locator_range(folder, &left, &right)) return false;
    const int global = GlobalListsQuestion(folder);
    if (global < 0) return false;
    view::SetPendingUndoText("Snip");
    if (view::MakeUndoStep(view::kUndoTempoLists, folder) == 1) return false;
    // The first cut keeps its rear pieces selected so that the second cut can divide them at the
    // right locator. After both, no selected object crosses a locator, and the test by start
    // position below is enough to tell what lies between.
    song::DivideLaunchesAt(folder, left, true);
    song::DivideLaunchesAt(folder, right, false);
    // What lies between the locators goes to the clipboard; the rest stays where it is.
    for_each_event(folder, [&](song::Addr e) {
        if (is_launch(e))
            select(e, song::UnitSelected(e) && position_of(e) >= left && position_of(e) < right);
        return true;
    });
    view::ClipboardCut(view::kClipSequence, folder);
    if (global == 1) {
        // Global events in the range are deleted before the shift. Afterwards the events from
        // behind the right locator would stand in this same range and be deleted with them.
        const int32_t from = song::SongPositionOfLaunch(folder, left),
                      to = song::SongPositionOfLaunch(folder, right);
        for (int i = 0; i < kTempoLists; ++i)
            if (song::EventsOfObject(song::kTableTempo, 4 * i))
                song::DeleteEventsInRange(song::kTableTempo, 4 * i, from, to, 0);
        song::DeleteEventsInRange(song::kTableMarkers, 0, from, to, 0);
    }
    // The shift starts at the right locator and goes back by the whole range, so what stood there
    // lands exactly on the left locator.
    TimeShiftFrom(folder, right, -(right - left), global == 1);
    if (global == 1) post(kMessageGlobal, folder);
    post(kMessageEventsChanged, folder);
    return true;
}

// Erases events other than launches, either between the locators or, with `outside`, before and
// behind them. Returns the number of events erased.
int EraseEventsByLocators(int32_t folder, bool outside) {
    song::SongArena* s = S();
    if (!s) return 0;
    // When both cycle and drop are on, the drop locators set the range. In any other case the left
    // and right locators do.
    const bool cycle_and_drop =
        midi::SongByte(s, midi::transporthdr::kCycleOn) && midi::SongByte(s, midi::transporthdr::kDropOn);
    int32_t from = header_i32(cycle_and_drop ? midi::transporthdr::kDropLeft : song::hdr::kLeftLocator);
    int32_t to = header_i32(cycle_and_drop ? midi::transporthdr::kDropRight : song::hdr::kRightLocator);
    from = song::LaunchPositionInFolder(folder, from);
    to = song::LaunchPositionInFolder(folder, to);
    view::SetPendingUndoText("Erase MIDI Events");
    if (view::MakeUndoStep(view::kUndoAudioSequence, folder) == 1) return 0;
    struct Range {
        int32_t from, to;
    };
    // `outside` needs two ranges, one on each side of the locators; the loops below run through
    // one or two alike.
    std::vector<Range> ranges;
    if (outside)
        ranges = {{0, from - kTick}, {to, kListEnd}};
    else
        ranges = {{from, to}};
    int erased = 0;
    // The folder's own events (not its launches), then what each selected launch plays there.
    for (const Range& r : ranges)
        for_each_event(folder, [&](song::Addr e) {
            const uint32_t w = song::ReadU32(s, e);
            if (!(w & song::ev::kContinuation) && !is_launch(e) && position_of(e) >= r.from &&
                position_of(e) < r.to) {
                // Marking keeps the list's layout, so the walk and the addresses stay valid. The
                // marked units are taken out by CompactEventList once the launches have been dealt
                // with.
                song::MarkEventDeleted(e);
                ++erased;
            }
            return true;
        });
    // Number and position are copied out here so that the work on the sequences does not rely on
    // addresses in the folder's list.
    std::vector<std::pair<int32_t, int32_t>> launched;
    for (song::Addr e : selected_launches(folder))
        if (status_of(e) == song::ev::kStatusLaunch)
            launched.emplace_back(song::ReadI16(s, e + 12), position_of(e));
    for (auto [n, at] : launched)
        for (const Range& r : ranges) {
            // A launch at P plays its sequence's own start at P.
            const int32_t a =
                std::max<int64_t>(0, int64_t(r.from) - at + midifunctions::kSequenceStart) > kListEnd
                    ? kListEnd
                    : int32_t(std::max<int64_t>(0, int64_t(r.from) - at + midifunctions::kSequenceStart));
            // The range is converted to the sequence's own time. For a launch at 5000 and a range
            // from 6000 to 7000, a and b are the sequence start plus 1000 and plus 2000. The sum
            // is done in 64 bits and then held between 0 and kListEnd.
            const int32_t b =
                int32_t(std::clamp<int64_t>(int64_t(r.to) - at + midifunctions::kSequenceStart, 0, kListEnd));
            // A range that lies wholly before the sequence's time collapses to nothing after the
            // clamping and is skipped.
            if (b > a) erased += song::DeleteEventsInRange(song::kTableSequences, n, a, b, 1);
            song::CompactEventList(song::kTableSequences, n, false);
        }
    song::CompactEventList(song::kTableSequences, folder, false);
    post(kMessageEventsChanged, folder);
    return erased;
}

namespace {

// The events of sequence n outside its borders, then those of what it launches; `seen` keeps a
// damaged structure from looping.
int erase_outside_borders(int32_t n, std::vector<int32_t>& seen, int depth) {
    song::SongArena* s = S();
    // Because of `seen`, a sequence launched from several places is also worked through only once,
    // and its events are not counted twice.
    if (depth > 64 || std::find(seen.begin(), seen.end(), n) != seen.end()) return 0;
    seen.push_back(n);
    // A negative length counts as 0, so the end border never lies before the sequence's start.
    const int32_t end = midifunctions::kSequenceStart + std::max<int32_t>(0, song::GetSequenceLength(n));
    int erased = 0;
    std::vector<int32_t> inner;
    for (song::Addr e = song::FirstEventOfSequence(n); e && s->contains(e + 6); e = song::NextEvent(e)) {
        const uint32_t w = song::ReadU32(s, e);
        if (w >= song::ev::kEndThreshold) break;
        if (w & song::ev::kContinuation) continue;
        // Launches are kept even when they stand outside the borders; their sequences are noted
        // and visited after this list is finished.
        if (is_launch(e)) {
            if (status_of(e) == song::ev::kStatusLaunch && s->contains(e + 14))
                inner.push_back(song::ReadI16(s, e + 12));
            continue;
        }
        if (status_of(e) == song::ev::kStatusDeleted) continue;
        // The lower border is kFolderStart, not the sequence start, so events that lead in during
        // the last quarter note before bar 1 survive. The upper border is exclusive: an event
        // exactly at the end is erased.
        if (position_of(e) < kFolderStart || position_of(e) >= end) {
            song::MarkEventDeleted(e);
            ++erased;
        }
    }
    // The list is compacted before the recursion, which from there on needs only the numbers in
    // `inner`, not addresses.
    song::CompactEventList(song::kTableSequences, n, false);
    for (int32_t m : inner)
        erased += erase_outside_borders(m, seen, depth + 1);
    return erased;
}

} // namespace

namespace {

// Does the work without an undo step, so that TurnLoopsToCopies can run it inside its own. Events
// lying loose in the folder belong to no object and are all erased; the selected sequences are
// then trimmed to their borders.
int erase_outside_object_borders(int32_t folder) {
    song::SongArena* s = S();
    int erased = 0;
    for_each_event(folder, [&](song::Addr e) {
        const uint32_t w = song::ReadU32(s, e);
        if (!(w & song::ev::kContinuation) && !is_launch(e) && status_of(e) != song::ev::kStatusDeleted) {
            song::MarkEventDeleted(e);
            ++erased;
        }
        return true;
    });
    // The numbers are read before the folder's list is compacted, since that moves its launches.
    std::vector<int32_t> launched;
    for (song::Addr e : selected_launches(folder))
        if (status_of(e) == song::ev::kStatusLaunch) launched.push_back(song::ReadI16(s, e + 12));
    song::CompactEventList(song::kTableSequences, folder, false);
    // The folder counts as visited from the start, so a structure that launches it again cannot
    // send the recursion back into it.
    std::vector<int32_t> seen{folder};
    for (int32_t n : launched)
        erased += erase_outside_borders(n, seen, 1);
    post(kMessageEventsChanged, folder);
    return erased;
}

} // namespace

int EraseOutsideObjectBorders(int32_t folder) {
    if (!S()) return 0;
    view::SetPendingUndoText("Erase MIDI Events");
    if (view::MakeUndoStep(view::kUndoAudioSequence, folder) == 1) return 0;
    return erase_outside_object_borders(folder);
}

// Works on a single sequence without regard to the selection. A folder is passed on to
// EraseOutsideObjectBorders instead, which trims its selected objects and clears its loose events.
int EraseOutsideSequenceBorders(int32_t n) {
    if (!S() || n <= 0 || song::SequenceSlotState(n) > 1 || !song::SequenceByNumber(n)) return 0;
    if (song::IsSequenceFolder(n)) return EraseOutsideObjectBorders(n);
    view::SetPendingUndoText("Erase MIDI Events");
    if (view::MakeUndoStep(view::kUndoAudioSequence, n) == 1) return 0;
    std::vector<int32_t> seen;
    const int erased = erase_outside_borders(n, seen, 0);
    post(kMessageEventsChanged, n);
    return erased;
}

// Only launches with the loop bit are turned into copies. Returns the number of copies made, and
// makes no undo step when nothing selected is looped.
int TurnLoopsToCopies(int32_t folder, bool as_aliases) {
    if (!S()) return 0;
    std::vector<int32_t> looped;
    for (song::Addr e : selected_launches(folder))
        if (status_of(e) == song::ev::kStatusLaunch && (S()->ptr(e)[5] & kLoopBit))
            looped.push_back(song::ReadI16(S(), e + 12));
    if (looped.empty()) return 0;
    view::SetPendingUndoText(as_aliases ? "Turn Loops to Aliases" : "Turn Loops to Real Copies");
    if (view::MakeUndoStep(view::kUndoAudioSequence, folder) == 1) return 0;
    // What a copy repeats ends at the object's border.
    erase_outside_object_borders(folder);
    int copies = 0;
    // Each launch is looked up anew by number, because the copies made for the one before have
    // changed the folder's list.
    for (int32_t n : looped)
        copies += song::LoopsToCopies(
            folder, song::FindSequenceLaunch(song::EventsOfObject(song::kTableSequences, folder), n),
            as_aliases);
    song::UpdateLaunchLengths(folder);
    CheckFolderLaunches(folder);
    post(kMessageEventsChanged, folder);
    view::PostMsgToWindow(kMessageMuted, nullptr, 0);
    return copies;
}

// ---- Instrument settings as events ---------------------------------------------------------

namespace {

constexpr int32_t kSettingsPosition = 0x924000; // a quarter note before bar 1
// Byte offsets into the object's record. The byte after the program goes out as the second data
// byte of the program change.
constexpr uint32_t kInstrChannel = 142, kInstrVolume = 152, kInstrPan = 153, kInstrProgram = 154;
constexpr uint8_t kSettingOff = 0x80; // volume, pan and program at 128 and above are off

// One MIDI message. `status` includes the channel; for a controller, `data1` repeats `number`,
// while for a program change it holds the program.
struct InstrumentSetting {
    uint8_t status;
    int number; // the controller, or -1 for the program change
    uint8_t data1, data2;
};

// The settings of the track's instrument (types 0 and 5, whose fields are these) that are on.
std::vector<InstrumentSetting> instrument_settings(int32_t folder, int track) {
    // Returns the settings in the order program, volume, pan. The list is empty when the track has
    // no suitable instrument or all three are switched off. The bounds check reaches up to the
    // byte behind the program, which is the last one read.
    std::vector<InstrumentSetting> out;
    const song::Addr r = song::FolderTrackRecordOf(folder, track);
    if (!r || !S()->contains(r + song::trk::kObject + 2)) return out;
    const song::Addr o = song::EnvObjectByNumber(song::ReadI16(S(), r + song::trk::kObject));
    if (!o || o == song::NullObject(S()) || !S()->contains(o + kInstrProgram + 2) ||
        !song::IsInstrumentLikeObject(o))
        return out;
    const uint8_t* p = S()->ptr(o);
    const int type = p[environment::envobj::kType];
    if (type != environment::kEnvTypeInstrument && type != environment::kEnvTypeMappedInstrument) return out;
    // An instrument that plays on every channel sends its settings on the first.
    const uint8_t channel = int8_t(p[kInstrChannel]) < 0 ? 0 : uint8_t(p[kInstrChannel] & 0x0F);
    if (p[kInstrProgram] < kSettingOff)
        out.push_back({uint8_t(0xC0 | channel), -1, p[kInstrProgram], uint8_t(p[kInstrProgram + 1] & 0x7F)});
    if (p[kInstrVolume] < kSettingOff) out.push_back({uint8_t(0xB0 | channel), 7, 7, p[kInstrVolume]});
    if (p[kInstrPan] < kSettingOff) out.push_back({uint8_t(0xB0 | channel), 10, 10, p[kInstrPan]});
    return out;
}

// The event of the setting's kind that stands before the sequence's first note, or 0.
song::Addr setting_before_notes(int32_t sequence, const InstrumentSetting& setting) {
    // This lets the command be repeated: a setting that is already there is overwritten instead of
    // added a second time. The whole status byte is compared, so the same controller on another
    // channel does not match.
    song::SongArena* s = S();
    for (song::Addr e = song::FirstEventOfSequence(sequence); e && s->contains(e + 6);
         e = song::NextEvent(e)) {
        if (song::ReadU32(s, e) >= song::ev::kEndThreshold) break;
        const uint8_t status = song::UnitStatus(e);
        // The search ends at the first note, so a volume change later in the music is not mistaken
        // for the initial setting.
        if ((status & 0xF0) == 0x90) break;
        if (status == setting.status && (setting.number < 0 || song::UnitData1(e) == setting.number))
            return e;
    }
    return 0;
}

void put_setting(int32_t sequence, const InstrumentSetting& setting) {
    const uint32_t word = uint32_t(kSettingsPosition) | setting.status;
    // The first data byte shares its place with the selection flag, so the setting appears
    // selected in the sequence.
    const uint8_t data1 = uint8_t(setting.data1 | song::ev::kSelected);
    if (const song::Addr e = setting_before_notes(sequence, setting)) {
        song::SongChange lock;
        // The whole word is written, so a found event takes over the settings position along with
        // the new values.
        song::WriteUnit(e, word, setting.data2, data1);
        return;
    }
    // The unit is built as it lies in the list: position and status as a little-endian word, then
    // the second data byte, then the first.
    uint8_t model[song::ev::kUnit] = {};
    platform::put_le32(model, word);
    model[4] = setting.data2;
    model[5] = data1;
    song::InsertEventSorted(song::kTableSequences, sequence, kSettingsPosition, model, 1, 0);
}

} // namespace

// Collects the target sequences first and writes afterwards, so an undo step is made only when
// there is something to insert. Returns the number of sequences treated, not of events.
int InsertInstrumentSettings(int32_t folder) {
    if (!S()) return 0;
    struct Target {
        int32_t sequence;
        std::vector<InstrumentSetting> settings;
    };
    std::vector<Target> targets;
    for (song::Addr e : selected_launches(folder)) {
        if (status_of(e) != song::ev::kStatusLaunch) continue;
        int32_t n = song::ReadI16(S(), e + 12);
        // For an alias the settings are written to its original, so an alias and its original
        // selected together make one target.
        if (const int32_t original = song::GetAliasOriginal(n); original > 0) n = original;
        if (n <= 0 || !song::SequencePointerOrNull(n) || song::IsSequenceFolder(n)) continue;
        std::vector<InstrumentSetting> settings = instrument_settings(folder, track_of(e));
        // When a sequence is launched on several tracks, the first launch in list order whose
        // track has settings decides which ones it gets.
        const bool seen =
            std::any_of(targets.begin(), targets.end(), [&](const Target& t) { return t.sequence == n; });
        if (!settings.empty() && !seen) targets.push_back({n, std::move(settings)});
    }
    if (targets.empty()) return 0;
    view::SetPendingUndoText("Insert Instrument MIDI settings");
    if (view::MakeUndoStep(view::kUndoAudioSequence, folder) == 1) return 0;
    for (const Target& t : targets) {
        // All settings of a sequence are written before it is validated once at the end.
        for (const InstrumentSetting& setting : t.settings)
            put_setting(t.sequence, setting);
        song::SongChange lock;
        song::ValidateSequence(t.sequence);
    }
    post(kMessageEventsChanged, folder);
    return int(targets.size());
}

bool HasSelectedRegionLaunch(int32_t folder) {
    if (!S()) return false;
    bool found = false;
    for_each_event(folder, [&](song::Addr e) {
        // `found` is overwritten at each event. That is enough, because the walk stops at the
        // first hit and cannot clear it again.
        found = status_of(e) == song::ev::kStatusRegionLaunch && song::UnitSelected(e);
        return !found;
    });
    return found;
}

// The check for a selected region comes first, so a selection of sequences alone makes no undo
// step.
int RegionsToRecordPosition(int32_t folder) {
    if (!HasSelectedRegionLaunch(folder)) return 0;
    view::SetPendingUndoText("Regions to Record Position");
    if (view::MakeUndoStep(view::kUndoAudioSequence, folder) == 1) return 0;
    const int moved = audio::files::AudioEventsToRecordPosition(folder);
    view::PostMsgToWindow(kMessageEventsChanged, nullptr, -1);
    return moved;
}

// ---- Smaller commands -------------------------------------------------------------------------

int MoveSelectionToCurrentTrack(int32_t folder) {
    // The track number is stored in 16 bits and read as signed. If the folder has no track record
    // for it, nothing moves.
    const int track = int16_t(song::HeaderU16(S(), song::hdr::kCurrentTrack));
    if (!song::FolderTrackRecordOf(folder, track)) return 0;
    view::SetPendingUndoText("Move Objects");
    if (view::MakeUndoStep(view::kUndoSequence, folder) == 1) return 0;
    song::CacheFolderTrackCount(song::kTableSequences, folder);
    int moved = 0;
    for (song::Addr e : selected_launches(folder))
        if (track_of(e) != track) {
            // The track field takes a difference: with track 5 current, a launch on track 2 gets
            // +3. Launches already on the track are left out of the change and of the count.
            song::ChangeOneEventValue(e, track - track_of(e), kFieldTrack);
            ++moved;
        }
    CheckFolderLaunches(folder);
    song::UpdateLaunchLengths(folder);
    post(kMessageEventsChanged, folder);
    return moved;
}

// Snaps a folder position to the bar grid (down or up), as the ruler counts bars from the song
// start.
int32_t snap_to_bar(int32_t folder, int32_t position, bool up) {
    // The grid counts from bar 1, so the position is first moved as if the song began there, and
    // moved back after snapping. In 4/4 a bar is 0xF0000: a position 0x100000 after the song start
    // is looked up at 0xA60000, snaps down to 0xA50000 and comes back as 0xF0000 after the start.
    constexpr int32_t kBar1 = 0x960000;
    const int32_t start = header_i32(song::hdr::kSongStart);
    return view::SnapPositionToGrid(position - start + kBar1, folder, up ? 0x901 : 0x301) - kBar1 + start;
}

// Puts the locators around the selection, from the earliest start to the latest end. The sum is
// formed in folder positions and converted to song positions when stored. Makes no undo step.
bool SetLocatorsByObjects(int32_t folder, bool rounded) {
    const std::vector<song::Addr> sel = selected_launches(folder);
    if (sel.empty()) return false;
    int32_t from = INT32_MAX, to = INT32_MIN;
    for (song::Addr e : sel) {
        from = std::min(from, position_of(e));
        // A negative length counts as 0, so such a launch still adds its start.
        to = std::max(to, position_of(e) + std::max<int32_t>(0, song::GetEventLength(e)));
    }
    if (rounded) {
        // The start snaps down and the end up, so the range covers the objects entirely. The lower
        // limit keeps the right locator behind the left one even when both would snap to the same
        // bar.
        from = snap_to_bar(folder, from, false);
        to = std::max(from + 1, snap_to_bar(folder, to, true));
    } else {
        // Very short objects still give a range of at least 240 ticks.
        to = std::max(to, from + kMinimumLocatorRange);
    }
    song::SetHeaderU32(S(), song::hdr::kLeftLocator, uint32_t(song::SongPositionOfLaunch(folder, from)));
    song::SetHeaderU32(S(), song::hdr::kRightLocator, uint32_t(song::SongPositionOfLaunch(folder, to)));
    view::PostSongMsg(kMessageLocators);
    return true;
}

// The snipped part goes back in at the song position: the locators move there (rounded to the
// bar, the range kept), time is inserted, then the clipboard is pasted at the new left locator.
bool SpliceCommand(int32_t folder) {
    int32_t left = 0, right = 0;
    // The length of the range must be read before the locators are moved, since it decides how
    // much time is inserted.
    if (!locator_range(folder, &left, &right)) return false;
    const int32_t at = snap_to_bar(
        folder, song::LaunchPositionInFolder(folder, header_i32(song::hdr::kSongPosition)), false);
    // InsertTimeCommand takes no position but reads the locators from the song header, so they
    // have to be set before it runs. If it is cancelled or refused, nothing is pasted.
    song::SetHeaderU32(S(), song::hdr::kLeftLocator, uint32_t(song::SongPositionOfLaunch(folder, at)));
    song::SetHeaderU32(S(), song::hdr::kRightLocator,
                       uint32_t(song::SongPositionOfLaunch(folder, at + (right - left))));
    view::PostSongMsg(kMessageLocators);
    if (!InsertTimeCommand(folder)) return false;
    view::ClipboardPaste(view::kClipSequence, folder, at + folder_offset(folder), 0);
    post(kMessageEventsChanged, folder);
    return true;
}

// Moves each selected object down to the beginning of its bar. Returns how many really moved; an
// object less than a tick from the bar line stays where it is.
int SnapSelectedObjects(int32_t folder) {
    struct Moved {
        int32_t number, position;
        int track;
        uint8_t status;
    };
    std::vector<Moved> todo;
    for (song::Addr e : selected_launches(folder))
        todo.push_back({song::ReadI16(S(), e + 12), position_of(e), track_of(e), status_of(e)});
    if (todo.empty()) return 0;
    view::SetPendingUndoText("Snap Objects");
    if (view::MakeUndoStep(view::kUndoAudioSequence, folder) == 1) return 0;
    int moved = 0;
    for (const Moved& m : todo) {
        const int32_t delta = snap_to_bar(folder, m.position, false) - m.position;
        if (delta / 256 == 0) continue;
        // Each move re-sorts the list: find the launch again by what it is.
        song::Addr found = 0;
        for_each_event(folder, [&](song::Addr e) {
            // Number, position, track and status together identify the launch. The position noted
            // at the beginning is still right here, because each object is moved only in its own
            // turn.
            if (is_launch(e) && status_of(e) == m.status && song::ReadI16(S(), e + 12) == m.number &&
                position_of(e) == m.position && track_of(e) == m.track)
                found = e;
            return !found;
        });
        if (found && song::ChangeOneEventValue(found, delta / 256, kFieldPosition)) ++moved;
    }
    song::UpdateLaunchLengths(folder);
    post(kMessageEventsChanged, folder);
    return moved;
}

// Returns the number of the new folder, or -1 when nothing was selected, the undo step was refused
// or no folder could be made.
int32_t PackSelectedObjects(int32_t folder) {
    if (selected_launches(folder).empty()) return -1;
    view::SetPendingUndoText("Pack Folder");
    if (view::MakeUndoStep(view::kUndoSequenceDeep, folder) == 1) return -1;
    const int32_t made = song::CreateFolderFromSelection(song::kTableSequences, folder);
    if (made < 0) return -1;
    // The clean-up of tracks concerns the new folder `made`; the two calls after it bring the
    // outer folder into order.
    DeleteUnusedTracks(made, 3);
    CheckFolderLaunches(folder);
    song::UpdateLaunchLengths(folder);
    post(kMessageEventsChanged, folder);
    return made;
}

// Returns the number of tracks merged, or, when no sequence is selected, 1 or 0 for whether the
// audio merge worked.
int MergeObjectsPerTrack(int32_t folder) {
    if (selected_launches(folder).empty()) return 0;
    view::SetPendingUndoText("Merge Objects per Tracks");
    DeselectProtectedAudioLaunches(folder, false);
    // The audio launches first, all together; the sequences then track by track.
    const int audio = AudioMergeSelected(folder);
    std::vector<int> tracks;
    // Numbers are kept instead of addresses because each merge changes the folder's list. A number
    // whose launch is gone by then is simply not found again.
    std::vector<int32_t> selected;
    for (song::Addr e : selected_launches(folder)) {
        if (status_of(e) != song::ev::kStatusLaunch) continue;
        selected.push_back(song::ReadI16(S(), e + 12));
        if (std::find(tracks.begin(), tracks.end(), track_of(e)) == tracks.end())
            tracks.push_back(track_of(e));
    }
    if (tracks.empty()) return audio > 0;
    // A successful audio merge has already made its undo step, and the sequence merges join it.
    // Otherwise the step is made here, before the first sequence is touched.
    if (audio <= 0 && view::MakeUndoStep(view::kUndoAudioSequence, folder) == 1) return 0;
    std::sort(tracks.rbegin(), tracks.rend());
    auto launch_of = [&](int32_t n) {
        return song::FindSequenceLaunch(song::EventsOfObject(song::kTableSequences, folder), n);
    };
    int merged = 0;
    // One merge per track, from the last track to the first.
    for (int t : tracks) {
        // The merge takes what is selected, so for each track the selection is cleared and rebuilt
        // from that track's objects alone.
        song::DeselectAllEvents(song::EventsOfObject(song::kTableSequences, folder));
        for (int32_t n : selected)
            if (song::Addr e = launch_of(n); e && track_of(e) == t) select(e, true);
        if (song::MergeSelectedLaunches(folder) >= 0) ++merged;
    }
    song::DeselectAllEvents(song::EventsOfObject(song::kTableSequences, folder));
    post(kMessageSelection, folder);
    return merged;
}

// `others` and `any` tell whether the selection contains objects that are not folders and whether
// it contains folders. With both, the user may continue with the folders alone; without any folder
// nothing happens.
int UnpackFolders(int32_t folder, bool existing_tracks) {
    bool others = false, any = false;
    for (song::Addr e : selected_launches(folder)) {
        const bool is_folder =
            status_of(e) == song::ev::kStatusLaunch && song::IsSequenceFolder(song::ReadI16(S(), e + 12));
        (is_folder ? any : others) = true;
    }
    if (others) {
        if (app::ShowAlert(1, "[1][Only Folders can be unpacked!][Continue|Cancel]") != 1) return 0;
        // Objects that are not folders are deselected, because the unpacking works on the
        // selection.
        for (song::Addr e : selected_launches(folder))
            if (status_of(e) != song::ev::kStatusLaunch ||
                !song::IsSequenceFolder(song::ReadI16(S(), e + 12)))
                select(e, false);
    }
    if (!any) return 0;
    view::SetPendingUndoText("Unpack Folder");
    if (view::MakeUndoStep(view::kUndoSequenceDeep, folder) == 1) return 0;
    // The argument is inverted: `existing_tracks` asks to reuse tracks. The call after the next
    // one makes tracks for objects that now overlap.
    const int n = song::UnpackSelectedFolders(folder, !existing_tracks);
    CheckFolderLaunches(folder);
    CreateTracksForOverlappedObjects(folder, true);
    view::PostMsgToWindow(69, nullptr, folder);
    return n;
}

// Sets the tempo so that the first selected object lasts as long as the locator range did before.
// Tempo is in 1/10000 beats per minute: at 1200000, an object of 8 beats and a range of 10 give
// 1200000 * 8 / 10 = 960000, or 96. Eight beats at 96 take 5 seconds, as ten do at 120.
int64_t AdjustTempoToObject(int32_t folder) {
    const std::vector<song::Addr> sel = selected_launches(folder);
    if (sel.empty()) return 0;
    const int32_t length = song::GetEventLength(sel.front());
    const int32_t range = header_i32(song::hdr::kRightLocator) - header_i32(song::hdr::kLeftLocator);
    if (length <= 0 || range <= 0) return 0;
    // Kept in 64 bits because the product of tempo and length can exceed 32 bits.
    const int64_t tempo = int32_t(song::HeaderU32(S(), song::hdr::kTempo));
    // Lengths within a tick of each other count as equal, and the current tempo is returned
    // without an undo step.
    if (std::abs(int64_t(length) - range) <= kTick) return tempo;
    const int64_t wanted = tempo * length / range;
    // A result outside 60 to 180 is more likely a wrong selection than a wish, so the user must
    // confirm it. Only the second button sets the tempo.
    if (wanted < 60 * 10000 || wanted > 180 * 10000) {
        const std::string text = "[1][The resulting tempo|is " + std::to_string(wanted / 10000) +
                                 "|Do want to use it?][Cancel|Set Tempo]";
        if (app::ShowAlert(1, text.c_str()) != 2) return 0;
    }
    view::SetPendingUndoText("Adjust Tempo");
    if (view::MakeUndo(view::kUndoTempoEntry, 0, 0) == 1) return 0;
    midi::SetSongTempo(midi::TempoValue(wanted));
    return wanted;
}

// Leaves selected only those region launches that can be merged: not muted, on an audio track, and
// on a track that is not protected. Sequence launches are not touched. Returns how many were
// deselected.
int DeselectProtectedAudioLaunches(int32_t folder, bool quiet) {
    int deselected = 0;
    bool alerted = false;
    for (song::Addr e : selected_launches(folder)) {
        if (status_of(e) != song::ev::kStatusRegionLaunch) continue;
        const bool muted = S()->ptr(e)[4] & 1;
        const bool audio = on_audio_track(folder, e);
        const bool locked = audio && IsTrackProtected(folder, track_of(e));
        if (!muted && audio && !locked) continue;
        select(e, false);
        ++deselected;
        // However many protected launches there are, the alert appears once; `quiet` suppresses
        // it.
        if (locked && !alerted && !quiet) {
            alerted = true;
            app::ShowAlert(1, kAlertProtectedAudio);
        }
    }
    if (deselected) post(kMessageSelection, folder);
    return deselected;
}

// Returns 1 when the regions were merged, 0 when there was nothing to merge or no merge function
// is installed, and -1 when the merge did not take place.
int AudioMergeSelected(int32_t folder) {
    int audio = 0;
    for (song::Addr e : selected_launches(folder))
        audio += status_of(e) == song::ev::kStatusRegionLaunch;
    if (audio < 2 || !ArrangeWindowHooks().audio_merge) return 0;
    if (ArrangeWindowHooks().audio_merge(folder, audio, true) >= 1) return 1;
    // After a failed merge the regions are deselected, so that the sequence merge which follows in
    // the callers does not take them in.
    for (song::Addr e : selected_launches(folder))
        if (status_of(e) == song::ev::kStatusRegionLaunch) select(e, false);
    post(kMessageSelection, folder);
    return -1;
}

// The undo text is set before the audio merge, so the step made in there carries it too. The
// regions are merged first, then whatever is still selected; success of either one counts.
int MergeSelectedObjects(int32_t folder) {
    view::SetPendingUndoText("Merge Objects");
    DeselectProtectedAudioLaunches(folder, false);
    // The audio merge makes its own undo step when it replaces the launches.
    const int audio = AudioMergeSelected(folder);
    if (audio <= 0 && view::MakeUndoStep(view::kUndoAudioSequence, folder) == 1) return 0;
    const bool merged = song::MergeSelectedLaunches(folder) >= 0;
    return merged || audio > 0;
}

} // namespace mizar::editors

namespace mizar::editors {

// `mask` chooses which parameters are applied, and the value kFixQuantize alone also changes the
// undo text. Returns -1 when nothing was done, which differs from 0 for no changes.
int NormalizeSequenceParameters(int32_t folder, uint32_t mask) {
    if (!S() || selected_launches(folder).empty()) return -1;
    view::SetPendingUndoText(mask == kFixQuantize ? "Fix Quantize" : "Normalize Sequence Parameters");
    if (view::MakeUndoStep(view::kUndoAudioSequence, folder) == 1) return -1;
    const int changed = song::ApplyPlaybackParameters(folder, mask, true, nullptr);
    // The parameters are gathered again after they have been applied, so that this reads the new
    // values.
    GatherSequenceParameters(folder, 0);
    post(kMessageEventsChanged, folder);
    post(kMessageMuted, folder);
    return changed;
}

namespace {

// Where the contents of sequence n end, from its own start (0 when it holds nothing).
int32_t contents_end(int32_t n) {
    // Takes the latest end of any event, not the end of the last one, since an early long note may
    // outlast later ones. Events before the sequence start give negative values, which the clamp
    // turns into 0.
    song::SongArena* s = S();
    int64_t end = 0;
    for (song::Addr e = song::FirstEventOfSequence(n); e && s->contains(e + 6); e = song::NextEvent(e)) {
        const uint32_t w = song::ReadU32(s, e);
        if (w >= song::ev::kEndThreshold) break;
        if ((w & song::ev::kContinuation) || status_of(e) == song::ev::kStatusDeleted) continue;
        const int64_t at = int64_t(position_of(e)) - midifunctions::kSequenceStart;
        end = std::max(end, at + std::max<int32_t>(0, song::GetEventLength(e)));
    }
    return int32_t(std::clamp<int64_t>(end, 0, kListEnd));
}

} // namespace

// Makes each selected sequence as long as its contents, rounded up to full bars or, with
// `by_denominator`, to full beats. Sequences that already fit are not counted.
int SetOptimalObjectSizes(int32_t folder, bool by_denominator) {
    std::vector<std::pair<int32_t, int32_t>> todo; // sequence, where it starts in the song
    for (song::Addr e : selected_launches(folder))
        if (status_of(e) == song::ev::kStatusLaunch) {
            const int32_t n = song::ReadI16(S(), e + 12);
            // Aliases are passed over; only sequences that are no alias of another get a new
            // length.
            if (n > 0 && !song::GetAliasOriginal(n)) todo.emplace_back(n, position_of(e));
        }
    if (todo.empty()) return 0;
    view::SetPendingUndoText("Set Optimal Object Sizes");
    if (view::MakeUndoStep(view::kUndoAudioSequence, folder) == 1) return 0;
    int changed = 0;
    for (auto [n, at] : todo) {
        // The signature is looked up where the object stands in the song, so the same contents may
        // give different lengths in 3/4 and 4/4.
        const song::SignatureGrid g = song::SignatureGridAt(S(), song::SongPositionOfLaunch(folder, at));
        const int32_t unit = std::max<int32_t>(kTick, by_denominator ? g.beat_length : g.bar_length);
        const int64_t end = contents_end(n);
        // Rounds up to the next multiple of the unit: with a unit of 1000, an end at 2250 gives
        // 3249 / 1000 = 3 and so 3000, while 2000 stays 2000. An empty sequence gets one unit.
        const int32_t length = int32_t(std::max<int64_t>(unit, (end + unit - 1) / unit * unit));
        if (length == song::GetSequenceLength(n)) continue;
        song::SetSequenceLength(n, length, unit);
        ++changed;
    }
    song::UpdateLaunchLengths(folder);
    post(kMessageFitLength, folder);
    return changed;
}

} // namespace mizar::editors

// ---- Aliases, overlaps and duplicates --------------------------------------------------------

namespace mizar::editors {

namespace {

bool launches_alias(song::Addr e) {
    return status_of(e) == song::ev::kStatusLaunch && song::GetAliasOriginal(song::ReadI16(S(), e + 12)) != 0;
}

// One undo step of `type` with `text`; false when the user or the undo store refused it.
bool undo_step(const char* text, int type, int32_t folder) {
    view::SetPendingUndoText(text);
    return view::MakeUndoStep(type, folder) != 1;
}

// Every sequence that the selected launches of `folder` play, through the folders they launch.
void sequences_played(int32_t folder, bool top, int depth, std::vector<int32_t>& out) {
    // `top` is true for the first level only: there the selection counts, while inside a folder
    // everything it launches is included. The depth limit and the search in `out` keep folders
    // that launch each other from running on.
    if (depth > 40) return;
    std::vector<int32_t> here;
    for_each_event(folder, [&](song::Addr e) {
        if (status_of(e) == song::ev::kStatusLaunch && (!top || song::UnitSelected(e)) &&
            S()->contains(e + 14))
            here.push_back(song::ReadI16(S(), e + 12));
        return true;
    });
    for (int32_t n : here) {
        // An alias is replaced by its original, so a sequence played both directly and through
        // aliases is listed once.
        const int32_t played = song::GetAliasOriginal(n) > 0 ? song::GetAliasOriginal(n) : n;
        if (played <= 0 || song::SequenceSlotState(played) > 1) continue;
        if (std::find(out.begin(), out.end(), played) != out.end()) continue;
        out.push_back(played);
        if (song::IsSequenceFolder(played)) sequences_played(played, false, depth + 1, out);
    }
}

} // namespace

bool HasSelectedObject(int32_t folder) {
    return S() && !selected_launches(folder).empty();
}

bool HasSelectedAlias(int32_t folder) {
    if (!S()) return false;
    for (song::Addr e : selected_launches(folder))
        if (launches_alias(e)) return true;
    return false;
}

// The new aliases are placed at the song position. `copy_folder` adds the deep flag to the copy.
int MakeAliasCommand(int32_t folder, bool copy_folder) {
    if (!HasSelectedObject(folder)) return 0;
    if (!undo_step("Make Alias", view::kUndoAudioSequence, folder)) return 0;
    const int made = song::CopyAsAliases(folder, song::kAliasCopyAtSongPosition |
                                                     (copy_folder ? song::kAliasCopyDeep : 0));
    song::UpdateLaunchLengths(folder);
    post(kMessageEventsChanged, folder);
    return made;
}

int ReassignAliasCommand(int32_t folder) {
    if (!HasSelectedAlias(folder)) return 0;
    if (!undo_step("Reassign Alias", view::kUndoAudioSequence, folder)) return 0;
    const int done = song::ReassignSelectedAliases(folder);
    if (done) song::UpdateLaunchLengths(folder);
    return done;
}

int TurnAliasToRealCopyCommand(int32_t folder) {
    if (!HasSelectedAlias(folder)) return 0;
    if (!undo_step("Alias to real copy", view::kUndoAudioSequence, folder)) return 0;
    const int done = song::ResolveSelectedAliases(folder);
    post(kMessageEventsChanged, folder);
    return done;
}

// Changes only the selection, so it takes no undo step.
int FindAliasOriginalCommand(int32_t folder) {
    return HasSelectedAlias(folder) ? song::SelectOriginalsOfSelectedAliases(folder) : 0;
}

// Mode 0 needs a selected object, mode 1 does not, and both only select. Mode 2 deletes, and is
// therefore the one that makes an undo step.
int AliasSelectionCommand(int32_t folder, int mode) {
    if (!S() || mode < 0 || mode > 2) return 0;
    if (mode == 0 && !HasSelectedObject(folder)) return 0;
    if (mode == 2) {
        // Orphans may lie anywhere in the tree: the step keeps the root with what it launches, and
        // is dropped again when there was none.
        const int32_t root = int32_t(song::HeaderU32(S(), song::hdr::kRootFolder));
        if (!undo_step("Delete All Orphan Aliases", view::kUndoSequenceDeep, root)) return 0;
        const int deleted = song::SelectAliases(2);
        // The step had to be made before it was known whether there were orphans. An undo entry
        // that restores nothing is dropped here.
        if (deleted == 0) view::MakeUndoStep(view::kUndoCleared, 0);
        song::UpdateLaunchLengths(folder);
        return deleted;
    }
    return song::SelectAliases(mode);
}

// Returns -1 when the mode is out of range, nothing is selected or the undo step was refused.
// Selecting overlapped objects works without a selection, and without an undo step, as it moves
// nothing.
int OverlapTieCommand(int32_t folder, int mode) {
    if (!S() || mode < kRemoveOverlaps || mode > kReplaceOverlapped) return -1;
    if (mode != kSelectOverlapped && !HasSelectedObject(folder)) return -1;
    // Indexed by `mode`, so the order of the texts must follow the mode constants.
    static constexpr const char* kTexts[] = {"Remove Overlaps", "", "Tie Objects by Length Change",
                                             "Tie Objects by Position Change", "Replace Overlapped Objects"};
    if (mode != kSelectOverlapped &&
        !undo_step(kTexts[mode],
                   mode == kReplaceOverlapped ? view::kUndoSequenceAndTempo : view::kUndoAudioSequence,
                   folder))
        return -1;
    const int r = song::AdjustAdjacentEvents(folder, mode);
    if (mode != kSelectOverlapped) song::UpdateLaunchLengths(folder);
    post(mode == kSelectOverlapped ? kMessageSelection : kMessageFitLength, folder);
    // The merge leaves the objects that took others selected: the parameter box follows them.
    if (mode == kReplaceOverlapped) post(kMessageSelection, folder);
    return r;
}

int TieSequencesWithinLocators(int32_t folder) {
    if (!HasSelectedObject(folder)) return -1;
    if (!undo_step("Tie Sequences within Locators", view::kUndoSequenceAndTempo, folder)) return -1;
    song::FillGapsBetweenLaunches(folder);
    song::UpdateLaunchLengths(folder);
    post(kMessageFitLength, folder);
    return 1;
}

// The sequences are collected through all folders below the selection, and each is cleaned once.
// The folders themselves are left out; the sequences inside them are in the list in their own
// right.
int EraseDuplicateEvents(int32_t folder) {
    if (!HasSelectedObject(folder)) return -1;
    std::vector<int32_t> sequences;
    sequences_played(folder, true, 0, sequences);
    if (!undo_step("Erase Duplicated Events", view::kUndoAudioSequence, folder)) return -1;
    int erased = 0;
    for (int32_t n : sequences)
        if (!song::IsSequenceFolder(n)) erased += song::EraseDuplicateEventsOf(n);
    post(kMessageEventsChanged, folder);
    return erased;
}

// Pasting needs signatures on the clipboard, copying needs at least one event in the signature
// list.
bool SignatureKeyClipboardEnabled(bool paste) {
    if (!S()) return false;
    if (paste) return view::ClipboardSongOfKind(view::kClipSignatures) != nullptr;
    return song::CountEvents(song::EventsOfObject(song::kTableSignatures, 0)) > 0;
}

bool SignatureKeyClipboardCommand(bool paste) {
    if (!SignatureKeyClipboardEnabled(paste)) return false;
    if (paste) {
        if (!undo_step("Paste Signatures and Keys", view::kUndoTempoLists, 0)) return false;
        // A failed paste drops the undo step made just before, so that no entry without a change
        // remains.
        if (view::ClipboardPaste(view::kClipSignatures, 0, -1, 0) < 0) {
            view::MakeUndoStep(view::kUndoCleared, 0);
            return false;
        }
        view::PostMsgToWindow(kMessageEventsChanged, nullptr, 0);
        view::PostSongMsg(kMessageGlobal);
        return true;
    }
    // The copy takes the selected events: all of them are for a moment.
    std::vector<song::Addr> unselected;
    song::SongArena* s = S();
    for (song::Addr e = song::FirstEventAt(song::EventsOfObject(song::kTableSignatures, 0));
         !song::EventListEndsAt(e); e = song::NextEvent(e))
        if (!song::UnitSelected(e)) unselected.push_back(e);
    song::SelectAllEvents(song::EventsOfObject(song::kTableSignatures, 0));
    const bool copied = view::ClipboardCopy(view::kClipSignatures, 0) == 0;
    for (song::Addr e : unselected)
        s->ptr(e)[5] &= uint8_t(~song::ev::kSelected);
    return copied;
}

namespace {

namespace cfg = audio::config;
constexpr uint32_t kAudioObjectChannel = 142, kAudioObjectFamily = 147;
constexpr uint8_t kModeMono = 0, kModeStereo = 1, kModeLeft = 2, kModeRight = 3, kPanCentre = 64;
constexpr int kMessageTracksChanged = 69;

// A track's channel: the family and the 1-based channel number of its audio object.
struct RedundantChannel {
    // A family of -1 stands for a track without an audio object; the search for pairs skips it.
    int family = -1, number = 0;
    bool operator==(const RedundantChannel& o) const { return family == o.family && number == o.number; }
};

// Returns a pointer straight into the song's memory, or null when the track has no audio object.
// It must not be kept across a change to the song.
const uint8_t* redundant_track_object(int32_t folder, int t) {
    const song::Addr r = song::FolderTrackRecordOf(folder, t);
    if (!r) return nullptr;
    const song::Addr o = song::EnvObjectByNumber(platform::le16(S()->ptr(r + song::trk::kObject)));
    if (!o || o == song::NullObject(S()) || !S()->contains(o + kAudioObjectFamily + 1)) return nullptr;
    const uint8_t* p = S()->ptr(o);
    return p[environment::envobj::kType] == environment::kEnvTypeAudio ? p : nullptr;
}
RedundantChannel redundant_channel_of(int32_t folder, int t) {
    const uint8_t* o = redundant_track_object(folder, t);
    if (!o) return {};
    return {o[kAudioObjectFamily], int16_t(platform::le16(o + kAudioObjectChannel))};
}
// The channel record of the track's audio object when its mode byte is valid; records move with
// the song, so callers ask again after every change of the song's bytes.
uint8_t* redundant_record_of(int32_t folder, int t) {
    uint8_t* ch = cfg::AudioConfigRecordOfObject(redundant_track_object(folder, t));
    return ch && (platform::le32(ch + cfg::chn::kFlags) & cfg::kChannelModeValid) ? ch : nullptr;
}

// Whether a region event's file is one half of a split pair or a stereo file.
bool plays_stereo(song::Addr e) {
    const uint8_t* f = audio::files::AudioFileById(song::ReadI16(S(), e + audio::files::rev::kFileId));
    return f && (int32_t(platform::le32(f + audio::files::afe::kPartner)) > 0 ||
                 platform::le16(f + audio::files::afe::kChannels) == 2);
}

} // namespace

// Finds neighbouring tracks that play the two halves of split stereo files, removes the right
// halves' events, sets the channels' modes to match and deletes tracks left empty. Returns 0 when
// nothing was done, otherwise 1 plus the number of tracks deleted.
int DeleteRedundantAudioTracks(int32_t folder) {
    if (!S() || folder < 0) return 0;
    // The selection serves as the list of events to delete further down, so anything the user had
    // selected must be cleared first, or it would be deleted as well.
    const bool deselected = song::DeselectAllEvents(song::EventsOfObject(song::kTableSequences, folder)) > 0;
    std::vector<RedundantChannel> marked;
    auto mark = [&](const RedundantChannel& c) {
        if (std::find(marked.begin(), marked.end(), c) == marked.end()) marked.push_back(c);
    };
    const int count = song::GetFolderTrackCount(folder);
    // Tracks count from 1, and each is compared with the one after it, so the loop ends one short
    // of the last.
    for (int t = 1; t < count; ++t) {
        const RedundantChannel a = redundant_channel_of(folder, t), b = redundant_channel_of(folder, t + 1);
        // A pair needs two channels of the same family with consecutive numbers, such as channels
        // 3 and 4, on tracks that follow each other.
        if (a.family < 0 || a.family != b.family || a.number < 1 || b.number != a.number + 1) continue;
        const uint8_t* ca = redundant_record_of(folder, t);
        const uint8_t* cb = redundant_record_of(folder, t + 1);
        if (!ca || !cb) continue;
        const uint8_t ma = ca[cfg::chn::kMode], mb = cb[cfg::chn::kMode];
        // The first channel must be stereo or left and the second mono or right; pairs set up in
        // another way are not touched.
        if ((ma != kModeStereo && ma != kModeLeft) || (mb != kModeMono && mb != kModeRight)) continue;
        bool any = false;
        const song::Addr list = song::EventsOfObject(song::kTableSequences, folder);
        for_each_event(folder, [&](song::Addr e) {
            if (status_of(e) != song::ev::kStatusRegionLaunch || track_of(e) != t) return true;
            const song::Addr partner = audio::files::AudioEventPartner(list, e, false);
            if (!partner) return true;
            const uint8_t* f =
                audio::files::AudioFileById(song::ReadI16(S(), partner + audio::files::rev::kFileId));
            // The partner is taken only when its file is the right half, so the left one always
            // remains.
            if (f && f[audio::files::afe::kSide] == 1) {
                select(partner, true);
                any = true;
            }
            return true;
        });
        if (any) mark(a), mark(b);
    }
    // With no pair found, the only change is the lost selection, which the windows are told about.
    if (marked.empty()) {
        if (deselected) post(kMessageSelection, folder);
        return 0;
    }
    view::SetPendingUndoText("Delete redundant audio tracks");
    if (view::MakeUndoStep(view::kUndoAudioConfigAndSequence, folder) == 1) return 0;
    // The right halves' events go; each marked channel's first track then takes its new mode.
    song::DeleteSelectedEvents(song::kTableSequences, folder, 0);
    bool changed = false;
    int deleted = 0;
    // The track count is read anew at each turn because tracks are deleted on the way. After a
    // deletion `t` stays as it is, since the next track has moved into its place.
    for (int t = 1; t <= song::GetFolderTrackCount(folder);) {
        const RedundantChannel c = redundant_channel_of(folder, t);
        auto it = std::find(marked.begin(), marked.end(), c);
        if (c.family < 0 || it == marked.end()) {
            ++t;
            continue;
        }
        // The mark is used up at the first track of the channel, so further tracks with the same
        // channel are left alone.
        marked.erase(it);
        bool used = false, stereo = false;
        for_each_event(folder, [&](song::Addr e) {
            if (track_of(e) != t) return true;
            // Any event on the track counts as use, not just regions, so a track that still holds
            // a sequence is kept.
            used = true;
            stereo |= status_of(e) == song::ev::kStatusRegionLaunch && plays_stereo(e);
            return true;
        });
        if (uint8_t* ch = redundant_record_of(folder, t)) {
            const uint8_t mode = ch[cfg::chn::kMode];
            // A left channel now plays the whole file and becomes stereo with its pan centred. A
            // right channel becomes stereo only if a stereo file or split pair remains on it, and
            // mono otherwise.
            if (mode == kModeLeft || (mode == kModeRight && stereo)) {
                ch[cfg::chn::kMode] = kModeStereo;
                ch[cfg::chn::kPan] = kPanCentre;
                cfg::ChannelUpdateStereoFlag(ch);
                changed = true;
            } else if (mode == kModeRight) {
                ch[cfg::chn::kMode] = kModeMono;
                changed = true;
            }
        }
        // The folder keeps at least one track, even if that one is empty.
        if (!used && song::GetFolderTrackCount(folder) > 1 && DeleteFolderTrack(folder, t) == 0) {
            ++deleted;
            const int current = int16_t(song::HeaderU16(S(), song::hdr::kCurrentTrack));
            // Tracks behind the deleted one move up by one, so the current track number is lowered
            // to keep pointing at the same track.
            if (int16_t(song::HeaderU16(S(), song::hdr::kCurrentFolder)) == folder && current > t)
                song::SetHeaderU16(S(), song::hdr::kCurrentTrack, uint16_t(current - 1));
            continue;
        }
        ++t;
    }
    if (deleted) post(kMessageTracksChanged, folder);
    // The drivers are updated once, after all channels have their final modes, and not at all when
    // no mode changed.
    if (changed) cfg::AudioConfigApplyToDrivers(-1, 1, nullptr, 0);
    return 1 + deleted;
}

} // namespace mizar::editors
