// Score formats and their layout events.
#include "score/window/score_formats.h"

#include <algorithm>
#include <array>

#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"

namespace mizar::score {

namespace sf = scoreformat;

namespace {

// Upper limit on the steps of one walk, so that a damaged list can't hold the loop for ever.
constexpr int kWalkGuard = 1 << 20;

uint8_t* bytes(song::Addr a) {
    return song::CurrentSong()->ptr(a);
}

// The event is a layout event with both its units inside the list.
bool is_layout_event(song::Addr e) {
    if (song::UnitStatus(e) != sf::kStatus || song::UnitData1(e) != sf::kKind) return false;
    // The unit count is tested before the second unit is looked at, since a shorter event has no
    // second unit to read.
    if (song::EventUnitCount(e) < sf::kUnits) return false;
    const song::Addr second = e + song::ev::kUnit;
    return !song::EventListEndsAt(second) && song::IsContinuationWord(song::UnitWord(second));
}

uint16_t u16(song::Addr e, size_t at) {
    return platform::le16(bytes(e) + at);
}

// Calls f for the layout events in list order and skips other events; f returns false to end the
// walk early. Without a score format for the sequence f is not called.
template <typename F> void for_each_layout_event(int32_t sequence, F&& f) {
    if (!GetScoreFormat(sequence)) return;
    song::Addr e = song::FirstEventAt(song::EventsOfObject(song::kTableScoreFormats, sequence));
    for (int guard = 0; e && !song::EventListEndsAt(e) && guard < kWalkGuard; ++guard) {
        if (is_layout_event(e) && !f(e)) return;
        const song::Addr next = song::NextEvent(e);
        // Addresses must grow from event to event; a step that stays or goes back ends the walk.
        if (next <= e) return;
        e = next;
    }
}

} // namespace

// The shift is a 15-bit two's complement number: bit 14 is the sign and bit 15 is ignored. 0xFFFF
// gives 0x3FFF - 0x4000 = -1.
int32_t DecodeRightShift(uint16_t stored) {
    int32_t v = stored & 0x3FFF;
    if (stored & 0x4000) v -= 0x4000;
    return v;
}

uint16_t EncodeRightShift(int32_t shift) {
    // Clamped to what 15 bits hold, so a large shift stops at the limit and can't change sign. Bit
    // 15 is set on every stored value: 0 is written as 0x8000 and -1 as 0xFFFF.
    shift = std::clamp<int32_t>(shift, -0x4000, 0x3FFF);
    return uint16_t(0x8000 | (uint32_t(shift) & 0x7FFF));
}

song::Addr GetScoreFormat(int32_t sequence) {
    song::SongArena* s = song::CurrentSong();
    // Sequence numbers here are positive multiples of four; others count as having no format.
    if (!s || sequence <= 0 || (sequence & 3)) return 0;
    if (song::ObjectSlotState(s, song::kTableScoreFormats, sequence) > 1) return 0;
    const song::Addr a = song::SongTableLookupInSong(s, song::kTableScoreFormats, sequence);
    // The song's null object is reported as 0 too, so callers need only one test for absence.
    return a && a != song::NullObject(s) ? a : 0;
}

song::Addr GetOrCreateScoreFormat(int32_t sequence, bool create) {
    if (const song::Addr a = GetScoreFormat(sequence)) return a;
    if (!create || !song::CurrentSong() || sequence <= 0 || (sequence & 3)) return 0;
    return song::SongObjectGetOrCreate(song::kTableScoreFormats, sequence, 0);
}

bool ReadScoreLayoutEvent(song::Addr e, ScoreLayoutEvent* out) {
    if (!e || !is_layout_event(e)) return false;
    // With a null out the call is a plain test for a layout event.
    if (out) {
        out->bars = int8_t(bytes(e)[sf::kBars]);
        out->left_shift = int16_t(u16(e, sf::kLeft));
        out->right_shift = DecodeRightShift(u16(e, sf::kRight));
        out->set = u16(e, sf::kSet);
        out->position = song::WordPosition(song::UnitWord(e));
    }
    return true;
}

// Positions match by their 256-wide block: 0x1234 finds events from 0x1200 to 0x12FF. If several
// events of the set lie there, the last one wins.
song::Addr FindScoreLayoutEvent(int32_t sequence, int32_t set, int32_t position) {
    const int32_t tick = position & ~0xFF;
    song::Addr found = 0;
    for_each_layout_event(sequence, [&](song::Addr e) {
        const int32_t at = song::WordPosition(song::UnitWord(e));
        // Stopping here relies on the list being sorted by position, which SetScoreLayoutValue
        // keeps up by inserting in order.
        if (at > tick + 0xFF) return false;
        if (at >= tick && int32_t(u16(e, sf::kSet)) == set) found = e;
        return true;
    });
    return found;
}

int GetScoreLayoutBars(int32_t sequence, int32_t set, int32_t position) {
    const song::Addr e = FindScoreLayoutEvent(sequence, set, position);
    // A result of 0 can mean a stored zero or no event at all.
    return e ? int8_t(bytes(e)[sf::kBars]) : 0;
}

int MakeScoreLayoutUndo(int32_t sequence, int32_t set, const char* text) {
    // The text has to be pending before MakeUndo runs; a null or empty text falls back to the
    // standard one.
    view::SetPendingUndoText(text && *text ? text : kUndoScoreLayout);
    return view::MakeUndo(view::kUndoScoreFormat, sequence, set);
}

// The low byte of mode picks the field and the higher bits are flags. Returns 1 when the value was
// written, 0 when nothing was done and -1 when the format or event could not be created.
int SetScoreLayoutValue(int32_t sequence, int32_t set, int32_t position, int mode, int32_t value) {
    const int field = mode & 0xFF;
    if (field < sf::kBarsField || field > sf::kRightField || !song::CurrentSong()) return 0;
    song::Addr e = FindScoreLayoutEvent(sequence, set, position);
    // A missing event already reads as zero bars, so writing zero needs no new event.
    if (!e && value == 0) return 0;
    if (mode & sf::kWithUndo) {
        // The undo step is made before the first change to the song; a result of 1 gives up the
        // edit.
        if (MakeScoreLayoutUndo(sequence, set, nullptr) == 1) return 0;
    }
    if (!e) {
        if (!GetOrCreateScoreFormat(sequence, true)) return -1;
        std::array<uint8_t, 12> model{};
        platform::put_le32(model.data(), uint32_t(position & ~0xFF) | sf::kStatus);
        model[sf::kKindByte] = sf::kKind;
        // A zero right shift is stored as 0x8000, so the zeroed model alone would not match the
        // encoded form.
        platform::put_le16(model.data() + sf::kRight, EncodeRightShift(0));
        platform::put_le16(model.data() + sf::kSet, uint16_t(set));
        e = song::InsertEventSorted(song::kTableScoreFormats, sequence, position & ~0xFF, model.data(),
                                    sf::kUnits, 2);
        if (!e) return -1;
    }
    uint8_t* p = bytes(e);
    int32_t old = 0;
    switch (field) {
    case sf::kBarsField:
        old = int8_t(p[sf::kBars]);
        break;
    case sf::kLeftField:
        old = int16_t(platform::le16(p + sf::kLeft));
        break;
    default:
        old = DecodeRightShift(platform::le16(p + sf::kRight));
        break;
    }
    // The clamps below apply to the sum, not to the addend: 120 bars plus 20 is stored as 127.
    const int32_t v = (mode & sf::kAdd) ? old + value : value;
    switch (field) {
    case sf::kBarsField:
        p[sf::kBars] = uint8_t(int8_t(std::clamp(v, -128, 127)));
        break;
    case sf::kLeftField:
        platform::put_le16(p + sf::kLeft, uint16_t(int16_t(std::clamp(v, -32768, 32767))));
        break;
    default:
        platform::put_le16(p + sf::kRight, EncodeRightShift(v));
        break;
    }
    if (mode & sf::kPost)
        view::MsgQueuePost(sf::kMsgLayoutChanged, nullptr, song::CurrentSong(), sequence, set, 0, 0);
    return 1;
}

int DeleteScoreLayoutEvents(int32_t sequence, int32_t set, int32_t from) {
    int count = 0;
    for_each_layout_event(sequence, [&](song::Addr e) {
        if (song::WordPosition(song::UnitWord(e)) >= (from & ~0xFF) && int32_t(u16(e, sf::kSet)) == set) {
            // Events are only marked during the walk and the list is compacted once afterwards, so
            // the addresses the walk steps through stay valid.
            song::MarkEventDeleted(e);
            ++count;
        }
        return true;
    });
    if (count) song::CompactEventList(song::kTableScoreFormats, sequence, true);
    return count;
}

} // namespace mizar::score
