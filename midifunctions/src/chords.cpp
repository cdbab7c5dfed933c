/*
 * Names chords from sets of pitches and spells notes to suit a key. SpelledNote pairs a pitch with
 * an accidental code, MusicalKey holds a spelling for each of the twelve pitch classes, and Chord
 * keeps its notes sorted by pitch along with the intervals above its root. The usual path is
 * SetNotes, FindRoot, ChordSymbol. SetRoot only marks the intervals stale and the next call of
 * intervals() rebuilds them, so intervals_ and bass_single_ are current only after that call.
 * MusicalKey in turn uses Chord: it builds a triad on its tonic to count the key signature.
 */
#include "midifunctions/chords.h"

#include <algorithm>
#include <cstdlib>

namespace mizar::midifunctions {

namespace {

// The % operator keeps the sign of its left side, so the second step lifts negative values: -1
// becomes 11.
int mod12(int v) {
    return ((v % 12) + 12) % 12;
}

// The valid accidental codes of each pitch class.
constexpr uint8_t kValid[12] = {
    0b01101, // 0: Dbb, C, B#
    0b11010, // 1: Db, C#, Bx
    0b10101, // 2: Ebb, D, Cx
    0b01011, // 3: Fbb, Eb, D#
    0b10110, // 4: Fb, E, Dx
    0b01101, // 5: Gbb, F, E#
    0b11010, // 6: Gb, F#, Ex
    0b10101, // 7: Abb, G, Fx
    0b01010, // 8: Ab, G#
    0b10101, // 9: Bbb, A, Gx
    0b01011, // 10: Cbb, Bb, A#
    0b10110, // 11: Cb, B, Ax
};

// Codes run from double flat at 0 through natural at 2 to double sharp at 4, and each is a bit
// number in kValid. The range test comes first, so an odd code never reaches the shift.
bool valid(int pc, int32_t a) {
    return a >= 0 && a <= 4 && (kValid[pc] >> a) & 1;
}
int32_t smallest_valid(int pc) {
    for (int32_t a = 0; a <= 4; ++a)
        if (valid(pc, a)) return a;
    return Natural;
}
int32_t largest_valid(int pc) {
    for (int32_t a = 4; a >= 0; --a)
        if (valid(pc, a)) return a;
    return Natural;
}
// Steps down to the next code the pitch class allows: class 1 has no natural, so C# (3) goes
// straight to Db (1). With nothing lower, the lowest valid code stays.
int32_t flatter(int pc, int32_t a) {
    if (a < 0 || a > 4) return smallest_valid(pc);
    for (int32_t b = a - 1; b >= 0; --b)
        if (valid(pc, b)) return b;
    return smallest_valid(pc);
}
int32_t sharper(int pc, int32_t a) {
    if (a < 0 || a > 4) return largest_valid(pc);
    for (int32_t b = a + 1; b <= 4; ++b)
        if (valid(pc, b)) return b;
    return largest_valid(pc);
}
// Maps a code that does not fit to one that does. Natural on a black key becomes sharp for classes
// 1 and 6 and flat for 3, 8 and 10. Otherwise a code that is too sharp moves down and one that is
// too flat moves up: class 2 with a sharp (3) becomes a plain D (2).
int32_t normalised(int pc, int32_t a) {
    if (valid(pc, a)) return a;
    if (a == Natural && IsBlackKey(pc)) return (pc == 1 || pc == 6) ? Sharp : Flat;
    const bool flatten = (pc == 4 || pc == 11) ? (a >= 2 && a <= 4) : (a >= 3 && a <= 4);
    return flatten ? flatter(pc, a) : sharper(pc, a);
}

constexpr int kNaturalPc[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr int kMajorOffsets[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr int kMinorOffsets[7] = {0, 2, 3, 5, 7, 8, 10};
// For each semitone step above the tonic, the distance to the neighbour whose letter it borrows; 0
// keeps the step's own spelling. Each nonzero entry leads to a step whose entry is 0, so
// ComputeSpellings can update the table in place.
constexpr int kMinorShift[12] = {0, 1, 0, 0, -1, 0, -1, 0, 0, -1, 0, -1};
constexpr int kMajorShift[12] = {0, -1, 0, 1, 0, 0, -1, 0, 1, 0, 1, 0};

// The row depends on how many different intervals sound (up to 2, 3, 4 to 6, 7 or more); the
// column is the distance in semitones from a candidate root up to a chord tone.
constexpr int kWeights[4][12] = {
    {3, 0, 0, 2, 2, 0, 0, 1, 0, 0, 2, 2},
    {18, 0, 2, 12, 12, 2, 2, 14, 1, 2, 5, 5},
    {18, 0, 3, 12, 12, 3, 3, 14, 0, 3, 3, 3},
    {18, 8, 8, 12, 12, 6, 5, 14, 4, 4, 10, 10},
};

} // namespace

std::string SpellPitchClass(int pc, int32_t a) {
    pc = mod12(pc);
    auto letter_and = [&](const char* letters, const char* marks, bool always) {
        std::string s(1, letters[pc]);
        if (always || marks[pc] != ' ') s += marks[pc];
        return s;
    };
    auto flat = [&] {
        std::string s(1, "DDEEFGGAABBC"[pc]);
        s += 'b';
        if ("b b  b b b  "[pc] != ' ') s += 'b';
        return s;
    };
    switch (a) {
    case DoubleFlat:
        // Classes 3 and 10 allow both a flat and a double flat, and flat() yields the single one
        // for them, so the double flat needs its own case. Classes 1 and 6 are the same on the
        // sharp side.
        if (pc == 10) return "Cbb";
        if (pc == 3) return "Fbb";
        return flat();
    case Flat:
        return flat();
    case Sharp:
        return letter_and("BCCDDEFFGGAA", "##x#x##x#x#x", true);
    case DoubleSharp:
        if (pc == 6) return "Ex";
        if (pc == 1) return "Bx";
        return letter_and("BCCDDEFFGGAA", "##x#x##x#x#x", true);
    default:
        return letter_and("CCDEEFFGGABB", " # b  # # b ", false);
    }
}

bool IsValidSpelling(int pitch_class, int32_t accidental) {
    return valid(mod12(pitch_class), accidental);
}

bool IsBlackKey(int pc) {
    pc = mod12(pc);
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

// Takes the shorter way round the octave, so the result is 0 to 6: classes 0 and 7 are 5 apart.
int PitchClassDistance(int a, int b) {
    int d = std::abs(mod12(b) - mod12(a));
    return d >= 7 ? 12 - d : d;
}

// The set is walked in ascending order, so the values must be listed ascending too. A different
// number of elements counts as no match.
bool IntervalsAre(const std::set<int32_t>& set, std::initializer_list<int32_t> values) {
    return std::equal(set.begin(), set.end(), values.begin(), values.end());
}

// ---- SpelledNote ---------------------------------------------------------------------------

SpelledNote::SpelledNote(int32_t pitch, int32_t accidental) {
    // The pitch goes first because SetAccidental checks the code against the current pitch class.
    SetPitch(pitch);
    SetAccidental(accidental);
}

SpelledNote SpelledNote::Raw(int32_t pitch, int32_t accidental) {
    SpelledNote n;
    n.SetPitch(pitch);
    n.accidental_ = accidental;
    return n;
}

void SpelledNote::SetPitch(int32_t p) {
    pitch_ = std::clamp(p, 0, 127);
}

// Stays in the same octave: pitch 61 set to class 4 becomes 60 + 4 = 64. The accidental is left as
// it was, so a caller that needs a fitting one sets it afterwards.
void SpelledNote::SetPitchClass(int pc) {
    SetPitch(pitch_ / 12 * 12 + mod12(pc));
}

void SpelledNote::SetAccidental(int32_t a) {
    accidental_ = normalised(pitch_class(), a);
}

void SpelledNote::SpellFlatter() {
    accidental_ = flatter(pitch_class(), accidental_);
}

void SpelledNote::SpellSharper() {
    accidental_ = sharper(pitch_class(), accidental_);
}

void SpelledNote::SpellInKey(const MusicalKey& key) {
    accidental_ = key.SpellingOf(*this);
}

std::string SpelledNote::NoteName() const {
    return SpellPitchClass(pitch_class(), accidental_);
}

// ---- MusicalKey ----------------------------------------------------------------------------

MusicalKey::MusicalKey() {
    SetTonic(SpelledNote(0, Natural));
}

MusicalKey::MusicalKey(const SpelledNote& tonic, int32_t mode) : mode_(mode) {
    SetTonic(tonic);
}

void MusicalKey::SetTonic(const SpelledNote& note) {
    tonic_ = SpelledNote::Raw(note.pitch_class(), Natural);
    tonic_.SetAccidental(note.accidental());
    ComputeSpellings();
}

void MusicalKey::SetMode(int32_t mode) {
    if (mode == mode_) return;
    mode_ = mode;
    ComputeSpellings();
}

void MusicalKey::SetKey(const SpelledNote& note, int32_t mode) {
    // Written directly and not through SetMode, so the table is built once, with the new mode and
    // tonic both in place.
    mode_ = mode;
    SetTonic(note);
}

int MusicalKey::KeySignatureCount() const {
    Chord c(tonic_.pitch(), tonic_.accidental(), OtherTriad);
    c.SetKind(mode_ == Minor ? MinorTriad : MajorTriad);
    return c.ChordSignatureCount();
}

// Spells the seven scale tones from the key signature first, then derives the remaining classes
// from their scale neighbours. The second pass reads what the first wrote, so the order matters.
void MusicalKey::ComputeSpellings() {
    const int n = KeySignatureCount();
    int32_t letters[7];
    std::fill(std::begin(letters), std::end(letters), int32_t(Natural));
    // Letters are indexed from C. Sharps start at F and go up by fifths (F, C, G, ...), flats
    // start at B and go up by fourths (B, E, A, ...). A count above 7 begins a second round, which
    // gives double accidentals.
    if (n > 0)
        for (int k = 0, i = 3; k < n; ++k, i = (i + 4) % 7)
            ++letters[i];
    else if (n < 0)
        for (int k = 0, i = 6; k < -n; ++k, i = (i + 3) % 7)
            --letters[i];
    spelling_.fill(Natural);
    // Subtracting 2, the code of natural, turns a code into semitones: in G major F carries code
    // 3, so class 5 + 3 - 2 = 6 is marked sharp.
    for (int i = 0; i < 7; ++i)
        spelling_[size_t(mod12(kNaturalPc[i] + letters[i] - 2))] = letters[i];
    const int* shift = mode_ == Minor ? kMinorShift : kMajorShift;
    for (int d = 0; d < 12; ++d) {
        const int t = mod12(tonic_.pitch_class() + d), s = shift[d];
        // In C major step 1 has shift -1, so it takes natural (2) from class 0 and gets 2 + 1 = 3,
        // a C#. Step 3 has shift 1, takes 2 from class 4 and gets 1, an Eb.
        spelling_[size_t(t)] = spelling_[size_t(mod12(t + s))] - s;
    }
}

int32_t MusicalKey::SpellingAt(int offset) const {
    return spelling_[size_t(mod12(tonic_.pitch_class() + offset))];
}

void MusicalKey::SetSpellingAt(int offset, int32_t accidental) {
    spelling_[size_t(mod12(tonic_.pitch_class() + offset))] = accidental;
}

// A negative degree falls back to the tonic, and degrees past the end of the scale wrap round to
// its start.
int MusicalKey::DegreePitchClass(int d) const {
    if (d < 0) return tonic_.pitch_class();
    if (mode_ == Chromatic) return mod12(tonic_.pitch_class() + d % 12);
    const int* offsets = mode_ == Minor ? kMinorOffsets : kMajorOffsets;
    return mod12(tonic_.pitch_class() + offsets[d % 7]);
}

std::set<int32_t> MusicalKey::ScalePitchClasses() const {
    std::set<int32_t> out;
    for (int d = 0; d < DegreeCount(); ++d)
        out.insert(DegreePitchClass(d));
    return out;
}

// ---- Chord ---------------------------------------------------------------------------------

Chord::Chord(int32_t pitch, int32_t accidental, int32_t kind) {
    SetRoot(SpelledNote::Raw(pitch, accidental));
    SetKind(kind);
}

void Chord::Clear() {
    *this = Chord{};
}

// Keeps notes_ sorted by pitch and free of duplicates, so that notes_.front() is the bass. A pitch
// that is already there keeps its old spelling.
bool Chord::insert_note(const SpelledNote& note) {
    auto at = std::lower_bound(notes_.begin(), notes_.end(), note.pitch(),
                               [](const SpelledNote& n, int32_t p) { return n.pitch() < p; });
    if (at != notes_.end() && at->pitch() == note.pitch()) return false;
    notes_.insert(at, note);
    return true;
}

// Clearing drops the root as well, so AddNote takes the first and lowest pitch as a provisional
// root until FindRoot chooses one.
void Chord::SetNotes(const std::set<int32_t>& pitches) {
    Clear();
    for (int32_t p : pitches)
        AddNote(SpelledNote(p, Natural));
}

void Chord::AddNote(const SpelledNote& note) {
    insert_note(note);
    if (!has_root_) SetRoot(LowestNote());
    intervals_.insert(mod12(note.pitch_class() - root_.pitch_class()));
}

void Chord::AddInterval(int32_t i) {
    // Puts the new tone between 53 and 64: on root class 0, interval 7 gives 55, while interval 4
    // gives 52 and moves up to 64.
    int32_t pitch = mod12(root_.pitch_class() + i) + 48;
    if (pitch < 53) pitch += 12;
    insert_note(SpelledNote(pitch, Natural));
    intervals_.insert(i);
}

void Chord::SetRoot(const SpelledNote& note) {
    root_ = note;
    has_root_ = true;
    intervals_stale_ = !notes_.empty();
}

// Besides the intervals, this finds whether the bass's pitch class sounds in one note only.
// ExtensionText uses that to leave such a bass to the part after the slash.
void Chord::RecomputeIntervals() {
    intervals_.clear();
    bass_single_ = true;
    if (!notes_.empty()) {
        const int32_t bass = mod12(LowestNote().pitch_class() - root_.pitch_class());
        for (size_t k = 0; k < notes_.size(); ++k) {
            const int32_t i = mod12(notes_[k].pitch_class() - root_.pitch_class());
            intervals_.insert(i);
            if (k > 0 && i == bass) bass_single_ = false;
        }
    }
    intervals_stale_ = false;
}

const std::set<int32_t>& Chord::intervals() {
    if (intervals_stale_) RecomputeIntervals();
    return intervals_;
}

int Chord::BassInterval() {
    return mod12(LowestNote().pitch_class() - root_.pitch_class());
}

bool Chord::HasInterval(int32_t i) {
    return intervals().count(i) != 0;
}

bool Chord::HasPitchClass(int pc) {
    return HasInterval(mod12(pc - root_.pitch_class()));
}

int32_t Chord::IntervalAt(int k) {
    const auto& set = intervals();
    if (k < 0 || k >= int(set.size())) return 0;
    return *std::next(set.begin(), k);
}

bool Chord::HasIntervalOtherThan(int32_t x) {
    for (int32_t i : intervals())
        if (i != 0 && i != 3 && i != 4 && i != 7 && i != x) return true;
    return false;
}

const SpelledNote& Chord::NoteOfInterval(int k) {
    const int32_t want = IntervalAt(k);
    for (const SpelledNote& n : notes_)
        if (mod12(n.pitch_class() - root_.pitch_class()) == want) return n;
    return LowestNote();
}

std::set<int32_t> Chord::PitchClasses() {
    std::set<int32_t> out;
    for (int32_t i : intervals())
        out.insert(mod12(root_.pitch_class() + i));
    return out;
}

// The order of the tests settles mixed chords. A major third wins over a minor one, which
// ExtensionText then reads as #9, and a sus chord needs a fifth and no third. A minor third with a
// raised but no diminished or perfect fifth, {0, 3, 8}, falls through to OtherTriad.
int32_t Chord::GetTriadKind() {
    const auto has = [&](int32_t i) { return HasInterval(i); };
    if (has(4)) return has(8) && !has(7) ? AugmentedTriad : MajorTriad;
    if (has(3)) {
        if (has(6) && !has(7)) return DiminishedTriad;
        if (has(7) || !has(8)) return MinorTriad;
    }
    if (has(7)) {
        if (has(5)) return Sus4Triad;
        if (has(2)) return Sus2Triad;
        if (intervals().size() == 2) return FifthOnly;
        return OtherTriad;
    }
    return OtherTriad;
}

// Moves each note whose interval lies in lo..hi by the distance to target, and merges notes that
// land on the same pitch. If nothing moves, the old notes go back and the intervals stay
// untouched.
void Chord::ReplaceIntervals(int32_t lo, int32_t hi, int32_t target) {
    if (notes_.empty()) return;
    std::vector<SpelledNote> before = notes_;
    notes_.clear();
    bool changed = false;
    for (const SpelledNote& n : before) {
        const int32_t i = mod12(n.pitch() - root_.pitch());
        if (i >= lo && i <= hi) {
            insert_note(SpelledNote(n.pitch() + target - i, Natural));
            changed = true;
        } else {
            insert_note(n);
        }
    }
    if (!changed) {
        notes_ = std::move(before);
        return;
    }
    // Brings the set up to date first; if it stayed stale, a later rebuild would throw away the
    // edits below.
    intervals();
    for (int32_t i = lo; i <= hi; ++i)
        intervals_.erase(i);
    // Inserted after the erasing because the target may lie inside the range, as 7 does in 4..9.
    intervals_.insert(target);
}

// Bends the present notes to the wanted triad, then adds the tones still lacking. Turning C Eb G
// into a major triad moves interval 3 to 4, so Eb becomes E and nothing has to be added. Kinds
// outside the table leave the chord as it is.
void Chord::SetKind(int32_t kind) {
    struct Move {
        int32_t lo, hi, target;
    };
    struct Shape {
        std::vector<Move> moves;
        std::vector<int32_t> ensured;
    };
    static const Shape kShapes[7] = {
        {{{3, 3, 4}, {6, 8, 7}}, {0, 4, 7}},
        {{{4, 4, 3}, {6, 8, 7}}, {0, 3, 7}},
        {{{3, 3, 4}, {6, 7, 8}}, {0, 4, 8}},
        {{{4, 4, 3}, {7, 8, 6}}, {0, 3, 6}},
        {{{3, 4, 5}, {6, 8, 7}}, {0, 5, 7}},
        {{{3, 4, 2}, {6, 8, 7}}, {0, 2, 7}},
        {{{4, 9, 7}, {1, 3, 0}, {10, 11, 12}}, {0, 7}},
    };
    if (kind < MajorTriad || kind > FifthOnly) return;
    const Shape& shape = kShapes[kind - MajorTriad];
    for (const Move& m : shape.moves)
        ReplaceIntervals(m.lo, m.hi, m.target);
    for (int32_t i : shape.ensured)
        if (!HasInterval(i)) AddInterval(i);
}

bool Chord::IsClosePosition() const {
    return HighestNote().pitch() - LowestNote().pitch() < 13;
}

// Rates how well a pitch class serves as root; higher is better. For C E G the second row gives C
// 18 + 12 + 14 = 44, E 1 + 18 + 12 = 31 and G 2 + 2 + 18 = 22.
int Chord::RootScore(const SpelledNote& candidate) {
    const auto& set = intervals();
    if (notes_.empty() || set.empty()) return 0;
    const int c = candidate.pitch_class(), low = LowestNote().pitch_class();
    // These fixed shapes are measured from the current root, which after SetNotes is the lowest
    // note. C F# B thus points to D, two semitones above the bass, although D does not sound.
    if (IntervalsAre(set, {0, 6, 11}) && c == mod12(low + 2)) return 33;
    if (IntervalsAre(set, {0, 4, 9, 10}) && c == low) return 45;
    if (IntervalsAre(set, {0, 2, 6, 11}) && c == mod12(low + 2)) return 45;
    if (IntervalsAre(set, {0, 3, 6, 10}) && c == low) return 48;
    if (set.size() == 2 && notes_.size() == 3 && IntervalsAre(set, {0, 7}) && c == low) return 5;
    const int n = int(set.size());
    const int table = n <= 2 ? 0 : n == 3 ? 1 : n <= 6 ? 2 : 3;
    int score = 0;
    for (int k = 0; k < n; ++k) {
        const int w = kWeights[table][mod12(PitchClassOfInterval(k) - c)];
        score += (table == 3 && k < 3) ? 4 * w : w;
    }
    return score;
}

// Tries all twelve pitch classes, sounding or not. The root is replaced only after the loop,
// because RootScore and HasPitchClass measure from the current one.
void Chord::FindRoot() {
    if (notes_.empty()) return;
    SpelledNote best(0, Natural);
    int best_score = 0;
    const int low = LowestNote().pitch_class();
    for (int p = 0; p < 12; ++p) {
        const SpelledNote candidate(p, Natural);
        const int s = RootScore(candidate);
        if (s > best_score) {
            best = candidate;
            best_score = s;
        } else if (s == best_score) {
            // On a tie a sounding note beats a silent one, then the one nearer the bass wins, and
            // then the earlier one. C, E and G# score 31 each in an augmented triad, so with E in
            // the bass the root is E.
            const bool best_tone = HasPitchClass(best.pitch_class()), cand_tone = HasPitchClass(p);
            if (best_tone && !cand_tone) continue;
            if (cand_tone && !best_tone) {
                best = candidate;
                continue;
            }
            if (PitchClassDistance(p, low) < PitchClassDistance(best.pitch_class(), low)) best = candidate;
        }
    }
    SetRoot(best);
    RespellRoot();
}

// Chooses the enharmonic name with the smallest key signature; ties keep the present name. A major
// triad on C# counts 7, on Db 5 and on Bx 19, so Db wins. SetRoot runs before each count because
// the count reads root_.
void Chord::RespellRoot() {
    const SpelledNote kept = root_;
    const int k0 = std::abs(ChordSignatureCount());
    SpelledNote flat = kept, sharp = kept;
    flat.SpellFlatter();
    sharp.SpellSharper();
    SetRoot(flat);
    const int k1 = std::abs(ChordSignatureCount());
    SetRoot(sharp);
    const int k2 = std::abs(ChordSignatureCount());
    SetRoot(kept);
    if (k1 < k0)
        SetRoot(k2 < k1 ? sharp : flat);
    else if (k2 < k0)
        SetRoot(sharp);
}

// Counts the fifths from a reference root to this one: positive means sharps, negative flats.
// Above 5 the count wraps, so an F major triad gives 11 - 12 = -1. An accidental that does not fit
// the root is replaced in root_ itself.
int Chord::ChordSignatureCount() {
    const int32_t kind = GetTriadKind();
    const int r = root_.pitch_class();
    const int reference = kind == MinorTriad ? 9 : kind == DiminishedTriad ? 4 : 0;
    int n = 0;
    while (mod12(reference + 7 * n) != r)
        ++n;
    if (n > 5) n -= 12;
    SpelledNote candidate(r, IsBlackKey(r) ? (n < 0 ? Flat : Sharp) : Natural);
    if (!IsValidSpelling(r, root_.accidental())) {
        root_.SetAccidental(candidate.accidental());
        return n;
    }
    // Each enharmonic step is worth twelve fifths. Db starts at -5; if the root is written C#, one
    // step sharper makes it 7. Both codes are valid here, so the walk meets the root's code.
    while (candidate.accidental() != root_.accidental()) {
        if (candidate.accidental() >= root_.accidental()) {
            n -= 12;
            candidate.SpellFlatter();
        } else {
            n += 12;
            candidate.SpellSharper();
        }
    }
    return n;
}

int32_t Chord::ChordKeyMode() {
    const int32_t kind = GetTriadKind();
    return kind == MinorTriad || kind == DiminishedTriad ? Minor : Major;
}

// On a C major triad the table would give C# for step 1; the override takes the D (2) and lowers
// it to Db (1).
MusicalKey Chord::ImpliedKey() {
    MusicalKey key(root_, ChordKeyMode());
    // A minor ninth is written as a lowered second.
    if (HasInterval(1)) key.SetSpellingAt(1, key.SpellingAt(2) - 1);
    return key;
}

// ---- Chord symbols -------------------------------------------------------------------------

std::string Chord::ChordSymbol() {
    return IsClosePosition() ? ChordSymbolClose() : ChordSymbolWithBass();
}

std::string Chord::ChordSymbolClose() {
    return root_.NoteName() + ChordSymbolSuffix();
}

// The bass is named only when it differs from the root, and it is spelled in the chord's key. That
// spelling is stored in the chord's lowest note.
std::string Chord::ChordSymbolWithBass() {
    std::string text = ChordSymbolClose();
    if (LowestNote().pitch_class() != root_.pitch_class()) {
        const MusicalKey key = ImpliedKey();
        notes_.front().SpellInKey(key);
        text += " / " + notes_.front().NoteName();
    }
    return text;
}

std::string Chord::ChordSymbolSuffix() {
    const int32_t kind = GetTriadKind();
    if (kind == Sus4Triad || kind == Sus2Triad) return " " + ExtensionText() + " " + TriadSuffix();
    return " " + TriadSuffix() + " " + ExtensionText();
}

std::string Chord::TriadSuffix() {
    switch (GetTriadKind()) {
    case MajorTriad:
        return "";
    case MinorTriad:
        return "m";
    case AugmentedTriad:
        return "aug";
    case DiminishedTriad:
        // With a minor seventh the chord is written as a minor seventh with a flat five: C Eb Gb
        // Bb gives "C m 7/b5", the "7/b5" coming from ExtensionText.
        return HasInterval(10) ? "m" : "dim";
    case Sus4Triad:
        return "sus 4";
    case Sus2Triad:
        return "sus 2";
    case FifthOnly:
        return "5";
    default:
        return ".";
    }
}

// Collects the added tones under a rank that fixes their order in the text, so 7 comes before 9
// and altered fifths come last. At an equal rank the first text stays.
std::string Chord::ExtensionText() {
    const int32_t kind = GetTriadKind();
    std::map<int32_t, std::string> ranked;
    const std::set<int32_t> set = intervals(); // a copy: the queries below may recompute
    // A bass that sounds once in a wide voicing is named after the slash, so it is not listed as
    // an extension too. The flag is current because the kind above went through intervals().
    const bool slash_bass = bass_single_ && !IsClosePosition();
    const int32_t bass = BassInterval();
    auto add = [&](int32_t rank, const char* text) { ranked.emplace(rank, text); };
    for (int32_t i : set) {
        if (slash_bass && i == bass) continue;
        // True if anything sounds beyond root, thirds, fifth and this tone: C E G D gives "add 9",
        // but with a Bb the text is "7/9".
        const bool others = HasIntervalOtherThan(i);
        switch (i) {
        case 1:
            add(13, others ? "b9" : "add b9");
            break;
        case 2:
            if (kind != Sus2Triad) add(14, others ? "9" : "add 9");
            break;
        case 3:
            if (HasInterval(4))
                add(15, "#9");
            else if (kind != MinorTriad && kind != DiminishedTriad)
                add(3, "b3");
            break;
        case 4:
            if (kind != MajorTriad && kind != AugmentedTriad) add(4, "3");
            break;
        case 5:
            if (kind != Sus4Triad) add(17, others ? "11" : "add 11");
            break;
        case 6:
            if (kind == DiminishedTriad) break;
            if (HasInterval(7) || HasInterval(8))
                add(18, "#11");
            else
                add(99, "b5");
            break;
        case 7:
            if (kind == DiminishedTriad || kind == AugmentedTriad || kind == OtherTriad) add(7, "5");
            break;
        case 8:
            if (kind == AugmentedTriad) break;
            add(HasInterval(7) ? 20 : 99, HasInterval(7) ? "b13" : "#5");
            break;
        // Counts as a thirteenth only above a seventh and without a raised fifth; in a diminished
        // triad it is the diminished seventh.
        case 9:
            if (!HasInterval(8) && (HasInterval(10) || HasInterval(11)))
                add(21, "13");
            else
                add(9, kind == DiminishedTriad ? "7" : "6");
            break;
        case 10:
            if (kind == DiminishedTriad) {
                add(99, "b5");
                add(10, "7");
            } else {
                add(10, "7");
            }
            break;
        case 11:
            add(11, "ma7");
            break;
        default:
            break;
        }
    }
    std::string text;
    for (const auto& [rank, t] : ranked)
        text += (text.empty() ? "" : "/") + t;
    return text;
}

} // namespace mizar::midifunctions
