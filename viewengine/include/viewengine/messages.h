#pragma once
// The internal message queue: code that changes song data posts a message here instead of
// redrawing other windows; the update cycle swaps the two buffers, runs each message's song-level
// reaction once and lets every window read the delivered buffer. Static storage, GUI thread only.
#include <cstddef>
#include <cstdint>

namespace mizar::song {
struct SongArena;
}

namespace mizar::view {

// Messages live only in memory, so their address fields are pointer-sized; the buffer still
// counts the short form as 18 bytes and the long form as 30, which keeps its capacity.
struct InternalMessage {
    uint16_t code = 0; // 0 ends a buffer
    uint16_t length = 0;
    uint16_t flags = 0;
    uint8_t* target = nullptr; // the EditorContent addressed; null for all windows
    song::SongArena* song = nullptr;
    int32_t subject = 0;
    intptr_t value1 = 0, value2 = 0, value3 = 0;
};

constexpr uint16_t kShortMessage = 18, kLongMessage = 30;
constexpr uint16_t kMessageBufferBytes = 1080;
constexpr uint16_t kQueueFillingBytes = 720;
constexpr int kMessageSlots = kMessageBufferBytes / kShortMessage; // 60

// Code word bits.
constexpr uint16_t kMsgHeld = 0x80, kMsgFinal = 0x100, kMsgSongChange = 0x200, kMsgOldSongChange = 0x40,
                   kMsgStatus = 0x400;
constexpr uint16_t kMsgVoid = 1037;
constexpr int32_t kNoSubject = -4;

struct MessageBuffer {
    InternalMessage slots[kMessageSlots + 1];
};

// Routines the dispatch and the cycle call in other subsystems; an empty slot is a subsystem not
// yet present and is skipped.
struct MessageServices {
    void (*engine_notices)() = nullptr;                       // the periodic engine-notice pass
    void (*surface_feed)(const InternalMessage* m) = nullptr; // control surfaces (end mark too)
    void (*score_after_dispatch)() = nullptr;
    void (*gather_sequence)(int32_t sequence) = nullptr; // recompute a sequence's playback
    void (*track_list_changed)() = nullptr;              // mixer and environment rebuild flags
    // A track was selected: MIDI thru and recording follow the song's current track.
    void (*select_track_instrument)() = nullptr;
    // The song's events or tracks changed (an edit, a paste, a new track): the audio side plays
    // from lists built from the arrangement and builds them again.
    void (*arrangement_changed)(song::SongArena* song) = nullptr;
    void (*after_dispatch_jobs_extra)() = nullptr; // editors' pending jobs after a dispatch
    // Delivers the buffer to every window (the editor windows install it).
    void (*deliver_to_all)() = nullptr;
    // Runs the delivery pass on the current window only (inside tracking loops).
    void (*deliver_to_current)() = nullptr;
};

struct MessageQueueState {
    MessageBuffer buffers[2];
    MessageBuffer* write = &buffers[0];
    MessageBuffer* delivery = &buffers[1];
    uint16_t fill = 0;   // bytes of the write buffer in use, in the 18/30 count
    int write_count = 0; // messages in the write buffer
    InternalMessage hold;
    InternalMessage scratch; // what a refused message's caller writes into
    intptr_t last_audio_selection = 0;
    int32_t last_audio_subject = 0;
    uint8_t generation_bit = 1;
    uint8_t template_generation = 0;
    int engine_wait = 0;     // raised while the GUI waits for the engine to take its jobs
    bool value_drag = false; // a value drag is in progress: mergeable codes are held
    bool delivering = false; // the windows are reading the delivery buffer
    uint32_t refused = 0;    // messages refused while a full buffer could not be delivered
    uint32_t overflows = 0;

