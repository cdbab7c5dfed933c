/*
 * Renders the sampler's audio: queued MIDI events start and end voices, and each block mixes the
 * sounding voices into the host's outputs. QueueEvents stamps events with a sample time and puts
 * them in ring_; Process calls Render, which cuts the block into slices, and RenderSlice takes the
 * due events, the mono hand-over, the freeing of finished voices, the shared modulation and then
 * the voices, in that order. Voices move between the linked lists free_ and active_, with the
 * newest at the head of active_. Modulation passes through mod_raw_: Feed writes a source's value
 * and ModSum reads it, so a source must be fed before the sums that use it. OpenPlugin,
 * SetSampleRate and ClosePlugin replace buffers and filters only after WaitForBlock.
 */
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
#include "sampler/sampler_prefs.h"
#include "sampler/sampler_state.h"

namespace mizar::sampler {

namespace {

// Frames per channel of each voice's conversion cache and of mix_. Sample data without a whole
// float copy is read in passes of at most this many frames.
constexpr int32_t kCacheFrames = 256;

// 10^(-k/20) for k = 0..66, then silence.
const std::array<double, 68>& DbTable() {
    // Built once, on the first call. Entry 66 is still about 0.0005, so the extra zero entry is
    // what lets an envelope's sustain be true silence.
    static const auto t = [] {
        std::array<double, 68> a{};
        for (int k = 0; k <= 66; ++k)
            a[size_t(k)] = std::pow(10.0, -k / 20.0);
        a[67] = 0.0;
        return a;
    }();
    return t;
}

// Gain for x decibels of attenuation, interpolated linearly between whole decibels. For x = 6.5 it
// lies halfway between 0.5012 and 0.4467, about 0.474. The cut at 66 keeps k + 1 inside the table
// and makes the end of a decay exactly zero.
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
    // The limits come first because log10 of zero has no finite value. Levels below -66 dB count
    // as 66, the point where TableAt gives silence.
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
    // These are the events whose loss would leave notes sounding: note-offs, also in the form of a
    // note-on with velocity 0, and controller 123, all notes off. They alone may use the reserve
    // queue.
    return IsNoteOff(e) || (e.status == 0xB0 && e.data1 == 123);
}

// One thread may push and one may pop. The counters run on without being reduced to the ring size,
// so their unsigned difference is the fill count even after they wrap round.
bool SamplerEventQueue::Push(const SamplerEvent& e) noexcept {
    const uint32_t w = write.load(std::memory_order_relaxed);
    if (w - read.load(std::memory_order_acquire) >= uint32_t(kSamplerRingSize)) return false;
    events[w % kSamplerRingSize] = e;
    // The release store comes after the event is written. Together with the acquire load in Peek
    // it ensures that a reader who sees the new count also sees the whole event.
    write.store(w + 1, std::memory_order_release);
    return true;
}

// The pointer refers to the slot itself, which the writer may reuse once the event is popped. Copy
// the event before popping it.
const SamplerEvent* SamplerEventQueue::Peek() const noexcept {
    const uint32_t r = read.load(std::memory_order_relaxed);
    if (r == write.load(std::memory_order_acquire)) return nullptr;
    return &events[r % kSamplerRingSize];
}

// The main push happens inside the first condition. A must-keep event therefore reaches the third
// branch only when main has already taken it, and falls through to the refused count only when the
// reserve is full as well. Other events try main alone.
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

// Merges the two queues by time without removing anything. Events at or after end stay for a later
// slice, a tie goes to the main queue, and with nothing due the result is null and from_reserve is
// false. The caller hands that flag back to Pop.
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
    // Positions count samples from the start of the voice. A start_position above zero begins the
    // envelope part of the way through, as release-triggered sounds do.
    e = SamplerEnvelope{};
    e.exponential = exponential;
    e.curve = curve;
    e.attack = attack;
    e.position = start_position;
    e.attack_end = attack;
    if (exponential) {
        int k = 0;
        const auto& t = DbTable();
        // Rounds the sustain level down to a whole decibel. A sustain of 0.5 passes 6 dB (0.501)
        // and stops at k = 7, so the level held is 0.447. A sustain of 0 runs to k = 67, the
        // silent entry.
        while (k < 67 && t[size_t(k)] > sustain)
            ++k;
        e.sustain = t[size_t(k)];
        // Down to a sustain less than 20 dB below full, the decay time is the time to reach it;
        // deeper sustains fall at a fixed 20 dB per decay time. With k = 40 the segment lasts
        // twice the decay time. decay_span is the time the same slope would need for the full 66
        // dB.
        const int64_t seg = k < 20 ? decay : decay * k / 20;
        e.decay_span = k == 0 ? 0 : (k < 20 ? 66 * decay / k : 66 * decay / 20);
        e.decay_end = e.attack_end + seg;
        // 66 dB over 3.3 times the release time is again 20 dB per release time.
        e.release_length = int64_t(3.3 * double(release));
    } else {
        e.sustain = sustain;
        e.decay_span = int64_t(1.1 * double(decay));
        e.decay_end = e.attack_end + e.decay_span;
        e.release_length = int64_t(1.1 * double(release));
    }
    // Stands for "not released". A quarter of the largest value leaves room to add lengths to it
    // without overflow, and SamplerEnvelopeRelease tests for it.
    e.release_start = INT64_MAX / 4;
    e.release_end = INT64_MAX / 4;
    // The level before the first sample is computed. Modulation and a release may read it before
    // SamplerEnvelopeNext has run.
    e.level = attack > 0 ? 0.0 : (decay > 0 ? 1.0 : e.sustain);
}

