// Folder tracks: records inserted and deleted with their launches renumbered, the Track submenu,
// sorting and the track of an instrument.
#include "editors/folder_tracks.h"

#include "app/platform/alert.h"
#include "editors/arrange_window.h"
#include "editors/track_list.h"
#include "editors/track_protection.h"
#include "environment/env_objects.h"
#include "midiengine/engine_notices.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/neighbours.h"
#include "song/sequence.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace mizar::editors {
namespace {

// Sent to the windows with the folder number as value; the first goes out after tracks were added
// or removed, the second when only the selection may have changed.
constexpr int kMessageTracksChanged = 69, kMessageSelection = 563;
// Upper limit for the tracks DeleteUnusedTracks steps past in one call, counted over all its
// restarts.
constexpr int kUnusedBudget = 500;
constexpr int kOverlapRounds = 99;
constexpr int32_t kOverlapRaise = 30720;
constexpr uint8_t kAudioObjectType = 17;
constexpr const char* kAlertOverlapped =
    "[1][Overlapping Objects found! Do you want to create Tracks for overlapped objects?][No|Create]";
constexpr const char* kAlertNoRecord = "[3][IsUnsorted: Track == NULL!][BAD]";

// Fetched anew by the helpers here instead of being kept, so they follow whichever song is
// current; the result can be null, and the public entry points that insert or delete test for
// that.
song::SongArena* S() {
    return song::CurrentSong();
}

// The header word is read as signed 16 bits, so 0xFFFF comes back as -1 and not as 65535.
int current_track() {
    return int16_t(song::HeaderU16(S(), song::hdr::kCurrentTrack));
}
int32_t current_folder() {
    return int16_t(song::HeaderU16(S(), song::hdr::kCurrentFolder));
}
void set_current_track(int t) {
    song::SetHeaderU16(S(), song::hdr::kCurrentTrack, uint16_t(t));
}

// Yields the 16-bit object number in the track's record, or -1 when the track has no record.
// Callers pass the -1 on: env_object turns it into null and set_track_object ignores it.
int32_t track_object(int32_t folder, int track) {
    const song::Addr r = song::FolderTrackRecordOf(folder, track);
    return r ? int32_t(platform::le16(S()->ptr(r + song::trk::kObject))) : -1;
}

// Besides a missing object this also refuses the song's null object and one whose bytes up to
// kColor + 32 would leave the arena. A non-null result may therefore be read up to that offset
// without further checks.
const uint8_t* env_object(int32_t n) {
    song::SongArena* s = S();
    if (!s || n < 0) return nullptr;
    const song::Addr a = song::EnvObjectByNumber(n);
    if (!a || a == song::NullObject(s) || !s->contains(a + environment::envobj::kColor + 32)) return nullptr;
    return s->ptr(a);
}

int32_t folder_of(uint8_t* content) {
    return content ? ArrangeFolder(content) : current_folder();
}

// The track the commands start from: the current track when it lies in this folder.
int current_in(int32_t folder) {
    // The header's track number means something only together with its folder. Zero stands for no
    // usable current track, be it in another folder or beyond this folder's last track.
    const int t = current_track();
    return current_folder() == folder && t >= 1 && t <= song::GetFolderTrackCount(folder) ? t : 0;
}

// Walks the folder's events up to the end mark and hands over just the two launch kinds. A
// callback that returns false ends the walk. The callbacks here read or overwrite words in place;
// one that inserted or removed bytes would upset the step to the next event.
template <class Fn> void for_each_launch(int32_t folder, Fn&& fn) {
    song::SongArena* s = S();
    for (song::Addr e = song::FirstEventOfSequence(folder); e && s->contains(e + 16);
         e = song::NextEvent(e)) {
        const uint32_t w = song::ReadU32(s, e);
        if (w >= song::ev::kEndThreshold) break;
        const uint8_t st = uint8_t(w & 0xFF);
        if (st == song::ev::kStatusLaunch || st == song::ev::kStatusRegionLaunch)
            if (!fn(e)) break;
    }
}

// A launch holds its track as a negative number at offset 14, so track 3 is found as -3. The walk
// ends at the first hit.
bool track_has_launch(int32_t folder, int track) {
    bool found = false;
    for_each_launch(folder, [&](song::Addr e) {
        found = song::ReadI16(S(), e + 14) == -track;
        return !found;
    });
    return found;
}

void clear_record_bit(int32_t folder, int track) {
    if (const song::Addr r = song::FolderTrackRecordOf(folder, track)) S()->ptr(r)[song::trk::kFlags2] &= ~1;
}

// The environment's next instrument, when it is one a track may take; else -1.
int32_t next_instrument(int32_t object) {
    // The search starts behind the given object and wraps round: with 10 table entries and object
    // 8 it looks at 9, 0, 1 and so on to 7. The object itself is not tried again. An object of -1
    // makes it start at entry 0.
    song::SongArena* s = S();
    const uint32_t bytes = song::TableByteSize(song::kTableEnvironment);
    const int32_t count = int32_t(bytes / 4);
    for (int32_t step = 1; step < count; ++step) {
        const int32_t n = (object + step) % count;
        const uint8_t* o = env_object(n);
        if (!o) continue;
        const uint8_t type = o[environment::envobj::kType];
        if (type != environment::kEnvTypeInstrument && type != environment::kEnvTypeMappedInstrument &&
            type != environment::kEnvTypeMultiInstrument)
            continue;
        // The first instrument met settles the result. If either of its low two bits is set here
        // the answer is -1, and the search does not go on to a later instrument.
        if (platform::le16(o + environment::envobj::kNextSorted) & 3) return -1;
        (void)s;
        return n;
    }
    return -1;
}

// A negative object leaves the record as the insertion made it, so callers can pass the result of
// a failed lookup straight through.
void set_track_object(int32_t folder, int track, int32_t object) {
    if (const song::Addr r = song::FolderTrackRecordOf(folder, track); r && object >= 0)
        platform::put_le16(S()->ptr(r + song::trk::kObject), uint16_t(object));
}

// The stored channel counts from 0 and the text from 1: a stored 0 gives " Ch 1", a negative value
// " All". CompareSortNames relies on the word All to put such tracks last.
std::string channel_text(const uint8_t* o) {
    const int8_t channel = int8_t(o[environment::envobj::kChannel]);
    return channel < 0 ? " All" : " Ch " + std::to_string(channel + 1);
}

} // namespace

