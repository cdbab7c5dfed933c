#pragma once
// "VJ2", the 32-voice polyphonic synthesizer: its 146 parameters over PolySynthEngine (created with
// 512-sample pieces and 32 voices), mono in to stereo out, MIDI queued into the engine, the 15
// vector points kept by the engine, and its own 944-byte settings chunk with the points, which also
// reads the four older layouts.
//
// Threads. The parameter reset and the chunk reader write the points into a staging copy; the next
// flush, on the audio thread, hands them to the engine whole, so a render never sees a half-written
// record. Each flush publishes the engine's points back, whole, for the chunk writer.
#include "plugins/instrumentdsp/polysynth/poly_synth_engine.h"
#include "plugins/instruments/frontends/family.h"

#include <array>
#include <atomic>
#include <cstddef>

namespace mizar::plugins::instruments {

constexpr int32_t kPolySynthId = 214;
constexpr int32_t kPolySynthSlots = 147; // slot 0 empty
constexpr int32_t kPolySynthDisplayId = 146;
// The settings chunk: head, 155 values by settings position, then 15 points of five floats.
constexpr uint32_t kPolySynthChunkSize = 944;
constexpr uint16_t kPolySynthChunkVersion = 4;
constexpr int32_t kPolySynthPositions = 155;
constexpr uint32_t kPolySynthPointBytes = 20;
// The message a settings load or a full reset posts to the open panel.
constexpr uint32_t kPanelMessageSettingsLoaded = 0x4008;

// Fifteen vector points crossing threads whole: one writer at a time, readers that find out
// whether they saw one write completely.
class PolySynthPointBox {
public:
    void Write(const PolySynthVectorPoint* points) noexcept;
    // False while a write is under way; `sequence` is the write that was read.
    bool TryRead(PolySynthVectorPoint* points, uint32_t* sequence = nullptr) const noexcept;
    uint32_t Sequence() const noexcept { return sequence_.load(std::memory_order_acquire); }

private:
    static constexpr int kFields = 5 * kPolySynthPoints;
    std::atomic<uint32_t> sequence_{0}; // odd while writing
    std::array<std::atomic<float>, kFields> fields_{};
};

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
    // By settings position: 0 resets every position and sets all 15 vector points to the current
    // mix, pad and time; 1..154 that position alone; an empty position or any other does nothing.
    void ResetParameters(int32_t position) override;
    uint32_t GetSettingsChunk(uint8_t* buffer) override;
    // Refuses (false, nothing changed) a foreign chunk or one whose buffer does not hold its
    // head, its values and, from version 2, its points. Stored points are clamped into their
    // ranges; a non-finite value or field is skipped.
    bool ApplySettingsChunk(const uint8_t* chunk, size_t held, int32_t word1, int32_t word2) override;
    void PushParameters(int32_t which) override;
    void NoteParameterChange(int32_t number) override;
    PolySynthEngine* Engine() const { return engine_; }
    // The panel's point insertion and deletion, from any thread: queued and done at the next
    // flush on the audio thread, where the engine checks them. False when the queue is full.
    bool RequestInsertPoint(int32_t after, float position);
    bool RequestDeletePoint(int32_t point);
    // The points as the next block will render them: the staged copy while one waits, else what
    // the last flush published. Any thread.
    void CurrentPoints(PolySynthVectorPoint* points) const;
    // The parameter stored at each settings position; the empty positions stay null.
    PluginParameter* settingsOrder[kPolySynthPositions] = {};

protected:
    void PushOne(int32_t index) override;
    // The engine the build creates; tests give a recording one.
    virtual PolySynthEngine* MakeEngine();
    // The editor-message path to the open panel; without a panel nothing receives it.
    virtual void PostPanelMessage(uint32_t /*code*/) {}

private:
    void SetInitialSound();
    void FillSettingsOrder();
    void ResetPosition(int32_t position);
    // Hands the points to the audio thread; `ordered` also runs the engine's ordering rules there.
    void StagePoints(const PolySynthVectorPoint* points, bool ordered);
    void TakeStagedPoints(int32_t which);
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
    PolySynthPointBox staged_, published_;
    std::atomic<uint32_t> applied_sequence_{0}; // the staged write the engine last took
    std::atomic<bool> order_pending_{false};
    // Parameters whose last change came through the host's parameter interface.
    std::array<std::atomic<uint64_t>, 3> host_changed_{};
};

BuiltinPlugin* CreatePolySynthPlugin();

} // namespace mizar::plugins::instruments
