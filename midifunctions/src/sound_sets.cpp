/*
 * Keeps fixed-width tables of program names and turns a bank index of a sound set into a short
 * label, choosing at the same time the names that go with that bank. The base tables are built
 * once on first use and only read after that; the shared SoundSetState holds the label, the
 * current table pointer, the program offset and a scratch copy for marked names. SoundSetBankName
 * resets the table and offset, then hands over to the set's own function, so CurrentSoundName and
 * ProgramNumberOffset answer for the bank named last. Callers therefore name the bank first and
 * read program names afterwards.
 */
#include "midifunctions/sound_sets.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "environment/env_objects.h"
#include "song/model_state.h"

namespace mizar::midifunctions {

namespace {

// Indexed by the program number counted from 0. Each entry must be a real string, since put_name
// takes its length without a null check. No name is longer than 13 characters, which leaves room
// for the blank that build_tables puts in front.
constexpr const char* kGeneralMidi[128] = {
    "Grand Piano",   "Bright Piano",  "ElectricGrand", "HonkyTonkPno.", "E. Piano1",     "E. Piano2",
    "Harpsichord",   "Clavinet",      "Celesta",       "Glockenspiel",  "Music Box",     "Vibraphone",
    "Marimba",       "Xylophone",     "Tubular-Bell",  "Dulcimer",      "DrawOrgan",     "PercOrgan",
    "RockOrgan",     "Church Organ1", "Reed Organ",    "Accordion Fr",  "Harmonica",     "TangoAcd",
    "Nylonstr. Gt.", "Steelstr. Gt.", "Jazz Gt.",      "Clean Gt.",     "Muted Gt.",     "Overdrive Gt.",
    "Distortion Gt", "Gt.Harmonics",  "Acoustic Bs.",  "Fingered Bs.",  "Picked Bs.",    "Fretless Bs.",
    "Slap Bass 1",   "Slap Bass 2",   "Synth Bass 1",  "Synth Bass 2",  "Violin",        "Viola",
    "Cello",         "Contrabass",    "Tremolo Str.",  "Pizzicato Str", "Harp",          "Timpani",
    "Strings",       "Slow Strings",  "Syn. Strings1", "Syn. Strings2", "Choir Aahs",    "Voice Oohs",
    "SynVox",        "OrchestraHit",  "Trumpet",       "Trombone",      "Tuba",          "MutedTrumpet",
    "French Horn",   "Brass 1",       "Synth Brass1",  "Synth Brass2",  "Soprano Sax",   "Alto Sax",
    "Tenor Sax",     "Baritone Sax",  "Oboe",          "English Horn",  "Bassoon",       "Clarinet",
    "Piccolo",       "Flute",         "Recorder",      "Pan Flute",     "Blown Bottle",  "Shakuhachi",
    "Whistle",       "Ocarina",       "Square Wave",   "Saw Wave",      "Syn. Calliope", "Chiffer Lead",
    "Charang",       "Solo Vox",      "5th Saw Wave",  "Bass&Lead",     "Fantasia",      "Warm Pad",
    "Polysynth",     "Space voice",   "Bowed Glass",   "Metal Pad",     "Halo Pad",      "Sweep Pad",
    "Ice Rain",      "Soundtrack",    "Crystal",       "Atmosphere",    "Brightness",    "Goblin",
    "Echo Drops",    "Star Theme",    "Sitar",         "Banjo",         "Shamisen",      "Koto",
    "Kalimba",       "Bag Pipe",      "Fiddle",        "Shanai",        "Tinkle Bell",   "Agogo",
    "Steel Drums",   "Woodblock",     "Taiko",         "Melo Tom",      "Synth Drum",    "Reverse Cym.",
    "Gt FretNoise",  "Breath Noise",  "Seashore",      "Bird",          "Telephone 1",   "Helicopter",
    "Applause",      "Gun Shot",
};

// A sparse entry: programs that are not listed keep the number that build_tables wrote first.
struct Named {
    int program;
    const char* name;
};
constexpr Named kDrumKits[] = {{0, "STANDARD Drum"},  {1, "Std.Drum2   1"},  {8, "ROOM Set Drum"},
                               {16, "POWER Set Drm"}, {24, "ElectronicSet"}, {25, "ANALOG Set 25"},
                               {32, "JAZZ Set Drum"}, {40, "BRUSH Set"},     {48, "ORCHESTRA Set"},
                               {56, "SFX Drum"},      {127, "CM-64/32L"}};

// Programs that hold a patch name in the tables whose other slots show their number.
struct Range {
    // Both ends are included, so {3, 3} names one program.
    int first, last;
};
constexpr Range kJV1080SfxNamed[] = {{0, 1},   {3, 3},   {16, 16}, {32, 37},  {48, 50},
                                     {54, 55}, {64, 70}, {80, 90}, {96, 100}, {112, 115}};
constexpr Range kJV2080SfxNamed[] = {{0, 5},   {16, 16}, {32, 37},  {48, 55},
                                     {64, 70}, {80, 90}, {96, 101}, {112, 115}};
constexpr Range kAll[] = {{0, 127}};
constexpr Range kJV1080KitsNamed[] = {{0, 5}};
// Programs 0 to 21 read as patches here; from 22 on the slot shows the bare number.
constexpr Range kJV2080KitsNamed[] = {{0, 21}};

// Variation numbers of the General MIDI banks, bank index 0 first.
constexpr uint8_t kJV1080Variations[44] = {0,  1,  3,  6,  8,  12, 14, 16, 17, 18, 19, 20, 24,  25, 27,
                                           28, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,  45, 64,
                                           65, 66, 67, 68, 69, 70, 71, 72, 96, 97, 98, 99, 100, 101};
// Has two numbers more than the JV1080 row, 26 and 73. The marked lists below have to gain a group
// at the same places, because both are looked up by the same bank index.
constexpr uint8_t kJV2080Variations[46] = {0,  1,  3,  6,  8,  12, 14, 16, 17, 18, 19, 20, 24,  25, 26, 27,
                                           28, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,  45, 64, 65,
                                           66, 67, 68, 69, 70, 71, 72, 73, 96, 97, 98, 99, 100, 101};
constexpr uint8_t kJV1080Expansions[15] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 64, 65};
// The order is the order of the banks in the map, not a numeric one: 66 stands before 65, so the
// two PP banks come together ahead of the two UP banks in roland_bank.
constexpr uint8_t kJV2080Expansions[25] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                           13, 14, 15, 16, 17, 18, 19, 20, 64, 66, 65, 67};

