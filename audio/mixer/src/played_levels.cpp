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

// A channel's mark word: its parts, and its levels in a bit of their own.
constexpr uint32_t kPartLevels = 1u << 31;

struct FamilyMarks {
    // A bit per slot whose mark word is set; set after the word, cleared before it is taken.
    std::atomic<uint64_t> slots[kWords] = {};
    std::atomic<uint32_t> parts[kPlayedSlotMarks] = {};
    std::atomic<uint32_t> above{0}; // the parts of any slot from kPlayedSlotMarks up
    std::atomic<bool> solo{false};
};

// One waiting plug-in parameter: its key (0 while free; once taken it stays that parameter's)
// and its value with a bit that says the pass has not set it yet.
constexpr uint64_t kKeyUsed = uint64_t(1) << 63, kValueWaiting = uint64_t(1) << 32;
constexpr int kParameterWords = kPlayedParameterSlots / 64;
struct WaitingParameter {
    std::atomic<uint64_t> key{0};
    std::atomic<uint64_t> value{0};
};

struct PlayedMarks {
    FamilyMarks families[kFamilies];
    WaitingParameter parameters[kPlayedParameterSlots];
    std::atomic<uint64_t> waiting[kParameterWords] = {};
    std::atomic<uint32_t> refused{0};
    // A bit per family with marks, and kParametersWaiting; set after the mark itself, so a pass
    // that finds it clear leaves that mark to the next pass.
    std::atomic<uint32_t> pending{0};
};
constexpr uint32_t kParametersWaiting = 1u << 31;
static_assert(kFamilies < 31, "a pending bit per family beside the parameters' bit");

PlayedMarks& Marks() {
    static PlayedMarks m;
    return m;
}

void Announce(uint32_t bit) {
    Marks().pending.fetch_or(bit, std::memory_order_release);
}

void MarkSlot(int family, int slot, uint32_t parts) {
    FamilyMarks& m = Marks().families[family];
    if (slot < kPlayedSlotMarks) {
        m.parts[slot].fetch_or(parts, std::memory_order_release);
        m.slots[slot / 64].fetch_or(uint64_t(1) << (slot % 64), std::memory_order_release);
    } else {
        m.above.fetch_or(parts, std::memory_order_release);
    }
    Announce(1u << family);
}

// Pushes one channel's marked parts; answers whether a driver state took something.
bool PushChannel(AudioDriverSlot* slot, uint8_t* block, int s, uint32_t parts) {
    uint8_t* channel = AudioConfigRecordAtSlot(block, s);
    if (channel == nullptr) return false;
    bool pushed = false;
    if (parts & kPartLevels) pushed = AudioStripLevelsPush(slot, block, channel);
    if (parts & ~kPartLevels)
        pushed = AudioStripPartsPush(slot, block, channel, parts & ~kPartLevels) || pushed;
    return pushed;
}

int PushFamily(int family, FamilyMarks& m) {
    uint32_t parts[kPlayedSlotMarks];
    uint64_t words[kWords];
    for (int w = 0; w < kWords; ++w) {
        words[w] = m.slots[w].exchange(0, std::memory_order_acquire);
        for (uint64_t bits = words[w]; bits != 0; bits &= bits - 1) {
            const int s = w * 64 + __builtin_ctzll(bits);
            parts[s] = m.parts[s].exchange(0, std::memory_order_acquire);
        }
    }
    const uint32_t above = m.above.exchange(0, std::memory_order_acquire);
    const bool solo = m.solo.exchange(false, std::memory_order_acquire);
    uint8_t* block = AudioConfigBlockOfFamily(family);
    AudioDriverSlot* slot = AudioDriverSlotByFamily(family);
    if (block == nullptr) return 0;
    int pushed = 0;
    if (solo) {
        // A solo changes the levels of the family's other channels: all of them are pushed.
        AudioSoloRecompute(block, nullptr, true);
        AudioConfigPushFamily(family, true);
        pushed = 1;
    }
    if (slot == nullptr || slot->driver == nullptr) return pushed;
    // After a solo every level went out with the family; the parts still go to their states.
    const uint32_t keep = solo ? ~kPartLevels : ~0u;
    for (int w = 0; w < kWords; ++w)
        for (uint64_t bits = words[w]; bits != 0; bits &= bits - 1) {
            const int s = w * 64 + __builtin_ctzll(bits);
            // The slot is looked up again: the block may have changed since the mark.
            if (parts[s] & keep) pushed += PushChannel(slot, block, s, parts[s] & keep) ? 1 : 0;
        }
    if (above & keep) {
        const int count = int16_t(platform::le16(block + hdr::kCount));
        for (int s = kPlayedSlotMarks; s < count; ++s)
            pushed += PushChannel(slot, block, s, above & keep) ? 1 : 0;
    }
    return pushed;
}

