/*
 * Splits OpenTL text into tokens and reads the bracketed values that follow them. NextToken gives
 * the parser a table index, and the parser then calls the reader that suits that token, so the two
 * must alternate on the one shared position. All access goes through Peek, which looks ahead
 * without moving; the other methods advance position_ themselves. Items with unknown four-letter
 * names are skipped whole, while other unexpected text ends the token stream. A reader that fails
 * may already have moved the position, so there is no retrying after false.
 */
#include "interchange/opentl_lexer.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>

namespace mizar::interchange {

// NextToken returns the index in this table and the parser switches on it, so the order here is
// part of the interface.
const char* const kOpenTlTokenTable[kOpenTlTokens] = {
    "FILE", "VLTY", "VLNM", "DSNM", "PJNM", "TKLS", "TRAK", "SMRT", "FRRT", "SASI", "SNTY",
    "TKSQ", "PUSQ", "TKNM", "TKIN", "TKOI", "TKDS", "EDLS", "EVNT", "GNLS", "GNEV", "MULS",
    "MUEV", "STTM", "EDNM", "EDPT", "EDLN", "RULN", "RUOF", "RUSH", "RDLN", "RDOF", "RDSH",
    "INGN", "FNGN", "EVMU", "DSOF", "EVDS", "GNPT", "GNLV", "MUPT", "MULV", "MKLS", "MARK",
    "MKNB", "MKPT", "MKNM", "TPMD", "{",    "}",    "(",    ")",    "#",    "~~~~"};

namespace {

// Must equal the code the read callback returns at the end of the file; Peek treats other codes as
// hard errors.
constexpr int32_t kEndOfFile = -39;
constexpr int32_t kNumberText = 32;

// isspace is undefined for negative values, which a plain char above 127 may be, hence the cast.
bool Blank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}
bool Letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

// Near the end of the file the request shrinks until it fits: with 2 bytes left, a request for 5
// fails at 5, 4 and 3, then returns 2. An empty result means the end or a read error. Requests are
// capped at the buffer's size.
std::string OpenTlLexer::Peek(int32_t n) {
    char buffer[kNumberText + 1];
    for (int32_t k = std::min(n, kNumberText); k > 0; --k) {
        const int32_t r = read_ ? read_(buffer, position_, k) : kEndOfFile;
        if (r == 0) return std::string(buffer, size_t(k));
        if (r != kEndOfFile) return {};
    }
    return {};
}

void OpenTlLexer::SkipBlanks() {
    for (std::string c; !(c = Peek(1)).empty() && Blank(c[0]);)
        ++position_;
}

// Blanks before the character are consumed even when it does not match.
bool OpenTlLexer::Expect(char c) {
    SkipBlanks();
    const std::string b = Peek(1);
    if (b.empty() || b[0] != c) return false;
    ++position_;
    return true;
}

int32_t OpenTlLexer::NextToken() {
    for (;;) {
        const std::string bytes = Peek(5);
        if (bytes.empty()) return kOpenTlEnd;
        if (Blank(bytes[0])) {
            ++position_;
            continue;
        }
        static const auto lengths = [] {
            std::array<size_t, kOpenTlTokens> l{};
            for (int32_t t = 0; t < kOpenTlTokens; ++t)
                l[size_t(t)] = std::strlen(kOpenTlTokenTable[t]);
            return l;
        }();
        for (int32_t t = 0; t < kOpenTlTokens; ++t) {
            const size_t n = lengths[size_t(t)];
            // The first byte rules out nearly every entry before the comparison.
            if (kOpenTlTokenTable[t][0] == bytes[0] && n <= bytes.size() &&
                std::memcmp(bytes.data(), kOpenTlTokenTable[t], n) == 0) {
                position_ += int64_t(n);
                token_ = kOpenTlTokenTable[t];
                return t;
            }
        }
        // Four letters are needed before an item counts as unknown and can be skipped; anything
        // else is reported as the end, which the parser treats as an error.
        if (bytes.size() < 4 || !Letter(bytes[0]) || !Letter(bytes[1]) || !Letter(bytes[2]) ||
            !Letter(bytes[3]) || !SkipUnknown(bytes.substr(0, 4)))
            return kOpenTlEnd;
    }
}

bool OpenTlLexer::SkipUnknown(const std::string& name) {
    // Warning in pass 2 alone keeps an item from being reported once per pass.
    if (pass == 2 && !(unknown_warnings_off && *unknown_warnings_off) && alert_) {
        if (alert_("[1][Skipping unknown token \"" + name + "\"][OK|No more warnings]") == 2 &&
            unknown_warnings_off)
            *unknown_warnings_off = true;
    }
    position_ += 4;
    SkipBlanks();
    const std::string open = Peek(1);
    if (open.empty() || (open[0] != '(' && open[0] != '{')) return false;
    const char close = open[0] == '(' ? ')' : '}';
    // Only brackets of the item's own kind count; quotes are not special.
    int depth = 0;
    // The opening bracket has not been consumed yet, so the loop itself raises depth to 1. For
    // "(a(b)c)" it goes 1, 2, 1, 0 and stops after the last bracket.
    for (std::string c; !(c = Peek(1)).empty();) {
        ++position_;
        if (c[0] == open[0]) ++depth;
        if (c[0] == close && --depth == 0) return true;
    }
    return false;
}

bool OpenTlLexer::ReadQuoted(std::string* text) {
    if (!Expect('(') || !Expect('"')) return false;
    // Blanks after the opening quote are dropped but those before the closing one stay, so "  Kick
    // " is read as "Kick ".
    SkipBlanks();
    text->clear();
    for (std::string c; !(c = Peek(1)).empty();) {
        ++position_;
        if (c[0] == '"') return Expect(')');
        *text += c[0];
    }
    return false;
}

bool OpenTlLexer::ReadString(std::string* text) {
    return ReadQuoted(text);
}

bool OpenTlLexer::ReadFixedString(char* buffer, int32_t size) {
    if (size <= 0 || size > kNumberText || !Expect('(') || !Expect('"')) return false;
    SkipBlanks();
    const std::string bytes = Peek(size);
    const size_t quote = bytes.find('"');
    // A text shorter than size is fine as long as its closing quote is in view: with size 4, AB is
    // stored with two zero bytes after it.
    if (int32_t(bytes.size()) < size && quote == std::string::npos) return false;
    std::memset(buffer, 0, size_t(size));
    std::memcpy(buffer, bytes.data(), quote == std::string::npos ? bytes.size() : quote);
    if (quote != std::string::npos) {
        position_ += int64_t(quote) + 1;
    } else {
        position_ += size;
        // A longer text leaves its closing quote further on: that fails.
        if (Peek(1) != "\"") return false;
        ++position_;
    }
    return Expect(')');
}

// Kind 0 reads a real number, 1 a 64-bit integer and 2 an integer that must fit 32 bits. The
// closing bracket must appear within 32 bytes of the first character that is not blank.
bool OpenTlLexer::ReadNumber(int kind, double* real, int64_t* value) {
    if (!Expect('(')) return false;
    SkipBlanks();
    const std::string bytes = Peek(kNumberText);
    const size_t close = bytes.find(')');
    if (close == std::string::npos || close == 0) return false;
    std::string text = bytes.substr(0, close);
    while (!text.empty() && Blank(text.back()))
        text.pop_back();
    if (text.empty()) return false;
    // Read in the "C" form whatever the desktop's locale is.
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars does not accept a leading plus sign, so it is stepped over here.
    if (*begin == '+') ++begin;
    if (kind == 0) {
        double v = 0;
        const auto r = std::from_chars(begin, end, v);
        if (r.ec != std::errc() || r.ptr != end) return false;
        if (real) *real = v;
    } else {
        int64_t v = 0;
        const auto r = std::from_chars(begin, end, v);
        // The whole text must be used up, so "12x" or "3.5" fails as an integer instead of being
        // cut short.
        if (r.ec != std::errc() || r.ptr != end) return false;
        if (kind == 2 && (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()))
            return false;
        if (value) *value = v;
    }
    position_ += int64_t(close) + 1;
    return true;
}

} // namespace mizar::interchange