// The programs marked in each variation bank, bank index 1 first, banks separated by ';'.
constexpr const char* kJV1080Marked =
    "0 1 2 3 4 5 6 7 11 12;48 49 52;39 60 80 81;40 44 48 49 80 81 102;39 62 98;98 102;"
    "24 25 52 56 58 87 89;56 89;0 4 26 33 38 39 57 63 80 81 89 98 99;39 80 81 99;38 62 81 95;"
    "17 38 48 62 81 85;6 24 81;7 33 36 50 62 95 97;34 105;"
    "2 4 5 16 17 19 21 22 26 27 35 36 39 52 56 60 62 104;5 16 17 35;5 16 35;"
    "6 15 16 19 25 38 48 55 61 86 98 104;16;16 17 60;16;;"
    "0 2 4 5 16 19 20 25 28 30 32 33 38 39 44 46 48 49 52 54 61 63 65 66 81 98 99;"
    "0 2 5 25 28 30 39 48 49 54 61 63 66 81 98;5 48 61 98;24 28 29 33 37 65;4 5 11 28 32 33 48 62 63 81 96;"
    "4 7 10 12 16 18 19 31 33 38 39 49 50 54 55 62 63 66 80 83 84 85 87 88 89 90 91 92 93 95 96 97 98 99 "
    "100 101 102 103 111 117 118;"
    "7 16 18 19 31 33 38 49 50 80 82 84 87 89 90 92 93 96 98 99 101 102 117 118;"
    "16 18 31 38 80 90 91 95 96 98 99 101 102 117;16 90 91 98 99 101 102;98 101 102;98 102;98 101;98 101;98;"
    "14 15 24 25 35 38 81 100 101 104 105 111 112 115 116;12 14 15 35 104 105 107 111 112 114;12 105 112 114;"
    "112;112;112";
