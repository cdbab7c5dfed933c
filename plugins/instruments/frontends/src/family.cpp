/*
 * Links a plugin's host side with its instrument engine: MIDI lists go into the engine's queue,
 * parameter changes reach it at flush time, and settings chunks are packed and unpacked. The front
 * end records changed parameters as bits in changed_ through NoteParameterChange; PushParameters
 * takes those bits and hands the indexes to PushOne, lowest first. Chunk reading has a fixed
 * order: the head comes first, because its byte_order decides how InstrumentChunkReadEntries
 * decodes the values behind it.
 */
#include "plugins/instruments/frontends/family.h"

#include "platform/core/byteorder.h"
#include "plugins/framework/settings_chunk.h"

#include <cassert>
#include <cstring>

namespace mizar::plugins::instruments {

void InstrumentSetIdentity(BuiltinPlugin& p, const char* long_name, const char* short_name, int32_t id,
                           int32_t version, uint32_t flags) {
    PluginSetIdentity(p, long_name, short_name, id, version, flags, 0, 0, nullptr);
}

bool InstrumentIsInstrument(const BuiltinPlugin& p) {
    return (p.identity_flags & kFlagInstrument) != 0;
}

void PluginQueueMidiEvents(InstrumentEngine& engine, const PluginMidiEvent* list) noexcept {
    for (const PluginMidiEvent* e = list; e != nullptr; e = e->next)
        engine.InstrumentEngineQueueEvent(e->status, e->data1, e->data2, e->detune, e->time);
}

void MidiNoteLengthSplit(KernelEventIntake& kernel, const PluginMidiEvent* list) noexcept {
    for (const PluginMidiEvent* e = list; e != nullptr; e = e->next) {
        const uint8_t channel = e->status & 0x0F;
        // A note-on that carries a length becomes a pair on the same channel: status 0x93 at time
        // 20 with length 100 gives 0x93 at 20 and 0x83 at 120. Both pass 1 as the last argument;
        // other events go through unchanged with 0.
        if ((e->status & 0xF0) == 0x90 && e->length > 0) {
            kernel.KernelTakeEvent(uint8_t(0x90 | channel), e->data1, e->data2, e->detune, e->time, 1);
            kernel.KernelTakeEvent(uint8_t(0x80 | channel), e->data1, e->data2, e->detune,
                                   e->time + e->length, 1);
        } else {
            kernel.KernelTakeEvent(e->status, e->data1, e->data2, e->detune, e->time, 0);
        }
    }
}

void InstrumentPushOne(const BuiltinPlugin& p, InstrumentEngine* engine, int32_t index) noexcept {
    PluginParameter* parameter = p.GetParameter(index);
    if (parameter == nullptr || engine == nullptr) return;
    engine->EngineSetParameter(index, parameter->GetValue());
}

void InstrumentPushKeepingEvents(const BuiltinPlugin& p, InstrumentEngine& engine, int32_t index) noexcept {
    // The queue is emptied before the push and refilled afterwards in the order taken, so waiting
    // events survive whatever the parameter change does to it. The array matches the queue's
    // capacity, and data3 carries the detune back as a signed byte.
    EngineEventEntry kept[kEngineQueueCapacity];
    int n = 0;
    while (n < kEngineQueueCapacity && engine.eventQueue.EventQueueTake(kept[n], true) == 0)
        ++n;
    InstrumentPushOne(p, &engine, index);
    for (int i = 0; i < n; ++i)
        engine.InstrumentEngineQueueEvent(kept[i].status, kept[i].data1, kept[i].data2, int8_t(kept[i].data3),
                                          int32_t(kept[i].time));
}

namespace {

struct LayoutBody {
    InstrumentLayout layout;
    // Up to two (inputs, outputs) pairs answered yes; {0, 0} ends the list.
    int8_t pairs[2][2];
};

constexpr LayoutBody kLayoutBodies[] = {
    {InstrumentLayout::kMonoOnly, {{1, 1}, {0, 0}}},
    {InstrumentLayout::kMonoToStereo, {{1, 2}, {0, 0}}},
    {InstrumentLayout::kMonoOrStereoToStereo, {{1, 2}, {2, 2}}},
    {InstrumentLayout::kSameCount, {{1, 1}, {2, 2}}},
    {InstrumentLayout::kStereoOnly, {{2, 2}, {0, 0}}},
};

} // namespace

bool InstrumentLayoutSupports(InstrumentLayout layout, int32_t inputs, int32_t outputs) {
    for (const LayoutBody& body : kLayoutBodies) {
        if (body.layout != layout) continue;
        // The test for a non-zero input count keeps a query of 0 inputs and 0 outputs from
        // matching the {0, 0} filler.
        for (const auto& pair : body.pairs)
            if (pair[0] != 0 && pair[0] == inputs && pair[1] == outputs) return true;
    }
    return false;
}

// ---- InstrumentFrontEnd ----

InstrumentFrontEnd::InstrumentFrontEnd(int32_t slot_count) : slot_count_(slot_count) {
    assert(slot_count >= 1 && slot_count <= kMaxSlots);
    // The assert vanishes in builds with NDEBUG, so the count is clamped as well. Slot 0 exists
    // but is out of reach of GetParameter and SetSlot: a count of 5 gives usable indexes 1 to 4.
    if (slot_count_ < 1) slot_count_ = 1;
    if (slot_count_ > kMaxSlots) slot_count_ = kMaxSlots;
    slots_.resize(size_t(slot_count_));
}

InstrumentFrontEnd::~InstrumentFrontEnd() = default;

PluginParameter* InstrumentFrontEnd::GetParameter(int32_t index) const {
    if (index < 1 || index >= slot_count_) return nullptr;
    return slots_[size_t(index)].get();
}

// Takes ownership of the parameter either way: a valid index destroys the slot's previous object,
// and an index out of range deletes the new one, so the caller must not free it.
void InstrumentFrontEnd::SetSlot(int32_t index, PluginParameter* parameter) {
    assert(index >= 1 && index < slot_count_);
    if (index < 1 || index >= slot_count_) {
        delete parameter;
        return;
    }
    slots_[size_t(index)].reset(parameter);
}

void InstrumentFrontEnd::DeleteSlots() {
    for (auto& slot : slots_)
        slot.reset();
}

void InstrumentFrontEnd::NoteParameterChange(int32_t number) {
    if (number < 1 || number >= slot_count_) return;
    // Number 70 sets bit 6 of word 1. Repeated changes before a flush collapse into one mark.
    changed_[size_t(number) / 64].fetch_or(uint64_t(1) << (number % 64), std::memory_order_acq_rel);
}

void InstrumentFrontEnd::Gather(std::array<uint64_t, kWords>& todo) {
    for (int w = 0; w < kWords; ++w)
        todo[size_t(w)] |= changed_[size_t(w)].exchange(0, std::memory_order_acq_rel);
}

bool InstrumentFrontEnd::TakeLowest(std::array<uint64_t, kWords>& todo, int32_t& index) {
    for (int w = 0; w < kWords; ++w) {
        uint64_t& word = todo[size_t(w)];
        // Zero words must be skipped because __builtin_ctzll(0) is undefined. The word & (word -
        // 1) step then clears the bit just found: 0b1100 yields bit 2 and leaves 0b1000.
        if (word == 0) continue;
        const int bit = __builtin_ctzll(word);
        word &= word - 1;
        index = w * 64 + bit;
        return true;
    }
    return false;
}

void InstrumentFrontEnd::PushParameters(int32_t) {
    std::array<uint64_t, kWords> todo{};
    Gather(todo);
    // Engines that set parameters of their own could answer each other for ever: a flush pushes at
    // most a few rounds' worth and leaves the rest marked for the next block.
    int32_t budget = 8 * slot_count_;
    int32_t index = 0;
    // Bits leave changed_ before the push, so a change made during PushOne marks its parameter
    // anew and the Gather below picks it up in the same flush.
    while (budget-- > 0 && TakeLowest(todo, index)) {
        PushOne(index);
        Gather(todo);
    }
    for (int w = 0; w < kWords; ++w)
        if (todo[size_t(w)] != 0) {
            changed_[size_t(w)].fetch_or(todo[size_t(w)], std::memory_order_acq_rel);
            CountChange();
        }
}

void InstrumentFrontEnd::PushParameter(int32_t index) {
    // Clearing the mark first spares the next flush a second push, while a change that arrives
    // after the clear marks the parameter again.
    if (index >= 1 && index < slot_count_)
        changed_[size_t(index) / 64].fetch_and(~(uint64_t(1) << (index % 64)), std::memory_order_acq_rel);
    PushOne(index);
}

// ---- the settings-chunk head ----

void InstrumentChunkWriteHead(uint8_t* buffer, const InstrumentChunkHead& head) {
    // The multi-byte fields are laid down little-endian whatever head.byte_order says, so it must
    // be 0 for InstrumentChunkReadHead to get the same values back.
    platform::put_le32(buffer + kChunkOffsetSize, head.size);
    platform::put_le16(buffer + kChunkOffsetVersion, head.version);
    buffer[kChunkOffsetByteOrder] = head.byte_order;
    buffer[kChunkOffsetReserved] = head.revision;
    platform::put_le32(buffer + kChunkOffsetCount, head.count);
    platform::put_le32(buffer + kChunkOffsetMaker, head.maker);
    platform::put_le32(buffer + kChunkOffsetTag, head.tag);
    platform::put_le32(buffer + kChunkOffsetId, uint32_t(head.id));
}

bool InstrumentChunkReadHead(const uint8_t* chunk, size_t held, InstrumentChunkHead& head) {
    if (chunk == nullptr || held < kChunkHeadSize) return false;
    uint8_t copy[kChunkHeadSize];
    // A single byte reads the same in either order, so it can be tested before the swap. Working
    // on a copy leaves the chunk itself unswapped, which InstrumentChunkReadEntries relies on.
    if (chunk[kChunkOffsetByteOrder] != 0)
        PluginSwapBytesByLayout(copy, chunk, kChunkHeaderLayout, kChunkHeadSize);
    else
        std::memcpy(copy, chunk, kChunkHeadSize);
    head.size = platform::le32(copy + kChunkOffsetSize);
    head.version = platform::le16(copy + kChunkOffsetVersion);
    head.byte_order = copy[kChunkOffsetByteOrder];
    head.revision = copy[kChunkOffsetReserved];
    head.count = platform::le32(copy + kChunkOffsetCount);
    head.maker = platform::le32(copy + kChunkOffsetMaker);
    head.tag = platform::le32(copy + kChunkOffsetTag);
    head.id = int32_t(platform::le32(copy + kChunkOffsetId));
    return true;
}

bool InstrumentChunkHeadNames(const InstrumentChunkHead& head, int32_t id, bool samp_too) {
    if (head.maker != kChunkMakerVlmr || head.id != id) return false;
    return head.tag == kChunkTagPpst || (samp_too && head.tag == kChunkTagSamp);
}

bool InstrumentChunkReadEntries(const uint8_t* chunk, size_t held, const InstrumentChunkHead& head,
                                uint32_t n, float* out) {
    // Dividing the room rather than multiplying n avoids overflow: 10 bytes after the head hold 10
    // / 4 = 2 entries, so n = 3 fails. The size test comes first, as the subtraction would wrap on
    // a shorter chunk.
    if (chunk == nullptr || held < kChunkHeadSize || (held - kChunkHeadSize) / 4 < n) return false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* at = chunk + kChunkHeadSize + 4 * size_t(i);
        const uint32_t bits = head.byte_order != 0 ? platform::be32(at) : platform::le32(at);
        std::memcpy(&out[i], &bits, sizeof bits);
    }
    return true;
}

// No bounds are checked here: the buffer needs at least kChunkHeadSize + 4 * (index + 1) bytes.
void InstrumentChunkWriteEntry(uint8_t* chunk, uint32_t index, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    platform::put_le32(chunk + kChunkHeadSize + 4 * size_t(index), bits);
}

} // namespace mizar::plugins::instruments
