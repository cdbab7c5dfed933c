#include "midiengine/playback.h"

#include "midiengine/mmc.h"

#include <algorithm>
#include <cstring>

#include "app/platform/preferences_block.h"
#include "audio/engine/driver_transport.h"
#include "audio/engine/midi_link.h"
#include "audio/engine/tempo_map.h"
#include "engine_state.h"
#include "environment/automation.h"
#include "midiengine/automation_capture.h"
#include "midiengine/job_queue.h"
#include "midiengine/mtc_output.h"
#include "midiengine/multitask.h"
#include "midiengine/object_processors.h"
#include "midiengine/realtime_thread.h"
#include "midiengine/routing.h"
#include "midiengine/sequencer_input.h"
#include "midiengine/tempo_lookup.h"
#include "midifunctions/chord_recognizer.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/signature_grid.h"

namespace mizar::midi {

using detail::Engine;

namespace {

constexpr size_t kUnit = 6;
constexpr int16_t kEventBudget = 400;
constexpr int kRounds = 10;
constexpr int kCatchUpSteps = 3840;
constexpr int kWindowSteps = 10;
constexpr int32_t kMaxEventNodePosition = 0x7f000000 - 100;
constexpr int32_t kFixedGate = 15360; // 60 ticks
constexpr int32_t kLegatoLimit = 0x1e0000;
constexpr int kLegatoUnits = 38;
constexpr int32_t kClockDistance = 0x2800;
constexpr uint32_t kObjType = 81, kObjPort = 143, kObjNoTranspose = 136;
constexpr uint8_t kTypeNoOutput = 3, kTypeWaveplayer = 21;
constexpr uint32_t kObjDelay = 137;
// Song settings of the chase: the filter word (bit k filters status kind k; 0xfe00 and above
// chases nothing), its options and the second options byte.
constexpr uint32_t kSongChaseFilter = 342, kSongChaseOptions = 344, kSongChaseOptions2 = 345;
constexpr uint8_t kEngineOptionsCycleJump = 0x10;
constexpr size_t kPrefEngineOptions = 342;
constexpr int kAliasDepth = 8;
constexpr uint32_t kSongRecording = 234, kSongClockDelay = 361;
constexpr int kMaxTrackObjects = 4096; // object numbers / 4
constexpr int32_t kRecordingEnd = 0x7ef10000;
constexpr int kChasePlayRounds = 1000;
constexpr size_t kChasedParameters = 512; // per automated object; more are not chased
constexpr int32_t kMarkerList = 4, kLocatorList = 0;
constexpr uint8_t kStatusLocatorJump = 0x10, kPlayStateJumped = 0x02;
// The song's sync source: MIDI clock and time code lead the position themselves.
constexpr uint32_t kSongSyncSource = 244;
constexpr uint8_t kSyncSourceMidiClock = 1, kSyncSourceTimecode = 8;
constexpr uint8_t kStatusMarker = 0x12;
constexpr uint32_t kCycleStart = 258, kCycleEnd = 262;

// The feed's state: the node pool with its free list, the sorted list ending in a sentinel, and
// the per-track controller masks of what was changed (pitch bend, pressure, modulation, sustain).
struct FeedState {
    std::array<PlayTrackNode, kPlayNodePool> pool;
    PlayTrackNode sentinel;
    PlayTrackNode* head = &sentinel;
    PlayTrackNode* free_list = nullptr;
    PlayTrackNode* playing = nullptr; // the node whose events are being played
    bool silent = false;              // launches and tempo only (the chase up to a start)
    // A cycle jump met ahead of the play position: the feed plays no further until its job
    // locates there (kNodeInactive: none pending).
    SongPosition jump_at = kNodeInactive;
    SongPosition walked_to = 0; // the limit the tracks were played up to since the last rebuild
    bool walking = false;
    bool prepared_now = false;
    bool restarting = false;
    int routing_source = 0;
    int created = 0;
    TempoValue governing_tempo = 1200000;
    SongPosition lookahead = 0;
    int64_t lookahead_time = 0; // microseconds
    bool extended_lookahead = false;
    int32_t waveplayer_delay = 100;
    AutomationHooks automation;
    SongPosition window = 2;
    SongPosition stop_position = kBar1;
    SongPosition next_clock = kBar1;
    SongPosition click_beat = kUnitsPerQuarter, click_division = 0, click_next_bar = kBar1;
    std::array<std::array<uint16_t, 4>, kMaxTrackObjects> masks{};
    struct Sorting {
        int32_t position;
        int32_t order;
        PlayTrackNode* node;
    };
    std::array<Sorting, kPlayNodePool> resort{};
    // The chase's scratch: per channel the latest program, pressure, pitch bend and controllers.
    struct Latest {
        song::Addr event = 0;
        int32_t position = 0;
    };
    struct ChaseChannel {
        Latest program, pressure, bend;
        std::array<Latest, 128> controllers{};
    };
    std::array<ChaseChannel, 16> chase{};
    std::array<Latest, 16 * 128> chase_poly{};
    Latest chase_sysex, chase_meta;
    std::array<LaunchLogEntry, kLaunchLogEntries> log{};
    std::atomic<int> log_count{0};
    std::atomic<int> log_taken{0}; // entries the GUI took, compacted by the writer
    // The processor note-off nodes send through (the port processor's own send).
    // The processors note-off nodes send through (the port processor's own send, the Internal
    // object's queue): each node names its own, so one kind never sends another's note-offs.
    std::array<void (*)(const uint8_t*, int), 8> note_off_processors{};
    EventNodeRoutine automation_player = nullptr;
    bool automation_captured = false; // the event being routed was captured already
    // The earliest note-off scheduled while one track node plays its due events: the node stops
    // before an event at or behind it, so the note-off goes out first.
    int32_t first_off_in_walk = kNodeInactive;
    // The automation chase's scratch: the latest event of each parameter before the start.
    struct ChasedParameter {
        uint16_t key;
        song::Addr event;
    };
    std::array<ChasedParameter, kChasedParameters> chased{};
    FeedCounters counters;
};

FeedState& F() {
    static FeedState* f = [] {
        auto* s = new FeedState;
        s->sentinel.next_position = kNodeFinished;
        for (int i = kPlayNodePool - 1; i >= 0; --i) {
            s->pool[size_t(i)].next = s->free_list;
            s->free_list = &s->pool[size_t(i)];
        }
        return s;
    }();
    return *f;
}

PlayTrackNode* next_of(PlayTrackNode* n) {
    return static_cast<PlayTrackNode*>(n->next);
}

void publish_list() {
    song::EngineLink& link = song::Engine();
    link.first = F().head;
    link.end = &F().sentinel;
}

PlayTrackNode* take_node() {
    FeedState& f = F();
    PlayTrackNode* n = f.free_list;
    if (!n) {
        ++f.counters.node_refusals;
        return nullptr;
    }
    f.free_list = next_of(n);
    *n = PlayTrackNode{};
    return n;
}

void release_node(PlayTrackNode* n) {
    FeedState& f = F();
    n->active = false;
    n->next = f.free_list;
    f.free_list = n;
}

void push_head(PlayTrackNode* n) {
    FeedState& f = F();
    n->next = f.head;
    f.head = n;
    publish_list();
}

bool is_note_off_node(const PlayTrackNode* n) {
    return n->event_node && n->kind == kNodeNoteOff;
}

// Whether `n` goes behind `other` in the list: by position, and at one position note-offs
// first, so a note repeated at once is not ended by the note-off of the one before it.
bool goes_behind(const PlayTrackNode* n, const PlayTrackNode* other) {
    if (other->next_position != n->next_position) return other->next_position < n->next_position;
    return is_note_off_node(other) && !is_note_off_node(n);
}

// Inserts in front of the first node at or after its position (behind the note-offs there).
void insert_sorted(PlayTrackNode* n) {
    FeedState& f = F();
    PlayTrackNode** at = &f.head;
    while (*at != &f.sentinel && goes_behind(n, *at))
        at = reinterpret_cast<PlayTrackNode**>(&(*at)->next);
    n->next = *at;
    *at = n;
}

song::SongArena* song_() {
    return detail::EngineSong();
}

uint32_t word_at(song::SongArena* s, song::Addr a) {
    return platform::le32(s->ptr(a));
}

bool readable(song::SongArena* s, song::Addr a) {
    return a && s->contains(a + kUnit - 1);
}

bool is_end(uint32_t w) {
    return song::IsEndWord(w);
}
bool is_continuation(uint32_t w) {
    return song::IsContinuationWord(w);
}

// The next first unit after an event, or the end unit.
song::Addr next_event(song::SongArena* s, song::Addr e) {
    song::Addr n = e + kUnit;
    while (readable(s, n) && is_continuation(word_at(s, n)))
        n += kUnit;
    return readable(s, n) ? n : 0;
}

song::Addr sequence_header(song::SongArena* s, int32_t n) {
    song::Addr h = song::SongTableLookupInSong(s, song::kTableSequences, n);
    if (!h || h == song::NullObject(s) || !s->contains(h + song::seq::kSize - 1)) return 0;
    return h;
}

// The engine song's event list of an object, 0 when it has none.
song::Addr events_of(song::SongArena* s, uint32_t table, int32_t n) {
    song::Addr obj = song::SongTableLookupInSong(s, table, n);
    if (!obj || obj == song::NullObject(s) || !s->contains(obj + 1)) return 0;
    int16_t fw = song::ReadI16(s, obj);
    if (fw <= 0 || !readable(s, obj + uint32_t(fw))) return 0;
    song::Addr e = obj + uint32_t(fw);
    while (readable(s, e) && is_continuation(word_at(s, e)))
        e += kUnit;
    return readable(s, e) ? e : 0;
}

int32_t resolve_alias(song::SongArena* s, int32_t n) {
    for (int i = 0; i < kAliasDepth; ++i) {
        song::Addr h = sequence_header(s, n);
        if (!h) return 0;
        int32_t original = platform::le32s(s->ptr(h + song::seq::kAliasOriginal));
        if (original <= 0 || original == n) return n;
        n = original;
    }
    return n;
}

uint8_t* env_object(song::SongArena* s, int32_t n) {
    if (n <= 0) return nullptr;
    song::Addr a = song::SongTableLookupInSong(s, song::kTableEnvironment, n & 0x7ffc);
    if (!a || a == song::NullObject(s) || !s->contains(a + kObjPort + 8)) return nullptr;
    return s->ptr(a);
}

int32_t song_end(song::SongArena* s) {
    if (SongByte(s, kSongRecording)) return kRecordingEnd;
    int32_t e = platform::le32s(s->data() + song::hdr::kSongEnd);
    return e > 0 ? e : kRecordingEnd;
}

int clamp_velocity_offset(int v) {
    return std::clamp(v, -127, 127);
}

int fold_transpose(int t) {
    while (t > 127)
        t -= 12;
    while (t < -127)
        t += 12;
    return t;
}

// ---- Controller tracking ---------------------------------------------------------------------
enum Mask { kBend, kPressure, kModulation, kSustain };

void track_controller(int32_t object, const uint8_t* e) {
    int index = object / 4;
    if (index <= 0 || index >= kMaxTrackObjects) return;
    auto& m = F().masks[size_t(index)];
    uint16_t bit = uint16_t(1u << (e[0] & 15));
    uint8_t value = e[4] & 0x7f, data1 = e[5] & 0x7f;
    auto mark = [&](Mask k, bool on) { m[k] = on ? uint16_t(m[k] | bit) : uint16_t(m[k] & ~bit); };
    switch (e[0] & 0xF0) {
    case 0xE0:
        mark(kBend, !(data1 == 0 && value == 0x40));
        break;
    case 0xD0:
        mark(kPressure, value != 0);
        break;
    case 0xB0:
        if (data1 == 1) mark(kModulation, value != 0);
        if (data1 == 64) mark(kSustain, value != 0);
        break;
    default:
        break;
    }
}

void dispatch(const uint8_t* event, uint8_t* object) {
    ++F().counters.played;
    DispatchToObjectProcessor(event, object);
}

// ---- Playing one event -----------------------------------------------------------------------

void send_copy(const uint8_t* units, size_t n, uint8_t* object);

// The automation player: a recorded automation event reaches its object unless the object's mode
// or a held parameter keeps it back (a held one plays the hand's value instead).
void play_automation(uint8_t* unit, uint8_t* object, int32_t number) {
    song::SongArena* s = song_();
    if (!s || !object) return;
    if (!AutomationMaySend(unit, number, object[environment::kAutomationModeByte],
                           SongByte(s, songhdr::kPlaying) != 0,
                           OutputSettings().current_play_position.load()))
        return;
    // Played back from the recorder's own data: a held control's object keeps the hand's value.
    AutomationCaptureState& c = AutomationCapture();
    const bool saved = c.recorder_mark;
    c.recorder_mark = true;
    send_copy(unit, kUnit, object);
    c.recorder_mark = saved;
}

// A move sent from a mixer's control carries its object's reference (kind 0xB8) among the units
// behind it; bit 1 of its flag byte marks a touch message, its state in the next byte; bit 2 says
// the touch carries the control's value (in data 2) as the hand took it.
const uint8_t* automation_reference(const uint8_t* event) {
    for (int i = 1; i <= 3; ++i) {
        const uint8_t* u = event + i * kUnit;
        if (!is_continuation(platform::le32(u))) return nullptr;
        if (u[3] == 0xB8) return u;
    }
    return nullptr;
}

// Track automation takes the move: true when it swallowed it (touch messages, a full table).
bool capture_reference(uint8_t* unit, const uint8_t* ref, uint8_t* object) {
    song::SongArena* s = song_();
    if (!s || !object) return false;
    const bool touch = (ref[0] & 2) != 0;
    int32_t before = kNoCaptureValue;
    if (touch) {
        if (ref[0] & 4) before = unit[4] & 0x7F;
        unit[4] = ref[1] & 1;
    }
    return AutomationCaptureEvent(unit, touch, EngineObjectNumberOf(object),
                                  object[environment::kAutomationModeByte],
                                  SongWord(s, songhdr::kSongPosition), before) != 0;
}

void send_copy(const uint8_t* units, size_t n, uint8_t* object) {
    uint8_t copy[3 * kUnit];
    std::memcpy(copy, units, n);
    static constexpr uint8_t kEnd[kUnit] = {0xff, 0xff, 0xff, 0x7f, 0, 0};
    std::memcpy(copy + n, kEnd, kUnit);
    dispatch(copy, object);
}

// `in_song`: the event lies in the engine song at `at`, so the legato search may read on.
void play_note(song::SongArena* s, const uint8_t* e, song::Addr at, bool in_song, uint8_t* object,
               PlayTrackNode* node) {
    if (e[4] & 0x80) return; // muted
    uint8_t copy[2 * kUnit];
    size_t n = kUnit;
    std::memcpy(copy, e, kUnit);
    uint32_t next = platform::le32(e + kUnit);
    bool has_length = is_continuation(next);
    if (has_length) {
        std::memcpy(copy + kUnit, e + kUnit, kUnit);
        n = 2 * kUnit;
    }
    if (!node) {
        send_copy(copy, n, object);
        return;
    }
    copy[5] = uint8_t(TransposeKey(copy[5] & 0x7f, node->transpose));
    int v = copy[4] & 0x7f;
    if (v > 0) copy[4] = uint8_t(std::clamp(ApplyDynamics(node->dynamics_mode, v) + node->velocity, 1, 127));
    int32_t length = has_length ? -int32_t(next & 0xffffff00u) : 0;
    if (length > 0) {
        int32_t pos = int32_t(platform::le32(e) & 0x7fffff00u);
        length = ApplyGateTime(node->gate_mode, length);
        if (node->gate_mode == 15 && in_song) {
            // Legato: up to the next event of the same status at least half the length on.
            song::Addr x = at + kUnit;
            for (int i = 0; i < kLegatoUnits && readable(s, x) && !is_end(word_at(s, x)); ++i, x += kUnit) {
                uint32_t xw = word_at(s, x);
                if (is_continuation(xw) || s->ptr(x)[0] != e[0]) continue;
                int32_t d = int32_t(xw & 0x7fffff00u) - pos;
                if (d >= length / 2) {
                    if (d <= kLegatoLimit) length = d - 512;
                    break;
                }
            }
        }
        if ((node->kind & 1) && node->offset + pos + length > node->end_position)
            length = std::max(256, node->end_position - node->offset - pos);
        platform::put_le32(copy + kUnit, (uint32_t(-(length & ~0xff)) & 0xffffff00u) | (next & 0xff));
    }
    send_copy(copy, n, object);
}

void play_program(const uint8_t* e, uint8_t* object) {
    uint8_t bank = e[5] & 0x7f;
    uint8_t unit[kUnit];
    if (bank) {
        uint8_t ch = e[0] & 15;
        const uint8_t select[kUnit] = {uint8_t(0xB0 | ch), e[1], e[2], e[3], 0, 0};
        send_copy(select, kUnit, object);
        const uint8_t lsb[kUnit] = {uint8_t(0xB0 | ch), e[1], e[2], e[3], uint8_t(bank - 1), 32};
        send_copy(lsb, kUnit, object);
    }
    std::memcpy(unit, e, kUnit);
    unit[5] = 0;
    send_copy(unit, kUnit, object);
}

int tempo_job(const uint8_t*, int32_t tempo, int32_t) {
    SetSongTempo(tempo);
    LoadTimecodeReference(song_());
    return 0;
}

TempoValue tempo_of(const uint8_t* e) {
    return TempoValue(platform::le32(e + 2 * kUnit) & 0x7fffffffu);
}

void launch_sequence(song::SongArena* s, song::Addr launch, PlayTrackNode* parent, SongPosition limit);

// Meta events: 0x31 song-select value, 0x32 sends a song select, 0x33 jumps to a marker.
void play_meta(const uint8_t* e, uint8_t* object) {
    switch (e[5] & 0x7f) {
    case 0x32: {
        const uint8_t select[kUnit] = {0xF3, 0, 0, 0, 0, uint8_t(e[4] & 0x7f)};
        SendToPortDirect(select, 0);
        break;
    }
    case 0x33:
        EngineGotoMarker((e[0] & 15) * 128 + (e[4] & 0x7f));
        break;
    case 0x31:
    case 0x34:
    case 0x35:
        break;
    default:
        dispatch(e, object);
        break;
    }
}

} // namespace

// ---- Pure helpers ------------------------------------------------------------------------------

int ApplyDynamics(int mode, int v) {
    switch (mode) {
    case 0:
        return 64;
    case 1:
        return v / 4 + 48;
    case 2:
    case 3:
    case 4:
    case 5:
        return v - ((v - 64) >> (mode - 1));
    case 6:
        return v;
    case 7:
    case 8:
    case 9:
    case 10:
        return v + ((v - 64) >> (11 - mode));
    case 11:
        return 2 * v - 48 - v / 4;
    case 12:
        return 2 * v - 64;
    case 13:
        return 3 * v - 128;
    default:
        return 4 * v - 192;
    }
}

int32_t ApplyGateTime(int mode, int32_t L) {
    switch (mode) {
    case 0:
        return kFixedGate;
    case 1:
        return L / 4;
    case 2:
        return L / 2;
    case 3:
        return 3 * (L / 4);
    case 4:
        return L - L / 8;
    case 5:
        return L - L / 16;
    case 6:
        return L;
    case 7:
        return L + L / 16;
    case 8:
        return L + L / 8;
    case 9:
        return L + L / 4;
    case 10:
        return L + L / 2;
    case 11:
        return 2 * L - L / 4;
    case 12:
        return 2 * L;
    case 13:
        return 3 * L;
    case 14:
        return 4 * L;
    default:
        return L;
    }
}

int TransposeKey(int key, int transpose) {
    int k = key + transpose;
    while (k > 127)
        k -= 12;
    while (k < 0)
        k += 12;
    return k;
}

FeedCounters& Feed() {
    return F().counters;
}
PlayTrackNode* PlayListHead() {
    return F().head;
}
PlayTrackNode* PlayListEnd() {
    return &F().sentinel;
}

namespace {
void play_event_through_object(const uint8_t* event, uint8_t* object, PlayTrackNode* node);
} // namespace

void PlayEventThroughObject(const uint8_t* event, uint8_t* object, PlayTrackNode* node) {
    // The object's processor learns its own number as the destination, as through a cable: the
    // arpeggiator and the delay line schedule their later steps to it.
    const int32_t saved = CurrentDestination();
    int32_t number = node ? node->object_number : 0;
    if (object && (number <= 0 || EngineObjectNumber(number) != object))
        number = EngineObjectNumberOf(object);
    SetCurrentDestination(number);
    play_event_through_object(event, object, node);
    SetCurrentDestination(saved);
}

namespace {

// The cycle's jump event in the locator list (index 0) is selected while the cycle is on: the
// engine locates back to the position its extension unit holds. The record window's jump (index 1)
// belongs to recording; a MIDI clock or time code source keeps its own position.
// The position of the cycle's jump event while the cycle is on (selected), else kNodeInactive.
SongPosition armed_cycle_jump(song::SongArena* s) {
    song::Addr e = events_of(s, song::kTableGlobalTracks, kLocatorList);
    for (int k = 0; e && readable(s, e) && !is_end(word_at(s, e)) && k < 8; e = next_event(s, e), ++k) {
        const uint8_t* u = s->ptr(e);
        if (u[0] == kStatusLocatorJump && (u[5] & 0x7f) == 0)
            return (u[5] & 0x80) ? SongPosition(word_at(s, e) & 0x7fffff00u) : kNodeInactive;
    }
    return kNodeInactive;
}

// The locate happens when the play position reaches the jump, not when the look-ahead does.
int cycle_jump_job(const uint8_t*, int32_t target, int32_t) {
    song::SongArena* s = song_();
    if (!s || F().jump_at >= kNodeInactive) return 0; // the feed was rebuilt meanwhile
    F().jump_at = kNodeInactive;
    EngineLocate(s, target);
    SetSongByte(s, songhdr::kPlayState, uint8_t(SongByte(s, songhdr::kPlayState) | kPlayStateJumped));
    return 0;
}

void play_cycle_jump(song::SongArena* s, const uint8_t* event) {
    if ((event[5] & 0x7f) != 0 || !(event[5] & 0x80) || F().jump_at < kNodeInactive) return;
    const uint8_t source = SongByte(s, kSongSyncSource);
    if (source == kSyncSourceMidiClock || source == kSyncSourceTimecode) return;
    const uint32_t back = platform::le32(event + kUnit);
    if (!is_continuation(back)) return;
    const SongPosition target = -int32_t(back);
    if (target < kPositionMin || target > kPositionMax) return;
    const SongPosition at = OutputSettings().current_play_position.load();
    F().jump_at = at;
    ScheduleJobAtPosition(cycle_jump_job, at, nullptr, 0, target, kJobDroppedByStop);
}

void play_event_through_object(const uint8_t* event, uint8_t* object, PlayTrackNode* node) {
    song::SongArena* s = song_();
    FeedState& f = F();
    SetRoutingBudget(kEventBudget);
    bool in_song = s && event >= s->data() && s->contains(s->addr(event) + 3 * kUnit);
    song::Addr at = in_song ? s->addr(event) : 0;
    uint32_t w = platform::le32(event);
    if (is_continuation(w)) {
        if (!f.silent && object) dispatch(event, object);
        return;
    }
    uint8_t st = event[0];
    if (st == song::ev::kStatusLaunch || st == song::ev::kStatusRegionLaunch) {
        // Any bit of the second data byte keeps it silent: its own mute, its track's mute mirrored
        // into bit 4, the solo marks.
        if (in_song && node && event[4] == 0) launch_sequence(s, at, node, f.stop_position);
        return;
    }
    if ((st & 0xF0) == 0x60) {
        if ((event[5] & 0x7f) != 0x7f) return;
        TempoValue t = tempo_of(event);
        if (t <= 0) return;
        f.governing_tempo = t;
        if (!f.silent)
            ScheduleJobAtPosition(tempo_job, OutputSettings().current_play_position.load(), nullptr, 0, t,
                                  kJobPlain);
        return;
    }
    if (st == kStatusLocatorJump) {
        if (!f.silent && in_song) play_cycle_jump(s, event);
        return;
    }
    if (f.silent || !object) return;
    switch (st & 0xF0) {
    case 0x80:
    case 0x90:
        play_note(s, event, at, in_song, object, node);
        break;
    case 0xC0:
        play_program(event, object);
        break;
    case 0xA0:
    case 0xB0:
    case 0xD0:
    case 0xE0:
    case 0x50:
    case 0xF0: {
        if (node) track_controller(node->object_number, event);
        uint8_t copy[kUnit];
        std::memcpy(copy, event, kUnit);
        copy[5] &= 0x7f; // the selected flag stays in the song
        if (node && (node->kind & 2) && (st & 0xF0) != 0xF0) {
            play_automation(copy, object, node->object_number);
            break;
        }
        if ((st & 0xF0) != 0xF0 && (f.routing_source == 4 || f.routing_source == 5))
            if (const uint8_t* ref = automation_reference(event)) {
                if (capture_reference(copy, ref, object)) break;
                f.automation_captured = true;
                send_copy(copy, kUnit, object);
                f.automation_captured = false;
                break;
            }
        if ((st & 0xF0) == 0xF0)
            dispatch(event, object);
        else
            send_copy(copy, kUnit, object);
        break;
    }
    case 0x70:
        play_meta(event, object);
        break;
    case 0x00:
        if ((st & 15) == 1) f.extended_lookahead = false;
        break;
    default:
        break; // jumps, texts, deleted events
    }
}

} // namespace

namespace {

void wrap_loop(song::SongArena* s, PlayTrackNode* n, SongPosition limit) {
    if (!n->loop_end || n->sequence_length <= 0) {
        n->next_position = kNodeFinished;
        return;
    }
    song::Addr first = events_of(s, song::kTableSequences, n->sequence);
    bool empty = !first || is_end(word_at(s, first));
    do {
        n->offset += n->sequence_length;
        n->end_position = std::min(n->end_position + n->sequence_length, n->loop_end);
    } while (n->end_position <= limit && n->offset + kBar1 < n->loop_end);
    if (empty) n->offset += n->sequence_length; // advances without playing
    if (n->offset + kBar1 >= n->loop_end || empty) {
        n->next_position = empty && n->offset + kBar1 < n->loop_end ? n->offset + kBar1 : kNodeFinished;
        if (empty && n->next_position != kNodeFinished) n->end_position = n->next_position;
        return;
    }
    n->event = first;
    n->next_position = int32_t(word_at(s, first) & 0x7fffff00u) + n->offset;
}

// The launch log's writer: runs as a job of the object queue, on the engine thread only. A take
// by the GUI is compacted away here, so the log has one writer.
int launch_log_job(const uint8_t* unit, int32_t sequence, int32_t track) {
    FeedState& f = F();
    int count = f.log_count.load(std::memory_order_relaxed);
    if (int taken = f.log_taken.exchange(0, std::memory_order_acq_rel)) {
        taken = std::min(taken, count);
        std::copy(f.log.begin() + taken, f.log.begin() + count, f.log.begin());
        count -= taken;
    }
    if (count >= kLaunchLogEntries) {
        ++f.counters.log_refusals;
        f.log_count.store(count, std::memory_order_release);
        return 0;
    }
    LaunchLogEntry& e = f.log[size_t(count)];
    e.sequence = sequence;
    e.track = track;
    e.status = unit ? unit[0] : 0;
    e.data1 = unit ? uint8_t(unit[5] & 0x7f) : 0;
    e.data2 = unit ? uint8_t(unit[4] & 0x7f) : 0;
    f.log_count.store(count + 1, std::memory_order_release);
    return 0;
}

void log_launch(PlayTrackNode* n, const uint8_t* event) {
    if (n->logged || n->launched < 1) return;
    n->logged = true;
    ScheduleJobB(launch_log_job, event, n->launched, n->launch_track);
}

} // namespace

void PlayTrackDueEvents(PlayTrackNode* n, SongPosition L) {
    FeedState& f = F();
    song::SongArena* s = song_();
    EngineOutputSettings& o = OutputSettings();
    o.current_play_position = n->next_position & ~0xff;
    f.playing = n;
    if (n->event_node) {
        SetRoutingBudget(kEventBudget);
        uint32_t w = platform::le32(n->copy.data());
        platform::put_le32(n->copy.data(), uint32_t(n->next_position & ~0xff) | (w & 0xff));
        if (n->routine) n->routine(n->copy.data(), n->argument);
        n->copy[3] = 0x7f;
        n->next_position = kNodeInactive;
        f.playing = nullptr;
        return;
    }
    if (!s) return;
    if (n->next_position >= n->end_position) {
        wrap_loop(s, n, L);
        if (n->next_position > L || n->next_position >= kNodeInactive) {
            f.playing = nullptr;
            return;
        }
    }
    uint8_t* object = env_object(s, n->object_number);
    song::Addr e = n->event;
    f.first_off_in_walk = kNodeInactive;
    while (e && readable(s, e)) {
        uint32_t w = word_at(s, e);
        if (is_end(w)) {
            e = 0;
            break;
        }
        if (is_continuation(w)) {
            e += kUnit;
            continue;
        }
        int32_t at = int32_t(w & 0x7fffff00u) + n->offset;
        if (at > L || at >= n->end_position) break;
        if (at >= f.first_off_in_walk) break; // the note-off plays first
        // Each event is stamped with its own position, so a node's events due in one call keep
        // their spacing on the way out.
        o.current_play_position = at;
        if (!f.silent) log_launch(n, s->ptr(e));
        PlayEventThroughObject(s->ptr(e), object, n);
        e = next_event(s, e);
    }
    if (e && readable(s, e) && !is_end(word_at(s, e))) {
        int32_t at = int32_t(word_at(s, e) & 0x7fffff00u) + n->offset;
        n->event = e;
        n->next_position = at < n->end_position ? at : (n->loop_end ? n->end_position : kNodeFinished);
    } else if (n->owner && n->end_position < kNodeInactive - 1) {
        // A key's sequence plays until its end, not only until its last event.
        n->next_position = std::max(n->end_position, n->next_position + 256);
    } else {
        n->next_position = n->loop_end ? std::max(n->end_position, n->next_position + 256) : kNodeFinished;
    }
    f.playing = nullptr;
}

void PlayTrackResort(PlayTrackNode* first) {
    FeedState& f = F();
    song::SongArena* s = song_();
    bool rebuilt = s && SongByte(s, songhdr::kEngineState) != 0;
    // The nodes before `first` are sorted as a batch and merged into the sorted rest in one walk.
    // The order is that of inserting each in turn in front of the first node at or after its
    // position: equal positions of the batch come reversed, in front of the rest's.
    auto& batch = f.resort;
    int count = 0;
    int32_t index = 0;
    for (PlayTrackNode* n = f.head; n != first;) {
        PlayTrackNode* next = next_of(n);
        if (n->next_position >= kNodeInactive && (rebuilt || n->event_node))
            release_node(n);
        else if (count < int(batch.size()))
            batch[size_t(count++)] = {n->next_position, index++, n};
        n = next;
    }
    std::sort(batch.begin(), batch.begin() + count,
              [](const FeedState::Sorting& a, const FeedState::Sorting& b) {
                  if (a.position != b.position) return a.position < b.position;
                  const bool a_off = is_note_off_node(a.node), b_off = is_note_off_node(b.node);
                  return a_off != b_off ? a_off : a.order > b.order;
              });
    PlayTrackNode** at = &f.head;
    *at = first;
    for (int i = 0; i < count; ++i) {
        PlayTrackNode* n = batch[size_t(i)].node;
        while (*at != &f.sentinel && goes_behind(n, *at))
            at = reinterpret_cast<PlayTrackNode**>(&(*at)->next);
        n->next = *at;
        *at = n;
        at = reinterpret_cast<PlayTrackNode**>(&n->next);
    }
    publish_list();
}

void PlayEventsUpTo(SongPosition limit) {
    FeedState& f = F();
    SongPosition L = limit | 255;
    // Nothing past the cycle's jump is played before it: the tracks walk up to it first, and
    // once it is met, up to it until its locate.
    if (f.jump_at < kNodeInactive) L = std::min(L, f.jump_at | 255);
    if (song::SongArena* s = song_(); s && !f.silent) {
        const SongPosition jump = armed_cycle_jump(s);
        if (jump > f.walked_to && jump <= L) L = jump | 255;
    }
    f.walked_to = std::max(f.walked_to, L);
    for (int round = 0; round < kRounds && f.head->next_position <= L; ++round) {
        Ticks().played.store(1, std::memory_order_relaxed);
        f.walking = true;
        PlayTrackNode* n = f.head;
        while (n != &f.sentinel && n->next_position <= L) {
            PlayTrackNode* next = next_of(n);
            PlayTrackDueEvents(n, L);
            n = next;
        }
        f.walking = false;
        PlayTrackResort(n);
    }
}

PlayTrackNode* AddPlayTrack(int32_t sequence, int32_t object, int32_t offset, int32_t end) {
    song::SongArena* s = song_();
    if (!s) return nullptr;
    int32_t n = resolve_alias(s, sequence);
    song::Addr first = n ? events_of(s, song::kTableSequences, n) : 0;
    if (!first || is_end(word_at(s, first))) return nullptr;
    PlayTrackNode* node = take_node();
    if (!node) return nullptr;
    song::Addr h = sequence_header(s, n);
    node->active = node->plays_song_data = true;
    node->event = first;
    node->sequence = n;
    node->object_number =
        int16_t(object >= 0 ? object : (h ? platform::le16s(s->ptr(h + song::seq::kTrackObject)) : 0));
    node->offset = offset;
    node->next_position = int32_t(word_at(s, first) & 0x7fffff00u) + offset;
    node->end_position = end;
    push_head(node);
    ++F().created;
    return node;
}

namespace {

// The sequence a region launch carries in its extension unit marked 189, 0 when none.
int32_t carried_sequence(song::SongArena* s, song::Addr launch) {
    constexpr uint8_t kCarriedSequenceMark = 189;
    // Behind the launch's own four units.
    for (song::Addr u = launch + kUnit; readable(s, u) && is_continuation(word_at(s, u)); u += kUnit)
        if (u >= launch + 4 * kUnit && s->ptr(u)[3] == kCarriedSequenceMark)
            return platform::le16(s->ptr(u + 4));
    return 0;
}

void launch_sequence(song::SongArena* s, song::Addr launch, PlayTrackNode* parent, SongPosition limit) {
    FeedState& f = F();
    if (!readable(s, launch + 3 * kUnit)) return;
    const uint8_t* e = s->ptr(launch);
    const bool region = e[0] == song::ev::kStatusRegionLaunch;
    int32_t target = platform::le16(e + 12);
    int32_t length = -platform::le32s(e + 6);
    if (region) {
        // The audio side plays the region; the wave player's block at this tempo becomes the
        // lead its MIDI is sent with.
        int32_t block = std::min(WavePlayerServices().block_ms ? WavePlayerServices().block_ms() : 5, 300);
        int64_t t = f.governing_tempo > 0 ? f.governing_tempo : 1200000;
        SetWaveplayerDelayTicks(int32_t((int64_t(block) * 2 * t / 625000 + 1) / 2));
        // What the feed plays of it is the sequence it carries, for as long as the region lasts.
        if (target <= 0 || (target & 3)) return;
        target = carried_sequence(s, launch);
        if (target <= 0) return;
        if (auto region_length = song::Services().region_length) {
            int32_t l = region_length(s, launch);
            if (l > 0) length = l;
        }
    }
    int32_t launch_object = platform::le16(e + 16) & 0x7ffc;
    if (target <= 0 || (target & 3) || launch_object == 0) return;
    int32_t n = resolve_alias(s, target);
    song::Addr h = n ? sequence_header(s, n) : 0;
    song::Addr first = n ? events_of(s, song::kTableSequences, n) : 0;
    if (!h || !first) return;
    int32_t position = int32_t(platform::le32(e) & 0x7fffff00u);
    if (length <= 0 || length > kNodeInactive) length = kNodeInactive;
    int32_t seq_length = int32_t(platform::le32(s->ptr(h + song::seq::kLength)));
    // A launch counts from the song start: at the song start its sequence's bar 1 plays at bar 1.
    const int32_t song_start = platform::le32s(s->data() + song::hdr::kSongStart);
    int32_t offset = int32_t(
        std::clamp<int64_t>(int64_t(parent->offset) + position - song_start, INT32_MIN / 2, INT32_MAX / 2));
    // A region launch's playback unit is not a sequence launch's: it plays with its parent's.
    // A sequence launch's unit from +18: velocity offset, transposition, gate step, dynamics step
    // (with bit 7 set), as the parameter box writes them.
    static const uint8_t kNeutral[6] = {0, 0, 6, 6, 0, 0};
    const uint8_t* p = region ? kNeutral : e + 18;
    int32_t launch_end = int32_t(std::min<int64_t>(int64_t(offset) + kBar1 + length, kNodeInactive - 1));
    bool loop = !region && (e[5] & 0x02) != 0;
    int32_t end = std::min(parent->end_position, launch_end);
    // While the chase builds up to the start, a sequence that ended before it (its launch plus its
    // length) is not launched; a launch keeps playing up to its own end otherwise. Automation is
    // launched all the same: the chase gives its parameters the values they ended on.
    int64_t sequence_end = int64_t(offset) + kBar1 + std::max(seq_length, 0);
    if (f.silent && !loop && std::min<int64_t>(end, sequence_end) <= limit && !(e[5] & 0x02) &&
        !(parent->kind & 2))
        return;
    PlayTrackNode* node = take_node();
    if (!node) return;
    uint8_t* parent_object = env_object(s, parent->object_number);
    int32_t object = parent->object_number;
    if (!parent_object || parent_object[kObjType] == kTypeNoOutput) object = launch_object;
    node->active = node->plays_song_data = true;
    node->sequence = n;
    node->sequence_length = seq_length;
    node->object_number = int16_t(object);
    node->offset = offset;
    node->launch_track = -platform::le16s(e + 14);
    node->launched = target;
    node->velocity = int8_t(clamp_velocity_offset(parent->velocity + int8_t(p[0])));
    uint8_t* obj = env_object(s, object);
    // The object's and the sequence's delays move the sequence's time 0.
    int32_t delay = (obj ? int8_t(obj[kObjDelay]) : 0) + int8_t(s->ptr(h + song::seq::kDelay)[0]);
    // The wave player starts its audio one of its blocks late, so its sequences start that much earlier.
    if (obj && (obj[kObjType] & 31) == kTypeWaveplayer) delay -= WaveplayerDelayTicks();
    offset += delay * 256;
    node->offset = offset;
    node->transpose =
        int8_t(obj && (obj[kObjNoTranspose] & 1) ? 0 : fold_transpose(parent->transpose + int8_t(p[1])));
    node->gate_mode = uint8_t(std::clamp(parent->gate_mode + (p[2] & 15) - 6, 0, 15));
    node->dynamics_mode = uint8_t(std::clamp(parent->dynamics_mode + (p[3] & 15) - 6, 0, 14));
    node->kind = uint8_t(parent->kind & 2);
    if (loop && seq_length > 0) {
        node->loop_end = end;
        end = std::min<int32_t>(end, offset + kBar1 + seq_length);
    }
    node->end_position = end;
    node->event = first;
    node->next_position = int32_t(word_at(s, first) & 0x7fffff00u) + offset;
    if (is_end(word_at(s, first))) node->next_position = loop ? end : kNodeFinished;
    push_head(node);
    ++f.created;
}

// Sequence nodes go back to the pool; pending event nodes stay unless `all` (or kind bit 3).
void free_sequence_nodes(bool all) {
    FeedState& f = F();
    PlayTrackNode* n = f.head;
    PlayTrackNode* kept = &f.sentinel;
    PlayTrackNode** link = &kept;
    while (n != &f.sentinel) {
        PlayTrackNode* next = next_of(n);
        if (!all && n->event_node && n->next_position < kNodeInactive && !(n->kind & 8)) {
            *link = n;
            link = reinterpret_cast<PlayTrackNode**>(&n->next);
        } else {
            release_node(n);
        }
        n = next;
    }
    *link = &f.sentinel;
    f.head = kept;
    publish_list();
}

void clock_routine(uint8_t*, intptr_t);

void schedule_clock() {
    FeedState& f = F();
    if (!ScheduleEventNode(clock_routine, f.next_clock - 256, nullptr, 0, kNodeRoutine))
        ++f.counters.node_refusals;
}

int32_t clock_delay(song::SongArena* s) {
    return int32_t(int8_t(SongByte(s, kSongClockDelay))) << 8;
}

void clock_routine(uint8_t*, intptr_t) {
    FeedState& f = F();
    EngineOutputSettings& o = OutputSettings();
    song::SongArena* s = song_();
    if (!s) return;
    // The pulse leaves at its own position, one tick after the node that sends it.
    o.current_play_position = f.next_clock + clock_delay(s);
    SendClockRealtime(0xF8);
    ++f.counters.clocks_sent;
    f.next_clock += kClockDistance;
    schedule_clock();
}

song::Addr governing_tempo_event(song::SongArena* s, SongPosition position) {
    song::Addr list = events_of(s, song::kTableTempo, 0);
    song::Addr found = 0;
    for (song::Addr e = list; list && e && !is_end(word_at(s, e)); e = next_event(s, e)) {
        if (int32_t(word_at(s, e) & 0x7fffff00u) > position) break;
        const uint8_t* u = s->ptr(e);
        if ((u[0] & 0xF0) == 0x60 && (u[5] & 0x7f) == 0x7f) found = e;
    }
    return found;
}

} // namespace

bool StartTouchTrack(uint32_t owner, int32_t sequence, int32_t object, SongPosition start, int transpose,
                     int velocity, SongPosition end, bool loop) {
    FeedState& f = F();
    song::SongArena* s = song_();
    if (!s || owner == 0) return false;
    int32_t offset = start - kBar1;
    PlayTrackNode* n = AddPlayTrack(sequence, object, offset, kNodeInactive - 1);
    if (!n) return false;
    song::Addr h = sequence_header(s, n->sequence);
    int32_t length = h ? int32_t(platform::le32(s->ptr(h + song::seq::kLength))) : 0;
    n->owner = owner;
    n->sequence_length = length;
    n->transpose = int8_t(fold_transpose(transpose));
    n->velocity = int8_t(clamp_velocity_offset(velocity));
    int32_t own_end = length > 0 ? start + length : kNodeInactive - 1;
    if (loop && length > 0) {
        n->loop_end = kNodeInactive - 1;
        n->end_position = own_end;
    } else {
        n->end_position = end > start ? std::min(end, own_end) : own_end;
    }
    if (!f.walking) {
        // Taken off the head and put at its place, so a later head never hides the list.
        f.head = next_of(n);
        insert_sorted(n);
        publish_list();
    }
    return true;
}

void EndTouchTrack(uint32_t owner, SongPosition at) {
    FeedState& f = F();
    if (owner == 0) return;
    for (PlayTrackNode* n = f.head; n != &f.sentinel; n = next_of(n)) {
        if (n->owner != owner || n->next_position >= kNodeInactive) continue;
        if (n->event_node) {
            n->next_position = std::min(n->next_position, at & ~0xff);
        } else {
            n->loop_end = 0;
            n->end_position = std::min(n->end_position, at);
        }
    }
    if (!f.walking) PlayTrackResort(&f.sentinel);
}

bool TouchTrackPlaying(uint32_t owner) {
    FeedState& f = F();
    for (PlayTrackNode* n = f.head; n != &f.sentinel; n = next_of(n))
        if (n->owner == owner && !n->event_node && n->next_position < kNodeInactive &&
            n->next_position < n->end_position + 1)
            return true;
    return false;
}

void FreePlayTracks(bool all) {
    free_sequence_nodes(all);
}

namespace {

// The MIDI Click object (number 12): rows of 20 bytes for the bar, beat and division clicks.
constexpr int32_t kClickObject = 12;
constexpr uint8_t kTypeMidiClick = 9;
constexpr uint32_t kClickBarRow = 158, kClickBeatRow = 178, kClickDivisionRow = 198, kClickChannel = 142;
constexpr uint32_t kClickOptions = 306, kSongDisplayDivision = 240, kSongPunchIn = 114;
constexpr uint8_t kClickWhilePlaying = 0x01, kNoClickWhileRecording = 0x02, kClickCountInOnly = 0x04,
                  kMidiClickOn = 0x10, kClickSound = 0x40, kNoBeatAtBar = 0x80;
constexpr int32_t kWholeNote = 4 * kUnitsPerQuarter;
// How far a start may lie past a grid line and still click it: the two ticks before the start
// whose events play with it.
constexpr SongPosition kStartTolerance = 512;

uint8_t* click_object(song::SongArena* s) {
    uint8_t* o = env_object(s, kClickObject);
    return o && (o[kObjType] & 31) == kTypeMidiClick ? o : nullptr;
}

bool click_active(song::SongArena* s) {
    uint8_t options = SongByte(s, kClickOptions);
    if (SongByte(s, kSongRecording)) return !(options & kNoClickWhileRecording);
    return (options & kClickWhilePlaying) != 0;
}

// The song's click division (its display division, 1/n of a whole note); 0 without one.
int32_t division_length(song::SongArena* s) {
    int n = SongByte(s, kSongDisplayDivision);
    return n > 0 ? kWholeNote / n : 0;
}

// Samples from now until a position leaves, for the audio click.
int32_t frames_until(SongPosition at) {
    EngineClock& c = Clock();
    int64_t us = int64_t(PositionToEngineTime(at, 0)) - int64_t(c.now.load());
    if (us <= 0) return 0;
    audio::AudioBlockTiming t = audio::AudioEngineBlockTiming();
    return int32_t(std::min<int64_t>(us * t.sample_rate / 1000000, 1 << 24));
}

// Sends one row's click: a note of the row's key, velocity and length on its channel, and the
// audio click of its kind with the click-sound option.
void send_click(song::SongArena* s, uint8_t* o, uint32_t row, SongPosition at) {
    const uint8_t* r = o + row;
    if (r[3] & 0x80) return; // the row is off
    uint8_t options = SongByte(s, kClickOptions);
    // Count-in only: nothing from the recording's start on.
    if ((options & kClickCountInOnly) && SongByte(s, kSongRecording) && at >= SongWord(s, kSongPunchIn))
        return;
    // A chase play runs the song with the ports silent; the audio click keeps silent with them.
    if (detail::Engine().routing.suppress_port_sends) return;
    if (options & kClickSound) {
        int kind = row == kClickBarRow    ? audio::kClickBar
                   : row == kClickBeatRow ? audio::kClickBeat
                                          : audio::kClickDivision;
        // The click's frame in the play by the song's tempo map, so the clicks lie a beat apart
        // in samples however the blocks fall against the clock.
        const SongPosition start = audio::AudioEnginePlayPosition();
        const int64_t frame = at >= start ? int64_t(audio::SongSamplesBetween(start, at))
                                          : -int64_t(audio::SongSamplesBetween(at, start));
        if (!audio::AudioClickTriggerAt(kind, frames_until(at), audio::AudioEnginePlaySerial(), frame))
            ++F().counters.node_refusals;
        ++F().counters.audio_clicks;
    }
    if (!(options & kMidiClickOn)) return;
    uint8_t channel = row == kClickBarRow ? o[kClickChannel] : r[0];
    uint8_t note[3 * kUnit] = {
        uint8_t(0x90 | (channel & 15)), 0, 0, 0, uint8_t(r[4] & 0x7f), uint8_t(r[5] & 0x7f)};
    platform::put_le32(note + kUnit, (platform::le32(r + 6) & 0xffffff00u) | 0x80);
    static constexpr uint8_t kEnd[kUnit] = {0xff, 0xff, 0xff, 0x7f, 0, 0};
    std::memcpy(note + 2 * kUnit, kEnd, kUnit);
    OutputSettings().current_play_position = at;
    SetRoutingBudget(kEventBudget);
    ++F().counters.clicks_sent;
    DispatchToObjectProcessor(note, o);
}

void schedule_click(EventNodeRoutine routine, SongPosition at) {
    if (!ScheduleEventNode(routine, at, nullptr, 0, kNodeRoutine)) ++F().counters.node_refusals;
}

bool division_defined(uint8_t* o) {
    const FeedState& f = F();
    return !(o[kClickDivisionRow + 3] & 0x80) && f.click_division > 0 && f.click_division < f.click_beat;
}

void beat_routine(uint8_t* event, intptr_t);
void division_routine(uint8_t* event, intptr_t);

// At a bar: the grid is read again (a signature may start here), then the division, bar and beat
// clicks, and the beat and division nodes of this bar are started.
void bar_routine(uint8_t* event, intptr_t) {
    FeedState& f = F();
    song::SongArena* s = song_();
    uint8_t* o = s ? click_object(s) : nullptr;
    if (!o) return;
    SongPosition at = platform::le32s(event) & 0x7fffff00;
    song::SignatureGrid g = song::SignatureGridAt(s, at);
    f.click_beat = g.beat_length;
    f.click_division = division_length(s);
    SongPosition next_bar = std::min(at + g.bar_length, std::max(g.next_signature, at + g.beat_length));
    f.click_next_bar = next_bar;
    if (division_defined(o)) send_click(s, o, kClickDivisionRow, at);
    if (!f.restarting) send_click(s, o, kClickBarRow, at);
    bool same_key = (o[kClickBarRow + 5] & 0x7f) == (o[kClickBeatRow + 5] & 0x7f);
    if (!(SongByte(s, kClickOptions) & kNoBeatAtBar) && !same_key) send_click(s, o, kClickBeatRow, at);
    if (at + g.beat_length < next_bar) schedule_click(beat_routine, at + g.beat_length);
    if (division_defined(o)) schedule_click(division_routine, at + f.click_division);
    schedule_click(bar_routine, next_bar);
}

void beat_routine(uint8_t* event, intptr_t) {
    FeedState& f = F();
    song::SongArena* s = song_();
    uint8_t* o = s ? click_object(s) : nullptr;
    if (!o) return;
    SongPosition at = platform::le32s(event) & 0x7fffff00;
    send_click(s, o, kClickBeatRow, at);
    if (division_defined(o)) {
        send_click(s, o, kClickDivisionRow, at);
        schedule_click(division_routine, at + f.click_division);
    }
    // The bar node clicks the beat that falls on the next bar.
    if (at + f.click_beat < f.click_next_bar) schedule_click(beat_routine, at + f.click_beat);
}

// Divisions between beats; the beat and bar nodes click the ones on a beat.
void division_routine(uint8_t* event, intptr_t) {
    FeedState& f = F();
    song::SongArena* s = song_();
    uint8_t* o = s ? click_object(s) : nullptr;
    if (!o || !division_defined(o)) return;
    SongPosition at = platform::le32s(event) & 0x7fffff00;
    SongPosition bar =
        f.click_next_bar - ((f.click_next_bar - at + f.click_beat - 1) / f.click_beat) * f.click_beat;
    SongPosition next_beat = bar + f.click_beat;
    if (at <= bar || at >= next_beat) return;
    send_click(s, o, kClickDivisionRow, at);
    if (at + f.click_division < next_beat) schedule_click(division_routine, at + f.click_division);
}

void setup_click(song::SongArena* s, SongPosition position) {
    FeedState& f = F();
    uint8_t* o = click_object(s);
    if (!click_active(s) || !o) return;
    // The clock may have moved on a tick or two before the play was prepared: a bar or beat the
    // start stood on still clicks, as the start's own events still play.
    position = std::max(position - kStartTolerance, kPositionMin);
    song::SignatureGrid g = song::SignatureGridAt(s, position);
    f.click_beat = g.beat_length;
    f.click_division = division_length(s);
    SongPosition bar = g.bar_start;
    if (bar < position) bar += g.bar_length;
    if (g.next_signature < bar && g.next_signature >= position) bar = g.next_signature;
    f.click_next_bar = bar;
    schedule_click(bar_routine, bar);
    // What is left of the current bar: its next beat and division.
    SongPosition beat = g.bar_start + (std::max(position, g.bar_start) - g.bar_start + g.beat_length - 1) /
                                          g.beat_length * g.beat_length;
    if (beat < bar) schedule_click(beat_routine, beat);
    if (division_defined(o)) {
        SongPosition beat_before = beat - g.beat_length;
        SongPosition d = beat_before + (position - beat_before + f.click_division - 1) / f.click_division *
                                           f.click_division;
        if (d > beat_before && d < beat && d >= position) schedule_click(division_routine, d);
    }
}

} // namespace

bool SongAudioClickOn() {
    song::SongArena* s = song::CurrentSong();
    return s && click_object(s) && click_active(s) && (SongByte(s, kClickOptions) & kClickSound);
}

// A cycle jump with the jump adjustment: what the tracks changed is reset, and the pending event
// nodes (note-offs, clicks) move back by the cycle, no later than just before its start; nodes
// that only finish at a reset end here.
static void move_nodes_back_by_cycle(song::SongArena* s) {
    FeedState& f = F();
    ResetTrackControllers();
    int32_t left = SongWord(s, kCycleStart), right = SongWord(s, kCycleEnd);
    int32_t back = std::max(0, right - left) + 2048;
    for (PlayTrackNode* n = f.head; n != &f.sentinel; n = next_of(n)) {
        if (!n->event_node || n->next_position >= kNodeInactive) continue;
        if ((n->kind & 3) == 2) {
            n->next_position = kNodeInactive;
            continue;
        }
        n->next_position = std::min(n->next_position - back, left - 2048) & ~0xff;
    }
    PlayTrackResort(&f.sentinel);
}

void SetupClickAndClock(SongPosition position) {
    FeedState& f = F();
    song::SongArena* s = song_();
    if (!s) return;
    f.next_clock = ((position - kBar1 + kClockDistance - 1) / kClockDistance) * kClockDistance + kBar1;
    if (position <= kBar1) f.next_clock = kBar1;
    schedule_clock();
    setup_click(s, position);
}

void BuildPlayTracks(SongPosition position) {
    FeedState& f = F();
    song::SongArena* s = song_();
    free_sequence_nodes(false);
    f.created = 0;
    f.jump_at = kNodeInactive;
    f.walked_to = 0;
    if (!s) return;
    if (SongByte(s, songhdr::kPlayState) & 2) {
        if (app::Preferences().bytes[kPrefEngineOptions] & kEngineOptionsCycleJump)
            move_nodes_back_by_cycle(s);
        else
            ResetPlayback(0);
    }
    int32_t end = song_end(s);
    int32_t root = platform::le32s(s->data() + song::hdr::kRootFolder);
    AddPlayTrack(root, -1, 0, end);
    // The locator list: its cycle jump plays the cycle.
    if (song::Addr g = events_of(s, song::kTableGlobalTracks, kLocatorList); g && !is_end(word_at(s, g)))
        if (PlayTrackNode* l = take_node()) {
            l->active = l->plays_song_data = true;
            l->event = g;
            l->end_position = end;
            l->next_position = int32_t(word_at(s, g) & 0x7fffff00u);
            push_head(l);
        }
    if (f.automation.folder)
        if (int32_t folder = f.automation.folder(); folder > 0)
            if (PlayTrackNode* a = AddPlayTrack(folder, -1, 0, end)) a->kind |= 2;
    PlayTrackNode* tempo = nullptr;
    if (song::Addr t = events_of(s, song::kTableTempo, 0)) {
        (void)t;
        song::Addr obj = song::SongTableLookupInSong(s, song::kTableTempo, 0);
        if (obj && obj != song::NullObject(s)) {
            tempo = take_node();
            if (tempo) {
                tempo->active = tempo->plays_song_data = true;
                tempo->event = t;
                tempo->end_position = end;
                tempo->next_position = int32_t(word_at(s, t) & 0x7fffff00u);
                push_head(tempo);
            }
        }
    }
    if (song::Addr g = governing_tempo_event(s, position)) f.governing_tempo = tempo_of(s->ptr(g));
    SetupClickAndClock(position);
    PlayTrackResort(&f.sentinel);
}

void SetSongTempo(TempoValue tempo) {
    song::SongArena* s = song_();
    if (!s || tempo <= 0) return;
    FeedState& f = F();
    SetSongWord(s, songhdr::kTempo, tempo);
    SetEngineTempo(s, tempo);
    SetEngineTimeBase(tempo, s);
    f.lookahead = std::max<SongPosition>(
        EngineLookaheadTicks(s), EngineMicrosecondsToPosition(int32_t(f.lookahead_time), tempo) & ~0xff);
    // The short window: 2000 microseconds in position units, at least 2.
    f.window = std::max<SongPosition>(2, EngineMicrosecondsToPosition(2000, tempo));
}

namespace {

// The order controllers are chased in: 120 down to 100, 6, 99 down to 7, 5 down to 0.
constexpr int kChaseOrderCount = 21 + 1 + 93 + 6;
constexpr std::array<uint8_t, kChaseOrderCount> chase_order() {
    std::array<uint8_t, kChaseOrderCount> o{};
    size_t i = 0;
    for (int c = 120; c >= 100; --c)
        o[i++] = uint8_t(c);
    o[i++] = 6;
    for (int c = 99; c >= 7; --c)
        o[i++] = uint8_t(c);
    for (int c = 5; c >= 0; --c)
        o[i++] = uint8_t(c);
    return o;
}

// What the chase sends, from the song's chase settings.
struct ChaseSettings {
    uint16_t filter = 0; // bit k: status kind k is not chased
    uint8_t options = 0, options2 = 0;
    bool jumped = false;
    bool kind(int k) const { return !(filter & (1u << k)); }
    bool controller(int c) const {
        if (c < 16) return !(options & 0x01);
        if (c >= 64 && c <= 71) return !(options & 0x02);
        return !(options & 0x04);
    }
    // Notes: unless filtered, and on a cycle jump only with "Chase Notes on Cycle Jump".
    bool notes() const { return kind(9) && (!jumped || (options2 & 0x01)); }
};
ChaseSettings g_chase;

// What a node had set before the start (its next event is the first not yet played), merged
// into the scratch: the latest of each kind wins over the other tracks on the same object.
void gather_chase(song::SongArena* s, PlayTrackNode* n, SongPosition start) {
    FeedState& f = F();
    song::Addr list = events_of(s, song::kTableSequences, n->sequence);
    for (song::Addr e = list; e && e != n->event && !is_end(word_at(s, e)); e = next_event(s, e)) {
        const uint8_t* u = s->ptr(e);
        int32_t at = int32_t(word_at(s, e) & 0x7fffff00u) + n->offset;
        if (at >= start) break;
        auto& c = f.chase[u[0] & 15];
        FeedState::Latest* slot = nullptr;
        int kind = u[0] >> 4;
        if (kind >= 8 && !g_chase.kind(kind)) continue;
        switch (u[0] & 0xF0) {
        case 0xA0:
            slot = &f.chase_poly[size_t(u[0] & 15) * 128 + (u[5] & 0x7f)];
            break;
        case 0xC0:
            slot = &c.program;
            break;
        case 0xD0:
            slot = &c.pressure;
            break;
        case 0xE0:
            slot = &c.bend;
            break;
        case 0xB0:
            if (g_chase.controller(u[5] & 0x7f)) slot = &c.controllers[u[5] & 0x7f];
            break;
        case 0xF0:
            if (u[0] == 0xF0) slot = &f.chase_sysex;
            break;
        case 0x70:
            if ((u[5] & 0x7f) == 60 && g_chase.kind(7)) slot = &f.chase_meta;
            break;
        default:
            break;
        }
        if (slot && (!slot->event || at >= slot->position)) *slot = {e, at};
    }
}

// Notes that started before the start and still sound, with what is left of them.
void chase_notes(song::SongArena* s, PlayTrackNode* n, uint8_t* object, SongPosition start) {
    song::Addr list = events_of(s, song::kTableSequences, n->sequence);
    for (song::Addr x = list; x && x != n->event && !is_end(word_at(s, x)); x = next_event(s, x)) {
        const uint8_t* u = s->ptr(x);
        int32_t at = int32_t(word_at(s, x) & 0x7fffff00u) + n->offset;
        if (at >= start) break;
        if ((u[0] & 0xF0) != 0x90 || (u[4] & 0x7f) == 0 || !readable(s, x + kUnit)) continue;
        uint32_t lw = word_at(s, x + kUnit);
        if (!is_continuation(lw)) continue;
        int32_t left = at - int32_t(lw & 0xffffff00u) - start;
        if (left < 256) continue;
        uint8_t note[3 * kUnit];
        std::memcpy(note, u, 2 * kUnit);
        platform::put_le32(note, uint32_t(start - n->offset) | u[0]);
        platform::put_le32(note + kUnit, (uint32_t(-(left & ~0xff)) & 0xffffff00u) | (lw & 0xff));
        static constexpr uint8_t kEnd[kUnit] = {0xff, 0xff, 0xff, 0x7f, 0, 0};
        std::memcpy(note + 2 * kUnit, kEnd, kUnit);
        PlayEventThroughObject(note, object, n);
    }
}

bool chased_node(const PlayTrackNode* n) {
    return !n->event_node && n->sequence > 0 && n->next_position < kNodeInactive && !(n->kind & 2);
}

// The parameter an automation event sets: status with data 1 (but for the channel-wide kinds).
uint16_t automation_parameter(const uint8_t* u) {
    switch (u[0] & 0xF0) {
    case 0x50:
    case 0xA0:
    case 0xB0:
        return uint16_t(u[0] << 8 | (u[5] & 0x7f));
    case 0xC0:
    case 0xD0:
    case 0xE0:
        return uint16_t(u[0] << 8);
    default:
        return 0;
    }
}

// One automated object's node: each parameter takes the value its automation has at the start.
void chase_automation_node(song::SongArena* s, PlayTrackNode* n, SongPosition start) {
    FeedState& f = F();
    uint8_t* object = env_object(s, n->object_number);
    if (!object) return;
    size_t count = 0;
    song::Addr list = events_of(s, song::kTableSequences, n->sequence);
    for (song::Addr e = list; e && e != n->event && !is_end(word_at(s, e)); e = next_event(s, e)) {
        const uint8_t* u = s->ptr(e);
        if (int32_t(word_at(s, e) & 0x7fffff00u) + n->offset >= start) break;
        const uint16_t key = automation_parameter(u);
        if (!key) continue;
        size_t i = 0;
        while (i < count && f.chased[i].key != key)
            ++i;
        if (i == count) {
            if (count == kChasedParameters) continue;
            f.chased[count++].key = key;
        }
        f.chased[i].event = e;
    }
    // What the chase sends is played back, not played in: no object captures it as a move.
    PlayTrackNode* saved = f.playing;
    f.playing = n;
    for (size_t i = 0; i < count; ++i) {
        uint8_t unit[kUnit];
        std::memcpy(unit, s->ptr(f.chased[i].event), kUnit);
        if (automation_parameter(unit) != f.chased[i].key) continue;
        unit[5] &= 0x7f;
        play_automation(unit, object, n->object_number);
    }
    f.playing = saved;
}

// Every track playing on one object: its SysEx, programs, controllers, pressure and pitch bend
// once, then each track's sounding notes, then polyphonic pressure.
void chase_object(song::SongArena* s, PlayTrackNode* first, SongPosition start) {
    FeedState& f = F();
    uint8_t* object = env_object(s, first->object_number);
    f.chase = {};
    f.chase_poly = {};
    f.chase_sysex = f.chase_meta = {};
    for (PlayTrackNode* n = first; n != &f.sentinel; n = next_of(n))
        if (chased_node(n) && n->object_number == first->object_number) {
            n->chased = true;
            if (object) gather_chase(s, n, start);
        }
    if (!object) return;
    OutputSettings().current_play_position = start;
    // Chased events are played back, not played in (track automation captures none of them).
    struct Playing {
        PlayTrackNode*& at;
        PlayTrackNode* saved;
        ~Playing() { at = saved; }
    } playing{f.playing, f.playing};
    f.playing = first;
    auto play = [&](const FeedState::Latest& l) {
        if (l.event) PlayEventThroughObject(s->ptr(l.event), object, first);
    };
    play(f.chase_sysex);
    for (auto& c : f.chase)
        play(c.program);
    play(f.chase_meta);
    static constexpr auto kOrder = chase_order();
    for (auto& c : f.chase)
        for (uint8_t k : kOrder)
            play(c.controllers[k]);
    for (auto& c : f.chase) {
        play(c.pressure);
        play(c.bend);
    }
    if (g_chase.notes())
        for (PlayTrackNode* n = first; n != &f.sentinel; n = next_of(n))
            if (chased_node(n) && n->object_number == first->object_number) chase_notes(s, n, object, start);
    for (auto& l : f.chase_poly)
        play(l);
}

} // namespace

void ChaseEvents(SongPosition start) {
    FeedState& f = F();
    song::SongArena* s = song_();
    if (!s) return;
    g_chase.filter = uint16_t(platform::le16(s->data() + kSongChaseFilter));
    g_chase.options = SongByte(s, kSongChaseOptions);
    g_chase.options2 = SongByte(s, kSongChaseOptions2);
    g_chase.jumped = (SongByte(s, songhdr::kPlayState) & 2) != 0;
    if ((g_chase.filter & 0xfe00) == 0xfe00) return;
    // Option bit 4: a cycle jump chases nothing.
    if (g_chase.jumped && (g_chase.options & 0x10)) return;
    if (g_chase.options & 0x20) SendControllerResetSet();
    int saved = f.routing_source;
    f.routing_source = 3;
    for (PlayTrackNode* n = f.head; n != &f.sentinel; n = next_of(n))
        n->chased = false;
    for (PlayTrackNode* n = f.head; n != &f.sentinel; n = next_of(n))
        if (chased_node(n) && !n->chased) chase_object(s, n, start);
    f.routing_source = saved;
}

void ChaseAutomation(SongPosition start) {
    FeedState& f = F();
    song::SongArena* s = song_();
    if (!s) return;
    const int saved = f.routing_source;
    f.routing_source = 3;
    OutputSettings().current_play_position = start;
    for (PlayTrackNode* n = f.head; n != &f.sentinel; n = next_of(n))
        if ((n->kind & 2) && !n->event_node && n->sequence > 0) // ended ones too: their last values hold
            chase_automation_node(s, n, start);
    f.routing_source = saved;
}

bool AutomationCapturedByFeed() {
    return F().automation_captured;
}

void PreparePlayback() {
    FeedState& f = F();
    song::SongArena* s = song_();
    if (!s) return;
    ++f.counters.prepared;
    ResetTempoEventCache(); // the song may be another one now, at the same place in memory
    SongPosition start = SongWord(s, songhdr::kSongPosition);
    f.stop_position = start;
    uint8_t play_state = SongByte(s, songhdr::kPlayState);
    Ticks().played.store(1, std::memory_order_relaxed);
    EngineOutputSettings& o = OutputSettings();
    o.output_delay_offset = 0;
    SetRoutingBudget(kEventBudget);
    o.current_play_position = start;
    audio::AudioEngineSetPlayPosition(start);
    if (play_state & 1) {
        if (play_state & 2) {
            ScheduledJobsFlush(4, 0);
        } else {
            ResetPlayback(2);
            ScheduledJobsFlush(1, 0);
            ScheduledJobsRunDue();
        }
    }
    BuildPlayTracks(start);
    // Up to the start: launches and tempo only.
    f.silent = true;
    f.routing_source = 1;
    PlayEventsUpTo(start - 512); // the clock node one tick before the start plays with the start
    f.silent = false;
    f.routing_source = 0;
    if (f.automation.chase) f.automation.chase(start);
    if ((play_state & 5) && !(play_state & 8)) ChaseEvents(start);
    // While the audio callback runs the tick, the look-ahead covers 1.2 of its blocks so what a
    // block plays is queued before it, and the output latency besides: the song clock keeps to
    // the heard audio, which the blocks render that far ahead. An instrument channel in an early
    // mixer lane renders the lane's lead before the block that plays it, so that lead counts too.
    // The timer's own tick needs only its own look-ahead.
    int64_t block = audio::AudioBlockMicroseconds();
    const audio::AudioBlockTiming timing = audio::AudioEngineBlockTiming();
    const int64_t ahead_frames =
        std::max<int64_t>(audio::AudioTransportStateOf().latency, 0) + audio::AudioEngineLaneLead();
    const int64_t rendered_ahead = timing.sample_rate > 0 ? ahead_frames * 1000000 / timing.sample_rate : 0;
    f.lookahead_time = f.extended_lookahead           ? 5000000
                       : audio::AudioEngineRunsTick() ? block * 12 / 10 + rendered_ahead
                                                      : 0;
    ScheduledJobsSetTag(uint32_t(3 * block + 20000));
    SetSongTempo(f.governing_tempo);
    if (play_state & 1) {
        SongClockRebase(s, 0);
        // A locate while playing: the time code goes on from the new position's time.
        if (Clock().running.load() && SongByte(s, songhdr::kPlaying)) {
            SongClockAdvance(s);
            MtcPrepare();
        }
    }
    SetSongByte(s, songhdr::kEngineState, 1);
    SetSongByte(s, songhdr::kPlayState, 0);
    LoadTimecodeReference(s);
    f.prepared_now = true;
}

void PlayToLookahead() {
    FeedState& f = F();
    song::SongArena* s = song_();
    if (!s) return;
    int8_t state = int8_t(SongByte(s, songhdr::kEngineState));
    if (state < 0) return;
    if (state == 0) {
        PreparePlayback();
        // Nothing is played before the clock runs: its times would come from a stale reference.
        if (!Clock().running.load()) return;
    }
    SongPosition position = SongWord(s, songhdr::kSongPosition);
    SongPosition limit = position + f.lookahead;
    f.stop_position = position;
    if (f.prepared_now) {
        f.prepared_now = false;
        PlayEventsUpTo(position);
        for (int i = kCatchUpSteps; --i > 0 && f.head->next_position < limit;)
            PlayEventsUpTo(f.head->next_position);
    }
    for (int i = kWindowSteps; --i > 0 && f.head->next_position < limit - f.window;)
        PlayEventsUpTo(f.head->next_position + f.window / 2);
    PlayEventsUpTo(limit);
    if (SongByte(s, songhdr::kEngineState) == 0) {
        PreparePlayback();
        PlayEventsUpTo(SongWord(s, songhdr::kSongPosition) + f.lookahead);
    }
    f.counters.furthest = std::max(f.counters.furthest, limit);
}

bool ScheduleEventNode(EventNodeRoutine routine, SongPosition position, const uint8_t* event,
                       intptr_t argument, uint8_t kind) {
    FeedState& f = F();
    position &= ~0xff;
    if (position > kMaxEventNodePosition || f.routing_source == 2) return false;
    PlayTrackNode* n = take_node();
    static constexpr uint8_t kEnd[kUnit] = {0, 0, 0, 0x7f, 0, 0};
    if (!n) {
        if (kind == kNodeNoteOff && event && routine) {
            uint8_t copy[2 * kUnit];
            std::memcpy(copy, event, kUnit);
            std::memcpy(copy + kUnit, kEnd, kUnit);
            routine(copy, argument);
        }
        return false;
    }
    n->event_node = true;
    n->active = true;
    n->kind = kind;
    n->routine = routine;
    n->argument = argument;
    n->next_position = position;
    n->object_number = F().playing ? F().playing->object_number : 0;
    n->owner = F().playing ? F().playing->owner : 0;
    size_t used = 0;
    if (event) {
        std::memcpy(n->copy.data(), event, kUnit);
        used = kUnit;
        if (platform::le32(event + kUnit) & 0x80000000u) {
            std::memcpy(n->copy.data() + kUnit, event + kUnit, kUnit);
            if ((event[0] & 0xF0) == 0x90) n->copy[kUnit + 4] = n->copy[kUnit + 5] = 0;
            used = 2 * kUnit;
        }
    }
    std::memcpy(n->copy.data() + used, kEnd, kUnit);
    if (kind == kNodeNoteOff) f.first_off_in_walk = std::min(f.first_off_in_walk, position);
    // Outside a walk of the list the node goes straight to its place, so a later head never
    // hides it from the next play.
    if (f.walking)
        push_head(n);
    else {
        insert_sorted(n);
        publish_list();
    }
    return true;
}

namespace {
void note_off_routine(uint8_t* event, intptr_t port) {
    size_t which = size_t(uintptr_t(port) >> 24) & 7;
    if (auto processor = F().note_off_processors[which]) processor(event, int(port & 0xffffff));
}
} // namespace

void ScheduleNoteOff(const uint8_t* event, int port, void (*processor)(const uint8_t*, int)) {
    if ((event[0] & 0xF0) != 0x90 || (event[4] & 0x7f) == 0) return;
    uint32_t w = platform::le32(event + kUnit);
    if (!(w & 0x80000000u) || song::IsEndWord(w)) return;
    int32_t length = -int32_t(w & 0xffffff00u);
    if (length <= 0) return;
    auto& table = F().note_off_processors;
    size_t which = 0;
    while (which < table.size() && table[which] && table[which] != processor)
        ++which;
    if (which == table.size()) return; // more kinds of senders than the table holds
    table[which] = processor;
    uint8_t off[2 * kUnit];
    std::memcpy(off, event, kUnit);
    uint8_t release = uint8_t(w & 0xff);
    if (release != 0x80 && release < 0x80) {
        off[0] = uint8_t(0x80 | (event[0] & 15));
        off[4] = release;
    } else {
        off[4] = 0;
    }
    static constexpr uint8_t kEnd[kUnit] = {0, 0, 0, 0x7f, 0, 0};
    std::memcpy(off + kUnit, kEnd, kUnit);
    // A note that ends past the last position a node can wait for keeps its note-off there: the
    // reset at a stop sends it, rather than it being lost.
    int64_t at = std::min<int64_t>(int64_t(OutputSettings().current_play_position.load()) + length,
                                   kMaxEventNodePosition);
    ScheduleEventNode(note_off_routine, int32_t(at), off, intptr_t(which) << 24 | (port & 0xffffff),
                      kNodeNoteOff);
}

void ResetTrackControllers() {
    FeedState& f = F();
    song::SongArena* s = song_();
    if (!s) return;
    static constexpr uint8_t kReset[4][3] = {{0xE0, 0, 64}, {0xD0, 0, 0}, {0xB0, 1, 0}, {0xB0, 64, 0}};
    for (int index = 1; index < kMaxTrackObjects; ++index) {
        auto& m = f.masks[size_t(index)];
        if (!(m[0] | m[1] | m[2] | m[3])) continue;
        uint8_t* object = env_object(s, index * 4);
        for (int k = 0; k < 4; ++k)
            for (int ch = 0; ch < 16; ++ch)
                if (object && (m[size_t(k)] & (1u << ch))) {
                    const uint8_t unit[kUnit] = {
                        uint8_t(kReset[k][0] | ch), 0, 0, 0, kReset[k][2], kReset[k][1]};
                    SetRoutingBudget(kEventBudget);
                    send_copy(unit, kUnit, object);
                }
        m = {};
    }
}

void ResetPlayback(int mode) {
    FeedState& f = F();
    song::SongArena* s = song_();
    if (!s) return;
    SetRoutingBudget(kEventBudget);
    RaiseProcessorReset();
    bool jumped = SongByte(s, songhdr::kPlayState) & 2;
    for (int pass = 0; pass < 2; ++pass) {
        for (PlayTrackNode* n = f.head; n != &f.sentinel && n->next_position <= kNodeInactive;
             n = next_of(n)) {
            if (!jumped) OutputSettings().current_play_position = 0;
            if (!n->event_node) continue;
            uint8_t st = n->copy[0] & 0xF0;
            bool note_off = st == 0x80 || (st == 0x90 && (n->copy[4] & 0x7f) == 0);
            bool run = (n->kind & kNodeRunsAtReset) || (pass == 0 && note_off);
            if (run && n->next_position < kNodeInactive && n->routine)
                n->routine(n->copy.data(), n->argument);
            if (n->kind & kNodeFinishesAtReset) n->next_position = kNodeInactive;
        }
        PlayTrackResort(&f.sentinel);
    }
    ResetTrackControllers();
    if (mode == 2 || (mode == 1 && !SongByte(s, songhdr::kPlaying))) {
        ScheduledJobsResetTo(10);
        Clock().input_time_offset = 0;
    }
    midifunctions::InvalidateChordAnalyser();
}

void RestartPlayback() {
    song::SongArena* s = song_();
    if (!s || int8_t(SongByte(s, songhdr::kEngineState)) > 0) return;
    uint8_t state = SongByte(s, songhdr::kEngineState), play = SongByte(s, songhdr::kPlayState);
    F().restarting = true;
    PreparePlayback();
    F().restarting = false;
    SetSongByte(s, songhdr::kEngineState, state);
    SetSongByte(s, songhdr::kPlayState, play);
}

void EngineLocate(song::SongArena* s, SongPosition position) {
    if (!s) return;
    F().stop_position = SongWord(s, songhdr::kSongPosition);
    SetSongWord(s, songhdr::kSongPosition, position);
    ForceSongPositionPointer();
    SetSongByte(s, songhdr::kPlayState, uint8_t(SongByte(s, songhdr::kPlayState) | 0x11));
    SongClockRebase(s, 0);
    if (int8_t(SongByte(s, songhdr::kEngineState)) > 0) SetSongByte(s, songhdr::kEngineState, 0);
}

int32_t EventSpanOf(song::SongArena* s, song::Addr e) {
    if (!s || !readable(s, e)) return 0;
    song::Addr u = e + kUnit;
    if (readable(s, u)) {
        int32_t w = platform::le32s(s->ptr(u));
        if (is_continuation(uint32_t(w)) && w < -511) return (-w) & ~0xff;
    }
    int32_t at = int32_t(word_at(s, e) & 0x7fffff00u);
    song::Addr n = next_event(s, e);
    if (n && !is_end(word_at(s, n))) return (int32_t(word_at(s, n) & 0x7fffff00u) - at) & ~0xff;
    return std::max(0, song_end(s) - at) & ~0xff;
}

bool EngineGotoMarker(int index) {
    song::SongArena* s = song_();
    if (!s || index < 0) return false;
    // A marker number past the marker list does nothing.
    song::Addr m = events_of(s, song::kTableGlobalTracks, kMarkerList);
    for (; m && !is_end(word_at(s, m)); m = next_event(s, m))
        if (s->ptr(m)[0] == kStatusMarker && index-- == 0) break;
    if (!m || is_end(word_at(s, m)) || !GotoMarkerEvent(m, kMarkerOnEngineSong)) return false;
    EngineLocate(s, int32_t(word_at(s, m) & 0x7fffff00u));
    return true;
}

bool GotoMarkerEvent(song::Addr marker, int flags) {
    song::SongArena* s = (flags & kMarkerOnEngineSong) ? song_() : song::CurrentSong();
    if (!s || !readable(s, marker) || s->ptr(marker)[0] != kStatusMarker) return false;
    int32_t at = int32_t(word_at(s, marker) & 0x7fffff00u);
    SetSongWord(s, kCycleStart, at);
    SetSongWord(s, kCycleEnd, at + EventSpanOf(s, marker));
    if (flags & kMarkerOnEngineSong) {
        ++F().counters.marker_notices;
        return true;
    }
    TransportRequestState& t = TransportRequests();
    if (!(flags & kMarkerNoLocate)) {
        SongPosition p = std::clamp<SongPosition>(at, kPositionMin, kPositionMax);
        if (s == song_())
            EngineLocate(s, p);
        else
            SetSongWord(s, songhdr::kSongPosition, p);
        t.pause_ms.store(kMarkerPauseMs);
    }
    if (flags & kMarkerSetsCycleFlag) {
        t.cycle_marker.store(true);
        t.update_transport.store(true);
    }
    return true;
}

TransportRequestState& TransportRequests() {
    static TransportRequestState t;
    return t;
}

void ChasePlay(SongPosition start, int32_t span, SongPosition new_position) {
    FeedState& f = F();
    song::SongArena* s = song_();
    if (!s) return;
    ResetPlayback(2);
    ScheduledJobsRunDue();
    SongPosition limit = int32_t(std::min<int64_t>(int64_t(start) + span, 0x7effff00));
    SetRoutingBudget(kEventBudget);
    OutputSettings().current_play_position = start;
    BuildPlayTracks(start);
    f.silent = true;
    f.routing_source = 1;
    PlayEventsUpTo(start - 1280);
    f.silent = false;
    // The objects run through the span; nothing leaves the ports.
    detail::Engine().routing.suppress_port_sends = true;
    f.routing_source = 2;
    for (int round = 0; round < kChasePlayRounds && f.head->next_position <= limit; ++round)
        PlayEventsUpTo(std::min(limit, f.head->next_position));
    ResetPlayback(0);
    ScheduledJobsRunDue();
    detail::Engine().routing.suppress_port_sends = false;
    f.routing_source = 0;
    EngineLocate(s, new_position);
}

namespace {

struct Ramp {
    bool used = false;
    int32_t object = 0;
    uint8_t status = 0xB0, number = 0;
    SongPosition start = 0, end = 0;
    int32_t from = 0, to = 0, last = -1;
};
std::array<Ramp, kRampPool> g_ramps;
int32_t g_glide_ms = 0;

void ramp_step(uint8_t* event, intptr_t index) {
    Ramp& r = g_ramps[size_t(index)];
    if (!r.used) return;
    SongPosition at = platform::le32s(event) & 0x7fffff00;
    song::SongArena* s = song_();
    uint8_t* object = s ? env_object(s, r.object) : nullptr;
    bool last = at >= r.end;
    int32_t v =
        last ? r.to : InterpolateAtPosition(at, r.start, r.end - r.start, r.from, r.to - r.from, 0, 127, 0);
    if (object && v != r.last) {
        const uint8_t unit[kUnit] = {uint8_t(r.status), 0, 0, 0, uint8_t(v & 0x7f), uint8_t(r.number & 0x7f)};
        OutputSettings().current_play_position = at;
        SetRoutingBudget(kEventBudget);
        send_copy(unit, kUnit, object);
        ++F().counters.ramp_steps;
        r.last = v;
    }
    if (last) {
        r.used = false;
        return;
    }
    // One step per value, at least a tick apart.
    int32_t span = r.end - r.start, values = std::max(1, std::abs(r.to - r.from));
    SongPosition next = std::min(r.end, at + std::max<int32_t>(256, span / values));
    if (!ScheduleEventNode(ramp_step, next, nullptr, index, kNodeRoutine)) {
        ++F().counters.node_refusals;
        r.used = false;
    }
}

} // namespace

bool ScheduleRamp(int32_t object, uint8_t status, uint8_t number, SongPosition start, int32_t from_value,
                  SongPosition end, int32_t to_value) {
    for (size_t i = 0; i < g_ramps.size(); ++i) {
        Ramp& r = g_ramps[i];
        if (r.used) continue;
        r = Ramp{true, object, status, number, start, std::max(start, end), from_value, to_value, -1};
        if (ScheduleEventNode(ramp_step, start, nullptr, intptr_t(i), kNodeRoutine)) return true;
        r.used = false;
        ++F().counters.node_refusals;
        return false;
    }
    ++F().counters.node_refusals;
    return false;
}

void SetFaderGlideMilliseconds(int32_t ms) {
    g_glide_ms = std::max(0, ms);
}

bool FaderGlide(FaderGlideRecord* g) {
    song::SongArena* s = song_();
    if (!s || !g || !g->list || g_glide_ms <= 0) return false;
    TempoValue tempo = SongWord(s, songhdr::kTempo);
    int32_t glide = int32_t(std::min<int64_t>(int64_t(g_glide_ms) * tempo / 625000, 0x7fffff)) << 8;
    if (glide <= 0) return false;
    SongPosition now = SongWord(s, songhdr::kSongPosition);
    SongPosition limit = now + glide;
    auto matches = [&](song::Addr e) {
        const uint8_t* u = s->ptr(e);
        return u[0] == g->status && (u[5] & 0x7f) == g->number;
    };
    song::Addr found = 0;
    for (song::Addr e = g->list; e && readable(s, e) && !is_end(word_at(s, e)); e = next_event(s, e)) {
        if (int32_t(word_at(s, e) & 0x7fffff00u) >= limit) break;
        if (matches(e)) {
            found = e;
            break;
        }
    }
    if (!found) return false;
    // Events close behind the one found are taken over: the newest is kept, the older deleted.
    for (int repeat = g->repeat; repeat > 0; --repeat) {
        int32_t at = int32_t(word_at(s, found) & 0x7fffff00u);
        song::Addr next = 0;
        for (song::Addr e = next_event(s, found); e && !is_end(word_at(s, e)); e = next_event(s, e)) {
            if (int32_t(word_at(s, e) & 0x7fffff00u) - at >= glide / 4) break;
            if (matches(e)) {
                next = e;
                break;
            }
        }
        if (!next) break;
        uint8_t* old = s->ptr(found);
        old[0] = 0, old[4] = 0x7f, old[5] = 0x7f;
        found = next;
    }
    int32_t at = int32_t(word_at(s, found) & 0x7fffff00u);
    int32_t to = s->ptr(found)[4] & 0x7f;
    bool scheduled = ScheduleRamp(g->object, g->status, g->number, now, g->value, at, to);
    g->list = next_event(s, found);
    g->value = to;
    return scheduled;
}

namespace {

constexpr int32_t kSequencerInputNumber = 20, kPlayFirstObject = 16;
constexpr uint32_t kUndoSequenceWord = 1880;

bool outside_autopunch(song::SongArena* s) {
    if (!SongByte(s, kSongRecording)) return false;
    SongPosition p = SongWord(s, songhdr::kSongPosition);
    return p < SongWord(s, 114) || p >= SongWord(s, 118);
}

void play_job(int job, intptr_t a, intptr_t b, intptr_t c, intptr_t d) {
    song::SongArena* s = song_();
    if (!s) return;
    const uint8_t* event = reinterpret_cast<const uint8_t*>(a);
    FeedState& f = F();
    switch (job) {
    case kJobPlayEvent:
    case kJobPlayEventNoRecord: {
        if (!event) return;
        OutputSettings().current_play_position = SongWord(s, songhdr::kSongPosition);
        uint8_t* object = b < 0 ? detail::EngineObjectOrCurrent(int32_t(b)) : env_object(s, int32_t(b));
        int saved = f.routing_source;
        f.routing_source = 5;
        if (b == kSequencerInputNumber && !object)
            SequencerInputProcess(event, nullptr);
        else if (object)
            PlayEventThroughObject(event, object, nullptr);
        f.routing_source = saved;
        // Sent to the default destination, the event is captured as if played in.
        if (job == kJobPlayEvent && c == 0 && !outside_autopunch(s)) RecordAppendUnits(event, -1);
        (void)d;
        break;
    }
    case kJobPlayFirstEvent: {
        int32_t n = platform::le32s(s->data() + kUndoSequenceWord);
        if (n <= 0) return;
        song::Addr first = events_of(s, song::kTableSequences, n);
        uint8_t* object = env_object(s, kPlayFirstObject);
        if (!first || !object || is_end(word_at(s, first))) return;
        OutputSettings().current_play_position = SongWord(s, songhdr::kSongPosition);
        PlayEventThroughObject(s->ptr(first), object, nullptr);
        break;
    }
    case kJobAutomationNode:
        if (f.automation_player && event)
            ScheduleEventNode(f.automation_player, SongPosition(b), event, c, kNodeRoutine);
        break;
    case kJobFaderGlide:
        FaderGlide(reinterpret_cast<FaderGlideRecord*>(a));
        break;
    case kJobChasePlay:
        if (!SongByte(s, songhdr::kPlaying)) ChasePlay(int32_t(a), int32_t(b), int32_t(c));
        break;
    default:
        break;
    }
}

void reposition(int) {
    if (song::SongArena* s = song_())
        if (int8_t(SongByte(s, songhdr::kEngineState)) > 0) SetSongByte(s, songhdr::kEngineState, 0);
}

} // namespace

void InstallPlaybackFeed() {
    F();
    publish_list();
    song::Engine().reposition_play_tracks = reposition;
    TickSteps().play_to_lookahead = PlayToLookahead;
    MultitaskHooks& h = MultitaskJobHooks();
    h.reset_playback = ResetPlayback;
    h.restart_playback = RestartPlayback;
    h.play_job = play_job;
    SetObjectProcessor(14, SequencerInputProcess);
    F().automation_player = AutomationPlayerRoutine;
}

int TakeLaunchLog(LaunchLogEntry* out, int max) {
    FeedState& f = F();
    if (f.log_taken.load(std::memory_order_acquire) != 0) return 0; // the last take is not compacted yet
    int n = std::min(f.log_count.load(std::memory_order_acquire), max);
    for (int i = 0; i < n; ++i)
        out[i] = f.log[size_t(i)];
    f.log_taken.store(n, std::memory_order_release);
    return n;
}

bool PlaybackNodeActive() {
    return F().playing != nullptr;
}

AutomationHooks& AutomationFeedHooks() {
    return F().automation;
}

void SetExtendedLookahead(bool on) {
    F().extended_lookahead = on;
}

SongPosition LookaheadDistance() {
    return F().lookahead;
}

WavePlayerHooks& WavePlayerServices() {
    static WavePlayerHooks h;
    return h;
}

int32_t WaveplayerDelayTicks() {
    return F().waveplayer_delay;
}
void SetWaveplayerDelayTicks(int32_t ticks) {
    F().waveplayer_delay = std::clamp(ticks, 0, 127);
}

void SetAutomationPlayerRoutine(EventNodeRoutine routine) {
    F().automation_player = routine;
}

void AutomationPlayerRoutine(uint8_t* event, intptr_t object) {
    song::SongArena* s = song_();
    if (!s || !event || is_continuation(platform::le32(event))) return;
    uint8_t unit[kUnit];
    std::memcpy(unit, event, kUnit);
    unit[5] &= 0x7f;
    OutputSettings().current_play_position = int32_t(platform::le32(event) & 0x7fffff00u);
    play_automation(unit, env_object(s, int32_t(object)), int32_t(object));
}

int RoutingSource() {
    return F().routing_source;
}
void SetRoutingSource(int source) {
    F().routing_source = source;
}

void ResetPlaybackFeed() {
    EngineTickPark park; // the feed is the tick's: no tick walks it while it is rebuilt
    FeedState& f = F();
    free_sequence_nodes(true);
    f.masks = {};
    f.counters = {};
    g_ramps = {};
    f.log_count = 0;
    f.log_taken = 0;
    f.silent = f.walking = f.prepared_now = false;
    f.routing_source = 0;
    f.next_clock = kBar1;
}

} // namespace mizar::midi