// Group k belongs to entry k of kJV2080Variations, so group 14, the lone 81, goes with variation
// 26. An empty group must keep its semicolon, or the later groups would move to the wrong bank.
constexpr const char* kJV2080Marked =
    "0 1 2 3 4 5 6 7 11 12;48 49 52;39 60 80 81;40 44 48 49 80 81 102;39 62 98;98 102;"
    "24 25 52 56 58 87 89;56 89;0 4 26 33 38 39 57 63 80 81 89 98 99;39 80 81 99;38 62 81 95;"
    "17 38 48 62 81 85;6 24 81;81;7 33 36 50 62 95 97;34 105;"
    "2 4 5 16 17 19 21 22 26 27 35 36 39 52 56 60 62 104;5 16 17 35;5 16 35;"
    "6 15 16 19 25 38 48 55 61 86 98 104;16;16 17 60;16;;"
    "0 2 4 5 16 19 20 25 28 30 32 33 38 39 44 46 48 49 52 54 61 63 65 66 81 98 99;"
    "0 2 5 25 28 30 39 48 49 54 61 63 66 81 98;5 48 61 98;24 28 29 33 37 65;4 5 11 28 32 33 48 62 63 81 96;"
    "4 7 10 12 16 18 19 31 33 38 39 49 50 54 55 62 63 66 80 83 84 85 87 88 89 90 91 92 93 95 96 97 98 99 "
    "100 101 102 103 111 117 118;"
    "7 16 18 19 31 33 38 49 50 80 82 84 87 89 90 92 93 96 98 99 101 102 117 118;"
    "16 18 31 38 80 90 91 95 96 98 99 101 102 117;16 90 91 98 99 101 102;98 101 102;98 102;98 101;98 "
    "101;98;55;"
    "14 15 24 25 35 38 81 100 101 104 105 111 112 115 116;12 14 15 35 104 105 107 111 112 114;12 105 112 114;"
    "112;112;112";

// Sub-bank counts of the expansion banks, one digit a program; row 5 stores none for 126 and 127.
constexpr const char* kSubBankRows[5] = {
    "12321222212242142121124334222414323212342132431223242212223332222312222124222212212324222423333332223233"
    "423222444123422344444443",
    "12124114222122214124223444222134212223123234233221212122111121122234324224322214232312221323222133223134"
    "334321232423232244244434",
    "21122244222314123213221312333323223443223142322222322242324332243421122231243144422322132242321222434222"
    "223244111243224324242242",
    "43223432421241222211111332342343133222231122234341222222322212313312142344433343442143443233334343224441"
    "234244423442422412242441",
    "11123422321212144424443142233234242442421422124422221213234314431444241242422433223444322344422443232314"
    "1322444444444344344444",
};
// First expansion of each row: the rows cover 0-3, 4-7, 8-11, 13-16 and 17-20. Expansion 12 holds
// kits and has no counts, which is why the fourth row starts at 13.
constexpr int kSubBankRowFirst[5] = {0, 4, 8, 13, 17};

// Built as a whole and then constant, so raw pointers into the tables and lists can be handed out
// and kept.
struct Tables {
    std::array<SoundNameTable, size_t(SoundTable::Count)> table{};
    std::vector<std::vector<uint8_t>> jv1080_lists, jv2080_lists; // index 0 unused
};

