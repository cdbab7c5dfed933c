#pragma once
// The OpenTL timeline's tokens and argument readers over a file read through the host (any
// source that reads bytes at a position): four-letter tokens and brackets with whitespace
// anywhere between, unknown four-letter items skipped with their bracketed contents.
#include <cstdint>
#include <functional>
#include <string>

namespace mizar::interchange {

constexpr int kOpenTlTokens = 54;
constexpr int32_t kOpenTlEnd = 53; // end of the file, or an item that cannot be read
constexpr int32_t kOpenTlHash = 52;
extern const char* const kOpenTlTokenTable[kOpenTlTokens];

// Reads count bytes at a byte position: 0, or -39 when the file ends before them.
using OpenTlReadFn = std::function<int32_t(char* buffer, int64_t position, int32_t count)>;
// Shows an alert and answers the button (the unknown-item warning).
using OpenTlAlertFn = std::function<int32_t(const std::string& text)>;

class OpenTlLexer {
public:
    OpenTlLexer(OpenTlReadFn read, OpenTlAlertFn alert) : read_(std::move(read)), alert_(std::move(alert)) {}

    // The next token's number, kOpenTlEnd at the end of the file or on an unreadable item.
    int32_t NextToken();
    // "(" quoted text ")": the text from its first non-blank character to the closing quote.
    bool ReadString(std::string* text);
    // As a string, but exactly `size` bytes from the text's start, cut at a quote within them.
    bool ReadFixedString(char* buffer, int32_t size);
    // "(" number ")" of a kind (0 floating, 1 64-bit, 2 32-bit): the whole text is the number,
    // within its kind's range.
    bool ReadNumber(int kind, double* real, int64_t* value);

    void Rewind() { position_ = 0; }
    int64_t position() const { return position_; }
    int pass = 1;
    // "No more warnings" for unknown items: shared by a timeline's files, cleared per import.
    bool* unknown_warnings_off = nullptr;
    const std::string& token() const { return token_; }

private:
    // Up to n bytes at the read position (fewer at the end of the file).
    std::string Peek(int32_t n);
    bool Expect(char c);
    void SkipBlanks();
    bool SkipUnknown(const std::string& name);
    bool ReadQuoted(std::string* text);

    OpenTlReadFn read_;
    OpenTlAlertFn alert_;
    int64_t position_ = 0;
    std::string token_;
};

} // namespace mizar::interchange
