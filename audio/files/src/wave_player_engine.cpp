/*
 * Plays WAVE files from MIDI notes, with one voice per key and a refill thread for each voice that
 * has a device buffer. Opened files are shared through a reference-counted cache, and each keeps
 * preloaded byte ranges so that the beginning of a note need not wait for the disk. Starting a
 * voice hands time and position to its thread in one atomic word; the thread then fills buffer
 * segments from memory, file or silence until the range has played out. WavePlayer maps the 128
 * keys to voices and turns note, volume, pan and bend messages into calls on them.
 */
#include "audio/files/wave_player_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "audio/engine/resampling.h"
#include "platform/core/byteorder.h"

namespace mizar::audio {
namespace {

// Length of one buffer segment; a voice's buffer holds two.
constexpr int32_t kSegmentMs = 200;
constexpr uint32_t kBufferFlags = 0x141E0; // frequency, pan, volume, notify; sticky focus; position
constexpr double kSemitone = 1.059463094;
// Marks a waiting start, so that time 0 at position 0 differs from no start at all. Bits 31 to 62
// below it carry the time and bits 0 to 30 the position.
constexpr uint64_t kPendingFlag = uint64_t(1) << 63;

// Indexed by result code, so the order must match the codes. Some texts are format strings that
// need a name filled in.
constexpr const char* kCodeTexts[] = {"No error",
                                      "Cancelled",
                                      "Not enough memory",
                                      "Invalid format: %s",
                                      "No sample data: %s",
                                      "Invalid pointer",
                                      "Can't transpose",
                                      "No DirectSound device",
                                      "Can't access DirectSound device",
                                      "DirectSound not initialized",
                                      "File %s not found",
                                      "No file assigned",
                                      "Invalid range",
                                      "Failed to create buffer"};

// The list, and the reference counts of the sounds in it, are touched with CacheLock held.
std::vector<WaveSound*>& Cache() {
    static std::vector<WaveSound*> cache;
    return cache;
}
std::mutex& CacheLock() {
    static std::mutex m;
    return m;
}

// Counts the living players; the last one to go shuts the device layer down.
std::atomic<int32_t> g_players{0};

// Samples of 8 bits are unsigned with their middle at 0x80, those of 16 bits are signed around
// zero.
uint8_t Silence(const WaveSound* s) {
    return s->format.bits_per_sample == 8 ? 0x80 : 0x00;
}

// A failed seek looks like an empty read, which the parser treats as a short file.
size_t FileRead(void* context, uint64_t offset, void* buffer, size_t count) {
    auto* f = static_cast<std::FILE*>(context);
    if (fseeko(f, off_t(offset), SEEK_SET) != 0) return 0;
    return std::fread(buffer, 1, count, f);
}

int32_t RoundHalfAway(double v) {
    // Halves go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
    return int32_t(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
}

// The engine's interpolation kernel as the sound library's resampler.
static_assert(sizeof(ResampleState) <= kapids::kResamplerStateBytes);
int32_t EngineResample(void* state, bool restart, float* out_l, float* out_r, int32_t out_count,
                       const float* in_l, const float* in_r, int32_t in_count, double step,
                       int32_t* consumed) {
    auto* s = static_cast<ResampleState*>(state);
    // The state arrives as raw bytes owned by the caller, so a restart has to set it up before
    // anything reads it.
    if (restart) *s = ResampleState{};
    const uint32_t key = restart ? s->key + 0x40000000u : s->key;
    const int32_t made =
        ResampleInterpolationKernel(s, out_l, out_count, 1.0, in_l, in_count, step, key, 1, out_r, in_r);
    *consumed = s->consumed;
    return made;
}

} // namespace

const char* WavePlayerCodeText(int32_t code) {
    return code >= 0 && code <= kWpLastCode ? kCodeTexts[code] : nullptr;
}

// ---- RIFF

int32_t WaveRiffRead(const RiffSource& src, RiffWave* out) {
    // Walks the chunks up to the first data chunk, which must come after a format chunk; other
    // chunks are stepped over. The output may be partly filled when an error is returned.
    uint8_t head[12];
    if (src.size < 12 || src.read(src.context, 0, head, 12) != 12) return kWpInvalidFormat;
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return kWpInvalidFormat;
    // The walk ends at the file's real size if the header claims more. Offsets are 64 bits wide,
    // so adding a 32-bit chunk size cannot wrap.
    const uint64_t riff_end = std::min<uint64_t>(src.size, 8 + uint64_t(platform::le32(head + 4)));
    bool have_format = false;
    uint64_t at = 12;
    while (at + 8 <= riff_end) {
        uint8_t chunk[8];
        if (src.read(src.context, at, chunk, 8) != 8) break;
        const uint64_t size = platform::le32(chunk + 4);
        const uint64_t body = at + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && !have_format) {
            uint8_t f[18] = {};
            // A format chunk has at least 16 bytes; the extra size is read from 18 and is
            // otherwise zero.
            const size_t want = size_t(std::min<uint64_t>(size, 18));
            if (want < 16 || body + want > src.size || src.read(src.context, body, f, want) != want)
                return kWpInvalidFormat;
            kapids::WaveFormat& w = out->format;
            w.format_tag = platform::le16(f);
            w.channels = platform::le16(f + 2);
            w.samples_per_second = platform::le32(f + 4);
            w.average_bytes_per_second = platform::le32(f + 8);
            w.block_align = platform::le16(f + 12);
            w.bits_per_sample = platform::le16(f + 14);
            w.extra_size = want >= 18 ? platform::le16(f + 16) : 0;
            if (w.format_tag != 1 || (w.channels != 1 && w.channels != 2) ||
                (w.bits_per_sample != 8 && w.bits_per_sample != 16))
                return kWpInvalidFormat;
            // The block and byte rate follow from the rest; a header that says otherwise is damaged.
            if (w.block_align != w.channels * w.bits_per_sample / 8 || w.samples_per_second == 0 ||
                w.samples_per_second > 1000000)
                return kWpInvalidFormat;
            // The byte rate is worked out rather than taken from the header, because buffer and
            // preload sizes are computed from it.
            w.average_bytes_per_second = w.samples_per_second * w.block_align;
            have_format = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!have_format) return kWpInvalidFormat;
            // A data size beyond the file's end is cut back, then reduced to whole frames: 1003
            // bytes of 4-byte frames become 1000.
            uint64_t bytes = std::min<uint64_t>(size, src.size > body ? src.size - body : 0);
            bytes -= bytes % out->format.block_align;
            if (bytes == 0) return kWpNoSampleData;
            if (body > UINT32_MAX || bytes > UINT32_MAX) return kWpInvalidFormat;
            out->data_offset = uint32_t(body);
            out->data_size = uint32_t(bytes);
            return kWpNoError;
        }
        at = body + size + (size & 1); // chunks are padded to even lengths
    }
    return kWpInvalidFormat;
}

