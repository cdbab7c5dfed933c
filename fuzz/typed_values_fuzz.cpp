// Numbers typed into a plug-in's value boxes: any text reads as a number in range, and a field's
// own value text, typed back, finds that value again over walked and bisected ranges alike.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "audio/mixer/controls_view.h"

using namespace mizar::audio::config;

namespace {

struct Field {
    int64_t step; // thousandths a value step shows
};

std::string Format(int64_t thousandths) {
    char s[40];
    const uint64_t a = uint64_t(thousandths < 0 ? -thousandths : thousandths);
    std::snprintf(s, sizeof s, "%s%" PRIu64 ",%03" PRIu64 " dB", thousandths < 0 ? "-" : "", a / 1000, a % 1000);
    return s;
}
std::string TextOf(int32_t value, void* context) {
    return Format(int64_t(value) * static_cast<Field*>(context)->step);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 10) return 0;
    int32_t a = 0, b = 0;
    std::memcpy(&a, data, 4);
    std::memcpy(&b, data + 4, 4);
    Field f{1 + int64_t(data[8] % 250)};
    // Keep every shown number below the parser's saturation so the texts stay ordered.
    const int32_t limit = int32_t(INT32_MAX / 1000 / f.step);
    const bool narrow = data[9] & 1;
    int32_t minimum = narrow ? int32_t(a % 3000) : int32_t(a % limit);
    int32_t maximum = narrow ? minimum + int32_t(uint32_t(b) % 3000) : int32_t(b % limit);
    if (maximum < minimum) std::swap(minimum, maximum);
    const std::string_view typed(reinterpret_cast<const char*>(data + 10), size - 10);

    const int32_t t = ParseThousandths(typed);
    (void)t;
    const int32_t v = ValueFromTypedText(typed, minimum, maximum, TextOf, &f);
    if (v < minimum || v > maximum) std::abort();

    // A value's own text leads back to it.
    const int32_t pick = minimum + int32_t((int64_t(uint32_t(a ^ b)) % (int64_t(maximum) - minimum + 1)));
    const std::string own = TextOf(pick, &f);
    if (ValueFromTypedText(own, minimum, maximum, TextOf, &f) != pick) std::abort();
    if (ParseThousandths(Format(int64_t(pick) * f.step)) != int64_t(pick) * f.step) std::abort();
    return 0;
}