// Blanks the slot first, then copies at most kSoundNameChars characters. No terminating zero is
// written, so readers must take the length from kSoundNameChars. The program must lie within the
// table; it is not checked here.
void put_name(SoundNameTable& t, int p, const char* text) {
    char* slot = t.data() + p * kSoundNameChars;
    std::memset(slot, ' ', kSoundNameChars);
    std::memcpy(slot, text, std::min<size_t>(std::strlen(text), kSoundNameChars));
}

// The number is aligned to the right and counted from 0, unlike the named slots of most device
// tables.
void put_number(SoundNameTable& t, int p) {
    char text[16];
    std::snprintf(text, sizeof text, "%14d", p);
    put_name(t, p, text);
}

// A device table: named slots read " Patch nnn" (numbered as the set counts), the others their number.
template <size_t N>
SoundNameTable device_table(const Range (&named)[N], const char* format, int first_number) {
    // With kJV1080SfxNamed and a first number of 1, program 3 becomes " Sfx 004", while program 2,
    // which is in no range, keeps a plain 2.
    SoundNameTable t;
    // Every slot is filled before the ranges are laid over it, so no slot is left without text.
    for (int p = 0; p < kSoundTableNames; ++p)
        put_number(t, p);
    for (const Range& r : named)
        for (int p = r.first; p <= r.last; ++p) {
            char text[20];
            std::snprintf(text, sizeof text, format, p + first_number);
            put_name(t, p, text);
        }
    return t;
}

// Reads decimal numbers and closes a list at each semicolon and at the end of the text. "48
// 49;;16" gives an empty list 0, then {48, 49, 255}, {255} and {16, 255}. The 255 is the end mark
// that MarkVariations looks for, so it can't be used as a program.
std::vector<std::vector<uint8_t>> parse_lists(const char* text) {
    std::vector<std::vector<uint8_t>> lists(1);
    std::vector<uint8_t> current;
    // -1 means that no digit has been read yet, which keeps a real 0 apart from a separator.
    int value = -1;
    for (const char* c = text;; ++c) {
        if (*c >= '0' && *c <= '9') {
            value = (value < 0 ? 0 : value * 10) + (*c - '0');
            continue;
        }
        // Runs at any character that is not a digit, so the last number before a semicolon or the
        // final zero is stored before its list is closed.
        if (value >= 0) current.push_back(uint8_t(value));
        value = -1;
        if (*c == ';' || *c == 0) {
            current.push_back(255);
            lists.push_back(current);
            current.clear();
        }
        // Tested only after the list was closed, so the last group needs no semicolon of its own.
        if (*c == 0) break;
    }
    return lists;
}

Tables build_tables() {
    Tables t;
    auto at = [&](SoundTable w) -> SoundNameTable& { return t.table[size_t(w)]; };
    for (int p = 0; p < kSoundTableNames; ++p)
        put_name(at(SoundTable::GeneralMidi), p, (std::string(" ") + kGeneralMidi[p]).c_str());
    // The numbers go in first and the kit names then overwrite their own slots; the other way
    // round the names would be lost.
    for (int p = 0; p < kSoundTableNames; ++p)
        put_number(at(SoundTable::DrumKits), p);
    for (const Named& k : kDrumKits)
        put_name(at(SoundTable::DrumKits), k.program, (std::string(" ") + k.name).c_str());
    at(SoundTable::JV1080Sfx) = device_table(kJV1080SfxNamed, " Sfx %03d", 1);
    at(SoundTable::JV2080Sfx) = device_table(kJV2080SfxNamed, " Sfx %03d", 1);
    at(SoundTable::Expansion1) = device_table(kAll, " Patch %03d", 1);
    at(SoundTable::Expansion2) = device_table(kAll, " Patch %03d", 1);
    at(SoundTable::Expansion3) = device_table(kAll, " Patch %03d", 1);
    at(SoundTable::JV1080Kits) = device_table(kJV1080KitsNamed, " Patch %03d", 1);
    at(SoundTable::JV2080Kits) = device_table(kJV2080KitsNamed, " Patch %03d", 1);
    at(SoundTable::JV2080PR1) = device_table(kAll, " Patch %03d", 1);
    at(SoundTable::JV2080PR2) = device_table(kAll, " Patch %03d", 1);
    at(SoundTable::User) = device_table(kAll, " User %d", 1);
    // The CS2x tables carry no leading blank and count programs from 0.
    for (SoundTable w :
         {SoundTable::CS2xBank0, SoundTable::CS2xBank1, SoundTable::CS2xBank2, SoundTable::CS2xBank3})
        at(w) = device_table(kAll, "Patch %03d", 0);
    t.jv1080_lists = parse_lists(kJV1080Marked);
    t.jv2080_lists = parse_lists(kJV2080Marked);
    return t;
}

