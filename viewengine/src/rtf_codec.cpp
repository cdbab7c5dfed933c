/*
 * Converts between UTF-8 text with a single format and RTF, and joins the RTF to a background
 * colour in a binary trailer. RtfWrite emits a small document with one font, one colour and one
 * run of text. RtfRead accepts far more: it walks the bytes once, keeps per-group state on a
 * stack, gathers the font and colour tables, and looks up the chosen entries after the walk.
 * RichDataPack appends the trailer and RichDataSplit finds it again, so data is split before it is
 * read.
 */
#include "viewengine/rtf_codec.h"

#include <algorithm>
#include <cstring>

namespace mizar::view {
namespace {

constexpr int kMaxDepth = 200;

// Low byte first on whatever machine; word_at reads the same order, from an address that need not
// be aligned.
void put_word(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

uint32_t word_at(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Decodes one UTF-8 sequence; a stray byte stands for itself (as Latin-1).
uint32_t next_code_point(const std::string& s, size_t& i) {
    // i must be inside s. It moves on by at least one byte, so the caller's loop advances even on
    // broken text.
    const auto b = uint8_t(s[i++]);
    int extra = b >= 0xF0 && b < 0xF8 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    if (b < 0x80 || !extra || i + extra > s.size()) return b;
    // The lead byte keeps 5, 4 or 3 payload bits. For E2 82 AC that is 2, then 2 << 6 | 2 = 0x82,
    // then 0x82 << 6 | 0x2C = 0x20AC.
    uint32_t cp = b & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        const auto c = uint8_t(s[i + k]);
        if ((c & 0xC0) != 0x80) return b;
        cp = cp << 6 | (c & 0x3F);
    }
    i += extra;
    return cp;
}

void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | cp >> 6);
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | cp >> 12);
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x110000) {
        out += char(0xF0 | cp >> 18);
        out += char(0x80 | (cp >> 12 & 0x3F));
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// The characters of the Windows code page's 0x80..0x9F row that differ from Latin-1.
uint32_t cp1252(uint8_t b) {
    static const uint16_t row[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                     0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    return b >= 0x80 && b < 0xA0 ? row[b - 0x80] : b;
}

} // namespace

std::string RtfWrite(const std::string& text, const RichCharFormat& f) {
    std::string face;
    // Braces, a backslash or a semicolon in the name would break out of its font table entry.
    for (char c : f.face)
        if (c != '\\' && c != '{' && c != '}' && c != ';' && uint8_t(c) >= 0x20) face += c;
    if (face.empty()) face = "Arial";
    std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil " + face + ";}}";
    // The empty first entry is the automatic colour, so ours is \cf1. Red is the low byte:
    // 0x0080FF gives red 255, green 128, blue 0.
    out += "{\\colortbl ;\\red" + std::to_string(f.colour & 0xFF) + "\\green" + std::to_string(f.colour >> 8 & 0xFF) +
           "\\blue" + std::to_string(f.colour >> 16 & 0xFF) + ";}\n";
    out += "\\pard";
    if (f.align == kRichAlignCentre) out += "\\qc";
    if (f.align == kRichAlignRight) out += "\\qr";
    // \fs counts half points, ten twips each: 240 twips gives \fs24, 12 points. A size of zero or
    // less gives 20.
    const int32_t half_points = f.twips > 0 ? std::min(f.twips, 32760) / 10 : 20;
    out += "\\cf1\\f0\\fs" + std::to_string(half_points);
    if (f.bold) out += "\\b";
    if (f.italic) out += "\\i";
    if (f.underline) out += "\\ul";
    if (f.strike) out += "\\strike";
    if (f.is_protected) out += "\\protect";
    out += ' ';
    for (size_t i = 0; i < text.size();) {
        const uint32_t cp = next_code_point(text, i);
        if (cp == '\r') continue;
        if (cp == '\n') out += "\\par\n";
        else if (cp == '\t') out += "\\tab ";
        else if (cp == '\\' || cp == '{' || cp == '}') {
            out += '\\';
            out += char(cp);
        } else if (cp >= 0x20 && cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x20) {
            continue; // other control characters have no place in the text
        } else if (cp < 0x10000) {
            out += "\\u" + std::to_string(int16_t(cp)) + "?";
        } else {
            // Above 0xFFFF a surrogate pair is needed: 0x1F600 leaves v = 0xF600 and gives 0xD83D
            // and 0xDE00.
            const uint32_t v = cp - 0x10000;
            out += "\\u" + std::to_string(int16_t(0xD800 + (v >> 10))) + "?";
            out += "\\u" + std::to_string(int16_t(0xDC00 + (v & 0x3FF))) + "?";
        }
    }
    out += "\\par\n}";
    return out;
}

