// MIDI Machine Control output and the song position pointer.
#include "midiengine/mmc.h"

#include <algorithm>
#include <cstring>

#include "engine_state.h"
#include "midiengine/job_queue.h"
#include "midiengine/midi_message.h"
#include "midiengine/routing.h"
#include "midiengine/smpte.h"
#include "midiengine/tempo_lookup.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::midi {
namespace {

constexpr uint32_t kSongPositionField = 42;
constexpr uint32_t kClockOptions = 48;
// Both are bits of the song's sync options byte, which IsSyncSlave evaluates.
constexpr uint8_t kSyncMmcTarget = 0x04;
constexpr uint8_t kSyncAutoOff = 0x02;
constexpr uint32_t kMmcUnit = 6;
constexpr int32_t kFourBars = 3932160;
constexpr const char* kMmcRecordedName = " MMC recorded";

// One command in its two wire forms, with mmc used in MMC mode and dev otherwise. A length of 0
// means the command has no message in that form, and send() then sends nothing.
struct Template {
    uint8_t mmc[24];
    uint8_t mmc_len;
    uint8_t dev[16];
    uint8_t dev_len;
};

const Template& template_of(int command) {
    static const Template kStop = {
        {0xF0, 0x7F, 0x7F, 0x06, 0x01, 0xF7}, 6, {0xF0, 0x51, 0x7F, 0x11, 0x12, 0xF7}, 6};
    static const Template kPlay = {
        {0xF0, 0x7F, 0x7F, 0x06, 0x03, 0xF7}, 6, {0xF0, 0x51, 0x7F, 0x11, 0x15, 0xF7}, 6};
    static const Template kStrobe = {
        {0xF0, 0x7F, 0x7F, 0x06, 0x06, 0xF7}, 6, {0xF0, 0x51, 0x7F, 0x11, 0x18, 0xF7}, 6};
    static const Template kExit = {
        {0xF0, 0x7F, 0x7F, 0x06, 0x07, 0xF7}, 6, {0xF0, 0x51, 0x7F, 0x11, 0x45, 0xF7}, 6};
    static const Template kPause = {{0xF0, 0x7F, 0x7F, 0x06, 0x09, 0xF7}, 6, {}, 0};
    static const Template kRecordMode = {
        {0xF0, 0x7F, 0x7F, 0x06, 0x40, 0x03, 0x4C, 0x01, 0x01, 0xF7}, 10, {}, 0};
    static const Template kReady = {
        {0xF0, 0x7F, 0x7F, 0x06, 0x40, 0x0C, 0x4F, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF7}, 19, {}, 0};
    // The stored default time is 23:59:59:23 at 30 fps.
    static const Template kLocate = {
        {0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 0x77, 0x3B, 0x3B, 0x17, 0x00, 0xF7},
        13,
        {0xF0, 0x51, 0x7F, 0x12, 0x18, 0x42, 0x20, 0x0A, 0x3B, 0x00, 0x15, 0xF7},
        12};
    // Bytes 8 and 9 are placeholders for the armed tracks, which send() fills in.
    static const Template kArming = {{0xF0, 0x00, 0x7F, 0x0E, 0x1C, 0x00, 0x01, 0x02, 0, 0, 0xF7}, 11, {}, 0};
    static const Template kNone = {{}, 0, {}, 0};
    switch (command) {
    case kMmcStop:
        return kStop;
    case kMmcPlay:
        return kPlay;
    case kMmcRecordStrobe:
        return kStrobe;
    case kMmcRecordExit:
        return kExit;
    case kMmcPause:
        return kPause;
    case kMmcTrackRecordReady:
        return kReady;
    case kMmcLocate:
        return kLocate;
    case 100:
        return kRecordMode;
    case 101:
        return kArming;
    default:
        return kNone;
    }
}
// Internal message numbers that share the switch in template_of with the public commands. They
// must match its literal cases 100 and 101.
constexpr int kRecordModeMessage = 100;
constexpr int kArmingMessage = 101;

song::SongArena* song_for(bool from_engine) {
    return from_engine ? detail::EngineSong() : song::CurrentSong();
}

int32_t record_position(song::SongArena* s, bool from_engine) {
    int32_t at = SongWord(s, kSongPositionField);
    // The engine's positions carry its offset to the input stamps; the tape machine's do not.
    if (from_engine) at = int32_t(int64_t(at) - detail::Engine().clock.input_time_offset.load());
    return at;
}

// Fills the locate time from the locate position: song positions through the song's tempo list,
// negative values as SMPTE units.
void fill_locate(song::SongArena* s, uint8_t* time) {
    // Frame rate types run up to 5; a larger stored value is treated as type 1.
    int type = SongByte(s, songhdr::kFrameRate);
    if (type > 5) type = 1;
    int32_t at = Mmc().locate_position.load();
    int64_t units;
    if (at < 0) {
        // Widened before negating, so even the lowest int32 value has a positive counterpart.
        units = -int64_t(at);
    } else {
        if (at > 0x7f000000) at = 0x7f000000;
        units = SmpteOfPosition(s, at);
    }
    // A position before SMPTE zero locates to zero, since PositionToSmpte takes unsigned units.
    if (units < 0) units = 0;
    SmpteTime t;
    PositionToSmpte(uint32_t(units > 0xffffffffLL ? 0xffffffffLL : units), type, &t);
    time[0] = MmcHoursByte(type, t.hours);
    time[1] = uint8_t(t.minutes);
    time[2] = uint8_t(t.seconds);
    time[3] = uint8_t(t.frames);
}

// Builds the message from its template, patches the variable bytes and hands it to MidiSendBytes.
// The time, record-ready and arming bytes are patched after the copy, which would otherwise
// overwrite them.
void send(int command, bool from_engine, const uint8_t* locate_time = nullptr, bool play_follows = false,
          bool no_tracks = false) {
    MmcState& m = Mmc();
    uint8_t bytes[24];
    size_t n = MmcMessage(command, m.mmc_mode.load(), m.device_id.load(), play_follows, bytes);
    if (n == 0) return;
    if (command == kMmcLocate && locate_time)
        std::memcpy(bytes + (m.mmc_mode.load() ? 7 : 6), locate_time, 4);
    if (command == kMmcTrackRecordReady)
        MmcRecordReadyBits(m.armed_low.load(), m.armed_high.load(), bytes + 8);
    // This message carries the first nine tracks: 1 and 2 in bits 5 and 6 of byte 8, 3 to 9 in
    // byte 9. With tracks 1 and 3 armed, the bytes are 0x20 and 0x01.
    if (command == kArmingMessage) {
        uint32_t a = no_tracks ? 0 : m.armed_low.load();
        bytes[8] = uint8_t((a & 3) << 5);
        bytes[9] = uint8_t((a >> 2) & 127);
    }
    // Without the immediate flag MidiSendBytes posts engine jobs and waits until they are done,
    // which the engine thread must not do for its own jobs.
    MidiSendBytes(kTargetMmc | (from_engine ? kTargetImmediate : 0), int32_t(n), 0, bytes);
}

// A launch on `track` of the folder's list at `position`.
bool launch_starts_at(song::SongArena* s, song::Addr list, int track, int32_t position) {
    // Steps unit by unit and needs three whole units inside the arena, because a launch's track is
    // read at offset 14, in its third unit. The track is stored negated. An end word or the
    // arena's edge stops the search.
    for (song::Addr e = list; e && s->contains(e + kMmcUnit * 3 - 1); e += kMmcUnit) {
        uint32_t w = platform::le32(s->ptr(e));
        if (song::IsEndWord(w)) break;
        if (song::IsContinuationWord(w)) continue;
        uint8_t status = uint8_t(w & 0xff);
        if ((status == song::ev::kStatusLaunch || status == song::ev::kStatusRegionLaunch) &&
            song::WordPosition(w) == position && platform::le16s(s->ptr(e + 14)) == -track)
            return true;
    }
    return false;
}

void mmc_recorded_pass() {
    MmcRecordedPass();
}

// `last` and `clock_started` belong to the thread that sends the pointer; other threads only
// post a force or a reset, which the next send takes.
struct PointerState {
    // Far beyond normal play positions, so the first distance measured from it exceeds a quarter
    // and brings out a pointer.
    int32_t last = 0x7f000000;
    bool clock_started = false;
    std::atomic<bool> force{true};
    std::atomic<bool> reset{false};
};
PointerState& pointer() {
    static PointerState p;
    return p;
}

// The same two outputs the MIDI clock goes to.
void send_to_clock_ports(song::SongArena* s, const uint8_t* unit) {
    // Bit 0 set turns the first port off, while bit 5 set turns the second on.
    uint8_t options = SongByte(s, songhdr::kSyncOptions);
    // The pointer and start bytes must leave now, not wait in the position-stamped queue. The
    // direct mode has to be switched off again after the sends.
    ScheduledJobsDirectOn();
    if (!(options & 1)) SendToPortDirect(unit, SongByte(s, songhdr::kClockPort1));
    if (options & 0x20) SendToPortDirect(unit, SongByte(s, songhdr::kClockPort2));
    ScheduledJobsDirectOff();
}

} // namespace

