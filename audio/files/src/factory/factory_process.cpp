/*
 * Runs the sample editor's offline functions on the current selection. FactoryRun derives lengths
 * and search limits from a copy of the settings, then either starts an in-place block function or
 * takes the time path. On the time path a block goes through time_stretch, FactoryWriteOutput
 * (rate change) and DspFunctionWrite (optional harmonic correction) into the clipboard file, which
 * is pasted over the selection at the end. In stereo, pass 1 logs its splices and pass 2 repeats
 * them, so both channels stay aligned. Buffers, log positions and run results live in one static
 * module that carries them from block to block.
 */
#include "audio/files/factory_process.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/platform/alert.h"
#include "app/platform/scratch_files.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/tempo_map.h"
#include "audio/files/audio_quantize.h"
#include "audio/files/file_formats.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_services.h"
#include "audio/files/sample_editor_session.h"
#include "audio/files/sample_editor_undo.h"
#include "audio/files/sample_functions.h"
#include "audio/files/sample_process.h"
#include "platform/core/byteorder.h"

namespace mizar::audio::files {

namespace {

constexpr int64_t kMillion = 1000000;
constexpr int32_t kNoDivisor = 0x7FFF0000;

// The harmonic corrector's buffering for one channel at a time. io collects fill frames until a
// block is complete and is then processed in place; out_offset is the number of leading frames to
// drop from the next processed block, and write_pos counts frames already in the clipboard file.
// With code 0 none of this is used and samples go straight to the file.
struct DspState {
    int32_t code = 0;
    int32_t latency = 0;
    std::vector<uint8_t> work;
    std::vector<int16_t> io;
    int32_t fill = 0, out_offset = 0, write_pos = 0;
    int32_t rate = 44100;
    HarmonicParams params;
};

// Both positions are byte offsets into the scratch file, moving in steps of one 8-byte record.
// read_failed is how stretch_replay learns that the log has no further splice.
struct SpliceLogState {
    int64_t write_pos = 0, read_pos = 0;
    bool read_failed = false;
};

struct FactoryModule {
    DspState dsp;
    SpliceLogState log;
    FactoryRunInfo info;
    std::vector<int16_t> out;             // a time stretch call's output, two guard frames each side
    std::vector<int16_t> converted;       // the output stage's rate-changed block
    std::vector<TransientRecord> markers; // of the block being stretched
};
constexpr int32_t kStretchMarkers = 100;

FactoryModule& M() {
    static FactoryModule m;
    return m;
}

int16_t* ints(void* samples) {
    return static_cast<int16_t*>(samples);
}

void append(std::vector<int16_t>& out, const int16_t* from, int32_t count) {
    if (count > 0) out.insert(out.end(), from, from + count);
}

void append_crossfade(std::vector<int16_t>& out, const int16_t* fade_out, const int16_t* fade_in,
                      int32_t count) {
    if (count <= 0) return;
    // The old size is kept as an index because resize may move the storage. For the same reason
    // neither fade source may point into this vector.
    const size_t at = out.size();
    out.resize(at + size_t(count));
    CrossfadeLinear(out.data() + at, fade_out, fade_in, count);
}

bool expanding_of(const FactoryParams& r) {
    return r.destFrames > r.sourceLength;
}

// Replays the first channel's splices (pass 2): the same cuts at the same input positions.
int32_t stretch_replay(FactoryParams& r, const int16_t* p, int32_t n, bool expanding) {
    std::vector<int16_t>& out = M().out;
    int32_t cur = 0;
    for (;;) {
        const SpliceRecord rec = SpliceLogRead();
        if (M().log.read_failed) break;
        const int32_t gap = rec.position - cur - r.inputDone;
        const int32_t xf = expanding ? std::min(r.crossfade, rec.offset) : r.crossfade;
        const int32_t needs = gap + xf + (expanding ? 0 : rec.offset);
        // A step back never reaches before this call's data: the first channel cut no further back.
        if (gap < 0 || n - cur <= needs || (expanding && cur + gap - rec.offset < 0)) {
            // The splice does not fit in this block. Putting the record back lets the next call
            // read it again, once inputDone has moved on; dropping it would leave the second
            // channel one cut short.
            SpliceLogUnread();
            break;
        }
        append(out, p + cur, gap);
        cur += gap;
        // A cut that repeats material fades back to an earlier point, and one that removes
        // material fades to a later point. The input position after the fade must match the one
        // stretch_analyse reached, or the following gaps would be wrong.
        if (expanding) {
            append_crossfade(out, p + cur, p + cur - rec.offset, xf);
            cur += xf - rec.offset;
        } else {
            append_crossfade(out, p + cur, p + cur + rec.offset, xf);
            cur += rec.offset + xf;
        }
    }
    return cur;
}

// The segment before the next splice (frames from `pos`), passing transients unchanged: a marker
// close ahead is copied through whole (at least 1,200 frames of it), a farther one ends the segment
// 500 frames before it. 0 when the call must finish because the block ends first.
constexpr int32_t kMarkerLead = 500, kMarkerHold = 1200;
// Copies made here are added to since, because they lengthen the run without a splice that the
// caller bases its search limit on. next_marker belongs to the caller, so a marker passed once is
// not looked at again within the block.
int32_t stretch_segment(FactoryParams& r, const int16_t* p, int32_t n, int32_t& pos, int32_t& since,
                        int32_t margin, size_t& next_marker) {
    std::vector<TransientRecord>& markers = M().markers;
    std::vector<int16_t>& out = M().out;
    for (;;) {
        int32_t seg = r.grain;
        while (next_marker < markers.size()) {
            TransientRecord& m = markers[next_marker];
            int32_t d = m.position - pos - kMarkerLead;
            if (d <= 0) {
                ++next_marker;
                continue;
            }
            if (d < r.grain) {
                // With pos 1000, a marker at 2000 and length 1200, d goes from 500 to 1700 and the
                // copy ends at 2700. That leaves 500 untouched frames before the marker and 700
                // after it.
                m.length = int16_t(std::max<int32_t>(m.length, kMarkerHold));
                d += m.length;
                ++next_marker;
                if (pos + d + margin >= n) return 0;
                append(out, p + pos, d);
                pos += d;
                since += d;
                // A long run without a splice is cut now; else the next marker decides.
                if (since >= r.maxSegment) return r.grain;
                seg = -1;
                break;
            }
            seg = d <= r.maxSegment ? d : r.grain;
            break;
        }
        if (seg >= 0) return seg;
    }
}

// Finds and makes the splices of one block (passes 0 and 1), holding the length ratio.
int32_t stretch_analyse(FactoryParams& r, const int16_t* p, int32_t n, bool expanding) {
    std::vector<int16_t>& out = M().out;
    const int32_t xf = std::max(r.crossfade, 0);
    // Both the comparison window and the crossfade read past the cut, so the larger of the two is
    // kept free at the end of the block.
    const int32_t margin = std::max(r.corrWindow, xf);
    int32_t pos = 0, since = 0, last_end = 0;
    size_t next_marker = 0;
    for (;;) {
        int32_t seg = stretch_segment(r, p, n, pos, since, margin, next_marker);
        if (seg == 0) break;
        if (seg < 1) seg = 1000;
        // Room for the correlation window and the crossfade behind the segment, inside the block.
        if (n - pos <= seg + margin) break;
        // The smallest jump worth making, in proportion to the frames since the last splice and
        // less a share for the crossfade. With seg 1400, since 0, xf 200 and searchPercent 16 it
        // is (1400 - 28) * 16 / 100 = 219 frames. The cap at keep holds the jump within the
        // segment.
        const int64_t limit0 = (int64_t(seg) - int64_t(xf) * xf / std::max<int64_t>(since + seg, 1) + since) *
                               r.searchPercent / 100;
        const int32_t keep = std::max(seg - xf, 1);
        int32_t limit = int32_t(std::min<int64_t>(limit0, keep));
        if (expanding) {
            append(out, p + pos, keep);
            pos += keep;
            // The search looks back no further than the end of the last splice in this call.
            const int32_t from = std::max(-(r.searchRange + limit), -(pos - last_end)), to = -limit;
            if (from < to) {
                // Lags are negative, so the match lies behind pos and offset is positive. With pos
                // 1200, offset 300 and a fade of 200, 200 frames are written while pos falls back
                // to 1100, which makes the output 300 frames longer.
                const int32_t best = FindBestSplice(nullptr, p + pos, r.corrWindow, from, to);
                const int32_t offset = -best;
                if (r.pass == 1) SpliceLogWrite(pos + r.inputDone, offset);
                // The fade is no longer than the jump back, so pos does not end up ahead of where
                // the repeat began.
                const int32_t x = std::min(xf, offset);
                append_crossfade(out, p + pos, p + pos - offset, x);
                pos += x - offset;
                ++M().info.splices;
            }
        } else {
            // Here the landing point pos + keep is fixed and the search finds the best place
            // before it to leave. With keep 1200, best -300 and xf 200, 900 frames are copied, the
            // fade runs from 900 into 1200, and reading goes on at 1400. That is 1100 frames out
            // for 1400 in.
            const int32_t far = std::min(r.searchRange + limit, keep);
            const int32_t best =
                far > limit ? FindBestSplice(nullptr, p + pos + keep, r.corrWindow, -far, -limit) : -far;
            append(out, p + pos, keep + best);
            pos += keep + best;
            if (r.pass == 1) SpliceLogWrite(pos + r.inputDone, -best);
            append_crossfade(out, p + pos, p + pos - best, xf);
            pos += -best + xf;
            ++M().info.splices;
        }
        last_end = pos;
        // Hold the ratio: unchanged frames where the splices went too far.
        const int64_t o = int64_t(out.size()) - 2 + r.outputHanded, in = int64_t(pos) + r.inputDone;
        const int64_t div = kMillion - r.lengthChangePpm;
        // t is the input length that o output frames should stand for at the wanted ratio.
        // Shortening by 20 percent with o 1200 and in 1600 gives t 1500, so 100 frames too many
        // were used up. k becomes 100 * 1200 / 300 = 400, and after copying them the totals are
        // 1600 and 2000, exactly 0.8.
        const int64_t t = div == 0 ? kNoDivisor : o * kMillion / div;
        int64_t k = 0;
        if (!expanding && o < t && t < in) k = (in - t) * o / (t - o);
        if (expanding && in < t && t < o) k = (t - in) * o / (o - t);
        k = std::min<int64_t>(k, n - pos);
        if (k > 0) {
            append(out, p + pos, int32_t(k));
            pos += int32_t(k);
        }
        since = 0;
    }
    return pos;
}

// One block of one channel. On entry r.consumed is the frame count to fall back on when no output
// could be made; on return it is the count this call used up. Frames beyond that are left out of
// inputDone, so they have to be offered again. An empty block succeeds without touching any state.
int16_t time_stretch(void* samples, int32_t n, void* state, bool expanding) {
    FactoryParams& r = *static_cast<FactoryParams*>(state);
    const int16_t* p = ints(samples);
    if (n < 1) return 1;
    std::vector<int16_t>& out = M().out;
    out.clear();
    out.reserve(size_t(n) * 2 + 8);
    // Two copies of the first frame go in front and two of the next input frame behind. The rate
    // change reads one frame past the end of the block, and the trailing pair gives it a real
    // neighbour there.
    out.push_back(p[0]);
    out.push_back(p[0]);
    int32_t pos = 0;
    // Equal lengths need no splices. Sample rate conversion uses this path too, since FactoryRun
    // sets both lengths alike for it and leaves the change of length to the output stage.
    if (!expanding && r.destFrames == r.sourceLength) {
        append(out, p, n);
        pos = n;
    } else if (r.pass == 2) {
        pos = stretch_replay(r, p, n, expanding);
    } else {
        // The block's transients pass unchanged: no splice cuts through an attack.
        std::vector<TransientRecord>& markers = M().markers;
        markers.resize(kStretchMarkers);
        const int32_t found =
            AudioFindTransients(p, n, markers.data(), kStretchMarkers, &kFactoryTransientSettings);
        markers.resize(size_t(std::max(found, 0)));
        pos = stretch_analyse(r, p, n, expanding);
    }
    int32_t produced = int32_t(out.size()) - 2;
    const int32_t previous = r.consumed;
    // A block too short for a splice, typically the tail of the selection, is passed on unchanged.
    // Without this the call would use up nothing and the run could not move forward.
    if (produced == 0) {
        append(out, p, previous);
        produced = previous;
        pos = previous;
    }
    r.consumed = pos;
    const int16_t next = pos < n ? p[pos] : p[n - 1];
    out.push_back(next);
    out.push_back(next);
    r.inputDone += r.consumed;
    // The flush may happen just once per channel. If the final block was used up only in part, its
    // remainder still has to come through, so that call does not count as last.
    const bool last = r.lastBlock != 0 && r.consumed == previous;
    return FactoryWriteOutput(r, p, out.data() + 2, produced, last);
}

int32_t song_rate() {
    const int32_t rate = audio::AudioDrivers().sample_rate;
    return rate > 0 ? rate : 44100;
}

const char* title_of(uint8_t function) {
    switch (function) {
    case kFactoryGrooveMachine:
        return " Groove Machine";
    case kFactoryEnergizer:
        return " Audio Energizer";
    case kFactorySampleRateConvert:
        return " Sample Rate Convert";
    case kFactorySilencer:
        return " Silencer";
    default:
        return " Time and Pitch Machine";
    }
}

// The file's rate in its header too, for both halves of a pair.
void set_file_rate(uint8_t* e, int32_t rate) {
    AudioFileSetRate(e, rate);
    for (uint8_t* x : {e, AudioFilePartner(e)}) {
        if (!x) continue;
        // A file that was already open stays open; one opened here for the header update is closed
        // again. If it cannot be opened, its header is left as it is and the loop goes on to the
        // other half.
        const bool open = int16_t(platform::le16(x + afe::kFileRef)) > 0;
        if (!open && AudioFileOpen(x) != 0) continue;
        AudioFileHeaderUpdate(x, 0);
        if (!open) AudioFileClose(x);
    }
}

} // namespace

FactoryRunInfo& FactoryRunInfoOf() {
    return M().info;
}

// --- Small helpers ---

uint32_t SingleKorrelation(const int16_t* a, const int16_t* b, int32_t length) {
    if (length < 1) {
        app::ShowAlert(1, kAlertKorrelation);
        return 0;
    }
    if (length < 4) return 0;
    uint32_t sum = 0;
    for (int32_t i = 0, n = length & ~3; i < n; ++i)
        sum += uint32_t(std::abs(int32_t(a[i]) - int32_t(b[i])));
    return sum;
}

// Tries lags from `from` up to but not including `to`; both must fit in 16 bits. On a tie the
// earlier lag wins, and an empty range returns `from`. A caller that passes results must expect
// gaps, because entries for skipped lags are not written.
int16_t FindBestSplice(uint32_t* results, const int16_t* base, int32_t length, int32_t from, int32_t to) {
    uint32_t best = 0x7FFFFFFF, near = best, far = best;
    int16_t best_lag = int16_t(from);
    for (int16_t lag = int16_t(from); lag < to; ++lag) {
        const uint32_t s = SingleKorrelation(base, base + lag, length);
        if (results) results[lag - from] = s;
        if (s < best) {
            best = s;
            near = best + (best >> 3);
            far = best + (best >> 1);
            best_lag = lag;
        } else {
            // Poor matches speed the search up, counting the loop's own step. With best 800, near
            // is 900 and far 1200: a sum of 1000 moves on 4 lags and a sum of 1300 moves on 14.
            if (s > near) lag = int16_t(lag + 3);
            if (s > far) lag = int16_t(lag + 10);
        }
    }
    return best_lag;
}

// The first frame is pure fade_out, and the last still holds 1/count of it, so the frame that
// follows in the fade_in source continues the ramp. For count 4 the fade_in weights are 0, 1/4,
// 2/4 and 3/4. Counts up to 65535 keep the sum within 32 bits.
void CrossfadeLinear(int16_t* dest, const int16_t* fade_out, const int16_t* fade_in, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        dest[i] = int16_t((int32_t(fade_out[i]) * (count - i) + int32_t(fade_in[i]) * i) / count);
}

void FactoryDeriveSearchPercent(FactoryParams& params) {
    // Whole percent of length change, regardless of direction, less its square over 100. A change
    // of 20 percent gives 20 - 4 = 16 and one of 50 percent gives 25; from 100 percent upward the
    // result is 0.
    const int32_t p = std::abs(params.lengthChangePpm / 10000);
    params.searchPercent = std::max(0, p - p * p / 100);
}

int32_t FactoryComputeSongSampleStart(int32_t selection_start) {
    return audio::SongSamplesBetween(audio::kBar1Position, audio::kBar1Position) + selection_start;
}

int32_t FactoryDestinationTempo() {
    return FactoryParamsOf().destTempo;
}

// --- Splice log ---

bool SpliceLogReset() {
    SpliceLogState& s = M().log;
    s = SpliceLogState{};
    app::TempFileDiscard();
    if (app::TempFileCreate(0) != 0) {
        app::ShowAlert(1, kAlertFactoryTempFile);
        return false;
    }
    return true;
}

int32_t SpliceLogWrite(int32_t position, int32_t offset) {
    SpliceLogState& s = M().log;
    uint8_t rec[8];
    platform::put_le32(rec, uint32_t(position));
    platform::put_le32(rec + 4, uint32_t(offset));
    if (app::TempFileWriteAt(rec, s.write_pos, 8) != 0) return -1;
    // Moved on after a successful write only, so a failed record is neither counted nor read back.
    s.write_pos += 8;
    return 0;
}

SpliceRecord SpliceLogRead() {
    SpliceLogState& s = M().log;
    uint8_t rec[8];
    if (s.read_pos >= s.write_pos || app::TempFileReadAt(rec, s.read_pos, 8) != 0) {
        s.read_failed = true;
        // The position returned on failure is a filler; callers have to test read_failed, as
        // stretch_replay does, before using the record.
        return {0x7FFFFFFF, 0};
    }
    s.read_failed = false;
    s.read_pos += 8;
    return {int32_t(platform::le32(rec)), int32_t(platform::le32(rec + 4))};
}

void SpliceLogUnread() {
    SpliceLogState& s = M().log;
    // After a failed read the position did not move, so there is nothing to take back.
    if (!s.read_failed && s.read_pos >= 8) s.read_pos -= 8;
}

int32_t SpliceLogCount() {
    return int32_t(M().log.write_pos / 8);
}

// --- DSP function dispatcher and output stage ---

void DspFunctionAlertError(int32_t code) {
    app::ShowAlertFormatted(1, kAlertHarmonicFailed, {code});
}

// Sets the corrector up in order: ask for the work size, allocate, initialise, and set code to 1
// last, so a failure leaves the state inactive. Negative answers from the corrector are errors and
// return -1. Code 0 selects plain writing; an unknown code or missing params shows an alert and
// also ends in plain writing.
int32_t DspFunctionBegin(int32_t code, const HarmonicParams* params) {
    DspState& d = M().dsp;
    d = DspState{};
    if (code == 0) return 0;
    if (code != 1 || !params) {
        app::ShowAlert(1, kAlertDspUnknown);
        return 0;
    }
    d.rate = song_rate();
    const int32_t size =
        HarmonicCorrector(kHarmonicSize, 0, d.rate, nullptr, kDspBlockFrames, params, nullptr);
    if (size < 0) {
        DspFunctionAlertError(size);
        d = DspState{};
        return -1;
    }
    d.work.assign(size_t(size), 0);
    d.io.assign(kDspBlockFrames, 0);
    const int32_t latency =
        HarmonicCorrector(kHarmonicInit, 0, d.rate, d.io.data(), kDspBlockFrames, params, d.work.data());
    if (latency < 0) {
        DspFunctionAlertError(latency);
        d = DspState{};
        return -1;
    }
    d.params = *params;
    d.latency = latency;
    if (d.latency > kDspBlockFrames) {
        app::ShowAlert(1, kAlertDspNoMemory);
        d.latency = kDspBlockFrames;
    }
    d.code = 1;
    // The corrector's output lags its input by this many frames, so they are cut from the front of
    // the first block to keep the result in line with the source.
    d.out_offset = d.latency;
    return 0;
}

// Null samples stand for count frames of silence. The position matters for plain writing alone;
// with the corrector on, output trails the input and write_pos decides where it goes.
int32_t DspFunctionWrite(const int16_t* samples, int32_t position, int32_t count, int32_t channel) {
    if (count <= 0) return 0;
    DspState& d = M().dsp;
    if (d.code != 1) {
        if (samples) return app::ClipFileWriteAt(samples, int64_t(position) * 2, uint32_t(count) * 2);
        const std::vector<int16_t> zeros(size_t(count), 0);
        return app::ClipFileWriteAt(zeros.data(), int64_t(position) * 2, uint32_t(count) * 2);
    }
    const int32_t ch = channel == 2 ? 1 : 0;
    // Processes as soon as a block is full, so fewer than kDspBlockFrames frames are waiting
    // afterwards. If 100 frames are missing and 250 arrive, 100 complete the block and 150 stay in
    // io.
    while (d.fill + count >= kDspBlockFrames) {
        const int32_t n = kDspBlockFrames - d.fill;
        if (samples)
            std::copy(samples, samples + n, d.io.begin() + d.fill);
        else
            std::fill(d.io.begin() + d.fill, d.io.end(), int16_t(0));
        if (samples) samples += n;
        count -= n;
        const int32_t r = HarmonicCorrector(kHarmonicProcess, ch, d.rate, d.io.data(), kDspBlockFrames,
                                            &d.params, d.work.data());
        if (r != 0) {
            DspFunctionAlertError(r);
            return r;
        }
        const int32_t out = kDspBlockFrames - d.out_offset;
        if (int32_t err =
                app::ClipFileWriteAt(d.io.data() + d.out_offset, int64_t(d.write_pos) * 2, uint32_t(out) * 2))
            return err;
        d.write_pos += out;
        d.fill = d.out_offset = 0;
    }
    if (count > 0) {
        if (samples)
            std::copy(samples, samples + count, d.io.begin() + d.fill);
        else
            std::fill(d.io.begin() + d.fill, d.io.begin() + d.fill + count, int16_t(0));
        d.fill += count;
    }
    return 0;
}

// Pushes latency frames of silence through so that the delayed tail comes out, then processes the
// partly filled block. With latency 100 and 1000 frames inside one block, fill reaches 1100 and
// frames 100 to 1099 are written, again 1000.
int32_t DspFunctionFlush(int32_t channel) {
    DspState& d = M().dsp;
    if (d.code != 1) return 0;
    int32_t result = DspFunctionWrite(nullptr, 0, d.latency, channel);
    if (result == 0 && d.fill > d.out_offset) {
        std::fill(d.io.begin() + d.fill, d.io.end(), int16_t(0));
        result = HarmonicCorrector(kHarmonicProcess, channel == 2 ? 1 : 0, d.rate, d.io.data(),
                                   kDspBlockFrames, &d.params, d.work.data());
        if (result != 0) {
            DspFunctionAlertError(result);
        } else {
            result = app::ClipFileWriteAt(d.io.data() + d.out_offset, int64_t(d.write_pos) * 2,
                                          uint32_t(d.fill - d.out_offset) * 2);
        }
    }
    // The next channel starts from the beginning of its own output, so the positions and the
    // leading cut are restored, after an error as well.
    d.write_pos = 0;
    d.fill = 0;
    d.out_offset = d.latency;
    std::fill(d.io.begin(), d.io.end(), int16_t(0));
    return result;
}

void DspFunctionEnd() {
    M().dsp = DspState{};
}

int32_t DspFunctionLatency() {
    return M().dsp.latency;
}

int32_t DspFunctionCode() {
    return M().dsp.code;
}

// Keeps two counts: outputHanded in frames before the rate change, outputWritten in frames after
// it. The former locates this block in the stretched signal, the latter gives the file position,
// and both carry over to the next call. Returns 1, or -1 after an alert when writing fails.
int16_t FactoryWriteOutput(FactoryParams& r, const int16_t* /*input*/, const int16_t* output, int32_t count,
                           bool last) {
    const int32_t position = r.outputWritten;
    const int16_t* data = output;
    int32_t written = count;
    if (r.sourceRate > 0 && r.destRate > 0 && r.sourceRate != r.destRate) {
        // Output frame o reads the input at o x source / dest; its right neighbour may be the guard.
        std::vector<int16_t>& c = M().converted;
        c.clear();
        const int64_t base = r.outputHanded, src = r.sourceRate, dst = r.destRate;
        for (int64_t o = r.outputWritten;; ++o) {
            // Going from 48000 to 32000, output frame 1 gives num 48000, s 1 and frac 16000, which
            // is halfway between input frames 1 and 2. Working from the running total o rather
            // than a per-block step keeps rounding errors from adding up across blocks.
            const int64_t num = o * src, s = num / dst, frac = num % dst;
            if (s >= base + count) break;
            const int64_t i = s - base;
            if (i < 0) continue;
            const int32_t a = output[i], b = output[i + 1];
            c.push_back(int16_t(a + (int64_t(b) - a) * frac / dst));
        }
        data = c.data();
        written = int32_t(c.size());
    }
    r.outputWritten += written;
    r.outputHanded += count;
    int32_t err = DspFunctionWrite(data, position, written, r.pass);
    if (err == 0 && last) err = DspFunctionFlush(r.pass);
    if (err != 0) {
        app::ShowAlert(1, kAlertFactoryWriteFailed);
        return -1;
    }
    return 1;
}

int16_t TimeStretchExpand(void* samples, int32_t count, void* params, int32_t /*depth*/) {
    return time_stretch(samples, count, params, true);
}

int16_t TimeStretchCompress(void* samples, int32_t count, void* params, int32_t /*depth*/) {
    return time_stretch(samples, count, params, false);
}

// --- Pitch detection ---

int32_t DetectPeriod(const int16_t* x, PeriodResult* result, int32_t wanted) {
    constexpr int32_t kLast = 1099, kWindow = 400;
    int32_t found = 0, best_confidence = 0, need = 0;
    int32_t lag = 6;
    while (lag <= kLast) {
        // Climb to a peak of difference, then descend to the valley behind it.
        uint32_t peak = SingleKorrelation(x, x + lag, kWindow);
        while (lag + 6 <= kLast) {
            const uint32_t v = SingleKorrelation(x, x + lag + 6, kWindow);
            if (v < peak - peak / 8) break;
            peak = std::max(peak, v);
            lag += 6;
        }
        uint32_t lowest = SingleKorrelation(x, x + lag, kWindow);
        int32_t lowest_lag = lag;
        while (lag + 2 <= kLast) {
            const uint32_t v = SingleKorrelation(x, x + lag + 2, kWindow);
            if (v > lowest + lowest / 4) break;
            lag += 2;
            if (v < lowest) lowest = v, lowest_lag = lag;
        }
        // The descent moves in steps of 2 over even lags, so the odd neighbours are checked to get
        // the period to a single frame.
        for (int32_t l : {lowest_lag - 1, lowest_lag + 1}) {
            if (l < 1 || l > kLast) continue;
            const uint32_t v = SingleKorrelation(x, x + l, kWindow);
            if (v < lowest) lowest = v, lowest_lag = l;
        }
        const int32_t confidence =
            lowest == 0 ? 0x7FFFFFFF : int32_t(std::min<uint32_t>(peak / lowest, 0x7FFFFFFF));
        if (confidence > best_confidence && confidence > need) {
            best_confidence = confidence;
            *result = {lowest_lag, confidence};
            found = 1;
            // Confidence is the peak divided by the valley. Above 3 the first hit is taken; a
            // weaker one is kept while the search goes on, but a later valley must more than
            // double it. After a 2, for instance, it takes 5. Multiples of the true period form
            // valleys too, and this stops them from replacing it easily.
            if (confidence > 3 || wanted <= 1) return found;
            need = confidence * 2;
        }
        lag += 6;
    }
    return found;
}

int32_t PeriodToNoteNumber(int32_t period, int32_t sample_rate) {
    if (period < 1 || sample_rate < 1) return 0;
    // Cents above 55 Hz, which is note 33. At 44100 a period of 100 frames is 441 Hz, or 3604
    // cents, which rounds to 36 semitones and gives note 69. A result of 0 means no usable note.
    const double cents = 1200.0 * std::log2(double(sample_rate) / period / 55.0);
    const int32_t c = int32_t(std::lround(cents));
    const int32_t note = 33 + (c >= 0 ? (c + 50) / 100 : (c - 50) / 100);
    return note >= 128 || note < 1 ? 0 : note;
}

int32_t DetectPitchNote(const int16_t* samples, int32_t min_confidence) {
    PeriodResult r;
    if (!DetectPeriod(samples, &r, 5) || r.confidence < min_confidence) return 0;
    return PeriodToNoteNumber(r.lag, song_rate());
}

// --- The run ---

void FactoryRun(const FactoryParams& params) {
    SampleEditorSession& session = SampleEditorSessionOf();
    uint8_t* e = SampleEditorEntry();
    if (!session.active || !e) return;
    SampleEditorState& ed = SampleEditor();
    const int32_t frames = SampleEditorFrames(e);
    int32_t start = ed.selection_start, end = std::min(ed.selection_end, frames);
    FactoryParams g = params;
    const char* title = title_of(g.function);
    const bool backup = g.function == kFactoryGrooveMachine || g.function == kFactoryEnergizer ||
                        g.function == kFactorySilencer;
    e = SampleFunctionConfirm(title, end - start, backup, false);
    // The confirmation hands back the entry to work on, or null to stop, so the partner is looked
    // up from the new pointer.
    if (!e) return;
    const bool stereo = SampleEditorPartner(e) != nullptr;

    g.songSampleStart = FactoryComputeSongSampleStart(start);
    g.inputDone = g.outputWritten = g.outputHanded = 0;
    FactoryDeriveSearchPercent(g);
    g.sourceLength = end - start;
    // Positive changes shorten: 48000 frames at 250000 ppm become 36000, and at -500000 ppm they
    // become 72000. The check that follows refuses an empty result, which also keeps the divisor
    // in stretch_analyse above 0.
    g.destFrames = int32_t(g.sourceLength - int64_t(g.sourceLength) * g.lengthChangePpm / kMillion);
    if (g.sourceLength < 1 || g.destFrames < 1) return;
    // A segment must hold the crossfade and the full search range with 300 frames to spare; 500
    // and 1000 give 1800. Doubling it for maxSegment leaves stretch_segment a span in which it can
    // stop short of a transient.
    g.grain = std::max(1400, g.crossfade + g.searchRange + 300);
    g.maxSegment = std::max(g.maxSegment, 2 * g.grain);
    // Stored settings beyond the window's range: level 7 would divide by zero.
    g.silencerSensitivity = std::min<uint8_t>(g.silencerSensitivity, 6);
    bool expanding = expanding_of(g);
    SampleWorkBuffersFree();
    FactoryRunInfo& info = M().info;
    info = FactoryRunInfo{};
    FactoryParams a = g, b = g;
    FactoryParams& shared = FactoryParamsOf();
    auto keep_derived = [&] {
        shared.sourceLength = g.sourceLength;
        shared.destFrames = a.destFrames;
        shared.searchPercent = g.searchPercent;
        shared.songSampleStart = g.songSampleStart;
        shared.inputDone = a.inputDone;
        shared.outputWritten = a.outputWritten;
        shared.outputHanded = a.outputHanded;
    };
    const uint32_t block16 = 0x26F | sp::kDepth16;

    bool whole_file = false;
    switch (g.function) {
    case kFactoryTimeMachine:
        // With a sourceRate other than the song's rate, the output stage resamples the stretched
        // signal to the song rate.
        a.destRate = b.destRate = song_rate();
        break;
    case kFactoryGrooveMachine:
        if (stereo) {
            if (!SpliceLogReset()) return;
            SampleWorkBuffersAlloc();
        }
        SampleProcessRunNow(e, GrooveMachineBlock, &a, &b, title, block16, undo_kind::kDsp);
        SampleWorkBuffersFree();
        app::TempFileDiscard();
        keep_derived();
        if (info.clipped) app::ShowAlert(1, kAlertFactoryClipping);
        return;
    case kFactoryEnergizer:
        SampleProcessRunNow(e, EnergizerBlock, &a, &b, title, 0x28022F, undo_kind::kDsp);
        SampleWorkBuffersFree();
        keep_derived();
        return;
    case kFactorySilencer:
        info.disturbances = 0;
        SampleProcessRunNow(e, SilencerBlock, &a, &b, title, block16, undo_kind::kDsp);
        SampleWorkBuffersFree();
        keep_derived();
        return;
    case kFactorySampleRateConvert: {
        // Equal lengths select the plain copy in time_stretch, so the rate change alone decides
        // the final length.
        a.destFrames = b.destFrames = g.sourceLength;
        expanding = false;
        if (g.destRate == g.sourceRate) return;
        const int32_t file_rate = int32_t(platform::le32(e + afe::kRate));
        // The file can take on the new rate only if the source rate is its own and all of it is
        // converted. For a part of it the user is asked: answer 2 widens the selection to the
        // whole file, 3 converts the part and leaves the file's rate alone, and other answers
        // cancel.
        if (file_rate == g.sourceRate && g.destRate >= 1 && g.destRate <= 192000) {
            if (start == 0 && end >= frames) {
                whole_file = true;
            } else {
                const std::string name = AudioEntryName(e);
                const int answer = app::ShowAlertFormatted(1, kAlertFactoryWholeFile,
                                                           {name.c_str(), g.sourceRate, g.destRate});
                if (answer != 2 && answer != 3) return;
                if (answer == 2) {
                    ed.selection_start = start = 0;
                    ed.selection_end = end = frames;
                    a.sourceLength = b.sourceLength = a.destFrames = b.destFrames = g.sourceLength = frames;
                    whole_file = true;
                }
            }
        }
        break;
    }
    default:
        return;
    }

    // The time path: both channels into the clipboard files, then pasted over the selection.
    if (app::ClipFilesCreate(0, stereo) != 0) {
        app::ShowAlert(1, kAlertFactoryTempFile);
        return;
    }
    app::ClipFileSetBits(16);
    // A mono run has no second channel to keep in step, so it goes without the log.
    if (stereo) {
        if (!SpliceLogReset()) return;
        SampleWorkBuffersAlloc();
    }
    const int32_t shift = g.transposeCents - g.harmonicShiftCents;
    const HarmonicParams hp{float(HarmonicShiftFactor(shift)), 3, 0};
    if (DspFunctionBegin(g.function == kFactoryTimeMachine && g.harmonicCorrection && shift != 90 ? 1 : 0,
                         &hp) != 0)
        return;
    a.pass = b.pass = 0;
    const int16_t ran = SampleProcessRunNow(e, expanding ? TimeStretchExpand : TimeStretchCompress, &a, &b,
                                            title, 0x262 | sp::kDepth16, 0);
    SampleWorkBuffersFree();
    app::TempFileDiscard();
    keep_derived();
    if (ran > 0) {
        if (stereo && app::CheckStereoClipSizes(300) != 0) {
            DspFunctionEnd();
            return;
        }
        SampleUndoReset();
        if (whole_file) {
            // The rate is changed after a successful paste only; otherwise the header would
            // describe audio that was not replaced.
            if (SamplePaste(undo_kind::kDspRate, false, 0) == 1) set_file_rate(e, g.destRate);
        } else if (g.tempoChangePpm != 0) {
            const int64_t excess = int64_t(a.outputWritten) - g.destLength;
            const int64_t ratio = g.destLength == 0 ? 1000 : excess * 1000 / g.destLength;
            // A small overshoot is under 5000 frames and under 20 percent of destLength. With
            // destLength 100000, an excess of 3000 qualifies (ratio 30); with destLength 10000, an
            // excess of 2500 does not (ratio 250). A destLength of 0 is given ratio 1000 and so
            // fails the test without a division by zero.
            if (excess > 0 && excess < 5000 && ratio < 200)
                SamplePaste(undo_kind::kDsp, false, -g.destLength);
            else
                SamplePaste(undo_kind::kDsp, false, 0);
        } else {
            SamplePaste(undo_kind::kDsp, false, 5000);
        }
    }
    DspFunctionEnd();
}

void InstallFactoryProcessing() {
    // From this call on, FactoryProcess runs the job at once instead of queueing a copy of the
    // settings.
    FactoryProcessInstall(FactoryRun);
}

} // namespace mizar::audio::files
