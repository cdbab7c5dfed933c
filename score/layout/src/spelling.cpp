/*
 * Turns pitches into written notes, each a diatonic step (seven to the octave) times 256 plus an
 * accidental from 0, double flat, to 4, double sharp. One shared state holds the key, clef and
 * arithmetic tables. SetCurrentKey fills a table with a spelling for each pitch class, which the
 * spelling functions read, so a key must be set first or passed in. SetCurrentClef leaves the
 * reference step that staff layout subtracts to place note heads, and the preset that
 * TablatureFret reads.
 */
#include "score/layout/spelling.h"

#include <algorithm>
#include <cstdlib>

#include "score/settings/score_settings.h"

namespace mizar::score {

namespace {

constexpr int kStepSemitones[7] = {0, 2, 4, 5, 7, 9, 11};
// The major key's spelling of the twelve classes above its tonic: C, C#, D, Eb, E, F, F#, G, Ab, A,
// Bb, B.
constexpr int kStepOffset[12] = {0, 0, 1, 2, 2, 3, 3, 4, 5, 5, 6, 6};
constexpr int kAccidentalOffset[12] = {0, 1, 0, -1, 0, 0, 1, 0, -1, 0, -1, 0};
constexpr int kSharpCycle[7] = {3, 0, 4, 1, 5, 2, 6}; // F C G D A E B
constexpr int kShift[5] = {0, 1, 2, -1, -2};
constexpr uint8_t kAutoKeyTransposeOff = 0x01, kMinimizeAccidentals = 0x08;

// Both numbers name one pitch: note 77 is six octaves and five semitones, an F, so its step is 6 *
// 7 + 3 = 45.
struct ClefLine {
    uint8_t step, note;
};
constexpr ClefLine kClefLines[29] = {
    {26, 45}, {33, 57}, {45, 77}, {52, 89}, {38, 65}, {35, 60}, {37, 64}, {39, 67}, {41, 71}, {43, 74},
    {33, 57}, {33, 57}, {33, 57}, {33, 57}, {33, 57}, {33, 57}, {33, 57}, {33, 57}, {33, 57}, {33, 57},
    {33, 57}, {33, 57}, {33, 57}, {33, 57}, {33, 57}, {33, 57}, {33, 57}, {33, 57}, {33, 57},
};

// Rounds down where plain division rounds toward zero: -1 by 7 gives -1, and floor_mod gives 6.
// The divisor must be positive.
int floor_div(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
int floor_mod(int a, int b) {
    const int m = a % b;
    return m < 0 ? m + b : m;
}

// Keys come from songs: anything past seven sharps counts as seven sharps.
int key_count(int key) {
    return std::min(key & keybyte::kKeyMask, 14);
}

void build_step_accidentals(KeyState& k, int key) {
    // Key 0 is seven flats. Seven raises make every step natural (C major), an eighth makes F
    // sharp (G major), and fourteen make every step sharp.
    k.step_accidental.fill(acc::kFlat);
    const int raises = key_count(key);
    for (int i = 0; i < raises; ++i)
        ++k.step_accidental[size_t(kSharpCycle[i % 7])];
}

} // namespace

SpellingState& Spelling() {
    static SpellingState s;
    return s;
}

// Replaces key, clef and layout tables together, so what BuildScoreLayoutTables wrote is lost too.
void ResetSpelling() {
    Spelling() = SpellingState{};
}

int KeySignatureSemitones(int key, int step) {
    KeyState k;
    build_step_accidentals(k, key);
    return int(k.step_accidental[size_t(floor_mod(step, 7))]) - acc::kNatural;
}

int ClefTopLineStep(int clef) {
    return kClefLines[std::clamp(clef, 0, 28)].step;
}
int ClefTopLineNote(int clef) {
    return kClefLines[std::clamp(clef, 0, 28)].note;
}

void SetCurrentClef(int clef, int shift_index) {
    ClefState& c = Spelling().clef;
    c.clef = std::clamp(clef, 0, kTablatureClef);
    // The clefs above 28 pick a tablature preset; a number past the presets takes the last one.
    c.tablature_preset = std::clamp(clef - kTablatureClef, 0, int(tab::kCount) - 1);
    c.shift = shift_index >= 0 && shift_index < 5 ? shift_index : 0;
    // A reference one octave higher draws the same note seven steps lower. Step and pitch must
    // shift together to keep naming one note.
    c.reference_step = ClefTopLineStep(c.clef) + 7 * kShift[c.shift];
    c.reference_pitch = ClefTopLineNote(c.clef) + 12 * kShift[c.shift];
}

void ResetAccidentals() {
    KeyState& k = Spelling().key;
    k.bar_accidental = k.step_accidental;
    // Marks the signature's accidental as in force in all sixteen octaves, so staff layout prints
    // none until a note departs from it.
    k.bar_octaves.fill(0xFFFF);
}

void SetCurrentKey(int key, int transposition, bool force_c) {
    KeyState& k = Spelling().key;
    const int want = force_c ? keybyte::kCMajor : (key & 0x3F);
    if (want != k.key) {
        k.previous = k.key;
        k.key = want;
        build_step_accidentals(k, want);
        // Without this, a new key with the old transposition would pass the test below and keep
        // the old key's spellings.
        k.built_for = kTableNotBuilt;
    }
    if (k.built_for == transposition) {
        ResetAccidentals();
        return;
    }
    const int n = key_count(want);
    // C flat counts as -1, not 11, so that class 0 comes out as the C just above it and not an
    // octave low.
    const int tonic = n != 0 ? (n * 7 + 11) % 12 : -1;
    const int tonic_step = (n * 4) % 7;
    int step_offset[12], accidental_offset[12];
    std::copy(kStepOffset, kStepOffset + 12, step_offset);
    std::copy(kAccidentalOffset, kAccidentalOffset + 12, accidental_offset);
    if (want & keybyte::kMinor) {
        step_offset[3] = 1, accidental_offset[3] = 1; // D sharp, not E flat
        step_offset[8] = 4, accidental_offset[8] = 1; // G sharp, not A flat
    }
    for (int j = 0; j < 12; ++j) {
        // The 120 added here is the ten octaves taken off below. In G major (n 8, tonic 7),
        // untransposed, class 6 gives 119: i is 11, octave -1, and the step 4 + 6 - 7 = 3, F, with
        // the key's sharp.
        const int v = j + transposition - tonic + 120;
        const int i = floor_mod(v, 12);
        const int octave = floor_div(v, 12) - 10;
        int diatonic = tonic_step + step_offset[i] + 7 * octave;
        int a = k.step_accidental[size_t(floor_mod(diatonic, 7))] + accidental_offset[i];
        if (want & keybyte::kNoDoubles) {
            // The step moves with the accidental to keep the sound: B double flat becomes A
            // natural.
            if (a == acc::kDoubleFlat) --diatonic, a = acc::kNatural;
            if (a == acc::kDoubleSharp) ++diatonic, a = acc::kNatural;
        }
        k.diatonic[size_t(j)] = diatonic;
        k.accidental[size_t(j)] = uint8_t(std::clamp(a, 0, 4));
        k.spelled[size_t(j)] = diatonic * 256 + k.accidental[size_t(j)];
    }
    k.built_for = transposition;
    ResetAccidentals();
}

int TransposeKey(int key, int s) {
    const uint8_t flags = WorkingScoreSettings()[ss::kSignatureFlags];
    if (s == 0 || (flags & kAutoKeyTransposeOff)) return key;
    // A semitone up is seven fifths, modulo 12, counted here as five per semitone down. C major
    // (7) up two: 10 * 5 mod 12 is 2, giving 9, D major. Past 14, taking off twelve fifths gives
    // the enharmonic key.
    int n = (floor_mod(120 - s, 12) * 5) % 12 + key_count(key);
    if (n > 14) n -= 12;
    if (flags & kMinimizeAccidentals) {
        if (n == 0)
            n = 12;
        else if (n == 14)
            n = 2;
    }
    return (key & ~0x0F) | n;
}

namespace {

// The table's spelling of a pitch: its class's entry moved by its octave.
int table_spelling(int pitch) {
    const KeyState& k = Spelling().key;
    const int j = floor_mod(pitch, 12);
    return (k.diatonic[size_t(j)] + floor_div(pitch, 12) * 7) * 256 + k.accidental[size_t(j)];
}

} // namespace

int SpellPitch(int key, int transposition, int pitch, int option) {
    // A real key goes through SetCurrentKey, which also resets the bar's accidentals; staff layout
    // passes -1 to spell with the table in force.
    if (key != -1) SetCurrentKey(key, transposition, false);
    const int base = table_spelling(pitch);
    if (option <= 0 || option == 3 || option > 6) return base;
    // Flatter spellings read a higher step, sharper ones a lower step, the accidental moved back.
    const int wanted = option < 3 ? 3 - option : option - 3;
    const int direction = option < 3 ? 1 : -1;
    int result = base, distinct = 0, last_step = SpelledDiatonic(base);
    // In C major pitch 61 is C sharp; option 2 reads 62, D natural, and takes a semitone off for D
    // flat. Neighbours on the step last seen are skipped, and an accidental beyond a double ends
    // the walk with the last spelling that fitted.
    for (int d = 1; d < 12 && distinct < wanted; ++d) {
        const int other = table_spelling(pitch + direction * d);
        if (SpelledDiatonic(other) == last_step) continue;
        last_step = SpelledDiatonic(other);
        ++distinct;
        const int a = SpelledAccidental(other) - direction * d;
        if (a < acc::kDoubleFlat || a > acc::kDoubleSharp) break;
        result = SpelledDiatonic(other) * 256 + a;
    }
    return result;
}

int DiatonicAccidental(int key, int transposition, int diatonic, int accidental) {
    if (key != -1) SetCurrentKey(key, transposition, false);
    const int pitch = floor_div(diatonic, 7) * 12 + kStepSemitones[floor_mod(diatonic, 7)] + accidental - 2;
    const int pc = floor_mod(pitch, 12);
    const KeyState& k = Spelling().key;
    const int own = k.accidental[size_t(pc)];
    // Compares accidentals, not letters: D flat in C major is class 1, which the table spells with
    // a sharp, so the code is 2.
    const int code = own == accidental ? 0 : own < accidental ? 4 : 2;
    return pc * 256 + code;
}

int32_t TablatureFret(int pitch, int channel) {
    const ScoreSettings& s = WorkingScoreSettings();
    const int preset = Spelling().clef.tablature_preset;
    const uint8_t* p = s.data() + ss::kTablaturePresets + size_t(preset) * tab::kSize;
    const int count = std::clamp<int>(p[tab::kStrings], 1, int(tab::kTuningSize));
    const uint8_t* open = p + tab::kTuning;
    const int mode = p[tab::kAssign] & 7;
    int string;
    if (mode == 0) {
        // In this mode channel is the lowest fret allowed, not a string. With open strings 40, 45
        // and 50, pitch 52 and channel 5 leave 47, which picks the string at 45, fret 7.
        const int lowest_fret = pitch - channel;
        if (lowest_fret < open[0]) return kNotPlayable;
        string = 0;
        for (int i = 0; i < count; ++i)
            if (open[i] <= lowest_fret) string = i;
    } else {
        switch (mode) {
        case 2:
            string = count - channel - 1;
            break;
        case 3:
            string = count - channel;
            break;
        case 4:
            string = count - channel + 1;
            break;
        default:
            string = channel;
            break;
        }
        string = std::clamp(string, 0, count - 1);
        while (string > 0 && pitch < open[string])
            --string;
        if (pitch < open[string]) return kNotPlayable;
    }
    const int fret = pitch - open[string];
    // The last string gives 0 and earlier ones negative multiples of 512, hence the unsigned
    // shift. String 0 of six at fret 3 is -2560 + 3 = -2557.
    return int32_t(unsigned(string + 1 - count) << 9) + (fret & 0xFF);
}

int GreatestCommonDivisor(int a, int b) {
    a = std::abs(a), b = std::abs(b);
    if (std::min(a, b) == 0) return 0;
    while (b) {
        const int t = a % b;
        a = b;
        b = t;
    }
    return a;
}

void BuildScoreLayoutTables() {
    LayoutTables& t = Spelling().tables;
    for (int v = 0; v < 128; ++v) {
        t.div7[size_t(v)] = uint8_t(v / 7);
        t.mod7[size_t(v)] = uint8_t(v % 7);
        t.div12[size_t(v)] = uint8_t(v / 12);
        t.mod12[size_t(v)] = uint8_t(v % 12);
    }
    // Set by hand, as GreatestCommonDivisor answers 0 when either number is 0.
    t.alignment[0] = 128;
    for (int k = 1; k <= 128; ++k)
        t.alignment[size_t(k)] = uint8_t(GreatestCommonDivisor(k, 128));
}

int PitchFromLetter(int, int, int letter, int accidental) {
    const int l = std::clamp(letter, 0, 6);
    const int a = std::clamp(accidental, 0, 4);
    return floor_mod(kStepSemitones[l] + a - 2, 12) * 256 + a;
}

int SpellingForPitch(int, int key, int pitch_class, int spelling) {
    const int pc = floor_mod(pitch_class, 12);
    // An asked-for accidental is kept when some letter gives the class with it.
    if (spelling >= 0 && spelling <= 4)
        for (int l = 0; l < 7; ++l)
            if (floor_mod(kStepSemitones[l] + spelling - 2, 12) == pc) return l * 256 + spelling;
    // Also reached when no letter fits, such as a sharp asked for on class 2; the table then
    // answers D natural.
    SetCurrentKey(key, 0, false);
    const int spelled = table_spelling(pc);
    return floor_mod(SpelledDiatonic(spelled), 7) * 256 + SpelledAccidental(spelled);
}

int SpellPitchInKey(int, int key_less_transposition, int, int note, int spelling) {
    const int spelled = SpellPitch(key_less_transposition, 0, note, 0);
    if (spelling < 0 || spelling > 4 || spelling == SpelledAccidental(spelled)) return spelled;
    const int pc = floor_mod(note, 12);
    for (int l = 0; l < 7; ++l)
        if (floor_mod(kStepSemitones[l] + spelling - 2, 12) == pc) {
            // The letter's octave: the step nearest the note's own spelling.
            int diatonic = floor_div(SpelledDiatonic(spelled), 7) * 7 + l;
            // Pitch 60 asked for as B sharp first lands on step 41, six above its C at 35; taking
            // off seven gives 34, the B just below.
            if (diatonic - SpelledDiatonic(spelled) > 3) diatonic -= 7;
            if (SpelledDiatonic(spelled) - diatonic > 3) diatonic += 7;
            return diatonic * 256 + spelling;
        }
    return spelled;
}

} // namespace mizar::score
