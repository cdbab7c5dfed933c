/*
 * Loads Type 1 outline fonts and draws and measures text with them. A load reads the file,
 * Type1DecodeProgram unwraps and decrypts it in place, and Parse walks the tokens, collects the
 * charstrings and runs them through Interpreter to build one path per glyph. Glyph names are
 * turned into character codes through one process-wide table, which a font's Encoding rewrites, so
 * loads must not overlap. Glyphs stay in font units with y growing downwards; SnapSize must set
 * the scale after a load or a change of text size, before drawing or measuring.
 */
#include "graphics/outline_font.h"

#include "graphics/files.h"
#include "graphics/matrix.h"
#include "graphics/stream.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace mizar::graphics {

namespace {

// Codes 32 to 126 of the standard encoding.
const char* const kAsciiNames[95] = {
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quoteright", "parenleft",
    "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash", "zero", "one", "two", "three",
    "four", "five", "six", "seven", "eight", "nine", "colon", "semicolon", "less", "equal", "greater",
    "question", "at", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q",
    "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum",
    "underscore", "quoteleft", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde"};

// Codes 128 to 255 of the engine's 8-bit set.
const char* const kHighNames[128] = {
    "Ccedilla", "udieresis", "eacute", "acircumflex", "adieresis", "agrave", "aring", "ccedilla",
    "ecircumflex", "edieresis", "egrave", "idieresis", "icircumflex", "igrave", "Adieresis", "Aring",
    "Eacute", "ae", "AE", "ocircumflex", "odieresis", "ograve", "ucircumflex", "ugrave", "ydieresis",
    "Odieresis", "Udieresis", "cent", "sterling", "yen", "germandbls", "florin", "aacute", "iacute",
    "oacute", "uacute", "ntilde", "Ntilde", "ordfeminine", "ordmasculine", "questiondown", "daggerdbl",
    "logicalnot", "onehalf", "onequarter", "exclamdown", "guillemotleft", "guillemotright", "atilde",
    "otilde", "Oslash", "oslash", "oe", "OE", "Agrave", "Atilde", "Otilde", "dieresis", "acute", "dagger",
    "paragraph", "copyright", "registered", "trademark", "quotesingle", "quotedblleft", "guilsinglleft",
    "guilsinglright", "periodcentered", "quotesinglbase", "quotedblbase", "quotedblright", "Aacute",
    "Acircumflex", "Ecircumflex", "Edieresis", "Egrave", "Iacute", "Icircumflex", "Idieresis", "Igrave",
    "Oacute", "Ocircumflex", "Ograve", "Uacute", "Ucircumflex", "Ugrave", "Yacute", "yacute", "Ydieresis",
    "grave", "tilde", "", "section", "circumflex", "breve", "cedilla", "hungarumlaut", "ogonek", "caron",
    "Lslash", "dotlessi", "mu", "lslash", "fi", "fl", "currency", "degree", "onesuperior", "twosuperior",
    "threesuperior", "threequarters", "equivalence", "plusminus", "ellipsis", "perthousand", "multiply",
    "fraction", "divide", "approxeqal", "ring", "bullet", "dotaccent", "brokenbar", "minus", "endash",
    "emdash", "macron"};

// Names for codes 0 to 7. BuildBuiltinTable leaves their standardCode at -1, and Parse builds
// glyphs from code 32 up.
const char* const kLowNames[8] = {"Eth", "eth ", "Scaron", "scaron", "Thorn", "thorn", "Zcaron", "zcaron"};

// Joined to the engine's own set by name, not by position: "ae" is 241 here and 145 in the
// engine's set.
struct StandardHigh {
    int code;
    const char* name;
};
// The standard encoding above 126.
const StandardHigh kStandardHigh[] = {
    {161, "exclamdown"}, {162, "cent"}, {163, "sterling"}, {164, "fraction"}, {165, "yen"}, {166, "florin"},
    {167, "section"}, {168, "currency"}, {169, "quotesingle"}, {170, "quotedblleft"}, {171, "guillemotleft"},
    {172, "guilsinglleft"}, {173, "guilsinglright"}, {174, "fi"}, {175, "fl"}, {177, "endash"},
    {178, "dagger"}, {179, "daggerdbl"}, {180, "periodcentered"}, {182, "paragraph"}, {183, "bullet"},
    {184, "quotesinglbase"}, {185, "quotedblbase"}, {186, "quotedblright"}, {187, "guillemotright"},
    {188, "ellipsis"}, {189, "perthousand"}, {191, "questiondown"}, {193, "grave"}, {194, "acute"},
    {195, "circumflex"}, {196, "tilde"}, {197, "macron"}, {198, "breve"}, {199, "dotaccent"},
    {200, "dieresis"}, {202, "ring"}, {203, "cedilla"}, {205, "hungarumlaut"}, {206, "ogonek"},
    {207, "caron"}, {208, "emdash"}, {225, "AE"}, {227, "ordfeminine"}, {232, "Lslash"}, {233, "Oslash"},
    {234, "OE"}, {235, "ordmasculine"}, {241, "ae"}, {245, "dotlessi"}, {248, "lslash"}, {249, "oslash"},
    {250, "oe"}, {251, "germandbls"}};

// Builds the table in code order, not name order, so SortByName must run before FindName can
// search it. Each entry holds the engine's code and the standard code for the same glyph, or -1
// where there is none. Codes 8 to 31 and 127 keep an empty name.
std::vector<GlyphNameEntry> BuildBuiltinTable() {
    std::vector<GlyphNameEntry> t(256);
    for (int c = 0; c < 256; ++c) {
        GlyphNameEntry& e = t[size_t(c)];
        std::memset(e.name, 0, sizeof e.name);
        e.charCode = c;
        e.standardCode = -1;
        const char* n = "";
        if (c < 8) n = kLowNames[c];
        else if (c >= 32 && c <= 126) {
            n = kAsciiNames[c - 32];
            e.standardCode = c;
        } else if (c >= 128)
            n = kHighNames[c - 128];
        // The name was zeroed and the last byte is left alone, so the text stays terminated even
        // if it is cut.
        std::strncpy(e.name, n, sizeof e.name - 1);
        if (c >= 128 && *n) {
            for (const StandardHigh& s : kStandardHigh)
                if (std::strcmp(s.name, n) == 0) e.standardCode = s.code;
        }
    }
    return t;
}

bool NameLess(const GlyphNameEntry& a, const GlyphNameEntry& b) {
    return std::strcmp(a.name, b.name) < 0;
}

// FindName searches by halves and needs this order, so a change of names must be followed by this
// call. The sort is stable, which keeps entries with equal names, such as the empty ones, in their
// former order.
void SortByName(std::vector<GlyphNameEntry>& t) {
    // Kept sorted from one load to the next: only a table a load changed needs the sort.
    if (std::is_sorted(t.begin(), t.end(), NameLess)) return;
    std::stable_sort(t.begin(), t.end(), NameLess);
}

// Code of a glyph name, -1 when the table has none (empty names never match).
int32_t FindName(const std::vector<GlyphNameEntry>& t, const char* name, size_t len) {
    if (len == 0 || len > 127) return -1;
    // Zeroed so that the copied bytes end in a terminator; the limit of 127 above keeps room for
    // it.
    GlyphNameEntry key{};
    std::memcpy(key.name, name, len);
    // Gives the first of several equal names, so a duplicate resolves to the entry that sorted
    // first.
    auto it = std::lower_bound(t.begin(), t.end(), key, NameLess);
    if (it == t.end() || std::strcmp(it->name, key.name) != 0) return -1;
    return it->charCode;
}

constexpr uint32_t kDecryptC1 = 52845u, kDecryptC2 = 22719u;

// Each key depends on the cipher byte before it, so c is saved before p[i] is overwritten. With r
// = 55665 the key byte is 217: a cipher byte 217 decrypts to 0 and the next key is (217 + 55665) *
// 52845 + 22719 mod 65536 = 54849. The largest intermediate, 65790 * 52845 + 22719, still fits 32
// unsigned bits. r comes back ready for the bytes that follow.
void DecryptBytes(uint8_t* p, size_t n, uint16_t& r) {
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = p[i];
        p[i] = uint8_t(c ^ (r >> 8));
        r = uint16_t((c + r) * kDecryptC1 + kDecryptC2);
    }
}

#if defined(__x86_64__)
// Lets the marked functions use AVX2 while the rest of the program is built for plainer
// processors, so they may run only after the processor check.
#define MIZAR_DECRYPT_AVX2 __attribute__((target("avx2")))

// The switch is set from the processor on first use and returned by reference so that
// Type1SetVectorDecrypt can change it. It has no lock: change it only while no other thread
// decrypts.
bool& VectorDecrypt() {
    static bool on = __builtin_cpu_supports("avx2");
    return on;
}

// Lanes shifted up by K 16-bit places across the whole register, zeros coming in at lane 0.
template <int K> MIZAR_DECRYPT_AVX2 inline __m256i ShiftLanesUp(__m256i u) {
    const __m256i low = _mm256_permute2x128_si256(u, u, 0x08); // [0, u.low]
    // The byte align works inside each 128-bit half, so low supplies what must cross over. For K =
    // 1 it shifts by 14 bytes, and each half receives the top two bytes of the one beneath it. For
    // K = 8 that shift would be 0, which is low itself.
    if constexpr (K == 8)
        return low;
    else
        return _mm256_alignr_epi8(u, low, 16 - 2 * K);
}

// Each byte moves the key affinely, k' = C1 k + d with d = C1 c + C2 (mod 2^16), so sixteen
// bytes' keys are C1^j k + (a prefix of the d's weighted by powers of C1): a log-step scan in
// 16-bit lanes, whose multiplies wrap exactly as the key does. Only k carries from one group
// to the next.
MIZAR_DECRYPT_AVX2 void DecryptBytesAvx2(uint8_t* p, size_t n, uint16_t& r) {
    // powers[j] is C1^j mod 2^16, the factor by which the group's first key reaches byte j.
    alignas(32) uint16_t powers[16];
    uint16_t a = 1;
    for (uint16_t& w : powers) {
        w = a;
        a = uint16_t(a * kDecryptC1);
    }
    auto pow2 = [](uint16_t x) { return uint16_t(uint32_t(x) * x); }; // unsigned: the product wraps
    const uint16_t c1p2 = pow2(uint16_t(kDecryptC1)), c1p4 = pow2(c1p2), c1p8 = pow2(c1p4);
    const __m256i vPowers = _mm256_load_si256(reinterpret_cast<const __m256i*>(powers));
    const __m256i vC1 = _mm256_set1_epi16(int16_t(kDecryptC1)), vC2 = _mm256_set1_epi16(int16_t(kDecryptC2));
    const __m256i vC1p2 = _mm256_set1_epi16(int16_t(c1p2)), vC1p4 = _mm256_set1_epi16(int16_t(c1p4));
    const __m256i vC1p8 = _mm256_set1_epi16(int16_t(c1p8)), vC1p16 = _mm256_set1_epi16(int16_t(pow2(c1p8)));
    __m256i key = _mm256_set1_epi16(int16_t(r));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        // The bytes are widened to 16 bits because the key arithmetic is modulo 2^16.
        const __m256i c = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
        __m256i u = _mm256_add_epi16(_mm256_mullo_epi16(c, vC1), vC2);
        // After this step a lane covers its own d and the one before it, then 4, 8 and 16 of them
        // in the next three steps. Lane j ends with the sum of C1^(j-i) * d_i for i from 0 to j.
        // The shift must double each time together with the power of C1, or terms would be lost or
        // counted twice.
        u = _mm256_add_epi16(u, _mm256_mullo_epi16(ShiftLanesUp<1>(u), vC1));
        u = _mm256_add_epi16(u, _mm256_mullo_epi16(ShiftLanesUp<2>(u), vC1p2));
        u = _mm256_add_epi16(u, _mm256_mullo_epi16(ShiftLanesUp<4>(u), vC1p4));
        u = _mm256_add_epi16(u, _mm256_mullo_epi16(ShiftLanesUp<8>(u), vC1p8));
        // Byte j is decrypted with the key from before it was read, so the sums move up one lane.
        // Lane 0 gets zero and uses the incoming key unchanged.
        const __m256i keys = _mm256_add_epi16(_mm256_mullo_epi16(key, vPowers), ShiftLanesUp<1>(u));
        const __m256i plain = _mm256_xor_si256(c, _mm256_srli_epi16(keys, 8));
        // The values here are at most 255, so the saturating pack changes none of them.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i),
                         _mm_packus_epi16(_mm256_castsi256_si128(plain), _mm256_extracti128_si256(plain, 1)));
        // Lane 15 holds the sum over the whole group. Spread to every lane, it gives the next
        // group's key as C1^16 * k plus that sum.
        const __m256i last = _mm256_broadcastw_epi16(_mm_srli_si128(_mm256_extracti128_si256(u, 1), 14));
        key = _mm256_add_epi16(_mm256_mullo_epi16(key, vC1p16), last);
    }
    r = uint16_t(_mm_extract_epi16(_mm256_castsi256_si128(key), 0));
    // The last 0 to 15 bytes go through the scalar loop, which also leaves r right for the caller.
    DecryptBytes(p + i, n - i, r);
}
#else
bool& VectorDecrypt() {
    static bool on = false;
    return on;
}
#endif

