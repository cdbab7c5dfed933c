#pragma once
// The sampler instrument "KVQ36" as the engine hosts it: 155 parameters kept as a table of data,
// the settings chunk stored in songs, the event ring between event delivery and rendering, and
// the voices that play the loaded instrument's key map.
//
// Threads: Process, QueueEvents, Flush and RoutingChanged (tempo) run on the engine's block
// thread; everything else on the GUI thread. Values the renderer reads are published whole.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/engine/resampling.h"
#include "audio/mixer/plugins/plug_base.h"
#include "sampler/instrument_folder.h"
#include "sampler/plugin/module_adapter.h"
#include "sampler/plugin/module_bridge.h"
#include "sampler/plugin/sampler_routings.h"
#include "sampler/plugin/sampler_tables.h"
#include "sampler/sample_memory.h"

namespace mizar::plugins {
class SamplerVoiceFilter;
}

namespace mizar::sampler {

class SamplerInstrument;
class SamplerZone;
class SamplerGroup;
struct SamplerKeyMapEntry;
struct SamplerKeyMap;

constexpr int32_t kSamplerChunkSize = 1000;
constexpr int32_t kSamplerChunkVersion = 2;
constexpr int32_t kSamplerChunkMaxPairs = 114;
constexpr int32_t kSamplerChunkNameBytes = 64;
constexpr int32_t kSamplerVoiceCount = 72;
constexpr int32_t kSamplerRingSize = 256;
constexpr int32_t kSamplerOpenEnd = 0x10000000;
constexpr int32_t kSamplerErrParam = -50;
constexpr int32_t kSamplerErrMemory = -108;
// Output channels the renderer fills at most: the pairs "Main" to "9-10", then "11" to "16".
constexpr int32_t kSamplerMaxChannels = 16;
// -3 dB, for a single output folded onto the stereo pair 0/1.
constexpr float kSamplerFoldScale = 0.7079458f;

// The channels of a zone or group output choice (0..4 the pairs 2k/2k+1, 5..10 the single
// channels k + 5) on a plug-in of `channels` outputs; a choice the plug-in cannot hold falls back
// to the main pair (a single output at -3 dB), or to channel 0 alone with one channel.
struct SamplerOutputChannels {
    int32_t left = 0, right = 1;
    float scale = 1.f;
};
SamplerOutputChannels SamplerOutputChannelsOf(int32_t output, int32_t channels) noexcept;
// The output a zone plays through: its own when set, else its group's, else the main pair.
int32_t SamplerZoneOutput(const SamplerZone* z, const SamplerGroup* g) noexcept;

// One event waiting for the renderer: time in samples of the engine's count, note length (0 or
// less for none), status with its channel cleared, detune in cents, two data bytes.
struct SamplerEvent {
    int32_t time = 0;
    int32_t length = 0;
    uint8_t status = 0;
    int8_t detune = 0;
    uint8_t data1 = 0, data2 = 0;
};
static_assert(sizeof(SamplerEvent) == 12);

// One writer (event delivery) and one reader (the renderer), both checking for room. When the
// ring is full a note-on or controller is refused and counted, but note-offs and "all notes off"
// go to a reserve ring that the reader merges in time order, so no note is left hanging.
struct SamplerEventQueue {
    SamplerEvent events[kSamplerRingSize];
    std::atomic<uint32_t> read{0}, write{0}; // free-running
    bool Push(const SamplerEvent& e) noexcept;
    int32_t Count() const noexcept {
        return int32_t(write.load(std::memory_order_acquire) - read.load(std::memory_order_acquire));
    }
    const SamplerEvent* Peek() const noexcept;
    void Pop() noexcept { read.store(read.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
    void Clear() noexcept { read.store(write.load(std::memory_order_acquire), std::memory_order_release); }
};
struct SamplerEventRing {
    SamplerEventQueue main, reserve;
    std::atomic<int32_t> refused{0};
    // False when the event was refused.
    bool Push(const SamplerEvent& e) noexcept;
    // The next event in time order timed before `end`, or null; Pop takes it.
    const SamplerEvent* Next(int64_t end, bool* from_reserve) const noexcept;
    void Pop(bool from_reserve) noexcept { (from_reserve ? reserve : main).Pop(); }
    void Clear() noexcept {
        main.Clear();
        reserve.Clear();
    }
    int32_t Count() const noexcept { return main.Count() + reserve.Count(); }
};
bool SamplerEventMustKeep(const SamplerEvent& e) noexcept;

// The exponential and linear envelope of a voice (times in samples).
struct SamplerEnvelope {
    int64_t position = 0;
    int64_t attack_end = 0, decay_end = 0, release_start = 0, release_end = 0;
    float curve = 0.f;
    double sustain = 1.0;
    double level = 0.0;
    double release_level = 0.0; // level where the release began
    int64_t release_length = 0;
    int64_t decay_span = 0;
    bool exponential = false;
    bool forced = false;
    int64_t attack = 0; // attack length
};
// Sets the envelope up: attack, decay, sustain (0..1) and release in samples, the attack curve.
void SamplerEnvelopeStart(SamplerEnvelope& e, int64_t attack, int64_t decay, double sustain, int64_t release,
                          float curve, bool exponential, int64_t start_position) noexcept;
// The level at the current position, then advances one sample.
double SamplerEnvelopeNext(SamplerEnvelope& e) noexcept;
// Starts the release at `time` (a position); with a forced length the release runs from the
// current position at once. Returns the release end.
int64_t SamplerEnvelopeRelease(SamplerEnvelope& e, int64_t time, int64_t forced_length,
                               int64_t new_length = -1) noexcept;
// Moves the envelope `n` samples on (n >= 1) and answers the level reached.
double SamplerEnvelopeSkip(SamplerEnvelope& e, int64_t n) noexcept;
bool SamplerEnvelopeReleased(const SamplerEnvelope& e) noexcept;

// An LFO's running state: position in -P..P (0..P for the saws), the period last used, the
// direction of travel and the random values of the random shapes.
struct SamplerLfo {
    double position = 0.0;
    int32_t period = 0;
    int32_t direction = 1;
    int32_t random = 0, previous = 0;
};
// Advances the LFO by `samples` at period P (samples) and answers its value in -P..P; `seed` is
// the renderer's random generator. Waveforms: 0 triangle, 1 saw down, 2 saw up, 3 square up,
// 4 square down, 5 random, 6 smooth random.
int32_t SamplerLfoStep(SamplerLfo& s, int32_t period, int32_t waveform, int32_t samples,
                       uint32_t& seed) noexcept;
// The routing value 0..127 of an LFO value; 127 for a period of 0 ("DC").
int32_t SamplerLfoRoutingValue(int32_t value, int32_t period) noexcept;
// A period modulated by a rate sum m (already divided by 127).
int32_t SamplerLfoModulatedPeriod(int32_t period, int32_t m) noexcept;
// The velocity cross-fade gain of a zone for the select value S, width W and type (0 dB lin,
// 1 linear, 2 equal power).
float SamplerVelocityFade(const SamplerZone* z, int32_t select, int32_t width, int32_t type) noexcept;
// The envelope time factor of a Time sum t (octaves): a piecewise-linear 2^t below 0.
double SamplerTimeFactor(double t) noexcept;
bool SamplerEnvelopeDone(const SamplerEnvelope& e) noexcept;

// The interpolator state of a voice: source frames per second and the output step base.
struct SamplerResampleState {
    double previous = 0.0, current = 0.0;
    double fraction = 0.0;
    bool primed = false;
};
// Linear interpolation: per output frame, while f >= base take the next source frame, output
// ((base - f) previous + f current) / base, f += rate. Returns frames produced; *consumed gets
// the source frames taken.
int32_t SamplerLinearResample(SamplerResampleState& s, float* out, int32_t out_count, double base,
                              double rate, const float* source, int32_t source_count, int32_t stride,
                              int32_t* consumed) noexcept;

struct SamplerVoice {
    SamplerVoice* next = nullptr;
    const SamplerKeyMapEntry* entry = nullptr;
    SamplerZone* zone = nullptr;
    SamplerGroup* group = nullptr; // null without a group or for a deleted one
    SamplerInstrument* instrument = nullptr;
    int64_t start = 0, end = 0; // sample times
    int32_t key = 0, velocity = 0, detune = 0;
    float pan_spread = 0.f;
    float gain_left = 0.f, gain_right = 0.f, prev_left = 0.f, prev_right = 0.f;
    int32_t out_left = 0, out_right = 1; // output channels, equal for a single output
    int32_t frame = 0;                   // next source frame
    int32_t start_frame = 0, end_frame = 0;
    int32_t loop_start = 0x7fffffff, loop_end = 0x7fffffff;
    bool reverse = false, one_shot = false;
    bool fast_release = false;
    bool finished = false;
    int64_t rendered = 0;    // output frames rendered
    double rate = 0.0;       // source frames per second for the key
    double glide_from = 0.0; // start rate of a glide
    int64_t glide_left = 0, glide_length = 0;
    SamplerResampleState resample, resample2; // a stereo sample's two channels
    SamplerVoiceCache cache;
    float level_state = -1.f; // below 0 until the first mix sets the gain states
    double cutoff = 1.0, drive = 0.1;
    float fade = 1.f;           // velocity cross-fade gain
    int32_t select_applied = 0; // the sample-select value the fade was computed for
    bool release_trigger = false;
    bool in_loop = false;
    int32_t xfade_frames = 0; // loop crossfade length in source frames
    float xfade_curve = 0.f;
    SamplerLfo lfo;
    int64_t lfo_delay = 0; // LFO 1 delay (>= 0) or decay (< 0) in samples
    double time_factor = 1.0;
    int32_t env1_release_mod = 0, env2_release_mod = 0;
    double cents = 1e300, base = 0.0; // the pitch last converted and its step base
    audio::ResampleState best;        // the "Best" interpolator
    bool best_primed = false;
    SamplerEnvelope amp, filter_env;
    std::unique_ptr<plugins::SamplerVoiceFilter> filter;
};

// Values derived from parameters that the renderer reads; rebuilt whole on the GUI thread and
// published through one pointer.
struct SamplerDerived {
    float key_gain[128] = {};
    float level_curve[128] = {};
    float unison[8] = {};
    int32_t unison_count = 1;
    int32_t tune_cents = 0;
    int32_t glide_ms = 0;
    int32_t env2_attack_ms = 0, env2_decay_ms = 0, env2_release_ms = 0;
    double env2_sustain = 1.0;
    int64_t env1_attack = 0, env1_decay = 0, env1_release = 0;
    double env1_sustain = 0.0;
    float attack_curve = 0.f;
    int32_t bend_up = 2, bend_down = -1;
    int32_t mono_mode = 0, voices = 16;
    int32_t velocity_offset = 0, random_detune = 0;
    bool unison_on = false;
    int32_t transpose = 0;
    int32_t remote_key = -1;
    bool filter_on = false;
    int32_t filter_type = 0;
    bool filter_fat = false;
    double cutoff = 1.0, resonance = 0.0, drive = 0.1;
    int32_t pitcher_base = 0;
    bool portamento = true;
    int32_t lfo_period[3] = {};
    int32_t lfo1_wave = 0, lfo2_wave = 0;
    int64_t lfo1_delay = 0; // samples; negative for a decay
    int32_t xfade_width = 0, xfade_type = 1;
    SamplerRoutingSet routings;
};

class SamplerPlugin final : public audio::hosting::PlugBase {
public:
    explicit SamplerPlugin(int32_t variant);
    ~SamplerPlugin() override;

    // The host's interface in slot order.
    int32_t PluginName(int16_t max_length, char* text) override;
    intptr_t CanDoValue(int32_t selector) override;
    int32_t AcceptsChannels(int16_t inputs, int16_t outputs) override;
    int32_t ParameterName(int16_t index, int16_t max_length, char* text) override;
    int32_t ParameterText(int16_t index, int32_t value, int16_t max_length, char* text) override;
    int32_t ParameterFlags(int16_t index) override;
    int32_t ParameterUnit(int16_t index, int16_t max_length, char* text) override;
    int32_t ParameterSteps(int16_t index) override;
    int32_t GetParameter(int16_t index) override;
    int32_t SetParameter(int16_t index, int32_t value) override;
    int32_t GetChunk(void** data) override;
    int32_t SetChunk(const void* data, int32_t size) override;
    // The panel module's panel: -10108 without a module, -10109 while the module has no panel.
    int32_t OpenEditor(void* window, int32_t value) override;
    int32_t CloseEditor() override;
    // The panel module's rectangle and events (its idle pass among them).
    void EditorRect(void* rect) override;
    int32_t EditorMessage(void* event) override;
    void Process(float* const* inputs, float* const* outputs, int32_t position, int32_t frames, void*,
                 int32_t lane) noexcept override;
    int32_t Flush() override;
    int32_t OpenPlugin(int32_t block_size, int32_t sample_rate, int32_t) override;
    int32_t ClosePlugin() override;
    // A new engine rate for an open sampler: the instrument, parameters and panel stay; the
    // rate-derived times, LFO periods and voice filters are made anew and sounding voices end.
    // 0, or -108 (nothing changed) when the new filters cannot be had.
    int32_t SetSampleRate(int32_t rate) override;
    int32_t SetChannelCounts(int16_t inputs, int16_t outputs) override;
    void RoutingChanged(int32_t) override {}
    void QueueEvents(const void* list, int32_t count, int32_t) override;
    void Idle() override;

    // Direct calls.
    // The value in the parameter's own units; nothing for indexes 1 and 3. -50 outside the range.
    int32_t SetParameterValue(int32_t index, int32_t value);
    int32_t ParameterValue(int32_t index) const { return values_[index]; }
    void SetTempo(float bpm);
    void ResetParameters(bool mk1);
    // Writes the 1000-byte chunk into `out`.
    void WriteChunk(uint8_t* out) const;
    // Reads a chunk of `size` bytes: 0, or -50 with nothing changed.
    int32_t ReadChunk(const uint8_t* chunk, int32_t size);
    // Settings kept in the loaded instrument (Options 3, 4 and 5).
    void SaveSettings(bool ask);
    void RecallSettings();
    void DeleteSettings();
    void StepInstrumentRequest(bool previous) { step_request_.store(previous ? -1 : 1); }
    int32_t StepRequest() const { return step_request_.load(); }
    // Appends one event for the renderer (block thread); time in the engine's sample count.
    bool QueueEvent(const SamplerEvent& e) noexcept { return ring_.Push(e); }
    // Engine thread: renders `frames` frames from `time` into the first `channels` outputs (any
    // may be null); every channel given is written whole.
    void Render(float* const* outputs, int32_t channels, int64_t time, int32_t frames) noexcept;
    // Stops every voice that plays from `in` (GUI thread; waits for a running block).
    void StopVoices(SamplerInstrument* in);
    // Uses `in` (already open, or null) as the loaded instrument; the plug-in closes it when it
    // lets it go. GUI thread.
    void SetInstrument(SamplerInstrument* in);
    SamplerInstrument* instrument() const { return instrument_; }
    // Opens `in` (unless it is the loaded one) and plays it, recalling its settings. GUI thread.
    void TakeInstrument(SamplerInstrument* in);
    // The link that names the loaded instrument; the instrument editor and the conversions hand
    // instruments to the plug-in through it (SamplerPluginSetInstrument).
    SamplerPluginLink& link() { return link_; }
    // The panel module's way in to this sampler.
    SamplerModuleAdapter& adapter() { return adapter_; }
    SamplerModuleBridge* bridge() const { return bridge_.get(); }

    const std::string& display_name() const { return display_name_; }
    int32_t slice_length() const { return slice_; }
    double sample_rate() const { return rate_; }
    int32_t fast_release() const { return fast_release_; }
    int32_t ring_refused() const { return ring_.refused.load(); }
    int32_t active_voices() const;
    // The voices the renderer counted in its last slice (any thread).
    int32_t voices_in_use() const { return voices_in_use_.load(std::memory_order_relaxed); }
    int32_t options_maximum() const { return options_max_; }
    uint32_t dirty_mask() const { return dirty_; }
    const SamplerDerived& derived() const { return *published_.load(); }
    SamplerEventRing& ring() { return ring_; }
    int32_t variant() const { return variant_; }
    int32_t lfo_period(int32_t n) const { return lfo_period_[n]; }
    // Every sampler in memory, which the sample memory's stop hook reaches (GUI thread).
    static std::vector<SamplerPlugin*>& Samplers();

private:
    int32_t SetParameterIndex(int32_t index, int32_t value);
    int32_t SlotDestination(int32_t index) const;
    int32_t MaximumOf(int32_t index) const;
    int32_t InstrumentPosition() const;
    std::string EntryName(int32_t position) const;
    void SelectInstrument(int32_t position);
    void ApplyStoredPair(SamplerOldParamState& old, int32_t id, int32_t value);
    // Raises the switching flag and waits until no block renders; the caller lowers it.
    void WaitForBlock();
    void ApplyEffect(int32_t index);
    void Publish();
    // Every value the panel module shows, set anew from the sampler's (unchanged ones stay quiet):
    // after the roads that change values without the host setting them one by one.
    void ShowAllOnPanel();
    void RunOption(int32_t value);
    // Options 7 and 8 (rename, or store the settings and save under a new name) and 10.
    void RenameOrSaveAs(bool rename);
    void DeleteInstrument();
    void ReleaseVoice(SamplerVoice* v, int64_t time, bool fast) noexcept;
    struct NoteMods;
    // `release`: a note-off starting release-triggered groups; `hand_over`: a mono note taking
    // over from the one that ended (the other voices are already on their way out).
    void StartNote(int32_t key, int32_t velocity, int32_t detune, int64_t time, int32_t length, bool release,
                   bool hand_over = false) noexcept;
    void MonoHandOver(int64_t time, int32_t frames) noexcept;
    // A note-on of an instrument with groups chosen by note: true when `key` is a select note.
    bool SelectGroupKey(int32_t key) noexcept;
    void StartVoice(SamplerVoice* v, const SamplerKeyMapEntry* entry, int64_t time, int32_t length,
                    int32_t key, int32_t velocity, int32_t detune, float pan, const NoteMods& mods) noexcept;
    // Modulation: a routing's current value, feeding a source list, summing a destination.
    int32_t ModValue(int32_t r) const noexcept;
    void Feed(int32_t list, int32_t value) noexcept;
    void FeedController(int32_t number, int32_t value) noexcept;
    int64_t ModSum(int32_t destination) const noexcept;
    void ResetModulation() noexcept;
    void SharedModulation(int32_t frames) noexcept;
    int32_t ReadSource(SamplerVoice* v, SamplerSample* s, int32_t avail, int32_t stride, const float** src,
                       const float** src2, int32_t* src_stride) noexcept;
    void SetHold(bool on, int64_t time) noexcept;
    void HandleEvent(const SamplerEvent& e, int64_t time) noexcept;
    void NoteOff(int32_t key, int64_t time) noexcept;
    void ResetRenderState(bool free_voices) noexcept;
    void RenderSlice(float* const* outputs, int32_t channels, int64_t time, int32_t frames) noexcept;
    void RenderVoice(SamplerVoice* v, float* const* outputs, int32_t channels, int64_t time, int32_t frames,
                     uint32_t& written) noexcept;
    void FreeFinished() noexcept;
    void StealIfNeeded(SamplerVoice* fresh, int64_t time) noexcept;

    int32_t variant_ = 0;
    int32_t values_[kSamplerParamCount] = {};
    std::string display_name_ = "---";
    SamplerPluginLink link_;
    SamplerInstrument* instrument_ = nullptr;
    std::atomic<SamplerInstrument*> playing_{nullptr}; // what the renderer plays
    std::atomic<bool> switching_{false};
    std::atomic<bool> rendering_{false};
    std::atomic<bool> reset_request_{true};
    std::atomic<int32_t> step_request_{0};
    uint32_t dirty_ = 0;
    int32_t last_shown_ = -2;
    int32_t options_max_ = 24;
    bool batch_ = false; // parameters set in a row publish once at the end
    std::atomic<bool> remote_clear_{false};
    std::string name_text_;
    uint8_t chunk_[kSamplerChunkSize] = {};

    double rate_ = 44100.0;
    float tempo_ = 120.0f;
    int32_t block_size_ = 0;
    int32_t slice_ = 128;
    int32_t fast_release_ = 176;
    int32_t time25_ = 1100;
    int32_t lfo_period_[3] = {};
    bool open_ = false;

    SamplerDerived derived_[2];
    std::atomic<SamplerDerived*> published_{&derived_[0]};
    std::atomic<int32_t> derived_readers_{0};

    SamplerEventRing ring_;
    int64_t next_position_ = 0; // where the next Process call starts, for relative event times

    // Render state (engine thread).
    SamplerVoice voices_[kSamplerVoiceCount];
    SamplerVoice* free_ = nullptr;
    SamplerVoice* active_ = nullptr;
    int32_t voice_count_ = 0;
    std::atomic<int32_t> voices_in_use_{0};
    SamplerModuleAdapter adapter_{this};
    std::unique_ptr<SamplerModuleBridge> bridge_; // after the adapter it holds
    std::unique_ptr<float[]> work_;
    std::unique_ptr<float[]> source_;
    std::unique_ptr<float[]> mix_; // loop crossfade frames
    const SamplerRoutingSet* routes_ = nullptr;
    int32_t mod_raw_[kSamplerRoutings] = {}; // each routing's source value
    int32_t mod_source_[kSamplerRoutings] = {};
    SamplerLfo lfo2_, lfo3_;
    double master_gain_ = 1.0;
    uint8_t controllers_[128] = {};
    uint8_t last_velocity_[128] = {};
    int32_t bend_ = 0;
    double bend_cents_ = 0.0, bend_target_ = 0.0;
    int64_t bend_glide_left_ = 0;
    bool hold_ = false;
    float expression_ = 1.0f;
    int32_t remote_cents_ = 0;
    int32_t last_key_ = -1;
    int32_t select_key_ = -1; // the select note of the groups chosen by note, -1 none
    int32_t held_ = 0;        // keys held
    const SamplerKeyMap* key_map_ = nullptr;
    SamplerInstrument* render_instrument_ = nullptr;
    const SamplerDerived* derived_now_ = nullptr;
    uint32_t random_ = 1;
};

SamplerPlugin* SamplerPluginCreate(int32_t variant);
// Installs the sampler as entry 4 of the engine's plug-in registry (program start).
void SamplerPluginInstall();
// Raises the previous or next instrument request; a null sampler is ignored.
void SamplerStepInstrumentRequest(SamplerPlugin* sampler, bool previous);
// Stores one value into the instrument's settings; returns the part of the value not stored
// (times in ms beyond the nearest step) or the value itself when nothing applies.
int32_t SamplerParamsSetValue(SamplerInstrument* in, int32_t index, int32_t value);

} // namespace mizar::sampler