    // Update cycle.
    int skip_counter = 0;
    int update_nesting = 0;
    int tracking = 0; // tracking loops and popup lists running
    bool periodic_running = false;
    bool have_window = false; // the view engine has a current window record
    uint32_t blink_time = 0, last_message_time = 0, next_periodic = 0;
    bool blink_phase = false;
    uint16_t blink_stage = 3; // 13 in a cycle whose blink toggled
    int32_t typed_digits = 0; // the typed-digit timer of value entry, ms
    bool tracked_cleared = false;
    uint32_t cycles_run = 0, cycles_skipped = 0;
    // The last delivery's song and the jobs after it.
    uint8_t pending_quit = 0; // 2: close all documents and quit once the mouse is up
    uint8_t pending_screenset = 0;
    MessageServices services;
};

MessageQueueState& MessageQueue();
void ResetMessageQueue();

// Appending.
InternalMessage* MsgQueueAlloc(uint16_t code, uint16_t length, uint8_t* target, song::SongArena* song);
InternalMessage* MsgQueuePost(uint16_t code, uint8_t* target, song::SongArena* song, int32_t subject,
                              intptr_t value1, intptr_t value2, intptr_t value3);
InternalMessage* MsgQueuePostShort(uint16_t code, uint8_t* target, song::SongArena* song, int32_t subject);

// Posting forms.
InternalMessage* PostMsgEx(uint16_t code, uint8_t* target, int32_t subject, uint16_t flags, intptr_t value1,
                           intptr_t value2, intptr_t value3);
InternalMessage* PostMsgToWindowFlags(uint16_t code, uint8_t* target, int32_t subject, uint16_t flags,
                                      intptr_t value1, intptr_t value2);
InternalMessage* PostMsgToWindowValues(uint16_t code, uint8_t* target, int32_t subject, intptr_t value1,
                                       intptr_t value2);
InternalMessage* PostMsgToWindow(uint16_t code, uint8_t* target, int32_t subject);
InternalMessage* PostMsgToWindowValue(uint16_t code, uint8_t* target, int32_t subject, intptr_t value1);
InternalMessage* PostMsgToCurrentWindowValues(uint16_t code, int32_t subject, intptr_t value1,
                                              intptr_t value2);
InternalMessage* PostMsgToCurrentWindowValue(uint16_t code, int32_t subject, intptr_t value1);
InternalMessage* PostMsgToCurrentWindow(uint16_t code, int32_t subject);
InternalMessage* PostMsgForCurrentSubjectValues(uint16_t code, intptr_t value1, intptr_t value2);
InternalMessage* PostMsgForCurrentSubjectValue(uint16_t code, intptr_t value1);
InternalMessage* PostMsg(uint16_t code);
InternalMessage* PostMsgToCurrentWindowAll(uint16_t code);
InternalMessage* PostSongMsg(uint16_t code);
InternalMessage* PostSongMsgValue(uint16_t code, int32_t value);

// Inspection and control.
InternalMessage* FindPendingMsg(uint16_t code, uint8_t* target, int32_t subject, uint16_t flags,
                                intptr_t value1, intptr_t value2, intptr_t value3);
bool MsgQueueIsFilling();
void RunUpdateIfQueueFilling();
void FlushHeldMsg();
void FlushHeldMsgAndUpdate();
void CoalesceMsgCode(uint16_t code_a, uint16_t code_b, bool any_target, bool any_subject, bool any_value1);
void CoalescePendingMsgs();
void RunUpdateCycle();
// Set for the one update cycle after the SMPTE or tempo display format changed: the position and
// tempo fields redraw whole instead of only what changed.
bool DisplayFormatChanged();
// Posts 1046, 1047 and 564 and runs one update cycle with the flag above set.
void PositionDisplayChanged();
void SwapAndDispatchMessages();
void DispatchInternalMessages();
void AfterDispatchJobs();
// Every message of both buffers about `song` becomes code 1037 (the song is being torn down).
void VoidMessagesOfSong(song::SongArena* song);
// Called from VoidMessagesOfSong for the song that goes, so that work still waiting for it is
// dropped (added once each).
using SongGoingHook = void (*)(song::SongArena* song);
void AddSongGoingHook(SongGoingHook hook);

// The pending messages (write buffer) and the delivered ones, each ending with code 0.
const InternalMessage* PendingMessages();
const InternalMessage* DeliveredMessages();
int PendingMessageCount();

// The song model's change notices become messages.
void InstallSongMessageService();

} // namespace mizar::view
