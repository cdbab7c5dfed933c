#pragma once
// The editors' tool boxes: the tools each window type offers, the row of tool buttons a window
// draws, the popup of tools at the mouse (Esc) and the key commands that choose a tool. A
// window's current tool is a byte of its content, read by its click code. GUI thread.
#include <cstddef>
#include <cstdint>

namespace mizar::editors {

struct ToolBoxTool {
    uint8_t number;
    const char* name;
    // A picture of the box's own for a number another box shows otherwise (-1: the number's).
    int picture = -1;
};

// Which tools a window type offers and where its content keeps the current one.
struct ToolBoxSpec {
    uint16_t window_type;
    size_t tool_offset;
    const ToolBoxTool* tools;
    int count;
};

// The spec of a window type, or null when it has no tool box.
const ToolBoxSpec* ToolBoxOfType(uint16_t window_type);
const ToolBoxSpec* ToolBoxOfContent(const uint8_t* content);

// The tool's name ("Pointer", "Pencil", ...), empty for a number no box offers.
const char* ToolName(uint8_t tool);

// The content's current tool; setting a tool its box does not offer changes nothing and
// answers false. A change redraws the window.
uint8_t ContentTool(const uint8_t* content);
bool SetContentTool(uint8_t* content, uint8_t tool);
// The tool after (step 1) or before (-1) the current one in the box, wrapping.
uint8_t NeighbourTool(const uint8_t* content, int step);

// The tool a "Set ... Tool" key command chooses (850 arrow to 870), or -1 for none.
int ToolOfCommand(int command);

// The button row: one square button per tool, left to right from x, as many as fit in width.
constexpr int32_t kToolButtonSize = 16;
void DrawToolBox(const uint8_t* content, int32_t x, int32_t y, int32_t width);
// The tool of the button under (px, py) of a row drawn at (x, y, width), or -1.
int ToolBoxToolAt(const uint8_t* content, int32_t x, int32_t y, int32_t width, int32_t px, int32_t py);
// The same buttons in rows of `columns`, for a narrow panel.
void DrawToolGrid(const uint8_t* content, int32_t x, int32_t y, int columns);
int ToolGridToolAt(const uint8_t* content, int32_t x, int32_t y, int columns, int32_t px, int32_t py);
// The height the grid takes.
int32_t ToolGridHeight(const uint8_t* content, int columns);
// A kToolIconSize square picture of the tool in the current pen colour with its top left at (x, y).
constexpr int32_t kToolIconSize = 13;
void DrawToolIcon(uint8_t tool, int32_t x, int32_t y);

// The window's tools as a popup at a screen point, the current one checked; the chosen one
// becomes the current tool. Answers whether one was chosen.
bool ShowToolsPopup(uint8_t* content, int32_t screen_x, int32_t screen_y);

// Handlers of "Show Tools" (40), "Set Next Tool" (70), "Set Previous Tool" (71) and the
// "Set ... Tool" commands for the front editor window.
void InstallToolBoxCommands();

} // namespace mizar::editors
