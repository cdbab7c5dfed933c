// Track mute, arming and protection, and the check of a folder's launches against its tracks.
#include "editors/track_protection.h"

#include "audio/files/pool_entry.h"

#include "app/platform/alert.h"
#include "editors/arrange_window.h"
#include "editors/folder_tracks.h"
#include "environment/env_objects.h"
#include "midiengine/engine_notices.h"
#include "midiengine/mmc.h"
#include "midiengine/multitask.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"

#include <algorithm>

namespace mizar::editors {
namespace {

// The record bit and the mute bit share the value 0x01 but live in different bytes: record,
// protected and transient belong to kFlags2, muted to kFlags3. Testing one against the other byte
// would compile and read the wrong state.
constexpr uint8_t kProtectedBit = 0x20, kTransientBit = 0x80, kRecordBit = 0x01, kMutedBit = 0x01;
constexpr int kMessageTracksChanged = 69, kMessageTrackRow = 562;
// These are the modifier bits of a click. MuteTrackCommand builds the same values by hand: 32 is
// the right button alone, 40 is right plus Ctrl.
constexpr int kModShift = 4, kModCtrl = 8, kModRight = 32;
constexpr int kJobTrackMuted = 3;
constexpr int32_t kFixedUnarmableObject = 16;
constexpr uint32_t kSequenceColourByte = 33;
constexpr const char* kAlertUnprotectParent = "[1][This folder is part of a protected track.|Do you want to "
                                              "unprotect this track also?][Cancel|Unprotect]";
constexpr const char* kAlertProtectSong =
    "[1][Protect or Unprotect all tracks of the whole song?][Cancel|Un/Protect]";

song::SongArena* S() {
    return song::CurrentSong();
}

// Returns a pointer straight into song memory, or null without a song or a record. Callers that
// let other song code run in between fetch it again instead of keeping the old pointer.
uint8_t* record_of(int32_t folder, int track) {
    const song::Addr r = S() ? song::FolderTrackRecordOf(folder, track) : 0;
    return r ? S()->ptr(r) : nullptr;
}

// Gives -1 for a missing record, which env_object and object_type in turn accept as "no object".
int32_t object_of(int32_t folder, int track) {
    const uint8_t* r = record_of(folder, track);
    return r ? int32_t(platform::le16(r + song::trk::kObject)) : -1;
}

// Filters out negative numbers, the song's null object and any object whose bytes up to 32 past
// the colour would leave the arena, so callers need only a null test before reading type or
// colour.
const uint8_t* env_object(int32_t n) {
    song::SongArena* s = S();
    if (!s || n < 0) return nullptr;
    const song::Addr a = song::EnvObjectByNumber(n);
    if (!a || a == song::NullObject(s) || !s->contains(a + environment::envobj::kColor + 32)) return nullptr;
    return s->ptr(a);
}

int object_type(int32_t n) {
    const uint8_t* o = env_object(n);
    return o ? o[environment::envobj::kType] : -1;
}

// The header word is read as signed, so a stored 0xFFFF comes back as -1 and not as 65535.
int current_track() {
    return int16_t(song::HeaderU16(S(), song::hdr::kCurrentTrack));
}
int32_t current_folder() {
    return int16_t(song::HeaderU16(S(), song::hdr::kCurrentFolder));
}

// Walks the folder's events in order and hands over only the two launch kinds, told apart by the
// low byte of the first word. The walk ends at the end mark, at a null address or where 16 bytes
// no longer fit in the arena. The callback cannot stop it, so callers that have finished return
// early from each further call.
template <class Fn> void for_each_launch(int32_t folder, Fn&& fn) {
    song::SongArena* s = S();
    for (song::Addr e = song::FirstEventOfSequence(folder); e && s->contains(e + 16);
         e = song::NextEvent(e)) {
        const uint32_t w = song::ReadU32(s, e);
        if (w >= song::ev::kEndThreshold) break;
        const uint8_t st = uint8_t(w & 0xFF);
        if (st == song::ev::kStatusLaunch || st == song::ev::kStatusRegionLaunch) fn(e);
    }
}

// Answers -1 both for an object that is not audio and when no channel hook is installed.
// ToggleTrackRecord relies on this to tell the two ways of arming apart.
int audio_channel(int32_t object) {
    const TrackArmHooks& h = TrackProtection().hooks;
    if (object_type(object) != environment::kEnvTypeAudio || !h.audio_channel_of) return -1;
    return h.audio_channel_of(object);
}

void post_track(int code, int32_t folder, int track) {
    view::PostMsgToWindowValue(uint16_t(code), nullptr, folder, track);
}

} // namespace

TrackProtectionState& TrackProtection() {
    static TrackProtectionState s;
    return s;
}

// The hooks are carried over the reset, since they connect this state to the audio side;
// everything else goes back to its defaults.
void ResetTrackProtection() {
    TrackProtectionState& s = TrackProtection();
    const TrackArmHooks hooks = s.hooks;
    s = TrackProtectionState{};
    s.hooks = hooks;
}

// ---- Protection tests -------------------------------------------------------------------------

bool IsTrackProtected(int32_t folder, int track) {
    // Numbers below 1 name no track and count as unprotected, whereas a missing record of a real
    // number counts as protected, so that callers refuse to edit it.
    if (track < 1) return false;
    uint8_t* r = record_of(folder, track);
    if (!r) return true;
    // The test also writes: it clears the transient bit in the record each time it gets this far.
    r[song::trk::kFlags2] &= ~kTransientBit;
    return r[song::trk::kFlags2] & kProtectedBit;
}

bool CheckTrackProtected(int32_t folder, int track) {
    if (!IsTrackProtected(folder, track)) return false;
    app::ShowAlert(1, kAlertTrackProtected);
    return true;
}

// A negative number counts as protected, and 0 or no song as unprotected. Otherwise the sequence
// is protected when the parent track that launches it is, or, for a folder, when a selected launch
// inside it lies on a protected track. The silent flag suppresses only the alert, not the result.
bool IsObjectProtected(int32_t sequence, bool silent) {
    if (sequence < 0) return true;
    if (sequence == 0 || !S()) return false;
    bool hit = false;
    const int32_t parent = song::ParentFolderOf(sequence);
    if (const song::Addr launch = song::FindLaunchOfSequenceInParent(sequence); launch && parent >= 0)
        hit = IsTrackProtected(parent, -song::ReadI16(S(), launch + 14));
    if (!hit && song::IsSequenceFolder(sequence)) {
        const int count = song::GetFolderTrackCount(sequence);
        for_each_launch(sequence, [&](song::Addr e) {
            // A launch stores its track as a negative number at offset 14, so a stored -3 means
            // track 3. Zero or a positive value gives t below 1 and is passed over.
            const int t = -song::ReadI16(S(), e + 14);
            if (!hit && song::UnitSelected(e) && t >= 1 && t <= count && IsTrackProtected(sequence, t))
                hit = true;
        });
    }
    if (hit && !silent) app::ShowAlert(1, kAlertTrackProtected);
    return hit;
}

// Mode 1 deselects every selected launch on a protected track and returns how many there were. The
// other modes change no selection, stop testing at the first hit and return 0 or 1; mode 2 also
// shows the alert.
int ProtectedSelectionCheck(int32_t folder, int mode) {
    const int count = song::GetFolderTrackCount(folder);
    int found = 0;
    for_each_launch(folder, [&](song::Addr e) {
        if (found && mode != 1) return;
        const int t = -song::ReadI16(S(), e + 14);
        if (!song::UnitSelected(e) || t < 1 || t > count || !IsTrackProtected(folder, t)) return;
        // The selection flag is in byte 5 of the event, so clearing it here takes the launch out
        // of whatever edit follows on the selection.
        if (mode == 1) S()->ptr(e)[5] &= ~song::ev::kSelected;
        ++found;
    });
    if (mode != 1) found = found ? 1 : 0;
    if (mode == 2 && found) app::ShowAlert(1, kAlertTrackProtected);
    return found;
}

// ---- Launch checks ----------------------------------------------------------------------------

void CheckFolderLaunches(int32_t folder) {
    song::SongArena* s = S();
    if (!s) return;
    TrackProtectionState& g = TrackProtection();
    const int count = song::GetFolderTrackCount(folder);
    for_each_launch(folder, [&](song::Addr e) {
        const int16_t word = song::ReadI16(s, e + 14);
        // With 8 tracks, a stored -8 passes, -9 is too high, and 0 or more names no track. A bad
        // launch raises its own alert and is then skipped, because there is no track record to
        // read for it.
        if (word >= 0 || -word > count) {
            ++g.alerts_shown;
            app::ShowAlert(1, word >= 0 ? kAlertLaunchWithoutTrack : kAlertTrackTooHigh);
            return;
        }
        const int t = -word;
        const uint8_t* r = record_of(folder, t);
        uint8_t* p = s->ptr(e);
        // The launch carries a copy of its track's mute bit. It is set or cleared on each pass, so
        // a change of the track's mute reaches the launches only once this check has run.
        p[4] = uint8_t((r[song::trk::kFlags3] & kMutedBit) ? p[4] | kLaunchTrackMuted
                                                           : p[4] & ~kLaunchTrackMuted);
        // Colours are touched only while InstrumentColoursToObjects has the flag up, and then only
        // for selected launches.
        if (!g.colours_pass || !song::UnitSelected(e)) return;
        const uint8_t* o = env_object(object_of(folder, t));
        if (!o || o[environment::envobj::kType] == environment::kEnvTypeNoOutput) return;
        const uint8_t colour = o[environment::envobj::kColor] & 0x7F;
        if ((p[0] & 0xFF) == song::ev::kStatusLaunch) {
            const song::Addr h = song::SequenceByNumber(song::ReadI16(s, e + 12));
            if (h && h != song::NullObject(s) && s->contains(h + kSequenceColourByte)) {
                // Only the lower seven bits take the colour; the top bit of the byte belongs to
                // something else and is kept.
                uint8_t* c = s->ptr(h + kSequenceColourByte);
                *c = uint8_t((*c & 0x80) | colour);
            }
        } else if ((p[0] & 0xFF) == song::ev::kStatusRegionLaunch) {
            // A region keeps its colour in bits 8 to 14 of its colour word, bit 15 its own.
            if (uint8_t* r = audio::files::AudioRegionOfEvent(p)) {
                // For example, a word of 0x8012 with colour 5 becomes 0x8512: the low byte and bit
                // 15 stay as they were.
                uint8_t* word = r + audio::files::arg::kColour;
                const uint16_t v = platform::le16(word);
                platform::put_le16(word, uint16_t((v & 0x80FF) | (uint16_t(colour) << 8)));
            }
        }
    });
}

// A negative folder skips the check and the launch lengths and only posts the message, which is
// how the callers report a change of many tracks at once.
void RefreshFolderTracks(int track, int32_t folder) {
    if (folder >= 0) {
        CheckFolderLaunches(folder);
        song::UpdateLaunchLengths(folder);
    }
    view::PostMsgToWindowValue(TrackProtection().refresh_code, nullptr, folder, track);
}

void InstrumentColoursToObjects(uint8_t* content) {
    const int32_t folder = content ? ArrangeFolder(content) : current_folder();
    // The flag is shared state that CheckFolderLaunches reads, so it must be lowered again after
    // the pass or every later check would recolour the selection too.
    TrackProtection().colours_pass = true;
    CheckFolderLaunches(folder);
    song::UpdateLaunchLengths(folder);
    TrackProtection().colours_pass = false;
    view::PostMsgToWindow(48, nullptr, folder);
}

// ---- Mute -------------------------------------------------------------------------------------

void MuteTrack(int flags, int32_t folder, int track) {
    uint8_t* r = record_of(folder, track);
    if (!r) return;
    view::SetPendingUndoText("Mute Track");
    // A result of 1 from the undo step abandons the command before any track has changed.
    if (view::MakeUndoStep(view::kUndoSequence, folder) == 1) return;
    // The record is looked up again, as the pointer above was taken before the undo step ran.
    r = record_of(folder, track);
    // The new state comes from the clicked track alone. In the wide variants the others are given
    // this same state and are not toggled one by one.
    const bool now_muted = !(r[song::trk::kFlags3] & kMutedBit);
    const int32_t object = object_of(folder, track);
    if (flags & kModRight) {
        if (flags & kModCtrl)
            song::FolderTracksApply(-1, 5, now_muted ? 1 : 0, object);
        else
            song::FolderTracksApply(folder, 4, now_muted ? 1 : 0, 0);
        // With a folder of -1 this only posts the message; the launches of the clicked folder get
        // their mute bits from the check further down.
        RefreshFolderTracks(-1, -1);
    } else {
        r[song::trk::kFlags3] =
            uint8_t(now_muted ? r[song::trk::kFlags3] | kMutedBit : r[song::trk::kFlags3] & ~kMutedBit);
        RefreshFolderTracks(track, folder);
    }
    view::PostMsgToWindow(41, nullptr, folder);
    CheckFolderLaunches(folder);
    song::UpdateLaunchLengths(folder);
    // The job is posted on muting only, not on unmuting.
    if (now_muted) midi::PostMultitaskJobArgs(kJobTrackMuted, folder, track, 0);
    const int type = object_type(object);
    if (type == environment::kEnvTypeAudio || type == environment::kEnvTypeNoOutput)
        if (auto f = TrackProtection().hooks.rebuild_audio_playback) f();
}

int MuteTrackCommand(int argument) {
    // An argument with bit 0x100 only asks whether the command is available and changes nothing.
    if (argument & 0x100) return 1;
    static constexpr int kFlags[3] = {0, 32, 40};
    // Anything above 2 is treated as 2, so the table is not read past its end: 0 is the track, 1
    // the right click, 2 the right click with Ctrl.
    const int a = std::clamp(argument & 0xFF, 0, 2);
    MuteTrack(kFlags[a], current_folder(), current_track());
    return 0;
}

// ---- Arming -----------------------------------------------------------------------------------

bool ToggleTrackRecord(int32_t folder, int track) {
    uint8_t* r = record_of(folder, track);
    if (!r || IsTrackProtected(folder, track)) return false;
    const int32_t object = object_of(folder, track);
    TrackProtectionState& g = TrackProtection();
    const int channel = audio_channel(object);
    // Audio tracks are armed by channel through the hooks, and the record bit in the track record
    // is left alone.
    if (channel >= 0) {
        if (g.hooks.toggle_audio_arm) g.hooks.toggle_audio_arm(channel);
        const int state = g.hooks.audio_arm_state ? g.hooks.audio_arm_state(channel) : 0;
        if (state > 0) midi::SelectTrack(track, folder);
        post_track(kMessageTrackRow, folder, track);
        // The whole bitmap is read back from the hook, not just this channel, so that
        // ReceiveArmStates later compares an incoming message with the true states. Channel c sits
        // at position 5 + c.
        for (int c = 0; c < 128; ++c)
            g.arm_bitmap[size_t(5 + c)] = g.hooks.audio_arm_state && g.hooks.audio_arm_state(c) > 0 ? 1 : 0;
        return true;
    }
    // An audio object that got this far has no channel, so it cannot be armed.
    if (object == kFixedUnarmableObject || object_type(object) == environment::kEnvTypeAudio) return false;
    // Leaving an audio (or otherwise unarmable) current track clears every record bit first.
    const int32_t cf = current_folder();
    const int ct = current_track();
    const int32_t cobj = object_of(cf, ct);
    const bool current_armable =
        record_of(cf, ct) && cobj != kFixedUnarmableObject && object_type(cobj) != environment::kEnvTypeAudio;
    if (!current_armable) {
        song::FolderTracksApply(cf, 3, kRecordBit, 0);
        // The clicked folder is cleared separately only when it differs from the current one.
        if (cf != folder) song::FolderTracksApply(folder, 3, kRecordBit, 0);
        post_track(kMessageTrackRow, folder, -1);
    }
    r = record_of(folder, track);
    // If the bits were cleared above, this toggle arms the track even if it was armed before the
    // click.
    r[song::trk::kFlags2] ^= kRecordBit;
    if (r[song::trk::kFlags2] & kRecordBit) midi::SelectTrack(track, folder);
    post_track(kMessageTrackRow, folder, track);
    return true;
}

// ---- Protect button ---------------------------------------------------------------------------

void ProtectButtonClick(int32_t folder, int track, int modifiers) {
    uint8_t* r = record_of(folder, track);
    if (!r) return;
    // As with mute, the clicked track decides the direction for all tracks in the wide variants.
    const bool protect = !(r[song::trk::kFlags2] & kProtectedBit);
    if (modifiers & kModRight) {
        if (modifiers & kModShift) {
            // Answer 2 is the second button, the one that goes ahead; any other answer leaves the
            // song as it is.
            if (app::ShowAlert(1, kAlertProtectSong) != 2) return;
            song::FolderTracksApply(-1, 9, protect ? 1 : 0, 0);
        } else {
            song::FolderTracksApply(folder, 9, protect ? 1 : 0, 0);
        }
        RefreshFolderTracks(-1, -1);
        return;
    }
    r[song::trk::kFlags2] ^= kProtectedBit;
    post_track(kMessageTrackRow, folder, track);
    // Only unprotecting goes on from here: a folder's contents stay blocked while the parent track
    // that launches it is protected, so the user is asked about that one too.
    if (protect) return;
    const int32_t parent = song::ParentFolderOf(folder);
    const song::Addr launch = parent >= 0 ? song::FindLaunchOfSequenceInParent(folder) : 0;
    if (!launch) return;
    const int pt = -song::ReadI16(S(), launch + 14);
    if (!IsTrackProtected(parent, pt) || pt < 1) return;
    if (app::ShowAlert(1, kAlertUnprotectParent) != 2) return;
    record_of(parent, pt)[song::trk::kFlags2] &= ~kProtectedBit;
    post_track(kMessageTrackRow, parent, pt);
}

// ---- MMC arm states ---------------------------------------------------------------------------

bool ReceiveArmStates(const uint8_t* m, size_t size) {
    constexpr size_t kCountAt = 5, kBitmapAt = 8;
    if (!m || size <= kBitmapAt) return false;
    const int count = m[kCountAt];
    if (count < 2) return false;
    // The count byte includes two bytes that stand before the bitmap, hence the subtraction. The
    // length is then limited by the largest bitmap and by the bytes that really arrived.
    size_t bytes = std::min<size_t>(size_t(count - 2), kArmBitmapMaxBytes);
    bytes = std::min(bytes, size - kBitmapAt);
    TrackProtectionState& g = TrackProtection();
    bool changed = false;
    for (size_t i = 0; i < bytes; ++i) {
        const uint8_t b = m[kBitmapAt + i];
        if (b & 0x80) break; // the end of the message, not a bitmap byte
        for (int bit = 0; bit < 7; ++bit) {
            // Each byte carries seven positions, lowest bit first, and the first five positions
            // belong to no channel. Channel 0 is therefore byte 0 bit 5, and channel 2 is position
            // 7, byte 1 bit 0.
            const size_t pos = i * 7 + size_t(bit);
            if (pos < 5 || pos >= size_t(kArmBitmapPositions)) continue;
            const uint8_t on = (b >> bit) & 1;
            // The hook toggles and does not set, so it may be called only where the incoming state
            // differs; calling it for an equal bit would flip a channel that was already right.
            if (on == g.arm_bitmap[pos]) continue;
            g.arm_bitmap[pos] = on;
            if (g.hooks.toggle_audio_arm) g.hooks.toggle_audio_arm(int(pos - 5));
            changed = true;
        }
    }
    if (changed) view::PostMsgToWindow(kMessageTracksChanged, nullptr, -1);
    return changed;
}

// The reverse of the unpacking in ReceiveArmStates. Channel 10 sits at position 15, which gives
// byte 2 bit 1, so that byte gets 0x02. Bit 7 stays clear in each byte, as the receiver takes it
// for the end of the message.
std::array<uint8_t, kArmBitmapMaxBytes> PackedArmBitmap() {
    std::array<uint8_t, kArmBitmapMaxBytes> out{};
    const TrackProtectionState& g = TrackProtection();
    for (size_t pos = 0; pos < size_t(kArmBitmapMaxBytes) * 7; ++pos)
        if (g.arm_bitmap[pos]) out[pos / 7] |= uint8_t(1 << (pos % 7));
    return out;
}

} // namespace mizar::editors
