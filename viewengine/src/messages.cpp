/*
 * Collects change messages in one buffer while the windows read another, and delivers them once
 * per update cycle. The posting functions lead to MsgQueueAlloc, which fills the write buffer;
 * RunUpdateCycle swaps the buffers, lets each message take effect on the program's state, then has
 * the windows read the same list. Messages posted during a delivery land in the other buffer and
 * wait for the next one. During a value drag, song changes are held back in a repeatable form
 * until FlushHeldMsg sends their final form.
 */
#include "viewengine/messages.h"
#include "viewengine/screensets.h"

#include "app/documents.h"
#include "app/mouse_input.h"
#include "app/platform/main_loop_state.h"
#include "app/shell_hooks.h"
#include "app/window_management.h"
#include "environment/env_messages.h"
#include "platform/core/clock.h"
#include "song/arena.h"
#include "song/model_state.h"
#include "song/song_position.h"
#include "viewengine/catch_switch.h"
#include "viewengine/draw/port.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/hit_test.h"
#include "viewengine/spec.h"

#include <algorithm>
#include <vector>

namespace mizar::view {

namespace {

constexpr uint32_t kBlinkMs = 420, kPeriodicMs = 30;
constexpr uint32_t kCurrentFolderByte = 290, kCurrentTrackByte = 292;

uint16_t held_base(uint16_t code) {
    return uint16_t(code & ~kMsgHeld);
}

// A list has no stored end: its readers stop at the first code of 0, so one empty slot must follow
// the last message.
void terminate(MessageBuffer* b, int at) {
    b->slots[at] = InternalMessage{};
}

// A message whose reaction marks its song changed must not be lost with a refused append.
void mark_song_change_now(uint16_t code, song::SongArena* song) {
    // Only codes with one of the two song-change bits mark anything. Of these, 516 and 517 are
    // exempt, and 563 marks the document rather than the song.
    if (!(code & (kMsgSongChange | kMsgOldSongChange))) return;
    if (code == 516 || code == 517) return;
    if (code == 563)
        app::MarkDocumentChanged();
    else
        app::MarkSongChanged(song);
}

// The song and the length aren't compared, so equal messages for two songs count as the same.
bool same_fields(const InternalMessage& m, uint16_t code, uint8_t* target, int32_t subject, uint16_t flags,
                 intptr_t v1, intptr_t v2, intptr_t v3) {
    return m.code == code && m.target == target && m.flags == flags && m.subject == subject &&
           m.value1 == v1 && m.value2 == v2 && m.value3 == v3;
}

void append_copy(const InternalMessage& from) {
    InternalMessage* m = MsgQueueAlloc(from.code, from.length, from.target, from.song);
    m->flags = from.flags;
    m->subject = from.subject;
    m->value1 = from.value1, m->value2 = from.value2, m->value3 = from.value3;
}

// The target and subject of the "current subject" posting forms.
void current_subject(uint16_t code, uint8_t** target, int32_t* subject) {
    // Without a current window the message goes out with no target and kNoSubject. For an
    // environment message in a window of type 0x1010, the layer takes the place of the window's
    // subject.
    uint8_t* c = CurrentContent();
    if (!c) {
        *target = nullptr;
        *subject = kNoSubject;
        return;
    }
    *target = c;
    *subject = ContentSubject(c);
    if (ContentType(c) == 0x1010 && environment::IsEnvironmentMessage(code))
        *subject = ContentI16(c, content::kLayer);
}

void react_plain(const InternalMessage& m);

// The change is marked first, then the engine's song feeds the surface, then the code's own
// reaction runs. Held codes call only react_plain again, so marking and feeding happen once per
// message.
void react(const InternalMessage& m) {
    MessageQueueState& q = MessageQueue();
    mark_song_change_now(m.code, m.song);
    if (m.song && m.song == song::SongModel().engine.load() && q.services.surface_feed)
        q.services.surface_feed(&m);
    react_plain(m);
}

void react_plain(const InternalMessage& m) {
    MessageQueueState& q = MessageQueue();
    song::SongArena* s = m.song;
    const uint16_t code = m.code;
    // Stands before the switch because these codes also have a reaction or a row of their own
    // below.
    if ((code == 69 || code == 72 || code == 73 || code == 564) && s && q.services.arrangement_changed)
        q.services.arrangement_changed(s);
    switch (code) {
    case 65:
    case 66:
    case 522:
    case 523:
        if (q.services.track_list_changed) q.services.track_list_changed();
        return;
    // A negative subject stands for any folder.
    case 69:
    case 531:
    case 562:
        // Posted for the old and the new track: only the song's current track takes the thru.
        if (s && s == song::CurrentSong() && q.services.select_track_instrument &&
            (m.subject < 0 || m.subject == int16_t(song::HeaderU16(s, kCurrentFolderByte))) &&
            m.value1 == int16_t(song::HeaderU16(s, kCurrentTrackByte)))
            q.services.select_track_instrument();
        return;
    case 200:
    case 201:
    case 564:
    case 691:
    case 694:
    case 696:
    case 697:
    case 1045:
        return;
    // A countdown: the message posts itself again with a subject one lower until that is 0.
    // Subject 2 is thus seen three times, as 2, 1 and 0, each in a later delivery, since the
    // repost goes to the buffer being filled.
    case 513:
        if (m.subject != 0 && s && song::IsCurrentSongValid())
            MsgQueuePost(513, m.target, s, m.subject - 1, m.value1, m.value2, 0);
        return;
    case 534:
        q.template_generation = 0;
        // The recall runs from the deferred calls, never inside a dispatch.
        DeferOpenScreensetWindows(q.pending_screenset ? q.pending_screenset : CurrentScreenset());
        return;
    case 1025:
        // The sequencer started: the windows' Catch goes on as preferred.
        if (s && s == song::CurrentSong()) {
            auto playing = song::SongPositionModel().hooks.playing;
            if (playing && playing()) EnableCatchInWindows();
        }
        app::MarkDocumentChanged();
        return;
    case 1042:
        app::MarkDocumentChanged();
        return;
    // The bit is toggled, so two of these in one delivery cancel each other.
    case 1027:
        q.template_generation ^= q.generation_bit;
        return;
    case 1053:
        if (s) song::SetHeaderU32(s, song::hdr::kSongPosition, song::HeaderU32(s, song::hdr::kSongPosition));
        return;
    case 563:
    case 819:
        if (s && m.subject > 0 && song::IsCurrentSongValid()) {
            // A subject with bits outside 0x7FFC falls back to sequence 4: 12 is kept, while 13
            // has bit 0 set and gives 4. The gathering below still gets the subject as posted.
            int32_t n = m.subject & ~0x7FFC ? 4 : m.subject;
            song::SongModel().current_sequence = n;
        }
        [[fallthrough]];
    case 72:
    case 73:
    case 566:
    case 568:
    case 569:
    case 822:
    case 824:
        if (s && song::IsCurrentSongValid() && m.subject > 0 && q.services.gather_sequence)
            q.services.gather_sequence(m.subject);
        return;
    // Clearing the held bit before the second call also ends the recursion after one step.
    default:
        // A held form without its own row reacts as its plain code.
        if (code & kMsgHeld) {
            InternalMessage base = m;
            base.code = held_base(code);
            react_plain(base);
        }
        return;
    }
}

void end_of_dispatch() {
    MessageQueueState& q = MessageQueue();
    if (q.services.surface_feed && song::CurrentSong() &&
        song::CurrentSong() == song::SongModel().engine.load()) {
        // An empty message tells the surface feed that this delivery is complete.
        InternalMessage end;
        q.services.surface_feed(&end);
    }
    if (q.services.score_after_dispatch) q.services.score_after_dispatch();
    // The bit moves through 1, 2, 4 up to 0x80 and then starts again at 1, so neighbouring
    // deliveries have different bits.
    q.generation_bit = uint8_t(q.generation_bit == 0x80 ? 1 : q.generation_bit << 1);
}

// The event is an arena address, not a pointer. Leaving value2 at 0 matters: PostMsgEx reads
// value1 as a pointer for code 563 when both values are set.
void post_song_change(int code, int32_t sequence, song::Addr event) {
    PostMsgEx(uint16_t(code), nullptr, sequence, 0, intptr_t(event), 0, 0);
}

} // namespace

MessageQueueState& MessageQueue() {
    static MessageQueueState s;
    return s;
}

// Destroys and rebuilds the state in place, so references from MessageQueue() keep pointing to the
// live object. The installed services are carried over; pending messages, counters and the held
// message are gone.
void ResetMessageQueue() {
    MessageQueueState& s = MessageQueue();
    MessageServices services = s.services;
    s.~MessageQueueState();
    new (&s) MessageQueueState();
    s.services = services;
}

// Appends an empty message and returns it for the caller to fill; it doesn't return null. The fill
// level counts the lengths passed in, not slots. A full buffer makes this call dispatch, so
// posting can run reactions and window updates before it returns.
InternalMessage* MsgQueueAlloc(uint16_t code, uint16_t length, uint8_t* target, song::SongArena* song) {
    MessageQueueState& q = MessageQueue();
    uint16_t end = uint16_t(q.fill + length);
    if (end >= kMessageBufferBytes) {
        // Full: deliver what is pending rather than drop it (dropped messages could leave a song
        // changed but unmarked). While the windows read the other buffer it cannot be swapped;
        // then only the new message is refused, after its change mark is made.
        if (!q.delivering) {
            ++q.overflows;
            SwapAndDispatchMessages();
        }
        // Computed again because the dispatch emptied the buffer, and reactions may already have
        // put new messages into it.
        end = uint16_t(q.fill + length);
        if (end >= kMessageBufferBytes) {
            ++q.refused;
            mark_song_change_now(code, song);
            // A refused message gets a cleared scratch slot outside the buffers, so callers can
            // write their fields without a check, but the message isn't delivered.
            q.scratch = InternalMessage{};
            return &q.scratch;
        }
    }
    int at = q.write_count;
    // The new end is written before the slot is filled, so the list stays terminated.
    terminate(q.write, at + 1);
    InternalMessage& m = q.write->slots[at];
    m = InternalMessage{};
    m.code = code;
    m.length = length;
    m.target = target;
    m.song = song;
    q.fill = end;
    q.write_count = at + 1;
    return &m;
}

InternalMessage* MsgQueuePost(uint16_t code, uint8_t* target, song::SongArena* song, int32_t subject,
                              intptr_t value1, intptr_t value2, intptr_t value3) {
    InternalMessage* m = MsgQueueAlloc(code, kLongMessage, target, song);
    m->subject = subject;
    m->value1 = value1, m->value2 = value2, m->value3 = value3;
    return m;
}

// The values and flags keep their defaults, and the message takes less of the buffer's byte
// budget.
InternalMessage* MsgQueuePostShort(uint16_t code, uint8_t* target, song::SongArena* song, int32_t subject) {
    InternalMessage* m = MsgQueueAlloc(code, kShortMessage, target, song);
    m->subject = subject;
    return m;
}

// The central posting function. Plain messages are appended directly; those with the held bit, and
// song changes during a value drag, go through the hold slot so that a final form can follow them.
InternalMessage* PostMsgEx(uint16_t code, uint8_t* target, int32_t subject, uint16_t flags, intptr_t value1,
                           intptr_t value2, intptr_t value3) {
    MessageQueueState& q = MessageQueue();
    // Code 73 is posted once per delivery for the same fields; a repeat returns the message
    // already waiting.
    if (code == 73) {
        if (InternalMessage* same = FindPendingMsg(code, target, subject, flags, value1, value2, value3))
            return same;
    }
    if (code == 535) {
        q.last_audio_selection = value1;
        q.last_audio_subject = subject;
    }
    if (code == 563 && value1 && value2) {
        // value1 names a record whose signed word at 4 orders the pair.
        const uint8_t* record = reinterpret_cast<const uint8_t*>(value1);
        // A word of 0 or more puts this record second, a negative one leaves it first. With value2
        // set, value1 must therefore be a readable pointer.
        if (platform::le16s(record + 4) >= 0) std::swap(value1, value2);
    }
    song::SongArena* song = song::CurrentSong();
    if (!(code & kMsgHeld) && (!q.value_drag || !(code & kMsgSongChange))) {
        InternalMessage* m = MsgQueuePost(code, target, song, subject, value1, value2, value3);
        m->flags = flags;
        return m;
    }
    code |= kMsgHeld;
    InternalMessage& h = q.hold;
    // The held message's own flags are passed in, so a difference in flags doesn't count. The
    // repeat is appended with the new flags, and the hold slot stays as it is.
    if (h.code != 0 && same_fields(h, code, target, subject, h.flags, value1, value2, value3)) {
        InternalMessage copy = h;
        copy.flags = flags;
        append_copy(copy);
        // append_copy returns nothing, so the last slot written is handed back, or the scratch
        // slot if the buffer is empty.
        return q.write_count ? &q.write->slots[q.write_count - 1] : &q.scratch;
    }
    // A different message ends the previous held one: its final form must stand in the queue
    // before the new one starts.
    FlushHeldMsg();
    InternalMessage* m = MsgQueuePost(code, target, song, subject, value1, value2, value3);
    m->flags = flags;
    h = *m;
    return m;
}

InternalMessage* PostMsgToWindowFlags(uint16_t code, uint8_t* target, int32_t subject, uint16_t flags,
                                      intptr_t value1, intptr_t value2) {
    return PostMsgEx(code, target, subject, flags, value1, value2, 0);
}
InternalMessage* PostMsgToWindowValues(uint16_t code, uint8_t* target, int32_t subject, intptr_t value1,
                                       intptr_t value2) {
    return PostMsgEx(code, target, subject, 0, value1, value2, 0);
}
InternalMessage* PostMsgToWindow(uint16_t code, uint8_t* target, int32_t subject) {
    return PostMsgEx(code, target, subject, 0, 0, 0, 0);
}
InternalMessage* PostMsgToWindowValue(uint16_t code, uint8_t* target, int32_t subject, intptr_t value1) {
    return PostMsgEx(code, target, subject, 0, value1, 0, 0);
}
InternalMessage* PostMsgToCurrentWindowValues(uint16_t code, int32_t subject, intptr_t value1,
                                              intptr_t value2) {
    return PostMsgEx(code, CurrentContent(), subject, 0, value1, value2, 0);
}
InternalMessage* PostMsgToCurrentWindowValue(uint16_t code, int32_t subject, intptr_t value1) {
    return PostMsgEx(code, CurrentContent(), subject, 0, value1, 0, 0);
}
InternalMessage* PostMsgToCurrentWindow(uint16_t code, int32_t subject) {
    return PostMsgEx(code, CurrentContent(), subject, 0, 0, 0, 0);
}
// Target and subject both come from the current window, so one call reaches whatever that window
// shows.
InternalMessage* PostMsgForCurrentSubjectValues(uint16_t code, intptr_t value1, intptr_t value2) {
    uint8_t* target;
    int32_t subject;
    current_subject(code, &target, &subject);
    return PostMsgEx(code, target, subject, 0, value1, value2, 0);
}
InternalMessage* PostMsgForCurrentSubjectValue(uint16_t code, intptr_t value1) {
    return PostMsgForCurrentSubjectValues(code, value1, 0);
}
InternalMessage* PostMsg(uint16_t code) {
    return PostMsgForCurrentSubjectValues(code, 0, 0);
}
// kNoSubject keeps the message from being tied to the window's own subject.
InternalMessage* PostMsgToCurrentWindowAll(uint16_t code) {
    return PostMsgEx(code, CurrentContent(), kNoSubject, 0, 0, 0, 0);
}
// Goes past PostMsgEx, so it carries no target or flags and isn't held during a drag.
InternalMessage* PostSongMsg(uint16_t code) {
    return MsgQueuePostShort(code, nullptr, song::CurrentSong(), 0);
}
InternalMessage* PostSongMsgValue(uint16_t code, int32_t value) {
    return MsgQueuePostShort(code, nullptr, song::CurrentSong(), value);
}

// Searches the buffer being filled only; messages already under delivery aren't found, so a change
// made in answer to one is posted anew.
InternalMessage* FindPendingMsg(uint16_t code, uint8_t* target, int32_t subject, uint16_t flags,
                                intptr_t value1, intptr_t value2, intptr_t value3) {
    MessageQueueState& q = MessageQueue();
    for (int i = 0; i < q.write_count; ++i) {
        InternalMessage& m = q.write->slots[i];
        if (same_fields(m, code, target, subject, flags, value1, value2, value3)) return &m;
    }
    return nullptr;
}

bool MsgQueueIsFilling() {
    return MessageQueue().fill > kQueueFillingBytes;
}

// For long operations that post a lot: it makes room before MsgQueueAlloc has to. Inside a running
// update it does nothing, since that cycle wouldn't deliver again.
void RunUpdateIfQueueFilling() {
    if (MsgQueueIsFilling() && MessageQueue().update_nesting == 0) {
        CoalescePendingMsgs();
        RunUpdateCycle();
    }
}

void FlushHeldMsg() {
    MessageQueueState& q = MessageQueue();
    if (q.hold.code == 0) return;
    // The hold is copied and cleared before the append. A full buffer makes the append dispatch,
    // and a flush from within that must not send the same final form twice.
    InternalMessage final_form = q.hold;
    final_form.code = uint16_t((q.hold.code & ~kMsgHeld) | kMsgFinal);
    q.hold.code = 0;
    append_copy(final_form);
}

// Without a held message there is no update either, so calling this often costs little.
void FlushHeldMsgAndUpdate() {
    if (MessageQueue().hold.code == 0) return;
    FlushHeldMsg();
    RunUpdateCycle();
}

// Keeps the first message with either code, renamed to code_a, and voids later ones that match it.
// Only that first one is compared against: with subjects 4, 8, 4, 8 and any_subject false, the
// second 4 is voided but both 8s stay. Voided slots remain in the list, so the fill level doesn't
// drop.
void CoalesceMsgCode(uint16_t code_a, uint16_t code_b, bool any_target, bool any_subject, bool any_value1) {
    MessageQueueState& q = MessageQueue();
    InternalMessage* kept = nullptr;
    for (int i = 0; i < q.write_count; ++i) {
        InternalMessage& m = q.write->slots[i];
        if (m.code != code_a && m.code != code_b) continue;
        if (!kept) {
            kept = &m;
            m.code = code_a;
            continue;
        }
        if ((any_target || m.target == kept->target) && (any_subject || m.subject == kept->subject) &&
            (any_value1 || m.value1 == kept->value1))
            m.code = kMsgVoid;
    }
}

void CoalescePendingMsgs() {
    CoalesceMsgCode(72, 73, true, false, true);
    CoalesceMsgCode(563, 563, false, false, true);
    CoalesceMsgCode(568, 568, true, true, true);
    CoalesceMsgCode(535, 535, true, true, true);
    CoalesceMsgCode(1046, 1046, true, true, true);
    CoalesceMsgCode(523, 523, true, false, true);
}

// One complete delivery. The write buffer is emptied before a reaction can post, and the
// delivering mark stops a nested call from swapping the list away from its readers. The delivered
// list is cleared only after the jobs that follow, so they can still see it.
void SwapAndDispatchMessages() {
    MessageQueueState& q = MessageQueue();
    if (q.delivering) return; // the windows still read the delivery buffer
    std::swap(q.write, q.delivery);
    q.fill = 0;
    q.write_count = 0;
    terminate(q.write, 0);
    q.delivering = true;
    DispatchInternalMessages();
    if (q.services.deliver_to_all) q.services.deliver_to_all();
    q.delivering = false;
    AfterDispatchJobs();
    terminate(q.delivery, 0);
}

void DispatchInternalMessages() {
    MessageQueueState& q = MessageQueue();
    song::SongArena* saved = song::CurrentSong();
    for (const InternalMessage* m = q.delivery->slots; m->code; ++m) {
        if (m->code == kMsgVoid) continue;
        // Each message reacts with its own song as the current one. The former song is restored
        // after every message, so a reaction that switches songs doesn't affect the next.
        if (m->song && m->song != song::CurrentSong()) song::SetCurrentSong(m->song);
        react(*m);
        if (song::CurrentSong() != saved) song::SetCurrentSong(saved);
    }
    end_of_dispatch();
}

void AfterDispatchJobs() {
    MessageQueueState& q = MessageQueue();
    if (q.services.after_dispatch_jobs_extra) q.services.after_dispatch_jobs_extra();
    // Waits until the mouse button is up. The request is cleared before the call, so it doesn't
    // repeat on the next delivery.
    if (q.pending_quit == 2 && !app::StillDown()) {
        q.pending_quit = 0;
        // Quits only when every document closed: a cancelled or failed save keeps the program.
        if (auto quit = app::InstalledShellHooks().quit) quit();
    }
}

namespace {
std::vector<SongGoingHook>& song_going_hooks() {
    static std::vector<SongGoingHook> hooks;
    return hooks;
}
} // namespace

void AddSongGoingHook(SongGoingHook hook) {
    auto& hooks = song_going_hooks();
    // Null and already known hooks are ignored, so a module may register more than once.
    if (hook && std::find(hooks.begin(), hooks.end(), hook) == hooks.end()) hooks.push_back(hook);
}

// Must run before the arena goes away. The hooks come first, so messages they still post for this
// song are voided too, in both buffers and in the hold slot. Voiding changes the code instead of
// emptying the slot, because a code of 0 would cut off the messages behind it.
void VoidMessagesOfSong(song::SongArena* song) {
    for (SongGoingHook hook : song_going_hooks())
        hook(song);
    MessageQueueState& q = MessageQueue();
    for (MessageBuffer& b : q.buffers)
        for (InternalMessage* m = b.slots; m->code && m < b.slots + kMessageSlots; ++m)
            if (m->song == song) {
                // The song is going: nothing may follow its pointer any more.
                m->code = kMsgVoid;
                m->song = nullptr;
            }
    if (q.hold.code && q.hold.song == song) q.hold.code = 0;
}

namespace {
bool g_display_format_changed = false;
}

bool DisplayFormatChanged() {
    return g_display_format_changed;
}

// The flag holds just for this one cycle, so that windows handling the three messages can ask
// DisplayFormatChanged whether the format is the cause.
void PositionDisplayChanged() {
    PostMsg(1046);
    PostMsg(1047);
    PostMsg(564);
    g_display_format_changed = true;
    RunUpdateCycle();
    g_display_format_changed = false;
}

// One pass of the program's heartbeat: blinking, the periodic engine notices, then delivery. It
// can be called from within itself; update_nesting then blocks the notices and the delivery,
// leaving only the blinking.
void RunUpdateCycle() {
    MessageQueueState& q = MessageQueue();
    const uint32_t now = platform::TickCount();
    if (!q.have_window) return;
    // Each skipped cycle uses up one count. Messages stay queued and come with the first cycle
    // that runs.
    if (q.skip_counter > 0) {
        --q.skip_counter;
        ++q.cycles_skipped;
        Port().tracked = nullptr;
        return;
    }
    if (app::MainLoop().modalCounter > 0) return;

    const uint16_t saved_stage = q.blink_stage;
    // Stage 3 is the normal value and 13 marks the pass in which the blink phase flips. The
    // caller's stage is put back at the end, as this may be a nested call.
    q.blink_stage = 3;
    if (platform::TicksElapsed(q.blink_time, now, kBlinkMs)) {
        if (q.typed_digits > 0) {
            // Every message, the 10 ms timer's too, notes its time: the last one is now.
            q.last_message_time = now;
            // typed_digits is counted down by the milliseconds since the last blink and stops at
            // 0: 1000 left and 420 spent leaves 580.
            int32_t spent = int32_t(platform::TicksSince(q.blink_time, q.last_message_time));
            q.typed_digits = spent >= q.typed_digits ? 0 : q.typed_digits - spent;
        }
        q.blink_time = q.last_message_time = now;
        q.blink_phase = !q.blink_phase;
        q.blink_stage = 13;
        q.next_periodic = now;
    }
    // The signed difference still works when the tick counter wraps: with now at 5 and
    // next_periodic at 0xFFFFFFFB, it is 10 and the notices are due.
    if (int32_t(now - q.next_periodic) >= 0 && !q.periodic_running && q.tracking == 0 &&
        q.update_nesting == 0) {
        q.next_periodic = now + kPeriodicMs;
        q.periodic_running = true;
        if (q.services.engine_notices) q.services.engine_notices();
        q.periodic_running = false;
    }
    if (q.update_nesting == 0) {
        ++q.update_nesting;
        ++q.cycles_run;
        // Windows draw while they read messages, so the port and the walk callbacks are saved here
        // and put back below for the code that was interrupted.
        const PortState saved_port = PortSave();
        const SpecCallback saved_group = Walk().group, saved_leaf = Walk().leaf;
        Port().tracked = nullptr;
        // While the mouse is tracking, only the current window is served; the full dispatch with
        // its reactions belongs to cycles without tracking.
        if (q.tracking == 0) {
            SwapAndDispatchMessages();
        } else {
            CoalescePendingMsgs();
            if (MsgQueueIsFilling()) {
                std::swap(q.write, q.delivery);
                q.fill = 0;
                q.write_count = 0;
                terminate(q.write, 0);
                q.delivering = true;
                if (q.services.deliver_to_current) q.services.deliver_to_current();
                q.delivering = false;
                terminate(q.delivery, 0);
            } else if (q.services.deliver_to_current) {
                // Nothing is swapped here, yet the mark is set: if the buffer fills meanwhile,
                // MsgQueueAlloc refuses the new message instead of dispatching from inside the
                // window's update.
                q.delivering = true;
                q.services.deliver_to_current();
                q.delivering = false;
            }
        }
        Walk().group = saved_group, Walk().leaf = saved_leaf;
        PortRestore(saved_port);
        --q.update_nesting;
    }
    q.blink_stage = saved_stage;
}

// The list ends at the first code of 0. The pointer is good only until the next swap, after which
// the same memory holds the delivered messages.
const InternalMessage* PendingMessages() {
    return MessageQueue().write->slots;
}
const InternalMessage* DeliveredMessages() {
    return MessageQueue().delivery->slots;
}
int PendingMessageCount() {
    return MessageQueue().write_count;
}

// Connects the song model to this queue: from then on, changes the song code or the launch
// commands report through the service arrive as ordinary messages.
void InstallSongMessageService() {
    song::Services().post_message = post_song_change;
}

} // namespace mizar::view