// Gives the level at the current position and moves on by one sample. The level is also kept in
// the envelope, where a release takes its starting point and the modulation its value.
double SamplerEnvelopeNext(SamplerEnvelope& e) noexcept {
    const int64_t p = e.position++;
    double level;
    // The release is tested first, so it takes over in the middle of an attack or a decay as well.
    if (p >= e.release_start) {
        const int64_t len = e.release_end - e.release_start;
        const int64_t t = p - e.release_start;
        if (t >= len || len <= 0) {
            level = 0.0;
        } else if (e.exponential) {
            // Goes on down the decibel scale from the level at release. From 0.5, which is 6 dB
            // down, half of the length leads to 39 dB, about 0.011. A quieter start reaches
            // silence before the full length is over.
            level = TableAt(TablePoint(e.release_level) + 66.0 * double(t) / double(len));
        } else {
            level = e.release_level * double(len - t) / double(len);
        }
    } else if (p < e.attack_end) {
        // The division is defined here: a position below attack_end means that the attack is
        // longer than zero.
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

// Serves three requests. With both lengths negative it starts the normal release at time. With
// new_length it first changes the release length. With forced_length it starts a quick release at
// the current position, whatever time says. The result is the position where the release ends.
int64_t SamplerEnvelopeRelease(SamplerEnvelope& e, int64_t time, int64_t forced_length,
                               int64_t new_length) noexcept {
    if (new_length >= 0 && forced_length < 0) {
        // A release length given anew counts as at start; a release not yet begun keeps waiting.
        e.release_length = int64_t((e.exponential ? 3.3 : 1.1) * double(new_length));
        // Without a release set yet, the new length is only stored for later. A release already
        // set goes on below, where its end is worked out again if it has not begun.
        if (e.release_start >= INT64_MAX / 4) return e.release_end;
    }
    if (forced_length < 0) {
        // Once positions after release_start have been played, another normal release changes
        // nothing, so a repeated note-off does not stretch the sound.
        if (e.position <= e.release_start) {
            // An envelope may be ahead of the voice's own time, as a filter envelope carried over
            // by a legato note can be. Setting it back makes the release run its full length.
            if (e.position > time) e.position = time;
            e.release_start = time;
            e.release_end = time + e.release_length;
            e.release_level = e.level;
        }
        return e.release_end;
    }
    // Only the first forced release counts. Without this test each further call would start the
    // short fade again and delay the end of the voice.
    if (e.forced) return e.release_end;
    e.forced = true;
    e.release_level = e.level;
    e.release_start = e.position;
    e.release_end = e.position + (e.exponential ? int64_t(3.3 * double(forced_length)) : forced_length);
    return e.release_end;
}

// The position has already moved past the sample last computed. The level test waits until the
// attack is over, because an attack starts at level 0 and would otherwise end the voice at once.
bool SamplerEnvelopeDone(const SamplerEnvelope& e) noexcept {
    return e.position >= e.release_end || (e.position > e.attack_end && e.level <= 0.0);
}

bool SamplerEnvelopeReleased(const SamplerEnvelope& e) noexcept {
    return e.position > e.release_start;
}

// Moves on by n samples but computes only the last of them, for an envelope needed once per slice.
// Any n below 1 counts as 1.
double SamplerEnvelopeSkip(SamplerEnvelope& e, int64_t n) noexcept {
    e.position += std::max<int64_t>(n, 1) - 1;
    return SamplerEnvelopeNext(e);
}

// Reads the source at rate / base frames per output sample. The fraction counts in units of base,
// so a base of 44100 with a rate of 22050 takes a new source frame every second output. The state
// carries over between calls, which lets a voice change buffers without a break.
int32_t SamplerLinearResample(SamplerResampleState& s, float* out, int32_t out_count, double base,
                              double rate, const float* source, int32_t source_count, int32_t stride,
                              int32_t* consumed) noexcept {
    int32_t used = 0, produced = 0;
    if (!s.primed) {
        if (source_count < 1) {
            *consumed = 0;
            return 0;
        }
        // Both neighbours start as the first frame, so interpolation runs one source frame behind
        // the frames taken in.
        s.previous = s.current = source[0];
        s.fraction = 0.0;
        used = 1;
        s.primed = true;
    }
    while (produced < out_count) {
        while (s.fraction >= base) {
            // Out of source in the middle of a step: the fraction keeps what is still owed, and
            // the next call goes on from there. The call can thus consume frames and return fewer
            // samples than asked.
            if (used >= source_count) goto done;
            s.previous = s.current;
            // The stride is negative for reversed playback, so the index is signed and 64 bits
            // wide.
            s.current = source[int64_t(used) * stride];
            ++used;
            s.fraction -= base;
        }
        // Since the fraction is below base here, the two weights add up to 1 after the division.
        out[produced++] = float(((base - s.fraction) * s.previous + s.fraction * s.current) / base);
        s.fraction += rate;
    }
done:
    *consumed = used;
    return produced;
}

// Opening and closing.

int32_t SamplerPlugin::OpenPlugin(int32_t block_size, int32_t sample_rate, int32_t block2) {
    // Opening again starts from a closed state: ClosePlugin waits for a running block and drops
    // the old filters and buffers.
    ClosePlugin();
    SamplerBuildDefaultInstrument();
    if (Sampler().vsm == nullptr) options_max_ = 22;
    const int32_t block = std::max({block_size, block2, 1});
    rate_ = sample_rate > 0 ? sample_rate : 44100;
    // The release of stolen voices, 4 ms: 176 samples at 44100 Hz. time25_ below is 1102 samples
    // at that rate.
    fast_release_ = int32_t(rate_ * 0.004);
    time25_ = int32_t(rate_ * 0.025);
    const int32_t limit = rate_ < 65536 ? 128 : rate_ < 131072 ? 256 : 512;
    // The slice is the block halved until it fits the limit, which grows with the rate so that
    // modulation steps stay about equally long. A block of 1000 at 44100 Hz gives 500, 250 and
    // then 125.
    slice_ = block;
    while (slice_ > limit)
        slice_ /= 2;
    block_size_ = block;
    // Two channels one after the other: RenderVoice puts the right channel of a stereo sample at
    // block_size_.
    work_.reset(new (std::nothrow) float[size_t(2 * std::max(block, slice_))]);
    // One cache of two channels for each voice, found by the voice's index in voices_.
    source_.reset(new (std::nothrow) float[size_t(kSamplerVoiceCount) * kCacheFrames * 2]);
    mix_.reset(new (std::nothrow) float[size_t(kCacheFrames) * 2]);
    if (!work_ || !source_ || !mix_) {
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
            // Running out of memory here does not fail the opening. The voices made so far form
            // the free list, and voice_count_ tells how many there are.
            break;
        }
        v.next = free_;
        free_ = &v;
        ++voice_count_;
    }
    open_ = true;
    SetTempo(tempo_);
    ResetParameters(false);
    // The reset is only asked for here; Render carries it out at the head of the next block that
    // has an instrument to play.
    reset_request_.store(true);
    return 0;
}

int32_t SamplerPlugin::SetSampleRate(int32_t rate) {
    // Setting the rate already in use is no work, and voices keep sounding. A closed plug-in also
    // returns 0 and does not keep the new rate.
    if (!open_ || rate <= 0 || double(rate) == rate_) return 0;
    const double r = rate;
    const int32_t limit = r < 65536 ? 128 : r < 131072 ? 256 : 512;
    // Starts from the block size given at opening, which does not change here. The slice can only
    // be equal or shorter, so work_ stays large enough.
    int32_t slice = block_size_;
    while (slice > limit)
        slice /= 2;
    // The filters' coefficient tables belong to their rate: every voice gets new ones, made
    // before anything changes so that a lack of memory leaves the sampler as it was.
    std::unique_ptr<plugins::SamplerVoiceFilter> filters[kSamplerVoiceCount];
    try {
        for (int32_t i = 0; i < kSamplerVoiceCount; ++i)
            if (voices_[i].filter)
                filters[i] = std::make_unique<plugins::SamplerVoiceFilter>(slice, float(r));
    } catch (const std::bad_alloc&) {
        return kSamplerErrMemory;
    }
    // From here the voices and rates are replaced, which must not happen while RenderVoice uses
    // them.
    WaitForBlock();
    for (int32_t i = 0; i < kSamplerVoiceCount; ++i)
        if (filters[i]) voices_[i].filter = std::move(filters[i]);
    rate_ = r;
    fast_release_ = int32_t(rate_ * 0.004);
    time25_ = int32_t(rate_ * 0.025);
    slice_ = slice;
    // A sounding voice counts its envelope and loop in samples of the old rate: it ends, as on
    // a host's suspend and resume. The next note starts at the new rate's pitch step.
    reset_request_.store(true);
    SetTempo(tempo_); // LFO periods, then the envelope times and routings published anew
    // Cleared last: Render gives silence while this is set, so it meets either the old settings or
    // all the new ones.
    switching_.store(false);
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
    mix_.reset();
    // Must go false before switching_ is cleared, since Render takes either one as a reason not to
    // touch the buffers just freed.
    open_ = false;
    switching_.store(false);
    return 0;
}

int32_t SamplerPlugin::SetChannelCounts(int16_t inputs, int16_t outputs) {
    input_count = inputs;
    output_count = outputs;
    // Outputs no channel of the host takes are folded into the main pair: the pairs "3-4" to
    // "9-10" side by side, the single outputs "11" to "16" into both sides at -3 dB.
    side_mask = 0x3fcu;
    // One bit for each output up to ten: 2 outputs give 3, and 16 give 0x3ff. A single output
    // gives 0.
    return outputs > 1 ? int32_t((1u << std::min<int32_t>(outputs, 10)) - 1) : 0;
}

int32_t SamplerPlugin::Flush() {
    reset_request_.store(true);
    ring_.Clear();
    // The reset moves voices to the free list without lowering these counts, so they are cleared
    // here.
    if (instrument_) std::memset(instrument_->voices_on_key, 0, sizeof instrument_->voices_on_key);
    return 0;
}

void SamplerPlugin::QueueEvents(const void* list, int32_t count, int32_t) {
    const auto* events = static_cast<const audio::PluginMidiEvent*>(list);
    for (int32_t i = 0; events && i < count; ++i) {
        SamplerEvent e;
        // Event positions count from the start of the coming block, and next_position_ is where
        // the last block ended. The sum is on the same time scale that Render gets.
        e.time = int32_t(next_position_ + events[i].position);
        // The channel is dropped: events of all sixteen channels play the same instrument.
        e.status = uint8_t(events[i].status & 0xF0);
        e.data1 = events[i].data1;
        e.data2 = events[i].data2;
        e.detune = int8_t(events[i].data3);
        // The instrument triggers of the preferences step the instrument at the next idle time;
        // the event itself plays on.
        if (const int32_t step = SamplerTriggerStep(e.status, e.data1, e.data2); step != 0)
            StepInstrumentRequest(step < 0);
        ring_.Push(e);
    }
}

// Rendering.

namespace {

// Group fields the renderer reads: filter offsets (percent), ADSR offsets (ms and percent).
constexpr int32_t kGroupCutoffOffset = 41, kGroupResonanceOffset = 43, kGroupAttackOffset = 56,
                  kGroupDecayOffset = 60, kGroupSustainOffset = 64, kGroupReleaseOffset = 68;
// The ranges of groups chosen by a controller or by the bend.
constexpr int32_t kGroupControllerLow = 86, kGroupControllerHigh = 87, kGroupBendLow = 94,
                  kGroupBendHigh = 95;
// A release-triggered group with this flag starts at full level.
constexpr uint8_t kGroupReleaseFullLevel = 0x40;
// Marks a voice whose velocity fade has not been worked out. RenderVoice finds its select value
// different from this one and computes the fade in the voice's first slice.
constexpr int32_t kSelectRecompute = 12345;

} // namespace

// The values a note's start takes from its note-start routings.
struct SamplerPlugin::NoteMods {
    int32_t select = 0;
    int64_t glide = 0; // samples
    double start_fraction = 0.0;
    int64_t lfo_delay = 0; // samples added to LFO 1's delay
    double time_factor = 1.0;
    int64_t env1[3] = {};                 // attack, decay, release: samples
    int32_t env2[3] = {};                 // attack, decay, release: ms
    double pitcher = 0.0;                 // semitones
    const SamplerVoice* legato = nullptr; // the voice a legato note continues from
};

// The value of routing r after its scale and offset. Source -16 stands for a constant 127, so such
// a routing applies its full amount all the time.
int32_t SamplerPlugin::ModValue(int32_t r) const noexcept {
    const SamplerModRouting& m = routes_->routing[r];
    return m.scale * (m.source == -16 ? 127 : mod_raw_[r]) + m.offset;
}

// Writes a source's value into every routing that listens to it. Voices share this one array:
// RenderVoice feeds a voice's own values again before its sums, and what is left afterwards
// belongs to the last voice rendered.
void SamplerPlugin::Feed(int32_t list, int32_t value) noexcept {
    for (int32_t i = 0; i < routes_->source_count[list]; ++i)
        mod_raw_[routes_->source_list[list][i]] = value;
}

void SamplerPlugin::FeedController(int32_t number, int32_t value) noexcept {
    for (int32_t i = 0; i < routes_->source_count[kListControllers]; ++i) {
        const int32_t r = routes_->source_list[kListControllers][i];
        if (routes_->routing[r].source == number) mod_raw_[r] = value;
    }
}

// Adds up all routings to destination d. Values run to 127, so the result is about 127 times the
// amount, and callers divide it out with / 127 or >> 7. An amount of 100 at value 127 gives 12700,
// which is 100 by division and 99 by the shift.
int64_t SamplerPlugin::ModSum(int32_t d) const noexcept {
    int64_t sum = 0;
    for (int32_t i = 0; i < routes_->dest_count[d]; ++i) {
        const int32_t r = routes_->dest_list[d][i];
        const SamplerModRouting& m = routes_->routing[r];
        int64_t amount = m.amount;
        // A via moves the amount from Amount k towards Amount k Via.
        if (m.via >= 0) amount += (int64_t(routes_->routing[m.via].amount) - amount) * ModValue(m.via) / 127;
        // With amount 100, a via amount of 20 and a via value of 64, the amount used is 100 - 40 =
        // 60. At a via value of 127 it is 20.
        sum += amount * ModValue(r);
    }
    return sum;
}

void SamplerPlugin::ResetModulation() noexcept {
    std::fill(std::begin(mod_raw_), std::end(mod_raw_), 0);
    lfo2_ = SamplerLfo{};
    lfo3_ = SamplerLfo{};
}

// Moves an LFO on by a number of samples and returns a value between -period and period. The
// position is counted in the same units, and the seed is the caller's, so the LFOs using random
// waves draw from one sequence.
int32_t SamplerLfoStep(SamplerLfo& s, int32_t period, int32_t waveform, int32_t samples,
                       uint32_t& seed) noexcept {
    if (period <= 0) {
        s.period = period;
        return 0;
    }
    // A changed period rescales the position, so the wave stays at the same point of its cycle
    // instead of jumping.
    if (s.period > 0 && period != s.period) s.position = s.position * period / s.period;
    s.period = period;
    const double p = period;
    if (waveform == 1 || waveform == 2) {
        // Saws: the position wraps at the period.
        const double step = waveform == 1 ? -samples : samples;
        s.direction = waveform == 1 ? -1 : 1;
        s.position = std::fmod(s.position + step, p);
        if (waveform == 2 && s.position < 0) s.position += p;
        if (waveform == 1 && s.position > 0) s.position -= p;
        return int32_t(s.position);
    }
    const bool random = waveform == 5 || waveform == 6;
    // The position swings between -p and p. A whole cycle covers 4p, so 4 units per sample make it
    // last one period. Random waves go one way, 2p, in a period and so draw a new value once per
    // period.
    double travel = (random ? 2.0 : 4.0) * samples;
    // Turns round as often as the step needs. With p = 1000, a rise from 0 and 300 samples, the
    // travel is 1200: 1000 up to the top, then 200 back to 800.
    while (travel > 0) {
        const double room = s.direction > 0 ? p - s.position : s.position + p;
        if (travel < room) {
            s.position += s.direction * travel;
            break;
        }
        travel -= room;
        s.position = s.direction > 0 ? p : -p;
        s.direction = -s.direction;
        if (random) {
            // A linear congruential step. The upper bits, taken as a signed 16-bit number, give
            // the random value.
            seed = seed * 214013u + 2531011u;
            s.previous = s.random;
            s.random = int16_t(seed >> 16);
        }
    }
    switch (waveform) {
    case 3:
        return s.position > 0 ? period : 0;
    case 4:
        return s.position > 0 ? -period : 0;
    case 5:
        return int32_t(int64_t(s.random) * period / 32767);
    case 6: {
        // Across each half period from the previous random value to the new one.
        const double done = (s.direction > 0 ? s.position + p : p - s.position) / (2.0 * p);
        return int32_t((s.previous + (s.random - s.previous) * done) * p / 32767.0);
    }
    default:
        return int32_t(s.position);
    }
}

// Maps -period..period to the 0..127 of the routings: with a period of 1000, -1000 gives 0, 0
// gives 63 and 1000 gives 127. A stopped LFO reads as full value.
int32_t SamplerLfoRoutingValue(int32_t value, int32_t period) noexcept {
    if (period <= 0) return 127;
    return int32_t((int64_t(value) + period) * 127 / (2 * int64_t(period))) & 127;
}

// Negative m lengthens the period, up to double at -50. Each positive 100 halves it, with straight
// lines between: 1000 at m = 150 becomes 500 and then 375. The result is at least 1, because 0
// would mean a stopped LFO.
int32_t SamplerLfoModulatedPeriod(int32_t period, int32_t m) noexcept {
    if (m == 0 || period <= 0) return period;
    int64_t p = period;
    if (m < 0) {
        m = std::max(m, -50);
        return int32_t(p - p * m / 50);
    }
    while (m > 100) {
        p /= 2;
        m -= 100;
    }
    return int32_t(std::max<int64_t>(p - p * m / 200, 1));
}

// Gain of a zone for a select value near its velocity range: 1 inside, falling over width steps
// outside, then 0. The range is the part that the zone's and the group's ranges share.
float SamplerVelocityFade(const SamplerZone* z, int32_t select, int32_t width, int32_t type) noexcept {
    select = std::min(select, 127);
    int32_t lo = 0, hi = 127;
    if (z->u8(zone::kFlags) & zone::kVelocityRange) {
        lo = z->u8(zone::kVelLow);
        hi = z->u8(zone::kVelHigh);
    }
    // A group range whose high end is below its low end does not count.
    if (const SamplerGroup* g = z->group;
        g && !g->deleted() && g->u8(group::kVelHigh) >= g->u8(group::kVelLow)) {
        lo = std::max<int32_t>(lo, g->u8(group::kVelLow));
        hi = std::min<int32_t>(hi, g->u8(group::kVelHigh));
    }
    double x;
    if (select < lo)
        x = select - (lo - width);
    else if (select > hi)
        x = hi + width - select;
    else
        return 1.f;
    if (x < 0) return 0.f;
    // With a range from 64 and a width of 9, a select of 60 gives x = 5 and w = 10. The linear
    // curve gives 0.5, type 0 gives -24 dB or 0.063, and type 2 gives 0.71.
    const double w = width + 1.0;
    switch (type) {
    case 0:
        return float(std::pow(10.0, (48.0 * x / w - 48.0) / 20.0));
    case 2:
        return float(24.0 * x / (10.0 * w + 14.0 * x));
    default:
        return float(x / w);
    }
}

// Turns a signed amount into a factor for times. Upwards it grows in a straight line, downwards it
// halves for each whole unit: 1 gives 2, -1 gives 0.5 and -1.5 gives 0.375. It stays above zero.
double SamplerTimeFactor(double t) noexcept {
    if (t >= 0) return 1.0 + t;
    double f = 1.0;
    while (t <= -1.0) {
        f *= 0.5;
        t += 1.0;
    }
    return f * (1.0 + t * 0.5);
}

// Counts every voice in the active list, including finished ones that RenderSlice has not yet
// taken out.
int32_t SamplerPlugin::active_voices() const {
    int32_t n = 0;
    for (const SamplerVoice* v = active_; v; v = v->next)
        ++n;
    return n;
}

void SamplerPlugin::Process(float* const*, float* const* outputs, int32_t position, int32_t frames, void*,
                            int32_t) noexcept {
    const int32_t channels = std::clamp<int32_t>(output_count, 1, kSamplerMaxChannels);
    Render(outputs, channels, position, frames);
    // QueueEvents adds event positions to this, so it must hold the end of the block just played.
    next_position_ = int64_t(position) + frames;
}

// Puts bend, hold, controllers and modulation back to rest. Controller 121 calls it without
// freeing voices, so notes sound on; a full reset also empties the active list at once, with no
// release.
void SamplerPlugin::ResetRenderState(bool free_voices) noexcept {
    bend_ = 0;
    bend_cents_ = bend_target_ = 0.0;
    bend_glide_left_ = 0;
    hold_ = false;
    std::memset(controllers_, 0, sizeof controllers_);
    ResetModulation();
    if (!free_voices) return;
    while (active_) {
        SamplerVoice* v = active_;
        active_ = v->next;
        v->next = free_;
        free_ = v;
    }
}

// Renders one block in slices. Settings from other threads come in through atomics: a reset
// request is taken here, at the block's head, so that voice lists change in the rendering thread.
void SamplerPlugin::Render(float* const* outputs, int32_t channels, int64_t time, int32_t frames) noexcept {
    // Set before switching_ is read. In the default sequentially consistent order, either this
    // block sees switching_ or the thread that set it sees rendering_, so they cannot both go
    // ahead unaware of each other.
    rendering_.store(true);
    // Raised before published_ is loaded and lowered after the last use, so the count covers the
    // whole time in which derived_now_ may be read.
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
        derived_now_ = published_.load();
        routes_ = &derived_now_->routings;
        if (reset_request_.exchange(false)) {
            ResetRenderState(true);
            remote_cents_ = 0;
            select_key_ = -1;
            held_ = 0;
        }
        if (remote_clear_.exchange(false)) remote_cents_ = 0;
        // Held for the whole block and released below, so every slice finds its notes in the same
        // map. It can be null, in which case StartNote plays nothing.
        key_map_ = SamplerKeyMapAcquire(in);
        render_instrument_ = in;
        // Frames come in slices so that modulation and gains are renewed often enough; the last
        // slice may be shorter. Note starts keep their exact sample inside a slice.
        for (int32_t done = 0; done < frames;) {
            const int32_t n = std::min(slice_, frames - done);
            float* slice_out[kSamplerMaxChannels] = {};
            for (int32_t c = 0; c < channels && c < kSamplerMaxChannels; ++c)
                slice_out[c] = outputs[c] ? outputs[c] + done : nullptr;
            RenderSlice(slice_out, std::min(channels, kSamplerMaxChannels), time + done, n);
            done += n;
        }
        if (key_map_) SamplerKeyMapRelease(in);
        key_map_ = nullptr;
    }
    derived_readers_.fetch_sub(1);
    rendering_.store(false);
}

