// Tempo Edit, the frame-rate selector and the tempo map's delayed rebuild.
#include "editors/tempo_edit.h"

#include "app/platform/alert.h"
#include "midiengine/engine_lifecycle.h"
#include "midiengine/sync_settings.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/file/tempo.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"

#include <algorithm>
#include <vector>

namespace mizar::editors {

namespace {

constexpr uint8_t kMetaStatus = 0x70, kMetaTempo = 100, kTempoStatus = 0x60, kTempoMark = 127;
constexpr int kUndoTempo = 8;
// Positions keep their ticks above the low eight bits, so 0x3C000 is 960 ticks shifted left by 8.
constexpr int32_t kTempoMargin = 0x3C000; // a quarter note past the last moved event
// A meta tempo stores its value less 50: a byte of 70 becomes (70 + 50) * 10000 = 1200000.
constexpr int32_t kTempoPerBpm = 10000;
constexpr uint16_t kMsgFrameRate = 1042;
constexpr const char* kAsk30 = "[2][Are you sure about using EXACTLY 30 fps? When syncing to video 29.97 fps "
                               "probably is the right choice!][29.97|30]";
constexpr const char* kAsk30Drop =
    "[2][30.00 fps drop frame is a very unusual format! Most probably you should|use 29.97.][29.97|30]";

// Setting a deadline and testing it both go through here, so the two are measured on the same
// clock even when now_ms replaces it.
uint32_t now() {
    return TempoEdits().now_ms ? TempoEdits().now_ms() : platform::TickCount();
}

song::SongArena* S() {
    return song::CurrentSong();
}

// Position and tempo are copied out because the events themselves are deleted before their values
// go into the tempo list.
struct Moved {
    song::Addr event;
    int32_t position;
    int32_t tempo;
};

// The tempo events the sequence holds: meta tempos and tempo events, in order.
std::vector<Moved> tempo_events_of(int32_t sequence) {
    std::vector<Moved> out;
    song::SongArena* s = S();
    // Events past the kMostTempoEditEvents cap are not collected, so TempoEdit leaves them in the
    // sequence.
    for (song::Addr e = song::FirstEventOfSequence(sequence);
         e && !song::EventListEndsAt(e) && int(out.size()) < kMostTempoEditEvents; e = song::NextEvent(e)) {
        // The tests below read up to byte 5 of the event, so that byte has to lie inside the
        // arena.
        if (!s->contains(e + 5)) break;
        const uint8_t* p = s->ptr(e);
        // The word's low byte is the status and its top bit is not part of the position, so the
        // mask drops both.
        const int32_t position = int32_t(platform::le32(p) & 0x7fffff00u);
        if ((p[0] & 0xF0) == kMetaStatus && (p[5] & 0x7F) == kMetaTempo)
            out.push_back({e, position, (int32_t(p[4]) + 50) * kTempoPerBpm});
        else if (p[0] == kTempoStatus && (p[5] & 0x7F) == kTempoMark && song::IsTempoEvent(e))
            out.push_back({e, position, song::ReadTempoEvent(e).tempo & 0x7FFFFFFF});
    }
    return out;
}

} // namespace

TempoEditState& TempoEdits() {
    static TempoEditState s;
    return s;
}

// Each call moves the deadline on, so a run of quick edits ends in one rebuild, after the last of
// them.
void RequestTempoListUpdate() {
    TempoEdits().list_changed = true;
    TempoEdits().deadline = now() + kTempoUpdateDelayMs;
}

// The signed difference keeps the test right when the clock wraps: with now at 0xFFFFFFF0 and the
// deadline at 0x10 it is -32, so not yet due. Without a song the request stays pending.
bool TempoListIdle() {
    TempoEditState& t = TempoEdits();
    if (!t.list_changed || int32_t(now() - t.deadline) < 0 || !S()) return false;
    // Cleared before the work, so a request raised during the recheck is kept for a later pass.
    t.list_changed = false;
    // Edits may have moved an event past its neighbours or onto another's position: the list is
    // put back in order, and the duplicates the check removes leave no deleted units.
    song::RecheckTempoList(0);
    ++t.rebuilds;
    view::PostSongMsg(1047);
    return true;
}

int TempoEdit(int32_t sequence) {
    song::SongArena* s = S();
    if (!s || sequence <= 0 || song::SequenceSlotState(sequence) > 1) return 0;
    // Tested ahead of the undo step, so a sequence without tempo events leaves no empty step
    // behind.
    if (tempo_events_of(sequence).empty()) return 0;
    view::SetPendingUndoText("Tempo Edit");
    if (view::MakeUndoStep(kUndoTempo, 0) == 1) return 0;
    // Every change below may move the song's bytes: addresses are taken just before their use.
    const std::vector<Moved> moved = tempo_events_of(sequence);
    // Bit 7 of byte 5 is the selection that the delete goes by. It is cleared on every event
    // first, so that only the collected ones are taken.
    for (song::Addr e = song::FirstEventOfSequence(sequence); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e))
        s->ptr(e)[5] &= 0x7F;
    // Setting the bit moves nothing, so the collected addresses still hold here. After the delete
    // only position and tempo of each entry may be used.
    for (const Moved& m : moved)
        s->ptr(m.event)[5] |= 0x80;
    song::DeleteSelectedEvents(song::kTableSequences, sequence, 1);
    // The tempo list's events the moved ones cover go.
    const int32_t from = moved.front().position, to = moved.back().position + kTempoMargin;
    const song::Addr list = song::EventsOfObject(song::kTableTempo, 0);
    for (song::Addr e = song::FirstEventAt(list); e && !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        const int32_t p = int32_t(song::UnitWord(e) & 0x7fffff00u);
        // The range includes its start and excludes its end, and only tempo events inside it are
        // touched.
        if (song::UnitStatus(e) == kTempoStatus && p >= from && p < to) {
            // The unit is overwritten in place so the walk can go on from its address; compaction
            // waits until the loop is done.
            uint8_t* u = s->ptr(e);
            u[0] = 0, u[4] = 0x7F, u[5] = 0x7F;
        }
    }
    song::CompactEventList(song::kTableTempo, 0, false);
    for (const Moved& m : moved)
        song::InsertTempoEvent(0, m.position, 0, m.tempo, 2, 1);
    RequestTempoListUpdate();
    song::ApplyPendingTempoChange();
    view::PostMsgToWindow(564, nullptr, sequence);
    return int(moved.size());
}

// Returns the code really stored, which may differ from the one asked for: answering 1 turns 3
// into 5 and 2 into 4. Without a song or outside 0 to 5 it returns -1 and changes nothing.
int ChooseFrameRate(int code) {
    if (!S() || code < 0 || code > 5) return -1;
    if (code == 3 && app::ShowAlert(2, kAsk30) == 1) code = 5;
    if (code == 2 && app::ShowAlert(2, kAsk30Drop) == 1) code = 4;
    RequestTempoListUpdate();
    S()->data()[song::kFrameRateByte] = uint8_t(code);
    midi::SetSmpteFrameRate(code);
    view::PostSongMsg(kMsgFrameRate);
    return code;
}

// The stored bit means detection is off, hence the negation; without a song the answer is false.
bool FrameRateDetect() {
    return S() && !(S()->data()[midi::synchdr::kSyncFlags] & midi::kSyncNoAutoDetect);
}

void ToggleFrameRateDetect() {
    if (!S()) return;
    S()->data()[midi::synchdr::kSyncFlags] ^= midi::kSyncNoAutoDetect;
    view::PostSongMsg(kMsgFrameRate);
}

} // namespace mizar::editors