// The local static is built at the first call, and the language guarantees that this happens once
// even when threads race for it. The object lives until the program ends, which keeps the pointer
// in SoundSetState::current valid between calls.
const Tables& tables() {
    static const Tables t = build_tables();
    return t;
}

// Gives the bare pointer that the state stores; the length is implied by the fixed slot layout.
const char* table_data(SoundTable w) {
    return SoundSetTable(w).data();
}

// The label text: at most 5 characters in the state's buffer.
const char* set_label(const char* text) {
    // The result points into the shared state, so the next label overwrites it. A caller that
    // needs two labels at once has to copy the first.
    SoundSetState& st = SoundSets();
    const size_t n = std::min(std::strlen(text), sizeof st.label - 1);
    std::memcpy(st.label, text, n);
    st.label[n] = 0;
    return st.label;
}

// Pads to three places and adds a blank: 7 gives "  7 ". A number of five digits loses its blank
// to the limit in set_label.
const char* number_label(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%3d ", n);
    return set_label(text);
}

// Describes a bank map laid out in four runs: the variation banks from index 0, one Sfx bank, two
// drum banks, then the expansion banks. kind_of, number_of and roland_bank all work from these
// fields, so a change in the layout has to be made in all three.
struct RolandSet {
    int map_size;
    const uint8_t* variations;
    // Bank 0 is not counted, so the variations array holds one entry more than this.
    int variation_banks; // variation bank indexes 1..this
    const uint8_t* expansions;
    int expansion_count;
    SoundTable sfx, kits;
    bool jv2080;
};

// The map size must not exceed 43 + 1 + 3 + 15 = 62, or number_of would read past the expansion
// array.
constexpr RolandSet kJV1080 = {kJV1080MapSize,        kJV1080Variations,      43,   kJV1080Expansions, 15,
                               SoundTable::JV1080Sfx, SoundTable::JV1080Kits, false};
// By the same sum the limit here is 45 + 1 + 3 + 25 = 74.
constexpr RolandSet kJV2080 = {kJV2080MapSize,        kJV2080Variations,      45,  kJV2080Expansions, 25,
                               SoundTable::JV2080Sfx, SoundTable::JV2080Kits, true};

// Null marks a set without such a map; the public lookups turn that into -1 or a null list.
const RolandSet* roland(int set) {
    return set == kSetJV1080 ? &kJV1080 : set == kSetJV2080 ? &kJV2080 : nullptr;
}

// Sorts a bank index into 0 for a variation bank, 64 for Sfx, 126 and 127 for the two drum banks
// and 63 for an expansion. For JV1080, where plain is 44, banks 0-43 give 0, 44 gives 64, 45 gives
// 126, 46 gives 127 and the rest of the map gives 63. Outside the map the result is -1.
int kind_of(const RolandSet& r, int b) {
    const int plain = r.variation_banks + 1;
    if (b < 0 || b >= r.map_size) return -1;
    if (b < plain) return 0;
    if (b == plain) return 64;
    if (b == plain + 1) return 126;
    if (b == plain + 2) return 127;
    return 63;
}

