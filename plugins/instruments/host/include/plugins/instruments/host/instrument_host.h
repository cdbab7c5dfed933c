#pragma once
// A host for one instrument front-end, as the engine drives it: the member made by id inside the
// mixer's built-in wrapper (its MIDI queue, layout questions, channel set-up and open), fed from an
// event list or a Standard MIDI File, rendered block by block into float signals and WAVE files.
// Parameters are set by change source, from the calling thread or another one; the wrapper's
// automation callback and the member's engine can be recorded.
#include "audio/mixer/plugins/builtin_wrapper.h"
#include "plugins/framework/builtin_plugin.h"
#include "plugins/framework/instrument_engine.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mizar::plugins::instruments::host {

using Signal = std::vector<std::vector<float>>; // per channel

// One event at an absolute sample time; a note-on may carry a length (the wrapper's queue then
// makes its note-off).
struct HostEvent {
    int64_t time = 0;
    uint8_t status = 0, data1 = 0, data2 = 0;
    int32_t length = 0;
    int8_t detune = 0;
};

// The library index of a plug-in id, or -1.
int32_t LibraryIndexOf(int32_t id);

class InstrumentHost {
public:
    // Makes the member through the library's factory (or takes `made`), wraps it, sets it up with no
    // input and `outputs` outputs and opens it at the rate and block size. Ready() tells.
    InstrumentHost(int32_t id, int32_t rate, int32_t block, int32_t outputs, BuiltinPlugin* made = nullptr);
    ~InstrumentHost();
    InstrumentHost(const InstrumentHost&) = delete;
    InstrumentHost& operator=(const InstrumentHost&) = delete;

    bool Ready() const { return open_result_ == 0; }
    int32_t OpenResult() const { return open_result_; }
    audio::hosting::BuiltinPluginWrapper& Wrapper() { return *wrapper_; }
    BuiltinPlugin& Plugin() const { return *wrapper_->Plugin(); }
    int32_t Rate() const { return rate_; }
    int32_t Outputs() const { return outputs_; }

    // Events go to the wrapper's queue; Render delivers each before the block that holds it.
    void Send(const HostEvent& e);
    // Renders `frames` from the host's position on, with the events sent at their times.
    Signal Render(const std::vector<HostEvent>& events, int64_t frames);
    // One block on the host's own buffers (no allocation).
    const Signal& RunBlock(int32_t frames);
    // A side-chain signal (one or two channels) at the host's sample positions from `from` on,
    // handed to the member with each block; silence outside it. An empty signal ends it.
    void SetSideChain(const Signal& s, int64_t from = 0);
    int64_t Position() const { return position_; }
    // The wrapper's reset: held events at time 0, then the member's reset.
    void Reset();

    // Parameter changes by change source (1 host, 2 chunk, 0x4000 panel, 0 silent).
    void SetStep(int32_t index, int32_t step, int source);
    void SetValue(int32_t index, float value, int source);
    // The same, made on a thread of its own (as the GUI thread would); returns once it is done.
    void SetStepOnThread(int32_t index, int32_t step, int source);
    void SetValueOnThread(int32_t index, float value, int source);
    float Value(int32_t index) const;

    // The settings chunk through the wrapper: the bytes, and the wrapper's answer (0 or -1).
    std::vector<uint8_t> GetChunk();
    int32_t SetChunk(const std::vector<uint8_t>& bytes);

    // The wrapper's automation callback: (index, kind) of every notice it passed on.
    struct Notice {
        int32_t index, kind;
    };
    std::vector<Notice> Notices() const;

    // Reads a Standard MIDI File (formats 0 and 1, tempo changes followed) into events at `rate`.
    static bool ReadMidiFile(const std::string& path, int32_t rate, std::vector<HostEvent>& out,
                             std::string* error = nullptr);
    static bool WriteWave(const std::string& path, const Signal& s, int32_t rate);

private:
    static void RecordNotice(void* user, int32_t index, int32_t kind);

    std::unique_ptr<audio::hosting::BuiltinPluginWrapper> wrapper_;
    int32_t open_result_ = -1;
    int32_t rate_, block_, outputs_;
    Signal out_;
    Signal side_source_, side_block_;
    int64_t side_from_ = 0;
    int64_t position_ = 0;
    static constexpr int kNoticeCapacity = 4096;
    std::array<Notice, kNoticeCapacity> notices_{};
    std::atomic<int32_t> notice_count_{0};
};

// An engine that logs every set-parameter (id, value) before passing it on; fixed storage, so the
// audio thread never allocates.
struct ParameterCall {
    int32_t id;
    float value;
};

template <class Engine> class RecordingEngine : public Engine {
public:
    using Engine::Engine;
    static constexpr int kCapacity = 4096;
    void EngineSetParameter(int32_t id, float value) noexcept override {
        const int32_t n = count_.load(std::memory_order_relaxed);
        if (n < kCapacity) {
            calls_[size_t(n)] = {id, value};
            count_.store(n + 1, std::memory_order_release);
        }
        Engine::EngineSetParameter(id, value);
    }
    std::vector<ParameterCall> Calls() const {
        return std::vector<ParameterCall>(calls_.begin(),
                                          calls_.begin() + count_.load(std::memory_order_acquire));
    }
    void ClearCalls() { count_.store(0, std::memory_order_release); }

private:
    std::array<ParameterCall, kCapacity> calls_{};
    std::atomic<int32_t> count_{0};
};

} // namespace mizar::plugins::instruments::host
