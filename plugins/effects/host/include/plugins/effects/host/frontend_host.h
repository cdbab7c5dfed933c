#pragma once
// A host for one effect front-end, as the mixer's wrapper drives it but without the engine: the
// plug-in made by id at a sample rate and layout, blocks run over whole signals, parameter changes
// from the panel (source 0x4000), the host's automation (source 1, from any thread) or the factory
// defaults, and the musical time the kernels ask for.
#include "plugins/framework/builtin_plugin.h"
#include "plugins/framework/host.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace mizar::widgets {
class CurveGraph;
}

namespace mizar::plugins::effects::host {

using Signal = std::vector<std::vector<float>>; // per channel

class FrontEndHost : public PluginHostCallback {
public:
    // Makes the plug-in through the library's factory (`made` instead, when given: the host owns it),
    // sets rate, block size and layout and initialises it; Ready() says whether that worked.
    FrontEndHost(int32_t id, float rate, int32_t inputs, int32_t outputs, int32_t max_block = 4096,
                 BuiltinPlugin* made = nullptr);
    ~FrontEndHost() override;
    FrontEndHost(const FrontEndHost&) = delete;
    FrontEndHost& operator=(const FrontEndHost&) = delete;

    bool Ready() const { return plugin_ != nullptr; }
    BuiltinPlugin& Plugin() const { return *plugin_; }
    int InitResult() const { return init_result_; }
    int32_t ResultWord() const { return plugin_->ProcessResult(); }
    int32_t Latency() const { return plugin_->Latency(); }

    // Runs `in` through the plug-in in blocks of `block` frames (the last one shorter) from the host's
    // song position on; answers the output. Audio-thread side of the host.
    Signal Run(const Signal& in, int32_t block);
    // The same with `key` as the side-chain input of the blocks (its channels follow the main inputs,
    // as the mixer hands a key to a plug-in that takes one); an empty key gives none.
    Signal Run(const Signal& in, const Signal& key, int32_t block);
    // One block of `frames` in place on the host's own buffers (no allocation); answers the output.
    const Signal& RunBlock(int32_t frames);
    Signal& BlockInput() { return in_; }
    // The side-chain channels of the next blocks; off until SetKeyed(true).
    Signal& BlockKey() { return key_; }
    void SetKeyed(bool keyed) { keyed_ = keyed; }

    // Parameter changes: a panel edit, a host setting, a value in the parameter's unit.
    void PanelEdit(int32_t parameter, int32_t step);
    void HostSet(int32_t parameter, int32_t step);
    void SetValue(int32_t parameter, float value, int source);
    int32_t StepOf(int32_t parameter) const;
    int32_t StepOfValue(int32_t parameter, float value) const;

    // Musical time the kernels read: tempo in bpm and the signature; the position follows Run.
    void SetTempo(double bpm, int32_t numerator = 4, int32_t denominator = 4);
    int64_t Position() const { return position_; }

    // Automation from a thread of its own: sets `parameter` through `steps` in turn, one every call
    // of the thread's loop, until StopAutomation.
    void StartAutomation(int32_t parameter, std::vector<int32_t> steps);
    int64_t StopAutomation();
    // The changes the automation thread has made so far.
    int64_t AutomationChanges() const { return automation_changes_.load(std::memory_order_relaxed); }

    // PluginHostCallback.
    void ParameterNotice(int32_t parameter_index, int32_t kind) override;
    HostTimeInfo HostGetTimeInfo(int32_t block_start, int32_t block_length) override;
    int64_t Notices() const { return notices_.load(std::memory_order_relaxed); }

    // Signals.
    static Signal Sine(double hz, double rate, size_t frames, int32_t channels, float level = 0.5f);
    static Signal Noise(uint32_t seed, size_t frames, int32_t channels, float level = 0.5f);
    static bool ReadWave(const std::string& path, Signal& out, int32_t* rate = nullptr,
                         std::string* error = nullptr);
    static bool WriteWave(const std::string& path, const Signal& s, int32_t rate);

    // The layer of a panel's curve graph (empty without one).
    static std::vector<int32_t> GraphLayer(const widgets::CurveGraph* graph, int32_t layer);

private:
    std::unique_ptr<BuiltinPlugin> plugin_;
    int init_result_ = 0;
    float rate_;
    int32_t max_block_;
    int32_t inputs_, outputs_;
    Signal in_, out_, key_;
    bool keyed_ = false;
    std::vector<ChannelBufferRecord> in_records_, out_records_;
    int64_t position_ = 0;
    std::atomic<int32_t> tempo_milli_{120000};
    std::atomic<int32_t> numerator_{4}, denominator_{4};
    std::atomic<int64_t> notices_{0};
    std::atomic<bool> automating_{false};
    std::atomic<int64_t> automation_changes_{0};
    std::thread automation_;
};

} // namespace mizar::plugins::effects::host
