// Objects that stand for something else or lead out of the MIDI world: the Alias, the Internal
// object's link to librarian programs, the Physical Input, the Waveplayer and the Audio Object;
// the automation capture test the value-keeping objects ask.
#include <algorithm>
#include <cstring>

#include "audio/engine/midi_link.h"
#include "engine_state.h"
#include "midiengine/job_queue.h"
#include "midiengine/object_processors.h"
#include "midiengine/playback.h"
#include "midiengine/routing.h"
#include "midifunctions/librarian_link.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"

namespace mizar::midi {

namespace {

constexpr size_t kUnit = 6;
constexpr uint32_t kObjType = 81, kObjSizeField = 0;
constexpr uint8_t kTypeInstrument = 0, kTypeFader = 6, kTypeAudio = 17, kTypeGmMixer = 22, kTypeAlias = 23;
constexpr uint32_t kSongAutomationMode = 208, kSongAudioOptions = 364;

// Alias fields, and the fader fields an alias lends its own values to.
constexpr uint32_t kAliasRef = 142, kAliasChannel = 149, kAliasBits = 153, kAliasGroupValue = 154,
                   kAliasValues = 156;
constexpr uint32_t kFaderOut = 142, kFaderIn = 148, kFaderBits = 163, kFaderGroupValue = 164,
                   kFaderValues = 166;
constexpr uint8_t kFaderChanged = 0x04;

// Internal: the destination code, and the only live destination.
constexpr uint32_t kInternalCodeHigh = 143, kInternalCodeLow = 144;
constexpr int kMateSync = 3;

// Audio Object fields.
constexpr uint32_t kAudioMidiChannel = 145, kAudioChanges = 148;
constexpr uint32_t kWaveplayerVolume = 152, kWaveplayerPan = 153, kWaveplayerChanges = 154;

song::SongArena* song_() {
    return detail::EngineSong();
}

bool continuation(const uint8_t* e) {
    return (e[3] & 0x80) != 0;
}

// The event as forwarded: its first unit, its length unit when it has one, an end unit.
struct Copy {
    uint8_t u[3 * kUnit];
    bool has_length;
    explicit Copy(const uint8_t* e) {
        std::memcpy(u, e, kUnit);
        has_length = !continuation(e) && song::IsContinuationWord(platform::le32(e + kUnit));
        size_t n = kUnit;
        if (has_length) {
            std::memcpy(u + kUnit, e + kUnit, kUnit);
            n = 2 * kUnit;
        }
        std::memcpy(u + n, "\xff\xff\xff\x7f\0\0", kUnit);
    }
    int32_t length() const { return has_length ? -int32_t(platform::le32(u + kUnit) & 0xffffff00u) : 0; }
};

AutomationCaptureState g_capture;
AudioObjectHooks g_audio;
RemoteAssignmentHooks g_remote;

void swap_bytes(uint8_t* a, uint8_t* b, size_t n) {
    uint8_t t[8];
    std::memcpy(t, a, n);
    std::memcpy(a, b, n);
    std::memcpy(b, t, n);
}

} // namespace

AutomationCaptureState& AutomationCapture() {
    return g_capture;
}

void SetAutomationLearnTarget(const uint8_t* object, int32_t parameter) {
    if (!object) return ClearAutomationLearnTarget(nullptr);
    // The parameter first: a processor that sees the new target reads its parameter.
    g_capture.learn_parameter.store(parameter & 0x7f);
    g_capture.learn_target.store(object);
}

void ClearAutomationLearnTarget(const uint8_t* object) {
    const uint8_t* expected = object;
    if (!object) {
        g_capture.learn_target.store(nullptr);
    } else if (!g_capture.learn_target.compare_exchange_strong(expected, nullptr)) {
        return; // another object's control holds it
    }
    g_capture.learn_parameter.store(-1);
}
AudioObjectHooks& AudioObjectServices() {
    return g_audio;
}
RemoteAssignmentHooks& RemoteAssignment() {
    return g_remote;
}

int32_t EngineObjectNumberOf(const uint8_t* object) {
    song::SongArena* s = song_();
    if (!s || !object || object < s->data()) return 0;
    // Usually the object was reached through a cable and is the current destination.
    if (int32_t d = CurrentDestination(); d > 0 && EngineObjectNumber(d) == object) return d;
    song::Addr at = s->addr(object);
    for (int32_t n = 4; n < 0x8000; n += 4) {
        song::Addr a = song::SongTableLookupInSong(s, song::kTableEnvironment, n);
        if (!a) break;
        if (a == at) return n;
    }
    return 0;
}

bool IsAutomationCapture(const uint8_t* object, const uint8_t* event) {
    AutomationCaptureState& c = g_capture;
    if (!object || c.learn_target.load() != object || !c.recorder_mark) return false;
    int32_t size = platform::le16s(object + kObjSizeField);
    int minimum;
    switch (object[kObjType] & 31) {
    case kTypeFader:
        minimum = 170;
        break;
    case kTypeGmMixer:
        minimum = 250;
        break;
    case kTypeAudio:
        minimum = 204;
        break;
    case kTypeInstrument:
        minimum = 210;
        break;
    default:
        return false;
    }
    if (size < minimum || continuation(event) || event[0] < 0x70) return false;
    if (c.filter_status >= 0 && event[0] != uint8_t(c.filter_status)) return false;
    if (c.filter_number >= 0 && (event[5] & 0x7f) != c.filter_number) return false;
    // A held strip control keeps only its own parameter: the object's others play on.
    if (const int32_t held = c.learn_parameter.load(); held >= 0 && (event[5] & 0x7f) != held) return false;
    song::SongArena* s = song_();
    uint8_t mode = s ? SongByte(s, kSongAutomationMode) : 0;
    if (mode != 1 && mode != 2) return false;
    // The writer reads the fields between two equal even counts.
    const uint32_t n = c.noted.load(std::memory_order_relaxed);
    c.noted.store(n + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    c.noted_object.store(object, std::memory_order_relaxed);
    c.noted_unit.store(uint32_t(event[0]) | uint32_t(event[5] & 0x7f) << 8 | uint32_t(event[4] & 0x7f) << 16,
                       std::memory_order_relaxed);
    c.noted.store(n + 2, std::memory_order_release);
    return true;
}

bool ReadNotedCapture(NotedCapture* out) {
    const AutomationCaptureState& c = g_capture;
    const uint32_t before = c.noted.load(std::memory_order_acquire);
    if (before == 0 || (before & 1)) return false;
    const uint8_t* object = c.noted_object.load(std::memory_order_relaxed);
    const uint32_t unit = c.noted_unit.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (c.noted.load(std::memory_order_relaxed) != before) return false;
    *out = NotedCapture{object, uint8_t(unit), uint8_t(unit >> 8), uint8_t(unit >> 16), before / 2};
    return true;
}

// ---- Alias -------------------------------------------------------------------------------------

void AliasProcess(const uint8_t* event, uint8_t* alias) {
    if (alias[kObjFlags] & kObjGuard) return;
    uint8_t* target = EngineObjectNumber(platform::le16s(alias + kAliasRef));
    if (!target || target == alias) return;
    int type = target[kObjType] & 31;
    if (type == kTypeAlias) return;
    ObjectProcessor process = ObjectProcessorOf(type);
    if (!process) return;
    // What the referenced object forwards leaves through the alias's own cables.
    MacroFrame frame;
    EnterMacroFrame(frame, target, alias);
    alias[kObjFlags] |= kObjGuard;
    int8_t channel = int8_t(alias[kAliasChannel]);
    if (type == kTypeFader) {
        // The fader runs with the alias's values and channel, and gets its own back.
        uint8_t saved_bits = target[kFaderBits], saved_out = target[kFaderOut], saved_in = target[kFaderIn];
        swap_bytes(alias + kAliasGroupValue, target + kFaderGroupValue, 2);
        swap_bytes(alias + kAliasValues, target + kFaderValues, 4);
        target[kFaderBits] &= uint8_t(~kFaderChanged);
        if (channel >= 0) {
            target[kFaderOut] = uint8_t((target[kFaderOut] & 0xF0) | (channel & 15));
            target[kFaderIn] = uint8_t((target[kFaderIn] & 0xF0) | (channel & 15));
        }
        process(event, target);
        if (target[kFaderBits] & kFaderChanged) alias[kAliasBits] |= kFaderChanged;
        swap_bytes(alias + kAliasGroupValue, target + kFaderGroupValue, 2);
        swap_bytes(alias + kAliasValues, target + kFaderValues, 4);
        target[kFaderBits] = saved_bits;
        target[kFaderOut] = saved_out;
        target[kFaderIn] = saved_in;
    } else {
        Copy e(event);
        if (channel >= 0 && !continuation(event) && e.u[0] >= 0x80 && e.u[0] < 0xF0)
            e.u[0] = uint8_t((e.u[0] & 0xF0) | (channel & 15));
        process(e.u, target);
    }
    alias[kObjFlags] &= uint8_t(~kObjGuard);
    LeaveMacroFrame(frame);
}

// ---- Internal ----------------------------------------------------------------------------------

namespace {

void link_byte(uint8_t byte) {
    uint32_t value = byte;
    midifunctions::LinkSendCopyData(nullptr, midifunctions::kLinkMidiByteCode, sizeof value, &value);
}

// Runs when playback reaches the event: the event's bytes go to the destination.
int internal_job(const uint8_t* e, int32_t code, int32_t) {
    if (code != kMateSync || !e) return 0;
    uint8_t st = e[0];
    if (st == 0xF0 && !continuation(e)) {
        link_byte(0xF0);
        link_byte(e[5] & 0x7f);
        link_byte(e[4] & 0x7f);
        bool ended = (e[4] & 0x80) != 0;
        for (const uint8_t* u = e + kUnit; !ended && continuation(u); u += kUnit) {
            // A count above 6 in a damaged unit reads no further than the unit.
            int count = (u[5] & 0x80) ? std::min(u[5] & 7, 6) : 6;
            for (int i = 0; i < count; ++i)
                link_byte(u[i] & 0x7f);
            ended = (u[4] & 0x80) != 0;
        }
        if (ended) link_byte(0xF7);
        return 0;
    }
    if (continuation(e) || st < 0x80) return 0;
    link_byte(st);
    link_byte(e[5] & 0x7f);
    uint8_t kind = st & 0xF0;
    if (kind != 0xC0 && kind != 0xD0 && st < 0xF0) link_byte(e[4] & 0x7f);
    return 0;
}

void internal_queue(const uint8_t* e, int code) {
    EngineOutputSettings& o = OutputSettings();
    ScheduleJobAtPosition(internal_job, o.current_play_position.load() + o.output_delay_offset.load(), e, -1,
                          code, kJobMidiEvent);
}

} // namespace

void InternalProcess(const uint8_t* event, uint8_t* object) {
    if (RoutingSource() == 2) return; // the silent instant play of a chase
    int code = object[kInternalCodeHigh] << 8 | object[kInternalCodeLow];
    internal_queue(event, code);
    ScheduleNoteOff(event, code, internal_queue);
}

// ---- Physical Input ----------------------------------------------------------------------------

void PhysicalInputProcess(const uint8_t* event, uint8_t* object) {
    (void)object;
    if (RoutingSource() == 4) {
        // From an input: remote assignment, learning and tempo taps.
        if (g_remote.on.load() && g_remote.check) g_remote.check(event, 1);
        return;
    }
    // From a cable or playback: the input's consumers see it as input.
    if (!continuation(event)) InputMonitorPut(event, 0);
}

// ---- Waveplayer --------------------------------------------------------------------------------

namespace {
void waveplayer_note_off(const uint8_t* e, int number) {
    uint8_t* o = EngineObjectNumber(number);
    if (o && (o[kObjType] & 31) == 21) WaveplayerProcess(e, o);
}
} // namespace

void WaveplayerProcess(const uint8_t* event, uint8_t* object) {
    if (continuation(event) || event[0] < 0x80 || event[0] >= 0xF0) return;
    song::SongArena* s = song_();
    int64_t tempo = s ? SongWord(s, songhdr::kTempo) : 0;
    int32_t timing = 0;
    if (RoutingSource() <= 2) {
        int64_t S = WaveplayerDelayTicks();
        timing = tempo > 0 ? int32_t(std::clamp<int64_t>((S * 2 * 625000 / tempo + 1) / 2, 1, 300)) : 1;
    }
    uint8_t kind = event[0] & 0xF0;
    // The object keeps the volume and pan the player was given, for the track mixer's strip.
    if (kind == 0xB0 && (event[5] & 0x7f) == 7) {
        object[kWaveplayerVolume] = event[4] & 0x7f;
        object[kWaveplayerChanges] |= 0x01;
    }
    if (kind == 0xB0 && (event[5] & 0x7f) == 10) {
        object[kWaveplayerPan] = event[4] & 0x7f;
        object[kWaveplayerChanges] |= 0x02;
    }
    if (auto set = WavePlayerServices().set_timing) set(event[0], event[5] & 0x7f, event[4] & 0x7f, timing);
    if (kind == 0x90 && (event[4] & 0x7f)) {
        Copy e(event);
        if (e.length() > 0) {
            // Its own note-off (velocity 0) comes back to this processor at the note's end.
            uint8_t off[2 * kUnit];
            std::memcpy(off, event, kUnit);
            off[4] = 0;
            std::memcpy(off + kUnit, "\0\0\0\x7f\0\0", kUnit);
            int32_t at = OutputSettings().current_play_position.load() + e.length();
            ScheduleEventNode([](uint8_t* ev, intptr_t n) { waveplayer_note_off(ev, int(n)); }, at, off,
                              EngineObjectNumberOf(object), kNodeRoutine);
        }
    }
}

// ---- Audio Object ------------------------------------------------------------------------------

namespace {

PluginMidiRecord plugin_record(const uint8_t* e, int32_t time) {
    PluginMidiRecord r;
    r.sample_time = time;
    r.status = e[0];
    r.data1 = e[5] & 0x7f;
    r.data2 = e[4] & 0x7f;
    r.tuning_cents = g_audio.tuning_cents;
    return r;
}

int32_t sample_time_of(SongPosition at) {
    if (RoutingSource() > 2) return int32_t(0x80000000);
    if (g_audio.bounce_running && g_audio.bounce_running()) return int32_t(0x80000000);
    if (!g_audio.sample_time) return int32_t(0x80000000);
    return g_audio.sample_time(at);
}

// The note-off of a plug-in note, at its end: a record of the same form with a fresh sample time.
void plugin_note_off(const uint8_t* e, int number) {
    uint8_t* object = EngineObjectNumber(number);
    if (!object || !g_audio.channel_index || !g_audio.plugin_event) return;
    int32_t channel = g_audio.channel_index(object);
    if (channel < 0) return;
    g_audio.plugin_event(object, channel,
                         plugin_record(e, sample_time_of(OutputSettings().current_play_position.load())));
}

bool instrument_path(const uint8_t* e, song::SongArena* s) {
    uint8_t kind = e[0] & 0xF0;
    if (kind < 0x80 || kind > 0xE0) return false;
    if (kind != 0xB0) return true;
    int number = e[5] & 0x7f;
    if (number == 7 || number == 10) return false;
    return number <= 64 || (s && (SongByte(s, kSongAudioOptions) & 1));
}

void strip_dump(const uint8_t* e, uint8_t* object, const uint8_t* record) {
    AudioStripValues v;
    if (!g_audio.strip_values || !g_audio.strip_values(record, &v)) return;
    uint8_t ch = e[0] & 15;
    const int pairs[4][2] = {{7, v.volume}, {9, v.mute ? 1 : 0}, {3, v.solo ? 1 : 0}, {10, v.pan}};
    for (const auto& p : pairs) {
        uint8_t unit[2 * kUnit] = {uint8_t(0xB0 | ch), 0, 0, 0, uint8_t(p[1] & 0x7f), uint8_t(p[0])};
        std::memcpy(unit + kUnit, "\xff\xff\xff\x7f\0\0", kUnit);
        ForwardGuarded(unit, object, -1);
    }
}

} // namespace

void AudioObjectProcess(const uint8_t* event, uint8_t* object) {
    if ((object[kObjFlags] & kObjGuard) || continuation(event) || event[0] >= 0xF0) return;
    song::SongArena* s = song_();
    uint8_t* record = g_audio.channel_record ? g_audio.channel_record(object) : nullptr;
    bool instrument = record && g_audio.is_instrument && g_audio.is_instrument(object);
    if (instrument_path(event, s) && instrument) {
        Copy e(event);
        int8_t midi_channel = int8_t(object[kAudioMidiChannel]);
        if (midi_channel >= 0) e.u[0] = uint8_t((e.u[0] & 0xF0) | (midi_channel & 15));
        int32_t channel = g_audio.channel_index ? g_audio.channel_index(object) : -1;
        SongPosition at = OutputSettings().current_play_position.load();
        PluginMidiRecord r = plugin_record(e.u, sample_time_of(at));
        bool timed = r.sample_time != int32_t(0x80000000) && r.sample_time != int32_t(0x80000001);
        // Due within the output latency from the audio clock's position: too late to queue.
        int64_t latency = int64_t(g_audio.latency_samples ? g_audio.latency_samples() : 0) +
                          (g_audio.sample_now ? g_audio.sample_now() : 0);
        bool note_on = (e.u[0] & 0xF0) == 0x90 && (e.u[4] & 0x7f) && e.length() > 0;
        if (timed && r.sample_time < latency) {
            // Already due: only while the engine processes this very channel.
            const bool processing = g_audio.processing_channel
                                        ? g_audio.processing_channel(channel)
                                        : g_audio.current_channel && g_audio.current_channel() == channel;
            if (!processing) return;
            r.late = true;
            if (note_on && g_audio.sample_time) r.end_time = g_audio.sample_time(at + e.length());
        }
        if (channel >= 0 && g_audio.plugin_event) g_audio.plugin_event(object, channel, r);
        if (note_on && !r.late) {
            uint8_t off[2 * kUnit];
            std::memcpy(off, e.u, kUnit);
            off[4] = 0;
            std::memcpy(off + kUnit, "\0\0\0\x7f\0\0", kUnit);
            ScheduleEventNode([](uint8_t* ev, intptr_t n) { plugin_note_off(ev, int(n)); }, at + e.length(),
                              off, EngineObjectNumberOf(object), kNodeNoteOff);
        }
        ForwardGuarded(event, object, -1);
        return;
    }
    if (instrument_path(event, s) && !record) return; // no such channel
    // The strip path: controllers, mixer automation and the strip's dump.
    uint8_t kind = event[0] & 0xF0;
    bool meta_dump = kind == 0x70 && (event[5] & 0x7f) == 99;
    if (kind != 0xB0 && kind != 0x50 && !meta_dump) return;
    if (g_audio.strip_change_depth && g_audio.strip_change_depth() != 0) {
        ForwardGuarded(event, object, -1);
        return;
    }
    if (!record) return;
    if (g_capture.learn_target.load() == object && g_audio.learn_parameter &&
        g_audio.learn_parameter() == (event[5] & 0x7f) && IsAutomationCapture(object, event)) {
        ForwardGuarded(event, object, -1);
        return;
    }
    if (meta_dump) {
        strip_dump(event, object, record);
    } else if (g_audio.strip_input) {
        uint32_t bits = g_audio.strip_input(object, event, record);
        object[kAudioChanges] = uint8_t(object[kAudioChanges] | bits);
    }
    ForwardGuarded(event, object, -1);
}

// ---- Processor reset ---------------------------------------------------------------------------

namespace {
std::atomic<uint8_t> g_reset_generation{1};
}

void RaiseProcessorReset() {
    uint8_t g = uint8_t(g_reset_generation.load() + 1);
    g_reset_generation.store(g == 0 ? 1 : g);
}
uint8_t ProcessorResetGeneration() {
    return g_reset_generation.load();
}
bool TakeProcessorReset(uint8_t& marker) {
    uint8_t g = g_reset_generation.load();
    if (marker == g) return false;
    bool first = marker == 0; // a new object has nothing to clear
    marker = g;
    return !first;
}

// ---- Tempo -------------------------------------------------------------------------------------

std::atomic<uint32_t>& TempoDisplayRedraw() {
    static std::atomic<uint32_t> redraw{0};
    return redraw;
}

void StoreSongTempo(TempoValue tempo, song::SongArena* s) {
    if (!s || tempo <= 0) return;
    SetSongWord(s, songhdr::kTempo, tempo);
    SetEngineTimeBase(tempo, s);
    TempoDisplayRedraw().fetch_add(1);
    audio::AudioEngineSetTempoHold(MicrosecondClock() + 2000000);
}

} // namespace mizar::midi

// ---- Macro -------------------------------------------------------------------------------------

namespace mizar::midi {

namespace {

constexpr uint32_t kMacroLength = 142, kMacroCount = 146, kMacroTable = 190, kObjCables = 98;
constexpr int32_t kMostMacroInner = 8000, kRouterSize = 182;
constexpr uint8_t kTypeRouter = 26;

uint32_t u32(const uint8_t* p) {
    return platform::le32(p);
}

} // namespace

// An event that reaches a macro enters its first inner object; what the group's last object hands
// its hidden router leaves through the macro's own cables. Tables that do not hold take nothing.
void MacroProcess(const uint8_t* event, uint8_t* macro) {
    if (macro[kObjFlags] & kObjGuard) return;
    const int32_t size = platform::le16s(macro), cables = platform::le16s(macro + kObjCables);
    const uint32_t length = u32(macro + kMacroLength), count = u32(macro + kMacroCount);
    if (count < 2 || count > uint32_t(kMostMacroInner) || length > uint32_t(size) ||
        kMacroTable + 4 * count > kMacroTable + length || int64_t(kMacroTable) + length > cables ||
        cables > size)
        return;
    const uint32_t end = kMacroTable + length, first = u32(macro + kMacroTable),
                   last = u32(macro + kMacroTable + 4 * (count - 1));
    if (first < kMacroTable + 4 * count || first + 143 > end || last + kRouterSize > end || last <= first)
        return;
    uint8_t* router = macro + last;
    if ((router[81] & 31) != kTypeRouter) return;
    ObjectProcessor process = ObjectProcessorOf((macro + first)[81] & 31);
    if (!process) return;
    MacroFrame frame;
    EnterMacroFrame(frame, router, macro);
    macro[kObjFlags] |= kObjGuard;
    process(event, macro + first);
    macro[kObjFlags] &= uint8_t(~kObjGuard);
    LeaveMacroFrame(frame);
}

// The router passes what it is handed on: inside its macro's frame through the macro's cables.
void RouterProcess(const uint8_t* event, uint8_t* router) {
    PassToNextCable(event, router);
}

} // namespace mizar::midi