void Decrypt(uint8_t* p, size_t n, uint16_t& r) {
#if defined(__x86_64__)
    // Runs under 32 bytes take the scalar loop, where setting up the vectors would cost more than
    // it saves.
    if (VectorDecrypt() && n >= 32) return DecryptBytesAvx2(p, n, r);
#endif
    DecryptBytes(p, n, r);
}

// Without the vector form, a long section runs in four interleaved chains. A quarter's keys are
// C1^q r + B: the first pass finds B for three quarters side by side, the second decrypts all
// four from their first keys.
void DecryptSection(uint8_t* p, size_t n, uint16_t& r) {
    if (n < 4096 || VectorDecrypt()) return Decrypt(p, n, r);
    const size_t q = n / 4;
    uint8_t* part[4] = {p, p + q, p + 2 * q, p + 3 * q};
    // Started from key 0, a chain over a quarter ends at exactly B, since the C1^q * r term
    // vanishes. This pass must finish before any byte is decrypted, because it needs the cipher
    // bytes.
    uint32_t b0 = 0, b1 = 0, b2 = 0;
    for (size_t t = 0; t < q; ++t) {
        b0 = (kDecryptC1 * b0 + kDecryptC1 * part[0][t] + kDecryptC2) & 0xFFFF;
        b1 = (kDecryptC1 * b1 + kDecryptC1 * part[1][t] + kDecryptC2) & 0xFFFF;
        b2 = (kDecryptC1 * b2 + kDecryptC1 * part[2][t] + kDecryptC2) & 0xFFFF;
    }
    uint32_t a = 1; // C1^q by squaring
    // For q = 5, binary 101, a collects C1 and C1^4. Both factors stay under 2^16, so a product
    // cannot overflow 32 unsigned bits.
    for (uint32_t base = kDecryptC1, e = uint32_t(q); e != 0; e >>= 1, base = (base * base) & 0xFFFF)
        if (e & 1) a = (a * base) & 0xFFFF;
    uint32_t k0 = r;
    // Each first key needs the one before it, so the three are found in order.
    uint32_t k1 = (a * k0 + b0) & 0xFFFF, k2 = (a * k1 + b1) & 0xFFFF, k3 = (a * k2 + b2) & 0xFFFF;
    auto step = [](uint8_t* at, uint32_t& k) {
        const uint8_t c = *at;
        *at = uint8_t(c ^ (k >> 8));
        k = ((c + k) * kDecryptC1 + kDecryptC2) & 0xFFFF;
    };
    for (size_t t = 0; t < q; ++t) {
        step(part[0] + t, k0);
        step(part[1] + t, k1);
        step(part[2] + t, k2);
        step(part[3] + t, k3);
    }
    uint16_t last = uint16_t(k3);
    // The division leaves up to 3 bytes after the fourth quarter. They continue from its last key,
    // and the key after them is what the caller gets back.
    DecryptBytes(part[3] + q, n - 4 * q, last);
    r = last;
}

