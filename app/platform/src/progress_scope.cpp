/*
 * Shows one progress window for nested scopes through the audio file hooks. A shared depth counts
 * the shown scopes, and each scope's own flag keeps it from being counted twice.
 */
#include "app/platform/progress_scope.h"

#include "app/platform/file_layer_hooks.h"
#include "app/platform/texts.h"

namespace mizar::app {
namespace {

int& depth() {
    static int d = 0;
    return d;
}

void show_window() {
    if (const auto& show = GetAudioFileHooks().progress_show) show();
}

} // namespace

ProgressScope::ProgressScope(bool show) { ProgressScopeOpen(*this, show); }
ProgressScope::~ProgressScope() { ProgressScopeClose(*this); }

void ProgressScopeOpen(ProgressScope& scope, bool show) {
    // Reopening a shown scope gives back its count first.
    if (scope.shown) ProgressScopeClose(scope);
    scope.shown = show;
    if (!show) return;
    show_window();
    ++depth();
}

void ProgressScopeUpdate(ProgressScope& scope, int32_t current, int32_t total, AlertString title, AlertString line,
                         int32_t flag) {
    // A scope opened hidden gets its window at the first update.
    if (!scope.shown) {
        show_window();
        ++depth();
        scope.shown = true;
    }
    if (const auto& update = GetAudioFileHooks().progress_update)
        update(current, total, TextOf(title.literal, title.text_id), TextOf(line.literal, line.text_id), flag);
}

void ProgressScopeClose(ProgressScope& scope) {
    if (!scope.shown) return;
    // Cleared first, so the destructor does nothing after an explicit close. With two scopes the
    // depth goes 2, 1, 0, and only the last step closes the window.
    scope.shown = false;
    if (depth() > 0) --depth();
    if (depth() > 0) show_window(); // the outer scope's window again
    else if (const auto& close = GetAudioFileHooks().progress_close) close();
}

int ProgressScopeDepth() { return depth(); }

} // namespace mizar::app
