// The automation folder: its tracks by key, their " *Automation" sequences, the tidy, the modes
// and the "Track Automation" commands.
#include "editors/automation_folder.h"
#include "editors/automation_follow.h"
#include "viewengine/clipboard.h"

#include "app/platform/alert.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "editors/folder_tracks.h"
#include "editors/track_mixer_window.h"
#include "editors/track_protection.h"
#include "environment/automation.h"
#include "environment/env_objects.h"
#include "midiengine/playback.h"
#include "platform/core/byteorder.h"
#include "platform/gui/menu.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/editor_content.h"
#include "viewengine/messages.h"

#include <algorithm>
#include <vector>

namespace mizar::editors {
namespace {

namespace env = environment;
// Keeps one folder sequence whose tracks point at environment objects in automation key order; a
// launch on a track names the sequence with that object's data. The song header holds the folder's
// number, and AutomationFolderIn checks it before use. AutomationEnsureFolder makes the folder
// when needed and tidies it, and commands that change something go through it first. The modes
// live in a byte of each environment object, not in the folder, so mode changes write there and
// then post a message to the windows.
constexpr int kMessageTracks = 69, kMessageEventsChanged = 72;
// Flag bits above the command code in the low byte: with either one set, AutomationSelectParameter
// answers a question and changes nothing.
constexpr int kAskEnabled = 0x100, kAskChecked = 0x200;
constexpr uint32_t kAutomationSlot = song::hdr::kHiddenFolder;

song::SongArena* S() {
    return song::CurrentSong();
}

int32_t song_start() {
    return int32_t(song::HeaderU32(S(), song::hdr::kSongStart));
}

// Gives -1 when the track has no record or the object field lies outside the arena. track_key
// turns that, and object 0, into kNoAutomationKey.
int32_t track_object(int32_t folder, int t) {
    const song::Addr r = song::FolderTrackRecordOf(folder, t);
    return r && S()->contains(r + song::trk::kObject + 1)
               ? int32_t(platform::le16(S()->ptr(r + song::trk::kObject)))
               : -1;
}

int32_t track_key(int32_t folder, int t) {
    const int32_t o = track_object(folder, t);
    return o > 0 ? env::AutomationKeyOfObject(o) : env::kNoAutomationKey;
}

// Calls fn with the address of each launch, skipping continuation units and stopping at the end
// word. The bounds check reaches past byte 15, so fn may read the 16-bit sequence number at 12 and
// the track at 14. The walk steps on from the same address after fn returns, so fn must not move
// or compact the list.
template <class Fn> void for_each_launch(int32_t folder, Fn&& fn) {
    song::SongArena* s = S();
    for (song::Addr e = song::FirstEventOfSequence(folder); e && s->contains(e + 16);
         e = song::NextEvent(e)) {
        const uint32_t w = song::ReadU32(s, e);
        if (w >= song::ev::kEndThreshold) break;
        if (!(w & song::ev::kContinuation) && (w & 0xFF) == song::ev::kStatusLaunch) fn(e);
    }
}

song::Addr launch_on(int32_t folder, int t) {
    song::Addr found = 0;
    for_each_launch(folder, [&](song::Addr e) {
        // The launch stores its track negated: -3 means track 3. The first match in list order
        // wins.
        if (!found && -song::ReadI16(S(), e + 14) == t) found = e;
    });
    return found;
}

// The environment's object numbers in table order (slot 0 is the placeholder).
std::vector<int32_t> objects() {
    std::vector<int32_t> out;
    const uint32_t size = song::TableByteSize(song::kTableEnvironment);
    // An object's number is its byte offset in a table of four-byte slots, so a table of 16 bytes
    // can yield 4, 8 and 12.
    for (uint32_t n = 4; n < size; n += 4)
        if (env::EnvObjectSlotState(int32_t(n)) == 0) out.push_back(int32_t(n));
    return out;
}

// The pointer leads straight into the song arena. Callers keep the object number and look it up
// again after an alert or a menu.
uint8_t* object_bytes(int32_t n) {
    const song::Addr a = song::EnvObjectByNumber(n);
    if (!a || a == song::NullObject(S()) || !S()->contains(a + env::envobj::kMinCableOffset)) return nullptr;
    return S()->ptr(a);
}

// Accepts null, which gets type -1 and so has no mode; callers can pass the result of object_bytes
// unchecked.
bool has_mode(const uint8_t* o) {
    const int t = o ? o[env::envobj::kType] : -1;
    return t == env::kEnvTypeInstrument || t == env::kEnvTypeMappedInstrument || t == env::kEnvTypeAudio;
}

// The index a new track for `key` takes so that the folder stays in key order.
int sorted_place(int32_t folder, int32_t key) {
    // Only a strictly greater sort value stops the search, so a new track lands behind those with
    // an equal value. With values 10, 20 and 30, a new 20 gets index 3 and a new 40 gets index 4.
    // Tracks without a key are passed over.
    const uint32_t v = env::AutomationKeySortValue(key);
    const int count = GetFolderTrackCount(folder);
    for (int t = 1; t <= count; ++t) {
        const int32_t k = track_key(folder, t);
        if (k != env::kNoAutomationKey && env::AutomationKeySortValue(k) > v) return t;
    }
    return count + 1;
}

int add_track(int32_t folder, int32_t object, int32_t key) {
    const int at = sorted_place(folder, key);
    // Index 0 asks for a track at the end: with three tracks and a sorted place of 4, 0 is passed.
    const int made = InsertFolderTrack(folder, at > GetFolderTrackCount(folder) ? 0 : at);
    if (made == kNoTrack) return kNoTrack;
    song::InitTrackRecord(song::FolderTrackRecordOf(folder, made), object);
    return made;
}

// Gives 0 when the sequence can't be created. Otherwise it hangs the sequence under the root
// folder and records its number in the header, where AutomationFolderIn looks for it.
int32_t make_folder() {
    const int32_t n = song::CreateNamedSequence(kAutomationFolderName);
    if (n <= 0) return 0;
    song::SongChange lock;
    const song::Addr h = song::SequenceByNumber(n);
    platform::put_le32(S()->ptr(h + song::seq::kParent), song::HeaderU32(S(), song::hdr::kRootFolder));
    song::SetHeaderU32(S(), kAutomationSlot, uint32_t(n));
    return n;
}

} // namespace

AutomationFolderState& AutomationFolders() {
    static AutomationFolderState s;
    return s;
}

void ResetAutomationFolders() {
    AutomationFolders() = AutomationFolderState{};
}

// Takes the arena as an argument because the playback feed asks about the engine's song, which is
// read separately from the current song.
int32_t AutomationFolderIn(song::SongArena* s) {
    if (!s) return 0;
    // The number comes from the song file: only an existing folder sequence counts.
    const int32_t n = int32_t(song::HeaderU32(s, kAutomationSlot));
    // Valid numbers are multiples of four from 4 up, and the slot must be in use; 6 or 0 fails
    // before any table lookup.
    if (n < 4 || (n & 3) || song::ObjectSlotState(s, song::kTableSequences, n) >= 2) return 0;
    const song::Addr h = song::SongTableLookupInSong(s, song::kTableSequences, n);
    if (!h || h == song::NullObject(s) || !s->contains(h + song::seq::kFolderByte)) return 0;
    return (s->ptr(h)[song::seq::kFolderByte] & song::seq::kFolderBit) ? n : 0;
}

int32_t AutomationFolder() {
    return AutomationFolderIn(S());
}

// Tracks count from 1, so 0 means that none was found.
int AutomationTrackOfObject(int32_t folder, int32_t object) {
    if (folder <= 0 || object <= 0) return 0;
    const int count = GetFolderTrackCount(folder);
    for (int t = 1; t <= count; ++t)
        if (track_object(folder, t) == object) return t;
    return 0;
}

int32_t AutomationSequenceOfTrack(int32_t object) {
    const int32_t folder = AutomationFolder();
    const int t = AutomationTrackOfObject(folder, object);
    if (!t) return -1;
    const song::Addr e = launch_on(folder, t);
    return e ? song::ReadI16(S(), e + 12) : -1;
}

// Tries the current track first, so that among several tracks with one key the selected one is
// kept, then the first exact match, then the nearest neighbour in the same group. Gives -2 when
// there is none of these.
int AutomationFindTrackForKey(int32_t folder, int32_t key) {
    if (folder <= 0 || key == env::kNoAutomationKey) return -2;
    song::SongArena* s = S();
    const int count = GetFolderTrackCount(folder);
    const int current = int16_t(song::HeaderU16(s, song::hdr::kCurrentTrack));
    if (int16_t(song::HeaderU16(s, song::hdr::kCurrentFolder)) == folder && current >= 1 &&
        current <= count && track_key(folder, current) == key)
        return current;
    for (int t = 1; t <= count; ++t)
        if (track_key(folder, t) == key) return t;
    const uint32_t v = env::AutomationKeySortValue(key);
    // Bits 16 to 18 of the sort value form the group. For 0x10007, a track at 0x10009 is chosen
    // over one at 0x10005, while 0x20001 is never considered.
    const uint32_t group = v & 0x70000;
    int above = -2, below = -2;
    uint32_t above_value = UINT32_MAX;
    for (int t = 1; t <= count; ++t) {
        const int32_t k = track_key(folder, t);
        if (k == env::kNoAutomationKey) continue;
        const uint32_t w = env::AutomationKeySortValue(k);
        if ((w & 0x70000) != group) continue;
        if (w > v && w < above_value) {
            above = t;
            above_value = w;
        } else if (w < v) {
            // The last lower track seen wins, which is the nearest one only because the folder is
            // kept in key order.
            below = t;
        }
    }
    return above != -2 ? above : below;
}

// Returns the number of the object's automation sequence, creating folder, track and launch as far
// as they are lacking, or -1 on failure. An object of 0 or less still creates the folder, but the
// result is -1.
int32_t AutomationCreateTrack(int32_t object, bool select) {
    if (!S()) return -1;
    if (object > 0) {
        if (const int32_t existing = AutomationSequenceOfTrack(object); existing > 0) return existing;
    }
    int32_t folder = AutomationFolder();
    if (!folder && !(folder = make_folder())) return -1;
    if (object <= 0) return -1;
    const int32_t key = env::AutomationKeyOfObject(object);
    if (key == env::kNoAutomationKey) return -1;
    int t = AutomationTrackOfObject(folder, object);
    // A track can exist without a launch, for example one added by the tidy; then only the launch
    // is new.
    if (!t) {
        if (GetFolderTrackCount(folder) > kMaxAutomationTracks) {
            // The alert appears once, until ResetAutomationFolders clears the flag; later calls
            // just return -1.
            if (!AutomationFolders().too_many_shown) app::ShowAlert(1, kAlertTooManyTracks);
            AutomationFolders().too_many_shown = true;
            return -1;
        }
        t = add_track(folder, object, key);
        if (t == kNoTrack) return -1;
    }
    const song::Addr e = song::CreateLaunch(folder, song_start(), -1, t, select);
    if (!e) return -1;
    // The launch carries the number of its sequence, which is how the sequence is found here to be
    // named.
    const int32_t n = song::ReadI16(S(), e + 12);
    song::SetSequenceName(song::SequenceByNumber(n), kAutomationSequenceName);
    FolderTracks().track_list_changed |= 1;
    return n;
}

// The order of the steps matters: launches are cleaned up first, because a track may only go when
// launch_on finds nothing on it, and double keys are looked for last, after tracks have been
// added. Returns whether anything changed.
bool TidyAutomationFolder(int32_t folder) {
    song::SongArena* s = S();
    if (!s || folder <= 0) return false;
    bool changed = false;
    // Launches of vanished sequences go; the others start at the song start.
    {
        song::SongChange lock;
        for_each_launch(folder, [&](song::Addr e) {
            const int32_t n = song::ReadI16(s, e + 12);
            if (n <= 0 || song::SequenceSlotState(n) >= 2) {
                song::MarkEventDeleted(e);
                changed = true;
                return;
            }
            const uint32_t w = song::ReadU32(s, e);
            // Bits 8 to 30 of the word hold the position and the low byte the status. With a song
            // start of 0x9600, a word 0x0000A020 becomes 0x00009620.
            if (int32_t(w & 0x7fffff00u) != song_start()) {
                song::WriteU32(s, e, (uint32_t(song_start()) & 0x7fffff00u) | (w & 0xFF));
                changed = true;
            }
        });
    }
    // Waits until the walk is over, since compacting would pull the list from under
    // for_each_launch.
    if (changed) song::CompactEventList(song::kTableSequences, folder, false);
    // Tracks of objects that are not automatable any more, and hold nothing, go.
    for (int t = GetFolderTrackCount(folder); t >= 1; --t) {
        const int32_t o = track_object(folder, t);
        if ((o <= 0 || env::AutomationKeyOfObject(o) == env::kNoAutomationKey) && !launch_on(folder, t) &&
            GetFolderTrackCount(folder) > 1 && DeleteFolderTrack(folder, t) == 0)
            changed = true;
    }
    // Every automatable object without a track gets one at its key's place.
    int added = 0;
    for (int32_t n : objects()) {
        // Caps both the size of the folder and the number of tracks added in one call; objects
        // left over can get theirs in a later tidy.
        if (GetFolderTrackCount(folder) > kTidyTrackLimit || added >= kTidyAddLimit) break;
        if (!env::IsAutomatableObject(n) || AutomationTrackOfObject(folder, n)) continue;
        if (add_track(folder, n, env::AutomationKeyOfObject(n)) == kNoTrack) break;
        ++added;
        changed = true;
    }
    // Of two neighbours with one key, one without a launch goes.
    for (int t = GetFolderTrackCount(folder); t >= 2; --t) {
        const int32_t k = track_key(folder, t);
        if (k == env::kNoAutomationKey || k != track_key(folder, t - 1)) continue;
        if (!launch_on(folder, t) && DeleteFolderTrack(folder, t) == 0)
            changed = true;
        else if (!launch_on(folder, t - 1) && DeleteFolderTrack(folder, t - 1) == 0)
            changed = true;
    }
    if (changed) {
        view::PostMsgToWindow(kMessageTracks, nullptr, folder);
        CheckFolderLaunches(folder);
        song::UpdateLaunchLengths(folder);
    }
    return changed;
}

// Gives 0 without a song, or after an alert when no folder could be made. Otherwise the folder is
// tidied on every call, which settles any pending tidy.
int32_t AutomationEnsureFolder() {
    if (!S()) return 0;
    int32_t folder = AutomationFolder();
    if (!folder) folder = make_folder();
    if (!folder) {
        app::ShowAlert(1, kAlertNoAutomationMemory);
        return 0;
    }
    TidyAutomationFolder(folder);
    AutomationFolders().tidy_pending = false;
    return folder;
}

int32_t AutomationEnsureFolderAndSync() {
    const int32_t folder = AutomationEnsureFolder();
    if (!folder) return 0;
    // The numbers are gathered before any length is set, so the folder's list isn't being walked
    // while the sequences change.
    std::vector<int32_t> sequences;
    for_each_launch(folder, [&](song::Addr e) { sequences.push_back(song::ReadI16(S(), e + 12)); });
    for (int32_t n : sequences) {
        // The length reaches the last event (at least the default length).
        int32_t end = 0;
        for (song::Addr e = song::FirstEventOfSequence(n); e && S()->contains(e + 6);
             e = song::NextEvent(e)) {
            const uint32_t w = song::ReadU32(S(), e);
            if (w >= song::ev::kEndThreshold) break;
            // Positions count from bar 1: a last event 0x3C00 after it gives an end of 0x3C00.
            // Earlier events can't bring the end below 0.
            if (!(w & song::ev::kContinuation))
                end = std::max(end, int32_t(w & 0x7fffff00u) - song::ev::kBar1);
        }
        // 256 is the smallest step of a position, as the low byte is the status, so the requested
        // length goes just past the last event. A sequence without events asks for 256.
        song::SetSequenceLengthDefault(n, end + 256);
    }
    song::UpdateLaunchLengths(folder);
    return folder;
}

void PostAutomationChanged(intptr_t value) {
    view::PostMsgToWindowValue(kMessageAutomationChanged, nullptr, 0, value);
    AutomationFolders().changed = false;
}

// Op 0 changes objects in old_mode to new_mode, and op 1 sets them all; both return how many were
// written, even if the mode was already the same. Op 2 writes nothing and returns 1 at the first
// object with a different mode, else 0. A negative folder means every object in the environment,
// otherwise only those on the folder's tracks.
int AutomationSetModes(int op, int new_mode, int old_mode, int32_t folder) {
    if (!S()) return 0;
    std::vector<int32_t> list;
    if (folder >= 0) {
        // An object on several tracks is listed once, so it is counted once.
        for (int t = 1, count = GetFolderTrackCount(folder); t <= count; ++t)
            if (const int32_t o = track_object(folder, t);
                o > 0 && std::find(list.begin(), list.end(), o) == list.end())
                list.push_back(o);
    } else {
        list = objects();
    }
    int counted = 0;
    for (int32_t n : list) {
        uint8_t* o = object_bytes(n);
        if (!has_mode(o)) continue;
        const int mode = env::AutomationModeOf(o);
        switch (op) {
        case 0:
            if (mode == old_mode) {
                o[env::kAutomationModeByte] = uint8_t(new_mode);
                ++counted;
            }
            break;
        case 1:
            o[env::kAutomationModeByte] = uint8_t(new_mode);
            ++counted;
            break;
        case 2:
            if (mode != new_mode) return 1;
            break;
        default:
            break;
        }
    }
    return counted;
}

int AutomationWriteModesAtStop() {
    // Only objects in Write are touched, and the windows are told only if there were any.
    const int changed = AutomationSetModes(0, env::AutomationSettings().write_becomes, env::kAutomationWrite);
    if (changed) PostAutomationChanged(0);
    return changed;
}

namespace {

int32_t current_track_object() {
    song::SongArena* s = S();
    if (!s) return -1;
    return track_object(int16_t(song::HeaderU16(s, song::hdr::kCurrentFolder)),
                        int16_t(song::HeaderU16(s, song::hdr::kCurrentTrack)));
}

// The all-tracks Write question: Touch or Latch may take Write's place; false for Cancel.
bool ask_write_all(int* mode) {
    // Modes other than Write pass without a question, and so does Write once the user has switched
    // the question off.
    if (*mode != env::kAutomationWrite || !AutomationFolders().write_all_asks) return true;
    switch (app::ShowAlert(1, kAlertWriteAll)) {
    case 2:
        *mode = env::kAutomationTouch;
        return true;
    case 3:
        *mode = env::kAutomationLatch;
        return true;
    case 4:
        // Write stays as chosen, and the question doesn't come again until the state is reset.
        AutomationFolders().write_all_asks = false;
        return true;
    default:
        return false;
    }
}

int set_all(int mode) {
    // The answer may replace mode, so it has to come before the modes are set.
    if (!ask_write_all(&mode)) return 0;
    AutomationSetModes(1, mode, 0);
    PostAutomationChanged(0);
    return 1;
}

int delete_current_track_data() {
    const int32_t n = AutomationSequenceOfTrack(current_track_object());
    if (n <= 0) {
        app::ShowAlert(1, kAlertNoAutomationData);
        return 0;
    }
    // Asks only for the events to be deleted; the track and its launch are not touched here.
    song::DeleteAllEvents(song::kTableSequences, n, 0);
    view::PostMsgToWindow(kMessageEventsChanged, nullptr, n);
    return 1;
}

} // namespace

int CurrentTrackAutomationMode() {
    const uint8_t* o = object_bytes(current_track_object());
    return has_mode(o) ? env::AutomationModeOf(o) : -1;
}

// Without the modifier only the given object changes. With it, so does every object on the
// folder's tracks that shares its old mode: if three are in Read and one in Latch, choosing Touch
// on a Read object changes the three and leaves Latch alone. Returns false when nothing changed,
// and then neither marks the song nor posts a message.
bool AutomationModeFieldChoose(int32_t object, int mode, bool modifier, int32_t folder) {
    uint8_t* o = S() ? object_bytes(object) : nullptr;
    if (!has_mode(o) || mode < env::kAutomationOff || mode > env::kAutomationMidi) return false;
    const int old = env::AutomationModeOf(o);
    int changed = 0;
    if (modifier) {
        if (!ask_write_all(&mode)) return false;
        // A negative folder stands for the current one.
        if (folder < 0) folder = int16_t(song::HeaderU16(S(), song::hdr::kCurrentFolder));
        if (folder > 0) changed = AutomationSetModes(0, mode, old, folder);
        // An object without a track in the folder still takes the choice made on it.
        if ((o = object_bytes(object)) != nullptr && env::AutomationModeOf(o) != mode) {
            o[env::kAutomationModeByte] = uint8_t(mode);
            ++changed;
        }
        // The alert can turn Write back into the old mode: from Touch, choosing Write and then
        // answering Touch rewrites the same values. They were counted but are no change.
        if (mode == old) changed = 0;
    } else {
        if (mode == old) return false;
        // The flag is set before the alert opens, and the warning comes once until the state is
        // reset. It only informs; the change goes ahead.
        if (mode == env::kAutomationWrite && !AutomationFolders().write_warning_shown) {
            AutomationFolders().write_warning_shown = true;
            app::ShowAlert(1, kAlertWriteWarning);
        }
        // The first pointer dates from before the alert, so the object is looked up again before
        // the write.
        if ((o = object_bytes(object)) == nullptr) return false;
        o[env::kAutomationModeByte] = uint8_t(mode);
        changed = 1;
    }
    if (!changed) return false;
    app::MarkCurrentSongChanged();
    PostAutomationChanged(0);
    return true;
}

// Returns the chosen mode, or -1 when the menu can't be made or closes without a choice. Mode 2
// has command 3, which comes back as 2.
int AutomationModeMenu(int current, int32_t screen_x, int32_t screen_y, void* owner) {
    gui::HMENU menu = gui::CreatePopupMenu();
    if (!menu) return -1;
    // Commands are the mode + 1: 0 is the menu closed without a choice.
    for (int m = env::kAutomationOff; m <= env::kAutomationMidi; ++m)
        gui::AppendMenu(menu, gui::MF_STRING | (m == current ? gui::MF_CHECKED : 0), uintptr_t(m + 1),
                        env::AutomationModeName(m));
    const uint32_t chosen =
        gui::TrackPopupMenuReturnCommand(menu, screen_x, screen_y, static_cast<gui::HWND>(owner));
    gui::DestroyMenu(menu);
    return chosen == 0 ? -1 : int(chosen) - 1;
}

bool AutomationModeFieldClick(int32_t object, int32_t screen_x, int32_t screen_y, void* owner, bool modifier,
                              int32_t folder) {
    const uint8_t* o = S() ? object_bytes(object) : nullptr;
    if (!has_mode(o)) return false;
    // The pointer is used only before the menu opens; AutomationModeFieldChoose finds the object
    // again by number.
    const int mode = AutomationModeMenu(env::AutomationModeOf(o), screen_x, screen_y, owner);
    return mode >= 0 && AutomationModeFieldChoose(object, mode, modifier, folder);
}

// Codes 21 to 26 set modes 0 to 5 on all objects, 31 to 36 do so for the current track's object,
// and 11 deletes the current track's data.
int AutomationSelectParameter(int argument) {
    if (!S()) return 0;
    const int code = argument & 0xFF;
    const bool mode_command = (code >= 21 && code <= 26) || (code >= 31 && code <= 36);
    if (argument & kAskChecked) {
        // Op 2 returns 0 when no object differs, so the item is checked only if all objects agree
        // on the mode, and also when no object has one.
        if (code >= 21 && code <= 26) return AutomationSetModes(2, code - 21, 0) ? 0 : 1;
        if (code >= 31 && code <= 36) return CurrentTrackAutomationMode() == (code == 31 ? 0 : code - 31);
        return 0;
    }
    if (argument & kAskEnabled) return mode_command || code == 11 ? 1 : 0;
    // Comes after the two questions, so drawing a menu never creates or tidies the folder.
    if (!AutomationEnsureFolder()) return 0;
    if (code >= 21 && code <= 26) return set_all(code - 21);
    if (code >= 31 && code <= 36) {
        uint8_t* o = object_bytes(current_track_object());
        if (!has_mode(o)) return 0;
        const int mode = env::AutomationModeOf(o);
        // Code 34 means mode 3: from another mode it switches to 3, and given again it goes back
        // to Read. Code 32 gives Read in either case.
        const int wanted = code == 31 ? env::kAutomationOff : code - 31;
        // A toggle goes back to Read from its own mode.
        const int next = code == 32 ? env::kAutomationRead : mode == wanted ? env::kAutomationRead : wanted;
        o[env::kAutomationModeByte] = uint8_t(next);
        PostAutomationChanged(0);
        return 1;
    }
    if (code == 11) return delete_current_track_data();
    return 0;
}

void InstallAutomationCommands() {
    view::Clipboard().paste_automation = AutomationPasteClipboard;
    // The audio strips' mode fields: in a track mixer the folder it shows is the one a modifier spreads over.
    env::AutomationModeField().click = [](int32_t object, int32_t x, int32_t y, void* owner, bool modifier) {
        // Outside a track mixer the folder is -1, which makes a modifier choice fall back to the
        // current folder.
        const app::WindowRecord* r = app::CurrentWindowRecord();
        const uint8_t* c = r ? static_cast<const uint8_t*>(r->content) : nullptr;
        const int32_t folder =
            c && view::ContentType(c) == tmx::kTrackMixerType ? WindowSubjectForMixer(c) : -1;
        return AutomationModeFieldClick(object, x, y, owner, modifier, folder);
    };
    struct Entry {
        int number, code;
    };
    // Pairs a command number with the code its handler receives: 1022 passes 24, mode 3 for all
    // objects, and 1014 passes 33, mode 2 for the current track.
    static constexpr Entry kCommands[] = {
        {1012, 31}, {1013, 32}, {1014, 33}, {1015, 34}, {1016, 35}, {1017, 36}, {1019, 21},
        {1020, 22}, {1021, 23}, {1022, 24}, {1023, 25}, {1024, 26}, {1038, 11},
    };
    for (const Entry& e : kCommands)
        view::SetCommandHandler(
            e.number, [](int a) { return AutomationSelectParameter(a); }, uint16_t(e.code));
    // The feed plays the engine song's folder.
    midi::AutomationFeedHooks().folder = [] { return AutomationFolderIn(song::SongModel().engine.load()); };
}

} // namespace mizar::editors