// One state for the GUI and the engine thread. Its punch field drives recording: 0 is idle, 1 is
// recording, 2 is ended with its sequences still to be made.
MmcState& Mmc() {
    static MmcState s;
    return s;
}

// Turns an ended punch into one launch with a new sequence per armed track, and returns how many
// it made. With nothing armed it returns before claiming the punch, which then stays at 2.
int MmcRecordedPass() {
    MmcState& m = Mmc();
    if (m.armed_low.load() == 0 && m.armed_high.load() == 0) return 0;
    uint8_t two = 2;
    // The exchange from 2 to 0 lets a single caller claim the ended punch, so two passes cannot
    // create the same sequences twice.
    if (!m.punch.compare_exchange_strong(two, 0)) return 0;
    song::SongArena* s = song::CurrentSong();
    if (!s) return 0;
    int32_t folder = int16_t(song::HeaderU16(s, song::hdr::kCurrentFolder));
    if (folder <= 0 || (folder & 3)) return 0; // no arrange folder (0 is the trash)
    int32_t in = m.punch_in.load(), out = m.punch_out.load();
    int64_t length = int64_t(out) - in;
    // A punch of a sixteenth or less, or one whose end lies before its start, gets four bars
    // instead.
    if (length <= kUnitsPerSixteenth) length = kFourBars;
    if (length > kPositionMax) length = kPositionMax;
    // Shifts the punch start by the song start's distance from bar 1. The sum is made in 64 bits
    // and clamped before narrowing. The low byte is cleared because an event word keeps its status
    // there: 1000 becomes 768.
    int64_t at64 = int64_t(in) + int32_t(song::HeaderU32(s, song::hdr::kSongStart)) - kBar1;
    int32_t at = int32_t(std::clamp<int64_t>(at64, kPositionMin, kPositionMax)) & ~0xff;
    uint32_t armed = m.armed_low.load();
    int made = 0;
    for (int track = 1; track <= 32; ++track) {
        if (!(armed & (1u << (track - 1)))) continue;
        if (track > song::GetFolderTrackCount(folder)) break;
        // A track that already has a launch at this position is skipped, so punching in again at
        // the same spot adds no duplicate.
        if (launch_starts_at(s, song::EventsOfObject(song::kTableSequences, folder), track, at)) continue;
        song::Addr e = song::CreateLaunch(folder, at, -1, track, false);
        if (!e) break; // out of memory: the model has said so
        // The launch record holds the number of its new sequence at offset 12.
        int32_t n = platform::le16(s->ptr(e + 12));
        song::SetSequenceLengthDefault(n, int32_t(length));
        if (song::Addr h = song::SequenceByNumber(n)) song::SetSequenceName(h, kMmcRecordedName);
        ++made;
    }
    if (made) song::UpdateLaunchLengths(folder);
    return made;
}

