#include "audio/mixer/played_levels.h"

#include <atomic>

#include "audio/engine/driver_slots.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/config_apply.h"
#include "audio/mixer/solo.h"
#include "platform/core/byteorder.h"

namespace mizar::audio::config {

namespace {

constexpr int kWords = kPlayedSlotMarks / 64;

struct FamilyMarks {
    std::atomic<uint64_t> slots[kWords] = {};
    std::atomic<bool> above{false}; // a slot from kPlayedSlotMarks up
    std::atomic<bool> solo{false};
};
struct PlayedMarks {
    FamilyMarks families[kFamilies];
    // A bit per family with marks; set after the family's own mark, so a pass that finds it clear
    // leaves that mark to the next pass.
    std::atomic<uint32_t> pending{0};
};
PlayedMarks& Marks() {
    static PlayedMarks m;
    return m;
}

void Announce(int family) {
    Marks().pending.fetch_or(1u << family, std::memory_order_release);
}

int PushFamily(int family, FamilyMarks& m) {
    uint64_t words[kWords];
    for (int w = 0; w < kWords; ++w)
        words[w] = m.slots[w].exchange(0, std::memory_order_acquire);
    const bool above = m.above.exchange(false, std::memory_order_acquire);
    const bool solo = m.solo.exchange(false, std::memory_order_acquire);
    uint8_t* block = AudioConfigBlockOfFamily(family);
    AudioDriverSlot* slot = AudioDriverSlotByFamily(family);
    if (block == nullptr) return 0;
    if (solo) {
        // A solo changes the levels of the family's other channels: all of them are pushed.
        AudioSoloRecompute(block, nullptr, true);
        AudioConfigPushFamily(family, true);
        return 1;
    }
    if (slot == nullptr || slot->driver == nullptr) return 0;
    int pushed = 0;
    for (int w = 0; w < kWords; ++w)
        for (uint64_t bits = words[w]; bits != 0; bits &= bits - 1) {
            const int s = w * 64 + __builtin_ctzll(bits);
            // The slot is looked up again: the block may have changed since the mark.
            if (uint8_t* channel = AudioConfigRecordAtSlot(block, s))
                pushed += AudioStripLevelsPush(slot, block, channel) ? 1 : 0;
        }
    if (above) {
        const int count = int16_t(platform::le16(block + hdr::kCount));
        for (int s = kPlayedSlotMarks; s < count; ++s)
            if (uint8_t* channel = AudioConfigRecordAtSlot(block, s))
                pushed += AudioStripLevelsPush(slot, block, channel) ? 1 : 0;
    }
    return pushed;
}

} // namespace

void AudioStripPlayedLevels(int family, int slot) {
    if (family < 0 || family >= kFamilies || slot < 0) return;
    FamilyMarks& m = Marks().families[family];
    if (slot < kPlayedSlotMarks)
        m.slots[slot / 64].fetch_or(uint64_t(1) << (slot % 64), std::memory_order_release);
    else
        m.above.store(true, std::memory_order_release);
    Announce(family);
}

void AudioStripPlayedSolo(int family) {
    if (family < 0 || family >= kFamilies) return;
    Marks().families[family].solo.store(true, std::memory_order_release);
    Announce(family);
}

int32_t AudioStripPlayedApply() {
    uint32_t families = Marks().pending.exchange(0, std::memory_order_acquire);
    int32_t pushed = 0;
    for (; families != 0; families &= families - 1) {
        const int f = __builtin_ctz(families);
        pushed += PushFamily(f, Marks().families[f]);
    }
    return pushed;
}

bool AudioStripPlayedPending() {
    return Marks().pending.load(std::memory_order_acquire) != 0;
}

void AudioStripPlayedReset() {
    PlayedMarks& m = Marks();
    m.pending.store(0);
    for (FamilyMarks& f : m.families) {
        for (auto& w : f.slots)
            w.store(0);
        f.above.store(false);
        f.solo.store(false);
    }
}

} // namespace mizar::audio::config