// Put together byte by byte, so neither the alignment of p nor the machine's byte order matters.
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// ---- Tokens ----

enum Kw : int {
    // Zero means no match: FindKeyword returns it, and Lexer::Word then reports the text as a name
    // or a plain word.
    kKwNone = 0,
    kKwAscender,
    kKwCapHeight,
    kKwCharStrings,
    kKwCopyright,
    kKwDescender,
    kKwEncoding,
    kKwEndKernPairs,
    kKwFamilyName,
    kKwFontBBox,
    kKwFontName,
    kKwFullName,
    kKwItalicAngle,
    kKwKPX,
    kKwND,
    kKwNP,
    kKwNotice,
    kKwRD,
    kKwStandardEncoding,
    kKwStartKernData,
    kKwStartKernPairs,
    kKwSubrs,
    kKwUniqueID,
    kKwWeight,
    kKwXHeight,
    kKwDef,
    kKwDup,
    kKwEnd,
    kKwFalse,
    kKwIsFixedPitch,
    kKwLenIV,
    kKwReadonly,
    kKwTrue,
    kKwVersion,
    kKwOther, // a keyword with no action of its own
};

// Several spellings may share a token, as "RD" and "-|" do, so Parse handles fonts that name these
// procedures differently with one case.
struct Keyword {
    const char* text;
    int token;
};
// Sorted byte-wise for binary search.
const Keyword kKeywords[] = {
    {"-|", kKwRD}, {"AdobeStandardEncoding", kKwStandardEncoding}, {"Ascender", kKwAscender},
    {"BlueFuzz", kKwOther}, {"BlueScale", kKwOther}, {"BlueShift", kKwOther}, {"BlueValues", kKwOther},
    {"CapHeight", kKwCapHeight}, {"CharStrings", kKwCharStrings}, {"Copyright", kKwCopyright},
    {"Descender", kKwDescender}, {"Encoding", kKwEncoding}, {"EncodingScheme", kKwOther},
    {"EndCharMetrics", kKwOther}, {"EndKernData", kKwOther}, {"EndKernPairs", kKwEndKernPairs},
    {"FID", kKwOther}, {"FamilyBlues", kKwOther}, {"FamilyName", kKwFamilyName},
    {"FamilyOtherBlues", kKwOther}, {"FontBBox", kKwFontBBox}, {"FontMatrix", kKwOther},
    {"FontName", kKwFontName}, {"FontType", kKwOther}, {"ForceBold", kKwOther}, {"FullName", kKwFullName},
    {"ItalicAngle", kKwItalicAngle}, {"KP", kKwOther}, {"KPX", kKwKPX}, {"LanguageGroup", kKwOther},
    {"Metrics", kKwOther}, {"MinFeature", kKwOther}, {"ND", kKwND}, {"NP", kKwNP}, {"Notice", kKwNotice},
    {"OtherBlues", kKwOther}, {"PaintTyp", kKwOther}, {"Private", kKwOther}, {"RD", kKwRD},
    {"RndStemUp", kKwOther}, {"StandardEncoding", kKwStandardEncoding}, {"StartCharMetrics", kKwOther},
    {"StartKernData", kKwStartKernData}, {"StartKernPairs", kKwStartKernPairs}, {"StdHW", kKwOther},
    {"StdVW", kKwOther}, {"StemSnapH", kKwOther}, {"StemSnapV", kKwOther}, {"StrokeWidth", kKwOther},
    {"Subrs", kKwSubrs}, {"UnderlinePosition", kKwOther}, {"UnderlineThickness", kKwOther},
    {"UniqueID", kKwUniqueID}, {"Weight", kKwWeight}, {"XHeight", kKwXHeight}, {"def", kKwDef},
    {"definefont", kKwOther}, {"dup", kKwDup}, {"eexec", kKwOther}, {"end", kKwEnd}, {"false", kKwFalse},
    {"isFixedPitch", kKwIsFixedPitch}, {"lenIV", kKwLenIV}, {"noaccess", kKwOther}, {"password", kKwOther},
    {"put", kKwOther}, {"readonly", kKwReadonly}, {"true", kKwTrue}, {"version", kKwVersion}, {"|", kKwNP},
    {"|-", kKwND}};

// Compares exact bytes with regard to case, and returns kKwNone for unknown or empty text.
int FindKeyword(const char* s, size_t len) {
    constexpr size_t kCount = sizeof kKeywords / sizeof kKeywords[0];
    // The lengths are measured once, on the first call, rather than at each probe.
    static const auto lengths = [] {
        std::array<size_t, kCount> l{};
        for (size_t i = 0; i < kCount; ++i)
            l[i] = std::strlen(kKeywords[i].text);
        return l;
    }();
    size_t lo = 0, hi = kCount;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        const char* k = kKeywords[mid].text;
        size_t kl = lengths[mid];
        // Most probes differ in their first byte: compared here, as memcmp orders bytes.
        int c = len != 0 ? int(uint8_t(k[0])) - int(uint8_t(s[0])) : 0;
        if (c == 0) c = std::memcmp(k, s, std::min(kl, len));
        // When one text begins the other, the shorter sorts first: looking for "KPX", a probe of
        // "KP" matches two bytes and sends the search upwards.
        if (c == 0) c = kl < len ? -1 : (kl > len ? 1 : 0);
        if (c == 0) return kKeywords[mid].token;
        if (c < 0) lo = mid + 1;
        else hi = mid;
    }
    return kKwNone;
}

// kTokError makes Parse give up, while kTokEnd outside a block is the normal end. A name had a
// leading slash and a word had none; a text found in kKeywords is a keyword either way.
enum TokenKind { kTokError, kTokEnd, kTokNumber, kTokString, kTokName, kTokWord, kTokKeyword };

struct Token {
    TokenKind kind = kTokEnd;
    int keyword = kKwNone;
    double number = 0;
    size_t start = 0, end = 0; // text of a string (without parentheses) or a word (without "/")
};

// A word of this many bytes is accepted and one byte more is an error, so damaged data cannot grow
// a token without limit.
constexpr size_t kMaxTokenText = 63999;

bool WordChar(uint8_t c) {
    // ASCII letters and digits: the font's text is ASCII whatever the process's locale.
    const bool alnum = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    return alnum || c == '_' || c == '-' || c == ',' || c == '.' || c == ';' || c == ':' || c == '|';
}
// Next tests this before WordChar, so ";", ":" and "," cannot start a word although they may stand
// inside one. Bytes from 0x7F up are skipped as blanks.
bool Separator(uint8_t c) {
    return c <= 0x20 || c >= 0x7F || c == ';' || c == ':' || c == ',';
}

// The bytes belong to the caller. Parse also moves pos itself, to jump over binary data or to go
// back after a lookahead that did not fit.
struct Lexer {
    const uint8_t* d;
    size_t n;
    size_t pos = 0;

    Token Next() {
        Token t;
        while (pos < n) {
            uint8_t c = d[pos];
            if (Separator(c)) {
                ++pos;
            } else if (c == '%') {
                while (pos < n && d[pos] != '\n' && d[pos] != '\r')
                    ++pos;
            } else if (std::isdigit(c) || (c == '-' && pos + 1 < n && (std::isdigit(d[pos + 1]) || d[pos + 1] == '.'))) {
                return Number();
            } else if (c == '-' && !(pos + 1 < n && d[pos + 1] == '|')) {
                // A minus counts only before a digit, a point or "|": "-5" and "-.5" are numbers
                // and "-|" is a word, while in "-x" the sign is dropped. Without a sign, ".5" is
                // read as a word.
                ++pos;
            } else if (c == '(') {
                return String();
            } else if (c == '/' || WordChar(c)) {
                return Word();
            } else {
                ++pos; // "[", "{" and the like start no token
            }
        }
        t.kind = kTokEnd;
        t.start = t.end = n;
        return t;
    }

