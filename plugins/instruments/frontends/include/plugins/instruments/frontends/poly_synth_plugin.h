#pragma once
// "VJ2", the 32-voice polyphonic synthesizer: its 146 parameters over PolySynthEngine (created with
// 512-sample pieces and 32 voices), mono in to stereo out, MIDI queued into the engine, and the
// 15 vector points kept by the engine.
//
// The parameter reset writes the points into a staging copy; the next flush, on the audio thread,
// hands them to the engine, so a render never sees a half-written record.
#include "plugins/instrumentdsp/polysynth/poly_synth_engine.h"
#include "plugins/instruments/frontends/family.h"

#include <atomic>

namespace mizar::plugins::instruments {

constexpr int32_t kPolySynthId = 214;
constexpr int32_t kPolySynthSlots = 147; // slot 0 empty
constexpr int32_t kPolySynthDisplayId = 146;

class PolySynthPlugin : public InstrumentFrontEnd {
public:
    PolySynthPlugin();
    ~PolySynthPlugin() override;
    void MidiEvent(const PluginMidiEvent& event) override;
    void Process(int fade_out) override;
    // Answers the engine's prepare: any answer other than 0 fails the initialisation.
    int BuildParametersAndKernel() override;
    bool Reset(int32_t ignored) override;
    bool SupportsChannelLayout(int32_t inputs, int32_t outputs) const override;
    // 0: every parameter to its default and every vector point to the current mix, pad and time.
    void ResetParameters(int32_t index) override;
    void PushParameters(int32_t which) override;
    void NoteParameterChange(int32_t number) override;
    PolySynthEngine* Engine() const { return engine_; }
    // The panel's point insertion and deletion, from any thread: queued and done at the next
    // flush on the audio thread, where the engine checks them. False when the queue is full.
    bool RequestInsertPoint(int32_t after, float position);
    bool RequestDeletePoint(int32_t point);

protected:
    void PushOne(int32_t index) override;

private:
    void SetInitialSound();
    bool Request(int32_t kind, int32_t point, float position);
    void RunRequests();
    struct PointRequest {
        int32_t kind = 0; // 1 insert, 2 delete
        int32_t point = 0;
        float position = 0.0f;
    };
    static constexpr uint32_t kRequests = 16;
    PointRequest requests_[kRequests];
    std::atomic<uint32_t> request_write_{0}, request_read_{0};
    PolySynthEngine* engine_ = nullptr;
    PolySynthVectorPoint staged_[kPolySynthPoints];
    std::atomic<bool> points_pending_{false};
    std::atomic<uint32_t> staged_sequence_{0}; // odd while a reset writes the staging copy
    // Parameters whose last change came through the host's parameter interface.
    std::array<std::atomic<uint64_t>, 3> host_changed_{};
};

BuiltinPlugin* CreatePolySynthPlugin();

} // namespace mizar::plugins::instruments
