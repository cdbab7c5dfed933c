// The GM Mixer and the Mapped Instr.: objects that keep per-channel or per-key records.
#include <algorithm>
#include <cstring>

#include "engine_state.h"
#include "midiengine/object_processors.h"
#include "midiengine/playback.h"
#include "midiengine/routing.h"
#include "platform/core/byteorder.h"
#include "song/events.h"

namespace mizar::midi {

namespace {

constexpr size_t kUnit = 6;

// GM Mixer fields.
constexpr uint32_t kGmVolume = 172, kGmRows = 188, kGmRowStride = 16, kGmProgram = 252, kGmRowNumbers = 295,
                   kGmChannelsUsed = 306, kGmControllersUsed = 308, kGmRedraw = 310, kGmBank = 312,
                   kGmActivity = 344;
// Shares one byte with the channel's 7-bit level, so storing a plain level also clears it.
constexpr uint8_t kGmMute = 0x80;
constexpr uint16_t kRedrawProgram = 0x01, kRedrawVolume = 0x02;
constexpr uint16_t kRedrawRow[4] = {0x04, 0x10, 0x20, 0x40};
constexpr int32_t kGmMixerSize = 594;

// ORs into the little-endian field, so marks from several events add up and none erases an earlier
// one.
void set_bits16(uint8_t* p, uint16_t bits) {
    platform::put_le16(p, uint16_t(platform::le16(p) | bits));
}

// Mapped Instr. and Touch Tracks.
constexpr uint32_t kKeyEntries = 160, kKeyEntryBytes = 32;
// 128 key entries of 32 bytes take 4096 bytes, and these fields lie behind them. The last one ends
// at 4302 + 4 = 4306, which is kMappedWithTail, so a shorter object must not have them touched.
// kProgram lies before the entries and needs no such check.
constexpr uint32_t kTail = 4096, kLastStatus = 174 + kTail, kBankMsb = 172 + kTail, kBankLsb = 173 + kTail,
                   kChangeFlags = 206 + kTail, kProgram = 154;
constexpr int32_t kMappedWithTail = 4306;
constexpr uint32_t kSongEngineState = 46;

// Touch Tracks key entries: byte 0 transposition, 1 velocity mode, 2 trigger mode, 3 start
// quantization, 5 group, 11 bit 1 looping, i16 16 delay in ticks, i16 18 the sequence.
enum Trigger { kMulti, kSingle, kGate, kGateLoop, kToggle, kToggleLoop };
constexpr uint32_t kTouchLoopByte = 11, kTouchDelay = 16, kTouchSequence = 18;
constexpr uint8_t kTouchLooping = 0x02;

// Packs object and key into one id, so a release finds the track its press started. Object 3, key
// 60 gives 0x8000033C.
uint32_t touch_owner(int32_t object, int key) {
    return 0x80000000u | uint32_t(object) << 8 | uint32_t(key & 0x7f);
}

// Turns a key press or release into ends and starts of touch tracks. A press first ends what the
// key's group or trigger mode replaces, then starts the entry's sequence; a release matters to the
// gate modes alone.
void touch_tracks_note(const uint8_t* e, uint8_t* o, uint8_t* entry) {
    song::SongArena* s = detail::EngineSong();
    int32_t number = EngineObjectNumberOf(o);
    if (!s || number <= 0) return;
    int key = e[5] & 0x7f;
    int mode = entry[2];
    bool loop = mode == kGateLoop || mode == kToggleLoop;
    bool toggle = mode == kToggle || mode == kToggleLoop;
    bool gate = mode == kGate || mode == kGateLoop;
    // The delay is signed ticks and a position has 256 units per tick, hence the factor.
    SongPosition start = QuantizeTouchStart(SongWord(s, songhdr::kSongPosition), entry[3]) +
                         platform::le16s(entry + kTouchDelay) * 256;
    uint32_t owner = touch_owner(number, key);
    // A note-on with velocity 0 counts as a release.
    bool on = (e[0] & 0xF0) == 0x90 && (e[4] & 0x7f);
    if (!on) {
        if (gate) EndTouchTrack(owner, start);
        return;
    }
    // Must be read before the ends below, which may stop this very key; the toggle test depends on
    // the earlier state.
    bool was_playing = TouchTrackPlaying(owner);
    // Group 0 means none. Otherwise every key of the group is ended, the pressed one included.
    if (int8_t group = int8_t(entry[5])) {
        for (int k = 0; k < 128; ++k)
            if (int8_t(o[kKeyEntries + kKeyEntryBytes * uint32_t(k) + 5]) == group)
                EndTouchTrack(touch_owner(number, k), start);
    } else if (mode == kSingle || toggle) {
        EndTouchTrack(owner, start);
    }
    if (toggle && was_playing) return; // the press only stops it
    int v = e[4] & 0x7f;
    // Mode 0 ignores the velocity, mode 1 halves its effect and other modes use it in full:
    // velocity 100 gives 0, 18 or 36.
    int velocity = entry[1] == 0 ? 0 : entry[1] == 1 ? (v >> 1) - 32 : v - 64;
    SongPosition end = 0;
    uint32_t length_word = platform::le32(e + kUnit);
    // A recorded note brings its length as a negated position in a continuation unit: 0xFFFC4000
    // means 245760 units. Without that unit the end stays 0 and the release has to end the track.
    if (gate && song::IsContinuationWord(length_word) && !(e[3] & 0x80))
        end = start + -int32_t(length_word & 0xffffff00u);
    if (loop)
        entry[kTouchLoopByte] |= kTouchLooping;
    else
        entry[kTouchLoopByte] &= uint8_t(~kTouchLooping);
    StartTouchTrack(owner, platform::le16s(entry + kTouchSequence), number, start, int8_t(entry[0]), velocity, end,
                    loop);
}

} // namespace

// Mode 1 rounds to the nearest sixteenth. Modes 2 and 3 let a press less than a sixteenth late
// fall back to the quarter or bar just passed, and later ones wait for the next: in mode 2, 300000
// gives 245760 and 310000 gives 491520.
SongPosition QuantizeTouchStart(SongPosition p, int q) {
    constexpr int32_t kSixteenth = 61440, kQuarter = 245760, kBar = 983040;
    switch (q) {
    case 1:
        return (p + kSixteenth / 2) / kSixteenth * kSixteenth;
    case 2:
        return ((p - kSixteenth) / kQuarter + 1) * kQuarter;
    case 3:
        return ((p - kSixteenth) / kBar + 1) * kBar;
    default:
        return p;
    }
}

void GmMixerProcess(const uint8_t* event, uint8_t* o) {
    uint8_t st = event[0];
    // Strip state is kept for head units of channel messages, and only if the object is long
    // enough to hold the fields. Everything else skips to the forwarding at the end.
    if (!(event[3] & 0x80) && st >= 0x80 && st < 0xF0 && platform::le16s(o) >= kGmMixerSize) {
        uint32_t c = st & 15;
        uint8_t kind = st & 0xF0;
        o[kGmActivity + c] = uint8_t(kind >> 4);
        set_bits16(o + kGmChannelsUsed, uint16_t(1u << c));
        if (kind == 0xB0 || kind == 0xC0) set_bits16(o + kGmControllersUsed, uint16_t(1u << c));
        int number = event[5] & 0x7f, value = event[4] & 0x7f;
        bool captured = (kind == 0xB0 || kind == 0xC0) && IsAutomationCapture(o, event);
        if (captured) {
            // The automation writer takes the value; the strip keeps its own.
        } else if (kind == 0xB0) {
            bool row = false;
            // The row controller numbers are stored downwards from kGmRowNumbers. The first match
            // wins, so a row set to controller 7, 0 or 32 takes it away from the volume or bank
            // handling below.
            for (uint32_t r = 0; r < 4; ++r)
                if (o[kGmRowNumbers - r] == number) {
                    o[kGmRows + kGmRowStride * r + c] = uint8_t(value);
                    set_bits16(o + kGmRedraw, kRedrawRow[r]);
                    row = true;
                    break;
                }
            if (!row && number == 7) {
                uint8_t& volume = o[kGmVolume + c];
                // Volume 0 on a muted channel is not stored, so the level beneath the mute bit
                // survives. Any other value overwrites the byte and thereby unmutes.
                if (!(value == 0 && (volume & kGmMute))) {
                    volume = uint8_t(value);
                    set_bits16(o + kGmRedraw, kRedrawVolume);
                }
            } else if (!row && (number == 0 || number == 32)) {
                o[kGmBank + 2 * c + (number == 32 ? 1 : 0)] = uint8_t(value);
                set_bits16(o + kGmRedraw, kRedrawProgram);
            }
        } else if (kind == 0xC0) {
            o[kGmProgram + c] = uint8_t(value);
            set_bits16(o + kGmRedraw, kRedrawProgram);
        }
    }
    SendToPortAndCables(event, o);
}

// Notes and polyphonic pressure go through the key's entry, which remaps them or hands them to a
// touch track. Other channel messages update the object's bank or program and leave on its
// channel; system messages and continuation units pass unchanged.
void MappedInstrumentProcess(const uint8_t* event, uint8_t* o) {
    if ((event[3] & 0x80) || event[0] < 0x80 || event[0] >= 0xF0) {
        SendToPortAndCables(event, o);
        return;
    }
    bool tail = platform::le16s(o) >= kMappedWithTail;
    if (tail) {
        o[kLastStatus] = event[0];
        platform::put_le32(o + kChangeFlags, platform::le32(o + kChangeFlags) | 0x800);
    }
    // Edits go to a copy, as the event is const. It has room for the head, an optional length unit
    // and the end unit that the senders read up to.
    uint8_t e[3 * kUnit];
    size_t n = song::IsContinuationWord(platform::le32(event + kUnit)) ? 2 * kUnit : kUnit;
    std::memcpy(e, event, n);
    std::memcpy(e + n, "\xff\xff\xff\x7f\0\0", kUnit);
    uint8_t kind = e[0] & 0xF0;
    int8_t channel = int8_t(o[kObjChannelField]);
    if (kind <= 0xA0) {
        uint8_t* entry = o + kKeyEntries + kKeyEntryBytes * (e[5] & 0x7fu);
        if (entry[4] & 1) {
            // Touch Tracks keys start sequences; only while the song's engine is up.
            song::SongArena* s = detail::EngineSong();
            if (!s || int8_t(s->data()[kSongEngineState]) <= 0) return;
            touch_tracks_note(e, o, o + kKeyEntries + kKeyEntryBytes * (e[5] & 0x7fu));
            return;
        }
        int v = e[4] & 0x7f;
        // The clamp stops at 1 because velocity 0 would turn the note-on into a release: velocity
        // 10 with offset -20 gives 1.
        if (kind == 0x90 && v) e[4] = uint8_t((e[4] & 0x80) | std::clamp(v + int8_t(entry[1]), 1, 127));
        e[5] = uint8_t((e[5] & 0x80) | (entry[0] & 0x7f));
        int8_t key_channel = int8_t(entry[2]);
        if (key_channel > 15) return; // a damaged entry plays nothing
        // A negative key channel falls back to the object's channel; if that is negative too, the
        // event keeps its own.
        int8_t c = key_channel >= 0 ? key_channel : channel;
        if (c >= 0) e[0] = uint8_t(kind | (c & 15));
        SendToObjectPort(e, o);
        // An entry naming a cable that does not exist reaches the port alone.
        if (entry[3] < ObjectCableCount(o)) ForwardGuarded(e, o, entry[3]);
        return;
    }
    if (kind == 0xB0 && tail && ((e[5] & 0x7f) == 0 || (e[5] & 0x7f) == 32)) {
        o[(e[5] & 0x7f) == 0 ? kBankMsb : kBankLsb] = e[4] & 0x7f;
        platform::put_le32(o + kChangeFlags, platform::le32(o + kChangeFlags) | 0x200);
    } else if (kind == 0xC0) {
        // Bit 7 of the program byte is not part of the number and is preserved.
        o[kProgram] = uint8_t((o[kProgram] & 0x80) | (e[4] & 0x7f));
        if (tail) platform::put_le32(o + kChangeFlags, platform::le32(o + kChangeFlags) | 0x100);
    }
    if (channel >= 0) e[0] = uint8_t(kind | (channel & 15));
    SendToPortAndCables(e, o);
}

} // namespace mizar::midi