// One state shared by all folders, built on the first call. The reference stays good after
// ResetFolderTracks, which assigns a fresh value to the same object.
FolderTrackState& FolderTracks() {
    static FolderTrackState s;
    return s;
}

void ResetFolderTracks() {
    FolderTracks() = FolderTrackState{};
}

// Unlike the count in the song namespace this may change the song: a folder with neither a first
// record nor a track count gets its sequence created before the count is read.
int GetFolderTrackCount(int32_t folder) {
    if (!S()) return 0;
    if (!song::FolderTrackRecordOf(folder, 1) && song::GetFolderTrackCount(folder) == 0)
        song::SequenceGetOrCreate(folder);
    return song::GetFolderTrackCount(folder);
}

// The commands pass index 0 to append and a track number to insert at that place. Records behind
// the new one move, so record addresses taken earlier must be looked up again.
int InsertFolderTrack(int32_t folder, int index) {
    if (!S()) return kNoTrack;
    // AddFolderTrack takes the lock around the byte move and renumbers the following launches.
    const int made = song::AddFolderTrack(folder, index, -1);
    if (made < 0) return kNoTrack;
    FolderTracks().track_list_changed |= 1;
    return made;
}

// Gives 0 on success and -1 when there is no song or the deletion was refused. The flag for the
// changed track list is set only after a real deletion.
int DeleteFolderTrack(int32_t folder, int index) {
    if (!S()) return -1;
    const uint32_t deleted = song::DeleteTrack(folder, index);
    if (deleted == song::kRefused) return -1;
    FolderTracks().track_list_changed |= 1;
    return 0;
}

