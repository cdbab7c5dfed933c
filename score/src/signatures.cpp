// Time signature lookup over the current song's signature list.
#include "score/signatures.h"

#include "app/platform/alert.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/model_state.h"

namespace mizar::score {

namespace {

// Compared with the high four bits of the status, so the low four may vary.
constexpr uint8_t kSignatureStatus = 0x10;

// The denominator is a power of two given by its exponent: code 3 means eighths, so 6 with code 3
// makes a beat an eighth of a whole note and a bar six beats.
SignatureContext from_event(uint8_t numerator, uint8_t code, int32_t start, int32_t first_bar) {
    SignatureContext c;
    c.numerator = numerator & 63;
    c.denominator_code = code & 7;
    if (c.numerator < 1 || c.denominator_code > 6) {
        // A damaged signature is reported once and counts as 4/4.
        if (Signatures().reports++ == 0) app::ShowAlert(1, "[1][Illegal signature(2)][Cancel]");
        c.numerator = 4;
        c.denominator_code = 2;
    }
    c.beat_length = kWholeNoteTicks >> c.denominator_code;
    c.bar_length = c.beat_length * c.numerator;
    c.start = start;
    c.first_bar = first_bar;
    return c;
}

} // namespace

SignatureState& Signatures() {
    static SignatureState s;
    return s;
}

SignatureContext SelectSignatureAt(int32_t position, int32_t sequence) {
    (void)sequence;
    // 4/4 from bar 1 holds when there is no song, no usable list or no signature in it.
    SignatureContext c = from_event(4, 2, kBar1, 0);
    song::SongArena* s = song::CurrentSong();
    if (s && song::ObjectSlotState(s, song::kTableSignatures, 0) <= 1) {
        song::Addr list = song::EventsOfObject(song::kTableSignatures, 0);
        bool first = true;
        for (song::Addr e = song::FirstEventAt(list); !song::EventListEndsAt(e); e = song::NextEvent(e)) {
            if ((song::UnitStatus(e) & 0xF0) != kSignatureStatus) continue;
            int32_t at = song::WordPosition(song::UnitWord(e));
            // Relies on the list being in order of position. The first signature is taken even
            // when it lies after the position asked for.
            if (at > position && !first) break;
            // Signatures start on bars: the bars between the previous one and this one count
            // whole (a signature inside a bar starts a new bar there).
            int32_t bars = c.first_bar;
            if (!first && at > c.start) {
                int64_t span = int64_t(at - c.start) >> 8;
                // Rounds up to whole bars: with 100 ticks to a bar, a span of 250 counts as (250 +
                // 99) / 100 = 3.
                bars += int32_t((span + c.bar_length - 1) / c.bar_length);
            }
            if (first && at > kBar1) at = kBar1; // the first signature counts from bar 1
            // The first signature starts at bar 1 wherever its event lies; later ones keep their
            // own position.
            c = from_event(song::UnitData1(e), song::UnitData2(e), first ? kBar1 : at, first ? 0 : bars);
            first = false;
        }
    }
    // The answer is also left in the shared state, so each lookup replaces the previous one there.
    Signatures().current = c;
    return c;
}

BarPosition ComputeBarPositionAt(int32_t position, int32_t sequence, int32_t division_length) {
    SignatureContext c = SelectSignatureAt(position, sequence);
    BarPosition b;
    int64_t ticks = (int64_t(position) - c.start) >> 8;
    // Rounds down before the start too, which keeps rest from going negative: tick -1 with 100 to
    // a bar is bar -1, rest 99.
    int64_t bars = ticks >= 0 ? ticks / c.bar_length : -((-ticks + c.bar_length - 1) / c.bar_length);
    int64_t rest = ticks - bars * c.bar_length;
    b.bar = int32_t(c.first_bar + bars);
    b.bar_start = int32_t(c.start + ((bars * c.bar_length) << 8));
    b.beat = int32_t(rest / c.beat_length);
    rest -= int64_t(b.beat) * c.beat_length;
    // Prevents a division by zero. With beats of 100 and divisions of 20, a rest of 130 gives beat
    // 1, division 1, tick 10, all counted from 0.
    if (division_length < 1) division_length = 1;
    b.division = int32_t(rest / division_length);
    b.tick = int32_t(rest - int64_t(b.division) * division_length);
    return b;
}

} // namespace mizar::score
