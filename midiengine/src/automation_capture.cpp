// The capture slots of track automation and the ring of captured moves.
#include "midiengine/automation_capture.h"

#include "app/platform/preferences_block.h"
#include "environment/automation.h"
#include "midiengine/object_processors.h"
#include "platform/core/clock.h"

namespace mizar::midi {
namespace {

// Tracks which parameters a hand is moving while automation is written, and queues each captured
// move for a reader. AutomationCaptureEvent finds or takes a slot for an (object, key) pair,
// stores the new value and puts the move into the ring; AutomationMaySend consults the same slots
// to decide whether recorded automation may play. A slot's fields are published by the release
// store of in_use, and a move by the release store of head. The ring is built for one writer,
// which advances head, and one reader, which advances tail.
constexpr uint8_t kConsumedStatus = 0;
constexpr uint8_t kMixerStatus = 0x50;
constexpr int32_t kStartAnnounceMs = 200; // a slower move keeps the value before it

bool writing_mode(int mode) {
    return mode == environment::kAutomationTouch || mode == environment::kAutomationLatch ||
           mode == environment::kAutomationWrite;
}

uint8_t category_mask() {
    using namespace environment::autoprefs;
    const uint8_t* r = app::Preferences().bytes + kRecord;
    // Settings not yet upgraded are the defaults.
    return r[kVersion] >= 4 ? r[kCategoryMask] : environment::kDefaultCategories;
}

// Blanks the event in place but leaves its position bytes, so it keeps its place in time.
void consume(uint8_t* event) {
    event[0] = kConsumedStatus;
    event[4] = 0x7F;
    event[5] = 0x7F;
}

// A free slot (or a new one while fewer than the table exist) for (object, key); -1 when none.
int take_slot(int32_t object, uint32_t key, int32_t start) {
    // Reuses the first free slot before extending the table. The slot is claimed only by the
    // in_use store near the end, so two calls must not overlap.
    AutomationCaptureTable& t = CaptureTable();
    int count = t.count.load(std::memory_order_acquire);
    int at = -1;
    for (int i = 0; i < count && i < kCaptureSlotCount; ++i)
        if (t.slots[size_t(i)].in_use.load(std::memory_order_acquire) == kSlotFree) {
            at = i;
            break;
        }
    if (at < 0) {
        if (count >= kCaptureSlotCount) return -1;
        at = count;
    }
    CaptureSlot& s = t.slots[size_t(at)];
    s.object.store(object, std::memory_order_relaxed);
    s.sequence.store(-1, std::memory_order_relaxed);
    s.key.store(key, std::memory_order_relaxed);
    s.value.store(kNoCaptureValue, std::memory_order_relaxed);
    s.previous.store(kNoCaptureValue, std::memory_order_relaxed);
    s.touch_value.store(kNoCaptureValue, std::memory_order_relaxed);
    s.changed_ms.store(0, std::memory_order_relaxed);
    s.curve_value.store(kNoCaptureValue, std::memory_order_relaxed);
    s.start_position.store(start, std::memory_order_relaxed);
    s.write_cursor.store(start, std::memory_order_relaxed);
    s.last_written.store(0, std::memory_order_relaxed);
    s.flags.store(kSlotFresh, std::memory_order_relaxed);
    // Stored last with release: whoever reads kSlotActive with acquire also sees the fields
    // written above.
    s.in_use.store(kSlotActive, std::memory_order_release);
    // Raises the count to cover the new slot and never lowers it; a failed exchange reloads count,
    // and the loop ends once it is high enough.
    while (count <= at && !t.count.compare_exchange_weak(count, at + 1, std::memory_order_acq_rel)) {
    }
    return at;
}

void hand_over(int32_t position, int32_t object, const uint8_t* event) {
    AutomationCaptureTable& t = CaptureTable();
    const uint32_t head = t.head.load(std::memory_order_relaxed);
    // Both counters run on without being reset, and their unsigned difference is the number of
    // moves waiting. When the ring is full the new move is dropped and counted, while the slot
    // still holds its value.
    if (head - t.tail.load(std::memory_order_acquire) >= kCapturedMoves) {
        t.moves_refused.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    t.moves[head % kCapturedMoves] = {position, object, event[0], uint8_t(event[5] & 0x7F),
                                      uint8_t(event[4] & 0x7F)};
    t.head.store(head + 1, std::memory_order_release);
}

} // namespace

AutomationCaptureTable& CaptureTable() {
    static AutomationCaptureTable t;
    return t;
}

// Sets both ends of the ring back to 0, so neither its writer nor its reader may be at work
// meanwhile.
void ResetCaptureTable() {
    AutomationCaptureTable& t = CaptureTable();
    for (CaptureSlot& s : t.slots) {
        s.in_use.store(kSlotFree);
        s.object.store(-1);
        s.flags.store(0);
        s.previous_written = false;
    }
    t.count.store(0);
    t.errors.store(0);
    t.head.store(0);
    t.tail.store(0);
    t.moves_refused.store(0);
    ClearAutomationLearnTarget(nullptr);
}

uint32_t CaptureNowMs() {
    const AutomationCaptureTable& t = CaptureTable();
    // A clock function set in the table takes the place of the system tick count.
    return t.now_ms ? t.now_ms() : platform::TickCount();
}

// Sorts an event into its automation category; 0 means it is not captured. Of the controllers only
// 7 and 10 count. For mixer events any channel other than 0 is a plug-in parameter whatever its
// number, and on channel 0 the number decides, with 28 to 35 as sends.
uint8_t CaptureCategory(uint8_t status, uint8_t data1) {
    using namespace environment;
    data1 &= 0x7F;
    if ((status & 0xF0) == 0xB0) return data1 == 7 ? kCategoryVolume : data1 == 10 ? kCategoryPan : 0;
    if ((status & 0xF0) != kMixerStatus) return 0;
    if (status & 0x0F) return kCategoryPlug;
    if (data1 == 3) return kCategorySolo;
    if (data1 == 9) return kCategoryMute;
    if (data1 >= 25 && data1 <= 27) return kCategoryPan;
    if (data1 >= 28 && data1 <= 35) return kCategorySend;
    return kCategoryPlug;
}

int FindCaptureSlot(int32_t object, uint32_t key) {
    AutomationCaptureTable& t = CaptureTable();
    const int count = t.count.load(std::memory_order_acquire);
    for (int i = 0; i < count && i < kCaptureSlotCount; ++i) {
        const CaptureSlot& s = t.slots[size_t(i)];
        if (s.in_use.load(std::memory_order_acquire) == kSlotActive &&
            s.object.load(std::memory_order_relaxed) == object &&
            s.key.load(std::memory_order_relaxed) == key)
            return i;
    }
    return -1;
}

// Answers 1 when the event was consumed and 0 when it should go on. Touch events are consumed
// whether or not they are used, except that outside the writing modes they are left alone only if
// they are not touches; moves go on unless the slot table is full.
int AutomationCaptureEvent(uint8_t* event, bool touch, int32_t object, int mode, int32_t position,
                           int32_t before) {
    const uint8_t status = event[0];
    const uint8_t category = CaptureCategory(status, event[5]);
    if (!touch && !category) return 0;
    if (!writing_mode(mode)) {
        if (!touch) return 0;
        consume(event);
        return 1;
    }
    const uint32_t key = CaptureKey(status, event[5]);
    const int value = event[4] & 0x7F;
    int at = FindCaptureSlot(object, key);
    if (at < 0) {
        // Letting go of something that has no slot leaves nothing to end.
        if (touch && value == 0) {
            consume(event);
            return 1;
        }
        // The category mask is asked only before a slot is taken; a parameter that already has one
        // keeps being captured.
        if (!(category_mask() & category)) {
            if (!touch) return 0;
            consume(event);
            return 1;
        }
        at = take_slot(object, key, position);
        if (at < 0) {
            CaptureTable().errors.fetch_or(kCaptureOverflow, std::memory_order_relaxed);
            consume(event);
            return 1;
        }
    }
    CaptureSlot& s = CaptureTable().slots[size_t(at)];
    const uint32_t now = CaptureNowMs();
    if (touch) {
        // Letting go in latch or write mode marks the slot as held and leaves it touched; touch
        // mode ends the touch and stamps the release instead.
        if (value == 0 && mode != environment::kAutomationTouch) {
            s.flags.fetch_or(kSlotHeld, std::memory_order_relaxed);
        } else if (value == 0) {
            s.flags.fetch_and(uint16_t(~kSlotTouched), std::memory_order_relaxed);
            s.changed_ms.store(kTouchReleasedMs, std::memory_order_relaxed);
        } else {
            // What the control showed when taken: the value before the move, until a move came.
            if (before != kNoCaptureValue && s.value.load(std::memory_order_relaxed) == kNoCaptureValue &&
                s.touch_value.load(std::memory_order_relaxed) == kNoCaptureValue)
                s.touch_value.store(before & 0x7F, std::memory_order_relaxed);
            s.flags.fetch_or(kSlotTouched, std::memory_order_relaxed);
        }
        consume(event);
        return 1;
    }
    const uint32_t last = s.changed_ms.load(std::memory_order_relaxed);
    // The first move after a pause of 200 ms or more saves the value before it. If 40 goes to 41
    // after 50 ms, previous stays; if 60 follows 250 ms later, previous becomes 41. The signed
    // difference also works when the millisecond counter wraps.
    if (last <= kTouchReleasedMs || int32_t(now - last) >= kStartAnnounceMs)
        s.previous.store(s.value.load(std::memory_order_relaxed), std::memory_order_relaxed);
    s.value.store(value, std::memory_order_relaxed);
    // Times up to kTouchReleasedMs are reserved for "no move yet" and "released", so a real time
    // is kept above them. The release order makes the value visible to a reader that acquires this
    // time.
    s.changed_ms.store(now > kTouchReleasedMs ? now : kTouchReleasedMs + 1, std::memory_order_release);
    hand_over(position, object, event);
    return 0;
}

// Answers whether a recorded event may play, and may change its value. In the touch and latch
// modes a parameter without a slot plays as recorded.
bool AutomationMaySend(uint8_t* event, int32_t object, int mode, bool playing, int32_t position) {
    using namespace environment;
    if (mode == kAutomationOff) return false;
    if (mode == kAutomationRead || mode == kAutomationMidi) return true;
    const uint32_t key = CaptureKey(event[0], event[5]);
    int at = FindCaptureSlot(object, key);
    if (mode == kAutomationWrite) {
        const uint8_t category = CaptureCategory(event[0], event[5]);
        // Outside write mode's reach, that is with the category off or the transport stopped,
        // recorded events play unless a slot holds the parameter. Otherwise they are silenced, and
        // a slot is taken even if no hand has moved the control.
        if (!(category_mask() & category) || !playing) return at < 0;
        if (at < 0) at = take_slot(object, key, position);
        if (at < 0) CaptureTable().errors.fetch_or(kCaptureOverflow, std::memory_order_relaxed);
        return false;
    }
    if (at < 0) return true;
    // A held parameter plays what the hand sets, not what was recorded.
    const int32_t v = CaptureTable().slots[size_t(at)].value.load(std::memory_order_relaxed);
    // Touched but not moved yet: there is no value to play, so the recorded one is held back.
    if (v == kNoCaptureValue) return false;
    event[4] = uint8_t((event[4] & 0x80) | (v & 0x7F));
    return true;
}

// Stamps every active slot as released. The slots stay in use; freeing them is not done here.
void AutomationReleaseAll() {
    AutomationCaptureTable& t = CaptureTable();
    const int count = t.count.load(std::memory_order_acquire);
    for (int i = 0; i < count && i < kCaptureSlotCount; ++i) {
        CaptureSlot& s = t.slots[size_t(i)];
        if (s.in_use.load(std::memory_order_acquire) != kSlotActive) continue;
        s.flags.fetch_and(uint16_t(~kSlotTouched), std::memory_order_relaxed);
        s.changed_ms.store(kTouchReleasedMs, std::memory_order_relaxed);
    }
}

bool TakeCapturedMove(CapturedMove* out) {
    AutomationCaptureTable& t = CaptureTable();
    const uint32_t tail = t.tail.load(std::memory_order_relaxed);
    if (tail == t.head.load(std::memory_order_acquire)) return false;
    *out = t.moves[tail % kCapturedMoves];
    // Advanced after the copy, since the writer may reuse the entry as soon as tail moves.
    t.tail.store(tail + 1, std::memory_order_release);
    return true;
}

// Looks through the waiting moves without taking them. It reads tail without synchronisation, so
// it belongs on the reader's side of the ring.
bool CapturedMoveWaiting(int32_t object, uint32_t key) {
    const AutomationCaptureTable& t = CaptureTable();
    const uint32_t head = t.head.load(std::memory_order_acquire);
    for (uint32_t at = t.tail.load(std::memory_order_relaxed); at != head; ++at) {
        const CapturedMove& m = t.moves[at % kCapturedMoves];
        if (m.object == object && CaptureKey(m.status, m.data1) == key) return true;
    }
    return false;
}

} // namespace mizar::midi