void SamplerPlugin::ReleaseVoice(SamplerVoice* v, int64_t time, bool fast) noexcept {
    // Envelope positions count from the start of the voice, so the time is turned into that scale.
    // A time before the start counts as 0.
    const int64_t at = std::max<int64_t>(time - v->start, 0);
    if (fast) {
        v->fast_release = true;
        // A stolen voice fades over the short length whatever its own release is. The fast_release
        // mark takes it out of the voice counts, so its place is free at once while it still
        // sounds.
        SamplerEnvelopeRelease(v->amp, at, fast_release_);
    } else {
        SamplerEnvelopeRelease(v->amp, at, -1);
        SamplerEnvelopeRelease(v->filter_env, at, -1);
    }
}

// A zone's own output goes before its group's; without either, or with a number above 10, the zone
// plays on the main output.
int32_t SamplerZoneOutput(const SamplerZone* z, const SamplerGroup* g) noexcept {
    int32_t output = 0;
    if (z->u8(zone::kFlags) & zone::kOwnOutput)
        output = z->u8(zone::kOutput);
    else if (g)
        output = g->u8(group::kOutput);
    return output <= 10 ? output : 0;
}

// Outputs 1 to 4 are stereo pairs and 5 to 10 single channels after them: output 3 is channels 6
// and 7, and output 5 is channel 10. A host with too few channels gets the sound on the main pair,
// scaled down for a single output.
SamplerOutputChannels SamplerOutputChannelsOf(int32_t output, int32_t channels) noexcept {
    SamplerOutputChannels r;
    if (channels < 2) {
        r.left = r.right = 0;
        return r;
    }
    if (output >= 1 && output <= 4 && 2 * output + 2 <= channels) {
        r.left = 2 * output;
        r.right = 2 * output + 1;
    } else if (output >= 5 && output <= 10) {
        if (output + 5 < channels)
            r.left = r.right = output + 5;
        else
            r.scale = kSamplerFoldScale;
    }
    return r;
}

