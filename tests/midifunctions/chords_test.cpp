// Spelled notes, keys and chords: spellings, key signatures, root finding and chord symbols.
#include "midifunctions/chords.h"

#include <gtest/gtest.h>

namespace mf = mizar::midifunctions;

namespace {

// Name of the chord as a held set would show it. The symbol begins with the root, so FindRoot
// settles the root before the text is read. The set arrives sorted and free of duplicates, so its
// first pitch is the bass.
std::string Symbol(std::set<int32_t> pitches) {
    mf::Chord chord;
    chord.SetNotes(pitches);
    chord.FindRoot();
    return chord.ChordSymbol();
}

// Keeps the order of notes() and does not sort, so comparing with an ascending list also checks
// that the chord holds its notes from low to high, whatever order they were added in.
std::vector<int32_t> Pitches(const mf::Chord& chord) {
    std::vector<int32_t> out;
    for (const auto& n : chord.notes())
        out.push_back(n.pitch());
    return out;
}

} // namespace

TEST(Spelling, NotesNormaliseTheirAccidentalAndClampThePitch) {
    struct Case {
        int32_t pitch, requested, accidental, clamped;
    };
    // A requested accidental gives way when the pitch has no such name: 61 has no natural and
    // becomes C#, 70 becomes Bb, and 68 has no double sharp and stays G#. The pitch itself is
    // clamped to 0..127.
    for (Case c : {Case{61, mf::Natural, mf::Sharp, 61}, Case{70, mf::Natural, mf::Flat, 70},
                   Case{68, mf::DoubleSharp, mf::Sharp, 68}, Case{60, mf::Flat, mf::Natural, 60},
                   Case{-5, mf::Natural, mf::Natural, 0}, Case{200, mf::Natural, mf::Natural, 127},
                   Case{62, mf::Sharp, mf::Natural, 62}, Case{64, mf::DoubleFlat, mf::Flat, 64}}) {
        mf::SpelledNote n(c.pitch, c.requested);
        EXPECT_EQ(n.accidental(), c.accidental) << c.pitch << "/" << c.requested;
        EXPECT_EQ(n.pitch(), c.clamped);
    }
    // The whole normalising table, class by class: requested codes 0..4.
    const int expected[12][5] = {{0, 2, 2, 3, 3}, {1, 1, 3, 3, 4}, {0, 2, 2, 2, 4}, {0, 1, 1, 3, 3},
                                 {1, 1, 2, 2, 4}, {0, 2, 2, 3, 3}, {1, 1, 3, 3, 4}, {0, 2, 2, 2, 4},
                                 {1, 1, 1, 3, 3}, {0, 2, 2, 2, 4}, {0, 1, 1, 3, 3}, {1, 1, 2, 2, 4}};
    // Covers all 60 pairs of pitch class and code, where 0 is DoubleFlat, 2 Natural and 4
    // DoubleSharp. Row 8 reads 1, 1, 1, 3, 3 because that key has just two names, Ab and G#.
    for (int pc = 0; pc < 12; ++pc)
        for (int a = 0; a < 5; ++a) {
            mf::SpelledNote n(60 + pc, a);
            EXPECT_EQ(n.accidental(), expected[pc][a]) << "pc " << pc << " code " << a;
            EXPECT_TRUE(mf::IsValidSpelling(pc, n.accidental()));
        }
}

TEST(Spelling, TextsAndNeighbours) {
    EXPECT_EQ(mf::SpellPitchClass(1, 2), "C#");
    EXPECT_EQ(mf::SpellPitchClass(10, 0), "Cbb");
    EXPECT_EQ(mf::SpellPitchClass(8, 4), "G#");
    EXPECT_EQ(mf::SpellPitchClass(2, 4), "Cx");
    EXPECT_EQ(mf::SpellPitchClass(0, 3), "B#");
    EXPECT_EQ(mf::SpellPitchClass(11, 1), "Cb");
    EXPECT_EQ(mf::SpellPitchClass(6, 4), "Ex");
    EXPECT_EQ(mf::SpellPitchClass(3, 0), "Fbb");
    // A code outside 0..4 falls back to a usable name here instead of giving an empty text.
    EXPECT_EQ(mf::SpellPitchClass(5, 9), "F");

    mf::SpelledNote cs(61, mf::Sharp);
    mf::SpelledNote flatter = cs, sharper = cs;
    flatter.SpellFlatter();
    sharper.SpellSharper();
    EXPECT_EQ(flatter.NoteName(), "Db");
    EXPECT_EQ(sharper.NoteName(), "Bx");
    // Pitch class 1 has no double-flat name, so a further step flatter leaves Db as it is.
    // Respelling changes the name and never the sounding pitch, still 61.
    flatter.SpellFlatter();
    EXPECT_EQ(flatter.NoteName(), "Db");
    EXPECT_EQ(flatter.pitch(), 61);
    // The distance goes the shorter way round the octave: 0 to 11 is 1, not 11, and a tritone such
    // as 2 to 8 gives the largest value, 6.
    EXPECT_EQ(mf::PitchClassDistance(0, 11), 1);
    EXPECT_EQ(mf::PitchClassDistance(2, 8), 6);
}