    // Reads integers, decimals, exponents and radix forms such as 16#FF. Digits that no longer fit
    // buf are dropped but still passed over, so the next token starts in the right place.
    Token Number() {
        Token t;
        t.kind = kTokNumber;
        char buf[72];
        size_t k = 0;
        size_t s = pos;
        auto take = [&](bool (*ok)(uint8_t)) {
            while (pos < n && ok(d[pos])) {
                if (k < sizeof buf - 1) buf[k++] = char(d[pos]);
                ++pos;
            }
        };
        if (d[pos] == '-') buf[k++] = char(d[pos++]);
        take([](uint8_t c) { return bool(std::isdigit(c)); });
        if (pos < n && d[pos] == '#') {
            buf[k] = 0;
            // strtol saturates where atoi would overflow on a long run of digits.
            const long base = std::strtol(buf, nullptr, 10);
            ++pos;
            size_t b = k = 0;
            (void)b;
            take([](uint8_t c) { return bool(std::isxdigit(c)); });
            buf[k] = 0;
            // Bases 8 and 16 are converted and any other gives 0: 8#101 is 65 and 16#FF is 255.
            // The digits were taken as hexadecimal whatever the base, so a bad one does not stay
            // behind as a token of its own.
            t.number = (base == 8 || base == 16) ? double(std::strtoll(buf, nullptr, int(base))) : 0.0;
            t.start = s;
            t.end = pos;
            return t;
        }
        if (pos < n && d[pos] == '.') {
            if (k < sizeof buf - 1) buf[k++] = '.';
            ++pos;
            take([](uint8_t c) { return bool(std::isdigit(c)); });
        }
        // A digit or sign must follow the "e", so in "12end" the number is 12 and "end" remains as
        // the next token.
        if (pos + 1 < n && (d[pos] == 'e' || d[pos] == 'E') &&
            (std::isdigit(d[pos + 1]) || d[pos + 1] == '-' || d[pos + 1] == '+')) {
            if (k < sizeof buf - 2) buf[k++] = 'e';
            ++pos;
            if (d[pos] == '-' || d[pos] == '+') {
                if (k < sizeof buf - 1) buf[k++] = char(d[pos]);
                ++pos;
            }
            take([](uint8_t c) { return bool(std::isdigit(c)); });
        }
        buf[k] = 0;
        t.number = std::strtod(buf, nullptr);
        // An exponent past the double range reads as infinity; hand on finite numbers only.
        if (!std::isfinite(t.number)) t.number = std::signbit(t.number) ? -DBL_MAX : DBL_MAX;
        t.start = s;
        t.end = pos;
        return t;
    }

    // Returns the raw text between the outer parentheses: balanced inner ones stay, so "(a(b)c)"
    // gives a(b)c, and escapes are not decoded.
    Token String() {
        Token t;
        ++pos;
        t.start = pos;
        int depth = 0;
        while (pos < n) {
            uint8_t c = d[pos];
            if (c == '\\' && pos + 1 < n) {
                // The byte after a backslash is passed over unread, so an escaped parenthesis does
                // not change the depth.
                pos += 2;
                continue;
            }
            if (c == '(') ++depth;
            if (c == ')') {
                if (depth == 0) break;
                --depth;
            }
            ++pos;
            if (pos - t.start > kMaxTokenText) {
                t.kind = kTokError;
                return t;
            }
        }
        if (pos >= n) {
            t.kind = kTokError; // a string cut by the end of the data
            return t;
        }
        t.end = pos++;
        t.kind = kTokString;
        return t;
    }

    // The slash is left out before the keyword lookup, so "/Subrs" and "Subrs" give the same
    // keyword. A lone slash gives an empty name.
    Token Word() {
        Token t;
        bool literal = d[pos] == '/';
        if (literal) ++pos;
        t.start = pos;
        while (pos < n && WordChar(d[pos])) {
            ++pos;
            if (pos - t.start > kMaxTokenText) {
                t.kind = kTokError;
                return t;
            }
        }
        t.end = pos;
        t.keyword = FindKeyword(reinterpret_cast<const char*>(d + t.start), t.end - t.start);
        t.kind = t.keyword != kKwNone ? kTokKeyword : (literal ? kTokName : kTokWord);
        return t;
    }
};

bool Is(const Token& t, int keyword) {
    return t.kind == kTokKeyword && t.keyword == keyword;
}

// ---- Charstrings ----

struct Span {
    // An offset into the decoded font data, which stays valid while that buffer keeps its layout.
    // Length 0 means a body that is present but empty.
    size_t start = 0;
    int64_t length = -1; // -1: none
};

// Limits both subroutine calls and composite glyphs. Depths 0 to 10 run, so a subroutine that
// calls itself fails instead of exhausting the stack.
constexpr int kMaxCallDepth = 10;

// Runs decrypted charstrings and turns their relative moves, lines and curves into absolute path
// points. One instance serves every glyph of a load, so Parse must set the path and reset the
// drawing state before each Run.
struct Interpreter {
    GOutlineFont& font;
    const std::vector<uint8_t>& data;
    const std::vector<Span>& subrs;
    const Span* charStrings;
    int32_t lenIV;
    bool standardFlex;
    GlyphPath* path = nullptr;
    float xoff = 0, base = 0;
    int32_t cx = 0, cy = 0;
    int32_t startX = 0, startY = 0;
    // subpathDue means the next drawing step must first start a subpath; subpathOpen means one was
    // started and not yet closed.
    bool subpathDue = true, subpathOpen = false;
    // The first width wins, so a composite glyph keeps its own when its base character states
    // another.
    bool widthSet = false;
    bool inAccent = false;
    bool flexing = false;
    // Absolute points gathered while a flex is in progress. Seven are used, and more than 16 are
    // ignored.
    int32_t flex[16][2] = {};
    int flexCount = 0;
    int32_t stack[50] = {};
    int sp = 0;
    bool failed = false;

    // kReturn leaves one charstring and its caller goes on; kEndChar passes up through calling
    // subroutines and ends the glyph; kFail makes Parse reject the font.
    enum Result { kGoOn, kReturn, kEndChar, kFail };

    void Push(int32_t v) {
        // On a full stack the new value replaces the top one, so bad input cannot write past the
        // end.
        if (sp < 50) stack[sp++] = v;
        else stack[49] = v;
    }
    FloatPoint P(int32_t x, int32_t y) const { return {float(x), float(y)}; }
    void Move(int32_t dx, int32_t dy) {
        // During a flex, moves are control points, not pen movements. Each is measured from the
        // one before, and the pen stays where it was until the flex ends.
        if (flexing) {
            if (flexCount < 16) {
                int32_t px = flexCount ? flex[flexCount - 1][0] : cx;
                int32_t py = flexCount ? flex[flexCount - 1][1] : cy;
                flex[flexCount][0] = px + dx;
                flex[flexCount][1] = py - dy;
                ++flexCount;
            }
            return;
        }
        cx += dx;
        // Charstrings count y upwards and the path counts it downwards, so vertical steps are
        // subtracted.
        cy -= dy;
        if (subpathDue) {
            PathMoveTo(*path, P(cx, cy));
            startX = cx;
            startY = cy;
            subpathDue = false;
            subpathOpen = true;
        } else if (subpathOpen) {
            // A move inside an open subpath starts a new one at the new point.
            PathMoveTo(*path, P(cx, cy));
            startX = cx;
            startY = cy;
        }
    }
    // Covers a line or curve that follows a closepath with no move between: the new subpath starts
    // at the current point.
    void EnsureStart() {
        if (subpathDue) {
            PathMoveTo(*path, P(cx, cy));
            startX = cx;
            startY = cy;
            subpathDue = false;
            subpathOpen = true;
        }
    }
    void Line(int32_t dx, int32_t dy) {
        EnsureStart();
        cx += dx;
        cy -= dy;
        PathLineTo(*path, P(cx, cy));
    }
    // Each pair is relative to the point before it. From (0, 100), the steps (10, 20), (30, 0) and
    // (5, -20) give the points (10, 80), (40, 80) and (45, 100).
    void Curve(int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2, int32_t dx3, int32_t dy3) {
        EnsureStart();
        int32_t x1 = cx + dx1, y1 = cy - dy1;
        int32_t x2 = x1 + dx2, y2 = y1 - dy2;
        cx = x2 + dx3;
        cy = y2 - dy3;
        PathCurveTo(*path, P(x1, y1), P(x2, y2), P(cx, cy));
    }
    // Puts the pen at the left side bearing and sets the advance. With xoff 100 and width 500, a
    // bearing of -20 gives the edges 80 and 600, while one of 30 gives 100 and 600, so only a
    // negative bearing widens the advance. An accent's own width is ignored, as it would undo the
    // position seac gave it.
    void Width(int32_t sbx, int32_t sby, int32_t wx, bool hasY) {
        if (inAccent) return;
        if (widthSet) return;
        cx = int32_t(xoff) + sbx;
        cy = hasY ? int32_t(base) - sby : int32_t(base);
        path->advanceLeft = std::min(float(cx), xoff);
        path->advanceRight = xoff + float(wx);
        widthSet = true;
    }