// Key fields: family, configuration slot, insert number, parameter index.
uint64_t ParameterKey(int family, int slot, int insert, int index) {
    return kKeyUsed | uint64_t(family) << 40 | uint64_t(slot) << 16 | uint64_t(insert) << 8 | uint64_t(index);
}

int SetParameters() {
    PlayedMarks& pm = Marks();
    int set = 0;
    for (int w = 0; w < kParameterWords; ++w)
        for (uint64_t bits = pm.waiting[w].exchange(0, std::memory_order_acquire); bits != 0;
             bits &= bits - 1) {
            WaitingParameter& p = pm.parameters[w * 64 + __builtin_ctzll(bits)];
            // Taking the waiting bit and the value in one step: a newer value waits for the next pass.
            const uint64_t v = p.value.fetch_and(~kValueWaiting, std::memory_order_acq_rel);
            if (!(v & kValueWaiting)) continue;
            const uint64_t key = p.key.load(std::memory_order_acquire);
            const int family = int((key >> 40) & 0xff), s = int((key >> 16) & 0xffff);
            uint8_t* block = AudioConfigBlockOfFamily(family);
            uint8_t* channel = block ? AudioConfigRecordAtSlot(block, s) : nullptr;
            if (channel && AudioStripParameterPush(AudioDriverSlotByFamily(family), block, channel,
                                                   int((key >> 8) & 0xff), int(key & 0xff), uint32_t(v)))
                ++set;
        }
    return set;
}

} // namespace

void AudioStripPlayedLevels(int family, int slot) {
    if (family < 0 || family >= kFamilies || slot < 0) return;
    MarkSlot(family, slot, kPartLevels);
}

void AudioStripPlayedParts(int family, int slot, uint32_t parts) {
    if (family < 0 || family >= kFamilies || slot < 0 || (parts & ~kPartLevels) == 0) return;
    MarkSlot(family, slot, parts & ~kPartLevels);
}

void AudioStripPlayedSolo(int family) {
    if (family < 0 || family >= kFamilies) return;
    Marks().families[family].solo.store(true, std::memory_order_release);
    Announce(1u << family);
}

bool AudioStripPlayedParameter(int family, int slot, int insert, int index, uint32_t value) {
    if (family < 0 || family >= kFamilies || slot < 0 || slot > 0xffff || insert < 0 || insert > 0xff ||
        index < 0 || index > 0xff)
        return false;
    PlayedMarks& pm = Marks();
    const uint64_t key = ParameterKey(family, slot, insert, index);
    // Open addressing from the key's hash; a taken entry keeps its key until the reset.
    const uint32_t start = uint32_t((key * 0x9E3779B97F4A7C15ull) >> 32) % kPlayedParameterSlots;
    for (int probe = 0; probe < kPlayedParameterSlots; ++probe) {
        const int at = int((start + uint32_t(probe)) % kPlayedParameterSlots);
        WaitingParameter& p = pm.parameters[at];
        uint64_t k = p.key.load(std::memory_order_acquire);
        // A failed exchange leaves the key another thread took the entry for, maybe this one.
        if (k == 0 && p.key.compare_exchange_strong(k, key, std::memory_order_acq_rel)) k = key;
        if (k != key) continue;
        p.value.store(kValueWaiting | value, std::memory_order_release);
        pm.waiting[at / 64].fetch_or(uint64_t(1) << (at % 64), std::memory_order_release);
        Announce(kParametersWaiting);
        return true;
    }
    pm.refused.fetch_add(1, std::memory_order_relaxed);
    return false;
}

uint32_t AudioStripPlayedRefused() {
    return Marks().refused.load(std::memory_order_relaxed);
}

int32_t AudioStripPlayedApply() {
    uint32_t pending = Marks().pending.exchange(0, std::memory_order_acquire);
    int32_t pushed = 0;
    if (pending & kParametersWaiting) pushed += SetParameters();
    for (uint32_t families = pending & ~kParametersWaiting; families != 0; families &= families - 1) {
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
        for (auto& p : f.parts)
            p.store(0);
        f.above.store(0);
        f.solo.store(false);
    }
    for (WaitingParameter& p : m.parameters) {
        p.key.store(0);
        p.value.store(0);
    }
    for (auto& w : m.waiting)
        w.store(0);
    m.refused.store(0);
}

} // namespace mizar::audio::config
