#pragma once
// The lock of a plug-in that has a panel: the panel's build, open, close and events run under it.
// It is recursive because opening the editor builds the panel while it already holds it; a guard
// leaves it on every path, exceptions included.
#include <mutex>

namespace mizar::widgets {

struct PluginLock {
    std::recursive_mutex mutex;
};

// The lock lives and dies with its plug-in; these mark where it is made ready and given up.
inline void PluginLockInit(PluginLock&) {}
inline void PluginLockDelete(PluginLock&) {}

class PluginLockGuard {
public:
    explicit PluginLockGuard(PluginLock& lock) : lock_(lock.mutex) {}

private:
    std::lock_guard<std::recursive_mutex> lock_;
};

} // namespace mizar::widgets