int CreateTrackCommand(uint8_t* content, bool next) {
    const int32_t folder = folder_of(content);
    view::SetPendingUndoText("Create Track");
    // A result of 1 ends the command here, before anything in the folder has been touched.
    if (view::MakeUndoStep(view::kUndoSequence, folder) == 1) return kNoTrack;
    const int cur = current_in(folder);
    // The object is read before the insertion. When the current track lies in another folder, its
    // number is looked up in this folder instead, which gives -1 if there is no such track.
    const int32_t object = track_object(folder, cur ? cur : current_track());
    clear_record_bit(folder, cur);
    const int made = InsertFolderTrack(folder, cur ? cur + 1 : 0);
    if (made == kNoTrack) return kNoTrack;
    // Without a suitable next instrument the new track takes the same object as the track it was
    // started from.
    const int32_t chosen = next ? next_instrument(object) : -1;
    set_track_object(folder, made, chosen >= 0 ? chosen : object);
    // Folder and track are written together, since current_in accepts the track number only when
    // the header's folder matches.
    song::SetHeaderU16(S(), song::hdr::kCurrentFolder, uint16_t(folder));
    set_current_track(made);
    view::PostMsgToWindow(kMessageTracksChanged, nullptr, folder);
    return made;
}

// Differs from CreateTrackCommand in the place, behind the last track, and in the selection, which
// goes through the engine's SelectTrack instead of direct header writes. The old track's record
// bit is cleared only once the insertion has worked.
int AppendTrackCommand(uint8_t* content, bool next) {
    const int32_t folder = folder_of(content);
    view::SetPendingUndoText("Append Track");
    if (view::MakeUndoStep(view::kUndoSequence, folder) == 1) return kNoTrack;
    const int cur = current_in(folder);
    const int32_t object = track_object(folder, cur ? cur : current_track());
    const int made = InsertFolderTrack(folder, 0);
    if (made == kNoTrack) return kNoTrack;
    clear_record_bit(folder, cur);
    const int32_t chosen = next ? next_instrument(object) : -1;
    set_track_object(folder, made, chosen >= 0 ? chosen : object);
    view::PostMsgToWindow(kMessageTracksChanged, nullptr, folder);
    midi::SelectTrack(made, folder);
    if (content) ScrollToTrack(content, made);
    return made;
}

bool DeleteTrackCommand(uint8_t* content) {
    const int32_t folder = folder_of(content);
    const int count = song::GetFolderTrackCount(folder);
    const int cur = current_in(folder);
    // Without a current track in this folder the last track is the one to go. The count is taken
    // before the deletion and must be at least 2, so a folder keeps one track.
    const int track = cur ? cur : count;
    if (count < 2 || CheckTrackProtected(folder, track)) return false;
    view::SetPendingUndoText("Delete Track");
    if (view::MakeUndo(view::kUndoTwoSequences, folder, folder) == 1) return false;
    if (DeleteFolderTrack(folder, track) != 0) return false;
    view::PostMsgToWindowValue(kMessageTracksChanged, nullptr, folder, track);
    if (cur > track) set_current_track(cur - 1);
    // The upper limit is the count after the deletion. Deleting track 5 of 5 gives at most 4, so
    // the selection lands on the new last track.
    const int now = std::clamp(current_in(folder) ? current_track() : track, 1, count - 1);
    midi::SelectTrack(now, folder);
    return true;
}

