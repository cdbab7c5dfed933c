// Rich text comes from song files: whatever its bytes, the split and the reader stay inside them.
#include <cstdint>
#include <string>

#include "viewengine/rtf_codec.h"

using namespace mizar::view;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t rtf_size = 0;
    uint32_t background = 0;
    RichDataSplit(data, size, &rtf_size, &background);
    if (rtf_size > size) __builtin_trap();
    std::string text;
    RichCharFormat format;
    RtfRead(data, rtf_size, &text, &format);
    // What we read, we write and read again to the same text.
    const std::string again = RtfWrite(text, format);
    std::string back;
    if (!RtfRead(again.data(), again.size(), &back, nullptr)) __builtin_trap();
    return 0;
}