// ---- WaveSound

WaveSound::~WaveSound() {
    if (file) std::fclose(file);
}

int32_t WaveSoundOpen(WaveSound* sound, const std::string& name) {
    // A sound is opened once; its name marks it as taken.
    if (!sound->name.empty()) return kWpFileNotFound;
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr) return kWpFileNotFound;
    uint64_t size = 0;
    if (fseeko(f, 0, SEEK_END) == 0) size = uint64_t(ftello(f));
    RiffWave w;
    const int32_t r = WaveRiffRead(RiffSource{&FileRead, f, size}, &w);
    if (r != kWpNoError) {
        std::fclose(f);
        return r;
    }
    try {
        // The copy can fail for lack of memory, so it comes before the file is handed over and the
        // file can still be closed here.
        sound->name = name;
    } catch (const std::bad_alloc&) {
        std::fclose(f);
        return kWpNoMemory;
    }
    sound->format = w.format;
    sound->data_offset = w.data_offset;
    sound->data_size = w.data_size;
    // From here on the sound owns the file and closes it in its destructor.
    sound->file = f;
    return kWpNoError;
}

int32_t WaveSoundGet(const std::string& name, WaveSound** out) {
    *out = nullptr;
    // The lock is held while the file is opened, so two callers cannot load the same name twice.
    // Names are compared as text, and two spellings of one path make two sounds. The reference
    // count is not raised here: a WaveVoice takes the reference when it is built.
    std::lock_guard<std::mutex> g(CacheLock());
    for (WaveSound* s : Cache())
        if (s->name == name) {
            *out = s;
            return kWpNoError;
        }
    auto* s = new (std::nothrow) WaveSound();
    if (s == nullptr) return kWpNoMemory;
    const int32_t r = WaveSoundOpen(s, name);
    if (r != kWpNoError) {
        delete s;
        return r;
    }
    Cache().push_back(s);
    *out = s;
    return kWpNoError;
}

void WaveSoundRelease(WaveSound* sound) {
    if (sound == nullptr) return;
    std::lock_guard<std::mutex> g(CacheLock());
    // The last release removes the sound from the list before deleting it, all under the lock, so
    // a lookup cannot find a sound that is going away.
    if (--sound->refs > 0) return;
    auto& c = Cache();
    c.erase(std::remove(c.begin(), c.end(), sound), c.end());
    delete sound;
}

size_t WaveSoundCacheCount() {
    std::lock_guard<std::mutex> g(CacheLock());
    return Cache().size();
}

