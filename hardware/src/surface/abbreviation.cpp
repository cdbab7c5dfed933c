// Fitting a parameter or track name into the few characters of a display segment: joined words,
// the short forms of common words, fewer vowels, fewer characters per word, and a trailing number
// that always survives.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "hardware/surface/assignment_list.h"

namespace mizar::hardware::surface {

namespace {
// Searched from the top, so a word must stand before a shorter one that it contains, as
// AudioInstrument does before AudioInst. The two numbers are added to Counts: AfterTouch has two
// capitals with lower case behind them and becomes two lone ones, hence -2 and 2. Each short form
// is shorter than its word, which is what ends the loop in table_step.
const AbbreviationPair kTable[kAbbreviations] = {
    {"Acceleration", "Acc", 0, 0},
    {"Aftertouch", "AT", 0, 1},
    {"AfterTouch", "AT", -2, 2},
    {"Alternate", "Alt", 0, 0},
    {"Assign", "Asn", 0, 0},
    {"Attack", "At", 0, 0},
    {"AudioInstrument", "Instr", -1, 0},
    {"AudioInst", "Instr", -1, 0},
    {"Automation", "Auto", 0, 0},
    {"Balance", "Bal", 0, 0},
    {"Channel", "Ch", 0, 0},
    {"Chorus", "Cho", 0, 0},
    {"Controller", "Ctrl", 0, 0},
    {"Decay", "Dcy", 0, 0},
    {"Denominator", "Denom", 0, 0},
    {"Depth", "Dep", 0, 0},
    {"Destination", "Dest", 0, 0},
    {"Direction", "Dir", 0, 0},
    {"Effect", "Fx", 0, 0},
    {"Envelope", "Env", 0, 0},
    {"External", "Ext", 0, 0},
    {"Feedback", "Fb", 0, 0},
    {"Frequency", "Freq", 0, 0},
    {"Gain", "Gn", 0, 0},
    {"High", "Hi", 0, 0},
    {"Input", "In", 0, 0},
    {"Internal", "Int", 0, 0},
    {"Keyboard", "Kbd", 0, 0},
    {"Keyfollow", "Keyf", 0, 0},
    {"Low", "Lo", 0, 0},
    {"Modulation", "Mod", 0, 0},
    {"Operator", "Op", 0, 0},
    {"Oscillator", "Osc", 0, 0},
    {"Output", "Out", 0, 0},
    {"Panorama", "Pan", 0, 0},
    {"Parameter", "Param", 0, 0},
    {"Parametric", "Par", 0, 0},
    {"Pattern", "Ptn", 0, 0},
    {"Performance", "Perf", 0, 0},
    {"Phase", "Ph", 0, 0},
    {"Plug-In", "Plug", 0, 0},
    {"Portamento", "Porta", 0, 0},
    {"Position", "Pos", 0, 0},
    {"QFactor", "Q", -1, 0},
    {"Q-Factor", "Q", -1, 0},
    {"Receive", "Rx", 0, 0},
    {"Release", "Rel", 0, 0},
    {"Reserve", "Rsv", 0, 0},
    {"Resonance", "Res", 0, 0},
    {"Reverb", "Rvb", 0, 0},
    {"Scaling", "Sc", 0, 0},
    {"Select", "Sel", 0, 0},
    {"Sense", "Sens", 0, 0},
    {"Sensitivity", "Sens", 0, 0},
    {"Source", "Src", 0, 0},
    {"Stereo", "St", 0, 0},
    {"Surround", "Sr", 0, 0},
    {"Sustain", "Sus", 0, 0},
    {"System", "Sys", 0, 0},
    {"Switch", "Sw", 0, 0},
    {"Threshold", "Thrs", 0, 0},
    {"Transmit", "Tx", 0, 0},
    {"Transpose", "Xpos", 0, 0},
    {"Tremolo", "Trem", 0, 0},
    {"Upper", "Upr", 0, 0},
    {"Velocity", "Vel", 0, 0},
    {"Volume", "Vol", 0, 0},
    {"Waveform", "Wf", 0, 0},
};

bool is_upper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool is_lower(char c) {
    return c >= 'a' && c <= 'z';
}
bool is_vowel(char c) {
    // strchr also finds the terminating zero, so a zero character has to be ruled out. Only lower
    // case matches.
    return std::strchr("aeiouy", c) != nullptr && c;
}

// Capitals in the joined text: starts have a lower-case letter behind them, singles do not. Step 7
// shares out the room by these counts.
struct Counts {
    int starts = 0, singles = 0;
};

// Step 3: the words joined, each starting with an upper-case letter.
std::string join_words(const std::string& text, int32_t width, Counts* counts) {
    // "Env. depth 2" becomes "EnvDepth2", with two starts and no singles.
    std::string out;
    bool word_start = true;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A parenthesis is dropped only when the text before it already fills the width.
        if (c == '(' && int32_t(out.size()) >= width) break;
        if (c == ' ') {
            word_start = true;
            continue;
        }
        // A point behind a letter ends a word and goes; one behind a digit, as in 1.5, stays.
        if (c == '.' && i > 0 && std::isalpha(static_cast<unsigned char>(text[i - 1]))) {
            word_start = true;
            continue;
        }
        if (word_start && is_lower(c)) c = char(c - 'a' + 'A');
        word_start = false;
        out += c;
    }
    *counts = Counts{};
    for (size_t i = 0; i < out.size(); ++i) {
        if (!is_upper(out[i])) continue;
        if (i + 1 < out.size() && is_lower(out[i + 1]))
            ++counts->starts;
        else
            ++counts->singles;
    }
    return out;
}

// Step 4: short forms while too long.
void table_step(std::string& s, int32_t width, Counts* counts) {
    // One replacement per pass, then the table again from its top, so shortening stops as soon as
    // the text fits: "FilterFrequency" at width 10 ends as "FilterFreq". Matches inside a longer
    // word count too, so "Inputs" can become "Ins".
    while (int32_t(s.size()) > width) {
        bool replaced = false;
        for (const AbbreviationPair& p : kTable) {
            const size_t at = s.find(p.word);
            if (at == std::string::npos) continue;
            size_t n = std::strlen(p.word);
            if (at + n < s.size() && s[at + n] == ' ') ++n;
            s.replace(at, n, p.short_form);
            counts->starts += p.starts;
            counts->singles += p.singles;
            replaced = true;
            break;
        }
        if (!replaced) return;
    }
}

// Step 5: vowels out of each word, from its end, while too long. Answers whether any went.
bool vowel_step(std::string& s, int32_t width) {
    bool removed = false;
    size_t start = 0;
    while (start < s.size() && int32_t(s.size()) > width) {
        size_t end = start + 1;
        while (end < s.size() && !is_upper(s[end]))
            ++end;
        // The first character stays, and a vowel right behind a first character that is one.
        size_t keep = start + 1;
        // "Audio" keeps its u this way and shrinks no further than "Aud".
        if (keep < end && is_vowel(char(std::tolower(static_cast<unsigned char>(s[start])))) &&
            is_vowel(s[keep]))
            ++keep;
        // The index drops inside the test, so the body sees end - 1 down to keep.
        for (size_t i = end; i-- > keep && int32_t(s.size()) > width;) {
            if (is_vowel(s[i])) {
                s.erase(i, 1);
                --end;
                removed = true;
            }
        }
        start = end;
    }
    return removed;
}

// Goes from the mildest step to the harshest and returns at the first result that fits.
std::string shorten(const std::string& copied, int32_t width, bool vowels) {
    Counts counts;
    std::string s = join_words(copied, width, &counts);
    if (int32_t(s.size()) <= width) return s;
    table_step(s, width, &counts);
    if (int32_t(s.size()) <= width) return s;
    const bool removed = vowels && vowel_step(s, width);
    if (int32_t(s.size()) <= width) return s;
    // Step 6: a trailing number is set aside.
    std::string number;
    const int32_t at = TrailingNumberStart(s);
    if (at < int32_t(s.size())) {
        number = s.substr(size_t(at));
        // Of a number wider than the display the last digits stay, so room below cannot be
        // negative.
        if (int32_t(number.size()) > width) number = number.substr(number.size() - size_t(width));
        s.resize(size_t(at));
    }
    int32_t room = width - int32_t(number.size());
    // Step 7: fewer characters per word, or fewer words.
    int words = 0;
    for (char c : s)
        words += is_upper(c) ? 1 : 0;
    if (int32_t(s.size()) > room && words > 1 && counts.starts > 0) {
        // per is how many lower-case letters a word keeps behind its capital, so the result can
        // still be too long for the room. "FltrCtffBlnd" with room 6 gives per 2 and "FltCtfBln",
        // which the cut at the end turns into "CtfBln".
        const int32_t per = (room - counts.singles) / std::max(counts.starts, 1);
        if (per >= 2) {
            std::string out;
            int32_t in_word = 0;
            for (char c : s) {
                if (is_upper(c)) in_word = 0;
                if (is_lower(c) && in_word++ >= per) continue;
                out += c;
            }
            s = out;
        } else {
            // With fewer than two letters for each word, whole words go from the front. The first
            // capital whose tail fits is taken, which keeps as many words as possible.
            size_t from = std::string::npos;
            for (size_t i = 0; i < s.size(); ++i)
                if (is_upper(s[i]) && int32_t(s.size() - i) <= room) {
                    from = i;
                    break;
                }
            if (from != std::string::npos) {
                s = s.substr(from);
            } else if (removed) {
                // Starts again from the full text with the vowels kept. removed is false in that
                // call, so this happens once at most.
                return shorten(copied, width, false);
            }
        }
    }
    if (int32_t(s.size()) > room) {
        // Nothing else fitted: the last words that do, cut at the room left.
        size_t from = 0;
        // Takes the last capital whose tail still fills the room, so that the cut leaves no
        // character unused.
        for (size_t i = 0; i < s.size(); ++i)
            if (is_upper(s[i]) && int32_t(s.size() - i) >= room) from = i;
        s = s.substr(from, size_t(std::max(room, int32_t(0))));
    }
    return s + number;
}
} // namespace

