// The overview image itself: its size, the creation pass with its clip count, and supplied
// images taken over from a recorder.
#include <algorithm>
#include <cstring>

#include "audio/files/overview.h"
#include "platform/core/byteorder.h"

namespace mizar::audio::files {
namespace {

using platform::put_le32;

// Full scale counts from both sides: with its negation as the lower bound, -32767 and -32768 are
// both taken as clipped.
constexpr int32_t kClipLevel = 32767;
// Clip runs are sorted by length into classes 1 to 6; the last class also takes the longer runs.
constexpr int kRunClasses = 6;

// Magnitudes by 16-bit negation, so -32768 stays -32768.
int16_t magnitude(int16_t v) {
    return v < 0 ? int16_t(-v) : v;
}

// The pair starts at (0, 0), so low stays at or below 0 and high at or above it. A value above
// high therefore can't also be below low, and one branch is enough.
void fold_mono(int16_t s, int16_t& low, int16_t& high) {
    if (s > high)
        high = s;
    else if (s < low)
        low = s;
}

// The samples are interleaved. The first channel's peak magnitude goes up into high and the
// second's goes down into low, so 100, -300 gives high 100 and low -300. The phase is the number
// of samples the block already holds; it keeps the channels apart when a block is fed in pieces.
void fold_stereo(const int16_t* s, int32_t n, int32_t phase, int16_t& low, int16_t& high) {
    for (int32_t i = 0; i < n; ++i) {
        const int16_t m = magnitude(s[i]);
        if (((phase + i) & 1) == 0)
            high = std::max(high, m);
        else
            low = std::min(low, int16_t(-m));
    }
}

bool clipped(int16_t s) {
    return s <= -kClipLevel || s >= kClipLevel;
}

// A run is filed when an unclipped sample ends it. Until then its length stays in the state, so it
// can go on in a later call.
void count_clips(OverviewBuildState* st, const int16_t* s, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        if (clipped(s[i])) {
            ++st->current_run;
        } else if (st->current_run >= 1) {
            // A run of 9 lands in class 6 at index 5, a run of 1 at index 0.
            const int32_t run = std::min(st->current_run, kRunClasses);
            ++st->runs_counted;
            ++st->runs_by_length[size_t(run - 1)];
            st->current_run = 0;
        }
    }
}

// Both write_offset and capacity leave out the header, so they compare directly. The image pointer
// must come from a locked handle.
void write_pair(OverviewBuildState* st, uint8_t* image, int16_t low, int16_t high) {
    // A pair that would pass the image's end is dropped.
    if (st->write_offset + 2 > st->capacity) return;
    image[kOverviewHeaderBytes + st->write_offset] = uint8_t(OverviewRound(low));
    image[kOverviewHeaderBytes + st->write_offset + 1] = uint8_t(OverviewRound(high));
    st->write_offset += 2;
}

void fold(OverviewBuildState* st, const int16_t* s, int32_t n, int16_t& low, int16_t& high) {
    // The phase comes from block_left, so callers fold first and lower block_left afterwards.
    if (st->channels == 2)
        fold_stereo(s, n, st->block_size - st->block_left, low, high);
    else
        for (int32_t i = 0; i < n; ++i)
            fold_mono(s[i], low, high);
}

} // namespace

// Two bytes per started 256 frames, whatever the channel count: 0 frames give 0, 256 give 2 and
// 257 give 4, plus the header.
int32_t OverviewByteSize(int32_t frames, int32_t) {
    return int32_t(uint32_t((int64_t(frames) + 255) >> 7) & ~1u) + kOverviewHeaderBytes;
}

// Rounds towards zero, where a bare shift would turn -1 into -1: here -1 gives 0, -256 gives -1
// and -32768 gives -128.
int8_t OverviewRound(int32_t v) {
    return int8_t((v < 0 ? v + 255 : v) >> 8);
}

void OverviewBuildInit(OverviewBuildState* st, app::Handle target, int32_t frames, int32_t channels) {
    *st = OverviewBuildState{};
    st->block_fresh = 1;
    st->channels = int16_t(channels == 2 ? 2 : 1);
    // Counted in samples, so a mono and a stereo block both span 256 frames.
    st->block_size = st->channels == 2 ? 512 : 256;
    st->samples_total = st->channels == 2 ? frames * 2 : frames;
    st->block_left = st->block_size;
    st->target = target;
}

