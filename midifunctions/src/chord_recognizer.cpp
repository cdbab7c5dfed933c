/*
 * Turns a stream of six-byte note and controller units into the name of the chord being held.
 * RecognisedChordTextFrom drains a source into the shared analyser through Feed, then Analyse
 * hands the held keys to a Chord, which finds the root and writes the symbol. Another thread can
 * ask for a fresh start through InvalidateChordAnalyser, which touches only two atomic flags; the
 * reset itself runs later, inside the next Feed or Analyse.
 */
#include "midifunctions/chord_recognizer.h"

#include <atomic>
#include <memory>

#include "midifunctions/chords.h"

namespace mizar::midifunctions {

namespace {

// The flags live apart from the analyser so the real-time thread never touches its sets.
constinit std::atomic<bool> g_exists{false};
constinit std::atomic<bool> g_reset_pending{false};
std::unique_ptr<ChordAnalyser> g_analyser;
std::string g_text;

// The exchange reads and clears the flag in one step, so a request that arrives during Reset stays
// pending for the next call.
void reset_if_pending(ChordAnalyser& a) {
    if (g_reset_pending.exchange(false, std::memory_order_acq_rel)) a.Reset();
}

} // namespace

void ChordAnalyser::Feed(const uint8_t* unit, uint32_t ms) {
    if (this == g_analyser.get()) reset_if_pending(*this);
    const uint8_t status = unit[0];
    const int32_t key = unit[5] & 0x7F, value = unit[4] & 0x7F;
    const uint8_t kind = status & 0xF0;
    if (kind == 0x90 && value > 0) {
        held_notes_.insert(key);
        // A key struck again under the pedal is down once more, so lifting the pedal must not drop
        // it.
        if (sustain_down_) sustained_notes_.erase(key);
    } else if (kind == 0x80 || kind == 0x90) {
        if (sustain_down_)
            sustained_notes_.insert(key);
        else if (!sostenuto_down_ || !sostenuto_notes_.count(key))
            held_notes_.erase(key);
    } else if (kind == 0xB0) {
        if (key == 64) {
            sustain_down_ = value > 64;
            if (!sustain_down_) {
                for (int32_t k : sustained_notes_)
                    held_notes_.erase(k);
                sustained_notes_.clear();
            }
        } else if (key == 66) {
            sostenuto_down_ = value > 64;
            if (sostenuto_down_) {
                sostenuto_notes_.insert(held_notes_.begin(), held_notes_.end());
            } else {
                for (int32_t k : sostenuto_notes_)
                    held_notes_.erase(k);
                sostenuto_notes_.clear();
            }
        }
        return;
    } else {
        return;
    }
    // Controllers have returned above, so the history holds only note-ons and note-offs, newest
    // first.
    note_history_.push_front({ms, status, unit[4], unit[5]});
    if (note_history_.size() > kHistory) note_history_.pop_back();
}

std::string ChordAnalyser::Analyse() {
    if (this == g_analyser.get()) reset_if_pending(*this);
    if (held_notes_.size() < 2) return {};
    if (held_notes_.size() == 2) {
        if (note_history_.size() < 2) return {};
        // Unsigned subtraction survives a wrap of the clock: 5 minus 0xFFFFFFFB gives 10 ms.
        const int32_t apart = int32_t(note_history_[0].ms - note_history_[1].ms);
        if (apart >= kStrikeWindowMs) return {};
    }
    Chord chord;
    chord.SetNotes(held_notes_);
    chord.FindRoot();
    return chord.ChordSymbol();
}

void ChordAnalyser::Reset() {
    note_history_.clear();
    held_notes_.clear();
    sustained_notes_.clear();
    sostenuto_notes_.clear();
    sustain_down_ = sostenuto_down_ = false;
}

ChordAnalyser* TheChordAnalyser() {
    return g_analyser.get();
}

const char* RecognisedChordTextFrom(UnitSource take, uint32_t now_ms) {
    uint8_t unit[6];
    while (take && take(unit)) {
        if (!g_analyser) {
            g_analyser = std::make_unique<ChordAnalyser>();
            g_reset_pending.store(false);
            // Published once the analyser is built; until then InvalidateChordAnalyser does
            // nothing, as there are no notes to forget.
            g_exists.store(true, std::memory_order_release);
        }
        g_analyser->Feed(unit, now_ms);
    }
    // g_text owns the characters, so the returned pointer holds until the next call or
    // DestroyChordAnalyser.
    g_text = g_analyser ? g_analyser->Analyse() : std::string();
    return g_text.c_str();
}

void InvalidateChordAnalyser() {
    if (g_exists.load(std::memory_order_acquire)) g_reset_pending.store(true, std::memory_order_release);
}

void DestroyChordAnalyser() {
    g_exists.store(false);
    g_reset_pending.store(false);
    g_analyser.reset();
    g_text.clear();
}

} // namespace mizar::midifunctions
