// A loop library for tests: the twelve calls over the loop format of rex_loop_format.h. Every
// length, count and offset of the bytes it is given is checked; a call can be made to answer any
// code, and the version it reports can be set.
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/vendor/rex/rex.h"
#include "rex_loop_format.h"

// C linkage keeps the names unmangled and default visibility keeps them exported even in a build
// that hides symbols, so they can be looked up by name in the loaded library.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace mizar;

// One opened loop. The slices keep the file's own frames as floats; a change of output rate only
// alters how they are read out, so it can be repeated without loss.
struct Loop {
    rex::Info info;
    bool has_creator = false;
    rex::CreatorInfo creator{};
    // For a mono loop the second channel stays empty, so lengths are taken from channel 0.
    struct Slice {
        int32_t ppq = 0;
        std::vector<float> channel[2];
    };
    std::vector<Slice> slices;
    int32_t output_rate = 0;
    bool previewing = false;
};

struct State {
    std::map<rex::Handle, std::unique_ptr<Loop>> loops;
    // Handles start at 1 because 0 stands for no loop in REXCreate and REXDelete.
    rex::Handle next = 1;
    std::map<std::string, int32_t> forced;
    int32_t version[3] = {1, 6, 0};
};

// Built on first use and shared by the exported calls and the test controls. Nothing locks it, so
// calls must not overlap between threads.
State& S() {
    static State s;
    return s;
}

// Zero means nothing is forced and the call goes on normally. The name must match the exported
// function's exactly.
int32_t Forced(const char* call) {
    auto it = S().forced.find(call);
    return it == S().forced.end() ? 0 : it->second;
}

uint32_t Le32(const uint8_t* p) {
    // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would not
    // fit after shifting by 24.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The pointer stays good until REXDelete: the map owns the loop through a unique_ptr, so adding
// other loops does not move it.
Loop* Find(rex::Handle h) {
    auto it = S().loops.find(h);
    return it == S().loops.end() ? nullptr : it->second.get();
}

// The slice's frame count at the output rate.
int32_t OutputFrames(const Loop& l, const Loop::Slice& s) {
    // The product needs 64 bits: 100000 frames times 44100 is already past 32. Division rounds
    // down, so 3 frames at 44100 become 1 at 22050.
    const int64_t in = int64_t(s.channel[0].size());
    if (l.output_rate <= 0 || l.output_rate == l.info.sample_rate) return int32_t(in);
    return int32_t(in * l.output_rate / l.info.sample_rate);
}

// Fills `l` as it goes, so on failure it may be half filled and callers must drop it. The size
// test comes first so that the magic and the fixed header fields are read only from a long enough
// buffer.
int32_t Parse(const uint8_t* p, int64_t size, Loop& l) {
    if (size < int64_t(test::rexloop::kHeaderSize) || std::memcmp(p, test::rexloop::kMagic, 4) != 0)
        return rex::kFileCorrupt;
    rex::Info& i = l.info;
    i.channels = int32_t(Le32(p + 4));
    i.sample_rate = int32_t(Le32(p + 8));
    i.tempo = int32_t(Le32(p + 12));
    i.original_tempo = int32_t(Le32(p + 16));
    i.ppq_length = int32_t(Le32(p + 20));
    i.time_sig_num = p[24] | p[25] << 8;
    i.time_sig_den = p[26] | p[27] << 8;
    const uint32_t slices = Le32(p + 28), creator = Le32(p + 32);
    // Fields that turned negative in the cast are refused here as well. The bounds also protect
    // later code: at most two channels fit Slice, and OutputFrames divides by the sample rate.
    if (i.channels < 1 || i.channels > 2 || i.sample_rate < 1000 || i.sample_rate > 1000000)
        return rex::kFileCorrupt;
    if (i.ppq_length <= 0) return rex::kFileNoLength;
    int64_t at = test::rexloop::kHeaderSize;
    // `at` cannot be past `size` here, so the difference is not negative and converts cleanly to
    // unsigned.
    if (creator > uint64_t(size - at)) return rex::kFileCorrupt;
    if (creator > 0) {
        l.has_creator = true;
        char* fields[5] = {l.creator.name, l.creator.copyright, l.creator.url, l.creator.email,
                           l.creator.comments};
        int64_t q = at;
        const int64_t end = at + creator;
        for (char* f : fields) {
            int64_t n = 0;
            while (q + n < end && p[q + n])
                ++n;
            // A long text is cut to leave its final zero in the zeroed field, but `q` still moves
            // by the full length, so the next text starts in the right place.
            const int64_t kept = n < rex::kCreatorTextSize ? n : rex::kCreatorTextSize - 1;
            std::memcpy(f, p + q, size_t(kept));
            q = q + n < end ? q + n + 1 : end;
        }
    }
    at += creator;
    // Each slice needs at least its 8-byte head: a count the bytes cannot hold is a damaged file.
    if (slices > uint64_t(size - at) / 8) return rex::kFileCorrupt;
    for (uint32_t n = 0; n < slices; ++n) {
        // Checked again for each slice because earlier frames use up the room. With 16 bytes left,
        // a count of 2 passes the test above, but a first slice of 4 mono frames takes all 16.
        if (size - at < 8) return rex::kFileCorrupt;
        Loop::Slice s;
        s.ppq = int32_t(Le32(p + at));
        const uint32_t frames = Le32(p + at + 4);
        at += 8;
        if (s.ppq < 0) return rex::kFileCorrupt;
        // In 64 bits the largest frame count times 2 channels times 2 bytes cannot wrap. The
        // comparison must come before the resize, or a damaged count could ask for gigabytes.
        const uint64_t bytes = uint64_t(frames) * uint64_t(i.channels) * 2;
        if (bytes > uint64_t(size - at)) return rex::kFileCorrupt;
        for (int c = 0; c < i.channels; ++c)
            s.channel[c].resize(frames);
        for (uint32_t f = 0; f < frames; ++f)
            for (int c = 0; c < i.channels; ++c) {
                // Frames are interleaved 16-bit little-endian samples. Dividing by 32768 maps
                // -32768 to -1.0 and 16384 to 0.5, and the top value stays just below 1.
                const uint8_t* q = p + at + (int64_t(f) * i.channels + c) * 2;
                s.channel[c][f] = float(int16_t(uint16_t(q[0] | q[1] << 8))) / 32768.0f;
            }
        at += int64_t(bytes);
        l.slices.push_back(std::move(s));
    }
    i.slice_count = int32_t(l.slices.size());
    return rex::kOk;
}

} // namespace

