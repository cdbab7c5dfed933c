// Record, the count-in and the record-arm checks, the start and the end of a take and the
// keeping of its sequences.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/platform/alert.h"
#include "audio/engine/play_segments.h"
#include "audio/engine/song_transport.h"
#include "environment/env_objects.h"
#include "midiengine/mmc.h"
#include "midiengine/object_processors.h"
#include "midiengine/sequencer_input.h"
#include "midiengine/transport.h"
#include "midiengine/vs_link.h"
#include "midifunctions/sequencer_helpers.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/folder_ops.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/neighbours.h"
#include "song/sequence.h"
#include "song/signature_grid.h"
#include "transport_internal.h"

namespace mizar::midi {

namespace th = transporthdr;
using namespace tx;

namespace {

// Carries a recording from the record command to launches in the arrange. RecordArmChecks decides
// whether the current track may record and sets record mode; RecordPrepare then readies the
// selection or the span to replace. RecordOff ends audio first and then calls EndTake, which
// settles the replaced span and has RecordStartChecks turn the recorded events into named
// sequences. The steps share the Transport() record and the song header. Their order matters: the
// arm checks fill in the start positions and the audio channel that later steps read, and EndTake
// keeps takes only while record mode is still on.
constexpr const char* kAlertAutomationFolder =
    "[1][You cannot record into the Automation Folder.|Please select a track in the arrange window.][Cancel]";
constexpr const char* kAlertNotRecordingFolder =
    "[2][Caution!|Top Window is NOT|the current recording folder!][Abort|Record]";
constexpr const char* kAlertNoTrackArm = "[1][No Recording Track|specified][Cancel]";
constexpr const char* kAlertNoFolder = "[3][No Recording Folder|specified!][ABORT]";
constexpr const char* kAlertNoTrackKeep = "[3][No Recording Track|specified!][ABORT]";
constexpr const char* kAlertUndefinedTrack = "[1][Undefined Recording Track][EXIT]";
constexpr const char* kAlertNoLaunch = "[3][Couldn't create Launch!][ABORT]";
constexpr const char* kAlertAlreadyRecording = "[1][Already recording...][OK]";

// 245,760 units. Positions are masked to multiples of 256 in several places below, and a quarter
// is 960 such steps.
constexpr SongPosition kQuarter = 0x3C000;
constexpr int kMessageTrackAdded = 69, kMessageRecordingKept = 73, kMessageSelectionChanged = 563,
              kMessageReplace = 1034;

// Gives -1 without a song, as CurrentTrack gives 0. TrackObject and TrackProtected turn both
// values down, so a missing song ends there as a missing track.
int16_t CurrentFolder() {
    song::SongArena* s = Song();
    return s ? int16_t(song::HeaderU16(s, th::kCurrentFolder)) : -1;
}
int16_t CurrentTrack() {
    song::SongArena* s = Song();
    return s ? int16_t(song::HeaderU16(s, th::kCurrentTrack)) : 0;
}

// Reads the object number from the track's record, or gives -1 when the folder, the track or its
// record is missing. Tracks count from 1, so track 0 is refused.
int32_t TrackObject(int32_t folder, int track) {
    if (folder < 0 || track < 1) return -1;
    song::Addr r = song::FolderTrackRecordOf(folder, track);
    return r ? int32_t(platform::le16(Song()->ptr(r + song::trk::kObject))) : -1;
}

const uint8_t* ObjectBytes(int32_t n) {
    song::SongArena* s = Song();
    song::Addr a = s && n >= 0 ? environment::EnvObjectOfSong(s, n) : 0;
    return a ? s->ptr(a) : nullptr;
}

// Bit 0x20 of a track's flags protects it from recording and editing.
bool TrackProtected(int32_t folder, int track) {
    if (folder < 0 || track < 1) return false;
    song::Addr r = song::FolderTrackRecordOf(folder, track);
    return r && (Song()->ptr(r + song::trk::kFlags2)[0] & 0x20);
}

// Selected launches on protected tracks are left out of the take's edits.
void DeselectProtectedLaunches(int32_t folder) {
    if (folder < 0) return;
    song::SongArena* s = Song();
    bool changed = false;
    song::Addr list = song::EventsOfObject(song::kTableSequences, folder);
    for (song::Addr e = list ? song::FirstEventAt(list) : 0; e && !song::IsEndWord(song::UnitWord(e));
         e = song::NextEvent(e)) {
        if (song::UnitStatus(e) != 0x20 || !song::UnitSelected(e) || song::EventUnitCount(e) < 3) continue;
        // A launch stores its track negated: a stored -3 gives track 3. RecordStartChecks searches
        // with -CurrentTrack() for the same reason.
        int track = -int16_t(platform::le16(s->ptr(e + 14)));
        if (!TrackProtected(folder, track)) continue;
        s->ptr(e)[5] &= uint8_t(~song::ev::kSelected);
        changed = true;
    }
    // One message after the walk is enough for the whole folder, and none is posted when no launch
    // changed.
    if (changed) Post(kMessageSelectionChanged, folder, 0);
}

bool IsAudioObject(const uint8_t* o) {
    return o && o[environment::envobj::kType] == environment::kEnvTypeAudio;
}
// An audio object's channel ("Cha", from 1).
int AudioChannelOf(const uint8_t* o) {
    return int16_t(platform::le16(o + 142));
}

// Zero and negative positions count as no position, and so does kNoPunchIn, which stands for a
// punch-in that is not set.
bool InRange(SongPosition p) {
    return p > 0 && p < kNoPunchIn;
}

// Arms a take that starts when the external machine starts playing.
void ArmForExternalStart() {
    // Record mode is set before the play command leaves, so the song is already armed when the
    // machine reacts.
    SetB(th::kRecordMode, 1);
    Transport().armed_by_external_start = true;
    MmcSendIfEnabled(kMmcPlay);
}

int StartAudioRecording(SongPosition at) {
    TransportStateRecord& t = Transport();
    // A negative channel means a MIDI take. There is no audio to start, so 1 lets the caller go
    // on; 0 is kept for audio that is already recording or could not start.
    if (t.audio_channel < 0) return 1;
    if (AudioRecording()) {
        app::ShowAlert(1, kAlertAlreadyRecording);
        return 0;
    }
    if (audio::AudioRecordStart(t.audio_channel, at) < 1) return 0;
    SetB(th::kAudioRecording, 1);
    return 1;
}

} // namespace

void FitTakeName(const char* base, int pass, char out[32]) {
    char suffix[24];
    if (pass > 1)
        std::snprintf(suffix, sizeof suffix, "*recorded#%d", pass);
    else
        std::snprintf(suffix, sizeof suffix, "*recorded");
    // Sequence names start with the marker character the lists and the arrange draw over (a
    // blank, or '*' when muted): the name proper follows it.
    size_t room = 31 - 1 - std::strlen(suffix);
    // The 32 bytes hold the marker, the name, the suffix and a closing zero. "*recorded" has 9
    // characters and leaves 21 for the name; "*recorded#2" has 11 and leaves 19. A longer base is
    // cut, so that the pass number survives.
    size_t n = std::min(std::strlen(base ? base : ""), room);
    // Clearing the buffer also supplies the closing zero, as the copies below do not write one.
    std::memset(out, 0, 32);
    out[0] = ' ';
    if (n) std::memcpy(out + 1, base, n);
    std::memcpy(out + 1 + n, suffix, std::strlen(suffix));
}

int TrackMidiChannel(int32_t folder, int track) {
    const uint8_t* o = ObjectBytes(TrackObject(folder, track));
    // The number comes from objects of the audio type; a missing track or an object of another
    // type gives -1.
    if (!IsAudioObject(o)) return -1;
    return AudioChannelOf(o);
}

int CurrentTrackMidiChannel() {
    song::SongArena* s = Song();
    if (!s) return -1;
    return TrackMidiChannel(CurrentFolder(), int16_t(song::HeaderU16(s, 296)));
}

// ---- Locate for record ----------------------------------------------------------------------

void LocateForRecord(SongPosition position) {
    song::SongArena* s = Song();
    if (!s) return;
    TransportStateRecord& t = Transport();
    // Source 0 is internal sync: the locate and the count-in that follows run on the song's own
    // clock.
    SetB(th::kSyncSource, 0);
    t.last_play_start = position;
    SongPosition p = position;
    int8_t count = int8_t(B(th::kCountIn));
    // With this bit a pre-roll takes the place of the count-in. It is stored in fifths of a
    // millisecond: 10000 / 5 gives 2000 ms, converted as 2,000,000 microseconds. A value from 0 to
    // 4 divides to 0 and moves nothing.
    bool absolute = B(th::kPreRollOptions) & 0x01;
    if (count != 0 && !absolute) {
        // A negative count-in changes how the position is snapped, but neither branch below then
        // moves the start back.
        p = SnapTransportPosition(p, count < 0 ? (2 | 0x200) : 1);
        t.last_play_start = p;
        // Read one MIDI clock before the position, so that at a signature change the bar length is
        // that of the bars being counted in, not of the bar that begins here.
        song::SignatureGrid g = song::SignatureGridAt(s, p - kUnitsPerMidiClock);
        // Settings 1 to 6 go back that many bars. Settings 7 to 15 go back in quarters, less five:
        // 7 gives 2 quarters and 15 gives 10.
        if (count >= 1 && count <= 6)
            p -= count * g.bar_length;
        else if (count >= 7 && count <= 15)
            p -= (count - 5) * kQuarter;
    } else if (absolute && W(th::kPreRoll) / 5 != 0) {
        // The pre-roll counts in milliseconds of song time before the position.
        p -= EngineMicrosecondsToPosition(int64_t(W(th::kPreRoll) / 5) * 1000, W(th::kTempo));
    }
    // A record_start of 0 marks a new take, which is why TransportRecord clears it before calling.
    // The take's start then includes the count-in, while requested_record keeps the position asked
    // for, where audio recording is to begin.
    if (t.record_start == 0) {
        t.record_start = p;
        t.requested_record = position;
    }
    LocateWithPause(p, 0);
    UpdateCycle();
}

// ---- Takes ------------------------------------------------------------------------------------

namespace {

// Notes still held when the take ended keep the recorder's placeholder length: they last to the
// take's end.
void CloseHeldNotes(int32_t take, SongPosition end) {
    song::SongArena* s = Song();
    song::Addr list = song::EventsOfObject(song::kTableSequences, take);
    for (song::Addr e = list ? song::FirstEventAt(list) : 0; e && !song::EventListEndsAt(e);
         e = song::NextEvent(e)) {
        if ((song::UnitStatus(e) & 0xF0) != 0x90 || song::EventUnitCount(e) < 2) continue;
        uint8_t* length = s->ptr(e + song::ev::kUnit);
        if (platform::le32(length) != kPlaceholderLength) continue;
        // Both ends are cut to multiples of 256, and a note at or behind the end still gets 256.
        // The length is stored negated with 0x80 in its low byte: a note at 0x3C000 and an end at
        // 0x4E210 give 0x12200, written as 0xFFFEDE80.
        int32_t span = std::max<int32_t>((end & 0x7fffff00) - int32_t(song::UnitWord(e) & 0x7fffff00u), 256);
        platform::put_le32(length, (uint32_t(-(span & ~0xff)) & 0xffffff00u) | 0x80);
    }
}

} // namespace

// ---- Replace ----------------------------------------------------------------------------------

namespace {

void PunchOutSplit();

int32_t LaunchStart(song::Addr launch) {
    return int32_t(song::UnitWord(launch) & 0x7fffff00u);
}

// Where a song position lies among the launches of a folder: they count from the song start.
int32_t LaunchListPosition(int32_t folder, SongPosition position) {
    return song::FolderListPosition(folder, position) - kBar1 + W(th::kSongStart);
}

// The selected launches of the record folder are split at the punch-in: the parts before it stay,
// the parts from it on are marked for the take to replace.
void ReplaceSplitAtPunchIn(int32_t folder, SongPosition start) {
    TransportStateRecord& t = Transport();
    t.replace_marked.clear();
    const int32_t at = LaunchListPosition(folder, start);
    // The numbers are gathered before the first split, because splitting changes the list this
    // walk runs over.
    std::vector<int32_t> chosen;
    song::Addr list = song::EventsOfObject(song::kTableSequences, folder);
    for (song::Addr e = list ? song::FirstEventAt(list) : 0; e && !song::EventListEndsAt(e);
         e = song::NextEvent(e))
        if (song::UnitStatus(e) == song::ev::kStatusLaunch && song::UnitSelected(e) &&
            song::EventUnitCount(e) >= 3)
            chosen.push_back(platform::le16(Song()->ptr(e + 12)));
    for (int32_t n : chosen) {
        song::Addr l = song::FindSequenceLaunch(song::EventsOfObject(song::kTableSequences, folder), n);
        if (!l) continue;
        // A launch starting at or after the punch-in lies wholly in the part to be replaced and
        // needs no cut.
        if (LaunchStart(l) >= at) {
            t.replace_marked.push_back(n);
            continue;
        }
        int32_t after = song::SplitLaunchAt(folder, n, at);
        // The split returns the number of the part behind the cut. Without a positive one the
        // launch is not marked, and the walk below leaves it unselected.
        if (after > 0) t.replace_marked.push_back(after);
    }
    // What is kept is shown unselected, what the take replaces selected.
    list = song::EventsOfObject(song::kTableSequences, folder);
    for (song::Addr e = list ? song::FirstEventAt(list) : 0; e && !song::EventListEndsAt(e);
         e = song::NextEvent(e)) {
        if (song::UnitStatus(e) != song::ev::kStatusLaunch || song::EventUnitCount(e) < 3) continue;
        int32_t n = platform::le16(Song()->ptr(e + 12));
        bool marked =
            std::find(t.replace_marked.begin(), t.replace_marked.end(), n) != t.replace_marked.end();
        uint8_t& b = Song()->ptr(e)[5];
        b = marked ? uint8_t(b | song::ev::kSelected) : uint8_t(b & ~song::ev::kSelected);
    }
}

// At the punch-out the marked launches are split again: the parts behind it stay, and with
// Replace in force the parts the take recorded over go.
void ReplaceSplitAtPunchOut(int32_t folder, SongPosition end) {
    TransportStateRecord& t = Transport();
    std::vector<int32_t> marked;
    // Swapping empties the stored marks, so a later call cannot split or delete the same launches
    // again.
    marked.swap(t.replace_marked);
    const int32_t at = LaunchListPosition(folder, end);
    for (int32_t n : marked) {
        song::Addr l = song::FindSequenceLaunch(song::EventsOfObject(song::kTableSequences, folder), n);
        // A launch that starts at or after the punch-out lies behind the take and stays whole.
        if (!l || LaunchStart(l) >= at) continue;
        song::SplitLaunchAt(folder, n, at);
        if (!B(th::kReplaceInForce)) continue;
        // After the split this number names the part before the cut, the one recorded over. It is
        // looked up anew, so the address found before the split is not used on the changed list.
        l = song::FindSequenceLaunch(song::EventsOfObject(song::kTableSequences, folder), n);
        if (l) song::DeleteEventAndObject(l, folder);
    }
    song::UpdateLaunchLengths(folder);
    Post(kMessageSelectionChanged, folder, 0);
}

} // namespace

// ---- Arming ---------------------------------------------------------------------------------

namespace {

constexpr const char* kAlertCreateTrack =
    "[1][No track is available for recording on this instrument. Do you want to "
    "create a new track in the current recording folder?][Cancel|Create]";

// The current track lies in the automation folder: when the folder the arrange shows has a track
// of the same object, a new track below it may take the recording. True when it was made and is
// now the current track.
bool OfferTrackOutsideAutomation() {
    song::SongArena* s = Song();
    const int32_t automation = int32_t(song::HeaderU32(s, th::kAutomationFolder));
    const int32_t object = TrackObject(CurrentFolder(), CurrentTrack());
    if (object < 0) return false;
    int32_t top = -1;
    // The hook names the folder on show. Without a hook, or when it answers with a negative
    // number, the root folder stands in.
    if (auto f = TransportHooks().top_arrange_folder) top = f();
    if (top < 0) top = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
    if (top <= 0 || top == automation) return false;
    int found = 0;
    for (int t = 1, n = song::GetFolderTrackCount(top); t <= n && !found; ++t)
        if (TrackObject(top, t) == object) found = t;
    // The question comes up once a matching track is known to exist. 2 is the second button,
    // Create; with Cancel the current folder and track stay as they were.
    if (!found || app::ShowAlert(1, kAlertCreateTrack) != 2) return false;
    const int track = song::AddFolderTrack(top, found + 1, object);
    if (track < 1) return false;
    song::SetHeaderU16(s, th::kCurrentFolder, uint16_t(top));
    song::SetHeaderU16(s, th::kCurrentTrack, uint16_t(track));
    Post(kMessageTrackAdded, top, track);
    return true;
}

} // namespace

int RecordArmChecks() {
    song::SongArena* s = Song();
    if (!s) return 0;
    // An armed song counts as passed. Running the setup again would reset the cycle pass and the
    // start positions of the take in progress.
    if (Armed()) return 1;
    TransportStateRecord& t = Transport();
    t.cycle_pass = 0;
    SongPosition p = W(th::kSongPosition);
    // These starts serve a punch-in during playback. When the song has to be started first,
    // LocateForRecord sets them again.
    if (InRange(p)) t.record_start = t.requested_record = t.last_play_start = p;
    int16_t folder = CurrentFolder();
    int32_t automation = int32_t(song::HeaderU32(s, th::kAutomationFolder));
    if (automation > 0 && folder == automation) {
        if (!OfferTrackOutsideAutomation()) {
            app::ShowAlert(1, kAlertAutomationFolder);
            return 0;
        }
        // The offer has moved the current folder to the one with the new track, so the value read
        // above no longer holds.
        folder = CurrentFolder();
    }
    if (auto f = TransportHooks().top_arrange_folder) {
        int32_t shown = f();
        // 1 is Abort. With Record the take still goes to the current recording folder, not to the
        // one on show.
        if (shown >= 0 && shown != folder && app::ShowAlert(2, kAlertNotRecordingFolder) == 1) return 0;
    }
    int track = CurrentTrack();
    int32_t object = TrackObject(folder, track);
    const uint8_t* o = ObjectBytes(object);
    bool ok = folder >= 0 && track >= 1 && o;
    // Reset before the track is examined: a channel left from an earlier take would make
    // StartAudioRecording start audio for a MIDI track.
    t.audio_channel = -1;
    // A software instrument's track records MIDI as an instrument's track does.
    const AudioObjectHooks& audio = AudioObjectServices();
    const bool software_instrument = ok && IsAudioObject(o) && audio.is_instrument && audio.is_instrument(o);
    if (ok && IsAudioObject(o) && !software_instrument) {
        t.audio_channel = AudioChannelOf(o);
        // An audio track passes if its channel is armed in the audio engine; other tracks are
        // judged by their protect bit.
        ok = audio::AudioChannelArmed(t.audio_channel);
    } else if (ok) {
        ok = !TrackProtected(folder, track);
    }
    if (!ok) {
        app::ShowAlert(1, kAlertNoTrackArm);
        return 0;
    }
    song::CompactMasterPointers(); // the engine takes its take numbers from these free slots
    song::SetHeaderU32(s, th::kTakeTop, song::HeaderU32(s, th::kRecordTop));
    SetB(th::kRecordMode, 1);
    t.record_start_announced = true;
    // Takes closed before this point are marked as seen, so that TakeSequences does not hand an
    // older one to the new take.
    t.takes_seen = Recording().takes;
    RecalcLocatorsAndPunch();
    song::AttachRecordSequence();
    return 1;
}

// Runs after the arm checks, which supply requested_record. RecordToggle passes `undo` as true
// because it has made no undo step; TransportRecord has made its own and passes false. Without a
// current folder the Replace state is reset and nothing else happens.
void RecordPrepare(bool undo) {
    song::SongArena* s = Song();
    if (!s) return;
    TransportStateRecord& t = Transport();
    SongPosition start = std::max(t.requested_record, audio::SongTransport().record_position);
    t.farthest = 0;
    t.replace_folder = -1;
    t.replace_erase_start = 0;
    t.replace_marked.clear();
    int16_t folder = CurrentFolder();
    if (folder < 0) return;
    uint8_t options = B(th::kRecordOptions);
    if (B(th::kReplaceInForce)) {
        t.replace_folder = folder;
        // With Drop on, the part to replace begins at the punch-in, wherever the song was when
        // recording began.
        if (B(th::kDropOn)) start = W(th::kPunchIn);
        int selected = song::SelectLaunchesInRange(song::kTableSequences, folder,
                                                   song::FolderListPosition(folder, start), kNoPunchIn,
                                                   CurrentTrack(), 1, false);
        if (undo) UndoStep(4, "Eraser Recording");
        if (selected > 0 && (options & kRecMergeWithSelected)) {
            // No launch is split when merging. A non-zero start here tells PunchOutSplit to erase
            // the events from this position to the end of the take.
            t.replace_erase_start = start;
            Post(kMessageSelectionChanged, folder, 0);
        } else if (selected > 0) {
            ReplaceSplitAtPunchIn(folder, start);
            // The punch-out is known already: the span is cleared before the take fills it.
            if (B(th::kDropOn)) PunchOutSplit();
        }
        return;
    }
    if (undo) {
        DeselectProtectedLaunches(folder);
        UndoStep(4, "Recording");
    }
    uint8_t automation_mode = B(th::kAutomationMode);
    // The selection survives when the take is to merge into it, or when automation mode 1 or 2 is
    // set and no audio is being recorded.
    bool keep_selection = (options & kRecMergeWithSelected) ||
                          ((automation_mode == 1 || automation_mode == 2) && !AudioRecording());
    if (!keep_selection) song::DeselectAllEvents(song::EventsOfObject(song::kTableSequences, folder));
}

// ---- Record ---------------------------------------------------------------------------------

void TransportRecord(int repeat) {
    song::SongArena* s = Song();
    if (!s) return;
    TransportStateRecord& t = Transport();
    TransportStartMark() = 1; // outside devices that hold their requests while the song plays
    // Record during playback punches in on the spot, without a locate or a count-in.
    if (Playing() && !Armed() && repeat == 0) {
        RecordToggle(0);
        return;
    }
    if (IsMmcControlObject() || Modifiers() == 16) {
        MmcSendIfEnabled(kMmcRecordStrobe);
        return;
    }
    if (Slaved() && !Playing()) {
        ArmForExternalStart();
        return;
    }
    t.count_in_pending = int8_t(B(th::kCountIn)) < 0;
    // Record on a song that is already armed sets up no second take; if the song is running, it
    // goes back to the last play position.
    if (Armed() && repeat == 0) {
        if (CurrentFolder() >= 0) song::UpdateLaunchLengths(CurrentFolder());
        t.record_start_announced = true;
        if (Playing() && !B(th::kPaused)) GotoLastPlayPosition(1);
        return;
    }
    t.tempo_undo_pending = true;
    t.tempo_recorded = false;
    if (!RecordArmChecks()) return;
    bool start_playback = false;
    if (repeat == 0) {
        DeselectProtectedLaunches(CurrentFolder());
        if (UndoStep(4, B(th::kReplaceInForce) ? "Eraser Recording" : "Recording") == 1) {
            // RecordArmChecks has already switched record mode on, so a result of 1 from the undo
            // step must switch it off again before leaving.
            SetB(th::kRecordMode, 0);
            RecalcLocatorsAndPunch();
            return;
        }
        if (!Playing() && !Slaved()) {
            SongPosition from = B(th::kCycleOn) && LocatorsInOrder() ? LeftLocator() : W(th::kSongPosition);
            // At or behind the punch-out the song would run on past the span to record, so it
            // starts from the punch-in instead.
            if (B(th::kDropOn) && !B(th::kCycleOn) && from >= W(th::kPunchOut)) from = W(th::kPunchIn);
            // 0 lets LocateForRecord set the starts anew; the values from RecordArmChecks would
            // otherwise stay, without the count-in.
            t.record_start = 0;
            LocateForRecord(from);
            start_playback = true;
        }
    } else {
        // The last take's launch goes; the new one replaces it.
        int16_t folder = CurrentFolder();
        int32_t last = int32_t(song::HeaderU32(s, th::kKeptSequence));
        // The number is compared together with the folder it was kept in, so after a change of
        // folder nothing is deleted.
        if (folder >= 0 && last > 0 && int32_t(song::HeaderU32(s, th::kKeptFolder)) == folder) {
            song::Addr l =
                song::FindSequenceLaunch(song::EventsOfObject(song::kTableSequences, folder), last);
            if (l) song::DeleteEventAndObject(l, folder);
        }
        UndoStep(4, "Recording");
        // A position found by CaptureLastTake comes first, so a repeat after a capture begins
        // where the captured take did.
        SongPosition at = t.capture_position ? t.capture_position : t.record_start;
        t.record_start = t.requested_record = t.last_play_start = at;
        RecalcLocatorsAndPunch();
        GotoLastPlayPosition(1);
        RecordPrepare(false);
        return;
    }
    // Audio recording starts before playback, so the channel is already recording when the song
    // begins to move. If it fails, the stop also serves the case where the song was running.
    if (!AudioRecording() && t.audio_channel >= 0) {
        if (!StartAudioRecording(t.requested_record)) {
            TransportStop(1);
            return;
        }
    }
    if (start_playback) {
        int started = TransportStart();
        // A start held back until the first note is no failure, and the take is prepared all the
        // same.
        if (!started && !t.waiting_for_note) return;
    }
    RecordPrepare(false);
}

int RecordCommand(int parameter) {
    // Bit 0x200 asks for the state instead of acting on it; RecordToggle, ReplaceCommand and
    // AutomationRecordMode read it the same way.
    if (parameter & 0x200) return Armed();
    TransportRecord(0);
    return 1;
}

int RecordToggle(int parameter) {
    if (parameter & 0x200) return Armed();
    if (!Song()) return 0;
    if (Armed()) {
        RecordOff(true);
        return 1;
    }
    if (IsMmcControlObject()) {
        MmcSendIfEnabled(Transport().armed_by_external_start ? kMmcRecordExit : kMmcRecordStrobe);
        return 1;
    }
    if (Slaved() && !Playing()) {
        ArmForExternalStart();
        return 1;
    }
    Transport().tempo_undo_pending = true;
    Transport().tempo_recorded = false;
    if (!RecordArmChecks()) return 0;
    // A MIDI take returns 1 here as well, so this branch is for audio that did not start. The song
    // is armed by then, hence the RecordOff.
    if (!StartAudioRecording(W(th::kSongPosition))) {
        if (Armed()) RecordOff(false);
        return 0;
    }
    RecordPrepare(true);
    return 1;
}

void RecordOff(bool) {
    song::SongArena* s = Song();
    if (!s) return;
    if (AudioRecording()) {
        // Audio is ended first, at the present position; EndTake then clears record mode and keeps
        // the recorded sequences.
        audio::AudioRecordEnd(W(th::kSongPosition));
        SetB(th::kAudioRecording, 0);
    }
    EndTake();
    TransportStateRecord& t = Transport();
    if (t.tempo_recorded) {
        song::MoveObjectToRecordPosition(song::kTableTempo, 0, true);
        t.tempo_recorded = false;
    }
}

// ---- Ending a take --------------------------------------------------------------------------

namespace {

void PunchOutSplit() {
    TransportStateRecord& t = Transport();
    if (t.replace_folder < 0) return;
    int32_t folder = t.replace_folder;
    // Cleared at once, so that the span is handled one time per take. With Drop on RecordPrepare
    // may have called this already, and the call from EndTake then returns above.
    t.replace_folder = -1;
    // The smaller of the farthest position and the audio side's end, if that is positive: 0x100000
    // and 0xF0000 give 0xF0000. With Drop on the punch-out overrides it, which the call from
    // RecordPrepare depends on, since farthest is still 0 then.
    SongPosition end = std::min(
        t.farthest, audio::SongTransport().record_end > 0 ? audio::SongTransport().record_end : t.farthest);
    if (B(th::kDropOn)) end = W(th::kPunchOut);
    if (B(th::kRecordOptions) & kRecMergeWithSelected) {
        if (t.replace_erase_start) {
            song::DeleteEventsInRange(song::kTableSequences, folder,
                                      song::FolderListPosition(folder, t.replace_erase_start),
                                      song::FolderListPosition(folder, end), 0);
            t.replace_erase_start = 0;
        }
    } else if (!t.replace_marked.empty()) {
        ReplaceSplitAtPunchOut(folder, end);
    }
}

} // namespace

void EndTake() {
    song::SongArena* s = Song();
    if (!s) return;
    TransportStateRecord& t = Transport();
    t.count_in_pending = false;
    t.record_start_announced = false;
    t.waiting_for_note = false;
    Recording().wait_for_note = false;
    int16_t folder = CurrentFolder();
    if (Armed() && folder >= 0) {
        t.farthest = std::max(t.farthest, W(th::kSongPosition));
        // Record mode goes off before the take is kept. The test above has to come first, as it is
        // what shows that a take was running.
        SetB(th::kRecordMode, 0);
        PunchOutSplit();
        // RecordStartChecks updates the lengths itself when it keeps something; a result of 0
        // leaves that to this line.
        if (RecordStartChecks(false) == 0) song::UpdateLaunchLengths(folder);
        song::ResetFreeMasterPointerList(); // the engine's take numbers are only for a running take
    }
    // Needed for the way round the block above, when the song was not armed or has no current
    // folder.
    SetB(th::kRecordMode, 0);
    RecalcLocatorsAndPunch();
}

namespace {

// The takes the record structure holds for this take: one the engine closed at a cycle jump
// since the last keep, then what the record buffer holds now. `jumped` tells how many of them
// (0 or 1, the first) the engine closed at a cycle jump.
int TakeSequences(int32_t* out, int max, int* jumped) {
    song::SongArena* s = Song();
    // The recorded events belong to the song the engine holds; for another song there is nothing
    // to take.
    if (!s || s != song::SongModel().engine.load()) return 0;
    TransportStateRecord& t = Transport();
    RecordSettings& r = Recording();
    int n = 0;
    // A take count that differs from the one last seen means that the engine has closed a take in
    // between; last_take is its number.
    if (r.takes != t.takes_seen && r.last_take > 0 && n < max) out[n++] = r.last_take;
    *jumped = n;
    SongPosition from = t.record_start ? t.record_start : kBar1;
    // A take lasts at least one quarter: a start at 0x3C000 and an end at 0x50000 are 0x14000
    // apart, so 0x3C000 is used.
    SongPosition length = std::max<SongPosition>(std::max(t.farthest, W(th::kSongPosition)) - from, 0x3C000);
    {
        song::SongChange change;
        if (RecordCloseTake(length) == kTakeClosed && n < max) out[n++] = r.last_take;
    }
    // Read after the close above, so that the take just closed is not handed out again at the next
    // keep.
    t.takes_seen = r.takes;
    return n;
}

} // namespace

// Keeps the finished take: fetches its sequences, names them and merges them into a selected
// launch or gives them launches of their own. Returns how many were kept, with 0 also for a
// missing folder or a keep already running. `mute` sets bit 0x01 on the new launches.
int RecordStartChecks(bool mute) {
    song::SongArena* s = Song();
    TransportStateRecord& t = Transport();
    if (!s || t.keeping_takes) return 0;
    int16_t folder = CurrentFolder();
    if (folder < 0) {
        app::ShowAlert(3, kAlertNoFolder);
        return 0;
    }
    // Set while sequences are being collected, so that a call arriving in the meantime returns 0
    // instead of closing the record buffer a second time.
    t.keeping_takes = true;
    int32_t takes[4];
    int jumped = 0;
    int count = TakeSequences(takes, 4, &jumped);
    int kept = 0;
    int32_t last = 0;
    uint8_t options = B(th::kRecordOptions);
    // Passes count while the cycle is on. Pass 1 gets no number in its name, pass 2 gets "#2" and,
    // unless kRecNoAutoCreateTracks is set, a track of its own. Without the cycle the pass stays
    // 0.
    int pass = count > 0 && B(th::kCycleOn) ? ++t.cycle_pass : 0;
    // With a merge option the first selected launch on the record track takes the take.
    int32_t target = -1, target_object = -1;
    char target_name[32] = {};
    if (count > 0 && (options & (kRecMergeWithSelected | kRecMergeOnlyNewInCycle))) {
        song::Addr l = song::FindSelectedLaunchOnTrack(song::EventsOfObject(song::kTableSequences, folder),
                                                       -CurrentTrack());
        if (l && song::EventUnitCount(l) >= 3 && song::UnitStatus(l) == song::ev::kStatusLaunch) {
            target = platform::le16(s->ptr(l + 12));
            target_object = platform::le16(s->ptr(l + 16));
            if (song::Addr head = song::SequenceByNumber(target))
                std::snprintf(target_name, sizeof target_name, "%s", song::SequenceNameOf(head));
        }
    }
    int32_t merged_into = -1;
    for (int i = 0; i < count; ++i) {
        int track = CurrentTrack();
        if (track < 1) {
            app::ShowAlert(3, kAlertNoTrackKeep);
            break;
        }
        if (TrackProtected(folder, track)) continue;
        int32_t object = TrackObject(folder, track);
        const uint8_t* o = ObjectBytes(object);
        if (object < 0 || !o) {
            app::ShowAlert(1, kAlertUndefinedTrack);
            break;
        }
        // The track's own name, else its instrument's (or the program an "@" instrument plays).
        const std::string base = midifunctions::FolderTrackDisplayName(track, folder);
        char name[32];
        FitTakeName(base.c_str(), pass, name);
        // The new track goes directly below the current one and becomes current, so pass 3 lands
        // under pass 2. If none could be added, the take stays on the current track.
        if (pass > 1 && !(options & kRecNoAutoCreateTracks)) {
            int added = song::AddFolderTrack(folder, track + 1, object);
            if (added > 0) {
                track = added;
                song::SetHeaderU16(s, th::kCurrentTrack, uint16_t(track));
                Post(kMessageTrackAdded, folder, track);
            }
        }
        song::Addr h = song::SequenceByNumber(takes[i]);
        if (!h) continue;
        // A dropped take ends at the punch-out, however long playing went on.
        SongPosition held_end = std::max(t.farthest, W(th::kSongPosition));
        // A pass closed at a cycle jump ended at the right locator; the song is back at the left.
        if (i < jumped && B(th::kCycleOn) && LocatorsInOrder()) held_end = RightLocator();
        if (B(th::kDropOn) && W(th::kPunchOut) > 0) held_end = std::min(held_end, W(th::kPunchOut));
        // Done on the take itself, before a merge can move its events into another sequence.
        CloseHeldNotes(takes[i], held_end);
        midifunctions::CompleteRecordedSequence(takes[i]);
        if (target > 0 && object == target_object) {
            // The take joins the selected sequence it was recorded over, which keeps its name.
            std::snprintf(name, sizeof name, "%s", target_name);
            if (song::MergeSequenceEvents(takes[i], target)) {
                // The events now live in the target, so the take's own sequence goes. Clearing the
                // target afterwards means that a further take gets a launch of its own.
                song::DeleteSequence(takes[i]);
                merged_into = last = target;
                target = -1;
                ++kept;
                continue;
            }
            target = -1;
        }
        song::SetSequenceName(h, name);
        // Done once, before the first launch is made, and not with a merge option, because
        // MergeSelectedLaunches still needs the selection.
        if (kept == 0 && !(options & (kRecMergeWithSelected | kRecMergeOnlyNewInCycle)))
            song::DeselectAllEvents(song::EventsOfObject(song::kTableSequences, folder));
        // The take's events sit at their song positions: its launch counts from the song start,
        // less the folder's own offset.
        const int64_t at = int64_t(W(th::kSongStart)) - song::TakeSequenceOffset(folder);
        // Held between 0 and kPositionMax, then cut to a multiple of 256: 0x12345 becomes 0x12300,
        // and a folder offset larger than the song start gives 0.
        song::Addr launch = song::CreateLaunch(
            folder, int32_t(std::clamp<int64_t>(at, 0, kPositionMax)) & ~0xff, takes[i], track, true);
        if (!launch) {
            app::ShowAlert(3, kAlertNoLaunch);
            continue;
        }
        if (mute) s->ptr(launch)[4] |= 0x01;
        last = takes[i];
        ++kept;
    }
    if (kept) {
        song::CompactMasterPointers();
        // The audio side plays from lists built from the launches: the new ones join them.
        audio::AudioOrganizeRequest().fetch_or(1);
        if (options & (kRecMergeWithSelected | kRecMergeOnlyNewInCycle)) {
            // The merged launch may carry another number than the take, so `last` and
            // `merged_into` follow the result. The number stored below as kKeptSequence is the one
            // a repeated record looks up to delete.
            int32_t one = song::MergeSelectedLaunches(folder);
            if (one > 0 && merged_into > 0 && one != merged_into) merged_into = one;
            if (one > 0 && merged_into < 0) last = one;
        }
        if (merged_into > 0) last = merged_into;
        song::UpdateLaunchLengths(folder);
        song::SetHeaderU32(s, th::kKeptFolder, uint32_t(folder));
        song::SetHeaderU32(s, th::kKeptSequence, uint32_t(last));
        Post(kMessageRecordingKept, folder, last);
        song::SetHeaderU32(s, th::kTakeTop, song::HeaderU32(s, th::kRecordTop));
    }
    // Replace with merging may have erased events although no take was kept; the message then goes
    // out with sequence 0.
    if (!kept && B(th::kReplaceInForce) && (options & kRecMergeWithSelected))
        Post(kMessageRecordingKept, folder, 0);
    t.keeping_takes = false;
    return kept;
}

// ---- Capture, Replace, automation mode ------------------------------------------------------

int CaptureLastTake(int parameter) {
    song::SongArena* s = Song();
    if (!s) return 0;
    TransportStateRecord& t = Transport();
    // What was played without recording is still in the record sequence. The song is armed after
    // the fact, so that RecordOff below can keep those events as a take.
    if (!Armed()) {
        int16_t folder = CurrentFolder();
        if (folder >= 0) song::DeselectAllEvents(song::EventsOfObject(song::kTableSequences, folder));
        UndoStep(4, "Recording");
        if (!RecordArmChecks()) return 0;
        song::Addr pseq = song::RecordSequence(s);
        // The head of the record sequence must lie inside the arena before the offset to its first
        // event is read from it.
        if (pseq && s->contains(pseq + song::seq::kEmptySize)) {
            song::Addr first = pseq + uint32_t(song::ReadI16(s, pseq));
            SongPosition at = platform::le32s(s->ptr(first)) & 0x7fffff00;
            if (InRange(at)) {
                // The take starts a quarter before its first event: an event at 0x78000 gives
                // 0x3C000. This replaces the start RecordArmChecks took from the song position.
                t.record_start = t.requested_record = t.last_play_start = at - kQuarter;
                t.capture_position = at - kQuarter;
            }
        }
    }
    RecordOff(false);
    if ((parameter & 0xff) == 1) {
        t.click_count = 1;
        PlayCommand(0);
    }
    return 1;
}

int ReplaceCommand(int parameter) {
    if (parameter & 0x200) return B(th::kReplaceSet);
    uint8_t v = B(th::kReplaceSet) ? 0 : 1;
    // kReplaceSet is the state that is toggled and reported, kReplaceInForce the one RecordPrepare
    // and the punch-out read; both change together here.
    SetB(th::kReplaceSet, v);
    SetB(th::kReplaceInForce, v);
    Post(kMessageReplace, 0, v);
    return 1;
}

int AutomationRecordMode(int parameter) {
    int p = parameter & 0xff;
    // A query compares with the low byte: 0x201 asks whether mode 1 is set.
    if (parameter & 0x200) return B(th::kAutomationMode) == p;
    // Modes 0 to 2 are taken; a higher number changes nothing, though the result is still 1.
    if (p <= 2) SetB(th::kAutomationMode, uint8_t(p));
    return 1;
}

} // namespace mizar::midi
