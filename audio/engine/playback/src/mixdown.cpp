/*
 * Renders the segments of the mixer channels block by block into one wave file or a left and right
 * pair. MixdownContext carries the state between the steps: the range and merge choice, then the
 * mix buffers, peaks and file positions. MixdownWriteFiles creates the files and calls
 * MixdownRender, twice when the levels must be scanned before they are written. In each block the
 * buffers are cleared, sources are read at the engine rate and added up in 64-bit words, and the
 * sums are then measured or fitted and written. A merge instead copies one channel at a time with
 * crossfades.
 */
#include "audio/engine/playback/mixdown.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "app/platform/alert.h"
#include "app/platform/audio_files.h"
#include "app/platform/progress_scope.h"
#include "audio/engine/audio_rates.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/file_names.h"
#include "audio/engine/rate_filter.h"
#include "audio/engine/tempo_map.h"
#include "audio/files/file_formats.h"
#include "audio/files/pool_entry.h"
#include "midifunctions/crossfade.h"
#include "platform/core/byteorder.h"

namespace mizar::audio {

namespace {

namespace afe = files::afe;

constexpr const char* kAlertAbort = "[1][Abort Digital Mixdown?][Continue|Abort]";
constexpr int32_t kReuseSlack = 100;

MixdownHooks g_hooks;
app::ProgressScope* g_progress_scope = nullptr;
std::string g_progress_line;

int64_t RoundDiv(int64_t a, int64_t b, int64_t c) {
    // a x b / c rounded to nearest, in 128 bits so no product can overflow.
    const __int128 p = __int128(a) * b;
    // Halves round away from zero for both signs: 5 / 2 gives 3 and -5 / 2 gives -3, so positive
    // and negative samples are treated alike. The divisor must be positive.
    const __int128 half = c / 2;
    return int64_t(p >= 0 ? (p + half) / c : (p - half) / c);
}

int32_t Channels(const uint8_t* e) {
    return int16_t(platform::le16(e + afe::kChannels));
}

// The link is stored as the partner's id plus 4, so a value of 4 or below means no partner. A file
// linked to itself counts as having none, which keeps it from being taken as its own second side.
uint8_t* Partner(uint8_t* e) {
    const int32_t p = int32_t(platform::le32(e + afe::kPartner));
    if (p <= 4) return nullptr;
    uint8_t* pe = files::AudioFileById(p - 4);
    return pe != e ? pe : nullptr;
}

// The stereo source of a file: itself when it has two channels, else its linked partner.
uint8_t* StereoSource(uint8_t* e) {
    return Channels(e) == 2 ? e : Partner(e);
}

void Progress(const char* title, const MixdownContext& c, int64_t done) {
    if (g_hooks.progress) g_hooks.progress(title, done, c.length);
    if (g_progress_scope != nullptr)
        app::ProgressScopeUpdate(*g_progress_scope, int32_t(done / 16), int32_t(c.length / 16), title,
                                 g_progress_line.c_str(), 0);
}

int32_t FrameBytes(int32_t frames, int32_t bits) {
    return frames * ((bits + 7) / 8);
}

// 24-bit mix words to the output's little-endian samples.
void Convert(const int64_t* words, uint8_t* out, int32_t count, int32_t bits) {
    for (int32_t i = 0; i < count; ++i) {
        const int32_t v = int32_t(words[i]);
        if (bits == 16) {
            // Takes the top 16 of 24 bits without rounding: 0x123456 is stored as 0x1234, while
            // the 32-bit case stores 0x12345600. Larger words would wrap in these casts, so
            // MixdownLevelFit runs on mixed blocks before they are written.
            platform::put_le16(out + 2 * i, uint16_t(int16_t(v >> 8)));
        } else if (bits == 24) {
            out[3 * i] = uint8_t(v);
            out[3 * i + 1] = uint8_t(v >> 8);
            out[3 * i + 2] = uint8_t(v >> 16);
        } else {
            platform::put_le32(out + 4 * i, uint32_t(v) << 8);
        }
    }
}

int32_t Words(const MixdownContext& c, int32_t frames) {
    return c.interleaved ? 2 * frames : frames;
}

// Writes one block of the mix at frame `done`: the left (or interleaved) file and the right file.
int32_t WriteBlock(MixdownContext& c, int32_t frames, bool left_only = false, bool right_only = false) {
    // Every byte is written by the conversion: the buffer is kept from block to block.
    std::vector<uint8_t>& bytes = c.bytes;
    bytes.resize(size_t(FrameBytes(Words(c, frames), c.bits)));
    // The position follows from c.done, which must still point at the block's first frame here. At
    // done 1000, with 24 bits and interleaved output, the block goes 1000 * 3 * 2 = 6000 bytes
    // after data_offset. A left and a right file use the same position.
    const int64_t at = c.data_offset + int64_t(FrameBytes(c.done, c.bits)) * (c.interleaved ? 2 : 1);
    if (!right_only && c.left_file) {
        Convert(c.left.data(), bytes.data(), Words(c, frames), c.bits);
        if (const int32_t e = app::FileWriteAt(c.left_file, bytes.data(), at, uint32_t(bytes.size())))
            return e;
    }
    if (!left_only && c.has_right && c.right_file) {
        Convert(c.right.data(), bytes.data(), frames, c.bits);
        if (const int32_t e =
                app::FileWriteAt(c.right_file, bytes.data(), at, uint32_t(FrameBytes(frames, c.bits))))
            return e;
    }
    return 0;
}

bool Exists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link counts as existing even when its target does
    // not.
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

MixdownHooks& MixdownHooksOf() {
    return g_hooks;
}

app::ProgressScope*& MixdownProgressScope() {
    return g_progress_scope;
}

std::string& MixdownProgressLine() {
    return g_progress_line;
}

void MixdownContextInit(MixdownContext& c) {
    c = MixdownContext{};
    c.full_scale = kMixdownFullScale;
    c.bits = 16;
    for (int i = 0; i < kMixdownChannels; ++i) {
        c.volume[i] = 90;
        c.pan[i] = 64;
        c.unity[i] = kMixdownUnityGain;
        c.stereo_kind[i] = -1;
        c.launch_position[i] = 0;
    }
}

// Relies on each list being in time order, as it looks only at the first and last segments. A
// silent channel counts towards the start but extends the end no further than its own first start:
// silent 0 to 500 with audible 100 to 300 gives the range 0 to 300 and returns 1. With no segments
// at all, start, end and length stay as they were.
int MixdownRange(MixdownContext& c) {
    int64_t start = INT64_MAX, end = INT64_MIN;
    int silent = 0;
    for (int i = 0; i < kMixdownChannels; ++i) {
        const std::vector<MixdownSegment>& s = c.segments[i];
        if (s.empty()) continue;
        start = std::min<int64_t>(start, s.front().start);
        if (c.volume[i] >= 1) {
            end = std::max<int64_t>(end, int64_t(s.back().start) + s.back().length);
        } else {
            ++silent;
            end = std::max<int64_t>(end, s.front().start);
        }
    }
    if (end >= 1 && start != INT64_MAX) {
        c.start = int32_t(start);
        c.end = int32_t(end);
        c.length = int32_t(end - start);
    }
    return silent;
}

// Decides whether channels can be joined piece by piece instead of mixed. Mode 1 is a single
// channel; mode 2 fills two sides, either from one channel of kind 1 or from an even channel and
// the odd one after it. It applies only when one or two channels have segments and that number
// equals the selected count.
void MixdownMergeDetect(MixdownContext& c) {
    if (c.with_segments < 1 || c.with_segments > 2 || c.with_segments != c.selected) return;
    int first = -1;
    for (int i = 0; i < kMixdownChannels && first < 0; ++i)
        if (!c.segments[i].empty()) first = i;
    if (first < 0) return;
    c.first = int16_t(first);
    if (c.with_segments == 1) {
        c.merge_mode = 1;
        if (c.stereo_kind[first] == 1 && c.stereo_source) {
            c.second = int16_t(first);
            c.merge_mode = 2;
        }
    } else {
        const int s = first + 1;
        if (s < kMixdownChannels && !c.segments[s].empty() &&
            c.segments[s].size() == c.segments[first].size() &&
            c.launch_position[s] == c.launch_position[first] && c.crossfade_frames > 0 &&
            c.stereo_kind[first] == -1 && (s & 1)) {
            c.second = int16_t(s);
            const MixdownSegment &a = c.segments[first].back(), &b = c.segments[s].back();
            // The second channel is already noted at this point, but if the outer ends of the two
            // lists do not line up, the mode stays 0 and the channels are mixed in the ordinary
            // way.
            if (c.segments[first].front().start == c.segments[s].front().start && a.start == b.start &&
                a.length == b.length) {
                c.pan[first] = 0;
                c.pan[s] = 127;
                c.merge_mode = 2;
            }
        }
    }
    // MergeChannel skips a channel whose volume is below 1, so setting all volumes to 90 makes
    // both sides of a merge render, and at one level.
    if (c.merge_mode != 0)
        for (int16_t& v : c.volume)
            v = 90;
}

// One channel alone passes with any pan. Two must sit hard left and hard right, in either order,
// so that each can stand for one side.
bool MixdownPairPanned(const MixdownContext& c, int first, int second) {
    if (second < 0 || second == first) return true;
    return (c.pan[first] == 0 && c.pan[second] == 127) || (c.pan[first] == 127 && c.pan[second] == 0);
}

// Tests whether the recorded files themselves can serve as the mixdown, and returns 1 or 2 spans,
// or 0 if they cannot. Each channel must play its launch file throughout, with song and file
// positions advancing together. The spans array needs room for two and may be partly filled even
// when 0 is returned.
int MixdownReuseSpans(const MixdownContext& c, const int32_t* launch_files, MixdownSpan* spans) {
    int passing = 0, first = -1, last = -1;
    for (int i = 0; i < kMixdownChannels; ++i) {
        const std::vector<MixdownSegment>& s = c.segments[i];
        if (s.empty()) continue;
        bool ok = true;
        for (size_t k = 1; k < s.size() && ok; ++k) {
            const int64_t time = int64_t(s[k].start) - s[k - 1].start;
            const int64_t file = int64_t(s[k].offset) - s[k - 1].offset;
            // Starts of 1000 and 5000 with offsets of 0 and 4050 advance by 4000 and 4050, a
            // difference of 50, which passes. More than kReuseSlack between neighbours means that
            // the song cuts or moves the recording.
            ok = s[k].file_id == s[0].file_id && std::llabs(time - file) <= kReuseSlack;
        }
        if (!ok || s[0].file_id != launch_files[i]) return 0;
        if (passing >= 2) return 0;
        spans[passing].file_id = s[0].file_id;
        spans[passing].offset = s[0].offset;
        // Runs from the first segment's offset to the end of the last, with whatever lies between:
        // offset 200 and a last segment of 1000 frames at 4050 give 4850.
        spans[passing].length = int32_t(int64_t(s.back().offset) + s.back().length - s[0].offset);
        ++passing;
        if (first < 0) first = i;
        last = i;
    }
    if (passing == 0 || passing != c.selected) return 0;
    if (c.segments[first].front().start != c.segments[last].front().start) return 0;
    if (!MixdownPairPanned(c, first, last)) return 0;
    return passing;
}

// A base that already ends in the suffix gets a number, not a second suffix: with "-mix", "Song"
// becomes "Song-mix", then "Song-mix2", "Song-mix3" and so on, staying at 9. The cuts leave room
// for suffix and digit, so the name has at most 27 characters when it is sanitized.
std::string MixdownName(const std::string& base, const std::string& suffix) {
    std::string name = base;
    int digit = -1;
    if (!name.empty() && std::isdigit(uint8_t(name.back()))) digit = name.back() - '0';
    const std::string stem = digit >= 0 ? name.substr(0, name.size() - 1) : name;
    int counter = 0;
    if (stem.size() >= suffix.size() &&
        stem.compare(stem.size() - suffix.size(), suffix.size(), suffix) == 0) {
        name = stem.substr(0, stem.size() - suffix.size());
        name = name.substr(0, std::min(name.size(), size_t(26 - suffix.size())));
        counter = digit < 0 ? 2 : std::min(digit + 1, 9);
    } else {
        name = name.substr(0, std::min(name.size(), size_t(27 - suffix.size())));
    }
    name += suffix;
    if (counter > 0) name += char('0' + counter);
    FileNameSanitize(name, 0);
    return name;
}

void MixdownAddChannel(MixdownContext& c, int32_t offset, int32_t count, int channel, const int32_t* source) {
    const int64_t vol = std::clamp<int>(c.volume[channel], 0, 127);
    const int pan = std::clamp<int>(c.pan[channel], 0, 127);
    const int64_t unity = c.unity[channel] > 0 ? c.unity[channel] : kMixdownUnityGain;
    // At pan 64 both sides have the weight 64; above it only the left falls, below it only the
    // right. Pan 96 gives left 128 - 96 = 32 and right 64. Pan 127 is set to 0 because the formula
    // would leave a weight of 1. The volume counts squared.
    const int64_t left_gain = pan == 127 ? 0 : vol * vol * (pan <= 64 ? 64 : 128 - pan);
    const int64_t right_gain = vol * vol * std::min(pan, 64);
    // A start before the block drops the leading samples: offset -10 with count 100 becomes offset
    // 0 with count 90, taken from source[10] on.
    if (offset < 0) {
        source -= offset;
        count += offset;
        offset = 0;
    }
    count = std::min(count, c.block_frames - offset);
    if (count < 1) return;
    const bool stereo = c.interleaved || c.has_right;
    auto add = [&](int64_t* dest, int stride, int64_t gain) {
        if (gain < 1) return;
        for (int32_t i = 0; i < count; ++i) {
            // The 32-bit sample is reduced to a 24-bit word, while the sum has 64 bits, so
            // overlapping channels may exceed full scale until MixdownLevelFit brings them back.
            // Since this adds and does not store, the buffers must be zero when a block begins.
            const int64_t v = source[i] >> 8;
            dest[int64_t(i) * stride] += gain == unity ? v : RoundDiv(v, gain, unity);
        }
    };
    if (c.interleaved) {
        add(c.left.data() + 2 * int64_t(offset), 2, left_gain);
        add(c.left.data() + 2 * int64_t(offset) + 1, 2, right_gain);
    } else {
        add(c.left.data() + offset, 1, stereo ? left_gain : vol * vol * 64);
        if (c.has_right) add(c.right.data() + offset, 1, right_gain);
    }
}

// Both sides are scaled by one factor, taken from the louder, so the stereo balance holds. With
// full scale 1000 and a peak of 2000, a word of 1600 becomes 800. A peak within full scale leaves
// the level alone and only clamps.
void MixdownLevelFit(MixdownContext& c, int32_t frames) {
    const int64_t peak = std::max(c.left_peak, c.right_peak);
    const int64_t fs = c.full_scale;
    auto fit = [&](int64_t* words, int32_t n) {
        for (int32_t i = 0; i < n; ++i)
            words[i] = peak <= fs ? std::clamp(words[i], -fs, fs) : RoundDiv(words[i], fs, peak);
    };
    fit(c.left.data(), Words(c, frames));
    if (c.has_right) fit(c.right.data(), frames);
}

// The peaks only grow from block to block, so the scan must have covered the whole range before
// the first block is fitted with them. An interleaved mix keeps both sides in the left buffer, and
// left_peak then covers them together.
void MixdownPeakScan(MixdownContext& c, int32_t frames) {
    for (int32_t i = 0; i < Words(c, frames); ++i)
        c.left_peak = std::max<int64_t>(c.left_peak, std::llabs(c.left[size_t(i)]));
    if (c.has_right)
        for (int32_t i = 0; i < frames; ++i)
            c.right_peak = std::max<int64_t>(c.right_peak, std::llabs(c.right[size_t(i)]));
}

// Besides asking about an abort, this clears the mix buffers. It must therefore run before
// anything is added to a block, or the previous block would sound again. Answer 1 continues; any
// other returns -128.
int32_t MixdownAbortCheck(MixdownContext& c) {
    std::fill(c.left.begin(), c.left.end(), 0);
    std::fill(c.right.begin(), c.right.end(), 0);
    if (g_hooks.escape_down && g_hooks.escape_down()) {
        const int answer = g_hooks.ask ? g_hooks.ask(kAlertAbort) : app::ShowAlert(1, kAlertAbort);
        if (answer != 1) return -128;
    }
    return 0;
}

// Pads with silence where the file has no frames. Offset -100 and count 512 on a file of 300
// frames give 100 zeros, the 300 frames, then 112 zeros. An unknown id gives silence and -43.
int32_t MixdownReadFrames(int32_t file_id, int32_t* buffer, int64_t offset, int32_t count, int side,
                          bool use_partner) {
    if (count <= 0) return 0;
    uint8_t* e = files::AudioFileById(file_id);
    if (e == nullptr) {
        std::fill(buffer, buffer + count, 0);
        return -43;
    }
    if (use_partner) {
        if (uint8_t* p = Partner(e)) e = p;
    }
    int32_t skip = 0;
    if (offset < 0) {
        skip = int32_t(std::min<int64_t>(-offset, count));
        offset = 0;
    }
    const int64_t frames = int32_t(platform::le32(e + afe::kFrames));
    const int32_t n =
        int32_t(std::clamp<int64_t>(std::min<int64_t>(count - skip, frames - offset), 0, count));
    // Only what the file does not give is silence: before its start and past its end.
    std::fill(buffer, buffer + skip, 0);
    std::fill(buffer + skip + std::max(n, 0), buffer + count, 0);
    if (n <= 0) return 0;
    // A file someone else holds open stays open for them.
    const bool was_open = platform::le16(e + afe::kFileRef) != 0;
    if (const int32_t err = files::AudioFileOpen(e); err != 0) return err;
    const int32_t err = files::AudioFileReadFrames(e, buffer + skip, int32_t(offset), n, 32, side);
    if (!was_open) files::AudioFileClose(e);
    if (err != 0) std::fill(buffer, buffer + count, 0);
    return err;
}

// Reads count output frames from skip frames into a segment and converts them from the file's
// rate. The offset is in file frames, skip in output frames, and phase in parts of a file frame
// with the engine rate as denominator. Output frame k lies at (phase + (skip + k) * from) / to
// after the offset: going from 48000 to 96000 with no phase or skip, frame 3 lies at 1.5.
int32_t MixdownReadSegment(int32_t file_id, int32_t* buffer, int64_t offset, int64_t skip, int32_t count,
                           int side, bool use_partner, int32_t phase) {
    const uint8_t* e = files::AudioFileById(file_id);
    const int64_t from = e != nullptr ? int32_t(platform::le32(e + afe::kRate)) : 0, to = AudioEngineRate();
    if (count <= 0 || from < 1 || to < 1 || from == to)
        return MixdownReadFrames(file_id, buffer, offset + skip, count, side, use_partner);
    // Every tap of every output's position, as the engine's streaming reads them.
    const RateFilter* filter = RateFilterFor(int32_t(from), int32_t(to));
    // The extra source frames needed around a position: the filter's window, or one before and two
    // after for the four-point curve used when there is no filter.
    const int64_t before = filter != nullptr ? filter->half - 1 : 1,
                  after = filter != nullptr ? filter->half : 2;
    // A crossfade passes a negative skip to read ahead of a segment's start, so the division must
    // round down: -1 / 2 has to give -1, where C++ gives 0. Otherwise the fraction left over would
    // be negative.
    auto floor_div = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    const int64_t first = floor_div(phase + skip * from, to) - before,
                  last = floor_div(phase + (skip + count - 1) * from, to) + after;
    std::vector<int32_t> source(size_t(last - first + 1));
    const int32_t error =
        MixdownReadFrames(file_id, source.data(), offset + first, int32_t(source.size()), side, use_partner);
    if (error != 0) {
        std::fill(buffer, buffer + count, 0);
        return error;
    }
    std::vector<float> weights_scratch(filter != nullptr ? size_t(filter->taps) : 0);
    for (int32_t k = 0; k < count; ++k) {
        const int64_t num = phase + (skip + k) * from;
        const int64_t i = floor_div(num, to);
        double v = 0.0;
        if (filter != nullptr) {
            const float* w = RateFilterWeights(*filter, num - i * to, weights_scratch.data());
            const int32_t* at = source.data() + (i - before - first);
            for (int32_t j = 0; j < filter->taps; ++j)
                v += double(w[j]) * double(at[j]);
        } else {
            const double t = double(num - i * to) / double(to);
            const double a = source[size_t(i - 1 - first)], b = source[size_t(i - first)],
                         c = source[size_t(i + 1 - first)], d = source[size_t(i + 2 - first)];
            // A cubic through four points: t = 0 gives b exactly and t near 1 approaches c, so
            // neighbouring stretches meet without a step.
            v = b + 0.5 * t * (c - a + t * (2.0 * a - 5.0 * b + 4.0 * c - d + t * (3.0 * (b - c) + d - a)));
        }
        // Interpolation can overshoot the sample range, and converting an out-of-range double to
        // an integer is undefined, so the value is clamped first.
        buffer[k] = int32_t(std::clamp(v, -2147483648.0, 2147483647.0));
    }
    return 0;
}

namespace {

// Reads one segment's frames for a block and mixes them by the channel's stereo kind.
int32_t MixSegment(MixdownContext& c, int ch, int32_t dest, int64_t offset, int64_t skip, int32_t n,
                   int32_t file_id, int32_t phase) {
    int32_t error = 0;
    auto mix = [&](int side, bool partner) {
        const int32_t e = MixdownReadSegment(file_id, c.read.data(), offset, skip, n, side, partner, phase);
        if (e != 0) {
            // Keeps the first error and lets the caller go on to the other side, so one unreadable
            // side does not silence both.
            if (error == 0) error = e;
            return;
        }
        MixdownAddChannel(c, dest, n, ch, c.read.data());
    };
    const int16_t kept_pan = c.pan[ch];
    const int8_t kind = c.stereo_kind[ch];
    uint8_t* e = files::AudioFileById(file_id);
    if (e == nullptr) return -43;
    // Kind 2 takes side 0; kind 3 takes side 1, from the partner if there is one. Kinds 0 and 1
    // take both sides where a stereo source exists, else side 0 alone. Any other kind takes the
    // side that matches the channel's parity.
    if (kind == 2) {
        mix(0, false);
    } else if (kind == 3) {
        mix(1, Partner(e) != nullptr);
    } else if (kind == 0 || kind == 1) {
        const bool stereo_out = c.has_right || c.interleaved;
        if (uint8_t* s = StereoSource(e)) {
            // Kind 1 borrows the channel's pan to put side 1 hard right and then side 0 hard left.
            // The saved pan is put back afterwards, because later segments and blocks read it
            // again. Kind 0 leaves the pan alone, so both sides land in the same place.
            if (kind == 1 && stereo_out) c.pan[ch] = 127;
            mix(1, s != e);
            if (kind == 1 && stereo_out) c.pan[ch] = 0;
        }
        mix(0, false);
    } else {
        mix(ch & 1, false);
    }
    c.pan[ch] = kept_pan;
    return error;
}

// One channel rendered as a merge: pieces copied, consecutive ones crossfaded over the
// crossfade length centred on their boundary.
int32_t MergeChannel(MixdownContext& c, bool scan, int ch, int side, bool use_partner, bool left_target) {
    const std::vector<MixdownSegment>& segs = c.segments[ch];
    if (segs.empty() || c.volume[ch] < 1) return 0;
    const int32_t x = c.crossfade_frames, h = x >> 1;
    const int32_t kept_block = c.block_frames;
    // Crossfades need room in the buffers, so a block must be longer than three crossfade lengths:
    // 512 frames of crossfade need more than 1536.
    if (c.block_frames - 2 * x <= x) return -108;
    std::vector<int32_t> a(size_t(std::max(x, 1)) * 2 + 2), b(a.size());
    int32_t error = 0;
    int64_t current = c.start;
    // Starts again at 0 for each call, because a second merged side goes into its own file from
    // the beginning.
    c.done = 0;
    size_t k = 0;
    while (current < c.end) {
        if (const int32_t abort = MixdownAbortCheck(c); abort != 0) {
            error = abort;
            break;
        }
        while (k < segs.size() && int64_t(segs[k].start) + segs[k].length <= current)
            ++k;
        int32_t n;
        const int32_t block = c.block_frames - 2 * x;
        // After the last segment, and in a gap before the next one, nothing is added. The cleared
        // buffers then go out as silence, which keeps later pieces at their time.
        if (k >= segs.size()) {
            n = int32_t(std::min<int64_t>(c.end - current, block));
        } else if (segs[k].start > current) {
            n = int32_t(std::min<int64_t>(segs[k].start - current, block));
        } else {
            const MixdownSegment& s = segs[k];
            const int32_t skip = int32_t(current - s.start);
            n = s.length - skip;
            const bool next = k + 1 < segs.size();
            // A fade file on either side of the boundary rules the crossfade out, and the pieces
            // join with a plain cut.
            const bool fades = g_hooks.is_fade_file && (g_hooks.is_fade_file(s.file_id) ||
                                                        (next && g_hooks.is_fade_file(segs[k + 1].file_id)));
            bool crossfaded = false;
            if (next && !fades && x > 0) {
                // Plain copying stops h frames short of the boundary, then one crossfade spans it.
                // With x = 512 and 10000 frames, copying runs to 9744, the crossfade covers 9744
                // to 10256, and an adjoining segment resumes 256 frames in.
                if (n <= h) {
                    const MixdownSegment& t = segs[k + 1];
                    const int32_t len = n + h;
                    a.assign(size_t(len), 0);
                    b.assign(size_t(len), 0);
                    int32_t e = MixdownReadSegment(s.file_id, a.data(), s.offset, skip, len, side,
                                                   use_partner, s.phase);
                    // The gap between the two segments, or 0. The next piece is read from n frames
                    // before its start and placed g frames later, so its own first frame falls
                    // where the song puts it; the first g frames of b stay zero.
                    const int32_t g =
                        std::max<int32_t>(0, int32_t(int64_t(t.start) - (int64_t(s.start) + s.length)));
                    if (g < len) {
                        const int32_t e2 =
                            MixdownReadSegment(t.file_id, b.data() + g, t.offset, -n, g == 0 ? len : len - g,
                                               side, use_partner, t.phase);
                        if (e == 0) e = e2;
                    }
                    if (e != 0 && error == 0) error = e;
                    // Grows the shared read buffer when the crossfade needs more, but never
                    // shrinks it, since later blocks count on its full size.
                    c.read.assign(std::max<size_t>(c.read.size(), size_t(len)), 0);
                    midifunctions::Crossfade32(c.read.data(), a.data(), b.data(), len);
                    n = len;
                    crossfaded = true;
                    MixdownAddChannel(c, 0, n, ch, c.read.data());
                } else {
                    n = s.length - skip - h;
                }
            }
            if (!crossfaded) {
                n = std::min(n, block);
                const int32_t e = MixdownReadSegment(s.file_id, c.read.data(), s.offset, skip, n, side,
                                                     use_partner, s.phase);
                if (e != 0) {
                    if (error == 0) error = e;
                    break;
                }
                MixdownAddChannel(c, 0, n, ch, c.read.data());
            }
        }
        if (n <= 0) break;
        // A crossfade can reach past the end of the range; only the part inside is written and
        // counted.
        n = int32_t(std::min<int64_t>(n, c.end - current));
        Progress("Digital Mixdown", c, c.done + n);
        if (scan) {
            MixdownPeakScan(c, n);
        } else {
            MixdownLevelFit(c, n);
            // Writes just the one file that this pass is for, so the pass for the right side
            // leaves the finished left file alone.
            if (const int32_t e = WriteBlock(c, n, left_target, !left_target); e != 0) {
                error = e;
                break;
            }
        }
        current += n;
        c.done += n;
    }
    c.block_frames = kept_block;
    return error;
}

// Keeps the render's sources open from the first block to the last rather than opening and
// closing (and syncing) each file for every block; closes only what it opened.
class SourcesOpen {
public:
    explicit SourcesOpen(const MixdownContext& c) {
        for (const auto& list : c.segments)
            for (const MixdownSegment& s : list) {
                uint8_t* e = files::AudioFileById(s.file_id);
                Hold(e);
                // The second side of a stereo pair may be read from the linked file, so that one
                // is held too.
                if (e != nullptr) Hold(Partner(e));
            }
    }
    ~SourcesOpen() {
        for (uint8_t* e : opened_)
            files::AudioFileClose(e);
    }
    // A copy would close the same files a second time when it is destroyed.
    SourcesOpen(const SourcesOpen&) = delete;
    SourcesOpen& operator=(const SourcesOpen&) = delete;

private:
    void Hold(uint8_t* e) {
        // A file that is already open is left out: either other code holds it, or an earlier
        // segment has put it in the list. Each file opened here is thus closed once.
        if (e == nullptr || platform::le16(e + afe::kFileRef) != 0) return;
        if (files::AudioFileOpen(e) == 0 && platform::le16(e + afe::kFileRef) != 0) opened_.push_back(e);
    }
    std::vector<uint8_t*> opened_;
};

int32_t RenderBlocks(MixdownContext& c, bool scan);

} // namespace

int32_t MixdownRender(MixdownContext& c, bool scan) {
    // Must live until RenderBlocks returns. While it holds the files, MixdownReadFrames finds them
    // open and does not close them after each read.
    SourcesOpen sources(c);
    return RenderBlocks(c, scan);
}

namespace {

int32_t RenderBlocks(MixdownContext& c, bool scan) {
    // A merge needs a crossfade of at least one sample. An interleaved source of kind 0 goes
    // through the mixing loop below even when a merge mode is set.
    if (c.merge_mode != 0 && midifunctions::Crossfade().samples >= 1 &&
        (c.first >= 0 && (c.stereo_kind[c.first] != 0 || !c.interleaved_source))) {
        c.crossfade_frames = midifunctions::Crossfade().samples;
        const int ch = c.first;
        int side = (ch & 1) ? 1 : 0;
        bool partner = false;
        if (c.stereo_kind[ch] >= 0) {
            side = c.stereo_kind[ch] == 3 ? 1 : 0;
            partner = side == 1;
        }
        int32_t e = MergeChannel(c, scan, ch, side, partner, true);
        // Mode 2 with separate files needs a second pass for the right side, taken from the other
        // channel or, when second equals first, from the same channel's partner file.
        if (e != 0 || c.merge_mode < 2 || !c.has_right || c.second < 0) return e;
        return MergeChannel(c, scan, c.second, 1, c.second == c.first, false);
    }
    int32_t read_error = 0;
    c.done = 0;
    for (int64_t current = c.start; current < c.end;) {
        const int32_t block = int32_t(std::min<int64_t>(c.block_frames, c.end - current));
        if (block <= 0) break;
        if (MixdownAbortCheck(c) != 0) return -128;
        Progress(scan ? "Digital Clip Scan" : "Digital Mixdown", c, c.done + block / 2);
        bool added = false;
        for (int ch = 0; ch < kMixdownChannels; ++ch) {
            if (c.segments[ch].empty() || c.volume[ch] < 1) continue;
            for (const MixdownSegment& s : c.segments[ch]) {
                const int64_t s_end = int64_t(s.start) + s.length;
                if (s.start >= current + block || s_end < current) continue;
                int32_t dest = 0, n = 0;
                int64_t skip = 0;
                // For the block at 8192 with 4096 frames, a segment from 10000 to 11000 gets dest
                // 1808 and n 1000. One that began at 6000 gets dest 0 and skip 2192, and fills the
                // block if it is long enough.
                if (s.start >= current) {
                    dest = int32_t(s.start - current);
                    n = std::min(s.length, block - dest);
                } else {
                    skip = current - s.start;
                    n = int32_t(std::min<int64_t>(s_end - current, block));
                }
                if (n < 1) continue;
                const int32_t e = MixSegment(c, ch, dest, s.offset, skip, n, s.file_id, s.phase);
                // A read error does not stop the render; the first one is returned at the end, so
                // the caller still learns that the mix is incomplete.
                if (e != 0 && read_error == 0) read_error = e;
                added = true;
            }
        }
        Progress(scan ? "Digital Clip Scan" : "Digital Mixdown", c, c.done + block);
        if (!scan) {
            // A block to which nothing was added is already zero and needs no fitting, but it is
            // still written so that the file keeps its timing.
            if (added) MixdownLevelFit(c, block);
            if (const int32_t e = WriteBlock(c, block); e != 0) return e;
        } else if (added) {
            MixdownPeakScan(c, block);
        }
        current += block;
        c.done += block;
    }
    return read_error;
}

} // namespace

// Returns 0 and appends the finished paths, left before right, or returns an error and leaves
// paths alone. It changes the context on the way: the output layout is set here, and mono output
// centres every pan.
int32_t MixdownWriteFiles(MixdownContext& c, const std::string& folder_in, const std::string& name,
                          bool stereo, std::vector<std::string>* paths) {
    std::string folder = folder_in;
    if (folder.empty() || folder.back() != '/') folder += '/';
    if (!stereo) {
        for (int16_t& p : c.pan)
            p = 64;
        c.interleaved = false;
        c.has_right = false;
    } else {
        c.interleaved = c.interleaved_source;
        c.has_right = !c.interleaved;
    }
    const int files = c.has_right ? 2 : 1;
    const char* ext[2] = {c.has_right ? ".wal" : ".wav", ".war"};
    app::FileSpec final[2], work[2];
    app::FileRef refs[2] = {0, 0};
    int32_t error = 0;
    const uint32_t rate = uint32_t(AudioDrivers().sample_rate);
    for (int i = 0; i < files && error == 0; ++i) {
        final[i] = app::FileSpec{0, folder, name + ext[i]};
        // If the name is taken, a work name in the same folder is used, so the rename at the end
        // can replace the old file in one step.
        work[i] = final[i];
        // A file of that name stays whole until the new one is complete.
        for (int n = 0; Exists(work[i].path()) && n < 1000; ++n)
            work[i].name = "." + final[i].name + ".mixdown" + std::to_string(n);
        int32_t header = 0;
        error = app::FileCreateAudio(work[i], refs[i], c.length, rate, files::kTypeWave, true, c.bits,
                                     c.interleaved ? 2 : 1, &header);
        c.data_offset = header;
    }
    c.left_file = refs[0];
    c.right_file = refs[1];
    const size_t words = size_t(c.block_frames > 0 ? c.block_frames : 1);
    c.left.assign(c.interleaved ? 2 * words : words, 0);
    c.right.assign(c.has_right ? words : 0, 0);
    c.read.assign(words, 0);
    if (error == 0) {
        int channels = 0;
        for (const auto& s : c.segments)
            channels += !s.empty();
        // Several channels, or a separate right file, are scanned for their peak unless they are
        // merged. In the other cases the volumes are set to 90, so even a channel at volume 0 is
        // rendered, and writing starts at once.
        if ((channels > 1 || c.has_right) && c.merge_mode == 0) {
            error = MixdownRender(c, true);
        } else {
            for (int16_t& v : c.volume)
                v = 90;
        }
        // Has to follow the scan, because MixdownLevelFit scales by the peaks that the scan leaves
        // in the context. A failed or aborted scan skips the writing.
        if (error == 0) error = MixdownRender(c, false);
    }
    for (int i = 0; i < files; ++i)
        if (refs[i]) app::FileClose(refs[i]);
    c.left_file = c.right_file = 0;
    // Renaming waits until the files are closed and no step has failed, so an incomplete mix does
    // not replace an existing file. A failed rename is reported as -36.
    for (int i = 0; i < files && error == 0; ++i)
        if (!(work[i] == final[i]) && ::rename(work[i].path().c_str(), final[i].path().c_str()) != 0)
            error = -36;
    if (error != 0) {
        for (int i = 0; i < files; ++i) {
            ::unlink(work[i].path().c_str());
        }
        return error;
    }
    if (paths)
        for (int i = 0; i < files; ++i)
            paths->push_back(final[i].path());
    return 0;
}

} // namespace mizar::audio
