#pragma once
// The program's small music theory: spelled notes (a pitch and the accidental it is written
// with), keys (a tonic, a mode and a spelling per pitch class) and chords (spelled notes, their
// intervals above a root, and the root), with root finding and chord symbols. Pure computation;
// each object belongs to the thread of its owner.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace mizar::midifunctions {

// How a pitch class is written (not by how much it is raised): pitch class 0 with Sharp is B#.
enum Accidental : int32_t { DoubleFlat = 0, Flat = 1, Natural = 2, Sharp = 3, DoubleSharp = 4 };
enum KeyMode : int32_t { Major = 1, Minor = 2, Chromatic = 3 };
enum TriadKind : int32_t {
    OtherTriad = 1,
    MajorTriad = 2,
    MinorTriad = 3,
    AugmentedTriad = 4,
    DiminishedTriad = 5,
    Sus4Triad = 6,
    Sus2Triad = 7,
    FifthOnly = 8,
};

// The written name of a pitch class with an accidental code ("C#", "Cbb", "Cx"); a plain table
// lookup that also answers invalid pairs; codes outside 0..4 read as Natural.
std::string SpellPitchClass(int pitch_class, int32_t accidental);
bool IsValidSpelling(int pitch_class, int32_t accidental);
bool IsBlackKey(int pitch_class);
// 0..6: the shorter way round the circle of pitch classes.
int PitchClassDistance(int a, int b);
bool IntervalsAre(const std::set<int32_t>& intervals, std::initializer_list<int32_t> values);

class MusicalKey;

class SpelledNote {
public:
    SpelledNote() = default;
    SpelledNote(int32_t pitch, int32_t accidental);
    // A note exactly as given, its accidental not normalised.
    static SpelledNote Raw(int32_t pitch, int32_t accidental);

    int32_t pitch() const { return pitch_; }
    int32_t accidental() const { return accidental_; }
    int pitch_class() const { return pitch_ % 12; }
    void SetPitch(int32_t p);
    void SetPitchClass(int pc);
    void SetAccidental(int32_t a);
    void SpellFlatter();
    void SpellSharper();
    void SpellInKey(const MusicalKey& key);
    std::string NoteName() const;
    bool operator==(const SpelledNote&) const = default;

private:
    int32_t pitch_ = 0;
    int32_t accidental_ = Natural;
};

class MusicalKey {
public:
    MusicalKey();
    MusicalKey(const SpelledNote& tonic, int32_t mode);

    const SpelledNote& tonic() const { return tonic_; }
    int32_t mode() const { return mode_; }
    void SetTonic(const SpelledNote& note);
    void SetMode(int32_t mode);
    void SetKey(const SpelledNote& note, int32_t mode);
    int KeySignatureCount() const; // sharps (positive) or flats (negative)
    int32_t SpellingAt(int offset) const;
    void SetSpellingAt(int offset, int32_t accidental);
    int32_t SpellingOf(const SpelledNote& note) const { return spelling_[size_t(note.pitch() % 12)]; }
    int DegreeCount() const { return mode_ == Chromatic ? 12 : 7; }
    int DegreePitchClass(int degree) const;
    std::set<int32_t> ScalePitchClasses() const;
    const std::array<int32_t, 12>& spelling() const { return spelling_; }

private:
    void ComputeSpellings();
    SpelledNote tonic_;
    int32_t mode_ = Major;
    std::array<int32_t, 12> spelling_{};
};

class Chord {
public:
    Chord() = default;
    Chord(int32_t pitch, int32_t accidental, int32_t kind);

    void Clear();
    // The chord of these MIDI pitches, its lowest note as root.
    void SetNotes(const std::set<int32_t>& pitches);
    void AddNote(const SpelledNote& note);
    void AddInterval(int32_t interval);
    void SetRoot(const SpelledNote& note);
    const SpelledNote& Root() const { return root_; }
    bool HasRoot() const { return has_root_; }
    const std::vector<SpelledNote>& notes() const { return notes_; }
    const SpelledNote& LowestNote() const { return notes_.front(); }
    const SpelledNote& HighestNote() const { return notes_.back(); }
    int BassInterval();
    bool HasPitchClass(int pc);
    bool HasInterval(int32_t interval);
    int32_t IntervalAt(int k);
    const std::set<int32_t>& intervals();
    bool HasIntervalOtherThan(int32_t x);
    const SpelledNote& NoteOfInterval(int k);
    int PitchClassOfInterval(int k) { return NoteOfInterval(k).pitch_class(); }
    std::set<int32_t> PitchClasses();
    int32_t GetTriadKind();
    void SetKind(int32_t kind);
    void ReplaceIntervals(int32_t lo, int32_t hi, int32_t target);
    bool IsClosePosition() const;
    void RecomputeIntervals();
    int RootScore(const SpelledNote& candidate);
    void FindRoot();
    void RespellRoot();
    int ChordSignatureCount();
    int32_t ChordKeyMode();
    MusicalKey ImpliedKey();
    bool bass_single() { return (void)intervals(), bass_single_; }

    // Chord symbols: "C  7", "A m ", "C   / E".
    std::string ChordSymbol();
    std::string ChordSymbolClose();
    std::string ChordSymbolWithBass();
    std::string ChordSymbolSuffix();
    std::string TriadSuffix();
    std::string ExtensionText();

private:
    bool insert_note(const SpelledNote& note); // false when the pitch is there already
    std::vector<SpelledNote> notes_;           // by pitch, one per pitch
    std::set<int32_t> intervals_;
    SpelledNote root_;
    bool has_root_ = false;
    bool intervals_stale_ = false;
    bool bass_single_ = false;
};

} // namespace mizar::midifunctions