// Returns the bytes delivered, with silence past the end counted as delivered. With 1000 bytes of
// data, 200 bytes from position 900 are 100 from the file and 100 of silence, and the result is
// 200; if the file gives just 60, it is 160. Seek and read share one file position, so callers
// hold the sound's lock.
size_t WaveSoundReadBytes(WaveSound* s, uint8_t* buffer, uint32_t count, uint32_t position) {
    if (position >= s->data_size) {
        std::memset(buffer, Silence(s), count);
        return count;
    }
    uint32_t want = count;
    if (uint64_t(position) + count > s->data_size) {
        // The whole buffer is silenced first and its front then overwritten, which leaves the part
        // past the end silent.
        std::memset(buffer, Silence(s), count);
        want = s->data_size - position;
    }
    if (s->file == nullptr || fseeko(s->file, off_t(s->data_offset) + off_t(position), SEEK_SET) != 0)
        return count - want;
    const size_t got = std::fread(buffer, 1, want, s->file);
    return count - (want - got);
}

// Makes sure the frames from first up to end are in memory. A request inside one stored range
// costs nothing; one that overlaps a range grows it, and otherwise a new range is added.
int32_t WaveSoundPreload(WaveSound* s, int32_t first, int32_t end) {
    const uint32_t ba = s->format.block_align;
    if (ba == 0 || first < 0 || end <= first) return kWpNoError;
    const uint32_t fb = uint32_t(first) * ba, eb = uint32_t(end) * ba;
    std::lock_guard<std::mutex> g(s->lock);
    WaveSound::Range* grow = nullptr;
    uint32_t nf = fb, ne = eb;
    for (WaveSound::Range& r : s->ranges) {
        if (r.first <= fb && r.end >= eb) return kWpNoError;
        const bool overlaps = r.first < eb && fb < r.end;
        if (!overlaps) continue;
        grow = &r;
        // The result spans both the old range and the request. With 100 to 200 stored, a request
        // for 150 to 300 gives 100 to 300, and one for 50 to 150 gives 50 to 200.
        if (r.first >= fb && r.end <= eb) {
            nf = fb, ne = eb;
        } else if (r.first < fb) {
            nf = r.first, ne = eb;
        } else {
            nf = fb, ne = r.end;
        }
        break;
    }
    // The grown range is read into a new block, so a lack of memory leaves the old one untouched.
    std::vector<uint8_t> data;
    try {
        data.resize(ne - nf);
    } catch (const std::bad_alloc&) {
        return kWpNoMemory;
    }
    WaveSoundReadBytes(s, data.data(), ne - nf, nf);
    if (grow != nullptr) {
        grow->first = nf, grow->end = ne, grow->data = std::move(data);
        return kWpNoError;
    }
    try {
        s->ranges.push_back({nf, ne, std::move(data)});
    } catch (const std::bad_alloc&) {
        return kWpNoMemory;
    }
    return kWpNoError;
}

// Fills the buffer from up to three pieces: file before the preloaded range, memory within it,
// file after it. For bytes 0 to 1000 with 200 to 600 preloaded, 200 are read, 400 copied and 400
// read. The lock keeps a preload from replacing the range during the copy.
int32_t WaveSoundReadFrames(WaveSound* s, uint8_t* buffer, int32_t first, int32_t end) {
    const uint32_t ba = s->format.block_align;
    if (ba == 0 || first < 0 || end <= first) return 0;
    const uint32_t fb = uint32_t(first) * ba, eb = uint32_t(end) * ba;
    std::lock_guard<std::mutex> g(s->lock);
    uint32_t pos = fb;
    size_t delivered = 0;
    for (const WaveSound::Range& r : s->ranges) {
        if (!(r.first < eb && fb < r.end)) continue;
        if (pos < r.first) {
            delivered += WaveSoundReadBytes(s, buffer + (pos - fb), r.first - pos, pos);
            pos = r.first;
        }
        const uint32_t to = std::min(eb, r.end);
        std::memcpy(buffer + (pos - fb), r.data.data() + (pos - r.first), to - pos);
        delivered += to - pos;
        pos = to;
        // One range is used per call; whatever follows it comes from the file.
        break;
    }
    if (pos < eb) delivered += WaveSoundReadBytes(s, buffer + (pos - fb), eb - pos, pos);
    return int32_t(delivered / ba);
}

int32_t WaveSoundMsToFrames(const WaveSound* s, int32_t ms) {
    const uint32_t ba = s->format.block_align;
    if (ba == 0 || ms <= 0) return 0;
    uint64_t bytes = uint64_t(s->format.average_bytes_per_second) * uint64_t(ms) / 1000;
    // Rounds up to a whole frame: 3 ms of 16-bit stereo at 44100 are 529 bytes, which become 532,
    // or 133 frames.
    bytes = (bytes + ba - 1) / ba * ba;
    return int32_t(bytes / ba);
}

