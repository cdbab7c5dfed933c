#pragma once
// The chord held at the MIDI inputs: the keys that sound (with the sustain and sostenuto
// pedals), and their chord symbol once three keys sound, or two struck together. The analyser
// runs on the GUI thread; only InvalidateChordAnalyser may be called from the real-time thread.
#include <cstdint>
#include <deque>
#include <set>
#include <string>

namespace mizar::midifunctions {

// One note event of the history. The time is kept apart from the status byte so that the
// two-key test compares milliseconds only.
struct NoteRecord {
    uint32_t ms = 0;
    uint8_t status = 0;
    uint8_t data2 = 0, data1 = 0;
};

class ChordAnalyser {
public:
    static constexpr size_t kHistory = 100;
    static constexpr int32_t kStrikeWindowMs = 100;

    // One 6-byte event unit (status at 0, first data byte at 5, second at 4), arrived at `ms`.
    void Feed(const uint8_t* unit, uint32_t ms);
    std::string Analyse();
    void Reset();

    const std::set<int32_t>& held() const { return held_notes_; }
    const std::deque<NoteRecord>& history() const { return note_history_; }

private:
    std::deque<NoteRecord> note_history_; // most recent first
    std::set<int32_t> held_notes_;
    std::set<int32_t> sustained_notes_;
    std::set<int32_t> sostenuto_notes_;
    bool sustain_down_ = false;
    bool sostenuto_down_ = false;
};

// The program's analyser; null until the first event arrived.
ChordAnalyser* TheChordAnalyser();
// Takes every pending unit from `take` (each stamped `now_ms`), feeding the analyser (made at the
// first unit), and answers the held chord's symbol or an empty text. The text stays valid until
// the next call. GUI thread.
using UnitSource = bool (*)(uint8_t* unit);
const char* RecognisedChordTextFrom(UnitSource take, uint32_t now_ms);
// The engine's playing state was reset: the analyser forgets its keys and pedals at its next
// use. Real-time safe (one atomic store); nothing happens before an analyser exists.
void InvalidateChordAnalyser();
// Ends the analyser (program exit, and between tests).
void DestroyChordAnalyser();

} // namespace mizar::midifunctions
