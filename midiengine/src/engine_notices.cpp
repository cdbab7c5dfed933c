// The notice pass: what the engine and the drivers left for the GUI thread, picked up in stages
// so that the heavy work runs only every fifth pass.
#include "midiengine/engine_notices.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "app/platform/alert.h"
#include "app/platform/preferences_block.h"
#include "engine_state.h"
#include "environment/env_objects.h"
#include "midiengine/engine_lifecycle.h"
#include "midiengine/input_sync.h"
#include "midiengine/midi_input.h"
#include "midiengine/mmc.h"
#include "midiengine/multitask.h"
#include "midiengine/port_layer.h"
#include "midiengine/realtime_thread.h"
#include "midiengine/sequencer_input.h"
#include "midiengine/sync_settings.h"
#include "midiengine/tempo_lookup.h"
#include "midiengine/tempo_taps.h"
#include "midiengine/transport.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "transport_internal.h"

namespace mizar::midi {

namespace sh = synchdr;
namespace th = transporthdr;
using namespace tx;

namespace {

constexpr const char* kAlertDriversReleased =
    "[1][^P's MIDI drivers were|deactivated! Check|Preferences: 'Release ... in|Background if stopped'][OK]";
constexpr const char* kAlertDeepArchitecture = "[3][Deep Architecture!|Please Unpack some Folders!][EXIT]";
constexpr const char* kAlertNotSent =
    "[3][MIDI Data couldn't be sent!|Check interface. Switch off|unused ports in preferences|to speed up "
    "the program!][Preferences...|OK]";
constexpr const char* kAlertRecordOverflow =
    "[3][Couldn't record Events!|Reorganize memory?|%,%,%][EXIT|Reorganize]";
constexpr const char* kAlertIllegalInstrument = "[3][Illegal instrument found][EXIT]";
constexpr const char* kAlertMidiIn = "[3][MIDI In error][EXIT]";
constexpr const char* kAlertMidiOut = "[3][MIDI Out error][EXIT]";
constexpr const char* kAlertTransmitOverflow = "[1][Warning!|Active MIDI Transmission Buffer overflow.][OK]";
constexpr const char* kAlertThruOff = "[1][Can't send 'ThruOff'|during Reorganisation!][EXIT]";
constexpr const char* kAlertNewFrameRate = "[1][New SMPTE Frame rate|recognized! Use it?][Cancel|OK]";
constexpr const char* kAlertRecordSpace =
    "[3][Recording has been finished|because of available memory!|You may "
    "empty the trash or|close and reopen songs][OK]";

constexpr uint64_t kPanicStepUs = 45'000;
constexpr uint64_t kActivityHoldUs = 1'000'000;
// A take ends while this much is still free behind the record vector: the engine keeps writing
// until the pass comes round, and what it writes must still fit.
constexpr uint32_t kRecordLowWaterBytes = 6 * 2048;
constexpr uint32_t kFreeUnits = 528, kFreeEventUnits = 146;
constexpr int kMessageRecorded = 1030;
constexpr int kMessagePosition = 1046, kMessageTempo = 1047, kMessageSync = 1035, kMessageFrameRate = 1042,
              kMessageActivity = 1038;

struct RemoteSlot {
    int16_t command = 0;
    int16_t length = 0;
    uint8_t data[28] = {};
};

struct RemoteRing {
    RemoteSlot slots[kRemoteSlots];
    std::atomic<int> write{0};
    std::atomic<int> read{0};
    std::atomic<uint32_t> dropped{0};
    std::atomic_flag writing = ATOMIC_FLAG_INIT;
};

// An event packed into one word so that the engine writes it whole: status word's low byte,
// data 1, data 2 (0 = none).
struct ActivitySlot {
    std::atomic<uint64_t> event{0};
    uint64_t shown = 0;
    uint64_t deadline = 0;
};

struct PendingEventCheck {
    int32_t object = -1;
    int kind = 0;
    song::Addr result = 0;
};

struct NoticeState {
    int phase = 1;
    uint64_t panic_next = 0; // 0: no panic running
    int panic_note = 127;
    ActivitySlot activity[2];
    PendingEventCheck pending;
    int32_t thru[19] = {-1};
    SongPosition drag_position = 0;
    uint8_t drag_status = 0;
    SongPosition last_mmc_drag = 0;
    int held_code = 0;
    int32_t held_value = 0;
    uint32_t last_top = 0;  // the record vector the last pass saw
    uint32_t lost_seen = 0; // the engine's count of refused events the last pass saw
    SongPosition last_recorded = 0;
};

RemoteRing g_ring;
EngineNoticeFlags g_flags;
NoticeState g_state;
EngineNoticeHooks g_hooks;

uint64_t Pack(uint32_t word, uint8_t d1, uint8_t d2) {
    return uint64_t(word) << 16 | uint64_t(d1) << 8 | d2;
}

void RunRemoteCommand(const RemoteSlot& slot) {
    switch (slot.command) {
    case kRemoteStop:
        RunTransportCommand(5);
        break;
    case kRemotePlay:
        RunTransportCommand(3);
        break;
    case kRemoteForward:
        RunTransportCommand(11);
        break;
    case kRemoteRewind:
        RunTransportCommand(10);
        break;
    case kRemoteRecord:
        RunTransportCommand(7);
        break;
    case kRemoteRecordOff:
        if (Armed()) RecordOff(false);
        break;
    case kRemoteSysEx:
        if (slot.length >= 2 && slot.data[0] == 0xF0 && slot.data[1] == 0x7F && g_hooks.remote_sysex)
            g_hooks.remote_sysex(slot.data, slot.length);
        break;
    default:
        break;
    }
}

void RemoteStep() {
    int r = g_ring.read.load(std::memory_order_relaxed);
    if (r == g_ring.write.load(std::memory_order_acquire)) return;
    RemoteSlot slot = g_ring.slots[r];
    g_ring.read.store((r + 1) % kRemoteSlots, std::memory_order_release);
    RunRemoteCommand(slot);
}

// A rate the time code shows that the song does not use: asked once, kept on "Cancel".
void FrameRateStep() {
    int found = g_flags.frame_rate_found.exchange(255);
    if (found < 0 || found > 5) return;
    int rate = B(sh::kFrameRate);
    if (found == rate || (B(sh::kSyncFlags) & kSyncNoAutoDetect)) return;
    if ((found == 5 && rate == 3) || (found == 4 && rate == 2)) return;
    if (app::ShowAlert(1, kAlertNewFrameRate) != 2) return;
    SetB(sh::kFrameRate, uint8_t(found));
    SetSmpteFrameRate(found);
    if (g_hooks.set_frame_rate) g_hooks.set_frame_rate(found);
    Post(kMessageFrameRate, 0, found);
}

void SyncSourceStep() {
    uint8_t sync = B(sh::kSyncSource);
    if (sync == B(sh::kAnnouncedSync)) return;
    SetB(sh::kAnnouncedSync, sync);
    if (sync != kSyncInternal) SetB(sh::kLastExternalSync, sync);
    Post(kMessageSync, 0, sync);
}

// An external stop ends record mode when the preference says so, and always after audio recording.
void ExternalStopStep() {
    if (!g_flags.external_stop.exchange(0)) return;
    // Without a hook the saved preference decides: on while its bit 0x20 of byte 339 is clear.
    bool ends = g_hooks.external_stop_ends_record ? g_hooks.external_stop_ends_record()
                                                  : !(app::Preferences().bytes[339] & 0x20);
    if ((ends || AudioRecording()) && (Armed() || B(th::kRecordMode))) RecordOff(false);
}

// A take armed for an external start begins once the song plays.
void ExternalStartStep() {
    TransportStateRecord& t = Transport();
    if (!t.armed_by_external_start || !Playing()) return;
    t.armed_by_external_start = false;
    SetB(th::kRecordMode, 0);
    RecordToggle(0);
}

void HeavyStage() {
    MidiPortReportErrors();
    if (!app::AlertShowing()) ReorganizeRecordBuffer();
    ExternalStopStep();
    ExternalStartStep();
    SyncSourceStep();
    FrameRateStep();
}

void CommonStage() {
    FlushPendingEventChecks(true);
}

void AutomationStage() {
    if (g_hooks.automation_write) g_hooks.automation_write();
    if (g_state.held_code && !(g_hooks.mouse_down && g_hooks.mouse_down())) {
        Post(std::exchange(g_state.held_code, 0), 0, g_state.held_value);
        g_state.held_value = 0;
    }
}

// A dragged position stands for the song position on the display; a slaved and stopped song
// tells the tape machine where the drag is, once per new position.
bool DragStep() {
    NoticeState& d = g_state;
    if (!d.drag_position) return false;
    SongPosition position = d.drag_position;
    if ((d.drag_status & 0xF0) == 0x20)
        position += W(th::kSongStart) - kBar1; // launches count from the song start
    SetW(th::kDisplayPosition, position);
    SetW(th::kDisplaySmpte, int32_t(SmpteOfPosition(Song(), position)));
    Post(kMessagePosition, 0, position);
    if (IsCurrentSongSyncSlave() && !Playing() && (TransportPreferences().mmc_options & 0x02) &&
        position != d.last_mmc_drag) {
        d.last_mmc_drag = position;
        Mmc().locate_position = position;
        MmcSendIfEnabled(kMmcLocate);
    }
    return true;
}

void PanicStep(uint64_t now) {
    NoticeState& p = g_state;
    if (!p.panic_next || now < p.panic_next) return;
    p.panic_next = now + kPanicStepUs;
    for (int k = 0; k < 2 && p.panic_next; ++k) {
        for (int channel = 0; channel < 16; ++channel) {
            // Each job carries its own record: the next note would rewrite a shared one. The end
            // unit behind the note-off tells the job where the event ends.
            uint8_t event[12] = {};
            platform::put_le32(event, uint32_t(0x80 | channel));
            event[4] = 64;
            event[5] = uint8_t(p.panic_note);
            platform::put_le32(event + 6, 0x7FFFFFFFu);
            PostSendEvent(event, 0);
        }
        WaitEngineJobsDone(800);
        if (--p.panic_note < 0) p.panic_next = 0;
    }
}

void SongEndStep() {
    if (!Playing() || B(th::kRecordMode) || W(th::kSongPosition) <= W(sh::kSongEnd)) return;
    // The stop must not hand the song back to internal sync.
    uint8_t flags = B(sh::kSyncFlags);
    SetB(sh::kSyncFlags, uint8_t(flags | kSyncNoAutoEnable));
    TransportStop(0);
    SetB(sh::kSyncFlags, uint8_t((B(sh::kSyncFlags) & ~kSyncNoAutoEnable) | (flags & kSyncNoAutoEnable)));
}

bool HeldNote(uint64_t e) {
    uint8_t status = uint8_t(e >> 16);
    return (status & 0xF0) == 0x90 && (e & 0xFF) != 0;
}

void ActivityStep(uint64_t now) {
    bool changed = false;
    for (ActivitySlot& a : g_state.activity) {
        uint64_t e = a.event.load();
        if (e != a.shown) {
            a.shown = e;
            a.deadline = now + kActivityHoldUs;
            changed = changed || e != 0;
        } else if (e && now >= a.deadline && !HeldNote(e)) {
            // Cleared only when no newer event came in meanwhile.
            if (a.event.compare_exchange_strong(e, 0)) {
                a.shown = 0;
                changed = true;
            }
        }
    }
    if (changed) Post(kMessageActivity, 0, 0);
}

void TempoStep() {
    if (W(th::kTempo) == W(sh::kAnnouncedTempo)) return;
    SetW(sh::kAnnouncedTempo, W(th::kTempo));
    Post(kMessageTempo, 0, W(th::kTempo));
}

// The transport's display position follows the song position, and with it the SMPTE time the
// tempo list gives it; under time code or manual sync the engine keeps the time itself.
void PositionStep() {
    const int32_t position = int32_t(W(th::kSongPosition));
    if (position == int32_t(W(th::kDisplayPosition))) return;
    SetW(th::kDisplayPosition, position);
    const uint8_t sync = B(sh::kSyncSource);
    if (sync != kSyncSourceTimecode && sync != kSyncManual)
        SetW(th::kDisplaySmpte, int32_t(SmpteOfPosition(Song(), position)));
    // A song located while it stands shows the tempo in force where it now is.
    if (sync != kSyncSourceClock && !Transport().temporary_tempo)
        if (const TempoValue tempo = TempoOfPosition(Song(), position); tempo > 0) SetW(th::kTempo, tempo);
    Post(kMessagePosition, 0, position);
}

// The last recorded event below the record vector: the last unit from the top whose first word
// is not negative (continuation units and lengths are), within the record buffer.
SongPosition LastRecordedPosition(song::SongArena* s, song::Addr top) {
    song::Addr pseq = song::RecordSequence(s);
    if (!pseq || !s->contains(pseq + song::seq::kEmptySize)) return 0;
    song::Addr first = pseq + uint32_t(std::max<int16_t>(song::ReadI16(s, pseq), int16_t(song::seq::kSize)));
    if (top > s->end()) return 0;
    for (song::Addr a = top; a >= first + 6;) {
        a -= 6;
        int32_t w = platform::le32s(s->ptr(a));
        if (w >= 0) return w & 0x7fffff00;
    }
    return 0;
}

// The transport's memory field and the header's free-unit count follow the top of used data;
// a moved top announces the last recorded position.
void FreeSpaceStep() {
    song::SongArena* s = Song();
    const uint32_t top = song::Recvec(s), end = song::HeaderU32(s, song::hdr::kEndOfBlock);
    if (top == g_state.last_top) return;
    g_state.last_top = top;
    const int32_t free_units = end > top ? int32_t((end - top) / 6) : 0;
    SetW(kFreeUnits, free_units);
    SetW(kFreeEventUnits, free_units);
    const SongPosition recorded = LastRecordedPosition(s, top);
    if (recorded && recorded != g_state.last_recorded) {
        Post(kMessageRecorded, g_state.last_recorded, recorded);
        g_state.last_recorded = recorded;
    }
}

// A take ends before the record buffer runs out, so that everything recorded becomes the take.
void RecordSpaceStep() {
    const uint32_t lost = Recording().lost_events.load();
    const bool refused = lost != g_state.lost_seen;
    g_state.lost_seen = lost;
    if (!Armed()) return;
    song::SongArena* s = Song();
    const uint32_t top = song::Recvec(s), end = song::HeaderU32(s, song::hdr::kEndOfBlock);
    if (!refused && end >= top && end - top >= kRecordLowWaterBytes) return;
    RecordOff(false);
    app::ShowAlert(3, kAlertRecordSpace);
}

void LateStage(uint64_t now) {
    TempoStep();
    PositionStep();
    FreeSpaceStep();
    SongEndStep();
    PanicStep(now);
    ActivityStep(now);
    TransportNoticePass();
    TempoRecordingStep();
}

} // namespace

EngineNoticeFlags& EngineNotices() {
    return g_flags;
}
EngineNoticeHooks& EngineNoticeHookSet() {
    return g_hooks;
}

void ResetEngineNotices() {
    g_ring.write = 0;
    g_ring.read = 0;
    g_ring.dropped = 0;
    g_state.phase = 1;
    g_state.panic_next = 0;
    g_state.panic_note = 127;
    for (ActivitySlot& a : g_state.activity) {
        a.event = 0;
        a.shown = 0;
        a.deadline = 0;
    }
    g_flags.frame_rate_found = 255;
    g_state.pending = {};
    g_state.drag_position = 0;
    g_state.last_mmc_drag = 0;
    g_state.held_code = 0;
    g_state.thru[0] = -1;
    PublishThruList(g_state.thru);
}

// ---- Remote ring ----------------------------------------------------------------------------

bool RemoteCommandPost(int command, const uint8_t* data, int length) {
    // Each input port's driver may post; writers take turns, the reader never waits.
    while (g_ring.writing.test_and_set(std::memory_order_acquire)) {
    }
    struct Release {
        ~Release() { g_ring.writing.clear(std::memory_order_release); }
    } release;
    int w = g_ring.write.load(std::memory_order_relaxed);
    int next = (w + 1) % kRemoteSlots;
    if (next == g_ring.read.load(std::memory_order_acquire)) {
        g_ring.dropped.fetch_add(1);
        return false;
    }
    RemoteSlot& slot = g_ring.slots[w];
    slot.command = int16_t(command);
    slot.length = int16_t(data ? std::clamp(length, 0, 28) : 0);
    if (slot.length) std::memcpy(slot.data, data, size_t(slot.length));
    g_ring.write.store(next, std::memory_order_release);
    return true;
}
uint32_t RemoteCommandsDropped() {
    return g_ring.dropped.load();
}
int RemoteCommandsWaiting() {
    int n = g_ring.write.load() - g_ring.read.load();
    return n < 0 ? n + kRemoteSlots : n;
}

// ---- Alerts ---------------------------------------------------------------------------------

void ReorganizeRecordBuffer() {
    EngineNoticeFlags& f = g_flags;
    if (f.drivers_released.exchange(0)) app::ShowAlert(1, kAlertDriversReleased);
    if (f.nesting_too_deep.exchange(0)) {
        TransportStop(0);
        app::ShowAlert(1, kAlertDeepArchitecture);
    }
    if (f.data_not_sent.exchange(0)) {
        SetB(th::kPlaying, 0);
        app::ShowAlert(2, kAlertNotSent);
    }
    if (int32_t n = f.record_overflow.exchange(0)) {
        app::ShowAlertFormatted(1, kAlertRecordOverflow,
                                {n, int32_t(B(th::kRecordMode)), int32_t(B(th::kAnnouncedRecord))});
        song::clearrec();
    }
    if (f.illegal_instrument.exchange(0)) app::ShowAlert(1, kAlertIllegalInstrument);
    switch (f.port_error.exchange(0)) {
    case 1:
        app::ShowAlert(1, kAlertMidiIn);
        break;
    case 2:
        app::ShowAlert(1, kAlertMidiOut);
        break;
    default:
        break;
    }
    if (f.transmit_overflow.exchange(0) == 1) app::ShowAlert(1, kAlertTransmitOverflow);
}

// ---- The pass -------------------------------------------------------------------------------

void HandleEngineNotices() {
    MidiPortSaveGuards();
    if (!Song()) return;
    uint64_t now = Now();
    RemoteStep();
    if (DragStep()) return;
    RecordSpaceStep();
    int phase = --g_state.phase;
    if (phase <= 0) {
        g_state.phase = 5;
        HeavyStage();
    }
    if (phase <= 2) CommonStage();
    if (phase <= 3) AutomationStage();
    LateStage(now);
    if (g_hooks.surface_feed) g_hooks.surface_feed();
}

// ---- Panic ----------------------------------------------------------------------------------

void SetDragPosition(SongPosition position, uint8_t status) {
    g_state.drag_position = position;
    g_state.drag_status = status;
}

void HoldNoticeMessage(int code, int32_t value) {
    g_state.held_code = code;
    g_state.held_value = value;
}

void PanicStart() {
    if (g_state.panic_next) return;
    g_state.panic_next = 1;
    g_state.panic_note = 127;
}
bool PanicRunning() {
    return g_state.panic_next != 0;
}

// ---- Activity -------------------------------------------------------------------------------

void NoteMidiActivity(bool output, uint32_t word, uint8_t data1, uint8_t data2) {
    g_state.activity[output ? 1 : 0].event.store(Pack(word & 0xFFFF, data1, data2));
}
ActivityShown ShownMidiActivity(bool output) {
    uint64_t e = g_state.activity[output ? 1 : 0].shown;
    return {uint32_t(e >> 16), uint8_t(e >> 8), uint8_t(e)};
}

// ---- Input byte reader ----------------------------------------------------------------------

namespace {

struct ByteReader {
    uint8_t bytes[8] = {};
    int count = 0;
    int at = 0;
};
ByteReader g_reader;

// The bytes of one monitor unit: a short event, a SysEx head (F0 and two data bytes) or a SysEx
// piece of up to six bytes, F7 after the last.
bool LoadUnit() {
    ByteReader& r = g_reader;
    uint8_t u[kUnitBytes];
    while (InputMonitorTake(1, u)) {
        r.count = r.at = 0;
        if (u[3] & 0x80) {
            int n = (u[5] & 0x80) ? std::min(u[5] & 7, 6) : 6;
            for (int i = 0; i < n; ++i)
                r.bytes[r.count++] = u[i] & 0x7F;
            if (u[4] & 0x80) r.bytes[r.count++] = 0xF7;
        } else if (u[0] & 0x80) {
            // A message of one data byte keeps it where others keep their second.
            bool one = u[0] >= 0xC0 && u[0] <= 0xDF;
            r.bytes[r.count++] = u[0];
            r.bytes[r.count++] = (one ? u[4] : u[5]) & 0x7F;
            if (!one) r.bytes[r.count++] = u[4] & 0x7F;
        }
        if (r.count) return true;
    }
    return false;
}

} // namespace

int InputByteRead(int mode) {
    ByteReader& r = g_reader;
    if (mode == kTakeEmpty) {
        InputMonitorTake(kTakeEmpty, nullptr);
        r = {};
        return -1;
    }
    if (r.at >= r.count && !LoadUnit()) return -1;
    int b = r.bytes[r.at];
    if (mode != 0) ++r.at;
    return b;
}

// ---- Tracks ---------------------------------------------------------------------------------

int32_t TrackObjectOf(int track, int32_t folder) {
    song::SongArena* s = Song();
    song::Addr r = s && folder >= 0 && track >= 1 ? song::FolderTrackRecordOf(folder, track) : 0;
    return r ? int32_t(platform::le16(s->ptr(r + song::trk::kObject))) : kNoTrackObject;
}

int TrackObjectChannel(int32_t folder, int track) {
    int32_t object = TrackObjectOf(track, folder);
    if (object == kNoTrackObject) return -3;
    song::SongArena* s = Song();
    song::Addr a = environment::EnvObjectOfSong(s, object);
    if (!a) return -2;
    const uint8_t* o = s->ptr(a);
    int type = o[environment::envobj::kType];
    if (type != environment::kEnvTypeInstrument && type != environment::kEnvTypeMappedInstrument) return -2;
    return o[environment::envobj::kChannel];
}

int32_t SetTrackObject(int track, int32_t folder, int32_t object, int) {
    song::SongArena* s = Song();
    song::Addr r = s && folder >= 0 && track >= 1 ? song::FolderTrackRecordOf(folder, track) : 0;
    if (!r || object < 0) return -4;
    song::SongChange change;
    platform::put_le16(s->ptr(r + song::trk::kObject), uint16_t(object));
    // The launches on the track carry its object, and play through it: they follow.
    const song::Addr list = song::EventsOfObject(song::kTableSequences, folder);
    for (song::Addr e = list ? song::FirstEventAt(list) : 0; e && !song::EventListEndsAt(e);
         e = song::NextEvent(e))
        if ((song::UnitStatus(e) & 0xF0) == song::ev::kStatusLaunch && song::EventUnitCount(e) >= 3 &&
            platform::le16s(s->ptr(e + 14)) == -track)
            platform::put_le16(s->ptr(e + 16), uint16_t(object & 0x7ffc));
    return object;
}

// ---- Track selection ------------------------------------------------------------------------

namespace {

constexpr uint32_t kThruTrack = 296, kThruInstrument = 122, kDefaultObject = 126, kThruFlags = 303;
constexpr int kMessageTrackSelected = 531, kMessageRecordTracks = 562;

uint8_t* TrackRecord(int32_t folder, int track) {
    song::SongArena* s = Song();
    song::Addr r = s && folder >= 0 && track >= 1 ? song::FolderTrackRecordOf(folder, track) : 0;
    return r ? s->ptr(r) : nullptr;
}

int TrackCount(int32_t folder) {
    int n = 0;
    while (TrackRecord(folder, n + 1))
        ++n;
    return n;
}

// Record enabling is bit 0 of the flag byte; bit 0 of the state byte beside it is the mute.
constexpr uint8_t kTrackRecordBit = 0x01;

void SetTrackRecordFlag(int32_t folder, int track, bool on) {
    if (uint8_t* r = TrackRecord(folder, track))
        r[song::trk::kFlags2] =
            uint8_t(on ? r[song::trk::kFlags2] | kTrackRecordBit : r[song::trk::kFlags2] & ~kTrackRecordBit);
}

int RecordEnabledCount(int32_t folder) {
    int n = 0;
    for (int t = 1, count = TrackCount(folder); t <= count; ++t)
        n += TrackRecordEnabled(folder, t);
    return n ? n : -1;
}

} // namespace

bool TrackRecordEnabled(int32_t folder, int track) {
    uint8_t* r = TrackRecord(folder, track);
    return r && (r[song::trk::kFlags2] & kTrackRecordBit);
}

bool SelectTrack(int track, int32_t folder) {
    return SelectTrack(track, folder, TrackClick{});
}

namespace {
bool audio_object(int32_t object) {
    song::SongArena* s = Song();
    song::Addr a = object == kNoTrackObject ? 0 : environment::EnvObjectOfSong(s, object);
    return a && s->ptr(a)[environment::envobj::kType] == environment::kEnvTypeAudio;
}
} // namespace

bool SelectTrack(int track, int32_t folder, const TrackClick& click) {
    song::SongArena* s = Song();
    if (!s || folder < 0) return false;
    int count = TrackCount(folder);
    if (count == 0) return false;
    track = std::clamp(track, 1, count);
    uint8_t* r = TrackRecord(folder, track);
    if (Armed() && (r[song::trk::kFlags2] & 0x20)) return false;
    int32_t old_folder = int16_t(song::HeaderU16(s, th::kCurrentFolder));
    int old_thru = int16_t(song::HeaderU16(s, kThruTrack));
    int old_track = int16_t(song::HeaderU16(s, th::kCurrentTrack));
    bool folder_changed = old_folder != folder;
    int thru = track;
    if (click.shift) {
        const int32_t object = TrackObjectOf(track, folder);
        if (audio_object(object)) {
            // An audio track picked with Shift keeps MIDI thru on the track that plays it.
            if (!audio_object(TrackObjectOf(old_thru, folder))) thru = old_thru;
            if (click.shift_only && click.right_button && g_hooks.show_audio_channel)
                g_hooks.show_audio_channel(object);
        }
    }
    if (folder_changed || old_thru != thru) {
        Post(kMessageTrackSelected, old_folder, old_thru);
        Post(kMessageTrackSelected, folder, thru);
        song::SetHeaderU16(s, kThruTrack, uint16_t(thru));
    }
    if (folder_changed || old_track != track) {
        bool rearm = false;
        if (Armed()) {
            // A replace take starts again on the new track; any other keeps what it recorded.
            rearm = B(th::kReplaceInForce) != 0;
            EndTake();
        }
        Post(kMessageTrackSelected, old_folder, old_track);
        Post(kMessageTrackSelected, folder, track);
        if (!TrackRecordEnabled(folder, track)) {
            SetTrackRecordFlag(old_folder, old_track, false);
            Post(kMessageRecordTracks, old_folder, RecordEnabledCount(old_folder));
            if (folder_changed) Post(kMessageRecordTracks, folder, RecordEnabledCount(folder));
        }
        SetTrackRecordFlag(folder, track, true);
        song::SetHeaderU16(s, th::kCurrentFolder, uint16_t(folder));
        song::SetHeaderU16(s, th::kCurrentTrack, uint16_t(track));
        if (rearm && RecordArmChecks() == 1) RecordPrepare(true);
    }
    song::SetHeaderU16(s, th::kCurrentFolder, uint16_t(folder));
    return true;
}

void SelectTrackInstrument(int32_t object) {
    song::SongArena* s = Song();
    if (!s) return;
    int32_t folder = int16_t(song::HeaderU16(s, th::kCurrentFolder));
    int32_t list[19];
    int n = 0;
    if (object >= 0) {
        list[n++] = object;
    } else {
        for (int t = 1, count = TrackCount(folder); t <= count && n < 18; ++t) {
            if (!TrackRecordEnabled(folder, t)) continue;
            if (TrackRecord(folder, t)[song::trk::kFlags2] & 0x20) {
                SetTrackRecordFlag(folder, t, false); // a protected track records nothing
                continue;
            }
            int32_t o = TrackObjectOf(t, folder);
            if (o != kNoTrackObject) list[n++] = o;
        }
    }
    list[n] = -1;
    if (std::memcmp(list, g_state.thru, sizeof(int32_t) * size_t(n + 1)) != 0) {
        if (song::SongLockCount() == 0) SendThruOff();
        std::memcpy(g_state.thru, list, sizeof(int32_t) * size_t(n + 1));
        PublishThruList(list);
    }
    int32_t o = object >= 0 ? object : TrackObjectOf(int16_t(song::HeaderU16(s, th::kCurrentTrack)), folder);
    song::Addr a = o != kNoTrackObject ? environment::EnvObjectOfSong(s, o) : 0;
    PublishSongWord(s, kThruInstrument, int32_t(a));
    uint8_t flags = B(kThruFlags);
    bool is_default = a && a == song::HeaderU32(s, kDefaultObject);
    SetB(kThruFlags, uint8_t(is_default ? flags | 0x01 : flags & ~0x01));
}

const int32_t* ThruDestinations() {
    return g_state.thru;
}

void SelectCurrentTrackInstrument() {
    SelectTrackInstrument(-1);
}

int SendThruOff() {
    if (song::SongLockCount() > 0) {
        app::ShowAlert(1, kAlertThruOff);
        return 1;
    }
    detail::Engine().input.held_notes.exchange(0);
    PostMultitaskJobSimple(kJobReleaseHeldNotes);
    if (RealtimeTimerRunning()) WaitMultitaskDrained(); // without an engine thread nothing drains it
    return 0;
}

// ---- Deferred event-list checks -------------------------------------------------------------

void MarkPendingEventCheck(int32_t object, int kind) {
    g_state.pending.object = object;
    g_state.pending.kind = kind;
}

void FlushPendingEventChecks(bool post) {
    PendingEventCheck& p = g_state.pending;
    song::SongArena* s = Song();
    if (!s || p.object < 0) return;
    int32_t object = p.object;
    uint32_t table = 0;
    switch (p.kind) {
    case 0:
        table = song::kTableSequences;
        break;
    case 2:
        table = song::kTableGlobalTracks;
        break;
    case 3: {
        song::Addr a = environment::EnvObjectOfSong(s, object);
        if (a && (s->ptr(a)[environment::envobj::kFlags138] & 0x40)) table = song::kTableEnvironment;
        break;
    }
    case 4:
        table = song::kTableSignatures;
        break;
    default:
        break;
    }
    p.object = -1;
    if (song::Addr list = table ? song::EventsOfObject(table, object) : 0) {
        song::SongChange change;
        p.result = song::ValidateEventList(list, p.result);
    }
    if (p.kind == 0) {
        int32_t parent = song::ParentFolderOf(object);
        if (parent >= 0) song::UpdateLaunchLengths(parent);
    }
    p.kind = 0;
    if (post && table) Post(71, object, 0);
}

} // namespace mizar::midi