const AbbreviationPair* AbbreviationTable() {
    return kTable;
}

// Without digits at the end the result is the text's length; for digits alone it is 0.
int32_t TrailingNumberStart(const std::string& text) {
    size_t i = text.size();
    while (i > 0 && std::isdigit(static_cast<unsigned char>(text[i - 1])))
        --i;
    return int32_t(i);
}

std::string AbbreviateDisplayName(const std::string& text, int32_t width) {
    if (width < 1) return {};
    std::string copied = CopyDisplayText(text);
    while (!copied.empty() && copied.back() == ' ')
        copied.pop_back();
    size_t lead = 0;
    while (lead < copied.size() && copied[lead] == ' ')
        ++lead;
    copied.erase(0, lead);
    // Text that fits keeps its inner spaces and points; only longer text is joined.
    if (int32_t(copied.size()) <= width) return copied;
    std::string s = shorten(copied, width, true);
    if (int32_t(s.size()) > width) s.resize(size_t(width));
    return s;
}

// out needs space for width + 1 characters, as the terminating zero follows up to width of them. A
// null out gives the length alone.
int32_t AbbreviateDisplayName(char* out, const char* text, int32_t, int32_t width) {
    const std::string s = AbbreviateDisplayName(std::string(text ? text : ""), width);
    if (out) {
        std::memcpy(out, s.data(), s.size());
        out[s.size()] = '\0';
    }
    return int32_t(s.size());
}

} // namespace mizar::hardware::surface