// The sound may arrive in pieces of any length, as an unfinished block waits in the state. 300
// mono samples write one pair and leave 44 folded, with block_left at 212.
int32_t OverviewBuildBlock(const int16_t* samples, int32_t count, OverviewBuildState* st) {
    if (!st || !samples || count <= 0 || !st->target) return 1;
    st->samples_done += count;
    app::HandleLock(st->target);
    uint8_t* image = app::HandleData(st->target);
    st->capacity = int32_t(app::HandleGetSize(st->target)) - kOverviewHeaderBytes;
    int16_t low = st->block_fresh ? 0 : st->block_low;
    int16_t high = st->block_fresh ? 0 : st->block_high;
    int32_t used = 0;
    while (count - used >= st->block_left) {
        fold(st, samples + used, st->block_left, low, high);
        used += st->block_left;
        st->file_low = std::min(st->file_low, low);
        st->file_high = std::max(st->file_high, high);
        // The peaks decide whether a block is worth the sample-by-sample count.
        if (st->clip_check && (low <= -kClipLevel || high >= kClipLevel)) {
            // A block begun in an earlier call has only its tail in this buffer. After 100 carried
            // samples the first mono block ends at used 156, and back must be 156, not 256, to
            // stay inside it.
            const int32_t back = std::min(st->block_size, used);
            count_clips(st, samples + used - back, back);
        }
        write_pair(st, image, low, high);
        low = high = 0;
        st->block_left = st->block_size;
    }
    fold(st, samples + used, count - used, low, high);
    st->block_left -= count - used;
    st->block_low = low;
    st->block_high = high;
    st->block_fresh = st->block_left == st->block_size;
    app::HandleUnlock(st->target);
    return 1;
}

// Writes the header and the last partial block, then cuts the handle to the bytes used. Returns
// the final size, or 0 when there is no room for a header.
int32_t OverviewBuildFinish(OverviewBuildState* st, app::Handle target) {
    if (!st || !target) return 0;
    app::HandleLock(target);
    uint8_t* image = app::HandleData(target);
    st->capacity = int32_t(app::HandleGetSize(target)) - kOverviewHeaderBytes;
    if (st->capacity < 0) {
        app::HandleUnlock(target);
        return 0;
    }
    // The count announced at the start, turned back from samples into frames for stereo.
    put_le32(image, uint32_t(st->block_size == 512 ? st->samples_total / 2 : st->samples_total));
    put_le32(image + 4, 0);
    if (st->block_left < st->block_size) {
        st->file_low = std::min(st->file_low, st->block_low);
        st->file_high = std::max(st->file_high, st->block_high);
        write_pair(st, image, st->block_low, st->block_high);
    }
    app::HandleUnlock(target);
    app::HandleSetSize(target, uint32_t(st->write_offset + kOverviewHeaderBytes));
    return st->write_offset + kOverviewHeaderBytes;
}

int32_t OverviewLongestClipClass(const OverviewBuildState& st) {
    for (int c = kRunClasses; c >= 1; --c)
        if (st.runs_by_length[size_t(c - 1)] > 0) return c;
    return 0;
}

int32_t OverviewTakeSupplied(app::Handle image, int32_t frames) {
    if (!image) return 0;
    const int32_t expected = OverviewByteSize(frames);
    int32_t size = int32_t(app::HandleGetSize(image));
    // An image that lacks just its last pair is completed with a silent one; longer images are
    // cut, and shorter ones keep their size.
    if (size + 2 == expected) {
        app::HandleSetSize(image, uint32_t(expected));
        if (app::MemGetError() == 0 && int32_t(app::HandleGetSize(image)) == expected) {
            std::memset(app::HandleData(image) + size, 0, 2);
            size = expected;
        }
    } else if (size + 2 > expected && size != expected) {
        app::HandleSetSize(image, uint32_t(expected));
        size = int32_t(app::HandleGetSize(image));
    }
    // Recorders deliver (high, low): the image keeps (low, high).
    uint8_t* p = app::HandleData(image);
    // (40, -30) becomes (-30, 40). Taking the minimum keeps low from exceeding high: (5, 9)
    // becomes (5, 5).
    for (int32_t at = kOverviewHeaderBytes; at + 2 <= size; at += 2) {
        const int8_t a = int8_t(p[at]), b = int8_t(p[at + 1]);
        p[at] = uint8_t(std::min(a, b));
        p[at + 1] = uint8_t(a);
    }
    return size;
}

} // namespace mizar::audio::files