// ---- WaveVoice

WaveVoiceBuffer::~WaveVoiceBuffer() = default;

WaveVoice::WaveVoice(WaveSound* s) : sound(s) {
    // The count is guarded by the cache lock, as in WaveSoundRelease.
    std::lock_guard<std::mutex> g(CacheLock());
    ++sound->refs;
}

WaveVoice::~WaveVoice() {
    // Detaching joins the refill thread, which reads from the sound, before the release can delete
    // it.
    AttachDevice(nullptr);
    WaveSoundRelease(sound);
}

// Two segments, each rounded up to whole frames: 16-bit stereo at 44100 gives 2 times 8820, or
// 17640.
int32_t WaveVoice::BufferFrames() const {
    const uint32_t ba = sound->format.block_align;
    if (ba == 0) return 0;
    uint64_t segment = uint64_t(sound->format.average_bytes_per_second) * kSegmentMs / 1000;
    segment = (segment + ba - 1) / ba * ba;
    return int32_t(2 * segment / ba);
}

int32_t WaveVoice::SetRange(int32_t s, int32_t l) {
    const int32_t frames = sound->Frames();
    if (s < 0 || s > frames) return kWpInvalidRange;
    l = std::max(l, 0);
    // Start and length both zero stand for the whole file. Other lengths are cut at the file's
    // end, and a start equal to the frame count leaves an empty range.
    if (s == 0 && l == 0) l = frames;
    if (int64_t(s) + l > frames) l = frames - s;
    start.store(s);
    length.store(l);
    int32_t end;
    // Chooses what to preload: a short range entirely, with a velocity offset the span over which
    // the start can move, otherwise one buffer's worth. The new range stays in force even if this
    // preload fails.
    if (l <= BufferFrames())
        end = s + l;
    else if (velocity_max > 0)
        end = s + velocity_max;
    else
        end = s + BufferFrames();
    end = int32_t(std::min<int64_t>(end, frames));
    return WaveSoundPreload(sound, s, end);
}

void WaveVoice::EndThread() {
    if (!thread_.joinable()) return;
    // The flag is set before the event, because the thread looks at it right after waking; without
    // the event it could sleep on and the join would not return.
    stop_.store(true);
    if (buffer_) buffer_->GetEvent()->set();
    // The thread may be inside a refill: it is joined before its buffer goes.
    thread_.join();
    stop_.store(false);
}

// Moves the voice to another device, or off any device when given null. The old thread ends before
// its buffer is destroyed, and any failure leaves the voice without a buffer.
int32_t WaveVoice::AttachDevice(kapids::CDdSound* d) {
    EndThread();
    buffer_.reset();
    device_ = d;
    if (d == nullptr) return kWpNoError;
    kapids::BufferDescription desc;
    desc.flags = kBufferFlags;
    desc.buffer_bytes = uint32_t(BufferFrames()) * sound->format.block_align;
    desc.format = &sound->format;
    buffer_.reset(new (std::nothrow) WaveVoiceBuffer(d, desc, 2));
    if (!buffer_) return kWpNoMemory;
    if (!buffer_->IsCreated()) {
        buffer_.reset();
        return kWpBufferFailed;
    }
    // Volume, pan and frequency set earlier are applied to the new buffer; a frequency of 0 means
    // none was set.
    buffer_->SetVolume(volume_);
    buffer_->SetPan(pan_);
    if (frequency_ != 0) buffer_->SetFrequency(frequency_);
    try {
        read_.assign(size_t(buffer_->SegmentFrames()) * sound->format.block_align, 0);
    } catch (const std::bad_alloc&) {
        buffer_.reset();
        return kWpNoMemory;
    }
    // Started last, since the thread uses the buffer from its first moment.
    if (!thread_.start(
            [this] { ThreadBody(); },
            platform::ThreadOptions{"wave voice", platform::ThreadPriority::AboveNormal, 0, false})) {
        buffer_.reset();
        return kWpBufferFailed;
    }
    return kWpNoError;
}

void WaveVoice::ThreadBody() {
    while (buffer_) {
        buffer_->GetEvent()->wait();
        // Reset comes before the refill, so a signal that arrives during the refill wakes the
        // thread again instead of being lost.
        buffer_->GetEvent()->reset();
        if (stop_.load()) break;
        Refill();
    }
}

