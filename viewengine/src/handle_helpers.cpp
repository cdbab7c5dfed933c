/*
 * Checks handles for null and validity before they are locked or freed, giving null for the ones
 * that fail. The lock helpers leave the handle locked, so releasing it is up to the caller.
 */
#include "viewengine/handle_helpers.h"

namespace mizar::view {

app::Handle HandleByKeyLocked(HandleKey key) {
    if (!key || !*key || !app::HandleIsValid(*key)) return nullptr;
    app::HandleNoPurge(*key);
    return app::HandleLock(*key);
}

uint8_t* HandleLockPtrOf(HandleKey key) {
    app::Handle h = HandleByKeyLocked(key);
    return h ? h->data : nullptr;
}

uint8_t* HandleLockPtr(app::Handle handle) {
    if (!handle || !app::HandleIsValid(handle)) return nullptr;
    return app::HandleLock(handle)->data;
}

app::Handle HandleDisposeSafe(app::Handle handle) {
    if (handle && app::HandleIsValid(handle)) app::HandleFree(handle);
    return nullptr;
}

} // namespace mizar::view
