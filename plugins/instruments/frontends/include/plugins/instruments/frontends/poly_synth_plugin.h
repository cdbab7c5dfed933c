#pragma once
// "VJ2", the 32-voice polyphonic synthesizer: its 146 parameters over PolySynthEngine (created with
// 512-sample pieces and 32 voices), mono in to stereo out, MIDI queued into the engine, the 15
// vector points kept by the engine, and its own 944-byte settings chunk with the points, which also
// reads the four older layouts.
//
// Threads. A settings load or a full reset changes many parameters and all 15 points: it holds the
// plug-in's load lock throughout, and each flush on the audio thread only try-locks it, leaving
// every change for the next block while a load is under way, so a block renders the state before
// a load or after it, never a part of one. The points go into a staging copy that the flush hands
// to the engine whole; each flush publishes the engine's points back for the chunk writer.
#include "plugins/instrumentdsp/polysynth/poly_synth_engine.h"
#include "plugins/instruments/frontends/family.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>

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
    // Audio thread; while a load holds the lock they push nothing and keep the changes marked.
    void PushParameters(int32_t which) override;
    void PushParameter(int32_t index) override;
    void NoteParameterChange(int32_t number) override;
    PolySynthEngine* Engine() const { return engine_; }
    // The panel's point insertion and deletion, from any thread: queued and done at the next
    // flush on the audio thread, where the engine checks them. False when the queue is full.
    bool RequestInsertPoint(int32_t after, float position);
    bool RequestDeletePoint(int32_t point);
    // The points as the next block will render them: the staged copy while one waits, else what
    // the last flush published. Any thread but the audio thread, and never under the load lock.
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
    // Under the load lock.
    void StagePoints(const PolySynthVectorPoint* points, bool ordered);
    void CopyCurrentPoints(PolySynthVectorPoint* points) const;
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
    // Held by a load on its thread, try-locked by each flush; it guards the points below. No
    // host or panel callback made under it may call back into the plug-in's locked entries.
    mutable std::mutex load_lock_;
    PolySynthVectorPoint staged_[kPolySynthPoints] = {};
    PolySynthVectorPoint published_[kPolySynthPoints] = {};
    bool staged_waiting_ = false;
    bool order_pending_ = false;
    // Parameters whose last change came through the host's parameter interface.
    std::array<std::atomic<uint64_t>, 3> host_changed_{};
};

BuiltinPlugin* CreatePolySynthPlugin();

} // namespace mizar::plugins::instruments
