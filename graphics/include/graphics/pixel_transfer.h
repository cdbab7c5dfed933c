#pragma once
// How a source pixel is combined into a destination pixel: one of 34 transfer modes, an opacity
// and a channel mask. A PixelTransfer is a plain value copied wherever attributes are copied.
#include "graphics/values.h"

#include <cstdint>

namespace mizar::graphics {

struct TransferMode {
    enum : uint32_t {
        White = 0,
        Copy = 1,
        Over = 2,
        Behind = 3,
        SourceIn = 4,
        DestinationIn = 5,
        Blend = 6,
        DestinationOut = 7,
        Multiply = 8,
        Screen = 9,
        SoftLight = 10,
        Add = 11,
        Subtract = 12,
        Difference = 13,
        Darken = 14,
        Lighten = 15,
        AddSubtract = 16,
        HardLight = 17,
        Unused18 = 18,
        Unused19 = 19,
        Hue = 20,
        Saturation = 21,
        Luminosity = 22,
        HueSaturation = 23,
        Tint = 24,
        Not = 25,
        Or = 26,
        Xor = 27,
        XorFixed = 28,
        SquareMultiply = 29,
        SquareScreen = 30,
        Callback = 31,
        Dither = 32,
        Dissolve = 33,
        Count = 34,
    };
};

// Transfer masks (7, 8, 15; 23 and 31 through the channel tables) and the image channel masks.
struct ChannelMask {
    enum : uint8_t {
        Red = 1,
        Green = 2,
        Blue = 4,
        Colour = 7,
        Alpha = 8,
        All = 15,
        Grey = 16,
        ColourTables = 23,
        AllTables = 31,
    };
};

struct TransferMessageKind {
    enum : uint32_t { BeginRect = 1, BeginSpan = 2, Pixel = 3 };
};

struct PixelTransfer;

// Handed to the callback of the Callback mode; addresses a kind does not use are null.
struct TransferMessage {
    const PixelTransfer* record = nullptr;
    uint32_t kind = 0;
    void* output = nullptr;
    const void* destination = nullptr;
    const void* source = nullptr;
    int32_t x = 0; // BeginSpan: pixel count; BeginRect: width
    int32_t y = 0; // BeginRect: height
};

using TransferCallback = void (*)(void* param, const TransferMessage* message);

struct PixelTransfer {
    uint32_t mode = TransferMode::Over; // any value above 33 makes every transfer do nothing
    uint8_t noise = 0;                  // Dither noise amount
    uint8_t reserved = 0;
    uint8_t alpha = 255;
    uint8_t channels = ChannelMask::All;
    TransferCallback callback = nullptr;
    void* param = nullptr; // Callback: its context; Tint: the Color added (borrowed)
};

// Tables shared by every record, built once (from the program's 15-bit generator) and kept.
struct TransferTables {
    uint32_t dissolveSeeds[4096];
    double ditherThresholds[1024];
    double ditherOffsets[1024];
    int32_t ditherPermutation[1024];
    uint8_t channelTables[4][256]; // alpha, blue, green, red; the identity
    bool built = false;
};

// Builds the shared tables when they are not built yet (seeds the program generator).
void PixelTransferInitTables();
const TransferTables& PixelTransferTables();

// Spans of every mode with a byte or 16-bit lane form take SSE2 kernels by default; tests run both.
void PixelTransferSetVectorPath(bool on);
// Within the vector path, the widest vectors used where the processor has them: 512 (the
// default; Over, Copy, Add, Not and Or), 256 (AVX2) or 128 (SSE2 alone). Tests compare them.
void PixelTransferSetVectorBits(int bits);
int PixelTransferVectorBitsAvailable();

PixelTransfer& PixelTransferInitDefault(PixelTransfer& record);
// Sets mode, channels and alpha and clears callback and param; noise and reserved are kept.
PixelTransfer& PixelTransferInit(PixelTransfer& record, uint32_t mode, uint8_t channels, uint8_t alpha);
PixelTransfer& PixelTransferInitAlpha(PixelTransfer& record, uint32_t mode, uint8_t alpha);

// Before an object is drawn into a rectangle: false for modes 18, 19, 24 and above 33; sends
// BeginRect to a callback; positions the generator for Dissolve.
bool PixelTransferPrepareRect(const PixelTransfer& record, const IntRect& rect);
// Sends BeginSpan to a callback in the Callback mode; nothing otherwise.
void PixelTransferBeginSpan(const PixelTransfer& record, uint32_t count, int32_t y);

// The weighted mix of two channel values: x for w = 255, y for w = 0.
constexpr uint32_t PixelMix(uint32_t x, uint32_t y, uint32_t w) {
    return ((x + 1) * w + (y + 1) * (255 - w)) >> 8;
}
// (299 red + 587 green + 114 blue) / 1000.
constexpr uint8_t PixelGrey(Color p) {
    return uint8_t((299u * p.red + 587u * p.green + 114u * p.blue) / 1000u);
}

// A row of 32-bit pixels; output may be the destination row. Masks 7, 8 and 15 only. The x of
// each pixel (Dither, callback messages) is its index in the span.
void PixelTransferSpan(const PixelTransfer& record, Color* output, const Color* destination,
                       const Color* source, uint32_t count, int32_t y);
// A row of one colour (the same result as PixelTransferSpan over a row of that colour).
void PixelTransferSpanColor(const PixelTransfer& record, Color* output, const Color* destination, Color colour,
                            uint32_t count, int32_t y);
// A scaled row: the bytes of PixelTransferSpan over the source pixels row[columns[0]],
// row[columns[1]], ..., every column below width. Answers false, writing nothing, where the record
// has no direct form here (the caller then gathers the pixels itself).
bool PixelTransferSpanColumns(const PixelTransfer& record, Color* output, const Color* destination,
                              const Color* row, uint32_t width, const int32_t* columns, uint32_t count,
                              int32_t y);
// One 32-bit pixel; the only transfer that honours the channel-table masks 23 and 31.
void PixelTransferPixel(const PixelTransfer& record, Color* output, const Color* destination,
                        const Color* source, int32_t x, int32_t y);
// One grey byte from a grey byte, and from a 32-bit pixel; the channel mask is not read.
void PixelTransferGrey8(const PixelTransfer& record, uint8_t* output, const uint8_t* destination,
                        const uint8_t* source, int32_t x, int32_t y);
void PixelTransferToGrey(const PixelTransfer& record, uint8_t* output, const uint8_t* destination,
                         const Color* source, int32_t x, int32_t y);
// The record is not read by these two.
void BlendGreyByte(const PixelTransfer& record, uint8_t* output, const uint8_t* destination, uint8_t source,
                   uint8_t alpha);
void BlendGreyIntoPixel(const PixelTransfer& record, Color* output, const Color* destination, uint8_t grey,
                        uint8_t alpha);

// Rows whose source is 8-bit grey, into a grey row and into a 32-bit row.
void GreySpanToGrey(const PixelTransfer& record, uint8_t* output, const uint8_t* destination,
                    const uint8_t* source, uint32_t count, int32_t y);
void GreySpanToColor(const PixelTransfer& record, Color* output, const Color* destination,
                     const uint8_t* source, uint32_t count, int32_t y);

} // namespace mizar::graphics
