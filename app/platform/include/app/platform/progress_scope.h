#pragma once
// A scope that shows the audio progress window while it lives. Scopes nest: the count of shown
// scopes is global, and only the outermost close takes the window down. Without an installed
// progress window (AudioFileHooks) the scopes only count. GUI thread only.
#include <cstdint>

#include "app/platform/alert.h"

namespace mizar::app {

struct ProgressScope {
    bool shown = false;
    ProgressScope() = default;
    explicit ProgressScope(bool show);
    ~ProgressScope(); // closes the scope
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;
};

void ProgressScopeOpen(ProgressScope& scope, bool show);
// Shows the window when the scope is not shown yet, then updates it. Title and line are literals
// or TextIds.
void ProgressScopeUpdate(ProgressScope& scope, int32_t current, int32_t total, AlertString title, AlertString line,
                         int32_t flag);
void ProgressScopeClose(ProgressScope& scope);
// The number of live shown scopes.
int ProgressScopeDepth();

} // namespace mizar::app
