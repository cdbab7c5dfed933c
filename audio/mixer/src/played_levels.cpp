#include "audio/mixer/played_levels.h"

#include <atomic>
#include <thread>

#include "audio/engine/driver_slots.h"
#include "audio/engine/engine_errors.h"
#include "audio/engine/native_driver.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/config_apply.h"
#include "audio/mixer/solo.h"
#include "platform/core/byteorder.h"
#include "song/lock.h"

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
    // The insert bypasses a block switched, for the idle pass to show; kept as the marks are.
    std::atomic<uint64_t> shown_slots[kWords] = {};
    std::atomic<uint32_t> shown[kPlayedSlotMarks] = {};
    std::atomic<uint32_t> shown_above{0};
};

// One waiting plug-in parameter: its key (0 while free; once taken it stays that parameter's)
// and its value with a bit that says no push has set it yet, and one that says a block set it
// and the idle pass has not shown it yet.
constexpr uint64_t kKeyUsed = uint64_t(1) << 63, kValueWaiting = uint64_t(1) << 32,
                   kValueToShow = uint64_t(1) << 33;
constexpr int kParameterWords = kPlayedParameterSlots / 64;
struct WaitingParameter {
    std::atomic<uint64_t> key{0};
    std::atomic<uint64_t> value{0};
};

struct PlayedMarks {
    FamilyMarks families[kFamilies];
    WaitingParameter parameters[kPlayedParameterSlots];
    std::atomic<uint64_t> waiting[kParameterWords] = {};
    std::atomic<uint64_t> showing[kParameterWords] = {};
    std::atomic<uint32_t> refused{0};
    // The family of the first refused value of the run, and whether its driver was told.
    std::atomic<int32_t> refused_family{-1};
    std::atomic<bool> refusal_posted{false};
    // A bit per family with marks, and kParametersWaiting; set after the mark itself, so a push
    // that finds it clear leaves that mark to the next one.
    std::atomic<uint32_t> pending{0};
    // The same for the idle pass's own work: a family's solo, what a block set to show.
    std::atomic<uint32_t> gui_pending{0};
    // The blocks run so far, and the count the last idle pass saw.
    std::atomic<uint32_t> blocks{0};
    uint32_t blocks_seen = 0;
    // The GUI's holds, and whether a block is pushing: each side announces itself, then looks at
    // the other (sequentially consistent), so at most one of them goes on.
    std::atomic<int32_t> holds{0};
    std::atomic<bool> pushing{false};
};
constexpr uint32_t kParametersWaiting = 1u << 31;
static_assert(kFamilies < 31, "a pending bit per family beside the parameters' bit");

// Set while this thread is the block that pushes.
thread_local bool t_in_block_push = false;

PlayedMarks& Marks() {
    static PlayedMarks m;
    return m;
}

