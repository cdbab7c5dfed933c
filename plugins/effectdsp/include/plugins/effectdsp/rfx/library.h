#pragma once
// The realtime effects library: plain routines over caller-owned state records.
//
// Samples are floats on the 16-bit scale (full scale +-32768). Every routine keeps its whole running
// state in a record that the caller allocates with the size the library reports, clears to zero and
// passes on every call; the library keeps no data of its own between calls. Records are flat arrays
// of 32-bit words: some routines deliberately read the word just before a table or line, so their
// layout is fixed to the word.
//
// Sample rate: the library is tuned for 44,100 Hz. LFO rates are in Hz at that rate and every length
// is in samples. A caller running at another rate fs passes rates scaled by 44100 / fs and keeps its
// lengths in its own samples; the filters' corners then move by fs / 44100. That mapping belongs to
// the caller (the table-driven effects), not to this library.
//
// Forms of a processing routine: _ffn float in, separate float out; _ffr float in place; _sfn 16-bit
// in, float out; _fsn float in, 16-bit out. All processing routines are noexcept, allocate nothing
// and may run at once on different records, never on one record from two threads.
#include <cstdint>

namespace mizar::plugins {

inline constexpr int32_t kRFXfiltStructBytes = 20308;
inline constexpr int32_t kRFXdelayFxModStructBytes = 92904;
inline constexpr int32_t kRFXdelayStructBytes = 204008;
inline constexpr int32_t kRFXreverbStructBytes = 384244;

// The four record types. Callers never touch their words; they only allocate, clear and pass them.
struct RFXfiltStruct {
    uint32_t words[kRFXfiltStructBytes / 4];
};
struct RFXdelayFxModStruct {
    uint32_t words[kRFXdelayFxModStructBytes / 4];
};
struct RFXdelayStruct {
    uint32_t words[kRFXdelayStructBytes / 4];
};
struct RFXreverbStruct {
    uint32_t words[kRFXreverbStructBytes / 4];
};
static_assert(sizeof(RFXfiltStruct) == kRFXfiltStructBytes);
static_assert(sizeof(RFXdelayFxModStruct) == kRFXdelayFxModStructBytes);
static_assert(sizeof(RFXdelayStruct) == kRFXdelayStructBytes);
static_assert(sizeof(RFXreverbStruct) == kRFXreverbStructBytes);

// "1.26".
const char* RFXgetVersion() noexcept;
// A constant text naming the library and its authors.
const char* RFXgetCopyright() noexcept;

// Sets count floats (or 32-bit words of a record) to zero; count <= 0 does nothing.
void RFXfclear(float* p, int32_t count) noexcept;
// Clears a whole record, the usual way to start or restart one.
template <class Record> void RFXclearRecord(Record& r) noexcept {
    RFXfclear(reinterpret_cast<float*>(r.words), int32_t(sizeof r.words / 4));
}

int32_t RFXgetFiltStructSize() noexcept;
int32_t RFXgetDelayFxModStructSize() noexcept;
int32_t RFXgetDelayStructSize() noexcept;
int32_t RFXgetReverbStructSize() noexcept;

// The 16-bit sample forms: input is exact; output saturates to -32767..32767 (never -32768) and
// truncates toward zero, so 40000 gives 32767 and -1.9 gives -1. NaN gives 0.
inline float RFXshortToFloat(int16_t s) noexcept {
    return float(s);
}
inline int16_t RFXfloatToShort(float v) noexcept {
    constexpr float kMax = 32767.0f;
    if (!(v == v)) return 0;
    if (v > kMax) v = kMax;
    if (v < -kMax) v = -kMax;
    return int16_t(v); // truncates toward zero
}

} // namespace mizar::plugins
