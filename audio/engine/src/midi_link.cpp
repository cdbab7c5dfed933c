#include "audio/engine/midi_link.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/core/clock.h"

namespace mizar::audio {

namespace {

constexpr uint32_t kClickOwnerTimeoutMs = 250;

struct LinkState {
    std::atomic<int32_t> block{kClickDefaultBlock};
    std::atomic<int32_t> rate{kClickDefaultRate};
    std::atomic<int32_t> lane_lead{0};
    std::atomic<int32_t> play_position{0};
    std::atomic<uint32_t> play_serial{0};
    std::atomic<bool> running{false};
    std::atomic<uint64_t> tempo_hold{0};
    std::atomic<AudioTickRoutine> tick{nullptr};
    std::atomic<const void*> renderer{nullptr};
    std::atomic<uint32_t> rendered_at{0}; // the renderer's last claim, coarse milliseconds
    std::atomic<int64_t> tick_position{0};
    std::atomic<int32_t> tick_rate{kClickDefaultRate};
    // Single-producer (the engine tick) ring of triggers, single consumer (the audio callback).
    struct Trigger {
        int kind;
        int32_t delay;
        uint32_t play;      // the play the click belongs to
        int64_t play_frame; // its frame counted from that play's start, or kNoPlayFrame
    };
    Trigger ring[kClickRing] = {};
    std::atomic<uint32_t> write{0}, read{0};
    // Clicks sounding now: kind and frames played; -1 free.
    struct Voice {
        int kind = -1;
        int32_t at = 0; // frames into the sound (negative: frames still to wait)
    };
    Voice voices[kClickRing];
    // The renderer's own frame count (heard blocks only) and, per play, the count at which the
    // play's frame 0 lies: the first click of a play fixes it, the later ones land on their frames.
    int64_t rendered = 0;
    int64_t anchor = 0;
    uint32_t anchor_play = 0;
    bool anchored = false;
    AudioClickCounters counters;
};

LinkState& L() {
    static LinkState s;
    return s;
}

AudioClickSounds make_sounds() {
    AudioClickSounds c{};
    // A decaying sine burst per kind; the bar an octave above the beat, the division below it.
    static constexpr double kPitch[kClickKinds] = {2000.0, 1000.0, 750.0};
    static constexpr double kLevel[kClickKinds] = {0.7, 0.5, 0.35};
    constexpr double kTwoPi = 6.283185307179586;
    for (int k = 0; k < kClickKinds; ++k)
        for (int i = 0; i < AudioClickSounds::kFrames; ++i) {
            double t = double(i) / kClickDefaultRate;
            double env = std::exp(-t * 250.0);
            c.sound[k][i] = float(kLevel[k] * env * std::sin(kTwoPi * kPitch[k] * t));
        }
    return c;
}

} // namespace

void AudioEnginePublishBlockTiming(int32_t block_size, int32_t sample_rate) {
    if (block_size > 0) L().block.store(block_size);
    if (sample_rate > 0) L().rate.store(sample_rate);
    L().running.store(true);
}

void AudioEnginePublishStopped() {
    L().running.store(false);
}

void AudioEnginePublishLaneLead(int32_t frames) {
    L().lane_lead.store(std::max(frames, 0));
}

int32_t AudioEngineLaneLead() {
    return L().lane_lead.load();
}

bool AudioEngineRunsTick() {
    return L().running.load();
}

AudioBlockTiming AudioEngineBlockTiming() {
    return {L().block.load(), L().rate.load()};
}

int64_t AudioBlockMicroseconds() {
    AudioBlockTiming t = AudioEngineBlockTiming();
    return int64_t(t.block_size) * 1000000 / t.sample_rate;
}

void AudioEngineSetPlayPosition(int32_t position) {
    L().play_position.store(position);
    L().play_serial.fetch_add(1, std::memory_order_acq_rel);
}
uint32_t AudioEnginePlaySerial() {
    return L().play_serial.load(std::memory_order_acquire);
}
int32_t AudioEnginePlayPosition() {
    return L().play_position.load();
}

void AudioEngineSetTempoHold(uint64_t until_us) {
    L().tempo_hold.store(until_us);
}
uint64_t AudioEngineTempoHold() {
    return L().tempo_hold.load();
}

const AudioClickSounds& ClickSounds() {
    static const AudioClickSounds sounds = make_sounds();
    return sounds;
}

AudioClickCounters& ClickCounters() {
    return L().counters;
}

bool AudioClickTrigger(int kind, int32_t delay_frames) {
    return AudioClickTriggerAt(kind, delay_frames, 0, kNoPlayFrame);
}

bool AudioClickTriggerAt(int kind, int32_t delay_frames, uint32_t play, int64_t play_frame) {
    LinkState& s = L();
    if (kind < 0 || kind >= kClickKinds) return false;
    uint32_t w = s.write.load(std::memory_order_relaxed);
    if (w - s.read.load(std::memory_order_acquire) >= kClickRing) {
        s.counters.refused.fetch_add(1);
        return false;
    }
    s.ring[w % kClickRing] = {kind, delay_frames > 0 ? delay_frames : 0, play, play_frame};
    s.write.store(w + 1, std::memory_order_release);
    s.counters.triggered.fetch_add(1);
    return true;
}

void AudioEngineSetTickRoutine(AudioTickRoutine routine) {
    L().tick.store(routine, std::memory_order_release);
}
AudioTickRoutine AudioEngineTickRoutine() {
    return L().tick.load(std::memory_order_acquire);
}

void AudioEngineRunTick(const AudioTickBlock& block) noexcept {
    LinkState& s = L();
    s.tick_rate.store(block.rate, std::memory_order_relaxed);
    s.tick_position.store(block.position, std::memory_order_release);
    if (AudioTickRoutine r = s.tick.load(std::memory_order_acquire)) r(block);
}
int64_t AudioEngineTickPosition() {
    return L().tick_position.load(std::memory_order_acquire);
}
int32_t AudioEngineTickRate() {
    return L().tick_rate.load(std::memory_order_relaxed);
}

bool AudioClickRender(float* out, int frames) {
    LinkState& s = L();
    const AudioClickSounds& sounds = ClickSounds();
    // Farther than this from where the clock puts it, a click's frame belongs to another
    // timeline (the stream restarted under the play): the clock's estimate starts a new one.
    const int64_t tolerance = AudioEngineBlockTiming().sample_rate;
    const int64_t here = s.rendered;
    uint32_t r = s.read.load(std::memory_order_relaxed);
    uint32_t w = s.write.load(std::memory_order_acquire);
    for (; r != w; ++r) {
        const auto& t = s.ring[r % kClickRing];
        const int64_t estimate = here + t.delay;
        int64_t start = estimate;
        if (t.play_frame != kNoPlayFrame) {
            if (s.anchored && s.anchor_play == t.play &&
                std::abs(s.anchor + t.play_frame - estimate) <= tolerance) {
                start = s.anchor + t.play_frame;
            } else {
                s.anchor = estimate - t.play_frame;
                s.anchor_play = t.play;
                s.anchored = true;
            }
        }
        bool placed = false;
        for (auto& v : s.voices)
            if (v.kind < 0) {
                v.kind = t.kind;
                // A click already due sounds whole from the block's start.
                v.at = start <= here ? 0 : -int32_t(std::min<int64_t>(start - here, 1 << 24));
                placed = true;
                break;
            }
        if (!placed) s.counters.lost.fetch_add(1, std::memory_order_relaxed);
    }
    s.read.store(r, std::memory_order_release);
    s.rendered = here + frames;
    bool sounded = false;
    for (auto& v : s.voices) {
        if (v.kind < 0) continue;
        for (int i = 0; i < frames; ++i) {
            int32_t at = v.at + i;
            if (at >= AudioClickSounds::kFrames) break;
            if (at >= 0) {
                out[i] += sounds.sound[v.kind][at];
                sounded = true;
            }
        }
        v.at += frames;
        if (v.at >= AudioClickSounds::kFrames) v.kind = -1;
    }
    return sounded;
}

bool AudioClickClaim(const void* renderer) {
    LinkState& s = L();
    const uint32_t now = platform::TickCount();
    const void* owner = s.renderer.load(std::memory_order_acquire);
    // An engine that stopped rendering (closed, its graph kept) leaves the click to the next.
    if (owner != renderer &&
        (owner == nullptr ||
         platform::TicksElapsed(s.rendered_at.load(std::memory_order_relaxed), now, kClickOwnerTimeoutMs)))
        if (!s.renderer.compare_exchange_strong(owner, renderer)) return false;
    if (s.renderer.load(std::memory_order_relaxed) != renderer) return false;
    s.rendered_at.store(now, std::memory_order_relaxed);
    return true;
}

void AudioClickLetGo(const void* renderer) {
    const void* expected = renderer;
    L().renderer.compare_exchange_strong(expected, nullptr);
}

void AudioClickReset() {
    LinkState& s = L();
    s.read.store(s.write.load());
    for (auto& v : s.voices)
        v.kind = -1;
    s.anchored = false;
    s.counters.triggered = 0;
    s.counters.refused = 0;
    s.counters.lost = 0;
}

} // namespace mizar::audio