void WaveVoice::Refill() {
    if (!buffer_) return;
    // Read before the waiting start is taken. If Start or Stop runs during this refill the numbers
    // differ, and the check below leaves the newer note alone.
    const uint32_t serial = serial_.load(std::memory_order_acquire);
    // Swapping in zero makes sure a start is acted on once.
    const uint64_t p = pending_.exchange(0, std::memory_order_acq_rel);
    int32_t lateness = 0;
    if (p & kPendingFlag) {
        position = int32_t(p & 0x7fffffff);
        // Positive means the note is still to come, negative that it is late. The unsigned
        // difference holds when the millisecond clock wraps.
        lateness = int32_t(uint32_t(p >> 31) - (device_ ? device_->NowMs() : 0));
        transfer = 0;
    } else {
        ++transfer;
    }
    kapids::KAPIxfer x;
    if (!buffer_->GetTransfer(transfer, &x, 0)) return;
    if (p & kPendingFlag) {
        // A note 10 ms late at 44100 skips 441 frames to catch up. An early one moves back by the
        // wait, and whatever then lies before the range's start is filled with silence.
        if (lateness < 0)
            position += WaveSoundMsToFrames(sound, -lateness);
        else
            position -= WaveSoundMsToFrames(sound, lateness);
    }
    x.frames = FillSegment(static_cast<uint8_t*>(x.data), x.frames);
    // The end is passed by a whole buffer before stopping, so the last audio has been played and
    // not merely written.
    const int32_t end = start.load() + length.load();
    const bool done =
        !buffer_->CompleteTransfer(transfer) || int64_t(position) > int64_t(end) + BufferFrames();
    if (done) {
        // Check and stop happen under the lock that Start holds too, so no new note can slip in
        // between them.
        std::lock_guard<std::mutex> g(control_);
        if (serial_.load(std::memory_order_acquire) == serial) buffer_->Stop();
    }
}

// Writes silence up to the range's start, then sound, then silence after its end. With the end at
// 1000 and the position at 900, 300 frames become 100 of sound and 200 of silence. The position
// runs on past the end to 1200, which is how Refill notices that the note is over.
int32_t WaveVoice::FillSegment(uint8_t* out, int32_t frames) {
    const uint32_t ba = sound->format.block_align;
    const int32_t s = start.load(), end = s + length.load();
    const uint8_t silence = Silence(sound);
    int32_t filled = 0;
    if (position < s) {
        const int32_t n = int32_t(std::min<int64_t>(int64_t(s) - position, frames));
        std::memset(out, silence, size_t(n) * ba);
        position += n, filled += n;
    }
    if (filled < frames) {
        const int32_t n = int32_t(std::clamp<int64_t>(int64_t(end) - position, 0, frames - filled));
        if (n > 0) {
            const int32_t got = WaveSoundReadFrames(sound, out + size_t(filled) * ba, position, position + n);
            // What the file failed to give is silence, so the timing of the rest holds.
            if (got < n) std::memset(out + size_t(filled + got) * ba, silence, size_t(n - got) * ba);
        }
        position += n, filled += n;
        const int32_t after = frames - filled;
        std::memset(out + size_t(filled) * ba, silence, size_t(after) * ba);
        position += after, filled += after;
    }
    return filled;
}

// Stops the old note, then posts the new start for the thread. Without a buffer nothing is played
// and the result is false.
bool WaveVoice::Start(uint32_t time, uint8_t velocity) {
    if (!buffer_) return false;
    std::lock_guard<std::mutex> g(control_);
    buffer_->Stop();
    last_velocity = velocity;
    const int32_t pos = velocity_max > 0 ? StartForVelocity(velocity) : start.load();
    // Tells a refill still at work on the old note that its stop no longer applies.
    serial_.fetch_add(1, std::memory_order_acq_rel);
    pending_.store(kPendingFlag | uint64_t(time) << 31 | uint64_t(uint32_t(std::max(pos, 0)) & 0x7fffffff),
                   std::memory_order_release);
    // Comes after the start is posted, so a refill from here on finds it.
    return buffer_->BeforeStart(true);
}

void WaveVoice::Stop() {
    if (!buffer_) return;
    std::lock_guard<std::mutex> g(control_);
    serial_.fetch_add(1, std::memory_order_acq_rel);
    buffer_->Stop();
}

// The value is kept even without a buffer and counts as set, because AttachDevice applies it
// later; pan and frequency work the same way.
bool WaveVoice::SetVolume(int32_t v) {
    volume_ = v;
    return buffer_ ? buffer_->SetVolume(v) : true;
}
bool WaveVoice::SetPan(int32_t v) {
    pan_ = v;
    return buffer_ ? buffer_->SetPan(v) : true;
}
bool WaveVoice::SetFrequency(uint32_t f) {
    frequency_ = f;
    return buffer_ ? buffer_->SetFrequency(f) : true;
}
uint32_t WaveVoice::Frequency() const {
    return buffer_ ? buffer_->GetFrequency() : (frequency_ ? frequency_ : sound->format.samples_per_second);
}
bool WaveVoice::IsPlaying() const {
    return buffer_ && buffer_->IsPlaying();
}