// The second half of the answer of kind_of. For JV1080, bank 2 gives variation 3, banks 44 to 46
// give 0, bank 47 gives expansion 0 and bank 60 gives 64.
int number_of(const RolandSet& r, int b) {
    const int plain = r.variation_banks + 1;
    if (b < 0 || b >= r.map_size) return -1;
    if (b < plain) return r.variations[b];
    if (b < plain + 3) return 0;
    return r.expansions[b - plain - 3];
}

// Returns the label and, in most cases, points the state at the matching name table. A variation
// bank and an index past the map leave the table choice to the caller, so the General MIDI names
// must already be current, as SoundSetBankName arranges.
const char* roland_bank(const RolandSet& r, int b) {
    SoundSetState& st = SoundSets();
    // The program numbers of these sets are shown from 1, in step with the names that device_table
    // numbered from 1.
    st.program_offset = 1;
    if (b < 0) b = 0;
    if (b >= r.map_size) {
        // Indexes past the map get letters that repeat after 26: the first reads "(A) ", the 27th
        // reads "(A) " again.
        char text[8] = {'(', char('A' + (b - r.map_size) % 26), ')', ' ', 0};
        return set_label(text);
    }
    const int v = number_of(r, b);
    switch (kind_of(r, b)) {
    case 63: {
        // The special numbers 64 to 67 are handled before the ranges below, whose last branch
        // would otherwise take them for ordinary expansions. The same number names different banks
        // in the two sets.
        if (v == 64) {
            st.current = table_data(r.jv2080 ? SoundTable::JV2080PR1 : SoundTable::Expansion1);
            return set_label(r.jv2080 ? "PP1 " : "PRS ");
        }
        if (v == 65) {
            st.current = table_data(r.jv2080 ? SoundTable::User : SoundTable::Expansion2);
            return set_label(r.jv2080 ? "UP1 " : "USR ");
        }
        if (r.jv2080 && v == 66) {
            st.current = table_data(SoundTable::JV2080PR2);
            return set_label("PP2 ");
        }
        if (r.jv2080 && v == 67) {
            st.current = table_data(SoundTable::User);
            return set_label("UP2 ");
        }
        // These limits follow the rows of kSubBankRowFirst, so the expansions that share a count
        // row also share a name table.
        SoundTable w = v <= 3    ? SoundTable::Expansion1
                       : v <= 7  ? SoundTable::Expansion2
                       : v <= 11 ? SoundTable::Expansion3
                       : v == 12 ? r.kits
                       : v <= 16 ? SoundTable::JV2080PR1
                                 : SoundTable::JV2080PR2;
        st.current = table_data(w);
        // Needs the table chosen just above, because it copies the current one and marks the copy.
        // The kits of expansion 12 stay unmarked.
        if (v != 12) MarkSubBank(v);
        char text[8];
        std::snprintf(text, sizeof text, "P%02d ", v);
        return set_label(text);
    }
    case 64:
        st.current = table_data(r.sfx);
        return set_label("Sfx ");
    case 126:
        st.current = table_data(SoundTable::DrumKits);
        return set_label("Kit  ");
    case 127:
        st.current = table_data(SoundTable::DrumKits);
        return set_label("Drm ");
    default:
        // Bank 0 has no list and keeps the unmarked names. For JV1080, bank 2 passes the list {48,
        // 49, 52} and the number 3.
        if (b >= 1 && b <= r.variation_banks)
            MarkVariations(VariationList(r.jv2080 ? kSetJV2080 : kSetJV1080, b), v);
        return number_label(v);
    }
}

} // namespace

// A value outside the enumeration falls back to the table at index 0 instead of reading past the
// array.
const SoundNameTable& SoundSetTable(SoundTable which) {
    const size_t i = size_t(which) < size_t(SoundTable::Count) ? size_t(which) : 0;
    return tables().table[i];
}

