#pragma once
// What every built-in instrument front-end shares: the identity flags, the MIDI intakes (queue every
// event into an engine, or split a note with a length for a kernel), the push of one parameter to
// an engine, the push of every changed parameter at the block's flush, the supported layouts, and
// the 24-byte head of the settings chunk.
//
// Threads. Parameter changes may come from any thread; they only mark the parameter and count the
// change. The marked parameters reach the engine in the next block's flush, on the audio thread,
// so an engine's set-parameter never overlaps its own render.
#include "plugins/framework/builtin_plugin.h"
#include "plugins/framework/instrument_engine.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace mizar::plugins::instruments {

// Identity flag bits of the members.
constexpr uint32_t kFlagInstrument = 0x100;
constexpr uint32_t kFlagPanel = 0x20;
constexpr uint32_t kFlagHostQuery80 = 0x80;
constexpr uint32_t kFlagPathIndicator = 0x20000;

// The family's identity call: no spare words and no category for any member.
void InstrumentSetIdentity(BuiltinPlugin& p, const char* long_name, const char* short_name, int32_t id,
                           int32_t version, uint32_t flags);
bool InstrumentIsInstrument(const BuiltinPlugin& p);

// Queue every event: each record of the list, in list order, into the engine's queue; the length is
// not used. Audio thread, no allocation.
void PluginQueueMidiEvents(InstrumentEngine& engine, const PluginMidiEvent* list) noexcept;

// A kernel's event intake; `timed` is 1 for the note-on and note-off made from a note with a length.
class KernelEventIntake {
public:
    virtual ~KernelEventIntake() = default;
    virtual void KernelTakeEvent(uint8_t status, uint8_t data1, uint8_t data2, int8_t detune, int32_t time,
                                 int32_t timed) noexcept = 0;
};

// Split a note with a length: a note-on with a length above 0 becomes a note-on at its time and a
// note-off (the note-on's velocity as release velocity) at time + length, both timed; every other
// record passes unchanged, untimed. List order. Audio thread, no allocation.
void MidiNoteLengthSplit(KernelEventIntake& kernel, const PluginMidiEvent* list) noexcept;

// The family's push of one parameter: parameter i's value to the engine's set-parameter as
// (i, value); a number without a parameter, or no engine, does nothing.
void InstrumentPushOne(const BuiltinPlugin& p, InstrumentEngine* engine, int32_t index) noexcept;

// The same for a parameter whose push clears the engine: the flush runs after the block's events
// were queued, so they are taken out around the push and queued again. The change silences the
// notes that sound, never the ones still to come.
void InstrumentPushKeepingEvents(const BuiltinPlugin& p, InstrumentEngine& engine, int32_t index) noexcept;

// The five supported-layout bodies.
enum class InstrumentLayout : uint8_t {
    kMonoOnly,
    kMonoToStereo,
    kMonoOrStereoToStereo,
    kSameCount,
    kStereoOnly,
};
bool InstrumentLayoutSupports(InstrumentLayout layout, int32_t inputs, int32_t outputs);

// A member that keeps its own parameter array (index = parameter number = engine id, index 0
// empty) and pushes, at each flush, every parameter changed since the last one, in number order.
class InstrumentFrontEnd : public BuiltinPlugin {
public:
    static constexpr int32_t kMaxSlots = 256;

    // `slot_count` includes the empty slot 0.
    explicit InstrumentFrontEnd(int32_t slot_count);
    ~InstrumentFrontEnd() override;

    PluginParameter* GetParameter(int32_t index) const override;
    int32_t ParameterCount() const override { return slot_count_; }
    void NoteParameterChange(int32_t number) override;
    // Push all: every marked parameter once, lowest number first; a parameter the engine changes
    // while being pushed is pushed after the one that caused it, in the same flush. Audio thread.
    void PushParameters(int32_t which) override;
    void PushParameter(int32_t index) override;

protected:
    // The member's push one parameter.
    virtual void PushOne(int32_t index) = 0;
    // Takes ownership; index 1..slot_count-1.
    void SetSlot(int32_t index, PluginParameter* parameter);
    // Frees the slots; a member whose engine reads its parameters frees the engine first.
    void DeleteSlots();

private:
    static constexpr int kWords = kMaxSlots / 64;
    bool TakeLowest(std::array<uint64_t, kWords>& todo, int32_t& index);
    void Gather(std::array<uint64_t, kWords>& todo);

    int32_t slot_count_;
    std::vector<std::unique_ptr<PluginParameter>> slots_;
    std::array<std::atomic<uint64_t>, kWords> changed_{};
};

// ---- the settings-chunk head ----

constexpr uint32_t kChunkHeadSize = 24;
constexpr uint32_t kChunkMakerVlmr = 0x564C4D52; // 'VLMR'
constexpr uint32_t kChunkTagPpst = 0x50505354;   // 'PPST'
constexpr uint32_t kChunkTagSamp = 0x53414D50;   // 'SAMP'

struct InstrumentChunkHead {
    uint32_t size = 0;
    uint16_t version = 0;
    uint8_t byte_order = 0; // non-zero: the multi-byte fields are stored reversed
    uint8_t revision = 0;
    uint32_t count = 0; // entries, entry 0 included
    uint32_t maker = kChunkMakerVlmr;
    uint32_t tag = kChunkTagPpst;
    int32_t id = 0;
};

// Writes the head little-endian, field by field, into buffer[0..23].
void InstrumentChunkWriteHead(uint8_t* buffer, const InstrumentChunkHead& head);
// Reads the head, through a converted copy when the byte-order flag is set; false when fewer than
// 24 bytes are held.
bool InstrumentChunkReadHead(const uint8_t* chunk, size_t held, InstrumentChunkHead& head);
// True for maker 'VLMR', tag 'PPST' (or 'SAMP' when `samp_too`) and the given plug-in id.
bool InstrumentChunkHeadNames(const InstrumentChunkHead& head, int32_t id, bool samp_too);
// Reads entries 0..n-1 (converted as the head says) into `out`; false, and nothing read, unless
// 24 + 4n bytes are held.
bool InstrumentChunkReadEntries(const uint8_t* chunk, size_t held, const InstrumentChunkHead& head,
                                uint32_t n, float* out);
void InstrumentChunkWriteEntry(uint8_t* chunk, uint32_t index, float value);

} // namespace mizar::plugins::instruments