// Fills in every field of a voice taken from the free list, which still holds the values of its
// last note. The region, loop and start point are settled first, then the glide, then the
// envelopes; release-triggered voices leave early with envelopes of their own.
void SamplerPlugin::StartVoice(SamplerVoice* v, const SamplerKeyMapEntry* entry, int64_t time, int32_t length,
                               int32_t key, int32_t velocity, int32_t detune, float pan,
                               const NoteMods& mods) noexcept {
    const SamplerDerived& d = *derived_now_;
    SamplerZone* z = entry->zone;
    SamplerSample* s = z->sample;
    SamplerGroup* g = z->group && !z->group->deleted() ? z->group : nullptr;
    v->entry = entry;
    v->zone = z;
    v->group = g;
    v->instrument = render_instrument_;
    v->start = time;
    v->one_shot = (z->u8(zone::kFlags) & zone::kOneShot) != 0;
    v->release_trigger = g && g->u8(group::kTrigger) == 1;
    // A one-shot ignores the length of its note. An open end lies so far ahead that the voice
    // waits for a note-off.
    v->end = length > 0 && !v->one_shot ? time + length : time + kSamplerOpenEnd;
    v->key = key;
    v->velocity = velocity;
    v->detune = detune;
    v->pan_spread = pan;
    const SamplerOutputChannels out = SamplerOutputChannelsOf(
        SamplerZoneOutput(z, g), std::clamp<int32_t>(output_count, 1, kSamplerMaxChannels));
    v->out_left = out.left;
    v->out_right = out.right;
    float left = entry->left * out.scale, right = entry->right * out.scale;
    // The spread of unison voices turns down the opposite side: -0.75 leaves the right at a
    // quarter. On a single output there are no sides to balance.
    if (out.left != out.right) {
        if (pan < 0) right *= pan + 1.f;
        if (pan > 0) left *= 1.f - pan;
    }
    v->gain_left = v->prev_left = left;
    v->gain_right = v->prev_right = right;
    // A negative state tells RenderVoice to take its first gains directly. The cases below that
    // set it to 0 with previous gains of 0 make the voice fade in instead.
    v->level_state = -1.f;
    v->fade = 1.f;
    v->reverse = (z->u8(zone::kFlags) & zone::kReverse) != 0;
    const int32_t frames = int32_t(s->frames());
    int32_t start = int32_t(std::min<uint32_t>(z->u32(zone::kSampleStart), uint32_t(frames)));
    int32_t end = z->u32(zone::kSampleEnd)
                      ? int32_t(std::min<uint32_t>(z->u32(zone::kSampleEnd), uint32_t(frames)))
                      : frames;
    // Reversed playback starts on the last frame and counts down: a region from 100 to 500 starts
    // at 499 and ends at 99, again 400 frames.
    if (v->reverse) {
        v->start_frame = std::max(end - 1, 0);
        v->end_frame = std::max(start - 1, 0);
    } else {
        v->start_frame = start;
        v->end_frame = end;
    }
    const int32_t ls = int32_t(z->u32(zone::kLoopStart)), le = int32_t(z->u32(zone::kLoopEnd));
    v->xfade_frames = 0;
    v->in_loop = false;
    // A loop needs both points in order and inside the sample, and is left out for one-shots and
    // reversed zones. Without one both points take the largest value, which RenderVoice reads as
    // "no loop".
    if ((z->u8(zone::kLoopFlags) & zone::kLoopOn) && ls < le && !v->one_shot && !v->reverse && le <= frames) {
        v->loop_start = ls;
        v->loop_end = le;
        // The crossfade takes the frames before the loop end: both loop points move that far back.
        int64_t x = int64_t(rate_ * 0.001 * z->u32(zone::kLoopCrossfade));
        // The crossfade can be no longer than the loop, nor than the frames before it. With a loop
        // from 1000 to 5000 and 441 frames, the points move to 559 and 4559, and the loop keeps
        // its length.
        x = std::min<int64_t>({x, le - ls, ls});
        if (x > 0) {
            v->xfade_frames = int32_t(x);
            v->loop_start -= v->xfade_frames;
            v->loop_end -= v->xfade_frames;
            v->xfade_curve = (z->u8(zone::kLoopFlags) & zone::kLoopEqualPower) ? -14.f : 0.f;
        }
    } else {
        v->loop_start = v->loop_end = 0x7fffffff;
    }
    // Sample start: a fraction of the frames up to the loop (or the end), leaving at least 64.
    if (mods.start_fraction > 0.0 && !v->release_trigger) {
        const int32_t span = v->reverse                  ? v->start_frame - v->end_frame
                             : v->loop_end != 0x7fffffff ? v->loop_start - v->start_frame
                                                         : v->end_frame - v->start_frame;
        int32_t offset = int32_t(mods.start_fraction * span);
        const int32_t left_over =
            (v->reverse ? v->start_frame - v->end_frame : v->end_frame - v->start_frame);
        // With 1000 frames left and an offset of 1000, the offset becomes 936. A region shorter
        // than 64 frames plays from its start.
        if (left_over - offset < 64) offset = std::max(left_over - 64, 0);
        v->start_frame += v->reverse ? -offset : offset;
    }
    v->frame = v->start_frame;
    v->rate = entry->rate;
    v->fast_release = false;
    v->finished = false;
    v->rendered = 0;
    v->resample = v->resample2 = SamplerResampleState{};
    v->best = audio::ResampleState{};
    v->best_primed = false;
    // No real tuning equals this, so RenderVoice works out the resampling base in the voice's
    // first slice.
    v->cents = 1e300;
    v->cache.capacity = kCacheFrames;
    v->cache.first_frame = 0;
    v->cache.frame_count = 0;
    v->cache.sample = nullptr;
    // Each voice has its own part of source_, so one voice's read cannot overwrite frames another
    // still uses.
    v->cache.data = source_.get() + (v - voices_) * kCacheFrames * 2;
    v->lfo = SamplerLfo{};
    v->env1_release_mod = v->env2_release_mod = 0;
    v->glide_left = v->glide_length = 0;
    // A glide goes from another playback rate to the note's own. Without portamento the start is
    // the pitcher's distance from the note; with it, the key of the legato voice or the last key
    // played. From key 60 to 72 it starts at half the rate. With no earlier key there is no glide.
    if (mods.glide > 0) {
        if (!d.portamento) {
            v->glide_from = entry->rate * std::pow(2.0, mods.pitcher / 12.0);
            v->glide_left = v->glide_length = mods.glide;
        } else if (const int32_t from = mods.legato ? mods.legato->key : last_key_;
                   from >= 0 && from != key) {
            v->glide_from = entry->rate * std::pow(2.0, (from - key) / 12.0);
            v->glide_left = v->glide_length = mods.glide;
        }
    }
    if (v->filter) {
        v->filter->SamplerVoiceFilterSetMode(d.filter_type, d.filter_fat);
        v->filter->SamplerVoiceFilterReset();
    }
    v->cutoff = d.cutoff;
    v->drive = d.drive;
    if (v->release_trigger) {
        // A release sound decays from where the key's own voice has got to, fading in from silence.
        int64_t position = 0;
        if (!(g->u8(group::kGroupFlags) & kGroupReleaseFullLevel)) {
            // The newest voice of the key comes first in the list. Its played time becomes the
            // starting position in the decay, so a key held longer gets a quieter release sound.
            for (const SamplerVoice* a = active_; a; a = a->next)
                if (a->key == key && a->group && !a->release_trigger) {
                    position = a->rendered;
                    break;
                }
            v->prev_left = v->prev_right = 0.f;
            v->level_state = 0.f;
        }
        const int64_t decay =
            std::max<int64_t>(int64_t(g->u32(group::kReleaseDecay) * rate_ / 1000.0), fast_release_);
        // A sustain of 0 lets the decay alone end the voice; the hold pedal and note-offs have no
        // part in it.
        SamplerEnvelopeStart(v->amp, 0, decay, 0.0, 0, 0.f, true, position);
        SamplerEnvelopeStart(v->filter_env, 0, 0, 1.0, 0, 0.f, false, 0);
        v->lfo_delay = d.lfo1_delay;
        v->time_factor = 1.0;
        return;
    }
    v->lfo_delay = d.lfo1_delay + mods.lfo_delay;
    v->time_factor = mods.time_factor;
    // Envelope 2, the amplitude, is kept in milliseconds and envelope 1, for the filter, in
    // samples. They take different paths: samples converts and scales, scaled only scales. Sums
    // below zero count as zero in both.
    int64_t a2 = d.env2_attack_ms, d2 = d.env2_decay_ms, r2 = d.env2_release_ms;
    double sustain = d.env2_sustain;
    int64_t a1 = d.env1_attack, d1 = d.env1_decay, r1 = d.env1_release;
    if (g) {
        a2 += g->s32(kGroupAttackOffset);
        d2 += g->s32(kGroupDecayOffset);
        r2 += g->s32(kGroupReleaseOffset);
        sustain = std::clamp(sustain + g->s32(kGroupSustainOffset) / 100.0, 0.0, 1.0);
    }
    a2 += mods.env2[0];
    d2 += mods.env2[1];
    r2 += mods.env2[2];
    a1 += mods.env1[0];
    d1 += mods.env1[1];
    r1 += mods.env1[2];
    const double tf = v->time_factor;
    auto samples = [&](int64_t ms) {
        return int64_t(double(std::max<int64_t>(ms, 0)) * rate_ / 1000.0 * tf);
    };
    int64_t release = samples(r2);
    // Without this floor a release of 0 would cut the sound off with a click. It applies when the
    // sustain is below full level, and RenderVoice keeps the same rule when it changes the
    // release.
    if (sustain < 1.0) release = std::max<int64_t>(release, fast_release_);
    SamplerEnvelopeStart(v->amp, samples(a2), samples(d2), sustain, release, d.attack_curve, true, 0);
    auto scaled = [&](int64_t n) { return int64_t(double(std::max<int64_t>(n, 0)) * tf); };
    SamplerEnvelopeStart(v->filter_env, scaled(a1), scaled(d1), d.env1_sustain, scaled(r1), d.attack_curve,
                         false, 0);
    if (const SamplerVoice* src = mods.legato) {
        // Legato: on from where the source has got to in its own region, ramping in, its filter
        // envelope carried over.
        const double span = double(src->end_frame - src->start_frame);
        // The place is carried over as a share of the region, since the two zones may differ in
        // length: a source a quarter of the way through starts the new voice a quarter into its
        // own region, at least 64 frames before the end where the region allows.
        const double at = span != 0.0 ? double(src->frame - src->start_frame) / span : 0.0;
        const int32_t own = v->end_frame - v->start_frame;
        int32_t frame = v->start_frame + int32_t(at * own);
        if (v->reverse)
            frame = std::max(std::min(frame, v->start_frame), v->end_frame + 64);
        else
            frame = std::max(std::min(frame, v->end_frame - 64), v->start_frame);
        v->frame = frame;
        v->prev_left = v->prev_right = 0.f;
        v->level_state = 0.f;
        // Envelope times are stretched by each voice's time factor, so the position is converted
        // from the source's factor to the new one.
        v->filter_env.position = int64_t(double(src->filter_env.position) * tf / src->time_factor);
    }
    if (hold_ && !v->one_shot) v->end = time + kSamplerOpenEnd;
}