    Result Run(const Span& cs, int depth) {
        if (depth > kMaxCallDepth) return kFail;
        if (cs.length < 0) return kFail;
        // The first lenIV bytes are padding left from the encryption and are skipped, so a body
        // shorter than that is an error.
        if (lenIV < 0 || int64_t(lenIV) > cs.length) return kFail;
        size_t i = cs.start + size_t(lenIV);
        size_t end = cs.start + size_t(cs.length);
        while (i < end) {
            uint8_t v = data[i++];
            if (v >= 32) {
                // One byte gives -107 to 107, with 139 as zero. The next two forms take a second
                // byte: 247 0 is 108 and 250 255 is 1131, while 251 0 is -108 and 254 255 is
                // -1131. 255 leads a signed 32-bit number, high byte first. A number cut short
                // ends the charstring but keeps what was drawn.
                if (v <= 246) Push(int32_t(v) - 139);
                else if (v <= 250) {
                    if (i >= end) return kReturn;
                    Push((int32_t(v) - 247) * 256 + data[i++] + 108);
                } else if (v <= 254) {
                    if (i >= end) return kReturn;
                    Push(-(int32_t(v) - 251) * 256 - data[i++] - 108);
                } else {
                    if (end - i < 4) return kReturn;
                    uint32_t u = uint32_t(data[i]) << 24 | uint32_t(data[i + 1]) << 16 | uint32_t(data[i + 2]) << 8 |
                                 data[i + 3];
                    i += 4;
                    Push(int32_t(u));
                }
                continue;
            }
            int op = v;
            if (v == 12) {
                if (i >= end) return kReturn;
                // Two-byte operators are numbered from 1200 so that both kinds share one switch:
                // 12 7 becomes 1207.
                op = 1200 + data[i++];
            }
            Result r = Operator(op, depth);
            // Operands serve one operator. callsubr is left out because it clears the stack
            // itself, after the subroutine has been able to see what was on it.
            if (op != 10) sp = 0;
            if (r != kGoOn) return r;
        }
        return kReturn;
    }

    Result Operator(int op, int depth) {
        int32_t* s = stack;
        // A drawing or width operator with the wrong number of operands is passed over and does
        // not fail the glyph.
        switch (op) {
        case 13: // hsbw
            if (sp == 2) Width(s[0], 0, s[1], false);
            break;
        case 1207: // sbw
            if (sp == 4) Width(s[0], s[1], s[2], true);
            break;
        case 21:
            if (sp == 2) Move(s[0], s[1]);
            break;
        case 22:
            if (sp == 1) Move(s[0], 0);
            break;
        case 4:
            if (sp == 1) Move(0, s[0]);
            break;
        case 5:
            if (sp == 2) Line(s[0], s[1]);
            break;
        case 6:
            if (sp == 1) Line(s[0], 0);
            break;
        case 7:
            if (sp == 1) Line(0, s[0]);
            break;
        case 8:
            if (sp == 6) Curve(s[0], s[1], s[2], s[3], s[4], s[5]);
            break;
        // The curve leaves vertically and arrives horizontally, so dx1 and dy3 are 0 and four
        // operands are enough. hvcurveto is its mirror.
        case 30: // vhcurveto
            if (sp == 4) Curve(0, s[0], s[1], s[2], s[3], 0);
            break;
        case 31: // hvcurveto
            if (sp == 4) Curve(s[0], 0, s[1], s[2], 0, s[3]);
            break;
        case 9: // closepath
            // The current point stays where the outline ended: the next move is relative to it.
            if (sp == 0 && subpathOpen) {
                PathClose(*path);
                subpathOpen = false;
                subpathDue = true;
            }
            break;
        case 14: // endchar
            // An outline still open is brought back to its start by a line, unless the pen is
            // already there.
            if (subpathOpen && !(cx == startX && cy == startY)) PathLineTo(*path, P(startX, startY));
            subpathOpen = false;
            subpathDue = true;
            if (!inAccent) {
                cx = int32_t(xoff);
                cy = int32_t(base);
            }
            return kEndChar;
        case 11: return kReturn;
        case 10: { // callsubr
            if (sp < 1) break;
            int32_t n = s[--sp];
            // Calling a number that is negative, out of range or never defined rejects the font.
            if (n < 0 || size_t(n) >= subrs.size() || subrs[size_t(n)].length < 0) return kFail;
            // In fonts with the standard flex set, subroutine 1 starts a flex and 0 ends it. The
            // moves made between the two calls are collected by Move.
            if (standardFlex && n == 1) {
                flexing = true;
                flexCount = 0;
            } else if (standardFlex && n == 0 && flexing) {
                flexing = false;
                // Point 0 is just a reference for the next one, so it is not drawn. Points 1 to 3
                // make the first curve and 4 to 6 the second, and the pen then jumps to point 6.
                // With fewer than seven points nothing is drawn.
                if (flexCount >= 7) {
                    EnsureStart();
                    PathCurveTo(*path, P(flex[1][0], flex[1][1]), P(flex[2][0], flex[2][1]), P(flex[3][0], flex[3][1]));
                    PathCurveTo(*path, P(flex[4][0], flex[4][1]), P(flex[5][0], flex[5][1]), P(flex[6][0], flex[6][1]));
                    cx = flex[6][0];
                    cy = flex[6][1];
                }
                flexCount = 0;
            }
            int keep = sp;
            Result r = Run(subrs[size_t(n)], depth + 1);
            (void)keep;
            sp = 0;
            if (r == kFail || r == kEndChar) return r;
            break;
        }
        // A composite: an accent and a base character, both given by standard code and looked up
        // as engine codes. A part that the font or the table does not have is left out without
        // failing.
        case 1206: { // seac
            if (sp != 5) break;
            // Copied out first, because the nested runs reuse the same stack.
            int32_t adx = s[1], ady = s[2], bchar = s[3], achar = s[4];
            auto codeOf = [&](int32_t standard) -> int32_t {
                for (const GlyphNameEntry& e : GlyphNameTable())
                    if (e.standardCode == standard) return e.charCode;
                return -1;
            };
            int32_t accent = codeOf(achar), baseCode = codeOf(bchar);
            int32_t keepX = cx, keepY = cy;
            if (accent >= 0 && charStrings[accent].length >= 0) {
                bool wasAccent = inAccent;
                // While this is set, the accent's width operator cannot move the pen and its
                // endchar does not send the pen back to the origin.
                inAccent = true;
                cx += adx;
                cy -= ady;
                Result r = Run(charStrings[accent], depth + 1);
                inAccent = wasAccent;
                if (r == kFail) return r;
            }
            // The base character starts from the composite's own pen position, without the
            // accent's offset.
            cx = keepX;
            cy = keepY;
            if (baseCode >= 0 && charStrings[baseCode].length >= 0) {
                Result r = Run(charStrings[baseCode], depth + 1);
                if (r == kFail) return r;
            }
            return kEndChar;
        }
        default: break; // hints, arithmetic and other subroutines add nothing
        }
        return kGoOn;
    }
};

// Halves go upwards: 2.5 gives 3 and -2.5 gives -2.
float Round(float v) {
    return std::floor(v + 0.5f);
}

std::string Cut(const uint8_t* p, size_t len, size_t max) {
    return std::string(reinterpret_cast<const char*>(p), std::min(len, max));
}

