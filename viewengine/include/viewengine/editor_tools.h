#pragma once
// The tools of editor windows: each window type that has tools owns a set of tool ids; the
// window's current tool is a byte of its content record. GUI thread only.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mizar::view {

constexpr size_t kContentTool = 132;

// The owner of a window type installs its tool set (the ids in menu order).
void SetToolSet(uint16_t type_word, std::vector<uint8_t> tools);
const std::vector<uint8_t>* ToolSetOf(uint16_t type_word);
void ResetToolSets();

// On a content record of that type: 1 next tool, 2 previous (both wrap), 3 + n tool n of the set;
// choosing the current tool again goes back to the one before. Answers whether the tool changed.
bool SelectToolIn(uint8_t* content, const std::vector<uint8_t>& tools, int32_t code);
// The same on the current content, followed by an update cycle when the tool changed. Code 0 waits
// for the mouse button's release and runs the tool menu of the window's owner.
bool SelectEditorTool(int32_t code);
// The owner's tool menu: shows the set's menu and selects the chosen tool in the content.
using ToolMenuRoutine = void (*)(uint8_t* content, const std::vector<uint8_t>& tools);
void SetEditorToolMenu(ToolMenuRoutine routine);

} // namespace mizar::view