EXPORT void REXGetLibraryVersion(int32_t* major, int32_t* minor, int32_t* revision) {
    *major = S().version[0];
    *minor = S().version[1];
    *revision = S().version[2];
}

EXPORT int32_t REXCreate(rex::Handle* out, const void* data, int32_t size, rex::ProgressFn progress,
                         void* user) {
    // The handle is cleared before anything else can fail, so each later error, forced ones
    // included, leaves the caller with 0.
    if (!out) return rex::kBadArgument;
    *out = 0;
    if (int32_t f = Forced("REXCreate")) return f;
    if (!data || size < 0) return rex::kBadArgument;
    auto l = std::make_unique<Loop>();
    // Progress is reported as 0 before parsing and 100 after it; a zero answer aborts either time.
    // The loop enters the table only after both, so an aborted call leaves nothing to delete.
    if (progress && !progress(0, user)) return rex::kAborted;
    const int32_t r = Parse(static_cast<const uint8_t*>(data), size, *l);
    if (r != rex::kOk) return r;
    if (progress && !progress(100, user)) return rex::kAborted;
    // Until REXSetOutputSampleRate is called, slices come out at the file's own rate, frame for
    // frame.
    l->output_rate = l->info.sample_rate;
    const rex::Handle h = S().next++;
    S().loops[h] = std::move(l);
    *out = h;
    return rex::kOk;
}

EXPORT void REXDelete(rex::Handle* handle) {
    if (!handle) return;
    // Erasing an unknown handle does nothing. As the caller's copy is then zeroed, deleting
    // through it twice is harmless.
    S().loops.erase(*handle);
    *handle = 0;
}

EXPORT int32_t REXGetInfo(rex::Handle handle, int32_t info_size, rex::Info* info) {
    if (int32_t f = Forced("REXGetInfo")) return f;
    const Loop* l = Find(handle);
    if (!l) return rex::kBadHandle;
    // The size must match exactly, so a caller built with another layout of the struct is refused
    // before anything is written.
    if (info_size != int32_t(sizeof(rex::Info)) || !info) return rex::kBadSize;
    *info = l->info;
    return rex::kOk;
}

EXPORT int32_t REXGetInfoFromBuffer(int32_t size, const void* data, int32_t info_size, rex::Info* info) {
    if (int32_t f = Forced("REXGetInfoFromBuffer")) return f;
    if (info_size != int32_t(sizeof(rex::Info)) || !info) return rex::kBadSize;
    if (!data || size < 0) return rex::kBadArgument;
    // Parses everything, slices included, into a temporary loop: the answers match REXCreate's for
    // the same bytes, but no handle is made. `info` is written only on success.
    Loop l;
    const int32_t r = Parse(static_cast<const uint8_t*>(data), size, l);
    if (r == rex::kOk) *info = l.info;
    return r;
}

EXPORT int32_t REXGetCreatorInfo(rex::Handle handle, int32_t info_size, rex::CreatorInfo* info) {
    if (int32_t f = Forced("REXGetCreatorInfo")) return f;
    const Loop* l = Find(handle);
    if (!l) return rex::kBadHandle;
    if (info_size != int32_t(sizeof(rex::CreatorInfo)) || !info) return rex::kBadSize;
    // Comes after the handle and size checks, so this code means a valid request on a loop whose
    // file had an empty creator block.
    if (!l->has_creator) return rex::kNoCreatorInfo;
    *info = l->creator;
    return rex::kOk;
}