// Bit 0 of kinds asks for tracks with an audio object and bit 1 for all others, including those
// without an object; 3 takes both. The current track, protected tracks and tracks with a launch
// are kept.
int DeleteUnusedTracks(int32_t folder, int kinds) {
    int deleted = 0, budget = kUnusedBudget;
    bool again = true;
    while (again && budget > 0) {
        again = false;
        const int count = song::GetFolderTrackCount(folder);
        // The budget falls by one for each track passed over, also across restarts, so the search
        // ends even in a very long folder.
        for (int t = 1; t <= count && budget > 0; ++t, --budget) {
            const song::Addr r = song::FolderTrackRecordOf(folder, t);
            if (!r) break;
            const uint8_t* o = env_object(track_object(folder, t));
            const bool audio = o && o[environment::envobj::kType] == kAudioObjectType;
            const bool asked = audio ? (kinds & 1) : (kinds & 2);
            if (current_in(folder) == t || IsTrackProtected(folder, t) || track_has_launch(folder, t) ||
                !asked)
                continue;
            if (DeleteFolderTrack(folder, t) != 0) continue;
            ++deleted;
            const int cur = current_in(folder) ? current_track() : 0;
            // The tracks behind t have moved down by one, so a current track of 7 becomes 6 when
            // track 4 is deleted. Without this the header would point at the following track.
            if (current_folder() == folder && current_track() > t && current_track() >= 2)
                set_current_track(current_track() - 1);
            (void)cur;
            // After a deletion the count and the later numbers no longer hold, so the scan starts
            // again at track 1, as long as more than one track is left.
            again = song::GetFolderTrackCount(folder) > 1;
            break;
        }
    }
    view::PostMsgToWindow(kMessageTracksChanged, nullptr, folder);
    return deleted;
}

// Splits each track that holds selected sequence launches: its record is copied to a new track
// directly behind it and the selected launches are moved there. Region launches and unselected
// ones stay. The result is the number of tracks made.
int MoveSelectedObjectsToNewTracks(int32_t folder) {
    int moved = 0;
    for (int t = 1; t <= song::GetFolderTrackCount(folder); ++t) {
        bool has = false;
        for_each_launch(folder, [&](song::Addr e) {
            has = (song::ReadU32(S(), e) & 0xFF) == song::ev::kStatusLaunch && song::UnitSelected(e) &&
                  song::ReadI16(S(), e + 14) == -t;
            return !has;
        });
        if (!has) continue;
        // With a selection on track 2 the new track is 3 and the old 3 becomes 4. The insertion
        // renumbers the launches behind it, so those of track 2 still carry -2 when they are
        // looked for below.
        const int made = InsertFolderTrack(folder, t + 1);
        if (made == kNoTrack) break;
        song::CopyTrackRecord(folder, t, folder, made);
        // Only the selected sequence launches go to the new track.
        for_each_launch(folder, [&](song::Addr e) {
            if ((song::ReadU32(S(), e) & 0xFF) == song::ev::kStatusLaunch && song::UnitSelected(e) &&
                song::ReadI16(S(), e + 14) == -t)
                song::WriteU16(S(), e + 14, uint16_t(int16_t(-made)));
            return true;
        });
        ++moved;
        ++t; // go on behind the new track
    }
    return moved;
}

// Each round clears the selection, lets the adjacency check work on the folder and moves what is
// then selected to new tracks. Objects that still overlap there are split again in the next round,
// until nothing is found, nothing moves or the round limit is reached.
int CreateTracksForOverlappedObjects(int32_t folder, bool ask) {
    song::NeighbourState& n = song::Neighbours();
    const int32_t kept = n.overlap_tolerance;
    // The raised tolerance is shared state and holds only for this call. Every way out of the loop
    // is a break, so the old value is put back below; a return inside the loop would leave it
    // raised.
    n.overlap_tolerance += kOverlapRaise;
    int rounds = 0;
    bool asked = !ask;
    for (int round = 0; round < kOverlapRounds; ++round) {
        song::DeselectAllEvents(song::FirstEventOfSequence(folder));
        if (song::AdjustAdjacentEvents(folder, 1) <= 0) break;
        // The question comes only once something was found and only in the first such round. Any
        // answer but the second button ends the work.
        if (!asked) {
            asked = true;
            if (app::ShowAlert(1, kAlertOverlapped) != 2) break;
        }
        if (MoveSelectedObjectsToNewTracks(folder) == 0) break;
        ++rounds;
    }
    n.overlap_tolerance = kept;
    view::PostMsgToWindow(rounds ? kMessageTracksChanged : kMessageSelection, nullptr, folder);
    return rounds;
}

// ---- Sorting --------------------------------------------------------------------------------

