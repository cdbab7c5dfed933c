// Captured moves into automation nodes.
#include "editors/automation_write.h"

#include "app/platform/alert.h"
#include "editors/automation_folder.h"
#include "editors/automation_follow.h"
#include "editors/send_events.h"
#include "editors/track_mixer_window.h"
#include "environment/automation.h"
#include "environment/env_objects.h"
#include "environment/mixer_parameter.h"
#include "midiengine/automation_capture.h"
#include "midiengine/engine_clock.h"
#include "midiengine/engine_notices.h"
#include "midiengine/multitask.h"
#include "midiengine/object_processors.h"
#include "midiengine/playback.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/folder_ops.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"

#include <algorithm>
#include <string>
#include <vector>

namespace mizar::editors {

// Writes through maintenance for one slot (shared by the moves and the maintenance); the value
// the control had when taken stands before `first_move` at the latest.
void AutomationSlotWrite(midi::CaptureSlot& slot, int32_t node_position, int32_t first_move);

namespace {

namespace env = environment;
using midi::CaptureSlot;
constexpr int32_t kNodeBefore = 512; // the previous value's node stands 2 ticks before
constexpr int32_t kCurveLookBack = 4096;
constexpr int32_t kLastPosition = 0x7EFFFF00;
constexpr int32_t kFirstWritable = 0xF0000; // earlier moves only touch a single node
constexpr uint8_t kIntermediate = 0x80;

song::SongArena* S() {
    return song::CurrentSong();
}

uint8_t key_status(uint32_t key) {
    return uint8_t(key >> 24);
}
uint8_t key_number(uint32_t key) {
    return uint8_t((key >> 16) & 0x7F);
}

bool is_node(song::SongArena* s, song::Addr e, uint32_t key) {
    const uint8_t* p = s->ptr(e);
    return p[0] == key_status(key) && (p[5] & 0x7F) == key_number(key);
}

template <class Fn> void for_each_node(int32_t n, uint32_t key, Fn&& fn) {
    song::SongArena* s = S();
    for (song::Addr e = song::FirstEventOfSequence(n); e && s->contains(e + 6); e = song::NextEvent(e)) {
        const uint32_t w = song::ReadU32(s, e);
        if (w >= song::ev::kEndThreshold) break;
        if (!(w & song::ev::kContinuation) && is_node(s, e, key))
            if (!fn(e, int32_t(w & 0x7fffff00u))) break;
    }
}

bool playing() {
    return S() && midi::SongByte(S(), midi::songhdr::kPlaying) != 0;
}

int32_t engine_position() {
    return int32_t(song::HeaderU32(S(), song::hdr::kSongPosition));
}

const uint8_t* object_of(int32_t n) {
    if (n <= 0) return nullptr;
    const song::Addr a = song::EnvObjectByNumber(n);
    if (!a || a == song::NullObject(S()) || !S()->contains(a + env::envobj::kMinCableOffset)) return nullptr;
    return S()->ptr(a);
}

int mode_of(int32_t n) {
    const uint8_t* o = object_of(n);
    return o ? env::AutomationModeOf(o) : env::kAutomationOff;
}

bool is_switch(uint32_t key) {
    return key_status(key) == 0x50 && (key_number(key) == 9 || key_number(key) == 3);
}

// Inserts one node (inside the song lock the insertion takes).
bool insert_node(int32_t n, uint32_t key, int32_t position, int value, bool intermediate = false) {
    uint8_t unit[6];
    platform::put_le32(unit,
                       (uint32_t(std::clamp(position, 256, kLastPosition)) & 0x7fffff00u) | key_status(key));
    unit[4] = uint8_t((value & 0x7F) | (intermediate ? kIntermediate : 0));
    unit[5] = key_number(key);
    const bool done = song::InsertEventSorted(song::kTableSequences, n, position, unit, 1, 0) != 0;
    if (done) ++AutomationWrites().writes;
    return done;
}

int erase_nodes(int32_t n, uint32_t key, int32_t from, int32_t to) {
    int erased = 0;
    for_each_node(n, key, [&](song::Addr e, int32_t at) {
        if (at > to) return false;
        if (at >= from) {
            song::MarkEventDeleted(e);
            ++erased;
        }
        return true;
    });
    if (erased) song::CompactEventList(song::kTableSequences, n, false);
    return erased;
}

void undo_step_for(CaptureSlot& slot, int32_t n) {
    if (!(slot.flags.load() & midi::kSlotUndoDue)) return;
    slot.flags.fetch_and(uint16_t(~midi::kSlotUndoDue));
    const std::string text = "Automation Write " + std::to_string(key_number(slot.key.load()));
    view::SetPendingUndoText(text.c_str());
    view::MakeUndoStep(view::kUndoSequence, n);
    if (is_switch(slot.key.load())) slot.flags.fetch_or(midi::kSlotNoReuse);
}

int32_t sequence_of(CaptureSlot& slot, bool create) {
    const int32_t object = slot.object.load();
    int32_t n = AutomationSequenceOfTrack(object);
    if (n <= 0 && create) n = AutomationCreateTrack(object, false);
    slot.sequence.store(n > 0 ? n : -1);
    return n;
}

void release(CaptureSlot& slot) {
    slot.flags.fetch_and(uint16_t(~(midi::kSlotTouched | midi::kSlotHeld)));
    slot.changed_ms.store(midi::kTouchReleasedMs);
}

// Where the curve the slot returns to is read: a little before the run began (node position).
int32_t curve_position(const CaptureSlot& slot) {
    return std::max(256, AutomationNodeAt(slot.start_position.load()) - kCurveLookBack);
}

// The value the control had when the hand took it holds up to where the touch began (just before
// the first move at the latest) and, when the parameter had no node before, from the song's start:
// a first write leaves the song as it sounded before the move.
void write_touch_start(CaptureSlot& slot, int32_t n, uint32_t key, int32_t first_move) {
    const int32_t before = slot.touch_value.load();
    if (before == midi::kNoCaptureValue || slot.previous_written) return;
    slot.previous_written = true;
    const int32_t at = std::min(std::max(AutomationNodeAt(slot.start_position.load()), song::ev::kBar1),
                                first_move - kNodeBefore);
    if (at < song::ev::kBar1) return;
    erase_nodes(n, key, at, at);
    if (at > song::ev::kBar1 && AutomationCurveValue(n, key, at - 256) == midi::kNoCaptureValue)
        insert_node(n, key, song::ev::kBar1, before);
    insert_node(n, key, at, before);
    // Later writes of the run start behind it.
    slot.write_cursor.store(std::max(slot.write_cursor.load(), at + 256));
}

// Writes the slot's value up to q: the old curve from the write cursor to q goes, the value stands
// at p (at most the run's start and its latest node stay visible).
void write_up_to(CaptureSlot& slot, int32_t p, int32_t q, int32_t first_move) {
    const int32_t n = slot.sequence.load();
    if (slot.object.load() < 1 || slot.in_use.load() != midi::kSlotActive || n <= 0) return;
    const uint32_t key = slot.key.load();
    if (slot.flags.load() & midi::kSlotFirstWrite) {
        slot.flags.fetch_and(uint16_t(~midi::kSlotFirstWrite));
        slot.write_cursor.store(std::min(AutomationNodeAt(slot.start_position.load()), q));
        slot.last_written.store(0);
    }
    const int32_t cursor = slot.write_cursor.load();
    if (q < cursor) {
        // The position jumped back.
        if (!(slot.flags.load() & midi::kSlotHeld)) {
            slot.write_cursor.store(p - 256);
        } else {
            release(slot);
            slot.flags.fetch_or(midi::kSlotNoRamp);
        }
        return;
    }
    undo_step_for(slot, n);
    const int32_t taken = slot.touch_value.load();
    if (slot.value.load() == midi::kNoCaptureValue) {
        // Nothing moved yet: the control's value as taken holds, else (Write) the curve's value
        // where the run began.
        const int32_t v = taken != midi::kNoCaptureValue ? taken : AutomationCurveValue(n, key, cursor);
        if (v == midi::kNoCaptureValue) return;
        slot.value.store(v);
    }
    if (slot.curve_value.load() == midi::kNoCaptureValue) {
        // Without a curve before the touch, Touch returns to the value the control had.
        const int32_t c = AutomationCurveValue(n, key, curve_position(slot));
        slot.curve_value.store(c != midi::kNoCaptureValue ? c : taken);
    }
    erase_nodes(n, key, cursor, q);
    if (p >= cursor) insert_node(n, key, p, slot.value.load());
    write_touch_start(slot, n, key, std::min(p, first_move));
    slot.last_written.store(p);
    slot.flags.fetch_or(midi::kSlotAnnounce | midi::kSlotWritten);
    song::ValidateSequence(n);
}

// Nodes from p over the ramp distance from the slot's value back to the curve in force.
void ramp_back(CaptureSlot& slot, int32_t p) {
    const int32_t n = slot.sequence.load();
    const uint32_t key = slot.key.load();
    const int32_t v = slot.value.load();
    if (n <= 0 || v == midi::kNoCaptureValue) return;
    int32_t c = slot.curve_value.load();
    if (c == midi::kNoCaptureValue) c = AutomationCurveValue(n, key, curve_position(slot));
    if (c == midi::kNoCaptureValue || c == v) return;
    undo_step_for(slot, n);
    const int32_t r = AutomationRampDistance();
    const int32_t k = std::max(env::AutomationSettings().ramp_spacing, kLeastRampSpacing);
    erase_nodes(n, key, p + 1, p + r);
    // The feed has read the sequence up to its look-ahead already: ramp nodes up to there (and a
    // little beyond, for the time this pass takes) go to the automation player at their positions,
    // and so does the last one, so the object ends on the curve even where the feed plays nothing.
    const int32_t played_to = engine_position() + midi::LookaheadDistance() + kLeastRampSpacing;
    const int32_t object = slot.object.load();
    bool refused = false;
    const auto hand_to_player = [&](int32_t node, int value) {
        const int32_t at = AutomationPlayPositionOf(node & 0x7fffff00);
        uint8_t event[12] = {0,    0,    0, 0, uint8_t(value & 0x7F), key_number(key), 0xff, 0xff,
                             0xff, 0x7f, 0, 0};
        platform::put_le32(event, uint32_t(at) | key_status(key));
        refused = midi::PostMultitaskJob(midi::kJobAutomationNode, reinterpret_cast<intptr_t>(event), at,
                                         object, 0, 0) != 0 ||
                  refused;
    };
    int last = -1, written = 0;
    for (int32_t x = 0; x < r && written < kMostRampNodes - 1; x += k) {
        const int value = std::clamp(int(v + int64_t(c - v) * x / r), 0, 127);
        if (value == last) continue;
        insert_node(n, key, p + x, value, written > 0);
        if (AutomationPlayPositionOf(p + x) < played_to) hand_to_player(p + x, value);
        last = value;
        ++written;
    }
    insert_node(n, key, p + r, c);
    hand_to_player(p + r, c);
    song::ValidateSequence(n);
    slot.flags.fetch_or(midi::kSlotAnnounce);
    // A ramp the engine did not take is reported rather than taken as played.
    if (refused || midi::WaitEngineJobsDone(AutomationWrites().ramp_confirm_ms) != 0)
        midi::CaptureTable().errors.fetch_or(midi::kCaptureRampUnconfirmed);
}

void free_slot(CaptureSlot& slot) {
    slot.in_use.store(midi::kSlotFreeing);
    slot.flags.fetch_and(uint16_t(~midi::kSlotWritten));
    if (const int32_t n = slot.sequence.load(); n > 0)
        view::PostMsgToWindowValue(kMessageAutomationSequence, nullptr, n, slot.object.load());
    slot.object.store(-1);
    slot.sequence.store(-1);
    slot.previous_written = false;
    slot.in_use.store(midi::kSlotFree, std::memory_order_release);
}

void announce() {
    for (CaptureSlot& slot : midi::CaptureTable().slots) {
        if (slot.in_use.load() != midi::kSlotActive || !(slot.flags.load() & midi::kSlotAnnounce)) continue;
        slot.flags.fetch_and(uint16_t(~midi::kSlotAnnounce));
        view::PostMsgToWindowValue(kMessageAutomationSequence, nullptr, slot.sequence.load(),
                                   slot.object.load());
    }
}

// One captured move.
bool take_move(const midi::CapturedMove& m, bool is_playing) {
    const int mode = mode_of(m.object);
    if (mode == env::kAutomationOff || mode == env::kAutomationRead || m.position < kFirstWritable)
        return false;
    if (!(env::AutomationSettings().categories & midi::CaptureCategory(m.status, m.data1))) return false;
    const uint32_t key = midi::CaptureKey(m.status, m.data1);
    const int at = midi::FindCaptureSlot(m.object, key);
    if (at < 0) return false;
    CaptureSlot& slot = midi::CaptureTable().slots[size_t(at)];
    const int32_t n = sequence_of(slot, is_playing);
    if (n <= 0) return false;
    AutomationFolders().changed = true;
    const int32_t pos = AutomationNodeAt(m.position);
    if (is_playing) {
        undo_step_for(slot, n);
        bool any = false;
        for_each_node(n, key, [&](song::Addr, int32_t) { return !(any = true); });
        if (!any && is_switch(key)) insert_node(n, key, song::ev::kBar1, m.value ? 0 : 1);
        AutomationSlotWrite(slot, std::max(pos, AutomationNodeAt(engine_position())), pos);
        // Between the previous node and this one the line starts from the value before the move.
        const int32_t before = slot.previous.load();
        if (before != midi::kNoCaptureValue && !slot.previous_written) {
            insert_node(n, key, pos - kNodeBefore, before);
            slot.previous_written = true;
        }
        // The slot's write may have set its node at this very place already: one node a move.
        song::Addr here = 0;
        for_each_node(n, key, [&](song::Addr e, int32_t at_pos) {
            if (at_pos == pos) here = e;
            return at_pos <= pos;
        });
        if (here) {
            song::SongChange lock;
            S()->ptr(here)[4] = uint8_t(m.value & 0x7F);
        } else {
            insert_node(n, key, pos, m.value);
        }
        slot.write_cursor.store(pos + 256);
        slot.last_written.store(pos);
    } else {
        // Stopped: the node in force takes the value, when nothing follows it.
        song::Addr last = 0;
        bool later = false;
        for_each_node(n, key, [&](song::Addr e, int32_t at_pos) {
            if (at_pos <= pos)
                last = e;
            else
                later = true;
            return !later;
        });
        if (!last || later) return false;
        song::SongChange lock;
        uint8_t* v = S()->ptr(last) + 4;
        *v = uint8_t((*v & kIntermediate) | (m.value & 0x7F));
    }
    slot.flags.fetch_or(midi::kSlotAnnounce | midi::kSlotWritten);
    AutomationWrites().last_node_sequence = n;
    const int32_t length =
        std::max(song::GetSequenceLength(n), pos - song::ev::kBar1 + AutomationRampDistance());
    song::SetSequenceLength(n, length, 0);
    return true;
}

// The value played-back automation had for a held parameter (noted by the capture, which kept
// it from the object) reaches the object once the hand lets go, so the parameter follows its
// automation again at once instead of from its next node.
void take_noted(AutomationWriteState& w) {
    if (midi::NotedCapture n; midi::ReadNotedCapture(&n) && n.count != w.noted_seen) {
        w.noted_seen = n.count;
        if (const int32_t object = midi::EngineObjectNumberOf(n.object); object > 0) {
            w.held_back_object = object;
            w.held_back_status = n.status;
            w.held_back_number = n.number;
            w.held_back_value = n.value;
        }
    }
    if (w.held_back_object <= 0) return;
    const midi::AutomationCaptureState& c = midi::AutomationCapture();
    const uint8_t* held = midi::EngineObjectNumber(w.held_back_object);
    const int32_t parameter = c.learn_parameter.load();
    if (held && c.learn_target.load() == held && (parameter < 0 || parameter == w.held_back_number)) return;
    const int32_t object = w.held_back_object;
    w.held_back_object = -1;
    if (object_of(object))
        SendEventThroughObject(object, 0, 0, nullptr, w.held_back_status, w.held_back_number,
                               w.held_back_value, 0);
}

} // namespace

void AutomationSlotWrite(CaptureSlot& slot, int32_t node_position, int32_t first_move) {
    write_up_to(slot, node_position, (node_position & 0x7FFFFF00) + AutomationRampDistance(), first_move);
}

AutomationWriteState& AutomationWrites() {
    static AutomationWriteState s;
    return s;
}

void ResetAutomationWrites() {
    AutomationWrites() = AutomationWriteState{};
    // What the capture noted before stays behind.
    if (midi::NotedCapture n; midi::ReadNotedCapture(&n)) AutomationWrites().noted_seen = n.count;
}

int32_t AutomationRampDistance() {
    const int64_t tempo = std::max<int64_t>(1, int32_t(song::HeaderU32(S(), song::hdr::kTempo)));
    // A quarter note is 245,760 units; the tempo is in BPM x 10,000.
    const int64_t units = int64_t(env::AutomationSettings().ramp_ms) * tempo * 245760 / (60000LL * 10000);
    return int32_t(std::max<int64_t>(units, kLeastRampDistance));
}

int32_t AutomationNodePosition(int32_t song_position) {
    const int32_t folder = AutomationFolder();
    const int32_t start = int32_t(song::HeaderU32(S(), song::hdr::kSongStart));
    const int32_t at = folder ? song::FolderListPosition(folder, song_position) : song_position;
    return at - start + song::ev::kBar1;
}

int32_t AutomationSongPosition(int32_t node_position) {
    const int32_t start = int32_t(song::HeaderU32(S(), song::hdr::kSongStart));
    return node_position - song::ev::kBar1 + start;
}

// The engine's positions count bar 1 from where the launches count the song start.
int32_t AutomationNodeAt(int32_t play_position) {
    const int32_t start = int32_t(song::HeaderU32(S(), song::hdr::kSongStart));
    return AutomationNodePosition(play_position - song::ev::kBar1 + start);
}

int32_t AutomationPlayPositionOf(int32_t node_position) {
    const int32_t start = int32_t(song::HeaderU32(S(), song::hdr::kSongStart));
    return AutomationSongPosition(node_position) - start + song::ev::kBar1;
}

int32_t AutomationCurveValue(int32_t n, uint32_t key, int32_t position) {
    int32_t value = midi::kNoCaptureValue;
    for_each_node(n, key, [&](song::Addr e, int32_t at) {
        if (at > position) return false;
        value = S()->ptr(e)[4] & 0x7F;
        return true;
    });
    return value;
}

void AutomationSlotMaintenance(int32_t p, int32_t d, bool write) {
    const bool is_playing = playing();
    const uint32_t now = midi::CaptureNowMs();
    midi::AutomationCaptureTable& t = midi::CaptureTable();
    for (CaptureSlot& slot : t.slots) {
        if (slot.in_use.load(std::memory_order_acquire) != midi::kSlotActive) continue;
        if (slot.object.load() < 1 || !object_of(slot.object.load())) continue;
        sequence_of(slot, false);
        const int m = mode_of(slot.object.load());
        const bool writes =
            m == env::kAutomationTouch || m == env::kAutomationLatch || m == env::kAutomationWrite;
        if ((m == env::kAutomationLatch || m == env::kAutomationWrite) && is_playing)
            slot.flags.fetch_or(midi::kSlotTouched | midi::kSlotHeld);
        if (!writes)
            release(slot);
        else if ((m == env::kAutomationTouch || !is_playing) && (slot.flags.load() & midi::kSlotHeld))
            release(slot);
        if (is_playing && write) {
            if (slot.sequence.load() <= 0) sequence_of(slot, true);
            AutomationSlotWrite(slot, AutomationNodeAt(p + d), AutomationNodeAt(p + d));
        }
        if (slot.changed_ms.load() == 0) slot.changed_ms.store(now);
        const uint32_t changed = slot.changed_ms.load();
        const bool let_go = changed == midi::kTouchReleasedMs || int32_t(now - changed) > kTouchFreeMs;
        // A whole gesture may have passed while the GUI held the pass (a strip's drag tracks the
        // mouse in a loop of its own): the slot stays until the pass has written its moves.
        if (!(slot.flags.load() & (midi::kSlotTouched | midi::kSlotHeld)) && let_go &&
            !midi::CapturedMoveWaiting(slot.object.load(), slot.key.load())) {
            // Out of the engine's sight first: its next tick may play the ramp's nodes as soon as it
            // takes them, and a slot still in use would have them play the hand's value instead.
            slot.in_use.store(midi::kSlotFreeing);
            if (is_playing && !(slot.flags.load() & midi::kSlotNoRamp)) ramp_back(slot, AutomationNodeAt(p));
            free_slot(slot);
        }
    }
    // The table shrinks from its end (the engine raises the count again when it needs a slot).
    int count = t.count.load();
    while (count > 0 && t.slots[size_t(count - 1)].in_use.load() == midi::kSlotFree &&
           t.count.compare_exchange_strong(count, count - 1))
        --count;
}

void AutomationWriteTo(int32_t end_position) {
    if (!S()) return;
    // 0x7F000000 and more stand for no position: the last valid one instead.
    end_position = std::min(end_position, kLastPosition);
    for (CaptureSlot& slot : midi::CaptureTable().slots) {
        if (slot.in_use.load() != midi::kSlotActive || slot.object.load() < 1) continue;
        if (sequence_of(slot, true) <= 0) continue;
        write_up_to(slot, AutomationNodeAt(engine_position()), AutomationNodeAt(end_position),
                    AutomationNodeAt(engine_position()));
    }
    announce();
    midi::AutomationReleaseAll();
    AutomationSlotMaintenance(engine_position(), 0, true);
}

void AutomationWritePass() {
    if (!S()) return;
    AutomationWriteState& w = AutomationWrites();
    ++w.passes;
    const bool is_playing = playing();
    AutomationSlotMaintenance(engine_position(), 2048, false);
    if (const uint32_t errors = midi::CaptureTable().errors.exchange(0)) {
        if (errors & midi::kCaptureOverflow)
            app::ShowAlert(1, kAlertTooManyParameters);
        else
            app::ShowAlert(1,
                           ("[1][Automation Parameter Error!|" + std::to_string(errors) + "][OK]").c_str());
    }
    bool wrote = false;
    midi::CapturedMove m;
    while (midi::TakeCapturedMove(&m))
        wrote = take_move(m, is_playing) || wrote;
    if (!wrote) AutomationSlotMaintenance(engine_position(), 0, true);
    announce();
    if (w.was_playing && !is_playing) {
        midi::AutomationReleaseAll();
        midi::ClearAutomationLearnTarget(nullptr); // Stop lets go of every control
        AutomationWriteModesAtStop();
    }
    take_noted(w);
    w.was_playing = is_playing;
    if (AutomationFolders().tidy_pending) AutomationEnsureFolder();
    AutomationRunDueFollow();
}

void AutomationRecordMixerParameter(uint8_t* object, int number, int index, int32_t value, int kind,
                                    int mode) {
    song::SongArena* s = S();
    if (!s || !object || number < env::kMixerInsertParameterBase || index < 0 || index > 127) return;
    int32_t n = 0;
    const song::Addr at = object >= s->data() && s->contains(s->addr(object)) ? s->addr(object) : 0;
    for (int32_t k = 4; at && k < 0x8000; k += 4) {
        const song::Addr a = song::SongTableLookupInSong(s, song::kTableEnvironment, k);
        if (!a) break;
        if (a == at) {
            n = k;
            break;
        }
    }
    if (n <= 0) return;
    // A plug-in parameter is mixer automation on its insert's channel (insert 0 on channel 1).
    const int status = 0x50 | ((number - env::kMixerInsertParameterBase + 1) & 15);
    if (mode == env::kMixerTouchBegin && kind == env::kMixerKindValue)
        // The touch carries the value the parameter had when taken (the fraction's top byte), which
        // holds before the first move and is where Touch returns to.
        MixerSetParameter(n, status, index, int32_t(uint32_t(value) >> 24), 0,
                          env::kMixerTouchFlag | 1 | env::kMixerTouchValueFlag);
    else if (mode == env::kMixerTouchBegin || mode == env::kMixerTouchEnd)
        MixerSetParameter(n, status, index, mode & 1, 0, env::kMixerTouchFlag | (mode & 1));
    else if (kind == env::kMixerKindValue && !(value & 0xFFFFFF))
        MixerSetParameter(n, status, index, int32_t(uint32_t(value) >> 24), 0, 0); // no fine part to carry
    else
        MixerSetParameter(n, status, index, value, kind, 0);
}

void AutomationLearnControl(int32_t object, int parameter, bool touched) {
    // The engine song's record: the one its processors are handed.
    const uint8_t* o = midi::EngineObjectNumber(object);
    if (!o) return;
    if (!touched) {
        midi::ClearAutomationLearnTarget(o);
        return;
    }
    const int mode = env::AutomationModeOf(o);
    if (mode >= env::kAutomationTouch && mode <= env::kAutomationWrite)
        midi::SetAutomationLearnTarget(o, parameter);
}

void InstallAutomationWritePass() {
    midi::EngineNoticeHookSet().automation_write = AutomationWritePass;
    view::AddSongGoingHook(AutomationFollowSongClosed);
    // Touched parameters travel through their object, where the engine captures them.
    env::MixerParameters().record = AutomationRecordMixerParameter;
    midi::AutomationFeedHooks().chase = midi::ChaseAutomation;
}

} // namespace mizar::editors
