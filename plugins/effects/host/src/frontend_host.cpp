/*
 * Drives one plug-in from outside an engine: it owns the plug-in and the channel buffers, feeds it
 * signals block by block and answers its questions about musical time. Run cuts a whole signal
 * into blocks and calls RunBlock for each, which describes the buffers in records, sets the song
 * position and processes in place. The position carries on from one call to the next. Parameters
 * can be changed directly or by one automation thread, which the host stops and joins before it is
 * destroyed. The static helpers make, read and write test signals.
 */
#include "plugins/effects/host/frontend_host.h"

#include "platform/audio/audio_device.h"
#include "plugins/framework/library.h"
#include "widgets/controls/graphs.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace mizar::plugins::effects::host {

FrontEndHost::FrontEndHost(int32_t id, float rate, int32_t inputs, int32_t outputs, int32_t max_block,
                           BuiltinPlugin* made)
    : rate_(rate), max_block_(std::max(1, max_block)), inputs_(inputs), outputs_(outputs) {
    // The host owns the plug-in either way, so `made` must be heap-allocated and not deleted
    // elsewhere.
    plugin_.reset(made ? made : CreateBuiltinPlugin(id));
    in_.assign(size_t(std::max(inputs, 0)), std::vector<float>(size_t(max_block_)));
    out_.assign(size_t(std::max(outputs, 0)), std::vector<float>(size_t(max_block_)));
    // Room for a two-channel key after the main inputs, and the empty record that ends the list.
    key_.assign(2, std::vector<float>(size_t(max_block_)));
    // Two main inputs give five records: two inputs, two key channels and the end.
    in_records_.resize(in_.size() + key_.size() + 1);
    out_records_.resize(out_.size() + 1);
    // Ready() tests only for a plug-in; whether it initialised is in InitResult(). The methods
    // that use the plug-in need Ready() to be true.
    if (!plugin_) return;
    // Host, rate, block size and layout are all set before the plug-in is initialised.
    PluginSetHost(*plugin_, this);
    plugin_->SetSampleRate(rate);
    plugin_->SetBlockSize(max_block_);
    plugin_->SetChannelCounts(inputs, outputs);
    init_result_ = PluginInitialize(*plugin_);
}

FrontEndHost::~FrontEndHost() {
    // The thread uses the plug-in and this object, so it must end before the members go;
    // destroying a std::thread that is still joinable would also end the program.
    StopAutomation();
}

const Signal& FrontEndHost::RunBlock(int32_t frames) {
    // The buffers hold max_block_ frames, so a longer request is cut down to that.
    frames = std::clamp(frames, 0, max_block_);
    for (size_t c = 0; c < in_.size(); ++c)
        in_records_[c] = ChannelBufferRecord{in_[c].data(), 0, 1, frames, 5, 0};
    for (size_t c = 0; c < key_.size(); ++c)
        in_records_[in_.size() + c] =
            keyed_ ? ChannelBufferRecord{key_[c].data(), 0, 1, frames, 5, 0} : ChannelBufferRecord{};
    for (size_t c = 0; c < out_.size(); ++c)
        out_records_[c] = ChannelBufferRecord{out_[c].data(), 0, 1, frames, 5, 0};
    // The plug-in gets the position of the block's first frame; position_ moves on only after
    // processing.
    plugin_->SetBlockPosition(int32_t(position_));
    PluginProcessBlock(*plugin_, in_records_.data(), out_records_.data());
    position_ += frames;
    return out_;
}

Signal FrontEndHost::Run(const Signal& in, int32_t block) {
    return Run(in, Signal(), block);
}

Signal FrontEndHost::Run(const Signal& in, const Signal& key, int32_t block) {
    // Replaces whatever SetKeyed chose, and the choice stays in force for later RunBlock calls.
    keyed_ = !key.empty();
    block = std::clamp(block, 1, max_block_);
    const size_t frames = in.empty() ? 0 : in[0].size();
    Signal out(out_.size(), std::vector<float>(frames));
    // 1000 frames in blocks of 256 run as three full blocks and one of 232. The output is as long
    // as the input, so a delay or tail in the plug-in isn't made up for.
    for (size_t at = 0; at < frames; at += size_t(block)) {
        const int32_t n = int32_t(std::min(frames - at, size_t(block)));
        for (size_t c = 0; c < in_.size(); ++c) {
            // When the signal has fewer channels than the plug-in, its last one is repeated, so a
            // mono signal feeds both sides. Each channel of `in` and of the key must be at least
            // as long as in[0], since the copy doesn't check.
            const std::vector<float>& src = in[std::min(c, in.size() - 1)];
            std::copy(src.begin() + ptrdiff_t(at), src.begin() + ptrdiff_t(at) + n, in_[c].begin());
        }
        for (size_t c = 0; keyed_ && c < key_.size(); ++c) {
            const std::vector<float>& src = key[std::min(c, key.size() - 1)];
            std::copy(src.begin() + ptrdiff_t(at), src.begin() + ptrdiff_t(at) + n, key_[c].begin());
        }
        RunBlock(n);
        for (size_t c = 0; c < out_.size(); ++c)
            std::copy(out_[c].begin(), out_[c].begin() + n, out[c].begin() + ptrdiff_t(at));
    }
    return out;
}

void FrontEndHost::PanelEdit(int32_t parameter, int32_t step) {
    if (PluginParameter* p = plugin_->GetParameter(parameter)) p->SetStep(step, kSourcePanel);
}

