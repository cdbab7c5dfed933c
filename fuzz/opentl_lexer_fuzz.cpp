// The OpenTL tokens and argument readers over damaged timelines: every token is followed by the
// reader its kind would take.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "interchange/opentl_lexer.h"

// Lexes the input straight from memory, following each token with one argument read chosen by the
// token's value. It stops at the end or hash token, or after 10000 tokens.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mizar::interchange;
    bool off = false;
    OpenTlLexer lexer(
        [&](char* b, int64_t at, int32_t n) {
            // Both signs are ruled out first, so the unsigned sum cannot wrap. With size 10, a
            // read of 3 at 8 reaches 11 and gets -39.
            if (at < 0 || n < 0 || uint64_t(at) + uint64_t(n) > size) return -39;
            std::memcpy(b, data + at, size_t(n));
            return 0;
        },
        [](const std::string&) { return 2; });
    lexer.unknown_warnings_off = &off;
    lexer.pass = size % 2 ? 2 : 1;
    for (int i = 0; i < 10000; ++i) {
        const int32_t t = lexer.NextToken();
        if (t == kOpenTlEnd || t == kOpenTlHash) break;
        std::string text;
        char fixed[6];
        double real = 0;
        int64_t value = 0;
        // A negative token not divisible by 4 leaves a negative remainder and takes the default
        // case.
        switch (t % 4) {
        case 0:
            lexer.ReadString(&text);
            break;
        case 1:
            lexer.ReadFixedString(fixed, t % 2 ? 6 : 4);
            break;
        case 2:
            lexer.ReadNumber(0, &real, &value);
            break;
        default:
            lexer.ReadNumber(2, &real, &value);
        }
    }
    return 0;
}