// True for the engine's own song when the MMC bit is set and either a sync source is chosen or the
// auto-off bit is clear. With source 0, options 0x04 gives true and 0x06 gives false.
bool IsSyncSlave(const song::SongArena* s) {
    if (!s || s != detail::EngineSong()) return false;
    uint8_t options = SongByte(s, songhdr::kSyncOptions);
    if (!(options & kSyncMmcTarget)) return false;
    return SongByte(s, songhdr::kSyncSource) != 0 || !(options & kSyncAutoOff);
}

bool IsMmcControlObject() {
    constexpr uint32_t kCurrentObject = 122, kObjectIcon = 132;
    constexpr int kMmcControlIcon = 305;
    song::SongArena* s = detail::EngineSong();
    if (!s) return false;
    song::Addr at = song::HeaderU32(s, kCurrentObject);
    // Both the object's start and the end of its icon field must lie in the arena before the icon
    // is read.
    if (!at || at == song::NullObject(s) || !s->contains(at) || !s->contains(at + kObjectIcon + 2))
        return false;
    int icon = platform::le16s(s->ptr(at + kObjectIcon));
    return (icon < 0 ? -icon : icon) == kMmcControlIcon;
}

bool IsCurrentSongSyncSlave() {
    return IsSyncSlave(song::CurrentSong());
}

// Puts a two-bit rate code above the five hour bits, with types 4 and 5 sharing the codes of 2 and
// 3. Type 3 at 23 hours gives 3 * 32 + 23 = 119, or 0x77.
uint8_t MmcHoursByte(int rate_type, int hours) {
    int code = rate_type > 3 ? rate_type - 2 : rate_type;
    return uint8_t((code & 3) * 32 + (hours & 31));
}