// Reads from the beginning wherever the stream stood, and cuts out to the bytes actually received.
// An empty stream succeeds with an empty buffer. The caller opens and closes the stream.
bool ReadWhole(ByteStream& stream, std::vector<uint8_t>& out) {
    uint32_t len = stream.GetLength();
    out.assign(len, 0);
    if (!stream.Seek(0, StreamWhence::Begin)) return false;
    uint32_t got = 0;
    if (len && !stream.ReadBytes(out.data(), len, &got)) return false;
    out.resize(got);
    return true;
}

} // namespace

// Shared by every font. A load leaves its Encoding here until the next Reset or Encoding restores
// the built-in names.
std::vector<GlyphNameEntry>& GlyphNameTable() {
    static std::vector<GlyphNameEntry> table = BuildBuiltinTable();
    return table;
}

// Restores from a second copy that is not modified. The names come back in code order, so
// SortByName must follow before a lookup.
void GlyphNameTableRestore() {
    static const std::vector<GlyphNameEntry> builtin = BuildBuiltinTable();
    GlyphNameTable() = builtin;
}

// Returns the number of usable bytes, or 0 when no known header is found or a length is wrong.
// Both accepted forms put six bytes before "%!", so the search starts at offset 6, and it stays
// within the first 4096 bytes.
uint32_t Type1DecodeProgram(std::vector<uint8_t>& data) {
    size_t scan = std::min<size_t>(data.size(), 4096);
    size_t header = SIZE_MAX;
    bool segmented = false;
    for (size_t i = 6; i + 1 < scan; ++i) {
        if (data[i] != '%' || data[i + 1] != '!') continue;
        // The segmented form starts with 0x80, type 1 and a 4-byte length; the other has the
        // length first and then the type bytes 1 and 0.
        if (data[i - 5] == 1 && data[i - 6] == 0x80) {
            segmented = true;
            header = i - 6;
            break;
        }
        if (data[i - 2] == 1 && data[i - 1] == 0) {
            header = i - 6;
            break;
        }
        ++i;
    }
    if (header == SIZE_MAX) return 0;
    // Whatever came before the first header is dropped, so both loops below can start at offset 0.
    data.erase(data.begin(), data.begin() + std::ptrdiff_t(header));
    const size_t n = data.size();
    if (segmented) {
        size_t i = 0;
        while (true) {
            while (i < n && data[i] != 0x80)
                ++i;
            if (i + 1 >= n) return 0; // no end segment
            uint8_t type = data[i + 1];
            if (type == 3) {
                data[i + 1] = 0;
                return uint32_t(n);
            }
            if ((type != 1 && type != 2) || n - i < 6) return 0;
            uint64_t len = Le32(&data[i + 2]);
            // Compared with the bytes left rather than added to i, so a huge length cannot wrap
            // around.
            if (len > n - i - 6) return 0;
            // Headers turn into blanks instead of being cut out, which saves moving the data, and
            // the lexer skips them.
            std::memset(&data[i], ' ', 6);
            if (type == 2) {
                // In this form the key starts afresh for each binary segment; in the resource-fork
                // form below it runs on from record to record.
                uint16_t r = 55665;
                DecryptSection(&data[i + 6], size_t(len), r);
                // The first four decrypted bytes are filler, blanked so that they cannot look like
                // tokens.
                std::memset(&data[i + 6], ' ', size_t(std::min<uint64_t>(len, 4)));
            }
            i += 6 + size_t(len);
        }
    }
    // Resource-fork form: the headers are removed as the data moves down.
    size_t in = 0, out = 0;
    uint16_t r = 55665;
    bool firstBinary = true;
    while (in + 6 <= n) {
        uint64_t len = Le32(&data[in]);
        uint8_t type = data[in + 4];
        // Any other type ends the program. The space stored at out is not counted in the result.
        if (type != 1 && type != 2) {
            data[out] = ' ';
            data.resize(out + 1);
            return uint32_t(out);
        }
        if (len < 2 || len - 2 > n - in - 6) return 0;
        // The stored length includes the two type bytes: 1026 means 1024 bytes of body, and the
        // next record starts 1030 bytes further on.
        size_t body = size_t(len - 2);
        // Source and target may overlap, hence memmove; out never gets ahead of in, so unread
        // records are not overwritten.
        std::memmove(&data[out], &data[in + 6], body);
        if (type == 2) {
            DecryptSection(&data[out], body, r);
            // The filler stands only at the start of the encrypted text. Later records continue
            // it, and blanking them would destroy data.
            if (firstBinary) std::memset(&data[out], ' ', std::min<size_t>(body, 4));
            firstBinary = false;
        }
        out += body;
        in += 6 + body;
    }
    data.resize(out);
    return uint32_t(out);
}

GOutlineFont::GOutlineFont() {
    type = FontType::Outline;
    Reset();
}

// Also restores and sorts the shared name table, so a font without an Encoding of its own is
// looked up by the built-in names.
void GOutlineFont::Reset() {
    GlyphNameTableRestore();
    SortByName(GlyphNameTable());
    for (int i = 0; i < 256; ++i) {
        PathClear(glyphs[i]);
        glyphs[i].advanceLeft = glyphs[i].advanceRight = 0;
        glyphs[i].SetName("");
    }
    // Slot 0 belongs to code 32, the space, so a code is lowered by 32 wherever it picks a glyph.
    for (const GlyphNameEntry& e : GlyphNameTable())
        if (e.charCode >= 32) glyphs[e.charCode - 32].SetName(e.name);
    unitsPerSize = baseline = glyphXOffset = 0;
    ascender = xHeight = descender = 0;
    scale = inverseScale = 1.0f;
    fontName.clear();
    familyName.clear();
    version.clear();
    weight.clear();
    copyright.clear();
    foundry.clear();
    uniqueId = 0;
    italicAngle = 0;
}

float GOutlineFont::Advance(uint8_t code) const {
    if (code < 32) return 0;
    const GlyphPath& g = glyphs[code - 32];
    return g.advanceRight - g.advanceLeft;
}