// Fills text, and format if given, even when it returns false, which means groups nested too deep
// or left open. f belongs to the whole document and is not restored at a closing brace, so the
// last setting of a property is the one returned.
bool RtfRead(const void* bytes, size_t size, std::string* text, RichCharFormat* format) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    text->clear();
    RichCharFormat f;
    if (size < 5 || std::memcmp(p, "{\\rtf", 5) != 0) {
        for (size_t i = 0; i < size && p[i]; ++i)
            if (p[i] != '\r') *text += char(p[i]);
        if (format) *format = f;
        return true;
    }
    // The state a closing brace restores; a copy goes on the stack at each inner opening brace.
    struct Group {
        bool skip = false;  // a destination whose text is no part of the document
        int uc = 1;         // characters that stand in after a \u
        int destination = 0; // 1 font table, 2 colour table
    };
    std::vector<Group> stack;
    Group g;
    std::vector<std::string> fonts;
    std::vector<uint32_t> colours;
    uint32_t colour_part = 0;
    bool colour_set = false;
    int font_index = 0, colour_index = 0;
    int skip_after_u = 0;
    uint32_t high_surrogate = 0;
    // The outermost brace is not pushed, so a closing brace with an empty stack means the document
    // has ended.
    bool first_group = true;
    bool ok = true;

    // Sends a character where the group's destination wants it. In the font table a semicolon
    // opens the next name, so "Arial;Courier;" leaves "Arial", "Courier" and an empty entry. In
    // the colour table it stores the entry built up so far.
    auto emit = [&](uint32_t cp) {
        if (g.skip || cp == 0) return; // a zero would end the text early
        if (g.destination == 1) {
            if (cp == ';') {
                fonts.emplace_back();
            } else {
                if (fonts.empty()) fonts.emplace_back();
                append_utf8(fonts.back(), cp);
            }
            return;
        }
        if (g.destination == 2) {
            if (cp == ';') {
                colours.push_back(colour_part);
                colour_part = 0;
            }
            return;
        }
        append_utf8(*text, cp);
    };

    size_t i = 0;
    while (i < size) {
        const uint8_t c = p[i];
        // RichDataPack may pad the RTF with a zero byte, and reading ends there.
        if (c == 0) break;
        if (c == '{') {
            if (!first_group) {
                if (stack.size() >= size_t(kMaxDepth)) {
                    ok = false;
                    break;
                }
                stack.push_back(g);
            }
            first_group = false;
            ++i;
            continue;
        }
        if (c == '}') {
            ++i;
            if (stack.empty()) break; // the document's own group closed
            g = stack.back();
            stack.pop_back();
            continue;
        }
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c != '\\') {
            ++i;
            if (skip_after_u > 0) {
                --skip_after_u;
                continue;
            }
            emit(cp1252(c));
            continue;
        }
        // A control symbol or word.
        ++i;
        if (i >= size) break;
        const uint8_t s = p[i];
        if (s == '\\' || s == '{' || s == '}') {
            ++i;
            if (skip_after_u > 0) --skip_after_u;
            else emit(s);
            continue;
        }
        if (s == '\'') {
            uint32_t v = 0;
            int digits = 0;
            for (++i; digits < 2 && i < size; ++i, ++digits) {
                const uint8_t h = p[i];
                const int d = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                                               : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                                                       : -1;
                if (d < 0) break;
                v = v << 4 | uint32_t(d);
            }
            if (skip_after_u > 0) --skip_after_u;
            else if (digits) emit(cp1252(uint8_t(v)));
            continue;
        }
        if (s == '*') {
            g.skip = true;
            ++i;
            continue;
        }
        if (s == '~') {
            ++i;
            emit(0xA0);
            continue;
        }
        if (!((s >= 'a' && s <= 'z') || (s >= 'A' && s <= 'Z'))) {
            ++i; // other control symbols (\- \_ \:) add nothing we keep
            continue;
        }
        std::string word;
        while (i < size && word.size() < 32 && ((p[i] >= 'a' && p[i] <= 'z') || (p[i] >= 'A' && p[i] <= 'Z')))
            word += char(p[i++]);
        bool has_arg = false, negative = false;
        int64_t arg = 0;
        if (i < size && p[i] == '-') {
            negative = true;
            ++i;
        }
        int arg_digits = 0;
        while (i < size && p[i] >= '0' && p[i] <= '9') {
            // Ten digits are kept and the rest consumed, so arg cannot overflow before it is
            // clamped to 32 bits below.
            if (arg_digits++ < 10) arg = arg * 10 + (p[i] - '0');
            has_arg = true;
            ++i;
        }
        if (negative) arg = -arg;
        // One space belongs to the control word; a second one is text.
        if (i < size && p[i] == ' ') ++i;
        const int32_t n = int32_t(arg < -0x7FFFFFFF ? -0x7FFFFFFF : arg > 0x7FFFFFFF ? 0x7FFFFFFF : arg);

        if (word == "par" || word == "line") emit('\n');
        else if (word == "tab") emit('\t');
        else if (word == "u" && has_arg) {
            uint32_t cp = uint32_t(uint16_t(int16_t(n)));
            skip_after_u = g.uc;
            if (cp >= 0xD800 && cp < 0xDC00) {
                // The first half of a pair is held until the second arrives: 0xD83D with 0xDE00
                // makes 0x10000 + 0xF400 + 0x200 = 0x1F600. A second half with no first is
                // dropped.
                high_surrogate = cp;
                continue;
            }
            if (cp >= 0xDC00 && cp < 0xE000) {
                if (!high_surrogate) continue;
                cp = 0x10000 + ((high_surrogate - 0xD800) << 10) + (cp - 0xDC00);
            }
            high_surrogate = 0;
            emit(cp);
        } else if (word == "uc" && has_arg) g.uc = n < 0 ? 0 : n > 8 ? 8 : n;
        else if (word == "fonttbl") g.destination = 1;
        else if (word == "colortbl") g.destination = 2;
        else if (word == "red") colour_part = (colour_part & ~0xFFu) | (uint32_t(n) & 0xFF);
        else if (word == "green") colour_part = (colour_part & ~0xFF00u) | (uint32_t(n) & 0xFF) << 8;
        else if (word == "blue") colour_part = (colour_part & ~0xFF0000u) | (uint32_t(n) & 0xFF) << 16;
        else if (word == "stylesheet" || word == "info" || word == "pict" || word == "header" ||
                 word == "footer" || word == "object" || word == "fldinst")
            g.skip = true;
        else if (g.destination == 0 && !g.skip) {
            // Not reached inside the tables, so \f0 in the font table does not select a font. \b
            // turns bold on and \b0 turns it off; the other switches work alike.
            if (word == "b") f.bold = !has_arg || n != 0;
            else if (word == "i") f.italic = !has_arg || n != 0;
            else if (word == "ul") f.underline = !has_arg || n != 0;
            else if (word == "ulnone") f.underline = false;
            else if (word == "strike") f.strike = !has_arg || n != 0;
            else if (word == "protect") f.is_protected = !has_arg || n != 0;
            else if (word == "fs" && has_arg && n > 0) f.twips = std::min(n, 3276) * 10; // 1,638 points at most
            else if (word == "qc") f.align = kRichAlignCentre;
            else if (word == "qr") f.align = kRichAlignRight;
            else if (word == "ql" || word == "pard") f.align = kRichAlignLeft;
            else if (word == "f" && has_arg) font_index = n;
            else if (word == "cf" && has_arg) {
                colour_index = n;
                colour_set = true;
            }
        }
    }
    if (!stack.empty()) ok = false;
    // A text closes with the paragraph mark our writer adds after the last line.
    if (!text->empty() && text->back() == '\n') text->pop_back();
    if (font_index >= 0 && size_t(font_index) < fonts.size()) {
        std::string face = fonts[size_t(font_index)];
        // The table entry may start with its own control words' leftovers: keep the name.
        while (!face.empty() && face.front() == ' ') face.erase(face.begin());
        if (!face.empty()) f.face = face;
    }
    if (colour_set && colour_index > 0 && size_t(colour_index) < colours.size()) f.colour = colours[size_t(colour_index)];
    if (format) *format = f;
    return ok;
}