TEST(Keys, SpellingsAndSignatures) {
    mf::MusicalKey c;
    // Indexed by pitch class from C: C, C#, D, Eb, E, F, F#, G, Ab, A, Bb, B. This is also the
    // Natural column of the normalising table above.
    const std::array<int32_t, 12> c_major{2, 3, 2, 1, 2, 2, 3, 2, 1, 2, 1, 2};
    EXPECT_EQ(c.spelling(), c_major);
    EXPECT_EQ(c.KeySignatureCount(), 0);

    mf::MusicalKey e_minor(mf::SpelledNote(4, mf::Natural), mf::Minor);
    EXPECT_EQ(e_minor.KeySignatureCount(), 1);
    // SpellingAt counts semitones from the tonic, so 11 above E is pitch class 3. The spelling()
    // array is indexed by the pitch class itself, so its 8 is G# in any key.
    EXPECT_EQ(e_minor.SpellingAt(11), mf::Sharp); // D#
    EXPECT_EQ(e_minor.spelling()[8], mf::Sharp);  // G#

    mf::MusicalKey cs_major(mf::SpelledNote(1, mf::Sharp), mf::Major);
    EXPECT_EQ(cs_major.KeySignatureCount(), 7);
    EXPECT_EQ(cs_major.spelling()[2], mf::DoubleSharp);
    EXPECT_EQ(mf::SpellPitchClass(2, cs_major.spelling()[2]), "Cx");

    // Same tonic key as C# major, but the tonic's spelling picks the signature: seven sharps count
    // as 7, five flats as -5.
    mf::MusicalKey db_major(mf::SpelledNote(1, mf::Flat), mf::Major);
    EXPECT_EQ(db_major.KeySignatureCount(), -5);

    // The scales the vocoder's oscillator builds its tones from.
    mf::MusicalKey key;
    key.SetKey(mf::SpelledNote(9, mf::Natural), mf::Major);
    // Changing the mode keeps the tonic A, and the set becomes A natural minor, the white keys.
    key.SetMode(mf::Minor);
    EXPECT_EQ(key.ScalePitchClasses(), (std::set<int32_t>{0, 2, 4, 5, 7, 9, 11}));
    key.SetMode(mf::Chromatic);
    EXPECT_EQ(key.ScalePitchClasses().size(), 12u);
    // A degree below the range answers the tonic, 9, and does not step down to 8.
    EXPECT_EQ(key.DegreePitchClass(-1), 9);
}

TEST(Chords, RootsOfHeldPitches) {
    struct Case {
        std::set<int32_t> pitches;
        int root_pc;
        int32_t accidental;
        int32_t kind;
    };
    // The triad kind ignores added tones and tolerates a missing fifth: 60, 64, 69, 70 has no G
    // and still counts as major. The last case expects its root as Db, although pitch class 1 is
    // C# by default.
    for (const Case& c : {Case{{60, 64, 67}, 0, mf::Natural, mf::MajorTriad},
                          Case{{57, 60, 64}, 9, mf::Natural, mf::MinorTriad},
                          Case{{60, 63, 66, 70}, 0, mf::Natural, mf::DiminishedTriad},
                          Case{{60, 64, 69, 70}, 0, mf::Natural, mf::MajorTriad},
                          Case{{61, 65, 68}, 1, mf::Flat, mf::MajorTriad}}) {
        mf::Chord chord;
        chord.SetNotes(c.pitches);
        chord.FindRoot();
        EXPECT_EQ(chord.Root().pitch_class(), c.root_pc) << *c.pitches.begin();
        EXPECT_EQ(chord.Root().accidental(), c.accidental) << *c.pitches.begin();
        EXPECT_EQ(chord.GetTriadKind(), c.kind) << *c.pitches.begin();
    }
    // Rule 2 wins over the weights: A would score 44 on 60, 64, 69, 70.
    mf::Chord chord;
    chord.SetNotes({60, 64, 69, 70});
    EXPECT_EQ(chord.RootScore(mf::SpelledNote(9, mf::Natural)), 44);
    EXPECT_EQ(chord.RootScore(mf::SpelledNote(0, mf::Natural)), 45);
}

