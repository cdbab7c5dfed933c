#pragma once
// In-place radix-2 complex FFT over n interleaved (re, im) float pairs, unscaled:
// X[k] = sum x[m] exp(s 2 pi i m k / n), s = +1 (positive) or -1 (negative).
// Callers pass the address of the float just before the first real part (1-based positions).
//
// ComplexFftInit allocates (set-up); the transforms run on the audio thread without allocation.
#include <cstdint>
#include <memory>

namespace mizar::plugins {

class ComplexFft {
public:
    ComplexFft() = default;
    virtual ~ComplexFft() = default;
    ComplexFft(const ComplexFft&) = delete;
    ComplexFft& operator=(const ComplexFft&) = delete;

    // n a power of two; builds the bit-reversal table and the vector forms' twiddles. Answers 0.
    int32_t ComplexFftInit(int32_t n);
    void TransformPositive(float* data) noexcept;
    void TransformNegative(float* data) noexcept;
    // SSE2 form for any power of two of at least 2.
    void TransformVector(float* data, bool negative) const noexcept;
    // Vector form for 1024 points with the twiddle tables built by ComplexFftInit (1024): the AVX
    // form where the processor has it, else the SSE2 form.
    void Transform1024Vector(float* data, bool negative) const noexcept;
    // The 1024-point SSE2 form alone, whatever the processor.
    void Transform1024Sse2(float* data, bool negative) const noexcept;

    int32_t pointCount = 0;
    float* dataPointer = nullptr;
    std::unique_ptr<int32_t[]> bitReverseTable;

private:
    void RunScalarTransform(float* d, int sign) noexcept;
    void BitReverse(float* d) const noexcept;
    // The 1024-point form's radix-4 passes (spans 4, 16, 64, 256): per pair of points four vectors,
    // the twiddles of span h and 2h, each as real parts and signed imaginary parts; [0] positive sign.
    std::unique_ptr<float[]> radix4Twiddles_[2];
    // The same for the AVX form, four points per vector.
    std::unique_ptr<float[]> radix4WideTwiddles_[2];
};

} // namespace mizar::plugins
