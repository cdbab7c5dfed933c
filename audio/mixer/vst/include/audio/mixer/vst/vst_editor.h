#pragma once
// A VST plug-in's own editor inside a window of the program: a floating window sized to the
// editor's rectangle, the editor attached to the window's native (X11) window, and a window timer
// that idles the editor. GUI thread.
#include <cstdint>
#include <string>

#include "audio/mixer/vst/vst_wrapper.h"
#include "platform/gui/messages.h"

namespace mizar::audio::hosting {

constexpr uint32_t kEditorIdlePeriodMs = 50;
constexpr uintptr_t kEditorIdleTimer = 1;

// The native window a plug-in editor attaches to, from the window layer; 0 where there is none.
using NativeWindowIdFn = uintptr_t (*)(gui::HWND window);
void VstEditorSetNativeIdSource(NativeWindowIdFn fn);

// Opens the plug-in's editor in a new window with this title; null when the plug-in has none.
gui::HWND VstEditorOpenWindow(VstPluginWrapper& plugin, const std::string& title);
// Closes the editor and its window.
void VstEditorCloseWindow(gui::HWND window);
// What the window's idle timer runs.
void VstEditorIdleTick(gui::HWND window);

} // namespace mizar::audio::hosting