// Despite the name, gives one value per frame without reducing them, so the output needs room for
// count values. Frames past the end of the data come out as silence.
int32_t WaveVoice::ReadPeaks(int32_t first, int32_t count, int16_t* out) {
    if (out == nullptr) return kWpInvalidPointer;
    if (first < 0 || count < 0) return kWpInvalidRange;
    const uint32_t ba = sound->format.block_align;
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(size_t(count) * ba);
    } catch (const std::bad_alloc&) {
        return kWpNoMemory;
    }
    if (count == 0) return kWpNoError;
    WaveSoundReadFrames(sound, bytes.data(), first, first + count);
    const bool wide = sound->format.bits_per_sample == 16;
    const bool stereo = sound->format.channels == 2;
    const uint8_t* p = bytes.data();
    auto value = [&](const uint8_t* q) {
        // Brings 8-bit samples to the 16-bit range: 255 becomes 32512 and 0 becomes -32768.
        return wide ? int32_t(int16_t(platform::le16(q))) : (int32_t(*q) - 128) * 256;
    };
    for (int32_t i = 0; i < count; ++i, p += ba) {
        int32_t v = value(p);
        if (stereo) {
            const int32_t r = value(p + ba / 2);
            // Of the two channels the one further from zero is kept with its sign: -300 and 200
            // give -300.
            if (std::abs(r) > std::abs(v)) v = r;
        }
        out[i] = int16_t(v);
    }
    return kWpNoError;
}

int32_t WaveVoice::SetVelocityOffset(int32_t maximum, uint8_t low, uint8_t high) {
    // Equal limits are moved apart, so StartForVelocity never divides by zero: 64 and 64 become 63
    // and 64, 0 and 0 become 0 and 1.
    if (low == high) {
        if (low > 0)
            --low;
        else
            ++high;
    }
    velocity_max = std::max(maximum, 0);
    velocity_low = low;
    velocity_high = high;
    // The preload depends on the offset just set, so the range is applied again.
    return SetRange(start.load(), length.load());
}

// Maps velocity linearly to a start offset. With limits 20 and 120 and a maximum of 5000, velocity
// 70 starts 2500 frames in. Limits given the other way round reverse the direction, so softer
// notes start later.
int32_t WaveVoice::StartForVelocity(uint8_t v) const {
    const int32_t s = start.load();
    const double m = double(velocity_max);
    if (velocity_low < velocity_high) {
        if (v <= velocity_low) return s;
        if (v < velocity_high) return s + int32_t(m / (velocity_high - velocity_low) * (v - velocity_low));
        return s + velocity_max;
    }
    if (v >= velocity_low) return s;
    if (v > velocity_high) return s + int32_t(m / (velocity_low - velocity_high) * (velocity_low - v));
    return s + velocity_max;
}

// ---- arithmetic

int32_t VolumeToDs(int32_t v) {
    // Converts to hundredths of a decibel: 127 gives 0, 64 gives -595, and zero or less gives the
    // lowest level without taking a logarithm of it.
    if (v <= 0) return -10000;
    return int32_t(2000.0 * std::log10(double(v) / 127.0));
}

// The value is the attenuation of the opposite side, mirrored around 64: 32 gives -602 and 96
// gives 602.
int32_t PanToDs(int32_t v) {
    if (v <= 0) return -10000;
    if (v >= 127) return 10000;
    if (v == 64) return 0;
    if (v < 64) return int32_t(2000.0 * std::log10(double(v) / 64.0));
    return int32_t(-2000.0 * std::log10(double(128 - v) / 64.0));
}

uint32_t WavePlayerKeyFrequency(int32_t cents, uint32_t rate) {
    // The result is cut to whole hertz: 1200 cents on 44100 give 88199.
    return uint32_t(double(rate) * std::pow(kSemitone, double(cents) / 100.0));
}

int32_t WavePlayerKeyTune(uint32_t frequency, uint32_t rate) {
    if (rate == 0 || frequency == 0) return 0;
    // Rounding makes up for the cut in WavePlayerKeyFrequency: 88199 on a rate of 44100 comes back
    // as 1200 cents.
    return RoundHalfAway(std::log(double(frequency) / double(rate)) * 100.0 / std::log(kSemitone));
}

int32_t WavePlayerBendCents(uint8_t data1, uint8_t data2) {
    // The two data bytes form a 14-bit value centred on 64 and 0. The full range covers 600 cents
    // each way: 0 and 0 give -600, 127 and 127 give 600.
    const int32_t bend = (int32_t(data2) - 64) * 128 + data1;
    return RoundHalfAway(double(bend) * 600.0 / 8192.0);
}

