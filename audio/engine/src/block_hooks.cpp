/*
 * Keeps a fixed table of atomic function pointers that EngineBlockHooksRun calls in slot order, so
 * hooks come and go without a lock.
 */
#include "audio/engine/block_hooks.h"

#include <atomic>

namespace mizar::audio {

namespace {

std::atomic<EngineBlockHook>* slots() {
    static std::atomic<EngineBlockHook> hooks[kEngineBlockHookSlots] = {};
    return hooks;
}

} // namespace

bool EngineBlockHookInstall(EngineBlockHook hook) {
    // The whole table is searched before a free slot is claimed, or a hook in a later slot could
    // be entered twice.
    for (int i = 0; i < kEngineBlockHookSlots; ++i)
        if (slots()[i].load() == hook) return true;
    for (int i = 0; i < kEngineBlockHookSlots; ++i) {
        EngineBlockHook expected = nullptr;
        if (slots()[i].compare_exchange_strong(expected, hook)) return true;
    }
    return false;
}

void EngineBlockHookRemove(EngineBlockHook hook) {
    for (int i = 0; i < kEngineBlockHookSlots; ++i) {
        EngineBlockHook expected = hook;
        slots()[i].compare_exchange_strong(expected, nullptr);
    }
}

void EngineBlockHooksRun() noexcept {
    for (int i = 0; i < kEngineBlockHookSlots; ++i)
        if (EngineBlockHook h = slots()[i].load(std::memory_order_acquire)) h();
}

} // namespace mizar::audio
