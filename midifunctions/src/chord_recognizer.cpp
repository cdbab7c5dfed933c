#include "midifunctions/chord_recognizer.h"

#include <bit>

namespace mizar::midifunctions {

ChordRecognizer& Chords() {
    static ChordRecognizer c;
    return c;
}

void ChordRecognizerNote(uint8_t key, bool on) {
    ChordRecognizer& c = Chords();
    key &= 0x7f;
    uint32_t bit = 1u << (key & 31);
    if (on)
        c.held[key >> 5].fetch_or(bit);
    else
        c.held[key >> 5].fetch_and(~bit);
}

int ChordRecognizerHeldCount() {
    int n = 0;
    for (auto& w : Chords().held)
        n += std::popcount(w.load());
    return n;
}

void ChordRecognizerReset() {
    ChordRecognizer& c = Chords();
    if (!c.exists.load()) return;
    for (auto& w : c.held)
        w.store(0);
}

} // namespace mizar::midifunctions
