// Shuttle, scrub and the jog wheel, the short playback pause after a locate with its restart,
// the transport's tempo, signature and display format, and the notice pass that drives them.
#include <algorithm>
#include <cstdlib>

#include "app/platform/alert.h"
#include "audio/engine/song_transport.h"
#include "midiengine/multitask.h"
#include "midiengine/playback.h"
#include "midiengine/sequencer_input.h"
#include "midiengine/transport.h"
#include "platform/core/byteorder.h"
#include "score/layout/signatures.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "song/signature_grid.h"
#include "transport_internal.h"

namespace mizar::midi {

void ScrubLocate(SongPosition p); // locators.cpp

namespace th = transporthdr;
using namespace tx;

namespace {

// The shuttle moves at most once per 50 ms, however often the notice pass runs.
constexpr uint64_t kShuttleStepUs = 50'000;
constexpr uint64_t kScrubHoldUs = 750'000;
constexpr uint64_t kTemporaryTempoUs = 2'000'000;
// One tick is 256 position units, so the low byte of a position lies below tick resolution.
constexpr SongPosition kScrubUnit = 7680; // 30 ticks
// Indexed by speed + 6, for speeds -6 to 6. Speed 3 reads entry 9 and moves 4 sixteenths per step;
// speed 0 reads the 0 in the middle.
constexpr int kShuttleSixteenths[13] = {-18, -11, -7, -4, -2, -1, 0, 1, 2, 4, 7, 11, 18};
constexpr int kMessageShuttle = 1051;
constexpr const char* kAlertMultipleTempo =
    "[1][Multiple Tempo!|Do you want to|open the Tempo List?][Cancel|Open]";
constexpr const char* kAlertStopForSignature =
    "[1][You should stop the|sequencer to get a precise|Position][Cancel]";

// Holds what has to be put back: the play byte and the edit pause for a scrub, and the tempo for a
// temporary tempo change.
struct ScrubMemory {
    uint8_t playing = 0;
    bool paused_for_edit = false;
    TempoValue tempo_before = 0;
};
ScrubMemory g_memory;

// The least pause for editing: the engine is kept away from the song until the resume.
void PauseForEdit(int option) {
    // A hook replaces both default calls. Each function looks up its own hook, so the two must be
    // installed as a pair for pause and resume to balance.
    if (auto f = TransportHooks().pause_for_edit) {
        f(option);
        return;
    }
    audio::AudioEnginePauseNested();
    song::BeginSongChange();
}
void ResumeAfterEdit() {
    if (auto f = TransportHooks().resume_after_edit) {
        f();
        return;
    }
    song::EndSongChange();
    audio::AudioEngineResumeNested();
}

void ShuttleSpeedChanged(int before) {
    TransportStateRecord& t = Transport();
    if (t.shuttle_speed == before) return;
    // The play state at the start is the reference: ShuttleStep ends the shuttle once it differs.
    if (before == 0) t.shuttle_seen_playing = B(th::kPlaying);
    Post(kMessageShuttle, t.shuttle_speed, 0);
    if (t.shuttle_speed != 0) return;
    // Back at speed 0, a running song is stopped and restarted from the position the shuttle
    // reached.
    PausePlaybackFor(0);
    // Turns the cycle back on only if the shuttle switched it off and nothing has set it again
    // since.
    if (t.shuttle_ended_cycle && !B(th::kCycleSet)) CycleToggle(0);
    t.shuttle_ended_cycle = false;
}

} // namespace

// ---- Shuttle --------------------------------------------------------------------------------

int ShuttleCommand(int parameter) {
    TransportStateRecord& t = Transport();
    bool forward = parameter & 1;
    // Bit 0x200 only asks whether the shuttle already runs in the given direction; nothing
    // changes.
    if (parameter & 0x200) return forward ? t.shuttle_speed > 0 : t.shuttle_speed < 0;
    if (t.shuttle_stepping) return 0;
    int before = t.shuttle_speed;
    int& v = t.shuttle_speed;
    // Against a fast shuttle the command drops straight to a slow speed: forward takes -5 to -2,
    // and backward takes 5 to 2. Otherwise the speed moves by one, within -6 to 6.
    if (forward)
        v = v < -3 ? -2 : std::min(v + 1, 6);
    else
        v = v >= 4 ? 2 : std::max(v - 1, -6);
    // Zero makes the next ShuttleStep act without waiting for the interval.
    t.shuttle_next_step = 0;
    ShuttleSpeedChanged(before);
    return 1;
}

void ShuttleStop() {
    TransportStateRecord& t = Transport();
    if (t.shuttle_stepping || t.shuttle_speed == 0) return;
    int before = t.shuttle_speed;
    t.shuttle_speed = 0;
    ShuttleSpeedChanged(before);
}

void ShuttleStep() {
    song::SongArena* s = Song();
    TransportStateRecord& t = Transport();
    if (!s || t.shuttle_stepping) return;
    uint64_t now = Now();
    if (t.shuttle_next_step && now < t.shuttle_next_step) return;
    t.shuttle_next_step = now + kShuttleStepUs;
    uint8_t playing = B(th::kPlaying);
    if (playing != t.shuttle_seen_playing) {
        t.shuttle_seen_playing = playing;
        ShuttleStop();
        return;
    }
    if (t.shuttle_speed == 0) return;
    // Set while the calls below run, so a shuttle command, stop or step that comes in meanwhile
    // returns without effect.
    t.shuttle_stepping = true;
    uint16_t word = platform::le16(s->data() + th::kShuttleWord);
    // Both bits are set only for the length of the step; the saved word is written back after the
    // locate.
    platform::put_le16(s->data() + th::kShuttleWord, uint16_t(word | 0x0300));
    if (playing && int8_t(B(th::kEngineState)) <= 0)
        WaitFor([] { return int8_t(B(th::kEngineState)) > 0; }, 50);
    if (B(th::kCycleOn)) {
        CycleToggle(0);
        t.shuttle_ended_cycle = true;
    }
    // Speed -4 reads entry 2, so the song moves back 7 sixteenths; the result is held at 0 or
    // above.
    SongPosition target = W(th::kSongPosition) + kShuttleSixteenths[t.shuttle_speed + 6] * kUnitsPerSixteenth;
    SetSongPosition(std::max<SongPosition>(target, 0), 4);
    platform::put_le16(s->data() + th::kShuttleWord, word);
    t.shuttle_stepping = false;
}

// ---- Scrub ----------------------------------------------------------------------------------

void ScrubStep(int steps) {
    song::SongArena* s = Song();
    if (!s) return;
    TransportStateRecord& t = Transport();
    if (!t.scrubbing) {
        t.scrub_position = W(th::kSongPosition);
        ResetSyncToInternal();
        // The play byte has to be saved before it is forced to 1 below, because ScrubEndStep
        // restores it from here.
        g_memory.playing = B(th::kPlaying);
        PauseForEdit(Playing() || B(th::kPaused) ? 5 : 1);
        g_memory.paused_for_edit = true;
        SetB(th::kScrubByte, uint8_t(B(th::kScrubByte) | 0x02));
        SetB(th::kPlaying, 1);
        t.scrubbing = true;
    }
    // Steps add up from the scrub's own position, not the song position. Two steps forward are
    // 15360 units, or 60 ticks.
    SongPosition target = t.scrub_position + steps * kScrubUnit;
    SongPosition top = kBar1, end = W(th::kSongEnd);
    target = std::max(target, top);
    // A song end at or before bar 1 sets no upper limit.
    if (end > top) target = std::min(target, end);
    bool back = target < t.scrub_position;
    t.scrub_position = target;
    if (back) ScrubLocate(target);
    audio::AudioScrubTo(target);
}

int ScrubCommand(int parameter) {
    if (parameter & 0x200) return Transport().scrubbing;
    ScrubStep((parameter & 0xff) == 1 ? 1 : -1);
    return 1;
}

int ScrubByMidiValue(int parameter) {
    if (parameter & 0x200) return Transport().scrubbing;
    int v = Transport().scrub_remote_value & 0x7f;
    // Reads the 7-bit value as two's complement: 3 is three steps forward, 127 is one back and 65
    // is 63 back.
    ScrubStep(v >= 64 ? v - 128 : v);
    UpdateCycle();
    return 1;
}

void ScrubEndStep() {
    TransportStateRecord& t = Transport();
    if (!t.scrubbing) return;
    audio::AudioScrubTo(t.scrub_position);
    // A held scrub only sounds its position again and stays open. TransportNoticePass ends it once
    // the hold time has run out.
    if (t.scrub_hold_flag) return;
    ScrubLocate(t.scrub_position);
    SetB(th::kPlaying, g_memory.playing);
    if (g_memory.paused_for_edit) {
        // Cleared before the resume so that one pause is matched by one resume.
        g_memory.paused_for_edit = false;
        ResumeAfterEdit();
    }
    SetB(th::kScrubByte, uint8_t(B(th::kScrubByte) & ~0x02));
    t.scrubbing = false;
    audio::AudioScrubEnd(W(th::kSongPosition));
}

void ScrubFullEnd() {
    TransportStateRecord& t = Transport();
    // The hold has to go first, or ScrubEndStep would return with the scrub still open.
    t.scrub_hold_flag = false;
    ScrubEndStep();
    ShuttleStop();
}

void ScrubKeyEvent() {
    TransportStateRecord& t = Transport();
    uint64_t now = Now();
    // A key within 750 ms of the last one keeps the scrub open; the first key, with no earlier
    // time to compare, does not.
    t.scrub_hold_flag = t.scrub_last_event && now - t.scrub_last_event <= kScrubHoldUs;
    ScrubEndStep();
    t.scrub_last_event = now;
}

int ScrubHoldMode(int mode) {
    TransportStateRecord& t = Transport();
    // The query answers 2 for hold mode, 1 while paused or scrubbing, and 0 otherwise.
    if (mode & 0x200) return t.scrub_hold ? 2 : (B(th::kPaused) || t.scrubbing) ? 1 : 0;
    switch (mode & 0xff) {
    case 0:
        t.scrub_hold = false;
        ScrubFullEnd();
        if (B(th::kPaused)) TransportStop(1);
        break;
    case 1:
        if (!B(th::kPaused)) PauseCommand(0);
        break;
    case 2:
        ScrubFullEnd();
        if (B(th::kPaused)) TransportStop(1);
        // Set after the running scrub has ended; from here on JogWheelStep sends its steps to the
        // editor.
        t.scrub_hold = true;
        break;
    default:
        break;
    }
    return 1;
}

// ---- Jog wheel ------------------------------------------------------------------------------

void JogWheelStep(int count) {
    if (!Song() || count == 0) return;
    TransportStateRecord& t = Transport();
    if (t.scrub_hold) {
        // The active editor steps instead, once per jog event.
        if (auto f = TransportHooks().editor_command) f(count < 0 ? 1010 : 1011);
        return;
    }
    uint64_t now = Now();
    // The rate is the average of the old rate and the current events per second. From rate 0, a
    // gap of 50 ms counts as 20 per second and gives 10; the next such gap gives 15. A gap over
    // 200 ms starts again at 0.
    if (t.jog_last && now - t.jog_last <= 200'000)
        t.jog_rate = (t.jog_rate + int32_t(1'000'000 / std::max<uint64_t>(now - t.jog_last, 1))) / 2;
    else
        t.jog_rate = 0;
    t.jog_last = now;
    int32_t k = t.jog_rate;
    if (!B(th::kPaused) && !t.scrubbing) {
        SongPosition u = kUnitsPerSixteenth;
        if (k >= 4) u = 0x1E000;
        // Faster turning takes larger steps: at rate 12 the factor is 12 / 4 + 1 = 4, so one count
        // moves 4 * 0x1E000 units.
        if (k >= 10) u *= k / 4 + 1;
        SongPosition target = W(th::kSongPosition) + count * u;
        LocateSongPosition(target, 1 | 0x1000 | (count > 0 ? 0x800 : 0x200));
        // Each further jog step within the pause moves the deadline on, so playback resumes 300 ms
        // after the last one.
        PausePlaybackFor(300);
        return;
    }
    int m = k >= 10 ? k / 4 + 1 : k >= 4 ? 2 : 1;
    ScrubStep(count * m);
    // Set after the step so that the scrub stays open between jog events.
    t.scrub_hold_flag = true;
    t.scrub_last_event = now;
}

// ---- Short pauses ---------------------------------------------------------------------------

void PausePlaybackFor(int milliseconds) {
    song::SongArena* s = Song();
    if (!s) return;
    TransportStateRecord& t = Transport();
    // The extra microsecond keeps the deadline from being 0, which stands for no restart pending.
    uint64_t due = Now() + uint64_t(std::max(milliseconds, 0)) * 1000 + 1;
    if (t.restart_deadline == 0) {
        if (!Playing() || B(th::kSyncSource) != 0 || Armed()) return;
        PublishSongByte(s, th::kPlaying, 0);
        // What sounds now ends before the song moves on.
        PostMultitaskJobSimple(kJobResetPlayback);
        t.restart_deadline = due;
        // The deadline may still lie a microsecond ahead; the restart then happens in the next
        // notice pass.
        if (milliseconds <= 0) RestartCheck();
        return;
    }
    // A restart is already pending here. It is dropped if playback, recording or another sync
    // source has taken over, and otherwise put off to the new deadline.
    if (B(th::kSyncSource) != 0 || Playing() || Armed())
        t.restart_deadline = 0;
    else
        t.restart_deadline = due;
}

void RestartCheck() {
    song::SongArena* s = Song();
    TransportStateRecord& t = Transport();
    if (!s || t.restart_deadline == 0) return;
    if (Playing()) {
        t.restart_deadline = 0;
        return;
    }
    if (Now() < t.restart_deadline) return;
    // Cleared before the waits, so a call that comes in during them does not start playback a
    // second time.
    t.restart_deadline = 0;
    // The engine has to be seen stopped before the new start is prepared; the wait is bounded, and
    // the start goes ahead after it either way.
    WaitFor([] { return Clock().running.load() == 0; }, 60);
    bool accepted = audio::AudioPrepareStart(W(th::kSongPosition), 0, audio::kAudioStartNow);
    PublishSongByte(s, th::kPlaying, 1);
    KickEngine();
    if (accepted) WaitFor([] { return Clock().running.load() != 0; }, 60);
}

// ---- The notice pass ------------------------------------------------------------------------

void TransportNoticePass() {
    song::SongArena* s = Song();
    if (!s) return;
    TransportStateRecord& t = Transport();
    // The exchange takes the request and clears it in one step, so it is served once and one made
    // later is kept for the next pass.
    uint64_t now = Now();
    // A pause the engine asked for (a marker jump) is served like any locate's.
    if (int ms = TransportRequests().pause_ms.exchange(0); ms > 0) PausePlaybackFor(ms);
    // Runs before RestartCheck, so a shuttle that ends here can have its playback restarted in the
    // same pass.
    ShuttleStep();
    RestartCheck();
    // The play state bytes as the windows see them, kept in step with what the engine does.
    if (B(th::kPlaying)) {
        SetB(th::kWasPlaying, 1);
        SetB(th::kPaused, 0);
    } else if (!B(th::kPaused)) {
        SetB(th::kWasPlaying, 0);
    }
    bool changed = false;
    for (uint32_t off : {th::kPlaying, th::kWasPlaying, th::kPaused}) {
        // The announced bytes lie in the same order as the live ones, so one offset maps each to
        // its copy. However many of the three differ, a single message is posted.
        uint32_t announced = th::kAnnouncedPlaying + (off - th::kPlaying);
        if (B(announced) != B(off)) {
            SetB(announced, B(off));
            changed = true;
        }
    }
    if (changed) Post(1025, 0, 0);
    if (B(th::kAnnouncedRecord) != B(th::kRecordMode)) {
        SetB(th::kAnnouncedRecord, B(th::kRecordMode));
        Post(1045, 0, B(th::kRecordMode));
    }
    if (t.scrub_hold_flag && now - t.scrub_last_event > kScrubHoldUs) {
        t.scrub_hold_flag = false;
        ScrubEndStep();
    }
    if (t.waiting_for_note && !Recording().wait_for_note) {
        t.waiting_for_note = false;
        PublishSongByte(s, th::kPlaying, 1);
        KickEngine();
    }
    if (t.temporary_tempo && now >= t.temporary_tempo_deadline) {
        t.temporary_tempo = false;
        // Puts back the tempo saved by SetTransportTempo, both in the song and in the engine.
        SetW(th::kTempo, g_memory.tempo_before);
        SetEngineTimeBase(g_memory.tempo_before, s);
    }
    // A cycle pass the engine closed: its takes are kept at once.
    if (Armed() && B(th::kCycleOn) && Recording().takes != t.takes_seen)
        RecordStartChecks(B(th::kRecordOptions) & kRecAutoMuteInCycle);
}

// ---- Tempo, signature, display format -------------------------------------------------------

void StoreTempoRecording(TempoValue tempo, SongPosition position) {
    song::SongArena* s = Song();
    if (!s) return;
    TransportStateRecord& t = Transport();
    // Only the first tempo of a recording makes the undo step, before anything is inserted; later
    // ones fall under the same step.
    if (t.tempo_undo_pending) {
        t.tempo_undo_pending = false;
        t.tempo_recorded = true;
        UndoStep(8, "Tempo Recording");
        song::MoveObjectToRecordPosition(song::kTableTempo, 0, false);
    }
    song::InsertTempoEvent(0, position, 0, tempo, 2, 0);
    SetW(th::kTempo, tempo);
    SetEngineTimeBase(tempo, s);
}

void SetTransportTempo(TempoValue tempo, SongPosition position) {
    song::SongArena* s = Song();
    if (!s) return;
    TransportStateRecord& t = Transport();
    if (Modifiers() == 32) {
        // The old tempo is saved only when no temporary one is active. Further changes extend the
        // deadline but still return to the tempo from before the first.
        if (!t.temporary_tempo) g_memory.tempo_before = W(th::kTempo);
        SetW(th::kTempo, tempo);
        SetEngineTimeBase(tempo, s);
        t.temporary_tempo = true;
        t.temporary_tempo_deadline = Now() + kTemporaryTempoUs;
        return;
    }
    if (Armed() && (B(th::kRecordOptions) & kRecAllowTempoChange)) {
        StoreTempoRecording(tempo, position);
        return;
    }
    int tempos = 0;
    song::Addr first = 0;
    song::Addr list = song::EventsOfObject(song::kTableTempo, 0);
    for (song::Addr e = list ? song::FirstEventAt(list) : 0; e && !song::IsEndWord(song::UnitWord(e));
         e = song::NextEvent(e)) {
        // Only events with status 0x6n and at least three units count, because the tempo is
        // written into the third unit.
        if ((song::UnitStatus(e) & 0xF0) != 0x60 || song::EventUnitCount(e) < 3) continue;
        if (!first) first = e;
        ++tempos;
    }
    if (first) {
        song::SongChange change;
        // Byte 12 is the start of the third unit. The top bit keeps it a continuation unit: tempo
        // 0x1000 is stored as 0x80001000.
        platform::put_le32(s->ptr(first + 12), uint32_t(tempo) | 0x80000000u);
    }
    // The first tempo event has already been changed by now; the alert does not hold that back.
    if (tempos > 1) app::ShowAlert(1, kAlertMultipleTempo);
    SetW(th::kTempo, tempo);
    SetEngineTimeBase(tempo, s);
    SetW(th::kDisplayPosition, 0);
}

void ApplyPendingDisplayFormat() {
    song::SongArena* s = Song();
    if (!s) return;
    {
        // The inner block ends the song change before the messages are posted.
        song::SongChange change;
        SetB(th::kDisplayFormat, B(th::kPendingFormat));
    }
    Post(1026, 0, 0);
    Post(1046, 0, 0);
}

bool ApplyPendingSignature() {
    song::SongArena* s = Song();
    if (!s) return false;
    if (Playing()) {
        app::ShowAlert(1, kAlertStopForSignature);
        return false;
    }
    song::DeselectAllEvents(song::EventsOfObject(song::kTableSignatures, 0));
    SongPosition at = SnapTransportPosition(W(th::kSongPosition), 1 | 0x200);
    // The signature list keeps its canonical form: the new signature on its bar with its number.
    if (!song::SongObjectGetOrCreate(song::kTableSignatures, 0, 0)) return false;
    if (!score::InsertSignatureEvent(0, at, B(th::kPendingNumerator), B(th::kPendingDenominator), 0, 0, true))
        return false;
    // The current signature is copied only after the event has been inserted, so a failed
    // insertion leaves it as it was.
    SetB(th::kSignatureNumerator, B(th::kPendingNumerator));
    SetB(th::kSignatureDenominator, B(th::kPendingDenominator));
    SetB(th::kDisplayFormat, B(th::kPendingFormat));
    return true;
}

} // namespace mizar::midi
