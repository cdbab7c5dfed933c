/*
 * Translates between typed note names or chord symbols and the compact note bytes the events
 * store, following the note-name system in the working score settings. ParseChordSymbol takes the
 * root off the front, the bass off the end and sorts what remains into an upper and a lower part;
 * ParseChordSymbolInto writes that result into an event and its text buffer, while SpellNote goes
 * the other way. The system is looked up anew at each step rather than passed along, and reading
 * an H in the English system changes it, so one parse can alter how later names are read and
 * spelled.
 */
#include "score/text/chord_symbols.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "score/layout/spelling.h"
#include "score/settings/score_settings.h"
#include "song/model_state.h"

namespace mizar::score {

namespace {

constexpr const char* kLetters = "CDEFGAB";
// Position for position the same notes as kLetters, so one letter index serves both systems and
// kSyllables.
constexpr const char* kSolmisationKeys = "DRMFSLT";
constexpr const char* kSyllables[7] = {"Do", "Re", "Mi", "Fa", "So", "La", "Ti"};
// Indexed by the accidental code, from double flat at 0 to double sharp at 4.
constexpr const char* kAccidentalTexts[5] = {"bb", "b", "", "#", "x"};
constexpr int kLetterB = 6, kLetterA = 5, kLetterE = 2;
// The present bit keeps a note byte from being 0 even for pitch class 0 with spelling 0, so 0 can
// mean no note.
constexpr uint8_t kNotePresent = 0x80, kBassUnder = 0x40;

struct Alias {
    const char* typed;
    const char* stored;
};
// Matched against the whole extension. The comma splits the stored form into lower part, then
// upper part; without its entry "sus4" would be torn into a lower "sus" and an upper "4".
constexpr Alias kAliases[] = {{"o", "o,"}, {"\xBF", "\xBF,"}, {"sus4", ",sus 4"}, {"sus 4", ",sus 4"}};

bool starts(const char* text, const char* with) {
    return std::strncmp(text, with, std::strlen(with)) == 0;
}

// Moves the spelling to bits 4-6 and the pitch class to bits 0-3: pitch class 6 with spelling 3,
// 0x603, becomes 0xB6.
uint8_t note_byte(int value) {
    return uint8_t(kNotePresent | ((value & 7) << 4) | (((value >> 8) % 12) & 0x0F));
}

} // namespace

NoteNameHooks& NoteNames() {
    static NoteNameHooks h;
    return h;
}

int NoteNameSystem() {
    // Three bits can hold 5 to 7, which name no system; they are read as the last one.
    return std::min(WorkingScoreSettings()[ss::kChordLanguage] & 7, notenames::kGermanSuffixes);
}

void SetNoteNameSystem(int system) {
    uint8_t& b = WorkingScoreSettings()[ss::kChordLanguage];
    // The upper five bits of the settings byte are kept.
    b = uint8_t((b & ~7) | (system & 7));
}

// Answers 0 to 6 for C to B, or -1. This is not a pure lookup: an H in the English system changes
// the setting and calls the hook, so code that only wants to test a letter must not use it.
int NoteLetterIndex(const char* text) {
    if (!text || !*text) return -1;
    const char c = char(std::toupper(uint8_t(*text)));
    if (NoteNameSystem() == notenames::kSolmisation) {
        const char* at = std::strchr(kSolmisationKeys, c);
        return at && c ? int(at - kSolmisationKeys) : -1;
    }
    if (c == 'H') {
        if (NoteNameSystem() == notenames::kEnglish) {
            SetNoteNameSystem(notenames::kGermanB);
            if (auto f = NoteNames().system_changed) f();
        }
        return kLetterB;
    }
    const char* at = std::strchr(kLetters, c);
    return at && c ? int(at - kLetters) : -1;
}

int AccidentalOf(const char* text, const char** end) {
    const char* p = text;
    const int system = NoteNameSystem();
    // The first test is needed because strchr also finds the terminating zero, and p would then
    // step past the end of the text.
    if (system == notenames::kSolmisation && *p && std::strchr("AEIOaeio", *p)) ++p;
    if (system == notenames::kGermanSuffixes) {
        struct Suffix {
            const char* text;
            int code;
        };
        // The doubled suffixes stand before the single ones they begin with; otherwise "eses"
        // would be read as one flat with "es" left over.
        constexpr Suffix kSuffixes[] = {
            {"eses", acc::kDoubleFlat}, {"es", acc::kFlat}, {"isis", acc::kDoubleSharp}, {"is", acc::kSharp}};
        for (const Suffix& s : kSuffixes)
            if (starts(p, s.text)) {
                if (end) *end = p + std::strlen(s.text);
                return s.code;
            }
        // After A and E the flat is the s alone (As, Ases).
        if (*p == 's') {
            const bool twice = starts(p, "ses");
            if (end) *end = p + (twice ? 3 : 1);
            return twice ? acc::kDoubleFlat : acc::kFlat;
        }
    }
    // The signs are tried in every system, so "F#" is understood where suffixes are the custom
    // too. With no accidental, end is left where the name ended.
    int code = acc::kNatural;
    if (*p == '#') {
        code = acc::kSharp, ++p;
    } else if (*p == 'b' || *p == 'B') {
        code = acc::kFlat;
        if (p[1] == p[0]) code = acc::kDoubleFlat, ++p;
        ++p;
    } else if (*p == 'x' || *p == 'X') {
        code = acc::kDoubleSharp, ++p;
    }
    if (end) *end = p;
    return code;
}

int ParseNoteName(int context, int key, const char* text, const char** end) {
    if (!text) return -1;
    // A lone B is B flat here, matching the name SpellNote gives that note in this system.
    if (NoteNameSystem() == notenames::kGermanB &&
        (std::strcmp(text, "b") == 0 || std::strcmp(text, "B") == 0)) {
        if (end) *end = text + 1;
        return PitchFromLetter(context, key, kLetterB, acc::kFlat);
    }
    const int letter = NoteLetterIndex(text);
    if (letter < 0) return -1;
    const char* after = text + 1;
    // Asked again, since NoteLetterIndex may just have changed the system.
    if (NoteNameSystem() == notenames::kSolmisation) {
        // The syllable's second letter may be typed out.
        if (*after && std::tolower(uint8_t(*after)) == std::tolower(uint8_t(kSyllables[letter][1]))) ++after;
    }
    // AccidentalOf copies its start before it writes the end, so one variable can serve as both.
    int accidental = AccidentalOf(after, &after);
    // German names: a B typed with a flat is B flat, the letter itself stays B.
    if (end) *end = after;
    return PitchFromLetter(context, key, letter, accidental);
}

std::string SpellNote(int context, int key, int pitch_class, int spelling, bool with_accidental) {
    const int spelled = SpellingForPitch(context, key, pitch_class, spelling);
    // The letter sits above bit 8 and the accidental in the low byte; the clamps keep both inside
    // the name tables.
    const int letter = std::clamp(spelled >> 8, 0, 6);
    int accidental = std::clamp(spelled & 0xFF, 0, 4);
    const int system = NoteNameSystem();
    std::string name;
    if (system == notenames::kSolmisation) {
        name = kSyllables[letter];
    } else {
        name = std::string(1, kLetters[letter]);
        if (letter == kLetterB) {
            if (system == notenames::kGermanB || system == notenames::kGermanSuffixes) {
                // One step up removes the flat that the letter B already implies: B flat becomes
                // plain "B" and B double flat "Bb", while B natural and its sharps are written
                // with H.
                if (accidental <= acc::kFlat)
                    ++accidental; // B flat is "B"
                else
                    name = "H";
            } else if (system == notenames::kHOnly && accidental != acc::kFlat) {
                name = "H";
            }
        }
    }
    // The choice between B and H is made before this point, so it holds for names without
    // accidental as well.
    if (!with_accidental) return name;
    if (system != notenames::kGermanSuffixes) return name + kAccidentalTexts[accidental];
    const bool s_only = letter == kLetterA || letter == kLetterE;
    switch (accidental) {
    case acc::kDoubleFlat:
        return name + (s_only ? "ses" : "eses");
    case acc::kFlat:
        return name + (s_only ? "s" : "es");
    case acc::kSharp:
        return name + "is";
    case acc::kDoubleSharp:
        return name + "isis";
    default:
        return name;
    }
}

size_t FindBassSeparator(const std::string& text) {
    const size_t at = text.find_last_of("/_");
    // At most three characters may follow the separator.
    if (at == std::string::npos || text.size() - at > 4) return std::string::npos;
    const char* after = text.c_str() + at + 1;
    // The letter test must not switch the note-name system.
    const char c = char(std::toupper(uint8_t(*after)));
    const bool letter = NoteNameSystem() == notenames::kSolmisation
                            ? (c && std::strchr(kSolmisationKeys, c))
                            : (c && (std::strchr(kLetters, c) || c == 'H'));
    // This keeps the slash of "C6/9" in the extension instead of taking it for a bass.
    if (!letter) return std::string::npos;
    const char next = after[1];
    // Only an accidental sign, a space or the end may follow the letter, so "C/add" has no bass.
    if (next && !std::strchr(" bBxX#", next)) return std::string::npos;
    return at;
}

// Traced for "F#m7/C#" in the English system: the root ends at 2, the separator is at 4 and "m7"
// remains. The 7 goes up and the m down with width 2, giving two spaces, then "7|m".
ChordSymbol ParseChordSymbol(int context, int key, const std::string& typed) {
    ChordSymbol out;
    std::string text = typed;
    const char* end = nullptr;
    const int root = ParseNoteName(context, key, text.c_str(), &end);
    if (root < 0) {
        // Without a root the typed text is handed back whole and both note bytes stay 0.
        out.text = typed;
        return out;
    }
    out.root = note_byte(root);
    // Kept as an offset because end points into the string that is shortened below.
    const size_t root_end = size_t(end - text.c_str());
    const size_t bass_at = FindBassSeparator(text);
    if (bass_at != std::string::npos && bass_at >= root_end) {
        const int bass = ParseNoteName(context, key, text.c_str() + bass_at + 1, nullptr);
        if (bass >= 0) {
            out.bass = note_byte(bass);
            out.bass_under = text[bass_at] == '_';
        }
        text.resize(bass_at);
    }
    std::string ext = text.substr(std::min(root_end, text.size()));
    for (const Alias& a : kAliases)
        if (ext == a.typed) ext = a.stored;
    std::string upper, lower;
    size_t lower_width = 0;
    // An explicit comma decides the parts itself, and the upper part then gets no leading spaces.
    if (const size_t comma = ext.find(','); comma != std::string::npos) {
        lower = ext.substr(0, comma);
        upper = ext.substr(comma + 1);
    } else {
        for (char c : ext) {
            // Digits, brackets, slash and accidentals go up, the rest goes down. The spaces set
            // before the upper part match the lower part's width with m counted twice, so "maj7"
            // is stored as four spaces and "7|maj".
            if (std::strchr("0123456789()/#b", c) && c) {
                upper.push_back(c);
            } else {
                lower.push_back(c);
                lower_width += (c == 'm' || c == 'M') ? 2 : 1;
            }
        }
    }
    if (!upper.empty()) out.text = std::string(lower_width, ' ') + upper;
    // The bar is written even without an upper part: "Cm" stores "|m".
    if (!lower.empty()) out.text += "|" + lower;
    return out;
}

int ParseChordSymbolInto(song::Addr event, char* text, size_t size, int context, int key) {
    song::SongArena* s = song::CurrentSong();
    if (!text || size == 0) return 0;
    const ChordSymbol c = ParseChordSymbol(context, key, std::string(text, strnlen(text, size)));
    // Nothing has been written yet, so without a root both buffer and event stay as they were.
    if (!c.root) return 0;
    // The stored form may be longer than the typed one: it is cut to the buffer.
    const size_t n = std::min(c.text.size(), size - 1);
    std::memcpy(text, c.text.data(), n);
    text[n] = 0;
    // Byte 15 is the highest one written. With no song or no valid event the text is still
    // rewritten and the answer is 1.
    if (s && event && s->contains(event + 15)) {
        uint8_t* e = s->ptr(event);
        e[9] = c.root;
        // A symbol without bass stores 0 and so removes an earlier bass; bit 6 of byte 15 is
        // likewise cleared unless '_' was typed, its other bits being kept.
        e[8] = c.bass;
        e[15] = uint8_t(c.bass_under ? (e[15] | kBassUnder) : (e[15] & ~kBassUnder));
    }
    return 1;
}

} // namespace mizar::score