// ---- WavePlayer

WavePlayer::WavePlayer(void*, uint8_t poly, uint16_t mask) : polyphony(poly), channel_mask(mask) {
    channel_mask = 0xFFFF; // every channel, whatever is asked
    g_players.fetch_add(1);
    kapids::CDdDevice::SetResampler(&EngineResample);
    initialised = kapids::CDdDevice::DdInitialize();
}

// Voices go first because their buffers belong to the device, then the device, and the device
// layer last if no other player is left.
WavePlayer::~WavePlayer() {
    DeleteVoices();
    if (device) device->Release();
    device = nullptr;
    if (g_players.fetch_sub(1) == 1) kapids::CDdDevice::DdUninitialize();
}

uint32_t WavePlayer::NowMs() const {
    return device ? device->NowMs() : uint32_t(0);
}

void WavePlayer::DeleteVoice(int key) {
    WaveKey& k = keys[key];
    delete k.voice;
    // Resets the whole key, so its hold setting and note count go with the voice.
    k = WaveKey{};
}

void WavePlayer::DeleteVoices() {
    for (int k = 0; k < 128; ++k)
        DeleteVoice(k);
}

// Bit 0 of the flags applies file, range, tune and velocity settings, bit 1 the trigger settings;
// no slot or no flags empties the key. Several errors leave the voice in place with the settings
// made so far.
int32_t WavePlayer::SetKey(int key, const WaveSlotData* slot, int flags) {
    if (key < 0 || key > 127) return kWpInvalidRange;
    WaveKey& k = keys[key];
    if (slot == nullptr || flags == 0) {
        DeleteVoice(key);
        return kWpNoError;
    }
    if (flags & 1) {
        // The same file keeps its voice and device buffer; just the settings below are renewed.
        if (k.voice != nullptr && k.voice->sound->name == slot->path) {
            k.newly_loaded = 0;
        } else {
            DeleteVoice(key);
            WaveSound* sound = nullptr;
            const int32_t r = WaveSoundGet(slot->path, &sound);
            if (r != kWpNoError) return r;
            auto* v = new (std::nothrow) WaveVoice(sound);
            if (v == nullptr) {
                // No voice took a reference, so a sound nobody else uses gets one here for
                // WaveSoundRelease to drop. A sound used by another key is left alone.
                if (sound->refs == 0) {
                    ++sound->refs;
                    WaveSoundRelease(sound);
                }
                return kWpNoMemory;
            }
            k.voice = v;
            k.newly_loaded = 1;
            // Without a device the voice stays silent until OpenDevice attaches it.
            if (device) {
                const int32_t a = v->AttachDevice(device);
                if (a != kWpNoError) {
                    DeleteVoice(key);
                    return a;
                }
            }
        }
        WaveVoice* v = k.voice;
        v->Stop();
        const int32_t r = v->SetRange(slot->start, slot->length);
        if (r != kWpNoError) return r;
        if (!v->SetFrequency(WavePlayerKeyFrequency(slot->tune, v->sound->format.samples_per_second)))
            return kWpCantTranspose;
        // Comes after the range, because it applies the stored start and length again with the
        // velocity span.
        const int32_t o =
            v->SetVelocityOffset(slot->velocity_offset_max, slot->velocity_low, slot->velocity_high);
        if (o != kWpNoError) return o;
    }
    if (flags & 2) {
        k.hold = slot->trigger & 0x01;
        if (k.voice) k.voice->flag = (slot->trigger >> 5) & 1;
    }
    return k.voice != nullptr ? kWpNoError : kWpNoFileAssigned;
}

int32_t WavePlayer::GetKey(int key, WaveSlotData* slot) {
    if (key < 0 || key > 127) return kWpInvalidRange;
    WaveKey& k = keys[key];
    if (k.voice == nullptr) return kWpNoFileAssigned;
    if (slot == nullptr) return kWpInvalidPointer;
    WaveVoice* v = k.voice;
    if (v->sound == nullptr) return kWpFileNotFound;
    const WaveSound* s = v->sound;
    slot->path = s->name.substr(0, 212);
    slot->start = v->start.load();
    slot->length = v->length.load();
    // The tune is worked back from the voice's current frequency, not from a stored value.
    slot->tune = int16_t(WavePlayerKeyTune(v->Frequency(), s->format.samples_per_second));
    slot->velocity_offset_max = v->velocity_max;
    slot->velocity_low = v->velocity_low;
    slot->velocity_high = v->velocity_high;
    slot->total_frames = s->Frames();
    slot->sample_rate = int32_t(s->format.samples_per_second);
    slot->bytes_per_sample_minus_1 = uint8_t(s->format.bits_per_sample / 8 - 1);
    slot->channels_minus_1 = uint8_t(s->format.channels - 1);
    // Replaces the two bits that SetKey uses and leaves the caller's other trigger bits as they
    // are.
    slot->trigger = uint8_t((slot->trigger & ~0x21) | (v->flag ? 0x20 : 0) | (k.hold ? 0x01 : 0));
    return kWpNoError;
}