void Announce(uint32_t bit) {
    Marks().pending.fetch_or(bit, std::memory_order_release);
}
void AnnounceToGui(uint32_t bit) {
    Marks().gui_pending.fetch_or(bit, std::memory_order_release);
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

void MarkShown(int family, int slot, uint32_t bypasses) {
    FamilyMarks& m = Marks().families[family];
    if (slot < kPlayedSlotMarks) {
        m.shown[slot].fetch_or(bypasses, std::memory_order_release);
        m.shown_slots[slot / 64].fetch_or(uint64_t(1) << (slot % 64), std::memory_order_release);
    } else {
        m.shown_above.fetch_or(bypasses, std::memory_order_release);
    }
    AnnounceToGui(1u << family);
}

// Pushes one channel's marked parts; answers whether a driver state took something. On a block
// the bypasses it switched are left for the idle pass to show.
bool PushChannel(AudioDriverSlot* slot, uint8_t* block, int family, int s, uint32_t parts, bool on_block) {
    uint8_t* channel = AudioConfigRecordAtSlot(block, s);
    if (channel == nullptr) return false;
    bool pushed = false;
    if (parts & (kPartLevels | kPlayedSecondary))
        pushed = AudioStripLevelsPush(slot, block, channel, (parts & kPlayedSecondary) != 0);
    const uint32_t others = parts & ~(kPartLevels | kPlayedSecondary);
    if (others != 0) {
        uint32_t switched = 0;
        pushed = AudioStripPartsPush(slot, block, channel, others, on_block ? &switched : nullptr) || pushed;
        if (switched != 0) MarkShown(family, s, switched);
    }
    return pushed;
}

// Takes a family's marks and pushes them (no allocation: the block runs it).
int PushFamily(int family, FamilyMarks& m, bool on_block) {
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
    uint8_t* block = AudioConfigBlockOfFamily(family);
    AudioDriverSlot* slot = AudioDriverSlotByFamily(family);
    if (block == nullptr || slot == nullptr || slot->driver == nullptr) return 0;
    int pushed = 0;
    for (int w = 0; w < kWords; ++w)
        for (uint64_t bits = words[w]; bits != 0; bits &= bits - 1) {
            const int s = w * 64 + __builtin_ctzll(bits);
            // The slot is looked up again: the block may have changed since the mark.
            if (parts[s] != 0) pushed += PushChannel(slot, block, family, s, parts[s], on_block) ? 1 : 0;
        }
    if (above != 0) {
        const int count = int16_t(platform::le16(block + hdr::kCount));
        for (int s = kPlayedSlotMarks; s < count; ++s)
            pushed += PushChannel(slot, block, family, s, above, on_block) ? 1 : 0;
    }
    return pushed;
}

// A solo changes the levels of the family's other channels: it is worked out again and all of
// them are pushed. GUI thread only (the solo walk allocates).
int PushSolo(int family) {
    uint8_t* block = AudioConfigBlockOfFamily(family);
    if (block == nullptr) return 0;
    AudioSoloRecompute(block, nullptr, true);
    AudioConfigPushFamily(family, true);
    return 1;
}

// Shows the bypasses a block switched on the family's channels.
int ShowFamily(int family, FamilyMarks& m) {
    uint8_t* block = AudioConfigBlockOfFamily(family);
    AudioDriverSlot* slot = AudioDriverSlotByFamily(family);
    int shown = 0;
    for (int w = 0; w < kWords; ++w)
        for (uint64_t bits = m.shown_slots[w].exchange(0, std::memory_order_acquire); bits != 0;
             bits &= bits - 1) {
            const int s = w * 64 + __builtin_ctzll(bits);
            const uint32_t bypasses = m.shown[s].exchange(0, std::memory_order_acquire);
            uint8_t* channel = block ? AudioConfigRecordAtSlot(block, s) : nullptr;
            if (channel != nullptr && bypasses != 0) {
                AudioStripBypassShow(slot, block, channel, bypasses);
                ++shown;
            }
        }
    if (const uint32_t above = m.shown_above.exchange(0, std::memory_order_acquire); above != 0 && block) {
        const int count = int16_t(platform::le16(block + hdr::kCount));
        for (int s = kPlayedSlotMarks; s < count; ++s)
            if (uint8_t* channel = AudioConfigRecordAtSlot(block, s))
                AudioStripBypassShow(slot, block, channel, above);
        ++shown;
    }
    return shown;
}

// Key fields: family, configuration slot, insert number, parameter index.
uint64_t ParameterKey(int family, int slot, int insert, int index) {
    return kKeyUsed | uint64_t(family) << 40 | uint64_t(slot) << 16 | uint64_t(insert) << 8 | uint64_t(index);
}
struct KeyFields {
    int family, slot, insert, index;
};
KeyFields FieldsOf(uint64_t key) {
    return {int((key >> 40) & 0xff), int((key >> 16) & 0xffff), int((key >> 8) & 0xff), int(key & 0xff)};
}

// Sets the waiting parameters on their plug-ins; on a block, the fields are left for the idle
// pass to show.
int SetParameters(bool on_block) {
    PlayedMarks& pm = Marks();
    int set = 0;
    for (int w = 0; w < kParameterWords; ++w)
        for (uint64_t bits = pm.waiting[w].exchange(0, std::memory_order_acquire); bits != 0;
             bits &= bits - 1) {
            const int at = w * 64 + __builtin_ctzll(bits);
            WaitingParameter& p = pm.parameters[at];
            // Taking the waiting bit and the value in one step: a newer value waits for the next push.
            const uint64_t v = p.value.fetch_and(~kValueWaiting, std::memory_order_acq_rel);
            if (!(v & kValueWaiting)) continue;
            const KeyFields k = FieldsOf(p.key.load(std::memory_order_acquire));
            uint8_t* block = AudioConfigBlockOfFamily(k.family);
            uint8_t* channel = block ? AudioConfigRecordAtSlot(block, k.slot) : nullptr;
            if (channel && AudioStripParameterPush(AudioDriverSlotByFamily(k.family), block, channel,
                                                   k.insert, k.index, uint32_t(v), !on_block)) {
                ++set;
                if (on_block) {
                    p.value.fetch_or(kValueToShow, std::memory_order_release);
                    pm.showing[w].fetch_or(uint64_t(1) << (at % 64), std::memory_order_release);
                    AnnounceToGui(kParametersWaiting);
                }
            }
        }
    return set;
}

int ShowParameters() {
    PlayedMarks& pm = Marks();
    int shown = 0;
    for (int w = 0; w < kParameterWords; ++w)
        for (uint64_t bits = pm.showing[w].exchange(0, std::memory_order_acquire); bits != 0;
             bits &= bits - 1) {
            WaitingParameter& p = pm.parameters[w * 64 + __builtin_ctzll(bits)];
            if (!(p.value.fetch_and(~kValueToShow, std::memory_order_acq_rel) & kValueToShow)) continue;
            const KeyFields k = FieldsOf(p.key.load(std::memory_order_acquire));
            uint8_t* block = AudioConfigBlockOfFamily(k.family);
            uint8_t* channel = block ? AudioConfigRecordAtSlot(block, k.slot) : nullptr;
            if (channel == nullptr) continue;
            AudioStripParameterShow(AudioDriverSlotByFamily(k.family), block, channel, k.insert, k.index);
            ++shown;
        }
    return shown;
}

// Pushes everything marked (values only: solos and showing are the idle pass's).
int32_t PushMarked(bool on_block) {
    const uint32_t pending = Marks().pending.exchange(0, std::memory_order_acquire);
    int32_t pushed = 0;
    if (pending & kParametersWaiting) pushed += SetParameters(on_block);
    for (uint32_t families = pending & ~kParametersWaiting; families != 0; families &= families - 1) {
        const int f = __builtin_ctz(families);
        pushed += PushFamily(f, Marks().families[f], on_block);
    }
    return pushed;
}

// The first refusal of the run goes to the engine's error ring of the family's driver, which the
// audio idle reports as the engine's automation error.
void PostRefusal() {
    PlayedMarks& pm = Marks();
    const int family = pm.refused_family.load(std::memory_order_acquire);
    if (family < 0 || pm.refusal_posted.load(std::memory_order_relaxed)) return;
    AudioDriverSlot* slot = AudioDriverSlotByFamily(family);
    auto* native = slot ? dynamic_cast<NativeAudioDriver*>(slot->driver) : nullptr;
    if (native != nullptr && !pm.refusal_posted.exchange(true, std::memory_order_acq_rel))
        native->DriverPostError(kErrAutomationPoolEmpty);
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
    AnnounceToGui(1u << family);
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
        // A value still to show keeps that bit: the field shows the newest value anyway.
        uint64_t old = p.value.load(std::memory_order_relaxed);
        while (!p.value.compare_exchange_weak(old, (old & kValueToShow) | kValueWaiting | value,
                                              std::memory_order_release, std::memory_order_relaxed)) {
        }
        pm.waiting[at / 64].fetch_or(uint64_t(1) << (at % 64), std::memory_order_release);
        Announce(kParametersWaiting);
        return true;
    }
    pm.refused.fetch_add(1, std::memory_order_relaxed);
    int32_t none = -1;
    pm.refused_family.compare_exchange_strong(none, family, std::memory_order_acq_rel);
    return false;
}

