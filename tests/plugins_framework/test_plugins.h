/*
 * Supplies a host callback, an effect and an instrument engine that log the framework's calls and
 * process no real audio. A test drives the framework, then compares the recorded vectors with what
 * it expects. TestEngine creates its RecordingVoices in EnginePrepare and forwards nothing itself;
 * the voices read piece positions back from the engine. The logs are plain vectors without
 * locking, so read them once the thread that fills them has finished.
 */
#pragma once
// Test plug-ins and a recording voice set shared by the framework's tests.
#include "plugins/framework/builtin_plugin.h"
#include "plugins/framework/instrument_engine.h"
#include "plugins/framework/parameter_kinds.h"

#include <string>
#include <thread>
#include <vector>

namespace mizar::plugins::test {

// A host callback that records every notice.
class RecordingHost : public PluginHostCallback {
public:
    struct Notice {
        int32_t index;
        int32_t kind;
    };
    void ParameterNotice(int32_t index, int32_t kind) override { notices.push_back({index, kind}); }
    // Hands back a value-initialised result and adds nothing to notices.
    HostTimeInfo HostGetTimeInfo(int32_t, int32_t) override { return {}; }
    std::vector<Notice> notices;
};

// An effect with `n` linear parameters 0..100 (100 steps) whose kernel records what reaches it.
class TestPlugin : public BuiltinPlugin {
public:
    explicit TestPlugin(int n = 5, int32_t id = 164) : count_(n) {
        PluginSetIdentity(*this, "Test Plugin", "Test", id, 10, 0x20, 0, 0, "Special");
        // Room for 1024 entries up front, so recording a push does not allocate until that many
        // have been made.
        pushes.reserve(1024);
    }
    // Names repeat after eight, so a ninth parameter is called "One" again. Numbering runs after
    // the last AddParameter so that it covers them all. Setting build_result beforehand lets a
    // test choose the value reported to the caller.
    int BuildParametersAndKernel() override {
        for (int i = 0; i < count_; ++i) {
            AddParameter(
                new LinearParameter(names[i % 8], "P", "%", 0.0f, 100.0f, 100, this, false, "%f", 3));
        }
        PluginNumberParameters(*this);
        return build_result;
    }
    void Process(int fade) override {
        fades.push_back(fade);
        process_thread = std::this_thread::get_id();
    }
    void PushParameters(int32_t which) override {
        // -1000 can't be mistaken for a parameter index. Single pushes go into the same vector,
        // which keeps the order of both kinds.
        pushes.push_back(which == 0 ? -1000 : which);
        push_thread = std::this_thread::get_id();
        // The check covers a plug-in built without parameters.
        if (GetParameter(1)) pushed_first = GetParameter(1)->GetValue();
    }
    void PushParameter(int32_t index) override { pushes.push_back(index); }

    static constexpr const char* names[8] = {"One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight"};
    int count_;
    int build_result = 0;
    std::vector<int> fades;      // fade flag of each processed block
    std::vector<int32_t> pushes; // -1000 = all, else the single index
    std::thread::id process_thread, push_thread;
    // The starting value lies outside the 0..100 range, so it shows that no push has happened yet.
    float pushed_first = -1.0f; // parameter 1's value at the last push of everything
};

// A voice set that records every call as text, and the piece boundaries of every render.
class RecordingVoices : public InstrumentVoice {
public:
    explicit RecordingVoices(InstrumentEngine* e) : InstrumentVoice(e) { log.reserve(256); }
    void ResetVoices() noexcept override {
        for (auto& b : voiceBusy)
            b = 0;
    }
    void PrepareVoices() override {}
    void StartVoice(int32_t v, float pitch, float vel, int32_t legato) noexcept override {
        voiceBusy[v] = 1;
        Log("start " + std::to_string(v) + " " + Num(pitch) + " " + Num(vel) + " " + std::to_string(legato));
    }
    // Only logs: voiceBusy stays set, so a released voice still counts as busy until something
    // clears it, as ResetVoices does.
    void ReleaseVoice(int32_t v, float r) noexcept override {
        Log("release " + std::to_string(v) + " " + Num(r));
    }
    // Returns whatever the test put in fade_answer; with the default 0 the request leaves no log
    // entry.
    int32_t FadeVoice(int32_t v, int32_t blocks) noexcept override {
        if (fade_answer) Log("fade " + std::to_string(v) + " " + std::to_string(blocks));
        return fade_answer;
    }
    void AllKeysUp() noexcept override {
        if (log_key_events) Log("allkeysup");
    }
    void FirstKeyDown(float) noexcept override {
        if (log_key_events) Log("firstkey");
    }
    void RenderVoices(int32_t, float* const* out) noexcept override {
        // Recorded even when logging is off, as that flag governs only the text log.
        pieces.push_back({engine->piecePosition, engine->pieceFrames});
        if (out[0]) out[0][0] += 1.0f; // marks where each piece starts
    }
    void SetPitchBend(float b) noexcept override { Log("bend " + Num(b)); }
    void SetBendSemitones(float s) noexcept override { Log("semis " + Num(s)); }
    void SetPolyPressure(int32_t v, float p) noexcept override {
        Log("poly " + std::to_string(v) + " " + Num(p));
    }
    void ControlChange(int32_t n, int32_t v) noexcept override {
        // The base class still handles the controller, and the entry is added after it returns.
        InstrumentVoice::ControlChange(n, v);
        Log("cc " + std::to_string(n) + " " + std::to_string(v));
    }

    // Five significant digits keep float rounding noise out of the compared text: 1/3 becomes
    // "0.33333" and 1 becomes "1".
    static std::string Num(float f) {
        char b[32];
        std::snprintf(b, sizeof b, "%.5g", double(f));
        return b;
    }
    void Log(std::string s) {
        if (logging) log.push_back(std::move(s));
    }
    struct Piece {
        int32_t position;
        int32_t frames;
    };
    bool logging = true;
    bool log_key_events = false;
    int32_t fade_answer = 0;
    std::vector<std::string> log;
    std::vector<Piece> pieces;
};

// The simplest engine over the recording voice set: voice count, mode and polyphony are the test's.
class TestEngine : public InstrumentEngine {
public:
    explicit TestEngine(int32_t voices = 8, int32_t mode = kPolyFree, int32_t poly = 8)
        : InstrumentEngine(512) {
        voiceCount = voices;
        allocationMode = mode;
        polyphony = poly;
    }
    // voices points to the same object, so it must not be deleted as well.
    ~TestEngine() override { delete voiceSet; }
    // Rate and control period are set before the voices are created and prepared, and the reset
    // comes last, when the voice set exists.
    int32_t EnginePrepare(int32_t inputs, int32_t outputs, float rate) override {
        DspAlgorithmSetSampleRate(*this, rate);
        DspAlgorithmSetControlPeriod(*this, kEngineControlPeriod);
        inputChannels = inputs;
        outputChannels = outputs;
        voiceSet = voices = new RecordingVoices(this);
        voiceSet->PrepareVoices();
        InstrumentEngineReset();
        return 0;
    }
    void EngineSetParameter(int32_t, float) noexcept override {}
    // The same object as voiceSet under its concrete type, giving tests access to the logs; null
    // until EnginePrepare has run.
    RecordingVoices* voices = nullptr;
};

} // namespace mizar::plugins::test
