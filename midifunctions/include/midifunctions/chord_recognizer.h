#pragma once
// The chord recogniser of incoming notes, as far as the MIDI engine uses it so far: the notes its
// analyser holds, which a playback reset makes it forget. Any thread: the held keys are atomic.
#include <array>
#include <atomic>
#include <cstdint>

namespace mizar::midifunctions {

struct ChordRecognizer {
    std::atomic<bool> exists{false};
    std::array<std::atomic<uint32_t>, 4> held{}; // one bit per key
};
ChordRecognizer& Chords();

// Notes into the analyser (a note-on with velocity 0 releases the key).
void ChordRecognizerNote(uint8_t key, bool on);
int ChordRecognizerHeldCount();
// When the recogniser exists, its analyser forgets the notes it holds.
void ChordRecognizerReset();

} // namespace mizar::midifunctions