uint32_t AudioStripPlayedRefused() {
    return Marks().refused.load(std::memory_order_relaxed);
}

AudioStripPlayedHold::AudioStripPlayedHold() {
    PlayedMarks& pm = Marks();
    pm.holds.fetch_add(1, std::memory_order_seq_cst);
    // A block that went on before this hold was seen pushes for a few microseconds at most; a
    // hold taken from within that push (a driver's callback) must not wait for itself.
    while (!t_in_block_push && pm.pushing.load(std::memory_order_seq_cst))
        std::this_thread::yield();
}

AudioStripPlayedHold::~AudioStripPlayedHold() {
    Marks().holds.fetch_sub(1, std::memory_order_seq_cst);
}

void AudioStripPlayedBlock() noexcept {
    PlayedMarks& pm = Marks();
    pm.blocks.fetch_add(1, std::memory_order_relaxed);
    PostRefusal();
    if (pm.pending.load(std::memory_order_acquire) == 0) return;
    // The records lie in the song: not while the GUI restructures it.
    if (!song::EngineBlockBegin()) return;
    pm.pushing.store(true, std::memory_order_seq_cst);
    if (pm.holds.load(std::memory_order_seq_cst) == 0) {
        t_in_block_push = true;
        PushMarked(true);
        t_in_block_push = false;
    }
    pm.pushing.store(false, std::memory_order_seq_cst);
    song::EngineBlockEnd();
}