const SoundNameTable& GMNames() {
    return SoundSetTable(SoundTable::GeneralMidi);
}

const SoundNameTable& GSDrumKitNames() {
    return SoundSetTable(SoundTable::DrumKits);
}

// Returns a copy of the full slot with its blanks, so the length is the same for every program.
// The mask wraps the number into 0 to 127: 128 reads slot 0 and -1 reads slot 127.
std::string TableName(const SoundNameTable& table, int program) {
    return std::string(table.data() + (program & 127) * kSoundNameChars, kSoundNameChars);
}

// -1 stands both for a set without a map and for a bank outside it.
int SoundSetBankKind(int set, int bank) {
    const RolandSet* r = roland(set);
    return r ? kind_of(*r, bank) : -1;
}

int SoundSetBankNumber(int set, int bank) {
    const RolandSet* r = roland(set);
    return r ? number_of(*r, bank) : -1;
}

// The list ends with 255 and belongs to the constant tables, so the caller must not free it. Null
// comes back for bank 0, for a bank past the variations and for other sets; MarkVariations accepts
// that null.
const uint8_t* VariationList(int set, int bank) {
    const RolandSet* r = roland(set);
    if (!r || bank < 1 || bank > r->variation_banks) return nullptr;
    const auto& lists = r->jv2080 ? tables().jv2080_lists : tables().jv1080_lists;
    return size_t(bank) < lists.size() ? lists[size_t(bank)].data() : nullptr;
}

// Returns how many sub-banks hold a sound for the program, or 0 for expansion 12 and for arguments
// out of range. Expansion 5 uses row 1, where program 0 has the digit 1 and program 1 the digit 2.
int SubBankCount(int expansion, int program) {
    if (expansion < 0 || expansion > 20 || expansion == 12 || program < 0 || program > 127) return 0;
    int row = 0;
    // Stops at the last row whose first expansion is not above the given one.
    while (row < 4 && expansion >= kSubBankRowFirst[row + 1])
        ++row;
    const char* counts = kSubBankRows[row];
    // The length test covers the shorter last row, where programs 126 and 127 have no digit and
    // count as 0.
    return size_t(program) < std::strlen(counts) ? counts[program] - '0' : 0;
}

// One instance for the whole program and without a lock, so the functions that use it must not run
// at the same time on different threads.
SoundSetState& SoundSets() {
    static SoundSetState state;
    return state;
}

void ResetSoundSets() {
    SoundSets() = SoundSetState{};
}

// Falls back to the General MIDI names when no bank has been named since the start or since a
// reset, and remembers that choice.
const char* CurrentSoundTable() {
    SoundSetState& st = SoundSets();
    if (!st.current) st.current = GMNames().data();
    return st.current;
}

std::string CurrentSoundName(int program) {
    return std::string(CurrentSoundTable() + (program & 127) * kSoundNameChars, kSoundNameChars);
}

// What to add to a program number counted from 0 for display: 1 after a JV1080 or JV2080 bank was
// named, 0 after another set.
int ProgramNumberOffset() {
    return SoundSets().program_offset;
}

