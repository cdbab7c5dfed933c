#pragma once
// The program's alert box: a modal box whose lines and buttons the caller has laid out in pixels
// (the alert layer decides the layout; this box only shows it). It runs the program's modal
// message loop and answers the 1-based number of the chosen button. Escape, the close button and
// F1 choose the box's cancel and help buttons, and do nothing when it has none. GUI thread only.
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/message_box.h"

namespace mizar::gui {

struct AlertBoxSpec {
    struct Line {
        std::string text; // shown as it is: '&' is no access-key marker here
        int x = 0, y = 0, width = 0;
    };
    struct Button {
        std::string label; // '&' marks the access key
        int x = 0, y = 0, width = 0, height = 0;
        bool is_default = false;
    };
    std::string title;
    BoxIcon icon = BoxIcon::None;
    int icon_x = 0, icon_y = 0;
    int width = 0, height = 0; // client size
    std::vector<Line> lines;
    std::vector<Button> buttons;
    int default_button = 1;
    int cancel_button = 0; // chosen by Escape and the close button; 0: they do nothing
    int help_button = 0;   // chosen by F1
    HWND owner = nullptr;
    // Asked about every millisecond while the box is open; a button number ends the box with it.
    std::function<int()> poll;
};

// The measures of the box's font: the average character width (the alphabet's width / 26,
// halved rounding up), the line height, the width of the screen, and a text measurer.
struct AlertBoxFont {
    int average_char_width = 0;
    int line_height = 0;
    int monitor_width = 0;
    std::function<int(const std::string&)> text_width;
};
// `gui_font`: the desktop's general font (for languages whose texts the box font lacks).
AlertBoxFont AlertBoxFontMetrics(bool gui_font);

// Shows the box until a button is chosen. Without a running toolkit answers the default button.
int RunAlertBox(const AlertBoxSpec& spec);
bool AlertBoxShowing();

// Test support. The hook runs once each box is on the screen (inside its modal loop).
void SetAlertBoxShownHook(std::function<void()> hook);
// Presses button n of the open box as a click would; false when no box is open or n is no button.
bool PressAlertBoxButton(int button);
// Sends a key (VK_ESCAPE, VK_F1, VK_RETURN) to the open box; false when no box is open.
bool PressAlertBoxKey(int virtual_key);
// Saves a picture of the open box as PNG.
bool SaveAlertBoxImage(const std::string& path);

} // namespace mizar::gui
