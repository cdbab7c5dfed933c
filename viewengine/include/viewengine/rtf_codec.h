#pragma once
// Our own reader and writer of the rich text the text fields store: RTF with one character
// format and one paragraph alignment for the whole text, followed by a 28-byte trailer of seven
// little-endian words (size, mark, background colour, four reserved).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mizar::view {

constexpr uint32_t kRichTrailerBytes = 28;
constexpr uint32_t kRichTrailerMark = 0x000E0369;

// Alignment codes of the paragraph format: left 1, right 2, centre 3.
enum RichAlign : int { kRichAlignLeft = 1, kRichAlignRight = 2, kRichAlignCentre = 3 };

struct RichCharFormat {
    std::string face = "Arial";
    int32_t twips = 200;         // height in twentieths of a point
    uint32_t colour = 0x000000;  // 0x00BBGGRR
    bool bold = false, italic = false, underline = false, strike = false;
    bool is_protected = false, link = false;
    int align = kRichAlignLeft;
};

// The RTF of a text (UTF-8, lines ending in "\n" or "\r\n") in one format.
std::string RtfWrite(const std::string& text, const RichCharFormat& format);
// Reads RTF into its plain text (lines end in "\n") and the first format it sets. Bytes that do not
// begin as RTF are taken as plain text. False only when the RTF is malformed (unbalanced groups
// or nested deeper than a reader should follow); `text` then holds what was read.
bool RtfRead(const void* bytes, size_t size, std::string* text, RichCharFormat* format);

// The stored form: the RTF padded to an even length, then the trailer.
std::vector<uint8_t> RichDataPack(const std::string& rtf, uint32_t background);
// The length of the RTF part and the background when the data ends in a trailer; false (and the
// whole length) when it does not, which includes every datum of fewer than 29 bytes.
bool RichDataSplit(const void* data, size_t size, size_t* rtf_size, uint32_t* background);

} // namespace mizar::view
