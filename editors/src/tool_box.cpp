// The editors' tool boxes: tool lists by window type, the button row, the Esc popup and the
// commands that choose a tool.
#include "editors/tool_box.h"

#include "app/platform/gdi.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "audio/files/windows/audio_window.h"
#include "audio/files/windows/sample_editor_window.h"
#include "audio/files/windows/tool_row.h"
#include "editors/arrange_window.h"
#include "editors/event_list_window.h"
#include "editors/matrix_window.h"
#include "platform/gui/application.h"
#include "platform/gui/menu.h"
#include "platform/gui/window.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_tools.h"
#include "viewengine/editor_windows.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>

namespace mizar::editors {

namespace {

constexpr uint16_t kEventListWindowType = 8321;
// These bits sit above the low byte of a command's argument and turn a call into a question. A
// handler that sees either bit answers 0 or 1 and returns before it changes a tool or opens a
// menu.
constexpr int kAskEnabled = 0x100, kAskChecked = 0x200;

// The order of a table is the order of the buttons, of the popup entries and of the neighbour
// steps, so moving an entry moves it in all three. The first entry is also the one NeighbourTool
// starts from when the stored tool is not in the table.
constexpr ToolBoxTool kArrangeTools[] = {{0, "Pointer"},  {14, "Pencil"},   {3, "Eraser"}, {8, "Text"},
                                         {1, "Scissors"}, {2, "Glue"},      {12, "Solo"},  {17, "Mute"},
                                         {29, "Marquee"}, {43, "Crossfade"}};
constexpr ToolBoxTool kMatrixTools[] = {{0, "Pointer"},   {14, "Pencil"}, {3, "Eraser"},  {1, "Scissors"},
                                        {2, "Glue"},      {17, "Mute"},   {19, "Length"}, {41, "Velocity"},
                                        {42, "Quantize"}, {29, "Marquee"}};
// The list's tool 19 works on markers: it has a picture of its own.
constexpr int kPictureMarker = 256;
// The optional third value is a picture number that draw_button prefers to the tool's own number.
// The list needs it for tool 19, which would otherwise get the matrix's length picture.
constexpr ToolBoxTool kListTools[] = {{0, "Pointer"},
                                      {14, "Pencil"},
                                      {3, "Eraser"},
                                      {8, "Text"},
                                      {12, "Solo"},
                                      {17, "Mute"},
                                      {19, "Marker", kPictureMarker}};

// The tempo list's rows take the pointer, the pencil (copies at the song position), the eraser
// and solo (plays from a tempo change while held).
constexpr uint16_t kTempoListWindowType = 8331;
constexpr ToolBoxTool kTempoListTools[] = {{0, "Pointer"}, {14, "Pencil"}, {3, "Eraser"}, {12, "Solo"}};

// The audio window's tool 18 drags a region out into the arrange; 19 edits with the handles low.
constexpr ToolBoxTool kAudioWindowTools[] = {
    {0, "Pointer"}, {3, "Eraser"}, {18, "Drag Region"}, {19, "Lower Handles"}};
// The sample editor's tool 12 plays from the click, 18 moves the selection.
constexpr int kPictureAudition = 257;
// Picture numbers from 256 up cannot be reached by a tool number held in a uint8_t, so tools and
// special pictures can share the one switch in icon_of.
constexpr ToolBoxTool kSampleEditorTools[] = {
    {0, "Pointer"}, {12, "Audition", kPictureAudition}, {14, "Pencil"}, {18, "Move Selection"}};

// Taking the array by reference lets N be deduced, so the count follows the table when a tool is
// added or removed. The spec keeps pointing at the array, which therefore has to have static
// storage.
template <size_t N> constexpr ToolBoxSpec spec(uint16_t type, size_t offset, const ToolBoxTool (&tools)[N]) {
    return ToolBoxSpec{type, offset, tools, int(N)};
}
// Each row ties a window type to the byte of its content that holds the chosen tool and to the
// tools it offers. Row order matters to ToolName, which takes the first box that lists a number:
// 19 is found in the matrix row before the lists or the audio window are looked at.
constexpr ToolBoxSpec kSpecs[] = {
    spec(kArrangeWindowType, arr::kTool, kArrangeTools),
    spec(kMatrixWindowType, mtx::kTool, kMatrixTools),
    spec(kEventListWindowType, evl::kTool, kListTools),
    spec(kTempoListWindowType, evl::kTool, kTempoListTools),
    spec(audio::files::kAudioWindowTypeWord, view::kContentTool, kAudioWindowTools),
    spec(audio::files::kSampleEditorType, view::kContentTool, kSampleEditorTools),
};

// The "Set ... Tool" commands from 850 on, by the tool each chooses (-1: not built).
constexpr int kCommandTools[] = {
    0,  // 850 arrow
    1,  // 851 scissors
    2,  // 852 glue
    3,  // 853 eraser
    -1, // 854 MIDI thru
    8,  // 855 text
    12, // 856 solo
    14, // 857 pencil
    29, // 858 crosshair
    17, // 859 mute
    -1, // 860 finger
    -1, // 861 layout
    -1, // 862 magnifying glass
    19, // 863 size
    -1, // 864 voice separation
    -1, // 865 camera
    41, // 866 velocity
    42, // 867 quantize
    43, // 868 audio crossfade
    -1, // 869 context menu
    -1, // 870 toolbox
};
// Command 850 + k chooses kCommandTools[k]. Command 857 gives k = 7 and so tool 14, the pencil.
constexpr int kFirstToolCommand = 850;

// 13 x 13 pictures, '#' drawn.
using Icon = std::array<std::string_view, 13>;
// Each picture needs 13 rows of exactly 13 characters, because draw_picture reads columns 0 to 12
// of every row without asking for its length. Any character other than '#' leaves the background
// as it is.
constexpr Icon kIconPointer = {"#............", "##...........", "#.#..........", "#..#.........",
                               "#...#........", "#....#.......", "#.....#......", "#......#.....",
                               "#...####.....", "#.#.#........", "##...#.......", ".....#.......",
                               "......#......"};
constexpr Icon kIconPencil = {"..........##.", ".........#..#", "........#..#.", ".......#..#..",
                              "......#..#...", ".....#..#....", "....#..#.....", "...#..#......",
                              "..#..#.......", ".##.#........", ".#.#.........", ".##..........",
                              "............."};
constexpr Icon kIconEraser = {".............", "......#######", ".....#.....##", "....#.....#.#",
                              "...#.....#..#", "..#######...#", "..#.....#..#.", "..#.....#.#..",
                              "..#######....", ".............", ".............", ".............",
                              "............."};
constexpr Icon kIconText = {".............", "#############", "#.....#.....#", "......#......",
                            "......#......", "......#......", "......#......", "......#......",
                            "......#......", "......#......", "......#......", ".....###.....",
                            "............."};
constexpr Icon kIconScissors = {"##.......##..", ".##.....##...", "..##...##....", "...##.##.....",
                                "....###......", "....###......", "...##.##.....", "..##...##....",
                                ".###...###...", "#..#...#..#..", "#..#...#..#..", ".##.....##...",
                                "............."};
constexpr Icon kIconGlue = {"....###......", "....#.#......", "...#####.....", "...#...#.....",
                            "...#...#.....", "...#...#.....", "...#...#.....", "...#...#.....",
                            "...#####.....", ".............", "..#..#..#....", ".#..#..#.....",
                            "............."};
constexpr Icon kIconSolo = {".............", "....#####....", "...#.....#...", "..#.......#..",
                            "..#.......#..", "...##........", ".....###.....", "........##...",
                            "..#.......#..", "..#.......#..", "...#.....#...", "....#####....",
                            "............."};
constexpr Icon kIconMute = {".............", "#...........#", "##.........##", "#.#.......#.#",
                            "#..#.....#..#", "#...#...#...#", "#....#.#....#", "#.....#.....#",
                            "#...........#", "#...........#", "#...........#", "#...........#",
                            "............."};
constexpr Icon kIconMarquee = {"......#......", "......#......", "......#......", "......#......",
                               ".............", ".............", "####.....####", ".............",
                               ".............", "......#......", "......#......", "......#......",
                               "......#......"};
// Shared by number: the matrix's Length and the audio window's Lower Handles are both tool 19 and
// neither names another picture.
constexpr Icon kIconLength = {".............", ".............", ".............", "#...........#",
                              "#...........#", "#.#.......#.#", "###########.#", "#.#.......#.#",
                              "#...........#", "#...........#", ".............", ".............",
                              "............."};
constexpr Icon kIconVelocity = {".............", "...........#.", "...........#.", "........#..#.",
                                "........#..#.", ".....#..#..#.", ".....#..#..#.", "..#..#..#..#.",
                                "..#..#..#..#.", "..#..#..#..#.", "..#..#..#..#.", "#############",
                                "............."};
constexpr Icon kIconQuantize = {".............", "#..#..#..#..#", "#..#..#..#..#", ".............",
                                ".............", "..###...###..", "..###...###..", ".............",
                                ".............", "#..#..#..#..#", "#..#..#..#..#", ".............",
                                "............."};

// Also shared by number, as tool 18 stands in the audio window's box and in the sample editor's
// box.
constexpr Icon kIconMove = {"......#......", ".....###.....", "....#.#.#....", "......#......",
                            "..#...#...#..", ".#....#....#.", "#############", ".#....#....#.",
                            "..#...#...#..", "......#......", "....#.#.#....", ".....###.....",
                            "......#......"};
constexpr Icon kIconAudition = {".............", ".......#.....", "......##..#..", ".....#.#...#.",
                                "####..#.#..#.", "#..#...#.#..#", "#..#...#.#..#", "#..#...#.#..#",
                                "####..#.#..#.", ".....#.#...#.", "......##..#..", ".......#.....",
                                "............."};
constexpr Icon kIconMarker = {"..#..........", "..#########..", "..#.......#..", "..#..###..#..",
                              "..#..###..#..", "..#.......#..", "..#########..", "..#..........",
                              "..#..........", "..#..........", "..#..........", "..#..........",
                              ".###........."};

// Two ramps crossing: the fade tool.
constexpr Icon kIconCrossfade = {"#...........#", ".#.........#.", "..#.......#..", "...#.....#...",
                                 "....#...#....", ".....#.#.....", "......#......", ".....#.#.....",
                                 "....#...#....", "...#.....#...", "..#.......#..", ".#.........#.",
                                 "#############"};

// Takes a tool number or one of the special picture numbers from 256 up. A null result is a normal
// answer and makes draw_picture fall back to a letter, so a new tool can be listed before it has a
// picture.
const Icon* icon_of(int tool) {
    switch (tool) {
    case 0:
        return &kIconPointer;
    case 1:
        return &kIconScissors;
    case 2:
        return &kIconGlue;
    case 3:
        return &kIconEraser;
    case 8:
        return &kIconText;
    case 12:
        return &kIconSolo;
    case 14:
        return &kIconPencil;
    case 17:
        return &kIconMute;
    case 18:
        return &kIconMove;
    case 19:
        return &kIconLength;
    case 29:
        return &kIconMarquee;
    case 41:
        return &kIconVelocity;
    case 43:
        return &kIconCrossfade;
    case 42:
        return &kIconQuantize;
    case kPictureMarker:
        return &kIconMarker;
    case kPictureAudition:
        return &kIconAudition;
    default:
        return nullptr;
    }
}

// Gives the position in the box, which is also the button's index and, plus one, the popup's
// command number. The -1 for a tool that is not offered is what SetContentTool and the command
// handler use to refuse it.
int index_of(const ToolBoxSpec& s, uint8_t tool) {
    for (int i = 0; i < s.count; ++i)
        if (s.tools[i].number == tool) return i;
    return -1;
}

// Each link from content to window is tested first, so content that is not shown in a window
// simply causes no repaint. The window is marked as a whole because the tool box's place in it is
// not known here.
void redraw(uint8_t* c) {
    if (view::EditorWindow* w = view::EditorWindowOfContent(c); w && w->record && w->record->window)
        gui::InvalidateRect(w->record->window, nullptr, false);
}

// The editor window a tool command is for: the current content, else the active window's.
uint8_t* command_content() {
    // The current content wins only if its type has a tool box. Otherwise the active window is
    // tried, and when that has no box either the null result makes the command handlers answer 0.
    uint8_t* c = view::CurrentContent();
    if (c && ToolBoxOfContent(c)) return c;
    if (view::EditorWindow* w = view::EditorWindowOfRecord(app::ActiveWindowRecord());
        w && ToolBoxOfContent(w->content()))
        return w->content();
    return nullptr;
}

// The low byte of the argument is the offset that InstallToolBoxCommands registered with the
// command, so one handler serves all tool commands. Argument 7 leads to command 857 and tool 14.
int set_tool_command(int a) {
    uint8_t* c = command_content();
    const int tool = ToolOfCommand(kFirstToolCommand + (a & 0xFF));
    const ToolBoxSpec* s = ToolBoxOfContent(c);
    // The test for a negative tool has to come before the cast, since -1 would turn into tool 255.
    // A null content gives a null spec, so this line also covers the case of no suitable window.
    const bool offered = s && tool >= 0 && index_of(*s, uint8_t(tool)) >= 0;
    // The checked question is answered first, so it wins if both bits are set. ContentTool is read
    // only once the box is known to exist.
    if (a & kAskChecked) return offered && ContentTool(c) == tool ? 1 : 0;
    if (a & kAskEnabled) return offered ? 1 : 0;
    // Choosing the tool that is already chosen still answers 1, because SetContentTool reports
    // success without a change.
    return offered && SetContentTool(c, uint8_t(tool)) ? 1 : 0;
}

// Argument 0 steps to the next tool and any other low byte steps to the previous one; commands 70
// and 71 register 0 and 1.
int neighbour_command(int a) {
    uint8_t* c = command_content();
    // These commands have no checked state, so that question gets 0, while the enabled question
    // depends only on there being a window with tools.
    if (a & (kAskChecked | kAskEnabled)) return (a & kAskEnabled) && c ? 1 : 0;
    return c && SetContentTool(c, NeighbourTool(c, (a & 0xFF) ? -1 : 1)) ? 1 : 0;
}

// The popup opens at the mouse position in screen coordinates. The answer is 0 both when no window
// has tools and when the menu closes without a choice.
int show_tools_command(int a) {
    uint8_t* c = command_content();
    if (a & (kAskChecked | kAskEnabled)) return (a & kAskEnabled) && c ? 1 : 0;
    if (!c) return 0;
    const gui::Point at = gui::GetCursorPos();
    return ShowToolsPopup(c, at.x, at.y) ? 1 : 0;
}

} // namespace

// The result points into the constant table and stays valid for the whole run. Null means that the
// type has no tool box, which the other functions use as their test.
const ToolBoxSpec* ToolBoxOfType(uint16_t window_type) {
    for (const ToolBoxSpec& s : kSpecs)
        if (s.window_type == window_type) return &s;
    return nullptr;
}

// Null content is allowed and counts as content without tools, so callers need no test of their
// own.
const ToolBoxSpec* ToolBoxOfContent(const uint8_t* content) {
    return content ? ToolBoxOfType(view::ContentType(content)) : nullptr;
}

// Looks a name up by number alone, so a number with several meanings gets the name from the
// earliest box: 19 gives "Length" even if an event list is in front. The buttons and the popup use
// their own box's names instead. An unknown number gives an empty string and not a null pointer,
// which draw_picture relies on.
const char* ToolName(uint8_t tool) {
    for (const ToolBoxSpec& s : kSpecs)
        if (const int i = index_of(s, tool); i >= 0) return s.tools[i].name;
    return "";
}

// The stored byte comes back as it is, even if the box does not list it. Content without a box
// gives 0, which is also the pointer's number, so use ToolBoxOfContent to tell the two apart.
uint8_t ContentTool(const uint8_t* content) {
    const ToolBoxSpec* s = ToolBoxOfContent(content);
    return s ? content[s->tool_offset] : 0;
}

// The buttons, the popup and the commands all write the tool through here, so a tool that the
// window's box does not list is refused in one place. True means the tool is now in force, whether
// or not it changed.
bool SetContentTool(uint8_t* content, uint8_t tool) {
    const ToolBoxSpec* s = ToolBoxOfContent(content);
    if (!s || index_of(*s, tool) < 0) return false;
    // Writing and repainting only on a real change spares the window a repaint when the chosen
    // button is clicked again.
    if (content[s->tool_offset] != tool) {
        content[s->tool_offset] = tool;
        redraw(content);
    }
    return true;
}

uint8_t NeighbourTool(const uint8_t* content, int step) {
    const ToolBoxSpec* s = ToolBoxOfContent(content);
    if (!s) return 0;
    // A tool the box does not show (the alternate tool's mark) counts as the first.
    const int i = std::max(0, index_of(*s, content[s->tool_offset]));
    // The remainder of a negative number is negative in C++, so the count is added and the
    // remainder taken again. From the arrange's first tool with step -1 this is (-1 + 10) % 10 =
    // 9, the last tool.
    return s->tools[((i + step) % s->count + s->count) % s->count].number;
}

// Gives -1 both for commands outside 850 to 870 and for those inside that choose no tool. Callers
// must test the sign before they narrow the result to a byte.
int ToolOfCommand(int command) {
    const int k = command - kFirstToolCommand;
    return k >= 0 && k < int(std::size(kCommandTools)) ? kCommandTools[k] : -1;
}

namespace {

// Draws in the foreground colour the caller has set. The name is used only when the picture number
// has no picture.
void draw_picture(int picture, const char* name, int32_t x, int32_t y) {
    const Icon* icon = icon_of(picture);
    if (!icon) {
        // A tool without a picture shows its initial.
        app::DrawStringTransparent(x + 3, y, std::string_view(name, *name ? 1 : 0));
        return;
    }
    // Each row takes two bytes, with the leftmost pixel in the top bit of the first one. Column 9
    // lands in byte 1 as 0x80 >> 1 = 0x40, and the last three bits of each row stay unused.
    uint8_t bits[2 * 13] = {};
    for (int r = 0; r < 13; ++r)
        for (int k = 0; k < 13; ++k)
            if ((*icon)[size_t(r)][size_t(k)] == '#') bits[2 * r + k / 8] |= uint8_t(0x80 >> (k % 8));
    app::DrawMonoBits16(x, y, 13, 13, bits, 4);
}

// The face and the frame are one pixel smaller than kToolButtonSize, which leaves a free line to
// the right and below. The hit tests treat that same line as belonging to no button.
void draw_button(const ToolBoxSpec& s, int i, bool chosen, int32_t bx, int32_t by) {
    app::SetForeColorRef(0x02000000u | (chosen ? 0xFFFFFF : 0xC8C4C0));
    app::FillBox(bx, by, kToolButtonSize - 1, kToolButtonSize - 1);
    app::SetForeColorRef(0x02000000u | 0x808080);
    app::FrameBox(bx, by, kToolButtonSize - 1, kToolButtonSize - 1);
    // Back to black after the grey frame, so that the picture does not come out in the frame's
    // colour.
    app::SetForeColorRef(0x02000000u);
    const ToolBoxTool& t = s.tools[i];
    draw_picture(t.picture >= 0 ? t.picture : t.number, t.name, bx + 1, by + 1);
}

// The button under a point of a grid of `columns` at (x, y), or -1; the line right of and below
// each button belongs to none.
int grid_index(const ToolBoxSpec& s, int columns, int32_t dx, int32_t dy) {
    // Negative offsets have to go first, because division rounds toward zero and a point just left
    // of the grid would count as column 0.
    if (dx < 0 || dy < 0 || columns <= 0) return -1;
    if (dx % kToolButtonSize == kToolButtonSize - 1 || dy % kToolButtonSize == kToolButtonSize - 1) return -1;
    const int column = dx / kToolButtonSize, row = dy / kToolButtonSize;
    // Without this a point right of the grid would run on into the next row: with 4 columns,
    // column 4 of row 0 would give index 4, the first button of row 1.
    if (column >= columns) return -1;
    const int i = row * columns + column;
    // The last row may be only partly filled, and its empty places belong to no button.
    return i < s.count ? i : -1;
}

} // namespace

// Draws the bare picture without a button face, in the caller's colour. It knows only the number,
// so tool 19 gets the length picture here and not the event list's marker.
void DrawToolIcon(uint8_t tool, int32_t x, int32_t y) {
    draw_picture(tool, ToolName(tool), x, y);
}

// Only buttons that fit completely into the width are drawn. ToolBoxToolAt repeats the same test,
// and the two must change together or clicks would reach buttons that are not visible.
void DrawToolBox(const uint8_t* content, int32_t x, int32_t y, int32_t width) {
    const ToolBoxSpec* s = ToolBoxOfContent(content);
    if (!s) return;
    // If the stored tool is not in the box, no button matches and none is shown as chosen.
    const uint8_t current = content[s->tool_offset];
    for (int i = 0; i < s->count && (i + 1) * kToolButtonSize <= width; ++i)
        draw_button(*s, i, s->tools[i].number == current, x + i * kToolButtonSize, y);
    app::SetForeColorRef(0x02000000u);
}

void DrawToolGrid(const uint8_t* content, int32_t x, int32_t y, int columns) {
    const ToolBoxSpec* s = ToolBoxOfContent(content);
    // A column count of zero would divide by zero in the loop below.
    if (!s || columns <= 0) return;
    const uint8_t current = content[s->tool_offset];
    for (int i = 0; i < s->count; ++i)
        draw_button(*s, i, s->tools[i].number == current, x + (i % columns) * kToolButtonSize,
                    y + (i / columns) * kToolButtonSize);
    app::SetForeColorRef(0x02000000u);
}

// Takes the point and the grid's corner in the same coordinates. The pointer is tool 0, so a hit
// is any result of 0 or more.
int ToolGridToolAt(const uint8_t* content, int32_t x, int32_t y, int columns, int32_t px, int32_t py) {
    const ToolBoxSpec* s = ToolBoxOfContent(content);
    const int i = s ? grid_index(*s, columns, px - x, py - y) : -1;
    return i >= 0 ? s->tools[i].number : -1;
}

// Rounds up to whole rows: 10 tools in 4 columns give 13 / 4 = 3 rows.
int32_t ToolGridHeight(const uint8_t* content, int columns) {
    const ToolBoxSpec* s = ToolBoxOfContent(content);
    return s && columns > 0 ? (s->count + columns - 1) / columns * kToolButtonSize : 0;
}

int ToolBoxToolAt(const uint8_t* content, int32_t x, int32_t y, int32_t width, int32_t px, int32_t py) {
    const ToolBoxSpec* s = ToolBoxOfContent(content);
    // Points left of or above the row are refused before the division, for the same reason as in
    // the grid. The lower limit leaves out the free line under the buttons.
    if (!s || px < x || py < y || py >= y + kToolButtonSize - 1) return -1;
    const int i = (px - x) / kToolButtonSize;
    if (i >= s->count || (i + 1) * kToolButtonSize > width ||
        (px - x) % kToolButtonSize == kToolButtonSize - 1)
        return -1;
    return s->tools[i].number;
}

// Returns true only if a tool was chosen and set. The stored tool stays as it was when the user
// closes the menu without a choice.
bool ShowToolsPopup(uint8_t* content, int32_t screen_x, int32_t screen_y) {
    const ToolBoxSpec* s = ToolBoxOfContent(content);
    if (!s) return false;
    gui::HMENU menu = gui::CreatePopupMenu();
    const uint8_t current = content[s->tool_offset];
    // Command numbers 1 and up stand for the tools in box order.
    for (int i = 0; i < s->count; ++i)
        gui::AppendMenu(menu, s->tools[i].number == current ? gui::MF_CHECKED : 0, uintptr_t(i + 1),
                        s->tools[i].name);
    view::EditorWindow* w = view::EditorWindowOfContent(content);
    const uint32_t chosen = gui::TrackPopupMenuReturnCommand(menu, screen_x, screen_y,
                                                             w && w->record ? w->record->window : nullptr);
    // The menu is destroyed before the result is looked at, so both ways out below release it.
    gui::DestroyMenu(menu);
    // Zero stands for no choice, which is why the entries are numbered from 1.
    if (chosen < 1 || int(chosen) > s->count) return false;
    return SetContentTool(content, s->tools[chosen - 1].number);
}

// Connects this code with the rest of the program: until it has run, neither the tool commands nor
// the audio windows' rows are bound to the functions here.
void InstallToolBoxCommands() {
    // The audio window and the sample editor draw their rows through the same buttons.
    audio::files::WindowToolRow& row = audio::files::ToolRowOfWindows();
    row.draw = DrawToolBox;
    row.tool_at = ToolBoxToolAt;
    row.choose = SetContentTool;
    // The last value is handed to the handler as its argument. Commands 70 and 71 share one
    // handler and differ only in that value, the direction.
    view::SetCommandHandler(40, show_tools_command, 0);
    view::SetCommandHandler(70, neighbour_command, 0);
    view::SetCommandHandler(71, neighbour_command, 1);
    // Entries of -1 are skipped, so commands such as 854 get no handler from here.
    for (int k = 0; k < int(std::size(kCommandTools)); ++k)
        if (kCommandTools[k] >= 0)
            view::SetCommandHandler(kFirstToolCommand + k, set_tool_command, uint16_t(k));
}

} // namespace mizar::editors