int32_t WavePlayer::KeyPeaks(int key, int32_t first, int32_t count, int16_t* out) {
    if (key < 0 || key > 127) return kWpInvalidRange;
    if (keys[key].voice == nullptr) return kWpNoFileAssigned;
    return keys[key].voice->ReadPeaks(first, count, out);
}

void WavePlayer::Midi(uint8_t status, uint8_t d1, uint8_t d2, int32_t delay) {
    if (!(channel_mask & (1u << (status & 15)))) return;
    uint8_t kind = status & 0xF0;
    // A note-on with velocity 0 is a note-off in MIDI.
    if (kind == 0x90 && d2 == 0) kind = 0x80;
    const int key = d1 & 127;
    switch (kind) {
    case 0x80: {
        WaveKey& k = keys[key];
        if (k.voice == nullptr) return;
        // Counts overlapping notes on one key: after two note-ons the first note-off leaves the
        // sound running and the second stops it. A key with hold set ignores note-offs and plays
        // to its end.
        --k.active;
        if (!k.hold && k.active <= 0) {
            k.voice->Stop();
            k.active = 0;
        }
        return;
    }
    case 0x90: {
        WaveKey& k = keys[key];
        if (k.voice == nullptr) return;
        // Pan and volume are set before the start, so the note does not begin with the previous
        // one's values.
        k.voice->SetPan(PanToDs(controller10));
        // Velocity is scaled by controller 7: velocity 100 with the controller at 64 gives 50.
        k.voice->SetVolume(VolumeToDs(int32_t(float(d2) * volume_factor)));
        // A negative delay counts as none.
        k.voice->Start(NowMs() + uint32_t(std::max(delay, 0)), d2);
        ++k.active;
        return;
    }
    // Values are stored for later notes and also applied to voices that are sounding.
    case 0xB0:
        if (d1 == 7) {
            controller7 = d2;
            volume_factor = float(d2) / 127.0f;
            for (WaveKey& k : keys)
                if (k.voice && k.voice->IsPlaying()) k.voice->SetVolume(VolumeToDs(d2));
        } else if (d1 == 10) {
            controller10 = d2;
            for (WaveKey& k : keys)
                if (k.voice && k.voice->IsPlaying()) k.voice->SetPan(PanToDs(d2));
        }
        return;
    case 0xE0: {
        const int32_t cents = WavePlayerBendCents(d1, d2);
        for (WaveKey& k : keys)
            if (k.voice && k.voice->IsPlaying())
                k.voice->SetFrequency(
                    WavePlayerKeyFrequency(cents, k.voice->sound->format.samples_per_second));
        return;
    }
    default:
        return;
    }
}

void WavePlayer::StopAll() {
    for (WaveKey& k : keys) {
        // Stops keys with hold set as well, which a note-off would not.
        if (k.voice) k.voice->Stop();
        k.active = 0;
    }
}

int32_t WavePlayer::DeviceNameAt(int n, char* buffer, int length) {
    if (n < 0 || n >= kapids::CDdDevice::CountDevices(kapids::kKapiOutput)) return kWpInvalidRange;
    if (!kapids::CDdDevice::GetName(n, kapids::kKapiOutput, buffer, length)) return kWpNoDevice;
    return kWpNoError;
}

int32_t WavePlayer::OpenDevice(int n) {
    // An index outside the device list leaves this null, which closes the current device and
    // detaches every voice.
    kapids::CDdSound* d = nullptr;
    if (n >= 0 && n < kapids::CDdDevice::CountDevices(kapids::kKapiOutput)) {
        if (device && device->Name() == [&] {
                char name[256] = {};
                kapids::CDdDevice::GetName(n, kapids::kKapiOutput, name, 255);
                return std::string(name);
            }())
            return kWpNoError;
        if (!kapids::CDdSound::Open(n, kapids::kKapiOutput, &d)) return kWpCantAccessDevice;
    }
    if (d == device) return kWpNoError;
    // The voices move over before the old device is released, since their buffers still belong to
    // it.
    for (WaveKey& k : keys)
        if (k.voice) k.voice->AttachDevice(d);
    if (device) device->Release();
    device = d;
    return kWpNoError;
}

} // namespace mizar::audio
