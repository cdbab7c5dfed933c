#pragma once
// Small helpers over the handle memory manager for the view engine's keyed blocks. A key is the
// slot that holds a handle. GUI thread only.
#include "app/platform/handles.h"

#include <cstdint>

namespace mizar::view {

using HandleKey = app::Handle*;

// The handle in the slot, marked used (not purgeable) and locked; null for an empty slot.
app::Handle HandleByKeyLocked(HandleKey key);
uint8_t* HandleLockPtrOf(HandleKey key);
// Locks the handle and answers its data; null for a null handle.
uint8_t* HandleLockPtr(app::Handle handle);
// Frees a handle that is not null; always answers 0 so callers can clear their slot with it.
app::Handle HandleDisposeSafe(app::Handle handle);

} // namespace mizar::view