bool TrackSortKey(int32_t folder, int track, int criterion, std::string* key) {
    // A false result means the track has no key for this criterion, and SortFolderTracks puts it
    // behind those that have one. The key pointer may be null when only that answer is wanted.
    const song::Addr r = song::FolderTrackRecordOf(folder, track);
    if (!r) {
        app::ShowAlert(1, kAlertNoRecord);
        return false;
    }
    const uint8_t* o = env_object(track_object(folder, track));
    std::string k;
    switch (criterion) {
    case kSortMidiChannel:
        k = TrackChannelText(folder, track);
        break;
    case kSortAudioChannel:
    case kSortOutputChannel:
        if (o && o[environment::envobj::kType] == kAudioObjectType) k = channel_text(o);
        break;
    case kSortInstrument:
        if (o) k = TrackInstrumentText(folder, track);
        // A track with an object but an empty instrument text gets a blank as key, so it still
        // counts as keyed and does not fall among the tracks without an object.
        if (o && k.empty()) k = " ";
        break;
    case kSortName:
        k = TrackNameText(folder, track);
        break;
    default:
        break;
    }
    if (k.empty()) return false;
    if (key) *key = k;
    return true;
}

// True when the track has a key for the criterion; it does not compare the track with its
// neighbours.
bool IsUnsorted(int32_t folder, int track, int criterion) {
    return TrackSortKey(folder, track, criterion, nullptr);
}

// Orders by the text before the first digit, then by the number there: "Ch 2" comes before "Ch
// 10", which a plain comparison would reverse. Names with All go last. Text after the number does
// not count, so "Bass 1a" and "Bass 1b" are equal.
int CompareSortNames(const std::string& a, const std::string& b) {
    const bool all_a = a.find("All") != std::string::npos, all_b = b.find("All") != std::string::npos;
    if (all_a != all_b) return all_a ? 1 : -1;
    auto digit = [](const std::string& s) {
        size_t i = 0;
        while (i < s.size() && !std::isdigit(uint8_t(s[i])))
            ++i;
        return i;
    };
    const size_t da = digit(a), db = digit(b);
    const std::string pa = a.substr(0, da), pb = b.substr(0, db);
    if (pa != pb) return pa < pb ? -1 : 1;
    auto number = [](const std::string& s, size_t at) {
        // A name without digits counts as 9999 and so follows the same name with a smaller number.
        if (at >= s.size()) return 9999L;
        long v = 0;
        // Reading stops once the value reaches 100000000. The largest result is 999999999, which
        // fits a 32-bit long.
        for (size_t i = at; i < s.size() && std::isdigit(uint8_t(s[i])) && v < 100000000L; ++i)
            v = v * 10 + (s[i] - '0');
        return v;
    };
    const long na = number(a, da), nb = number(b, db);
    return na == nb ? 0 : (na < nb ? -1 : 1);
}

namespace {

// Puts the records in the order `order` (order[i] is the old track that becomes track i + 1) and
// renumbers every launch in one walk; the current track follows its record.
void apply_order(int32_t folder, const std::vector<int>& order) {
    // The order must hold each track from 1 to the count exactly once. For {3, 1, 2} the old track
    // 3 becomes 1, 1 becomes 2 and 2 becomes 3, and new_of is that mapping read from the old
    // number.
    song::SongArena* s = S();
    const int count = int(order.size());
    // All records are copied out first, because writing them back in place would overwrite some
    // that are still to be moved.
    std::vector<uint8_t> records(size_t(count) * song::trk::kSize);
    for (int i = 0; i < count; ++i)
        std::memcpy(records.data() + size_t(i) * song::trk::kSize,
                    s->ptr(song::FolderTrackRecordOf(folder, order[size_t(i)])), song::trk::kSize);
    std::vector<int> new_of(size_t(count) + 1, 0);
    for (int i = 0; i < count; ++i)
        new_of[size_t(order[size_t(i)])] = i + 1;
    song::SongChange lock;
    for (int i = 0; i < count; ++i)
        std::memcpy(s->ptr(song::FolderTrackRecordOf(folder, i + 1)),
                    records.data() + size_t(i) * song::trk::kSize, song::trk::kSize);
    // Mapping each launch once from its old number avoids the clash of step-by-step renumbering,
    // where a launch moved from 3 to 1 could be taken for one of the old track 1.
    for_each_launch(folder, [&](song::Addr e) {
        const int t = -song::ReadI16(s, e + 14);
        if (t >= 1 && t <= count) song::WriteU16(s, e + 14, uint16_t(int16_t(-new_of[size_t(t)])));
        return true;
    });
    const int cur = current_track();
    if (current_folder() == folder && cur >= 1 && cur <= count) set_current_track(new_of[size_t(cur)]);
}

} // namespace