TEST(Chords, BuildingByIntervalAndKind) {
    mf::Chord c;
    c.SetRoot(mf::SpelledNote(0, mf::Natural));
    for (int32_t i : {0, 4, 7})
        c.AddInterval(i);
    // The fifth, 67, comes out an octave down at 55, below the root at 60. In the D chord below,
    // F# and A drop likewise from 66 and 69 to 54 and 57.
    EXPECT_EQ(Pitches(c), (std::vector<int32_t>{55, 60, 64}));

    mf::Chord d;
    d.Clear();
    d.SetRoot(mf::SpelledNote(2, mf::Natural));
    d.SetKind(mf::MajorTriad);
    EXPECT_EQ(Pitches(d), (std::vector<int32_t>{54, 57, 62}));
    EXPECT_EQ(d.notes()[0].NoteName(), "F#");
    EXPECT_EQ(d.intervals(), (std::set<int32_t>{0, 4, 7}));
    EXPECT_EQ(d.PitchClasses(), (std::set<int32_t>{2, 6, 9}));

    mf::Chord major;
    major.SetNotes({60, 64, 67});
    // Only the third moves, from 64 to 63, and it is renamed Eb to suit the minor chord. Root and
    // fifth keep their octave.
    major.SetKind(mf::MinorTriad);
    EXPECT_EQ(Pitches(major), (std::vector<int32_t>{60, 63, 67}));
    EXPECT_EQ(major.notes()[1].NoteName(), "Eb");
    EXPECT_EQ(major.intervals(), (std::set<int32_t>{0, 3, 7}));

    // Kinds outside 2..8 change nothing, and replacing on an empty chord leaves it empty.
    for (int32_t kind : {1, 9, 0, -3}) {
        mf::Chord same;
        same.SetNotes({60, 64, 67});
        same.SetKind(kind);
        EXPECT_EQ(Pitches(same), (std::vector<int32_t>{60, 64, 67}));
        EXPECT_EQ(same.intervals(), (std::set<int32_t>{0, 4, 7}));
    }
    mf::Chord empty;
    // Setting a root adds no note, so there is no third here to replace and the 4 must not appear.
    empty.SetRoot(mf::SpelledNote(0, mf::Natural));
    empty.ReplaceIntervals(3, 3, 4);
    EXPECT_TRUE(empty.notes().empty());
    EXPECT_TRUE(empty.intervals().empty());

    // FifthOnly may leave an unreduced 12 in the set.
    mf::Chord five(0, mf::Natural, mf::FifthOnly);
    EXPECT_TRUE(five.intervals().count(0) && five.intervals().count(7));
}

TEST(Chords, EqualScoresGoToTheToneNearerTheBass) {
    // 60, 65, 70: F and Bb both score 34 and are both chord tones; Bb lies nearer the bass C.
    // 60, 66, 69: F# and A both score 32; A is nearer. 60, 64, 68: all three tie, C is the bass.
    struct Case {
        std::set<int32_t> pitches;
        int score, root_pc;
    };
    // Nearness is measured round the octave, not in pitch: from C, Bb is 2 away and F is 5,
    // although 65 lies closer to 60 than 70 does.
    for (const Case& c : {Case{{60, 65, 70}, 34, 10}, Case{{60, 66, 69}, 32, 9}, Case{{60, 64, 68}, 31, 0}}) {
        mf::Chord chord;
        chord.SetNotes(c.pitches);
        EXPECT_EQ(chord.RootScore(mf::SpelledNote(c.root_pc, mf::Natural)), c.score);
        chord.FindRoot();
        EXPECT_EQ(chord.Root().pitch_class(), c.root_pc) << *c.pitches.rbegin();
    }
}

TEST(ChordSymbols, TextsOfHeldPitches) {
    struct Case {
        std::set<int32_t> pitches;
        const char* text;
    };
    // The blanks are part of the text: root, space, triad mark, space, then the extensions, so a
    // plain major chord ends in two spaces. A bass other than the root follows a slash, so D at 38
    // reads "/ D" while D at 74 reads "add 9". Octave doublings, as in the last case, add nothing.
    for (const Case& c : {
             Case{{60, 64, 67}, "C  "},
             Case{{57, 60, 64}, "A m "},
             Case{{60, 64, 67, 70}, "C  7"},
             Case{{60, 64, 67, 71}, "C  ma7"},
             Case{{60, 64, 67, 74}, "C  add 9"},
             Case{{60, 63, 66, 70}, "C m 7/b5"},
             Case{{60, 63, 66, 69}, "C dim 7"},
             Case{{60, 64, 68}, "C aug "},
             Case{{60, 63, 66}, "C dim "},
             Case{{60, 65, 67, 70}, "C 7 sus 4"},
             Case{{60, 62, 67}, "C  sus 2"},
             Case{{60, 67}, "C 5 "},
             Case{{60, 64, 67, 69, 74}, "C  6/9"},
             Case{{60, 64, 69, 70}, "C  7/13"},
             Case{{60, 61}, "Db . ma7"},
             Case{{40, 55, 60}, "C   / E"},
             Case{{38, 60, 64, 67}, "C   / D"},
             Case{{37, 60, 64, 67}, "C   / Db"},
             Case{{46, 57, 60, 64}, "C  13 / Bb"},
             Case{{36, 48, 52, 55}, "C  "},
         })
        EXPECT_EQ(Symbol(c.pitches), c.text) << *c.pitches.begin() << " .. " << *c.pitches.rbegin();
}