// Spreads 64 track bits over ten bytes of at most 127, as SysEx data must stay below 0x80. The
// first byte holds just tracks 1 and 2, in bits 5 and 6. Byte 5 joins the two words: tracks 31 and
// 32 from a, 33 to 37 from b.
void MmcRecordReadyBits(uint32_t a, uint32_t b, uint8_t r[10]) {
    r[0] = uint8_t((a & 3) << 5);
    r[1] = uint8_t((a >> 2) & 127);
    r[2] = uint8_t((a >> 9) & 127);
    r[3] = uint8_t((a >> 16) & 127);
    r[4] = uint8_t((a >> 23) & 127);
    r[5] = uint8_t((a >> 30) | ((b & 31) << 2));
    r[6] = uint8_t((b >> 5) & 127);
    r[7] = uint8_t((b >> 12) & 127);
    r[8] = uint8_t((b >> 19) & 127);
    r[9] = uint8_t(b >> 26);
}

// Copies the form for the chosen mode and returns its length, 0 if there is none. The device id
// replaces byte 2 in MMC mode only. `out` must hold the longest template; send() gives it 24
// bytes.
size_t MmcMessage(int command, bool mmc_mode, uint8_t device_id, bool play_follows, uint8_t* out) {
    const Template& t = template_of(command);
    if (mmc_mode) {
        std::memcpy(out, t.mmc, t.mmc_len);
        if (t.mmc_len) out[2] = uint8_t(device_id & 0x7f);
        return t.mmc_len;
    }
    std::memcpy(out, t.dev, t.dev_len);
    // The other form has no separate play message after a locate; byte 10 says whether play
    // follows.
    if (command == kMmcLocate && t.dev_len) out[10] = play_follows ? 0x15 : 0x12;
    return t.dev_len;
}

int MmcCommand(int command, bool from_engine) {
    song::SongArena* s = song_for(from_engine);
    bool target = IsSyncSlave(s);
    // Commands need a sync slave. A locate also passes when the engine's song has just the MMC bit
    // set, even with no sync source and auto-off on.
    if (!target && !(command == kMmcLocate && s && s == detail::EngineSong() &&
                     (SongByte(s, songhdr::kSyncOptions) & kSyncMmcTarget)))
        return 0;
    MmcState& m = Mmc();
    switch (command) {
    case kMmcStop:
        // The exit goes first, so a running punch is closed and its tracks disarmed before the
        // machine is told to stop.
        MmcCommand(kMmcRecordExit, from_engine);
        send(kMmcStop, from_engine);
        break;
    case kMmcPlay:
        send(kMmcPlay, from_engine);
        break;
    case kMmcRecordStrobe: {
        int32_t at = record_position(s, from_engine);
        if (!from_engine) {
            uint8_t state = m.punch.load();
            // A strobe during recording ends the old punch at the same position where the new one
            // begins.
            if (state == 1 && m.punch.compare_exchange_strong(state, 2)) {
                m.punch_out.store(at);
                state = 2;
            }
            // A punch that ended (here, or by an exit the engine sent) gets its sequences first.
            if (state == 2) mmc_recorded_pass();
        }
        uint8_t idle = 0;
        // Record mode is announced only when coming from idle. The other branch covers a strobe
        // from the engine during a punch, and an ended punch left at 2 because no track was armed.
        if (m.punch.compare_exchange_strong(idle, 1)) {
            send(kRecordModeMessage, from_engine);
            m.punch_in.store(at);
        } else {
            m.punch.store(1);
            m.punch_in.store(at);
        }
        send(kMmcRecordStrobe, from_engine);
        // Must follow the change of punch, which MmcSendTrackArming reads to decide what to send.
        MmcSendTrackArming(from_engine);
        break;
    }
    case kMmcRecordExit: {
        uint8_t state = m.punch.load();
        // Moves 1 to 2 and leaves 0 and 2 alone. A failed exchange reloads state, so it is still 1
        // afterwards only if this call ended the punch, and only then is the punch-out stored.
        while (state != 0 && state != 2 && !m.punch.compare_exchange_weak(state, 2)) {
        }
        if (state == 1) m.punch_out.store(record_position(s, from_engine));
        send(kMmcRecordExit, from_engine);
        MmcSendTrackArming(from_engine);
        // The engine thread leaves the new sequences to the GUI's next pass.
        if (!from_engine) MmcRecordedPass();
        break;
    }
    case kMmcPause:
        send(kMmcPause, from_engine);
        break;
    case kMmcTrackRecordReady:
        send(kMmcTrackRecordReady, from_engine);
        MmcSendTrackArming(from_engine);
        break;
    case kMmcLocate: {
        uint8_t time[4];
        fill_locate(s, time);
        // Only MMC mode needs a play message of its own after the locate.
        bool play = target && m.locate_then_play.load() && m.mmc_mode.load();
        send(kMmcLocate, from_engine, time, m.locate_then_play.load());
        if (play) send(kMmcPlay, from_engine);
        break;
    }
    default:
        break;
    }
    return 1;
}

