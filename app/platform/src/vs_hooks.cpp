/*
 * Keeps one shared table of function pointers whose defaults do nothing and return zero or an
 * empty string, so callers need no null checks before anything is installed.
 */
#include "app/platform/vs_hooks.h"

namespace mizar::app {
namespace {

const char* no_status(int32_t* total, int32_t* done) {
    if (total) *total = 0;
    if (done) *done = 0;
    return "";
}
intptr_t no_overview(void*, void*, int32_t) {
    return 0;
}
int32_t no_read(void (*)(intptr_t), intptr_t) {
    return 0;
}
void nothing() {}
void no_input(const uint8_t*, int32_t) {}
void no_one_shot(void (*)(intptr_t, intptr_t), intptr_t, intptr_t) {}

constexpr VsHookTable kDefaults{no_status, no_overview, no_read, nothing, no_input, nothing, no_one_shot};

} // namespace

// Returns a reference, so assigning to an entry changes the shared table.
VsHookTable& VsHooks() {
    static VsHookTable table = kDefaults;
    return table;
}

void ResetVsHooks() {
    VsHooks() = kDefaults;
}

} // namespace mizar::app
