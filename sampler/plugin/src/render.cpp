#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

#include "plugins/framework/sampler_voice_filter.h"
#include "sampler/instrument.h"
#include "sampler/keymap.h"
#include "sampler/plugin/sampler_plugin.h"
#include "sampler/sample_memory.h"
#include "sampler/sampler_state.h"

namespace mizar::sampler {

namespace {

constexpr int32_t kCacheFrames = 256;

// 10^(-k/20) for k = 0..66, then silence.
const std::array<double, 68>& DbTable() {
    static const auto t = [] {
        std::array<double, 68> a{};
        for (int k = 0; k <= 66; ++k)
            a[size_t(k)] = std::pow(10.0, -k / 20.0);
        a[67] = 0.0;
        return a;
    }();
    return t;
}

double TableAt(double x) {
    if (x <= 0.0) return 1.0;
    if (x >= 66.0) return 0.0;
    const auto& t = DbTable();
    const int k = int(x);
    const double f = x - k;
    return t[size_t(k)] + (t[size_t(k) + 1] - t[size_t(k)]) * f;
}

// The table point of a level: decibels below full scale.
double TablePoint(double level) {
    if (level >= 1.0) return 0.0;
    if (level <= 0.0) return 66.0;
    return std::min(66.0, -20.0 * std::log10(level));
}

bool IsNoteOff(const SamplerEvent& e) {
    return e.status == 0x80 || (e.status == 0x90 && e.data2 == 0);
}

} // namespace

// The event queue.

bool SamplerEventMustKeep(const SamplerEvent& e) noexcept {
    return IsNoteOff(e) || (e.status == 0xB0 && e.data1 == 123);
}

bool SamplerEventQueue::Push(const SamplerEvent& e) noexcept {
    const uint32_t w = write.load(std::memory_order_relaxed);
    if (w - read.load(std::memory_order_acquire) >= uint32_t(kSamplerRingSize)) return false;
    events[w % kSamplerRingSize] = e;
    write.store(w + 1, std::memory_order_release);
    return true;
}

const SamplerEvent* SamplerEventQueue::Peek() const noexcept {
    const uint32_t r = read.load(std::memory_order_relaxed);
    if (r == write.load(std::memory_order_acquire)) return nullptr;
    return &events[r % kSamplerRingSize];
}

bool SamplerEventRing::Push(const SamplerEvent& e) noexcept {
    // Once a note-off waits in the reserve, later note-offs follow it there, keeping their order.
    if (SamplerEventMustKeep(e) && (reserve.Count() > 0 || !main.Push(e))) {
        if (reserve.Push(e)) return true;
    } else if (!SamplerEventMustKeep(e) && main.Push(e)) {
        return true;
    } else if (SamplerEventMustKeep(e)) {
        return true;
    }
    refused.fetch_add(1, std::memory_order_relaxed);
    return false;
}

const SamplerEvent* SamplerEventRing::Next(int64_t end, bool* from_reserve) const noexcept {
    const SamplerEvent* a = main.Peek();
    const SamplerEvent* b = reserve.Peek();
    if (a && a->time >= end) a = nullptr;
    if (b && b->time >= end) b = nullptr;
    if (a && (!b || a->time <= b->time)) {
        *from_reserve = false;
        return a;
    }
    *from_reserve = b != nullptr;
    return b;
}

// Envelopes.

void SamplerEnvelopeStart(SamplerEnvelope& e, int64_t attack, int64_t decay, double sustain, int64_t release,
                          float curve, bool exponential, int64_t start_position) noexcept {
    e = SamplerEnvelope{};
    e.exponential = exponential;
    e.curve = curve;
    e.attack = attack;
    e.position = start_position;
    e.attack_end = attack;
    if (exponential) {
        int k = 0;
        const auto& t = DbTable();
        while (k < 67 && t[size_t(k)] > sustain)
            ++k;
        e.sustain = t[size_t(k)];
        const int64_t seg = k < 20 ? decay : decay * k / 20;
        e.decay_span = k == 0 ? 0 : (k < 20 ? 66 * decay / k : 66 * decay / 20);
        e.decay_end = e.attack_end + seg;
        e.release_length = int64_t(3.3 * double(release));
    } else {
        e.sustain = sustain;
        e.decay_span = int64_t(1.1 * double(decay));
        e.decay_end = e.attack_end + e.decay_span;
        e.release_length = int64_t(1.1 * double(release));
    }
    e.release_start = INT64_MAX / 4;
    e.release_end = INT64_MAX / 4;
    e.level = attack > 0 ? 0.0 : (decay > 0 ? 1.0 : e.sustain);
}

double SamplerEnvelopeNext(SamplerEnvelope& e) noexcept {
    const int64_t p = e.position++;
    double level;
    if (p >= e.release_start) {
        const int64_t len = e.release_end - e.release_start;
        const int64_t t = p - e.release_start;
        if (t >= len || len <= 0) {
            level = 0.0;
        } else if (e.exponential) {
            level = TableAt(TablePoint(e.release_level) + 66.0 * double(t) / double(len));
        } else {
            level = e.release_level * double(len - t) / double(len);
        }
    } else if (p < e.attack_end) {
        level = SamplerFadeShape(double(p) / double(e.attack), e.curve);
    } else if (p < e.decay_end) {
        const double t = double(p - e.attack_end);
        if (e.exponential)
            level = e.decay_span > 0 ? TableAt(t * 66.0 / double(e.decay_span)) : e.sustain;
        else
            level = e.decay_span > 0
                        ? (double(e.decay_span) - t) / double(e.decay_span) * (1 - e.sustain) + e.sustain
                        : e.sustain;
    } else {
        level = e.sustain;
    }
    e.level = level;
    return level;
}

int64_t SamplerEnvelopeRelease(SamplerEnvelope& e, int64_t time, int64_t forced_length) noexcept {
    if (forced_length < 0) {
        if (e.position <= e.release_start) {
            if (e.position > time) e.position = time;
            e.release_start = time;
            e.release_end = time + e.release_length;
            e.release_level = e.level;
        }
        return e.release_end;
    }
    if (e.forced) return e.release_end;
    e.forced = true;
    e.release_level = e.level;
    e.release_start = e.position;
    e.release_end = e.position + (e.exponential ? int64_t(3.3 * double(forced_length)) : forced_length);
    return e.release_end;
}

bool SamplerEnvelopeDone(const SamplerEnvelope& e) noexcept {
    return e.position >= e.release_end || (e.position > e.release_start && e.level <= 0.0);
}

int32_t SamplerLinearResample(SamplerResampleState& s, float* out, int32_t out_count, double base,
                              double rate, const float* source, int32_t source_count, int32_t stride,
                              int32_t* consumed) noexcept {
    int32_t used = 0, produced = 0;
    if (!s.primed) {
        if (source_count < 1) {
            *consumed = 0;
            return 0;
        }
        s.previous = s.current = source[0];
        s.fraction = 0.0;
        used = 1;
        s.primed = true;
    }
    while (produced < out_count) {
        while (s.fraction >= base) {
            if (used >= source_count) goto done;
            s.previous = s.current;
            s.current = source[int64_t(used) * stride];
            ++used;
            s.fraction -= base;
        }
        out[produced++] = float(((base - s.fraction) * s.previous + s.fraction * s.current) / base);
        s.fraction += rate;
    }
done:
    *consumed = used;
    return produced;
}

// Opening and closing.

int32_t SamplerPlugin::OpenPlugin(int32_t block_size, int32_t sample_rate, int32_t block2) {
    ClosePlugin();
    SamplerBuildDefaultInstrument();
    if (Sampler().vsm == nullptr) options_max_ = 22;
    const int32_t block = std::max({block_size, block2, 1});
    rate_ = sample_rate > 0 ? sample_rate : 44100;
    fast_release_ = int32_t(rate_ * 0.004);
    time25_ = int32_t(rate_ * 0.025);
    const int32_t limit = rate_ < 65536 ? 128 : rate_ < 131072 ? 256 : 512;
    slice_ = block;
    while (slice_ > limit)
        slice_ /= 2;
    block_size_ = block;
    work_.reset(new (std::nothrow) float[size_t(2 * std::max(block, slice_))]);
    source_.reset(new (std::nothrow) float[size_t(kSamplerVoiceCount) * kCacheFrames * 2]);
    if (!work_ || !source_) {
        ClosePlugin();
        return kSamplerErrMemory;
    }
    free_ = active_ = nullptr;
    voice_count_ = 0;
    for (int32_t i = 0; i < kSamplerVoiceCount; ++i) {
        SamplerVoice& v = voices_[i];
        try {
            v.filter = std::make_unique<plugins::SamplerVoiceFilter>(slice_, float(rate_));
        } catch (const std::bad_alloc&) {
            break;
        }
        v.next = free_;
        free_ = &v;
        ++voice_count_;
    }
    open_ = true;
    SetTempo(tempo_);
    ResetParameters(false);
    reset_request_.store(true);
    return 0;
}

int32_t SamplerPlugin::ClosePlugin() {
    WaitForBlock();
    for (SamplerVoice& v : voices_)
        v.filter.reset();
    free_ = active_ = nullptr;
    voice_count_ = 0;
    work_.reset();
    source_.reset();
    open_ = false;
    switching_.store(false);
    return 0;
}

int32_t SamplerPlugin::SetChannelCounts(int16_t inputs, int16_t outputs) {
    input_count = inputs;
    output_count = outputs;
    return outputs > 1 ? int32_t((1u << std::min<int32_t>(outputs, 10)) - 1) : 0;
}

int32_t SamplerPlugin::Flush() {
    reset_request_.store(true);
    ring_.Clear();
    if (instrument_) std::memset(instrument_->voices_on_key, 0, sizeof instrument_->voices_on_key);
    return 0;
}

void SamplerPlugin::QueueEvents(const void* list, int32_t count, int32_t) {
    const auto* events = static_cast<const audio::PluginMidiEvent*>(list);
    for (int32_t i = 0; events && i < count; ++i) {
        SamplerEvent e;
        e.time = int32_t(next_position_ + events[i].position);
        e.status = uint8_t(events[i].status & 0xF0);
        e.data1 = events[i].data1;
        e.data2 = events[i].data2;
        e.detune = int8_t(events[i].data3);
        ring_.Push(e);
    }
}

int32_t SamplerPlugin::active_voices() const {
    int32_t n = 0;
    for (const SamplerVoice* v = active_; v; v = v->next)
        ++n;
    return n;
}

// Rendering.

void SamplerPlugin::Process(float* const*, float* const* outputs, int32_t position, int32_t frames, void*,
                            int32_t) noexcept {
    const int32_t channels = std::clamp<int32_t>(output_count, 1, 2);
    Render(outputs, channels, position, frames);
    next_position_ = int64_t(position) + frames;
}

void SamplerPlugin::ResetRenderState(bool free_voices) noexcept {
    bend_ = 0;
    bend_cents_ = bend_target_ = 0.0;
    bend_glide_left_ = 0;
    hold_ = false;
    std::memset(controllers_, 0, sizeof controllers_);
    if (!free_voices) return;
    while (active_) {
        SamplerVoice* v = active_;
        active_ = v->next;
        v->next = free_;
        free_ = v;
    }
}

void SamplerPlugin::Render(float* const* outputs, int32_t channels, int64_t time, int32_t frames) noexcept {
    rendering_.store(true);
    derived_readers_.fetch_add(1);
    const bool blocked = switching_.load() || !open_;
    SamplerInstrument* in = blocked ? nullptr : playing_.load();
    if (in == nullptr && !blocked) in = SamplerDefaultInstrument();
    if (in == nullptr) {
        // No instrument while one is switched: nothing sounds, and no voice survives the switch.
        if (!blocked) ResetRenderState(true);
        for (int32_t c = 0; c < channels; ++c)
            if (outputs[c]) std::fill_n(outputs[c], frames, 0.0f);
    } else {
        if (reset_request_.exchange(false)) {
            ResetRenderState(true);
            remote_cents_ = 0;
        }
        if (remote_clear_.exchange(false)) remote_cents_ = 0;
        key_map_ = SamplerKeyMapAcquire(in);
        render_instrument_ = in;
        for (int32_t done = 0; done < frames;) {
            const int32_t n = std::min(slice_, frames - done);
            float* slice_out[2] = {outputs[0] ? outputs[0] + done : nullptr,
                                   channels > 1 && outputs[1] ? outputs[1] + done : nullptr};
            RenderSlice(slice_out, channels, time + done, n);
            done += n;
        }
        if (key_map_) SamplerKeyMapRelease(in);
        key_map_ = nullptr;
    }
    derived_readers_.fetch_sub(1);
    rendering_.store(false);
}

void SamplerPlugin::ReleaseVoice(SamplerVoice* v, int64_t time, bool fast) noexcept {
    const int64_t at = std::max<int64_t>(time - v->start, 0);
    if (fast) {
        v->fast_release = true;
        SamplerEnvelopeRelease(v->amp, at, fast_release_);
    } else {
        SamplerEnvelopeRelease(v->amp, at, -1);
        SamplerEnvelopeRelease(v->filter_env, at, -1);
    }
}

void SamplerPlugin::StartVoice(SamplerVoice* v, const SamplerKeyMapEntry* entry, int64_t time, int32_t length,
                               int32_t key, int32_t velocity, int32_t detune, float pan) noexcept {
    const SamplerDerived& d = *derived_now_;
    SamplerZone* z = entry->zone;
    SamplerSample* s = z->sample;
    v->entry = entry;
    v->zone = z;
    v->instrument = render_instrument_;
    v->start = time;
    v->one_shot = (z->u8(zone::kFlags) & zone::kOneShot) != 0;
    v->end = length > 0 && !v->one_shot ? time + length : time + kSamplerOpenEnd;
    v->key = key;
    v->velocity = velocity;
    v->detune = detune;
    v->pan_spread = pan;
    float left = entry->left, right = entry->right;
    if (pan < 0) right *= pan + 1.f;
    if (pan > 0) left *= 1.f - pan;
    v->gain_left = v->prev_left = left;
    v->gain_right = v->prev_right = right;
    v->level_state = -1.f;
    v->reverse = (z->u8(zone::kFlags) & zone::kReverse) != 0;
    const int32_t frames = int32_t(s->frames());
    int32_t start = int32_t(std::min<uint32_t>(z->u32(zone::kSampleStart), uint32_t(frames)));
    int32_t end = z->u32(zone::kSampleEnd)
                      ? int32_t(std::min<uint32_t>(z->u32(zone::kSampleEnd), uint32_t(frames)))
                      : frames;
    if (v->reverse) {
        v->start_frame = std::max(end - 1, 0);
        v->end_frame = std::max(start - 1, 0);
    } else {
        v->start_frame = start;
        v->end_frame = end;
    }
    v->frame = v->start_frame;
    const int32_t ls = int32_t(z->u32(zone::kLoopStart)), le = int32_t(z->u32(zone::kLoopEnd));
    if ((z->u8(zone::kLoopFlags) & zone::kLoopOn) && ls < le && !v->one_shot && !v->reverse && le <= frames) {
        v->loop_start = ls;
        v->loop_end = le;
    } else {
        v->loop_start = v->loop_end = 0x7fffffff;
    }
    v->rate = entry->rate;
    v->fast_release = false;
    v->finished = false;
    v->rendered = 0;
    v->resample = SamplerResampleState{};
    v->cache.capacity = kCacheFrames;
    v->cache.first_frame = 0;
    v->cache.frame_count = 0;
    v->cache.sample = nullptr;
    v->cache.data = source_.get() + (v - voices_) * kCacheFrames * 2;
    v->glide_left = v->glide_length = 0;
    if (d.glide_samples > 0 && last_key_ >= 0 && last_key_ != key) {
        v->glide_from = entry->rate * std::pow(2.0, (last_key_ - key) / 12.0);
        v->glide_left = v->glide_length = d.glide_samples;
    }
    const bool full = d.env2_sustain >= 1.0;
    int64_t release = d.env2_release;
    if (!full) release = std::max<int64_t>(release, fast_release_);
    SamplerEnvelopeStart(v->amp, d.env2_attack, d.env2_decay, d.env2_sustain, release, d.attack_curve, true,
                         0);
    SamplerEnvelopeStart(v->filter_env, d.env1_attack, d.env1_decay, d.env1_sustain, d.env1_release,
                         d.attack_curve, false, 0);
    if (v->filter) {
        v->filter->SamplerVoiceFilterSetMode(d.filter_type, d.filter_fat);
        v->filter->SamplerVoiceFilterReset();
    }
    v->cutoff = d.cutoff;
    if (hold_ && !v->one_shot) v->end = time + kSamplerOpenEnd;
}

void SamplerPlugin::StealIfNeeded(SamplerVoice* fresh, int64_t time) noexcept {
    const SamplerDerived& d = *derived_now_;
    int32_t sounding = 0;
    for (SamplerVoice* v = active_; v; v = v->next)
        if (!v->fast_release && !v->finished) ++sounding;
    if (sounding <= d.voices) return;
    auto same_note = [&](const SamplerVoice* v) { return v->key == fresh->key && v->start == fresh->start; };
    SamplerVoice* victim = nullptr;
    for (SamplerVoice* v = active_; v && !victim; v = v->next)
        if (!v->fast_release && !v->finished && !same_note(v) && v->key == fresh->key) victim = v;
    for (SamplerVoice* v = active_; v; v = v->next)
        if (!v->fast_release && !v->finished && !same_note(v) && v->end <= time &&
            (!victim || v->end < victim->end))
            victim = victim && victim->key == fresh->key ? victim : v;
    if (!victim)
        for (SamplerVoice* v = active_; v; v = v->next) // newest first: the last match is the oldest
            if (!v->fast_release && !v->finished && !same_note(v)) victim = v;
    if (!victim) return;
    const int32_t key = victim->key, vel = victim->velocity;
    const int64_t start = victim->start;
    for (SamplerVoice* v = active_; v; v = v->next)
        if (v->key == key && v->velocity == vel && v->start == start) ReleaseVoice(v, time, true);
}

void SamplerPlugin::StartNote(int32_t key, int32_t velocity, int32_t detune, int64_t time,
                              int32_t length) noexcept {
    const SamplerDerived& d = *derived_now_;
    if (key_map_ == nullptr) return;
    int32_t r = 0;
    if (d.random_detune != 0) {
        random_ = random_ * 214013u + 2531011u;
        const int32_t rnd = int16_t(random_ >> 16);
        r = (rnd * d.random_detune) >> 15;
    }
    int32_t count = 1;
    int32_t detunes[8] = {r};
    float pans[8] = {0.f};
    if (d.unison_on && d.unison_count > 1) {
        if (d.mono_mode == 0) {
            count = 2;
            detunes[0] = r;
            detunes[1] = -r;
            pans[0] = -0.75f;
            pans[1] = 0.75f;
        } else {
            count = std::min(d.voices, 8);
            for (int32_t i = 0; i < count && i < d.unison_count; ++i) {
                detunes[i] = int32_t(r * d.unison[i]);
                pans[i] = d.unison[i];
            }
            count = std::min(count, d.unison_count);
        }
    }
    SamplerVoice* newest = nullptr;
    for (const SamplerKeyMapEntry* e = key_map_->keys[key]; e->zone; ++e) {
        SamplerZone* z = e->zone;
        if (!z->sample) continue;
        if (SamplerGroup* g = z->group; g && !g->deleted()) {
            if (!g->enabled || g->u8(group::kTrigger) != 0) continue;
            const int32_t lo = g->u8(group::kVelLow), hi = g->u8(group::kVelHigh);
            if (hi >= lo && hi > 0 && (velocity < lo || velocity > hi)) continue;
        }
        if ((z->u8(zone::kFlags) & zone::kVelocityRange) &&
            (velocity < z->u8(zone::kVelLow) || velocity > z->u8(zone::kVelHigh)))
            continue;
        for (int32_t i = 0; i < count; ++i) {
            SamplerVoice* v = free_;
            if (!v) break;
            free_ = v->next;
            StartVoice(v, e, time, length, key, velocity, int32_t(int8_t(detunes[i] + detune)), pans[i]);
            v->next = active_;
            active_ = v;
            newest = v;
            if (render_instrument_->voices_on_key[key] < 255) ++render_instrument_->voices_on_key[key];
            render_instrument_->played_key = uint8_t(key);
            render_instrument_->played_velocity = uint8_t(velocity);
            if (d.mono_mode == 0) StealIfNeeded(v, time);
        }
    }
    if (newest && d.mono_mode != 0)
        for (SamplerVoice* v = active_; v; v = v->next)
            if (v->key != key || v->start != time) ReleaseVoice(v, time, true);
    last_key_ = key;
}

void SamplerPlugin::NoteOff(int32_t key, int64_t time) noexcept {
    for (SamplerVoice* v = active_; v; v = v->next) {
        if (v->key != key || v->one_shot || v->finished) continue;
        if (time < v->end) v->end = time;
        if (!hold_) ReleaseVoice(v, time, false);
    }
}

void SamplerPlugin::SetHold(bool on, int64_t time) noexcept {
    if (on == hold_) return;
    if (on) {
        if (derived_now_->mono_mode != 0) return;
        hold_ = true;
        for (SamplerVoice* v = active_; v; v = v->next)
            if (!v->one_shot && v->amp.position <= v->amp.release_start) v->end = v->start + kSamplerOpenEnd;
        return;
    }
    hold_ = false;
    for (SamplerVoice* v = active_; v; v = v->next)
        if (!v->one_shot && v->end <= time) ReleaseVoice(v, time, false);
}

void SamplerPlugin::HandleEvent(const SamplerEvent& e, int64_t time) noexcept {
    const SamplerDerived& d = *derived_now_;
    switch (e.status) {
    case 0xE0: {
        const int32_t value = (int32_t(e.data2) - 64) * 128 + e.data1;
        if (value == bend_) break;
        bend_ = value;
        const int32_t range = value < 0 && d.bend_down != -1 ? d.bend_down : d.bend_up;
        bend_target_ = double(value * range * 100 / 8192);
        bend_glide_left_ = std::max(time25_, 1);
        break;
    }
    case 0xB0:
        controllers_[e.data1 & 0x7F] = e.data2;
        if (e.data1 == 11) expression_ = float(e.data2 * e.data2) * 6.2000124e-05f;
        if (e.data1 == 121) ResetRenderState(false);
        if (e.data1 == 123) {
            // All notes off: every voice ends where the event falls.
            while (active_) {
                SamplerVoice* v = active_;
                active_ = v->next;
                v->next = free_;
                free_ = v;
            }
        }
        break;
    case 0x80:
    case 0x90: {
        int32_t key = e.data1 + d.transpose;
        if (key < 0 || key > 127) break;
        if (e.status == 0x80 || e.data2 == 0) {
            NoteOff(key, time);
            break;
        }
        last_velocity_[key] = e.data2;
        if (d.remote_key >= 0 && std::abs(key - d.remote_key) <= 11) {
            remote_cents_ = (key - d.remote_key) * 100;
            break;
        }
        const int32_t velocity = std::clamp(e.data2 + d.velocity_offset, 1, 127);
        StartNote(key, velocity, e.detune, time, e.length);
        break;
    }
    default:
        break;
    }
    // The hold routing: by default the sustain pedal (the controller "Hold via" names).
    const int32_t via = hold_via_;
    if (via >= 1 && via <= 120) SetHold(controllers_[via] >= 64, time);
}

void SamplerPlugin::RenderSlice(float* const* outputs, int32_t channels, int64_t time,
                                int32_t frames) noexcept {
    derived_now_ = published_.load();
    hold_via_ = values_[kParHoldVia];
    const int64_t end = time + frames;
    bool reserve = false;
    while (const SamplerEvent* e = ring_.Next(end, &reserve)) {
        const SamplerEvent ev = *e;
        ring_.Pop(reserve);
        HandleEvent(ev, std::max<int64_t>(ev.time, time));
    }
    // Finished voices return to the free list.
    for (SamplerVoice** link = &active_; *link;) {
        SamplerVoice* v = *link;
        if (v->finished) {
            *link = v->next;
            v->next = free_;
            free_ = v;
            if (render_instrument_ && render_instrument_->voices_on_key[v->key] > 0)
                --render_instrument_->voices_on_key[v->key];
        } else {
            link = &v->next;
        }
    }
    // The bend glides to its target in equal steps over the 25 ms time.
    if (bend_glide_left_ > 0) {
        const int64_t step = std::min<int64_t>(frames, bend_glide_left_);
        bend_cents_ += (bend_target_ - bend_cents_) * double(step) / double(bend_glide_left_);
        bend_glide_left_ -= step;
        if (bend_glide_left_ == 0) bend_cents_ = bend_target_;
    }
    bool written[2] = {false, false};
    for (SamplerVoice* v = active_; v; v = v->next)
        RenderVoice(v, outputs, channels, time, frames, written);
    for (int32_t c = 0; c < channels; ++c)
        if (!written[c] && outputs[c]) std::fill_n(outputs[c], frames, 0.0f);
}

void SamplerPlugin::RenderVoice(SamplerVoice* v, float* const* outputs, int32_t channels, int64_t time,
                                int32_t frames, bool* written) noexcept {
    const SamplerDerived& d = *derived_now_;
    if (v->finished) return;
    SamplerSample* s = v->zone->sample;
    const int32_t offset = int32_t(std::clamp<int64_t>(v->start - time, 0, frames));
    const int32_t count = frames - offset;
    if (count <= 0 || s == nullptr) return;
    // A note with a length, or a hold that ended, releases where its end falls.
    if (!hold_ && v->end < time + frames && v->amp.position <= v->amp.release_start && !v->fast_release)
        ReleaseVoice(v, std::max(v->end, time), false);

    const double cents = v->detune + remote_cents_ + d.tune_cents + bend_cents_;
    const double base = rate_ / std::pow(2.0, cents / 1200.0);
    float* buf = work_.get();
    const int32_t stride = int32_t(std::max<uint32_t>(s->channels_used(), 1));
    const bool whole = s->memory.float_memory != nullptr;
    int32_t produced = 0;
    while (produced < count) {
        const bool looping = v->loop_end != 0x7fffffff;
        if (looping && v->frame >= v->loop_end) v->frame = v->loop_start + (v->frame - v->loop_end);
        const int32_t limit = looping ? v->loop_end : v->end_frame;
        int32_t avail = v->reverse ? v->frame - v->end_frame : limit - v->frame;
        if (avail <= 0) {
            v->finished = true;
            break;
        }
        if (!whole) avail = std::min(avail, kCacheFrames);
        const float* src = SamplerSampleFrames(s, 0, v->frame, avail, &v->cache, v->loop_start, v->loop_end,
                                               0, v->reverse ? 1 : 0);
        if (src == nullptr) {
            v->finished = true;
            break;
        }
        double rate = v->rate;
        if (v->glide_left > 0) {
            const double f = double(v->glide_left) / double(v->glide_length);
            rate = v->rate + (v->glide_from - v->rate) * f;
        }
        int32_t used = 0;
        int32_t got;
        if (v->reverse) {
            // Backwards: the frames before the position, read last to first.
            got = SamplerLinearResample(v->resample, buf + produced, count - produced, base, rate, src, avail,
                                        -stride, &used);
            v->frame -= used;
        } else {
            got = SamplerLinearResample(v->resample, buf + produced, count - produced, base, rate, src, avail,
                                        stride, &used);
            v->frame += used;
        }
        if (v->glide_left > 0) v->glide_left = std::max<int64_t>(0, v->glide_left - got);
        produced += got;
        if (got == 0 && used == 0) {
            v->finished = true;
            break;
        }
    }
    if (produced < count) std::fill(buf + produced, buf + count, 0.0f);

    if (d.filter_on && v->filter) {
        for (int32_t i = 0; i < count; ++i)
            SamplerEnvelopeNext(v->filter_env);
        const double target = std::clamp(d.cutoff, 0.0, 1.0);
        const double next = v->cutoff + std::clamp(target - v->cutoff, -0.05, 0.05);
        v->filter->SamplerVoiceFilterProcess(buf, count, nullptr, v->cutoff, (next - v->cutoff) / count,
                                             std::clamp(d.resonance, 0.0, 1.0), d.drive);
        v->cutoff = next;
    }
    // The amplitude envelope.
    for (int32_t i = 0; i < count; ++i)
        buf[i] *= float(SamplerEnvelopeNext(v->amp));
    if (SamplerEnvelopeDone(v->amp)) v->finished = true;
    v->rendered += count;

    // Gains: per-key level, velocity curve, expression.
    const float gain = d.key_gain[v->key] * d.level_curve[v->velocity] * expression_;
    const float targets[2] = {channels > 1 ? v->gain_left * gain
                                           : std::max(v->gain_left, v->gain_right) * gain,
                              v->gain_right * gain};
    float* states[2] = {&v->prev_left, &v->prev_right};
    if (v->level_state < 0.f) {
        v->prev_left = targets[0];
        v->prev_right = targets[1];
        v->level_state = 0.f;
    }
    for (int32_t c = 0; c < channels; ++c) {
        float* out = outputs[c];
        if (!out) continue;
        const float from = *states[c], to = targets[c];
        const bool ramp = offset == 0 && from != to;
        if (!written[c]) {
            std::fill_n(out, offset, 0.0f);
            for (int32_t i = 0; i < count; ++i)
                out[offset + i] = buf[i] * (ramp ? from + (to - from) * float(i + 1) / float(count) : from);
            written[c] = true;
        } else {
            for (int32_t i = 0; i < count; ++i)
                out[offset + i] += buf[i] * (ramp ? from + (to - from) * float(i + 1) / float(count) : from);
        }
        if (ramp) *states[c] = to;
    }
}

} // namespace mizar::sampler
