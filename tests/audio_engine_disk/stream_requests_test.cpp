// Stream requests: the pool, reclaiming with error posting, and conversion of raw reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/engine/native_driver.h"
#include "audio/engine/rate_filter.h"
#include "audio/engine/stream_requests.h"

namespace mizar::audio {
namespace {

// Pushes each element on the front of the free list, so the list runs against array order: with
// count 3 it goes 2, 1, 0. The array stays owned by d.stream_requests; request_pool only links
// into it.
void MakePool(NativeAudioDriver& d, int32_t count) {
    d.stream_request_count = count;
    d.stream_requests.reset(new StreamRequest[size_t(count)]);
    d.request_pool = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        d.stream_requests[size_t(i)].next = d.request_pool;
        d.request_pool = &d.stream_requests[size_t(i)];
    }
}

// Walks the error ring from the read counter to the write counter without moving either, so posted
// codes stay put. A later call returns the older codes again, which is why the lists expected
// below grow instead of starting afresh. The counters run on freely and are reduced to an index
// only on access.
std::vector<int16_t> PostedErrors(NativeAudioDriver& d) {
    std::vector<int16_t> codes;
    for (uint32_t r = d.error_read.load(); r != d.error_write.load(); ++r)
        codes.push_back(d.error_ring[r % kErrorRingSize].load());
    return codes;
}

// Follows three requests in different states through reclaiming: finished ones return to the pool
// at once, while one still with the disk is kept on an awaited list until its state changes.
TEST(StreamRequestPool, TakeUntilEmptyThenReclaimFinishedAndAwaitTheRest) {
    NativeAudioDriver d;
    MakePool(d, 3);
    StreamRequest* a = StreamRequestTake(d);
    StreamRequest* b = StreamRequestTake(d);
    StreamRequest* c = StreamRequestTake(d);
    ASSERT_NE(c, nullptr);
    // Three takes have used up the pool of three; a fourth gets null, so callers have to expect
    // that.
    EXPECT_EQ(StreamRequestTake(d), nullptr);
    EXPECT_EQ(a->state.load(), kStreamQueued);
    EXPECT_EQ(a->disk.tag, kEngineTag);
    a->state.store(kStreamConverted);
    b->state.store(kStreamFailed);
    b->disk.status.store(5); // a system error number
    c->state.store(kStreamQueued);
    c->disk.status.store(kRequestPending);
    // The owner chains its requests through owner_next, a link apart from the next link that the
    // pool uses.
    a->owner_next = b;
    b->owner_next = c;
    StreamRequest* list = a;
    // Takes the address of the head because the owner's list is emptied as well: a and b go back
    // to the pool and c to the awaited ones.
    StreamRequestsReclaim(d, &list);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(StreamRequestPoolCount(d), 2);
    // Only b posts, and what it posts is its disk status, 5. Neither the converted request nor the
    // pending one adds a code.
    EXPECT_EQ(PostedErrors(d), std::vector<int16_t>{5});
    EXPECT_EQ(StreamRequestsReclaimAwaited(d), 1);
    EXPECT_FALSE(StreamRequestsWaitAwaited(d, 2)); // the disk thread never finishes it
    // Once the disk thread is done with it, the awaited one comes back, its end of file posted.
    c->disk.status.store(kRequestEndOfFile);
    // An awaited request that was read but never converted counts as finished, so the next reclaim
    // can take it back.
    c->state.store(kStreamRead);
    EXPECT_EQ(StreamRequestsReclaimAwaited(d), 0);
    EXPECT_EQ(StreamRequestPoolCount(d), 3);
    EXPECT_EQ(PostedErrors(d), (std::vector<int16_t>{5, int16_t(kRequestEndOfFile)}));
    // A rate-converted read reaching past the file's end for its last neighbours is no error.
    StreamRequest* converted = StreamRequestTake(d);
    ASSERT_NE(converted, nullptr);
    // The two differing rates set this request apart from c, whose status was the same
    // kRequestEndOfFile and did post an error.
    converted->rate_from = 48000;
    converted->rate_to = 44100;
    converted->disk.status.store(kRequestEndOfFile);
    converted->state.store(kStreamConverted);
    list = converted;
    StreamRequestsReclaim(d, &list);
    EXPECT_EQ(StreamRequestPoolCount(d), 3);
    // The list is the same as before the converted request was reclaimed, so its end of file added
    // nothing.
    EXPECT_EQ(PostedErrors(d), (std::vector<int16_t>{5, int16_t(kRequestEndOfFile)}));
}

// One read and the planes expected from it. A 9 in a wanted plane marks a sample that must stay
// untouched, since the planes are filled with 9 beforehand. Only the entries listed are compared,
// and a plane has six samples, so a list may be shorter but not longer.
struct ConvertCase {
    const char* name;
    uint8_t channels;
    StreamRouting routing;
    int32_t got_frames; // what the read delivered
    // Frames dropped from the front of the read. With four frames and a shift of 1, frames 2, 3
    // and 4 land at indexes 0, 1 and 2.
    int32_t shift;
    // Samples zeroed behind the converted ones. In the shifted case three are converted and two
    // cleared, so indexes 3 and 4 are 0 and index 5 keeps its 9.
    int32_t clear_after;
    std::vector<float> want0, want1;
};

// Runs the conversion directly on hand-filled buffers, without pool or disk thread, so each case
// depends only on the fields set on the request.
TEST(StreamRequestConvert, ShortReadsShiftsAndRoutings) {
    // Frames of 16-bit samples: left = frame + 1, right = -(frame + 1) (in 1/32768).
    const int32_t frames = 4;
    constexpr float q = 1.0f / 32768.0f;
    // The mix comes out as zeros because left and right are exact opposites and cancel. Routings
    // that fill a single plane must leave the second one at 9 throughout.
    const std::vector<ConvertCase> cases = {
        {"mono", 1, StreamRouting::Mono, 4, 0, 0, {1 * q, 2 * q, 3 * q, 4 * q}, {9, 9, 9, 9, 9, 9}},
        {"mono short read", 1, StreamRouting::Mono, 2, 0, 0, {1 * q, 2 * q, 0, 0}, {9, 9, 9, 9, 9, 9}},
        {"mono on both planes",
         1,
         StreamRouting::Duplicate,
         4,
         0,
         0,
         {q, 2 * q, 3 * q, 4 * q},
         {q, 2 * q, 3 * q, 4 * q, 9, 9}},
        {"split",
         2,
         StreamRouting::Split,
         4,
         0,
         0,
         {q, 2 * q, 3 * q, 4 * q},
         {-q, -2 * q, -3 * q, -4 * q, 9, 9}},
        {"split shifted and cleared behind",
         2,
         StreamRouting::Split,
         4,
         1,
         2,
         {2 * q, 3 * q, 4 * q, 0, 0},
         {-2 * q, -3 * q, -4 * q, 0, 0, 9}},
        {"mono mix", 2, StreamRouting::MonoMix, 4, 0, 0, {0, 0, 0, 0}, {9, 9, 9, 9, 9, 9}},
        {"second only", 2, StreamRouting::SecondOnly, 3, 0, 0, {-q, -2 * q, -3 * q, 0}, {9, 9, 9, 9, 9, 9}},
    };
    for (const ConvertCase& c : cases) {
        // The filler is not zero, so bytes read from outside the written frames would show up as
        // sound and not pass for silence.
        std::vector<uint8_t> raw(size_t(frames) * kRawBytesPerFrame + 64, 0xEE);
        // All four frames are written even when got_frames is smaller. In the short mono read,
        // frames 3 and 4 therefore hold plausible samples, and the zeros wanted there show that
        // the conversion stops at the delivered byte count.
        for (int32_t f = 0; f < frames; ++f)
            for (int ch = 0; ch < c.channels; ++ch) {
                const int16_t v = int16_t(ch == 0 ? f + 1 : -(f + 1));
                // Samples are interleaved: in a stereo case, frame 2 of channel 1 starts at byte
                // (2 * 2 + 1) * 2 = 10.
                std::memcpy(&raw[size_t(f * c.channels + ch) * 2], &v, 2);
            }
        // Two samples more than the four frames, to catch writes past the end of the converted
        // range.
        std::vector<float> plane0(6, 9.0f), plane1(6, 9.0f);
        StreamRequest r;
        r.disk.buffer = raw.data();
        // The disk counts bytes, not frames: three stereo frames of 16 bits are 3 * 2 * 2 = 12.
        r.disk.done.store(c.got_frames * 2 * c.channels);
        r.frames = frames;
        r.file_channels = c.channels;
        r.bytes_per_sample = 2;
        r.reader = SampleInputConverter(2, 0);
        r.routing = c.routing;
        r.dest[0] = plane0.data();
        r.dest[1] = plane1.data();
        r.shift = c.shift;
        r.clear_after = c.clear_after;
        StreamRequestConvert(&r);
        EXPECT_EQ(r.state.load(), kStreamConverted) << c.name;
        for (size_t i = 0; i < c.want0.size(); ++i)
            EXPECT_FLOAT_EQ(plane0[i], c.want0[i]) << c.name << " " << i;
        for (size_t i = 0; i < c.want1.size(); ++i)
            EXPECT_FLOAT_EQ(plane1[i], c.want1[i]) << c.name << " " << i;
    }
}

TEST(StreamRequestConvert, AShortReadOfUnsignedBytesEndsInSilenceNotFullScale) {
    // 8-bit samples are offset binary: a cleared byte would read as -1.0.
    std::vector<uint8_t> raw(4 * kRawBytesPerFrame, 0);
    // Offset binary puts zero at 128, so 192 reads as (192 - 128) / 128 = 0.5 and the 64 on the
    // next line as -0.5.
    raw[0] = 0x80 + 64;
    raw[1] = 0x80 - 64;
    std::vector<float> plane(4, 9.0f);
    StreamRequest r;
    r.disk.buffer = raw.data();
    // Two of the four frames were delivered. The other two raw bytes are 0, which would convert to
    // -1.0, so the tail has to be made silent by other means than zeroing the raw bytes.
    r.disk.done.store(2);
    r.frames = 4;
    r.file_channels = 1;
    r.bytes_per_sample = 1;
    r.reader = SampleInputConverter(1, 0);
    r.dest[0] = plane.data();
    StreamRequestConvert(&r);
    EXPECT_EQ(plane, (std::vector<float>{0.5f, -0.5f, 0.0f, 0.0f}));
}

// Takes the whole path of a request, from the pool through queueing to the completion call, and
// expects the samples to be converted by the time that call returns.
TEST(StreamRequestConvert, TwentyFourBitStereoSplitsAtOnceOnCompletion) {
    NativeAudioDriver d;
    MakePool(d, 1);
    StreamRequest* r = StreamRequestTake(d);
    const int32_t frames = 3;
    std::vector<uint8_t> raw(size_t(frames) * kRawBytesPerFrame, 0);
    for (int32_t f = 0; f < frames; ++f) {
        // The shift puts a 16-bit value into the upper two of three bytes. Frame 0 gives 256, and
        // 256 / 8388608 is 1 / 32768, the same scale as for 16-bit samples.
        const int32_t l = (f + 1) << 8, rr = -((f + 1) << 8);
        for (int b = 0; b < 3; ++b) {
            // Lowest byte first, left in bytes 0 to 2 of the six-byte frame and right in bytes 3
            // to 5. For frame 0 the right sample is -256, stored as 00 FF FF.
            raw[size_t(f) * 6 + size_t(b)] = uint8_t(l >> (8 * b));
            raw[size_t(f) * 6 + 3 + size_t(b)] = uint8_t(rr >> (8 * b));
        }
    }
    std::vector<float> a(frames, 9.0f), b(frames, 9.0f);
    std::atomic<int32_t> outstanding{0};
    r->disk.buffer = raw.data();
    r->frames = frames;
    r->file_channels = 2;
    r->bytes_per_sample = 3;
    r->reader = SampleInputConverter(3, 0);
    r->routing = StreamRouting::Split;
    r->mode = kConvertInterleaved;
    r->dest[0] = a.data();
    r->dest[1] = b.data();
    // Queueing adds one to this counter and completion takes it off again, so the counter has to
    // outlive the request's time with the disk.
    r->outstanding = &outstanding;
    StreamRequestQueueRead(r, false);
    EXPECT_EQ(outstanding.load(), 1);
    // What the disk thread does when the read is served.
    r->disk.done.store(frames * 6);
    // Byte count and status must be in place before the completion call, which converts on the
    // strength of them.
    r->disk.status.store(kRequestDone);
    // The callback is handed only the embedded disk part and finds the request around it from
    // there.
    StreamRequestDone(&r->disk);
    EXPECT_EQ(outstanding.load(), 0);
    EXPECT_EQ(r->state.load(), kStreamConverted);
    for (int32_t f = 0; f < frames; ++f) {
        EXPECT_FLOAT_EQ(a[size_t(f)], float(f + 1) / 32768.0f);
        EXPECT_FLOAT_EQ(b[size_t(f)], -float(f + 1) / 32768.0f);
    }
}

// The request remembers the generation its buffer had when it was taken. If the counter has moved
// on by completion, the destination may belong to newer contents, and writing the old samples
// would spoil them.
TEST(StreamRequestConvert, ACompletionForABufferThatMovedOnConvertsNothing) {
    NativeAudioDriver d;
    MakePool(d, 1);
    StreamRequest* r = StreamRequestTake(d);
    std::vector<uint8_t> raw(32, 0x11);
    std::vector<float> a(2, 9.0f);
    std::atomic<uint32_t> generation{4};
    r->disk.buffer = raw.data();
    r->frames = 2;
    r->reader = SampleInputConverter(2, 0);
    r->mode = kConvertNow;
    r->dest[0] = a.data();
    r->generation = &generation;
    r->taken_generation = 4;
    generation.store(5);
    r->disk.done.store(4);
    r->disk.status.store(kRequestDone);
    StreamRequestDone(&r->disk);
    // The request still leaves the queued state, so it can be reclaimed even though nothing was
    // converted.
    EXPECT_EQ(r->state.load(), kStreamRead);
    EXPECT_EQ(a[0], 9.0f);
}

// The rate filter of a pair: every row sums to one (a constant stays), and a 1 kHz sine comes out
// as the sine itself at the new rate, in mono and stereo, through exact rows and through the
// rows interpolated for a pair of many phases (44,056 Hz: 6,000 of them). Pairs it cannot serve
// get none.
TEST(RateFilter, RowsKeepAConstantAndASineComesOutAtTheNewRate) {
    // A pair needs as many phases as the target rate divided by the greatest common divisor of
    // both rates: 44100 to 48000 share 300, which gives 160, while 44056 to 48000 share only 8,
    // which gives 6,000.
    struct Pair {
        int32_t from, to;
        bool exact;
    } pairs[] = {{44100, 48000, true},
                 {48000, 44100, true},
                 {96000, 48000, true},
                 {44056, 48000, false},
                 {8000, 96000, true}};
    for (const Pair& p : pairs) {
        SCOPED_TRACE(std::to_string(p.from) + " to " + std::to_string(p.to));
        const RateFilter* f = RateFilterFor(p.from, p.to);
        ASSERT_NE(f, nullptr);
        // Finding only looks up a filter that was already made, so it has to come after the call
        // that makes it.
        EXPECT_EQ(RateFilterFind(p.from, p.to), f);
        EXPECT_EQ(RateFilterFor(p.from, p.to), f) << "made once";
        EXPECT_EQ(f->exact, p.exact);
        EXPECT_EQ(f->taps % 4, 0);
        for (int32_t r = 0; r < f->rows; ++r) {
            double sum = 0;
            for (int32_t j = 0; j < f->taps; ++j)
                sum += f->row(r)[j];
            ASSERT_NEAR(sum, 1.0, 1e-5) << r;
        }
        // One second of input. The right channel is the left one inverted at half level, so
        // swapped or mixed channels would miss their expected values.
        std::vector<float> mono(size_t(p.from)), stereo(2 * size_t(p.from));
        for (size_t i = 0; i < mono.size(); ++i) {
            mono[i] = float(0.5 * std::sin(2 * M_PI * 1000.0 * double(i) / p.from));
            stereo[2 * i] = mono[i];
            stereo[2 * i + 1] = -0.5f * mono[i];
        }
        float scratch[2 * kRateFilterMaxTaps];
        double worst = 0;
        // The outer tenths are left out so that the filter's window stays inside the input on both
        // sides.
        for (int64_t k = p.to / 10; k < p.to * 9 / 10; k += 7) {
            // Output frame k lies at k * from / to in the input: i is the whole frame and rem the
            // fraction in units of 1 / to. From 44100 to 48000, k = 4807 gives i = 4416 and rem =
            // 20700. The product needs 64 bits, as 96000 to 48000 takes it past four billion.
            const int64_t num = k * p.from, i = num / p.to, rem = num % p.to;
            const double want = 0.5 * std::sin(2 * M_PI * 1000.0 * double(k) / p.to);
            // The window begins half - 1 frames before frame i, so the taps reach to both sides of
            // the wanted position.
            const float m = RateFilterDotMono(RateFilterWeights(*f, rem, scratch), f->taps,
                                              mono.data() + (i - f->half + 1));
            float l = 0, r = 0;
            RateFilterDotStereo(RateFilterWeights(*f, rem, scratch, true), f->taps,
                                stereo.data() + 2 * (i - f->half + 1), &l, &r);
            worst = std::max({worst, std::fabs(m - want), std::fabs(l - want), std::fabs(r + 0.5 * want)});
        }
        EXPECT_LT(worst, 1e-4);
    }
    EXPECT_EQ(RateFilterFor(0, 48000), nullptr);
    EXPECT_EQ(RateFilterFor(48000, 48000), nullptr);
    // One hertz above 16 * 48000 = 768000, the pair that is still served below.
    EXPECT_EQ(RateFilterFor(768001, 48000), nullptr);
    EXPECT_EQ(RateFilterFor(17 * 44100, 44100), nullptr) << "more than 16 times apart";
    EXPECT_NE(RateFilterFor(16 * 48000, 48000), nullptr);
    // This pair was never asked for with RateFilterFor, so the lookup has nothing to return and
    // makes nothing either.
    EXPECT_EQ(RateFilterFind(12345, 48000), nullptr);
}

} // namespace
} // namespace mizar::audio
