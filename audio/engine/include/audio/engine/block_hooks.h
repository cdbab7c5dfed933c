#pragma once
// Work other subsystems run once per engine block on the block thread (the sampler publishes
// its prepared streaming reads here). A hook must be real-time safe: no allocation, no locks.
#include <cstdint>

namespace mizar::audio {

constexpr int kEngineBlockHookSlots = 4;
using EngineBlockHook = void (*)() noexcept;

// GUI thread: installs a hook once (again is a no-op); false when every slot is taken.
bool EngineBlockHookInstall(EngineBlockHook hook);
void EngineBlockHookRemove(EngineBlockHook hook);
// Block thread, at the start of each block.
void EngineBlockHooksRun() noexcept;

} // namespace mizar::audio
