/*
 * Shares one preferences block and a changed flag; code that writes the bytes must raise the flag
 * itself.
 */
#include "app/platform/preferences_block.h"

namespace mizar::app {
namespace {
bool g_changed = false;
}

PreferencesBlock& Preferences() {
    static PreferencesBlock block;
    return block;
}

void SetPreferencesStorage(uint8_t* storage, size_t size) {
    // Short storage is refused without notice, while null is passed on to UseStorage.
    if (storage != nullptr && size < PreferencesBlock::kSize) return;
    Preferences().UseStorage(storage);
}

void MarkPreferencesChanged() {
    g_changed = true;
}
bool PreferencesChanged() {
    return g_changed;
}
void ClearPreferencesChanged() {
    g_changed = false;
}

} // namespace mizar::app
