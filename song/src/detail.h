#pragma once
// Helpers shared by the song model's sources: the current song and unit access on it.
#include <cstdint>
#include <vector>

#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/model_state.h"

namespace mizar::song::detail {

inline SongArena* S() {
    return SongModel().current;
}
inline uint8_t* P(Addr a) {
    return S()->ptr(a);
}
inline uint32_t W(Addr a) {
    return platform::le32(P(a));
}
inline void PutW(Addr a, uint32_t v) {
    platform::put_le32(P(a), v);
}
inline int16_t I16(Addr a) {
    return int16_t(platform::le16(P(a)));
}
inline void PutI16(Addr a, int32_t v) {
    platform::put_le16(P(a), uint16_t(v));
}
inline int32_t I32(Addr a) {
    return int32_t(W(a));
}
inline uint8_t B(Addr a) {
    return *P(a);
}
inline void PutB(Addr a, uint8_t v) {
    *P(a) = v;
}

// Posts an internal change message through the view engine's hook, when it is installed.
inline void Post(int code, int32_t sequence, Addr event) {
    if (auto f = SongModel().services.post_message) f(code, sequence, event);
}

// Follows an address across a shift that may have moved the window.
class Tracker {
public:
    Tracker() : mark_(SongModel().window_delta_total) {}
    Addr operator()(Addr a) {
        uint32_t now = SongModel().window_delta_total;
        a += now - mark_;
        mark_ = now;
        return a;
    }

private:
    uint32_t mark_;
};

// The object of sequence-table-like number n, or 0 when the slot holds no object.
inline Addr ObjectOrZero(uint32_t table, int32_t n) {
    if (ObjectSlotState(S(), table, n) > 1) return 0;
    return SongTableLookupInSong(S(), table, n);
}

// Replaces the event list of object n (from its first unit through its end unit) with `units`,
// which must end with an end unit. Answers false when the space could not be had.
bool ReplaceEventList(uint32_t table, int32_t n, const std::vector<uint8_t>& units);

// The units of an event list from its first unit through its end unit.
std::vector<uint8_t> CopyListUnits(SongArena* song, Addr list);

} // namespace mizar::song::detail