// Called after the new voice has joined the active list, so it counts itself: the limits are
// passed only when a voice too many is sounding. Voices in their fast release or finished do not
// count. If no candidate is found, the new voice plays beyond the limit.
void SamplerPlugin::StealIfNeeded(SamplerVoice* fresh, int64_t time) noexcept {
    const SamplerDerived& d = *derived_now_;
    auto counts = [](const SamplerVoice* v) { return !v->fast_release && !v->finished; };
    int32_t sounding = 0, in_group = 0;
    for (const SamplerVoice* v = active_; v; v = v->next)
        if (counts(v)) {
            ++sounding;
            if (v->group == fresh->group) ++in_group;
        }
    const int32_t group_limit = fresh->group ? fresh->group->u8(group::kVoices) : 0;
    // A group limit of 0 means that only the plug-in's limit applies.
    const int32_t limit = group_limit > 0 ? group_limit : d.voices;
    if (sounding <= d.voices && in_group <= limit) return;
    // A group held below the plug-in's voices steals only from itself.
    const bool own_only = in_group > 0 && group_limit > 0 && group_limit < d.voices;
    auto candidate = [&](const SamplerVoice* v, bool same_group) {
        // Layers of the note just being started have the same key and start time and are spared,
        // otherwise a layered note would steal from itself.
        return counts(v) && !(v->key == fresh->key && v->start == fresh->start) &&
               (v->group == fresh->group) == same_group;
    };
    SamplerVoice* victim = nullptr;
    // In order: the same key, a voice already ended (the earliest end), the oldest; each first
    // within the new voice's group.
    for (int32_t pass = 0; pass < 6 && !victim; ++pass) {
        const bool same_group = pass % 2 == 0;
        if (!same_group && own_only) continue;
        for (SamplerVoice* v = active_; v; v = v->next) {
            if (!candidate(v, same_group)) continue;
            if (pass < 2) {
                if (v->key == fresh->key) {
                    victim = v;
                    break;
                }
            } else if (pass < 4) {
                if (v->end <= time && (!victim || v->end < victim->end)) victim = v;
            } else {
                victim = v; // newest first: the last match is the oldest
            }
        }
    }
    if (!victim) return;
    // Every layer of the victim's note goes with it.
    const int32_t key = victim->key, vel = victim->velocity;
    // The note's key, velocity and start are copied first, and every voice with all three fades
    // together.
    const int64_t start = victim->start;
    for (SamplerVoice* v = active_; v; v = v->next)
        if (v->key == key && v->velocity == vel && v->start == start) ReleaseVoice(v, time, true);
}

