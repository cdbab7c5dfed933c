#pragma once
// A plain modal box with a text and buttons of the program's choosing. It runs a nested message
// loop (posted messages and timers keep being dispatched) and answers the chosen button.
#include "platform/gui/window.h"

#include <string>
#include <vector>

namespace mizar::gui {

enum class BoxIcon { None, Exclamation, Question, Stop, Information };

struct MessageBoxSpec {
    std::string title;
    std::string text;                 // lines separated by '\n'
    std::vector<std::string> buttons; // left to right; at least one
    int default_button = 1;           // 1-based
    BoxIcon icon = BoxIcon::None;
    HWND owner = nullptr;
};

// Answers the 1-based number of the chosen button; closing the box answers the default button.
int ShowMessageBox(const MessageBoxSpec& spec);
// The plain text box of the original platform with one OK button.
void MessageBoxOk(HWND owner, const std::string& text, const std::string& title);

// Presses button n (1-based) of the box that is showing, as a click would; false when none shows.
bool AnswerOpenMessageBox(int button);

// Test support: while set, every box answers at once with this button instead of showing
// (0 switches it off), and counts how often it was asked.
void SetMessageBoxTestAnswer(int button);
int MessageBoxTestCount();

} // namespace mizar::gui