// Works in two stages. The token loop records settings and decrypts charstrings in place; the
// glyphs are run afterwards, because the bounding box, lenIV and the subroutines must be known
// first. A false result can leave the font partly filled.
bool GOutlineFont::Parse(std::vector<uint8_t>& data) {
    Lexer lx{data.data(), data.size()};
    std::vector<Span> subrs;
    std::vector<Span> charStrings(256);
    int32_t lenIV = 4;
    bool haveCopyright = false;
    bool standardFlex = false;
    // When the next token is no number, the position goes back so that the main loop sees that
    // token again.
    auto nextNumber = [&](double& v) {
        size_t keep = lx.pos;
        Token t = lx.Next();
        if (t.kind == kTokNumber) {
            v = t.number;
            return true;
        }
        lx.pos = keep;
        return false;
    };
    auto nextOf = [&](TokenKind kind, Token& out) {
        size_t keep = lx.pos;
        out = lx.Next();
        if (out.kind == kind) return true;
        lx.pos = keep;
        return false;
    };
    // Converting a double outside the int range is undefined, so values from 1e9 up in size become
    // 0; others are cut towards zero.
    auto toInt = [](double v) { return std::isfinite(v) && std::fabs(v) < 1e9 ? int32_t(v) : 0; };
    // Binary data after an RD token: one separator byte, then `len` bytes inside the buffer.
    auto binary = [&](double len, size_t& start) {
        // Written as a negated test so that NaN fails too. The size is compared as a double before
        // it is converted to an integer.
        if (!(len >= 0) || len > double(data.size())) return false;
        start = lx.pos + 1;
        if (start > data.size() || size_t(len) > data.size() - start) return false;
        lx.pos = start + size_t(len);
        return true;
    };
    publisher = "Adobe Systems Inc.";
    formatDescription = "Postcript Type I Font";
    while (true) {
        Token t = lx.Next();
        if (t.kind == kTokError) return false;
        if (t.kind == kTokEnd) break;
        if (t.kind != kTokKeyword) continue;
        double v = 0;
        Token s;
        switch (t.keyword) {
        case kKwAscender:
            if (nextNumber(v)) ascender = toInt(v);
            break;
        case kKwXHeight:
            if (nextNumber(v)) xHeight = toInt(v);
            break;
        case kKwDescender:
            if (nextNumber(v)) descender = toInt(v);
            break;
        case kKwCapHeight: nextNumber(v); break;
        case kKwFontBBox: {
            double b[4];
            size_t keep = lx.pos;
            int got = 0;
            while (got < 4 && nextNumber(b[got]))
                ++got;
            if (got == 4) {
                // The box's top edge gives the baseline's distance from the top, and its left edge
                // the room kept at the left: for -168 -218 1000 898 the baseline is 898 and the
                // offset 168.
                baseline = float(std::fabs(toInt(b[3])));
                glyphXOffset = float(std::fabs(toInt(b[0])));
            } else {
                // With fewer than four numbers the earlier values stay, and the tokens are read
                // again by the main loop.
                lx.pos = keep;
            }
            break;
        }
        case kKwItalicAngle:
            // Limited to the float range first, as converting a larger double would be undefined.
            if (nextNumber(v)) italicAngle = float(std::clamp(v, double(-FLT_MAX), double(FLT_MAX)));
            break;
        case kKwUniqueID:
            if (nextNumber(v)) uniqueId = toInt(v);
            break;
        case kKwLenIV:
            if (nextNumber(v)) lenIV = toInt(v);
            break;
        case kKwFontName:
            if (nextOf(kTokName, s)) fontName = Cut(data.data() + s.start, s.end - s.start, 15);
            break;
        case kKwFamilyName:
        case kKwWeight:
        case kKwVersion:
            if (nextOf(kTokString, s)) {
                std::string text = Cut(data.data() + s.start, s.end - s.start, 15);
                (t.keyword == kKwFamilyName ? familyName : t.keyword == kKwWeight ? weight : version) = text;
            }
            break;
        case kKwFullName: nextOf(kTokString, s); break;
        case kKwNotice:
            if (nextOf(kTokString, s)) {
                std::string text(reinterpret_cast<const char*>(data.data() + s.start), s.end - s.start);
                const char* const keys[][2] = {{"Linotype", "Linotype Corp."},
                                               {"Monotype", "Monotype Corp."},
                                               {"URW", "URW"},
                                               {"Compugraphic", "Compugraphic Corp."},
                                               {"Bitstream", "Bitstream Corp."}};
                for (auto& k : keys)
                    if (text.find(k[0]) != std::string::npos) {
                        foundry = k[1];
                        break;
                    }
            }
            break;
        case kKwCopyright:
            // The first text longer than one byte is kept, so the metrics text that follows the
            // font cannot replace it.
            if (nextOf(kTokString, s) && !haveCopyright && s.end - s.start > 1) {
                copyright.assign(reinterpret_cast<const char*>(data.data() + s.start), s.end - s.start - 1);
                haveCopyright = true;
            }
            break;
        case kKwEncoding: {
            GlyphNameTableRestore();
            std::vector<GlyphNameEntry>& table = GlyphNameTable();
            SortByName(table);
            Token e = lx.Next();
            if (e.kind == kTokError) return false;
            // A reference to the standard encoding, or anything but a count, leaves the built-in
            // names in force.
            if (Is(e, kKwStandardEncoding) || e.kind != kTokNumber) break;
            // Clamped as a double: a huge count would overflow the integer conversion.
            const int64_t limit = int64_t(std::clamp(e.number, 0.0, 256.0));
            // The font's own list replaces the built-in names, so a glyph it does not list can no
            // longer be found.
            for (GlyphNameEntry& g : table)
                g.name[0] = 0;
            int64_t read = 0;
            while (true) {
                Token d = lx.Next();
                if (d.kind == kTokError || d.kind == kTokEnd) return false;
                if (Is(d, kKwReadonly) || Is(d, kKwDef)) break;
                if (!Is(d, kKwDup)) continue;
                Token code = lx.Next(), name = lx.Next();
                if (code.kind != kTokNumber || (name.kind != kTokName && name.kind != kTokKeyword)) return false;
                lx.Next(); // "put"
                // Entries past the stated count are still read, which keeps the lexer in step, but
                // have no effect.
                if (read++ >= limit) continue;
                size_t len = std::min<size_t>(name.end - name.start, 127);
                for (GlyphNameEntry& g : table)
                    if (g.standardCode == toInt(code.number)) {
                        std::memcpy(g.name, data.data() + name.start, len);
                        g.name[len] = 0;
                        break;
                    }
            }
            SortByName(table);
            break;
        }
        case kKwSubrs: {
            if (!nextNumber(v) || !(v >= 0)) return false;
            if (v > double(data.size())) return false; // more subroutines than bytes
            size_t count = size_t(v);
            // One more than the count, because an index equal to the count is accepted below; it
            // also makes subrs[3] exist when the count is 3.
            subrs.assign(count + 1, Span{});
            if (count == 0) break;
            while (true) {
                Token d = lx.Next();
                if (d.kind == kTokError || d.kind == kTokEnd) return false;
                if (Is(d, kKwND) || Is(d, kKwEnd) || Is(d, kKwDef)) break;
                if (!Is(d, kKwDup)) continue;
                double index = 0, len = 0;
                size_t start = 0;
                if (!nextNumber(index) || !nextNumber(len)) return false;
                if (!(index >= 0) || index > double(count)) return false;
                if (!Is(lx.Next(), kKwRD)) return false;
                if (!binary(len, start)) return false;
                // The key starts again at this value for each subroutine and charstring, so one
                // can be decrypted without the others.
                uint16_t r = 4330;
                Decrypt(&data[start], size_t(len), r);
                subrs[size_t(index)] = Span{start, int64_t(len)};
            }
            // The flex subroutines are recognised by length alone: with lenIV 4, numbers 1 and 2
            // must be 9 bytes long and number 3 must be 5. Otherwise the interpreter gives calls
            // to 0 and 1 no special meaning.
            standardFlex = count >= 3 && subrs[1].length == lenIV + 5 && subrs[2].length == lenIV + 5 &&
                           subrs[3].length == lenIV + 1;
            break;
        }
        case kKwCharStrings: {
            // The count is read past but not used; the list ends at "end".
            nextNumber(v);
            while (true) {
                Token d = lx.Next();
                if (d.kind == kTokError || d.kind == kTokEnd) return false;
                if (Is(d, kKwEnd)) break;
                if (d.kind != kTokName) continue;
                double len = 0;
                size_t start = 0;
                if (!nextNumber(len)) return false;
                if (!Is(lx.Next(), kKwRD)) return false;
                if (!binary(len, start)) return false;
                int32_t code = FindName(GlyphNameTable(), reinterpret_cast<const char*>(data.data() + d.start),
                                        d.end - d.start);
                // The first charstring for a code wins. One with an unknown name is left
                // encrypted, since binary has already moved past it.
                if (code >= 0 && charStrings[size_t(code)].length < 0) {
                    uint16_t r = 4330;
                    Decrypt(&data[start], size_t(len), r);
                    charStrings[size_t(code)] = Span{start, int64_t(len)};
                }
            }
            break;
        }
        // Kerning is not kept. The pairs are passed over up to their end mark, so their names and
        // numbers are not taken for settings.
        case kKwStartKernData:
        case kKwStartKernPairs: {
            Token k;
            do {
                k = lx.Next();
            } while (k.kind != kTokNumber && k.kind != kTokEnd && k.kind != kTokError);
            if (k.kind == kTokError) return false;
            if (k.kind == kTokEnd) break;
            while (true) {
                Token p = lx.Next();
                if (p.kind == kTokError) return false;
                if (p.kind == kTokEnd || Is(p, kKwEndKernPairs)) break;
            }
            break;
        }
        default: break;
        }
    }

    // Glyphs.
    Interpreter in{*this, data, subrs, charStrings.data(), lenIV, standardFlex};
    in.xoff = glyphXOffset;
    in.base = baseline;
    for (int code = 32; code < 256; ++code) {
        if (charStrings[size_t(code)].length < 0) continue;
        in.path = &glyphs[code - 32];
        // State left by the previous glyph must not leak into this one, so everything a run
        // changes is set back here.
        in.cx = int32_t(glyphXOffset);
        in.cy = int32_t(baseline);
        in.subpathDue = true;
        in.subpathOpen = false;
        in.widthSet = false;
        in.inAccent = false;
        in.flexing = false;
        in.flexCount = 0;
        in.sp = 0;
        if (in.Run(charStrings[size_t(code)], 0) == Interpreter::kFail) return false;
        glyphs[code - 32].ComputeLocalBounds();
    }

    // Metrics.
    if (ascender == 0 || descender == 0) {
        auto top = [&](char c, float& out) {
            const FloatRect& b = glyphs[c - 32].localBounds;
            if (!glyphs[c - 32].count || b.left > b.right) return false;
            out = b.top;
            return true;
        };
        float v = 0;
        xHeight = int32_t(top('x', v) ? Round(baseline - v) : Round(baseline * 2.0f / 3.0f));
        ascender = int32_t(top('l', v) ? Round(baseline - v) : Round(baseline / 3.0f));
        const FloatRect& j = glyphs['j' - 32].localBounds;
        // y grows downwards, so the bottom of "j" lies past the baseline: with a baseline of 900
        // and a bottom of 1110 the descender is -210.
        descender = (glyphs['j' - 32].count && j.left <= j.right) ? -int32_t(Round(j.bottom - baseline))
                                                                  : -int32_t(Round(baseline / 3.0f));
    }
    ascenderLine = baseline - float(ascender);
    ascenderLine16 = ascenderLine + 16;
    xHeightLine = std::max(baseline - float(xHeight), ascenderLine16);
    // A descender given as a positive number would put this line above the baseline, so it is held
    // at the baseline.
    descenderLine = std::max(baseline - float(descender), baseline);
    descenderLine16 = descenderLine + 16;
    capToBase = baseline - ascenderLine16;
    xToBase = baseline - xHeightLine;
    ascenderHeight = float(ascender);
    descenderDepth = descenderLine - baseline;
    unitsPerSize = descenderLine + 16 - ascenderLine;
    return true;
}

