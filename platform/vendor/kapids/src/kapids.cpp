/*
 * Mixes client-filled sound buffers into a stereo output, driven by a device callback or, offline,
 * by the caller. A client waits for a buffer's event, claims a segment with GetTransfer, writes
 * its bytes and hands it back with CompleteTransfer, which converts them to floats. MixBlock then
 * runs the started buffers through the resampler, adds them to the output and frees used segments,
 * which sets the event again. The device's mutex guards the buffer list and the play state of its
 * buffers. Volume, pan and frequency are atomics, so they can change without that lock.
 */
#include "platform/vendor/kapids/kapids.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/audio/audio_device.h"
#include "platform/core/clock.h"

namespace mizar::platform::kapids {
namespace {

constexpr long kVersion = 1;
constexpr int32_t kDeviceRate = 44100;
constexpr int32_t kDeviceBlock = 256;
constexpr int32_t kMinDs = -10000, kMaxDs = 10000;

struct Library {
    std::atomic<int32_t> initialised{0};
    std::atomic<Resampler> resampler{nullptr};
};
// Built on first use, so the setters work whatever the order of static initialisation.
Library& L() {
    static Library l;
    return l;
}

// Without an installed kernel: linear interpolation, two frames of history in the state.
struct LinearState {
    // Position of the next output between `last` (0) and the following input frame (1). It may
    // stay at 1 or above between calls, until more input arrives.
    double phase = 0.0;
    // The newest input frame consumed, left then right. Keeping it lets interpolation run across a
    // segment boundary without a click.
    float last[2] = {};
    bool primed = false;
};
// The state lives in the raw bytes each buffer reserves, so it must fit there.
static_assert(sizeof(LinearState) <= kResamplerStateBytes);

// Interpolates between the last consumed frame and the next unread one. With step 0.5 and inputs 0
// and 1, the first frame primes the state, the outputs are 0 and 0.5, then the phase reaches 1,
// the second frame is consumed and the call ends with two made and two consumed.
int32_t LinearResample(void* state, bool restart, float* out_l, float* out_r, int32_t out_count,
                       const float* in_l, const float* in_r, int32_t in_count, double step,
                       int32_t* consumed) {
    auto* s = static_cast<LinearState*>(state);
    if (restart) *s = LinearState{};
    int32_t next = 0, made = 0;
    if (!s->primed && in_count > 0) {
        s->last[0] = in_l[0];
        s->last[1] = in_r ? in_r[0] : 0.0f;
        s->primed = true;
        next = 1;
    }
    while (made < out_count && s->primed) {
        while (s->phase >= 1.0 && next < in_count) {
            s->last[0] = in_l[next];
            if (in_r) s->last[1] = in_r[next];
            ++next;
            s->phase -= 1.0;
        }
        // An output needs its right-hand neighbour, so the call stops when input runs out and the
        // phase carries over to the next segment.
        if (s->phase >= 1.0 || next >= in_count) break;
        const float f = float(s->phase);
        out_l[made] = s->last[0] + (in_l[next] - s->last[0]) * f;
        if (out_r) out_r[made] = in_r ? s->last[1] + (in_r[next] - s->last[1]) * f : out_l[made];
        ++made;
        s->phase += step;
    }
    *consumed = next;
    return made;
}

std::vector<std::string> DeviceNames() {
    return AudioDeviceNames();
}

// Where the wave player's "Wave File" device writes: its own file beside the engine's.
std::string PlayerWavePath() {
    // A variable that is set but empty counts as unset.
    if (const char* env = std::getenv("MIZAR_WAVEPLAYER_OUTPUT"); env != nullptr && *env != 0) return env;
    std::string p = WaveFileDevicePath();
    const size_t dot = p.rfind('.');
    const size_t slash = p.rfind('/');
    // Only a dot after the last slash starts an extension: "/tmp/out.wav" gives
    // "/tmp/out-waveplayer.wav", while "/tmp/a.b/out" loses nothing.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.erase(dot);
    return p + "-waveplayer.wav";
}

// Turns hundredths of a decibel into a linear factor: -2000 is -20 dB and gives 0.1. The lowest
// setting is true silence rather than a factor of 0.00001, and nothing amplifies.
float DsGain(int32_t hundredths) {
    if (hundredths <= kMinDs) return 0.0f;
    if (hundredths >= 0) return 1.0f;
    return float(std::pow(10.0, double(hundredths) / 2000.0));
}

} // namespace

long WPGetDllVersion() {
    return kVersion;
}

bool CDdDevice::DdInitialize() {
    L().initialised.fetch_add(1);
    return true;
}

void CDdDevice::DdUninitialize() {
    if (L().initialised.load() > 0) L().initialised.fetch_sub(1);
}

int32_t CDdDevice::CountDevices(KAPIiomode mode) {
    return mode == kKapiOutput ? int32_t(DeviceNames().size()) : 0;
}

int CDdDevice::GetName(int32_t index, KAPIiomode mode, char* buffer, int32_t length) {
    const std::vector<std::string> names = DeviceNames();
    if (mode != kKapiOutput || index < 0 || index >= int32_t(names.size()) || buffer == nullptr ||
        length <= 0)
        return 0;
    // One byte is kept for the terminator: a nine-character name with length 5 gives four
    // characters, and length 1 gives an empty string.
    const size_t n = std::min(names[size_t(index)].size(), size_t(length - 1));
    std::memcpy(buffer, names[size_t(index)].data(), n);
    buffer[n] = 0;
    return 1;
}

void CDdDevice::SetResampler(Resampler resampler) {
    L().resampler.store(resampler, std::memory_order_release);
}

// ---- CDdSound

bool CDdSound::Open(int32_t index, KAPIiomode mode, CDdSound** out) {
    // The result is cleared before the other checks, so a caller sees null after any later
    // failure.
    if (out == nullptr) return false;
    *out = nullptr;
    const std::vector<std::string> names = DeviceNames();
    if (mode != kKapiOutput || index < 0 || index >= int32_t(names.size())) return false;
    auto* sound = new CDdSound();
    sound->name_ = names[size_t(index)];
    sound->device_ = sound->name_ == "Wave File" ? WaveFileDeviceCreate(PlayerWavePath())
                                                 : AudioDeviceCreate(sound->name_);
    AudioDevice* d = sound->device_.get();
    if (d == nullptr || d->MaxOutputs() < 2) {
        // The new object still has its single reference, so releasing it deletes it together with
        // the device.
        sound->Release();
        return false;
    }
    int32_t rate = kDeviceRate;
    if (!d->CanRate(rate)) rate = 48000;
    // The block also sets the scratch size below; the limits are 64 and 1024 frames.
    const int32_t block = std::clamp(d->PreferredBlock(), 64, kDeviceBlock * 4);
    sound->rate_ = rate;
    sound->clocked_ = d->HasClock();
    // The scratch must have its size before the device starts, because MixBlock divides its work
    // by it and does not allocate on the device thread.
    sound->mix_[0].assign(size_t(block), 0.0f);
    sound->mix_[1].assign(size_t(block), 0.0f);
    if (!d->Open(rate, 0, 2, block, &CDdSound::DeviceBlock, sound)) {
        sound->Release();
        return false;
    }
    // Installed before Start, so the device can already ask about waiting buffers when it begins.
    d->SetReadyRoutine(&CDdSound::DeviceReady, sound);
    if (!d->Start()) {
        sound->Release();
        return false;
    }
    *out = sound;
    return true;
}

CDdSound* CDdSound::CreateOffline(int32_t rate) {
    auto* sound = new CDdSound();
    sound->name_ = "Offline";
    sound->rate_ = rate > 0 ? rate : kDeviceRate;
    sound->clocked_ = false;
    sound->mix_[0].assign(size_t(kDeviceBlock) * 4, 0.0f);
    sound->mix_[1].assign(size_t(kDeviceBlock) * 4, 0.0f);
    return sound;
}

CDdSound::~CDdSound() {
    // Closed while the mutex and scratch that its callback uses still exist.
    if (device_) device_->Close();
}

void CDdSound::AddRef() {
    refs_.fetch_add(1, std::memory_order_relaxed);
}

void CDdSound::Release() {
    // Acquire and release ordering lets the thread that drops the last reference see the others'
    // writes before it deletes.
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

uint32_t CDdSound::NowMs() const {
    if (!clocked_) {
        const int64_t frames =
            device_ ? device_->SamplePosition() : offline_frames_.load(std::memory_order_acquire);
        // The product is taken in 64 bits, as frames times 1000 would overflow 32 bits after about
        // a minute and a half. At 44100 Hz, 22050 frames give 500 ms.
        return uint32_t(frames * 1000 / rate_);
    }
    return uint32_t(MicrosecondsNow() / 1000);
}

// Takes the first free slot and fails when the table is full.
bool CDdSound::Attach(CDdBuffer* buffer) {
    std::lock_guard<std::mutex> g(mutex_);
    for (CDdBuffer*& b : buffers_)
        if (b == nullptr) {
            b = buffer;
            return true;
        }
    return false;
}

// Once this returns the mixer can no longer reach the buffer, since MixBlock holds the same mutex
// while it walks the list. A buffer still waiting for its first segment also gives up its count,
// or DeviceReady would keep answering false.
void CDdSound::Detach(CDdBuffer* buffer) {
    std::lock_guard<std::mutex> g(mutex_);
    for (CDdBuffer*& b : buffers_)
        if (b == buffer) b = nullptr;
    if (buffer->starting_) starting_.fetch_sub(1);
    buffer->starting_ = false;
}

bool CDdSound::DeviceReady(void* context) {
    // A file waits for the first segment of a buffer just started, so it begins at "now".
    return static_cast<CDdSound*>(context)->starting_.load(std::memory_order_acquire) == 0;
}

void CDdSound::DeviceBlock(void* context, int half) {
    auto* self = static_cast<CDdSound*>(context);
    AudioDevice* d = self->device_.get();
    float* left = d->Buffer(false, 0, half);
    float* right = d->Buffer(false, 1, half);
    if (left == nullptr || right == nullptr) return;
    self->MixBlock(left, right, d->block());
}

// Mixing adds to the output, so both sides are cleared first. Blocks larger than the scratch are
// split: 2500 frames with a scratch of 1024 go as 1024, 1024 and 452.
void CDdSound::MixBlock(float* left, float* right, int32_t frames) noexcept {
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);
    std::lock_guard<std::mutex> g(mutex_);
    const int32_t scratch = int32_t(mix_[0].size());
    for (int32_t at = 0; at < frames; at += scratch) {
        const int32_t n = std::min(scratch, frames - at);
        for (CDdBuffer* b : buffers_)
            if (b != nullptr) b->MixLocked(left + at, right + at, n, mix_[0].data(), mix_[1].data());
    }
    // With no device this count is the clock that NowMs reads.
    if (!device_) offline_frames_.fetch_add(frames, std::memory_order_acq_rel);
}

// ---- CDdBuffer

CDdBuffer::CDdBuffer(CDdSound* device, const BufferDescription& description, int32_t segments) {
    // Every early return leaves `created_` false and `device_` null, so the destructor has nothing
    // to undo.
    if (device == nullptr || description.format == nullptr || segments != 2) return;
    format_ = *description.format;
    const WaveFormat& f = format_;
    if (f.format_tag != 1 || (f.channels != 1 && f.channels != 2) ||
        (f.bits_per_sample != 8 && f.bits_per_sample != 16) ||
        f.block_align != f.channels * f.bits_per_sample / 8 || f.samples_per_second == 0)
        return;
    // Half the buffer, in whole frames: 8192 bytes of 16-bit stereo (4 bytes a frame) make 2048
    // frames, 1024 a segment.
    segment_frames_ = int32_t(description.buffer_bytes / f.block_align / 2);
    if (segment_frames_ <= 0) return;
    try {
        for (Segment& s : segments_) {
            s.staging.assign(size_t(segment_frames_) * f.block_align, 0);
            for (int c = 0; c < f.channels; ++c)
                s.samples[c].assign(size_t(segment_frames_), 0.0f);
        }
    } catch (const std::bad_alloc&) {
        return;
    }
    frequency_.store(f.samples_per_second);
    device_ = device;
    device_->AddRef();
    // Comes last because the device thread can see the buffer from here on; its segments are ready
    // and it is not playing yet.
    created_ = device_->Attach(this);
    if (!created_) {
        device_->Release();
        device_ = nullptr;
    }
}

CDdBuffer::~CDdBuffer() {
    if (device_ == nullptr) return;
    device_->Detach(this);
    device_->Release();
}

// Sets the event at most once for a given transfer number, and only when the segment it falls on
// is free. Even transfers use segment 0, odd ones segment 1. The caller holds the device's lock.
void CDdBuffer::SignalIfWantedLocked() {
    if (!playing_ || signalled_ == next_fill_) return;
    if (segments_[next_fill_ & 1].state != kFree) return;
    signalled_ = next_fill_;
    event_.set();
}

// Hands out transfers strictly in order. The pointer is kept and its frame count read again in
// CompleteTransfer, so the client's structure must live until then.
bool CDdBuffer::GetTransfer(int32_t index, KAPIxfer* xfer, int32_t) {
    if (!created_ || xfer == nullptr) return false;
    std::lock_guard<std::mutex> g(device_->mutex_);
    Segment& s = segments_[index & 1];
    if (!playing_ || index != next_fill_ || s.state != kFree) return false;
    s.state = kClaimed;
    // Lets CompleteTransfer tell a transfer of this play from one left over after a stop or
    // restart.
    s.generation = generation_;
    s.xfer = xfer;
    xfer->data = s.staging.data();
    xfer->segment = index & 1;
    xfer->frames = segment_frames_;
    return true;
}

void CDdBuffer::Convert(Segment& s, int32_t frames) {
    const uint8_t* p = s.staging.data();
    const int channels = format_.channels;
    if (format_.bits_per_sample == 16) {
        for (int32_t f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c, p += 2)
                s.samples[c][size_t(f)] = float(int16_t(uint16_t(p[0] | p[1] << 8))) / 32768.0f;
    } else {
        for (int32_t f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c, ++p)
                s.samples[c][size_t(f)] = float(int(*p) - 128) / 128.0f;
    }
}

// Works in two locked parts with the conversion between them, so the device thread is not held up
// by it. The play may stop or restart in that gap, hence the second look at state and generation.
bool CDdBuffer::CompleteTransfer(int32_t index) {
    if (!created_) return false;
    Segment& s = segments_[index & 1];
    int32_t frames = 0;
    {
        std::lock_guard<std::mutex> g(device_->mutex_);
        if (s.state != kClaimed || s.xfer == nullptr) return false;
        // The client's count is limited to the segment, which keeps Convert inside both arrays.
        frames = std::clamp(s.xfer->frames, 0, segment_frames_);
    }
    // The segment is the client's while claimed: the device never reads it.
    Convert(s, frames);
    std::lock_guard<std::mutex> g(device_->mutex_);
    if (s.state != kClaimed) return false;
    s.xfer = nullptr;
    if (s.generation != generation_ || !playing_) {
        // A transfer of a play that has since been stopped or restarted: dropped.
        s.state = kFree;
        SignalIfWantedLocked();
        return true;
    }
    s.frames = frames;
    s.state = frames > 0 ? kFilled : kFree;
    ++next_fill_;
    // The first completed transfer lets the mixer start and ends this buffer's hold on
    // DeviceReady.
    if (starting_) {
        starting_ = false;
        device_->starting_.fetch_sub(1, std::memory_order_release);
    }
    SignalIfWantedLocked();
    return true;
}

bool CDdBuffer::BeforeStart(bool) {
    if (!created_) return false;
    std::lock_guard<std::mutex> g(device_->mutex_);
    // Makes any transfer still in the client's hands stale.
    ++generation_;
    for (Segment& s : segments_)
        if (s.state == kFilled) s.state = kFree;
    next_fill_ = 0;
    signalled_ = -1;
    play_segment_ = 0;
    read_offset_ = 0;
    restart_ = true;
    playing_ = true;
    // Starting again before the first transfer arrived must not count the buffer twice.
    if (!starting_) device_->starting_.fetch_add(1, std::memory_order_acq_rel);
    starting_ = true;
    // A segment still claimed by a dropped transfer is freed when that transfer completes.
    if (segments_[0].state == kFree) {
        signalled_ = 0;
        event_.set();
    }
    return true;
}

void CDdBuffer::Stop() {
    if (!created_) return;
    std::lock_guard<std::mutex> g(device_->mutex_);
    ++generation_;
    playing_ = false;
    // A stopped buffer will get no first segment, so it must not keep the device waiting.
    if (starting_) device_->starting_.fetch_sub(1, std::memory_order_release);
    starting_ = false;
    for (Segment& s : segments_)
        if (s.state == kFilled) s.state = kFree;
}

bool CDdBuffer::IsPlaying() const {
    if (!created_) return false;
    std::lock_guard<std::mutex> g(device_->mutex_);
    return playing_;
}

bool CDdBuffer::SetVolume(int32_t volume) {
    volume_.store(std::clamp(volume, kMinDs, 0), std::memory_order_relaxed);
    return created_;
}

bool CDdBuffer::SetPan(int32_t pan) {
    pan_.store(std::clamp(pan, kMinDs, kMaxDs), std::memory_order_relaxed);
    return created_;
}

bool CDdBuffer::SetFrequency(uint32_t frequency) {
    // Out-of-range rates are refused and the old one stays, unlike volume and pan, which are
    // clamped.
    if (frequency < 100 || frequency > 200000) return false;
    frequency_.store(frequency, std::memory_order_relaxed);
    return created_;
}

// Resamples into the scratch first, then adds with gain. Runs under the device's lock, taken by
// MixBlock.
void CDdBuffer::MixLocked(float* left, float* right, int32_t frames, float* sl, float* sr) noexcept {
    if (!playing_ || starting_) return;
    const Resampler resample = L().resampler.load(std::memory_order_acquire);
    const Resampler run = resample != nullptr ? resample : &LinearResample;
    // Input frames per output frame: 22050 Hz data on a 44100 Hz device steps by 0.5.
    const double step = double(frequency_.load(std::memory_order_relaxed)) / double(device_->rate_);
    const bool stereo = format_.channels == 2;
    int32_t made = 0;
    while (made < frames) {
        Segment& s = segments_[play_segment_];
        // The play segment does not advance, so playback resumes here once it is filled.
        if (s.state != kFilled) break; // not refilled in time: silence
        const int32_t available = s.frames - read_offset_;
        int32_t consumed = 0;
        const int32_t n =
            run(resampler_state_, restart_, sl + made, stereo ? sr + made : nullptr, frames - made,
                s.samples[0].data() + read_offset_, stereo ? s.samples[1].data() + read_offset_ : nullptr,
                available, step, &consumed);
        restart_ = false;
        // An installed resampler's count is clamped so the offset cannot leave the segment.
        read_offset_ += std::clamp(consumed, 0, available);
        made += std::max(n, 0);
        if (read_offset_ >= s.frames) {
            s.state = kFree;
            play_segment_ ^= 1;
            read_offset_ = 0;
            SignalIfWantedLocked();
        } else if (n <= 0) {
            // Without output and with input left over, another pass could repeat forever.
            break;
        }
    }
    if (made == 0) return;
    if (!stereo) std::copy(sl, sl + made, sr);
    const float gain = DsGain(volume_.load(std::memory_order_relaxed));
    const int32_t pan = pan_.load(std::memory_order_relaxed);
    // Pan only attenuates the opposite side: 2000 leaves the right alone and scales the left by
    // 0.1.
    const float gl = gain * (pan > 0 ? DsGain(-pan) : 1.0f);
    const float gr = gain * (pan < 0 ? DsGain(pan) : 1.0f);
    for (int32_t i = 0; i < made; ++i) {
        left[i] += sl[i] * gl;
        right[i] += sr[i] * gr;
    }
}

} // namespace mizar::platform::kapids