const char* SoundSetBankName(int set, int bank, int, int32_t object) {
    SoundSetState& st = SoundSets();
    // Starting from known values keeps the table and offset of an earlier bank from showing
    // through, and gives MarkVariations its base.
    st.current = GMNames().data();
    st.program_offset = 0;
    // For the other sets an instrument object on channel 9, counted from 0, reads the drum kit
    // names, as General MIDI keeps that channel for percussion. CS2xBank chooses its own table
    // later, so this choice lasts only for a plain bank number or a negative bank.
    if (object > 0 && set != kSetJV1080 && set != kSetJV2080) {
        song::SongArena* s = song::CurrentSong();
        const song::Addr a = s ? environment::EnvObjectOfSong(s, object) : 0;
        // The address is checked against the arena up to the channel byte before the object is
        // read.
        if (a && s->contains(a + environment::envobj::kChannel + 1)) {
            const uint8_t* o = s->ptr(a);
            const int type = o[environment::envobj::kType];
            if ((type == environment::kEnvTypeInstrument || type == environment::kEnvTypeMappedInstrument) &&
                o[environment::envobj::kChannel] == 9)
                st.current = GSDrumKitNames().data();
        }
    }
    // A negative bank means that none is set. The table chosen so far stays current.
    if (bank < 0) return set_label("  % ");
    switch (set) {
    case kSetJV1080:
        return JV1080Bank(bank);
    case kSetJV2080:
        return JV2080Bank(bank);
    case kSetCS2x:
        return CS2xBank(bank);
    default:
        return number_label(bank);
    }
}

const char* JV1080Bank(int bank) {
    return roland_bank(kJV1080, bank);
}

const char* JV2080Bank(int bank) {
    return roland_bank(kJV2080, bank);
}

const char* CS2xBank(int bank) {
    SoundSetState& st = SoundSets();
    st.program_offset = 0;
    static constexpr SoundTable kBanks[4] = {SoundTable::CS2xBank0, SoundTable::CS2xBank1,
                                             SoundTable::CS2xBank2, SoundTable::CS2xBank3};
    // Only banks 0 to 3 have a table; another number still gets its label, with the General MIDI
    // names.
    st.current = bank >= 0 && bank <= 3 ? table_data(kBanks[bank]) : GMNames().data();
    return number_label(bank);
}

// Copies the current table to scratch, makes the copy current and writes "/number" over the end of
// the listed slots. With the list {48, 49, 52} and number 3, " Strings" in slot 48 ends in "/3". A
// null list gives an unmarked copy.
void MarkVariations(const uint8_t* list, int number) {
    SoundSetState& st = SoundSets();
    // The current table may already be the scratch buffer, and memmove allows source and target to
    // overlap. Working on a copy keeps the shared tables unchanged.
    std::memmove(st.scratch.data(), CurrentSoundTable(), kSoundTableBytes);
    st.current = st.scratch.data();
    if (!list) return;
    char mark[8];
    // The remainder keeps the mark to four characters at most, so it fits both the buffer and the
    // slot.
    const int n = std::snprintf(mark, sizeof mark, "/%d", number < 0 ? 0 : number % 1000);
    for (const uint8_t* p = list; *p != 255; ++p) {
        if (*p > 127) continue;
        // The offset is the start of the next slot less the length of the mark, which sets the
        // mark flush with the end of its own slot.
        std::memcpy(st.scratch.data() + (*p + 1) * kSoundNameChars - n, mark, size_t(n));
    }
}

// Shows which programs exist in one sub-bank of an expansion. Expansion 5 is the second of row 1,
// so sub is 1: program 1 with a count of 2 gets a B in its last character, while program 0 with a
// count of 1 is replaced by dashes.
void MarkSubBank(int expansion) {
    SoundSetState& st = SoundSets();
    std::memmove(st.scratch.data(), CurrentSoundTable(), kSoundTableBytes);
    st.current = st.scratch.data();
    int row = 0;
    while (row < 4 && expansion >= kSubBankRowFirst[row + 1])
        ++row;
    const int sub = expansion - kSubBankRowFirst[row];
    for (int p = 0; p < kSoundTableNames; ++p) {
        char* slot = st.scratch.data() + p * kSoundNameChars;
        // An expansion without counts yields 0 for each program, so the whole copy turns to
        // dashes.
        if (sub >= 0 && sub < SubBankCount(expansion, p))
            slot[kSoundNameChars - 1] = char('A' + sub);
        else
            std::memcpy(slot, " ------------ ", kSoundNameChars);
    }
}

} // namespace mizar::midifunctions
