/*
 * Keeps a list of tool codes for each window type word and switches a content record's tool byte
 * among them. SelectEditorTool finds the list for the current content, then lets SelectToolIn or
 * the installed menu routine write the byte. A change is followed by an update cycle there, while
 * SelectToolIn alone does not run one.
 */
#include "viewengine/editor_tools.h"

#include "app/mouse_input.h"
#include "platform/core/clock.h"

#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"

#include <algorithm>
#include <map>

namespace mizar::view {

namespace {
std::map<uint16_t, std::vector<uint8_t>>& sets() {
    static std::map<uint16_t, std::vector<uint8_t>> s;
    return s;
}
// The tool used before the current one, per content record, for the switch back.
std::map<const uint8_t*, uint8_t>& previous_tools() {
    static std::map<const uint8_t*, uint8_t> s;
    return s;
}
ToolMenuRoutine& tool_menu() {
    static ToolMenuRoutine r = nullptr;
    return r;
}
} // namespace

void SetEditorToolMenu(ToolMenuRoutine routine) {
    tool_menu() = routine;
}

void SetToolSet(uint16_t type_word, std::vector<uint8_t> tools) {
    sets()[type_word] = std::move(tools);
}

const std::vector<uint8_t>* ToolSetOf(uint16_t type_word) {
    auto it = sets().find(type_word);
    return it == sets().end() ? nullptr : &it->second;
}

void ResetToolSets() {
    sets().clear();
    previous_tools().clear();
}

// Code 1 takes the next tool, 2 the one before, and 3 upwards picks by position. True means that
// the byte changed.
bool SelectToolIn(uint8_t* content, const std::vector<uint8_t>& tools, int32_t code) {
    if (!content || tools.empty() || code < 1) return false;
    const uint8_t current = content[kContentTool];
    const auto at = std::find(tools.begin(), tools.end(), current);
    const int32_t n = int32_t(tools.size());
    const int32_t index = at == tools.end() ? -1 : int32_t(at - tools.begin());
    uint8_t chosen;
    if (code == 1) {
        // A tool missing from the list has index -1, so stepping forward gives the first tool and
        // stepping back the last.
        chosen = tools[size_t((index + 1) % n)];
    } else if (code == 2) {
        chosen = tools[size_t(index <= 0 ? n - 1 : index - 1)];
    } else {
        const int32_t wanted = code - 3;
        if (wanted >= n) return false;
        chosen = tools[size_t(wanted)];
        // Choosing the active tool again returns to the one used before it, if one is recorded.
        if (chosen == current) {
            auto prev = previous_tools().find(content);
            if (prev == previous_tools().end()) return false;
            chosen = prev->second;
        }
    }
    if (chosen == current) return false;
    previous_tools()[content] = current;
    content[kContentTool] = chosen;
    return true;
}

bool SelectEditorTool(int32_t code) {
    uint8_t* content = CurrentContent();
    if (!content) return false;
    const std::vector<uint8_t>* tools = ToolSetOf(ContentType(content));
    if (!tools) return false;
    // Code 0 waits for the mouse button's release before the menu opens. The menu routine's effect
    // is found by comparing the tool byte.
    if (code == 0) {
        while (app::StillDown()) platform::SleepMilliseconds(5);
        const uint8_t before = content[kContentTool];
        if (tool_menu()) tool_menu()(content, *tools);
        if (content[kContentTool] == before) return false;
        RunUpdateCycle();
        return true;
    }
    if (!SelectToolIn(content, *tools, code)) return false;
    RunUpdateCycle();
    return true;
}

} // namespace mizar::view