// Starts all voices of a note: it gathers the note-start modulation, finds the legato source, sets
// the unison voices and then walks the key's zones. With release set it plays only
// release-triggered groups, and with hand_over it leaves the other mono voices to the caller.
void SamplerPlugin::StartNote(int32_t key, int32_t velocity, int32_t detune, int64_t time, int32_t length,
                              bool release, bool hand_over) noexcept {
    const SamplerDerived& d = *derived_now_;
    if (key_map_ == nullptr) return;
    // Note-start routings take this note's key and velocity.
    Feed(kListKeyStart, key);
    Feed(kListVelocityStart, velocity);
    NoteMods mods;
    mods.select = int32_t(ModSum(2) >> 7);
    mods.glide = int64_t(double(std::max<int64_t>(d.glide_ms + (ModSum(5) >> 7), 0)) * rate_ / 1000.0);
    // The sum counts in millionths of the span: 500000 starts halfway.
    mods.start_fraction = std::clamp(double(ModSum(4) >> 7) / 1e6, 0.0, 1.0);
    mods.lfo_delay = ModSum(15) >> 7;
    mods.time_factor = SamplerTimeFactor(double(ModSum(23)) / 1200.0);
    for (int32_t i = 0; i < 3; ++i) {
        mods.env1[i] = ModSum(20 + i) >> 7;
        mods.env2[i] = int32_t(ModSum(24 + i) >> 7);
    }
    mods.pitcher = d.pitcher_base + double(ModSum(43)) / 127.0;
    if (d.mono_mode == 2 && !release) {
        // The ending voice hands over; otherwise the first voice of another key still sounding.
        if (hand_over)
            mods.legato = active_;
        else
            for (const SamplerVoice* v = active_; v && !mods.legato; v = v->next)
                if (v->key != key && !v->finished && !v->fast_release && v->end > time) mods.legato = v;
    }
    int32_t r = 0;
    if (d.random_detune != 0) {
        random_ = random_ * 214013u + 2531011u;
        const int32_t rnd = int16_t(random_ >> 16);
        // The random value covers -32768..32767, so the result lies within the detune range either
        // way: with a range of 20, a value of 16384 gives 10.
        r = (rnd * d.random_detune) >> 15;
    }
    int32_t count = 1;
    int32_t detunes[8] = {r};
    float pans[8] = {0.f};
    if (d.unison_on && d.unison_count > 1) {
        // In poly mode unison makes two voices, detuned by opposite amounts and panned apart. In
        // the mono modes it makes up to eight, as many as the voices and the unison count allow,
        // each with its own factor for detune and pan.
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
    const bool note_based = routes_->note_based_select;
    const int32_t width = d.xfade_width, select = mods.select;
    SamplerVoice* newest = nullptr;
    // The key's list of entries ends with one that has no zone.
    for (const SamplerKeyMapEntry* e = key_map_->keys[key]; e->zone; ++e) {
        SamplerZone* z = e->zone;
        if (!z->sample) continue;
        SamplerGroup* g = z->group && !z->group->deleted() ? z->group : nullptr;
        const int32_t trigger = g ? g->u8(group::kTrigger) : 0;
        // The trigger must match the call: ordinary groups, and zones without a group, play on
        // note-on, release-triggered ones only on note-off.
        if ((g && !g->enabled) || trigger != (release ? 1 : 0)) continue;
        if (g && g->select_mask) {
            // Groups chosen by a select note, a controller's range or the bend's range.
            const uint8_t mask = g->select_mask;
            // Every condition set in the mask must hold, so a group may need a select note and a
            // controller range together.
            if ((mask & (1u << group::kSelectNote_)) && g->u8(group::kSelectNote) != select_key_) continue;
            if (mask & (1u << group::kSelectCtrl)) {
                const int32_t value = controllers_[g->u8(group::kSelectController) & 0x7F];
                if (value < g->u8(kGroupControllerLow) || value > g->u8(kGroupControllerHigh)) continue;
            }
            if ((mask & (1u << group::kSelectBend)) &&
                (bend_ / 64 < g->s8(kGroupBendLow) || bend_ / 64 > g->s8(kGroupBendHigh)))
                continue;
        }
        if (note_based) {
            // Outside the velocity ranges widened by the cross-fade width: not played.
            if ((z->u8(zone::kFlags) & zone::kVelocityRange) &&
                (select < z->u8(zone::kVelLow) - width || select > z->u8(zone::kVelHigh) + width))
                continue;
            if (g && g->u8(group::kVelHigh) >= g->u8(group::kVelLow) &&
                (select < g->u8(group::kVelLow) - width || select > g->u8(group::kVelHigh) + width))
                continue;
        }
        for (int32_t i = 0; i < count; ++i) {
            SamplerVoice* v = free_;
            // With no free voice left, the remaining layers are not played. Stealing does not help
            // at once, because a stolen voice stays in use through its fade.
            if (!v) break;
            free_ = v->next;
            StartVoice(v, e, time, length, key, velocity, int32_t(int8_t(detunes[i] + detune)), pans[i],
                       mods);
            if (note_based) {
                v->fade = SamplerVelocityFade(z, select, width, d.xfade_type);
                v->select_applied = select;
            } else {
                // Without note-based selection the fade waits for the first slice, when the
                // continuous sources have been fed.
                v->select_applied = kSelectRecompute;
            }
            v->next = active_;
            active_ = v;
            newest = v;
            if (render_instrument_->voices_on_key[key] < 255) ++render_instrument_->voices_on_key[key];
            render_instrument_->played_key = uint8_t(key);
            render_instrument_->played_velocity = uint8_t(velocity);
            if (d.mono_mode == 0) StealIfNeeded(v, time);
        }
    }
    // A new mono note fades out everything except its own layers. If no zone was found, newest is
    // null and the old note sounds on.
    if (newest && d.mono_mode != 0 && !hand_over)
        for (SamplerVoice* v = active_; v; v = v->next)
            if (v->key != key || v->start != time) ReleaseVoice(v, time, true);
    // Set after the voices have started, since the portamento in StartVoice needs the key before
    // this one. Release sounds do not count as played keys.
    if (!release) last_key_ = key;
}

// Ends a key's voices, leaving one-shots and release sounds to run out. The end is noted even
// while hold is on, and SetHold finds the voices by it when the pedal goes up.
void SamplerPlugin::NoteOff(int32_t key, int64_t time) noexcept {
    for (SamplerVoice* v = active_; v; v = v->next) {
        if (v->key != key || v->one_shot || v->release_trigger) continue;
        if (time < v->end) v->end = time; // a silent mono voice of the key may go now
        if (!hold_ && !v->finished) ReleaseVoice(v, time, false);
    }
}

// Switching on gives voices not yet released an open end, so that notes with a length are held
// too. Switching off releases those whose end has since passed, that is, whose key went up
// meanwhile. The mono modes do not take up hold.
void SamplerPlugin::SetHold(bool on, int64_t time) noexcept {
    if (on == hold_) return;
    if (on) {
        if (derived_now_->mono_mode != 0) return;
        hold_ = true;
        for (SamplerVoice* v = active_; v; v = v->next)
            if (!v->one_shot && !v->release_trigger && v->amp.position <= v->amp.release_start)
                v->end = v->start + kSamplerOpenEnd;
        return;
    }
    hold_ = false;
    for (SamplerVoice* v = active_; v; v = v->next)
        if (!v->one_shot && !v->release_trigger && v->end <= time) ReleaseVoice(v, time, false);
}

// Carries out one event at the given time. It feeds routing sources and starts or ends notes, and
// since any event may move the hold routing, hold is looked at after each of them.
void SamplerPlugin::HandleEvent(const SamplerEvent& e, int64_t time) noexcept {
    const SamplerDerived& d = *derived_now_;
    switch (e.status) {
    case 0xE0: {
        // Joins the two 7-bit parts and centres them: 64 and 0 give 0, the extremes are -8192 and
        // 8191.
        const int32_t value = (int32_t(e.data2) - 64) * 128 + e.data1;
        if (value == bend_) break;
        bend_ = value;
        // A downward range of -1 means that the upward range serves both ways. A value of 4096
        // with a range of 2 gives a target of 100 cents.
        const int32_t range = value < 0 && d.bend_down != -1 ? d.bend_down : d.bend_up;
        bend_target_ = double(value * range * 100 / 8192);
        bend_glide_left_ = std::max(time25_, 1);
        Feed(kListBend, value / 64);
        Feed(kListBendMagnitude, std::min(std::abs(value / 64), 127));
        break;
    }
    case 0xB0:
        controllers_[e.data1 & 0x7F] = e.data2;
        // The curve is the square of the controller scaled to 1 at 127; a value of 64 gives about
        // 0.25.
        if (e.data1 == 11) expression_ = float(e.data2 * e.data2) * 6.2000124e-05f;
        if (e.data1 == 121) {
            ResetRenderState(false);
            break;
        }
        if (e.data1 == 123) {
            // All notes off: every voice ends where the event falls.
            while (active_) {
                SamplerVoice* v = active_;
                active_ = v->next;
                v->next = free_;
                free_ = v;
            }
            break;
        }
        FeedController(e.data1, e.data2);
        break;
    case 0xD0:
        Feed(kListPressure, e.data1);
        break;
    case 0xA0:
        Feed(kListPressure, e.data2);
        break;
    case 0x80:
    case 0x90: {
        int32_t key = e.data1 + d.transpose;
        // Note-on and note-off are shifted and dropped by the same rule, so the count of held keys
        // stays in balance.
        if (key < 0 || key > 127) break;
        if (e.status == 0x80 || e.data2 == 0) {
            // A note-on with velocity 0 carries no release velocity, so the velocity the key was
            // struck with takes its place.
            Feed(kListReleaseVelocity, e.status == 0x80 ? e.data2 : last_velocity_[key]);
            NoteOff(key, time);
            // All keys up: chains of groups selected by group move on.
            if (held_ > 0 && --held_ == 0 && render_instrument_->chained_groups > 0)
                SamplerAdvanceGroupChains(render_instrument_);
            if (render_instrument_->release_trigger_zones > 0)
                StartNote(key, last_velocity_[key], e.detune, time, 0, true);
            break;
        }
        last_velocity_[key] = e.data2;
        // Counted before the remote and select keys leave below, because their note-offs are
        // counted down too.
        ++held_;
        if (d.remote_key >= 0 && std::abs(key - d.remote_key) <= 11) {
            // Keys within 11 semitones of the remote key tune the instrument and make no sound:
            // two keys above gives 200 cents.
            remote_cents_ = (key - d.remote_key) * 100;
            break;
        }
        if (render_instrument_->note_selected_groups > 0 && SelectGroupKey(key)) break;
        const int32_t velocity = std::clamp(e.data2 + d.velocity_offset, 1, 127);
        StartNote(key, velocity, e.detune, time, e.length, false);
        break;
    }
    default:
        break;
    }
    // Hold follows its routing (by default the sustain pedal that "Hold via" names).
    SetHold((ModSum(28) >> 7) != 0, time);
}

// Lets an older mono note sound again when the newest one ends inside this slice and its key is
// still held. It depends on RenderSlice keeping finished mono voices listed until their note ends,
// since those silent voices are the record of held keys.
void SamplerPlugin::MonoHandOver(int64_t time, int32_t frames) noexcept {
    if (derived_now_->mono_mode == 0 || active_ == nullptr) return;
    const SamplerVoice* newest = active_;
    const int64_t at = newest->end;
    if (at < time || at >= time + frames) return;
    // The most recent other key still held after the newest note ends sounds again.
    const SamplerVoice* older = nullptr;
    for (const SamplerVoice* v = newest->next; v && !older; v = v->next)
        if (v->key != newest->key && v->end > at) older = v;
    if (older == nullptr) return;
    const int32_t key = older->key, velocity = older->velocity;
    const int64_t start = older->start, end = older->end;
    // What is left of the older note becomes the new length. An end far ahead means an open note,
    // given as length 0.
    const int32_t length = end - at >= kSamplerOpenEnd / 2 ? 0 : int32_t(end - at);
    // The older key's earlier voices fade fast, to be replaced by the new start, while the newest
    // note gets its normal release. StartNote is told of the hand-over so that it does not cut
    // that release short.
    for (SamplerVoice* v = active_; v; v = v->next) {
        if (v->key == key && v->start == start) ReleaseVoice(v, at, true);
        if (v->key == newest->key && v->start == newest->start) ReleaseVoice(v, at, false);
    }
    StartNote(key, velocity, 0, at, length, false, true);
}

// Tells whether the key is a select note, which the caller then does not play. An ordinary key
// sets the selection only when there is none yet, to the first such group in the list.
bool SamplerPlugin::SelectGroupKey(int32_t key) noexcept {
    int32_t first = -1;
    for (SamplerObject* o = render_instrument_->heads[kKindGroup]; o; o = o->next) {
        const auto* g = static_cast<const SamplerGroup*>(o);
        if (g->deleted() || !(g->select_mask & (1u << group::kSelectNote_))) continue;
        if (g->u8(group::kSelectNote) == key) {
            select_key_ = key; // a select note chooses its groups and is not played
            return true;
        }
        if (first < 0) first = g->u8(group::kSelectNote);
    }
    if (select_key_ < 0) select_key_ = first;
    return false;
}

// Works out what all voices share for this slice: the bend, LFOs 2 and 3 and the master gain. It
// must follow the events, which change its sources, and come before the voices, which use the
// results.
void SamplerPlugin::SharedModulation(int32_t frames) noexcept {
    const SamplerDerived& d = *derived_now_;
    // The bend glides to its target in equal steps over the 25 ms time.
    if (bend_glide_left_ > 0) {
        const int64_t step = std::min<int64_t>(frames, bend_glide_left_);
        // Taking a share of what is left gives equal steps: 128 of 1102 samples, then 128 of the
        // remaining 974, and so on. The last step sets the target itself, so no rounding error
        // stays.
        bend_cents_ += (bend_target_ - bend_cents_) * double(step) / double(bend_glide_left_);
        bend_glide_left_ -= step;
        if (bend_glide_left_ == 0) bend_cents_ = bend_target_;
    }
    // An LFO that no routing uses stands still and costs nothing.
    if (routes_->source_count[kListLfo2] > 0) {
        const int32_t p = SamplerLfoModulatedPeriod(d.lfo_period[1], int32_t(ModSum(17) / 127));
        Feed(kListLfo2, SamplerLfoRoutingValue(SamplerLfoStep(lfo2_, p, d.lfo2_wave, frames, random_), p));
    }
    if (routes_->source_count[kListLfo3] > 0) {
        const int32_t p = SamplerLfoModulatedPeriod(d.lfo_period[2], int32_t(ModSum(18) / 127));
        Feed(kListLfo3, SamplerLfoRoutingValue(SamplerLfoStep(lfo3_, p, 0, frames, random_), p));
    }
    // Relative volume in dB; the auto-adjust routings first take their whole amount away.
    double db = double(ModSum(12)) / 127.0;
    for (int32_t i = 0; i < routes_->dest_count[13]; ++i) {
        const SamplerModRouting& m = routes_->routing[routes_->dest_list[13][i]];
        int64_t amount = m.amount;
        if (m.via >= 0) amount += (int64_t(routes_->routing[m.via].amount) - amount) * ModValue(m.via) / 127;
        db -= double(amount);
    }
    // A sum of -6 dB gives about 0.5; at 0 dB the power is not computed.
    master_gain_ = db == 0.0 ? 1.0 : std::pow(10.0, db / 20.0);
}

void SamplerPlugin::RenderSlice(float* const* outputs, int32_t channels, int64_t time,
                                int32_t frames) noexcept {
    // Loaded again for each slice, so a changed parameter takes effect within a long block.
    derived_now_ = published_.load();
    routes_ = &derived_now_->routings;
    // A routing given a new source starts from that source's rest value.
    for (int32_t r = 0; r < kSamplerRoutings; ++r)
        if (mod_source_[r] != routes_->routing[r].source) {
            mod_source_[r] = routes_->routing[r].source;
            mod_raw_[r] = 0;
        }
    const int64_t end = time + frames;
    bool reserve = false;
    while (const SamplerEvent* e = ring_.Next(end, &reserve)) {
        // Copied before the pop, after which the writer may fill the slot with a new event.
        const SamplerEvent ev = *e;
        ring_.Pop(reserve);
        // An event that comes late is handled at the start of this slice instead of in the past.
        HandleEvent(ev, std::max<int64_t>(ev.time, time));
    }
    MonoHandOver(time, frames);
    // Finished voices return to the free list; in a mono mode only once their note has ended, so
    // that a key still held can take over again.
    const bool mono = derived_now_->mono_mode != 0;
    // Walks by the address of the link, so the head and later voices are taken out the same way.
    // After a removal the link already points to the next voice and must not move on.
    for (SamplerVoice** link = &active_; *link;) {
        SamplerVoice* v = *link;
        if (v->finished && (!mono || v->end <= time)) {
            *link = v->next;
            v->next = free_;
            free_ = v;
            if (render_instrument_ && render_instrument_->voices_on_key[v->key] > 0)
                --render_instrument_->voices_on_key[v->key];
        } else {
            link = &v->next;
        }
    }
    SharedModulation(frames);
    // One bit per channel that has been written. The first voice on a channel overwrites it and
    // later ones add, which saves clearing the outputs beforehand.
    uint32_t written = 0;
    int32_t counted = 0;
    for (SamplerVoice* v = active_; v; v = v->next, ++counted)
        RenderVoice(v, outputs, channels, time, frames, written);
    voices_in_use_.store(counted, std::memory_order_relaxed);
    // Every channel given is written whole: the host folds an extra output that no channel takes
    // into the main pair whenever it holds sound, so no earlier block may linger in it.
    for (int32_t c = 0; c < channels; ++c)
        if (!(written & (1u << c)) && outputs[c]) std::fill_n(outputs[c], frames, 0.0f);
}

// The source frames of one pass (the second channel too for a stereo sample): straight from
// sample memory, or, over the first frames of the loop, the loop start fading in over the frames
// that followed the (moved) loop end.
int32_t SamplerPlugin::ReadSource(SamplerVoice* v, SamplerSample* s, int32_t avail, int32_t stride,
                                  const float** src, const float** src2, int32_t* src_stride) noexcept {
    const bool stereo = src2 != nullptr;
    const int32_t into = v->frame - v->loop_start;
    // On the first way through, in_loop is still false and the loop start plays unmixed, since no
    // jump has happened yet.
    if (!v->in_loop || v->xfade_frames <= 0 || into < 0 || into >= v->xfade_frames) {
        const int32_t direction = v->reverse ? 1 : 0;
        *src =
            SamplerSampleFrames(s, 0, v->frame, avail, &v->cache, v->loop_start, v->loop_end, 0, direction);
        if (stereo)
            *src2 = *src ? SamplerSampleFrames(s, 1, v->frame, avail, &v->cache, v->loop_start, v->loop_end,
                                               0, direction)
                         : nullptr;
        // If one channel cannot be read, both count as missing, so the two stay at the same frame.
        if (stereo && *src2 == nullptr) *src = nullptr;
        *src_stride = v->reverse ? -stride : stride;
        return avail;
    }
    // Stops at the end of the crossfade, so the next pass can read straight from memory, and keeps
    // within the frames that mix_ has room for.
    const int32_t n = std::min({avail, v->xfade_frames - into, kCacheFrames});
    const int32_t channels = stereo ? 2 : 1;
    float* mix[2] = {mix_.get(), mix_.get() + kCacheFrames};
    *src = nullptr;
    if (stereo) *src2 = nullptr;
    // The loop start's frames first: a second read may reuse the voice's conversion cache.
    for (int32_t c = 0; c < channels; ++c) {
        const float* a = SamplerSampleFrames(s, c, v->frame, n, &v->cache, v->loop_start, v->loop_end, 0, 0);
        if (a == nullptr) return 0;
        for (int32_t i = 0; i < n; ++i)
            mix[c][i] = a[int64_t(i) * stride];
    }
    const double length = v->xfade_frames;
    for (int32_t c = 0; c < channels; ++c) {
        // The frames just past the loop end go on from where the loop was left. With a loop from
        // 559 to 4559, the first mixed frame joins frame 559 with frame 4559.
        const float* b =
            SamplerSampleFrames(s, c, v->loop_end + into, n, &v->cache, v->loop_start, v->loop_end, 0, 0);
        if (b == nullptr) return 0;
        for (int32_t i = 0; i < n; ++i) {
            const double x = (into + i) / length;
            mix[c][i] = float(mix[c][i] * SamplerFadeShape(x, v->xfade_curve) +
                              b[int64_t(i) * stride] * SamplerFadeShape(1.0 - x, v->xfade_curve));
        }
    }
    *src = mix[0];
    if (stereo) *src2 = mix[1];
    *src_stride = 1;
    return n;
}

// Adds one voice to the outputs for this slice. It feeds the voice's own sources, resamples into
// work_, filters, applies the amplitude envelope and mixes with gains that ramp over the slice.
// Each stage works in place on the buffer of the one before.
void SamplerPlugin::RenderVoice(SamplerVoice* v, float* const* outputs, int32_t channels, int64_t time,
                                int32_t frames, uint32_t& written) noexcept {
    const SamplerDerived& d = *derived_now_;
    if (v->finished) return;
    SamplerSample* s = v->zone->sample;
    if (v->entry->zone != v->zone || s == nullptr) {
        v->finished = true; // the instrument was edited under the voice
        return;
    }
    // A voice that starts inside the slice leaves the frames before its start silent.
    const int32_t offset = int32_t(std::clamp<int64_t>(v->start - time, 0, frames));
    const int32_t count = frames - offset;
    if (count <= 0) return;
    // A note with a length, or a hold that ended, releases where its end falls.
    if (!hold_ && v->end < time + frames && v->amp.position <= v->amp.release_start && !v->fast_release)
        ReleaseVoice(v, std::max(v->end, time), false);

    // The voice's own sources.
    Feed(kListKeyContinuous, v->key);
    Feed(kListVelocityContinuous, v->velocity);
    // These are the levels reached at the end of the previous slice, as the envelopes move on
    // further down.
    Feed(kListEnv1, int32_t(v->filter_env.level * 127.0));
    Feed(kListEnv2, int32_t(v->amp.level * 127.0));
    if (routes_->source_count[kListLfo1] > 0) {
        const int32_t p = SamplerLfoModulatedPeriod(d.lfo_period[0], int32_t(ModSum(16) / 127));
        const int32_t value = SamplerLfoStep(v->lfo, p, d.lfo1_wave, count, random_);
        // Delay (fading in) or decay (fading out) of LFO 1.
        const double delay = double(v->lfo_delay), a = double(v->rendered);
        double factor = 1.0;
        if (delay > 0 && a < delay)
            factor = (a / delay) * (a / delay);
        else if (delay < 0)
            factor = a < -delay ? ((-delay - a) / -delay) * ((-delay - a) / -delay) : 0.0;
        const int32_t routed =
            p <= 0 ? int32_t(127 * factor)
                   : int32_t(double((int64_t(value) + p) * 127 / (2 * int64_t(p))) * factor) & 127;
        Feed(kListLfo1, routed);
    }
    if (const int32_t select = int32_t(ModSum(2) >> 7); select != v->select_applied) {
        v->select_applied = select;
        v->fade = SamplerVelocityFade(v->zone, select, d.xfade_width, d.xfade_type);
        if (v->instrument) v->instrument->played_velocity = uint8_t(std::clamp(select, 0, 127));
    }

    const double cents = v->detune + remote_cents_ + d.tune_cents + double(ModSum(6)) / 127.0 + bend_cents_;
    if (cents != v->cents) {
        v->cents = cents;
        // A higher tuning makes the base smaller and so the reading faster: 1200 cents halve it.
        // The power is computed only when the sum has changed.
        v->base = rate_ / std::pow(2.0, cents / 1200.0);
    }
    const double base = v->base;
    float* buf = work_.get();
    float* buf2 = work_.get() + block_size_; // the right channel of a stereo sample
    const int32_t stride = int32_t(std::max<uint32_t>(s->channels_used(), 1));
    const bool stereo = s->channels() >= 2 && s->channels_used() >= 2;
    const bool whole = s->memory.float_memory != nullptr;
    // Neither kind of memory holds the sample, so its frames are read from disk and may not be
    // there yet.
    const bool streamed = !whole && s->memory.raw_memory == nullptr;
    const bool best = Sampler().prefs.sr_conversion != 0 && !v->reverse;
    int32_t produced = 0;
    // Each pass reads one stretch of source, up to the loop end, the region's end or the cache
    // size, and resamples it. The loop ends when the slice is full or the voice has no more to
    // give.
    while (produced < count) {
        const bool looping = v->loop_end != 0x7fffffff;
        if (looping && v->frame >= v->loop_end) {
            // The frames past the loop end are carried over, so the loop keeps its exact length
            // and pitch.
            v->frame = v->loop_start + (v->frame - v->loop_end);
            v->in_loop = true;
        }
        const int32_t limit = looping ? v->loop_end : v->end_frame;
        int32_t avail = v->reverse ? v->frame - v->end_frame : limit - v->frame;
        if (avail <= 0) {
            v->finished = true;
            break;
        }
        if (!whole) avail = std::min(avail, kCacheFrames);
        const float* src = nullptr;
        const float* src2 = nullptr;
        int32_t src_stride = stride;
        avail = ReadSource(v, s, avail, stride, &src, stereo ? &src2 : nullptr, &src_stride);
        double rate = v->rate;
        if (v->glide_left > 0) {
            // The rate moves in a straight line from glide_from to the note's own rate. It is
            // taken once per pass, and the glide counts down by the samples made.
            const double f = double(v->glide_left) / double(v->glide_length);
            rate = v->rate + (v->glide_from - v->rate) * f;
        }
        if (src == nullptr && streamed) {
            // A read the disk has not delivered yet plays as silence, and the voice keeps its
            // time: it moves on by the frames it would have played.
            const int32_t skip = int32_t(double(count - produced) * rate / base);
            v->frame += v->reverse ? -skip : skip;
            // The resamplers hold frames from before the gap. Starting them afresh keeps the next
            // pass from interpolating across it.
            v->resample.primed = false;
            v->resample2.primed = false;
            v->best_primed = false;
            break;
        }
        if (src == nullptr) {
            v->finished = true;
            break;
        }
        int32_t used = 0;
        int32_t got;
        if (best) {
            // An unprimed state is given a key that differs from the one it holds, a primed state
            // its own. That tells the kernel whether the voice goes on or begins anew.
            const uint32_t key = v->best_primed ? v->best.key : v->best.key + 1;
            v->best_primed = true;
            got = audio::ResampleInterpolationKernel(&v->best, buf + produced, count - produced, base, src,
                                                     avail, rate, key, src_stride,
                                                     stereo ? buf2 + produced : nullptr, src2);
            used = v->best.consumed;
        } else {
            got = SamplerLinearResample(v->resample, buf + produced, count - produced, base, rate, src, avail,
                                        src_stride, &used);
            // The same counts on the same positions take the same frames from the second channel.
            int32_t used2 = 0;
            if (stereo)
                SamplerLinearResample(v->resample2, buf2 + produced, count - produced, base, rate, src2,
                                      avail, src_stride, &used2);
        }
        v->frame += v->reverse ? -used : used;
        if (v->glide_left > 0) v->glide_left = std::max<int64_t>(0, v->glide_left - got);
        produced += got;
        // Neither output nor input moved, so another pass would do the same without end; the voice
        // finishes instead.
        if (got == 0 && used == 0) {
            v->finished = true;
            break;
        }
    }
    if (produced < count) {
        // A voice that ends or waits for the disk leaves the rest silent. The buffer still holds
        // an earlier voice's sound there.
        std::fill(buf + produced, buf + count, 0.0f);
        if (stereo) std::fill(buf2 + produced, buf2 + count, 0.0f);
    }

    const SamplerGroup* g = v->group;
    if (d.filter_on && v->filter) {
        SamplerEnvelopeSkip(v->filter_env, count);
        const double group_cutoff = g ? g->s8(kGroupCutoffOffset) * 10 : 0;
        const double target =
            std::clamp(d.cutoff + (group_cutoff + double(ModSum(8) >> 7)) / 1000.0, 0.0, 1.0);
        // The cutoff moves by at most 0.05 per slice, and by equal steps within it, so a jump from
        // 0.2 to 1.0 takes 16 slices and makes no click. The drive is held to 0.02 per slice.
        const double next = v->cutoff + std::clamp(target - v->cutoff, -0.05, 0.05);
        const double resonance = std::clamp(d.resonance + (g ? g->s8(kGroupResonanceOffset) / 100.0 : 0.0) +
                                                double(ModSum(9) >> 7) * 0.001,
                                            0.0, 1.0);
        const double drive = std::clamp(d.drive + double(ModSum(7) >> 7) * 0.001, 0.001, 1.0);
        v->drive += std::clamp(drive - v->drive, -0.02, 0.02);
        v->filter->SamplerVoiceFilterProcess(buf, count, stereo ? buf2 : nullptr, v->cutoff,
                                             (next - v->cutoff) / count, resonance, v->drive);
        v->cutoff = next;
    } else {
        // The filter envelope moves on even with the filter off, because routings use its level as
        // a source.
        SamplerEnvelopeSkip(v->filter_env, count);
    }
    // Release modulation: a changed sum gives an envelope not yet released a new release length.
    if (!v->release_trigger) {
        if (const int32_t m = int32_t(ModSum(26) >> 7);
            m != v->env2_release_mod && v->amp.position <= v->amp.release_start && !v->amp.forced) {
            v->env2_release_mod = m;
            int64_t ms = d.env2_release_ms + m + (g ? g->s32(kGroupReleaseOffset) : 0);
            int64_t n = int64_t(double(std::max<int64_t>(ms, 0)) * rate_ / 1000.0 * v->time_factor);
            if (v->amp.sustain < 1.0) n = std::max<int64_t>(n, fast_release_);
            // Passing the present release_start keeps a release already set for this slice in its
            // place, so only its length and end change.
            SamplerEnvelopeRelease(v->amp, v->amp.release_start, -1, n);
        }
        if (const int32_t m = int32_t(ModSum(22) >> 7);
            m != v->env1_release_mod && v->filter_env.position <= v->filter_env.release_start) {
            v->env1_release_mod = m;
            const int64_t n = int64_t(double(std::max<int64_t>(d.env1_release + m, 0)) * v->time_factor);
            SamplerEnvelopeRelease(v->filter_env, v->filter_env.release_start, -1, n);
        }
    }
    // The amplitude envelope.
    if (stereo) {
        for (int32_t i = 0; i < count; ++i) {
            const float level = float(SamplerEnvelopeNext(v->amp));
            buf[i] *= level;
            buf2[i] *= level;
        }
        // A single output: the two channels averaged.
        if (v->out_left == v->out_right)
            for (int32_t i = 0; i < count; ++i)
                buf[i] = 0.5f * (buf[i] + buf2[i]);
    } else {
        for (int32_t i = 0; i < count; ++i)
            buf[i] *= float(SamplerEnvelopeNext(v->amp));
    }
    // Tested after the samples are made, so the last of the fade is still mixed below. RenderSlice
    // takes the voice out in a later slice.
    if (SamplerEnvelopeDone(v->amp)) v->finished = true;
    v->rendered += count;

    // Gains: volume (which only attenuates), pan, the velocity curve and the per-key level.
    double volume = 1.0;
    // Only positive sums count: 250 leaves three quarters of the level, and 1000 or more gives
    // silence.
    if (const int64_t m = ModSum(10) >> 7; m > 0) volume = 1.0 - double(std::min<int64_t>(m, 1000)) / 1000.0;
    const bool pair = v->out_left != v->out_right;
    float pan_left = 1.f, pan_right = 1.f;
    if (pair && routes_->dest_count[11] > 0) {
        // A sum of -250 gives p = -0.5 and halves the right side; 500 silences the left. The
        // nearer side keeps its level.
        const double p = 2.0 * double(ModSum(11) >> 7) / 1000.0;
        if (p <= 0)
            pan_right = float(std::max(0.0, 1.0 + p));
        else
            pan_left = float(std::max(0.0, 1.0 - p));
    }
    const int32_t level_velocity = int32_t(std::clamp<int64_t>(ModSum(42) >> 7, 0, 127));
    const float gain = float(double(v->fade) * d.key_gain[v->key] * master_gain_ * expression_ *
                             d.level_curve[level_velocity] * volume);
    const float targets[2] = {pair ? v->gain_left * pan_left * gain
                                   : std::max(v->gain_left, v->gain_right) * gain,
                              v->gain_right * pan_right * gain};
    float* states[2] = {&v->prev_left, &v->prev_right};
    // The voice's first slice: the gains start at their targets instead of ramping from the values
    // StartVoice left.
    if (v->level_state < 0.f) {
        v->prev_left = targets[0];
        v->prev_right = targets[1];
        v->level_state = 0.f;
    }
    const int32_t sides = pair ? 2 : 1;
    for (int32_t c = 0; c < sides; ++c) {
        const int32_t channel = c == 0 ? v->out_left : v->out_right;
        if (channel >= channels) continue;
        float* out = outputs[channel];
        if (!out) continue;
        const float* voice = c == 1 && stereo ? buf2 : buf;
        const float from = *states[c], to = targets[c];
        // Gains ramp over a whole slice to avoid steps. A voice that starts inside the slice keeps
        // its starting gain until the next one, and its state stays unchanged, so the ramp begins
        // there.
        const bool ramp = offset == 0 && from != to;
        // The first voice on this channel also clears the frames before its own start, since
        // nothing has written them yet.
        if (!(written & (1u << channel))) {
            std::fill_n(out, offset, 0.0f);
            for (int32_t i = 0; i < count; ++i)
                out[offset + i] = voice[i] * (ramp ? from + (to - from) * float(i + 1) / float(count) : from);
            written |= 1u << channel;
        } else {
            for (int32_t i = 0; i < count; ++i)
                out[offset + i] +=
                    voice[i] * (ramp ? from + (to - from) * float(i + 1) / float(count) : from);
        }
        if (ramp) *states[c] = to;
    }
}

} // namespace mizar::sampler