int MmcSendIfEnabled(int command) {
    if (Mmc().output_off.load()) return 0;
    return MmcCommand(command, false);
}

int MmcSendFromEngineIfEnabled(int command) {
    if (Mmc().output_off.load()) return 0;
    return MmcCommand(command, true);
}

void MmcSendTrackArming(bool from_engine) {
    song::SongArena* s = song_for(from_engine);
    MmcState& m = Mmc();
    if (!m.mmc_mode.load()) return;
    // The armed set is shown while the song stands still or a punch is on. Otherwise one empty
    // message takes it back, and clearing arm_sent with an exchange keeps that from being
    // repeated.
    if (IsSyncSlave(s) && (!SongByte(s, songhdr::kPlaying) || m.punch.load() != 0)) {
        send(kArmingMessage, from_engine);
        m.arm_sent.store(true);
    } else if (m.arm_sent.exchange(false)) {
        // The armed set stays as the track list left it; only the message says no tracks.
        send(kArmingMessage, from_engine, nullptr, false, true);
    }
}

std::atomic<bool>& PointerWhileRunning() {
    static std::atomic<bool> allowed{false};
    return allowed;
}

void ForceSongPositionPointer() {
    pointer().force = true;
}

// Leaves the sending thread's fields alone and just raises a flag. The release pairs with the
// acquire in SendSongPositionPointer, which does the actual reset.
void ResetSongPositionPointer() {
    pointer().reset.store(true, std::memory_order_release);
}

// Sends a pointer after a force or a jump of more than a quarter, then a start or continue when
// playback begins. The pointer must go first, so a continue picks up from the right place.
void SendSongPositionPointer(int32_t position) {
    song::SongArena* s = detail::EngineSong();
    if (!s) return;
    PointerState& p = pointer();
    if (p.reset.exchange(false, std::memory_order_acquire)) {
        p.last = PointerState{}.last;
        p.clock_started = false;
        p.force.store(true, std::memory_order_relaxed);
    }
    int64_t distance = int64_t(position) - p.last;
    // The force flag is tested first so that it is consumed even when the distance alone would
    // send.
    if (p.force.exchange(false, std::memory_order_acq_rel) || distance > kUnitsPerQuarter ||
        distance < -kUnitsPerQuarter) {
        int64_t at = position;
        if (SongByte(s, kClockOptions) & 2) at += 10240;
        // Whole sixteenths since bar 1, with earlier positions counting as 0. `last` takes the
        // rounded position, even if no pointer goes out below.
        int64_t sixteenths = (at - kBar1) / 61440;
        if (sixteenths < 0) sixteenths = 0;
        p.last = int32_t(kBar1 + sixteenths * 61440);
        // The pointer has two 7-bit data bytes, so it reaches 16383 sixteenths at most. Once the
        // clock has started it is held back unless PointerWhileRunning allows it.
        if (sixteenths < 16384 && (!p.clock_started || PointerWhileRunning().load())) {
            // The first data byte of a head unit sits in byte 5, the second in byte 4, so the low
            // half comes last here: 200 sixteenths gives 1 in byte 4 and 72 in byte 5. The second
            // unit is the end mark.
            uint8_t unit[12] = {
                0xF2, 0,    0, 0, uint8_t((sixteenths >> 7) & 127), uint8_t(sixteenths & 127), 0xff, 0xff,
                0xff, 0x7f, 0, 0};
            send_to_clock_ports(s, unit);
        }
    }
    if (SongByte(s, songhdr::kPlaying) && !p.clock_started) {
        p.clock_started = true;
        // Up to 9983 units past bar 1 still counts as the beginning and sends a start; later
        // positions send a continue.
        uint8_t status = SongWord(s, songhdr::kSongPosition) <= kBar1 + 9983 ? 0xFA : 0xFB;
        uint8_t unit[12] = {status, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f, 0, 0};
        send_to_clock_ports(s, unit);
    }
    // Clearing this on stop lets the next playback send its start or continue again.
    if (!SongByte(s, songhdr::kPlaying)) p.clock_started = false;
}

} // namespace mizar::midi