int32_t AudioStripPlayedApply() {
    PlayedMarks& pm = Marks();
    int32_t pushed = 0;
    // Without blocks (no device streams) the values go from here, as they are marked.
    const uint32_t blocks = pm.blocks.load(std::memory_order_relaxed);
    const bool blocks_ran = blocks != pm.blocks_seen;
    pm.blocks_seen = blocks;
    if (!blocks_ran && pm.pending.load(std::memory_order_acquire) != 0) {
        AudioStripPlayedHold hold;
        pushed += PushMarked(false);
    }
    const uint32_t gui = pm.gui_pending.exchange(0, std::memory_order_acquire);
    if (gui & kParametersWaiting) pushed += ShowParameters();
    for (uint32_t families = gui & ~kParametersWaiting; families != 0; families &= families - 1) {
        const int f = __builtin_ctz(families);
        FamilyMarks& m = pm.families[f];
        if (m.solo.exchange(false, std::memory_order_acquire)) pushed += PushSolo(f);
        pushed += ShowFamily(f, m);
    }
    return pushed;
}

bool AudioStripPlayedPending() {
    return Marks().pending.load(std::memory_order_acquire) != 0 ||
           Marks().gui_pending.load(std::memory_order_acquire) != 0;
}

void AudioStripPlayedReset() {
    AudioStripPlayedHold hold;
    PlayedMarks& m = Marks();
    m.pending.store(0);
    m.gui_pending.store(0);
    for (FamilyMarks& f : m.families) {
        for (auto& w : f.slots)
            w.store(0);
        for (auto& p : f.parts)
            p.store(0);
        f.above.store(0);
        f.solo.store(false);
        for (auto& w : f.shown_slots)
            w.store(0);
        for (auto& p : f.shown)
            p.store(0);
        f.shown_above.store(0);
    }
    for (WaitingParameter& p : m.parameters) {
        p.key.store(0);
        p.value.store(0);
    }
    for (auto& w : m.waiting)
        w.store(0);
    for (auto& w : m.showing)
        w.store(0);
    m.refused.store(0);
    m.refused_family.store(-1);
    m.refusal_posted.store(false);
    m.blocks_seen = m.blocks.load();
}

} // namespace mizar::audio::config