int SortFolderTracks(int32_t folder, int criterion) {
    const int count = song::GetFolderTrackCount(folder);
    if (count < 1) return 0;
    // Keyed tracks first in their order, then the rest; among the keyed ones the order the
    // neighbour swaps reach (a stable sort: equal keys never swap). The moves counted are those
    // swaps and the moves to the top.
    std::vector<int> keyed, rest;
    // Indexed by track number, with entry 0 unused. Example: track 1 has no key, 2 has "B 2" and 3
    // has "B 1". Moving 2 and 3 up counts two moves and their swap a third, and the new order is
    // 3, 2, 1.
    std::vector<std::string> keys(size_t(count) + 1);
    int moves = 0;
    for (int t = 1; t <= count; ++t) {
        if (TrackSortKey(folder, t, criterion, &keys[size_t(t)])) {
            if (t != int(keyed.size()) + 1) ++moves;
            keyed.push_back(t);
        } else {
            rest.push_back(t);
        }
    }
    auto less = [&](int a, int b) {
        // Instrument keys are compared as plain text; the other criteria use the comparison that
        // reads numbers.
        if (criterion == kSortInstrument) {
            const std::string &ka = keys[size_t(a)], &kb = keys[size_t(b)];
            return ka < kb;
        }
        return CompareSortNames(keys[size_t(a)], keys[size_t(b)]) < 0;
    };
    std::vector<int> sorted = keyed;
    std::stable_sort(sorted.begin(), sorted.end(), less);
    // The swaps a neighbour sort makes: the pairs out of order.
    for (size_t i = 0; i < keyed.size(); ++i)
        for (size_t j = i + 1; j < keyed.size() && keyed.size() <= 4096; ++j)
            moves += less(keyed[j], keyed[i]) ? 1 : 0;
    std::vector<int> order = sorted;
    order.insert(order.end(), rest.begin(), rest.end());
    // A folder already in order is left untouched: no records are written and the list is not
    // flagged as changed.
    bool same = true;
    for (int i = 0; i < count && same; ++i)
        same = order[size_t(i)] == i + 1;
    if (!same) {
        apply_order(folder, order);
        FolderTracks().track_list_changed |= 1;
    }
    return moves;
}

// With match set, the first track that has the object and the given parameter wins. Otherwise the
// tracks of the object take turns, the one used longest ago first. The result is 0 when no track
// fits.
int TrackOfObject(int32_t folder, int32_t object, int parameter, bool match) {
    FolderTrackState& g = FolderTracks();
    const int count = song::GetFolderTrackCount(folder);
    const uint32_t now = uint32_t(platform::TickCount());
    int best = 0;
    for (int t = 1; t <= count; ++t) {
        if (track_object(folder, t) != object) continue;
        const uint8_t* r = S()->ptr(song::FolderTrackRecordOf(folder, t));
        if (match) {
            if (int32_t(platform::le32(r + song::trk::kWord10)) == parameter) {
                g.last_used[size_t(t) % g.last_used.size()] = now;
                return t;
            }
            continue;
        }
        // If tracks 2 and 5 were last used at ticks 100 and 80, track 5 is chosen and stamped, so
        // the next call gives 2. Equal stamps keep the lower track. The stamps go by track number
        // alone, so folders share them, as do numbers that are equal modulo the array size.
        if (!best ||
            g.last_used[size_t(t) % g.last_used.size()] < g.last_used[size_t(best) % g.last_used.size()])
            best = t;
    }
    if (best) g.last_used[size_t(best) % g.last_used.size()] = now;
    return best;
}

} // namespace mizar::editors
