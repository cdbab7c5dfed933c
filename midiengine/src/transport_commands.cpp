// Play, Stop, Pause, the goto commands and the command tables of the transport.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "app/platform/alert.h"
#include "audio/engine/song_transport.h"
#include "midiengine/mmc.h"
#include "midiengine/multitask.h"
#include "midiengine/playback.h"
#include "midiengine/realtime_thread.h"
#include "midiengine/sequencer_input.h"
#include "midiengine/sync_settings.h"
#include "midiengine/transport.h"
#include "midiengine/vs_link.h"
#include "platform/core/clock.h"
#include "song/arena.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "transport_internal.h"

namespace mizar::midi {

namespace th = transporthdr;

// Built on first use. Any hook may be empty, so callers copy it and test the copy before the call.
TransportHookSet& TransportHooks() {
    static TransportHookSet h;
    return h;
}

TransportPrefs& TransportPreferences() {
    static TransportPrefs p;
    return p;
}

TransportStateRecord& Transport() {
    static TransportStateRecord s;
    return s;
}

// Clears only the transport's own record; the play, pause and record flags live in the song and
// stay as they are.
void ResetTransport() {
    Transport() = TransportStateRecord{};
}

// The release store lets another thread that reads the flag with acquire also see what was written
// before it.
void PublishSongByte(song::SongArena* s, uint32_t off, uint8_t v) {
    std::atomic_ref<uint8_t>(s->data()[off]).store(v, std::memory_order_release);
}

// The header words are not aligned: each byte goes out with a release store, the lowest last, so
// a reader that sees the new low byte also sees the rest.
void PublishSongWord(song::SongArena* s, uint32_t off, int32_t v) {
    uint32_t u = uint32_t(v);
    for (int i = 3; i >= 0; --i)
        std::atomic_ref<uint8_t>(s->data()[off + i]).store(uint8_t(u >> (8 * i)), std::memory_order_release);
}

namespace tx {

// Asked anew on each access, so no helper holds on to a song that has been replaced. Without a
// song the readers below return 0 and the writers do nothing.
song::SongArena* Song() {
    return song::CurrentSong();
}
uint8_t B(uint32_t off) {
    song::SongArena* s = Song();
    return s ? SongByte(s, off) : 0;
}
int32_t W(uint32_t off) {
    song::SongArena* s = Song();
    return s ? SongWord(s, off) : 0;
}
void SetB(uint32_t off, uint8_t v) {
    if (song::SongArena* s = Song()) PublishSongByte(s, off, v);
}
void SetW(uint32_t off, int32_t v) {
    if (song::SongArena* s = Song()) PublishSongWord(s, off, v);
}
void Post(int message, int32_t subject, int32_t value) {
    if (auto f = TransportHooks().post_message) f(message, subject, value);
}
void UpdateCycle() {
    if (auto f = TransportHooks().update_cycle) f();
}
// Without a hook the answer is 0, the same as for Modifiers.
int UndoStep(int type, const char* text) {
    auto f = TransportHooks().undo_step;
    return f ? f(type, text) : 0;
}
int Modifiers() {
    auto f = TransportHooks().modifiers;
    return f ? f() : 0;
}
bool Slaved() {
    return IsCurrentSongSyncSlave();
}
bool Armed() {
    return B(th::kRecordMode) != 0;
}
bool Playing() {
    return B(th::kPlaying) != 0;
}
bool AudioRecording() {
    return B(th::kAudioRecording) != 0;
}
uint64_t Now() {
    return MicrosecondClock();
}

// Waits only while the real-time thread runs; a test steps the engine itself.
bool WaitFor(bool (*done)(), uint32_t ms) {
    if (done()) return true;
    if (!RealtimeTimerRunning()) return false;
    uint32_t start = platform::TickCount();
    while (!done()) {
        if (platform::TicksElapsed(start, platform::TickCount(), ms)) return false;
        platform::SleepMicroseconds(500);
    }
    return true;
}

// Remembers the external source before clearing it. Audio sync is refreshed even if the source was
// internal already.
void ResetSyncToInternal() {
    song::SongArena* s = Song();
    if (!s) return;
    uint8_t sync = SongByte(s, th::kSyncSource);
    if (sync != 0) {
        SetB(th::kLastExternalSync, sync);
        if (SongByte(s, th::kSyncFlags) & 0x02)
            SetB(th::kSyncFlags, uint8_t(SongByte(s, th::kSyncFlags) | 0x40));
        SetB(th::kSyncSource, 0);
    }
    audio::AudioSyncUpdate();
}

// Stop step 7: back to internal when "Auto enable external Sync" is on; the input takes an
// external source again when its signal comes.
void SyncAfterStop() {
    // Bit 0x02 decides: clear, the source returns to 0; set, it stays as it is.
    if (!(B(th::kSyncFlags) & 0x02)) SetB(th::kSyncSource, 0);
}

SongPosition CurrentSequenceStart() {
    song::SongArena* s = Song();
    if (!s) return kBar1;
    // A negative folder number means no folder, and the start is then plain bar 1.
    int16_t folder = int16_t(song::HeaderU16(s, th::kCurrentFolder));
    int32_t offset = folder >= 0 ? song::TakeSequenceOffset(folder) : 0;
    return offset + kBar1;
}

bool LocatorsInOrder() {
    // Equal locators still count as in order.
    return W(th::kCycleLeft) <= W(th::kCycleRight);
}

} // namespace tx

using namespace tx;

bool TransportPlaying() {
    return Playing();
}

// Returns the playing flag, so 0 also covers a start that waits for the first note.
int TransportStart() {
    song::SongArena* s = Song();
    if (!s) return 0;
    if (Playing()) return 1;
    // A previous run may still be winding down; up to 60 ms are allowed for the clock to stop
    // before the position is read.
    WaitFor([] { return Clock().running.load() == 0; }, 60);
    // Must come before the read below, so that the start position is up to date.
    SongClockAdvance(s);
    SongPosition p = SongWord(s, th::kSongPosition);
    TransportStateRecord& t = Transport();
    int mode = t.count_in_pending ? audio::kAudioStartAtNote : audio::kAudioStartNow;
    // If the audio side refuses, the playing flag has not been touched yet and nothing needs
    // undoing.
    if (!audio::AudioPrepareStart(p, 0, mode)) return B(th::kPlaying);
    if (mode == audio::kAudioStartAtNote) {
        // The first note played in starts the song: until then the song waits where it stands.
        t.waiting_for_note = true;
        Recording().wait_for_note = true;
        ArmTickTimer(1000);
        return 0;
    }
    // The flag is set before the engine is kicked, so the engine finds the song playing.
    PublishSongByte(s, th::kPlaying, 1);
    KickEngine();
    // The clock may wait for the audio's first block to be heard (a second at most).
    WaitFor([] { return Clock().running.load() != 0; }, 1060);
    if (auto f = TransportHooks().play_started) f();
    // Read again instead of returning 1, since the song may have been stopped during the wait or
    // by the hook.
    return B(th::kPlaying);
}

// ---- Play -------------------------------------------------------------------------------------

int PlayCommand(int parameter) {
    // Bit 0x200 asks only for the state and must not change anything; Stop and Pause follow the
    // same rule.
    if (parameter & 0x200) return Playing() ? 1 : 0;
    song::SongArena* s = Song();
    if (!s) return 0;
    TransportStateRecord& t = Transport();
    // The count is 0 when no command has come through RunTransportCommand yet; that is treated as
    // a single click.
    int clicks = std::max(t.click_count, 1);
    t.armed_by_external_start = false;
    if (t.shuttle_speed != 0) {
        ShuttleStop();
        // If the song still runs after the shuttle ends, this click has done its work.
        if (Playing()) return 1;
    }
    if (t.scrubbing) ScrubFullEnd();
    // During a recording the first click only leaves record mode and playback goes on; a second
    // click continues to the choices below.
    if ((Armed() || AudioRecording()) && Playing()) {
        RecordToggle(0);
        if (clicks < 2) return 1;
    }
    // A slave doesn't start itself: it only passes the request on by MMC.
    if (Slaved()) {
        MmcSendIfEnabled(kMmcPlay);
        return 1;
    }
    ResetSyncToInternal();
    bool shuttle_ended = t.shuttle_ended_cycle;
    // The order of the cases matters: resuming from pause comes before the jump to the cycle
    // start, and the cycle comes before the click count.
    if (B(th::kPaused)) {
        SetB(th::kPaused, 0);
        // A cycle play begins at the left locator, except right after a shuttle that ended the
        // cycle; then the click count decides.
        TransportStart();
    } else if (B(th::kCycleOn) && LocatorsInOrder() && !shuttle_ended) {
        LocateWithPause(LeftLocator(), 0);
        TransportStart();
    } else if (!Playing() && clicks < 2) {
        TransportStart();
    } else if (clicks >= 3) {
        SetSongPosition(CurrentSequenceStart(), 0);
        return 1;
    } else {
        GotoLastPlayPosition(1);
    }
    t.shuttle_ended_cycle = false;
    return 1;
}

// ---- Stop -------------------------------------------------------------------------------------

namespace {

// What a Stop does when the song already stands. With the cycle on, the first step goes to the
// left locator and the next, from there, to the start of the sequence.
void StopPositionStep() {
    if (Playing() && Armed()) {
        // While recording, the step acts like a double click on Play, which leaves record mode and
        // restarts.
        Transport().click_count = 2;
        PlayCommand(0);
        return;
    }
    if (B(th::kCycleOn) && LeftLocator() != W(th::kSongPosition))
        LocateWithPause(LeftLocator(), 0);
    else
        LocateWithPause(CurrentSequenceStart(), 0);
}

} // namespace

void TransportStop(int update) {
    song::SongArena* s = Song();
    if (!s) return;
    TransportStateRecord& t = Transport();
    // While shuttling, Stop ends the shuttle and leaves all the rest undone.
    if (t.shuttle_speed != 0) {
        ShuttleStop();
        return;
    }
    t.armed_by_external_start = false;
    SetB(th::kExternalStartWait, 0);
    // Must be read before the flags are cleared below; it separates a real stop from a Stop
    // pressed while standing. A paused song counts as playing.
    bool was_playing = Playing() || B(th::kPaused);
    // The order of the tests matters: a slave sends the MMC stop even when update is 0, and only
    // the 25 update cycles depend on it.
    if (Slaved() && MmcSendIfEnabled(kMmcStop) && update && !(B(th::kSyncFlags) & 0x02)) {
        for (int i = 0; i < 25; ++i)
            UpdateCycle();
    }
    // Cleared before the jobs and the locating below, so they work on a stopped song.
    PublishSongByte(s, th::kPlaying, 0);
    t.restart_deadline = 0;
    PostMultitaskJobSimple(kJobResetPlayback);
    {
        // The change object covers just this flag write and ends with the braces.
        song::SongChange change;
        s->data()[th::kChangeFlags] |= 0x04;
    }
    if (update) UpdateCycle();
    if (!Armed() && !AudioRecording()) {
        RecalcLocatorsAndPunch();
        // Only a Stop while standing moves the position, so the first Stop leaves the song where
        // it halted. A slave moves only if bit 0x01 of the MMC options is set.
        if (!was_playing) {
            song::clearrec();
            if (!(Slaved() && !(TransportPreferences().mmc_options & 0x01))) StopPositionStep();
        }
        SetB(th::kPaused, 0);
    } else {
        RecordOff(false);
    }
    // A quick second Stop also resets the controllers; repeated is set by RunTransportCommand.
    if (!was_playing && t.repeated) PostMultitaskJobSimple(kJobControllerReset);
    if (update) UpdateCycle();
    SyncAfterStop();
    // Worked out last, because the steps above may have moved the song. The audio is readied for
    // where the next Play will begin, the left locator in a cycle.
    SongPosition next = B(th::kCycleOn) && LocatorsInOrder() ? LeftLocator() : W(th::kSongPosition);
    audio::AudioPrepareStart(next, 1, audio::kAudioPrepareOnly);
    if (auto f = WavePlayerServices().all_notes_off) f();
    if (auto f = TransportHooks().stopped) f();
}

int StopCommand(int parameter) {
    // The state is the reverse of Play's: 1 when the song neither plays nor is paused, or when
    // there is no song.
    if (parameter & 0x200) return !Song() || (!Playing() && !B(th::kPaused)) ? 1 : 0;
    TransportStop(1);
    return 1;
}

int PlayOrStop(int) {
    return Playing() ? StopCommand(0) : PlayCommand(0);
}

// Restarts without the full TransportStop, so record mode and the pause flag are left alone. A
// slave only notes that play should follow the locate.
void TransportStopAndLocate() {
    song::SongArena* s = Song();
    if (!s) return;
    PublishSongByte(s, th::kPlaying, 0);
    if (Slaved()) Mmc().locate_then_play = true;
    auto f = TransportHooks().arrange_selection;
    // A hook that returns 0 found no place to go, so the last play start is used instead.
    if (!f || !f(2)) LocateWithPause(Transport().last_play_start, 0);
    if (!Slaved()) {
        ResetSyncToInternal();
        TransportStart();
    }
}

// A short stop and start: it sends no MMC, doesn't touch recording and leaves the song position
// alone. The audio is readied at the current position for the next start.
void TransportQuickPlayToggle() {
    song::SongArena* s = Song();
    if (!s) return;
    if (Playing()) {
        SyncAfterStop();
        PublishSongByte(s, th::kPlaying, 0);
        audio::AudioPrepareStart(W(th::kSongPosition), 0, audio::kAudioPrepareOnly);
        return;
    }
    ResetSyncToInternal();
    TransportStart();
}

void TransportReturnButton() {
    if (!Song()) return;
    SongPosition p = W(th::kSongPosition);
    // The first press goes to the snapped position; when the song already stands there, the press
    // counts as a Stop while standing.
    SongPosition bar = SnapTransportPosition(p, 1 | 0x200);
    if (bar != p)
        LocateWithPause(bar, 0);
    else
        StopPositionStep();
}

// ---- Pause ------------------------------------------------------------------------------------

int PauseCommand(int parameter) {
    if (parameter & 0x200) return B(th::kPaused);
    song::SongArena* s = Song();
    if (!s) return 0;
    if (AudioRecording() && Playing() && !B(th::kPaused)) {
        TransportStop(1);
        // The call below can't come back into this branch, because the song no longer plays.
        // Recording is asked for again after the pause.
        if (!Playing()) {
            PauseCommand(0);
            RecordCommand(0);
        }
        return 1;
    }
    if (Slaved()) {
        MmcSendIfEnabled(kMmcPause);
        return 1;
    }
    if (!B(th::kPaused)) {
        // Paused is set before playing is cleared, so another thread doesn't find the song stopped
        // without a reason to resume.
        PublishSongByte(s, th::kPaused, 1);
        PublishSongByte(s, th::kPlaying, 0);
        // Set whether or not the song was running, so a second Pause starts it even if it was
        // standing.
        PublishSongByte(s, th::kWasPlaying, 1);
        audio::AudioPausePlayback();
    } else {
        PublishSongByte(s, th::kPaused, 0);
        if (B(th::kAnnouncedWasPlaying) || B(th::kWasPlaying)) {
            ResetSyncToInternal();
            TransportStart();
        }
    }
    UpdateCycle();
    return 1;
}

// ---- Goto -------------------------------------------------------------------------------------

int GotoLastPlayPosition(int mode) {
    song::SongArena* s = Song();
    if (!s) return 0;
    TransportStateRecord& t = Transport();
    // Mode 3 goes to the left locator and, unless slaved, plays from there at once.
    if (mode == 3) {
        TransportStop(1);
        // Read after the stop, since stopping recalculates the locators.
        SongPosition target = LeftLocator();
        if (!Slaved()) {
            LocateWithPause(target, 0);
            SetB(th::kPaused, 0);
            TransportStart();
            ResetSyncToInternal();
        } else {
            SetSongPosition(target, 0);
        }
        return 1;
    }
    if (mode == 2) TransportStop(1);
    bool restart = mode == 1;
    // A record start of 0 means none was noted; the last play start then serves.
    SongPosition target = Armed() && t.record_start ? t.record_start : t.last_play_start;
    // A running song is only relocated and not started again.
    if (restart && Playing()) {
        LocateWithPause(target, 0);
        return 1;
    }
    SetSongPosition(target, 0);
    if (restart) {
        ResetSyncToInternal();
        // Audio recording has to be running before the transport starts, so the take begins with
        // playback. A negative channel means there is none to record on.
        if (Armed() && !AudioRecording() && t.audio_channel >= 0) {
            if (audio::AudioRecordStart(t.audio_channel, t.requested_record) > 0)
                SetB(th::kAudioRecording, 1);
        }
        SetB(th::kWasPlaying, uint8_t(TransportStart()));
        SetB(th::kPaused, 0);
    }
    return 1;
}

// Only the low byte selects the mode; the table uses 0, 2 and 3, while mode 1 comes from
// PlayCommand.
int GotoCommand(int parameter) {
    return GotoLastPlayPosition(parameter & 0xff);
}

// The set-locators-and-play family: the arrange's selection sets the locators and locates.
int SelectionPlay(int parameter) {
    auto f = TransportHooks().arrange_selection;
    int a = parameter & 0xff;
    // The hook gets the table argument plus 2, so 0x11 arrives as 0x13; a result of 0 falls back
    // to the last play start.
    if (!f || !f(a + 2)) LocateWithPause(Transport().last_play_start, 0);
    if (!Slaved()) {
        ResetSyncToInternal();
        // Bit 0x20 picks recording: of the table's arguments 0x21 and 0x31 have it, while 0x11 and
        // 5 just play.
        if (a & 0x20)
            TransportRecord(0);
        else
            TransportStart();
    }
    return 1;
}

int GotoSelection(int) {
    auto f = TransportHooks().arrange_selection;
    if (f) f(2);
    return 1;
}

// ---- The command list -------------------------------------------------------------------------

namespace {

int RecordRepeatCommand(int) {
    TransportRecord(1);
    return 1;
}

// Lookup goes by number, so the order is free but the numbers must be unique across the three
// tables. The capture labels are split after \xB7 because the C that follows would be read as
// another hex digit.
const TransportCommandEntry kTransportCommands[] = {
    {7, nullptr, "Record|n*", 0x200, RecordCommand},
    {1, nullptr, "\xB7Record Repeat|ns*", 0, RecordRepeatCommand},
    {2, nullptr, "\xB7Record Toggle|SPACE", 0x200, RecordToggle},
    {542, nullptr,
     "\xB7"
     "Capture Last Take as Recording|oSPACE",
     0, CaptureLastTake},
    {543, " s",
     "\xB7"
     "Capture Last Take as Recording && Play",
     1, CaptureLastTake},
    {3, nullptr, "Play|0", 0x200, PlayCommand},
    {4, nullptr, "Pause|n,", 0x200, PauseCommand},
    {5, nullptr, "Stop|ENTER", 0x200, StopCommand},
    {535, nullptr, "Play or Stop", 0, PlayOrStop},
    {526, nullptr, "Goto Last Play Position", 0, GotoCommand},
    {527, nullptr, "Stop & Goto Last Play Position", 2, GotoCommand},
    {687, nullptr, "Stop & Goto Left Locator", 3, GotoCommand},
    {34, nullptr, "\xB7Set Locators && Play", 0, SelectionPlay},
    {26, "= ", "\xB7Set rounded Locators && Play", 1, SelectionPlay},
    {37, nullptr, "\xB7Set rounded Locators && Cycle Play", 0x11, SelectionPlay},
    {501, nullptr, "\xB7Set rounded Locators && Record", 0x21, SelectionPlay},
    {502, nullptr, "\xB7Set rounded Locators && Cycle Record", 0x31, SelectionPlay},
    {544, nullptr, "\xB7Play from Selection", 5, SelectionPlay},
    {682, nullptr, "\xB7Goto Selection", 0, GotoSelection},
    {20, nullptr, "Replace", 0x200, ReplaceCommand},
};

constexpr uint64_t kRepeatMicroseconds = 500'000;

} // namespace

// The table is static, so the pointer stays valid; count must not be null.
const TransportCommandEntry* TransportCommandTable(size_t* count) {
    *count = sizeof(kTransportCommands) / sizeof(kTransportCommands[0]);
    return kTransportCommands;
}

// Searches this table, then the locator table, then the sync table; the first match wins. n is
// refilled for each one.
const TransportCommandEntry* FindTransportCommand(int number) {
    size_t n = 0;
    const TransportCommandEntry* table = TransportCommandTable(&n);
    for (size_t i = 0; i < n; ++i)
        if (table[i].number == number) return &table[i];
    table = LocatorCommandTable(&n);
    for (size_t i = 0; i < n; ++i)
        if (table[i].number == number) return &table[i];
    table = SyncCommandTable(&n);
    for (size_t i = 0; i < n; ++i)
        if (table[i].number == number) return &table[i];
    return nullptr;
}

// Returns -1 for an unknown number, otherwise the handler's own result.
int RunTransportCommand(int number, bool ask_state) {
    const TransportCommandEntry* c = FindTransportCommand(number);
    if (!c) return -1;
    // Returns before the click count is touched, so a menu asking for states can't break a double
    // click. PlayOrStop, GotoCommand and SelectionPlay ignore the bit and would act, so ask only
    // entries that carry 0x200.
    if (ask_state) return c->handler(c->argument | 0x200);
    TransportStateRecord& t = Transport();
    uint64_t now = Now();
    // The gap is measured from the previous press: presses at 0, 300 and 700 ms count 1, 2 and 3.
    // Another command in between starts over at 1.
    bool again = t.last_command == number && now - t.last_command_time < kRepeatMicroseconds;
    t.click_count = again ? t.click_count + 1 : 1;
    t.repeated = again;
    t.last_command = number;
    t.last_command_time = now;
    // The 0x200 mark in the table is stripped here, or Play, Stop and Pause would only report
    // their state.
    return c->handler(c->argument & ~0x300);
}

} // namespace mizar::midi