EXPORT int32_t REXGetSliceInfo(rex::Handle handle, int32_t slice, int32_t info_size, rex::SliceInfo* info) {
    if (int32_t f = Forced("REXGetSliceInfo")) return f;
    const Loop* l = Find(handle);
    if (!l) return rex::kBadHandle;
    if (info_size != int32_t(sizeof(rex::SliceInfo)) || !info) return rex::kBadSize;
    if (slice < 0 || slice >= int32_t(l->slices.size())) return rex::kBadSlice;
    info->ppq_position = l->slices[size_t(slice)].ppq;
    // Given at the current output rate, this is the smallest `frames` REXRenderSlice accepts; it
    // must be asked for again after a rate change.
    info->sample_length = OutputFrames(*l, l->slices[size_t(slice)]);
    return rex::kOk;
}

EXPORT int32_t REXSetOutputSampleRate(rex::Handle handle, int32_t rate) {
    if (int32_t f = Forced("REXSetOutputSampleRate")) return f;
    Loop* l = Find(handle);
    if (!l) return rex::kBadHandle;
    if (rate < 1000 || rate > 1000000) return rex::kBadRate;
    // The rate is fixed while a preview runs; REXStopPreview has to come first. An out-of-range
    // rate is reported even then, as it is tested earlier.
    if (l->previewing) return rex::kPreviewing;
    l->output_rate = rate;
    return rex::kOk;
}

EXPORT int32_t REXRenderSlice(rex::Handle handle, int32_t slice, int32_t frames, float* outputs[2]) {
    if (int32_t f = Forced("REXRenderSlice")) return f;
    const Loop* l = Find(handle);
    if (!l) return rex::kBadHandle;
    if (slice < 0 || slice >= int32_t(l->slices.size())) return rex::kBadSlice;
    if (!outputs || !outputs[0] || (l->info.channels == 2 && !outputs[1])) return rex::kBadArgument;
    const Loop::Slice& s = l->slices[size_t(slice)];
    const int32_t out = OutputFrames(*l, s);
    // A larger buffer is accepted, and the frames past `out` are left as they were.
    if (frames < out) return rex::kBufferTooSmall;
    // Since f is below `out`, f * in / out stays below `in`. Three input frames rendered as six
    // read 0, 0, 1, 1, 2, 2.
    const int64_t in = int64_t(s.channel[0].size());
    for (int c = 0; c < l->info.channels; ++c)
        for (int32_t f = 0; f < out; ++f) {
            // Nearest input frame: enough for a test library.
            const int64_t src = out == in ? f : int64_t(f) * in / out;
            outputs[c][f] = s.channel[c][size_t(src)];
        }
    return rex::kOk;
}

EXPORT int32_t REXStartPreview(rex::Handle handle) {
    Loop* l = Find(handle);
    if (!l) return rex::kBadHandle;
    // Starting twice is an error, not a restart, and REXStopPreview likewise refuses a loop that
    // is not previewing.
    if (l->previewing) return rex::kPreviewing;
    l->previewing = true;
    return rex::kOk;
}

EXPORT int32_t REXStopPreview(rex::Handle handle) {
    Loop* l = Find(handle);
    if (!l) return rex::kBadHandle;
    if (!l->previewing) return rex::kNotPreviewing;
    l->previewing = false;
    return rex::kOk;
}

EXPORT int32_t REXRenderPreviewBatch(rex::Handle handle, int32_t frames, float* outputs[2]) {
    Loop* l = Find(handle);
    if (!l) return rex::kBadHandle;
    if (!l->previewing) return rex::kNotPreviewing;
    if (frames < 0 || !outputs || !outputs[0]) return rex::kBadArgument;
    // The preview is silence: tests can check the call order and that buffers are written, not the
    // sound. A missing second buffer is skipped, unlike in REXRenderSlice.
    for (int c = 0; c < l->info.channels; ++c)
        if (outputs[c]) std::memset(outputs[c], 0, size_t(frames) * sizeof(float));
    return rex::kOk;
}

EXPORT int32_t REXSetPreviewTempo(rex::Handle handle, int32_t tempo) {
    if (!Find(handle)) return rex::kBadHandle;
    // The tempo is only checked against its range and not kept, and no preview needs to be
    // running.
    if (tempo < 20000 || tempo > 450000) return rex::kBadTempo;
    return rex::kOk;
}

// Test controls: a call answering `code` (0 again answers normally), the version reported, and
// the loops not deleted yet.
EXPORT void FakeRexForce(const char* call, int32_t code) {
    // A forced code stays in place for every later call of that name until it is cleared with 0,
    // so a test has to reset it before the next one.
    if (code)
        S().forced[call] = code;
    else
        S().forced.erase(call);
}
EXPORT void FakeRexSetVersion(int32_t major, int32_t minor, int32_t revision) {
    S().version[0] = major;
    S().version[1] = minor;
    S().version[2] = revision;
}
// Zero once each successful REXCreate has had its REXDelete, which lets a test detect a leaked
// handle.
EXPORT int32_t FakeRexLiveLoops() {
    return int32_t(S().loops.size());
}
