/*
 * Renders a selection of a sample with its transients moved to quantized positions and pastes the
 * result over it. RenderTimeCorrection prepares the temporary files and runs one pass per channel;
 * each pass cuts the source at the listed moves and has SpliceRenderSegment lengthen or shorten
 * every piece by repeating or skipping a stretch where the waveform matches best. The pieces share
 * one splice state holding the entry, the range, a work buffer and sticky error and stop flags, so
 * SpliceRenderBegin must come first and two renders cannot overlap.
 */
#include "audio/files/time_correction.h"

#include <algorithm>
#include <cstdlib>

#include "app/platform/alert.h"
#include "app/platform/scratch_files.h"
#include "audio/files/factory_process.h"
#include "audio/files/file_formats.h"
#include "audio/files/pool_entry.h"
#include "audio/files/sample_editor_session.h"
#include "audio/files/sample_editor_undo.h"
#include "audio/files/sample_functions.h"
#include "audio/files/sample_process.h"
#include "platform/core/byteorder.h"

namespace mizar::audio::files {

namespace {

constexpr uint8_t kErrorRead = 1, kErrorNoBuffer = 2;
constexpr int32_t kLagLimit = 32767; // the splice search counts its lags in 16 bits

SpliceRenderState& R() {
    static SpliceRenderState s;
    return s;
}

// The best splice lag in [from, to); of equally good lags (silence matches everywhere) the one
// nearest the exact lag, so the timing holds where the material does not decide.
int32_t best_splice_near(const int16_t* base, int32_t from, int32_t to, int32_t exact) {
    // Slot 0 belongs to lag `from`: with from = -1100, lag -1000 is scored in slot 100. At least
    // one slot is kept even for an empty range.
    std::vector<uint32_t>& results = R().results;
    results.assign(size_t(std::max(to - from, 1)), 0xFFFFFFFFu);
    const int32_t found = FindBestSplice(results.data(), base, kSpliceWindow, from, to);
    const uint32_t score = results[size_t(found - from)];
    int32_t best = found;
    // Strictly nearer is required, so the lag the search returned wins when another is equally far
    // from the exact one.
    for (int32_t lag = from; lag < to; ++lag)
        if (results[size_t(lag - from)] == score && std::abs(lag - exact) < std::abs(best - exact))
            best = lag;
    return best;
}

} // namespace

SpliceRenderState& SpliceRenderOf() {
    return R();
}

// Clears the whole state, flags included, before allocating. On false there is no buffer and an
// alert has been shown.
bool SpliceRenderBegin(uint8_t* entry, int32_t start, int32_t length, int32_t channel) {
    SpliceRenderState& r = R();
    r = SpliceRenderState{};
    r.entry = entry;
    r.start = start;
    r.length = length;
    r.channel = channel;
    r.capacity = kSpliceRenderFrames;
    try {
        r.buffer.assign(size_t(kSpliceRenderFrames), 0);
    } catch (const std::bad_alloc&) {
        app::ShowAlert(1, kAlertFactoryNoMemory);
        r.errorFlags |= kErrorNoBuffer;
        return false;
    }
    return true;
}

// Gives back the work buffer alone; the flags stay readable until the next SpliceRenderBegin.
void SpliceRenderEnd() {
    R().buffer = {};
    R().buffer.shrink_to_fit();
}

// Positions count from the start of the range. With a range of 1000, asking for 200 frames at 900
// gives 100 and sets kReadEnd. A failed read returns silence with its full count, and the error
// flag tells the caller.
int32_t SpliceRenderRead(int16_t* buffer, int32_t position, int32_t count) {
    SpliceRenderState& r = R();
    if (int64_t(position) + count > r.length) {
        count = std::max(r.length - position, 0);
        r.stopFlags |= splice_stop::kReadEnd;
    }
    if (count <= 0) return 0;
    if (AudioFileReadFrames(r.entry, buffer, r.start + position, count, 16, r.channel) != 0) {
        r.errorFlags |= kErrorRead;
        std::fill(buffer, buffer + count, int16_t(0));
    }
    return count;
}

int32_t SpliceRenderWrite(const int16_t* buffer, int32_t position, int32_t count) {
    SpliceRenderState& r = R();
    // After a read error the loops run out without writing what was not read.
    if (r.errorFlags) return count;
    if (int64_t(position) + count > r.length) {
        count = r.length - position;
        r.stopFlags |= splice_stop::kWriteEnd;
    }
    if (count < 1) return 0;
    if (DspFunctionWrite(buffer, position, count, r.channel) != 0) r.errorFlags |= kErrorRead;
    return count;
}

int32_t SpliceRenderCopy(int32_t source, int32_t dest, int32_t count) {
    SpliceRenderState& r = R();
    int32_t written = 0;
    // kTooLong is not tested here, so after a segment that could not be spliced the rest can still
    // be copied with its original timing.
    while (count > 0 && !r.errorFlags && !(r.stopFlags & (splice_stop::kReadEnd | splice_stop::kWriteEnd))) {
        const int32_t n = std::min(count, r.capacity);
        const int32_t got = SpliceRenderRead(r.buffer.data(), source, n);
        const int32_t w = SpliceRenderWrite(r.buffer.data(), dest, got);
        if (w <= 0) break;
        source += w;
        dest += w;
        written += w;
        count -= w;
    }
    return written;
}

// Writes about `length` frames made from `length + delta` source frames and returns how many were
// written. A splice may land up to `search` frames off the exact length; the caller adds the real
// count to its output position, so the next segment absorbs the difference.
int32_t SpliceRenderSegment(int32_t s, int32_t d, int32_t length, int32_t delta, int32_t x, int32_t search) {
    SpliceRenderState& r = R();
    int16_t* b = r.buffer.data();
    if (delta == 0) return SpliceRenderCopy(s, d, length);
    if (delta < 0) {
        // Longer by i frames: the i frames before the segment's end play twice, joined where the
        // material repeats best.
        const int32_t i = -delta;
        // `length - i` is the full length of the source segment: 10000 source frames for 10200
        // output frames give delta -200, all 10000 are copied, and about 200 are then played
        // again.
        const int32_t copied = SpliceRenderCopy(s, d, std::max(length - i, 0));
        const int32_t cs = s + std::max(length - i, 0), cd = d + copied;
        const int32_t back = std::min(i + x + search, cs);
        const int32_t need = i + x + kSpliceWindow + search;
        // The search's later lags compare up to `search` frames past what is read.
        if (need + search > r.capacity || i + search > kLagLimit) {
            r.stopFlags |= splice_stop::kTooLong;
            return copied;
        }
        const int32_t got = SpliceRenderRead(b, cs - back, need);
        // Silence behind the frames read keeps the search from comparing with leftovers of an
        // earlier segment.
        std::fill(b + got, b + need + search, int16_t(0));
        if (r.errorFlags) return copied;
        const int32_t base = back;
        // The lags stay inside what was read before the current position.
        const int32_t from = std::max(-(i + search), -base), to = std::max(search - i, from + 1);
        const int32_t best = best_splice_near(b + base, from, to, -i);
        // The repeat runs from `p` up to the segment's end at `base`, which is -best frames. With
        // best = -180 the segment above comes out at 10180.
        const int32_t p = base + best;
        const int32_t xf = std::min(x, -best);
        // Starts from the material that would have followed the segment's end and fades into the
        // repeat, so its beginning does not click.
        if (xf > 0) CrossfadeLinear(b + p, b + base, b + p, xf);
        return copied + SpliceRenderWrite(b + p, cd, -best);
    }
    // Shorter by delta frames: the part behind the kept frames is skipped.
    int32_t copied = 0;
    // What lies ahead of the splice area is copied directly; x + search frames are left for the
    // splice. A shorter segment gives up search room first, then crossfade length.
    if (length > x + search) {
        copied = SpliceRenderCopy(s, d, length - (x + search));
        s += length - (x + search);
        d += copied;
        length = x + search;
    }
    if (length < x + search) {
        if (length < x) {
            search = 0;
            x = length;
        } else {
            search = length - x;
        }
    }
    const int32_t need = delta + x + kSpliceWindow + search;
    if (need + search > r.capacity || delta + search > kLagLimit) {
        r.stopFlags |= splice_stop::kTooLong;
        return copied;
    }
    const int32_t got = SpliceRenderRead(b, s, need);
    std::fill(b + got, b + need + search, int16_t(0));
    if (r.errorFlags) return copied;
    const int32_t next = delta + x + search; // where the following segment starts
    // The lowest lag lands on buffer index x, so it stays inside the buffer. Without search room
    // the range is the single lag -delta.
    const int32_t best =
        best_splice_near(b + next, -(delta + search), std::max(search - delta, 1 - delta), -delta);
    // With delta = 300 and best = -290, ten frames more than `length` are kept.
    const int32_t keep = std::max(length + delta + best, 0);
    const int32_t xf = std::min(x, keep);
    if (xf > 0) {
        // The kept frames' end fades into what comes just before the following segment, so the
        // join to it is seamless.
        std::vector<int16_t> in(b + next - xf, b + next);
        CrossfadeLinear(b + keep - xf, b + keep - xf, in.data(), xf);
    }
    return copied + SpliceRenderWrite(b, d, keep);
}

// `src` and `dst` count from `start`, while the moves hold absolute positions. Segments end
// kSliceLead frames ahead of a move's source, so the splice falls before the transient. A negative
// source ends the list.
int32_t RenderTimeCorrectionChannel(uint8_t* entry, const std::vector<QuantizeMove>& moves, int32_t start,
                                    int32_t length, int32_t channel) {
    if (!SpliceRenderBegin(entry, start, length, channel)) return 0;
    SpliceRenderState& r = R();
    // The render reads the file itself: opened for it when the editor has not.
    const bool opened = int16_t(platform::le16(entry + afe::kFileRef)) <= 0 && AudioFileOpen(entry) == 0;
    int32_t src = 0, dst = 0;
    for (const QuantizeMove& m : moves) {
        if (r.errorFlags || r.stopFlags || m.source < 0) break;
        const int32_t seg = m.source - src - start - kSliceLead;
        if (seg <= 0) continue; // too close to the last segment's end
        // Measured from where the output really stands, so splice deviations do not add up over
        // the moves. At least one frame is asked for even if the target has been passed.
        const int32_t out = std::max(m.target - dst - start - kSliceLead, 1);
        dst += SpliceRenderSegment(src, dst, out, seg - out, kSpliceCrossfade, kSpliceSearch);
        src += seg;
    }
    // The rest keeps its original timing: it is taken from where the output stands.
    if (dst < length) SpliceRenderCopy(dst, dst, length - dst);
    if (opened) AudioFileClose(entry);
    SpliceRenderEnd();
    return 1;
}

int32_t RenderTimeCorrection() {
    AudioQuantizeState& q = AudioQuantizeOf();
    SampleEditorSession& session = SampleEditorSessionOf();
    uint8_t* e = SampleEditorEntry();
    if (!session.active || !e || q.file_id != session.file_id || q.moves.size() < 1) return 0;
    uint8_t* partner = SampleEditorPartner(e);
    const bool stereo = partner != nullptr;
    SampleEditorState& ed = SampleEditor();
    const int32_t frames = SampleEditorFrames(e);
    const int32_t start = std::clamp(ed.selection_start, 0, frames);
    const int32_t end = std::clamp(ed.selection_end, start, frames);
    if (end <= start) return 0;
    FactoryParams& f = FactoryParamsOf();
    f.songSampleStart = FactoryComputeSongSampleStart(start);
    f.inputDone = f.outputWritten = f.outputHanded = 0;
    if (app::ClipFilesCreate(0, stereo) != 0) {
        app::ShowAlert(1, kAlertFactoryTempFile);
        return 0;
    }
    app::ClipFileSetBits(16);
    if (stereo) {
        if (!SpliceLogReset()) return 0;
        SampleWorkBuffersAlloc();
    }
    SampleWorkBuffersFree();
    DspFunctionBegin(0);
    SampleOpBegin();
    int32_t ok = RenderTimeCorrectionChannel(e, q.moves, start, end - start, 1);
    if (stereo && ok) {
        // The second channel renders between two swaps of the temporary files, so they are back in
        // their first order before the paste.
        app::SwapSampleEditTempFiles();
        ok = RenderTimeCorrectionChannel(partner, q.moves, start, end - start, 2);
        app::SwapSampleEditTempFiles();
    }
    SampleOpEnd();
    DspFunctionEnd();
    int32_t pasted = 0;
    // The paste replaces the selection, so it is reached only after the renders reported success
    // and, in stereo, when both clips pass the size check.
    if (ok) {
        app::TempFileDiscard();
        if (!stereo || app::CheckStereoClipSizes(300) == 0) {
            SampleUndoReset();
            pasted = SamplePaste(undo_kind::kDsp, false, 5000) == 1 ? 1 : 0;
        }
    }
    q.processed = pasted != 0;
    return pasted;
}

} // namespace mizar::audio::files