// Resets first, so a stream that cannot be read or decoded leaves an empty font and not the
// previous one. The stream is closed after reading even if the caller had opened it.
bool GOutlineFont::LoadFromStream(ByteStream& stream) {
    Reset();
    if (!stream.IsOpen() && !stream.Open()) return false;
    std::vector<uint8_t> data;
    bool ok = ReadWhole(stream, data);
    stream.Close();
    if (!ok) return false;
    uint32_t n = Type1DecodeProgram(data);
    if (n == 0) return false;
    data.resize(n);
    return Parse(data);
}

bool GOutlineFont::LoadFromFile(const char* path) {
    Reset();
    if (!path || std::strlen(path) > 260) return false;
    std::vector<uint8_t> data;
    {
        PathFileStream file(path, StreamAccess::Read);
        if (!file.Open()) return false;
        bool ok = ReadWhole(file, data);
        file.Close();
        if (!ok) return false;
    }
    uint32_t n = Type1DecodeProgram(data);
    if (n == 0) return false;
    data.resize(n);

    // The metrics file beside the font: ".AFM", then ".afm".
    std::vector<uint8_t> metrics;
    // The first file that opens and reads is used. The metrics are optional, so finding none does
    // not fail the load.
    for (const char* ext : {".AFM", ".afm"}) {
        char afm[600];
        std::snprintf(afm, sizeof afm, "%s", path);
        if (!ChangeExtension(afm, ext)) continue;
        PathFileStream file(afm, StreamAccess::Read);
        if (!file.Open()) continue;
        bool ok = ReadWhole(file, metrics);
        file.Close();
        if (!ok) {
            metrics.clear();
            continue;
        }
        const char* key = "StartFontMetrics";
        size_t window = std::min<size_t>(metrics.size(), 1024);
        auto it = std::search(metrics.begin(), metrics.begin() + std::ptrdiff_t(window), key, key + 16);
        // Anything before the key is dropped and the text ends at the first zero byte. Without the
        // key in the first 1024 bytes the file is used whole.
        if (it != metrics.begin() + std::ptrdiff_t(window)) {
            metrics.erase(metrics.begin(), it);
            auto zero = std::find(metrics.begin(), metrics.end(), uint8_t(0));
            metrics.erase(zero, metrics.end());
        }
        break;
    }
    // The extra blank keeps the font's last token apart from the first one of the metrics. Coming
    // second, the metrics' numbers replace those from the font.
    std::vector<uint8_t> all(data.size() + metrics.size() + 1, ' ');
    std::memcpy(all.data(), data.data(), data.size());
    if (!metrics.empty()) std::memcpy(all.data() + data.size() + 1, metrics.data(), metrics.size());
    return Parse(all);
}

// A text size of 463 with 926 units gives scale 0.5 and inverse 2. Without a usable size both
// become 0, which makes DrawText and MeasureText do nothing.
bool GOutlineFont::SnapSize() {
    if (unitsPerSize > 0 && textSize > 0) {
        scale = textSize / unitsPerSize;
        inverseScale = 1.0f / scale;
    } else {
        scale = 0;
        inverseScale = 0;
    }
    return true;
}

void GOutlineFont::DrawText(DrawPort* port, FloatPoint origin, const char* text) {
    if (!text || !*text || !port || !(scale > FLT_EPSILON)) return;
    // The pen is kept in font units, so the origin is divided by the scale here and multiplied
    // back by each glyph's matrix.
    FloatPoint pen{origin.x * inverseScale, origin.y * inverseScale};
    auto first = uint8_t(text[0]);
    if (first >= 33 && first <= 127) {
        GlyphPath& g = glyphs[first - 32];
        // Takes off the first glyph's left edge, so that its outline, not its bearing, starts at
        // the origin.
        if (g.count) pen.x -= g.localBounds.left;
    }
    for (const char* p = text; *p; ++p) {
        auto c = uint8_t(*p);
        if (c < 32 || c > 127) continue;
        GlyphPath& g = glyphs[c - 32];
        g.SetAttributesFrom(*this);
        Matrix3 m;
        // Moved first and scaled second, so the scale also applies to the pen position and turns
        // it back into the caller's units.
        MatrixTranslateXY(m, pen.x, pen.y);
        MatrixScale(m, scale, scale);
        // A letter that occurs twice uses the same glyph object, so the transform from its last
        // drawing is cleared first.
        g.ResetTransform(true);
        g.Transform(m, true);
        if (g.count) g.Draw(port);
        pen.x += Advance(c);
    }
}

// Adds the same advances as DrawText, but without its shift for the first glyph. The height is at
// least unitsPerSize and grows when a glyph reaches lower. On failure size is left untouched.
bool GOutlineFont::MeasureText(const char* text, FloatPoint& size, float pixelSize) {
    if (!text || !*text || !(scale > FLT_EPSILON)) return false;
    float width = 0, height = unitsPerSize;
    for (const char* p = text; *p; ++p) {
        auto c = uint8_t(*p);
        if (c < 32 || c > 127) continue;
        width += Advance(c);
        const GlyphPath& g = glyphs[c - 32];
        if (g.count && g.localBounds.bottom > height) height = g.localBounds.bottom;
    }
    // A pixel size of 0 means the scale from SnapSize; any other measures as if the text were that
    // size, without changing the font.
    float s = pixelSize == 0 ? scale : pixelSize / unitsPerSize;
    size = {width * s, height * s};
    return true;
}

// Returns the former setting so that a caller can put it back. Turning it on has no effect on a
// processor without AVX2.
bool Type1SetVectorDecrypt(bool on) {
    const bool was = VectorDecrypt();
#if defined(__x86_64__)
    VectorDecrypt() = on && __builtin_cpu_supports("avx2");
#else
    (void)on;
#endif
    return was;
}

// On return key holds the value for the next byte, so a long text can be decrypted in consecutive
// pieces.
void Type1Decrypt(uint8_t* p, size_t n, uint16_t& key) {
    DecryptSection(p, n, key);
}

} // namespace mizar::graphics
