// Launches are fitted to tracks after a folder's tracks changed under them (a paste, a load or
// a division): nothing is ever dropped, a launch without a fitting track gets a new one.
#include "song/track_fit.h"

#include "app/platform/alert.h"
#include "detail.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"

#include <cstdlib>

namespace mizar::song {

using namespace detail;

TrackFitState& TrackFit() {
    static TrackFitState state;
    return state;
}

namespace {

bool is_launch(Addr e) {
    return (UnitStatus(e) & 0xF0) == ev::kStatusLaunch && EventUnitCount(e) >= 3;
}
// The mask clears the two lowest bits and the top bit, which leaves an object number in steps of
// four.
int32_t launch_object(Addr e) {
    return platform::le16(P(e + 16)) & 0x7ffc;
}
int32_t record_object(Addr r) {
    return platform::le16(P(r + trk::kObject));
}
// The launch's track before any mark.
int old_track(int32_t word) {
    // Both forms are negative. Track 5 is the word -5, or -5 less kBeyondTrackMark once marked,
    // and either gives 5 here.
    return word <= -kBeyondTrackMark ? -(word + kBeyondTrackMark) : -word;
}

// The track of `folder` holding `object` nearest to `near`; 0 for none.
int nearest_track_of(int32_t folder, int32_t object, int near) {
    int count = GetFolderTrackCount(folder), best = 0;
    for (int t = 1; t <= count; ++t) {
        if (record_object(FolderTrackRecordOf(folder, t)) != object) continue;
        // The strict comparison lets the lower track win a tie: near 4, tracks 3 and 5 give 3.
        if (!best || std::abs(t - near) < std::abs(best - near)) best = t;
    }
    return best;
}

} // namespace

// Marks launches whose track number exceeds `count` by lowering their track word, which keeps the
// old number readable through old_track. Returns how many were marked.
int MarkLaunchesBeyondTracks(Addr list, int count, bool selected_only) {
    int marked = 0;
    for (Addr e = FirstEventAt(list); !IsEndWord(W(e)); e = NextEvent(e)) {
        if (!is_launch(e) || (selected_only && !UnitSelected(e))) continue;
        int32_t word = I16(e + 14);
        // A word already marked is left alone, since a second mark would spoil the old track
        // number.
        if (word <= -kBeyondTrackMark || -word <= count) continue;
        PutI16(e + 14, word - kBeyondTrackMark);
        ++marked;
    }
    return marked;
}

// Moves each launch that has both this track word and this object. The word is compared raw, so
// marked and unmarked launches of one track are kept apart.
int MoveLaunchesBetweenTracks(int32_t folder, int32_t object, int32_t from_word, int to_track) {
    int moved = 0;
    for (Addr e = FirstEventAt(EventsOfObject(kTableSequences, folder)); !IsEndWord(W(e)); e = NextEvent(e)) {
        if (!is_launch(e) || I16(e + 14) != from_word || launch_object(e) != object) continue;
        PutI16(e + 14, -to_track);
        ++moved;
    }
    return moved;
}

// Returns the number of launches changed, 0 without a song or for a sequence that is no folder,
// and -1 for a negative track area size.
int CheckFolderTrackCount(int32_t folder, int mode, int32_t source) {
    if (!S() || !IsSequenceFolder(folder)) return 0;
    Addr h = SequenceByNumber(folder);
    if (I16(h + seq::kTrackAreaSize) < 0) {
        app::ShowAlert(1, kAlertIllegalTrackCount);
        return -1;
    }
    SongChange lock;
    TrackFitState& fit = TrackFit();
    int changed = 0;
    // Marking comes before the walk because the walk adds tracks. With 5 tracks, a launch on 7
    // would otherwise seem to lie on a real track once two had been added.
    if (mode == 1 || mode == 2)
        MarkLaunchesBeyondTracks(EventsOfObject(kTableSequences, folder), GetFolderTrackCount(folder), mode == 2);

    // Walk by offset: a new track record moves the list.
    int32_t offset = 0;
    for (;;) {
        Addr list = FirstEventAt(EventsOfObject(kTableSequences, folder));
        Addr e = list + Addr(offset);
        if (IsEndWord(W(e))) break;
        // The next offset is taken before any change, and it counts from the first event, so it
        // still holds when track records push the events along.
        offset = int32_t(NextEvent(e) - list);
        if (!is_launch(e)) continue;
        int32_t word = I16(e + 14), object = launch_object(e);
        int count = GetFolderTrackCount(folder);
        bool marked = word <= -kBeyondTrackMark;
        int track = old_track(word);
        if (!marked) {
            // An unmarked launch outside the tracks is left as it is.
            if (track < 1 || track > count) continue;
            int32_t track_object = record_object(FolderTrackRecordOf(folder, track)) & 0x7ffc;
            if (track_object == object) continue;
            // The question is put at the first mismatch, and the answer then serves for later
            // ones, also in later calls, until the state is set back to ask.
            if (fit.answer == kFitAsk)
                fit.answer = app::ShowAlert(1, kAlertTrackFit) == 1 ? kFitKeepTrack : kFitKeepInstrument;
            // Keeping the track gives the launch the track's object. Otherwise the launch keeps
            // its object and goes to another track below.
            if (fit.answer == kFitKeepTrack) {
                platform::put_le16(P(e + 16), uint16_t(track_object));
                ++changed;
                continue;
            }
        }
        int to = nearest_track_of(folder, object, track);
        if (!to) {
            to = InsertTrackRecord(folder, count + 1, object);
            if (to < 0) { // no room: the launch stays on its old track
                PutI16(e + 14, -track);
                continue;
            }
            Addr r = FolderTrackRecordOf(folder, to);
            InitTrackRecord(r, object);
            // A new track takes this word from the source folder's track with the launch's old
            // number, if there is a source and such a track.
            if (source >= 0) {
                if (Addr from = FolderTrackRecordOf(source, track))
                    PutI16(r + trk::kWord4, I16(from + trk::kWord4));
            }
        }
        // All launches with the same word and object move together, so the walk finds the later
        // ones already fitting and counts none twice.
        changed += MoveLaunchesBetweenTracks(folder, object, word, to);
    }
    CacheFolderTrackCount(kTableSequences, folder);
    if (changed) Post(69, int16_t(HeaderU16(S(), hdr::kCurrentFolder)), 0);
    return changed;
}

} // namespace mizar::song