// Appends seven words, 28 bytes, which kRichTrailerBytes has to equal for RichDataSplit to find
// the start. An RTF of 101 bytes is padded to 102 and comes to 130.
std::vector<uint8_t> RichDataPack(const std::string& rtf, uint32_t background) {
    std::vector<uint8_t> out(rtf.begin(), rtf.end());
    if (out.size() % 2) out.push_back(0);
    put_word(out, kRichTrailerBytes);
    put_word(out, kRichTrailerMark);
    put_word(out, background);
    for (int k = 0; k < 4; ++k) put_word(out, 0);
    return out;
}

// Looks for the trailer at the very end and accepts it if both its size word and its mark fit.
// Otherwise it returns false, with rtf_size set to the full size and background unchanged.
bool RichDataSplit(const void* data, size_t size, size_t* rtf_size, uint32_t* background) {
    const auto* p = static_cast<const uint8_t*>(data);
    *rtf_size = size;
    if (size < kRichTrailerBytes + 1) return false;
    const uint8_t* t = p + size - kRichTrailerBytes;
    if (word_at(t) != kRichTrailerBytes || word_at(t + 4) != kRichTrailerMark) return false;
    *rtf_size = size - kRichTrailerBytes;
    if (background) *background = word_at(t + 8);
    return true;
}

} // namespace mizar::view
