/*
 * Turns sample-rate pairs given in Hz into rate converters and uses them to write 16-bit audio to
 * a file at the file's rate. A caller creates a converter, sizes its output buffer, converts block
 * after block and frees it; each converter handles one channel of interleaved data and remembers
 * its last inputs between blocks. The block writer does all this itself, keeping converters and
 * work buffer in the writer until the last block or a failure.
 */
#include "midifunctions/rate_services.h"

#include <algorithm>
#include <cstring>

#include "app/platform/alert.h"

namespace mizar::midifunctions {

namespace {

constexpr const char* kAlertWriteConverted = "[3][Couldn't write new data][Abort]";

// The fixed kind whose rate-table pair is these rates in Hz, -1 when none.
int FixedRateKind(int32_t source, int32_t dest) {
    // Table values count hundreds of Hz, hence the factor 100, in 64 bits so that the product
    // can't overflow. Kinds with a source index under 2 are skipped here because the doubling and
    // halving tests below choose them by ratio alone.
    for (int kind = 0; kind < kRateFreeKind; ++kind) {
        const RateKind& k = kRateKinds[kind];
        if (k.source_index < 2) continue;
        if (int64_t(kRateTableFixed[k.source_index]) * 100 == source &&
            int64_t(kRateTableFixed[k.target_index]) * 100 == dest)
            return kind;
    }
    if (int64_t(source) * 2 == dest) return 13;
    if (int64_t(dest) * 2 == source) return 6;
    return -1;
}

// Copies one channel and leaves the others' samples untouched: with 2 channels of 16 bits, sample
// 3 lies at byte 3 x 2 x 2 = 12.
int32_t SrcCopy(const void* input, int32_t count, void* output, int32_t channels, int32_t bits) {
    const int32_t bytes = bits / 8;
    const auto* in = static_cast<const uint8_t*>(input);
    auto* out = static_cast<uint8_t*>(output);
    for (int32_t i = 0; i < count; ++i)
        std::memcpy(out + size_t(i) * size_t(channels) * size_t(bytes),
                    in + size_t(i) * size_t(channels) * size_t(bytes), size_t(bytes));
    return count;
}

void FreeWriterConverters(ConvertedFileWriter& f) {
    for (RateConverter*& c : f.converters) {
        SrcFree(c);
        // Nulling the pointer makes a repeated call harmless and lets the next block create new
        // converters.
        c = nullptr;
    }
    f.work.clear();
    f.work.shrink_to_fit();
}

} // namespace

int32_t SrcFormatCode(int32_t bits) {
    switch (bits) {
    case 8:
        return 1;
    case 16:
        return 2;
    case 24:
        return 3;
    case 32:
        return 4;
    case 64:
        return 5;
    default:
        return 0;
    }
}

RateConverter* SrcCreate(int32_t source_rate, int32_t dest_rate) {
    const int kind = source_rate == dest_rate ? -1 : FixedRateKind(source_rate, dest_rate);
    RateConverter* c =
        kind >= 0 ? RateConverterCreate(kind) : RateConverterCreateFree(source_rate, dest_rate);
    // Equal rates stay a usable converter, which later copies instead of resampling. Other
    // failures become null, including a free pair that differs from the one already in use.
    if (c && c->status != kRateReady && c->status != kRateEqualRates) {
        RateConverterDelete(c);
        return nullptr;
    }
    return c;
}

int32_t SrcOutputSize(const RateConverter* c, int32_t samples) {
    if (!c) return 0;
    if (c->status == kRateEqualRates) return std::max(samples, 0);
    const int64_t n = RateConverterOutputLength(c, samples);
    // A status sits in the upper 32 bits, so anything there means failure. At a ratio of 1:2, 1000
    // samples give 2000 + 16.
    return n >> 32 ? 0 : int32_t(n);
}

// `count` is samples per channel, and `input` and `output` point at the channel's own first
// sample. A result of 0 can be a failure or just a block too short to yield output.
int32_t SrcConvert(RateConverter* c, const void* input, int32_t count, void* output, int32_t channels,
                   int32_t bits) {
    if (!c || !input || !output || count < 0 || channels < 1) return 0;
    const int32_t format = SrcFormatCode(bits);
    if (c->status == kRateEqualRates) return format ? SrcCopy(input, count, output, channels, bits) : 0;
    RateInputBlock in{input, channels, count, format};
    RateOutputBlock out{output, channels, 0};
    return RateConverterConvert(c, &in, &out) == 0 ? out.count : 0;
}

void SrcFree(RateConverter* c) {
    RateConverterDelete(c);
}

int32_t WriteConvertedBlock(ConvertedFileWriter& f, const int16_t* samples, int32_t frames, bool last) {
    const int32_t channels = std::clamp(f.channels, 1, 2);
    const int16_t* data = samples;
    int32_t out_frames = std::max(frames, 0);
    // An empty last block needs the converters only if earlier blocks went through them; otherwise
    // nothing is waiting.
    if (f.file_rate != f.engine_rate && (frames > 0 || (last && f.converters[0]))) {
        if (!f.converters[0]) {
            for (int k = 0; k < channels; ++k)
                f.converters[k] = SrcCreate(f.engine_rate, f.file_rate);
        }
        if (!f.converters[0] || (channels == 2 && !f.converters[1])) {
            FreeWriterConverters(f);
            app::ShowAlert(1, kAlertWriteConverted);
            return -1;
        }
        // Room for what one call may write, and the 2,000 samples the writer always kept spare.
        const size_t room = (size_t(SrcOutputSize(f.converters[0], frames + 1)) + 2000) * size_t(channels);
        if (f.work.size() < room) f.work.resize(room);
        int32_t produced = 0;
        // Both channels see equal frame counts at the same ratio, so the last channel's `produced`
        // holds for both.
        for (int k = 0; k < channels; ++k)
            produced = frames > 0
                           ? SrcConvert(f.converters[k], samples + k, frames, f.work.data() + k, channels, 16)
                           : 0;
        if (last) {
            // One silent frame ends the stream: the outputs still waiting for it come out.
            const int16_t silence[2] = {0, 0};
            int32_t tail = 0;
            // The tail goes right behind this block's frames. For a stream of one frame at 1:2,
            // that frame only primes the converter, and the silent one brings out both outputs.
            for (int k = 0; k < channels; ++k)
                tail = SrcConvert(f.converters[k], silence + k, 1,
                                  f.work.data() + size_t(produced) * size_t(channels) + k, channels, 16);
            produced += tail;
        }
        data = f.work.data();
        out_frames = produced;
    }
    if (out_frames > 0) {
        // `written` counts frames, so stereo data at offset 44 with 1000 frames written continues
        // at 44 + 4000 = 4044.
        const int64_t at = f.data_offset + f.written * 2 * channels;
        const uint32_t bytes = uint32_t(out_frames) * 2u * uint32_t(channels);
        if (app::FileWriteAt(f.ref, data, at, bytes) != 0) {
            FreeWriterConverters(f);
            app::ShowAlert(1, kAlertWriteConverted);
            return -1;
        }
        f.written += out_frames;
    }
    if (last) FreeWriterConverters(f);
    return out_frames;
}

} // namespace mizar::midifunctions