void FrontEndHost::HostSet(int32_t parameter, int32_t step) {
    PluginSetParameterStep(*plugin_, parameter, step, kSourceNormal);
}

void FrontEndHost::SetValue(int32_t parameter, float value, int source) {
    if (PluginParameter* p = plugin_->GetParameter(parameter)) p->SetValue(value, source);
}

int32_t FrontEndHost::StepOf(int32_t parameter) const {
    return PluginGetParameterStep(*plugin_, parameter);
}

int32_t FrontEndHost::StepOfValue(int32_t parameter, float value) const {
    // Stays 0 when there is no such parameter.
    int32_t step = 0;
    if (PluginParameter* p = plugin_->GetParameter(parameter)) p->ValueToStep(value, step);
    return step;
}

void FrontEndHost::SetTempo(double bpm, int32_t numerator, int32_t denominator) {
    // Kept in thousandths, so 120.5 bpm is stored as 120500. It must not be 0, as HostGetTimeInfo
    // divides by it.
    tempo_milli_.store(int32_t(std::lround(bpm * 1000.0)), std::memory_order_relaxed);
    numerator_.store(numerator, std::memory_order_relaxed);
    denominator_.store(denominator, std::memory_order_relaxed);
    plugin_->SetTempo(float(bpm));
}

void FrontEndHost::StartAutomation(int32_t parameter, std::vector<int32_t> steps) {
    // A running thread has to be joined first: assigning to a std::thread that is still joinable
    // ends the program.
    StopAutomation();
    if (steps.empty()) return;
    // Set before the thread starts, or its loop could find the flag false and finish at once.
    automating_.store(true, std::memory_order_release);
    automation_ = std::thread([this, parameter, steps = std::move(steps)] {
        size_t i = 0;
        while (automating_.load(std::memory_order_acquire)) {
            HostSet(parameter, steps[i]);
            i = (i + 1) % steps.size();
            automation_changes_.fetch_add(1, std::memory_order_relaxed);
            std::this_thread::yield();
        }
    });
}

// Harmless when no thread is running. The count isn't reset, so it covers all automation runs of
// this host so far.
int64_t FrontEndHost::StopAutomation() {
    automating_.store(false, std::memory_order_release);
    if (automation_.joinable()) automation_.join();
    return automation_changes_.load(std::memory_order_relaxed);
}

void FrontEndHost::ParameterNotice(int32_t, int32_t) {
    notices_.fetch_add(1, std::memory_order_relaxed);
}

HostTimeInfo FrontEndHost::HostGetTimeInfo(int32_t block_start, int32_t) {
    HostTimeInfo t;
    t.tempo_milli_bpm = tempo_milli_.load(std::memory_order_relaxed);
    t.numerator = numerator_.load(std::memory_order_relaxed);
    t.denominator = denominator_.load(std::memory_order_relaxed);
    // Ticks of 192 per quarter at a steady tempo from song position 0.
    const double samples_per_tick =
        double(rate_) * 60000.0 / (double(t.tempo_milli_bpm) * t.ticks_per_quarter);
    // At 48000 Hz and 120 bpm a tick lasts 125 samples. A block starting at sample 300 is at tick
    // 2.4, so the answer is tick 3, reached 75 samples into the block. A start exactly on a tick
    // gives that tick with offset 0.
    const double ticks = double(block_start) / samples_per_tick;
    const double whole = std::ceil(ticks);
    t.tick_position = int32_t(whole);
    t.tick_sample_offset = int32_t(std::lround((whole - ticks) * samples_per_tick));
    return t;
}

Signal FrontEndHost::Sine(double hz, double rate, size_t frames, int32_t channels, float level) {
    Signal s(static_cast<size_t>(channels), std::vector<float>(frames));
    for (size_t i = 0; i < frames; ++i) {
        const float v = level * float(std::sin(2.0 * M_PI * hz * double(i) / rate));
        for (auto& c : s)
            c[i] = v;
    }
    return s;
}

Signal FrontEndHost::Noise(uint32_t seed, size_t frames, int32_t channels, float level) {
    // One generator fills the channels one after another, so they differ from each other, while
    // the same seed and sizes repeat the same signal.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-level, level);
    Signal s(static_cast<size_t>(channels), std::vector<float>(frames));
    for (auto& c : s)
        for (float& v : c)
            v = d(gen);
    return s;
}

bool FrontEndHost::ReadWave(const std::string& path, Signal& out, int32_t* rate, std::string* error) {
    platform::WaveData w;
    // On failure `out` and `rate` keep their old contents.
    if (!platform::WaveFileRead(path, &w, error)) return false;
    out = std::move(w.samples);
    if (rate) *rate = w.rate;
    return true;
}

bool FrontEndHost::WriteWave(const std::string& path, const Signal& s, int32_t rate) {
    platform::WaveData w;
    w.rate = rate;
    w.channels = int32_t(s.size());
    w.samples = s;
    return platform::WaveFileWrite(path, w, 32);
}

std::vector<int32_t> FrontEndHost::GraphLayer(const widgets::CurveGraph* graph, int32_t layer) {
    // The layer number is checked before it is used as an index; the values are returned as a
    // copy, which later changes to the graph don't touch.
    if (!graph || layer < 0 || layer > 1 || !graph->GraphLayerArray(layer)) return {};
    const int32_t* a = graph->GraphLayerArray(layer);
    return std::vector<int32_t>(a, a + graph->layerCount[layer]);
}

} // namespace mizar::plugins::effects::host
