/*
 * Feeds and draws the sample editor: it reads file bytes through one shared work buffer, reduces
 * them to a low/high pair per screen column, and writes pencil strokes back. Column drawing runs
 * from DisplayCacheFill through SampleEditorReadSamples16 to SampleReadCached. The zoom and scroll
 * functions keep samples_per_column, scroll position, content width and the display caches in
 * step, so a zoom change has to rescale or invalidate those caches. Pencil edits go the other way,
 * through SampleProcessRun with pencil_block as the per-block callback and the editor's selection
 * as the range.
 */
#include "audio/files/sample_editor_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/platform/file_layer.h"
#include "app/platform/handles.h"
#include "audio/files/file_formats.h"
#include "audio/files/pool_entry.h"
#include "audio/files/sample_editor_commands.h"
#include "audio/files/sample_editor_session.h"
#include "audio/files/sample_editor_undo.h"
#include "audio/files/sample_format.h"
#include "audio/files/sample_functions.h"
#include "audio/files/sample_process.h"
#include "platform/core/byteorder.h"

namespace mizar::audio::files {

using platform::le16;
using platform::le32;

namespace {
int16_t i16(const uint8_t* p) {
    return int16_t(le16(p));
}
} // namespace

// --- Read cache ---

SampleReadCacheStats& SampleReadCacheCounters() {
    static SampleReadCacheStats stats;
    return stats;
}

namespace {
// Counts before reading, so failed reads are included in both totals.
int32_t cache_read(uint8_t* e, uint8_t* dest, int64_t offset, int32_t count) {
    SampleReadCacheStats& s = SampleReadCacheCounters();
    ++s.reads;
    s.bytes += count;
    return AudioFileRawRead(e, dest, offset, uint32_t(count));
}
} // namespace

// Returns a pointer to the bytes at file offset p inside the shared work buffer, or null on
// failure. The next call may move or overwrite those bytes, so callers must use or copy them
// first. A window already held is reused or slid along the file; otherwise a new one is read.
const uint8_t* SampleReadCached(uint8_t* e, int64_t p, int32_t n) {
    if (!e || n <= 0 || p < 0) return nullptr;
    app::Handle h = SampleWorkBufferGet(false);
    if (!h) return nullptr;
    SampleWorkBuffer& b = SampleWorkBufferRecord(0);
    if (n > b.size) return nullptr; // a window that large would pass the buffer's end
    uint8_t* buf = app::HandleData(h);
    const uint16_t ref = le16(e + afe::kFileRef);
    uint32_t size = 0;
    if (ref == 0 || app::FileGetSize(app::FileRef(ref), &size) != 0) return nullptr;
    const int64_t F = size;
    if (b.cached_ref == ref && b.cached_count > 0) {
        const int64_t cs = b.cached_offset, cl = b.cached_count;
        // Taken only if the request starts before the window and overlaps it. With window
        // 5200..6800 and a request of 320 bytes at 5000, the spare room is 1280, extra is 960 and
        // k is 1160. The first 440 old bytes move up, 1160 are read at 4040, and the result is buf
        // + 960. At offset 0 there is no extra, so a full read follows.
        if (p < cs && n - (cs - p) >= 1) {
            // Scrolling back: read the gap in front and a little more, keeping the rest.
            int64_t extra = (cl - n) - ((cl - n) / 16) * 4;
            extra = std::min(extra, p);
            const int64_t k = (cs - p) + extra;
            if (extra > 0 && k < cl) {
                std::memmove(buf + k, buf, size_t(cl - k));
                if (cache_read(e, buf, p - extra, int32_t(k)) != 0) {
                    // The move has already displaced the old bytes, so after a failed read the
                    // window no longer matches its recorded offset and must be forgotten.
                    b.cached_ref = 0;
                    return nullptr;
                }
                b.cached_offset = p - extra;
                return buf + extra;
            }
        } else if (p >= cs && p < cs + cl) {
            const int64_t o = p - cs, a = cl - o;
            if (n <= a) return buf + o;
            // m is the number of requested bytes missing behind the window. It must be less than
            // o, the bytes in front of the request, so that dropping d bytes never drops requested
            // ones.
            const int64_t m = n - a;
            if (m < o) {
                // Scrolling forward: drop the front, keeping about a quarter before the request.
                int64_t d = std::max(o - (o / 16) * 4, m);
                // Never reads past the file's end. Example: a 1600-byte window, o = 1440 and n =
                // 320 give m = 160 and d = 1080, so 520 bytes are kept and the request begins at
                // buf + 360. If the file has fewer than m bytes left, the full read below takes
                // over.
                d = std::min(d, F - (cs + cl));
                if (d >= m) {
                    std::memmove(buf, buf + d, size_t(cl - d));
                    if (cache_read(e, buf + (cl - d), cs + cl, int32_t(d)) != 0) {
                        b.cached_ref = 0;
                        return nullptr;
                    }
                    b.cached_offset = cs + d;
                    return buf + (o - d);
                }
            }
        }
    }
    int64_t start = p, count = n;
    // Near the file's end the window shifts back to stay inside it. With F = 1000, p = 900 and n =
    // 300 it starts at 700 and the result is buf + 200. A file shorter than the request is read
    // from offset 0 instead.
    if (start + count > F) start = F - count;
    if (start < 0) {
        start = 0;
        count = std::min<int64_t>(F, b.size);
    }
    // Cleared before the read overwrites the buffer, so a failure cannot leave the old window
    // marked as usable.
    b.cached_ref = 0;
    if (count <= 0 || cache_read(e, buf, start, int32_t(count)) != 0) return nullptr;
    b.cached_offset = start;
    b.cached_count = int32_t(count);
    // A two-channel file leaves cached_ref at 0, so its window is not offered for reuse.
    if (i16(e + afe::kChannels) != 2) b.cached_ref = ref;
    if (AudioFileNeedsConversion(e)) {
        // Converted bytes never mix with raw ones: the window is not kept.
        const int32_t bits = i16(e + afe::kBits);
        SampleBufferSwapBytes(buf, AudioBytesToSamples(int32_t(count), bits), bits);
        b.cached_ref = 0;
    }
    return buf + (p - start);
}

// --- Geometry ---

void SampleEditorInvalidateCaches() {
    for (DisplayCache& c : SampleEditorViewOf().cache)
        c.valid = false;
}

// Level 6 is one frame per column. Above it the value is frames per column (level 9 gives 8);
// below it the value is negative and counts columns per frame (level 3 gives -8). Zero and -1
// never occur, and the conversions below rely on the sign.
void SampleEditorSetZoom(SampleEditorView& v, int32_t z) {
    z = std::clamp(z, 0, kMaxHZoom);
    v.h_zoom = int16_t(z);
    v.samples_per_column = z >= 6 ? int32_t(1) << (z - 6) : -(int32_t(1) << (6 - z));
}

// The scale runs from 32 at level 0 to 1040 at level 63. A lane has that height above and below
// its centre plus 2, so 66 to 2082.
void SampleEditorSetVZoom(SampleEditorView& v, int32_t vz) {
    vz = std::clamp(vz, 0, 63);
    v.v_zoom = int16_t(vz);
    v.amplitude_scale = int16_t((vz + 2) * 16);
    v.channel_height = int16_t(v.amplitude_scale * 2 + 2);
}

int32_t SampleEditorLaneHeight(const SampleEditorView& v) {
    return v.amplitude_scale * 2 + 2;
}
int32_t SampleEditorExtraRows(const SampleEditorView& v, bool quantize_rows) {
    return quantize_rows ? v.amplitude_scale + 54 : 0;
}
int32_t SampleEditorContentHeight(const SampleEditorView& v, bool stereo, bool quantize_rows) {
    return SampleEditorLaneHeight(v) * (stereo ? 2 : 1) + SampleEditorExtraRows(v, quantize_rows) + 33;
}
// Widens to 64 bits, because zoomed in the column count is a multiple of the frame count. Division
// drops the remainder: at 8 frames per column, frame 20 is in column 2, and ColumnsToFrames takes
// that back to 16.
int64_t FramesToColumns(const SampleEditorView& v, int64_t frames) {
    const int32_t s = v.samples_per_column;
    return s >= 1 ? frames / s : frames * -int64_t(s);
}
int64_t ColumnsToFrames(const SampleEditorView& v, int64_t columns) {
    const int32_t s = v.samples_per_column;
    return s >= 1 ? columns * s : columns / -int64_t(s);
}
// Saturates at INT32_MAX, since a long file at a deep zoom can exceed 32 bits of columns.
int32_t SampleEditorContentWidth(const SampleEditorView& v, int32_t frames) {
    return int32_t(std::min<int64_t>(FramesToColumns(v, frames) + kSampleEditorMargin, INT32_MAX));
}

// Fits a range of frames, or the whole file if frames is not positive, into the view. Each axis
// changes only if its flag is set.
void SampleEditorZoomToFit(SampleEditorView& v, int32_t frames, int32_t file_frames, int32_t view_width,
                           int32_t view_height, bool stereo, bool horizontal, bool vertical) {
    if (horizontal) {
        const int64_t n = frames > 0 ? frames : file_frames;
        const int64_t room = std::max(view_width - kSampleEditorMargin, 1);
        int32_t z = 6;
        SampleEditorSetZoom(v, z);
        // Starts at one frame per column, so fitting never magnifies beyond that. 10000 frames in
        // 500 columns need 20, which gives 32; growth stops at 128 even if the range is still
        // wider.
        while (v.samples_per_column < n / room && v.samples_per_column < 128 && z < kMaxHZoom)
            SampleEditorSetZoom(v, ++z);
        v.h_scroll = 0;
        v.content_width = SampleEditorContentWidth(v, file_frames);
    }
    if (vertical) {
        int32_t best = 0;
        for (int32_t vz = 0; vz <= 63; ++vz) {
            // Tries each level on a copy, so v changes only once the largest fitting level is
            // known. A mono view 300 high takes level 6, needing 281, because level 7 needs 313.
            // If nothing fits, level 0 is used.
            SampleEditorView t = v;
            SampleEditorSetVZoom(t, vz);
            if (SampleEditorLaneHeight(t) * (stereo ? 2 : 1) + 23 > view_height) break;
            best = vz;
        }
        SampleEditorSetVZoom(v, best);
    }
}

// Changes the zoom while holding one point still on screen: the selection start if visible, else
// its end, else the left edge.
void SampleEditorChangeZoom(SampleEditorView& v, int32_t z, int32_t frames, int32_t view_width,
                            int32_t selection_start, int32_t selection_end) {
    const int32_t old_s = v.samples_per_column;
    auto visible = [&](int32_t frame) {
        const int64_t c = FramesToColumns(v, frame);
        return c >= v.h_scroll && c < v.h_scroll + view_width;
    };
    int32_t anchor_frame = -1;
    if (visible(selection_start))
        anchor_frame = selection_start;
    else if (visible(selection_end))
        anchor_frame = selection_end;
    // Both positions must be taken before SampleEditorSetZoom, because the conversions use the
    // current samples_per_column. Frame 8000 at 8 per column with scroll 900 sits at screen column
    // 100; at 16 per column it is column 500, so the scroll becomes 400.
    const int64_t anchor_screen = anchor_frame >= 0 ? FramesToColumns(v, anchor_frame) - v.h_scroll : 0;
    const int64_t left_frame = ColumnsToFrames(v, v.h_scroll);
    SampleEditorSetZoom(v, z);
    if (v.samples_per_column == old_s) return;
    // A true result means a cache now holds approximate columns, so an exact redraw is requested.
    for (DisplayCache& c : v.cache)
        if (DisplayCacheRezoom(c, old_s, v.samples_per_column)) v.exact_redraw_pending = true;
    v.content_width = SampleEditorContentWidth(v, frames);
    int64_t scroll =
        anchor_frame >= 0 ? FramesToColumns(v, anchor_frame) - anchor_screen : FramesToColumns(v, left_frame);
    const int64_t most = int64_t(v.content_width) - view_width + kSampleEditorMargin;
    scroll = std::clamp<int64_t>(scroll, 0, std::max<int64_t>(most, 0));
    if (v.content_width <= view_width) scroll = 0;
    v.h_scroll = int32_t(scroll);
}

// Rescales cached columns without reading the file. Returns true while they are only approximate;
// zoom_steps counts the doublings not yet undone by merging.
bool DisplayCacheRezoom(DisplayCache& c, int32_t old_s, int32_t new_s) {
    if (!c.valid || old_s == new_s) return c.valid && c.zoom_steps > 0;
    // Below two samples per column the cached pairs cannot be rescaled by merging or doubling, so
    // the cache is dropped.
    if (old_s < 2 || new_s < 2) {
        c.valid = false;
        return false;
    }
    if (new_s > old_s) {
        // Zooming out: neighbouring columns merge, once per halving.
        for (int32_t s = old_s; s < new_s; s *= 2) {
            // Merged columns align to even absolute columns, not to the cache start. Columns 5..8
            // become 2..4: column 2 has only old column 5 to draw on, and the absent column 4 is
            // skipped.
            const int32_t first = c.first_column / 2, last = (c.first_column + c.filled - 1) / 2;
            std::vector<int16_t> merged(size_t(std::max(last - first + 1, 0)) * 2);
            for (int32_t j = 0; j <= last - first; ++j) {
                int16_t lo = INT16_MAX, hi = INT16_MIN;
                for (int32_t k = 0; k < 2; ++k) {
                    const int32_t col = (first + j) * 2 + k - c.first_column;
                    if (col < 0 || col >= c.filled) continue;
                    const int16_t l = c.data[size_t(col) * 2], h = c.data[size_t(col) * 2 + 1];
                    if (l > h) continue; // an empty column
                    lo = std::min(lo, l);
                    hi = std::max(hi, h);
                }
                merged[size_t(j) * 2] = lo;
                merged[size_t(j) * 2 + 1] = hi;
            }
            std::copy(merged.begin(), merged.end(), c.data.begin());
            c.first_column = first;
            c.filled = last - first + 1;
            // Merging a doubled pair gives back the values it was copied from, so one
            // approximation step is cancelled.
            c.zoom_steps = std::max(c.zoom_steps - 1, 0);
        }
        return c.zoom_steps > 0;
    }
    // Zooming in: every column doubles, an approximation until the exact redraw.
    for (int32_t s = old_s; s > new_s; s /= 2) {
        ++c.zoom_steps;
        // Allows at most three doublings in a row and nothing finer than 16 samples per column.
        // 128 to 16 is three steps and survives; one more drops the cache.
        if (c.zoom_steps >= 4 || s / 2 < 16) {
            c.valid = false;
            c.zoom_steps = 0;
            return false;
        }
        // Doubling may exceed the capacity; the columns on the right are then cut off.
        const int32_t filled = std::min(c.filled * 2, c.capacity);
        std::vector<int16_t> doubled(size_t(filled) * 2);
        for (int32_t j = 0; j < filled; ++j) {
            doubled[size_t(j) * 2] = c.data[size_t(j / 2) * 2];
            doubled[size_t(j) * 2 + 1] = c.data[size_t(j / 2) * 2 + 1];
        }
        std::copy(doubled.begin(), doubled.end(), c.data.begin());
        c.first_column *= 2;
        c.filled = filled;
    }
    return true;
}

// Delivers one channel as 16-bit values whatever the stored width. out always gets count entries,
// and those beyond the file's end stay zero. Returns -1 if a read fails, which can leave out
// partly filled.
int32_t SampleEditorReadSamples16(uint8_t* e, int32_t channel, int32_t start, int32_t count,
                                  std::vector<int16_t>* out) {
    out->assign(size_t(std::max(count, 0)), 0);
    if (!e || count <= 0) return 0;
    const int32_t bits = i16(e + afe::kBits), width = AudioSampleBytes(bits);
    const bool stereo = i16(e + afe::kChannels) == 2;
    const int32_t fb = width * (stereo ? 2 : 1);
    const int32_t frames = int32_t(le32(e + afe::kFrames));
    const int32_t n = std::clamp(frames - start, 0, count);
    if (n == 0 || width == 0) return 0;
    const int64_t data = le32(e + afe::kDataOffset);
    // Each piece takes at most about half the work buffer, which keeps the request within the size
    // SampleReadCached accepts. A 65536-byte buffer with 4-byte frames gives 8192 frames.
    const int32_t piece = std::max(SampleWorkBufferSize() / std::max(fb, 1) / 2, 1);
    for (int32_t done = 0; done < n;) {
        const int32_t m = std::min(piece, n - done);
        const uint8_t* raw = SampleReadCached(e, data + int64_t(start + done) * fb, m * fb);
        if (!raw) return -1;
        for (int32_t i = 0; i < m; ++i) {
            // Two-channel data is interleaved, so channel 1 starts one sample width into each
            // frame. In other files the channel argument has no effect here.
            const uint8_t* s = raw + int64_t(i) * fb + (stereo && channel == 1 ? width : 0);
            int16_t v;
            if (width == 1)
                v = int16_t(int8_t(s[0]) * 256);
            else
                v = int16_t(le16(s + width - 2)); // the upper two bytes
            (*out)[size_t(done + i)] = v;
        }
        done += m;
    }
    return 0;
}

// Computes count columns of s samples from column first, replacing the old contents. Returns 0 on
// success or when there is nothing to do, and -1 with the cache invalid if a read fails.
int32_t DisplayCacheFill(DisplayCache& c, uint8_t* e, int32_t channel, int32_t s, int32_t first,
                         int32_t count) {
    if (s < 1 || count <= 0) return 0;
    // s is not compared with the zoom the cache was filled at, and approximate columns count as
    // covered too. A caller wanting exact values must clear valid first.
    if (c.valid && first >= c.first_column && first + count <= c.first_column + c.filled) return 0;
    // A window wider than the cache: the cache grows with it.
    if (count > c.capacity) c.capacity = count;
    c.data.assign(size_t(c.capacity) * 2 + 2, 0);
    c.first_column = first;
    c.filled = count;
    c.valid = true;
    c.zoom_steps = 0;
    std::vector<int16_t> samples;
    const int64_t frames = e ? int64_t(le32(e + afe::kFrames)) : 0;
    constexpr int32_t kChunkColumns = 256;
    // Lives outside the chunk loop, so the last column of one chunk still joins the first of the
    // next.
    int16_t carry = 0;
    bool have_carry = false;
    for (int32_t done = 0; done < count;) {
        const int32_t cols = std::min(kChunkColumns, count - done);
        const int64_t start = int64_t(first + done) * s;
        // One sample more: the first of the next column, for joining.
        const int64_t want = std::clamp<int64_t>(frames - start, 0, int64_t(cols) * s + 1);
        if (want > 0 && SampleEditorReadSamples16(e, channel, int32_t(start), int32_t(want), &samples) != 0) {
            c.valid = false;
            return -1;
        }
        for (int32_t k = 0; k < cols; ++k) {
            const int64_t from = int64_t(k) * s, to = std::min<int64_t>(from + s, want);
            // A column without samples keeps low above high. DisplayCacheRezoom and
            // DisplayCacheColumn recognise empty columns by this.
            int16_t lo = INT16_MAX, hi = INT16_MIN;
            for (int64_t i = from; i < to; ++i) {
                lo = std::min(lo, samples[size_t(i)]);
                hi = std::max(hi, samples[size_t(i)]);
            }
            if (have_carry && to > from) {
                lo = std::min(lo, carry);
                hi = std::max(hi, carry);
            }
            have_carry = false;
            if (s >= 2 && to > from && to < want) {
                // The midpoint to the next column's first sample joins the two columns.
                const int16_t mid = int16_t((int32_t(samples[size_t(to - 1)]) + samples[size_t(to)]) / 2);
                lo = std::min(lo, mid);
                hi = std::max(hi, mid);
                carry = mid;
                have_carry = true;
            }
            c.data[size_t(done + k) * 2] = lo;
            c.data[size_t(done + k) * 2 + 1] = hi;
        }
        done += cols;
    }
    return 0;
}

// Returns false for a column outside the cache and for an empty one. In the empty case the outputs
// have still been written, so callers must check the result.
bool DisplayCacheColumn(const DisplayCache& c, int32_t column, int16_t* low, int16_t* high) {
    const int32_t i = column - c.first_column;
    if (!c.valid || i < 0 || i >= c.filled) return false;
    *low = c.data[size_t(i) * 2];
    *high = c.data[size_t(i) * 2 + 1];
    return *low <= *high;
}

// --- Texts ---

std::string SampleEditorTimeText(int32_t frames, int format, uint32_t rate,
                                 const std::function<std::string(int32_t)>& bars) {
    const bool negative = frames < 0;
    // Widened before negating, since the lowest 32-bit value has no positive 32-bit counterpart.
    const int64_t f = negative ? -int64_t(frames) : frames;
    const int64_t r = rate ? rate : 44100;
    char text[48];
    switch (format) {
    case 1: {
        // 66150 frames at 44100 are 1500 ms, shown as 0:01:500. Format 2 turns the same length
        // into 37 frames, shown as 00:00:01:12.
        const int64_t ms = f * 1000 / r;
        std::snprintf(text, sizeof text, "%s%lld:%02lld:%03lld", negative ? "-" : "", (long long)(ms / 60000),
                      (long long)(ms / 1000 % 60), (long long)(ms % 1000));
        return text;
    }
    case 2: {
        const int64_t total = f * 25 / r; // frames of 25 per second
        std::snprintf(text, sizeof text, "%s%02lld:%02lld:%02lld:%02lld", negative ? "-" : "",
                      (long long)(total / 90000), (long long)(total / 1500 % 60),
                      (long long)(total / 25 % 60), (long long)(total % 25));
        return text;
    }
    case 3:
        // Without a bars callback, format 3 shows the plain frame count.
        if (bars) return bars(frames);
        [[fallthrough]];
    default:
        return std::to_string(frames);
    }
}

std::string SampleSelectionHelpText(int32_t start, int32_t end) {
    return "Selection from Sample: " + std::to_string(start) + " to Sample: " + std::to_string(end) +
           " Count: " + std::to_string(end - start);
}

// Pads with 0xA0 bytes up to 80. The length is counted in bytes, and longer text is returned
// unchanged.
std::string HelpTagLinePad(const std::string& text) {
    std::string t = text;
    while (t.size() < 80)
        t += char(0xA0);
    return t;
}

// --- Mouse rules ---

void SampleSelectionShiftClick(int32_t* start, int32_t* end, int32_t at, bool farther) {
    // An empty selection acts as an anchor and grows from its position to the click.
    if (*start == *end) {
        *start = std::min(*start, at);
        *end = std::max(*end, at);
        if (*end == *start) return;
        return;
    }
    const int64_t mid = (int64_t(*start) + *end) / 2;
    // The nearer edge moves, or the farther one on request. For 100..200 and a click at 130, the
    // result is 130..200, or 100..130 with farther set.
    bool move_start = at < mid;
    if (farther) move_start = !move_start;
    if (move_start)
        *start = at;
    else
        *end = at;
    // The farther edge can jump over the other: a click at 50 moves the end of 100..200 to 50,
    // which is swapped to 50..100.
    if (*start > *end) std::swap(*start, *end);
}

void SampleSelectionMove(int32_t* start, int32_t* end, int32_t delta, int32_t frames) {
    const int32_t length = *end - *start;
    int64_t s = int64_t(*start) + delta;
    // Limits the start rather than each edge, so the length survives at both ends of the file.
    // 900..1000 in a 1000-frame file does not move right.
    s = std::clamp<int64_t>(s, 0, std::max<int64_t>(frames - length, 0));
    *start = int32_t(s);
    *end = int32_t(s + length);
}

// The step gets finer as the scale grows. The scales set by SampleEditorSetVZoom, 32 to 1040, give
// steps from 100 down to 2.
int32_t AmplitudeRulerStep(int32_t scale) {
    if (scale >= 2001) return 1;
    if (scale >= 1001) return 2;
    if (scale >= 401) return 5;
    if (scale >= 201) return 10;
    if (scale >= 101) return 20;
    if (scale >= 41) return 50;
    return 100;
}

// --- Pencil ---

bool PencilAllowed(int32_t s) {
    // Negative values, meaning several columns per frame, pass as well.
    return s <= 4;
}

void PencilCrossfades(int32_t start, int32_t length, int32_t frames, uint32_t rate, int32_t* fi,
                      int32_t* fo) {
    // One millisecond of frames, 44 at a rate of 44100. No fade is used where the stroke touches
    // the file's start or end, as there is no neighbouring sound to blend with.
    const int32_t x = int32_t(rate / 1000);
    *fi = start <= 0 ? 0 : x;
    *fo = start + length >= frames ? 0 : x;
    // Keeps the fades from taking up more than half of a short stroke. With 100 frames, 44 + 44
    // exceeds 50, so each becomes 25.
    if (*fi + *fo > length / 2) {
        if (*fi) *fi = length / 4;
        if (*fo) *fo = length / 4;
    }
}

namespace {
// Passed to pencil_block as an untyped pointer. It only points to the drawn values, so they must
// outlive the processing run.
struct PencilState {
    const std::vector<float>* values;
    int32_t start, fade_in, fade_out;
    bool skip;
};
// Replaces the samples of one block in place with the drawn curve, blended at its edges. Returning
// 1 with skip set leaves a channel as it was without signalling failure.
int16_t pencil_block(void* samples, int32_t count, void* state, int32_t) {
    const auto* s = static_cast<PencilState*>(state);
    if (s->skip) return 1;
    auto* x = static_cast<int32_t*>(samples);
    const int64_t largest = SampleMaxValue();
    const int32_t length = int32_t(s->values->size());
    for (int32_t k = 0; k < count; ++k) {
        // Position within the stroke. A block may begin before it or reach beyond it, and those
        // samples are left alone.
        const int32_t i = SampleBlockStart() + k - s->start;
        if (i < 0 || i >= length) continue;
        const int64_t drawn = int64_t((*s->values)[size_t(i)] * float(largest));
        int64_t out = drawn;
        const int32_t j = i - (length - s->fade_out);
        // The fade-in starts with the old sample and the fade-out starts with the drawn one. With
        // fade_in 44 and i = 11, the result is a quarter drawn and three quarters old. The
        // products need 64 bits.
        if (i < s->fade_in)
            out = (int64_t(i) * drawn + int64_t(s->fade_in - i) * x[k]) / s->fade_in;
        else if (s->fade_out > 0 && j >= 0)
            out = (int64_t(j) * x[k] + int64_t(s->fade_out - j) * drawn) / s->fade_out;
        x[k] = int32_t(std::clamp<int64_t>(out, -largest, largest));
    }
    return 1;
}
} // namespace

// Writes the stroke to one channel, or to both, and returns 1 on success and 0 otherwise.
int32_t SamplePencilWrite(uint8_t* e, int32_t channel, int32_t start, const std::vector<float>& values,
                          bool both) {
    if (!e || values.empty()) return 0;
    SampleEditorState& ed = SampleEditor();
    const int32_t frames = int32_t(le32(e + afe::kFrames));
    // Cuts the stroke at the file's end. PencilCrossfades then gives no fade-out, so pencil_block
    // can work with the uncut number of values.
    const int32_t length = std::min<int32_t>(int32_t(values.size()), frames - start);
    if (start < 0 || length <= 0) return 0;
    int32_t fi = 0, fo = 0;
    PencilCrossfades(start, length, frames, le32(e + afe::kRate), &fi, &fo);
    const int32_t saved_start = ed.selection_start, saved_end = ed.selection_end;
    // The editor's selection is borrowed as the range for the run and restored below, whether or
    // not the run succeeds.
    ed.selection_start = start;
    ed.selection_end = start + length;
    PencilState drawn{&values, start, fi, fo, false}, kept{&values, start, fi, fo, true};
    const bool interleaved = i16(e + afe::kChannels) == 2;
    uint8_t* target = e;
    uint32_t options = sp::kDepth32 | (fi > 63 ? sp::kSignificant16 : sp::kSignificant24) | 0xf;
    void* first = &drawn;
    void* second = &drawn;
    // For interleaved data both channels pass through the run, and the unselected one gets the
    // skipping state. Otherwise the partner is left out and, for channel 1, becomes the target
    // itself if there is one.
    if (!both) {
        if (interleaved) {
            first = channel == 1 ? static_cast<void*>(&kept) : &drawn;
            second = channel == 1 ? static_cast<void*>(&drawn) : &kept;
        } else {
            options |= sp::kNoPartner;
            if (channel == 1)
                if (uint8_t* p = SampleEditorPartner(e)) target = p;
        }
    }
    const int16_t r = SampleProcessRun(target, pencil_block, first, second, "", options, undo_kind::kPencil,
                                       0, nullptr, std::string(), 0);
    ed.selection_start = saved_start;
    ed.selection_end = saved_end;
    // The undo menu text changes only after a successful run.
    if (r < 1) return 0;
    SampleUndoMenuTexts("Pencil");
    return 1;
}

} // namespace mizar::audio::files
